/*
 * Converts an archive entry between the fields kept here and its central record and local header.
 * Read parses the central record, and ReadLocal then checks the local header against it. For
 * writing, PrepareData sets flags and versions, WriteLocal puts the header before the data,
 * UpdateLocalHeader or WriteDataDescriptor supplies the final sizes, and Write produces the
 * central record. Names and comments exist as stored bytes, as text or as both, and one form is
 * made from the other when needed.
 */
#include "ziparchive/CZipFileHeader.h"

#include "ziparchive/CZipCentralDir.h"
#include "ziparchive/CZipCryptograph.h"
#include "ziparchive/CZipException.h"
#include "ziparchive/CZipStorage.h"
#include "ziparchive/ZipBytes.h"
#include "ziparchive/ZipCompatibility.h"
#include "ziparchive/ZipPlatform.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

const char CZipFileHeader::m_gszSignature[4] = {0x50, 0x4b, 0x01, 0x02};
const char CZipFileHeader::m_gszLocalSignature[4] = {0x50, 0x4b, 0x03, 0x04};

namespace {
// The fixed parts of both records, signature included; the name, the extra field and, in the
// central record, the comment follow them.
constexpr std::uint32_t kCentralSize = 46;
constexpr std::uint32_t kLocalSize = 30;
constexpr std::uint32_t kAesExtraSize = 11;  // 4 + 7
constexpr std::uint32_t kNtfsExtraSize = 36; // 4 + 32
constexpr std::uint16_t kAesVendorId = 0x4541;
constexpr std::uint16_t kMethodAes = 99;
// Doubles as the escape mark: a 32-bit field holding 0xFFFFFFFF says that the real value is in the
// Zip64 record.
constexpr ZIP_SIZE_TYPE kMax32 = 0xFFFFFFFFu;

std::uint32_t Crc(const CZipAutoBuffer &buffer) {
    return std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(buffer.GetBuffer()), buffer.GetSize()));
}

std::uint32_t Clamp32(ZIP_SIZE_TYPE value) {
    return value >= kMax32 ? std::uint32_t(kMax32) : std::uint32_t(value);
}

// The limit itself counts as too large, because a size of exactly 4294967295 would be read as the
// escape mark; 4294967294 is the largest that fits.
bool Needs64(ZIP_SIZE_TYPE value) {
    return value >= kMax32;
}

bool EndsWithSeparator(const CZipString &name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}
} // namespace

// A new entry takes the running platform's system ID, which later selects code pages and the
// layout of the attributes. In an entry read from an archive, ReadCentral sets the ID from the
// record instead.
CZipFileHeader::CZipFileHeader()
    : m_iSystemCompatibility(std::uint8_t(ZipPlatform::GetSystemID())) {}

CZipFileHeader::CZipFileHeader(CZipCentralDir *centralDir)
    : m_pCentralDir(centralDir) {}

// The copy refers to the same central directory. Stored bytes, text and m_bHasString travel
// together, because the flag tells whether the text may be used or must first be decoded from the
// bytes.
CZipFileHeader &CZipFileHeader::operator=(const CZipFileHeader &other) {
    if (this == &other)
        return *this;
    m_uVersionMadeBy = other.m_uVersionMadeBy;
    m_uVersionNeeded = other.m_uVersionNeeded;
    m_uFlag = other.m_uFlag;
    m_uMethod = other.m_uMethod;
    m_uModTime = other.m_uModTime;
    m_uModDate = other.m_uModDate;
    m_uCrc32 = other.m_uCrc32;
    m_uComprSize = other.m_uComprSize;
    m_uUncomprSize = other.m_uUncomprSize;
    m_uVolumeStart = other.m_uVolumeStart;
    m_uInternalAttr = other.m_uInternalAttr;
    m_uLocalComprSize = other.m_uLocalComprSize;
    m_uLocalUncomprSize = other.m_uLocalUncomprSize;
    m_uOffset = other.m_uOffset;
    m_aLocalExtraData = other.m_aLocalExtraData;
    m_aCentralExtraData = other.m_aCentralExtraData;
    m_tModificationTime = other.m_tModificationTime;
    m_tCreationTime = other.m_tCreationTime;
    m_tLastAccessTime = other.m_tLastAccessTime;
    m_uExternalAttr = other.m_uExternalAttr;
    m_uLocalFileNameSize = other.m_uLocalFileNameSize;
    m_uEncryptionMethod = other.m_uEncryptionMethod;
    m_bIgnoreCrc32 = other.m_bIgnoreCrc32;
    m_uLocalHeaderSize = other.m_uLocalHeaderSize;
    m_pCentralDir = other.m_pCentralDir;
    m_state = other.m_state;
    m_fileName.m_buffer = other.m_fileName.m_buffer;
    m_fileName.m_string = other.m_fileName.m_string;
    m_fileName.m_bHasString = other.m_fileName.m_bHasString;
    m_comment.m_buffer = other.m_comment.m_buffer;
    m_comment.m_string = other.m_comment.m_string;
    m_comment.m_bHasString = other.m_comment.m_bHasString;
    m_iSystemCompatibility = other.m_iSystemCompatibility;
    return *this;
}

bool CZipFileHeader::IsWinZipAesEncryption() const {
    return CZipCryptograph::IsWinZipAesEncryption(m_uEncryptionMethod);
}

ZIP_SIZE_TYPE CZipFileHeader::EncryptionOverhead() const {
    return CZipCryptograph::GetEncryptedInfoSize(m_uEncryptionMethod);
}

// ---- reading --------------------------------------------------------------------------------

// Damaged lengths make the storage run out of data: that is a bad record, not an error of the
// file, and the caller turns it into one bad-archive report.
template <typename Reader>
static bool FalseWhenShort(Reader read) {
    try {
        return read();
    } catch (const CZipException &e) {
        // Any other cause, such as an errno from a failed disk read, goes on to the caller.
        if (e.m_iCause == CZipException::badZipFile)
            return false;
        throw;
    }
}

bool CZipFileHeader::Read(bool readSignature) {
    return FalseWhenShort([&] { return ReadCentral(readSignature); });
}

