#pragma once

#include "ziparchive/CZipString.h"
#include "ziparchive/ZipTypes.h"

// Progress of a long action, supplied by a caller and registered with an archive by action type.
// Requests are counted and passed on every m_iStep requests; returning false from Callback asks
// the archive to stop. Not owned by the archive.
class CZipActionCallback {
public:
    enum CallbackType {
        cbNothing = 0,
        cbAdd = 0x0001,
        cbAddTmp = 0x0002,
        cbAddStore = 0x0004,
        cbExtract = 0x0008,
        cbDeleteCnt = 0x0010,
        cbDelete = 0x0020,
        cbTest = 0x0040,
        cbSave = 0x0080,
        cbGet = 0x0100,
        cbModify = 0x0200,
        cbMoveData = 0x0400,
        cbCalculateForMulti = 0x0800,
        cbMultiAdd = 0x1000 | cbAdd,
        cbEncryptPrepare = 0x2000,
        cbEncryptMoveData = 0x4000,
        cbEncrypt = 0x8000,
        cbMultiEncrypt = cbEncryptMoveData | cbEncrypt | cbEncryptPrepare,
        cbNextValue = 0x10000,
        cbAll = cbAdd | cbAddTmp | cbAddStore | cbExtract | cbDeleteCnt | cbDelete | cbTest | cbSave | cbGet
            | cbModify | cbMoveData | cbCalculateForMulti | cbMultiAdd | cbMultiEncrypt,
    };

    virtual ~CZipActionCallback() = default;

    virtual void Init(const char *fileName = nullptr, const char *externalFile = nullptr);
    virtual void SetTotal(ZIP_SIZE_TYPE total) { m_uTotalToProcess = total; m_uProcessed = 0; }
    // Called with the amount since the last call; false asks to stop.
    virtual bool Callback(ZIP_SIZE_TYPE progress) = 0;
    // Flushes what was counted; false asks to stop.
    virtual bool CallbackEnd();
    virtual void CallbackEndAction() {}

    // One request for an amount; false when the callback asks to stop.
    bool RequestCallback(ZIP_SIZE_TYPE progress = 1);
    bool RequestLastCallback(ZIP_SIZE_TYPE progress = 0);

    int m_iType = cbNothing;
    int m_iStep = 1;
    CZipString m_szFileInZip;
    CZipString m_szExternalFile;
    ZIP_SIZE_TYPE m_uTotalToProcess = 0;
    ZIP_SIZE_TYPE m_uProcessed = 0;

protected:
    int m_iCachedStepCount = 0;
    ZIP_SIZE_TYPE m_uAccumulatedProgress = 0;
};
