/*
 * Maps a range of values onto a ruler in pixels, draws its ticks and labels, and tells registered
 * customers what changed. A range change normally passes through
 * InternalSetUnitMinimumAndMaximumValues, which refits the divisions, the pixel scale and the
 * label precision; the caller then calls NotifyCustomers, which also asks the container for space
 * and repaints. Choices made in the measurement selector go to the owner, or are applied directly
 * where there is none. Axes can be customers of each other, and a horizontal one can follow a
 * master's scale. ConstructionCompleteInitialization has to follow the constructor: it creates the
 * selector and lets notifications through.
 */
#include "gui/graph/ZLinearAxis.h"

#include "gui/graph/DomGuiUtils.h"
#include "gui/graph/ZDataSelectorGraphicsItem.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/UndoLinearAxisChange.h"
#include "gui/foundation/ZUndoStack.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZUnitConverter.h"
#include "data/core/IRepository.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/ZUnitManager.h"
#include "data/core/ZDataValue.h"
#include "data/measurements/IDataSource.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"
#include "base/strings/QStringHelper.h"
#include "base/xml/DomUtils.h"

#include <QCursor>
#include <QDebug>
#include <QDomDocument>
#include <QFontMetricsF>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneResizeEvent>
#include <QGraphicsSceneWheelEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

// Source of the instance numbers. The destructor does not lower it, so a number is not given out
// again.
int ZLinearAxis::sCountOfAxes = 0;

namespace {

using BundleDeletedDelegate =
    ZTwoArgDelegate<ZLinearAxis, ZLinearAxis, ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &>;

bool IsUsableEnd(double x) {
    return ZDoubleHelper::IsValid(x);
}

// Two valid ends can still be too far apart: from -1e308 to 1e308 the difference overflows to
// infinity, and no scale could be computed from it.
bool IsUsableRange(double a, double b) {
    return IsUsableEnd(a) && IsUsableEnd(b) && std::isfinite(b - a) && std::isfinite(a - b);
}

} // namespace

// A horizontal axis uses its owner's bundle if there is one; any other axis creates its own.
// mOwnsBundle records which, since the destructor may release only a bundle made here.
ZLinearAxis::ZLinearAxis(QGraphicsWidget *parent, IInterdependentSizeObjectContainer *container,
                         ILinearAxisOwner *owner, bool horizontal, bool minorDivisionsEnabled)
    : QGraphicsWidget(parent)
    , mMinorDivisionsEnabled(minorDivisionsEnabled)
    , mContainer(container)
    , mHorizontal(horizontal)
    , mScaleValues(this) {
    mPlotArea = qobject_cast<ZPlotArea *>(parent);
    if (horizontal && owner && (mBundle = owner->GetIndependentAxisBundle()))
        mOwnsBundle = false;
    ZData::IRepository *repository = ZData::Repository();
    if (!mBundle && repository) {
        ZData::IDataBundle *made = repository->CreateDataBundle2D(this);
        mBundle = dynamic_cast<ZData::IDataBundle2D *>(made);
        // A created bundle that is not two-dimensional cannot be used and is given back at once.
        if (made && !mBundle)
            repository->ReleaseBundleInterface(made);
        if (mBundle) {
            // The axis shows a measurement, not a run: it picks no data set and follows none.
            mBundle->SetGenericTokenMode(0);
            mBundle->DisableBundleStatistics();
            mBundle->LockInputDataSetTracking(0);
            mBundle->LockInputDataSetTracking(1);
        }
    }
    // A bundle the repository deletes at shutdown must not be used afterwards.
    if (mBundle)
        mBundle->BundleDeleted.AddDelegate(BundleDeletedDelegate(this, &ZLinearAxis::OnBundleDeleted));
    setFocusPolicy(Qt::StrongFocus);
    setAcceptHoverEvents(true);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    setFlag(QGraphicsItem::ItemClipsToShape);
    mInstanceNumber = sCountOfAxes++;
    // These starting ranges and division limits hold until a measurement or a layout sets others.
    // The ruler has no length yet, so the scale is worked out from the minimum of 5 pixels.
    if (horizontal) {
        mMinimumMajorDivisions = 4;
        mMaximumMajorDivisions = 15;
        InternalSetUnitMinimumAndMaximumValues(-1, 10, true);
    } else {
        mMinimumMajorDivisions = 6;
        mMaximumMajorDivisions = 12;
        InternalSetUnitMinimumAndMaximumValues(-10, 10, true);
    }
    SetILinearAxisOwner(owner);
    setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    mFormatter.SetScientificNotationExponentLowerTransitionThreshold(-9);
    mFormatter.SetScientificNotationExponentUpperTransitionThreshold(9);
    mFormatter.SetAllowAutoTransitionToScientificNotation(true);
    mFormatter.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
    mFormatter.SetAllowZeroThresholdDetection(true);
    // Repeated although setting the range has done it already: both calls pass values to the
    // formatter, which has been configured only now.
    UpdateUnitToPixelScale();
    UpdateScaleValueDisplayPrecision();
}

// The order matters: first the unfinished undo step, then the selector's hold on the bundle, then
// the bundle, and the customers last. By the time they hear of it mBundle is null, so a handler
// gets an empty token from GetDataToken.
ZLinearAxis::~ZLinearAxis() {
    delete mPendingChange;
    mPendingChange = nullptr;
    // The selector, a child item, goes after this body: it must let go of the bundle first.
    if (mMeasurementSelector)
        mMeasurementSelector->SetDataBundle(0, nullptr);
    if (mBundle) {
        // The delegate goes before the release, so that releasing the bundle cannot call back into
        // an axis that is being destroyed. A bundle taken from the owner loses the delegate and is
        // otherwise left alone.
        mBundle->BundleDeleted.RemoveDelegate(BundleDeletedDelegate(this, &ZLinearAxis::OnBundleDeleted));
        ZData::IRepository *repository = ZData::Repository();
        if (mOwnsBundle && repository)
            repository->ReleaseBundleInterface(mBundle);
        mBundle = nullptr;
    }
    // Customers let go while the axis is still whole.
    NotifyCustomers(BeingDestroyed, true);
}

// Second half of construction. It fixes the bundle input, 0 for a horizontal and 1 for a vertical
// axis, creates the selector and connects its requests to the slots below. The rest of the class
// allows for a missing selector.
void ZLinearAxis::ConstructionCompleteInitialization() {
    mInputIndex = mHorizontal ? 0 : 1;
    mMeasurementSelector = CreateMeasurementSelector();
    if (ZDataSelectorGraphicsItem *selector = mMeasurementSelector) {
        if (selector->parentItem() != this)
            selector->setParentItem(this); // deleted with the axis
        selector->SetEditEnabled(false);
        selector->SetNamingConvention(ZData::NamingConventionID::LongName);
        selector->SetDataBundle(static_cast<unsigned>(mInputIndex), mBundle);
        selector->setCursor(Qt::PointingHandCursor);
        selector->SetLookAndFeel(mHorizontal ? Qt::Horizontal : Qt::Vertical, false);
        selector->setVisible(true);
        connect(selector, &ZDataSelectorGraphicsItem::UserRequestMeasurementChange, this,
                &ZLinearAxis::SlotUserRequestMeasurementChange);
        connect(selector, &ZDataSelectorGraphicsItem::UserRequestAddMeasurement, this,
                &ZLinearAxis::SlotUserRequestAddMeasurement);
        connect(selector, &ZDataSelectorGraphicsItem::UserRequestRemoveMeasurement, this,
                &ZLinearAxis::SlotUserRequestRemoveMeasurement);
        connect(selector, &ZDataSelectorGraphicsItem::UserRequestUnitChange, this,
                &ZLinearAxis::SlotUserRequestUnitChange);
        connect(selector, &ZDataSelectorGraphicsItem::UserRequestAdapterChange, this,
                &ZLinearAxis::SlotUserRequestAdapterChange);
        connect(selector, &ZDataSelectorGraphicsItem::ReplaceMeasurement, this, &ZLinearAxis::SlotReplaceMeasurement);
        connect(selector, &ZDataSelectorGraphicsItem::ReplaceAddedMeasurement, this,
                &ZLinearAxis::SlotReplaceAddedMeasurement);
        connect(selector, &ZDataSelectorGraphicsItem::SizeChanged, this,
                &ZLinearAxis::SlotMeasurementSelectorSizeChanged);
        PositionMeasurementSelector();
    }
    // While this flag is set NotifyCustomers returns at once, so earlier range changes reached
    // nobody.
    mConstructionIncomplete = false;
    CheckBoundsAndRequestSpace();
    update();
}

// The event may concern another bundle, so the pointers are compared first, as base class pointers
// because that is what the event carries. The axis then forgets its bundle without releasing it,
// since it is already being deleted.
void ZLinearAxis::OnBundleDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &args) {
    if (!mBundle || args.GetBundle() != static_cast<ZData::IDataBundle *>(mBundle))
        return;
    mBundle = nullptr;
    mOwnsBundle = false;
}

ZDataToken ZLinearAxis::GetDataToken() const {
    return mBundle ? mBundle->GetDataTokenForInput(static_cast<unsigned>(mInputIndex)) : ZDataToken();
}

// Connects the axis's input to another measurement and adapts the range and the label mode to it.
// The notification comes last, so that customers are given the new token. Without a bundle nothing
// is connected and nobody is told of an ended change.
void ZLinearAxis::ChangeAxisMeasurement(const ZDataToken &token) {
    // Asked before the connection is made, and for a horizontal axis only: the owner decides
    // whether the new measurement starts again at 0 to 10.
    if (mOwner && mHorizontal && mOwner->AxisShouldResetRange(token))
        SetUnitMinimumAndMaximumValues(0, 10);
    if (!mBundle)
        return;
    mBundle->ConnectInputToData(static_cast<unsigned>(mInputIndex), token);
    if (mBundle->IsInputConnectedToDateTime(0)) {
        // The range starts at the owner's start value: 500 gives 500 to 510. Without an owner it
        // is 0 to 10.
        const double start = mOwner ? mOwner->GetAxisRangeStart() : 0;
        SetUnitMinimumAndMaximumValues(start, start + 10);
    }
    const bool dateTime = mBundle->IsInputConnectedToDateTime(static_cast<unsigned>(mInputIndex));
    if (dateTime != mScaleValues.IsDateTimeMode()) {
        mScaleValues.SetDateTimeMode(dateTime);
        // The divisions were chosen for the other mode: choose them again for the same range.
        InternalSetUnitMinimumAndMaximumValues(mScaleValues.GetMinimum(), mScaleValues.GetMaximum(), true);
    }
    NotifyCustomers(EndingChangeMeasurement, true);
}

