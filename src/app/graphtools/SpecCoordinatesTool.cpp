/*
 * Runs a cursor tool on a spectrum graph: a cursor box that snaps to a curve's point, a read-out
 * box, step arrows and an editor for the independent value. mDataToken says which run the tool
 * belongs to, mDataIndex which row, and mBundle where values are read. Token and row outlive a
 * deleted bundle, so SetGraphToolVisible can attach the tool to the run's curve again. Arrow
 * steps, new data and a change of the quantity shown go through SetFoundPoint, then move the boxes
 * and rebuild the read-out. A monitor follows the newest row and shows the read-out box alone.
 */
#include "app/graphtools/SpecCoordinatesTool.h"

#include "app/graph/SpecSingleValueRenderer.h"
#include "app/graph/SpectrometerLinearAxis.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graphtools/SpecCoordinatesToolStrings.h"
#include "app/graphtools/SpecCoordinatesToolWavelengthLineRenderer.h"
#include "app/graphtools/SpecIndependentEdit.h"
#include "app/controller/ISpectrometerController.h"
#include "app/pages/ISpectrometerPageInfo.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/foundation/IGUIAppearance.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZSmartToolLine.h"
#include "gui/graphtools/ZToolDom.h"
#include "gui/graphtools/ZVisualControlElement.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/core/IRepository.h"
#include "data/core/ZAdapterToken.h"
#include "data/core/ZDataValue.h"
#include "data/storage/IDataInfo.h"

#include "base/core/IExperimentControl.h"
#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/ZNumberFormatter.h"
#include "base/locale/ZResourceManager.h"
#include "base/xml/DomUtils.h"

#include <QDomElement>
#include <QGuiApplication>
#include <QTimerEvent>

#include <cmath>
#include <limits>

const QSizeF SpecCoordinatesTool::sCursorBoxSize(25, 25);

namespace {

using Tool = SpecCoordinatesTool;
using MovedDelegate = ZTwoArgDelegate<Tool, Tool, unsigned int, QPointF>;
using ReleasedDelegate = ZTwoArgDelegate<Tool, Tool, bool &, ZMouseReleaseEventArgs &>;
using AxisDelegate = ZOneArgDelegate<Tool, Tool, int *>;
using DataChangedDelegate = ZTwoArgDelegate<Tool, Tool, ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &>;
using BundleDeletedDelegate = ZTwoArgDelegate<Tool, Tool, ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &>;
using AdapterDelegate = ZTwoArgDelegate<Tool, Tool, ZData::IDataBundle &, ZData::ZInputAdapterChangedEventArgs &>;
using BaseInputDeletedDelegate = ZTwoArgDelegate<ZCoordinatesTool, ZCoordinatesTool, ZData::IDataBundle &,
                                                 ZData::ZInputDataSetDeletedEventArgs &>;

// These strings are attribute names in the saved document, shared by SaveAttributes and
// RestoreAttributes. Renaming one cuts off the value in documents already saved, and nothing
// reports it.
const QString kAdapterToken = QStringLiteral("AdapterToken");
const QString kAdapterTokenVisibility = QStringLiteral("AdapterTokenVisibility");
const QString kUnknownConcentration = QStringLiteral("TokenAttachedToUnknownConcentration");
const QString kSnapDistance = QStringLiteral("SnapToPixelDistance");
const QString kActsAsMonitor = QStringLiteral("ActsAsMonitorTool");
const QString kMonitorVisible = QStringLiteral("MonitorToolVisible");
const QString kUninitialized = QStringLiteral("IsUninitialized");
const QString kSecondAxis = QStringLiteral("AssociatedWith2ndAxis");
const QString kSavedText = QStringLiteral("SavedIndependentText");
const QString kTargetX = QStringLiteral("TargetXValue");
const QString kTargetY = QStringLiteral("TargetYValue");
const QString kSavedCentre = QStringLiteral("BoxCenterOriginInUnits");  // the annotation's cursor centre
// The library's own attributes of an associated tool.
const QString kAssociated = QStringLiteral("CoordinatesToolAssociatedWithData");
const QString kIndexPoint = QStringLiteral("CoordinatesToolAssociatedDataBundleIndexPoint");

const QColor kUnfocusedColour(40, 40, 40);

// A value of kind 3 becomes NaN instead of being read as a number. The NaN travels on through
// SetFoundPoint into mPoint and mResultX, so code that uses them must cope with it.
double NumberOf(const ZDataValue &v) {
    return v.GetKind() == 3 ? std::numeric_limits<double>::quiet_NaN() : v.GetNumber();
}

} // namespace

SpecCoordinatesTool::SpecCoordinatesTool(QGraphicsWidget *parent, ZPlotArea *plotArea, ZGraphVisualLayerer *layerer,
                                         int toolCount)
    : ZCoordinatesTool(parent, plotArea, layerer, toolCount) {
    QSizeF cursor = sCursorBoxSize;
    if (IGUIAppearance *appearance = IGUIAppearance::Instance()) {
        // The cursor box grows with the interface scale: 25 by 25 becomes 50 by 50 at a factor of
        // 2.
        const int scale = appearance->GetScaleFactor();
        cursor = QSizeF(cursor.width() * scale, cursor.height() * scale);
    }
    UpdateReadoutText();

    const struct {
        ZVisualControlElement **icon;
        const char *file;
        void (SpecCoordinatesTool::*slot)();
    } arrows[] = {{&mRightArrow, "arrow-right-blue.svg", &SpecCoordinatesTool::SlotRightArrowPressed},
                  {&mLeftArrow, "arrow-left-blue.svg", &SpecCoordinatesTool::SlotLeftArrowPressed}};
    // Both arrows come from one table, so they share the fade delay and the focus-out handling and
    // differ only in picture and slot.
    for (const auto &a : arrows) {
        *a.icon = CreateVisualControlElement(ZResourceManager::GetPathToIconResource(QString::fromLatin1(a.file)),
                                             parent);
        (*a.icon)->mFadeOutDelay = ZVisualControlElement::sFadeOutMilliSeconds;
        connect(*a.icon, &ZVisualControlElement::SignalVisualControlElementClicked, this, a.slot);
        connect(*a.icon, &ZVisualControlElement::SignalVisualControlElementFocusOut, this,
                &SpecCoordinatesTool::SlotControlElementFocusOut);
    }
    SubscribeAnnotationEvents();

    mAnnotation->SetBoxSize(cursor);
    // A cursor never placed stands nowhere in the data: Scale to Fit leaves it out. One placed off
    // the curves keeps its point in view, not the read-out label, which stands wherever it was
    // dragged. One on a curve's point adds nothing to the data's range, and after a switch of the
    // quantity shown its point may still hold the old quantity until the new curve has its values.
    mAnnotation->mInAxisRangeNow = [this] { return !mUninitialized && !mAssociatedWithData; };
    mAnnotation->mAxisRangeFromBox = true;
    ApplyBoxAppearance();
    ShowTool(mRightArrow, false);
    ShowTool(mLeftArrow, false);

    if (ZSmartToolBox *box = GetCursorBox()) {
        // The tool count shifts a new tool by 5 across and 80 down for each one before it, so
        // fresh tools do not cover each other. The read-out box starts 80 to the right of the
        // cursor box and 60 above it.
        const QPointF at = GetInitialCursorBoxPosition(toolCount + 1, 5, 80, QPointF(0, 0), GetUsableDisplayArea());
        mAnnotation->SetBoxPosition(at);
        mAnnotation->SetAnchorPosition(QPointF(box->pos().x() + 80, box->pos().y() - 60));
    }
    if (mDeleteIcon)
        mDeleteIconSize = mDeleteIcon->preferredSize();
    // Only the axis present at construction is connected here, and only if it is a
    // SpectrometerLinearAxis.
    if (auto *axis = qobject_cast<SpectrometerLinearAxis *>(FirstDependentAxis()))
        connect(axis, &SpectrometerLinearAxis::SignalQuickCalcChosenOnAxis, this,
                &SpecCoordinatesTool::SlotQuickCalcChosenOnAxis);
}

