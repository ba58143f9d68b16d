/*
 * Moves the file sets of one video source between being recorded, listed, kept for recovery and
 * destroyed. StartRecordingData makes a set and starts the sensor; a pre-start set waits in
 * mUnlistedRecording until StartKeepingData lists it or StopRecordingData drops it. mFileSets,
 * mDeletedFileSets and mUnlistedRecording own sets, while mRecordingFileSet and mReplayingFileSet
 * merely point at one and must be updated when it is destroyed. Two sets can name one file, so
 * ReleaseFile is called on the set that gives way.
 */
#include "data/storage/ZVideoDataSource.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/storage/ZFileSet.h"
#include "data/storage/ZStagingFiles.h"

#include "hardware/sensors/IVideoMeasurement.h"
#include "hardware/sensors/IVideoSensor.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>

namespace {

// Group of the sets made by CreateFileSet and Open; StartRecordingData uses the group its caller
// passes.
constexpr auto kRunGroup = ZData::DataParameter::DataGroup::Enum(1);
// 13 is 8 + 4 + 1, so both bits that GetFileSetIDList tests are set: the automatic set and the
// others are all let through.
constexpr int kSaveFilter = 13;
const QString sFileSetTag = QStringLiteral("FileSet");

} // namespace

ZVideoDataSource::ZVideoDataSource(const ExperimentUID &id) {
    SetDataSourceID(id);
    // Placeholder units until ConnectToMeasurement copies those of the hardware measurement.
    SetBaseUnitDirect(ZData::UnitType::Enum(0));
    SetDefaultUnitDirect(ZData::UnitType::Enum(0));
}

ZVideoDataSource::~ZVideoDataSource() {
    // The sets go first, while this source is still whole: each holds a pointer to it, and
    // listeners hear of their removal before they hear that the source is gone.
    ClearFileSetList();
    mUnlistedRecording.reset();
    if (SourceDeletedEvent.GetDelegateCount() > 0) {
        ZData::ZDataSourceDeletedEventArgs args(this, false);
        SourceDeletedEvent.Raise(*this, args);
    }
}

// ---- the hardware measurement ----

bool ZVideoDataSource::ConnectToMeasurement(Quorv::IVideoMeasurement *measurement) {
    // A connected measurement is not replaced; DisconnectFromMeasurement has to come first.
    if (!measurement || mVideoMeasurement)
        return false;
    mVideoMeasurement = measurement;
    SetBaseUnitDirect(measurement->GetUnit());
    SetDefaultUnitDirect(measurement->GetUnit());
    SetGenericMeasurementType(measurement->GetGenericMeasurementType());
    // The base version is called on purpose: the override in this class would raise
    // MeasurementNameChanged.
    ZDataSource::SetMeasurementName(measurement->GetName());
    SetLongNameDirect(measurement->GetName());
    return true;
}

Quorv::IVideoSensor *ZVideoDataSource::GetVideoSensor() const {
    // Null after a disconnect even though the file sets remain, so the recording methods test the
    // result.
    return mVideoMeasurement ? mVideoMeasurement->GetVideoSensor() : nullptr;
}

void ZVideoDataSource::SetMeasurementName(const QString &name) {
    // Copied before the change, because the event reports both names.
    const QString old = GetMeasurementName();
    if (name == old)
        return;
    ZDataSource::SetMeasurementName(name);
    if (MeasurementNameChanged.GetDelegateCount() > 0) {
        ZData::ZNameChangedEventArgs args(old, name, ZData::ChangedName::MeasurementName);
        MeasurementNameChanged.Raise(*this, args);
    }
}

// ---- file sets ----

ExperimentUID ZVideoDataSource::Resolve(const ExperimentUID &id) const {
    // Only listed sets count as the latest; with an empty list the result is NullSetID.
    return id == ZData::LatestDataSet ? GetLastFileSetID() : id;
}

