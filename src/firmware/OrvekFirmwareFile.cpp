/*
 * Reads firmware image files into one memory image and finds their version. ReadFirmwareFromFile
 * prepares a filled buffer for an address window and has Decode copy into it the records that
 * ProcessLine or ProcessCypressLine takes apart; if the file cannot be opened, it puts the image
 * together from bank files. ReadDataFromRawBinaryFile takes the bytes as they are. The methods
 * share mLastError, and the bank fallback depends on it to tell an absent file from a damaged one,
 * so it is reset before each attempt.
 */
#include "firmware/OrvekFirmwareFile.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

// Lines longer than this are read in pieces, and a piece that is not a record fails the read.
constexpr qint64 sLineLimit = 1000;
// A row of this size makes a line of 1 + 10 + 576 + 2 = 589 characters, which fits well within
// sLineLimit.
constexpr int sCypressRowSize = 288;
// The device address space of a banked image: the common area, then the bank's own area.
constexpr quint32 sBankSpace = 0x10000;
constexpr quint32 sBankCommon = 0xC000;
constexpr quint32 sBankSize = 0x4000;
constexpr int sBankBufferSize = 0x10100;

// -1 for anything that is not a hex digit.
struct HexTable {
    // Has a place for each value of an unsigned char, so any input byte can index it without a
    // range check.
    signed char value[256];
    constexpr HexTable() : value() {
        for (int i = 0; i < 256; ++i)
            value[i] = -1;
        for (int i = 0; i < 10; ++i)
            value['0' + i] = static_cast<signed char>(i);
        for (int i = 0; i < 6; ++i) {
            value['a' + i] = static_cast<signed char>(10 + i);
            value['A' + i] = static_cast<signed char>(10 + i);
        }
    }
};
constexpr HexTable sHex;

inline int HexByte(const char *text) {
    // The cast matters where char is signed: a byte above 0x7F would otherwise give a negative
    // index.
    const int high = sHex.value[static_cast<unsigned char>(text[0])];
    const int low = sHex.value[static_cast<unsigned char>(text[1])];
    // One -1 makes the combined value negative, so a single test covers both digits: "A7" gives 10
    // << 4 | 7 = 167, "3G" gives -1.
    return (high | low) < 0 ? -1 : high << 4 | low;
}

// The length of a line less its line end and trailing blanks.
int RecordLength(const char *line) {
    int n = static_cast<int>(strlen(line));
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '\t'))
        --n;
    return n;
}

bool IsBlankLine(const char *line) {
    for (; *line; ++line)
        if (*line != ' ' && *line != '\t' && *line != '\r' && *line != '\n')
            return false;
    return true;
}

// Decodes every digit pair of text[0, length) into bytes; false at an odd length or a non-hex digit.
bool DecodeAll(const char *text, int length, quint8 *bytes, int capacity, int &count) {
    // The size is checked before the first byte is stored, so an overlong line cannot run past the
    // buffer.
    if (length % 2 != 0 || length / 2 > capacity)
        return false;
    count = length / 2;
    for (int i = 0; i < count; ++i) {
        const int byte = HexByte(text + 2 * i);
        if (byte < 0)
            return false;
        bytes[i] = static_cast<quint8>(byte);
    }
    return true;
}

// The sum is cut to its low byte, which is what the record checksums are defined on.
quint8 Sum(const quint8 *bytes, int count) {
    unsigned sum = 0;
    for (int i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<quint8>(sum);
}

// A decimal number made only of digits (at least one) that fits 16 bits; else 0.
quint32 VersionPart(const QString &text) {
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    // Turns away an empty text, signs and blanks, so a part counts only when it consists of digits
    // alone.
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    return ok && digitsOnly && value <= 0xFFFF ? value : 0;
}

} // namespace

