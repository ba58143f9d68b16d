#pragma once

#include "gui/graph/IAxisBehaviorControl.h"
#include "gui/graph/ILinearAxisOwner.h"
#include "gui/graph/INumericMapping.h"
#include "gui/graph/IScaleValueControllerOwner.h"
#include "gui/graph/ZAxisAppearanceControl.h"
#include "gui/graph/ZLinearAxisCustomer.h"
#include "gui/graph/ZLinearScaleValues.h"

#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataToken.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/locale/ZNumberFormatter.h"

#include <QGraphicsWidget>
#include <QList>
#include <QRectF>

class UndoLinearAxisChange;
class ZDataSelectorGraphicsItem;
class ZPlotArea;

namespace ZData {
class IDataBundle2D;
}

// The ruler of a graph: a widget beside the data area that owns the range shown along one
// direction, maps values to pixels and back for every renderer, tool and the data area, and
// moves and stretches that range. Owned by its plot area (or the application); its customers are
// told synchronously of every change. The measurement it shows is an input of a two-input data
// bundle (0 horizontal, 1 vertical) that it makes through the repository and hands back when it
// goes, unless its owner lends it one. GUI thread only.
class ZLinearAxis : public QGraphicsWidget,
                    public ZData::IDataBundleOwner,
                    public INumericMapping,
                    public IAxisBehaviorControl,
                    public ZAxisAppearanceControl,
                    public ZLinearAxisCustomer,
                    public ZLinearAxisUITextProvider,
                    public IScaleValueControllerOwner,
                    public ZEventHandlerHost {
    Q_OBJECT
public:
    using ZLinearScaleValues = ::ZLinearScaleValues;
    using ViewableStatus = ZLinearAxisTypes::ViewableStatus::Enum;
    using ScaleValueDistribution = ZLinearAxisTypes::ScaleValueDistribution::Enum;

    enum MappingAxisNotification {
        ScalingChanged = 0,
        GeometryChanged = 1,
        TranslationChanged = 2,
        DivisionSettingsChanged = 3,
        DeletedFromPlotArea = 4,
        InsertedIntoPlotArea = 5,
        BeingDestroyed = 6,
        ChangingOwners = 7,
        BeginningChangeMeasurement = 8,
        EndingChangeMeasurement = 9,
        ChangingUnitOfMeasure = 10,
        ChangingFocus = 11,
        HoverChange = 12,
    };
    enum SynchronizationMode { NoSynchronization = 0, CopyScale = 1, AlignOrigin = 2, AlignGridlines = 4 };

    static int sCountOfAxes;

    ZLinearAxis(QGraphicsWidget *parent, IInterdependentSizeObjectContainer *container, ILinearAxisOwner *owner,
                bool horizontal, bool minorDivisionsEnabled);
    ~ZLinearAxis() override;

    void ConstructionCompleteInitialization();
    void SetILinearAxisOwner(ILinearAxisOwner *owner);
    void AxisAddedToPlotArea(const ILinearAxisOwner *owner);
    void AxisRemovedFromPlotArea();
    int GetInstanceNumber() const { return mInstanceNumber; }

    // Mapping. Called for every point drawn: inline and final, so that calls through the axis
    // itself need no dispatch.
    double ValueToPixel(double value) const final {
        const double offset = (value - mScaleValues.GetMinimum()) * mUnitToPixelScale;
        const double pixel = mHorizontal ? offset + mRuler.x() : (mRuler.y() + mRuler.height()) - offset;
        if (pixel < mLowestPixel)
            return mLowestPixel;
        if (pixel > mHighestPixel)
            return mHighestPixel;
        return pixel; // NaN stays NaN
    }
    double PixelToValue(double pixel) const final {
        if (mHorizontal)
            return mScaleValues.GetMinimum() + (pixel - mRuler.x()) / mUnitToPixelScale;
        return mScaleValues.GetMinimum() + ((mRuler.y() + mRuler.height()) - pixel) / mUnitToPixelScale;
    }
    double PixelChangeToValueChange(int pixels) const final {
        return mUnitToPixelScale == 0 ? 0.0 : pixels / mUnitToPixelScale;
    }
    double PixelChangeToValueChange(int pixels, double minimum, double maximum) const final;
    double ValueChangeToPixelChange(double difference) const final { return difference * mUnitToPixelScale; }
    void SetOriginLocationInPixelSpace(int pixel) final;

    // Range. Every change refuses ends that are not finite or a width that overflows, keeping
    // the range it has.
    bool SetUnitMinimumAndMaximumValues(double a, double b);
    bool SetUnitMinimumAndMaximumValuesForAutoScale(double a, double b);
    bool InternalSetUnitMinimumAndMaximumValues(double a, double b, bool computeRuler);
    bool SetLastCommandedUnitMinimumAndMaximumValues(double a, double b);
    ViewableStatus GetCommandedDataViewableStatus() const { return mScaleValues.GetCommandedDataViewableStatus(); }
    bool AllowMinimumUnitValueChange(double newMinimum) const;
    bool AllowMaximumUnitValueChange(double newMaximum) const;
    bool TranslateAxisRulerDataSpace(double delta, bool notify);
    virtual bool TranslateAxisRulerPixelSpace(double pixels, bool notify);
    virtual void ZoomToSpecifiedPoint(double factor, double value, bool notifyAll);
    void CenterZeroPoint();
    void SetScale(double pixelsPerUnit);
    double GetScale() const { return mUnitToPixelScale; }
    void UpdateUnitToPixelScale();
    void UpdateScaleValueDisplayPrecision();
    // The unit of the shown input; 0 without a bundle.
    ZData::UnitType::Enum GetAxisUnitOfMeasure() const;
    // The unit's name in the current language; for a custom unit the text its source gives.
    QString GetAxisUnitOfMeasureString() const;

    QString GetBundleOwnerDescription() const override { return QStringLiteral("ZLinearAxis"); }
    // The bundle whose input the axis shows; null when there is none.
    ZData::IDataBundle2D *GetDataBundle() const { return mBundle; }
    bool OwnsDataBundle() const { return mOwnsBundle; }
    int GetInputIndex() const { return mInputIndex; }
    // The token of the shown input; the empty token without a bundle.
    ZDataToken GetDataToken() const;
    // Shows the data of the token (owners call it when they carry the change out).
    virtual void ChangeAxisMeasurement(const ZDataToken &token);
    // Shows the measurement in another unit, converting the range; a unit the data does not
    // convert to changes nothing.
    virtual void ChangeAxisUnitOfMeasure(ZData::UnitType::Enum unit);

    double GetUnitMinimum() const { return mScaleValues.GetMinimum(); }
    double GetUnitMaximum() const { return mScaleValues.GetMaximum(); }
    double GetUnitRange() const { return mScaleValues.GetRange(); }
    double GetZeroThreshold() const { return mZeroThreshold; }
    int GetDisplayPrecision() const { return mDisplayPrecision; }
    ZLinearScaleValues &GetScaleValues() { return mScaleValues; }
    const ZLinearScaleValues &GetScaleValues() const { return mScaleValues; }
    QRectF GetRulerRect() const { return mRuler; }

    // Widens a range by the data value of 10 pixels at each end.
    virtual void AddPleasingBorder(double &minimum, double &maximum);
    virtual double GetCriticalDimension() const { return mCriticalDimension; }
    bool IsHorizontal() const override { return mHorizontal; }
    void GetDivisionSettings(int *minorCount, int *majorCount, double *firstMajorValue, double *majorDivisionSize,
                             double *zeroThreshold, int *displayPrecision) const;

    // How many major divisions fit; tells customers when the divisions changed.
    void ComputeRuler();
    QString GetTickTextValue(double value, bool fullDateFormat);
    QRectF MeasureText(const QString &text) const;

    // Customers, told in registration order; no duplicates.
    void AddLinearAxisCustomer(ZLinearAxisCustomer *customer);
    void RemoveLinearAxisCustomer(ZLinearAxisCustomer *customer);
    void NotifyCustomers(MappingAxisNotification notification, bool notifyAll);
    const QList<ZLinearAxisCustomer *> &GetCustomers() const { return mCustomers; }

    double GetMinimumNumberOfMajorDivisions() const override { return mMinimumMajorDivisions; }
    double GetMaximumNumberOfMajorDivisions() const override { return mMaximumMajorDivisions; }

    void BehaviorSettingsHaveChanged() override;
    void SetTranslationLocked(bool locked) override { IAxisBehaviorControl::SetTranslationLocked(locked); }
    void AppearanceSettingsHaveChanged() override;
    void SetLockDivisionSettings(bool lock) override;
    bool GetLockDivisionSettings() const override;

    void AxisBeingDestroyed(const ZLinearAxis &axis) override;

protected:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;
    void moveEvent(QGraphicsSceneMoveEvent *event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *) override {}
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void OnBundleDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &args);
    void ClampToAllowableRange(double &minimum, double &maximum) const;
    double RulerLength() const { return mHorizontal ? mRuler.width() : mRuler.height(); }

    int mInstanceNumber = 0;
    UndoLinearAxisChange *mPendingChange = nullptr;      // owned until pushed; none yet
    ZPlotArea *mPlotArea = nullptr;                      // the parent when it is a plot area
    ZDataSelectorGraphicsItem *mMeasurementSelector = nullptr; // owned; none yet
    QList<ZLinearAxisCustomer *> mCustomers;
    QList<ZLinearAxisCustomer *> mSuppressedCustomers;
    bool mNotifying = false;
    bool mMinorDivisionsEnabled = true;
    bool mMajorDivisionsEnabled = true;
    double mUnitToPixelScale = 1.0;
    double mZeroThreshold = 0;
    int mDisplayPrecision = 0;
    double mMaximumMajorDivisions = 15;
    double mMinimumMajorDivisions = 4;
    IInterdependentSizeObjectContainer *mContainer = nullptr;
    ILinearAxisOwner *mOwner = nullptr;
    ZData::IDataBundle2D *mBundle = nullptr; // owned (handed back to the repository) when mOwnsBundle
    bool mOwnsBundle = true;
    int mInputIndex = -1;
    QRectF mRuler;
    bool mHorizontal = true;
    bool mHovered = false;
    double mDefaultCriticalDimension = 25;
    double mCriticalDimension = 30;
    ZData::UnitType::Enum mCurrentUnit = ZData::UnitType::None;
    bool mConstructionIncomplete = true;
    ZLinearScaleValues mScaleValues;
    ZNumberFormatter mFormatter;
    double mLowestPixel = -3.4028234663852886e38;
    double mHighestPixel = 3.4028234663852886e38;
};
