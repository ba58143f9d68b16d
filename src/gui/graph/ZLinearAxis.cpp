#include "gui/graph/ZLinearAxis.h"

#include "gui/graph/ZPlotArea.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZUnitConverter.h"
#include "data/core/IRepository.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/ZUnitManager.h"
#include "data/core/ZDataValue.h"
#include "data/measurements/IDataSource.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"

#include <QCursor>
#include <QDebug>
#include <QFontMetricsF>
#include <QGraphicsSceneResizeEvent>

#include <algorithm>
#include <cmath>
#include <limits>

int ZLinearAxis::sCountOfAxes = 0;

namespace {

using BundleDeletedDelegate =
    ZTwoArgDelegate<ZLinearAxis, ZLinearAxis, ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &>;

bool IsUsableEnd(double x) {
    return ZDoubleHelper::IsValid(x);
}

bool IsUsableRange(double a, double b) {
    return IsUsableEnd(a) && IsUsableEnd(b) && std::isfinite(b - a) && std::isfinite(a - b);
}

} // namespace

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
    UpdateUnitToPixelScale();
    UpdateScaleValueDisplayPrecision();
}

ZLinearAxis::~ZLinearAxis() {
    if (mBundle) {
        mBundle->BundleDeleted.RemoveDelegate(BundleDeletedDelegate(this, &ZLinearAxis::OnBundleDeleted));
        ZData::IRepository *repository = ZData::Repository();
        if (mOwnsBundle && repository)
            repository->ReleaseBundleInterface(mBundle);
        mBundle = nullptr;
    }
    // Customers let go while the axis is still whole.
    NotifyCustomers(BeingDestroyed, true);
}

void ZLinearAxis::ConstructionCompleteInitialization() {
    mInputIndex = mHorizontal ? 0 : 1;
    mConstructionIncomplete = false;
}

void ZLinearAxis::OnBundleDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &args) {
    if (!mBundle || args.GetBundle() != static_cast<ZData::IDataBundle *>(mBundle))
        return;
    mBundle = nullptr;
    mOwnsBundle = false;
}

ZDataToken ZLinearAxis::GetDataToken() const {
    return mBundle ? mBundle->GetDataTokenForInput(static_cast<unsigned>(mInputIndex)) : ZDataToken();
}

