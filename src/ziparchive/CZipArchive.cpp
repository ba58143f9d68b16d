/*
 * Drives an archive through a storage that moves the bytes, a central directory that lists the
 * entries, and a compressor and cryptograph chosen per entry. An entry is written by OpenNewFile,
 * WriteNewFile and CloseNewFile and read by OpenFile, ReadFile and CloseFile; m_iFileOpened
 * records which sequence is under way and keeps another from starting. AddNewFile and ExtractFile
 * run these sequences for whole files. Replacing entries and committing changes move packed data
 * within the archive file itself, so there the order of moves, length changes and offset updates
 * matters.
 */
#include "ziparchive/CZipArchive.h"

#include "ziparchive/CZipCryptograph.h"
#include "ziparchive/CZipException.h"
#include "ziparchive/CZipFile.h"
#include "ziparchive/CZipMemFile.h"
#include "ziparchive/CZipPathComponent.h"
#include "ziparchive/ZipCompatibility.h"
#include "ziparchive/ZipPlatform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace {

// The action types a callback can be registered for.
constexpr int kActionTypes[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800,
                                0x1001, 0x2000, 0x4000, 0x8000, 0x1C000};

bool EndsWithSeparator(const CZipString &text) {
    return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

// The process's file-creation mask, read once without changing it (umask() would, for a moment,
// under other threads' feet).
mode_t ProcessUmask() {
    // A static local is set up once, by one thread, while others wait for it. The line holds the
    // mask in octal, so "Umask: 0022" gives 022.
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.compare(0, 6, "Umask:") == 0)
                return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
        // Without the status file or that line in it, assume a mask that denies writing to group
        // and others.
        return mode_t(022);
    }();
    return mask;
}

// A password set aside for one entry and put back afterwards.
class PasswordAside {
public:
    // With no password there is nothing to set aside, and the destructor then leaves the buffer
    // alone.
    PasswordAside(CZipAutoBuffer &password, bool active) : mPassword(password), mActive(active && password.GetSize()) {
        if (mActive) {
            mSaved = password;
            password.Release();
        }
    }
    // Runs when an exception passes through as well, so a failed add does not cost the archive its
    // password.
    ~PasswordAside() {
        if (mActive)
            mPassword = mSaved;
    }
    // A second object over the same password would restore it a second time, perhaps after it had
    // been changed.
    PasswordAside(const PasswordAside &) = delete;
    PasswordAside &operator=(const PasswordAside &) = delete;

private:
    CZipAutoBuffer &mPassword;
    CZipAutoBuffer mSaved;
    bool mActive;
};

} // namespace

// ---- CZipAddNewFileInfo -----------------------------------------------------------------------

CZipAddNewFileInfo::CZipAddNewFileInfo(const char *filePath, bool fullPath) {
    Defaults();
    m_szFilePath = filePath ? filePath : "";
    m_bFullPath = fullPath;
}

CZipAddNewFileInfo::CZipAddNewFileInfo(const char *filePath, const char *fileNameInZip) {
    Defaults();
    m_szFilePath = filePath ? filePath : "";
    m_szFileNameInZip = fileNameInZip ? fileNameInZip : "";
}

void CZipAddNewFileInfo::Defaults() {
    m_pFile = nullptr;
    m_szFilePath.clear();
    m_szFileNameInZip.clear();
    m_bFullPath = true;
    m_iComprLevel = -1;
    m_iSmartLevel = CZipArchive::zipsmSafeSmart;
    // This value stands for "replace nothing": the entry is appended.
    m_uReplaceIndex = ZIP_FILE_INDEX_NOT_FOUND;
    m_nBufSize = 65536;
}

// ---- opening and closing --------------------------------------------------------------------

CZipArchive::CZipArchive() {
    m_centralDir.InitOnCreate(this, &m_storage);
    Initialize();
}

CZipArchive::~CZipArchive() = default;

// These settings outlive a single archive, except for the system compatibility and the full file
// times, which OpenInternal sets anew at each opening.
void CZipArchive::Initialize() {
    m_bRemoveDriveLetter = true;
    m_bCaseSensitive = ZipPlatform::GetSystemCaseSensitivity();
    m_pZipCompare = GetCZipStrCompFunc(m_bCaseSensitive, true);
    m_uCompressionMethod = CZipCompressor::methodDeflate;
    m_iEncryptionMethod = CZipCryptograph::encStandard;
    m_iBufferSize = 65536;
    m_bAutoFinalize = false;
    m_iCommitMode = cmOnChange;
    m_bStoreFullFileTimes = false;
    m_iArchiveSystCompatib = ZipPlatform::GetSystemID();
}

// With archive true the question goes to the storage as a whole, with false to the file attached
// to it. The two can differ: Close allows for a file still attached to a storage that is not open.
bool CZipArchive::IsClosed(bool archive) const {
    if (archive)
        return !m_storage.IsOpened();
    return !m_storage.m_pFile || m_storage.m_pFile->IsClosed();
}

bool CZipArchive::CanModify() const {
    return !IsClosed() && !IsReadOnly() && !m_storage.IsSegmented();
}

// Without a file name the exception carries the archive's path, which is empty when no open file
// is attached.
void CZipArchive::ThrowError(int code, const char *fileName) const {
    throw CZipException(code, fileName ? CZipString(fileName) : GetArchivePath());
}

CZipString CZipArchive::GetArchivePath() const {
    if (IsClosed(false))
        return CZipString();
    return m_storage.m_pFile->GetFilePath();
}

bool CZipArchive::Open(const char *path, int mode, ZIP_SIZE_TYPE volumeSize) {
    if (!IsClosed())
        return false;
    // Returning false means an archive was already open; failures of the opening itself arrive as
    // exceptions. The storage has to be open first, because OpenInternal reads the central
    // directory through it.
    m_storage.Open(path, mode, volumeSize);
    OpenInternal(mode);
    return true;
}

bool CZipArchive::Open(CZipAbstractFile &file, int mode, bool autoClose) {
    if (!IsClosed())
        return false;
    // A caller's own file is accepted in these four modes alone; any other is refused before the
    // storage is touched.
    if (mode != ZipOpenMode::zipOpen && mode != ZipOpenMode::zipOpenReadOnly && mode != ZipOpenMode::zipCreate
        && mode != ZipOpenMode::zipCreateAppend)
        return false;
    m_storage.Open(file, mode, autoClose);
    OpenInternal(mode);
    return true;
}

void CZipArchive::OpenInternal(int mode) {
    // Password and root path belong to one opened archive, so they must be set after Open, not
    // before. AddThroughTemporaryArchive depends on the same order.
    m_pszPassword.Release();
    m_iFileOpened = stateNone;
    m_szRootPath.clear();
    m_centralDir.Init();
    m_iArchiveSystCompatib = ZipPlatform::GetSystemID();
    m_bStoreFullFileTimes = false;
    if (mode & ZipOpenMode::zipOpen) {
        m_centralDir.Read();
        if (m_centralDir.GetCount() > 0) {
            // The first entry speaks for the whole archive: new entries are written for its system
            // if that is supported. An empty archive keeps the running platform's.
            const int system = m_centralDir[0]->GetSystemCompatibility();
            if (ZipCompatibility::IsPlatformSupported(system))
                m_iArchiveSystCompatib = system;
        }
    }
}

// The value of afterException decides how much is saved. With afNoException pending changes are
// committed and the directory is written; with afAfterException neither happens; with another
// value the directory is written without a commit. Returns the path the storage reports, or an
// empty string when there was nothing to close.
CZipString CZipArchive::Close(int afterException, bool updateTimeStamp) {
    // A failed opening can leave a file attached although the storage does not count as open. Only
    // a call that reports an exception goes on to clean that up.
    const bool fileAttached = m_storage.m_pFile && !m_storage.m_pFile->IsClosed();
    if (!m_storage.IsOpened() && !(afterException != afNoException && fileAttached))
        return CZipString();
    // An entry still being read is dropped without a CRC or authentication check, since it may not
    // have been read to its end.
    if (m_iFileOpened == stateExtracting)
        CloseFile(nullptr, true);
    if (m_iFileOpened == stateCompressing) {
        CloseNewFile(true);
        // Keep what was written before the failure, not the half entry that failed.
        if (afterException == afWriteDir && !m_storage.IsSegmented()
            && m_centralDir.GetLastIndexAdded() == m_centralDir.GetCount() - 1 && m_centralDir.GetCount() > 0)
            RemoveLast(true);
    }
    // A read-only archive and an existing segmented one have nothing to write, and without an
    // attached file there is nowhere to write to.
    if (afterException != afAfterException && !IsReadOnly() && !m_storage.IsExistingSegmented() && !IsClosed(false)) {
        if (afterException == afNoException)
            CommitChanges();
        m_centralDir.Write();
    }
    // Collected before the directory is closed, while its entries can still be asked for their
    // times. It stays 0 for an archive without entries, and the file's time is then left alone.
    time_t latest = 0;
    if (updateTimeStamp)
        for (ZIP_INDEX_TYPE i = 0; i < m_centralDir.GetCount(); ++i)
            latest = std::max(latest, m_centralDir[i]->GetModificationTime());
    m_centralDir.Close();
    CZipString path = m_storage.Close(afterException != afAfterException, afterException != afAfterException);
    m_pszPassword.Release();
    ClearCryptograph();
    // Has to follow the closing of the storage, because a later write would change the file's time
    // again.
    if (updateTimeStamp && latest > 0 && !path.empty())
        ZipPlatform::SetFileTimes(path.c_str(), latest);
    return path;
}

