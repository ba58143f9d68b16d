/*
 * Applies a mouse wheel zoom to a plot area as one undoable step made of one change per axis. The
 * constructor does the zooming itself, so the first redo is skipped and later ones replay the
 * stored changes. Steps on the same plot area and axes merge into one.
 */
#include "gui/graph/ZUndoPlotAreaMouseWheelZoom.h"

#include "gui/graph/UndoLinearAxisChange.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSet.h"

ZUndoPlotAreaMouseWheelZoom::ZUndoPlotAreaMouseWheelZoom(ZPlotArea &plotArea, bool zoomDependent,
                                                         bool zoomIndependent, double factor, QPointF anchor)
    : mZoomDependent(zoomDependent)
    , mZoomIndependent(zoomIndependent)
    , mFactor(factor)
    , mPlotArea(&plotArea) {
    setText(plotArea.GetMouseWheelZoomText());
    // Makes the anchor relative to the data area: (150, 90) with the area at (40, 20) gives (110,
    // 70). The anchor must be in the coordinates that geometry() uses.
    const QPointF relative = anchor - plotArea.GetDataArea()->geometry().topLeft();
    mAnchorX = relative.x();
    mAnchorY = relative.y();
    // One change per render set, for its dependent axis; a plot area without render sets zooms
    // its dependent axes themselves.
    QVector<ZLinearAxis *> dependent;
    if (plotArea.GetRenderSets().isEmpty()) {
        plotArea.GetAllAxes(dependent);
    } else {
        for (ZRenderSet *renderSet : plotArea.GetRenderSets())
            if (ZLinearAxis *axis = renderSet->GetDependentAxis())
                dependent.append(axis);
    }
    if (zoomDependent && !dependent.isEmpty()) {
        for (ZLinearAxis *axis : std::as_const(dependent)) {
            mDependentChanges.push_back(std::make_unique<UndoLinearAxisChange>(axis, false, true));
            mDependentChanges.back()->ZoomToSpecifiedPoint(factor, static_cast<int>(mAnchorY), false);
        }
        mDependentChanges.front()->SynchronizeAxes();
        // Runs as a second loop because synchronizing can still move axes; the state for redo has
        // to be taken after that.
        for (const auto &change : mDependentChanges)
            change->UpdateRedo();
    }
    if (zoomIndependent && plotArea.GetIndependentAxis()) {
        mIndependentChange = std::make_unique<UndoLinearAxisChange>(plotArea.GetIndependentAxis(), false, true);
        mIndependentChange->ZoomToSpecifiedPoint(factor, static_cast<int>(mAnchorX), false);
        mIndependentChange->UpdateRedo();
    }
}

ZUndoPlotAreaMouseWheelZoom::~ZUndoPlotAreaMouseWheelZoom() = default;

void ZUndoPlotAreaMouseWheelZoom::undo() {
    if (mIndependentChange)
        mIndependentChange->undo();
    for (const auto &change : mDependentChanges)
        change->undo();
    // Not reset by redo, so from the first undo onwards every redo takes effect.
    mUndone = true;
}

void ZUndoPlotAreaMouseWheelZoom::redo() {
    // The zoom was applied when the command was made.
    if (!mUndone)
        return;
    if (mZoomIndependent && mIndependentChange)
        mIndependentChange->redo();
    if (mZoomDependent)
        for (const auto &change : mDependentChanges)
            change->redo();
}

bool ZUndoPlotAreaMouseWheelZoom::mergeWith(const QUndoCommand *other) {
    // Makes the cast below valid, since commands of other types carry another id.
    if (other->id() != id())
        return false;
    const auto *zoom = static_cast<const ZUndoPlotAreaMouseWheelZoom *>(other);
    if (zoom->mPlotArea != mPlotArea || zoom->mZoomDependent != mZoomDependent ||
        zoom->mZoomIndependent != mZoomIndependent)
        return false;
    // The other step has been applied: the axes' present state is where a redo leads.
    if (mZoomIndependent && mIndependentChange)
        mIndependentChange->UpdateRedo();
    if (mZoomDependent)
        for (const auto &change : mDependentChanges)
            change->UpdateRedo();
    return true;
}
