/*
 * Lets the user mark a rectangle of a line graph with a movable, resizable box and turns it into
 * selections in the graph's data bundle. A move or resize by the user converts the box's pixels
 * through the axes into stored data values and hands the rectangle to mDefinition. A rescaled axis
 * takes the opposite path: the stored values are mapped back to pixels and the box is placed there
 * without touching the selections. A renderer has to be bound through
 * InitializeActiveDataRenderers before data subscription, colours and the dependent axis can work.
 * Deleting only hides the tool, so that restoring can bring it back.
 */
#include "gui/graphtools/ZGraphSelectionTool.h"

#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZSmartToolLine.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/foundation/ZColorHelper.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZDataBundle2D.h"
#include "data/storage/IDataInfo.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/xml/DomUtils.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

using Tool = ZGraphSelectionTool;
using MovedDelegate = ZTwoArgDelegate<Tool, Tool, unsigned int, QPointF>;
using ReleasedDelegate = ZTwoArgDelegate<Tool, Tool, bool &, ZMouseReleaseEventArgs &>;
using FocusDelegate = ZOneArgDelegate<Tool, Tool, QGraphicsWidget *>;
using ResizedDelegate = ZOneArgDelegate<Tool, Tool, int *>;
using PressedDelegate = ZOneArgDelegate<Tool, ZGraphTool, QPointF &>;
using ColourDelegate = ZTwoArgDelegate<Tool, Tool, ZData::IDataInfo &, ZData::ZDataSymbolChangedEventArgs &>;
using InputDeletedDelegate =
    ZTwoArgDelegate<Tool, Tool, ZData::IDataBundle &, ZData::ZInputDataSetDeletedEventArgs &>;

// These names are part of the saved XML. Renaming kEnabled or kDefinition would make
// RestoreAttributes miss the value in existing documents and fall back to an enabled tool or the
// current definition.
const QString kRendererId = QStringLiteral("ZTDDRUniqueId");
const QString kEnabled = QStringLiteral("LineGraphSelectionEnabled");
const QString kDefinition = QStringLiteral("LineGraphIndividualSelectionDefinitionElement");

// The colour arrives by value, so the caller's own stays as it was. Alpha runs from 0 to 255: 60
// is about 24 percent opaque.
QColor WithAlpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

// Both identifiers have to match: another data set of the same source is a different one.
// DeleteTool and RestoreTool use this to ignore calls meant for other data.
bool SameDataSet(const ZDataToken &a, const ZDataToken &b) {
    return a.GetDataSourceID() == b.GetDataSourceID() && a.GetDataSetID() == b.GetDataSetID();
}

} // namespace

