#pragma once

#include "data/storage/ZDataCache.h"

namespace ZData {
class IDataRead;
}

// A numeric cache whose records may stand for values of another reader: a record with the
// reference attribute (0x200) holds an index into the reader. A data bundle's input keeps its
// aligned buffer in one, so aligned values refer to the source data set instead of copying it.
// Saves and opens nothing; the reader is not owned and is read in bounded steps.
//
// Like the other storages it takes no lock: its owner guards it, and the reader guards itself.
class ZReferenceCache : public ZDataCache {
public:
    using ZDataCache::GetDataAtIndex;
    using ZDataCache::GetDataRangeAtIndex;

    // How many consecutive reader values one step reads at most.
    static constexpr unsigned sReadStep = 4096;
    // Records read and resolved at once by GetNonPreviewDataSize.
    static constexpr unsigned sChunk = 100000;

    explicit ZReferenceCache(ZData::IDataRead *reader);
    ~ZReferenceCache() override;

    int GetStorageType() const override;
    void Save(QDomElement &) override {}
    void Open(QDomElement &) override {}
    std::unique_ptr<IDataStorage> Clone() const override { return nullptr; }
    std::unique_ptr<ZStorageCacheBase> CreateLikeCache() const override;
    void DeleteTrailingEmptyValues() override {}

    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    unsigned GetNonPreviewDataSize() const override;

    // The referenced index of the nearest reference at or after index (forward) or at or before it;
    // -1 when there is none.
    int GetReferenceIndexAtIndex(unsigned index, bool forward) const;
    // From the last record back, the first reference to the value's number; -1 when none.
    int GetIndexOfValidReference(const ZDataValue &value) const;

    // The reader's index a reference record names; false for a number no index can be (negative,
    // not finite, 2^32 or more).
    static bool ReferencedIndex(const ZDataValue &record, unsigned &index);

private:
    ZData::IDataRead *mReader; // not owned
};
