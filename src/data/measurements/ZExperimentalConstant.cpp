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
    : ZDataSourceInterface(id)
    , mUserDefined(userDefined) {}

ZExperimentalConstant::~ZExperimentalConstant() {
    ZData::ZDataSourceDeletedEventArgs args(this, false);
    RaiseSourceDeletedEvent(args);
}

void ZExperimentalConstant::RaiseDataValueChangedEvent(ZData::ZSingleValueChangedEventArgs &args) {
    if (DataValueChangedEvent.GetDelegateCount() > 0)
        DataValueChangedEvent.Raise(*this, args);
}

void ZExperimentalConstant::RaiseSingleDataValueDataSymbolChangedEvent(ZData::ZDataSymbolChangedEventArgs &args) {
    if (DataSymbolChangedEvent.GetDelegateCount() > 0)
        DataSymbolChangedEvent.Raise(*this, args);
}

void ZExperimentalConstant::Save(QDomElement &element) {
    ZSingleValueDataSource::Save(element);
    element.setAttribute(sConstantType, mConstantType);
    DomUtils::WriteBool(element, sIsUserDefined, mUserDefined);
}

void ZExperimentalConstant::Open(QDomElement &element) {
    ZSingleValueDataSource::Open(element);
    DomUtils::ReadBool(element, sIsUserDefined, mUserDefined);
    mConstantType = element.attribute(sConstantType).toInt();
}
