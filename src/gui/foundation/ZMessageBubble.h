#pragma once

#include <QGraphicsTextItem>

// A short message beside what the user typed into (a table cell, a graph tool's box), telling why
// it was not taken. A top-level item of the scene, so that no item's clipping cuts it; whoever
// shows it owns it. GUI thread.
class ZMessageBubble : public QGraphicsTextItem {
    Q_OBJECT
public:
    ZMessageBubble();

    // Shows `text` under the scene rectangle `anchor` (above it where the scene ends below), at
    // most `width` wide.
    void ShowAt(const QRectF &anchor, double width, const QString &text, const QFont &font);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
};
