// The legacy interfaces' record streams: 20,000 sample records (three analog and two digital
// words each) read by the KT410 and KT220 interfaces' PollForData from their serial drivers and
// decoded into their sensors. The reference decodes the same bytes in a plain big-endian loop and
// calls the same kind of sensors' ProcessData. Each iteration is the next stretch of the same run.
#include "BenchCheck.h"

#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/KT220Interface.h"
#include "hardware/interfaces/KT410Interface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekSensor.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"

#include "devicecomm/serial/ISerialPort.h"
#include "devicecomm/usb/UsbDriverMgr.h"
#include "devicecomm/usb/UsbDriverMgrList.h"

#include "PointSink.h"
#include "support/TestPaths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <array>
#include <cstring>
#include <memory>
#include <type_traits>

namespace {

constexpr int kRecords = 20000;
constexpr int kWords = 5; // three analog entries, two digital
constexpr int kRecordSize = 1 + 2 * kWords;

QByteArray Stream() {
    QByteArray stream;
    stream.reserve(kRecords * kRecordSize);
    for (int r = 0; r < kRecords; ++r) {
        stream.append(char(0x10));
        for (int w = 0; w < kWords; ++w) {
            const qint16 value = qint16((r * 37 + w * 4099) % 65536 - 32768);
            stream.append(char(quint16(value) >> 8)).append(char(value & 0xFF));
        }
    }
    return stream;
}

// A serial line that answers each 32-byte setup block with the status 0 and then serves the
// stream, in whatever pieces the reader asks for.
class StreamPort : public ISerialPort {
public:
    explicit StreamPort(const QByteArray &stream) : mStream(stream) {}
    void Rewind() { mAt = 0; }
    bool Drained() const { return mAt >= mStream.size(); }

    bool IsPortOpen() const override { return true; }
    bool SetParams(int, Parity, int, int) override { return true; }
    void PurgeInput() override { mStatus = false; }
    bool ReadData(void *buffer, int size, int *count, int) override {
        int n = 0;
        if (mStatus && size > 0) {
            *static_cast<char *>(buffer) = 0;
            mStatus = false;
            n = 1;
        } else if (mStreaming) {
            n = std::max(0, std::min(size, int(mStream.size()) - mAt));
            std::memcpy(buffer, mStream.constData() + mAt, size_t(n));
            mAt += n;
        }
        if (count)
            *count = n;
        return true;
    }
    bool WriteData(const void *data, int size) override {
        const auto *bytes = static_cast<const unsigned char *>(data);
        if (size == 32)
            mStatus = true;
        if (size >= 1 && (bytes[0] == 0x02 || bytes[0] == 0x21))
            mStreaming = true; // the KT410's or the KT220's start
        return true;
    }

private:
    const QByteArray mStream;
    int mAt = 0;
    bool mStatus = false;
    bool mStreaming = false;
};

bool LoadCatalogue() {
    static const bool loaded = [] {
        const QString folder = PrismTest::TestDataPath(QStringLiteral("/legacy/"));
        ZHWResourceInfo::Instance()->BuildStringMaps(folder + QStringLiteral("DatasheetStrings_enu.txt"));
        if (!DatasheetManager::instance()->LoadIndex(folder) || DatasheetManager::instance()->SummarizeSensors() == 0)
            return false;
        // Nothing on a bus: the benchmark hands each interface its line itself.
        UsbDriverMgrList::SetManagerFactory([](bool) { return std::vector<std::unique_ptr<UsbDriverMgr>>(); });
        OrvekHardware::Start(true);
        return OrvekHardware::Instance() != nullptr;
    }();
    return loaded;
}

// An interface on the stream line with voltage sensors on its first three analog ports and
// 2-byte counters on its first two digital ports.
template <class Interface> struct Rig {
    explicit Rig(int firstDigital) : port(Stream()) {
        interface.SetSerialDriver(&port);
        const int channels[kWords] = {0, 1, 2, firstDigital, firstDigital + 1};
        for (int k = 0; k < kWords; ++k) {
            OrvekSensor *sensor =
                interface.AddSensor(interface.GetChannelList().at(channels[k]), k < 3 ? 6001 : 5006, false);
            if (!sensor)
                return;
            sensor->SetSensorTurnedOn(true);
            sensor->SetSamplePeriod(0.001);
            sensors[size_t(k)] = sensor;
        }
        ok = interface.PreStartSampling() && interface.StartSampling(0);
        for (int k = 0; ok && k < kWords; ++k) {
            for (OrvekMeasurement *measurement : sensors[size_t(k)]->GetAllMeasurements())
                measurement->GetMacro()->SetDataQueueSize(65536, true);
            sinks[size_t(k)].Listen(*sensors[size_t(k)]->FindMeasurement(0));
        }
    }
    ~Rig() { interface.SetSerialDriver(nullptr); }
    long Points() const {
        long points = 0;
        for (const PointSink &sink : sinks)
            points += sink.mPoints;
        return points;
    }
    StreamPort port;
    Interface interface;
    std::array<OrvekSensor *, kWords> sensors{};
    std::array<PointSink, kWords> sinks;
    bool ok = false;
};

template <class Interface> constexpr int FirstDigital() {
    return std::is_same_v<Interface, KT410Interface> ? 5 : 3;
}

template <class Interface> void BM_PollForDataIntoSensors(benchmark::State &state) {
    if (!LoadCatalogue())
        return state.SkipWithError("no catalogue");
    Rig<Interface> rig(FirstDigital<Interface>());
    if (!rig.ok)
        return state.SkipWithError("configuration failed");
    const long before = rig.Points();
    for (auto _ : state) {
        rig.port.Rewind();
        while (!rig.port.Drained())
            rig.interface.PollForData();
        rig.interface.PollForData(); // a cut record at the end waits for nothing more
    }
    state.counters["points"] = double(rig.Points() - before) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecords * kRecordSize);
}

// The reference: the same bytes, decoded in a plain loop into the same sensors.
template <class Interface> void BM_PlainDecodeIntoSensors(benchmark::State &state) {
    if (!LoadCatalogue())
        return state.SkipWithError("no catalogue");
    Rig<Interface> rig(FirstDigital<Interface>());
    if (!rig.ok)
        return state.SkipWithError("configuration failed");
    const QByteArray stream = Stream();
    const auto *bytes = reinterpret_cast<const unsigned char *>(stream.constData());
    const long before = rig.Points();
    for (auto _ : state) {
        for (int r = 0; r < kRecords; ++r) {
            const unsigned char *word = bytes + r * kRecordSize + 1;
            for (int k = 0; k < kWords; ++k, word += 2) {
                const qint16 raw = qint16(word[0] << 8 | word[1]);
                if (k < 3) {
                    const double volts = raw / 3276.8;
                    rig.sensors[size_t(k)]->ProcessData(reinterpret_cast<const unsigned char *>(&volts), 8, false);
                } else {
                    rig.sensors[size_t(k)]->ProcessData(reinterpret_cast<const unsigned char *>(&raw), 2, false);
                }
            }
        }
    }
    state.counters["points"] = double(rig.Points() - before) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecords * kRecordSize);
}

BENCHMARK_TEMPLATE(BM_PollForDataIntoSensors, KT410Interface)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));
BENCHMARK_TEMPLATE(BM_PlainDecodeIntoSensors, KT410Interface)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));
BENCHMARK_TEMPLATE(BM_PollForDataIntoSensors, KT220Interface)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));
BENCHMARK_TEMPLATE(BM_PlainDecodeIntoSensors, KT220Interface)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
