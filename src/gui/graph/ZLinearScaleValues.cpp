/*
 * Chooses the gridlines for a range of values: the size of a major division, the first line, and
 * the counts of major and minor divisions. Sizes come from a table of steps, scaled by a power of
 * ten for numbers and taken as seconds for dates, and a search walks an index through that table.
 * Set the range first, since the table for dates depends on it; then the division count can be
 * fitted to the ruler length reported by the owner. A second search keeps the line count fixed and
 * varies the size, so that the grid lines up with another axis. All of them work directly on
 * mState, so a search that may fail saves a copy and puts it back.
 */
#include "gui/graph/ZLinearScaleValues.h"

#include "gui/graph/IScaleValueControllerOwner.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Relative spacing of doubles near 1. Multiplied by the magnitude of the range's ends, it gives
// the narrowest width that can still be told apart.
constexpr double DoubleEpsilon = 2.220446049250313e-16;
// The narrowest range kept: ruler lengths divided by it stay finite pixel scales.
constexpr double SmallestRange = 1e-290;
// Most major divisions kept in each mode, whatever the ruler would allow; RepairDivisions uses the
// same limits to judge a restored step.
constexpr double NumericDivisionCap = 30;
constexpr double DateTimeDivisionCap = 100;
// Bounds the step searches; every search ends long before on sane ranges.
constexpr int SearchLimit = 4000;

// Part of the file format: saving and restoring must use the same name, or stored settings are not
// found.
const char *const ElementName = "ZLinearAxisScaleValueController";

bool IsFiniteNumber(double x) {
    return std::isfinite(x);
}

} // namespace

// The owner is held as a plain pointer and may be null; the division limits then fall back to 10
// at most and 0 at least. The table is built here so that steps exist before a range is set.
ZLinearScaleValues::ZLinearScaleValues(IScaleValueControllerOwner *owner)
    : mOwner(owner) {
    BuildTickSettings();
}

ZLinearScaleValues::~ZLinearScaleValues() = default;

// Grades a range in seconds, from fine to coarse. Upper bounds are exclusive, so 149 gives level 0
// and 150 gives level 1. A NaN range fails each comparison and ends at level 6.
int ZLinearScaleValues::DateTimeLevel(double range) {
    if (range < 150)
        return 0;
    if (range < 21600)
        return 1;
    if (range < 259200)
        return 2;
    if (range < 1123200)
        return 3;
    if (range < 5184000)
        return 4;
    if (range < 63072000)
        return 5;
    return 6;
}

// Fills the table with pairs of step and minor division count, in rising order of step, which the
// searches rely on. It also resets the selected index to 0, so a caller that wants to keep its
// index has to put it back afterwards.
void ZLinearScaleValues::BuildTickSettings() {
    mState.currentlySelectedTickSettingsIndex = 0;
    if (!IsDateTimeMode()) {
        // These steps are multiplied by ten to the range exponent: with exponent 2 they mean 10,
        // 20 and 50.
        mTickSettings = {{0.1, 5}, {0.2, 4}, {0.5, 5}};
        mMinorChoices = {2, 4, 5, 10};
        mMantissaUpperBound = 10;
        mMantissaLowerBound = 1;
        mExponentStep = 1;
        return;
    }
    // Dates have no free choice of minor count. The empty list is what makes the manual minor
    // control do nothing in this mode.
    mMinorChoices.clear();
    switch (DateTimeLevel(mState.unitRange)) {
    case 0:
        mTickSettings = {{1, 5}, {2, 4}, {5, 5}, {30, 3}, {60, 6}};
        break;
    case 1:
        mTickSettings = {{60, 6}, {300, 5}, {900, 4}, {1800, 6}};
        break;
    case 2:
        mTickSettings = {{3600, 6}, {21600, 6}, {43200, 6}};
        break;
    case 3:
        mTickSettings = {{86400, 4}};
        break;
    case 4:
        mTickSettings = {{604800, 7}};
        break;
    case 5:
        mTickSettings = {{2592000, 4}};
        break;
    default:
        mTickSettings = {{31536000, 2}, {157680000, 2}, {315360000, 5}, {3153600000, 2}};
        break;
    }
}

// Gives 0 for an empty table too, so the result is a valid subscript only after the caller has
// checked that the table has entries.
int ZLinearScaleValues::ClampedIndex(int index) const {
    if (mTickSettings.empty() || index < 0)
        return 0;
    return std::min(index, static_cast<int>(mTickSettings.size()) - 1);
}

double ZLinearScaleValues::Step(int index) const {
    return mTickSettings.empty() ? 1.0 : mTickSettings[static_cast<std::size_t>(ClampedIndex(index))].first;
}

double ZLinearScaleValues::MaximumDivisions() const {
    // A ruler narrower than one label still gets two divisions: fewer would drive the step search
    // to an infinite size.
    return std::max(2.0, mOwner ? mOwner->GetMaximumNumberOfMajorDivisions() : 10.0);
}

double ZLinearScaleValues::MinimumDivisions() const {
    return mOwner ? mOwner->GetMinimumNumberOfMajorDivisions() : 0.0;
}

