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
#include "base/numeric/ZPointEx.h"
#include "base/locale/ZNumberFormatter.h"

#include <QGraphicsWidget>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QVector>

class IDataSelector;
class UndoLinearAxisChange;
class ZAdapterToken;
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

    // Suspends the axis' notifications to another axis for the life of the scope.
    class ZSuspendNotificationsAutomator {
    public:
        ZSuspendNotificationsAutomator(ZLinearAxis &axis, const ZLinearAxis &other)
            : mAxis(axis)
            , mOther(other) {
            mAxis.SuspendCustomerNotifications(mOther);
        }
        ~ZSuspendNotificationsAutomator() { mAxis.RestoreCustomerNotifications(mOther); }
        ZSuspendNotificationsAutomator(const ZSuspendNotificationsAutomator &) = delete;
        ZSuspendNotificationsAutomator &operator=(const ZSuspendNotificationsAutomator &) = delete;

    private:
        ZLinearAxis &mAxis;
        const ZLinearAxis &mOther;
    };

    ZLinearAxis(QGraphicsWidget *parent, IInterdependentSizeObjectContainer *container, ILinearAxisOwner *owner,
                bool horizontal, bool minorDivisionsEnabled);
    ~ZLinearAxis() override;

    // Creates the measurement selector and lets notifications flow; the creator calls it once the
    // object is complete.
    void ConstructionCompleteInitialization();
    // The selector shown under the ruler; the base axis shows none.
    virtual ZDataSelectorGraphicsItem *CreateMeasurementSelector() { return nullptr; }
    ZDataSelectorGraphicsItem *GetMeasurementSelector() const { return mMeasurementSelector; }
    void SetILinearAxisOwner(ILinearAxisOwner *owner);
    ILinearAxisOwner *GetILinearAxisOwner() const { return mOwner; }
    void AxisAddedToPlotArea(const ILinearAxisOwner *owner);
    void AxisRemovedFromPlotArea();
    int GetInstanceNumber() const { return mInstanceNumber; }
    // The plot area the axis is a child item of; null otherwise.
    ZPlotArea *GetPlotArea() const { return mPlotArea; }
    bool IsHovered() const { return mHovered; }

    // Around a drag of the data area that moves this axis: one pending change, pushed (when it
    // changed anything) or discarded at the end.
    void InitializeTranslateDataArea();
    void UpdateTranslateDataArea();
    void CompleteTranslateDataArea();
    void CancelTranslateDataArea();
    bool HasPendingChange() const { return mPendingChange != nullptr; }

    // Takes hold of the ruler at point (axis coordinates): the zone, the value under the pointer
    // and the state to undo to.
    void InitializeDragOrScaleOperations(const QPointF &point);
    // Stretches the range so that the value taken hold of stays under point; false when nothing
    // changed (locks, a move against the zone, a formula that gives no usable range).
    bool ScaleAxisRuler(const QPointF &point, bool notify);
    // Moves the range by the distance from the last pointer position to point.
    bool TranslateAxisRulerPixelSpace(const QPointF &point, bool notify);
    bool IsScalingInProgress() const { return mScalingInProgress; }
    void SetReleaseBlocked(bool blocked) { mReleaseBlocked = blocked; }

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
    // Fits the pair (their coordinates along this axis, a then b) while zero keeps its pixel; the
    // drag zone says which end may move. False when scaling is locked or delta is 0.
    bool ScaleAxisRulerForLockedOrigin(ZPointEx<double> first, ZPointEx<double> second, double delta, bool notify);
    // Where on the ruler a drag took hold: 0 nowhere, 1 and 2 the ends, 3 and 4 the halves.
    int GetDragZone() const { return mDragZone; }
    void SetDragZone(int zone) { mDragZone = zone; }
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
    // Hands the adapter to the bundle for the shown input.
    virtual void ChangeAxisAdapter(const ZAdapterToken &adapter);
    // The selector's name of the shown measurement; empty without a selector.
    QString GetAxisName() const;

    // The element "ZLinearAxis" with the bundle's connections, the settings and the scale values.
    virtual void SaveAttributes(QDomElement &parent);
    // Reads the first child "ZLinearAxis" of parent; without one nothing changes.
    virtual void RestoreAttributes(QDomElement &parent);
    bool GetShowCustomName() const { return mShowCustomName; }
    void SetShowCustomName(bool show) { mShowCustomName = show; }
    // Takes a whole scale state (undo and redo) and tells the customers.
    void ApplyUndoRedoSettings(const ZLinearScaleValuesStateControls &state);

    // Brings low..high into view by the automatic scaling mechanism; false when nothing changed.
    bool BringUnitMinimumAndMaximumValuesIntoView(double low, double high);
    // The gridlines of another axis: count major divisions with minors, the first at
    // firstMajorIndex x size. A span that is 0 or not finite leaves the range.
    void SetRequiredDivisionSettings(double majorTickCount, double minorCount, double firstMajorIndex,
                                     ScaleValueDistribution distribution);

    // ---- drawing ----
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    virtual void DrawHorizontal(QPainter &painter);
    virtual void DrawVertical(QPainter &painter);
    // The tick marks in widget coordinates.
    void GetTickLocations(QVector<QLineF> &major, QVector<QLineF> &minor) const;
    void GetTickLocationsForHorizontalAxis(QVector<QLineF> &major, QVector<QLineF> &minor) const;
    void GetTickLocationsForVerticalAxis(QVector<QLineF> &major, QVector<QLineF> &minor) const;
    // Whether the point lies in a scale-value label painted last.
    bool IsOverScaleValue(QPointF point) const;
    const QVector<QRectF> &GetLabelRects() const { return mLabelRects; }
    // The tick lines last taken from a master axis.
    const QVector<QLineF> &GetMajorTickLines() const { return mMajorTickLines; }
    const QVector<QLineF> &GetMinorTickLines() const { return mMinorTickLines; }
    // Recomputes the thickness the axis needs; true when the container should lay out again.
    bool UpdateCriticalDimenson();
    void CheckBoundsAndRequestSpace();
    void PositionMeasurementSelector();
    bool GetFade() const { return mFade; }
    void SetFade(bool fade) { mFade = fade; update(); }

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
    void SuspendCustomerNotifications(const ZLinearAxis &other);
    void RestoreCustomerNotifications(const ZLinearAxis &other);
    bool GetSendNotificationToThisCustomer(ZLinearAxisCustomer *customer) const;
    // The union of what the customers would like shown; false when none has a wish.
    bool GetCustomerDesiredUnitRange(double &minimum, double &maximum);

    // ---- following another axis ----
    // Registers both axes as each other's customers and follows the master by the mode.
    void SetMasterSynchronizedAxis(ZLinearAxis *master, SynchronizationMode mode);
    ZLinearAxis *GetMasterSynchronizedAxis() const { return mMaster; }
    SynchronizationMode GetSynchronizationMode() const { return mSynchronizationMode; }
    void SynchronizeToAxis(MappingAxisNotification notification, const ZLinearAxis &master);
    void SynchronizeToAxisForAutoScale(MappingAxisNotification notification, const ZLinearAxis &master);

    double GetMinimumNumberOfMajorDivisions() const override { return mMinimumMajorDivisions; }
    double GetMaximumNumberOfMajorDivisions() const override { return mMaximumMajorDivisions; }

    void BehaviorSettingsHaveChanged() override;
    void SetTranslationLocked(bool locked) override { IAxisBehaviorControl::SetTranslationLocked(locked); }
    void AppearanceSettingsHaveChanged() override;
    void SetLockDivisionSettings(bool lock) override;
    bool GetLockDivisionSettings() const override;

    void AxisBeingDestroyed(const ZLinearAxis &axis) override;
    void AxisDivisionSettingsHaveChanged(const ZLinearAxis &axis) override;
    void AxisScalingHasChanged(const ZLinearAxis &axis) override;
    void AxisGeometryHasChanged(const ZLinearAxis &axis) override { AxisScalingHasChanged(axis); }
    void AxisTranslationHasChanged(const ZLinearAxis &axis) override;
    void AxisEndingChangeMeasurement(const ZLinearAxis &axis, const ZDataToken &token) override;
    void AxisChangingUnitOfMeasure(const ZLinearAxis &axis, ZData::UnitType::Enum oldUnit,
                                   ZData::UnitType::Enum newUnit) override;

