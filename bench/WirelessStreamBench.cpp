// Four channels of a wireless sensor streaming compressed 16-bit samples (Delta5 and Delta3 bytes)
// through the driver's receive path: each packet through OnRecvSampleData (window, acknowledgements,
// decoder), one packet in 50 lost and resent after the acknowledgement that names it, and the
// decoded samples taken with ReadSampleData every 20 packets as the idle thread would. The
// reference applies the same deltas to the same bytes in a plain loop. The decoder's debug lines
// are off, as they are by default; the "DebugOn" run formats them into a handler that drops them.
#include "devicecomm/ble/IBLEScanner.h"
#include "devicecomm/ble/ZBLEScanner.h"
#include "devicecomm/ble/BLEDScanner.h"
#include "devicecomm/wireless/OrvekBLEDriver.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QLoggingCategory>

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr int kChannels = 4;
constexpr int kPackets = 2000; // per channel
constexpr int kPayload = 19;   // bytes after the sequence byte at a send size of 20

// A sensor that answers every command at once and takes acknowledgements without a word.
class AnsweringDevice : public IBLEDevice {
public:
    AnsweringDevice() {
        mName = QStringLiteral("Temp 123-456");
        mInterfaceType = 1025;
    }
    bool Connect(int) override { return true; }
    bool Disconnect() override { return true; }
    bool IsConnected() override { return true; }
    bool EnableNotifications(int, bool) override { return true; }
    bool SendData(int id, const void *data, int length, bool) override {
        if ((id & 0xFF) == 2 && length > 0)
            if (IBLEDeviceEvents *receiver = GetEventHandler()) {
                const char response[3] = {char(0xC0), 0, static_cast<const char *>(data)[0]};
                receiver->OnRecvData(0x4A000003 | (id & 0xFF00), response, 3);
            }
        return true;
    }
    bool RecvData(int, int) override { return false; }
};

class OneDeviceScanner : public ZBLEScanner {
public:
    bool DoSyncAdvert(const QString &) override { return true; }
    void GetAvailableDevices(QVector<BLEDeviceInfo> &) override {}
    static inline AnsweringDevice *sDevice = nullptr;
    OneDeviceScanner() {
        std::scoped_lock lock(mListMutex);
        mDeviceList.append(sDevice);
    }
    ~OneDeviceScanner() override {
        std::scoped_lock lock(mListMutex);
        mDeviceList.clear();
    }
};

// Each channel's payloads in sequence order, Delta5 and Delta3 bytes mixed.
std::array<std::vector<QByteArray>, kChannels> Payloads() {
    std::array<std::vector<QByteArray>, kChannels> payloads;
    quint32 seed = 113;
    for (int c = 0; c < kChannels; ++c)
        for (int p = 0; p < kPackets; ++p) {
            QByteArray payload;
            for (int b = 0; b < kPayload; ++b) {
                seed = seed * 1103515245u + 12345u;
                const quint8 random = quint8(seed >> 16);
                payload.append(char(b % 4 == 0 ? 0xA0 | (random & 0x1F) : 0xC0 | (random & 0x3F)));
            }
            payloads[size_t(c)].push_back(payload);
        }
    return payloads;
}

// The packets in the order they arrive: the channels in turn; every 50th packet of a channel
// is lost, comes after its successor and is resent with the retransmission bit.
std::vector<std::pair<int, QByteArray>> Arrivals(const std::array<std::vector<QByteArray>, kChannels> &payloads) {
    std::vector<std::pair<int, QByteArray>> arrivals;
    const auto packet = [&](int c, int p, bool resent) {
        return QByteArray(1, char((p & 31) | (resent ? 0x80 : 0))) + payloads[size_t(c)][size_t(p)];
    };
    for (int p = 0; p < kPackets; ++p)
        for (int c = 0; c < kChannels; ++c) {
            if (p % 50 == 25)
                continue;
            arrivals.emplace_back(c, packet(c, p, false));
            if (p % 50 == 26)
                arrivals.emplace_back(c, packet(c, p - 1, true));
        }
    return arrivals;
}

struct Link {
    Link() {
        OrvekBLEDriver::SetTimeoutScale(0.01);
        OneDeviceScanner::sDevice = &device;
        IBLEScanner::SetFactory([]() -> IBLEScanner * { return new OneDeviceScanner; });
        BLEDScanner::SetFactory([]() -> BLEDScanner * { return nullptr; });
        driver.Connect(QStringLiteral("Temp 123-456"));
        for (int c = 0; c < kChannels; ++c)
            driver.SetCompressionParams(c, true, c % 2);
    }
    ~Link() {
        IBLEScanner::FreeInstance();
        IBLEScanner::SetFactory(nullptr);
        BLEDScanner::SetFactory(nullptr);
    }
    AnsweringDevice device;
    OrvekBLEDriver driver;
};

void DriverStream(benchmark::State &state) {
    const auto payloads = Payloads();
    const auto arrivals = Arrivals(payloads);
    Link link;
    std::vector<char> buffer(1 << 16);
    long bytes = 0;
    for (auto _ : state) {
        const quint16 start = 0;
        link.driver.StartSampling(&start, 1);
        for (size_t i = 0; i < arrivals.size(); ++i) {
            const auto &[channel, packet] = arrivals[i];
            link.driver.OnRecvSampleData(channel, reinterpret_cast<const quint8 *>(packet.constData()), packet.size());
            if (i % (20 * kChannels) == 0 || i + 1 == arrivals.size())
                for (int c = 0; c < kChannels; ++c) {
                    int count = 0;
                    link.driver.ReadSampleData(c, buffer.data(), int(buffer.size()), 2, count);
                    bytes += count;
                }
        }
    }
    state.counters["samples"] = benchmark::Counter(double(bytes / 2), benchmark::Counter::kIsRate);
}

void NoMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

void BM_DriverCompressedStream(benchmark::State &state) {
    DriverStream(state);
}
BENCHMARK(BM_DriverCompressedStream)->Unit(benchmark::kMillisecond);

void BM_DriverCompressedStreamDebugOn(benchmark::State &state) {
    const QtMessageHandler previous = qInstallMessageHandler(NoMessages);
    QLoggingCategory::setFilterRules(QStringLiteral("prism.wireless.decode.debug=true"));
    DriverStream(state);
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
}
BENCHMARK(BM_DriverCompressedStreamDebugOn)->Unit(benchmark::kMillisecond);

// The same deltas applied to the same bytes, each channel's packets already in order.
void BM_PlainDeltaReference(benchmark::State &state) {
    const auto payloads = Payloads();
    std::vector<quint8> out;
    out.reserve(size_t(kPackets) * kPayload * 4 * 2);
    long bytes = 0;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            const int shift = c % 2;
            qint32 value = 0;
            out.clear();
            const auto apply = [&](qint32 delta) {
                value += qint32(quint32(delta) << shift);
                out.push_back(quint8(value));
                out.push_back(quint8(value >> 8));
            };
            for (const QByteArray &payload : payloads[size_t(c)])
                for (char byte : payload) {
                    const quint8 b = quint8(byte);
                    if ((b >> 5) == 5) {
                        apply((b & 0x10) ? qint32(b | 0xFFFFFFF0u) : qint32(b & 0x1F));
                    } else {
                        const int first = (b >> 3) & 7, second = b & 7;
                        apply(first & 4 ? first - 8 : first);
                        apply(second & 4 ? second - 8 : second);
                    }
                }
            bytes += long(out.size());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["samples"] = benchmark::Counter(double(bytes / 2), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainDeltaReference)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
