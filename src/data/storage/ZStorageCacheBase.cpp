#include "data/storage/ZStorageCacheBase.h"

#include "data/storage/ZStagingFiles.h"

#include "base/module/ZModuleInstance.h"
#include "base/xml/DomUtils.h"

#include <QDebug>
#include <QDir>
#include <QDomElement>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

const QString ZStorageCacheBase::sCacheTempPrefix = QStringLiteral("Z_");

namespace {

// The kernel hands a range given up by one cache to the next cache that maps: mapping and
// unmapping under one lock orders the old cache's accesses before the new cache's, an order the
// thread checker cannot see otherwise: it sees no order in the system calls themselves.
std::mutex sMappingLock;

// Numbers the cache files of the process; caches are created on the polling thread as well.
std::atomic<unsigned> sCacheFileCounter{1};

// Offsets and sizes in the region are unsigned 32-bit, so a cache file stays below 4 GiB.
constexpr quint64 sMaxFileBytes = 0xFFFFFFFFull;

std::size_t PageBytes() {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

// The address range a mapping of size bytes takes: eight times the size (at least 32 MiB, at most
// the largest file), so that a growing cache seldom maps anew. Address space is plentiful; every
// new mapping of a grown file costs a tear-down of the old one, felt by all the process's threads.
std::size_t MappingBytesFor(unsigned size) {
    const std::size_t page = PageBytes();
    const quint64 wanted = std::clamp<quint64>(static_cast<quint64>(size) * 8, quint64(32) << 20, sMaxFileBytes + 1);
    const quint64 bytes = std::max<quint64>(wanted, size);
    return static_cast<std::size_t>((bytes + page - 1) / page * page);
}

const QString sGrowthWarning = QStringLiteral("ZDataCache WARNING in increase storage bytes: ");

// Opens a cache file by its plain name relative to the staging "data" folder's own descriptor, so
// that nothing can be swapped in between the checks and the open: the name is not followed when it
// is a link, and a file with a second hard link (which could be a file anywhere) counts as missing.
// -1 when it cannot be opened.
int OpenInDataFolder(const QString &fileName, bool create) {
    const QByteArray folder =
        QFile::encodeName(ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::Data).absolutePath());
    const int directory = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return -1;
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
    const int file = ::openat(directory, QFile::encodeName(fileName).constData(), flags, 0644);
    ::close(directory);
    if (file < 0)
        return -1;
    struct stat status {};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        qDebug() << "ZStorageCacheBase: refused cache file" << fileName << "(not a plain file of its own)";
        ::close(file);
        return -1;
    }
    return file;
}

} // namespace

ZStorageCacheBase::ZStorageCacheBase() = default;

ZStorageCacheBase::ZStorageCacheBase(bool keepTrailingEmptyValues)
    : mRecordSize(sNumericRecordSize)
    , mKeepTrailingEmptyValues(keepTrailingEmptyValues) {}

ZStorageCacheBase::~ZStorageCacheBase() {
    if (mReleaseStorageOnDestroy || mDeleteFileOnDestroy) {
        mRecordCount = 0;
        mWritePosition = mRegionStart;
        mStorageFailed = false;
        ZStorageCacheBase::RemoveStorage(ZModuleInstance::GetModuleRequiresHardReset() ||
                                         mDeleteFileOnDestroy);
    } else {
        UnmapRegion();
        mFile.close(); // the file stays in the staging folder
    }
}

void ZStorageCacheBase::InitTempFiles(const QString &) {}

QString ZStorageCacheBase::GetCacheTempFileName() {
    if (mRelativePath.isEmpty()) {
        const unsigned number = sCacheFileCounter.fetch_add(1);
        mFileName = sCacheTempPrefix + QStringLiteral("%1_%2.tmp")
                                           .arg(static_cast<qulonglong>(reinterpret_cast<quintptr>(this)), 8,
                                                16, QLatin1Char('0'))
                                           .arg(number);
        mRelativePath = ZModuleInstance::GetRelativeStagingFilePath(ZModuleInstance::Data, mFileName);
    }
    mAbsolutePath = ZModuleInstance::GetAbsoluteStagingFilePath(mRelativePath);
    return mAbsolutePath;
}

