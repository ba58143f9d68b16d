#pragma once

#include "gui/graphtools/ZGraphSelectionTool.h"

#include <QUuid>

// The range selection of a spectrum graph: a translucent black box over one curve whose extent
// selects part of that curve's data. Bound to exactly one renderer, which it finds again by its
// unique id when a document is opened; hides and deactivates itself while that renderer is
// missing or hidden. Child item of the plot area's data area, owned by the graph's tool owner.
// GUI thread only.
class SpecSelectionTool : public ZGraphSelectionTool {
    Q_OBJECT
public:
    SpecSelectionTool(QGraphicsWidget *parent, ExperimentUID selectionScope, ZPlotArea *plotArea,
                      ZGraphVisualLayerer *layerer, int toolCount);
    ~SpecSelectionTool() override;

    void SaveAttributes(QDomElement &parent) override;
    void RestoreAttributes(QDomElement &element) override;
    void DeleteTool(const ZDataToken &token) override;
    void RestoreTool(const ZDataToken &token) override;
    using ZGraphSelectionTool::DeleteTool;
    using ZGraphSelectionTool::RestoreTool;
    void SetGraphToolVisible() override;
    void SetAssociatedData(const ZDataToken &token, ZData::IDataBundle2D *bundle) override {
        UpdateForDataTokenBundle(token, bundle);
    }
    void UpdateForDataTokenBundle(const ZDataToken &token, ZData::IDataBundle2D *bundle);
    void InitializeColors() override;
    void InitializeActiveDataRenderers(RendererLists &lists) override;
    void AxisScalingHasChanged(const ZLinearAxis &axis) override;
    void UpdateUnitValues() override;

    ZTwoDimensionDataRender *FindRendererByUniqueId() const;
    ZTwoDimensionDataRender *FindFallbackRenderer() const;
    ZTwoDimensionDataRender *FindRendererForBundle(ZData::IDataBundle2D *bundle) const;

    // Puts the box on the stored data range; false (box unmoved) without both axes.
    bool PlaceBoxOnStoredRange();
    // While off, box changes leave the stored range as it is (the graph's autoscale re-places the box).
    void SetRangeFollowsBox(bool follows) { mRangeFollowsBox = follows; }
    bool GetRangeFollowsBox() const { return mRangeFollowsBox; }

    QUuid GetRendererId() const { return mRendererId; }
    bool IsRendererShown() const { return mRendererShown; }
    ZTwoDimensionDataRender *GetDataRenderer() const {
        return mDefinition.GetInputDefinition().GetDataRenderer();
    }
    ZVisualControlElement *GetDeleteIcon() const { return mDeleteIcon; }

private:
    void OnSelectionBoxMoved(unsigned int flags, QPointF delta);
    void OnSelectionBoxResized(int *);
    void BindRenderer(ZTwoDimensionDataRender *renderer);
    void SetToolBarToggle(bool checked);
    void StopFollowingDataColour();

    QUuid mRendererId;
    bool mRendererShown = true;
    bool mRangeFollowsBox = true;
    ZVisualControlElement *mDeleteIcon = nullptr; // owned by the graph tool base
};
