// What readers ask of a bundle input by input, and the bundle-wide settings of how inputs follow data.
#include "data/bundles/ZDataBundle.h"

#include "data/analysis/BlockMath.h"
#include "data/bundles/ZDataInput.h"
#include "data/bundles/ZQuickCalcAdapter.h"
#include "data/core/ZAdapterToken.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZStringValue.h"
#include "data/core/ZUnitManager.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/IIndependentMeasurement.h"
#include "data/storage/IDataInfo.h"

#include "base/numeric/ZDoubleHelper.h"
#include "base/strings/QStringHelper.h"

#include <algorithm>
#include <cmath>

namespace {

// The largest unsigned value serves as the mark for "no row found", both inside the search and in
// the index handed to the caller.
constexpr unsigned NoRow = 0xFFFFFFFFu;
constexpr unsigned ClosestSearchChunk = 4096;
// 16 chunks of 4096 make 65536 rows, the most one scan call of the closest-value search asks for.
constexpr unsigned ClosestSearchRange = 16 * ClosestSearchChunk;
// The naming mask's bit asking for a quick calculation to show in a name.
constexpr int QuickCalcQualifier = 4;

// Empty, imaginary and NaN values are out, and so is a value whose flags exceed the limit,
// whatever its number.
inline bool IsUsableNumber(const ZDataValue &v) {
    return !v.IsEmpty() && !v.IsImaginary() && !std::isnan(v.GetNumber()) && v.GetFlags() <= 0x0FFFFFFFu;
}

// A value the closest-value search looks at: a usable number not excluded from analysis.
inline bool Counts(const ZDataValue &v) {
    return IsUsableNumber(v) && !v.HasAttributes(ZData::DataValueAttribute::Excluded);
}

// ZDoubleHelper::Compare within the measurement epsilon, inline: the search compares every value.
// Equal infinities are equal too (their difference is no number), so an infinite target is never
// answered by a value equal to it.
inline int CompareNumbers(double a, double b) {
    // The equality test has to come first: infinity minus infinity is NaN, the epsilon test would
    // then fail, and two equal infinities would be reported as 1.
    if (a == b || std::fabs(b - a) < ZData::MaxMeasurementEpsilon)
        return 0;
    return a < b ? -1 : 1;
}

// The linear search over the values a range scan shows, a chunk at a time so that a chunk bringing
// a nearer value is looked through again while it is still in the processor's cache.
class ClosestSearch : public ZData::IRangeScan {
public:
    ClosestSearch(double target, bool above)
        : mTarget(target)
        , mAbove(above) {}

    // May be called several times per range and for several ranges. The best distance so far lives
    // in mSearch, so a chunk counts only if it improves on what came before it.
    void Scan(std::size_t position, const ZDataValue *values, std::size_t n) override {
        for (std::size_t done = 0; done < n; done += ClosestSearchChunk) {
            const std::size_t rows = std::min<std::size_t>(ClosestSearchChunk, n - done);
            const std::size_t at = ZData::BlockMath::SearchNearestOnSide(values + done, rows, mTarget, mAbove, mSearch);
            // A position inside the chunk means a nearer value was found there; anything else
            // leaves the earlier best in place.
            if (at < rows) {
                // Turns the place in the chunk into a row of the input: a range starting at row
                // 65536, position 0, second chunk at 4096, place 10, gives row 69642.
                mBest = mStart + unsigned(position + done + at);
                mBestValue = values[done + at];
            }
        }
    }

    // Scan positions count from the start of a range, so the caller must set this before each
    // scan.
    unsigned mStart = 0; // the row of the range's first value
    ZData::BlockMath::NearestOnSide mSearch;
    unsigned mBest = NoRow;
    ZDataValue mBestValue;

private:
    double mTarget;
    bool mAbove;
};

// Writes the values a range scan shows into the caller's storage at their positions, never past
// its room: links holding the records show them where they lie, so each value is copied once.
class CopyingScan : public ZData::IRangeScan {
public:
    CopyingScan(ZDataValue *out, std::size_t room)
        : mOut(out)
        , mRoom(room) {}

