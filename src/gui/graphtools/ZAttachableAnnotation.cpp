/*
 * Keeps a box, an anchor and the line between them in place on a plot by holding positions twice:
 * as pixels in the widgets and as units on the axes. When an axis changes, the widgets follow
 * their units, unless mIgnoreAxesChanges is set; when a widget is moved or resized, its pixels are
 * turned back into units. The line's two ends are then worked out again, one from the other. The
 * annotation registers with its axes to hear of changes, so it has to leave them before it goes.
 */
#include "gui/graphtools/ZAttachableAnnotation.h"

#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZSmartToolLine.h"
#include "gui/graphtools/ZToolDom.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSet.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/xml/DomUtils.h"

#include <QDomElement>
#include <QGraphicsWidget>

#include <cmath>

namespace {

// SaveAttributes and RestoreAttributes share these names, so their spelling, odd ones included, is
// part of the saved form: change one, and values saved under the old name are no longer found.
const QString kSmartTool = QStringLiteral("SmartTool");
const QString kMainBox = QStringLiteral("SmartToolMainBox");
const QString kMainBoxZ = QStringLiteral("SmartToolMainBoxVisualLayeringZValue");
const QString kAnchorBox = QStringLiteral("SmartToolAnchorBox");
const QString kAnchorZ = QStringLiteral("SmartToolAnchorVisualLayeringZValue");
const QString kLine = QStringLiteral("SmartToolConnectingLine");
const QString kLineZ = QStringLiteral("SmartToolConnectingLineVisualLayeringZValue");
const QString kShowAnchor = QStringLiteral("SmartToolShowAnchor");
const QString kShowBox = QStringLiteral("SmartToolShowBox");
const QString kShowLine = QStringLiteral("SmartToolShowLine");
const QString kHideIfAnchorOff = QStringLiteral("SmartToolHideBoxIfAnchorOffScreen");
const QString kKeepBoxOnScreen = QStringLiteral("SmartToolKeepBoxOnScreen");
const QString kBoxOrigin = QStringLiteral("SmartToolBoxOriginInUnits");
const QString kPreferredOrigin = QStringLiteral("BoxPreferredOriginInUnits");
const QString kAnchorOrigin = QStringLiteral("AnchorOriginInUnits");
const QString kBoxCenter = QStringLiteral("BoxCenterOriginInUnits");
const QString kAnchorCenter = QStringLiteral("AnchorCenterOriginInUnits");
const QString kBoxOffset = QStringLiteral("SmartToolBoxPositionRelativeToAnchor");
const QString kCenterBox = QStringLiteral("SmartToolCenterBoxInUnitSpace");
const QString kCenterAnchor = QStringLiteral("SmartToolCenterAnchorInUnitSpace");
const QString kIgnoreAxes = QStringLiteral("SmartToolIgnoreAxesChanges");
const QString kBoxRenderSet = QStringLiteral("SmartToolBoxRedersetIndex");
const QString kAnchorRenderSet = QStringLiteral("SmartToolAnchorRedersetIndex");

bool Finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// A point of a ".pr" is taken only whole and finite: anything else would reach the axes.
void ReadUnitPoint(const QDomElement &parent, const QString &name, QPointF &point) {
    const QDomElement element = parent.firstChildElement(name);
    if (element.isNull())
        return;
    double x = 0, y = 0;
    if (ZToolDom::ReadFiniteDouble(element, QStringLiteral("X"), x) &&
        ZToolDom::ReadFiniteDouble(element, QStringLiteral("Y"), y))
        point = QPointF(x, y);
}

void ReadZValue(const QDomElement &element, const QString &name, QGraphicsItem *item) {
    double z = 0;
    if (item && ZToolDom::ReadFiniteDouble(element, name, z))
        item->setZValue(z);
}

// An absent attribute leaves the flag as it is, so a setting made by the constructor or the owning
// tool outlives a document that does not mention it.
void ReadFlag(const QDomElement &element, const QString &name, bool &flag) {
    if (element.hasAttribute(name))
        DomUtils::ReadBool(element, name, flag);
}

} // namespace

ZAttachableAnnotation::ZAttachableAnnotation(QGraphicsWidget *parent, ZPlotArea *plotArea, QSizeF boxSize,
                                             QPointF boxPosition, QPointF anchorPosition,
                                             SMSmartToolOwnerInterface *owner)
    : mOwner(owner)
    , mParent(parent) {
    mLine = new ZSmartToolLine(parent, this);
    mMainBox = new ZSmartToolBox(parent, false, this);
    mAnchorBox = new ZSmartToolBox(parent, false, this);
    mLine->setGeometry(GetPlotRect());
    SetPlotArea(plotArea);
    SetBoxSize(boxSize);
    SetBoxPosition(boxPosition);
    // Each line end is worked out from the other, so both need a starting value. For a box at (10,
    // 10) of size 40 x 20 the box end starts at its centre, (30, 20).
    mLine->mAnchorPoint = anchorPosition;
    mLine->mBoxPoint = boxPosition + QPointF(boxSize.width() / 2, boxSize.height() / 2);
    SetAnchorPosition(anchorPosition);

    using Self = ZAttachableAnnotation;
    // Subscribed after the first placing, so events that the items raise while they are set up do
    // not run the handlers for user moves.
    mAnchorBox->mBoxMovedEvent.AddDelegate(ZTwoArgDelegate<Self, Self, unsigned int, QPointF>(this, &Self::OnAnchorMoved));
    mMainBox->mBoxMovedEvent.AddDelegate(ZTwoArgDelegate<Self, Self, unsigned int, QPointF>(this, &Self::OnBoxMoved));
    mMainBox->mResizedEvent.AddDelegate(ZOneArgDelegate<Self, Self, int *>(this, &Self::OnResizeBox));
    mAnchorBox->mResizedEvent.AddDelegate(ZOneArgDelegate<Self, Self, int *>(this, &Self::OnResizeAnchor));
    mMainBox->mFocusChangedEvent.AddDelegate(ZOneArgDelegate<Self, Self, QGraphicsWidget *>(this, &Self::OnFocusChanged));
    mAnchorBox->mFocusChangedEvent.AddDelegate(
        ZOneArgDelegate<Self, Self, QGraphicsWidget *>(this, &Self::OnFocusChanged));

    // The box end is aimed at the anchor end, and the anchor end at the box end. The third call
    // aims the box end again, at the anchor end the second call may have moved.
    UpdateBoxMoved();
    UpdateAnchorMoved();
    UpdateBoxMoved();
    ShowAll();
    mMainBox->UpdateBoxDrawPosition();
    mAnchorBox->UpdateBoxDrawPosition();
    Reposition();
    UpdatePreferredBoxOrigin();
    UpdateBoxPositionRelativeToAnchor();
}

