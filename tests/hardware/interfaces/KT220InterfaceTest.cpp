/*
 * Runs a KT220Interface over a fake serial port and checks both directions of its traffic. Sensors
 * are placed on channels with Put; SendSampleState or PreStartSampling then configures the device,
 * and the bytes that reach mPort are compared with layouts packed independently in Python. For
 * input, StartSampling opens a run, Feed queues raw record bytes, and PollForData decodes them
 * into the sensors, where Latest reads the result. Overflow errors collect in the fixture's
 * mErrors, and the trigger state comes from the shared mHardware.
 */
#include "hardware/interfaces/KT220Interface.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "devicecomm/legacy/KT220Driver.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/core/OrvekTriggerState.h"
#include "hardware/core/QuorvEventArgs.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/interfaces/QuadrelTestEvents.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekSensor.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/TestPaths.h"

#include "LegacyInterfaceFixture.h"

#include "../../devicecomm/legacy/LegacyFakes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The interface over a port whose far end takes commands silently and feeds records on request.
class KT220InterfaceTest : public LegacyInterfaceFixture<KT220Interface> {
protected:
    KT220InterfaceTest() : LegacyInterfaceFixture(5) {}
    // Returns NaN when there is no macro to read, and NaN fails both EXPECT_NEAR and EXPECT_EQ, so
    // a missing value cannot pass for a real one. Validity is not checked here, so a macro without
    // a decoded point may also read as 0.
    static double Latest(OrvekSensor *sensor, int measurement = 0) {
        auto *m = dynamic_cast<OrvekMeasurement *>(sensor->Measurements().at(measurement));
        return m && m->GetMacro() ? m->GetMacro()->GetPoint().y : std::nan("");
    }
};

// Sends three setups in a row and clears mWritten between them, so each captured string holds one
// complete setup of 22 bytes: 5 for the trigger, 3 for the inputs, 12 for the periods and 2 for
// the resolution.
TEST_F(KT220InterfaceTest, SampleStateSelectsInputsGainsAndPeriods) {
    OrvekSensor *a = Put(0, 6001, 0.01, 1);
    OrvekSensor *c = Put(2, 6001, 0.01, 0);
    ASSERT_TRUE(a && c);
    ASSERT_TRUE(mInterface->SendSampleState());
    EXPECT_EQ(mInterface->GetAnalogCount(), 2);
    EXPECT_EQ(mInterface->GetScale(0), 10.0);
    EXPECT_EQ(mInterface->GetScale(1), 1.0);
    const QByteArray first = mPort.AllWritten();

    // A 100x gain is sent as 10x on input B and decoded with the scale of 10x.
    mPort.mWritten.clear();
    // The new sensor's 0.0005 s becomes the period of the whole setup: the first period field
    // drops from 10000 to 500 microseconds, and the analog byte gains the bit 0x08.
    OrvekSensor *b = Put(1, 6001, 0.0005, 2);
    ASSERT_TRUE(b);
    ASSERT_TRUE(mInterface->SendSampleState());
    EXPECT_EQ(b->GetGainIndex(), 1);
    EXPECT_EQ(mInterface->GetScale(1), 10.0);
    const QByteArray second = mPort.AllWritten();

    // With a counter on the first digital input and a timer on the second: timing runs.
    mPort.mWritten.clear();
    // Taking input B away brings the analog byte back to 0x12, so the third setup differs from the
    // first just in the digital byte and in the 2000 microseconds that come from the counter's
    // 0.002 s.
    mInterface->RemoveSensor(mInterface->GetChannelList().at(1), false, false, nullptr);
    OrvekSensor *counter = Put(3, 5005, 0.002);
    ASSERT_TRUE(counter);
    ASSERT_TRUE(mInterface->SendSampleState());
    EXPECT_EQ(mInterface->GetDigitalCount(), 1);
    const QByteArray third = mPort.AllWritten();

    // The '>' formats are big-endian and unpadded. The tuple fills the two 32-bit fields and the
    // 16-bit field of the 0x12 command, and a zero byte closes it.
    const QString script = QStringLiteral(R"(
import struct, sys
def state(analog, digital, periods, resolution):
    return (struct.pack('>BBBh', 0x13, 0, 0, 0) + struct.pack('>BBB', 0x11, analog, digital)
            + struct.pack('>BIIHB', 0x12, *periods, 0) + struct.pack('>BB', 0x14, resolution))
print(state(0x12, 0, (10000, 1, 0), 0).hex())
print(state(0x12 | 0x08, 0, (int(0.0005 * 1e6), 1, 0), 0).hex())
print(state(0x12, 0x10, (2000, 1, 0), 0).hex())
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out));
    const QList<QByteArray> expected = out.trimmed().split('\n');
    // Has to be an ASSERT, because the lines below index three entries.
    ASSERT_EQ(expected.size(), 3);
    EXPECT_EQ(first.toHex(), expected[0]);
    EXPECT_EQ(second.toHex(), expected[1]);
    EXPECT_EQ(third.toHex(), expected[2]);

    // Without a driver attached, each step of a run must report failure through its return value.
    KT220Interface unattached;
    EXPECT_FALSE(unattached.SendSampleState());
    EXPECT_FALSE(unattached.PreStartSampling());
    EXPECT_FALSE(unattached.StartSampling(0));
    EXPECT_FALSE(unattached.StopSampling());
}

