/*
 * Moves archive bytes between callers and the current file, hiding write buffering and the
 * division into volumes. Writes collect in one buffer, and AssureFree and NextVolume start a new
 * volume when the current one lacks room; reads and forward seeks step on through ChangeVolume.
 * m_state selects the branch nearly every method takes, and m_uSplitData changes meaning with it:
 * a volume size while creating, the number of the last volume once the archive exists. Volumes
 * count from 0 here but from 1 in file names and callbacks. Open must come first, and Close
 * returns the object to its unopened state.
 */
#include "ziparchive/CZipStorage.h"

#include "ziparchive/CZipException.h"
#include "ziparchive/CZipSegmCallback.h"
#include "ziparchive/CZipSplitNamesHandler.h"
#include "ziparchive/ZipPlatform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

const char CZipStorage::m_gszExtHeaderSignat[4] = {0x50, 0x4b, 0x07, 0x08};

// Cleared as a group when an archive proves to have a single volume, after which it is handled as
// a plain file.
static constexpr int kSegmentationFlags =
    CZipStorage::stateSegmented | CZipStorage::stateSplit | CZipStorage::stateBinarySplit | CZipStorage::stateSpan;

CZipStorage::CZipStorage() = default;

CZipStorage::~CZipStorage() = default;

void CZipStorage::ThrowError(int code) const {
    throw CZipException(code, m_pFile ? m_pFile->GetFilePath() : CZipString());
}

void CZipStorage::SetSegmCallback(CZipSegmCallback *callback, bool spanned) {
    (spanned ? m_pSpanChangeVolumeFunc : m_pSplitChangeVolumeFunc) = callback;
}

void CZipStorage::OpenVolumeFile(const CZipString &name, unsigned mode) {
    m_internalfile.Open(name.c_str(), mode, true);
    m_pFile = &m_internalfile;
}

// Callbacks must be set beforehand if they are to take part in creating volumes, because the
// choice is made here. For an existing split or spanned archive this opens just the named file;
// UpdateSegmMode completes the setup once the number of the last volume is known. A binary split
// archive takes that number from its file name instead.
void CZipStorage::Open(const char *path, int mode, ZIP_SIZE_TYPE volumeSize) {
    m_uCurrentVolume = ZIP_VOLUME_NUMBER_UNSPECIFIED;
    m_pWriteBuffer.Allocate(m_iWriteBufferSize);
    m_uBytesInWriteBuffer = 0;
    m_state = stateOpened | stateAutoClose;
    m_pFile = &m_internalfile;
    m_szArchiveName = path;
    m_pChangeVolumeFunc = nullptr;
    m_uBytesWritten = 0;
    m_uBytesBeforeZip = 0;
    m_uCachedSizes.clear();
    m_pSplitNames.reset();

    if (mode & ZipOpenMode::zipCreate) {
        m_uCurrentVolume = 0;
        if (!(mode & ZipOpenMode::zipModeSegmented)) {
            // Bit 8 is what zipCreateAppend adds to zipCreate: the old contents stay and writing
            // continues at their end.
            const unsigned fileMode = (mode & 8) == 8
                ? CZipFile::modeReadWrite | CZipFile::modeNoTruncate
                : CZipFile::modeReadWrite | CZipFile::modeCreate;
            OpenVolumeFile(m_szArchiveName, fileMode);
            if ((mode & 8) == 8)
                m_pFile->SeekToEnd();
            return;
        }
        m_uBytesWritten = 0;
        if (mode & ZipOpenMode::zipModeSpan) {
            if (!m_pSpanChangeVolumeFunc)
                ThrowError(CZipException::noCallback);
            if (!ZipPlatform::IsDriveRemovable(path))
                ThrowError(CZipException::nonRemovable);
            m_state |= stateSegmented | stateSpan;
            m_pChangeVolumeFunc = m_pSpanChangeVolumeFunc;
        } else {
            if (volumeSize == 0)
                ThrowError(CZipException::noVolumeSize);
            m_uSplitData = volumeSize;
            if (mode & ZipOpenMode::zipModeBinSplit) {
                m_state |= stateSegmented | stateSplit | stateBinarySplit;
                m_pSplitNames = std::make_unique<CZipBinSplitNamesHandler>();
            } else {
                m_state |= stateSegmented | stateSplit;
                m_pSplitNames = std::make_unique<CZipRegularSplitNamesHandler>();
            }
            m_pSplitNames->Initialize(m_szArchiveName);
            m_pChangeVolumeFunc = m_pSplitChangeVolumeFunc;
        }
        // Opens volume 0: nothing has been written yet, so NextVolume doesn't advance the number.
        // The 4 is the length of the signature that follows, which opens the first volume of a
        // segmented archive.
        NextVolume(4);
        Write(m_gszExtHeaderSignat, 4, true);
        return;
    }

    m_state |= stateExisting;
    const bool readOnly = (mode & ZipOpenMode::zipOpenReadOnly) == ZipOpenMode::zipOpenReadOnly;
    if (readOnly)
        m_state |= stateReadOnly;
    OpenVolumeFile(m_szArchiveName, readOnly ? CZipFile::modeRead | CZipFile::shareDenyWrite
                                             : CZipFile::modeReadWrite | CZipFile::modeNoTruncate);
    if (mode & ZipOpenMode::zipModeSpan) {
        m_state |= stateSegmented | stateSpan;
    } else if (mode & ZipOpenMode::zipModeBinSplit) {
        m_state |= stateSegmented | stateSplit | stateBinarySplit;
        m_pSplitNames = std::make_unique<CZipBinSplitNamesHandler>();
        m_pSplitNames->Initialize(m_szArchiveName);
        const ZIP_VOLUME_TYPE number = m_pSplitNames->GetVolumeNumber(m_szArchiveName);
        if (number == 0)
            ThrowError(CZipException::badZipFile);
        // The named file must be the last volume. "a.zip.003" gives 2, which becomes both the
        // current volume and the limit that CacheSizes relies on. A lone "a.zip.001" gives 0 and
        // is read as a plain file, without the segmentation flags.
        m_uCurrentVolume = number - 1;
        if (m_uCurrentVolume > 0) {
            m_uSplitData = m_uCurrentVolume;
            CacheSizes();
        } else {
            m_pSplitNames.reset();
            m_state &= ~kSegmentationFlags;
        }
    } else if (mode & ZipOpenMode::zipModeSplit) {
        m_state |= stateSegmented | stateSplit;
    }
}

