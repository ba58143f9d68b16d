#pragma once

#include "gui/graph/IDataAreaOwner.h"
#include "gui/graph/ILinearAxisOwner.h"
#include "gui/graph/IPlotAreaBehaviorControl.h"
#include "gui/graph/IRenderSetAggregatorOwner.h"
#include "gui/graph/IRenderSetOwner.h"
#include "gui/graph/ZAxisUsage.h"
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxisCustomer.h"
#include "gui/graph/ZPlotAreaAppearanceControl.h"
#include "gui/graph/ZPlotAreaUITextProvider.h"
#include "gui/renderers/ZDataRenderBasicProperties.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/xml/ZCheckListWithStateType.h"
#include "data/core/ZDataToken.h"

#include <QGraphicsWidget>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QVector>

#include <functional>
#include <memory>

class IPlotAreaOwner;
class ZLinearAxis;
class ZRenderSet;
class ZRenderSetAggregator;
class ZTwoDimensionDataRender;
class ZTwoDimensionDataRendererInputDefinition;
class ZAdapterToken;
class ZAvailableDataSetListItem;

// The graph widget of the graph core: one rectangle of a graph page in which data is drawn
// against axes. Owns its independent (horizontal) axis, its dependent axes on the near (left) and
// far (right) side and its data area; placed in a scene by its owner, a graph that is told of
// every structural change. Axes removed by an undo command stay hidden child items until the plot
// area goes. GUI thread only.
class ZPlotArea : public QGraphicsWidget,
                  public IPlotAreaBehaviorControl,
                  public ZPlotAreaAppearanceControl,
                  public ZDataRenderBasicProperties,
                  public IRenderSetOwner,
                  public IRenderSetAggregatorOwner,
                  public IDataAreaOwner,
                  public ILinearAxisOwner,
                  public ZLinearAxisCustomer,
                  public IInterdependentSizeObjectContainer,
                  public ZPlotAreaUITextProvider,
                  public ZEventHandlerHost {
    Q_OBJECT
public:
    // Where a new dependent axis goes: 0 near side, 1 far side, any other the emptier side.
    using AxisPlacement = int;

    static int sCountOfPlotAreas;

    explicit ZPlotArea(QGraphicsWidget *parent = nullptr, IPlotAreaOwner *owner = nullptr);
    // A plot area whose data area is a subclass: makeDataArea builds it for this plot area.
    using DataAreaFactory = std::function<std::unique_ptr<ZDataArea>(ZPlotArea *)>;
    ZPlotArea(QGraphicsWidget *parent, IPlotAreaOwner *owner, const DataAreaFactory &makeDataArea);
    ~ZPlotArea() override;

    IPlotAreaOwner *GetOwner() const { return mOwner; }
    int GetInstanceNumber() const { return mInstanceNumber; }

    // ---- axes ----
    // Factory: the application puts its own axes in place.
    virtual ZLinearAxis *CreateLinearAxis(bool independent);
    void AddHorizontalAxis(ZLinearAxis *axis);
    void DeleteHorizontalAxis();
    ZAxisUsage DetermineAxisPlacement(AxisPlacement placement) const;
    virtual void AddVerticalAxis(ZLinearAxis *axis, const ZAxisUsage &usage);
    // The removed axis, hidden and still a child item; null when the usage names none.
    virtual ZLinearAxis *RemoveVerticalAxis(ZAxisUsage &usage);
    ZLinearAxis *GetIndependentAxis() const { return mIndependentAxis; }
    ZLinearAxis *GetMasterDependentAxis() const { return mMasterDependentAxis; }
    ZLinearAxis *GetDependentAxis(ZAxisUsage::AxisRole role, int index) const;
    ZLinearAxis *GetNearSideDependentAxis(int index) const;
    ZLinearAxis *GetFarSideDependentAxis(int index) const;
    const QList<ZLinearAxis *> &GetNearSideDependentAxes() const { return mNearSideAxes; }
    const QList<ZLinearAxis *> &GetFarSideDependentAxes() const { return mFarSideAxes; }
    ZAxisUsage GetAxisUsage(const ZLinearAxis &axis) const;
    // Near side, then far side; never the independent axis.
    void GetAllAxes(QVector<ZLinearAxis *> &axes, ZLinearAxis *unused = nullptr) const;
    bool IsAssociatedAxisFocused() const;
    bool IsMouseOverAnyDependentLinearAxis() const;
    ZDataToken GetIndependentAxisMeasurement() const;
    virtual double GetIndependentAxisThickness() const;
    // The dependent axis whose divisions the horizontal gridlines follow; may be null.
    ZLinearAxis *GetGridlineAxis() const { return mGridlineAxis; }
    void SetGridlineAxis(ZLinearAxis *axis) { mGridlineAxis = axis; }
    ZDataArea *GetDataArea() { return mDataArea.get(); }
    const QString &GetIndependentMeasurementName() const { return mIndependentMeasurementName; }

    // ---- render sets (owned, one per dependent axis) ----
    // Factory: the application puts its own render sets in place.
    virtual ZRenderSet *CreateRenderSet();
    // Takes the render set (null is ignored) and gives it this plot area.
    void AddRenderSet(ZRenderSet *renderSet);
    // Hands the render set back to the caller; false when it is not listed.
    bool RemoveRenderSet(ZRenderSet *renderSet);
    // The render set of the usage's dependent axis, handed back to the caller; null without one.
    ZRenderSet *RemoveRenderSet(ZAxisUsage &usage);
    ZRenderSet *FindAssociatedRenderSet(const ZLinearAxis *axis) const;
    int FindAssociatedRenderSetIndex(const ZLinearAxis *axis) const;
    ZRenderSet *GetRenderSetAt(int index) const { return mRenderSets.value(index); }
    const QList<ZRenderSet *> &GetRenderSets() const { return mRenderSets; }
    void GetCurrentDataRenderers(QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> &out, bool activeOnly);
    void GetVisibleDataRenderers(QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> &out);
    ZTwoDimensionDataRender *GetRendererForDataToken(const ZDataToken &token) const;
    // The renderer under the pointer, as the nearest-point search last found it; may be null.
    ZTwoDimensionDataRender *GetCurrentRenderer() const;
    void SetCurrentRenderer(ZTwoDimensionDataRender *renderer);
    virtual void OnItemRemovedFromScene();
    virtual void OnItemInsertedIntoScene();
    void OnColorChoiceStrategyChanged() override;
    void RenderSetHasChangeDependentAxisMeasurement(ZRenderSet &renderSet, const ZDataToken &token) override;
    // A render set drew a new run: the owner hears of it.
    void PlotAreaHasDataSetAdded(const ZDataToken &token);

    // ---- layout ----
    QRectF GetDesiredDataAreaBounds() const;
    virtual double GetLeftSideDependentAxisReservedSpace() const;
    virtual double GetRightSideDependentAxisReservedSpace() const;
    static double ComputeAxisGroupWidth(const QList<ZLinearAxis *> &axes);
    void LayoutAxesAndDataArea();
    virtual void RepositionAxes(QRectF dataArea);
    virtual void OnLayoutCompleted() {}
    void SetShowIndependentAxis(bool show) override;
    void OnBaseFontChanged() override;
    void RequestHorizontalSizeChange(QGraphicsWidget *item, double size) override;
    void RequestVerticalSizeChange(QGraphicsWidget *item, double size) override;

    // ---- behaviours ----
    void OnAutoScalingBehaviorWhenDataPointChangesModified(AutoScalingBehaviors behavior) override;
    void SetAxisAutoScalingBehaviorWhenDataPointChanges(AffectedAxisChoice choice,
                                                        IAxisBehaviorControl::AutomaticScalingMechanism m) override;
    bool GetAxisAutoScalingBehaviorWhenDataPointChanges(AffectedAxisChoice choice,
                                                        IAxisBehaviorControl::AutomaticScalingMechanism &m) override;
    void SetTranslationLocked(AffectedAxisChoice choice, bool locked) override;
    bool GetTranslationLocked(AffectedAxisChoice choice) override;
    void SetScalingLocked(AffectedAxisChoice choice, bool locked) override;
    bool GetScalingLocked(AffectedAxisChoice choice) override;
    void SetDependentAxesSynchronizationMode(ZLinearAxis::SynchronizationMode mode) override;
    ZLinearAxis::SynchronizationMode GetDependentAxesSynchronizationMode() const { return mSynchronizationMode; }
    void SetMasterSynchronizedIndependentAxis(ZLinearAxis *master, ZLinearAxis::SynchronizationMode mode) override;
    void SetEnforceMinimumAllowableUnitValue(AffectedAxisChoice choice, bool enforce) override;
    bool GetEnforceMinimumAllowableUnitValue(AffectedAxisChoice choice) override;
    void SetMinimumAllowableUnitValue(AffectedAxisChoice choice, double value) override;
    double GetMinimumAllowableUnitValue(AffectedAxisChoice choice) override;
    void SetEnforceMaximumAllowableUnitValue(AffectedAxisChoice choice, bool enforce) override;
    bool GetEnforceMaximumAllowableUnitValue(AffectedAxisChoice choice) override;
    void SetMaximumAllowableUnitValue(AffectedAxisChoice choice, double value) override;
    double GetMaximumAllowableUnitValue(AffectedAxisChoice choice) override;

    void UpdateMasterAxes();
    void UpdateSynchronizationModeForAllAxes();
    // A fitted pair that lies on one side of zero is stretched to it.
    static void GetMinAndMaxForAutoScaleFromZero(double &minimum, double &maximum);
    // Fits the independent axis to the aggregator's last combined range (one undo step) and the
    // dependent axes by their synchronisation; then repaints.
    void UICommandToAdjustScalesToFitData(bool dependent, bool independent);
    // By the synchronisation mode; the application overrides it and falls back to it.
    virtual void UICommandToAdjustDependentScalesToFitData();
    void SetLockOrigin(bool lock);
    bool GetLockOrigin() const { return mLockOrigin; }
    void SetLockAllAxisScales(bool lock);
    bool GetLockAllAxisScales() const { return mLockAllAxisScales; }
    void EnableOriginSnapForAllAxes(bool enable);
    bool AnyAxisHasScalingLocked() const;

    // The switch that shows curve fits for the active renderers; the plot-wide show-curve-fits
    // setting is the same switch.
    bool GetCurveFitState() const { return mCurveFitCheckList.mEnabled; }
    void SetCurveFitState(bool show);
    void SetShowCurveFits(bool show) override { SetCurveFitState(show); }
    bool GetShowCurveFits() const override { return GetCurveFitState(); }
    const ZCheckListWithStateType &GetCurveFitCheckList() const { return mCurveFitCheckList; }
    void SetCurveFitCheckList(const ZCheckListWithStateType &list) { mCurveFitCheckList = list; }

    // ---- aggregator ----
    ZRenderSetAggregator *GetRenderSetAggregator() const { return mAggregator.get(); }
    // Where the pointer was when a nearest point was asked for, in scene coordinates.
    void SetLastPointerPosition(QPointF scenePoint) { mLastPointerPosition = scenePoint; }
    QPointF GetLastPointerPosition() const { return mLastPointerPosition; }
    void ZRenderSetAggregatorFindNearestPointCompleted(ZRenderSetAggregator *aggregator,
                                                       ZTwoDimensionDataRender *renderer,
                                                       ZData::ZFindNearestPointEventArgs answer, int distance) override;
    void ZRenderSetAggregatorStatisticsCompleted(ZRenderSetAggregator *aggregator, QList<ZPhysicalQuantity> &independent,
                                                 QList<ZPhysicalQuantity> &dependent, bool complete,
                                                 RequestDataRangeRationale rationale) override;
    virtual void OnNearestPointFound(int kind, ZTwoDimensionDataRender *renderer,
                                     const ZData::ZFindNearestPointEventArgs &answer, int distance) {
        (void)kind, (void)renderer, (void)answer, (void)distance;
    }

    // ---- data area ----
    void DataAreaTranslationCompleted(UndoDataAreaTranslate *record) override;
    void DataAreaTranslationCancelled(UndoDataAreaTranslate *record) override;
    void DataAreaZoomCompleted(UndoDataAreaZoom *record) override;
    bool HasKeyboardFocus() override;
    bool DataAreaFocusFrameEnabled() override { return mFocusFrameEnabled; }
    void DataAreaMousePress(QGraphicsSceneMouseEvent *event) override;
    void DataAreaFocusIn(QFocusEvent *event) override;
    void DataAreaFocusOut(QFocusEvent *event) override;
    bool TranslateDataAreaPixelSpace(double pixels, bool dragging, bool horizontal) override;

    // ---- what axes ask of their owner ----
    int GetAxisRearrangementMode() const override;
    bool IsThisAxisMoveable(const ZLinearAxis *axis) const override;
    ZData::NamingConventionID::Enum GetPreferredAxisNamingConvention() const override;
    void GetDisplayedData(QSet<ExperimentUID> &sources) const override;
    bool GetShouldRespondToDataChanges() const override { return mRespondToDataChanges; }
    int GetAxisRangeStart() override;
    bool AxisShouldResetRange(const ZDataToken &token) override;
    int GetOwnerIdentifier() override { return mInstanceNumber; }

    // ---- axis notifications ----
    void AxisDivisionSettingsHaveChanged(const ZLinearAxis &axis) override;
    void AxisScalingHasChanged(const ZLinearAxis &axis) override;
    // Called directly by an axis after an automatic scaling, not as a customer.
    virtual void AxisScalingHasChangedForAutoScale(ZLinearAxis *axis);
    void AxisTranslationHasChanged(const ZLinearAxis &axis) override;
    void AxisBeingDestroyed(const ZLinearAxis &axis) override;
    void AxisChangingFocus(const ZLinearAxis &axis, bool focused) override;
    void AxisHoverChange(const ZLinearAxis &axis, bool hovered) override;

    // ---- document ----
    // The element "ZPlotArea" inside parent: behaviours, axes, curve-fit selections, the
    // plot-wide renderer properties and one "ZPlotAreaRenderSet" per render set. The document is
    // outside input: counts and identifiers in it are bounded before they are used.
    void SaveAttributes(QDomElement &parent) override;
    void RestoreAttributes(QDomElement &parent) override;
    // At most this many dependent axes on each side come from a document.
    static constexpr int MaximumRestoredAxesPerSide = 64;

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // ---- user requests, each one undo step ----
    // Offsets: 0 remove, 1 set, 2 step up, 3 step down (in minor divisions).
    using RendererOffSetChange = int;
    // A dependent axis with its render set; the axis and set made come back through the pointers.
    void RequestCreateDependentAxis(const ZDataToken &token, const ZAxisUsage &usage, ZLinearAxis **axisOut,
                                    ZRenderSet **renderSetOut);
    // The user adds an axis where there is most room; the application's plot area adds its own steps.
    virtual void RequestCreateDependentAxis();
    // False, pushing nothing, for the last dependent axis or one that is not ours.
    bool RequestRemoveDependentAxis(ZLinearAxis *axis);
    bool RequestRemoveAssociatedRenderSet(ZLinearAxis *axis);
    void UndoableSetBehaviorWhenNewDataSetAdded(RendererActionWhenDataSetAdded action);
    void UserRequestedChangeOfDisplayedMeasurement(ZLinearAxis *axis, const ZDataToken &newToken,
                                                   const ZDataToken &oldToken) override;
    void ReplaceMeasurementRequestedChangeOfDisplayedMeasurement(ZLinearAxis *axis, const ZDataToken &newToken,
                                                                 const ZDataToken &oldToken) override;
    void SynchronizedAxisRequestedChangeOfDisplayedMeasurement(ZLinearAxis *axis, const ZDataToken &token) override;
    void UserRequestedChangeOfUnitOfMeasure(ZLinearAxis *axis, ZData::UnitType::Enum unit) override;
    void SynchronizedAxisRequestedChangeOfUnitOfMeasure(ZLinearAxis *axis, ZData::UnitType::Enum unit) override;
    void UserRequestedAdapterChange(ZLinearAxis *axis, const ZAdapterToken &adapter) override;
    virtual void SetIndependentAxisMeasurement(const ZDataToken &token);
    void UndoableUpdateRenderSetsToNewIndependentVariable(const ZDataToken &newToken, const ZDataToken &oldToken);
    void DirectUpdateRenderSetsToNewIndependentVariable(const ZDataToken &token);
    void DirectUpdateRenderSetsToNewIndependentUnitOfMeasure(ZData::UnitType::Enum unit);
    void DirectUpdateRenderSetsToNewIndependentAdapterToken(const ZAdapterToken &adapter);
    void UserRequestedChangeVisibilityOfMatchingRenderers(const ZAvailableDataSetListItem &item, bool show);
    void UserRequestedChangeLockOfMatchingRenderers(const ZAvailableDataSetListItem &item, bool lock);
    void UserRequestedChangeOfOffsetToActiveRenderers(AffectedAxisChoice choice, RendererOffSetChange type,
                                                      double value);
    void UserRequestedChangeOfSmoothingToActiveRenderers(int points);
    void UserRequestedChangeOfShowAreaUnderCurve(bool show);
    void UserRequestedChangeOfCurveFitToActiveRenderers(int fit, bool add, const ZCheckListWithStateType &list);
    void UserRequestedChangeOfCurveFitVisibilityToActiveRenderers(const ZCheckListWithStateType &list);
    void ShowLinearCurveFit(bool show);
    bool GetDataSetChoiceForNewMeasurement(QVector<ZAvailableDataSetListItem> &list) override {
        (void)list;
        return false;
    }

protected:
    void moveEvent(QGraphicsSceneMoveEvent *event) override;
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void wheelEvent(QGraphicsSceneWheelEvent *event) override;

    bool mFocusFrameEnabled = true;
    ZDataToken mMeasurementToken; // kept for subclasses

    // Lays out now when stand-alone; otherwise asks the owner to.
    void Relayout();

private:
    void ForEachDependentAxis(const std::function<void(ZLinearAxis &)> &action) const;
    // The axes an affected-axis choice names for a setter; empty for an invalid choice.
    QVector<ZLinearAxis *> SetterAxes(AffectedAxisChoice choice) const;
    // The axis a getter reads; null with invalid set for choice 0 or an invalid one.
    ZLinearAxis *GetterAxis(AffectedAxisChoice choice, bool &valid) const;
    void Gridlines() { mDataArea->ComputeGridlines(); }

    ZCheckListWithStateType mCurveFitCheckList;
    QList<ZRenderSet *> mRenderSets; // owned
    QPointer<ZTwoDimensionDataRender> mCurrentRenderer; // looks only
    bool mLockOrigin = false;
    bool mLockAllAxisScales = false;
    // A child item that lives exactly as long as this plot area: it goes before the base deletes children.
    std::unique_ptr<ZDataArea> mDataArea;
    QList<ZLinearAxis *> mNearSideAxes; // owned (child items)
    QList<ZLinearAxis *> mFarSideAxes;  // owned (child items)
    IPlotAreaOwner *mOwner = nullptr;   // looks only
    QPointF mLastPointerPosition = QPointF(-1, -1);
    std::unique_ptr<ZRenderSetAggregator> mAggregator;
    ZLinearAxis *mGridlineAxis = nullptr;        // looks only
    ZLinearAxis *mIndependentAxis = nullptr;     // owned
    ZLinearAxis *mMasterDependentAxis = nullptr; // looks only
    QString mIndependentMeasurementName = QStringLiteral("Uninitialized Independent Source");
    bool mPointerOver = false;
    int mInstanceNumber = 0;
    ZLinearAxis::SynchronizationMode mSynchronizationMode = ZLinearAxis::NoSynchronization;
    int mOuterMargin = 5;
    int mAxisSpacing = 1;
    int mAxisGap = 2;
    int mSideReserve = 3;
    // A layout runs; an axis asked for other room meanwhile, so it runs again when done.
    bool mLayingOut = false;
    bool mLayoutAgain = false;
};
