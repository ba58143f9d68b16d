/*
 * Implements what the compressors have in common: choosing a class by method, keeping options, and
 * moving buffered data to and from the storage. One of the Init methods must run before data
 * flows, as it allocates the work buffer and sets the entry and the cryptograph. After that,
 * reading pulls decrypted blocks through FillBuffer, and writing pushes finished blocks through
 * FlushWriteBuffer.
 */
#include "ziparchive/CZipCompressor.h"

#include "ziparchive/CBzip2Compressor.h"
#include "ziparchive/CDeflateCompressor.h"
#include "ziparchive/CZipCryptograph.h"
#include "ziparchive/CZipException.h"
#include "ziparchive/CZipFileHeader.h"
#include "ziparchive/CZipStorage.h"

#include <zlib.h>

#include <algorithm>

CZipCompressor::COptionsMap::~COptionsMap() {
    // The map holds raw pointers and would not free them itself; this is also why copying is
    // disabled.
    for (auto &entry : *this)
        delete entry.second;
}

void CZipCompressor::COptionsMap::Set(const COptions *options) {
    if (!options)
        return;
    // A type not seen before gets a null slot here, and deleting null does nothing, so adding and
    // replacing share one path.
    COptions *&slot = (*this)[options->GetType()];
    delete slot;
    slot = options->Clone();
}

CZipCompressor::COptions *CZipCompressor::COptionsMap::Get(int type) const {
    const auto it = find(type);
    return it == end() ? nullptr : it->second;
}

CZipCompressor *CZipCompressor::CreateCompressor(unsigned short method, CZipStorage *storage) {
    // Stored entries use the deflate class too. The caller owns the returned object.
    if (method == methodStore || method == methodDeflate)
        return new ZipArchiveLib::CDeflateCompressor(storage);
    if (method == methodBzip2)
        return new ZipArchiveLib::CBzip2Compressor(storage);
    return nullptr;
}

void CZipCompressor::UpdateOptions(const COptionsMap &optionsMap) {
    const COptions *own = GetOptions();
    if (!own)
        return;
    if (const COptions *options = optionsMap.Get(own->GetType()))
        SetOptions(options);
}

void CZipCompressor::InitBuffer() {
    const COptions *options = GetOptions();
    std::uint32_t size = 0;
    // The cast is unchecked, so a subclass that returns options must derive them from
    // CBaseLibCompressor::COptions. A size of 0 selects 131072 bytes.
    if (options)
        size = static_cast<const ZipArchiveLib::CBaseLibCompressor::COptions *>(options)->m_iBufferSize;
    m_pBuffer.Allocate(size ? size : 131072);
}

void CZipCompressor::InitCompression(int level, CZipFileHeader *file, CZipCryptograph *cryptograph) {
    (void)level;
    InitBuffer();
    m_uComprLeft = 0;
    m_pFile = file;
    m_pCryptograph = cryptograph;
}

void CZipCompressor::InitDecompression(CZipFileHeader *file, CZipCryptograph *cryptograph) {
    InitBuffer();
    m_pFile = file;
    m_pCryptograph = cryptograph;
    // The entry's compressed size includes the encryption data. With an overhead of 12, a size of
    // 112 leaves 100 bytes to read, 12 leaves none and 5 throws; testing first keeps the
    // subtraction from going below zero.
    const ZIP_SIZE_TYPE overhead = CZipCryptograph::GetEncryptedInfoSize(file->m_uEncryptionMethod);
    if (file->m_uComprSize < overhead)
        ThrowError(CZipException::badZipFile, false);  // too short to hold its own encryption header
    m_uComprLeft = file->m_uComprSize - overhead;
    m_uUncomprLeft = file->m_uUncomprSize;
    m_uCrc32 = 0;
}

void CZipCompressor::UpdateFileCrc(const void *buffer, std::uint32_t size) {
    // Continues from the value in the header, so blocks can arrive in pieces, but that value must
    // be 0 before the first one.
    m_pFile->m_uCrc32 = std::uint32_t(crc32(m_pFile->m_uCrc32, static_cast<const Bytef *>(buffer), size));
}

void CZipCompressor::UpdateCrc(const void *buffer, std::uint32_t size) {
    m_uCrc32 = std::uint32_t(crc32(m_uCrc32, static_cast<const Bytef *>(buffer), size));
}

void CZipCompressor::FlushWriteBuffer(char *bytes, std::uint32_t size) {
    if (size == 0)
        return;
    // Encryption happens in place, so the caller's bytes are no longer plain afterwards.
    if (m_pCryptograph)
        m_pCryptograph->Encode(bytes, size);
    m_pStorage->Write(bytes, size, false);
}

std::uint32_t CZipCompressor::FillBuffer() {
    // With a 131072-byte buffer and 200000 bytes left, successive calls return 131072, 68928 and
    // 0.
    const std::uint32_t size = std::uint32_t(std::min<ZIP_SIZE_TYPE>(m_pBuffer.GetSize(), m_uComprLeft));
    if (size == 0)
        return 0;
    m_pStorage->Read(m_pBuffer.GetBuffer(), size, false);
    if (m_pCryptograph)
        m_pCryptograph->Decode(m_pBuffer.GetBuffer(), size);
    m_uComprLeft -= size;
    return size;
}

void CZipCompressor::ThrowError(int code, bool convert) const {
    // Pass convert as false for codes that are already CZipException causes; others go through the
    // subclass's mapping.
    const int cause = convert ? ConvertInternalError(code) : code;
    const bool hasFile = m_pStorage && m_pStorage->m_pFile && !m_pStorage->m_pFile->IsClosed();
    throw CZipException(cause, hasFile ? m_pStorage->m_pFile->GetFilePath() : CZipString());
}
