/*
 * Times CZipArchive against the zip, unzip, 7z and python3 command-line programs and against bare
 * zlib, on generated files. Files() writes the input once into a temporary folder that the whole
 * process shares, and archives and extracted output land beside it. AddOurs and ExtractOurs drive
 * the library, while Shell runs the other tools, so those timings include starting a process.
 * Input is prepared ahead of the timed loops, but two extraction benchmarks read an archive that
 * an earlier benchmark left behind, which makes the registration order at the end matter.
 */
#include "BenchCheck.h"

#include "ziparchive/CZipArchive.h"

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 50;
// The megabytes of the set of files most benchmarks archive, and the entries of the many-entry archive.
const int kSetMb = BenchPick(100, 2);
// 70000 is more than the 65535 entries the 16-bit count of a classic zip end record can hold, so
// the larger archive needs Zip64 records; the 1000-entry one does not.
const int kEntries = BenchPick(70000, 1000);

// The benchmark's files (about a gigabyte) go with the process, so repeated runs do not fill the disk.
struct TempFolder {
    std::string path;
    TempFolder() {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/zipbenchXXXXXX";
        // A null result aborts the run; with an empty path the benchmarks would build names such
        // as /set100 in the root directory.
        if (const char *made = mkdtemp(pattern))
            path = made;
        else
            std::abort();
    }
    ~TempFolder() {
        // The error_code overload reports a failed removal through its argument instead of
        // throwing, which matters because an exception leaving a destructor ends the process.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::string Folder() {
    // A function-local static: the folder is made on the first call and removed by its destructor
    // at normal process exit. A forked child has to leave through _exit, or it would delete the
    // folder under its parent.
    static const TempFolder folder;
    return folder.path;
}

// A data cache file: records of a double wavelength and a float intensity, a smooth spectrum
// with detector noise.
std::vector<char> CacheFile(int index, std::size_t bytes) {
    // A record is 8 + 4 bytes with no padding, and a remainder is dropped: 2000000 bytes give
    // 166666 records, or 1999992 bytes.
    const std::size_t records = bytes / 12;
    std::vector<char> data(records * 12);
    // Seeding from the index gives each file its own noise and makes repeated runs produce
    // identical bytes, which keeps archive sizes comparable.
    unsigned state = 12345u + unsigned(index);
    for (std::size_t i = 0; i < records; ++i) {
        // The wavelength climbs in steps of 0.25 from 200 to 1223.75 and starts again every 4096
        // records. Record 1400 falls on 550, where the curve below peaks at 1000.
        const double wavelength = 200.0 + double(i % 4096) * 0.25;
        // The unsigned arithmetic wraps by design; the next line drops the low 8 bits and scales
        // the rest to -0.5 up to 0.499, which is about -10 to 10 once multiplied by 20.
        state = state * 1664525u + 1013904223u;
        const float noise = float((state >> 8) % 1000) / 1000.0f - 0.5f;
        const float intensity = float(1000.0 * std::exp(-std::pow((wavelength - 550.0) / 120.0, 2.0)) + 20.0 * noise);
        // memcpy is used because the packed 12-byte records put doubles at offsets such as 12,
        // which are not aligned for direct access.
        std::memcpy(&data[i * 12], &wavelength, 8);
        std::memcpy(&data[i * 12 + 8], &intensity, 4);
    }
    return data;
}

// The set of files for a total size in MB, written once.
std::vector<std::string> Files(int totalMb) {
    const std::string set = Folder() + "/set" + std::to_string(totalMb);
    std::vector<std::string> paths;
    // The folder alone decides whether the files are there; they are not checked one by one. The
    // total size is part of its name, so sets of 10 and 100 MB stay apart.
    const bool exists = access(set.c_str(), F_OK) == 0;
    if (!exists)
        mkdir(set.c_str(), 0755);
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = set + "/cache" + std::to_string(i) + ".tmp";
        if (!exists) {
            const std::vector<char> data = CacheFile(i, std::size_t(totalMb) * 1000000 / kFiles);
            // The temporary stream is destroyed at the end of this statement, which flushes and
            // closes the file before a benchmark reads it.
            std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
        }
        paths.push_back(path);
    }
    return paths;
}

long long FileSize(const std::string &path) {
    // Opening at the end makes tellg return the size. A file that cannot be opened gives -1, which
    // then shows up in the archive_bytes counter.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return file ? static_cast<long long>(file.tellg()) : -1;
}