// Writes the directory while the archive stays open. The methods that change the archive call it
// with onlyIfAuto true, so that it acts for them only when automatic finalizing is on.
bool CZipArchive::Finalize(bool onlyIfAuto) {
    if (onlyIfAuto && !m_bAutoFinalize)
        return false;
    // Entries marked as modified still have their old local headers on disk. CommitChanges has to
    // rewrite those first; it clears the marks and then calls this method itself.
    if (IsClosed() || IsReadOnly() || m_storage.IsExistingSegmented() || m_centralDir.IsAnyFileModified())
        return false;
    m_centralDir.Write();
    m_storage.FlushFile();
    if (m_storage.IsNewSegmented())
        m_storage.FinalizeSegm();
    return true;
}

// ---- settings -------------------------------------------------------------------------------

bool CZipArchive::SetCompressionMethod(unsigned short method) {
    // Extraction does not stand in the way, since OpenFile takes the method from the entry's
    // header. The new value applies to entries opened for writing afterwards.
    if (m_iFileOpened == stateCompressing || !CZipCompressor::IsCompressionSupported(method))
        return false;
    m_uCompressionMethod = method;
    return true;
}

bool CZipArchive::SetPassword(const char *password, int codePage) {
    if (m_iFileOpened != stateNone)
        return false;
    // Null or empty text clears the password and counts as success.
    if (!password || !*password) {
        m_pszPassword.Release();
        return true;
    }
    // The value -1 selects the default page of the archive's system, the same page GetPassword
    // uses to convert back.
    const unsigned page = codePage == -1 ? ZipCompatibility::GetDefaultPasswordCodePage(m_iArchiveSystCompatib)
                                         : unsigned(codePage);
    ZipCompatibility::ConvertStringToBuffer(password, m_pszPassword, page);
    return true;
}

CZipString CZipArchive::GetPassword() const {
    CZipString password;
    ZipCompatibility::ConvertBufferToString(password, m_pszPassword,
                                            ZipCompatibility::GetDefaultPasswordCodePage(m_iArchiveSystCompatib));
    return password;
}

bool CZipArchive::SetEncryptionMethod(int method) {
    if (m_iFileOpened == stateCompressing)
        return false;
    // The method is checked here, but a cryptograph for it is made only when an entry is opened
    // for writing.
    if (method != CZipCryptograph::encNone && method != CZipCryptograph::encStandard
        && !CZipCryptograph::IsWinZipAesEncryption(method))
        return false;
    m_iEncryptionMethod = method;
    return true;
}

void CZipArchive::SetRootPath(const char *path) {
    if (IsClosed() || m_iFileOpened != stateNone)
        return;
    m_szRootPath = path ? path : "";
    // Stored without closing separators, so "/data/" and "/data" act alike. A root of "/" alone
    // becomes empty and counts as no root path.
    m_szRootPath.TrimRight("\\/");
}

void CZipArchive::SetCallback(CZipActionCallback *callback, int types) {
    for (int type : kActionTypes) {
        // All bits of an action type must be asked for. A types value of 0x1001 therefore
        // registers the callback for 0x1 and for 0x1001, while 0x1 registers it for plain adding
        // only.
        if ((types & type) != type)
            continue;
        if (!callback)
            m_callbacks.erase(type);
        else
            m_callbacks.emplace(type, callback);  // an earlier one stays
    }
}

// Returns null when nothing is registered, which callers take to mean no progress reports.
CZipActionCallback *CZipArchive::GetCallback(int type) const {
    const auto it = m_callbacks.find(type);
    if (it == m_callbacks.end())
        return nullptr;
    // One object may serve several actions, so it is told each time which one it is fetched for.
    it->second->m_iType = type;
    return it->second;
}

void CZipArchive::CreateCryptograph(int method) {
    // An existing cryptograph that fits the method is used again. The callers run InitEncode or
    // InitDecode on it next, which sets up its keys for the new entry.
    if (m_pCryptograph && m_pCryptograph->CanHandle(method))
        return;
    m_pCryptograph.reset(CZipCryptograph::CreateCryptograph(method));
    if (!m_pCryptograph)
        ThrowError(CZipException::badPassword);
}

void CZipArchive::CreateCompressor(unsigned short method) {
    // The compressor is kept from one entry to the next while it can process the method.
    if (!m_pCompressor || !m_pCompressor->CanProcess(method))
        m_pCompressor.reset(CZipCompressor::CreateCompressor(method, &m_storage));
    if (!m_pCompressor)
        ThrowError(CZipException::genericError);
    // Done on each call, so that options changed since the last entry also reach a compressor that
    // is used again.
    m_pCompressor->UpdateOptions(m_compressorsOptions);
}

void CZipArchive::ClearCryptograph() {
    m_pCryptograph.reset();
}

// ---- information ----------------------------------------------------------------------------

bool CZipArchive::GetFileInfo(CZipFileHeader &header, ZIP_INDEX_TYPE index) const {
    if (IsClosed() || !m_centralDir.IsValidIndex(index))
        return false;
    header = *m_centralDir[index];
    return true;
}

CZipFileHeader *CZipArchive::GetFileInfo(ZIP_INDEX_TYPE index) {
    if (IsClosed() || !m_centralDir.IsValidIndex(index))
        return nullptr;
    return m_centralDir[index];
}

ZIP_INDEX_TYPE CZipArchive::FindFile(const char *name, bool caseSensitive) const {
    if (IsClosed() || !name)
        return ZIP_FILE_INDEX_NOT_FOUND;
    return m_centralDir.FindFile(name, caseSensitive);
}

void CZipArchive::EnableFindFast(bool enable) {
    if (IsClosed())
        return;
    m_centralDir.GetInfo().m_bFindFastEnabled = enable;
    // Switching the search on builds its array from the present entries, with the archive's
    // current case rule.
    if (enable)
        m_centralDir.BuildFindFastArray(m_bCaseSensitive);
}

bool CZipArchive::SetGlobalComment(const char *comment) {
    if (!CanModify() || m_iFileOpened != stateNone)
        return false;
    m_centralDir.SetComment(comment);
    // Writes the comment at once only with automatic finalizing; otherwise it reaches the disk
    // with the next writing of the directory, at the latest in a normal Close.
    Finalize(true);
    return true;
}

CZipString CZipArchive::GetGlobalComment() const {
    return IsClosed() ? CZipString() : m_centralDir.GetComment();
}

// ---- names ----------------------------------------------------------------------------------

bool CZipArchive::RemovePathBeginning(const char *beginning, CZipString &path, ZIPSTRINGCOMPARE compare) {
    // Leaves path as it was whenever the result is false, so a caller can go on using it.
    CZipString start = beginning ? beginning : "";
    start.TrimRight("\\/");
    if (start.empty() || start.size() > path.size())
        return false;
    const CZipString head = path.substr(0, start.size());
    // The comparison is a member function of CZipString passed in by the caller, which thereby
    // decides whether case counts.
    if ((head.*compare)(start.c_str()) != 0)
        return false;
    // A path equal to the beginning becomes empty and still counts as a match.
    if (path.size() == start.size()) {
        path.clear();
        return true;
    }
    // The match must end at a component boundary. With "/data" as the beginning, "/data/a.txt"
    // becomes "a.txt", while "/database" meets a "b" here and is refused.
    const char next = path[start.size()];
    if (next != '/' && next != '\\')
        return false;
    path.erase(0, start.size());
    path.TrimLeft("\\/");
    return true;
}

// Below the root path the part after it is kept, folders included: with root "/data",
// "/data/x/a.txt" gives "x/a.txt". Without a root path, or outside it, just the file name remains.
CZipString CZipArchive::TrimRootPath(CZipPathComponent &path) const {
    if (m_szRootPath.empty())
        return path.GetFileName();
    CZipString full = path.GetFullPath();
    if (RemovePathBeginning(m_szRootPath.c_str(), full, m_pZipCompare))
        return full;
    return path.GetFileName();
}

CZipString CZipArchive::PredictFileNameInZip(const char *filePath, bool fullPath, int what) const {
    CZipString path = filePath ? filePath : "";
    if (path.empty())
        return CZipString();
    // Decided before the trimming below, because under prAuto a closing separator is the one sign
    // that a folder is meant.
    const bool separator = what == prDir || (what == prAuto && EndsWithSeparator(path));
    path.TrimRight("\\/");
    // A path made of separators alone has no name to offer.
    if (path.empty())
        return CZipString();
    CZipPathComponent component(path);
    CZipString name;
    if (!fullPath)
        name = TrimRootPath(component);
    else if (m_bRemoveDriveLetter)
        name = component.GetNoDrive();
    else
        name = path;
    // Trimming first leaves exactly one closing "/" on a folder's name, however many separators it
    // had.
    if (separator && !name.empty()) {
        name.TrimRight("\\/");
        name += '/';
    }
    return name;
}

