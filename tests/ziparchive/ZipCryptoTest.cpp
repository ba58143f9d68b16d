/*
 * Checks the archive library's cryptography from the primitives up: SHA-1, HMAC, key derivation,
 * AES, the random pool and the factory that picks an encryption method. Expected values come
 * either from published test vectors written into the tables or from a Python script run during
 * the test, whose JSON results are compared as lowercase hex. The last test runs the command line
 * tool twice in parallel and compares the salts in the two archives, which covers randomness
 * across processes.
 */
#include "ziparchive/CAes.h"
#include "ziparchive/CHmac.h"
#include "ziparchive/CRandomPool.h"
#include "ziparchive/CSha1.h"
#include "ziparchive/CZipAesCryptograph.h"
#include "ziparchive/CZipAutoBuffer.h"
#include "ziparchive/CZipCrc32Cryptograph.h"

#include "ZipTestSupport.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace {

QByteArray Hex(const unsigned char *bytes, std::size_t size) {
    return QByteArray(reinterpret_cast<const char *>(bytes), int(size)).toHex();
}

// Takes the byte first and the count second, the reverse of the QByteArray constructor it calls.
QByteArray Repeat(char c, int n) {
    return QByteArray(n, c);
}

QByteArray Sha1Of(const QByteArray &data) {
    ZipArchiveLib::CSha1 sha;
    sha.Begin();
    sha.Hash(data.constData(), std::size_t(data.size()));
    unsigned char digest[20];
    sha.End(digest);
    return Hex(digest, 20);
}

} // namespace

