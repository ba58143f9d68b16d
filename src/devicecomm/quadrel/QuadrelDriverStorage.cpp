// The requests that reach a Quadrel device's own storage and processors: the logger's file system,
// the EZ-USB bridge, the JTAG port and the maintenance sub-commands. Each reports only whether its
// requests went through; the firmware code decides retries and timing.
#include "devicecomm/quadrel/QuadrelDriver.h"

#include "devicecomm/usb/UsbDriver.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

// Starts at 0, so the first open of any driver takes number 1. The counter is static because all
// drivers draw from the same sequence.
std::atomic<quint16> QuadrelDriver::sOpenTransaction{0};

namespace {

constexpr int FileSystemRequest = 0x90;
constexpr int MaintenanceRequest = 0xFB;
// Offset of the name in the file record: five 32-bit words and eight unused bytes, 20 + 8 = 28. It
// must match _FSFileInfo, whose remaining 512 bytes hold the 256 name units.
constexpr int FixedInfoBytes = 28;
// 128 bits are 16 bytes, exactly half of the 32-byte block in SendJTAGBits. A larger chunk would
// overrun that block.
constexpr int JTAGChunkBits = 128;

// Only address bits 16 to 23 fit beside the command; the callers put the low 16 bits in the
// request's value. Command 0x04 at address 0x012345 gives index 0x0401 and value 0x2345.
int MaintenanceIndex(int command, long address) {
    return (command << 8) | static_cast<int>((address >> 16) & 0xFF);
}

} // namespace

// --- File system ---------------------------------------------------------------------------------

int QuadrelDriver::FSOpen(const QString &path, int p1, int p2, int create) {
    // The record holds 255 units and a terminator; a longer path would name another file.
    if (path.size() > MaxFSPathUnits)
        return 0;
    // Zero-filled, so the name's terminator and the reserved fields need no writing of their own.
    QByteArray record(sizeof(_FSFileInfo), '\0');
    uchar *p = reinterpret_cast<uchar *>(record.data());
    qToLittleEndian<quint32>(static_cast<quint32>(p1), p);
    qToLittleEndian<quint32>(static_cast<quint32>(p2), p + 4);
    qToLittleEndian<quint32>(static_cast<quint32>(create), p + 16);
    for (int i = 0; i < path.size(); ++i)
        qToLittleEndian<quint16>(path.at(i).unicode(), p + FixedInfoBytes + 2 * i);
    quint16 transaction = 0;
    quint16 current = sOpenTransaction.load();
    // Takes the next number without a lock: when another thread got there first, the exchange
    // fails, reloads current and the number is worked out again. The sum is done in int, so 0xFFFF
    // + 1 compares equal to 0x10000 and wraps to 1; 0 is never handed out.
    do {
        transaction = static_cast<quint16>(current + 1 == 0x10000 ? 1 : current + 1);
    } while (!sOpenTransaction.compare_exchange_weak(current, transaction));
    // Only the used part of the record is sent. A path of 2 units takes 28 + 2 * 3 = 34 bytes, and
    // the longest, 255 units, fills all 540.
    const int length = FixedInfoBytes + 2 * (path.size() + 1);
    if (!VendorRequestOut(FileSystemRequest, 1, transaction, record.constData(), length))
        return 0;
    // The handle is fetched by a second request, which carries the same transaction number in its
    // index to tie it to the open just sent. The request mutex is released between the two, so
    // requests of other threads may come in between.
    uchar reply[2] = {};
    int actual = 0;
    if (!VendorRequestIn(FileSystemRequest, 14, transaction, reply, 2, &actual) || actual < 2)
        return 0;
    // The handle goes into the index of the later file requests. Since 0 also reports failure,
    // callers must not use it as a handle.
    return qFromLittleEndian<quint16>(reply);
}

bool QuadrelDriver::FSClose(int handle) {
    return VendorRequestOut(FileSystemRequest, 2, handle, nullptr, 0);
}

