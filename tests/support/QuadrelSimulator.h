#pragma once

#include "devicecomm/usb/UsbBackend.h"

#include "support/PollUntil.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Simulated Quadrel interfaces and loggers behind the USB backend seam. A device answers vendor
// requests as control transfers and, once its command endpoints are asked for, in the 0x1357/0x2468
// bulk framing; it streams scripted bulk reads on endpoint 0x82. Its state: sensor IDs, headers and
// datasheets in sensor memory, status and battery records, sensor buffers, numbered log files, a
// logger file system with UTF-16 names, RAM, flash, external data, EZ-USB memory and a JTAG port.
// Every request is logged in a short text form ("in 0xf1 v0 i2 16", "out 0x83 v0 i1 0"), whichever
// transport carried it; raw command frames are kept for outside checks. Faults are switched on per
// device. Thread-safe: the stream thread and the poller reach it at once.
class QuadrelSimulator : public UsbBackend {
public:
    struct Port {
        int id = 0;                 // 0: no sensor
        std::deque<int> idReplies;  // read before id, one per request
        int idFailures = 0;         // ID requests that fail first
        QByteArray header;          // 8 bytes; empty: built from id and datasheet
        int headerFailures = 0;
        QByteArray datasheet;       // raw bytes in sensor memory
        bool present = false;       // the status record's presence byte
        bool detected = false;      // its detection byte
        quint64 validity = 0;       // command 0x40
        QByteArray oneSample;       // request 0x21
        QByteArray spiReply;        // command 0 read
        QByteArray triggerRecord;   // command 11, 12 bytes
        std::map<int, QByteArray> buffers; // 0xC3 by number
    };
    struct OpenFile {
        QString path;
        int position = 0;
        bool directory = false;
        QList<QString> entries; // a directory's children, full paths
        int next = 0;
    };
    struct Device {
        quint32 key = 0;
        int vendor = 0x0945;
        int product = 4;
        bool plugged = true;
        QByteArray endpoints = QByteArray("\x01\x81", 2); // 0xF0's reply; framing once read
        std::vector<Port> ports = std::vector<Port>(16);
        quint32 connectedBits = 0;
        int streamStatus = 0;      // byte 0 of every status record
        QByteArray version = QByteArray("\x02\x05V2.05", 7);
        QByteArray battery = QByteArray(10, '\0');
        // Trekkon logs: data-sheet files (first two bytes a sensor ID) and log files.
        QList<QByteArray> datasheetFiles, logFiles;
        int logPosition = 0;
        int logSizeOverride = -1;
        int logReadLimit = -1;     // cut every log read to this many bytes
        // File system: files by full logger path; folders are the paths' prefixes.
        std::map<QString, QByteArray> files;
        std::map<int, OpenFile> handles;
        std::map<int, QString> pendingOpens; // by transaction
        std::map<int, int> pendingCreate;
        int nextHandle = 0x40;
        int infoReplyLength = -1;  // cut information replies to this many bytes
        bool nameWithoutTerminator = false;
        std::map<quint32, quint8> ram, flash, xdata, ezusb;
        bool hostControls = false;
        // Answers the JTAG requests 0xF4-0xF6 in place of the built-in echo when set.
        std::function<bool(int request, int value, QByteArray &io, int length)> jtag;
        // Stream.
        std::deque<QByteArray> stream; // bulk reads of 0x82, split when longer than asked
        int streamFailures = 0;        // reads of 0x82 that fail first
        int streamReads = 0;           // reads of 0x82 asked for, failed and empty ones included
        std::vector<std::chrono::steady_clock::time_point> streamReadTimes; // of the reads that carried bytes
        bool sampling = false;
        QByteArray startPayload;
        int startValue = -1;
        // Framing faults.
        int statusMagic = 0x2468;
        int statusError = 0;
        int extraReplyLength = 0;      // announced beyond the host's buffer
        std::deque<QByteArray> scriptedStatus; // replaces the next status frames
        // What happened.
        std::vector<std::string> log;
        QList<QByteArray> commandFrames;
        QByteArray lastOut; // the payload of the last OUT request
        QList<QByteArray> psocWrites;
        int framed = 0;
        // Firmware upgrades.
        std::deque<int> copyStatus;    // answers of the copy status (0xFB 0x19) in turn; 0 once used up
        int copyStatusFailures = 0;    // status reads that fail first
        QList<QByteArray> copies;      // every copy request: its sub-command, then its three words
        int firmwareValid = -1;        // 0xA1's answer when set; else the EZ-USB reset rule
        quint32 flashReadWindow = 0;   // 0xA0 reads below this address show flash (a USB bridge)
        std::deque<QByteArray> mspAnswers; // the power manager's answers (0xFB 0x1C), header and data
        QByteArray serialIn;           // what the serial FIFO's far end has to say
        QByteArray serialOut;          // everything written to the serial FIFO
        std::function<void(Device &, const QByteArray &)> serialPeer; // answers writes to the FIFO
        // Sees every request first: 1 takes it, 0 refuses it, -1 leaves it to the device.
        std::function<int(Device &, bool in, int request, int value, int index, QByteArray &io, int length)> hook;
        // Framing state.
        bool framing = false;
        QByteArray awaitingPayloadFrame;
        std::deque<QByteArray> replies; // on the command IN endpoint
    };

