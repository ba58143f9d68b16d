/*
 * Keeps a growable block of heap memory that is read, written and positioned like a file. One
 * position is shared by reading, writing and seeking, while the data length, tracked apart from
 * the allocated size, marks where reading ends. Writes and seeks beyond the allocation go through
 * Grow, which may move the block, so a pointer into it must not be kept across them.
 */
#include "ziparchive/CZipMemFile.h"

#include "ziparchive/CZipException.h"

#include <cstdlib>
#include <cstring>

CZipMemFile::CZipMemFile(std::size_t growBy, std::size_t initialSize)
    : m_nGrowBy(growBy) {
    if (initialSize > 0)
        Grow(initialSize);
}

// The buffer must come from malloc, since Grow passes it to realloc and the destructor may free
// it. Its whole size counts as data already present.
CZipMemFile::CZipMemFile(char *buffer, std::size_t size, std::size_t growBy, bool autoDelete)
    : m_nGrowBy(growBy)
    , m_nBufSize(size)
    , m_nDataSize(size)
    , m_lpBuf(buffer)
    , m_bAutoDelete(autoDelete) {}

CZipMemFile::~CZipMemFile() {
    if (m_bAutoDelete)
        std::free(m_lpBuf);
}

void CZipMemFile::Grow(std::size_t size) {
    if (m_nBufSize >= size)
        return;
    // No step, or a size no allocation can meet (and whose rounding would overflow).
    if (m_nGrowBy == 0 || size > (std::size_t(-1) >> 2))
        throw CZipException(CZipException::memError);
    std::size_t newSize = m_nBufSize;
    // Whole steps, but never one at a time for a large jump.
    const std::size_t steps = (size - newSize + m_nGrowBy - 1) / m_nGrowBy;
    // With 10 bytes held, a step of 4 and 17 wanted, two steps are added, giving 18.
    newSize += steps * m_nGrowBy;
    char *grown = static_cast<char *>(std::realloc(m_lpBuf, newSize));
    // A failed realloc leaves the old block valid and still held in m_lpBuf.
    if (!grown)
        throw CZipException(CZipException::memError);
    m_lpBuf = grown;
    m_nBufSize = newSize;
}

void CZipMemFile::SetLength(ZIP_FILE_USIZE length) {
    if (m_nBufSize < length)
        Grow(std::size_t(length));
    else
        m_nPos = std::size_t(length);
    m_nDataSize = std::size_t(length);
}

unsigned CZipMemFile::Read(void *buffer, unsigned size) {
    // The position can lie past the data after a seek; returning here also keeps the subtraction
    // below from wrapping.
    if (m_nPos >= m_nDataSize)
        return 0;
    const std::size_t n = std::min<std::size_t>(size, m_nDataSize - m_nPos);
    std::memcpy(buffer, m_lpBuf + m_nPos, n);
    m_nPos += n;
    return unsigned(n);
}

void CZipMemFile::Write(const void *buffer, unsigned size) {
    if (size == 0)
        return;
    if (m_nPos > (std::size_t(-1) >> 2))
        throw CZipException(CZipException::memError);
    if (m_nPos + size > m_nBufSize)
        Grow(m_nPos + size);
    std::memcpy(m_lpBuf + m_nPos, buffer, size);
    m_nPos += size;
    // Overwriting inside existing data leaves the length unchanged.
    if (m_nPos > m_nDataSize)
        m_nDataSize = m_nPos;
}

ZIP_FILE_USIZE CZipMemFile::Seek(ZIP_FILE_SIZE offset, int from) {
    ZIP_FILE_SIZE newPos;
    switch (from) {
    case begin:
        if (offset < 0)
            throw CZipException(CZipException::memError);
        newPos = offset;
        break;
    case current:
    case end: {
        const ZIP_FILE_SIZE base = ZIP_FILE_SIZE(from == current ? m_nPos : m_nDataSize);
        if (offset < 0 && -offset > base)
            throw CZipException(CZipException::memError);
        newPos = base + offset;
        break;
    }
    default:
        return m_nPos;
    }
    // Only the allocation grows here; the data length waits for a write.
    if (std::size_t(newPos) > m_nBufSize)
        Grow(std::size_t(newPos));  // throws before the position changes
    m_nPos = std::size_t(newPos);
    return m_nPos;
}

void CZipMemFile::Close() {
    if (m_bAutoDelete)
        std::free(m_lpBuf);
    m_lpBuf = nullptr;
    // With the step zeroed, a later non-empty write throws from Grow.
    m_nGrowBy = m_nPos = m_nBufSize = m_nDataSize = 0;
}