    void Scan(std::size_t position, const ZDataValue *values, std::size_t n) override {
        // Also guards the subtraction below, which would wrap for a position beyond the room.
        if (position >= mRoom)
            return;
        // With room for 10 values, a block of 5 at position 8 is cut to 2.
        n = std::min(n, mRoom - position);
        std::copy_n(values, n, mOut + position);
        mEnd = std::max(mEnd, position + n);
    }
    // One past the last value written.
    std::size_t End() const { return mEnd; }

private:
    // The storage belongs to the caller and must outlive the scan.
    ZDataValue *mOut;
    std::size_t mRoom;
    std::size_t mEnd = 0;
};

} // namespace

// ---- values ----

ZData::DataError::Enum ZDataBundle::GetDataFromInput(unsigned input, unsigned index, ZDataValue &value) const {
    // An index that names no input is answered with an error and leaves the value as the caller
    // passed it. The other plain forwarders below do the same.
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDataAtIndex(index, value) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::GetDataFromInput(unsigned input, unsigned index, ZStringValue &value) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDataAtIndex(index, value) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::GetDataRangeAtIndexFromInput(unsigned input, unsigned first, unsigned &count,
                                                                 QVector<ZDataValue> &values) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDataRangeAtIndex(first, count, values) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::GetDataRangeAtIndexFromInput(unsigned input, unsigned first, unsigned &count,
                                                                 QVector<ZStringValue> &values) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDataRangeAtIndex(first, count, values) : ZData::DataError::InputIndexInvalid;
}

// On entry the count is the room at values, on return the number of values written there. An error
// sets it to 0, whatever part of the storage was already filled, so the caller must not use the
// contents then.
ZData::DataError::Enum ZDataBundle::ReadDataRangeFromInput(unsigned input, unsigned first, unsigned &count,
                                                           ZDataValue *values) const {
    const ZDataInput *in = GetInput(input);
    if (!in) {
        count = 0;
        return ZData::DataError::InputIndexInvalid;
    }
    // Through the input's range scan: links that change values show them changed (or read and
    // show), so the values are those of the vector form.
    CopyingScan copy(values, count);
    // The copy took its room from the count before this call, which may change the count.
    const ZData::DataError::Enum read = in->ScanDataRangeAtIndex(first, count, copy);
    // A scan shows what it read once and in order: the values written are the first End().
    count = read == ZData::DataError::NoError ? unsigned(std::min<std::size_t>(count, copy.End())) : 0;
    return read;
}

// The function is run even when there is no such input, just without an input's chain being held,
// so callers can rely on it having been called.
void ZDataBundle::ReadFromInputHeld(unsigned input, const std::function<void()> &read) const {
    if (const ZDataInput *in = GetInput(input))
        in->ReadChainLocked(read);
    else
        read();
}

ZData::DataError::Enum ZDataBundle::GetCurrentDataFromInput(unsigned input, ZDataValue &value) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetCurrentDataValue(value) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::GetCurrentDataFromInput(unsigned input, ZStringValue &value) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetCurrentDataValue(value) : ZData::DataError::InputIndexInvalid;
}

