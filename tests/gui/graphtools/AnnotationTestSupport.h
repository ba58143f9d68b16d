#pragma once

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSet.h"

#include "base/module/ZModuleInstance.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTest>

// A real plot area (independent axis, one dependent axis per render set) in a shown offscreen
// view, laid out at the given size; the tools' pixel space is its data area.
struct PlotScene {
    explicit PlotScene(QSizeF size = QSizeF(800, 600), int renderSets = 1) {
        ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
        plotArea = new ZPlotArea();
        scene.addItem(plotArea);
        plotArea->resize(size);
        for (int i = 0; i < renderSets; ++i) {
            ZLinearAxis *axis = plotArea->CreateLinearAxis(false);
            plotArea->AddVerticalAxis(axis, plotArea->DetermineAxisPlacement(i % 2));
            auto *set = new ZRenderSet(plotArea);
            set->SetDependentAxis(axis);
            plotArea->AddRenderSet(set);
            dependent << axis;
        }
        plotArea->LayoutAxesAndDataArea();
        scene.setSceneRect(0, 0, size.width(), size.height());
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setFixedSize(size.toSize());
        view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view.show();
        QApplication::setActiveWindow(&view);
        (void)QTest::qWaitForWindowExposed(&view, 30000);
    }
    ~PlotScene() { delete plotArea; }

    ZLinearAxis *X() const { return plotArea->GetIndependentAxis(); }
    ZLinearAxis *Y(int i = 0) const { return dependent.value(i); }
    ZDataArea *Area() const { return plotArea->GetDataArea(); }
    QPoint ToView(QGraphicsItem *item, QPointF local) const { return view.mapFromScene(item->mapToScene(local)); }

    QGraphicsScene scene;
    QGraphicsView view{&scene};
    ZPlotArea *plotArea;  // deleted here (a test may delete it earlier and clear it)
    QList<ZLinearAxis *> dependent;
};

// Data to pixels as a plain reading of the axis' range and ruler (y downwards), in Python.
inline const char *kAxisMapPython = R"(
def xpix(ax, v): return ax['ruler'][0] + (v - ax['min']) * ax['ruler'][2] / (ax['max'] - ax['min'])
def ypix(ax, v): return ax['ruler'][1] + ax['ruler'][3] - (v - ax['min']) * ax['ruler'][3] / (ax['max'] - ax['min'])
def xval(ax, p): return ax['min'] + (p - ax['ruler'][0]) * (ax['max'] - ax['min']) / ax['ruler'][2]
def yval(ax, p): return ax['min'] + (ax['ruler'][1] + ax['ruler'][3] - p) * (ax['max'] - ax['min']) / ax['ruler'][3]
)";

inline QString AxisJson(const ZLinearAxis *axis) {
    const QRectF r = axis->GetRulerRect();
    return QStringLiteral("{\"min\":%1,\"max\":%2,\"ruler\":[%3,%4,%5,%6]}")
        .arg(axis->GetUnitMinimum(), 0, 'g', 17)
        .arg(axis->GetUnitMaximum(), 0, 'g', 17)
        .arg(r.x(), 0, 'g', 17)
        .arg(r.y(), 0, 'g', 17)
        .arg(r.width(), 0, 'g', 17)
        .arg(r.height(), 0, 'g', 17);
}

inline QString PointJson(QPointF p) {
    return QStringLiteral("[%1,%2]").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17);
}
