#pragma once

#include "ziparchive/CZipAutoBuffer.h"

#include <cstdint>

// One record of an extra field: ID, size (unless the ID is a size-less one) and data.
class CZipExtraData {
public:
    CZipExtraData() = default;
    explicit CZipExtraData(std::uint16_t headerID);

    // Reads one record from at most size bytes; false when it runs past them.
    bool Read(const char *buffer, std::uint32_t size);
    // Writes the record; returns the bytes written.
    std::uint32_t Write(char *buffer) const;
    std::uint32_t GetTotalSize() const { return m_data.GetSize() + 2 + (m_bHasSize ? 2 : 0); }
    std::uint16_t GetHeaderID() const { return m_uHeaderID; }
    bool HasSize() const { return m_bHasSize; }

    CZipAutoBuffer m_data;

private:
    bool m_bHasSize = true;
    std::uint16_t m_uHeaderID = 0;
};
