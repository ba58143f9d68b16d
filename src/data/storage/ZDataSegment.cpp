/*
 * Holds the points of one stretch of a data set as two storages, one of dependent and one of
 * independent values, that have to stay equal in length. Callers pass data-set indexes; the
 * methods check them against mStartIndex, subtract it and hand storage indexes on. Appends,
 * inserts, replacements and deletions go to the dependent storage first and then to the
 * independent one; when the second refuses, the dependent side is put back from its old length or
 * from saved values. Replacements and deletions end by fitting the independent length to the
 * dependent one. A start index of -1 makes indexed calls answer InvalidIndex, while appends do not
 * look at it.
 */
#include "data/storage/ZDataSegment.h"

#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZIndexCache.h"
#include "data/storage/ZIntervalCache.h"
#include "data/storage/ZModelRangeCache.h"
#include "data/storage/ZStagingFiles.h"
#include "data/storage/ZStringCache.h"

#include "base/module/ZModuleInstance.h"

#include <QDataStream>
#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

using namespace ZData::DataError;

namespace {

// These names are part of the saved documents. After a change here OpenStorage would find no child
// in an existing document and would silently keep the storage it has.
const QString sDependentElement = QStringLiteral("DependentStorageElement");
const QString sIndependentElement = QStringLiteral("IndependentStorageElement");
const QString sStorageTypeAttribute = QStringLiteral("StorageType");
constexpr unsigned sNoIndex = IDataStorage::sNoIndex;

// Text and numeric storages take different value types, so the empty value has to be chosen by
// kind. Padding and size matching both go through here.
ZData::DataError::Enum AddEmptyValue(IDataStorage &storage) {
    if (storage.IsStringStorage())
        return storage.AddData(ZStringValue());
    return storage.AddData(ZDataValue());
}

// A new storage of the saved kind, or null for a kind a segment cannot hold.
std::unique_ptr<IDataStorage> CreateStorage(const QDomElement &element) {
    bool ok = true;
    // A missing attribute reads as type 0; text that is not a whole number gives null instead of a
    // guessed storage.
    const int type = element.attribute(sStorageTypeAttribute, QStringLiteral("0")).toInt(&ok);
    if (!ok)
        return nullptr;
    // Documents of an earlier format mark text columns this way.
    if (type == ZData::StorageType::DataCache &&
        element.attribute(QStringLiteral("DataCacheStorageType")) == QLatin1String("-1"))
        return std::make_unique<ZStringCache>();
    return ZDataSegment::CreateStorage(type);
}

// The type number is put on the child because CreateStorage needs it to pick the class when the
// document is opened. A missing storage leaves no child at all, and OpenStorage accepts that.
void SaveStorage(IDataStorage *storage, const QString &name, QDomElement &element) {
    if (!storage) {
        qDebug() << "ZDataSegment::Save: no storage for" << name;
        return;
    }
    QDomElement child = element.ownerDocument().createElement(name);
    child.setAttribute(sStorageTypeAttribute, storage->GetStorageType());
    storage->Save(child);
    element.appendChild(child);
}

// Without a child of that name the present storage stays. With one, the old storage is destroyed
// on assignment, and an unknown type leaves the pointer null, so that reads and edits answer
// UnitializedStorage afterwards.
void OpenStorage(std::unique_ptr<IDataStorage> &storage, const QString &name, QDomElement &element) {
    QDomElement child = element.firstChildElement(name);
    if (child.isNull())
        return;
    storage = CreateStorage(child);
    if (storage)
        storage->Open(child);
    else
        qDebug() << "ZDataSegment::Open: unknown storage type" << child.attribute(sStorageTypeAttribute)
                 << "for" << name;
}

} // namespace

// Switches trimming off for the lifetime of this object. A storage that is no cache, or a null
// one, makes the cast null and the guard does nothing. The setting is read before it is changed,
// so that the destructor can restore it.
KeepTrailingEmpties::KeepTrailingEmpties(IDataStorage *storage)
    : mCache(dynamic_cast<ZStorageCacheBase *>(storage))
    , mWasKept(mCache && mCache->GetKeepTrailingEmptyValues()) {
    if (mCache)
        mCache->SetKeepTrailingEmptyValues(true);
}

// Restores the former setting instead of plain false, so that guards can be nested. The guard does
// not own the cache, which therefore must not be replaced or destroyed before the guard goes.
KeepTrailingEmpties::~KeepTrailingEmpties() {
    if (mCache)
        mCache->SetKeepTrailingEmptyValues(mWasKept);
}

// Dependent values taken before an edit, exactly as stored, so that a rollback restores them.
struct ZDataSegment::SavedValues {
    // Tells which of the two vectors was filled; the other one stays empty.
    bool mTexts = false;
    QVector<ZDataValue> mNumbers;
    QVector<ZStringValue> mStrings;
};

// Takes over both storages without comparing their lengths. Either may be null, which the methods
// test for on each call.
ZDataSegment::ZDataSegment(std::unique_ptr<IDataStorage> dependent, std::unique_ptr<IDataStorage> independent,
                           ZDataSegmentOwner *owner)
    : mDependent(std::move(dependent))
    , mIndependent(std::move(independent))
    , mOwner(owner) {}

ZDataSegment::~ZDataSegment() = default;

