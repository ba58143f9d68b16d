#pragma once

#include "data/storage/IDataStorage.h"

namespace ZCalculationSupport {
class ICalculationExpression;
}

// A storage without values: it evaluates a calculation expression at a given independent value.
// The dependent storage of a calculated measurement's model data set; the measurement supplies the
// expression, which is not saved.
class ZEvaluationCache : public IDataStorage {
public:
    explicit ZEvaluationCache(ZCalculationSupport::ICalculationExpression *expression = nullptr);
    ~ZEvaluationCache() override;

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;
    int GetStorageType() const override;
    bool IsComputedStorage() const override { return true; }
    double GetEpsilon() const override { return mEpsilon; }
    void SetEpsilon(double epsilon) override { mEpsilon = epsilon; }
    std::unique_ptr<IDataStorage> Clone() const override;
    void ClearCache() override {}
    unsigned GetDataSize() const override { return 0; }
    unsigned GetNonPreviewDataSize() const override { return 0; }
    // y is made empty; without an expression NoDataConnection, else the expression's evaluation.
    ZData::DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &y) const override;

    void SetExpression(ZCalculationSupport::ICalculationExpression *expression) { mExpression = expression; }
    ZCalculationSupport::ICalculationExpression *GetExpression() const { return mExpression; }

private:
    double mEpsilon = 1e-7;
    ZCalculationSupport::ICalculationExpression *mExpression = nullptr; // not owned
};
