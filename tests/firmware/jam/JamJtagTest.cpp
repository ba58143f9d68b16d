#include "firmware/jam/CJAM.h"

#include "firmware/jam/JamProgram.h"

#include <gtest/gtest.h>

namespace {

using Bits = std::vector<int>;

Bits Cat(std::initializer_list<Bits> parts) {
    Bits all;
    for (const Bits &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
Bits Ones(int n) { return Bits(static_cast<size_t>(n), 1); }
Bits Zeros(int n) { return Bits(static_cast<size_t>(n), 0); }
const Bits kReset = {1, 1, 1, 1, 1, 0};

std::string Stapl(const std::string &body) {
    return "ACTION A = P;\nPROCEDURE P;\n" + body + "\nENDPROC;\n";
}

}  // namespace

// TMS sequences of state walks, waits and scans, in bit mode and in block mode alike. Every run
// ends with the reset to IDLE that frees the JTAG buffers.
TEST(JamJtag, TmsSequences) {
    struct Case {
        const char *name;
        std::string program;
        Bits tms;
        int endState;
    };
    const Case cases[] = {
        {"unknown to DRPAUSE", "STATE DRPAUSE;\nEXIT 0;", Cat({kReset, {1, 0, 1, 0}}), 6},
        {"IDLE twice", "STATE IDLE;\nSTATE IDLE;\nEXIT 0;", Cat({kReset, {0}}), 1},
        {"DRSELECT twice", "STATE DRSELECT;\nSTATE DRSELECT;\nEXIT 0;", Cat({kReset, {1}}), 2},
        {"RESET twice", "STATE RESET;\nSTATE RESET;\nEXIT 0;", Cat({kReset, {1, 1, 1}, {1}}), 0},
        {"path through states", "STATE IRPAUSE, DRSHIFT IDLE;\nEXIT 0;",
         Cat({kReset, {1, 1, 0, 1, 0}, {1, 1, 1, 0, 0}, {1, 1, 0}}), 1},
        {"ir scan", "STATE IDLE;\nIRSCAN 8, 3F;\nEXIT 0;",
         Cat({kReset, {1, 1, 0, 0}, Zeros(7), {1}, {0}, {1, 1, 0}}), 1},
        {"dr after ir with IRPAUSE stop", "IRSTOP IRPAUSE;\nSTATE IDLE;\nIRSCAN 8, 3F;\nDRSCAN 4, 5;\nEXIT 0;",
         Cat({kReset, {1, 1, 0, 0}, Zeros(7), {1}, {0}, {1, 1, 1, 0, 0}, Zeros(3), {1}, {0}, {1, 1, 0}}), 1},
        {"dr stop DRPAUSE", "DRSTOP DRPAUSE;\nSTATE IDLE;\nDRSCAN 2, 3;\nDRSCAN 2, 3;\nEXIT 0;",
         Cat({kReset, {1, 0, 0}, {0, 1}, {0}, {1, 0}, {0, 1}, {0}}), 6},
        {"wait reset", "STATE IDLE;\nWAIT RESET, 5 CYCLES;\nEXIT 0;", Cat({kReset, {1, 1, 1}, Ones(5)}), 0},
        {"wait cycles and usec", "WAIT 10 CYCLES, 100 USEC;\nEXIT 0;", Cat({kReset, Zeros(10)}), 1},
        {"wait end state", "STATE IDLE;\nWAIT DRPAUSE, 5 CYCLES, IDLE;\nEXIT 0;", Cat({kReset, {1, 0, 1, 0}, Zeros(5)}), 6},
        {"wait end other", "STATE IDLE;\nWAIT 2 CYCLES, DRPAUSE;\nEXIT 0;", Cat({kReset, Zeros(2), {1, 0, 1, 0}}), 6},
    };
    for (const Case &c : cases) {
        for (bool block : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (block ? " block" : " bit"));
            JamTapHost host;
            host.SetBlockIo(block);
            bool endSeen = false;
            const JamRun run = RunJam(host, c.program);
            ASSERT_EQ(run.status, 0);
            Bits trace = host.tap.tmsTrace;
            // The run's last six cycles reset the TAP; the state before them is where the program left it.
            ASSERT_GE(trace.size(), 6u);
            EXPECT_EQ(Bits(trace.end() - 6, trace.end()), kReset);
            const int before = trace.size() > 6 ? host.tap.states[trace.size() - 7] : -1;
            endSeen = before == c.endState;
            EXPECT_TRUE(endSeen) << "ended in " << before;
            trace.resize(trace.size() - 6);
            EXPECT_EQ(trace, c.tms);
        }
    }
    for (const char *bad : {"WAIT IDLE;\nEXIT 0;", "WAIT IDLE, IDLE, 1 CYCLES;\nEXIT 0;", "WAIT 1 CYCLES, IDLE, IDLE;\nEXIT 0;",
                            "WAIT 5 TICKS;\nEXIT 0;", "STATE NOWHERE;\nEXIT 0;", "DRSTOP SOMEWHERE;\nEXIT 0;"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(RunJam(bad).status, 3);
    }
}

TEST(JamJtag, PaddingAndCapture) {
    // PREDR 2 and POSTDR 3: a 4-bit DR scan shifts 1, 1, the data, 1, 1, 1; the capture keeps the middle.
    JamTapHost host;
    host.SetBlockIo(false);
    const std::string program =
        "BOOLEAN C[4];\nPREDR 2;\nPOSTDR 3;\nSTATE IDLE;\nIRSCAN 8, 10;\nDRSCAN 4, 0A, CAPTURE C[0..3];\n"
        "DRSCAN 16, 0000, CAPTURE C[0..3];\nEXIT 0;";
    const JamRun first = RunJam(host, program);
    EXPECT_EQ(first.status, 11);  // the capture range must hold exactly the scan's length

    JamTapHost padded;
    const JamRun run = RunJam(padded, "BOOLEAN C[16];\nPREDR 2;\nPOSTDR 3;\nSTATE IDLE;\nIRSCAN 8, 10;\n"
                                      "DRSCAN 4, 0A;\nEXIT 0;");
    ASSERT_EQ(run.status, 0);
    // Reset 6, IR entry 4, IR 8, pause 1, back to IDLE 3, DR entry 3, then the nine DR bits.
    const size_t dr = 6 + 4 + 8 + 1 + 3 + 3;
    ASSERT_GE(padded.tap.tdiTrace.size(), dr + 9);
    EXPECT_EQ(Bits(padded.tap.tdiTrace.begin() + dr, padded.tap.tdiTrace.begin() + dr + 9),
              (Bits{1, 1, 0, 1, 0, 1, 1, 1, 1}));

    // The USER register (16 bits) behind padding: written, then read back through a capture.
    for (bool block : {false, true}) {
        SCOPED_TRACE(block ? "block" : "bit");
        JamTapHost user;
        user.SetBlockIo(block);
        const JamRun r = RunJam(user, Stapl("BOOLEAN R[16];\nBOOLEAN OK;\nIRSCAN 8, $10;\nDRSCAN 16, $ABCD;\n"
                                            "DRSCAN 16, $0000, CAPTURE R[15..0];\nIF INT(R[15..0]) != INT($ABCD) THEN EXIT 1;\n"
                                            "DRSCAN 16, $1234, COMPARE $0000, $FFFF, OK;\nIF !OK THEN EXIT 2;\n"
                                            "DRSCAN 16, $0000, COMPARE $1200, $FF00, OK;\nIF !OK THEN EXIT 3;\n"
                                            "DRSCAN 16, $0000, COMPARE $1300, $FF00, OK;\nIF OK THEN EXIT 5;\nEXIT 12;"),
                                  "A");
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.exitCode, 12);
        EXPECT_EQ(user.tap.user, 0u);
    }

    // BOOL(5) as padding data: bits 0 and 2 of 32.
    JamTapHost boolPad;
    ASSERT_EQ(RunJam(boolPad, Stapl("PREIR 32, BOOL(5);\nIRSCAN 1, #1;"), "A").status, 0);
    const size_t ir = 6 + 4;
    EXPECT_EQ(Bits(boolPad.tap.tdiTrace.begin() + ir, boolPad.tap.tdiTrace.begin() + ir + 33),
              Cat({{1, 0, 1}, Zeros(29), {1}}));

    // Literals: #101 is bits 1, 0, 1 from bit 0; $A is 1010 from bit 3 down.
    JamTapHost literal;
    ASSERT_EQ(RunJam(literal, Stapl("DRSCAN 3, #101;\nDRSCAN 4, $A;\nDRSCAN 2, #1110;"), "A").status, 0);
    const size_t d1 = 6 + 3, d2 = d1 + 3 + 1 + 3 + 3, d3 = d2 + 4 + 1 + 3 + 3;
    EXPECT_EQ(Bits(literal.tap.tdiTrace.begin() + d1, literal.tap.tdiTrace.begin() + d1 + 3), (Bits{1, 0, 1}));
    EXPECT_EQ(Bits(literal.tap.tdiTrace.begin() + d2, literal.tap.tdiTrace.begin() + d2 + 4), (Bits{0, 1, 0, 1}));
    EXPECT_EQ(Bits(literal.tap.tdiTrace.begin() + d3, literal.tap.tdiTrace.begin() + d3 + 2), (Bits{0, 1}));

    struct Case {
        std::string program;
        int status;
    };
    const Case faults[] = {
        {"PREDR 1001;\nEXIT 0;", 3},
        {"PADDING 0, 0, 1001, 0;\nEXIT 0;", 3},
        {"BOOLEAN D[4];\nPREDR 5, D[0..3];\nEXIT 0;", 11},
        {"BOOLEAN C[8] = HEX 00;\nDRSCAN 8, 00, CAPTURE C[0..7];\nEXIT 0;", 13},
        {Stapl("DRSCAN 8, $00, CAPTURE $00;"), 10},
        {Stapl("INTEGER R;\nDRSCAN 8, $00, COMPARE $00, $FF, R;"), 12},
        {Stapl("BOOLEAN R;\nDRSCAN 8, $00, COMPARE $00, $F, R;"), 11},
        {Stapl("DRSCAN 8, $00, CATCH $00;"), 3},
    };
    for (const Case &c : faults) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(RunJam(c.program, "A").status, c.status);
    }
}

