// Dragging the graph tools over a 10^6-point run: selection-box drag steps (the box moves, the
// tool maps its edges through the axes into its data rectangle and both selection ranges) beside a
// plain loop of the same four PixelToValue calls and two ZSelection::SetDataRange; and
// coordinates-tool drag steps answered through the plot area's aggregator by the bundle's search
// thread, beside std::min_element over the same points' pixel distances.
#include "BenchCheck.h"
#include "BenchCoreApplication.h"

#include "gui/graphtools/ZCoordinatesTool.h"
#include "gui/graphtools/ZGraphSelectionTool.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/renderers/DrawingBundle.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The points lie 0.001 apart in x over [0, 1000), and the reference loops run to this same count.
constexpr int kPoints = 1000000;

// One plot for all four benchmarks, built once because filling and binding a million points takes
// far longer than a drag step. The axes, render set and renderer are held as raw pointers and the
// rig never deletes them.
struct Rig {
    Rig() {
        plotArea = std::make_unique<ZPlotArea>();
        vertical = plotArea->CreateLinearAxis(false);
        plotArea->AddVerticalAxis(vertical, plotArea->DetermineAxisPlacement(0));
        set = new ZRenderSet(plotArea.get());
        set->SetDependentAxis(vertical);
        plotArea->AddRenderSet(set);
        plotArea->resize(1020, 610);
        // The layout has to come after the resize and before any pixel mapping, because it gives
        // the axes their size. The check of the two scales below stops the run if either is still
        // zero.
        plotArea->LayoutAxesAndDataArea();
        // The ranges hold the whole run: x ends at 999.999, and y is a sine in [-1, 1] plus 0 to
        // 0.96, so it stays between -1 and 1.96.
        plotArea->GetIndependentAxis()->SetUnitMinimumAndMaximumValues(0, 1000);
        vertical->SetUnitMinimumAndMaximumValues(-1.5, 2.5);
        if (plotArea->GetIndependentAxis()->GetScale() == 0 || vertical->GetScale() == 0)
            qFatal("GraphToolDragBench: the axes have no size");
        QVector<ZDataValue> x(kPoints), y(kPoints);
        xs.resize(kPoints);
        ys.resize(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            // The product is taken in double, so it cannot overflow: i = 500000 gives 500.0.
            xs[i] = i * 1000.0 / kPoints;
            // 64 bits: i * 7919 passes INT_MAX within the run, and a signed overflow lets the
            // optimiser drop the loop's end test.
            ys[i] = std::sin(i * 0.0005) + ((qint64(i) * 7919) % 13) * 0.08;
            x[i] = ZDataValue(xs[i]);
            y[i] = ZDataValue(ys[i]);
        }
        // The bundle has its values before the renderer is made on it.
        bundle.SetValues(x, y);
        renderer = set->CreateDataRenderer(plotArea->GetDataArea(), &bundle, plotArea->GetIndependentAxis(), vertical,
                                           plotArea.get(), false, true);
    }
    DrawingBundle bundle;  // outlives the plot area's renderer: declared first
    std::unique_ptr<ZPlotArea> plotArea;
    ZLinearAxis *vertical = nullptr;
    ZRenderSet *set = nullptr;
    ZTwoDimensionDataRender *renderer = nullptr;
    // Plain copies of the points, from which the coordinates reference works out its pixel
    // positions without going through the bundle.
    std::vector<double> xs, ys;
};

// Builds the rig on the first call and hands out the same one afterwards. The platform variable is
// set before the application is constructed, since Qt reads it then, and a value already given by
// the caller is kept.
Rig &TheRig() {
    static Rig *rig = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        StartBenchGuiThread("GraphToolDragBench", [](int &argc, char **argv) {
            std::unique_ptr<QCoreApplication> app = std::make_unique<QApplication>(argc, argv);
            return app;
        });
        // Kept to the end of the run: the bundle's search thread ends before the queue it answers to.
        return BenchTeardown::Keep(std::make_unique<Rig>());
    }();
    return *rig;
}

void BM_SelectionBoxDrag(benchmark::State &state) {
    Rig &rig = TheRig();
    auto *tool = new ZGraphSelectionTool(rig.plotArea->GetDataArea(), ExperimentUID(), rig.plotArea.get(), nullptr, 0);
    ZGraphSelectionTool::RendererLists lists{{ZTwoDimensionDataRendererInputDefinition(rig.renderer)}};
    tool->InitializeActiveDataRenderers(lists);
    ZSmartToolBox *box = tool->GetAnnotation()->GetMainBox();
    // Twenty steps to the right and twenty to the left make a cycle of 40, so the x offsets cancel
    // out while the y offsets add up to 20 pixels.
    int step = 0;
    for (auto _ : state) {
        // What a mouse move does to the box: it moves, then tells its listeners.
        const QPointF offset((step++ % 40) < 20 ? 1.0 : -1.0, 0.5);
        box->setPos(box->pos() + offset);
        box->mBoxMovedEvent.Raise(0u, offset);
    }
    benchmark::DoNotOptimize(tool->GetIndependentBegin());
    state.SetItemsProcessed(state.iterations());
    // The plot area is shared with the other benchmarks, so the tool made for this one is removed
    // again.
    delete tool;
}
BENCHMARK(BM_SelectionBoxDrag)->Iterations(BenchIterations(10000));

