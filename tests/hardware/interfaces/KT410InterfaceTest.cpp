/*
 * Runs a KT410Interface against KT410Peer, which answers on the fake port and records the six-byte
 * commands and data blocks it receives. Setup tests compare the 32-byte block from
 * SendSampleState, and the entries derived with it, with layouts built in Python. Streaming tests
 * go through PreStartSampling, StartSampling, Feed and PollForData and read the decoded values
 * from the sensors. Further tests cover hardware triggers, period limits, the signal output,
 * single readings and switching between serial and USB drivers.
 */
#include "hardware/interfaces/KT410Interface.h"

#include "base/MessageCapture.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/PythonRunner.h"
#include "devicecomm/legacy/KT410Driver.h"
#include "hardware/core/InterfaceClassTable.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/core/OrvekTriggerState.h"
#include "hardware/core/QuorvEventArgs.h"
#include "hardware/interfaces/OrvekDigitalInterface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/interfaces/QuadrelTestEvents.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekOutput.h"
#include "hardware/sensors/OrvekSensor.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/NameValuePairVector.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/TestPaths.h"

#include "LegacyInterfaceFixture.h"

#include "../../devicecomm/legacy/LegacyFakes.h"

#include <gtest/gtest.h>

#include <QMap>

#include <cmath>

namespace {

// The KT410's serial side: INQUIRY (one byte 0x01) answers its 36 bytes, a data block after a
// command block gets the status byte 0, a read command (0x08) gets mReadAnswer.
struct KT410Peer {
    // A test may replace this at any point; the next read command returns the new bytes.
    QByteArray mReadAnswer = QByteArray(32, '\0');
    QList<QByteArray> mCommands;
    QList<QByteArray> mBlocks;
    // The kind of write is told by its length alone, so this works as long as no data block is one
    // or six bytes long. Setup blocks are 32.
    QByteArray operator()(const QByteArray &written, int) {
        if (written == QByteArray(1, '\x01')) {
            QByteArray answer(36, '\0');
            // Each text replaces as many bytes as it has letters, which keeps the answer at 36
            // bytes with zeros between the fields.
            answer.replace(0, 5, "Orvek");
            answer.replace(8, 5, "KT410");
            answer.replace(24, 4, "U1.2");
            return answer;
        }
        if (written.size() == 6) {
            mCommands.append(written);
            // Commands other than the read get no answer of their own; for a setup the status byte
            // follows the data block.
            return written.at(0) == 0x08 ? mReadAnswer : QByteArray();
        }
        mBlocks.append(written);
        return QByteArray(1, '\0');
    }
};

class KT410InterfaceTest : public LegacyInterfaceFixture<KT410Interface> {
protected:
    // The callback looks mPeer up through this at each call, so changes made by a test take
    // effect. mPeer is constructed after the base class, so the callback may run only once the
    // fixture is complete.
    KT410InterfaceTest() : LegacyInterfaceFixture(10, [this](const QByteArray &w, int baud) { return mPeer(w, baud); }) {}
    // Unlike a plain read of the point, this gives NaN until the macro is valid, which lets the
    // tests tell "nothing decoded yet" from a real zero.
    static double Latest(OrvekSensor *sensor, int measurement = 0) {
        auto *m = dynamic_cast<OrvekMeasurement *>(sensor->Measurements().at(measurement));
        return m && m->GetMacro() && m->GetMacro()->IsValid() ? m->GetMacro()->GetPoint().y : std::nan("");
    }
    // Runs a script that prints hex and returns the bytes. It uses EXPECT because an ASSERT cannot
    // be used in a function that returns a value.
    QByteArray Fed(const QString &python) {
        QByteArray out;
        EXPECT_TRUE(RunPython(QStringLiteral("import struct, sys\n") + python, &out));
        return QByteArray::fromHex(out.trimmed());
    }

