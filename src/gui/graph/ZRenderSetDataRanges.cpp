/*
 * Turns the collected statistics of a render set into axis ranges. A range starts from default or
 * empty limits, takes in the renderer aggregator's results, is widened for borders, data
 * adornments and the range wished for on the axis, and then reaches the axis directly, through an
 * undo command or as scaling ratios. Where axis locks are respected, they decide between rescaling
 * and shifting. Fitting the dependent axes of a whole plot area builds on these steps and adds the
 * synchronization between render sets. Statistics are read as they stand, so they have to be
 * collected before a fit.
 */
#include "gui/graph/ZRenderSetDataRanges.h"

#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/UndoLinearAxisChange.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSetAggregator.h"
#include "gui/graph/ZRenderSetScaling.h"
#include "gui/graph/ZTwoDimensionDataRenderAggregator.h"
#include "gui/foundation/ZUndoStack.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/core/IRepository.h"
#include "data/measurements/IDataMeasurement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A statistics list whose minimum and maximum are both usable.
bool ValidPair(const QList<ZPhysicalQuantity> &list) {
    return list.size() >= 2 && list[0].IsValid() && list[1].IsValid();
}

double AsNumber(const ZDataValue &value) {
    return value.IsImaginary() || value.IsEmpty() ? std::nan("") : value.GetNumber();
}

// Takes over the command: without an undo stack it is deleted here, so callers must not touch it
// afterwards. The axis has been changed by then, so the fit still holds but cannot be undone.
void Push(QUndoCommand *command) {
    if (ZUndoStack *stack = ZUndoStack::Instance())
        stack->Push(command);
    else
        delete command;
}

} // namespace

ZRenderSetDataRanges::ZRenderSetDataRanges() = default;

ZRenderSetDataRanges::~ZRenderSetDataRanges() = default;

// Creates the aggregator at most once; with one in place the call does nothing, even for a
// different owner. SetRenderSetAggregator is the way to change the owner.
void ZRenderSetDataRanges::CreateDataRenderAggregator(ITwoDimensionDataRenderAggregatorOwner *owner) {
    if (owner && !mRenderAggregator)
        mRenderAggregator = std::make_unique<ZTwoDimensionDataRenderAggregator>(owner, this);
}

void ZRenderSetDataRanges::SetRenderSetAggregator(ITwoDimensionDataRenderAggregatorOwner *owner) {
    if (mRenderAggregator)
        mRenderAggregator->SetOwner(owner);
    else
        CreateDataRenderAggregator(owner);
}

void ZRenderSetDataRanges::DeleteDataRenderAggregator() {
    mRenderAggregator.reset();
}

// Counts the dependent axes of both sides together, so one near and one far axis make two and the
// answer is false, as it is without a plot area.
bool ZRenderSetDataRanges::SingleAxis() const {
    const ZPlotArea *plotArea = GetRangesPlotArea();
    return plotArea &&
           plotArea->GetNearSideDependentAxes().size() + plotArea->GetFarSideDependentAxes().size() == 1;
}

bool ZRenderSetDataRanges::AutoScaleFromZero() const {
    const ZPlotArea *plotArea = GetRangesPlotArea();
    return plotArea && plotArea->GetOwner() && plotArea->GetOwner()->GetAutoScaleFromZero();
}