ZAttachableAnnotation::~ZAttachableAnnotation() {
    RemoveLinearAxisCustomers();
    // Cleared owners first: the items must not report back into a half-destroyed annotation.
    if (ZSmartToolLine *line = mLine) {
        mLine = nullptr;
        line->SetOwner(nullptr);
        delete line;
    }
    if (ZSmartToolBox *box = mMainBox) {
        mMainBox = nullptr;
        box->mOwner = nullptr;
        delete box;
    }
    if (ZSmartToolBox *anchor = mAnchorBox) {
        mAnchorBox = nullptr;
        // If this last item could still report, ObjectIsBeingDeleted would find the three pointers
        // null and delete the annotation a second time.
        anchor->mOwner = nullptr;
        delete anchor;
    }
    if (mOwner)
        mOwner->AnnotationIsBeingDeleted(this);
}

// ---- axes and plot area ----

void ZAttachableAnnotation::SetPlotArea(ZPlotArea *plotArea) {
    if (!plotArea)
        return;
    // The old axes are left before new ones are taken, or they would go on calling this
    // annotation. A null plot area has already returned above and changes nothing.
    RemoveLinearAxisCustomers();
    mPlotArea = plotArea;
    if (ZLinearAxis *independent = plotArea->GetIndependentAxis()) {
        independent->AddLinearAxisCustomer(this);
        mIndependentAxis = independent;
    }
    if (ZRenderSet *renderSet = plotArea->GetRenderSetAt(0)) {
        if (ZLinearAxis *dependent = renderSet->GetDependentAxis()) {
            mBoxAxis = dependent;
            mAnchorAxis = dependent;
            dependent->AddLinearAxisCustomer(this);
        }
    }
    // The widgets stay at their pixels here and get units on the new axes. UpdateParent does the
    // reverse: it keeps the units and moves the widgets.
    UpdateAnchorOrigin();
    UpdateBoxOrigin();
}

void ZAttachableAnnotation::UpdateParent(ZPlotArea *plotArea, ZLinearAxis *axis) {
    RemoveLinearAxisCustomers();
    mBoxAxis = axis;
    mAnchorAxis = axis;
    if (axis)
        axis->AddLinearAxisCustomer(this);
    mPlotArea = plotArea;
    if (!plotArea)
        return;
    if (ZLinearAxis *independent = plotArea->GetIndependentAxis()) {
        independent->AddLinearAxisCustomer(this);
        mIndependentAxis = independent;
    }
    if (ZDataArea *area = plotArea->GetDataArea()) {
        setParent(area);
        mParent = area;
        for (QGraphicsItem *item : {static_cast<QGraphicsItem *>(mMainBox), static_cast<QGraphicsItem *>(mLine),
                                    static_cast<QGraphicsItem *>(mAnchorBox)})
            if (item)
                item->setParentItem(area);
    }
    UpdateAxisChanges();
}

void ZAttachableAnnotation::SetDependentAxisBox(ZLinearAxis *axis, bool update) {
    if (!axis)
        return;
    // One registration serves both parts, so the old axis is left only when the anchor does not
    // use it as well.
    if (mBoxAxis && mBoxAxis != mAnchorAxis)
        mBoxAxis->RemoveLinearAxisCustomer(this);
    mBoxAxis = axis;
    axis->AddLinearAxisCustomer(this);
    // RestoreAttributes passes false: its units have just been read from the document, and taking
    // them again from the present pixels would lose them.
    if (update)
        UpdateBoxOrigin();
}

void ZAttachableAnnotation::SetDependentAxisAnchor(ZLinearAxis *axis, bool update) {
    if (!axis)
        return;
    if (mAnchorAxis && mAnchorAxis != mBoxAxis)
        mAnchorAxis->RemoveLinearAxisCustomer(this);
    mAnchorAxis = axis;
    axis->AddLinearAxisCustomer(this);
    if (update)
        UpdateAnchorOrigin();
}

void ZAttachableAnnotation::RemoveLinearAxisCustomers() {
    if (mAnchorAxis && mAnchorAxis != mBoxAxis) {
        mAnchorAxis->RemoveLinearAxisCustomer(this);
        mAnchorAxis = nullptr;
    }
    // A shared axis was skipped above. It is left once here, and the anchor's pointer is cleared
    // with the box's. Stored units are not touched.
    if (mBoxAxis) {
        if (mAnchorAxis == mBoxAxis)
            mAnchorAxis = nullptr;
        mBoxAxis->RemoveLinearAxisCustomer(this);
        mBoxAxis = nullptr;
    }
    if (mIndependentAxis) {
        mIndependentAxis->RemoveLinearAxisCustomer(this);
        mIndependentAxis = nullptr;
    }
}

// Drops the pointers without calling the axis, which may be in the middle of its own destruction.
// Conversions that need the dropped axis then report failure.
void ZAttachableAnnotation::StopListeningToAxis(const ZLinearAxis &axis) {
    if (mBoxAxis == &axis)
        mBoxAxis = nullptr;
    if (mAnchorAxis == &axis)
        mAnchorAxis = nullptr;
    if (mIndependentAxis == &axis)
        mIndependentAxis = nullptr;
}

void ZAttachableAnnotation::AxisBeingDestroyed(const ZLinearAxis &axis) { StopListeningToAxis(axis); }

void ZAttachableAnnotation::AxisDeletedFromPlotArea(const ZLinearAxis &axis) {
    // A removed axis is forgotten as well as left: it may be destroyed later without telling us,
    // and one that is still listed would keep calling a customer that has gone.
    auto *removed = const_cast<ZLinearAxis *>(&axis);
    if (mAnchorAxis == removed || mBoxAxis == removed || mIndependentAxis == removed)
        removed->RemoveLinearAxisCustomer(this);
    StopListeningToAxis(axis);
}

