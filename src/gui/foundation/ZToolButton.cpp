/*
 * Draws a tool button from a style option it adjusts itself and routes clicks on the menu area to
 * the view-scene transformer. Painting and hit testing both start from GetStytleOption(), so
 * features, open-menu state and orientation are decided in one place. A press that the transformer
 * does not serve goes on to QToolButton, which then handles it in its usual way.
 */
#include "gui/foundation/ZToolButton.h"

#include "gui/foundation/ZViewSceneTransformer.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>
#include <QStylePainter>

ZToolButton::ZToolButton(QWidget *parent) : QToolButton(parent) {}

void ZToolButton::SetAlpha(double alpha) {
    mAlpha = alpha;
    update();
}

void ZToolButton::SetOrientation(Qt::Orientation orientation) {
    if (mOrientation == orientation)
        return;
    mOrientation = orientation;
    // The size hint depends on the orientation, so the layout has to ask again before the repaint.
    updateGeometry();
    update();
}

QStyleOptionToolButton ZToolButton::GetStytleOption() const {
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Removal comes before addition, so a feature present in both masks ends up set.
    option.features &= ~mRemovedFeatures;
    option.features |= mAddedFeatures;
    QMenu *buttonMenu = menu();
    if (buttonMenu && buttonMenu->isVisible()) {
        // The state is assigned, not extended: while the menu is open the button looks pressed,
        // and hover or focus flags are dropped. The flags that still matter are put back below.
        option.state = QStyle::State_Active | QStyle::State_Sunken;
        if (isEnabled())
            option.state |= QStyle::State_Enabled;
        if (autoRaise())
            option.state |= QStyle::State_AutoRaise;
        if (isChecked())
            option.state |= QStyle::State_On;
        if (popupMode() == QToolButton::MenuButtonPopup) {
            option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
            option.activeSubControls = QStyle::SC_ToolButtonMenu;
        } else {
            option.subControls = QStyle::SC_ToolButton;
            option.activeSubControls = QStyle::SC_ToolButton;
        }
    }
    // A vertical button of 24 x 80 is described to the style as 80 x 24; paintEvent() turns the
    // painter to match.
    if (mOrientation == Qt::Vertical)
        option.rect = QRect(option.rect.topLeft(), option.rect.size().transposed());
    return option;
}

QSize ZToolButton::sizeHint() const {
    const QSize hint = QToolButton::sizeHint();
    return mOrientation == Qt::Vertical ? hint.transposed() : hint;
}

QSize ZToolButton::minimumSizeHint() const {
    // QToolButton takes its minimum from the virtual sizeHint(), which is already transposed here;
    // transposing again would undo that.
    return QToolButton::minimumSizeHint();
}

void ZToolButton::mousePressEvent(QMouseEvent *event) {
    const bool popsMenu = popupMode() == QToolButton::MenuButtonPopup || popupMode() == QToolButton::InstantPopup;
    if (event->button() != Qt::LeftButton || !menu() || !popsMenu) {
        QToolButton::mousePressEvent(event);
        return;
    }
    const QStyleOptionToolButton option = GetStytleOption();
    const QRect menuRect = style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, this);
    ZViewSceneTransformer *transformer = ZViewSceneTransformer::Instance();
    if (!menuRect.isValid() || !menuRect.contains(event->pos()) || !transformer) {
        QToolButton::mousePressEvent(event);
        return;
    }
    // The menu runs modally, so the code below resumes after it has closed, and the repaint then
    // removes the pressed look. The point is the button's last pixel row.
    if (transformer->DisplayMenu(this, menu(), QPoint(0, height() - 1))) {
        update();
        event->accept();
        return;
    }
    QToolButton::mousePressEvent(event);
}

void ZToolButton::paintEvent(QPaintEvent *) {
    // A translucent button is drawn whole first and then faded as one picture: with the opacity on
    // each primitive, the bevel would show through the text where they overlap.
    const bool faded = mAlpha < 1.0;
    QPixmap layer;
    if (faded) {
        // The layer is sized in device pixels: a 30 x 20 button at ratio 2 gets 60 x 40, while the
        // ratio set next keeps painting in 30 x 20 coordinates.
        layer = QPixmap(size() * devicePixelRatioF());
        layer.setDevicePixelRatio(devicePixelRatioF());
        layer.fill(Qt::transparent);
    }
    QStylePainter painter;
    if (faded)
        painter.begin(&layer, this);
    else
        painter.begin(this);
    if (mSmoothPixmaps)
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (mOrientation == Qt::Vertical) {
        // With a height of 80, the option's origin lands at the bottom left (0, 80) and its far
        // corner (80, 24) at the top right (24, 0), so text reads upwards.
        painter.rotate(-90);
        painter.translate(-height(), 0);
    }
    painter.drawComplexControl(QStyle::CC_ToolButton, GetStytleOption());
    // The first painter must finish before the layer is drawn and before another painter opens on
    // the widget.
    painter.end();
    if (faded) {
        QPainter target(this);
        target.setOpacity(mAlpha);
        target.drawPixmap(0, 0, layer);
    }
}
