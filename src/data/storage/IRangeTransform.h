#pragma once

#include "data/core/ZDataDefs.h"

#include <QVector>

#include <cstddef>

class ZDataValue;

namespace ZData {

// Work a link of a reading chain does on every value of a range read, handed down the chain so
// that the storage holding the records does it while it copies them out: the values then cross
// memory once instead of once for the copy and again for the work. A reader without records of
// its own reads as usual and applies it in place (ApplyAfterRead).
class IRangeTransform {
public:
    // out[i] becomes in[i] transformed, for i < n; in and out are the same or do not overlap.
    // position is where in[0] lies in the range read; calls come in order and cover it once.
    virtual void Apply(std::size_t position, const ZDataValue *in, ZDataValue *out, std::size_t n) const = 0;

protected:
    ~IRangeTransform() = default; // never deleted through this interface
};

// The transform over values already read, when the read succeeded; answers the read's result.
DataError::Enum ApplyAfterRead(DataError::Enum read, QVector<ZDataValue> &values, const IRangeTransform &transform);

// A reader that only looks at the values of a range: the storage holding the records shows them
// where they lie, under its lock, so that a search over a long range copies nothing. Links of a
// chain that change values, and storages without records of their own, read as usual and show the
// values read (ScanAfterRead). Scan must not call back into any data set: a lock is held.
class IRangeScan {
public:
    // values[0..n) are the range's values from position on; calls come in order and cover what
    // was read once.
    virtual void Scan(std::size_t position, const ZDataValue *values, std::size_t n) = 0;

protected:
    ~IRangeScan() = default; // never deleted through this interface
};

// The values already read shown to scan, when the read succeeded; count becomes the number shown.
// Answers the read's result.
DataError::Enum ScanAfterRead(DataError::Enum read, unsigned &count, const QVector<ZDataValue> &values,
                              IRangeScan &scan);

} // namespace ZData
