/*
 * Implements a measurement whose storage type, data type, independent variable and set rules are
 * data held in one configuration rather than fixed by its class. The public ways of making a set
 * settle its id and name and then meet in one private method, which picks storages from the
 * configuration and adds the set to the list. When a document is opened, the configuration is
 * first derived from the sets and then overridden by the saved attributes that can be read.
 */
#include "data/measurements/ZConfigurableMeasurement.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/storage/IDataStorage.h"
#include "data/storage/ZDataSet.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/xml/DomUtils.h"

#include <QDebug>
#include <QDomElement>

namespace {

// Sets can be requested by run number alone only when the measurement belongs to this group.
constexpr auto kRunGroup = ZData::DataParameter::DataGroup::Enum(1);
const QString sPercentOne = QStringLiteral("%1");
// The configuration, under the names other measurements give the same values.
const QString sStorageType = QStringLiteral("UserBuffStorageType");
// Save writes these names and Open reads them back, so both sides must change together.
const QString sDataType = QStringLiteral("UserDataType2");
const QString sIndependentType = QStringLiteral("MeasurementIndVarType");
const QString sNaturalType = QStringLiteral("NaturalIndependentVarType");
const QString sTracksRuns = QStringLiteral("DataSetsTrackRuns");
const QString sSingleDataSet = QStringLiteral("SingleDataSet");
const QString sRunTrackingMode = QStringLiteral("RunTrackingMode");

ExperimentUID NextUniqueID() {
    return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
}

// Writes value only when the attribute exists and parses as an integer, so a caller may reuse one
// variable for several reads as long as it tests the result first.
bool ReadInt(const QDomElement &element, const QString &name, int &value) {
    if (!element.hasAttribute(name))
        return false;
    bool ok = false;
    const int read = element.attribute(name).toInt(&ok);
    if (ok)
        value = read;
    return ok;
}

} // namespace

// ---- common part ----

ZConfigurableMeasurementCommon::ZConfigurableMeasurementCommon(const ExperimentUID &id)
    : ZDataMeasurement(id) {}

ZData::IDataEdit *ZConfigurableMeasurementCommon::GetDataEdit(const ExperimentUID &id) const {
    return GetDataSet(id);
}

// Every set made by the CreateDataSet forms passes through here. It can return without making one,
// when a single-set measurement already has its set or when a storage cannot be created, so a
// caller that needs the set must look it up afterwards.
void ZConfigurableMeasurementCommon::_CreateDataSet(const ExperimentUID &id, QString name, unsigned number) {
    if (mConfiguration.mSingleDataSet && GetNumberOfDataSets(ZData::DataSetFilter::All) > 0)
        return;
    const double epsilon = ZData::MaxMeasurementResolution / 10.0;
    // A measurement opened without sets knows no storage type: it stores numbers rather than
    // making a set without values.
    const ZData::BufferStorageType::Enum storage = mConfiguration.mBufferStorageType == ZData::BufferStorageType::Texts
                                                       ? ZData::BufferStorageType::Texts
                                                       : ZData::BufferStorageType::Numbers;
    // Only the dependent column follows the configured type; the independent column always holds
    // numbers. Both use a tenth of MaxMeasurementResolution as their epsilon.
    std::unique_ptr<IDataStorage> dependent = ZDataRepository::CreateBufferDataStorage(storage, 0, epsilon, false, false);
    std::unique_ptr<IDataStorage> independent =
        ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, epsilon, false, false);
    if (!dependent || !independent) {
        qWarning() << "ZConfigurableMeasurementCommon::_CreateDataSet: no storage for" << GetLongName();
        return;
    }
    auto *set = new ZDataSet(id, number, GetDataGroup(), false, mConfiguration.mIndependentType,
                             std::move(independent), std::move(dependent), this);
    // The name is in place before the set joins the list.
    if (!name.isEmpty())
        set->SetName(name);
    AddDataSetToList(set);
}

// An id supplied by the caller is kept, and a null one is replaced by a new unique id.
void ZConfigurableMeasurementCommon::CreateDataSet(ExperimentUID &id) {
    if (id.IsNull())
        id = NextUniqueID();
    _CreateDataSet(id, QString(), 0);
}

