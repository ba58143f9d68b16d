#pragma once

#include "data/measurements/IDataMeasurement.h"

namespace Quorv {
class IVideoSensor;
}

namespace ZData {

class IAnalysisObjectInfo;
class IFullReplayDataReadAccess;

// A data measurement holding what the analysis of a video yields for one analysed object.
class IVideoAnalysisMeasurement : public IDataMeasurement {
public:
    ~IVideoAnalysisMeasurement() override = default;

    // id is the run's ID, or null when the run has no parameters.
    virtual void CreateDataSet(ExperimentUID &id, unsigned runNumber, double interval) = 0;
    virtual void DeleteDataSet(const ExperimentUID &id, bool keep) = 0;
    virtual void RecoverDataSet(const ExperimentUID &id) = 0;
    virtual void SetVideoSensor(Quorv::IVideoSensor *sensor) = 0;
    virtual Quorv::IVideoSensor *GetVideoSensor() const = 0;
    virtual void SetAnalysisObjectInfo(IAnalysisObjectInfo *info) = 0;
    virtual IAnalysisObjectInfo *GetAnalysisObjectInfo() const = 0;
    virtual void SetDataSourceNameQualifier(const QString &name) = 0;
    virtual IFullReplayDataReadAccess *GetFullReplayDataReadAccess(const ExperimentUID &id) const = 0;
};

} // namespace ZData
