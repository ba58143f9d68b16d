#pragma once

// Encryption of entry data; the method codes are those of the archive and its headers.
class CZipCryptograph {
public:
    enum EncryptionMethod { encStandard = 0, encWinZipAes128 = 1, encWinZipAes192 = 2, encWinZipAes256 = 3, encNone = 255 };

    static bool IsWinZipAesEncryption(int method) { return method >= encWinZipAes128 && method <= encWinZipAes256; }
    // Bytes that encryption adds to an entry: header, verifier and authentication code.
    static unsigned GetEncryptedInfoSize(int method);
    // The salt of an AES entry: 8, 12 or 16 bytes; another strength throws 200.
    static unsigned GetAesSaltSize(int strength);
};
