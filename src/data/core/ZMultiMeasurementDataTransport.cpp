/*
 * Collects transports in the order they are added, either encoding a run's points for sending or
 * holding received text to be stored. A read transport encodes its range while it is being added,
 * and its count feeds NewDataFound; a write transport changes nothing in the repository until
 * WriteAll. The vector owns the transports, so the pointers handed out end with this object.
 */
#include "data/core/ZMultiMeasurementDataTransport.h"

#include "data/core/IRepository.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/storage/IDataInfo.h"

#include <algorithm>

// The limit is the count every read transport is made with; 0 stands for no limit.
ZMultiMeasurementDataTransport::ZMultiMeasurementDataTransport(bool noLimit)
    : mDataCountLimit(noLimit ? 0 : sDataCountLimit) {}

ZMultiMeasurementDataTransport::~ZMultiMeasurementDataTransport() = default;

ZData::IMeasurementDataTransport *ZMultiMeasurementDataTransport::GetMeasurementDataTransport(int index) const {
    return index >= 0 && index < NumContainedMeasurements() ? mTransports[std::size_t(index)].get() : nullptr;
}

int ZMultiMeasurementDataTransport::AddMeasurementDataTransportForRead(ZData::IDataMeasurement *measurement,
                                                                       ZData::IDataInfo *dataSet, int start,
                                                                       int previewCount) {
    if (!measurement || !dataSet)
        return 0;
    const auto type = dataSet->IndependentDataHasRegularInterval() ? ZData::DataTransportType::RegularInterval
                                                                    : ZData::DataTransportType::WithIndependentValues;
    // Negative arguments become 0 first, because a cast of -1 to unsigned would ask for a start at
    // 4294967295.
    auto transport = std::make_unique<ZMeasurementDataTransport>(
        type, measurement->GetDataSourceID(), dataSet->GetDataSetID(), unsigned(std::max(start, 0)),
        unsigned(std::max(previewCount, 0)), mDataCountLimit);
    // Encoding settles the count that is read below, so it has to come first.
    transport->EncodeData();
    transport->SetTimeOffset(transport->DetermineTimeOffset());
    const int count = int(transport->GetDataCount());
    mNewDataFound = mNewDataFound || count != 0;
    // An empty range is kept as well: a result of 0 can still have added a transport.
    mTransports.push_back(std::move(transport));
    return count;
}

void ZMultiMeasurementDataTransport::AddMeasurementDataTransportForWrite(const ExperimentUID &measurement,
                                                                        const ExperimentUID &dataSet, unsigned start,
                                                                        unsigned count,
                                                                        ZData::DataTransportType::Enum type,
                                                                        const char *text, double timeOffset) {
    // An unknown measurement is dropped silently and takes no index: after A, an unknown B and C,
    // C is at index 1.
    ZData::IRepository *repository = ZData::Repository();
    if (!repository || !repository->GetDataMeasurement(measurement))
        return;
    // Just the pointer to the text is passed on, so the caller keeps the text alive until WriteAll
    // has run.
    mTransports.push_back(std::make_unique<ZMeasurementDataTransport>(type, measurement, dataSet, start, 0, count,
                                                                      timeOffset, text));
}

void ZMultiMeasurementDataTransport::WriteAll() const {
    for (const std::unique_ptr<ZMeasurementDataTransport> &transport : mTransports)
        transport->WriteDecodedData();
}