// One stream is fed in three pieces, so a record cut by a read has to be kept until its remaining
// bytes arrive. The records are 9, 5, 1 and 9 bytes long, 24 in all.
TEST_F(KT220InterfaceTest, RecordsDecodeIntoTheSensorsAcrossReads) {
    OrvekSensor *a = Put(0, 6001, 0.01, 0);
    OrvekSensor *c = Put(2, 6001, 0.01, 0);
    OrvekSensor *rotary = Put(3, 1131, 0.01);
    ASSERT_TRUE(a && c && rotary);
    // Must come before StartSampling: the counts that fix the length of a sample record are set up
    // here. Two analog and two digital words make 1 + 4 * 2 = 9 bytes.
    ASSERT_TRUE(mInterface->PreStartSampling());
    EXPECT_EQ(mInterface->GetDigitalCount(), 2); // the rotary sensor takes both inputs
    ASSERT_TRUE(mInterface->StartSampling(0));
    EXPECT_EQ(mPort.mWritten.last(), QByteArray("\x21"));

    QByteArray stream;
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import struct, sys
s = struct.pack('>Bhhhh', 0x10, 0x7FFF, -3277, 500, 120)   # sample: A, C, rotary pair
s += struct.pack('>BI', 0xF0, 0)                            # ignored
s += b'\x33'                                                 # unknown, one byte
s += struct.pack('>Bhhhh', 0x11, 16384, 0, -7, 3)
sys.stdout.write(s.hex())
)"), &out));
    stream = QByteArray::fromHex(out);
    // Cut inside the first record, then inside the last.
    mPort.Feed(stream.left(4));
    // Four of the nine bytes are in, so nothing may be decoded yet. Latest may give NaN or 0 at
    // this point, and both are accepted.
    mInterface->PollForData();
    EXPECT_TRUE(std::isnan(Latest(a)) || Latest(a) == 0.0);
    // Bytes 4 to 16 finish the first record, cover the ignored one and the unknown byte, and end
    // two bytes into the last record. A wrong skip length would show up as wrong values after the
    // next feed.
    mPort.Feed(stream.mid(4, 13));
    mInterface->PollForData();
    // At gain index 0 a raw count is divided by 3276.8, so 32767 reads as about 9.9997.
    EXPECT_NEAR(Latest(a), 32767 / 3276.8, 1e-9);
    EXPECT_NEAR(Latest(c), -3277 / 3276.8, 1e-9);
    // The rotary value is the first word minus the second: 380 here, and -7 - 3 = -10 after the
    // last record.
    EXPECT_EQ(Latest(rotary), 500 - 120);
    mPort.Feed(stream.mid(17));
    mInterface->PollForData();
    EXPECT_NEAR(Latest(a), 16384 / 3276.8, 1e-9);
    EXPECT_EQ(Latest(rotary), -10);
    EXPECT_TRUE(mErrors->mCodes.empty());

    // The end marker without a trigger: error 3, the run stopped, the rest dropped.
    MessageCapture capture;
    // A complete sample record follows the marker. Its first word is 1, so the unchanged value of
    // 16384 / 3276.8 = 5 below proves that it was not decoded.
    mPort.Feed(QByteArray("\x62", 1) + QByteArray::fromHex("1100010001000100010000"));
    mInterface->PollForData();
    EXPECT_EQ(mErrors->mCodes, std::vector<int>{3});
    EXPECT_EQ(mPort.mWritten.last(), QByteArray("\x22"));
    EXPECT_TRUE(capture.Texts().contains(QStringLiteral("KT220 hardware overflow error")));
    EXPECT_NEAR(Latest(a), 16384 / 3276.8, 1e-9);

    // A failed read is an overflow of the driver.
    mPort.mReadFails = true;
    mPort.Feed("x");
    mInterface->PollForData();
    // Both kinds of overflow raise code 3; the message text is what tells them apart.
    EXPECT_EQ(mErrors->mCodes, (std::vector<int>{3, 3}));
    EXPECT_TRUE(capture.Texts().contains(QStringLiteral("KT220 driver overflow error")));
}