// Looks for the nearest usable value strictly above or strictly below the target; a value within
// the measurement epsilon of the target is on neither side. NoError with index NoRow means there
// is no such value. The beyond flag tells whether more data lies farther out on the same side.
// Sorted data is bisected, other data is scanned from end to end.
ZData::DataError::Enum ZDataBundle::FindClosestDataValueInInput(unsigned input, const ZDataValue &target, bool above,
                                                                ZDataValue &value, ZStringValue &text,
                                                                unsigned &index, bool &beyond) const {
    // Run at the start and again on the later failures, so a caller never sees a value, text or
    // row of a search that did not finish.
    auto clear = [&] {
        value.SetEmpty();
        text = ZStringValue();
        index = NoRow;
        beyond = false;
    };
    clear();
    const ZDataInput *in = GetInput(input);
    if (!in || !IsUsableNumber(target)) {
        // A target that cannot be searched for is no error by itself. A missing input is reported
        // only for a target that is a real number with acceptable flags, and here NaN still passes
        // as one.
        const bool numberOfAcceptedKind = !target.IsEmpty() && !target.IsImaginary() && target.GetFlags() <= 0x0FFFFFFFu;
        return !in && numberOfAcceptedKind ? ZData::DataError::InputIndexInvalid : ZData::DataError::NoError;
    }
    if (!in->IsConnectedToData())
        return ZData::DataError::NoDataConnection;
    const unsigned size = in->GetDataSize();
    // No rows at all is an error, unlike rows of which none lies on the wanted side.
    if (size == 0)
        return ZData::DataError::InvalidIndex;
    const double t = target.GetNumber();

    unsigned best = NoRow;
    ZDataValue bestValue;
    const ZData::IDataInfo *info = in->GetDataSetInfo();
    // The sorted flag comes from the data set, so it is not relied on when the input has buffered
    // storage. Such inputs take the scan below.
    if (!in->HasBufferedStorage() && info && info->IsDependentDataSortedAscending()) {
        // Bisection for the last value under the target (below) or the first over it (above).
        unsigned low = 0, high = size;
        // For the values 1, 2, 2, 5 and the target 2, low ends at row 3 when searching above and
        // at row 1 when searching below. Either way the values equal to the target are left out.
        while (low < high) {
            // Written this way because low + high could overflow an unsigned for very large sets.
            const unsigned middle = low + (high - low) / 2;
            ZDataValue at;
            const ZData::DataError::Enum read = in->GetDataAtIndex(middle, at);
            if (read != ZData::DataError::NoError)
                return read;
            const int side = CompareNumbers(ZData::RealNumber(at), t);
            if (above ? side <= 0 : side < 0)
                low = middle + 1;
            else
                high = middle;
        }
        // low: the first row not under (below) / not at or under (above) the target.
        if (above) {
            // The boundary row may be excluded from analysis or unusable, so the search walks
            // outwards to the first row that counts.
            for (unsigned row = low; row < size; ++row) {
                ZDataValue at;
                const ZData::DataError::Enum read = in->GetDataAtIndex(row, at);
                if (read != ZData::DataError::NoError)
                    return read;
                if (Counts(at)) {
                    best = row;
                    bestValue = at;
                    break;
                }
            }
            // Decided by row alone: any row after the one found counts as lying beyond. The size
            // is at least 1 here, so the subtraction cannot wrap.
            beyond = best != NoRow && best < size - 1;
        } else {
            // The test comes before the decrement, so the walk starts at low - 1 and ends after
            // row 0 without wrapping. With low at 1 only row 0 is read, with low at 0 nothing is.
            for (unsigned row = low; row-- > 0;) {
                ZDataValue at;
                const ZData::DataError::Enum read = in->GetDataAtIndex(row, at);
                if (read != ZData::DataError::NoError)
                    return read;
                if (Counts(at)) {
                    best = row;
                    bestValue = at;
                    break;
                }
            }
            beyond = best != NoRow && best != 0;
        }
    } else {
        // One search object serves all ranges, so the best value of an earlier range is carried
        // into the next.
        ClosestSearch search(t, above);
        // The values where they are stored, a range at a time: the set's lock is held for one range.
        for (unsigned start = 0; start < size;) {
            unsigned count = std::min(size - start, ClosestSearchRange);
            search.mStart = start;
            const ZData::DataError::Enum read = in->ScanDataRangeAtIndex(start, count, search);
            if (read != ZData::DataError::NoError) {
                clear();
                return read;
            }
            // A scan that delivers nothing would leave start where it is and the loop would not
            // end.
            if (count == 0)
                break;
            // Moves on by the rows delivered, not by those asked for, so a short read skips
            // nothing.
            start += count;
        }
        best = search.mBest;
        bestValue = search.mBestValue;
        // Another value lies beyond the best one when the farthest differs from it, whatever order
        // the data came in.
        const double farthest = search.mSearch.farthest;
        // Searching below 10 among 3 and 7 finds 7 with 3 as the farthest, so there is more
        // beyond. With 7 alone the farthest is the best value itself and there is not. The
        // difference must exceed the epsilon, so near repeats of the best value do not count.
        beyond = best != NoRow && farthest != bestValue.GetNumber() &&
                 CompareNumbers(farthest, bestValue.GetNumber()) != 0;
    }
    if (best == NoRow) {
        clear();
        return ZData::DataError::NoError;
    }
    // The text goes straight into the caller's variable, so a failed read has to clear it again.
    // The value and the row are handed over only after this read has succeeded.
    const ZData::DataError::Enum read = in->GetDataAtIndex(best, text);
    if (read != ZData::DataError::NoError) {
        clear();
        return read;
    }
    value = bestValue;
    index = best;
    return ZData::DataError::NoError;
}

// ---- sizes, properties, units ----

