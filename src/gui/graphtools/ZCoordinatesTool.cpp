/*
 * Lets the user read coordinates off a plot with a draggable target box, a text label joined to it
 * by a line, and dashed hair lines crossing at the target. Pressing a box records the state for
 * undo and starts tracking; moving the target asks the plot area's aggregator for the nearest data
 * point. The answer comes back through ZRenderSetAggregatorFindNearestPointCompleted, which ties
 * the tool to a renderer, a bundle and an index, or dissolves that tie. Releasing the target turns
 * the outcome into an undo command. The stepping, data-change and XML methods work from the same
 * bundle and index.
 */
#include "gui/graphtools/ZCoordinatesTool.h"

#include "gui/graphtools/UndoCoordinatesToolMouseRelease.h"
#include "gui/graphtools/UndoCoordinatesToolNoDataMouseRelease.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZSmartToolLine.h"
#include "gui/foundation/ZTextElement.h"
#include "gui/graphtools/ZVisualControlElement.h"

#include "gui/foundation/IGUIAppearance.h"
#include "gui/foundation/ZUndoStack.h"
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSetAggregator.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/core/ZDataValue.h"

#include "base/core/IExperimentControl.h"
#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/ZResourceManager.h"
#include "base/xml/DomUtils.h"

#include <QDomElement>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// The target's size before scaling: the constructor multiplies it by the appearance's scale
// factor, so a factor of 2 gives a target of 40 by 40.
const QSize ZCoordinatesTool::sCoordinates_tool_size(20, 20);
// The start value of mSnapDistance, and an exclusive limit: an answer at distance 99 ties the tool
// to the data, one at 100 dissolves the tie.
const int ZCoordinatesTool::sNearestPointSnapDistancePixel = 100;
const QSizeF ZCoordinatesTool::sCoordinatesToolTextLabelSize(90, 15);
const QColor ZCoordinatesTool::sTextBoxBackgroundColor(Qt::white);
const QColor ZCoordinatesTool::sCrossHairColor(Qt::lightGray);

QString ZCoordinatesToolTextProvider::GetToolMovedByMouseText() const {
    return QStringLiteral("ZCoordinatesToolTextProvider Tool moved by mouse");
}

QString ZCoordinatesToolTextProvider::GetCoordinatesFormatText() const {
    return QStringLiteral("ZCoordinatesToolTextProvider %1 %2");
}

