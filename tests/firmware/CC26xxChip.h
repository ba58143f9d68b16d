#pragma once

#include <QByteArray>
#include <QList>

// The CC26xx ROM boot loader as it answers behind an interface's vendor requests 0xFB with index
// 0x3200 (an OUT carries one packet, value 1 asks the interface to collect the chip's answer for
// the following IN). GoBootLoader (index 0x2100, mode 1 or 2) enters the boot loader; a hardware
// reset (0x1200) drops the baud-rate sync. A packet is checked as the chip checks it (size, then
// the checksum over the bytes after it); a bad one sets status 0x42. Use it as a device's hook.
struct CC26xxChip {
    static constexpr int sFlashSize = 0x20000;

    bool inBootLoader = false;
    bool synced = false;
    int bootMode = -1;
    int autoBaudFailures = 0; // sync attempts that go unanswered first
    int resets = 0;
    int status = 0x40;
    quint32 address = 0;
    quint32 left = 0;
    QByteArray flash = QByteArray(sFlashSize, char(0x5A));
    QList<QByteArray> packets; // every OUT payload, in order
    QByteArray answer;         // collected for the next IN
    bool corruptAnswer = false;
    int answerLength = -1;     // cut answers to this many bytes

    int Handle(bool in, int request, int value, int index, QByteArray &io, int length) {
        if (request != 0xFB)
            return -1;
        if (index == 0x2100 && (value == 1 || value == 2)) {
            inBootLoader = true;
            synced = false;
            bootMode = value;
            return 1;
        }
        if (index == 0x1200) {
            ++resets;
            synced = false;
            return 1;
        }
        if (index != 0x3200)
            return -1;
        if (in) {
            io = answerLength >= 0 ? answer.left(answerLength) : answer;
            if (corruptAnswer && io.size() >= 2)
                io[1] = char(quint8(io[1]) ^ 0x01);
            answer.clear();
            Q_UNUSED(length);
            return 1;
        }
        packets << io;
        if (!inBootLoader)
            return 0; // nothing listens on the chip's serial port
        if (io == QByteArray("\x55\x55", 2)) {
            if (autoBaudFailures > 0) {
                --autoBaudFailures;
                return 0;
            }
            synced = true;
            return 1;
        }
        if (!synced)
            return 0;
        Packet(io);
        if (value == 1) {
            answer = QByteArray(1, char(3)) + char(status) + char(status);
        }
        return 1;
    }

    static quint32 BigEndian(const QByteArray &bytes, int at) {
        return quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16
               | quint32(quint8(bytes[at + 2])) << 8 | quint32(quint8(bytes[at + 3]));
    }

    void Packet(const QByteArray &io) {
        unsigned sum = 0;
        for (int i = 2; i < io.size(); ++i)
            sum += quint8(io[i]);
        if (io.size() < 3 || quint8(io[0]) != io.size() || quint8(io[1]) != (sum & 0xFF)) {
            status = 0x42;
            return;
        }
        switch (quint8(io[2])) {
        case 0x20: status = 0x40; break;
        case 0x23: break; // the status stays what the last command left
        case 0x2C:
            flash.fill(char(0xFF));
            status = 0x40;
            break;
        case 0x21:
            if (io.size() != 11) {
                status = 0x42;
                break;
            }
            address = BigEndian(io, 3);
            left = BigEndian(io, 7);
            status = quint64(address) + left <= quint64(sFlashSize) ? 0x40 : 0x43;
            break;
        case 0x24: {
            const int n = io.size() - 3;
            if (quint32(n) > left) {
                status = 0x42;
                break;
            }
            flash.replace(int(address), n, io.mid(3));
            address += quint32(n);
            left -= quint32(n);
            status = 0x40;
            break;
        }
        default: status = 0x41; break;
        }
    }
};