ZGraphSelectionTool::ZGraphSelectionTool(QGraphicsWidget *parent, ExperimentUID selectionScope, ZPlotArea *plotArea,
                                         ZGraphVisualLayerer *layerer, int sequence)
    : ZGraphTool(parent, plotArea, 6)
    , mEnabledLook{QColor(255, 239, 213), WithAlpha(QColor(QStringLiteral("darkSlateGray")), 60), 60, 15}
    , mDisabledLook{QColor(245, 255, 250), QColor(QStringLiteral("lightSlateGray")), 60, 30}
    , mSelectionScope(selectionScope) {
    // Laid over the data area: the box's pixels are the axes' pixels.
    if (plotArea && plotArea->GetDataArea())
        setGeometry(QRectF(QPointF(0, 0), plotArea->GetDataArea()->size()));
    else if (parent)
        setGeometry(QRectF(QPointF(0, 0), parent->size()));

    // A box only: the annotation also brings an anchor and a line, which are switched off here and
    // hidden further down.
    mAnnotation = new ZAttachableAnnotation(this, plotArea, QSizeF(100, 100), QPointF(100, 100), QPointF(0, 0), nullptr);
    mAnnotation->mIncludeInAxisRange = false;
    mAnnotation->mShowBox = true;
    mAnnotation->mShowAnchor = false;
    mAnnotation->mShowLine = false;
    ZSmartToolBox *box = mAnnotation->GetMainBox();
    if (box) {
        box->SetShow(true);
        box->update();
        box->mAllowResizing = true;
        box->mHideControlPointsOnFocusOut = false;
        // The destructor builds these five delegates again to remove them, so one added or changed
        // here needs the same change there.
        box->mBoxMovedEvent.AddDelegate(MovedDelegate(this, &Tool::OnBoxMoved));
        box->mBoxReleasedEvent.AddDelegate(ReleasedDelegate(this, &Tool::OnBoxReleased));
        box->mFocusChangedEvent.AddDelegate(FocusDelegate(this, &Tool::OnFocusChanged));
        box->mResizedEvent.AddDelegate(ResizedDelegate(this, &Tool::OnResizeBox));
        box->mBoxPressedEvent.AddDelegate(PressedDelegate(this, &ZGraphTool::OnBoxMousePressed));
        // ApplyLook changes fill and opacity but not the borders, so these two colours stay when
        // the selection is enabled or disabled.
        box->mActiveBorderColor = mEnabledLook.mBorderColor;
        box->mInactiveBorderColor = mDisabledLook.mBorderColor;
    }
    if (ZSmartToolBox *anchor = mAnnotation->GetAnchorBox()) {
        anchor->SetShow(false);
        anchor->update();
    }
    if (ZSmartToolLine *line = mAnnotation->GetLine()) {
        line->SetShow(false);
        line->update();
    }
    mAnnotation->SetBoxSize(QSizeF(100, 100));
    // The sequence number goes into the start position; without a parent the helper gets an empty
    // rectangle.
    mAnnotation->SetBoxPosition(
        ZToolHelper::GetInitialBoxLocation(sequence, parent ? parent->geometry() : QRectF(), QPointF(50, 50), 30));
    if (layerer)
        SetLayerer(layerer);
}

ZGraphSelectionTool::~ZGraphSelectionTool() {
    // Comes first because it needs mDefinition and its bundle to find the events to leave.
    SubscribeToData(false);
    // The axes hold this tool as a customer and would call into a freed object if it stayed
    // registered.
    for (ZLinearAxis *axis : std::as_const(mDependentAxes))
        axis->RemoveLinearAxisCustomer(this);
    mDependentAxes.clear();
    for (ZLinearAxis *axis : std::as_const(mIndependentAxes))
        axis->RemoveLinearAxisCustomer(this);
    mIndependentAxes.clear();
    if (ZGraphVisualLayerer *layerer = GetLayerer())
        layerer->RemoveGraphVisualLayeredElement(this);
    if (mAnnotation) {
        // The delegates go before the annotation is deleted, so that nothing the box raises while
        // it is torn down reaches this half-destroyed tool.
        if (ZSmartToolBox *box = mAnnotation->GetMainBox()) {
            box->mBoxMovedEvent.RemoveDelegate(MovedDelegate(this, &Tool::OnBoxMoved));
            box->mBoxReleasedEvent.RemoveDelegate(ReleasedDelegate(this, &Tool::OnBoxReleased));
            box->mFocusChangedEvent.RemoveDelegate(FocusDelegate(this, &Tool::OnFocusChanged));
            box->mResizedEvent.RemoveDelegate(ResizedDelegate(this, &Tool::OnResizeBox));
            box->mBoxPressedEvent.RemoveDelegate(PressedDelegate(this, &ZGraphTool::OnBoxMousePressed));
        }
        delete mAnnotation;
        mAnnotation = nullptr;
    }
}

// The box's rectangle in pixels, or an empty one when there is no annotation or box. Callers pass
// the empty rectangle on without a check.
QRectF ZGraphSelectionTool::MainBoxGeometry() const {
    ZSmartToolBox *box = mAnnotation ? mAnnotation->GetMainBox() : nullptr;
    return box ? box->geometry() : QRectF();
}

