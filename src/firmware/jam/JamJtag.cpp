/*
 * Drives the JTAG state machine and performs the scans and waits that the statements ask for.
 * mJtagState mirrors the state of the hardware and must change with each clock that moves it,
 * because paths and scan entries are chosen from it. jam_init_jtag leaves the state unknown, and
 * the first move then goes through a reset. A scan joins preamble, data and postamble in one byte
 * buffer, shifts it, parks in a pause state and moves on to the configured stop state.
 */
#include "firmware/jam/CJAM.h"

#include <cstdint>
#include <cstring>

namespace {

// Listed in the order of the JAM_ state values, since the index of a match is cast to the state.
const char *const kStateNames[] = {"RESET", "IDLE", "DRSELECT", "DRCAPTURE", "DRSHIFT", "DREXIT1",
                                   "DRPAUSE", "DREXIT2", "DRUPDATE", "IRSELECT", "IRCAPTURE", "IRSHIFT",
                                   "IREXIT1", "IRPAUSE", "IREXIT2", "IRUPDATE"};

// Next state with TMS 1 and with TMS 0.
const JAME_JTAG_STATE kTransitions[16][2] = {
    {JAM_RESET, JAM_IDLE},         {JAM_DRSELECT, JAM_IDLE},     {JAM_IRSELECT, JAM_DRCAPTURE},
    {JAM_DREXIT1, JAM_DRSHIFT},    {JAM_DREXIT1, JAM_DRSHIFT},   {JAM_DRUPDATE, JAM_DRPAUSE},
    {JAM_DREXIT2, JAM_DRPAUSE},    {JAM_DRUPDATE, JAM_DRSHIFT},  {JAM_DRSELECT, JAM_IDLE},
    {JAM_RESET, JAM_IRCAPTURE},    {JAM_IREXIT1, JAM_IRSHIFT},   {JAM_IREXIT1, JAM_IRSHIFT},
    {JAM_IRUPDATE, JAM_IRPAUSE},   {JAM_IREXIT2, JAM_IRPAUSE},   {JAM_IRUPDATE, JAM_IRSHIFT},
    {JAM_DRSELECT, JAM_IDLE}};

// Bit t set: the next step from this state towards state t is a cycle with TMS 1.
const unsigned short kPathMasks[16] = {0x0001, 0xFFFD, 0xFE01, 0xFFE7, 0xFFEF, 0xFF0F, 0xFFBF, 0xFF0F,
                                       0xFEFD, 0x0001, 0xF3FF, 0xF7FF, 0x87FF, 0xDFFF, 0x87FF, 0x7FFD};

// Entry TMS sequences to DRSHIFT and IRSHIFT from IDLE, DRPAUSE and IRPAUSE.
struct Entry {
    int length;
    unsigned char tms[6];
};
// Rows follow kind in jam_do_scan, columns are DR then IR. From DRPAUSE to IRSHIFT the six cycles
// pass DREXIT2, DRUPDATE, DRSELECT, IRSELECT and IRCAPTURE.
const Entry kEntries[3][2] = {
    {{3, {1, 0, 0}}, {4, {1, 1, 0, 0}}},
    {{2, {1, 0}}, {6, {1, 1, 1, 1, 0, 0}}},
    {{5, {1, 1, 1, 0, 0}}, {2, {1, 0}}}};

// Limits in bits for a run with a workspace, indexed like mPadCount: both DR paddings, then both
// IR paddings.
constexpr long kFixedPadBits[4] = {1024, 1024, 256, 256};

// Bits start.. of packed words into a zeroed byte buffer from bit at; whole bytes at a time once
// the target is byte-aligned, since scans carry thousands of bits.
void CopyIntoBytes(unsigned char *out, long at, const uint32_t *words, long start, long count) {
    auto bit = [words](long i) { return (words[i / 32] >> (i % 32)) & 1u; };
    long i = 0;
    // Single bits until the target reaches a byte boundary. They are ORed in, so the bits of the
    // preceding section in the same byte survive.
    for (; i < count && ((at + i) & 7) != 0; ++i)
        out[(at + i) / 8] |= static_cast<unsigned char>(bit(start + i) << ((at + i) % 8));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Both sides byte-aligned: the words' bytes are the bits in order.
    if (((start + i) & 7) == 0 && count - i >= 8) {
        const long whole = (count - i) / 8;
        memcpy(out + (at + i) / 8, reinterpret_cast<const unsigned char *>(words) + (start + i) / 8,
               static_cast<size_t>(whole));
        i += whole * 8;
    }
#endif
    for (; i + 8 <= count; i += 8) {
        const long s = start + i;
        // A byte that straddles two words takes its upper part from the next one: at s % 32 = 28
        // the low 4 bits come from this word and the other 4 from the next, shifted left by 4. Up
        // to 24 the byte lies within one word and the next is not read, as it may not exist.
        uint64_t w = words[s / 32] >> (s % 32);
        if (s % 32 > 24)
            w |= static_cast<uint64_t>(words[s / 32 + 1]) << (32 - s % 32);
        out[(at + i) / 8] = static_cast<unsigned char>(w & 0xFF);
    }
    for (; i < count; ++i)
        out[(at + i) / 8] |= static_cast<unsigned char>(bit(start + i) << ((at + i) % 8));
}

}  // namespace

