/*
 * Encrypts and decrypts entry data with the traditional ZIP stream cipher, whose whole state is
 * three 32-bit keys. InitEncode or InitDecode derives the keys from the password and passes the
 * encryption header through them. Encode or Decode then continues from that state, so data must
 * follow in stream order, in blocks of any size.
 */
#include "ziparchive/CZipCrc32Cryptograph.h"

#include "ziparchive/CRandomPool.h"
#include "ziparchive/CZipAutoBuffer.h"
#include "ziparchive/CZipFileHeader.h"
#include "ziparchive/CZipStorage.h"

#include <zlib.h>

// One table step of CRC-32, without the inversions that zlib's crc32 applies before and after.
static std::uint32_t CrcByte(std::uint32_t crc, char c) {
    static const z_crc_t *table = get_crc_table();
    return table[(crc ^ std::uint8_t(c)) & 0xFF] ^ (crc >> 8);
}

CZipCrc32Cryptograph::~CZipCrc32Cryptograph() {
    // Through volatile, the compiler may not drop these writes although the object is about to
    // end.
    volatile std::uint32_t *keys = m_keys;
    keys[0] = keys[1] = keys[2] = 0;
}

void CZipCrc32Cryptograph::CryptInitKeys(const CZipAutoBuffer &password) {
    m_keys[0] = 305419896;
    m_keys[1] = 591751049;
    m_keys[2] = 878082192;
    for (std::uint32_t i = 0; i < password.GetSize(); ++i)
        CryptUpdateKeys(password[i]);
}

void CZipCrc32Cryptograph::CryptUpdateKeys(char c) {
    m_keys[0] = CrcByte(m_keys[0], c);
    // The order matters: this uses the new first key, and the third key takes the top byte of the
    // new second key. Overflow wraps at 32 bits.
    m_keys[1] += m_keys[0] & 0xFF;
    m_keys[1] = m_keys[1] * 134775813 + 1;
    m_keys[2] = CrcByte(m_keys[2], char(m_keys[1] >> 24));
}

char CZipCrc32Cryptograph::CryptDecryptByte() const {
    // At most 65535 * 65534, the product fits in 32 unsigned bits. A key of 0x100 gives 258 * 259
    // = 66822, shifted to 261, and the char keeps 5.
    const unsigned temp = (m_keys[2] | 2) & 0xFFFF;
    return char((temp * (temp ^ 1)) >> 8);
}

void CZipCrc32Cryptograph::Decode(char *buffer, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; ++i) {
        buffer[i] = char(buffer[i] ^ CryptDecryptByte());
        // Both directions feed the plain byte to the keys: here after decrypting, in Encode before
        // the byte is overwritten.
        CryptUpdateKeys(buffer[i]);
    }
}

void CZipCrc32Cryptograph::Encode(char *buffer, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; ++i) {
        const char stream = CryptDecryptByte();
        CryptUpdateKeys(buffer[i]);
        buffer[i] = char(buffer[i] ^ stream);
    }
}

bool CZipCrc32Cryptograph::InitDecode(CZipAutoBuffer &password, CZipFileHeader &file, CZipStorage &storage,
                                      bool ignoreCheck) {
    CryptInitKeys(password);
    char header[HeaderSize];
    storage.Read(header, HeaderSize, false);
    // Needed even when the check is ignored, because the keys must advance over the header before
    // the data.
    Decode(header, HeaderSize);
    if (ignoreCheck)
        return true;
    // For a CRC of 0xA1B2C3D4 the expected byte is 0xA1. Only one byte is compared, so a match
    // does not prove the password.
    const char check = file.IsDataDescriptor() ? char(file.m_uModTime >> 8) : char(file.m_uCrc32 >> 24);
    return header[HeaderSize - 1] == check;
}

void CZipCrc32Cryptograph::InitEncode(CZipAutoBuffer &password, CZipFileHeader &file, CZipStorage &storage) {
    // Random bytes from the system: clock-seeded ones repeat within a second.
    unsigned char random[HeaderSize - 2];
    ZipArchiveLib::CRandomPool::SystemRandom(random, sizeof random);
    char header[HeaderSize];
    for (unsigned i = 0; i < HeaderSize - 2; ++i)
        header[i] = char(random[i]);
    header[HeaderSize - 2] = char(file.m_uModTime & 0xFF);
    // The CRC is not known before the data is written, so the time is stored, matching
    // InitDecode's data descriptor case.
    header[HeaderSize - 1] = char(file.m_uModTime >> 8);
    CryptInitKeys(password);
    Encode(header, HeaderSize);
    storage.Write(header, HeaderSize, false);
    // Counts the header as compressed data, which InitDecompression subtracts again.
    file.m_uComprSize += HeaderSize;
}