// Converts the visible range into the new unit and then switches the bundle, so the same stretch
// of data stays in view: 0 to 100 in degrees Celsius becomes 32 to 212 in Fahrenheit. The former
// unit is kept in mCurrentUnit because NotifyCustomers passes it on together with the new one.
void ZLinearAxis::ChangeAxisUnitOfMeasure(ZData::UnitType::Enum unit) {
    if (!mBundle)
        return;
    const unsigned input = static_cast<unsigned>(mInputIndex);
    mCurrentUnit = mBundle->GetCurrentUnitForInput(input);
    if (mCurrentUnit == ZData::UnitType::None)
        return; // no measurement to show in another unit
    ZUnitConverter converter;
    converter.SetInUnit(mCurrentUnit);
    // Units of different groups: the data keeps the unit it has, and so does the range.
    if (converter.SetOutUnit(unit) != ZUnitConverter::Ok)
        return;
    // An empty or imaginary result becomes NaN, which IsUsableRange rejects; the range then keeps
    // its numbers while the unit change goes ahead.
    const auto converted = [&converter](double value) {
        ZDataValue v(value);
        converter.ConvertDataValueOut(v);
        return v.IsEmpty() || v.IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : v.GetNumber();
    };
    const double minimum = converted(mScaleValues.GetMinimum());
    const double maximum = converted(mScaleValues.GetMaximum());
    // The converted range is part of the unit change: customers hear of it once, as notification 10.
    const bool incomplete = std::exchange(mConstructionIncomplete, true);
    // Refitting the ruler can send DivisionSettingsChanged; with the flag set that is held back.
    if (IsUsableRange(minimum, maximum))
        InternalSetUnitMinimumAndMaximumValues(minimum, maximum, true);
    // Put back to its former value rather than to false, so that a unit change made during
    // construction does not open notifications early.
    mConstructionIncomplete = incomplete;
    if (mBundle->SetUnitForInput(input, unit) == ZData::DataError::NoError)
        NotifyCustomers(ChangingUnitOfMeasure, true);
}

// Customers are told while the axis still answers with its former owner, so they can let go of
// anything they hold through it.
void ZLinearAxis::SetILinearAxisOwner(ILinearAxisOwner *owner) {
    if (owner == mOwner)
        return;
    NotifyCustomers(ChangingOwners, true);
    mOwner = owner;
}

void ZLinearAxis::AxisAddedToPlotArea(const ILinearAxisOwner *) {
    NotifyCustomers(InsertedIntoPlotArea, true);
}

void ZLinearAxis::AxisRemovedFromPlotArea() {
    NotifyCustomers(DeletedFromPlotArea, true);
}

// Qt sends this change after the parent has been replaced, so parentWidget() is already the new
// one. A parent that is not a plot area leaves mPlotArea null.
QVariant ZLinearAxis::itemChange(GraphicsItemChange change, const QVariant &value) {
    if (change == ItemParentHasChanged)
        mPlotArea = qobject_cast<ZPlotArea *>(parentWidget());
    return QGraphicsWidget::itemChange(change, value);
}

// Starts a drag as a single undo step. A second call keeps the step already begun, and with it the
// state from the beginning of the gesture.
void ZLinearAxis::InitializeTranslateDataArea() {
    if (!mPendingChange)
        mPendingChange = new UndoLinearAxisChange(this, true, false);
}

void ZLinearAxis::UpdateTranslateDataArea() {
    if (mPendingChange)
        mPendingChange->UpdateRedo();
}

// Ends the drag. The member is cleared before anything else, so the step has one holder: the undo
// stack once it is pushed, otherwise this method, which deletes it.
void ZLinearAxis::CompleteTranslateDataArea() {
    UndoLinearAxisChange *change = mPendingChange;
    mPendingChange = nullptr;
    if (!change)
        return;
    // An axis the drag did not move leaves no step that undoes nothing.
    ZUndoStack *stack = ZUndoStack::Instance();
    if (change->UpdateRedo() && stack)
        stack->Push(change);
    else
        delete change;
}

void ZLinearAxis::CancelTranslateDataArea() {
    delete mPendingChange;
    mPendingChange = nullptr;
}

// Converts a pixel distance into a distance in values for the given range: on a 200-pixel ruler
// showing 0 to 10, 10 pixels are 0.5. A range that is empty, inverted or not finite gives 0. The
// ruler counts as at least 5 pixels long.
double ZLinearAxis::PixelChangeToValueChange(int pixels, double minimum, double maximum) const {
    if (!std::isfinite(minimum) || !std::isfinite(maximum))
        return 0;
    const double t = std::max(5.0, RulerLength()) / (maximum - minimum);
    if (!(t > 0) || !std::isfinite(t))
        return 0;
    return pixels / t;
}

// Slides the range until zero lies on the given pixel: with zero at 120 and a target of 150 the
// ruler is carried 30 pixels. It passes through the ordinary translation, so locks, limits and
// snapping apply here too, and customers are not told.
void ZLinearAxis::SetOriginLocationInPixelSpace(int pixel) {
    // Kept in doubles: the pixel of zero may lie far outside what an int holds.
    const double zero = std::trunc(ValueToPixel(0));
    if (!std::isfinite(zero))
        return;
    TranslateAxisRulerPixelSpace(static_cast<double>(pixel) - zero, false);
}

// Limits each end on its own and does not shift the other to make up for it, so the range can
// become narrower: -5 to 8 with a lower limit of 0 becomes 0 to 8.
void ZLinearAxis::ClampToAllowableRange(double &minimum, double &maximum) const {
    if (GetEnforceMinimumAllowableUnitValue() && GetMinimumAllowableUnitValue() > minimum)
        minimum = GetMinimumAllowableUnitValue();
    if (GetEnforceMaximumAllowableUnitValue() && maximum > GetMaximumAllowableUnitValue())
        maximum = GetMaximumAllowableUnitValue();
}

// Sets the range from two ends given in either order, limits it and tells the customers. False
// means that the values were refused and ScalingChanged was not sent.
bool ZLinearAxis::SetUnitMinimumAndMaximumValues(double a, double b) {
    if (!IsUsableRange(a, b))
        return false;
    double minimum = std::min(a, b), maximum = std::max(a, b);
    ClampToAllowableRange(minimum, maximum);
    if (!InternalSetUnitMinimumAndMaximumValues(minimum, maximum, true))
        return false;
    NotifyCustomers(ScalingChanged, true);
    return true;
}

// Variant for automatic scaling: the plot area is told instead of ScalingChanged going out to the
// customers.
bool ZLinearAxis::SetUnitMinimumAndMaximumValuesForAutoScale(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(b - a))
        return false;
    double minimum = std::min(a, b), maximum = std::max(a, b);
    ClampToAllowableRange(minimum, maximum);
    if (!InternalSetUnitMinimumAndMaximumValues(minimum, maximum, true))
        return false;
    if (mPlotArea)
        mPlotArea->AxisScalingHasChangedForAutoScale(this);
    return true;
}

// Stores the range and brings everything derived from it up to date. It neither limits the values
// nor announces the new scaling; callers do both. The ruler comes first because the label
// precision depends on the division size it chooses, and refitting it may itself send
// DivisionSettingsChanged.
bool ZLinearAxis::InternalSetUnitMinimumAndMaximumValues(double a, double b, bool computeRuler) {
    if (!mScaleValues.SetUnitMinimumAndMaximumValues(a, b))
        return false;
    if (computeRuler) {
        ComputeRuler();
        UpdateUnitToPixelScale();
        UpdateScaleValueDisplayPrecision();
    }
    return true;
}

bool ZLinearAxis::SetLastCommandedUnitMinimumAndMaximumValues(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return false;
    return mScaleValues.SetLastCommandedUnitMinimumAndMaximumValues(a, b);
}

// Tells whether the minimum may move to a new place. With a limit of 0 and a minimum already at
// -5, -3 is accepted and -6 refused. A minimum still inside its limit may go anywhere, because the
// callers limit the result afterwards.
bool ZLinearAxis::AllowMinimumUnitValueChange(double newMinimum) const {
    if (!GetEnforceMinimumAllowableUnitValue())
        return true;
    if (mScaleValues.GetMinimum() > GetMinimumAllowableUnitValue())
        return true;
    // A minimum already beyond its limit may move back towards it, not further out.
    return !(newMinimum < std::min(GetMinimumAllowableUnitValue(), mScaleValues.GetMinimum()));
}

// Mirror image for the upper end: with a limit of 10 and a maximum at 12, 11 is accepted and 13
// refused.
bool ZLinearAxis::AllowMaximumUnitValueChange(double newMaximum) const {
    if (!GetEnforceMaximumAllowableUnitValue())
        return true;
    if (mScaleValues.GetMaximum() < GetMaximumAllowableUnitValue())
        return true;
    return !(newMaximum > std::max(GetMaximumAllowableUnitValue(), mScaleValues.GetMaximum()));
}

// Moves the range without zooming. A positive delta carries the scale towards larger pixel
// coordinates, which lowers the values of a horizontal axis and raises those of a vertical one,
// whose pixels count downwards. False means the range was left as it was.
bool ZLinearAxis::TranslateAxisRulerDataSpace(double delta, bool notify) {
    if (GetTranslationLocked() || !std::isfinite(delta))
        return false;
    if (!mHorizontal)
        delta = -delta;
    const double minimum = mScaleValues.GetMinimum(), maximum = mScaleValues.GetMaximum();
    // With the origin locked, zero may not be pushed out of view: the range no longer moves up
    // once its minimum is at zero or above, nor down once its maximum is at zero or below. The
    // threshold, three pixels' worth of value, absorbs rounding.
    if (GetOriginLocked()) {
        if (delta < 0 && minimum >= -mZeroThreshold)
            return false;
        if (delta > 0 && maximum <= mZeroThreshold)
            return false;
    }
    double newMinimum = minimum - delta, newMaximum = maximum - delta;
    if (!IsUsableRange(newMinimum, newMaximum))
        return false;
    if (!AllowMinimumUnitValueChange(newMinimum) || !AllowMaximumUnitValueChange(newMaximum))
        return false;
    // An end that comes within the snap distance of zero is put exactly on it, and the other end
    // follows so that the width is kept. At 10 pixels per unit and a distance of 20 pixels, 1.5 to
    // 41.5 snaps to 0 to 40.
    if (GetSnapToOrigin() && mUnitToPixelScale > 0) {
        const double d = GetSnapDistance() / mUnitToPixelScale;
        const double range = newMaximum - newMinimum;
        bool maximumSnap = false, minimumSnap = false;
        if (std::fabs(newMaximum) < d) {
            newMaximum = 0;
            newMinimum = -range;
            maximumSnap = true;
        }
        if (std::fabs(newMinimum) < d) {
            newMinimum = 0;
            newMaximum = range;
            minimumSnap = true;
        }
        // An end already on zero stays there until the ruler is carried past the snap distance.
        if ((minimumSnap && minimum == 0) || (maximumSnap && maximum == 0))
            return false;
    }
    // An end carried past its limit is cut off there, so a move against a limit narrows the range.
    ClampToAllowableRange(newMinimum, newMaximum);
    if (!InternalSetUnitMinimumAndMaximumValues(newMinimum, newMaximum, true))
        return false;
    if (notify)
        NotifyCustomers(TranslationChanged, true);
    return true;
}