JAME_JTAG_STATE CJAM::jam_get_jtag_state_from_name(const char *name) {
    for (int i = 0; i < 16; ++i)
        if (strcmp(name, kStateNames[i]) == 0)
            return static_cast<JAME_JTAG_STATE>(i);
    // DoWait relies on this result to tell a wait item from a state name.
    return JAM_ILLEGAL_JTAG_STATE;
}

int CJAM::jam_init_jtag() {
    // An unknown state makes the next jam_goto_jtag_state reset the TAP before it looks up a path.
    mJtagState = JAM_ILLEGAL_JTAG_STATE;
    mDrStopState = JAM_IDLE;
    mIrStopState = JAM_IDLE;
    for (int i = 0; i < 4; ++i) {
        mPadCount[i] = 0;
        mPadBits[i].clear();
    }
    mDrBuffer.clear();
    mIrBuffer.clear();
    return JAMC_SUCCESS;
}

void CJAM::jam_free_jtag_padding_buffers(int reset) {
    if (reset && mJtagState != JAM_ILLEGAL_JTAG_STATE)
        jam_reset_jtag();
    for (int i = 0; i < 4; ++i) {
        mPadCount[i] = 0;
        // Swapping with an empty vector gives the memory back, which clear() would not do.
        std::vector<uint32_t>().swap(mPadBits[i]);
    }
    std::vector<unsigned char>().swap(mDrBuffer);
    std::vector<unsigned char>().swap(mIrBuffer);
    std::vector<unsigned char>().swap(mShiftTms);
}

int CJAM::jam_reset_jtag() {
    if (mBlockIo) {
        // Sent lowest bit first, 0x1F is five cycles with TMS 1, which reach RESET from whatever
        // state the TAP is in, and a sixth with TMS 0 into IDLE. The single-bit branch sends the
        // same sequence.
        unsigned char tms = 0x1F, tdi = 0;
        jam_jtag_block_io(6, &tms, &tdi, nullptr);
    } else {
        for (int i = 0; i < 5; ++i)
            jam_jtag_io(1, 0, 0);
        jam_jtag_io(0, 0, 0);
    }
    mJtagState = JAM_IDLE;
    return JAMC_SUCCESS;
}

int CJAM::jam_goto_jtag_state(JAME_JTAG_STATE state) {
    if (state < JAM_RESET || state > JAM_IRUPDATE)
        return JAMC_INTERNAL_ERROR;
    // Taken before the reset, so that an unknown state which the reset brings to IDLE does not get
    // the extra clock below.
    const bool already = mJtagState == state;
    if (mJtagState == JAM_ILLEGAL_JTAG_STATE)
        jam_reset_jtag();
    // Asking for the current state costs one clock with the TMS value that holds it. The remaining
    // states cannot be held, so they get no clock.
    if (already) {
        if (state == JAM_IDLE || state == JAM_DRSHIFT || state == JAM_DRPAUSE || state == JAM_IRSHIFT ||
            state == JAM_IRPAUSE)
            jam_jtag_io(0, 0, 0);
        else if (state == JAM_RESET)
            jam_jtag_io(1, 0, 0);
        return JAMC_SUCCESS;
    }
    for (int count = 0; mJtagState != state && count < 9; ++count) {
        // From IDLE to DRSHIFT (bit 4) the masks 0xFFFD, 0xFE01 and 0xFFE7 give TMS 1, 0, 0, by
        // way of DRSELECT and DRCAPTURE.
        const int tms = (kPathMasks[mJtagState] >> state) & 1;
        jam_jtag_io(tms, 0, 0);
        mJtagState = kTransitions[mJtagState][tms ? 0 : 1];
    }
    return mJtagState == state ? JAMC_SUCCESS : JAMC_INTERNAL_ERROR;
}

