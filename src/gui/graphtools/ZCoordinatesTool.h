#pragma once

#include "gui/graphtools/ZGraphTool.h"

#include "gui/graph/IRenderSetAggregatorOwner.h"

#include "data/bundles/IDataBundle.h"
#include "data/bundles/ZFindNearestPointEventArgs.h"

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QUuid>

class ZAttachableAnnotation;
class ZLinearAxis;
class ZMouseReleaseEventArgs;
class ZVisualControlElement;
namespace ZData {
class IDataBundle2D;
class ZBundleDataChangedEventArgs;
class ZDataBundleDeletedEventArgs;
class ZInputDataSetDeletedEventArgs;
} // namespace ZData

// The geometry of a coordinates tool at one moment: label and target rectangles and the two end
// points of the line between them. Copied by value into the undo commands.
struct CoordinatesToolWrapper {
    QRectF mAnchorRect;
    QRectF mBoxRect;
    QPointF mLineBoxPoint;
    QPointF mLineAnchorPoint;
};

// Texts of the coordinates tool that the application keeps as they are.
class ZCoordinatesToolTextProvider {
public:
    virtual ~ZCoordinatesToolTextProvider() = default;
    virtual QString GetToolMovedByMouseText() const;
    virtual QString GetCoordinatesFormatText() const;
};

// Reads out a data point of a line graph: a small target dragged over the plot, a read-out label
// joined to it by a line, a delete icon and, while focused, dashed hair lines through the target.
// While the target is dragged it asks the plot area's render-set aggregator for the nearest point;
// an answer within the snap distance shows an arrow towards it, and the release snaps the target
// onto it through an undo command. Child item of the plot area's data area, owned by the tool
// owner; owns its annotation and the arrow. GUI thread; the searches run on the bundles' workers
// and answer here.
class ZCoordinatesTool : public ZGraphTool,
                         public IRenderSetAggregatorOwner,
                         public ZCoordinatesToolTextProvider,
                         public ZData::IDataBundleOwner {
    Q_OBJECT
public:
    static const QSize sCoordinates_tool_size;
    static const int sNearestPointSnapDistancePixel;
    static const QSizeF sCoordinatesToolTextLabelSize;
    static const QColor sTextBoxBackgroundColor;
    static const QColor sCrossHairColor;

    ZCoordinatesTool(QGraphicsWidget *parent, ZPlotArea *plotArea, ZGraphVisualLayerer *layerer, int sequence);
    ~ZCoordinatesTool() override;

    // ---- ZData::IDataBundleOwner ----
    QString GetBundleOwnerDescription() const override { return QStringLiteral("ZCoordinatesTool"); }
    bool AllowsSnapshotTimeOffset() const override { return false; }
    bool AcceptsDataSourceReplacement(const ExperimentUID &, const ExperimentUID &, bool) override { return false; }

    // ---- hooks the application fills ----
    virtual void UpdateCoordinatesText() {}
    virtual void RestoreCoordinatesText(const QString &) {}
    virtual void OnInputDataSetDeleted(ZData::IDataBundle &bundle, ZData::ZInputDataSetDeletedEventArgs &args);
    virtual bool GetAdditionalFocusStatus() { return false; }
    virtual void CoordinatesToolFocusChanged(bool) {}
    virtual void UpdateMoveControlPosition();

    // ---- IRenderSetAggregatorOwner ----
    void ZRenderSetAggregatorFindNearestPointCompleted(ZRenderSetAggregator *aggregator,
                                                       ZTwoDimensionDataRender *renderer,
                                                       ZData::ZFindNearestPointEventArgs answer,
                                                       int distance) override;
    void ZRenderSetAggregatorStatisticsCompleted(ZRenderSetAggregator *, QList<ZPhysicalQuantity> &,
                                                 QList<ZPhysicalQuantity> &, bool,
                                                 RequestDataRangeRationale) override {}

    // ---- ZGraphVisualLayeringManagedElement ----
    // The target, in the tool's layer.
    ZGraphVisualLayeredItem GetGraphVisualLayeredItem() override;
    void GetAssociatedGraphVisualLayeredItems(QVector<ZGraphVisualLayeredItem> &items) override;

    // ---- ZGraphTool ----
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    bool ContainsGraphicsItem(QGraphicsItem *item) override;
    void SaveAttributes(QDomElement &parent) override;
    void RestoreAttributes(QDomElement &parent) override;
    void SetFont(const QFont &font) override { mFont = font; }
    QFont GetFont() override { return mFont; }
    bool IsActiveTool() const override;
    void DeleteTool() override;
    void RestoreTool() override;
    using ZGraphTool::DeleteTool;
    using ZGraphTool::RestoreTool;
    void EnableGraphTool(const ZDataToken &, bool, bool) override {}

    void UpdateToolPositions();
    QRectF GetUsableDisplayArea() const;
    void SetBoxDependentAxisAndUpdateTextTools(ZLinearAxis *axis);
    void ShowNearestPointArrow(QPointF boxPosition, QSizeF boxSize, QPointF point, QColor colour, double closeness,
                               ZLinearAxis *axis);
    void CreateNearestPointArrow(QSizeF size, ZLinearAxis *axis);
    void HideNearestPointArrowTool();
    void UpdateBundleEvents(ZData::IDataBundle2D *bundle);
    void OnBundleDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &args);
    void UpdateColors(const QColor &active, const QColor &inactive);
    void OnBundleDataChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &) {}
    void UpdatePrimaryCursorDataChanged();
    ZTwoDimensionDataRender *GetRendererForUniqueId() const;
    bool GetIsAnchorInsideVisibleArea(const QPointF &delta) const;
    void StepUpOrDown(unsigned int index);

    // Box events.
    void OnBoxMoved(unsigned int flags, QPointF delta);
    void OnAnchorMoved(unsigned int flags, QPointF delta);
    void OnCoordinatesToolPressed(QPointF &point);
    void OnBoxReleased(bool &handled, ZMouseReleaseEventArgs &args);
    void OnAnchorReleased(bool &handled, ZMouseReleaseEventArgs &args);
    void OnCoordinatesToolFocusChanged(QGraphicsWidget *widget);
    void OnAxisScalingOccured(int *);

    // The tool's geometry now, as the undo commands record it.
    CoordinatesToolWrapper GetCurrentGeometry() const;
    // Puts target, label and line back to a recorded geometry.
    void ApplyGeometry(const CoordinatesToolWrapper &geometry);

    ZAttachableAnnotation *GetAnnotation() const { return mAnnotation; }
    ZAttachableAnnotation *GetArrow() const { return mArrow; }
    ZVisualControlElement *GetDeleteIcon() const { return mDeleteIcon; }
    bool IsTracking() const { return mTracking; }
    bool IsAssociatedWithData() const { return mAssociatedWithData; }
    int GetDataIndex() const { return mDataIndex; }
    QPointF GetPoint() const { return mPoint; }
    QUuid GetAssociatedRendererId() const { return mAssociatedRendererId; }
    ZLinearAxis *GetTargetAxis() const { return mTargetAxis; }
    ZData::IDataBundle2D *GetBundle() const { return mBundle; }
    QColor GetCurrentColor() const { return mCurrentColor; }
    QColor GetRendererColor() const { return mRendererColor; }
    const ZData::ZFindNearestPointEventArgs &GetLastSearchResult() const { return mLastSearchResult; }
    double GetResultX() const { return mResultX; }
    double GetErrorValue(int which) const { return mErrorValues[which & 3]; }
    int GetSnapDistance() const { return mSnapDistance; }
    bool AreHairLinesVisible() const { return mHairLinesVisible; }
    QLineF GetVerticalHairLine() const { return mVerticalHairLine; }
    QLineF GetHorizontalHairLine() const { return mHorizontalHairLine; }
    const CoordinatesToolWrapper &GetPressGeometry() const { return mPressGeometry; }
    QPointF GetPressCentre() const { return mPressCentre; }
    QString GetPressText() const { return mPressText; }
    double GetControlElementInset() const { return mControlElementInset; }
    // Requests sent to the aggregator since construction.
    int GetRequestCount() const { return mRequestCount; }

    // Line width, opacity and head size of the arrow at closeness c.
    static int ArrowLineWidth(double c);
    static int ArrowOpacity(double c);
    static int ArrowHeadSize(double c);