void ZStorageCacheBase::ForgetFileName() {
    mOpenedPath.clear();
    mFileName.clear();
    mRelativePath.clear();
    mAbsolutePath.clear();
}

bool ZStorageCacheBase::HasFixedRecordSize() const {
    return true;
}

unsigned ZStorageCacheBase::GetByteOffsetOfIndex(unsigned index) const {
    if (!HasFixedRecordSize())
        return 0;
    return index * mRecordSize;
}

unsigned ZStorageCacheBase::GetIndexOfByteOffset(unsigned bytes) const {
    if (!HasFixedRecordSize() || mRecordSize == 0)
        return sNoIndex;
    return bytes / mRecordSize;
}

uchar *ZStorageCacheBase::GetDataEnd() const {
    if (!mRegionStart)
        return nullptr;
    return mRegionStart + GetByteOffsetOfIndex(mRecordCount);
}

unsigned ZStorageCacheBase::GetStoredRecordCount() const {
    if (mRecordSize == 0)
        return 0;
    return GetBytesInUse() / mRecordSize;
}

unsigned ZStorageCacheBase::GetLastIndexForSize(unsigned bytes) const {
    if (!HasFixedRecordSize())
        return sNoIndex;
    return GetIndexOfByteOffset(bytes) - 1; // wraps to sNoIndex below one record
}

bool ZStorageCacheBase::Initialize(unsigned count) {
    if (mRecordSize == 0)
        mRecordSize = sNumericRecordSize;
    count = std::clamp(count, sMinInitialRecords, sMaxInitialRecords);
    const unsigned bytes = count * mRecordSize; // at most 600,000,000
    return IncreaseStorageBytes(bytes, bytes);
}

bool ZStorageCacheBase::EnsureStorageForIndex(unsigned index) {
    if (!EnsureRoomForIndex(index))
        return false;
    PrefaultThrough(0, index);
    return true;
}

bool ZStorageCacheBase::EnsureRoomForIndex(unsigned index) {
    // Growth may succeed with less than asked for; only a region that holds the record will do.
    return static_cast<qint64>(mLastIndexThatFits) >= static_cast<qint64>(index) ||
           (IncreaseStorage(index) && static_cast<qint64>(mLastIndexThatFits) >= static_cast<qint64>(index));
}

void ZStorageCacheBase::PrefaultThrough(std::size_t from, unsigned index) {
    const std::size_t end = (static_cast<std::size_t>(index) + 1) * mRecordSize;
    if (end <= mPrefaultedBytes || !mRegionStart)
        return;
    constexpr std::size_t sPrefaultStep = 256 * 1024;
    // Pages below from are not written here (appends put them in through the file): making them
    // writable would only cost the time.
    from = std::max(from, mPrefaultedBytes) / PageBytes() * PageBytes();
    const std::size_t to = std::min<std::size_t>(GetMappedSize(), end + sPrefaultStep);
    // Only a hint: a kernel without it leaves the pages to fault in one by one, as before.
    ::madvise(mRegionStart + from, to - from, MADV_POPULATE_WRITE);
    mPrefaultedBytes = to;
}

bool ZStorageCacheBase::IncreaseStorage(unsigned index) {
    if (!HasFixedRecordSize() || mRecordSize == 0)
        return false;
    // Room through the end of the record at index, so that even the smallest fallback holds it.
    const quint64 limit = sMaxFileBytes - sMaxFileBytes % mRecordSize;
    const quint64 mustHave = (static_cast<quint64>(index) + 1) * mRecordSize;
    if (mustHave > limit) {
        qDebug() << "ZStorageCacheBase::IncreaseStorage: index" << index << "does not fit in a cache file";
        return false;
    }
    const quint64 requested =
        std::min(limit, std::max(2 * mustHave, static_cast<quint64>(sMinInitialRecords) * mRecordSize));
    return IncreaseStorageBytes(static_cast<unsigned>(requested), static_cast<unsigned>(mustHave));
}