// The last index that holds a value, in data-set terms and inclusive: a start of 10 with 5 values
// gives 14. A missing dependent storage, an unset start and a segment without values all give
// sNoIndex.
unsigned ZDataSegment::GetEndIndex() const {
    if (!mDependent) {
        qDebug() << "ZDataSegment::GetEndIndex: No Dependent Cache Found";
        return sNoIndex;
    }
    const unsigned size = mDependent->GetDataSize();
    if (mStartIndex == -1 || size == 0)
        return sNoIndex;
    // The sum is formed in 64 bits, because in 32 bits a high start could wrap round to a small
    // end. It is capped one below sNoIndex, so that a real end is not mistaken for "no index".
    const quint64 end = static_cast<quint64>(static_cast<quint32>(mStartIndex)) + size - 1;
    return end >= sNoIndex ? sNoIndex - 1 : static_cast<unsigned>(end);
}

// An empty segment (end index -1) passes its indexes on; its storages answer InvalidIndex.
bool ZDataSegment::IsOutside(unsigned index) const {
    // A false answer also guarantees that index - mStartIndex does not wrap, which the callers
    // rely on when they subtract. With a start of 10 and 5 values, 9 and 15 are outside and 10 to
    // 14 are inside.
    return mStartIndex == -1 || index < static_cast<unsigned>(mStartIndex) || index > GetEndIndex();
}

// These type numbers are what documents keep in their StorageType attribute, so a new kind of
// storage needs a case here before it can be opened again. Callers must be ready for null.
std::unique_ptr<IDataStorage> ZDataSegment::CreateStorage(int type) {
    switch (type) {
    case ZData::StorageType::DataCache:
        return std::make_unique<ZDataCache>();
    case ZData::StorageType::IntervalCache:
        return std::make_unique<ZIntervalCache>();
    case ZData::StorageType::ModelRangeCache:
        return std::make_unique<ZModelRangeCache>();
    case ZData::StorageType::IndexCache:
        return std::make_unique<ZIndexCache>();
    case ZData::StorageType::StringCache:
        return std::make_unique<ZStringCache>();
    default:
        return nullptr;
    }
}

// Compares the number of records an element names with the whole records its file holds, without
// making a storage. named is the claimed count, held the count found, never above named; problem
// is set when something is amiss.
ZDataSegment::FileCheck ZDataSegment::CheckStorageFile(const QDomElement &storage, const QString &folder) {
    FileCheck check;
    bool ok = true;
    const int type = storage.attribute(sStorageTypeAttribute, QStringLiteral("0")).toInt(&ok);
    // Only the caches keep their records in a file; the computed storages have none.
    if (!ok || (type != ZData::StorageType::DataCache && type != ZData::StorageType::StringCache))
        return check;
    const bool texts = type == ZData::StorageType::StringCache ||
                       storage.attribute(QStringLiteral("DataCacheStorageType")) == QLatin1String("-1");
    check.entry = storage.attribute(QStringLiteral("FileName"));
    // Entries written with Windows separators are brought to one form, so that the path test and
    // the lookup work alike on every platform.
    check.entry.replace(QLatin1Char('\\'), QLatin1Char('/'));
    check.named = storage.attribute(QStringLiteral("DataCacheDataSize")).toUInt(&ok);
    if (!ok)
        check.named = 0;
    // Nothing counted, nothing to lose: an element without records may name no file, or one that
    // is gone (a later growth makes it anew).
    if (check.named == 0)
        return check;
    if (check.entry.isEmpty()) {
        check.problem = FileCheck::Missing;
        return check;
    }
    // This has to come before the entry is joined to the folder: an entry that is not a plain
    // relative path is refused before the disk is touched.
    if (!ZStagingFiles::IsPlainRelativePath(ZModuleInstance::Data, check.entry)) {
        check.problem = FileCheck::Unreadable;
        return check;
    }
    const QFileInfo info(folder + QLatin1Char('/') + check.entry);
    // QFileInfo::exists follows links, so a link to nothing would count as missing. The second
    // test lets such a link through to the check below, which reports it as Unreadable.
    if (!info.exists() && !info.isSymLink()) {
        check.problem = FileCheck::Missing;
        return check;
    }
    QFile file(info.filePath());
    // The order matters: open runs last and so is tried on nothing but a regular file that is no
    // link. The file opened here is the one measured and read below.
    if (info.isSymLink() || !info.isFile() || !file.open(QIODevice::ReadOnly)) {
        check.problem = FileCheck::Unreadable;
        return check;
    }
    const qint64 size = file.size();
    if (!texts) {
        // The division drops a record cut off at the end. With 12 records named, a file of ten and
        // a half gives 10 held and ends as Short; a file of 20 gives 12 held and no problem, since
        // surplus records are ignored.
        const quint64 held = quint64(size) / ZStorageCacheBase::sNumericRecordSize;
        check.held = unsigned(std::min<quint64>(held, check.named));
    } else {
        // A text's record: its flag word, its length in bytes and its UTF-16 characters.
        QDataStream in(&file);
        // QDataStream reads big-endian unless told otherwise, which would garble the flag words
        // and lengths.
        in.setByteOrder(QDataStream::LittleEndian);
        // Byte position of the next record, advanced by hand. Text records differ in length, so
        // they have to be walked one by one instead of being derived from the file size.
        qint64 at = 0;
        // Stops once the named count is reached or when the bytes left cannot hold even the fixed
        // part of a record.
        while (check.held < check.named && size - at >= qint64(ZStringCache::sEmptyTextRecordSize)) {
            quint32 flags = 0;
            qint32 length = 0;
            in >> flags >> length;
            // The length is tested before anything is skipped by it. It counts bytes, so 6 means
            // three UTF-16 characters and an odd number cannot be a text. If 6 is read with 4
            // bytes left, the record is cut off and is not counted.
            if (in.status() != QDataStream::Ok || length < 0 || length % 2 != 0 ||
                length > size - at - qint64(ZStringCache::sEmptyTextRecordSize))
                break;
            at += ZStringCache::sEmptyTextRecordSize + length;
            in.skipRawData(length);
            ++check.held;
        }
    }
    if (check.held < check.named)
        check.problem = FileCheck::Short;
    return check;
}

