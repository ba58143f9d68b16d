/*
 * Handles two methods in one class: stored bytes pass through unchanged, while deflated ones go
 * through zlib and the base class's loops. The method in the file header picks the path anew in
 * the Init, data and Finish calls, so it must not change in between. Both paths keep a CRC of the
 * plain data, and when compressing both count the totals that FinishCompression puts into the
 * header.
 */
#include "ziparchive/CDeflateCompressor.h"

#include "ziparchive/CZipCryptograph.h"
#include "ziparchive/CZipException.h"
#include "ziparchive/CZipFileHeader.h"
#include "ziparchive/CZipStorage.h"

#include <algorithm>
#include <cstring>

namespace ZipArchiveLib {

CDeflateCompressor::CDeflateCompressor(CZipStorage *storage)
    : CBaseLibCompressor(storage) {
    m_stream.zalloc = _zipalloc;
    m_stream.zfree = _zipfree;
}

void CDeflateCompressor::SetOptions(const CZipCompressor::COptions *options) {
    if (options && options->GetType() == typeDeflate)
        m_options = *static_cast<const COptions *>(options);
}

int CDeflateCompressor::ConvertInternalError(int code) const {
    // The zlib errors -1 to -6 become 501 minus the code: Z_DATA_ERROR is -3 and gives 504.
    switch (code) {
    case Z_VERSION_ERROR: return 507;
    case Z_BUF_ERROR: return 506;
    case Z_MEM_ERROR: return 505;
    case Z_DATA_ERROR: return 504;
    case Z_STREAM_ERROR: return 503;
    case Z_ERRNO: return 502;
    case Z_OK: return 200;
    case Z_STREAM_END: return 500;
    case Z_NEED_DICT: return 501;
    default: return 200;
    }
}

bool CDeflateCompressor::IsDeflate() const {
    return m_pFile->m_uMethod == methodDeflate;
}

void CDeflateCompressor::SetInput(const char *data, std::uint32_t size) {
    m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    m_stream.avail_in = size;
}

void CDeflateCompressor::SetOutput(char *data, std::uint32_t size) {
    m_stream.next_out = reinterpret_cast<Bytef *>(data);
    m_stream.avail_out = size;
}

void CDeflateCompressor::InitCompression(int level, CZipFileHeader *file, CZipCryptograph *cryptograph) {
    CZipCompressor::InitCompression(level, file, cryptograph);
    // Comes before the method check because stored entries need their totals at zero too.
    StartCompression();
    if (!IsDeflate())
        return;
    SetOpaque(&m_stream.opaque, &m_options);
    // Negative window bits select raw deflate, without the zlib header and checksum, which is how
    // ZIP entries hold it; inflateInit2 gets the same value.
    CheckForError(deflateInit2(&m_stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
    SetOutput(m_pBuffer.GetBuffer(), m_pBuffer.GetSize());
}

void CDeflateCompressor::Compress(const void *buffer, std::uint32_t size) {
    UpdateFileCrc(buffer, size);
    if (IsDeflate()) {
        CompressLib(buffer, size);
        return;
    }
    // The piece is copied whole, so the buffer grows when the caller sends more than it holds.
    if (m_pCryptograph) {
        // Encryption works in place: never on the caller's bytes.
        if (m_pBuffer.GetSize() < size)
            m_pBuffer.Allocate(size);
        std::memcpy(m_pBuffer.GetBuffer(), buffer, size);
        FlushWriteBuffer(m_pBuffer.GetBuffer(), size);
    } else if (size) {
        m_pStorage->Write(buffer, size, false);
    }
    m_uTotalIn += size;
    m_uTotalOut += size;
}

bool CDeflateCompressor::CompressStep(bool finish, std::uint32_t &produced) {
    const uInt before = m_stream.avail_out;
    const int code = deflate(&m_stream, finish ? Z_FINISH : Z_NO_FLUSH);
    produced = before - m_stream.avail_out;
    if (finish && code == Z_STREAM_END)
        return true;
    // zlib returns Z_BUF_ERROR when a call could make no progress. That does not harm the stream,
    // so the loop may go on with new input or output room.
    if (!(code == Z_BUF_ERROR && produced == 0))
        CheckForError(code);
    return false;
}

void CDeflateCompressor::FinishCompression(bool afterException) {
    SetInput(nullptr, 0);
    if (!afterException) {
        if (IsDeflate()) {
            // Drains the pending output first; deflateEnd would discard it and report
            // Z_DATA_ERROR.
            FinishCompressionLib();
            CheckForError(deflateEnd(&m_stream));
        }
        m_pFile->m_uComprSize += m_uTotalOut;
        m_pFile->m_uUncomprSize = m_uTotalIn;
    }
    EmptyPtrList();
    ReleaseBuffer();
}

void CDeflateCompressor::InitDecompression(CZipFileHeader *file, CZipCryptograph *cryptograph) {
    CBaseLibCompressor::InitDecompression(file, cryptograph);
    SetInput(nullptr, 0);
    if (IsDeflate()) {
        SetOpaque(&m_stream.opaque, &m_options);
        CheckForError(inflateInit2(&m_stream, -MAX_WBITS));
    } else if (m_uComprLeft != m_uUncomprLeft) {
        ThrowError(CZipException::badZipFile, false);  // stored data is its own size
    }
}

bool CDeflateCompressor::DecompressStep(std::uint32_t &produced) {
    const uInt before = m_stream.avail_out;
    const int code = inflate(&m_stream, Z_SYNC_FLUSH);
    produced = before - m_stream.avail_out;
    if (code == Z_STREAM_END)
        return true;
    // A step without output passes here; DecompressLib throws if it consumed no input either.
    if (!(code == Z_BUF_ERROR && produced == 0))
        CheckForError(code);
    return false;
}

std::uint32_t CDeflateCompressor::Decompress(void *buffer, std::uint32_t size) {
    if (IsDeflate())
        return DecompressLib(buffer, size, m_options.m_bCheckLastBlock);
    const std::uint32_t n = std::uint32_t(std::min<ZIP_SIZE_TYPE>(m_uComprLeft, size));
    if (n == 0)
        return 0;
    m_pStorage->Read(buffer, n, false);
    // Decoding comes before the CRC, which covers the plain bytes.
    if (m_pCryptograph)
        m_pCryptograph->Decode(static_cast<char *>(buffer), n);
    UpdateCrc(buffer, n);
    // Both counts fall together, since InitDecompression accepts a stored entry only when they
    // start out equal.
    m_uComprLeft -= n;
    m_uUncomprLeft -= n;
    return n;
}

void CDeflateCompressor::FinishDecompression(bool afterException) {
    // A stored entry has no zlib stream to end. After an exception inflateEnd is skipped, and
    // EmptyPtrList frees the recorded blocks.
    if (IsDeflate() && !afterException)
        inflateEnd(&m_stream);
    EmptyPtrList();
    ReleaseBuffer();
}

} // namespace ZipArchiveLib
