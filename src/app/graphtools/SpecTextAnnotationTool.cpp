/*
 * Builds a draggable text note for a plot and links it to the curve point its anchor is dropped
 * near. Moving the anchor sends requests to the render-set aggregator, whose answers arrive in
 * ZRenderSetAggregatorFindNearestPointCompleted and update the association, stored point, colours
 * and temporary indicator while the drag goes on. Releasing the anchor removes the indicator,
 * applies the last association to the annotation and snaps the anchor to the stored point. While
 * linked, the note listens to the curve's data bundle, and SetGraphToolVisible combines curve
 * visibility, the quick-calculation match and the association into one show-or-hide decision.
 * Saving and restoring carry the same state through a DOM element, so the order in which restored
 * and live values are written matters.
 */
#include "app/graphtools/SpecTextAnnotationTool.h"

#include "app/graph/SpecSingleValueRenderer.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/pages/SpectrometerTextEdit.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/foundation/IGUIAppearance.h"
#include "gui/foundation/ZTextItemWidget.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZRenderSetAggregator.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZSmartToolLine.h"
#include "gui/graphtools/ZVisualControlElement.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/bundles/ZFindNearestPointEventArgs.h"
#include "data/core/ZAdapterToken.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/xml/DomUtils.h"

#include <QDomDocument>
#include <QDomElement>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

using Tool = SpecTextAnnotationTool;
using MovedDelegate = ZTwoArgDelegate<Tool, Tool, unsigned int, QPointF>;
using ReleasedDelegate = ZTwoArgDelegate<Tool, Tool, bool &, ZMouseReleaseEventArgs &>;
using FocusDelegate = ZOneArgDelegate<Tool, Tool, QGraphicsWidget *>;
using BaseReleasedDelegate =
    ZTwoArgDelegate<ZTextAnnotationTool, ZTextAnnotationTool, bool &, ZMouseReleaseEventArgs &>;
using InputDeletedDelegate =
    ZTwoArgDelegate<Tool, Tool, ZData::IDataBundle &, ZData::ZInputDataSetDeletedEventArgs &>;
using AdapterDelegate =
    ZTwoArgDelegate<Tool, Tool, ZData::IDataBundle &, ZData::ZInputAdapterChangedEventArgs &>;
using BundleDeletedDelegate =
    ZTwoArgDelegate<Tool, Tool, ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &>;

// These names go into saved documents and are used for both writing and reading. Changing one
// leaves the matching value in existing documents unread.
const QString kElement = QStringLiteral("TextAnnotation");
const QString kAssociated = QStringLiteral("TextAnnotationToolAssociatedWithData");
const QString kUnknownConcentration = QStringLiteral("TokenAttachedToUnknownConcentration");
const QString kRendererId = QStringLiteral("ZTDDRUniqueId");
const QString kPoint = QStringLiteral("BoxAssociatedPointUnitSpace");
const QString kAdapterToken = QStringLiteral("AdapterToken");
const QString kAdapterVisible = QStringLiteral("AdapterTokenVisibility");

// With no bundle, the result is the first parameter of a default-built token, so callers can
// compare it without a separate null case.
QVariant QuickCalcToken(ZData::IDataBundle2D *bundle) {
    ZAdapterToken token;
    if (bundle)
        bundle->QueryAdapterToken(1, ZData::DataAdapterType::QuickCalc, token);
    return token.GetParameter1();
}

// Tokens compare as text: a restored token is the saved text, a live one the bundle's value.
bool SameToken(const QVariant &a, const QVariant &b) {
    return a.toString() == b.toString();
}

// Falls back to 1 when no appearance object exists, which keeps the sizes in the constructor and
// the click threshold in OnBoxReleased above zero in that case.
int ScaleFactor() {
    IGUIAppearance *appearance = IGUIAppearance::Instance();
    return appearance ? appearance->GetScaleFactor() : 1;
}

} // namespace

