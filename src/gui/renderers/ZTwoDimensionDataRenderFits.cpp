// The renderer's curve-fit list, statistics lines, uncertainty settings, offsets and smoothing.
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/renderers/ITwoDimensionDataRendererOwner.h"
#include "gui/renderers/ZCurveFitDisplayItem.h"
#include "gui/renderers/ZSingleValueRenderer.h"
#include "gui/foundation/ZColorHelper.h"

#include "data/analysis/ZSelection.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZDataBundle.h"
#include "data/core/ZAdapterToken.h"
#include "data/core/ZDataStatsEventArgs.h"
#include "data/storage/IDataInfo.h"

#include <algorithm>

namespace {
QColor FromZColor(const ZColor &colour) { return OpaqueColor(colour); }
// Input 0 with this source type gets no statistics lines of its own; IndependentStatisticsWanted
// makes that test.
constexpr int TimeSourceType = 1002;
} // namespace

// ---- curve fits ----

ZCurveFitDisplayItem *ZTwoDimensionDataRender::AddCurveFit(ZPlotAreaSupportedCurveFits, bool, bool) {
    if (mOwner)
        mOwner->TwoDimensionDataRendererAppearanceChanged(*this, ITwoDimensionDataRendererOwner::CurveFit,
                                                          ITwoDimensionDataRendererOwner::Added);
    return nullptr;
}

// A null item and an item already in the list are both ignored, so a pointer stands in mCurveFits
// at most once. RemoveCurveFit relies on that: it deletes the items it takes out, and a second
// entry for the same item would be left dangling. The order of appending matters too, because
// GetMostRecentAssociatedCurveFit takes the last entry.
void ZTwoDimensionDataRender::AppendCurveFit(ZCurveFitDisplayItem *item) {
    if (item && !mCurveFits.contains(item))
        mCurveFits.append(item);
}

// Deletes the items of the given type, so pointers to them held elsewhere are dead after this
// call. The owner is told of a removal even when no item matched.
void ZTwoDimensionDataRender::RemoveCurveFit(ZPlotAreaSupportedCurveFits type, bool) {
    for (int i = 0; i < mCurveFits.size();) {
        if (mCurveFits[i]->GetCurveFitType() == type) {
            // The item leaves the list before it is deleted, so code that runs during the deletion
            // does not find it there.
            ZCurveFitDisplayItem *item = mCurveFits.takeAt(i);
            delete item;
            i = 0; // a deletion may have changed the list: scan again from the start
        } else {
            ++i;
        }
    }
    if (mOwner)
        mOwner->TwoDimensionDataRendererAppearanceChanged(*this, ITwoDimensionDataRendererOwner::CurveFit,
                                                          ITwoDimensionDataRendererOwner::Removed);
}

// Switches every item of the type, whereas GetEnableCurveFits answers from the first match alone.
void ZTwoDimensionDataRender::SetEnableCurveFit(ZPlotAreaSupportedCurveFits type, bool enable) {
    for (ZCurveFitDisplayItem *item : std::as_const(mCurveFits))
        if (item->GetCurveFitType() == type)
            item->SetEnableCurveFit(enable);
}

// The first item of the type decides; false means either that it is disabled or that there is no
// such item.
bool ZTwoDimensionDataRender::GetEnableCurveFits(ZPlotAreaSupportedCurveFits type) {
    for (ZCurveFitDisplayItem *item : std::as_const(mCurveFits))
        if (item->GetCurveFitType() == type)
            return item->GetEnableCurveFit();
    return false;
}

void ZTwoDimensionDataRender::SetShowCurveFits(bool show) {
    // The saved property stays: this only shows or hides the items.
    for (ZCurveFitDisplayItem *item : std::as_const(mCurveFits))
        item->SetVisibility(show);
}

// As with the enabled state, the first item of the type speaks for the others, and a type without
// an item counts as not shown.
bool ZTwoDimensionDataRender::GetShowCurveFits(ZPlotAreaSupportedCurveFits type) const {
    for (ZCurveFitDisplayItem *item : mCurveFits)
        if (item->GetCurveFitType() == type)
            return item->GetVisibility();
    return false;
}

// Appends to the caller's list without clearing it. Two enabled items of one type put that type in
// the list twice.
void ZTwoDimensionDataRender::GetTypesOfCurveFitsInEffect(QVector<ZPlotAreaSupportedCurveFits> &types) {
    for (ZCurveFitDisplayItem *item : std::as_const(mCurveFits))
        if (item->GetEnableCurveFit())
            types.append(item->GetCurveFitType());
}