// The same program leaves the same TAP trace whether the host gets blocks or single bits.
TEST(JamJtag, BlockAndBitModeAgree) {
    const std::string program =
        Stapl("BOOLEAN ID[32];\nBOOLEAN R[16];\nPREIR 3, #101;\nPOSTIR 2;\nPREDR 1;\nPOSTDR 2, BOOL(2);\n"
              "IRSCAN 8, $06;\nDRSCAN 32, $FFFFFFFF, CAPTURE ID[31..0];\nDRSTOP DRPAUSE;\nIRSTOP IRPAUSE;\n"
              "IRSCAN 8, $10;\nDRSCAN 16, $5A5A;\nWAIT DRPAUSE, 7 CYCLES, 20 USEC, IRSHIFT;\n"
              "DRSCAN 16, $0000, CAPTURE R[15..0];\nSTATE RESET IDLE DRSHIFT;\nIRSCAN 8, $FF;\nEXIT 0;");
    JamTapHost bit, block;
    bit.SetBlockIo(false);
    ASSERT_EQ(RunJam(bit, program, "A").status, 0);
    ASSERT_EQ(RunJam(block, program, "A").status, 0);
    EXPECT_EQ(bit.tap.tmsTrace, block.tap.tmsTrace);
    EXPECT_EQ(bit.tap.tdiTrace, block.tap.tdiTrace);
    EXPECT_EQ(bit.tap.states, block.tap.states);
    EXPECT_GT(bit.bitCalls, 150);
    EXPECT_LT(block.bitCalls, bit.bitCalls / 3);
    EXPECT_GT(block.blockCalls, 8);
    EXPECT_EQ(bit.delays, (std::vector<long>{20}));
}

