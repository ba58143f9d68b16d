/*
 * Lays out a plot: a central data area, one horizontal axis below it and dependent axes stacked on
 * its near and far sides, together with the render sets that draw the curves. Changes to axes end
 * in a layout, which the plot area runs itself when it stands alone and otherwise requests from
 * its owner. The first near side axis, or failing that the first far side one, is the master that
 * the other dependent axes follow, and changes reported by one axis are passed on to the rest from
 * here. Mouse input takes two routes: presses and drags come in through the data area and move the
 * axes in a begin, update, complete or cancel sequence, while the wheel builds an undo command.
 * The lists of axes and render sets are owning, so whatever is taken out of them passes to the
 * caller.
 */
#include "gui/graph/ZPlotArea.h"

#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/UndoLinearAxisChange.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/graph/ZRenderSetAggregator.h"
#include "gui/graph/ZUndoPlotAreaMouseWheelZoom.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"
#include "gui/foundation/ZUndoStack.h"

#include "data/bundles/IDataBundle2D.h"

#include <QDebug>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

// A running number for new instances. The destructor does not lower it, so it does not tell how
// many plot areas are alive.
int ZPlotArea::sCountOfPlotAreas = 0;

namespace {

const char *const kInvalidChoice = "AffectedAxisChoice is not valid for this request";

} // namespace

// Delegates with a factory that builds a plain ZDataArea; the other constructor lets a caller
// supply a different kind.
ZPlotArea::ZPlotArea(QGraphicsWidget *parent, IPlotAreaOwner *owner)
    : ZPlotArea(parent, owner, [](ZPlotArea *plotArea) { return std::make_unique<ZDataArea>(plotArea); }) {}

// The factory runs in the initializer list with a plot area that is still being built. It may keep
// the pointer, but must not use the aggregator or the axes, which are only created in the body.
ZPlotArea::ZPlotArea(QGraphicsWidget *parent, IPlotAreaOwner *owner, const DataAreaFactory &makeDataArea)
    : QGraphicsWidget(parent)
    , mDataArea(makeDataArea(this))
    , mOwner(owner) {
    mInstanceNumber = sCountOfPlotAreas++;
    mAggregator = std::make_unique<ZRenderSetAggregator>(this);
    ZLinearAxis *axis = CreateLinearAxis(true);
    if (axis)
        axis->SetAxisFont(mBaseFont);
    // Needs mDataArea to exist, and ends in a layout or in a layout request to the owner. An owner
    // must therefore accept a call about a plot area whose constructor has not finished.
    AddHorizontalAxis(axis);
    // Qt sends hover events only to items that ask for them; without this neither the hover
    // highlight nor the last pointer position would be kept up to date.
    setAcceptHoverEvents(true);
}

ZPlotArea::~ZPlotArea() {
    // The owner hears of it first, while the axes and render sets can still be looked up.
    if (mOwner)
        mOwner->PlotAreaBeingDestroyed(this);
    // Render sets first: their renderers are items of the data area and customers of the axes.
    const QList<ZRenderSet *> renderSets = mRenderSets;
    // The list is emptied before the deletes and the loop runs on a copy, so a call back during a
    // deletion finds no half-destroyed render set in it.
    mRenderSets.clear();
    for (ZRenderSet *renderSet : renderSets)
        delete renderSet;
    if (mIndependentAxis) {
        // Cut off from its owner before deletion, so the dying axis has nobody here to notify.
        mIndependentAxis->SetILinearAxisOwner(nullptr);
        ZLinearAxis *axis = mIndependentAxis;
        mIndependentAxis = nullptr;
        delete axis;
    }
    // Both sides follow the same pattern as the render sets: copy, clear, then delete.
    for (QList<ZLinearAxis *> *side : {&mNearSideAxes, &mFarSideAxes}) {
        const QList<ZLinearAxis *> axes = *side;
        side->clear();
        for (ZLinearAxis *axis : axes)
            delete axis;
    }
    // These two only point at axes that the lists owned, so they are reset and not deleted.
    mMasterDependentAxis = nullptr;
    mGridlineAxis = nullptr;
    // Axes an undo command took out stay child items until now.
    const QList<QGraphicsItem *> children = childItems();
    // Deleting a child changes the item's child list, hence the copy. The cast leaves other
    // children alone, among them the data area, which has its own owner and goes last.
    for (QGraphicsItem *child : children)
        if (auto *axis = dynamic_cast<ZLinearAxis *>(child))
            delete axis;
    // The data area's tools withdraw their searches from the aggregator as they go: it must
    // still be there.
    mDataArea.reset();
}

// ---- render sets ----

ZRenderSet *ZPlotArea::CreateRenderSet() { return new ZRenderSet(this); }

// Takes ownership, since the destructor deletes what is in the list. Null and a render set already
// present are ignored; a second entry would be deleted twice.
void ZPlotArea::AddRenderSet(ZRenderSet *renderSet) {
    if (!renderSet || mRenderSets.contains(renderSet))
        return;
    renderSet->SetPlotArea(this);
    // Handed over as a plain pointer; the plot area keeps the aggregator, and RemoveRenderSet
    // withdraws it again.
    renderSet->SetRenderSetAggregator(mAggregator.get());
    mRenderSets.append(renderSet);
}

// Takes the render set out without deleting it, so on true the caller is responsible for it. False
// means null or not in this plot area, and nothing has changed.
bool ZPlotArea::RemoveRenderSet(ZRenderSet *renderSet) {
    if (!renderSet || mRenderSets.removeAll(renderSet) == 0)
        return false;
    renderSet->SetRenderSetAggregator(nullptr);
    return true;
}

// Goes from the slot to the axis and from the axis to the render set that uses it. An empty slot
// yields a null axis, then a null render set, and the result is null.
ZRenderSet *ZPlotArea::RemoveRenderSet(ZAxisUsage &usage) {
    ZRenderSet *renderSet = FindAssociatedRenderSet(GetDependentAxis(usage.GetAxisRole(), usage.GetIndex()));
    return RemoveRenderSet(renderSet) ? renderSet : nullptr;
}

ZRenderSet *ZPlotArea::FindAssociatedRenderSet(const ZLinearAxis *axis) const {
    // QList::value returns a null pointer for an index out of range, so the -1 for "not found"
    // needs no test here.
    return mRenderSets.value(FindAssociatedRenderSetIndex(axis));
}

// Linear search. When several render sets share one dependent axis, the first one added wins.
int ZPlotArea::FindAssociatedRenderSetIndex(const ZLinearAxis *axis) const {
    if (!axis)
        return -1;
    for (int i = 0; i < mRenderSets.size(); ++i)
        if (mRenderSets[i]->GetDependentAxis() == axis)
            return i;
    return -1;
}