// Gain indexes 1 and 2 give the same value, about 0.99997 for a raw 32767, since the highest gain
// is lowered to 10x before decoding.
TEST_F(KT220InterfaceTest, GainsScaleTheRawValue) {
    const struct {
        int gain;
        double value;
    } cases[] = {{0, 32767 / 3276.8}, {1, 32767 / 3276.8 / 10}, {2, 32767 / 3276.8 / 10}};
    for (const auto &c : cases) {
        OrvekSensor *a = Put(0, 6001, 0.01, c.gain);
        ASSERT_TRUE(a);
        ASSERT_TRUE(mInterface->PreStartSampling());
        ASSERT_TRUE(mInterface->StartSampling(0));
        // With a single analog input a sample record is three bytes: the code 0x10 and one
        // big-endian word.
        mPort.Feed(QByteArray::fromHex("107fff"));
        mInterface->PollForData();
        EXPECT_NEAR(Latest(a), c.value, 1e-9) << c.gain;
        mInterface->StopSampling();
        // Empties the channel so that the next pass again has one input and the three-byte record
        // still fits.
        mInterface->RemoveSensor(mInterface->GetChannelList().at(0), false, false, nullptr);
    }
}

TEST_F(KT220InterfaceTest, SamplePeriodsAreBoundedAndWholeMicroseconds) {
    OrvekSensor *a = Put(0, 6001, 0.01);
    ASSERT_TRUE(a);
    // One analog sensor may go down to 50 microseconds and up to 3600 s. Fractions of a
    // microsecond are cut, not rounded: 12345.6789 becomes 12345, where rounding would give 12346.
    // NaN falls to the minimum.
    const struct {
        double requested, validated;
    } single[] = {{0.00004, 0.00005}, {5000, 3600}, {0.0123456789, 0.012345}, {std::nan(""), 0.00005}};
    for (const auto &p : single)
        EXPECT_DOUBLE_EQ(mInterface->ValidateSamplePeriod(a, p.requested, false), p.validated) << p.requested;
    OrvekSensor *b = Put(1, 6001, 0.01);
    ASSERT_TRUE(b);
    // A second analog sensor doubles the shortest period to 100 microseconds, so 80 is raised.
    EXPECT_DOUBLE_EQ(mInterface->ValidateSamplePeriod(a, 0.00008, false), 0.0001);
    EXPECT_EQ(mInterface->ValidateSamplePeriod(nullptr, 1.0, false), 0.0);
    // The sensor asked about is left out of its own list.
    const Quorv::SensorCollection shared = mInterface->GetSensorsWithAssociatedSampleRates(a);
    ASSERT_EQ(shared.size(), 1);
    EXPECT_EQ(shared.first(), b);
}

} // namespace

namespace {

// Input changes become digital events for the sensor on the input: a photogate times the block
// between its two edges. A timer's result goes to the sensor on channel 3.
TEST_F(KT220InterfaceTest, InputChangesAndTimingResultsReachTheirSensors) {
    // Channel 4 is input 1, so the input 0 change at 1.3 s must not reach this gate; taken as the
    // start of the block, it would give 0.7 instead of 0.75.
    OrvekSensor *gate = Put(4, 3002, 0.01);
    ASSERT_TRUE(gate);
    ASSERT_TRUE(mInterface->PreStartSampling());
    ASSERT_TRUE(mInterface->StartSampling(0));
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import struct, sys
s = struct.pack('>BI', 0x2D, 12500)   # input 1 low at 1.25 s
s += struct.pack('>BI', 0x2C, 13000)  # input 0 low too: not the gate's
s += struct.pack('>BI', 0x2E, 20000)  # input 1 high at 2 s
sys.stdout.write(s.hex())
)"), &out));
    mPort.Feed(QByteArray::fromHex(out));
    mInterface->PollForData();
    auto *m = dynamic_cast<OrvekMeasurement *>(gate->Measurements().at(0));
    ASSERT_TRUE(m && m->GetMacro()->IsValid());
    // The point is stamped with the closing edge, 20000 ticks of 100 microseconds, and its value
    // is 2.0 - 1.25.
    EXPECT_DOUBLE_EQ(m->GetMacro()->GetPoint().x, 2.0);
    EXPECT_DOUBLE_EQ(m->GetMacro()->GetPoint().y, 0.75);
    mInterface->StopSampling();