// Creates the archive from the files in order. The default encryption of -1 skips the password,
// while 0 and above select a method, so 0 is a real choice and not "none".
void AddOurs(const std::vector<std::string> &files, const std::string &archive, int level = -1,
             int encryption = -1) {
    CZipArchive zip;
    zip.Open(archive.c_str(), ZipOpenMode::zipCreate);
    if (encryption >= 0) {
        // Both calls come before the first file is added. ExtractOurs repeats the same password
        // literal, so the two have to change together.
        zip.SetPassword("bench password");
        zip.SetEncryptionMethod(encryption);
    }
    for (const std::string &file : files)
        zip.AddNewFile(file.c_str(), level, false, 7, 65536);
    zip.Close();
}

// Extracts the entries by index. The password flag has to match how AddOurs wrote the archive, and
// the password is set before the first entry is read.
void ExtractOurs(const std::string &archive, const std::string &out, bool password) {
    CZipArchive zip;
    zip.Open(archive.c_str(), ZipOpenMode::zipOpenReadOnly);
    if (password)
        zip.SetPassword("bench password");
    for (ZIP_INDEX_TYPE i = 0; i < zip.GetCount(); ++i)
        zip.ExtractFile(i, out.c_str());
    zip.Close();
}

// Blocks until the command ends. The result is a wait status and not the plain exit code (exit
// code 1 typically arrives as 256), so callers only compare it with 0.
int Shell(const std::string &command) {
    return std::system(command.c_str());
}

// Each path gets a leading space and single quotes, so the result can be appended straight to a
// command: two files a and b give " 'a' 'b'". A path containing a single quote would break the
// quoting.
std::string Joined(const std::vector<std::string> &files) {
    std::string all;
    for (const std::string &file : files)
        all += " '" + file + "'";
    return all;
}

void BM_OursAdd(benchmark::State &state) {
    const auto files = Files(kSetMb);
    const std::string archive = Folder() + "/ours.zip";
    for (auto _ : state)
        AddOurs(files, archive);
    state.counters["archive_bytes"] = double(FileSize(archive));
    state.SetBytesProcessed(int64_t(state.iterations()) * kSetMb * 1000000);
}

void BM_ZipToolAdd(benchmark::State &state) {
    const auto files = Files(kSetMb);
    const std::string archive = Folder() + "/zip6.zip";
    for (auto _ : state) {
        // zip updates an archive that already exists, so without the unlink later iterations would
        // measure an update and not a creation.
        unlink(archive.c_str());
        // -j stores bare file names, matching the basename call in the Python benchmark. Level 6
        // is also what zlib's default level stands for.
        if (Shell("zip -6 -q -j '" + archive + "'" + Joined(files)) != 0)
            state.SkipWithError("zip failed");
    }
    state.counters["archive_bytes"] = double(FileSize(archive));
    state.SetBytesProcessed(int64_t(state.iterations()) * kSetMb * 1000000);
}

void BM_PythonZipfileAdd(benchmark::State &state) {
    const auto files = Files(kSetMb);
    const std::string archive = Folder() + "/python6.zip";
    for (auto _ : state) {
        // The \n escapes become real line breaks inside the shell's double quotes, as the with
        // statement needs a line of its own. Mode 'w' truncates an old archive, so no unlink is
        // needed.
        if (Shell("python3 -c \"import sys, zipfile, os\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, "
                  "compresslevel=6) as z:\n    [z.write(f, os.path.basename(f)) for f in sys.argv[2:]]\" '"
                  + archive + "'" + Joined(files)) != 0)
            state.SkipWithError("python failed");
    }
    state.counters["archive_bytes"] = double(FileSize(archive));
    state.SetBytesProcessed(int64_t(state.iterations()) * kSetMb * 1000000);
}

// The floor: the same bytes read and deflated by zlib alone, with no archive around them.
void BM_RawZlibDeflate(benchmark::State &state) {
    const auto files = Files(kSetMb);
    std::vector<char> in(65536), out(131072);
    double produced = 0;
    for (auto _ : state) {
        // Reset for every pass, so the counter reports the output of one iteration and not the sum
        // of them all.
        produced = 0;
        for (const std::string &path : files) {
            std::ifstream file(path, std::ios::binary);
            z_stream stream{};
            // Window bits of -15 select raw deflate with no zlib header or trailer, the form in
            // which zip entries hold their data.
            deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            int flush = Z_NO_FLUSH;
            do {
                file.read(in.data(), std::streamsize(in.size()));
                stream.next_in = reinterpret_cast<Bytef *>(in.data());
                stream.avail_in = uInt(file.gcount());
                // A short read sets the stream's fail state and so marks the last block. A file of
                // 1999992 bytes fills 30 blocks, and the 31st read returns 33912 bytes and
                // finishes. For an exact multiple of 65536, a further empty read finishes the
                // stream.
                flush = file ? Z_NO_FLUSH : Z_FINISH;
                // A full output buffer means deflate may hold more, so it is called again until it
                // leaves room. Only then is the input used up and the buffer free for the next
                // read.
                do {
                    stream.next_out = reinterpret_cast<Bytef *>(out.data());
                    stream.avail_out = uInt(out.size());
                    deflate(&stream, flush);
                    produced += double(out.size() - stream.avail_out);
                } while (stream.avail_out == 0);
            } while (flush != Z_FINISH);
            deflateEnd(&stream);
        }
    }
    state.counters["archive_bytes"] = produced;
    state.SetBytesProcessed(int64_t(state.iterations()) * kSetMb * 1000000);
}

