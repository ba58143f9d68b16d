/*
 * Draws the button and turns mouse and touch input into its signals. Painting an icon also sets
 * the rectangle that the mouse handlers test, so no signal comes before the icon has been painted
 * once. Touches are rewritten as left-button mouse events and handed straight to the same
 * handlers, so both kinds of input share one path to the signals. A toggle button changes its
 * state on release, not on press.
 */
#include "gui/foundation/ZGraphicsButton.h"

#include "gui/foundation/IGUIAppearance.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QWidget>

#include <memory>

ZGraphicsButton::ZGraphicsButton(QGraphicsItem *parent)
    : QGraphicsWidget(parent) {
    // Without this the scene would not deliver touch events to sceneEvent().
    setAcceptTouchEvents(true);
}

void ZGraphicsButton::SetIcon(QIcon &icon) {
    mIcon = icon;
    if (mIcon.isNull()) {
        // A zero width keeps the icon from being drawn and makes the next real icon start at 32 by
        // 32, so a size set earlier is lost here. A size set before the first icon is kept.
        mIconWidth = 0;
    } else if (mIconWidth <= 0 || mIconHeight <= 0) {
        mIconWidth = 32;
        mIconHeight = 32;
    }
    updateGeometry();  // the size hint is the icon size
    update();
}

void ZGraphicsButton::SetIconSize(QSize &size) {
    mIconWidth = size.width();
    mIconHeight = size.height();
    updateGeometry();
    update();
}

QSizeF ZGraphicsButton::sizeHint(Qt::SizeHint which, const QSizeF &constraint) const {
    Q_UNUSED(constraint)
    if (which == Qt::MaximumSize)
        return QSizeF(16777215, 16777215);
    // Serves as both minimum and preferred size. The text is not measured, so a text button needs
    // its size from a layout or its owner.
    return QSizeF(mIconWidth, mIconHeight);
}

