#pragma once

#include "data/core/IMeasurementDataTransport.h"

#include <memory>

class ZDataSet;

// One measurement's range of a run as Base64 text (the data set's raw records). A read transport
// encodes its range when it is made and keeps the text; a write transport holds the caller's text
// until WriteDecodedData. Owned by its multi transport; GUI thread, the data set locks itself.
class ZMeasurementDataTransport final : public ZData::IMeasurementDataTransport {
public:
    ZMeasurementDataTransport(ZData::DataTransportType::Enum type, const ExperimentUID &measurement,
                              const ExperimentUID &dataSet, unsigned start, unsigned previewCount, unsigned count,
                              double timeOffset = 0.0, const char *textToDecode = nullptr);
    ~ZMeasurementDataTransport();
    ZMeasurementDataTransport(const ZMeasurementDataTransport &) = delete;
    ZMeasurementDataTransport &operator=(const ZMeasurementDataTransport &) = delete;

    ZData::DataTransportType::Enum GetDataTransportType() const override { return mType; }
    ZData::IDataMeasurement *GetDataMeasurement() const override;
    unsigned GetStartingDataIndex() const override { return mStart; }
    unsigned GetDataCount() const override { return mCount; }
    double GetTimeOffset() const override { return mTimeOffset; }
    const char *GetEncodedDataForTransport() const override;
    void WriteDecodedData() const override;

    // The read form's steps: the text and count of the range, then the first time of a regular run.
    void EncodeData();
    double DetermineTimeOffset() const;
    void SetTimeOffset(double offset) { mTimeOffset = offset; }

private:
    // The data set the transport names, found through the repository; null when gone.
    ZDataSet *FindDataSet() const;

    ZData::DataTransportType::Enum mType;
    ExperimentUID mMeasurement;
    ExperimentUID mDataSet;
    unsigned mStart;
    unsigned mPreviewCount;
    unsigned mCount;
    double mTimeOffset;
    std::unique_ptr<char[]> mEncoded;
    const char *mTextToDecode; // the caller's
};
