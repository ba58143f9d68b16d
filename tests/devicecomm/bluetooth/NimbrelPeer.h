#pragma once

#include "support/PollUntil.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// A Nimbrel played by Python on the master side of a pty, written from the link's packet table:
// it checks every request packet's checksums, logs its fields and answers as the scenario says.
// Scenarios: normal (answers everything; 0xED with the product id), split (garbage before each
// answer, answers dribbled out a few bytes at a time), badsum (the second answer's iAP checksum is
// wrong), wrong (request 6 is answered as request 5), push (the device pushes bulk data after the
// first answer, in both length forms, and a packet claiming 9,000 bytes), silent (never answers),
// f2 (0xED answered with 1 byte, so the product id comes from request 0xF2). Request 0x7F ends the
// peer; so do 2 s without traffic (15 s before the first request).
inline const char *NimbrelPeerScript() {
    return R"PY(
import os, select, sys, time
fd = int(sys.argv[1]); scenario = sys.argv[2]; product = int(sys.argv[3])
buf = bytearray(); log = []; answered = 0

def write(data, dribble=False):
    chunks = [data] if not dribble else [data[i:i+3] for i in range(0, len(data), 3)]
    for chunk in chunks:
        while chunk:
            try:
                n = os.write(fd, chunk); chunk = chunk[n:]
            except BlockingIOError:
                time.sleep(0.001)
        if dribble: time.sleep(0.002)

def frame(inner, long_form=True):
    # iAP framing: start byte, length (short or three-byte form), payload, checksum.
    head = bytes([0x55, 0]) + len(inner).to_bytes(2, 'big') if long_form else bytes([0x55, len(inner)])
    packet = head + inner
    return packet + bytes([(-sum(packet[1:])) & 0xFF])

def tunnelled(flags, req, payload, params=b'', long_form=True):
    msg = bytes([0xAF, 0x78, 0xE6, flags, req]) + len(payload).to_bytes(2, 'little') + params
    msg += bytes([sum(msg[3:]) & 0xFF]) + payload + bytes([sum(payload) & 0xFF])
    # lingo 0, DevDataTransfer 0x42, transaction, session
    return frame(bytes([0x00, 0x42, 0x00, 0x07, 0x00, 0x01]) + msg, long_form)

def answer(req, payload, params=b''):
    global answered
    answered += 1
    packet = tunnelled(0x02 if params else 0x00, req, payload, params)
    if scenario == 'badsum' and answered == 2:
        packet = packet[:-1] + bytes([(packet[-1] + 1) & 0xFF])
    if scenario == 'split':
        write(b'\x01\xAA\x13' + packet, dribble=True)
    else:
        write(packet)
    if scenario == 'push' and answered == 1:
        write(tunnelled(0x40, 8, bytes(range(100))))
        write(tunnelled(0x40, 8, bytes(range(100, 120)), long_form=False))
        write(bytes([0x55, 0x00, 0x23, 0x28]) + bytes(40))  # claims 9,000 bytes: dropped
        write(tunnelled(0x40, 8, bytes(range(120, 130))))

def handle(packet):
    ok = (sum(packet[1:]) & 0xFF) == 0
    flags, req = packet[13], packet[14]
    length = int.from_bytes(packet[15:17], 'little')
    value = int.from_bytes(packet[17:19], 'little'); index = int.from_bytes(packet[19:21], 'little')
    ok = ok and packet[4] == 0 and packet[5] == 0x43 and packet[8:13] == bytes([0, 1, 0xAF, 0x78, 0xE6])
    ok = ok and packet[21] == sum(packet[13:21]) & 0xFF
    is_in = bool(flags & 0x80)
    data = b'' if is_in else packet[22:22 + length]
    ok = ok and packet[22 + len(data)] == (sum(data) & 0xFF) and (flags & 0x47) == 0x42
    log.append('%s in=%d req=%02x len=%d value=%04x index=%04x trans=%d toggle=%d size=%d raw=%s' % (
        'REQ' if ok else 'BAD', is_in, req, length, value, index, int.from_bytes(packet[6:8], 'big'),
        (flags >> 4) & 1, len(packet), packet.hex()))
    if req == 0x7F:
        answer(req, b''); return False
    if scenario == 'silent':
        return True
    params = value.to_bytes(2, 'little') + index.to_bytes(2, 'little')
    if req == 0xED:
        answer(req, bytes(1) if scenario == 'f2' else product.to_bytes(2, 'little'))
    elif scenario == 'wrong' and req == 6:
        answer(5, bytes(length))
    elif is_in:
        answer(req, bytes((i * 7 + req) & 0xFF for i in range(length)), params)
    else:
        answer(req, b'')
    return True

running = True
heard = False
while running:
    # A loaded machine may start the link late, or pause it: generous before the first byte.
    ready, _, _ = select.select([fd], [], [], 2.0 if heard else 15.0)
    heard = heard or bool(ready)
    if not ready:
        break
    try:
        chunk = os.read(fd, 65536)
    except (BlockingIOError, InterruptedError):
        continue
    except OSError:
        break
    if not chunk:
        break
    buf += chunk
    while running:
        start = buf.find(0x55)
        if start < 0:
            buf.clear(); break
        del buf[:start]
        if len(buf) < 4:
            break
        total = int.from_bytes(buf[2:4], 'big') + 5
        if len(buf) < total:
            break
        running = handle(bytes(buf[:total]))
        del buf[:total]
print('\n'.join(log))
)PY";
}

// Starts the peer on the pty master (the descriptor is inherited); Finish waits for it and gives
// its log, one line per request packet.
class NimbrelPeer {
public:
    NimbrelPeer(int masterDescriptor, const QString &scenario, int productID = 26) {
        mProcess.start(QStringLiteral(PRISM_PYTHON),
                       {QStringLiteral("-c"), QString::fromLatin1(NimbrelPeerScript()), QString::number(masterDescriptor),
                        scenario, QString::number(productID)});
        mStarted = mProcess.waitForStarted(GenerousWaitMs);
    }
    ~NimbrelPeer() {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.kill();
            mProcess.waitForFinished();
        }
    }
    bool IsStarted() const { return mStarted; }
    QStringList Finish() {
        mProcess.waitForFinished(20000);
        const QString out = QString::fromLatin1(mProcess.readAllStandardOutput());
        const QByteArray err = mProcess.readAllStandardError();
        if (!err.isEmpty())
            qWarning("peer: %s", err.constData());
        return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QProcess mProcess;
    bool mStarted = false;
};
