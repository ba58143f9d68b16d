/*
 * Wraps POSIX file calls for the zip library and keeps no state of its own. Failures come back as
 * return values, and RemoveFile and RenameFile throw instead when asked to. Attributes here are
 * Unix modes, matching the zcUnix that GetSystemID reports, so they must go through
 * ZipCompatibility before they are tested against its internal flags. Services without a
 * counterpart here do nothing: AnsiOem leaves the bytes alone, and SetVolLabel just reports
 * success.
 */
#include "ziparchive/ZipPlatform.h"

#include "ziparchive/CZipException.h"
#include "ziparchive/CZipFile.h"
#include "ziparchive/CZipPathComponent.h"
#include "ziparchive/ZipCompatibility.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <utime.h>

namespace ZipPlatform {

int GetSystemID() {
    return ZipCompatibility::zcUnix;
}

bool GetSystemCaseSensitivity() {
    return true;
}

std::uint32_t GetDefaultAttributes() {
    return 0100644;
}

std::uint32_t GetDefaultDirAttributes() {
    return 040755;
}

bool IsDirectory(std::uint32_t attributes) {
    // The whole type field is compared, because the directory bit 040000 is also part of a block
    // device's 060000.
    return (attributes & S_IFMT) == S_IFDIR;
}

bool GetFileAttr(const char *path, std::uint32_t &attributes) {
    struct stat st;
    if (::stat(path, &st) != 0)
        return false;
    attributes = st.st_mode & 0xF1FF;  // type and permissions, without set-id and sticky bits
    return true;
}

bool SetFileAttr(const char *path, std::uint32_t attributes) {
    return ::chmod(path, attributes) == 0;
}

bool GetFileTimes(const char *path, time_t *modified, time_t *created, time_t *accessed) {
    for (time_t *t : {modified, created, accessed})
        if (t)
            *t = 0;
    struct stat st;
    if (::stat(path, &st) != 0) {
        // A file that cannot be read still yields times, all set to now, so callers must use the
        // result to tell them from real ones.
        const time_t now = ::time(nullptr);
        for (time_t *t : {modified, created, accessed})
            if (t)
                *t = now;
        return false;
    }
    if (modified)
        *modified = st.st_mtime;
    // This is the time of the last inode change; POSIX stat carries no creation time.
    if (created)
        *created = st.st_ctime;
    if (accessed)
        *accessed = st.st_atime;
    return true;
}

bool GetFileModTime(const char *path, time_t &modified) {
    return GetFileTimes(path, &modified);
}

bool SetFileTimes(const char *path, time_t modified, time_t created, time_t accessed) {
    const time_t now = ::time(nullptr);
    struct utimbuf times;
    // Zero or negative means now. utime takes only these two times, so created has no effect.
    times.actime = accessed > 0 ? accessed : now;
    times.modtime = modified > 0 ? modified : now;
    return ::utime(path, &times) == 0;
}

int FileExists(const char *path) {
    struct stat st;
    // stat follows links, so a link whose target is gone counts as absent.
    if (::stat(path, &st) != 0)
        return 0;
    return S_ISDIR(st.st_mode) ? -1 : 1;
}

bool GetFileSize(const char *path, ZIP_SIZE_TYPE &size) {
    CZipFile file;
    if (!file.Open(path, CZipFile::modeRead | CZipFile::shareDenyNone, false))
        return false;
    try {
        size = file.GetLength();
    } catch (const CZipException &) {
        return false;
    }
    return true;
}

ZIP_SIZE_TYPE GetDeviceFreeSpace(const char *path) {
    struct statfs sf;
    if (::statfs(path, &sf) != 0)
        return 0;
    // f_bavail counts the blocks open to unprivileged users. Both factors are widened first so
    // that the product is computed in 64 bits.
    return ZIP_SIZE_TYPE(sf.f_bsize) * ZIP_SIZE_TYPE(sf.f_bavail);
}

CZipString GetTmpFileName(const char *folder, ZIP_SIZE_TYPE size) {
    CZipString dir = folder && *folder ? folder : "/tmp";
    // Size 0 skips the check. A failed query reports 0 bytes free, so any other size is then
    // refused with an empty name.
    if (size != 0 && GetDeviceFreeSpace(dir.c_str()) < size)
        return CZipString();
    // Both "/tmp" and "/tmp/" give "/tmp/zarXXXXXX", and the root "/" gives "/zarXXXXXX".
    dir.TrimRight("\\/");
    dir += "/zarXXXXXX";
    // mkstemp writes the chosen name over the X's and creates the file, which reserves the name.
    // The file stays after the close, so the caller has to remove it.
    const int fd = ::mkstemp(dir.data());
    if (fd == -1)
        return CZipString();
    ::close(fd);
    return dir;
}

bool ForceDirectory(const char *path) {
    CZipString dir = path;
    dir.TrimRight("/");
    if (dir.empty())
        return true;  // the root
    CZipPathComponent component(dir);
    const CZipString parent = component.GetFilePath();
    // A path that is its own parent would recurse without end.
    if (parent == dir)
        return true;
    // Ends the climb at the deepest directory that exists; the missing ones are then created from
    // there downwards. A plain file of that name is not accepted, and mkdir fails on it.
    if (FileExists(dir.c_str()) == -1)
        return true;
    if (!parent.empty() && !ForceDirectory(parent.c_str()))
        return false;
    return CreateNewDirectory(dir.c_str());
}

bool CreateNewDirectory(const char *path) {
    return ::mkdir(path, 0755) == 0;
}

bool RemoveFile(const char *path, bool throwOnError, int mode) {
    if (mode & fomRemoveReadOnly) {
        std::uint32_t attributes;
        // The mode is turned into internal flags first: 0444 lacks owner write, yields attROnly
        // and is changed to 0644 before the unlink.
        if (GetFileAttr(path, attributes)
            && (ZipCompatibility::GetAsInternalAttributes(attributes, GetSystemID()) & ZipCompatibility::attROnly))
            SetFileAttr(path, 0644);
    }
    if (::unlink(path) == 0)
        return true;
    if (throwOnError)
        throw CZipException(CZipException::notRemoved, path);
    return false;
}

bool RenameFile(const char *from, const char *to, bool throwOnError) {
    // rename replaces an existing target file and fails across file systems.
    if (::rename(from, to) == 0)
        return true;
    if (throwOnError)
        throw CZipException(CZipException::notRenamed, from);
    return false;
}

int OpenFile(const char *path, int flags, int share) {
    (void)share;
    // O_CLOEXEC keeps the descriptor out of programs started by exec. The mode 0644 counts only
    // when flags create the file, and the umask narrows it.
    return ::open(path, flags | O_CLOEXEC, 0644);
}

bool TruncateFile(int descriptor, ZIP_FILE_USIZE length) {
    // A length beyond the current end extends the file with zeros.
    return ::ftruncate(descriptor, off_t(length)) == 0;
}

bool FlushFile(int descriptor) {
    return ::fsync(descriptor) == 0;
}

bool IsDriveRemovable(const char *) {
    return true;
}

bool SetVolLabel(const char *, const char *) {
    return true;
}

void AnsiOem(char *, std::uint32_t, bool) {}

// The time from 1601 to 1970 in 100 ns units: 11644473600 seconds times 10000000.
static constexpr long long kFileTimeEpochOffset = 116444736000000000LL;

void ConvertTimeToFileTime(time_t time, FILETIME &fileTime) {
    // Zero or negative counts as unset and becomes now. Time 1 gives 116444736010000000, split
    // into two 32-bit halves.
    if (time <= 0)
        time = ::time(nullptr);
    const unsigned long long value = (unsigned long long)time * 10000000ULL + kFileTimeEpochOffset;
    fileTime.dwLowDateTime = std::uint32_t(value);
    fileTime.dwHighDateTime = std::uint32_t(value >> 32);
}

bool ConvertFileTimeToTime(const FILETIME &fileTime, time_t &time) {
    const long long value = (long long)(((unsigned long long)fileTime.dwHighDateTime << 32) | fileTime.dwLowDateTime);
    if (value == 0) {
        time = 0;
        return false;
    }
    // The time is stored even when the result is false, which covers anything earlier than one
    // second after the start of 1970.
    time = time_t((value - kFileTimeEpochOffset) / 10000000LL);
    return time >= 1;
}

} // namespace ZipPlatform