int CJAM::jam_do_wait_cycles(int64_t cycles, JAME_JTAG_STATE waitState) {
    if (mJtagState != waitState) {
        const int status = jam_goto_jtag_state(waitState);
        if (status != JAMC_SUCCESS)
            return status;
    }
    // RESET is held with TMS 1, the other stable states with TMS 0. A count of zero or less sends
    // no clocks.
    const int tms = waitState == JAM_RESET ? 1 : 0;
    for (int64_t i = 0; i < cycles; ++i)
        jam_jtag_io(tms, 0, 0);
    return JAMC_SUCCESS;
}

int CJAM::jam_do_wait_microseconds(int64_t microseconds, JAME_JTAG_STATE waitState) {
    // Unlike the wait in cycles, a wait in time leaves an unknown state alone: nothing is clocked
    // and just the delay runs.
    if (mJtagState != JAM_ILLEGAL_JTAG_STATE && mJtagState != waitState) {
        const int status = jam_goto_jtag_state(waitState);
        if (status != JAMC_SUCCESS)
            return status;
    }
    jam_delay(static_cast<long>(microseconds));
    return JAMC_SUCCESS;
}

int CJAM::jam_set_drstop_state(JAME_JTAG_STATE state) {
    mDrStopState = state;
    return JAMC_SUCCESS;
}

int CJAM::jam_set_irstop_state(JAME_JTAG_STATE state) {
    mIrStopState = state;
    return JAMC_SUCCESS;
}

// which: 0 DR preamble, 1 DR postamble, 2 IR preamble, 3 IR postamble.
int CJAM::jam_set_padding(int which, long count, long start, const uint32_t *bits) {
    // A negative count leaves the padding as it was and still succeeds.
    if (count < 0)
        return JAMC_SUCCESS;
    if (mWorkspace && count > kFixedPadBits[which])
        return JAMC_OUT_OF_MEMORY;
    std::vector<uint32_t> &pad = mPadBits[which];
    const size_t words = static_cast<size_t>((count + 31) / 32);
    if (pad.size() < words)
        pad.resize(words);
    // The vector grows but does not shrink, so bits of an earlier, longer padding have to be
    // cleared.
    std::fill(pad.begin(), pad.end(), 0u);
    for (long i = 0; i < count; ++i) {
        // Without a pattern the padding is all ones, which as an IR value selects BYPASS in the
        // other devices of the chain.
        const bool on = bits ? ((bits[(start + i) / 32] >> ((start + i) % 32)) & 1) : true;
        if (on)
            pad[static_cast<size_t>(i / 32)] |= 1u << (i % 32);
    }
    mPadCount[which] = count;
    return JAMC_SUCCESS;
}