void ZLinearAxis::ChangeAxisMeasurement(const ZDataToken &token) {
    if (mOwner && mHorizontal && mOwner->AxisShouldResetRange(token))
        SetUnitMinimumAndMaximumValues(0, 10);
    if (!mBundle)
        return;
    mBundle->ConnectInputToData(static_cast<unsigned>(mInputIndex), token);
    if (mBundle->IsInputConnectedToDateTime(0)) {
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
    const auto converted = [&converter](double value) {
        ZDataValue v(value);
        converter.ConvertDataValueOut(v);
        return v.IsEmpty() || v.IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : v.GetNumber();
    };
    const double minimum = converted(mScaleValues.GetMinimum());
    const double maximum = converted(mScaleValues.GetMaximum());
    // The converted range is part of the unit change: customers hear of it once, as notification 10.
    const bool incomplete = std::exchange(mConstructionIncomplete, true);
    if (IsUsableRange(minimum, maximum))
        InternalSetUnitMinimumAndMaximumValues(minimum, maximum, true);
    mConstructionIncomplete = incomplete;
    if (mBundle->SetUnitForInput(input, unit) == ZData::DataError::NoError)
        NotifyCustomers(ChangingUnitOfMeasure, true);
}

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

double ZLinearAxis::PixelChangeToValueChange(int pixels, double minimum, double maximum) const {
    if (!std::isfinite(minimum) || !std::isfinite(maximum))
        return 0;
    const double t = std::max(5.0, RulerLength()) / (maximum - minimum);
    if (!(t > 0) || !std::isfinite(t))
        return 0;
    return pixels / t;
}

void ZLinearAxis::SetOriginLocationInPixelSpace(int pixel) {
    // Kept in doubles: the pixel of zero may lie far outside what an int holds.
    const double zero = std::trunc(ValueToPixel(0));
    if (!std::isfinite(zero))
        return;
    TranslateAxisRulerPixelSpace(static_cast<double>(pixel) - zero, false);
}

void ZLinearAxis::ClampToAllowableRange(double &minimum, double &maximum) const {
    if (GetEnforceMinimumAllowableUnitValue() && GetMinimumAllowableUnitValue() > minimum)
        minimum = GetMinimumAllowableUnitValue();
    if (GetEnforceMaximumAllowableUnitValue() && maximum > GetMaximumAllowableUnitValue())
        maximum = GetMaximumAllowableUnitValue();
}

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

bool ZLinearAxis::AllowMinimumUnitValueChange(double newMinimum) const {
    if (!GetEnforceMinimumAllowableUnitValue())
        return true;
    if (mScaleValues.GetMinimum() > GetMinimumAllowableUnitValue())
        return true;
    // A minimum already beyond its limit may move back towards it, not further out.
    return !(newMinimum < std::min(GetMinimumAllowableUnitValue(), mScaleValues.GetMinimum()));
}

bool ZLinearAxis::AllowMaximumUnitValueChange(double newMaximum) const {
    if (!GetEnforceMaximumAllowableUnitValue())
        return true;
    if (mScaleValues.GetMaximum() < GetMaximumAllowableUnitValue())
        return true;
    return !(newMaximum > std::max(GetMaximumAllowableUnitValue(), mScaleValues.GetMaximum()));
}

bool ZLinearAxis::TranslateAxisRulerDataSpace(double delta, bool notify) {
    if (GetTranslationLocked() || !std::isfinite(delta))
        return false;
    if (!mHorizontal)
        delta = -delta;
    const double minimum = mScaleValues.GetMinimum(), maximum = mScaleValues.GetMaximum();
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
    ClampToAllowableRange(newMinimum, newMaximum);
    if (!InternalSetUnitMinimumAndMaximumValues(newMinimum, newMaximum, true))
        return false;
    if (notify)
        NotifyCustomers(TranslationChanged, true);
    return true;
}

bool ZLinearAxis::TranslateAxisRulerPixelSpace(double pixels, bool notify) {
    if (pixels == 0 || mUnitToPixelScale == 0)
        return false;
    return TranslateAxisRulerDataSpace(pixels / mUnitToPixelScale, notify);
}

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

void ZLinearAxis::SetScale(double pixelsPerUnit) {
    mUnitToPixelScale = (pixelsPerUnit > 0 && ZDoubleHelper::IsValid(pixelsPerUnit)) ? pixelsPerUnit : 1.0;
}

void ZLinearAxis::UpdateUnitToPixelScale() {
    double s = std::max(5.0, RulerLength()) / mScaleValues.GetRange();
    if (!(s > 0))
        s = 0.1;
    if (!std::isfinite(s))
        s = std::numeric_limits<double>::max();
    mUnitToPixelScale = s;
    mZeroThreshold = PixelChangeToValueChange(3);
    mFormatter.SetSymmetricalZeroLevelThresholds(mZeroThreshold, false);
}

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

void ZLinearAxis::AddPleasingBorder(double &minimum, double &maximum) {
    const double border = PixelChangeToValueChange(10, minimum, maximum);
    minimum -= border;
    maximum += border;
}

void ZLinearAxis::GetDivisionSettings(int *minorCount, int *majorCount, double *firstMajorValue,
                                      double *majorDivisionSize, double *zeroThreshold, int *displayPrecision) const {
    *minorCount = mMinorDivisionsEnabled ? static_cast<int>(mScaleValues.GetNumberOfMinorDivisions()) : 0;
    *majorCount = mMajorDivisionsEnabled ? static_cast<int>(mScaleValues.GetNumberOfMajorDivisions()) : 0;
    *firstMajorValue = mScaleValues.GetFirstMajorDivisionValue();
    *majorDivisionSize = mScaleValues.GetMajorDivisionSize();
    *zeroThreshold = mZeroThreshold;
    *displayPrecision = mDisplayPrecision;
}

void ZLinearAxis::ComputeRuler() {
    int desired = 0;
    if (!GetAutomaticMajorDivisions()) {
        desired = static_cast<int>(GetRequestedMajorDivisions());
    } else {
        UpdateScaleValueDisplayPrecision();
        const double length = std::max(5.0, RulerLength());
        const QRectF maximumLabel = MeasureText(GetTickTextValue(mScaleValues.GetMaximum(), false));
        const QRectF minimumLabel = MeasureText(GetTickTextValue(mScaleValues.GetMinimum(), false));
        const int labelWidth = static_cast<int>(std::max({maximumLabel.width(), minimumLabel.width(), 32.0}));
        const int labelHeight = maximumLabel.height() == 0 ? 16 : static_cast<int>(maximumLabel.height());
        const double ruler = RulerLength();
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
    if (mScaleValues.SetDesiredNumberOfMajorDivisions(desired)) {
        UpdateScaleValueDisplayPrecision();
        NotifyCustomers(DivisionSettingsChanged, true);
    }
}

QString ZLinearAxis::GetTickTextValue(double value, bool fullDateFormat) {
    if (mOwner && mBundle && mBundle->IsInputConnectedToDateTime(static_cast<unsigned>(mInputIndex))) {
        ZNumberFormatter formatter;
        formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::DateTime);
        static const int shortFormats[] = {5, 5, 5, 4, 4, 3, 2};
        static const int fullFormats[] = {1, 1, 1, 7, 7, 6, 2};
        const int level = ZLinearScaleValues::DateTimeLevel(mScaleValues.GetRange());
        formatter.SetDateTimeFormat(static_cast<DateTimeFormat::Enum>(fullDateFormat ? fullFormats[level] : shortFormats[level]));
        return formatter.GetTextualRepresentation(value);
    }
    return mFormatter.GetTextualRepresentation(value);
}

QRectF ZLinearAxis::MeasureText(const QString &text) const {
    return QFontMetricsF(GetAxisFont()).boundingRect(text);
}

void ZLinearAxis::AddLinearAxisCustomer(ZLinearAxisCustomer *customer) {
    if (customer && !mCustomers.contains(customer))
        mCustomers.append(customer);
}

void ZLinearAxis::RemoveLinearAxisCustomer(ZLinearAxisCustomer *customer) {
    mCustomers.removeOne(customer);
}

void ZLinearAxis::NotifyCustomers(MappingAxisNotification notification, bool notifyAll) {
    if (mNotifying || mConstructionIncomplete)
        return;
    mNotifying = true;
    const QList<ZLinearAxisCustomer *> customers = mCustomers; // handlers may change the list
    for (ZLinearAxisCustomer *customer : customers) {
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
    if (notification != BeingDestroyed)
        update();
    mNotifying = false;
}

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
        const int choices = static_cast<int>(mScaleValues.GetMinorDivisionChoices().size());
        mScaleValues.SetMinorDivisionIndex(choices >= 4 ? 3 : std::max(0, choices - 1));
        mScaleValues.SetManuallyControlMinorDivisionCount(true);
        ComputeRuler();
    }
    update();
}

