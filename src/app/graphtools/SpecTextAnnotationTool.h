#pragma once

#include "gui/graph/IRenderSetAggregatorOwner.h"
#include "gui/graphtools/ZTextAnnotationTool.h"

#include "data/bundles/IDataBundle.h"

#include <QPointF>
#include <QUuid>
#include <QVariant>

class ZAttachableAnnotation;
class ZTwoDimensionDataRender;
namespace ZData {
class IDataBundle2D;
class ZDataBundleDeletedEventArgs;
class ZInputAdapterChangedEventArgs;
class ZInputDataSetDeletedEventArgs;
} // namespace ZData

// A note on a spectrum graph: an editable text box with an anchor the user drags onto a curve.
// Dropped near a point it attaches to it, takes the curve's colour, remembers the point in data
// units and the curve's quick calculation, and shows only while that curve is visible with the
// same quick calculation; it goes when the curve's data set goes. Nearest-point answers come from
// the plot area's render-set aggregator on the GUI thread. Child item of the plot area's data
// area, owned by the graph's tool owner; owns its indicator annotation. GUI thread only.
class SpecTextAnnotationTool : public ZTextAnnotationTool,
                               public IRenderSetAggregatorOwner,
                               public ZData::IDataBundleOwner {
    Q_OBJECT
public:
    static constexpr int kAttachDistance = 100;

    SpecTextAnnotationTool(QGraphicsWidget *parent, ZGraphVisualLayerer *layerer, int toolCount,
                           ZPlotArea *plotArea, SMSmartToolOwnerInterface *owner, QSizeF size, QPointF first,
                           QPointF second);
    ~SpecTextAnnotationTool() override;

    // Installed on the editor only so the base's set-up holds; it filters nothing.
    bool eventFilter(QObject *watched, QEvent *event) override {
        return QObject::eventFilter(watched, event);
    }
    void SaveAttributes(QDomElement &parent) override;
    void RestoreAttributes(QDomElement &element) override;
    void SetGraphToolVisible() override;
    void SetAssociatedData(const ZDataToken &token, ZData::IDataBundle2D *bundle) override {
        UpdateForDataTokenBundle(token, bundle);
    }
    void UpdateForDataTokenBundle(const ZDataToken &token, ZData::IDataBundle2D *bundle);
    void RefreshVisibility(bool) { SetGraphToolVisible(); }

    void ZRenderSetAggregatorFindNearestPointCompleted(ZRenderSetAggregator *aggregator,
                                                       ZTwoDimensionDataRender *renderer,
                                                       ZData::ZFindNearestPointEventArgs answer,
                                                       int distance) override;
    void ZRenderSetAggregatorStatisticsCompleted(ZRenderSetAggregator *, QList<ZPhysicalQuantity> &,
                                                 QList<ZPhysicalQuantity> &, bool,
                                                 RequestDataRangeRationale) override {}
    QString GetBundleOwnerDescription() const override { return QStringLiteral("SpecTextAnnotationTool"); }

    void OnInputDataSetDeleted(ZData::IDataBundle &bundle, ZData::ZInputDataSetDeletedEventArgs &args);
    void OnInputAdapterChanged(ZData::IDataBundle &bundle, ZData::ZInputAdapterChangedEventArgs &args);
    void OnBundleDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &args);

    void AttachToBundle(ZData::IDataBundle2D *bundle);
    void DetachFromBundle();
    ZTwoDimensionDataRender *FindRendererByUniqueId() const;
    bool FindNearestExtraPoint(ZTwoDimensionDataRender *renderer, int &bestDistance, double &x,
                               double &y) const;
    void SetAssociatedWithData(bool associated);
    // The note's text takes the keyboard: what the user types next goes into it.
    void StartTyping();

    bool IsAssociatedWithData() const { return mAssociatedWithData; }
    bool IsTokenAttachedToUnknownConcentration() const { return mTokenAttachedToUnknownConcentration; }
    QPointF GetBoxAssociatedPoint() const { return mBoxAssociatedPoint; }
    QUuid GetRendererId() const { return mRendererId; }
    ZData::IDataBundle2D *GetAttachedBundle() const { return mAttachedBundle; }
    QVariant GetAdapterToken() const { return mAdapterToken; }
    bool IsAdapterTokenVisible() const { return mAdapterTokenVisible; }
    bool IsNearestPointRequested() const { return mNearestPointRequested; }
    ZAttachableAnnotation *GetNearestPointIndicator() const { return mIndicator; }
    bool IsBoxDragged() const { return mBoxDragged; }

protected:
    // The primary screen's physical resolution; a press that moves less than 4 pixels on a fine
    // screen is a click.
    virtual double ScreenDotsPerInch() const;

private:
    void RequestNearestPoint(unsigned int flags, QPointF delta);
    void AccumulateBoxMove(unsigned int flags, QPointF delta);
    void OnAnchorReleased(bool &cancel, ZMouseReleaseEventArgs &args);
    void OnBoxReleased(bool &cancel, ZMouseReleaseEventArgs &args);
    void OnBoxFocusChanged(QGraphicsWidget *widget);
    void AttachToPoint(ZTwoDimensionDataRender *renderer, int distance, double x, double y);
    void Unattach();
    void ShowNearestPointIndicator(const QColor &colour, QPointF start, QPointF pixel, double closeness);
    void CreateNearestPointIndicator();
    void RemoveNearestPointIndicator();
    void PlaceAnchorAtPoint(QPointF point);
    QPointF AnchorCentre() const;
    ZTwoDimensionDataRender *RendererForToken() const;

    bool mAssociatedWithData = false;
    bool mTokenAttachedToUnknownConcentration = false;
    QPointF mBoxAssociatedPoint;
    QUuid mRendererId;
    ZData::IDataBundle2D *mAttachedBundle = nullptr; // looks only; cleared when it goes
    QVariant mAdapterToken;
    bool mAdapterTokenVisible = true;
    bool mNearestPointRequested = false;
    ZAttachableAnnotation *mIndicator = nullptr; // owned
    bool mBoxDragged = false;
    QPointF mBoxDragDistance;
};
