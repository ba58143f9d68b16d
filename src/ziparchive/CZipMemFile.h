/*
 * Presents a block of memory through the archive file interface, so that code written for a file
 * on disk can work without one. The position, the length of the data and the size of the buffer
 * are kept apart, which lets the buffer be larger than its contents.
 */
#pragma once

#include "ziparchive/CZipAbstractFile.h"

#include <cstddef>

// An archive held in memory, growing by whole steps. Failures throw CZipException(505).
class CZipMemFile : public CZipAbstractFile {
public:
    explicit CZipMemFile(std::size_t growBy = 1024, std::size_t initialSize = 0);
    // Takes an existing buffer; with autoDelete the buffer must come from malloc.
    CZipMemFile(char *buffer, std::size_t size, std::size_t growBy = 0, bool autoDelete = false);
    ~CZipMemFile() override;
    // Copying is barred because two objects would share one m_lpBuf.
    CZipMemFile(const CZipMemFile &) = delete;
    CZipMemFile &operator=(const CZipMemFile &) = delete;

    bool Open(const char *, unsigned, bool) override { return false; }
    void Close() override;
    void Flush() override {}
    ZIP_FILE_USIZE GetPosition() const override { return m_nPos; }
    ZIP_FILE_USIZE Seek(ZIP_FILE_SIZE offset, int from) override;
    ZIP_FILE_USIZE GetLength() const override { return m_nDataSize; }
    void SetLength(ZIP_FILE_USIZE length) override;
    CZipString GetFilePath() const override { return CZipString(); }
    bool HasFilePath() const override { return false; }
    unsigned Read(void *buffer, unsigned size) override;
    void Write(const void *buffer, unsigned size) override;
    // Having no buffer is what counts as closed here.
    bool IsClosed() const override { return m_lpBuf == nullptr; }

    void Grow(std::size_t size);
    // File contents end at GetLength(); GetBufferSize() reports the capacity, which may lie beyond
    // them.
    const char *GetData() const { return m_lpBuf; }
    std::size_t GetBufferSize() const { return m_nBufSize; }

private:
    std::size_t m_nGrowBy;
    std::size_t m_nPos = 0;
    std::size_t m_nBufSize = 0;
    std::size_t m_nDataSize = 0;
    char *m_lpBuf = nullptr;
    bool m_bAutoDelete = true;
};
