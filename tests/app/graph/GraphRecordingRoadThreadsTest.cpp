// A graph following a live run: the spectrometer's sample thread reads spectra as fast as the
// simulator gives them while the GUI thread records them, draws the run, zooms, hides and shows it
// and takes the measurement off the graph and back. Every graph handler must run on the GUI
// thread, and no paint may draw a row the bundle had not aligned.
#include "app/graph/GraphRecordingRoadSupport.h"

#include "gui/graph/IRenderSetAggregatorOwner.h"
#include "gui/graph/ZLinearAxisCustomer.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>

using namespace RecordingRoad;

namespace {

// Counts calls that arrive off the GUI thread; an atomic, since such a call is the fault itself.
struct ThreadWatch {
    void Note(const char *where) {
        ++calls;
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            ++offThread;
            lastOffThread.store(where);
        }
    }
    std::atomic<int> calls{0}, offThread{0};
    std::atomic<const char *> lastOffThread{""};
};

// A renderer that notes its handlers' threads and checks each paint against the aligned rows.
class WatchedRenderer : public ZTwoDimensionDataRender {
public:
    WatchedRenderer(ThreadWatch &watch, QGraphicsWidget *parent, ZData::IDataBundle2D *bundle, ZRenderSet *set,
                    ZLinearAxis *independent, ZLinearAxis *dependent, ZPlotArea *plotArea, bool show)
        : ZTwoDimensionDataRender(parent, bundle, set, set, independent, dependent, plotArea, false, show),
          mWatch(watch) {}
    void OnBundleDataChanged(ZData::IDataBundle &bundle, ZData::ZBundleDataChangedEventArgs &args) override {
        mWatch.Note("OnBundleDataChanged");
        ZTwoDimensionDataRender::OnBundleDataChanged(bundle, args);
    }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override {
        mWatch.Note("paint");
        ZData::IDataBundle2D *bundle = GetDataBundle();
        const qint64 before = bundle ? qint64(bundle->GetAlignedDataSize()) : 0;
        ZTwoDimensionDataRender::paint(painter, option, widget);
        const qint64 after = bundle ? qint64(bundle->GetAlignedDataSize()) : 0;
        // The next index is one past the last row drawn.
        if (bundle && GetNextIndex() > std::max(before, after))
            ++sBeyondAligned;
        if (GetNextIndex() > 0)
            ++sPaintsWithRows;
    }
    static inline std::atomic<int> sBeyondAligned{0}, sPaintsWithRows{0};

private:
    ThreadWatch &mWatch;
};

class WatchedRenderSet : public ZRenderSet {
public:
    WatchedRenderSet(ThreadWatch &watch, ZPlotArea *plotArea) : ZRenderSet(plotArea), mWatch(watch) {}
    void OnMeasurementDataSetAdded(ZData::IDataMeasurement &measurement, ZData::ZDataSetAddedEventArgs &args) override {
        mWatch.Note("OnMeasurementDataSetAdded");
        ZRenderSet::OnMeasurementDataSetAdded(measurement, args);
    }
    // As the base class makes its renderers, with a watched one.
    ZTwoDimensionDataRender *CreateDataRenderer(QGraphicsWidget *parent, ZData::IDataBundle2D *bundle,
                                                ZLinearAxis *independent, ZLinearAxis *dependent, ZPlotArea *plotArea,
                                                bool keepRendererDefaults, bool show) override {
        mWatch.Note("CreateDataRenderer");
        auto *renderer = new WatchedRenderer(mWatch, parent, bundle, this, independent, dependent, plotArea, show);
        if (!keepRendererDefaults) {
            if (bundle && bundle->IsDiscreteData()) {
                if (plotArea)
                    renderer->CopyProperties(*plotArea);
            } else {
                renderer->SetShowDataPoints(false);
                renderer->SetShowDataSymbol(false);
                renderer->SetLineStyle(1);
                renderer->SetLineThicknessSetting(2);
            }
        }
        return renderer;
    }

private:
    ThreadWatch &mWatch;
};