// Replaces the base's editor, reroutes the box and anchor events to this class and places a free,
// unattached note. Each delegate added here has a matching removal in the destructor; keep the two
// lists in step.
SpecTextAnnotationTool::SpecTextAnnotationTool(QGraphicsWidget *parent, ZGraphVisualLayerer *layerer,
                                               int toolCount, ZPlotArea *plotArea,
                                               SMSmartToolOwnerInterface *owner, QSizeF size, QPointF first,
                                               QPointF second)
    : ZTextAnnotationTool(parent, layerer, plotArea, size, first, second, owner) {
    const int scale = ScaleFactor();
    // The anchor is a square that grows with the interface: a scale of 2 gives 40 by 40.
    const QSizeF anchorSize(20 * scale, 20 * scale);
    ZSmartToolBox *box = mAnnotation ? mAnnotation->GetMainBox() : nullptr;
    if (box) {
        // The application's editor keeps the note's rich text in the document.
        delete mTextBox;
        mTextBox = new SpectrometerTextEdit(box);
        // Deleting the base's editor also dropped its signal connections, so the replacement has
        // to be wired to the base's slots again.
        connect(mTextBox, &ZTextEditGraphicsItem::DocumentSizeChanged, this,
                &ZTextAnnotationTool::SlotDocumentSizeChanged);
        connect(mTextBox, &ZTextEditGraphicsItem::TextChanged, this, &ZTextAnnotationTool::SlotTextChanged);
        if (ZTextItemWidget *text = mTextBox->GetTextItem())
            text->installEventFilter(this);
        // Qt gives keyboard focus only to items with this flag; without it the setFocus call in
        // StartTyping would have no effect.
        mTextBox->setFlag(QGraphicsItem::ItemIsFocusable, true);
        mTextBox->setFlag(QGraphicsItem::ItemClipsToShape, true);
        mTextBox->setFlag(QGraphicsItem::ItemClipsChildrenToShape, true);
        mTextBox->mGrowWidth = true;
        mTextBox->mGrowHeight = true;
        // Lines are not wrapped, so a long line makes the document wider, which is why growth is
        // switched on for the width as well as the height.
        mTextBox->SetLineWrapMode(QTextOption::NoWrap);
        if (ZTextItemWidget *text = mTextBox->GetTextItem())
            text->SetShowFocusFrame(true);
        // Only the preferred height is scaled, while the 20 is a fixed margin: a height of 30 at
        // scale 2 gives a minimum of 80.
        box->setMinimumHeight(mTextBox->preferredHeight() * scale + 20);
        box->setMinimumWidth(scale * size.width());
        UpdateTextSize();

        // The base's release handler runs from OnBoxReleased, which first tells a click from a drag.
        box->mBoxReleasedEvent.RemoveDelegate(
            BaseReleasedDelegate(this, &ZTextAnnotationTool::OnMouseReleased));
        box->mBoxMovedEvent.AddDelegate(MovedDelegate(this, &Tool::AccumulateBoxMove));
        box->mBoxReleasedEvent.AddDelegate(ReleasedDelegate(this, &Tool::OnBoxReleased));
        box->mFocusChangedEvent.AddDelegate(FocusDelegate(this, &Tool::OnBoxFocusChanged));
    }
    if (mAnnotation) {
        if (ZSmartToolBox *anchor = mAnnotation->GetAnchorBox()) {
            // Both opacities are equal, so the anchor looks equally strong whether or not it has
            // the focus.
            anchor->mFocusedOpacity = 30;
            anchor->mNotFocusedOpacity = 30;
            anchor->mDrawBorder = true;
            anchor->mFancySelectionBox = true;
            anchor->mBoxMovedEvent.AddDelegate(MovedDelegate(this, &Tool::RequestNearestPoint));
            anchor->mBoxReleasedEvent.AddDelegate(ReleasedDelegate(this, &Tool::OnAnchorReleased));
        }
        mAnnotation->SetMoveBoxWithAnchor(true);
        if (ZSmartToolLine *line = mAnnotation->GetLine()) {
            line->mFocusedLineWidth = 2;
            line->mUnfocusedLineWidth = 1;
        }
        mAnnotation->SetAnchorSize(anchorSize);
        const QRectF area = parent ? parent->geometry() : QRectF();
        mAnnotation->SetBoxPosition(ZToolHelper::GetInitialBoxLocation(toolCount, area, QPointF(50, 50), 30));
        // Derived from the box's position, so it must follow SetBoxPosition. The anchor lands to
        // the left of and below the box's top-left corner: a box at (100, 50) puts it at (60,
        // 110).
        if (box)
            mAnnotation->SetAnchorPosition(QPointF(box->pos().x() - 40, box->pos().y() + 60));
        mAnnotation->mHideIfAnchorOffScreen = false;
        // A new note is free, so axis changes are ignored until SetAssociatedWithData(true) turns
        // this off.
        mAnnotation->mIgnoreAxesChanges = true;
    }
}

