#pragma once

// The pieces the experiment-control threads tests share: a hardware layer that raises sensor
// events from a thread of its own, as its polling thread does, and a listener noting on which
// thread a settings set announces its sensors.

#include "experimentcontrol/IExperimentSettings.h"

#include "support/FakeSensorHardware.h"

#include <QList>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class ThreadedSensorEventHardware : public FakeQuorvBase {
public:
    using RaiseStep = std::function<void(ThreadedSensorEventHardware &, int step, Quorv::SensorEventArgs &)>;

    ~ThreadedSensorEventHardware() override { Stop(); }

    // Three sensors, listed by the layer and owned by the caller.
    std::vector<std::unique_ptr<FakeHardwareSensor>> AddSensors(unsigned firstUid) {
        std::vector<std::unique_ptr<FakeHardwareSensor>> sensors;
        for (unsigned i = 0; i < 3; ++i) {
            auto sensor = std::make_unique<FakeHardwareSensor>();
            sensor->mEUID = ExperimentUID(firstUid + i, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
            mSensors.append(sensor.get());
            sensors.push_back(std::move(sensor));
        }
        return sensors;
    }
    // A bounded burst over the listed sensors, paced so that the controller's thread keeps up.
    void Start(int steps, RaiseStep raise) {
        mThread = std::thread([this, steps, raise] {
            for (int n = 0; n < steps && !mStop.load(); ++n) {
                Quorv::SensorEventArgs args(mSensors.at(n % mSensors.size()));
                raise(*this, n, args);
                mRaised.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(50)); // the pace of the burst
            }
        });
    }
    void Stop() {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
    }
    std::atomic<int> mRaised{0};

private:
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

class SensorsChangedThreadNotes : public ZEventHandlerHost {
public:
    void Subscribe(ExperimentControls::IExperimentSettings &settings) {
        settings.SensorsChangedEvent.AddDelegate(
            ZTwoArgDelegate<SensorsChangedThreadNotes, SensorsChangedThreadNotes,
                            ExperimentControls::IExperimentSettings &,
                            const ExperimentControls::ZExperimentSettingsEventArgs &>(
                this, &SensorsChangedThreadNotes::On));
    }
    void On(ExperimentControls::IExperimentSettings &, const ExperimentControls::ZExperimentSettingsEventArgs &) {
        mThreads.append(QThread::currentThread());
    }
    QList<QThread *> mThreads;
};