unsigned ZDataBundle::GetDataSizeForInput(unsigned input) const {
    // An index without an input gives 0, the same answer as an input without data.
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDataSize() : 0;
}

ZData::DataError::Enum ZDataBundle::GetTypicalDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                                ZDataValue &maximum) const {
    // Emptied before the input is looked up, so a caller that ignores the error does not go on
    // with an old range. The two range queries that follow do the same.
    minimum.SetEmpty();
    maximum.SetEmpty();
    const ZDataInput *in = GetInput(input);
    return in ? in->GetTypicalDataRange(minimum, maximum) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::GetDefaultDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                                ZDataValue &maximum) const {
    minimum.SetEmpty();
    maximum.SetEmpty();
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDefaultDataRange(minimum, maximum) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::GetDataRangeForInput(unsigned input, ZDataValue &minimum, ZDataValue &maximum,
                                                         bool &invalid) const {
    minimum.SetEmpty();
    maximum.SetEmpty();
    // Starts as true so that an index without an input also reports its range as invalid.
    invalid = true;
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDataRange(minimum, maximum, invalid) : ZData::DataError::InputIndexInvalid;
}

bool ZDataBundle::IsInputDataEditable(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in && in->IsDataEditable();
}

int ZDataBundle::GetSmoothingValueForInput(unsigned input) const {
    ZDataInput *in = GetInput(input);
    // The strength is the first parameter of the smoothing adapter's token; 0 means there is no
    // such adapter.
    const ZDataAdapter *smoothing = in ? in->FindDataAdapter(ZData::DataAdapterType::Smooth, true) : nullptr;
    return smoothing ? smoothing->GetAdapterToken().GetParameter1().toInt() : 0;
}

ZDataToken ZDataBundle::GetPersistableDataTokenForInput(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in ? GetPersistableDataTokenForInput(*in) : ZDataToken();
}

// For an independent source, the token names the kind of measurement rather than the particular
// one. Only the source id is exchanged; the rest of the input's token stays. Other sources keep
// their token as it is.
ZDataToken ZDataBundle::GetPersistableDataTokenForInput(const ZDataInput &input) const {
    ZDataToken token = input.GetDataToken();
    const ZData::IDataSource *source = input.GetDataSource();
    if (!source || !ZData::DataSourceType::IsIndependentMeasurementType(source->GetDataSourceType()))
        return token;
    // If no kind can be found the id would be null, so the input's own id is kept.
    if (const ZDataToken kind = KindTokenOf(source); !kind.GetDataSourceID().IsNull())
        token.SetDataSourceID(kind.GetDataSourceID());
    return token;
}

// Starts from the source's or the kind's token, not from the input's own as the persistable form
// does. The unit is then replaced by the one the input currently uses. Without a source the result
// is an empty token.
ZDataToken ZDataBundle::GetGeneralDataTokenForInput(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    const ZData::IDataSource *source = in ? in->GetDataSource() : nullptr;
    if (!source)
        return ZDataToken();
    ZDataToken token = ZData::DataSourceType::IsIndependentMeasurementType(source->GetDataSourceType())
                           ? KindTokenOf(source)
                           : source->GetDataToken();
    return ZDataToken(token.GetDataSourceID(), token.GetDataSetID(), token.GetDataSourceType(), in->GetCurrentUnit());
}

QString ZDataBundle::GetQualifiedSourceNameForInput(unsigned input, ZData::NamingConventionID::Enum convention,
                                                    ZData::NamingQualifierMask::Enum mask) const {
    const ZDataInput *in = GetInput(input);
    if (!in || !in->GetDataSource())
        return QString();
    return WithQuickCalc(*in, in->GetDataSource()->GetQualifiedName(convention, mask), mask, false);
}

// Adds the channel qualifier first and the quick calculation afterwards, so the calculation is
// applied to the qualified name. An index without an input gives the name back unchanged.
QString ZDataBundle::GetQualifiedCustomNameForInput(unsigned input, const QString &name,
                                                    ZData::NamingQualifierMask::Enum mask) const {
    const ZDataInput *in = GetInput(input);
    if (!in)
        return name;
    QString qualified = name;
    if ((mask & ZData::NamingQualifierMask::ChannelQualifier) && in->GetDataSource())
        qualified = QStringHelper::BuildDataName(name, in->GetDataSource()->GetDataSourceNameQualifier(), false);
    return WithQuickCalc(*in, qualified, mask, false);
}

QString ZDataBundle::GetQualifiedUnitNameForInput(unsigned input, ZData::NamingQualifierMask::Enum mask) const {
    const ZDataInput *in = GetInput(input);
    if (!in)
        return QString();
    QString unit;
    GetCurrentUnitForInput(input, unit);
    // An empty unit stays empty, because WithQuickCalc does not decorate empty text.
    return WithQuickCalc(*in, unit, mask, true);
}

bool ZDataBundle::GetDataSymbolForInput(unsigned input, ZDataSymbol &symbol) const {
    const ZDataInput *in = GetInput(input);
    return in && in->GetDataSymbol(symbol);
}

// The cast fails for a source that is not an independent measurement, and the answer is then an
// empty token, the same as without a repository. Callers test its id for null.
ZDataToken ZDataBundle::KindTokenOf(const ZData::IDataSource *source) {
    const auto *independent = dynamic_cast<const ZData::IIndependentMeasurement *>(source);
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!independent || !repository)
        return ZDataToken();
    return repository->GetIndependentMeasurementTypeDataToken(independent->GetIndependentMeasurementType());
}