bool QuadrelDriver::FSRead(int handle, void *buffer, int length, int *actual) {
    return VendorRequestIn(FileSystemRequest, 4, handle, buffer, length, actual);
}

bool QuadrelDriver::FSWrite(int handle, const void *data, int length) {
    return VendorRequestOut(FileSystemRequest, 5, handle, data, length);
}

bool QuadrelDriver::FSGetFileInfo(int handle, _FSFileInfo *info, bool first, bool second) {
    if (!info)
        return false;
    // Three request values return the same record; second takes precedence when both flags are
    // set.
    const int value = second ? 19 : first ? 18 : 9;
    *info = _FSFileInfo();
    // Received as raw bytes and decoded field by field, so the result does not depend on the
    // host's byte order.
    uchar record[sizeof(_FSFileInfo)] = {};
    int actual = 0;
    // A usable reply has the fixed part and at least one name unit, 30 bytes. On failure the
    // caller's record is left at its defaults, having been cleared above.
    if (!VendorRequestIn(FileSystemRequest, value, handle, record, sizeof record, &actual)
        || actual < FixedInfoBytes + 2)
        return false;
    info->mOpenParam1 = qFromLittleEndian<quint32>(record);
    info->mOpenParam2 = qFromLittleEndian<quint32>(record + 4);
    info->mReserved = qFromLittleEndian<quint32>(record + 8);
    info->mSize = qFromLittleEndian<quint32>(record + 12);
    info->mCreate = qFromLittleEndian<quint32>(record + 16);
    memcpy(info->mUnused, record + 20, sizeof info->mUnused);
    // Units past the bytes received stay 0, and the last is always 0: a name without terminator
    // ends with the record.
    const int units = std::min<int>((actual - FixedInfoBytes) / 2, 255);
    // A reply of 34 bytes gives (34 - 28) / 2 = 3 units; a full one of 540 gives 256, cut to 255.
    for (int i = 0; i < units; ++i)
        info->mName[i] = qFromLittleEndian<quint16>(record + FixedInfoBytes + 2 * i);
    return true;
}

int QuadrelDriver::FSGetNextFileInDir(int handle) {
    uchar reply[2] = {};
    int actual = 0;
    if (!VendorRequestIn(FileSystemRequest, 10, handle, reply, 2, &actual) || actual < 2)
        return 0;
    return qFromLittleEndian<quint16>(reply);
}

bool QuadrelDriver::FSDelete(const QString &path) {
    // Unlike an open, a delete sends the bare name without the fixed part. The extra unit stays
    // zero and ends the name.
    QByteArray payload(2 * (path.size() + 1), '\0');
    for (int i = 0; i < path.size(); ++i)
        qToLittleEndian<quint16>(path.at(i).unicode(), payload.data() + 2 * i);
    return VendorRequestOut(FileSystemRequest, 15, 0, payload.constData(), payload.size());
}

// --- EZ-USB bridge -------------------------------------------------------------------------------

bool QuadrelDriver::LoadFirmware(long length, long address, quint8 *data) {
    // The full 32-bit address is split over value and index, unlike the maintenance requests,
    // which keep 24 bits: 0x12345678 gives value 0x5678 and index 0x1234.
    return VendorRequestOut(0xA0, static_cast<int>(address & 0xFFFF), static_cast<int>((address >> 16) & 0xFFFF),
                            data, static_cast<int>(length));
}

bool QuadrelDriver::ReadFirmware(long length, long address, quint8 *data) {
    int actual = 0;
    return VendorRequestIn(0xA0, static_cast<int>(address & 0xFFFF), static_cast<int>((address >> 16) & 0xFFFF),
                           data, static_cast<int>(length), &actual);
}

bool QuadrelDriver::AnchorReset(bool hold) {
    const quint8 byte = hold ? 1 : 0;
    // The same request as LoadFirmware, used to write a single byte at 0x7F92: 1 to hold, 0 to
    // release.
    return VendorRequestOut(0xA0, 0x7F92, 0, &byte, 1);
}

