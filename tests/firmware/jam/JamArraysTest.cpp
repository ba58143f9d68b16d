/*
 * Checks how the Jam and STAPL player reads array data and how its decompressor treats good and
 * broken streams. BitWriter builds small compressed streams by hand, while Python encoders produce
 * the larger ones, so the decoder is tested against a separate implementation. The streams go
 * either straight to jam_uncompress or, as text, into a program that the player runs and whose
 * status and exit code tell the result. Version 1 stands for Jam and 2 for STAPL; the two differ
 * in the order of list elements and in the size of the compression window.
 */
#include "firmware/jam/CJAM.h"

#include "base/PythonRunner.h"
#include "firmware/jam/JamProgram.h"

#include <gtest/gtest.h>

#include <QList>

namespace {

// Bits lowest first, as the compressed form packs them.
struct BitWriter {
    std::vector<int> bits;
    // Returns the writer itself so that fields can be chained in stream order: a 32-bit output
    // length, then for each item a flag bit followed by either literal bytes or a distance and a
    // length.
    BitWriter &Put(uint32_t value, int width) {
        for (int k = 0; k < width; ++k)
            bits.push_back((value >> k) & 1);
        return *this;
    }
    // Bit i goes to bit i % 8 of byte i / 8, and the unused top bits of the last byte stay zero.
    std::vector<unsigned char> Bytes() const {
        std::vector<unsigned char> out((bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits.size(); ++i)
            out[i / 8] |= static_cast<unsigned char>(bits[i] << (i % 8));
        return out;
    }
    // The same stream as program text, six bits to a character and lowest bit first: a length of 3
    // starts with the bits 1, 1, 0, 0, 0, 0 and so with the character 3. The last character is
    // filled up with zero bits.
    std::string Chars() const {
        static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_@";
        std::string out;
        for (size_t i = 0; i < bits.size(); i += 6) {
            int v = 0;
            for (size_t k = 0; k < 6 && i + k < bits.size(); ++k)
                v |= bits[i + k] << k;
            out += kAlphabet[v];
        }
        return out;
    }
};

// Gives the decoder a buffer with one extra byte of 0xEE behind it and tells it only the real
// size, so a test can see a write past the end. Returns the decoder's result, the decoded length
// or -1.
long Uncompress(const BitWriter &w, std::vector<unsigned char> *out, long size, int version = 1) {
    const std::vector<unsigned char> in = w.Bytes();
    out->assign(static_cast<size_t>(size) + 1, 0xEE);
    return CJAM::jam_uncompress(in.data(), static_cast<long>(in.size()), out->data(), size, version);
}

}  // namespace

TEST(JamArrays, DataForms) {
    struct Case {
        const char *name;
        std::string program;
        int status;
        int exitCode;
    };
    // These first two lines mark a program as STAPL; the loop below adds the matching end.
    const std::string stapl = "ACTION A = P;\nPROCEDURE P;\n";
    const Case cases[] = {
        {"jam bin", "BOOLEAN A[8] = BIN 10000000;\nEXIT INT(A[7..0]);", 0, 1},
        {"stapl bin", stapl + "BOOLEAN A[8] = #10000000;\nEXIT INT(A[7..0]);", 0, 128},
        {"jam hex", "BOOLEAN A[8] = HEX 1F;\nEXIT INT(A[7..0]);", 0, 241},
        {"jam hex lower case", "BOOLEAN A[8] = hex 1f;\nEXIT INT(A[7..0]);", 0, 241},
        {"stapl hex", stapl + "BOOLEAN A[8] = $1F;\nEXIT INT(A[7..0]);", 0, 31},
        {"stapl hex 12 elements", stapl + "BOOLEAN A[12] = $A5C;\nEXIT INT(A[11..0]);", 0, 0xA5C},
        {"stapl hex below 8", stapl + "BOOLEAN A[4] = $5;\nEXIT INT(A[3..0]);", 0, 5},
        {"rlc ones", "BOOLEAN A[8] = RLC I8;\nEXIT INT(A[7..0]);", 0, 255},
        {"rlc zeros then ones", "BOOLEAN A[8] = RLC A4I4;\nEXIT INT(A[7..0]);", 0, 240},
        {"rlc literal run", "BOOLEAN A[8] = RLC Q8D1;\nEXIT INT(A[7..0]);", 0, 77},
        {"rlc two-digit count", "BOOLEAN A[70] = RLC B0_J04A4;\nEXIT INT(A[69..62]);", 0, 0x0F},
        {"jam list integer variable", "INTEGER N = 1;\nBOOLEAN A[2] = 1, N;\nEXIT 0;", 12, -1},
        {"rlc overshoot", "BOOLEAN A[8] = RLC I9;\nEXIT 0;", 3, -1},
        {"rlc short", "BOOLEAN A[8] = RLC I7;\nEXIT 0;", 3, -1},
        {"rlc bad letter", "BOOLEAN A[8] = RLC F8;\nEXIT 0;", 3, -1},
        {"jam list", "BOOLEAN A[4] = 1, 0, 1, 1;\nEXIT INT(A[3..0]);", 0, 13},
        {"jam list count", "BOOLEAN A[4] = 1, 0, 1;\nEXIT 0;", 3, -1},
        {"jam list value", "BOOLEAN A[4] = 1, 0, 2, 1;\nEXIT 0;", 3, -1},
        {"jam integer list", "INTEGER A[3] = 5, 6, 7;\nEXIT A[0] * 100 + A[1] * 10 + A[2];", 0, 567},
        {"stapl integer list", stapl + "INTEGER A[3] = 5, 6, 7;\nEXIT A[0] * 100 + A[1] * 10 + A[2];", 0, 765},
        {"integer list Boolean", "BOOLEAN B = 1;\nBOOLEAN C = 0;\nINTEGER A[2] = B, C;\nEXIT 0;", 12, -1},
        {"bin wrong length", "BOOLEAN A[8] = BIN 1000000;\nEXIT 0;", 3, -1},
        {"bin bad digit", "BOOLEAN A[8] = BIN 10000002;\nEXIT 0;", 3, -1},
        {"hex bad digit", "BOOLEAN A[8] = HEX 1G;\nEXIT 0;", 3, -1},
        {"no form", "BOOLEAN A[8] = XYZ 1;\nEXIT 0;", 3, -1},
        {"stapl other form", stapl + "BOOLEAN A[8] = 1, 0, 1, 0, 1, 0, 1, 0;\nEXIT 0;", 3, -1},
        {"range copy", "BOOLEAN A[8];\nBOOLEAN B[8] = HEX 0F;\nLET A[0..3] = B[4..7];\nEXIT INT(A[7..0]);", 0, 15},
        {"range copy shorter", "BOOLEAN A[8];\nBOOLEAN B[8] = HEX FF;\nLET A[2..7] = B[0..1];\nEXIT INT(A[7..0]);", 0, 12},
        {"range outside", "BOOLEAN A[8];\nBOOLEAN B[8] = HEX FF;\nLET A[2..8] = B[0..1];\nEXIT 0;", 11, -1},
        {"whole array literal", stapl + "BOOLEAN A[8];\nA[] = #00000101;\nEXIT INT(A[]);", 0, 5},
        {"stapl range high low", stapl + "BOOLEAN A[8];\nA[3..0] = $F;\nEXIT INT(A[7..0]);", 0, 15},
        {"range of integer array", "INTEGER A[8];\nBOOLEAN B[8];\nLET A[0..3] = B[0..3];\nEXIT 0;", 3, -1},
        {"element assignment", "BOOLEAN A[8];\nLET A[6] = 1;\nEXIT INT(A[7..0]);", 0, 64},
        {"single index argument", "BOOLEAN A[8];\nDRSCAN 1, A[4];\nEXIT 0;", 3, -1},
        {"integer array argument", "INTEGER A[8];\nDRSCAN 1, A[0..0];\nEXIT 0;", 12, -1},
        {"text after argument", "BOOLEAN A[8];\nDRSCAN 1, A[0..0] X;\nEXIT 0;", 3, -1},
        {"met again keeps contents",
         "INTEGER I;\nFOR I = 1 TO 2;\nBOOLEAN A[8];\nLET A[I] = 1;\nNEXT I;\nEXIT INT(A[7..0]);", 0, 6},
        {"compressed header short", "BOOLEAN A[16] = ACA " + BitWriter().Put(1, 32).Put(0, 1).Put(0xAB, 8).Chars() + ";\nEXIT 0;", 3, -1},
        {"compressed header long", "BOOLEAN A[16] = ACA " + BitWriter().Put(3, 32).Put(0, 1).Put(1, 8).Put(2, 8).Put(3, 8).Chars() + ";\nEXIT 0;", 3, -1},
        {"compressed exact", "BOOLEAN A[16] = ACA " + BitWriter().Put(2, 32).Put(0, 1).Put(0x81, 8).Put(0x42, 8).Chars() + ";\nEXIT INT(A[15..0]);", 0, 0x4281},
        {"compressed bad character", "BOOLEAN A[16] = ACA 12!4;\nEXIT 0;", 3, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string program = c.program;
        // STAPL programs need their procedure closed. Jam programs have no procedure and run as
        // they stand.
        if (program.compare(0, 6, "ACTION") == 0)
            program += "\nENDPROC;\n";
        const JamRun run = RunJam(program, "A");
        EXPECT_EQ(run.status, c.status);
        // A program that stopped with an error has no exit code to compare, so the -1 in those
        // cases is only a filler.
        if (c.status == 0) {
            EXPECT_EQ(run.exitCode, c.exitCode);
        }
    }
}

TEST(JamArrays, DecompressionFaults) {
    std::vector<unsigned char> out;
    // A back-reference at position 0 reads a 1-bit distance; with length 0 it adds nothing.
    BitWriter zeroLength;
    // In order: length 3, a back-reference with distance 0 and length 0, then three literal bytes.
    // Distance 0 is harmless here because nothing is copied, unlike in the second fault below.
    zeroLength.Put(3, 32).Put(1, 1).Put(0, 1).Put(0, 8).Put(0, 1).Put('a', 8).Put('b', 8).Put('c', 8);
    ASSERT_EQ(Uncompress(zeroLength, &out, 3), 3);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "abc");
    EXPECT_EQ(out[3], 0xEE);

    struct Case {
        const char *name;
        BitWriter stream;
        long size;
    };
    // The distance field is as wide as the current position needs: 1 bit at position 0, 2 bits at
    // 3, 3 bits at 4. That is why the third stream first copies one byte to reach position 4 and
    // then asks for distance 5, one more than has been written. The fifth stream promises 7 bytes
    // for a buffer of 6, and the last has only 20 of the 32 length bits.
    const Case faults[] = {
        {"copy at position 0", BitWriter().Put(3, 32).Put(1, 1).Put(1, 1).Put(2, 8), 3},
        {"distance 0", BitWriter().Put(6, 32).Put(0, 1).Put(1, 8).Put(2, 8).Put(3, 8).Put(1, 1).Put(0, 2).Put(3, 8), 6},
        {"distance past output",
         BitWriter().Put(10, 32).Put(0, 1).Put(1, 8).Put(2, 8).Put(3, 8).Put(1, 1).Put(1, 2).Put(1, 8).Put(1, 1).Put(5, 3).Put(2, 8), 10},
        {"stream ends early", BitWriter().Put(6, 32).Put(0, 1).Put(1, 8).Put(2, 8).Put(3, 8), 6},
        {"length beyond output", BitWriter().Put(7, 32).Put(0, 1).Put(1, 8).Put(2, 8).Put(3, 8), 6},
        {"header cut", BitWriter().Put(7, 20), 6},
    };
    for (const Case &c : faults) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Uncompress(c.stream, &out, c.size), -1);
        EXPECT_EQ(out[static_cast<size_t>(c.size)], 0xEE);  // nothing past the buffer
    }
}

