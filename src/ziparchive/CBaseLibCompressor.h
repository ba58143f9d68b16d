#pragma once

#include "ziparchive/CZipCompressor.h"

#include <cstdint>
#include <unordered_set>

namespace ZipArchiveLib {

// What the zlib and bzip2 compressors share: tracking of the library's allocations (so that an
// entry abandoned after an exception frees them) and one driving loop for the library's stream.
class CBaseLibCompressor : public CZipCompressor {
public:
    class COptions : public CZipCompressor::COptions {
    public:
        std::uint32_t m_iBufferSize = 131072;
        bool m_bDetectLibMemoryLeaks = true;
    };

    using CZipCompressor::CZipCompressor;
    ~CBaseLibCompressor() override { EmptyPtrList(); }

    void InitDecompression(CZipFileHeader *file, CZipCryptograph *cryptograph) override;

    // The library's allocation hooks; with an opaque list, blocks are recorded in it.
    static void *_zipalloc(void *opaque, unsigned items, unsigned size);
    static void _zipfree(void *opaque, void *block);

    std::size_t GetTrackedAllocations() const { return m_list.size(); }

protected:
    using BlockList = std::unordered_set<void *>;

    void SetOpaque(void **opaque, const COptions *options);
    void EmptyPtrList();
    virtual bool IsCodeErrorOK(int code) const = 0;
    void CheckForError(int code) const {
        if (!IsCodeErrorOK(code))
            ThrowError(code);
    }

    // One library call over the stream's input and the given output; returns true at the end of
    // the stream and counts what it consumed and produced. Errors throw.
    virtual bool CompressStep(bool finish, std::uint32_t &produced) = 0;
    virtual bool DecompressStep(std::uint32_t &produced) = 0;
    virtual void SetInput(const char *data, std::uint32_t size) = 0;
    virtual std::uint32_t InputLeft() const = 0;
    virtual void SetOutput(char *data, std::uint32_t size) = 0;
    virtual std::uint32_t OutputLeft() const = 0;

    void StartCompression();
    void CompressLib(const void *data, std::uint32_t size);
    void FinishCompressionLib();
    // Decompresses into the caller's buffer, never beyond the entry's declared size; with
    // checkEnd, the stream must end exactly there.
    std::uint32_t DecompressLib(void *buffer, std::uint32_t size, bool checkEnd);

    BlockList m_list;
    bool m_bDecompressionDone = false;
    ZIP_SIZE_TYPE m_uTotalIn = 0;
    ZIP_SIZE_TYPE m_uTotalOut = 0;
};

} // namespace ZipArchiveLib
