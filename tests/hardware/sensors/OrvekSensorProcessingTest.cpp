/*
 * Feeds raw sample bytes through a sensor built from datasheet XML and checks the values, times,
 * zero offsets, validity, constants and events that result. The fixture starts the hardware,
 * listens to its events and adds a probe interface; Attach then builds a sensor and ties it to the
 * interface's first channel. Data arrives in two ways: a test hands blocks to ProcessData itself,
 * or the sensor asks the probe for a single reading and the probe feeds it back into ProcessData
 * as a one-shot sample. What the probe is to answer must therefore be set before the call that
 * asks for it.
 */
#include "hardware/sensors/OrvekSensor.h"

#include "hardware/core/OrvekHardware.h"
#include "hardware/sensors/OrvekCalibrationData.h"
#include "hardware/sensors/OrvekMacros.h"
#include "hardware/support/HardwareCatalogue.h"
#include "hardware/support/HardwareFakes.h"
#include "hardware/support/ModelFakes.h"

#include "base/MessageCapture.h"
#include "hardware/sensors/SensorComputation.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstring>

namespace {

// A device whose single readings are computed through the sensor as one-shot samples, with a
// validity bit field, a tare command and sensor memory a test sets and reads.
class ProbeInterface : public TestInterface {
public:
    ProbeInterface() : TestInterface(ZData::InterfaceType::VYX) {}
    bool IsConnectedToHardware() const override { return true; }
    // Runs back into the sensor that asked: mReading goes through its macros, and the answer is
    // then taken from the macro's point. Without a measurement the reading is still counted and
    // processed, but the result is 0.0.
    double ReadOneValue(OrvekMeasurement *measurement) override {
        ++mReads;
        if (mSensor)
            mSensor->ProcessData(reinterpret_cast<const unsigned char *>(&mReading), 2, true);
        return measurement ? measurement->GetMacro()->GetPoint().y : 0.0;
    }
    int GetValidityBits(OrvekSensor *) override { return mBits; }
    bool TareSensor(int channel) override {
        mLog << QStringLiteral("tare %1").arg(channel);
        return true;
    }
    // Logs the bytes as hex in memory order, so a test can compare the exact byte order sent.
    // Nothing is stored: mMemory stays what the test set.
    bool WriteSpiDataToSensor(int channel, int size, const void *data) override {
        mLog << QStringLiteral("write %1 %2").arg(channel).arg(QString::fromLatin1(QByteArray(static_cast<const char *>(data), size).toHex()));
        return true;
    }
    bool ReadSpiDataFromSensor(int channel, int size, void *data) override {
        mLog << QStringLiteral("read %1 %2").arg(channel).arg(size);
        // Copies the whole float whatever size is asked, so the buffer must hold at least 4 bytes;
        // any other size makes the result false.
        std::memcpy(data, &mMemory, sizeof mMemory);
        return size == 4;
    }

