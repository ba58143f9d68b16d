/*
 * Keeps the data sets of a measurement whose values are typed in rather than measured, and decides
 * whether those values count as numbers or as text. Sets are created, deleted and recovered either
 * on their own numbering or in step with runs; in the second case callers may hold a tracking ID,
 * which a record maps to the set's real ID. While the data type is automatic, changes in a set
 * arrive at OnDataValuesHaveChanged, which remembers one cell holding text, announces a change of
 * type and adjusts the number of decimals shown. Open restores the flags first, then searches the
 * loaded values, and connects the change handlers last.
 */
#include "data/measurements/ZUserEnteredDataMeasurement.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZStringValue.h"
#include "data/core/ZDataValue.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataRead.h"
#include "data/storage/IDataStorage.h"
#include "data/storage/ZDataChangedEventArgs.h"
#include "data/storage/ZDataSet.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/xml/DomUtils.h"

#include <QDebug>
#include <QDomElement>
#include <QVariant>

#include <algorithm>

namespace {

using Group = ZData::DataParameter::DataGroup::Enum;
using Action = ZData::DataValueChangeAction::Enum;
// GetDataGroup answers this group while creation follows runs and kUserGroup otherwise.
constexpr Group kRunGroup = Group(1);
constexpr Group kUserGroup = Group(2);
constexpr auto kAutomatic = ZData::DataType::Automatic;
constexpr auto kNumber = ZData::DataType::Number;
constexpr auto kText = ZData::DataType::Text;
// Sets with this independent type get index storage; other types get a buffer of numbers.
constexpr auto kIndexType = ZData::IndependentVariableType::Enum(2);
constexpr auto kRunsWithoutHidden = ZData::DataSetFilter::Enum(4097);

// Save and Open share these attribute names, so a changed spelling makes Open miss the values in
// documents already written.
const QString sUserDataType2 = QStringLiteral("UserDataType2");
const QString sUserBuffStorageType = QStringLiteral("UserBuffStorageType");
const QString sCreationFollowsRuns = QStringLiteral("DataSetCreationFollowsRuns");
const QString sDeletionFollowsRuns = QStringLiteral("DataSetDeletionFollowsRuns");
const QString sCopiesPriorDataSet = QStringLiteral("NewDataSetCopiesPriorDataSet");
const QString sAutoDetectNumberFormat = QStringLiteral("AutoDetectNumberFormat");
const QString sEvaluatedType = QStringLiteral("UserDataEvaluatedType");
const QString sDecimalSeparator = QStringLiteral("UEDDecimalSeparator");
// Save does not write this attribute. When Open can read it, it sets all three follow flags at
// once and the three separate attributes are ignored.
const QString sDataSetsTrackRuns = QStringLiteral("DataSetsTrackRuns");
const QString sPercentOne = QStringLiteral("%1");

// Shared by all measurements of this class; CheckRunParameters puts the run number in place of %1.
// A new format affects only names made afterwards.
QString sDefaultRunFormatString = QStringLiteral("!Run %1!");

using ChangedDelegate = ZTwoArgDelegate<ZUserEnteredDataMeasurement, ZUserEnteredDataMeasurement, ZDataSet &,
                                        ZData::ZDataChangedEventArgs &>;

// The three decimal separators a typed number may carry.
const QString &Candidate(int i) {
    // TestDecimalSeparator tries these in order and stops at the first that reads the text, so the
    // order decides between separators that would both work.
    static const QString candidates[] = {QStringLiteral("."), QStringLiteral(","), QString(QChar(0x066B))};
    return candidates[i];
}

// Keeps an empty or unknown separator attribute from being used for a replacement in Open.
bool IsKnownSeparator(const QString &text) {
    return text == Candidate(0) || text == Candidate(1) || text == Candidate(2);
}

// The language's decimal point; "." when none is set, as the number formatter reads it.
QString ApplicationDecimalPoint() {
    const QString point = ZLocaleSettings::sLocaleSettingsInstance.GetApplicationDecimalPoint();
    return point.isEmpty() ? QStringLiteral(".") : point;
}

// "Run %1" with 3 gives "Run 3", while "Trial" stays "Trial". The test for the marker matters
// because QString::arg warns when the text has no place for its argument.
QString WithNumber(const QString &name, unsigned number) {
    return name.contains(sPercentOne) ? name.arg(number, 0, 10, QLatin1Char(' ')) : name;
}

ExperimentUID NextUniqueID() {
    return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
}

ZData::DataType::Enum ReadStoredType(const QDomElement &element) {
    if (!element.hasAttribute(sUserDataType2))
        return kAutomatic;
    bool ok = false;
    const int value = element.attribute(sUserDataType2).toInt(&ok);
    // Only the three types exist; anything else opens automatic, as a missing attribute does.
    if (!ok || value < 1 || value > 3)
        return kAutomatic;
    return ZData::DataType::Enum(value);
}

// Just the value 1 selects numbers. A missing or unreadable attribute gives texts, and so does a
// number such as 4294967295.
ZData::BufferStorageType::Enum ReadStorageType(const QDomElement &element) {
    bool ok = false;
    const qulonglong value = element.attribute(sUserBuffStorageType).toULongLong(&ok);
    return ok && value == 1 ? ZData::BufferStorageType::Numbers : ZData::BufferStorageType::Texts;
}

} // namespace

// ---- construction ----

ZUserEnteredDataMeasurement::ZUserEnteredDataMeasurement(const ExperimentUID &id,
                                                         ZData::BufferStorageType::Enum storage,
                                                         ZData::IndependentVariableType::Enum independent,
                                                         bool tracksRuns, bool written)
    : ZDataMeasurementInterface(id) {
    mIndependentType = independent;
    // A storage type the repository cannot make would leave new sets without values: numbers.
    mBufferStorageType = storage == ZData::BufferStorageType::Texts ? ZData::BufferStorageType::Texts
                                                                   : ZData::BufferStorageType::Numbers;
    // The two differ only when the requested storage was neither texts nor numbers.
    if (storage != mBufferStorageType)
        qWarning() << "ZUserEnteredDataMeasurement: unknown buffer storage type" << int(storage) << "stores numbers";
    // Looks at the requested storage, not at the fallback: an unknown request stores numbers but
    // leaves the type automatic.
    mDataType = storage == ZData::BufferStorageType::Texts ? kText
                : storage == ZData::BufferStorageType::Numbers ? kNumber
                                                                 : kAutomatic;
    SetRepositorySave(written);
    // Has to run before tracking is switched on, because it sets the user group, which
    // SetDataSetsTrackRuns then replaces with the run group.
    CommonInit();
    if (tracksRuns)
        SetDataSetsTrackRuns(true);
}

