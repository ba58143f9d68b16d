/*
 * Decodes numbers and texts from a memory block by moving one cursor towards its end. Reads of a
 * known size go through Take, which checks the remaining length before it copies and advances;
 * multi-byte numbers are then put together from single bytes, so neither the machine's byte order
 * nor the alignment of the data matters. The zero-terminated texts move the cursor themselves. A
 * failure sets mError but does not block later reads, which go on from wherever the cursor stands.
 */
#include "base/io/CMemParser.h"

#include <QString>

#include <cstring>

namespace {

constexpr int sTextBufferSize = 1024;

quint32 LittleEndian32(const unsigned char *b) {
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

} // namespace

CMemParser::CMemParser(void *block, long length)
    : mError(0) {
    mStart = static_cast<const unsigned char *>(block);
    if (length < 0 || (!block && length > 0)) {
        mError = 1;
        length = 0;
    }
    mCurrent = mStart;
    mEnd = mStart ? mStart + length : mStart;
}

bool CMemParser::Take(void *out, qint64 size) {
    if (size < 0 || Remaining() < size) {
        mError = 1;
        return false;
    }
    // A read of no bytes may come with a null pointer, which memcpy must not be given.
    if (size > 0)
        std::memcpy(out, mCurrent, size_t(size));
    mCurrent += size;
    return true;
}

int CMemParser::ReadUINT1() {
    unsigned char b = 0;
    if (!Take(&b, 1))
        return 0;
    return static_cast<signed char>(b);
}

int CMemParser::ReadUINT2() {
    unsigned char b[2];
    if (!Take(b, 2))
        return 0;
    return int(b[0]) | int(b[1]) << 8;
}

quint32 CMemParser::ReadUINT4() {
    unsigned char b[4];
    if (!Take(b, 4))
        return 0;
    return LittleEndian32(b);
}

double CMemParser::ReadFixed() {
    unsigned char b[4];
    if (!Take(b, 4))
        return 0.0;
    // The bytes 00 80 FF FF form 0xFFFF8000, which is -32768 as a signed number and gives -0.5.
    return double(qint32(LittleEndian32(b))) / 65536.0;
}

double CMemParser::ReadFloat() {
    unsigned char b[4];
    if (!Take(b, 4))
        return 0.0;
    const quint32 bits = LittleEndian32(b);
    float value;
    // Moves the bit pattern unchanged: 0x3F800000 becomes 1.0, where a cast would give 1065353216.
    std::memcpy(&value, &bits, sizeof value);
    return double(value);
}

double CMemParser::ReadDouble() {
    unsigned char b[8];
    if (!Take(b, 8))
        return 0.0;
    quint64 bits = 0;
    // Starts with the most significant byte, the last one, so that b[0] ends up lowest.
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | b[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void CMemParser::ReadBuffer(char *dst, int length) {
    if (length > 0 && !dst) {
        mError = 1;
        return;
    }
    Take(dst, length);
}

void CMemParser::ReadString(char *dst, int size) {
    if (size == 0)
        return;
    if (size < 0 || !dst) {
        mError = 1;
        return;
    }
    if (Remaining() <= 0) {
        mError = 1;
        dst[0] = 0;
        return;
    }
    // With size 1 there is room for the terminator only, yet one byte is still consumed.
    if (size == 1 || *mCurrent == 0) {
        ++mCurrent;
        dst[0] = 0;
        return;
    }
    // Each byte copied needs the byte after it (its successor or the terminator) inside the block.
    const unsigned char *p = mCurrent;
    int copied = 0;
    while (copied < size - 1 && *p != 0) {
        // A block ending in "ab" without a terminator yields "a", sets mError and leaves the
        // cursor on the b.
        if (mEnd - p < 2) {
            mError = 1;
            dst[copied] = 0;
            mCurrent = p;
            return;
        }
        dst[copied++] = char(*p++);
    }
    // With size 4 and the text "abcdef", dst gets "abc" and the d is skipped, so the next read
    // starts at the e.
    dst[copied] = 0;
    // p is the terminator or, for a text too long for dst, its next byte; both are skipped.
    mCurrent = p + 1;
}

void CMemParser::ReadAsciiString(QString &text) {
    char buffer[sTextBufferSize];
    ReadString(buffer, sTextBufferSize);
    text = QString::fromUtf8(buffer);
}

void CMemParser::ReadUnicodeString(QString &text) {
    constexpr int maxUnits = sTextBufferSize - 1;
    QString result;
    for (;;) {
        if (Remaining() < 2) {
            // The units gathered so far still reach the caller's text, and the cursor stays behind
            // them.
            mError = 1;
            break;
        }
        const ushort unit = ushort(mCurrent[0] | mCurrent[1] << 8);
        mCurrent += 2;
        if (unit == 0)
            break;
        result.append(QChar(unit));
        if (result.size() == maxUnits) {
            // The unit after the longest text is taken as its terminator.
            if (Remaining() < 2)
                mError = 1;
            else
                mCurrent += 2;
            break;
        }
    }
    text = result;
}