// The steps follow the order of the bytes: fixed part, name, extra field, comment. The name's
// Unicode record can be applied as soon as the extra field is there, but the comment's has to wait
// until the comment itself is read, since its CRC is checked against those bytes. The internal
// records are removed only after the last of them is used.
bool CZipFileHeader::ReadCentral(bool readSignature) {
    CZipStorage *storage = m_pCentralDir->m_pStorage;
    m_state = 0;
    char record[kCentralSize];
    // Without readSignature the storage must already stand behind the 4 signature bytes, so 42
    // bytes are read. In both cases p points just past the signature, and the offsets below count
    // from there.
    const std::uint32_t size = readSignature ? kCentralSize : kCentralSize - 4;
    const ZIP_VOLUME_TYPE startVolume = storage->GetCurrentVolume();
    storage->Read(record, size, true);
    if (readSignature && !ZipBytes::SameSignature(record, m_gszSignature))
        return false;
    const char *p = readSignature ? record + 4 : record;
    m_uVersionMadeBy = std::uint8_t(p[0]);
    m_iSystemCompatibility = std::uint8_t(p[1]);
    m_uVersionNeeded = ZipBytes::Get16(p + 2);
    m_uFlag = ZipBytes::Get16(p + 4);
    m_uMethod = ZipBytes::Get16(p + 6);
    m_uModTime = ZipBytes::Get16(p + 8);
    m_uModDate = ZipBytes::Get16(p + 10);
    m_uCrc32 = ZipBytes::Get32(p + 12);
    m_uComprSize = ZipBytes::Get32(p + 16);
    m_uUncomprSize = ZipBytes::Get32(p + 20);
    const std::uint16_t nameSize = ZipBytes::Get16(p + 24);
    const std::uint16_t extraSize = ZipBytes::Get16(p + 26);
    const std::uint16_t commentSize = ZipBytes::Get16(p + 28);
    m_uVolumeStart = ZipBytes::Get16(p + 30);
    m_uInternalAttr = ZipBytes::Get16(p + 32);
    m_uExternalAttr = ZipBytes::Get32(p + 34);
    m_uOffset = ZipBytes::Get32(p + 38);
    // Bit 0 says only that the entry is encrypted; the AES record handled further down replaces
    // this with a strength of 1 to 3.
    m_uEncryptionMethod = (m_uFlag & 1) ? CZipCryptograph::encStandard : CZipCryptograph::encNone;
    m_bIgnoreCrc32 = false;
    m_tModificationTime = m_tCreationTime = m_tLastAccessTime = 0;

    m_fileName.Clear();
    m_comment.Clear();
    if (nameSize) {
        m_fileName.m_buffer.Allocate(nameSize);
        storage->Read(m_fileName.m_buffer.GetBuffer(), nameSize, true);
    }
    if (!m_aCentralExtraData.Read(storage, extraSize))
        return false;

    ReadNtfsTimes();
    // Has to be set before ReadUnicodeRecord, which decides by it whether to decode the text at
    // once.
    if (m_uFlag & 0x0800)
        m_state |= sfStringsUtf8;
    ReadUnicodeRecord(CZipExtraField::idUnicodePath, m_fileName, sfUnicodePath);

    if (const CZipExtraData *zip64 = m_aCentralExtraData.Lookup(CZipExtraField::idZip64)) {
        const char *d = zip64->m_data.GetBuffer();
        const std::uint32_t available = zip64->m_data.GetSize();
        std::uint32_t used = 0;
        // The Zip64 record holds just the values whose ordinary fields are escaped, in the fixed
        // order used below, so take moves forward only for those. With a plain uncompressed size
        // of 100 and the other two escaped, bytes 0 to 7 are the compressed size and bytes 8 to 15
        // the offset. A record too short for an escaped field fails the read.
        auto take = [&](ZIP_SIZE_TYPE &field, std::uint32_t width) {
            if (used + width > available)
                return false;
            field = width == 8 ? ZipBytes::Get64(d + used) : ZipBytes::Get32(d + used);
            used += width;
            return true;
        };
        if (m_uUncomprSize == kMax32 && !take(m_uUncomprSize, 8))
            return false;
        if (m_uComprSize == kMax32 && !take(m_uComprSize, 8))
            return false;
        if (m_uOffset == kMax32 && !take(m_uOffset, 8))
            return false;
        if (m_uVolumeStart == 0xFFFF) {
            ZIP_SIZE_TYPE volume = 0;
            if (!take(volume, 4))
                return false;
            m_uVolumeStart = ZIP_VOLUME_TYPE(volume);
        }
    }

    // Method 99 is only the mark of AES; the real compression method and the strength come from
    // the record. Vendor version 2 means that the CRC field is not to be relied on. With no valid
    // record, the method stays 99 and the read goes on.
    if (m_uMethod == kMethodAes && IsEncrypted()) {
        int vendorVersion, strength, method;
        if (ReadWinZipAesExtra(m_aCentralExtraData.Lookup(CZipExtraField::idWinZipAes), vendorVersion, strength, method)) {
            m_uEncryptionMethod = std::uint8_t(strength);
            m_uMethod = std::uint16_t(method);
            m_bIgnoreCrc32 = vendorVersion == 2;
        }
    }

    if (commentSize) {
        m_comment.m_buffer.Allocate(commentSize);
        storage->Read(m_comment.m_buffer.GetBuffer(), commentSize, true);
    }
    ReadUnicodeRecord(CZipExtraField::idUnicodeComment, m_comment, sfUnicodeComment);
    // Their contents are in members now, and Write builds new records from those.
    m_aCentralExtraData.RemoveInternalHeaders();
    // Except in a binary split, a record that ran over into another volume is rejected.
    return storage->IsBinarySplit() || storage->GetCurrentVolume() == startVolume;
}

// The data is 4 skipped bytes, a tag of 1, a size of 24 and three 8-byte times, 32 bytes in all.
// With any other layout the times stay 0, which stands for unset, and GetModificationTime falls
// back on the DOS fields.
void CZipFileHeader::ReadNtfsTimes() {
    const CZipExtraData *ntfs = m_aCentralExtraData.Lookup(CZipExtraField::idNtfs);
    if (!ntfs || ntfs->m_data.GetSize() <= 31)
        return;
    const char *d = ntfs->m_data.GetBuffer();
    if (ZipBytes::Get16(d + 4) != 1 || ZipBytes::Get16(d + 6) != 24)
        return;
    auto convert = [](const char *at) {
        ZipPlatform::FILETIME ft;
        ft.dwLowDateTime = ZipBytes::Get32(at);
        ft.dwHighDateTime = ZipBytes::Get32(at + 4);
        time_t t = 0;
        return ZipPlatform::ConvertFileTimeToTime(ft, t) ? t : time_t(0);
    };
    m_tModificationTime = convert(d + 8);
    m_tLastAccessTime = convert(d + 16);
    m_tCreationTime = convert(d + 24);
}

// The record holds a version byte of 1, a CRC-32 of the stored bytes and then UTF-8 text, so the
// text starts at byte 5. The CRC is compared with the target's present bytes, which must be loaded
// but not yet replaced. The flag is set before that comparison, so even a stale record leaves the
// entry marked for a new one when it is written.
bool CZipFileHeader::ReadUnicodeRecord(std::uint16_t id, StringWithBuffer &target, int flag) {
    const CZipExtraData *record = m_aCentralExtraData.Lookup(id);
    if (!record || record->m_data.GetSize() <= 4 || record->m_data[0] != 1)
        return false;
    m_state |= flag;
    const char *d = record->m_data.GetBuffer();
    const std::uint32_t textSize = record->m_data.GetSize() - 5;
    if (ZipBytes::Get32(d + 1) != Crc(target.m_buffer) || textSize == 0)
        return false;  // stale: the name was changed by a tool that ignores the record
    target.m_buffer.Allocate(textSize);
    std::memcpy(target.m_buffer.GetBuffer(), d + 5, textSize);
    // With the UTF-8 flag, GetFileName and GetComment decode these bytes correctly later on.
    // Without it they would use the code page of the entry's system on UTF-8 bytes, so the text is
    // made here and marked as present.
    if (!(m_state & sfStringsUtf8)) {
        ZipCompatibility::ConvertBufferToString(target.m_string, target.m_buffer, ZipCompatibility::cpUtf8);
        if (&target == &m_fileName)
            ZipCompatibility::SlashBackslashChg(target.m_string, false);
        target.m_bHasString = true;
    }
    return true;
}

