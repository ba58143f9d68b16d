#pragma once

#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QPolygonF>
#include <QRect>
#include <QRectF>

class QGraphicsItem;
class QGraphicsProxyWidget;
class QGraphicsView;
class QMenu;
class QWidget;

// Maps points and rectangles of widgets embedded in the page view's scene, and of scene items, to
// screen or window coordinates, and pops menus up there. The page view derives from it and makes
// itself current at construction; every operation works on the current view. GUI thread.
class ZViewSceneTransformer {
public:
    enum TransformToType { ToWindow = 0, ToGlobal = 1 };

    explicit ZViewSceneTransformer(QGraphicsView *view);
    virtual ~ZViewSceneTransformer();
    ZViewSceneTransformer(const ZViewSceneTransformer &) = delete;
    ZViewSceneTransformer &operator=(const ZViewSceneTransformer &) = delete;

    static ZViewSceneTransformer *Instance();
    static void ChangeInstance(QGraphicsView *view, ZViewSceneTransformer *transformer);

    // Run the menu modally at the point; false (nothing shown) without a view, menu or embedding.
    virtual bool DisplayMenu(QWidget *widget, QMenu *menu, const QPoint &point);
    virtual bool DisplayMenu(QGraphicsItem *item, QMenu *menu, const QPointF &point);
    virtual QPoint GetGlobalPosition(QWidget *widget, const QPoint &point);
    virtual QPoint GetGlobalPosition(QGraphicsItem *item, const QPointF &point);
    virtual QRectF TransformRectTo(QWidget *widget, QRect rect, TransformToType to);
    virtual QRectF TransformRectTo(QGraphicsItem *item, QRectF rect, TransformToType to);
    virtual QPolygonF TransformRectToScene(QRect rect);

private:
    static QGraphicsProxyWidget *EmbeddingProxy(QWidget *widget);
    static QRectF CornersToRect(const QPoint &first, const QPoint &second);
    static QRectF ViewRectTo(QGraphicsView *view, const QRect &viewRect, TransformToType to);

    static ZViewSceneTransformer *mInstance;
    // Guarded: the view may die before the transformer that names it.
    static QPointer<QGraphicsView> mViewWidget;
};
