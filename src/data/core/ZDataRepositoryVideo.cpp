/*
 * Creates video sources and video analysis measurements for the repository and keeps them in step
 * with runs and with the hardware layer. Calls that start, keep, stop, delete, recover or replay
 * video go to the live video sources found in mDataSources at that moment. The hardware handlers
 * find a source by its measurement's EUID, the id the source was built with, and move it between
 * the live and the deleted sources. A source is connected to its hardware measurement before it is
 * added or recovered, and disconnected before it is removed.
 */
#include "data/core/ZDataRepository.h"

#include "data/storage/ZVideoAnalysisMeasurement.h"
#include "data/storage/ZVideoDataSource.h"

#include "base/core/ZExperimentUIDManager.h"
#include "hardware/core/QuorvEventArgs.h"
#include "hardware/sensors/IVideoMeasurement.h"

#include <QDomElement>
#include <QTextStream>

// The measurement is given its sensor, object, name and any running replay before _AddDataSource
// sees it. A null id from _AddDataSource means it was not added, and the caller then gets null
// instead of the pointer.
ZData::IVideoAnalysisMeasurement *ZDataRepository::AddVideoAnalysisMeasurement(
    ZData::GenericMeasurementType::Enum type, const QString &name, const QString &objectName,
    ZData::IndependentVariableType::Enum independentType, Quorv::IVideoSensor *sensor,
    ZData::IAnalysisObjectInfo *objectInfo) {
    auto *measurement = new ZVideoAnalysisMeasurement(
        ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), type, independentType);
    measurement->SetVideoSensor(sensor);
    measurement->SetAnalysisObjectInfo(objectInfo);
    measurement->SetDataSourceNameQualifier(objectName);
    // A measurement created while a run is being replayed joins that replay. Both the run id and
    // the replay control are needed; with either one missing it starts without replay.
    if (!mReplayRunID.IsNull() && mReplayControl)
        measurement->StartDataReplay(mReplayRunID, mReplayControl);
    measurement->SetLongName(name);
    return _AddDataSource(measurement).GetDataSourceID().IsNull() ? nullptr : measurement;
}

// True means a source was built from the element and added. False leaves the element to the
// caller: another type, a null id, or an id that FindDataSource already knows.
bool ZDataRepository::OpenVideoDataSource(QDomElement &element, ZData::DataSourceType::Enum type,
                                          const ExperimentUID &id) {
    if (type == ZData::DataSourceType::VideoAnalysis) {
        // No new id is drawn here, unlike in AddVideoAnalysisMeasurement. The saved state is read
        // before the measurement joins the list.
        auto *measurement = new ZVideoAnalysisMeasurement();
        measurement->Open(element);
        _AddDataSource(measurement);
        return true;
    }
    // A video source the hardware layer announced is reopened in place by the caller; one it did not
    // keeps its runs' files all the same.
    if (type != ZData::DataSourceType::VideoDataSource || id.IsNull() || FindDataSource(id))
        return false;
    auto *source = new ZVideoDataSource(id);
    source->Open(element);
    _AddDataSource(source);
    return true;
}

// The live video sources, in list order.
static QVector<ZVideoDataSource *> VideoSources(const QList<ZDataSource *> &sources) {
    // The result is a separate list of borrowed pointers, so the loops below do not walk
    // mDataSources itself while they call into the sources.
    QVector<ZVideoDataSource *> videos;
    for (ZDataSource *source : sources)
        if (!source->IsDeleted() && source->GetDataSourceType() == ZData::DataSourceType::VideoDataSource)
            if (auto *video = dynamic_cast<ZVideoDataSource *>(source))
                videos.append(video);
    return videos;
}

// mRunGroupID is read here, so it must already name the new run's group when recording starts.
void ZDataRepository::StartRecordingVideos(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber,
                                           ZData::RecordingMode::Enum mode) {
    for (ZVideoDataSource *video : VideoSources(mDataSources))
        video->StartRecordingData(mRunGroupID, group, runNumber, mode);
}

// The mode passed on is Continuous, whatever mode StartRecordingVideos was given.
void ZDataRepository::KeepRecordedVideos(double triggerTime) {
    for (ZVideoDataSource *video : VideoSources(mDataSources))
        video->StartKeepingData(triggerTime, false, ZData::RecordingMode::Continuous);
}

void ZDataRepository::StopRecordingVideos() {
    for (ZVideoDataSource *video : VideoSources(mDataSources))
        video->StopRecordingData();
}

