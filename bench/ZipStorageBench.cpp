/*
 * Compares writing through CZipStorage with plain write calls on the same byte pattern, at two
 * piece sizes. Both benchmarks create the file afresh in each iteration and include flushing and
 * closing in the measured time. The file is removed once the loop is over.
 */
#include "BenchCheck.h"

#include "ziparchive/CZipStorage.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::size_t kTotal = BenchPick<std::size_t>(100u * 1000u * 1000u, 2u << 20); // a whole number of both pieces

std::string TargetPath(const char *name) {
    // An unset or empty TMPDIR falls back to /tmp. The process ID at the end keeps concurrent runs
    // apart, as in /tmp/posix4242.
    const char *tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + std::to_string(getpid());
}

std::vector<char> Piece(std::size_t size) {
    std::vector<char> piece(size);
    // The cast keeps the low 8 bits, giving 7, 38, 69 and so on; the pattern repeats every 256
    // bytes.
    for (std::size_t i = 0; i < size; ++i)
        piece[i] = char(i * 31 + 7);
    return piece;
}

// An archive's bytes written through the storage's buffer into its own file, then made durable.
void BM_StorageWrite(benchmark::State &state) {
    const std::size_t pieceSize = std::size_t(state.range(0));
    const std::vector<char> piece = Piece(pieceSize);
    const std::string path = TargetPath("zipstorage");
    for (auto _ : state) {
        CZipStorage storage;
        storage.Open(path.c_str(), ZipOpenMode::zipCreate, 0);
        for (std::size_t written = 0; written < kTotal; written += pieceSize)
            storage.Write(piece.data(), unsigned(pieceSize), false);
        storage.FlushFile();
        storage.Close(false);
    }
    unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}

// The yardstick: the same pieces straight to write(2), one fsync at the end.
void BM_PosixWrite(benchmark::State &state) {
    const std::size_t pieceSize = std::size_t(state.range(0));
    const std::vector<char> piece = Piece(pieceSize);
    const std::string path = TargetPath("posix");
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            state.SkipWithError("cannot open");
            break;
        }
        for (std::size_t written = 0; written < kTotal; written += pieceSize)
            if (write(fd, piece.data(), pieceSize) != ssize_t(pieceSize)) {
                // This break leaves only the inner loop, so the descriptor is still closed below.
                state.SkipWithError("short write");
                break;
            }
        fsync(fd);
        close(fd);
    }
    unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}

} // namespace

// The pieces are 131072 and 1024 bytes, so the small size shows the cost per call. Real time
// includes waiting for the disk.
BENCHMARK(BM_StorageWrite)->Arg(128 << 10)->Arg(1 << 10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(BenchPick(2.0, 0.01));
BENCHMARK(BM_PosixWrite)->Arg(128 << 10)->Arg(1 << 10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(BenchPick(2.0, 0.01));
