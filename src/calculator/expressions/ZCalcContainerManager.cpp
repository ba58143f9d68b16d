#include "calculator/expressions/ZCalcContainerManager.h"

#include "calculator/expressions/ZCalcScopeContainer.h"

#include "data/core/ZDataIdentifiers.h"

using namespace ZCalcParserLib;

ZCalcContainerManager::ZCalcContainerManager(ZCalcParser *parser)
    : mParser(parser) {}

ZCalcContainerManager::~ZCalcContainerManager() {
    // Containers made here go with the manager, so an owner that forgets one leaks nothing.
    for (int i = 0; i < 5; ++i) {
        if (mCreated[i])
            delete mContainers[i];
    }
}

int ZCalcContainerManager::PlaceOf(ScopeType::Enum scope) {
    switch (scope) {
    case ScopeType::Constants: return 0;
    case ScopeType::User: return 1;
    case ScopeType::SmoothedMeasurements: return 2;
    case ScopeType::UserCurveFit: return 3;
    case ScopeType::Sandbox: return 4;
    case ScopeType::DataSources: return -1;
    }
    return -1;
}

ZCalcScopeContainer *ZCalcContainerManager::GetCalculationContainer(ScopeType::Enum scope) const {
    const int place = PlaceOf(scope);
    return place >= 0 ? mContainers[place] : nullptr;
}

void ZCalcContainerManager::SetCalculationContainer(ZCalcScopeContainer *container) {
    if (container == nullptr)
        return;
    container->SetOwner(mParser);
    const int place = PlaceOf(container->GetScopeType());
    if (place < 0)
        return;
    if (mCreated[place] && mContainers[place] != container)
        delete mContainers[place];
    mContainers[place] = container;
    mCreated[place] = false;
}

void ZCalcContainerManager::UnassignCalculationContainer(ScopeType::Enum scope) {
    const int place = PlaceOf(scope);
    if (place < 0)
        return;
    if (mCreated[place])
        delete mContainers[place];
    mContainers[place] = nullptr;
    mCreated[place] = false;
}

ZCalcScopeContainer *ZCalcContainerManager::CreateCalculationContainer(ScopeType::Enum scope, bool createsDataSources) {
    const int place = PlaceOf(scope);
    if (place < 0)
        return nullptr;
    if (mContainers[place] == nullptr) {
        mContainers[place] = new ZCalcScopeContainer(scope, createsDataSources);
        mContainers[place]->SetOwner(mParser);
        mCreated[place] = true;
    }
    return mContainers[place];
}

void ZCalcContainerManager::FreeCalculationContainer(ScopeType::Enum scope) {
    const int place = PlaceOf(scope);
    if (place < 0 || mContainers[place] == nullptr)
        return;
    // TODO: the other containers learn first that this container's symbols become invalid; that
    // needs the re-evaluation of dependants, which the scope containers do not have yet.
    delete mContainers[place];
    mContainers[place] = nullptr;
    mCreated[place] = false;
}

symbol *ZCalcContainerManager::FindSymbol(const char *name, ScopeType::Enum scope) const {
    // Look-up order per scope: the scope itself, then the scopes it sees, ending with constants.
    ScopeType::Enum order[3];
    int count = 0;
    switch (scope) {
    case ScopeType::SmoothedMeasurements:
        order[count++] = ScopeType::SmoothedMeasurements;
        order[count++] = ScopeType::User;
        order[count++] = ScopeType::Constants;
        break;
    case ScopeType::User:
        order[count++] = ScopeType::User;
        order[count++] = ScopeType::Constants;
        break;
    case ScopeType::Constants:
        order[count++] = ScopeType::Constants;
        break;
    case ScopeType::UserCurveFit:
    case ScopeType::Sandbox:
        if (GetCalculationContainer(scope) == nullptr)
            return nullptr; // nothing at all without the scope's own container
        order[count++] = scope;
        order[count++] = ScopeType::Constants;
        break;
    case ScopeType::DataSources:
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        const ZCalcScopeContainer *container = GetCalculationContainer(order[i]);
        if (container == nullptr) {
            if (order[i] == ScopeType::Constants)
                return nullptr; // a missing constants scope ends the chain
            continue;
        }
        if (symbol *s = container->LookupSymbol(name))
            return s;
    }
    return nullptr;
}

symbol *ZCalcContainerManager::AddSymbol(const char *name, ScopeType::Enum scope) {
    ZCalcScopeContainer *container = GetCalculationContainer(scope);
    return container != nullptr ? container->AddNewSymbol(name) : nullptr;
}

// Data sources are mirrored by the data-source manager, which does not exist yet: every look-up
// below answers as it does without one.
symbol *ZCalcContainerManager::FindDataSource(const ExperimentUID &) const {
    return nullptr;
}

symbol *ZCalcContainerManager::FindExperimentalConstant(const char *) const {
    return nullptr;
}

symbol *ZCalcContainerManager::FindMeasurement(const char *) const {
    return nullptr;
}

symbol *ZCalcContainerManager::FindAsMeasurement(const char *) const {
    return nullptr;
}

ZData::UnitType::Enum ZCalcContainerManager::FindMeasurementUnitID(symbol *, const char *) const {
    return ZData::UnitType::None;
}

ExperimentUID ZCalcContainerManager::FindMeasurementRunID(symbol *, const char *) const {
    return ZData::NullSetID;
}

ZData::UnitType::Enum ZCalcContainerManager::FindMeasurementDefaultUnitID(symbol *) const {
    return ZData::UnitType::None;
}

int ZCalcContainerManager::GetDataSourceType(const symbol *) const {
    return 0; // no data source is mirrored as a symbol yet
}

ZDataValue ZCalcContainerManager::UnitConvertDataSourceValue(const ExperimentUID &, ZData::UnitType::Enum,
                                                             const ZDataValue &value) const {
    return value; // no data source is mirrored, so there is no unit to convert from
}