void ZPlotArea::GetCurrentDataRenderers(QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> &out,
                                        bool activeOnly) {
    // Appends one inner vector per render set, even an empty one. If the caller passes an empty
    // vector, position i in it belongs to render set i.
    for (ZRenderSet *renderSet : std::as_const(mRenderSets)) {
        QVector<ZTwoDimensionDataRendererInputDefinition> inner;
        renderSet->GetCurrentDataRenderers(inner, activeOnly);
        out.append(inner);
    }
}

void ZPlotArea::GetVisibleDataRenderers(QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> &out) {
    // Keeps the same one-vector-per-render-set shape as GetCurrentDataRenderers.
    for (ZRenderSet *renderSet : std::as_const(mRenderSets)) {
        QVector<ZTwoDimensionDataRendererInputDefinition> inner;
        renderSet->GetVisibleDataRenderers(inner);
        out.append(inner);
    }
}

ZTwoDimensionDataRender *ZPlotArea::GetRendererForDataToken(const ZDataToken &token) const {
    // Searches in the order the render sets were added and stops at the first renderer showing
    // that token.
    for (ZRenderSet *renderSet : mRenderSets)
        for (ZTwoDimensionDataRender *renderer : renderSet->GetCurrentRenderers())
            if (renderer->GetDataTokenForDisplayedDataSource() == token)
                return renderer;
    return nullptr;
}

ZTwoDimensionDataRender *ZPlotArea::GetCurrentRenderer() const { return mCurrentRenderer; }

void ZPlotArea::SetCurrentRenderer(ZTwoDimensionDataRender *renderer) { mCurrentRenderer = renderer; }

void ZPlotArea::OnItemRemovedFromScene() {
    for (ZRenderSet *renderSet : std::as_const(mRenderSets))
        renderSet->OnItemRemovedFromScene();
}

void ZPlotArea::OnItemInsertedIntoScene() {
    for (ZRenderSet *renderSet : std::as_const(mRenderSets))
        renderSet->OnItemInsertedIntoScene();
}

void ZPlotArea::OnColorChoiceStrategyChanged() {
    for (ZRenderSet *renderSet : std::as_const(mRenderSets))
        for (ZTwoDimensionDataRender *renderer : renderSet->GetCurrentRenderers())
            renderer->SetColorChoiceStrategy(GetColorChoiceStrategy()); // runs its hook
}

void ZPlotArea::RenderSetHasChangeDependentAxisMeasurement(ZRenderSet &renderSet, const ZDataToken &token) {
    if (mOwner)
        mOwner->RenderSetDependentMeasurementChanging(this, &renderSet, token);
}

void ZPlotArea::PlotAreaHasDataSetAdded(const ZDataToken &token) {
    if (mOwner)
        mOwner->PlotAreaDataSetAdded(token);
}

// ---- axes ----

ZLinearAxis *ZPlotArea::CreateLinearAxis(bool independent) {
    // The plot area serves as parent item and in two further roles. The new axis is in none of the
    // lists yet: it must still go through AddHorizontalAxis or AddVerticalAxis to be laid out.
    auto *axis = new ZLinearAxis(this, this, this, independent, true);
    axis->ConstructionCompleteInitialization();
    return axis;
}

// A null axis leaves the present one in place and only triggers the layout.
void ZPlotArea::AddHorizontalAxis(ZLinearAxis *axis) {
    if (axis) {
        mIndependentAxis = axis;
        mDataArea->SetControllingHorizontalAxis(axis);
        axis->setVisible(true);
    }
    Relayout();
}

// The data area lets go of the axis first, and the member is cleared before the delete, so nothing
// called during the destruction can reach the axis from here. The layout afterwards gives its
// strip back to the data area.
void ZPlotArea::DeleteHorizontalAxis() {
    mDataArea->SetControllingHorizontalAxis(nullptr);
    ZLinearAxis *axis = mIndependentAxis;
    mIndependentAxis = nullptr;
    delete axis;
    Relayout();
}

// Placement 0 is the near side and 1 the far side; any other value picks the side with fewer axes,
// and a tie goes to the near side. With two near axes and one far axis the answer is far side,
// index 1. The index is the current count, so the new axis lands outermost.
ZAxisUsage ZPlotArea::DetermineAxisPlacement(AxisPlacement placement) const {
    const int nearCount = mNearSideAxes.size(), farCount = mFarSideAxes.size();
    bool far = placement == 1;
    if (placement != 0 && placement != 1)
        far = farCount < nearCount;
    return far ? ZAxisUsage(const_cast<ZPlotArea *>(this), ZAxisUsage::FarSide, farCount)
               : ZAxisUsage(const_cast<ZPlotArea *>(this), ZAxisUsage::NearSide, nearCount);
}

// Takes the axis over and puts it into the slot named by the usage. The steps build on each other:
// settings are copied from the old master, the axis enters its list, the master is chosen anew,
// and only then is the layout run or requested.
void ZPlotArea::AddVerticalAxis(ZLinearAxis *axis, const ZAxisUsage &usage) {
    if (!axis)
        return;
    axis->setParentItem(this);
    axis->setVisible(true);
    axis->AddLinearAxisCustomer(this);
    // A master means there is already a dependent axis, and with more than one of them origin
    // snapping is off. The new axis needs its own call because it is not yet in the lists that
    // EnableOriginSnapForAllAxes walks.
    if (mMasterDependentAxis) {
        axis->mAutomaticScalingMechanism = mMasterDependentAxis->mAutomaticScalingMechanism;
        axis->SetSnapToOrigin(false);
        EnableOriginSnapForAllAxes(false);
    }
    // Index 0 is the slot next to the data area. With two axes on the side, index 1 goes between
    // them, while -1 or 5 appends.
    auto insert = [&](QList<ZLinearAxis *> &side, bool far) {
        axis->SetTicksOnFarSide(far);
        const int index = usage.GetIndex();
        if (index < 0 || index > side.size())
            side.append(axis);
        else
            side.insert(index, axis);
    };
    if (usage.GetAxisRole() == ZAxisUsage::FarSide)
        insert(mFarSideAxes, true);
    else if (usage.GetAxisRole() == ZAxisUsage::NearSide)
        insert(mNearSideAxes, false);
    // Must follow the insertion: an axis put at near side index 0 becomes the new master, and the
    // others are then tied to it.
    UpdateMasterAxes();
    if (mStandAlone) {
        LayoutAxesAndDataArea();
    } else if (mOwner) {
        mOwner->DependentAxisAdded(this, usage);
        mOwner->PlotAreaRequestsLayout(this);
    }
    // Comes last, when the axis already has its place, its master and a layout done or requested.
    axis->AxisAddedToPlotArea(this);
}