public slots:
    void SlotUserRequestMeasurementChange(IDataSelector *selector, ZDataToken &token);
    void SlotUserRequestAddMeasurement(IDataSelector *selector, ZDataToken &token);
    void SlotUserRequestRemoveMeasurement(IDataSelector *selector, ZDataToken &token);
    void SlotUserRequestUnitChange(IDataSelector *selector, ZData::UnitType::Enum unit);
    void SlotUserRequestAdapterChange(IDataSelector *selector, const ZAdapterToken &adapter);
    void SlotReplaceMeasurement(IDataSelector *selector, ZDataToken &newToken, ZDataToken &oldToken, bool similar);
    void SlotReplaceAddedMeasurement(IDataSelector *selector, ZDataToken &newToken, ZDataToken &oldToken,
                                     bool similar);
    void SlotMeasurementSelectorSizeChanged(ZDataSelectorGraphicsItem *selector, QSizeF size);

protected:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;
    void moveEvent(QGraphicsSceneMoveEvent *event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *) override {}
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

    // ---- gestures: each one that changes the range is one undo step ----
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
    void wheelEvent(QGraphicsSceneWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    // A stored colour as painting uses it: with the fade alpha while fading.
    virtual QColor PaintColor(const QColor &stored) const;

private:
    void OnBundleDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &args);
    void ClampToAllowableRange(double &minimum, double &maximum) const;
    void Synchronize(MappingAxisNotification notification, const ZLinearAxis &master, bool forAutoScale);
    // Mode 4: the master's major gridlines at the same pixels; false, changing nothing, when the
    // master has fewer than two.
    bool SynchronizeGridlines(MappingAxisNotification notification, const ZLinearAxis &master);
    // A new range that keeps the divisions just chosen for it.
    void TakeRangeKeepingDivisions(double minimum, double maximum);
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
    int mDragZone = 0;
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
    ZLinearAxis *mMaster = nullptr; // looks only; both axes are each other's customers
    SynchronizationMode mSynchronizationMode = NoSynchronization;
    QVector<QLineF> mMajorTickLines;
    QVector<QLineF> mMinorTickLines;
    QVector<QRectF> mLabelRects;
    bool mShowCustomName = false;
    double mExtraThickness = 3;
    double mSelectorMargin = 5;
    // A gesture in progress, from press (or a wheel step or key) to its end.
    bool PreparePendingChange(bool mergeable);
    void PushPendingChange();
    ZLinearScaleValuesStateControls mPressSnapshot;
    double mOriginPixelAtPress = 0;
    double mScaleAtPress = 1;
    double mValueAtPress = 0;
    QPointF mLastMousePoint;
    bool mScalingInProgress = false;
    bool mReleaseBlocked = false;
    bool mInteraction = false;

    double mLowestPixel = -3.4028234663852886e38;
    double mHighestPixel = 3.4028234663852886e38;
};
