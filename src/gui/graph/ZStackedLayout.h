#pragma once

#include <QGraphicsLayout>
#include <QList>

class QGraphicsWidget;

// A graphics-scene layout that keeps several items at the same place and shows one of them, the
// current one. Owns only the items that report ownedByLayout().
class ZStackedLayout : public QGraphicsLayout {
public:
    explicit ZStackedLayout(QGraphicsLayoutItem *parent = nullptr);
    ~ZStackedLayout() override;

    // Appends and makes the new widget current.
    void addWidget(QGraphicsWidget *widget);
    // Makes the item a child layout item, inserts it at index and makes it current.
    void insertItem(int index, QGraphicsLayoutItem *item);
    void removeItem(QGraphicsLayoutItem *item);

    // An index outside the items changes nothing.
    void setCurrentIndex(int index);
    int currentIndex() const { return mCurrentIndex; }
    QGraphicsWidget *currentWidget() const;
    // The widget at the index, or at the last index for one past the end.
    QGraphicsWidget *widgetAt(int index) const;

    void setGeometry(const QRectF &rect) override;
    void updateGeometry() override;
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF &constraint = QSizeF()) const override;
    int count() const override;
    QGraphicsLayoutItem *itemAt(int index) const override;
    void removeAt(int index) override;

private:
    // Hides the current widget and shows the one at index, handing on the focus it held.
    void refreshStackOrder(int index);

    QList<QGraphicsLayoutItem *> mItems; // in stacking order
    int mCurrentIndex = -1;
};
