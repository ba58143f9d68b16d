/*
 * Moves a block of a data set's rows as Base64 text, in either direction. EncodeData settles the
 * row count and keeps the text for GetEncodedDataForTransport; WriteDecodedData puts the text
 * given at construction into the data set. For regular intervals the first time travels apart, as
 * a number that DetermineTimeOffset reads and WriteDecodedData applies after decoding.
 */
#include "data/core/ZMeasurementDataTransport.h"

#include "data/core/ZDataRepository.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/ZDataSet.h"

#include <algorithm>
#include <cmath>

ZMeasurementDataTransport::ZMeasurementDataTransport(ZData::DataTransportType::Enum type,
                                                     const ExperimentUID &measurement, const ExperimentUID &dataSet,
                                                     unsigned start, unsigned previewCount, unsigned count,
                                                     double timeOffset, const char *textToDecode)
    : mType(type)
    , mMeasurement(measurement)
    , mDataSet(dataSet)
    , mStart(start)
    , mPreviewCount(previewCount)
    , mCount(count)
    , mTimeOffset(timeOffset)
    , mTextToDecode(textToDecode) {}

ZMeasurementDataTransport::~ZMeasurementDataTransport() = default;

ZData::IDataMeasurement *ZMeasurementDataTransport::GetDataMeasurement() const {
    ZData::IRepository *repository = ZData::Repository();
    return repository ? repository->GetDataMeasurement(mMeasurement) : nullptr;
}

// The text belongs to this object and lasts until the next EncodeData; before the first one it is
// empty.
const char *ZMeasurementDataTransport::GetEncodedDataForTransport() const {
    return mEncoded ? mEncoded.get() : "";
}

ZDataSet *ZMeasurementDataTransport::FindDataSet() const {
    ZDataRepository *repository = ZDataRepository::Instance();
    ZDataMeasurement *measurement = repository ? repository->GetActualDataMeasurement(mMeasurement) : nullptr;
    return measurement ? measurement->GetDataSet(mDataSet) : nullptr;
}

void ZMeasurementDataTransport::EncodeData() {
    ZDataSet *set = FindDataSet();
    unsigned first = mStart, count = 0, previews = 0;
    if (set && mPreviewCount > 0) {
        unsigned total = 0, committed = 0;
        set->GetPreviewDataInfo(total, committed);
        committed = std::min(committed, total);
        const unsigned kept = mStart <= committed ? committed - mStart : 0;
        previews = std::min(total - committed, mPreviewCount);
        if (previews > 0 && mStart >= committed) {
            // Only previews are new: the newest of them travel.
            first = total - previews;
            // With 10 rows, 7 committed, start 7 and 2 previews asked for, first is 8 and count 2.
            // They go as an ordinary range, so previews is cleared to avoid counting them twice.
            count = previews;
            previews = 0;
        } else {
            // With start 4 instead, 3 committed rows and 2 previews go, and mCount becomes 5.
            count = kept;
        }
        mCount = count + previews;
    } else if (set) {
        // A count of 0 asks for everything from the start row: with 100 rows and start 90, both 0
        // and 50 become 10. Testing the start first keeps the unsigned subtraction from wrapping.
        const unsigned size = set->GetDataSize();
        if (mStart < size && (mCount == 0 || mCount > size - mStart))
            mCount = size - mStart;
        count = mStart < size ? mCount : 0;
    }
    char *text = nullptr;
    if (set && count + previews > 0 &&
        set->GetBase64EncodedDataRange(first, count, previews,
                                       mType == ZData::DataTransportType::WithIndependentValues, &text) == 0 &&
        text) {
        mEncoded.reset(text);
        return;
    }
    // Frees a buffer that a failed call may have left; deleting null does nothing.
    delete[] text;
    mEncoded = std::make_unique<char[]>(1); // an empty text
    mCount = 0;
}

double ZMeasurementDataTransport::DetermineTimeOffset() const {
    if (mStart != 0 || mType != ZData::DataTransportType::RegularInterval)
        return 0.0;
    const ZDataSet *set = FindDataSet();
    ZDataValue first;
    if (!set || !set->IndependentDataHasRegularInterval() || set->GetIndependentValueAtIndex(0, first) != 0)
        return 0.0;
    // WriteDecodedData ignores a NaN offset, so an imaginary first time moves nothing.
    return first.IsImaginary() ? std::nan("") : first.GetNumber();
}

void ZMeasurementDataTransport::WriteDecodedData() const {
    ZDataSet *set = FindDataSet();
    if (!set || set->SetBase64DecodedDataRange(mStart, mCount, mType == ZData::DataTransportType::WithIndependentValues,
                                               mTextToDecode) != 0)
        return;
    // Only a block from the run's start carries its first time; a NaN or a later block must not
    // move it.
    if (mStart != 0 || !std::isfinite(mTimeOffset) || mTimeOffset == 0.0)
        return;
    // Row 0 gets its own decoded value back with the new time, so this must follow the decoding.
    ZDataValue value;
    if (set->GetDataAtIndex(0, value) == 0)
        set->_SetDataAtIndex(0, ZDataValue(mTimeOffset), value, true);
}