// The limits are input and output: a direction without data keeps the caller's starting values.
// The return value speaks for the dependent direction alone, so a usable independent range does
// not turn it true. hasDependent needs statistics, not just a wished range, and is never set to
// false here, so callers initialize it.
bool ZRenderSetDataRanges::GetDataUnitMinimumsAndMaximums(ZPointEx<double> &minimum, ZPointEx<double> &maximum,
                                                          bool &hasDependent) {
    bool answer = false;
    ZLinearAxis *dependentAxis = GetRangesDependentAxis(), *independentAxis = GetRangesIndependentAxis();
    if (mRenderAggregator) {
        const QList<ZPhysicalQuantity> &dependent = mRenderAggregator->GetDependentResult();
        if (ValidPair(dependent)) {
            minimum.y = dependent[0].GetNumber();
            maximum.y = dependent[1].GetNumber();
            hasDependent = true;
            if (dependentAxis)
                dependentAxis->AddPleasingBorder(minimum.y, maximum.y);
            // The border comes first, so that the pixels the adornments need are converted with
            // the already widened range.
            AdjustDependentScalesForDataAdornments(minimum.y, maximum.y);
            answer = true;
        }
        const QList<ZPhysicalQuantity> &independent = mRenderAggregator->GetIndependentResult();
        if (ValidPair(independent)) {
            minimum.x = independent[0].GetNumber();
            maximum.x = independent[1].GetNumber();
            if (independentAxis)
                independentAxis->AddPleasingBorder(minimum.x, maximum.x);
            AdjustIndependentScalesForDataAdornments(minimum.x, maximum.x);
        }
    }
    double low = 0, high = 0;
    if (dependentAxis && dependentAxis->GetCustomerDesiredUnitRange(low, high)) {
        // A wished range can only widen: data from 2 to 8 and a wish of 0 to 5 give 0 to 8.
        // Without data, a wish of 0 to 50 gives -10 to 50 from the default start, but 0 to 50 from
        // the empty one.
        minimum.y = std::min(minimum.y, low);
        maximum.y = std::max(maximum.y, high);
        answer = true;
    }
    if (independentAxis && independentAxis->GetCustomerDesiredUnitRange(low, high)) {
        minimum.x = std::min(minimum.x, low);
        maximum.x = std::max(maximum.x, high);
    }
    return answer;
}

bool ZRenderSetDataRanges::AdjustScalesForDataAdornments(bool independent, bool dependent, double &independentMinimum,
                                                         double &independentMaximum, double &dependentMinimum,
                                                         double &dependentMaximum) {
    // In pixels, in the order independent low, independent high, dependent low, dependent high.
    double sizes[4] = {0, 0, 0, 0};
    bool any = false;
    for (ZTwoDimensionDataRender *renderer : GetRangesRenderers()) {
        if (!renderer || !renderer->GetShowRenderer())
            continue;
        double s[4] = {0, 0, 0, 0};
        if (!renderer->GetDataAdornmentPixelSizes(s[0], s[1], s[2], s[3]))
            continue;
        any = true;
        // Renderers share the same edges, so the largest need counts and not the sum: 4 and 10
        // pixels make 10.
        for (int i = 0; i < 4; ++i)
            sizes[i] = std::max(sizes[i], s[i]);
    }
    if (!any)
        return false;
    ZLinearAxis *dependentAxis = GetRangesDependentAxis(), *independentAxis = GetRangesIndependentAxis();
    // All four changes are worked out before a limit moves. Otherwise the upper change would be
    // converted with a range already stretched by the lower one.
    double change[4] = {0, 0, 0, 0};
    if (dependentAxis) {
        change[2] = dependentAxis->PixelChangeToValueChange(int(sizes[2]), dependentMinimum, dependentMaximum);
        change[3] = dependentAxis->PixelChangeToValueChange(int(sizes[3]), dependentMinimum, dependentMaximum);
    }
    if (independentAxis) {
        change[0] = independentAxis->PixelChangeToValueChange(int(sizes[0]), independentMinimum, independentMaximum);
        change[1] = independentAxis->PixelChangeToValueChange(int(sizes[1]), independentMinimum, independentMaximum);
    }
    if (independent) {
        independentMinimum -= change[0];
        independentMaximum += change[1];
    }
    if (dependent) {
        dependentMinimum -= change[2];
        dependentMaximum += change[3];
    }
    return true;
}

bool ZRenderSetDataRanges::AdjustDependentScalesForDataAdornments(double &minimum, double &maximum) {
    double unusedLow = 0, unusedHigh = 0;
    return AdjustScalesForDataAdornments(false, true, unusedLow, unusedHigh, minimum, maximum);
}

bool ZRenderSetDataRanges::AdjustIndependentScalesForDataAdornments(double &minimum, double &maximum) {
    double unusedLow = 0, unusedHigh = 0;
    return AdjustScalesForDataAdornments(true, false, minimum, maximum, unusedLow, unusedHigh);
}

