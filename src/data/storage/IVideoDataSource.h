/*
 * Declares how clients create, look up, delete and recover the file set of a run, addressed by its
 * ExperimentUID, and the events through which listeners can follow such changes. A second
 * GetDataInfo overload addresses a run by group and group number instead.
 */
#pragma once

#include "data/measurements/IDataSource.h"
#include "data/storage/ZFileSetEventArgs.h"

class ZFileSet;

namespace Quorv {
class IVideoMeasurement;
class IVideoSensor;
} // namespace Quorv

namespace ZData {

class IDataInfo;

// A data source whose runs are video files, one file set per run. Implemented by ZVideoDataSource.
class IVideoDataSource : public IDataSource {
public:
    ~IVideoDataSource() override = default;

    // id is not const here, unlike in the other calls that take one, so an implementation may
    // change the caller's object.
    virtual void CreateFileSet(ExperimentUID &id, unsigned groupNumber) = 0;
    virtual void DeleteFileSet(const ExperimentUID &id, bool keepForRecovery) = 0;
    virtual void RecoverFileSet(const ExperimentUID &id) = 0;
    virtual void SetFileName(const ExperimentUID &id, const QString &name) = 0;
    virtual bool GetFileName(const ExperimentUID &id, QString &name) const = 0;
    virtual void SetMeasurementName(const QString &name) = 0;
    virtual IDataInfo *GetDataInfo(const ExperimentUID &id) const = 0;
    virtual IDataInfo *GetDataInfo(DataParameter::DataGroup::Enum group, unsigned groupNumber) const = 0;
    virtual ZFileSet *GetFileSet(const ExperimentUID &id) = 0;
    virtual void GetDataInfoList(QList<IDataInfo *> &list) const = 0;
    virtual int GetNumberOfFileSets() const = 0;
    virtual Quorv::IVideoSensor *GetVideoSensor() const = 0;
    virtual Quorv::IVideoMeasurement *GetVideoMeasurement() const = 0;

    // The sender is an IDataSource, not an IVideoDataSource as in the three events below, so
    // handlers need a different signature.
    ZEvent<IDataSource &, ZNameChangedEventArgs &> MeasurementNameChanged;
    ZEvent<IVideoDataSource &, ZFileSetAddedEventArgs &> FileSetAdded;
    ZEvent<IVideoDataSource &, ZFileSetRemovedEventArgs &> FileSetRemoved;
    ZEvent<IVideoDataSource &, ZFileSetRecoveredEventArgs &> FileSetRecovered;
};

} // namespace ZData
