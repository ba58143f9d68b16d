/*
 * Builds the message once in the constructor, so that what() just returns a pointer into the
 * object and cannot throw.
 */
#include "ziparchive/CZipException.h"

#include <cerrno>
#include <string>

CZipException::CZipException(int cause, const char *fileName)
    : m_szFileName(fileName ? fileName : "")
    , m_iCause(cause)
    , m_iSystemError(errno) {
    m_szWhat = "zip error " + std::to_string(cause);
    if (!m_szFileName.empty())
        m_szWhat += " (" + m_szFileName + ")";
}

const char *CZipException::what() const noexcept {
    return m_szWhat.c_str();
}
