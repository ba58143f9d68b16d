/*
 * Translates file attributes, text and path separators between host systems. Attributes go through
 * one internal form: ToInternal decodes the source system's bits and FromInternal encodes them for
 * the target, so a new system needs one branch in each rather than one for each pair. Text is
 * copied byte for byte between strings and buffers, and only cpOem adds a conversion in place by
 * ZipPlatform::AnsiOem.
 */
#include "ziparchive/ZipCompatibility.h"

#include "ziparchive/CZipException.h"
#include "ziparchive/ZipPlatform.h"

#include <cstring>

namespace ZipCompatibility {

static bool IsIdentitySystem(int code) {
    return code == zcDosFat || code == zcOs2Hpfs || code == zcNtfs || code == zcMvs;
}

bool IsPlatformSupported(int code) {
    return IsIdentitySystem(code) || code == zcUnix || code == zcMacintosh || code == zcLast;
}

// Read-only comes from a missing owner write bit, and hidden from neither group nor others being
// able to read. A plain file without owner execute gets attArch: 0100644 gives 0x20, 0100444 gives
// 0x21, and the directory 040755 gives 0x10.
static std::uint32_t UnixToInternal(std::uint32_t mode) {
    std::uint32_t attributes = 0;
    if (mode & 0x4000)
        attributes |= attDir;
    if (!(mode & 0200))
        attributes |= attROnly;
    if (!(mode & 0x4000) && !(mode & 0100))
        attributes |= attArch;
    if (!(mode & 040) && !(mode & 04))
        attributes |= attHidden;
    return attributes;
}

// Not an exact inverse of UnixToInternal: 0x10 gives 040775, whatever the directory's mode was
// before, and a file gets no execute bits, so 0100755 comes back as 0100664.
static std::uint32_t InternalToUnix(std::uint32_t attributes) {
    std::uint32_t mode = (attributes & attHidden) ? 0400 : 0444;
    if (!(attributes & attROnly))
        mode |= 0220;
    mode |= (attributes & attDir) ? 040111 : 0100000;
    return mode;
}

static std::uint32_t ToInternal(std::uint32_t attributes, int code) {
    if (IsIdentitySystem(code))
        return attributes;
    if (code == zcMacintosh || code == zcLast)
        return attributes & (attROnly | attDir);
    if (code == zcUnix)
        return UnixToInternal(attributes);
    throw CZipException(CZipException::platformNotSupported);
}

static std::uint32_t FromInternal(std::uint32_t attributes, int code) {
    if (IsIdentitySystem(code))
        return attributes;
    if (code == zcMacintosh || code == zcLast)
        return attributes & (attROnly | attDir);
    if (code == zcUnix)
        return InternalToUnix(attributes);
    throw CZipException(CZipException::platformNotSupported);
}

std::uint32_t GetAsInternalAttributes(std::uint32_t attributes, int code) {
    // Codes above zcLast pass through unchanged, while unsupported ones up to it, such as zcAmiga,
    // throw in ToInternal.
    if (code > zcLast)
        return attributes;
    return ToInternal(attributes, code);
}

std::uint32_t ConvertToSystem(std::uint32_t attributes, int fromSystem, int toSystem) {
    // Equal systems return before the lossy trip through the internal form, and so do not throw
    // even for an unsupported code.
    if (fromSystem > zcLast || toSystem > zcLast || fromSystem == toSystem)
        return attributes;
    return FromInternal(ToInternal(attributes, fromSystem), toSystem);
}

unsigned GetDefaultNameCodePage(int code) {
    if (code == zcUnix || code == zcMacintosh || code == zcLast)
        return cpUtf8;
    if (code == zcDosFat || code == zcNtfs)
        return cpOem;
    return cpAnsi;
}

unsigned GetDefaultCommentCodePage(int code) {
    return code == zcUnix || code == zcMacintosh || code == zcLast ? cpUtf8 : cpAnsi;
}

unsigned GetDefaultPasswordCodePage(int code) {
    return GetDefaultCommentCodePage(code);
}

void ConvertBufferToString(CZipString &text, const CZipAutoBuffer &buffer, unsigned codePage) {
    // The explicit length keeps zero bytes inside the buffer. A null buffer must come with size 0,
    // since "" stands in for it.
    text.assign(buffer.GetBuffer() ? buffer.GetBuffer() : "", buffer.GetSize());
    if (codePage == cpOem)
        ZipPlatform::AnsiOem(text.data(), std::uint32_t(text.size()), false);
}

void ConvertStringToBuffer(const char *text, CZipAutoBuffer &buffer, unsigned codePage) {
    // Null text counts as empty. The buffer gets exactly the text's bytes, without a terminator,
    // so readers must use its size.
    const std::size_t length = text ? std::strlen(text) : 0;
    buffer.Allocate(std::uint32_t(length));
    if (length)
        std::memcpy(buffer.GetBuffer(), text, length);
    if (codePage == cpOem && length)
        ZipPlatform::AnsiOem(buffer.GetBuffer(), buffer.GetSize(), true);
}

// Changes one kind of separator only and returns how many it replaced: "a/b/c" to backslashes
// gives 2.
int SlashBackslashChg(CZipString &text, bool toBackslash) {
    const char from = toBackslash ? '/' : '\\';
    const char to = toBackslash ? '\\' : '/';
    int count = 0;
    for (char &c : text)
        if (c == from) {
            c = to;
            ++count;
        }
    return count;
}

void NormalizePathSeparators(CZipString &text, int systemCode) {
    SlashBackslashChg(text, systemCode == zcDosFat || systemCode == zcNtfs);
}

} // namespace ZipCompatibility