// Seven bytes: vendor version at 0, vendor ID at 2, strength at 4 and the real method at 5. The
// outputs are filled before they are checked, so they count only when the result is true.
bool CZipFileHeader::ReadWinZipAesExtra(const CZipExtraData *record, int &vendorVersion, int &strength, int &method) {
    if (!record || record->m_data.GetSize() < 7)
        return false;
    const char *d = record->m_data.GetBuffer();
    vendorVersion = ZipBytes::Get16(d);
    strength = static_cast<unsigned char>(d[4]);
    method = ZipBytes::Get16(d + 5);
    return (vendorVersion == 1 || vendorVersion == 2) && ZipBytes::Get16(d + 2) == kAesVendorId && strength >= 1
        && strength <= 3;
}

bool CZipFileHeader::ReadLocal(CZipCentralDir *centralDir) {
    return FalseWhenShort([&] { return ReadLocalHeader(centralDir); });
}

// Needs the fields that Read filled, since the position and the expected values come from them. It
// stops at the first mismatch, and by then some of the local fields may already have been
// replaced.
bool CZipFileHeader::ReadLocalHeader(CZipCentralDir *centralDir) {
    CZipStorage *storage = centralDir->m_pStorage;
    if (!storage->IsBinarySplit())
        storage->ChangeVolume(m_uVolumeStart);
    storage->Seek(ZIP_FILE_SIZE(m_uOffset));
    const ZIP_VOLUME_TYPE startVolume = storage->GetCurrentVolume();
    char header[kLocalSize];
    storage->Read(header, kLocalSize, true);
    if (!ZipBytes::SameSignature(header, m_gszLocalSignature))
        return false;
    const std::uint16_t flag = ZipBytes::Get16(header + 6);
    std::uint16_t method = ZipBytes::Get16(header + 8);
    const std::uint32_t crc = ZipBytes::Get32(header + 14);
    const std::uint16_t nameSize = ZipBytes::Get16(header + 26);
    const std::uint16_t extraSize = ZipBytes::Get16(header + 28);
    // The low four bits cover encryption, the compression options and the data descriptor. Higher
    // ones, such as the UTF-8 bit 0x0800, may differ between the two records.
    if (!centralDir->IsIgnoredCheck(CZipCentralDir::checkLocalFlag) && (flag & 0xF) != (m_uFlag & 0xF))
        return false;

    m_uLocalFileNameSize = nameSize;
    if (nameSize) {
        // Read rather than skipped, so that a name running past the end is caught here.
        CZipAutoBuffer name(nameSize);
        storage->Read(name.GetBuffer(), nameSize, true);
    }
    // The local name and extra field may differ in length from the central ones, so the data is
    // found with the local lengths: a name of 8 and an extra field of 20 give 30 + 8 + 20 = 58.
    m_uLocalHeaderSize = kLocalSize + nameSize + extraSize;
    if (!m_aLocalExtraData.Read(storage, extraSize))
        return false;

    if (const CZipExtraData *zip64 = m_aLocalExtraData.Lookup(CZipExtraField::idZip64)) {
        // Unlike the central one, a local Zip64 record must carry both sizes, uncompressed first,
        // so 16 bytes are required whether or not the header fields are escaped.
        if (zip64->m_data.GetSize() < 16)
            return false;
        m_uLocalUncomprSize = ZipBytes::Get64(zip64->m_data.GetBuffer());
        m_uLocalComprSize = ZipBytes::Get64(zip64->m_data.GetBuffer() + 8);
    } else {
        m_uLocalComprSize = ZipBytes::Get32(header + 18);
        m_uLocalUncomprSize = ZipBytes::Get32(header + 22);
    }
    m_aLocalExtraData.Remove(CZipExtraField::idUnicodePath);
    m_aLocalExtraData.Remove(CZipExtraField::idUnicodeComment);

    // Replaces 99 by the real method so that the comparison below is between like values. The
    // record must also agree with the central one on strength and on the use of the CRC. If there
    // is no such record, 99 itself is compared.
    if (method == kMethodAes && IsEncrypted()) {
        const CZipExtraData *aes = m_aLocalExtraData.Lookup(CZipExtraField::idWinZipAes);
        if (aes) {
            int vendorVersion, strength, realMethod;
            const bool valid = ReadWinZipAesExtra(aes, vendorVersion, strength, realMethod)
                && (vendorVersion == 2) == m_bIgnoreCrc32;
            m_aLocalExtraData.Remove(CZipExtraField::idWinZipAes);
            if (!valid || strength != m_uEncryptionMethod)
                return false;
            method = std::uint16_t(realMethod);
        }
    }

    if (!centralDir->IsIgnoredCheck(CZipCentralDir::checkLocalMethod) && method != m_uMethod)
        return false;
    // With bit 3 set, the CRC and sizes follow the data and the header may hold zeros, so nothing
    // is compared. Ignoring either the size check or the CRC check switches off all three
    // comparisons.
    if (!(flag & 8) && !centralDir->IsIgnoredCheck(CZipCentralDir::checkLocalSizes)
        && !centralDir->IsIgnoredCheck(CZipCentralDir::checkLocalCRC)) {
        if (crc != m_uCrc32)
            return false;
        // A local compressed size of 0 is accepted as not filled in; the uncompressed size has no
        // such exception.
        if (m_uLocalComprSize != 0 && m_uLocalComprSize != m_uComprSize)
            return false;
        if (m_uLocalUncomprSize != m_uUncomprSize)
            return false;
    }
    return storage->IsBinarySplit() || storage->GetCurrentVolume() == startVolume;
}

// ---- writing --------------------------------------------------------------------------------

void CZipFileHeader::CheckLengths(const CZipExtraField &extra) const {
    // Each of these lengths is stored in 16 bits, where 65536 would be written as 0.
    if (m_fileName.m_buffer.GetSize() > 0xFFFF || m_comment.m_buffer.GetSize() > 0xFFFF || !extra.Validate())
        throw CZipException(CZipException::tooLongData);
}

// Encodes the text only when there are no stored bytes, so a name read from an archive goes back
// unchanged. UpdateFileNameFlags releases the bytes when the encoding changes, which makes this
// method produce them again.
void CZipFileHeader::EnsureStoredName() {
    if (m_fileName.HasBuffer() || !m_fileName.m_bHasString)
        return;
    ConvertFileName(m_fileName.m_buffer);
}

void CZipFileHeader::EnsureStoredComment() {
    if (m_comment.HasBuffer() || !m_comment.m_bHasString)
        return;
    ConvertComment(m_comment.m_buffer);
}

// CreateNew appends, so an older AES record must have been removed first. Version 2 tells a reader
// that the CRC is not stored, in step with the 0 that the headers then carry in its place.
void CZipFileHeader::WriteWinZipAesExtra(bool local) {
    CZipExtraField &extra = local ? m_aLocalExtraData : m_aCentralExtraData;
    CZipExtraData *record = extra.CreateNew(CZipExtraField::idWinZipAes);
    char *d = record->m_data.Allocate(7);
    ZipBytes::Put16(d, m_bIgnoreCrc32 ? 2 : 1);
    ZipBytes::Put16(d + 2, kAesVendorId);
    d[4] = char(m_uEncryptionMethod);
    ZipBytes::Put16(d + 5, m_uMethod);
}