// Chooses how a range reaches an axis. A locked translation is tested first and so wins if both
// locks are set. step runs only for an axis with neither lock and after the null check, so it may
// use the axis. It alters copies of low and high, which do not reach the caller.
void ZRenderSetDataRanges::ApplyRange(ZLinearAxis *axis, double low, double high, bool dependentAxis,
                                      const std::function<void(double &, double &)> &step) {
    if (!axis)
        return;
    if (axis->GetTranslationLocked()) {
        // The origin keeps its pixel: the axis rescales about it.
        const double delta =
            std::max(std::fabs(low - axis->GetUnitMinimum()), std::fabs(high - axis->GetUnitMaximum()));
        axis->ScaleAxisRulerForLockedOrigin(ZPointEx<double>(low, low), ZPointEx<double>(high, high), delta, true);
        return;
    }
    if (axis->GetScalingLocked()) {
        // With the scale locked the axis is only shifted, to bring its maximum to the target; low
        // plays no part. From 10 to a target of 12 the shift is 2 on the dependent axis and -2 on
        // the independent one.
        const double current = axis->GetUnitMaximum();
        axis->TranslateAxisRulerDataSpace(dependentAxis ? high - current : current - high, true);
        return;
    }
    step(low, high);
}

// Fits start from the default ranges, so that a fit without data gives a usable range.
static void InitialRange(ZPointEx<double> &minimum, ZPointEx<double> &maximum) {
    minimum = ZPointEx<double>(-1.0, -10.0);
    maximum = ZPointEx<double>(10.0, 10.0);
}

// Ratios start from nothing, so that the data range alone decides them.
static void EmptyRange(ZPointEx<double> &minimum, ZPointEx<double> &maximum) {
    // The minimum starts above the maximum, so the first std::min and std::max take the other
    // value whatever it is. A direction that gets no data stays reversed, which RatioFallback
    // tests for x.
    constexpr double largest = std::numeric_limits<double>::max();
    minimum = ZPointEx<double>(largest, largest);
    maximum = ZPointEx<double>(-largest, -largest);
}

// The data range for ratios; (-1, 10) and (-1, 1) without one.
static void RatioFallback(bool found, ZPointEx<double> &minimum, ZPointEx<double> &maximum) {
    // found speaks only for the dependent range, so x is tested on its own. Without a dependent
    // range both directions are replaced, even if x had data.
    if (found && minimum.x <= maximum.x)
        return;
    if (!found) {
        minimum = ZPointEx<double>(-1, -1);
        maximum = ZPointEx<double>(10, 1);
    } else {
        minimum.x = -1;
        maximum.x = 10;
    }
}

// Sets the ranges without an undo command and without regard to axis locks or the fit from zero.
// FitDependentScalesOfPlotArea uses it as an intermediate step.
void ZRenderSetDataRanges::DirectCommandToAdjustScalesToFitData(bool dependent, bool independent) {
    ZPointEx<double> minimum, maximum;
    InitialRange(minimum, maximum);
    bool hasDependent = false;
    GetDataUnitMinimumsAndMaximums(minimum, maximum, hasDependent);
    if (dependent)
        if (ZLinearAxis *axis = GetRangesDependentAxis())
            axis->SetUnitMinimumAndMaximumValues(minimum.y, maximum.y);
    if (independent)
        if (ZLinearAxis *axis = GetRangesIndependentAxis())
            axis->SetUnitMinimumAndMaximumValues(minimum.x, maximum.x);
}