CZipString CZipArchive::PredictExtractedFileName(const char *fileNameInZip, const char *path, bool fullPath,
                                                 const char *newName) const {
    CZipString target = path ? path : "";
    // Both "out" and "out//" become "out/", and "/" stays "/". An empty folder adds nothing, so
    // the result is then a relative name.
    if (!target.empty()) {
        target.TrimRight("\\/");
        target += '/';
    }
    // A new name takes the place of the entry's name but passes through the same path rules.
    CZipPathComponent component(newName ? newName : fileNameInZip ? fileNameInZip : "");
    if (!fullPath)
        target += TrimRootPath(component);
    else if (m_bRemoveDriveLetter)
        target += component.GetNoDrive();
    else
        target += component.GetFullPath();
    return target;
}

// ---- adding ---------------------------------------------------------------------------------

// The two short forms describe the file and hand it on.
static CZipAddNewFileInfo &WithSettings(CZipAddNewFileInfo &&info, int level, int smartLevel, unsigned long bufferSize) {
    info.m_iComprLevel = level;
    info.m_iSmartLevel = smartLevel;
    info.m_nBufSize = bufferSize;
    // This refers to the caller's temporary, which lives until the end of the full expression. It
    // may be passed straight on, as both callers do, but not kept.
    return info;
}

bool CZipArchive::AddNewFile(const char *filePath, int level, bool fullPath, int smartLevel,
                             unsigned long bufferSize) {
    return AddNewFile(WithSettings(CZipAddNewFileInfo(filePath, fullPath), level, smartLevel, bufferSize));
}

bool CZipArchive::AddNewFile(const char *filePath, const char *fileNameInZip, int level, int smartLevel,
                             unsigned long bufferSize) {
    return AddNewFile(WithSettings(CZipAddNewFileInfo(filePath, fileNameInZip), level, smartLevel, bufferSize));
}

// Looks at the source, builds the header and picks a route: a folder entry, a detour through a
// temporary archive, or AddNewFileInternal. Checks of the source come before anything in the
// archive changes. The info object is altered on the way: its path is trimmed or taken from the
// file object, and its replace index may be reset.
bool CZipArchive::AddNewFile(CZipAddNewFileInfo &info) {
    if (m_iBufferSize == 0 || IsClosed() || info.m_nBufSize == 0)
        return false;
    if (info.m_pFile) {
        info.m_szFilePath = info.m_pFile->GetFilePath();
    } else {
        info.m_szFilePath.TrimRight("\\/");
        if (info.m_szFilePath.empty())
            return false;
    }
    const char *path = info.m_szFilePath.c_str();
    std::uint32_t attributes;
    time_t modified = 0, created = 0, accessed = 0;
    if (info.m_pFile) {
        // A file object brings no attributes or times that are read here, so it gets the
        // platform's default attributes and the present time.
        attributes = ZipPlatform::GetDefaultAttributes();
        modified = created = accessed = time(nullptr);
    } else {
        if (!ZipPlatform::GetFileAttr(path, attributes))
            ThrowError(CZipException::fileAttributes, path);
        ZipPlatform::GetFileTimes(path, &modified, &created, &accessed);
    }
    const bool isDir = ZipPlatform::IsDirectory(attributes);
    if (!isDir && !info.m_pFile) {
        // A source that cannot be read fails before anything of the archive changes (replacing
        // the last entry would remove it first).
        CZipFile probe;
        probe.Open(path, CZipFile::modeRead | CZipFile::shareDenyWrite, true);
    }
    // May already remove the archive's last entry, so nothing that can be checked beforehand
    // should be moved below this line.
    if (!UpdateReplaceIndex(info.m_uReplaceIndex))
        return false;
    CZipFileHeader header;
    header.SetSystemCompatibility(m_iArchiveSystCompatib);
    header.SetSystemAttr(attributes);
    // A name given by the caller wins. Otherwise it is predicted from the path, and the kind is
    // passed on explicitly, since the separator that would mark a folder has been trimmed off.
    header.SetFileName(info.m_szFileNameInZip.empty()
                           ? PredictFileNameInZip(path, info.m_bFullPath, isDir ? prDir : prFile).c_str()
                           : info.m_szFileNameInZip.c_str());
    header.SetModificationTime(modified, m_bStoreFullFileTimes);
    if (m_bStoreFullFileTimes) {
        header.m_tCreationTime = created;
        header.m_tLastAccessTime = accessed;
    }

    const int smart = info.m_iSmartLevel;
    // The flag marks a second, stored attempt after the gain check, which is reported under its
    // own action type.
    const int actionType = (smart & zipsmInternal01) ? CZipActionCallback::cbAddStore : CZipActionCallback::cbAdd;
    if (isDir) {
        // With zipsmCPassDir the folder entry is written while the archive has no password;
        // leaving this block puts it back.
        PasswordAside aside(m_pszPassword, (smart & zipsmCPassDir) != 0);
        CZipActionCallback *callback = GetCallback(actionType);
        if (callback) {
            callback->Init(header.GetFileName().c_str(), path);
            callback->SetTotal(0);
        }
        const bool added = OpenNewFile(header, CZipCompressor::levelStore, nullptr, info.m_uReplaceIndex)
            && CloseNewFile(false);
        if (callback)
            callback->CallbackEndAction();
        return added;
    }

    // With the store method the requested level is meaningless, and level 0 turns off the size and
    // gain rules below.
    int level = m_uCompressionMethod == CZipCompressor::methodStore ? 0 : info.m_iComprLevel;
    const bool replacing = info.m_uReplaceIndex != ZIP_FILE_INDEX_NOT_FOUND;
    const bool passFile0 = (smart & zipsmCPFile0) && IsEncryptionSet();
    const bool storeSmall = (smart & zipsmNotCompSmall) && level != 0;
    bool sizeKnown = false;
    ZIP_SIZE_TYPE size = 0;
    bool setAside = false;
    // An entry already written to a segmented archive is not taken back, and a replacement needs
    // its packed size before room is made for it. In both cases compressing elsewhere first gives
    // the answer.
    const bool needsTemporary = ((smart & zipsmCheckForEff) && level != 0 && m_storage.IsSegmented()) || (replacing && level != 0);
    if (passFile0 || storeSmall || needsTemporary) {
        if (info.m_pFile) {
            size = info.m_pFile->GetLength();
            sizeKnown = true;
        } else {
            sizeKnown = ZipPlatform::GetFileSize(path, size);
        }
        if (sizeKnown) {
            setAside = passFile0 && size == 0;
            // Files of 0 to 4 bytes are stored, since compressing so little does not pay.
            if (storeSmall && size <= 4)
                level = 0;
        } else if (replacing && level != 0) {
            level = 0;  // a replaced entry needs its packed size in advance
        }
    }
    // Stays in force until this method returns. The temporary archive copies the password after
    // this point, so an empty file is left unencrypted on either route.
    PasswordAside aside(m_pszPassword, setAside);
    const bool checkGain = (smart & zipsmCheckForEff) && level != 0;
    if (sizeKnown && ((checkGain && m_storage.IsSegmented()) || (replacing && level != 0))) {
        bool added = false;
        // False means that no temporary place was found and added says nothing; the file is then
        // added directly below.
        if (AddThroughTemporaryArchive(info, size, checkGain, added))
            return added;
    }
    return AddNewFileInternal(info, header, level, sizeKnown, size);
}