// Takes the axis out of its slot, hides it and returns it. It is not deleted and remains a child
// item, so the caller can put it back with AddVerticalAxis. A slot that does not exist gives null,
// though the owner is still notified and the layout still runs or is requested.
ZLinearAxis *ZPlotArea::RemoveVerticalAxis(ZAxisUsage &usage) {
    ZLinearAxis *axis = nullptr;
    QList<ZLinearAxis *> *side = usage.GetAxisRole() == ZAxisUsage::FarSide    ? &mFarSideAxes
                                 : usage.GetAxisRole() == ZAxisUsage::NearSide ? &mNearSideAxes
                                                                               : nullptr;
    if (side && usage.GetIndex() >= 0 && usage.GetIndex() < side->size())
        axis = side->takeAt(usage.GetIndex());
    // Has to come after takeAt, otherwise the departing axis would be chosen as master again.
    if (axis == mMasterDependentAxis)
        UpdateMasterAxes();
    if (axis) {
        if (mGridlineAxis == axis)
            mGridlineAxis = nullptr; // the gridlines must not follow an axis that is gone
        axis->setVisible(false);
        // Undoes the AddLinearAxisCustomer call in AddVerticalAxis, so that the removed axis stops
        // reporting to this plot area.
        axis->RemoveLinearAxisCustomer(this);
        axis->AxisRemovedFromPlotArea();
    }
    if (mStandAlone) {
        LayoutAxesAndDataArea();
    } else if (mOwner) {
        mOwner->DependentAxisRemoved(this, usage);
        mOwner->PlotAreaRequestsLayout(this);
    }
    // A single remaining axis has nobody to stay in step with, so the origin snapping that
    // AddVerticalAxis switched off for several axes comes back.
    if (mNearSideAxes.size() + mFarSideAxes.size() == 1 && mMasterDependentAxis)
        mMasterDependentAxis->SetSnapToOrigin(true);
    return axis;
}

ZLinearAxis *ZPlotArea::GetDependentAxis(ZAxisUsage::AxisRole role, int index) const {
    // Any role other than FarSide is looked up on the near side, so callers must not expect the
    // independent axis from here. Its index of -1 gives null.
    return role == ZAxisUsage::FarSide ? GetFarSideDependentAxis(index) : GetNearSideDependentAxis(index);
}

ZLinearAxis *ZPlotArea::GetNearSideDependentAxis(int index) const {
    return index >= 0 && index < mNearSideAxes.size() ? mNearSideAxes.at(index) : nullptr;
}

ZLinearAxis *ZPlotArea::GetFarSideDependentAxis(int index) const {
    return index >= 0 && index < mFarSideAxes.size() ? mFarSideAxes.at(index) : nullptr;
}

// The reverse of GetDependentAxis. The independent axis is reported with index -1, and an axis
// unknown to this plot area with a default-constructed usage. The casts are there because the
// lists and ZAxisUsage take non-const pointers.
ZAxisUsage ZPlotArea::GetAxisUsage(const ZLinearAxis &axis) const {
    auto *self = const_cast<ZPlotArea *>(this);
    auto *key = const_cast<ZLinearAxis *>(&axis);
    if (const int near = mNearSideAxes.indexOf(key); near >= 0)
        return ZAxisUsage(self, ZAxisUsage::NearSide, near);
    if (const int far = mFarSideAxes.indexOf(key); far >= 0)
        return ZAxisUsage(self, ZAxisUsage::FarSide, far);
    if (&axis == mIndependentAxis)
        return ZAxisUsage(self, ZAxisUsage::Independent, -1);
    return ZAxisUsage();
}

// Appends near side axes, then far side ones, each from the data area outwards. The independent
// axis is left out, so everything built on this, such as ForEachDependentAxis, has to treat it
// separately.
void ZPlotArea::GetAllAxes(QVector<ZLinearAxis *> &axes, ZLinearAxis *) const {
    for (ZLinearAxis *axis : mNearSideAxes)
        axes.append(axis);
    for (ZLinearAxis *axis : mFarSideAxes)
        axes.append(axis);
}

// Walks a copy of the lists, so the action may move axes between slots. It must not delete an axis
// that is still to be visited.
void ZPlotArea::ForEachDependentAxis(const std::function<void(ZLinearAxis &)> &action) const {
    QVector<ZLinearAxis *> axes;
    GetAllAxes(axes);
    for (ZLinearAxis *axis : std::as_const(axes))
        action(*axis);
}

// Covers the dependent axes only; focus on the independent axis does not count.
bool ZPlotArea::IsAssociatedAxisFocused() const {
    QVector<ZLinearAxis *> axes;
    GetAllAxes(axes);
    return std::any_of(axes.cbegin(), axes.cend(), [](const ZLinearAxis *axis) { return axis->hasFocus(); });
}

bool ZPlotArea::IsMouseOverAnyDependentLinearAxis() const {
    QVector<ZLinearAxis *> axes;
    GetAllAxes(axes);
    return std::any_of(axes.cbegin(), axes.cend(), [](const ZLinearAxis *axis) { return axis->IsHovered(); });
}

ZDataToken ZPlotArea::GetIndependentAxisMeasurement() const {
    // Input 0 of the axis's bundle supplies the token. Without an axis or a bundle the result is
    // an empty token.
    if (mIndependentAxis)
        if (const ZData::IDataBundle2D *bundle = mIndependentAxis->GetDataBundle())
            return bundle->GetDataTokenForInput(0);
    return ZDataToken();
}

double ZPlotArea::GetIndependentAxisThickness() const {
    return mIndependentAxis ? mIndependentAxis->GetCriticalDimension() : 0;
}

// ---- layout ----

double ZPlotArea::ComputeAxisGroupWidth(const QList<ZLinearAxis *> &axes) {
    double width = 0;
    // Truncates after each axis and not once at the end: two axes of 20.6 give 20, then 40, where
    // truncating the sum 41.2 would give 41.
    for (const ZLinearAxis *axis : axes)
        width = std::trunc(width + axis->GetCriticalDimension());
    return width;
}

// Side reserve, axis widths, one gap towards the data area and a spacing between neighbours. With
// a reserve of 5, a gap of 4, a spacing of 2 and two axes of 30 this is 5 + 60 + 4 + 2 = 71.
// RepositionAxes must use the same gap and spacing, or the axes would not fit the room kept for
// them.
double ZPlotArea::GetLeftSideDependentAxisReservedSpace() const {
    if (mNearSideAxes.isEmpty())
        return mSideReserve;
    return mSideReserve + ComputeAxisGroupWidth(mNearSideAxes) + mAxisGap + (mNearSideAxes.size() - 1) * mAxisSpacing;
}

double ZPlotArea::GetRightSideDependentAxisReservedSpace() const {
    // An empty side needs neither gap nor spacing; the early return also keeps size() - 1 from
    // going negative in the formula below.
    if (mFarSideAxes.isEmpty())
        return mSideReserve;
    return mSideReserve + ComputeAxisGroupWidth(mFarSideAxes) + mAxisGap + (mFarSideAxes.size() - 1) * mAxisSpacing;
}

