#pragma once

namespace Quorv {

class IDataStreamProvider;

// A measurement of a sensor as the repository sees it. The repository binds a sensor measurement to
// it and connects the run's data sets to its data stream.
class IMeasurement {
public:
    virtual ~IMeasurement() = default;

    virtual IDataStreamProvider *GetDataStreamProvider() = 0;
};

} // namespace Quorv
