#pragma once

#include <QGraphicsWidget>
#include <QRectF>
#include <QString>
#include <QTimer>

class QSvgRenderer;

// The small round icon button a graph tool shows beside itself (the delete icon, stepping
// arrows): an SVG image on a plate, clicked by mouse or touch, faded through its "Alpha"
// property, with a timer that tells its tool when to fade it out. Child item of the widget its
// tool gives it, owned by that tool; GUI thread.
class ZVisualControlElement : public QGraphicsWidget {
    Q_OBJECT
    Q_PROPERTY(double Alpha READ GetAlpha WRITE SetAlpha)
public:
    ZVisualControlElement(const QString &imagePath, QGraphicsItem *parent);
    ~ZVisualControlElement() override;

    // The fade-out delay every tool gives its icons.
    static int sFadeOutMilliSeconds;

    double GetAlpha() const { return mAlpha; }
    // Visible exactly when the value is above 0.
    void SetAlpha(double alpha);
    // Starts the repeating fade-out timer with mFadeOutDelay as its period.
    void StartTimer();
    bool IsHovered() const { return mHovered; }
    bool IsPressed() const { return mPressed; }
    QRectF GetIconRect() const { return mIconRect; }
    bool IsTimerActive() const { return mTimer.isActive(); }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // Neither faded out nor moved by its tool's relative moves.
    bool mPinned = false;
    // Timer period in ms; 0 or less: the icon never fades out by itself.
    int mFadeOutDelay = 0;

signals:
    void SignalVisualControlElementClicked();
    void SignalVisualControlElementFocusOut();
    void SignalTimerTimout();

protected:
    bool sceneEvent(QEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF &constraint = QSizeF()) const override;

private:
    QSize ScaledImageSize() const;

    QSvgRenderer *mRenderer;  // child QObject
    double mAlpha = 1.0;
    QString mImagePath;
    QRectF mIconRect;
    QTimer mTimer;
    bool mHovered = false;
    bool mPressed = false;
};