    Device &Add(quint32 key, int product) {
        std::scoped_lock lock(mMutex);
        Device device;
        device.key = key;
        device.product = product;
        mDevices[key] = device;
        return mDevices[key];
    }
    // Runs f on a device under the simulator's lock.
    template <class F> auto With(quint32 key, F f) {
        std::scoped_lock lock(mMutex);
        return f(mDevices.at(key));
    }
    std::vector<std::string> Log(quint32 key) {
        return With(key, [](Device &d) { return d.log; });
    }
    void ClearLog(quint32 key) {
        With(key, [](Device &d) { d.log.clear(); });
    }
    void AddStream(quint32 key, const QByteArray &bytes) {
        With(key, [&](Device &d) { d.stream.push_back(bytes); });
    }
    int StreamLeft(quint32 key) {
        return With(key, [](Device &d) { return int(d.stream.size()); });
    }
    // Waits until the host has taken every scripted stream read and come back for another: its
    // stream thread reads and parses in turn, so the last scripted read is parsed by then. Ends
    // early once `stopped` holds (a host that stopped sampling reads no more).
    template <typename Stopped> bool WaitUntilStreamTaken(quint32 key, Stopped stopped, int timeoutMs = GenerousWaitMs) {
        int readsWhenEmptied = -1;
        return PollUntil(
            [&] {
                if (stopped())
                    return true;
                const auto [left, reads] =
                    With(key, [](Device &d) { return std::make_pair(int(d.stream.size()), d.streamReads); });
                if (left > 0)
                    return false;
                if (readsWhenEmptied < 0)
                    readsWhenEmptied = reads;
                return reads > readsWhenEmptied;
            },
            timeoutMs);
    }

    // One stream block: signature, channel, length, the bytes.
    static QByteArray Block(int channel, const QByteArray &bytes) {
        QByteArray block;
        block.append(char(0xC3)).append(char(channel));
        block.append(char(bytes.size() & 0xFF)).append(char(bytes.size() >> 8));
        return block + bytes;
    }
    // A raw datasheet header: ID, maximum size, size, extended size.
    static QByteArray Header(int id, int maxSize, int size, int extended) {
        QByteArray header(8, '\0');
        qToLittleEndian<quint16>(quint16(id), header.data());
        qToLittleEndian<quint16>(quint16(maxSize), header.data() + 2);
        qToLittleEndian<quint16>(quint16(size), header.data() + 4);
        qToLittleEndian<quint16>(quint16(extended), header.data() + 6);
        return header;
    }

