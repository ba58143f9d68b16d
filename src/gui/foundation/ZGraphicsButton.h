#pragma once

#include <QGraphicsWidget>
#include <QIcon>
#include <QPointF>

// A push or toggle button inside a graphics scene: draws an icon (optionally framed) or a text in
// a rounded frame, turns left clicks on its icon into signals and touches into the same handling,
// a touch that moved being a drag rather than a click. Owned by its parent item; GUI thread.
class ZGraphicsButton : public QGraphicsWidget {
    Q_OBJECT
public:
    enum GraphicsButtonStyle { PushButton = 0, ToggleButton = 1 };

    explicit ZGraphicsButton(QGraphicsItem *parent = nullptr);

    void SetButtonStyle(GraphicsButtonStyle style) { mButtonStyle = style; }
    void SetToolButtonStyle(Qt::ToolButtonStyle style) { mToolButtonStyle = style; update(); }
    void SetIcon(QIcon &icon);
    void SetIconSize(QSize &size);
    void SetText(const QString &text) { mText = text; update(); }
    void SetFramed(bool framed) { mFramed = framed; update(); }
    bool IsChecked() const { return mChecked; }
    // Sets the toggle state without a signal, for a button that shows a state kept elsewhere.
    void SetChecked(bool checked) { mChecked = checked; update(); }
    QRectF GetIconRect() const { return mIconRect; }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

signals:
    void clicked(bool checked = false);
    void pressed();
    void released();
    void toggled(bool checked);

protected:
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF &constraint = QSizeF()) const override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    bool sceneEvent(QEvent *event) override;

private:
    bool mChecked = false;
    bool mFramed = true;
    QIcon mIcon;
    double mIconWidth = 0;
    double mIconHeight = 0;
    QRectF mIconRect;  // computed at each paint; clicks count only inside it
    QString mText;
    GraphicsButtonStyle mButtonStyle = PushButton;
    Qt::ToolButtonStyle mToolButtonStyle = Qt::ToolButtonFollowStyle;
    bool mTouchMoved = false;
    QPointF mTouchStart;        // item position where the touch went down
    QPointF mTouchDisplacement; // from the touch's start to its last update
};
