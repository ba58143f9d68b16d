/*
 * Keeps three things in step: the box on screen, the stored data range and the one renderer whose
 * data the box selects. Binding runs through BindRenderer into InitializeActiveDataRenderers,
 * which notes the renderer's id and resets the colours; SetGraphToolVisible then shows or hides
 * the tool according to that curve's visibility. Box changes reach the stored range only through
 * UpdateUnitValues, which the flags mRendererShown and mRangeFollowsBox can block.
 * PlaceBoxOnStoredRange goes the other way, from range to box. When a document is opened, the
 * renderer has to be bound before the range is read.
 */
#include "app/graphtools/SpecSelectionTool.h"

#include "app/pages/ISpectrometerPageOwner.h"
#include "app/pages/SpectrometerTypes.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZBoxControlPointWidget.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZVisualControlElement.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/storage/IDataInfo.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/ZResourceManager.h"

#include <QDomDocument>
#include <QDomElement>
#include <QSvgRenderer>

#include <cmath>

namespace {

using MovedDelegate = ZTwoArgDelegate<SpecSelectionTool, SpecSelectionTool, unsigned int, QPointF>;
using ResizedDelegate = ZOneArgDelegate<SpecSelectionTool, SpecSelectionTool, int *>;
using ColourDelegate = ZTwoArgDelegate<ZGraphSelectionTool, ZGraphSelectionTool, ZData::IDataInfo &,
                                       ZData::ZDataSymbolChangedEventArgs &>;

const QString kElement = QStringLiteral("GraphSelectionTool");
const QString kRendererId = QStringLiteral("ZTDDRUniqueId");
// The order is shared with the range arrays in SaveAttributes and RestoreAttributes, which are
// matched to these names by index alone.
const QString kRangeNames[4] = {QStringLiteral("LineGraphSelectionIndependentMinimum"),
                                QStringLiteral("LineGraphSelectionIndependentMaximum"),
                                QStringLiteral("LineGraphSelectionDependentMinimum"),
                                QStringLiteral("LineGraphSelectionDependentMaximum")};

using Renderers = QVector<QVector<ZTwoDimensionDataRendererInputDefinition>>;

// Gives an empty list without a plot area, so the lookups below loop over nothing and return null.
Renderers CurrentRenderers(ZPlotArea *plotArea) {
    Renderers sets;
    if (plotArea)
        plotArea->GetCurrentDataRenderers(sets, false);
    return sets;
}

// A null renderer still yields one list with one entry, so the result is never empty.
Renderers OneEntry(ZTwoDimensionDataRender *renderer) {
    return Renderers{QVector<ZTwoDimensionDataRendererInputDefinition>{
        ZTwoDimensionDataRendererInputDefinition(renderer)}};
}

} // namespace

SpecSelectionTool::SpecSelectionTool(QGraphicsWidget *parent, ExperimentUID selectionScope,
                                     ZPlotArea *plotArea, ZGraphVisualLayerer *layerer, int toolCount)
    : ZGraphSelectionTool(parent, selectionScope, plotArea, layerer, toolCount) {
    ZSmartToolBox *box = mAnnotation ? mAnnotation->GetMainBox() : nullptr;
    const QString iconPath = ZResourceManager::GetPathToIconResource(QStringLiteral("deleteTool.svg"));
    mDeleteIcon = CreateVisualControlElement(iconPath, parent);
    if (mDeleteIcon) {
        mDeleteIcon->mFadeOutDelay = ZVisualControlElement::sFadeOutMilliSeconds;
        const QSvgRenderer image(iconPath);
        // Half of what the icon widget has in height beyond its drawing: a widget 24 high with an
        // image 16 high gives (24 - 16) * 0.5 = 4. Raised by that much, an image centred in the
        // widget starts level with the top of the box.
        SetControlElementInset((mDeleteIcon->preferredHeight() - image.defaultSize().height()) * 0.5);
        const QRectF g = box ? box->geometry() : QRectF();
        // The icon goes 10 to the right of the box. Without a box the empty rectangle puts it at x
        // = 10.
        UpdateVisualControlElementsPosition(static_cast<int>(g.left() + g.width() + 10),
                                            static_cast<int>(g.top() - mControlElementInset));
        connect(mDeleteIcon, &ZVisualControlElement::SignalVisualControlElementClicked, this,
                &ZGraphTool::SlotDeleteToolPressed);
    }
    ShowControlElements(false);
    if (box) {
        // Keeps a resize from shrinking the box until it can't be grabbed. A stored range narrower
        // than this on screen still gets a box of the minimum size.
        box->setMinimumSize(25, 25);
        // Only two corners resize: a range box needs no more.
        box->CreateControlPoint(ZBoxControlPointWidget::TopLeft);
        box->CreateControlPoint(ZBoxControlPointWidget::BottomRight);
        box->mBoxMovedEvent.AddDelegate(MovedDelegate(this, &SpecSelectionTool::OnSelectionBoxMoved));
        box->mResizedEvent.AddDelegate(ResizedDelegate(this, &SpecSelectionTool::OnSelectionBoxResized));
    }
}