// After the swap the parameter holds the former storage, so ownership passes to the caller, who
// can put it back later. Lengths are neither compared nor adjusted here; the caller has to supply
// a storage that fits the other one.
std::unique_ptr<IDataStorage> ZDataSegment::ReplaceDependentStorage(std::unique_ptr<IDataStorage> storage) {
    std::swap(mDependent, storage);
    return storage;
}

std::unique_ptr<IDataStorage> ZDataSegment::ReplaceIndependentStorage(std::unique_ptr<IDataStorage> storage) {
    std::swap(mIndependent, storage);
    return storage;
}

// ---- reads ----

ZData::DataError::Enum ZDataSegment::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    // Tested before the index, because IsOutside asks GetEndIndex, which logs a message when there
    // is no dependent storage.
    if (!mDependent)
        return UnitializedStorage;
    if (IsOutside(index))
        return InvalidIndex;
    return mDependent->GetDataAtIndex(index - static_cast<unsigned>(mStartIndex), value);
}

ZData::DataError::Enum ZDataSegment::GetDataAtIndex(unsigned index, ZStringValue &value) const {
    if (!mDependent)
        return UnitializedStorage;
    if (IsOutside(index))
        return InvalidIndex;
    return mDependent->GetDataAtIndex(index - static_cast<unsigned>(mStartIndex), value);
}

ZData::DataError::Enum ZDataSegment::GetDataRangeAtIndex(unsigned index, unsigned &count,
                                                         QVector<ZDataValue> &values) const {
    if (!mDependent)
        return UnitializedStorage;
    // Only the start of the range is checked here. count goes on by reference, so what the storage
    // makes of it is what the caller sees.
    if (IsOutside(index))
        return InvalidIndex;
    return mDependent->GetDataRangeAtIndex(index - static_cast<unsigned>(mStartIndex), count, values);
}

ZData::DataError::Enum ZDataSegment::GetDataRangeAtIndex(unsigned index, unsigned &count,
                                                         QVector<ZStringValue> &values) const {
    if (!mDependent)
        return UnitializedStorage;
    if (IsOutside(index))
        return InvalidIndex;
    return mDependent->GetDataRangeAtIndex(index - static_cast<unsigned>(mStartIndex), count, values);
}

ZData::DataError::Enum ZDataSegment::GetTransformedDataRangeAtIndex(unsigned index, unsigned &count,
                                                                    QVector<ZDataValue> &values,
                                                                    const ZData::IRangeTransform &transform) const {
    if (!mDependent)
        return UnitializedStorage;
    if (IsOutside(index))
        return InvalidIndex;
    return mDependent->GetTransformedDataRangeAtIndex(index - static_cast<unsigned>(mStartIndex), count, values,
                                                      transform);
}

ZData::DataError::Enum ZDataSegment::ScanDataRangeAtIndex(unsigned index, unsigned &count,
                                                          ZData::IRangeScan &scan) const {
    if (!mDependent)
        return UnitializedStorage;
    if (IsOutside(index))
        return InvalidIndex;
    return mDependent->ScanDataRangeAtIndex(index - static_cast<unsigned>(mStartIndex), count, scan);
}

ZData::DataError::Enum ZDataSegment::GetIndependentVarAtIndex(unsigned index, ZDataValue &value) const {
    // The dependent storage is needed even though only an independent value is read: the segment's
    // bounds are derived from the dependent size.
    if (!mDependent || !mIndependent)
        return UnitializedStorage;
    if (IsOutside(index))
        return InvalidIndex;
    return mIndependent->GetDataAtIndex(index - static_cast<unsigned>(mStartIndex), value);
}

ZData::DataError::Enum ZDataSegment::GetIndependentDataRangeAtIndex(unsigned index, unsigned &count,
                                                                    QVector<ZDataValue> &values) const {
    if (!mDependent || !mIndependent)
        return UnitializedStorage;
    if (IsOutside(index))
        return InvalidIndex;
    return mIndependent->GetDataRangeAtIndex(index - static_cast<unsigned>(mStartIndex), count, values);
}

// ---- rollback helpers ----