// Both box colours get the same fill, so the difference between a focused and an unfocused box
// comes from the two opacities. Border colours are not touched.
void ZGraphSelectionTool::ApplyLook(const Look &look) {
    if (!mAnnotation)
        return;
    mAnnotation->SetBoxColors(look.mFillColor, look.mFillColor);
    if (ZSmartToolBox *box = mAnnotation->GetMainBox()) {
        box->mFocusedOpacity = look.mFocusedOpacity;
        box->mNotFocusedOpacity = look.mNotFocusedOpacity;
        box->update();
    }
}

// ---- data subscriptions ----

void ZGraphSelectionTool::SubscribeToData(bool subscribe) {
    // Read from the definition as it is now: to unsubscribe, call this before the definition is
    // bound to another renderer, otherwise the comparison below fails and the old delegates are
    // not removed.
    ZData::IDataBundle2D *bundle = mDefinition.GetInputDefinition().GetDataBundle();
    if (!subscribe) {
        // Undone only on the objects the bundle still gives: a data set that went took its event.
        if (mSubscribedBundle && mSubscribedBundle == bundle) {
            // The remembered pointers are only compared until they prove equal to what the bundle
            // returns now, so a data info that has gone is not dereferenced.
            if (mSubscribedInfo && mSubscribedInfo == bundle->GetInputDataInfo(1))
                mSubscribedInfo->SymbolChanged.RemoveDelegate(ColourDelegate(this, &Tool::OnColorChanged));
            bundle->InputDataSetDeleted.RemoveDelegate(InputDeletedDelegate(this, &Tool::OnInputDataSetDeleted));
        }
        mSubscribedInfo = nullptr;
        mSubscribedBundle = nullptr;
        return;
    }
    ZData::IDataInfo *info = bundle ? bundle->GetInputDataInfo(1) : nullptr;
    // Without input 1, whose colour the box takes, nothing changes; an earlier subscription stays
    // as well.
    if (!info)
        return;
    // Leaves the earlier subscription first, so that repeated calls with true do not add the same
    // delegate twice and handle each event twice.
    SubscribeToData(false);
    info->SymbolChanged.AddDelegate(ColourDelegate(this, &Tool::OnColorChanged));
    bundle->InputDataSetDeleted.AddDelegate(InputDeletedDelegate(this, &Tool::OnInputDataSetDeleted));
    mSubscribedInfo = info;
    mSubscribedBundle = bundle;
}

// ---- renderers ----

void ZGraphSelectionTool::InitializeActiveDataRenderers(RendererLists &lists) {
    // The last entry of the last list that has any wins: with the lists {A, B} and {C} the tool
    // binds to C. If all are empty, a default definition is bound.
    ZTwoDimensionDataRendererInputDefinition chosen;
    for (const auto &list : std::as_const(lists))
        for (const ZTwoDimensionDataRendererInputDefinition &entry : list)
            chosen = entry;
    mRendererDefinitions = lists;
    InitializeColors();
    // The cast gives null for no bundle or one of another type, and the scope is then not set.
    if (ZDataBundle2D *bundle = dynamic_cast<ZDataBundle2D *>(chosen.GetDataBundle()))
        bundle->SetSelectionScope(mSelectionScope);
    // Has to precede SetActiveRenderer: unsubscribing looks up the old bundle through the
    // definition.
    SubscribeToData(false);
    mDefinition.SetActiveRenderer(chosen);
    // DeleteTool and RestoreTool compare their token with this one.
    mDataToken = chosen.GetDependentToken();
    SubscribeToData(true);
    // The fill comes from the bound bundle's data set, so it is read after the new renderer is in
    // place.
    ZGraphSelectionTool::InitializeColors();
    // Comes after the binding, since the dependent axis is taken from the bound renderer.
    StartListeningToAxes();
}