    mInterface->RemoveSensor(mInterface->GetChannelList().at(4), false, false, nullptr);
    OrvekSensor *timer = Put(3, 21130, 0.01);
    ASSERT_TRUE(timer);
    ASSERT_TRUE(mInterface->PreStartSampling());
    ASSERT_TRUE(mInterface->StartSampling(0));
    mPort.Feed(QByteArray::fromHex("51ff0e00000000"));
    mInterface->PollForData();
    // The timer word is unsigned: 0xFF0E reads as 65294, whereas a signed reading would give -242.
    EXPECT_EQ(Latest(timer), 0xFF0E);
}

// A fast counter that is the trigger's source arms the interface's trigger at the analog count;
// the end marker then completes the block instead of failing the run.
TEST_F(KT220InterfaceTest, ATriggeredRunEndsItsBlockAtTheMarker) {
    OrvekSensor *a = Put(0, 6001, 0.001);
    OrvekSensor *counter = Put(3, 5006, 0.001);
    ASSERT_TRUE(a && counter);
    auto *trigger = static_cast<OrvekTriggerState *>(mHardware->GetTriggerState());
    // The third case differs from the first by its period alone: at 10 ms the trigger is not put
    // into the device.
    const struct {
        ZData::TriggerMode::Enum mode;
        double period;
        bool armed;
    } cases[] = {{ZData::TriggerMode::Rising, 0.001, true},
                 {ZData::TriggerMode::Falling, 0.001, true},
                 {ZData::TriggerMode::Rising, 0.01, false}};
    QByteArray sent;
    for (const auto &c : cases) {
        counter->SetSamplePeriod(c.period);
        ASSERT_TRUE(trigger->SetMode(c.mode, counter->FindMeasurement(0), true, 3.0, 0.001, 0.001));
        mPort.mWritten.clear();
        ASSERT_TRUE(mInterface->SendSampleState());
        EXPECT_EQ(trigger->IsUsingHardwareTrigger(), c.armed);
        // Disarmed first; armed last, after the resolution.
        EXPECT_EQ(mPort.mWritten.first(), QByteArray::fromHex("1300000000"));
        // The last write is the arming command when armed, otherwise the resolution command 14 00.
        // The level 3.0 becomes int(3.0 * 204.7) = 614, so the rising case ends with 13 01 01 02
        // 66.
        sent += mPort.mWritten.last();
    }
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import struct, sys
level = int(3.0 * 204.7)
arm = lambda rising: struct.pack('>BBBh', 0x13, 1, rising, level)
sys.stdout.write((arm(1) + arm(0) + struct.pack('>BB', 0x14, 0)).hex())
)"), &out));
    EXPECT_EQ(sent.toHex(), out);

    // The last case left the counter at 10 ms, which would keep the trigger from being armed.
    counter->SetSamplePeriod(0.001);
    ASSERT_TRUE(trigger->SetMode(ZData::TriggerMode::Rising, counter->FindMeasurement(0), true, 3.0, 0.001, 0.001));
    ASSERT_TRUE(mInterface->PreStartSampling());
    ASSERT_TRUE(mInterface->StartSampling(0));
    EXPECT_FALSE(trigger->IsTriggered());
    // One full record of an analog and a counter word, the end marker, then four bytes of a record
    // that would need five. The marker has to finish the burst without raising code 3.
    mPort.Feed(QByteArray::fromHex("1040000005") + QByteArray("\x62", 1) + QByteArray::fromHex("10400000"));
    mInterface->PollForData();
    EXPECT_TRUE(trigger->IsTriggered());
    EXPECT_TRUE(a->IsBurstComplete());
    EXPECT_TRUE(mErrors->mCodes.empty());
    trigger->HardReset();
}

} // namespace
