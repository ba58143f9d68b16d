/*
 * Adds one constant to the numbers an input's chain delivers, working on demand and storing no
 * data of its own. A read asks the upstream adapter first, then shifts the result in place only if
 * it came back without error; upstream error codes pass through unchanged. Index lookups run the
 * other way: the offset is taken off the value sought before the upstream adapter searches.
 * Without an upstream adapter, reads answer NoDataConnection and index lookups 0xFFFFFFFF. The
 * offset is the only state the reads share, set by construction, by the adapter parameter or by
 * opening a saved element.
 */
#include "data/bundles/ZAdapterOffset.h"

#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"

#include <QDebug>
#include <QDomElement>

#include <cmath>

// The offset starts at 0, so numbers pass unchanged until Open or SetAdapterParameter1 sets one.
ZAdapterOffset::ZAdapterOffset()
    : ZDataAdapter(sRank) {}

ZAdapterOffset::ZAdapterOffset(ZData::DataAdapterType::Enum type, double offset)
    : ZDataAdapter(sRank)
    , mType(type)
    , mOffset(offset) {}

void ZAdapterOffset::AddOffset(ZDataValue &value) const {
    // An empty value is left alone, so a gap in the rows stays a gap.
    if (!value.IsEmpty())
        value += mOffset;
}

ZDataValue ZAdapterOffset::Unshifted(const ZDataValue &x) const {
    if (x.IsEmpty())
        return x;
    // Works on a copy because the caller's x is const. With an offset of 100, a sought 130 becomes
    // 30, the number the upstream adapter knows.
    ZDataValue shifted = x;
    shifted -= mOffset;
    return shifted;
}

ZData::DataError::Enum ZAdapterOffset::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    const ZData::DataError::Enum result = upstream->GetDataAtIndex(index, value);
    if (result == ZData::DataError::NoError)
        AddOffset(value);
    return result;
}

ZData::DataError::Enum ZAdapterOffset::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                           QVector<ZDataValue> &values) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    const ZData::DataError::Enum result = upstream->GetDataRangeAtIndex(first, count, values);
    if (result != ZData::DataError::NoError)
        return result;
    // Bounded by both the delivered count and the vector's size, so the loop stays inside the
    // vector if the two differ.
    const int n = std::min(int(count), values.size());
    // Taking the pointer once detaches a shared vector before the writes, so other holders of the
    // same data keep their unshifted values.
    ZDataValue *data = values.data();
    for (int i = 0; i < n; ++i)
        AddOffset(data[i]);
    return result;
}

ZData::DataError::Enum ZAdapterOffset::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                               ZDataValue &value) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    const ZData::DataError::Enum result = upstream->GetDataByIndependentVar(x, index, value);
    if (result == ZData::DataError::NoError)
        AddOffset(value);
    return result;
}

ZData::DataError::Enum ZAdapterOffset::GetCurrentDataValue(ZDataValue &value) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    const ZData::DataError::Enum result = upstream->GetCurrentDataValue(value);
    if (result == ZData::DataError::NoError)
        AddOffset(value);
    return result;
}

ZData::DataError::Enum ZAdapterOffset::GetCurrentPreviewDataValue(ZDataValue &value) const {
    // The recorded value, not the previewed one: an offset chain shows where the data stand.
    return GetCurrentDataValue(value);
}

ZData::DataError::Enum ZAdapterOffset::GetCurrentPreviewDataValue(ZStringValue &value) const {
    ZDataValue number;
    const ZData::DataError::Enum result = GetCurrentDataValue(number);
    // The text is made from the number already shifted; on an error the caller's string is left
    // untouched.
    if (result == ZData::DataError::NoError)
        value = ZStringValue(number);
    return result;
}

ZData::DataError::Enum ZAdapterOffset::EvaluateAt(const ZDataValue &x, ZDataValue &y) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    // With an offset of 10, x = 25 is evaluated upstream at 15, and a result of 4 is returned as
    // 14.
    const ZData::DataError::Enum result = upstream->EvaluateAt(Unshifted(x), y);
    if (result == ZData::DataError::NoError)
        AddOffset(y);
    return result;
}

unsigned ZAdapterOffset::GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    return upstream ? upstream->GetIndexOfNearestIndependentValue(Unshifted(x), above, inRange) : 0xFFFFFFFFu;
}

unsigned ZAdapterOffset::GetIndexOfIndependentData(const ZDataValue &x) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    return upstream ? upstream->GetIndexOfIndependentData(Unshifted(x)) : 0xFFFFFFFFu;
}

void ZAdapterOffset::TransformAttributeValueOut(ZDataValue &value) const {
    // The base class's transformation runs first, so the offset is added to its result.
    ZDataAdapter::TransformAttributeValueOut(value);
    AddOffset(value);
}

ZDataAdapter *ZAdapterOffset::CopyAdapter() {
    // A copy is always a user's offset, whatever this one serves.
    auto *copy = new ZAdapterOffset(ZData::DataAdapterType::Offset, mOffset);
    // The constructor gives the default rank, so this link's own rank has to be carried over.
    copy->SetRank(GetRank());
    return copy;
}

ZAdapterToken ZAdapterOffset::GetAdapterToken() const {
    // The token names the kind Offset whatever mType holds, and carries the rank and the offset.
    return ZAdapterToken(ZData::AdapterTokenAction::None, ZData::DataAdapterType::Offset, int(GetRank()),
                         QVariant(mOffset));
}

void ZAdapterOffset::SetAdapterParameter1(const QVariant &value) {
    // A variant that cannot be converted gives 0, which means no shift.
    mOffset = value.toDouble();
}

void ZAdapterOffset::Save(QDomElement &element) {
    ZDataAdapter::Save(element);
    // Seventeen significant digits let a double be read back exactly; six, the default, would
    // round an offset such as 1700000001 seconds.
    element.setAttribute(QStringLiteral("Offset"), QString::number(mOffset, 'g', 17));
}

void ZAdapterOffset::Open(QDomElement &element) {
    ZDataAdapter::Open(element);
    // Reset first, so a missing or rejected attribute leaves 0 rather than the offset held before
    // opening.
    mOffset = 0.0;
    if (!element.hasAttribute(QStringLiteral("Offset")))
        return;
    bool ok = false;
    const double offset = element.attribute(QStringLiteral("Offset")).toDouble(&ok);
    // An offset that is not a finite number would turn every value it touches into one too.
    if (!ok || !std::isfinite(offset)) {
        qWarning() << "ZAdapterOffset::Open: offset" << element.attribute(QStringLiteral("Offset"))
                   << "is not a finite number; 0 is used";
        return;
    }
    mOffset = offset;
}