// The CRC ties the record to the stored bytes, so EnsureStoredName or EnsureStoredComment has to
// run first; a CRC of missing bytes would make the record look stale to ReadUnicodeRecord.
void CZipFileHeader::WriteUnicodeExtra(bool local, bool forName) {
    CZipExtraField &extra = local ? m_aLocalExtraData : m_aCentralExtraData;
    const StringWithBuffer &source = forName ? m_fileName : m_comment;
    CZipString text = forName ? GetFileName() : GetComment();
    if (forName)
        ZipCompatibility::SlashBackslashChg(text, false);
    CZipExtraData *record =
        extra.CreateNew(forName ? CZipExtraField::idUnicodePath : CZipExtraField::idUnicodeComment);
    char *d = record->m_data.Allocate(std::uint32_t(5 + text.size()));
    d[0] = 1;
    ZipBytes::Put32(d + 1, Crc(source.m_buffer));
    std::memcpy(d + 5, text.data(), text.size());
}

// The 9 bytes are the record's ID and size (4), the version byte and the CRC (4), so a text of 20
// bytes gives 29. This must match what WriteUnicodeExtra creates.
std::uint16_t CZipFileHeader::PredictUnicodeExtra(const CZipString &text, bool forName) const {
    if (!(m_state & (forName ? sfUnicodePath : sfUnicodeComment)))
        return 0;
    return std::uint16_t(text.size() + 9);
}

void CZipFileHeader::WriteNtfsExtra() {
    CZipExtraData *record = m_aCentralExtraData.CreateNew(CZipExtraField::idNtfs);
    char *d = record->m_data.Allocate(32, true);
    ZipBytes::Put16(d + 4, 1);
    ZipBytes::Put16(d + 6, 24);
    // The order is the one ReadNtfsTimes expects: modification, last access, creation. A time of 0
    // is unset and is not converted.
    const time_t times[3] = {m_tModificationTime, m_tLastAccessTime, m_tCreationTime};
    for (int i = 0; i < 3; ++i) {
        if (times[i] == 0)
            continue;
        ZipPlatform::FILETIME ft;
        ZipPlatform::ConvertTimeToFileTime(times[i], ft);
        ZipBytes::Put32(d + 8 + 8 * i, ft.dwLowDateTime);
        ZipBytes::Put32(d + 12 + 8 * i, ft.dwHighDateTime);
    }
}

// The volume number has its own limit, because its field has 16 bits and 0xFFFF is the escape
// there.
bool CZipFileHeader::NeedsCentralZip64() const {
    return Needs64(m_uComprSize) || Needs64(m_uUncomprSize) || m_uVolumeStart > 0xFFFE || Needs64(m_uOffset);
}

void CZipFileHeader::WriteCentralZip64() {
    CZipExtraData *record = m_aCentralExtraData.CreateNew(CZipExtraField::idZip64);
    // Room for the largest case, three 8-byte values and a 4-byte volume number. The order must
    // stay as in ReadCentral, since nothing in the record names its values. For an entry of
    // 5,000,000,000 bytes, stored uncompressed near the start, only the two sizes are written, 16
    // bytes.
    char d[28];
    std::uint32_t used = 0;
    if (Needs64(m_uUncomprSize)) {
        ZipBytes::Put64(d + used, m_uUncomprSize);
        used += 8;
    }
    if (Needs64(m_uComprSize)) {
        ZipBytes::Put64(d + used, m_uComprSize);
        used += 8;
    }
    if (Needs64(m_uOffset)) {
        ZipBytes::Put64(d + used, m_uOffset);
        used += 8;
    }
    if (m_uVolumeStart > 0xFFFE) {
        ZipBytes::Put32(d + used, m_uVolumeStart);
        used += 4;
    }
    std::memcpy(record->m_data.Allocate(used), d, used);
    // Raises the version but keeps a higher one, such as the 46 that PrepareData sets for method
    // 12.
    m_uVersionNeeded = std::max<std::uint16_t>(m_uVersionNeeded, 45);
}

// All extra records are made before anything is laid out, because the fixed part states their
// total size and WriteCentralZip64 may raise the version. The stored name and comment have to
// exist before the Unicode records that hold their CRCs. WriteLocal must have run earlier for a
// new entry, as it sets the offset and volume.
std::uint32_t CZipFileHeader::Write(CZipStorage *storage) {
    m_aCentralExtraData.RemoveInternalHeaders();
    if (m_tModificationTime || m_tCreationTime || m_tLastAccessTime)
        WriteNtfsExtra();
    if (NeedsCentralZip64())
        WriteCentralZip64();
    if (IsWinZipAesEncryption())
        WriteWinZipAesExtra(false);
    EnsureStoredName();
    EnsureStoredComment();
    if (m_state & sfUnicodePath)
        WriteUnicodeExtra(false, true);
    if (m_state & sfUnicodeComment)
        WriteUnicodeExtra(false, false);
    CheckLengths(m_aCentralExtraData);

    const std::uint32_t nameSize = m_fileName.m_buffer.GetSize();
    const std::uint32_t commentSize = m_comment.m_buffer.GetSize();
    const std::uint32_t extraSize = std::uint32_t(m_aCentralExtraData.GetTotalSize());
    const std::uint32_t size = kCentralSize + nameSize + extraSize + commentSize;
    CZipAutoBuffer buffer(size);
    char *p = buffer.GetBuffer();
    std::memcpy(p, m_gszSignature, 4);
    // Offsets here include the signature, so each is 4 more than in ReadCentral: the flags are at
    // 8 here and at 4 there.
    p[4] = char(m_uVersionMadeBy);
    p[5] = char(m_iSystemCompatibility);
    ZipBytes::Put16(p + 6, m_uVersionNeeded);
    ZipBytes::Put16(p + 8, m_uFlag);
    ZipBytes::Put16(p + 10, IsWinZipAesEncryption() ? kMethodAes : m_uMethod);
    ZipBytes::Put16(p + 12, m_uModTime);
    ZipBytes::Put16(p + 14, m_uModDate);
    ZipBytes::Put32(p + 16, m_bIgnoreCrc32 ? 0 : m_uCrc32);
    // Clamp32 yields the escape mark for exactly those values that Needs64 sends to the Zip64
    // record, so the two cannot disagree.
    ZipBytes::Put32(p + 20, Clamp32(m_uComprSize));
    ZipBytes::Put32(p + 24, Clamp32(m_uUncomprSize));
    ZipBytes::Put16(p + 28, std::uint16_t(nameSize));
    ZipBytes::Put16(p + 30, std::uint16_t(extraSize));
    ZipBytes::Put16(p + 32, std::uint16_t(commentSize));
    ZipBytes::Put16(p + 34, m_uVolumeStart > 0xFFFE ? 0xFFFF : std::uint16_t(m_uVolumeStart));
    ZipBytes::Put16(p + 36, m_uInternalAttr);
    ZipBytes::Put32(p + 38, m_uExternalAttr);
    ZipBytes::Put32(p + 42, Clamp32(m_uOffset));
    char *q = p + kCentralSize;
    if (nameSize)
        std::memcpy(q, m_fileName.m_buffer.GetBuffer(), nameSize);
    q += nameSize;
    m_aCentralExtraData.Write(q);
    q += extraSize;
    if (commentSize)
        std::memcpy(q, m_comment.m_buffer.GetBuffer(), commentSize);
    storage->Write(p, size, true);
    // GetSize adds these records to the list's own size, so any left in the list would be counted
    // twice.
    m_aCentralExtraData.RemoveInternalHeaders();
    return size;
}

