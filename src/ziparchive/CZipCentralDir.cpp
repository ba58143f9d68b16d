/*
 * Loads the directory of a zip archive into memory, keeps it in step while entries come and go,
 * and writes it back at the end. Reading runs from the end record through the zip64 records, if
 * there are some, to the headers, which are then sorted by their place in the archive.
 * m_bInArchive is the state that joins the two halves: it is true while the directory in memory
 * also stands on disk, a change cuts it off through RemoveFromDisk, and Write does nothing until
 * that has happened. An optional sorted index of names follows each insertion, removal and rename.
 * InitOnCreate must come before any work on the archive, since that goes through m_pStorage.
 */
#include "ziparchive/CZipCentralDir.h"

#include "ziparchive/CZipActionCallback.h"
#include "ziparchive/CZipArchive.h"
#include "ziparchive/CZipException.h"
#include "ziparchive/CZipFileHeader.h"
#include "ziparchive/CZipStorage.h"
#include "ziparchive/ZipBytes.h"
#include "ziparchive/ZipPlatform.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>

// The signatures are four bytes without a terminator, so they are copied by length and cannot be
// used as strings.
const char CZipCentralDir::m_gszSignature[4] = {0x50, 0x4b, 0x05, 0x06};
const char CZipCentralDir::m_gszSignature64Locator[4] = {0x50, 0x4b, 0x06, 0x07};
const char CZipCentralDir::m_gszSignature64[4] = {0x50, 0x4b, 0x06, 0x06};

namespace {
// Size of the fixed part, up to and including the 2-byte comment length at offset 20; the comment
// follows.
constexpr unsigned kEndRecordSize = 22;
constexpr unsigned kLocatorSize = 20;
constexpr unsigned kZip64EndSize = 56;
// 65535 + 22 = 65557 bytes, the farthest from the end of the file that a record can start.
constexpr ZIP_SIZE_TYPE kSearchDepth = 0xFFFF + kEndRecordSize;  // the record and the longest comment
constexpr ZIP_SIZE_TYPE k4GiB = 0x100000000ULL;
constexpr unsigned kCentralRecordMinimum = 46;
} // namespace

// Compares with >= because a field at its maximum is itself the sign to look in the zip64 record:
// 65534 entries still fit the plain record, 65535 do not. Read tests for the same maxima.
bool CZipCentralDir::CInfo::NeedsZip64() const {
    return m_uLastVolume >= 0xFFFF || m_uVolumeWithCD >= 0xFFFF || m_uVolumeEntriesNo >= 0xFFFF
        || m_uEntriesNumber >= 0xFFFF || m_uSize >= 0xFFFFFFFFu || m_uOffset >= 0xFFFFFFFFu;
}

CZipCentralDir::CZipCentralDir() {
    Init();
}

CZipCentralDir::~CZipCentralDir() = default;

// Both pointers are borrowed and must outlive the directory. The constructor can run Init before
// this call because Init without a source does not touch the storage.
void CZipCentralDir::InitOnCreate(CZipArchive *archive, CZipStorage *storage) {
    m_pArchive = archive;
    m_pStorage = storage;
}

void CZipCentralDir::ThrowError(int code) const {
    throw CZipException(code, m_pStorage && m_pStorage->m_pFile ? m_pStorage->m_pFile->GetFilePath() : CZipString());
}

// With a source, the info, the headers and the name index are shared, not copied, so a change made
// through one directory shows in the other. Without one, the directory starts empty with objects
// of its own.
void CZipCentralDir::Init(const CZipCentralDir *source) {
    m_pOpenedFile = nullptr;
    // Both checks are ignored by default; the tests in Read and CloseFile take effect once the
    // caller has changed the mask.
    m_iIgnoredChecks = checkDataDescriptor | checkVolumeEntries;
    if (source) {
        m_pInfo = source->m_pInfo;
        m_pHeaders = source->m_pHeaders;
        m_pFindArray = source->m_pFindArray;
        // Uses the last volume of the info just taken over, so m_pInfo has to be assigned first.
        m_pStorage->UpdateSegmMode(m_pInfo->m_uLastVolume);
        m_pStorage->m_uBytesBeforeZip = source->m_pStorage->m_uBytesBeforeZip;
        return;
    }
    m_pInfo = std::make_shared<CInfo>();
    m_pInfo->m_bCaseSensitive = false;
    m_pHeaders = std::make_shared<Headers>();
    m_pFindArray = std::make_shared<FindArray>();
}

// Gives up this directory's share of the data; another directory sharing it keeps it alive. The
// closing Init puts fresh, empty objects in place, so the three pointers are not left null for
// later calls.
void CZipCentralDir::Close() {
    m_pOpenedFile = nullptr;
    m_pInfo.reset();
    m_pHeaders.reset();
    m_pFindArray.reset();
    m_specialFlags = 0;
    m_iStringStoreSettings = ssUtf8Flag;
    Init();
}

void CZipCentralDir::RemoveHeaders() {
    // The index holds plain pointers to the headers that the next line destroys, so it is emptied
    // first.
    m_pFindArray->clear();
    m_pHeaders->clear();
}

// ---- reading --------------------------------------------------------------------------------

void CZipCentralDir::ReadRaw(ZIP_FILE_USIZE position, char *buffer, unsigned size) {
    // The position counts from the start of the file, with data in front of the archive included,
    // while offsets stored in the archive leave that data out. In an existing binary split archive
    // the position runs across the volumes, so the storage has to find the right one.
    if (m_pStorage->IsBinarySplit() && m_pStorage->IsExisting())
        m_pStorage->SeekInBinary(ZIP_FILE_SIZE(position), true);
    else
        m_pStorage->m_pFile->Seek(ZIP_FILE_SIZE(position), CZipAbstractFile::begin);
    m_pStorage->Read(buffer, size, true);
}

