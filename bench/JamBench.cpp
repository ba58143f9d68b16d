// A STAPL program declares a compressed 1,000,000-element Boolean array and shifts it through DR
// in 8,192-bit pieces in a FOR loop, on a host that only counts and folds what it is given. The
// reference makes the same host calls with the same bits from a plain C++ loop over the same
// decompressed array; both check that the host saw the same thing. Block mode, then bit mode.
#include "firmware/jam/CJAM.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Makes 125,000 bytes, cut into 122 full pieces of 8,192 bits and a last one of 576.
constexpr long kElements = 1000000;
// A multiple of 8, so each piece starts on a whole byte and the reference can pass a pointer into
// the array. The program text below spells out 8192 and 8191 itself, so a change here has to be
// made there too.
constexpr long kPiece = 8192;

// Stands in for the hardware on both sides. Bit and Block open the protected calls to the
// reference, so its bits pass through the same code as the player's.
class CountingHost : public CJAM {
public:
    // The fold depends on the order as well as the values, because it is multiplied by 31 before
    // each addition. It wraps at 64 bits, which is well defined for an unsigned type.
    uint64_t cycles = 0, fold = 0;
    int Bit(int tms, int tdi) { return jam_jtag_io(tms, tdi, 0); }
    void Block(int count, unsigned char *tms, unsigned char *tdi) { jam_jtag_block_io(count, tms, tdi, nullptr); }

protected:
    int jam_jtag_io(int tms, int tdi, int) override {
        ++cycles;
        fold = fold * 31 + static_cast<uint64_t>(tms * 2 + tdi);
        return 0;
    }
    void jam_jtag_block_io(int count, unsigned char *tms, unsigned char *tdi, unsigned char *) override {
        cycles += static_cast<uint64_t>(count);
        // Folds whole bytes, so 6 bits take one byte and its two unused bits count as well. Both
        // sides must therefore pass the same padding, not just the same bits.
        for (int k = 0; k < (count + 7) / 8; ++k)
            fold = fold * 31 + static_cast<uint64_t>(tms[k] ^ (tdi[k] << 1));
    }
    void jam_log(const char *) override {}
};

// The array's bytes and their compressed 6-bit text, built once.
struct Data {
    std::vector<unsigned char> bytes;
    std::string text;
    std::string program;
    // The generator has a fixed seed, so each run sees the same array. A block of 200 bytes
    // repeats, and one random byte in every 5,000 breaks the repetition, so the compressed text
    // holds both back-references and literals.
    Data() {
        std::mt19937 random(121);
        const long n = (kElements + 7) / 8;
        std::vector<unsigned char> period(200);
        for (unsigned char &b : period)
            b = static_cast<unsigned char>(random());
        for (long i = 0; i < n; ++i)
            bytes.push_back(i % 5000 == 17 ? static_cast<unsigned char>(random()) : period[static_cast<size_t>(i % 200)]);
        // Back-references one period back where they match, literal runs elsewhere.
        std::vector<int> bits;
        // Appends the low w bits of v, lowest first: put(6, 3) adds 0, 1, 1.
        auto put = [&bits](uint32_t v, int w) {
            for (int k = 0; k < w; ++k)
                bits.push_back((v >> k) & 1);
        };
        // The stream opens with the uncompressed length in bytes.
        put(static_cast<uint32_t>(n), 32);
        for (long i = 0; i < n;) {
            long length = 0;
            // Only the distance 200 is tried. The length stops at 255 because it is written in 8
            // bits, and it may pass 200, in which case the copy reads bytes that it has itself
            // just produced.
            if (i >= 200)
                while (length < 255 && i + length < n && bytes[static_cast<size_t>(i + length)] == bytes[static_cast<size_t>(i + length - 200)])
                    ++length;
            if (length >= 4) {
                // The offset field is just wide enough for the bytes already written, up to 8191:
                // at i = 200 it has 8 bits, from i = 4096 on it has 13.
                long reach = i < 8191 ? i : 8191;
                int w = 0;
                while ((1L << w) <= reach)
                    ++w;
                put(1, 1);
                put(200, w);
                put(static_cast<uint32_t>(length), 8);
                i += length;
            } else {
                // A zero flag and then three plain bytes, or fewer where the array ends.
                put(0, 1);
                for (int k = 0; k < 3 && i < n; ++k, ++i)
                    put(bytes[static_cast<size_t>(i)], 8);
            }
        }
        static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_@";
        // Packs six bits into a character, lowest first: 0, 1, 0, 1, 0, 0 is 10 and becomes 'A'.
        // Bits lacking in the last character stay zero.
        for (size_t i = 0; i < bits.size(); i += 6) {
            int v = 0;
            for (size_t k = 0; k < 6 && i + k < bits.size(); ++k)
                v |= bits[i + k] << k;
            text += kAlphabet[v];
        }
        // 122 full pieces and 576 elements over, so the loop runs from 0 to 121 and the last scan
        // takes A[999999..999424].
        const long full = kElements / kPiece, rest = kElements - full * kPiece;
        program = "ACTION RUN = SCAN;\nPROCEDURE SCAN;\nBOOLEAN A[" + std::to_string(kElements) + "] = @" + text +
                  ";\nINTEGER I;\nFOR I = 0 TO " + std::to_string(full - 1) +
                  ";\nDRSCAN 8192, A[I * 8192 + 8191 .. I * 8192];\nNEXT I;\nDRSCAN " + std::to_string(rest) + ", A[" +
                  std::to_string(kElements - 1) + ".." + std::to_string(full * kPiece) + "];\nENDPROC;\n";
    }
};