// Counts from the line at or below the minimum, not from the minimum itself. For -3 to 12 with
// size 5 the first line is -5, and 17 / 5 rounds up to 4 divisions, ending at 15. The extra
// division covers a product that rounding left just short of the maximum. The size must not be
// zero.
double ZLinearScaleValues::CountMajorDivisions(double size) const {
    const double first = std::floor(mState.minimumUnitValue / size) * size;
    double n = std::ceil((mState.maximumUnitValue - first) / size);
    if (first + n * size < mState.maximumUnitValue)
        n += 1;
    return n;
}

// Takes the ends in either order. On false nothing has been changed; equal ends, NaN, infinities
// and a width that overflows are refused.
bool ZLinearScaleValues::SetUnitMinimumAndMaximumValues(double a, double b) {
    if (a == b || !IsFiniteNumber(a) || !IsFiniteNumber(b) || !IsFiniteNumber(b - a))
        return false;
    double minimum = std::min(a, b);
    double maximum = std::max(a, b);
    // The epoch is second 0; the smaller end is the one that must not lie before it.
    if (IsDateTimeMode() && (minimum < 0 || maximum - minimum < 2))
        return false;

    // Keep the range a few ulps of its larger end wide, for ends of any magnitude.
    double g = std::max(std::fabs(a), std::fabs(b));
    // The loops find k such that 10^k lies above the larger end by at most a factor of ten. For
    // 250 k becomes 3, so the guard is about 2.2e-13; for 0.05 it becomes -1. The limits on k keep
    // the power within the range of a double.
    int k = 1;
    while (g >= 10 && k < 308) {
        g /= 10;
        ++k;
    }
    while (g < 1 && k > -290) {
        g *= 10;
        --k;
    }
    const double guard = std::max(std::pow(10.0, k) * DoubleEpsilon, SmallestRange);
    // A range that is too narrow is widened by the same amount at both ends, so its middle stays
    // in place.
    if (maximum - minimum < guard) {
        const double push = (guard - (maximum - minimum)) / 2;
        minimum -= push;
        maximum += push;
    }

    // Stored before the tables are rebuilt, because BuildTickSettings reads unitRange to pick the
    // level for dates.
    mState.minimumUnitValue = minimum;
    mState.maximumUnitValue = maximum;
    mState.unitRange = maximum - minimum;
    if (IsDateTimeMode()) {
        RecalculateTickSettingsForDateTime();
        AdjustStartingDivisionForDateTime();
    } else {
        // The present division size survives a change of range, so the gridlines slide with the
        // values; only a size that cannot be divided by is replaced. Fitting the size to the new
        // width is left to SetDesiredNumberOfMajorDivisions.
        BuildTickSettings();
        if (!(mState.majorDivisionSize > 0) || !IsFiniteNumber(mState.majorDivisionSize))
            mState.majorDivisionSize = 10;
        AdjustStartingDivision();
    }
    // Records the range after widening, so the commanded and shown ranges agree here.
    mState.lastCommandedMinimum = minimum;
    mState.lastCommandedMaximum = maximum;
    return true;
}

// Notes a range that is wanted without showing it. GetCommandedDataViewableStatus and
// SetRequiredNumberOfDivisions later compare the grid with it.
bool ZLinearScaleValues::SetLastCommandedUnitMinimumAndMaximumValues(double a, double b) {
    if (a == b)
        return false;
    if (std::isnan(a) || std::isnan(b))
        return false; // nothing recorded: a NaN range cannot be brought into view
    mState.lastCommandedMinimum = std::min(a, b);
    mState.lastCommandedMaximum = std::max(a, b);
    return true;
}

ZLinearAxisTypes::ViewableStatus::Enum ZLinearScaleValues::GetCommandedDataViewableStatus() const {
    return RangeStatus(mState.lastCommandedMinimum, mState.lastCommandedMaximum, mState.minimumUnitValue,
                       mState.maximumUnitValue);
}

// Says how the commanded range lies against the shown one. The order of the tests matters:
// separate ranges are sorted out first, and equal ranges count as in view because that test
// precedes the one for clipping. Ends that touch count as visible. A commanded 0 to 10 against a
// view of 5 to 20 gives MaximumOnlyInView.
ZLinearAxisTypes::ViewableStatus::Enum ZLinearScaleValues::RangeStatus(double cmin, double cmax, double min,
                                                                       double max) {
    using namespace ZLinearAxisTypes::ViewableStatus;
    if (cmin > max)
        return AboveView;
    if (cmax < min)
        return BelowView;
    if (cmin >= min && max >= cmax)
        return InView;
    if (cmin <= min && max <= cmax)
        return BothClipped;
    if (cmin >= min && max <= cmax)
        return MinimumOnlyInView;
    if (max >= cmax && cmin <= min)
        return MaximumOnlyInView;
    // Ordinary numbers have all been sorted by now; only a NaN end gets here.
    return BothClipped;
}

// Splits a value into mantissa and power of ten: 250 becomes 2.5 and 2. The upper bound is itself
// allowed, so 1000 gives 10 and 2, not 1 and 3. Zero and negative values are raised to the
// smallest normal double, NaN counts as 1, and the exponent limits keep later powers of ten finite
// and above zero.
void ZLinearScaleValues::ComputeMantissaAndExponent(double value, double &mantissa, double &exponent) const {
    double x = std::clamp(value, 2.2250738585072014e-308, 1.7976931348623157e308);
    if (std::isnan(value))
        x = 1;
    double e = 0;
    while (x > mMantissaUpperBound) {
        if (e >= 307) {
            x = 1;
            e = 306;
            break;
        }
        e += 1;
        x /= 10;
    }
    while (x < mMantissaLowerBound) {
        if (e <= -305) {
            x = 1;
            e = -305;
            break;
        }
        e -= 1;
        x *= 10;
    }
    mantissa = x;
    exponent = e;
}