// Pending requests are withdrawn first because the aggregator was given this object as the
// receiver of its answers. The annotation belongs to the base and is still there when this body
// runs, so the handlers are taken off its boxes before this part of the object is gone.
SpecTextAnnotationTool::~SpecTextAnnotationTool() {
    if (ZRenderSetAggregator *aggregator = mPlotArea ? mPlotArea->GetRenderSetAggregator() : nullptr)
        aggregator->WithdrawRequests(this);
    DetachFromBundle();
    RemoveNearestPointIndicator();
    if (mAnnotation) {
        if (ZSmartToolBox *box = mAnnotation->GetMainBox()) {
            box->mBoxMovedEvent.RemoveDelegate(MovedDelegate(this, &Tool::AccumulateBoxMove));
            box->mBoxReleasedEvent.RemoveDelegate(ReleasedDelegate(this, &Tool::OnBoxReleased));
            box->mFocusChangedEvent.RemoveDelegate(FocusDelegate(this, &Tool::OnBoxFocusChanged));
        }
        if (ZSmartToolBox *anchor = mAnnotation->GetAnchorBox()) {
            anchor->mBoxMovedEvent.RemoveDelegate(MovedDelegate(this, &Tool::RequestNearestPoint));
            anchor->mBoxReleasedEvent.RemoveDelegate(ReleasedDelegate(this, &Tool::OnAnchorReleased));
        }
    }
}

// Virtual, so a subclass can supply another resolution. Without a screen the result is 0, which
// makes OnBoxReleased use the scale factor as its threshold.
double SpecTextAnnotationTool::ScreenDotsPerInch() const {
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->physicalDotsPerInch() : 0.0;
}

// ---- bundle ----

void SpecTextAnnotationTool::AttachToBundle(ZData::IDataBundle2D *bundle) {
    // Detaching first means that attaching again to the same bundle does not register the handlers
    // twice. It also makes a null bundle a plain detach, which leaves mAdapterToken as it was.
    DetachFromBundle();
    mAttachedBundle = bundle;
    if (!bundle)
        return;
    bundle->InputDataSetDeleted.AddDelegate(InputDeletedDelegate(this, &Tool::OnInputDataSetDeleted));
    bundle->InputAdapterChanged.AddDelegate(AdapterDelegate(this, &Tool::OnInputAdapterChanged));
    bundle->BundleDeleted.AddDelegate(BundleDeletedDelegate(this, &Tool::OnBundleDeleted));
    // Remembers the quick calculation in force at this moment; later changes are compared with it.
    // Callers that need the earlier value must use it before attaching.
    mAdapterToken = QuickCalcToken(bundle);
}

// Does nothing when no bundle is attached, so it can be called repeatedly. The pointer is cleared
// last because the removals go through it.
void SpecTextAnnotationTool::DetachFromBundle() {
    if (!mAttachedBundle)
        return;
    mAttachedBundle->InputDataSetDeleted.RemoveDelegate(
        InputDeletedDelegate(this, &Tool::OnInputDataSetDeleted));
    mAttachedBundle->InputAdapterChanged.RemoveDelegate(AdapterDelegate(this, &Tool::OnInputAdapterChanged));
    mAttachedBundle->BundleDeleted.RemoveDelegate(BundleDeletedDelegate(this, &Tool::OnBundleDeleted));
    mAttachedBundle = nullptr;
}

void SpecTextAnnotationTool::OnInputDataSetDeleted(ZData::IDataBundle &,
                                                   ZData::ZInputDataSetDeletedEventArgs &) {
    // The tool does not delete itself; it tells its listeners. The raise is the last statement, so
    // nothing in this handler touches members after the listeners have run.
    mToolDeletedEvent.Raise(this);
}

void SpecTextAnnotationTool::OnInputAdapterChanged(ZData::IDataBundle &,
                                                   ZData::ZInputAdapterChangedEventArgs &args) {
    ZTwoDimensionDataRender *renderer = RendererForToken();
    // An attached note whose curve is missing or hidden keeps its last match result;
    // SetGraphToolVisible uses that result when visibility is next worked out.
    if ((!renderer || !renderer->isVisible()) && mAssociatedWithData)
        return;
    // The note shows only if the newly given quick calculation has the same text as the one
    // remembered at attachment. Switching to another hides it, and switching back shows it again.
    mAdapterTokenVisible = SameToken(mAdapterToken, args.GetTokenGiven().GetParameter1());
    ZSmartToolBase::SetShow(mAdapterTokenVisible);
    if (!mAnnotation)
        return;
    if (mAdapterTokenVisible) {
        mAnnotation->ShowAll();
    } else {
        mAnnotation->HideAll();
        ShowControlElements(false);
    }
}

