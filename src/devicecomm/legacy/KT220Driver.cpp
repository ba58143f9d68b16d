/*
 * Talks to a KT220 over a serial port and, when only its ROM loader answers, brings it up in two
 * stages. Connect identifies the interface, downloads and starts the patch, identifies it again at
 * the working rate, then downloads and starts the main firmware and expects it to report that it
 * runs from RAM. The patch image and the firmware reader are shared by all drivers under one mutex
 * and must be set before Connect needs them. The sampling commands are plain writes: their result
 * says only that the port took the bytes.
 */
#include "devicecomm/legacy/KT220Driver.h"

#include "devicecomm/legacy/SerialReads.h"
#include "devicecomm/serial/ISerialPort.h"
#include "devicecomm/serial/USBToSerialDriver.h"

#include <QDebug>
#include <QThread>

#include <mutex>

namespace {

constexpr int sPlainRate = 19200;
constexpr int sBridgeRate = 125000;
constexpr int sFirmwareWindow = 16384;

std::mutex sImageMutex;
QByteArray sPatchImage;               // guarded by sImageMutex
KT220Driver::FirmwareReader sReader;  // guarded by sImageMutex

// Appends the low size bytes of value, highest first: 1000 becomes 00 00 03 E8 with size 4 and 03
// E8 with size 2. Higher bytes that do not fit are dropped.
void PutBigEndian(QByteArray &bytes, quint32 value, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
        bytes.append(static_cast<char>(value >> shift & 0xFF));
}

} // namespace

void KT220Driver::SetPatchImage(const QByteArray &image) {
    std::scoped_lock locker(sImageMutex);
    sPatchImage = image.size() == PatchImageSize ? image : QByteArray();
}

QByteArray KT220Driver::GetPatchImage() {
    std::scoped_lock locker(sImageMutex);
    return sPatchImage;
}

void KT220Driver::SetFirmwareReader(FirmwareReader reader) {
    std::scoped_lock locker(sImageMutex);
    sReader = std::move(reader);
}

bool KT220Driver::Write(const QByteArray &bytes) {
    return mPort && mPort->WriteData(bytes.constData(), bytes.size());
}

// Sends command 1, at most twice. The reply has the model in bytes 0 to 7, the version in bytes 8
// to 11 and the running firmware from byte 12 on. Both pointers may be null, and neither target is
// written unless the model matches.
bool KT220Driver::Identify(bool *ramFirmware, bool *notVersion11) {
    if (!mPort)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        mPort->PurgeInput();
        if (!Write(QByteArray(1, '\x01')))
            continue;
        char reply[31] = {};
        int count = 0;
        // ReadWithin also succeeds when the time runs out, so the count decides. 12 bytes cover
        // model and version; with exactly 12 the running field is empty and does not count as RAM.
        if (!ReadWithin(mPort, reply, 31, &count, 500) || count < 12)
            continue;
        const QString model = QString::fromLatin1(reply, 8).trimmed();
        if (model != QLatin1String("KT220i"))
            continue;
        const QString version = QString::fromLatin1(reply + 8, 4).trimmed();
        const QString running = QString::fromLatin1(reply + 12, count - 12).trimmed();
        if (notVersion11)
            *notVersion11 = version != QLatin1String("1.1");
        if (ramFirmware)
            *ramFirmware = running == QLatin1String("RAM");
        return true;
    }
    return false;
}

// The header passed in starts at the length byte; the leading 0x02 is not summed. For one data
// byte 0x10 at address 0x200 the header is 05 00 02 00, the sum 0x17 and the checksum 0xE8.
unsigned char KT220Driver::RecordChecksum(const unsigned char header[4], const unsigned char *data, int length) {
    unsigned int sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += header[i];
    for (int i = 0; i < length; ++i)
        sum += data[i];
    return static_cast<unsigned char>(~sum & 0xFF);
}

// Sends records one at a time, each waiting for its echoed checksum before the next goes out.
// 16384 bytes take 69 records: 68 of 240 bytes and a last one of 64. Length 0 succeeds with
// nothing sent.
bool KT220Driver::Download(int address, const void *data, int length) {
    if (!mPort || length < 0 || (length > 0 && !data))
        return false;
    mPort->PurgeInput();
    const auto *bytes = static_cast<const unsigned char *>(data);
    while (length > 0) {
        const int n = qMin(length, RecordSize);
        // The length byte is n + 4, the size of address, data and checksum together. 240 data
        // bytes give 244; a RecordSize above 251 would no longer fit the byte.
        const unsigned char header[5] = {0x02, static_cast<unsigned char>(n + 4),
                                         static_cast<unsigned char>(address >> 16 & 0xFF),
                                         static_cast<unsigned char>(address >> 8 & 0xFF),
                                         static_cast<unsigned char>(address & 0xFF)};
        const unsigned char checksum = RecordChecksum(header + 1, bytes, n);
        if (!mPort->WriteData(header, 5) || !mPort->WriteData(bytes, n) || !mPort->WriteData(&checksum, 1))
            return false;
        unsigned char ack = 0;
        int count = 0;
        if (!ReadWithin(mPort, &ack, 1, &count, 500) || count != 1 || ack != checksum) {
            qDebug("KT220 download record at 0x%06x not acknowledged", address);
            return false;
        }
        address += n;
        bytes += n;
        length -= n;
    }
    return true;
}

bool KT220Driver::Execute() {
    return Write(QByteArray(1, '\x03'));
}