// Moves the first line to the multiple of the size at or below the minimum and counts again.
// Locked end points leave the grid exactly as it is.
void ZLinearScaleValues::AdjustStartingDivision() {
    if (mState.lockEndPoints)
        return;
    const double size = mState.majorDivisionSize;
    mState.firstMajorDivisionValue = std::floor(mState.minimumUnitValue / size) * size;
    mState.numberOfMajorDivisions = CountMajorDivisions(size);
    if (mState.manuallyControlScaleSettings || mState.manuallyControlMinorDivisionCount)
        return;
    // Exact comparison works because ApplyCurrentTickSettings forms the size from the same
    // product. A size from elsewhere may match no entry, and the minor count then stays as it was.
    const double scale = std::pow(10.0, mState.unitRangeExponent);
    for (const auto &[step, minors] : mTickSettings)
        if (scale * step == size) {
            mState.numberOfMinorDivisions = minors;
            break;
        }
}

// Commits one table entry as the division size. An index outside the table means the first entry.
// In numeric mode the result says whether the stored index changed, not whether the size did, so
// SetDesiredNumberOfMajorDivisions compares the sizes itself.
bool ZLinearScaleValues::ApplyCurrentTickSettings(int index) {
    if (IsDateTimeMode()) {
        ApplyDateTimeTickSettings();
        return true;
    }
    const int d = index >= 0 && index < static_cast<int>(mTickSettings.size()) ? index : 0;
    const double size = std::pow(10.0, mState.unitRangeExponent) * Step(d);
    mState.majorDivisionSize = size;
    // Needed although AdjustStartingDivision counts again: with locked end points that call
    // returns at once, and this count is the one that remains.
    mState.numberOfMajorDivisions = CountMajorDivisions(size);
    if (mState.manuallyControlMinorDivisionCount && !mMinorChoices.empty()) {
        TakeMinorChoice();
    } else if (!mTickSettings.empty()) {
        mState.numberOfMinorDivisions = mTickSettings[static_cast<std::size_t>(d)].second;
    }
    const bool changed = mState.currentlySelectedTickSettingsIndex != d;
    mState.currentlySelectedTickSettingsIndex = d;
    AdjustStartingDivision();
    return changed;
}

// Goes to the next larger step. Past the last entry it wraps to the first with the exponent
// raised, so 0.5 * 10^2 = 50 is followed by 0.1 * 10^3 = 100.
void ZLinearScaleValues::IncrementTickSettingIndex() {
    int index = ClampedIndex(mState.currentlySelectedTickSettingsIndex) + 1;
    if (index >= static_cast<int>(mTickSettings.size())) {
        index = 0;
        mState.unitRangeExponent += mExponentStep;
    }
    TakeTickIndex(index);
}

// Goes to the next smaller step, wrapping the other way: 0.1 * 10^2 = 10 is followed by 0.5 * 10^1
// = 5.
void ZLinearScaleValues::DecrementTickSettingIndex() {
    int index = ClampedIndex(mState.currentlySelectedTickSettingsIndex) - 1;
    if (index < 0) {
        index = std::max(0, static_cast<int>(mTickSettings.size()) - 1);
        mState.unitRangeExponent -= mExponentStep;
    }
    TakeTickIndex(index);
}

// Keeps size and count in step with the index, since the searches test both after each move. The
// first line is left for AdjustStartingDivision to place.
void ZLinearScaleValues::TakeTickIndex(int index) {
    mState.currentlySelectedTickSettingsIndex = index;
    mState.majorDivisionSize = std::pow(10.0, mState.unitRangeExponent) * Step(index);
    mState.numberOfMajorDivisions = CountMajorDivisions(mState.majorDivisionSize);
}

bool ZLinearScaleValues::UseNextTickSettings() {
    IncrementTickSettingIndex();
    return ApplyCurrentTickSettings(mState.currentlySelectedTickSettingsIndex);
}

bool ZLinearScaleValues::UsePreviousTickSettings() {
    DecrementTickSettingIndex();
    return ApplyCurrentTickSettings(mState.currentlySelectedTickSettingsIndex);
}