void ZAttachableAnnotation::AxisScalingHasChanged(const ZLinearAxis &) {
    // With the flag set the widgets stand still on screen and their units are read again; without
    // it the units stand and the widgets move to them.
    if (mIgnoreAxesChanges) {
        UpdateBoxOrigin();
        UpdateAnchorOrigin();
    } else {
        UpdateAxisChanges();
        mAxisScalingEvent.Raise(nullptr);
    }
    if (mLine)
        mLine->setGeometry(GetPlotRect());
}

void ZAttachableAnnotation::AxisTranslationHasChanged(const ZLinearAxis &) {
    if (mIgnoreAxesChanges) {
        UpdateBoxOrigin();
        UpdateAnchorOrigin();
    } else {
        UpdateAxisChanges();
        mAxisTranslationEvent.Raise(nullptr);
    }
}

void ZAttachableAnnotation::AxisEndingChangeMeasurement(const ZLinearAxis &, const ZDataToken &) {
    // The old numbers belong to the measurement shown before, so units are read again from the
    // pixels. A pinned anchor keeps its numbers, see UpdateAnchorOrigin.
    UpdateAnchorOrigin();
    UpdateBoxOrigin();
    mMeasurementChangedEvent.Raise(nullptr);
}

void ZAttachableAnnotation::AxisChangingUnitOfMeasure(const ZLinearAxis &, ZData::UnitType::Enum,
                                                      ZData::UnitType::Enum) {
    UpdateAnchorOrigin();
    UpdateBoxOrigin();
    mUnitChangedEvent.Raise(nullptr);
}

bool ZAttachableAnnotation::GetDesiredUnitRangeForAxis(const ZLinearAxis &axis, double &minimum, double &maximum) {
    if (mDeleted || !mShow || !mIncludeInAxisRange || (mInAxisRangeNow && !mInAxisRangeNow()))
        return false;
    QPointF point;
    // Where the box marks the data point its label is no place in the data, also while the box
    // is hidden (a monitor's read-out alone): the label kept the old quantity's place.
    if (mShowAnchor && !mAxisRangeFromBox)
        point = GetAnchorPositionInUnitSpaceCenter();
    else if (mShowBox)
        point = GetBoxPositionInUnitSpaceCenter();
    else
        return false;
    const double value = axis.IsHorizontal() ? point.x() : point.y();
    if (!std::isfinite(value))
        return false;
    // The range is a single value. A point at (450, 0.8) asks for 450 to 450 on a horizontal axis
    // and 0.8 to 0.8 on a vertical one.
    minimum = value;
    maximum = value;
    return true;
}

// ---- conversions ----

bool ZAttachableAnnotation::ToUnits(QPointF pixel, const ZLinearAxis *dependent, QPointF &out) const {
    // out is written only on success. Callers rely on this: they pass stored members straight in,
    // and these keep their last good value when an axis is missing or the result is not finite.
    if (!mIndependentAxis || !dependent)
        return false;
    const QPointF units(mIndependentAxis->PixelToValue(pixel.x()), dependent->PixelToValue(pixel.y()));
    if (!Finite(units))
        return false;
    out = units;
    return true;
}

bool ZAttachableAnnotation::ToPixels(QPointF units, const ZLinearAxis *dependent, QPointF &out) const {
    if (!mIndependentAxis || !dependent || !Finite(units))
        return false;
    const QPointF pixel(mIndependentAxis->ValueToPixel(units.x()), dependent->ValueToPixel(units.y()));
    if (!Finite(pixel))
        return false;
    out = pixel;
    return true;
}

// The widgets are children of mParent, so this rectangle at (0, 0) compares directly with their
// geometry(). Without a parent it is empty and contains nothing.
QRectF ZAttachableAnnotation::GetPlotRect() const {
    if (!mParent)
        return QRectF(0, 0, 0, 0);
    return QRectF(QPointF(0, 0), mParent->size());
}

// ---- positions ----

QPointF ZAttachableAnnotation::GetBoxPositionInUnitSpaceCenter() const {
    if (mCenterBoxInUnitSpace)
        return mBoxCenterInUnits;
    QPointF units;
    if (mMainBox)
        ToUnits(mMainBox->geometry().center(), mBoxAxis, units);
    return units;
}

QPointF ZAttachableAnnotation::GetAnchorPositionInUnitSpaceCenter() const {
    if (mCenterAnchorInUnitSpace)
        return mAnchorCenterInUnits;
    QPointF units;
    if (mAnchorBox)
        ToUnits(mAnchorBox->geometry().center(), mAnchorAxis, units);
    return units;
}

QPointF ZAttachableAnnotation::GetBoxPositionFromUnitSpaceInGlobal() const {
    QPointF pixel;
    ToPixels(mBoxOriginInUnits, mBoxAxis, pixel);
    return pixel;
}

bool ZAttachableAnnotation::SetBoxCenterPositionInUnitSpace(QPointF units) {
    if (!Finite(units))
        return false;
    QPointF pixel;
    const bool moved = ToPixels(units, mBoxAxis, pixel);
    if (moved)
        SetBoxCenter(pixel);
    // Stored after the move, because SetBoxCenter can write units computed back from pixels into
    // this field, and the exact value asked for has to win. It is kept even if nothing moved, so a
    // later conversion can still place the box.
    mBoxCenterInUnits = units;
    mCenterBoxInUnitSpace = true;
    return moved;
}

bool ZAttachableAnnotation::SetAnchorCenterPositionInUnitSpace(QPointF units, bool pin, bool moveBox) {
    if (!Finite(units) || !HasItems())
        return false;
    QPointF pixel;
    const bool moved = ToPixels(units, mAnchorAxis, pixel);
    if (moved) {
        // setPos takes the top-left corner: a centre at (200, 100) with a 6 x 6 anchor gives (197,
        // 97).
        const QSizeF size = mAnchorBox->size();
        mAnchorBox->setPos(pixel - QPointF(size.width() / 2, size.height() / 2));
    }
    mAnchorCenterInUnits = units;
    mCenterAnchorInUnitSpace = pin;
    if (moveBox)
        MoveBoxPoisitionRelativeToAnchor();
    mMainBox->update();
    mAnchorBox->update();
    mLine->update();
    UpdateAnchorMoved();
    UpdateBoxMoved();
    UpdateAxisChanges();
    if (moveBox) {
        UpdateBoxOrigin();
        UpdateAnchorOrigin();
    }
    return moved;
}