    // Not owned. Attach points it at the current sensor and TearDown clears it; while it is null,
    // readings are counted but not processed.
    OrvekSensor *mSensor = nullptr;
    quint16 mReading = 0;
    int mReads = 0;
    int mBits = 0;
    float mMemory = 0.0f;
    QStringList mLog;
};

// Turns events into short strings in the order they arrive, so one comparison checks kind,
// measurement, order and number.
class EventLog : public ZEventHandlerHost {
public:
    void OnValid(Quorv::IQuorv &, Quorv::MeasurementEventArgs &args) { mEvents << QStringLiteral("valid %1").arg(args.GetMeasurement()->GetID()); }
    void OnInvalid(Quorv::IQuorv &, Quorv::MeasurementEventArgs &args) { mEvents << QStringLiteral("invalid %1").arg(args.GetMeasurement()->GetID()); }
    // This event may come without a measurement, which is logged as -1.
    void OnConstant(Quorv::IQuorv &, Quorv::SensorConstantEventArgs &args) {
        mEvents << QStringLiteral("constant %1").arg(args.GetMeasurement() ? args.GetMeasurement()->GetID() : -1);
    }
    QStringList mEvents;
};

class OrvekSensorProcessingTest : public testing::Test {
protected:
    void SetUp() override {
        OrvekHardware::Start(true);
        mHardware = OrvekHardware::Instance();
        using Q = Quorv::IQuorv;
        mHardware->MeasurementValid.AddDelegate(
            ZTwoArgDelegate<EventLog, EventLog, Q &, Quorv::MeasurementEventArgs &>(&mEvents, &EventLog::OnValid));
        mHardware->MeasurementInvalid.AddDelegate(
            ZTwoArgDelegate<EventLog, EventLog, Q &, Quorv::MeasurementEventArgs &>(&mEvents, &EventLog::OnInvalid));
        mHardware->SensorConstantChanged.AddDelegate(
            ZTwoArgDelegate<EventLog, EventLog, Q &, Quorv::SensorConstantEventArgs &>(&mEvents, &EventLog::OnConstant));
        // The fixture keeps a plain pointer for its own use and does not delete the interface
        // itself.
        mInterface = new ProbeInterface;
        OrvekHardwareTestAccess::AddInterface(*mHardware, mInterface);
    }
    // The sensor on the interface's first channel.
    ComputedSensor &Attach(const QString &xml) {
        // A second call in one test builds the new sensor first and then destroys the earlier one,
        // so a reference from an earlier Attach must not be used any more. The channel and the
        // probe are pointed at the new sensor just below.
        mSensor = std::make_unique<ComputedSensor>(xml);
        OrvekInterfaceChannel *channel = mInterface->GetChannelList().at(0);
        (*mSensor)->AddInputChannel(channel);
        // The link has two sides: the sensor knows its channel, and the channel must know its
        // sensor.
        channel->SetSensor(mSensor->mSensor.get());
        (*mSensor)->SetInterface(mInterface);
        mInterface->mSensor = mSensor->mSensor.get();
        return *mSensor;
    }
    // Runs before the fixture's members are destroyed, so the channel and the probe let go of the
    // sensor while it still exists.
    void TearDown() override {
        if (mSensor) {
            mInterface->GetChannelList().at(0)->SetSensor(nullptr);
            mInterface->mSensor = nullptr;
        }
    }

    // Must stay above mSeams, which is given its address.
    CallLog mLog;
    HardwareFixtureSeams mSeams{&mLog};
    HardwareCatalogue mCatalogue;
    EventLog mEvents;
    OrvekHardware *mHardware = nullptr;
    ProbeInterface *mInterface = nullptr;
    // Declared last and so destroyed first, while the catalogue and the seams are still there.
    std::unique_ptr<ComputedSensor> mSensor;
};

// %1 takes extra sensor attributes. One sample is two bytes, and 10Hz puts 0.1 s between samples.
const char *const sTwoByteSensor = R"(<Sensor ID="4400" DefaultRate="10Hz" %1>
    <Measurement ID="1" Type="RawDigital" DataSize="2"/></Sensor>)";

} // namespace