bool CZipArchive::AddNewFileInternal(CZipAddNewFileInfo &info, CZipFileHeader &header, int level, bool sizeKnown,
                                     ZIP_SIZE_TYPE size) {
    const int smart = info.m_iSmartLevel;
    const char *path = info.m_szFilePath.c_str();
    CZipFile diskFile;
    // A file object of the caller is read from its beginning and stays open afterwards, while
    // diskFile closes by itself on leaving.
    CZipAbstractFile *source = info.m_pFile;
    if (source)
        source->SeekToBegin();
    else {
        diskFile.Open(path, CZipFile::modeRead | CZipFile::shareDenyWrite, true);
        source = &diskFile;
    }
    if (!sizeKnown)
        size = source->GetLength();
    if (level == 0)
        header.m_uLocalComprSize = size;  // stored: the packed size is known in advance
    header.m_uLocalUncomprSize = size;
    const bool replacing = info.m_uReplaceIndex != ZIP_FILE_INDEX_NOT_FOUND;
    if (!OpenNewFile(header, level, nullptr, info.m_uReplaceIndex))
        return false;

    const int actionType = (smart & zipsmInternal01) ? CZipActionCallback::cbAddStore : CZipActionCallback::cbAdd;
    CZipActionCallback *callback = GetCallback(actionType);
    if (callback) {
        callback->Init(m_centralDir.GetCurrentFile()->GetFileName().c_str(), path);
        callback->SetTotal(size);
    }
    std::vector<char> buffer(info.m_nBufSize);
    const unsigned chunk = unsigned(info.m_nBufSize);
    try {
        // A read shorter than the chunk marks the end. With a chunk of 65536, a file of 131072
        // bytes takes two full reads and a third that returns 0, writes nothing and ends the loop.
        for (;;) {
            const unsigned read = source->Read(buffer.data(), chunk);
            if (read)
                WriteNewFile(buffer.data(), read);
            bool last = read < chunk;
            // The callback asks to stop. What is thrown depends on the state of the archive:
            // abortedSafely when it holds a complete entry or no trace of this one, abortedAction
            // otherwise.
            if (callback && !callback->RequestCallback(read)) {
                if (!last) {
                    // After a full chunk it is not yet known whether more follows, so one more
                    // byte is tried. If there is none, the entry is complete and is closed
                    // normally.
                    char probe;
                    last = source->Read(&probe, 1) == 0;
                }
                if (last) {
                    try {
                        CloseNewFile(false);
                    } catch (const CZipException &) {
                        // Closing normally has failed, so the entry is given up and the stop no
                        // longer counts as safe.
                        CloseNewFile(true);
                        callback->CallbackEndAction();
                        ThrowError(CZipException::abortedAction, path);
                    }
                    callback->CallbackEndAction();
                    ThrowError(CZipException::abortedSafely, path);
                }
                CloseNewFile(true);
                callback->CallbackEndAction();
                // An appended entry can be cut off again. A replacement has already taken the
                // place of the old entry, and a segmented archive is not cut back, so those two
                // cases cannot be undone.
                if (!replacing && !m_storage.IsSegmented()) {
                    RemoveLast(true);
                    ThrowError(CZipException::abortedSafely, path);
                }
                ThrowError(CZipException::abortedAction, path);
            }
            if (last)
                break;
        }
    } catch (const CZipException &e) {
        // The two abort causes have already ended the action before they were thrown; a second
        // CallbackEndAction would report one action twice.
        if (e.m_iCause != CZipException::abortedAction && e.m_iCause != CZipException::abortedSafely && callback)
            callback->CallbackEndAction();
        throw;
    }
    CloseNewFile(false);
    if (callback) {
        callback->CallbackEnd();
        callback->CallbackEndAction();
    }
    // The gain check: an entry that came out larger than its file is added again, stored.
    if ((smart & zipsmCheckForEff) && level != 0 && !(smart & zipsmInternal01) && RemoveLast(false)) {
        // The same file is about to be opened again by the second attempt.
        diskFile.Close();
        CZipAddNewFileInfo again = info;
        again.m_iComprLevel = 0;
        // Replaces the other smart flags as well, so the second attempt runs no gain check and
        // cannot repeat itself.
        again.m_iSmartLevel = zipsmInternal01;
        return AddNewFile(again);
    }
    return true;
}

// Begins an entry that WriteNewFile fills and CloseNewFile ends. With filePath, attributes and
// times come from that file; without it, the header is used as the caller filled it. Returns false
// when the archive cannot take an entry now, and throws when something fails.
bool CZipArchive::OpenNewFile(CZipFileHeader &header, int level, const char *filePath, ZIP_INDEX_TYPE replaceIndex) {
    // The limit on the count keeps a real index from ever equalling the value that means "not
    // found".
    if (IsClosed() || IsReadOnly() || m_storage.IsExistingSegmented() || m_iFileOpened != stateNone
        || m_centralDir.GetCount() >= ZIP_FILE_INDEX_NOT_FOUND - 1)
        return false;
    if (filePath) {
        std::uint32_t attributes;
        if (!ZipPlatform::GetFileAttr(filePath, attributes))
            ThrowError(CZipException::fileAttributes, filePath);
        time_t modified = 0, created = 0, accessed = 0;
        ZipPlatform::GetFileTimes(filePath, &modified, &created, &accessed);
        header.SetSystemCompatibility(m_iArchiveSystCompatib);
        header.SetSystemAttr(attributes);
        header.SetModificationTime(modified, m_bStoreFullFileTimes);
        if (m_bStoreFullFileTimes) {
            header.m_tCreationTime = created;
            header.m_tLastAccessTime = accessed;
        }
    } else {
        if (header.GetSystemCompatibility() != m_iArchiveSystCompatib) {
            // Read under the old system and set again under the new one, so that the attributes
            // keep their meaning across the change.
            const std::uint32_t attributes = header.GetSystemAttr();
            header.SetSystemCompatibility(m_iArchiveSystCompatib);
            header.SetSystemAttr(attributes);
        }
        // Both fields at zero count as "no time given", and the present time is used.
        if (header.m_uModTime == 0 && header.m_uModDate == 0)
            header.SetModificationTime(time(nullptr));
    }
    const bool isDir = header.IsDirectory();
    CZipString name = header.GetFileName();
    // A folder entry is recognised by its closing separator, so one is added if the attributes
    // alone say it is a folder.
    if (isDir && !EndsWithSeparator(name)) {
        name += '/';
        header.SetFileName(name.c_str());
    }
    if (name.empty()) {
        char generated[32];
        // A nameless entry is named after the number of entries present: with four in the archive
        // it becomes "file4".
        std::snprintf(generated, sizeof generated, "file%u", unsigned(m_centralDir.GetCount()));
        header.SetFileName(generated);
    }
    if (IsEncryptionSet()) {
        header.m_uEncryptionMethod = std::uint8_t(m_iEncryptionMethod);
        CreateCryptograph(m_iEncryptionMethod);
    } else {
        // Without a cryptograph the data goes through unencrypted; the steps below test the
        // pointer for that.
        header.m_uEncryptionMethod = CZipCryptograph::encNone;
        ClearCryptograph();
    }
    header.m_uMethod = m_uCompressionMethod;
    int effective;
    // Level 0, a folder and the store method all end as a stored entry, whatever method the
    // archive is set to.
    if (level == 0 || isDir || header.m_uMethod == CZipCompressor::methodStore) {
        header.m_uMethod = CZipCompressor::methodStore;
        effective = 0;
    } else {
        // Levels from -1 to 9 pass through, and others, such as 12, become -1.
        effective = level >= -1 && level <= 9 ? level : -1;
    }
    CreateCompressor(header.m_uMethod);
    // From here on the header returned by the directory is the one to use; the caller's was the
    // pattern for it.
    CZipFileHeader *added = m_centralDir.AddNewFile(header, replaceIndex, effective);
    // Room for a replacement covers the local header, the packed data and the data descriptor, and
    // has to be made before the header is written, or it would run into the next entry. An
    // appended entry has no valid index here and skips this.
    if (m_centralDir.IsValidIndex(replaceIndex))
        MakeSpaceForReplace(replaceIndex, added->GetLocalSize(false) + added->m_uLocalComprSize
                                              + added->GetDataDescriptorSize(true), added->GetFileName().c_str());
    // The order in the file is fixed: local header, then what the encryption puts first, then the
    // compressed data.
    added->WriteLocal(&m_storage);
    if (m_pCryptograph)
        m_pCryptograph->InitEncode(m_pszPassword, *added, m_storage);
    m_pCompressor->InitCompression(effective, added, m_pCryptograph.get());
    // Set last, so that an exception in the steps above does not leave the archive believing an
    // entry is open.
    m_iFileOpened = stateCompressing;
    return true;
}

bool CZipArchive::WriteNewFile(const void *buffer, std::uint32_t size) {
    if (m_iFileOpened != stateCompressing)
        return false;
    // May be called any number of times for one entry; the compressor takes the pieces as one
    // stream.
    m_pCompressor->Compress(buffer, size);
    return true;
}

bool CZipArchive::CloseNewFile(bool afterException) {
    if (m_iFileOpened != stateCompressing)
        return false;
    // Must come before FinishEncode: the compressor may still hold data, and an authentication
    // code has to cover all of it.
    m_pCompressor->FinishCompression(afterException);
    if (afterException) {
        // The entry is no longer current, but its bytes may be in the file. Callers take it out
        // with RemoveLast where that is possible.
        m_centralDir.ClearCurrent();
    } else {
        if (m_pCryptograph)
            m_pCryptograph->FinishEncode(*m_centralDir.GetCurrentFile(), m_storage);
        // Follows FinishEncode, which still adds to the packed size that the directory records.
        m_centralDir.CloseNewFile();
    }
    m_iFileOpened = stateNone;
    ClearCryptograph();
    if (!afterException)
        Finalize(true);
    return true;
}

// ---- reading --------------------------------------------------------------------------------