void ZVideoDataSource::CreateFileSet(ExperimentUID &id, unsigned groupNumber) {
    auto *fileSet = new ZFileSet(id, groupNumber, kRunGroup, false, this);
    if (!AddFileSetToList(fileSet)) {
        fileSet->ReleaseFile(); // the listed set of this run names the same file
        delete fileSet;
    }
}

bool ZVideoDataSource::AddFileSetToList(ZFileSet *fileSet) {
    // The first set of an ID wins. Without this test the insert would overwrite the old pointer
    // and nobody would own that set any more.
    if (!fileSet || mFileSets.contains(fileSet->GetDataSetID()))
        return false;
    mFileSets.insert(fileSet->GetDataSetID(), fileSet);
    ZData::ZFileSetAddedEventArgs args(fileSet->GetDataSetID(), fileSet->GetDataGroup(),
                                       fileSet->GetDataGroupNumber(), fileSet);
    // Raised after the insert, so a listener can already look the set up by its ID.
    NotifyFileSetAdded(args);
    return true;
}

ZFileSet *ZVideoDataSource::TakeDeletedFileSet(const ExperimentUID &id) {
    // Searched from the back because one run can have been deleted more than once; the newest
    // deletion is found first.
    for (auto it = mDeletedFileSets.rbegin(); it != mDeletedFileSets.rend(); ++it) {
        if ((*it)->GetDataSetID() == id) {
            ZFileSet *fileSet = *it;
            // A reverse iterator's base() lies one element further on. With three sets and a match
            // on the last, it.base() is end(), while std::next(it).base() is index 2, the match
            // itself.
            mDeletedFileSets.erase(std::next(it).base());
            return fileSet;
        }
    }
    return nullptr;
}

void ZVideoDataSource::DeleteFileSet(const ExperimentUID &requested, bool keepForRecovery) {
    // A copy is needed: ClearFileSetList passes firstKey(), a reference into the map that the
    // remove below would leave dangling.
    const ExperimentUID id = Resolve(requested);
    if (ZFileSet *fileSet = mFileSets.value(id, nullptr)) {
        mFileSets.remove(id);
        if (mRecordingFileSet == fileSet)
            mRecordingFileSet = nullptr;
        // A kept set stays alive, so a replay may go on pointing at it; the replay pointer is
        // cleared only when the set is destroyed.
        if (keepForRecovery)
            mDeletedFileSets.push_back(fileSet);
        else if (mReplayingFileSet == fileSet)
            mReplayingFileSet = nullptr;
        // The event carries the pointer, so it is raised before the delete. Listeners must let go
        // of the set when it is not kept.
        ZData::ZFileSetRemovedEventArgs args(id, fileSet, keepForRecovery);
        NotifyFileSetRemoved(args);
        if (!keepForRecovery)
            delete fileSet;
        return;
    }
    if (keepForRecovery)
        return;
    // Not listed, so this is the final deletion of a set kept earlier. Its listeners get a second
    // removal event, now with the keep flag false.
    if (ZFileSet *fileSet = TakeDeletedFileSet(id)) {
        if (mReplayingFileSet == fileSet)
            mReplayingFileSet = nullptr;
        ZData::ZFileSetRemovedEventArgs args(id, fileSet, false);
        NotifyFileSetRemoved(args);
        delete fileSet;
    }
}

void ZVideoDataSource::RecoverFileSet(const ExperimentUID &requested) {
    const ExperimentUID id = Resolve(requested);
    // Taken before the listed set is touched: with nothing to recover, the list stays as it is.
    ZFileSet *fileSet = TakeDeletedFileSet(id);
    if (!fileSet)
        return;
    if (ZFileSet *listed = mFileSets.value(id, nullptr)) {
        // The listed set of this run gives way; it names the same file, which stays.
        if (mRecordingFileSet == listed)
            mRecordingFileSet = fileSet;
        if (mReplayingFileSet == listed)
            mReplayingFileSet = fileSet;
        listed->ReleaseFile();
        delete listed;
    }
    // Also overwrites the pointer to the listed set just deleted, which the map still holds until
    // here.
    mFileSets.insert(id, fileSet);
    ZData::ZFileSetRecoveredEventArgs args(id, fileSet);
    RaiseFileSetRecoveredEvent(args);
}

