/*
 * Sits between a reader and an upstream adapter and changes the unit of dependent values as they
 * pass. Reads ask upstream first and convert the answer from the stored to the shown unit only
 * when upstream reports no error. Edits run the other way: the value or typed text is converted
 * back to the stored unit and then handed to the base class. Independent values pass through
 * untouched in both directions. Most entry points answer NoDataConnection while there is no
 * upstream, and all of them share one converter, whose units decide whether anything changes.
 */
#include "data/bundles/ZUnitConverterAdapter.h"

#include "data/core/ZStringValue.h"

#include "base/locale/ZNumberFormatter.h"
#include "base/numeric/ZDoubleHelper.h"

#include <QDomElement>

#include <algorithm>

ZUnitConverterAdapter::ZUnitConverterAdapter()
    : ZDataAdapter(sRank) {}

// Upstream fills value in the stored unit, and the same object is then converted in place. After
// an error value stays as upstream left it, so it cannot be taken to be in the shown unit. The
// other single-value reads follow the same pattern.
ZData::DataError::Enum ZUnitConverterAdapter::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    const ZData::DataError::Enum result = upstream->GetDataAtIndex(index, value);
    if (result == ZData::DataError::NoError)
        mConverter.ConvertDataValueOut(value);
    return result;
}

ZData::DataError::Enum ZUnitConverterAdapter::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                                  QVector<ZDataValue> &values) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    const ZData::DataError::Enum result = upstream->GetDataRangeAtIndex(first, count, values);
    // The whole vector is converted, not just count elements, so whatever upstream leaves in
    // values is treated as being in the stored unit. Converting the block at once decides on the
    // arithmetic steps a single time instead of per value.
    if (result == ZData::DataError::NoError)
        mConverter.ConvertDataValuesOut(values.data(), values.size());
    return result;
}

namespace {
// The values shown to another scan converted, a small piece at a time.
class ConvertingScan : public ZData::IRangeScan {
public:
    ConvertingScan(const ZUnitConverter &converter, ZData::IRangeScan &scan)
        : mConverter(converter)
        , mScan(scan) {}
    void Scan(std::size_t position, const ZDataValue *values, std::size_t n) override {
        constexpr std::size_t Piece = 256;
        // The scanned values are const and belong to the source, so they are converted in a copy.
        // A fixed array on the stack keeps the memory use the same for a range of any length.
        ZDataValue piece[Piece];
        // For n = 600 the pieces hold 256, 256 and 88 values and are passed on at position,
        // position + 256 and position + 512. With n = 0 the inner scan is not called.
        for (std::size_t done = 0; done < n; done += Piece) {
            const std::size_t m = std::min(Piece, n - done);
            std::copy(values + done, values + done + m, piece);
            mConverter.ConvertDataValuesOut(piece, int(m));
            // The next round overwrites piece, so the receiving scan must use or copy the values
            // before it returns.
            mScan.Scan(position + done, piece, m);
        }
    }

private:
    // Both members are references, so the converter and the receiving scan must outlive this
    // object; it is meant to live for one scan call.
    const ZUnitConverter &mConverter;
    ZData::IRangeScan &mScan;
};
} // namespace

ZData::DataError::Enum ZUnitConverterAdapter::ScanDataRangeAtIndex(unsigned first, unsigned &count,
                                                                   ZData::IRangeScan &scan) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    // With nothing to convert, the caller's scan goes upstream directly, which saves the copying
    // and the extra call per piece.
    if (!mConverter.ConvertsValues())
        return upstream->ScanDataRangeAtIndex(first, count, scan);
    // This wrapper is a local object, so upstream has to finish scanning before it returns and
    // must not keep the reference. The count still comes straight from upstream, because
    // conversion neither adds nor drops values.
    ConvertingScan converting(mConverter, scan);
    return upstream->ScanDataRangeAtIndex(first, count, converting);
}

// Here x is the search key and goes upstream as given; only the value found is converted.
ZData::DataError::Enum ZUnitConverterAdapter::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                                      ZDataValue &value) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    const ZData::DataError::Enum result = upstream->GetDataByIndependentVar(x, index, value);
    if (result == ZData::DataError::NoError)
        mConverter.ConvertDataValueOut(value);
    return result;
}

