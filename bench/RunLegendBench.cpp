// A run legend's paint with many runs (about eight visible), against a raw QPainter drawing the
// same visible boxes, swatches and names from precomputed widths and texts.
#include "BenchApplication.h"
#include "BenchStaging.h"

#include "app/pages/SpectrometerRunLegend.h"
#include "app/shell/SpectrometerAppearance.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZResourceManager.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataSymbol.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDomDocument>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <map>
#include <memory>

namespace {

constexpr double kWidth = 900;
constexpr double kHeight = 50;
// Sets only the index of the first item shown. How many boxes really fit depends on their measured
// widths and is reported in the "visible" counter.
constexpr int kVisible = 8;

// The sets need caches but no points: a legend shows names and colours, so these stay empty.
std::unique_ptr<ZDataCache> Cache() {
    auto cache = std::make_unique<ZDataCache>(false);
    cache->Initialize(16);
    return cache;
}

// The factors are odd, so each channel takes 256 different values before it repeats, and runs less
// than 256 apart differ in colour. Run 1 gives (37, 91, 53), run 500 gives (68, 188, 132). Legend
// and reference both take their colours from here.
QRgb RunColor(unsigned n) {
    return qRgb(int(n * 37 % 256), int(n * 91 % 256), int(n * 53 % 256));
}

// A measurement with `runs` named, coloured runs, and the legend's "RunLegend" element showing the
// last few with the last active.
struct Legend {
    explicit Legend(int runs) {
        auto *measurement = new TestMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                ZData::DataSourceType::SensorMeasurement);
        // The element below names the measurement only by its ID, so it is registered before Open
        // reads that element.
        ZDataRepository::Instance()->_AddDataSource(measurement);
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("PageDisplay"));
        document.appendChild(root);
        QDomElement element = document.createElement(QStringLiteral("RunLegend"));
        element.setAttribute(QStringLiteral("EUID"), measurement->GetDataSourceID().GetUuid().toString());
        // 500 runs give 492 and 10 runs give 2, so eight items remain from there on; max keeps the
        // offset at 0 when there are fewer than eight runs.
        element.setAttribute(QStringLiteral("ItemIndexOffset"), QString::number(std::max(0, runs - kVisible)));
        QDomElement items = document.createElement(QStringLiteral("RunItems"));
        ZDataParameterManager *manager = ZDataParameterManager::Instance();
        // Run numbers start at 1, and the last one equals runs, which is how the selected item is
        // recognised below.
        for (unsigned n = 1; n <= unsigned(runs); ++n) {
            const ExperimentUID group = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
            manager->CreateRunParameterSet(group);
            QVariant number(n), name(QStringLiteral("Run %1").arg(n));
            manager->_SetRunParameterValue(group, ZData::DataParameter::RunNumber, number, true);
            manager->_SetRunParameterValue(group, ZData::DataParameter::RunName, name, true);
            auto *set = new ZDataSet(group, n, ZData::DataParameter::DataGroup::Enum(1), false,
                                     ZData::IndependentVariableType::Time, Cache(), Cache(), measurement);
            // The symbol is copied, recoloured and set back, so the change goes through the set's
            // own setter.
            ZDataSymbol symbol = *set->GetDataSetSymbol();
            symbol.SetColor(ZColor(RunColor(n)));
            set->SetDataSetSymbol(symbol);
            measurement->AddDataSetToList(set);
            QDomElement item = document.createElement(QStringLiteral("RunItem"));
            item.setAttribute(QStringLiteral("DataSetID"), group.GetUuid().toString());
            item.setAttribute(QStringLiteral("Selected"), n == unsigned(runs) ? "TRUE" : "FALSE");
            items.appendChild(item);
        }
        element.appendChild(items);
        root.appendChild(element);
        legend = std::make_unique<SpectrometerRunLegend>(nullptr, SpectrometerTypes::IntensityMeasurement, 1);
        legend->resize(kWidth, kHeight);
        legend->Open(root);
    }
    std::unique_ptr<SpectrometerRunLegend> legend;
};

// Made on first use, gone before the application.
std::map<int, std::unique_ptr<Legend>> gLegends;

// The first call for a run count inserts an empty pointer and fills it; later calls return the
// same legend. Adding another count does not move existing map entries, so the reference stays
// valid until gLegends is cleared.
Legend &SharedLegend(int runs) {
    std::unique_ptr<Legend> &legend = gLegends[runs];
    if (!legend)
        legend = std::make_unique<Legend>(runs);
    return *legend;
}