ZIP_FILE_USIZE CZipCentralDir::LocateEndRecord() {
    // The record nearest to the end whose comment ends exactly at the end of the file: a comment
    // may itself hold the signature's bytes.
    const ZIP_FILE_USIZE length = m_pStorage->GetArchiveLength();
    // Each round takes the last signature before searchEnd and accepts it when record and comment
    // fill the file exactly. In a file of 1000 bytes with a 10-byte comment the record must start
    // at 968, as 968 + 22 + 10 = 1000.
    ZIP_FILE_USIZE searchEnd = length;
    for (;;) {
        const ZIP_FILE_USIZE candidate = m_pStorage->LocateSignature(m_gszSignature, kSearchDepth, searchEnd);
        if (candidate == CZipStorage::SignatureNotFound)
            ThrowError(CZipException::cdirNotFound);
        // Too close to the end for a whole record: the comment length must not be read, and the
        // search goes on further back.
        if (candidate + kEndRecordSize <= length) {
            char commentSize[2];
            ReadRaw(candidate + 20, commentSize, 2);
            if (candidate + kEndRecordSize + ZipBytes::Get16(commentSize) == length)
                return candidate;
        }
        // Ending the search 3 bytes into the refused 4-byte signature keeps it from being found
        // again, so the loop moves towards the start of the file.
        searchEnd = candidate + 3;
    }
}

// Fills m_pInfo from the end record, lets zip64 values replace it, checks the figures against each
// other and against the file, and then loads the headers. A failed check throws, with m_pInfo
// already partly filled.
void CZipCentralDir::Read() {
    CInfo &info = *m_pInfo;
    info.m_uEndOffset = LocateEndRecord();
    char record[kEndRecordSize];
    ReadRaw(info.m_uEndOffset, record, kEndRecordSize);
    info.m_uLastVolume = ZipBytes::Get16(record + 4);
    info.m_uVolumeWithCD = ZipBytes::Get16(record + 6);
    info.m_uVolumeEntriesNo = ZipBytes::Get16(record + 8);
    info.m_uEntriesNumber = ZipBytes::Get16(record + 10);
    info.m_uSize = ZipBytes::Get32(record + 12);
    info.m_uOffset = ZipBytes::Get32(record + 16);
    const std::uint16_t commentSize = ZipBytes::Get16(record + 20);
    // The comment is read from where the 22-byte record ended, so nothing may move the file
    // position between the two reads.
    info.m_pszComment.Allocate(commentSize);
    if (commentSize)
        m_pStorage->Read(info.m_pszComment.GetBuffer(), commentSize, true);

    const bool atMaximum = info.m_uLastVolume == 0xFFFF || info.m_uVolumeWithCD == 0xFFFF
        || info.m_uVolumeEntriesNo == 0xFFFF || info.m_uEntriesNumber == 0xFFFF || info.m_uSize == 0xFFFFFFFFu
        || info.m_uOffset == 0xFFFFFFFFu;
    // Finds zip64 records although no field is at its maximum: exactly 56 + 20 = 76 bytes lie
    // between directory and end record. With offset 1000 and size 100 the end record would be at
    // 1176. The first comparison keeps the unsigned subtraction from wrapping; the locator's
    // signature then decides.
    const bool roomForZip64 = info.m_uEndOffset >= info.m_uSize + info.m_uOffset
        && info.m_uEndOffset - info.m_uSize - info.m_uOffset == kZip64EndSize + kLocatorSize;
    bool zip64 = false;
    if (atMaximum || roomForZip64 || ((m_specialFlags & sfLargeOffsets) && info.m_uEndOffset >= k4GiB)) {
        if (info.m_uEndOffset >= kLocatorSize) {
            char signature[4];
            ReadRaw(info.m_uEndOffset - kLocatorSize, signature, 4);
            if (ZipBytes::SameSignature(signature, m_gszSignature64Locator)) {
                ReadZip64Info(info.m_uEndOffset - kLocatorSize);
                zip64 = true;
            }
        }
        // Without zip64 the offset field holds 32 bits, so a directory at 5 GiB is stored as 1
        // GiB. If the stored value plus 4 GiB still lies before the end record, the lost 4 GiB are
        // added back.
        if (!zip64 && (m_specialFlags & sfLargeOffsets) && info.m_uOffset + k4GiB < info.m_uEndOffset)
            info.m_uOffset += k4GiB;
    }
    m_specialFlags &= ~sfLargeOffsets;

    // An archive of one volume must have its directory on volume 0 and all its entries counted
    // there.
    if (!IsIgnoredCheck(checkVolumeEntries) && info.m_uLastVolume == 0
        && (info.m_uEntriesNumber != info.m_uVolumeEntriesNo || info.m_uVolumeWithCD != 0))
        ThrowError(CZipException::badZipFile);
    // For zip64, ReadZip64Info has already set the mode from the full volume count.
    if (!zip64)
        m_pStorage->UpdateSegmMode(info.m_uLastVolume);
    // The directory must end no later than the record after it; otherwise the subtraction below
    // would wrap for a plain archive. Offsets in a segmented archive count within a volume, so
    // there the comparison would mean nothing.
    if (!m_pStorage->IsSegmented() && info.m_uEndOffset < info.m_uOffset + info.m_uSize)
        ThrowError(CZipException::badZipFile);
    // What the stored figures do not account for lies in front of the archive: an end record at
    // 5000, a size of 300 and an offset of 4200 leave 500 bytes. A value that is already known is
    // kept.
    if (!zip64 && m_pStorage->GetCurrentVolume() == 0 && m_pStorage->m_uBytesBeforeZip == 0)
        m_pStorage->m_uBytesBeforeZip = info.m_uEndOffset - info.m_uSize - info.m_uOffset;
    // Size and count must be zero together; one without the other contradicts itself.
    if ((info.m_uSize == 0) != (info.m_uEntriesNumber == 0))
        ThrowError(CZipException::badZipFile);
    // Every record takes at least 46 bytes: a larger count is damage, found before allocating.
    if (info.m_uEntriesNumber > info.m_uSize / kCentralRecordMinimum)
        ThrowError(CZipException::badZipFile);

    // From now on RemoveFromDisk knows that there is a directory on disk to cut off.
    info.m_bInArchive = true;
    // ReadHeaders seeks to an offset within the directory's volume, so that volume must be current
    // first.
    m_pStorage->ChangeVolume(info.m_uVolumeWithCD);
    if (info.m_uSize)
        ReadHeaders();
}