QString ZDataBundle::WithQuickCalc(const ZDataInput &input, const QString &text, ZData::NamingQualifierMask::Enum mask,
                                   bool isUnit) {
    // The mask is tested bit by bit: 6 contains the bit 4 and asks for the calculation, 3 does
    // not.
    if (!(mask & QuickCalcQualifier) || text.isEmpty())
        return text;
    // The lookup is not a const method, hence the cast; the adapter found is only read here.
    const ZDataAdapter *quick = const_cast<ZDataInput &>(input).FindDataAdapter(ZData::DataAdapterType::QuickCalc, true);
    if (!quick)
        return text;
    const auto type = ZData::QuickCalcType::Enum(quick->GetAdapterToken().GetParameter1().toInt());
    return ZQuickCalcAdapter::FormatQuickCalcName(type, text, isUnit);
}

// Uses the same conditions under which the closest-value search bisects. Without data, without set
// information or with buffered storage the answer is false, even if the rows happen to be in
// order.
bool ZDataBundle::IsInputDataSortedAsceding(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    if (!in || !in->IsConnectedToData() || in->HasBufferedStorage() || !in->GetDataSetInfo())
        return false;
    return in->GetDataSetInfo()->IsDependentDataSortedAscending();
}

bool ZDataBundle::InputIsSingleValueType(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in && in->GetDataSource() && ZData::DataSourceType::IsConstant(in->GetDataSource()->GetDataSourceType());
}

bool ZDataBundle::InputIsMeasurementType(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    if (!in)
        return false;
    // An input that exists but has no source yet counts as a measurement, whereas
    // InputIsSingleValueType answers false for it.
    return !in->GetDataSource() || ZData::DataSourceType::IsDataMeasurement(in->GetDataSource()->GetDataSourceType());
}

void ZDataBundle::GetCurrentUnitForInput(unsigned input, QString &unit) const {
    unit.clear();
    const ZDataInput *in = GetInput(input);
    if (!in)
        return;
    constexpr auto Custom = ZData::UnitType::Enum(0x8000);
    const ZData::UnitType::Enum current = in->GetCurrentUnit();
    // The name of a custom unit is known to the source, not looked up in the catalogue. Without a
    // source the text stays empty.
    if (current == Custom) {
        if (in->GetDataSource())
            unit = in->GetDataSource()->GetDefaultUnitString();
        return;
    }
    // Without a catalogue the unit stays the empty string set at the start.
    if (ZData::IUnitCatalogue *catalogue = ZUnitManager::GetUnitCatalogue())
        unit = catalogue->GetLocalizedUnitName(current);
}

// ---- offsets ----

ZData::DataError::Enum ZDataBundle::OffsetInputData(unsigned input, double offset) {
    // Sets the offset outright, replacing the one in force; OffsetInputDataByDelta adds to it. The
    // amount is given in the input's current unit.
    ZDataInput *in = GetInput(input);
    if (!in)
        return ZData::DataError::InputIndexInvalid;
    if (!in->IsConnectedToData() || !in->GetDataSource() || !in->GetDataSetInfo())
        return ZData::DataError::NoDataConnection;
    ZDataValue value(offset);
    // The repository takes the offset in the unit of the stored data, so the number goes through
    // the input's converter first.
    if (in->HasUnitConverter())
        in->GetUnitConverter().ConvertDataValueIn(value);
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository)
        return ZData::DataError::NoDataConnection;
    return repository->OffsetDependentData(in->GetDataSource()->GetDataSourceID(), in->GetDataSetID(),
                                           value.GetNumber());
}