// Keeps the local Zip64 record in step with the local sizes: removed when both fit in 32 bits,
// otherwise created or refilled with both. The result tells whether it is there. Pass true when
// m_uLocalComprSize does not yet include the encryption overhead; PrepareData has added it and
// passes false.
bool CZipFileHeader::UpdateLocalZip64(bool addEncryptionOverhead) {
    const bool needed = m_uLocalComprSize > 0xFFFFFFFEu || m_uLocalUncomprSize >= kMax32;
    if (!needed) {
        m_aLocalExtraData.Remove(CZipExtraField::idZip64);
        return false;
    }
    CZipExtraData *record = m_aLocalExtraData.Lookup(CZipExtraField::idZip64);
    if (!record)
        record = m_aLocalExtraData.CreateNew(CZipExtraField::idZip64);
    char *d = record->m_data.Allocate(16);
    ZipBytes::Put64(d, m_uLocalUncomprSize);
    ZipBytes::Put64(d + 8, m_uLocalComprSize + (addEncryptionOverhead ? EncryptionOverhead() : 0));
    m_uVersionNeeded = std::max<std::uint16_t>(m_uVersionNeeded, 45);
    return true;
}

void CZipFileHeader::UpdateCrc32Handling() {
    // In AES entries under 20 bytes the CRC is left out, since it could give away such short
    // content, and the authentication code checks the data anyway. m_uLocalUncomprSize must be set
    // before this call: 19 leaves the CRC out, 20 keeps it.
    m_bIgnoreCrc32 = IsWinZipAesEncryption() && m_uLocalUncomprSize < 20;
}

// Resets the results of an earlier compression but takes the local sizes as input, so they must
// hold the expected sizes beforehand. The encryption overhead is added to the local compressed
// size here, so the method may run only once for each setting of that size.
void CZipFileHeader::PrepareData(int level, bool segmented) {
    m_uInternalAttr = 0;
    m_uVersionMadeBy = 46;
    m_uFlag = 0;
    m_uCrc32 = 0;
    m_uComprSize = 0;
    m_uUncomprSize = 0;
    if (m_uMethod == 8) {
        if (level == 8 || level == 9)
            m_uFlag = 0x02;
        else if (level == 2)
            m_uFlag = 0x04;
        else if (level == 1)
            m_uFlag = 0x06;
    }
    if (IsEncrypted() || segmented) {
        // UpdateLocalHeader does not go back in a segmented archive, so the sizes must follow the
        // data there. Traditional encryption sets the bit as well, because its password check
        // depends on it. AES in a single file does without.
        if (!(IsWinZipAesEncryption() && !segmented))
            m_uFlag |= 0x08;
        if (IsEncrypted())
            m_uFlag |= 0x01;
    }
    // Added before the Zip64 decision, since it can tip the balance: 4294967280 bytes fit in 32
    // bits, but with the 28 of AES-256 they come to 4294967308.
    m_uLocalComprSize += EncryptionOverhead();
    m_uVersionNeeded = 0;
    if (UpdateLocalZip64(false))
        m_uVersionNeeded = 45;
    else
        m_uVersionNeeded = IsDirectory() ? 10 : 20;
    // Method 12 is bzip2, whose version is above the 45 of Zip64, so this comes last.
    if (m_uMethod == 12)
        m_uVersionNeeded = 46;
}

// AES and Unicode records are appended behind the Zip64 record, which UpdateLocalZip64 made
// earlier. Taking them out again at the end therefore does not shift it, and LocalZip64DataOffset
// relies on that. The position stored here is what UpdateLocalHeader and Write use later.
void CZipFileHeader::WriteLocal(CZipStorage *storage) {
    m_aLocalExtraData.RemoveInternalLocalHeaders();
    // The descriptor will bring the final values, so the header gets zeros; AES entries keep the
    // uncompressed size.
    if (m_uFlag & 8) {
        m_uLocalComprSize = 0;
        if (!IsWinZipAesEncryption())
            m_uLocalUncomprSize = 0;
    }
    // The Zip64 record holds the full sizes, so the fields are capped. Without this, the casts
    // below would turn 5000000000 into 705032704 instead of the escape mark 0xFFFFFFFF.
    if (m_aLocalExtraData.Lookup(CZipExtraField::idZip64)) {
        m_uLocalComprSize = std::min(m_uLocalComprSize, kMax32);
        m_uLocalUncomprSize = std::min(m_uLocalUncomprSize, kMax32);
    }
    if (IsWinZipAesEncryption())
        WriteWinZipAesExtra(true);
    EnsureStoredName();
    if (m_state & sfUnicodePath)
        WriteUnicodeExtra(true, true);
    // The bit follows the state that chose the code page of the stored name. Write later copies
    // m_uFlag into the central record, so both records announce the same encoding.
    if (m_state & sfStringsUtf8)
        m_uFlag |= 0x0800;
    else
        m_uFlag &= ~0x0800;
    CheckLengths(m_aLocalExtraData);

    const std::uint32_t nameSize = m_fileName.m_buffer.GetSize();
    const std::uint32_t extraSize = std::uint32_t(m_aLocalExtraData.GetTotalSize());
    const std::uint32_t size = kLocalSize + nameSize + extraSize;
    CZipAutoBuffer buffer(size);
    char *p = buffer.GetBuffer();
    std::memcpy(p, m_gszLocalSignature, 4);
    ZipBytes::Put16(p + 4, m_uVersionNeeded);
    ZipBytes::Put16(p + 6, m_uFlag);
    ZipBytes::Put16(p + 8, IsWinZipAesEncryption() ? kMethodAes : m_uMethod);
    ZipBytes::Put16(p + 10, m_uModTime);
    ZipBytes::Put16(p + 12, m_uModDate);
    ZipBytes::Put32(p + 14, m_bIgnoreCrc32 ? 0 : m_uCrc32);
    ZipBytes::Put32(p + 18, std::uint32_t(m_uLocalComprSize));
    ZipBytes::Put32(p + 22, std::uint32_t(m_uLocalUncomprSize));
    ZipBytes::Put16(p + 26, std::uint16_t(nameSize));
    ZipBytes::Put16(p + 28, std::uint16_t(extraSize));
    if (nameSize)
        std::memcpy(p + kLocalSize, m_fileName.m_buffer.GetBuffer(), nameSize);
    m_aLocalExtraData.Write(p + kLocalSize + nameSize);

    m_uVolumeStart = storage->IsBinarySplit() ? 0 : storage->GetCurrentVolume();
    // Taken before the write, which moves the position.
    const ZIP_SIZE_TYPE offset = storage->GetPosition();
    storage->Write(p, size, true);
    // A record written at once may have started a new volume.
    if (!storage->IsBinarySplit() && storage->GetCurrentVolume() != m_uVolumeStart) {
        m_uVolumeStart = storage->GetCurrentVolume();
        m_uOffset = 0;
    } else {
        m_uOffset = offset;
    }
    m_uLocalHeaderSize = size;
    m_uLocalFileNameSize = std::uint16_t(nameSize);
    m_aLocalExtraData.RemoveInternalLocalHeaders();
}

