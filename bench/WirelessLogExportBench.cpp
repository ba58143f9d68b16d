// A 128 KiB log on four channels, downloaded from the simulated wireless sensor in bursts and
// replayed into four temperature sensors by ExportLoggedData, against a plain loop that walks the
// same blocks in memory and hands the same whole samples to the same sensors. Both runs start the
// sensors first, so each replays from sample 0. The device answers on the writing thread; a second
// figure shows the same export with its answers coming from the device's notification thread.
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/BLEInterface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekSensor.h"

#include "devicecomm/ble/BLEDScanner.h"
#include "devicecomm/ble/ZBLEScanner.h"
#include "hardware/support/ShippedDatasheets.h"
#include "support/OneSensorScanner.h"
#include "support/WirelessSensorSimulator.h"

#include <benchmark/benchmark.h>

#include <QLoggingCategory>

#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 4;
constexpr int kLogBytes = 128 * 1024;
constexpr int kBlockData = 250;

// The log: each channel's period, then data blocks in turn until 128 KiB are written.
QByteArray BuildLog() {
    QByteArray log;
    for (int channel = 0; channel < kChannels; ++channel) {
        log.append(char(4)).append(char(5)).append(char(channel));
        const quint32 period = 10000;
        for (int i = 0; i < 4; ++i)
            log.append(char((period >> (8 * i)) & 0xFF));
    }
    quint16 value = 0;
    for (int block = 0; log.size() + 2 + kBlockData <= kLogBytes; ++block) {
        log.append(char(64 + block % kChannels)).append(char(kBlockData));
        for (int i = 0; i < kBlockData; ++i, ++value)
            log.append(char((value * 7) & 0xFF));
    }
    const int rest = kLogBytes - int(log.size()); // a skipped block of tag 1 fills the end
    log.append(char(1)).append(char(rest - 2)).append(QByteArray(rest - 2, '\0'));
    return log;
}

struct Rig {
    Rig() {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        LoadShippedDatasheets();
        OrvekBLEDriver::SetTimeoutScale(1.0);
        sensor->mRecordRegion = true;
        PrismTest::InstallOneSensorScanner(sensor.get());
        BLEDScanner::FreeInstance();
        BLEDScanner::SetFactory([]() -> BLEDScanner * { return nullptr; });
        OrvekHardware::Start(true);
        interface = new BLEInterface(ZData::InterfaceType::Nimbrel3, ZData::InterfaceSubType::None);
        OrvekHardware::Instance()->AddInterface(interface);
        sensor->mLogStatus = QByteArray::fromHex("00000000");
        interface->ConnectToHardware(sensor->mName);
        for (int channel = 0; channel < kChannels; ++channel) {
            Quorv::InterfaceChannelCollection channels{interface->GetChannelList().at(channel)};
            sensors.push_back(interface->AddSensor(channels, 2001, false, false));
        }
        log = BuildLog();
        sensor->SetFlash(4, 0, log);
        sensor->mLogStatus = QByteArray::fromHex("00000002"); // 0x020000 bytes logged
    }
    ~Rig() {
        OrvekHardware::Stop();
        IBLEScanner::FreeInstance();
        IBLEScanner::SetFactory(nullptr);
        BLEDScanner::FreeInstance();
        BLEDScanner::SetFactory(nullptr);
    }
    std::unique_ptr<WirelessSensorSimulator> sensor = std::make_unique<WirelessSensorSimulator>();
    BLEInterface *interface = nullptr;
    std::vector<OrvekSensor *> sensors;
    QByteArray log;
};

Rig &TheRig() {
    static Rig rig;
    return rig;
}

// The simulated device answers at once, on the writing thread: the export's own work.
void BM_ExportLoggedData(benchmark::State &state) {
    Rig &rig = TheRig();
    rig.sensor->mAnswerOnWriter = true;
    for (auto _ : state) {
        if (!rig.interface->ExportLoggedData(false))
            state.SkipWithError("export failed");
        state.PauseTiming(); // the device's record of what it was sent is the tests' alone
        rig.sensor->ClearWritten_();
        state.ResumeTiming();
    }
    rig.sensor->mAnswerOnWriter = false;
    state.SetBytesProcessed(state.iterations() * kLogBytes);
}
BENCHMARK(BM_ExportLoggedData)->Unit(benchmark::kMillisecond);

// The same export with every answer handed over by the device's notification thread: two thread
// hand-offs a chunk (the flash-to-RAM reply, then the burst), 1,024 in all.
void BM_ExportLoggedDataThroughNotificationThread(benchmark::State &state) {
    Rig &rig = TheRig();
    for (auto _ : state) {
        if (!rig.interface->ExportLoggedData(false))
            state.SkipWithError("export failed");
        state.PauseTiming(); // the device's record of what it was sent is the tests' alone
        rig.sensor->ClearWritten_();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kLogBytes);
}
BENCHMARK(BM_ExportLoggedDataThroughNotificationThread)->Unit(benchmark::kMillisecond);

// The same blocks, walked in memory, whole samples to the same sensors.
void BM_PlainBlockWalk(benchmark::State &state) {
    Rig &rig = TheRig();
    const auto *bytes = reinterpret_cast<const quint8 *>(rig.log.constData());
    for (auto _ : state) {
        for (OrvekSensor *sensor : rig.sensors)
            sensor->StartSampling();
        std::vector<QByteArray> streams(kChannels);
        for (int at = 0; at + 2 <= kLogBytes;) {
            const int tag = bytes[at], length = bytes[at + 1] ? bytes[at + 1] : 256;
            if (at + 2 + length > kLogBytes)
                break;
            if (tag >= 64 && tag < 64 + kChannels) {
                QByteArray &stream = streams[size_t(tag - 64)];
                stream.append(reinterpret_cast<const char *>(bytes + at + 2), length);
                const int whole = int(stream.size()) / 2 * 2;
                rig.sensors[size_t(tag - 64)]->ProcessData(reinterpret_cast<const quint8 *>(stream.constData()), whole,
                                                           false);
                stream.remove(0, whole);
            }
            at += 2 + length;
        }
    }
    state.SetBytesProcessed(state.iterations() * kLogBytes);
}
BENCHMARK(BM_PlainBlockWalk)->Unit(benchmark::kMillisecond);

} // namespace
