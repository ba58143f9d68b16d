// One repaint of a recording spectrum's background: a 1000 x 600 data area with the visible band
// over 350..800 nm and its gridlines, painted into an image, against a plain loop that draws the
// same columns with colours computed beforehand and the same lines with one drawLines per list.
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Rig {
    Rig() {
        plotArea = std::make_unique<ZPlotArea>();
        plotArea->SetShowIndependentAxis(false);
        ZLinearAxis *vertical = plotArea->CreateLinearAxis(false);
        plotArea->AddVerticalAxis(vertical, plotArea->DetermineAxisPlacement(0));
        plotArea->GetIndependentAxis()->SetUnitMinimumAndMaximumValues(350, 800);
        vertical->SetUnitMinimumAndMaximumValues(-0.1, 1.2);
        area = plotArea->GetDataArea();
        // Data area 1000 x 600 whatever the axis' thickness turns out to be.
        plotArea->resize(1020, 610);
        for (int i = 0; i < 3; ++i)
            plotArea->resize(plotArea->size().width() + 1000 - area->size().width(), 610);
        area->mDrawVisibleSpectrum = true;
        area->ComputeGridlines();
    }
    std::unique_ptr<ZPlotArea> plotArea;
    ZDataArea *area = nullptr;
};

Rig &TheRig() {
    static int argc = 1;
    static char name[] = "DataAreaBench";
    static char *argv[] = {name, nullptr};
    // Drawn into an image: no display needed, as on a build machine.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    static Rig rig;
    return rig;
}

void BM_DataAreaPaint(benchmark::State &state) {
    Rig &rig = TheRig();
    QImage image(rig.area->size().toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        rig.area->paint(&painter, nullptr, nullptr);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["width"] = rig.area->size().width();
}
BENCHMARK(BM_DataAreaPaint)->Unit(benchmark::kMicrosecond);

void BM_PlainBandAndLines(benchmark::State &state) {
    Rig &rig = TheRig();
    const int width = static_cast<int>(rig.area->size().width()), height = static_cast<int>(rig.area->size().height());
    const ZLinearAxis *axis = rig.plotArea->GetIndependentAxis();
    std::vector<std::pair<int, QColor>> columns;
    for (int x = 0; x < width; ++x) {
        const double nm = axis->PixelToValue(x);
        if (nm >= 400 && nm <= 700)
            columns.emplace_back(x, ZDataArea::VisibleLightColorFromWavelength(nm));
    }
    const QVector<QLineF> majors = rig.area->GetMajorLines(), minors = rig.area->GetMinorLines();
    QImage image(rig.area->size().toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(QPen(QColor(240, 240, 240), 0));
        painter.drawLines(minors);
        painter.setPen(QPen(QColor(Qt::lightGray), 0));
        painter.drawLines(majors);
        QPen pen(Qt::black, 0);
        for (const auto &[x, colour] : columns) {
            pen.setColor(colour);
            painter.setPen(pen);
            painter.drawLine(x, 0, x, height);
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PlainBandAndLines)->Unit(benchmark::kMicrosecond);

} // namespace