    // UsbBackend
    bool IsInitialized() const override { return true; }
    bool GetDevices(std::vector<UsbDeviceInfo> &devices) override {
        std::scoped_lock lock(mMutex);
        devices.clear();
        for (const auto &entry : mDevices)
            if (entry.second.plugged)
                devices.push_back({entry.first, entry.second.vendor, entry.second.product});
        return true;
    }
    UsbHandle *Open(quint32 key) override { return reinterpret_cast<UsbHandle *>(static_cast<quintptr>(key)); }
    void Close(UsbHandle *) override {}
    bool ClaimInterface(UsbHandle *, int) override { return true; }
    void ReleaseInterface(UsbHandle *, int) override {}
    int ControlTransfer(UsbHandle *handle, quint8 type, quint8 request, quint16 value, quint16 index,
                        unsigned char *data, quint16 length, unsigned int) override {
        std::scoped_lock lock(mMutex);
        Device &d = mDevices.at(Key(handle));
        const bool in = type & 0x80;
        QByteArray io = in ? QByteArray() : QByteArray(reinterpret_cast<const char *>(data), length);
        if (!Handle(d, in, request, value, index, io, length))
            return -9; // a stalled pipe
        if (!in)
            return length;
        const int n = std::min<int>(io.size(), length);
        if (n > 0)
            memcpy(data, io.constData(), size_t(n));
        return n;
    }
    int BulkTransfer(UsbHandle *handle, quint8 endpoint, unsigned char *data, int length, int *transferred,
                     unsigned int) override {
        std::scoped_lock lock(mMutex);
        Device &d = mDevices.at(Key(handle));
        *transferred = 0;
        if (endpoint == 0x82)
            return ReadStream(d, data, length, transferred);
        if (endpoint == 0x03) {
            d.psocWrites.append(QByteArray(reinterpret_cast<const char *>(data), length));
            *transferred = length;
            return 0;
        }
        if (!d.framing)
            return -1;
        if (endpoint == quint8(d.endpoints[0]) || endpoint == quint8(d.endpoints[1])) {
            if (!(endpoint & 0x80)) {
                *transferred = length;
                return Write(d, QByteArray(reinterpret_cast<const char *>(data), length));
            }
            if (d.replies.empty())
                return -7; // nothing to read: a time-out
            QByteArray reply = d.replies.front();
            d.replies.pop_front();
            const int n = std::min<int>(reply.size(), length);
            memcpy(data, reply.constData(), size_t(n));
            *transferred = n;
            return 0;
        }
        return -1;
    }
    int ClearHalt(UsbHandle *handle, quint8 endpoint) override {
        std::scoped_lock lock(mMutex);
        char line[32];
        snprintf(line, sizeof line, "clear 0x%x", endpoint);
        mDevices.at(Key(handle)).log.push_back(line);
        return 0;
    }
    bool HasHotplug() const override { return false; }
    bool RegisterHotplug(std::function<void(int, int)>) override { return false; }
    void DeregisterHotplug() override {}
    void HandleEvents(int) override {}

private:
    static quint32 Key(UsbHandle *handle) { return quint32(reinterpret_cast<quintptr>(handle)); }

    static quint16 U16(const QByteArray &bytes, int at) {
        return at + 2 <= bytes.size() ? qFromLittleEndian<quint16>(bytes.constData() + at) : 0;
    }
    static QByteArray LE16(int v) {
        QByteArray b(2, '\0');
        qToLittleEndian<quint16>(quint16(v), b.data());
        return b;
    }
    static QByteArray LE32(quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian<quint32>(v, b.data());
        return b;
    }
    static QString Utf16(const QByteArray &bytes, int at) {
        QString text;
        for (int i = at; i + 1 < bytes.size(); i += 2) {
            const quint16 unit = U16(bytes, i);
            if (!unit)
                break;
            text.append(QChar(unit));
        }
        return text;
    }