// Finds the step nearest to the wanted division count that still fits the ruler, then places the
// lines. Manual scale control refuses it. Dates ignore the wanted count and fit themselves to the
// ruler alone.
bool ZLinearScaleValues::SetDesiredNumberOfMajorDivisions(double desired) {
    if (mState.manuallyControlScaleSettings)
        return false;
    if (IsDateTimeMode()) {
        ApplyDateTimeTickSettings();
        return true;
    }
    if (mState.minimumUnitValue < 0 && mState.maximumUnitValue > 0 && desired <= 1)
        desired = 5;
    // Written as a negation so that NaN is caught along with zero and negative counts.
    if (!(desired > 0))
        desired = 1;
    mState.desiredNumberOfMajorDivisions = desired;
    const double target = mState.unitRange / desired;
    const double size = mState.majorDivisionSize, first = mState.firstMajorDivisionValue;
    const double count = mState.numberOfMajorDivisions, minors = mState.numberOfMinorDivisions;
    // Earlier searches have moved the exponent, so it is taken afresh from the range before the
    // walk begins.
    ComputeMantissaAndExponent(mState.unitRange, mState.unitRangeMantissa, mState.unitRangeExponent);
    ApplyCurrentTickSettings(mState.currentlySelectedTickSettingsIndex);
    // The step of the present index already fits; it may still differ from the step shown until
    // now (the range's exponent was taken anew), and whoever draws the grid must hear of that.
    if (mState.majorDivisionSize == target)
        return mState.majorDivisionSize != size || mState.firstMajorDivisionValue != first ||
               mState.numberOfMajorDivisions != count || mState.numberOfMinorDivisions != minors;

    const double maxCount = MaximumDivisions();
    int guard = 0;
    // Both walks go one step too far and then come back. For 0 to 100 with 8 wanted the target is
    // 12.5; on a ruler with room for 100 divisions the walk from 1 goes over 2, 5 and 10 to 20 and
    // returns to 10. Too many divisions end a walk early.
    if (mState.majorDivisionSize > target) {
        while (mState.majorDivisionSize > target && guard++ < SearchLimit) {
            DecrementTickSettingIndex();
            if (mState.numberOfMajorDivisions > maxCount)
                break;
        }
        IncrementTickSettingIndex();
    } else {
        while (target > mState.majorDivisionSize && guard++ < SearchLimit) {
            IncrementTickSettingIndex();
            if (mState.numberOfMajorDivisions > maxCount)
                break;
        }
        DecrementTickSettingIndex();
    }
    ApplyCurrentTickSettings(mState.currentlySelectedTickSettingsIndex);
    // Enlarges the step until the labels fit. A range across zero needs two divisions however
    // large the step is, which is why MaximumDivisions does not go below two.
    guard = 0;
    while (mState.numberOfMajorDivisions > maxCount && guard++ < SearchLimit)
        UseNextTickSettings();
    AdjustStartingDivision();
    // Cuts only the count, for rulers with room for more than the cap; the size stays.
    if (mState.numberOfMajorDivisions > NumericDivisionCap || !std::isfinite(mState.numberOfMajorDivisions))
        mState.numberOfMajorDivisions = NumericDivisionCap;
    return true;
}

// Decimals needed to write the division size. For 0.05 the exponent is -2 and the step 0.5 * 10 is
// whole, so two digits do. A step with a fraction left after that multiplication would need one
// more.
double ZLinearScaleValues::GetMajorDivisionDisplayDigitsToRightOfDecimal() const {
    double mantissa = 0, exponent = 0;
    ComputeMantissaAndExponent(mState.majorDivisionSize, mantissa, exponent);
    if (exponent >= 0)
        return 0;
    const double s = Step(mState.currentlySelectedTickSettingsIndex) * 10;
    return s == std::floor(s) ? -exponent : 1 - exponent;
}

// Switching manual control off keeps the present minor count until tick settings are applied
// again.
void ZLinearScaleValues::SetManuallyControlMinorDivisionCount(bool manual) {
    mState.manuallyControlMinorDivisionCount = manual;
    if (manual && !mMinorChoices.empty())
        TakeMinorChoice();
}

// The caller must have checked that there are choices; with an empty list the subscript would be
// out of bounds.
void ZLinearScaleValues::TakeMinorChoice() {
    // An index outside the choices (a damaged file, a shorter table) starts again at the first.
    if (mState.currentlySelectedMinorDivisionIndex < 0 ||
        mState.currentlySelectedMinorDivisionIndex >= static_cast<int>(mMinorChoices.size()))
        mState.currentlySelectedMinorDivisionIndex = 0;
    mState.numberOfMinorDivisions = mMinorChoices[static_cast<std::size_t>(mState.currentlySelectedMinorDivisionIndex)];
}

void ZLinearScaleValues::SetMajorDivisionSize(double size) {
    mState.majorDivisionSize = size;
    if (size == 1)
        qDebug() << "division size is 1";
}

// Rebuilding resets the index, so the size becomes the smallest step of the new level: a range of
// 7200 seconds gives 60. The fitting step is found later by ApplyDateTimeTickSettings.
void ZLinearScaleValues::RecalculateTickSettingsForDateTime() {
    BuildTickSettings();
    SetMajorDivisionSize(Step(mState.currentlySelectedTickSettingsIndex));
    if (std::isnan(mState.majorDivisionSize)) {
        qDebug() << "ApplyCurrentTickSettings NaN";
        mState.majorDivisionSize = 1;
    } else if (std::isinf(mState.majorDivisionSize)) {
        qDebug() << "ApplyCurrentTickSettings Infinity";
        mState.majorDivisionSize = 1;
    }
}

// Places the first line and corrects a count that was worked out from the width alone. From 3000
// to 24600 with size 3600 that count is 6, but the first line falls to 0 and six divisions end at
// 21600, so a seventh is added.
void ZLinearScaleValues::AdjustStartingDivisionForDateTime() {
    if (mState.lockEndPoints)
        return;
    const double size = mState.majorDivisionSize;
    const double first = std::floor(mState.minimumUnitValue / size) * size;
    mState.firstMajorDivisionValue = first;
    if (mState.minimumUnitValue > first && mState.maximumUnitValue > first + size * mState.numberOfMajorDivisions)
        mState.numberOfMajorDivisions += 1;
    if (!mTickSettings.empty())
        mState.numberOfMinorDivisions = mTickSettings[static_cast<std::size_t>(ClampedIndex(mState.currentlySelectedTickSettingsIndex))].second;
}