protected:
    void registerEvents();
    void unregisterEvents();
    // The snapped data point's pixel in the parent, halves rounded upwards; false without axes.
    bool MapToPixel(ZTwoDimensionDataRender *renderer, double x, double y, QPointF &pixel) const;
    void DissolveAssociation();

    ZData::ZFindNearestPointEventArgs mLastSearchResult{0, 0, 0, false, false, 0, 0, 0, 0, false, false};
    double mResultX = 0.0;
    QUuid mAssociatedRendererId;
    QPointer<ZLinearAxis> mTargetAxis;
    QColor mDefaultActiveColor = Qt::black;
    QColor mDefaultInactiveColor = Qt::gray;
    double mErrorValues[4] = {0, 0, 0, 0};
    ZData::IDataBundle2D *mBundle = nullptr;  // looks only; the renderer owns it
    ZAttachableAnnotation *mAnnotation = nullptr;  // owned
    int mDataIndex = 0;
    QPointF mPoint;
    QColor mNoDataColor;
    double mControlElementInset = 0.0;
    QFont mFont;
    ZAttachableAnnotation *mArrow = nullptr;  // owned while it exists
    QPointF mPressCentre;
    QColor mRendererColor;
    QColor mCurrentColor;
    QLineF mVerticalHairLine;
    QLineF mHorizontalHairLine;
    int mSnapDistance;
    bool mTracking = false;
    bool mAssociatedWithData = false;
    QString mPressText;
    bool mFadedSincePress = false;
    bool mHairLinesVisible = false;
    ZVisualControlElement *mDeleteIcon = nullptr;  // owned by the graph tool base
    CoordinatesToolWrapper mPressGeometry;

private:
    bool mBundleSubscribed = false;
    int mRequestCount = 0;
    // The aggregator asked last; told in the destructor so that no answer reaches a freed tool.
    QPointer<ZPlotArea> mAskedPlotArea;
};
