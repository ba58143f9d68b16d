#pragma once

#include "hardware/support/HardwareFakes.h"
#include "support/SpectrometerSimulator.h"

#include "hardware/interfaces/OOInterface.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"
#include "devicecomm/usb/LibUsbDriverMgr.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/PollUntil.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The shipped catalogue (sensor 3001 and its strings) for the lifetime of a test.
class ShippedCatalogue {
public:
    ShippedCatalogue() {
        DatasheetManager::ReleaseInstance();
        DatasheetManager::instance()->LoadIndex(Folder());
        ZHWResourceInfo::Instance()->BuildStringMaps(Folder() + QStringLiteral("DatasheetStrings_enu.txt"));
        DatasheetManager::instance()->SummarizeSensors();
    }
    ~ShippedCatalogue() { DatasheetManager::ReleaseInstance(); }
    ShippedCatalogue(const ShippedCatalogue &) = delete;
    ShippedCatalogue &operator=(const ShippedCatalogue &) = delete;
    static QString Folder() { return PrismTest::SourcePath(QStringLiteral("/resources/Sensors/")); }
};

// Lets a test release spectrum reads one at a time: while closed, each read waits for a permit.
class ReadGate {
public:
    void Close() {
        std::scoped_lock lock(mMutex);
        mClosed = true;
    }
    void Open() {
        {
            std::scoped_lock lock(mMutex);
            mClosed = false;
        }
        mChanged.notify_all();
    }
    void Permit(int count = 1) {
        {
            std::scoped_lock lock(mMutex);
            mPermits += count;
        }
        mChanged.notify_all();
    }
    // The read waits for a permit; false (a failed read) when none comes within the time.
    bool Pass() {
        std::unique_lock lock(mMutex);
        ++mWaiting;
        mChanged.notify_all();
        const bool ok =
            mChanged.wait_for(lock, std::chrono::seconds(2), [this] { return !mClosed || mPermits > 0; });
        --mWaiting;
        if (ok && mClosed)
            --mPermits;
        return ok;
    }
    // True once a read is waiting at the gate.
    bool WaitForReader() {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::milliseconds(GenerousWaitMs), [this] { return mWaiting > 0; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mClosed = false;
    int mPermits = 0;
    int mWaiting = 0;
};

// Records what the spectrometer sensor's measurements deliver: every block with its points, and
// bursts begun and done.
class DeliveryRecorder : public ZEventHandlerHost {
public:
    void Listen(const OrvekMeasurementVector &measurements) {
        mMeasurements = measurements;
        mBlocks.assign(static_cast<size_t>(measurements.size()), {});
        mBursts.assign(static_cast<size_t>(measurements.size()), 0);
        for (OrvekMeasurement *m : measurements) {
            m->NewData.AddDelegate(
                ZTwoArgDelegate<DeliveryRecorder, DeliveryRecorder, Quorv::IDataStreamProvider &,
                                Quorv::ZNewDataEventArgs &>(this, &DeliveryRecorder::OnNewData));
            m->BurstDone.AddDelegate(
                ZTwoArgDelegate<DeliveryRecorder, DeliveryRecorder, Quorv::IQuorv &,
                                Quorv::MeasurementEventArgs &>(this, &DeliveryRecorder::OnBurstDone));
        }
    }
    void OnNewData(Quorv::IDataStreamProvider &provider, Quorv::ZNewDataEventArgs &args) {
        const int index = IndexOf(static_cast<OrvekMeasurement *>(&provider));
        if (index < 0)
            return;
        std::vector<ZPointEx<double>> block(args.GetPoints(), args.GetPoints() + args.GetCount());
        mBlocks[static_cast<size_t>(index)].push_back(block);
    }
    void OnBurstDone(Quorv::IQuorv &, Quorv::MeasurementEventArgs &args) {
        const int index = IndexOf(dynamic_cast<OrvekMeasurement *>(args.GetMeasurement()));
        if (index >= 0)
            ++mBursts[static_cast<size_t>(index)];
        mAnyBurst.fetch_add(1);
    }
    // Waits, from any thread, until this many burst notices came (one per measurement and burst).
    bool WaitForBurstNotices(int count) const {
        return PollUntil([this, count] { return mAnyBurst.load() >= count; });
    }
    int IndexOf(OrvekMeasurement *measurement) const { return mMeasurements.indexOf(measurement); }
    // The points of every block of a measurement, in order.
    std::vector<ZPointEx<double>> AllPoints(int measurement) const {
        std::vector<ZPointEx<double>> all;
        for (const auto &block : mBlocks[static_cast<size_t>(measurement)])
            all.insert(all.end(), block.begin(), block.end());
        return all;
    }

    OrvekMeasurementVector mMeasurements;
    std::vector<std::vector<std::vector<ZPointEx<double>>>> mBlocks;
    std::vector<int> mBursts;
    std::atomic<int> mAnyBurst{0}; // read while the poller delivers
};

// Counts the hardware layer's error events by code.
class ErrorRecorder : public ZEventHandlerHost {
public:
    void Listen(Quorv::IQuorv &hardware) {
        hardware.HardwareError.AddDelegate(
            ZTwoArgDelegate<ErrorRecorder, ErrorRecorder, Quorv::IQuorv &, Quorv::ErrorEventArgs &>(
                this, &ErrorRecorder::OnError));
    }
    void OnError(Quorv::IQuorv &, Quorv::ErrorEventArgs &args) { mCodes.push_back(args.GetErrorCode()); }
    std::vector<int> mCodes;
};

// A spectrometer interface on one simulated device of the bus (or of a link), beside a running
// hardware layer (which makes its sensor and raises its events) with the shipped catalogue; settle
// times are cut to nothing.
struct SpectrometerRig {
    SpectrometerRig(int product, ZData::InterfaceType::Enum type, bool highSpeed = false, bool link = false,
                    const std::function<void(SpectrometerSimulator::Device &)> &prepare = {}) {
        OOInterface::SetCalibrationSettleTime(0);
        OOInterface::SetLampSettleTime(0);
        OrvekHardware::Start(true);
        errors.Listen(*OrvekHardware::Instance());
        auto owned = std::make_unique<SpectrometerSimulator>();
        simulator = owned.get();
        SpectrometerSimulator::Device &device =
            link ? simulator->AddLinkedModel() : simulator->AddModel(product, highSpeed);
        key = device.key;
        if (prepare)
            prepare(device);
        simulator->mBeforeSpectrum = [this](quint32) { return gate.Pass(); };
        manager = std::make_unique<LibUsbDriverMgr>(std::move(owned));
        if (link) {
            linkManager = std::make_unique<SpectrometerSimulator::LinkManager>(simulator, key);
            linkManager->CheckDevices(nullptr);
            usb = linkManager->GetDriver();
        } else {
            manager->SetRescanCounter(1);
            manager->CheckDevices(&catcher);
            usb = catcher.mDriver;
        }
        spectrometer = std::make_unique<OOInterface>(type);
    }
    ~SpectrometerRig() {
        gate.Open();
        spectrometer.reset();
    }

    void Change(const std::function<void(SpectrometerSimulator::Device &)> &change) {
        simulator->Change(key, change);
    }
    QList<QByteArray> History() {
        return simulator->Read<QList<QByteArray>>(
            key, [](const SpectrometerSimulator::Device &d) { return d.history; });
    }
    // Adds the spectrometer sensor as the connection poll does.
    OrvekSensor *AddSensor() {
        spectrometer->PollForConnections();
        const OrvekInterfaceChannels &channels = spectrometer->GetChannelList();
        return channels.isEmpty() ? nullptr : channels.first()->GetOrvekSensor();
    }
    // Polls the spectrometer for data until the condition holds.
    bool PollDataUntil(const std::function<bool()> &done) {
        return StepUntil([this] { spectrometer->PollForData(); }, done);
    }

    struct Catcher : UsbDriverEventHandler {
        void OnDeviceAdded(UsbDriver *driver) override { mDriver = driver; }
        void OnDeviceRemoved(UsbDriver *driver) override {
            if (mDriver == driver)
                mDriver = nullptr;
        }
        UsbDriver *mDriver = nullptr;
    };

    ShippedCatalogue catalogue;
    CallLog log;
    HardwareFixtureSeams seams{&log}; // stops the layer at the end
    ErrorRecorder errors;
    ReadGate gate;
    SpectrometerSimulator *simulator = nullptr;
    quint32 key = 0;
    Catcher catcher;
    std::unique_ptr<LibUsbDriverMgr> manager;
    std::unique_ptr<SpectrometerSimulator::LinkManager> linkManager;
    UsbDriver *usb = nullptr;
    std::unique_ptr<OOInterface> spectrometer;
};