void PaintLegend(benchmark::State &state, int runs) {
    // Fetched before the loop, so building hundreds of runs is not timed.
    SpectrometerRunLegend &legend = *SharedLegend(runs).legend;
    QImage image(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    QStyleOptionGraphicsItem option;
    for (auto _ : state) {
        image.fill(Qt::white);
        // The painter is created and ended within each pass, as in the reference, so its setup
        // cost and the fill count on both sides.
        QPainter painter(&image);
        legend.paint(&painter, &option, nullptr);
    }
    int drawn = 0;
    // Counts boxes until one starts beyond the right edge, so a box cut off by the edge still
    // counts. PaintReference stops by the same rule, which makes the two "visible" counters
    // comparable.
    for (int i = legend.GetFirstVisibleItem(); i < legend.GetItemCount() && legend.GetItemBox(i).left() <= kWidth; ++i)
        ++drawn;
    state.counters["visible"] = drawn;
}

// The same visible arrows, boxes, names and swatches drawn straight from precomputed rectangles.
void PaintReference(benchmark::State &state, int runs) {
    SpectrometerRunLegend &legend = *SharedLegend(runs).legend;
    struct Box {
        QRectF rect;
        QString name;
        QColor color;
        bool active;
    };
    // Geometry, texts and colours are collected from the legend before timing, so the timed loop
    // holds only painter calls.
    std::vector<Box> boxes;
    for (int i = legend.GetFirstVisibleItem(); i < legend.GetItemCount(); ++i) {
        const QRectF rect = legend.GetItemBox(i);
        if (rect.left() > kWidth)
            break;
        const unsigned n = legend.GetItem(i).mRunNumber;
        boxes.push_back({rect, QStringLiteral("Run %1").arg(n), QColor(RunColor(n)), i == legend.GetActiveItemIndex()});
    }
    const bool arrows = legend.IsOverflowing();
    const QRectF arrowRects[2] = {legend.GetArrowRect(0), legend.GetArrowRect(1)};
    const QBrush background(QColor(0xE6, 0xE7, 0xE8));
    const QColor blue(67, 127, 192), light(225, 225, 225), dark(0, 102, 176);
    const QFont font = legend.GetLegendFont();
    QImage image(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(font);
        if (arrows) {
            painter.setPen(dark);
            painter.setBrush(blue);
            for (const QRectF &rect : arrowRects)
                painter.drawRect(rect);
        }
        for (const Box &box : boxes) {
            QPen pen(box.active ? light : dark, box.active ? 2 : 1);
            // A cosmetic pen keeps its width in pixels whatever the painter's transformation.
            pen.setCosmetic(true);
            painter.setPen(pen);
            painter.setBrush(box.active ? QBrush(blue) : background);
            painter.drawRoundedRect(box.rect, 3, 3);
            painter.setPen(box.active ? QColor(Qt::white) : dark);
            // The text area starts 17 units in, clear of the swatch, which covers 3 to 15.
            painter.drawText(box.rect.adjusted(17, 0, 0, 0), Qt::AlignCenter, box.name);
            painter.setPen(QPen(Qt::white, 1));
            painter.setBrush(box.color);
            // With kHeight at 50 the swatch is 24 high.
            painter.drawRect(QRectF(box.rect.left() + 3, box.rect.top() + 8, 12, kHeight - 26));
        }
    }
    state.counters["visible"] = double(boxes.size());
}

// Both run counts leave about eight boxes to draw, so a gap between the 500 and 10 timings shows
// what the runs out of view cost.
void BM_RunLegend500(benchmark::State &state) { PaintLegend(state, 500); }
void BM_RawPainter500Reference(benchmark::State &state) { PaintReference(state, 500); }
void BM_RunLegend10(benchmark::State &state) { PaintLegend(state, 10); }
void BM_RawPainter10Reference(benchmark::State &state) { PaintReference(state, 10); }

}  // namespace

BENCHMARK(BM_RunLegend500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawPainter500Reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunLegend10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawPainter10Reference)->Unit(benchmark::kMicrosecond);

// The legend is a widget measuring with fonts: the benchmark needs an application, offscreen.
int main(int argc, char **argv) {
    const auto app = StartOffscreenApplication(argc, argv);
    PrepareStaging();
    ZData::StartRepository();
    // Lives until main returns, so it is there for each legend the benchmarks build and paint.
    SpectrometerAppearance appearance;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // As a global, the map would otherwise be destroyed after main returns, when the application
    // and the appearance are already gone.
    gLegends.clear();
    return 0;
}