void ZLinearAxis::SetLockDivisionSettings(bool lock) {
    mLockDivisionSettings = lock;
    mScaleValues.SetManuallyControlScaleSettings(lock);
    mScaleValues.SetManuallyControlMinorDivisionCount(lock);
}

bool ZLinearAxis::GetLockDivisionSettings() const {
    return mScaleValues.GetManuallyControlScaleSettings();
}

void ZLinearAxis::AxisBeingDestroyed(const ZLinearAxis &axis) {
    RemoveLinearAxisCustomer(const_cast<ZLinearAxis *>(&axis));
}

void ZLinearAxis::resizeEvent(QGraphicsSceneResizeEvent *event) {
    QGraphicsWidget::resizeEvent(event);
    mRuler = QRectF(QPointF(0, 0), event->newSize());
    ComputeRuler();
    UpdateUnitToPixelScale();
    UpdateScaleValueDisplayPrecision();
    NotifyCustomers(GeometryChanged, true);
}

void ZLinearAxis::moveEvent(QGraphicsSceneMoveEvent *event) {
    QGraphicsWidget::moveEvent(event);
    NotifyCustomers(GeometryChanged, true);
}

void ZLinearAxis::hoverEnterEvent(QGraphicsSceneHoverEvent *event) {
    QGraphicsWidget::hoverEnterEvent(event);
    mHovered = true;
    NotifyCustomers(HoverChange, true);
}

void ZLinearAxis::hoverLeaveEvent(QGraphicsSceneHoverEvent *event) {
    QGraphicsWidget::hoverLeaveEvent(event);
    mHovered = false;
    NotifyCustomers(HoverChange, true);
}

void ZLinearAxis::focusInEvent(QFocusEvent *event) {
    QGraphicsWidget::focusInEvent(event);
    NotifyCustomers(ChangingFocus, true);
}

void ZLinearAxis::focusOutEvent(QFocusEvent *event) {
    QGraphicsWidget::focusOutEvent(event);
    NotifyCustomers(ChangingFocus, true);
}
