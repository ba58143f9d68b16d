#pragma once

#include "ziparchive/CZipAbstractFile.h"

// A disk file through POSIX calls. Every system failure throws CZipException with errno as the
// cause and the path as file name.
class CZipFile : public CZipAbstractFile {
public:
    enum OpenModes {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        // Our own: refuse to open through a symbolic link (extraction targets).
        modeNoFollow = 0x4000,
    };

    CZipFile() = default;
    CZipFile(const char *path, unsigned mode);  // throws when it cannot open
    ~CZipFile() override;
    CZipFile(const CZipFile &) = delete;
    CZipFile &operator=(const CZipFile &) = delete;

    bool Open(const char *path, unsigned mode, bool throwOnError) override;
    void Close() override;
    void Flush() override;
    ZIP_FILE_USIZE GetPosition() const override;
    ZIP_FILE_USIZE Seek(ZIP_FILE_SIZE offset, int from) override;
    ZIP_FILE_USIZE GetLength() const override;
    void SetLength(ZIP_FILE_USIZE length) override;
    CZipString GetFilePath() const override { return m_szFileName; }
    bool HasFilePath() const override { return true; }
    unsigned Read(void *buffer, unsigned size) override;
    void Write(const void *buffer, unsigned size) override;
    bool IsClosed() const override { return m_hFile == -1; }

    int GetHandle() const { return m_hFile; }

private:
    [[noreturn]] void ThrowError() const;

    int m_hFile = -1;
    CZipString m_szFileName;
};