ZData::DataError::Enum ZDataSegment::SaveDependent(unsigned first, unsigned count, SavedValues &saved) const {
    // Set before the early return, because the functions that put values back choose their vector
    // by it. The range is in storage indexes, and the caller has already made sure that there is a
    // dependent storage.
    saved.mTexts = mDependent->IsStringStorage();
    if (count == 0)
        return NoError;
    // count is this function's own copy, so a storage that changes it does not alter the caller's
    // number.
    if (saved.mTexts)
        return mDependent->GetDataRangeAtIndex(first, count, saved.mStrings);
    // A numeric cache hands out its numbers with its offset added; keep the stored ones.
    if (const auto *cache = dynamic_cast<const ZDataCache *>(mDependent.get())) {
        // The vector needs its full size first, since the records are copied straight into its
        // memory. Going through the ordinary read instead would bring the offset into the saved
        // numbers, and writing them back would not restore the stored ones.
        saved.mNumbers.resize(static_cast<int>(count));
        // A value's representation is its record.
        return cache->CopyRawRecords(first, count, reinterpret_cast<uchar *>(saved.mNumbers.data()));
    }
    return mDependent->GetDataRangeAtIndex(first, count, saved.mNumbers);
}

// Undoes a replacement by overwriting in place; values that a deletion took out go through
// InsertBackDependent instead. With nothing saved it does nothing.
void ZDataSegment::WriteBackDependent(unsigned first, const SavedValues &saved) {
    if (!saved.mTexts) {
        if (!saved.mNumbers.isEmpty())
            mDependent->ModifyDataRangeAtIndex(first, saved.mNumbers);
        return;
    }
    // The edit may have made a cache drop values at its end, so a place at or past the present
    // size has to be inserted again. For example, after a trim from 5 values to 4, the text at
    // index 4 is inserted while the one at 3 is overwritten.
    for (int i = 0; i < saved.mStrings.size(); ++i) {
        const unsigned at = first + static_cast<unsigned>(i);
        if (at < mDependent->GetDataSize())
            mDependent->ModifyDataAtIndex(at, saved.mStrings.at(i));
        else
            mDependent->InsertDataAtIndex(at, saved.mStrings.at(i));
    }
}

// After a deletion the later values have moved down into the gap. The saved ones must therefore be
// inserted, which moves the later ones up again; overwriting would destroy them.
void ZDataSegment::InsertBackDependent(unsigned first, const SavedValues &saved) {
    if (saved.mTexts)
        mDependent->InsertDataRangeAtIndex(first, saved.mStrings);
    else
        mDependent->InsertDataRangeAtIndex(first, saved.mNumbers);
}

// A cache trims the empty values at its end after deletions and edits; a rollback puts back as
// many empty values as that took, so that the two storages stay equal in length.
void ZDataSegment::PadDependent(unsigned size) {
    if (mDependent->IsComputedStorage())
        return;
    // The break matters: a storage that refuses the empty value would not grow, and the loop would
    // not end.
    while (mDependent->GetDataSize() < size) {
        if (AddEmptyValue(*mDependent) != NoError)
            break;
    }
}

// Works in both directions. Back to 8 from 11 deletes 8 to 10; if the cache then trims itself to
// 6, because the values before were empty too, two empty values are added again.
void ZDataSegment::RollBackDependentTo(unsigned size) {
    const unsigned now = mDependent->GetDataSize();
    if (now > size)
        mDependent->DeleteDataRange(size, now - 1);
    PadDependent(size);
}

// Computed independent storages follow the dependent length. Between two caches, trimming of
// trailing empty values on one side drops the same points on the other side.
void ZDataSegment::SynchronizeSizes() {
    if (!mDependent || !mIndependent)
        return;
    // The dependent length is the one that rules; the independent side is fitted to it.
    const unsigned size = mDependent->GetDataSize();
    if (mIndependent->IsComputedStorage()) {
        mIndependent->SetDataSize(size);
        return;
    }
    if (mDependent->IsComputedStorage())
        return;
    // With 8 dependent values, 10 independent ones lose indexes 8 and 9, and 6 get two empty
    // values. The loop also refills what the deletion may have trimmed beyond its range.
    const unsigned independentSize = mIndependent->GetDataSize();
    if (independentSize > size)
        mIndependent->DeleteDataRange(size, independentSize - 1);
    while (mIndependent->GetDataSize() < size) {
        if (AddEmptyValue(*mIndependent) != NoError)
            break;
    }
}

// ---- appends ----

template <typename Value>
ZData::DataError::Enum ZDataSegment::AppendValue(const ZDataValue &independent, const Value &dependent) {
    if (!mDependent || !mIndependent)
        return UnitializedStorage;
    // Read before the first write, as it is the length to return to. If the dependent storage
    // refuses, the independent one has not been touched.
    const unsigned oldSize = mDependent->GetDataSize();
    ZData::DataError::Enum result = mDependent->AddData(dependent);
    if (result != NoError)
        return result;
    result = mIndependent->AddData(independent);
    if (result != NoError)
        RollBackDependentTo(oldSize);
    return result;
}

ZData::DataError::Enum ZDataSegment::AppendDataValue(const ZDataValue &independent,
                                                     const ZDataValue &dependent) {
    return AppendValue(independent, dependent);
}

ZData::DataError::Enum ZDataSegment::AppendDataValue(const ZDataValue &independent,
                                                     const ZStringValue &dependent) {
    return AppendValue(independent, dependent);
}