// The file is borrowed and has to outlive its use here; autoClose decides whether Close also
// closes it. No segmentation flag is set, and creating without append cuts the file to zero
// length.
void CZipStorage::Open(CZipAbstractFile &file, int mode, bool autoClose) {
    m_pWriteBuffer.Allocate(m_iWriteBufferSize);
    m_uBytesInWriteBuffer = 0;
    m_state = stateOpened;
    if (autoClose)
        m_state |= stateAutoClose;
    m_pFile = &file;
    m_szArchiveName = file.GetFilePath();
    m_uBytesWritten = 0;
    m_uBytesBeforeZip = 0;
    m_pChangeVolumeFunc = nullptr;
    if (mode & ZipOpenMode::zipCreate) {
        m_uCurrentVolume = 0;
        if ((mode & ZipOpenMode::zipCreateAppend) == ZipOpenMode::zipCreateAppend)
            m_pFile->SeekToEnd();
        else
            m_pFile->SetLength(0);
    } else {
        m_state |= stateExisting;
        if ((mode & ZipOpenMode::zipOpenReadOnly) == ZipOpenMode::zipOpenReadOnly)
            m_state |= stateReadOnly;
        m_pFile->SeekToBegin();
    }
}

unsigned CZipStorage::Read(void *buffer, unsigned size, bool atOnce) {
    if (size == 0)
        return 0;
    char *out = static_cast<char *>(buffer);
    unsigned read;
    // A volume may end exactly where the previous read stopped, so reading nothing means moving on
    // to the next volume. In an archive without volumes it means the data ended too early.
    for (;;) {
        read = m_pFile->Read(out, size);
        if (read)
            break;
        if (!IsSegmented())
            ThrowError(CZipException::badZipFile);
        ChangeVolume();
    }
    if (read == size)
        return read;
    // Data written in one piece doesn't cross volumes, so a short read of it is an error. Binary
    // split volumes are cut at any byte, which is why atOnce doesn't matter for them.
    if (IsSegmented() && (!atOnce || IsBinarySplit())) {
        while (read < size) {
            ChangeVolume();
            const unsigned more = m_pFile->Read(out + read, size - read);
            if (!more)
                ThrowError(CZipException::badZipFile);
            read += more;
        }
        return read;
    }
    ThrowError(CZipException::badZipFile);
}