void ZGraphSelectionTool::RefreshActiveDataRenderers() {
    // Without a list of renderers there is nothing to bind to: box and selections stay.
    if (mRendererDefinitions.isEmpty() || mRendererDefinitions.first().isEmpty())
        return;
    ZTwoDimensionDataRendererInputDefinition first = mRendererDefinitions.first().first();
    mDefinition.SetActiveRenderer(first);
}

void ZGraphSelectionTool::ClearActiveDataRenderers() { mDefinition.GetInputDefinition().SetDataRenderer(nullptr); }

void ZGraphSelectionTool::UpdateSelectionsInAssociatedBundles(const QRectF &rect) { mDefinition.UpdateSelection(rect); }

void ZGraphSelectionTool::SetActivationOfSelectionsInAssociatedBundles(bool active) {
    mDefinition.ActivateSelection(active);
}

void ZGraphSelectionTool::AddSelectionsInAssociatedBundles() {
    // A disabled tool adds nothing; SetSelectionEnabled sends the rectangle when it is switched
    // on.
    if (mSelectionEnabled)
        UpdateSelectionsInAssociatedBundles(MainBoxGeometry());
}

void ZGraphSelectionTool::RemoveSelectionsInAssociatedBundles() { mDefinition.RemoveSelectionFromDataBundle(); }

bool ZGraphSelectionTool::GetSelectionActive() {
    // One active direction is enough to count as active.
    return mDefinition.GetIndependentSelection().IsActive() || mDefinition.GetDependentSelection().IsActive();
}

// ---- axes ----

bool ZGraphSelectionTool::AddAssociatedAxis(ZLinearAxis *axis, QVector<ZLinearAxis *> &list, bool) {
    // A null axis or one already listed is refused, so a list holds an axis once and registers the
    // tool with it once. The unnamed last argument has no effect.
    if (!axis || list.contains(axis))
        return false;
    list.append(axis);
    axis->AddLinearAxisCustomer(this);
    return true;
}

bool ZGraphSelectionTool::RemoveAssociatedAxis(const ZLinearAxis *axis, QVector<ZLinearAxis *> &list,
                                               bool unregister) {
    // The const is cast away only to search the list by address.
    const int at = list.indexOf(const_cast<ZLinearAxis *>(axis));
    if (at < 0)
        return false;
    // Callers pass false when the axis is being destroyed, so that it is not called back in the
    // middle of that.
    if (unregister)
        list.at(at)->RemoveLinearAxisCustomer(this);
    list.removeAt(at);
    return true;
}

// May run repeatedly, as AddAssociatedAxis refuses duplicates. The independent axis belongs to the
// plot area, the dependent one to the renderer, so either can be absent.
void ZGraphSelectionTool::StartListeningToAxes() {
    if (mPlotArea && mPlotArea->GetIndependentAxis())
        AddAssociatedAxis(mPlotArea->GetIndependentAxis(), mIndependentAxes, false);
    if (ZTwoDimensionDataRender *renderer = mDefinition.GetInputDefinition().GetDataRenderer())
        AddAssociatedAxis(renderer->GetDependentAxis(), mDependentAxes, false);
}

// The inverse of UpdateUnitValues: maps the stored data values to pixels through the first axis of
// each direction.
void ZGraphSelectionTool::PlaceBoxFromDataRectangle() {
    // Without both axes the rectangle cannot be mapped: the box stays.
    if (mIndependentAxes.isEmpty() || mDependentAxes.isEmpty() || !mAnnotation || !mAnnotation->GetMainBox())
        return;
    ZLinearAxis *x = mIndependentAxes.first();
    ZLinearAxis *y = mDependentAxes.first();
    const double left = x->ValueToPixel(mIndependentBegin);
    const double right = x->ValueToPixel(mIndependentEnd);
    // Pixels grow downwards, so the end value gives the top edge. If the four values map to left
    // 20, right 80, top 30 and bottom 90, the box is placed at (20, 30) with a size of 60 by 60.
    const double top = y->ValueToPixel(mDependentEnd);
    const double bottom = y->ValueToPixel(mDependentBegin);
    // The box follows data that has not changed: the selections stay as they are.
    mPlacingFromData = true;
    mAnnotation->GetMainBox()->setGeometry(QRectF(left, top, right - left, bottom - top));
    // Cleared only after setGeometry has returned, so that OnResizeBox ignores resize events
    // raised during the call.
    mPlacingFromData = false;
}