void BM_OursExtract(benchmark::State &state) {
    const auto files = Files(kSetMb);
    const std::string archive = Folder() + "/ours.zip";
    // Builds its own archive outside the timed loop, so this benchmark also works when run without
    // BM_OursAdd.
    AddOurs(files, archive);
    const std::string out = Folder() + "/out-ours";
    for (auto _ : state)
        ExtractOurs(archive, out, false);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSetMb * 1000000);
}

void BM_UnzipExtract(benchmark::State &state) {
    const auto files = Files(kSetMb);
    const std::string archive = Folder() + "/ours.zip";
    // unzip gets an archive written by the library, the same input BM_OursExtract reads. The -o
    // below overwrites without asking, which from the second iteration on would otherwise stop at
    // a prompt.
    AddOurs(files, archive);
    const std::string out = Folder() + "/out-unzip";
    for (auto _ : state)
        if (Shell("unzip -q -o '" + archive + "' -d '" + out + "'") != 0)
            state.SkipWithError("unzip failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * kSetMb * 1000000);
}

// Peak memory of saving 10 and 100 MB, in a child process of its own each time, over a child that
// saves a one-byte file (the same code loaded, nothing to hold).
void BM_OursAddPeakMemory(benchmark::State &state) {
    const auto files = Files(int(state.range(0)));
    const std::string tiny = Folder() + "/tiny.bin";
    std::ofstream(tiny) << 'x';
    const std::string archive = Folder() + "/peak.zip";
    long peakKib = 0, baseKib = 0;
    for (auto _ : state) {
        // ru_maxrss is a high-water mark that never falls, so each measurement needs a fresh
        // process. The one-byte baseline runs first, then the full set.
        for (bool add : {false, true}) {
            int pipeFds[2];
            if (pipe(pipeFds) != 0)
                return;
            const pid_t child = fork();
            if (child == 0) {
                AddOurs(add ? files : std::vector<std::string>{tiny}, archive);
                rusage usage{};
                getrusage(RUSAGE_SELF, &usage);
                // Linux reports this value in KiB. It goes back through the pipe because the
                // child's memory is separate from the parent's after fork.
                const long kib = usage.ru_maxrss;
                (void)!write(pipeFds[1], &kib, sizeof kib);
                // _exit skips static destructors, so the child does not remove the temporary
                // folder the parent is still using.
                _exit(0);
            }
            long kib = 0;
            (void)!read(pipeFds[0], &kib, sizeof kib);
            close(pipeFds[0]);
            close(pipeFds[1]);
            waitpid(child, nullptr, 0);
            (add ? peakKib : baseKib) = kib;
        }
    }
    state.counters["peak_over_base_kib"] = double(peakKib - baseKib);
}

// Builds the archive on first use and lets both listing benchmarks share it. Entry 12 is named n12
// and contains the text 12, so nearly all the work in reading it lies in the directory.
std::string ManyEntries() {
    const std::string archive = Folder() + "/many.zip";
    if (access(archive.c_str(), F_OK) != 0)
        Shell("python3 -c \"import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n    [z.writestr('n%d' % i, "
              "b'%d' % i) for i in range(" + std::to_string(kEntries) + ")]\" '" + archive + "'");
    return archive;
}

void BM_OursOpen70000(benchmark::State &state) {
    const std::string archive = ManyEntries();
    for (auto _ : state) {
        CZipArchive zip;
        zip.Open(archive.c_str(), ZipOpenMode::zipOpenReadOnly);
        // Keeps the compiler from discarding the count as an unused result.
        benchmark::DoNotOptimize(zip.GetCount());
        zip.Close();
    }
}

// Python's infolist(), timed inside Python so that starting the interpreter does not count.
void BM_PythonInfolist70000(benchmark::State &state) {
    const std::string archive = ManyEntries();
    const std::string script = Folder() + "/infolist.py";
    std::ofstream(script) << "import sys, time, zipfile\nt = time.perf_counter()\nn = len(zipfile.ZipFile(sys.argv[1]).infolist())\n"
                             "print(time.perf_counter() - t)\n";
    for (auto _ : state) {
        FILE *pipe = popen(("python3 '" + script + "' '" + archive + "'").c_str(), "r");
        double seconds = 0;
        if (!pipe || std::fscanf(pipe, "%lf", &seconds) != 1)
            state.SkipWithError("python failed");
        // Still reached after a failed parse, since SkipWithError does not leave the loop body;
        // pclose then reaps the child.
        if (pipe)
            pclose(pipe);
        // Supplies the time Python printed; it counts because the benchmark is registered with
        // UseManualTime.
        state.SetIterationTime(seconds);
    }
}

// Encrypted and stored: ours with AES-256 (3) or the traditional scheme (0) against 7z and zip.
void BM_OursStoreEncrypted(benchmark::State &state) {
    const auto files = Files(kSetMb);
    // The method is part of the name, giving enc3.zip and enc0.zip, so the two variants do not
    // overwrite each other.
    const std::string archive = Folder() + "/enc" + std::to_string(state.range(0)) + ".zip";
    for (auto _ : state)
        AddOurs(files, archive, 0, int(state.range(0)));
    state.SetBytesProcessed(int64_t(state.iterations()) * kSetMb * 1000000);
}

void BM_OursExtractEncrypted(benchmark::State &state) {
    const auto files = Files(kSetMb);
    const std::string archive = Folder() + "/enc" + std::to_string(state.range(0)) + ".zip";
    AddOurs(files, archive, 0, int(state.range(0)));
    const std::string out = Folder() + "/out-enc";
    for (auto _ : state)
        ExtractOurs(archive, out, true);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSetMb * 1000000);
}

