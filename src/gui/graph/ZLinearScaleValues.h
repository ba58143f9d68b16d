#pragma once

#include <QDomElement>

#include <utility>
#include <vector>

class IScaleValueControllerOwner;

namespace ZLinearAxisTypes {
// How a commanded range lies in a candidate range.
namespace ViewableStatus {
enum Enum { InView = 0, AboveView = 1, MinimumOnlyInView = 2, BothClipped = 3, MaximumOnlyInView = 4, BelowView = 5 };
}
// Where a range lies relative to zero.
namespace ScaleValueDistribution {
enum Enum { AtOrAboveZero = 0, BelowZero = 1, SpansMostlyNegative = 2, SpansMostlyPositive = 3 };
}
} // namespace ZLinearAxisTypes

// The complete scale state of an axis, copied as one value by the drag snapshot, the undo command
// and synchronisation.
struct ZLinearScaleValuesStateControls {
    bool lockEndPoints = false;
    bool manuallyControlScaleSettings = false;
    int currentlySelectedTickSettingsIndex = 0;
    bool manuallyControlMinorDivisionCount = false;
    int currentlySelectedMinorDivisionIndex = 0;
    double minimumUnitValue = 0;
    double maximumUnitValue = 1;
    double unitRange = 1;
    double desiredNumberOfMajorDivisions = 8;
    double numberOfMajorDivisions = 4;
    double numberOfMinorDivisions = 3;
    double firstMajorDivisionValue = 0;
    double majorDivisionSize = 10;
    double unitRangeMantissa = 1;
    double unitRangeExponent = 0;
    double lastCommandedMinimum = 0;
    double lastCommandedMaximum = 1;

    friend bool operator==(const ZLinearScaleValuesStateControls &a, const ZLinearScaleValuesStateControls &b) {
        return a.lockEndPoints == b.lockEndPoints && a.manuallyControlScaleSettings == b.manuallyControlScaleSettings &&
               a.currentlySelectedTickSettingsIndex == b.currentlySelectedTickSettingsIndex &&
               a.manuallyControlMinorDivisionCount == b.manuallyControlMinorDivisionCount &&
               a.currentlySelectedMinorDivisionIndex == b.currentlySelectedMinorDivisionIndex &&
               a.minimumUnitValue == b.minimumUnitValue && a.maximumUnitValue == b.maximumUnitValue &&
               a.unitRange == b.unitRange && a.desiredNumberOfMajorDivisions == b.desiredNumberOfMajorDivisions &&
               a.numberOfMajorDivisions == b.numberOfMajorDivisions &&
               a.numberOfMinorDivisions == b.numberOfMinorDivisions &&
               a.firstMajorDivisionValue == b.firstMajorDivisionValue && a.majorDivisionSize == b.majorDivisionSize &&
               a.unitRangeMantissa == b.unitRangeMantissa && a.unitRangeExponent == b.unitRangeExponent &&
               a.lastCommandedMinimum == b.lastCommandedMinimum && a.lastCommandedMaximum == b.lastCommandedMaximum;
    }
    friend bool operator!=(const ZLinearScaleValuesStateControls &a, const ZLinearScaleValuesStateControls &b) {
        return !(a == b);
    }
};

// The scale-value controller of an axis: the range, the size and placement of the major
// divisions chosen from a table of nice steps (1-2-5 in numeric mode, seconds to centuries in
// date/time mode) and the minor divisions. Owned by its axis, which it asks for the bounds of the
// division count; GUI thread only.
class ZLinearScaleValues {
public:
    using StepTable = std::vector<std::pair<double, double>>; // (step, minor count)

    explicit ZLinearScaleValues(IScaleValueControllerOwner *owner = nullptr);
    virtual ~ZLinearScaleValues();

    // The element "ZLinearAxisScaleValueController" inside the axis element.
    virtual void SaveAttributes(QDomElement &axisElement);
    virtual void RestoreAttributes(QDomElement &axisElement);

    // Either order; refuses (false, nothing changes) equal ends, ends that are not finite, a width
    // that overflows, and in date/time mode a minimum before the epoch or a range under 2 seconds.
    bool SetUnitMinimumAndMaximumValues(double a, double b);
    ZLinearAxisTypes::ViewableStatus::Enum GetCommandedDataViewableStatus() const;
    // False, storing nothing, for equal ends; ends that are not numbers store nothing.
    bool SetLastCommandedUnitMinimumAndMaximumValues(double a, double b);
    bool SetDesiredNumberOfMajorDivisions(double desired);
    bool ApplyCurrentTickSettings(int index);
    bool UseNextTickSettings();
    bool UsePreviousTickSettings();
    void IncrementTickSettingIndex();
    void DecrementTickSettingIndex();
    void AdjustStartingDivision();
    void ComputeMantissaAndExponent(double value, double &mantissa, double &exponent) const;
    double GetMajorDivisionDisplayDigitsToRightOfDecimal() const;
    void SetManuallyControlMinorDivisionCount(bool manual);
    void RecalculateTickSettingsForDateTime();
    void SetMajorDivisionSize(double size);