void ZVideoDataSource::ClearFileSetList() {
    while (!mDeletedFileSets.empty()) {
        ZFileSet *fileSet = mDeletedFileSets.back();
        // Taken off the list before the event, so a listener no longer finds it among the deleted
        // sets.
        mDeletedFileSets.pop_back();
        if (mReplayingFileSet == fileSet)
            mReplayingFileSet = nullptr;
        ZData::ZFileSetRemovedEventArgs args(fileSet->GetDataSetID(), fileSet, false);
        NotifyFileSetRemoved(args);
        delete fileSet;
    }
    // The IDs are collected first, since DeleteFileSet changes the map and would break a loop
    // running over it.
    QList<ExperimentUID> ids;
    GetFileSetIDList(ids, kSaveFilter);
    for (const ExperimentUID &id : std::as_const(ids))
        DeleteFileSet(id, false);
    // Sets hidden behind another of the same group number are not in that list.
    while (!mFileSets.isEmpty())
        DeleteFileSet(mFileSets.firstKey(), false);
    // DeleteFileSet clears this for listed sets only; an unlisted recording is forgotten here.
    mRecordingFileSet = nullptr;
}

bool ZVideoDataSource::GetFileName(const ExperimentUID &id, QString &name) const {
    const ZFileSet *fileSet = GetFileSet(id);
    if (!fileSet)
        return false;
    name = fileSet->GetFileName();
    return true;
}

const ZFileSet *ZVideoDataSource::GetFileSet(const ExperimentUID &id) const {
    return mFileSets.value(Resolve(id), nullptr);
}

ZFileSet *ZVideoDataSource::GetFileSet(const ExperimentUID &id) {
    // The null ID finds nothing here, whereas the const overload looks it up like any other.
    if (id == ZData::NullSetID)
        return nullptr;
    return mFileSets.value(Resolve(id), nullptr);
}

ZData::IDataInfo *ZVideoDataSource::GetDataInfo(const ExperimentUID &id) const {
    return mFileSets.value(Resolve(id), nullptr);
}

ZData::IDataInfo *ZVideoDataSource::GetDataInfo(ZData::DataParameter::DataGroup::Enum group,
                                                 unsigned groupNumber) const {
    // The map runs in ID order, so the lowest ID wins if two sets share group and number.
    for (ZFileSet *fileSet : mFileSets)
        if (fileSet->GetDataGroup() == group && fileSet->GetDataGroupNumber() == groupNumber)
            return fileSet;
    return nullptr;
}

void ZVideoDataSource::GetDataInfoList(QList<ZData::IDataInfo *> &list) const {
    list.clear();
    QMap<unsigned, ZFileSet *> byNumber; // the last in ID order wins
    for (ZFileSet *fileSet : mFileSets)
        byNumber.insert(fileSet->GetDataGroupNumber(), fileSet);
    for (ZFileSet *fileSet : std::as_const(byNumber))
        list.append(fileSet);
}

void ZVideoDataSource::GetFileSetIDList(QList<ExperimentUID> &list, int filter) const {
    // The nested maps sort by group, then number, and hold one ID per number. If two sets of group
    // 1 both have number 3, the later ID replaces the earlier one. The result is appended; the
    // caller's list is not cleared.
    QMap<int, QMap<unsigned, ExperimentUID>> grouped;
    for (auto it = mFileSets.cbegin(); it != mFileSets.cend(); ++it) {
        const bool automatic = it.key() == ZData::AutoSetID;
        // Filter 1 passes all but the automatic set, filter 8 passes that one alone, and filter 0
        // passes none.
        if ((automatic && !(filter & 8)) || (!automatic && !(filter & 1)))
            continue;
        grouped[int(it.value()->GetDataGroup())].insert(it.value()->GetDataGroupNumber(), it.key());
    }
    for (const auto &group : std::as_const(grouped))
        for (const ExperimentUID &id : group)
            list.append(id);
}