void ZGraphicsButton::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) {
    QGraphicsWidget::paint(painter, option, widget);
    // Just these two styles draw something; with the default style the button stays blank.
    if (mToolButtonStyle == Qt::ToolButtonTextOnly) {
        const QFont previous = painter->font();
        painter->drawRoundedRect(QRectF(0, 0, size().width(), size().height()), 5, 5);
        painter->setFont(font());
        // The y given to drawText is the baseline: a height of 30 with a 10 point font puts it at
        // 20.
        painter->drawText(QPointF(0, static_cast<int>((size().height() + font().pointSizeF()) / 2)), mText);
        painter->setFont(previous);
    } else if (mToolButtonStyle == Qt::ToolButtonIconOnly && !mIcon.isNull() && mIconWidth > 0 && mIconHeight > 0) {
        // Centres the icon: 32 by 32 in a button of 100 by 40 starts at (34, 4). These are item
        // coordinates, as are the positions the mouse handlers compare with it.
        mIconRect = QRectF((size().width() - mIconWidth) / 2, (size().height() - mIconHeight) / 2, mIconWidth,
                           mIconHeight);
        const bool wasSmooth = painter->renderHints().testFlag(QPainter::SmoothPixmapTransform);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        const QBrush previousBrush = painter->brush();
        // The brush only fills the frame drawn next, so the checked look depends on mFramed.
        if (mChecked)
            painter->setBrush(QBrush(Qt::gray, Qt::SolidPattern));
        if (mFramed)
            painter->drawRoundedRect(mIconRect, 5, 5);
        const QRect target(static_cast<int>(mIconRect.left() + 1), static_cast<int>(mIconRect.top() + 1),
                           static_cast<int>(mIconWidth), static_cast<int>(mIconHeight));
        // Always the normal, off picture: the checked state does not choose another one.
        mIcon.paint(painter, target, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        painter->setBrush(previousBrush);
        // The painter is shared, so the hint goes back to what the caller had set.
        if (!wasSmooth)
            painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
}

void ZGraphicsButton::mousePressEvent(QGraphicsSceneMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    QGraphicsWidget::mousePressEvent(event);
    if (mIconRect.contains(event->pos())) {
        // Comes after the base handler, which may ignore the press. An accepted press makes the
        // item the mouse grabber, so the release reaches it too.
        event->accept();
        emit pressed();
    }
}

void ZGraphicsButton::mouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    QGraphicsWidget::mouseReleaseEvent(event);
    // Leaving the icon before letting go cancels the click, so pressed() is not always followed by
    // released().
    if (!mIconRect.contains(event->pos()))
        return;
    event->accept();
    emit released();
    if (mButtonStyle == PushButton) {
        emit clicked(false);
    } else {
        // Flipped before the signal, so a slot that asks IsChecked() gets the new state. A toggle
        // button emits toggled() in place of clicked().
        mChecked = !mChecked;
        update();
        emit toggled(mChecked);
    }
}

bool ZGraphicsButton::sceneEvent(QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd)
        return QGraphicsWidget::sceneEvent(event);
    auto *touch = static_cast<QTouchEvent *>(event);
    if (touch->touchPoints().isEmpty())
        return true;
    const QTouchEvent::TouchPoint &point = touch->touchPoints().first();
    // Item coordinates, since the handlers compare the position with mIconRect.
    const QPointF itemPos = mapFromScene(point.scenePos());
    const auto mouseEvent = [&](QEvent::Type mouseType) {
        auto *mouse = new QGraphicsSceneMouseEvent(mouseType);
        mouse->setButtonDownPos(Qt::LeftButton, mapFromScene(point.startScenePos()));
        mouse->setButtonDownScenePos(Qt::LeftButton, point.startScenePos());
        mouse->setButtonDownScreenPos(Qt::LeftButton, point.startScreenPos().toPoint());
        mouse->setPos(itemPos);
        mouse->setScenePos(point.scenePos());
        mouse->setScreenPos(point.screenPos().toPoint());
        mouse->setLastPos(mapFromScene(point.lastScenePos()));
        mouse->setLastScenePos(point.lastScenePos());
        mouse->setLastScreenPos(point.lastScreenPos().toPoint());
        // Follows Qt's convention: a move has no causing button but the left one held, a release
        // has the left one as its cause and none held. The handlers ignore presses and releases
        // whose causing button is not the left.
        mouse->setButton(mouseType == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        mouse->setButtons(mouseType == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
        mouse->setModifiers(touch->modifiers());
        mouse->setWidget(qobject_cast<QWidget *>(touch->target()));
        mouse->setAccepted(false);
        return std::unique_ptr<QGraphicsSceneMouseEvent>(mouse);
    };
    switch (type) {
    case QEvent::TouchBegin: {
        mTouchStart = itemPos;
        mTouchMoved = false;
        auto press = mouseEvent(QEvent::GraphicsSceneMousePress);
        mousePressEvent(press.get());
        break;
    }
    case QEvent::TouchUpdate: {
        mTouchMoved = true;
        // How far the finger is from where it went down; summing positions would call almost
        // every touch with an update a drag.
        mTouchDisplacement = itemPos - mTouchStart;
        auto move = mouseEvent(QEvent::GraphicsSceneMouseMove);
        QGraphicsWidget::mouseMoveEvent(move.get());
        break;
    }
    case QEvent::TouchEnd: {
        if (mTouchMoved) {
            // Measured again because the finger may lift at another place than its last update.
            mTouchDisplacement = itemPos - mTouchStart;
            const IGUIAppearance *appearance = IGUIAppearance::Instance();
            const double scale = appearance ? const_cast<IGUIAppearance *>(appearance)->GetScaleFactor() : 1;
            // Compares squares, which saves the root. At scale 2 a shift of (1, 1) gives 2, below
            // 4, and is a click; (2, 0) gives 4 and is a drag.
            const double squared = QPointF::dotProduct(mTouchDisplacement, mTouchDisplacement);
            mTouchMoved = false;
            if (squared >= scale * scale)
                break;  // a drag: no release, so no click or toggle
        }
        auto release = mouseEvent(QEvent::GraphicsSceneMouseRelease);
        mouseReleaseEvent(release.get());
        break;
    }
    default:
        break;
    }
    return true;
}