// Zooms while zero keeps its pixel. The coordinates of first and second along the axis are the
// wanted minimum and maximum in values; mDragZone tells which of them counts, and the opposite end
// follows from the pixel distances on either side of zero.
bool ZLinearAxis::ScaleAxisRulerForLockedOrigin(ZPointEx<double> first, ZPointEx<double> second, double delta,
                                                 bool notify) {
    if (GetScalingLocked() || delta == 0)
        return false;
    if (GetLockDivisionSettings()) {
        // The user fixed the divisions: the range may only step through the tick settings, as a
        // drag of the same size would.
        if (mUnitToPixelScale == 0)
            return false;
        // The drag has to cover 0.3 of a major division before the settings step: at 20 pixels per
        // unit and divisions of 2 that is 0.6 units, or 12 pixels. Shorter drags change nothing.
        // The sign is reversed for a vertical axis.
        const double u = (mHorizontal ? delta : -delta) / mUnitToPixelScale;
        const double step = 0.3 * mScaleValues.GetMajorDivisionSize();
        if (u >= step)
            mScaleValues.UsePreviousTickSettings();
        else if (u <= -step)
            mScaleValues.UseNextTickSettings();
        else
            return false;
        UpdateUnitToPixelScale();
        UpdateScaleValueDisplayPrecision();
        if (notify)
            NotifyCustomers(ScalingChanged, true);
        return true;
    }
    const double a = mHorizontal ? first.x : first.y;
    const double b = mHorizontal ? second.x : second.y;
    const double o = ValueToPixel(0);
    const QRectF &r = mRuler;
    double minimum = mScaleValues.GetMinimum(), maximum = mScaleValues.GetMaximum();
    if (mHorizontal) {
        // Signed pixel distances from zero to the ends of the ruler; the left one is negative when
        // zero is in view.
        const double left = r.x() - o, right = r.x() + r.width() - o;
        switch (mDragZone) {
        case 1:
            maximum = b;
            break;
        case 2:
            minimum = a;
            break;
        // The wanted maximum sets the scale. With zero 100 pixels from the left end and 300 from
        // the right, a maximum of 30 means 10 pixels per unit and a minimum of -10. If the wanted
        // minimum is lower, say -15, it sets the scale instead and the maximum becomes 45.
        case 3:
            minimum = left / (right / b);
            maximum = b;
            if (minimum > a) {
                minimum = a;
                maximum = right / (left / a);
            }
            break;
        case 4:
            minimum = left / (right / a);
            maximum = a;
            // b beyond that end sets the scale instead, as in zone 3 (b as the minimum would
            // turn the range over).
            if (b > maximum) {
                minimum = left / (right / b);
                maximum = b;
            }
            break;
        default:
            break;
        }
    } else if (mDragZone == 1) {
        maximum = b;
    } else if (mDragZone == 2) {
        minimum = a;
    } else {
        // Pixels above and below zero keep their sides: the end farther from zero sets the scale.
        const double top = o - r.y(), bottom = o - (r.y() + r.height());
        if (std::fabs(b) > std::fabs(a)) {
            minimum = bottom / (top / b);
            maximum = b;
            if (minimum > a) {
                minimum = a;
                maximum = top / (bottom / a);
            }
        } else {
            minimum = a;
            maximum = top / (bottom / a);
            if (b > maximum) {
                minimum = bottom / (top / b);
                maximum = b;
            }
        }
    }
    // A zero end (or zero on an edge) gives no scale to keep: the range stays.
    if (!IsUsableRange(minimum, maximum) || minimum >= maximum)
        return false;
    // One end that is free to move is enough; the clamp then keeps both within their limits.
    if (AllowMinimumUnitValueChange(minimum) || AllowMaximumUnitValueChange(maximum)) {
        ClampToAllowableRange(minimum, maximum);
        if (!InternalSetUnitMinimumAndMaximumValues(minimum, maximum, true))
            return false;
    }
    if (notify)
        NotifyCustomers(ScalingChanged, true);
    return true;
}

// Pixel version of the translation. The scale is tested because it is the divisor.
bool ZLinearAxis::TranslateAxisRulerPixelSpace(double pixels, bool notify) {
    if (pixels == 0 || mUnitToPixelScale == 0)
        return false;
    return TranslateAxisRulerDataSpace(pixels / mUnitToPixelScale, notify);
}

// Zooms about a value that keeps its place on the ruler: 0 to 10 with factor 0.5 about 4 becomes 2
// to 7, and 4 is still 40 percent along. A factor below 1 zooms in. Both locks are respected,
// because the ends move as well as the width.
void ZLinearAxis::ZoomToSpecifiedPoint(double factor, double value, bool notifyAll) {
    if (GetScalingLocked() || GetTranslationLocked())
        return;
    const double range = mScaleValues.GetRange();
    const double newRange = factor * range;
    double newMinimum = value - (value - mScaleValues.GetMinimum()) / range * newRange;
    double newMaximum = newMinimum + newRange;
    if (!IsUsableRange(newMinimum, newMaximum))
        return;
    ClampToAllowableRange(newMinimum, newMaximum);
    if (!InternalSetUnitMinimumAndMaximumValues(newMinimum, newMaximum, true))
        return;
    NotifyCustomers(ScalingChanged, notifyAll);
}

// Puts zero in the middle and keeps the width: 2 to 10 becomes -4 to 4. Limits are applied
// afterwards and can make the result uneven.
void ZLinearAxis::CenterZeroPoint() {
    if (GetScalingLocked())
        return;
    const double half = mScaleValues.GetRange() / 2;
    double newMinimum = -half, newMaximum = half;
    ClampToAllowableRange(newMinimum, newMaximum);
    if (!InternalSetUnitMinimumAndMaximumValues(newMinimum, newMaximum, true))
        return;
    NotifyCustomers(ScalingChanged, true);
}

// A scale that is not a valid positive number is replaced by 1, since other methods divide by it.
// The next UpdateUnitToPixelScale computes the scale afresh.
void ZLinearAxis::SetScale(double pixelsPerUnit) {
    mUnitToPixelScale = (pixelsPerUnit > 0 && ZDoubleHelper::IsValid(pixelsPerUnit)) ? pixelsPerUnit : 1.0;
}

// Derives pixels per unit from the ruler and the range, and must run after either has changed. The
// result is always positive and finite: zero, negative values and NaN become 0.1, infinity becomes
// the largest double.
void ZLinearAxis::UpdateUnitToPixelScale() {
    double s = std::max(5.0, RulerLength()) / mScaleValues.GetRange();
    if (!(s > 0))
        s = 0.1;
    if (!std::isfinite(s))
        s = std::numeric_limits<double>::max();
    mUnitToPixelScale = s;
    // Three pixels' worth of value counts as zero: 400 pixels over 0 to 40 give 10 pixels per unit
    // and a threshold of 0.3.
    mZeroThreshold = PixelChangeToValueChange(3);
    mFormatter.SetSymmetricalZeroLevelThresholds(mZeroThreshold, false);
}

// Takes the number of decimals from the major division size, so it has to follow each new choice
// of divisions. Integer labels have none.
void ZLinearAxis::UpdateScaleValueDisplayPrecision() {
    mDisplayPrecision = GetIntegerScaleValues()
                            ? 0
                            : static_cast<int>(mScaleValues.GetMajorDivisionDisplayDigitsToRightOfDecimal());
    mFormatter.SetFixedPrecision(mDisplayPrecision);
}

ZData::UnitType::Enum ZLinearAxis::GetAxisUnitOfMeasure() const {
    return mBundle ? mBundle->GetCurrentUnitForInput(static_cast<unsigned>(mInputIndex))
                   : static_cast<ZData::UnitType::Enum>(0);
}

// The catalogue names the ordinary units. A custom unit's text comes from the data source instead;
// if that cannot be found the result is empty.
QString ZLinearAxis::GetAxisUnitOfMeasureString() const {
    const ZData::UnitType::Enum unit = GetAxisUnitOfMeasure();
    if (!ZData::UnitType::IsCustomUnitType(unit)) {
        const ZData::IUnitCatalogue *catalogue = ZUnitManager::GetUnitCatalogue();
        return catalogue ? catalogue->GetLocalizedUnitName(unit) : QString();
    }
    ZData::IRepository *repository = ZData::Repository();
    const ZData::IDataSource *source = repository ? repository->GetDataSource(GetDataToken().GetDataSourceID()) : nullptr;
    return source ? source->GetDefaultUnitString() : QString();
}

// Widens a range by 10 pixels at each end, measured at the scale that range itself would have: on
// a 200-pixel ruler 0 to 10 becomes -0.5 to 10.5. A range without width is left unchanged.
void ZLinearAxis::AddPleasingBorder(double &minimum, double &maximum) {
    const double border = PixelChangeToValueChange(10, minimum, maximum);
    minimum -= border;
    maximum += border;
}

// Writes through every pointer without testing it, so none may be null. Divisions that are
// switched off are reported as a count of 0.
void ZLinearAxis::GetDivisionSettings(int *minorCount, int *majorCount, double *firstMajorValue,
                                      double *majorDivisionSize, double *zeroThreshold, int *displayPrecision) const {
    *minorCount = mMinorDivisionsEnabled ? static_cast<int>(mScaleValues.GetNumberOfMinorDivisions()) : 0;
    *majorCount = mMajorDivisionsEnabled ? static_cast<int>(mScaleValues.GetNumberOfMajorDivisions()) : 0;
    *firstMajorValue = mScaleValues.GetFirstMajorDivisionValue();
    *majorDivisionSize = mScaleValues.GetMajorDivisionSize();
    *zeroThreshold = mZeroThreshold;
    *displayPrecision = mDisplayPrecision;
}

