// A page's line graph at 1000 x 600 (axes, selectors, grid, visible-spectrum background and one
// spectrum curve) rendered by QGraphicsScene::render after its 3,648-point spectrum was replaced,
// drawn whole; beside it, in the same run, the same scene rendered with the curve hidden plus a
// raw QPainter::drawPolyline of the same points with the curve's pen. The goal is within 1.5x of
// the reference and at least 100 frames/s.
#include "SpectrumGraphFakes.h"
#include "BenchApplication.h"
#include "BenchRepository.h"

#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/renderers/DrawingBundle.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr int kPixels = 3648;
constexpr int kWidth = 1000, kHeight = 600;

// Two absorbance bands over the detector's wavelengths; `shift` moves them a little.
void Fill(DrawingBundle &bundle, double shift) {
    QVector<ZDataValue> x(kPixels), y(kPixels);
    for (int i = 0; i < kPixels; ++i) {
        const double w = 339.0 + i * (1021.0 - 339.0) / (kPixels - 1);
        x[i] = ZDataValue(w);
        y[i] = ZDataValue(0.8 * std::exp(-std::pow((w - 520 - shift) / 60, 2)) +
                          0.4 * std::exp(-std::pow((w - 650 + shift) / 40, 2)) + 0.05 + ((i * 7919) % 13) * 0.002);
    }
    bundle.SetValues(x, y);
}

struct Rig {
    QuietLegend legend;
    FixedPageInfo info{1, 0};
    DrawingBundle bundle; // outlives the curve, which the scene ends
    QGraphicsScene scene{0, 0, kWidth, kHeight};
    SpectrometerLineGraph *graph = nullptr; // the scene's
    SpectrometerTwoDimensionDataRender *curve = nullptr; // the data area's
};

Rig &TheRig() {
    static Rig *rig = nullptr; // kept to the end of the run (BenchTeardown)
    if (rig)
        return *rig;
    StartOffscreenQueueApplication("LineGraphBench");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    RunBenchRepository();
    rig = BenchTeardown::Keep(std::make_unique<Rig>());
    // The Analyze Solution page's main graph: axes shown, tab 0's range, smoothing span 29.
    rig->graph = new SpectrometerLineGraph(nullptr, &rig->legend, &rig->info, true, false, -0.1, 4.2, false, 29);
    rig->scene.addItem(rig->graph);
    rig->graph->resize(kWidth, kHeight);
    rig->graph->SetHidden(false);
    rig->graph->SetDrawVisibleSpectrum(true);
    rig->graph->GetXAxis()->SetUnitMinimumAndMaximumValues(330, 1030);
    rig->graph->GetYAxis()->SetUnitMinimumAndMaximumValues(-0.1, 1.1);
    Fill(rig->bundle, 0);
    SpectrometerPlotArea *plot = rig->graph->GetPlotArea();
    rig->curve = new SpectrometerTwoDimensionDataRender(plot->GetDataArea(), &rig->bundle, nullptr,
                                                        plot->GetIndependentAxis(), rig->graph->GetYAxis(), plot,
                                                        false, true, false, nullptr);
    rig->curve->SetBaseColor(QColor(0, 0, 255));
    QCoreApplication::processEvents();
    return *rig;
}

// The whole scene into the image, as often as the curve needs to finish its passes.
int RenderWhole(Rig &rig, QImage &image) {
    const QRectF area(0, 0, kWidth, kHeight);
    int renders = 0;
    rig.curve->BeginGetNextDataPoint();
    do {
        image.fill(Qt::white);
        QPainter painter(&image);
        rig.scene.render(&painter, area, area);
        ++renders;
    } while (!rig.curve->IsDrawingComplete() && renders < 20);
    return renders;
}

// The curve's points in scene pixels, as the reference draws them.
QVector<QPointF> ScenePoints(Rig &rig) {
    const ZLinearAxis &h = *rig.graph->GetXAxis();
    const ZLinearAxis &v = *rig.graph->GetYAxis();
    const QPointF origin = rig.graph->GetPlotArea()->GetDataArea()->scenePos();
    QVector<ZDataValue> xs, ys;
    unsigned count = rig.bundle.GetAlignedDataSize();
    rig.bundle.GetDataPointRangeAtIndex(0, count, xs, ys);
    QVector<QPointF> points(static_cast<int>(count));
    for (int i = 0; i < int(count); ++i)
        points[i] = origin + QPointF(h.ValueToPixel(xs[i].GetNumber()), v.ValueToPixel(ys[i].GetNumber()));
    return points;
}

void BM_LineGraphSpectrumReplaced(benchmark::State &state) {
    Rig &rig = TheRig();
    rig.curve->setVisible(true);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    long long renders = 0, n = 0;
    for (auto _ : state) {
        Fill(rig.bundle, double(++n % 7));
        rig.bundle.RaiseDataChanged();
        renders += RenderWhole(rig, image);
        benchmark::DoNotOptimize(image.constBits());
    }
    if (!rig.curve->IsDrawingComplete())
        state.SkipWithError("the curve did not finish drawing");
    state.counters["renders"] = benchmark::Counter(double(renders), benchmark::Counter::kAvgIterations);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_HiddenCurveSceneAndRawPolyline(benchmark::State &state) {
    Rig &rig = TheRig();
    rig.curve->setVisible(false);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    const QRectF area(0, 0, kWidth, kHeight);
    long long n = 0;
    for (auto _ : state) {
        Fill(rig.bundle, double(++n % 7));
        const QVector<QPointF> points = ScenePoints(rig);
        image.fill(Qt::white);
        QPainter painter(&image);
        rig.scene.render(&painter, area, area);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor(0, 0, 255), 3, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
        painter.drawPolyline(points.constData(), points.size());
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    rig.curve->setVisible(true);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * kPixels);
}

} // namespace

BENCHMARK(BM_LineGraphSpectrumReplaced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HiddenCurveSceneAndRawPolyline)->Unit(benchmark::kMillisecond);
