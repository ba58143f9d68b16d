/*
 * Carries points and rectangles through a chain of coordinate systems: widget, its top-level
 * window, proxy item, scene, viewport, then window or screen. The current view and transformer are
 * static and are set as a pair by ChangeInstance(), which the constructor calls. Widgets that are
 * not embedded skip the scene and are mapped by Qt directly. Without a view, the operations return
 * false or an empty value.
 */
#include "gui/foundation/ZViewSceneTransformer.h"

#include <QDebug>
#include <QFileInfo>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QMenu>
#include <QWidget>

ZViewSceneTransformer *ZViewSceneTransformer::mInstance = nullptr;
QPointer<QGraphicsView> ZViewSceneTransformer::mViewWidget;

ZViewSceneTransformer::ZViewSceneTransformer(QGraphicsView *view) {
    // The view goes into a QPointer, which needs a constructed QObject. A class that is both view
    // and transformer must therefore list its view base first.
    ChangeInstance(view, this);
}

ZViewSceneTransformer::~ZViewSceneTransformer() {
    // If another transformer has become current since, its pair is left untouched.
    if (mInstance == this) {
        mInstance = nullptr;
        mViewWidget = nullptr;
    }
}

ZViewSceneTransformer *ZViewSceneTransformer::Instance() {
    return mInstance;
}

void ZViewSceneTransformer::ChangeInstance(QGraphicsView *view, ZViewSceneTransformer *transformer) {
    if (!view || !transformer)
        qWarning().noquote() << QFileInfo(QStringLiteral(__FILE__)).fileName() << 364 << "- View widget not set.";
    // Both are stored even when one is null; a null view then makes the operations return early.
    mViewWidget = view;
    mInstance = transformer;
}

QGraphicsProxyWidget *ZViewSceneTransformer::EmbeddingProxy(QWidget *widget) {
    // A proxy holds a top-level widget, so a button deep inside a panel is found through its
    // window.
    return widget ? widget->window()->graphicsProxyWidget() : nullptr;
}

// Origin at the first corner, the difference as the size: inclusive corners give width - 1.
QRectF ZViewSceneTransformer::CornersToRect(const QPoint &first, const QPoint &second) {
    return QRectF(QPointF(first), QSizeF(second.x() - first.x(), second.y() - first.y()));
}

QRectF ZViewSceneTransformer::ViewRectTo(QGraphicsView *view, const QRect &viewRect, TransformToType to) {
    // Scene points map into the viewport, so the viewport maps them on.
    QWidget *viewport = view->viewport();
    // A source rectangle 100 wide from x 0 has its inclusive right corner at 99, so the result is
    // 99 wide.
    if (to == ToWindow)
        return CornersToRect(viewport->mapTo(view->window(), viewRect.topLeft()),
                             viewport->mapTo(view->window(), viewRect.bottomRight()));
    return CornersToRect(viewport->mapToGlobal(viewRect.topLeft()), viewport->mapToGlobal(viewRect.bottomRight()));
}

bool ZViewSceneTransformer::DisplayMenu(QWidget *widget, QMenu *menu, const QPoint &point) {
    // A widget outside a scene is refused, which lets the caller show the menu in the ordinary
    // way, as ZToolButton does.
    if (!mViewWidget || !widget || !menu || !EmbeddingProxy(widget))
        return false;
    menu->exec(GetGlobalPosition(widget, point));
    return true;
}

bool ZViewSceneTransformer::DisplayMenu(QGraphicsItem *item, QMenu *menu, const QPointF &point) {
    if (!mViewWidget || !item || !menu)
        return false;
    // An item needs no embedding check: its own mapping already leads to the scene.
    const QPoint viewPoint = mViewWidget->mapFromScene(item->mapToScene(point));
    menu->exec(mViewWidget->viewport()->mapToGlobal(viewPoint));
    return true;
}

QPoint ZViewSceneTransformer::GetGlobalPosition(QWidget *widget, const QPoint &point) {
    if (!mViewWidget || !widget)
        return QPoint();
    QGraphicsProxyWidget *proxy = EmbeddingProxy(widget);
    if (!proxy)
        return widget->mapToGlobal(point);
    const QPoint inTop = widget->mapTo(widget->window(), point);
    // One pixel is added downwards for embedded widgets. A button 20 high at y 30 in its window
    // passes 19, which becomes 49 there and 50 here, the first row below the button.
    QPointF local(inTop.x(), inTop.y() + 1);
    QPointF scenePoint;
    if (proxy->flags() & QGraphicsItem::ItemIgnoresTransformations) {
        // The proxy keeps its pixel size: undo the view's scaling before placing it in its parent.
        local = mViewWidget->transform().inverted().map(local) + proxy->pos();
        scenePoint = proxy->parentItem() ? proxy->parentItem()->mapToScene(local) : local;
    } else {
        scenePoint = proxy->mapToScene(local);
    }
    return mViewWidget->viewport()->mapToGlobal(mViewWidget->mapFromScene(scenePoint));
}

QPoint ZViewSceneTransformer::GetGlobalPosition(QGraphicsItem *item, const QPointF &point) {
    if (!mViewWidget || !item)
        return QPoint();
    return mViewWidget->viewport()->mapToGlobal(mViewWidget->mapFromScene(item->mapToScene(point)));
}

QRectF ZViewSceneTransformer::TransformRectTo(QWidget *widget, QRect rect, TransformToType to) {
    if (!mViewWidget || !widget)
        return QRectF();
    const QPoint a = rect.topLeft();
    const QPoint b = rect.bottomRight();
    QGraphicsProxyWidget *proxy = EmbeddingProxy(widget);
    if (!proxy) {
        if (to == ToWindow)
            return CornersToRect(widget->mapTo(widget->window(), a), widget->mapTo(widget->window(), b));
        return CornersToRect(widget->mapToGlobal(a), widget->mapToGlobal(b));
    }
    // Built from two inclusive corners, so this rectangle too is one less in width and height than
    // the given one.
    QRectF local(QPointF(widget->mapTo(widget->window(), a)), QPointF(widget->mapTo(widget->window(), b)));
    QGraphicsItem *item = proxy;
    if (proxy->flags() & QGraphicsItem::ItemIgnoresTransformations) {
        // The proxy's position is in its parent's coordinates, so the parent does the remaining
        // mapping. Without a parent, these are scene coordinates already.
        local = mViewWidget->transform().inverted().mapRect(local).translated(proxy->pos());
        item = proxy->parentItem();
    }
    const QPolygonF scenePolygon = item ? item->mapToScene(local) : QPolygonF(local);
    // In a rotated view the result is the box around the turned rectangle. QPolygon's bounding box
    // includes both extreme points: x from 10 to 110 is 101 wide, and ViewRectTo() brings it back
    // to 100.
    return ViewRectTo(mViewWidget, mViewWidget->mapFromScene(scenePolygon).boundingRect(), to);
}

QRectF ZViewSceneTransformer::TransformRectTo(QGraphicsItem *item, QRectF rect, TransformToType to) {
    if (!mViewWidget || !item)
        return QRectF();
    return ViewRectTo(mViewWidget, mViewWidget->mapFromScene(item->mapToScene(rect)).boundingRect(), to);
}

QPolygonF ZViewSceneTransformer::TransformRectToScene(QRect rect) {
    if (!mViewWidget)
        return QPolygonF();
    // The rectangle is in viewport coordinates. The result is a polygon because a rotated view
    // turns the rectangle in the scene.
    return mViewWidget->mapToScene(rect);
}
