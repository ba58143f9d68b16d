#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One firmware image read from the firmware folder, laid out as it is written into the device: an
// Intel HEX, Motorola S-record or ".cyacd" text file decoded into a byte window that starts at a
// device address, a set of banked files assembled into one image, or a raw binary file taken as it
// is. Also finds the file's version. A plain value owned by the upgrade action that reads it; the
// programmer reads the image and bank mask directly.
class OrvekFirmwareFile {
public:
    // The codes of mLastError.
    static constexpr int sErrorNone = 0;
    static constexpr int sErrorOpen = 1;       // no such file (or, for banked files, no usable bank)
    static constexpr int sErrorDecode = 2;     // a line could not be decoded or its checksum is wrong
    static constexpr int sErrorBankCommon = 3; // the common areas of two bank files differ
    static constexpr int sErrorShortRead = 4;  // a raw file was read short
    // The largest window (and raw file) read: a damaged size must not allocate without bound.
    static constexpr quint32 sMaxImageSize = 64u << 20;
    // The device header at the start of a file: "Version-" and four digits.
    static constexpr int sHeaderSize = 14;

    OrvekFirmwareFile() = default;

    // Reads a text image, or the banked files that stand in for a missing one, into a window of
    // `length` bytes at device address `start`; bytes no record covers hold the fill value's low byte.
    bool ReadFirmwareFromFile(const QString &path, quint32 start, quint32 length, int fill);
    // Decodes a text image into `out` (at least `length` bytes on entry); `out` ends at the highest
    // byte written.
    bool ReadHexOrSRecFile(const QString &path, QByteArray &out, quint32 start, quint32 length);
    // Takes the bytes after the optional header.
    bool ReadDataFromRawBinaryFile(const QString &path);
    // The file's version: from "versions.txt" beside it, else from its header; 0 when none.
    quint32 ExtractVersionFromFile(const QString &path, bool *hasHeader);
    static quint32 ExtractVersionFromVersionsFile(const QString &path);

    // One Intel HEX or S-record line (NUL-terminated, line end kept). The count out is the number of
    // data bytes; null out-pointers are allowed. False for a line that is not a record, is cut short,
    // holds a non-hex digit or fails its checksum.
    static bool ProcessLine(const char *line, quint64 *address, quint64 *count, quint64 *type, quint8 *data);
    // One ".cyacd" row line; the data buffer (when given) takes at most `capacity` bytes, and a row
    // longer than that fails before anything is copied.
    static bool ProcessCypressLine(const char *line, int &arrayId, int &row, int &length, quint8 *data,
                                   int capacity);

    int mLastError = sErrorNone;
    quint32 mVersion = 0;
    quint32 mBaseAddress = 0;
    quint32 mStartAddress = 0;
    quint32 mExtendedAddress = 0;
    quint8 mBankMask = 0;
    QByteArray mImage;

private:
    // Decodes a text image into out[0, length); highest is the end of the bytes written.
    bool Decode(const QString &path, quint8 *out, quint32 start, quint32 length, quint32 &highest);
};

// Decodes `count` bytes from 2 × count hex digits; false (nothing promised in out) at a non-hex digit.
bool ExtractHexData(const char *text, quint8 *out, int count);
