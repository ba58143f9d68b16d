#pragma once

#include "support/PollUntil.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

// A BLED112 dongle played by Python on the master side of a pty: it parses every command frame
// with struct, answers it, advertises the scenario's devices while discovery runs (their scan
// responses too while scanning actively), and plays each device's GATT table, notifications and
// disconnections. It prints one line per command ("CMD class.id hex-payload") and per control
// request; the test steers it with lines on its standard input:
//   drop CONN REASON       a disconnection event
//   notify CONN HANDLE HEX an attribute value
//   frame HEX              raw bytes onto the line
//   scan ADDR RSSI [ADV]   a scan report packed with struct
//   unstall                characteristic discovery completes again
//   away ADDR              the device stops advertising (it left the room)
//   silent / answer        stop answering commands, or answer again
//   termios                prints the slave's line settings
//   close                  closes the master (the dongle is unplugged) and ends
// Devices: {"addr": hex of 6 bytes, "type": 0|1, "rssi": n, "adv": hex, "scan": hex,
//           "services": [[start, end, uuid hex lsb first]], "chars": [[handle, uuid hex lsb first]],
//           "write": handle echoed as a notification on "notify", "error": handle whose reads fail,
//           "flood": services found behind a burst of scan reports}
inline const char *DonglePeerScript() {
    return R"PY(
import json, os, select, struct, sys, termios, time
fd = int(sys.argv[1]); slave = sys.argv[2]; devices = json.loads(sys.argv[3])
buf = bytearray(); ctl = bytearray(); discovering = False; active = False; silent = False; conns = {}; last_adv = 0; next_conn = [0]

def say(text):
    sys.stdout.write(text + '\n'); sys.stdout.flush()

def out(data):
    while data:
        try:
            n = os.write(fd, data); data = data[n:]
        except BlockingIOError:
            time.sleep(0.001)

def send(event, cls, cid, payload):
    out(struct.pack('<BBBB', (0x80 if event else 0) | ((len(payload) >> 8) & 7), len(payload) & 0xFF, cls, cid) + payload)

def rsp(cls, cid, payload):
    if not silent: send(False, cls, cid, payload)

def dev_of(conn):
    return devices[conns[conn]] if conn in conns else None

def handle(cls, cid, p):
    global discovering, active
    say('CMD %d.%d %s' % (cls, cid, p.hex()))
    if (cls, cid) == (6, 7):
        interval, window, active = struct.unpack('<HHB', p); rsp(6, 7, struct.pack('<H', 0))
    elif (cls, cid) == (6, 2):
        discovering = True; rsp(6, 2, struct.pack('<H', 0))
    elif (cls, cid) == (6, 4):
        discovering = False; rsp(6, 4, struct.pack('<H', 0))
    elif (cls, cid) == (6, 3):
        addr, atype, imin, imax, timeout, latency = struct.unpack('<6sBHHHH', p)
        index = [i for i, d in enumerate(devices) if bytes.fromhex(d['addr']) == addr]
        conn = next_conn[0]; next_conn[0] += 1
        rsp(6, 3, struct.pack('<HB', 0, conn))
        discovering = False
        if index and not devices[index[0]].get('unreachable'):
            conns[conn] = index[0]
            send(True, 3, 0, struct.pack('<BB6sBHHHB', conn, 5, addr, atype, 40, timeout, latency, 0xFF))
    elif (cls, cid) == (4, 1):
        conn, start, end, n = struct.unpack('<BHHB', p[:6])
        rsp(4, 1, struct.pack('<BH', conn, 0))
        if dev_of(conn).get('flood'):
            # The results and their completion arrive behind a burst of scan reports.
            burst = b''
            for i in range(60):
                burst += struct.pack('<BBBBbB6sBBB', 0x80, 11, 6, 0, -40, 0, bytes([i, 9, 9, 9, 9, 9]), 0, 0xFF, 0)
            out(burst)
        for s, e, uuid in dev_of(conn).get('services', []):
            u = bytes.fromhex(uuid); send(True, 4, 2, struct.pack('<BHHB', conn, s, e, len(u)) + u)
        send(True, 4, 1, struct.pack('<BHH', conn, 0, 0))
    elif (cls, cid) == (4, 3):
        conn, start, end = struct.unpack('<BHH', p)
        rsp(4, 3, struct.pack('<BH', conn, 0))
        d = dev_of(conn)
        if d.get('stall_chars'): return
        for h, uuid in d.get('chars', []):
            if start <= h <= end:
                u = bytes.fromhex(uuid); send(True, 4, 4, struct.pack('<BHB', conn, h, len(u)) + u)
        send(True, 4, 1, struct.pack('<BHH', conn, 0, 0))
    elif (cls, cid) == (4, 6):
        conn, handle_, n = struct.unpack('<BHB', p[:4]); data = p[4:]
        say('WRITE conn=%d handle=%d len=%d header=%d ok=%d' % (conn, handle_, n, len(p), n == len(data)))
        rsp(4, 6, struct.pack('<BH', conn, 0))
        d = dev_of(conn)
        if d and d.get('write') == handle_:
            send(True, 4, 5, struct.pack('<BHBB', conn, d['notify'], 1, len(data)) + data[::-1])
    elif (cls, cid) == (4, 4):
        conn, handle_ = struct.unpack('<BH', p); d = dev_of(conn)
        if d and d.get('error') == handle_:
            rsp(4, 4, struct.pack('<BH', conn, 0x0401))
        else:
            rsp(4, 4, struct.pack('<BH', conn, 0))
            send(True, 4, 5, struct.pack('<BHBB', conn, handle_, 0, 2) + struct.pack('<H', handle_))
    elif (cls, cid) == (3, 0):
        conn, = struct.unpack('<B', p)
        rsp(3, 0, struct.pack('<BH', conn, 0))
        if conn in conns:
            del conns[conn]; send(True, 3, 4, struct.pack('<BH', conn, 0x0216))
    else:
        rsp(cls, cid, struct.pack('<H', 0))

def control(line):
    global silent
    words = line.split()
    if not words: return True
    if words[0] == 'drop':
        conn, reason = int(words[1]), int(words[2], 0)
        conns.pop(conn, None); send(True, 3, 4, struct.pack('<BH', conn, reason))
    elif words[0] == 'notify':
        data = bytes.fromhex(words[3]); send(True, 4, 5, struct.pack('<BHBB', int(words[1]), int(words[2]), 1, len(data)) + data)
    elif words[0] == 'frame':
        out(bytes.fromhex(words[1]))
    elif words[0] == 'scan':
        adv = bytes.fromhex(words[3]) if len(words) > 3 else b''
        send(True, 6, 0, struct.pack('<bB6sBBB', int(words[2]), 0, bytes.fromhex(words[1]), 0, 0xFF, len(adv)) + adv)
    elif words[0] == 'away':
        for d in devices:
            if d['addr'] == words[1]: d['away'] = True
    elif words[0] == 'unstall':
        for d in devices: d.pop('stall_chars', None)
    elif words[0] == 'silent':
        silent = True
    elif words[0] == 'answer':
        silent = False
    elif words[0] == 'termios':
        a = termios.tcgetattr(os.open(slave, os.O_RDWR | os.O_NOCTTY))
        speeds = a[4] == termios.B115200 and a[5] == termios.B115200
        say('TERMIOS speed=%d cs8=%d parity=%d cstopb=%d' % (speeds, (a[2] & termios.CSIZE) == termios.CS8,
            bool(a[2] & termios.PARENB), bool(a[2] & termios.CSTOPB)))
    elif words[0] == 'close':
        os.close(fd); say('CLOSED'); return False
    say('DONE ' + line)
    return True

def advertise():
    for d in devices:
        if d.get('away'): continue
        addr = bytes.fromhex(d['addr'])
        adv = bytes.fromhex(d.get('adv', ''))
        send(True, 6, 0, struct.pack('<bB6sBBB', d.get('rssi', -60), 0, addr, d.get('type', 0), 0xFF, len(adv)) + adv)
        if active and d.get('scan'):
            s = bytes.fromhex(d['scan'])
            send(True, 6, 0, struct.pack('<bB6sBBB', d.get('rssi', -60), 4, addr, d.get('type', 0), 0xFF, len(s)) + s)

say('READY')
running = True
while running:
    ready, _, _ = select.select([fd, 0], [], [], 0.02)
    if 0 in ready:
        chunk = os.read(0, 4096)
        if not chunk: break
        ctl += chunk
        while running and b'\n' in ctl:
            line, _, rest = bytes(ctl).partition(b'\n'); ctl = bytearray(rest)
            running = control(line.decode().strip())
        if not running: break
    if fd in ready:
        try:
            chunk = os.read(fd, 65536)
        except (BlockingIOError, InterruptedError):
            chunk = b''
        except OSError:
            break
        buf += chunk
        while len(buf) >= 4:
            n = ((buf[0] & 7) << 8) | buf[1]
            if len(buf) < 4 + n: break
            handle(buf[2], buf[3], bytes(buf[4:4 + n])); del buf[:4 + n]
    if discovering and time.time() - last_adv > 0.05:
        last_adv = time.time(); advertise()
)PY";
}

