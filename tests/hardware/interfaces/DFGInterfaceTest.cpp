/*
 * Drives a DFGInterface and its single tested output against a simulated USB device and judges it
 * by the control requests the simulator logs. The fixture loads the datasheets and string table,
 * starts the hardware layer, adds the interface and takes the output of its first channel. The
 * tests then attach a USB driver, change settings through the output and compare the logged
 * request, value and index fields. In the other direction, status set on the simulated device is
 * polled by the interface and comes back as output events, which a small listener turns into text.
 * The log is cleared before each step under test, so a comparison covers that step alone.
 */
#include "hardware/interfaces/DFGInterface.h"

#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekOutput.h"

#include "base/PythonRunner.h"
#include "base/events/ZTwoArgDelegate.h"
#include "hardware/support/HardwareFakes.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/PollUntil.h"
#include "support/TestPaths.h"
#include "support/UniversalSimulator.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace {

// The output's status events, as "overcurrent 1" and "rms 0.25".
class StatusEvents : public ZEventHandlerHost {
public:
    // Subscribes on construction, so the list starts with the first change after the listener is
    // made. Over-current and RMS changes go into one list, which lets a test check their relative
    // order as well as their values.
    explicit StatusEvents(OrvekOutput &output) {
        output.OvercurrentChanged.AddDelegate(
            ZTwoArgDelegate<StatusEvents, StatusEvents, Quorv::IOutput &, Quorv::OvercurrentChangedEventArgs &>(
                this, &StatusEvents::Overcurrent));
        output.RMSChanged.AddDelegate(
            ZTwoArgDelegate<StatusEvents, StatusEvents, Quorv::IOutput &, Quorv::RMSChangedEventArgs &>(
                this, &StatusEvents::Rms));
    }
    void Overcurrent(Quorv::IOutput &, Quorv::OvercurrentChangedEventArgs &args) {
        mEvents << QStringLiteral("overcurrent %1").arg(args.IsOvercurrent());
    }
    void Rms(Quorv::IOutput &, Quorv::RMSChangedEventArgs &args) { mEvents << QStringLiteral("rms %1").arg(args.GetRMS()); }
    QStringList mEvents;
};

class DFGTest : public testing::Test {
protected:
    // The datasheet index and the strings are loaded before the layer starts and before the
    // interface is constructed. The old manager instance is released first so that the index of
    // another test's folder is not carried over.
    void SetUp() override {
        const QString folder = PrismTest::TestDataPath(QStringLiteral("/universal/"));
        DatasheetManager::ReleaseInstance();
        ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(folder));
        ZHWResourceInfo::Instance()->BuildStringMaps(folder + QStringLiteral("DatasheetStrings_enu.txt"));
        OrvekHardware::Start(true);
        mInterface = new DFGInterface();
        ASSERT_TRUE(OrvekHardware::Instance()->AddInterface(mInterface));
        mOutput = mInterface->GetChannelList().at(0)->GetOrvekOutput();
        ASSERT_NE(mOutput, nullptr);
    }
    // The layer is stopped before the datasheets are released, the reverse of SetUp. The interface
    // was handed over with AddInterface, so it is not deleted here.
    void TearDown() override {
        OrvekHardware::Stop();
        DatasheetManager::ReleaseInstance();
    }
    // Requests as "0x42 v=0x269a i=0x26".
    QStringList Sent() {
        // The three fields are printed in base 16 without padding, so a zero appears as 0x0 and
        // not as 0x0000.
        QStringList sent;
        for (const auto &r : mDevice.simulator.Requests())
            sent << QString("0x%1 v=0x%2 i=0x%3").arg(r.request, 0, 16).arg(r.value, 0, 16).arg(r.index, 0, 16);
        return sent;
    }

    UniversalUsbDevice mDevice{10};
    CallLog mLog;
    HardwareFixtureSeams mSeams{&mLog};
    DFGInterface *mInterface = nullptr;
    OrvekOutput *mOutput = nullptr;
};

} // namespace