bool QuadrelDriver::IsFirmwareValid() {
    // Starts at 0, so a reply that brings no byte counts as not valid.
    quint8 byte = 0;
    int actual = 0;
    return VendorRequestIn(0xA1, 0, 0, &byte, 1, &actual) && byte != 0;
}

// --- JTAG ----------------------------------------------------------------------------------------

bool QuadrelDriver::SendJTAGBit(bool tms, bool tdi, bool *tdo) {
    quint8 byte = 0;
    int actual = 0;
    // Both input bits travel in the request's value, tms in bit 0 and tdi in bit 8, so both set
    // gives 257. The reply byte of the same request carries the output bit.
    const bool ok = VendorRequestIn(0xF4, (tms ? 1 : 0) + 256 * (tdi ? 1 : 0), 0, &byte, 1, &actual);
    if (tdo)
        *tdo = byte != 0;
    return ok;
}

// Shifts count bits in chunks of up to 128, one write each, followed by a read when out is given.
// A failed request ends the loop, with the results of earlier chunks already in out. A null out
// skips the reads.
bool QuadrelDriver::SendJTAGBits(long count, const quint8 *first, const quint8 *second, quint8 *out) {
    if (count <= 0 || !first || !second)
        return false;
    bool ok = true;
    long outBit = 0;
    for (long done = 0; done < count && ok;) {
        const int n = static_cast<int>(std::min<long>(JTAGChunkBits, count - done));
        // Rounds up to whole bytes: 8 bits take 1 byte, 9 take 2 and 128 take 16.
        const int bytes = ((n - 1) >> 3) + 1;
        // The block has a fixed layout, first at byte 0 and second at byte 16, and is sent at full
        // size even for a short chunk; the request's value tells how many bits count.
        quint8 block[32] = {};
        memcpy(block, first, static_cast<size_t>(bytes));
        memcpy(block + 16, second, static_cast<size_t>(bytes));
        ok = VendorRequestOut(0xF5, n, 0, block, sizeof block);
        if (ok && out) {
            memset(block, 0, sizeof block);
            int actual = 0;
            ok = VendorRequestIn(0xF6, n, 0, block, bytes, &actual);
            if (ok) {
                // bit restarts with each chunk while outBit runs on over the whole transfer. For
                // 130 bits the second chunk has 2, which land in bits 0 and 1 of out[16]; the
                // other bits of that byte keep what the caller had there.
                for (int bit = 0; bit < n; ++bit, ++outBit) {
                    const quint8 mask = static_cast<quint8>(1u << (outBit & 7));
                    if ((block[bit >> 3] >> (bit & 7)) & 1)
                        out[outBit >> 3] |= mask;
                    else
                        out[outBit >> 3] &= static_cast<quint8>(~mask);
                }
            }
        }
        // Only the last chunk can end inside a byte, so stepping by whole bytes keeps both inputs
        // in line with the bit count.
        first += bytes;
        second += bytes;
        done += n;
    }
    return ok;
}

// --- Maintenance ---------------------------------------------------------------------------------

bool QuadrelDriver::MaintenanceIn(int command, long address, void *buffer, long length, int *actual) {
    return VendorRequestIn(MaintenanceRequest, static_cast<int>(address & 0xFFFF), MaintenanceIndex(command, address),
                           buffer, static_cast<int>(length), actual);
}

bool QuadrelDriver::MaintenanceOut(int command, long address, const void *data, long length) {
    return VendorRequestOut(MaintenanceRequest, static_cast<int>(address & 0xFFFF), MaintenanceIndex(command, address),
                            data, static_cast<int>(length));
}

// The words go in the payload in argument order, little-endian, 12 bytes in all. The address is 0,
// so the index holds nothing but the command.
bool QuadrelDriver::SendThreeWords(int command, quint32 a, quint32 b, quint32 c) {
    uchar payload[12];
    qToLittleEndian<quint32>(a, payload);
    qToLittleEndian<quint32>(b, payload + 4);
    qToLittleEndian<quint32>(c, payload + 8);
    return MaintenanceOut(command, 0, payload, sizeof payload);
}