ExperimentUID ZVideoDataSource::GetLastFileSetID() const {
    ExperimentUID last = ZData::NullSetID;
    unsigned highest = 0;
    bool found = false;
    for (auto it = mFileSets.cbegin(); it != mFileSets.cend(); ++it) {
        // On equal numbers the later ID wins: for 2, 5, 5 in ID order the third set is returned.
        if (!found || it.value()->GetDataGroupNumber() >= highest) {
            highest = it.value()->GetDataGroupNumber();
            last = it.key();
            found = true;
        }
    }
    return last;
}

// ---- recording and replay ----

void ZVideoDataSource::StartRecordingData(const ExperimentUID &id, ZData::DataParameter::DataGroup::Enum group,
                                          unsigned groupNumber, ZData::RecordingMode::Enum mode) {
    Quorv::IVideoSensor *sensor = GetVideoSensor();
    if (!sensor || !sensor->IsConnected())
        return;
    // The sensor's live state is set before CanRecord is asked, so it changes even if no file is
    // recorded. Modes not named here pause the sensor and record nothing.
    switch (mode) {
    case ZData::RecordingMode::Continuous:
    case ZData::RecordingMode::FastMonitor:
        sensor->SetPaused(false);
        break;
    case ZData::RecordingMode::PreStart:
        sensor->SetPaused(true);
        sensor->SetBuffering(true);
        break;
    default:
        sensor->SetPaused(true);
        return;
    }
    if (!sensor->CanRecord())
        return;

    // Held by a unique_ptr so that the early return below destroys it; ownership passes on only
    // once its file name is accepted.
    auto fileSet = std::make_unique<ZFileSet>(id, groupNumber, group, true, this);
    const QString fileName = fileSet->GetFileName() + ZStagingFiles::ToFileNamePart(sensor->GetFileSuffix());
    if (!fileSet->SetFileName(fileName)) {
        qDebug() << "ZVideoDataSource::StartRecordingData: no video file for" << fileName;
        fileSet->ReleaseFile();
        return;
    }
    mUnlistedRecording.reset();
    // Set before the set is listed, so a listener of the added event already sees it as the
    // recording one.
    mRecordingFileSet = fileSet.get();
    // Ownership goes to the list only if the set was added. A pre-start recording, or one whose
    // run is listed already, stays in mUnlistedRecording.
    if (mode != ZData::RecordingMode::PreStart && AddFileSetToList(fileSet.get()))
        fileSet.release();
    else
        mUnlistedRecording = std::move(fileSet);
    sensor->RecordToFile(fileName);
}

void ZVideoDataSource::StartKeepingData(double, bool, ZData::RecordingMode::Enum mode) {
    if (!mVideoMeasurement)
        return;
    Quorv::IVideoSensor *sensor = GetVideoSensor();
    if ((mode != ZData::RecordingMode::Continuous && mode != ZData::RecordingMode::Manual) || !sensor)
        return;
    // The sensor resumes and keeps its buffer even when the recording is already listed and
    // nothing is left to do below.
    sensor->SetPaused(false);
    sensor->KeepBufferedVideo();
    // The null test matters: with no recording and no unlisted set, the two pointers would compare
    // equal.
    if (!mRecordingFileSet || mRecordingFileSet != mUnlistedRecording.get())
        return;
    ZFileSet *fileSet = mUnlistedRecording.release();
    const ExperimentUID id = fileSet->GetDataSetID();
    if (ZFileSet *listed = mFileSets.value(id, nullptr)) {
        // The kept recording replaces the entry of its run; the file they share stays.
        if (mReplayingFileSet == listed)
            mReplayingFileSet = fileSet;
        listed->ReleaseFile();
        delete listed;
    }
    // Inserted directly, because AddFileSetToList would refuse an ID that is still in the map.
    // mRecordingFileSet keeps pointing at the set, so StopRecordingData treats it as listed.
    mFileSets.insert(id, fileSet);
    ZData::ZFileSetAddedEventArgs args(id, fileSet->GetDataGroup(), fileSet->GetDataGroupNumber(), fileSet);
    NotifyFileSetAdded(args);
}

