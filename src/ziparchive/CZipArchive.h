/*
 * Puts one object in front of the storage, the central directory, the compressor and the
 * cryptograph, so that a program can add and extract entries by path or write and read them piece
 * by piece. Most settings are plain members, kept until an operation needs them. Control also runs
 * the other way: the central directory calls back into the archive to ask whether it may change,
 * to commit pending changes, to finalize and to get the progress callback. m_iFileOpened is the
 * shared state that tells whether an entry is being written or read, and the directory refuses
 * renames and central changes while one is.
 */
#pragma once

#include "ziparchive/CZipActionCallback.h"
#include "ziparchive/CZipAutoBuffer.h"
#include "ziparchive/CZipCentralDir.h"
#include "ziparchive/CZipCompressor.h"
#include "ziparchive/CZipFileHeader.h"
#include "ziparchive/CZipStorage.h"
#include "ziparchive/CZipString.h"
#include "ziparchive/ZipTypes.h"

#include <map>
#include <memory>

// Used here through pointers, references and a unique_ptr, for which a declaration is enough; code
// that calls into these classes has to include their headers.
class CZipAbstractFile;
class CZipCryptograph;
class CZipFile;
class CZipPathComponent;
class CZipSegmCallback;

// One file to add to an archive.
struct CZipAddNewFileInfo {
    // The members have no initialisers of their own, so without Defaults() the pointer, the flag
    // and the numbers would hold indeterminate values.
    CZipAddNewFileInfo() { Defaults(); }
    CZipAddNewFileInfo(const char *filePath, bool fullPath);
    CZipAddNewFileInfo(const char *filePath, const char *fileNameInZip);
    void Defaults();

    CZipAbstractFile *m_pFile;  // read from here instead of m_szFilePath when set; not owned
    CZipString m_szFilePath;
    CZipString m_szFileNameInZip;  // empty: predicted from the path
    bool m_bFullPath;
    int m_iComprLevel;
    int m_iSmartLevel;
    ZIP_INDEX_TYPE m_uReplaceIndex;
    unsigned long m_nBufSize;
};

// A zip archive: opened or created, filled from files on disk, extracted and closed again. Works
// through its storage (all file input and output), its central directory (the entries), a
// compressor and, for encrypted entries, a cryptograph. Used from one thread at a time; a
// failure throws CZipException, after which only Close(afAfterException) is safe.
class CZipArchive {
public:
    enum Smartness {
        zipsmLazy = 0x0000,
        zipsmCPassDir = 0x0001,     // folders are added without encryption
        zipsmCPFile0 = 0x0002,      // empty files are added without encryption
        zipsmNotCompSmall = 0x0004, // files of at most 4 bytes are stored
        zipsmCheckForEff = 0x0008,  // stored again when compression did not help
        zipsmMemoryFlag = 0x0010,   // the gain check's temporary archive lives in memory
        // The named sets are plain unions of the bits above: 0x0008 | 0x0010 gives 0x0018 here,
        // zipsmSmartPass is 0x0003, zipsmSmartAdd 0x000C, zipsmSafeSmart 0x0007 and zipsmSmartest
        // 0x000F. The last one leaves out zipsmMemoryFlag, so memory use has to be asked for
        // separately.
        zipsmCheckForEffInMem = zipsmCheckForEff | zipsmMemoryFlag,
        zipsmSmartPass = zipsmCPassDir | zipsmCPFile0,
        zipsmSmartAdd = zipsmNotCompSmall | zipsmCheckForEff,
        zipsmSafeSmart = zipsmSmartPass | zipsmNotCompSmall,
        zipsmSmartest = zipsmSmartPass | zipsmSmartAdd,
        zipsmInternal01 = 0xF000,   // the stored second pass
    };
    // CZipCentralDir::OnFileNameChange reads this: with cmOnChange a rename that is not
    // central-only first commits what is pending, and is refused when that commit returns false.
    enum CommitMode { cmManual = 0, cmOnChange = 1 };
    enum CloseAfterException { afNoException = 0, afAfterException = 1, afWriteDir = 2 };
    enum FileNameFor { prDir = 0, prFile = 1, prAuto = 2 };
    // Both working states differ from zero, whatever their sign, which is what IsEntryOpen relies
    // on; a new state must not reuse 0.
    enum EntryState { stateNone = 0, stateCompressing = 1, stateExtracting = -1 };

    CZipArchive();
    virtual ~CZipArchive();
    // The unique_ptr members cannot be copied, and the central directory keeps plain pointers to
    // an archive and a storage, which a member-wise copy would carry over unchanged.
    CZipArchive(const CZipArchive &) = delete;
    CZipArchive &operator=(const CZipArchive &) = delete;