// The delegates hold a bare pointer to this object, so they must leave the box's events before the
// object is gone. They are rebuilt from the same object and method as in the constructor, which is
// what identifies them for removal.
SpecSelectionTool::~SpecSelectionTool() {
    HideControlPoints();
    RemoveSelectionsInAssociatedBundles();
    if (mAnnotation) {
        if (ZSmartToolBox *box = mAnnotation->GetMainBox()) {
            box->SetShow(false);
            box->mBoxMovedEvent.RemoveDelegate(MovedDelegate(this, &SpecSelectionTool::OnSelectionBoxMoved));
            box->mResizedEvent.RemoveDelegate(
                ResizedDelegate(this, &SpecSelectionTool::OnSelectionBoxResized));
        }
    }
}

// Only marks the experiment as changed; the data range is brought up to date separately, in
// UpdateUnitValues.
void SpecSelectionTool::OnSelectionBoxMoved(unsigned int, QPointF) {
    if (SpectrometerApp *app = SpectrometerApp::Instance())
        app->SetExperimentModified();
}

void SpecSelectionTool::OnSelectionBoxResized(int *) {
    if (SpectrometerApp *app = SpectrometerApp::Instance())
        app->SetExperimentModified();
}

// ---- renderer lookups ----

ZTwoDimensionDataRender *SpecSelectionTool::FindRendererByUniqueId() const {
    // A tool without a stored id must not match a renderer by accident.
    if (mRendererId.isNull())
        return nullptr;
    for (const auto &set : CurrentRenderers(mPlotArea))
        for (const ZTwoDimensionDataRendererInputDefinition &entry : set)
            if (ZTwoDimensionDataRender *renderer = entry.GetDataRenderer())
                if (renderer->GetUniqueID().GetUuid() == mRendererId)
                    return renderer;
    return nullptr;
}

// Takes the last usable renderer of the first set that has one: for the sets {A, B} and {C} the
// answer is B. Entries without a renderer are passed over.
ZTwoDimensionDataRender *SpecSelectionTool::FindFallbackRenderer() const {
    for (const auto &set : CurrentRenderers(mPlotArea))
        for (int i = set.size() - 1; i >= 0; --i)
            if (ZTwoDimensionDataRender *renderer = set.at(i).GetDataRenderer())
                return renderer;
    return nullptr;
}

ZTwoDimensionDataRender *SpecSelectionTool::FindRendererForBundle(ZData::IDataBundle2D *bundle) const {
    if (!bundle)
        return nullptr;
    for (const auto &set : CurrentRenderers(mPlotArea))
        for (const ZTwoDimensionDataRendererInputDefinition &entry : set)
            if (entry.GetDataRenderer() && entry.GetDataBundle() == bundle)
                return entry.GetDataRenderer();
    return nullptr;
}

// With a null renderer, InitializeActiveDataRenderers finds no id to take over, so the last known
// mRendererId survives.
void SpecSelectionTool::BindRenderer(ZTwoDimensionDataRender *renderer) {
    Renderers lists = OneEntry(renderer);
    InitializeActiveDataRenderers(lists);
}

// ---- binding, colours, range ----

void SpecSelectionTool::StopFollowingDataColour() {
    // A missing bundle or data info skips only the unsubscribing. The colours are reset in any
    // case, because the base may already have changed them.
    ZData::IDataBundle2D *bundle = mDefinition.GetInputDefinition().GetDataBundle();
    if (ZData::IDataInfo *info = bundle ? bundle->GetInputDataInfo(1) : nullptr)
        info->SymbolChanged.RemoveDelegate(ColourDelegate(this, &ZGraphSelectionTool::OnColorChanged));
    InitializeColors();
}