// Takes the data type directly and does not touch mBufferStorageType, so the type given here does
// not choose the storage of new sets.
ZUserEnteredDataMeasurement::ZUserEnteredDataMeasurement(const ExperimentUID &id, ZData::DataType::Enum type,
                                                         ZData::IndependentVariableType::Enum independent,
                                                         bool tracksRuns)
    : ZDataMeasurementInterface(id) {
    mIndependentType = independent;
    mDataType = type;
    CommonInit();
    if (tracksRuns)
        SetDataSetsTrackRuns(true);
}

// Starts with the null ID and skips CommonInit, so the number formatter stays as the base class
// made it.
ZUserEnteredDataMeasurement::ZUserEnteredDataMeasurement()
    : ZDataMeasurementInterface(ZData::NullDataSourceID) {
    SetDataGroup(kUserGroup);
}

// New measurements begin with no decimals, and automatic detection raises that as values come in:
// after 1.25 is entered the precision is 2.
void ZUserEnteredDataMeasurement::CommonInit() {
    SetDataGroup(kUserGroup);
    ZNumberFormatter formatter = ZDataMeasurement::GetNumberFormatter();
    formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
    formatter.SetFixedPrecision(0);
    // The base version is named on purpose: this class's own SetNumberFormatter would switch
    // automatic detection off.
    ZDataMeasurement::SetNumberFormatter(formatter);
}

// The handlers come off while the sets are still listed, since the list is how they are found.
// Listeners hear of the deletion last, when the sets and tracking records are already gone.
ZUserEnteredDataMeasurement::~ZUserEnteredDataMeasurement() {
    DisconnectDataNotificationHandlers();
    ClearPendingActionItemList();
    SuspendEventFiring();
    ResumeEventFiring();
    ClearDataSetList();
    mTrackingRecords.clear();
    ZData::ZDataSourceDeletedEventArgs args(this, false);
    RaiseSourceDeletedEvent(args);
}

void ZUserEnteredDataMeasurement::SetDefaultRunFormatString(const QString &format) {
    sDefaultRunFormatString = format;
}

QString ZUserEnteredDataMeasurement::GetDefaultRunFormatString() {
    return sDefaultRunFormatString;
}

// ---- answers ----

ZData::DataType::Enum ZUserEnteredDataMeasurement::GetDataType() const {
    // A fixed type wins over the contents. For an automatic one, a single known text cell makes
    // the whole measurement text, and otherwise the presence of data makes it number.
    if (mDataType != kAutomatic)
        return mDataType;
    if (!mTextDataSetID.IsNull())
        return kText;
    if (HasData())
        return kNumber;
    // With no data left the last evaluated type stands, so a measurement whose text was all
    // deleted still answers text until new values arrive.
    return mEvaluatedType;
}

// Derived from the creation flag at each call, so restoring or switching the flag changes the
// answer at once.
ZData::DataParameter::DataGroup::Enum ZUserEnteredDataMeasurement::GetDataGroup() const {
    return mCreationFollowsRuns ? kRunGroup : kUserGroup;
}

// Asks for the fixed type, not the evaluated one: an automatic measurement that holds only numbers
// still answers 0.
double ZUserEnteredDataMeasurement::GetResolution() const {
    return mDataType == kNumber ? ZData::MaxMeasurementResolution : 0.0;
}

// A format given from outside ends automatic detection: UpdatePrecision returns at once from then
// on. Code in this class that must keep detection running calls the base version or
// ReplaceNumberFormatterAnnounced instead.
void ZUserEnteredDataMeasurement::SetNumberFormatter(ZNumberFormatter &formatter) {
    mAutoDetectNumberFormat = false;
    ReplaceNumberFormatterAnnounced(formatter);
}

// This look-up and those below accept a tracking ID as well as a set's own ID, because
// GetValidSystemID translates the first and passes the second through.
ZData::IDataRead *ZUserEnteredDataMeasurement::GetData(const ExperimentUID &id) const {
    return ZDataMeasurement::GetData(GetValidSystemID(id));
}

// The set itself serves as the editing interface, so edits made through the result act directly on
// the stored set.
ZData::IDataEdit *ZUserEnteredDataMeasurement::GetDataEdit(const ExperimentUID &id) const {
    return ZDataMeasurement::GetDataSet(GetValidSystemID(id));
}

ZData::IDataInfo *ZUserEnteredDataMeasurement::GetDataInfo(const ExperimentUID &id) const {
    return ZDataMeasurement::GetDataInfo(GetValidSystemID(id));
}

ZDataSet *ZUserEnteredDataMeasurement::GetDataSet(const ExperimentUID &id) const {
    return ZDataMeasurement::GetDataSet(GetValidSystemID(id));
}

ZDataAdapter *ZUserEnteredDataMeasurement::GetDataSetAdapter(const ExperimentUID &id) const {
    return ZDataMeasurement::GetDataSetAdapter(GetValidSystemID(id));
}

ZData::IDataInfo *ZUserEnteredDataMeasurement::GetDeletedDataInfo(const ExperimentUID &id) const {
    return ZDataMeasurement::GetDeletedDataInfo(GetValidSystemID(id));
}

// ---- tracking IDs ----

ExperimentUID ZUserEnteredDataMeasurement::GetValidSystemID(const ExperimentUID &id) const {
    // An ID without a live record is handed back unchanged, which lets callers use one path for
    // tracked and untracked sets.
    const ExperimentUID system = FindSystemIDFromTrackingID(id);
    return system.IsNull() ? id : system;
}

// Deleted records are skipped because one can share its tracking ID with a live record, after a
// deleted run's values were copied into a replacement set.
ExperimentUID ZUserEnteredDataMeasurement::FindSystemIDFromTrackingID(const ExperimentUID &id) const {
    for (const auto &record : mTrackingRecords)
        if (!record->mDeleted && record->mTrackingID == id)
            return record->mSystemID;
    return ZData::NullSetID;
}

// The counterpart for deleted records: DeleteUEDDataSet needs it to remove for good a set that was
// first deleted recoverably.
ExperimentUID ZUserEnteredDataMeasurement::FindSystemIDFromTrackingIDDeleted(const ExperimentUID &id) const {
    for (const auto &record : mTrackingRecords)
        if (record->mDeleted && record->mTrackingID == id)
            return record->mSystemID;
    return ZData::NullSetID;
}

// Finds live and deleted records alike. The pointer stays owned by mTrackingRecords and is valid
// until that record is erased; adding other records does not move it.
ZUEDTrackingRecord *ZUserEnteredDataMeasurement::FindRecordBySystemID(const ExperimentUID &id) {
    for (const auto &record : mTrackingRecords)
        if (record->mSystemID == id)
            return record.get();
    return nullptr;
}

