#pragma once

#include "ziparchive/CZipString.h"

#include <exception>

// The one exception of the zip library: a file, a compression library or the archive's structure
// failed. Thrown by value; the cause is one of the codes below or a system error number.
class CZipException : public std::exception {
public:
    enum ZipErrors {
        noError = 0,
        genericError = 200,
        badZipFile = 201,
        badCrc = 202,
        noCallback = 203,
        noVolumeSize = 204,
        volumeChangeRefused = 205,
        abortedAction = 206,
        abortedSafely = 207,
        nonRemovable = 208,
        tooManyVolumes = 209,
        tooLongData = 211,
        badPassword = 213,
        internalError = 215,
        fileAttributes = 216,
        volumeMissing = 217,
        notRemoved = 218,
        notRenamed = 219,
        platformNotSupported = 220,
        cdirNotFound = 221,
        noZip64 = 222,
        zip64WithBytesBefore = 223,
        aesAuthenticationFailed = 224,
        arrayError = 227,
        memError = 505,
    };

    // The system error number is taken from errno at construction.
    explicit CZipException(int cause = genericError, const char *fileName = nullptr);
    CZipException(int cause, const CZipString &fileName) : CZipException(cause, fileName.c_str()) {}

    const char *what() const noexcept override;

    CZipString m_szFileName;  // the archive, another failing file, or empty
    int m_iCause;
    int m_iSystemError;

private:
    CZipString m_szWhat;
};