// With 10 bytes left on a volume, a 20-byte write puts 10 on it and 10 on the next one. With
// atOnce all 20 go to the next volume, except in a binary split archive, which is cut wherever a
// volume fills up.
void CZipStorage::Write(const void *buffer, unsigned size, bool atOnce) {
    const char *in = static_cast<const char *>(buffer);
    if (!IsSegmented()) {
        WriteInternalBuffer(in, size);
        return;
    }
    const bool whole = atOnce && !IsBinarySplit();
    const ZIP_SIZE_TYPE needed = whole ? size : 1;
    unsigned total = 0;
    while (total < size) {
        const ZIP_SIZE_TYPE room = AssureFree(needed);
        const unsigned piece = unsigned(std::min<ZIP_SIZE_TYPE>(room, size - total));
        WriteInternalBuffer(in + total, piece);
        total += piece;
    }
}

// Needs an allocated buffer, because its capacity is used as a divisor.
void CZipStorage::WriteInternalBuffer(const char *buffer, unsigned size) {
    const std::uint32_t capacity = m_pWriteBuffer.GetSize();
    unsigned written = 0;
    while (written < size) {
        const unsigned left = size - written;
        // Whole buffers' worth go straight to the file when nothing waits ahead of them.
        if (m_uBytesInWriteBuffer == 0 && left >= capacity) {
            // With a capacity of 65536 and 150000 bytes left, 131072 are written directly and the
            // other 18928 wait in the buffer.
            const unsigned direct = left - left % capacity;
            m_pFile->Write(buffer + written, direct);
            if (IsSegmented())
                m_uBytesWritten += direct;
            written += direct;
            continue;
        }
        const unsigned piece = std::min<unsigned>(left, capacity - m_uBytesInWriteBuffer);
        std::memcpy(m_pWriteBuffer.GetBuffer() + m_uBytesInWriteBuffer, buffer + written, piece);
        m_uBytesInWriteBuffer += piece;
        written += piece;
        // Flushing as soon as the buffer fills guarantees free space for the next pass; otherwise
        // the piece would be 0 and the loop would stall.
        if (m_uBytesInWriteBuffer == capacity)
            Flush();
    }
}

void CZipStorage::Flush() {
    if (m_uBytesInWriteBuffer) {
        m_pFile->Write(m_pWriteBuffer.GetBuffer(), m_uBytesInWriteBuffer);
        // The bytes move from the buffered count to the written count, so for a split archive the
        // sum used by VolumeLeft stays the same.
        if (IsSegmented())
            m_uBytesWritten += m_uBytesInWriteBuffer;
        m_uBytesInWriteBuffer = 0;
    }
    // A spanned volume is limited by its device, so the free space is asked for again after the
    // write.
    if (IsSpanned())
        m_uCurrentVolSize = GetFreeVolumeSpace();
}

void CZipStorage::FlushFile() {
    Flush();
    if (!IsReadOnly() && m_pFile && !m_pFile->IsClosed())
        m_pFile->Flush();
}

ZIP_SIZE_TYPE CZipStorage::GetFreeVolumeSpace() const {
    if (IsSpanned()) {
        const CZipString path = m_pFile->GetFilePath();
        return ZipPlatform::GetDeviceFreeSpace(path.c_str());
    }
    // The test prevents unsigned wrap-around when an oversized record has pushed the volume past
    // its set size.
    return m_uSplitData > m_uBytesWritten ? m_uSplitData - m_uBytesWritten : 0;
}

// For a split volume of 100 bytes with 60 written and 30 buffered, 10 are left. On a spanned
// volume just the buffered bytes are subtracted, because the free space measured by Flush already
// reflects what was written before.
ZIP_SIZE_TYPE CZipStorage::VolumeLeft() const {
    const ZIP_SIZE_TYPE used = m_uBytesInWriteBuffer + (IsSpanned() ? 0 : m_uBytesWritten);
    return used > m_uCurrentVolSize ? 0 : m_uCurrentVolSize - used;
}

