/*
 * Keeps the entry list, the end-record values and the name lookup array behind shared pointers, so
 * that several directories can work on one set of data. Each object has its own pointer to the
 * opened entry and its own check, flag and string settings. The vector owns the entries, while
 * indexing and the opened entry give out plain pointers into it. The inline count, index and info
 * accessors use the shared pointers without a test, so these must be set first.
 */
#pragma once

#include "ziparchive/CZipAutoBuffer.h"
#include "ziparchive/CZipString.h"
#include "ziparchive/ZipTypes.h"

#include <memory>
#include <vector>

class CZipArchive;
// Incomplete in this header, which only passes pointers to it. Code that destroys entries through
// their unique_ptr needs the full type.
class CZipFileHeader;
class CZipStorage;

// The entries of an open archive and the central directory that lists them: finds and reads the
// end records, reads, sorts and checks the central records, adds and removes entries, opens and
// closes the current entry and writes the directory back. A member of CZipArchive; all its input
// and output goes through the archive's storage.
class CZipCentralDir {
public:
    // Checks that are skipped when their bit is set.
    enum ConsistencyCheck {
        checkNone = 0,
        checkCRC = 0x0001,
        checkLocalMethod = 0x0002,
        checkLocalSizes = 0x0004,
        checkLocalCRC = 0x0008,
        checkLocalFlag = 0x0010,
        checkDataDescriptor = 0x0100,
        checkVolumeEntries = 0x0200,
        checkDecryptionVerifier = 0x0400,
        checkLocalAll = checkLocalMethod | checkLocalSizes | checkLocalCRC | checkLocalFlag,
    };
    // How names and comments are stored.
    enum StringStoreSettings { ssUnicodeExtra = 1, ssUtf8Flag = 2 };
    enum SpecialFlags { sfExhaustiveRead = 0x1, sfLargeOffsets = 0x2 };

    // Each signature is an array of exactly four bytes with no room to spare for a terminator, so
    // compare by length and not as a C string.
    static const char m_gszSignature[4];
    static const char m_gszSignature64Locator[4];
    static const char m_gszSignature64[4];

    // The pointer is borrowed from the entry vector. Removing an entry there makes its element
    // here stale and moves later entries down, so both lists have to change together.
    struct CZipFindFast {
        CZipFileHeader *m_pHeader;
        ZIP_INDEX_TYPE m_uIndex;
    };

    // Shared between directories that read the same archive.
    struct CInfo {
        ZIP_SIZE_TYPE m_uEndOffset = 0;
        ZIP_VOLUME_TYPE m_uLastVolume = 0;
        ZIP_VOLUME_TYPE m_uVolumeWithCD = 0;
        ZIP_SIZE_TYPE m_uVolumeEntriesNo = 0;
        ZIP_SIZE_TYPE m_uEntriesNumber = 0;
        ZIP_SIZE_TYPE m_uSize = 0;
        ZIP_SIZE_TYPE m_uOffset = 0;
        ZIP_VOLUME_TYPE m_uVolumeWithZip64End = ZIP_VOLUME_NUMBER_UNSPECIFIED;
        bool m_bInArchive = false;
        CZipAutoBuffer m_pszComment;
        bool m_bCaseSensitive = false;
        bool m_bFindFastEnabled = false;
        // Holds the not-found marker until an entry has been added, so test it before using it as
        // an index.
        ZIP_INDEX_TYPE m_iLastIndexAdded = ZIP_FILE_INDEX_NOT_FOUND;
        // The classic end record stores entry counts in 16 bits and the directory's size and
        // offset in 32. A count of 70000, for example, exceeds 65535 and cannot be stored there.
        bool NeedsZip64() const;
    };

    CZipCentralDir();
    virtual ~CZipCentralDir();
    CZipCentralDir(const CZipCentralDir &) = delete;
    CZipCentralDir &operator=(const CZipCentralDir &) = delete;

    void InitOnCreate(CZipArchive *archive, CZipStorage *storage);
    void Init(const CZipCentralDir *source = nullptr);
    void Close();
    void Read();
    void ReadZip64Info(ZIP_FILE_USIZE locatorPosition);
    void ReadHeaders();
    void RemoveHeaders();