QRectF ZPlotArea::GetDesiredDataAreaBounds() const {
    const double W = size().width(), H = size().height(), m = mOuterMargin;
    const double x = m + GetLeftSideDependentAxisReservedSpace(), y = m;
    // For a width of 500, a margin of 10, 71 reserved on the left and 5 on the right, x is 81 and
    // the width 490 - 5 - 81 = 404, so the right edge is at 485.
    const double width = (W - m) - GetRightSideDependentAxisReservedSpace() - x;
    double height;
    // With the axis shown, the side reserve and not the outer margin remains beneath it. A height
    // of 300, margin 10, gap 4, axis 40 and reserve 5 give 300 - 49 - 10 = 241: the data area ends
    // at 251 and the axis runs from 255 to 295.
    if (mIndependentAxis && mShowIndependentAxis)
        height = H - (mAxisGap + mIndependentAxis->GetCriticalDimension() + mSideReserve) - m;
    else
        height = std::trunc(H - 2 * m);
    return QRectF(x, y, width, height);
}

void ZPlotArea::LayoutAxesAndDataArea() {
    // An axis placed below may find that its labels need other room and ask for a layout (through
    // the owner, too) while this one runs: the axes placed after it would then stand on this
    // pass's rectangle, out of step with the data area that the inner layout moved. The request
    // is kept and the layout runs again, whole, once this pass is done.
    if (mLayingOut) {
        mLayoutAgain = true;
        return;
    }
    mLayingOut = true;
    // Limits the repeats to four passes in total, so axes that keep asking for room cannot hold
    // the loop forever.
    int passes = 0;
    do {
        mLayoutAgain = false;
        QRectF rect = GetDesiredDataAreaBounds();
        // The owner may replace both distances, which are measured from the outer edges of the
        // plot area and include the margin. The left edge is set before the width because the
        // width is computed from it: at 500 wide, with 100 and 20 returned, the width becomes 380.
        if (mOwner && !mStandAlone) {
            double left = rect.x(), right = size().width() - rect.right();
            mOwner->GetDependentAxisReservedSpace(left, right);
            rect.setLeft(left);
            rect.setWidth(size().width() - right - rect.x());
        }
        mDataArea->setGeometry(rect);
        // The axes go before the renderers, so the renderers adjust once the rulers match the new
        // rectangle.
        RepositionAxes(rect);
        for (ZRenderSet *renderSet : std::as_const(mRenderSets))
            renderSet->AdjustRendererGeometry();
    } while (mLayoutAgain && ++passes < 4); // label widths settle in a pass or two
    mLayingOut = false;
    // Called once after the last pass, with the guard already released, so an override may ask for
    // another layout itself. A request that was merely noted does not reach this line.
    OnLayoutCompleted();
}

void ZPlotArea::RepositionAxes(QRectF rect) {
    // Works outwards from the data area. With x at 81, a gap of 4, a spacing of 2 and two axes of
    // 30, the first covers 47 to 77 and the second 15 to 45.
    double left = rect.x() - mAxisGap;
    for (ZLinearAxis *axis : std::as_const(mNearSideAxes)) {
        const double t = axis->GetCriticalDimension();
        axis->setGeometry(QRectF(left - t, rect.y(), t, rect.height()));
        // The ruler is computed after the geometry is set, so that it is based on the new length.
        axis->ComputeRuler();
        left -= t + mAxisSpacing;
    }
    // Mirrors the near side: index 0 again stands next to the data area, and later axes follow to
    // the right.
    double right = rect.x() + rect.width() + mAxisGap;
    for (ZLinearAxis *axis : std::as_const(mFarSideAxes)) {
        const double t = axis->GetCriticalDimension();
        axis->setGeometry(QRectF(right, rect.y(), t, rect.height()));
        axis->ComputeRuler();
        right += t + mAxisSpacing;
    }
    // Takes the left edge and width of the data area, so both cover the same horizontal stretch. A
    // hidden axis is neither placed nor given a new ruler.
    if (mIndependentAxis && mShowIndependentAxis) {
        const double t = mIndependentAxis->GetCriticalDimension();
        mIndependentAxis->setGeometry(QRectF(rect.x(), rect.y() + rect.height() + mAxisGap, rect.width(), t));
        mIndependentAxis->ComputeRuler();
    }
}

void ZPlotArea::Relayout() {
    // Inside an owner the plot area does not lay itself out on its own account, as its neighbours
    // may be affected. With neither stand-alone mode nor an owner nothing happens until a move or
    // resize event.
    if (mStandAlone)
        LayoutAxesAndDataArea();
    else if (mOwner)
        mOwner->PlotAreaRequestsLayout(this);
}

void ZPlotArea::moveEvent(QGraphicsSceneMoveEvent *event) {
    QGraphicsWidget::moveEvent(event);
    LayoutAxesAndDataArea();
}

void ZPlotArea::resizeEvent(QGraphicsSceneResizeEvent *event) {
    QGraphicsWidget::resizeEvent(event);
    // Runs directly and not through Relayout: the new size is already in force, and asking the
    // owner for a layout from here could lead back to another resize.
    LayoutAxesAndDataArea();
}

void ZPlotArea::RequestHorizontalSizeChange(QGraphicsWidget *, double) {
    // The requested size is ignored. A stand-alone plot area measures its axes again during the
    // layout, and an owner is only told which plot area is asking.
    if (mStandAlone)
        LayoutAxesAndDataArea();
    else if (mOwner)
        mOwner->PlotAreaRequestsHorizontalSizeChange(this);
}

void ZPlotArea::RequestVerticalSizeChange(QGraphicsWidget *, double) {
    if (mStandAlone)
        LayoutAxesAndDataArea();
    else if (mOwner)
        mOwner->PlotAreaRequestsVerticalSizeChange(this);
}

void ZPlotArea::SetShowIndependentAxis(bool show) {
    if (show == mShowIndependentAxis)
        return;
    // Stores the flag, which the layout reads through mShowIndependentAxis. It must be set before
    // Relayout, or the strip for the axis would be sized by the old value.
    ZPlotAreaAppearanceControl::SetShowIndependentAxis(show);
    if (mIndependentAxis)
        mIndependentAxis->setVisible(show);
    Relayout();
}

void ZPlotArea::OnBaseFontChanged() {
    // The dependent axes, the independent axis and the render sets are reached by separate paths,
    // so a new user of the base font needs a line of its own here.
    ForEachDependentAxis([this](ZLinearAxis &axis) { axis.SetAxisFont(QFont(mBaseFont)); });
    if (mIndependentAxis)
        mIndependentAxis->SetAxisFont(QFont(mBaseFont));
    SetFont(mBaseFont); // the plot-wide renderer default; runs its hook
    for (ZRenderSet *renderSet : std::as_const(mRenderSets))
        renderSet->SetBaseFont(mBaseFont);
}