void ZVideoDataSource::StopRecordingData() {
    if (!mRecordingFileSet)
        return;
    // May be null if the measurement was disconnected during the recording; the bookkeeping below
    // is still finished.
    Quorv::IVideoSensor *sensor = GetVideoSensor();
    if (sensor)
        sensor->SetBuffering(false);
    if (mRecordingFileSet == mUnlistedRecording.get()) {
        // A pre-start recording that was not kept, or one whose run was listed already: its file
        // goes unless a listed set names it.
        for (ZFileSet *listed : std::as_const(mFileSets))
            if (listed->GetFileName() == mRecordingFileSet->GetFileName())
                mRecordingFileSet->ReleaseFile();
        mUnlistedRecording.reset();
    } else if (sensor) {
        // Read once the recording ends, and just for a listed set; without a sensor the set keeps
        // the offset it had.
        mRecordingFileSet->SetSyncOffset(sensor->GetSyncOffset());
    }
    mRecordingFileSet = nullptr;
}

// Searches listed sets only, and accepts LatestDataSet through GetFileSet.
ZFileSet *ZVideoDataSource::StartDataReplay(const ExperimentUID &id) {
    // A run without video shows none: the previous run's video does not stay chosen.
    mReplayingFileSet = GetFileSet(id);
    return mReplayingFileSet;
}

// ---- XML ----

void ZVideoDataSource::Save(QDomElement &element) {
    ZDataSource::Save(element);
    QList<ExperimentUID> ids;
    // Sets kept for recovery and unlisted recordings are not written. Of several sets with the
    // same group and number, the one with the last ID is saved.
    GetFileSetIDList(ids, kSaveFilter);
    for (const ExperimentUID &id : std::as_const(ids)) {
        QDomElement child = element.ownerDocument().createElement(sFileSetTag);
        mFileSets.value(id)->Save(child);
        element.appendChild(child);
    }
}

void ZVideoDataSource::Open(QDomElement &element) {
    ZDataSource::Open(element);
    // Sets already present are removed with their events before any are read, so the list ends up
    // holding just what the document names.
    ClearFileSetList();
    for (QDomElement child = element.firstChildElement(sFileSetTag); !child.isNull();
         child = child.nextSiblingElement(sFileSetTag)) {
        // The null ID and number 0 are placeholders that Open replaces. It has to run before the
        // set is listed, since the list is keyed by ID.
        auto *fileSet = new ZFileSet(ZData::NullSetID, 0, kRunGroup, false, this);
        fileSet->Open(child);
        if (!AddFileSetToList(fileSet)) {
            // A second entry of a listed run is dropped; the file stays with the first.
            qDebug() << "ZVideoDataSource::Open: dropped a second file set of" << fileSet->GetDataSetID().ToString();
            fileSet->ReleaseFile();
            delete fileSet;
        }
    }
}

// ---- events ----

void ZVideoDataSource::RaiseFileSetAddedEvent(ZData::ZFileSetAddedEventArgs &args) {
    // Nothing is raised when no delegate is attached; the same holds for the two methods below.
    if (FileSetAdded.GetDelegateCount() > 0)
        FileSetAdded.Raise(*this, args);
}

void ZVideoDataSource::RaiseFileSetRemovedEvent(ZData::ZFileSetRemovedEventArgs &args) {
    if (FileSetRemoved.GetDelegateCount() > 0)
        FileSetRemoved.Raise(*this, args);
}

void ZVideoDataSource::RaiseFileSetRecoveredEvent(ZData::ZFileSetRecoveredEventArgs &args) {
    // Called directly by RecoverFileSet; unlike the added and removed events, this one has no
    // Notify method in front of it.
    if (FileSetRecovered.GetDelegateCount() > 0)
        FileSetRecovered.Raise(*this, args);
}
