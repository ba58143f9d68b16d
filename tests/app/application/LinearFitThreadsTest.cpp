// A linear fit of a run that grows as the simulated spectrometer records, refitted while the
// intercept lock is pressed again and again: the engine fits on its worker, and every update,
// status change and box size request reaches the fit, its observer and its box on the GUI thread.
#include "app/application/LineGraphLiveFixture.h"

#include "app/graphtools/CurveFitParameterWidget.h"
#include "app/graphtools/SpecLinearCurveFit.h"
#include "app/graphtools/SpectrometerLinearFitAnnotation.h"
#include "app/graphtools/SpectrometerLinearFitContentWidget.h"

#include "gui/foundation/ZGraphicsButton.h"
#include "gui/renderers/ICurveFitUser.h"

#include "hardware/interfaces/IInterface.h"
#include "hardware/interfaces/ISpectrometerSettings.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <atomic>

using namespace LineGraphLive;

namespace {

std::atomic<int> sStrangers{0};

void Note() {
    if (QThread::currentThread() != qApp->thread())
        ++sStrangers;
}

// The fit as the curve makes it, noting the thread of each status change.
class NotingFit : public SpecLinearCurveFit {
public:
    using SpecLinearCurveFit::SpecLinearCurveFit;
    void OnCurveFitStatusChanged(int status) override {
        Note();
        ++statusChanges;
        SpecLinearCurveFit::OnCurveFitStatusChanged(status);
    }
    int statusChanges = 0;
};

class Watcher : public ICurveFitUser {
public:
    void CurveFitUpdated() override {
        Note();
        ++updates;
    }
    void CurveFitBeingDestroyed() override { Note(); }
    int updates = 0;
};

class LinearFitThreadsTest : public LineGraphLiveFixture {};

} // namespace

TEST_F(LinearFitThreadsTest, LinearFitThreadsTest) {
    ASSERT_TRUE(Connect());
    Quorv::IInterface *spectrometer = mController->GetConnectedInterface();
    ASSERT_NE(spectrometer, nullptr);
    Quorv::ISpectrometerSettings *settings = spectrometer->GetSpectrometerSettings();
    ASSERT_NE(settings, nullptr);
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
    const unsigned run = mController->GetCurrentRunNumber();
    ASSERT_TRUE(WaitFor([&] { return intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run); }));
    ZDataSet *set = intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run);
    ASSERT_TRUE(WaitFor([&] { return graph->GetRendererForDataSet(set->GetDataSetID()) != nullptr; }));
    ZTwoDimensionDataRender *curve = graph->GetRendererForDataSet(set->GetDataSetID());

    SpectrometerPlotArea *plot = graph->GetPlotArea();
    auto *fit = new NotingFit(plot->GetDataArea(), nullptr, curve->GetDataBundle(), curve, curve->GetOwner(), nullptr,
                              plot, curve->GetDependentAxis(), LinearFit, false);
    curve->AppendCurveFit(fit);
    fit->SetSelectCurveFit(true);
    fit->SetEnableCurveFit(true);
    fit->SetVisibility(true);
    Watcher watcher;
    fit->AddObserver(&watcher);
    // Whatever the test's end, the fit does not outlive its watcher's subscription.
    struct Unwatch {
        QPointer<SpecLinearCurveFit> fit;
        Watcher *watcher;
        ~Unwatch() {
            if (fit)
                fit->RemoveObserver(watcher);
        }
    } unwatch{fit, &watcher};
    SpectrometerLinearFitContentWidget *content = fit->GetAnnotation()->GetContent();
    ASSERT_NE(content, nullptr);
    int sizeRequests = 0;
    QObject::connect(content, &SpectrometerLinearFitContentWidget::SignalUpdateSize, content, [&sizeRequests] {
        Note();
        ++sizeRequests;
    });

    // Ten presses at a user's pace, and the fit seen at work among them, however slowly the
    // machine renders: the end is counted, not timed.
    QElapsedTimer clock, ceiling;
    clock.start();
    ceiling.start();
    int presses = 0;
    const auto enough = [&] {
        return presses >= 10 && watcher.updates > 0 && fit->statusChanges > 0 && sizeRequests > 0;
    };
    while (!enough() && ceiling.elapsed() < WaitCeilingMs) {
        QCoreApplication::processEvents();
        OrvekHardware::Instance()->PollForData();
        if (clock.elapsed() > 300) {
            clock.restart();
            // The lock as the user presses it, while a fit may be running on the worker.
            if (CurveFitParameterWidget *rows = content->GetParameterWidget())
                if (ZGraphicsButton *lock = rows->GetLockButton())
                    emit lock->toggled(!lock->IsChecked());
            ++presses;
        }
        (void)Render();
    }
    record->setChecked(false);
    ASSERT_TRUE(WaitFor([fit] { return !fit->GetFitInProgress(); }));
    QCoreApplication::processEvents();
    EXPECT_GE(presses, 10);
    EXPECT_GT(watcher.updates, 0);
    EXPECT_GT(fit->statusChanges, 0);
    EXPECT_GT(sizeRequests, 0);
    EXPECT_EQ(sStrangers.load(), 0);
    curve->RemoveCurveFit(LinearFit, true);
}