int ZPlotArea::GetAxisRearrangementMode() const {
    if (!mOwner)
        return 0;
    // State 2 maps to 0 just like no rearranging, so wheelEvent still zooms in it. Code that tests
    // the owner's raw state for non-zero, such as paint and HasKeyboardFocus, treats state 2 as
    // rearranging.
    switch (mOwner->GetAxisRearrangementState()) {
    case 1: return 1;
    case 2: return 0;
    case 3: return 1;
    case 4: return 2;
    case 5: return 3;
    case 6: return 4;
    case 7: return 5;
    default: return 0;
    }
}

// ---- behaviours ----

QVector<ZLinearAxis *> ZPlotArea::SetterAxes(AffectedAxisChoice choice) const {
    // Of the dependent axes only the master is returned, so the lock and limit setters below do
    // not touch the others. An invalid choice or a missing axis leaves the list shorter or empty,
    // and the setters then do nothing.
    QVector<ZLinearAxis *> axes;
    if (choice != Both && choice != Dependent && choice != Independent) {
        qDebug() << kInvalidChoice;
        return axes;
    }
    if ((choice == Both || choice == Independent) && mIndependentAxis)
        axes.append(mIndependentAxis);
    if ((choice == Both || choice == Dependent) && mMasterDependentAxis)
        axes.append(mMasterDependentAxis);
    return axes;
}

ZLinearAxis *ZPlotArea::GetterAxis(AffectedAxisChoice choice, bool &valid) const {
    // Both is refused here, unlike in SetterAxes, because two axes may hold different values and
    // one answer could not stand for them. A null result with valid set to true means that the
    // axis does not exist.
    valid = choice == Dependent || choice == Independent;
    if (!valid) {
        qDebug() << kInvalidChoice;
        return nullptr;
    }
    return choice == Independent ? mIndependentAxis : mMasterDependentAxis;
}

void ZPlotArea::OnAutoScalingBehaviorWhenDataPointChangesModified(AutoScalingBehaviors behavior) {
    // Values below 6 carry over by number. For 6 the dependent axes get mechanism 3 and the
    // independent axis gets Slide; anything above 6 gives 3 to both.
    const auto dependent = IAxisBehaviorControl::AutomaticScalingMechanism(behavior < 6 ? behavior : 3);
    ForEachDependentAxis([&](ZLinearAxis &axis) { axis.mAutomaticScalingMechanism = dependent; });
    if (mIndependentAxis)
        mIndependentAxis->mAutomaticScalingMechanism =
            behavior == 6 ? IAxisBehaviorControl::Slide : dependent;
}

void ZPlotArea::SetAxisAutoScalingBehaviorWhenDataPointChanges(AffectedAxisChoice choice,
                                                               IAxisBehaviorControl::AutomaticScalingMechanism m) {
    // Reaches each dependent axis and not only the master, unlike the setters that go through
    // SetterAxes. AddVerticalAxis keeps to this by copying the master's mechanism to a new axis.
    if (choice == Both || choice == Dependent)
        ForEachDependentAxis([&](ZLinearAxis &axis) { axis.mAutomaticScalingMechanism = m; });
    if ((choice == Both || choice == Independent) && mIndependentAxis)
        mIndependentAxis->mAutomaticScalingMechanism = m;
}

bool ZPlotArea::GetAxisAutoScalingBehaviorWhenDataPointChanges(AffectedAxisChoice choice,
                                                               IAxisBehaviorControl::AutomaticScalingMechanism &m) {
    // The return value says whether m speaks for the whole choice. If the needed axis is missing,
    // m is left untouched.
    switch (choice) {
    case Independent:
        if (!mIndependentAxis)
            return false;
        m = mIndependentAxis->mAutomaticScalingMechanism;
        return true;
    case Dependent:
        if (!mMasterDependentAxis)
            return false;
        m = mMasterDependentAxis->mAutomaticScalingMechanism;
        return true;
    case Both:
        if (!mIndependentAxis)
            return false;
        m = mIndependentAxis->mAutomaticScalingMechanism;
        // When the two disagree, m receives the master's mechanism but the result is false.
        // Without a master the independent axis alone decides and the result is true.
        if (mMasterDependentAxis && mMasterDependentAxis->mAutomaticScalingMechanism != m) {
            m = mMasterDependentAxis->mAutomaticScalingMechanism;
            return false;
        }
        return true;
    }
    qDebug() << "ZPlotArea::GetAxisAutoScalingBehaviorWhenDataPointChanges - AffectedAxisChoice is not valid for "
                "this request";
    return false;
}

void ZPlotArea::SetTranslationLocked(AffectedAxisChoice choice, bool locked) {
    for (ZLinearAxis *axis : SetterAxes(choice))
        axis->SetTranslationLocked(locked);
}

bool ZPlotArea::GetTranslationLocked(AffectedAxisChoice choice) {
    bool valid = false;
    const ZLinearAxis *axis = GetterAxis(choice, valid);
    // A missing axis or the choice Both reads as not locked. The other boolean getters below
    // answer false in the same cases.
    return axis && axis->GetTranslationLocked();
}

void ZPlotArea::SetScalingLocked(AffectedAxisChoice choice, bool locked) {
    for (ZLinearAxis *axis : SetterAxes(choice))
        axis->SetScalingLocked(locked);
}

bool ZPlotArea::GetScalingLocked(AffectedAxisChoice choice) {
    bool valid = false;
    const ZLinearAxis *axis = GetterAxis(choice, valid);
    return axis && axis->GetScalingLocked();
}

void ZPlotArea::SetEnforceMinimumAllowableUnitValue(AffectedAxisChoice choice, bool enforce) {
    for (ZLinearAxis *axis : SetterAxes(choice))
        axis->SetEnforceMinimumAllowableUnitValue(enforce);
}

bool ZPlotArea::GetEnforceMinimumAllowableUnitValue(AffectedAxisChoice choice) {
    bool valid = false;
    const ZLinearAxis *axis = GetterAxis(choice, valid);
    return axis && axis->GetEnforceMinimumAllowableUnitValue();
}

void ZPlotArea::SetMinimumAllowableUnitValue(AffectedAxisChoice choice, double value) {
    for (ZLinearAxis *axis : SetterAxes(choice))
        axis->SetMinimumAllowableUnitValue(value);
}

double ZPlotArea::GetMinimumAllowableUnitValue(AffectedAxisChoice choice) {
    bool valid = false;
    const ZLinearAxis *axis = GetterAxis(choice, valid);
    // 0.0 also stands for "no axis" or an invalid choice, so it cannot be told from a real limit
    // of zero by this value alone.
    return axis ? axis->GetMinimumAllowableUnitValue() : 0.0;
}

void ZPlotArea::SetEnforceMaximumAllowableUnitValue(AffectedAxisChoice choice, bool enforce) {
    for (ZLinearAxis *axis : SetterAxes(choice))
        axis->SetEnforceMaximumAllowableUnitValue(enforce);
}

bool ZPlotArea::GetEnforceMaximumAllowableUnitValue(AffectedAxisChoice choice) {
    bool valid = false;
    const ZLinearAxis *axis = GetterAxis(choice, valid);
    return axis && axis->GetEnforceMaximumAllowableUnitValue();
}