ZCurveFitDisplayItem *ZTwoDimensionDataRender::GetMostRecentAssociatedCurveFit() const {
    return mCurveFits.isEmpty() ? nullptr : mCurveFits.last();
}

// ---- statistics lines ----

bool ZTwoDimensionDataRender::IndependentStatisticsWanted() const {
    // Statistics lines for the independent values need the property, a bundle, and a source type
    // other than TimeSourceType for input 0. The null test on mBundle stands before the call
    // through it and must stay there.
    return GetShowNonTimeIndependentStatistics() && mBundle && int(mBundle->GetSourceTypeOfInput(0)) != TimeSourceType;
}

// The first argument is this renderer's own parent, not the renderer itself; it is null when there
// is no parent or the parent is not a QGraphicsWidget. The caller keeps the returned pointer in
// mStatisticsRenderers, from where it is later deleted.
ZSingleValueRenderer *ZTwoDimensionDataRender::MakeStatisticsRenderer(ZLinearAxis *axis, const QString &text,
                                                                      double value, int role, const QColor &colour) {
    return new ZSingleValueRenderer(qobject_cast<QGraphicsWidget *>(parentItem() ? parentItem()->toGraphicsObject() : nullptr),
                                    this, axis, mPlotArea, text, ZDataValue(value), ZData::UnitType::Enum(0),
                                    ZSingleValueRenderer::ZDataValueRole(role), colour, GetStatisticsOpacity(),
                                    GetFont());
}

// Brings the slots of the chosen inputs in line with the show properties: a wanted line is made or
// reused, an unwanted one is deleted. mStatisticsRenderers holds twelve slots, 0 to 5 for the
// dependent input and 6 to 11 for the independent one, so a statistic's slot number is raised by 6
// for the independent set. The initial values in the tables give way to the bundle's figures once
// RefreshStatisticsValues finds valid ones.
void ZTwoDimensionDataRender::CreateAllStatisticsRenderers(bool independent, bool dependent) {
    struct Line {
        StatisticSlot slot;
        bool shown;
        QString text;
        double initial;
        int role;
    };
    auto build = [this](bool forIndependent, const QVector<Line> &lines, const QColor &colour) {
        ZLinearAxis *axis = forIndependent ? mIndependentAxis : mDependentAxis;
        for (const Line &line : lines) {
            // A reference to the array element, so that creating or deleting below changes the
            // array itself and not a copy of the pointer.
            ZSingleValueRenderer *&slot = mStatisticsRenderers[(forIndependent ? 6 : 0) + line.slot];
            if (line.shown) {
                // A line that already exists keeps its text and colour, since only a new one
                // receives them here. Colour changes reach existing lines through
                // UpdateAllStatisticsRenderersColor.
                if (slot) {
                    slot->UpdateValueAnnotation();
                    slot->UpdateGeometry();
                } else {
                    slot = MakeStatisticsRenderer(axis, line.text, line.initial, line.role, colour);
                }
            } else {
                // The slot must become null after the deletion, because the other methods take any
                // non-null slot for a live line.
                delete slot;
                slot = nullptr;
            }
        }
        // Runs for reused lines as well as new ones, so the gradient flag follows the property at
        // each build.
        if (ZSingleValueRenderer *deviation = mStatisticsRenderers[(forIndependent ? 6 : 0) + StatisticStandardDeviation]) {
            deviation->mBandGradient = GetShowStandardDeviationStatisticGradient();
            // The line sits at the mean; its label reads the deviation, the band's half-width.
            deviation->mDisplayedValue = 1;
            deviation->mShowUnits = true;
            deviation->mLabelBeside = true;
        }
        // Neither table has a row for these two statistics, so whatever their slots hold is
        // removed. Deleting a null pointer does nothing.
        for (StatisticSlot unused : {StatisticMode, StatisticMedian}) {
            delete mStatisticsRenderers[(forIndependent ? 6 : 0) + unused];
            mStatisticsRenderers[(forIndependent ? 6 : 0) + unused] = nullptr;
        }
    };
    if (independent) {
        // Black serves when there is no bundle or it has no information on input 0; otherwise the
        // lines take the data set's colour.
        QColor colour(Qt::black);
        if (ZData::IDataInfo *info = mBundle ? mBundle->GetInputDataInfo(0) : nullptr)
            colour = FromZColor(info->GetDataSetColor());
        build(true,
              {{StatisticMinimum, GetShowMinimumStatistic(), GetMinimumStatisticText(), 4.3, 2},
               {StatisticMaximum, GetShowMaximumStatistic(), GetMaximumStatisticText(), 4.3, 3},
               {StatisticMean, GetShowMeanStatistic(), GetMeanStatisticText(), 4.3, 0},
               {StatisticStandardDeviation, GetShowStandardDeviationStatistic(), GetStandardDeviationStatisticText(), 4.3, 1}},
              colour);
    }
    if (dependent) {
        build(false,
              {{StatisticStandardDeviation, GetShowStandardDeviationStatistic(), GetStandardDeviationStatisticText(), 4.3, 1},
               {StatisticMinimum, GetShowMinimumStatistic(), GetMinimumStatisticText(), -3.2, 2},
               {StatisticMaximum, GetShowMaximumStatistic(), GetMaximumStatisticText(), 4.3, 3},
               {StatisticMean, GetShowMeanStatistic(), GetMeanStatisticText(), 4.3, 1}},
              GetBaseColor());
        if (ZSingleValueRenderer *mean = mStatisticsRenderers[StatisticMean]) {
            mean->mBandGradient = false;
            mean->mLabelBeside = false;
        }
    }
    // Has to follow both builds, because MakeStatisticsRenderer hands no number formatter to the
    // lines it makes.
    UpdateAllStatisticsRenderersNumberFormats(independent, dependent);
}

