// A spectrum curve drawing a 3,648-point spectrum into a 1000 x 600 image: the spectrum replaced
// before every iteration and drawn whole (both passes of 2,500 points), and 50 stored spectra
// drawn whole, each beside QPainter::drawPolyline of the same points mapped through the same axes
// into the same image with the curve's pen. Also the time to show and hide one run among 200
// drawn by one render set (a figure, without a reference).
#include "BenchApplication.h"
#include "BenchCheck.h"
#include "BenchRepository.h"
#include "BenchRuns.h"

#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerRenderSet.h"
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

// Filling, drawing and the item counts all use this one number, so the items per second of a curve
// benchmark and of its polyline reference compare directly.
constexpr int kPixels = 3648;

// Two absorbance bands over the detector's wavelengths; `shift` moves them a little.
void Fill(DrawingBundle &bundle, double shift) {
    QVector<ZDataValue> x(kPixels), y(kPixels);
    for (int i = 0; i < kPixels; ++i) {
        // Dividing by kPixels - 1 puts the first point at 339 and the last at 1021, a step of 682
        // / 3647, about 0.187.
        const double w = 339.0 + i * (1021.0 - 339.0) / (kPixels - 1);
        x[i] = ZDataValue(w);
        // The bands move in opposite directions: a shift of 6 puts the centres at 526 and 644. The
        // last term is a repeatable ripple from 0 to 0.024, for example 7919 % 13 = 2 gives 0.004
        // at i = 1, so the line is jagged without random numbers that would differ between runs.
        y[i] = ZDataValue(0.8 * std::exp(-std::pow((w - 520 - shift) / 60, 2)) +
                          0.4 * std::exp(-std::pow((w - 650 + shift) / 40, 2)) + 0.05 + ((i * 7919) % 13) * 0.002);
    }
    bundle.SetValues(x, y);
}

// The plot area and axes that the curve and the plain polyline both draw through, so that both map
// the same values to the same pixels.
struct Rig {
    Rig() {
        plotArea = std::make_unique<SpectrometerPlotArea>(nullptr, nullptr, false);
        vertical = plotArea->CreateLinearAxis(false);
        plotArea->AddVerticalAxis(vertical, plotArea->DetermineAxisPlacement(0));
        ZDataArea *area = plotArea->GetDataArea();
        plotArea->resize(1020, 610);
        // The data area is what remains of the plot area beside the axes, so each pass adds the
        // difference still left: a data area 940 wide in a plot area of 1020 asks for 1080 next.
        // The later passes correct what a resize leaves over.
        for (int i = 0; i < 3; ++i)
            plotArea->resize(plotArea->size().width() + 1000 - area->size().width(),
                             plotArea->size().height() + 600 - area->size().height());
        // Both ranges are wider than what Fill produces (x from 339 to 1021, y from 0.05 to below
        // 1), so no part of a spectrum falls outside the image.
        plotArea->GetIndependentAxis()->SetUnitMinimumAndMaximumValues(330, 1030);
        vertical->SetUnitMinimumAndMaximumValues(-0.1, 1.1);
        // With a zero scale the points would collapse together and the timings would mean nothing,
        // so the run aborts instead of reporting them.
        if (plotArea->GetIndependentAxis()->GetScale() == 0 || vertical->GetScale() == 0)
            qFatal("SpectrumCurveBench: the axes have no size");
    }
    std::unique_ptr<SpectrometerPlotArea> plotArea;
    ZLinearAxis *vertical = nullptr;
};

// The application, and the rig kept to the end of the run (BenchTeardown).
Rig &TheRig() {
    // The application has to exist before the rig, whose plot area is a graphics widget. Later
    // calls return the same rig, so repeated calls of a benchmark function don't pay for it again.
    static Rig *rig = [] {
        StartOffscreenQueueApplication("SpectrumCurveBench");
        return BenchTeardown::Keep(std::make_unique<Rig>());
    }();
    return *rig;
}

