/*
 * Shows one scene with its whole rectangle fitted into the view, without scroll bars or frame.
 * SetupScene creates the scene on its first call, reuses it later, and takes the scene rectangle
 * from GetViewSize. A resize only fits that rectangle again, so the content is scaled until
 * SetupScene runs once more.
 */
#include "app/pages/ApplicationView.h"

#include <QResizeEvent>

ApplicationView::ApplicationView(QWidget *parent) : QGraphicsView(parent), ZViewSceneTransformer(this) {
    ZViewSceneTransformer::ChangeInstance(this, this);
    setAttribute(Qt::WA_NoSystemBackground);
    setAcceptDrops(false);
    setFrameShape(QFrame::NoFrame);
    setFrameShadow(QFrame::Plain);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragMode(QGraphicsView::NoDrag);
    setRubberBandSelectionMode(Qt::ContainsItemBoundingRect);
    viewport()->setAttribute(Qt::WA_SetCursor, false);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    setOptimizationFlag(QGraphicsView::DontSavePainterState, true);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setViewportMargins(0, 0, 0, 0);
}

ApplicationView::~ApplicationView() = default;

QSizeF ApplicationView::GetViewSize() const {
    if (mViewSize.width() > 0 && mViewSize.height() > 0)
        return mViewSize;
    // Each side falls back on its own: a widget of 150 × 400 gives 800 × 400, and one of 300 × 50
    // gives 300 × 600.
    const double w = width() < 200 ? 800.0 : width();
    const double h = height() < 100 ? 600.0 : height();
    return QSizeF(w, h);
}

void ApplicationView::SetupScene() {
    const QSizeF size = GetViewSize();
    if (!mScene)
        mScene = new ApplicationScene(this);
    const QRectF rect(QPointF(0, 0), size);
    setSceneRect(rect);
    mScene->setSceneRect(rect);
    setScene(mScene);
    setInteractive(true);
    FitSceneInView();
}

void ApplicationView::resizeEvent(QResizeEvent *event) {
    QGraphicsView::resizeEvent(event);
    FitSceneInView();
}

void ApplicationView::FitSceneInView() {
    // Resize events can arrive before SetupScene has made a scene.
    if (mScene)
        fitInView(sceneRect(), Qt::KeepAspectRatio);
}