TEST_F(OrvekSensorProcessingTest, SampleTimesAndDecimation) {
    struct Case {
        const char *attributes;
        int decimation;
        std::vector<double> values, times;
    };
    // Sample n lies at n * 0.1 s, or at (n + 1) * 0.1 s with FirstSampleAtT1. A decimation of 3
    // keeps samples 0, 3 and 6, and their times count the kept samples: 0, 0.1, 0.2 and not 0,
    // 0.3, 0.6.
    const Case cases[] = {
        {"", 0, {0, 1, 2, 3, 4, 5, 6}, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6}},
        {"FirstSampleAtT1=\"1\"", 0, {0, 1, 2, 3, 4, 5, 6}, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}},
        {"", 3, {0, 3, 6}, {0, 0.1, 0.2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.attributes << " / " << c.decimation);
        ComputedSensor &sensor = Attach(QString::fromUtf8(sTwoByteSensor).arg(QString::fromUtf8(c.attributes)));
        // A factor of 0 keeps every sample, as the first two cases expect.
        sensor->SetDecimationFactor(c.decimation);
        sensor->StartSampling();
        const quint16 samples[] = {0, 1, 2, 3, 4, 5, 6, 0xffff};
        // Two blocks; the trailing odd byte is no sample.
        EXPECT_TRUE(sensor->ProcessData(reinterpret_cast<const unsigned char *>(samples), 9, false));
        // Begins again at sample 4, whose first byte already ended the block before. Had that byte
        // been carried over, the values here would be shifted by a byte. The block stops short of
        // 0xffff, which would show up if too much were read.
        EXPECT_TRUE(sensor->ProcessData(reinterpret_cast<const unsigned char *>(samples + 4), 6, false));
        EXPECT_EQ(sensor.Of(1).Values(), c.values);
        // Stops the test on a wrong count, since the loop below indexes Times by the expected
        // size.
        ASSERT_EQ(sensor.Of(1).Times().size(), c.times.size());
        for (size_t i = 0; i < c.times.size(); ++i)
            EXPECT_NEAR(sensor.Of(1).Times()[i], c.times[i], 1e-12);
    }
    // Without measurements there is nothing to process, and ProcessData says so with false.
    ComputedSensor &none = Attach(QStringLiteral("<Sensor ID=\"4401\"/>"));
    EXPECT_FALSE(none->ProcessData(reinterpret_cast<const unsigned char *>("ab"), 2, false));
}

TEST_F(OrvekSensorProcessingTest, DataWaitsWhileTheExperimentIsIdle) {
    ComputedSensor &sensor = Attach(QString::fromUtf8(sTwoByteSensor).arg(QString()));
    // Stands alone, with no channel or interface, and shares nothing with the first sensor but
    // what all sensors share.
    ComputedSensor other(QString::fromUtf8(sTwoByteSensor).arg(QString()));
    const quint16 sample = 7;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&sample);
    mHardware->SetExperimentIdle(true);
    sensor->StartSampling();
    sensor->ProcessData(bytes, 2, false);
    other->ProcessData(bytes, 2, false);
    EXPECT_TRUE(sensor.Of(1).mPoints.empty());
    EXPECT_TRUE(other.Of(1).mPoints.empty()); // the idle copy is one for all sensors
    mHardware->SetExperimentIdle(false);
    // Starting the other sensor is enough: the first one is not started again, yet its next
    // sample, 7, gets through. The sample sent while idle is dropped and not delivered later.
    other->StartSampling();
    sensor->ProcessData(bytes, 2, false);
    EXPECT_EQ(sensor.Of(1).Values(), (std::vector<double>{7}));

    // Internal, invalid and disabled measurements hand nothing on; enabled again, they do.
    OrvekMeasurement *measurement = sensor->FindMeasurement(1);
    // Each step sets one obstacle and removes the other two: internal at step 0, invalid at step
    // 1, disabled at step 2. So each state is shown to block by itself.
    for (int step = 0; step < 3; ++step) {
        measurement->SetInternal(step == 0);
        measurement->SetValid(step != 1);
        measurement->SetDisabled(step == 2);
        ZPointEx<double> point(1, 2);
        measurement->OnReceiveData(&point, 1);
    }
    // After the last step the measurement is valid and not internal, so this is the one obstacle
    // left.
    measurement->SetDisabled(false);
    ZPointEx<double> point(1, 2);
    measurement->OnReceiveData(&point, 0); // a count of 0 is passed on as it is
    // One block is the sample 7 from above, the other the call with count 0; the three blocked
    // calls add none.
    EXPECT_EQ(sensor.Of(1).mBlocks, 2);
}

