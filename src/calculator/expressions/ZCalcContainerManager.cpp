/*
 * Keeps one calculation container per scope in a five-place array, beside a single data-source
 * manager, and answers name look-ups across them. A flag per place records whether the container
 * was made here or handed in, which decides who deletes it. Symbol look-ups walk from a scope
 * outwards to the constants, while questions about measurements go straight to the data-source
 * manager. Notices about a data symbol run the other way: the scope of its counterpart selects the
 * containers that are told.
 */
#include "calculator/expressions/ZCalcContainerManager.h"

#include "calculator/expressions/ZCalcDataSourceManager.h"
#include "calculator/expressions/ZCalcExpressionHelper.h"
#include "calculator/expressions/ZCalcScopeContainer.h"
#include "calculator/language/ZCalcSymbol.h"

#include "data/core/ZDataIdentifiers.h"

using namespace ZCalcParserLib;

ZCalcContainerManager::ZCalcContainerManager(ZCalcParser *parser)
    : mParser(parser)
    , mDataSources(std::make_unique<ZCalcDataSourceManager>(parser)) {}

ZCalcContainerManager::~ZCalcContainerManager() {
    // The data sources' symbols go first: the containers' trees only point at them.
    mDataSources.reset();
    // Containers made here go with the manager, so an owner that forgets one leaks nothing.
    for (int i = 0; i < 5; ++i) {
        // A container handed in through SetCalculationContainer has its flag cleared, so it is not
        // deleted here.
        if (mCreated[i])
            delete mContainers[i];
    }
}

// Turns a scope into its array index. DataSources has no container and gives -1, so callers must
// test for a negative place before indexing.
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

// Stores a container the caller keeps owning. One made here earlier for the same scope is deleted,
// while one handed in earlier is only dropped from its place.
void ZCalcContainerManager::SetCalculationContainer(ZCalcScopeContainer *container) {
    if (container == nullptr)
        return;
    container->SetOwner(mParser);
    const int place = PlaceOf(container->GetScopeType());
    if (place < 0)
        return;
    // The second test matters when the stored container is passed in again: without it the object
    // would be deleted and then stored.
    if (mCreated[place] && mContainers[place] != container)
        delete mContainers[place];
    mContainers[place] = container;
    // Clearing the flag passes ownership to the caller, even for a container that was created
    // here.
    mCreated[place] = false;
}

// Empties the place without notifying other containers, unlike FreeCalculationContainer, and a
// handed-in container survives the call.
void ZCalcContainerManager::UnassignCalculationContainer(ScopeType::Enum scope) {
    const int place = PlaceOf(scope);
    if (place < 0)
        return;
    if (mCreated[place])
        delete mContainers[place];
    mContainers[place] = nullptr;
    mCreated[place] = false;
}

// An occupied place is returned as it is, and createsDataSources then has no effect on the
// existing container.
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

// Deletes the container whatever its ownership flag says, so a handed-in one must not be deleted
// again by its owner.
void ZCalcContainerManager::FreeCalculationContainer(ScopeType::Enum scope) {
    const int place = PlaceOf(scope);
    if (place < 0 || mContainers[place] == nullptr)
        return;
    // This has to come before the delete. The container is still in its place during the notice,
    // so look-ups made meanwhile can find it.
    mContainers[place]->NotifyContainersOfInvalidSymbols(this);
    delete mContainers[place];
    mContainers[place] = nullptr;
    mCreated[place] = false;
}

