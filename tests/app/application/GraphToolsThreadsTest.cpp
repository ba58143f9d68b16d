// A text note dragged over a spectrum while the simulated spectrometer's sample thread delivers
// spectra: every nearest-point answer reaches the note on the GUI thread, and the note attaches
// exactly when the answer is within reach. ThreadSanitizer checks the hand-overs.
#include "app/application/LineGraphLiveFixture.h"

#include "app/graphtools/SpecTextAnnotationTool.h"

#include "gui/graph/ZRenderSetAggregator.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"

#include "hardware/interfaces/IInterface.h"
#include "hardware/interfaces/ISpectrometerSettings.h"

#include <QAction>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>

using namespace LineGraphLive;

namespace {

// Notes where each answer arrives and whether the note took it by its reach rule.
class ObservedNote : public SpecTextAnnotationTool {
public:
    using SpecTextAnnotationTool::SpecTextAnnotationTool;
    void ZRenderSetAggregatorFindNearestPointCompleted(ZRenderSetAggregator *aggregator,
                                                       ZTwoDimensionDataRender *renderer,
                                                       ZData::ZFindNearestPointEventArgs answer,
                                                       int distance) override {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offGuiThread;
        SpecTextAnnotationTool::ZRenderSetAggregatorFindNearestPointCompleted(aggregator, renderer, answer, distance);
        const bool inReach = renderer && distance >= 0 && distance < kAttachDistance;
        if (inReach != IsAssociatedWithData())
            ++wrongAttachments;
        if (inReach)
            ++attached;
        ++answers;
    }
    std::atomic<int> answers{0}, attached{0}, offGuiThread{0}, wrongAttachments{0};
};

class GraphToolsThreadsTest : public LineGraphLiveFixture {};

} // namespace

TEST_F(GraphToolsThreadsTest, NoteDragsWhileARunGrows) {
    ASSERT_TRUE(Connect());
    Quorv::IInterface *spectrometer = mController->GetConnectedInterface();
    ASSERT_NE(spectrometer, nullptr);
    ASSERT_TRUE(spectrometer->GetSpectrometerSettings()->SetIntegrationTime(10));
    SpectrometerLineGraph *graph = MainGraph(-1.0, 101.0);
    ZDataRepository *repository = ZDataRepository::Instance();
    auto *intensity = dynamic_cast<ZDataMeasurement *>(
        repository->GetDataSource(mController->GetStandardMeasurementID(SM::SpectrumIntensity)));
    ASSERT_NE(intensity, nullptr);
    graph->GetPlotArea()->SetBehaviorWhenNewDataSetAdded(1);
    graph->SetChangingMeasurements(true);
    graph->SetMeasurementPair(repository->GetWavelengthDataToken(), intensity->GetDataToken().ToGeneralToken());
    graph->SetChangingMeasurements(false);
    SpectrometerPlotArea *plot = graph->GetPlotArea();
    auto *note = new ObservedNote(plot->GetDataArea(), nullptr, 0, plot, nullptr, QSizeF(100, 60), QPointF(100, 200),
                                  QPointF(200, 100));
    ZSmartToolBox *anchor = note->GetAnnotation()->GetAnchorBox();
    ASSERT_NE(anchor, nullptr);

    mController->SlotPageTabSelected(0, 3);
    QAction *record = mController->GetRecordAction();
    record->setChecked(true);
    const unsigned run = mController->GetCurrentRunNumber();
    ASSERT_TRUE(WaitFor([&] { return intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run); }));

    // The anchor sweeps the data area in steps, each step a move as the user's drag makes it.
    const QRectF area = plot->GetDataArea()->boundingRect();
    // At least four seconds of moves as the load; the end is counted: a whole sweep and an answer
    // among the moves, however slowly a busy machine makes them.
    QElapsedTimer clock;
    clock.start();
    int moves = 0;
    while ((clock.elapsed() < 4000 || moves < 40 || note->answers.load() == 0) && clock.elapsed() < WaitCeilingMs) {
        const double t = (moves % 40) / 40.0;
        const QPointF scene = plot->GetDataArea()->mapToScene(
            QPointF(area.left() + area.width() * (0.1 + 0.8 * t), area.top() + area.height() * (0.2 + 0.6 * t)));
        anchor->setPos(anchor->parentItem()->mapFromScene(scene));
        anchor->mBoxMovedEvent.Raise(0u, QPointF(1, 1));
        ++moves;
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            OrvekHardware::Instance()->PollForData();
        }
    }
    record->setChecked(false);
    ASSERT_TRUE(WaitFor([&] { return !note->IsNearestPointRequested() || note->answers > 0; }));
    EXPECT_GE(moves, 40);
    EXPECT_GT(note->answers.load(), 0);
    EXPECT_EQ(note->offGuiThread.load(), 0);
    EXPECT_EQ(note->wrongAttachments.load(), 0);
    delete note;
}