void ZGraphSelectionTool::AxisScalingHasChanged(const ZLinearAxis &) {
    ZSmartToolBox *box = mAnnotation ? mAnnotation->GetMainBox() : nullptr;
    // A hidden tool does not follow the axes; RestoreTool places the box from the stored values
    // when it comes back.
    if (!isVisible() || !box || !box->isVisible() || !mAnnotation->mShow)
        return;
    // Four zeros count as no rectangle recorded yet. Mapping them would collapse the box to a
    // single point.
    if (mIndependentBegin == 0 && mIndependentEnd == 0 && mDependentBegin == 0 && mDependentEnd == 0)
        return;
    PlaceBoxFromDataRectangle();
}

void ZGraphSelectionTool::AxisBeingDestroyed(const ZLinearAxis &axis) {
    // An axis can be in either list or in both; removing one that is not there does nothing. It is
    // passed false because a dying axis must not be asked to drop its customer.
    RemoveAssociatedAxis(&axis, mIndependentAxes, false);
    RemoveAssociatedAxis(&axis, mDependentAxes, false);
}

void ZGraphSelectionTool::AxisChangingUnitOfMeasure(const ZLinearAxis &, ZData::UnitType::Enum,
                                                    ZData::UnitType::Enum) {
    // The box's pixels are sent again, not the stored values. An inactive selection is left alone.
    if (GetSelectionActive())
        UpdateSelectionsInAssociatedBundles(MainBoxGeometry());
}

void ZGraphSelectionTool::OnInputDataSetDeleted(ZData::IDataBundle &, ZData::ZInputDataSetDeletedEventArgs &) {
    // The tool does not take itself away; it only tells the listeners that its data has gone.
    mToolDeletedEvent.Raise(this);
}

void ZGraphSelectionTool::UpdateUnitValues() {
    ZSmartToolBox *box = mAnnotation ? mAnnotation->GetMainBox() : nullptr;
    if (!box)
        return;
    const QRectF g = box->geometry();
    // A direction without an axis keeps the values it had.
    if (!mDependentAxes.isEmpty()) {
        // The top edge gives the end and the bottom edge the beginning, matching
        // PlaceBoxFromDataRectangle. A box at (20, 30) of 60 by 60 reads the dependent axis at
        // pixels 30 and 90 and the independent one at 20 and 80.
        mDependentEnd = mDependentAxes.first()->PixelToValue(g.top());
        mDependentBegin = mDependentAxes.first()->PixelToValue(g.top() + g.height());
    }
    if (!mIndependentAxes.isEmpty()) {
        mIndependentBegin = mIndependentAxes.first()->PixelToValue(g.left());
        mIndependentEnd = mIndependentAxes.first()->PixelToValue(g.left() + g.width());
    }
    box->setGeometry(g);
}

// ---- colours ----

void ZGraphSelectionTool::InitializeColors() {
    ZData::IDataBundle2D *bundle = mDefinition.GetInputDefinition().GetDataBundle();
    ZData::IDataInfo *info = bundle ? bundle->GetInputDataInfo(1) : nullptr;
    // Until a bundle with input 1 is bound, the colours set in the constructor stay.
    if (!info)
        return;
    mEnabledLook.mFillColor = OpaqueColor(info->GetDataSetColor());
    mDisabledLook.mFillColor = QColor(QStringLiteral("gainsBoro"));
    // The alpha is set on the stored fill, after it was made opaque, so the data set's own
    // transparency does not add to the box's.
    mEnabledLook.mFillColor.setAlpha(mEnabledLook.mFocusedOpacity);
    if (mAnnotation)
        mAnnotation->SetBoxColors(mEnabledLook.mFillColor, mEnabledLook.mFillColor);
    if (ZSmartToolBox *box = mAnnotation ? mAnnotation->GetMainBox() : nullptr) {
        box->mFocusedOpacity = mEnabledLook.mFocusedOpacity;
        box->mNotFocusedOpacity = mEnabledLook.mNotFocusedOpacity;
        box->update();
    }
}

