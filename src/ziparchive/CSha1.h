#pragma once

#include <cstdint>
#include <memory>

namespace ZipArchiveLib {

// SHA-1 over OpenSSL's libcrypto, for the AES key derivation and the salt pool.
class CSha1 {
public:
    static constexpr unsigned DigestSize = 20;

    CSha1();
    ~CSha1();
    CSha1(const CSha1 &) = delete;
    CSha1 &operator=(const CSha1 &) = delete;

    void Reset();
    void Begin() { Reset(); }
    void Hash(const void *data, std::size_t length);
    void End(unsigned char digest[DigestSize]);

    // The compression function alone: one 64-byte block into a 20-byte state (big-endian words).
    static void Transform(unsigned char state[DigestSize], const unsigned char block[64]);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace ZipArchiveLib