void SpecSelectionTool::InitializeActiveDataRenderers(RendererLists &lists) {
    // The base goes first: StopFollowingDataColour finds the bundle through mDefinition and undoes
    // the subscription made during this call.
    ZGraphSelectionTool::InitializeActiveDataRenderers(lists);
    // The base colours the box like the data and follows the data's colour; this box stays black.
    StopFollowingDataColour();
    // The very last entry decides, across all lists: {A}, {B} stores the id of B. If that entry
    // has no renderer the id stays as it was, even when an earlier entry had one.
    const ZTwoDimensionDataRendererInputDefinition *last = nullptr;
    for (const auto &list : std::as_const(lists))
        for (const ZTwoDimensionDataRendererInputDefinition &entry : list)
            last = &entry;
    if (last && last->GetDataRenderer())
        mRendererId = last->GetDataRenderer()->GetUniqueID().GetUuid();
    UpdateUnitValues();
}

void SpecSelectionTool::InitializeColors() {
    // Always translucent black: a box in the curve's colour would hide the curve it selects.
    QColor fill(Qt::black);
    fill.setAlpha(mEnabledLook.mFocusedOpacity);
    mEnabledLook.mFillColor = fill;
    mDisabledLook.mFillColor = QColor(QStringLiteral("gainsBoro"));
    // The looks above are already set at this point, so they are right even while there is no box
    // to colour.
    if (!mAnnotation)
        return;
    mAnnotation->SetBoxColors(fill, fill);
    if (ZSmartToolBox *box = mAnnotation->GetMainBox()) {
        box->mFocusedOpacity = mEnabledLook.mFocusedOpacity;
        box->mNotFocusedOpacity = mEnabledLook.mNotFocusedOpacity;
        box->update();
    }
}

// The gate between box and stored range. While the curve is hidden, or the box is being placed
// from the range, the numbers stay untouched, so the box can return to them later.
void SpecSelectionTool::UpdateUnitValues() {
    if (mRendererShown && mRangeFollowsBox)
        ZGraphSelectionTool::UpdateUnitValues();
}

// The controls are hidden after the base call, so they end up hidden whatever the base did with
// them.
void SpecSelectionTool::AxisScalingHasChanged(const ZLinearAxis &axis) {
    ZGraphSelectionTool::AxisScalingHasChanged(axis);
    ShowControlElements(false);
}

bool SpecSelectionTool::PlaceBoxOnStoredRange() {
    ZSmartToolBox *box = mAnnotation ? mAnnotation->GetMainBox() : nullptr;
    if (!box || mIndependentAxes.isEmpty() || mDependentAxes.isEmpty())
        return false;
    ZLinearAxis *x = mIndependentAxes.first();
    ZLinearAxis *y = mDependentAxes.first();
    const double x1 = x->ValueToPixel(mIndependentBegin);
    const double x2 = x->ValueToPixel(mIndependentEnd);
    const double y1 = y->ValueToPixel(mDependentBegin);
    const double y2 = y->ValueToPixel(mDependentEnd);
    // A damaged range (not a number) would make a box nobody can grab: leave the box where it is.
    if (!std::isfinite(x1) || !std::isfinite(x2) || !std::isfinite(y1) || !std::isfinite(y2))
        return false;
    // The box follows the range here, not the other way round: the pixel round trip must not
    // wear the stored values down.
    const bool follows = mRangeFollowsBox;
    mRangeFollowsBox = false;
    // Pixels grow downwards, so the upper value gives the top edge. If x maps to 50 and 150, and y
    // to 300 for the lower and 100 for the upper value, the box is at (50, 100), 100 wide and 200
    // high.
    box->setGeometry(QRectF(x1, y2, x2 - x1, y1 - y2));
    // Goes back to the earlier setting and not simply to true, since a caller may have switched it
    // off through SetRangeFollowsBox for longer than this call.
    mRangeFollowsBox = follows;
    return true;
}

// ---- visibility ----