    int ReadStream(Device &d, unsigned char *data, int length, int *transferred) {
        ++d.streamReads;
        if (d.streamFailures > 0) {
            --d.streamFailures;
            return -1;
        }
        if (d.stream.empty())
            return 0; // an idle stream: an empty read
        QByteArray &front = d.stream.front();
        const int n = std::min<int>(front.size(), length);
        memcpy(data, front.constData(), size_t(n));
        *transferred = n;
        d.streamReadTimes.push_back(std::chrono::steady_clock::now());
        if (n == front.size())
            d.stream.pop_front();
        else
            front.remove(0, n);
        return 0;
    }

    QByteArray Status(Device &d, int replyLength, bool ok) {
        if (!d.scriptedStatus.empty()) {
            QByteArray status = d.scriptedStatus.front();
            d.scriptedStatus.pop_front();
            return status;
        }
        QByteArray status(8, '\0');
        qToLittleEndian<quint16>(quint16(d.statusMagic), status.data());
        qToLittleEndian<quint16>(quint16(replyLength), status.data() + 4);
        qToLittleEndian<quint16>(quint16(ok ? d.statusError : 1), status.data() + 6);
        return status;
    }

    int Write(Device &d, const QByteArray &bytes) {
        if (!d.awaitingPayloadFrame.isEmpty()) {
            const QByteArray frame = d.awaitingPayloadFrame;
            d.awaitingPayloadFrame.clear();
            QByteArray io = bytes;
            const bool ok = Handle(d, false, quint8(frame[5]), U16(frame, 6), U16(frame, 8), io, bytes.size());
            d.replies.push_back(Status(d, 0, ok));
            return 0;
        }
        if (bytes.size() != 12 || U16(bytes, 0) != 0x1357)
            return -1;
        d.commandFrames.append(bytes);
        ++d.framed;
        d.replies.clear();
        const bool in = quint8(bytes[4]) == 0x80;
        const int length = U16(bytes, 10);
        if (!in && length > 0) {
            d.awaitingPayloadFrame = bytes;
            return 0;
        }
        QByteArray io;
        const bool ok = Handle(d, in, quint8(bytes[5]), U16(bytes, 6), U16(bytes, 8), io, length);
        if (!in || !ok) {
            d.replies.push_back(Status(d, 0, ok));
            return 0;
        }
        io = io.left(length);
        d.replies.push_back(Status(d, io.size() + d.extraReplyLength, true));
        if (!io.isEmpty())
            d.replies.push_back(io);
        return 0;
    }

    static QByteArray Memory(std::map<quint32, quint8> &memory, quint32 address, int length) {
        QByteArray bytes(length, '\0');
        for (int i = 0; i < length; ++i) {
            auto it = memory.find(address + quint32(i));
            bytes[i] = it == memory.end() ? char(0xFF) : char(it->second);
        }
        return bytes;
    }
    static void Store(std::map<quint32, quint8> &memory, quint32 address, const QByteArray &bytes) {
        for (int i = 0; i < bytes.size(); ++i)
            memory[address + quint32(i)] = quint8(bytes[i]);
    }