// The caller guarantees 2 * count characters of text; no length is checked here. After a non-hex
// digit, the bytes before it have already been written.
bool ExtractHexData(const char *text, quint8 *out, int count) {
    if (!out || count <= 0)
        return true;
    for (int i = 0; i < count; ++i) {
        const int byte = HexByte(text + 2 * i);
        if (byte < 0)
            return false;
        out[i] = static_cast<quint8>(byte);
    }
    return true;
}

// Takes one S-record or Intel hex line apart. Null outputs are allowed; data has no capacity
// argument and needs room for 255 bytes, the most a hex record holds. True means a well-formed
// record, not necessarily one with data, so the caller looks at the type. After false the outputs
// mean nothing.
bool OrvekFirmwareFile::ProcessLine(const char *line, quint64 *address, quint64 *count, quint64 *type,
                                    quint8 *data) {
    quint64 localAddress = 0, localCount = 0, localType = 0;
    address = address ? address : &localAddress;
    count = count ? count : &localCount;
    type = type ? type : &localType;
    if (!line)
        return false;
    const int length = RecordLength(line);
    // A record is at most 255 bytes after its count; the checksum covers the whole of it.
    quint8 bytes[260];
    int n = 0;
    if (line[0] == 'S') {
        if (line[1] < '0' || line[1] > '9')
            return false;
        // The count byte covers all that follows it, and the bytes including the checksum add up
        // to 0xFF. "S1050010ABCD72" has 5 bytes after its count and sums to 0x1FF, whose low byte
        // is 0xFF.
        if (!DecodeAll(line + 2, length - 2, bytes, int(sizeof bytes), n) || n < 1 || bytes[0] != n - 1
            || Sum(bytes, n) != 0xFF)
            return false;
        *type = quint64(line[1] - '0');
        // Headers, counts and end records carry nothing for the image; they pass as valid with
        // address and count left as they were.
        if (*type < 1 || *type > 3)
            return true;
        // S1, S2 and S3 have 2, 3 and 4 address bytes. In an S1 record with count 5, taking off
        // two address bytes and the checksum leaves 5 - 1 - 2 = 2 data bytes.
        const int addressBytes = int(*type) + 1;
        const int dataCount = int(bytes[0]) - int(*type) - 2;
        // A count too small for its own address and checksum would make the copy length negative.
        if (dataCount < 0)
            return false;
        quint64 value = 0;
        for (int i = 0; i < addressBytes; ++i)
            value = value << 8 | bytes[1 + i];
        *address = value;
        *count = quint64(dataCount);
        if (data)
            memcpy(data, bytes + 1 + addressBytes, size_t(dataCount));
        return true;
    }
    if (line[0] == ':') {
        // Here the count covers the data alone, hence the 5 extra bytes, and the sum comes to 0:
        // ":02001000ABCD76" adds up to 0x200.
        if (!DecodeAll(line + 1, length - 1, bytes, int(sizeof bytes), n) || n < 5 || n != bytes[0] + 5
            || Sum(bytes, n) != 0)
            return false;
        *count = bytes[0];
        *address = quint64(bytes[1]) << 8 | bytes[2];
        *type = bytes[3];
        if (*type == 1 || *type == 3 || *type > 5)
            return true;
        if (data)
            memcpy(data, bytes + 4, bytes[0]);
        return true;
    }
    return false;
}

// Takes apart a row of array id, row number, length, data and checksum, with the two-byte numbers
// high byte first. With null data only the layout and the digits of header and checksum are
// checked; the sum is not.
bool OrvekFirmwareFile::ProcessCypressLine(const char *line, int &arrayId, int &row, int &length, quint8 *data,
                                           int capacity) {
    if (!line || line[0] != ':')
        return false;
    const int textLength = RecordLength(line);
    // The colon, ten header digits and two checksum digits are the least a row can have.
    if (textLength < 13)
        return false;
    quint8 header[5];
    int n = 0;
    if (!DecodeAll(line + 1, 10, header, 5, n))
        return false;
    arrayId = header[0];
    row = header[1] << 8 | header[2];
    length = header[3] << 8 | header[4];
    // Header, data and checksum, nothing more: checked before any byte is copied.
    if (textLength != 11 + 2 * length + 2)
        return false;
    const int checksum = HexByte(line + 11 + 2 * length);
    if (checksum < 0)
        return false;
    unsigned sum = Sum(header, 5) + unsigned(checksum);
    if (!data)
        return true;
    // The length comes from the file, so it is held against the caller's capacity before anything
    // is copied.
    if (length > capacity || !ExtractHexData(line + 11, data, length))
        return false;
    sum += Sum(data, length);
    return static_cast<quint8>(sum) == 0;
}

