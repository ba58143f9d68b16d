/*
 * Runs the balance interface inside a live hardware layer, with a fake serial port in place of the
 * cable. A request goes out as a write starting with "P", the port answers straight into the
 * receiver registered with it, and the value comes back through ReadOneValue or, while sampling,
 * through PollForData into the measurement's macro. The fixture loads the datasheets before it
 * starts the layer and stops the layer before it releases them. The ports are locals of the tests,
 * so a port in use is detached or reported removed before its test ends.
 */
#include "hardware/interfaces/OhausInterface.h"

#include "devicecomm/balance/OhausBalanceDriver.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/interfaces/QuadrelTestEvents.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekSensor.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/NameValuePairVector.h"
#include "hwresource/ZHWResourceInfo.h"
#include "hardware/support/ShippedDatasheets.h"
#include "support/PollUntil.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

namespace {

// A balance cable: answers every "P" with a fixed reading through the receive thread's receiver.
class BalancePort : public ISerialPort {
public:
    // The ID is what the layer sees of a cable in OnDeviceAdded; a test that hands the port
    // straight to the interface can leave it empty.
    explicit BalancePort(QString id = {}) : mID(std::move(id)) {}
    bool OpenPort() override { return mOpen = true; }
    bool IsPortOpen() const override { return mOpen; }
    bool SetParams(int, Parity, int, int) override { return true; }
    QString GetPortName() override { return QStringLiteral("ttyUSB4"); }
    QString GetHardwareID() override { return mID; }
    // Reports success with zero bytes, so a reading can arrive only through the receiver.
    bool ReadData(void *, int, int *count, int) override {
        *count = 0;
        return true;
    }
    // The answer is delivered on the writer's own thread, before WriteData returns. A write with
    // another first byte, or with no receiver registered, succeeds without an answer.
    bool WriteData(const void *data, int size) override {
        ISerialPortEvents *receiver = nullptr;
        {
            // The pointer is copied under the lock and called after it is released: a receiver
            // that started or stopped the receive thread from its callback would otherwise lock
            // the same non-recursive mutex twice and hang.
            std::scoped_lock lock(mMutex);
            receiver = mReceiver;
        }
        // Only the first byte is checked, so whatever follows the "P" makes no difference. The
        // length 11 is two spaces, five characters of number, a space, the "g" and the two
        // line-end bytes, without the terminating zero.
        if (receiver && size > 0 && static_cast<const char *>(data)[0] == 'P')
            receiver->OnRecvData("  42.25 g\r\n", 11);
        return true;
    }
    // No thread is started: registering the receiver is enough, since WriteData calls it directly.
    bool StartRecvThread(ISerialPortEvents *receiver) override {
        std::scoped_lock lock(mMutex);
        mReceiver = receiver;
        return true;
    }
    bool StopRecvThread() override {
        std::scoped_lock lock(mMutex);
        mReceiver = nullptr;
        return true;
    }

private:
    QString mID;
    std::mutex mMutex;
    // Guarded by mMutex; null before StartRecvThread and after StopRecvThread.
    ISerialPortEvents *mReceiver = nullptr;
    bool mOpen = false;
};

// The layer over the datasheet index the program ships.
class OhausInterfaceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadShippedDatasheets());
        OrvekHardware::Start(true);
        mHardware = OrvekHardware::Instance();
    }
    void TearDown() override {
        OrvekHardware::Stop();
        DatasheetManager::ReleaseInstance();
    }
    // Counts by interface type, so other interfaces in the layer do not disturb the result.
    int Balances() const {
        int count = 0;
        for (Quorv::IInterface *interface : mHardware->GetInterfaces())
            count += interface->GetInterfaceType() == ZData::InterfaceType::OhausBalance;
        return count;
    }
    OrvekHardware *mHardware = nullptr;
};

TEST_F(OhausInterfaceTest, BuiltFromItsDatasheetWithTheBalanceSensor) {
    auto *balance = new OhausInterface();
    ASSERT_TRUE(mHardware->AddInterface(balance));
    EXPECT_EQ(balance->GetInterfaceType(), ZData::InterfaceType::OhausBalance);
    EXPECT_EQ(balance->GetNameTag(), QStringLiteral("OHaus Balance"));
    ASSERT_EQ(balance->GetChannelList().size(), 1);
    EXPECT_FALSE(balance->IsConnectedToHardware());
    // Polled twice, so that the sensor is checked after a repeated poll and not just after the
    // first one.
    balance->PollForConnections();
    balance->PollForConnections();
    OrvekSensor *sensor = balance->GetChannelList().first()->GetOrvekSensor();
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->GetID(), OhausInterface::BalanceSensorID);
    EXPECT_EQ(sensor->GetRawSampleSize(), 8);
    NameValuePairVector possible;
    EXPECT_TRUE(balance->GetPossibleSensors(0, possible));
    ASSERT_EQ(possible.size(), 1u);
    EXPECT_EQ(possible.front().second, OhausInterface::BalanceSensorID);

    // Whole seconds, never below one: a shorter period would record nothing.
    const struct {
        // 1.9995 gives 2 where plain truncation would give 1, and 2.5 gives 2 where rounding
        // halves up would give 3. NaN has a row of its own because each ordered comparison with it
        // is false, so a bare "less than one" test would let it through.
        double period, validated;
    } periods[] = {{1.9995, 2}, {2.5, 2}, {0.5, 1}, {0.0, 1}, {-3, 1}, {std::numeric_limits<double>::quiet_NaN(), 1}, {60, 60}};
    for (const auto &p : periods)
        EXPECT_EQ(balance->ValidateSamplePeriod(sensor, p.period, false), p.validated) << p.period;
    EXPECT_FALSE(balance->PreStartSampling()); // no balance attached
    EXPECT_FALSE(balance->StartSampling(0));
    EXPECT_FALSE(balance->StopSampling());
}