// Returns the room on a volume that can take neededSpace, opening new ones as required. For a
// 150-byte record and 100-byte volumes, the limit of an empty volume is raised to 150; without
// that the loop would keep reopening the same empty volume. NextVolume restores the normal limit.
ZIP_SIZE_TYPE CZipStorage::AssureFree(ZIP_SIZE_TYPE neededSpace) {
    ZIP_SIZE_TYPE room;
    while ((room = VolumeLeft()) < neededSpace) {
        if (IsSplit() && m_uBytesWritten == 0 && m_uBytesInWriteBuffer == 0) {
            // A record larger than a whole volume goes on a volume of its own.
            m_uCurrentVolSize = neededSpace;
            return VolumeLeft();
        }
        NextVolume(neededSpace);
    }
    return room;
}

CZipString CZipStorage::GetSplitVolumeName(ZIP_VOLUME_TYPE volume, bool last) const {
    if (!m_pSplitNames)
        ThrowError(CZipException::genericError);
    // The flags matter because m_szArchiveName is "a.zip" while creating, but the name of a volume
    // such as "a.zip.003" once a binary split archive exists.
    int flags = last ? CZipSplitNamesHandler::flLast : 0;
    if (IsExisting())
        flags |= CZipSplitNamesHandler::flExisting;
    return m_pSplitNames->GetVolumeName(m_szArchiveName, volume + 1, flags);
}

void CZipStorage::RecordVolumeSize(ZIP_VOLUME_TYPE volume, ZIP_SIZE_TYPE size) {
    if (m_uCachedSizes.size() <= volume)
        m_uCachedSizes.resize(std::size_t(volume) + 1, 0);
    m_uCachedSizes[volume] = size;
}

// m_uCurrentVolume must already be the wanted volume, since the callback is told that number plus
// one. The name it leaves behind is the one to use, and a refusal ends the operation with an
// exception.
CZipString CZipStorage::CallCallback(ZIP_SIZE_TYPE neededSpace, int code, const CZipString &name) {
    if (!m_pChangeVolumeFunc)
        ThrowError(CZipException::internalError);
    m_pChangeVolumeFunc->m_szExternalFile = name;
    m_pChangeVolumeFunc->m_uVolumeNeeded = m_uCurrentVolume + 1;
    m_pChangeVolumeFunc->m_iCode = code;
    if (!m_pChangeVolumeFunc->Callback(neededSpace))
        throw CZipException(CZipException::volumeChangeRefused, m_pChangeVolumeFunc->m_szExternalFile);
    return m_pChangeVolumeFunc->m_szExternalFile;
}

void CZipStorage::NextVolume(ZIP_SIZE_TYPE neededSpace) {
    // Buffered bytes belong to the old volume and must reach it before the number or the file
    // changes.
    Flush();
    // A volume that received nothing keeps its number and is opened again, so no number is
    // skipped.
    if (m_uBytesWritten) {
        m_uBytesWritten = 0;
        ++m_uCurrentVolume;
        if (m_uCurrentVolume >= 0xFFFFFFFEu)
            ThrowError(CZipException::tooManyVolumes);
    }
    // While creating, it isn't known which volume will be last, so each gets an ordinary name;
    // RenameLastFileInSplitArchive settles the final one.
    CZipString name = IsSpanned() ? m_szArchiveName : GetSplitVolumeName(m_uCurrentVolume, false);
    if (!m_pFile->IsClosed()) {
        m_pFile->Flush();
        // The number has already advanced, so the file still open is the volume before it.
        // GetPosition needs its size later, and it has to be read before closing.
        if (IsBinarySplit() && m_uCurrentVolume > 0)
            RecordVolumeSize(m_uCurrentVolume - 1, m_pFile->GetLength());
        m_pFile->Close();
    }
    if (!m_pChangeVolumeFunc) {
        if (IsSpanned())
            ThrowError(CZipException::internalError);
        m_uCurrentVolSize = m_uSplitData;
        OpenVolumeFile(name, CZipFile::modeReadWrite | CZipFile::modeCreate);
        return;
    }
    int code = CZipSegmCallback::scVolumeNeededForWrite;
    // Asks until a name is free, the disk label is set where needed and the file can be created.
    // The code passed each time gives the reason the last answer failed; returning false from the
    // callback is the way out.
    for (;;) {
        name = CallCallback(neededSpace, code, name);
        if (ZipPlatform::FileExists(name.c_str())) {
            code = CZipSegmCallback::scFileNameDuplicated;
            continue;
        }
        if (IsSpanned()) {
            char label[32];
            std::snprintf(label, sizeof label, "pkback# %.3u", unsigned(m_uCurrentVolume + 1));
            if (!ZipPlatform::SetVolLabel(name.c_str(), label)) {
                code = CZipSegmCallback::scCannotSetVolLabel;
                continue;
            }
        }
        if (m_internalfile.Open(name.c_str(), CZipFile::modeReadWrite | CZipFile::modeCreate, false))
            break;
        code = CZipSegmCallback::scFileCreationFailure;
    }
    m_pFile = &m_internalfile;
    // Must follow the opening of the file, because the free space is looked up through the path of
    // m_pFile.
    m_uCurrentVolSize = IsSpanned() ? GetFreeVolumeSpace() : m_uSplitData;
}

