/*
 * Encrypts and authenticates single entries with keys derived from a password. InitEncode or
 * InitDecode handles the salt and verifier and calls Prepare to make fresh AES and HMAC objects;
 * Encode or Decode then runs over the data in place, and FinishEncode or FinishDecode deals with
 * the authentication code. These steps must run in that order, because each reads or writes the
 * storage where the previous one stopped.
 */
#include "ziparchive/CZipAesCryptograph.h"

#include "ziparchive/CAes.h"
#include "ziparchive/CHmac.h"
#include "ziparchive/CRandomPool.h"
#include "ziparchive/CZipAutoBuffer.h"
#include "ziparchive/CZipException.h"
#include "ziparchive/CZipFileHeader.h"
#include "ziparchive/CZipStorage.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

ZipArchiveLib::CRandomPool &CZipAesCryptograph::m_pool() {
    static ZipArchiveLib::CRandomPool pool;  // made once, on first use, safely across threads
    return pool;
}

CZipAesCryptograph::CZipAesCryptograph(int strength)
    : m_iStrength(strength) {
    if (!IsWinZipAesEncryption(strength))
        throw CZipException(CZipException::genericError);
}

CZipAesCryptograph::~CZipAesCryptograph() = default;

ZipArchiveLib::CAes *CZipAesCryptograph::CreateAes(const char *key, unsigned length, bool encrypt) {
    return new ZipArchiveLib::CAes(key, length, encrypt);
}

void CZipAesCryptograph::DeriveKey(const char *password, std::size_t passwordLength, const unsigned char *salt,
                                   std::size_t saltLength, unsigned iterations, unsigned char *output,
                                   std::size_t outputLength) {
    // SHA-1 yields 20 bytes per PBKDF2 block, so the 66 bytes needed for a 256-bit key take four
    // blocks, each with the full number of iterations.
    if (PKCS5_PBKDF2_HMAC(password, int(passwordLength), salt, int(saltLength), int(iterations), EVP_sha1(),
                          int(outputLength), output)
        != 1)
        throw CZipException(CZipException::genericError);
}

void CZipAesCryptograph::Prepare(CZipAutoBuffer &password, const unsigned char *salt,
                                 unsigned char verifier[VerifierSize], bool encrypt) {
    const unsigned keySize = GetKeySize(m_iStrength);
    // One derivation gives three parts in a row. For strength 3 the key size is 32, so bytes 0 to
    // 31 are the AES key, 32 to 63 the HMAC key and 64 to 65 the verifier.
    std::vector<unsigned char> material(2 * keySize + VerifierSize);
    DeriveKey(password.GetBuffer() ? password.GetBuffer() : "", password.GetSize(), salt, GetSaltSize(m_iStrength),
              Iterations, material.data(), material.size());
    m_pAes.reset();
    m_pAes.reset(CreateAes(reinterpret_cast<const char *>(material.data()), keySize, encrypt));
    m_hmac = std::make_unique<ZipArchiveLib::CHmac>();
    m_hmac->SHA1Key(material.data() + keySize, keySize);
    std::memcpy(verifier, material.data() + 2 * keySize, VerifierSize);
    OPENSSL_cleanse(material.data(), material.size());
}

void CZipAesCryptograph::InitEncode(CZipAutoBuffer &password, CZipFileHeader &file, CZipStorage &storage) {
    const unsigned saltSize = GetSaltSize(m_iStrength);
    // Sixteen bytes hold the longest WinZip salt, the one that goes with 256-bit keys.
    unsigned char salt[16];
    m_pool().GetRandom(salt, saltSize);
    unsigned char verifier[VerifierSize];
    Prepare(password, salt, verifier, true);
    storage.Write(salt, saltSize, false);
    storage.Write(verifier, VerifierSize, false);
    // The entry's packed size counts the encryption's own bytes too: these here, and the ten of
    // FinishEncode.
    file.m_uComprSize += saltSize + VerifierSize;
}

bool CZipAesCryptograph::InitDecode(CZipAutoBuffer &password, CZipFileHeader &file, CZipStorage &storage,
                                    bool ignoreCheck) {
    (void)file;
    const unsigned saltSize = GetSaltSize(m_iStrength);
    unsigned char salt[16];
    storage.Read(salt, saltSize, false);
    unsigned char verifier[VerifierSize];
    Prepare(password, salt, verifier, false);
    unsigned char stored[VerifierSize];
    storage.Read(stored, VerifierSize, false);
    // Two bytes let about one wrong password in 65536 pass; such a case shows up later, in
    // FinishDecode or the CRC.
    return ignoreCheck || std::memcmp(stored, verifier, VerifierSize) == 0;
}

void CZipAesCryptograph::Encode(char *buffer, std::uint32_t size) {
    // The HMAC covers the encrypted bytes, so encryption comes first here and the HMAC comes first
    // in Decode, before the buffer is overwritten.
    m_pAes->Encrypt(buffer, size);
    m_hmac->Data(buffer, size);
}

void CZipAesCryptograph::Decode(char *buffer, std::uint32_t size) {
    m_hmac->Data(buffer, size);
    // Counter mode XORs the data with a key stream, so the same operation encrypts and decrypts.
    m_pAes->Encrypt(buffer, size);
}

void CZipAesCryptograph::FinishEncode(CZipFileHeader &file, CZipStorage &storage) {
    unsigned char code[AuthenticationSize];
    m_hmac->End(code, AuthenticationSize);
    storage.Write(code, AuthenticationSize, false);
    file.m_uComprSize += AuthenticationSize;
}

void CZipAesCryptograph::FinishDecode(CZipFileHeader &file, CZipStorage &storage) {
    (void)file;
    unsigned char expected[AuthenticationSize], stored[AuthenticationSize];
    m_hmac->End(expected, AuthenticationSize);
    storage.Read(stored, AuthenticationSize, false);
    // Compares in a time that does not depend on where the bytes differ.
    if (CRYPTO_memcmp(expected, stored, AuthenticationSize) != 0)
        throw CZipException(CZipException::aesAuthenticationFailed,
                            storage.m_pFile ? storage.m_pFile->GetFilePath() : CZipString());
}