// Adds up the fixed part, the name and the records in front, then skips the Zip64 record's own ID
// and size. With a name of 8 bytes and the Zip64 record first, that is 30 + 8 + 4 = 42. The result
// 0 means that there is none, as a real offset is at least 34. The list must still be in the order
// WriteLocal used.
std::uint32_t CZipFileHeader::LocalZip64DataOffset() const {
    std::uint32_t offset = kLocalSize + m_uLocalFileNameSize;
    for (int i = 0; i < m_aLocalExtraData.GetCount(); ++i) {
        const CZipExtraData *record = m_aLocalExtraData.GetAt(i);
        if (record->GetHeaderID() == CZipExtraField::idZip64)
            return offset + 4;
        offset += record->GetTotalSize();
    }
    return 0;
}

void CZipFileHeader::UpdateLocalHeader(CZipStorage *storage) {
    // A header with bit 3 set leaves the sizes to the descriptor, and in a segmented archive the
    // header may lie in an earlier volume.
    if (storage->IsSegmented() || (m_uFlag & 8))
        return;
    // The patches go straight to the file, so pending output has to be there first and the
    // position is put back at the end.
    storage->Flush();
    CZipAbstractFile *file = storage->m_pFile;
    const ZIP_FILE_USIZE position = file->GetPosition();
    // m_uOffset counts from the start of the archive, which may have other data in front of it.
    const ZIP_FILE_USIZE headerStart = m_uOffset + storage->m_uBytesBeforeZip;
    const auto patch = [&](std::uint32_t at, const char *bytes, unsigned size) {
        file->Seek(ZIP_FILE_SIZE(headerStart + at), CZipAbstractFile::begin);
        file->Write(bytes, size);
    };
    char buffer[16];
    const std::uint32_t zip64Offset = LocalZip64DataOffset();
    // No room was set aside for 64-bit sizes, and inserting a record now would overwrite the data.
    // Setting bit 3 makes a following WriteDataDescriptor put the sizes behind the data, and the
    // header fields become 0. The 4 patched bytes are the version and the flags, side by side at
    // offset 4.
    if (zip64Offset == 0 && (m_uComprSize > 0xFFFFFFFEu || m_uUncomprSize > 0xFFFFFFFEu)) {
        // The header promised 32-bit sizes: turn the entry into one with a data descriptor.
        m_uVersionNeeded = std::max<std::uint16_t>(m_uVersionNeeded, 45);
        m_uFlag |= 8;
        ZipBytes::Put16(buffer, m_uVersionNeeded);
        ZipBytes::Put16(buffer + 2, m_uFlag);
        patch(4, buffer, 4);
        m_uLocalComprSize = m_uLocalUncomprSize = 0;
    } else {
        m_uLocalComprSize = Clamp32(m_uComprSize);
        m_uLocalUncomprSize = Clamp32(m_uUncomprSize);
    }
    // Fills CRC, compressed and uncompressed size in the order in which they stand at bytes 14 to
    // 25 of the local header, so one patch covers all three.
    WriteSmallDataDescriptor(buffer, true);
    patch(14, buffer, 12);
    if (zip64Offset != 0) {
        // The true sizes go into the Zip64 record; the 32-bit fields escape.
        ZipBytes::Put64(buffer, m_uUncomprSize);
        ZipBytes::Put64(buffer + 8, m_uComprSize);
        patch(zip64Offset, buffer, 16);
        // Keeps the record in memory equal to the one in the file.
        if (CZipExtraData *record = m_aLocalExtraData.Lookup(CZipExtraField::idZip64))
            std::memcpy(record->m_data.GetBuffer(), buffer, 16);
    }
    file->Seek(ZIP_FILE_SIZE(position), CZipAbstractFile::begin);
}

// The CRC takes 4 bytes and the two sizes 8, or 16 when either needs 64 bits; a signature adds 4.
// The result is thus 12, 16, 20 or 24. The test for wide sizes must be the same here, in
// WriteDataDescriptor and in CheckDataDescriptor, or the bytes after it are misread.
std::uint32_t CZipFileHeader::GetDataDescriptorSize(bool withSignature) const {
    if (!(m_uFlag & 8))
        return 0;
    const bool wide = m_uComprSize > 0xFFFFFFFEu || m_uUncomprSize >= kMax32;
    return (wide ? 20 : 12) + (withSignature ? 4 : 0);
}

void CZipFileHeader::WriteDataDescriptor(CZipStorage *storage) {
    if (!(m_uFlag & 8))
        return;
    const bool withSignature = storage->IsSegmented() || IsEncrypted();
    const bool wide = m_uComprSize > 0xFFFFFFFEu || m_uUncomprSize >= kMax32;
    char buffer[24];
    std::uint32_t size = 0;
    if (withSignature) {
        std::memcpy(buffer, CZipStorage::m_gszExtHeaderSignat, 4);
        size = 4;
    }
    ZipBytes::Put32(buffer + size, m_bIgnoreCrc32 ? 0 : m_uCrc32);
    size += 4;
    if (wide) {
        ZipBytes::Put64(buffer + size, m_uComprSize);
        ZipBytes::Put64(buffer + size + 8, m_uUncomprSize);
        size += 16;
    } else {
        ZipBytes::Put32(buffer + size, std::uint32_t(m_uComprSize));
        ZipBytes::Put32(buffer + size + 4, std::uint32_t(m_uUncomprSize));
        size += 8;
    }
    storage->Write(buffer, size, true);
}

// Always 12 bytes, with sizes that do not fit replaced by the escape mark. The local flag chooses
// between the sizes meant for the local header and the final ones.
void CZipFileHeader::WriteSmallDataDescriptor(char *buffer, bool local) const {
    ZipBytes::Put32(buffer, m_bIgnoreCrc32 ? 0 : m_uCrc32);
    ZipBytes::Put32(buffer + 4, Clamp32(local ? m_uLocalComprSize : m_uComprSize));
    ZipBytes::Put32(buffer + 8, Clamp32(local ? m_uLocalUncomprSize : m_uUncomprSize));
}

// The storage must stand right behind the entry's compressed data. The signature is optional, so
// the short form is read first; if it begins with the signature, 4 more bytes complete it and the
// values start at byte 4. The longest form, 20 + 4 bytes, just fills the buffer.
bool CZipFileHeader::CheckDataDescriptor(CZipStorage *storage) const {
    if (!(m_uFlag & 8))
        return true;
    const bool wide = m_uComprSize > 0xFFFFFFFEu || m_uUncomprSize >= kMax32;
    const std::uint32_t size = wide ? 20 : 12;
    char buffer[24];
    storage->Read(buffer, size, false);
    const char *p = buffer;
    if (ZipBytes::SameSignature(buffer, CZipStorage::m_gszExtHeaderSignat)) {
        storage->Read(buffer + size, 4, false);
        p = buffer + 4;
    }
    const ZIP_SIZE_TYPE compressed = wide ? ZipBytes::Get64(p + 4) : ZipBytes::Get32(p + 4);
    const ZIP_SIZE_TYPE uncompressed = wide ? ZipBytes::Get64(p + 12) : ZipBytes::Get32(p + 8);
    // Matches WriteDataDescriptor, which stores 0 when the CRC is left out.
    const std::uint32_t crc = m_bIgnoreCrc32 ? 0 : m_uCrc32;
    return ZipBytes::Get32(p) == crc && compressed == m_uComprSize && uncompressed == m_uUncomprSize;
}

