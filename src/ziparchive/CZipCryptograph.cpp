/*
 * Maps an encryption method to the bytes it adds to an entry and to a new object that the caller
 * must delete.
 */
#include "ziparchive/CZipCryptograph.h"

#include "ziparchive/CZipAesCryptograph.h"
#include "ziparchive/CZipCrc32Cryptograph.h"
#include "ziparchive/CZipException.h"

unsigned CZipCryptograph::GetAesSaltSize(int strength) {
    if (!IsWinZipAesEncryption(strength))
        throw CZipException(CZipException::genericError);
    return 4 * unsigned(strength) + 4;
}

unsigned CZipCryptograph::GetEncryptedInfoSize(int method) {
    if (method == encStandard)
        return 12;
    // AES-128 costs 8 + 12 = 20 bytes, AES-256 costs 16 + 12 = 28.
    if (IsWinZipAesEncryption(method))
        return GetAesSaltSize(method) + 12;
    return 0;
}

CZipCryptograph *CZipCryptograph::CreateCryptograph(int method) {
    if (method == encNone)
        return nullptr;
    if (IsWinZipAesEncryption(method))
        return new CZipAesCryptograph(method);
    return new CZipCrc32Cryptograph;
}
