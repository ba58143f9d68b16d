/*
 * Feeds small Jam and STAPL program texts to the player and checks what comes back: status, exit
 * code, hook calls, log lines, CRC results and note fields. Two helpers carry the programs: RunJam
 * calls jam_execute on text held in memory, while RunJamMain writes a file and goes through
 * JAMmain with command-line arguments. Both work on a JamTapHost, so a test that wants the
 * recorded messages, exports, delays or log makes its own host and reads it after the run. A few
 * checks call the host directly for the CRC and the notes. The last test damages two working
 * programs and asks only for a known status.
 */
#include "firmware/jam/CJAM.h"

#include "base/PythonRunner.h"
#include "firmware/jam/JamProgram.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Zero or a negative n gives an empty string, since the loop body is then not entered.
std::string Repeat(const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// A STAPL frame: one action calling procedure P whose body is given.
std::string Stapl(const std::string &body, const std::string &extra = "") {
    // The action is RUN, so a case has to pass that name, in either letter case, to reach the
    // body; with no action the player ends with status 21. The extra text lands after ENDPROC and
    // before the CRC statement, outside the procedure.
    return "NOTE \"DEVICE\" \"TEST\";\nACTION RUN = P;\nPROCEDURE P;\n" + body + "\nENDPROC;\n" + extra +
           "CRC 0000;\n";
}

}  // namespace