// A loop meets its statements again, and the player reuses what it made of their text the first
// time; the TAP must see what the same statements written out one round after another give (each
// read once), in block and bit mode. Captures feed later rounds' data, an IF runs a scan on one
// round only, and a range that leaves its array on a later round fails on the loop's line.
TEST(JamJtag, LoopedScansAsWrittenOut) {
    const std::string declarations =
        "BOOLEAN A[32] = $8C31F00D;\nBOOLEAN C[40];\nBOOLEAN S;\nINTEGER I;\nINTEGER N = 0;\n"
        "IRSCAN 8, $10;\n";
    const std::string round =
        "DRSCAN 8, A[I * 8 + 7 .. I * 8], CAPTURE C[I * 8 + 15 .. I * 8 + 8];\n"
        "IF I == 2 THEN IRSCAN 8, A[I * 8 .. I * 8 + 7];\n"
        "DRSCAN 8, C[I * 8 + 7 .. I * 8], COMPARE A[I * 8 + 7 .. I * 8], $F0, S;\n"
        "IF S THEN N = N + 1;\n"
        "DRSCAN 16, C[I * 8 + 15 .. I * 8];\n";
    std::string writtenOut = declarations;
    for (int i = 0; i < 4; ++i)
        writtenOut += "I = " + std::to_string(i) + ";\n" + round;
    const std::string looped = declarations + "FOR I = 0 TO 3;\n" + round + "NEXT I;\n";
    for (bool block : {true, false}) {
        SCOPED_TRACE(block ? "block" : "bit");
        JamTapHost once, again;
        once.SetBlockIo(block);
        again.SetBlockIo(block);
        const JamRun a = RunJam(once, Stapl(writtenOut + "EXIT N;"), "A");
        const JamRun b = RunJam(again, Stapl(looped + "EXIT N;"), "A");
        ASSERT_EQ(a.status, 0);
        ASSERT_EQ(b.status, 0);
        EXPECT_EQ(a.exitCode, b.exitCode);
        EXPECT_EQ(once.tap.tmsTrace, again.tap.tmsTrace);
        EXPECT_EQ(once.tap.tdiTrace, again.tap.tdiTrace);
        EXPECT_EQ(once.tap.states, again.tap.states);
        EXPECT_GT(once.tap.cycles, 4 * 40);
    }
    // Rounds 0 and 1 scan as when written out; round 2 reaches element 23 of 20.
    const std::string scan = "DRSCAN 8, A[I * 8 + 7 .. I * 8];\n";
    JamTapHost failing, twoRounds;
    const JamRun run = RunJam(failing, Stapl("BOOLEAN A[20];\nINTEGER I;\nFOR I = 0 TO 3;\n" + scan + "NEXT I;\nEXIT 0;"), "A");
    EXPECT_EQ(run.status, JAMC_BOUNDS_ERROR);
    EXPECT_EQ(run.line, 6);
    ASSERT_EQ(RunJam(twoRounds, Stapl("BOOLEAN A[20];\nINTEGER I;\nI = 0;\n" + scan + "I = 1;\n" + scan + "EXIT 0;"), "A").status, 0);
    EXPECT_EQ(failing.tap.tdiTrace, twoRounds.tap.tdiTrace);
    EXPECT_EQ(failing.tap.tmsTrace, twoRounds.tap.tmsTrace);
}

