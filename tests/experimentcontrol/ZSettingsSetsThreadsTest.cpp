/*
 * Races a second thread, which raises six kinds of sensor events, against a loop on the test's own
 * thread that churns settings sets 1 to 4. Each pass of the loop also pumps the Qt event queue, so
 * posted events are handled between the changes. The notes gather the threads on which the sets'
 * changes were heard, and these are compared with the test's thread once the controller is shut
 * down and the hardware stopped.
 */
#include "experimentcontrol/ZExperimentControl.h"

#include "ExperimentControlTestSupport.h"

#include "ThreadedSensorEvents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using Seam = ZExperimentControlTestSeam;


// Sensor events of the layer's thread reach the settings sets on the controller's thread only,
// while that thread makes, switches and deletes sets and applies rates while monitoring.
TEST(ZSettingsSetsThreadsTest, SensorEventsReachTheSetsOnTheControllersThread) {
    Namespaces::ZNumberedObjectID::Reset();
    ThreadedSensorEventHardware hardware;
    const auto sensors = hardware.AddSensors(0x5e750000u);
    hardware.Install();
    FakeRunControlBase runControl;
    runControl.Install();
    ZExperimentControl *control = ZExperimentControl::Instance();
    control->Startup();
    // Sensors come, go, return and are switched on and off; the sensor list itself stays.
    hardware.Start(3000, [](ThreadedSensorEventHardware &h, int n, Quorv::SensorEventArgs &args) {
        switch (n % 6) {
        case 0:
            h.SensorAdded.Raise(h, args);
            break;
        case 1:
            h.SensorTurnedOn.Raise(h, args);
            break;
        case 2:
            h.SensorRemoved.Raise(h, args);
            break;
        case 3:
            h.SensorRestored.Raise(h, args);
            break;
        case 4:
            h.SensorConnected.Raise(h, args);
            break;
        default:
            h.SensorTurnedOff.Raise(h, args);
            break;
        }
    });

    SensorsChangedThreadNotes notes;
    // Runs at least 200 cycles and goes on until 3000 events were raised; the cap of 100000 ends
    // the loop if the raising thread stalls.
    for (int cycle = 0; cycle < 200 || (hardware.mRaised.load() < 3000 && cycle < 100000); ++cycle) {
        const unsigned id = 1 + unsigned(cycle % 4);
        if (!control->GetSettings(id))
            notes.Subscribe(*control->CreateSettings(id, cycle % 2 == 0));
        control->SetCurrentSettings(id);
        if (cycle % 3 == 0) {
            Seam::SetState(*control, ExperimentControls::State::Monitoring);
            SamplingRate rate(cycle % 2 ? 10.0 : 20.0, ZData::UnitType::Hertz);
            control->SetSamplingRate(rate, &notes);
            Seam::SetState(*control, ExperimentControls::State::Idle);
        }
        // Even cycles put the current set aside, odd ones delete another for good: cycle 14 takes
        // set 3 while it is current, cycle 7 takes set 2 while 4 is.
        if (cycle % 7 == 0)
            control->DeleteSettings(1 + unsigned((cycle / 7) % 4), cycle % 2 == 0);
        QCoreApplication::processEvents();
    }
    QElapsedTimer clock;
    clock.start();
    // Without enough deliveries the thread comparison below would prove little, so late ones get
    // up to five seconds.
    while (notes.mThreads.size() < 100 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GE(notes.mThreads.size(), 100);

    control->Shutdown();
    hardware.Stop();
    QCoreApplication::processEvents(); // what was still posted finds no controller
    for (QThread *thread : std::as_const(notes.mThreads))
        ASSERT_EQ(thread, QThread::currentThread());
    Namespaces::ZNumberedObjectID::Reset();
}