bool ZStorageCacheBase::ResizeFile(quint64 size) {
    const qint64 current = mFile.size();
    if (static_cast<qint64>(size) > current) {
        // Reserve the blocks now: a sparse file that cannot be filled later would fault inside the
        // mapping instead of failing here.
        const int result = posix_fallocate(mFile.handle(), current, static_cast<qint64>(size) - current);
        if (result != 0 && result != EOPNOTSUPP && result != EINVAL && result != ENOSYS)
            return false;
    }
    // Also after the blocks were reserved: QFile learns the new size only through its own resize,
    // and asking for it again refreshes what its mapping checks against.
    return mFile.resize(static_cast<qint64>(size)) && mFile.size() == static_cast<qint64>(size);
}

bool ZStorageCacheBase::MapWholeFile(unsigned size, unsigned bytesInUse) {
    if (size == 0 || !mFile.isOpen())
        return false;
    const std::size_t bytes = MappingBytesFor(size);
    uchar *start = nullptr;
    {
        const std::lock_guard<std::mutex> lock(sMappingLock);
        void *mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, mFile.handle(), 0);
        if (mapped != MAP_FAILED)
            start = static_cast<uchar *>(mapped);
    }
    if (!start)
        return false;
    mMappedBytes = bytes;
    mPrefaultedBytes = std::min(bytesInUse, size);
    mRegionStart = start;
    mRegionEnd = start + size;
    mWritePosition = start + std::min(bytesInUse, size);
    mLastIndexThatFits = static_cast<qint32>(GetLastIndexForSize(size));
    return true;
}

bool ZStorageCacheBase::GrowInPlace(unsigned size) {
    if (!mRegionStart || size > mMappedBytes || !ResizeFile(size))
        return false;
    mRegionEnd = mRegionStart + size;
    mLastIndexThatFits = static_cast<qint32>(GetLastIndexForSize(size));
    return true;
}

void ZStorageCacheBase::UnmapRegion() {
    if (!mRegionStart)
        return;
    {
        const std::lock_guard<std::mutex> lock(sMappingLock);
        ::munmap(mRegionStart, mMappedBytes);
    }
    mRegionStart = mRegionEnd = mWritePosition = nullptr;
    mMappedBytes = 0;
    mPrefaultedBytes = 0;
}

bool ZStorageCacheBase::IncreaseStorageBytes(unsigned requested, unsigned mustHave) {
    if (mStorageFailed)
        return false;
    const unsigned existing = IsMapped() ? GetMappedSize() : 0;
    if (requested == 0) {
        qDebug().noquote() << sGrowthWarning + QStringLiteral("requested new size was ZERO.");
        return true;
    }
    if (requested <= existing) {
        qDebug().noquote() << sGrowthWarning +
                                  QStringLiteral("requested new size is less than or equal to existing size: "
                                                 "new=%1, existing=%2")
                                      .arg(requested)
                                      .arg(existing);
        return true;
    }

    const unsigned used = IsMapped() ? GetBytesInUse() : 0;
    unsigned attempt = requested;
    unsigned finalRetry = requested;
    bool unmapped = false; // an earlier step of this growth gave up the old region
    bool fallBack = false;
    QString message;
    for (;;) {
        if (mRegionStart) {
            if (GrowInPlace(attempt))
                return true;
            UnmapRegion();
            mLastIndexThatFits = -1;
            unmapped = true;
        } else {
            if (mFile.isOpen())
                mFile.close();
            const QString path = GetCacheTempFileName();
            if (!ZStagingFiles::IsInsideStagingFolder(path)) {
                message = QStringLiteral("ZStorageCacheBase::IncreaseStorageBytes: Failed to open temp file, "
                                         "path=%1")
                              .arg(path);
                break;
            }
            if (!OpenFile(true)) {
                message = QStringLiteral("ZStorageCacheBase::IncreaseStorageBytes: Failed to open temp file, "
                                         "path=%1")
                              .arg(path);
                break;
            }
        }
        if (ResizeFile(attempt) && MapWholeFile(attempt, used))
            return true;
        // Halfway back toward the existing size, while that still gives what must be had.
        const unsigned next = attempt - (attempt - existing) / 2;
        finalRetry = next;
        if (next < mustHave || next - existing < 1000) {
            fallBack = true;
            break;
        }
        attempt = next;
    }

    const QFileDevice::FileError error = mFile.error();
    if (fallBack) {
        mStorageFailed = true;
        mFile.close();
        bool restored = false;
        if (!OpenFile(false)) {
            message =
                QStringLiteral("ZStorageCacheBase::IncreaseStorageBytes: Failed to reopen file, path=%1")
                    .arg(mOpenedPath);
        } else {
            message =
                QStringLiteral("ZStorageCacheBase::IncreaseStorageBytes: Failed to resize file, size=%1")
                    .arg(existing);
            restored = existing > 0 && ResizeFile(existing) && MapWholeFile(existing, used);
        }
        if (!restored) {
            DiscardRecords();
            RemoveStorage(true);
        }
    } else if (unmapped) {
        DiscardRecords();
        RemoveStorage(true);
    }
    qDebug().noquote() << QStringLiteral(
                              "ZDataCache::IncreaseStorageBytes: Memory mapped file error occured, msg = "
                              "%1, error = %2, requested size = %3, final retry size = %4, must have "
                              "size = %5")
                              .arg(message)
                              .arg(static_cast<int>(error))
                              .arg(requested)
                              .arg(finalRetry)
                              .arg(mustHave);
    return false;
}