// Completes the opening of an existing archive once its zero-based last volume number is known.
// The file already open is taken to be that last volume. Binary split archives keep the values
// Open found for them.
void CZipStorage::UpdateSegmMode(ZIP_VOLUME_TYPE lastVolume) {
    if (!IsBinarySplit()) {
        m_uCurrentVolume = lastVolume;
        // A last volume of 0 means one file, whatever mode was asked for.
        if (lastVolume == 0) {
            m_state &= ~kSegmentationFlags;
            return;
        }
    }
    if (!IsSegmented()) {
        const CZipString path = m_pFile->GetFilePath();
        // The mode didn't say how the volumes are stored, so the drive decides: removable means
        // spanned, anything else split.
        m_state |= ZipPlatform::IsDriveRemovable(path.c_str()) ? (stateSegmented | stateSpan)
                                                               : (stateSegmented | stateSplit);
    }
    if (IsSpanned()) {
        if (!m_pSpanChangeVolumeFunc)
            ThrowError(CZipException::noCallback);
        m_pChangeVolumeFunc = m_pSpanChangeVolumeFunc;
    } else {
        if (!m_pSplitNames) {
            m_pSplitNames = IsBinarySplit() ? std::unique_ptr<CZipSplitNamesHandler>(new CZipBinSplitNamesHandler)
                                            : std::unique_ptr<CZipSplitNamesHandler>(new CZipRegularSplitNamesHandler);
            m_pSplitNames->Initialize(m_szArchiveName);
        }
        // From here on this is the highest volume number ChangeVolume accepts and the one that
        // gets the last volume's name.
        if (!IsBinarySplit())
            m_uSplitData = lastVolume;
        // This may be null: ChangeSplitRead then uses the derived name and fails if the file is
        // missing. A spanned archive can't do without a callback.
        m_pChangeVolumeFunc = m_pSplitChangeVolumeFunc;
    }
    m_pWriteBuffer.Release();
}

void CZipStorage::ChangeVolume(ZIP_VOLUME_TYPE volume) {
    if (volume == m_uCurrentVolume)
        return;
    if (!IsSegmented())
        ThrowError(CZipException::badZipFile);
    // Reading runs out of volumes: the data ended early.
    if (IsExisting() && !IsSpanned() && volume > m_uSplitData)
        ThrowError(CZipException::badZipFile);
    const ZIP_VOLUME_TYPE previous = m_uCurrentVolume;
    // Set before the name is worked out, because the helpers and the callback take the number from
    // this field. The handler below puts the old one back if anything fails.
    m_uCurrentVolume = volume;
    try {
        const CZipString name = IsSpanned() ? ChangeSpannedRead() : ChangeSplitRead();
        // For a split archive the old file stays open until the new name is settled, so a missing
        // volume or a refusal leaves it in place.
        m_pFile->Close();
        OpenVolumeFile(name, CZipFile::modeRead | CZipFile::shareDenyWrite);
    } catch (...) {
        m_uCurrentVolume = previous;
        throw;
    }
}