    KT410Peer mPeer;
};

// Python lays the 32-byte block out from its fields and sums it; the interface must agree byte
// for byte, and keep the value slots the stream will carry.
TEST_F(KT410InterfaceTest, SetupBlocksMatchTheDeviceLayout) {
    // One row of sensors to place; a resolution of 0 leaves the sensor's own setting alone.
    struct Placement {
        int channel, id;
        double period;
        int gain = 0, resolution = 0;
    };
    const struct Case {
        const char *name;
        std::vector<Placement> sensors;
        bool customTimer;
        // Three bits per analog entry go into the first word, the first entry lowest: 0, 5, 1, 2
        // in the monitor case packs to 0x0468. The monitor sensor fills two entries, which is why
        // three analog sensors count as 4.
        std::vector<int> codes; // of every entry, analog then digital
        int analog;
    } cases[] = {
        {"gains", {{0, 6001, 0.1, 1}, {2, 6001, 0.1, 0}}, false, {0, 2}, 2},
        {"empty", {}, false, {}, 0},
        {"period", {{1, 6001, 0.02}}, false, {1}, 1},
        {"monitor", {{0, 6001, 0.01}, {1, 20129, 0.01, 2}, {2, 6001, 0.01}, {5, 5005, 0.01}}, false, {0, 5, 1, 2, 0}, 4},
        {"timer", {{5, 21130, 0.05}}, false, {}, 0},
        {"rotary", {{7, 21131, 0.1, 0, 1440}}, false, {2, 3}, 0},
        {"coarse", {{5, 21131, 0.1, 0, 360}}, false, {0, 1}, 0},
        {"pair", {{3, 20302, 0.001}, {4, 6001, 0.001}, {8, 3002, 0.1}}, false, {5, 4}, 2},
        {"timers", {}, true, {}, 0},
    };
    // The packed fields take 17 bytes and 15 zeros fill the block to 32, with the inverted sum of
    // the first 31 in the last byte. An empty setup still has timing 1, so its checksum is 0xFE.
    // In the pair case 100 microseconds times 10 makes the 1 ms period; in the timer case 50 ms
    // gives 50000 // 200 + 1 = 251.
    const QByteArray reference = [&] {
        QByteArray out;
        EXPECT_TRUE(RunPython(QStringLiteral(R"(
import struct
def block(codes=0, n=0, gain=0, b4=0, b5=0, p=(0, 0), timing=1, b16=0):
    b = bytearray(struct.pack('>HBBBBIIHB', codes, n, gain, b4, b5, p[0], p[1], timing, b16)) + bytearray(15)
    b[31] = ~sum(b[:31]) & 0xFF
    return b.hex()
cases = {
    'gains': block(codes=2 << 3 | 0, n=2, gain=0x01, p=(100000, 1)),
    'empty': block(),
    'period': block(codes=1, n=1, p=(20000, 1)),
    'monitor': block(codes=((2 << 3 | 1) << 3 | 5) << 3 | 0, n=4, gain=2 << 2, b4=0x10, p=(10000, 1)),
    'timer': block(b5=1, p=(100, 0), timing=50000 // 200 + 1),
    'rotary': block(b4=0xC0, b16=0xCC, p=(100000, 1)),
    'coarse': block(b4=0x30, b16=0x03, p=(100000, 1)),
    'pair': block(codes=4 << 3 | 5, n=2, b4=0x08, p=(100, 1000 // 100)),
    'timers': block(b4=0x0F, p=(100, 0)),
}
for k, v in cases.items():
    print(k, v)
)"),
                              &out));
        return out;
    }();
    QMap<QString, QByteArray> expected;
    for (const QByteArray &line : reference.trimmed().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            expected.insert(QString::fromLatin1(parts[0]), parts[1]);
    }
    // Catches a lost or unparsable line. A name missing from the script would yield an empty
    // string below and fail the comparison.
    ASSERT_EQ(expected.size(), int(std::size(cases)));

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from empty channels, since all of them share one interface.
        for (int i = 0; i < 10; ++i)
            mInterface->RemoveSensor(mInterface->GetChannelList().at(i), false, false, nullptr);
        for (const Placement &p : c.sensors) {
            OrvekSensor *sensor = Put(p.channel, p.id, p.period, p.gain);
            ASSERT_NE(sensor, nullptr) << p.id;
            if (p.resolution)
                sensor->SetResolution(p.resolution);
        }
        // Nothing in the loop takes the custom timer away again, so a case that creates one has to
        // come last in the table.
        if (c.customTimer) {
            ASSERT_NE(mHardware->GetOrvekDigitalInterface()->CreateCustomTimer(QStringLiteral("T")), nullptr);
        }
        // Cleared after the sensors are in place, so that just the traffic of SendSampleState is
        // counted.
        mPeer.mBlocks.clear();
        mPeer.mCommands.clear();
        ASSERT_TRUE(mInterface->SendSampleState());
        ASSERT_EQ(mPeer.mBlocks.size(), 1);
        EXPECT_EQ(mPeer.mBlocks.first().toHex(), expected.value(QString::fromLatin1(c.name)));
        // Byte 4 of the command, 0x20, matches the 32 bytes of the block that follows.
        EXPECT_EQ(mPeer.mCommands, QList<QByteArray>{QByteArray::fromHex("0a8000002000")});
        std::vector<int> codes;
        for (const KT410Interface::Entry &entry : mInterface->GetEntries())
            codes.push_back(entry.mCode);
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(mInterface->GetAnalogCount(), c.analog);
    }
    KT410Interface unattached;
    EXPECT_FALSE(unattached.SendSampleState());
    EXPECT_FALSE(unattached.PreStartSampling());
    EXPECT_FALSE(unattached.StartSampling(0));
    EXPECT_FALSE(unattached.StopSampling());
}

// A refused block is sent three times, then the setup fails.
TEST_F(KT410InterfaceTest, ARefusedSetupIsTriedThreeTimes) {
    int refusals = 0;
    mPort.mPeer = [&](const QByteArray &written, int baud) {
        // Only setup blocks are refused, with the non-zero status 2; other writes still go to the
        // normal peer.
        if (written.size() == 32) {
            ++refusals;
            return QByteArray(1, '\x02');
        }
        return mPeer(written, baud);
    };
    EXPECT_FALSE(mInterface->SendSampleState());
    EXPECT_EQ(refusals, 3);
    // The count is checked before this call, because the peer is still refusing and would be asked
    // again.
    EXPECT_FALSE(mInterface->PreStartSampling());
}

// Records built with Python's struct, fed in pieces that cut them: each value lands in its
// sensor, digital events of a plain port reach the photogate, and the marker ends the run.
TEST_F(KT410InterfaceTest, StreamRecordsReachTheirSensorsAcrossPolls) {
    OrvekSensor *a = Put(0, 6001, 0.01, 1);
    OrvekSensor *monitor = Put(1, 20129, 0.01);
    OrvekSensor *counter = Put(5, 5006, 0.01);
    OrvekSensor *gate = Put(6, 3002, 0.01);
    OrvekSensor *rotary = Put(7, 1131, 0.01);
    ASSERT_TRUE(a && monitor && counter && gate && rotary);
    ASSERT_TRUE(mInterface->PreStartSampling());
    // Channels 5, 6 and 7 are ports 0, 1 and 2; the counter, the photogate and the rotary sensor
    // each put their port into a different mode.
    EXPECT_EQ(mInterface->GetPortMode(0), 2);
    EXPECT_EQ(mInterface->GetPortMode(1), 1);
    EXPECT_EQ(mInterface->GetPortMode(2), 4);
    ASSERT_TRUE(mInterface->StartSampling(0));
    EXPECT_EQ(mPeer.mCommands.last(), QByteArray::fromHex("020000000000"));

    // Slots: A, monitor (two words), counter, rotary (two words).
    const QByteArray stream = Fed(QStringLiteral(R"(
s = struct.pack('>Bhhhhhh', 0x10, 32767, 1000, -2000, 7, 500, 120)
s += struct.pack('>BI', 0xF0, 0)            # skipped
s += b'\x33'                                 # unknown: one byte
s += struct.pack('>BI', 0x2D, 10000)         # port 1 cleared at 1 s
s += struct.pack('>BHI', 0x50, 999, 0)       # a timer value for no port
s += struct.pack('>BI', 0x2F, 15000)         # port 1 set at 1.5 s
s += struct.pack('>Bhhhhhh', 0x11, -16384, -3277, 3277, 9, -7, 3)
sys.stdout.write(s.hex())
)"));
    // The records are 13, 5, 1, 5, 7, 5 and 13 bytes long, 49 in all. The cuts fall inside the
    // first sample, one byte before the end of the skipped record, and one byte before the end of
    // the timer record.
    const int cuts[] = {4, 17, 30, int(stream.size())};
    int from = 0;
    for (int cut : cuts) {
        mPort.Feed(stream.mid(from, cut - from));
        mInterface->PollForData();
        from = cut;
        if (cut == 4) {
            EXPECT_TRUE(std::isnan(Latest(a))) << "a cut record waits";
        } else if (cut == 17) {
            EXPECT_NEAR(Latest(a), 32767 / 3276.8 / 10, 1e-9);
            // The first monitor word is doubled and the second is not: 1000 gives about 0.61, and
            // -2000 gives about -0.61.
            EXPECT_NEAR(Latest(monitor, 0), 2 * 1000 / 3276.8, 1e-9);
            EXPECT_NEAR(Latest(monitor, 1), -2000 / 3276.8, 1e-9);
            EXPECT_TRUE(std::isnan(Latest(counter))) << "the counter's first count is its start";
            EXPECT_EQ(Latest(rotary), 500 - 120);
        }
    }
    // Skipped and unknown bytes count as received too.
    EXPECT_EQ(mInterface->GetTotalReceived(), stream.size());
    EXPECT_NEAR(Latest(a), -16384 / 3276.8 / 10, 1e-9);
    EXPECT_NEAR(Latest(monitor, 0), 2 * -3277 / 3276.8, 1e-9);
    // The counter reads 9, the second record's own count, not the difference from the 7 that
    // started it.
    EXPECT_EQ(Latest(counter), 9);
    EXPECT_EQ(Latest(rotary), -10);
    auto *gateMeasurement = dynamic_cast<OrvekMeasurement *>(gate->Measurements().at(0));
    ASSERT_TRUE(gateMeasurement && gateMeasurement->GetMacro()->IsValid());
    // Event times are in ticks of 100 microseconds: cleared at 10000 and set at 15000 gives a time
    // of 1.5 s and a duration of 0.5 s.
    EXPECT_DOUBLE_EQ(gateMeasurement->GetMacro()->GetPoint().x, 1.5);
    EXPECT_DOUBLE_EQ(gateMeasurement->GetMacro()->GetPoint().y, 0.5);
    EXPECT_TRUE(mErrors->mCodes.empty());

    // The marker without a trigger: error 3, the stop command, the rest dropped.
    MessageCapture capture;
    // Taken before the marker is fed. The 13 bytes behind the marker form a complete record, so an
    // unchanged sample number shows that it was dropped and not merely left waiting.
    const int samples = a->GetSampleNumber();
    mPort.Feed(QByteArray("\x62", 1) + QByteArray::fromHex("10000100010001000100010001"));
    mInterface->PollForData();
    EXPECT_EQ(mErrors->mCodes, std::vector<int>{3});
    EXPECT_EQ(mPeer.mCommands.last(), QByteArray::fromHex("050000000000"));
    EXPECT_TRUE(capture.Texts().contains(QStringLiteral("KT410 hardware overflow error")));
    EXPECT_EQ(a->GetSampleNumber(), samples);
}

// A fast edge trigger on a sampled input is armed in bytes 17 to 20; the marker then only ends
// the block.
TEST_F(KT410InterfaceTest, AFastTriggerIsArmedInTheDevice) {
    OrvekSensor *a = Put(0, 6001, 0.0001);
    OrvekSensor *b = Put(2, 6001, 0.0001);
    ASSERT_TRUE(a && b);
    auto *trigger = static_cast<OrvekTriggerState *>(mHardware->GetTriggerState());
    // The source is sent as 1 for a and 2 for b, the second sampled input, followed by 1 for
    // rising or 0 for falling. The level 1.5 becomes int(1.5 * 3276.7) = 4915, so the first case
    // gives 02 01 13 33. At 1 ms the trigger stays out of the device and the four bytes are zero.
    const struct {
        ZData::TriggerMode::Enum mode;
        OrvekSensor *source;
        double period;
        bool armed;
    } cases[] = {{ZData::TriggerMode::Rising, b, 0.0001, true},
                 {ZData::TriggerMode::Falling, a, 0.0001, true},
                 {ZData::TriggerMode::Rising, a, 0.001, false}};
    QStringList blocks;
    for (const auto &c : cases) {
        c.source->SetSamplePeriod(c.period);
        ASSERT_TRUE(trigger->SetMode(c.mode, c.source->FindMeasurement(0), true, 1.5, 0.001, 0.001));
        ASSERT_TRUE(mInterface->SendSampleState());
        EXPECT_EQ(trigger->IsUsingHardwareTrigger(), c.armed);
        blocks << QString::fromLatin1(mInterface->GetSetupBlock().mid(17, 4).toHex());
    }
    const QByteArray out = Fed(QStringLiteral(R"(
level = int(1.5 * 3276.7)
sys.stdout.write((struct.pack('>BBh', 2, 1, level) + struct.pack('>BBh', 1, 0, level) + bytes(4)).hex())
)"));
    EXPECT_EQ(blocks.join(QString()), QString::fromLatin1(out.toHex()));

    // Armed: the first bytes mark the trigger fired; the marker completes the block, no error.
    ASSERT_TRUE(trigger->SetMode(ZData::TriggerMode::Rising, a->FindMeasurement(0), true, 1.5, 0.001, 0.001));
    // The last case left this sensor at 1 ms, too slow for the device to take the trigger.
    a->SetSamplePeriod(0.0001);
    ASSERT_TRUE(mInterface->PreStartSampling());
    ASSERT_TRUE(mInterface->StartSampling(0));
    EXPECT_FALSE(trigger->IsTriggered());
    // One complete record for the two inputs, then the marker. Both sensors must finish their
    // burst, not just the trigger's source.
    mPort.Feed(QByteArray::fromHex("1000100020") + QByteArray("\x62", 1));
    mInterface->PollForData();
    EXPECT_TRUE(trigger->IsTriggered());
    EXPECT_TRUE(a->IsBurstComplete());
    EXPECT_TRUE(b->IsBurstComplete());
    EXPECT_TRUE(mErrors->mCodes.empty());
    trigger->HardReset();
}

TEST_F(KT410InterfaceTest, SamplePeriodsAndSharedRates) {
    OrvekSensor *a = Put(0, 6001, 0.01);
    ASSERT_TRUE(a);
    // A lone analog sensor may go down to 4 microseconds and up to 3600 s; fractions of a
    // microsecond are cut, and NaN gives the minimum.
    const struct {
        double requested, validated;
    } single[] = {{0.000001, 0.000004}, {5000, 3600}, {0.0123456789, 0.012345}, {std::nan(""), 0.000004}};
    for (const auto &p : single)
        EXPECT_DOUBLE_EQ(mInterface->ValidateSamplePeriod(a, p.requested, false), p.validated) << p.requested;
    OrvekSensor *b = Put(1, 6001, 0.01);
    OrvekSensor *pair = Put(3, 20302, 0.01);
    ASSERT_TRUE(b && pair);
    // With three analog sensors present, the 4 microseconds that were allowed before are raised to
    // 10.
    EXPECT_DOUBLE_EQ(mInterface->ValidateSamplePeriod(a, 0.000004, false), 0.00001);
    EXPECT_EQ(mInterface->ValidateSamplePeriod(nullptr, 1.0, false), 0.0);
    EXPECT_EQ(mInterface->GetSensorsWithAssociatedSampleRates(a), (Quorv::SensorCollection{b, pair}));

    // Two timers on ports 0 and 2 alternate no faster than 25 ms.
    OrvekSensor *t0 = Put(5, 21130, 0.01);
    OrvekSensor *t2 = Put(7, 21130, 0.01);
    ASSERT_TRUE(t0 && t2);
    EXPECT_DOUBLE_EQ(mInterface->ValidateSamplePeriod(t2, 0.001, false), 0.025);
    // The timers' limit does not carry over to the analog side, where 1 ms is still accepted.
    EXPECT_DOUBLE_EQ(mInterface->ValidateSamplePeriod(a, 0.001, false), 0.001);
    // Timers share their rate with each other but not with the analog sensors, so a, b and pair
    // are missing from this list.
    EXPECT_EQ(mInterface->GetSensorsWithAssociatedSampleRates(t2), Quorv::SensorCollection{t0});

    NameValuePairVector offered;
    mInterface->GetPossibleSensors(3, offered);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered.front().second, 20302);
    // Emptied so that the result for channel 9 is not mixed with the one for channel 3.
    offered.clear();
    mInterface->GetPossibleSensors(9, offered);
    EXPECT_TRUE(offered.empty());
}

// The signal output's commands, checked against their Python layouts; the monitor halves the
// voltage and raises the output's limit while it is there.
TEST_F(KT410InterfaceTest, TheSignalOutputSendsItsCommands) {
    const Quorv::OutputCollection outputs = mInterface->Outputs();
    ASSERT_EQ(outputs.size(), 1);
    auto *output = static_cast<OrvekOutput *>(outputs.first());
    EXPECT_EQ(mInterface->GetOutputChannel(output), KT410Interface::OutputChannel);
    // Records each announced limit in order, so a repeated or missing announcement shows as well
    // as a wrong value.
    struct Limits : ZEventHandlerHost {
        std::vector<double> seen;
        void On(Quorv::IOutput &, Quorv::VoltageLimitChangedEventArgs &args) { seen.push_back(args.GetVoltageLimit()); }
    } limits;
    output->VoltageLimitChanged.AddDelegate(
        ZTwoArgDelegate<Limits, Limits, Quorv::IOutput &, Quorv::VoltageLimitChangedEventArgs &>(&limits, &Limits::On));

    output->SetOutputWaveform(Quorv::OutputWaveType::Sine);
    output->SetOutputFrequency(1.5);
    output->SetOutputVoltage(2.5);
    EXPECT_TRUE(mPeer.mCommands.isEmpty()) << "nothing is sent while the output is off";
    // Enabling sends the stored settings as amplitude, frequency and waveform. 2.5 V becomes
    // int(2.5 / 5 * 4095) = 2047, and 1.5 Hz is sent as 1500.
    ASSERT_TRUE(output->SetOutputEnabled(true));
    output->SetOutputWaveform(Quorv::OutputWaveType::DC); // no waveform code: nothing sent
    ASSERT_NE(Put(0, 20129, 0.01), nullptr);
    // The monitor halves 5 V to 2.5 V. The scale is negative, and int(-16383.5) cuts towards zero
    // to -16383, which goes out as 0xC001.
    ASSERT_TRUE(output->SetOutputVoltage(5.0));
    ASSERT_TRUE(output->SetOutputEnabled(false));
    mInterface->RemoveSensor(mInterface->GetChannelList().at(0), false, false, nullptr);
    // The limit rises to 10 V when the monitor is placed and returns to 5 V when it is removed.
    EXPECT_EQ(limits.seen, (std::vector<double>{10.0, 5.0}));

    QStringList sent;
    for (const QByteArray &cdb : std::as_const(mPeer.mCommands))
        sent << QString::fromLatin1(cdb.toHex());
    QByteArray text;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import struct
def cdb(*b): return bytes(b + (0,) * (6 - len(b))).hex()
amp = int(2.5 / 5 * 4095)
dc = int(2.5 * -32767 / 5) & 0xFFFF
# enabled (AC: amplitude, frequency, waveform), then 5 V as DC halved by the monitor, then off
print(' '.join([cdb(0x0E, amp >> 8, amp & 0xFF), struct.pack('>BIB', 0x0D, 1500, 0).hex(), cdb(0x0F, 0),
                cdb(0x11, dc >> 8, dc & 0xFF), cdb(0x10)]))
)"),
                          &text));
    // Joining the commands into one string checks their order and number too, so a command sent by
    // the DC waveform or by placing the monitor would fail here.
    EXPECT_EQ(sent.join(' ').toLatin1(), text.trimmed());

    // Starts at a value that neither status returns, so a call that reports success without
    // writing would be noticed.
    double value = -1;
    EXPECT_TRUE(mInterface->GetOutputStatusValue(output, Quorv::OutputStatus::RMSCurrent, value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(mInterface->GetOutputStatusValue(output, Quorv::OutputStatus::OverCurrent, value));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(mInterface->GetOutputStatusValue(output, Quorv::OutputStatus::Enum(2), value));
}

// A single reading: its own block, then the read command; the answer reaches the sensor.
TEST_F(KT410InterfaceTest, ReadOneValueAsksForOneRecord) {
    OrvekSensor *a = Put(1, 6001, 0.01, 1);
    ASSERT_TRUE(a);
    mPeer.mReadAnswer = QByteArray::fromHex("104000") + QByteArray(29, '\0');
    auto *measurement = dynamic_cast<OrvekMeasurement *>(a->Measurements().at(0));
    // 0x4000 / 3276.8 is 5, and gain index 1 divides it by 10, giving 0.5.
    EXPECT_NEAR(mInterface->ReadOneValue(measurement), 0x4000 / 3276.8 / 10, 1e-9);
    // The block holds one entry with code 1, its gain in bits 2 and 3 of the fourth byte, and
    // 10000 microseconds. Bytes 14 and 15 stay zero, where a setup for sampling holds a timing of
    // 1.
    const QByteArray expected = Fed(QStringLiteral(R"(
b = bytearray(struct.pack('>BBBB', 0, 1, 1, 1 << 2) + bytes(2) + struct.pack('>II', 10000, 1)) + bytearray(18)
b[31] = ~sum(b[:31]) & 0xFF
sys.stdout.write(bytes(b).hex())
)"));
    ASSERT_EQ(mPeer.mBlocks.size(), 1);
    EXPECT_EQ(mPeer.mBlocks.first().toHex(), expected.toHex());
    // The order matters: the setup command goes out before the read command, whose answer depends
    // on it.
    EXPECT_EQ(mPeer.mCommands, (QList<QByteArray>{QByteArray::fromHex("0a8000002000"), QByteArray::fromHex("082000002000")}));

    // Nothing to read on an empty port, an unknown answer, no driver.
    OrvekSensor *gate = Put(6, 3002, 0.01);
    ASSERT_TRUE(gate);
    EXPECT_EQ(mInterface->ReadOneValue(dynamic_cast<OrvekMeasurement *>(gate->Measurements().at(0))), 0.0);
    mPeer.mReadAnswer = QByteArray(32, '\x77');
    EXPECT_EQ(mInterface->ReadOneValue(measurement), 0.0);
    // Comes last because no further request can reach the peer once the driver is detached.
    mInterface->SetSerialDriver(nullptr);
    EXPECT_EQ(mInterface->ReadOneValue(measurement), 0.0);
}

// Row 9 of the creation table: discovery makes a KT410 of the KT410-or-UX930 family.
TEST_F(KT410InterfaceTest, TheCreationTableMakesKT410s) {
    const InterfaceClassRow *row = InterfaceClassTable::Instance().Find(ZData::InterfaceType::KT410);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->mCompatibility, InterfaceCompatibility::KT410);
    // The caller owns the interface that is returned, so the unique_ptr deletes it at the end of
    // the test.
    std::unique_ptr<OrvekInterface> made(mHardware->CreateInterface(ZData::InterfaceType::KT410,
                                                                    ZData::InterfaceSubType::None, true));
    ASSERT_NE(dynamic_cast<KT410Interface *>(made.get()), nullptr);
    EXPECT_TRUE(made->IsKT410OrUX930Family());
    EXPECT_TRUE(made->KeepDisconnectedInterface());

    // A local object that the fixture's interface outlives, so the serial driver has to be
    // attached again before the test ends.
    RecordingUsb usb;
    usb.mProduct = 257;
    // Attaching a driver of one kind detaches the other, so the interface has one transport at a
    // time; the checks below confirm this in both directions.
    EXPECT_TRUE(mInterface->SetUsbDriver(&usb));
    EXPECT_EQ(mInterface->GetUsbDriver(), &usb);
    EXPECT_EQ(mInterface->GetSerialDriver(), nullptr);
    EXPECT_TRUE(mInterface->ConnectToHardware(QString()));
    EXPECT_TRUE(mInterface->SetSerialDriver(&mPort));
    EXPECT_EQ(mInterface->GetUsbDriver(), nullptr);
    EXPECT_TRUE(mInterface->ConnectToHardware(QString()));
    EXPECT_EQ(mPort.mBauds.last(), 19200);
}

} // namespace