// ---- creating ----

unsigned ZUserEnteredDataMeasurement::GetNextRunNumber(ExperimentUID &latest) const {
    // The map is sorted by run number, so its last entry is the highest run. Runs 1, 2 and 5 give
    // 6 with run 5 as latest; the gap is not filled.
    QMap<unsigned, ExperimentUID> runs;
    GetOrderedDataSetIDListOfGroup(runs, kRunGroup, kRunsWithoutHidden);
    if (runs.isEmpty()) {
        // A null latest tells the creating code that there is nothing to copy from.
        latest = ZData::NullSetID;
        return 1;
    }
    latest = runs.last();
    return runs.lastKey() + 1;
}

// id works both ways: null asks for an ID to be chosen here, any other value becomes the new set's
// ID, and on failure it comes back null.
ZDataSet *ZUserEnteredDataMeasurement::_CreateDataSet(Group group, unsigned number, const QString &name,
                                                      const ExperimentUID &copyFrom, ExperimentUID &id) {
    const QString setName = WithNumber(name, number);
    if (mCreationFollowsRuns && id.IsNull()) {
        ZDataParameterManager *manager = ZDataParameterManager::Instance();
        // A run that already has parameters lends its ID to the set, which ties the set to that
        // run. Otherwise a fresh ID is made and run parameters are prepared under it, so the run
        // exists before its set does.
        if (manager && manager->RunParameterSetExists(number)) {
            id = manager->GetUniqueRunGroupID(number);
        } else {
            id = NextUniqueID();
            ZDataRepository::PrepareNewRunParameters(id, number, setName);
        }
    } else if (id.IsNull()) {
        id = NextUniqueID();
    }
    const double epsilon = ZData::MaxMeasurementResolution / 10.0;
    std::unique_ptr<IDataStorage> independent =
        mIndependentType == kIndexType
            ? ZDataRepository::CreateIndexDataStorage()
            : ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, epsilon, false, false);
    std::unique_ptr<IDataStorage> dependent =
        ZDataRepository::CreateBufferDataStorage(mBufferStorageType, 0, epsilon, false, false);
    // Checked before the set is built, since a set needs both columns. Clearing the ID shows the
    // failure to callers that look only at the ID.
    if (!independent || !dependent) {
        qWarning() << "ZUserEnteredDataMeasurement::_CreateDataSet: no storage for" << GetLongName();
        id = ZData::NullSetID;
        return nullptr;
    }
    auto *set = new ZDataSet(id, number, group, false, mIndependentType, std::move(independent),
                             std::move(dependent), this);
    // A set that follows runs gets no name of its own here; the name goes to the run parameters
    // when those are newly prepared above.
    if (!mCreationFollowsRuns)
        set->SetName(setName);
    AddDataSetToList(set);
    // Only an automatic type depends on the contents. Subscribing before the copy below lets
    // changes announced during copying be evaluated too.
    if (mDataType == kAutomatic)
        Subscribe(set);
    // The source may be named by tracking ID or by its own ID. One that cannot be found leaves the
    // new set empty, and the last test keeps a set from being copied onto itself.
    if (!copyFrom.IsNull()) {
        if (ZDataSet *source = GetDataSet(copyFrom); source && source != set)
            set->CopyDataSet(*source, id, false, false, false);
    }
    return set;
}

// Hands the caller a tracking ID in place of the set's own, so that the set behind it can later be
// exchanged without the caller noticing.
ZDataSet *ZUserEnteredDataMeasurement::_CreateDataSetWithTracking(Group group, unsigned number, const QString &name,
                                                                  const ExperimentUID &copyFrom, ExperimentUID &id) {
    ZDataSet *set = _CreateDataSet(group, number, name, copyFrom, id);
    if (!set)
        return nullptr;
    auto record = std::make_unique<ZUEDTrackingRecord>();
    record->mTrackingID = NextUniqueID();
    // Has to be noted before id is overwritten with the tracking ID two lines further on.
    record->mSystemID = id;
    // Kept in the record because a replacement set made after a deletion takes its name from here.
    record->mName = set->GetName();
    id = record->mTrackingID;
    mTrackingRecords.push_back(std::move(record));
    return set;
}

void ZUserEnteredDataMeasurement::CreateUEDDataSet(ExperimentUID &id, const QString &name) {
    id = ZData::NullSetID;
    if (mCreationFollowsRuns) {
        ExperimentUID latest;
        const unsigned number = GetNextRunNumber(latest);
        // The latest run's set is the source of the starting values if copying is on; for the very
        // first run latest is null and the set starts empty.
        _CreateDataSetWithTracking(GetDataGroup(), number, name, mCopiesPriorDataSet ? latest : ZData::NullSetID,
                                   id);
        return;
    }
    // Sets that do not follow runs count on their own, and their caller receives the set's real ID
    // without a tracking record.
    const unsigned number = mNextUserSetNumber++;
    _CreateDataSet(GetDataGroup(), number, name, ZData::NullSetID, id);
}

// Creates a set under a number of the caller's choosing. If the group already has a set with that
// number, nothing is created and id stays null.
void ZUserEnteredDataMeasurement::CreateUEDDataSet(ExperimentUID &id, const QString &name, unsigned number) {
    id = ZData::NullSetID;
    const Group group = GetDataGroup();
    if (group == kRunGroup) {
        if (!mCreationFollowsRuns || ZDataMeasurement::GetDataSet(kRunGroup, number))
            return;
        _CreateDataSetWithTracking(kRunGroup, number, name, ZData::NullSetID, id);
        return;
    }
    if (mCreationFollowsRuns || ZDataMeasurement::GetDataSet(group, number))
        return;
    id = NextUniqueID();
    _CreateDataSet(group, number, name, ZData::NullSetID, id);
}

// ---- following runs ----

