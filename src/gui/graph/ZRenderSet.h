#pragma once

#include "gui/graph/ILinearAxisOwner.h"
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

class QFont;
class QGraphicsWidget;
class ZLinearAxis;
class ZPlotArea;

namespace ZData {
class IDataBundle2D;
class IDataMeasurement;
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
    // Appends the token's general form unless it is listed already.
    virtual void AddPrimaryDataSourceToken(const ZDataToken &token);
    void RemoveAllPrimaryDataSourceTokens();
    virtual void GetDisplayedDataSourceTokens(QVector<ZDataToken> &tokens) const;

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

private:
    // Parks a renderer for a new owner: its flags saved, lent, hidden.
    void Park(ZTwoDimensionDataRender &renderer);
    // Back under this set, its flags taken back.
    void Restore(ZTwoDimensionDataRender &renderer);
    void Forget(ZTwoDimensionDataRender *renderer);

    std::vector<std::unique_ptr<ZDataToken>> mPrimaryTokens;
    ZDataToken mIndependentMeasurementToken;
    QPointer<ZPlotArea> mPlotArea; // looks only
    bool mShown = true;
    QPointer<ZLinearAxis> mDependentAxis; // looks only; replaced axes are deleted
    ZAxisUsage mAxisUsage;
    QList<ZTwoDimensionDataRender *> mCurrentRenderers; // owned
    QList<ZTwoDimensionDataRender *> mRemovedRenderers; // owned
    QList<ZTwoDimensionDataRender *> mDeletedRenderers; // owned
    qint64 mInstanceIdentifier = 0;
};
