#include "devicecomm/balance/OhausBalanceDriver.h"

#include "devicecomm/ble/IBLEScanner.h"
#include "devicecomm/wireless/OrvekBLEDriver.h"
#include "support/OneSensorScanner.h"
#include "support/PollUntil.h"
#include "support/WirelessSensorSimulator.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A cable whose balance answers from a thread of its own, a little later, until it is unplugged.
class SlowBalancePort : public ISerialPort {
public:
    bool OpenPort() override { return true; }
    bool IsPortOpen() const override { return true; }
    bool SetParams(int, Parity, int, int) override { return true; }
    QString GetPortName() override { return QStringLiteral("ttyUSB2"); }
    bool ReadData(void *, int, int *count, int) override {
        *count = 0;
        return true;
    }
    bool WriteData(const void *data, int size) override {
        if (mUnplugged.load() || size < 1 || static_cast<const char *>(data)[0] != 'P')
            return !mUnplugged.load();
        std::scoped_lock lock(mMutex);
        if (mReplier.joinable())
            mReplier.join();
        mReplier = std::thread([this] {
            QThread::msleep(30); // the balance's time to answer, which the driver's reply wait covers
            std::scoped_lock receiverLock(mReceiverMutex);
            if (mReceiver && !mUnplugged.load())
                mReceiver->OnRecvData("  7.5 g\r\n", 9);
        });
        return true;
    }
    bool StartRecvThread(ISerialPortEvents *receiver) override {
        std::scoped_lock lock(mReceiverMutex);
        mReceiver = receiver;
        return true;
    }
    bool StopRecvThread() override {
        std::scoped_lock lock(mReceiverMutex);
        mReceiver = nullptr;
        return true;
    }
    void Unplug() {
        mUnplugged = true;
        std::scoped_lock lock(mReceiverMutex);
        if (mReceiver)
            mReceiver->OnRecvError(1);
    }
    ~SlowBalancePort() override {
        std::scoped_lock lock(mMutex);
        if (mReplier.joinable())
            mReplier.join();
    }

private:
    std::mutex mMutex, mReceiverMutex;
    std::thread mReplier;
    ISerialPortEvents *mReceiver = nullptr;
    std::atomic<bool> mUnplugged{false};
};

// Polled readings on the driver's thread while another thread reads once and stops sampling, and
// the cable goes mid-reply: every reading is a real one and the driver lets go within 2 s.
TEST(OhausBalanceDriverThreads, PollingReadingAndUnplugging) {
    // A reply time-out far past the check below: a disconnection that waited for it shows on any machine.
    OhausBalanceDriver::SetReplyTimeout(2 * GenerousWaitMs);
    struct Restore {
        ~Restore() { OhausBalanceDriver::SetReplyTimeout(OhausBalanceDriver::ReplyTimeoutMs); }
    } restore;
    SlowBalancePort port;
    {
        OhausBalanceDriver driver;
        driver.SetSerialPort(&port);
        ASSERT_TRUE(driver.Connect(port.GetPortName()));
        driver.StartSampling(1);
        std::atomic<int> oneShots{0};
        std::atomic<bool> callerDone{false};
        std::thread caller([&] {
            for (int i = 0; i < 5; ++i) {
                double grams = 0.0;
                if (driver.ReadOneSample(&grams, sizeof grams) && grams == 7.5)
                    ++oneShots;
                QThread::msleep(200); // spreads the single readings among the polled ones
            }
            driver.StopSampling();
            driver.StartSampling(1);
            callerDone = true;
        });
        QVector<double> readings, all;
        EXPECT_TRUE(PollUntil([&] {
            driver.GetSampleData(readings);
            all += readings;
            return callerDone.load() && !all.isEmpty();
        }));
        caller.join();
        EXPECT_EQ(oneShots.load(), 5);
        EXPECT_FALSE(all.isEmpty());
        for (double grams : all)
            EXPECT_EQ(grams, 7.5);
        port.Unplug();
        QElapsedTimer timer;
        timer.start();
        driver.Disconnect();
        EXPECT_LT(timer.elapsed(), GenerousWaitMs) << "the stop ends the reply wait, not its time-out";
    }
}

// Records what the driver tells its receiver, holding the reporting thread inside each event until
// let go.
class HoldingReceiver : public IOrvekBLEDriverEvents {
public:
    void OnRecvBatteryInfo(int, int, bool, bool, bool) override {}
    void OnRecvSensorID(int, int) override {}
    void OnSyncDone() override {}
    void OnInterfaceConnected() override {}
    void OnInterfaceDisconnected(int reason) override { Hold(QStringLiteral("disconnected %1").arg(reason)); }
    void OnInterfaceRemoved() override {}
    void OnAccessoryDetected(bool) override {}
    void OnError(int, int code) override { Hold(QStringLiteral("error %1").arg(code)); }
    void OnError(int code) override { Hold(QStringLiteral("error %1").arg(code)); }
    QStringList Events() {
        std::scoped_lock lock(mMutex);
        return mEvents;
    }
    std::atomic<bool> mEntered{false}, mRelease{false};

private:
    void Hold(const QString &event) {
        mEntered = true;
        PollUntil([this] { return mRelease.load(); });
        std::scoped_lock lock(mMutex);
        mEvents << event;
    }
    std::mutex mMutex;
    QStringList mEvents;
};

// Over Bluetooth LE, a driver destroyed while the link's thread is inside it waits for that
// delivery to return, so nothing runs in a freed driver: an error passed on, or a lost link being
// reported, for which the driver has let go of the device already.
TEST(OhausBalanceDriverThreads, DestructionWaitsForADeliveryUnderWay) {
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "lost link" : "error");
        WirelessSensorSimulator device;
        PrismTest::InstallOneSensorScanner(&device);
        auto driver = std::make_unique<OhausBalanceDriver>();
        HoldingReceiver receiver;
        driver->SetEventHandler(&receiver);
        ASSERT_TRUE(driver->Connect(device.mName));
        std::thread transport([&] {
            if (auto delivery = device.Receiver()) { // as the link's own thread delivers
                if (lost)
                    delivery->OnDisconnected(8);
                else
                    delivery->OnError(5);
            }
        });
        EXPECT_TRUE(PollUntil([&] { return receiver.mEntered.load(); }));
        std::atomic<bool> destroyed{false};
        std::thread destroyer([&] {
            driver.reset();
            destroyed = true;
        });
        // The driver's last step holds the device (its scanner keeps it) and waits for the delivery.
        EXPECT_TRUE(PollUntil([&] { return device.mCallsRunning.load() == 1; }));
        EXPECT_FALSE(destroyed);
        receiver.mRelease = true;
        transport.join();
        destroyer.join();
        EXPECT_EQ(receiver.Events(), QStringList{lost ? QStringLiteral("disconnected 8") : QStringLiteral("error 5")});
        EXPECT_EQ(device.mCallsRunning.load(), 0);
        EXPECT_EQ(device.GetEventHandler(), nullptr);
        IBLEScanner::FreeInstance();
        IBLEScanner::SetFactory(nullptr);
    }
}

} // namespace