// While the selection is disabled the colour is only kept; ApplyLook shows it once
// SetSelectionEnabled(true) is called.
void ZGraphSelectionTool::SetColor(QColor colour) {
    mEnabledLook.mFillColor = colour;
    if (mSelectionEnabled)
        ApplyLook(mEnabledLook);
}

void ZGraphSelectionTool::OnColorChanged(ZData::IDataInfo &, ZData::ZDataSymbolChangedEventArgs &args) {
    SetColor(OpaqueColor(args.GetSymbol().GetColor()));
}

void ZGraphSelectionTool::SetSelectionEnabled(bool enabled) {
    mSelectionEnabled = enabled;
    ApplyLook(enabled ? mEnabledLook : mDisabledLook);
    // The rectangle is brought up to date before the activation below. Disabling skips this and
    // only deactivates.
    if (enabled)
        UpdateSelectionsInAssociatedBundles(MainBoxGeometry());
    SetActivationOfSelectionsInAssociatedBundles(enabled);
}

// ---- box events ----

void ZGraphSelectionTool::PlaceControlElements() {
    const QRectF g = MainBoxGeometry();
    // Puts the control elements 10 pixels to the right of the box, raised by the inset above its
    // top edge: a right edge at 80 gives x 90. The casts drop fractions.
    UpdateVisualControlElementsPosition(static_cast<int>(g.right() + 10), static_cast<int>(g.top() - mControlElementInset));
}

// The distance moved is not needed, since the new position is read from the box itself. The data
// values are stored on each move so that the next axis rescaling returns the box to where the user
// left it.
void ZGraphSelectionTool::OnBoxMoved(unsigned int, QPointF) {
    FadeOutVisualControlElements();
    PlaceControlElements();
    UpdateUnitValues();
    if (mSelectionEnabled)
        UpdateSelectionsInAssociatedBundles(MainBoxGeometry());
}

// Counterpart of the fade-out in OnBoxMoved.
void ZGraphSelectionTool::OnBoxReleased(bool &, ZMouseReleaseEventArgs &) { FadeInVisualControlElements(); }

void ZGraphSelectionTool::OnResizeBox(int *) {
    // The resize came from PlaceBoxFromDataRectangle. Converting its pixels back would overwrite
    // the stored values with rounded ones and change the selections although the data rectangle is
    // the same.
    if (mPlacingFromData)
        return;
    UpdateUnitValues();
    if (mSelectionEnabled && mAnnotation && mAnnotation->mShow) {
        // Losing the focus makes both selections inactive, so a resize activates them again before
        // it sends the new rectangle.
        mDefinition.GetIndependentSelection().SetActive(true);
        mDefinition.GetDependentSelection().SetActive(true);
        UpdateSelectionsInAssociatedBundles(MainBoxGeometry());
    }
}