// Makes the set belonging to an existing run, under the id the parameter manager holds for that
// run number. It is refused for measurements outside the run group and for those whose sets
// already track runs.
void ZConfigurableMeasurementCommon::CreateDataSet(ExperimentUID &id, unsigned number) {
    // Cleared first so that each early return below leaves the caller with a null id.
    id = ZData::NullSetID;
    if (GetDataGroup() != kRunGroup || mConfiguration.mDataSetsTrackRuns)
        return;
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    if (!manager || !manager->RunParameterSetExists(number))
        return;
    id = manager->GetUniqueRunGroupID(number);
    _CreateDataSet(id, QString(), number);
    // A set made for the run being replayed joins the replay.
    if (id == GetReplayDataSetID() && GetDataSet(id))
        StartDataReplay(id, GetReplayControl());
}

// The id is settled only after the single-set test, so a call refused by that test leaves id as it
// was.
void ZConfigurableMeasurementCommon::CreateDataSet(ExperimentUID &id, const QString &name, unsigned number) {
    if (mConfiguration.mSingleDataSet && GetNumberOfDataSets(ZData::DataSetFilter::All) > 0)
        return;
    if (id.IsNull())
        id = NextUniqueID();
    // The number is put in only where the name has a placeholder: "Trial %1" with 4 becomes "Trial
    // 4", while "Baseline" is passed on unchanged.
    _CreateDataSet(id, name.contains(sPercentOne) ? name.arg(number, 0, 10, QLatin1Char(' ')) : name, number);
}

void ZConfigurableMeasurementCommon::DeleteDataSet(const ExperimentUID &id, bool recoverable) {
    DeleteDataSetFromList(id, recoverable);
}

// Infers the configuration from the sets already present, taking the first set in map order as
// typical of them all. Without ordinary sets it returns at once and the configuration keeps its
// current values.
void ZConfigurableMeasurementCommon::_DetermineConfigurableTypeFromDataSets() {
    const unsigned count = GetNumberOfDataSets(ZData::DataSetFilter::Ordinary);
    if (count == 0)
        return;
    const QList<ZDataSet *> sets = DataSetsInMapOrder();
    if (!sets.isEmpty()) {
        const ZDataSet *first = sets.first();
        mConfiguration.mBufferStorageType = ZData::BufferStorageType::Enum(first->GetDependentStorageType());
        // Any storage type other than Numbers is treated as text.
        mConfiguration.mDataType = mConfiguration.mBufferStorageType == ZData::BufferStorageType::Numbers
                                       ? ZData::DataType::Number
                                       : ZData::DataType::Text;
        mConfiguration.mIndependentType = first->GetIndependentVariableType();
        // The sets hold just one independent type, so it serves as the natural type too until a
        // saved attribute says otherwise.
        mConfiguration.mNaturalIndependentType = first->GetIndependentVariableType();
    }
    // Exactly one ordinary set is taken as a single-set measurement. This can be a wrong guess for
    // a measurement of many that holds one set at the moment, which is why Save writes the flag
    // and Open reads it last.
    mConfiguration.mSingleDataSet = count == 1;
}

// ---- the measurement ----

ZConfigurableMeasurement::ZConfigurableMeasurement(
    const ExperimentUID &id, ZData::GenericMeasurementType::Enum generic, ZData::DataParameter::DataGroup::Enum group,
    ZData::BufferStorageType::Enum storage, ZData::DataType::Enum type, ZData::IndependentVariableType::Enum independent,
    ZData::IndependentVariableType::Enum natural, bool singleDataSet, bool tracksRuns, ZData::RunTrackingMode::Enum mode,
    bool written)
    : ZDataMeasurementInterface(id) {
    // The configuration belongs to the common base, so it is filled in the body rather than in the
    // initializer list.
    mConfiguration.mBufferStorageType = storage;
    mConfiguration.mDataType = type;
    mConfiguration.mIndependentType = independent;
    mConfiguration.mNaturalIndependentType = natural;
    mConfiguration.mSingleDataSet = singleDataSet;
    mConfiguration.mDataSetsTrackRuns = tracksRuns;
    mConfiguration.mRunTrackingMode = mode;
    SetGenericMeasurementType(generic);
    SetDataGroup(group);
    SetRepositorySave(written);
}