TEST_F(OrvekSensorProcessingTest, Zeroing) {
    ComputedSensor &sensor = Attach(QStringLiteral(R"(<Sensor ID="4402" DefaultRate="10Hz" SupportsTareCmd="1">
        <Measurement ID="1" Type="RawDigital" DataSize="2" Internal="1"/>
        <Measurement ID="2" Type="LinearConv" Inputs="1" Params="0.5,3" OffsetZero="1"/></Sensor>)"));
    // The conversion gives 0.5 * 500 + 3 = 253 for this reading, so the offset that brings it to
    // zero is -253.
    mInterface->mReading = 500;
    ASSERT_TRUE(sensor->ZeroSensor());
    EXPECT_EQ(mInterface->mReads, 2);
    EXPECT_EQ(mInterface->mLog, QStringList{QStringLiteral("tare %1").arg(mInterface->GetChannelList().at(0)->GetChannelID())});
    // The single readings must leave no trace: the sample count is back at 0 and the macro is no
    // longer in one-shot mode, so the run below starts like any other.
    EXPECT_EQ(sensor->GetSampleNumber(), 0);
    EXPECT_FALSE(sensor.Macro(1)->IsOneShot());
    EXPECT_NEAR(sensor->FindMeasurement(2)->GetOffsetZeroValue(), -253, 1e-12);
    // With the offset of -253 these become 253 - 253 = 0 and 258 - 253 = 5.
    const quint16 samples[] = {500, 510};
    sensor->StartSampling();
    sensor->ProcessData(reinterpret_cast<const unsigned char *>(samples), 4, false);
    EXPECT_EQ(sensor.Of(2).Values(), (std::vector<double>{0, 5}));

    // While sampling the next values become zero.
    ASSERT_EQ(mHardware->StartSampling(false), 0);
    ASSERT_TRUE(sensor->ZeroSensor());
    // The same 510 that gave 5 above now gives 0, so the new offset comes from this block.
    sensor->ProcessData(reinterpret_cast<const unsigned char *>(samples + 1), 2, false);
    EXPECT_EQ(sensor.Of(2).Values().back(), 0);
    mHardware->StopSampling(false, false);
    EXPECT_TRUE(sensor->UnzeroSensor());
    EXPECT_EQ(sensor->FindMeasurement(2)->GetOffsetZeroValue(), 0);

    ComputedSensor loose(QString::fromUtf8(sTwoByteSensor).arg(QString()));
    EXPECT_FALSE(loose->ZeroSensor()); // no interface
}

TEST_F(OrvekSensorProcessingTest, ZeroOnReadRestartsTheCount) {
    // A rotary sensor that keeps its position over runs is zeroed by a read.
    ComputedSensor &sensor = Attach(QStringLiteral(R"(<Sensor ID="4403" DefaultRate="10Hz" ZeroOnRead="1">
        <Measurement ID="1" Type="RawDigital" DataSize="2"/>
        <Measurement ID="2" Type="RotaryPos" Inputs="1" Params="1,1" CanChangeSign="1"/></Sensor>)"));
    // Keeps the position when a run starts, so that the restart of the count seen below can come
    // only from the zeroing.
    sensor->GetMacroManager().SetZeroOnStart(false);
    const quint16 counts[] = {3, 4};
    sensor->ProcessData(reinterpret_cast<const unsigned char *>(counts), 4, false);
    // The position adds up the counts: 3 + 4 = 7.
    EXPECT_EQ(sensor.Of(2).Values().back(), 7);
    // A reading of 0 adds nothing to the position by itself.
    mInterface->mReading = 0;
    ASSERT_TRUE(sensor->ZeroSensor());
    // Zeroing must leave this setting as the user had it.
    EXPECT_FALSE(sensor->GetMacroManager().GetZeroOnStart());
    sensor->ProcessData(reinterpret_cast<const unsigned char *>(counts), 2, false);
    // The position starts anew at 3; without the zeroing it would be 7 + 3 = 10.
    EXPECT_EQ(sensor.Of(2).Values().back(), 3);

    // Change of sign goes to the measurements that offer it.
    EXPECT_TRUE(sensor->HasChangeSign());
    EXPECT_FALSE(sensor->GetChangeSign());
    sensor->SetChangeSign(true);
    EXPECT_TRUE(sensor->GetChangeSign());
    EXPECT_FALSE(sensor.Macro(1)->GetChangeSign());
    // The sign applies to the whole position, 3 + 3 = 6 turned to -6. If it applied to the new
    // count alone, the result would be 3 - 3 = 0.
    sensor->ProcessData(reinterpret_cast<const unsigned char *>(counts), 2, false);
    EXPECT_EQ(sensor.Of(2).Values().back(), -6);
}

TEST_F(OrvekSensorProcessingTest, ValidityBitsShowAndHideMeasurements) {
    ComputedSensor &sensor = Attach(QStringLiteral(R"(<Sensor ID="4404" DefaultRate="10Hz">
        <Measurement ID="1" Type="RawDigital" DataSize="2"/>
        <Measurement ID="2" Type="RawDigital" DataSize="2"/>
        <Measurement ID="3" Type="LinearConv" Inputs="2" Params="1,0"/>
        <SupportedCmd ID="64" Size="1"/></Sensor>)"));
    ASSERT_TRUE(sensor->IsSensorConnected());
    // The lowest bit stands for measurement 1 and the next for measurement 2. Measurement 3 has no
    // bit of its own here: it is computed from 2 and follows it. The invalid events come before
    // the valid ones.
    mInterface->mBits = 0b01;
    sensor->InitMeasurementValidity();
    EXPECT_EQ(mEvents.mEvents, (QStringList{"invalid 2", "invalid 3", "valid 1"}));
    EXPECT_FALSE(sensor->FindMeasurement(3)->IsValid());
    mEvents.mEvents.clear();
    // The bits are unchanged, so polling raises no event.
    sensor->PollForConnections();
    EXPECT_TRUE(mEvents.mEvents.isEmpty());
    // Both bits flip, and measurement 3 comes back together with its input.
    mInterface->mBits = 0b10;
    sensor->PollForConnections();
    EXPECT_EQ(mEvents.mEvents, (QStringList{"invalid 1", "valid 2", "valid 3"}));
    EXPECT_TRUE(sensor->FindMeasurement(3)->IsVisible());
}

TEST_F(OrvekSensorProcessingTest, Constants) {
    // Sensor 236 keeps its constant in its own memory.
    ComputedSensor &sensor = Attach(QStringLiteral(R"(<Sensor ID="236" DefaultRate="10Hz">
        <Measurement ID="1" Type="Constant" Value="343" IsRange="1" Values="A:343:B:343.5"/>
        <Measurement ID="2" Type="RawDigital" DataSize="2" RangeSettingsDigitsCounts="1|1:4"/></Sensor>)"));
    const int channel = mInterface->GetChannelList().at(0)->GetChannelID();
    OrvekMeasurement *constant = sensor->FindMeasurement(1);
    // The probe does not keep what is written, so the value to be read back later is set by hand.
    mInterface->mMemory = 343.5f;
    constant->SetConstantValue(343.5);
    // The command, then the value as struct.pack('<f', 343.5).
    EXPECT_EQ(mInterface->mLog.mid(0, 2), (QStringList{QStringLiteral("write %1 33").arg(channel),
                                                       QStringLiteral("write %1 00c0ab43").arg(channel)}));
    // Leaves just the traffic of the getter for the next check.
    mInterface->mLog.clear();
    // The getter asks the sensor again: a command byte goes out, then four bytes are read back.
    EXPECT_EQ(constant->GetConstantValue(), 343.5);
    EXPECT_EQ(mInterface->mLog, (QStringList{QStringLiteral("write %1 36").arg(channel), QStringLiteral("read %1 4").arg(channel)}));
    // The range follows: its digits go to the measurements it controls.
    EXPECT_EQ(constant->GetRangeSettingsIndex(), 1);
    // 343.5 is the second entry of the Values list, hence index 1, and that range asks for 4
    // digits.
    EXPECT_EQ(sensor->FindMeasurement(2)->GetDisplayDigitsCount(), 4);
    EXPECT_EQ(mEvents.mEvents, QStringList{"constant 1"});

    mEvents.mEvents.clear();
    sensor->NotifyConstantMeasurementChanged(nullptr);
    EXPECT_EQ(mEvents.mEvents, QStringList{"constant -1"});

    // A constant that is the slope of another measurement's calibration.
    ComputedSensor cell(QStringLiteral(R"(<Sensor ID="4405">
        <Measurement ID="1" Type="RawDigital" DataSize="2"/>
        <Measurement ID="2" Type="UserCal" Inputs="1" Params="0,0,4,10"/>
        <Measurement ID="3" Type="Constant" Value="1" CalibrationID="2"/>
        <Measurement ID="4" Type="Constant" Value="1" CalibrationID="9"/></Sensor>)"));
    // The calibration runs through the points (0, 0) and (4, 10), so its slope is 10 / 4 = 2.5.
    // The constant's own Value of 1 does not count.
    OrvekMeasurement *slope = cell->FindMeasurement(3);
    EXPECT_EQ(slope->GetConstantValue(), 2.5);
    mEvents.mEvents.clear();
    // The second point keeps its 10 and its 4 moves to 10 / 5 = 2, which gives the new slope.
    slope->SetConstantValue(5.0);
    EXPECT_EQ(cell.Macro(2)->GetConstant(2), 2.0);
    // No finite position of the second point gives a slope of 0 while it keeps its 10.
    slope->SetConstantValue(0.0); // leaves the calibration, still tells the sensor
    EXPECT_EQ(cell.Macro(2)->GetConstant(2), 2.0);
    EXPECT_EQ(mEvents.mEvents, (QStringList{"constant 3", "constant 3"}));
    // The value reaches the measurement's own macro, but the getter looks to the calibration and
    // answers 0.0 when there is none with that ID.
    cell->FindMeasurement(4)->SetConstantValue(2.0); // no such calibration: not told
    EXPECT_EQ(mEvents.mEvents.size(), 2);
    EXPECT_EQ(cell.Macro(4)->GetPoint().y, 2.0);
    EXPECT_EQ(cell->FindMeasurement(4)->GetConstantValue(), 0.0);
}

TEST_F(OrvekSensorProcessingTest, TimeBase) {
    // Needs no interface: the answers below come from the datasheet alone.
    ComputedSensor sensor(QStringLiteral(R"(<Sensor ID="23008" DefaultRate="2Hz">
        <Measurement ID="0" Type="RawDigital" DataSize="2"/>
        <Measurement ID="1" Type="Constant" Value="0.5"/>
        <Measurement ID="2" Type="Rate" Inputs="0" IndMeasType="Wavelength"/></Sensor>)"));
    EXPECT_EQ(sensor->FindMeasurement(0)->GetRegularTimeInterval(), 0.5);
    EXPECT_EQ(sensor->FindMeasurement(2)->GetRegularTimeInterval(), 0.0); // a rate is irregular
    EXPECT_EQ(sensor->FindMeasurement(0)->GetIndependentVariableType(), ZData::IndependentVariableType::Time);
    EXPECT_EQ(sensor->FindMeasurement(0)->GetIndependentVariableDefaultAccuracy(), 0.005);
    // Inputs names a measurement ID, so "0" is a real input and must not be taken for none.
    EXPECT_EQ(sensor->FindMeasurement(2)->GetInputMeasurement(), sensor->FindMeasurement(0));
    EXPECT_TRUE(sensor->FindMeasurement(0)->IsFirstValueOnInterval());
    // The check after this means something only once the smoothing was accepted.
    ASSERT_TRUE(sensor->FindMeasurement(0)->SetSmoothing(3));
    EXPECT_FALSE(sensor->FindMeasurement(0)->IsFirstValueOnInterval());
}