// Slots 0 to 5 go with the dependent flag and 6 to 11 with the independent one. Clearing each
// pointer makes a repeated call harmless and lets CreateAllStatisticsRenderers fill the slot
// again.
void ZTwoDimensionDataRender::DeleteAllStatisticsRenderers(bool independent, bool dependent) {
    for (int i = 0; i < 12; ++i) {
        if ((i < 6 && dependent) || (i >= 6 && independent)) {
            delete mStatisticsRenderers[i];
            mStatisticsRenderers[i] = nullptr;
        }
    }
}

// Works in three steps: settle which lines exist, give them their values, then decide which are
// visible. The values have to come before the visibility, because UpdateStatisticsVisibility asks
// each line whether its value can be drawn.
void ZTwoDimensionDataRender::OnShowSelectedStatisticsChanged() {
    if (!GetShowSelectedStatistics()) {
        DeleteAllStatisticsRenderers(true, true);
    } else {
        const bool independent = IndependentStatisticsWanted();
        if (independent) {
            CreateAllStatisticsRenderers(true, true);
        } else {
            // Lines of the independent input may remain from a time when they were wanted, so they
            // are deleted before the dependent ones are brought up to date.
            DeleteAllStatisticsRenderers(true, false);
            CreateAllStatisticsRenderers(false, true);
        }
        RefreshStatisticsValues();
    }
    UpdateStatisticsVisibility();
}

// Copies the bundle's current statistics into the existing lines; it creates none and skips empty
// slots. Input 1 feeds slots 0 to 5 and input 0 feeds slots 6 to 11.
void ZTwoDimensionDataRender::RefreshStatisticsValues() {
    if (!mBundle)
        return;
    const bool visible = GetActive() && GetShowSelectedStatistics() && GetShowRenderer();
    auto refresh = [&](bool independent, unsigned input) {
        const ZStatisticsInfo info = mBundle->GetStatistics(input);
        // The statistics list can be shorter than the slot asked for. A missing entry becomes a
        // default quantity, which then has to pass the same IsValid test as the others.
        auto at = [&info](int i) { return i < info.mStatistics.size() ? info.mStatistics[i] : ZPhysicalQuantity(); };
        const int base = independent ? 6 : 0;
        for (StatisticSlot slot : {StatisticMinimum, StatisticMaximum, StatisticMean}) {
            ZSingleValueRenderer *line = mStatisticsRenderers[base + slot];
            if (!line)
                continue;
            // The slot number is also the index into mStatistics, so the order of StatisticSlot
            // and that of the bundle's list must agree.
            const ZPhysicalQuantity value = at(slot);
            if (value.IsValid()) {
                line->SetValue(ZDataValue(value.GetNumber()));
                line->setVisible(visible);
            } else {
                line->setVisible(false); // never a stale value
            }
        }
        if (ZSingleValueRenderer *line = mStatisticsRenderers[base + StatisticStandardDeviation]) {
            // This line needs two statistics at once and is hidden if either is invalid. With a
            // mean of 10 and a deviation of 2 its value becomes 10 and both extra values 2, which
            // as a half-width gives a band from 8 to 12.
            const ZPhysicalQuantity mean = at(StatisticMean), deviation = at(StatisticStandardDeviation);
            if (mean.IsValid() && deviation.IsValid()) {
                line->SetValue(ZDataValue(mean.GetNumber()));
                line->mFirstExtraValue = ZDataValue(deviation.GetNumber());
                line->mSecondExtraValue = ZDataValue(deviation.GetNumber());
                // The extra values are plain fields assigned after SetValue, so the label and the
                // geometry are worked out again here with the complete set of numbers.
                line->UpdateValueAnnotation();
                line->UpdateGeometry();
                line->setVisible(visible);
            } else {
                line->setVisible(false);
            }
        }
    };
    refresh(false, 1);
    // When independent statistics are not wanted, slots 6 to 11 are left as they are;
    // OnShowSelectedStatisticsChanged is what removes them.
    if (IndependentStatisticsWanted())
        refresh(true, 0);
}