    // One request; io holds an OUT payload or receives an IN reply. False: the device refuses.
    bool Handle(Device &d, bool in, int request, int value, int index, QByteArray &io, int length) {
        char line[80];
        snprintf(line, sizeof line, "%s 0x%x v%d i%d %d", in ? "in" : "out", request, value, index,
                 in ? length : int(io.size()));
        d.log.push_back(line);
        if (!in)
            d.lastOut = io;
        if (d.hook) {
            const int taken = d.hook(d, in, request, value, index, io, length);
            if (taken >= 0)
                return taken == 1;
        }
        const int port = index & 0xFF;
        Port *p = port < int(d.ports.size()) ? &d.ports[size_t(port)] : nullptr;
        switch (request) {
        case 0xF0:
            if (d.endpoints.size() != 2)
                return false;
            io = d.endpoints;
            if ((quint8(io[0]) & 0x80) != (quint8(io[1]) & 0x80))
                d.framing = true;
            return true;
        case 0x01:
            if (!p)
                return false;
            if (length == 2) {
                if (p->idFailures > 0) {
                    --p->idFailures;
                    return false;
                }
                int id = p->id;
                if (!p->idReplies.empty()) {
                    id = p->idReplies.front();
                    p->idReplies.pop_front();
                }
                io = LE16(id);
                return true;
            }
            if (length == 8) {
                if (p->headerFailures > 0) {
                    --p->headerFailures;
                    return false;
                }
                io = p->header.isEmpty() ? Header(p->id, 0x2000, p->datasheet.size(), 0) : p->header;
                return true;
            }
            io = p->datasheet.left(length);
            return true;
        case 0x21:
            if (!p)
                return false;
            io = p->oneSample.left(length);
            return true;
        case 0x81:
        case 0x87:
            if (request == 0x87)
                d.logPosition = int(qFromLittleEndian<quint32>(io.constData()));
            return io.size() == (request == 0x81 ? 8 : 4);
        case 0x82:
            d.sampling = true;
            d.startValue = value;
            d.startPayload = io;
            return true;
        case 0x83:
            d.sampling = false;
            return true;
        case 0x85:
            io = LE16(d.datasheetFiles.size()) + LE16(d.logFiles.size());
            return true;
        case 0x86: {
            const QByteArray *file = LogFile(d, value);
            if (!file)
                return false;
            io = LE32(quint32(d.logSizeOverride >= 0 ? d.logSizeOverride : file->size()));
            return true;
        }
        case 0x88: {
            const QByteArray *file = LogFile(d, value);
            if (!file)
                return false;
            int n = length;
            if (d.logReadLimit >= 0)
                n = std::min(n, d.logReadLimit);
            io = file->mid(d.logPosition, n);
            d.logPosition += io.size();
            return true;
        }
        case 0x8A:
            d.hostControls = value != 0;
            return true;
        case 0xEC:
            io = LE32(d.connectedBits);
            return true;
        case 0xF1:
            io = QByteArray(16, '\0');
            io[0] = char(d.streamStatus);
            if (p) {
                io[1] = p->detected ? 1 : 0;
                io[10] = p->present ? 1 : 0;
            }
            return true;
        case 0xF2:
            io = d.version;
            return true;
        case 0xC6:
            return SensorCommand(d, p, in, value, index, io, length);
        case 0xC3:
            if (!p)
                return false;
            if (in)
                io = p->buffers[value].left(length);
            else
                p->buffers[value] = io;
            return true;
        case 0x90:
            return FileSystem(d, in, value, index, io, length);
        case 0xA0:
            if (in && quint32(value | (index << 16)) < d.flashReadWindow)
                io = Memory(d.flash, quint32(value | (index << 16)), length);
            else if (in)
                io = Memory(d.ezusb, quint32(value | (index << 16)), length);
            else
                Store(d.ezusb, quint32(value | (index << 16)), io);
            return true;
        case 0xA1:
            if (d.firmwareValid >= 0) {
                io = QByteArray(1, char(d.firmwareValid));
                return true;
            }
            io = QByteArray(1, char(d.ezusb.count(0x7F92) && d.ezusb[0x7F92] == 0 ? 1 : 0));
            return true;
        case 0xF4:
            if (d.jtag)
                return d.jtag(request, value, io, length);
            io = QByteArray(1, char((value & 1) ^ (value >> 8)));
            return true;
        case 0xF5:
            if (d.jtag)
                return d.jtag(request, value, io, length);
            mJtag = io;
            return io.size() == 32;
        case 0xF6: {
            if (d.jtag)
                return d.jtag(request, value, io, length);
            // The bits that come back: the first array's bits XOR the inverted second's.
            io = QByteArray(length, '\0');
            for (int i = 0; i < length; ++i)
                io[i] = char(quint8(mJtag[i]) ^ quint8(~quint8(mJtag[16 + i])));
            return true;
        }
        case 0xFB:
            return Maintenance(d, in, value, index, io, length);
        default:
            return false;
        }
    }