CZipString CZipStorage::ChangeSpannedRead() {
    // Closed before asking, so that the disk can be exchanged while the callback runs. The same
    // archive name is used on every disk.
    m_pFile->Close();
    return CallCallback(0, CZipSegmCallback::scVolumeNeededForRead, m_szArchiveName);
}

CZipString CZipStorage::ChangeSplitRead() {
    const bool last = m_uCurrentVolume == m_uSplitData;
    CZipString name = GetSplitVolumeName(m_uCurrentVolume, last);
    if (m_pChangeVolumeFunc) {
        const ZIP_SIZE_TYPE needed = last ? ~ZIP_SIZE_TYPE(0) : 0;
        int code = CZipSegmCallback::scVolumeNeededForRead;
        // With a callback a missing file leads to another question, and the caller can point to a
        // different place; without one it is an error at once.
        for (;;) {
            name = CallCallback(needed, code, name);
            if (ZipPlatform::FileExists(name.c_str()))
                break;
            code = CZipSegmCallback::scFileNotFound;
        }
    } else if (ZipPlatform::FileExists(name.c_str()) != 1) {
        throw CZipException(CZipException::volumeMissing, name);
    }
    return name;
}

// Opens each volume from the last down to the first to learn its length, then returns to the last.
// m_uSplitData must be set already, as ChangeVolume checks against it.
void CZipStorage::CacheSizes() {
    const ZIP_VOLUME_TYPE last = m_uCurrentVolume;
    m_uCachedSizes.assign(std::size_t(last) + 1, 0);
    for (ZIP_VOLUME_TYPE volume = last;; --volume) {
        ChangeVolume(volume);
        m_uCachedSizes[volume] = m_pFile->GetLength();
        // The number is unsigned, so the loop has to stop before going below 0 would wrap it
        // round.
        if (volume == 0)
            break;
    }
    ChangeVolume(last);
}

ZIP_SIZE_TYPE CZipStorage::CachedSize(ZIP_VOLUME_TYPE volume) const {
    if (volume >= m_uCachedSizes.size())
        ThrowError(CZipException::genericError);
    return m_uCachedSizes[volume];
}

ZIP_SIZE_TYPE CZipStorage::BinaryLength() const {
    ZIP_SIZE_TYPE total = 0;
    for (ZIP_SIZE_TYPE size : m_uCachedSizes)
        total += size;
    return total;
}

// Turns an offset into a volume and a position inside it. With volumes of 100, 100 and 50 bytes
// and nothing in front of the archive, offset 230 from the start becomes position 30 on volume 2.
// From position 10 there, moving by -30 leads to position 80 on volume 1.
void CZipStorage::SeekInBinary(ZIP_FILE_SIZE offset, bool fromStart) {
    ZIP_VOLUME_TYPE volume;
    ZIP_FILE_SIZE position;
    if (fromStart) {
        volume = 0;
        position = offset + ZIP_FILE_SIZE(m_uBytesBeforeZip);
    } else {
        volume = m_uCurrentVolume;
        position = ZIP_FILE_SIZE(m_pFile->GetPosition()) + offset;
    }
    while (position < 0) {
        if (volume == 0)
            ThrowError(CZipException::genericError);
        --volume;
        position += ZIP_FILE_SIZE(CachedSize(volume));
    }
    // An offset on a boundary belongs to the start of the next volume. The last volume is exempt,
    // so the very end of the archive stays reachable as its end.
    while (volume < m_uSplitData && position >= ZIP_FILE_SIZE(CachedSize(volume))) {
        position -= ZIP_FILE_SIZE(CachedSize(volume));
        ++volume;
    }
    ChangeVolume(volume);
    m_pFile->Seek(position, CZipAbstractFile::begin);
}

