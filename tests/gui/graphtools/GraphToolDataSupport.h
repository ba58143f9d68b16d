#pragma once

#include "gui/graphtools/AnnotationTestSupport.h"

#include "gui/foundation/ZUndoStack.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/bundles/BundleSeriesSupport.h"
#include "data/bundles/ZDataBundle2D.h"

#include <QRandomGenerator>

#include <cmath>
#include <memory>

// A started repository with the process-wide undo stack and a real plot area in a shown view;
// runs of (x[i], y[i]) become renderers of the first render set over real 2-D bundles.
class GraphToolDataTest : public BundleSeries::BundleSeriesTest {
protected:
    void SetUp() override {
        BundleSeriesTest::SetUp();
        ZUndoStack::InitInstance(true);
        plot = std::make_unique<PlotScene>(QSizeF(800, 600));
    }
    void TearDown() override {
        plot.reset();  // renderers hand their bundles back while the repository runs
        ZUndoStack::ExitInstance();
        BundleSeriesTest::TearDown();
    }

    ZTwoDimensionDataRender *AddRenderer(const QVector<double> &x, const QVector<double> &y) {
        QVector<double> t(x.size());
        for (int i = 0; i < t.size(); ++i)
            t[i] = i;
        auto *pair = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
        EXPECT_NE(pair, nullptr);
        if (!pair)
            return nullptr;
        pair->SetAlignmentMode(ZData::ZAlignmentMode::Index);
        pair->ConnectInputToData(0, AddSeries(t, x));
        pair->ConnectInputToData(1, AddSeries(t, y));
        pair->CompleteAlignment();
        EXPECT_EQ(pair->GetAlignedDataSize(), quint32(x.size()));
        mBundles.pop_back();  // the renderer hands it back
        ZRenderSet *set = plot->plotArea->GetRenderSetAt(0);
        return set->CreateDataRenderer(plot->Area(), pair, plot->X(), plot->Y(), plot->plotArea, false, true);
    }
    QUndoStack *Undo() const { return ZUndoStack::Instance()->GetMainStack(); }

    static double Uniform(QRandomGenerator &random, double low, double high) {
        return low + random.generateDouble() * (high - low);
    }
    static QVector<double> RandomValues(QRandomGenerator &random, int n, double low, double high) {
        QVector<double> v(n);
        for (double &value : v)
            value = Uniform(random, low, high);
        return v;
    }
    QUndoStack *MainStack() const { return Undo(); }

    std::unique_ptr<PlotScene> plot;
};

inline QString RectJson(const QRectF &r) {
    return QStringLiteral("[%1,%2,%3,%4]")
        .arg(r.x(), 0, 'g', 17)
        .arg(r.y(), 0, 'g', 17)
        .arg(r.width(), 0, 'g', 17)
        .arg(r.height(), 0, 'g', 17);
}
