// A monitor tool following five seconds of spectra from the simulated spectrometer while the
// sample thread delivers them: its handlers and timers run on the GUI thread only, which
// ThreadSanitizer checks.
#include "app/application/LineGraphLiveFixture.h"

#include "app/graphtools/SpecCoordinatesTool.h"

#include "hardware/interfaces/IInterface.h"
#include "hardware/interfaces/ISpectrometerSettings.h"

#include <QAction>

#include <gtest/gtest.h>

using namespace LineGraphLive;

namespace {

class CoordinatesToolThreadsTest : public LineGraphLiveFixture {};

} // namespace

TEST_F(CoordinatesToolThreadsTest, MonitorFollowsARecording) {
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
    auto *monitor = new SpecCoordinatesTool(graph->GetPlotArea()->GetDataArea(), graph->GetPlotArea(), nullptr, 0);
    monitor->SetWavelengthEditorShown(true, 0);
    monitor->MakeMonitorTool();
    monitor->SetMonitorToolVisible(true);

    mController->SlotPageTabSelected(0, 3);
    QAction *record = mController->GetRecordAction();
    record->setChecked(true);
    const unsigned run = mController->GetCurrentRunNumber();
    ASSERT_TRUE(WaitFor([&] { return intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run); }));
    const ExperimentUID set = intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run)->GetDataSetID();
    // Placed by its retries once the first spectrum is there.
    if (!monitor->SetWavelength(ExperimentUID(), set, false, QString(), 500))
        monitor->ApplyPendingWavelength(set);

    QElapsedTimer clock;
    clock.start();
    int frames = 0, following = 0;
    while (clock.elapsed() < 5000) {
        QCoreApplication::processEvents();
        OrvekHardware::Instance()->PollForData();
        const QImage image = Render();
        ASSERT_FALSE(image.isNull());
        ZTwoDimensionDataRender *curve = graph->GetRendererForDataSet(set);
        ZData::IDataBundle2D *bundle = curve ? curve->GetDataBundle() : nullptr;
        if (bundle && monitor->IsAssociatedWithData() && bundle->GetAlignedDataSize() > 100 &&
            monitor->GetDataIndex() == int(bundle->GetAlignedDataSize()) - 1)
            ++following;
        ++frames;
    }
    record->setChecked(false);
    EXPECT_GT(frames, 10);
    EXPECT_GT(following, frames / 2);
    EXPECT_FALSE(monitor->IsRetryTimerRunning());
    delete monitor;
}
