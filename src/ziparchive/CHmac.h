#pragma once

#include <cstddef>
#include <memory>

namespace ZipArchiveLib {

// HMAC-SHA1 over OpenSSL's libcrypto: the authentication code of AES entries.
class CHmac {
public:
    CHmac();
    ~CHmac();
    CHmac(const CHmac &) = delete;
    CHmac &operator=(const CHmac &) = delete;

    void SHA1Key(const void *key, std::size_t length);
    void Data(const void *data, std::size_t length);
    // The first length bytes of the 20-byte code.
    void End(unsigned char *output, std::size_t length);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace ZipArchiveLib
