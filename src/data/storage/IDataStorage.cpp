/*
 * Gives storages their default behaviour, so that a subclass overrides just the operations it
 * supports. An unsupported operation answers InvalidOperation, sNoIndex, false or 0.0, or does
 * nothing, and leaves the stored values alone. The transformed read and the scan are built on the
 * virtual range read and work as soon as a subclass provides it. The protected helpers at the end
 * hold the range arithmetic and the checked reading of saved attributes that subclasses share.
 */
#include "data/storage/IDataStorage.h"

#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>
#include <cmath>

using ZData::DataError::InvalidOperation;

IDataStorage::~IDataStorage() = default;

bool IDataStorage::IsComputedStorage() const {
    return false;
}

bool IDataStorage::IsStringStorage() const {
    return false;
}

bool IDataStorage::HasRegularInterval() const {
    return false;
}

// Goes with HasRegularInterval answering false: 0.0 here means there is no interval, not a spacing
// of zero.
double IDataStorage::GetInterval() const {
    return 0.0;
}

bool IDataStorage::IsSortedAscending() const {
    return false;
}

// Nothing carries the preview attribute here; the callers read first and last, so say so.
void IDataStorage::ConvertAllPreviewDataToKeptData(unsigned &first, unsigned &last) {
    first = last = sNoIndex;
}

void IDataStorage::DeleteAllPreviewData(unsigned &first, unsigned &last) {
    first = last = sNoIndex;
}

// Ignored without an error code, so a caller learns the resulting size from GetDataSize.
void IDataStorage::SetDataSize(unsigned) {}

