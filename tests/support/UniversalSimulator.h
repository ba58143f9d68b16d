#pragma once

#include "devicecomm/usb/LibUsbDriverMgr.h"
#include "devicecomm/usb/UsbBackend.h"

#include "support/PollUntil.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

// Simulated universal interfaces (UX930, UX640) and function generators behind the USB backend
// seam. A universal interface keeps every parameter it is sent as (channel, number, value), single
// or batched, answers the plug mask, sensor memory and SPI reads, single samples, the analog
// calibration (0x66) and the UX640 flash record (0xA1), and streams scripted bulk reads on 0x82
// (an empty read once the script is used up, as the device does when it has nothing). A function
// generator records its vendor requests and answers both status requests. Thread-safe.
class UniversalSimulator : public UsbBackend {
public:
    struct Param {
        int channel, number;
        qint32 value;
        bool operator==(const Param &o) const {
            return channel == o.channel && number == o.number && value == o.value;
        }
    };
    struct Request {
        bool in;
        int request, value, index;
        QByteArray data;
    };
    struct Device {
        int product = 12;
        bool plugged = true;
        std::vector<Param> params;       // in the order they reached the device
        std::vector<int> batchSizes;     // bytes of every 0x62 request
        std::vector<Request> requests;   // everything, in order
        quint32 detected = 0;            // parameter 2
        std::map<int, QByteArray> memory; // sensor memory by channel
        std::map<int, std::deque<int>> idReplies; // -1 fails the read
        std::map<int, std::deque<QByteArray>> spi; // the next SPI reads by channel, in turn
        std::map<int, QByteArray> oneSample;
        QByteArray sources;
        QByteArray analogCal = QByteArray(104, '\0');
        QByteArray flash = QByteArray(48, '\0');
        bool overcurrent = false;
        std::deque<QByteArray> stream; // bulk reads of 0x82
        std::vector<std::chrono::steady_clock::time_point> streamReadTimes; // of the scripted reads taken
        int streamReads = 0;           // reads of 0x82 asked for, failed and empty ones included
        QByteArray repeatRead;         // read again and again while the device streams
        bool streaming = false;        // between requests 0x82 and 0x83
        bool streamFails = false;      // every read of 0x82 fails (unplugged)
        int startValue = -1;
        int stops = 0;
        // Firmware upgrades.
        quint32 allocAddress = 0x100000; // 0xA3's answer; 0 refuses
        std::map<quint32, quint8> ram;   // written by 0xA0
        int writeFailures = 0;           // 0xA0 writes refused first
        bool copyFails = false;          // 0xA2 refused
        QByteArray config;               // what 0xA2 copied into the configuration memory
        int versionFailures = 0;         // 0xF2 reads that fail first (the device is busy)
        int reconfigured = 0;            // 0xA5 requests
        // The function generator's status replies.
        quint32 dfgOvercurrent = 0, dfgRms = 0;
        bool dfgStatusFails = false;
    };

    UniversalSimulator() { mDevice.product = 12; }

    template <class F> auto With(F f) {
        std::scoped_lock lock(mMutex);
        return f(mDevice);
    }
    void AddStream(const QByteArray &bytes) {
        With([&](Device &d) { d.stream.push_back(bytes); });
    }
    int StreamLeft() {
        return With([](Device &d) { return int(d.stream.size()); });
    }
    int StreamReads() {
        return With([](Device &d) { return d.streamReads; });
    }
    // Waits until the host has taken every scripted stream read and come back for another: its
    // stream thread reads and queues in turn, so the last scripted read is queued by then. Ends
    // early once `stopped` holds (a host that stopped sampling reads no more).
    template <typename Stopped> bool WaitUntilStreamTaken(Stopped stopped, int timeoutMs = GenerousWaitMs) {
        int readsWhenEmptied = -1;
        return PollUntil(
            [&] {
                if (stopped())
                    return true;
                const auto [left, reads] = With([](Device &d) { return std::make_pair(int(d.stream.size()), d.streamReads); });
                if (left > 0)
                    return false;
                if (readsWhenEmptied < 0)
                    readsWhenEmptied = reads;
                return reads > readsWhenEmptied;
            },
            timeoutMs);
    }
    std::vector<Param> Params() {
        return With([](Device &d) { return d.params; });
    }
    std::vector<Request> Requests() {
        return With([](Device &d) { return d.requests; });
    }
    void ClearLog() {
        With([](Device &d) {
            d.params.clear();
            d.requests.clear();
            d.batchSizes.clear();
        });
    }
    // The last value of a parameter; -999999 when never sent.
    qint32 Last(int channel, int number) {
        return With([&](Device &d) {
            for (auto it = d.params.rbegin(); it != d.params.rend(); ++it)
                if (it->channel == channel && it->number == number)
                    return it->value;
            return qint32(-999999);
        });
    }

