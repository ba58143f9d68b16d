#pragma once

#include <cstdint>

// An owned byte array with its length: names, comments, passwords, extra fields and the input
// and output buffers of the library. The bytes are wiped before the array is freed or replaced,
// because a buffer may hold a password.
class CZipAutoBuffer {
public:
    CZipAutoBuffer() = default;
    explicit CZipAutoBuffer(std::uint32_t size, bool zero = false) { Allocate(size, zero); }
    CZipAutoBuffer(const CZipAutoBuffer &other) { *this = other; }
    CZipAutoBuffer &operator=(const CZipAutoBuffer &other);
    virtual ~CZipAutoBuffer() { Release(); }

    // Reallocates only when the size differs (old bytes are dropped); 0 leaves no array.
    char *Allocate(std::uint32_t size, bool zero = false);
    void Release();

    std::uint32_t GetSize() const { return m_iSize; }
    bool IsAllocated() const { return m_pBuffer != nullptr; }
    char *GetBuffer() const { return m_pBuffer; }
    operator char *() const { return m_pBuffer; }

private:
    char *m_pBuffer = nullptr;
    std::uint32_t m_iSize = 0;
};
