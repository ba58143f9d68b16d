#pragma once

#include "data/storage/IDataStorage.h"
#include "data/storage/ZDataSegmentOwner.h"

#include "base/core/ISavable.h"
#include "base/events/ZEventHandlerHost.h"

#include <QString>
#include <QVector>

#include <memory>

class ZDataValue;
class ZStorageCacheBase;
class ZStringValue;

// While it lives, a cache storage keeps the empty values that an edit leaves at its end; other
// storages are left alone.
class KeepTrailingEmpties {
public:
    explicit KeepTrailingEmpties(IDataStorage *storage);
    ~KeepTrailingEmpties();
    KeepTrailingEmpties(const KeepTrailingEmpties &) = delete;
    KeepTrailingEmpties &operator=(const KeepTrailingEmpties &) = delete;

private:
    ZStorageCacheBase *mCache;
    bool mWasKept;
};

// A stretch of one run: a dependent and an independent storage kept index for index in step, and
// the data-set index at which the stretch begins. Data-set index i is storage index i - start.
// Every edit runs on both storages and rolls the first back when the second refuses, so that the
// two never disagree in length. Owned by its data set, whose read-write lock covers every call.
class ZDataSegment : public ISavable, public ZEventHandlerHost {
public:
    // Takes both storages; the owner only looks.
    ZDataSegment(std::unique_ptr<IDataStorage> dependent, std::unique_ptr<IDataStorage> independent,
                 ZDataSegmentOwner *owner);
    ~ZDataSegment() override;

    ZDataSegment(const ZDataSegment &) = delete;
    ZDataSegment &operator=(const ZDataSegment &) = delete;

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;
    // A new, empty storage of a saved storage type, ready to open itself; null for a type a
    // segment cannot hold.
    static std::unique_ptr<IDataStorage> CreateStorage(int type);

    // What a document's copy in `folder` holds for a storage element (a "DependentStorageElement"
    // or "IndependentStorageElement") before anything is opened: a storage whose file would open
    // without the records the element counts is told, so that the document is refused rather than
    // opened short and saved back with empty records.
    struct FileCheck {
        enum Problem { Fine, Missing, Short, Unreadable };
        Problem problem = Fine;
        QString entry;       // the file as the element names it ("data/<name>"); empty without file
        unsigned named = 0;  // the records the element counts
        unsigned held = 0;   // the whole records the file holds (Short)
    };
    static FileCheck CheckStorageFile(const QDomElement &storage, const QString &folder);

