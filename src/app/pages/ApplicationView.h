#pragma once

#include "gui/foundation/ZViewSceneTransformer.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QSizeF>

// The scene of a page display; the view creates it and is its Qt parent.
class ApplicationScene : public QGraphicsScene {
    Q_OBJECT
public:
    explicit ApplicationScene(QObject *parent) : QGraphicsScene(parent) {}
};

// A graphics view that holds one page's scene at the view's own size and registers itself as the
// current view-scene transformer, so embedded widgets find their screen positions. GUI thread.
class ApplicationView : public QGraphicsView, public ZViewSceneTransformer {
    Q_OBJECT
public:
    explicit ApplicationView(QWidget *parent);
    ~ApplicationView() override;

    virtual void SetupScene();
    virtual void ClearDisplay() {}

    // The held size while one is held, else the widget's size; too small a widget counts as 800 × 600.
    QSizeF GetViewSize() const;
    ApplicationScene *GetApplicationScene() const { return mScene; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Shows the whole scene rectangle in the view, aspect ratio kept.
    void FitSceneInView();

    ApplicationScene *mScene = nullptr;  // a Qt child of the view
    QSizeF mViewSize{-1.0, -1.0};        // (-1, -1): follow the widget
};
