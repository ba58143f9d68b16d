#pragma once

#include "ziparchive/CZipString.h"
#include "ziparchive/ZipTypes.h"

// Supplied by a caller to steer volume changes of a split or spanned archive: it is told which
// volume is needed and why, may change the volume's file name, and refuses by returning false.
class CZipSegmCallback {
public:
    enum SegmCodes {
        scVolumeNeededForRead = 0,
        scVolumeNeededForWrite = 1,
        scFileNameDuplicated = 2,
        scCannotSetVolLabel = 3,
        scFileCreationFailure = 4,
        scFileNotFound = 5,
    };

    virtual ~CZipSegmCallback() = default;
    // neededSpace: bytes to be written, 0 when reading, -1 (all bits) for the last volume.
    virtual bool Callback(ZIP_SIZE_TYPE neededSpace) = 0;

    CZipString m_szExternalFile;  // the volume's file name, which the callback may change
    ZIP_VOLUME_TYPE m_uVolumeNeeded = 0;  // counted from 1
    int m_iCode = 0;
};