// Chooses how many major divisions to ask for: the requested number, or as many as suit the ruler
// length and the size of the labels. A horizontal ruler of 600 pixels with labels 40 wide gives 4
// and has room for 13. The room limit wins over the wanted minimum.
void ZLinearAxis::ComputeRuler() {
    int desired = 0;
    if (!GetAutomaticMajorDivisions()) {
        desired = static_cast<int>(GetRequestedMajorDivisions());
    } else {
        // The labels are about to be measured, so they need the number of decimals that fits the
        // present divisions.
        UpdateScaleValueDisplayPrecision();
        const double length = std::max(5.0, RulerLength());
        const QRectF maximumLabel = MeasureText(GetTickTextValue(mScaleValues.GetMaximum(), false));
        const QRectF minimumLabel = MeasureText(GetTickTextValue(mScaleValues.GetMinimum(), false));
        const int labelWidth = static_cast<int>(std::max({maximumLabel.width(), minimumLabel.width(), 32.0}));
        const int labelHeight = maximumLabel.height() == 0 ? 16 : static_cast<int>(maximumLabel.height());
        const double ruler = RulerLength();
        // Without a ruler length there is no room to compute, and a fixed limit of 30 stands in.
        if (!(ruler > 0)) {
            mMaximumMajorDivisions = 30;
        } else {
            const double fit = mHorizontal ? mRuler.width() / (labelWidth + 5) : 2 * mRuler.height() / labelHeight;
            mMaximumMajorDivisions = std::min(fit, mScaleValues.IsDateTimeMode() ? 10.0 : 20.0);
        }
        const double n = mHorizontal ? std::trunc(std::trunc(length) * 0.3 / labelWidth)
                                     : std::trunc(std::trunc(length) * 0.25 / labelHeight);
        desired = static_cast<int>(std::min(mMaximumMajorDivisions, std::max(n, mMinimumMajorDivisions)));
    }
    // The scale values report whether the request changed anything; customers hear of new
    // divisions in that case alone, after the precision has been adjusted to them.
    if (mScaleValues.SetDesiredNumberOfMajorDivisions(desired)) {
        UpdateScaleValueDisplayPrecision();
        NotifyCustomers(DivisionSettingsChanged, true);
    }
}

// Formats a tick value. Dates get a formatter of their own, whose format depends on the range
// shown; this needs an owner as well as a date input. The full format is what DrawHorizontal asks
// for on its first label.
QString ZLinearAxis::GetTickTextValue(double value, bool fullDateFormat) {
    if (mOwner && mBundle && mBundle->IsInputConnectedToDateTime(static_cast<unsigned>(mInputIndex))) {
        ZNumberFormatter formatter;
        formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::DateTime);
        static const int shortFormats[] = {5, 5, 5, 4, 4, 3, 2};
        static const int fullFormats[] = {1, 1, 1, 7, 7, 6, 2};
        // The level indexes both tables, which have seven entries, so it must lie between 0 and 6.
        const int level = ZLinearScaleValues::DateTimeLevel(mScaleValues.GetRange());
        formatter.SetDateTimeFormat(static_cast<DateTimeFormat::Enum>(fullDateFormat ? fullFormats[level] : shortFormats[level]));
        return formatter.GetTextualRepresentation(value);
    }
    return mFormatter.GetTextualRepresentation(value);
}

QRectF ZLinearAxis::MeasureText(const QString &text) const {
    return QFontMetricsF(GetAxisFont()).boundingRect(text);
}

// Customers are not owned. Null and repeated registrations are ignored, so one removal is enough.
void ZLinearAxis::AddLinearAxisCustomer(ZLinearAxisCustomer *customer) {
    if (customer && !mCustomers.contains(customer))
        mCustomers.append(customer);
}

void ZLinearAxis::RemoveLinearAxisCustomer(ZLinearAxisCustomer *customer) {
    mCustomers.removeOne(customer);
}

// Single way out for news to customers. A notification raised while another is being delivered is
// dropped, not queued. This ends the echo between axes that are customers of each other, but it
// also means that a range changed inside a handler is not announced by itself.
void ZLinearAxis::NotifyCustomers(MappingAxisNotification notification, bool notifyAll) {
    if (mNotifying || mConstructionIncomplete)
        return;
    mNotifying = true;
    const QList<ZLinearAxisCustomer *> customers = mCustomers; // handlers may change the list
    for (ZLinearAxisCustomer *customer : customers) {
        // Without notifyAll a vertical axis leaves out other axes and plot areas. For a horizontal
        // axis the flag makes no difference.
        if (!notifyAll && !mHorizontal &&
            (dynamic_cast<ZLinearAxis *>(customer) || dynamic_cast<ZPlotArea *>(customer)))
            continue;
        if (mSuppressedCustomers.contains(customer))
            continue;
        switch (notification) {
        case ScalingChanged:
            customer->AxisScalingHasChanged(*this);
            break;
        case GeometryChanged:
            customer->AxisGeometryHasChanged(*this);
            break;
        case TranslationChanged:
            customer->AxisTranslationHasChanged(*this);
            break;
        case DivisionSettingsChanged:
            customer->AxisDivisionSettingsHaveChanged(*this);
            break;
        case DeletedFromPlotArea:
            customer->AxisDeletedFromPlotArea(*this);
            break;
        case InsertedIntoPlotArea:
            customer->AxisInsertedIntoPlotArea(*this);
            break;
        case BeingDestroyed:
            customer->AxisBeingDestroyed(*this);
            break;
        case ChangingOwners:
            customer->AxisChangingOwners(*this);
            break;
        // The measurement and unit messages need data from the bundle and are left out without
        // one; the other messages do not depend on it.
        case BeginningChangeMeasurement:
            if (mBundle)
                customer->AxisBeginningChangeMeasurement(*this, GetDataToken());
            break;
        case EndingChangeMeasurement:
            if (mBundle)
                customer->AxisEndingChangeMeasurement(*this, GetDataToken());
            break;
        case ChangingUnitOfMeasure:
            if (mBundle)
                customer->AxisChangingUnitOfMeasure(*this, mCurrentUnit,
                                                    mBundle->GetCurrentUnitForInput(static_cast<unsigned>(mInputIndex)));
            break;
        case ChangingFocus:
            customer->AxisChangingFocus(*this, hasFocus());
            break;
        case HoverChange:
            customer->AxisHoverChange(*this, mHovered);
            break;
        }
    }
    // New labels may need more or less room, so space is requested after each message except a
    // hover change. mNotifying is still set, so the geometry message of a resize made straight
    // away in response is swallowed. A dying axis asks for nothing.
    if (notification != BeingDestroyed) {
        if (notification != HoverChange)
            CheckBoundsAndRequestSpace();
        update();
    }
    mNotifying = false;
}

// Limits that have just been switched on or moved are applied to the range already shown.
void ZLinearAxis::BehaviorSettingsHaveChanged() {
    if (GetEnforceMinimumAllowableUnitValue() || GetEnforceMaximumAllowableUnitValue()) {
        double minimum = mScaleValues.GetMinimum(), maximum = mScaleValues.GetMaximum();
        ClampToAllowableRange(minimum, maximum);
        mScaleValues.SetUnitMinimumAndMaximumValues(minimum, maximum);
    }
    update();
}

void ZLinearAxis::AppearanceSettingsHaveChanged() {
    if (!GetAutomaticMajorDivisions()) {
        // With a fixed number of major divisions the minor choice is fixed too: the fourth one, or
        // the last where there are fewer. Two choices give index 1, none gives 0.
        const int choices = static_cast<int>(mScaleValues.GetMinorDivisionChoices().size());
        mScaleValues.SetMinorDivisionIndex(choices >= 4 ? 3 : std::max(0, choices - 1));
        mScaleValues.SetManuallyControlMinorDivisionCount(true);
        ComputeRuler();
    }
    update();
}

// Locks the major and minor choices together, so that neither is refitted alone.
void ZLinearAxis::SetLockDivisionSettings(bool lock) {
    mLockDivisionSettings = lock;
    mScaleValues.SetManuallyControlScaleSettings(lock);
    mScaleValues.SetManuallyControlMinorDivisionCount(lock);
}

// Answers from the scale values rather than from mLockDivisionSettings;
// ScaleAxisRulerForLockedOrigin goes by this answer.
bool ZLinearAxis::GetLockDivisionSettings() const {
    return mScaleValues.GetManuallyControlScaleSettings();
}

// Drops each pointer held to the dying axis: as customer, as suppressed customer and as master.
// The cast to the customer type is needed because the lists hold that base class pointer, whose
// address may differ from the axis's own.
void ZLinearAxis::AxisBeingDestroyed(const ZLinearAxis &axis) {
    auto *customer = static_cast<ZLinearAxisCustomer *>(const_cast<ZLinearAxis *>(&axis));
    RemoveLinearAxisCustomer(customer);
    mSuppressedCustomers.removeAll(customer);
    if (&axis == mMaster)
        mMaster = nullptr;
}

// The ruler covers the whole widget, in its own coordinates. It is set before anything else
// because the divisions, the scale and the snap distance all depend on its length.
void ZLinearAxis::resizeEvent(QGraphicsSceneResizeEvent *event) {
    QGraphicsWidget::resizeEvent(event);
    mRuler = QRectF(QPointF(0, 0), event->newSize());
    // A twentieth of the ruler: 400 pixels give a snap distance of 20.
    SetSnapDistance(std::max(5.0, RulerLength()) / 20);
    PositionMeasurementSelector();
    ComputeRuler();
    UpdateUnitToPixelScale();
    UpdateScaleValueDisplayPrecision();
    NotifyCustomers(GeometryChanged, true);
}

// The scale is left alone while the owner is rearranging its axes; customers learn of the new
// position either way.
void ZLinearAxis::moveEvent(QGraphicsSceneMoveEvent *event) {
    QGraphicsWidget::moveEvent(event);
    PositionMeasurementSelector();
    if (!mOwner || mOwner->GetAxisRearrangementMode() == 0)
        UpdateUnitToPixelScale();
    NotifyCustomers(GeometryChanged, true);
}

// mHovered also selects the opacity in PaintColor and the highlight drawn while axes are being
// rearranged.
void ZLinearAxis::hoverEnterEvent(QGraphicsSceneHoverEvent *event) {
    QGraphicsWidget::hoverEnterEvent(event);
    mHovered = true;
    mInteraction = false;
    NotifyCustomers(HoverChange, true);
    if (mOwner && mOwner->GetAxisRearrangementMode() != 0)
        update();
}

void ZLinearAxis::hoverLeaveEvent(QGraphicsSceneHoverEvent *event) {
    QGraphicsWidget::hoverLeaveEvent(event);
    mHovered = false;
    mInteraction = false;
    NotifyCustomers(HoverChange, true);
    if (mOwner && mOwner->GetAxisRearrangementMode() != 0)
        update();
}

void ZLinearAxis::focusInEvent(QFocusEvent *event) {
    QGraphicsWidget::focusInEvent(event);
    NotifyCustomers(ChangingFocus, true);
    update();
}