void CZipCentralDir::ReadZip64Info(ZIP_FILE_USIZE locatorPosition) {
    CInfo &info = *m_pInfo;
    char locator[16];
    // Skips the signature, which Read has checked; the remaining 16 bytes are a 4-byte volume
    // number, an 8-byte offset and a 4-byte volume count.
    ReadRaw(locatorPosition + 4, locator, 16);
    info.m_uVolumeWithZip64End = ZipBytes::Get32(locator);
    ZIP_SIZE_TYPE recordOffset = ZipBytes::Get64(locator + 4);
    const std::uint32_t volumes = ZipBytes::Get32(locator + 12);
    // Volumes are numbered from 0, so a count of 3 makes 2 the last one; a count of 0 would wrap
    // in the subtraction below.
    if (volumes == 0)
        ThrowError(CZipException::badZipFile);
    info.m_uLastVolume = volumes - 1;
    // Has to come before the IsSegmented and IsBinarySplit tests that follow, which depend on this
    // mode.
    m_pStorage->UpdateSegmMode(info.m_uLastVolume);

    // Data in front of a plain archive: the record sits right before the locator, not where the
    // locator says; the difference is the data in front.
    if (!m_pStorage->IsSegmented() && locatorPosition >= kZip64EndSize
        && recordOffset != locatorPosition - kZip64EndSize) {
        char signature[4];
        ReadRaw(locatorPosition - kZip64EndSize, signature, 4);
        // A locator at 10056 puts the record at 10000; if the locator says 9000, there are 1000
        // bytes in front. The stored offset must be the smaller one, or the unsigned difference
        // would wrap.
        if (ZipBytes::SameSignature(signature, m_gszSignature64) && recordOffset < locatorPosition - kZip64EndSize) {
            m_pStorage->m_uBytesBeforeZip = locatorPosition - kZip64EndSize - recordOffset;
        }
    }
    // The volumes of a binary split form one run of bytes, so the seek alone finds the place.
    if (!m_pStorage->IsBinarySplit())
        m_pStorage->ChangeVolume(info.m_uVolumeWithZip64End);
    m_pStorage->Seek(ZIP_FILE_SIZE(recordOffset));
    char record[kZip64EndSize];
    m_pStorage->Read(record, kZip64EndSize, true);
    if (!ZipBytes::SameSignature(record, m_gszSignature64))
        ThrowError(CZipException::noZip64);
    // The record names the volume it stands on, which must be the one it was just read from; in a
    // binary split that number is 0.
    const ZIP_VOLUME_TYPE volume = ZipBytes::Get32(record + 16);
    const ZIP_VOLUME_TYPE expectedVolume = m_pStorage->IsBinarySplit() ? 0 : m_pStorage->GetCurrentVolume();
    if (volume != expectedVolume)
        ThrowError(CZipException::badZipFile);
    // Replaces the raw position of the end record with the archive offset of the zip64 record,
    // which directly limits the directory when Read checks where it ends.
    info.m_uEndOffset = recordOffset;
    info.m_uVolumeWithCD = ZipBytes::Get32(record + 20);
    info.m_uVolumeEntriesNo = ZipBytes::Get64(record + 24);
    info.m_uEntriesNumber = ZipBytes::Get64(record + 32);
    info.m_uSize = ZipBytes::Get64(record + 40);
    info.m_uOffset = ZipBytes::Get64(record + 48);
}

void CZipCentralDir::ReadHeaders() {
    CInfo &info = *m_pInfo;
    m_pStorage->Seek(ZIP_FILE_SIZE(info.m_uOffset));
    RemoveHeaders();
    // Read has already held the count against the directory size, so a damaged number cannot ask
    // for an absurd amount of memory here.
    m_pHeaders->reserve(std::size_t(info.m_uEntriesNumber));
    ZIP_SIZE_TYPE largestOffset = 0;
    bool wrapped = false;
    for (ZIP_SIZE_TYPE i = 0; i < info.m_uEntriesNumber; ++i) {
        auto header = std::make_unique<CZipFileHeader>(this);
        if (!header->Read(true))
            ThrowError(CZipException::badZipFile);
        if (m_specialFlags & sfLargeOffsets) {
            if (header->m_uOffset < largestOffset)
                wrapped = true;
            if (wrapped)
                header->m_uOffset += k4GiB;
            largestOffset = std::max(largestOffset, header->m_uOffset);
        }
        m_pHeaders->push_back(std::move(header));
    }
    // Goes on past the declared count for as long as another header signature follows, up to the
    // end record.
    if ((m_specialFlags & sfExhaustiveRead) && !info.NeedsZip64()) {
        for (;;) {
            // The plain end record's position includes the bytes in front of the archive, the
            // storage's position does not, hence the subtraction.
            const bool atEnd = m_pStorage->GetPosition() == info.m_uEndOffset - m_pStorage->m_uBytesBeforeZip
                && m_pStorage->GetCurrentVolume() == info.m_uLastVolume;
            if (atEnd)
                break;
            char signature[4];
            // Failing to read a further signature just ends the search; the headers found so far
            // stay valid.
            try {
                m_pStorage->Read(signature, 4, true);
            } catch (const CZipException &) {
                break;
            }
            if (!ZipBytes::SameSignature(signature, CZipFileHeader::m_gszSignature))
                break;
            auto header = std::make_unique<CZipFileHeader>(this);
            // The signature has been consumed by the test above, so Read is told with false not to
            // expect it; the counted loop passes true.
            if (!header->Read(false))
                ThrowError(CZipException::badZipFile);
            m_pHeaders->push_back(std::move(header));
        }
    }
    // The directory may list entries in another order than their data. OpenFile takes the next
    // header as the limit of an entry's data, and RemoveDataDescr walks the headers along the
    // file, so both need this order.
    std::sort(m_pHeaders->begin(), m_pHeaders->end(), [](const auto &a, const auto &b) {
        return a->m_uVolumeStart != b->m_uVolumeStart ? a->m_uVolumeStart < b->m_uVolumeStart : a->m_uOffset < b->m_uOffset;
    });
    // After the sort, entries that claim the same start are neighbours, so one pass finds them.
    for (std::size_t i = 1; i < m_pHeaders->size(); ++i) {
        const CZipFileHeader &a = *(*m_pHeaders)[i - 1];
        const CZipFileHeader &b = *(*m_pHeaders)[i];
        if (a.m_uVolumeStart == b.m_uVolumeStart && a.m_uOffset == b.m_uOffset)
            ThrowError(CZipException::badZipFile);
    }
    // The index stores positions in m_pHeaders and must therefore be built after the sort.
    if (info.m_bFindFastEnabled)
        BuildFindFastArray(info.m_bCaseSensitive);
}