class WatchedPlotArea : public RoadPlotArea {
public:
    explicit WatchedPlotArea(ThreadWatch &watch) : mWatch(watch) {}
    bool ShouldRenderSetAddDataSet(ZRenderSet &set, ZData::ZDataSetAddedEventArgs &args) override {
        mWatch.Note("ShouldRenderSetAddDataSet");
        return RoadPlotArea::ShouldRenderSetAddDataSet(set, args);
    }
    void RenderSetRendererRemoved(ZRenderSet &set, ZTwoDimensionDataRender &renderer, bool flag) override {
        mWatch.Note("RenderSetRendererRemoved");
        mCreated.removeAll(&renderer);
        RoadPlotArea::RenderSetRendererRemoved(set, renderer, flag);
    }
    void ZRenderSetAggregatorStatisticsCompleted(ZRenderSetAggregator *aggregator,
                                                 QList<ZPhysicalQuantity> &independent,
                                                 QList<ZPhysicalQuantity> &dependent, bool complete,
                                                 RequestDataRangeRationale rationale) override {
        mWatch.Note("ZRenderSetAggregatorStatisticsCompleted");
        RoadPlotArea::ZRenderSetAggregatorStatisticsCompleted(aggregator, independent, dependent, complete, rationale);
    }
private:
    ThreadWatch &mWatch;
};

// Notes the thread of every change of an axis's range.
class AxisWatch : public ZLinearAxisCustomer {
public:
    explicit AxisWatch(ThreadWatch &watch) : mWatch(watch) {}
    void AxisScalingHasChanged(const ZLinearAxis &) override { mWatch.Note("AxisScalingHasChanged"); }
    void AxisTranslationHasChanged(const ZLinearAxis &) override { mWatch.Note("AxisTranslationHasChanged"); }
    void AxisBeingDestroyed(const ZLinearAxis &) override {}

private:
    ThreadWatch &mWatch;
};

class GraphRecordingRoadThreadsTest : public GraphRecordingRoadFixture {};

} // namespace