bool QuadrelDriver::WriteLCD(long line, const char *text, long length) {
    if (!text || line < 0)
        return false;
    // A length of 0 means that text is zero-terminated; with any other length it needs no
    // terminator but must have that many readable bytes.
    if (length == 0)
        length = static_cast<long>(strlen(text));
    QByteArray buffer(static_cast<int>(length) + 10, '\0');
    memcpy(buffer.data(), text, static_cast<size_t>(length));
    return VendorRequestOut(MaintenanceRequest, static_cast<int>(line), 0x01 << 8, buffer.constData(),
                            static_cast<int>(length));
}

bool QuadrelDriver::ReadRam(void *buffer, long address, long length, int *actual) {
    return MaintenanceIn(0x03, address, buffer, length, actual);
}

// Shares sub-command 0x03 with ReadRam, the transfer direction telling them apart. Flash has
// separate numbers for reading and writing.
bool QuadrelDriver::WriteRam(const void *data, long address, long length) {
    return MaintenanceOut(0x03, address, data, length);
}

bool QuadrelDriver::ReadFlash(void *buffer, long address, long length, int *actual) {
    return MaintenanceIn(0x04, address, buffer, length, actual);
}

bool QuadrelDriver::WriteFlash(const void *data, long address, long length) {
    return MaintenanceOut(0x05, address, data, length);
}

bool QuadrelDriver::EraseFlashSector(long address) {
    return MaintenanceOut(0x06, address, nullptr, 0);
}

bool QuadrelDriver::SendPowerCmd(quint8 command) {
    // The power command travels in the value of an IN request that asks for no data.
    return VendorRequestIn(MaintenanceRequest, command, 0x0A << 8, nullptr, 0, nullptr);
}

bool QuadrelDriver::EraseFlash() {
    return VendorRequestIn(MaintenanceRequest, 0, 0x0B << 8, nullptr, 0, nullptr);
}

bool QuadrelDriver::ReadXData(void *buffer, long address, long length, int *actual) {
    return MaintenanceIn(0x0C, address, buffer, length, actual);
}

bool QuadrelDriver::CopyRamToFlash(quint32 destination, quint32 source, quint32 length) {
    // The destination comes before the source on the wire.
    return SendThreeWords(0x11, destination, source, length);
}

bool QuadrelDriver::ResetHardware() {
    return MaintenanceOut(0x12, 0, nullptr, 0);
}

bool QuadrelDriver::WriteSerialFifo(const void *data, long length) {
    return MaintenanceOut(0x14, 0, data, length);
}

bool QuadrelDriver::ReadSerialFifo(void *buffer, long length, int *actual) {
    return MaintenanceIn(0x14, 0, buffer, length, actual);
}

bool QuadrelDriver::CopyRamToFPGA(quint32 a, quint32 b, quint32 c) {
    return SendThreeWords(0x17, a, b, c);
}

bool QuadrelDriver::ExecuteCode(quint32 address) {
    uchar payload[4];
    qToLittleEndian<quint32>(address, payload);
    // The address is sent as payload, which keeps all 32 bits; the index would drop the top eight.
    return MaintenanceOut(0x18, 0, payload, sizeof payload);
}

bool QuadrelDriver::GetCopyStatus(int *status) {
    uchar reply[4] = {};
    int actual = 0;
    if (!status || !MaintenanceIn(0x19, 0, reply, sizeof reply, &actual))
        return false;
    *status = static_cast<int>(qFromLittleEndian<quint32>(reply));
    return true;
}

bool QuadrelDriver::WriteVyxMSP430Cmd(long value, bool flag, const void *data, long length) {
    // The flag takes the index's low byte, where the addressed commands carry the third address
    // byte.
    return VendorRequestOut(MaintenanceRequest, static_cast<int>(value & 0xFFFF), (0x1A << 8) | (flag ? 1 : 0), data,
                            static_cast<int>(length));
}