ZData::DataError::Enum ZUnitConverterAdapter::GetCurrentDataValue(ZDataValue &value) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    const ZData::DataError::Enum result = upstream->GetCurrentDataValue(value);
    if (result == ZData::DataError::NoError)
        mConverter.ConvertDataValueOut(value);
    return result;
}

ZData::DataError::Enum ZUnitConverterAdapter::GetCurrentPreviewDataValue(ZDataValue &value) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    const ZData::DataError::Enum result = upstream->GetCurrentPreviewDataValue(value);
    if (result == ZData::DataError::NoError)
        mConverter.ConvertDataValueOut(value);
    return result;
}

ZData::DataError::Enum ZUnitConverterAdapter::EvaluateAt(const ZDataValue &x, ZDataValue &y) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    const ZData::DataError::Enum result = upstream->EvaluateAt(x, y);
    if (result == ZData::DataError::NoError)
        mConverter.ConvertDataValueOut(y);
    return result;
}

unsigned ZUnitConverterAdapter::GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above,
                                                                  bool inRange) const {
    // x is an independent value (a time, say), not one of the values this adapter converts: a
    // temperature shown in °F must not turn 5 s into -15.
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    // The return type has no room for an error code, so a missing upstream is answered with
    // 0xFFFFFFFF.
    return upstream ? upstream->GetIndexOfNearestIndependentValue(x, above, inRange) : 0xFFFFFFFFu;
}

void ZUnitConverterAdapter::TransformAttributeValueOut(ZDataValue &value) const {
    // The base class goes first, so the unit conversion applies to its result; swapping the two
    // would feed it a value already in the shown unit.
    ZDataAdapter::TransformAttributeValueOut(value);
    mConverter.ConvertDataValueOut(value);
}

// ---- edits: the dependent value goes back into the stored unit ----

