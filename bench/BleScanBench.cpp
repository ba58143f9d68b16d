/*
 * Feeds synthetic Bluetooth advertising reports to the scanner and times it against a hand-written
 * map doing similar work. Both benchmarks build the same reports, replay them round robin for ten
 * simulated seconds per iteration and take one device listing per second. Time is simulated: the
 * scanner reads a clock that the loop moves on, so no iteration waits for real seconds. Records
 * outlive an iteration, so only the first one creates them and later ones update them.
 */
#include "devicecomm/ble/BLEDScanner.h"
#include "devicecomm/ble/IBLEDevice.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QVector>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Divides kReportsPerSecond evenly, so each device reports 10 times per simulated second. The
// address differs only in its first byte, so more than 256 devices would share addresses.
constexpr int kDevices = 100;
constexpr int kReportsPerSecond = 1000;
constexpr int kSeconds = 10; // simulated seconds per iteration

// In milliseconds, since the loop adds 1000 per simulated second. It is never set back, so time
// only moves forward across iterations.
std::atomic<quint64> sNow{1000000};
quint64 BenchClock() {
    return sNow.load(std::memory_order_relaxed);
}

// Scan reports as the dongle sends them: flags, transmit power and the complete local name.
std::vector<QByteArray> Reports() {
    std::vector<QByteArray> reports;
    for (int i = 0; i < kDevices; ++i) {
        const QByteArray name = QStringLiteral("Dev %1-%2>1").arg(100 + i % 900).arg(200 + i).toUtf8();
        QByteArray data;
        data += QByteArray::fromHex("020106");
        data += QByteArray::fromHex("020af8");
        // The length byte counts the type byte too: "Dev 100-200>1" has 13 bytes, so 14 is
        // written.
        data += char(name.size() + 1);
        data += char(0x09);
        data += name;
        QByteArray payload;
        // Byte 0 is the signal strength as a signed byte, -60 to -79; the address takes bytes 2 to
        // 7, the data length byte 10, and the data starts at byte 11. The map benchmark reads
        // these offsets directly.
        payload += char(-60 - i % 20);
        payload += char(0);
        const quint8 address[6] = {quint8(i), 1, 2, 3, 4, 5};
        payload += QByteArray(reinterpret_cast<const char *>(address), 6);
        payload += char(0);
        payload += char(0xFF);
        payload += char(data.size());
        payload += data;
        reports.push_back(payload);
    }
    return reports;
}

void BM_DongleScanReports(benchmark::State &state) {
    IBLEDevice::SetClock(&BenchClock);
    const std::vector<QByteArray> reports = Reports();
    BLEDScanner scanner;
    size_t listed = 0;
    for (auto _ : state) {
        for (int second = 0; second < kSeconds; ++second) {
            for (int r = 0; r < kReportsPerSecond; ++r) {
                const QByteArray &report = reports[size_t(r % kDevices)];
                scanner.ble_evt_gap_scan_response(reinterpret_cast<const quint8 *>(report.constData()), report.size());
            }
            // The clock stands still while a second's reports go in and jumps just before the
            // listing.
            sNow += 1000;
            QVector<BLEDeviceInfo> devices;
            scanner.GetAvailableDevices(devices);
            listed = size_t(devices.size());
        }
    }
    // Only the last listing is checked; a lost or merged device turns the result into an error.
    if (listed != kDevices)
        state.SkipWithError("not every device was listed");
    state.SetItemsProcessed(state.iterations() * kSeconds * kReportsPerSecond);
    IBLEDevice::SetClock(nullptr);
}
BENCHMARK(BM_DongleScanReports)->Unit(benchmark::kMillisecond);

// The same records kept in a plain map: the advertising data walked, the name decoded, the last
// five signal strengths kept, and one sorted listing per second.
void BM_PlainMapReference(benchmark::State &state) {
    struct Record {
        QString name;
        std::array<int, 5> rssi{}, tx{};
        int count = 0, next = 0;
        quint64 lastSeen = 0;
    };
    const std::vector<QByteArray> reports = Reports();
    std::map<QByteArray, Record> records;
    quint64 now = 1000000;
    size_t listed = 0;
    for (auto _ : state) {
        for (int second = 0; second < kSeconds; ++second) {
            for (int r = 0; r < kReportsPerSecond; ++r) {
                const QByteArray &report = reports[size_t(r % kDevices)];
                const auto *p = reinterpret_cast<const quint8 *>(report.constData());
                const int length = p[10];
                const quint8 *data = p + 11;
                QString name;
                int tx = 0;
                // Steps over length-prefixed fields, here at 0, 3 and 6, ending at 21. A zero
                // length or a field running past the data ends the walk.
                for (int at = 0; at < length && data[at];) {
                    const int n = data[at];
                    if (at + 1 + n > length)
                        break;
                    if (data[at + 1] == 0x09)
                        name = QString::fromUtf8(reinterpret_cast<const char *>(data + at + 2), n - 1);
                    else if (data[at + 1] == 0x0A)
                        tx = qint8(data[at + 2]);
                    at += 1 + n;
                }
                Record &record = records[report.mid(2, 6)];
                // Cuts "Dev 100-200>1" to "Dev 100-200"; without a '>' the index is -1 and left()
                // keeps the whole name.
                record.name = name.left(name.indexOf(QLatin1Char('>')));
                record.rssi[size_t(record.next)] = qint8(p[0]);
                record.tx[size_t(record.next)] = tx;
                // Wraps at five, so the newest reading overwrites the oldest; count stops at 5 and
                // tells how many slots are filled.
                record.next = (record.next + 1) % 5;
                record.count = std::min(record.count + 1, 5);
                record.lastSeen = now;
            }
            now += 1000;
            QVector<BLEDeviceInfo> devices;
            for (const auto &entry : records) {
                BLEDeviceInfo info;
                info.mName = entry.second.name;
                int sum = 0, txSum = 0;
                for (int i = 0; i < entry.second.count; ++i) {
                    sum += entry.second.rssi[size_t(i)];
                    txSum += entry.second.tx[size_t(i)];
                }
                info.mRSSI = sum / std::max(1, entry.second.count);
                // Device 0 averages -60 with transmit power -8, giving 10^(52/20), about 398. The
                // averages are integer divisions; only the division by 20.0 is fractional.
                info.mDistance = std::pow(10.0, (txSum / std::max(1, entry.second.count) - info.mRSSI) / 20.0);
                devices.append(info);
            }
            std::sort(devices.begin(), devices.end(),
                      [](const BLEDeviceInfo &a, const BLEDeviceInfo &b) { return a.mName < b.mName; });
            listed = size_t(devices.size());
        }
    }
    if (listed != kDevices)
        state.SkipWithError("not every device was listed");
    state.SetItemsProcessed(state.iterations() * kSeconds * kReportsPerSecond);
}
BENCHMARK(BM_PlainMapReference)->Unit(benchmark::kMillisecond);

} // namespace
