#pragma once

#include "data/core/IMeasurementDataTransport.h"
#include "data/core/ZMeasurementDataTransport.h"

#include <memory>
#include <vector>

namespace ZData {
class IDataInfo;
}

// The transports of several measurements of one run, made by the repository for sending a run's
// newest points to another program or for writing received ones. Owns its transports; whoever
// receives it from the repository owns it. GUI thread.
class ZMultiMeasurementDataTransport : public ZData::IMultiMeasurementDataTransport {
public:
    // Without noLimit a read transport takes at most 512 points.
    explicit ZMultiMeasurementDataTransport(bool noLimit);
    ~ZMultiMeasurementDataTransport() override;

    bool NewDataFound() const override { return mNewDataFound; }
    int NumContainedMeasurements() const override { return int(mTransports.size()); }
    ZData::IMeasurementDataTransport *GetMeasurementDataTransport(int index) const override;
    void AddMeasurementDataTransportForWrite(const ExperimentUID &measurement, const ExperimentUID &dataSet,
                                             unsigned start, unsigned count, ZData::DataTransportType::Enum type,
                                             const char *text, double timeOffset) override;
    // Encodes the data set's points from start (with at most previewCount preview points);
    // answers how many travel.
    int AddMeasurementDataTransportForRead(ZData::IDataMeasurement *measurement, ZData::IDataInfo *dataSet, int start,
                                           int previewCount);
    // Writes every contained transport into the repository, in order.
    void WriteAll() const;

    static constexpr unsigned sDataCountLimit = 512;

private:
    bool mNewDataFound = false;
    unsigned mDataCountLimit;
    std::vector<std::unique_ptr<ZMeasurementDataTransport>> mTransports;
};