void ZLinearAxis::focusOutEvent(QFocusEvent *event) {
    QGraphicsWidget::focusOutEvent(event);
    // An unfinished gesture is dropped, not recorded.
    delete mPendingChange;
    mPendingChange = nullptr;
    NotifyCustomers(ChangingFocus, true);
    update();
}

// ---- measurement, unit and adapter ----

void ZLinearAxis::ChangeAxisAdapter(const ZAdapterToken &adapter) {
    if (mBundle)
        mBundle->ProcessAdapterToken(static_cast<unsigned>(mInputIndex), adapter);
}

QString ZLinearAxis::GetAxisName() const {
    return mMeasurementSelector ? mMeasurementSelector->GetMeasurementName(static_cast<unsigned>(mInputIndex))
                                : QString();
}

// Announces the change while the old measurement is still connected, so customers are given the
// old token first. The closing message comes from ChangeAxisMeasurement, called here or by the
// owner.
void ZLinearAxis::SlotUserRequestMeasurementChange(IDataSelector *, ZDataToken &token) {
    NotifyCustomers(BeginningChangeMeasurement, true);
    if (mOwner)
        mOwner->UserRequestedChangeOfDisplayedMeasurement(this, token, GetDataToken());
    else
        ChangeAxisMeasurement(token);
}

// Showing further measurements is the owner's business; an axis without an owner ignores the
// request.
void ZLinearAxis::SlotUserRequestAddMeasurement(IDataSelector *, ZDataToken &token) {
    if (mOwner)
        mOwner->UserRequestedAddDisplayedMeasurement(this, token);
}

void ZLinearAxis::SlotUserRequestRemoveMeasurement(IDataSelector *, ZDataToken &token) {
    if (mOwner)
        mOwner->UserRequestedRemoveDisplayedMeasurement(this, token);
}

void ZLinearAxis::SlotUserRequestUnitChange(IDataSelector *, ZData::UnitType::Enum unit) {
    if (mOwner)
        mOwner->UserRequestedChangeOfUnitOfMeasure(this, unit);
    else
        ChangeAxisUnitOfMeasure(unit);
}

void ZLinearAxis::SlotUserRequestAdapterChange(IDataSelector *, const ZAdapterToken &adapter) {
    if (mOwner)
        mOwner->UserRequestedAdapterChange(this, adapter);
    else if (mBundle)
        ChangeAxisAdapter(adapter);
}

// Replacements flagged as similar do not concern the measurement the axis itself shows. The others
// take the same course as a choice made by the user.
void ZLinearAxis::SlotReplaceMeasurement(IDataSelector *, ZDataToken &newToken, ZDataToken &oldToken, bool similar) {
    if (similar)
        return;
    NotifyCustomers(BeginningChangeMeasurement, true);
    if (mOwner)
        mOwner->ReplaceMeasurementRequestedChangeOfDisplayedMeasurement(this, newToken, oldToken);
    else
        ChangeAxisMeasurement(newToken);
}

void ZLinearAxis::SlotReplaceAddedMeasurement(IDataSelector *, ZDataToken &newToken, ZDataToken &oldToken,
                                              bool similar) {
    if (!mOwner || similar)
        return;
    // The new measurement is already the one on input 1, so there is nothing to replace.
    if (mBundle && newToken == mBundle->GetDataTokenForInput(1))
        return;
    mOwner->ReplaceMeasurementRequestedChangeOfSimilarMeasurement(this, newToken, oldToken, false);
}

// The selector's size is part of the thickness the axis needs, so besides being placed again it
// may lead to a new request for space.
void ZLinearAxis::SlotMeasurementSelectorSizeChanged(ZDataSelectorGraphicsItem *, QSizeF) {
    PositionMeasurementSelector();
    CheckBoundsAndRequestSpace();
}

// ---- XML and undo ----

void ZLinearAxis::SaveAttributes(QDomElement &parent) {
    // The bundle and the scale values are stored inside the axis's own element, the selector
    // beside it in the parent. RestoreAttributes reads them from the same places.
    QDomElement element = parent.ownerDocument().createElement(QStringLiteral("ZLinearAxis"));
    if (element.isNull())
        return;
    if (mBundle)
        mBundle->Save(element);
    if (mMeasurementSelector)
        mMeasurementSelector->Save(parent);
    // These three are written as 1 or 0 and read back as integers; the later flags use WriteBool
    // and ReadBool. Writer and reader must stay paired.
    element.setAttribute(QStringLiteral("ZLAScalingLocked"), GetScalingLocked() ? 1 : 0);
    element.setAttribute(QStringLiteral("ZLAShowMinorDivisions"), GetShowMinorDivisions() ? 1 : 0);
    element.setAttribute(QStringLiteral("ZLAShowMajorDivisions"), GetShowMajorDivisions() ? 1 : 0);
    DomGuiUtils::WriteColor(element, QStringLiteral("ZLAMajorGridColor"), GetMajorGridColor());
    DomGuiUtils::WriteColor(element, QStringLiteral("ZLAMinorGridColor"), GetMinorGridColor());
    DomGuiUtils::WriteColor(element, QStringLiteral("ZLAScaleValueColor"), GetScaleValueColor());
    DomUtils::WriteBool(element, QStringLiteral("ZLAShowScaleValues"), GetShowScaleValues());
    DomUtils::WriteBool(element, QStringLiteral("ZLATranslationLocked"), GetTranslationLocked());
    DomUtils::WriteBool(element, QStringLiteral("ZLAShowCustomName"), mShowCustomName);
    mScaleValues.SaveAttributes(element);
    parent.appendChild(element);
}

void ZLinearAxis::RestoreAttributes(QDomElement &parent) {
    // Without the element the axis stays as it is.
    QDomElement element = parent.firstChildElement(QStringLiteral("ZLinearAxis"));
    if (element.isNull())
        return;
    if (mBundle) {
        mBundle->Open(element);
        // The label mode follows the measurement that has just been opened and is set before the
        // scale values are restored.
        mScaleValues.SetDateTimeMode(mBundle->IsInputConnectedToDateTime(mHorizontal ? 0 : 1));
    }
    if (mMeasurementSelector) {
        mMeasurementSelector->Open(parent);
        // An independent axis' selector offers no choice of measurement and so hears of no change
        // of it: it names the measurement the opened axis shows, not the one the axis had before.
        if (mHorizontal)
            mMeasurementSelector->SetDataBundle(static_cast<unsigned>(mInputIndex), mBundle);
    }
    NotifyCustomers(EndingChangeMeasurement, true);
    // Missing integers read as 0: these three become false when absent.
    SetScalingLocked(element.attribute(QStringLiteral("ZLAScalingLocked")).toInt() != 0);
    SetShowMinorDivisions(element.attribute(QStringLiteral("ZLAShowMinorDivisions")).toInt() != 0);
    SetShowMajorDivisions(element.attribute(QStringLiteral("ZLAShowMajorDivisions")).toInt() != 0);
    // Starts from the present colour and is stored only if the attribute can be read, so older
    // settings survive a missing one.
    QColor color = GetMajorGridColor();
    if (DomGuiUtils::ReadColor(element, QStringLiteral("ZLAMajorGridColor"), color))
        SetMajorGridColor(color);
    color = GetMinorGridColor();
    if (DomGuiUtils::ReadColor(element, QStringLiteral("ZLAMinorGridColor"), color))
        SetMinorGridColor(color);
    color = GetScaleValueColor();
    if (DomGuiUtils::ReadColor(element, QStringLiteral("ZLAScaleValueColor"), color))
        SetScaleValueColor(color);
    // Unlike the three integers above, flags that are absent here keep their present value.
    bool flag = false;
    if (DomUtils::ReadBool(element, QStringLiteral("ZLAShowScaleValues"), flag))
        SetShowScaleValues(flag);
    if (DomUtils::ReadBool(element, QStringLiteral("ZLATranslationLocked"), flag))
        SetTranslationLocked(flag);
    if (DomUtils::ReadBool(element, QStringLiteral("ZLAShowCustomName"), flag))
        mShowCustomName = flag;
    // The range comes last, and the scale and precision are then derived from it. With notifyAll
    // false, a vertical axis does not pass the restored scaling on to other axes or plot areas.
    mScaleValues.RestoreAttributes(element);
    UpdateUnitToPixelScale();
    UpdateScaleValueDisplayPrecision();
    NotifyCustomers(ScalingChanged, false);
}

// Takes over a complete saved state, divisions included, instead of setting a range: refitting the
// ruler could choose other divisions than the ones being restored. The limits are not applied.
void ZLinearAxis::ApplyUndoRedoSettings(const ZLinearScaleValuesStateControls &state) {
    mScaleValues.SetState(state);
    UpdateUnitToPixelScale();
    UpdateScaleValueDisplayPrecision();
    NotifyCustomers(ScalingChanged, true);
}

// ---- customers and synchronisation ----

void ZLinearAxis::SuspendCustomerNotifications(const ZLinearAxis &other) {
    auto *customer = static_cast<ZLinearAxisCustomer *>(const_cast<ZLinearAxis *>(&other));
    // Listed once at most, so a single restore ends the suspension however often it was requested.
    if (!mSuppressedCustomers.contains(customer))
        mSuppressedCustomers.append(customer);
}

void ZLinearAxis::RestoreCustomerNotifications(const ZLinearAxis &other) {
    mSuppressedCustomers.removeOne(static_cast<ZLinearAxisCustomer *>(const_cast<ZLinearAxis *>(&other)));
}

bool ZLinearAxis::GetSendNotificationToThisCustomer(ZLinearAxisCustomer *customer) const {
    return !mSuppressedCustomers.contains(customer);
}

// Gives the union of the ranges the customers would like to see: wishes of 2 to 5 and -1 to 3 make
// -1 to 5. If nobody has a usable wish the result is false and both arguments keep their values.
bool ZLinearAxis::GetCustomerDesiredUnitRange(double &minimum, double &maximum) {
    bool any = false;
    // Started at opposite extremes, so that the first wish replaces both.
    double low = std::numeric_limits<double>::max(), high = -std::numeric_limits<double>::max();
    const QList<ZLinearAxisCustomer *> customers = mCustomers;
    for (ZLinearAxisCustomer *customer : customers) {
        double a = 0, b = 0;
        // A wish that is not a finite range is no wish: it would spoil the union.
        if (!customer->GetDesiredUnitRangeForAxis(*this, a, b) || !std::isfinite(a) || !std::isfinite(b))
            continue;
        any = true;
        low = std::min(low, a);
        high = std::max(high, b);
    }
    if (any) {
        minimum = low;
        maximum = high;
    }
    return any;
}