void ZUserEnteredDataMeasurement::StartCollectingData(const ExperimentUID &runId, Group group, unsigned number,
                                                      ZData::RecordingMode::Enum mode, double stopTime, bool live,
                                                      double samplePeriod, bool useInterval) {
    // Without run tracking, collection leaves the measurement alone: not even the base class hears
    // of the run.
    if (!mCreationFollowsRuns)
        return;
    ZDataMeasurement::StartCollectingData(runId, group, number, mode, stopTime, live, samplePeriod, useInterval);
    // A set already made for this run is continued instead of being created a second time.
    if (ZDataSet *existing = ZDataMeasurement::GetDataSet(runId)) {
        SetCurrentDataSet(existing);
        return;
    }
    // This set carries the same number under another run ID and is about to be replaced. Its ID is
    // kept by value for the deletion further down.
    ZDataSet *old = ZDataMeasurement::GetDataSet(group, number);
    const ExperimentUID oldId = old ? old->GetDataSetID() : ZData::NullSetID;
    ExperimentUID copyFrom = ZData::NullSetID;
    if (mCopiesPriorDataSet) {
        if (ZData::IDataRead *latest = ZDataMeasurement::GetLatestData(group)) {
            if (ZData::IDataInfo *info = latest->GetDataInfo())
                copyFrom = info->GetDataSetID();
        }
    }
    // A copy, because _CreateDataSet may write to the ID it is given. A run ID that is not null is
    // used as it is, and no run parameters are prepared for it.
    ExperimentUID id = runId;
    // The new set comes before the old one's deletion because the old set can be the very source
    // the values are copied from.
    ZDataSet *set = _CreateDataSet(group, number, QString(), copyFrom, id);
    if (old)
        _DeleteUEDDataSet(oldId, false, ZData::DeleteRunReason::Enum(1));
    SetCurrentDataSet(set);
}

void ZUserEnteredDataMeasurement::StopCollectingData(double stopTime) {
    SetCurrentDataSet(nullptr);
    ZDataMeasurement::StopCollectingData(stopTime);
}

void ZUserEnteredDataMeasurement::StartCollectingRemoteData(const ExperimentUID &runId, Group group, unsigned number,
                                                            ZData::RecordingMode::Enum mode) {
    // A remote start supplies neither stop time nor sample period, so fixed arguments stand in and
    // the ordinary path does the rest.
    StartCollectingData(runId, group, number, mode, 0.0, false, 0.0, true);
}

void ZUserEnteredDataMeasurement::StopCollectinRemoteData() {
    // No stop time is supplied by the caller, so the greatest time value is passed on.
    StopCollectingData(ZData::MaxTimeValue);
}

void ZUserEnteredDataMeasurement::SetDataSetsTrackRuns(bool track) {
    // Asking for the state already in force creates no sets and raises no event.
    if (track == DataSetsTrackRuns())
        return;
    // Here the three flags change together, whereas Open can restore them one by one.
    mCreationFollowsRuns = mDeletionFollowsRuns = mCopiesPriorDataSet = track;
    if (!track) {
        // Switching tracking off leaves the existing sets in place; only the group changes.
        SetDataGroup(kUserGroup);
    } else {
        SetDataGroup(kRunGroup);
        QList<ExperimentUID> ids;
        // A list taken before the loop: sets created below do not enter it, so the choice between
        // starting empty and copying is the same for the whole loop.
        GetDataSetIDList(ids, ZData::DataSetFilter::Ordinary);
        ZDataParameterManager *manager = ZDataParameterManager::Instance();
        const QVector<unsigned> runs = manager ? manager->GetListOfRunParameterIDs() : QVector<unsigned>();
        const QVector<unsigned> sensorRuns = ZDataRepository::GetListOfRunsForSensorMeasurements();
        // The copy source for runs that have no set yet; it moves on each time a run with a set is
        // met. With sets for runs 2 and 3 in a list of runs 1 to 4, run 1 copies the first listed
        // set and run 4 copies run 3.
        ExperimentUID prior = ids.isEmpty() ? ZData::NullSetID : ids.first();
        for (unsigned number : runs) {
            ExperimentUID g = manager->GetUniqueRunGroupID(number);
            // The automatic set is not a run to follow, and a null ID would make _CreateDataSet
            // choose a new one.
            if (g == ZData::AutoSetID || g.IsNull())
                continue;
            // With no sets at all, each run gets an empty one. A tracking record is added only for
            // runs that the sensor measurements do not list.
            if (ids.isEmpty()) {
                if (sensorRuns.contains(number))
                    _CreateDataSet(kRunGroup, number, QString(), ZData::NullSetID, g);
                else
                    _CreateDataSetWithTracking(kRunGroup, number, QString(), ZData::NullSetID, g);
            } else if (ids.contains(g)) {
                prior = g;
            } else {
                QVariant name;
                manager->GetRunParameterValue(name, number, ZData::DataParameter::RunName);
                _CreateDataSet(kRunGroup, number, name.toString(), prior, g);
            }
        }
    }
    // Raised after the sets exist, so a listener that asks for them finds the finished state.
    ZData::ZDataSetsTrackRunsChangedEventArgs args(track);
    RaiseDataSetsTrackRunsChangedEvent(args);
}

// ---- deleting and recovering ----

void ZUserEnteredDataMeasurement::DeleteUEDDataSet(const ExperimentUID &id, bool recoverable) {
    // While deletion follows runs, the ID has to be a tracking ID; one without a record resolves
    // to null and nothing is deleted.
    ExperimentUID sys = id;
    if (mDeletionFollowsRuns) {
        sys = FindSystemIDFromTrackingID(id);
        // A permanent deletion may also name a set that was deleted recoverably before, whose
        // record is marked deleted and missed by the first search.
        if (sys.IsNull() && !recoverable)
            sys = FindSystemIDFromTrackingIDDeleted(id);
    }
    if (!sys.IsNull())
        _DeleteUEDDataSet(sys, recoverable, ZData::DeleteRunReason::Enum(1));
}

// Takes the set's own ID without translating it. The reason is passed on, since it decides whether
// a copy of the values stays behind.
void ZUserEnteredDataMeasurement::DeleteDataSet(const ExperimentUID &id, bool recoverable,
                                                ZData::DeleteRunReason::Enum reason) {
    _DeleteUEDDataSet(id, recoverable, reason);
}