// Both sides allocate and free the array's 125 kB once a run; keep the allocator from handing that
// memory back to the system each time, so that page faults of this machine do not decide the figures.
const int kAllocatorSettings = [] {
    // Blocks under 64 MiB then come from the heap instead of a mapping of their own, and up to
    // that much free memory stays at its top. The lambda runs as the statics are initialised.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    return 0;
}();

// Both runners call this ahead of their timed loop, so building the text is not part of any
// figure.
const Data &TheData() {
    static const Data data;
    return data;
}

void RunPlayer(benchmark::State &state, bool block) {
    const Data &data = TheData();
    uint64_t fold = 0, cycles = 0;
    for (auto _ : state) {
        CountingHost host;
        host.SetBlockIo(block);
        // The player takes a pointer to writable text, so each run gets its own copy and the
        // shared data stays as built. The copy is part of the timed work.
        std::string program = data.program;
        char action[] = "RUN";
        char *init[] = {nullptr};
        long line = 0;
        int exitCode = -1;
        const int status = host.jam_execute(&program[0], static_cast<long>(program.size()), nullptr, 0, action, init,
                                            &line, &exitCode);
        if (status != 0) {
            state.SkipWithError(("player status " + std::to_string(status)).c_str());
            return;
        }
        fold = host.fold;
        cycles = host.cycles;
    }
    // The last six digits of the fold are enough to compare rows by eye, and a double holds them
    // exactly.
    state.counters["cycles"] = static_cast<double>(cycles);
    state.counters["fold"] = static_cast<double>(fold % 1000000);
}

void RunReference(benchmark::State &state, bool block) {
    const Data &data = TheData();
    uint64_t fold = 0, cycles = 0;
    for (auto _ : state) {
        CountingHost host;
        // The same decompression the player does.
        std::vector<unsigned char> packed((data.text.size() * 6 + 7) / 8, 0);
        size_t bit = 0;
        for (char c : data.text) {
            // Turns a character back into its value in kAlphabet: 'A' is 10, 'a' is 36, '_' is 62,
            // and what remains is '@', 63.
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                          : c >= 'a' && c <= 'z' ? c - 'a' + 36 : c == '_' ? 62 : 63;
            // Fills the bytes from the lowest bit up, in the order they were packed. The second
            // character covers bits 6 to 11 and so runs over into the next byte.
            for (int k = 0; k < 6; ++k, ++bit)
                packed[bit / 8] |= static_cast<unsigned char>(((v >> k) & 1) << (bit % 8));
        }
        std::vector<unsigned char> bytes(static_cast<size_t>((kElements + 7) / 8));
        CJAM::jam_uncompress(packed.data(), static_cast<long>(packed.size()), bytes.data(), static_cast<long>(bytes.size()), 2);
        // TMS patterns, sent lowest bit first. 0x1F over six clocks is five ones and a zero, which
        // resets the TAP and goes to idle; 0x01 over three is 1, 0, 0, from idle to Shift-DR.
        unsigned char reset = 0x1F, entry = 0x01, zero = 0;
        std::vector<unsigned char> tms(kPiece / 8);
        auto walk = [&](int n, unsigned char pattern) {
            for (int i = 0; i < n; ++i)
                host.Bit((pattern >> i) & 1, 0);
        };
        if (block)
            host.Block(6, &reset, &zero);
        else
            walk(6, reset);
        for (long start = 0; start < kElements; start += kPiece) {
            const long n = std::min(kPiece, kElements - start);
            if (block) {
                host.Block(3, &entry, &zero);
                std::fill(tms.begin(), tms.end(), 0);
                // TMS is high only on the last bit, which leaves Shift-DR: bit 7 of byte 1023 in a
                // full piece, bit 7 of byte 71 in the last one.
                tms[static_cast<size_t>((n - 1) / 8)] = static_cast<unsigned char>(1u << ((n - 1) % 8));
                host.Block(static_cast<int>(n), tms.data(), bytes.data() + start / 8);
            } else {
                walk(3, entry);
                for (long i = 0; i < n; ++i)
                    host.Bit(i == n - 1 ? 1 : 0, (bytes[static_cast<size_t>((start + i) / 8)] >> ((start + i) % 8)) & 1);
            }
            // The last shifted bit led to Exit1-DR, and this zero goes on to Pause-DR. These four
            // clocks are single bits in block mode too, since the fold tells a block from separate
            // bits.
            host.Bit(0, 0);
            host.Bit(1, 0);  // DRPAUSE to IDLE: 1, 1, 0
            host.Bit(1, 0);
            host.Bit(0, 0);
        }
        if (block)
            host.Block(6, &reset, &zero);
        else
            walk(6, reset);
        fold = host.fold;
        cycles = host.cycles;
    }
    // The player's host must have seen the same cycles and bits.
    CountingHost player;
    player.SetBlockIo(block);
    std::string program = data.program;
    char action[] = "RUN";
    char *init[] = {nullptr};
    long line = 0;
    int exitCode = -1;
    // A single run of the player after the timed loop, so the comparison adds nothing to the
    // reference's time.
    player.jam_execute(&program[0], static_cast<long>(program.size()), nullptr, 0, action, init, &line, &exitCode);
    if (player.fold != fold || player.cycles != cycles)
        state.SkipWithError("the player's host calls differ from the reference's");
    state.counters["cycles"] = static_cast<double>(cycles);
    state.counters["fold"] = static_cast<double>(fold % 1000000);
}

void BM_JamPlayerBlock(benchmark::State &state) { RunPlayer(state, true); }
void BM_ReferenceBlock(benchmark::State &state) { RunReference(state, true); }
void BM_JamPlayerBits(benchmark::State &state) { RunPlayer(state, false); }
void BM_ReferenceBits(benchmark::State &state) { RunReference(state, false); }

}  // namespace

BENCHMARK(BM_JamPlayerBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JamPlayerBits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceBits)->Unit(benchmark::kMillisecond);