// Ties this axis to a master, or releases it when the master is null. Both axes become customers
// of each other, and the former pair is undone on both sides first. The mode is stored before the
// first synchronisation, which depends on it.
void ZLinearAxis::SetMasterSynchronizedAxis(ZLinearAxis *master, SynchronizationMode mode) {
    if (mMaster) {
        mMaster->RemoveLinearAxisCustomer(this);
        RemoveLinearAxisCustomer(mMaster);
        mMaster = nullptr;
    }
    mMaster = master;
    mSynchronizationMode = mode;
    if (master) {
        master->AddLinearAxisCustomer(this);
        AddLinearAxisCustomer(master);
        SynchronizeToAxis(ScalingChanged, *master);
    }
}

void ZLinearAxis::SynchronizeToAxis(MappingAxisNotification notification, const ZLinearAxis &master) {
    Synchronize(notification, master, false);
}

void ZLinearAxis::SynchronizeToAxisForAutoScale(MappingAxisNotification notification, const ZLinearAxis &master) {
    Synchronize(notification, master, true);
}

// Brings this axis into line with its master. Depending on the mode it copies the whole scale,
// moves zero to the master's zero, or keeps its own values on the master's gridlines. It then
// passes the same message on to its own customers.
void ZLinearAxis::Synchronize(MappingAxisNotification notification, const ZLinearAxis &master, bool forAutoScale) {
    const SynchronizationMode mode = mSynchronizationMode;
    // Automatic scaling treats an aligned origin like a copied scale. The state is taken over
    // whole, so the divisions are the master's and are not refitted.
    if (mode == CopyScale || (forAutoScale && mode == AlignOrigin)) {
        master.GetTickLocations(mMajorTickLines, mMinorTickLines);
        mScaleValues.SetState(master.mScaleValues.GetState());
        mFormatter = master.mFormatter;
        if (mHorizontal) {
            mRuler.setWidth(master.mRuler.width());
            mRuler.setHeight(master.mRuler.height());
        }
        UpdateUnitToPixelScale();
        UpdateScaleValueDisplayPrecision();
    } else if (mode == AlignOrigin) {
        // Only the position is matched; the axis keeps a scale of its own. The master's pixel is
        // cut to a whole number.
        SetOriginLocationInPixelSpace(static_cast<int>(master.ValueToPixel(0)));
    } else if (mode == AlignGridlines) {
        // The division message alone is not acted on in this mode. A translation needs no new
        // divisions, so it takes the short way of copying the lines and moving zero.
        if (notification == DivisionSettingsChanged)
            return;
        if (notification == TranslationChanged) {
            master.GetTickLocations(mMajorTickLines, mMinorTickLines);
            SetOriginLocationInPixelSpace(static_cast<int>(master.ValueToPixel(0)));
        } else if (!SynchronizeGridlines(notification, master)) {
            return;
        }
    } else {
        return;
    }
    NotifyCustomers(notification, false);
}

namespace {

// Tells the scale values where zero lies in the range: -3 to 10 is mostly positive, -10 to 3
// mostly negative. A symmetric range counts as positive, and one that starts at 0 as at or above
// zero.
ZLinearAxisTypes::ScaleValueDistribution::Enum DistributionOf(double minimum, double maximum) {
    using namespace ZLinearAxisTypes::ScaleValueDistribution;
    if (minimum >= 0)
        return AtOrAboveZero;
    if (maximum <= 0)
        return BelowZero;
    return -minimum > maximum ? SpansMostlyNegative : SpansMostlyPositive;
}

} // namespace

// Sets a range without letting the ruler be refitted, which could choose new divisions and lose
// the ones just agreed with another axis. The ends, the width and the last commanded range are set
// together so that they stay consistent.
void ZLinearAxis::TakeRangeKeepingDivisions(double minimum, double maximum) {
    ZLinearScaleValuesStateControls state = mScaleValues.GetState();
    state.minimumUnitValue = minimum;
    state.maximumUnitValue = maximum;
    state.unitRange = maximum - minimum;
    state.lastCommandedMinimum = minimum;
    state.lastCommandedMaximum = maximum;
    mScaleValues.SetState(state);
}

// Puts this axis's gridlines on the master's pixels while giving them round values of its own: it
// asks for the same number of divisions, takes the pixel spacing from the master's lines and
// computes the range that fits both. False means that the master has no usable spacing.
bool ZLinearAxis::SynchronizeGridlines(MappingAxisNotification, const ZLinearAxis &master) {
    QVector<QLineF> major, minor;
    master.GetTickLocations(major, minor);
    // One gridline gives no spacing to copy.
    if (major.size() < 2)
        return false;
    // The lines are positions on the master's ruler, so the length has to agree before they mean
    // the same here.
    if (mHorizontal && mRuler.width() != master.mRuler.width())
        mRuler.setWidth(master.mRuler.width());
    if (!mHorizontal && mRuler.height() != master.mRuler.height())
        mRuler.setHeight(master.mRuler.height());
    mMajorTickLines = major;
    mMinorTickLines = minor;
    const ZLinearScaleValues &theirs = master.mScaleValues;
    const double minors = master.mMinorDivisionsEnabled ? theirs.GetNumberOfMinorDivisions() : 0;
    const double size = theirs.GetMajorDivisionSize();
    if (!(size > 0))
        return false;
    // The first line is passed as a count of divisions from zero: a first value of -20 with
    // divisions of 10 is -2.
    const int count = static_cast<int>(major.size());
    if (mScaleValues.SetRequiredNumberOfDivisions(count, minors, theirs.GetFirstMajorDivisionValue() / size,
                                                  DistributionOf(theirs.GetMinimum(), theirs.GetMaximum())) > 0) {
        const double first = mHorizontal ? major.first().x1() : major.first().y1();
        const double last = mHorizontal ? major.last().x1() : major.last().y1();
        // Pixels per unit from the copied spacing. Five lines over 400 pixels and an own division
        // of 2 give 400 / (4 * 2) = 50; with the master's zero at pixel 100 on a ruler from 0 to
        // 400 the range becomes -2 to 6.
        const double scale = std::fabs((last - first) / ((count - 1) * mScaleValues.GetMajorDivisionSize()));
        const double zero = master.ValueToPixel(0);
        double newMinimum, newMaximum;
        // Pixel coordinates grow to the right but downwards, so on a vertical ruler the top edge
        // gives the maximum.
        if (mHorizontal) {
            newMinimum = (mRuler.x() - zero) / scale;
            newMaximum = (mRuler.x() + mRuler.width() - zero) / scale;
        } else {
            newMaximum = (zero - mRuler.y()) / scale;
            newMinimum = (zero - (mRuler.y() + mRuler.height())) / scale;
        }
        // A range beyond the limits is refused whole. Cutting one end would change the scale and
        // take the lines off the master's.
        const bool refused = (GetEnforceMaximumAllowableUnitValue() && newMaximum > GetMaximumAllowableUnitValue()) ||
                             (GetEnforceMinimumAllowableUnitValue() && newMinimum < GetMinimumAllowableUnitValue());
        if (!refused && IsUsableRange(newMinimum, newMaximum) && newMaximum > newMinimum) {
            TakeRangeKeepingDivisions(newMinimum, newMaximum);
            UpdateUnitToPixelScale();
            UpdateScaleValueDisplayPrecision();
        }
    }
    // Corrects what is left when the two zeros do not fall in the same pixel, for instance because
    // the range was refused.
    const double zero = master.ValueToPixel(0);
    if (std::isfinite(zero) && std::floor(ValueToPixel(0)) != std::floor(zero))
        SetOriginLocationInPixelSpace(static_cast<int>(zero));
    return true;
}

// Takes over divisions chosen elsewhere and makes the range cover exactly those: a first line at 0
// and 4 divisions of 5 give 0 to 20. A range beyond the limits is not taken. The scale and the
// space needed are brought up to date in either case.
void ZLinearAxis::SetRequiredDivisionSettings(double majorTickCount, double minorCount, double firstMajorIndex,
                                              ScaleValueDistribution distribution) {
    mScaleValues.SetRequiredNumberOfDivisions(majorTickCount, minorCount, firstMajorIndex, distribution);
    const double span = mScaleValues.GetMajorDivisionSize() *
                        (mMajorDivisionsEnabled ? mScaleValues.GetNumberOfMajorDivisions() : 0);
    // No span, no range to take: the range stays as it is.
    if (span != 0 && std::isfinite(span)) {
        const double low = mScaleValues.GetFirstMajorDivisionValue();
        const double high = low + span;
        const bool refused = (GetEnforceMaximumAllowableUnitValue() && high > GetMaximumAllowableUnitValue()) ||
                             (GetEnforceMinimumAllowableUnitValue() && GetMinimumAllowableUnitValue() > low);
        if (!refused && low != high && IsUsableRange(low, high)) {
            TakeRangeKeepingDivisions(std::min(low, high), std::max(low, high));
            UpdateScaleValueDisplayPrecision();
        }
    }
    UpdateUnitToPixelScale();
    CheckBoundsAndRequestSpace();
}