namespace {

using Tool = ZCoordinatesTool;
using MovedDelegate = ZTwoArgDelegate<Tool, Tool, unsigned int, QPointF>;
using PressedDelegate = ZOneArgDelegate<Tool, Tool, QPointF &>;
using ReleasedDelegate = ZTwoArgDelegate<Tool, Tool, bool &, ZMouseReleaseEventArgs &>;
using FocusDelegate = ZOneArgDelegate<Tool, Tool, QGraphicsWidget *>;
using AxisDelegate = ZOneArgDelegate<Tool, Tool, int *>;
using InputDeletedDelegate =
    ZTwoArgDelegate<Tool, Tool, ZData::IDataBundle &, ZData::ZInputDataSetDeletedEventArgs &>;
using BundleDeletedDelegate = ZTwoArgDelegate<Tool, Tool, ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &>;

// SaveAttributes writes these names and RestoreAttributes looks them up, so changing one makes the
// value in documents saved earlier go unread.
const QString kAssociated = QStringLiteral("CoordinatesToolAssociatedWithData");
const QString kVisible = QStringLiteral("CoordinatesToolVisible");
const QString kIndexPoint = QStringLiteral("CoordinatesToolAssociatedDataBundleIndexPoint");
const QString kAssociatedBundle = QStringLiteral("CoordinatesToolBoxAssociatedBundle");
const QString kRendererId = QStringLiteral("ZTDDRUniqueId");

// Equal to twelve significant digits, or within 1e-12 of zero.
bool NearlyEqual(double a, double b) {
    // The relative test below would allow no difference at all next to zero, because the smaller
    // magnitude is then 0; an absolute limit takes its place.
    if (a == 0.0 || b == 0.0)
        return std::abs(a - b) <= 1e-12;
    // The allowed difference grows with the values: 100 and 100.00000000001 differ by 1e-11, which
    // scaled gives about 10, below 100, so they count as equal. Values of opposite sign fail, and
    // so does NaN.
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

bool NearlyEqual(QPointF a, QPointF b) { return NearlyEqual(a.x(), b.x()) && NearlyEqual(a.y(), b.y()); }

// Halves go upwards: 2.5 gives 3, -2.5 gives -2.
double RoundHalfUp(double v) { return std::floor(v + 0.5); }

} // namespace

// Sets up the annotation's two boxes and line, places them, adds the delete icon and subscribes to
// events last. The main box serves as the target and the anchor box as the label throughout this
// class. Without a parent the start area is an empty rectangle.
ZCoordinatesTool::ZCoordinatesTool(QGraphicsWidget *parent, ZPlotArea *plotArea, ZGraphVisualLayerer *layerer,
                                   int sequence)
    : ZGraphTool(parent, plotArea, 9)
    , mSnapDistance(sNearestPointSnapDistancePixel) {
    QSizeF targetSize = sCoordinates_tool_size;
    if (IGUIAppearance *appearance = IGUIAppearance::Instance()) {
        const int scale = appearance->GetScaleFactor();
        targetSize = QSizeF(targetSize.width() * scale, targetSize.height() * scale);
    }
    mAnnotation = new ZAttachableAnnotation(parent, plotArea, QSizeF(100, 100), QPointF(100, 100), QPointF(0, 0),
                                            nullptr);
    mAnnotation->SetBoxSize(targetSize);
    ZSmartToolBox *target = mAnnotation->GetMainBox();
    ZSmartToolBox *label = mAnnotation->GetAnchorBox();
    if (target) {
        target->mFancySelectionBox = true;
        target->UpdateBoxDrawPosition();
        target->mActiveBorderColor = Qt::black;
        target->mInactiveBorderColor = Qt::gray;
    }
    mAnnotation->mShowAnchor = true;
    if (label) {
        label->SetShow(true);
        label->update();
        label->mShowText = true;
    }
    mAnnotation->SetAnchorSize(sCoordinatesToolTextLabelSize);
    if (label) {
        label->mActiveBorderColor = Qt::black;
        label->mInactiveBorderColor = Qt::gray;
    }
    mAnnotation->SetAnchorColors(sTextBoxBackgroundColor, sTextBoxBackgroundColor);
    if (label) {
        label->mFocusedOpacity = 255;
        label->mNotFocusedOpacity = 255;
    }
    if (ZSmartToolLine *line = mAnnotation->GetLine()) {
        line->mLineStyle = Qt::SolidLine;
        line->mOverrideStyle = true;
    }
    mAnnotation->mKeepBoxOnScreen = true;
    mAnnotation->KeepAnchorOnScreen();

    const QRectF area = parent ? parent->geometry() : QRectF();
    mAnnotation->SetBoxPosition(ZToolHelper::GetInitialBoxLocation(sequence, area, QPointF(50, 50), 30));
    if (target) {
        mAnnotation->SetAnchorPosition(target->pos() - QPointF(50, 50));
        // Near the top or left edge the label would start outside the plot and be cut off; the
        // second placement lets the line follow.
        if (mAnnotation->KeepAnchorOnScreen() && label)
            mAnnotation->SetAnchorPosition(label->pos());
    }
    mAnnotation->SetArrowVisible(true);

    const QString iconPath = ZResourceManager::GetPathToIconResource(QStringLiteral("deleteTool.svg"));
    mDeleteIcon = CreateVisualControlElement(iconPath, parent);
    mDeleteIcon->mFadeOutDelay = ZVisualControlElement::sFadeOutMilliSeconds;
    connect(mDeleteIcon, &ZVisualControlElement::SignalVisualControlElementClicked, this,
            &ZGraphTool::SlotDeleteToolPressed);
    const QSvgRenderer image(iconPath);
    // Half of the height by which the icon element exceeds its picture: an element 24 high with a
    // picture 16 high would give 4. Subtracting it from the label's top lifts the element by that
    // margin, so that the picture rather than its border lines up with the label.
    mControlElementInset = (mDeleteIcon->preferredHeight() - image.defaultSize().height()) * 0.5;
    if (label) {
        const QRectF g = label->geometry();
        UpdateVisualControlElementsPosition(static_cast<int>(g.right()), static_cast<int>(g.top() - mControlElementInset));
    }
    ShowControlElements(false);

    // The tool item takes the data area's size, or the parent's when there is no data area; its
    // position is left as it is.
    if (plotArea && plotArea->GetDataArea()) {
        const QSizeF size = plotArea->GetDataArea()->size();
        setGeometry(QRectF(x(), y(), size.width(), size.height()));
    } else if (parent) {
        setGeometry(QRectF(x(), y(), parent->size().width(), parent->size().height()));
    }
    // Subscribed after the boxes have been placed, so the placement above cannot reach OnBoxMoved
    // and start a search.
    registerEvents();
    // The hair lines cross at the target's centre wherever the target goes: a typed wavelength,
    // an undo or an axis change moves it without passing through a drag.
    if (target)
        connect(target, &QGraphicsWidget::geometryChanged, this, [this] { UpdateToolPositions(); });
    if (layerer)
        SetLayerer(layerer);
    UpdateToolPositions();
}

ZCoordinatesTool::~ZCoordinatesTool() {
    // A search may still be running on a bundle's worker: its answer must not find us.
    if (mAskedPlotArea)
        if (ZRenderSetAggregator *aggregator = mAskedPlotArea->GetRenderSetAggregator())
            aggregator->WithdrawRequests(this);
    if (ZGraphVisualLayerer *layerer = GetLayerer())
        layerer->RemoveGraphVisualLayeredElement(this);
    // Passing null only unsubscribes: the bundle must not keep delegates that point at this tool.
    // The box events follow, and they have to be removed while mAnnotation still exists, since
    // unregisterEvents reaches the boxes through it.
    UpdateBundleEvents(nullptr);
    unregisterEvents();
    HideNearestPointArrowTool();
    delete mAnnotation;
    mAnnotation = nullptr;
}

// Presses and focus changes of both boxes share one handler each, because they concern the tool as
// a whole. Moves and releases are kept apart: moving the target searches for data, moving the
// label does not. If either box is missing, nothing is subscribed.
void ZCoordinatesTool::registerEvents() {
    ZSmartToolBox *target = mAnnotation ? mAnnotation->GetMainBox() : nullptr;
    ZSmartToolBox *label = mAnnotation ? mAnnotation->GetAnchorBox() : nullptr;
    if (!target || !label)
        return;
    target->mBoxMovedEvent.AddDelegate(MovedDelegate(this, &Tool::OnBoxMoved));
    label->mBoxMovedEvent.AddDelegate(MovedDelegate(this, &Tool::OnAnchorMoved));
    target->mBoxPressedEvent.AddDelegate(PressedDelegate(this, &Tool::OnCoordinatesToolPressed));
    label->mBoxPressedEvent.AddDelegate(PressedDelegate(this, &Tool::OnCoordinatesToolPressed));
    target->mBoxReleasedEvent.AddDelegate(ReleasedDelegate(this, &Tool::OnBoxReleased));
    label->mBoxReleasedEvent.AddDelegate(ReleasedDelegate(this, &Tool::OnAnchorReleased));
    label->mFocusChangedEvent.AddDelegate(FocusDelegate(this, &Tool::OnCoordinatesToolFocusChanged));
    target->mFocusChangedEvent.AddDelegate(FocusDelegate(this, &Tool::OnCoordinatesToolFocusChanged));
    mAnnotation->mAxisScalingEvent.AddDelegate(AxisDelegate(this, &Tool::OnAxisScalingOccured));
    mAnnotation->mAxisTranslationEvent.AddDelegate(AxisDelegate(this, &Tool::OnAxisScalingOccured));
}

// Mirrors registerEvents. A delegate is removed by building an equal one from the same object and
// method, so an event added there needs its counterpart here. Each box is checked on its own, so
// one missing box does not keep the other subscribed.
void ZCoordinatesTool::unregisterEvents() {
    if (!mAnnotation)
        return;
    if (ZSmartToolBox *target = mAnnotation->GetMainBox()) {
        target->mBoxMovedEvent.RemoveDelegate(MovedDelegate(this, &Tool::OnBoxMoved));
        target->mBoxPressedEvent.RemoveDelegate(PressedDelegate(this, &Tool::OnCoordinatesToolPressed));
        target->mBoxReleasedEvent.RemoveDelegate(ReleasedDelegate(this, &Tool::OnBoxReleased));
        target->mFocusChangedEvent.RemoveDelegate(FocusDelegate(this, &Tool::OnCoordinatesToolFocusChanged));
    }
    if (ZSmartToolBox *label = mAnnotation->GetAnchorBox()) {
        label->mBoxMovedEvent.RemoveDelegate(MovedDelegate(this, &Tool::OnAnchorMoved));
        label->mBoxPressedEvent.RemoveDelegate(PressedDelegate(this, &Tool::OnCoordinatesToolPressed));
        label->mBoxReleasedEvent.RemoveDelegate(ReleasedDelegate(this, &Tool::OnAnchorReleased));
        label->mFocusChangedEvent.RemoveDelegate(FocusDelegate(this, &Tool::OnCoordinatesToolFocusChanged));
    }
    mAnnotation->mAxisScalingEvent.RemoveDelegate(AxisDelegate(this, &Tool::OnAxisScalingOccured));
    mAnnotation->mAxisTranslationEvent.RemoveDelegate(AxisDelegate(this, &Tool::OnAxisScalingOccured));
}

// ---- arrow geometry ----

int ZCoordinatesTool::ArrowLineWidth(double c) { return static_cast<int>(6 * c + 2); }
// The three arrow measures take a closeness c: near 0 at the edge of the snap distance and 1 on
// the point. The opacity runs from 80 to 120 and the line width from 2 to 8, both cut to whole
// numbers, so a closer point gets a stronger arrow.
int ZCoordinatesTool::ArrowOpacity(double c) { return static_cast<int>(40 * c + 80); }
// Runs from 18 to 35. For c = 0.5 the product is 8.5, which rounds up to 9 and gives 27; for c = 1
// it is exactly 17 and gives 35.
int ZCoordinatesTool::ArrowHeadSize(double c) { return static_cast<int>(RoundHalfUp(17 * c)) + 18; }

// ---- positions and painting ----

void ZCoordinatesTool::UpdateToolPositions() {
    ZSmartToolBox *target = mAnnotation ? mAnnotation->GetMainBox() : nullptr;
    QGraphicsWidget *parent = parentWidget();
    if (target && parent) {
        const QRectF t = target->geometry();
        const QRectF p = parent->geometry();
        // The hair lines cross at the middle of the box, not at its position: a 20 by 20 target at
        // (40, 60) puts the crossing at (50, 70).
        const double cx = t.x() + t.width() * 0.5;
        const double cy = t.y() + t.height() * 0.5;
        mVerticalHairLine = QLineF(cx, 0, cx, p.y() + p.height());
        mHorizontalHairLine = QLineF(0, cy, parent->size().width(), cy);
    }
    update();
    updateGeometry();
}

QRectF ZCoordinatesTool::GetUsableDisplayArea() const {
    // Starts at (0, 0) rather than at the parent's own position, because the geometry of the
    // parent's children is measured from its top left corner.
    if (QGraphicsWidget *parent = parentWidget())
        return QRectF(QPointF(0, 0), parent->size());
    return QRectF();
}

void ZCoordinatesTool::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    if (!mShow || !mHairLinesVisible)
        return;
    QPen pen(sCrossHairColor, 2);
    // Qt counts dash lengths in pen widths, so with a width of 2 the dashes and gaps are 6 long.
    // The flat cap keeps them so: a square cap would lengthen each dash by 1 at both ends and
    // shrink the gaps to 4.
    pen.setDashPattern({3, 3});
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::BevelJoin);
    painter->setPen(pen);
    painter->drawLine(mVerticalHairLine);
    painter->drawLine(mHorizontalHairLine);
}