// The numeric and text overloads share one name. A subclass that declares just one of them hides
// the other for calls made through the subclass type, unless it adds a using declaration; calls
// through IDataStorage still find both.
ZData::DataError::Enum IDataStorage::GetDataAtIndex(unsigned, ZDataValue &) const {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::GetDataAtIndex(unsigned, ZStringValue &) const {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::GetDataRangeAtIndex(unsigned, unsigned &, QVector<ZDataValue> &) const {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::GetDataRangeAtIndex(unsigned, unsigned &,
                                                         QVector<ZStringValue> &) const {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::GetTransformedDataRangeAtIndex(unsigned first, unsigned &count,
                                                                    QVector<ZDataValue> &values,
                                                                    const ZData::IRangeTransform &transform) const {
    // The read is dispatched virtually, so overriding the numeric GetDataRangeAtIndex is enough to
    // make this work. If the read fails, its code is returned and transform is not run.
    return ZData::ApplyAfterRead(GetDataRangeAtIndex(first, count, values), values, transform);
}

ZData::DataError::Enum IDataStorage::ScanDataRangeAtIndex(unsigned first, unsigned &count,
                                                          ZData::IRangeScan &scan) const {
    // The values are copied into this temporary before scan sees them, so scan must not keep the
    // pointer: the vector is gone on return. Overriding this method can avoid the copy.
    QVector<ZDataValue> values;
    return ZData::ScanAfterRead(GetDataRangeAtIndex(first, count, values), count, values, scan);
}

unsigned IDataStorage::GetIndexOfData(const ZDataValue &) const {
    return sNoIndex;
}

unsigned IDataStorage::GetIndexOfData(const ZStringValue &) const {
    return sNoIndex;
}

unsigned IDataStorage::GetIndexOfAnyData(const ZDataValue &) const {
    return sNoIndex;
}

unsigned IDataStorage::GetIndexOfAnyData(const ZStringValue &) const {
    return sNoIndex;
}

unsigned IDataStorage::GetNearestIndexOfAnyData(const ZDataValue &, bool, bool) const {
    return sNoIndex;
}

unsigned IDataStorage::FindIndexForValue(const ZDataValue &, bool &found) const {
    // Cleared explicitly so that a caller testing found does not read a leftover value.
    found = false;
    return sNoIndex;
}

ZData::DataError::Enum IDataStorage::AddData(const ZDataValue &) {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::AddData(const ZStringValue &) {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::AddDataRange(const QVector<ZDataValue> &) {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::AddDataRange(const QVector<ZStringValue> &) {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::AddRawDataRange(const double *, const double *, int, int, unsigned) {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::InsertDataAtIndex(unsigned, const ZDataValue &) {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::InsertDataAtIndex(unsigned, const ZStringValue &) {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::InsertDataRangeAtIndex(unsigned, const QVector<ZDataValue> &) {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::InsertDataRangeAtIndex(unsigned, const QVector<ZStringValue> &) {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::SetIntervalEndValue(const ZDataValue &, bool) {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::ModifyDataAtIndex(unsigned, const ZDataValue &) {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::ModifyDataAtIndex(unsigned, const ZStringValue &) {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::ModifyDataRangeAtIndex(unsigned, const QVector<ZDataValue> &) {
    return InvalidOperation;
}

// Does nothing and reports nothing; CanOffsetValues is how a caller finds out beforehand, and
// GetOffsetValue stays 0.0.
void IDataStorage::OffsetValues(double) {}

bool IDataStorage::CanOffsetValues() const {
    return false;
}

double IDataStorage::GetOffsetValue() const {
    return 0.0;
}

ZData::DataError::Enum IDataStorage::DeleteDataAtIndex(unsigned) {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::DeleteDataRange(unsigned, unsigned) {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::EvaluateAt(const ZDataValue &, ZDataValue &) const {
    return InvalidOperation;
}

// recovery is left as passed in, so records gathered by earlier calls survive a refusal.
ZData::DataError::Enum IDataStorage::ExcludeDataRange(unsigned, unsigned,
                                                      QVector<IncludeExcludeRecoveryRec> &) {
    return InvalidOperation;
}

ZData::DataError::Enum IDataStorage::IncludeDataRange(unsigned, unsigned,
                                                      QVector<IncludeExcludeRecoveryRec> &) {
    return InvalidOperation;
}

bool IDataStorage::HasExcludedData() const {
    return false;
}

bool IDataStorage::HasExcludedDataInRange(unsigned, unsigned) const {
    return false;
}

// False here as in HasExcludedDataInRange, so neither answer can be derived by negating the other.
bool IDataStorage::HasNonExcludedDataInRange(unsigned, unsigned) const {
    return false;
}

bool IDataStorage::CountRawValues(const char *caller, const double *begin, const double *end, int count,
                                  int step, unsigned &n) {
    // Set before the checks, so n is 0 on failure too. A true result may also come with n 0, when
    // count is 0 or end does not lie past begin.
    n = 0;
    if (count < 0 || step < 1 || !begin) {
        qDebug().nospace() << caller << ": bad count or step " << count << " " << step;
        return false;
    }
    // Never read past end.
    const std::ptrdiff_t available = end > begin ? end - begin : 0;
    // Rounds up, because a last partial stride still holds a number at its start. With 7 doubles
    // and a step of 3, (7 + 3 - 1) / 3 gives 3, for offsets 0, 3 and 6; rounding down would lose
    // offset 6.
    const quint64 readable = (static_cast<quint64>(available) + static_cast<unsigned>(step) - 1) / step;
    // Compared in 64 bits before narrowing; the result cannot exceed count, so it fits.
    n = static_cast<unsigned>(std::min<quint64>(static_cast<unsigned>(count), readable));
    return true;
}

bool IDataStorage::GetLastIndexOfRange(unsigned first, unsigned count, unsigned size, unsigned &last) {
    // Also rejects a size of 0, which keeps size - 1 below from wrapping. last is not written when
    // the answer is false.
    if (count == 0 || first >= size)
        return false;
    // With size 10, first 7 and count 5 the smaller of 11 and 9 gives 9. The sum needs 64 bits:
    // first 5 with a count of 0xFFFFFFFF would wrap to 3 in 32 bits, an index before first.
    last = static_cast<unsigned>(std::min<quint64>(static_cast<quint64>(first) + count - 1, size - 1));
    return true;
}

ZData::DataError::Enum IDataStorage::GetNumberAtIndexAsText(unsigned index, ZStringValue &value) const {
    value.SetEmpty();
    ZDataValue number;
    // The ZDataValue argument selects the numeric overload, so a subclass can call this helper
    // from its text overload without recursing. On failure value stays empty.
    const ZData::DataError::Enum result = GetDataAtIndex(index, number);
    if (result == ZData::DataError::NoError)
        value = number;
    return result;
}

namespace {

// The name is printed bare while QDebug puts quotes around the QString value, as in bad
// CacheEpsilon "abc", so an empty value still shows.
void WarnBadAttribute(const char *caller, const QDomElement &element, const QString &name) {
    qDebug().nospace() << caller << ": bad " << qUtf8Printable(name) << " " << element.attribute(name);
}

} // namespace

unsigned IDataStorage::ReadCountAttribute(const QDomElement &element, const QString &name,
                                          const char *caller) {
    if (!element.hasAttribute(name))
        return 0;
    bool ok = false;
    // toUInt fails on text such as "-1" or "4294967296" as well as on non-numbers. A result of 0
    // can thus mean missing, damaged or a saved zero; just the damaged case warns.
    const unsigned count = element.attribute(name).toUInt(&ok);
    if (ok)
        return count;
    WarnBadAttribute(caller, element, name);
    return 0;
}

double IDataStorage::ReadNumberAttribute(const QDomElement &element, const QString &name, double fallback,
                                         const char *caller) {
    if (!element.hasAttribute(name))
        return fallback;
    bool ok = false;
    const double number = element.attribute(name).toDouble(&ok);
    if (ok && std::isfinite(number))
        return number;
    WarnBadAttribute(caller, element, name);
    return fallback;
}

double IDataStorage::ReadEpsilonAttribute(const QDomElement &element, double fallback, const char *caller) {
    const QString name = QStringLiteral("CacheEpsilon");
    const double epsilon = ReadNumberAttribute(element, name, fallback, caller);
    // A saved "-0.5" is finite and passes ReadNumberAttribute, so the sign is tested here. Text
    // such as "abc" was already reported there and arrives as fallback, which must itself be at
    // least 0, or it would be reported as a bad attribute.
    if (epsilon >= 0.0)
        return epsilon;
    WarnBadAttribute(caller, element, name);
    return fallback;
}
