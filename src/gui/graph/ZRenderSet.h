#pragma once

#include "gui/graph/ILinearAxisOwner.h"
#include "gui/graph/ZAvailableDataSetListItem.h"
#include "gui/graph/ZAxisUsage.h"
#include "gui/graph/ZRenderSetDataRanges.h"
#include "gui/graph/ZRenderSetUITextProvider.h"
#include "gui/renderers/ICurveFitDisplayItemOwner.h"
#include "gui/renderers/ITwoDimensionDataRendererOwner.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "base/events/ZEventHandlerHost.h"
#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataToken.h"

#include <QList>
#include <QPointer>
#include <QVector>

#include <memory>
#include <vector>

class QDomElement;
class QFont;
class ZAdapterToken;
class QGraphicsWidget;
class ZLinearAxis;
class ZPlotArea;

namespace ZData {
class IDataBundle2D;
class IDataInfo;
class IDataMeasurement;
class IDataSource;
class ZDataSetAddedEventArgs;
class ZDataSetDeletedEventArgs;
class ZDataSetUndeletedEventArgs;
class ZDataSourceDeletedEventArgs;
class ZDataSourceUndeletedEventArgs;
} // namespace ZData

// The renderers that draw against one dependent axis of a plot area, one per shown run. Owns its
// renderers in three lists (current, removed for an undo to bring back, deleted), relays what they
// report to the plot area and lends them to undo commands and takes them back. Every renderer it
// makes is in exactly one list, or with the owner it was lent to. Owned by its plot area; GUI thread.
class ZRenderSet : public ILinearAxisOwner,
                   public ZData::IDataBundleOwner,
                   public ITwoDimensionDataRendererOwner,
                   public ICurveFitDisplayItemOwner,
                   public ZRenderSetUITextProvider,
                   public ZRenderSetDataRanges,
                   public ZEventHandlerHost {
public:
    static qint64 sCountOfRenderSets;
    static const QString sUnknownDataSourceName; // "Unknown Data Source"

    explicit ZRenderSet(ZPlotArea *plotArea);
    ~ZRenderSet() override;

    // ---- ILinearAxisOwner ----
    ZData::IDataBundle2D *GetIndependentAxisBundle() override { return nullptr; }
    int GetOwnerIdentifier() override { return int(mInstanceIdentifier); }
    int GetAxisRearrangementMode() const override;
    bool IsThisAxisMoveable(const ZLinearAxis *axis) const override;
    ZData::NamingConventionID::Enum GetPreferredAxisNamingConvention() const override;
    void GetDisplayedData(QSet<ExperimentUID> &sources) const override;
    bool GetShouldRespondToDataChanges() const override;
    int GetAxisRangeStart() override { return 0; }
    bool AxisShouldResetRange(const ZDataToken &) override { return false; }

    // ---- ZData::IDataBundleOwner ----
    QString GetBundleOwnerDescription() const override { return QStringLiteral("ZRenderSet"); }
    bool AllowsSnapshotTimeOffset() const override { return false; }
    bool AcceptsDataSourceReplacement(const ExperimentUID &, const ExperimentUID &, bool) override { return false; }

    // ---- data ranges ----
    ZLinearAxis *GetRangesDependentAxis() const override { return mDependentAxis; }
    ZLinearAxis *GetRangesIndependentAxis() const override { return GetIndependentAxis(); }
    ZPlotArea *GetRangesPlotArea() const override { return mPlotArea; }
    QList<ZTwoDimensionDataRender *> GetRangesRenderers() const override { return mCurrentRenderers; }
    ZData::IDataMeasurement *GetRangesPrimaryMeasurement() const override;

    // ---- scene ----
    virtual void OnItemRemovedFromScene();
    virtual void OnItemInsertedIntoScene();

    // ---- ITwoDimensionDataRendererOwner ----
    void TwoDimensionDataRenderBeingCreated(ZTwoDimensionDataRender &renderer) override;
    void TwoDimensionDataRenderDataSetDeleted(ZTwoDimensionDataRender &renderer) override;
    void TwoDimensionDataRenderDataSetRecovered(ZTwoDimensionDataRender &renderer) override;
    void TwoDimensionDataRenderDataAttributesChanged(ZTwoDimensionDataRender &renderer,
                                                     ZData::DataValueChangeAction::Enum action) override;
    void TwoDimensionDataRenderRequestingActivationChange(ZTwoDimensionDataRender &renderer, bool a, bool b,
                                                          bool c) override;
    void TwoDimensionDataRenderActivationChanged(ZTwoDimensionDataRender &renderer, bool active) override;
    void TwoDimensionDataRenderVisibilityChanged(ZTwoDimensionDataRender &renderer, ZDataToken &token,
                                                 bool visible) override;
    void TwoDimensionDataRenderTypeChanged(ZTwoDimensionDataRender &renderer, ZData::DataSourceType::Enum oldType,
                                           ZDataToken &oldToken, ZData::DataSourceType::Enum newType,
                                           ZDataToken &newToken) override;
    void TwoDimensionDataRenderBeingDestroyed(ZTwoDimensionDataRender &renderer, ZDataToken &token) override;
    qint64 GetOwnerInstanceIdentifier() override { return mInstanceIdentifier; }
    void TwoDimensionDataRenderNameChanged(ZTwoDimensionDataRender &renderer, ZDataToken &token) override;
    void TwoDimensionDataRenderLockChanged(ZTwoDimensionDataRender &renderer, ZDataToken &token, bool locked) override;
    unsigned GetNumberOfShownRenderers() override;
    bool GetShowCurveFits() const override;
    void TwoDimensionDataRendererAppearanceChanged(ZTwoDimensionDataRender &renderer, RendererAppearanceElement element,
                                                   RendererAppearanceAction action) override;

    // ---- ICurveFitDisplayItemOwner ----
    void CurveFitDisplayItemActivationChanged(ZCurveFitDisplayItem *item, bool active) override;
    void CurveFitDisplayItemVisibilityChanged(ZCurveFitDisplayItem *item, bool visible) override;
    void CurveFitDisplayItemEnabledChange(ZCurveFitDisplayItem *item, bool enabled) override;
    void CurveFitDisplayItemBeingDestroyed(ZCurveFitDisplayItem *item) override;

    // ---- structure ----
    virtual void SetPlotArea(ZPlotArea *plotArea);
    ZPlotArea *GetPlotArea() const { return mPlotArea; }
    // Replaces the axis (deleting the old one); the axis already set is kept as it is.
    void SetDependentAxis(ZLinearAxis *axis);
    ZLinearAxis *GetDependentAxis() const { return mDependentAxis; }
    ZLinearAxis *GetIndependentAxis() const;
    ZAxisUsage &GetAxisUsage() { return mAxisUsage; }
    qint64 GetInstanceIdentifier() const { return mInstanceIdentifier; }
    bool IsShown() const { return mShown; }
    ZDataToken GetIndependentMeasurementToken() const;
    ZData::UnitType::Enum GetDependentAxisUnitOfMeasureID() const;
    ZData::UnitType::Enum GetIndependentAxisUnitOfMeasureID() const;
    QString GetDependentAxisName() const;

    // ---- primary data sources ----
    virtual ZDataToken GetFirstPrimaryDataSourceToken() const;
    // Appends the token's general form unless an equal one is listed; nothing else happens.
    virtual void AddPrimaryDataSourceToken(const ZDataToken &token);
    // Adds a measurement, or one run of a shown measurement, with its renderers and subscriptions;
    // the fifth argument is for overrides.
    virtual void AddPrimaryDataSourceToken(ZDataToken token, bool addData, bool useList,
                                           QVector<ZAvailableDataSetListItem> list, bool flag, bool undoable);
    virtual void AddPrimaryDataSourceToken(ZDataToken token, bool addData, bool flag);
    void AddPrimaryDataSourceTokenAndNotifyPlotArea(const ZDataToken &token);
    bool IsInPrimaryDataSourceTokens(const ZDataToken &token) const;
    bool RemovePrimaryDataSourceToken(const ZDataToken &token);
    bool RemovePrimaryDataSourceTokenAndNotifyPlotArea(const ZDataToken &token);
    void RemoveAllPrimaryDataSourceTokens();
    void UpdateDataSelectorNameAndConvention();
    virtual void GetDisplayedDataSourceTokens(QVector<ZDataToken> &tokens) const;
    int GetPrimaryDataSourceCount() const { return int(mPrimaryTokens.size()); }
    // Same source, and the same set when `pattern` names one.
    static bool TokensMatch(const ZDataToken &pattern, const ZDataToken &token);

    // ---- runs of the shown measurements ----
    void AddAllOrMostRecentDataSets(const ZDataToken &token);
    virtual void AddDependentAxisData(ZDataToken token, bool useList, QVector<ZAvailableDataSetListItem> list);
    // The measurement's sets of the groups this set draws, in the measurement's order.
    void GetFilteredDataSetListForSpecifiedDataToken(const ZDataToken &token, ZData::IDataBundle2D *unused,
                                                     QList<ZData::IDataInfo *> &out) const;
    void ShowMostRecentAvailableDataSet(const ZDataToken &token);
    void ChangeVisibilityForAssociatedRenderers(const ZDataToken &token, bool show, bool undoable);
    void RemoveDependentAxisData(const ZDataToken &token);
    // Fresh data ranges (rationale 2) when the plot area scales to new data sets.
    void RequestDataRangesForNewData();

    // ---- repository events ----
    void AddMeasurementEvents(ZData::IDataMeasurement *measurement);
    void AddMeasurementEventsForPrimaryDataSourceTokens();
    void RemoveMeasurementEvents(ZData::IDataMeasurement *measurement);
    bool IsListeningTo(const ZData::IDataMeasurement *measurement) const;
    virtual void SetIndependentAxisMeasurement(ZDataToken token, bool notifyAxis);
    virtual void OnMeasurementDataSetAdded(ZData::IDataMeasurement &measurement, ZData::ZDataSetAddedEventArgs &args);
    virtual void AddMeasurementNotifiedDataSet(ZData::ZDataSetAddedEventArgs &args);
    virtual void OnMeasurementDataDeleted(ZData::IDataMeasurement &measurement, ZData::ZDataSetDeletedEventArgs &args);
    virtual void OnMeasurementDataUndeleted(ZData::IDataMeasurement &measurement,
                                            ZData::ZDataSetUndeletedEventArgs &args);
    virtual void OnDataSourceDeleted(ZData::IDataSource &source, ZData::ZDataSourceDeletedEventArgs &args);
    virtual void OnDataSourceUndeleted(ZData::IDataSource &source, ZData::ZDataSourceUndeletedEventArgs &args);
    virtual void OnIndependentMeasurementDataSetAdded(ZData::IDataMeasurement &measurement,
                                                      ZData::ZDataSetAddedEventArgs &args);
    virtual void OnIndependentMeasurementDataDeleted(ZData::IDataMeasurement &measurement,
                                                     ZData::ZDataSetDeletedEventArgs &args);
    virtual void OnIndependentMeasurementDataUndeleted(ZData::IDataMeasurement &measurement,
                                                       ZData::ZDataSetUndeletedEventArgs &args);

    // ---- units and adapters ----
    virtual void SetDependentAxisUnitOfMeasure(ZData::UnitType::Enum unit);
    virtual void SetIndependentAxisUnitOfMeasure(ZData::UnitType::Enum unit);
    virtual void SetDependentAxisAdapterToken(const ZAdapterToken &adapter);
    void SetIndependentAxisAdapterToken(const ZAdapterToken &adapter);

    // ---- factories ----
    virtual ZTwoDimensionDataRender *CreateDataRenderer(QGraphicsWidget *parent, ZData::IDataBundle2D *bundle,
                                                        ZLinearAxis *independent, ZLinearAxis *dependent,
                                                        ZPlotArea *plotArea, bool keepRendererDefaults, bool show);
    virtual ZData::IDataBundle2D *CreateBundleForRenderer();
    // A renderer over a new bundle showing the token's data; null without a bundle or plot area.
    virtual ZTwoDimensionDataRender *CreateAndInsertRendererForNewDataSet(ZDataToken token, bool show);

    // ---- renderers ----
    ZTwoDimensionDataRender *GetAssociatedRenderer(const ZDataToken &token);
    void GetCurrentDataRenderers(QVector<ZTwoDimensionDataRendererInputDefinition> &out, bool activeOnly);
    void GetVisibleDataRenderers(QVector<ZTwoDimensionDataRendererInputDefinition> &out);
    void GetActiveDataRenderers(QList<ZTwoDimensionDataRender *> &out);
    const QList<ZTwoDimensionDataRender *> &GetCurrentRenderers() const { return mCurrentRenderers; }
    const QList<ZTwoDimensionDataRender *> &GetRemovedRenderers() const { return mRemovedRenderers; }
    const QList<ZTwoDimensionDataRender *> &GetDeletedRenderers() const { return mDeletedRenderers; }
    void AddDataRenderer(ZTwoDimensionDataRender *renderer);
    bool RemoveDataRenderer(ZTwoDimensionDataRender *renderer);
    bool DeleteDataRenderer(ZTwoDimensionDataRender *renderer);
    void DeleteAllRenderers();
    void SetBaseFont(const QFont &font);
    void AdjustRendererGeometry();

    // ---- visibility ----
    void ShowGuiElements();
    void HideGuiElements();
    virtual void ChangeVisibilityForAllRenderers(bool show);
    virtual void ChangeVisibilityForUnlockedRenderers(bool show);
    virtual void ChangeVisibilityForAssociatedRenderers(ZData::IDataMeasurement &measurement, bool show);

    // ---- hand-over to undo commands ----
    QList<ZTwoDimensionDataRender *> TakeOwnershipOfSpecificRenderers(const ZDataToken &token,
                                                                      ITwoDimensionDataRendererOwner *owner);
    void ReturnOwnershipOfSpecificRenderers(const QList<ZTwoDimensionDataRender *> &renderers);
    QList<ZTwoDimensionDataRender *> TakeOwnershipOfTwoDimensionDataRenderList(ITwoDimensionDataRendererOwner *owner);
    QList<ZTwoDimensionDataRender *>
    TakeOwnershipOfTwoDimensionDataRemovedRenderList(ITwoDimensionDataRendererOwner *owner);
    void ReturnOwnershipOfTwoDimensionDataRenderList(const QList<ZTwoDimensionDataRender *> &renderers);
    void ReturnOwnershipOfTwoDimensionDataRemovedRenderList(const QList<ZTwoDimensionDataRender *> &renderers);
    QList<ZDataToken> TakeOwnershipOfPrimaryDataSourceTokensList();
    void ReturnOwnershipOfPrimaryDataSourceTokensList(const QList<ZDataToken> &tokens);

    // ---- document ----
    // The render set's element "ZRenderSet" inside parent: identity, dependent axis, shown
    // measurements and one element per current renderer.
    virtual void SaveAttributes(QDomElement &parent);
    // Needs the plot area: it finds the saved dependent axis and parents the restored renderers.
    virtual void RestoreAttributes(QDomElement &parent);

    // ---- user requests, each turned into undo commands ----
    // The data source's name; "Unknown Data Source" when the repository does not know it.
    static QString GetMeasurementNameFromToken(const ZDataToken &token);
    static QString GetQualifiedLongName(const ZDataToken &token);
    void UserRequestedChangeOfDisplayedMeasurement(ZLinearAxis *axis, const ZDataToken &newToken,
                                                   const ZDataToken &oldToken) override;
    void ReplaceMeasurementRequestedChangeOfDisplayedMeasurement(ZLinearAxis *axis, const ZDataToken &newToken,
                                                                 const ZDataToken &oldToken) override;
    void ReplaceMeasurementRequestedChangeOfSimilarMeasurement(ZLinearAxis *axis, const ZDataToken &newToken,
                                                               const ZDataToken &oldToken, bool similar) override;
    void UserRequestedAddDisplayedMeasurement(ZLinearAxis *axis, const ZDataToken &token) override;
    void UserRequestedRemoveDisplayedMeasurement(ZLinearAxis *axis, const ZDataToken &token) override;
    void UserRequestedChangeOfUnitOfMeasure(ZLinearAxis *axis, ZData::UnitType::Enum unit) override;
    void UserRequestedAdapterChange(ZLinearAxis *axis, const ZAdapterToken &adapter) override;
    virtual void UserRequestedAddDependentAxisData(ZDataToken token);
    virtual void UserRequestedChangeOfIndependentMeasurement(const ZDataToken &newToken, const ZDataToken &oldToken);
    void UserRequestedChangeVisibilityOfMatchingRenderers(const ZDataToken &token, bool show, bool undoable);
    // A run of the run list, known by its name.
    void UserRequestedShowSelectedDataSet(const ZAvailableDataSetListItem &item, bool show, bool undoable);
    void UserRequestedLockSelectedDataSet(const ZAvailableDataSetListItem &item, bool lock, bool undoable);
    ZTwoDimensionDataRender *GetAssociatedRenderer(const ZDataToken &token, const ZAvailableDataSetListItem &item);
    // choice: 0 both, 1 dependent, 2 independent; change: 0 remove, 1 set, 2 add and 3 subtract
    // value minor divisions.
    void UserRequestedChangeOfOffsetToActiveRenderers(int choice, int change, double value);
    void UserRequestedChangeOfSmoothingToActiveRenderers(int span);
    void UserRequestedChangeOfShowAreaUnderCurve(bool show);
    virtual void UserRequestedChangeOfCurveFitToActiveRenderers(int fit, bool add, bool flag);
    void UserRequestedChangeOfCurveFitVisibilityToActiveRenderers(bool show);
    // The curve-fit commands reach the renderers themselves; derived sets may act here.
    virtual void AddCurveFitToDataRenderers(QList<ZTwoDimensionDataRender *> &renderers, int fit, bool flag);
    virtual void RemoveCurveFitFromDataRenderers(QList<ZTwoDimensionDataRender *> &renderers, int fit, bool flag);
    virtual void SetDataRenderersCurveFitVisibility(QList<ZTwoDimensionDataRender *> &renderers, bool show);

private:
    // Parks a renderer for a new owner: its flags saved, lent, hidden.
    void Park(ZTwoDimensionDataRender &renderer);
    // Back under this set, its flags taken back.
    void Restore(ZTwoDimensionDataRender &renderer);
    void Forget(ZTwoDimensionDataRender *renderer);
    // The measurement of the token's source, if the repository knows it.
    static ZData::IDataMeasurement *MeasurementOf(const ZDataToken &token);
    // The measurement whose independent handlers are subscribed: the plot area's or our own.
    ZData::IDataMeasurement *CurrentIndependentMeasurement() const;
    void SubscribeIndependentHandlers(ZData::IDataMeasurement &measurement);
    void UnsubscribeIndependentHandlers(ZData::IDataMeasurement &measurement);
    // A listed measurement still alive in the repository (deleted or not), found by its identifier:
    // a source removed for good leaves only a dangling pointer behind.
    ZData::IDataMeasurement *LiveListenedMeasurement(int index) const;

    std::vector<std::unique_ptr<ZDataToken>> mPrimaryTokens;
    ZDataToken mIndependentMeasurementToken;
    struct Listened {
        ExperimentUID mSourceID;
        ZData::IDataMeasurement *mMeasurement; // looks only, through LiveListenedMeasurement
    };
    QList<Listened> mListenedMeasurements;
    QPointer<ZPlotArea> mPlotArea; // looks only
    bool mShown = true;
    QPointer<ZLinearAxis> mDependentAxis; // looks only; replaced axes are deleted
    ZAxisUsage mAxisUsage;
    QList<ZTwoDimensionDataRender *> mCurrentRenderers; // owned
    QList<ZTwoDimensionDataRender *> mRemovedRenderers; // owned
    QList<ZTwoDimensionDataRender *> mDeletedRenderers; // owned
    qint64 mInstanceIdentifier = 0;
};