// Applies the same three conditions as RefreshStatisticsValues, but takes no new values: a line
// without a drawable value stays hidden even when statistics are shown.
void ZTwoDimensionDataRender::UpdateStatisticsVisibility() {
    const bool visible = GetActive() && GetShowSelectedStatistics() && GetShowRenderer();
    for (ZSingleValueRenderer *line : mStatisticsRenderers)
        if (line)
            line->setVisible(visible && line->HasDrawableValue());
}

// The axes are moved first and the lines refreshed afterwards, so the deviation line's geometry is
// computed after any change of range. OnStatisticsUpdated is called last, whether or not
// statistics are shown.
void ZTwoDimensionDataRender::OnStatsDataChanged(ZData::IDataBundle &, ZData::ZDataStatsEventArgs &args) {
    if (isVisible())
        mAnchorSearchPending = true;
    if (GetShowSelectedStatistics()) {
        const ZStatisticsInfo &info = args.GetStatisticsInfo();
        // A negative index names no input and would turn into a huge number when cast to unsigned.
        if (info.mInputIndex >= 0)
            BringStatisticsIntoView(unsigned(info.mInputIndex), info);
        RefreshStatisticsValues();
    }
    OnStatisticsUpdated(args);
}

// Expects the statistics of the one input given, with the minimum at position 0 and the maximum at
// position 1. If either is invalid, or the axis is missing, no range changes.
void ZTwoDimensionDataRender::BringStatisticsIntoView(unsigned input, const ZStatisticsInfo &info) {
    if (!mBundle)
        return;
    const ZPhysicalQuantity low = info.mStatistics.value(0), high = info.mStatistics.value(1);
    const bool both = low.IsValid() && high.IsValid();
    // The shown minimum and maximum lines come into view, then the room their labels need,
    // measured at the scale the lines brought.
    auto bring = [&](ZLinearAxis *axis, bool independent) {
        if (!both || !axis)
            return;
        // Each call passes one value as both ends, so the axis is asked for that value alone. With
        // only the maximum line shown, the minimum is not brought into view.
        auto show = [&](double minimum, double maximum) {
            if (GetShowMinimumStatistic())
                axis->BringUnitMinimumAndMaximumValuesIntoView(minimum, minimum);
            if (GetShowMaximumStatistic())
                axis->BringUnitMinimumAndMaximumValuesIntoView(maximum, maximum);
        };
        const double minimum = low.GetNumber(), maximum = high.GetNumber();
        show(minimum, maximum);
        // The adjustment widens x and y together, so the same number is put in both parts. Only
        // the part belonging to this axis is used afterwards; the other is discarded.
        ZPointEx<double> wideMinimum(minimum, minimum), wideMaximum(maximum, maximum);
        AdjustUnitMinimumsAndMaximumsForDataAdornments(wideMinimum, wideMaximum);
        show(independent ? wideMinimum.x : wideMinimum.y, independent ? wideMaximum.x : wideMaximum.y);
    };
    const QVector<ZSelection> selections = mBundle->GetSelectionList(input);
    const bool anyActive = std::any_of(selections.cbegin(), selections.cend(),
                                       [](const ZSelection &selection) { return selection.IsActive(); });
    // The dependent range is brought in once for each time its flag is set, and only while input 1
    // has an active selection. Without one the flag stays set and waits for a later event.
    if (anyActive && mStatisticsRangeWanted[0] && input == 1) {
        mStatisticsRangeWanted[0] = false;
        bring(mDependentAxis, false);
    } else if (mStatisticsRangeWanted[1] && input == 0 && GetShowNonTimeIndependentStatistics()) {
        // This flag stays set: later events of the independent values follow their range too.
        bring(mIndependentAxis, true);
    }
}