void ZCoordinatesTool::UpdateMoveControlPosition() {
    ZSmartToolBox *label = mAnnotation ? mAnnotation->GetAnchorBox() : nullptr;
    // Places the icon afresh from the label's geometry, which also corrects it after the label was
    // moved without a delta being reported, as when KeepAnchorOnScreen shifts it. OnAnchorMoved
    // moves the icon by a delta instead.
    if (label) {
        const QRectF g = label->geometry();
        UpdateVisualControlElementsPosition(static_cast<int>(g.right()), static_cast<int>(g.top() - mControlElementInset));
    }
    update();
}

void ZCoordinatesTool::SetBoxDependentAxisAndUpdateTextTools(ZLinearAxis *axis) {
    if (mAnnotation)
        mAnnotation->SetDependentAxisBox(axis, true);
}

// ---- layering, graph tool operations ----

ZGraphVisualLayeredItem ZCoordinatesTool::GetGraphVisualLayeredItem() {
    return {7, mAnnotation ? mAnnotation->GetMainBox() : nullptr};
}

void ZCoordinatesTool::GetAssociatedGraphVisualLayeredItems(QVector<ZGraphVisualLayeredItem> &items) {
    ZGraphTool::GetAssociatedGraphVisualLayeredItems(items);
    if (mAnnotation)
        mAnnotation->AppendLayeredItems(items, mAnnotation->GetMainBox(), 7);
    // The tool item itself has to be listed beside the annotation's parts, because the hair lines
    // are painted by this item and not by one of the boxes.
    items.append(ZGraphVisualLayeredItem{7, this});
}

