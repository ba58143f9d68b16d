// Firmware images decoded into their device windows: an 8 MiB S3 file (32 data bytes a record) and
// a 1 MiB Intel HEX file (16 bytes a record, extended linear addresses). The reference reads the
// same lines and decodes the same records' data with QByteArray::fromHex into a vector, without
// checksums or a window.
#include "firmware/OrvekFirmwareFile.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <random>
#include <vector>

namespace {

// Turns a binary body into one text line. The body has to hold the count and address bytes
// already, since the checksum covers them but not the prefix. S-records take the ones' complement
// of the low byte of the sum, Intel HEX the two's complement: bytes 02 00 00 04 08 00 add up to
// 0E, which gives F1 or F2.
QByteArray Record(const QByteArray &prefix, const QByteArray &body, bool srec) {
    unsigned sum = 0;
    for (char c : body)
        sum += quint8(c);
    const quint8 check = srec ? quint8(~sum) : quint8(-int(sum));
    return prefix + (body + char(check)).toHex().toUpper() + "\n";
}

// The files, written once per process.
struct Files {
    QTemporaryDir dir;
    QString srec, hex;
    Files() {
        // The fixed seed makes the file contents the same in each process.
        std::mt19937 random(11);
        QByteArray text;
        for (quint32 a = 0; a < (8u << 20); a += 32) {
            // The count byte covers what follows it: 4 address bytes, 32 data bytes and 1 checksum
            // byte, 37 in all.
            QByteArray body(1, char(37));
            const quint32 address = 0x08000000 + a;
            // Appends the address with its highest byte first, so 0x08000020 becomes 08 00 00 20.
            for (int i = 3; i >= 0; --i)
                body.append(char(address >> (8 * i)));
            for (int i = 0; i < 32; ++i)
                body.append(char(random()));
            text += Record("S3", body, true);
        }
        srec = dir.filePath("big.s37");
        Write(srec, text);
        text.clear();
        for (quint32 a = 0; a < (1u << 20); a += 16) {
            // A data record carries just 16 address bits, so the upper 16 are announced at each 64
            // KiB boundary, address 0 included. At 0x10000 the line is :020000040001F9, and the
            // file holds 16 such lines.
            if ((a & 0xFFFF) == 0)
                text += Record(":", QByteArray::fromHex("02000004") + char(a >> 24) + char(a >> 16), false);
            QByteArray body(1, char(16));
            // Two address bytes, high one first, followed by record type 00 for data.
            body.append(char(a >> 8)).append(char(a)).append('\0');
            for (int i = 0; i < 16; ++i)
                body.append(char(random()));
            text += Record(":", body, false);
        }
        // The end-of-file record, with no data and its checksum already in place.
        text += ":00000001FF\n";
        hex = dir.filePath("big.hex");
        Write(hex, text);
    }
    static void Write(const QString &path, const QByteArray &text) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }
};

Files &TheFiles() {
    // The files are written on the first call, which the benchmarks make while passing arguments,
    // before any timing. The directory is removed when the static object is destroyed at exit.
    static Files files;
    return files;
}

void Decode(benchmark::State &state, const QString &path, quint32 start, quint32 length) {
    for (auto _ : state) {
        OrvekFirmwareFile file;
        // Reading the file is part of the timed work, as it is in Reference. The image has to be
        // exactly as long as the requested window.
        if (!file.ReadFirmwareFromFile(path, start, length, 0xFF) || quint32(file.mImage.size()) != length)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(file.mImage.constData());
    }
    // Counts decoded bytes, not characters read. An S3 line here has 79 characters with its
    // newline for 32 bytes of data.
    state.SetBytesProcessed(state.iterations() * qint64(length));
}

// Data offset and length in characters of each record line, as the reference sees them.
void Reference(benchmark::State &state, const QString &path, bool srec, quint32 length) {
    for (auto _ : state) {
        std::vector<quint8> image;
        image.reserve(length);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        char line[1000];
        qint64 n = 0;
        while ((n = file.readLine(line, sizeof line)) > 0) {
            // fromRawData wraps the line buffer without copying, so the view is valid until the
            // next readLine. Trimming removes the line end, on which the lengths below depend.
            const QByteArray text = QByteArray::fromRawData(line, int(n)).trimmed();
            int from = 0, count = 0;
            if (srec && text.startsWith("S3")) {
                // The 12 characters skipped are S3, 2 for the count and 8 for the address; 14 adds
                // the 2 checksum digits. A line of 78 characters leaves 64 digits, or 32 bytes.
                from = 12;
                count = int(text.size()) - 14;
            } else if (!srec && text.startsWith(':') && text.mid(7, 2) == "00") {
                // Skips the colon, 2 count digits, 4 address digits and 2 type digits; 11 adds the
                // checksum. A line of 43 characters leaves 32 digits, or 16 bytes.
                from = 9;
                count = int(text.size()) - 11;
            }
            // Address and end-of-file records leave count at 0 and are passed over.
            if (count <= 0)
                continue;
            const QByteArray data = QByteArray::fromHex(text.mid(from, count));
            // Appends in file order and ignores addresses, which works because the generated
            // records are contiguous and ascending.
            image.insert(image.end(), data.begin(), data.end());
        }
        if (image.size() != length)
            state.SkipWithError("reference failed");
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(state.iterations() * qint64(length));
}

// The window start matches the base address that Files puts into the S3 records; the HEX image
// starts at 0.
void BM_S3Decoder(benchmark::State &state) { Decode(state, TheFiles().srec, 0x08000000, 8u << 20); }
void BM_S3Reference(benchmark::State &state) { Reference(state, TheFiles().srec, true, 8u << 20); }
void BM_HexDecoder(benchmark::State &state) { Decode(state, TheFiles().hex, 0, 1u << 20); }
void BM_HexReference(benchmark::State &state) { Reference(state, TheFiles().hex, false, 1u << 20); }

} // namespace

BENCHMARK(BM_S3Decoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_S3Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HexDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HexReference)->Unit(benchmark::kMillisecond);