bool CZipFileHeader::NeedsDataDescriptor() const {
    // Traditional encryption checks the password against the time when bit 3 is set; the
    // header bytes are already written that way.
    return m_uEncryptionMethod == CZipCryptograph::encStandard;
}

// Predicts the length of the record that Write will produce without creating any extra records.
// Each addition mirrors one record made there, so a change in one place needs the same change in
// the other. If only the compressed size is too large, Zip64 adds 4 + 8 = 12 bytes.
std::uint32_t CZipFileHeader::GetSize() const {
    std::uint32_t size = kCentralSize + std::uint32_t(m_aCentralExtraData.GetTotalSize());
    if (m_fileName.HasBuffer() || !m_fileName.m_bHasString)
        size += m_fileName.m_buffer.GetSize();
    else
        size += std::uint32_t(m_fileName.m_string.size());
    if (m_comment.HasBuffer() || !m_comment.m_bHasString)
        size += m_comment.m_buffer.GetSize();
    else
        size += std::uint32_t(m_comment.m_string.size());
    size += PredictUnicodeExtra(GetFileName(), true);
    size += PredictUnicodeExtra(GetComment(), false);
    if (NeedsCentralZip64()) {
        size += 4;
        size += Needs64(m_uUncomprSize) ? 8 : 0;
        size += Needs64(m_uComprSize) ? 8 : 0;
        size += Needs64(m_uOffset) ? 8 : 0;
        size += m_uVolumeStart > 0xFFFE ? 4 : 0;
    }
    if (m_tModificationTime || m_tCreationTime || m_tLastAccessTime)
        size += kNtfsExtraSize;
    if (IsWinZipAesEncryption())
        size += kAesExtraSize;
    return size;
}

// With real set, returns the length last read or written. Otherwise it estimates the header still
// to be written, with the AES and Unicode records that WriteLocal adds to the list and removes
// again.
std::uint32_t CZipFileHeader::GetLocalSize(bool real) const {
    if (real)
        return m_uLocalHeaderSize;
    std::uint32_t size = (IsWinZipAesEncryption() ? kLocalSize + kAesExtraSize : kLocalSize)
        + std::uint32_t(m_aLocalExtraData.GetTotalSize());
    size += m_fileName.HasBuffer() ? m_fileName.m_buffer.GetSize() : std::uint32_t(GetFileName().size());
    size += PredictUnicodeExtra(GetFileName(), true);
    return size;
}

// ---- names, comments, times, attributes -----------------------------------------------------

unsigned CZipFileHeader::GetNameCodePage() const {
    // The UTF-8 flag overrides everything; otherwise the system that made the entry decides, not
    // the one running now.
    return (m_state & sfStringsUtf8) ? unsigned(ZipCompatibility::cpUtf8)
                                     : ZipCompatibility::GetDefaultNameCodePage(m_iSystemCompatibility);
}

unsigned CZipFileHeader::GetCommentCodePage() const {
    return (m_state & sfStringsUtf8) ? unsigned(ZipCompatibility::cpUtf8)
                                     : ZipCompatibility::GetDefaultCommentCodePage(m_iSystemCompatibility);
}

// Decodes on the first call and keeps the text, so a const call can change the object, and threads
// sharing an entry need a lock. The code page is the one valid at that moment, so the flags must
// be right before the first call.
const CZipString &CZipFileHeader::GetFileName() const {
    if (!m_fileName.m_bHasString) {
        ZipCompatibility::ConvertBufferToString(m_fileName.m_string, m_fileName.m_buffer, GetNameCodePage());
        ZipCompatibility::SlashBackslashChg(m_fileName.m_string, false);
        m_fileName.m_bHasString = true;
    }
    return m_fileName.m_string;
}

const CZipString &CZipFileHeader::GetComment() const {
    if (!m_comment.m_bHasString) {
        ZipCompatibility::ConvertBufferToString(m_comment.m_string, m_comment.m_buffer, GetCommentCodePage());
        m_comment.m_bHasString = true;
    }
    return m_comment.m_string;
}

void CZipFileHeader::ConvertFileName(CZipAutoBuffer &stored) const {
    CZipString name = GetFileName();
    ZipCompatibility::SlashBackslashChg(name, false);  // the format's separator
    ZipCompatibility::ConvertStringToBuffer(name.c_str(), stored, GetNameCodePage());
}

void CZipFileHeader::ConvertComment(CZipAutoBuffer &stored) const {
    ZipCompatibility::ConvertStringToBuffer(GetComment().c_str(), stored, GetCommentCodePage());
}

void CZipFileHeader::ClearFileName() {
    m_fileName.Clear();
}

bool CZipFileHeader::SetFileName(const char *name, bool centralOnly) {
    CZipString trimmed = name ? name : "";
    // Leading separators are dropped, so "/docs/a.txt" becomes "docs/a.txt", but a name that is a
    // single separator is kept.
    if (!(trimmed.size() == 1 && CZipString("/\\").find(trimmed[0]) != CZipString::npos))
        trimmed.TrimLeft("\\/");
    if (!m_pCentralDir) {
        m_fileName.Clear();
        m_fileName.m_string = trimmed;
        m_fileName.m_bHasString = true;
        return true;
    }
    // An entry of an archive: compared without trailing separators, a folder with one.
    CZipString compared = trimmed;
    compared.TrimRight("\\/");
    // IsDirectory still judges by the old name and attributes here. Setting "docs" on the folder
    // "docs/" therefore counts as no change.
    if (IsDirectory())
        compared += '/';
    if (GetFileName().Collate(compared.c_str()) == 0)
        return true;
    // Holds the bytes and the text, so that the name can be put back if the central directory
    // refuses the new one.
    const StringWithBuffer old = m_fileName;
    m_fileName.Clear();
    m_fileName.m_string = trimmed;
    m_fileName.m_bHasString = true;
    UpdateFileNameFlags(&m_fileName.m_string, true);
    if (!m_pCentralDir->OnFileNameChange(this, centralOnly)) {
        m_fileName = old;
        return false;
    }
    // A change meant for the central directory alone does not mark the entry as modified.
    if (!centralOnly)
        m_state |= sfModified;
    return true;
}

bool CZipFileHeader::SetComment(const char *comment) {
    // Asked before anything is touched, so a refusal leaves the old comment in place.
    if (m_pCentralDir && !m_pCentralDir->OnFileCentralChange())
        return false;
    m_comment.Clear();
    m_comment.m_string = comment ? comment : "";
    m_comment.m_bHasString = true;
    UpdateCommentFlags(&m_comment.m_string);
    return true;
}