// Recolours lines that already exist: slots 0 to 5 take the renderer's base colour, slots 6 to 11
// the colour of the data set of input 0, or black without one.
void ZTwoDimensionDataRender::UpdateAllStatisticsRenderersColor() {
    QColor independent(Qt::black);
    if (ZData::IDataInfo *info = mBundle ? mBundle->GetInputDataInfo(0) : nullptr)
        independent = FromZColor(info->GetDataSetColor());
    for (int i = 0; i < 12; ++i)
        if (ZSingleValueRenderer *line = mStatisticsRenderers[i])
            line->SetBaseColor(i < 6 ? GetBaseColor() : independent);
}

// Formatters come from ZDataBundle, so with another kind of bundle, or none, the lines keep what
// they have.
void ZTwoDimensionDataRender::UpdateAllStatisticsRenderersNumberFormats(bool independent, bool dependent) {
    const auto *bundle = dynamic_cast<const ZDataBundle *>(mBundle);
    if (!bundle)
        return;
    for (int i = 0; i < 12; ++i) {
        ZSingleValueRenderer *line = mStatisticsRenderers[i];
        if (!line || (i < 6 && !dependent) || (i >= 6 && !independent))
            continue;
        // The slot's half decides the input: slot 2 takes the formatter of input 1, slot 8 that of
        // input 0. A new format can change the label's text and so its size, hence the
        // recomputation that follows.
        line->SetNumberFormatter(bundle->GetCurrentNumberFormatterForInput(i < 6 ? 1 : 0));
        line->UpdateValueAnnotation();
        line->UpdateGeometry();
        line->update();
    }
}

void ZTwoDimensionDataRender::UpdateAllStatisticsRenderersFont() {
    for (ZSingleValueRenderer *line : mStatisticsRenderers)
        if (line)
            line->SetBaseFont(GetFont());
}

// Needed only for existing lines, because a new one receives the opacity when it is made.
void ZTwoDimensionDataRender::OnStatisticsOpacityChanged() {
    for (ZSingleValueRenderer *line : mStatisticsRenderers)
        if (line) {
            line->setOpacity(GetStatisticsOpacity());
            line->update();
        }
}

void ZTwoDimensionDataRender::OnShowStandardDeviationStatisticGradientChanged() {
    if (ZSingleValueRenderer *line = mStatisticsRenderers[StatisticStandardDeviation]) {
        line->mBandGradient = GetShowStandardDeviationStatisticGradient();
        line->update();
    }
}

// ---- offsets and smoothing ----

void ZTwoDimensionDataRender::ApplyOffsetToSpecifiedInput(int input, double offset) {
    // The sign has to be tested before the cast to unsigned below, which would turn -1 into a very
    // large input number.
    if (!mBundle || input < 0)
        return;
    // A zero offset takes the adapter away rather than leaving one that adds nothing.
    mBundle->ProcessAdapterToken(unsigned(input), offset != 0.0
                                                      ? ZAdapterToken::CreateEditOffsetAdapterToken(offset)
                                                      : ZAdapterToken::CreateAdapterRemovalToken(
                                                            ZData::DataAdapterType::Enum(1007)));
}

// A span of 0 or 1 removes the smoothing adapter; from 2 upwards the span is passed on in an edit
// token.
void ZTwoDimensionDataRender::ApplySmoothingToSpecifiedInput(int input, unsigned span) {
    if (!mBundle || input < 0)
        return;
    mBundle->ProcessAdapterToken(unsigned(input), span < 2 ? ZAdapterToken::CreateAdapterRemovalToken(
                                                                 ZData::DataAdapterType::Enum(1010))
                                                           : ZAdapterToken::CreateEditSmoothSpanAdapterToken(int(span)));
}