void ZRenderSetDataRanges::UICommandToAdjustScalesToFitData(bool dependent, bool independent) {
    ZPointEx<double> minimum, maximum;
    InitialRange(minimum, maximum);
    bool hasDependent = false;
    GetDataUnitMinimumsAndMaximums(minimum, maximum, hasDependent);
    ZUndoStack *stack = ZUndoStack::Instance();
    // Both axes go into one macro, so a single undo takes back the whole fit.
    if (stack)
        stack->BeginMacro(GetAdjustScalesToFitDataText());
    const bool fromZero = AutoScaleFromZero();
    const auto fit = [&](ZLinearAxis *axis, double low, double high, bool dependentAxis) {
        // The command is created before the axis changes and UpdateRedo is called after it. In
        // another order it could not hold the states on both sides of the change.
        auto *change = new UndoLinearAxisChange(axis, false, false);
        ApplyRange(axis, low, high, dependentAxis, [&](double &a, double &b) {
            // The limits already carry a border from GetDataUnitMinimumsAndMaximums. Fitting from
            // zero may move them, so a border is added anew. Locked axes do not get here.
            if (fromZero) {
                ZPlotArea::GetMinAndMaxForAutoScaleFromZero(a, b);
                axis->AddPleasingBorder(a, b);
            }
            axis->SetUnitMinimumAndMaximumValues(a, b);
        });
        change->UpdateRedo();
        Push(change);
    };
    if (dependent)
        fit(GetRangesDependentAxis(), minimum.y, maximum.y, true);
    if (independent)
        fit(GetRangesIndependentAxis(), minimum.x, maximum.x, false);
    if (stack)
        stack->EndMacro();
}

// Fits to statistics the caller hands in, such as the combination over the whole plot area,
// instead of this render set's own. ApplyRange is not used, so neither lock is consulted here and
// no room for adornments is added.
void ZRenderSetDataRanges::UICommandToAdjustScalesToFitData(bool dependent, bool independent,
                                                            QList<ZPhysicalQuantity> &independentStatistics,
                                                            QList<ZPhysicalQuantity> &dependentStatistics) {
    ZUndoStack *stack = ZUndoStack::Instance();
    if (stack)
        stack->BeginMacro(GetAdjustScalesToFitDataText());
    // A list without a minimum and a maximum is no range.
    if (dependent && dependentStatistics.size() >= 2) {
        ZLinearAxis *axis = GetRangesDependentAxis();
        auto *change = new UndoLinearAxisChange(axis, false, false);
        if (axis)
            axis->SetUnitMinimumAndMaximumValuesForAutoScale(dependentStatistics[0].GetNumber(),
                                                             dependentStatistics[1].GetNumber());
        change->UpdateRedo();
        Push(change);
    }
    if (independent && independentStatistics.size() >= 2) {
        ZLinearAxis *axis = GetRangesIndependentAxis();
        auto *change = new UndoLinearAxisChange(axis, false, false);
        if (axis)
            axis->SetUnitMinimumAndMaximumValues(independentStatistics[0].GetNumber(),
                                                 independentStatistics[1].GetNumber());
        change->UpdateRedo();
        Push(change);
    }
    if (stack)
        stack->EndMacro();
}

// Only the axis's last commanded range is set here, from the same limits a direct fit would use;
// the independent axis is left alone.
void ZRenderSetDataRanges::SetCommandedScaleValuesToDataRange() {
    ZPointEx<double> minimum, maximum;
    InitialRange(minimum, maximum);
    bool hasDependent = false;
    GetDataUnitMinimumsAndMaximums(minimum, maximum, hasDependent);
    if (ZLinearAxis *axis = GetRangesDependentAxis())
        axis->SetLastCommandedUnitMinimumAndMaximumValues(minimum.y, maximum.y);
}

