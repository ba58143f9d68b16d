/*
 * Puts a plot area in a shown window and carries it through saving, opening and drawing. The
 * constructor joins owner, plot area, scene and view; AddRenderSets then fills the plot area. Save
 * writes its attributes under a "Graph" root, Open reads such a root back and lays the axes out
 * again, and Grab paints the result into an image.
 */
#pragma once

#include "GraphFitClasses.h"

#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/renderers/ZCurveFitDisplayItem.h"
#include "gui/renderers/ZCurveFitRenderer.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "base/module/ZModuleInstance.h"

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <memory>

// A shown view over a plot area made with a FitMenuOwner; sets are added by the test.
struct FitScene {
    explicit FitScene(QSizeF size = QSizeF(800, 600)) {
        ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
        plotArea = new FitPlotArea(nullptr, &owner);
        scene.addItem(plotArea);
        plotArea->resize(size);
        scene.setSceneRect(0, 0, size.width(), size.height());
        // Without frame or scroll bars, and at the scene's own size, viewport and scene
        // coordinates agree.
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setFixedSize(size.toSize());
        view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view.show();
        QApplication::setActiveWindow(&view);
        (void)QTest::qWaitForWindowExposed(&view, 30000);
    }
    // Runs before the members are destroyed, so the plot area still has its owner and leaves the
    // scene before the scene goes.
    ~FitScene() { delete plotArea; }

    // Dependent axes on alternating sides (near, far, near ...), one render set each.
    void AddRenderSets(int count) {
        for (int i = 0; i < count; ++i) {
            ZLinearAxis *axis = plotArea->CreateLinearAxis(false);
            plotArea->AddVerticalAxis(axis, plotArea->DetermineAxisPlacement(i % 2));
            auto *set = new FitRenderSet(plotArea);
            set->SetDependentAxis(axis);
            plotArea->AddRenderSet(set);
        }
        // One layout after the loop covers every axis added.
        plotArea->LayoutAxesAndDataArea();
    }
    QDomDocument Save() const {
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("Graph"));
        document.appendChild(root);
        plotArea->SaveAttributes(root);
        return document;
    }
    void Open(const QDomDocument &document) {
        QDomElement root = document.documentElement();
        plotArea->RestoreAttributes(root);
        plotArea->LayoutAxesAndDataArea();
    }
    QImage Grab() {
        const QSize size = view.size();
        QImage image(size, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so the background must be filled before painting.
        image.fill(Qt::white);
        QPainter painter(&image);
        // Source and target have the same size, so nothing is scaled.
        scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
        return image;
    }

    // Members are destroyed in reverse order: view, scene, then owner.
    FitMenuOwner owner;
    QGraphicsScene scene;
    QGraphicsView view{&scene};
    FitPlotArea *plotArea;
};