ZData::DataError::Enum ZDataSegment::AppendDataRange(const QVector<ZDataValue> &independent,
                                                     const QVector<ZDataValue> &dependent) {
    if (!mDependent || !mIndependent)
        return UnitializedStorage;
    // Unequal ranges are refused before anything is written, since otherwise some values would be
    // left without a partner.
    if (independent.size() != dependent.size()) {
        qDebug() << "ZDataSegment::AppendDataRange:" << independent.size() << "independent values for"
                 << dependent.size() << "dependent ones";
        return InvalidValue;
    }
    const unsigned oldSize = mDependent->GetDataSize();
    ZData::DataError::Enum result = mDependent->AddDataRange(dependent);
    if (result == NoError)
        result = mIndependent->AddDataRange(independent);
    // Unlike the single append, this also rolls back when the dependent storage itself failed,
    // which covers a range that was added only in part.
    if (result != NoError)
        RollBackDependentTo(oldSize);
    return result;
}

// Reads pairs from one array: the independent value comes first, its dependent value directly
// after it, and the next pair starts step doubles further on. With a step of 3 and a count of 2,
// the independent values are at 0 and 3, the dependent ones at 1 and 4.
ZData::DataError::Enum ZDataSegment::AppendRawDataRange(const double *begin, const double *end, int count,
                                                        int step, unsigned flags) {
    if (!mDependent || !mIndependent)
        return UnitializedStorage;
    // Both storages must find every pair whole, or they would take different counts.
    const std::ptrdiff_t available = begin && end > begin ? end - begin : 0;
    // The last dependent value lies at (count - 1) * step + 1 and must be inside the array. Three
    // pairs with a step of 2 give 5, so six doubles are enough and five are refused. A step below
    // 2 would make pairs overlap. The product is formed in 64 bits, and a count of 0 is let
    // through before the subtraction could wrap.
    if (count < 0 || step < 2 ||
        (count > 0 && (static_cast<quint64>(count) - 1) * static_cast<unsigned>(step) + 1 >=
                          static_cast<quint64>(available))) {
        qDebug() << "ZDataSegment::AppendRawDataRange: bad pairs" << count << step << available;
        return InvalidValue;
    }
    const unsigned oldSize = mDependent->GetDataSize();
    ZData::DataError::Enum result = mDependent->AddRawDataRange(begin + 1, end, count, step, flags);
    if (result == NoError)
        result = mIndependent->AddRawDataRange(begin, end, count, step, flags);
    if (result != NoError)
        RollBackDependentTo(oldSize);
    return result;
}

ZData::DataError::Enum ZDataSegment::SetIntervalEndValue(const ZDataValue &value, bool asPreview) {
    if (!mDependent || !mIndependent)
        return UnitializedStorage;
    const unsigned oldSize = mDependent->GetDataSize();
    ZData::DataError::Enum result = mDependent->SetIntervalEndValue(value, asPreview);
    if (result == NoError)
        result = mIndependent->SetIntervalEndValue(value, asPreview);
    // Takes away values the call added before the failure: with 5 values before and 6 now, index 5
    // is deleted.
    if (result != NoError && mDependent->GetDataSize() > oldSize)
        mDependent->DeleteDataRange(oldSize, mDependent->GetDataSize() - 1);
    return result;
}

// ---- inserts ----

// The insert functions take the storage index; removeInserted(first) takes the new dependent values
// back out when the independent storage refuses its own.
template <typename InsertDependent, typename InsertIndependent, typename RemoveInserted>
ZData::DataError::Enum ZDataSegment::InsertValues(unsigned index, InsertDependent insertDependent,
                                                  InsertIndependent insertIndependent,
                                                  RemoveInserted removeInserted) {
    if (!mDependent || !mIndependent)
        return UnitializedStorage;
    // There is no upper bound on purpose: an index past the end is passed on, and the storages
    // fill the gap with empty values.
    if (mStartIndex == -1 || index < static_cast<unsigned>(mStartIndex))
        return InvalidIndex;
    const unsigned d = index - static_cast<unsigned>(mStartIndex);
    const unsigned oldSize = mDependent->GetDataSize();
    ZData::DataError::Enum result = insertDependent(d);
    if (result != NoError) {
        // It may have appended empty fill values before it failed.
        if (d >= oldSize)
            RollBackDependentTo(oldSize);
        return result;
    }
    result = insertIndependent(d);
    if (result != NoError) {
        // Past the end, the insert appended fill values and the new ones: all go.
        if (d < oldSize) {
            // Only the new values go, and the old ones behind them move back. Their removal can
            // make the cache trim empty values at its end, so the old length is then restored by
            // padding.
            removeInserted(d);
            PadDependent(oldSize);
        } else {
            // With an old size of 5 and an insert at 7, the storage holds fill values at 5 and 6
            // and the new one at 7. Removing only the new one would leave the fill values behind.
            RollBackDependentTo(oldSize);
        }
    }
    return result;
}

// Serves numbers and texts alike. The lambdas capture the arguments by reference, which holds
// because InsertValues calls them before it returns and does not keep them.
template <typename Value>
ZData::DataError::Enum ZDataSegment::InsertValue(unsigned index, const ZDataValue &independent,
                                                 const Value &dependent) {
    return InsertValues(
        index, [&](unsigned at) { return mDependent->InsertDataAtIndex(at, dependent); },
        [&](unsigned at) { return mIndependent->InsertDataAtIndex(at, independent); },
        [this](unsigned at) { mDependent->DeleteDataAtIndex(at); });
}

