#pragma once

#include "firmware/jam/CJAM.h"

#include <cstdint>
#include <string>
#include <vector>

// A JTAG test access port written from the IEEE 1149.1 state table: 16 states, an 8-bit instruction
// register with IDCODE, BYPASS and a 16-bit USER register, and a 32-bit IDCODE register. One
// Clock() is one rising TCK edge: the current state's action, then the transition on TMS.
class JtagTestTap {
public:
    enum State {
        Reset, Idle, DrSelect, DrCapture, DrShift, DrExit1, DrPause, DrExit2, DrUpdate,
        IrSelect, IrCapture, IrShift, IrExit1, IrPause, IrExit2, IrUpdate
    };
    static constexpr uint32_t kIdcodeInstruction = 0x06;
    static constexpr uint32_t kUserInstruction = 0x10;
    static constexpr uint32_t kBypassInstruction = 0xFF;

    uint32_t idcode = 0x020A10DDu;
    uint32_t user = 0;  // the USER register's latched value
    uint32_t ir = kIdcodeInstruction;
    State state = Reset;
    std::vector<int> tmsTrace, tdiTrace;
    std::vector<int> states;  // the state after every clock
    long cycles = 0;

    int Clock(int tms, int tdi) {
        int tdo = 0;
        switch (state) {
        case Reset:
            ir = kIdcodeInstruction;
            break;
        case DrCapture:
            mShift = ir == kIdcodeInstruction ? idcode : ir == kUserInstruction ? user : 0;
            mLength = ir == kIdcodeInstruction ? 32 : ir == kUserInstruction ? 16 : 1;
            break;
        case IrCapture:
            mShift = 0x01;  // the two lowest bits read 01
            mLength = 8;
            break;
        case DrShift:
        case IrShift:
            tdo = static_cast<int>(mShift & 1);
            mShift = (mShift >> 1) | (static_cast<uint64_t>(tdi & 1) << (mLength - 1));
            break;
        case DrUpdate:
            if (ir == kUserInstruction)
                user = static_cast<uint32_t>(mShift & 0xFFFF);
            break;
        case IrUpdate:
            ir = static_cast<uint32_t>(mShift & 0xFF);
            break;
        default:
            break;
        }
        static const State next[16][2] = {
            {Idle, Reset}, {Idle, DrSelect}, {DrCapture, IrSelect}, {DrShift, DrExit1}, {DrShift, DrExit1},
            {DrPause, DrUpdate}, {DrPause, DrExit2}, {DrShift, DrUpdate}, {Idle, DrSelect},
            {IrCapture, Reset}, {IrShift, IrExit1}, {IrShift, IrExit1}, {IrPause, IrUpdate},
            {IrPause, IrExit2}, {IrShift, IrUpdate}, {Idle, DrSelect}};
        state = next[state][tms ? 1 : 0];
        tmsTrace.push_back(tms ? 1 : 0);
        tdiTrace.push_back(tdi ? 1 : 0);
        states.push_back(state);
        ++cycles;
        return tdo;
    }

private:
    uint64_t mShift = 0;
    int mLength = 1;
};

// The player over the test TAP, recording what a program did to it.
class JamTapHost : public CJAM {
public:
    JtagTestTap tap;
    int bitCalls = 0, blockCalls = 0;
    std::vector<long> delays;
    std::vector<std::string> log, messages;
    std::vector<std::pair<std::string, long>> exports;
    bool echo = false;  // also print log lines

    using CJAM::jam_add_heap_record;
    using CJAM::jam_add_symbol;
    using CJAM::jam_get_symbol_record;
    using CJAM::jam_init_heap;
    using CJAM::jam_init_symbol_table;
    using CJAM::jam_pop_stack_record;
    using CJAM::jam_push_stack_record;
    using CJAM::jam_peek_stack_record;
    using CJAM::jam_init_stack;
    using CJAM::jam_goto_jtag_state;
    using CJAM::jam_init_jtag;
    using CJAM::mVersion;
    using CJAM::mInitList;

    // The whole log as one text.
    std::string LogText() const {
        std::string all;
        for (const std::string &line : log)
            all += line;
        return all;
    }

protected:
    int jam_jtag_io(int tms, int tdi, int) override {
        ++bitCalls;
        return tap.Clock(tms, tdi);
    }
    void jam_jtag_block_io(int count, unsigned char *tms, unsigned char *tdi, unsigned char *tdo) override {
        ++blockCalls;
        for (int i = 0; i < count; ++i) {
            const int t = (tms[i / 8] >> (i % 8)) & 1;
            const int d = (tdi[i / 8] >> (i % 8)) & 1;  // taken before TDO may overwrite it
            const int o = tap.Clock(t, d);
            if (tdo) {
                const auto mask = static_cast<unsigned char>(1u << (i % 8));
                tdo[i / 8] = static_cast<unsigned char>(o ? (tdo[i / 8] | mask) : (tdo[i / 8] & ~mask));
            }
        }
    }
    void jam_delay(long microseconds) override { delays.push_back(microseconds); }
    void jam_message(char *text) override { messages.emplace_back(text); }
    void jam_export(char *key, long value) override {
        exports.emplace_back(key, value);
        CJAM::jam_export(key, value);
    }
    void jam_log(const char *text) override {
        log.emplace_back(text);
        if (echo)
            fputs(text, stdout);
    }
};
