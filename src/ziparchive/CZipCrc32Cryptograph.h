/*
 * Carries the cipher's running state in three 32-bit keys that last as long as the object.
 * InitDecode or InitEncode must therefore come before the first Decode or Encode, and the data
 * must pass through in order.
 */
#pragma once

#include "ziparchive/CZipCryptograph.h"

#include <cstdint>

// The traditional PKWARE encryption of the zip format: weak, kept for archives from elsewhere.
class CZipCrc32Cryptograph : public CZipCryptograph {
public:
    // CZipCryptograph::GetEncryptedInfoSize returns the same 12 for encStandard; the two must
    // agree.
    static constexpr unsigned HeaderSize = 12;

    bool InitDecode(CZipAutoBuffer &password, CZipFileHeader &file, CZipStorage &storage, bool ignoreCheck) override;
    void InitEncode(CZipAutoBuffer &password, CZipFileHeader &file, CZipStorage &storage) override;
    void Decode(char *buffer, std::uint32_t size) override;
    void Encode(char *buffer, std::uint32_t size) override;
    bool CanHandle(int method) override { return method == encStandard; }
    ~CZipCrc32Cryptograph() override;

private:
    void CryptInitKeys(const CZipAutoBuffer &password);
    void CryptUpdateKeys(char c);
    char CryptDecryptByte() const;

    std::uint32_t m_keys[3] = {0, 0, 0};
};
