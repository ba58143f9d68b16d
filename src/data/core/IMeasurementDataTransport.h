#pragma once

#include "base/core/ExperimentUID.h"

namespace ZData {

class IDataMeasurement;

// How a transport carries a run's times: 1, the times follow a regular interval and only the
// first travels (as the time offset); 2, every time travels with its value.
namespace DataTransportType {
enum Enum : int { RegularInterval = 1, WithIndependentValues = 2 };
} // namespace DataTransportType

// One measurement's range of a run as text, read for sending or received for writing.
class IMeasurementDataTransport {
public:
    virtual DataTransportType::Enum GetDataTransportType() const = 0;
    // The repository's data measurement of the transport's measurement id; null when it has none.
    virtual IDataMeasurement *GetDataMeasurement() const = 0;
    virtual unsigned GetStartingDataIndex() const = 0;
    virtual unsigned GetDataCount() const = 0;
    virtual double GetTimeOffset() const = 0;
    // The Base64 text of the points (read form); never null.
    virtual const char *GetEncodedDataForTransport() const = 0;
    // Writes a received text into the measurement's data set (write form).
    virtual void WriteDecodedData() const = 0;

protected:
    ~IMeasurementDataTransport() = default; // owned and destroyed as the concrete class
};

// The transports of several measurements of one run.
class IMultiMeasurementDataTransport {
public:
    virtual ~IMultiMeasurementDataTransport() = default;
    virtual bool NewDataFound() const = 0;
    virtual int NumContainedMeasurements() const = 0;
    // Null for an index outside 0..NumContainedMeasurements()-1.
    virtual IMeasurementDataTransport *GetMeasurementDataTransport(int index) const = 0;
    // A received text for a measurement the repository holds; the caller keeps the text alive
    // until the transports are written. Nothing is added for an unknown measurement.
    virtual void AddMeasurementDataTransportForWrite(const ExperimentUID &measurement, const ExperimentUID &dataSet,
                                                     unsigned start, unsigned count, DataTransportType::Enum type,
                                                     const char *text, double timeOffset) = 0;
};

} // namespace ZData