int CJAM::jam_do_scan(bool ir, long count, const uint32_t *data, long start, uint32_t *capture, long captureStart) {
    if (mJtagState < JAM_ILLEGAL_JTAG_STATE || mJtagState > JAM_IRUPDATE)
        return JAMC_INTERNAL_ERROR;
    int kind;
    JAME_JTAG_STATE from;
    // Picks the nearest resting state as the start of the entry sequence; an unknown state counts
    // with RESET and IDLE.
    if (mJtagState <= JAM_IDLE) {
        kind = 0;
        from = JAM_IDLE;
    } else if (mJtagState <= JAM_DRUPDATE) {
        kind = 1;
        from = JAM_DRPAUSE;
    } else {
        kind = 2;
        from = JAM_IRPAUSE;
    }
    // Skipped when already there, because jam_goto_jtag_state would add a clock.
    if (mJtagState != from) {
        const int status = jam_goto_jtag_state(from);
        if (status != JAMC_SUCCESS)
            return status;
    }
    const long pre = mPadCount[ir ? 2 : 0], post = mPadCount[ir ? 3 : 1];
    const long total = pre + count + post;
    if (count < 1 || total < 1)
        return JAMC_BOUNDS_ERROR;
    if (total > INT32_MAX)
        return JAMC_OUT_OF_MEMORY;
    if (mWorkspace && total > (ir ? 512 : 2048))
        return JAMC_OUT_OF_MEMORY;
    std::vector<unsigned char> &buffer = ir ? mIrBuffer : mDrBuffer;
    const size_t bytes = static_cast<size_t>((total + 7) / 8);
    if (buffer.size() < bytes)
        buffer.resize(bytes);
    // CopyIntoBytes ORs its edge bits in, so leftovers of the previous scan must go first.
    std::fill(buffer.begin(), buffer.begin() + static_cast<long>(bytes), 0);
    if (pre > 0)
        CopyIntoBytes(buffer.data(), 0, mPadBits[ir ? 2 : 0].data(), 0, pre);
    CopyIntoBytes(buffer.data(), pre, data, start, count);
    if (post > 0)
        CopyIntoBytes(buffer.data(), pre + count, mPadBits[ir ? 3 : 1].data(), 0, post);

    const Entry &entry = kEntries[kind][ir ? 1 : 0];
    if (mBlockIo) {
        unsigned char tms[1] = {0}, tdi[1] = {0};
        for (int i = 0; i < entry.length; ++i)
            tms[0] |= static_cast<unsigned char>(entry.tms[i] << i);
        jam_jtag_block_io(entry.length, tms, tdi, nullptr);
        mShiftTms.assign(bytes, 0);
        // TMS is 1 on the last bit alone, which leaves the shift state while that bit is shifted.
        // For 10 bits this sets bit 1 of byte 1.
        mShiftTms[static_cast<size_t>((total - 1) / 8)] = static_cast<unsigned char>(1u << ((total - 1) % 8));
        // When capturing, the received bits replace the sent ones in the same buffer, as they do
        // in the loop below.
        jam_jtag_block_io(static_cast<int>(total), mShiftTms.data(), buffer.data(), capture ? buffer.data() : nullptr);
    } else {
        for (int i = 0; i < entry.length; ++i)
            jam_jtag_io(entry.tms[i], 0, 0);
        for (long i = 0; i < total; ++i) {
            const int tdi = (buffer[static_cast<size_t>(i / 8)] >> (i % 8)) & 1;
            const int tdo = jam_jtag_io(i == total - 1 ? 1 : 0, tdi, capture ? 1 : 0);
            if (capture) {
                const auto mask = static_cast<unsigned char>(1u << (i % 8));
                if (tdo)
                    buffer[static_cast<size_t>(i / 8)] |= mask;
                else
                    buffer[static_cast<size_t>(i / 8)] &= static_cast<unsigned char>(~mask);
            }
        }
    }
    // The last bit left the TAP in DREXIT1 or IREXIT1; one clock with TMS 0 takes it to the pause
    // state.
    jam_jtag_io(0, 0, 0);
    mJtagState = ir ? JAM_IRPAUSE : JAM_DRPAUSE;

    const JAME_JTAG_STATE stop = ir ? mIrStopState : mDrStopState;
    if (stop != mJtagState) {
        const int status = jam_goto_jtag_state(stop);
        if (status != JAMC_SUCCESS)
            return status;
    }
    if (capture) {
        // Skips the preamble and writes count bits, leaving the neighbouring bits of the capture
        // words unchanged.
        for (long i = 0; i < count; ++i) {
            const bool on = (buffer[static_cast<size_t>((pre + i) / 8)] >> ((pre + i) % 8)) & 1;
            const long target = captureStart + i;
            if (on)
                capture[target / 32] |= 1u << (target % 32);
            else
                capture[target / 32] &= ~(1u << (target % 32));
        }
    }
    return JAMC_SUCCESS;
}