bool CZipFileHeader::UpdateFileNameFlags(const CZipString *newName, bool allowCentralChange) {
    (void)allowCentralChange;
    const int settings = m_pCentralDir ? m_pCentralDir->GetStringStoreSettings() : CZipCentralDir::ssUtf8Flag;
    // Keep the string: the stored bytes are made again in the new code page.
    GetFileName();
    GetComment();
    const int before = m_state;
    // May change only after both texts are decoded: the code pages depend on this flag, and old
    // bytes would otherwise be read in the new encoding.
    SetState(sfStringsUtf8, (settings & CZipCentralDir::ssUtf8Flag) != 0);
    if (settings & CZipCentralDir::ssUnicodeExtra) {
        const CZipString &name = newName ? *newName : GetFileName();
        SetState(sfUnicodePath, !ZipArchiveLib::IsStringAscii(name));
        SetState(sfUnicodeComment, !ZipArchiveLib::IsStringAscii(GetComment()));
    } else {
        SetState(sfUnicodePath | sfUnicodeComment, false);
    }
    const bool changed = before != m_state;
    // The stored bytes may be in the wrong encoding now; EnsureStoredName and EnsureStoredComment
    // make them again from the text when the entry is written.
    if (changed) {
        m_fileName.m_buffer.Release();
        m_comment.m_buffer.Release();
    }
    return changed;
}

// Leaves sfStringsUtf8 alone, because that flag also governs the name.
bool CZipFileHeader::UpdateCommentFlags(const CZipString *newComment) {
    const int settings = m_pCentralDir ? m_pCentralDir->GetStringStoreSettings() : CZipCentralDir::ssUtf8Flag;
    const int before = m_state;
    if (settings & CZipCentralDir::ssUnicodeExtra)
        SetState(sfUnicodeComment, !ZipArchiveLib::IsStringAscii(newComment ? *newComment : GetComment()));
    else
        SetState(sfUnicodeComment, false);
    return before != m_state;
}

void CZipFileHeader::SetModificationTime(time_t time, bool full) {
    struct tm local;
    if (localtime_r(&time, &local) == nullptr) {
        m_uModDate = 33;  // 1 January 1980
        m_uModTime = 0;
    } else {
        if (local.tm_year + 1900 > 2107) {
            // The 7-bit year ends with 2107: clamp instead of wrapping into the month bits.
            local.tm_year = 2107 - 1900;
            local.tm_mon = 11;
            local.tm_mday = 31;
            local.tm_hour = 23;
            local.tm_min = 59;
            local.tm_sec = 58;
        }
        // The year field counts from 1980 and cannot go below it, so earlier years become 1980
        // while month and day are kept.
        const int years = local.tm_year + 1900 < 1981 ? 0 : local.tm_year + 1900 - 1980;
        // Day, month and year are packed from the low bits up, as are half seconds, minutes and
        // hours. For 15 March 2024, 14:30:20, the date is 15 + 32 * 3 + 512 * 44 = 22639 and the
        // time 10 + 32 * 30 + 2048 * 14 = 29642.
        m_uModDate = std::uint16_t(local.tm_mday + 32 * (local.tm_mon + 1) + 512 * years);
        m_uModTime = std::uint16_t(local.tm_sec / 2 + 32 * local.tm_min + 2048 * local.tm_hour);
    }
    if (full) {
        m_tModificationTime = time;
    } else {
        // All three are cleared, since a remaining exact time would take precedence in
        // GetModificationTime and be written as an NTFS record.
        m_tModificationTime = m_tCreationTime = m_tLastAccessTime = 0;
    }
}

// The exact time wins if there is one. The DOS fields count in steps of two seconds, so 14:30:21
// comes back as 14:30:20, and they are taken as local time.
time_t CZipFileHeader::GetModificationTime() const {
    if (m_tModificationTime)
        return m_tModificationTime;
    struct tm local {};
    local.tm_sec = (m_uModTime & 0x1F) * 2;
    local.tm_min = (m_uModTime >> 5) & 0x3F;
    local.tm_hour = m_uModTime >> 11;
    local.tm_mday = m_uModDate & 0x1F;
    // struct tm counts months from 0 and years from 1900: a stored month of 3 becomes 2, and a
    // stored year of 44 becomes 124, which is 2024.
    local.tm_mon = ((m_uModDate >> 5) & 0xF) - 1;
    local.tm_year = (m_uModDate >> 9) + 80;
    // Lets mktime find out whether daylight saving time applied on that date.
    local.tm_isdst = -1;
    return mktime(&local);
}

// IsDirectory calls this method, so it must not call IsDirectory itself.
std::uint32_t CZipFileHeader::GetSystemAttr() const {
    const bool nameIsFolder = EndsWithSeparator(GetFileName());
    int system = m_iSystemCompatibility;
    if (!ZipCompatibility::IsPlatformSupported(system))
        return nameIsFolder ? ZipPlatform::GetDefaultDirAttributes() : ZipPlatform::GetDefaultAttributes();
    std::uint32_t attributes;
    // Unix keeps its mode in the upper half: 0x81A40000 gives 0x81A4, octal 100644, a regular
    // file.
    if (system == ZipCompatibility::zcUnix) {
        attributes = m_uExternalAttr >> 16;
        if (attributes == 0) {
            // Some tools leave the Unix mode empty; read the DOS bits as the unzip tools do.
            attributes = m_uExternalAttr & 0xFFFF;
            system = ZipCompatibility::zcDosFat;
        }
    } else {
        attributes = m_uExternalAttr & 0xFFFF;
    }
    attributes = ZipCompatibility::ConvertToSystem(attributes, system, ZipPlatform::GetSystemID());
    // An empty entry whose name ends in a separator is taken for a folder even if its attributes
    // do not say so.
    if (m_uComprSize == 0 && nameIsFolder && !ZipPlatform::IsDirectory(attributes)) {
        // The type bits are replaced, not added to: a file type ORed with a directory's is none.
        attributes = (attributes & 07777u) | ZipPlatform::GetDefaultDirAttributes();
    }
    else if (ZipPlatform::IsDirectory(attributes) && system != ZipCompatibility::zcUnix)
        attributes |= ZipPlatform::GetDefaultDirAttributes();
    return attributes;
}

// Both halves are filled so that readers of either kind find something. On Unix, a folder with
// mode 040755 gives 0x41ED0010: the mode above, the DOS folder bit 0x10 below. Otherwise the lower
// half holds the entry system's own attributes and the upper half a Unix mode.
bool CZipFileHeader::SetSystemAttr(std::uint32_t attributes) {
    const int platform = ZipPlatform::GetSystemID();
    const std::uint32_t converted = ZipCompatibility::ConvertToSystem(attributes, platform, m_iSystemCompatibility);
    std::uint32_t external;
    if (m_iSystemCompatibility == ZipCompatibility::zcUnix)
        external = (converted << 16) | (ZipPlatform::IsDirectory(attributes) ? 0x10 : 0);
    else
        external = converted | (ZipCompatibility::ConvertToSystem(attributes, platform, ZipCompatibility::zcUnix) << 16);
    // The central directory is asked only when the value really changes, and before it is stored.
    if (m_pCentralDir && external != m_uExternalAttr && !m_pCentralDir->OnFileCentralChange())
        return false;
    m_uExternalAttr = external;
    return true;
}

bool CZipFileHeader::IsDirectory() const {
    return ZipPlatform::IsDirectory(GetSystemAttr());
}

// Reads back the flag bits that PrepareData set. Levels 8 and 9 share one pattern, so 8 comes back
// as 9; levels 3 to 7 leave no mark and give -1. Method 0 is uncompressed, whatever the flags say.
int CZipFileHeader::GetCompressionLevel() const {
    if (m_uMethod == 0)
        return 0;
    switch (m_uFlag & 0x06) {
    case 0x06: return 1;
    case 0x04: return 2;
    case 0x02: return 9;
    default: return -1;
    }
}
