/*
 * Supplies the transformed read and the scan for readers that implement just the plain range read.
 * Both run GetDataRangeAtIndex first and pass its result code to a shared helper, which does the
 * extra step on success and returns the code unchanged. IDataStorage uses the same two helpers.
 */
#include "data/storage/IDataRead.h"

#include "data/core/ZDataValue.h"

#include <algorithm>

ZData::IDataRead::~IDataRead() = default;

ZData::DataError::Enum ZData::IDataRead::GetTransformedDataRangeAtIndex(unsigned first, unsigned &count,
                                                                      QVector<ZDataValue> &values,
                                                                      const IRangeTransform &transform) const {
    return ApplyAfterRead(GetDataRangeAtIndex(first, count, values), values, transform);
}

ZData::DataError::Enum ZData::IDataRead::ScanDataRangeAtIndex(unsigned first, unsigned &count,
                                                            IRangeScan &scan) const {
    QVector<ZDataValue> values;
    // count and values are bound by reference, so ScanAfterRead sees what the read stored,
    // whatever the order of argument evaluation.
    return ScanAfterRead(GetDataRangeAtIndex(first, count, values), count, values, scan);
}

ZData::DataError::Enum ZData::ScanAfterRead(DataError::Enum read, unsigned &count, const QVector<ZDataValue> &values,
                                            IRangeScan &scan) {
    // Keeps the scan inside the vector: a count of 10 with 7 values becomes 7, also for the
    // caller.
    count = std::min(count, unsigned(values.size()));
    if (read == DataError::NoError && count > 0)
        scan.Scan(0, values.constData(), count);
    return read;
}

ZData::DataError::Enum ZData::ApplyAfterRead(DataError::Enum read, QVector<ZDataValue> &values,
                                             const IRangeTransform &transform) {
    // Source and destination are the same buffer, so a transform must be able to work in place.
    if (read == DataError::NoError && !values.isEmpty())
        transform.Apply(0, values.data(), values.data(), std::size_t(values.size()));
    return read;
}