bool ZCoordinatesTool::ContainsGraphicsItem(QGraphicsItem *item) {
    return mAnnotation && mAnnotation->ContainsGraphicsItem(item);
}

bool ZCoordinatesTool::IsActiveTool() const { return mAnnotation && mAnnotation->GetToolsFocusStatus(); }

// Only hides the boxes and the tool. Nothing is freed and no event is unsubscribed, so RestoreTool
// can bring the tool back with its position and its tie to the data.
void ZCoordinatesTool::DeleteTool() {
    if (mAnnotation)
        mAnnotation->HideAll();
    SetShow(false);
}

void ZCoordinatesTool::RestoreTool() {
    if (mAnnotation)
        mAnnotation->ShowAll();
    SetShow(true);
}

// Passes the tool to the listeners of mToolDeletedEvent and changes nothing itself. It is reached
// only while the InputDataSetDeleted delegate is in place; DissolveAssociation removes that, so a
// tool standing free of the data is not reported when the data goes.
void ZCoordinatesTool::OnInputDataSetDeleted(ZData::IDataBundle &, ZData::ZInputDataSetDeletedEventArgs &) {
    mToolDeletedEvent.Raise(this);
}

// ---- geometry records ----

CoordinatesToolWrapper ZCoordinatesTool::GetCurrentGeometry() const {
    // A part that is missing leaves its members at their default values. The record taken at a
    // press is what the undo command receives as the starting geometry.
    CoordinatesToolWrapper g;
    if (!mAnnotation)
        return g;
    if (ZSmartToolBox *label = mAnnotation->GetAnchorBox())
        g.mAnchorRect = label->geometry();
    if (ZSmartToolBox *target = mAnnotation->GetMainBox())
        g.mBoxRect = target->geometry();
    if (ZSmartToolLine *line = mAnnotation->GetLine()) {
        g.mLineBoxPoint = line->mBoxPoint;
        g.mLineAnchorPoint = line->mAnchorPoint;
    }
    return g;
}

// The counterpart of GetCurrentGeometry. The boxes are set first and the line's end points last,
// so the recorded ends are what UpdateLinePoints works from. Changing the target's geometry also
// moves the hair lines, through the connection made in the constructor.
void ZCoordinatesTool::ApplyGeometry(const CoordinatesToolWrapper &g) {
    if (!mAnnotation)
        return;
    if (ZSmartToolBox *target = mAnnotation->GetMainBox())
        target->setGeometry(g.mBoxRect);
    if (ZSmartToolBox *label = mAnnotation->GetAnchorBox())
        label->setGeometry(g.mAnchorRect);
    if (ZSmartToolLine *line = mAnnotation->GetLine()) {
        line->mAnchorPoint = g.mLineAnchorPoint;
        line->mBoxPoint = g.mLineBoxPoint;
        line->UpdateLinePoints();
    }
}

// ---- nearest-point search ----

void ZCoordinatesTool::OnBoxMoved(unsigned int flags, QPointF) {
    ZSmartToolBox *target = mAnnotation ? mAnnotation->GetMainBox() : nullptr;
    // Bit 1: the move replays an undo or redo, which asks for no new point.
    if (!(flags & 2) && target && mPlotArea) {
        if (ZRenderSetAggregator *aggregator = mPlotArea->GetRenderSetAggregator()) {
            const QRectF t = target->geometry();
            const QPointF centre = t.topLeft() + QPointF(t.width() * 0.5, t.height() * 0.5);
            // Remembers which plot area was asked, because the destructor has to withdraw requests
            // from the aggregator that holds them.
            mAskedPlotArea = mPlotArea;
            ++mRequestCount;
            aggregator->RequestFindNearestPoint(mapToScene(centre), this, nullptr);
        }
    }
    UpdateToolPositions();
    UpdateCoordinatesText();
    // Only the first move of a drag starts the fade of the control elements; the moves after it
    // would otherwise start it again and again. OnBoxReleased clears the flag once a real drag has
    // ended.
    if (!mFadedSincePress) {
        FadeOutVisualControlElements();
        mFadedSincePress = true;
    }
}

bool ZCoordinatesTool::MapToPixel(ZTwoDimensionDataRender *renderer, double x, double y, QPointF &pixel) const {
    ZLinearAxis *independent = renderer ? renderer->GetIndependentAxis() : nullptr;
    ZLinearAxis *dependent = renderer ? renderer->GetDependentAxis() : nullptr;
    if (!independent || !dependent)
        return false;
    const QPointF q(RoundHalfUp(independent->ValueToPixel(x)), RoundHalfUp(dependent->ValueToPixel(y)));
    if (!std::isfinite(q.x()) || !std::isfinite(q.y()))
        return false;
    pixel = q;
    return true;
}

// Sets the tool free: the arrow goes, the borders turn black and gray, and the last result keeps
// its coordinates but gets index 0. mBundle and its BundleDeleted delegate stay, so the pointer is
// still cleared when the bundle goes; only InputDataSetDeleted is given up.
void ZCoordinatesTool::DissolveAssociation() {
    HideNearestPointArrowTool();
    mLastSearchResult = ZData::ZFindNearestPointEventArgs(0, mLastSearchResult.GetX(), mLastSearchResult.GetY(),
                                                          false, mLastSearchResult.IsSkipped(),
                                                          mLastSearchResult.GetFoundX(), mLastSearchResult.GetFoundY(),
                                                          mLastSearchResult.GetSpare1(), mLastSearchResult.GetSpare2(),
                                                          mLastSearchResult.HasPointsBefore(),
                                                          mLastSearchResult.HasPointsAfter());
    mCurrentColor = mNoDataColor;
    mAssociatedWithData = false;
    UpdateColors(Qt::black, Qt::gray);
    mDataToken = ZDataToken::EMPTY_TOKEN;
    if (mBundle && mBundleSubscribed) {
        mBundle->InputDataSetDeleted.RemoveDelegate(InputDeletedDelegate(this, &Tool::OnInputDataSetDeleted));
        mBundleSubscribed = false;
    }
}

