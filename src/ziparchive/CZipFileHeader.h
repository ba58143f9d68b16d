#pragma once

#include "ziparchive/CZipAutoBuffer.h"
#include "ziparchive/CZipExtraField.h"
#include "ziparchive/CZipString.h"
#include "ziparchive/ZipTypes.h"

#include <ctime>

class CZipCentralDir;
class CZipStorage;

// One entry of an archive: what its central record and local header say, read from and written
// to the storage. Owned by the central directory; the archive fills a template for new entries.
class CZipFileHeader {
public:
    enum StateFlags {
        sfUnicodePath = 0x01,
        sfUnicodeComment = 0x02,
        sfStringsUtf8 = 0x04,
        sfModified = 0x20,  // the local header must be rewritten
    };

    static const char m_gszSignature[4];
    static const char m_gszLocalSignature[4];

    CZipFileHeader();  // a template: method 8, no encryption, this platform's system
    explicit CZipFileHeader(CZipCentralDir *centralDir);
    CZipFileHeader(const CZipFileHeader &other) { *this = other; }
    CZipFileHeader &operator=(const CZipFileHeader &other);
    virtual ~CZipFileHeader() = default;

    bool Read(bool readSignature);
    bool ReadLocal(CZipCentralDir *centralDir);
    std::uint32_t Write(CZipStorage *storage);
    void WriteLocal(CZipStorage *storage);
    void UpdateLocalHeader(CZipStorage *storage);
    void WriteDataDescriptor(CZipStorage *storage);
    void WriteSmallDataDescriptor(char *buffer, bool local = true) const;
    bool CheckDataDescriptor(CZipStorage *storage) const;

    void PrepareData(int level, bool segmented);
    bool UpdateLocalZip64(bool addEncryptionOverhead);
    void UpdateCrc32Handling();

    std::uint32_t GetSize() const;
    std::uint32_t GetLocalSize(bool real) const;
    std::uint32_t GetDataDescriptorSize(bool withSignature) const;
    bool NeedsDataDescriptor() const;
    bool NeedsCentralZip64() const;
    std::uint16_t PredictUnicodeExtra(const CZipString &text, bool forName) const;

    // The string form, made from the stored bytes on first use.
    const CZipString &GetFileName() const;
    bool SetFileName(const char *name, bool centralOnly = false);
    void ClearFileName();
    const CZipString &GetComment() const;
    bool SetComment(const char *comment);
    void ConvertFileName(CZipAutoBuffer &stored) const;
    void ConvertComment(CZipAutoBuffer &stored) const;
    bool UpdateFileNameFlags(const CZipString *newName, bool allowCentralChange);
    bool UpdateCommentFlags(const CZipString *newComment);
    const CZipAutoBuffer &GetStoredFileName() const { return m_fileName.m_buffer; }

    time_t GetModificationTime() const;
    void SetModificationTime(time_t time, bool full = false);

    std::uint32_t GetSystemAttr() const;
    bool SetSystemAttr(std::uint32_t attributes);
    bool IsDirectory() const;

    int GetCompressionLevel() const;
    bool IsEncrypted() const { return m_uEncryptionMethod != 255; }
    bool IsWinZipAesEncryption() const;
    bool IsDataDescriptor() const { return (m_uFlag & 8) != 0; }
    bool IsUtf8() const { return (m_state & sfStringsUtf8) != 0; }
    bool IsModified() const { return (m_state & sfModified) != 0; }
    int GetState() const { return m_state; }
    void SetState(int flags, bool on) { m_state = on ? (m_state | flags) : (m_state & ~flags); }
    int GetSystemCompatibility() const { return m_iSystemCompatibility; }
    void SetSystemCompatibility(int system) { m_iSystemCompatibility = std::uint8_t(system); }
    CZipCentralDir *GetCentralDir() const { return m_pCentralDir; }
    void SetCentralDir(CZipCentralDir *centralDir) { m_pCentralDir = centralDir; }

    static bool ReadWinZipAesExtra(const CZipExtraData *record, int &vendorVersion, int &strength, int &method);
    void WriteWinZipAesExtra(bool local);
    void WriteUnicodeExtra(bool local, bool forName);

    std::uint8_t m_uVersionMadeBy = 0;
    std::uint16_t m_uVersionNeeded = 0;
    std::uint16_t m_uFlag = 0;
    std::uint16_t m_uMethod = 8;
    std::uint16_t m_uModTime = 0;
    std::uint16_t m_uModDate = 0;
    std::uint32_t m_uCrc32 = 0;
    ZIP_SIZE_TYPE m_uComprSize = 0;    // with the encryption header and authentication code
    ZIP_SIZE_TYPE m_uUncomprSize = 0;
    ZIP_VOLUME_TYPE m_uVolumeStart = 0;
    std::uint16_t m_uInternalAttr = 0;
    ZIP_SIZE_TYPE m_uLocalComprSize = 0;    // what the local header carries before the data
    ZIP_SIZE_TYPE m_uLocalUncomprSize = 0;
    ZIP_SIZE_TYPE m_uOffset = 0;            // relative to the start of the archive's data
    CZipExtraField m_aLocalExtraData;
    CZipExtraField m_aCentralExtraData;
    time_t m_tModificationTime = 0;  // extended times; 0 = absent
    time_t m_tCreationTime = 0;
    time_t m_tLastAccessTime = 0;
    std::uint32_t m_uExternalAttr = 0;
    std::uint16_t m_uLocalFileNameSize = 0;
    std::uint8_t m_uEncryptionMethod = 255;
    bool m_bIgnoreCrc32 = false;  // AES vendor version 2 stores no CRC
    std::uint32_t m_uLocalHeaderSize = 0;

private:
    // A stored form (bytes in a code page) and, made on demand, its string form.
    struct StringWithBuffer {
        CZipAutoBuffer m_buffer;
        CZipString m_string;
        bool m_bHasString = false;
        bool HasBuffer() const { return m_buffer.IsAllocated(); }
        void Clear() {
            m_buffer.Release();
            m_string.clear();
            m_bHasString = false;
        }
    };

    bool ReadCentral(bool readSignature);
    bool ReadLocalHeader(CZipCentralDir *centralDir);
    void ReadNtfsTimes();
    bool ReadZip64(const CZipExtraData *record, bool sizes32Escaped[2], bool offsetEscaped, bool volumeEscaped);
    bool ReadUnicodeRecord(std::uint16_t id, StringWithBuffer &target, int flag);
    void WriteNtfsExtra();
    void WriteCentralZip64();
    unsigned GetNameCodePage() const;
    unsigned GetCommentCodePage() const;
    void EnsureStoredName();
    void EnsureStoredComment();
    void CheckLengths(const CZipExtraField &extra) const;
    std::uint32_t LocalZip64DataOffset() const;
    ZIP_SIZE_TYPE EncryptionOverhead() const;

    CZipCentralDir *m_pCentralDir = nullptr;
    int m_state = 0;
    mutable StringWithBuffer m_fileName;  // the string form is a cache of the stored form
    mutable StringWithBuffer m_comment;
    std::uint8_t m_iSystemCompatibility = 0;
};