// The result is a position within the current volume's file, even after a seek across volumes.
// seekFromEnd likewise counts from the end of the file now open.
ZIP_FILE_USIZE CZipStorage::Seek(ZIP_FILE_SIZE offset, SeekType type) {
    if (IsBinarySplit() && IsExisting() && type != seekFromEnd) {
        SeekInBinary(offset, type == seekFromBeginning);
        return m_pFile->GetPosition();
    }
    if (type == seekCurrent) {
        if (IsExistingSegmented()) {
            ZIP_FILE_USIZE position = m_pFile->GetPosition();
            ZIP_FILE_USIZE length = m_pFile->GetLength();
            // From position 80 of a 100-byte volume, moving 50 forward uses up 20 and continues
            // with 30 on the next volume. Landing exactly on the end also moves on. Negative
            // offsets stay in the current file.
            while (offset > 0 && position + ZIP_FILE_USIZE(offset) >= length) {
                offset -= ZIP_FILE_SIZE(length - position);
                ChangeVolume();
                position = 0;
                length = m_pFile->GetLength();
            }
            return m_pFile->Seek(offset, CZipAbstractFile::current);
        }
        return m_pFile->Seek(offset, CZipAbstractFile::current);
    }
    if (type == seekFromBeginning) {
        if (m_uCurrentVolume == 0)
            offset += ZIP_FILE_SIZE(m_uBytesBeforeZip);
        return m_pFile->Seek(offset, CZipAbstractFile::begin);
    }
    return m_pFile->Seek(offset, CZipAbstractFile::end);
}

// Includes bytes still in the write buffer. For a binary split archive the sizes of the earlier
// volumes are added, which makes the result an offset from the start of the whole archive;
// otherwise it is relative to the current volume.
ZIP_SIZE_TYPE CZipStorage::GetPosition() const {
    ZIP_SIZE_TYPE position = m_pFile->GetPosition() + m_uBytesInWriteBuffer;
    if (IsBinarySplit()) {
        for (ZIP_VOLUME_TYPE volume = 0; volume < m_uCurrentVolume && volume < m_uCachedSizes.size(); ++volume)
            position += m_uCachedSizes[volume];
        position -= m_uBytesBeforeZip;
    } else if (m_uCurrentVolume == 0) {
        position -= m_uBytesBeforeZip;
    }
    return position;
}

ZIP_FILE_USIZE CZipStorage::GetArchiveLength() const {
    return IsBinarySplit() && IsExisting() ? BinaryLength() : m_pFile->GetLength();
}

ZIP_FILE_USIZE CZipStorage::LocateSignature(const char *signature, ZIP_SIZE_TYPE maxDepth, ZIP_FILE_USIZE searchEnd) {
    const bool binary = IsBinarySplit() && IsExisting();
    const ZIP_FILE_USIZE length = GetArchiveLength();
    // Taking the smaller value keeps the subtraction from wrapping when the archive is shorter
    // than maxDepth.
    const ZIP_FILE_USIZE windowStart = length - std::min<ZIP_SIZE_TYPE>(length, maxDepth);
    ZIP_FILE_USIZE end = std::min(length, searchEnd);
    if (end < windowStart)
        return SignatureNotFound;
    ZIP_SIZE_TYPE remaining = end - windowStart;
    CZipAutoBuffer buffer(m_iLocateBufferSize);
    // Kept from one chunk to the next, so a signature lying across a chunk boundary is still
    // found. With 40000 bytes and chunks of 32768, the first chunk starts at 7232; a signature at
    // 7230 matches two bytes there and the other two in the next chunk.
    int matched = 0;  // signature bytes matched so far, from its last byte
    while (remaining > 0) {
        const unsigned chunk = unsigned(std::min<ZIP_SIZE_TYPE>(remaining, m_iLocateBufferSize));
        const ZIP_FILE_USIZE start = end - chunk;
        if (binary) {
            SeekInBinary(ZIP_FILE_SIZE(start), true);
            Read(buffer.GetBuffer(), chunk, false);
        } else {
            m_pFile->Seek(-ZIP_FILE_SIZE(length - start), CZipAbstractFile::end);
            if (m_pFile->Read(buffer.GetBuffer(), chunk) != chunk)
                ThrowError(CZipException::badZipFile);
        }
        for (int i = int(chunk) - 1; i >= 0; --i) {
            if (buffer[i] == signature[3 - matched]) {
                if (++matched == 4)
                    return start + ZIP_FILE_USIZE(i);
            } else {
                // The byte that broke the match may itself be the last byte of an earlier
                // signature.
                matched = buffer[i] == signature[3] ? 1 : 0;
            }
        }
        end = start;
        remaining -= chunk;
    }
    return SignatureNotFound;
}