    static QByteArray Header(int type, int length) {
        QByteArray h(4, '\0');
        qToLittleEndian<quint32>(quint32(0xC3 | (type << 8) | (length << 16)), h.data());
        return h;
    }
    // A whole block, padded to a multiple of 4 bytes.
    static QByteArray Block(int type, const QByteArray &payload) {
        QByteArray b = Header(type, payload.size()) + payload;
        while (b.size() % 4)
            b.append('\0');
        return b;
    }

    // UsbBackend
    bool IsInitialized() const override { return true; }
    bool GetDevices(std::vector<UsbDeviceInfo> &devices) override {
        std::scoped_lock lock(mMutex);
        devices.clear();
        if (mDevice.plugged)
            devices.push_back({1, 0x0945, mDevice.product});
        return true;
    }
    UsbHandle *Open(quint32) override { return reinterpret_cast<UsbHandle *>(quintptr(1)); }
    void Close(UsbHandle *) override {}
    bool ClaimInterface(UsbHandle *, int) override { return true; }
    void ReleaseInterface(UsbHandle *, int) override {}
    int ClearHalt(UsbHandle *, quint8) override { return 0; }
    bool HasHotplug() const override { return false; }
    bool RegisterHotplug(std::function<void(int, int)>) override { return false; }
    void DeregisterHotplug() override {}
    void HandleEvents(int) override {}

    int ControlTransfer(UsbHandle *, quint8 type, quint8 request, quint16 value, quint16 index, unsigned char *data,
                        quint16 length, unsigned int) override {
        std::scoped_lock lock(mMutex);
        Device &d = mDevice;
        if (!d.plugged)
            return -4;
        const bool in = type & 0x80;
        QByteArray io = in ? QByteArray() : QByteArray(reinterpret_cast<const char *>(data), length);
        d.requests.push_back({in, request, value, index, io});
        const bool ok = d.product == 10 ? Dfg(d, in, request, io) : Universal(d, in, request, value, index, io, length);
        if (!ok)
            return -9;
        if (!in)
            return length;
        const int n = std::min<int>(io.size(), length);
        if (n > 0)
            memcpy(data, io.constData(), size_t(n));
        return n;
    }
    int BulkTransfer(UsbHandle *, quint8 endpoint, unsigned char *data, int length, int *transferred,
                     unsigned int) override {
        std::scoped_lock lock(mMutex);
        *transferred = 0;
        if (endpoint == 0x82)
            ++mDevice.streamReads;
        if (endpoint != 0x82 || !mDevice.plugged || mDevice.streamFails)
            return -4;
        if (mDevice.stream.empty()) {
            if (mDevice.streaming && !mDevice.repeatRead.isEmpty()) {
                const int n = std::min<int>(mDevice.repeatRead.size(), length);
                memcpy(data, mDevice.repeatRead.constData(), size_t(n));
                *transferred = n;
            }
            return 0; // otherwise a zero-length packet: nothing queued on the device
        }
        QByteArray &next = mDevice.stream.front();
        const int n = std::min<int>(next.size(), length);
        memcpy(data, next.constData(), size_t(n));
        *transferred = n;
        mDevice.streamReadTimes.push_back(std::chrono::steady_clock::now());
        if (n == next.size())
            mDevice.stream.pop_front();
        else
            next.remove(0, n);
        return 0;
    }

private:
    static QByteArray LE32(quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian<quint32>(v, b.data());
        return b;
    }