bool ZAttachableAnnotation::GetToolsFocusStatus() const {
    return (mMainBox && mMainBox->hasFocus()) || (mAnchorBox && mAnchorBox->hasFocus());
}

bool ZAttachableAnnotation::ContainsGraphicsItem(QGraphicsItem *item) {
    if (!mMainBox || !mAnchorBox)
        return false;
    return item == mMainBox || item == mAnchorBox || mMainBox->GetIsThisGraphicsItemPartOfYou(item) ||
           mAnchorBox->GetIsThisGraphicsItemPartOfYou(item);
}

void ZAttachableAnnotation::UpdateAnchorRelativePosition() {
    UpdateBoxPositionRelativeToAnchor();
    UpdatePreferredBoxOrigin();
}

void ZAttachableAnnotation::SetUndoText(const QString &text) {
    if (mMainBox)
        mMainBox->SetUndoText(text);
    if (mAnchorBox)
        mAnchorBox->SetUndoText(text);
    mUndoText = text;
}

// ---- inline operations of the tools ----

void ZAttachableAnnotation::SetBoxSize(QSizeF size) {
    if (!HasItems())
        return;
    mMainBox->SetBoxSize(size.width(), size.height());
    mLine->update();
    // HandleBoxMoved and not OnBoxMoved: the line and the units are refreshed, but a size set by a
    // tool neither ends the box's pin nor records a new offset from the anchor.
    HandleBoxMoved(0, QPointF());
    mAnchorBox->UpdateBoxDrawPosition();
}

void ZAttachableAnnotation::SetAnchorSize(QSizeF size) {
    if (!HasItems())
        return;
    mAnchorBox->SetBoxSize(size.width(), size.height());
    mAnchorBox->update();
    // Bit 4 stops OnAnchorMoved from first putting the box back from its stored units when the box
    // travels with the anchor. The call also ends an anchor's pin.
    OnAnchorMoved(4, QPointF());
}

void ZAttachableAnnotation::SetBoxPosition(QPointF topLeft) {
    if (!HasItems())
        return;
    mMainBox->setPos(topLeft);
    mMainBox->update();
    mLine->update();
    HandleBoxMoved(0, QPointF());
}

void ZAttachableAnnotation::SetAnchorPosition(QPointF topLeft) {
    if (!HasItems())
        return;
    mAnchorBox->setPos(topLeft);
    mAnchorBox->update();
    mLine->update();
    // Unlike SetBoxPosition this goes through the handler for user moves, so it ends the anchor's
    // pin and, unless the box travels along, records the distance between the two anew.
    OnAnchorMoved(0, QPointF());
}

void ZAttachableAnnotation::SetAnchorCenter(QPointF center) {
    if (!mAnchorBox)
        return;
    const QSizeF size = mAnchorBox->size();
    SetAnchorPosition(center - QPointF(size.width() / 2, size.height() / 2));
}

void ZAttachableAnnotation::SetBoxCenter(QPointF center) {
    if (!mMainBox)
        return;
    const QSizeF size = mMainBox->size();
    SetBoxPosition(center - QPointF(size.width() / 2, size.height() / 2));
}

void ZAttachableAnnotation::SetBoxColors(const QColor &focused, const QColor &unfocused) {
    if (!mMainBox)
        return;
    mMainBox->mFocusedFillColor = focused;
    mMainBox->mNotFocusedFillColor = unfocused;
    mMainBox->update();
}

void ZAttachableAnnotation::SetAnchorColors(const QColor &focused, const QColor &unfocused) {
    if (!mAnchorBox)
        return;
    mAnchorBox->mFocusedFillColor = focused;
    mAnchorBox->mNotFocusedFillColor = unfocused;
    mAnchorBox->update();
}

void ZAttachableAnnotation::SetArrowColors(const QColor &focused, const QColor &unfocused) {
    if (!mLine)
        return;
    mLine->mFocusedFillColor = focused;
    mLine->mNotFocusedFillColor = unfocused;
    mLine->update();
}

void ZAttachableAnnotation::ShowAll() {
    mShow = true;
    mShowBox = true;
    if (mMainBox)
        mMainBox->SetShow(true);
    mShowAnchor = true;
    if (mAnchorBox)
        mAnchorBox->SetShow(true);
    SetArrowVisible(true);
}

// Clears the flags as well as hiding the widgets. ShowVisibleObject and LineShouldShow consult
// them, so a later zoom does not bring the parts back.
void ZAttachableAnnotation::HideAll() {
    mShow = false;
    mShowBox = false;
    mShowAnchor = false;
    mShowLine = false;
    if (mMainBox)
        mMainBox->SetShow(false);
    if (mAnchorBox)
        mAnchorBox->SetShow(false);
    if (mLine) {
        mLine->SetShow(false);
        mLine->update();
    }
}

void ZAttachableAnnotation::SetArrowVisible(bool visible) {
    mShowLine = visible;
    if (!mLine)
        return;
    mLine->SetShow(visible);
    if (visible)
        mLine->UpdateLinePoints();
    mLine->update();
}

void ZAttachableAnnotation::AppendLayeredItems(QVector<ZGraphVisualLayeredItem> &items, QGraphicsWidget *excluded,
                                               int layer) const {
    for (QGraphicsWidget *item : {static_cast<QGraphicsWidget *>(mMainBox), static_cast<QGraphicsWidget *>(mAnchorBox),
                                  static_cast<QGraphicsWidget *>(mLine)})
        if (item && item != excluded)
            items.append(ZGraphVisualLayeredItem{layer, item});
}

// ---- units from pixels, pixels from units ----

void ZAttachableAnnotation::UpdateBoxOrigin() {
    if (!mMainBox || !mBoxAxis || !mIndependentAxis)
        return;
    const QRectF box = mMainBox->geometry();
    ToUnits(box.topLeft(), mBoxAxis, mBoxOriginInUnits);
    ToUnits(box.center(), mBoxAxis, mBoxCenterInUnits);
}