// Looks the image up by name in versions.txt of the same folder. The first matching line decides,
// even if its version is unreadable and gives 0. "fw.hex 3.12" yields 3 << 16 | 12 = 0x0003000C,
// and a lone "3" counts as 3.0.
quint32 OrvekFirmwareFile::ExtractVersionFromVersionsFile(const QString &path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? path.left(slash + 1) : QStringLiteral("./");
    const QString name = path.mid(slash + 1);
    QFile file(folder + QStringLiteral("versions.txt"));
    if (name.isEmpty() || !file.open(QIODevice::ReadOnly))
        return 0;
    char buffer[100];
    qint64 read = 0;
    while ((read = file.readLine(buffer, sizeof buffer)) > 0) {
        const QString line = QString::fromLatin1(buffer, int(read));
        // The name must be followed by a blank: "fw.hex" does not take the line of "fw.hex.old".
        if (line.size() <= name.size() || !line.startsWith(name, Qt::CaseInsensitive)
            || (line.at(name.size()) != QLatin1Char(' ') && line.at(name.size()) != QLatin1Char('\t')))
            continue;
        // The version is the first word after the name; a comment or options may follow it.
        const QString version = line.mid(name.size()).simplified().section(QLatin1Char(' '), 0, 0);
        const int dot = version.indexOf(QLatin1Char('.'));
        const quint32 major = VersionPart(dot >= 0 ? version.left(dot) : version);
        const quint32 minor = dot >= 0 ? VersionPart(version.mid(dot + 1)) : 0;
        return major << 16 | minor;
    }
    return 0;
}

// An entry in versions.txt goes before the header of the file itself. The header flag is set
// before that lookup, because the caller has to skip the header whichever source gave the version.
quint32 OrvekFirmwareFile::ExtractVersionFromFile(const QString &path, bool *hasHeader) {
    bool localHeader = false;
    bool &header = hasHeader ? *hasHeader : localHeader;
    header = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        mLastError = sErrorOpen;
        return 0;
    }
    const QByteArray start = file.read(12);
    header = start.size() == 12 && start.startsWith("Version-");
    if (const quint32 version = ExtractVersionFromVersionsFile(path))
        return version;
    if (!header)
        return 0;
    // Two digits each for major and minor: "Version-0312" gives 3.12.
    const QString digits = QString::fromLatin1(start.mid(8, 4));
    return VersionPart(digits.left(2)) << 16 | VersionPart(digits.mid(2, 2));
}

// The caller fills out beforehand, and gaps between records keep that fill. On success the array
// is cut after the highest byte written: with a window at 0x2000 and a last record of 16 bytes at
// 0x2400, 0x410 bytes remain.
bool OrvekFirmwareFile::ReadHexOrSRecFile(const QString &path, QByteArray &out, quint32 start, quint32 length) {
    if (length > sMaxImageSize || quint32(out.size()) < length) {
        qDebug() << "OrvekFirmwareFile::ReadHexOrSRecFile: a window of" << length << "bytes at" << Qt::hex << start
                 << "cannot be read into" << Qt::dec << out.size() << "bytes";
        return false;
    }
    quint32 highest = 0;
    if (!Decode(path, reinterpret_cast<quint8 *>(out.data()), start, length, highest))
        return false;
    out.resize(int(highest));
    return true;
}

