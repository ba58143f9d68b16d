/*
 * Switches between graphics items that share one rectangle. The item list and mCurrentIndex are
 * the shared state, with -1 for no current item. Adding an item goes through setCurrentIndex,
 * where refreshStackOrder swaps the visible widget and moves the focus before the index changes.
 * The preferred size is taken from the current item alone, so changes to the list or the index
 * call invalidate() to have the layout worked out again.
 */
#include "gui/graph/ZStackedLayout.h"

#include <QDebug>
#include <QFontMetricsF>
#include <QGraphicsWidget>

#include <algorithm>

ZStackedLayout::ZStackedLayout(QGraphicsLayoutItem *parent)
    : QGraphicsLayout(parent) {}

ZStackedLayout::~ZStackedLayout() {
    // Runs from the back so that the remaining indexes stay valid. The item is fetched before
    // removeAt, which does not return it.
    for (int i = count() - 1; i >= 0; --i) {
        QGraphicsLayoutItem *item = itemAt(i);
        removeAt(i);
        if (!item)
            continue;
        // The parent link is cut before the delete, because an item being destroyed otherwise
        // tries to take itself out of its parent layout.
        item->setParentLayoutItem(nullptr);
        if (item->ownedByLayout())
            delete item;
    }
}

void ZStackedLayout::addWidget(QGraphicsWidget *widget) {
    mItems.append(widget);
    setCurrentIndex(mItems.count() - 1);
    invalidate();
}

void ZStackedLayout::insertItem(int index, QGraphicsLayoutItem *item) {
    // Also takes the item out of a layout it was in. The clamp follows it, since the list may have
    // become shorter if that was this layout. With three items, 9 becomes 3 and -1 becomes 0.
    addChildLayoutItem(item);
    index = std::clamp(index, 0, static_cast<int>(mItems.count()));
    mItems.insert(index, item);
    setCurrentIndex(index);
    invalidate();
}

// An item that is not in the list is ignored. The removed item is not deleted.
void ZStackedLayout::removeItem(QGraphicsLayoutItem *item) {
    const int index = mItems.indexOf(item);
    if (index < 0)
        return;
    removeAt(index);
    invalidate();
}

void ZStackedLayout::setCurrentIndex(int index) {
    if (index < 0 || index >= count()) {
        qDebug() << "ZStackedLayout: invalid index in setCurrentIndex";
        return;
    }
    // Must come before the assignment: refreshStackOrder finds the widget to hide through the old
    // mCurrentIndex.
    refreshStackOrder(index);
    mCurrentIndex = index;
    invalidate();
}

QGraphicsWidget *ZStackedLayout::currentWidget() const {
    if (mCurrentIndex < 0 || mCurrentIndex >= mItems.count())
        return nullptr;
    QGraphicsLayoutItem *item = mItems.at(mCurrentIndex);
    return item && item->isLayout() ? nullptr : dynamic_cast<QGraphicsWidget *>(item);
}

QGraphicsWidget *ZStackedLayout::widgetAt(int index) const {
    if (index < 0 || mItems.isEmpty())
        return nullptr;
    // With three items, index 7 gives the last one, at 2. A negative index has already returned
    // null, and so does an item that is a layout.
    QGraphicsLayoutItem *item = mItems.at(std::min(index, static_cast<int>(mItems.count()) - 1));
    return item && item->isLayout() ? nullptr : dynamic_cast<QGraphicsWidget *>(item);
}

void ZStackedLayout::refreshStackOrder(int index) {
    QGraphicsWidget *old = currentWidget();
    QGraphicsWidget *next = widgetAt(index);
    if (!next || next == old)
        return;
    // The focus is read before the old widget is hidden, since hiding makes it lose the focus.
    QGraphicsWidget *focus = nullptr;
    QGraphicsLayoutItem *parent = parentLayoutItem();
    if (parent && !parent->isLayout()) {
        if (auto *parentWidget = dynamic_cast<QGraphicsWidget *>(parent))
            focus = parentWidget->focusWidget();
    }
    if (old) {
        old->clearFocus();
        old->hide();
        next->stackBefore(old);
    }
    // Shown before it is given the focus, which a hidden item cannot take. The focus moves only if
    // the old widget or one of its descendants had it.
    next->show();
    if (old && focus && (focus == old || old->isAncestorOf(focus)))
        next->setFocus(Qt::OtherFocusReason);
}

void ZStackedLayout::setGeometry(const QRectF &rect) {
    QGraphicsLayoutItem::setGeometry(rect);
    // Hidden widgets get the rectangle too, so they already have the right size when they become
    // current.
    for (QGraphicsLayoutItem *item : qAsConst(mItems)) {
        if (item && !item->isLayout())
            if (auto *widget = dynamic_cast<QGraphicsWidget *>(item))
                widget->setGeometry(rect);
    }
}

void ZStackedLayout::updateGeometry() {
    QGraphicsLayout::updateGeometry();
}

QSizeF ZStackedLayout::sizeHint(Qt::SizeHint which, const QSizeF &constraint) const {
    QGraphicsLayoutItem *current =
        mCurrentIndex >= 0 && mCurrentIndex < mItems.count() ? mItems.at(mCurrentIndex) : nullptr;
    if (!current || which > Qt::NSizeHints)
        return QSizeF(-1, -1);
    // The minimum of zero lets the layout shrink freely, and the maximum is large enough not to
    // hold it back. Hints not handled here end in (-1, -1), an invalid size that Qt reads as "no
    // hint".
    switch (which) {
    case Qt::MinimumSize:
    case Qt::NSizeHints:
        return QSizeF(0, 0);
    case Qt::PreferredSize:
        return current->effectiveSizeHint(Qt::PreferredSize, constraint);
    case Qt::MaximumSize:
        return QSizeF(16777215, 16777215);
    case Qt::MinimumDescent: {
        auto *widget = current->isLayout() ? nullptr : dynamic_cast<QGraphicsWidget *>(current);
        if (!widget)
            return QSizeF(1, 1);
        return QSizeF(widget->size().width(), QFontMetricsF(widget->font()).descent());
    }
    }
    return QSizeF(-1, -1);
}

int ZStackedLayout::count() const {
    return static_cast<int>(mItems.count());
}

QGraphicsLayoutItem *ZStackedLayout::itemAt(int index) const {
    if (index < 0 || index >= mItems.count()) {
        qDebug() << "ZStackedLayout::itemAt: invalid index" << index;
        return nullptr;
    }
    return mItems.at(index);
}

void ZStackedLayout::removeAt(int index) {
    if (index < 0 || index >= count()) {
        qDebug() << QStringLiteral("ZStackedLayout::removeAt: invalid index %1").arg(index);
        return;
    }
    mItems.removeAt(index);
    // With three items and the last one current, removing index 2 leaves two items and moves the
    // current index to 1. Removing the only item sets it to -1.
    if (index == mCurrentIndex) {
        if (mItems.isEmpty())
            mCurrentIndex = -1;
        else if (mCurrentIndex >= mItems.count())
            mCurrentIndex = static_cast<int>(mItems.count()) - 1;
        // The item that takes the removed one's place must be seen, not left hidden behind it.
        if (QGraphicsWidget *next = currentWidget())
            next->show();
    } else {
        int next = -1;
        if (!mItems.isEmpty() && mCurrentIndex >= 0)
            next = std::min(mCurrentIndex, static_cast<int>(mItems.count()) - 1);
        setCurrentIndex(next);
    }
    invalidate();
}