// Statements of both languages, each program observed through its status, exit code and line.
TEST(JamPlayer, Statements) {
    // A row with a nonzero status carries -1 as its exit code, which is a filler: the loop below
    // compares exit codes only for programs that ended with status 0.
    struct Case {
        const char *name;
        std::string program;
        int status;
        int exitCode;
        // Null means that no action is requested, which is what the plain Jam rows use. STAPL rows
        // without it expect status 21.
        const char *action = nullptr;
        // Entries have the form NAME=value. In a Jam program they override an initializer, so X=5
        // turns INTEGER X = 1 into 5, while a bare X leaves the 1. In a STAPL program they leave
        // variables alone and switch procedures instead: P=1 runs an OPTIONAL P, and P=0 leaves
        // out a RECOMMENDED one.
        std::vector<std::string> init = {};
    };
    // Sixteen loops are open at once, all on the same variable and each running a single pass, and
    // the program still reaches EXIT 3. The row with seventeen has to end with status 1, so the
    // pair pins the depth of the player's stack from both sides.
    const std::string nest16 = "INTEGER I;\n" + Repeat("FOR I = 0 TO 0;\n", 16) + Repeat("NEXT I;\n", 16) + "EXIT 3;";
    const Case cases[] = {
        {"exit", "EXIT 0;", 0, 0},
        {"exit code", "EXIT 6;", 0, 6},
        {"no exit", "INTEGER I = 1;", 4, -1},
        {"for runs once", "INTEGER I;\nINTEGER C = 0;\nFOR I = 1 TO 0;\nLET C = C + 1;\nNEXT I;\nEXIT C * 10 + I;", 0, 11},
        {"for 0 to 10", "INTEGER I;\nINTEGER C = 0;\nFOR I = 0 TO 10;\nLET C = C + 1;\nNEXT I;\nEXIT C * 100 + I;", 0, 1110},
        {"for step", "INTEGER I;\nINTEGER C = 0;\nFOR I = 10 TO 1 STEP -3;\nLET C = C + 1;\nNEXT I;\nEXIT C * 100 + I;", 0, 401},
        {"for step 0", "INTEGER I;\nFOR I = 1 TO 5 STEP 0;\nEXIT 0;", 3, -1},
        {"for Boolean", "BOOLEAN I;\nFOR I = 1 TO 5;\nEXIT 0;", 12, -1},
        {"next other", "INTEGER I;\nINTEGER J;\nFOR I = 1 TO 2;\nNEXT J;", 14, -1},
        {"next empty", "INTEGER I;\nNEXT I;", 14, -1},
        {"pop for", "INTEGER I;\nFOR I = 1 TO 2;\nPOP I;", 15, -1},
        {"return after goto", "GOTO L;\nL: RETURN;", 16, -1},
        {"push pop Boolean", "BOOLEAN B;\nPUSH 5;\nPOP B;\nEXIT 0;", 12, -1},
        {"push 1 pop Boolean", "BOOLEAN B;\nPUSH 1;\nPOP B;\nIF B THEN EXIT 3;\nEXIT 4;", 0, 3},
        {"push pop element", "INTEGER A[3];\nPUSH 42;\nPOP A[2];\nEXIT A[2];", 0, 42},
        {"exit overflow", "EXIT 40000;", 7, -1},
        {"exit negative", "EXIT -32767;", 0, -32767},
        {"if goto", "IF 1 THEN GOTO L;\nEXIT 1;\nL: EXIT 2;", 0, 2},
        {"if integer", "IF 5 THEN EXIT 1;\nEXIT 2;", 12, -1},
        {"if false", "BOOLEAN B = 0;\nIF B THEN EXIT 1;\nEXIT 2;", 0, 2},
        {"goto forward and back", "INTEGER N = 0;\nGOTO F;\nB: LET N = N + 10;\nEXIT N;\nF: LET N = N + 1;\nGOTO B;", 0, 11},
        {"goto missing", "GOTO NOWHERE;\nEXIT 0;", 5, -1},
        {"call return", "INTEGER N = 1;\nCALL S;\nEXIT N;\nS: LET N = N * 7;\nRETURN;", 0, 7},
        {"assign constant array", "INTEGER A[2] = 1, 2;\nLET A[0] = 5;\nEXIT 0;", 13, -1},
        {"index at size", "INTEGER A[2];\nLET A[2] = 5;\nEXIT 0;", 11, -1},
        {"declare in loop", "INTEGER I;\nFOR I = 1 TO 3;\nINTEGER K = I;\nNEXT I;\nEXIT K;", 0, 3},
        {"redeclare", "INTEGER K = 1;\nINTEGER K = 2;\nEXIT K;", 6, -1},
        {"init list", "INTEGER X = 1;\nEXIT X;", 0, 5, nullptr, {"X=5"}},
        {"init list negative", "INTEGER X = 1;\nEXIT X;", 0, -3, nullptr, {"x = -3"}},
        {"init list no value", "INTEGER X = 1;\nEXIT X;", 0, 1, nullptr, {"X"}},
        {"sixteen nested for", nest16, 0, 3},
        {"seventeen nested for", "INTEGER I;\n" + Repeat("FOR I = 0 TO 0;\n", 17) + "EXIT 0;", 1, -1},
        {"label 32", std::string(32, 'L') + ": EXIT 1;", 0, 1},
        {"label 33", std::string(33, 'L') + ": EXIT 1;", 17, -1},
        {"two labels", "A: B: EXIT 1;", 3, -1},
        {"cut mid-statement", "INTEGER I = 1;\nEXIT", 4, -1},
        {"unterminated string", "PRINT \"abc;\nEXIT 0;", 4, -1},
        {"long statement cut", "REM " + std::string(9000, 'x') + ";\nEXIT 2;", 0, 2},
        {"long expression", "EXIT 1" + Repeat(" + 0", 254) + ";", 0, 1},
        {"too long expression", "INTEGER I = 1" + Repeat(" + 0", 260) + ";\nEXIT I;", 3, -1},
        {"crc executed", "CRC 1234;", 19, -1},
        {"print and export", "PRINT \"N=\", 5 * 2, CHR$(65);\nEXPORT \"KEY\", 7;\nEXIT 0;", 0, 0},
        {"comments and case", "' a comment\nexit 2; ' trailing", 0, 2},
        {"scan data too short", "BOOLEAN D[4];\nDRSCAN 8, D[0..3];\nEXIT 0;", 11, -1},
        {"stapl exit translated", Stapl("EXIT 10;"), 0, 4, "RUN"},
        {"stapl exit 6", Stapl("EXIT 6;"), 0, 2, "RUN"},
        {"stapl no action", Stapl("EXIT 1;"), 21, -1},
        {"stapl other action", Stapl("EXIT 1;"), 21, -1, "OTHER"},
        {"stapl action ends", Stapl("INTEGER I = 2;"), 0, 0, "run"},
        {"stapl assignment", Stapl("INTEGER I = 2;\nI = I * 21;\nEXIT I;"), 0, 42, "RUN"},
        {"stapl let", Stapl("INTEGER I;\nLET I = 2;"), 3, -1, "RUN"},
        {"stapl init list ignored", Stapl("INTEGER X = 1;\nEXIT X;"), 0, 1, "RUN", {"X=5"}},
        {"jam after stapl", Stapl("PADDING 0, 0, 0, 0;"), 3, -1, "RUN"},
        {"declaration among actions", "NOTE \"A\" \"B\";\nACTION OTHER = P;\nINTEGER I;\n", 19, -1, "RUN"},
        {"note after action", "ACTION RUN = P;\nNOTE \"A\" \"B\";\nPROCEDURE P;\nENDPROC;\n", 19, -1, "X"},
        {"endproc with text", "ACTION RUN = P;\nPROCEDURE P;\nINTEGER I;\nENDPROC X;\n", 3, -1, "RUN"},
        {"optional skipped", "ACTION RUN = P OPTIONAL, Q;\nPROCEDURE P;\nEXIT 1;\nENDPROC;\nPROCEDURE Q;\nEXIT 2;\nENDPROC;\n", 0, 2, "RUN"},
        {"optional chosen", "ACTION RUN = P OPTIONAL, Q;\nPROCEDURE P;\nEXIT 1;\nENDPROC;\nPROCEDURE Q;\nEXIT 2;\nENDPROC;\n", 0, 1, "RUN", {"P=1"}},
        {"recommended refused", "ACTION RUN = P RECOMMENDED, Q;\nPROCEDURE P;\nEXIT 1;\nENDPROC;\nPROCEDURE Q;\nEXIT 2;\nENDPROC;\n", 0, 2, "RUN", {"P=0"}},
        {"bad qualifier", "ACTION RUN = P MAYBE;\nPROCEDURE P;\nENDPROC;\n", 3, -1, "RUN"},
        {"missing procedure", "ACTION RUN = Z;\nPROCEDURE P;\nENDPROC;\n", 5, -1, "RUN"},
        {"call outside uses", "ACTION RUN = Q;\nPROCEDURE P;\nEXIT 1;\nENDPROC;\nPROCEDURE Q;\nCALL P;\nENDPROC;\n", 20, -1, "RUN"},
        {"call declared later",
         "ACTION RUN = P;\nPROCEDURE P USES Q;\nINTEGER N = 1;\nCALL Q;\nEXIT 5;\nENDPROC;\n"
         "PROCEDURE Q;\nENDPROC;\nPROCEDURE R;\nEXIT 8;\nENDPROC;\n", 0, 5, "RUN"},
        {"data declared later",
         "ACTION RUN = P;\nPROCEDURE P USES D;\nEXIT V;\nENDPROC;\nDATA D;\nINTEGER V = 12;\nENDDATA;\n", 0, 12, "RUN"},
        {"call in uses", "ACTION RUN = Q;\nPROCEDURE P;\nEXIT 1;\nENDPROC;\nPROCEDURE Q USES P;\nCALL P;\nENDPROC;\n", 0, 1, "RUN"},
        {"variable of other procedure",
         "ACTION RUN = P, Q;\nPROCEDURE P;\nINTEGER V = 7;\nENDPROC;\nPROCEDURE Q;\nEXIT V;\nENDPROC;\n", 20, -1, "RUN"},
        {"variable through uses",
         "ACTION RUN = P, Q;\nPROCEDURE P;\nINTEGER V = 12;\nENDPROC;\nPROCEDURE Q USES P;\nEXIT V;\nENDPROC;\n", 0, 12, "RUN"},
        {"data block kept between procedures",
         "ACTION RUN = P, Q, R;\nDATA D;\nINTEGER V = 5;\nINTEGER A[1] = 9;\nENDDATA;\n"
         "PROCEDURE P USES D;\nV = V + 1;\nENDPROC;\nPROCEDURE Q USES D;\nV = V + 1;\nENDPROC;\n"
         "PROCEDURE R USES D;\nEXIT A[0] * 10 + V;\nENDPROC;\n",
         0, 97, "RUN"},
        {"uses names nothing declared", "ACTION RUN = P;\nPROCEDURE P USES X;\nENDPROC;\nDATA D;\nENDDATA;\n", 5, -1, "RUN"},
        {"assignment in data block", "ACTION RUN = P;\nDATA D;\nINTEGER A = 1;\nA = 2;\nENDDATA;\nPROCEDURE P USES D;\nENDPROC;\n",
         19, -1, "RUN"},
        {"procedure reached in phase 2", "ACTION RUN = P;\nPROCEDURE P;\nENDPROC;\n", 21, -1, "OTHER"},
        {"vector skipped", "VECTOR 1, 2;\nVMAP \"A\";\nEXIT 3;", 0, 3},
    };
    for (const Case &c : cases) {
        // Names the row in a failure message, because the checks below are the same for the whole
        // table.
        SCOPED_TRACE(c.name);
        // This overload makes a new host for each call, so no row sees what an earlier one
        // recorded.
        const JamRun run = RunJam(c.program, c.action, c.init);
        EXPECT_EQ(run.status, c.status);
        // A failed program has no exit code worth comparing, so the status alone decides those
        // rows.
        if (c.status == 0) {
            EXPECT_EQ(run.exitCode, c.exitCode);
        }
    }
}