// A STAPL program reads the IDCODE and compares it: exit 0 on the expected device, exit 2
// ("Unrecognized device") on another.
TEST(JamJtag, IdcodeProgram) {
    const QByteArray program =
        "NOTE \"DEVICE\" \"TEST TAP\";\n"
        "ACTION VERIFY \"Read the device id\" = READ_ID;\n"
        "DATA ID_DATA;\nBOOLEAN EXPECTED[32] = $020A10DD;\nBOOLEAN MASK[32] = $0FFFFFFF;\nENDDATA;\n"
        "PROCEDURE READ_ID USES ID_DATA;\n"
        "  BOOLEAN SAME;\n  BOOLEAN ID[32];\n"
        "  IRSCAN 8, $06;\n"
        "  DRSCAN 32, $00000000, COMPARE EXPECTED[], MASK[], SAME;\n"
        "  DRSCAN 32, $00000000, CAPTURE ID[31..0];\n"
        "  IF INT(ID[31..0]) != INT(EXPECTED[31..0]) THEN EXIT 6;\n"
        "  IF !SAME THEN EXIT 6;\n"
        "ENDPROC;\n"
        "CRC 0000;\n";
    struct Case {
        uint32_t idcode;
        int result;
    };
    for (const Case &c : {Case{0x020A10DD, 0}, Case{0x120A10DD, 202}, Case{0x020A10DC, 202}}) {
        for (bool block : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.idcode << (block ? " block" : " bit"));
            JamTapHost host;
            host.SetBlockIo(block);
            host.tap.idcode = c.idcode;
            EXPECT_EQ(RunJamMain(host, program, {"-aVERIFY"}), c.result) << host.LogText();
            EXPECT_EQ(host.tap.state, JtagTestTap::Idle);
        }
    }
    JamTapHost fixed;
    fixed.tap.idcode = 0x020A10DD;
    EXPECT_EQ(RunJamMain(fixed, program, {"-aVERIFY", "-m20000"}), 0) << fixed.LogText();
    JamTapHost tooLong;
    EXPECT_EQ(RunJamMain(tooLong, "BOOLEAN D[3000];\nDRSCAN 3000, D[0..2999];\nEXIT 0;\n", {"-m40000"}), 101);
    JamTapHost dynamic;
    EXPECT_EQ(RunJamMain(dynamic, "BOOLEAN D[3000];\nDRSCAN 3000, D[0..2999];\nEXIT 0;\n", {}), 0);
}