// ---- the current entry ----------------------------------------------------------------------

void CZipCentralDir::OpenFile(ZIP_INDEX_TYPE index) {
    CZipFileHeader *header = (*this)[index];
    // Loads the local header first, because its size, which can differ from the central one, is
    // needed for the check below.
    if (!header->ReadLocal(this))
        ThrowError(CZipException::badZipFile);
    if (!m_pStorage->IsSegmented()) {
        // Entries may not overlap: the data ends before the next local header, or the directory.
        const ZIP_SIZE_TYPE dataEnd = header->m_uOffset + header->GetLocalSize(true) + header->m_uComprSize;
        const ZIP_SIZE_TYPE limit = index + 1 < GetCount() ? (*this)[index + 1]->m_uOffset : m_pInfo->m_uOffset;
        // The first test catches a sum that wrapped around. With offset 100, a local header of 40
        // and 60 packed bytes the data ends at 200, so the next entry may start at 200 but not at
        // 199.
        if (dataEnd < header->m_uOffset || dataEnd > limit)
            ThrowError(CZipException::badZipFile);
    }
    // Set last, so an entry that fails a check does not become the current one.
    m_pOpenedFile = header;
}

// A failed descriptor check throws with m_pOpenedFile still set; calling again with afterException
// true skips the check and lets go of the entry.
void CZipCentralDir::CloseFile(bool afterException) {
    if (!m_pOpenedFile)
        return;
    if (!afterException && !IsIgnoredCheck(checkDataDescriptor) && !m_pOpenedFile->CheckDataDescriptor(m_pStorage))
        ThrowError(CZipException::badZipFile);
    m_pOpenedFile = nullptr;
}

// Makes a header from the source, removes the directory from disk and puts the header at the end
// or in the place of another entry, which becomes the current one. The storage is left at the
// place where its data goes. The returned pointer belongs to the directory.
CZipFileHeader *CZipCentralDir::AddNewFile(const CZipFileHeader &source, ZIP_INDEX_TYPE replaceIndex, int level,
                                           bool copySizes) {
    m_pOpenedFile = nullptr;
    auto header = std::make_unique<CZipFileHeader>(this);
    CZipFileHeader &h = *header;
    h = source;
    h.SetCentralDir(this);
    h.m_aCentralExtraData.RemoveInternalHeaders();
    // The source may come from another archive, so its place there must not be carried over.
    h.m_uVolumeStart = 0;
    h.m_uOffset = 0;
    h.SetState(CZipFileHeader::sfModified, false);
    h.UpdateFileNameFlags(nullptr, false);
    if (!(copySizes && source.IsWinZipAesEncryption()))
        h.UpdateCrc32Handling();  // a copied AES entry keeps how its data was written
    // New data goes where the directory stands now, so the directory has to be cut off first.
    RemoveFromDisk();
    h.PrepareData(level, m_pStorage->IsSegmented());
    // Done after PrepareData, so that the figures of an entry copied in packed form have the last
    // word.
    if (copySizes) {
        h.m_uCrc32 = source.m_uCrc32;
        h.m_uComprSize = source.m_uComprSize;
        h.m_uUncomprSize = source.m_uUncomprSize;
    }
    ZIP_INDEX_TYPE index;
    if (IsValidIndex(replaceIndex)) {
        // Checked before the old entry is dropped, so that data too long for its field does not
        // cost the entry it was to replace.
        if (h.GetFileName().size() > 0xFFFF || h.GetComment().size() > 0xFFFF
            || !h.m_aLocalExtraData.Validate())
            ThrowError(CZipException::tooLongData);
        CZipFileHeader *replaced = (*this)[replaceIndex];
        // The seek needs the old header's offset, and RemoveFile destroys that header, so the
        // order matters. RemoveFile gets false for shift because the new header takes the same
        // index and the numbers of the other entries stay as they are.
        m_pStorage->Seek(ZIP_FILE_SIZE(replaced->m_uOffset));
        RemoveFile(replaced, replaceIndex, false);
        index = replaceIndex;
        m_pHeaders->insert(m_pHeaders->begin() + std::ptrdiff_t(index), std::move(header));
    } else {
        index = GetCount();
        m_pHeaders->push_back(std::move(header));
        // With the directory cut off, the end of the file is the end of the last entry's data.
        m_pStorage->m_pFile->SeekToEnd();
    }
    // The unique_ptr has been moved into the list, so the header is fetched from there.
    CZipFileHeader *added = (*this)[index];
    if (m_pInfo->m_bFindFastEnabled)
        InsertFindFastElement(added, index);
    m_pInfo->m_iLastIndexAdded = index;
    m_pOpenedFile = added;
    return added;
}

// Call after the entry's data has been written, when sizes and checksum are known. The local
// header is brought up to date, then the descriptor follows the data. If a step throws, the entry
// stays current.
void CZipCentralDir::CloseNewFile() {
    if (!m_pOpenedFile)
        return;
    m_pOpenedFile->UpdateLocalHeader(m_pStorage);
    m_pOpenedFile->WriteDataDescriptor(m_pStorage);
    m_pStorage->Flush();
    m_pOpenedFile = nullptr;
}