ZData::DataError::Enum ZDataSegment::InsertDataAtIndex(unsigned index, const ZDataValue &independent,
                                                       const ZDataValue &dependent) {
    return InsertValue(index, independent, dependent);
}

ZData::DataError::Enum ZDataSegment::InsertDataAtIndex(unsigned index, const ZDataValue &independent,
                                                       const ZStringValue &dependent) {
    return InsertValue(index, independent, dependent);
}

ZData::DataError::Enum ZDataSegment::InsertDataRangeAtIndex(unsigned index,
                                                            const QVector<ZDataValue> &independent,
                                                            const QVector<ZDataValue> &dependent) {
    // This check and the next are made here as well as in InsertValues, so that a missing storage
    // or a bad index is reported for an empty range too.
    if (!mDependent || !mIndependent)
        return UnitializedStorage;
    if (mStartIndex == -1 || index < static_cast<unsigned>(mStartIndex))
        return InvalidIndex;
    if (dependent.isEmpty())
        return NoError;
    if (independent.size() != dependent.size()) {
        qDebug() << "ZDataSegment::InsertDataRangeAtIndex:" << independent.size() << "independent values for"
                 << dependent.size() << "dependent ones";
        return InvalidValue;
    }
    // At least 1 here, so the range to undo is well formed: 4 values inserted at 3 are removed as
    // 3 to 6.
    const unsigned n = static_cast<unsigned>(dependent.size());
    return InsertValues(
        index, [&](unsigned at) { return mDependent->InsertDataRangeAtIndex(at, dependent); },
        [&](unsigned at) { return mIndependent->InsertDataRangeAtIndex(at, independent); },
        [this, n](unsigned at) { mDependent->DeleteDataRange(at, at + n - 1); });
}

// ---- replacements ----

template <typename Value>
ZData::DataError::Enum ZDataSegment::ModifyValue(unsigned index, const ZDataValue &independent,
                                                 const Value &dependent) {
    if (!mDependent || !mIndependent)
        return UnitializedStorage;
    // A single replacement needs an existing point, unlike the range version, which may run past
    // the end and grow the segment.
    if (IsOutside(index))
        return InvalidIndex;
    const unsigned d = index - static_cast<unsigned>(mStartIndex);
    const unsigned oldSize = mDependent->GetDataSize();
    SavedValues old;
    // Has to come before the edit, since the old value cannot be recovered afterwards. If it
    // cannot be read, nothing is changed.
    ZData::DataError::Enum result = SaveDependent(d, 1, old);
    if (result != NoError)
        return result;
    result = mDependent->ModifyDataAtIndex(d, dependent);
    if (result == NoError) {
        result = mIndependent->ModifyDataAtIndex(d, independent);
        if (result != NoError) {
            // The value goes back to its place first and the length is made good after it, as
            // replacing the last value with an empty one may have shortened the cache.
            WriteBackDependent(d, old);
            PadDependent(oldSize);
        }
    }
    // Needed after success as well: an empty value written at the end can shorten a dependent
    // cache, and the independent side must drop the same points.
    SynchronizeSizes();
    return result;
}

ZData::DataError::Enum ZDataSegment::ModifyDataAtIndex(unsigned index, const ZDataValue &independent,
                                                       const ZDataValue &dependent) {
    return ModifyValue(index, independent, dependent);
}

ZData::DataError::Enum ZDataSegment::ModifyDataAtIndex(unsigned index, const ZDataValue &independent,
                                                       const ZStringValue &dependent) {
    return ModifyValue(index, independent, dependent);
}

ZData::DataError::Enum ZDataSegment::ModifyDataRangeAtIndex(unsigned index,
                                                            const QVector<ZDataValue> &independent,
                                                            const QVector<ZDataValue> &dependent) {
    if (!mDependent || !mIndependent)
        return UnitializedStorage;
    if (mStartIndex == -1 || index < static_cast<unsigned>(mStartIndex))
        return InvalidIndex;
    // Nothing is written, but the two lengths are still matched.
    if (dependent.isEmpty()) {
        SynchronizeSizes();
        return NoError;
    }
    const unsigned d = index - static_cast<unsigned>(mStartIndex);
    const unsigned oldSize = mDependent->GetDataSize();
    SavedValues old;
    // Only the part that overwrites existing values is saved. With 8 values, an edit of 5 at index
    // 6 saves two; the other three are growth. From index 8 on there is nothing to save, and the
    // test also keeps oldSize - d from wrapping.
    if (d < oldSize) {
        const ZData::DataError::Enum read =
            SaveDependent(d, std::min(static_cast<unsigned>(dependent.size()), oldSize - d), old);
        if (read != NoError)
            return read;
    }
    ZData::DataError::Enum result = mDependent->ModifyDataRangeAtIndex(d, dependent);
    if (result == NoError) {
        result = mIndependent->ModifyDataRangeAtIndex(d, independent);
        if (result != NoError) {
            // The growth is cut off first, in the same example 8 to 10; then the overwritten
            // values are put back, and padding makes up for trimmed empty ones.
            if (mDependent->GetDataSize() > oldSize)
                mDependent->DeleteDataRange(oldSize, mDependent->GetDataSize() - 1);
            WriteBackDependent(d, old);
            PadDependent(oldSize);
        }
    }
    SynchronizeSizes();
    return result;
}

