/*
 * Lets the storage work on a file without knowing where its bytes live. Derived classes supply
 * every operation but the two seek shortcuts, which go through Seek, so that implementing Seek is
 * enough for them.
 */
#pragma once

#include "ziparchive/CZipString.h"
#include "ziparchive/ZipTypes.h"

// The file interface under the storage: a disk file (CZipFile) or memory (CZipMemFile).
// Failures throw CZipException.
class CZipAbstractFile {
public:
    // Values for the from argument of Seek, telling what the offset is counted from.
    enum { begin = 0, current = 1, end = 2 };

    virtual bool Open(const char *path, unsigned mode, bool throwOnError) = 0;
    virtual void Close() = 0;
    virtual void Flush() = 0;
    virtual ZIP_FILE_USIZE GetPosition() const = 0;
    virtual ZIP_FILE_USIZE Seek(ZIP_FILE_SIZE offset, int from) = 0;
    virtual ZIP_FILE_USIZE GetLength() const = 0;
    virtual void SetLength(ZIP_FILE_USIZE length) = 0;
    virtual ZIP_FILE_USIZE SeekToBegin() { return Seek(0, begin); }
    virtual ZIP_FILE_USIZE SeekToEnd() { return Seek(0, end); }
    virtual CZipString GetFilePath() const = 0;
    virtual bool HasFilePath() const = 0;
    virtual unsigned Read(void *buffer, unsigned size) = 0;
    virtual void Write(const void *buffer, unsigned size) = 0;
    virtual bool IsClosed() const = 0;
    virtual ~CZipAbstractFile() = default;
};