bool CZipArchive::OpenFile(ZIP_INDEX_TYPE index) {
    // One entry may be open at a time, and a segmented archive still being made cannot be read
    // back.
    if (IsClosed() || !m_centralDir.IsValidIndex(index) || m_storage.IsNewSegmented() || m_iFileOpened != stateNone)
        return false;
    m_centralDir.OpenFile(index);
    CZipFileHeader *header = m_centralDir.GetCurrentFile();
    if (!CZipCompressor::IsCompressionSupported(header->m_uMethod)) {
        // An unsupported method is reported by false rather than by an exception, and the
        // directory must let go of the entry first.
        m_centralDir.CloseFile(true);
        return false;
    }
    try {
        if (header->IsEncrypted()) {
            if (m_pszPassword.GetSize() == 0)
                ThrowError(CZipException::badPassword);
            CreateCryptograph(header->m_uEncryptionMethod);
            // Reads the encryption's leading bytes from the storage, so it has to run before the
            // decompressor starts on the data behind them. A failed password check is let through
            // when the caller has chosen to ignore it.
            if (!m_pCryptograph->InitDecode(m_pszPassword, *header, m_storage,
                                            m_centralDir.IsIgnoredCheck(CZipCentralDir::checkDecryptionVerifier)))
                ThrowError(CZipException::badPassword);
        } else {
            ClearCryptograph();
        }
        CreateCompressor(header->m_uMethod);
        m_pCompressor->InitDecompression(header, m_pCryptograph.get());
    } catch (...) {
        // The archive stays usable: another password may be tried.
        m_centralDir.CloseFile(true);
        ClearCryptograph();
        throw;
    }
    m_iFileOpened = stateExtracting;
    return true;
}

std::uint32_t CZipArchive::ReadFile(void *buffer, std::uint32_t size) {
    // Zero is also the answer at the end of the entry, so a read loop ends the same way when
    // nothing is open.
    if (m_iFileOpened != stateExtracting)
        return 0;
    return m_pCompressor->Decompress(buffer, size);
}

// Returns 1 for a complete entry, 0 when none was open, -1 when data was left unread, and -2 when
// times or attributes could not be set on the file. A wrong CRC or authentication code is thrown
// instead. In each case the archive is ready for another entry afterwards.
int CZipArchive::CloseFile(const char *filePath, bool afterException) {
    if (m_iFileOpened != stateExtracting)
        return 0;
    CZipFileHeader *header = m_centralDir.GetCurrentFile();
    int result = 1;
    bool finished = false;
    try {
        if (afterException) {
            m_pCompressor->FinishDecompression(true);
            finished = true;
        } else {
            // The CRC is compared only for an entry read to its end, since the running value
            // covers just the part that was read.
            if (m_pCompressor->m_uUncomprLeft > 0) {
                result = -1;
            } else if (!m_centralDir.IsIgnoredCheck(CZipCentralDir::checkCRC) && !header->m_bIgnoreCrc32
                       && m_pCompressor->m_uCrc32 != header->m_uCrc32) {
                ThrowError(CZipException::badCrc, filePath);
            }
            m_pCompressor->FinishDecompression(false);
            finished = true;
            // Skipped for an incomplete entry, whose file is not worth dressing up.
            if (filePath && result == 1) {
                // Only permission bits, within the umask: no set-id, no sticky bit from an archive.
                std::uint32_t mode = header->GetSystemAttr();
                const bool isDir = ZipPlatform::IsDirectory(mode);
                // A stored 04777 under a mask of 022 gives 0755: the set-id bit falls to the first
                // mask and the write bits for group and others to the second.
                mode &= 0777u & ~std::uint32_t(ProcessUmask());
                if (isDir)
                    mode |= 0700u;
                if (!ZipPlatform::SetFileTimes(filePath, header->GetModificationTime(), 0, header->m_tLastAccessTime)
                    || !ZipPlatform::SetFileAttr(filePath, mode))
                    result = -2;
            }
            // The code lies behind the packed data, so it can be read and compared only after the
            // decompressor has finished.
            if (m_pCryptograph)
                m_pCryptograph->FinishDecode(*header, m_storage);
        }
        m_centralDir.CloseFile(afterException);
    } catch (...) {
        // Tells a failure inside FinishDecompression or before it from a later one, so that the
        // decompressor is not ended twice.
        if (!finished)
            m_pCompressor->FinishDecompression(true);
        m_centralDir.CloseFile(true);
        m_iFileOpened = stateNone;
        ClearCryptograph();
        throw;
    }
    m_iFileOpened = stateNone;
    ClearCryptograph();
    return result;
}

int CZipArchive::CloseFile(CZipFile &file) {
    // The path is taken while the file is still open, and the file is closed before its times are
    // set, because a late write would change them again.
    const CZipString path = file.GetFilePath();
    file.Close();
    return CloseFile(path.c_str());
}

// ---- extracting -----------------------------------------------------------------------------

// A name from an archive must stay inside the folder: not absolute, no ".." component, with
// either separator.
static bool IsContainedName(CZipString name) {
    // The name was passed by value, so the caller's text keeps its own separators.
    ZipCompatibility::SlashBackslashChg(name, false);
    if (!name.empty() && name[0] == '/')
        return false;
    std::size_t start = 0;
    // Compares whole components: "a/../b" is refused at its second one, while "a..b" passes. A
    // closing separator gives one last empty component, which does no harm.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

CZipString CZipArchive::CheckedExtractionTarget(ZIP_INDEX_TYPE index, const char *path, bool fullPath,
                                                const char *newName) const {
    const CZipString &entryName = m_centralDir[index]->GetFileName();
    // Predicted without the folder, so that the part that comes from the archive can be judged by
    // itself.
    CZipString relative = PredictExtractedFileName(entryName.c_str(), nullptr, fullPath, newName);
    ZipCompatibility::SlashBackslashChg(relative, false);
    // The name as given is checked besides the predicted one, because the prediction may cut off
    // leading parts and hide a ".." among them.
    if (!IsContainedName(newName ? CZipString(newName) : entryName) || !IsContainedName(relative))
        ThrowError(CZipException::badZipFile);
    CZipString joined = path ? path : "";
    // Puts exactly one separator between the two; a folder of "/" becomes empty and gets its
    // separator back. With nothing to append, the folder is returned as given.
    if (!joined.empty() && !relative.empty()) {
        joined.TrimRight("\\/");
        joined += '/';
    }
    return joined + relative;
}

// Creates the folders of relative below root without passing through a symbolic link.
static void MakeFoldersBelow(const CZipString &root, const CZipString &relative) {
    // The caller's folder is trusted as it is, links included.
    if (!root.empty() && !ZipPlatform::ForceDirectory(root.c_str()))
        throw CZipException(errno ? errno : ENOENT, root);
    CZipString current = root;
    std::size_t start = 0;
    while (start < relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        const CZipString part = relative.substr(start, end - start);
        start = end + 1;
        // Empty parts come from doubled separators. Neither they nor "." name a folder to make.
        if (part.empty() || part == ".")
            continue;
        if (!current.empty() && current.back() != '/')
            current += '/';
        current += part;
        struct stat st;
        // Unlike stat, lstat describes a link itself and not what it points to, which the test for
        // links below depends on.
        if (::lstat(current.c_str(), &st) != 0) {
            if (!ZipPlatform::CreateNewDirectory(current.c_str()) && errno != EEXIST)
                throw CZipException(errno, current);
            continue;
        }
        if (S_ISLNK(st.st_mode))
            throw CZipException(CZipException::badZipFile, current);
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            throw CZipException(ENOTDIR, current);
        }
    }
}

// Checks the name, makes the folders, clears the place and checks the free space, and only then
// opens the entry and writes it out. Returns true also when a newer file was kept; name and system
// errors are thrown.
bool CZipArchive::ExtractFile(ZIP_INDEX_TYPE index, const char *path, bool fullPath, const char *newName,
                              int overwriteMode, unsigned long bufferSize) {
    if ((!path && bufferSize == 0) || IsClosed() || !m_centralDir.IsValidIndex(index) || m_iFileOpened != stateNone)
        return false;
    const CZipString root = path ? path : "";
    CZipFileHeader *header = m_centralDir[index];
    const CZipString target = CheckedExtractionTarget(index, path, fullPath, newName);
    CZipString relative = target.substr(std::min(target.size(), root.empty() ? 0 : root.size()));
    relative.TrimLeft("/");
    CZipActionCallback *callback = GetCallback(CZipActionCallback::cbExtract);
    if (callback)
        callback->Init(header->GetFileName().c_str(), target.c_str());

    if (header->IsDirectory()) {
        MakeFoldersBelow(root, relative);
        // The same rule as in CloseFile: 0777 under a mask of 027 gives 0750. The added 0700 lets
        // the owner extract further entries into the folder even if the archive denies it.
        std::uint32_t mode = (header->GetSystemAttr() & 0777u & ~std::uint32_t(ProcessUmask())) | 0700u;
        ZipPlatform::SetFileAttr(target.c_str(), mode);
        if (callback)
            callback->CallbackEndAction();
        return true;
    }
    // A file needs a name below the folder; without one the target would be the folder itself.
    if (relative.empty())
        ThrowError(CZipException::badZipFile);
    const std::size_t slash = relative.rfind('/');
    // Makes only the folders above the file: for "a/b/c.txt" that is "a" and "a/b", and for
    // "c.txt" just the root.
    MakeFoldersBelow(root, slash == CZipString::npos ? CZipString() : CZipString(relative.substr(0, slash)));

    struct stat st;
    if (::lstat(target.c_str(), &st) == 0) {
        const time_t entryTime = header->GetModificationTime();
        // An existing file of the same age counts as up to date. A link does not, as lstat gives
        // the time of the link and not of the file behind it. A missing time on either side turns
        // the rule off.
        if ((overwriteMode & ZipPlatform::fomOnlyIfNewer) && entryTime > 0 && !S_ISLNK(st.st_mode)
            && st.st_mtime > 0 && st.st_mtime >= entryTime) {
            if (callback) {
                // The skipped entry is reported as fully processed, so that a caller who adds up
                // progress still arrives at the total.
                callback->SetTotal(header->m_uUncomprSize);
                callback->RequestLastCallback(header->m_uUncomprSize);
                callback->CallbackEndAction();
            }
            return true;
        }
        // A link in the way is removed, never followed.
        ZipPlatform::RemoveFile(target.c_str(), true, overwriteMode & ZipPlatform::fomRemoveReadOnly);
    }
    // The free space is asked of the folder that will hold the file, since the file itself does
    // not exist at this point.
    const CZipString folder = slash == CZipString::npos ? (root.empty() ? CZipString(".") : root)
                                                        : CZipString(target.substr(0, target.rfind('/')));
    const ZIP_SIZE_TYPE freeSpace = ZipPlatform::GetDeviceFreeSpace(folder.c_str());
    // A result of 0 is taken as "not known" and lets the extraction go on.
    if (freeSpace > 0 && header->m_uUncomprSize > freeSpace) {
        errno = ENOSPC;
        throw CZipException(ENOSPC, target);
    }
    if (!OpenFile(index))
        return false;
    const bool done = ExtractFileInternal(index, target, bufferSize ? bufferSize : 65536);
    if (callback)
        callback->CallbackEndAction();
    return done;
}