ZData::DataError::Enum ZDataSegment::ModifyDependentDataRangeAtIndex(unsigned index,
                                                                     const QVector<ZDataValue> &values) {
    if (!mDependent || !mIndependent)
        return UnitializedStorage;
    if (mStartIndex == -1 || index < static_cast<unsigned>(mStartIndex))
        return InvalidIndex;
    const unsigned d = index - static_cast<unsigned>(mStartIndex);
    // The end of the range is computed in 64 bits, so that a high index cannot wrap into the
    // allowed part. With 10 values and a storage index of 7, three values fit and four are
    // refused.
    const unsigned size = mDependent->GetDataSize();
    // Without independent values the range cannot grow the segment: refused before anything is
    // written, as is a segment whose storages already disagree.
    if (size != mIndependent->GetDataSize() ||
        static_cast<quint64>(d) + static_cast<quint64>(values.size()) > size)
        return InvalidOperation;
    // Comes after the range test, so that an empty list at a place past the end is still refused.
    if (values.isEmpty())
        return NoError;
    const ZData::DataError::Enum result = mDependent->ModifyDataRangeAtIndex(d, values);
    // Empty values written last end the run there, on both sides.
    SynchronizeSizes();
    return result;
}

// ---- deletions ----

// The dependent values first..first+count-1 are saved, so that they can be put back when the
// independent storage refuses the deletion.
// A deletion removes exactly its range: empty values that end up last stay.
template <typename Delete>
ZData::DataError::Enum ZDataSegment::DeleteValues(unsigned first, unsigned count, Delete deleteFrom) {
    // Both guards last until the function returns, so the rollback and the size matching below run
    // without trimming too. If only one side trimmed, the two would lose different numbers of
    // points.
    const KeepTrailingEmpties keepDependent(mDependent.get());
    const KeepTrailingEmpties keepIndependent(mIndependent.get());
    const unsigned oldSize = mDependent->GetDataSize();
    SavedValues old;
    ZData::DataError::Enum result = SaveDependent(first, count, old);
    if (result != NoError)
        return result;
    result = deleteFrom(*mDependent);
    if (result == NoError) {
        result = deleteFrom(*mIndependent);
        if (result != NoError) {
            // Runs only when the dependent values are already gone and the independent storage has
            // kept its own.
            InsertBackDependent(first, old);
            PadDependent(oldSize);
        }
    }
    SynchronizeSizes();
    return result;
}

ZData::DataError::Enum ZDataSegment::DeleteDataAtIndex(unsigned index) {
    if (!mDependent || !mIndependent)
        return UnitializedStorage;
    if (IsOutside(index))
        return InvalidIndex;
    const unsigned d = index - static_cast<unsigned>(mStartIndex);
    return DeleteValues(d, 1, [d](IDataStorage &storage) { return storage.DeleteDataAtIndex(d); });
}

ZData::DataError::Enum ZDataSegment::DeleteDataRange(unsigned first, unsigned last) {
    if (!mDependent || !mIndependent)
        return UnitializedStorage;
    // Both ends must lie within the segment; a range that sticks out is refused as a whole, not
    // cut to fit.
    if (mStartIndex == -1 || first < static_cast<unsigned>(mStartIndex) || last < first ||
        first > GetEndIndex() || last > GetEndIndex())
        return InvalidIndex;
    const unsigned d = first - static_cast<unsigned>(mStartIndex);
    // With a start of 10, the range 12 to 14 becomes 2 to 4, and e - d + 1 gives the 3 values to
    // save.
    const unsigned e = last - static_cast<unsigned>(mStartIndex);
    return DeleteValues(d, e - d + 1,
                        [d, e](IDataStorage &storage) { return storage.DeleteDataRange(d, e); });
}

// A missing storage is passed over, as there is no result to report it through.
void ZDataSegment::OffsetIndependentValues(double offset) {
    if (mIndependent)
        mIndependent->OffsetValues(offset);
}

void ZDataSegment::OffsetDependentValues(double offset) {
    if (mDependent)
        mDependent->OffsetValues(offset);
}

// ---- exclusion ----

// The part of a data-set range that lies at or after the segment's start, in storage indexes.
ZData::DataError::Enum ZDataSegment::ToStorageRange(unsigned first, unsigned count, unsigned &storageFirst,
                                                    unsigned &storageCount) const {
    if (mStartIndex == -1)
        return InvalidIndex;
    const unsigned start = static_cast<unsigned>(mStartIndex);
    // Points before the segment are skipped. With a start of 10, a range of 5 from 7 skips 3 and
    // becomes storage index 0 with a count of 2. The far end is not cut here but left to the
    // storage.
    const unsigned skipped = first < start ? start - first : 0;
    // A range that ends before the start has nothing in this segment: 3 points from 7 are refused.
    // The second condition lets an empty range at or after the start pass, since there both
    // numbers are 0.
    if (skipped >= count && skipped > 0)
        return InvalidIndex;
    storageFirst = first + skipped - start;
    storageCount = count - skipped;
    return NoError;
}

