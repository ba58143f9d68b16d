#pragma once

#include "data/storage/IDataStorage.h"

#include <QFile>
#include <QString>

#include <cstddef>
#include <memory>

// Base of the storages that keep their records in a memory-mapped file in the staging folder's
// "data" sub-folder. The file travels inside the experiment document; saving writes only the
// attributes that name it. Owned by its segment (or a clone's caller); no locks of its own.
//
// Nothing outside the staging folder is ever opened, resized or deleted: a file name read from a
// document must be a plain name in the "data" sub-folder whose real path stays inside the staging
// folder, or the storage counts as missing.
class ZStorageCacheBase : public IDataStorage {
public:
    static const QString sCacheTempPrefix; // "Z_"
    // Initialize clamps its record count to this range.
    static constexpr unsigned sMinInitialRecords = 1000;
    static constexpr unsigned sMaxInitialRecords = 50000000;
    // Numeric records: flag word and double.
    static constexpr unsigned sNumericRecordSize = 12;

    ZStorageCacheBase(); // record size unknown (0) until Open or Initialize
    explicit ZStorageCacheBase(bool keepTrailingEmptyValues);
    ~ZStorageCacheBase() override;

    ZStorageCacheBase(const ZStorageCacheBase &) = delete;
    ZStorageCacheBase &operator=(const ZStorageCacheBase &) = delete;

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;
    double GetEpsilon() const override { return mEpsilon; }
    void SetEpsilon(double epsilon) override { mEpsilon = epsilon; }
    std::unique_ptr<IDataStorage> Clone() const override;
    void ClearCache() override;
    unsigned GetDataSize() const override { return mRecordCount; }
    unsigned GetNonPreviewDataSize() const override { return mRecordCount; }

    // Maps room for count records, count clamped to 1,000..50,000,000.
    bool Initialize(unsigned count);
    void SetReleaseStorageOnDestroy(bool release) { mReleaseStorageOnDestroy = release; }
    void SetDeleteFileOnDestroy(bool remove) { mDeleteFileOnDestroy = remove; }
    bool GetDeleteFileOnDestroy() const { return mDeleteFileOnDestroy; }
    virtual bool HasFixedRecordSize() const;
    // index x record size; 0 without fixed record size.
    unsigned GetByteOffsetOfIndex(unsigned index) const;
    // bytes / record size; sNoIndex without fixed record size.
    unsigned GetIndexOfByteOffset(unsigned bytes) const;
    // Where the next record goes.
    uchar *GetDataEnd() const;
    unsigned GetStoredRecordCount() const;
    unsigned GetLastIndexForSize(unsigned bytes) const;
    // Grows the region so that the record at index fits; false without fixed record size.
    bool IncreaseStorage(unsigned index);
    // Grows file and region to requested bytes, falling back toward the existing size but never
    // below mustHave. False when the region could not reach mustHave.
    bool IncreaseStorageBytes(unsigned requested, unsigned mustHave);
    // Unmaps and closes the file, deleting it when asked; names and paths remain.
    virtual void RemoveStorage(bool deleteFile);
    // True when the record at index fits in the mapped region, growing it when needed; the pages
    // through it are made writable ahead of writes through the mapping.
    bool EnsureStorageForIndex(unsigned index);
    // A new, empty storage of the same class with the same keep-trailing-empty-values flag.
    virtual std::unique_ptr<ZStorageCacheBase> CreateLikeCache() const = 0;
    virtual void DeleteTrailingEmptyValues() = 0;

    // Kept for the repository's start-up sequence; the caches need no preparation.
    static void InitTempFiles(const QString &moduleName);
    // The absolute path of the cache file, making a new file name the first time one is needed.
    QString GetCacheTempFileName();
    void OpenDataCacheSaveFileError(QFileDevice::FileError error);