// Copies the records lying inside the window to out, which must hold length bytes, and sets
// highest to the offset just past the last one. Records outside are skipped and logged, so a file
// with none inside still succeeds with highest 0. A malformed line fails the read, though earlier
// records are already in out.
bool OrvekFirmwareFile::Decode(const QString &path, quint8 *out, quint32 start, quint32 length, quint32 &highest) {
    bool hasHeader = false;
    mVersion = ExtractVersionFromFile(path, &hasHeader);
    const bool cypress = path.right(5).compare(QLatin1String("cyacd"), Qt::CaseInsensitive) == 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        mLastError = sErrorOpen;
        return false;
    }
    char line[sLineLimit];
    if (hasHeader) {
        char c = 0;
        file.seek(12);
        // Takes the line end after the header: one character, or two when the first is a carriage
        // return.
        if (file.getChar(&c) && c == '\r')
            file.getChar(&c);
    }
    if (cypress)
        file.readLine(line, sizeof line); // the device header
    mStartAddress = 0;
    // Cleared for each file, so an offset left from an earlier one cannot shift these addresses.
    mExtendedAddress = 0;
    highest = 0;
    const quint64 windowEnd = quint64(start) + length;
    quint8 data[sCypressRowSize];
    int dropped = 0;
    while (file.readLine(line, sizeof line) > 0) {
        if (IsBlankLine(line))
            continue;
        quint64 address = 0, count = 0;
        if (cypress) {
            int arrayId = 0, row = 0, rowLength = 0;
            if (!ProcessCypressLine(line, arrayId, row, rowLength, data, sCypressRowSize)
                || rowLength != sCypressRowSize) {
                mLastError = sErrorDecode;
                return false;
            }
            // Rows lie 288 bytes apart from the window start, whose row number is start / 256.
            const qint64 place = (qint64(arrayId) * 256 + row - qint64(start / 256)) * sCypressRowSize;
            if (place < 0) {
                ++dropped;
                continue;
            }
            address = quint64(start) + quint64(place);
            count = sCypressRowSize;
        } else {
            quint64 type = 0;
            if (!ProcessLine(line, &address, &count, &type, data)) {
                mLastError = sErrorDecode;
                return false;
            }
            if (line[0] == ':') {
                switch (type) {
                case 0:
                    address += mExtendedAddress;
                    break;
                case 1:
                    // Reading goes on after an end record with the offset back at 0, so a second
                    // hex image joined to the first is decoded too.
                    mExtendedAddress = 0;
                    continue;
                case 2:
                    if (count == 2)
                        mExtendedAddress = quint32(data[0]) * 4096 + quint32(data[1]) * 16;
                    continue;
                case 4:
                    if (count == 2)
                        mExtendedAddress = quint32(data[0]) << 24 | quint32(data[1]) << 16;
                    continue;
                case 5:
                    if (count == 4)
                        mStartAddress = quint32(data[0]) << 24 | quint32(data[1]) << 16 | quint32(data[2]) << 8 | data[3];
                    continue;
                default:
                    continue;
                }
            } else {
                if (type < 1 || type > 3)
                    continue;
                // The offset differs from 0 only when hex records earlier in the same file have
                // set it.
                address += mExtendedAddress;
            }
        }
        // Whole records only; 64-bit sums, so an address near the top cannot wrap into the window.
        if (address < start || address + count > windowEnd) {
            ++dropped;
            continue;
        }
        const quint32 offset = quint32(address - start);
        memcpy(out + offset, data, size_t(count));
        // Records may come in any order, so the last one read need not be the highest.
        highest = std::max<quint32>(highest, offset + quint32(count));
    }
    if (dropped)
        qDebug() << "OrvekFirmwareFile: dropped" << dropped << "records outside the window of" << path;
    return true;
}

