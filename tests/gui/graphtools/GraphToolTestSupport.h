#pragma once

#include "gui/foundation/ZUndoStack.h"

#include "data/core/ZDataToken.h"

#include "support/TestPaths.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGraphicsWidget>
#include <QMouseEvent>
#include <QTest>
#include <QTouchDevice>

// A shown view over a scene with one plain container widget (the tools' parent, standing in for
// a plot area's data area) at the scene's origin, so items get real presses, moves and releases
// through the view's viewport.
struct ToolScene {
    explicit ToolScene(QSizeF area = QSizeF(400, 300)) {
        scene.setSceneRect(0, 0, area.width(), area.height());
        container = new QGraphicsWidget;
        container->resize(area);
        scene.addItem(container);
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setFixedSize(area.toSize());
        view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view.show();
        QApplication::setActiveWindow(&view);
        (void)QTest::qWaitForWindowExposed(&view, 30000);
    }

    QPoint ToView(QPointF scenePoint) const { return view.mapFromScene(scenePoint); }
    QWidget *Viewport() { return view.viewport(); }

    void Press(QPointF scenePoint, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(Viewport(), button, mods, ToView(scenePoint));
    }
    // A move with the button held, as a drag sends it.
    void MoveHeld(QPointF scenePoint, Qt::MouseButtons buttons = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
        const QPoint at = ToView(scenePoint);
        QMouseEvent move(QEvent::MouseMove, at, Viewport()->mapToGlobal(at), Qt::NoButton, buttons, mods);
        QApplication::sendEvent(Viewport(), &move);
    }
    void Release(QPointF scenePoint, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseRelease(Viewport(), button, mods, ToView(scenePoint));
    }
    void Drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = {}, int steps = 4) {
        Press(from, Qt::LeftButton, mods);
        for (int i = 1; i <= steps; ++i)
            MoveHeld(from + (to - from) * (double(i) / steps), Qt::LeftButton, mods);
        Release(to, Qt::LeftButton, mods);
    }

    static QTouchDevice *TouchDevice() {
        static QTouchDevice *const device = QTest::createTouchDevice();
        return device;
    }

    QGraphicsScene scene;
    QGraphicsView view{&scene};
    QGraphicsWidget *container;  // owned by the scene
};

// The process-wide undo service, switched on for one test.
struct UndoService {
    UndoService() { ZUndoStack::InitInstance(true); }
    ~UndoService() { ZUndoStack::ExitInstance(); }
    QUndoStack *Main() const { return ZUndoStack::Instance()->GetMainStack(); }
};

// A token naming a run of a sensor measurement, in seconds.
inline ZDataToken SampleToken() {
    return ZDataToken(ExperimentUID::FromString(QStringLiteral("{0b6c1f3e-8d2a-4c57-9e11-3f4a5b6c7d8e}")),
                      ExperimentUID::FromString(QStringLiteral("{5d1e2f30-4a5b-4c6d-8e7f-901a2b3c4d5e}")),
                      ZData::DataSourceType::SensorMeasurement, ZData::UnitType::Seconds);
}

inline QString DeleteIconPath() { return PrismTest::SourcePath(QStringLiteral("/resources/Images/deleteTool.svg")); }
