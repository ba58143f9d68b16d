/*
 * Gathers progress amounts and hands them to Callback in larger portions, so that a costly
 * callback need not run for each small step. Init starts a new action, and RequestLastCallback
 * delivers what is still held back.
 */
#include "ziparchive/CZipActionCallback.h"

void CZipActionCallback::Init(const char *fileName, const char *externalFile) {
    m_szFileInZip = fileName ? fileName : "";
    m_szExternalFile = externalFile ? externalFile : "";
    m_uTotalToProcess = 0;
    m_uProcessed = 0;
    m_iCachedStepCount = 0;
    m_uAccumulatedProgress = 0;
}

bool CZipActionCallback::RequestCallback(ZIP_SIZE_TYPE progress) {
    if (progress == 0)
        return true;
    if (m_iStep <= 1) {
        m_uProcessed += progress;
        return Callback(progress);
    }
    m_uAccumulatedProgress += progress;
    // With m_iStep 3 and requests of 10, the fourth request calls Callback with 40; the count
    // restarts at 1, so the seventh calls it with 30.
    if (m_iCachedStepCount < m_iStep) {
        ++m_iCachedStepCount;
        return true;
    }
    const ZIP_SIZE_TYPE amount = m_uAccumulatedProgress;
    m_iCachedStepCount = 1;
    m_uAccumulatedProgress = 0;
    m_uProcessed += amount;
    return Callback(amount);
}

bool CZipActionCallback::RequestLastCallback(ZIP_SIZE_TYPE progress) {
    m_uAccumulatedProgress += progress;
    const ZIP_SIZE_TYPE amount = m_uAccumulatedProgress;
    m_iCachedStepCount = 0;
    m_uAccumulatedProgress = 0;
    if (amount == 0)
        return true;
    m_uProcessed += amount;
    return Callback(amount);
}

bool CZipActionCallback::CallbackEnd() {
    return RequestLastCallback();
}