    // ---- gridlines aligned with another axis ----
    // Takes count major divisions (and minors) starting at firstMajorIndex x size, with the step on
    // the tick table that shows the most of the last commanded range. Answers the new major
    // division size; 0, changing nothing, when refused (a distribution that contradicts the
    // commanded range, one outside 0..3, a count that is not positive and finite) or when no step
    // fits.
    double SetRequiredNumberOfDivisions(double majorTickCount, double minorCount, double firstMajorIndex,
                                        ZLinearAxisTypes::ScaleValueDistribution::Enum distribution);
    // The grid of the current tick index (reason 0 only): size, first and last gridline.
    void ComputeCandidates(int reason, double firstMajorIndex, double divisionCount, double &size, double &first,
                           double &last);
    static double ComputeInViewRatio(double cmin, double cmax, double first, double last);
    static ZLinearAxisTypes::ViewableStatus::Enum GetViewableStatus(double value, double first, double last);
    // How the range cmin..cmax lies in first..last.
    static ZLinearAxisTypes::ViewableStatus::Enum RangeStatus(double cmin, double cmax, double first, double last);

    void SetDateTimeMode(bool dateTime) { mDateTimeMode = dateTime ? 1 : 0; }
    bool IsDateTimeMode() const { return mDateTimeMode != 0; }
    // The date/time level (0-6) of a range in seconds.
    static int DateTimeLevel(double range);

    const ZLinearScaleValuesStateControls &GetState() const { return mState; }
    void SetState(const ZLinearScaleValuesStateControls &state) { mState = state; }
    double GetMinimum() const { return mState.minimumUnitValue; }
    double GetMaximum() const { return mState.maximumUnitValue; }
    double GetRange() const { return mState.unitRange; }
    double GetNumberOfMajorDivisions() const { return mState.numberOfMajorDivisions; }
    double GetNumberOfMinorDivisions() const { return mState.numberOfMinorDivisions; }
    double GetFirstMajorDivisionValue() const { return mState.firstMajorDivisionValue; }
    double GetMajorDivisionSize() const { return mState.majorDivisionSize; }
    int GetCurrentTickSettingsIndex() const { return mState.currentlySelectedTickSettingsIndex; }
    bool GetManuallyControlScaleSettings() const { return mState.manuallyControlScaleSettings; }
    void SetManuallyControlScaleSettings(bool manual) { mState.manuallyControlScaleSettings = manual; }
    void SetLockEndPoints(bool lock) { mState.lockEndPoints = lock; }
    void SetMinorDivisionIndex(int index) { mState.currentlySelectedMinorDivisionIndex = index; }
    const StepTable &GetTickSettings() const { return mTickSettings; }
    const std::vector<double> &GetMinorDivisionChoices() const { return mMinorChoices; }

private:
    void BuildTickSettings();
    void AdjustStartingDivisionForDateTime();
    void ApplyDateTimeTickSettings();
    // The count of major divisions of a size from the first one at or below the minimum.
    double CountMajorDivisions(double size) const;
    double Step(int index) const;
    int ClampedIndex(int index) const;
    double MaximumDivisions() const;
    double MinimumDivisions() const;
    void TakeMinorChoice();
    // The size and count of the tick setting at the index, in the current decade.
    void TakeTickIndex(int index);
    // Puts a restored size that cannot be right back on the table.
    void RepairDivisions();
    // The steps of the gridline search; each moves the tick index (and decade) of mState.
    bool FixedGridlinesMaximizeView(int distribution, double cmin, double cmax, double f, double count);
    bool FixedGridlinesMaximizeViewPoint(double value, double f, double count);
    double IncreaseGridSize(double cmin, double cmax, double f, double count,
                            ZLinearAxisTypes::ViewableStatus::Enum target);
    double DecreaseGridSize(double cmin, double cmax, double f, double count,
                            ZLinearAxisTypes::ViewableStatus::Enum target);
    double AdjustGridSize(bool grow, double cmin, double cmax, double f, double count,
                          ZLinearAxisTypes::ViewableStatus::Enum target);
    int GridSearchLimit(int perSetting) const;

    ZLinearScaleValuesStateControls mState;
    IScaleValueControllerOwner *mOwner; // the axis; looks only
    StepTable mTickSettings;
    std::vector<double> mMinorChoices;
    double mMantissaUpperBound = 10;
    double mMantissaLowerBound = 1;
    double mExponentStep = 1;
    double mDateTimeMode = 0;
};
