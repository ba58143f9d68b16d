// A recording on its way to the screen, into one 1000 x 600 image:
// (a) a 3,648-pixel spectrum replaced again and again: the set's change reaches a two-dimensional
//     bundle, which aligns and announces it; the renderer in the plot area starts over and paints
//     until the spectrum is drawn; beside QPainter::drawPolyline of the same 3,648 points mapped
//     through the same axes;
// (b) a time run growing in blocks of 1,000 rows to 10^6 with the axes following the data: each
//     block is delivered, brought into view and painted; beside drawPolyline of each new block.
#include "BenchCheck.h"
#include "BenchApplication.h"
#include "BenchRepository.h"
#include "BenchRuns.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/bundles/ZDataBundle2D.h"
#include "data/core/ZDataRepository.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

constexpr int kPixels = 3648;
constexpr int kBlock = 1000;
constexpr int kBlocks = 1000; // 10^6 rows

class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("recording road bench"); }
};

// The application's setting: widgets offscreen, the GUI thread as the message-queue thread, a
// running repository; a plot area whose data area is 1000 x 600. Made once and kept to the end of
// the run (BenchTeardown).
struct Rig {
    Rig() {
        plotArea = std::make_unique<ZPlotArea>();
        vertical = plotArea->CreateLinearAxis(false);
        plotArea->AddVerticalAxis(vertical, plotArea->DetermineAxisPlacement(0));
        ZDataArea *area = plotArea->GetDataArea();
        plotArea->resize(1020, 610);
        for (int i = 0; i < 3; ++i)
            plotArea->resize(plotArea->size().width() + 1000 - area->size().width(),
                             plotArea->size().height() + 600 - area->size().height());
        if (plotArea->GetIndependentAxis()->GetScale() == 0 || vertical->GetScale() == 0)
            qFatal("RecordingRoadBench: the axes have no size");
    }
    std::unique_ptr<ZPlotArea> plotArea;
    ZLinearAxis *vertical = nullptr;
};

Rig &TheRig() {
    static Rig *rig = [] {
        StartOffscreenQueueApplication("RecordingRoadBench");
        RunBenchRepository();
        return BenchTeardown::Keep(std::make_unique<Rig>());
    }();
    return *rig;
}

QImage Target() { return QImage(1000, 600, QImage::Format_ARGB32_Premultiplied); }

// Delivered: the posted hand-overs run and the bundle aligns until it holds the rows.
bool Deliver(ZDataBundle2D &pair, unsigned rows) {
    for (int round = 0; round < 100000; ++round) {
        QCoreApplication::processEvents();
        while (!pair.IsAlignmentComplete())
            pair.AlignData();
        if (pair.IsAlignmentComplete() && pair.GetAlignedDataSize() >= rows && round > 0)
            return true;
    }
    return false;
}

// Paints until the renderer has drawn every aligned row; the number of paints, or -1.
int PaintAll(ZTwoDimensionDataRender &renderer, QImage &image) {
    QStyleOptionGraphicsItem option;
    for (int paints = 1; paints < 100000; ++paints) {
        QPainter painter(&image);
        renderer.paint(&painter, &option, nullptr);
        if (renderer.GetNextIndex() > renderer.GetLastIndex())
            return paints;
    }
    return -1;
}

QPen ReferencePen() { return QPen(QColor(60, 179, 113), 2, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin); }

// ---- (a) spectrum replaced ----

struct Spectrum {
    ZDataSet *set = nullptr;
    ZDataToken token;
    QVector<ZDataValue> wavelengths, first, second;
};

Spectrum &TheSpectrum() {
    static Spectrum *made = [] {
        TheRig();
        Spectrum *s = BenchTeardown::Keep(std::make_unique<Spectrum>());
        s->token = AddBenchRun(ZData::IndependentVariableType::Wavelength, kPixels, s->set);
        for (int pixel = 0; pixel < kPixels; ++pixel) {
            const double p = pixel;
            s->wavelengths << ZDataValue(339.52 + 0.3712 * p - 1.625e-05 * p * p - 2.5e-10 * p * p * p);
            s->first << ZDataValue(900.0 + (pixel * 7919) % 61 + pixel % 500);
            s->second << ZDataValue(950.0 + (pixel * 104729) % 61 + pixel % 450);
        }
        QVector<ZDataValue> xs = s->wavelengths, ys = s->first;
        s->set->AppendDataRange(xs, ys);
        return s;
    }();
    return *made;
}