ZData::DataError::Enum ZUnitConverterAdapter::SetDataAtIndex(unsigned index, const ZDataValue &x,
                                                             const ZDataValue &y) {
    // In() converts a copy, since y is const and belongs to the caller. With a stored unit of
    // scale 1 and offset 0 and a shown unit of scale 1.8 and offset 32, an entered 212 is passed
    // on as (212 - 32) / 1.8 = 100.
    return GetUpstreamAdapter() ? ZDataAdapter::SetDataAtIndex(index, x, In(y)) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZUnitConverterAdapter::SetDataAtIndex(unsigned index, const ZDataValue &x,
                                                             const ZStringValue &y) {
    return GetUpstreamAdapter() ? ZDataAdapter::SetDataAtIndex(index, x, ConditionallyConvertStringValueIn(y))
                                : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZUnitConverterAdapter::AppendDataValue(const ZDataValue &x, const ZDataValue &y) {
    return GetUpstreamAdapter() ? ZDataAdapter::AppendDataValue(x, In(y)) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZUnitConverterAdapter::AppendDataValue(const ZDataValue &x, const ZStringValue &y) {
    return GetUpstreamAdapter() ? ZDataAdapter::AppendDataValue(x, ConditionallyConvertStringValueIn(y))
                                : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZUnitConverterAdapter::AppendDataRange(QVector<ZDataValue> &xs, QVector<ZDataValue> &ys) {
    // Checked before the loop, so that without an upstream the caller's ys stay as they were. Past
    // this point ys is converted in place, and the caller's vector holds stored-unit values
    // afterwards; passing it in again would convert it twice.
    if (!GetUpstreamAdapter())
        return ZData::DataError::NoDataConnection;
    for (ZDataValue &y : ys)
        mConverter.ConvertDataValueIn(y);
    return ZDataAdapter::AppendDataRange(xs, ys);
}

ZData::DataError::Enum ZUnitConverterAdapter::InsertDataAtIndex(unsigned index, const ZDataValue &x,
                                                                const ZDataValue &y) {
    return GetUpstreamAdapter() ? ZDataAdapter::InsertDataAtIndex(index, x, In(y))
                                : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZUnitConverterAdapter::InsertDataAtIndex(unsigned index, const ZDataValue &x,
                                                                const ZStringValue &y) {
    return GetUpstreamAdapter() ? ZDataAdapter::InsertDataAtIndex(index, x, ConditionallyConvertStringValueIn(y))
                                : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZUnitConverterAdapter::ModifyDataAtIndex(unsigned index, const ZDataValue &x,
                                                                const ZDataValue &y) {
    return GetUpstreamAdapter() ? ZDataAdapter::ModifyDataAtIndex(index, x, In(y))
                                : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZUnitConverterAdapter::ModifyDataAtIndex(unsigned index, const ZDataValue &x,
                                                                const ZStringValue &y) {
    return GetUpstreamAdapter() ? ZDataAdapter::ModifyDataAtIndex(index, x, ConditionallyConvertStringValueIn(y))
                                : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZUnitConverterAdapter::ModifyDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                                     QVector<ZDataValue> &ys) {
    if (!GetUpstreamAdapter())
        return ZData::DataError::NoDataConnection;
    // Also changes the caller's vector, as in AppendDataRange.
    for (ZDataValue &y : ys)
        mConverter.ConvertDataValueIn(y);
    return ZDataAdapter::ModifyDataRangeAtIndex(index, xs, ys);
}

ZStringValue ZUnitConverterAdapter::ConditionallyConvertStringValueIn(const ZStringValue &text) const {
    ZStringValue result = text;
    const QString typed = text.GetString();
    // Types 0, 1 and 3 hold numbers; a text-only source (2) keeps whatever was typed.
    if (typed.isEmpty() || (mSourceDataType != 0 && mSourceDataType != 1 && mSourceDataType != 3))
        return result;
    bool error = false;
    int decimals = 0;
    const double number = ZNumberFormatter::StringToNumber(typed, &error, &decimals);
    // Text that does not parse as a number goes on exactly as typed.
    if (error)
        return result;
    ZDataValue value(number);
    mConverter.ConvertDataValueIn(value);
    ZNumberFormatter formatter;
    formatter.SetAllowAutoTransitionToScientificNotation(false);
    // The larger count wins, so converting never shortens what was typed. With the scales above, a
    // typed 50.00 becomes 10 and is written with at least two decimals.
    formatter.SetFixedPrecision(std::max(decimals, ZDoubleHelper::GetNumberOfSignificantDigits(value.GetNumber())));
    result = formatter.GetTextualRepresentation(value.GetNumber());
    return result;
}

// The converter is copied with its computed scales, so the copy needs no new set-up. The copy is a
// fresh heap object that the caller receives as a raw pointer.
ZDataAdapter *ZUnitConverterAdapter::CopyAdapter() {
    auto *copy = new ZUnitConverterAdapter;
    copy->SetRank(GetRank());
    copy->mConverter = mConverter;
    return copy;
}

ZAdapterToken ZUnitConverterAdapter::GetAdapterToken() const {
    return ZAdapterToken(ZData::AdapterTokenAction::None, ZData::DataAdapterType::UnitConverter, int(GetRank()),
                         QVariant(int(mConverter.GetInUnit())), QVariant(int(mConverter.GetOutUnit())));
}

void ZUnitConverterAdapter::Save(QDomElement &element) {
    ZDataAdapter::Save(element);
    // The units are written as the integer values of the enum, so renumbering UnitType would
    // change the meaning of saved documents.
    element.setAttribute(QStringLiteral("ConverterBaseUnit"), int(mConverter.GetInUnit()));
    element.setAttribute(QStringLiteral("ConverterConverterUnit"), int(mConverter.GetOutUnit()));
}

void ZUnitConverterAdapter::Open(QDomElement &element) {
    ZDataAdapter::Open(element);
    const int in = element.attribute(QStringLiteral("ConverterBaseUnit")).toInt();
    const int out = element.attribute(QStringLiteral("ConverterConverterUnit")).toInt();
    // The first call may set up a passing mix of the new in unit and the old out unit. That does
    // no harm: the second call recomputes for the final pair, or returns early because the first
    // already worked with that out unit.
    mConverter.SetInUnit(ZData::UnitType::Enum(in));
    mConverter.SetOutUnit(ZData::UnitType::Enum(out));
}