// Cuts the links by which others could still call this tool: the range callback, the timers and
// the event delegates. The read-out box's pointer to the editor is cleared before the editor is
// deleted, so the box is not left with a dangling renderer.
SpecCoordinatesTool::~SpecCoordinatesTool() {
    if (mAnnotation)
        mAnnotation->mInAxisRangeNow = nullptr; // it reads this tool's state
    if (mRetryTimer)
        killTimer(mRetryTimer);
    if (mFocusOutTimer)
        killTimer(mFocusOutTimer);
    mRetryTimer = mFocusOutTimer = 0;
    UnsubscribeAnnotationEvents();
    UnsubscribeBundle(mSubscribedBundle);
    if (mEditor && GetReadoutBox() && GetReadoutBox()->mCustomLineRenderer == mEditor)
        GetReadoutBox()->mCustomLineRenderer = nullptr;
    // The renderer's graphics items go with the read-out box; the object itself is ours.
    delete mEditor;
    mEditor = nullptr;
}

QPointF SpecCoordinatesTool::GetInitialCursorBoxPosition(int n, int stepX, int stepY, QPointF offset, QRectF area) {
    Q_UNUSED(offset);
    const double x = area.x(), y = area.y(), w = area.width(), h = area.height();
    const QPointF base(x + w - 370, y + 10);
    // An area no larger than one step has no room for shifting, so the tool count is left out.
    if (w <= stepX || h <= stepY)
        return base;
    double px = base.x() + double(n) * stepX;
    double py = base.y() + double(n) * stepY;
    // Folds a position beyond the limit back into the range between the step and the limit. With a
    // step of 80 and a limit of 599, a position of 650 is 570 past the lower end; one full span of
    // 519 comes off, leaving 51 + 80 = 131. If step and limit are equal the span is 0, and the
    // early return avoids dividing by it.
    const auto wrap = [](double p, double step, double limit) {
        if (p <= limit)
            return p;
        const double lo = std::min(step, limit), hi = std::max(step, limit);
        if (hi == lo)
            return p;
        const auto k = static_cast<long long>(std::floor((p - lo) / (hi - lo)));
        return (p - lo) - double(k) * (hi - lo) + lo;
    };
    px = wrap(px, stepX, w - 1);
    py = wrap(py, stepY, h - 1);
    return QPointF(x + px, y + py);
}

// The boxes are tested for null but the annotation is not, so this must run while the annotation
// exists.
void SpecCoordinatesTool::ApplyBoxAppearance() {
    for (ZSmartToolBox *box : {GetCursorBox(), GetReadoutBox()}) {
        if (!box)
            continue;
        box->mActiveBorderColor = Qt::black;
        box->mInactiveBorderColor = kUnfocusedColour;
    }
    if (ZSmartToolBox *readout = GetReadoutBox()) {
        readout->mFocusedBorderWidth = 3;
        readout->mUnfocusedBorderWidth = 2;
        readout->mTextMargin = QPointF(1, 1);
    }
    mAnnotation->SetArrowColors(Qt::black, kUnfocusedColour);
    // The line is 2 wide on a curve's point and 1 when the tool stands free.
    // ZRenderSetAggregatorFindNearestPointCompleted sets the same widths whenever the tool snaps
    // or lets go, so the two places must agree.
    if (ZSmartToolLine *line = mAnnotation->GetLine())
        line->mFocusedLineWidth = mAssociatedWithData ? 2 : 1;
}

// The annotation's main box is the cursor and its anchor box is the read-out. Both getters return
// null once the annotation is gone, which is why callers test the result.
ZSmartToolBox *SpecCoordinatesTool::GetCursorBox() const { return mAnnotation ? mAnnotation->GetMainBox() : nullptr; }

ZSmartToolBox *SpecCoordinatesTool::GetReadoutBox() const {
    return mAnnotation ? mAnnotation->GetAnchorBox() : nullptr;
}

QString SpecCoordinatesTool::Text(unsigned id) const { return ZResourceManager::sInstance.LoadStringResource(id); }

// Gives -1 when the plot area is of another class or has no page information.
int SpecCoordinatesTool::GetPageType() const {
    auto *area = qobject_cast<SpectrometerPlotArea *>(mPlotArea);
    ISpectrometerPageInfo *info = area ? area->GetPageInfo() : nullptr;
    return info ? info->GetPageType() : -1;
}

ZLinearAxis *SpecCoordinatesTool::FirstDependentAxis() const {
    return mPlotArea ? mPlotArea->GetDependentAxis(ZAxisUsage::NearSide, 0) : nullptr;
}

ZLinearAxis *SpecCoordinatesTool::SecondDependentAxis() const {
    return mPlotArea ? mPlotArea->GetDependentAxis(ZAxisUsage::FarSide, 0) : nullptr;
}

int SpecCoordinatesTool::DependentAxisCount() const {
    return mPlotArea ? mPlotArea->GetNearSideDependentAxes().size() + mPlotArea->GetFarSideDependentAxes().size() : 0;
}

void SpecCoordinatesTool::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) {
    ZCoordinatesTool::paint(painter, option, widget);
    // Done after the base class has painted, so whatever that leaves in the flag, a tool not yet
    // placed and a monitor end the paint with their hair lines off.
    if (mUninitialized || mActsAsMonitorTool)
        mHairLinesVisible = false;
}

// ---- events ----

void SpecCoordinatesTool::SubscribeAnnotationEvents() {
    ZSmartToolBox *cursor = GetCursorBox();
    ZSmartToolBox *readout = GetReadoutBox();
    if (!cursor || !readout)
        return;
    // UnsubscribeAnnotationEvents removes exactly these five delegates. One added here needs its
    // removal there too, or an event raised after the tool is destroyed could still call it.
    cursor->mBoxMovedEvent.AddDelegate(MovedDelegate(this, &Tool::OnCursorBoxMoved));
    cursor->mBoxReleasedEvent.AddDelegate(ReleasedDelegate(this, &Tool::OnCursorBoxReleased));
    mAnnotation->mAxisScalingEvent.AddDelegate(AxisDelegate(this, &Tool::OnAxisScalingChanged));
    mAnnotation->mAxisTranslationEvent.AddDelegate(AxisDelegate(this, &Tool::OnAxisTranslationChanged));
    readout->mBoxReleasedEvent.AddDelegate(ReleasedDelegate(this, &Tool::OnReadoutBoxReleased));
}

void SpecCoordinatesTool::UnsubscribeAnnotationEvents() {
    if (!mAnnotation)
        return;
    if (ZSmartToolBox *cursor = GetCursorBox()) {
        cursor->mBoxMovedEvent.RemoveDelegate(MovedDelegate(this, &Tool::OnCursorBoxMoved));
        cursor->mBoxReleasedEvent.RemoveDelegate(ReleasedDelegate(this, &Tool::OnCursorBoxReleased));
    }
    if (ZSmartToolBox *readout = GetReadoutBox())
        readout->mBoxReleasedEvent.RemoveDelegate(ReleasedDelegate(this, &Tool::OnReadoutBoxReleased));
    mAnnotation->mAxisScalingEvent.RemoveDelegate(AxisDelegate(this, &Tool::OnAxisScalingChanged));
    mAnnotation->mAxisTranslationEvent.RemoveDelegate(AxisDelegate(this, &Tool::OnAxisTranslationChanged));
}

