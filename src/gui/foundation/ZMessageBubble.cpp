/*
 * Lays out a message at a given width, places it next to an anchor rectangle and paints a rounded
 * box behind its text. ShowAt keeps it within the scene only if the item has been added to one
 * before the call.
 */
#include "gui/foundation/ZMessageBubble.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>

namespace {
constexpr double kMargin = 4.0;
constexpr double kGap = 2.0;
}  // namespace

ZMessageBubble::ZMessageBubble() {
    setObjectName(QStringLiteral("MessageBubble"));
    // Above everything else of its scene; it takes no clicks away from it.
    setZValue(1000.0);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setDefaultTextColor(QColor(0x33, 0x1A, 0x00));
    document()->setDocumentMargin(kMargin);
}

void ZMessageBubble::ShowAt(const QRectF &anchor, double width, const QString &text, const QFont &font) {
    setFont(font);
    setPlainText(text);
    setTextWidth(std::max(width, 40.0));
    // The size follows from font, text and width, so it is read after all three are set.
    const QRectF bounds = boundingRect();
    // For an anchor from y = 80 to 100, a height of 20 and a scene ending at 110, y is 102 and 122
    // passes the end, so it becomes 80 - 2 - 20 = 58.
    double y = anchor.bottom() + kGap;
    if (QGraphicsScene *owner = scene(); owner && y + bounds.height() > owner->sceneRect().bottom())
        y = anchor.top() - kGap - bounds.height();
    double x = anchor.left();
    if (QGraphicsScene *owner = scene())
        x = std::max(owner->sceneRect().left(), std::min(x, owner->sceneRect().right() - bounds.width()));
    setPos(x, std::max(y, 0.0));
    show();
    update();
}

void ZMessageBubble::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(QColor(0xC0, 0x60, 0x00), 1.0));
    painter->setBrush(QColor(0xFF, 0xF4, 0xD6));
    // Half a pixel inwards keeps the outline, one unit wide, inside the bounding rectangle that
    // the scene repaints.
    painter->drawRoundedRect(boundingRect().adjusted(0.5, 0.5, -0.5, -0.5), 4.0, 4.0);
    painter->restore();
    QGraphicsTextItem::paint(painter, option, widget);
}
