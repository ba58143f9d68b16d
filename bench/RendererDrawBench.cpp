// Drawing a run with the two-dimensional renderer into a 1000 x 600 image: a full redraw (every
// paint until the run is drawn) of 10^4, 10^5 and 10^6 points, beside QPainter::drawPolyline of the
// same points mapped through the same axes into the same image; and one paint after 100 points
// are appended to a long and to a short run (only the new points are drawn, the image is kept).
#include "BenchCheck.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/renderers/DrawingBundle.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

// A noisy sine: most points stay more than 3 pixels apart in y, so few are culled.
void Fill(DrawingBundle &bundle, int rows) {
    QVector<ZDataValue> x(rows), y(rows);
    for (int i = 0; i < rows; ++i) {
        x[i] = ZDataValue(i * 1000.0 / rows);
        y[i] = ZDataValue(std::sin(i * 0.05) + ((i * 7919) % 13) * 0.08);
    }
    bundle.SetValues(x, y);
}

struct Rig {
    Rig() {
        plotArea = std::make_unique<ZPlotArea>();
        vertical = plotArea->CreateLinearAxis(false);
        plotArea->AddVerticalAxis(vertical, plotArea->DetermineAxisPlacement(0));
        ZDataArea *area = plotArea->GetDataArea();
        plotArea->resize(1020, 610);
        for (int i = 0; i < 3; ++i)
            plotArea->resize(plotArea->size().width() + 1000 - area->size().width(), 610);
        plotArea->GetIndependentAxis()->SetUnitMinimumAndMaximumValues(0, 1000);
        vertical->SetUnitMinimumAndMaximumValues(-1.5, 2.5);
        // The axes map over the data area only once it has a size.
        if (plotArea->GetIndependentAxis()->GetScale() == 0 || vertical->GetScale() == 0)
            qFatal("RendererDrawBench: the axes have no size");
    }
    std::unique_ptr<ZPlotArea> plotArea;
    ZLinearAxis *vertical = nullptr;
};

Rig &TheRig() {
    static int argc = 1;
    static char name[] = "RendererDrawBench";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Graphics widgets need the widgets application, also for their teardown at exit.
    static QApplication app(argc, argv);
    // Left to the process's end: destroyed among the statics, the graphics widgets would reach Qt's
    // own statics after they are gone.
    static Rig *rig = new Rig;
    return *rig;
}

std::unique_ptr<ZTwoDimensionDataRender> MakeRenderer(Rig &rig, DrawingBundle &bundle) {
    auto renderer = std::make_unique<ZTwoDimensionDataRender>(rig.plotArea->GetDataArea(), &bundle, nullptr, nullptr,
                                                               rig.plotArea->GetIndependentAxis(), rig.vertical,
                                                               rig.plotArea.get(), false, true);
    renderer->SetShowDataPoints(false);
    return renderer;
}

QImage Target(Rig &rig) {
    return QImage(rig.plotArea->GetDataArea()->size().toSize(), QImage::Format_ARGB32_Premultiplied);
}

void BM_RendererFullRedraw(benchmark::State &state) {
    Rig &rig = TheRig();
    DrawingBundle bundle;
    Fill(bundle, int(state.range(0)));
    std::unique_ptr<ZTwoDimensionDataRender> renderer = MakeRenderer(rig, bundle);
    QImage image = Target(rig);
    QStyleOptionGraphicsItem option;
    long long paints = 0;
    for (auto _ : state) {
        image.fill(Qt::white);
        renderer->BeginGetNextDataPoint();
        do {
            QPainter painter(&image);
            renderer->paint(&painter, &option, nullptr);
            ++paints;
        } while (!renderer->IsDrawingComplete());
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["paints"] = benchmark::Counter(double(paints), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same points mapped through the same axes and drawn as one polyline, with the same pen.
void BM_PlainPolyline(benchmark::State &state) {
    Rig &rig = TheRig();
    DrawingBundle bundle;
    Fill(bundle, int(state.range(0)));
    const ZLinearAxis &h = *rig.plotArea->GetIndependentAxis();
    const ZLinearAxis &v = *rig.vertical;
    QImage image = Target(rig);
    const unsigned rows = bundle.GetAlignedDataSize();
    for (auto _ : state) {
        image.fill(Qt::white);
        unsigned count = rows;
        QVector<ZDataValue> xs, ys;
        bundle.GetDataPointRangeAtIndex(0, count, xs, ys);
        QVector<QPointF> points;
        points.resize(static_cast<int>(count));
        for (int i = 0; i < int(count); ++i)
            points[i] = QPointF(h.ValueToPixel(xs[i].GetNumber()), v.ValueToPixel(ys[i].GetNumber()));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor(60, 179, 113), 1, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
        painter.drawPolyline(points.constData(), points.size());
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One paint after 100 points are appended to a growing run that is already drawn: a fixed
// number of appends, so the run grows by the same amount whatever its length.
constexpr int kAppends = 200;

void BM_PaintAfterAppend(benchmark::State &state) {
    Rig &rig = TheRig();
    const int rows = int(state.range(0));
    DrawingBundle bundle;
    Fill(bundle, rows + 100 * (kAppends + 1));
    bundle.OverrideAlignedSize(quint32(rows));
    std::unique_ptr<ZTwoDimensionDataRender> renderer = MakeRenderer(rig, bundle);
    QImage image = Target(rig);
    QStyleOptionGraphicsItem option;
    renderer->SetDrawOffScreen(true);
    while (!renderer->IsDrawingComplete()) {
        QPainter painter(&image);
        renderer->paint(&painter, &option, nullptr);
    }
    quint32 size = quint32(rows);
    for (auto _ : state) {
        bundle.OverrideAlignedSize(size + 100);
        bundle.RaiseAppended(size, size + 99);
        size += 100;
        QPainter painter(&image);
        renderer->paint(&painter, &option, nullptr);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["drawn"] = double(renderer->GetNextIndex());
}

} // namespace

BENCHMARK(BM_RendererFullRedraw)->Apply(BenchSizes<10000, 100000, 1000000>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPolyline)->Apply(BenchSizes<10000, 100000, 1000000>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintAfterAppend)->Apply(BenchSizes<10000, 1000000>)->Iterations(BenchIterations(kAppends))->Unit(benchmark::kMicrosecond);