void ZAttachableAnnotation::UpdateAnchorOrigin() {
    // While the anchor is pinned its centre is the authority, and the origin is a copy of it, not
    // the units of the top-left corner. The same copy is made when an axis or the widget is
    // missing.
    if (mCenterAnchorInUnitSpace || !mAnchorAxis || !mIndependentAxis || !mAnchorBox) {
        mAnchorOriginInUnits = mAnchorCenterInUnits;
        return;
    }
    const QRectF anchor = mAnchorBox->geometry();
    ToUnits(anchor.center(), mAnchorAxis, mAnchorCenterInUnits);
    ToUnits(anchor.topLeft(), mAnchorAxis, mAnchorOriginInUnits);
}

void ZAttachableAnnotation::UpdatePreferredBoxOrigin() {
    if (mMainBox)
        ToUnits(mMainBox->pos(), mBoxAxis, mPreferredBoxOriginInUnits);
}

void ZAttachableAnnotation::UpdateBoxPositionRelativeToAnchor() {
    if (!mMainBox || !mAnchorBox)
        return;
    const QRectF box = mMainBox->geometry();
    // The offset is recorded while the box, grown by one pixel, fits in the plot; otherwise the
    // last one stands. In a plot 400 wide, a box 50 wide at x = 349 ends at 400 and counts, at x =
    // 350 it does not. A box at (120, 40) and an anchor at (100, 80) give (20, -40).
    if (GetPlotRect().contains(QRectF(box.x(), box.y(), box.width() + 1, box.height() + 1)))
        mBoxOffset = mMainBox->pos() - mAnchorBox->pos();
}

void ZAttachableAnnotation::MoveBoxPositionUnitSpace(bool) {
    // A pinned box is placed by its centre, so it stays centred on its units whatever its size;
    // otherwise its top-left corner goes to the stored origin.
    if (mCenterBoxInUnitSpace) {
        QPointF pixel;
        if (ToPixels(mBoxCenterInUnits, mBoxAxis, pixel))
            SetBoxCenter(pixel);
        return;
    }
    SetBoxPosition(GetBoxPositionFromUnitSpaceInGlobal());
}

void ZAttachableAnnotation::MoveAnchorPositionUnitSpace(bool) {
    if (!mAnchorBox)
        return;
    // Placed directly: a move through OnAnchorMoved would end the anchor's pin.
    QPointF pixel;
    // If the conversion fails the anchor stays where it is. The stored units are read but not
    // written here, so repeated zooms do not build up rounding in them.
    if (mCenterAnchorInUnitSpace) {
        if (ToPixels(mAnchorCenterInUnits, mAnchorAxis, pixel)) {
            const QSizeF size = mAnchorBox->size();
            mAnchorBox->setPos(pixel - QPointF(size.width() / 2, size.height() / 2));
        }
    } else if (ToPixels(mAnchorOriginInUnits, mAnchorAxis, pixel)) {
        mAnchorBox->setPos(pixel);
    }
}

// The offset is in pixels, so the box keeps its distance on screen whatever the zoom: with an
// offset of (20, -40), an anchor moved to (180, 80) takes the box to (200, 40).
void ZAttachableAnnotation::MoveBoxPoisitionRelativeToAnchor() {
    if (mAnchorBox)
        SetBoxPosition(mAnchorBox->geometry().topLeft() + mBoxOffset);
}

void ZAttachableAnnotation::UpdateAxisChanges() {
    if (!HasItems())
        return;
    // A box that keeps its own units is placed independently of the anchor. Otherwise the anchor
    // goes first, as the box's place is derived from it, and the box's units are read again
    // because the same pixel distance means other units after a zoom.
    if (mBoxKeepsOwnUnits) {
        MoveBoxPositionUnitSpace(false);
        MoveAnchorPositionUnitSpace(true);
    } else {
        MoveAnchorPositionUnitSpace(true);
        MoveBoxPoisitionRelativeToAnchor();
        UpdateBoxOrigin();
    }
    const QRectF plot = GetPlotRect();
    // With mHideIfAnchorOffScreen a box whose anchor is not wholly inside the plot is not pulled
    // in, so it does not stick to the edge without its anchor.
    if (mKeepBoxOnScreen && (!mHideIfAnchorOffScreen || plot.contains(mAnchorBox->geometry()))) {
        KeepBoxOnScreen();
        if (!mBoxKeepsOwnUnits)
            UpdatePreferredBoxOrigin();
    }
    if (mKeepAnchorOnScreen)
        KeepAnchorOnScreen();
    UpdateAnchorMoved();
    UpdateBoxMoved();
    mLine->UpdateLinePoints();
    // UpdateAnchorMoved hides the parts when the anchor is not wholly inside; here overlapping the
    // plot is enough. A 6-pixel anchor from x = -3 to 3 is hidden there and shown again here, so
    // this test has to come after it. A deleted annotation is left out, or it could reappear.
    if (mHideIfAnchorOffScreen && mShowAnchor && !mDeleted) {
        const QRectF anchor = mAnchorBox->geometry();
        if (plot.contains(anchor) || plot.intersects(anchor)) {
            if (mAnchorOutside)
                ShowVisibleObject(true);
            mAnchorOutside = false;
        } else {
            ShowVisibleObject(false);
            mAnchorOutside = true;
        }
    }
}

void ZAttachableAnnotation::Reposition() {
    if (!HasItems())
        return;
    MoveBoxPositionUnitSpace(false);
    MoveAnchorPositionUnitSpace(false);
    if (mKeepBoxOnScreen)
        KeepBoxOnScreen();
    if (mKeepAnchorOnScreen)
        KeepAnchorOnScreen();
    UpdateAnchorMoved();
    UpdateBoxMoved();
    mLine->UpdateLinePoints();
}

// ---- user moves ----

void ZAttachableAnnotation::OnBoxMoved(unsigned int flags, QPointF delta) {
    HandleBoxMoved(flags, delta);
    // After a user move the distance to the anchor is recorded anew, so the next zoom keeps the
    // box where it was dropped relative to the anchor.
    UpdateBoxPositionRelativeToAnchor();
    UpdatePreferredBoxOrigin();
    if (mMoveBoxWithAnchor)
        UpdateBoxOrigin();
    mCenterBoxInUnitSpace = false;
}