void SpecCoordinatesTool::SubscribeBundle(ZData::IDataBundle2D *bundle) {
    // The tool listens to one bundle at a time. Leaving the former one first keeps its later
    // changes from reaching this tool.
    if (mSubscribedBundle != bundle)
        UnsubscribeBundle(mSubscribedBundle);
    mSubscribedBundle = bundle;
    if (!bundle)
        return;
    // Adding twice has no effect, so a repeated attach stays one subscription.
    bundle->BundleDataChanged.AddDelegate(DataChangedDelegate(this, &Tool::OnAttachedBundleDataChanged));
    bundle->BundleDeleted.AddDelegate(BundleDeletedDelegate(this, &Tool::OnDataBundleDeleted));
    bundle->InputAdapterChanged.AddDelegate(AdapterDelegate(this, &Tool::OnInputAdapterChanged));
}

// Accepts null, so callers may pass mSubscribedBundle without a test. The stored pointer is
// cleared only if it is this very bundle, since another one may be the subscribed one.
void SpecCoordinatesTool::UnsubscribeBundle(ZData::IDataBundle2D *bundle) {
    if (!bundle)
        return;
    bundle->BundleDataChanged.RemoveDelegate(DataChangedDelegate(this, &Tool::OnAttachedBundleDataChanged));
    bundle->BundleDeleted.RemoveDelegate(BundleDeletedDelegate(this, &Tool::OnDataBundleDeleted));
    bundle->InputAdapterChanged.RemoveDelegate(AdapterDelegate(this, &Tool::OnInputAdapterChanged));
    if (mSubscribedBundle == bundle)
        mSubscribedBundle = nullptr;
}

// A quick calculation chosen while the tool reads the curve: the monitor reads the newest point
// through it, as it does again once the document is opened, so it takes it; a placed tool keeps
// the one it was placed under and notes whether it still holds, as opening finds it. Either way
// the document says what opening it will find.
void SpecCoordinatesTool::OnInputAdapterChanged(ZData::IDataBundle &bundle, ZData::ZInputAdapterChangedEventArgs &args) {
    if (args.GetInputIndex() != 1 || args.GetAdapterType() != ZData::DataAdapterType::QuickCalc || !mAssociatedWithData ||
        !mBundle || static_cast<ZData::IDataBundle *>(mBundle) != &bundle)
        return;
    // Without a quick calculation on the curve, the parameter of a default token stands for
    // "none". TakeQuickCalcParameter stores the same default, so none compares equal to none.
    ZAdapterToken adapter;
    const QVariant current = mBundle->QueryAdapterToken(1, ZData::DataAdapterType::QuickCalc, adapter)
                                 ? adapter.GetParameter1()
                                 : ZAdapterToken().GetParameter1();
    if (mActsAsMonitorTool)
        mQuickCalcParameter = current;
    // Compared as text because a parameter restored from a document is a string, while a live one
    // may hold another type. For a monitor the line above has just made both sides equal, so the
    // result is true.
    mQuickCalcUnchanged = mQuickCalcParameter.toString() == current.toString();
}

void SpecCoordinatesTool::OnDataBundleDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &) {
    // The bundle is on its way out, so the pointers are just dropped. mDataToken, mDataIndex and
    // the association stay, and with them SetGraphToolVisible can attach the tool once a curve of
    // the run shows again.
    if (mSubscribedBundle && static_cast<ZData::IDataBundle *>(mSubscribedBundle) == &bundle)
        mSubscribedBundle = nullptr;
    if (mBundle && static_cast<ZData::IDataBundle *>(mBundle) == &bundle)
        mBundle = nullptr;
}

// The quick calculation is that of the curve the tool now reads: the bundle it moves to, which is
// not yet the attached one when a tool first takes a point (a monitor turned on), so the attached
// bundle's answer (none) was stored and saved, and the document disagreed with the read-out.
void SpecCoordinatesTool::TakeQuickCalcParameter(ZData::IDataBundle2D *reading) {
    // Starts from the default parameter, so a calculation taken earlier does not survive on a
    // curve that has none.
    mQuickCalcParameter = ZAdapterToken().GetParameter1();
    if (mBundle)
        SubscribeBundle(mBundle);
    if (!reading)
        reading = mBundle;
    ZAdapterToken token;
    if (reading && reading->QueryAdapterToken(1, ZData::DataAdapterType::QuickCalc, token))
        mQuickCalcParameter = token.GetParameter1();
}

// Keeps the search result, mPoint and mResultX in step; setting one of them alone would let the
// read-out and the cursor disagree. mDataIndex is not touched, so callers that change the row set
// it themselves.
void SpecCoordinatesTool::SetFoundPoint(int index, double x, double y) {
    mLastSearchResult = ZData::ZFindNearestPointEventArgs(index, x, y, true, false, x, y, 0, 0, false, false);
    mPoint = QPointF(x, y);
    mResultX = x;
}

void SpecCoordinatesTool::MarkInitialized() {
    // From here on the tool has a place: a free one counts for the axis range and SaveAttributes
    // writes its position.
    mUninitialized = false;
    // The prompt goes, and its text with it.
    if (mEditor && mEditor->GetEditor()->IsPromptShown())
        mEditor->SetEditorText(QString(), true);
}

void SpecCoordinatesTool::OnCursorBoxMoved(unsigned int, QPointF delta) {
    // A text typed for the former position no longer describes this one, and SaveAttributes would
    // prefer it to the cursor's real position.
    mSavedIndependentText.clear();
    MarkInitialized();
    if (mRightArrow)
        mRightArrow->mPinned = false;
    if (mLeftArrow)
        mLeftArrow->mPinned = false;
    // The read-out box follows by the same distance, but only while it would stay in view;
    // otherwise it keeps its place and the cursor moves alone.
    if (GetIsAnchorInsideVisibleArea(delta)) {
        if (ZSmartToolBox *readout = GetReadoutBox())
            mAnnotation->SetAnchorPosition(readout->pos() + delta);
        PlaceArrowControls();
        UpdateVisualControlElementsPosition(delta);
    }
    UpdateAcceptButton(true);
}

// Shows the step arrows for a tool on a curve and hides them for a free one or while an experiment
// is sampling. Without an experiment control nothing counts as sampling.
void SpecCoordinatesTool::ShowArrowsIfIdle() {
    const ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
    const bool collecting = control && control->IsSampling();
    const bool show = mAssociatedWithData && !collecting;
    if (mRightArrow)
        ShowTool(mRightArrow, show);
    if (mLeftArrow)
        ShowTool(mLeftArrow, show);
}

void SpecCoordinatesTool::OnCursorBoxReleased(bool &, ZMouseReleaseEventArgs &) {
    if (SpectrometerApp *app = SpectrometerApp::Instance())
        app->SetExperimentModified();
    ShowArrowsIfIdle();
    UpdateMoveControlPosition();
}

void SpecCoordinatesTool::OnReadoutBoxReleased(bool &, ZMouseReleaseEventArgs &) {
    ShowArrowsIfIdle();
    if (SpectrometerApp *app = SpectrometerApp::Instance())
        app->SetExperimentModified();
}

void SpecCoordinatesTool::OnAxisScalingChanged(int *) {
    ZSmartToolBox *cursor = GetCursorBox();
    // Scaling changes which pixel belongs to mPoint, so a cursor on a curve is put back on its
    // point before the other parts are placed around it. The argument is not read, which lets
    // RestoreAttributes pass null.
    if (mAssociatedWithData && cursor && cursor->isVisible())
        mAnnotation->SetBoxCenterPositionInUnitSpace(mPoint);
    mAnnotation->KeepAnchorOnScreen();
    UpdateToolPositions();
}

void SpecCoordinatesTool::OnAxisTranslationChanged(int *) {
    mAnnotation->KeepAnchorOnScreen();
    UpdateToolPositions();
}