// One program drives three hooks, and the host's lists show what reached them.
TEST(JamPlayer, HooksSeePrintExportAndDelays) {
    JamTapHost host;
    const JamRun run = RunJam(host, "PRINT \"N=\", 5 * 2, CHR$(65), CHR$(300);\nEXPORT \"KEY\", 7;\n"
                                    "WAIT 10 CYCLES, 100 USEC, 2500 USEC;\nEXIT 0;");
    // Assertions that stop the test come before each indexed access, since indexing an empty list
    // would be undefined behaviour.
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(host.messages.size(), 1u);
    // The parts are joined with nothing between them: 5 * 2 prints as 10, CHR$(65) as A, and
    // CHR$(300), which is above the ASCII range, comes out as 127.
    EXPECT_EQ(host.messages[0], std::string("N=10A\x7F"));
    ASSERT_EQ(host.exports.size(), 1u);
    EXPECT_EQ(host.exports[0].first, "KEY");
    EXPECT_EQ(host.exports[0].second, 7);
    // Only the two microsecond waits appear, each with its full length and in program order; the
    // 10 CYCLES part of the same statement adds no entry.
    EXPECT_EQ(host.delays, (std::vector<long>{100, 2500}));
}

TEST(JamPlayer, ErrorLinesAndExitLines) {
    // The result is JAMmain's return value, and logged needs to be only a part of the log, so rows
    // can leave out text that varies, such as a computed CRC.
    struct Case {
        QByteArray program;
        std::vector<std::string> args;
        int result;
        const char *logged;
    };
    // The return value tells the kinds of ending apart: 0 for success, 1 for a refused command
    // line or the help text, 100 plus the status for a player error, and 200 plus the exit code
    // for a nonzero EXIT. Status 3 thus becomes 103, and EXIT 6 becomes 206. The loop with -m20000
    // declares 100 integers in each of 1000 passes, which fits only if the passes reuse the same
    // storage. Nine -d entries are accepted and a tenth is refused.
    const Case cases[] = {
        {"EXIT 0;\n", {}, 0, "Exit code = 0 ... Success\r\n"},
        {"EXIT 6;\n", {}, 206, "Exit code = 6 ... Device verify failure\r\n"},
        {"EXIT 12;\n", {}, 212, "Exit code = 12 ... Unknown exit code\r\n"},
        {"INTEGER I;\nLET I = 1;\nLET I = ;\nEXIT 0;\n", {}, 103, "Error on line 3: syntax error.\nProgram terminated.\r\n"},
        {"ACTION X = P;\nPROCEDURE P;\nENDPROC;\n", {}, 121, "Error on line 1: action name not found.\nProgram terminated.\r\n"},
        {"ACTION X = P;\nPROCEDURE P;\nEXIT 1;\nENDPROC;\n", {"-ax"}, 201, "Exit code = 1 ... Illegal initialization values\r\n"},
        {"ACTION X = P;\nPROCEDURE P;\nEXIT 1;\nENDPROC;\n", {"-A\"x"}, 201, "Exit code = 1"},
        {"EXIT 0;\n", {"-q"}, 1, "Illegal argument: \"-q\"\r\n"},
        {"EXIT 0;\n", {"-m0"}, 1, "Illegal argument: \"-m0\"\r\n"},
        {"EXIT 0;\n", {"-mabc"}, 1, "Illegal argument: \"-mabc\"\r\n"},
        {"EXIT 0;\n", {"-h"}, 1, "        -m : fixed memory buffer size in bytes\r\n"},
        {"EXIT 0;\n", {"-m100000"}, 0, "Exit code = 0"},
        {"EXIT 0;\n", {"-m9000"}, 101, "Error on line 1: out of memory."},
        {"EXIT 0;\n", {"-m8000"}, 101, "Error on line 1: out of memory."},
        {"INTEGER I;\nFOR I = 1 TO 1000;\nINTEGER A[100];\nNEXT I;\nEXIT 0;\n", {"-m20000"}, 0, "Exit code = 0"},
        {"BOOLEAN A[100000];\nEXIT 0;\n", {"-m20000"}, 101, "out of memory"},
        {"INTEGER A[40000000];\nEXIT 0;\n", {}, 101, "Error on line 1: out of memory."},
        {"EXIT 0;\n", {"-v", "-dA=1"}, 0, "Expected CRC not found, actual CRC value = "},
        {"EXIT 0;\n", {"-d1=1", "-d2=2", "-d3=3", "-d4=4", "-d5=5", "-d6=6", "-d7=7", "-d8=8", "-d9=9"}, 0, "Exit code = 0"},
        {"EXIT 0;\n", {"-d1=1", "-d2=2", "-d3=3", "-d4=4", "-d5=5", "-d6=6", "-d7=7", "-d8=8", "-d9=9", "-dX=1"}, 1,
         "Illegal argument: \"-dX=1\"\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program.constData());
        JamTapHost host;
        EXPECT_EQ(RunJamMain(host, c.program, c.args), c.result);
        EXPECT_NE(host.LogText().find(c.logged), std::string::npos) << host.LogText();
    }
    // The helper adds its own path after other.jam, so the command line holds two file names and
    // the second is the one refused.
    JamTapHost twoPaths;
    EXPECT_EQ(RunJamMain(twoPaths, "EXIT 0;", {"other.jam"}), 1);
    // Only the leading slash is compared, because the temporary directory gets a different name on
    // each run.
    EXPECT_NE(twoPaths.LogText().find("Illegal argument: \"/"), std::string::npos);
    JamTapHost noPath;
    // With the path left out, the -a option alone is not enough and the usage text is logged.
    EXPECT_EQ(RunJamMain(noPath, "EXIT 0;", {"-aX"}, false), 1);
    EXPECT_NE(noPath.LogText().find("Usage:  jam [-h] [-v] [-d<var=val>] [-m<mem>] <filename>\r\n"), std::string::npos);
    JamTapHost missing;
    // The arguments are writable arrays because argv holds non-const pointers. JAMmain is called
    // directly here, since the helper would create the file that has to be absent.
    char exe[] = "exe", path[] = "/nonexistent/x.jam";
    char *argv[] = {exe, path, nullptr};
    EXPECT_EQ(missing.JAMmain(2, argv), 1);
    EXPECT_NE(missing.LogText().find("Error: can't access file \"/nonexistent/x.jam\""), std::string::npos);
}

// The CRC over the file without its carriage returns, up to the blank before the CRC statement,
// computed by Python from the CRC's definition.
TEST(JamPlayer, CrcAgreesWithPython) {
    // The assert first checks the Python routine against the standard check value for the nine
    // digits, so a mistake there is not blamed on the player. One value is printed for each line
    // ending.
    static const char *const kScript = R"PY(
import sys
def crc(data):
    c = 0xFFFF
    for b in data:
        c ^= b
        for _ in range(8):
            c = (c >> 1) ^ 0x8408 if c & 1 else c >> 1
    return c ^ 0xFFFF
assert crc(b"123456789") == 0x906E
body = sys.argv[1].encode().replace(b"\\n", b"\n")
for ending in (b"\n", b"\r\n"):
    text = body.replace(b"\n", ending)
    print("%04X" % crc(text.replace(b"\r", b"")))
)PY";
    // The line breaks are written as a backslash and an n, which the script turns into real ones.
    // The comment and the NOTE key both contain the word CRC ahead of the real statement, so a
    // search that stops at the first match would cover too little text.
    const std::string body = "' crc test\\nNOTE \"CRC\" \"not this one\";\\nEXIT 0;\\n";
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromUtf8(kScript), &out, {QString::fromStdString(body)})) << out.constData();
    const QList<QByteArray> crcs = out.trimmed().split('\n');
    ASSERT_EQ(crcs.size(), 2);
    // Both endings give the same value because carriage returns are dropped before the sum is
    // taken.
    EXPECT_EQ(crcs[0], crcs[1]);
    // This has to stay the same text as body above, with real line breaks, or Python's value would
    // belong to a different program.
    const QByteArray lf = QByteArray("' crc test\nNOTE \"CRC\" \"not this one\";\nEXIT 0;\n");
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    for (const QByteArray &text : {lf, crlf}) {
        QByteArray good = text + "CRC " + crcs[0].trimmed() + ";\n";
        unsigned short expected = 0, actual = 0;
        JamTapHost host;
        // The direct call fills both values, the one written in the statement and the one computed
        // from the text, so each can be checked apart from the log.
        EXPECT_EQ(host.jam_check_crc(good.data(), good.size(), &expected, &actual), 0);
        EXPECT_EQ(actual, crcs[0].trimmed().toUShort(nullptr, 16));
        EXPECT_EQ(expected, actual);
        EXPECT_EQ(RunJamMain(host, good, {"-v"}), 0);
        EXPECT_NE(host.LogText().find("CRC matched: CRC value = " + crcs[0].trimmed().toStdString()), std::string::npos);
        EXPECT_EQ(host.LastCrcStatus(), 0);

        QByteArray wrong = text + "CRC 0000;\n";
        JamTapHost mismatch;
        EXPECT_EQ(RunJamMain(mismatch, wrong, {}), 0);  // reported, never fatal
        EXPECT_NE(mismatch.LogText().find("CRC mismatch: expected 0000, actual " + crcs[0].trimmed().toStdString()),
                  std::string::npos);
        EXPECT_EQ(mismatch.LastCrcStatus(), 9);

        // A digit that is not hexadecimal, a second token and a number of three digits all give
        // CRC status 3. The program itself still runs to EXIT 0, so JAMmain returns 0.
        for (const char *bad : {"CRC 12G4;\n", "CRC 1234 5;\n", "CRC 123;\n"}) {
            QByteArray malformed = text + bad;
            JamTapHost host3;
            EXPECT_EQ(RunJamMain(host3, malformed, {"-v"}), 0);
            EXPECT_EQ(host3.LastCrcStatus(), 3);
            EXPECT_NE(host3.LogText().find("CRC function returned error code 3"), std::string::npos);
        }
    }
    // This text has no CRC statement, which gives CRC status 4. Without -v the absence is not
    // logged, and neither is the note whose key is CRC, so the word must not occur in the log at
    // all.
    JamTapHost quiet;
    EXPECT_EQ(RunJamMain(quiet, lf, {}), 0);
    EXPECT_EQ(quiet.LastCrcStatus(), 4);
    EXPECT_EQ(quiet.LogText().find("CRC"), std::string::npos);
}