// Numbers go out as value (low half) and index (high half), two's complement for negatives.
TEST_F(DFGTest, SettingsSplitOverValueAndIndex) {
    // The driver is attached and the output enabled before the table runs, so that a setter sends
    // at once. The requests that enabling itself causes are dropped by the ClearLog at the start
    // of the first case.
    mInterface->SetUsbDriver(mDevice.usb.get());
    mOutput->SetOutputEnabled(true);
    struct Case { const char *name; std::function<void()> set; std::vector<std::pair<int, qint64>> sent; };
    // Each row gives the request code and the whole number expected for it. Frequencies and
    // voltages travel in thousandths, so 2500.25 becomes 2500250; the scale travels in hundredths,
    // so 1.234 becomes 123 and goes out under two codes; the sweep time loses its fraction, 12.9
    // becoming 12. A voltage of -2.5 also sends its negation under 0x46. Limit types 1 and 2 give
    // 1100 and 1500, and the unlisted type 7 falls back to 550.
    const Case cases[] = {
        {"frequency", [this] { mOutput->SetOutputFrequency(2500.25); }, {{0x42, 2500250}}},
        {"negative voltage", [this] { mOutput->SetOutputVoltage(-2.5); }, {{0x43, -2500}, {0x46, 2500}}},
        {"scale twice", [this] { mOutput->SetOutputScale(1.234); }, {{0x44, 123}, {0x45, 123}}},
        {"offset", [this] { mOutput->SetOutputVoltageOffset(-0.75); }, {{0x47, -750}}},
        {"limit", [this] { mOutput->SetOutputVoltageLimit(12.5); }, {{0x48, 12500}}},
        {"current limit 1", [this] { mOutput->SetOutputCurrentLimitType(Quorv::OutputCurrentLimitType::Enum(1)); }, {{0x49, 0x44C}}},
        {"current limit 2", [this] { mOutput->SetOutputCurrentLimitType(Quorv::OutputCurrentLimitType::Enum(2)); }, {{0x49, 0x5DC}}},
        {"current limit other", [this] { mOutput->SetOutputCurrentLimitType(Quorv::OutputCurrentLimitType::Enum(7)); }, {{0x49, 0x226}}},
        {"sweep type", [this] { mOutput->SetOutputSweepType(Quorv::OutputSweepType::Enum(3)); }, {{0x4A, 3}}},
        {"sweep start", [this] { mOutput->SetOutputSweepInitialFrequency(100000.5); }, {{0x4B, 100000500}}},
        {"sweep end", [this] { mOutput->SetOutputSweepFinalFrequency(0.001); }, {{0x4C, 1}}},
        {"sweep step", [this] { mOutput->SetOutputSweepStepFrequency(70000); }, {{0x4D, 70000000}}},
        {"sweep time", [this] { mOutput->SetOutputSweepDuration(12.9); }, {{0x4E, 12}}},
        {"pos square", [this] { mOutput->SetOutputWaveform(Quorv::OutputWaveType::PosSquare); }, {{0x40, 0}}},
        {"mod ramp down", [this] { mOutput->SetOutputWaveform(Quorv::OutputWaveType::ModRampDown); }, {{0x40, 10}}},
        {"external", [this] { mOutput->SetOutputWaveform(Quorv::OutputWaveType::External); }, {{0x40, 6}}},
    };
    // Expected numbers and received halves are gathered in the same order, so that one Python run
    // after the loop can check them all by position.
    QString numbers;
    std::vector<std::pair<int, int>> got;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mDevice.simulator.ClearLog();
        c.set();
        const auto requests = mDevice.simulator.Requests();
        // The count must match before the loop indexes c.sent with the position of a request.
        ASSERT_EQ(requests.size(), c.sent.size());
        for (size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].request, c.sent[i].first);
            EXPECT_TRUE(requests[i].data.isEmpty());
            // The number after the last one is followed by a comma too; the script's "if x" drops
            // the empty piece this leaves.
            numbers += QString::number(c.sent[i].second) + ",";
            got.push_back({requests[i].value, requests[i].index});
        }
    }
    QByteArray out;
    // Python splits each number independently of the C++ code: packed as a little-endian signed
    // 32-bit integer, read back as two unsigned 16-bit ones, low half first. For -2500 that gives
    // 63036 and 65535.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import struct, sys
for n in [int(x) for x in sys.argv[1].split(',') if x]:
    print(*struct.unpack('<HH', struct.pack('<i', n)))
)"), &out, {numbers})) << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // One line of output per request; a shorter list would make the indexing below run past its
    // end.
    ASSERT_EQ(lines.size(), int(got.size()));
    for (int i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> pair = lines[i].split(' ');
        EXPECT_EQ(got[size_t(i)].first, pair[0].toInt()) << i;
        EXPECT_EQ(got[size_t(i)].second, pair[1].toInt()) << i;
    }
}