// The entry can be given by pointer, by index or by both; with ZIP_FILE_INDEX_NOT_FOUND the list
// is searched for the pointer. An entry that is not found is passed over silently. Only the list
// changes; the bytes in the file stay.
void CZipCentralDir::RemoveFile(CZipFileHeader *header, ZIP_INDEX_TYPE index, bool shift) {
    if (index == ZIP_FILE_INDEX_NOT_FOUND) {
        for (ZIP_INDEX_TYPE i = 0; i < GetCount(); ++i)
            if ((*this)[i] == header) {
                index = i;
                break;
            }
    }
    if (!IsValidIndex(index))
        return;
    if (!header)
        header = (*this)[index];
    // Index and current entry hold plain pointers to the header, so both must let go before erase
    // destroys it.
    if (m_pInfo->m_bFindFastEnabled)
        RemoveFindFastElement(header, shift);
    if (m_pOpenedFile == header)
        m_pOpenedFile = nullptr;
    m_pHeaders->erase(m_pHeaders->begin() + std::ptrdiff_t(index));
    // Keeps the last added index on the same entry: at 5, removing entry 2 makes it 4, removing 5
    // clears it, and removing 7 leaves it alone.
    ZIP_INDEX_TYPE &last = m_pInfo->m_iLastIndexAdded;
    if (last != ZIP_FILE_INDEX_NOT_FOUND) {
        if (last == index)
            last = ZIP_FILE_INDEX_NOT_FOUND;
        else if (last > index)
            --last;
    }
}

// Cuts the file at the start of the entry, which takes everything behind it as well, so the entry
// must be the last one in the file. Without arguments the last header in the list is used.
void CZipCentralDir::RemoveLastFile(CZipFileHeader *header, ZIP_INDEX_TYPE index) {
    if (GetCount() == 0)
        return;
    if (index == ZIP_FILE_INDEX_NOT_FOUND)
        index = GetCount() - 1;
    if (!header)
        header = (*this)[index];
    // Computed first, because RemoveFile destroys the header.
    const ZIP_SIZE_TYPE cutAt = m_pStorage->m_uBytesBeforeZip + header->m_uOffset;
    RemoveFile(header, index, true);
    // Buffered bytes go out before the cut; written later, they would land behind the new end.
    m_pStorage->Flush();
    m_pStorage->m_pFile->SetLength(cutAt);
    // The cut has also taken a directory that stood behind the entry.
    m_pInfo->m_bInArchive = false;
}

// Removes the directory's bytes but keeps the headers in memory, so that Write can put them back.
// Buffered data is flushed in either case, and a second call cuts nothing.
void CZipCentralDir::RemoveFromDisk() {
    if (m_pInfo->m_bInArchive) {
        m_pStorage->Flush();
        m_pStorage->m_pFile->SetLength(m_pStorage->m_uBytesBeforeZip + m_pInfo->m_uOffset);
        m_pInfo->m_bInArchive = false;
    } else {
        m_pStorage->Flush();
    }
}

// ---- writing --------------------------------------------------------------------------------

ZIP_SIZE_TYPE CZipCentralDir::GetSize(bool whole) const {
    // With whole false this is the size of the end records alone: a 10-byte comment gives 32, or
    // 108 with the zip64 records. The count is tested separately because the number in m_pInfo is
    // not refreshed until Write.
    ZIP_SIZE_TYPE size = kEndRecordSize + m_pInfo->m_pszComment.GetSize();
    if (m_pInfo->NeedsZip64() || GetCount() >= 0xFFFF)
        size += kZip64EndSize + kLocatorSize;
    if (whole)
        for (const auto &header : *m_pHeaders)
            size += header->GetSize();
    return size;
}

// Does nothing while the directory on disk is current. Otherwise it settles where the directory
// goes, writes headers and end records, and sets m_bInArchive last, so that a failed write does
// not pass for a finished one.
void CZipCentralDir::Write() {
    CInfo &info = *m_pInfo;
    if (info.m_bInArchive)
        return;
    info.m_uEntriesNumber = GetCount();
    bool oneVolume = false;
    if (!m_pStorage->IsSegmented()) {
        m_pStorage->Flush();
        m_pStorage->m_pFile->SeekToEnd();
        info.m_uSize = 0;
        oneVolume = true;
    } else if (m_pStorage->GetCurrentVolume() == 0) {
        // The whole archive may still fit its first volume: then it is written as a plain one.
        ZIP_SIZE_TYPE needed = GetSize(true) - 4;
        // Subtracts what RemoveDataDescr would free: the 4-byte spanning signature above, the
        // whole descriptor where it can go, and the descriptor's 4-byte signature where an
        // unencrypted entry must keep one. Ten entries with removable descriptors of 16 bytes free
        // 164 bytes.
        for (const auto &header : *m_pHeaders) {
            if (!header->NeedsDataDescriptor())
                needed -= header->GetDataDescriptorSize(true);
            else if (!header->IsEncrypted())
                needed -= 4;
        }
        if (m_pStorage->VolumeLeft() >= needed) {
            // As long as nothing has reached the disk and the directory fits the buffer too, the
            // data can be compacted in memory; otherwise the file itself is mapped.
            const bool inBuffer = m_pStorage->GetBytesWritten() == 0
                && m_pStorage->GetBytesInWriteBuffer() + needed <= m_pStorage->GetWriteBuffer().GetSize();
            oneVolume = RemoveDataDescr(inBuffer);
        }
    }
    // Makes room for the directory and end records together before the first header goes out, so
    // that they start on a volume able to take them.
    if (m_pStorage->IsSegmented() && !oneVolume && !m_pStorage->IsBinarySplit())
        m_pStorage->AssureFree(GetSize(true));
    try {
        // WriteHeaders adds up the size, so a figure from an earlier read or write must go.
        info.m_uSize = 0;
        WriteHeaders(oneVolume || !m_pStorage->IsSegmented());
        WriteCentralEnd();
        if (oneVolume && m_pStorage->IsSegmented() && m_pStorage->GetCurrentVolume() != 0)
            ThrowError(CZipException::badZipFile);
    } catch (...) {
        // RemoveDataDescr has already turned the data into a plain archive, so the segmented mode
        // ends before the error is passed on.
        if (oneVolume && m_pStorage->IsSegmented()) {
            m_pStorage->FinalizeSegm();
            info.m_uLastVolume = 0;
        }
        throw;
    }
    info.m_bInArchive = true;
}

