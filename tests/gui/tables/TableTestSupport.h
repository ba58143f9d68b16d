#pragma once

#include "gui/tables/ZTableSection.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QTest>

#include <memory>

// A section in a scene shown by an offscreen view at scale 1, so that keys and mouse go through
// the real view. The section's top-left corner sits at the scene origin.
class TableView {
public:
    explicit TableView(ZTableSection *section, QSize viewSize = QSize(400, 300)) : mSection(section) {
        mScene.setSceneRect(0, 0, viewSize.width(), viewSize.height());
        mScene.addItem(section);  // the scene owns it
        mView.setScene(&mScene);
        mView.setFrameStyle(0);
        mView.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        mView.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        mView.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        mView.resize(viewSize);
        mView.show();
        QApplication::setActiveWindow(&mView);
        (void)QTest::qWaitForWindowActive(&mView, 30000);
    }

    QWidget *Viewport() { return mView.viewport(); }
    QGraphicsView &View() { return mView; }
    QGraphicsScene &Scene() { return mScene; }

    // A point of the section as a viewport pixel.
    QPoint At(const QPointF &sectionPoint) const {
        return mView.mapFromScene(mSection->mapToScene(sectionPoint));
    }

    void Press(const QPointF &p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
        mButtons |= button;
        QTest::mousePress(mView.viewport(), button, mods, At(p));
    }
    // QTest moves only the cursor on a widget; a drag needs the move event itself, buttons held.
    void Move(const QPointF &p) {
        const QPoint pos = At(p);
        QMouseEvent event(QEvent::MouseMove, pos, mView.viewport()->mapToGlobal(pos), Qt::NoButton, mButtons,
                          Qt::NoModifier);
        QApplication::sendEvent(mView.viewport(), &event);
    }
    void Release(const QPointF &p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
        mButtons &= ~Qt::MouseButtons(button);
        QTest::mouseRelease(mView.viewport(), button, mods, At(p));
    }
    void Key(int key, Qt::KeyboardModifiers mods = {}) {
        mSection->setFocus();
        QTest::keyClick(mView.viewport(), Qt::Key(key), mods);
    }

private:
    ZTableSection *mSection;
    Qt::MouseButtons mButtons;
    QGraphicsScene mScene;
    QGraphicsView mView;
};
