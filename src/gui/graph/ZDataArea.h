#pragma once

#include "gui/graph/ZDataAreaAppearanceSettings.h"
#include "gui/graph/ZLinearAxisCustomer.h"

#include <QGraphicsWidget>
#include <QLineF>
#include <QVector>

class ZLinearAxis;
class ZPlotArea;

// The inner rectangle of a plot area on which data is drawn: it draws the background of the graph
// (grid from two controlling axes, the visible-spectrum band, edge and zero lines, focus frame)
// and clips the renderers, its children. Created by its plot area as a member, laid out by it and
// destroyed with it. Gridlines are a cache, recomputed on axis and settings notifications only, so
// that repaints while a run records replay two line lists. GUI thread only.
class ZDataArea : public QGraphicsWidget, public ZLinearAxisCustomer, public ZDataAreaAppearanceSettings {
public:
    explicit ZDataArea(ZPlotArea *owner);
    ~ZDataArea() override;

    virtual void SetLastPointerPosition(const QPointF &position) { mLastPointerPosition = position; }
    virtual QPointF GetLastPointerPosition() const { return mLastPointerPosition; }
    // Where the last press (then each step of a drag) was, in item coordinates.
    virtual void SetMousePressPoint(const QPointF &point) { mMousePressPoint = point; }
    virtual QPointF GetMousePressPoint() const { return mMousePressPoint; }
    virtual void SetTouchState(int state) { mTouchState = state; }
    virtual int GetTouchState() const { return mTouchState; }

    void AxisDivisionSettingsHaveChanged(const ZLinearAxis &) override { ComputeGridlines(); }
    void AxisScalingHasChanged(const ZLinearAxis &) override { ComputeGridlines(); }
    void AxisTranslationHasChanged(const ZLinearAxis &) override { ComputeGridlines(); }
    void AxisGeometryHasChanged(const ZLinearAxis &) override { ComputeGridlines(); }
    void AxisBeingDestroyed(const ZLinearAxis &axis) override;
    void AxisChangingFocus(const ZLinearAxis &, bool) override { update(); }

    void MajorDivisionsVisibilityChanged() override { ComputeGridlines(); }
    void MinorDivisionsVisibilityChanged() override { ComputeGridlines(); }
    void AppearanceNeedsRepaint() override { update(); }
    void OpacityNeedsRepaint() override { update(); }
    void EdgeLinesChanged() override { update(); }

    // Stop following the previous axis, follow this one (may be null). Gridlines are not
    // recomputed here.
    void SetControllingHorizontalAxis(ZLinearAxis *axis);
    void SetControllingVerticalAxis(ZLinearAxis *axis);
    ZLinearAxis *GetControllingHorizontalAxis() const { return mHorizontalAxis; }
    ZLinearAxis *GetControllingVerticalAxis() const { return mVerticalAxis; }
    // False as soon as one asked axis exists and is not locked.
    bool GetTranslationLockedForAxes(bool horizontal, bool vertical) const;
    bool GetScalingLockedForAxes(bool horizontal, bool vertical) const;

    void ComputeGridlines();
    void ComputeHorizontalGridlines();
    void ComputeVerticalGridlines();
    const QVector<QLineF> &GetMajorLines() const { return mMajorLines; }
    const QVector<QLineF> &GetMinorLines() const { return mMinorLines; }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void DrawBackground(QPainter &painter);
    void DrawMajorAndMinorGridlines(QPainter &painter);
    void DrawVisibleSpectrum(QPainter &painter);
    // The colour of a wavelength in nanometres: a linear ramp, no fall-off, no gamma.
    static QColor VisibleLightColorFromWavelength(double nanometres);

    // The plot area calls these with its own element.
    void SaveAttributes(QDomElement &parent) override { ZDataAreaAppearanceSettings::SaveAttributes(parent); }
    void RestoreAttributes(QDomElement &parent) override { ZDataAreaAppearanceSettings::RestoreAttributes(parent); }

    ZPlotArea *GetOwner() const { return mOwner; }

    // Public: the application sets it; takes effect at the next repaint.
    bool mDrawVisibleSpectrum = false;

protected:
    // A left drag translates the axes that are not locked; the release ends the drag as one step.
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // Single keys change the look (G, M, O, W) or centre the axes on zero (Z).
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    // One finger pans like a mouse drag (without an undo step); two fingers pinch-zoom.
    bool sceneEvent(QEvent *event) override;

public:
    // A and B: where the two fingers are; C and D: where they were. Each edge of a range follows
    // the finger nearest to it. Axes locked against scaling keep their range.
    void PinchZoom(const QPointF &a, const QPointF &b, const QPointF &c, const QPointF &d);

protected:

private:
    // One direction's pass over the axis' divisions; vertical lines when vertical is true.
    void ComputeLines(const ZLinearAxis &axis, bool vertical);
    // One step of a drag or a one-finger pan to the position.
    void TranslateTo(const QPointF &position);
    // The axis whose divisions and zero the horizontal lines follow; null when there is none.
    ZLinearAxis *HorizontalLinesAxis() const;

    ZPlotArea *mOwner = nullptr;        // looks only
    int mTouchState = 0;
    ZLinearAxis *mVerticalAxis = nullptr;   // looks only; we are its customer
    ZLinearAxis *mHorizontalAxis = nullptr; // looks only; we are its customer
    bool mTranslated = false;
    QPointF mLastPointerPosition;
    QPointF mMousePressPoint;
    int mMajorLineLimit = 100;
    int mMinorLineLimit = 20;
    QVector<QLineF> mMajorLines;
    QVector<QLineF> mMinorLines;
};
