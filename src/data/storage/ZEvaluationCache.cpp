/*
 * Computes dependent values on request by handing the independent value to a borrowed expression,
 * and stores none of them. An expression has to be set before EvaluateAt can succeed. The epsilon
 * is the one setting that goes through the XML, so an opened cache needs its expression set again.
 */
#include "data/storage/ZEvaluationCache.h"

#include "data/core/ZDataValue.h"

#include "calculator/expressions/ICalculationExpression.h"

#include "base/xml/DomUtils.h"

#include <QDomElement>

ZEvaluationCache::ZEvaluationCache(ZCalculationSupport::ICalculationExpression *expression)
    : mExpression(expression) {}

ZEvaluationCache::~ZEvaluationCache() = default;

int ZEvaluationCache::GetStorageType() const {
    return ZData::StorageType::EvaluationCache;
}

// The copy has no expression, so EvaluateAt returns NoDataConnection on it until SetExpression is
// called.
std::unique_ptr<IDataStorage> ZEvaluationCache::Clone() const {
    return std::make_unique<ZEvaluationCache>();
}

ZData::DataError::Enum ZEvaluationCache::EvaluateAt(const ZDataValue &x, ZDataValue &y) const {
    y.SetEmpty();
    if (!mExpression)
        return ZData::DataError::NoDataConnection;
    if (mExpression->OnEvaluate(x, y) != 0) { // any status but 0 computed nothing
        y.SetEmpty(); // whatever the expression left half-done
        return ZData::DataError::InvalidValue;
    }
    return ZData::DataError::NoError;
}

void ZEvaluationCache::Save(QDomElement &element) {
    DomUtils::WriteDouble(element, QStringLiteral("CacheEpsilon"), mEpsilon);
}

void ZEvaluationCache::Open(QDomElement &element) {
    mEpsilon = ReadEpsilonAttribute(element, ZData::MaxMeasurementResolution, "ZEvaluationCache::Open");
}