// Picks the first step whose count fits the ruler. For 7200 seconds and at most 10 divisions the
// counts are 120, 24 and 8, so the step of 900 is taken. Without an owner there is no ruler to
// fit, and the largest step is used.
void ZLinearScaleValues::ApplyDateTimeTickSettings() {
    if (mTickSettings.empty())
        BuildTickSettings();
    const int last = static_cast<int>(mTickSettings.size()) - 1;
    const double range = mState.unitRange;
    auto count = [range](double step) { return step == 0 ? 1.0 : std::ceil(range / step); };
    int index = 0;
    double c = count(Step(0));
    bool pastEnd = false;
    if (!mOwner) {
        index = last;
        c = count(Step(index));
    } else {
        const double maxCount = MaximumDivisions();
        while (c > maxCount) {
            if (index == last) {
                pastEnd = true;
                break;
            }
            ++index;
            c = count(Step(index));
        }
    }
    if (pastEnd || index == last) {
        // The largest step still gives too many: take up to a hundred divisions of it.
        const double size = Step(last);
        c = std::max(c, 1.0);
        while (c < DateTimeDivisionCap && range > c * size)
            c += 1;
    }
    // The order decides conflicts: the ruler's maximum is applied after its minimum and wins. When
    // even the largest step gave too many, only the fixed cap applies.
    c = std::max(c, MinimumDivisions());
    if (!pastEnd && mOwner)
        c = std::min(c, MaximumDivisions());
    c = std::min(c, DateTimeDivisionCap);
    index = ClampedIndex(index);
    mState.currentlySelectedTickSettingsIndex = index;
    mState.numberOfMajorDivisions = c;
    mState.numberOfMinorDivisions = mTickSettings[static_cast<std::size_t>(index)].second;
    SetMajorDivisionSize(Step(index));
    // Comes last because it reads the size, the count and the index set above.
    AdjustStartingDivisionForDateTime();
}

// Leaves a restored step alone if it is usable and gives no more divisions than the cap. Otherwise
// the step is derived anew from the range: for 0 to 100 with size 1 the numeric search starts at 1
// and passes 2 (50 divisions) to stop at 5 (20 divisions).
void ZLinearScaleValues::RepairDivisions() {
    const double cap = IsDateTimeMode() ? DateTimeDivisionCap : NumericDivisionCap;
    const double size = mState.majorDivisionSize;
    if (size > 0 && std::isfinite(size) && mState.unitRange / size <= cap)
        return;
    if (IsDateTimeMode()) {
        ApplyDateTimeTickSettings();
        return;
    }
    ComputeMantissaAndExponent(mState.unitRange, mState.unitRangeMantissa, mState.unitRangeExponent);
    ApplyCurrentTickSettings(mState.currentlySelectedTickSettingsIndex);
    int guard = 0;
    while (mState.numberOfMajorDivisions > cap && guard++ < SearchLimit)
        UseNextTickSettings();
}

// Appends a new child on each call, so call it once for an axis element; RestoreAttributes reads
// the first one.
void ZLinearScaleValues::SaveAttributes(QDomElement &axisElement) {
    if (axisElement.isNull()) {
        qWarning() << "ZLinearScaleValues::SaveAttributes: no axis element";
        return;
    }
    QDomElement e = axisElement.ownerDocument().createElement(ElementName);
    const ZLinearScaleValuesStateControls &s = mState;
    e.setAttribute("ZLASVCLockEndPoints", s.lockEndPoints ? 1 : 0);
    e.setAttribute("ZLASVCManuallyControlScaleSettings", s.manuallyControlScaleSettings ? 1 : 0);
    e.setAttribute("ZLASVCCurrentlySelectedTickSettingsIndex", s.currentlySelectedTickSettingsIndex);
    e.setAttribute("ZLASVCManuallyControlMinorDivisionCount", s.manuallyControlMinorDivisionCount ? 1 : 0);
    e.setAttribute("ZLASVCCurrentlySelectedMinorDivisionIndex", s.currentlySelectedMinorDivisionIndex);
    e.setAttribute("ZLASVCMinimumUnitValue", s.minimumUnitValue);
    e.setAttribute("ZLASVCMaximumUnitValue", s.maximumUnitValue);
    e.setAttribute("ZLASVCUnitRange", s.unitRange);
    e.setAttribute("ZLASVCDesiredNumberOfMajorDivisions", s.desiredNumberOfMajorDivisions);
    e.setAttribute("ZLASVCNumberOfMajorDivisions", s.numberOfMajorDivisions);
    e.setAttribute("ZLASVCNumberOfMinorDivisions", s.numberOfMinorDivisions);
    e.setAttribute("ZLASVCFirstMajorDivisionValue", s.firstMajorDivisionValue);
    e.setAttribute("ZLASVCMajorDivisionSize", s.majorDivisionSize);
    e.setAttribute("ZLASVCUnitRangeMantissa", s.unitRangeMantissa);
    e.setAttribute("ZLASVCUnitRangeExponent", s.unitRangeExponent);
    e.setAttribute("ZLASVCLastCommandedMinimum", s.lastCommandedMinimum);
    e.setAttribute("ZLASVCLastCommandedMaximum", s.lastCommandedMaximum);
    axisElement.appendChild(e);
}

