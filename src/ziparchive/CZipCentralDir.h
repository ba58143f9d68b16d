#pragma once

#include "ziparchive/ZipTypes.h"

class CZipArchive;
class CZipStorage;

// The entries of an open archive and the central directory that lists them.
class CZipCentralDir {
public:
    // Checks that are skipped when their bit is set.
    enum ConsistencyCheck {
        checkNone = 0,
        checkCRC = 0x0001,
        checkLocalMethod = 0x0002,
        checkLocalSizes = 0x0004,
        checkLocalCRC = 0x0008,
        checkLocalFlag = 0x0010,
        checkDataDescriptor = 0x0100,
        checkVolumeEntries = 0x0200,
        checkDecryptionVerifier = 0x0400,
        checkLocalAll = checkLocalMethod | checkLocalSizes | checkLocalCRC | checkLocalFlag,
    };
    // How names and comments are stored.
    enum StringStoreSettings { ssUnicodeExtra = 1, ssUtf8Flag = 2 };

    CZipCentralDir() = default;
    virtual ~CZipCentralDir() = default;
    CZipCentralDir(const CZipCentralDir &) = delete;
    CZipCentralDir &operator=(const CZipCentralDir &) = delete;

    void InitOnCreate(CZipArchive *archive, CZipStorage *storage);

    bool IsIgnoredCheck(int checks) const { return (m_iIgnoredChecks & checks) == checks; }
    int GetStringStoreSettings() const { return m_iStringStoreSettings; }

    CZipStorage *m_pStorage = nullptr;
    CZipArchive *m_pArchive = nullptr;
    int m_iIgnoredChecks = checkDataDescriptor | checkVolumeEntries;
    int m_iStringStoreSettings = ssUtf8Flag;
};