void ZAttachableAnnotation::HandleBoxMoved(unsigned int flags, QPointF delta) {
    if (!HasItems())
        return;
    // Without bit 1 the box has already been moved, and the line and the units follow. With it,
    // box and anchor both take the delta.
    if (!(flags & 1u)) {
        UpdateAnchorMoved();
        UpdateBoxMoved();
        UpdateAnchorMoved();
        // While the anchor is pinned the box's units are left alone; RestoreAttributes depends on
        // this to keep the units it has read.
        if (!mCenterAnchorInUnitSpace)
            UpdateBoxOrigin();
    } else {
        // The box may be standing at the edge where clamping put it. Going back to its stored
        // place first makes the delta count from there and not from the clamped position.
        if (mKeepBoxOnScreen)
            MoveBoxPositionUnitSpace(false);
        mMainBox->setPos(mMainBox->pos() + delta);
        mAnchorBox->setPos(mAnchorBox->pos() + delta);
        UpdateAnchorOrigin();
        UpdateBoxOrigin();
        UpdateBoxMoved();
        UpdateAnchorMoved();
        // This comes back into HandleBoxMoved with flags 0, which takes the other branch, so the
        // nesting ends after one more call.
        MoveBoxPoisitionRelativeToAnchor();
        if (mKeepBoxOnScreen) {
            KeepBoxOnScreen();
            UpdateBoxMoved();
        }
    }
    if (!mLine)
        return;  // a subscriber of a move may have taken the items
    mLine->UpdateLinePoints();
    UpdateArrow();
}

void ZAttachableAnnotation::OnAnchorMoved(unsigned int flags, QPointF delta) {
    if (!HasItems())
        return;
    const bool control = flags & 1u;
    // The box goes along when bit 1 is set or mMoveBoxWithAnchor is on. With mMoveBoxWithAnchor
    // just the box takes the delta here; without it the anchor takes it too.
    if (control || mMoveBoxWithAnchor) {
        if (!(flags & 4u) && mKeepBoxOnScreen)
            MoveBoxPositionUnitSpace(false);
        mMainBox->setPos(mMainBox->pos() + delta);
        if (!mMoveBoxWithAnchor)
            mAnchorBox->setPos(mAnchorBox->pos() + delta);
        UpdateAnchorOrigin();
        UpdateBoxOrigin();
        if (mKeepBoxOnScreen)
            KeepBoxOnScreen();
    }
    UpdateAnchorOrigin();
    UpdateBoxMoved();
    UpdateAnchorMoved();
    UpdateBoxMoved();
    mLine->UpdateLinePoints();
    UpdateArrow();
    // A box that stayed behind now has a new distance to the anchor; when it travels along, the
    // recorded offset is kept.
    if (!control && !mMoveBoxWithAnchor) {
        UpdateBoxPositionRelativeToAnchor();
        UpdatePreferredBoxOrigin();
    }
    const bool wasPinned = mCenterAnchorInUnitSpace;
    mCenterAnchorInUnitSpace = false;
    // A pinned anchor kept its old units above; once moved it must carry its new ones, or the
    // next zoom would put it back where it was pinned.
    if (wasPinned)
        UpdateAnchorOrigin();
}

void ZAttachableAnnotation::OnResizeBox(int *) {
    if (!HasItems())
        return;
    UpdateBoxOrigin();
    UpdateAnchorMoved();
    UpdateBoxMoved();
    mLine->UpdateLinePoints();
    UpdateBoxPositionRelativeToAnchor();
}

void ZAttachableAnnotation::OnResizeAnchor(int *) {
    if (!HasItems())
        return;
    UpdateAnchorOrigin();
    UpdateBoxMoved();
    UpdateAnchorMoved();
    mLine->UpdateLinePoints();
}

// ---- line attachment ----

bool ZAttachableAnnotation::LineShouldShow() const {
    // mLine is used without a test, so callers check HasItems first.
    if (!mShowLine || mLine->mDeleted)
        return false;
    return !mHideIfAnchorOffScreen || !mAnchorOutside;
}

void ZAttachableAnnotation::UpdateBoxMoved() {
    if (!HasItems())
        return;
    const bool overlap = mMainBox->geometry().intersects(mAnchorBox->geometry());
    if (!overlap || mMainBox->mShape == 1 || mAnchorBox->mShape == 1) {
        // Aimed at the line's present anchor end, which is why callers alternate this method with
        // UpdateAnchorMoved. If no attaching point is found, the old box end stays.
        const QPointF attachment = mMainBox->GetAttachmentPoint(mLine->mAnchorPoint);
        QPointF out;
        if (mMainBox->GetAttachingPointOnBox(mLine->mAnchorPoint, attachment, out)) {
            mLine->SetShow(LineShouldShow());
            mLine->mBoxPoint = out;
        }
        mMainBox->UpdateBoxDrawPosition();
        if (!overlap) {
            mLineHiddenByOverlap = false;
            return;
        }
    }
    // mLineHiddenByOverlap records why the line is gone, so that ShowVisibleObject does not bring
    // it back while the two widgets overlap.
    mLine->SetShow(false);
    mLineHiddenByOverlap = true;
}

void ZAttachableAnnotation::UpdateAnchorMoved() {
    if (!HasItems())
        return;
    const bool overlap = mMainBox->geometry().intersects(mAnchorBox->geometry());
    if (!overlap || mMainBox->mShape == 1 || mAnchorBox->mShape == 1) {
        const QPointF attachment = mAnchorBox->GetAttachmentPoint(mLine->mBoxPoint);
        QPointF out;
        if (mAnchorBox->GetAttachingPointOnBox(mLine->mBoxPoint, attachment, out)) {
            mLine->SetShow(LineShouldShow());
            mLine->mAnchorPoint = out;
        }
        mAnchorBox->UpdateBoxDrawPosition();
        if (mHideIfAnchorOffScreen) {
            // The anchor has to lie wholly inside the plot here. If it does, mShow still keeps
            // HideAll in force; if not, the parts are hidden and mAnchorOutside makes
            // LineShouldShow refuse the line as well.
            if (GetPlotRect().contains(mAnchorBox->geometry())) {
                if (mShow) {
                    mAnchorOutside = false;
                    ShowVisibleObject(true);
                }
            } else {
                mAnchorOutside = true;
                ShowVisibleObject(false);
            }
        }
        if (!overlap) {
            mLineHiddenByOverlap = false;
            return;
        }
    }
    mLine->SetShow(false);
    mLineHiddenByOverlap = true;
}

