#pragma once

#include "ziparchive/CZipExtraData.h"

#include <memory>
#include <vector>

class CZipStorage;

// The ordered list of extra-field records of one local header or central record.
class CZipExtraField {
public:
    // Records of these IDs are handled by the library itself.
    enum HeaderIDs : std::uint16_t {
        idZip64 = 0x0001,
        idNtfs = 0x000A,
        idZarchive = 0x5A4C,
        idUnicodeComment = 0x6375,
        idUnicodePath = 0x7075,
        idWinZipAes = 0x9901,
    };

    // IDs whose records carry no size; none here.
    static std::vector<std::uint16_t> m_aNoSizeExtraHeadersID;
    static bool HasSize(std::uint16_t headerID);

    CZipExtraField() = default;
    CZipExtraField(const CZipExtraField &other) { *this = other; }
    CZipExtraField &operator=(const CZipExtraField &other);

    bool Read(CZipStorage *storage, std::uint16_t size);
    // Parses records from bytes already in memory.
    bool ReadBuffer(const char *buffer, std::uint16_t size);
    void Write(char *buffer) const;
    int GetTotalSize() const;
    bool Validate() const { return GetTotalSize() <= 0xFFFF; }

    void RemoveInternalHeaders();
    void RemoveInternalLocalHeaders();
    void Remove(std::uint16_t headerID);
    CZipExtraData *Lookup(std::uint16_t headerID, int *index = nullptr) const;
    CZipExtraData *CreateNew(std::uint16_t headerID);
    void Clear() { m_records.clear(); }

    int GetCount() const { return int(m_records.size()); }
    CZipExtraData *GetAt(int index) const { return m_records[std::size_t(index)].get(); }

private:
    std::vector<std::unique_ptr<CZipExtraData>> m_records;
};