void ZUserEnteredDataMeasurement::_DeleteUEDDataSet(const ExperimentUID &sys, bool recoverable,
                                                    ZData::DeleteRunReason::Enum reason) {
    // Null when the set is not among the live ones, for instance after a recoverable deletion; the
    // record and the list are still dealt with below.
    ZDataSet *set = ZDataMeasurement::GetDataSet(sys);
    // Gives the number back if the newest set goes. With 5 as the next number, deleting set 4
    // makes 4 the next again, while deleting set 2 leaves it at 5.
    if (set && set->GetDataGroupNumber() + 1 == mNextUserSetNumber)
        mNextUserSetNumber = set->GetDataGroupNumber();
    // Must happen while the set still exists, and it keeps the deletion from calling back into the
    // evaluation. The search for other text is done explicitly at the end.
    if (set && mDataType == kAutomatic)
        Unsubscribe(set);
    if (mDeletionFollowsRuns) {
        auto found = std::find_if(mTrackingRecords.begin(), mTrackingRecords.end(),
                                  [&sys](const auto &record) { return record->mSystemID == sys; });
        if (found != mTrackingRecords.end()) {
            ZUEDTrackingRecord *record = found->get();
            record->mDeleted = true;
            // Keeps the record alive to the end of this block after it has been erased from the
            // list, because its name and tracking ID are still read below.
            std::unique_ptr<ZUEDTrackingRecord> taken;
            if (!recoverable) {
                taken = std::move(*found);
                mTrackingRecords.erase(found);
            }
            // A run deleted for another reason leaves its tracking ID leading to a copy of the values.
            if (int(reason) != 1 && int(reason) != 2 && set) {
                // An ID of its own: the run's ID would be the deleted set's, and replace it.
                ExperimentUID replacementId = NextUniqueID();
                // Made while the deleted set is still listed, as the copy looks its source up by
                // sys. Group and number are carried over, so the replacement takes the same place.
                if (ZDataSet *replacement = _CreateDataSet(set->GetDataGroup(), set->GetDataGroupNumber(),
                                                           record->mName, sys, replacementId)) {
                    if (ZDataSymbol *symbol = set->GetDataSetSymbol())
                        replacement->SetDataSetSymbol(*symbol);
                    auto live = std::make_unique<ZUEDTrackingRecord>();
                    // The tracking ID passes to the replacement: a caller's ID that led to the old
                    // set now leads to the new one. After a recoverable deletion the old record
                    // remains beside it, marked deleted.
                    live->mTrackingID = record->mTrackingID;
                    live->mSystemID = replacementId;
                    live->mName = replacement->GetName();
                    mTrackingRecords.push_back(std::move(live));
                }
            }
        }
    }
    DeleteDataSetFromList(sys, recoverable);
    // The set may no longer exist at this point, so the pointer is compared with null and not
    // followed.
    if (set && mDataType == kAutomatic && sys == mTextDataSetID) {
        // The set that held the known text is gone: look again among the others.
        ZData::ZDataChangedEventArgs args(ZData::ZDataChangedEventArgs::sWholeSet,
                                          ZData::ZDataChangedEventArgs::sWholeSet, Action::Deleted);
        int decimals = 0;
        ExperimentUID found;
        bool searched = false;
        // Read before mTextDataSetID changes, because the event depends on what the type was until
        // now.
        const ZData::DataType::Enum prev = mEvaluatedType;
        const int row = SearchForStringData(sys, found, searched, decimals);
        mTextDataSetID = row >= 0 ? found : ZData::NullSetID;
        mTextRow = row;
        // Announced only if another set still holds values. With none left, the measurement keeps
        // its last type.
        if (row < 0 && searched && prev == kText)
            RaiseTypeChanged(kText, kNumber);
        // If only numbers remain, the search has already gathered their greatest number of
        // decimals, which is used here.
        if (row < 0)
            UpdatePrecision(decimals);
        mEvaluatedType = GetDataType();
    }
}

void ZUserEnteredDataMeasurement::RecoverDataSet(const ExperimentUID &sys) {
    auto found = std::find_if(mTrackingRecords.begin(), mTrackingRecords.end(),
                              [&sys](const auto &record) { return record->mSystemID == sys; });
    // Without a record the set was never tracked, or its record was dropped, and it is recovered
    // under its own ID.
    if (found == mTrackingRecords.end()) {
        RecoverUEDDataSet(sys);
        return;
    }
    // Taken by value because erasing records in the loop below invalidates the iterator.
    const ExperimentUID tracking = (*found)->mTrackingID;
    // Removes a replacement set that took over the tracking ID; otherwise two live records would
    // claim the same ID. Running backwards keeps the remaining indexes right after an erase.
    for (int i = int(mTrackingRecords.size()) - 1; i >= 0; --i) {
        ZUEDTrackingRecord *other = mTrackingRecords[size_t(i)].get();
        if (other->mDeleted || other->mTrackingID != tracking || other->mSystemID == sys)
            continue;
        // Copied first, since erasing the record destroys what other points to.
        const ExperimentUID otherSys = other->mSystemID;
        mTrackingRecords.erase(mTrackingRecords.begin() + i);
        if (ZDataSet *set = ZDataMeasurement::GetDataSet(otherSys); set && mDataType == kAutomatic)
            Unsubscribe(set);
        DeleteDataSetFromList(otherSys, false);
    }
    // Recovery goes by tracking ID, so that the deleted record is found and made live again along
    // with its set.
    RecoverUEDDataSet(tracking);
}

void ZUserEnteredDataMeasurement::RecoverUEDDataSet(const ExperimentUID &id) {
    ExperimentUID sys = id;
    ZUEDTrackingRecord *record = nullptr;
    // Searched from the newest record back, so of several deleted sets under one tracking ID the
    // one recorded last returns first.
    for (auto it = mTrackingRecords.rbegin(); it != mTrackingRecords.rend(); ++it) {
        if ((*it)->mDeleted && (*it)->mTrackingID == id) {
            record = it->get();
            sys = record->mSystemID;
            break;
        }
    }
    const int index = FindIndexOfDeletedDataSet(sys);
    if (index < 0)
        return;
    // Has to be read before the recovery, while the set is still among the deleted ones.
    const ZData::IDataInfo *deleted = ZDataMeasurement::GetDeletedDataInfo(sys);
    // Takes back the number that the deletion released: with 4 as the next number, recovering set
    // 4 makes it 5. If another set has used 4 meanwhile, the next number is already past it and
    // stays.
    if (deleted && deleted->GetDataGroupNumber() == mNextUserSetNumber)
        mNextUserSetNumber = deleted->GetDataGroupNumber() + 1;
    RecoverDeletedDataSet(sys);
    ZDataSet *set = ZDataMeasurement::GetDataSet(sys);
    if (!set)
        return; // another set holds the ID: nothing came back
    // Made live only after the set is known to be back, so a live record does not lead to a set
    // that failed to return.
    if (record)
        record->mDeleted = false;
    if (mDataType == kAutomatic) {
        Subscribe(set);
        // The recovered values count again.
        if (set->GetDataSize() > 0) {
            // Reported as if just inserted: three rows give the range 0 to 2. The size test above
            // matters because 0 minus 1 would wrap round in unsigned arithmetic.
            ZData::ZDataChangedEventArgs args(0, set->GetDataSize() - 1, Action::Inserted);
            OnDataValuesHaveChanged(*set, args);
        }
    }
}

// ---- data type and notifications ----

