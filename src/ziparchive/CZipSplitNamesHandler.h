#pragma once

#include "ziparchive/CZipString.h"
#include "ziparchive/ZipTypes.h"

// Names the volume files of a split archive.
class CZipSplitNamesHandler {
public:
    enum Flags { flLast = 1, flExisting = 2 };

    virtual void Initialize(const CZipString &archiveName) { (void)archiveName; }
    // volume counted from 1
    virtual CZipString GetVolumeName(const CZipString &archiveName, ZIP_VOLUME_TYPE volume, int flags) const = 0;
    // 0 when the number cannot be told from the path
    virtual ZIP_VOLUME_TYPE GetVolumeNumber(const CZipString &volumePath) const = 0;
    virtual ~CZipSplitNamesHandler() = default;
};

// Volumes "name.zip.001", "name.zip.002" … when creating; the extension replaced when reading.
class CZipBinSplitNamesHandler : public CZipSplitNamesHandler {
public:
    CZipString GetVolumeName(const CZipString &archiveName, ZIP_VOLUME_TYPE volume, int flags) const override;
    ZIP_VOLUME_TYPE GetVolumeNumber(const CZipString &volumePath) const override;
};

// Volumes "name.z01", "name.z02" … with the last one under the archive's own extension.
class CZipRegularSplitNamesHandler : public CZipSplitNamesHandler {
public:
    void Initialize(const CZipString &archiveName) override;
    CZipString GetVolumeName(const CZipString &archiveName, ZIP_VOLUME_TYPE volume, int flags) const override;
    ZIP_VOLUME_TYPE GetVolumeNumber(const CZipString &) const override { return 0; }

private:
    CZipString m_szExt = "zip";
};