void ZPlotArea::SetMaximumAllowableUnitValue(AffectedAxisChoice choice, double value) {
    for (ZLinearAxis *axis : SetterAxes(choice))
        axis->SetMaximumAllowableUnitValue(value);
}

double ZPlotArea::GetMaximumAllowableUnitValue(AffectedAxisChoice choice) {
    bool valid = false;
    const ZLinearAxis *axis = GetterAxis(choice, valid);
    return axis ? axis->GetMaximumAllowableUnitValue() : 0.0;
}

void ZPlotArea::SetDependentAxesSynchronizationMode(ZLinearAxis::SynchronizationMode mode) {
    // Stored as well as applied, because UpdateMasterAxes hands the stored mode to axes added
    // later.
    mSynchronizationMode = mode;
    UpdateMasterAxes();
}

void ZPlotArea::SetMasterSynchronizedIndependentAxis(ZLinearAxis *master, ZLinearAxis::SynchronizationMode mode) {
    // The master comes from the caller; UpdateMasterAxes deals only with the dependent axes and
    // leaves this link alone.
    if (mIndependentAxis)
        mIndependentAxis->SetMasterSynchronizedAxis(master, mode);
}

void ZPlotArea::UpdateMasterAxes() {
    // Depends only on the order in the lists, so it has to run after any change that may alter the
    // first entry of a side.
    mMasterDependentAxis = !mNearSideAxes.isEmpty()  ? mNearSideAxes.first()
                           : !mFarSideAxes.isEmpty() ? mFarSideAxes.first()
                                                     : nullptr;
    // The master keeps the mode but follows nobody: an axis that followed itself would be its own
    // customer.
    ForEachDependentAxis([this](ZLinearAxis &axis) {
        axis.SetMasterSynchronizedAxis(&axis == mMasterDependentAxis ? nullptr : mMasterDependentAxis,
                                       mSynchronizationMode);
    });
    // Passed on even when null, so the data area does not keep hold of a master that was removed.
    mDataArea->SetControllingVerticalAxis(mMasterDependentAxis);
}

void ZPlotArea::UpdateSynchronizationModeForAllAxes() {
    ForEachDependentAxis([this](ZLinearAxis &axis) {
        // Sets each axis's present master again with the new mode; no new master is chosen.
        axis.SetMasterSynchronizedAxis(axis.GetMasterSynchronizedAxis(), mSynchronizationMode);
    });
}

// The scale lock outranks the origin lock: while it is on, only the flag is stored and the mode
// stays CopyScale. Origin on, scales on, origin off, scales off gives AlignOrigin, CopyScale,
// CopyScale, NoSynchronization.
void ZPlotArea::SetLockOrigin(bool lock) {
    if (lock) {
        if (!mLockAllAxisScales)
            mSynchronizationMode = ZLinearAxis::AlignOrigin;
        mLockOrigin = true;
        UpdateMasterAxes();
    } else {
        if (!mLockAllAxisScales)
            mSynchronizationMode = ZLinearAxis::NoSynchronization;
        mLockOrigin = false;
        UpdateSynchronizationModeForAllAxes();
    }
}

void ZPlotArea::SetLockAllAxisScales(bool lock) {
    if (lock) {
        mSynchronizationMode = ZLinearAxis::CopyScale;
        mLockAllAxisScales = true;
        UpdateMasterAxes();
    } else {
        // Falls back to what the origin lock asks for, including a change made to it while the
        // scales were locked.
        mSynchronizationMode = mLockOrigin ? ZLinearAxis::AlignOrigin : ZLinearAxis::NoSynchronization;
        mLockAllAxisScales = false;
        UpdateSynchronizationModeForAllAxes();
    }
    Gridlines();
}

void ZPlotArea::EnableOriginSnapForAllAxes(bool enable) {
    ForEachDependentAxis([enable](ZLinearAxis &axis) { axis.SetSnapToOrigin(enable); });
}

// Stretches a range that lies wholly on one side of zero until it touches zero: 20 to 80 becomes 0
// to 80, and -80 to -20 becomes -80 to 0. A range such as -5 to 10 stays as it is, and so does one
// with a NaN end, since the comparisons are then false.
void ZPlotArea::GetMinAndMaxForAutoScaleFromZero(double &minimum, double &maximum) {
    if (minimum < 0 && maximum < 0)
        maximum = 0;
    else if (minimum > 0 && maximum > 0)
        minimum = 0;
}

void ZPlotArea::UICommandToAdjustScalesToFitData(bool dependent, bool independent) {
    const bool fromZero = mOwner && mOwner->GetAutoScaleFromZero();
    if (independent) {
        const QList<ZPhysicalQuantity> &list = mAggregator->GetCummulativeIndependentStatistics();
        // An imaginary quantity has no place on the axis and is turned into NaN.
        const auto value = [](const ZPhysicalQuantity &q) {
            return q.IsImaginary() ? std::nan("") : q.GetNumber();
        };
        // Without data the default range; from zero it starts at zero.
        double minimum = fromZero ? 0.0 : -6.6, maximum = 66.6;
        // The first two entries are taken as minimum and maximum; a shorter list keeps the
        // defaults set above.
        if (list.size() >= 2) {
            minimum = value(list[0]);
            maximum = value(list[1]);
        }
        // The undo record is created before the axis is altered and UpdateRedo is called after it.
        // Moving either call would leave the record without a proper before or after state.
        auto *change = new UndoLinearAxisChange(mIndependentAxis, false, false);
        if (fromZero)
            GetMinAndMaxForAutoScaleFromZero(minimum, maximum);
        if (mIndependentAxis)
            mIndependentAxis->SetUnitMinimumAndMaximumValues(minimum, maximum);
        change->UpdateRedo();
        // Without an undo stack nobody takes the record, so it is deleted here, and the new range
        // stays on the axis.
        if (ZUndoStack *stack = ZUndoStack::Instance())
            stack->Push(change);
        else
            delete change;
    }
    if (dependent)
        UICommandToAdjustDependentScalesToFitData();
    update();
}

void ZPlotArea::UICommandToAdjustDependentScalesToFitData() {
    // A list of render set pointers does not convert to a list of base class pointers, so each one
    // is copied over.
    QList<ZRenderSetDataRanges *> renderSets;
    for (ZRenderSet *renderSet : std::as_const(mRenderSets))
        renderSets << renderSet;
    ZRenderSetDataRanges::FitDependentScalesOfPlotArea(*this, renderSets);
}