// Expects the entry to have been opened by OpenFile, and closes it on each way out, whether by
// return or by exception.
bool CZipArchive::ExtractFileInternal(ZIP_INDEX_TYPE index, const CZipString &target, unsigned long bufferSize) {
    CZipFileHeader *header = m_centralDir[index];
    CZipActionCallback *callback = GetCallback(CZipActionCallback::cbExtract);
    if (callback)
        callback->SetTotal(header->m_uUncomprSize);
    CZipFile out;
    int result = 0;
    try {
        out.Open(target.c_str(), CZipFile::modeWrite | CZipFile::modeCreate | CZipFile::modeNoFollow, true);
        std::vector<char> buffer(bufferSize);
        for (;;) {
            const std::uint32_t read = ReadFile(buffer.data(), std::uint32_t(bufferSize));
            if (read == 0)
                break;
            out.Write(buffer.data(), read);
            if (callback && !callback->RequestCallback(read)) {
                // The callback asked to stop after the last byte had been delivered. The file is
                // complete if closing it also passes the checks, and then the stop counts as safe;
                // otherwise abortedAction leads to its removal below.
                if (m_pCompressor->m_uUncomprLeft == 0) {
                    bool closed = false;
                    try {
                        closed = CloseFile(out) == 1;
                    } catch (const CZipException &) {
                    }
                    if (closed)
                        ThrowError(CZipException::abortedSafely, target.c_str());
                }
                ThrowError(CZipException::abortedAction, target.c_str());
            }
        }
        result = CloseFile(out);
        // The data ended before the size that the header promises, so the output is incomplete.
        if (result == -1)
            ThrowError(CZipException::badZipFile, target.c_str());
    } catch (const CZipException &e) {
        // CloseFile resets the state before it throws, so this runs only when the failure came
        // from somewhere else while the entry was open.
        if (m_iFileOpened == stateExtracting)
            CloseFile(nullptr, true);
        // A second failure while closing is dropped, so that the first one reaches the caller.
        try {
            out.Close();
        } catch (const CZipException &) {
        }
        // A stop after the whole entry was written leaves a complete file; nothing else stays.
        if (e.m_iCause != CZipException::abortedSafely)
            ZipPlatform::RemoveFile(target.c_str(), false);
        throw;
    }
    // A file whose times or attributes could not be set stays in place, but the result is false.
    return result == 1;
}

// ---- changes --------------------------------------------------------------------------------

bool CZipArchive::UpdateReplaceIndex(ZIP_INDEX_TYPE &index) {
    if (index == ZIP_FILE_INDEX_NOT_FOUND)
        return true;
    if (m_storage.IsSegmented() || !m_centralDir.IsValidIndex(index))
        return false;
    // Replacing the last entry needs no data moved: it is removed and the new one appended. With
    // five entries, index 4 is removed and comes back as "not found", which the caller then treats
    // as adding.
    if (index == m_centralDir.GetCount() - 1) {
        RemoveLast(true);
        index = ZIP_FILE_INDEX_NOT_FOUND;
    }
    return true;
}

// With removeAnyway false this is the gain check: the entry goes only if its packed data came out
// larger than the original, and the result tells whether it went.
bool CZipArchive::RemoveLast(bool removeAnyway) {
    if (IsClosed() || m_centralDir.GetCount() == 0)
        return false;
    const ZIP_INDEX_TYPE last = m_centralDir.GetCount() - 1;
    const CZipFileHeader *header = m_centralDir[last];
    if (!removeAnyway) {
        const ZIP_SIZE_TYPE overhead = CZipCryptograph::GetEncryptedInfoSize(header->m_uEncryptionMethod);
        // Encryption's own bytes do not count against the compression. With 100 bytes of data, an
        // overhead of 28 and a packed size of 128, the entry stays; at 129 it goes. The comparison
        // keeps the unsigned subtraction from wrapping.
        const ZIP_SIZE_TYPE packed = header->m_uComprSize > overhead ? header->m_uComprSize - overhead : 0;
        if (!(header->m_uUncomprSize < packed))
            return false;
    }
    m_centralDir.RemoveLastFile(nullptr, last);
    return true;
}

// Moves the bytes from start to end by moveBy, towards the end of the file if forward is true,
// otherwise towards its beginning. Offsets count from the start of the zip data, not of the file.
// Callers that make several moves for one action pass last as false, so that the progress still
// held back is not flushed in between.
void CZipArchive::MovePackedFiles(ZIP_SIZE_TYPE start, ZIP_SIZE_TYPE end, ZIP_SIZE_TYPE moveBy,
                                  CZipActionCallback *callback, bool forward, bool last) {
    const ZIP_SIZE_TYPE total = end > start ? end - start : 0;
    ZIP_SIZE_TYPE moved = 0;
    if (moveBy != 0 && total != 0) {
        if (m_pBuffer.GetSize() == 0)
            m_pBuffer.Allocate(m_iBufferSize ? m_iBufferSize : 65536);
        CZipAbstractFile *file = m_storage.m_pFile;
        const ZIP_SIZE_TYPE base = m_storage.m_uBytesBeforeZip;
        const std::uint32_t bufferSize = m_pBuffer.GetSize();
        // Source and target overlap, so a forward move starts at the far end. With 100 to 250
        // moved by 10 and a buffer of 100, the bytes 150 to 250 go first and 100 to 150 next; the
        // other way round, the first write would destroy bytes not yet read.
        ZIP_SIZE_TYPE position = forward ? end : start;
        while (moved < total) {
            const std::uint32_t chunk = std::uint32_t(std::min<ZIP_SIZE_TYPE>(bufferSize, total - moved));
            const ZIP_SIZE_TYPE from = forward ? position - chunk : position;
            file->Seek(ZIP_FILE_SIZE(base + from), CZipAbstractFile::begin);
            // A short read ends the loop and leaves moved behind total, which the last check turns
            // into an exception.
            if (file->Read(m_pBuffer.GetBuffer(), chunk) != chunk)
                break;
            const ZIP_SIZE_TYPE to = forward ? from + moveBy : from - moveBy;
            file->Seek(ZIP_FILE_SIZE(base + to), CZipAbstractFile::begin);
            file->Write(m_pBuffer.GetBuffer(), chunk);
            moved += chunk;
            position = forward ? from : from + chunk;
            if (callback && !callback->RequestCallback(chunk)) {
                callback->CallbackEndAction();
                ThrowError(CZipException::abortedAction);
            }
        }
    }
    // Delivers the progress that the step count has held back, and gives the callback a final
    // chance to stop.
    if (last && callback && !callback->RequestLastCallback()) {
        callback->CallbackEndAction();
        ThrowError(CZipException::abortedAction);
    }
    // With moveBy 0 nothing had to be moved, so the difference is no error then.
    if (moved != total && moveBy != 0)
        ThrowError(CZipException::internalError);
}