void ZUserEnteredDataMeasurement::SetDataType(ZData::DataType::Enum type) {
    // The value 0 is no type to switch to and is ignored.
    if (type == ZData::DataType::Enum(0) || type == mDataType)
        return;
    // Only the automatic type needs to watch the values, so handlers go on or off just when that
    // type is entered or left; a change between two fixed types touches none.
    if (mDataType == kAutomatic)
        DisconnectDataNotificationHandlers();
    else if (type == kAutomatic)
        ConnectDataNotificationHandlers();
    mDataType = type;
}

void ZUserEnteredDataMeasurement::Subscribe(ZDataSet *set) {
    set->DataValuesChanged.AddDelegate(ChangedDelegate(this, &ZUserEnteredDataMeasurement::OnDataValuesHaveChanged));
    set->DataSetCleared.AddDelegate(ChangedDelegate(this, &ZUserEnteredDataMeasurement::OnDataSetCleared));
}

// Removal works by building delegates equal to those added, so object and methods have to match
// Subscribe exactly.
void ZUserEnteredDataMeasurement::Unsubscribe(ZDataSet *set) {
    set->DataValuesChanged.RemoveDelegate(
        ChangedDelegate(this, &ZUserEnteredDataMeasurement::OnDataValuesHaveChanged));
    set->DataSetCleared.RemoveDelegate(ChangedDelegate(this, &ZUserEnteredDataMeasurement::OnDataSetCleared));
}

// Does not check for handlers already present, so it may be called only when the sets are not
// connected yet.
void ZUserEnteredDataMeasurement::ConnectDataNotificationHandlers() {
    QList<ExperimentUID> ids;
    GetDataSetIDList(ids, ZData::DataSetFilter::Ordinary);
    for (const ExperimentUID &id : std::as_const(ids))
        if (ZDataSet *set = ZDataMeasurement::GetDataSet(id))
            Subscribe(set);
}

void ZUserEnteredDataMeasurement::DisconnectDataNotificationHandlers() {
    QList<ExperimentUID> ids;
    GetDataSetIDList(ids, ZData::DataSetFilter::Ordinary);
    for (const ExperimentUID &id : std::as_const(ids))
        if (ZDataSet *set = ZDataMeasurement::GetDataSet(id))
            Unsubscribe(set);
}

void ZUserEnteredDataMeasurement::RaiseTypeChanged(ZData::DataType::Enum oldType, ZData::DataType::Enum newType) {
    if (UserEnteredDataTypeChangedEvent.GetDelegateCount() == 0)
        return;
    ZData::ZUserEnteredDataTypeChangedEventArgs args(oldType, newType);
    UserEnteredDataTypeChangedEvent.Raise(*this, args);
}

void ZUserEnteredDataMeasurement::OnDataSetCleared(ZDataSet &set, ZData::ZDataChangedEventArgs &) {
    // Clearing is handled as a deletion of the whole set, which lets one method decide about type
    // and precision.
    ZData::ZDataChangedEventArgs whole(ZData::ZDataChangedEventArgs::sWholeSet,
                                       ZData::ZDataChangedEventArgs::sWholeSet, Action::Deleted);
    OnDataValuesHaveChanged(set, whole);
}

void ZUserEnteredDataMeasurement::OnDataValuesHaveChanged(ZDataSet &set, ZData::ZDataChangedEventArgs &args) {
    // The type before this change; it is kept because GetDataType answers differently as soon as
    // mTextDataSetID is altered below.
    const ZData::DataType::Enum prev = mEvaluatedType;
    int decimals = 0;
    const Action action = args.GetAction();
    const unsigned size = set.GetDataSize();
    // An event for the whole set covers every row it holds now.
    const bool whole = args.GetBeginIndex() == ZData::ZDataChangedEventArgs::sWholeSet ||
                       args.GetEndIndex() == ZData::ZDataChangedEventArgs::sWholeSet;
    // A whole-set event on five rows covers 0 to 4. On an empty set both ends become 0, and
    // rowsExist keeps that row from being read.
    const unsigned begin = whole ? 0 : args.GetBeginIndex();
    const unsigned end = whole ? (size > 0 ? size - 1 : 0) : args.GetEndIndex();
    const bool rowsExist = !whole || size > 0;
    if (mDataType == kAutomatic) {
        bool textFound = false;
        if ((action == Action::Appended || action == Action::Inserted || action == Action::Modified) &&
            mTextDataSetID.IsNull()) {
            // No text is known so far, so only the rows that changed need to be searched.
            const int row = rowsExist ? SearchForStringData(&set, begin, end, decimals) : -1;
            if (row != -1) {
                // One text cell is enough to make the measurement text. While it stays untouched,
                // changes elsewhere cannot alter the type and are not searched.
                mTextDataSetID = set.GetDataSetID();
                mTextRow = row;
                textFound = true;
                if (prev != kText)
                    RaiseTypeChanged(prev, kText);
            } else if ((action == Action::Appended || action == Action::Inserted) && prev != kNumber) {
                // Numbers have come into a measurement not yet evaluated as number, for example
                // the first value in a new one.
                RaiseTypeChanged(prev, kNumber);
            }
        } else if ((action == Action::Modified || action == Action::Deleted) &&
                   mTextDataSetID == set.GetDataSetID() &&
                   (whole || (unsigned(mTextRow) >= begin && unsigned(mTextRow) <= end))) {
            // The remembered text cell lies in the changed range, so another must be found or the
            // type becomes number. The search widens step by step: the changed rows, the rest of
            // this set, then the other sets.
            int row = -1;
            ExperimentUID foundSet = set.GetDataSetID();
            if (action == Action::Modified && rowsExist)
                row = SearchForStringData(&set, begin, end, decimals);
            // If rows 3 to 4 of 10 were modified and hold no text, rows 0 to 2 are searched next
            // and then rows 5 to 9.
            if (row == -1 && size > 0 && !whole) {
                if (begin > 0)
                    row = SearchForStringData(&set, 0, std::min(begin, size) - 1, decimals);
                if (row == -1 && end < size - 1)
                    row = SearchForStringData(&set, end + 1, size - 1, decimals);
            }
            bool searched = false;
            // This set is excluded because it has been dealt with above; foundSet receives the ID
            // of the set in which text turned up.
            if (row == -1)
                row = SearchForStringData(set.GetDataSetID(), foundSet, searched, decimals);
            if (row != -1) {
                mTextDataSetID = foundSet;
                mTextRow = row;
                textFound = true;
            } else {
                mTextDataSetID = ZData::NullSetID;
                mTextRow = -1;
                // Says nothing if no values remain anywhere, because an emptied measurement keeps
                // its last type.
                if (searched || size > 0)
                    RaiseTypeChanged(kText, kNumber);
            }
        }
        // Text has no decimals to show, so the precision is left alone.
        if (textFound) {
            mEvaluatedType = GetDataType();
            return;
        }
    }
    if (mAutoDetectNumberFormat && GetDataType() == kNumber) {
        // Appends and inserts only add values, whose digits decimals holds: the precision can only
        // rise, so typing row by row never rescans the column.
        const bool onlyAdded = (action == Action::Appended || action == Action::Inserted) && !whole;
        const int precision = ZDataMeasurement::GetNumberFormatter().GetFixedPrecision();
        // A modified or deleted value may have been the one with the most digits, so for these the
        // precision may also have to fall.
        if (decimals > precision || !onlyAdded)
            UpdatePrecision(decimals);
    }
    mEvaluatedType = GetDataType();
}