void CZipCentralDir::WriteHeaders(bool oneVolume) {
    CInfo &info = *m_pInfo;
    info.m_uVolumeEntriesNo = 0;
    const bool binary = m_pStorage->IsBinarySplit();
    // Makes sure at least one byte fits the current volume, so that the offset taken below is
    // where the first header really lands.
    if (binary && m_pStorage->IsSegmented())
        m_pStorage->AssureFree(1);
    info.m_uVolumeWithCD = binary ? 0 : m_pStorage->GetCurrentVolume();
    info.m_uOffset = m_pStorage->GetPosition();
    CZipActionCallback *callback = m_pArchive ? m_pArchive->GetCallback(CZipActionCallback::cbSave) : nullptr;
    if (callback) {
        callback->Init(nullptr, m_pArchive->GetArchivePath().c_str());
        callback->SetTotal(GetCount());
    }
    for (ZIP_INDEX_TYPE i = 0; i < GetCount(); ++i) {
        const ZIP_VOLUME_TYPE volume = m_pStorage->GetCurrentVolume();
        info.m_uSize += (*this)[i]->Write(m_pStorage);
        // The count covers the headers on the volume being written, so a header that moved to a
        // new volume restarts it at 1. A binary split counts as one volume and just adds up.
        if (binary) {
            ++info.m_uVolumeEntriesNo;
        } else if (m_pStorage->GetCurrentVolume() != volume) {
            info.m_uVolumeEntriesNo = 1;
            // The first header itself went to a new volume: the directory starts there, at offset
            // 0, and not at the position noted before the loop.
            if (i == 0) {
                info.m_uOffset = 0;
                info.m_uVolumeWithCD = m_pStorage->GetCurrentVolume();
            }
        } else {
            ++info.m_uVolumeEntriesNo;
        }
        // An abort in an unsegmented archive can be undone by cutting off what was written, and is
        // reported as abortedSafely. In a segmented one, headers may already lie on earlier
        // volumes, so it is a plain abortedAction.
        if (callback && !callback->RequestCallback()) {
            if (oneVolume && !m_pStorage->IsSegmented()) {
                // Nothing of a half-written directory stays: the archive is as before the write.
                m_pStorage->DropBufferedBytes();
                m_pStorage->m_pFile->SetLength(m_pStorage->m_uBytesBeforeZip + info.m_uOffset);
                callback->CallbackEndAction();
                ThrowError(CZipException::abortedSafely);
            }
            callback->CallbackEndAction();
            ThrowError(CZipException::abortedAction);
        }
    }
    if (callback) {
        callback->CallbackEnd();
        callback->CallbackEndAction();
    }
}

void CZipCentralDir::WriteCentralEnd() {
    CInfo &info = *m_pInfo;
    // Offset, size and entry count must be final here, because they decide the layout;
    // WriteHeaders therefore runs first.
    const bool zip64 = info.NeedsZip64();
    const std::uint32_t commentSize = info.m_pszComment.GetSize();
    const std::uint32_t size = kEndRecordSize + commentSize + (zip64 ? kZip64EndSize + kLocatorSize : 0);
    if (m_pStorage->IsSegmented()) {
        const ZIP_VOLUME_TYPE volume = m_pStorage->GetCurrentVolume();
        // The end records go out as one block that must lie on one volume; a binary split may
        // divide them.
        m_pStorage->AssureFree(m_pStorage->IsBinarySplit() ? 1 : size);
        // A fresh volume holds the end records but no headers, so its count is 0.
        if (m_pStorage->GetCurrentVolume() != volume)
            info.m_uVolumeEntriesNo = 0;
    }
    info.m_uLastVolume = m_pStorage->IsBinarySplit() ? 0 : m_pStorage->GetCurrentVolume();
    // Refused before any end record is written.
    if (zip64 && m_pStorage->m_uBytesBeforeZip > 0)
        ThrowError(CZipException::zip64WithBytesBefore);

    CZipAutoBuffer buffer(size);
    char *p = buffer.GetBuffer();
    if (zip64) {
        // Taken before the block is written, so it is the start of the zip64 record, which the
        // locator points to.
        const ZIP_SIZE_TYPE zip64Offset = m_pStorage->GetPosition();
        info.m_uVolumeWithZip64End = info.m_uLastVolume;
        std::memcpy(p, m_gszSignature64, 4);
        // The record's length without its signature and this field: 56 - 4 - 8 = 44.
        ZipBytes::Put64(p + 4, 44);
        ZipBytes::Put16(p + 12, 45);
        ZipBytes::Put16(p + 14, 45);
        ZipBytes::Put32(p + 16, info.m_uLastVolume);
        ZipBytes::Put32(p + 20, info.m_uVolumeWithCD);
        ZipBytes::Put64(p + 24, info.m_uVolumeEntriesNo);
        ZipBytes::Put64(p + 32, info.m_uEntriesNumber);
        ZipBytes::Put64(p + 40, info.m_uSize);
        ZipBytes::Put64(p + 48, info.m_uOffset);
        p += kZip64EndSize;
        std::memcpy(p, m_gszSignature64Locator, 4);
        ZipBytes::Put32(p + 4, info.m_uVolumeWithZip64End);
        ZipBytes::Put64(p + 8, zip64Offset);
        // A count, not a number: last volume 2 is stored as 3, and ReadZip64Info subtracts the 1
        // again.
        ZipBytes::Put32(p + 16, info.m_uLastVolume + 1);
        p += kLocatorSize;
        info.m_uEndOffset = zip64Offset;
    } else {
        info.m_uEndOffset = m_pStorage->GetPosition();
    }
    // A value too large for its field is written as the field's maximum, which sends a reader to
    // the zip64 record: 70000 entries become 65535, while 65534 stays as it is.
    const auto clamp16 = [](ZIP_SIZE_TYPE v) { return std::uint16_t(v > 0xFFFF ? 0xFFFF : v); };
    const auto clamp32 = [](ZIP_SIZE_TYPE v) { return std::uint32_t(v > 0xFFFFFFFFu ? 0xFFFFFFFFu : v); };
    std::memcpy(p, m_gszSignature, 4);
    ZipBytes::Put16(p + 4, clamp16(info.m_uLastVolume));
    ZipBytes::Put16(p + 6, clamp16(info.m_uVolumeWithCD));
    ZipBytes::Put16(p + 8, clamp16(info.m_uVolumeEntriesNo));
    ZipBytes::Put16(p + 10, clamp16(info.m_uEntriesNumber));
    ZipBytes::Put32(p + 12, clamp32(info.m_uSize));
    ZipBytes::Put32(p + 16, clamp32(info.m_uOffset));
    // The cast loses nothing: SetComment refuses more than 65535 bytes, and a comment that was
    // read had a 16-bit length.
    ZipBytes::Put16(p + 20, std::uint16_t(commentSize));
    if (commentSize)
        std::memcpy(p + 22, info.m_pszComment.GetBuffer(), commentSize);
    m_pStorage->Write(buffer.GetBuffer(), size, true);
}