// Streams from an encoder written in Python from the compressed form's rules: literal runs and
// back-references reaching exactly the window's edge (8,192 for Jam, 8,191 for STAPL).
TEST(JamArrays, DecompressesPythonEncodedStreams) {
    // The encoder keeps the positions of every three-byte group and tries the latest 64, nearest
    // first, taking a match only from four bytes up. In edge() the first 120 bytes come again
    // exactly one window later, which forces the largest distance. With a window of 8191 the data
    // made for 8192 has its repeat one byte too far away, so it must go out as literals. The 700
    // zero bytes in the mixed case produce copies that overlap their own output.
    static const char *const kScript = R"PY(
import random, sys
random.seed(121)
ALPHA = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_@'
def encode(data, window):
    bits = []
    def put(v, w):
        for k in range(w): bits.append((v >> k) & 1)
    L = len(data)
    put(L, 32)
    heads = {}
    def add(p):
        if p + 3 <= L: heads.setdefault(bytes(data[p:p + 3]), []).append(p)
    i = 0
    maxd = 0
    while i < L:
        reach = min(i, window)
        w = max(1, reach.bit_length())
        best, bd = 0, 0
        for p in reversed(heads.get(bytes(data[i:i + 3]), [])[-64:]):
            d = i - p
            if d > reach: break
            l = 0
            while l < 255 and i + l < L and data[p + l] == data[i + l]: l += 1
            if l > best: best, bd = l, d
        if best >= 4:
            bits.append(1); put(bd, w); put(best, 8)
            for q in range(i, i + best): add(q)
            i += best
            maxd = max(maxd, bd)
        else:
            bits.append(0)
            for q in range(i, min(i + 3, L)):
                put(data[q], 8); add(q)
            i = min(i + 3, L)
    packed = bytes(sum(bits[j + k] << k for k in range(8) if j + k < len(bits)) for j in range(0, len(bits), 8))
    while len(bits) % 6: bits.append(0)
    chars = ''.join(ALPHA[sum(bits[j + k] << k for k in range(6))] for j in range(0, len(bits), 6))
    return chars, packed, maxd
def rnd(n): return bytes(random.getrandbits(8) for _ in range(n))
def edge(window):
    x = rnd(300)
    return x + rnd(window - 300) + x[:120] + rnd(40)
def doubled(n):
    out = b''
    while len(out) < n:
        c = rnd(64)
        out += c + c
    return out[:n]
cases = [('jam-edge', 1, 8192, edge(8192)), ('stapl-edge', 2, 8191, edge(8191)),
         ('stapl-beyond', 2, 8191, edge(8192)), ('mixed', 1, 8192, doubled(5000) + bytes(700) + rnd(11))]
for name, version, window, data in cases:
    chars, packed, maxd = encode(data, window)
    print('\t'.join([name, str(version), str(maxd), data.hex(), packed.hex(), chars]))
)PY";
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromUtf8(kScript), &out)) << out.constData();
    int seen = 0;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        // Skips the empty piece after the last newline. The count of seen lines at the end makes
        // sure that no real case is lost this way.
        if (f.size() != 6)
            continue;
        ++seen;
        SCOPED_TRACE(f[0].constData());
        const QByteArray data = QByteArray::fromHex(f[3]);
        const QByteArray packed = QByteArray::fromHex(f[4]);
        const int version = f[1].toInt();
        // Proves that the encoder really used the largest distance; without it the edge cases
        // could pass while testing nothing special.
        if (f[0] == "jam-edge") {
            EXPECT_EQ(f[2].toInt(), 8192);
        }
        if (f[0] == "stapl-edge") {
            EXPECT_EQ(f[2].toInt(), 8191);
        }
        std::vector<unsigned char> result(static_cast<size_t>(data.size()) + 1, 0xEE);
        const long n = CJAM::jam_uncompress(reinterpret_cast<const unsigned char *>(packed.constData()), packed.size(),
                                            result.data(), data.size(), version);
        ASSERT_EQ(n, data.size());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(result.data()), data.size()), data);
        EXPECT_EQ(result.back(), 0xEE);
        // Read with the other window, a stream at the edge decodes to something else or fails.
        if (f[0] == "jam-edge" || f[0] == "stapl-edge") {
            // 3 - version swaps 1 and 2. From position 8192 on, the Jam form writes distances in
            // 14 bits and the STAPL form in 13, so the wrong reader falls out of step at the
            // repeat.
            const long other = CJAM::jam_uncompress(reinterpret_cast<const unsigned char *>(packed.constData()),
                                                    packed.size(), result.data(), data.size(), 3 - version);
            EXPECT_FALSE(other == data.size() && QByteArray(reinterpret_cast<const char *>(result.data()), data.size()) == data);
        }
        // The same stream as a STAPL literal in a scan: every bit reaches the TAP.
        if (f[0] == "mixed") {
            // This stream was made with the Jam window but is read as STAPL. That works because
            // its 5711 bytes never reach either window's edge, so all distance widths agree.
            JamTapHost host;
            const std::string program = "ACTION A = P;\nPROCEDURE P;\nDRSCAN " + std::to_string(data.size() * 8) +
                                        ", @" + f[5].toStdString() + ";\nENDPROC;\n";
            ASSERT_EQ(RunJam(host, program, "A").status, 0);
            // After the reset's six cycles and the entry 1, 0, 0 from IDLE come the data bits.
            const size_t first = 6 + 3;
            // Must stop the test if the trace is too short, because the loop below indexes it
            // without a check.
            ASSERT_GE(host.tap.tdiTrace.size(), first + static_cast<size_t>(data.size()) * 8);
            int wrong = 0;
            // Counts mismatches instead of checking each of the 45,688 bits on its own, which
            // would flood the output on a fault. The scan sends bit 0 of byte 0 first.
            for (int i = 0; i < data.size() * 8; ++i)
                wrong += host.tap.tdiTrace[first + static_cast<size_t>(i)] != ((quint8(data[i / 8]) >> (i % 8)) & 1);
            EXPECT_EQ(wrong, 0);
        }
    }
    EXPECT_EQ(seen, 4);
}