void SpecTextAnnotationTool::OnBundleDeleted(ZData::IDataBundle &bundle,
                                             ZData::ZDataBundleDeletedEventArgs &) {
    // Compared as base pointers because the event delivers the base type. Clearing the pointer
    // makes a later DetachFromBundle return early and not call into a deleted bundle.
    if (mAttachedBundle && static_cast<ZData::IDataBundle *>(mAttachedBundle) == &bundle)
        mAttachedBundle = nullptr; // its events went with it
}

// ---- renderers ----

ZTwoDimensionDataRender *SpecTextAnnotationTool::RendererForToken() const {
    // Looked up on each call, with no renderer pointer kept, so a renderer that has been removed
    // cannot leave a stale pointer in the note.
    return mPlotArea ? mPlotArea->GetRendererForDataToken(mDataToken) : nullptr;
}

// Finds the curve by its saved id, which RestoreAttributes needs to link a loaded note to a
// renderer. A null id or an id with no match gives null, and the first match wins.
ZTwoDimensionDataRender *SpecTextAnnotationTool::FindRendererByUniqueId() const {
    if (!mPlotArea || mRendererId.isNull())
        return nullptr;
    QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> sets;
    mPlotArea->GetCurrentDataRenderers(sets, false);
    // as_const keeps the loop from detaching the Qt container, which would copy its contents if
    // they were shared.
    for (const auto &set : std::as_const(sets))
        for (const ZTwoDimensionDataRendererInputDefinition &entry : set)
            if (ZTwoDimensionDataRender *renderer = entry.GetDataRenderer())
                if (renderer->GetUniqueID().GetUuid() == mRendererId)
                    return renderer;
    return nullptr;
}

// Half the size is added to the top-left corner: an anchor at (60, 110) measuring 20 by 20 has its
// centre at (70, 120). Without an anchor the result is (0, 0).
QPointF SpecTextAnnotationTool::AnchorCentre() const {
    ZSmartToolBox *anchor = mAnnotation ? mAnnotation->GetAnchorBox() : nullptr;
    return anchor ? anchor->pos() + QPointF(anchor->size().width() * 0.5, anchor->size().height() * 0.5)
                  : QPointF();
}

// Searches the overlay's points, which the aggregator's answer is then weighed against. The caller
// must set bestDistance to the distance to beat; it, x and y change only when a nearer point is
// found and the result is true.
bool SpecTextAnnotationTool::FindNearestExtraPoint(ZTwoDimensionDataRender *renderer, int &bestDistance,
                                                   double &x, double &y) const {
    auto *area = qobject_cast<SpectrometerPlotArea *>(mPlotArea);
    SpecMultiValueRenderer *overlay = area ? area->GetOverlay() : nullptr;
    if (!overlay || !renderer)
        return false;
    ZLinearAxis *xAxis = renderer->GetIndependentAxis();
    ZLinearAxis *yAxis = renderer->GetDependentAxis();
    if (!xAxis || !yAxis)
        return false;
    QVector<double> xs, ys;
    // Filled first: read in the same expression, the sizes could be taken before the call fills them.
    const int count = overlay->GetValues(xs, ys);
    // The smallest of the three counts bounds the loop, so the index stays inside both vectors
    // even if they differ in length.
    const int n = std::min({count, int(xs.size()), int(ys.size())});
    const QPointF centre = AnchorCentre();
    bool found = false;
    for (int i = 0; i < n; ++i) {
        // Distance is the horizontal plus the vertical pixel offset, not the straight line. With
        // the centre at (100, 100), a point drawn at (130, 120) is 30 + 20 = 50 away.
        const double d = std::abs(centre.x() - xAxis->ValueToPixel(xs[i])) +
                         std::abs(centre.y() - yAxis->ValueToPixel(ys[i]));
        // Converting NaN or infinity to int is undefined, so a value the axis cannot turn into a
        // finite pixel is skipped before the cast.
        if (!std::isfinite(d))
            continue;
        const int distance = int(d);
        // Both tests are strict: a tie keeps the earlier candidate, and a distance of exactly 100
        // is out of reach. The cast drops the fraction, so 99.7 counts as 99 and is still
        // accepted.
        if (distance < bestDistance && distance < kAttachDistance) {
            bestDistance = distance;
            x = xs[i];
            y = ys[i];
            found = true;
        }
    }
    return found;
}

// ---- nearest point ----