void ZGraphSelectionTool::OnFocusChanged(QGraphicsWidget *) {
    bool focused = false;
    if (mAnnotation) {
        // The mouse over a control element counts as focus too; otherwise the elements would be
        // hidden just as the user reaches for them.
        focused = mAnnotation->GetToolsFocusStatus() || CheckVisualControlElementsMouseOverTool();
        ZSmartToolBox *box = mAnnotation->GetMainBox();
        if (box)
            box->mFocused = focused;
        mFocused = focused;
        if (focused) {
            // Focus alone does not activate the selections of a disabled tool.
            if (mSelectionEnabled)
                SetActivationOfSelectionsInAssociatedBundles(true);
            if (ZGraphVisualLayerer *layerer = GetLayerer())
                layerer->RaiseToTopOfVisualLayer(this);
            PlaceControlElements();
            FadeInVisualControlElements();
        } else {
            // Later box changes wait for the focus; the bundle keeps what it has.
            mDefinition.GetIndependentSelection().SetActive(false);
            mDefinition.GetDependentSelection().SetActive(false);
            ShowControlElements(false);
        }
        // The opacities are set again from the look that matches the enabled state, whichever way
        // the focus went.
        const Look &look = mSelectionEnabled ? mEnabledLook : mDisabledLook;
        if (box) {
            box->mFocusedOpacity = look.mFocusedOpacity;
            box->mNotFocusedOpacity = look.mNotFocusedOpacity;
        }
        if (mSelectionEnabled && box && box->isVisible())
            UpdateSelectionsInAssociatedBundles(MainBoxGeometry());
    }
    // Raised even without an annotation, then with focused as false.
    ToolFocusChangedEventArgs args(mPlotArea, focused, this);
    mToolFocusChangedEvent.Raise(args);
}

// ---- graph tool operations ----

ZGraphVisualLayeredItem ZGraphSelectionTool::GetGraphVisualLayeredItem() {
    // The box stands for the tool in the layering, in the same layer 6 that the constructor gives
    // the base class. The item is null without an annotation.
    return {6, mAnnotation ? mAnnotation->GetMainBox() : nullptr};
}

void ZGraphSelectionTool::GetAssociatedGraphVisualLayeredItems(QVector<ZGraphVisualLayeredItem> &items) {
    ZGraphTool::GetAssociatedGraphVisualLayeredItems(items);
    if (mAnnotation)
        mAnnotation->AppendLayeredItems(items, mAnnotation->GetMainBox(), 6);
    items.append(ZGraphVisualLayeredItem{6, this});
}

bool ZGraphSelectionTool::ContainsGraphicsItem(QGraphicsItem *item) {
    return mAnnotation && mAnnotation->ContainsGraphicsItem(item);
}

bool ZGraphSelectionTool::IsActiveTool() const { return mAnnotation && mAnnotation->GetToolsFocusStatus(); }

void ZGraphSelectionTool::HideControlPoints() {
    if (ZSmartToolBox *box = mAnnotation ? mAnnotation->GetMainBox() : nullptr)
        box->SetShowControlPoints(false);
}

// Hides the tool and withdraws its selections but frees nothing, so RestoreTool can undo it. A
// token of another data set, or a tool with no renderer bound, is ignored.
void ZGraphSelectionTool::DeleteTool(const ZDataToken &token) {
    if (!SameDataSet(token, mDataToken) || !mDefinition.GetInputDefinition().GetDataRenderer())
        return;
    // From here on a colour change or a deleted input no longer reaches the hidden tool.
    SubscribeToData(false);
    HideControlPoints();
    if (mAnnotation) {
        mAnnotation->mShowBox = false;
        if (ZSmartToolBox *box = mAnnotation->GetMainBox()) {
            box->SetShow(false);
            box->update();
        }
    }
    RemoveSelectionsInAssociatedBundles();
    SetActivationOfSelectionsInAssociatedBundles(false);
    if (ZDataBundle2D *bundle = mDefinition.GetSelectionBundle()) {
        mDefinition.GetIndependentSelection().SetActive(false);
        mDefinition.GetDependentSelection().SetActive(false);
        // The bundle is given both selections in their inactive state, not just the local flags.
        bundle->UpdateSelections(mDefinition.GetIndependentIndex(), mDefinition.GetIndependentSelection(),
                                 mDefinition.GetDependentIndex(), mDefinition.GetDependentSelection(), false);
    }
    UpdateSelectionsInAssociatedBundles(MainBoxGeometry());
    // The qualified name calls the base class's SetShow even if a derived class overrides it.
    if (mAnnotation)
        mAnnotation->ZSmartToolBase::SetShow(false);
}

