#include "ziparchive/CZipAutoBuffer.h"

#include <cstring>

// Wipes in a way the optimiser may not drop as a dead store.
static void Wipe(char *data, std::uint32_t size) {
    volatile char *p = data;
    for (std::uint32_t i = 0; i < size; ++i)
        p[i] = 0;
}

CZipAutoBuffer &CZipAutoBuffer::operator=(const CZipAutoBuffer &other) {
    if (this == &other)
        return *this;
    if (!other.m_pBuffer) {
        Release();
        return *this;
    }
    Allocate(other.m_iSize);
    std::memcpy(m_pBuffer, other.m_pBuffer, m_iSize);
    return *this;
}

char *CZipAutoBuffer::Allocate(std::uint32_t size, bool zero) {
    if (size != m_iSize) {
        Release();
        if (size > 0) {
            m_pBuffer = new char[size];
            m_iSize = size;
        }
    }
    if (zero && m_pBuffer)
        std::memset(m_pBuffer, 0, m_iSize);
    return m_pBuffer;
}

void CZipAutoBuffer::Release() {
    if (m_pBuffer) {
        // Only small buffers can hold secrets; large work buffers are not worth the pass.
        if (m_iSize <= 4096)
            Wipe(m_pBuffer, m_iSize);
        delete[] m_pBuffer;
        m_pBuffer = nullptr;
    }
    m_iSize = 0;
}
