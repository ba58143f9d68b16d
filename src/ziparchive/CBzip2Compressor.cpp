/*
 * Compresses and decompresses entries through libbz2, giving the base class's loops steps that
 * make one library call each. An Init method hands the stream its allocation list and opens it,
 * Compress or Decompress moves the data, and a Finish method closes it and releases the buffer.
 * Return codes other than progress and end of stream become exceptions on the way.
 */
#include "ziparchive/CBzip2Compressor.h"

#include "ziparchive/CZipException.h"
#include "ziparchive/CZipFileHeader.h"

// libbz2 calls this on an internal inconsistency; the entry fails instead of the program.
extern "C" void bz_internal_error(int) {
    // 609 lies just past the 600 to 608 that ConvertInternalError makes from return codes, so the
    // two stay distinct.
    throw CZipException(609);
}

namespace ZipArchiveLib {

// libbz2 counts in int.
static void *BzAlloc(void *opaque, int items, int size) {
    return CBaseLibCompressor::_zipalloc(opaque, unsigned(items), unsigned(size));
}

CBzip2Compressor::CBzip2Compressor(CZipStorage *storage)
    : CBaseLibCompressor(storage) {
    m_stream.bzalloc = BzAlloc;
    m_stream.bzfree = _zipfree;
}

void CBzip2Compressor::SetOptions(const CZipCompressor::COptions *options) {
    if (options && options->GetType() == typeBzip2)
        m_options = *static_cast<const COptions *>(options);
}

int CBzip2Compressor::ConvertInternalError(int code) const {
    // Codes -1 to -9 become 600 to 608; -5, for example, gives 599 + 5 = 604.
    if (code >= -9 && code <= -1)
        return 599 - code;
    return 200;
}

void CBzip2Compressor::SetInput(const char *data, std::uint32_t size) {
    m_stream.next_in = const_cast<char *>(data);
    m_stream.avail_in = size;
}

void CBzip2Compressor::SetOutput(char *data, std::uint32_t size) {
    m_stream.next_out = data;
    m_stream.avail_out = size;
}

void CBzip2Compressor::InitCompression(int level, CZipFileHeader *file, CZipCryptograph *cryptograph) {
    CZipCompressor::InitCompression(level, file, cryptograph);
    // Must precede the init call, which already allocates through the hooks.
    SetOpaque(&m_stream.opaque, &m_options);
    CheckForError(BZ2_bzCompressInit(&m_stream, BlockSizeForLevel(level), 0, 0));
    StartCompression();
}

void CBzip2Compressor::Compress(const void *buffer, std::uint32_t size) {
    UpdateFileCrc(buffer, size);
    CompressLib(buffer, size);
}

bool CBzip2Compressor::CompressStep(bool finish, std::uint32_t &produced) {
    const unsigned before = m_stream.avail_out;
    const int code = BZ2_bzCompress(&m_stream, finish ? BZ_FINISH : BZ_RUN);
    // The drop in free output room is what this one call wrote.
    produced = before - m_stream.avail_out;
    if (code == BZ_STREAM_END)
        return true;
    CheckForError(code);
    return false;
}

void CBzip2Compressor::FinishCompression(bool afterException) {
    SetInput(nullptr, 0);
    if (!afterException) {
        FinishCompressionLib();
        // The end call frees the library's blocks through _zipfree, so it has to run before
        // EmptyPtrList. After an exception it is left out, and EmptyPtrList frees the recorded
        // blocks by itself.
        CheckForError(BZ2_bzCompressEnd(&m_stream));
        // Added, so that a size already counted in the header is kept, while the uncompressed size
        // is set outright.
        m_pFile->m_uComprSize += m_uTotalOut;
        m_pFile->m_uUncomprSize = m_uTotalIn;
    }
    EmptyPtrList();
    ReleaseBuffer();
}

void CBzip2Compressor::InitDecompression(CZipFileHeader *file, CZipCryptograph *cryptograph) {
    CBaseLibCompressor::InitDecompression(file, cryptograph);
    SetOpaque(&m_stream.opaque, &m_options);
    // The small mode trades speed for less memory; the option is read here, so a later change
    // waits for the next entry.
    CheckForError(BZ2_bzDecompressInit(&m_stream, 0, m_options.m_bUseSmallDecompression ? 1 : 0));
    SetInput(nullptr, 0);
}

bool CBzip2Compressor::DecompressStep(std::uint32_t &produced) {
    const unsigned before = m_stream.avail_out;
    const int code = BZ2_bzDecompress(&m_stream);
    produced = before - m_stream.avail_out;
    if (code == BZ_STREAM_END)
        return true;
    CheckForError(code);
    return false;
}

std::uint32_t CBzip2Compressor::Decompress(void *buffer, std::uint32_t size) {
    // bzip2 streams carry their own end: the entry must end with it.
    return DecompressLib(buffer, size, true);
}

void CBzip2Compressor::FinishDecompression(bool afterException) {
    if (!afterException)
        BZ2_bzDecompressEnd(&m_stream);
    EmptyPtrList();
    ReleaseBuffer();
}

} // namespace ZipArchiveLib
