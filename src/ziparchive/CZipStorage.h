#pragma once

#include "ziparchive/CZipAutoBuffer.h"
#include "ziparchive/CZipFile.h"
#include "ziparchive/CZipString.h"
#include "ziparchive/ZipTypes.h"

#include <memory>
#include <vector>

class CZipSegmCallback;
class CZipSplitNamesHandler;

// Open modes of an archive (and of its storage).
namespace ZipOpenMode {
enum Enum {
    zipOpen = 0x0001,
    zipOpenReadOnly = zipOpen | 0x0002,
    zipCreate = 0x0004,
    zipCreateAppend = zipCreate | 0x0008,
    zipModeSplit = 0x0100,
    zipModeBinSplit = 0x0200,
    zipModeSpan = 0x0400,
    zipModeSegmented = zipModeSplit | zipModeBinSplit | zipModeSpan,
};
}

// The byte layer under an archive: owns or borrows the file, buffers writes, reads exactly what is
// asked or throws 201, seeks past data in front of the archive, searches backwards for signatures
// and spreads an archive over volumes. Used from one thread at a time.
class CZipStorage {
public:
    enum State {
        stateOpened = 0x01,
        stateReadOnly = 0x02,
        stateAutoClose = 0x04,
        stateExisting = 0x08,
        stateSegmented = 0x10,
        stateSplit = 0x20,
        stateBinarySplit = 0x40,
        stateSpan = 0x80,
    };
    enum SeekType { seekFromBeginning = 0, seekFromEnd = 1, seekCurrent = 2 };

    static const char m_gszExtHeaderSignat[4];
    static constexpr ZIP_FILE_USIZE SignatureNotFound = ~ZIP_FILE_USIZE(0);

    CZipStorage();
    virtual ~CZipStorage();
    CZipStorage(const CZipStorage &) = delete;
    CZipStorage &operator=(const CZipStorage &) = delete;

    void Open(const char *path, int mode, ZIP_SIZE_TYPE volumeSize);
    void Open(CZipAbstractFile &file, int mode, bool autoClose);
    CZipString Close(bool write, bool getPath = true);

    unsigned Read(void *buffer, unsigned size, bool atOnce);
    void Write(const void *buffer, unsigned size, bool atOnce);
    void WriteInternalBuffer(const char *buffer, unsigned size);
    void Flush();
    void FlushFile();  // and make the file itself durable

    ZIP_FILE_USIZE Seek(ZIP_FILE_SIZE offset, SeekType type = seekFromBeginning);
    void SeekInBinary(ZIP_FILE_SIZE offset, bool fromStart);
    ZIP_SIZE_TYPE GetPosition() const;
    // The last occurrence starting in the last maxDepth bytes and ending before searchEnd.
    ZIP_FILE_USIZE LocateSignature(const char *signature, ZIP_SIZE_TYPE maxDepth,
                                   ZIP_FILE_USIZE searchEnd = SignatureNotFound);
    // The archive's length: of the file, or over all volumes of a binary split archive.
    ZIP_FILE_USIZE GetArchiveLength() const;

    void ChangeVolume(ZIP_VOLUME_TYPE volume);
    void ChangeVolume() { ChangeVolume(m_uCurrentVolume + 1); }
    void NextVolume(ZIP_SIZE_TYPE neededSpace);
    ZIP_SIZE_TYPE AssureFree(ZIP_SIZE_TYPE neededSpace);
    ZIP_SIZE_TYPE VolumeLeft() const;
    ZIP_SIZE_TYPE GetFreeVolumeSpace() const;
    void UpdateSegmMode(ZIP_VOLUME_TYPE lastVolume);
    void CacheSizes();
    CZipString FinalizeSegm();

    void SetSegmCallback(CZipSegmCallback *callback, bool spanned);

    [[noreturn]] void ThrowError(int code) const;

    bool IsOpened() const { return m_state & stateOpened; }
    bool IsReadOnly() const { return m_state & stateReadOnly; }
    bool IsExisting() const { return m_state & stateExisting; }
    bool IsSegmented() const { return m_state & stateSegmented; }
    bool IsSplit() const { return m_state & stateSplit; }
    bool IsBinarySplit() const { return m_state & stateBinarySplit; }
    bool IsSpanned() const { return m_state & stateSpan; }
    bool IsExistingSegmented() const { return IsExisting() && IsSegmented(); }
    bool IsNewSegmented() const { return !IsExisting() && IsSegmented(); }
    int GetState() const { return m_state; }
    ZIP_VOLUME_TYPE GetCurrentVolume() const { return m_uCurrentVolume; }
    ZIP_SIZE_TYPE GetLastVolume() const { return m_uSplitData; }  // existing segmented archives
    ZIP_SIZE_TYPE GetBytesInWriteBuffer() const { return m_uBytesInWriteBuffer; }
    ZIP_SIZE_TYPE GetBytesWritten() const { return m_uBytesWritten; }
    const CZipString &GetArchiveName() const { return m_szArchiveName; }
    CZipAutoBuffer &GetWriteBuffer() { return m_pWriteBuffer; }
    void DropBufferedBytes() { m_uBytesInWriteBuffer = 0; }
    void SetBufferedBytes(std::uint32_t count) { m_uBytesInWriteBuffer = count; }
    void SetBytesWritten(ZIP_SIZE_TYPE count) { m_uBytesWritten = count; }

    CZipAbstractFile *m_pFile = nullptr;  // the current file; not owned unless it is m_internalfile
    ZIP_SIZE_TYPE m_uBytesBeforeZip = 0;  // data in front of the archive on volume 0
    std::uint32_t m_iWriteBufferSize = 65536;
    std::uint32_t m_iLocateBufferSize = 32768;

private:
    CZipString ChangeSplitRead();
    CZipString ChangeSpannedRead();
    CZipString CallCallback(ZIP_SIZE_TYPE neededSpace, int code, const CZipString &name);
    CZipString RenameLastFileInSplitArchive();
    CZipString GetSplitVolumeName(ZIP_VOLUME_TYPE volume, bool last) const;
    void OpenVolumeFile(const CZipString &name, unsigned mode);
    void RecordVolumeSize(ZIP_VOLUME_TYPE volume, ZIP_SIZE_TYPE size);
    ZIP_SIZE_TYPE BinaryLength() const;
    ZIP_SIZE_TYPE CachedSize(ZIP_VOLUME_TYPE volume) const;

    ZIP_SIZE_TYPE m_uSplitData = 0;  // volume size when creating; the last volume when reading
    std::uint32_t m_uBytesInWriteBuffer = 0;
    ZIP_SIZE_TYPE m_uCurrentVolSize = 0;
    CZipAutoBuffer m_pWriteBuffer;
    ZIP_SIZE_TYPE m_uBytesWritten = 0;
    ZIP_VOLUME_TYPE m_uCurrentVolume = ZIP_VOLUME_NUMBER_UNSPECIFIED;
    CZipSegmCallback *m_pSpanChangeVolumeFunc = nullptr;
    CZipSegmCallback *m_pSplitChangeVolumeFunc = nullptr;
    CZipSegmCallback *m_pChangeVolumeFunc = nullptr;
    int m_state = 0;
    CZipString m_szArchiveName;
    CZipFile m_internalfile;
    std::unique_ptr<CZipSplitNamesHandler> m_pSplitNames;
    std::vector<ZIP_SIZE_TYPE> m_uCachedSizes;  // binary split volumes, by number
};