bool QuadrelDriver::CopyRamToVYXMSP430(quint32 a, quint32 b, quint32 c) {
    return SendThreeWords(0x1B, a, b, c);
}

// Works in two steps on one sub-command: value 0 fetches a 6-byte header, value 1 the response
// itself. A zero first word in the header ends the call with false before the second step. The
// length comes from the header's second word and is not limited to size, so it can exceed what
// buffer holds; actual is filled by the second request.
bool QuadrelDriver::ReadVyxMSP430Response(long *length, void *buffer, long size, int *actual) {
    uchar header[6] = {};
    int received = 0;
    if (!VendorRequestIn(MaintenanceRequest, 0, 0x1C << 8, header, sizeof header, &received) || received != 6
        || qFromLittleEndian<quint16>(header) == 0)
        return false;
    if (length)
        *length = qFromLittleEndian<quint16>(header + 2);
    return VendorRequestIn(MaintenanceRequest, 1, 0x1C << 8, buffer, static_cast<int>(size), actual);
}

bool QuadrelDriver::GetAllVYXFirmwareVersions(quint32 &version1, quint32 &version2, quint32 &version3) {
    // Cleared first, so a failed request leaves three zeros.
    version1 = version2 = version3 = 0;
    uchar reply[6] = {};
    int actual = 0;
    if (!MaintenanceIn(0x1E, 0, reply, sizeof reply, &actual))
        return false;
    // Spreads a 16-bit version over two 16-bit halves, high byte above and low byte below: 0x0203
    // becomes 0x00020003.
    const auto expand = [&](int offset) {
        const quint16 v = qFromLittleEndian<quint16>(reply + offset);
        return quint32(v >> 8) * 65536 + (v & 0xFF);
    };
    version1 = expand(0);
    version2 = expand(2);
    version3 = expand(4);
    return true;
}

bool QuadrelDriver::GoBootLoader(int mode) {
    return VendorRequestOut(MaintenanceRequest, mode, 0x21 << 8, nullptr, 0);
}

bool QuadrelDriver::GetCpldFpgaVersion(int which, int *version) {
    uchar reply[2] = {};
    int actual = 0;
    // Exactly two bytes are required, and they come high byte first, unlike the little-endian
    // replies elsewhere: bytes 1 and 2 make 258.
    if (!version || !VendorRequestIn(MaintenanceRequest, which, 0x22 << 8, reply, 2, &actual) || actual != 2)
        return false;
    *version = reply[0] * 256 + reply[1];
    return true;
}

bool QuadrelDriver::WritePSOCFlash(int block, int value, int length, const void *data) {
    // The block shares the index with the sub-command, so it must stay within 0 to 255 or it would
    // alter the command.
    return VendorRequestOut(MaintenanceRequest, value, (0x24 << 8) | block, data, length);
}

bool QuadrelDriver::WritePSOCFlashFast(int block, int value, int length, const void *data) {
    UsbDriver *usb = GetUsbDriver();
    if (!usb)
        return false;
    // The data goes out on bulk endpoint 3 between two 8-byte markers instead of in a vendor
    // request. Block and value follow the trailer's marker word, 16 bits each.
    uchar header[8] = {}, trailer[8] = {};
    qToLittleEndian<quint32>(0xDECACAFE, header);
    qToLittleEndian<quint32>(0x0FACE0FF, trailer);
    qToLittleEndian<quint16>(static_cast<quint16>(block), trailer + 4);
    qToLittleEndian<quint16>(static_cast<quint16>(value), trailer + 6);
    int written = 0;
    // Held over all three writes so that no other thread's request comes between them. The vendor
    // request methods take this same non-recursive mutex, so none may be called while it is held.
    std::scoped_lock lock(mRequestMutex);
    usb->BulkWriteRequest(3, header, sizeof header, &written);
    usb->BulkWriteRequest(3, data, length, &written);
    return usb->BulkWriteRequest(3, trailer, sizeof trailer, &written);
}
