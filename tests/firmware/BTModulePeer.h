#pragma once

#include "support/QuadrelSimulator.h"

#include <QByteArray>
#include <QList>
#include <QPair>

// The Bluetooth classic module at the far end of a simulated interface's serial FIFO: it answers
// "INFO" with its version banner and "SET" with its settings listing, stores every "SET ..." line
// it is sent (by its first three words) and forgets its pairings on "SET BT PAIR *". Lines end in
// a line feed, a carriage return before it is dropped. Install with Attach.
struct BTModulePeer {
    QByteArray version = "WRAP THOR AI (5.0.1 build 1055)";
    QByteArray address = "00:07:80:aa:bb:cc";
    QList<QPair<QByteArray, QByteArray>> settings{{"SET BT NAME", "SET BT NAME Lab Module"}};
    QByteArray pending;
    int pairingsCleared = 0;

    void Attach(QuadrelSimulator::Device &device) {
        device.serialPeer = [this](QuadrelSimulator::Device &d, const QByteArray &bytes) { Take(d, bytes); };
    }

    static QByteArray Key(const QByteArray &line) {
        return line.split(' ').mid(0, 3).join(' ');
    }

    void Take(QuadrelSimulator::Device &d, const QByteArray &bytes) {
        pending += bytes;
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            if (line == "INFO") {
                if (!version.isEmpty())
                    d.serialIn += version + "\r\nCopyright test\r\n";
                d.serialIn += "READY.\r\n";
            } else if (line == "SET") {
                d.serialIn += "SET BT BDADDR " + address + "\r\n";
                for (const auto &setting : std::as_const(settings))
                    d.serialIn += setting.second + "\r\n";
            } else if (line == "SET BT PAIR *") {
                ++pairingsCleared;
            } else if (line.startsWith("SET ")) {
                const QByteArray key = Key(line);
                bool replaced = false;
                for (auto &setting : settings)
                    if (setting.first == key) {
                        setting.second = line;
                        replaced = true;
                    }
                if (!replaced)
                    settings.append(qMakePair(key, line));
            }
        }
    }
};
