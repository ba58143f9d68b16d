#include "data/core/ZDataRepository.h"

#include "data/storage/ZVideoAnalysisMeasurement.h"
#include "data/storage/ZVideoDataSource.h"

#include "base/core/ZExperimentUIDManager.h"

#include <QDomElement>

ZData::IVideoAnalysisMeasurement *ZDataRepository::AddVideoAnalysisMeasurement(
    ZData::GenericMeasurementType::Enum type, const QString &name, const QString &objectName,
    ZData::IndependentVariableType::Enum independentType, Quorv::IVideoSensor *sensor,
    ZData::IAnalysisObjectInfo *objectInfo) {
    auto *measurement = new ZVideoAnalysisMeasurement(
        ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), type, independentType);
    measurement->SetVideoSensor(sensor);
    measurement->SetAnalysisObjectInfo(objectInfo);
    measurement->SetDataSourceNameQualifier(objectName);
    if (!mReplayRunID.IsNull() && mReplayControl)
        measurement->StartDataReplay(mReplayRunID, mReplayControl);
    measurement->SetLongName(name);
    return _AddDataSource(measurement).GetDataSourceID().IsNull() ? nullptr : measurement;
}

bool ZDataRepository::OpenVideoDataSource(QDomElement &element, ZData::DataSourceType::Enum type,
                                          const ExperimentUID &id) {
    if (type == ZData::DataSourceType::VideoAnalysis) {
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
    QVector<ZVideoDataSource *> videos;
    for (ZDataSource *source : sources)
        if (!source->IsDeleted() && source->GetDataSourceType() == ZData::DataSourceType::VideoDataSource)
            if (auto *video = dynamic_cast<ZVideoDataSource *>(source))
                videos.append(video);
    return videos;
}

void ZDataRepository::StartRecordingVideos(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber,
                                           ZData::RecordingMode::Enum mode) {
    for (ZVideoDataSource *video : VideoSources(mDataSources))
        video->StartRecordingData(mRunGroupID, group, runNumber, mode);
}

void ZDataRepository::KeepRecordedVideos(double triggerTime) {
    for (ZVideoDataSource *video : VideoSources(mDataSources))
        video->StartKeepingData(triggerTime, false, ZData::RecordingMode::Continuous);
}

void ZDataRepository::StopRecordingVideos() {
    for (ZVideoDataSource *video : VideoSources(mDataSources))
        video->StopRecordingData();
}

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