// Turns segmented data that fits its first volume into a plain archive, by closing the gaps left
// by the spanning signature and the descriptors. It works in the write buffer or on the mapped
// file. A false result means that no byte has moved and the caller can go on with a segmented
// archive.
bool CZipCentralDir::RemoveDataDescr(bool fromBuffer) {
    char *data;
    ZIP_SIZE_TYPE length;
    void *mapped = nullptr;
    // Mapping needs a file handle, so another kind of CZipAbstractFile gives null here and the
    // file route is refused.
    auto *file = dynamic_cast<CZipFile *>(m_pStorage->m_pFile);
    if (fromBuffer) {
        data = m_pStorage->GetWriteBuffer().GetBuffer();
        length = m_pStorage->GetBytesInWriteBuffer();
    } else {
        if (!file)
            return false;
        // The mapping shows what is in the file, so buffered bytes have to get there first, and
        // before the length is taken.
        m_pStorage->Flush();
        length = file->GetLength();
        if (length == 0)
            return false;
        mapped = mmap(nullptr, std::size_t(length), PROT_READ | PROT_WRITE, MAP_SHARED, file->GetHandle(), 0);
        if (mapped == MAP_FAILED)
            return false;
        data = static_cast<char *>(mapped);
    }
    // The data starts with the 4-byte spanning signature, which goes. The layout is checked
    // before anything moves, so that a failure leaves the bytes as they were.
    ZIP_SIZE_TYPE in = 4;
    // Each entry must start exactly where the one before it ended, and the last must end at the
    // end of the data. A gap, an overlap or a different order stops the walk, so that in does not
    // reach length.
    for (const auto &header : *m_pHeaders) {
        const ZIP_SIZE_TYPE span = header->GetLocalSize(true) + header->m_uComprSize + header->GetDataDescriptorSize(true);
        if (header->m_uOffset != in || in + span > length)
            break;
        in += span;
    }
    if (in != length) {
        if (mapped)
            munmap(mapped, std::size_t(length));
        return false;
    }
    in = 4;
    ZIP_SIZE_TYPE out = 0;
    for (const auto &header : *m_pHeaders) {
        const ZIP_SIZE_TYPE descriptorSize = header->GetDataDescriptorSize(true);
        const ZIP_SIZE_TYPE body = header->GetLocalSize(true) + header->m_uComprSize;
        // Source and target may overlap, hence memmove. Since out stays below in, moving entries
        // front to back does not overwrite one that is still to be moved.
        std::memmove(data + out, data + in, std::size_t(body));
        char *local = data + out;
        ZIP_SIZE_TYPE kept = body;
        // An entry that needs its descriptor keeps it; without encryption the descriptor loses its
        // 4-byte signature, in line with the size worked out in Write.
        if (header->NeedsDataDescriptor()) {
            const ZIP_SIZE_TYPE skip = header->IsEncrypted() ? 0 : 4;
            std::memmove(data + out + body, data + in + body + skip, std::size_t(descriptorSize - skip));
            kept += descriptorSize - skip;
        } else {
            // The descriptor goes, so flag bit 3, which announces it, is cleared both in memory
            // and in the local header at offset 6, and checksum and sizes are put into the local
            // header at offset 14.
            header->m_uFlag &= ~8;
            ZipBytes::Put16(local + 6, std::uint16_t(ZipBytes::Get16(local + 6) & ~8));
            header->m_uLocalComprSize = header->m_uComprSize;
            header->m_uLocalUncomprSize = header->m_uUncomprSize;
            header->WriteSmallDataDescriptor(local + 14, true);
        }
        // With a body of 100 and a removable 16-byte descriptor, the first entry moves from 4 to 0
        // and the second from 120 to 100.
        header->m_uOffset = out;
        in += body + descriptorSize;
        out += kept;
    }
    if (fromBuffer) {
        m_pStorage->SetBufferedBytes(std::uint32_t(out));
    } else {
        // Unmapped before the file is shortened, since touching mapped pages beyond the new end
        // would fault. The position and the count of written bytes then follow the new length, so
        // the directory is appended there.
        munmap(mapped, std::size_t(length));
        file->SetLength(out);
        file->SeekToEnd();
        m_pStorage->SetBytesWritten(out);
    }
    return true;
}

// ---- names ----------------------------------------------------------------------------------

int CZipCentralDir::CompareNames(const CZipString &a, const CZipString &b) const {
    // The index is sorted by this order, so m_bCaseSensitive must not change without a rebuild; a
    // binary search would otherwise miss names.
    return m_pInfo->m_bCaseSensitive ? a.Collate(b.c_str()) : a.CollateNoCase(b.c_str());
}

