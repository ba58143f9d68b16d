#pragma once

#include "gui/graphtools/ZSmartToolBase.h"

#include "gui/graph/ZGraphVisualLayerer.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZLinearAxisCustomer.h"
#include "gui/graph/ZPlotArea.h"

#include "data/bundles/IDataBundle.h"

#include "base/events/ZEvent.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVector>

#include <functional>

class QDomElement;
class QGraphicsItem;
class QGraphicsWidget;
class ZAttachableAnnotation;
class ZSmartToolBox;
class ZSmartToolLine;

// Told by an annotation, from its destructor, that it is going.
class SMSmartToolOwnerInterface {
public:
    virtual ~SMSmartToolOwnerInterface() = default;
    virtual void AnnotationIsBeingDeleted(ZAttachableAnnotation *annotation) = 0;
};

// A box tied to a place on a graph: the main box (label, text or read-out), a small anchor box on
// the annotated place and the line between them. Keeps both boxes in pixels (the parent widget's
// coordinates, laid over the data area) and in data units (the plot area's independent axis and a
// dependent axis each for box and anchor), so that they stay on their data through zoom and pan;
// keeps the box on screen, the line on the facing edges, the arrow head along the line, merges
// the items' focus and asks the axes to keep its point in view. Owns its three items, which are
// child items of the parent widget; owned by its tool, or deletes itself once all three items
// have been destroyed by someone else. GUI thread.
class ZAttachableAnnotation : public QObject,
                              public ZSmartToolBase,
                              public ZLinearAxisCustomer,
                              public ZData::IDataBundleOwner,
                              public ZSmartToolBaseObjectOwner {
    Q_OBJECT
public:
    ZAttachableAnnotation(QGraphicsWidget *parent, ZPlotArea *plotArea, QSizeF boxSize, QPointF boxPosition,
                          QPointF anchorPosition, SMSmartToolOwnerInterface *owner);
    ~ZAttachableAnnotation() override;

    virtual void OnAnchorMoved(unsigned int flags, QPointF delta);
    virtual void OnBoxMoved(unsigned int flags, QPointF delta);
    virtual void SaveAttributes(QDomElement &parent);
    virtual void RestoreAttributes(QDomElement &parent);
    void SetUndoText(const QString &text) override;
    virtual bool ContainsGraphicsItem(QGraphicsItem *item);
    QString GetBundleOwnerDescription() const override { return QStringLiteral("SMMultiPlotAreaDisplay"); }
    bool AcceptsDataSourceReplacement(const ExperimentUID &, const ExperimentUID &, bool) override { return false; }
    void ObjectIsBeingDeleted(QGraphicsWidget *object) override;
    void AxisScalingHasChanged(const ZLinearAxis &axis) override;
    void AxisGeometryHasChanged(const ZLinearAxis &axis) override { AxisScalingHasChanged(axis); }
    void AxisTranslationHasChanged(const ZLinearAxis &axis) override;
    void AxisBeingDestroyed(const ZLinearAxis &axis) override;
    void AxisEndingChangeMeasurement(const ZLinearAxis &axis, const ZDataToken &token) override;
    void AxisChangingUnitOfMeasure(const ZLinearAxis &axis, ZData::UnitType::Enum from,
                                   ZData::UnitType::Enum to) override;
    void AxisDeletedFromPlotArea(const ZLinearAxis &axis) override;
    bool GetDesiredUnitRangeForAxis(const ZLinearAxis &axis, double &minimum, double &maximum) override;
    virtual void OnResizeBox(int *);
    void OnResizeAnchor(int *);
    void OnFocusChanged(QGraphicsWidget *);

    // ---- axes and plot area ----
    void SetPlotArea(ZPlotArea *plotArea);
    void UpdateParent(ZPlotArea *plotArea, ZLinearAxis *axis);
    void SetDependentAxisBox(ZLinearAxis *axis, bool update);
    void SetDependentAxisAnchor(ZLinearAxis *axis, bool update);
    void RemoveLinearAxisCustomers();
    void StopListeningToAxis(const ZLinearAxis &axis);
    ZPlotArea *GetPlotArea() const { return mPlotArea; }
    ZLinearAxis *GetBoxAxis() const { return mBoxAxis; }
    ZLinearAxis *GetAnchorAxis() const { return mAnchorAxis; }
    ZLinearAxis *GetIndependentAxis() const { return mIndependentAxis; }

    // ---- positions ----
    QPointF GetBoxPositionInUnitSpaceCenter() const;
    QPointF GetAnchorPositionInUnitSpaceCenter() const;
    QPointF GetBoxPositionFromUnitSpaceInGlobal() const;
    // Stores the point and pins the box by its centre; false when an axis is missing (or the point
    // is not finite, which is not stored).
    bool SetBoxCenterPositionInUnitSpace(QPointF units);
    bool SetAnchorCenterPositionInUnitSpace(QPointF units, bool pin, bool moveBox);
    void SetMoveBoxWithAnchor(bool move) { mMoveBoxWithAnchor = move; }
    bool GetToolsFocusStatus() const;
    void UpdateAnchorRelativePosition();
    void ShowVisibleObject(bool show);

    void SetBoxSize(QSizeF size);
    void SetAnchorSize(QSizeF size);
    void SetBoxPosition(QPointF topLeft);
    void SetAnchorPosition(QPointF topLeft);
    void SetAnchorCenter(QPointF center);
    void SetBoxCenter(QPointF center);
    void SetBoxColors(const QColor &focused, const QColor &unfocused);
    void SetAnchorColors(const QColor &focused, const QColor &unfocused);
    void SetArrowColors(const QColor &focused, const QColor &unfocused);
    void ShowAll();
    void HideAll();
    void SetArrowVisible(bool visible);
    void AppendLayeredItems(QVector<ZGraphVisualLayeredItem> &items, QGraphicsWidget *excluded, int layer) const;

    // ---- placement ----
    void UpdateBoxOrigin();
    void UpdateAnchorOrigin();
    void UpdatePreferredBoxOrigin();
    void UpdateBoxPositionRelativeToAnchor();
    void MoveBoxPositionUnitSpace(bool unused = false);
    void MoveAnchorPositionUnitSpace(bool unused = false);
    void MoveBoxPoisitionRelativeToAnchor();
    void UpdateAxisChanges();
    void Reposition();
    void HandleBoxMoved(unsigned int flags, QPointF delta);
    void UpdateBoxMoved();
    void UpdateAnchorMoved();
    bool KeepBoxOnScreen();
    bool KeepAnchorOnScreen();
    void UpdateArrow();
    // (0, 0, parent size); empty without a parent widget.
    QRectF GetPlotRect() const;

    ZSmartToolBox *GetMainBox() const { return mMainBox; }
    ZSmartToolBox *GetAnchorBox() const { return mAnchorBox; }
    ZSmartToolLine *GetLine() const { return mLine; }

    SMSmartToolOwnerInterface *mOwner;  // looks only
    ZEvent<bool, ZNullTypelist> mFocusChangedEvent;
    QPointF mBoxOffset;
    ZEvent<int *, ZNullTypelist> mMeasurementChangedEvent;
    ZEvent<int *, ZNullTypelist> mUnitChangedEvent;
    QPointF mBoxOriginInUnits;
    QPointF mPreferredBoxOriginInUnits;
    QPointF mAnchorOriginInUnits;
    ZEvent<int *, ZNullTypelist> mAxisScalingEvent;
    ZEvent<int *, ZNullTypelist> mAxisTranslationEvent;
    bool mFocusKnown = false;
    bool mLastFocus = false;
    bool mShowAnchor = true;
    bool mShowBox = true;
    bool mShowLine = true;
    bool mHideIfAnchorOffScreen = false;
    bool mKeepBoxOnScreen = true;
    bool mKeepAnchorOnScreen = false;
    bool mBoxKeepsOwnUnits = true;
    bool mCenterBoxInUnitSpace = false;
    QPointF mBoxCenterInUnits;
    bool mCenterAnchorInUnitSpace = false;
    QPointF mAnchorCenterInUnits;
    bool mLineHiddenByOverlap = false;
    bool mMoveBoxWithAnchor = false;
    bool mAnchorOutside = true;
    bool mIgnoreAxesChanges = false;
    bool mIncludeInAxisRange = true;
    // Asked at each range query where set: whether the annotation stands in the axes' range now
    // (its owner's state decides, as it changes).
    std::function<bool()> mInAxisRangeNow;
    // The axes keep the main box in view, never the anchor: for an annotation whose anchor is a
    // label beside the data and whose box marks the data point.
    bool mAxisRangeFromBox = false;

private:
    bool HasItems() const { return mMainBox && mAnchorBox && mLine; }
    bool LineShouldShow() const;
    bool KeepOnScreen(ZSmartToolBox *box);
    // Pixels to units through the independent axis and a dependent one; false (out untouched)
    // without both axes or for a result that is not finite.
    bool ToUnits(QPointF pixel, const ZLinearAxis *dependent, QPointF &out) const;
    bool ToPixels(QPointF units, const ZLinearAxis *dependent, QPointF &out) const;
    int RenderSetIndexOf(const ZLinearAxis *axis) const;
    ZLinearAxis *AxisOfRenderSet(const QDomElement &element, const QString &name) const;

    // Axes and plot area go on their own; guarded so that nothing gone is ever used.
    QPointer<ZLinearAxis> mBoxAxis;
    QPointer<ZLinearAxis> mAnchorAxis;
    QPointer<ZLinearAxis> mIndependentAxis;
    ZSmartToolLine *mLine = nullptr;       // owned; cleared when it goes first
    ZSmartToolBox *mMainBox = nullptr;     // owned; cleared when it goes first
    ZSmartToolBox *mAnchorBox = nullptr;   // owned; cleared when it goes first
    QPointer<QGraphicsWidget> mParent;
    QPointer<ZPlotArea> mPlotArea;
};