// Collects the data range without border or adornments, and a locked axis gets exactly that. Both
// are added only in the steps, which run for unlocked axes. The caller gets the plain range back,
// since ApplyRange works on copies.
bool ZRenderSetDataRanges::SetNewMinimumAndMaximumForScaling(ZPointEx<double> &minimum, ZPointEx<double> &maximum,
                                                             bool dependent, bool independent) {
    bool answer = false;
    if (mRenderAggregator) {
        const QList<ZPhysicalQuantity> &y = mRenderAggregator->GetDependentResult();
        if (ValidPair(y)) {
            minimum.y = y[0].GetNumber();
            maximum.y = y[1].GetNumber();
            answer = true;
        }
        const QList<ZPhysicalQuantity> &x = mRenderAggregator->GetIndependentResult();
        if (ValidPair(x)) {
            minimum.x = x[0].GetNumber();
            maximum.x = x[1].GetNumber();
        }
    }
    ZLinearAxis *dependentAxis = GetRangesDependentAxis(), *independentAxis = GetRangesIndependentAxis();
    double low = 0, high = 0;
    if (dependentAxis && dependentAxis->GetCustomerDesiredUnitRange(low, high)) {
        minimum.y = std::min(minimum.y, low);
        maximum.y = std::max(maximum.y, high);
        answer = true;
    }
    if (independentAxis && independentAxis->GetCustomerDesiredUnitRange(low, high)) {
        minimum.x = std::min(minimum.x, low);
        maximum.x = std::max(maximum.x, high);
    }
    if (dependent && dependentAxis)
        ApplyRange(dependentAxis, minimum.y, maximum.y, true, [&](double &a, double &b) {
            dependentAxis->AddPleasingBorder(a, b);
            AdjustDependentScalesForDataAdornments(a, b);
            dependentAxis->SetUnitMinimumAndMaximumValues(a, b);
        });
    if (independent && independentAxis)
        ApplyRange(independentAxis, minimum.x, maximum.x, false, [&](double &a, double &b) {
            independentAxis->AddPleasingBorder(a, b);
            AdjustIndependentScalesForDataAdornments(a, b);
            independentAxis->SetUnitMinimumAndMaximumValues(a, b);
        });
    return answer;
}

// Each axis takes the first source that applies. A locked axis uses the aggregator's own results
// rather than the lists passed in; then come valid statistics, for the dependent axis the wished
// range, and last a typical range. ZRenderSetAggregator calls this for rationale 2, outside its
// tagged requests.
void ZRenderSetDataRanges::ScaleToFitNewDataStatisticsAvailable(QList<ZPhysicalQuantity> &independentStatistics,
                                                               QList<ZPhysicalQuantity> &dependentStatistics) {
    double dependentLow = -10, dependentHigh = 10, independentLow = -1, independentHigh = 10;
    const bool single = SingleAxis();
    const auto middleTenth = [](ZLinearAxis *axis, double low, double high) {
        // Keeps a tenth of the range around its centre: -10 to 10 has a span of 20 and a centre of
        // 0 and becomes -1 to 1, while -1 to 10 becomes 3.95 to 5.05.
        const double span = std::abs(high - low), centre = high - span / 2;
        axis->SetUnitMinimumAndMaximumValues(centre - span / 20, centre + span / 20);
    };
    if (ZLinearAxis *axis = GetRangesDependentAxis()) {
        if (axis->GetTranslationLocked() || axis->GetScalingLocked()) {
            ZPointEx<double> minimum(independentLow, dependentLow), maximum(independentHigh, dependentHigh);
            SetNewMinimumAndMaximumForScaling(minimum, maximum, true, false);
        } else if (ValidPair(dependentStatistics)) {
            dependentLow = dependentStatistics[0].GetNumber();
            dependentHigh = dependentStatistics[1].GetNumber();
            axis->AddPleasingBorder(dependentLow, dependentHigh);
            AdjustDependentScalesForDataAdornments(dependentLow, dependentHigh);
            axis->SetUnitMinimumAndMaximumValues(dependentLow, dependentHigh);
        } else if (double wishLow = 0, wishHigh = 0; axis->GetCustomerDesiredUnitRange(wishLow, wishHigh)) {
            axis->SetUnitMinimumAndMaximumValues(wishLow, wishHigh);
        } else {
            ZDataValue low, high;
            bool read = false;
            if (ZData::IDataBundle2D *bundle = axis->GetDataBundle()) {
                // Input 1 is the dependent one; the independent axis asks for input 0 further
                // down. If the bundle reports an error the measurement is not tried, and the
                // starting -10 to 10 goes on.
                read = bundle->GetTypicalDataRangeForInput(1, low, high) == ZData::DataError::NoError;
            } else if (ZData::IDataMeasurement *measurement = GetRangesPrimaryMeasurement()) {
                measurement->GetDefaultDataRange(low, high);
                read = true;
            }
            if (read) {
                dependentLow = AsNumber(low);
                dependentHigh = AsNumber(high);
            }
            // Without data or a wish only a lone dependent axis is changed; beside others, an axis
            // keeps the range it has.
            if (single)
                middleTenth(axis, dependentLow, dependentHigh);
        }
    }
    ZLinearAxis *axis = GetRangesIndependentAxis();
    if (!axis)
        return;
    if (axis->GetTranslationLocked() || axis->GetScalingLocked()) {
        ZPointEx<double> minimum(independentLow, dependentLow), maximum(independentHigh, dependentHigh);
        SetNewMinimumAndMaximumForScaling(minimum, maximum, false, true);
        return;
    }
    bool valid = false;
    // An empty list leaves the starting range alone. A list without a usable pair still widens -1
    // to 10 by border and adornments, and the fallback goes on from there unless it reads a
    // typical range.
    if (!independentStatistics.isEmpty()) {
        if (ValidPair(independentStatistics)) {
            independentLow = independentStatistics[0].GetNumber();
            independentHigh = independentStatistics[1].GetNumber();
            valid = true;
        }
        axis->AddPleasingBorder(independentLow, independentHigh);
        AdjustIndependentScalesForDataAdornments(independentLow, independentHigh);
    }
    if (valid) {
        axis->SetUnitMinimumAndMaximumValues(independentLow, independentHigh);
        return;
    }
    ZDataValue low, high;
    bool read = false;
    ZData::IDataBundle2D *bundle = axis->GetDataBundle();
    int type = 0;  // the source type of the input the axis shows; 0 for none
    if (bundle) {
        read = bundle->GetTypicalDataRangeForInput(0, low, high) == ZData::DataError::NoError;
        // The index is raised to 0 first, since a negative one would turn into a huge number when
        // made unsigned.
        type = int(bundle->GetSourceTypeOfInput(unsigned(std::max(0, axis->GetInputIndex()))));
    } else if (ZPlotArea *plotArea = GetRangesPlotArea()) {
        ZData::IRepository *repository = ZData::Repository();
        const ZDataToken token = plotArea->GetIndependentAxisMeasurement();
        if (ZData::IDataMeasurement *measurement =
                repository ? repository->GetDataMeasurement(token.GetDataSourceID()) : nullptr) {
            measurement->GetDefaultDataRange(low, high);
            read = true;
        }
    }
    if (read) {
        independentLow = AsNumber(low);
        independentHigh = AsNumber(high);
    }
    // An axis that shows no measurement has no typical range either: it keeps the one it has,
    // where a tenth of the starting range put a time axis at 4 to 5 s.
    if (!single || type == 0)
        return;
    if (type == 1002 || type == 1006) {
        // These two source types get the whole range with a border instead of its middle tenth.
        axis->AddPleasingBorder(independentLow, independentHigh);
        axis->SetUnitMinimumAndMaximumValues(independentLow, independentHigh);
    } else if (type != 1008 && type != 1012) {
        // Frequency and wavelength axes without data keep the range their graph gave them: a
        // tenth of a typical range is no spectrum's range.
        middleTenth(axis, independentLow, independentHigh);
    }
}