// Reads the state back and accepts it only if its range is valid. Without the element nothing
// changes.
void ZLinearScaleValues::RestoreAttributes(QDomElement &axisElement) {
    const QDomElement e = axisElement.firstChildElement(ElementName);
    if (e.isNull())
        return;
    // A missing or malformed number reads as 0, which for the switches means off.
    auto readInt = [&e](const char *name) {
        bool ok = false;
        const int v = e.attribute(name).toInt(&ok);
        return ok ? v : 0;
    };
    auto readDouble = [&e](const char *name, double fallback) {
        if (!e.hasAttribute(name))
            return fallback;
        bool ok = false;
        const double v = e.attribute(name).toDouble(&ok);
        return ok ? v : fallback;
    };
    ZLinearScaleValuesStateControls s;
    s.lockEndPoints = readInt("ZLASVCLockEndPoints") != 0;
    s.manuallyControlScaleSettings = readInt("ZLASVCManuallyControlScaleSettings") != 0;
    // A negative index from a damaged file reads as the first entry.
    s.currentlySelectedTickSettingsIndex = std::max(0, readInt("ZLASVCCurrentlySelectedTickSettingsIndex"));
    s.manuallyControlMinorDivisionCount = readInt("ZLASVCManuallyControlMinorDivisionCount") != 0;
    s.currentlySelectedMinorDivisionIndex = 0;
    s.minimumUnitValue = readDouble("ZLASVCMinimumUnitValue", 0);
    s.maximumUnitValue = readDouble("ZLASVCMaximumUnitValue", 0);
    s.unitRange = readDouble("ZLASVCUnitRange", 0);
    s.desiredNumberOfMajorDivisions = readDouble("ZLASVCDesiredNumberOfMajorDivisions", 0);
    s.numberOfMajorDivisions = readDouble("ZLASVCNumberOfMajorDivisions", 0);
    s.numberOfMinorDivisions = readDouble("ZLASVCNumberOfMinorDivisions", 0);
    s.firstMajorDivisionValue = readDouble("ZLASVCFirstMajorDivisionValue", 0);
    s.majorDivisionSize = readDouble("ZLASVCMajorDivisionSize", 0);
    s.unitRangeMantissa = readDouble("ZLASVCUnitRangeMantissa", 0);
    s.unitRangeExponent = readDouble("ZLASVCUnitRangeExponent", 0);
    s.lastCommandedMinimum = readDouble("ZLASVCLastCommandedMinimum", s.minimumUnitValue);
    s.lastCommandedMaximum = readDouble("ZLASVCLastCommandedMaximum", s.maximumUnitValue);
    // An exponent this far out would turn the later powers of ten into infinity or zero.
    if (!std::isfinite(s.unitRangeExponent) || std::fabs(s.unitRangeExponent) > 400)
        s.unitRangeExponent = 0;

    // The range setter reads locks and sizes from mState, so the restored values must be in place
    // before it runs. The old state is kept to be put back whole if the range is refused, as when
    // both ends are missing and read as 0.
    const ZLinearScaleValuesStateControls previous = mState;
    mState = s;
    mState.currentlySelectedTickSettingsIndex = ClampedIndex(s.currentlySelectedTickSettingsIndex);
    if (!SetUnitMinimumAndMaximumValues(s.minimumUnitValue, s.maximumUnitValue)) {
        qWarning() << "ZLinearScaleValues::RestoreAttributes: keeping the range; refused"
                   << s.minimumUnitValue << s.maximumUnitValue;
        mState = previous;
        return;
    }
    // Repeated because the setter rebuilt the table for the restored range and reset the index to
    // 0.
    mState.currentlySelectedTickSettingsIndex = ClampedIndex(s.currentlySelectedTickSettingsIndex);
    RepairDivisions();
}

// ---- gridlines aligned with another axis ----

namespace {

using Status = ZLinearAxisTypes::ViewableStatus::Enum;

} // namespace

// Bounds a walk by passes through the table: with three numeric steps, 15 passes give 44 moves, or
// about 15 powers of ten.
int ZLinearScaleValues::GridSearchLimit(int perSetting) const {
    return perSetting * std::max(1, static_cast<int>(mTickSettings.size())) - 1;
}

// Lays out the grid for the present step. The lines are whole multiples of the size, so the line
// at zero keeps its place whatever the step: with first index -2, count 5 and size 10 the grid
// runs from -20 to 30. An index outside the table is reset in mState on the way.
void ZLinearScaleValues::ComputeCandidates(int, double firstMajorIndex, double divisionCount, double &size,
                                           double &first, double &last) {
    if (mState.currentlySelectedTickSettingsIndex < 0 ||
        mState.currentlySelectedTickSettingsIndex >= static_cast<int>(mTickSettings.size()))
        mState.currentlySelectedTickSettingsIndex = 0;
    size = std::pow(10.0, mState.unitRangeExponent) * Step(mState.currentlySelectedTickSettingsIndex);
    first = firstMajorIndex * size;
    last = first + divisionCount * size;
}

