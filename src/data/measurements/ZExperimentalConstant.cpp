/*
 * Adds a type number and a user-defined flag to a single stored value and keeps both as XML
 * attributes, next to what the base class saves and opens.
 */
#include "data/measurements/ZExperimentalConstant.h"

#include "data/core/ZDataIdentifiers.h"

#include "base/xml/DomUtils.h"

#include <QDomElement>

namespace {
const QString sConstantType = QStringLiteral("ConstantType");
const QString sIsUserDefined = QStringLiteral("IsUserDefined");
} // namespace

ZExperimentalConstant::ZExperimentalConstant()
    : ZExperimentalConstant(ZData::NullDataSourceID, false) {}

ZExperimentalConstant::ZExperimentalConstant(const ExperimentUID &id, bool userDefined)
    : ZSingleValueSourceInterface(id)
    , mUserDefined(userDefined) {}

// Raised here, while this class's members still exist and virtual calls still reach its overrides.
ZExperimentalConstant::~ZExperimentalConstant() {
    ZData::ZDataSourceDeletedEventArgs args(this, false);
    RaiseSourceDeletedEvent(args);
}

void ZExperimentalConstant::Save(QDomElement &element) {
    ZSingleValueDataSource::Save(element);
    element.setAttribute(sConstantType, mConstantType);
    DomUtils::WriteBool(element, sIsUserDefined, mUserDefined);
}

void ZExperimentalConstant::Open(QDomElement &element) {
    ZSingleValueDataSource::Open(element);
    DomUtils::ReadBool(element, sIsUserDefined, mUserDefined);
    // A missing or non-numeric attribute gives 0, whatever type was held before.
    mConstantType = element.attribute(sConstantType).toInt();
}