TEST_F(DFGTest, EnablingSendsEverySettingFirst) {
    // Set while no driver is attached, so this voltage can reach the device no earlier than the
    // enabling below.
    mOutput->SetOutputVoltage(-2.5);
    mInterface->SetUsbDriver(mDevice.usb.get());
    mDevice.simulator.ClearLog();
    ASSERT_TRUE(mOutput->SetOutputEnabled(true));
    QStringList requests;
    for (const auto &r : mDevice.simulator.Requests())
        requests << QString::number(r.request, 16);
    // The enable request 41 must come last, after the fourteen setting requests, so the output
    // starts with its settings in place. The order of the settings is checked too: 44 and 45 go
    // out before 43.
    EXPECT_EQ(requests, QStringList({"40", "42", "44", "45", "43", "46", "47", "48", "49", "4a", "4b", "4c", "4d",
                                     "4e", "41"}));
    // The value field is inverted with respect to the flag: 0 switches the output on and 1
    // switches it off.
    EXPECT_EQ(Sent().last(), "0x41 v=0x0 i=0x0");
    mDevice.simulator.ClearLog();
    ASSERT_TRUE(mOutput->SetOutputEnabled(false));
    EXPECT_EQ(Sent(), QStringList({"0x41 v=0x1 i=0x0"}));

    // Without a device nothing is sent and the setters fail.
    mInterface->SetUsbDriver(nullptr);
    mDevice.simulator.ClearLog();
    // Called on the interface and not through the output, as it is the interface's own result that
    // is checked.
    EXPECT_FALSE(mInterface->SetOutputFrequency(mOutput));
    EXPECT_FALSE(mInterface->SetOutputEnabled(mOutput));
    EXPECT_TRUE(mDevice.simulator.Requests().empty());
}

// The status is read at most once a second; changes reach the output's events.
TEST_F(DFGTest, StatusPolledOnceASecond) {
    mInterface->SetUsbDriver(mDevice.usb.get());
    StatusEvents events(*mOutput);
    // The device reports its current in thousandths, so 250 must arrive as 0.25 in both the event
    // and the status value.
    mDevice.With([](UniversalSimulator::Device &d) {
        d.dfgOvercurrent = 1;
        d.dfgRms = 250;
    });
    mDevice.simulator.ClearLog();
    // Started before the first read, so its elapsed time is at least the time since that read.
    // This makes the lower bound of 1000 ms further down hold on a slow machine as well.
    QElapsedTimer sinceRead;
    sinceRead.start();
    mInterface->PollForConnections();
    mInterface->PollForData();
    // On a stalled machine the second poll may fall into the next second and rightly read again,
    // so the request count is compared only when both polls fit into one. The event list below
    // needs no such guard, as an unchanged second read adds nothing.
    if (sinceRead.elapsed() < 1000) { // a poll within the second asks nothing
        EXPECT_EQ(Sent(), QStringList({"0x60 v=0x0 i=0x0", "0x61 v=0x0 i=0x0"}));
    }
    EXPECT_EQ(events.mEvents, QStringList({"overcurrent 1", "rms 0.25"}));
    double value = 0;
    EXPECT_TRUE(mInterface->GetOutputStatusValue(mOutput, Quorv::OutputStatus::RMSCurrent, value));
    EXPECT_EQ(value, 0.25);
    EXPECT_TRUE(mInterface->GetOutputStatusValue(mOutput, Quorv::OutputStatus::OverCurrent, value));
    EXPECT_EQ(value, 1.0);

    // Unchanged: no event, at the next read, a second or more later.
    const auto pollUntilRead = [&] { // both status requests of the next read
        // Waits on the request log and not on events, since an unchanged status raises none. The
        // log must be cleared before each use, or the earlier requests would satisfy the condition
        // at once.
        return StepUntil([&] { mInterface->PollForData(); }, [&] { return Sent().size() >= 2; });
    };
    mDevice.simulator.ClearLog();
    ASSERT_TRUE(pollUntilRead());
    EXPECT_GE(sinceRead.elapsed(), 1000);
    EXPECT_EQ(events.mEvents.size(), 2);
    // A failed read counts as no over-current and no current.
    mDevice.With([](UniversalSimulator::Device &d) { d.dfgStatusFails = true; });
    mDevice.simulator.ClearLog();
    ASSERT_TRUE(pollUntilRead());
    // The failing requests are still logged, so the wait ends, and the fall back to zero is
    // announced as a change because the previous values were 1 and 0.25.
    EXPECT_EQ(events.mEvents, QStringList({"overcurrent 1", "rms 0.25", "overcurrent 0", "rms 0"}));
}