// Follows incoming data: if the span from low to high is not wholly in view, the range grows,
// turns a page or slides, as the mechanism says. It returns true only when the range was changed.
bool ZLinearAxis::BringUnitMinimumAndMaximumValuesIntoView(double low, double high) {
    const AutomaticScalingMechanism set = mAutomaticScalingMechanism;
    // A locked scale may not change its width, so paging replaces whatever is set. Following that
    // is switched off stays off, because the test below looks at the setting itself.
    const AutomaticScalingMechanism mechanism = GetScalingLocked() ? Page : set;
    if (!mOwner || !mOwner->GetShouldRespondToDataChanges() || set == None || !std::isfinite(low) ||
        !std::isfinite(high))
        return false;
    const double minimum = mScaleValues.GetMinimum(), maximum = mScaleValues.GetMaximum();
    if (minimum <= low && high <= maximum)
        return false;
    const double range = maximum - minimum;
    double newMinimum = minimum, newMaximum = maximum;
    switch (mechanism) {
    // Each end that is passed moves out to the data plus a margin, and the other stays. With a
    // seventh, 0 to 70 and data at 75 give a margin of 10 and a maximum of 85.
    case GrowSeventh:
    case GrowFivePixels:
    case GrowExact: {
        const double margin = mechanism == GrowSeventh ? range / 7
                              : mechanism == GrowFivePixels ? PixelChangeToValueChange(5)
                                                            : 0.0;
        if (minimum > low)
            newMinimum = low - margin;
        if (high > maximum)
            newMaximum = high + margin;
        break;
    }
    // The new page starts where the data left the old one: 0 to 10 and data at 12 give 12 to 22.
    // If both ends are passed, the upper one decides.
    case Page:
        if (mHorizontal) {
            if (minimum > low) {
                newMinimum = low - range;
                newMaximum = low;
            }
            if (high > maximum) {
                newMinimum = high;
                newMaximum = high + range;
            }
            break;
        }
        // A vertical axis does not turn pages; it slides just far enough, so 0 to 10 with data at
        // 12 becomes 2 to 12.
        [[fallthrough]];
    case Slide:
        if (minimum > low) {
            newMinimum = low;
            newMaximum = low + range;
        }
        if (high > maximum) {
            newMinimum = high - range;
            newMaximum = high;
        }
        break;
    default:
        return false;
    }
    ClampToAllowableRange(newMinimum, newMaximum);
    const double minors = mScaleValues.GetNumberOfMinorDivisions();
    // The smallest move worth a redraw is a tenth of a minor division: major divisions of 5 with 5
    // minor ones give 0.1. Without minor divisions the major one is used.
    const double t = mScaleValues.GetMajorDivisionSize() / (minors > 0 ? minors : 1) / 10;
    if (!(minimum - newMinimum > t || newMaximum - maximum > t)) {
        // Moves this small are held back to spare redraws, yet the data must come into view:
        // the end the data leaves moves by t instead (a sliding range moves whole).
        if (!(t > 0) || !std::isfinite(t))
            return false;
        // With a maximum of 10, exact growth, data at 10.02 and t of 0.1, the missing 0.08 is
        // added and the maximum becomes 10.1. A minimum that had already moved up gets the same
        // 0.08, which keeps a sliding range's width.
        if (high > maximum) {
            const double extra = t - (newMaximum - maximum);
            newMaximum += extra;
            if (newMinimum > minimum)
                newMinimum += extra;
        }
        if (low < minimum) {
            const double extra = t - (minimum - newMinimum);
            newMinimum -= extra;
            if (newMaximum < maximum)
                newMaximum -= extra;
        }
        ClampToAllowableRange(newMinimum, newMaximum);
        // The limits may have taken back the whole move; then nothing has changed.
        if (!(minimum - newMinimum > 0 || newMaximum - maximum > 0))
            return false;
    }
    if (!IsUsableRange(newMinimum, newMaximum) || !InternalSetUnitMinimumAndMaximumValues(newMinimum, newMaximum, true))
        return false;
    NotifyCustomers(ScalingChanged, true);
    return true;
}

void ZLinearAxis::AxisDivisionSettingsHaveChanged(const ZLinearAxis &) {
    if (!mNotifying)
        update();
}

// The test of mNotifying keeps an axis from following its master while it is sending messages
// itself. A vertical axis does not follow in this way; it is repainted only.
void ZLinearAxis::AxisScalingHasChanged(const ZLinearAxis &axis) {
    // Only the master drives a slave; other axes among the customers are told, not followed.
    if (!mNotifying && mHorizontal && &axis == mMaster)
        SynchronizeToAxis(ScalingChanged, axis);
    update();
}

void ZLinearAxis::AxisTranslationHasChanged(const ZLinearAxis &axis) {
    if (!mNotifying && mHorizontal && &axis == mMaster)
        SynchronizeToAxis(TranslationChanged, axis);
    update();
}

// There is no test for the master here, so a new measurement is taken from whichever axis reports
// it. The scope object lives until the change is complete and so covers the notifications sent on
// the way; the opening message goes out before it exists.
void ZLinearAxis::AxisEndingChangeMeasurement(const ZLinearAxis &axis, const ZDataToken &token) {
    NotifyCustomers(BeginningChangeMeasurement, true);
    ZSuspendNotificationsAutomator suspended(*this, axis);
    if (mOwner)
        mOwner->SynchronizedAxisRequestedChangeOfDisplayedMeasurement(this, token);
    else
        ChangeAxisMeasurement(token);
}

// Same course for the unit: the owner decides if there is one, otherwise the axis converts itself.
void ZLinearAxis::AxisChangingUnitOfMeasure(const ZLinearAxis &axis, ZData::UnitType::Enum,
                                            ZData::UnitType::Enum newUnit) {
    ZSuspendNotificationsAutomator suspended(*this, axis);
    if (mOwner)
        mOwner->SynchronizedAxisRequestedChangeOfUnitOfMeasure(this, newUnit);
    else
        ChangeAxisUnitOfMeasure(newUnit);
}

// ---- drawing ----

QColor ZLinearAxis::PaintColor(const QColor &stored) const {
    // A fading axis is drawn more strongly the more attention it has: 220 with focus, 128 under
    // the mouse, 64 otherwise. This replaces any opacity stored in the colour.
    if (!mFade)
        return stored;
    QColor color = stored;
    color.setAlpha(hasFocus() ? 220 : mHovered ? 128 : 64);
    return color;
}

void ZLinearAxis::GetTickLocations(QVector<QLineF> &major, QVector<QLineF> &minor) const {
    if (mHorizontal)
        GetTickLocationsForHorizontalAxis(major, minor);
    else
        GetTickLocationsForVerticalAxis(major, minor);
}

namespace {
// Far more gridlines than any ruler shows: a guard against a degenerate division size.
constexpr int MaximumTicks = 4096;
} // namespace

// Lists tick lines from the first major value up to the maximum. Both lists are emptied first, so
// an unusable division size gives no lines. Each tick carries its own minor ones after it, and
// nothing is placed before the first major tick.
void ZLinearAxis::GetTickLocationsForHorizontalAxis(QVector<QLineF> &major, QVector<QLineF> &minor) const {
    major.clear();
    minor.clear();
    const bool far = GetTicksOnFarSide();
    const double baseline = far ? mRuler.bottom() : mRuler.top();
    const double majorEnd = far ? baseline - GetMajorTickLength() : baseline + GetMajorTickLength();
    const double minorEnd = far ? baseline - GetMinorTickLength() : baseline + GetMinorTickLength();
    const double size = mScaleValues.GetMajorDivisionSize();
    const double first = mScaleValues.GetFirstMajorDivisionValue();
    const double maximum = mScaleValues.GetMaximum();
    if (!(size > 0) || !std::isfinite(size) || !std::isfinite(first))
        return;
    const int m = mMinorDivisionsEnabled ? static_cast<int>(mScaleValues.GetNumberOfMinorDivisions()) : 0;
    for (int i = 0; i < MaximumTicks; ++i) {
        // Multiplied out for each tick, because adding the size repeatedly would pile up rounding
        // errors.
        const double v = first + i * size;
        // Written as a negation so that a value that is not a number ends the loop as well.
        if (!(v <= maximum))
            break;
        const double x = ValueToPixel(v);
        major.append(QLineF(x, baseline, x, majorEnd));
        // m minor divisions need m - 1 lines between two major ones: 5 divisions of a size of 10
        // give lines at 2, 4, 6 and 8.
        for (int k = 1; m > 1 && k < m; ++k) {
            const double mx = ValueToPixel(v + k * size / m);
            minor.append(QLineF(mx, baseline, mx, minorEnd));
        }
    }
}

// Works like the horizontal version, but goes by the number of major divisions instead of stopping
// at the maximum, and gives no lines at all when major divisions are switched off.
void ZLinearAxis::GetTickLocationsForVerticalAxis(QVector<QLineF> &major, QVector<QLineF> &minor) const {
    major.clear();
    minor.clear();
    if (!mMajorDivisionsEnabled)
        return;
    const bool far = GetTicksOnFarSide();
    const double baseline = far ? mRuler.left() : mRuler.right();
    const double majorEnd = far ? baseline + GetMajorTickLength() : baseline - GetMajorTickLength();
    const double minorEnd = far ? baseline + GetMinorTickLength() : baseline - GetMinorTickLength();
    const double size = mScaleValues.GetMajorDivisionSize();
    const double first = mScaleValues.GetFirstMajorDivisionValue();
    const double n = std::trunc(mScaleValues.GetNumberOfMajorDivisions());
    if (!(size > 0) || !std::isfinite(size) || !std::isfinite(first) || !(n > 0))
        return;
    const int m = mMinorDivisionsEnabled ? static_cast<int>(mScaleValues.GetNumberOfMinorDivisions()) : 0;
    const int count = static_cast<int>(std::min<double>(n, MaximumTicks));
    for (int i = 0; i < count; ++i) {
        const double v = first + i * size;
        const double y = ValueToPixel(v);
        major.append(QLineF(baseline, y, majorEnd, y));
        for (int k = 1; m > 1 && k < m; ++k) {
            const double my = ValueToPixel(v + k * size / m);
            minor.append(QLineF(baseline, my, minorEnd, my));
        }
    }
}

// The rectangles date from the last paint, so the answer describes what is on the screen and is
// false before the first drawing.
bool ZLinearAxis::IsOverScaleValue(QPointF point) const {
    return std::any_of(mLabelRects.cbegin(), mLabelRects.cend(),
                       [&point](const QRectF &rect) { return rect.contains(point); });
}

// Adds up the thickness the axis needs across its length, from the ticks, the labels and the
// selector, stores it, and tells whether the present size should change. The least thickness is
// 15.
bool ZLinearAxis::UpdateCriticalDimenson() {
    const QRectF maximumLabel = MeasureText(GetTickTextValue(mScaleValues.GetMaximum(), false));
    const QRectF minimumLabel = MeasureText(GetTickTextValue(mScaleValues.GetMinimum(), false));
    double sum = GetShowMajorDivisions() ? GetMajorTickLength() : GetShowMinorDivisions() ? GetMinorTickLength() : 0;
    if (GetShowScaleValues()) {
        sum += GetScaleValueGap();
        sum += mHorizontal ? std::max(maximumLabel.height(), minimumLabel.height())
                           : 1.5 * std::max(maximumLabel.width(), minimumLabel.width());
    }
    if (mMeasurementSelector) {
        // The selector's own rectangle is mapped into the axis, so a rotated selector counts with
        // the width and height it really covers.
        const QSizeF selector =
            mapRectFromItem(mMeasurementSelector, QRectF(QPointF(0, 0), mMeasurementSelector->size())).size();
        sum += mExtraThickness + (mHorizontal ? selector.height() : selector.width()) + mSelectorMargin;
    }
    mCriticalDimension = std::max(15.0, sum);
    const double thickness = mHorizontal ? size().height() : size().width();
    // Too little room is reported at once, spare room only beyond 10 pixels. This keeps small
    // changes of label size from resizing the axis back and forth: with 50 needed, 58 is kept and
    // 65 is not.
    return mCriticalDimension > thickness || std::fabs(mCriticalDimension - thickness) > 10;
}