void SpecTextAnnotationTool::RequestNearestPoint(unsigned int, QPointF) {
    // Runs on each anchor move. The answer comes back through
    // ZRenderSetAggregatorFindNearestPointCompleted, which does the attaching; without an
    // aggregator the association stays as it is.
    ZRenderSetAggregator *aggregator = mPlotArea ? mPlotArea->GetRenderSetAggregator() : nullptr;
    if (!aggregator)
        return;
    aggregator->RequestFindNearestPoint(mapToScene(AnchorCentre()), this, nullptr);
    // Stays set until OnAnchorReleased clears it, and tells the completion handler that the anchor
    // is still being dragged.
    mNearestPointRequested = true;
}

// Brings the annotation's settings into line with the flag. Code that sets mAssociatedWithData
// directly during a drag relies on OnAnchorReleased to call this afterwards.
void SpecTextAnnotationTool::SetAssociatedWithData(bool associated) {
    mAssociatedWithData = associated;
    if (!mAnnotation)
        return;
    // An attached note follows the axes; a free one stays where it was put.
    mAnnotation->mIgnoreAxesChanges = !associated;
    if (ZSmartToolBox *anchor = mAnnotation->GetAnchorBox()) {
        anchor->mFancySelectionBox = associated;
        anchor->update();
    }
}

// Returns the note to the free state with neutral colours and no bundle. The last point and
// renderer id remain in their members, but SaveAttributes writes them only for an associated note.
void SpecTextAnnotationTool::Unattach() {
    UpdateColors(Qt::black, Qt::darkGray);
    RemoveNearestPointIndicator();
    SetAssociatedWithData(false);
    mDataToken = ZDataToken::EMPTY_TOKEN;
    DetachFromBundle();
}

// Needs a non-null renderer and a distance from 0 to 99, as FindNearestExtraPoint delivers. It
// does not set mDataToken; the caller does that right after the call. A distance of 25 gives a
// closeness of 0.75.
void SpecTextAnnotationTool::AttachToPoint(ZTwoDimensionDataRender *renderer, int distance, double x,
                                           double y) {
    mAssociatedWithData = true;
    mBoxAssociatedPoint = QPointF(x, y);
    UpdateColors(renderer->GetBaseColor(), renderer->GetBaseColor());
    AttachToBundle(renderer->GetDataBundle());
    ZLinearAxis *xAxis = renderer->GetIndependentAxis();
    ZLinearAxis *yAxis = renderer->GetDependentAxis();
    if (xAxis && yAxis && mAnnotation && mAnnotation->GetAnchorBox())
        ShowNearestPointIndicator(renderer->GetBaseColor(), mAnnotation->GetAnchorBox()->pos(),
                                  QPointF(xAxis->ValueToPixel(x), yAxis->ValueToPixel(y)),
                                  1.0 - double(distance) / kAttachDistance);
}

void SpecTextAnnotationTool::ZRenderSetAggregatorFindNearestPointCompleted(
    ZRenderSetAggregator *aggregator, ZTwoDimensionDataRender *renderer,
    ZData::ZFindNearestPointEventArgs answer, int distance) {
    // No aggregator or no renderer means there is no curve to attach to, so the note becomes free.
    if (!aggregator || !renderer) {
        Unattach();
        return;
    }
    // Reset before attaching, so a quick calculation from a previously attached curve does not
    // linger if the new renderer has no bundle to read one from.
    mAdapterToken = ZAdapterToken().GetParameter1();
    int best = distance;
    double x = 0.0, y = 0.0;
    if (distance >= 0 && distance < kAttachDistance) {
        // best starts at the distance of the aggregator's answer, so an overlay point wins only
        // when it is strictly nearer. With an answer at 40, an overlay point at 30 is taken and
        // one at 40 is not.
        if (FindNearestExtraPoint(renderer, best, x, y)) {
            AttachToPoint(renderer, best, x, y);
            mDataToken = renderer->GetDataTokenForDisplayedDataSource();
            return;
        }
        mBoxAssociatedPoint = QPointF(answer.GetX(), answer.GetY());
        // OnAnchorReleased removes the indicator, so drawing one here after the release would
        // leave it on the plot.
        if (!mNearestPointRequested)
            return;
        ZLinearAxis *yAxis = renderer->GetDependentAxis();
        if (yAxis && mAnnotation) {
            mAnnotation->SetDependentAxisAnchor(yAxis, true);
            mAnnotation->SetDependentAxisBox(yAxis, true);
        }
        if (ZData::IDataBundle2D *bundle = renderer->GetDataBundle())
            AttachToBundle(bundle);
        ZLinearAxis *xAxis = renderer->GetIndependentAxis();
        if (xAxis && yAxis && mAnnotation && mAnnotation->GetAnchorBox())
            ShowNearestPointIndicator(
                renderer->GetBaseColor(), mAnnotation->GetAnchorBox()->pos(),
                QPointF(xAxis->ValueToPixel(answer.GetX()), yAxis->ValueToPixel(answer.GetY())),
                1.0 - double(distance) / kAttachDistance);
        UpdateColors(renderer->GetBaseColor(), renderer->GetBaseColor());
        mAssociatedWithData = true;
        mDataToken = renderer->GetDataTokenForDisplayedDataSource();
        return;
    }
    // The curve's own answer is out of reach, so it must not compete and only the attach limit
    // applies. With the answer at 140 and an overlay point at 80, the note still attaches, with a
    // closeness of 0.2.
    best = std::numeric_limits<int>::max();
    if (FindNearestExtraPoint(renderer, best, x, y)) {
        AttachToPoint(renderer, best, x, y);
        mDataToken = renderer->GetDataTokenForDisplayedDataSource();
        return;
    }
    Unattach();
}