// Only the records from "from" on are shifted. Earlier ones were in the caller's list before this
// call, and moving them again would spoil their indexes.
void ZDataSegment::ToDataSetIndexes(QVector<IncludeExcludeRecoveryRec> &recovery, int from) const {
    const unsigned start = static_cast<unsigned>(mStartIndex);
    for (int i = from; i < recovery.size(); ++i) {
        recovery[i].mFirstIndex += start;
        recovery[i].mLastIndex += start;
    }
}

ZData::DataError::Enum ZDataSegment::ChangeExclusion(unsigned first, unsigned count, bool exclude,
                                                     QVector<IncludeExcludeRecoveryRec> &recovery) {
    if (!mDependent)
        return UnitializedStorage;
    unsigned storageFirst = 0;
    unsigned storageCount = 0;
    const ZData::DataError::Enum range = ToStorageRange(first, count, storageFirst, storageCount);
    if (range != NoError)
        return range;
    // Taken before the storage appends its records, to tell them from those already in the list.
    const int from = recovery.size();
    const ZData::DataError::Enum result =
        exclude ? mDependent->ExcludeDataRange(storageFirst, storageCount, recovery)
                : mDependent->IncludeDataRange(storageFirst, storageCount, recovery);
    // Done whatever the result, so that records added before a failure are in data-set indexes
    // like the rest.
    ToDataSetIndexes(recovery, from);
    return result;
}

ZData::DataError::Enum ZDataSegment::ExcludeDataRange(unsigned first, unsigned count,
                                                      QVector<IncludeExcludeRecoveryRec> &recovery) {
    return ChangeExclusion(first, count, true, recovery);
}

ZData::DataError::Enum ZDataSegment::IncludeDataRange(unsigned first, unsigned count,
                                                      QVector<IncludeExcludeRecoveryRec> &recovery) {
    return ChangeExclusion(first, count, false, recovery);
}

bool ZDataSegment::HasExcludedData() const {
    return mDependent && mDependent->HasExcludedData();
}

// Carries the range handling for both exclusion questions; the member pointer picks which of them
// the storage answers. A missing storage, an unset start and a range wholly before the segment
// give false.
bool ZDataSegment::AskDependentAboutRange(unsigned first, unsigned last,
                                          bool (IDataStorage::*question)(unsigned, unsigned) const) const {
    if (!mDependent || mStartIndex == -1 || last < static_cast<unsigned>(mStartIndex) || last == sNoIndex)
        return false;
    const unsigned start = static_cast<unsigned>(mStartIndex);
    // The front of the range is cut to the segment: with a start of 10, 7 to 12 asks about 0 to 2.
    // The max keeps the subtraction from wrapping.
    return ((*mDependent).*question)(std::max(first, start) - start, last - start);
}

bool ZDataSegment::HasExcludedDataInRange(unsigned first, unsigned last) const {
    return AskDependentAboutRange(first, last, &IDataStorage::HasExcludedDataInRange);
}

bool ZDataSegment::HasNonExcludedDataInRange(unsigned first, unsigned last) const {
    return AskDependentAboutRange(first, last, &IDataStorage::HasNonExcludedDataInRange);
}

// ---- whole-segment operations ----

void ZDataSegment::ClearAllData() {
    // Only the storages are emptied; mStartIndex stays as it is.
    if (mDependent)
        mDependent->ClearCache();
    if (mIndependent)
        mIndependent->ClearCache();
}

// The dependent storage runs last, so that first and last are what it reports.
void ZDataSegment::RunPreviewOperation(unsigned &first, unsigned &last,
                                       void (IDataStorage::*operation)(unsigned &, unsigned &)) {
    // With either storage missing, first and last keep the values the caller gave them.
    if (!mDependent || !mIndependent)
        return;
    ((*mIndependent).*operation)(first, last);
    ((*mDependent).*operation)(first, last);
    // The storages report storage indexes, so both are moved by the start. sNoIndex must stay as
    // it is, because adding the start would turn it into an ordinary index, and an unset start of
    // -1 must not be added.
    if (mStartIndex > 0 && first != sNoIndex) {
        first += static_cast<unsigned>(mStartIndex);
        last += static_cast<unsigned>(mStartIndex);
    }
}

void ZDataSegment::ConvertAllPreviewDataToKeptData(unsigned &first, unsigned &last) {
    RunPreviewOperation(first, last, &IDataStorage::ConvertAllPreviewDataToKeptData);
}

void ZDataSegment::DeleteAllPreviewData(unsigned &first, unsigned &last) {
    RunPreviewOperation(first, last, &IDataStorage::DeleteAllPreviewData);
}

// ---- XML ----

void ZDataSegment::Save(QDomElement &element) {
    // Writes the two storages as separate children. The start index is not among what is written
    // here.
    SaveStorage(mDependent.get(), sDependentElement, element);
    SaveStorage(mIndependent.get(), sIndependentElement, element);
}

// Replaces each storage for which a child is found, on its own; mStartIndex is not touched.
void ZDataSegment::Open(QDomElement &element) {
    OpenStorage(mDependent, sDependentElement, element);
    OpenStorage(mIndependent, sIndependentElement, element);
}
