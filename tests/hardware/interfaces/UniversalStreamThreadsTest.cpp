/*
 * Runs one universal interface against a simulated USB device from two threads. The poller thread
 * does what an application does: it starts a run, polls, stops, starts again and polls until the
 * stream dies. The main thread waits for the poller's flag, makes the device's reads fail and
 * joins. Results cross between the threads in atomics and in the error log, and are checked after
 * the join. The datasheets must be loaded before the hardware starts, and the sensors placed on
 * the channels before sampling.
 */
#include "hardware/interfaces/UX930Interface.h"

#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"

#include "devicecomm/universal/UX930Driver.h"
#include "hardware/interfaces/QuadrelTestEvents.h"
#include "hardware/support/HardwareFakes.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/PollUntil.h"
#include "support/TestPaths.h"
#include "support/UniversalSimulator.h"

#include <QElapsedTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Packs each word low byte first whatever the host's byte order: 0x10002000 becomes the bytes 00
// 20 00 10.
QByteArray Words(std::initializer_list<quint32> words) {
    QByteArray bytes;
    for (quint32 w : words) {
        char b[4];
        qToLittleEndian<quint32>(w, b);
        bytes.append(b, 4);
    }
    return bytes;
}

} // namespace

// The driver's thread streams mixed blocks while the polling thread decodes them, stops (the
// drain confirmed), restarts, and meets the device unplugged mid-stream.
TEST(UniversalStreamThreads, DecodeStopRestartAndUnplug) {
    // A drain time-out far past the checks below: a stop that waited for it shows on any machine.
    UX930Driver::SetDrainTimeout(2 * GenerousWaitMs);
    // The time-out is static, so it outlives the test. A destructor puts it back even when an
    // ASSERT returns early.
    struct Restore {
        ~Restore() { UX930Driver::SetDrainTimeout(1000); }
    } restore;
    const QString folder = PrismTest::TestDataPath(QStringLiteral("/universal/"));
    UniversalUsbDevice device(12);
    CallLog log;
    HardwareFixtureSeams seams(&log);
    DatasheetManager::ReleaseInstance();
    ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(folder));
    DatasheetManager::instance()->SummarizeSensors();
    ZHWResourceInfo::Instance()->BuildStringMaps(folder + QStringLiteral("DatasheetStrings_enu.txt"));
    OrvekHardware::Start(true);
    OrvekHardware *hardware = OrvekHardware::Instance();
    auto *interface = new UX930Interface(ZData::InterfaceType::UX930);
    interface->SetUsbDriver(device.usb.get());
    ASSERT_TRUE(hardware->AddInterface(interface));
    OrvekSensor *voltage = interface->AddSensor(interface->GetChannelList().at(4), 6001, false);
    OrvekSensor *thermo = interface->AddSensor(interface->GetChannelList().at(0), 5101, false);
    interface->AddSensor(interface->GetChannelList().at(23), 3002, false);
    ASSERT_TRUE(voltage && thermo);
    interface->GetChannelList().at(0)->SetSensorPluggedIn(true);
    for (OrvekSensor *sensor : {voltage, thermo})
        sensor->SetSensorTurnedOn(true);
    // Two analog frames (sources 4 and an empty slot), an edge pair and two thermometer counts.
    const QByteArray read = UniversalSimulator::Block(4, Words({0x10002000, 0x10003000}))
                            + UniversalSimulator::Block(5, Words({0x40000005, 0x000003E8}))
                            + UniversalSimulator::Block(0, Words({0x00200010}));
    device.With([&](UniversalSimulator::Device &d) { d.repeatRead = read; });
    ErrorLog errors(*hardware);

    // No timer gives -1, so a poller that left before timing its first stop is caught by the
    // EXPECT_GE below.
    std::atomic<int> stopMs{-1}, unplugStopMs{-1};
    std::atomic<bool> unplug{false};
    std::thread poller([&] {
        // Polls while the stream runs, until the driver's thread has read a few more blocks.
        auto pollForReads = [&](int reads) {
            // The target counts from the reads seen on entry, so the call after the restart asks
            // for fresh ones: from 12, with reads 5, it waits for 17.
            const int before = device.simulator.StreamReads();
            EXPECT_TRUE(StepUntil([&] { interface->PollForData(); },
                                  [&] { return device.simulator.StreamReads() >= before + reads; }));
            // The last blocks may be read after the step's poll and before its check; one more
            // poll decodes them.
            interface->PollForData();
        };
        ASSERT_TRUE(interface->PreStartSampling());
        ASSERT_TRUE(interface->StartSampling(0xFFFE));
        pollForReads(10);
        QElapsedTimer timer;
        timer.start();
        interface->StopSampling();
        stopMs = int(timer.elapsed());
        ASSERT_TRUE(interface->PreStartSampling());
        ASSERT_TRUE(interface->StartSampling(0xFFFE));
        pollForReads(5);
        // Raised only after five reads of the second run, so the failure meets a stream that is
        // flowing.
        unplug = true;
        timer.restart();
        EXPECT_TRUE(StepUntil([&] { interface->PollForData(); }, [&] { return !interface->GetDriver()->IsSampling(); }));
        // The driver can stop between a poll and the check, so a last poll follows.
        interface->PollForData();
        unplugStopMs = int(timer.elapsed());
        interface->StopSampling();
    });
    // EXPECT and not ASSERT: returning here would destroy a joinable std::thread, which terminates
    // the program.
    EXPECT_TRUE(PollUntil([&] { return unplug.load(); }));
    device.With([](UniversalSimulator::Device &d) { d.streamFails = true; });
    poller.join();

    EXPECT_GE(stopMs.load(), 0);
    EXPECT_LT(stopMs.load(), GenerousWaitMs) << "the drain is confirmed by the device's empty read, not its time-out";
    EXPECT_LT(unplugStopMs.load(), GenerousWaitMs);
    // A single error for both runs: the ordinary stop and the restart add none.
    EXPECT_EQ(errors.mCodes, std::vector<int>{2});
    // The word 0x00200010 holds two counts, low half first, so the latest point is the high half,
    // 32.
    EXPECT_EQ(thermo->FindMeasurement(0)->GetMacro()->GetPoint().y, double(0x0020));
    OrvekHardware::Stop();
    DatasheetManager::ReleaseInstance();
}
