/*
 * Wraps a libcrypto digest context for ordinary SHA-1 hashing, and apart from it offers the bare
 * compression step that works on a caller's state. The constructor leaves the object ready for
 * Hash.
 */
#include "ziparchive/CSha1.h"

#include "ziparchive/CZipException.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace ZipArchiveLib {

struct CSha1::Impl {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ~Impl() { EVP_MD_CTX_free(context); }
};

CSha1::CSha1()
    : mImpl(std::make_unique<Impl>()) {
    if (!mImpl->context)
        throw CZipException(CZipException::genericError);
    Reset();
}

CSha1::~CSha1() = default;

void CSha1::Reset() {
    if (EVP_DigestInit_ex(mImpl->context, EVP_sha1(), nullptr) != 1)
        throw CZipException(CZipException::genericError);
}

void CSha1::Hash(const void *data, std::size_t length) {
    if (EVP_DigestUpdate(mImpl->context, data, length) != 1)
        throw CZipException(CZipException::genericError);
}

// Once this has run the context takes no more data until Reset or Begin starts a new digest.
void CSha1::End(unsigned char digest[DigestSize]) {
    unsigned size = 0;
    if (EVP_DigestFinal_ex(mImpl->context, digest, &size) != 1 || size != DigestSize)
        throw CZipException(CZipException::genericError);
}

void CSha1::Transform(unsigned char state[DigestSize], const unsigned char block[64]) {
    // The pool mixes with the bare compression function, which only the low-level API offers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    SHA_CTX context;
    // Sets up the context's bookkeeping; the starting words it also sets are overwritten below by
    // the caller's state.
    SHA1_Init(&context);
    unsigned *words[5] = {&context.h0, &context.h1, &context.h2, &context.h3, &context.h4};
    // Bytes become words with the highest first, whatever the machine's byte order: 01 02 03 04
    // gives 0x01020304, and the loop after the transform reverses this.
    for (int i = 0; i < 5; ++i)
        *words[i] = (unsigned(state[4 * i]) << 24) | (unsigned(state[4 * i + 1]) << 16)
            | (unsigned(state[4 * i + 2]) << 8) | unsigned(state[4 * i + 3]);
    SHA1_Transform(&context, block);
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b)
            state[4 * i + b] = static_cast<unsigned char>(*words[i] >> (24 - 8 * b));
#pragma GCC diagnostic pop
}

} // namespace ZipArchiveLib