// decimals may cover only the rows just searched. A higher count can be used directly, but a lower
// one proves nothing about the other rows and calls for a full search.
void ZUserEnteredDataMeasurement::UpdatePrecision(int decimals) {
    if (!mAutoDetectNumberFormat)
        return;
    const ZNumberFormatter old = ZDataMeasurement::GetNumberFormatter();
    const int precision = old.GetFixedPrecision();
    if (decimals == precision)
        return;
    if (decimals < precision) {
        decimals = 0;
        ExperimentUID found;
        bool searched = false;
        // The null ID excludes no set. With precision 2 and 1 decimal in the changed row, a 1.25
        // elsewhere brings the count back to 2 and nothing changes. If text turns up, the format
        // also stays as it is.
        if (SearchForStringData(ZData::NullSetID, found, searched, decimals) != -1 || decimals == precision)
            return;
    }
    ZNumberFormatter formatter = old;
    formatter.SetFixedPrecision(decimals);
    ReplaceNumberFormatterAnnounced(formatter);
}

// ---- reading typed texts ----

double ZUserEnteredDataMeasurement::TestDecimalSeparator(const QString &text, QString &separator, bool &notANumber,
                                                         int &decimals) {
    double value = 0.0;
    // Each separator is tried until one reads the text without error. If all three fail, the last
    // failure stands and notANumber stays true.
    for (int i = 0; i < 3; ++i) {
        const QString &candidate = Candidate(i);
        bool error = false;
        int digits = 0;
        value = ZNumberFormatter::StringToNumber(text, candidate, &error, &digits);
        notANumber = error;
        decimals = digits;
        if (!error) {
            // A text such as "12" reads well with the first candidate but tells nothing about the
            // separator, so separator stays undecided for the texts that follow.
            if (text.contains(candidate))
                separator = candidate;
            break;
        }
    }
    return value;
}

// Rows first..last of the set, each present text read by read(text, notANumber, digits): the first
// that is not a number, -1 when all are; decimals grows to the most digits met.
template <class Read>
static int SearchRows(ZDataSet *set, unsigned first, unsigned last, int &decimals, Read read) {
    if (!set || first > last)
        return -1;
    ZStringValue value;
    for (unsigned row = first; row <= last; ++row) {
        // Rows that cannot be read and empty cells are passed over: they count neither as text nor
        // as numbers.
        if (set->GetDataAtIndex(row, value) != ZData::DataError::NoError || value.IsEmpty())
            continue;
        bool error = false;
        int digits = 0;
        read(value.GetString(), error, digits);
        if (error)
            return int(row);
        // Only ever grows, so a caller can pass the same variable through several sets and get the
        // maximum over all of them.
        decimals = std::max(decimals, digits);
    }
    return -1;
}

int ZUserEnteredDataMeasurement::SearchForStringData(ZDataSet *set, unsigned first, unsigned last,
                                                     int &decimals) const {
    return SearchRows(set, first, last, decimals, [](const QString &text, bool &error, int &digits) {
        ZNumberFormatter::StringToNumber(text, &error, &digits);
    });
}

// Starts with an undecided separator and fixes it at the first text that contains one. Once "1,5"
// has settled on the comma, later texts are read with the comma, in further sets too if the same
// variable is passed.
int ZUserEnteredDataMeasurement::SearchForStringData(ZDataSet *set, unsigned first, unsigned last, int &decimals,
                                                     QString &separator) const {
    return SearchRows(set, first, last, decimals, [&separator](const QString &text, bool &error, int &digits) {
        if (!separator.isEmpty())
            ZNumberFormatter::StringToNumber(text, separator, &error, &digits);
        else
            TestDecimalSeparator(text, separator, error, digits);
    });
}

// Searches the sets in map order, except exclude, and stops at the first text. searched tells
// whether any of them held rows, which callers use to tell "only numbers" from "no values at all".
int ZUserEnteredDataMeasurement::SearchForStringData(const ExperimentUID &exclude, ExperimentUID &found,
                                                     bool &searched, int &decimals) const {
    searched = false;
    for (ZDataSet *set : DataSetsInMapOrder()) {
        if (set->GetDataSetID() == exclude)
            continue;
        const unsigned size = set->GetDataSize();
        if (size == 0)
            continue;
        searched = true;
        const int row = SearchForStringData(set, 0, size - 1, decimals);
        if (row != -1) {
            found = set->GetDataSetID();
            return row;
        }
    }
    found = ZData::NullSetID;
    return -1;
}

// Returns the last row rewritten, or -1 if there was none.
int ZUserEnteredDataMeasurement::ReplaceDecimalSeparator(ZDataSet *set, const QString &from, const QString &to,
                                                         int &decimals) {
    // An empty from would be found at the start of each text, and replacing it would insert the
    // new separator between the characters.
    if (!set || from.isEmpty())
        return -1;
    int last = -1;
    const unsigned size = set->GetDataSize();
    ZStringValue value;
    ZDataValue independent;
    for (unsigned row = 0; row < size; ++row) {
        if (set->GetDataAtIndex(row, value) != ZData::DataError::NoError || value.IsEmpty())
            continue;
        QString text = value.GetString();
        const int p = text.indexOf(from);
        if (p < 0)
            continue;
        // Writing a row back needs its independent value too; a row whose independent value cannot
        // be read keeps its old text.
        if (set->GetIndependentValueAtIndex(row, independent) == ZData::DataError::NoError) {
            text.replace(from, to);
            set->SetDataAtIndex(row, independent, ZStringValue(text));
            last = int(row);
        }
        // Counts the characters after the separator in the text as it was: "1,25" has 4 characters
        // with the comma at 1, which gives 2.
        decimals = std::max(decimals, value.GetString().size() - p - 1);
    }
    return last;
}

// ---- XML ----

