/*
 * Parses an extra field into a list of separately owned records and writes the list back in the
 * same order. Lookup, CreateNew and Remove work on that list by ID, so a caller can take out
 * records and add new ones before Write. GetTotalSize tells how large the buffer for Write has to
 * be.
 */
#include "ziparchive/CZipExtraField.h"

#include "ziparchive/CZipStorage.h"

#include <algorithm>

std::vector<std::uint16_t> CZipExtraField::m_aNoSizeExtraHeadersID;

bool CZipExtraField::HasSize(std::uint16_t headerID) {
    return std::find(m_aNoSizeExtraHeadersID.begin(), m_aNoSizeExtraHeadersID.end(), headerID)
        == m_aNoSizeExtraHeadersID.end();
}

CZipExtraField &CZipExtraField::operator=(const CZipExtraField &other) {
    if (this == &other)
        return *this;
    m_records.clear();
    for (const auto &record : other.m_records)
        m_records.push_back(std::make_unique<CZipExtraData>(*record));
    return *this;
}

bool CZipExtraField::Read(CZipStorage *storage, std::uint16_t size) {
    m_records.clear();
    if (size == 0)
        return true;
    CZipAutoBuffer buffer(size);
    storage->Read(buffer.GetBuffer(), size, true);
    return ReadBuffer(buffer.GetBuffer(), size);
}

bool CZipExtraField::ReadBuffer(const char *buffer, std::uint16_t size) {
    m_records.clear();
    std::uint32_t offset = 0;
    while (offset < size) {
        auto record = std::make_unique<CZipExtraData>();
        if (!record->Read(buffer + offset, size - offset)) {
            // One bad record discards them all, so a failed read leaves an empty list.
            m_records.clear();
            return false;
        }
        // A record takes at least 2 bytes, so the loop ends; one with a size field and 5 bytes of
        // data moves the offset by 9.
        offset += record->GetTotalSize();
        m_records.push_back(std::move(record));
    }
    return true;
}

void CZipExtraField::Write(char *buffer) const {
    for (const auto &record : m_records)
        buffer += record->Write(buffer);
}

int CZipExtraField::GetTotalSize() const {
    int total = 0;
    for (const auto &record : m_records)
        total += int(record->GetTotalSize());
    return total;
}

void CZipExtraField::RemoveInternalHeaders() {
    for (std::uint16_t id : {idZip64, idNtfs, idZarchive, idUnicodeComment, idUnicodePath, idWinZipAes})
        Remove(id);
}

// Keeps idZip64, which CZipFileHeader looks up while writing the local header and patches later.
void CZipExtraField::RemoveInternalLocalHeaders() {
    for (std::uint16_t id : {idUnicodeComment, idUnicodePath, idWinZipAes})
        Remove(id);
}

void CZipExtraField::Remove(std::uint16_t headerID) {
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                   [headerID](const auto &record) { return record->GetHeaderID() == headerID; }),
                    m_records.end());
}

// Finds the first match, while Remove erases every record of the ID.
CZipExtraData *CZipExtraField::Lookup(std::uint16_t headerID, int *index) const {
    for (std::size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i]->GetHeaderID() == headerID) {
            if (index)
                *index = int(i);
            return m_records[i].get();
        }
    return nullptr;
}

// Appends without looking for an existing record of the same ID, so a caller that wants just one
// removes or looks up first.
CZipExtraData *CZipExtraField::CreateNew(std::uint16_t headerID) {
    m_records.push_back(std::make_unique<CZipExtraData>(headerID));
    return m_records.back().get();
}