// Makes the same offsets as the tool's benchmark on a bare rectangle, so the difference between
// the two is what the tool and its box add around the mapping.
void BM_SelectionBoxDragReference(benchmark::State &state) {
    Rig &rig = TheRig();
    ZLinearAxis *x = rig.plotArea->GetIndependentAxis();
    ZLinearAxis *y = rig.vertical;
    ZSelection independent, dependent;
    QRectF r(100, 100, 100, 100);
    int step = 0;
    for (auto _ : state) {
        r.translate((step++ % 40) < 20 ? 1.0 : -1.0, 0.5);
        // The top edge r.y() gives the end of the dependent range and the bottom edge its
        // beginning, because pixel y grows downwards.
        const double xe = x->PixelToValue(r.x() + r.width()), ye = y->PixelToValue(r.y());
        const double xb = x->PixelToValue(r.x()), yb = y->PixelToValue(r.y() + r.height());
        independent.SetDataRange(ZDataValue(xb), ZDataValue(xe));
        dependent.SetDataRange(ZDataValue(yb), ZDataValue(ye));
        // Nothing reads the selections afterwards, so without these two calls the optimiser could
        // drop the work being timed.
        benchmark::DoNotOptimize(independent);
        benchmark::DoNotOptimize(dependent);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SelectionBoxDragReference)->Iterations(BenchIterations(10000));

// Counts the aggregator's answers.
class CountingTool : public ZCoordinatesTool {
public:
    using ZCoordinatesTool::ZCoordinatesTool;
    // Counts first and then passes the answer on, so the tool still does its own work with it and
    // that work is part of the step.
    void ZRenderSetAggregatorFindNearestPointCompleted(ZRenderSetAggregator *aggregator,
                                                       ZTwoDimensionDataRender *renderer,
                                                       ZData::ZFindNearestPointEventArgs answer,
                                                       int distance) override {
        ++answers;
        ZCoordinatesTool::ZRenderSetAggregatorFindNearestPointCompleted(aggregator, renderer, answer, distance);
    }
    // Goes up by one for each answer. The drag loop compares it with an earlier reading to learn
    // that a step has been answered.
    int answers = 0;
};

// One step lasts from moving the box to the first answer that follows, so the time includes the
// search and the delivery of its result through the event loop.
void BM_CoordinatesToolDragStep(benchmark::State &state) {
    Rig &rig = TheRig();
    auto *tool = new CountingTool(rig.plotArea->GetDataArea(), rig.plotArea.get(), nullptr, 0);
    ZSmartToolBox *target = tool->GetAnnotation()->GetMainBox();
    QPointF press;
    tool->OnCoordinatesToolPressed(press);
    int step = 0;
    for (auto _ : state) {
        // Read before the box moves. If it were read after the event, an answer that came during
        // the event would be missed and the loop would wait for another one.
        const int answered = tool->answers;
        const QPointF offset((step++ % 2) ? 3.0 : -3.0, 1.0);
        target->setPos(target->pos() + offset);
        target->mBoxMovedEvent.Raise(0u, offset);
        QElapsedTimer clock;
        clock.start();
        // Answers arrive while events are processed, in slices of up to 5 ms. The limit of 60
        // seconds keeps a step without an answer from hanging the run.
        while (tool->answers == answered && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    state.SetItemsProcessed(state.iterations());
    delete tool;
}
BENCHMARK(BM_CoordinatesToolDragStep)->Iterations(BenchIterations(4))->Unit(benchmark::kMillisecond);

void BM_CoordinatesToolDragStepReference(benchmark::State &state) {
    Rig &rig = TheRig();
    ZLinearAxis *x = rig.plotArea->GetIndependentAxis();
    ZLinearAxis *y = rig.vertical;
    // The pixel positions are worked out before the timed loop, so a step costs only the distances
    // and the search for the smallest.
    std::vector<double> px(kPoints), py(kPoints), d(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        px[i] = x->ValueToPixel(rig.xs[i]);
        py[i] = y->ValueToPixel(rig.ys[i]);
    }
    QPointF centre(300, 200);
    int step = 0;
    for (auto _ : state) {
        centre += QPointF((step++ % 2) ? 3.0 : -3.0, 1.0);
        for (int i = 0; i < kPoints; ++i) {
            const double dx = px[i] - centre.x(), dy = py[i] - centre.y();
            // The square root is left out because it does not change which point is nearest:
            // offsets of 3 and 4 give 25 instead of 5.
            d[i] = dx * dx + dy * dy;
        }
        benchmark::DoNotOptimize(std::min_element(d.begin(), d.end()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoordinatesToolDragStepReference)->Iterations(BenchIterations(4))->Unit(benchmark::kMillisecond);

} // namespace