void BM_7zStoreAes256(benchmark::State &state) {
    const auto files = Files(kSetMb);
    const std::string archive = Folder() + "/7z.zip";
    for (auto _ : state) {
        unlink(archive.c_str());
        // The quotes keep -p and the password with its space together as one argument.
        if (Shell("7z a -tzip -mx=0 -mem=AES256 '-pbench password' '" + archive + "'" + Joined(files) + " > /dev/null") != 0)
            state.SkipWithError("7z failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSetMb * 1000000);
}

void BM_7zExtractAes256(benchmark::State &state) {
    // Reads the archive BM_7zStoreAes256 leaves in the shared folder, so that benchmark has to run
    // earlier in the same process.
    const std::string archive = Folder() + "/7z.zip";
    const std::string out = Folder() + "/out-7z";
    for (auto _ : state)
        if (Shell("7z x -y '-pbench password' -o'" + out + "' '" + archive + "' > /dev/null") != 0)
            state.SkipWithError("7z failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * kSetMb * 1000000);
}

void BM_ZipStoreTraditional(benchmark::State &state) {
    const auto files = Files(kSetMb);
    const std::string archive = Folder() + "/zipP.zip";
    for (auto _ : state) {
        unlink(archive.c_str());
        if (Shell("zip -0 -q -j -P 'bench password' '" + archive + "'" + Joined(files)) != 0)
            state.SkipWithError("zip failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSetMb * 1000000);
}

void BM_UnzipExtractTraditional(benchmark::State &state) {
    // Depends in the same way on BM_ZipStoreTraditional having written zipP.zip.
    const std::string archive = Folder() + "/zipP.zip";
    const std::string out = Folder() + "/out-unzipP";
    for (auto _ : state)
        if (Shell("unzip -q -o -P 'bench password' '" + archive + "' -d '" + out + "'") != 0)
            state.SkipWithError("unzip failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * kSetMb * 1000000);
}

} // namespace

// Wall-clock time is used because the external tools work in child processes, whose CPU time is
// not counted for this one.
BENCHMARK(BM_OursAdd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(3));
BENCHMARK(BM_ZipToolAdd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(3));
BENCHMARK(BM_PythonZipfileAdd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(3));
BENCHMARK(BM_RawZlibDeflate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(3));
BENCHMARK(BM_OursExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(3));
BENCHMARK(BM_UnzipExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(3));
// One iteration is enough, as the result is the memory counter and not the time.
BENCHMARK(BM_OursAddPeakMemory)->Apply(BenchCheckOr<2, 10, 100>)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursOpen70000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PythonInfolist70000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(BenchIterations(5));
BENCHMARK(BM_OursStoreEncrypted)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(3));
// Keep the two store benchmarks registered ahead of the 7z and unzip extractions below, which read
// their archives.
BENCHMARK(BM_7zStoreAes256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(3));
BENCHMARK(BM_ZipStoreTraditional)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(3));
BENCHMARK(BM_OursExtractEncrypted)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(3));
BENCHMARK(BM_7zExtractAes256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(3));
BENCHMARK(BM_UnzipExtractTraditional)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(3));