TEST(JamPlayer, NoteFields) {
    std::string program = "NOTE \"DEVICE\" \"EPM 7064\";\nNOTE CREATOR tool;\nACTION X = P;\n";
    JamTapHost host;
    // Carries the position from one call to the next: each call returns the note found there and
    // moves on, so the second call reaches CREATOR.
    long offset = 0;
    // The value buffer is small on purpose: EPM 7064 has 8 characters, and 8 bytes hold 7 of them
    // and the terminator.
    char key[40], value[8];
    ASSERT_EQ(host.jam_get_note(&program[0], static_cast<long>(program.size()), &offset, key, value, sizeof value), 0);
    EXPECT_STREQ(key, "DEVICE");
    EXPECT_STREQ(value, "EPM 706");  // cut to the buffer
    ASSERT_EQ(host.jam_get_note(&program[0], static_cast<long>(program.size()), &offset, key, value, sizeof value), 0);
    EXPECT_STREQ(key, "CREATOR");
    EXPECT_STREQ(value, "TOOL");
    // With a null offset the key becomes an input, and the note is looked up by name whatever its
    // letter case. The unquoted value tool comes back in capitals.
    char wanted[] = "creator";
    EXPECT_EQ(host.jam_get_note(&program[0], static_cast<long>(program.size()), nullptr, wanted, value, sizeof value), 0);
    EXPECT_STREQ(value, "TOOL");
    JamTapHost verbose;
    // The action refers to P, so the procedure has to be appended for the run to succeed. The log
    // then shows the full value, not the one cut to 8 bytes above.
    EXPECT_EQ(RunJamMain(verbose, QByteArray::fromStdString(program + "PROCEDURE P;\nENDPROC;\n"), {"-v", "-aX"}), 0);
    EXPECT_NE(verbose.LogText().find("NOTE \"DEVICE\" = \"EPM 7064\"\r\n"), std::string::npos);
}