void ZPlotArea::ZRenderSetAggregatorFindNearestPointCompleted(ZRenderSetAggregator *aggregator,
                                                              ZTwoDimensionDataRender *renderer,
                                                              ZData::ZFindNearestPointEventArgs answer, int distance) {
    if (!aggregator || !renderer)
        return;
    ZTwoDimensionDataRender *previous = mCurrentRenderer.data();
    const QPointF pointer = renderer->mapFromScene(mLastPointerPosition);
    // Only one renderer carries the highlight, so the previous one is cleared when the search ends
    // on a different curve.
    if (previous && previous != renderer)
        previous->SetHighlightMode(0, pointer.x(), pointer.y(), pointer.x(), pointer.y());
    mCurrentRenderer = renderer;
    QPointF hit;
    // Kinds 0 and 1 are passed straight on as the highlight mode, while 2 and 3 switch the
    // highlight off. Any other value leaves it unchanged. OnNearestPointFound is told the kind in
    // each case.
    const int kind = renderer->IsOverPoint(answer.GetIndex(), mLastPointerPosition, 100, hit);
    if (kind == 0 || kind == 1)
        renderer->SetHighlightMode(kind, pointer.x(), pointer.y(), hit.x(), hit.y());
    else if (kind == 2 || kind == 3)
        renderer->SetHighlightMode(0, pointer.x(), pointer.y(), hit.x(), hit.y());
    OnNearestPointFound(kind, renderer, answer, distance);
}

void ZPlotArea::ZRenderSetAggregatorStatisticsCompleted(ZRenderSetAggregator *, QList<ZPhysicalQuantity> &independent,
                                                        QList<ZPhysicalQuantity> &dependent, bool complete,
                                                        RequestDataRangeRationale rationale) {
    // Statistics requested for another rationale are not forwarded to the owner.
    if (rationale == 1 && mOwner)
        mOwner->PlotAreaDataRangeAvailable(true, independent, dependent, complete, rationale);
}

bool ZPlotArea::AnyAxisHasScalingLocked() const {
    bool locked = false;
    // The walk cannot stop early, so the result is accumulated and further axes are not queried
    // once one is locked. The independent axis is not considered.
    ForEachDependentAxis([&](ZLinearAxis &axis) { locked = locked || axis.GetScalingLocked(); });
    return locked;
}

void ZPlotArea::SetCurveFitState(bool show) {
    // The flag is kept in two places, the check list and the base class; setting both here keeps
    // them in step.
    mCurveFitCheckList.mEnabled = show;
    ZDataRenderBasicProperties::SetShowCurveFits(show); // stores the flag and runs its hook
}

// ---- axis notifications ----

void ZPlotArea::AxisDivisionSettingsHaveChanged(const ZLinearAxis &) {
    Gridlines();
}

void ZPlotArea::AxisScalingHasChanged(const ZLinearAxis &changed) {
    ForEachDependentAxis([&](ZLinearAxis &axis) {
        // The axis that changed is skipped, as it must not be synchronized to itself.
        if (&axis != &changed)
            axis.SynchronizeToAxis(ZLinearAxis::ScalingChanged, changed);
    });
    Gridlines();
}

void ZPlotArea::AxisScalingHasChangedForAutoScale(ZLinearAxis *changed) {
    // A null axis means there is nothing to follow, but gridlines and painting are still
    // refreshed.
    if (changed)
        ForEachDependentAxis([&](ZLinearAxis &axis) {
            if (&axis != changed)
                axis.SynchronizeToAxisForAutoScale(ZLinearAxis::ScalingChanged, *changed);
        });
    Gridlines();
    update();
}

void ZPlotArea::AxisTranslationHasChanged(const ZLinearAxis &changed) {
    ForEachDependentAxis([&](ZLinearAxis &axis) {
        // Axes with a locked translation stay where they are; AxisScalingHasChanged makes no such
        // exception for locked scaling.
        if (&axis != &changed && !axis.GetTranslationLocked())
            axis.SynchronizeToAxis(ZLinearAxis::TranslationChanged, changed);
    });
    Gridlines();
}

void ZPlotArea::AxisBeingDestroyed(const ZLinearAxis &axis) {
    // The lists still own it; only forget what merely looks at it.
    if (mGridlineAxis == &axis)
        mGridlineAxis = nullptr;
}

void ZPlotArea::AxisChangingFocus(const ZLinearAxis &, bool) {
    update();
}

void ZPlotArea::AxisHoverChange(const ZLinearAxis &, bool) {
    // The highlight in paint disappears while a dependent axis is hovered, so a repaint is needed
    // here, but only during rearranging.
    if (mOwner && mOwner->GetAxisRearrangementState() != 0)
        update();
}

// ---- what axes ask ----

bool ZPlotArea::IsThisAxisMoveable(const ZLinearAxis *axis) const {
    // Only vertical axes can be moved to another slot; a null axis counts as not moveable.
    return axis && !axis->IsHorizontal();
}

ZData::NamingConventionID::Enum ZPlotArea::GetPreferredAxisNamingConvention() const {
    return ZData::NamingConventionID::Enum(2);
}

void ZPlotArea::GetDisplayedData(QSet<ExperimentUID> &sources) const {
    sources.insert(GetIndependentAxisMeasurement().GetDataSourceID());
}

int ZPlotArea::GetAxisRangeStart() {
    return mOwner ? mOwner->GetAxisRangeStart() : 0;
}

bool ZPlotArea::AxisShouldResetRange(const ZDataToken &token) {
    return mOwner && mOwner->AxisShouldResetRange(token);
}

// ---- painting and input ----

void ZPlotArea::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    painter->setBrush(Qt::NoBrush);
    if (!mOwner)
        return;
    // The highlight marks the plot area as a whole, so it gives way when the pointer is on one of
    // its dependent axes.
    if (mOwner->GetAxisRearrangementState() == 0 || !mPointerOver || !mOwner->ShouldHighlightOnHover() ||
        IsMouseOverAnyDependentLinearAxis())
        return;
    QColor fill(QStringLiteral("lightYellow"));
    fill.setAlpha(128);
    QColor outline(QStringLiteral("darkRed"));
    outline.setAlpha(128);
    painter->setBrush(fill);
    painter->setPen(QPen(QBrush(outline), 3, Qt::DotLine));
    // A pen 3 wide reaches 1.5 to each side of the line; the inset of 3 keeps the outline inside
    // the item's own rectangle.
    painter->drawRect(rect().adjusted(3, 3, -3, -3));
}

void ZPlotArea::hoverEnterEvent(QGraphicsSceneHoverEvent *event) {
    QGraphicsWidget::hoverEnterEvent(event);
    mPointerOver = true;
    if (mOwner && mOwner->ShouldHighlightOnHover())
        update();
}

void ZPlotArea::hoverMoveEvent(QGraphicsSceneHoverEvent *event) {
    QGraphicsWidget::hoverMoveEvent(event);
    mPointerOver = true;
    // Converted from plot area to data area coordinates, which is the form in which
    // hoverLeaveEvent uses it later.
    if (event)
        mLastPointerPosition = mDataArea->mapFromParent(event->pos());
}

