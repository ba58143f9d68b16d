/*
 * Converts one record between its bytes in an extra field and an ID with a data buffer. One flag,
 * looked up by ID, says whether a two-byte size follows the ID, so that Read, Write and
 * GetTotalSize agree.
 */
#include "ziparchive/CZipExtraData.h"

#include "ziparchive/CZipExtraField.h"
#include "ziparchive/ZipBytes.h"

#include <cstring>

CZipExtraData::CZipExtraData(std::uint16_t headerID)
    : m_bHasSize(CZipExtraField::HasSize(headerID))
    , m_uHeaderID(headerID) {}

bool CZipExtraData::Read(const char *buffer, std::uint32_t size) {
    if (size < 2)
        return false;
    m_uHeaderID = ZipBytes::Get16(buffer);
    m_bHasSize = CZipExtraField::HasSize(m_uHeaderID);
    std::uint32_t dataSize;
    std::uint32_t offset = 2;
    if (m_bHasSize) {
        if (size < 4)
            return false;
        dataSize = ZipBytes::Get16(buffer + 2);
        offset = 4;
    } else {
        // Without a size field the record claims all the bytes that are left.
        dataSize = size - 2;
    }
    // With 10 bytes left and a stated size of 7, 7 > 10 - 4 fails.
    if (dataSize > size - offset)
        return false;  // the record runs past its field
    m_data.Allocate(dataSize);
    if (dataSize)
        std::memcpy(m_data.GetBuffer(), buffer + offset, dataSize);
    return true;
}

// The caller must supply GetTotalSize() bytes.
std::uint32_t CZipExtraData::Write(char *buffer) const {
    ZipBytes::Put16(buffer, m_uHeaderID);
    std::uint32_t offset = 2;
    if (m_bHasSize) {
        ZipBytes::Put16(buffer + 2, std::uint16_t(m_data.GetSize()));
        offset = 4;
    }
    if (m_data.GetSize())
        std::memcpy(buffer + offset, m_data.GetBuffer(), m_data.GetSize());
    return offset + m_data.GetSize();
}