    bool Open(const char *path, int mode = ZipOpenMode::zipOpen, ZIP_SIZE_TYPE volumeSize = 0);
    bool Open(CZipAbstractFile &file, int mode = ZipOpenMode::zipOpen, bool autoClose = false);
    CZipString Close(int afterException = afNoException, bool updateTimeStamp = false);
    // CZipCentralDir::OnFileCentralChange calls this with true right after cutting the old
    // directory off the file, so that the directory can be written again at once.
    bool Finalize(bool onlyIfAuto = false);

    bool SetCompressionMethod(unsigned short method);
    unsigned short GetCompressionMethod() const { return m_uCompressionMethod; }
    bool SetPassword(const char *password, int codePage = -1);
    CZipString GetPassword() const;
    bool SetEncryptionMethod(int method);
    int GetEncryptionMethod() const { return m_iEncryptionMethod; }
    void SetRootPath(const char *path);
    CZipString GetRootPath() const { return m_szRootPath; }
    // Null is taken as an empty path, since the member is a string and not a pointer.
    void SetTempPath(const char *path) { m_szTempPath = path ? path : ""; }
    void SetCompressionOptions(const CZipCompressor::COptions *options) { m_compressorsOptions.Set(options); }
    // The map keeps plain pointers, so a callback must outlive its registration here.
    void SetCallback(CZipActionCallback *callback, int types = CZipActionCallback::cbAll);
    // Null means no callback of that type; the directory writer tests for it before reporting
    // progress.
    CZipActionCallback *GetCallback(int type) const;
    void SetCommitMode(int mode) { m_iCommitMode = mode; }
    int GetCommitMode() const { return m_iCommitMode; }
    void SetAutoFinalize(bool autoFinalize) { m_bAutoFinalize = autoFinalize; }
    void SetExtendedTimes(bool extendedTimes) { m_bStoreFullFileTimes = extendedTimes; }
    // Replaces the whole mask, including the two checks that CZipCentralDir::Init ignores by
    // default; 0 therefore ignores none. Init sets the default again, and the directory's Close
    // calls Init, so a value set here does not outlast that.
    void SetIgnoredConsistencyChecks(int checks) { m_centralDir.m_iIgnoredChecks = checks; }
    void SetBufferSize(std::uint32_t size) { m_iBufferSize = size; }
    void SetSystemCompatibility(int system) { m_iArchiveSystCompatib = system; }
    int GetSystemCompatibility() const { return m_iArchiveSystCompatib; }

    bool AddNewFile(CZipAddNewFileInfo &info);
    // The second argument picks the overload: a number is taken as the level, a string as the name
    // in the archive.
    bool AddNewFile(const char *filePath, int level = -1, bool fullPath = true, int smartLevel = zipsmSafeSmart,
                    unsigned long bufferSize = 65536);
    bool AddNewFile(const char *filePath, const char *fileNameInZip, int level = -1, int smartLevel = zipsmSafeSmart,
                    unsigned long bufferSize = 65536);
    bool ExtractFile(ZIP_INDEX_TYPE index, const char *path, bool fullPath = true, const char *newName = nullptr,
                     int overwriteMode = 0, unsigned long bufferSize = 65536);

    bool OpenNewFile(CZipFileHeader &header, int level = CZipCompressor::levelDefault, const char *filePath = nullptr,
                     ZIP_INDEX_TYPE replaceIndex = ZIP_FILE_INDEX_NOT_FOUND);
    bool WriteNewFile(const void *buffer, std::uint32_t size);
    bool CloseNewFile(bool afterException = false);
    bool OpenFile(ZIP_INDEX_TYPE index);
    std::uint32_t ReadFile(void *buffer, std::uint32_t size);
    int CloseFile(const char *filePath = nullptr, bool afterException = false);
    int CloseFile(CZipFile &file);

    bool GetFileInfo(CZipFileHeader &header, ZIP_INDEX_TYPE index) const;
    CZipFileHeader *GetFileInfo(ZIP_INDEX_TYPE index);
    // The closed test comes first, so that callers can ask for the count at any time and get 0
    // without an open archive.
    ZIP_INDEX_TYPE GetCount() const { return IsClosed() ? 0 : m_centralDir.GetCount(); }
    ZIP_INDEX_TYPE FindFile(const char *name, bool caseSensitive = true) const;
    // A name index kept sorted for FindFile; off unless asked for.
    void EnableFindFast(bool enable = true);
    // The volume-change callback of split (false) or spanned (true) archives; not owned.
    void SetSegmCallback(CZipSegmCallback *callback, bool spanned = false) { m_storage.SetSegmCallback(callback, spanned); }
    CZipString GetArchivePath() const;
    bool SetGlobalComment(const char *comment);
    CZipString GetGlobalComment() const;