bool ZAttachableAnnotation::KeepOnScreen(ZSmartToolBox *box) {
    if (!box)
        return false;
    const QRectF g = box->geometry();
    const QRectF r = GetPlotRect();
    if (r.contains(g))
        return false;
    // g is the geometry from before the moves, while pos() is read afresh, so a correction in x
    // survives one in y. In a plot 400 wide, a box 50 wide at x = 370 goes to 350. The right and
    // bottom edges come last and win for a box larger than the plot: one 120 wide at x = -10 in a
    // plot 100 wide ends at -20.
    if (r.left() >= g.left())
        box->setPos(r.left(), box->pos().y());
    if (r.top() >= g.top())
        box->setPos(box->pos().x(), r.top());
    if (g.right() >= r.right())
        box->setPos(r.right() - g.width(), box->pos().y());
    if (g.bottom() >= r.bottom())
        box->setPos(box->pos().x(), r.bottom() - g.height());
    return true;
}

bool ZAttachableAnnotation::KeepBoxOnScreen() { return KeepOnScreen(mMainBox); }

bool ZAttachableAnnotation::KeepAnchorOnScreen() { return KeepOnScreen(mAnchorBox); }

void ZAttachableAnnotation::UpdateArrow() {
    if (!HasItems() || mAnchorBox->mShape != 1)
        return;
    const QPointF start = mLine->GetDrawStart(), end = mLine->GetDrawEnd();
    if (start.x() == 0 || start.y() == 0 || end.x() == 0 || end.y() == 0)
        return;
    const QPointF a = mAnchorBox->geometry().center();
    const QPointF b = mMainBox->geometry().center();
    // Equal x would make the divisor below zero, so the earlier angle is kept.
    if (a.x() == b.x())
        return;
    // atan gives -90 to 90 degrees and cannot tell left from right, so the side the box lies on
    // adds 270 or 90. Anchor centre (100, 100) and box centre (200, 200) give about 45 + 270 =
    // 315; a box centre at (50, 50) gives about 45 + 90 = 135.
    const double degrees = std::atan((a.y() - b.y()) / (a.x() - b.x())) * 57.295827908797776;
    mAnchorBox->mArrowAngle = degrees + (b.x() > a.x() ? 270.0 : 90.0);
}

// ---- visibility and focus ----

void ZAttachableAnnotation::ShowVisibleObject(bool show) {
    // A passing state: the widgets are switched but mShowAnchor, mShowBox and mShowLine are not,
    // so a later call with true brings back just the parts that are wanted.
    if (mShowAnchor && mAnchorBox) {
        mAnchorBox->SetShow(show);
        if (mAnchorBox->mAllowResizing)
            mAnchorBox->SetShowControlPoints(show);
    }
    if (mShowBox && mMainBox) {
        mMainBox->SetShow(show);
        if (mMainBox->mAllowResizing)
            mMainBox->SetShowControlPoints(show);
    }
    if (mShowLine && !mLineHiddenByOverlap && mLine) {
        mLine->SetShow(show);
        mLine->setVisible(show);
    }
}

void ZAttachableAnnotation::OnFocusChanged(QGraphicsWidget *) {
    const bool focused = GetToolsFocusStatus();
    // Both boxes report here, so reports that leave their joint state unchanged are dropped.
    // mFocusKnown lets the first one through whatever mLastFocus starts as.
    if (mFocusKnown && focused == mLastFocus)
        return;
    if (mMainBox)
        mMainBox->mFocused = focused;
    if (mAnchorBox)
        mAnchorBox->mFocused = focused;
    if (mLine)
        mLine->mFocused = focused;
    mFocused = focused;
    mLastFocus = focused;
    mFocusKnown = true;
    mFocusChangedEvent.Raise(focused);
}

// ---- destruction of parts ----

void ZAttachableAnnotation::ObjectIsBeingDeleted(QGraphicsWidget *object) {
    if (!object)
        return;
    if (mMainBox && object == static_cast<QGraphicsWidget *>(mMainBox))
        mMainBox = nullptr;
    else if (mAnchorBox && object == static_cast<QGraphicsWidget *>(mAnchorBox))
        mAnchorBox = nullptr;
    if (mLine && object == static_cast<QGraphicsWidget *>(mLine))
        mLine = nullptr;
    // When the last part goes the annotation goes too. It therefore has to be made with new, and a
    // caller may not touch it after this method returns unless it knows that a part is left.
    if (!mMainBox && !mAnchorBox && !mLine)
        delete this;
}

// ---- saving and opening ----

int ZAttachableAnnotation::RenderSetIndexOf(const ZLinearAxis *axis) const {
    // 0 stands for no plot area, no axis and no match as well as for the first render set. If
    // several render sets share the axis, the last index wins.
    int index = 0;
    if (!mPlotArea || !axis)
        return index;
    const QList<ZRenderSet *> &renderSets = mPlotArea->GetRenderSets();
    for (int i = 0; i < renderSets.size(); ++i)
        if (renderSets[i]->GetDependentAxis() == axis)
            index = i;
    return index;
}

ZLinearAxis *ZAttachableAnnotation::AxisOfRenderSet(const QDomElement &element, const QString &name) const {
    const QString text = element.attribute(name);
    // On null the caller keeps the axis it has; missing, non-numeric and negative text all end
    // that way.
    if (text.isEmpty() || !mPlotArea)
        return nullptr;
    bool ok = false;
    const int index = text.toInt(&ok);
    if (!ok || index < 0)
        return nullptr;
    ZRenderSet *renderSet = mPlotArea->GetRenderSetAt(index);
    return renderSet ? renderSet->GetDependentAxis() : nullptr;
}