void CZipCentralDir::BuildFindFastArray(bool caseSensitive) {
    // Set before the sort, because CompareNames reads it.
    m_pInfo->m_bCaseSensitive = caseSensitive;
    m_pFindArray->clear();
    for (ZIP_INDEX_TYPE i = 0; i < GetCount(); ++i)
        m_pFindArray->push_back({(*this)[i], i});
    std::sort(m_pFindArray->begin(), m_pFindArray->end(), [this](const CZipFindFast &a, const CZipFindFast &b) {
        return CompareNames(a.m_pHeader->GetFileName(), b.m_pHeader->GetFileName()) < 0;
    });
}

// Finds the place by binary search; a name equal to one already there goes in front of the match.
// The result is the place in the sorted index, not the entry's index in the directory.
ZIP_INDEX_TYPE CZipCentralDir::InsertFindFastElement(CZipFileHeader *header, ZIP_INDEX_TYPE index) {
    std::size_t low = 0, high = m_pFindArray->size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        const int result = CompareNames((*m_pFindArray)[middle].m_pHeader->GetFileName(), header->GetFileName());
        if (result > 0)
            high = middle;
        else if (result < 0)
            low = middle + 1;
        else {
            low = middle;
            break;
        }
    }
    // Without an index the entry is taken as appended, so it gets the number after the existing
    // ones.
    const ZIP_INDEX_TYPE stored = index == ZIP_FILE_INDEX_NOT_FOUND ? ZIP_INDEX_TYPE(m_pFindArray->size()) : index;
    m_pFindArray->insert(m_pFindArray->begin() + std::ptrdiff_t(low), CZipFindFast{header, stored});
    return low;
}

// Searches by pointer and not by name, so it also finds a header whose name has changed since it
// was sorted in. With shift, higher numbers move down by one to follow a removal from m_pHeaders.
// The number returned lets a rename insert the entry again unchanged.
ZIP_INDEX_TYPE CZipCentralDir::RemoveFindFastElement(CZipFileHeader *header, bool shift) {
    for (std::size_t i = 0; i < m_pFindArray->size(); ++i) {
        if ((*m_pFindArray)[i].m_pHeader != header)
            continue;
        const ZIP_INDEX_TYPE removed = (*m_pFindArray)[i].m_uIndex;
        m_pFindArray->erase(m_pFindArray->begin() + std::ptrdiff_t(i));
        if (shift)
            for (CZipFindFast &element : *m_pFindArray)
                if (element.m_uIndex > removed)
                    --element.m_uIndex;
        return removed;
    }
    return ZIP_FILE_INDEX_NOT_FOUND;
}

ZIP_INDEX_TYPE CZipCentralDir::FindFile(const char *name, bool caseSensitive) const {
    // The index serves one kind of comparison; a search with the other case rule falls back to the
    // scan below. Among equal names the scan returns the lowest index, the binary search whichever
    // it meets first.
    if (m_pInfo->m_bFindFastEnabled && m_pInfo->m_bCaseSensitive == caseSensitive) {
        // Binary search over the sorted names.
        const CZipString wanted = name;
        std::size_t low = 0, high = m_pFindArray->size();
        while (low < high) {
            const std::size_t middle = (low + high) / 2;
            const int result = CompareNames((*m_pFindArray)[middle].m_pHeader->GetFileName(), wanted);
            if (result == 0)
                return (*m_pFindArray)[middle].m_uIndex;
            if (result < 0)
                low = middle + 1;
            else
                high = middle;
        }
        return ZIP_FILE_INDEX_NOT_FOUND;
    }
    const ZIPSTRINGCOMPARE compare = GetCZipStrCompFunc(caseSensitive, false);
    for (ZIP_INDEX_TYPE i = 0; i < GetCount(); ++i)
        if (((*this)[i]->GetFileName().*compare)(name) == 0)
            return i;
    return ZIP_FILE_INDEX_NOT_FOUND;
}

// A false result means that the change is refused: no archive, one that cannot be modified, an
// entry still open, or pending changes that could not be committed.
bool CZipCentralDir::OnFileNameChange(CZipFileHeader *header, bool centralOnly) {
    if (!m_pArchive || !m_pArchive->CanModify() || m_pArchive->IsEntryOpen())
        return false;
    if (!centralOnly && m_pArchive->GetCommitMode() == CZipArchive::cmOnChange && !m_pArchive->CommitChanges())
        return false;
    // A name changed in the central directory alone makes the directory on disk out of date, so it
    // is cut off and has to be written anew.
    if (centralOnly)
        RemoveFromDisk();
    if (m_pInfo->m_bFindFastEnabled) {
        // The entry is sorted in again under the name the header has at this moment, keeping its
        // number; shift is false because m_pHeaders has not changed.
        const ZIP_INDEX_TYPE index = RemoveFindFastElement(header, false);
        InsertFindFastElement(header, index);
    }
    return true;
}

bool CZipCentralDir::OnFileCentralChange() {
    if (!m_pArchive || !m_pArchive->CanModify() || m_pArchive->IsEntryOpen())
        return false;
    // Must come before Finalize: while m_bInArchive is set, Write returns without writing.
    RemoveFromDisk();
    m_pArchive->Finalize(true);
    return true;
}

bool CZipCentralDir::IsAnyFileModified() const {
    for (const auto &header : *m_pHeaders)
        if (header->IsModified())
            return true;
    return false;
}

void CZipCentralDir::SetComment(const char *comment) {
    const std::size_t size = comment ? std::strlen(comment) : 0;
    // Checked before the buffer is touched, so a comment that is too long leaves the old one in
    // place. Null counts as empty and removes the comment.
    if (size > 0xFFFF)
        ThrowError(CZipException::tooLongData);
    m_pInfo->m_pszComment.Allocate(std::uint32_t(size));
    if (size)
        std::memcpy(m_pInfo->m_pszComment.GetBuffer(), comment, size);
    // The comment is part of the end record, so the directory on disk is cut off; the new text
    // reaches the file with the next Write.
    RemoveFromDisk();
}

CZipString CZipCentralDir::GetComment() const {
    const CZipAutoBuffer &comment = m_pInfo->m_pszComment;
    // The buffer has no terminator, so the string is built from its length; an empty comment has
    // no buffer at all, hence the test for null.
    return CZipString(comment.GetBuffer() ? comment.GetBuffer() : "", comment.GetSize());
}