    QString GetRelativePath() const { return mRelativePath; }
    QString GetAbsolutePath() const { return mAbsolutePath; }
    bool IsMapped() const { return mRegionStart != nullptr; }
    unsigned GetMappedSize() const { return static_cast<unsigned>(mRegionEnd - mRegionStart); }
    bool HasStorageFailed() const { return mStorageFailed; }
    bool GetKeepTrailingEmptyValues() const { return mKeepTrailingEmptyValues; }
    // A data set removing a range sets this for the time of the removal: the points after the range
    // keep their places even when they are empty.
    void SetKeepTrailingEmptyValues(bool keep) { mKeepTrailingEmptyValues = keep; }
    unsigned GetRecordSize() const { return mRecordSize; }

protected:
    // The record count a copy of count records starts with: a tenth more, so that appends to the
    // copy need not grow it at once, within the limits of Initialize.
    static unsigned GetCopyRoom(unsigned count);
    // Drops the records when growth lost the region; the string cache keeps its texts in memory.
    virtual void DiscardRecords();
    // Bytes between region start and write position.
    unsigned GetBytesInUse() const { return static_cast<unsigned>(mWritePosition - mRegionStart); }

    uchar *mRegionStart = nullptr;
    uchar *mRegionEnd = nullptr;
    uchar *mWritePosition = nullptr;
    qint32 mLastIndexThatFits = -1;
    quint32 mRecordCount = 0;
    quint32 mRecordSize = 0;
    double mEpsilon = 2.220446049250313e-16; // 2^-52
    bool mReleaseStorageOnDestroy = true;
    bool mDeleteFileOnDestroy = false;
    bool mStorageFailed = false; // growth gave up; cleared by ClearCache and RemoveStorage
    bool mKeepTrailingEmptyValues = false;

    // Writes bytes into the region at at (inside the region) through the file rather than through
    // the mapping: the kernel fills fresh pages of a large block in one call instead of one write
    // fault per page. False when the file does not take them all: the caller copies them instead.
    bool WriteThroughFile(uchar *at, const uchar *bytes, std::size_t count);
    // The reverse, for a block that was written so and is read once: its pages are not mapped in.
    bool ReadThroughFile(const uchar *at, uchar *bytes, std::size_t count) const;
    // EnsureStorageForIndex without making pages writable: for appends that may go through the
    // file, which call PrefaultThrough themselves before writing through the mapping.
    bool EnsureRoomForIndex(unsigned index);
    // Has the pages from the one holding byte offset from through the record at index (and a
    // stretch beyond) made writable in one call, ahead of writes through the mapping: one fault per
    // fresh page costs several times more. Pages below from are left as they are.
    void PrefaultThrough(std::size_t from, unsigned index);
    // True when the bytes below end lie in pages made writable (or holding records when mapped).
    bool IsWritableThrough(std::size_t end) const { return end <= mPrefaultedBytes; }

private:
    // Opens the cache file in the data folder (creating it when asked); false when it cannot be
    // opened or is not a plain file of its own there.
    bool OpenFile(bool create);
    bool ResizeFile(quint64 size);
    // Maps the file into a fresh address range larger than size, so that the file can grow under it.
    bool MapWholeFile(unsigned size, unsigned bytesInUse);
    // Grows file and region to size within the range already mapped: the records stay where they
    // are and keep their pages, and no mapping is torn down. False when size does not fit there.
    bool GrowInPlace(unsigned size);
    void UnmapRegion();
    void ForgetFileName();

    QString mFileName;
    QString mAbsolutePath;
    QString mRelativePath; // "data/<file name>", as documents store it
    QString mOpenedPath;   // the file this cache opened by descriptor, or tried to
    QFile mFile;           // opened by descriptor: it knows no name
    // Bytes mapped from mRegionStart: the file's mapping reaches past its end (and mRegionEnd), and
    // only the part below mRegionEnd is ever touched.
    std::size_t mMappedBytes = 0;
    // Bytes from mRegionStart whose pages are mapped for writing or already hold records.
    std::size_t mPrefaultedBytes = 0;
};