TEST(ZipCrypto, Sha1MatchesHashlib) {
    QStringList lengths;
    // Consecutive lengths cross each padding edge of the 64-byte block: 55 to 56, where the length
    // field no longer fits, 63 to 64, and the same again at 119 and 183. The single long input
    // adds 15625 whole blocks.
    for (int n = 0; n <= 200; ++n)
        lengths << QString::number(n);
    lengths << "1000000";
    const QJsonDocument expected = PythonJson(R"(
import hashlib, json, sys
print(json.dumps([hashlib.sha1(bytes((i * 31 + 7) % 256 for i in range(int(n)))).hexdigest() for n in sys.argv[1:]]))
)", lengths);
    for (int i = 0; i < lengths.size(); ++i) {
        const int n = lengths[i].toInt();
        QByteArray data(n, '\0');
        // Must stay the same formula as in the script: the bytes start 7, 38, 69 and wrap at 256.
        for (int k = 0; k < n; ++k)
            data[k] = char((k * 31 + 7) % 256);
        EXPECT_EQ(Sha1Of(data), expected[i].toString().toLatin1()) << n;
    }
    // Fed in pieces, the same digest.
    ZipArchiveLib::CSha1 sha;
    sha.Begin();
    sha.Hash("ab", 2);
    sha.Hash("c", 1);
    unsigned char digest[20];
    sha.End(digest);
    EXPECT_EQ(Hex(digest, 20), QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
}

TEST(ZipCrypto, HmacMatchesRfc2202) {
    QByteArray key4;
    for (int i = 1; i <= 25; ++i)
        key4 += char(i);
    struct Case { QByteArray key, data; const char *digest; };
    const Case cases[] = {
        {Repeat(0x0b, 20), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Repeat(char(0xaa), 20), Repeat(char(0xdd), 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {key4, Repeat(char(0xcd), 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {Repeat(0x0c, 20), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {Repeat(char(0xaa), 80), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {Repeat(char(0xaa), 80), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const Case &c : cases) {
        ZipArchiveLib::CHmac hmac;
        hmac.SHA1Key(c.key.constData(), std::size_t(c.key.size()));
        // The message goes in as two halves, so the code must not depend on how the data is cut: 8
        // bytes become 4 and 4, 73 become 36 and 37. The second length is found by subtraction so
        // that an odd byte is not lost.
        hmac.Data(c.data.constData(), std::size_t(c.data.size()) / 2);
        hmac.Data(c.data.constData() + c.data.size() / 2, std::size_t(c.data.size() - c.data.size() / 2));
        unsigned char code[20];
        hmac.End(code, 20);
        EXPECT_EQ(Hex(code, 20), QByteArray(c.digest)) << c.data.toStdString();
    }
    ZipArchiveLib::CHmac truncated;
    truncated.SHA1Key("Jefe", 4);
    truncated.Data("what do ya want for nothing?", 28);
    // Asking for ten bytes yields the leftmost half of the full code, so the value is the start of
    // the second digest in the table.
    unsigned char ten[10];
    truncated.End(ten, 10);
    EXPECT_EQ(Hex(ten, 10), QByteArray("effcdf6ae5eb2fa2d274"));
}

TEST(ZipCrypto, KeyDerivationMatchesRfc6070AndHashlib) {
    struct Case { QByteArray password, salt; unsigned iterations; int length; QByteArray expected; };
    // A 25-byte result needs more than one 20-byte SHA-1 output, so the fourth case also tests the
    // second derived block and its cut to 5 bytes. The last case has zero bytes inside password
    // and salt; the explicit sizes 9 and 5 keep what follows them, and DeriveKey must go by length
    // too.
    std::vector<Case> cases = {
        {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {QByteArray("pass\0word", 9), QByteArray("sa\0lt", 5), 4096, 16, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    // The zip format's own use: 1000 iterations, keys of every strength and their verifier.
    const QJsonDocument python = PythonJson(R"(
import hashlib, json
print(json.dumps([hashlib.pbkdf2_hmac('sha1', b'zip p\xc3\xa4ssword', bytes(range(n)), 1000, 2 * k + 2).hex()
                  for n, k in ((8, 16), (12, 24), (16, 32))]))
)");
    // The script lists its salt and key sizes in strength order, so strength 1 is compared with
    // python[0]. Two keys and a 2-byte verifier make 34, 50 and 66 bytes for key sizes 16, 24 and
    // 32. A wrong size from GetSaltSize or GetKeySize therefore shows up as a different result.
    for (int strength = 1; strength <= 3; ++strength) {
        QByteArray salt;
        for (unsigned i = 0; i < CZipAesCryptograph::GetSaltSize(strength); ++i)
            salt += char(i);
        cases.push_back({"zip p\xc3\xa4ssword", salt, 1000, int(2 * CZipAesCryptograph::GetKeySize(strength) + 2),
                         python[strength - 1].toString().toLatin1()});
    }
    for (const Case &c : cases) {
        std::vector<unsigned char> out(std::size_t(c.length));
        CZipAesCryptograph::DeriveKey(c.password.constData(), std::size_t(c.password.size()),
                                      reinterpret_cast<const unsigned char *>(c.salt.constData()),
                                      std::size_t(c.salt.size()), c.iterations, out.data(), out.size());
        EXPECT_EQ(Hex(out.data(), out.size()), c.expected) << c.password.toStdString() << " " << c.iterations;
    }
}

TEST(ZipCrypto, AesMatchesFips197AndTheCounterStream) {
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    struct Case { int length; const char *cipher; };
    const Case cases[] = {{16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
                          {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
                          {32, "8ea2b7ca516745bfeafc49904b496089"}};
    QStringList keys;
    for (const Case &c : cases) {
        QByteArray key;
        for (int i = 0; i < c.length; ++i)
            key += char(i);
        // The last argument is false for work on single blocks, and the same object then both
        // encrypts and decrypts. The counter mode test below passes true.
        ZipArchiveLib::CAes aes(key.constData(), unsigned(c.length), false);
        unsigned char out[16], back[16];
        aes.EncryptBlock(reinterpret_cast<const unsigned char *>(plain.constData()), out);
        EXPECT_EQ(Hex(out, 16), QByteArray(c.cipher)) << c.length;
        aes.DecryptBlock(out, back);
        EXPECT_EQ(Hex(back, 16), plain.toHex());
        keys << key.toHex();
    }
    // Five bytes is not an AES key length, so the constructor must throw.
    EXPECT_THROW(ZipArchiveLib::CAes("short", 5, true), CZipException);

    // Counter mode: AES-ECB of little-endian counters from 1, XORed, in pieces of any size.
    const QJsonDocument python = PythonJson(R"(
import json, sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
out = []
for key in sys.argv[1:]:
    enc = Cipher(algorithms.AES(bytes.fromhex(key)), modes.ECB()).encryptor()
    blocks = b''.join(n.to_bytes(8, 'little') + bytes(8) for n in range(1, 1 + 5000 // 16 + 1))
    out.append(enc.update(blocks)[:5000].hex())
print(json.dumps(out))
)", keys);
    for (int k = 0; k < 3; ++k) {
        const QByteArray key = QByteArray::fromHex(keys[k].toLatin1());
        ZipArchiveLib::CAes aes(key.constData(), unsigned(key.size()), true);
        // Encrypting zeros leaves the bare key stream in the buffer, as XOR with zero changes
        // nothing. That is what the script prints: 313 blocks, 5008 bytes, cut to 5000.
        QByteArray stream(5000, '\0');
        int done = 0;
        // The pieces add up to 5000. The first stops inside a block, the second completes it, the
        // third is one whole block and the fourth ends at byte 49, one byte into the next. The
        // object must carry its counter and the unused rest of a block from call to call.
        for (int piece : {1, 15, 16, 17, 1000, 3951}) {
            aes.Encrypt(stream.data() + done, std::size_t(piece));
            done += piece;
        }
        EXPECT_EQ(stream.toHex(), python[k].toString().toLatin1()) << k;
    }
}

TEST(ZipCrypto, SizesPoolAndFactory) {
    // Strengths 3 and 1 differ by 8 bytes, the difference between their 16-byte and 8-byte salts.
    EXPECT_EQ(CZipCryptograph::GetEncryptedInfoSize(3), 28u);
    EXPECT_EQ(CZipCryptograph::GetEncryptedInfoSize(1), 20u);
    EXPECT_EQ(CZipCryptograph::GetEncryptedInfoSize(0), 12u);
    EXPECT_EQ(CZipCryptograph::GetEncryptedInfoSize(255), 0u);
    // Strengths just outside 1 to 3 throw, while the factory answers the unencrypted method 255
    // with a null pointer, which callers have to check for.
    EXPECT_THROW(CZipAesCryptograph::GetSaltSize(4), CZipException);
    EXPECT_THROW(CZipAesCryptograph(0), CZipException);
    EXPECT_EQ(CZipCryptograph::CreateCryptograph(255), nullptr);
    // CreateCryptograph hands over a raw pointer that the caller must delete, hence the
    // unique_ptr.
    std::unique_ptr<CZipCryptograph> traditional(CZipCryptograph::CreateCryptograph(7));
    EXPECT_NE(dynamic_cast<CZipCrc32Cryptograph *>(traditional.get()), nullptr);
    std::unique_ptr<CZipCryptograph> aes(CZipCryptograph::CreateCryptograph(2));
    EXPECT_TRUE(aes->CanHandle(2));
    EXPECT_FALSE(aes->CanHandle(3));

    // 300 bytes cross a refill of the 260-byte output area; draws do not repeat.
    ZipArchiveLib::CRandomPool pool;
    CZipAutoBuffer first(300), second(300);
    pool.GetRandom(first);
    pool.GetRandom(second);
    EXPECT_NE(QByteArray(first.GetBuffer(), 300), QByteArray(second.GetBuffer(), 300));
    // Bytes 260 to 299 are the first 40 after the refill, so a pool that handed out the same area
    // again would be caught here.
    EXPECT_NE(QByteArray(first.GetBuffer(), 40), QByteArray(first.GetBuffer() + 260, 40));
    EXPECT_NE(QByteArray(first.GetBuffer(), 300), QByteArray(300, '\0'));
}

TEST(ZipCrypto, TwoToolRunsStartedTogetherWriteDifferentSalts) {
    QTemporaryDir dir;
    const QString tool = PrismTest::ZipToolPath();
    // File, name, password and options are the same for both runs, which leaves the salt to differ
    // by chance alone.
    WriteWhole(dir.filePath("a.txt"), QByteArray("same content").repeated(10));
    QProcess first, second;
    const QStringList common = {"-e", "3", "-p", dir.filePath("a.txt")};
    first.start(tool, QStringList{"add", dir.filePath("1.zip")} + common);
    second.start(tool, QStringList{"add", dir.filePath("2.zip")} + common);
    // Both processes are already running before either is waited for, so they overlap. The
    // password goes in through standard input, and closing the channel gives the tool its end of
    // input.
    for (QProcess *process : {&first, &second}) {
        ASSERT_TRUE(process->waitForStarted());
        process->write("password\n");
        process->closeWriteChannel();
    }
    for (QProcess *process : {&first, &second})
        ASSERT_TRUE(process->waitForFinished()) << process->readAll().toStdString();
    const QByteArray one = ReadWhole(dir.filePath("1.zip")), two = ReadWhole(dir.filePath("2.zip"));
    ASSERT_FALSE(one.isEmpty());
    // The salt follows the local header with its name and its 11-byte AES record.
    const int saltAt = 30 + int(QByteArray("a.txt").size()) + 11;
    EXPECT_NE(one.mid(saltAt, 16), two.mid(saltAt, 16));
}