    CZipString PredictFileNameInZip(const char *filePath, bool fullPath, int what = prAuto) const;
    CZipString PredictExtractedFileName(const char *fileNameInZip, const char *path, bool fullPath,
                                        const char *newName = nullptr) const;
    CZipString TrimRootPath(CZipPathComponent &path) const;
    // Needs no archive state, hence static: the caller chooses the comparison, and the shortened
    // path comes back in the same string.
    static bool RemovePathBeginning(const char *beginning, CZipString &path, ZIPSTRINGCOMPARE compare);

    bool CommitChanges();
    bool RemoveLast(bool removeAnyway = false);
    bool UpdateReplaceIndex(ZIP_INDEX_TYPE &index);
    // Copies a packed entry of another archive without unpacking it.
    bool GetFromArchive(CZipArchive &source, ZIP_INDEX_TYPE index, const char *newName = nullptr,
                        ZIP_INDEX_TYPE replaceIndex = ZIP_FILE_INDEX_NOT_FOUND, bool convertSystem = false,
                        CZipActionCallback *callback = nullptr);
    void MakeSpaceForReplace(ZIP_INDEX_TYPE index, ZIP_SIZE_TYPE needed, const char *fileName);
    void MovePackedFiles(ZIP_SIZE_TYPE start, ZIP_SIZE_TYPE end, ZIP_SIZE_TYPE moveBy, CZipActionCallback *callback,
                         bool forward, bool last);

    bool IsClosed(bool archive = true) const;
    bool IsReadOnly() const { return m_storage.IsReadOnly(); }
    // Asked by the central directory, together with IsEntryOpen, before it accepts a new name or
    // other central data.
    bool CanModify() const;
    bool IsEntryOpen() const { return m_iFileOpened != stateNone; }
    // These two give out the live members, not copies, so what they return is valid no longer than
    // the archive itself, and changes made through it take effect directly.
    CZipStorage *GetStorage() { return &m_storage; }
    CZipCentralDir &GetCentralDir() { return m_centralDir; }

    // Callers may leave out a return after this call; because of the attribute, an implementation
    // that came back would be undefined behaviour.
    [[noreturn]] void ThrowError(int code, const char *fileName = nullptr) const;

protected:
    virtual void CreateCryptograph(int method);
    virtual void CreateCompressor(unsigned short method);

private:
    void Initialize();
    void OpenInternal(int mode);
    void ClearCryptograph();
    bool AddNewFileInternal(CZipAddNewFileInfo &info, CZipFileHeader &header, int level, bool sizeKnown,
                            ZIP_SIZE_TYPE size);
    bool ExtractFileInternal(ZIP_INDEX_TYPE index, const CZipString &target, unsigned long bufferSize);
    CZipString CheckedExtractionTarget(ZIP_INDEX_TYPE index, const char *path, bool fullPath, const char *newName) const;
    bool AddThroughTemporaryArchive(CZipAddNewFileInfo &info, ZIP_SIZE_TYPE size, bool checkGain, bool &added);
    // Needs both a password of at least one byte and a method other than 255. The default method
    // is 0, so before a password is set the size test alone makes this false.
    bool IsEncryptionSet() const { return m_pszPassword.GetSize() > 0 && m_iEncryptionMethod != 255; }

    bool m_bRemoveDriveLetter = true;
    std::map<int, CZipActionCallback *> m_callbacks;  // not owned
    // This flag, m_pZipCompare and m_iArchiveSystCompatib have no initialiser here, unlike the
    // other plain members, so construction has to give them a value before they are read.
    bool m_bCaseSensitive;
    bool m_bStoreFullFileTimes = false;
    // A pointer to a CZipString member function, called as (text.*compare)(other), the way
    // CZipCentralDir::FindFile does.
    ZIPSTRINGCOMPARE m_pZipCompare;
    // Keep the storage in front of the directory: members are destroyed in reverse order, so the
    // storage outlives the object that reaches its storage through a plain pointer.
    CZipStorage m_storage;
    CZipCentralDir m_centralDir;
    int m_iFileOpened = stateNone;
    bool m_bAutoFinalize = false;
    int m_iCommitMode = cmOnChange;
    CZipString m_szRootPath;
    CZipString m_szTempPath;
    int m_iArchiveSystCompatib;
    // Held in a CZipAutoBuffer and not a string because Release wipes buffers of up to 4096 bytes
    // before freeing them.
    CZipAutoBuffer m_pszPassword;
    // CZipCryptograph is incomplete here, so the constructor and destructor must be defined where
    // its full type is known; defaulting them in this header would not compile.
    std::unique_ptr<CZipCryptograph> m_pCryptograph;
    std::unique_ptr<CZipCompressor> m_pCompressor;
    int m_iEncryptionMethod = 0;
    unsigned short m_uCompressionMethod = CZipCompressor::methodDeflate;
    CZipAutoBuffer m_pBuffer;
    std::uint32_t m_iBufferSize = 65536;
    CZipCompressor::COptionsMap m_compressorsOptions;
};