// Loads the image for a window, with unwritten bytes set to the low byte of fill. Bank files are
// tried only when the file cannot be opened; a decoding error in an existing file is final.
bool OrvekFirmwareFile::ReadFirmwareFromFile(const QString &path, quint32 start, quint32 length, int fill) {
    mBankMask = 0;
    mLastError = sErrorNone;
    mBaseAddress = start;
    if (length > sMaxImageSize) {
        qDebug() << "OrvekFirmwareFile::ReadFirmwareFromFile: a window of" << length << "bytes is too large for"
                 << path;
        return false;
    }
    const char fillByte = static_cast<char>(fill & 0xFF);
    mImage = QByteArray(int(length) + 256, fillByte);
    if (ReadHexOrSRecFile(path, mImage, start, length)) {
        mBankMask = 15;
        return true;
    }
    if (mLastError != sErrorOpen)
        return false;

    // No single file: a set of bank files "<name>.h03" to "<name>.h06" may stand in for it.
    const QString stem = path.left(path.size() - 4);
    QByteArray bank(sBankBufferSize, '\0');
    quint8 *bankData = reinterpret_cast<quint8 *>(bank.data());
    for (int n = 3; n <= 6; ++n) {
        const quint32 offset = quint32(n - 3) * sBankSize;
        // An absent bank leaves sErrorOpen behind, so the reset makes the test below speak for
        // this file alone.
        mLastError = sErrorNone;
        quint32 highest = 0;
        if (!Decode(stem + QStringLiteral(".h0") + QString::number(n), bankData, 0, sBankSpace, highest)) {
            if (mLastError == sErrorOpen)
                continue;
            return false;
        }
        const int size = int(offset + sBankSpace);
        if (mImage.size() < size)
            mImage.append(QByteArray(size - mImage.size(), fillByte));
        if (mBankMask != 0) {
            // The first bank file found supplies the common area, and the others must repeat it
            // byte for byte.
            if (memcmp(bank.constData(), mImage.constData(), sBankCommon) != 0) {
                mLastError = sErrorBankCommon;
                return false;
            }
        } else {
            memcpy(mImage.data(), bank.constData(), sBankCommon);
        }
        // The banks' own areas follow the common one in order: bank 5 has offset 0x8000 and fills
        // 0x14000 up to 0x18000. A gap left by an absent bank before it keeps the fill.
        memcpy(mImage.data() + sBankCommon + offset, bank.constData() + sBankCommon, sBankSize);
        mBankMask = static_cast<quint8>(mBankMask | (1 << n));
        mImage.resize(size);
    }
    // Bank 3 is required, whichever others were found. With it the low three bits are set as well,
    // so bank 3 alone gives 15, the mask of a single file, and banks 3 and 4 give 0x1F.
    if (mBankMask & (1 << 3)) {
        mBankMask |= 0x07;
        mLastError = sErrorNone;
        return true;
    }
    mLastError = sErrorOpen;
    return false;
}

// Takes the whole file without a window or fill, with base address 0; a version header is
// recognised and left out of the image.
bool OrvekFirmwareFile::ReadDataFromRawBinaryFile(const QString &path) {
    mBankMask = 0;
    mLastError = sErrorNone;
    mBaseAddress = 0;
    bool hasHeader = false;
    mVersion = ExtractVersionFromFile(path, &hasHeader);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        mLastError = sErrorOpen;
        return false;
    }
    qint64 size = file.size();
    if (size > sHeaderSize && hasHeader) {
        file.seek(sHeaderSize);
        size -= sHeaderSize;
    }
    // Checked before the allocation, and after the header is taken off, so the limit applies to
    // the image itself.
    if (size > qint64(sMaxImageSize)) {
        qDebug() << "OrvekFirmwareFile::ReadDataFromRawBinaryFile: too large:" << path << size;
        mLastError = sErrorShortRead;
        return false;
    }
    mImage = QByteArray(int(size), '\0');
    if (file.read(mImage.data(), size) != size) {
        mLastError = sErrorShortRead;
        return false;
    }
    return true;
}
