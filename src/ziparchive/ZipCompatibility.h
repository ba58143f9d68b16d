#pragma once

#include "ziparchive/CZipAutoBuffer.h"
#include "ziparchive/CZipString.h"

// Attributes between the host systems recorded in zip headers, path separators, and the code
// pages of names, comments and passwords.
namespace ZipCompatibility {

enum ZipPlatforms {
    zcDosFat = 0, zcAmiga = 1, zcVaxVms = 2, zcUnix = 3, zcVmCms = 4, zcAtari = 5, zcOs2Hpfs = 6,
    zcMacintosh = 7, zcZsystem = 8, zcCpm = 9, zcTops20 = 10, zcNtfs = 11, zcQDos = 12,
    zcAcorn = 13, zcVfat = 14, zcMvs = 15, zcBeOs = 16, zcTandem = 17, zcOs400 = 18, zcOsX = 19,
    zcLast = 20,
};

// The library's internal attributes.
enum InternalFileAttributes { attROnly = 0x01, attHidden = 0x02, attSystem = 0x04, attDir = 0x10, attArch = 0x20 };

enum CodePages { cpAnsi = 0, cpOem = 1, cpUtf8 = 65001 };

bool IsPlatformSupported(int code);
std::uint32_t GetAsInternalAttributes(std::uint32_t attributes, int code);  // throws 220
std::uint32_t ConvertToSystem(std::uint32_t attributes, int fromSystem, int toSystem);  // throws 220
unsigned GetDefaultNameCodePage(int code);
unsigned GetDefaultCommentCodePage(int code);
unsigned GetDefaultPasswordCodePage(int code);
void ConvertBufferToString(CZipString &text, const CZipAutoBuffer &buffer, unsigned codePage);
void ConvertStringToBuffer(const char *text, CZipAutoBuffer &buffer, unsigned codePage);
int SlashBackslashChg(CZipString &text, bool toBackslash);
void NormalizePathSeparators(CZipString &text, int systemCode);

} // namespace ZipCompatibility