// Compressed arrays in programs, against the same bits given in binary; the large one is longer
// than the statement buffer, so both of its data texts are read from the program file itself.
TEST(JamArrays, CompressedArraysInPrograms) {
    // Prints the same elements twice, compressed and as binary digits. Each 48-byte block is
    // doubled, so searching distances up to 200 is enough to find the repeats. If the count is not
    // a multiple of 8, the spare bits of the last byte are cleared. STAPL digits are printed in
    // reverse because its first digit belongs to the highest element.
    static const char *const kScript = R"PY(
import random, sys
random.seed(int(sys.argv[1]))
ALPHA = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_@'
def encode(data, window):
    bits = []
    def put(v, w):
        for k in range(w): bits.append((v >> k) & 1)
    L = len(data)
    put(L, 32)
    i = 0
    while i < L:
        reach = min(i, window)
        w = max(1, reach.bit_length())
        best, bd = 0, 0
        for d in range(1, min(reach, 200) + 1):
            l = 0
            while l < 255 and i + l < L and data[i - d + l] == data[i + l]: l += 1
            if l > best: best, bd = l, d
        if best >= 4:
            bits.append(1); put(bd, w); put(best, 8); i += best
        else:
            bits.append(0)
            for q in range(i, min(i + 3, L)): put(data[q], 8)
            i = min(i + 3, L)
    while len(bits) % 6: bits.append(0)
    return ''.join(ALPHA[sum(bits[j + k] << k for k in range(6))] for j in range(0, len(bits), 6))
n = int(sys.argv[2])
data = b''
while len(data) * 8 < n:
    c = bytes(random.getrandbits(8) for _ in range(48))
    data += c + c
data = bytearray(data[:(n + 7) // 8])
if n % 8: data[-1] &= (1 << (n % 8)) - 1
elements = [(data[i // 8] >> (i % 8)) & 1 for i in range(n)]
print(encode(bytes(data), 8191 if sys.argv[3] == 'stapl' else 8192))
print(''.join(str(b) for b in (reversed(elements) if sys.argv[3] == 'stapl' else elements)))
)PY";
    struct Case {
        const char *language;
        int n;
    };
    // 1003 ends in the middle of a byte, with 3 bits used in the last of 126. 120000 bits are
    // 15000 bytes, which goes past the compression window as well as the statement buffer.
    for (const Case &c : {Case{"stapl", 1000}, Case{"jam", 1000}, Case{"stapl", 1003}, Case{"stapl", 120000}}) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.n));
        QByteArray out;
        ASSERT_TRUE(RunPython(QString::fromUtf8(kScript), &out, {"7", QString::number(c.n), c.language}))
            << out.constData();
        const QList<QByteArray> lines = out.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 2);
        const std::string n = std::to_string(c.n), last = std::to_string(c.n - 1);
        std::string body;
        const bool stapl = std::string(c.language) == "stapl";
        if (stapl)
            body = "BOOLEAN A[" + n + "] = @" + lines[0].toStdString() + ";\nBOOLEAN H[" + n + "] = #" +
                   lines[1].toStdString() + ";\nINTEGER I;\n";
        else
            body = "BOOLEAN A[" + n + "] = ACA " + lines[0].toStdString() + ";\nBOOLEAN H[" + n + "] = BIN " +
                   lines[1].toStdString() + ";\nINTEGER I;\n";
        if (c.n > 8192) {
            // Guards the purpose of the large case: a change to the data that made it compress
            // better could otherwise let the text fit the buffer unnoticed.
            ASSERT_GT(lines[0].size(), 8192);
        }
        // The program compares the two arrays itself, element by element. It leaves with 1 at the
        // first difference and with 3 if there is none.
        body += "FOR I = 0 TO " + last + ";\nIF A[I] != H[I] THEN EXIT 1;\nNEXT I;\nEXIT 3;\n";
        if (stapl)
            body = "ACTION A = P;\nPROCEDURE P;\n" + body + "ENDPROC;\n";
        JamTapHost host;
        QByteArray file = QByteArray::fromStdString(body);
        const int result = RunJamMain(host, file, {"-aA"});
        // The player's result is 200 plus the program's exit code, so 203 means equal and 201
        // different.
        EXPECT_EQ(result, 203) << host.LogText();
        // One wrong bit in the binary copy is found.
        const int flip = file.lastIndexOf(stapl ? "#" : "BIN ") + (stapl ? 1 : 4) + c.n / 2;
        file[flip] = file[flip] == '0' ? '1' : '0';
        JamTapHost changed;
        EXPECT_EQ(RunJamMain(changed, file, {"-aA"}), 201);
    }
}