void SpecCoordinatesTool::OnAttachedBundleDataChanged(ZData::IDataBundle &bundle,
                                                      ZData::ZBundleDataChangedEventArgs &args) {
    if (!mBundle || static_cast<ZData::IDataBundle *>(mBundle) != &bundle)
        return;
    const auto first = qint64(args.GetFirstRow()), last = qint64(args.GetLastRow());
    // A monitor moves on to the last changed row unless that lies before its own: at row 41, a
    // change of rows 40 to 45 takes it to 45, while a change of rows 10 to 20 leaves it at 41 and
    // reads that row again. A placed tool stays on its row and ignores changes that do not include
    // it.
    if (mActsAsMonitorTool) {
        if (last >= mDataIndex)
            mDataIndex = int(last);
    } else if (mDataIndex < first || mDataIndex > last) {
        return;
    }
    ZDataValue x, y;
    if (mDataIndex < 0 || mBundle->GetDataPoint(unsigned(mDataIndex), x, y) != ZData::DataError::NoError)
        return;
    SetFoundPoint(mDataIndex, NumberOf(x), NumberOf(y));
    // Set ahead of the rebuild of the read-out at the end. A monitor's editor still gets the new
    // x, because its text is written directly below.
    mKeepEditorTextOnce = true;
    HideNearestPointArrowTool();
    mAnnotation->SetBoxCenterPositionInUnitSpace(mPoint);
    UpdateToolPositions();
    if (mActsAsMonitorTool && mEditor)
        mEditor->SetEditorText(GetWavelengthFormatter().GetTextualRepresentation(mPoint.x()), true);
    UpdateReadoutText();
}

// ---- snapping ----