// Fits the gap left by a replaced entry to the needed size by shifting the entries after it.
// Expects the storage to stand at the place where the new local header will go.
void CZipArchive::MakeSpaceForReplace(ZIP_INDEX_TYPE index, ZIP_SIZE_TYPE needed, const char *fileName) {
    // Anything still buffered has to be in the file before its position and length are asked for.
    m_storage.Flush();
    CZipAbstractFile *file = m_storage.m_pFile;
    const ZIP_SIZE_TYPE base = m_storage.m_uBytesBeforeZip;
    const ZIP_SIZE_TYPE start = file->GetPosition() - base;
    const ZIP_SIZE_TYPE fileEnd = file->GetLength() - base;
    // The old entry's room ends at the next entry, or at the end of the file if there is none.
    const ZIP_SIZE_TYPE next = index + 1 < m_centralDir.GetCount() ? m_centralDir[index + 1]->m_uOffset : fileEnd;
    const ZIP_SIZE_TYPE room = next - start;
    if (room == needed)
        return;
    CZipActionCallback *callback = GetCallback(CZipActionCallback::cbMoveData);
    if (callback) {
        callback->Init(fileName, GetArchivePath().c_str());
        callback->SetTotal(fileEnd - next);
    }
    // Take a start of 500 and a next entry at 800, which is a room of 300. If 360 are needed, the
    // file grows by 60 and the rest moves up; if 250 are needed, the rest moves down by 50 and the
    // file is cut afterwards.
    if (needed > room) {
        const ZIP_SIZE_TYPE grow = needed - room;
        file->SetLength(base + fileEnd + grow);
        MovePackedFiles(next, fileEnd, grow, callback, true, true);
    } else {
        const ZIP_SIZE_TYPE shrink = room - needed;
        MovePackedFiles(next, fileEnd, shrink, callback, false, true);
        // Must follow the move: cutting first would lose the last bytes before they were copied.
        file->SetLength(base + fileEnd - shrink);
    }
    if (callback)
        callback->CallbackEndAction();
    // The moves have left the file position elsewhere, and the new entry's header is written next
    // at the current position.
    file->Seek(ZIP_FILE_SIZE(base + start), CZipAbstractFile::begin);
    // Later entries have moved with their data, so their offsets follow. Adding needed before
    // taking room away keeps the unsigned value from passing below zero when the gap shrinks.
    for (ZIP_INDEX_TYPE i = index + 1; i < m_centralDir.GetCount(); ++i)
        m_centralDir[i]->m_uOffset = m_centralDir[i]->m_uOffset + needed - room;
}

// Rewrites the local headers of the entries marked as modified and moves the packed data to fit
// their new sizes. It works in a fixed order: measure, take the directory off the disk, lengthen
// the file, move the data, cut the file, write headers and offsets. Returns true at once if no
// entry is marked.
bool CZipArchive::CommitChanges() {
    if (IsClosed() || IsReadOnly() || m_storage.IsSegmented() || m_iFileOpened != stateNone)
        return false;
    if (!m_centralDir.IsAnyFileModified())
        return true;
    struct Block {
        ZIP_INDEX_TYPE index;
        // The place of the packed data before any move, counted from the start of the zip data.
        ZIP_SIZE_TYPE dataStart;
        long long growth;  // of the local headers up to and including this one
    };
    std::vector<Block> blocks;
    long long growth = 0;
    for (ZIP_INDEX_TYPE i = 0; i < m_centralDir.GetCount(); ++i) {
        CZipFileHeader *header = m_centralDir[i];
        if (!header->IsModified())
            continue;
        const CZipString name = header->GetFileName();
        // The present local header has to be read first, because its size on disk is one side of
        // the difference below.
        if (!header->ReadLocal(&m_centralDir))
            ThrowError(CZipException::badZipFile);
        // The sum runs over the marked entries. If the first header grows by 5 and the second
        // shrinks by 8, the blocks get growths of 5 and -3, and these are the distances their data
        // moves.
        growth += (long long)header->GetLocalSize(false) - (long long)header->GetLocalSize(true);
        blocks.push_back({i, header->m_uOffset + header->GetLocalSize(true), growth});
    }
    // With the directory gone, the length of the file marks the end of the last entry's data, and
    // nothing behind it stands in the way of the moves.
    m_centralDir.RemoveFromDisk();
    CZipAbstractFile *file = m_storage.m_pFile;
    const ZIP_SIZE_TYPE base = m_storage.m_uBytesBeforeZip;
    const ZIP_SIZE_TYPE dataEnd = file->GetLength() - base;
    // A block reaches to the next marked entry, so it takes along the unmarked entries in between,
    // which move by the same distance. The offsets it uses are the old ones, which stay unchanged
    // until the moves are over.
    const auto blockEnd = [&](std::size_t k) {
        return k + 1 < blocks.size() ? m_centralDir[blocks[k + 1].index]->m_uOffset : dataEnd;
    };
    // Room at the end has to exist before data is moved into it. A negative growth is dealt with
    // after the moves instead.
    if (growth > 0)
        file->SetLength(base + dataEnd + ZIP_SIZE_TYPE(growth));
    if (m_pBuffer.GetSize() == 0)
        m_pBuffer.Allocate(m_iBufferSize ? m_iBufferSize : 65536);
    CZipActionCallback *callback = GetCallback(CZipActionCallback::cbModify);
    if (callback) {
        ZIP_SIZE_TYPE total = 0;
        for (std::size_t k = 0; k < blocks.size(); ++k)
            total += blockEnd(k) - blocks[k].dataStart;
        callback->Init(nullptr, GetArchivePath().c_str());
        callback->SetTotal(total);
    }
    // From the last block to the first; a run of blocks that move towards the start goes in its
    // own order, so that no block overwrites bytes not yet moved.
    for (std::ptrdiff_t k = std::ptrdiff_t(blocks.size()) - 1; k >= 0;) {
        // Take growths of 5, -3 and -8. The last two form a run and move in the order second,
        // third; the first block, which moves towards the end, comes after them.
        if (blocks[std::size_t(k)].growth > 0) {
            const Block &b = blocks[std::size_t(k)];
            MovePackedFiles(b.dataStart, blockEnd(std::size_t(k)), ZIP_SIZE_TYPE(b.growth), callback, true, false);
            --k;
            continue;
        }
        const std::ptrdiff_t runEnd = k;
        while (k >= 0 && blocks[std::size_t(k)].growth <= 0)
            --k;
        for (std::ptrdiff_t j = k + 1; j <= runEnd; ++j) {
            const Block &b = blocks[std::size_t(j)];
            MovePackedFiles(b.dataStart, blockEnd(std::size_t(j)), ZIP_SIZE_TYPE(-b.growth), callback, false, false);
        }
    }
    m_pBuffer.Release();
    // The tail now holds stale copies of data that has moved down, and the file may be cut only
    // when all moves are complete.
    if (growth < 0)
        file->SetLength(base + dataEnd - ZIP_SIZE_TYPE(-growth));
    // New offsets: every entry after a marked one moves by that one's growth; marked entries get
    // their local headers written at their new places.
    long long shift = 0;
    // Walks along the blocks beside the entries; both are in index order, so one pass is enough.
    std::size_t next = 0;
    for (ZIP_INDEX_TYPE i = 0; i < m_centralDir.GetCount(); ++i) {
        CZipFileHeader *header = m_centralDir[i];
        if (next < blocks.size() && blocks[next].index == i) {
            // A marked entry's header starts where the growth of the earlier ones puts it; its own
            // growth counts only for what follows. With growths of 5 and -3, the first header
            // stays, entries up to and including the second marked one move by 5, and later ones
            // by -3.
            m_storage.Seek(ZIP_FILE_SIZE(header->m_uOffset + shift));
            header->WriteLocal(&m_storage);
            // Cleared before Finalize, which refuses to write while any entry is still marked.
            header->SetState(CZipFileHeader::sfModified, false);
            m_storage.Flush();
            shift = blocks[next].growth;
            ++next;
        } else {
            header->m_uOffset = ZIP_SIZE_TYPE((long long)header->m_uOffset + shift);
        }
    }
    // The directory was taken off the disk above. Without automatic finalizing it is still missing
    // there after this call, until Close or Finalize writes it.
    Finalize(true);
    if (callback) {
        callback->CallbackEnd();
        callback->CallbackEndAction();
    }
    return true;
}