    bool IsValidIndex(ZIP_INDEX_TYPE index) const { return index != ZIP_FILE_INDEX_NOT_FOUND && index < GetCount(); }
    ZIP_INDEX_TYPE GetCount() const { return m_pHeaders->size(); }
    // Does no range check; call IsValidIndex first for an index that may be out of range. The
    // vector keeps ownership, so callers must not delete the result.
    CZipFileHeader *operator[](ZIP_INDEX_TYPE index) const { return (*m_pHeaders)[std::size_t(index)].get(); }
    CZipFileHeader *GetCurrentFile() const { return m_pOpenedFile; }

    void OpenFile(ZIP_INDEX_TYPE index);
    void CloseFile(bool afterException = false);
    CZipFileHeader *AddNewFile(const CZipFileHeader &header, ZIP_INDEX_TYPE replaceIndex, int level, bool copySizes = false);
    void CloseNewFile();
    void RemoveFile(CZipFileHeader *header, ZIP_INDEX_TYPE index = ZIP_FILE_INDEX_NOT_FOUND, bool shift = true);
    void RemoveLastFile(CZipFileHeader *header = nullptr, ZIP_INDEX_TYPE index = ZIP_FILE_INDEX_NOT_FOUND);
    void RemoveFromDisk();
    // Only forgets the pointer: the entry stays in the list and nothing is closed or written.
    void ClearCurrent() { m_pOpenedFile = nullptr; }

    void Write();
    ZIP_SIZE_TYPE GetSize(bool whole = false) const;
    bool RemoveDataDescr(bool fromBuffer);

    void BuildFindFastArray(bool caseSensitive);
    ZIP_INDEX_TYPE InsertFindFastElement(CZipFileHeader *header, ZIP_INDEX_TYPE index);
    ZIP_INDEX_TYPE RemoveFindFastElement(CZipFileHeader *header, bool shift);
    ZIP_INDEX_TYPE FindFile(const char *name, bool caseSensitive) const;

    bool OnFileNameChange(CZipFileHeader *header, bool centralOnly);
    bool OnFileCentralChange();
    bool IsAnyFileModified() const;

    // True only if all bits of the mask are ignored. With the default 0x0300, checkVolumeEntries
    // (0x0200) gives true, but checkLocalAll (0x001E) gives false.
    bool IsIgnoredCheck(int checks) const { return (m_iIgnoredChecks & checks) == checks; }
    int GetStringStoreSettings() const { return m_iStringStoreSettings; }
    const CInfo &GetInfo() const { return *m_pInfo; }
    // Changes made through this reference are seen by every directory that shares the same CInfo.
    CInfo &GetInfo() { return *m_pInfo; }
    ZIP_INDEX_TYPE GetLastIndexAdded() const { return m_pInfo->m_iLastIndexAdded; }
    void SetComment(const char *comment);
    CZipString GetComment() const;

    [[noreturn]] void ThrowError(int code) const;

    CZipStorage *m_pStorage = nullptr;
    CZipArchive *m_pArchive = nullptr;
    int m_iIgnoredChecks = checkDataDescriptor | checkVolumeEntries;
    int m_specialFlags = 0;
    int m_iStringStoreSettings = ssUtf8Flag;

private:
    using Headers = std::vector<std::unique_ptr<CZipFileHeader>>;
    using FindArray = std::vector<CZipFindFast>;

    void WriteHeaders(bool oneVolume);
    void WriteCentralEnd();
    ZIP_FILE_USIZE LocateEndRecord();
    void ReadRaw(ZIP_FILE_USIZE position, char *buffer, unsigned size);
    int CompareNames(const CZipString &a, const CZipString &b) const;

    CZipFileHeader *m_pOpenedFile = nullptr;
    std::shared_ptr<CInfo> m_pInfo;
    std::shared_ptr<Headers> m_pHeaders;
    std::shared_ptr<FindArray> m_pFindArray;
};
