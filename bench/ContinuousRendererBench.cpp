// One pass of a fitted Gaussian (sigma 1/100 of the axis) drawn by the continuous renderer of the
// curve fits into a 1000-pixel-wide image, beside a plain loop that evaluates the same function at
// 5 samples per pixel, maps them through the same axes and draws them with QPainter::drawPolyline.
// The renderer's counter "evaluations" is the number of EvaluateAt calls of one pass.
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/renderers/ZContinuousDataRenderer.h"

#include "data/analysis/IDataCurveFitFunction.h"
#include "data/bundles/ZDataBundleCurveFit.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("ContinuousRendererBench"); }
};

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
        vertical->SetUnitMinimumAndMaximumValues(-0.5, 1.5);
        if (plotArea->GetIndependentAxis()->GetScale() == 0 || vertical->GetScale() == 0)
            qFatal("ContinuousRendererBench: the axes have no size");
        function.reset(ZData::IDataCurveFitFunction::CreateCurveFitFunc(ZData::CurveFit::GAUSSIAN));
        fit = std::make_unique<ZDataBundleCurveFit>(&owner);
        fit->SetFunction(function.get());
        params = ZData::CurveFit::ParamList(4);
        params[0].value = 1.0;   // amplitude
        params[1].value = 500.0; // centre
        params[2].value = 10.0;  // sigma: 1/100 of the axis
        params[3].value = 0.0;
        fit->SetResultsFromOpen(params, ZData::CurveFit::SUCCESS_CONVERGENCE);
    }
    Owner owner;
    std::unique_ptr<ZPlotArea> plotArea;
    ZLinearAxis *vertical = nullptr;
    std::unique_ptr<ZData::IDataCurveFitFunction> function;
    std::unique_ptr<ZDataBundleCurveFit> fit;
    ZData::CurveFit::ParamList params;
};

Rig &TheRig() {
    static int argc = 1;
    static char name[] = "ContinuousRendererBench";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    // Left to the process's end, as graphics widgets must not outlive Qt's own statics.
    static Rig *rig = new Rig;
    return *rig;
}

QImage Target(Rig &rig) {
    return QImage(rig.plotArea->GetDataArea()->size().toSize(), QImage::Format_ARGB32_Premultiplied);
}

void BM_ContinuousRendererPass(benchmark::State &state) {
    Rig &rig = TheRig();
    ZContinuousDataRenderer *renderer =
        new ZContinuousDataRenderer(rig.plotArea->GetDataArea(), rig.fit.get(), nullptr, rig.plotArea.get(), rig.vertical);
    renderer->resize(rig.plotArea->GetDataArea()->size());
    QImage image = Target(rig);
    QStyleOptionGraphicsItem option;
    long long paints = 0;
    quint64 evaluations = 0;
    for (auto _ : state) {
        image.fill(Qt::white);
        renderer->ResetEvaluationCount();
        renderer->StartRedrawTimer();
        do {
            QPainter painter(&image);
            renderer->paint(&painter, &option, nullptr);
            ++paints;
        } while (renderer->IsRedrawTimerRunning());
        evaluations += renderer->GetEvaluationCount();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["paints"] = benchmark::Counter(double(paints), benchmark::Counter::kAvgIterations);
    state.counters["evaluations"] = benchmark::Counter(double(evaluations), benchmark::Counter::kAvgIterations);
    delete renderer;
}
BENCHMARK(BM_ContinuousRendererPass)->Unit(benchmark::kMicrosecond);

// The same function at 5 samples per pixel through the bundle, mapped by the same axes and drawn
// with the same pen as one polyline.
void BM_PlainPolylineReference(benchmark::State &state) {
    Rig &rig = TheRig();
    ZLinearAxis *x = rig.plotArea->GetIndependentAxis();
    QImage image = Target(rig);
    const int samples = int(x->GetRulerRect().width()) * 5;
    QVector<QPointF> points(samples);
    QPen pen(QBrush(Qt::black), 1, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
    for (auto _ : state) {
        image.fill(Qt::white);
        const double low = x->GetUnitMinimum(), step = x->GetUnitRange() / (samples - 1);
        for (int i = 0; i < samples; ++i) {
            const double at = low + i * step;
            ZDataValue y;
            rig.fit->EvaluateAt(ZDataValue(at), y);
            points[i] = QPointF(x->ValueToPixel(at), rig.vertical->ValueToPixel(y.GetNumber()));
        }
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(pen);
        painter.drawPolyline(points.constData(), points.size());
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["evaluations"] = samples;
}
BENCHMARK(BM_PlainPolylineReference)->Unit(benchmark::kMicrosecond);

} // namespace