// ---- indicator ----

void SpecTextAnnotationTool::CreateNearestPointIndicator() {
    // The data area is the preferred parent. If it is missing, the indicator goes beside the
    // note's own line and is given no plot area.
    QGraphicsWidget *parent = mPlotArea ? mPlotArea->GetDataArea() : nullptr;
    ZPlotArea *plotArea = parent ? mPlotArea : nullptr;
    if (!parent && mAnnotation && mAnnotation->GetLine())
        parent = mAnnotation->GetLine()->parentWidget();
    mIndicator = new ZAttachableAnnotation(parent, plotArea, QSizeF(100, 100), QPointF(100, 100),
                                           QPointF(0, 0), nullptr);
    mIndicator->SetBoxSize(QSizeF(4, 4));
    mIndicator->SetAnchorSize(QSizeF(18, 18));
    mIndicator->ShowAll();
    if (ZSmartToolBox *box = mIndicator->GetMainBox()) {
        // Hidden after ShowAll, which comes first. The tiny box only marks where the indicator's
        // line starts; the line and the anchor are the visible parts.
        box->SetShow(false);
        box->mAllowMouseMoving = false;
        box->setAcceptedMouseButtons(Qt::NoButton);
    }
    if (ZSmartToolBox *anchor = mIndicator->GetAnchorBox()) {
        anchor->mDrawBorder = false;
        anchor->mAllowMouseMoving = false;
        anchor->mFancySelectionBox = true;
        anchor->mShape = 1;
        anchor->mAttachmentType = 1;
        anchor->mFixedAttachmentSpot = 9;
        // An item that accepts no buttons lets presses through to what lies beneath, so the
        // indicator does not get in the way of the anchor the user is dragging.
        anchor->setAcceptedMouseButtons(Qt::NoButton);
    }
}

void SpecTextAnnotationTool::ShowNearestPointIndicator(const QColor &colour, QPointF start, QPointF pixel,
                                                       double closeness) {
    if (!mIndicator)
        CreateNearestPointIndicator();
    mIndicator->SetAnchorColors(colour, colour);
    mIndicator->SetArrowColors(colour, colour);
    mIndicator->SetBoxPosition(start);
    mIndicator->SetAnchorCenter(pixel);
    // Width, opacity and size grow as the anchor nears the point. At distance 0 the closeness is
    // 1, giving width 8, opacity 120 and side 35; at distance 99 it is 0.01, giving 2, 80 and 18.
    const int width = int(6 * closeness + 2);
    const int opacity = int(40 * closeness + 80);
    const int side = qRound(17 * closeness) + 18;
    if (ZSmartToolLine *line = mIndicator->GetLine()) {
        line->mFocusedLineWidth = width;
        line->mUnfocusedLineWidth = width;
        line->mFocusedOpacity = opacity;
        line->mNotFocusedOpacity = opacity;
    }
    if (ZSmartToolBox *anchor = mIndicator->GetAnchorBox()) {
        anchor->mFocusedOpacity = opacity;
        anchor->mNotFocusedOpacity = opacity;
    }
    mIndicator->SetAnchorSize(QSizeF(side, side));
    // Centred again because the side may now differ from the one in force at the first call; the
    // marker must sit on the point at its new size.
    mIndicator->SetAnchorCenter(pixel);
}

// The pointer is reset after the delete, so repeated calls do nothing and the next
// ShowNearestPointIndicator builds a new indicator.
void SpecTextAnnotationTool::RemoveNearestPointIndicator() {
    if (!mIndicator)
        return;
    mIndicator->HideAll();
    delete mIndicator;
    mIndicator = nullptr;
}