TEST_F(GraphRecordingRoadThreadsTest, LiveRunFollowedWhileTheGraphChanges) {
    WatchedRenderer::sBeyondAligned = 0;
    WatchedRenderer::sPaintsWithRows = 0;
    OOInterface *spectrometer = nullptr;
    ZDataMeasurement *spectrum = nullptr;
    ASSERT_NO_FATAL_FAILURE(ConnectSpectrometer(spectrometer, spectrum));
    ZDataRepository *repository = ZDataRepository::Instance();
    Quorv::ISpectrometerSettings *settings = spectrometer->GetSpectrometerSettings();
    ASSERT_NE(settings, nullptr);
    // Full pace: the shortest integration, and a rate no read keeps up with.
    ASSERT_TRUE(settings->SetIntegrationTime(10));
    ASSERT_TRUE(mSettings->SetCommonSamplingRate(SamplingRate(100.0, ZData::UnitType::Hertz)));
    ASSERT_TRUE(settings->SaveDark());
    SetScene(1);
    ASSERT_TRUE(settings->SaveReference());
    SetScene(2);

    ThreadWatch watch;
    mGraphScene = std::make_unique<QGraphicsScene>();
    auto *plotArea = new WatchedPlotArea(watch);
    mPlotArea = plotArea;
    mGraphScene->addItem(plotArea);
    plotArea->resize(1000, 600);
    mView = std::make_unique<QGraphicsView>(mGraphScene.get());
    mView->resize(1020, 620);
    mView->show();
    ZLinearAxis *vertical = plotArea->CreateLinearAxis(false);
    plotArea->AddVerticalAxis(vertical, plotArea->DetermineAxisPlacement(0));
    plotArea->LayoutAxesAndDataArea();
    auto *set = new WatchedRenderSet(watch, plotArea);
    set->SetDependentAxis(vertical);
    plotArea->AddRenderSet(set);
    plotArea->SetBehaviorWhenNewDataSetAdded(1);
    const ZDataToken wavelength = repository->GetWavelengthDataToken();
    ZLinearAxis *horizontal = plotArea->GetIndependentAxis();
    horizontal->ChangeAxisMeasurement(wavelength);
    set->SetIndependentAxisMeasurement(wavelength, false);
    const ZDataToken token = spectrum->GetDataToken().ToGeneralToken();
    set->AddPrimaryDataSourceToken(token, true, false);
    AxisWatch horizontalWatch(watch), verticalWatch(watch);
    horizontal->AddLinearAxisCustomer(&horizontalWatch);
    vertical->AddLinearAxisCustomer(&verticalWatch);

    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    ASSERT_EQ(set->GetCurrentRenderers().size(), 1);

    // Two seconds of the GUI thread's round: poll, let events run, change the graph, draw a frame;
    // on a slow machine longer, until the simulator has recorded a few bursts and a frame drew
    // rows. Only whole rounds: one cut after its hiding step would leave the run hidden.
    const int burstsBefore = mRecorder.mBursts[5];
    QImage frame(1000, 600, QImage::Format_ARGB32);
    QElapsedTimer clock;
    clock.start();
    int round = 0, removals = 0;
    const auto enough = [&] {
        return clock.elapsed() >= 2000 && round >= 8 && mRecorder.mBursts[5] - burstsBefore > 5 &&
               WatchedRenderer::sPaintsWithRows.load() > 0;
    };
    while ((!enough() && clock.elapsed() < WaitCeilingMs) || round % 4 != 0) {
        mHardware->PollForData();
        QCoreApplication::processEvents();
        switch (round++ % 4) {
        case 0: // zoom in and out on both axes
            horizontal->SetUnitMinimumAndMaximumValues(350 + round % 50, 900 - round % 70);
            vertical->SetUnitMinimumAndMaximumValues(-5 - round % 7, 120 + round % 11);
            break;
        case 1: // hide, then show again a round later
            for (ZTwoDimensionDataRender *renderer : set->GetCurrentRenderers())
                renderer->SetShowRenderer(false);
            break;
        case 2:
            for (ZTwoDimensionDataRender *renderer : set->GetCurrentRenderers())
                renderer->SetShowRenderer(true);
            set->RequestDataRangesForNewData();
            break;
        case 3: // off the graph and back on
            set->RemovePrimaryDataSourceTokenAndNotifyPlotArea(token);
            set->RemoveDependentAxisData(token);
            EXPECT_TRUE(set->GetCurrentRenderers().isEmpty());
            set->AddPrimaryDataSourceToken(token, true, false);
            EXPECT_EQ(set->GetCurrentRenderers().size(), 1);
            ++removals;
            break;
        }
        frame.fill(Qt::white);
        QPainter painter(&frame);
        mGraphScene->render(&painter, QRectF(0, 0, 1000, 600), QRectF(0, 0, 1000, 600));
    }
    mControl->StopActivity();
    ASSERT_EQ(mControl->GetState(), ExperimentControls::State::Idle);
    horizontal->RemoveLinearAxisCustomer(&horizontalWatch);
    vertical->RemoveLinearAxisCustomer(&verticalWatch);

    EXPECT_GT(mRecorder.mBursts[5] - burstsBefore, 5) << "the simulator hardly recorded";
    EXPECT_GE(removals, 2);
    EXPECT_GT(watch.calls.load(), 0);
    EXPECT_EQ(watch.offThread.load(), 0) << "last off the GUI thread: " << watch.lastOffThread.load();
    EXPECT_EQ(WatchedRenderer::sBeyondAligned.load(), 0);
    EXPECT_GT(WatchedRenderer::sPaintsWithRows.load(), 0);

    // The run stays on the graph once recording ends, drawn whole.
    ZDataSet *runSet = spectrum->GetDataSet(kRun, run.GetValue());
    ASSERT_NE(runSet, nullptr);
    ASSERT_EQ(set->GetCurrentRenderers().size(), 1);
    ZTwoDimensionDataRender *renderer = set->GetCurrentRenderers().first();
    EXPECT_TRUE(renderer->GetShowRenderer());
    ZData::IDataBundle2D *bundle = renderer->GetDataBundle();
    ASSERT_NE(bundle, nullptr);
    const unsigned pixels = runSet->GetDataSizeCompletedBuffer();
    ASSERT_GT(pixels, 100u);
    EXPECT_TRUE(ProcessEventsUntil([&] { return bundle->GetAlignedDataSize() == pixels; }));
    EXPECT_TRUE(ProcessEventsUntil(
        [&] {
            QPainter painter(&frame);
            mGraphScene->render(&painter, QRectF(0, 0, 1000, 600), QRectF(0, 0, 1000, 600));
            return renderer->IsDrawingComplete();
        }));
    EXPECT_EQ(renderer->GetNextIndex(), qint64(pixels));

    // A range request after the run ends fits the axis to the run, as the run's values say.
    double yLow = std::numeric_limits<double>::max(), yHigh = -yLow;
    for (unsigned i = 0; i < pixels; ++i) {
        ZDataValue value;
        ASSERT_EQ(runSet->GetDataAtIndexCompletedBuffer(i, value), ZData::DataError::NoError);
        yLow = std::min(yLow, value.GetNumber());
        yHigh = std::max(yHigh, value.GetNumber());
    }
    vertical->SetUnitMinimumAndMaximumValues(yHigh + 10, yHigh + 20);
    set->RequestDataRangesForNewData();
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return vertical->GetUnitMinimum() <= yLow && vertical->GetUnitMaximum() >= yHigh; }))
        << vertical->GetUnitMinimum() << ".." << vertical->GetUnitMaximum() << " for " << yLow << ".." << yHigh;
    EXPECT_EQ(watch.offThread.load(), 0) << "last off the GUI thread: " << watch.lastOffThread.load();
}