void ZPlotArea::hoverLeaveEvent(QGraphicsSceneHoverEvent *event) {
    QGraphicsWidget::hoverLeaveEvent(event);
    mPointerOver = false;
    // Sets the mode to 0 but keeps the renderer as the current one. DataAreaMousePress checks the
    // mode, so a press does not act on a curve that is no longer highlighted.
    if (ZTwoDimensionDataRender *renderer = mCurrentRenderer)
        renderer->SetHighlightMode(0, mLastPointerPosition.x(), mLastPointerPosition.y(), mLastPointerPosition.x(),
                                   mLastPointerPosition.y());
    if (mOwner && mOwner->ShouldHighlightOnHover())
        update();
}

void ZPlotArea::focusInEvent(QFocusEvent *event) {
    QGraphicsWidget::focusInEvent(event);
    if (mOwner)
        mOwner->PlotAreaFocusChanged(this, true);
    update();
}

void ZPlotArea::focusOutEvent(QFocusEvent *event) {
    QGraphicsWidget::focusOutEvent(event);
    if (mOwner)
        mOwner->PlotAreaFocusChanged(this, false);
    update();
}

void ZPlotArea::DataAreaFocusIn(QFocusEvent *) {
    // Focus on the data area counts as focus on the plot area, so the owner gets the same call as
    // from focusInEvent.
    if (mOwner)
        mOwner->PlotAreaFocusChanged(this, true);
    update();
}

void ZPlotArea::DataAreaFocusOut(QFocusEvent *) {
    if (mOwner)
        mOwner->PlotAreaFocusChanged(this, false);
    update();
}

bool ZPlotArea::HasKeyboardFocus() {
    // While axes are being rearranged the plot area reports no keyboard focus, whatever item holds
    // it.
    if (mOwner && mOwner->GetAxisRearrangementState() != 0)
        return false;
    return hasFocus() || IsAssociatedAxisFocused();
}

void ZPlotArea::keyPressEvent(QKeyEvent *event) {
    event->ignore(); // on to the parent items
}

void ZPlotArea::keyReleaseEvent(QKeyEvent *event) {
    event->ignore();
}

void ZPlotArea::DataAreaMousePress(QGraphicsSceneMouseEvent *event) {
    // An ignored press travels on to the items beneath. The event can still be read afterwards, as
    // is done for the modifiers below.
    if (event)
        event->ignore();
    if (mStandAlone)
        return;
    // A press over a highlighted curve makes it the active one (or, when it is, brings its grid).
    if (ZTwoDimensionDataRender *renderer = mCurrentRenderer; renderer && renderer->GetHighlightMode() != 0) {
        if (renderer->GetActive()) {
            mDataArea->ComputeGridlines();
        } else if (ITwoDimensionDataRendererOwner *owner = renderer->GetOwner()) {
            // Control and Shift are only passed along; the renderer's owner decides what they mean
            // for the activation. Without an event both count as not pressed.
            const Qt::KeyboardModifiers keys = event ? event->modifiers() : Qt::NoModifier;
            owner->TwoDimensionDataRenderRequestingActivationChange(*renderer, true, keys & Qt::ControlModifier,
                                                                     keys & Qt::ShiftModifier);
        }
    }
    // Opens the drag that TranslateDataAreaPixelSpace continues and that one of the two calls,
    // completed or cancelled, ends. Locked axes are included, because the ending calls reach them
    // as well.
    ForEachDependentAxis([](ZLinearAxis &axis) { axis.InitializeTranslateDataArea(); });
    if (mIndependentAxis)
        mIndependentAxis->InitializeTranslateDataArea();
}

// Moves the independent axis or the dependent axes, depending on the last argument, and returns
// whether at least one of them moved. The middle argument is not used.
bool ZPlotArea::TranslateDataAreaPixelSpace(double pixels, bool, bool horizontal) {
    if (horizontal) {
        if (!mIndependentAxis || mIndependentAxis->GetTranslationLocked())
            return false;
        mIndependentAxis->UpdateTranslateDataArea();
        return mIndependentAxis->TranslateAxisRulerPixelSpace(pixels, true);
    }
    bool moved = false;
    ForEachDependentAxis([&](ZLinearAxis &axis) {
        // Leaves only the lambda, so the walk goes on with the next axis.
        if (axis.GetTranslationLocked())
            return;
        axis.UpdateTranslateDataArea();
        // The call stands to the left of the || on purpose: the other way round, the axes after
        // the first one that moved would be skipped.
        moved = axis.TranslateAxisRulerPixelSpace(pixels, true) || moved;
    });
    return moved;
}

void ZPlotArea::DataAreaTranslationCompleted(UndoDataAreaTranslate *) {
    ForEachDependentAxis([](ZLinearAxis &axis) { axis.CompleteTranslateDataArea(); });
    if (mIndependentAxis)
        mIndependentAxis->CompleteTranslateDataArea();
}

void ZPlotArea::DataAreaTranslationCancelled(UndoDataAreaTranslate *) {
    // Undoes the drag on the same axes that DataAreaMousePress prepared, so both lists of axes
    // must stay alike.
    ForEachDependentAxis([](ZLinearAxis &axis) { axis.CancelTranslateDataArea(); });
    if (mIndependentAxis)
        mIndependentAxis->CancelTranslateDataArea();
}

void ZPlotArea::DataAreaZoomCompleted(UndoDataAreaZoom *record) {
    // The record type is only declared: nothing can be pushed yet.
    (void)record;
}

void ZPlotArea::wheelEvent(QGraphicsSceneWheelEvent *event) {
    // Accepted before any test, so the wheel does not reach the parent items even when no zoom
    // follows.
    event->accept();
    if (GetAxisRearrangementMode() != 0)
        return;
    // Less than one notch's eighth is no step at all.
    const int delta = event->delta();
    if (std::abs(delta) < 8)
        return;
    // The two factors are inverses, so one step in and one step out cancel. Only the sign of the
    // delta counts: 120 and 240 both make one step.
    const double factor = delta > 0 ? 1.1 : 1 / 1.1;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Shift holds the dependent axes still and Control the independent one; with both pressed
    // nothing is left to zoom.
    const bool zoomDependent = !(modifiers & Qt::ShiftModifier);
    const bool zoomIndependent = !(modifiers & Qt::ControlModifier);
    if (!zoomDependent && !zoomIndependent)
        return;
    // Alt zooms around the middle, which is (200, 150) for a plot area of 400 by 300; otherwise
    // the point under the pointer is the anchor.
    const QPointF anchor =
        (modifiers & Qt::AltModifier) ? QPointF(size().width() / 2, size().height() / 2) : event->pos();
    // No axis is touched in this method itself. The command carries the factor, the anchor and the
    // choice of axes, and it is deleted when there is no stack to take it.
    auto *zoom = new ZUndoPlotAreaMouseWheelZoom(*this, zoomDependent, zoomIndependent, factor, anchor);
    if (ZUndoStack *stack = ZUndoStack::Instance())
        stack->Push(zoom);
    else
        delete zoom;
}
