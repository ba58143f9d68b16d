// The live spectrum on the line graph while the sample thread delivers spectra as fast as the
// simulated spectrometer reads them: the GUI thread renders frame after frame over twenty spectra.
// Under ThreadSanitizer this shows the curves read their data on the GUI thread only.
#include "app/application/LineGraphLiveFixture.h"

#include "hardware/interfaces/IInterface.h"
#include "hardware/interfaces/ISpectrometerSettings.h"

#include <QAction>
#include <QElapsedTimer>
#include <QVector>

#include <gtest/gtest.h>

using namespace LineGraphLive;

namespace {

class LineGraphLiveThreadsTest : public LineGraphLiveFixture {};

} // namespace

TEST_F(LineGraphLiveThreadsTest, FramesRenderWhileSpectraArrive) {
    ASSERT_TRUE(Connect());
    Quorv::IInterface *spectrometer = mController->GetConnectedInterface();
    ASSERT_NE(spectrometer, nullptr);
    Quorv::ISpectrometerSettings *settings = spectrometer->GetSpectrometerSettings();
    ASSERT_NE(settings, nullptr);
    // The shortest integration the dark uses: reads follow each other as fast as they can.
    ASSERT_TRUE(settings->SetIntegrationTime(10));
    SpectrometerLineGraph *graph = MainGraph(-1.0, 101.0);
    ZDataRepository *repository = ZDataRepository::Instance();
    const ExperimentUID intensityID = mController->GetStandardMeasurementID(SM::SpectrumIntensity);
    auto *intensity = dynamic_cast<ZDataMeasurement *>(repository->GetDataSource(intensityID));
    ASSERT_NE(intensity, nullptr);
    graph->GetPlotArea()->SetBehaviorWhenNewDataSetAdded(1);
    graph->SetChangingMeasurements(true);
    graph->SetMeasurementPair(repository->GetWavelengthDataToken(), intensity->GetDataToken().ToGeneralToken());
    graph->SetChangingMeasurements(false);
    graph->GetXAxis()->SetUnitMinimumAndMaximumValues(175, 1040);
    graph->GetYAxis()->SetUnitMinimumAndMaximumValues(-1.0, 101.0);

    mController->SlotPageTabSelected(0, 3);
    QAction *record = mController->GetRecordAction();
    record->setChecked(true);
    ASSERT_TRUE(record->isChecked());
    const unsigned run = mController->GetCurrentRunNumber();
    ASSERT_TRUE(WaitFor([&] { return intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run); }));
    ZDataSet *set = intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run);
    ASSERT_TRUE(WaitFor([&] { return graph->GetRendererForDataSet(set->GetDataSetID()) != nullptr; }));
    ZTwoDimensionDataRender *curve = graph->GetRendererForDataSet(set->GetDataSetID());

    // Frames while the next twenty spectra arrive, however fast the machine renders; each frame
    // reads the curve's points on the GUI thread. Each spectrum the device reads differs from the
    // one before it.
    const auto spectrumShown = [curve] {
        QVector<double> values;
        ZData::IDataBundle2D *bundle = curve->GetDataBundle();
        const unsigned size = bundle ? bundle->GetAlignedDataSize() : 0;
        for (unsigned i = 0; size > 100 && i < size; ++i) {
            ZDataValue x, y;
            if (bundle->GetDataPoint(i, x, y) == ZData::DataError::NoError)
                values << y.GetNumber();
        }
        return values;
    };
    ASSERT_TRUE(WaitFor([&] { return !spectrumShown().isEmpty(); })) << "no spectrum on the curve";
    int frames = 0, framesWithCurve = 0, spectra = 0;
    QVector<double> shown = spectrumShown();
    QElapsedTimer clock;
    clock.start();
    while (spectra < 20 && clock.elapsed() < WaitCeilingMs) {
        QCoreApplication::processEvents();
        OrvekHardware::Instance()->PollForData();
        const QImage image = Render();
        ASSERT_FALSE(image.isNull());
        const QVector<double> values = spectrumShown();
        if (!values.isEmpty())
            ++framesWithCurve;
        if (!values.isEmpty() && values != shown) {
            shown = values;
            ++spectra;
        }
        ++frames;
    }
    record->setChecked(false);
    EXPECT_FALSE(record->isChecked());
    EXPECT_EQ(spectra, 20);
    // Once the run has a spectrum, every frame shows one: a new spectrum replaces the old in place.
    EXPECT_EQ(framesWithCurve, frames);
    // The run kept its spectrum.
    EXPECT_NE(intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run), nullptr);
}