// Receives the answer to a search begun in OnBoxMoved. It records the point found and points the
// arrow at it, but leaves the target where the user holds it. On release, mPoint is handed to the
// undo command.
void ZCoordinatesTool::ZRenderSetAggregatorFindNearestPointCompleted(ZRenderSetAggregator *,
                                                                      ZTwoDimensionDataRender *renderer,
                                                                      ZData::ZFindNearestPointEventArgs answer,
                                                                      int distance) {
    // Only the answers to a drag in progress count; a negative distance is no measurement.
    if (!mTracking || distance < 0)
        return;
    // Tested before the renderer, so an answer that is too far away ends the tie even if it names
    // no renderer.
    if (distance >= mSnapDistance) {
        DissolveAssociation();
        return;
    }
    if (!renderer || !mAnnotation || !mAnnotation->GetMainBox())
        return;
    ZData::IDataBundle2D *bundle = renderer->GetDataBundle();
    // The negative test has to come first: -1 cast to quint32 would be 4294967295. The upper limit
    // can be checked only when the renderer has a bundle.
    if (answer.GetIndex() < 0 || (bundle && quint32(answer.GetIndex()) >= bundle->GetAlignedDataSize()))
        return;
    QPointF q;
    if (!MapToPixel(renderer, answer.GetX(), answer.GetY(), q))
        return;
    ZSmartToolBox *target = mAnnotation->GetMainBox();
    if (NearlyEqual(target->pos(), q))
        return;
    mLastSearchResult = answer;
    mRendererColor = renderer->GetBaseColor();
    mCurrentColor = mRendererColor;
    mTargetAxis = renderer->GetDependentAxis();
    mAnnotation->SetDependentAxisBox(mTargetAxis, true);
    mPoint = QPointF(answer.GetX(), answer.GetY());
    mResultX = answer.GetX();
    mDataIndex = answer.GetIndex();
    mAssociatedWithData = true;
    mAssociatedRendererId = renderer->GetUniqueID().GetUuid();
    // Closeness falls linearly with distance: at 50 of 100 it is 0.5, which gives an arrow 5 wide
    // with opacity 100 and a head of 27.
    ShowNearestPointArrow(target->pos(), target->size(), q, mRendererColor,
                          1.0 - double(distance) / double(mSnapDistance), mTargetAxis);
    // Has to run before the error values are read, because they are fetched through mBundle, which
    // this call sets, at mDataIndex, which was set above.
    UpdateBundleEvents(bundle);
    if (mBundle) {
        // The slot is twice the first argument plus the enum value: slots 0 and 1 hold the pair
        // for argument 0, slots 2 and 3 the pair for argument 1.
        mErrorValues[0] = ZData::RealNumber(mBundle->GetErrorUncertaintyValueAtIndexFromInput(
            0, mDataIndex, ZData::ErrorUncertaintyValue::Enum(0)));
        mErrorValues[1] = ZData::RealNumber(mBundle->GetErrorUncertaintyValueAtIndexFromInput(
            0, mDataIndex, ZData::ErrorUncertaintyValue::Enum(1)));
        mErrorValues[2] = ZData::RealNumber(mBundle->GetErrorUncertaintyValueAtIndexFromInput(
            1, mDataIndex, ZData::ErrorUncertaintyValue::Enum(0)));
        mErrorValues[3] = ZData::RealNumber(mBundle->GetErrorUncertaintyValueAtIndexFromInput(
            1, mDataIndex, ZData::ErrorUncertaintyValue::Enum(1)));
    }
    UpdateColors(mCurrentColor, mCurrentColor);
    mDataToken = renderer->GetDataTokenForDisplayedDataSource();
}

// ---- the arrow ----

void ZCoordinatesTool::CreateNearestPointArrow(QSizeF size, ZLinearAxis *axis) {
    // The arrow is a second annotation laid over the tool: its main box sits at the target's
    // position and its anchor box, the head, sits on the data point. It is made on first use and
    // kept until HideNearestPointArrowTool deletes it.
    mArrow = new ZAttachableAnnotation(parentWidget(), mPlotArea, QSizeF(100, 100), QPointF(100, 100),
                                       QPointF(0, 0), nullptr);
    ZSmartToolBox *head = mArrow->GetAnchorBox();
    ZSmartToolBox *box = mArrow->GetMainBox();
    if (head)
        head->mAllowResizing = false;
    if (box)
        box->mAllowResizing = false;
    mArrow->SetBoxSize(size);
    // The smallest head size, equal to ArrowHeadSize at closeness 0; ShowNearestPointArrow sets
    // the real size right after creation.
    mArrow->SetAnchorSize(QSizeF(18, 18));
    if (head) {
        head->mDrawBorder = false;
        head->mAllowMouseMoving = false;
        head->mFancySelectionBox = true;
        head->UpdateBoxDrawPosition();
        head->mShape = 1;
        head->mAttachmentType = 1;
        head->mFixedAttachmentSpot = ZSmartToolBase::Center;
        // With no accepted buttons Qt sends presses past this item to what lies beneath, so the
        // arrow does not take the mouse from the target or the plot. The arrow's main box gets the
        // same setting, since it lies on the target.
        head->setAcceptedMouseButtons(Qt::NoButton);
    }
    if (box) {
        box->mAllowMouseMoving = false;
        box->setAcceptedMouseButtons(Qt::NoButton);
    }
    if (ZGraphVisualLayerer *layerer = GetLayerer())
        layerer->RaiseToTopOfVisualLayer(this);
    mArrow->SetDependentAxisAnchor(axis, true);
}