CZipString CZipStorage::RenameLastFileInSplitArchive() {
    // The name is settled before the file is closed, so a refusal leaves the volume open. In the
    // regular scheme "a.z03" becomes "a.zip"; in the binary scheme the last volume is named like
    // the others.
    CZipString name = GetSplitVolumeName(m_uCurrentVolume, true);
    if (m_pChangeVolumeFunc) {
        int code = CZipSegmCallback::scVolumeNeededForWrite;
        for (;;) {
            name = CallCallback(~ZIP_SIZE_TYPE(0), code, name);
            if (!ZipPlatform::FileExists(name.c_str()))
                break;
            code = CZipSegmCallback::scFileNameDuplicated;
        }
    }
    Flush();
    m_pFile->Flush();
    const CZipString current = m_pFile->GetFilePath();
    if (IsBinarySplit())
        RecordVolumeSize(m_uCurrentVolume, m_pFile->GetLength());
    m_pFile->Close();
    if (current != name) {
        // Without a callback nobody was asked about an existing file of that name, so it is
        // removed to make way for the rename.
        if (ZipPlatform::FileExists(name.c_str()))
            ZipPlatform::RemoveFile(name.c_str(), true);
        ZipPlatform::RenameFile(current.c_str(), name.c_str(), true);
    }
    return name;
}

// Turns an archive just written into an existing one and opens its last file again, so work can go
// on without a new Open.
CZipString CZipStorage::FinalizeSegm() {
    CZipString name;
    if (IsSplit()) {
        name = RenameLastFileInSplitArchive();
    } else {
        name = m_pFile->GetFilePath();
        m_pFile->Close();
    }
    // Must come after the renaming: GetSplitVolumeName would otherwise treat the plain archive
    // name as that of a volume and replace its extension.
    m_state |= stateExisting;
    if (m_uCurrentVolume > 0) {
        // The field stops being the volume size and becomes the last volume's number. The archive
        // name follows suit, as later volume names are derived from the last file.
        m_uSplitData = m_uCurrentVolume;
        if (IsSplit())
            m_szArchiveName = name;
    } else {
        m_pSplitNames.reset();
        m_uCachedSizes.clear();
        m_uSplitData = 0;
        m_state &= ~kSegmentationFlags;
    }
    OpenVolumeFile(name, IsSegmented() ? CZipFile::modeReadWrite | CZipFile::modeNoTruncate
                                       : CZipFile::modeRead | CZipFile::shareDenyWrite);
    return name;
}

// With write false, bytes still buffered are dropped. A new split archive gets its last volume's
// final name here, which also closes the file, so the later flush and close are skipped.
CZipString CZipStorage::Close(bool write, bool getPath) {
    bool renamed = false;
    CZipString path;
    if (write) {
        Flush();
        if (IsSplit() && !IsExisting()) {
            path = RenameLastFileInSplitArchive();
            renamed = true;
        }
    }
    if (getPath && path.empty() && m_pFile) {
        // Reading may have stopped on any volume, so the path is built for the last one, by which
        // the archive is opened.
        if (IsBinarySplit() && IsExisting() && m_pSplitNames)
            path = GetSplitVolumeName(ZIP_VOLUME_TYPE(m_uSplitData), true);
        else
            path = m_pFile->GetFilePath();
    }
    if (!renamed && m_pFile) {
        if (write && !IsReadOnly() && !IsExistingSegmented() && !m_pFile->IsClosed())
            m_pFile->Flush();
        // A borrowed file opened without autoClose stays open for its owner.
        if (m_state & stateAutoClose)
            m_pFile->Close();
    }
    m_pWriteBuffer.Release();
    m_uBytesInWriteBuffer = 0;
    m_uCurrentVolume = ZIP_VOLUME_NUMBER_UNSPECIFIED;
    m_state = 0;
    m_pFile = nullptr;
    m_uBytesBeforeZip = 0;
    m_pSplitNames.reset();
    m_uCachedSizes.clear();
    return path;
}