void ZStorageCacheBase::DiscardRecords() {
    ClearCache();
}

void ZStorageCacheBase::RemoveStorage(bool deleteFile) {
    UnmapRegion();
    mFile.close();
    // Only the file this cache opened (or tried to) goes: its name, in the data folder.
    const QString path = mOpenedPath;
    if (deleteFile && !path.isEmpty() && QFileInfo::exists(path)) {
        if (ZStagingFiles::IsInsideStagingFolder(path))
            QFile::remove(path);
        else
            qDebug() << "ZStorageCacheBase::RemoveStorage: not deleting a file outside the staging folder"
                     << path;
    }
    mLastIndexThatFits = -1;
    mRecordCount = 0;
    mStorageFailed = false;
    mRegionStart = mRegionEnd = mWritePosition = nullptr;
}

void ZStorageCacheBase::ClearCache() {
    mRecordCount = 0;
    mWritePosition = mRegionStart;
    mStorageFailed = false;
}

void ZStorageCacheBase::OpenDataCacheSaveFileError(QFileDevice::FileError error) {
    qDebug().noquote()
        << QStringLiteral(
               "ZDataCache::IncreaseStorageBytes: Memory mapped file error occurred, QT error = %1")
               .arg(static_cast<int>(error));
    ClearCache();
    // The file may hold a run that another build can still read: keep it, and never write into it.
    RemoveStorage(false);
    ForgetFileName();
}

bool ZStorageCacheBase::OpenFile(bool create) {
    const QString path = GetCacheTempFileName();
    const int file = OpenInDataFolder(mFileName, create);
    mOpenedPath = path;
    if (file < 0)
        return false;
    if (!mFile.open(file, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(file);
        return false;
    }
    return true;
}

namespace {
// count bytes through step(done, offset), a pread or pwrite of what is left, at offset on; false
// when the file takes or gives fewer.
template <class Step>
bool TransferWholly(std::size_t count, off_t offset, Step step) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t moved = step(done, offset);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            return false;
        done += static_cast<std::size_t>(moved);
        offset += moved;
    }
    return true;
}
} // namespace

bool ZStorageCacheBase::WriteThroughFile(uchar *at, const uchar *bytes, std::size_t count) {
    if (!mRegionStart || at < mRegionStart || count > std::size_t(mRegionEnd - at) || !mFile.isOpen())
        return false;
    const int descriptor = mFile.handle();
    return TransferWholly(count, static_cast<off_t>(at - mRegionStart), [&](std::size_t done, off_t offset) {
        return ::pwrite(descriptor, bytes + done, count - done, offset);
    });
}

bool ZStorageCacheBase::ReadThroughFile(const uchar *at, uchar *bytes, std::size_t count) const {
    if (!mRegionStart || at < mRegionStart || count > std::size_t(mRegionEnd - at) || !mFile.isOpen())
        return false;
    const int descriptor = mFile.handle();
    return TransferWholly(count, static_cast<off_t>(at - mRegionStart), [&](std::size_t done, off_t offset) {
        return ::pread(descriptor, bytes + done, count - done, offset);
    });
}