void SpectrumAxes(Rig &rig) {
    rig.plotArea->GetIndependentAxis()->SetUnitMinimumAndMaximumValues(330, 1050);
    rig.vertical->SetUnitMinimumAndMaximumValues(800, 1600);
}

void BM_SpectrumReplacedThroughRenderer(benchmark::State &state) {
    Rig &rig = TheRig();
    Spectrum &spectrum = TheSpectrum();
    SpectrumAxes(rig);
    Owner owner;
    ZDataBundle2D pair(&owner);
    const ZDataToken wavelength = ZDataRepository::Instance()->GetWavelengthDataToken();
    pair.ConnectInputToData(1, spectrum.token);
    pair.ConnectInputToData(0, ZDataToken(wavelength.GetDataSourceID(), spectrum.token.GetDataSetID(),
                                          ZData::DataSourceType::Wavelength, ZData::UnitType::None));
    if (!Deliver(pair, kPixels)) {
        state.SkipWithError("the spectrum was not aligned");
        return;
    }
    auto *renderer = new ZTwoDimensionDataRender(rig.plotArea->GetDataArea(), &pair, nullptr, nullptr,
                                                 rig.plotArea->GetIndependentAxis(), rig.vertical, rig.plotArea.get(),
                                                 false, true);
    renderer->SetShowDataPoints(false);
    renderer->SetLineThicknessSetting(2);
    // Fixed axes: this part measures the replacement and the redraw.
    renderer->GetIndependentAxis()->SetScalingLocked(true);
    renderer->GetIndependentAxis()->SetTranslationLocked(true);
    rig.vertical->SetScalingLocked(true);
    rig.vertical->SetTranslationLocked(true);
    QImage image = Target();
    long long replaced = 0, paints = 0;
    bool whole = true;
    for (auto _ : state) {
        QVector<ZDataValue> next = (replaced++ % 2) ? spectrum.first : spectrum.second;
        spectrum.set->ModifyDependentDataRangeAtIndex(0, next);
        Deliver(pair, kPixels);
        image.fill(Qt::white);
        const int n = PaintAll(*renderer, image);
        whole = whole && n > 0 && renderer->GetNextIndex() == kPixels;
        paints += n;
        benchmark::DoNotOptimize(image.constBits());
    }
    if (!whole)
        state.SkipWithError("a replaced spectrum was not drawn whole");
    state.counters["spectra_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["paints"] = benchmark::Counter(double(paints), benchmark::Counter::kAvgIterations);
    for (ZLinearAxis *axis : {rig.plotArea->GetIndependentAxis(), rig.vertical}) {
        axis->SetScalingLocked(false);
        axis->SetTranslationLocked(false);
    }
    delete renderer;
    pair.DisconnectInputFromData(0);
    pair.DisconnectInputFromData(1);
}

// Reference: the same 3,648 points mapped through the same axes, one polyline into the image.
void BM_SpectrumPolyline(benchmark::State &state) {
    Rig &rig = TheRig();
    Spectrum &spectrum = TheSpectrum();
    SpectrumAxes(rig);
    const ZLinearAxis &h = *rig.plotArea->GetIndependentAxis();
    const ZLinearAxis &v = *rig.vertical;
    QImage image = Target();
    QVector<QPointF> points(kPixels);
    long long replaced = 0;
    for (auto _ : state) {
        const QVector<ZDataValue> &ys = (replaced++ % 2) ? spectrum.first : spectrum.second;
        for (int i = 0; i < kPixels; ++i)
            points[i] = QPointF(h.ValueToPixel(spectrum.wavelengths[i].GetNumber()), v.ValueToPixel(ys[i].GetNumber()));
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(ReferencePen());
        painter.drawPolyline(points.constData(), points.size());
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["spectra_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// ---- (b) a growing time run ----

double TimeValue(int row) { return std::sin(row * 0.001) * 40.0 + ((row * 7919) % 13) * 0.5; }

void BM_TimeRunGrowingThroughRenderer(benchmark::State &state) {
    Rig &rig = TheRig();
    rig.plotArea->GetIndependentAxis()->SetUnitMinimumAndMaximumValues(0, 10);
    rig.vertical->SetUnitMinimumAndMaximumValues(-1, 1);
    // Auto-scaling on: both axes grow to take each new block.
    rig.plotArea->SetAxisAutoScalingBehaviorWhenDataPointChanges(IPlotAreaBehaviorControl::Both, IAxisBehaviorControl::GrowExact);
    ZDataSet *set = nullptr;
    const ZDataToken token = AddBenchRun(ZData::IndependentVariableType::Time, kBlock * kBlocks, set);
    Owner owner;
    ZDataBundle2D pair(&owner);
    pair.ConnectInputToData(1, token);
    pair.ConnectInputToData(0, ZDataToken(ZDataRepository::Instance()->GetTimeDataToken().GetDataSourceID(),
                                          token.GetDataSetID(), ZData::DataSourceType::Time, ZData::UnitType::None));
    auto *renderer = new ZTwoDimensionDataRender(rig.plotArea->GetDataArea(), &pair, nullptr, nullptr,
                                                 rig.plotArea->GetIndependentAxis(), rig.vertical, rig.plotArea.get(),
                                                 false, true);
    renderer->SetShowDataPoints(false);
    renderer->SetLineThicknessSetting(2);
    QImage image = Target();
    image.fill(Qt::white);
    int rows = 0;
    bool drawn = true, followed = true;
    for (auto _ : state) {
        QVector<ZDataValue> xs(kBlock), ys(kBlock);
        for (int i = 0; i < kBlock; ++i) {
            xs[i] = ZDataValue((rows + i) * 0.001);
            ys[i] = ZDataValue(TimeValue(rows + i));
        }
        set->AppendDataRange(xs, ys);
        rows += kBlock;
        Deliver(pair, unsigned(rows));
        drawn = drawn && PaintAll(*renderer, image) > 0;
        // Every block is in view once it is drawn, the newest row included.
        followed = followed && rig.plotArea->GetIndependentAxis()->GetUnitMaximum() >= (rows - 1) * 0.001;
        benchmark::DoNotOptimize(image.constBits());
    }
    if (!drawn || renderer->GetNextIndex() != rows)
        state.SkipWithError("the run was not drawn to its end");
    else if (!followed)
        state.SkipWithError("the time axis did not follow the run to its newest row");
    state.counters["x_max"] = rig.plotArea->GetIndependentAxis()->GetUnitMaximum();
    state.counters["rows"] = double(rows);
    state.SetItemsProcessed(state.iterations() * kBlock);
    delete renderer;
    pair.DisconnectInputFromData(0);
    pair.DisconnectInputFromData(1);
}

// Reference: each new block mapped through the same axes and drawn as one polyline.
void BM_TimeBlockPolyline(benchmark::State &state) {
    Rig &rig = TheRig();
    rig.plotArea->GetIndependentAxis()->SetUnitMinimumAndMaximumValues(0, kBlock * kBlocks * 0.001);
    rig.vertical->SetUnitMinimumAndMaximumValues(-45, 45);
    const ZLinearAxis &h = *rig.plotArea->GetIndependentAxis();
    const ZLinearAxis &v = *rig.vertical;
    QImage image = Target();
    image.fill(Qt::white);
    QVector<QPointF> points(kBlock);
    int rows = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i)
            points[i] = QPointF(h.ValueToPixel((rows + i) * 0.001), v.ValueToPixel(TimeValue(rows + i)));
        rows += kBlock;
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(ReferencePen());
        painter.drawPolyline(points.constData(), points.size());
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

} // namespace

BENCHMARK(BM_SpectrumReplacedThroughRenderer)->Iterations(BenchIterations(100))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrumPolyline)->Iterations(BenchIterations(100))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeRunGrowingThroughRenderer)->Iterations(BenchIterations(kBlocks))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeBlockPolyline)->Iterations(BenchIterations(kBlocks))->Unit(benchmark::kMillisecond);
