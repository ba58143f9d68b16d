#pragma once

#include "ziparchive/CZipAutoBuffer.h"
#include "ziparchive/ZipTypes.h"

#include <cstdint>
#include <map>

class CZipCryptograph;
class CZipFileHeader;
class CZipStorage;

// Moves one entry's data between the caller and the storage: compresses and encrypts while an
// entry is written, decrypts and decompresses while it is read, keeping the CRC-32 of what it
// delivers. The archive keeps one and reuses it while the method stays the same.
class CZipCompressor {
public:
    enum CompressorType { typeDeflate = 1, typeBzip2 = 2 };
    enum CompressionLevel { levelDefault = -1, levelStore = 0, levelFastest = 1, levelBest = 9 };
    enum CompressionMethod { methodStore = 0, methodDeflate = 8, methodBzip2 = 12, methodWinZipAes = 99 };

    // Tunable settings of one kind of compressor.
    class COptions {
    public:
        virtual ~COptions() = default;
        virtual int GetType() const = 0;
        virtual COptions *Clone() const = 0;
    };

    // Options by type code; owns them.
    class COptionsMap : public std::map<int, COptions *> {
    public:
        COptionsMap() = default;
        COptionsMap(const COptionsMap &) = delete;
        COptionsMap &operator=(const COptionsMap &) = delete;
        ~COptionsMap();
        void Set(const COptions *options);  // stores a copy
        COptions *Get(int type) const;
    };

    static CZipCompressor *CreateCompressor(unsigned short method, CZipStorage *storage);  // none when unknown
    static bool IsCompressionSupported(unsigned short method) { return method == 0 || method == 8 || method == 12; }

    explicit CZipCompressor(CZipStorage *storage) : m_pStorage(storage) {}
    CZipCompressor(const CZipCompressor &) = delete;
    CZipCompressor &operator=(const CZipCompressor &) = delete;

    virtual bool CanProcess(unsigned short method) = 0;
    virtual void InitCompression(int level, CZipFileHeader *file, CZipCryptograph *cryptograph);
    virtual void InitDecompression(CZipFileHeader *file, CZipCryptograph *cryptograph);
    virtual void Compress(const void *buffer, std::uint32_t size) = 0;
    virtual std::uint32_t Decompress(void *buffer, std::uint32_t size) = 0;
    virtual void FinishCompression(bool afterException) { (void)afterException; }
    virtual void FinishDecompression(bool afterException) { (void)afterException; }
    virtual const COptions *GetOptions() const { return nullptr; }
    virtual ~CZipCompressor() = default;
    virtual void SetOptions(const COptions *options) { (void)options; }
    virtual int ConvertInternalError(int code) const { return code; }

    void UpdateOptions(const COptionsMap &optionsMap);

    ZIP_SIZE_TYPE m_uUncomprLeft = 0;  // while reading
    ZIP_SIZE_TYPE m_uComprLeft = 0;    // while reading: compressed bytes left; while writing: bytes buffered
    std::uint32_t m_uCrc32 = 0;        // of the bytes delivered while reading

protected:
    void InitBuffer();
    void ReleaseBuffer() { m_pBuffer.Release(); }
    void UpdateFileCrc(const void *buffer, std::uint32_t size);
    void UpdateCrc(const void *buffer, std::uint32_t size);
    // Encrypts when needed and writes; nothing for 0 bytes.
    void FlushWriteBuffer(char *bytes, std::uint32_t size);
    // Reads the next compressed bytes into the work buffer, decrypted; 0 when none are left.
    std::uint32_t FillBuffer();
    [[noreturn]] void ThrowError(int code, bool convert = true) const;

    CZipStorage *m_pStorage;
    CZipAutoBuffer m_pBuffer;
    CZipCryptograph *m_pCryptograph = nullptr;
    CZipFileHeader *m_pFile = nullptr;
};
