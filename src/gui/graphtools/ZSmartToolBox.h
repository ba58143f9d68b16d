#pragma once

#include "gui/graphtools/ZSmartToolBase.h"

#include "base/events/ZEvent.h"
#include "base/events/ZEventArgs.h"

#include <QFont>
#include <QGraphicsWidget>
#include <QLineF>
#include <QList>
#include <QUndoCommand>
#include <QVector>

#include <vector>

class ZBoxControlPointWidget;
class ZSmartToolBox;
class ZTextElement;

// Press and release points of a box drag, in the box's parent coordinates.
class ZMouseReleaseEventArgs : public ZEventArgs {
public:
    ZMouseReleaseEventArgs(QPointF press, QPointF release) : mPressPosition(press), mReleasePosition(release) {}
    QPointF mPressPosition;
    QPointF mReleasePosition;
};

// Draws one line of a box's text in place of the box (an editor inside the read-out, say).
class ISmartToolBoxCustomLineRenderer {
public:
    virtual ~ISmartToolBoxCustomLineRenderer() = default;
    virtual QSizeF RenderLine(ZTextElement *element, QString text, QFont font, QPointF position) = 0;
    virtual int GetLineIndex() = 0;
    virtual bool HasFocus() = 0;
    virtual bool IsActive() = 0;
};

// One completed drag of a box. The drag is on screen when it is pushed, so the first redo only
// does bookkeeping.
class UndoSmartToolBoxMouseMove : public QUndoCommand {
public:
    UndoSmartToolBoxMouseMove(ZSmartToolBox *box, QPointF newPosition, QPointF oldPosition, bool withControlKey);
    void undo() override;
    void redo() override;

    bool mSkipFirstRedo = true;
    ZSmartToolBox *mBox;  // looks only; the tool's box outlives its undo steps or is merely hidden
    QPointF mNewPosition;
    QPointF mOldPosition;
    bool mWithControlKey;

private:
    void MoveBy(QPointF from, QPointF to);
};

// The rectangular, movable part of a graph tool: a filled, optionally bordered rectangle (or an
// arrow head) with lines of text, dragged by mouse or touch with an undo step per drag, resized
// through eight handles, and the place where a connecting line attaches. Child item of its tool
// or annotation; owns its text items and handles. GUI thread.
class ZSmartToolBox : public QGraphicsWidget, public ZSmartToolBase {
    Q_OBJECT
public:
    ZSmartToolBox(QGraphicsWidget *parent, bool hideControlPointsOnFocusOut, ZSmartToolBaseObjectOwner *owner);
    ~ZSmartToolBox() override;

    void SetShow(bool show) override;
    void SetShowControlPoints(bool show);
    void CreateControlPoints(QGraphicsWidget *parent, QGraphicsWidget *controlled);
    void CreateControlPoint(int id);
    void RemoveControlPoints();
    bool ControlPointHasFocus() const;
    bool GetIsThisGraphicsItemPartOfYou(QGraphicsItem *item) const;
    void SetBoxSize(double width, double height);
    QPointF GetCenter() const;
    void UpdateTextAndResizeBoxToText(QString text, QFont font);
    void SetMultiLineBoxText(QVector<QString> lines, QFont font);
    void SetTextAndSizeOfTextElement(ZTextElement *element, QString text, QPointF position, QFont font);
    void UpdateBoxDrawPosition();

    QPointF GetAttachmentPoint(QPointF from);
    QPointF ClosestPointOnBox(QPointF point);
    int GetClosestFixedPoint(QPointF point, QPointF &out) const;
    void GetFixedAttachingPointLocationOnBox(ZSmartToolBase::RectangleBoxAttachmentPoints spot, QPointF &out) const;
    bool GetAttachingPointOnBox(QPointF from, QPointF to, QPointF &out);

    virtual void SaveAttributes(QDomElement &parent);
    virtual void RestoreAttributes(QDomElement &parent);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    int mButtons = 0;
    QPointF mPressPosition;
    int mShape = 0;  // 0 rectangle, 1 arrow head
    double mArrowAngle = 0.0;
    ISmartToolBoxCustomLineRenderer *mCustomLineRenderer = nullptr;  // looks only
    std::vector<ZTextElement *> mTextElements;  // children
    ZEvent<QGraphicsWidget &, const QPointF &> mPositionChangedEvent;
    ZEvent<QGraphicsWidget &, const QRectF &> mSizeChangedEvent;
    ZEvent<QGraphicsWidget *, ZNullTypelist> mFocusChangedEvent;
    QList<ZBoxControlPointWidget *> mControlPoints;  // children
    bool mTouchActive = false;
    bool mAllowResizing = false;
    bool mControlPointsShown = false;
    bool mHideControlPointsOnFocusOut;
    ZSmartToolBaseObjectOwner *mOwner;  // looks only
    bool mDrawBorder = true;
    QColor mActiveBorderColor = Qt::black;
    QColor mInactiveBorderColor = Qt::darkGray;
    int mFocusedBorderWidth = 3;
    int mUnfocusedBorderWidth = 1;
    QString mInactiveControlLabelString;
    QColor mTextColor = Qt::black;
    QSizeF mSize = QSizeF(-1, -1);
    bool mShowText = false;
    QString mText;
    bool mAllowMouseMoving = true;
    // Dropped by the user (or so stored): automatic placement leaves the box where it is.
    bool mPlacedByUser = false;
    bool mShowLabel = false;
    int mAttachmentType = 1;  // 0 nearest border point, 2 nearest fixed spot, other: the fixed spot
    int mFixedAttachmentSpot = ZSmartToolBase::Center;
    QRectF mRectToDraw = QRectF(0, 0, 0, 0);
    QLineF mBorderLines[4];       // top, bottom, left, right
    QLineF mFancyBorderLines[8];  // first and last quarter of each edge
    bool mAllowAxisMovementX = true;
    bool mAllowAxisMovementY = true;
    bool mFancySelectionBox = false;
    double mInnerBoundAttachementBoxOffsetRatio = 0.0;
    bool mMoveWithControlKey = false;
    QPointF mCurrentPosition;
    QPointF mPressPoint;
    QPointF mTextMargin = QPointF(4, 1);
    ZEvent<int *, ZNullTypelist> mResizedEvent;
    // Flags: bit 0 a Control drag (the box does not move itself), bit 1 from undo or redo.
    ZEvent<unsigned int, QPointF> mBoxMovedEvent;
    // A subscriber may set the flag to suppress the undo step.
    ZEvent<bool &, ZMouseReleaseEventArgs &> mBoxReleasedEvent;
    ZEvent<QPointF &, ZNullTypelist> mBoxPressedEvent;

signals:
    void SignalShowEvent(bool show);

protected:
    virtual void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;
    bool sceneEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void moveEvent(QGraphicsSceneMoveEvent *event) override;
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    friend class UndoSmartToolBoxMouseMove;
    // A handle made by the process-wide creator, told of our size and position changes.
    void CreateControlPoint(int id, QGraphicsWidget *parent, QGraphicsWidget *controlled);
    void MoveStep(QPointF position, QPointF lastPosition);
    void Release(QPointF releasePoint);
    void FocusChanged(bool gained);
};