// Starts from the empty range, so that default limits do not distort the ratios. The return value
// tells whether statistics gave a dependent range: with only a wished range the ratios are still
// filled in from it, but the answer is false.
bool ZRenderSetDataRanges::GetScalingRatios(ScaleValueDistribution &independentDistribution, double &independentFirst,
                                            double &independentSecond, ScaleValueDistribution &dependentDistribution,
                                            double &dependentFirst, double &dependentSecond) {
    ZPointEx<double> minimum, maximum;
    EmptyRange(minimum, maximum);
    bool hasDependent = false;
    const bool found = GetDataUnitMinimumsAndMaximums(minimum, maximum, hasDependent);
    RatioFallback(found, minimum, maximum);
    if (!found)
        hasDependent = false;
    independentDistribution = ZRenderSetScaling::Classify(minimum.x, maximum.x, independentFirst, independentSecond);
    dependentDistribution = ZRenderSetScaling::Classify(minimum.y, maximum.y, dependentFirst, dependentSecond);
    return hasDependent;
}

// Works out the render set's own data range and its distribution, and from these the limits that
// give the wanted ratios. No undo command is made here; SetScalingRatios puts one around the call.
void ZRenderSetDataRanges::SetDependentScalingRatios(ScaleValueDistribution wanted, double first, double second) {
    ZLinearAxis *axis = GetRangesDependentAxis();
    if (!axis)
        return;
    ZPointEx<double> minimum, maximum;
    EmptyRange(minimum, maximum);
    bool hasDependent = false;
    RatioFallback(GetDataUnitMinimumsAndMaximums(minimum, maximum, hasDependent), minimum, maximum);
    double f = 0, s = 0;
    const int own = ZRenderSetScaling::Classify(minimum.y, maximum.y, f, s);
    double low = 0, high = 0;
    // A ratio that is no number (0/0 of an empty range) leaves the axis as it is.
    if (ZRenderSetScaling::DependentRangeForRatios(wanted, own, first, second, minimum.y, maximum.y, low, high))
        axis->SetUnitMinimumAndMaximumValues(low, high);
}