TEST_F(OhausInterfaceTest, ReadingsReachTheSensorAndErrorsTheLayer) {
    auto *balance = new OhausInterface();
    ASSERT_TRUE(mHardware->AddInterface(balance));
    balance->PollForConnections();
    OrvekSensor *sensor = balance->GetChannelList().first()->GetOrvekSensor();
    ASSERT_NE(sensor, nullptr);
    // value(0) gives null for an empty list, which the assertion below catches, where an unchecked
    // index would go out of range.
    OrvekMeasurement *measurement = sensor->GetAllMeasurements().value(0);
    ASSERT_NE(measurement, nullptr);

    BalancePort port;
    EXPECT_TRUE(balance->SetSerialDriver(&port));
    EXPECT_TRUE(balance->IsConnectedToHardware());
    EXPECT_EQ(balance->GetSerialDriver(), &port);
    EXPECT_EQ(balance->GetSerialPortName(), QStringLiteral("ttyUSB4"));

    // 42.25 has an exact binary form, so comparing for equality needs no tolerance.
    EXPECT_EQ(balance->ReadOneValue(measurement), 42.25);
    balance->PollForData(); // not sampling: nothing
    ASSERT_TRUE(balance->PreStartSampling());
    ASSERT_TRUE(balance->StartSampling(0));
    // The number of polls a reading needs is left open; the loop ends once the macro shows it.
    EXPECT_TRUE(StepUntil([&] { balance->PollForData(); },
                          [&] { return measurement->GetMacro()->GetPoint().y == 42.25; }));
    EXPECT_TRUE(balance->StopSampling());

    // Created only now, so the codes compared below start from an empty list.
    ErrorLog errors(*mHardware);
    balance->GetDriver()->OnRecvError(1);
    EXPECT_EQ(errors.mCodes, std::vector<int>{2});
    // An argument of 0 leaves the log as it was, while 8 below appends code 1 after the earlier 2.
    balance->OnInterfaceDisconnected(0);
    EXPECT_EQ(errors.mCodes, std::vector<int>{2});
    balance->OnInterfaceDisconnected(8);
    EXPECT_EQ(errors.mCodes, (std::vector<int>{2, 1}));

    // The interface holds the address of a local port, so it lets go before the port leaves scope.
    EXPECT_TRUE(balance->SetSerialDriver(nullptr));
    EXPECT_FALSE(balance->IsConnectedToHardware());
    EXPECT_EQ(balance->ReadOneValue(measurement), 0.0); // no balance attached
}

TEST_F(OhausInterfaceTest, BalanceCablesMakeOrReuseBalanceInterfaces) {
    BalancePort other(QStringLiteral("USB\\VID_1234"));
    mHardware->OnDeviceAdded(&other);
    EXPECT_EQ(Balances(), 0); // left to the serial probe

    BalancePort first(OhausBalanceDriver::FtdiCableID);
    mHardware->OnDeviceAdded(&first);
    ASSERT_EQ(Balances(), 1);
    mHardware->OnDeviceRemoved(&first);
    EXPECT_EQ(Balances(), 1); // waits, disconnected, for its cable

    // Plugged again (or another cable of the second kind): the waiting interface takes it.
    BalancePort second(QStringLiteral("FTDIBUS\\COMPORT&VID_0403&PID_6015"));
    // The count staying at 1 shows reuse; a newly made interface would raise it to 2.
    mHardware->OnDeviceAdded(&second);
    ASSERT_EQ(Balances(), 1);
    OrvekInterface *balance = nullptr;
    // The layer made this interface itself, so the test has to find it by type before it can look
    // at its driver.
    for (Quorv::IInterface *interface : mHardware->GetInterfaces())
        if (interface->GetInterfaceType() == ZData::InterfaceType::OhausBalance)
            balance = dynamic_cast<OrvekInterface *>(interface);
    ASSERT_NE(balance, nullptr);
    EXPECT_EQ(balance->GetSerialDriver(), &second);
    mHardware->OnDeviceRemoved(&second);

    // Disconnecting by name takes the interface out of the layer.
    EXPECT_FALSE(balance->ConnectToHardware(QString()));
    // The call above returns false and still removes the interface, so only the count is checked
    // from here on and the pointer is not used again.
    EXPECT_EQ(Balances(), 0);
}

} // namespace
