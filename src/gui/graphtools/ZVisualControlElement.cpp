/*
 * Draws an SVG icon on a round plate and turns mouse and touch input into one click signal. Touch
 * begin and end are rewritten as left-button mouse events and passed to the mouse handlers, so the
 * press state and the click test exist once. A press sets mPressed, and a release clears it and
 * emits the click if the pointer is still within the widget. The size comes from the image and the
 * interface scale factor, and the icon rectangle is worked out once, in the constructor.
 */
#include "gui/graphtools/ZVisualControlElement.h"

#include "gui/foundation/IGUIAppearance.h"

#include <QCursor>
#include <QDebug>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>

int ZVisualControlElement::sFadeOutMilliSeconds = 3000;

namespace {

const QColor kPlateColor(QStringLiteral("#0066B0"));

int ScaleFactor() {
    IGUIAppearance *appearance = IGUIAppearance::Instance();
    return appearance ? appearance->GetScaleFactor() : 1;
}

} // namespace

// The renderer has to exist before the size is asked for, since ScaledImageSize reads the image's
// default size. With a 24 by 24 image at scale 1 the side is 44 and the icon starts at floor(22 -
// 12) = 10 in both directions; at scale 2 the values are 48, 88 and 20.
ZVisualControlElement::ZVisualControlElement(const QString &imagePath, QGraphicsItem *parent)
    : QGraphicsWidget(parent)
    , mRenderer(new QSvgRenderer(imagePath, this))
    , mImagePath(imagePath) {
    setFlag(QGraphicsItem::ItemIsFocusable);
    setFocusPolicy(Qt::ClickFocus);
    setAcceptHoverEvents(true);
    setAcceptTouchEvents(true);
    if (!mRenderer->isValid())
        qWarning() << "ZVisualControlElement: cannot load the icon" << imagePath;
    const QSize image = ScaledImageSize();
    const double side = sizeHint(Qt::PreferredSize).width();
    mIconRect = QRectF(std::floor(side / 2 - image.width() / 2), std::floor(side / 2 - image.height() / 2),
                       image.width(), image.height());
    resize(sizeHint(Qt::PreferredSize));
    connect(&mTimer, &QTimer::timeout, this, [this] { emit SignalTimerTimout(); });
}

ZVisualControlElement::~ZVisualControlElement() = default;

QSize ZVisualControlElement::ScaledImageSize() const {
    const QSize size = mRenderer->defaultSize();
    const int s = ScaleFactor();
    return QSize(size.width() * s, size.height() * s);
}

void ZVisualControlElement::SetAlpha(double alpha) {
    mAlpha = alpha;
    setVisible(alpha > 0);
    update();
}

void ZVisualControlElement::StartTimer() {
    mTimer.start(mFadeOutDelay);
}

// The same size answers every kind of hint. Each side is at least 44 times the scale factor, so
// the area to hit stays large for a small image, or for one that failed to load.
QSizeF ZVisualControlElement::sizeHint(Qt::SizeHint, const QSizeF &) const {
    const QSize image = ScaledImageSize();
    const int s = ScaleFactor();
    return QSizeF(std::max(image.width(), 44 * s), std::max(image.height(), 44 * s));
}

void ZVisualControlElement::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    // The plate is inset by 8 on each side, so a 44 by 44 widget gets a circle 28 wide, while the
    // whole widget still reacts to clicks.
    const QRectF plate(8, 8, size().width() - 16, size().height() - 16);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setOpacity(mAlpha);
    painter->setPen(QPen(kPlateColor));
    painter->setBrush(mPressed ? kPlateColor : QColor(255, 255, 255, 140));
    painter->drawEllipse(plate);
    mRenderer->render(painter, mIconRect);
    painter->restore();
}

bool ZVisualControlElement::sceneEvent(QEvent *event) {
    const QEvent::Type type = event->type();
    // Touch updates go to the base class, so a moving finger does not reach mouseMoveEvent.
    if (type != QEvent::TouchBegin && type != QEvent::TouchEnd)
        return QGraphicsWidget::sceneEvent(event);
    auto *touch = static_cast<QTouchEvent *>(event);
    // An end without a press taken here must not become a click.
    if (touch->touchPoints().isEmpty() || (type == QEvent::TouchEnd && !mPressed))
        return QGraphicsWidget::sceneEvent(event);
    const QTouchEvent::TouchPoint &point = touch->touchPoints().first();
    QGraphicsSceneMouseEvent mouse(type == QEvent::TouchBegin ? QEvent::GraphicsSceneMousePress
                                                              : QEvent::GraphicsSceneMouseRelease);
    mouse.setButtonDownScenePos(Qt::LeftButton, point.scenePos());
    mouse.setButtonDownScreenPos(Qt::LeftButton, point.screenPos().toPoint());
    mouse.setScenePos(point.scenePos());
    mouse.setScreenPos(point.screenPos().toPoint());
    mouse.setLastScenePos(point.lastScenePos());
    mouse.setLastScreenPos(point.lastScreenPos().toPoint());
    // The release test needs the point in our own coordinates.
    mouse.setPos(mapFromScene(point.scenePos()));
    mouse.setButtons(type == QEvent::TouchBegin ? Qt::LeftButton : Qt::NoButton);
    mouse.setButton(Qt::LeftButton);
    mouse.setModifiers(touch->modifiers());
    mouse.setAccepted(false);
    if (type == QEvent::TouchBegin)
        mousePressEvent(&mouse);
    else
        mouseReleaseEvent(&mouse);
    // Qt sends the later events of a touch sequence to the item that accepted its begin, so
    // without this the matching end would not arrive.
    event->accept();
    return true;
}

void ZVisualControlElement::mousePressEvent(QGraphicsSceneMouseEvent *event) {
    mPressed = true;
    update();
    event->accept();
}

void ZVisualControlElement::mouseMoveEvent(QGraphicsSceneMouseEvent *event) {
    if (!mPressed)
        return;
    // Qt sends no hover events while an item holds the mouse grab, so the hover state is followed
    // from the pointer position during a press.
    const bool inside = QRectF(QPointF(0, 0), size()).contains(event->pos());
    if (inside != mHovered) {
        mHovered = inside;
        update();
    }
}

void ZVisualControlElement::mouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    // Cleared before the signal goes out, so that a slot already sees IsPressed() as false.
    // Releasing outside the rectangle cancels the click.
    mPressed = false;
    update();
    if (QRectF(QPointF(0, 0), size()).contains(event->pos()))
        emit SignalVisualControlElementClicked();
}

void ZVisualControlElement::focusOutEvent(QFocusEvent *event) {
    QGraphicsWidget::focusOutEvent(event);
    emit SignalVisualControlElementFocusOut();
}

void ZVisualControlElement::hoverEnterEvent(QGraphicsSceneHoverEvent *) {
    setCursor(Qt::PointingHandCursor);
    mHovered = true;
    update();
}

void ZVisualControlElement::hoverLeaveEvent(QGraphicsSceneHoverEvent *) {
    mHovered = false;
    update();
}