// Length of grid in use relative to the commanded range, for comparing steps. For a commanded 0 to
// 10 a grid of 5 to 20 gives 0.5. The result can exceed 1, as 0 to 20 gives 2. The caller must
// make sure that cmax is above cmin.
double ZLinearScaleValues::ComputeInViewRatio(double cmin, double cmax, double first, double last) {
    if (cmin > last || cmax < first)
        return 0.0;
    const double span = cmax - cmin;
    const bool minimumIn = cmin >= first && cmin <= last;
    const bool maximumIn = cmax >= first && cmax <= last;
    if ((minimumIn && maximumIn) || (cmin <= first && cmax >= last))
        return (last - first) / span;
    if (minimumIn)
        return (last - cmin) / span;
    if (maximumIn)
        return (cmax - first) / span;
    return 1.0;
}

ZLinearAxisTypes::ViewableStatus::Enum ZLinearScaleValues::GetViewableStatus(double value, double first,
                                                                             double last) {
    if (value > last)
        return Status::AboveView;
    if (value < first)
        return Status::BelowView;
    return Status::InView;
}

// Keeps the given line count and first index and looks only for the step that shows the commanded
// range best. Returns the new size, or 0 with the grid unchanged when the input is unusable or no
// step is found. The shown minimum and maximum are not touched.
double ZLinearScaleValues::SetRequiredNumberOfDivisions(double majorTickCount, double minorCount,
                                                        double firstMajorIndex,
                                                        ZLinearAxisTypes::ScaleValueDistribution::Enum distribution) {
    using namespace ZLinearAxisTypes::ScaleValueDistribution;
    const double cmin = std::min(mState.lastCommandedMinimum, mState.lastCommandedMaximum);
    const double cmax = std::max(mState.lastCommandedMinimum, mState.lastCommandedMaximum);
    if (!std::isfinite(majorTickCount) || majorTickCount <= 0 || !std::isfinite(firstMajorIndex) ||
        !std::isfinite(minorCount) || minorCount < 0 || !(cmax > cmin) || mTickSettings.empty())
        return 0.0;
    // A grid wholly on one side of zero cannot show a range wholly on the other, so no search is
    // started.
    switch (distribution) {
    case AtOrAboveZero:
        if (cmax < 0)
            return 0.0;
        break;
    case BelowZero:
        if (cmin >= 0)
            return 0.0;
        break;
    case SpansMostlyNegative:
    case SpansMostlyPositive:
        break;
    default:
        return 0.0;
    }
    // The search walks through mState itself. Only its index and exponent are taken over;
    // everything else goes back before the result is judged.
    const ZLinearScaleValuesStateControls saved = mState;
    double size = 0, first = 0, last = 0;
    ComputeCandidates(0, firstMajorIndex, majorTickCount, size, first, last);
    const bool found = FixedGridlinesMaximizeView(distribution, cmin, cmax, firstMajorIndex, majorTickCount);
    const int index = mState.currentlySelectedTickSettingsIndex;
    const double exponent = mState.unitRangeExponent;
    mState = saved;
    if (!found)
        return 0.0;
    size = std::pow(10.0, exponent) * Step(index);
    if (!std::isfinite(size) || size <= 0 || !std::isfinite(size * firstMajorIndex))
        return 0.0;
    mState.currentlySelectedTickSettingsIndex = index;
    mState.unitRangeExponent = exponent;
    mState.majorDivisionSize = size;
    mState.firstMajorDivisionValue = size * firstMajorIndex;
    mState.numberOfMajorDivisions = majorTickCount;
    mState.numberOfMinorDivisions = minorCount;
    return size;
}

// Leaves the chosen step in mState as index and exponent; false means that the limit ran out or
// the wanted value was passed.
bool ZLinearScaleValues::FixedGridlinesMaximizeView(int distribution, double cmin, double cmax, double f,
                                                    double count) {
    const int limit = GridSearchLimit(15);
    double size = 0, first = 0, last = 0;
    auto candidates = [&] { ComputeCandidates(0, f, count, size, first, last); };
    // Steps in one direction while the condition holds; false when the limit ran out first.
    auto stepWhile = [&](bool grow, const auto &condition) {
        for (int i = 0; condition(); ++i) {
            if (i >= limit)
                return false;
            grow ? IncrementTickSettingIndex() : DecrementTickSettingIndex();
            candidates();
        }
        return true;
    };
    candidates();
    switch (distribution) {
    case ZLinearAxisTypes::ScaleValueDistribution::AtOrAboveZero:
        // The lowest line is zero at any step, so only the upper end of the range has to be
        // fitted.
        if (f == 0)
            return FixedGridlinesMaximizeViewPoint(cmax, f, count);
        // Grows until the grid has passed the range, then walks back while the visible share does
        // not fall. For a commanded 0 to 10 with f 1 and count 2, starting at size 1, it grows to
        // 10, where the share is 0; 5 gives 0.5 and 2 gives 0.4, so 5 is kept.
        if (cmin <= 0) {
            if (!stepWhile(true, [&] { return cmax > first; }))
                return false;
            DecreaseGridSize(cmin, cmax, f, count, Status::AboveView);
        } else {
            if (!stepWhile(false, [&] { return cmin < last; }))
                return false;
            IncreaseGridSize(cmin, cmax, f, count, Status::BelowView);
        }
        return true;
    case ZLinearAxisTypes::ScaleValueDistribution::BelowZero:
        // The top line is zero here, so only the lower end matters; the rest mirrors the case
        // above zero.
        if (f + count == 0)
            return FixedGridlinesMaximizeViewPoint(cmin, f, count);
        if (cmax >= 0) {
            if (!stepWhile(true, [&] { return cmin < last; }))
                return false;
            DecreaseGridSize(cmin, cmax, f, count, Status::BelowView);
        } else {
            if (!stepWhile(false, [&] { return cmax > first; }))
                return false;
            IncreaseGridSize(cmin, cmax, f, count, Status::AboveView);
        }
        return true;
    default: {
        const Status status = RangeStatus(cmin, cmax, first, last);
        const bool clipped = status == Status::BothClipped || status == Status::MaximumOnlyInView ||
                             status == Status::BelowView;
        if ((clipped && (cmin >= 0 || f != 0)) || status == Status::AboveView ||
            status == Status::MinimumOnlyInView)
            return stepWhile(true, [&] { return RangeStatus(cmin, cmax, first, last) != Status::InView; });
        // Here f is 0 and the range begins below zero. No step can bring that lower end into the
        // grid, so only cmax is fitted.
        if (clipped) {
            if (cmax < last) {
                if (!stepWhile(false, [&] { return cmax < last; }))
                    return false;
                IncrementTickSettingIndex();
            } else if (cmax > last) {
                return stepWhile(true, [&] { return cmax > last; });
            }
            return true;
        }
        // Everything shows already, so the step shrinks until something is cut off and then goes
        // back by one. For -3 to 12 with f -1 and count 4, size 5 gives -5 to 15 and size 2 gives
        // -2 to 6, so 5 stays.
        if (!stepWhile(false, [&] { return RangeStatus(cmin, cmax, first, last) == Status::InView; }))
            return false;
        IncrementTickSettingIndex();
        return true;
    }
    }
}

