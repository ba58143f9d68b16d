#include "experimentcontrol/ZExperimentControl.h"

#include "ExperimentControlTestSupport.h"

#include "ThreadedSensorEvents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using Seam = ZExperimentControlTestSeam;
using SettingsSeam = ZExperimentSettingsTestSeam;


// The layer's sample-rate reports from its own thread reach the settings sets on the controller's
// thread only, while that thread steps and sets rates and makes and deletes sets.
TEST(ZSensorRatesThreadsTest, ReportsArriveOnTheControllersThread) {
    Namespaces::ZNumberedObjectID::Reset();
    ThreadedSensorEventHardware hardware;
    const auto sensors = hardware.AddSensors(0x5e520000u);
    hardware.Install();
    FakeRunControlBase runControl;
    runControl.Install();
    ZExperimentControl *control = ZExperimentControl::Instance();
    control->Startup();
    // The layer's polling thread reports sample-rate changes.
    hardware.Start(4000, [](ThreadedSensorEventHardware &h, int n, Quorv::SensorEventArgs &args) {
        if (n % 2 == 0)
            h.SensorSampleRateChanged.Raise(h, args);
        else
            h.SensorMaxSampleRateChanged.Raise(h, args);
    });

    SensorsChangedThreadNotes notes;
    for (int cycle = 0; cycle < 200 || (hardware.mRaised.load() < 4000 && cycle < 100000); ++cycle) {
        const unsigned id = 1 + unsigned(cycle % 3);
        ZExperimentSettings *settings = Seam::AddCurrentSettings(*control, id); // replaces and deletes
        for (const auto &sensor : sensors)
            SettingsSeam::AddEntry(*settings, sensor.get());
        settings->UpdateValidCommonSamplingRates();
        notes.Subscribe(*settings);
        SamplingRate rate(cycle % 2 ? 10.0 : 20.0, ZData::UnitType::Hertz);
        control->SetSamplingRate(rate, &notes);
        control->IncreaseSamplingRate(rate);
        settings->IncreaseCommonSamplingRate();
        QCoreApplication::processEvents();
    }
    QElapsedTimer clock;
    clock.start();
    while (notes.mThreads.size() < 50 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GE(notes.mThreads.size(), 50);

    control->Shutdown();
    hardware.Stop();
    QCoreApplication::processEvents(); // what was still posted finds no controller
    EXPECT_GT(hardware.mRaised.load(), 0);
    for (QThread *thread : std::as_const(notes.mThreads))
        ASSERT_EQ(thread, QThread::currentThread());
    Namespaces::ZNumberedObjectID::Reset();
}