void ZUserEnteredDataMeasurement::Save(QDomElement &element) {
    ZDataMeasurement::Save(element);
    element.setAttribute(sUserDataType2, int(mDataType));
    // The casts write the value as an unsigned 32-bit number, so -1 becomes 4294967295, which
    // ReadStorageType can read as an unsigned value.
    element.setAttribute(sUserBuffStorageType, qulonglong(quint32(qint32(mBufferStorageType))));
    DomUtils::WriteBool(element, sCreationFollowsRuns, mCreationFollowsRuns);
    DomUtils::WriteBool(element, sDeletionFollowsRuns, mDeletionFollowsRuns);
    DomUtils::WriteBool(element, sCopiesPriorDataSet, mCopiesPriorDataSet);
    DomUtils::WriteBool(element, sAutoDetectNumberFormat, mAutoDetectNumberFormat);
    element.setAttribute(sEvaluatedType, int(GetDataType()));
    // Typed numbers are stored as texts in the current language's form; noting the separator lets
    // Open convert them when the document is opened under another language.
    if (GetDataType() == kNumber)
        element.setAttribute(sDecimalSeparator, ApplicationDecimalPoint());
}

void ZUserEnteredDataMeasurement::Open(QDomElement &element) {
    // Done before the base class reads the document, so that sets already present do not start an
    // evaluation while the fields are half restored.
    DisconnectDataNotificationHandlers();
    ZDataMeasurement::Open(element);
    mDataType = ReadStoredType(element);
    mBufferStorageType = ReadStorageType(element);
    // The records and the remembered text cell refer to the sets held before;
    // ResolvePrecreatedDataSets makes new records and the search below finds the text again.
    mTrackingRecords.clear();
    mTextDataSetID = ZData::NullSetID;
    mTextRow = -1;
    bool track = false;
    if (DomUtils::ReadBool(element, sDataSetsTrackRuns, track)) {
        mCreationFollowsRuns = mDeletionFollowsRuns = mCopiesPriorDataSet = track;
    } else {
        // These are the values kept for attributes that the document lacks.
        mCreationFollowsRuns = mDeletionFollowsRuns = mCopiesPriorDataSet = false;
        DomUtils::ReadBool(element, sCreationFollowsRuns, mCreationFollowsRuns);
        DomUtils::ReadBool(element, sDeletionFollowsRuns, mDeletionFollowsRuns);
        DomUtils::ReadBool(element, sCopiesPriorDataSet, mCopiesPriorDataSet);
    }
    mAutoDetectNumberFormat = true;
    DomUtils::ReadBool(element, sAutoDetectNumberFormat, mAutoDetectNumberFormat);

    // Only a document that states the type number is spared the search for text; a missing
    // attribute leads to the search.
    const bool numeric = element.hasAttribute(sEvaluatedType) && element.attribute(sEvaluatedType).toInt() == 1;
    const bool textSearch = !numeric;
    bool replace = false;
    QString from;
    const QString to = ApplicationDecimalPoint();
    if (numeric) {
        // Only a separator the document plainly names is replaced.
        const QString saved = element.attribute(sDecimalSeparator);
        if (IsKnownSeparator(saved) && saved != to) {
            from = saved;
            replace = true;
        }
    }

    unsigned highest = 0;
    const QList<ZDataSet *> sets = DataSetsInMapOrder();
    for (const ZDataSet *set : sets)
        highest = std::max(highest, set->GetDataGroupNumber());
    // Continues one above the highest number present: sets 1 and 4 give 5.
    mNextUserSetNumber = sets.isEmpty() ? 1 : highest + 1;

    // Not reset between sets, so it holds the greatest count over all sets read so far.
    int decimals = 0;
    QString separator;
    int precision = 0;
    int row = -1;
    for (ZDataSet *set : sets) {
        const unsigned size = set->GetDataSize();
        if (size == 0)
            continue;
        if (textSearch) {
            const int r = SearchForStringData(set, 0, size - 1, decimals, separator);
            if (r != -1) {
                // One text cell settles the type, so the remaining sets need not be read.
                mTextDataSetID = set->GetDataSetID();
                mTextRow = r;
                row = r;
                break;
            }
            row = -1;
            // A separator settled in one set also serves the following ones. Texts like "1,5" are
            // rewritten as "1.5" if the language uses the point, and left alone if it uses the
            // comma.
            if (!separator.isEmpty()) {
                from = separator;
                replace = from != to;
            }
        }
        // The replacement counts the decimals itself, so a numeric document needs the search only
        // when nothing is replaced.
        if (replace)
            ReplaceDecimalSeparator(set, from, to, decimals);
        else if (numeric)
            row = SearchForStringData(set, 0, size - 1, decimals);
        precision = std::max(precision, decimals);
    }
    // Applied only if no text was found. The base version of the setter is used again so that
    // detection stays on.
    if (row == -1 && mAutoDetectNumberFormat) {
        ZNumberFormatter formatter = ZDataMeasurement::GetNumberFormatter();
        formatter.SetFixedPrecision(precision);
        ZDataMeasurement::SetNumberFormatter(formatter);
    }
    mEvaluatedType = GetDataType();
    // Connected last, so that the rewriting of separators above does not run the change handler.
    if (mDataType == kAutomatic)
        ConnectDataNotificationHandlers();
}

// Makes sure that each set of a measurement following runs has run parameters under its own ID.
// Parameters that exist are left alone, and new ones are named from the default format, such as
// "!Run 3!" for number 3.
void ZUserEnteredDataMeasurement::CheckRunParameters() {
    if (!mCreationFollowsRuns)
        return;
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    for (ZDataSet *set : DataSetsInMapOrder()) {
        if (manager && manager->RunParameterSetExists(set->GetDataSetID()))
            continue;
        const unsigned number = set->GetDataGroupNumber();
        ZDataRepository::PrepareNewRunParameters(set->GetDataSetID(), number,
                                                 WithNumber(sDefaultRunFormatString, number));
    }
}

// Gives a tracking record to each set whose number is not in runNumbers; sets with a listed number
// stay reachable by their own ID alone.
void ZUserEnteredDataMeasurement::ResolvePrecreatedDataSets(const QVector<unsigned> &runNumbers) {
    if (!mCreationFollowsRuns)
        return;
    for (ZDataSet *set : DataSetsInMapOrder()) {
        // A set tracked already keeps its record: the repository may resolve again after a later open.
        if (runNumbers.contains(set->GetDataGroupNumber()) || FindRecordBySystemID(set->GetDataSetID()))
            continue;
        auto record = std::make_unique<ZUEDTrackingRecord>();
        // The new tracking ID stands beside the set's own ID, which does not change, so look-ups
        // by either one reach the set.
        record->mTrackingID = NextUniqueID();
        record->mSystemID = set->GetDataSetID();
        record->mName = set->GetName();
        mTrackingRecords.push_back(std::move(record));
    }
}