// ---- mouse ----

void SpecTextAnnotationTool::PlaceAnchorAtPoint(QPointF point) {
    // Takes the point in data units, not pixels, and then moves the control elements to follow the
    // box. They start 10 pixels past its right edge: left 100 and width 80 give 190.
    if (!mAnnotation)
        return;
    mAnnotation->UpdateAnchorRelativePosition();
    mAnnotation->SetAnchorCenterPositionInUnitSpace(point, true, true);
    if (ZSmartToolBox *anchor = mAnnotation->GetAnchorBox())
        anchor->update();
    if (ZSmartToolBox *box = mAnnotation->GetMainBox()) {
        const QRectF g = box->geometry();
        UpdateVisualControlElementsPosition(int(g.left() + g.width() + 10), int(g.top() - mIconOffset));
    }
}

void SpecTextAnnotationTool::OnAnchorReleased(bool &, ZMouseReleaseEventArgs &) {
    RemoveNearestPointIndicator();
    mNearestPointRequested = false;
    // Looks redundant but is not: the answers received during the drag may have changed only the
    // flag. This call passes it on to the axis handling and the anchor's look, before the anchor
    // is placed.
    SetAssociatedWithData(mAssociatedWithData);
    if (mAssociatedWithData)
        PlaceAnchorAtPoint(mBoxAssociatedPoint);
    if (SpectrometerApp *app = SpectrometerApp::Instance())
        app->SetExperimentModified();
}

// The first move after a release starts a new sum and later ones add to it. Moves of (3, 0) and
// (0, 4) give (3, 4), while moving out and back cancels, so the net shift is what counts.
void SpecTextAnnotationTool::AccumulateBoxMove(unsigned int, QPointF move) {
    if (mBoxDragged) {
        mBoxDragDistance += move;
    } else {
        mBoxDragged = true;
        mBoxDragDistance = move;
    }
}

void SpecTextAnnotationTool::OnBoxReleased(bool &cancel, ZMouseReleaseEventArgs &args) {
    ZTextAnnotationTool::OnMouseReleased(cancel, args);
    if (SpectrometerApp *app = SpectrometerApp::Instance())
        app->SetExperimentModified();
    if (mBoxDragged) {
        const double d2 =
            mBoxDragDistance.x() * mBoxDragDistance.x() + mBoxDragDistance.y() * mBoxDragDistance.y();
        // The threshold is compared with a squared distance, so 16 stands for 4 pixels. A shift of
        // (2, 3) gives 13: a click above 100 dots per inch, but a drag on a coarser screen at
        // scale 1.
        const double threshold = ScreenDotsPerInch() > 100.0 ? 16.0 : double(ScaleFactor());
        if (d2 < threshold) {
            mBoxDragged = false;
        } else {
            mBoxDragged = false;
            mBoxDragDistance = QPointF();
            // A real drag ends here, so moving the note does not open it for typing. A release
            // with no move, or one below the threshold, goes on to StartTyping.
            return;
        }
    }
    StartTyping();
    mBoxDragged = false;
    mBoxDragDistance = QPointF();
}

void SpecTextAnnotationTool::StartTyping() {
    if (mAnnotation && mAnnotation->GetMainBox())
        mAnnotation->GetMainBox()->clearFocus();
    if (mTextBox) {
        // Enabled before the focus call, because Qt does not give keyboard focus to a disabled
        // item.
        mTextBox->setEnabled(true);
        mTextBox->setFocus(Qt::OtherFocusReason);
    }
}

void SpecTextAnnotationTool::OnBoxFocusChanged(QGraphicsWidget *) {
    // Focus is judged for the tool as a whole, so going from the box to the anchor, or hovering
    // over the control elements, does not count as losing it. The widget passed in is therefore
    // not used.
    const bool focused =
        (mAnnotation && mAnnotation->GetToolsFocusStatus()) || CheckVisualControlElementsMouseOverTool();
    if (mAnnotation) {
        if (ZSmartToolBox *box = mAnnotation->GetMainBox())
            box->mFocused = focused;
        if (ZSmartToolBox *anchor = mAnnotation->GetAnchorBox())
            anchor->mFocused = focused;
    }
    ToolFocusChangedEventArgs args(mPlotArea, focused, this);
    mToolFocusChangedEvent.Raise(args);
    // Updated after the raise, so during the event listeners find the new state in the arguments,
    // while mFocused still holds the previous one.
    mFocused = focused;
    if (!focused)
        ShowControlElements(false);
}

// ---- visibility ----