bool KT220Driver::Connect() {
    if (!mPort)
        return false;
    const bool bridge = dynamic_cast<USBToSerialDriver *>(mPort) != nullptr;
    qDebug() << "Connecting to KT220...";
    bool ram = false;
    // An interface that already answers at the bridge rate needs no download. If it does not, the
    // plain rate is tried next.
    if (bridge && mPort->SetParams(sBridgeRate, ISerialPort::NoParity, 8, 1) && Identify(&ram, nullptr)) {
        qDebug() << "KT220 successfully connected.";
        return true;
    }
    if (!mPort->SetParams(sPlainRate, ISerialPort::NoParity, 8, 1) || !Identify(&ram, nullptr))
        return false;
    if (ram) {
        qDebug() << "KT220 successfully connected.";
        return true;
    }

    // Only the ROM loader runs: the patch first, which brings the line to its working speed.
    QByteArray patch = GetPatchImage();
    if (patch.size() != PatchImageSize) {
        qDebug() << "Failed to download KT220 patch code";
        return false;
    }
    // The bridge test that picks this byte also picks the line rate set after Execute, so the two
    // choices have to stay in step. The write goes to a copy and leaves the stored image as it
    // was.
    patch[35] = static_cast<char>(bridge ? 3 : 25);
    if (!Download(LoadAddress, patch.constData(), PatchDownloadSize)) {
        qDebug() << "Failed to download KT220 patch code";
        return false;
    }
    if (!Execute()) {
        qDebug() << "Failed to execute KT220 patch code";
        return false;
    }
    // The port stays at 19200 until the whole patch and the execute command are out; only then
    // does a bridge switch to 125000.
    QThread::msleep(100);
    if (!mPort->SetParams(bridge ? sBridgeRate : sPlainRate, ISerialPort::NoParity, 8, 1) || !Identify(nullptr, nullptr)) {
        qDebug() << "Failed to detect KT220 after patch code was loaded";
        return false;
    }

    FirmwareReader reader;
    {
        // The reader is copied out so that it runs without the mutex; one that called
        // GetPatchImage would otherwise deadlock.
        std::scoped_lock locker(sImageMutex);
        reader = sReader;
    }
    QByteArray firmware(sFirmwareWindow, '\0');
    QString path;
    int error = 1;
    if (!reader || !reader(firmware, path, error)) {
        qDebug("Failed to read KT220 firmware at %s: err=%d", qUtf8Printable(path), error);
        return false;
    }
    if (firmware.isEmpty()) {
        qDebug() << "Failed: KT220 firmware contains no data";
        return false;
    }
    if (firmware.size() > sFirmwareWindow)
        firmware.truncate(sFirmwareWindow); // the interface's RAM ends there
    if (!Download(LoadAddress, firmware.constData(), firmware.size())) {
        qDebug() << "Failed to download KT220 firmware";
        return false;
    }
    if (!Execute()) {
        qDebug() << "Failed to execute KT220 firmware";
        return false;
    }
    QThread::msleep(1000);
    ram = false;
    // An answer alone is not enough here: the reply must also name RAM.
    if (Identify(&ram, nullptr) && ram) {
        qDebug() << "KT220 successfully connected.";
        return true;
    }
    qDebug() << "Failed to detect KT220 after loading main firmware";
    return false;
}

bool KT220Driver::SetInputSelect(int analog, int digital) {
    QByteArray bytes(1, '\x11');
    bytes.append(static_cast<char>(analog & 0xFF)).append(static_cast<char>(digital & 0xFF));
    return Write(bytes);
}

// Sends 12 bytes: the command, two 32-bit values, one 16-bit value and the flag. Only the low 16
// bits of third go out, so 65536 would be sent as 0.
bool KT220Driver::SetSamplePeriods(int first, int second, int third, bool flag) {
    QByteArray bytes(1, '\x12');
    PutBigEndian(bytes, static_cast<quint32>(first), 4);
    PutBigEndian(bytes, static_cast<quint32>(second), 4);
    PutBigEndian(bytes, static_cast<quint32>(third), 2);
    bytes.append(static_cast<char>(flag ? 1 : 0));
    return Write(bytes);
}

// The level is sent as its low 16 bits, so a negative one goes out in two's complement: -2 becomes
// FF FE.
bool KT220Driver::SetTrigger(int channel, bool rising, int level) {
    QByteArray bytes(1, '\x13');
    bytes.append(static_cast<char>(channel & 0xFF)).append(static_cast<char>(rising ? 1 : 0));
    PutBigEndian(bytes, static_cast<quint32>(level), 2);
    return Write(bytes);
}

bool KT220Driver::SetRMSResolution(int resolution) {
    QByteArray bytes(1, '\x14');
    bytes.append(static_cast<char>(resolution & 0xFF));
    return Write(bytes);
}

bool KT220Driver::StartSampling() {
    if (!mPort)
        return false;
    // Bytes left from earlier replies would be read as the first samples, so the purge comes
    // before the command.
    mPort->PurgeInput();
    return Write(QByteArray(1, '\x21'));
}

bool KT220Driver::StopSampling() {
    return Write(QByteArray(1, '\x22'));
}

bool KT220Driver::DoOneShotSample() {
    return Write(QByteArray(1, '\x27'));
}

bool KT220Driver::ReadData(void *buffer, int size, int *count, int timeoutMs) {
    if (count)
        *count = 0;
    return mPort && mPort->ReadData(buffer, size, count, timeoutMs);
}
