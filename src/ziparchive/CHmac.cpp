/*
 * Computes an HMAC-SHA1 through OpenSSL's EVP_MAC interface. SHA1Key starts a computation, Data
 * adds to it as often as needed and End closes it, so the calls have to come in that order. A
 * libcrypto call that fails becomes a CZipException.
 */
#include "ziparchive/CHmac.h"

#include "ziparchive/CZipException.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>

namespace ZipArchiveLib {

struct CHmac::Impl {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX *context = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    ~Impl() {
        // Either pointer may be null after a failed construction; both free functions accept that.
        EVP_MAC_CTX_free(context);
        EVP_MAC_free(mac);
    }
};

static void Check(int result) {
    if (result != 1)
        throw CZipException(CZipException::genericError);
}

CHmac::CHmac()
    : mImpl(std::make_unique<Impl>()) {
    if (!mImpl->context)
        throw CZipException(CZipException::genericError);
}

CHmac::~CHmac() = default;

void CHmac::SHA1Key(const void *key, std::size_t length) {
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    Check(EVP_MAC_init(mImpl->context, static_cast<const unsigned char *>(key), length, params));
}

void CHmac::Data(const void *data, std::size_t length) {
    Check(EVP_MAC_update(mImpl->context, static_cast<const unsigned char *>(data), length));
}

void CHmac::End(unsigned char *output, std::size_t length) {
    // The whole code lands here first, so a caller who wants 10 bytes needs a buffer of only 10.
    // Asking for more than 20 still copies just 20.
    unsigned char code[EVP_MAX_MD_SIZE];
    std::size_t size = 0;
    Check(EVP_MAC_final(mImpl->context, code, &size, sizeof code));
    std::memcpy(output, code, std::min(length, size));
}

} // namespace ZipArchiveLib