// With keepForRecovery set, this is the counterpart of RecoverRunVideos, which must be given the
// same run group id. Sources marked deleted are reached by neither.
void ZDataRepository::DeleteRunVideos(const ExperimentUID &runGroupID, bool keepForRecovery) {
    for (ZVideoDataSource *video : VideoSources(mDataSources))
        video->DeleteFileSet(runGroupID, keepForRecovery);
}

void ZDataRepository::RecoverRunVideos(const ExperimentUID &runGroupID) {
    for (ZVideoDataSource *video : VideoSources(mDataSources))
        video->RecoverFileSet(runGroupID);
}

void ZDataRepository::StartReplayingVideos(const ExperimentUID &runGroupID) {
    for (ZVideoDataSource *video : VideoSources(mDataSources))
        video->StartDataReplay(runGroupID);
}

void ZDataRepository::StopReplayingVideos() {
    for (ZVideoDataSource *video : VideoSources(mDataSources))
        video->StopDataReplay();
}

// ---- the hardware layer's video measurements ----

static ZVideoDataSource *AsVideoSource(ZDataSource *source) {
    // Accepts null, so a lookup result can be passed straight in. Unlike VideoSources it does not
    // test IsDeleted, because the removal and restore handlers also look up deleted sources.
    return source && source->GetDataSourceType() == ZData::DataSourceType::VideoDataSource
               ? dynamic_cast<ZVideoDataSource *>(source)
               : nullptr;
}

void ZDataRepository::OnVideoMeasurementAdded(Quorv::IQuorv &, Quorv::VideoMeasurementEventArgs &args) {
    Quorv::IVideoMeasurement *hardware = args.GetVideoMeasurement();
    if (!hardware)
        return;
    // The source takes the hardware's EUID, by which the removal and restore handlers find it
    // later. The unique_ptr destroys it again if the connection fails.
    auto source = std::make_unique<ZVideoDataSource>(hardware->GetEUID());
    if (!source->ConnectToMeasurement(hardware))
        return;
    QString name;
    // The temporary stream flushes into name when it is destroyed at the end of this statement, so
    // the text is complete when SetLongName reads it.
    QTextStream(&name) << hardware->GetName();
    source->SetLongName(name);
    _AddDataSource(source.release());
}

void ZDataRepository::OnVideoMeasurementRemoved(Quorv::IQuorv &, Quorv::VideoMeasurementRemovedEventArgs &args) {
    Quorv::IVideoMeasurement *hardware = args.GetVideoMeasurement();
    if (!hardware)
        return;
    ZVideoDataSource *source = AsVideoSource(FindDataSource(hardware->GetEUID()));
    // The source may already be among the deleted ones, for example when it was first removed with
    // keep and is now removed for good.
    if (!source)
        source = AsVideoSource(FindDeletedDataSource(hardware->GetEUID()));
    if (!source)
        return;
    // Removing for good deletes the source: it is disconnected first.
    source->DisconnectFromMeasurement();
    RemoveDataSourceFromList(source->GetDataSourceID(), args.GetKeep());
}

void ZDataRepository::OnVideoMeasurementRestored(Quorv::IQuorv &, Quorv::VideoMeasurementEventArgs &args) {
    Quorv::IVideoMeasurement *hardware = args.GetVideoMeasurement();
    ZVideoDataSource *source = hardware ? AsVideoSource(FindDeletedDataSource(hardware->GetEUID())) : nullptr;
    if (!source)
        return;
    // The connection is attempted before the source is recovered, so the source does not return to
    // the live list ahead of it.
    source->ConnectToMeasurement(hardware);
    RecoverDataSource(source->GetDataSourceID());
}

// The video sensor may go while none of its video sources holds recorded video or a reference.
void ZDataRepository::OnCanRemoveVideoSensor(Quorv::IQuorv &, Quorv::VideoSensorQueryEventArgs &args) {
    Quorv::IVideoSensor *sensor = args.GetVideoSensor();
    int references = 0;
    // as_const keeps the range loop from detaching a shared Qt list, which would copy it.
    for (ZDataSource *source : std::as_const(mDataSources)) {
        ZVideoDataSource *video = AsVideoSource(source);
        if (!video || source->IsDeleted() || !sensor || !video->GetVideoMeasurement() ||
            video->GetVideoMeasurement()->GetVideoSensor() != sensor)
            continue;
        // One recorded file set settles the answer at once. References are only summed: two
        // sources with 0 and 2 references give 2, and the answer is false. If no source matches,
        // or the sensor is null, the sum stays 0 and the answer is true.
        if (video->GetNumberOfFileSets() > 0) {
            args.SetAnswer(false);
            return;
        }
        references += video->GetMeasurementReferenceCount();
    }
    args.SetAnswer(references == 0);
}