// ---- uncertainty ----

void ZTwoDimensionDataRender::SetShowUncertaintyOfInput(unsigned input, bool show) {
    // Input 1 is the dependent one; any other number is treated as independent. The qualified
    // calls go straight to the base class setters, past any override. The property is stored even
    // without a bundle, while the bundle's visibility and the redraw need one.
    if (input == 1)
        ZDataRenderBasicProperties::SetShowDependentUncertainty(show);
    else
        ZDataRenderBasicProperties::SetShowIndependentUncertainty(show);
    if (!mBundle)
        return;
    mBundle->SetErrorVisibility(input, show);
    StartRedrawTimer();
}

// Reads the bundle and not the stored property, so without a bundle the answer is false whatever
// was set before.
bool ZTwoDimensionDataRender::GetShowUncertaintyOfInput(unsigned input) const {
    return mBundle && mBundle->GetErrorVisibility(input);
}

void ZTwoDimensionDataRender::SetUncertaintyType(unsigned input, int type) {
    if (mBundle)
        mBundle->SetErrorUncertaintyType(input, ZData::ErrorUncertaintyType::Enum(type));
}

// Without a bundle the answer is 0, which a caller can't tell apart from a type whose value is 0.
int ZTwoDimensionDataRender::GetUncertaintyType(unsigned input) const {
    return mBundle ? int(mBundle->GetErrorUncertaintyType(input)) : 0;
}

void ZTwoDimensionDataRender::SetUncertainty(unsigned input, UncertaintyValue which, double value) {
    if (mBundle)
        mBundle->SetErrorUncertainty(input, ZData::ErrorUncertaintyValue::Enum(which), value);
}

// A result of 0.0 can also mean that there is no bundle.
double ZTwoDimensionDataRender::GetUncertainty(unsigned input, UncertaintyValue which) const {
    return mBundle ? mBundle->GetErrorUncertainty(input, ZData::ErrorUncertaintyValue::Enum(which)) : 0.0;
}

void ZTwoDimensionDataRender::SetUncertaintyToken(unsigned input, UncertaintyValue which, const ZDataToken &token) {
    if (mBundle)
        mBundle->SetErrorUncertaintyDataToken(input, ZData::ErrorUncertaintyValue::Enum(which), token);
}

ZDataToken ZTwoDimensionDataRender::GetUncertaintyToken(unsigned input, UncertaintyValue which) const {
    return mBundle ? mBundle->GetErrorUncertaintyDataToken(input, ZData::ErrorUncertaintyValue::Enum(which))
                   : ZDataToken::EMPTY_TOKEN;
}

// The hooks hand the current settings to the bundle again, so its error values follow them,
// and draw the bars anew from those values.
void ZTwoDimensionDataRender::PassUncertaintyType(unsigned input) {
    if (!mBundle)
        return;
    const int type = GetUncertaintyType(input);
    SetUncertaintyType(input, type);
    // With the two fixed kinds the bar ends come from the upper and lower amounts, so both are
    // handed over again, after the type.
    if (type == ZData::ErrorUncertaintyType::FixedValue1 || type == ZData::ErrorUncertaintyType::FixedValue2) {
        PassUncertainty(input, UpperValue);
        PassUncertainty(input, LowerValue);
    }
    StartRedrawTimer();
}

void ZTwoDimensionDataRender::PassUncertainty(unsigned input, UncertaintyValue which) {
    if (!mBundle)
        return;
    SetUncertainty(input, which, GetUncertainty(input, which));
    StartRedrawTimer();
}

void ZTwoDimensionDataRender::PassUncertaintyToken(unsigned input, UncertaintyValue which) {
    if (!mBundle)
        return;
    SetUncertaintyToken(input, which, GetUncertaintyToken(input, which));
    StartRedrawTimer();
}

// With defaults set, each input goes back to the bundle's default type; otherwise its present type
// is set again. In both cases the type is in place before InitializeUncertainty runs for that
// input.
void ZTwoDimensionDataRender::InitializeUncertaintyOfInputs(bool defaults) {
    if (!mBundle)
        return;
    for (const unsigned input : {1u, 0u}) {
        SetUncertaintyType(input, int(defaults ? mBundle->GetDefaultErrorUncertaintyType(input)
                                               : mBundle->GetErrorUncertaintyType(input)));
        mBundle->InitializeUncertainty(input);
    }
}