    qint32 GetStartIndex() const { return mStartIndex; }
    void SetStartIndex(qint32 start) { mStartIndex = start; }
    // start + dependent size - 1; IDataStorage::sNoIndex (-1) when unplaced or empty.
    unsigned GetEndIndex() const;
    IDataStorage *GetDependentStorage() const { return mDependent.get(); }
    IDataStorage *GetIndependentStorage() const { return mIndependent.get(); }
    ZDataSegmentOwner *GetOwner() const { return mOwner; }
    void SetOwner(ZDataSegmentOwner *owner) { mOwner = owner; }

    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned index, unsigned &count,
                                               QVector<ZDataValue> &values) const;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned index, unsigned &count,
                                               QVector<ZStringValue> &values) const;
    ZData::DataError::Enum GetTransformedDataRangeAtIndex(unsigned index, unsigned &count, QVector<ZDataValue> &values,
                                                          const ZData::IRangeTransform &transform) const;
    ZData::DataError::Enum ScanDataRangeAtIndex(unsigned index, unsigned &count, ZData::IRangeScan &scan) const;
    ZData::DataError::Enum GetIndependentVarAtIndex(unsigned index, ZDataValue &value) const;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned index, unsigned &count,
                                                          QVector<ZDataValue> &values) const;

    // Where two values are passed, the independent one comes first.
    ZData::DataError::Enum AppendDataValue(const ZDataValue &independent, const ZDataValue &dependent);
    ZData::DataError::Enum AppendDataValue(const ZDataValue &independent, const ZStringValue &dependent);
    ZData::DataError::Enum AppendDataRange(const QVector<ZDataValue> &independent,
                                           const QVector<ZDataValue> &dependent);
    // count (time, value) pairs of doubles from begin, step doubles apart.
    ZData::DataError::Enum AppendRawDataRange(const double *begin, const double *end, int count, int step,
                                              unsigned flags);
    ZData::DataError::Enum SetIntervalEndValue(const ZDataValue &value, bool asPreview);
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &independent,
                                             const ZDataValue &dependent);
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &independent,
                                             const ZStringValue &dependent);
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned index, const QVector<ZDataValue> &independent,
                                                  const QVector<ZDataValue> &dependent);
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &independent,
                                             const ZDataValue &dependent);
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &independent,
                                             const ZStringValue &dependent);
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned index, const QVector<ZDataValue> &independent,
                                                  const QVector<ZDataValue> &dependent);
    // InvalidOperation, with nothing written, when the range reaches past the segment's end or the
    // two storages disagree in length.
    ZData::DataError::Enum ModifyDependentDataRangeAtIndex(unsigned index, const QVector<ZDataValue> &values);
    ZData::DataError::Enum DeleteDataAtIndex(unsigned index);
    ZData::DataError::Enum DeleteDataRange(unsigned first, unsigned last);
    void OffsetIndependentValues(double offset);
    void OffsetDependentValues(double offset);

    // The exclusion operations take and report data-set indexes.
    ZData::DataError::Enum ExcludeDataRange(unsigned first, unsigned count,
                                            QVector<IncludeExcludeRecoveryRec> &recovery);
    ZData::DataError::Enum IncludeDataRange(unsigned first, unsigned count,
                                            QVector<IncludeExcludeRecoveryRec> &recovery);
    bool HasExcludedData() const;
    bool HasExcludedDataInRange(unsigned first, unsigned last) const;
    bool HasNonExcludedDataInRange(unsigned first, unsigned last) const;

    void ClearAllData();
    // first and last are data-set indexes, as the dependent storage reports them.
    void ConvertAllPreviewDataToKeptData(unsigned &first, unsigned &last);
    void DeleteAllPreviewData(unsigned &first, unsigned &last);

    // Each hands back the storage it replaced.
    std::unique_ptr<IDataStorage> ReplaceDependentStorage(std::unique_ptr<IDataStorage> storage);
    std::unique_ptr<IDataStorage> ReplaceIndependentStorage(std::unique_ptr<IDataStorage> storage);

private:
    struct SavedValues;

    bool IsOutside(unsigned index) const;
    template <typename Value>
    ZData::DataError::Enum AppendValue(const ZDataValue &independent, const Value &dependent);
    template <typename InsertDependent, typename InsertIndependent, typename RemoveInserted>
    ZData::DataError::Enum InsertValues(unsigned index, InsertDependent insertDependent,
                                        InsertIndependent insertIndependent, RemoveInserted removeInserted);
    template <typename Value>
    ZData::DataError::Enum InsertValue(unsigned index, const ZDataValue &independent, const Value &dependent);
    template <typename Value>
    ZData::DataError::Enum ModifyValue(unsigned index, const ZDataValue &independent, const Value &dependent);
    template <typename Delete>
    ZData::DataError::Enum DeleteValues(unsigned first, unsigned count, Delete deleteFrom);
    ZData::DataError::Enum ChangeExclusion(unsigned first, unsigned count, bool exclude,
                                           QVector<IncludeExcludeRecoveryRec> &recovery);
    bool AskDependentAboutRange(unsigned first, unsigned last,
                                bool (IDataStorage::*question)(unsigned, unsigned) const) const;
    void RunPreviewOperation(unsigned &first, unsigned &last,
                             void (IDataStorage::*operation)(unsigned &, unsigned &));
    ZData::DataError::Enum SaveDependent(unsigned first, unsigned count, SavedValues &saved) const;
    void WriteBackDependent(unsigned first, const SavedValues &saved);
    void InsertBackDependent(unsigned first, const SavedValues &saved);
    void RollBackDependentTo(unsigned size);
    void PadDependent(unsigned size);
    void SynchronizeSizes();
    ZData::DataError::Enum ToStorageRange(unsigned first, unsigned count, unsigned &storageFirst,
                                          unsigned &storageCount) const;
    void ToDataSetIndexes(QVector<IncludeExcludeRecoveryRec> &recovery, int from) const;

    std::unique_ptr<IDataStorage> mDependent;
    std::unique_ptr<IDataStorage> mIndependent;
    qint32 mStartIndex = -1;
    ZDataSegmentOwner *mOwner = nullptr; // the data set holding this segment
};
