#pragma once

#include "data/measurements/ZDataSource.h"
#include "data/measurements/ZDataSourceInterface.h"
#include "data/storage/IVideoDataSource.h"

#include <QMap>

#include <vector>

// The repository's source for one video measurement of the hardware layer: each run recorded
// while it was connected is one video file, recorded by a ZFileSet under the run's ID. Records a
// file per run on the video sensor, keeps the live and the recoverably deleted file sets, picks
// the file of a run for replay, and saves the list with the document. Plays and decodes nothing.
//
// Owned by the repository; GUI thread. Owns its file sets; the video measurement is not owned.
class ZVideoDataSource : public ZDataSourceInterface<ZDataSource, ZData::IVideoDataSource> {
public:
    explicit ZVideoDataSource(const ExperimentUID &id);
    ~ZVideoDataSource() override;

    // ---- kind ----
    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::VideoDataSource; }
    int GetDataSourceKind() const override { return 2; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Enum(0); }
    ZNumberFormatter GetNumberFormatter() const override { return ZNumberFormatter(); }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool HasDataSets() const override { return false; }
    bool HasStoredData() const override { return false; }
    bool DataSetsTrackRuns() const override { return true; }
    bool IsCalculationDerived() const override { return false; }
    double GetResolution() const override { return 0.0; }

    // ---- the hardware measurement ----
    // False for null or when one is connected already.
    bool ConnectToMeasurement(Quorv::IVideoMeasurement *measurement);
    void DisconnectFromMeasurement() { mVideoMeasurement = nullptr; }
    Quorv::IVideoMeasurement *GetVideoMeasurement() const override { return mVideoMeasurement; }
    Quorv::IVideoSensor *GetVideoSensor() const override;
    void SetMeasurementName(const QString &name) override;

    // ---- file sets ----
    void CreateFileSet(ExperimentUID &id, unsigned groupNumber) override;
    void DeleteFileSet(const ExperimentUID &id, bool keepForRecovery) override;
    void RecoverFileSet(const ExperimentUID &id) override;
    // File names follow from the sensor and the run: nothing to set.
    void SetFileName(const ExperimentUID &, const QString &) override {}
    bool GetFileName(const ExperimentUID &id, QString &name) const override;
    ZData::IDataInfo *GetDataInfo(const ExperimentUID &id) const override;
    ZData::IDataInfo *GetDataInfo(ZData::DataParameter::DataGroup::Enum group, unsigned groupNumber) const override;
    ZFileSet *GetFileSet(const ExperimentUID &id) override;
    const ZFileSet *GetFileSet(const ExperimentUID &id) const;
    void GetDataInfoList(QList<ZData::IDataInfo *> &list) const override;
    int GetNumberOfFileSets() const override { return mFileSets.size(); }
    // Bit 1: every set but the automatic one; bit 8: the automatic one. By group, then number.
    void GetFileSetIDList(QList<ExperimentUID> &list, int filter) const;
    ExperimentUID GetLastFileSetID() const;
    int GetNumberOfDeletedFileSets() const { return static_cast<int>(mDeletedFileSets.size()); }
    ZFileSet *GetRecordingFileSet() const { return mRecordingFileSet; }
    ZFileSet *GetReplayingFileSet() const { return mReplayingFileSet; }

    // ---- recording and replay ----
    void StartRecordingData(const ExperimentUID &id, ZData::DataParameter::DataGroup::Enum group,
                            unsigned groupNumber, ZData::RecordingMode::Enum mode);
    void StartKeepingData(double time, bool flag, ZData::RecordingMode::Enum mode);
    void StopRecordingData();
    // The run's file set, or null for a run without video.
    ZFileSet *StartDataReplay(const ExperimentUID &id);
    void StopDataReplay() { mReplayingFileSet = nullptr; }

    // ---- XML ----
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    // ---- events ----
    void NotifyFileSetAdded(ZData::ZFileSetAddedEventArgs &args) { RaiseFileSetAddedEvent(args); }
    void NotifyFileSetRemoved(ZData::ZFileSetRemovedEventArgs &args) { RaiseFileSetRemovedEvent(args); }
    void RaiseFileSetAddedEvent(ZData::ZFileSetAddedEventArgs &args);
    void RaiseFileSetRemovedEvent(ZData::ZFileSetRemovedEventArgs &args);
    void RaiseFileSetRecoveredEvent(ZData::ZFileSetRecoveredEventArgs &args);

private:
    // Lists the set unless its ID is listed already (then the caller keeps it); true when listed.
    bool AddFileSetToList(ZFileSet *fileSet);
    void ClearFileSetList();
    ExperimentUID Resolve(const ExperimentUID &id) const;
    // Removes the newest deleted set of id from the deleted list; null when none.
    ZFileSet *TakeDeletedFileSet(const ExperimentUID &id);

    QMap<ExperimentUID, ZFileSet *> mFileSets;  // owned
    std::vector<ZFileSet *> mDeletedFileSets;   // owned, oldest first
    ZFileSet *mRecordingFileSet = nullptr;      // the recording under way; listed or owned here
    std::unique_ptr<ZFileSet> mUnlistedRecording; // a pre-start recording not kept (yet)
    ZFileSet *mReplayingFileSet = nullptr;      // a listed set
    Quorv::IVideoMeasurement *mVideoMeasurement = nullptr; // not owned
};
