// A monitor tool following ten spectra from the simulated spectrometer while the
// sample thread delivers them: its handlers and timers run on the GUI thread only, which
// ThreadSanitizer checks.
#include "app/application/LineGraphLiveFixture.h"

#include "app/graphtools/SpecCoordinatesTool.h"

#include "hardware/interfaces/IInterface.h"
#include "hardware/interfaces/ISpectrometerSettings.h"

#include <QAction>
#include <QVector>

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

    // Frame after frame while spectra arrive; after each of the next ten, the monitor comes to the
    // newest point, however fast the machine renders.
    const auto frame = [&] {
        OrvekHardware::Instance()->PollForData();
        EXPECT_FALSE(Render().isNull());
    };
    const auto following = [&] {
        ZTwoDimensionDataRender *curve = graph->GetRendererForDataSet(set);
        ZData::IDataBundle2D *bundle = curve ? curve->GetDataBundle() : nullptr;
        return bundle && monitor->IsAssociatedWithData() && bundle->GetAlignedDataSize() > 100 &&
               monitor->GetDataIndex() == int(bundle->GetAlignedDataSize()) - 1;
    };
    // The spectrum the curve shows: each one the device reads differs from the one before.
    const auto spectrumShown = [&] {
        QVector<double> values;
        ZTwoDimensionDataRender *curve = graph->GetRendererForDataSet(set);
        ZData::IDataBundle2D *bundle = curve ? curve->GetDataBundle() : nullptr;
        for (unsigned i = 0, n = bundle ? bundle->GetAlignedDataSize() : 0; i < n; ++i) {
            ZDataValue x, y;
            if (bundle->GetDataPoint(i, x, y) == ZData::DataError::NoError)
                values << y.GetNumber();
        }
        return values;
    };
    int followed = 0;
    QVector<double> shown;
    for (int spectrum = 0; spectrum < 10; ++spectrum) {
        SCOPED_TRACE(spectrum);
        ASSERT_TRUE(WaitFor([&] {
            frame();
            const QVector<double> values = spectrumShown();
            if (values.size() <= 100 || values == shown)
                return false;
            shown = values;
            return true;
        })) << "no new spectrum";
        if (WaitFor([&] {
                frame();
                return following();
            }))
            ++followed;
    }
    record->setChecked(false);
    EXPECT_EQ(followed, 10);
    EXPECT_FALSE(monitor->IsRetryTimerRunning());
    delete monitor;
}
