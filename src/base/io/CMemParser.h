#pragma once

#include <QtGlobal>

class QString;

// Forward reader of little-endian numbers and zero-terminated texts over a block it does not own.
// A read that would pass the end yields 0 (or an empty text), leaves the position where it was and
// sets mError, which is never cleared; callers test it after a group of reads. No read touches
// memory outside the block. The fields are open: readers compute how far they got from them.
class CMemParser {
public:
    // A negative length, or a null block with a length, is damage: the block is empty and mError set.
    CMemParser(void *block, long length);

    int ReadUINT1(); // one byte, sign-extended: 0xFF reads as -1
    int ReadUINT2(); // unsigned 16-bit
    quint32 ReadUINT4();
    double ReadFixed(); // signed 16.16 fixed point
    double ReadFloat();
    double ReadDouble();

    // A zero-terminated 8-bit text into dst of size bytes (at most size - 1 characters and a zero).
    // The rest of a text too long for dst is left unread, but for one byte taken as its terminator.
    void ReadString(char *dst, int size);
    // A zero-terminated text of at most 1023 bytes, decoded as UTF-8.
    void ReadAsciiString(QString &text);
    // 16-bit units up to a zero unit, at most 1023 of them, one character each.
    void ReadUnicodeString(QString &text);
    // length raw bytes; a negative length is damage.
    void ReadBuffer(char *dst, int length);

    const unsigned char *mStart;
    const unsigned char *mCurrent;
    const unsigned char *mEnd;
    qint64 mError;

private:
    // True and advanced past size bytes copied to out, or false with mError set.
    bool Take(void *out, qint64 size);
    qint64 Remaining() const { return mEnd - mCurrent; }
};