void ZAttachableAnnotation::SaveAttributes(QDomElement &parent) {
    if (parent.isNull())
        return;
    QDomDocument document = parent.ownerDocument();
    QDomElement element = document.createElement(kSmartTool);
    ZSmartToolBase::SaveAttributes(element);
    QDomElement mainBox = document.createElement(kMainBox);
    if (mMainBox) {
        mMainBox->SaveAttributes(mainBox);
        mainBox.setAttribute(kMainBoxZ, mMainBox->zValue());
    }
    element.appendChild(mainBox);
    QDomElement anchorBox = document.createElement(kAnchorBox);
    if (mAnchorBox) {
        anchorBox.setAttribute(kAnchorZ, mAnchorBox->zValue());
        mAnchorBox->SaveAttributes(anchorBox);
    }
    element.appendChild(anchorBox);
    QDomElement line = document.createElement(kLine);
    if (mLine) {
        line.setAttribute(kLineZ, mLine->zValue());
        mLine->SaveAttributes(line);
    }
    element.appendChild(line);
    DomUtils::WriteBool(element, kShowAnchor, mShowAnchor);
    DomUtils::WriteBool(element, kShowBox, mShowBox);
    DomUtils::WriteBool(element, kShowLine, mShowLine);
    DomUtils::WriteBool(element, kHideIfAnchorOff, mHideIfAnchorOffScreen);
    DomUtils::WriteBool(element, kKeepBoxOnScreen, mKeepBoxOnScreen);
    // A box centred in unit space opens with its anchor centred too, each origin taken from its
    // centre (see RestoreAttributes): written as it will be read, the same place, a document
    // opened and saved again says the same.
    const bool centredAnchor = mCenterAnchorInUnitSpace || mCenterBoxInUnitSpace;
    DomUtils::WritePoint(element, kBoxOrigin, mCenterBoxInUnitSpace ? mBoxCenterInUnits : mBoxOriginInUnits);
    DomUtils::WritePoint(element, kPreferredOrigin, mPreferredBoxOriginInUnits);
    DomUtils::WritePoint(element, kAnchorOrigin, centredAnchor ? mAnchorCenterInUnits : mAnchorOriginInUnits);
    DomUtils::WritePoint(element, kBoxCenter, mBoxCenterInUnits);
    DomUtils::WritePoint(element, kAnchorCenter, mAnchorCenterInUnits);
    // The offset is in pixels, unlike the points around it.
    DomUtils::WritePoint(element, kBoxOffset, mBoxOffset);
    DomUtils::WriteBool(element, kCenterBox, mCenterBoxInUnitSpace);
    DomUtils::WriteBool(element, kCenterAnchor, centredAnchor);
    DomUtils::WriteBool(element, kIgnoreAxes, mIgnoreAxesChanges);
    // An axis is saved as the index of a render set, so opening finds the same one only if the
    // render sets stand in the same order.
    element.setAttribute(kBoxRenderSet, RenderSetIndexOf(mBoxAxis));
    element.setAttribute(kAnchorRenderSet, RenderSetIndexOf(mAnchorAxis));
    parent.appendChild(element);
}

void ZAttachableAnnotation::RestoreAttributes(QDomElement &parent) {
    QDomElement element = parent.firstChildElement(kSmartTool);
    if (element.isNull())
        return;
    ZSmartToolBase::RestoreAttributes(element);
    // The widgets are restored first, so whatever their moves do to the stored units is
    // overwritten by the values read after them.
    QDomElement mainBox = element.firstChildElement(kMainBox);
    if (!mainBox.isNull() && mMainBox) {
        mMainBox->RestoreAttributes(mainBox);
        ReadZValue(mainBox, kMainBoxZ, mMainBox);
    }
    QDomElement anchorBox = element.firstChildElement(kAnchorBox);
    if (!anchorBox.isNull() && mAnchorBox) {
        mAnchorBox->RestoreAttributes(anchorBox);
        ReadZValue(anchorBox, kAnchorZ, mAnchorBox);
    }
    QDomElement line = element.firstChildElement(kLine);
    if (!line.isNull() && mLine) {
        mLine->RestoreAttributes(line);
        ReadZValue(line, kLineZ, mLine);
    }
    ReadFlag(element, kShowAnchor, mShowAnchor);
    ReadFlag(element, kShowBox, mShowBox);
    ReadFlag(element, kShowLine, mShowLine);
    ReadFlag(element, kHideIfAnchorOff, mHideIfAnchorOffScreen);
    ReadFlag(element, kKeepBoxOnScreen, mKeepBoxOnScreen);
    ReadFlag(element, kCenterBox, mCenterBoxInUnitSpace);
    ReadFlag(element, kIgnoreAxes, mIgnoreAxesChanges);
    ReadUnitPoint(element, kBoxOrigin, mBoxOriginInUnits);
    ReadUnitPoint(element, kPreferredOrigin, mPreferredBoxOriginInUnits);
    ReadUnitPoint(element, kAnchorOrigin, mAnchorOriginInUnits);
    ReadUnitPoint(element, kBoxCenter, mBoxCenterInUnits);
    ReadUnitPoint(element, kAnchorCenter, mAnchorCenterInUnits);
    ReadUnitPoint(element, kBoxOffset, mBoxOffset);
    if (ZLinearAxis *axis = AxisOfRenderSet(element, kBoxRenderSet))
        SetDependentAxisBox(axis, false);
    if (ZLinearAxis *axis = AxisOfRenderSet(element, kAnchorRenderSet))
        SetDependentAxisAnchor(axis, false);
    ReadFlag(element, kCenterAnchor, mCenterAnchorInUnitSpace);
    if (!HasItems())
        return;
    if (mCenterBoxInUnitSpace) {
        mBoxOriginInUnits = mBoxCenterInUnits;
        // Set before the move: with the anchor pinned, HandleBoxMoved does not write the box's
        // units, so the values read from the document stay exact. It also overrides a saved anchor
        // flag that says otherwise.
        mCenterAnchorInUnitSpace = true;
        MoveBoxPositionUnitSpace(false);
    } else {
        // Without a pin the place the box has by now stands, and unless the anchor is pinned the
        // box's units are taken from it.
        SetBoxPosition(mMainBox->pos());
    }
    // A move can run subscribers that take the items, so this is tested again before the anchor
    // and the line are used.
    if (!HasItems())
        return;
    if (mCenterAnchorInUnitSpace) {
        mAnchorOriginInUnits = mAnchorCenterInUnits;
        MoveAnchorPositionUnitSpace(false);
    } else {
        SetAnchorPosition(mAnchorBox->pos());
    }
    if (!HasItems())
        return;
    // A pinned anchor was placed directly: bring the line to it.
    UpdateAnchorMoved();
    UpdateBoxMoved();
    mLine->UpdateLinePoints();
}