// Fits a single value and reaches the same step from either side. For the value 12 with f 0 and
// count 5, growing from 1 stops at 5 (0 to 25); shrinking from 10 passes 5, loses the value at 2
// (0 to 10) and returns to 5.
bool ZLinearScaleValues::FixedGridlinesMaximizeViewPoint(double value, double f, double count) {
    const int limit = GridSearchLimit(50);
    double size = 0, first = 0, last = 0;
    ComputeCandidates(0, f, count, size, first, last);
    Status status = GetViewableStatus(value, first, last);
    for (int i = 0; i < limit; ++i) {
        switch (status) {
        case Status::BelowView:
            // Below a grid holding zero a larger step reaches it; below one above zero a smaller.
            (first <= 0 && last >= 0) ? IncrementTickSettingIndex() : DecrementTickSettingIndex();
            break;
        case Status::AboveView:
            IncrementTickSettingIndex();
            break;
        default:
            DecrementTickSettingIndex();
            break;
        }
        const Status before = status;
        ComputeCandidates(0, f, count, size, first, last);
        status = GetViewableStatus(value, first, last);
        if (before == Status::InView && status != Status::InView) {
            IncrementTickSettingIndex(); // the last step that still showed the value
            return true;
        }
        if (before != Status::InView && status == Status::InView)
            return true;
        if (before != Status::InView && status != before)
            return false; // the grid passed the value
    }
    return status == Status::InView;
}

double ZLinearScaleValues::IncreaseGridSize(double cmin, double cmax, double f, double count, Status target) {
    return AdjustGridSize(true, cmin, cmax, f, count, target);
}

double ZLinearScaleValues::DecreaseGridSize(double cmin, double cmax, double f, double count, Status target) {
    return AdjustGridSize(false, cmin, cmax, f, count, target);
}

// Moves step by step in one direction while the visible share does not fall. An equal share goes
// on, because the walk often starts where nothing shows and the share stays 0 for a while. The
// chosen step is left in mState.
double ZLinearScaleValues::AdjustGridSize(bool grow, double cmin, double cmax, double f, double count,
                                          Status target) {
    const ZLinearScaleValuesStateControls saved = mState;
    double size = 0, first = 0, last = 0;
    ComputeCandidates(0, f, count, size, first, last);
    double ratio = ComputeInViewRatio(cmin, cmax, first, last);
    Status status = RangeStatus(cmin, cmax, first, last);
    if (status == target || status == Status::InView || ratio < 0)
        return ratio;
    bool reached = false;
    const int limit = GridSearchLimit(5);
    for (int i = 0; i < limit; ++i) {
        const double previous = ratio;
        grow ? IncrementTickSettingIndex() : DecrementTickSettingIndex();
        ComputeCandidates(0, f, count, size, first, last);
        ratio = ComputeInViewRatio(cmin, cmax, first, last);
        status = RangeStatus(cmin, cmax, first, last);
        if (status == Status::InView) {
            // The whole commanded range shows: nothing better to find.
            if (target == Status::InView)
                mState = saved;
            return ratio;
        }
        // Reaching the target means that the grid has gone past the range, so the starting state
        // is put back below.
        if (status == target) {
            reached = true;
            break;
        }
        if (ratio < previous)
            break;
    }
    // Otherwise the last move made things worse or used up the limit, and it is taken back.
    if (reached) {
        mState = saved;
    } else {
        grow ? DecrementTickSettingIndex() : IncrementTickSettingIndex();
    }
    // The step may have changed since the last measurement, so the grid is laid out again before
    // the share is returned.
    ComputeCandidates(0, f, count, size, first, last);
    return ComputeInViewRatio(cmin, cmax, first, last);
}