ZData::DataError::Enum ZDataBundle::OffsetInputDataByDelta(unsigned input, double delta) {
    ZDataInput *in = GetInput(input);
    if (!in)
        return ZData::DataError::InputIndexInvalid;
    if (!in->IsConnectedToData() || !in->GetDataSource() || !in->GetDataSetInfo())
        return ZData::DataError::NoDataConnection;
    // A delta converts by the scale alone: the difference of two converted values.
    double converted = delta;
    // Subtracting the converted zero removes the constant part of the conversion. With Fahrenheit
    // shown and Celsius stored, a delta of 18 becomes -7.78 - (-17.78) = 10; converted directly it
    // would be -7.78.
    if (in->HasUnitConverter()) {
        ZDataValue zero(0.0), moved(delta);
        const ZUnitConverter converter = in->GetUnitConverter();
        converter.ConvertDataValueIn(zero);
        converter.ConvertDataValueIn(moved);
        // If either conversion comes back empty there is no meaningful difference, and NaN is
        // passed on.
        converted = moved.IsEmpty() || zero.IsEmpty() ? ZDoubleHelper::Nan : moved.GetNumber() - zero.GetNumber();
    }
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository)
        return ZData::DataError::NoDataConnection;
    // The repository expects the whole offset, so the delta is added to the one in force: 1.5 with
    // a delta of 0.5 gives 2.0. Both are in the unit of the stored data at this point.
    return repository->OffsetDependentData(in->GetDataSource()->GetDataSourceID(), in->GetDataSetID(),
                                           in->GetDataSetInfo()->GetCurrentDependentValueOffset() + converted);
}

bool ZDataBundle::CanOffsetInputData(unsigned input) const {
    ZDataInput *in = GetInput(input);
    if (!in || !in->GetDataSetInfo())
        return false;
    // An input whose values already pass through one of these adapters cannot be offset, whatever
    // its data set allows.
    for (const auto type : {ZData::DataAdapterType::QuickCalc, ZData::DataAdapterType::Offset,
                            ZData::DataAdapterType::Smooth})
        if (in->FindDataAdapter(type, true))
            return false;
    return in->GetDataSetInfo()->CanOffsetDependentValues();
}

double ZDataBundle::GetCurrentOffsetValueForInput(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    if (!in)
        return 0.0;
    // The offset is kept in the unit of the stored data. A missing data set counts as offset 0,
    // which still goes through the converter if there is one.
    const double offset = in->GetDataSetInfo() ? in->GetDataSetInfo()->GetCurrentDependentValueOffset() : 0.0;
    if (!in->HasUnitConverter())
        return offset;
    ZDataValue value(offset);
    // The opposite direction to OffsetInputData: from the stored unit to the one the input shows.
    // An empty result is reported as NaN.
    in->GetUnitConverter().ConvertDataValueOut(value);
    return value.IsEmpty() ? ZDoubleHelper::Nan : value.GetNumber();
}

// ---- bundle-wide settings ----

void ZDataBundle::SetDataAccessDuringReplay(bool access) {
    // Passing the setting already in force does not touch the inputs.
    if (access == mDataAccessDuringReplay)
        return;
    mDataAccessDuringReplay = access;
    SetAllInputsToCurrentDataAccessMode();
}

// The new mode is stored first because the steps after it are to work with it: the alignment mode
// is checked, then the inputs' access mode is set, and the alignment is reset last.
void ZDataBundle::SetFrameMode(ZData::FrameMode::Enum mode) {
    if (mode == mFrameMode)
        return;
    mFrameMode = mode;
    CheckCurrentAlignmentMode();
    SetAllInputsToCurrentDataAccessMode();
    // With no input connected there is nothing to realign, and the mode is simply kept for later.
    if (std::any_of(mInputs.cbegin(), mInputs.cend(), [](const auto &in) { return in->IsConnectedToData(); }))
        ResetAlignment(ZData::BundleDataChangeAction::FrameModeChanged, ZData::DataValueChangeAction::Undefined, false);
}