void ZCoordinatesTool::ShowNearestPointArrow(QPointF boxPosition, QSizeF boxSize, QPointF point, QColor colour,
                                             double c, ZLinearAxis *axis) {
    if (!mArrow)
        CreateNearestPointArrow(boxSize, axis);
    mArrow->ShowAll();
    // Must follow ShowAll, which would show this box again. It serves only as the arrow's starting
    // point; the visible box is the tool's own target.
    if (ZSmartToolBox *box = mArrow->GetMainBox())
        box->SetShow(false);
    mArrow->SetArrowColors(colour, colour);
    mArrow->SetAnchorColors(colour, colour);
    mArrow->SetBoxPosition(boxPosition);
    mArrow->SetAnchorCenter(point);
    if (ZSmartToolLine *line = mArrow->GetLine()) {
        // The focused and unfocused values are set alike, here and for the opacity, so the arrow's
        // look tells only how close the point is and does not change with the focus.
        line->mFocusedLineWidth = ArrowLineWidth(c);
        line->mUnfocusedLineWidth = ArrowLineWidth(c);
        line->mFocusedOpacity = ArrowOpacity(c);
        line->mNotFocusedOpacity = ArrowOpacity(c);
    }
    if (ZSmartToolBox *head = mArrow->GetAnchorBox()) {
        head->mFocusedOpacity = ArrowOpacity(c);
        head->mNotFocusedOpacity = ArrowOpacity(c);
    }
    const int s = ArrowHeadSize(c);
    mArrow->SetAnchorSize(QSizeF(s, s));
}

void ZCoordinatesTool::HideNearestPointArrowTool() {
    if (!mArrow)
        return;
    // mArrow is cleared before the delete, so a call that comes back into this class during it
    // finds no arrow instead of one half destroyed. The next ShowNearestPointArrow makes a new
    // one.
    ZAttachableAnnotation *arrow = mArrow;
    mArrow = nullptr;
    arrow->mOwner = nullptr;
    delete arrow;
}

// ---- mouse ----

void ZCoordinatesTool::OnCoordinatesToolPressed(QPointF &) {
    UpdateToolPositions();
    if (ZGraphVisualLayerer *layerer = GetLayerer())
        layerer->RaiseToTopOfVisualLayer(this);
    // Lets search answers in: ZRenderSetAggregatorFindNearestPointCompleted drops what arrives
    // while this is false.
    mTracking = true;
    // Geometry, centre in axis units and label text are taken now, before a move can change them;
    // OnBoxReleased passes them to the undo command as the state to return to.
    mPressGeometry = GetCurrentGeometry();
    if (mAnnotation)
        mPressCentre = mAnnotation->GetBoxPositionInUnitSpaceCenter();
    ZSmartToolBox *label = mAnnotation ? mAnnotation->GetAnchorBox() : nullptr;
    if (label && !label->mTextElements.empty() && label->mTextElements.front())
        mPressText = label->mTextElements.front()->GetText();
    UpdateMoveControlPosition();
}

void ZCoordinatesTool::OnBoxReleased(bool &handled, ZMouseReleaseEventArgs &args) {
    // Every release ends the drag: an answer still on its way must not associate the tool.
    mTracking = false;
    // A click without a drag: the positions agree to within NearlyEqual, so no undo command is
    // pushed and handled keeps the caller's value.
    if (NearlyEqual(args.mPressPosition, args.mReleasePosition)) {
        FadeInVisualControlElements();
        return;
    }
    FadeInVisualControlElements();
    mFadedSincePress = false;
    QUndoCommand *command = nullptr;
    // With a tie to the data the command carries the point in axis units and its axis, along with
    // the centre and text from the press. Without one, the starting geometry and the release
    // position are enough.
    if (mAssociatedWithData)
        command = new UndoCoordinatesToolMouseRelease(this, mPressGeometry, mPoint, mPressCentre, mPressText,
                                                      mTargetAxis);
    else
        command = new UndoCoordinatesToolNoDataMouseRelease(this, mPressGeometry, args.mReleasePosition);
    command->setText(GetToolMovedByMouseText());
    // The stack takes over the command. Without a stack it has to be deleted here or it would
    // leak, and the move then cannot be undone.
    if (ZUndoStack *stack = ZUndoStack::Instance())
        stack->Push(command);
    else
        delete command;
    handled = true;
}

void ZCoordinatesTool::OnAnchorReleased(bool &, ZMouseReleaseEventArgs &) { FadeInVisualControlElements(); }

// The label's place has no bearing on the data point, so no search is started; only the control
// elements travel along.
void ZCoordinatesTool::OnAnchorMoved(unsigned int, QPointF delta) { UpdateVisualControlElementsPosition(delta); }

void ZCoordinatesTool::OnCoordinatesToolFocusChanged(QGraphicsWidget *) {
    // The tool counts as focused when one of its parts is. The test for the mouse over the control
    // elements matters for the delete icon: without it, moving from the label to the icon would
    // drop the focus and hide the icon before it could be clicked.
    const bool focused = (mAnnotation && mAnnotation->GetToolsFocusStatus()) ||
                         CheckVisualControlElementsMouseOverTool() || GetAdditionalFocusStatus();
    if (mAnnotation) {
        if (ZSmartToolBox *target = mAnnotation->GetMainBox())
            target->mFocused = focused;
        if (ZSmartToolBox *label = mAnnotation->GetAnchorBox())
            label->mFocused = focused;
    }
    mHairLinesVisible = focused;
    ToolFocusChangedEventArgs args(mPlotArea, focused, this);
    mToolFocusChangedEvent.Raise(args);
    // The event above is raised on each call, even if the state is the same; this notification
    // comes only when it changes, for example once when the focus goes from the plot to the target
    // and not again on passing to the label.
    if (focused != mFocused) {
        mFocused = focused;
        CoordinatesToolFocusChanged(focused);
    }
    if (!focused)
        ShowControlElements(false);
    update();
}

