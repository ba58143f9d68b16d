#pragma once

#include "data/core/ZStringValue.h"
#include "data/storage/ZStorageCacheBase.h"

#include <QVector>

// The storage of texts. Records vary in length, so the texts live in memory as a list and the whole
// list is written into the cache file after every change; the file exists so that the texts travel
// with the document, and opening reads the list back from it. Text columns are typed by hand, so
// rewriting them all costs little.
class ZStringCache : public ZStorageCacheBase {
public:
    // The overloads this class leaves to its base stay visible.
    using ZStorageCacheBase::GetIndexOfAnyData;
    using ZStorageCacheBase::GetIndexOfData;

    // Size of the record of an empty text: flag word and length.
    static constexpr unsigned sEmptyTextRecordSize = 8;
    // Inserts and replacements never fill the list beyond this many texts.
    static constexpr unsigned sMaxTexts = 50000000;

    ZStringCache();
    explicit ZStringCache(bool keepTrailingEmptyValues);
    ~ZStringCache() override;

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;
    int GetStorageType() const override;
    bool IsStringStorage() const override { return true; }
    std::unique_ptr<IDataStorage> Clone() const override;
    void ClearCache() override;

    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZStringValue> &values) const override;
    unsigned GetIndexOfData(const ZStringValue &value) const override;
    unsigned GetIndexOfAnyData(const ZStringValue &value) const override;

    ZData::DataError::Enum AddData(const ZDataValue &value) override;
    ZData::DataError::Enum AddData(const ZStringValue &value) override;
    ZData::DataError::Enum AddDataRange(const QVector<ZDataValue> &values) override;
    ZData::DataError::Enum AddDataRange(const QVector<ZStringValue> &values) override;
    ZData::DataError::Enum AddRawDataRange(const double *begin, const double *end, int count, int step,
                                           unsigned flags) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &value) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZStringValue &value) override;
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned index, const QVector<ZDataValue> &values) override;
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned index,
                                                  const QVector<ZStringValue> &values) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &value) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZStringValue &value) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned index, const QVector<ZDataValue> &values) override;
    ZData::DataError::Enum DeleteDataAtIndex(unsigned index) override;
    ZData::DataError::Enum DeleteDataRange(unsigned first, unsigned last) override;
    ZData::DataError::Enum ExcludeDataRange(unsigned first, unsigned count,
                                            QVector<IncludeExcludeRecoveryRec> &recovery) override;
    ZData::DataError::Enum IncludeDataRange(unsigned first, unsigned count,
                                            QVector<IncludeExcludeRecoveryRec> &recovery) override;
    bool HasExcludedData() const override;
    bool HasExcludedDataInRange(unsigned first, unsigned last) const override;
    bool HasNonExcludedDataInRange(unsigned first, unsigned last) const override;

    bool HasFixedRecordSize() const override { return false; }
    std::unique_ptr<ZStorageCacheBase> CreateLikeCache() const override;
    void DeleteTrailingEmptyValues() override;

    // Writes the records of all texts into the file; the file lags behind when it cannot grow.
    void MirrorMixedStorageToFixedStorage();
    // Reads the record count's texts from the file, ending at the last whole record.
    void ExtractMixedStorageFromFixedStorage();

protected:
    void DiscardRecords() override;

private:
    // Mirrors the texts into the file: from the first changed one on, or all of them.
    ZData::DataError::Enum FinishChange(int firstChanged = 0);
    // Writes the texts from index on after the file's records before it; all of them when those
    // are not known to be in the file.
    void MirrorFrom(int index);
    // Writes one changed text over its record when its length is the same.
    bool RewriteRecordInPlace(int index);
    ZData::DataError::Enum ChangeExclusion(unsigned first, unsigned count, bool exclude,
                                           QVector<IncludeExcludeRecoveryRec> &recovery);
    bool AnyTextInRange(unsigned first, unsigned last, bool excluded) const;
    void FillTo(unsigned index);

    QVector<ZStringValue> mTexts;
    // Appending or retyping a text writes only what changed: the file offsets of the records
    // 0..mMirrored (one past the last), which are in the file as they are in mTexts.
    std::vector<quint32> mOffsets;
    int mMirrored = 0;
    bool mTrimming = false;
};