// Reverses DeleteTool under the same two conditions.
void ZGraphSelectionTool::RestoreTool(const ZDataToken &token) {
    if (!SameDataSet(token, mDataToken) || !mDefinition.GetInputDefinition().GetDataRenderer())
        return;
    if (mAnnotation) {
        mAnnotation->mShowBox = true;
        if (ZSmartToolBox *box = mAnnotation->GetMainBox()) {
            box->SetShow(true);
            box->update();
        }
        mAnnotation->ZSmartToolBase::SetShow(true);
    }
    // Restoring switches the selection on, whatever mSelectionEnabled was before.
    SetSelectionEnabled(true);
    if (ZDataBundle2D *bundle = mDefinition.GetSelectionBundle()) {
        mDefinition.GetIndependentSelection().SetActive(true);
        mDefinition.GetDependentSelection().SetActive(true);
        bundle->UpdateSelections(mDefinition.GetIndependentIndex(), mDefinition.GetIndependentSelection(),
                                 mDefinition.GetDependentIndex(), mDefinition.GetDependentSelection(), false);
        // Takes up the subscription that DeleteTool left, but only when there is a selection
        // bundle.
        SubscribeToData(true);
    }
    // The axes may have been rescaled while the tool was hidden, and AxisScalingHasChanged skips a
    // hidden box, so it is placed from the stored values now.
    PlaceBoxFromDataRectangle();
}

// ---- XML ----

void ZGraphSelectionTool::SaveAttributes(QDomElement &e) {
    if (e.isNull())
        return;
    // A tool bound to no renderer names none: the null identifier.
    const ZTwoDimensionDataRender *renderer = mDefinition.GetInputDefinition().GetDataRenderer();
    e.setAttribute(kRendererId, renderer ? renderer->GetUniqueID().GetUuid().toString() : QUuid().toString());
    DomUtils::WriteBool(e, kEnabled, mSelectionEnabled);
    // The annotation and the base class write into this same element, so their attribute names
    // must not clash with the ones above; the selection definition gets a child element of its
    // own.
    if (mAnnotation)
        mAnnotation->SaveAttributes(e);
    ZGraphTool::SaveAttributes(e);
    QDomElement definition = e.ownerDocument().createElement(kDefinition);
    e.appendChild(definition);
    mDefinition.SaveAttributes(definition);
}

void ZGraphSelectionTool::RestoreAttributes(QDomElement &e) {
    QDomElement definition = e.firstChildElement(kDefinition);
    // Without the child element the current definition stays and is used below.
    if (!definition.isNull())
        mDefinition.RestoreAttributes(definition);
    // Each listed entry is replaced by the restored definition, so that a later
    // RefreshActiveDataRenderers binds to it and not to the renderer from before.
    for (auto &list : mRendererDefinitions)
        for (ZTwoDimensionDataRendererInputDefinition &entry : list)
            entry = mDefinition.GetInputDefinition();
    // Without a renderer the old token stays.
    if (ZTwoDimensionDataRender *renderer = mDefinition.GetInputDefinition().GetDataRenderer())
        mDataToken = renderer->GetDataTokenForDisplayedDataSource();
    if (mAnnotation && !e.isNull())
        mAnnotation->RestoreAttributes(e);
    // An element without the attribute restores as enabled.
    bool enabled = true;
    if (e.hasAttribute(kEnabled))
        DomUtils::ReadBool(e, kEnabled, enabled);
    // Follows the annotation's restore because it sends the box's rectangle, which has to be the
    // restored one.
    SetSelectionEnabled(enabled);
    ZGraphTool::RestoreAttributes(e);
    // Repeated after the base class has read its attributes, so that the activation ends up
    // matching the restored flag.
    SetActivationOfSelectionsInAssociatedBundles(mSelectionEnabled);
}