// The curve is given the bundle's address and reads later changes through it, so the bundle must
// outlive the curve. Callers declare the bundle first for that reason.
std::unique_ptr<SpectrometerTwoDimensionDataRender> MakeCurve(Rig &rig, DrawingBundle &bundle) {
    return std::make_unique<SpectrometerTwoDimensionDataRender>(
        rig.plotArea->GetDataArea(), &bundle, nullptr, rig.plotArea->GetIndependentAxis(), rig.vertical, rig.plotArea.get(),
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
    // One paint may draw only part of the points: 3,648 at 2,500 a pass take two. The image isn't
    // cleared in between, so the parts add up. The painter lives inside the loop body because it
    // must end before the next one opens on the same image.
    do {
        QPainter painter(&image);
        curve.paint(&painter, &option, nullptr);
        ++paints;
    } while (!curve.IsDrawingComplete());
    return paints;
}

// Reading the points back from the bundle and mapping them through the axes is part of the timed
// work here, as the reference for a curve that starts from the same bundle.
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
        // The shift runs 1, 2, up to 6, 0 and round again, so two successive spectra always
        // differ.
        Fill(bundle, double(++n % 7));
        // Tells the curve its points were replaced; it has to come after Fill and before the
        // drawing.
        bundle.RaiseDataChanged();
        image.fill(Qt::white);
        paints += DrawWhole(*curve, image);
        benchmark::DoNotOptimize(image.constBits());
    }
    // The total is divided by the iterations: 200 paints in 100 iterations report 2.
    state.counters["paints"] = benchmark::Counter(double(paints), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_PlainPolylineReplaced(benchmark::State &state) {
    Rig &rig = TheRig();
    DrawingBundle bundle;
    QImage image = Target(rig);
    long long n = 0;
    for (auto _ : state) {
        // The refill stays inside the timed loop, as in the curve's benchmark, so both sides carry
        // the same cost for it.
        Fill(bundle, double(++n % 7));
        image.fill(Qt::white);
        Polyline(rig, bundle, image, Qt::blue);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

const int kStored = BenchPick(50, 5);

void BM_SpectrumCurvesStored(benchmark::State &state) {
    Rig &rig = TheRig();
    // The curves hold the addresses of these bundles. The unique_ptrs keep those addresses fixed
    // while the vector grows, and declaring the bundles before the curves destroys them after the
    // curves.
    std::vector<std::unique_ptr<DrawingBundle>> bundles;
    std::vector<std::unique_ptr<SpectrometerTwoDimensionDataRender>> curves;
    for (int i = 0; i < kStored; ++i) {
        bundles.push_back(std::make_unique<DrawingBundle>());
        // Shifts in steps of 0.5, up to 24.5 for 50 spectra, make every stored spectrum different.
        // The filling is done before the loop, so only drawing is timed.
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

// ---- one run among 200 ----

const int kRuns = BenchPick(200, 20);

struct Runs {
    std::unique_ptr<SpectrometerPlotArea> plotArea;
    SpectrometerRenderSet *set = nullptr;
    ZDataToken measurement;
    QVector<ZAvailableDataSetListItem> items;
    // Stays false unless every run got a renderer; the benchmark checks it before using the set.
    bool ready = false;
};

// A measurement with 200 runs of 100 points in the running repository, every run drawn by one
// render set of a spectrum plot area.
Runs &TheRuns() {
    static Runs *runs = nullptr;
    if (runs)
        return *runs;
    TheRig(); // the application
    RunBenchRepository();
    // Kept to the end of the run: the curves' statistics threads end before the queue they answer to.
    runs = BenchTeardown::Keep(std::make_unique<Runs>());
    runs->plotArea = std::make_unique<SpectrometerPlotArea>(nullptr, nullptr, false);
    ZLinearAxis *vertical = runs->plotArea->CreateLinearAxis(false);
    runs->plotArea->AddVerticalAxis(vertical, runs->plotArea->DetermineAxisPlacement(0));
    runs->plotArea->resize(1000, 600);
    runs->set = dynamic_cast<SpectrometerRenderSet *>(runs->plotArea->CreateRenderSet());
    // The unready Runs is already stored, so later calls return it too and the benchmark reports
    // an error instead of using a null set.
    if (!runs->set)
        return *runs;
    runs->set->SetDependentAxis(vertical);
    runs->plotArea->AddRenderSet(runs->set);
    runs->plotArea->GetIndependentAxis()->ChangeAxisMeasurement(ZDataRepository::Instance()->GetTimeDataToken());
    runs->plotArea->SetBehaviorWhenNewDataSetAdded(2);
    constexpr int points = 100;
    QVector<ZDataValue> x(points), y(points);
    for (int i = 0; i < points; ++i) {
        x[i] = ZDataValue(double(i));
        // 101 is prime, so the 100 values are all different and jump about: 0, 41, 82, 22.
        y[i] = ZDataValue(double((i * 7919) % 101));
    }
    ZDataSet *first = nullptr;
    const ZDataToken token = AddBenchRun(ZData::IndependentVariableType::Time, points, first);
    first->AppendDataRange(x, y);
    auto *owner = dynamic_cast<TestMeasurement *>(ZDataRepository::Instance()->GetDataMeasurement(token.GetDataSourceID()));
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    QVector<ExperimentUID> ids{token.GetDataSetID()};
    // Run 1 came with the measurement, so the numbering goes on from 2. Without an owner no runs
    // are added, the renderer count falls short and ready stays false.
    for (int n = 2; owner && n <= kRuns; ++n) {
        const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        manager->CreateRunParameterSet(run);
        auto *set = new ZDataSet(run, unsigned(n), ZData::DataParameter::DataGroup::Enum(1), false,
                                 ZData::IndependentVariableType::Time, BenchCache(points), BenchCache(points), owner);
        owner->AddDataSetToList(set);
        set->AppendDataRange(x, y);
        ids << run;
    }
    for (int n = 0; n < ids.size(); ++n) {
        QVariant name(QStringLiteral("Run %1").arg(n + 1));
        manager->_SetRunParameterValue(ids[n], ZData::DataParameter::RunName, name, true);
        // The run number n + 1 matches the one its data set was made with, and the name is the one
        // just stored for the run, so the item and the repository agree.
        runs->items << ZAvailableDataSetListItem(1, n + 1, ids[n], name.toString());
    }
    runs->measurement = token.ToGeneralToken();
    // Added only after all the runs exist and have names, so this one call gives the set the whole
    // list.
    runs->set->AddPrimaryDataSourceToken(runs->measurement, true, false, {});
    runs->ready = runs->set->GetCurrentRenderers().size() == kRuns;
    return *runs;
}

// Shows one run (found among 200 curves by its name) and hides it again.
void BM_ShowSpecificDataSet(benchmark::State &state) {
    Runs &runs = TheRuns();
    if (!runs.ready) {
        state.SkipWithError("the render set did not draw the 200 runs");
        return;
    }
    // Starting with everything hidden makes each show a real change; the hide that follows
    // restores that state for the next iteration.
    runs.set->ChangeVisibilityForAllRenderers(false);
    long long n = 0;
    for (auto _ : state) {
        // 37 shares no factor with 200 or 20, so every run is visited before one repeats: 0, 37,
        // 74, 111, 148, 185, 22. This spreads the lookups over the whole list.
        const ZAvailableDataSetListItem &item = runs.items[int((n++ * 37) % kRuns)];
        runs.set->ShowSpecificDataSet(item, true, ExperimentUID());
        runs.set->ShowSpecificDataSet(item, false, ExperimentUID());
    }
    // One item is a show and hide pair, not a single call.
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Google Benchmark runs these in the order registered by default, so each curve is reported next
// to its reference. The repository and its runs are built only when the last one is reached.
BENCHMARK(BM_SpectrumCurveReplaced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPolylineReplaced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrumCurvesStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPolylineStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowSpecificDataSet)->Unit(benchmark::kMicrosecond);