void ZStorageCacheBase::Save(QDomElement &element) {
    // A name is only saved with its file: a document must not name a file that a later open would
    // create.
    const bool exists =
        !mRelativePath.isEmpty() && QFileInfo::exists(ZModuleInstance::GetAbsoluteStagingFilePath(mRelativePath));
    element.setAttribute(QStringLiteral("FileName"), exists ? mRelativePath : QString());
    element.setAttribute(QStringLiteral("DataCacheDataSize"), QString::number(mRecordCount));
    DomUtils::WriteDouble(element, QStringLiteral("CacheEpsilon"), mEpsilon);
}

void ZStorageCacheBase::Open(QDomElement &element) {
    // Whatever was mapped before belongs to another file.
    RemoveStorage(false);
    ForgetFileName();

    QString relativePath = element.attribute(QStringLiteral("FileName"));
    relativePath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    unsigned count =
        ReadCountAttribute(element, QStringLiteral("DataCacheDataSize"), "ZStorageCacheBase::Open");
    mEpsilon =
        ReadEpsilonAttribute(element, 1e-9, "ZStorageCacheBase::Open"); // 1e-9: MaxMeasurementResolution / 10
    if (mRecordSize == 0)
        mRecordSize = sNumericRecordSize;

    if (relativePath.isEmpty())
        return; // no file was ever made; one is made when first needed
    if (!ZStagingFiles::IsPlainRelativePath(ZModuleInstance::Data, relativePath)) {
        qDebug() << "ZStorageCacheBase::Open: refused cache file name" << relativePath;
        return;
    }
    mRelativePath = relativePath;
    mFileName = relativePath.section(QLatin1Char('/'), -1);
    const QString path = GetCacheTempFileName();
    if (!ZStagingFiles::IsInsideStagingFolder(path)) {
        qDebug() << "ZStorageCacheBase::Open: cache file lies outside the staging folder" << relativePath;
        ForgetFileName();
        return;
    }
    if (!QFileInfo::exists(path)) {
        qDebug() << "ZStorageCacheBase::Open: missing cache file" << path;
        return; // nothing to lose: a later growth may create it under this name
    }
    if (!OpenFile(false)) {
        qDebug() << "ZStorageCacheBase::Open: cannot open cache file" << relativePath;
        OpenDataCacheSaveFileError(mFile.error());
        return;
    }
    const qint64 size = mFile.size();
    if (size <= 0 || static_cast<quint64>(size) > sMaxFileBytes ||
        !MapWholeFile(static_cast<unsigned>(size), 0)) {
        OpenDataCacheSaveFileError(mFile.error());
        return;
    }
    if (HasFixedRecordSize()) {
        const unsigned held = static_cast<unsigned>(size) / mRecordSize;
        if (count > held) {
            qDebug() << "ZStorageCacheBase::Open: cache file" << relativePath << "holds" << held
                     << "records, not" << count;
            count = held;
        }
    }
    mRecordCount = count;
    mWritePosition = GetDataEnd();
}

unsigned ZStorageCacheBase::GetCopyRoom(unsigned count) {
    return static_cast<unsigned>(std::min(count * 1.1 + 0.5, static_cast<double>(sMaxInitialRecords)));
}

std::unique_ptr<IDataStorage> ZStorageCacheBase::Clone() const {
    std::unique_ptr<ZStorageCacheBase> copy = CreateLikeCache();
    const unsigned count = mRecordCount;
    copy->Initialize(GetCopyRoom(count));
    if (count > 0 && mRegionStart) {
        // Initialize stops at its largest size; a longer cache needs the copy to grow.
        if (!copy->EnsureStorageForIndex(count - 1)) {
            qDebug() << "ZStorageCacheBase::Clone: no room for" << count << "records";
            return nullptr;
        }
        std::memcpy(copy->mRegionStart, mRegionStart, GetBytesInUse());
    }
    copy->mRecordCount = count;
    copy->mWritePosition = copy->GetDataEnd();
    return copy;
}