void SpecTextAnnotationTool::SetGraphToolVisible() {
    ZTwoDimensionDataRender *renderer = RendererForToken();
    // An attached note needs a visible curve and a matching quick calculation. A free note, or one
    // flagged as belonging to an unknown concentration, shows regardless of both.
    const bool show = (renderer && renderer->isVisible() && mAdapterTokenVisible) || !mAssociatedWithData ||
                      mTokenAttachedToUnknownConcentration;
    if (show) {
        // Links the bundle late for a note whose renderer did not exist earlier, for example when
        // the document was restored before the curve was drawn. An existing link is left alone.
        if (renderer && !mAttachedBundle)
            AttachToBundle(renderer->GetDataBundle());
        ZSmartToolBase::SetShow(true);
        if (mAnnotation)
            mAnnotation->ShowAll();
        return;
    }
    ZSmartToolBase::SetShow(false);
    if (mAnnotation)
        mAnnotation->HideAll();
    ShowControlElements(false);
}

void SpecTextAnnotationTool::UpdateForDataTokenBundle(const ZDataToken &token, ZData::IDataBundle2D *bundle) {
    const QVariant current = QuickCalcToken(bundle);
    if (mAssociatedWithData) {
        // Must come before AttachToBundle, which overwrites mAdapterToken with this bundle's
        // current value; compared afterwards, the two would match whatever the note had
        // remembered.
        mAdapterTokenVisible = SameToken(mAdapterToken, current);
        if (token == mDataToken) {
            AttachToBundle(bundle);
            // Keep the id the note had when the graph has no renderer for it (yet).
            if (ZTwoDimensionDataRender *renderer = RendererForToken())
                mRendererId = renderer->GetUniqueID().GetUuid();
        }
    }
    SetGraphToolVisible();
}

// ---- document ----

void SpecTextAnnotationTool::SaveAttributes(QDomElement &parent) {
    // A null element has no document to create the new node from, so nothing is written.
    if (parent.isNull())
        return;
    QDomElement e = parent.ownerDocument().createElement(kElement);
    ZGraphTool::SaveAttributes(e);
    if (mAnnotation)
        mAnnotation->SaveAttributes(e);
    if (mTextBox)
        mTextBox->Save(e);
    DomUtils::WriteBool(e, kAssociated, mAssociatedWithData);
    DomUtils::WriteBool(e, kUnknownConcentration, mDataToken == ZDataToken::EMPTY_TOKEN);
    // A free note has no meaningful curve or point, so both are left out; RestoreAttributes reads
    // them under the same condition.
    if (mAssociatedWithData) {
        e.setAttribute(kRendererId, mRendererId.toString());
        DomUtils::WritePoint(e, kPoint, mBoxAssociatedPoint);
    }
    e.setAttribute(kAdapterToken, mAdapterToken.toString());
    DomUtils::WriteBool(e, kAdapterVisible, mAdapterTokenVisible);
    parent.appendChild(e);
}

void SpecTextAnnotationTool::RestoreAttributes(QDomElement &element) {
    ZGraphTool::RestoreAttributes(element);
    if (mAnnotation)
        mAnnotation->RestoreAttributes(element);
    if (mTextBox)
        mTextBox->Open(element);
    DomUtils::ReadBool(element, kAssociated, mAssociatedWithData);
    DomUtils::ReadBool(element, kUnknownConcentration, mTokenAttachedToUnknownConcentration);
    if (mAssociatedWithData) {
        const QString id = element.attribute(kRendererId);
        // An absent id leaves the current one in place and does not overwrite it with a null id.
        if (!id.isEmpty())
            mRendererId = QUuid(id);
        QPointF point;
        if (DomUtils::ReadPoint(element, kPoint, point))
            mBoxAssociatedPoint = point;
        if (ZTwoDimensionDataRender *renderer = FindRendererByUniqueId())
            AttachToBundle(renderer->GetDataBundle());
    }
    // Read after the bundle was attached, because attaching stores the live quick calculation in
    // mAdapterToken. In the other order the saved value would be lost, and with it the means of
    // telling whether the curve still shows the same calculation.
    mAdapterToken = QVariant(element.attribute(kAdapterToken));
    DomUtils::ReadBool(element, kAdapterVisible, mAdapterTokenVisible);
    // Needs the association, token and visibility flags read above, so it must stay after them.
    SetGraphToolVisible();
    // Checked after the visibility decision, so the editor is hidden along with an annotation that
    // ended up hidden.
    if (mAnnotation && !mAnnotation->mShow && mTextBox)
        mTextBox->hide();
}