void ZRenderSetDataRanges::SetIndependentScalingRatios(ScaleValueDistribution wanted, double first, double second) {
    ZLinearAxis *axis = GetRangesIndependentAxis();
    if (!axis)
        return;
    ZPointEx<double> minimum, maximum;
    EmptyRange(minimum, maximum);
    bool hasDependent = false;
    RatioFallback(GetDataUnitMinimumsAndMaximums(minimum, maximum, hasDependent), minimum, maximum);
    double f = 0, s = 0;
    const int own = ZRenderSetScaling::Classify(minimum.x, maximum.x, f, s);
    double low = 0, high = 0;
    if (ZRenderSetScaling::IndependentRangeForRatios(wanted, own, first, second, minimum.x, maximum.x, low, high))
        axis->SetUnitMinimumAndMaximumValues(low, high);
}

// The flags come as independent, then dependent, the reverse of the fit methods, which is easy to
// mix up in a call. Each axis gets its own undo command, and no macro is opened here to join them.
void ZRenderSetDataRanges::SetScalingRatios(ScaleValueDistribution independentDistribution, double independentFirst,
                                            double independentSecond, ScaleValueDistribution dependentDistribution,
                                            double dependentFirst, double dependentSecond, QPointF &, bool independent,
                                            bool dependent) {
    if (dependent) {
        auto *change = new UndoLinearAxisChange(GetRangesDependentAxis(), false, false);
        SetDependentScalingRatios(dependentDistribution, dependentFirst, dependentSecond);
        change->UpdateRedo();
        Push(change);
    }
    if (independent) {
        auto *change = new UndoLinearAxisChange(GetRangesIndependentAxis(), false, false);
        SetIndependentScalingRatios(independentDistribution, independentFirst, independentSecond);
        change->UpdateRedo();
        Push(change);
    }
}

