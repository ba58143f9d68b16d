/*
 * Drives a compression library's stream step by step between m_pBuffer and the caller's memory.
 * When compressing, output gathers in m_pBuffer, m_uComprLeft counts the bytes waiting there, and
 * a full buffer is flushed; when decompressing, m_pBuffer holds the input and the output goes
 * straight to the caller. The library calls themselves sit in virtual steps of the derived class.
 * The allocation hooks keep a list of the blocks the library still holds, so that a stream that
 * was never ended can be freed.
 */
#include "ziparchive/CBaseLibCompressor.h"

#include "ziparchive/CZipException.h"
#include "ziparchive/CZipFileHeader.h"

#include <cstdlib>

namespace ZipArchiveLib {

void *CBaseLibCompressor::_zipalloc(void *opaque, unsigned items, unsigned size) {
    // Widened before multiplying: where size_t has 64 bits, 65536 items of 65536 bytes do not wrap
    // to 0 as they would in unsigned.
    void *block = std::malloc(std::size_t(items) * std::size_t(size));
    if (block && opaque)
        static_cast<BlockList *>(opaque)->insert(block);
    return block;
}

void CBaseLibCompressor::_zipfree(void *opaque, void *block) {
    if (!block)
        return;
    // Taken off the list first, or EmptyPtrList would free the block a second time.
    if (opaque)
        static_cast<BlockList *>(opaque)->erase(block);
    std::free(block);
}

void CBaseLibCompressor::SetOpaque(void **opaque, const COptions *options) {
    *opaque = options->m_bDetectLibMemoryLeaks ? &m_list : nullptr;
}

void CBaseLibCompressor::EmptyPtrList() {
    for (void *block : m_list)
        std::free(block);
    m_list.clear();
}

void CBaseLibCompressor::InitDecompression(CZipFileHeader *file, CZipCryptograph *cryptograph) {
    CZipCompressor::InitDecompression(file, cryptograph);
    // An end mark left from an earlier entry would make DecompressLib return 0 at once.
    m_bDecompressionDone = false;
    m_uTotalIn = m_uTotalOut = 0;
}

void CBaseLibCompressor::StartCompression() {
    m_uTotalIn = m_uTotalOut = 0;
    SetInput(nullptr, 0);
    SetOutput(m_pBuffer.GetBuffer(), m_pBuffer.GetSize());
}

void CBaseLibCompressor::CompressLib(const void *data, std::uint32_t size) {
    SetInput(static_cast<const char *>(data), size);
    while (InputLeft() > 0) {
        // Emptied before the step, so that the library has room to write and cannot stall on a
        // full buffer.
        if (OutputLeft() == 0) {
            FlushWriteBuffer(m_pBuffer.GetBuffer(), std::uint32_t(m_uComprLeft));
            m_uComprLeft = 0;
            SetOutput(m_pBuffer.GetBuffer(), m_pBuffer.GetSize());
        }
        const std::uint32_t before = InputLeft();
        std::uint32_t produced = 0;
        CompressStep(false, produced);
        m_uComprLeft += produced;
        m_uTotalOut += produced;
        m_uTotalIn += before - InputLeft();
    }
}

void CBaseLibCompressor::FinishCompressionLib() {
    SetInput(nullptr, 0);
    for (;;) {
        if (OutputLeft() == 0) {
            FlushWriteBuffer(m_pBuffer.GetBuffer(), std::uint32_t(m_uComprLeft));
            m_uComprLeft = 0;
            SetOutput(m_pBuffer.GetBuffer(), m_pBuffer.GetSize());
        }
        std::uint32_t produced = 0;
        // The library may hold more than one buffer of pending output, so the step repeats until
        // it reports the end of the stream.
        const bool end = CompressStep(true, produced);
        m_uComprLeft += produced;
        m_uTotalOut += produced;
        if (end)
            break;
    }
    FlushWriteBuffer(m_pBuffer.GetBuffer(), std::uint32_t(m_uComprLeft));
    m_uComprLeft = 0;
}

// Returns the bytes delivered. With 10 bytes left and a buffer of 8, the calls return 8 and then
// 2; unless the stream's end was already met, it takes one more call with a non-zero size to check
// it, and that call returns 0.
std::uint32_t CBaseLibCompressor::DecompressLib(void *buffer, std::uint32_t size, bool checkEnd) {
    if (m_bDecompressionDone || size == 0)
        return 0;
    char *out = static_cast<char *>(buffer);
    const std::uint32_t space = std::uint32_t(std::min<ZIP_SIZE_TYPE>(m_uUncomprLeft, size));
    std::uint32_t sum = 0;
    if (space > 0) {
        SetOutput(out, space);
        while (OutputLeft() > 0) {
            if (InputLeft() == 0) {
                const std::uint32_t filled = FillBuffer();
                if (filled == 0)
                    break;  // the data ended before the stream: the caller sees data left
                SetInput(m_pBuffer.GetBuffer(), filled);
            }
            const std::uint32_t inputBefore = InputLeft();
            std::uint32_t produced = 0;
            const bool end = DecompressStep(produced);
            if (!end && produced == 0 && InputLeft() == inputBefore)
                ThrowError(CZipException::badZipFile, false);  // the stream is stuck
            UpdateCrc(out + sum, produced);
            m_uUncomprLeft -= produced;
            sum += produced;
            if (end) {
                m_bDecompressionDone = true;
                return sum;
            }
        }
        if (sum)
            return sum;
    }
    if (!checkEnd || m_uUncomprLeft > 0)
        return 0;
    // The declared size is reached: the stream must end here, with nothing more in it.
    char scratch[1];
    // The end mark may need further input or steps after the last data byte. The single byte of
    // room is a probe: whatever lands in it is data past the declared size. An empty entry comes
    // here on its first call.
    for (;;) {
        SetOutput(scratch, 1);
        if (InputLeft() == 0) {
            const std::uint32_t filled = FillBuffer();
            if (filled == 0)
                ThrowError(CZipException::badZipFile, false);
            SetInput(m_pBuffer.GetBuffer(), filled);
        }
        const std::uint32_t inputBefore = InputLeft();
        std::uint32_t produced = 0;
        const bool end = DecompressStep(produced);
        if (!end && produced == 0 && InputLeft() == inputBefore)
            ThrowError(CZipException::badZipFile, false);
        if (produced > 0)
            ThrowError(CZipException::badZipFile, false);  // more data than the entry declares
        if (end) {
            m_bDecompressionDone = true;
            return 0;
        }
    }
}

} // namespace ZipArchiveLib
