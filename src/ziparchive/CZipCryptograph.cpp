#include "ziparchive/CZipCryptograph.h"

#include "ziparchive/CZipException.h"

unsigned CZipCryptograph::GetAesSaltSize(int strength) {
    if (!IsWinZipAesEncryption(strength))
        throw CZipException(CZipException::genericError);
    return 4 * unsigned(strength) + 4;
}

unsigned CZipCryptograph::GetEncryptedInfoSize(int method) {
    if (method == encStandard)
        return 12;
    if (IsWinZipAesEncryption(method))
        return GetAesSaltSize(method) + 12;
    return 0;
}

CZipCryptograph *CZipCryptograph::CreateCryptograph(int method) {
    (void)method;
    return nullptr;  // TODO(zip encryption): the cryptographs come with encrypted-entry support
}