// No request is started here, so the aggregator's statistics must be complete beforehand. The
// synchronization mode picks the way: a copied scale takes the combined range, a mode without
// alignment fits each render set by itself, and the two aligning modes go on to compare the
// scaling ratios.
void ZRenderSetDataRanges::FitDependentScalesOfPlotArea(ZPlotArea &plotArea,
                                                       const QList<ZRenderSetDataRanges *> &renderSets) {
    const int n = renderSets.size();
    if (n == 0)
        return;
    ZRenderSetAggregator *aggregator = plotArea.GetRenderSetAggregator();
    const auto fitToCombined = [&] {
        if (!aggregator)
            return;
        // Copies are needed, as the getters return const lists and the fit takes modifiable ones.
        // The range is set through the first render set only.
        QList<ZPhysicalQuantity> independent = aggregator->GetCummulativeIndependentStatistics();
        QList<ZPhysicalQuantity> dependent = aggregator->GetCummulativeDependentStatistics();
        renderSets.first()->UICommandToAdjustScalesToFitData(true, false, independent, dependent);
    };
    const ZLinearAxis::SynchronizationMode mode = plotArea.GetDependentAxesSynchronizationMode();
    if (mode == ZLinearAxis::CopyScale) {
        fitToCombined();
        return;
    }
    if (mode != ZLinearAxis::AlignOrigin && mode != ZLinearAxis::AlignGridlines) {
        for (ZRenderSetDataRanges *set : renderSets)
            set->UICommandToAdjustScalesToFitData(true, false);
        return;
    }
    ScaleValueDistribution independentDistribution = ZLinearAxisTypes::ScaleValueDistribution::AtOrAboveZero;
    double independentFirst = 0, independentSecond = 0;
    QVector<ZRenderSetScaling::Ratios> ratios;
    for (int i = 0; i < n; ++i) {
        ScaleValueDistribution xd, yd;
        double xf = 0, xs = 0, yf = 0, ys = 0;
        renderSets[i]->GetScalingRatios(xd, xf, xs, yd, yf, ys);
        if (i == 0) {
            independentDistribution = xd;
            independentFirst = xf;
            independentSecond = xs;
        }
        ratios.append({int(yd), yf, ys});
    }
    double positive = 0, negative = 0;
    const ScaleValueDistribution d = ZRenderSetScaling::CommonDistribution(ratios, positive, negative);
    // A single render set has no other to be aligned with, so its ratios are applied straight
    // away; the closing flags leave the independent axis untouched.
    if (n == 1) {
        QPointF centre = plotArea.rect().center();
        renderSets.first()->SetScalingRatios(independentDistribution, independentFirst, independentSecond, d, positive,
                                             negative, centre, false, true);
        return;
    }
    for (ZRenderSetDataRanges *set : renderSets)
        set->SetCommandedScaleValuesToDataRange();
    if (d == ZLinearAxisTypes::ScaleValueDistribution::SpansMostlyNegative ||
        d == ZLinearAxisTypes::ScaleValueDistribution::SpansMostlyPositive || mode == ZLinearAxis::AlignOrigin) {
        fitToCombined();
        return;
    }
    // Gridlines lined up for data on one side of zero: the largest common number of divisions.
    const int sign = d == ZLinearAxisTypes::ScaleValueDistribution::AtOrAboveZero ? 1 : -1;
    bool anyRead = false;
    int k = 0, majorCount = 2, minorRead = 0, majorRead = 2;
    QVector<ZLinearAxis *> axes;
    for (ZRenderSetDataRanges *set : renderSets) {
        // Each axis is fitted to its own data first, because the division settings read below have
        // to belong to that range.
        set->DirectCommandToAdjustScalesToFitData(true, false);
        set->SetCommandedScaleValuesToDataRange();
        ZLinearAxis *axis = set->GetRangesDependentAxis();
        if (!axis)
            continue;
        axes << axis;
        int minor = 0, major = 0, precision = 0;
        double firstMajor = 0, interval = 0, threshold = 0;
        axis->GetDivisionSettings(&minor, &major, &firstMajor, &interval, &threshold, &precision);
        minorRead = minor;
        majorRead = major;
        // The position of the first major gridline, counted in intervals from zero: a line at 20
        // with an interval of 5 gives 4. An interval of 0 gives 0 instead of a division by zero.
        const double ratio = interval != 0 ? firstMajor / interval : 0.0;
        // Converting a double outside the range of int is undefined, hence the clamp; infinities
        // and NaN become 0.
        const int index = std::isfinite(ratio) ? int(std::trunc(std::max(-1e9, std::min(1e9, ratio)))) : 0;
        // Keeps the smallest index for positive data and the largest for negative: 2 from 4, 2 and
        // 3, or -3 from -6 and -3. The major count is taken from the same axis as the index.
        if (!anyRead || (sign > 0 ? index < k : index > k)) {
            k = index;
            majorCount = major;
        }
        anyRead = true;
    }
    // anyRead goes along so that a k of 0 read from an axis can be told from no axis at all.
    const QVector<int> counts = ZRenderSetScaling::DivisionCountsToTry(sign, anyRead, k);
    const int count = ZRenderSetScaling::SearchDivisionCount(axes, majorRead, minorRead, counts, d);
    for (ZLinearAxis *axis : std::as_const(axes))
        axis->SetRequiredDivisionSettings(majorCount, minorRead, count, d);
    // Only the gridline path ends with a layout request; the branches that returned earlier make
    // none here.
    if (plotArea.IsStandAlone())
        plotArea.LayoutAxesAndDataArea();
    else if (plotArea.GetOwner())
        plotArea.GetOwner()->PlotAreaRequestsHorizontalSizeChange(&plotArea);
}
