// A spectrum curve drawing a 3,648-point spectrum into a 1000 x 600 image: the spectrum replaced
// before every iteration and drawn whole (both passes of 2,500 points), and 50 stored spectra
// drawn whole, each beside QPainter::drawPolyline of the same points mapped through the same axes
// into the same image with the curve's pen.
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/renderers/DrawingBundle.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kPixels = 3648;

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
    Rig() {
        plotArea = new SpectrometerPlotArea(nullptr, nullptr, false);
        vertical = plotArea->CreateLinearAxis(false);
        plotArea->AddVerticalAxis(vertical, plotArea->DetermineAxisPlacement(0));
        ZDataArea *area = plotArea->GetDataArea();
        plotArea->resize(1020, 610);
        for (int i = 0; i < 3; ++i)
            plotArea->resize(plotArea->size().width() + 1000 - area->size().width(),
                             plotArea->size().height() + 600 - area->size().height());
        plotArea->GetIndependentAxis()->SetUnitMinimumAndMaximumValues(330, 1030);
        vertical->SetUnitMinimumAndMaximumValues(-0.1, 1.1);
        if (plotArea->GetIndependentAxis()->GetScale() == 0 || vertical->GetScale() == 0)
            qFatal("SpectrumCurveBench: the axes have no size");
    }
    SpectrometerPlotArea *plotArea = nullptr;
    ZLinearAxis *vertical = nullptr;
};

Rig &TheRig() {
    static int argc = 1;
    static char name[] = "SpectrumCurveBench";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    // Left to the process's end, like the application object's other graphics widgets.
    static Rig *rig = new Rig;
    return *rig;
}

std::unique_ptr<SpectrometerTwoDimensionDataRender> MakeCurve(Rig &rig, DrawingBundle &bundle) {
    return std::make_unique<SpectrometerTwoDimensionDataRender>(
        rig.plotArea->GetDataArea(), &bundle, nullptr, rig.plotArea->GetIndependentAxis(), rig.vertical, rig.plotArea,
        false, true, false, nullptr);
}

QImage Target(Rig &rig) {
    return QImage(rig.plotArea->GetDataArea()->size().toSize(), QImage::Format_ARGB32_Premultiplied);
}

// Every paint until the curve is drawn; the number of paints.
long long DrawWhole(SpectrometerTwoDimensionDataRender &curve, QImage &image) {
    QStyleOptionGraphicsItem option;
    long long paints = 0;
    curve.BeginGetNextDataPoint();
    do {
        QPainter painter(&image);
        curve.paint(&painter, &option, nullptr);
        ++paints;
    } while (!curve.IsDrawingComplete());
    return paints;
}

void Polyline(Rig &rig, DrawingBundle &bundle, QImage &image, QColor colour) {
    const ZLinearAxis &h = *rig.plotArea->GetIndependentAxis();
    const ZLinearAxis &v = *rig.vertical;
    unsigned count = bundle.GetAlignedDataSize();
    QVector<ZDataValue> xs, ys;
    bundle.GetDataPointRangeAtIndex(0, count, xs, ys);
    QVector<QPointF> points(static_cast<int>(count));
    for (int i = 0; i < int(count); ++i)
        points[i] = QPointF(h.ValueToPixel(xs[i].GetNumber()), v.ValueToPixel(ys[i].GetNumber()));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    painter.drawPolyline(points.constData(), points.size());
}

void BM_SpectrumCurveReplaced(benchmark::State &state) {
    Rig &rig = TheRig();
    DrawingBundle bundle;
    Fill(bundle, 0);
    std::unique_ptr<SpectrometerTwoDimensionDataRender> curve = MakeCurve(rig, bundle);
    QImage image = Target(rig);
    long long paints = 0, n = 0;
    for (auto _ : state) {
        Fill(bundle, double(++n % 7));
        bundle.RaiseDataChanged();
        image.fill(Qt::white);
        paints += DrawWhole(*curve, image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["paints"] = benchmark::Counter(double(paints), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_PlainPolylineReplaced(benchmark::State &state) {
    Rig &rig = TheRig();
    DrawingBundle bundle;
    QImage image = Target(rig);
    long long n = 0;
    for (auto _ : state) {
        Fill(bundle, double(++n % 7));
        image.fill(Qt::white);
        Polyline(rig, bundle, image, Qt::blue);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

constexpr int kStored = 50;

void BM_SpectrumCurvesStored(benchmark::State &state) {
    Rig &rig = TheRig();
    std::vector<std::unique_ptr<DrawingBundle>> bundles;
    std::vector<std::unique_ptr<SpectrometerTwoDimensionDataRender>> curves;
    for (int i = 0; i < kStored; ++i) {
        bundles.push_back(std::make_unique<DrawingBundle>());
        Fill(*bundles.back(), i * 0.5);
        curves.push_back(MakeCurve(rig, *bundles.back()));
    }
    QImage image = Target(rig);
    for (auto _ : state) {
        image.fill(Qt::white);
        for (auto &curve : curves)
            DrawWhole(*curve, image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kStored * kPixels);
}

void BM_PlainPolylineStored(benchmark::State &state) {
    Rig &rig = TheRig();
    std::vector<std::unique_ptr<DrawingBundle>> bundles;
    for (int i = 0; i < kStored; ++i) {
        bundles.push_back(std::make_unique<DrawingBundle>());
        Fill(*bundles.back(), i * 0.5);
    }
    QImage image = Target(rig);
    for (auto _ : state) {
        image.fill(Qt::white);
        for (auto &bundle : bundles)
            Polyline(rig, *bundle, image, Qt::blue);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kStored * kPixels);
}

} // namespace

BENCHMARK(BM_SpectrumCurveReplaced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPolylineReplaced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrumCurvesStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPolylineStored)->Unit(benchmark::kMillisecond);
