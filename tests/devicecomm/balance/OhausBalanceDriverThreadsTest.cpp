#include "devicecomm/balance/OhausBalanceDriver.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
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
            QThread::msleep(30);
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
    SlowBalancePort port;
    {
        OhausBalanceDriver driver;
        driver.SetSerialPort(&port);
        ASSERT_TRUE(driver.Connect(port.GetPortName()));
        driver.StartSampling(1);
        std::atomic<int> oneShots{0};
        std::thread caller([&] {
            for (int i = 0; i < 5; ++i) {
                double grams = 0.0;
                if (driver.ReadOneSample(&grams, sizeof grams) && grams == 7.5)
                    ++oneShots;
                QThread::msleep(200);
            }
            driver.StopSampling();
            driver.StartSampling(1);
        });
        QVector<double> readings, all;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 2500) {
            driver.GetSampleData(readings);
            all += readings;
            QThread::msleep(50);
        }
        caller.join();
        EXPECT_EQ(oneShots.load(), 5);
        EXPECT_FALSE(all.isEmpty());
        for (double grams : all)
            EXPECT_EQ(grams, 7.5);
        port.Unplug();
        timer.restart();
        driver.Disconnect();
        EXPECT_LT(timer.elapsed(), 2000);
    }
}

} // namespace