void ZCoordinatesTool::OnAxisScalingOccured(int *) {
    // Comes before the icon is placed, because the icon's position is computed from the label's
    // geometry, which this call may change. Scaling and translation of an axis both lead here.
    if (mAnnotation)
        mAnnotation->KeepAnchorOnScreen();
    UpdateToolPositions();
    UpdateMoveControlPosition();
}

// ---- following the data ----

bool ZCoordinatesTool::GetIsAnchorInsideVisibleArea(const QPointF &delta) const {
    ZSmartToolBox *label = mAnnotation ? mAnnotation->GetAnchorBox() : nullptr;
    if (!label)
        return false;
    const QPointF moved = label->pos() + delta;
    // Touching the left or top edge counts as outside, while the corner test below accepts the
    // right and bottom edges. In an area 400 by 300, a label 90 by 15 moved to x = 0 is refused,
    // but one moved to x = 310, whose right edge is at 400, is accepted.
    if (moved.x() <= 0 || moved.y() <= 0)
        return false;
    const QRectF area = GetUsableDisplayArea();
    const QRectF r = label->geometry().translated(delta);
    return area.contains(r.topLeft()) && area.contains(r.topRight()) && area.contains(r.bottomLeft()) &&
           area.contains(r.bottomRight());
}

// Moves the target to the data point with the given index, taking the label along when there is
// room. A failed read leaves index, target and label as they were.
void ZCoordinatesTool::StepUpOrDown(unsigned int index) {
    if (!mBundle || !mAnnotation || !mAnnotation->GetMainBox())
        return;
    const quint32 n = mBundle->GetAlignedDataSize();
    unsigned int next = index;
    // An index past the end goes to the last point: with 5 points, 5 becomes 4. A negative step
    // result wrapped to a huge unsigned value takes the same path. When the current index is
    // itself out of range, as with an empty bundle, nothing moves.
    if (index >= n) {
        if (mDataIndex < 0 || quint32(mDataIndex) >= n || n == 0)
            return;
        next = n - 1;
    }
    ZDataValue x, y;
    // A point that does not read, or reads as no number, is not stepped onto.
    if (mBundle->GetDataPoint(next, x, y) != ZData::DataError::NoError || !ZTwoDimensionDataRender::IsDrawable(x) ||
        !ZTwoDimensionDataRender::IsDrawable(y))
        return;
    mDataIndex = int(next);
    ZSmartToolBox *target = mAnnotation->GetMainBox();
    const QPointF before = target->pos();
    mAnnotation->SetBoxCenterPositionInUnitSpace(QPointF(x.GetNumber(), y.GetNumber()));
    // The point is given in axis units but the label is moved in pixels, so the shift is measured
    // from the target's position before and after the move.
    const QPointF delta = target->pos() - before;
    // The label and the icon move together or not at all. If the label would leave the visible
    // area it stays where it is, and only its distance to the target changes.
    if (GetIsAnchorInsideVisibleArea(delta)) {
        if (ZSmartToolBox *label = mAnnotation->GetAnchorBox())
            mAnnotation->SetAnchorPosition(label->pos() + delta);
        UpdateVisualControlElementsPosition(delta);
    }
    UpdateToolPositions();
}

// Rereads the point at mDataIndex after the data has changed. While an experiment is recording or
// monitoring, only the arrow follows the point; in other states, or without an experiment control,
// the target itself moves there and the arrow is removed.
void ZCoordinatesTool::UpdatePrimaryCursorDataChanged() {
    if (!mBundle || !mAnnotation || !mAnnotation->GetMainBox())
        return;
    ZDataValue x, y;
    // The negative test protects the cast to unsigned. When the point cannot be read or drawn, the
    // arrow would point at an outdated place, so it is removed; the target stays.
    if (mDataIndex < 0 || mBundle->GetDataPoint(unsigned(mDataIndex), x, y) != ZData::DataError::NoError ||
        !ZTwoDimensionDataRender::IsDrawable(x) || !ZTwoDimensionDataRender::IsDrawable(y)) {
        HideNearestPointArrowTool();
        return;
    }
    ZSmartToolBox *target = mAnnotation->GetMainBox();
    const ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
    const auto state = control ? control->GetState() : ExperimentControls::State::Idle;
    if (state == ExperimentControls::State::Recording || state == ExperimentControls::State::Monitoring) {
        // The target stays; the arrow points at the new point through the renderer's axes.
        QPointF q;
        if (MapToPixel(GetRendererForUniqueId(), x.GetNumber(), y.GetNumber(), q))
            ShowNearestPointArrow(target->pos(), target->size(), q, mCurrentColor, 0.8, mTargetAxis);
        return;
    }
    mPoint = QPointF(x.GetNumber(), y.GetNumber());
    mAnnotation->SetBoxCenterPositionInUnitSpace(mPoint);
    UpdateToolPositions();
    HideNearestPointArrowTool();
}

// Colours the annotation's line and both box borders alike, so they read as one tool. The
// nearest-point arrow is not touched; it gets its colour in ShowNearestPointArrow.
void ZCoordinatesTool::UpdateColors(const QColor &active, const QColor &inactive) {
    if (!mAnnotation)
        return;
    mAnnotation->SetArrowColors(active, inactive);
    for (ZSmartToolBox *box : {mAnnotation->GetMainBox(), mAnnotation->GetAnchorBox()}) {
        if (!box)
            continue;
        box->mActiveBorderColor = active;
        box->mInactiveBorderColor = inactive;
        box->update();
    }
}

