#pragma once

#include "gui/graph/ZAxisUsage.h"

#include "base/core/ExperimentUID.h"
#include "base/xml/ZCheckListWithStateType.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZPhysicalQuantity.h"

#include <QList>

class ZDataToken;
class ZGraphTool;
class ZLinearAxis;
class ZPlotArea;
class ZRenderSet;

// The graph that holds a plot area: told of every structural change and asked to lay the plot
// area out when it is not stand-alone. Every operation has a do-nothing, false or zero default.
class IPlotAreaOwner {
public:
    virtual ~IPlotAreaOwner() = default;

    virtual void PlotAreaBeingDestroyed(ZPlotArea *plotArea) { (void)plotArea; }
    virtual ExperimentUID GetSelectionScopeIdentifier() { return ExperimentUID(); }
    virtual void PlotAreaRequestsHorizontalSizeChange(ZPlotArea *plotArea) { (void)plotArea; }
    virtual void PlotAreaRequestsVerticalSizeChange(ZPlotArea *plotArea) { (void)plotArea; }
    virtual void PlotAreaRequestsLayout(ZPlotArea *plotArea) { (void)plotArea; }
    // The left edge and the right margin of the data area, so that stacked plot areas align.
    virtual void GetDependentAxisReservedSpace(double &left, double &right) { (void)left, (void)right; }
    virtual void PlotAreaFocusChanged(ZPlotArea *plotArea, bool focused) { (void)plotArea, (void)focused; }
    virtual void DependentAxisRemoved(ZPlotArea *plotArea, const ZAxisUsage &usage) { (void)plotArea, (void)usage; }
    // A render-set deletion command took its render set out, or gave it back.
    virtual void RenderSetDeletionRedone(ZPlotArea *plotArea) { (void)plotArea; }
    virtual void RenderSetDeletionUndone(ZPlotArea *plotArea) { (void)plotArea; }
    virtual void DependentAxisAdded(ZPlotArea *plotArea, const ZAxisUsage &usage) { (void)plotArea, (void)usage; }
    virtual void PlotAreaDataSetAdded(const ZDataToken &token) { (void)token; }
    virtual int GetCurveFitTypeForMenuIndex(int menuIndex) {
        (void)menuIndex;
        return 17;
    }
    virtual int ConvertOldCurveFitMenuIndex(int oldIndex) {
        (void)oldIndex;
        return -1;
    }
    virtual int GetCurveFitMenuIndexForType(int fitType) {
        (void)fitType;
        return -1;
    }
    virtual bool AxisShouldResetRange(const ZDataToken &token) {
        (void)token;
        return false;
    }
    // 0: no axis rearrangement; 1..7 a rearrangement state.
    virtual int GetAxisRearrangementState() { return 0; }
    virtual bool ShouldHighlightOnHover() { return false; }
    virtual void IndependentMeasurementChanged(ZPlotArea *plotArea, const ZDataToken &token) {
        (void)plotArea, (void)token;
    }
    virtual void IndependentUnitChanged(ZPlotArea *plotArea, ZData::UnitType::Enum unit) {
        (void)plotArea, (void)unit;
    }
    virtual void InitializeCurveFitChecklist(ZCheckListWithStateType &list) { (void)list; }
    virtual bool GetAutoScaleFromZero() { return false; }
    // The combined data range the owner asked the plot area's aggregator for (rationale 1).
    virtual void PlotAreaDataRangeAvailable(bool available, QList<ZPhysicalQuantity> &independent,
                                            QList<ZPhysicalQuantity> &dependent, bool complete, int rationale) {
        (void)available, (void)independent, (void)dependent, (void)complete, (void)rationale;
    }
    virtual int GetAxisRangeStart() { return 0; }
    // A render set made a renderer for the token (shown or not yet).
    virtual void DataRendererCreatedForToken(ZPlotArea *plotArea, const ZDataToken &token, bool show) {
        (void)plotArea, (void)token, (void)show;
    }
    virtual void RenderSetDependentMeasurementChanging(ZPlotArea *plotArea, ZRenderSet *renderSet,
                                                       const ZDataToken &token) {
        (void)plotArea, (void)renderSet, (void)token;
    }
    // A render set of the plot area was read from a document; token is its first shown measurement
    // (the null token when it shows none).
    virtual void RenderSetRestored(ZPlotArea *plotArea, const ZDataToken &token) { (void)plotArea, (void)token; }
    // Fit the axes to what the owner shows, as one undo step.
    virtual void AutoScale() {}
    // The owner's graph tool that governs the axis's range, null when none does.
    virtual ZGraphTool *GetGraphToolForAxis(ZLinearAxis *axis) {
        (void)axis;
        return nullptr;
    }
};
