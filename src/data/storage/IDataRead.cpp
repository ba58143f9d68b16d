#include "data/storage/IDataRead.h"

#include "data/core/ZDataValue.h"

ZData::IDataRead::~IDataRead() = default;

ZData::DataError::Enum ZData::IDataRead::GetTransformedDataRangeAtIndex(unsigned first, unsigned &count,
                                                                      QVector<ZDataValue> &values,
                                                                      const IRangeTransform &transform) const {
    return ApplyAfterRead(GetDataRangeAtIndex(first, count, values), values, transform);
}

ZData::DataError::Enum ZData::ApplyAfterRead(DataError::Enum read, QVector<ZDataValue> &values,
                                             const IRangeTransform &transform) {
    if (read == DataError::NoError && !values.isEmpty())
        transform.Apply(0, values.data(), values.data(), std::size_t(values.size()));
    return read;
}