    static const QByteArray *LogFile(const Device &d, int number) {
        const int n = (number & 0xFFF) - 1;
        const QList<QByteArray> &files = (number & 0xF000) == 0x1000 ? d.datasheetFiles : d.logFiles;
        return ((number & 0xF000) == 0x1000 || (number & 0xF000) == 0x2000) && n >= 0 && n < files.size()
                   ? &files[n]
                   : nullptr;
    }

    bool SensorCommand(Device &, Port *p, bool in, int value, int, QByteArray &io, int length) {
        if (!p)
            return false;
        if (!in)
            return true;
        switch (value) {
        case 0: io = p->spiReply.left(length); return true;
        case 0x40: {
            QByteArray mask(8, '\0');
            qToLittleEndian<quint64>(p->validity, mask.data());
            io = mask.left(length);
            return true;
        }
        case 11: io = p->triggerRecord.left(length); return true;
        default: return false;
        }
    }

    bool FileSystem(Device &d, bool in, int value, int index, QByteArray &io, int length) {
        switch (value) {
        case 1: // open: the record names the path
            if (io.size() < 30)
                return false;
            d.pendingOpens[index] = Utf16(io, 28);
            d.pendingCreate[index] = int(qFromLittleEndian<quint32>(io.constData() + 16));
            return true;
        case 14: { // the handle of an open
            auto it = d.pendingOpens.find(index);
            if (it == d.pendingOpens.end())
                return false;
            const QString path = it->second;
            const bool create = d.pendingCreate[index] == 1;
            d.pendingOpens.erase(it);
            OpenFile file;
            file.path = path;
            const QString prefix = path.endsWith(QLatin1Char('\\')) ? path : path + QLatin1Char('\\');
            for (const auto &entry : d.files) {
                if (entry.first.startsWith(prefix) && !entry.first.mid(prefix.size()).contains(QLatin1Char('\\')))
                    file.entries.append(entry.first);
            }
            file.directory = !file.entries.isEmpty();
            if (!file.directory && !d.files.count(path)) {
                if (!create)
                    return false;
                d.files[path] = QByteArray();
            }
            const int handle = d.nextHandle++;
            d.handles[handle] = file;
            io = LE16(handle);
            return true;
        }
        case 2:
            return d.handles.erase(index) == 1;
        case 4: {
            auto it = d.handles.find(index);
            if (it == d.handles.end() || it->second.directory)
                return false;
            io = d.files[it->second.path].mid(it->second.position, length);
            it->second.position += io.size();
            return true;
        }
        case 5: {
            auto it = d.handles.find(index);
            if (it == d.handles.end() || it->second.directory)
                return false;
            d.files[it->second.path].append(io);
            return true;
        }
        case 9:
        case 18:
        case 19: {
            auto it = d.handles.find(index);
            if (it == d.handles.end())
                return false;
            const QString path = it->second.path;
            const QString name = path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
            QByteArray record(540, '\0');
            qToLittleEndian<quint32>(quint32(d.files.count(path) ? d.files[path].size() : 0), record.data() + 12);
            const int units = d.nameWithoutTerminator ? 256 : std::min<int>(name.size(), 255);
            for (int i = 0; i < units; ++i)
                qToLittleEndian<quint16>(i < name.size() ? name.at(i).unicode() : quint16('x'),
                                         record.data() + 28 + 2 * i);
            io = record.left(d.infoReplyLength >= 0 ? d.infoReplyLength : 28 + 2 * (units + 1));
            if (d.nameWithoutTerminator)
                io = record;
            io = io.left(length);
            return true;
        }
        case 10: {
            auto it = d.handles.find(index);
            if (it == d.handles.end() || it->second.next >= it->second.entries.size())
                return false;
            OpenFile entry;
            entry.path = it->second.entries.at(it->second.next++);
            const int handle = d.nextHandle++;
            d.handles[handle] = entry;
            io = LE16(handle);
            return true;
        }
        case 15:
            return d.files.erase(Utf16(io, 0)) == 1;
        default:
            return false;
        }
    }

