#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ZipArchiveLib {

// AES (128, 192 or 256-bit keys) over OpenSSL's libcrypto, with the counter mode of WinZip AES
// entries: a 16-byte block whose first eight bytes count up as a little-endian integer from 1.
class CAes {
public:
    // A key of 16, 24 or 32 bytes; another length throws 200.
    CAes(const char *key, unsigned length, bool encrypt);
    ~CAes();
    CAes(const CAes &) = delete;
    CAes &operator=(const CAes &) = delete;

    // Fetches the ciphers once; the library has no tables of its own to build.
    static void GenerateTables();

    // Counter mode, in place; the same call decrypts.
    void Encrypt(char *buffer, std::size_t length);
    // One block, for checks against published vectors.
    void EncryptBlock(const unsigned char in[16], unsigned char out[16]);
    void DecryptBlock(const unsigned char in[16], unsigned char out[16]);

private:
    void SetKey(const char *key, unsigned length, bool encrypt);
    void RefillStream();

    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace ZipArchiveLib
