/*
 * Turns volume numbers into file names for two naming schemes, and for the numeric scheme turns a
 * name back into its number. Both build on the archive name passed in, swapping its extension
 * where needed.
 */
#include "ziparchive/CZipSplitNamesHandler.h"

#include "ziparchive/CZipPathComponent.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

static CZipString FormatNumber(const char *format, ZIP_VOLUME_TYPE volume) {
    char text[16];
    std::snprintf(text, sizeof text, format, unsigned(volume));
    return text;
}

CZipString CZipBinSplitNamesHandler::GetVolumeName(const CZipString &archiveName, ZIP_VOLUME_TYPE volume,
                                                   int flags) const {
    // Three digits are a minimum: 7 gives "007" and 1000 gives "1000".
    const CZipString number = FormatNumber(volume < 1000 ? "%.3u" : "%u", volume);
    if (!(flags & flExisting))
        return archiveName + "." + number;
    // An existing archive is named by one of its volumes, so "a.zip.003" becomes "a.zip.007" for
    // volume 7.
    CZipPathComponent path(archiveName);
    path.SetExtension(number);
    return path.GetFullPath();
}

ZIP_VOLUME_TYPE CZipBinSplitNamesHandler::GetVolumeNumber(const CZipString &volumePath) const {
    CZipPathComponent path(volumePath);
    CZipString ext = path.GetFileExt();
    ext.MakeLower();
    if (ext.size() < 3)
        return 0;
    for (char c : ext)
        if (c < '0' || c > '9')
            return 0;
    // strtoull reports overflow through errno and doesn't clear it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    const unsigned long long value = std::strtoull(ext.c_str(), nullptr, 10);
    if (errno != 0 || value < 1 || value > 0xFFFFFFFFULL)
        return 0;
    return ZIP_VOLUME_TYPE(value);
}

void CZipRegularSplitNamesHandler::Initialize(const CZipString &archiveName) {
    m_szExt = CZipPathComponent(archiveName).GetFileExt();
}

CZipString CZipRegularSplitNamesHandler::GetVolumeName(const CZipString &archiveName, ZIP_VOLUME_TYPE volume,
                                                       int flags) const {
    CZipPathComponent path(archiveName);
    // The last volume takes the extension saved by Initialize, which must therefore run first.
    if (flags & flLast)
        path.SetExtension(m_szExt);
    else
        path.SetExtension(FormatNumber(volume < 100 ? "z%.2u" : "z%u", volume));
    return path.GetFullPath();
}