    bool Universal(Device &d, bool in, int request, int value, int index, QByteArray &io, int length) {
        switch (request) {
        case 0x01: {
            auto &replies = d.idReplies[value];
            if (length == 2 && !replies.empty()) {
                const int id = replies.front();
                replies.pop_front();
                if (id < 0)
                    return false;
                io = QByteArray(2, '\0');
                qToLittleEndian<quint16>(quint16(id), io.data());
                return true;
            }
            io = d.memory[value].left(length);
            return io.size() == length;
        }
        case 0x02: d.memory[value].replace(0, io.size(), io); return true;
        case 0x21: io = d.oneSample[value].left(length); return true;
        case 0x60: d.params.clear(); return true;
        case 0x61:
            if (in) {
                if (index == 2)
                    io = LE32(d.detected);
                else if (index == 117)
                    io = LE32(d.overcurrent ? 1 : 0);
                else
                    io = LE32(0);
                return true;
            }
            if (io.size() != 4)
                return false;
            d.params.push_back({value, index, qFromLittleEndian<qint32>(io.constData())});
            return true;
        case 0x62:
            if (io.size() % 8)
                return false;
            d.batchSizes.push_back(io.size());
            for (int i = 0; i < io.size(); i += 8) {
                const qint32 key = qFromLittleEndian<qint32>(io.constData() + i);
                d.params.push_back({key & 0xFFFF, key >> 16, qFromLittleEndian<qint32>(io.constData() + i + 4)});
            }
            return true;
        case 0x65: d.sources = io; return true;
        case 0x66: io = d.analogCal; return true;
        case 0x82:
            d.startValue = value;
            d.streaming = true;
            return true;
        case 0x83:
            ++d.stops;
            d.streaming = false;
            return true;
        case 0xA1: io = d.flash.left(length); return true;
        case 0xC6:
            if (in) {
                auto &replies = d.spi[value];
                if (!replies.empty()) {
                    io = replies.front().left(length);
                    replies.pop_front();
                }
            }
            return true;
        case 0xF2:
            if (d.versionFailures > 0) {
                --d.versionFailures;
                return false;
            }
            io = QByteArray("\x03\x02\x01", 3);
            return true;
        case 0xA3:
            if (!in || d.allocAddress == 0)
                return false;
            io = LE32(d.allocAddress);
            return true;
        case 0xA0: {
            if (in)
                return false;
            if (d.writeFailures > 0) {
                --d.writeFailures;
                return false;
            }
            const quint32 address = quint32(value) | quint32(index) << 16;
            for (int i = 0; i < io.size(); ++i)
                d.ram[address + quint32(i)] = quint8(io[i]);
            return true;
        }
        case 0xA2: {
            if (d.copyFails || io.size() != 16)
                return false;
            const quint32 address = qFromLittleEndian<quint32>(io.constData());
            const quint32 size = qFromLittleEndian<quint32>(io.constData() + 8);
            const quint32 checksum = qFromLittleEndian<quint32>(io.constData() + 12);
            QByteArray bytes(int(size), '\0');
            for (quint32 i = 0; i < size; ++i)
                bytes[int(i)] = char(d.ram.count(address + i) ? d.ram[address + i] : 0);
            // The interface refuses an image its checksum does not match.
            quint32 sum = 0;
            for (int i = 0; i + 4 <= bytes.size(); i += 4)
                sum += qFromLittleEndian<quint32>(bytes.constData() + i);
            if (~sum != checksum)
                return false;
            d.config = bytes;
            return true;
        }
        case 0xA5: ++d.reconfigured; return true;
        default: return !in;
        }
    }

    bool Dfg(Device &d, bool in, int request, QByteArray &io) {
        if (!in)
            return request >= 0x40 && request <= 0x4E;
        if (d.dfgStatusFails)
            return false;
        if (request == 0x60)
            io = LE32(d.dfgOvercurrent);
        else if (request == 0x61)
            io = LE32(d.dfgRms);
        else
            return false;
        return true;
    }

    std::mutex mMutex;
    Device mDevice;
};

// One simulated device opened through the libusb driver: what an interface under test is handed.
struct UniversalUsbDevice {
    explicit UniversalUsbDevice(int product = 12) {
        simulator.With([product](UniversalSimulator::Device &d) { d.product = product; });
        record.key = 1;
        record.handle = simulator.Open(1);
        record.vendorId = 0x0945;
        record.productId = product;
        usb = std::make_unique<LibUsbDriver>(&record, &simulator);
    }
    template <class F> auto With(F f) { return simulator.With(f); }

    UniversalSimulator simulator;
    UsbDeviceRecord record;
    std::unique_ptr<LibUsbDriver> usb;
};
