#pragma once

#include <cstdint>

class CZipAutoBuffer;
class CZipFileHeader;
class CZipStorage;

// Encryption of entry data: writes or reads its header in front of the data and its trailer
// after it, and transforms the data in place as the compressor passes it through.
class CZipCryptograph {
public:
    enum EncryptionMethod { encStandard = 0, encWinZipAes128 = 1, encWinZipAes192 = 2, encWinZipAes256 = 3, encNone = 255 };

    // None for 255; AES for 1 to 3; the traditional scheme for any other method.
    static CZipCryptograph *CreateCryptograph(int method);
    static bool IsWinZipAesEncryption(int method) { return method >= encWinZipAes128 && method <= encWinZipAes256; }
    // Bytes that encryption adds to an entry: header, verifier and authentication code.
    static unsigned GetEncryptedInfoSize(int method);
    // The salt of an AES entry: 8, 12 or 16 bytes; another strength throws 200.
    static unsigned GetAesSaltSize(int strength);

    CZipCryptograph() = default;
    CZipCryptograph(const CZipCryptograph &) = delete;
    CZipCryptograph &operator=(const CZipCryptograph &) = delete;

    // Reads the header; false for a wrong password unless ignoreCheck.
    virtual bool InitDecode(CZipAutoBuffer &password, CZipFileHeader &file, CZipStorage &storage, bool ignoreCheck) = 0;
    virtual void InitEncode(CZipAutoBuffer &password, CZipFileHeader &file, CZipStorage &storage) = 0;
    virtual void Decode(char *buffer, std::uint32_t size) = 0;
    virtual void Encode(char *buffer, std::uint32_t size) = 0;
    virtual void FinishDecode(CZipFileHeader &file, CZipStorage &storage) { (void)file, (void)storage; }
    virtual void FinishEncode(CZipFileHeader &file, CZipStorage &storage) { (void)file, (void)storage; }
    virtual bool CanHandle(int method) = 0;
    virtual ~CZipCryptograph() = default;
};
