#pragma once

#include "ziparchive/CZipString.h"
#include "ziparchive/ZipTypes.h"

#include <ctime>

// What the zip library needs of the operating system, written for POSIX.
namespace ZipPlatform {

enum FileOverwriteMode {
    fomNone = 0,
    fomRemoveReadOnly = 1,  // make a read-only file writable before removing it
    fomOnlyIfNewer = 2,     // skip when the existing file is at least as new
};

// A 64-bit count of 100 ns intervals since 1601-01-01, in two halves, low first.
struct FILETIME {
    std::uint32_t dwLowDateTime = 0;
    std::uint32_t dwHighDateTime = 0;
};

int GetSystemID();
bool GetSystemCaseSensitivity();
std::uint32_t GetDefaultAttributes();
std::uint32_t GetDefaultDirAttributes();
bool IsDirectory(std::uint32_t attributes);

bool GetFileAttr(const char *path, std::uint32_t &attributes);
bool SetFileAttr(const char *path, std::uint32_t attributes);
bool GetFileTimes(const char *path, time_t *modified, time_t *created = nullptr, time_t *accessed = nullptr);
bool SetFileTimes(const char *path, time_t modified, time_t created = 0, time_t accessed = 0);
bool GetFileModTime(const char *path, time_t &modified);
int FileExists(const char *path);  // 0 none, -1 a directory, 1 anything else
bool GetFileSize(const char *path, ZIP_SIZE_TYPE &size);
ZIP_SIZE_TYPE GetDeviceFreeSpace(const char *path);
CZipString GetTmpFileName(const char *folder = nullptr, ZIP_SIZE_TYPE size = 0);
bool ForceDirectory(const char *path);
bool CreateNewDirectory(const char *path);
bool RemoveFile(const char *path, bool throwOnError = true, int mode = fomNone);
bool RenameFile(const char *from, const char *to, bool throwOnError = true);
int OpenFile(const char *path, int flags, int share);
bool TruncateFile(int descriptor, ZIP_FILE_USIZE length);
bool FlushFile(int descriptor);
bool IsDriveRemovable(const char *path);
bool SetVolLabel(const char *path, const char *label);
void AnsiOem(char *buffer, std::uint32_t length, bool toOem);
void ConvertTimeToFileTime(time_t time, FILETIME &fileTime);
bool ConvertFileTimeToTime(const FILETIME &fileTime, time_t &time);

} // namespace ZipPlatform