// Copies an entry in its packed form, without decompressing it. Encrypted data travels as it is
// and keeps its old password; unencrypted data is encrypted on the way if this archive has a
// password set. Returns false when either archive is in no state for it.
bool CZipArchive::GetFromArchive(CZipArchive &source, ZIP_INDEX_TYPE index, const char *newName,
                                 ZIP_INDEX_TYPE replaceIndex, bool convertSystem, CZipActionCallback *callback) {
    if (this == &source || IsClosed() || source.IsClosed() || IsReadOnly() || m_iFileOpened != stateNone
        || source.m_iFileOpened != stateNone || m_storage.IsExistingSegmented()
        || !source.m_centralDir.IsValidIndex(index))
        return false;
    CZipFileHeader *sourceHeader = source.m_centralDir[index];
    // Also leaves the source's storage at the packed data, where the copying loop reads on, so
    // nothing may move that position in between.
    if (!sourceHeader->ReadLocal(&source.m_centralDir))
        source.ThrowError(CZipException::badZipFile);
    CZipFileHeader header(*sourceHeader);
    // The copy must not go on pointing to the directory of the other archive.
    header.SetCentralDir(nullptr);
    // With a data descriptor the local header may hold zeros for the sizes; the central
    // directory's values fill them in.
    if (header.IsDataDescriptor()) {
        if (header.m_uLocalComprSize == 0)
            header.m_uLocalComprSize = header.m_uComprSize;
        if (header.m_uLocalUncomprSize == 0)
            header.m_uLocalUncomprSize = header.m_uUncomprSize;
    }
    // The local size is brought down to the bare data, as AddNewFileInternal also sets it, without
    // the encryption's own bytes. The test keeps the unsigned value from wrapping.
    const ZIP_SIZE_TYPE sourceOverhead = CZipCryptograph::GetEncryptedInfoSize(header.m_uEncryptionMethod);
    if (header.m_uLocalComprSize >= sourceOverhead)
        header.m_uLocalComprSize -= sourceOverhead;
    if (newName)
        header.SetFileName(newName);
    if (convertSystem && header.GetSystemCompatibility() != m_iArchiveSystCompatib) {
        const std::uint32_t attributes = header.GetSystemAttr();
        header.SetSystemCompatibility(m_iArchiveSystCompatib);
        header.SetSystemAttr(attributes);
    }
    // Comes after the checks of the source, since it may already remove the last entry of this
    // archive.
    if (!UpdateReplaceIndex(replaceIndex))
        return false;
    const bool replacing = replaceIndex != ZIP_FILE_INDEX_NOT_FOUND;
    if (replacing && m_storage.IsSegmented())
        return false;
    const bool encrypt = !header.IsEncrypted() && IsEncryptionSet();
    const bool keepsNoDescriptor = header.m_uEncryptionMethod == CZipCryptograph::encStandard && !header.IsDataDescriptor();
    if (encrypt) {
        header.m_uEncryptionMethod = std::uint8_t(m_iEncryptionMethod);
        CreateCryptograph(m_iEncryptionMethod);
    } else {
        ClearCryptograph();
    }
    const ZIP_SIZE_TYPE packed = sourceHeader->m_uComprSize;
    CZipFileHeader *added = m_centralDir.AddNewFile(header, replaceIndex, header.GetCompressionLevel(), true);
    // Standard encryption checks a password against the CRC, or against the time if the descriptor
    // flag is set. The copied data was encrypted without that flag, so it has to stay off or the
    // right password would seem wrong.
    if (keepsNoDescriptor)
        added->m_uFlag &= ~8;
    if (!encrypt)
        added->m_uComprSize = packed;  // the source's own encryption travels with the data
    if (replacing)
        MakeSpaceForReplace(replaceIndex, added->m_uLocalComprSize + added->GetLocalSize(false)
                                              + added->GetDataDescriptorSize(true), added->GetFileName().c_str());
    if (callback) {
        callback->Init(added->GetFileName().c_str(), source.GetArchivePath().c_str());
        callback->SetTotal(packed);
    }
    if (encrypt)
        added->m_uComprSize = sourceHeader->m_uComprSize;
    added->WriteLocal(&m_storage);
    // Puts the encryption's leading bytes behind the local header, before the first chunk of data.
    if (m_pCryptograph)
        m_pCryptograph->InitEncode(m_pszPassword, *added, m_storage);
    if (m_pBuffer.GetSize() == 0)
        m_pBuffer.Allocate(m_iBufferSize ? m_iBufferSize : 65536);
    ZIP_SIZE_TYPE copied = 0;
    while (copied < packed) {
        // The last chunk is only as large as what is left: 150000 bytes with a buffer of 65536 go
        // as 65536, 65536 and 18928.
        const std::uint32_t chunk = std::uint32_t(std::min<ZIP_SIZE_TYPE>(m_pBuffer.GetSize(), packed - copied));
        source.m_storage.Read(m_pBuffer.GetBuffer(), chunk, false);
        if (m_pCryptograph)
            m_pCryptograph->Encode(m_pBuffer.GetBuffer(), chunk);
        m_storage.Write(m_pBuffer.GetBuffer(), chunk, false);
        copied += chunk;
        if (callback && !callback->RequestCallback(chunk)) {
            callback->CallbackEndAction();
            // The stop came with the last chunk, so the entry can be finished properly and the
            // archive stays whole.
            if (copied == packed) {
                if (m_pCryptograph)
                    m_pCryptograph->FinishEncode(*added, m_storage);
                m_centralDir.CloseNewFile();
                ClearCryptograph();
                ThrowError(CZipException::abortedSafely);
            }
            m_centralDir.ClearCurrent();
            ClearCryptograph();
            // As in AddNewFileInternal, only an appended entry in an archive that is not segmented
            // can be taken out again.
            if (!replacing && !m_storage.IsSegmented()) {
                RemoveLast(true);
                ThrowError(CZipException::abortedSafely);
            }
            ThrowError(CZipException::abortedAction);
        }
    }
    // The authentication bytes belong to the packed size, so they are written before the directory
    // closes the entry.
    if (m_pCryptograph)
        m_pCryptograph->FinishEncode(*added, m_storage);
    m_centralDir.CloseNewFile();
    if (callback) {
        callback->CallbackEnd();
        callback->CallbackEndAction();
    }
    ClearCryptograph();
    Finalize(true);
    return true;
}

// Compresses the file into a temporary archive first, so that its packed size is known before this
// archive is touched, and then copies the result over. A return of true means that the work was
// handled here, with its outcome in added; false means that nothing was done.
bool CZipArchive::AddThroughTemporaryArchive(CZipAddNewFileInfo &info, ZIP_SIZE_TYPE size, bool checkGain,
                                             bool &added) {
    // Declared before the temporary archive, so that it is destroyed after it and the archive does
    // not lose its file.
    CZipMemFile memory(1024);
    CZipString temporaryPath;
    CZipArchive temporary;
    if (info.m_iSmartLevel & zipsmMemoryFlag) {
        temporary.Open(memory, ZipOpenMode::zipCreate);
    } else {
        temporaryPath = ZipPlatform::GetTmpFileName(m_szTempPath.empty() ? nullptr : m_szTempPath.c_str(), size);
        if (temporaryPath.empty())
            return false;  // added directly instead
        temporary.Open(temporaryPath.c_str(), ZipOpenMode::zipCreate);
    }
    // The archive is closed before its file is removed. The shared buffer is given back as well,
    // as it is needed for this copy only.
    const auto cleanUp = [&](bool failed) {
        temporary.Close(failed ? afAfterException : afNoException);
        if (!temporaryPath.empty())
            ZipPlatform::RemoveFile(temporaryPath.c_str(), false);
        m_pBuffer.Release();
    };
    try {
        // Set after the opening, because OpenInternal clears the password and the root path and
        // chooses the system anew.
        temporary.m_szRootPath = m_szRootPath;
        temporary.m_pszPassword = m_pszPassword;
        temporary.m_iEncryptionMethod = m_iEncryptionMethod;
        temporary.m_iArchiveSystCompatib = m_iArchiveSystCompatib;
        temporary.m_uCompressionMethod = m_uCompressionMethod;
        if (CZipActionCallback *callback = GetCallback(CZipActionCallback::cbAdd))
            temporary.SetCallback(callback, CZipActionCallback::cbAdd | CZipActionCallback::cbMultiAdd);
        CZipAddNewFileInfo inTemporary = info;
        // Without the gain check and the replace index the temporary archive adds the file
        // directly and does not open a temporary archive of its own.
        inTemporary.m_iSmartLevel = zipsmLazy;
        inTemporary.m_uReplaceIndex = ZIP_FILE_INDEX_NOT_FOUND;
        added = temporary.AddNewFile(inTemporary);
        if (added) {
            const CZipFileHeader *entry = temporary.m_centralDir[0];
            const ZIP_SIZE_TYPE overhead = CZipCryptograph::GetEncryptedInfoSize(entry->m_uEncryptionMethod);
            // The same measure as in RemoveLast: packed data without the encryption's bytes,
            // compared with the original size.
            const bool larger = entry->m_uUncomprSize < (entry->m_uComprSize > overhead ? entry->m_uComprSize - overhead : 0);
            if (checkGain && larger) {
                CZipAddNewFileInfo stored = info;
                // At level 0 the packed size equals the file size, so this call needs no temporary
                // archive even if it replaces an entry.
                stored.m_iComprLevel = 0;
                stored.m_iSmartLevel = zipsmInternal01;
                added = AddNewFile(stored);
            } else {
                // The entry is about to be read back, so what the temporary storage still buffers
                // has to be written out first.
                temporary.m_storage.Flush();
                m_pBuffer.Allocate(m_iBufferSize ? m_iBufferSize : 65536);
                // The temporary archive's one entry is already compressed and, with a password,
                // encrypted, so it is copied as it stands.
                added = GetFromArchive(temporary, 0, nullptr, info.m_uReplaceIndex, true,
                                       GetCallback(CZipActionCallback::cbAddTmp));
            }
        }
    } catch (...) {
        cleanUp(true);
        throw;
    }
    cleanUp(!added);
    return true;
}