    bool Maintenance(Device &d, bool in, int value, int index, QByteArray &io, int length) {
        const quint32 address = quint32(value | ((index & 0xFF) << 16));
        switch (index >> 8) {
        case 0x03:
            if (in)
                io = Memory(d.ram, address, length);
            else
                Store(d.ram, address, io);
            return true;
        case 0x04: io = Memory(d.flash, address, length); return true;
        case 0x05: Store(d.flash, address, io); return true;
        case 0x06:
            for (quint32 a = address & ~0xFFFu; a < (address & ~0xFFFu) + 0x1000; ++a)
                d.flash.erase(a);
            return true;
        case 0x0B: d.flash.clear(); return true;
        case 0x0C: io = Memory(d.xdata, address, length); return true;
        case 0x11:
        case 0x17:
        case 0x1B: {
            if (io.size() != 12)
                return false;
            d.copies.append(QByteArray(1, char(index >> 8)) + io);
            // The device copies what it holds at the source (loaded through 0xA0) to the target.
            const quint32 target = qFromLittleEndian<quint32>(io.constData());
            const quint32 source = qFromLittleEndian<quint32>(io.constData() + 4);
            const quint32 count = qFromLittleEndian<quint32>(io.constData() + 8);
            for (quint32 i = 0; i < count; ++i) {
                auto it = d.ezusb.find(source + i);
                if (it != d.ezusb.end())
                    d.ezusb[target + i] = it->second;
            }
            return true;
        }
        case 0x14:
            if (in) {
                io = d.serialIn.left(length);
                d.serialIn.remove(0, io.size());
            } else {
                d.serialOut += io;
                if (d.serialPeer)
                    d.serialPeer(d, io);
            }
            return true;
        case 0x19:
            if (d.copyStatusFailures > 0) {
                --d.copyStatusFailures;
                return false;
            }
            if (d.copyStatus.empty()) {
                io = LE32(0);
            } else {
                io = LE32(quint32(d.copyStatus.front()));
                d.copyStatus.pop_front();
            }
            return true;
        case 0x1C:
            if (!in)
                return true;
            if (d.mspAnswers.empty()) {
                io = QByteArray(6, '\0');
            } else {
                io = d.mspAnswers.front().left(length);
                d.mspAnswers.pop_front();
            }
            return true;
        case 0x1E: io = LE16(0x0102) + LE16(0x0304) + LE16(0x0A0B); return true;
        case 0x22: io = QByteArray("\x12\x34", 2); return true;
        case 0x25: io = d.battery; return true;
        default: return true; // the device takes any other maintenance command
        }
    }

    std::mutex mMutex;
    std::map<quint32, Device> mDevices;
    QByteArray mJtag = QByteArray(32, '\0');
};

#include "devicecomm/usb/LibUsbDriverMgr.h"

#include <memory>

// One simulated device opened through the libusb driver, without a manager's scan: what a driver
// under test is handed.
struct QuadrelUsbDevice {
    explicit QuadrelUsbDevice(int product = 4, quint32 key = 1) : key(key) {
        simulator.Add(key, product);
        record.key = key;
        record.handle = simulator.Open(key);
        record.vendorId = 0x0945;
        record.productId = product;
        usb = std::make_unique<LibUsbDriver>(&record, &simulator);
    }
    template <class F> auto With(F f) { return simulator.With(key, f); }

    quint32 key;
    QuadrelSimulator simulator;
    UsbDeviceRecord record;
    std::unique_ptr<LibUsbDriver> usb;
};
