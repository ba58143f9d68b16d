#pragma once

#include "data/storage/IDataStorage.h"

#include "base/core/ISavable.h"

#include <QVector>

#include <vector>

class ZDataValue;

// The attributes of a computed storage's values, kept sparsely: one entry for each index whose
// attribute word is not zero, sorted by index. An index without an entry is neither excluded nor
// preview. Owned by its storage; no locks of its own.
class ZAttributeExceptionList : public ISavable {
public:
    // Ranges never grow the list beyond this many entries, so a damaged count cannot exhaust memory.
    static constexpr unsigned sMaxEntries = 50000000;

    struct Entry {
        quint32 mIndex = 0;
        quint32 mAttributes = 0;
    };

    ZAttributeExceptionList() = default;
    ~ZAttributeExceptionList() override;

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;
    // As the "AttributeExceptionList" child of a storage's element, which only a list with entries
    // writes; opening replaces the entries with the child's, none without one.
    void SaveAsChildOf(QDomElement &parent);
    void OpenChildOf(const QDomElement &parent);

    void Clear();
    // Sets the exclusion attribute for every index first..last; false (nothing changed) when the
    // range would need more than sMaxEntries entries.
    bool Exclude(unsigned first, unsigned last, QVector<IncludeExcludeRecoveryRec> &recovery);
    void Include(unsigned first, unsigned last, QVector<IncludeExcludeRecoveryRec> &recovery);
    void CleanOutEmptyItems();
    bool HasExcludedValue(unsigned first, unsigned last) const;
    // True when an index first..last lacks the exclusion attribute, an index without an entry included.
    bool HasNonExcludedValue(unsigned first, unsigned last) const;
    void RemoveAllPreviewAttributes(unsigned &first, unsigned &last);
    // ORs the word of index, without its kind byte, into the value's flag word.
    void ApplyAttributes(unsigned index, ZDataValue &value) const;
    void ApplyAttributes(unsigned first, QVector<ZDataValue> &values) const;
    void StoreAttributes(unsigned index, const ZDataValue &value);
    void StoreAttributes(unsigned first, const QVector<ZDataValue> &values);
    // Every index first..last gets the word attributes (0 deletes their entries); false when the
    // range would need more than sMaxEntries entries.
    bool StoreAttributes(unsigned first, unsigned last, unsigned attributes);
    // The storage deleted the values first..last: their entries go and later ones move down.
    void DeleteDataAttributeRange(unsigned first, unsigned last);
    // The storage inserted count values at index: later entries move up.
    void AdjustIndexesForDataCacheInsertion(unsigned index, unsigned count);

    bool IsEmpty() const { return mEntries.empty(); }
    int GetEntryCount() const { return static_cast<int>(mEntries.size()); }
    const std::vector<Entry> &GetEntries() const { return mEntries; }
    // sNoIndex for an empty list.
    unsigned GetLowestIndex() const;
    unsigned GetHighestIndex() const;
    int GetPreviewCount() const { return mPreviewCount; }
    // The word of index, 0 when it has no entry.
    unsigned GetAttributes(unsigned index) const;

private:
    std::vector<Entry>::iterator LowerBound(unsigned index);
    std::vector<Entry>::const_iterator LowerBound(unsigned index) const;
    void StoreWord(unsigned index, quint32 word);
    void RecountPreview();

    std::vector<Entry> mEntries; // ascending by index
    qint32 mPreviewCount = 0;    // entries carrying the preview attribute
};