void SpecSelectionTool::SetGraphToolVisible() {
    ZTwoDimensionDataRender *renderer = mPlotArea ? mPlotArea->GetRendererForDataToken(mDataToken) : nullptr;
    ZSmartToolBox *box = mAnnotation ? mAnnotation->GetMainBox() : nullptr;
    if (!renderer || !renderer->isVisible()) {
        // Cleared before the box is hidden, so that a box change caused by hiding can't overwrite
        // the stored range.
        mRendererShown = false;
        ShowControlElements(false);
        SetSelectionActive(false);
        SetSelectionEnabled(false);
        ZSmartToolBase::SetShow(false);
        if (box)
            box->SetShow(false);
        return;
    }
    mRendererShown = true;
    // The renderer found for the token may differ from the one bound before, so the definition is
    // pointed at the current one.
    mDefinition.GetInputDefinition().SetDataRenderer(renderer);
    SetSelectionActive(true);
    SetSelectionEnabled(true);
    ZSmartToolBase::SetShow(true);
    if (box)
        box->SetShow(true);
    // Four zeros count as no range, and the box stays where it is; one value other than zero is
    // enough to place it.
    const bool anyRange =
        !(mIndependentBegin == 0 && mIndependentEnd == 0 && mDependentBegin == 0 && mDependentEnd == 0);
    if (isVisible() && box && box->isVisible() && mAnnotation->mShow && anyRange)
        PlaceBoxOnStoredRange();
}

void SpecSelectionTool::UpdateForDataTokenBundle(const ZDataToken &token, ZData::IDataBundle2D *bundle) {
    if (!(token == mDataToken))
        return;
    // A null bundle, or one that no renderer draws, binds a null renderer. SetGraphToolVisible
    // then searches by data token and hides the tool if it finds nothing visible.
    BindRenderer(FindRendererForBundle(bundle));
    SetGraphToolVisible();
}

void SpecSelectionTool::SetToolBarToggle(bool checked) {
    SpectrometerApp *app = SpectrometerApp::Instance();
    if (ISpectrometerPageOwner *owner = app ? app->GetPageOwner() : nullptr)
        owner->SetDisplayToolChecked(SpectrometerTypes::SelectionDisplayTool, checked);
}

void SpecSelectionTool::DeleteTool(const ZDataToken &token) {
    ZGraphSelectionTool::DeleteTool(token);
    SetToolBarToggle(false);
}

void SpecSelectionTool::RestoreTool(const ZDataToken &token) {
    ZGraphSelectionTool::RestoreTool(token);
    // Needed after a restore just as after a binding: it drops the colour subscription and brings
    // back the black fill.
    StopFollowingDataColour();
    SetToolBarToggle(true);
}

// ---- document ----

void SpecSelectionTool::SaveAttributes(QDomElement &parent) {
    if (parent.isNull())
        return;
    QDomElement e = parent.ownerDocument().createElement(kElement);
    // The base writes into the new element, not into the parent, so its attributes and the range
    // sit side by side. RestoreAttributes therefore expects this element itself.
    ZGraphSelectionTool::SaveAttributes(e);
    // A tool that lost its renderer names none, rather than an id no renderer will ever have.
    if (!GetDataRenderer())
        e.removeAttribute(kRendererId);
    const double range[4] = {mIndependentBegin, mIndependentEnd, mDependentBegin, mDependentEnd};
    for (int i = 0; i < 4; ++i)
        e.setAttribute(kRangeNames[i], range[i]);
    parent.appendChild(e);
}

void SpecSelectionTool::RestoreAttributes(QDomElement &element) {
    const QString id = element.attribute(kRendererId);
    // Text that is no valid id becomes a null QUuid, which FindRendererByUniqueId rejects, so the
    // fallback renderer is used.
    if (!id.isEmpty())
        mRendererId = QUuid(id);
    ZTwoDimensionDataRender *renderer = FindRendererByUniqueId();
    if (!renderer)
        renderer = FindFallbackRenderer();
    // Binding calls UpdateUnitValues, which can fill the range from the box's present position.
    // The stored numbers are read afterwards so that they win.
    BindRenderer(renderer);
    ZGraphSelectionTool::RestoreAttributes(element);
    // All four or nothing: with one attribute missing, no value is taken over and the box is not
    // moved here.
    for (const QString &name : kRangeNames)
        if (!element.hasAttribute(name))
            return;
    double *range[4] = {&mIndependentBegin, &mIndependentEnd, &mDependentBegin, &mDependentEnd};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const double value = element.attribute(kRangeNames[i]).toDouble(&ok);
        // "nan" or "inf" reads as a number but places no box: as unreadable text, it becomes 0.
        *range[i] = ok && std::isfinite(value) ? value : 0.0;
    }
    // The result can be ignored: without axes the box stays put, but the range is kept and
    // SetGraphToolVisible can place the box later.
    PlaceBoxOnStoredRange();
}