// Every prefix of a program, and seeded single-byte changes of it, end with a status of the
// player's table: nothing read or written outside its buffers (AddressSanitizer watches).
TEST(JamPlayer, DamagedProgramsFailCleanly) {
    // In the intact first program P=1 selects the OPTIONAL P. Setting B[3..0] to $F makes the
    // integer at least 15, so the test against 3 holds and EXIT 0 comes before Q, which calls
    // itself. In the second, N falls from 4 to 1 in three passes and the jump to L2 is taken.
    const std::string programs[] = {
        "NOTE \"DEVICE\" \"T\";\nACTION RUN = P OPTIONAL, Q;\nDATA D;\nBOOLEAN A[40] = @50000G2Qi2UQ2;\n"
        "INTEGER L[3] = 1, 2, 3;\nENDDATA;\nPROCEDURE P USES D;\nINTEGER I;\nBOOLEAN B[16];\n"
        "INTEGER J;\nFOR I = 0 TO 2;\nPUSH L[I];\nPOP J;\nNEXT I;\nPREDR 2, #11;\nPOSTIR 1;\nIRSCAN 8, $06;\n"
        "DRSCAN 16, $ABCD, CAPTURE B[15..0];\nB[3..0] = $F;\nWAIT IDLE, 5 CYCLES, 10 USEC, IDLE;\n"
        "IF INT(B[15..0]) > 3 THEN EXIT 0;\nENDPROC;\nPROCEDURE Q;\nCALL Q;\nENDPROC;\nCRC ABCD;\n",
        // Only forward jumps and constant loop bounds: no single change can make it run forever.
        "' jam\nBOOLEAN A[16] = RLC B0G;\nBOOLEAN X;\nINTEGER N = 4;\nINTEGER K;\nPADDING 1, 2, 3, 4;\nCALL S;\n"
        "FOR K = 1 TO 3;\nLET N = N - 1;\nNEXT K;\nIF N > 0 THEN GOTO L2;\nEXIT 1;\nL2: BOOLEAN C[8] = HEX A5;\nIRSCAN 8, 0A5;\n"
        "DRSCAN 8, C[0..7], COMPARE C[0..7], C[0..7], X;\nEXIT 0;\nS: PRINT \"x\", CHR$(N);\nRETURN;\n"};
    // The fixed seed gives the same sequence on every run, so a failing change can be reproduced.
    std::mt19937 random(121);
    int runs = 0;
    for (const std::string &program : programs) {
        // The undamaged program has to succeed first; if it stopped early, the damaged copies
        // would never reach the later statements.
        const JamRun whole = RunJam(program, "RUN", {"P=1"});
        EXPECT_EQ(whole.status, 0) << "line " << whole.line;
        // Both ends are included, from the empty text to the whole program.
        for (size_t n = 0; n <= program.size(); ++n) {
            const JamRun run = RunJam(program.substr(0, n), "RUN", {"P=1"});
            EXPECT_TRUE(run.status >= 0 && run.status <= 21) << n;
            ++runs;
        }
        for (int i = 0; i < 600; ++i) {
            std::string changed = program;
            const size_t at = random() % changed.size();
            static const char kBytes[] = "0123456789AZaz_@#$[]().,;:'\" =<>!&|-+*/%\n\x01\xff";
            // The subtraction leaves out the literal's terminator, so a zero byte is never put in.
            // The drawn byte may equal the old one, which simply repeats the intact program.
            changed[at] = kBytes[random() % (sizeof kBytes - 1)];
            const JamRun run = RunJam(changed, "RUN", {"P=1"});
            EXPECT_TRUE(run.status >= 0 && run.status <= 21) << changed;
            ++runs;
        }
    }
    // The changes account for 2 * 600 = 1200 runs, so the prefixes have to supply more than 600.
    // This catches a loop that silently ran too little.
    EXPECT_GT(runs, 1800);
}