// The first hit wins: a name defined in both User and Constants resolves to the User symbol when
// looked up from SmoothedMeasurements.
symbol *ZCalcContainerManager::FindSymbol(const char *name, ScopeType::Enum scope) const {
    // Look-up order per scope: the scope itself, then the scopes it sees, ending with constants.
    ScopeType::Enum order[3];
    // The longest chain has three scopes, which is the size of the array; a longer chain needs a
    // larger one.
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
    // These two scopes see their own names and the constants, but not User names.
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
        // A missing User container is skipped, so a look-up from SmoothedMeasurements still goes
        // on to the constants.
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

// Does not create a container: the answer is null while the scope has none.
symbol *ZCalcContainerManager::AddSymbol(const char *name, ScopeType::Enum scope) {
    ZCalcScopeContainer *container = GetCalculationContainer(scope);
    return container != nullptr ? container->AddNewSymbol(name) : nullptr;
}

// The null test here and in the methods below covers calls during destruction, because reset()
// clears the pointer before it deletes the object.
symbol *ZCalcContainerManager::FindDataSource(const ExperimentUID &id) const {
    return mDataSources ? mDataSources->FindDataSource(id) : nullptr;
}

symbol *ZCalcContainerManager::FindExperimentalConstant(const char *name) const {
    return mDataSources ? mDataSources->FindExperimentalConstant(name) : nullptr;
}

symbol *ZCalcContainerManager::FindMeasurement(const char *name) const {
    return mDataSources ? mDataSources->FindMeasurement(name) : nullptr;
}

symbol *ZCalcContainerManager::FindAsMeasurement(const char *name) const {
    if (name == nullptr || !mDataSources)
        return nullptr;
    // Measurement names are looked up in brackets, so Force becomes [Force]. The local array keeps
    // the text alive for the call below.
    const QByteArray bracketed = QByteArray("[") + name + "]";
    return mDataSources->FindMeasurement(bracketed.constData());
}

ZData::UnitType::Enum ZCalcContainerManager::FindMeasurementUnitID(symbol *measurement, const char *unitName) const {
    return mDataSources ? mDataSources->FindMeasurementUnitID(measurement, unitName) : ZData::UnitType::None;
}

ExperimentUID ZCalcContainerManager::FindMeasurementRunID(symbol *measurement, const char *runName) const {
    return mDataSources ? mDataSources->FindMeasurementRunID(measurement, runName) : ZData::NullSetID;
}

ZData::UnitType::Enum ZCalcContainerManager::FindMeasurementDefaultUnitID(symbol *measurement) const {
    return mDataSources ? mDataSources->FindMeasurementDefaultUnitID(measurement) : ZData::UnitType::None;
}

int ZCalcContainerManager::GetDataSourceType(const symbol *s) const {
    return mDataSources ? int(mDataSources->GetDataSourceType(s)) : 0;
}

// Works on a copy, which comes back unconverted when there is no data-source manager.
ZDataValue ZCalcContainerManager::UnitConvertDataSourceValue(const ExperimentUID &source, ZData::UnitType::Enum unit,
                                                             const ZDataValue &value) const {
    ZDataValue converted(value);
    if (mDataSources)
        mDataSources->UnitConvertDataSourceValue(source, unit, converted);
    return converted;
}

bool ZCalcContainerManager::AddDataMeasurement(const QString &name, const ExperimentUID &id) {
    if (!mDataSources)
        return false;
    SymbolType::Enum type = SymbolType::SymOtherData;
    ZData::DataSourceType::Enum sourceType = ZData::DataSourceType::Enum(0);
    // A failed query puts the type back to 0, whatever the helper may have written, so the symbol
    // is added as SymOtherData.
    if (!ZCalcExpressionHelper::GetDataSourceType(id, sourceType))
        sourceType = ZData::DataSourceType::Enum(0);
    // A source type without a case, such as 1003, also keeps SymOtherData.
    switch (int(sourceType)) {
    case 1000: type = SymbolType::SymSensorData; break;
    case 1001: type = SymbolType::SymUserEnteredData; break;
    case 1002: type = SymbolType::SymTimeData; break;
    case 1005: type = SymbolType::SymModelRangeData; break;
    case 1007: type = SymbolType::SymCalculationData; break;
    default: break;
    }
    return mDataSources->AddDataMeasurement(name, id, nullptr, type, false);
}

// Lists the existing containers to tell about a symbol, roughly the reverse of FindSymbol: a User
// counterpart reaches User and SmoothedMeasurements. UserCurveFit and Sandbox are told only when
// the counterpart belongs to them.
std::vector<ZCalcScopeContainer *> ZCalcContainerManager::NoticeTargets(const symbol *s) const {
    std::vector<ScopeType::Enum> scopes;
    const int scope = s->counterpart != nullptr ? s->counterpart->scope : -1;
    switch (scope) {
    // A symbol without a counterpart is treated like one in Constants and gets the widest list of
    // the three chained scopes.
    case -1:
    case ScopeType::Constants:
        scopes = {ScopeType::Constants, ScopeType::User, ScopeType::SmoothedMeasurements};
        break;
    case ScopeType::User: scopes = {ScopeType::User, ScopeType::SmoothedMeasurements}; break;
    case ScopeType::SmoothedMeasurements: scopes = {ScopeType::SmoothedMeasurements}; break;
    case ScopeType::UserCurveFit: scopes = {ScopeType::UserCurveFit}; break;
    case ScopeType::Sandbox: scopes = {ScopeType::Sandbox}; break;
    default: break;
    }
    std::vector<ZCalcScopeContainer *> targets;
    for (ScopeType::Enum each : scopes) {
        if (ZCalcScopeContainer *container = GetCalculationContainer(each))
            targets.push_back(container);
    }
    return targets;
}

void ZCalcContainerManager::OnDataSourceInvalidated(symbol *s, bool keepDependency) {
    if (s == nullptr)
        return;
    // The symbol carries SymInvalidatedData only while the containers handle the notice, then gets
    // its old type back. It must therefore stay alive through all the calls.
    const SymbolType::Enum saved = SymbolTypeOf(s);
    SetSymbolType(s, SymbolType::SymInvalidatedData);
    for (ZCalcScopeContainer *container : NoticeTargets(s))
        container->InvalidateDataSymbol(s, keepDependency);
    SetSymbolType(s, saved);
}

void ZCalcContainerManager::OnSymbolToBeInvalidated(symbol *s, ScopeType::Enum scope) {
    if (s == nullptr)
        return;
    std::vector<ScopeType::Enum> scopes;
    // The symbol's own scope is left out, and only scopes that look names up through it are told.
    // For any other scope the list stays empty.
    if (scope == ScopeType::Constants)
        scopes = {ScopeType::User, ScopeType::SmoothedMeasurements};
    else if (scope == ScopeType::User)
        scopes = {ScopeType::SmoothedMeasurements};
    for (ScopeType::Enum each : scopes) {
        if (ZCalcScopeContainer *container = GetCalculationContainer(each))
            container->InvalidateDataSymbol(s, false);
    }
}

void ZCalcContainerManager::OnSymbolToBeEradicated(symbol *s) {
    if (s == nullptr)
        return;
    // The target list is built once before the loop, so a counterpart changed by one container
    // does not alter who else is told.
    for (ZCalcScopeContainer *container : NoticeTargets(s))
        container->EradicateDataSymbol(s);
}

void ZCalcContainerManager::OnDataSourceRecovered(symbol *s) {
    if (s == nullptr)
        return;
    // Targets are worked out afresh from the current counterpart, so they match those of the
    // invalidation only if its scope is unchanged.
    for (ZCalcScopeContainer *container : NoticeTargets(s))
        container->SymbolModified(s, ZCalcScopeContainer::Recovered, nullptr);
}