// Without a container there is nobody to ask, and the thickness is then not computed here.
void ZLinearAxis::CheckBoundsAndRequestSpace() {
    if (!mContainer || !UpdateCriticalDimenson())
        return;
    if (mHorizontal)
        mContainer->RequestVerticalSizeChange(this, 1.0);
    else
        mContainer->RequestHorizontalSizeChange(this, 1.0);
}

// Centres the selector along the axis. A vertical one extends upwards from its position: on a
// height of 300 a selector covering 100 is placed at 200 and fills 100 to 200.
void ZLinearAxis::PositionMeasurementSelector() {
    if (!mMeasurementSelector)
        return;
    const QSizeF selector =
        mapRectFromItem(mMeasurementSelector, QRectF(QPointF(0, 0), mMeasurementSelector->size())).size();
    const double w = selector.width(), h = selector.height();
    const double W = size().width(), H = size().height(), m = mSelectorMargin;
    const bool far = GetTicksOnFarSide();
    // The selector sits on the side away from the ticks; a vertical one is drawn rotated, its
    // position being its bottom-left corner.
    if (mHorizontal)
        mMeasurementSelector->setPos(W / 2 - w / 2, far ? m : H - h - m);
    else
        mMeasurementSelector->setPos(far ? W - m - w : m, std::max(0.0, H / 2 + h / 2));
}

// Draws the scale first and then at most one frame over it. The highlight for moving an axis
// appears on a hovered vertical axis in mode 1; the focus frame is left out for any axis that can
// be moved at the time.
void ZLinearAxis::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    painter->setBrush(Qt::NoBrush);
    const QRectF frame = rect().adjusted(3, 3, -3, -3);
    painter->setFont(GetAxisFont());
    if (mHorizontal)
        DrawHorizontal(*painter);
    else
        DrawVertical(*painter);
    const int rearranging = mOwner ? mOwner->GetAxisRearrangementMode() : 0;
    if (rearranging != 0 && mOwner->IsThisAxisMoveable(this)) {
        if (!mHorizontal && rearranging == 1 && mHovered) {
            QColor fill(QStringLiteral("lightYellow"));
            fill.setAlpha(128);
            QColor outline(QStringLiteral("darkRed"));
            outline.setAlpha(128);
            painter->setPen(QPen(outline, 3, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
            painter->setBrush(fill);
            painter->drawRect(frame);
        }
    } else if (hasFocus()) {
        painter->setPen(QPen(QColor(188, 202, 255, 180), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect().adjusted(2, 2, -2, -2));
    }
}

namespace {

// Numbers are forced to run left to right, even in a right-to-left layout, when they contain
// English digits. Other text there is left to the layout.
int TextDirectionFlags(const QString &text) {
    if (QGuiApplication::layoutDirection() == Qt::RightToLeft && !QStringHelper::StringContainsEnglishDigits(text))
        return 0;
    return Qt::TextForceLeftToRight;
}

// The labels an axis draws, as indices into its candidates: every k-th division on the multiples
// of k divisions, for the smallest k that keeps the starts of neighbouring labels at least room
// apart. End labels are kept inside the ruler and so may crowd their neighbours even where the
// divisions alone would leave room. divisions[i] is candidate i's value in divisions from zero.
QVector<int> LabelsThatFit(const QVector<double> &starts, const QVector<double> &divisions, double room) {
    // With divisions 0 to 6 whose labels start 20 apart and a room of 50, steps of 1 and 2 leave
    // 20 and 40 and fail; step 3 leaves 60, so 0, 3 and 6 are labelled. Counting from zero rather
    // than from the first label keeps the same values labelled while the range moves.
    const int n = starts.size();
    for (int k = 1; k <= n; ++k) {
        QVector<int> chosen;
        for (int i = 0; i < n; ++i)
            if (std::fmod(std::fabs(divisions.at(i)), double(k)) == 0.0)
                chosen.append(i);
        bool fits = !chosen.isEmpty();
        for (int c = 1; fits && c < chosen.size(); ++c)
            fits = std::fabs(starts.at(chosen.at(c)) - starts.at(chosen.at(c - 1))) >= room;
        if (fits)
            return chosen;
    }
    // If no step fits, the first label is drawn alone, so that the axis is not left without any
    // number.
    return n > 0 ? QVector<int>{0} : QVector<int>();
}

} // namespace

// Draws the labels and then the tick lines, and records the label boxes for IsOverScaleValue. The
// lines are computed afresh from the scale values on each paint.
void ZLinearAxis::DrawHorizontal(QPainter &painter) {
    QVector<QLineF> major, minor;
    GetTickLocations(major, minor);
    // Measured in the full format because the first label may carry it; the boxes all share the
    // wider of the two widths.
    const QRectF maximumLabel = MeasureText(GetTickTextValue(mScaleValues.GetMaximum(), true));
    const QRectF minimumLabel = MeasureText(GetTickTextValue(mScaleValues.GetMinimum(), false));
    double fontHeight = QFontMetricsF(GetAxisFont()).height();
    if (!(fontHeight > 0))
        fontHeight = 16;
    const double boxWidth = std::max(maximumLabel.width(), minimumLabel.width());
    mLabelRects.clear();
    const bool far = GetTicksOnFarSide();
    const double baseline = far ? mRuler.bottom() : mRuler.top();
    if (GetShowScaleValues()) {
        painter.setPen(PaintColor(GetScaleValueColor()));
        painter.setRenderHint(QPainter::Antialiasing, true);
        const double distance = GetScaleValueGap() + (GetShowMajorDivisions()   ? GetMajorTickLength()
                                                      : GetShowMinorDivisions() ? GetMinorTickLength()
                                                                                : 0.0);
        const double size = mScaleValues.GetMajorDivisionSize();
        QVector<double> values, lefts, divisions;
        for (int i = 0; i < major.size(); ++i) {
            // Ticks more than 2 pixels outside the ruler get no label. The value is still computed
            // from the tick's index i, so skipping some does not shift the others.
            const double x = major.at(i).x1();
            if (x < mRuler.left() - 2 || x > mRuler.right() + 2)
                continue;
            const double v = mScaleValues.GetFirstMajorDivisionValue() + i * size;
            // Centred on its tick, then held 3 pixels inside the ruler: on a ruler of 400 with
            // labels 60 wide, a tick at 395 has its label at 337 instead of 365. If the ruler is
            // too short for both edges, the left one wins.
            double left = x - boxWidth / 2;
            left = std::min(left, mRuler.right() - 3 - boxWidth);
            left = std::max(left, mRuler.left() + 3);
            values.append(v);
            lefts.append(left);
            // Rounded to whole divisions because LabelsThatFit looks for exact multiples, and a
            // quotient such as 2.9999999 would be missed.
            divisions.append(size > 0 ? std::round(v / size) : double(i));
        }
        // Neighbouring labels keep the room the ruler gives each division: the wider label and 5.
        const double room = std::max(32.0, std::ceil(boxWidth)) + 5;
        bool firstLabel = true;
        for (int c : LabelsThatFit(lefts, divisions, room)) {
            // The first label drawn asks for the full format, so that a date axis states its date
            // once and the rest stay short.
            const QString text = GetTickTextValue(values.at(c), firstLabel);
            firstLabel = false;
            const QRectF box(lefts.at(c), far ? baseline - distance - fontHeight : baseline + distance, boxWidth,
                             fontHeight);
            painter.drawText(box, Qt::AlignHCenter | (far ? Qt::AlignBottom : Qt::AlignTop) | TextDirectionFlags(text),
                             text);
            mLabelRects.append(box);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    if (GetShowMajorDivisions()) {
        painter.setPen(QPen(PaintColor(GetMajorGridColor()), 1, Qt::SolidLine));
        painter.drawLines(major);
    }
    if (GetShowMinorDivisions()) {
        painter.setPen(QPen(PaintColor(GetMinorGridColor()), 1, Qt::SolidLine));
        painter.drawLines(minor);
    }
}

// Vertical counterpart of DrawHorizontal. The labels are right-aligned in a column of common width
// beside the ticks, and none uses the full date format, so both ends are measured in the short
// one.
void ZLinearAxis::DrawVertical(QPainter &painter) {
    QVector<QLineF> major, minor;
    GetTickLocations(major, minor);
    const QRectF maximumLabel = MeasureText(GetTickTextValue(mScaleValues.GetMaximum(), false));
    const QRectF minimumLabel = MeasureText(GetTickTextValue(mScaleValues.GetMinimum(), false));
    double fontHeight = QFontMetricsF(GetAxisFont()).height();
    if (!(fontHeight > 0))
        fontHeight = 16;
    const double boxWidth = std::max(maximumLabel.width(), minimumLabel.width());
    mLabelRects.clear();
    const bool far = GetTicksOnFarSide();
    const double baseline = far ? mRuler.left() : mRuler.right();
    if (GetShowScaleValues()) {
        painter.setPen(PaintColor(GetScaleValueColor()));
        painter.setRenderHint(QPainter::Antialiasing, true);
        const double distance = GetScaleValueGap() + (GetShowMajorDivisions()   ? GetMajorTickLength()
                                                      : GetShowMinorDivisions() ? GetMinorTickLength()
                                                                                : 0.0);
        const double size = mScaleValues.GetMajorDivisionSize();
        QVector<double> values, tops, divisions;
        for (int i = 0; i < major.size(); ++i) {
            const double y = major.at(i).y1();
            if (y < mRuler.top() - 2 || y > mRuler.bottom() + 2)
                continue;
            const double v = mScaleValues.GetFirstMajorDivisionValue() + i * size;
            // Centred on the tick and kept 3 pixels inside the ruler, so the labels at the two
            // ends are not cut off by the clipping.
            double top = y - fontHeight / 2;
            top = std::min(top, mRuler.bottom() - 3 - fontHeight);
            top = std::max(top, mRuler.top() + 3);
            values.append(v);
            tops.append(top);
            divisions.append(size > 0 ? std::round(v / size) : double(i));
        }
        // A line of text and a quarter of one between labels, so that no two lines touch.
        const double room = fontHeight * 1.25;
        for (int c : LabelsThatFit(tops, divisions, room)) {
            const QString text = GetTickTextValue(values.at(c), false);
            // The column lies on the side the ticks point to, beyond their tips and the gap.
            const QRectF box(far ? baseline + distance : baseline - distance - boxWidth, tops.at(c), boxWidth,
                             fontHeight);
            painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter | TextDirectionFlags(text), text);
            mLabelRects.append(box);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    if (GetShowMajorDivisions()) {
        painter.setPen(QPen(PaintColor(GetMajorGridColor()), 1, Qt::SolidLine));
        painter.drawLines(major);
    }
    if (GetShowMinorDivisions()) {
        painter.setPen(QPen(PaintColor(GetMinorGridColor()), 1, Qt::SolidLine));
        painter.drawLines(minor);
    }
}
