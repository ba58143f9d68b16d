#pragma once

#include "ziparchive/CZipCryptograph.h"

#include <cstddef>
#include <memory>

namespace ZipArchiveLib {
class CAes;
class CHmac;
class CRandomPool;
}

// WinZip AES entries (AE-1 and AE-2 with 128, 192 or 256-bit keys): a salt and a password
// verifier before the data, counter-mode AES over it, and ten bytes of HMAC-SHA1 after it.
class CZipAesCryptograph : public CZipCryptograph {
public:
    static constexpr unsigned VerifierSize = 2;
    static constexpr unsigned AuthenticationSize = 10;
    static constexpr unsigned Iterations = 1000;

    explicit CZipAesCryptograph(int strength);  // 1 to 3; others throw 200
    ~CZipAesCryptograph() override;

    bool InitDecode(CZipAutoBuffer &password, CZipFileHeader &file, CZipStorage &storage, bool ignoreCheck) override;
    void InitEncode(CZipAutoBuffer &password, CZipFileHeader &file, CZipStorage &storage) override;
    void Decode(char *buffer, std::uint32_t size) override;
    void Encode(char *buffer, std::uint32_t size) override;
    void FinishDecode(CZipFileHeader &file, CZipStorage &storage) override;
    void FinishEncode(CZipFileHeader &file, CZipStorage &storage) override;
    bool CanHandle(int method) override { return method == m_iStrength; }
    virtual ZipArchiveLib::CAes *CreateAes(const char *key, unsigned length, bool encrypt);

    static unsigned GetSaltSize(int strength) { return GetAesSaltSize(strength); }
    static unsigned GetKeySize(int strength) { return 8 * unsigned(strength) + 8; }
    // PBKDF2 with HMAC-SHA1 (RFC 2898).
    static void DeriveKey(const char *password, std::size_t passwordLength, const unsigned char *salt,
                          std::size_t saltLength, unsigned iterations, unsigned char *output, std::size_t outputLength);

    static ZipArchiveLib::CRandomPool &m_pool();

private:
    void Prepare(CZipAutoBuffer &password, const unsigned char *salt, unsigned char verifier[VerifierSize], bool encrypt);

    int m_iStrength;
    std::unique_ptr<ZipArchiveLib::CAes> m_pAes;
    std::unique_ptr<ZipArchiveLib::CHmac> m_hmac;
};