// Removes the old delegates before adding new ones, so calling it again with the same bundle, as
// happens with successive answers during a drag, does not subscribe twice. mBundleSubscribed
// stands for InputDataSetDeleted alone; the BundleDeleted delegate is in place whenever mBundle is
// set.
void ZCoordinatesTool::UpdateBundleEvents(ZData::IDataBundle2D *bundle) {
    if (mBundle) {
        if (mBundleSubscribed)
            mBundle->InputDataSetDeleted.RemoveDelegate(InputDeletedDelegate(this, &Tool::OnInputDataSetDeleted));
        mBundle->BundleDeleted.RemoveDelegate(BundleDeletedDelegate(this, &Tool::OnBundleDeleted));
    }
    mBundleSubscribed = false;
    mBundle = bundle;
    if (mBundle) {
        mBundle->InputDataSetDeleted.AddDelegate(InputDeletedDelegate(this, &Tool::OnInputDataSetDeleted));
        // The renderer hands its bundle back when it goes: we must not keep pointing at it.
        mBundle->BundleDeleted.AddDelegate(BundleDeletedDelegate(this, &Tool::OnBundleDeleted));
        mBundleSubscribed = true;
    }
}

// Only forgets the pointer; the delegates belong to the bundle that is going. Afterwards
// StepUpOrDown and UpdatePrimaryCursorDataChanged return at once, until UpdateBundleEvents sets
// another bundle.
void ZCoordinatesTool::OnBundleDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &) {
    mBundle = nullptr;
    mBundleSubscribed = false;
}

ZTwoDimensionDataRender *ZCoordinatesTool::GetRendererForUniqueId() const {
    if (!mPlotArea)
        return nullptr;
    // The renderer is looked up by its id on each call instead of being kept as a pointer, so one
    // that has left the plot area gives null rather than a dangling pointer.
    QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> lists;
    mPlotArea->GetCurrentDataRenderers(lists, false);
    for (const auto &list : std::as_const(lists))
        for (const ZTwoDimensionDataRendererInputDefinition &entry : list)
            if (ZTwoDimensionDataRender *renderer = entry.GetDataRenderer())
                if (renderer->GetUniqueID().GetUuid() == mAssociatedRendererId)
                    return renderer;
    return nullptr;
}

// ---- XML ----

void ZCoordinatesTool::SaveAttributes(QDomElement &e) {
    ZGraphTool::SaveAttributes(e);
    if (!mAnnotation || e.isNull())
        return;
    DomUtils::WriteBool(e, kAssociated, mAssociatedWithData);
    ZSmartToolBox *target = mAnnotation->GetMainBox();
    DomUtils::WriteBool(e, kVisible, target && target->isVisible());
    // Written only for a tool tied to data. The bundle's child element stays empty and serves as a
    // marker: RestoreAttributes searches for the renderer only if it finds both this element and a
    // valid renderer id.
    if (mAssociatedWithData) {
        e.setAttribute(kIndexPoint, mDataIndex);
        e.appendChild(e.ownerDocument().createElement(kAssociatedBundle));
        e.setAttribute(kRendererId, mAssociatedRendererId.toString());
    }
    mAnnotation->SaveAttributes(e);
}

// Brings back the saved position and then tries to tie the tool to its data again, which works
// only if the plot area already holds the renderer with the saved id. If the association attribute
// is absent or unreadable, the present tie is left alone.
void ZCoordinatesTool::RestoreAttributes(QDomElement &e) {
    ZGraphTool::RestoreAttributes(e);
    if (mAnnotation && !e.isNull())
        mAnnotation->RestoreAttributes(e);
    bool associated = mAssociatedWithData;
    const bool present = e.hasAttribute(kAssociated) && DomUtils::ReadBool(e, kAssociated, associated);
    if (present) {
        mAssociatedWithData = associated;
        if (associated) {
            const QString idText = e.attribute(kRendererId);
            if (!idText.isEmpty())
                mAssociatedRendererId = QUuid(idText);
            // Needs the annotation restored above, since the point is read from the target's
            // restored position.
            if (mAnnotation)
                mPoint = mAnnotation->GetBoxPositionInUnitSpaceCenter();
            ZTwoDimensionDataRender *renderer = nullptr;
            if (!e.firstChildElement(kAssociatedBundle).isNull() && !mAssociatedRendererId.isNull())
                renderer = GetRendererForUniqueId();
            if (renderer)
                UpdateBundleEvents(renderer->GetDataBundle());
            // Comes after UpdateBundleEvents, because the index is checked against the bundle's
            // size. A saved index of 120 with 100 points left is ignored, as is text that is no
            // number, and mDataIndex keeps its earlier value.
            if (e.hasAttribute(kIndexPoint)) {
                bool ok = false;
                const int index = e.attribute(kIndexPoint).toInt(&ok);
                // Taken only when the data is there to hold it.
                if (ok && index >= 0 && mBundle && quint32(index) < mBundle->GetAlignedDataSize())
                    mDataIndex = index;
            }
            if (!renderer) {
                // Nothing to follow: the tool stands free where it was saved.
                mAssociatedWithData = false;
            } else {
                mTargetAxis = renderer->GetDependentAxis();
                mRendererColor = renderer->GetBaseColor();
                mCurrentColor = mRendererColor;
                UpdateColors(mCurrentColor, mCurrentColor);
            }
        }
    }
    // Without this attribute the annotation keeps the visibility it has.
    if (mAnnotation && e.hasAttribute(kVisible)) {
        bool visible = true;
        DomUtils::ReadBool(e, kVisible, visible);
        if (visible)
            mAnnotation->ShowAll();
        else
            mAnnotation->HideAll();
    }
    ZGraphTool::RestoreAttributes(e);
    if (mAnnotation)
        mAnnotation->MoveBoxPositionUnitSpace(false);
    UpdateToolPositions();
    ShowControlElements(false);
}