// For a document: it stays out of the repository's saving until Open turns that on.
ZConfigurableMeasurement::ZConfigurableMeasurement()
    : ZDataMeasurementInterface(ZData::NullDataSourceID) {
    SetDataGroup(ZData::DataParameter::DataGroup::Enum(4095));
    SetRepositorySave(false);
}

// Pending actions are dropped before the sets are cleared, and the deletion notice goes out last,
// when the set list has already been emptied.
ZConfigurableMeasurement::~ZConfigurableMeasurement() {
    ClearPendingActionItemList();
    SuspendEventFiring();
    ResumeEventFiring();
    ClearDataSetList();
    ZData::ZDataSourceDeletedEventArgs args(this, false);
    RaiseSourceDeletedEvent(args);
}

// A prediction would be a second set, so a single-set measurement refuses it and leaves id
// untouched.
void ZConfigurableMeasurement::CreatePredictionDataSet(ExperimentUID &id, const QString &name, unsigned number,
                                                       ZData::IndependentVariableType::Enum type) {
    if (mConfiguration.mSingleDataSet)
        return;
    ZDataMeasurement::CreatePredictionDataSet(id, name, number, type);
}

void ZConfigurableMeasurement::Save(QDomElement &element) {
    ZDataMeasurement::Save(element);
    // The configuration goes with the sets so that it survives a document without them, or with
    // a single set in a measurement of many.
    element.setAttribute(sDataType, int(mConfiguration.mDataType));
    // The type is written as an unsigned 32-bit number, so a value of -1 appears as 4294967295,
    // the form Open maps to Texts.
    element.setAttribute(sStorageType, qulonglong(quint32(qint32(mConfiguration.mBufferStorageType))));
    element.setAttribute(sIndependentType, int(mConfiguration.mIndependentType));
    element.setAttribute(sNaturalType, int(mConfiguration.mNaturalIndependentType));
    DomUtils::WriteBool(element, sTracksRuns, mConfiguration.mDataSetsTrackRuns);
    DomUtils::WriteBool(element, sSingleDataSet, mConfiguration.mSingleDataSet);
    element.setAttribute(sRunTrackingMode, int(mConfiguration.mRunTrackingMode));
}

// The order matters: the base restores the sets, the configuration is reset to its defaults, the
// sets supply a first guess, and the attributes then override it. A document without the
// attributes therefore still gets a configuration from its sets.
void ZConfigurableMeasurement::Open(QDomElement &element) {
    ZDataMeasurement::Open(element);
    SetRepositorySave(true);
    mConfiguration = Configuration();
    _DetermineConfigurableTypeFromDataSets();
    if (element.hasAttribute(sStorageType)) {
        bool ok = false;
        const qulonglong storage = element.attribute(sStorageType).toULongLong(&ok);
        // Only the two known storage values are accepted; anything else keeps the type derived
        // from the sets.
        if (ok && (storage == 1 || storage == 4294967295ull))
            mConfiguration.mBufferStorageType =
                storage == 1 ? ZData::BufferStorageType::Numbers : ZData::BufferStorageType::Texts;
    }
    int value = 0;
    // A number outside 1 and 2 is ignored, and the data type derived from the sets stays.
    if (ReadInt(element, sDataType, value) && (value == 1 || value == 2))
        mConfiguration.mDataType = ZData::DataType::Enum(value);
    if (ReadInt(element, sIndependentType, value))
        mConfiguration.mIndependentType = ZData::IndependentVariableType::Enum(value);
    if (ReadInt(element, sNaturalType, value))
        mConfiguration.mNaturalIndependentType = ZData::IndependentVariableType::Enum(value);
    if (ReadInt(element, sRunTrackingMode, value))
        mConfiguration.mRunTrackingMode = ZData::RunTrackingMode::Enum(value);
    DomUtils::ReadBool(element, sTracksRuns, mConfiguration.mDataSetsTrackRuns);
    DomUtils::ReadBool(element, sSingleDataSet, mConfiguration.mSingleDataSet);
}
