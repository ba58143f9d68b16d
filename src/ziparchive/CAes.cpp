/*
 * Encrypts data in place by XOR with a key stream that AES makes from a running counter, in
 * batches that outlive the call. The constructor checks the key length and sets up the OpenSSL
 * contexts; after that Encrypt draws on the stored stream and RefillStream replaces it once it is
 * used up. Counter and stream position live in Impl, so one object serves one continuous run of
 * data and its calls must follow the order of the bytes. The single-block methods leave both
 * alone.
 */
#include "ziparchive/CAes.h"

#include "ziparchive/CZipException.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace ZipArchiveLib {

namespace {
constexpr std::size_t kStreamBlocks = 256;  // key stream made 4 KiB at a time

struct Ciphers {
    const EVP_CIPHER *ecb128 = nullptr, *ecb192 = nullptr, *ecb256 = nullptr;
};

const Ciphers &GetCiphers() {
    static const Ciphers ciphers = [] {
        Ciphers c;
        c.ecb128 = EVP_aes_128_ecb();
        c.ecb192 = EVP_aes_192_ecb();
        c.ecb256 = EVP_aes_256_ecb();
        return c;
    }();
    return ciphers;
}
} // namespace

struct CAes::Impl {
    EVP_CIPHER_CTX *encrypt = EVP_CIPHER_CTX_new();
    // Stays null unless the constructor gets encrypt == false; counter mode needs only the forward
    // cipher in both directions.
    EVP_CIPHER_CTX *decrypt = nullptr;
    std::uint64_t counter = 0;
    unsigned char stream[kStreamBlocks * 16];
    std::size_t streamLength = 0;
    std::size_t position = 0;
    // Also runs when the constructor throws, as mImpl is complete by then. OPENSSL_cleanse wipes
    // the stream because a compiler may drop a plain memset of memory that is about to die.
    ~Impl() {
        EVP_CIPHER_CTX_free(encrypt);
        EVP_CIPHER_CTX_free(decrypt);
        OPENSSL_cleanse(stream, sizeof stream);
    }
};

void CAes::GenerateTables() {
    GetCiphers();
}

CAes::CAes(const char *key, unsigned length, bool encrypt)
    : mImpl(std::make_unique<Impl>()) {
    if (!mImpl->encrypt)
        throw CZipException(CZipException::genericError);
    SetKey(key, length, encrypt);
}

CAes::~CAes() = default;

void CAes::SetKey(const char *key, unsigned length, bool encrypt) {
    const Ciphers &ciphers = GetCiphers();
    const EVP_CIPHER *cipher = length == 16 ? ciphers.ecb128 : length == 24 ? ciphers.ecb192
                                                             : length == 32 ? ciphers.ecb256 : nullptr;
    if (!cipher)
        throw CZipException(CZipException::genericError);
    const auto *bytes = reinterpret_cast<const unsigned char *>(key);
    if (EVP_EncryptInit_ex(mImpl->encrypt, cipher, nullptr, bytes, nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(mImpl->encrypt, 0) != 1)
        throw CZipException(CZipException::genericError);
    if (!encrypt) {
        mImpl->decrypt = EVP_CIPHER_CTX_new();
        // With padding on, OpenSSL would hold back the last full block when decrypting, and
        // DecryptBlock would get 0 bytes instead of 16.
        if (!mImpl->decrypt || EVP_DecryptInit_ex(mImpl->decrypt, cipher, nullptr, bytes, nullptr) != 1
            || EVP_CIPHER_CTX_set_padding(mImpl->decrypt, 0) != 1)
            throw CZipException(CZipException::genericError);
    }
    // An empty stream makes the first Encrypt call refill, and the counter at 0 makes that batch
    // start with block value 1.
    mImpl->counter = 0;
    mImpl->streamLength = mImpl->position = 0;
}

void CAes::RefillStream() {
    unsigned char blocks[kStreamBlocks * 16] = {};
    for (std::size_t b = 0; b < kStreamBlocks; ++b) {
        const std::uint64_t value = ++mImpl->counter;
        // Low byte first: value 258 (0x102) gives the bytes 02 01 and then zeros.
        for (int i = 0; i < 8; ++i)
            blocks[b * 16 + std::size_t(i)] = static_cast<unsigned char>(value >> (8 * i));
    }
    int produced = 0;
    if (EVP_EncryptUpdate(mImpl->encrypt, mImpl->stream, &produced, blocks, int(sizeof blocks)) != 1
        || produced != int(sizeof blocks))
        throw CZipException(CZipException::genericError);
    mImpl->streamLength = sizeof blocks;
    mImpl->position = 0;
}

void CAes::Encrypt(char *buffer, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        if (mImpl->position == mImpl->streamLength)
            RefillStream();
        // On a fresh object, 5000 bytes take 4096 from the first batch and 904 from the second;
        // the next call goes on at position 904.
        const std::size_t n = std::min(length - done, mImpl->streamLength - mImpl->position);
        const unsigned char *stream = mImpl->stream + mImpl->position;
        auto *out = reinterpret_cast<unsigned char *>(buffer + done);
        for (std::size_t i = 0; i < n; ++i)  // a plain loop the compiler vectorises
            out[i] ^= stream[i];
        mImpl->position += n;
        done += n;
    }
}

void CAes::EncryptBlock(const unsigned char in[16], unsigned char out[16]) {
    int produced = 0;
    if (EVP_EncryptUpdate(mImpl->encrypt, out, &produced, in, 16) != 1 || produced != 16)
        throw CZipException(CZipException::genericError);
}

void CAes::DecryptBlock(const unsigned char in[16], unsigned char out[16]) {
    int produced = 0;
    if (!mImpl->decrypt || EVP_DecryptUpdate(mImpl->decrypt, out, &produced, in, 16) != 1 || produced != 16)
        throw CZipException(CZipException::genericError);
}

} // namespace ZipArchiveLib