class DonglePeer {
public:
    DonglePeer(int masterDescriptor, const QString &slavePath, const QJsonArray &devices) {
        mProcess.start(QStringLiteral(PRISM_PYTHON),
                       {QStringLiteral("-c"), QString::fromLatin1(DonglePeerScript()), QString::number(masterDescriptor),
                        slavePath, QString::fromUtf8(QJsonDocument(devices).toJson(QJsonDocument::Compact))});
        mStarted = mProcess.waitForStarted(GenerousWaitMs) && WaitForLine(QStringLiteral("READY"));
    }
    ~DonglePeer() {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.closeWriteChannel();
            if (!mProcess.waitForFinished(2000))
                mProcess.kill();
            mProcess.waitForFinished();
        }
    }
    bool IsStarted() const { return mStarted; }
    void Control(const QString &line) {
        mProcess.write(line.toUtf8() + '\n');
        mProcess.waitForBytesWritten(1000);
    }
    // Sends a control line and waits for the peer to have done it.
    bool Do(const QString &line) {
        Control(line);
        return WaitForLine(QStringLiteral("DONE ") + line);
    }
    // Waits for a line starting with prefix; every line read so far stays in Lines().
    bool WaitForLine(const QString &prefix, int timeoutMs = GenerousWaitMs) {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            for (int i = 0; i < mLines.size(); ++i)
                if (!mConsumed[i] && mLines[i].startsWith(prefix)) {
                    mConsumed[i] = true;
                    return true;
                }
            if (timer.elapsed() > timeoutMs)
                return false;
            ReadLines();
        }
    }
    // Reads whatever arrived; the lines starting with prefix.
    QStringList Lines(const QString &prefix = QString()) {
        ReadLines();
        QStringList matching;
        for (const QString &line : std::as_const(mLines))
            if (line.startsWith(prefix))
                matching << line;
        return matching;
    }

private:
    void ReadLines() {
        mProcess.waitForReadyRead(20);
        while (mProcess.canReadLine()) {
            mLines << QString::fromUtf8(mProcess.readLine()).trimmed();
            mConsumed.push_back(false);
        }
    }

    QProcess mProcess;
    QStringList mLines;
    std::vector<bool> mConsumed;
    bool mStarted = false;
};

// Advertising data: one structure per (type, bytes).
inline QString AdvStructure(int type, const QByteArray &value) {
    return QString::fromLatin1((QByteArray(1, char(value.size() + 1)) + char(type) + value).toHex());
}
