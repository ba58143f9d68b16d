/*
 * Reads and writes integers of 16, 32 and 64 bits low byte first, one byte at a time, so neither
 * the host's byte order nor the alignment of the pointer matters. The caller must provide the full
 * width of the field at the pointer.
 */
#pragma once

#include <cstdint>
#include <cstring>

// Little-endian fields of zip records.
namespace ZipBytes {
inline std::uint16_t Get16(const char *p) {
    // Unsigned bytes keep a value of 0x80 or more from being sign-extended into the higher bits;
    // 34 12 gives 0x1234.
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return std::uint16_t(b[0] | (b[1] << 8));
}
inline std::uint32_t Get32(const char *p) {
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
}
inline std::uint64_t Get64(const char *p) {
    return std::uint64_t(Get32(p)) | (std::uint64_t(Get32(p + 4)) << 32);
}
inline void Put16(char *p, std::uint16_t v) {
    p[0] = char(v);
    p[1] = char(v >> 8);
}
inline void Put32(char *p, std::uint32_t v) {
    Put16(p, std::uint16_t(v));
    Put16(p + 2, std::uint16_t(v >> 16));
}
inline void Put64(char *p, std::uint64_t v) {
    Put32(p, std::uint32_t(v));
    Put32(p + 4, std::uint32_t(v >> 32));
}
inline bool SameSignature(const char *p, const char *signature) {
    return std::memcmp(p, signature, 4) == 0;
}
} // namespace ZipBytes