bool SpecCoordinatesTool::TakeExtraPoint(ZTwoDimensionDataRender *renderer, int aggregatorDistance) {
    // Tries to snap to one of the overlay's points instead of a point of the curve. Until a near
    // enough point is found nothing of the tool is changed, so on false the caller can go on with
    // the curve's answer or detach.
    auto *area = qobject_cast<SpectrometerPlotArea *>(mPlotArea);
    SpecMultiValueRenderer *overlay = area ? area->GetOverlay() : nullptr;
    ZSmartToolBox *cursor = GetCursorBox();
    if (!overlay || !renderer || !cursor)
        return false;
    ZLinearAxis *xAxis = renderer->GetIndependentAxis();
    ZLinearAxis *yAxis = renderer->GetDependentAxis();
    if (!xAxis || !yAxis)
        return false;
    QVector<double> xs, ys;
    // Filled first: read in the same expression, the sizes could be taken before the call fills them.
    const int count = overlay->GetValues(xs, ys);
    const int n = std::min({count, int(xs.size()), int(ys.size())});
    const QPointF centre = cursor->geometry().center();
    int best = -1;
    // An overlay point must be strictly nearer than both the curve's answer and the snap distance.
    // With a snap distance of 20 and a curve point 12 away, an overlay point at 7 wins and one at
    // 12 does not. The caller passes the largest int when no curve point is in reach, which leaves
    // the snap distance as the limit.
    double bestDistance = std::min<double>(aggregatorDistance, mSnapDistance);
    for (int i = 0; i < n; ++i) {
        // The distance is the sum of the horizontal and vertical pixel offsets: 3 across and 4
        // down count as 7, not 5. A NaN coordinate fails the comparison below and is passed over.
        const double d = std::abs(xAxis->ValueToPixel(xs[i]) - centre.x()) + std::abs(yAxis->ValueToPixel(ys[i]) - centre.y());
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    if (best < 0)
        return false;
    mAssociatedWithData = true;
    mTargetAxis = yAxis;
    mAnnotation->SetDependentAxisBox(yAxis, true);
    // The overlay hands out values without row numbers, so the index of the last search is kept.
    SetFoundPoint(mLastSearchResult.GetIndex(), xs[best], ys[best]);
    mRendererColor = renderer->GetBaseColor();
    mCurrentColor = mRendererColor;
    UpdateColors(mCurrentColor, mCurrentColor);
    UpdateBundleEvents(renderer->GetDataBundle());
    const QPointF q(xAxis->ValueToPixel(xs[best]), yAxis->ValueToPixel(ys[best]));
    // The fifth argument grows as the point gets closer: 7 pixels away with a snap distance of 20
    // gives 1 - 0.35 = 0.65.
    ShowNearestPointArrow(cursor->pos(), cursor->size(), q, mRendererColor, 1.0 - bestDistance / mSnapDistance, yAxis);
    mDataToken = renderer->GetDataTokenForDisplayedDataSource();
    UpdateSecondAxisFlag(mDataToken);
    return true;
}

void SpecCoordinatesTool::ZRenderSetAggregatorFindNearestPointCompleted(ZRenderSetAggregator *aggregator,
                                                                         ZTwoDimensionDataRender *renderer,
                                                                         ZData::ZFindNearestPointEventArgs answer,
                                                                         int distance) {
    // Takes the answer to a nearest-point search. A distance from 0 up to but not including the
    // snap distance snaps the tool, an overlay point going before the curve's; otherwise the tool
    // is detached unless an overlay point is in reach. Without tracking the position stays, and
    // only the quick calculation, the line width and the read-out are renewed.
    if (mTracking) {
        // Cleared first because UpdateSecondAxisFlag leaves the flag alone when there is no second
        // axis.
        mSecondAxis = false;
        if (distance >= 0 && distance < mSnapDistance) {
            if (!renderer)
                return;
            if (!TakeExtraPoint(renderer, distance)) {
                // The token and the former state are read before the base class's handler runs, as
                // that handler may change the association, the row and the renderer.
                const ZDataToken displayed = renderer->GetDataTokenForDisplayedDataSource();
                const bool before = mAssociatedWithData;
                const int beforeIndex = mDataIndex;
                const QUuid beforeRenderer = mAssociatedRendererId;
                ZCoordinatesTool::ZRenderSetAggregatorFindNearestPointCompleted(aggregator, renderer, answer,
                                                                                distance);
                // The base handler does not report whether it took the point, so that is worked
                // out here: the tool is on data, and either something changed or its row is the
                // one in the answer. Otherwise the token and the axis flag must not move to this
                // curve.
                const bool taken = mAssociatedWithData &&
                                   (!before || beforeIndex != mDataIndex || beforeRenderer != mAssociatedRendererId ||
                                    mDataIndex == answer.GetIndex());
                if (taken) {
                    SubscribeBundle(mBundle);
                    mDataToken = displayed;
                    UpdateSecondAxisFlag(displayed);
                }
            }
        } else if (!renderer || !TakeExtraPoint(renderer, std::numeric_limits<int>::max())) {
            DetachFromData();
        }
    }
    ZSmartToolLine *line = mAnnotation ? mAnnotation->GetLine() : nullptr;
    if (mAssociatedWithData) {
        // Read again after each answer, since the tool may now stand on a curve with another quick
        // calculation or with none.
        mQuickCalcParameter = ZAdapterToken().GetParameter1();
        if (mBundle) {
            SubscribeBundle(mBundle);
            ZAdapterToken token;
            if (mBundle->QueryAdapterToken(1, ZData::DataAdapterType::QuickCalc, token))
                mQuickCalcParameter = token.GetParameter1();
        }
        if (line)
            line->mFocusedLineWidth = 2;
    } else {
        if (mBundle)
            mBundle->InputAdapterChanged.RemoveDelegate(AdapterDelegate(this, &Tool::OnInputAdapterChanged));
        if (line)
            line->mFocusedLineWidth = 1;
    }
    UpdateReadoutText();
}

// Sets the tool free where it stands. The empty token also ends up in the document, where it tells
// RestoreAttributes that the tool may be shown without a curve.
void SpecCoordinatesTool::DetachFromData() {
    HideNearestPointArrowTool();
    // The last coordinates are carried over and only the found state is dropped, so the read-out
    // still has a position.
    mLastSearchResult = ZData::ZFindNearestPointEventArgs(0, mLastSearchResult.GetX(), mLastSearchResult.GetY(), false,
                                                          false, 0, 0, 0, 0, false, false);
    mCurrentColor = mNoDataColor;
    mAssociatedWithData = false;
    UpdateColors(Qt::black, kUnfocusedColour);
    mDataToken = ZDataToken::EMPTY_TOKEN;
    if (mBundle) {
        // This handler belongs to the base class, so its delegate is built with the base type; one
        // built for Tool would be of a different type.
        mBundle->InputDataSetDeleted.RemoveDelegate(
            BaseInputDeletedDelegate(this, &ZCoordinatesTool::OnInputDataSetDeleted));
        // Done while mBundle still points to the bundle, before the base class is told that there
        // is none.
        UnsubscribeBundle(mBundle);
        UpdateBundleEvents(nullptr);
    }
}

// Compares data sources only, not runs. If both axes show the same source, the first axis wins.
// Without a second axis the flag keeps its value.
void SpecCoordinatesTool::UpdateSecondAxisFlag(const ZDataToken &token) {
    ZLinearAxis *first = FirstDependentAxis();
    if (first && first->GetDataToken().GetDataSourceID() == token.GetDataSourceID()) {
        mSecondAxis = false;
        return;
    }
    if (ZLinearAxis *second = SecondDependentAxis())
        mSecondAxis = second->GetDataToken().GetDataSourceID() == token.GetDataSourceID();
}

// Puts the cursor on the same row of another bundle, such as the same run shown in another
// quantity. mDataIndex stays as it is, and the caller has already read the two values for it.
void SpecCoordinatesTool::MoveCursorToPoint(const ZDataValue &xValue, const ZDataValue &yValue,
                                            ZData::IDataBundle2D *bundle) {
    const ZDataToken token = bundle ? bundle->GetDataTokenForInput(1) : ZDataToken::EMPTY_TOKEN;
    mDataToken = token;
    const double x = NumberOf(xValue), y = NumberOf(yValue);
    SetFoundPoint(mDataIndex, x, y);
    if (!mActsAsMonitorTool)
        mKeepEditorTextOnce = true;
    mAnnotation->SetBoxCenterPositionInUnitSpace(QPointF(x, y));
    UpdateToolPositions();  // the guide lines go with the box
    UpdateReadoutText();
    // Must come before UpdateForDataTokenBundle, which compares the stored parameter with the
    // bundle's. The bundle is passed along because mBundle may still be the former one.
    TakeQuickCalcParameter(bundle);
    // This leads back into SetGraphToolVisible, which may call MoveCursorToPoint again. The circle
    // ends once the token's data source is that of the axis, because FindCounterpartBundle then
    // returns null.
    UpdateForDataTokenBundle(token, bundle);
}

// Notes whether the quick calculation still is the one the tool was placed under, attaches the
// bundle if the token is the tool's own, and then decides whether the tool shows. That last step
// also runs for a free tool and for a null bundle.
void SpecCoordinatesTool::UpdateForDataTokenBundle(const ZDataToken &token, ZData::IDataBundle2D *bundle) {
    ZAdapterToken adapter;
    const bool hasAdapter = bundle && bundle->QueryAdapterToken(1, ZData::DataAdapterType::QuickCalc, adapter);
    if (mAssociatedWithData) {
        const QVariant current = hasAdapter ? adapter.GetParameter1() : ZAdapterToken().GetParameter1();
        mQuickCalcUnchanged = mQuickCalcParameter.toString() == current.toString();
        // A token of another run must not replace the attached bundle, or mDataIndex would be read
        // from the wrong curve.
        if (bundle && token == mDataToken) {
            UpdateBundleEvents(bundle);
            SubscribeBundle(bundle);
            if (ZTwoDimensionDataRender *renderer = RendererFor(mDataToken))
                mAssociatedRendererId = renderer->GetUniqueID().GetUuid();
        }
    }
    SetGraphToolVisible();
}

ZTwoDimensionDataRender *SpecCoordinatesTool::RendererFor(const ZDataToken &token) const {
    // A null data source names no run, and the looser comparison below could otherwise match it to
    // a curve that has no source either.
    if (!mPlotArea || token.GetDataSourceID().IsNull())
        return nullptr;
    if (ZTwoDimensionDataRender *exact = mPlotArea->GetRendererForDataToken(token))
        return exact;
    // The curve may show the run in another unit than the token names: the run is what counts.
    QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> sets;
    mPlotArea->GetCurrentDataRenderers(sets, false);
    for (const auto &set : std::as_const(sets))
        for (const ZTwoDimensionDataRendererInputDefinition &entry : set)
            if (ZTwoDimensionDataRender *renderer = entry.GetDataRenderer()) {
                const ZDataToken shown = renderer->GetDataTokenForDisplayedDataSource();
                if (shown.GetDataSourceID() == token.GetDataSourceID() && shown.GetDataSetID() == token.GetDataSetID())
                    return renderer;
            }
    return nullptr;
}

// A hidden curve counts as no curve, so a tool on it hides as well.
ZTwoDimensionDataRender *SpecCoordinatesTool::VisibleRendererFor(const ZDataToken &token) const {
    ZTwoDimensionDataRender *renderer = RendererFor(token);
    return renderer && renderer->isVisible() ? renderer : nullptr;
}

// Finds the bundle that shows the token's run in the quantity the axis now has. Null means there
// is nothing to move to: the axis already shows the token's source, the run has no counterpart, or
// its curve is not visible.
ZData::IDataBundle2D *SpecCoordinatesTool::FindCounterpartBundle(bool secondAxis, const ZDataToken &token) const {
    ZLinearAxis *axis = secondAxis ? SecondDependentAxis() : FirstDependentAxis();
    ZData::IRepository *repository = ZData::Repository();
    if (!axis || !repository || token == ZDataToken::EMPTY_TOKEN)
        return nullptr;
    const ZDataToken axisToken = axis->GetDataToken();
    if (axisToken.GetDataSourceID().IsNull() || axisToken.GetDataSourceID() == token.GetDataSourceID())
        return nullptr;
    ZDataToken counterpart;
    // With the same type of source the run keeps its data set, and only the source is exchanged
    // for the axis's. Otherwise the controller has to tell which run a calculated source belongs
    // to.
    if (axisToken.GetDataSourceType() == token.GetDataSourceType()) {
        counterpart = repository->GetDataToken(axisToken.GetDataSourceID(), token.GetDataSetID());
    } else {
        SpectrometerApp *app = SpectrometerApp::Instance();
        ISpectrometerController *controller = app ? app->GetSpectrometerController() : nullptr;
        if (!controller)
            return nullptr;
        unsigned run = 0;
        ExperimentUID group;
        if (axisToken.GetDataSourceType() == ZData::DataSourceType::Enum(1007)) {
            // Here the axis's source is the one looked up, and it counts only if it was calculated
            // from the token's own data set. In the other branch the token's source is looked up
            // and the data set found for it leads back to the axis's source. If neither fits, the
            // counterpart keeps its null source and is refused below.
            if (controller->FindRunOfConcentrationCalculation(axisToken.GetDataSourceID(), run, group) &&
                group == token.GetDataSetID()) {
                const ExperimentUID set = repository->GetDataSetIDFromDataGroupID(
                    axisToken.GetDataSourceID(), ZData::DataParameter::DataGroup::Enum(10), 1);
                counterpart = repository->GetDataToken(axisToken.GetDataSourceID(), set);
            }
        } else if (controller->FindRunOfConcentrationCalculation(token.GetDataSourceID(), run, group)) {
            counterpart = repository->GetDataToken(axisToken.GetDataSourceID(), group);
        }
    }
    if (counterpart.GetDataSourceID().IsNull())
        return nullptr;
    ZTwoDimensionDataRender *renderer = VisibleRendererFor(counterpart);
    return renderer ? renderer->GetDataBundle() : nullptr;
}

// Decides whether the tool shows and what it is attached to. It first follows its run to the
// quantity now on the axis, then hides if its curve or its axis is gone, then attaches to the
// run's curve if it has no bundle.
void SpecCoordinatesTool::SetGraphToolVisible() {
    if (mDataIndex >= 0)
        if (ZData::IDataBundle2D *counterpart = FindCounterpartBundle(mSecondAxis, mDataToken)) {
            ZDataValue x, y;
            if (counterpart->GetDataPoint(unsigned(mDataIndex), x, y) == ZData::DataError::NoError) {
                // MoveCursorToPoint comes back here with the new token and settles the visibility
                // itself, so nothing more is done in this pass.
                MoveCursorToPoint(x, y, counterpart);
                return;
            }
        }
    ZTwoDimensionDataRender *renderer = VisibleRendererFor(mDataToken);
    // A second-axis tool needs two dependent axes, and a tool on data needs its visible curve
    // unless the document allowed it to stand without one. A free tool on the first axis passes
    // both tests and stays.
    const bool hide = (mSecondAxis && DependentAxisCount() < 2) ||
                      (!renderer && mAssociatedWithData && !mKeepWithoutRenderer);
    if (hide) {
        mShow = false;
        mAnnotation->HideAll();
        ShowControlElements(false);
        return;
    }
    // Reached when a document was opened before its curves existed, or when the former bundle was
    // deleted.
    if (renderer && !mBundle) {
        UpdateBundleEvents(renderer->GetDataBundle());
        // The run's curve found by its data: the tool follows it as it followed the one it saved.
        if (mAssociatedWithData) {
            mAssociatedRendererId = renderer->GetUniqueID().GetUuid();
            mRendererColor = renderer->GetBaseColor();
            UpdateColors(mRendererColor, mRendererColor);
        }
        ZDataValue x, y;
        if (mBundle && mDataIndex >= 0 && mBundle->GetDataPoint(unsigned(mDataIndex), x, y) == ZData::DataError::NoError)
            mResultX = NumberOf(x);
    }
    // ShowAll would also bring back a monitor's cursor box and line, so a monitor is shown through
    // ApplyMonitorVisibility. One the user switched off is left as it is.
    if (!mActsAsMonitorTool) {
        mShow = true;
        mAnnotation->ShowAll();
    } else if (mMonitorToolVisible) {
        // Shown again with its run's curve, as the user left it: the read-out box alone.
        ApplyMonitorVisibility();
    }
    mKeepEditorTextOnce = true;
    UpdateReadoutText();
}

// ---- arrows ----

void SpecCoordinatesTool::RefreshFoundPointFromIndex() {
    // Reads the values of the current row again after a step. If the bundle is gone or refuses the
    // row, the former point stays.
    ZDataValue x, y;
    if (!mBundle || mDataIndex < 0 || mBundle->GetDataPoint(unsigned(mDataIndex), x, y) != ZData::DataError::NoError)
        return;
    SetFoundPoint(mDataIndex, NumberOf(x), NumberOf(y));
}

void SpecCoordinatesTool::StepTo(bool right) {
    // The step leaves the position the saved text was typed for, so the text is dropped.
    mSavedIndependentText.clear();
    for (ZVisualControlElement *icon : {mRightArrow, mLeftArrow})
        if (icon) {
            ShowTool(icon, true);
            // Pinned while the user keeps stepping; leaving the control or dragging the cursor box
            // unpins both arrows.
            icon->mPinned = true;
        }
    if (!right)
        mAnnotation->KeepAnchorOnScreen();
    if (mBundle) {
        if (right) {
            StepUpOrDown(unsigned(mDataIndex + 1));
            RefreshFoundPointFromIndex();
        } else if (mDataIndex > 0) {
            StepUpOrDown(unsigned(mDataIndex - 1));
            RefreshFoundPointFromIndex();
        }
    }
    UpdatePrimaryCursorDataChanged();
    UpdateReadoutText();
    UpdateAcceptButton(true);
}

void SpecCoordinatesTool::SlotRightArrowPressed() { StepTo(true); }

void SpecCoordinatesTool::SlotLeftArrowPressed() { StepTo(false); }

void SpecCoordinatesTool::SlotControlElementFocusOut() {
    if (mRightArrow)
        mRightArrow->mPinned = false;
    if (mLeftArrow)
        mLeftArrow->mPinned = false;
}

// Puts the arrows on top of the read-out box, right one flush with the right edge and left one
// flush with the left. With the box at (100, 50), 120 wide, and an icon size of 16 by 16, they
// stand at (204, 34) and (100, 34).
void SpecCoordinatesTool::PlaceArrowControls() {
    ZSmartToolBox *readout = GetReadoutBox();
    if (!readout)
        return;
    const QRectF g = readout->geometry();
    const double ih = std::trunc(mDeleteIconSize.height());
    if (mRightArrow)
        mRightArrow->setPos(g.x() + g.width() - mDeleteIconSize.width(), g.y() - ih);
    if (mLeftArrow)
        mLeftArrow->setPos(g.x(), g.y() - ih);
}

void SpecCoordinatesTool::PlaceDeleteControl() {
    ZSmartToolBox *readout = GetReadoutBox();
    if (!readout || !mDeleteIcon)
        return;
    const QRectF g = readout->geometry();
    const double d = mControlElementInset;
    // The delete icon stands outside the box, after its right edge, or before its left edge in a
    // right-to-left layout.
    const double x = QGuiApplication::layoutDirection() == Qt::RightToLeft ? g.x() - mDeleteIconSize.width()
                                                                           : g.x() + g.width();
    mDeleteIcon->setPos(std::trunc(x), std::trunc(g.y() - d));
    update();
}

void SpecCoordinatesTool::UpdateMoveControlPosition() {
    PlaceArrowControls();
    PlaceDeleteControl();
}

// Puts the read-out box 6 pixels right of and below the other tool's, so both can be seen and
// grabbed. The cursor box is not moved. False means that a tool or a box is missing and nothing
// was done.
bool SpecCoordinatesTool::PlaceNextTo(SpecCoordinatesTool *other) {
    if (!other || !other->GetReadoutBox() || !GetReadoutBox())
        return false;
    const QPointF to = other->GetReadoutBox()->pos() + QPointF(6, 6);
    mAnnotation->SetAnchorPosition(to);
    UpdateVisualControlElementsPosition(int(to.x()), int(to.y()));
    return true;
}

// ---- focus ----

bool SpecCoordinatesTool::GetAdditionalFocusStatus() { return mEditor && mEditor->HasFocus(); }

void SpecCoordinatesTool::SlotIndependentEditorFocused(bool) { OnCoordinatesToolFocusChanged(mLeftArrow); }

// Shows or hides the editor as the focus comes and goes. Getting the focus shows it at once.
// Losing it starts a timer instead of hiding it, and the timer's second call decides. A tool not
// yet placed keeps its editor, and so its prompt, without the focus.
void SpecCoordinatesTool::OnFocusStatusChanged(bool focused) {
    if (mEditor && mWavelengthPage) {
        bool wanted = focused;
        bool stop = false;
        if (!focused) {
            wanted = mUninitialized;
            // First report of a lost focus: start the wait and leave the editor as it is.
            if (!mUninitialized && !mFocusOutTimer) {
                mFocusOutPending = true;
                mFocusOutTimer = startTimer(kFocusOutMilliseconds, Qt::CoarseTimer);
                stop = true;
            } else if (mFocusOutTimer) {
                // The editor waits out the moment after the focus left, whatever moves the focus
                // meanwhile: the press on the accept button takes the focus from the editor, and
                // hiding the button under that press would lose the click. The timer decides.
                wanted = false;
                stop = !mFocusOutExpiring;
            }
        }
        // Acts only on a real change, so repeated focus reports do not rebuild the read-out.
        if (!stop && wanted != mEditor->IsActive()) {
            mEditor->SetVisible(wanted && !mActsAsMonitorTool);
            mKeepEditorTextOnce = true;
            UpdateReadoutText();
            PlaceDeleteControl();
        }
    }
    if (mActsAsMonitorTool)
        mHairLinesVisible = false;
}

void SpecCoordinatesTool::timerEvent(QTimerEvent *event) {
    if (event->timerId() == mFocusOutTimer && mFocusOutTimer) {
        // The system timer is stopped, but mFocusOutTimer keeps its id during the call below. With
        // 0 in it, OnFocusStatusChanged would take the call for a new loss of focus and start the
        // wait again. mFocusOutExpiring lets that call hide the editor, and mFocused brings in a
        // focus regained meanwhile.
        killTimer(mFocusOutTimer);
        mFocusOutExpiring = true;
        OnFocusStatusChanged(mFocused);
        mFocusOutExpiring = false;
        mFocusOutTimer = 0;
        mFocusOutPending = false;
        mKeepEditorTextOnce = true;
        UpdateReadoutText();
        return;
    }
    if (event->timerId() == mRetryTimer && mRetryTimer) {
        // Made a one-shot: the timer is stopped first and started anew only if the attempt below
        // fails.
        killTimer(mRetryTimer);
        mRetryTimer = 0;
        // A deleted run will never get data: retrying it would go on for ever.
        if (!PendingDataSetExists())
            return;
        // Read at each attempt, so a value typed during the wait is the one used. Without an
        // editor it is 0.
        const double w = mEditor ? mEditor->GetEditorValue() : 0.0;
        if (!SetWavelength(ExperimentUID(), mPendingDataSet, true, QString(), w))
            mRetryTimer = startTimer(kRetryMilliseconds, Qt::CoarseTimer);
        return;
    }
    ZCoordinatesTool::timerEvent(event);
}

// ---- monitor tool ----

void SpecCoordinatesTool::MakeMonitorTool() {
    // One way only: the arrows are deleted here and no method makes them again. The cursor box and
    // the line are merely hidden.
    mActsAsMonitorTool = true;
    for (ZVisualControlElement **icon : {&mRightArrow, &mLeftArrow}) {
        if (!*icon)
            continue;
        // Taken off the tool's list before it is deleted, so the list does not keep a dead icon.
        // The pointer is cleared at once although deleteLater waits for the event loop; the other
        // methods test it for null.
        RemoveVisualControlElement(*icon);
        (*icon)->setVisible(false);
        (*icon)->deleteLater();
        *icon = nullptr;
    }
    if (ZSmartToolBox *cursor = GetCursorBox())
        cursor->SetShow(false);
    if (ZSmartToolLine *line = mAnnotation->GetLine())
        line->setVisible(false);
    // The items are hidden above, but the annotation's own flags must be off too, or it would show
    // them again.
    mAnnotation->mShowBox = false;
    mAnnotation->mShowLine = false;
    if (mEditor) {
        // Shown as the value until the first data arrive and OnAttachedBundleDataChanged writes
        // the real one.
        mEditor->SetEditorText(Text(SpecCoordinatesToolStrings::kInvalidValue), false);
        // A monitor's editor is never shown.
        mEditor->SetVisible(false);
    }
}

// Ignored for a placed tool, whose visibility follows its curve.
void SpecCoordinatesTool::SetMonitorToolVisible(bool visible) {
    if (!mActsAsMonitorTool)
        return;
    mMonitorToolVisible = visible;
    ApplyMonitorVisibility();
}

// mMonitorToolVisible holds the user's choice and is separate from mShow, which
// SetGraphToolVisible clears while the curve is hidden. The choice therefore survives and is
// applied again when the curve returns.
void SpecCoordinatesTool::ApplyMonitorVisibility() {
    // The annotation's flags say what it shows again after a focus change and what the document
    // keeps: the cursor box and the line stay off for good, the read-out box follows the monitor.
    mShow = mMonitorToolVisible;
    mAnnotation->mShow = mMonitorToolVisible;
    mAnnotation->mShowAnchor = mMonitorToolVisible;
    mAnnotation->mShowBox = false;
    mAnnotation->mShowLine = false;
    if (ZSmartToolBox *readout = GetReadoutBox())
        readout->SetShow(mMonitorToolVisible);
    if (ZSmartToolBox *cursor = GetCursorBox())
        cursor->SetShow(false);
    if (ZSmartToolLine *line = mAnnotation->GetLine()) {
        line->SetShow(false);
        line->setVisible(false);
    }
}

// ---- second axis ----

void SpecCoordinatesTool::UpdateSecondAxisAssociation(bool show) {
    // A tool on the first axis does not depend on the second one coming or going; its read-out is
    // merely rebuilt.
    if (!mSecondAxis) {
        UpdateReadoutText();
        return;
    }
    if (!show) {
        // The focus is given up before the tool hides, so the editor starts to close as it does on
        // any loss of focus.
        if (mFocused)
            OnFocusStatusChanged(false);
        mShow = false;
        mAnnotation->HideAll();
        return;
    }
    mShow = true;
    mAnnotation->ShowAll();
    ZLinearAxis *axis = SecondDependentAxis();
    ZData::IRepository *repository = ZData::Repository();
    if (!axis || !mBundle || !repository) {
        UpdateReadoutText();
        return;
    }
    const ZDataToken input = mBundle->GetDataTokenForInput(1);
    // The attached bundle already holds what the second axis shows, so it is kept and only tied to
    // the axis.
    if (input.GetDataSourceID() == axis->GetDataToken().GetDataSourceID()) {
        UpdateForDataTokenBundle(mDataToken, mBundle);
        mAnnotation->SetDependentAxisBox(axis, true);
        UpdateReadoutText();
        return;
    }
    // Otherwise the same data set is looked up under the axis's source. If no visible curve shows
    // it, the tool stays with its present bundle.
    const ZDataToken counterpart = repository->GetDataToken(axis->GetDataToken().GetDataSourceID(), input.GetDataSetID());
    ZTwoDimensionDataRender *renderer = VisibleRendererFor(counterpart);
    if (renderer && renderer->GetDataBundle()) {
        UpdateForDataTokenBundle(mDataToken, renderer->GetDataBundle());
        mAnnotation->SetDependentAxisBox(axis, true);
    } else {
        UpdateReadoutText();
    }
}

// ---- document ----

void SpecCoordinatesTool::SaveAttributes(QDomElement &parent) {
    if (parent.isNull())
        return;
    // The tool gets an element of its own, and the base class writes into that same element, so
    // both sets of attributes are read back from one place.
    QDomElement e = parent.ownerDocument().createElement(QStringLiteral("CoordinatesTool"));
    ZCoordinatesTool::SaveAttributes(e);
    e.setAttribute(kAdapterToken, mQuickCalcParameter.toString());
    // Despite the attribute's name, what is stored is whether the quick calculation still is the
    // one the tool was placed under.
    DomUtils::WriteBool(e, kAdapterTokenVisibility, mQuickCalcUnchanged);
    // An empty token marks a free tool. RestoreAttributes reads this into mKeepWithoutRenderer,
    // which keeps such a tool from being hidden for want of a curve.
    DomUtils::WriteBool(e, kUnknownConcentration, mDataToken == ZDataToken::EMPTY_TOKEN);
    e.setAttribute(kSnapDistance, mSnapDistance);
    DomUtils::WriteBool(e, kActsAsMonitor, mActsAsMonitorTool);
    if (mActsAsMonitorTool)
        DomUtils::WriteBool(e, kMonitorVisible, mMonitorToolVisible);
    DomUtils::WriteBool(e, kUninitialized, mUninitialized);
    DomUtils::WriteBool(e, kSecondAxis, mSecondAxis);
    if (!mUninitialized) {
        // The text as typed comes first, then the editor's number, then the cursor's own x, so
        // exactly one of the two x attributes is written. A tool never placed writes neither x nor
        // y.
        if (!mSavedIndependentText.isEmpty())
            e.setAttribute(kSavedText, mSavedIndependentText);
        else if (mEditor && !mEditor->GetEditorText().isEmpty())
            e.setAttribute(kTargetX, mEditor->GetEditorValue());
        else  // an empty editor reads as 0: the cursor's own x is what it shows
            e.setAttribute(kTargetX, mAnnotation->GetBoxPositionInUnitSpaceCenter().x());
        e.setAttribute(kTargetY, mAnnotation->GetBoxPositionInUnitSpaceCenter().y());
    }
    parent.appendChild(e);
}

void SpecCoordinatesTool::RestoreAttributes(QDomElement &e) {
    if (e.isNull())
        return;
    // The base class goes first: the token, the association and the bundle it restores are tested
    // throughout the rest.
    ZCoordinatesTool::RestoreAttributes(e);
    // The curves of an opened document are made anew, with ids of their own, so the library finds
    // none and leaves the tool standing free. A tool that was on a run's curve stays with that run
    // and finds its curve by the run's data once one shows (SetGraphToolVisible).
    bool wasAssociated = false;
    if (!mAssociatedWithData && DomUtils::ReadBool(e, kAssociated, wasAssociated) && wasAssociated &&
        !mDataToken.GetDataSourceID().IsNull() && !mDataToken.GetDataSetID().IsNull()) {
        mAssociatedWithData = true;
        // The saved renderer id belongs to a curve that no longer exists. SetGraphToolVisible
        // fills in the new one when it finds the run's curve.
        mAssociatedRendererId = QUuid();
        bool ok = false;
        const int index = e.attribute(kIndexPoint).toInt(&ok);
        // An index that is missing, unreadable or negative leaves the row the base class set.
        if (ok && index >= 0)
            mDataIndex = index;
    }
    if (e.hasAttribute(kAdapterToken))
        mQuickCalcParameter = QVariant(e.attribute(kAdapterToken));
    else
        mQuickCalcParameter = QVariant(QString());
    DomUtils::ReadBool(e, kAdapterTokenVisibility, mQuickCalcUnchanged);
    DomUtils::ReadBool(e, kUnknownConcentration, mKeepWithoutRenderer);
    UpdateReadoutFont();

    bool monitor = false;
    if (e.hasAttribute(kActsAsMonitor) && DomUtils::ReadBool(e, kActsAsMonitor, monitor) && monitor) {
        DomUtils::ReadBool(e, kMonitorVisible, mMonitorToolVisible);
        MakeMonitorTool();
        // Shown or hidden as saved, whatever the tool's own shown flag said when it was saved
        // (it is cleared while the run's curve is hidden, as it is when a document opens).
        ApplyMonitorVisibility();
    }
    SetWavelengthEditorShown(true, GetPageType());
    // Set before the two reads, so a document without these attributes gives a placed tool on the
    // first axis.
    mUninitialized = false;
    mSecondAxis = false;
    DomUtils::ReadBool(e, kUninitialized, mUninitialized);
    DomUtils::ReadBool(e, kSecondAxis, mSecondAxis);

    bool editorTextSet = false;
    if (!mUninitialized) {
        bool xKnown = false, yKnown = false;
        double x = 0, y = 0;
        if (e.hasAttribute(kSavedText)) {
            // The typed text stays in the editor even if the cursor is then put elsewhere. With
            // "260" typed and a saved centre of 259.7, the editor shows 260 while the cursor
            // stands at 259.7.
            mSavedIndependentText = e.attribute(kSavedText);
            bool error = false;
            x = ZNumberFormatter::StringToNumber(mSavedIndependentText, &error);
            xKnown = !error && std::isfinite(x);
            if (mEditor)
                mEditor->SetEditorText(mSavedIndependentText, true);
            mKeepEditorTextOnce = true;
        } else if (e.hasAttribute(kTargetX)) {
            x = e.attribute(kTargetX).toDouble(&xKnown);
        }
        if (e.hasAttribute(kTargetY))
            y = e.attribute(kTargetY).toDouble(&yKnown);
        // The cursor goes back where it was saved: accepting a typed wavelength put it on the
        // run's nearest point, a third of a nanometre from the text, and each opening that took the
        // text instead moved it and its read-out.
        const QDomElement centre = e.firstChildElement(QStringLiteral("SmartTool")).firstChildElement(kSavedCentre);
        double savedX = 0, savedY = 0;
        // Both coordinates must be readable for the centre to count, but only its x is taken; y
        // comes from the target attribute.
        if (!centre.isNull() && ZToolDom::ReadFiniteDouble(centre, QStringLiteral("X"), savedX) &&
            ZToolDom::ReadFiniteDouble(centre, QStringLiteral("Y"), savedY)) {
            x = savedX;
            xKnown = true;
        }
        // A value that is no finite number has no place on an axis.
        xKnown = xKnown && std::isfinite(x);
        yKnown = yKnown && std::isfinite(y);
        // A position needs both values. With one missing, the cursor stays where the base class
        // put it.
        if (xKnown && yKnown) {
            mPoint = QPointF(x, y);
            mAnnotation->SetBoxCenterPositionInUnitSpace(mPoint);
            if (mSavedIndependentText.isEmpty() && mEditor) {
                mEditor->SetEditorText(ZNumberFormatter::DoubleToString(x, true, 1, false, true), mBundle != nullptr);
                mKeepEditorTextOnce = true;
            }
            UpdateReadoutText();
        }
    }
    // Both branches end in SetGraphToolVisible, which shows or hides the tool. With a bundle, the
    // quick calculation is compared and the subscriptions are made first.
    if (mBundle) {
        if (!mSavedIndependentText.isEmpty() && mEditor) {
            mEditor->SetEditorText(mSavedIndependentText, true);
            mKeepEditorTextOnce = true;
            editorTextSet = true;
        }
        UpdateForDataTokenBundle(mDataToken, mBundle);
    } else {
        SetGraphToolVisible();
        if (!mSavedIndependentText.isEmpty() && mEditor) {
            // Written again because SetGraphToolVisible rebuilds the read-out and may have used up
            // the flag that keeps the editor's text.
            mEditor->SetEditorText(mSavedIndependentText, true);
            mKeepEditorTextOnce = true;
            editorTextSet = true;
        }
    }
    if (e.hasAttribute(kSnapDistance)) {
        bool ok = false;
        const int distance = e.attribute(kSnapDistance).toInt(&ok, 10);
        // A distance no mouse can work with keeps the current one.
        if (ok && distance >= 1 && distance <= 1000)
            mSnapDistance = distance;
    }
    // Tested anew, since SetGraphToolVisible may have attached a bundle just now. Subscribing
    // twice does no harm.
    if (mBundle)
        SubscribeBundle(mBundle);
    // Puts the boxes where the restored units fall under the present axis scale.
    OnAxisScalingChanged(nullptr);
    // A last resort for an editor that got no saved text: it shows the cursor's x. A tool neither
    // placed nor attached is left out, so its prompt stays.
    if (mEditor && !editorTextSet && mSavedIndependentText.isEmpty() && (mBundle || !mUninitialized))
        mEditor->SetEditorText(GetWavelengthFormatter().GetTextualRepresentation(mAnnotation->mBoxCenterInUnits.x()),
                               true);
    // Left to the end because it needs the restored bundle and token. Without a second axis the
    // tool is hidden until one appears, and its editor with it.
    if (mSecondAxis) {
        const bool second = SecondDependentAxis() != nullptr;
        UpdateSecondAxisAssociation(second);
        if (!second && mEditor)
            mEditor->SetVisible(false);
    }
}
