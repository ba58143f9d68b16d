/*
 * Drives one run of a Jam or STAPL program: reads a command line, loads the file, checks its CRC,
 * lists its notes when verbose, then executes it. JAMmain hands the loaded text to jam_execute,
 * which resets the interpreter state, sets up tables and buffers, and enters ExecuteStatements.
 * That loop pulls normalised statements through ReadAt and jam_get_statement and dispatches them
 * by instruction code. The methods share the program text, a read position and the start and end
 * of the current statement, so a jump amounts to moving mCurrentPosition. jam_get_note borrows the
 * same reader and puts the state back.
 */
#include "firmware/jam/CJAM.h"

#include "firmware/jam/JamText.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

std::atomic<bool> CJAM::sVerbose{false};

namespace {

// Order matters: jam_get_instruction turns the index into an enum value by adding 1, so NOTE at
// index 20 becomes 21. Inserting or moving a name requires the same change in JAME_INSTRUCTION and
// in the loop bound of 37.
const char *const kInstructionNames[] = {
    "ACTION", "BOOLEAN", "CALL", "CRC", "DATA", "DRSCAN", "DRSTOP", "ENDDATA", "ENDPROC", "EXIT",
    "EXPORT", "FOR", "FREQUENCY", "GOTO", "IF", "INTEGER", "IRSCAN", "IRSTOP", "LET", "NEXT",
    "NOTE", "PADDING", "POP", "POSTDR", "POSTIR", "PREDR", "PREIR", "PRINT", "PROCEDURE", "PUSH",
    "REM", "RETURN", "STATE", "TRST", "VECTOR", "VMAP", "WAIT"};

// Indexed directly by status code, 0 to 21; StatusText has the upper bound written out, so a new
// text needs that bound raised too.
const char *const kStatusTexts[] = {
    "success", "out of memory", "file access error", "syntax error", "unexpected end of file",
    "undefined symbol", "redefined symbol", "integer overflow", "divide by zero", "CRC mismatch",
    "internal error", "bounds error", "type mismatch", "assignment to constant object",
    "NEXT statement unexpected", "POP statement unexpected", "RETURN statement unexpected",
    "illegal symbolic name", "vector signal name not found", "unexpected statement type (phase error)",
    "illegal symbol reference (scope error)", "action name not found"};

const char *const kExitTexts[] = {
    "Success", "Illegal initialization values", "Unrecognized device", "Device revision is not supported",
    "Device programming failure", "Device is not blank", "Device verify failure", "SRAM configuration failure"};

const char *const kUsage[] = {
    "Usage:  jam [-h] [-v] [-d<var=val>] [-m<mem>] <filename>\r\n", "        -h : help message\r\n",
    "        -v : verbose messages\r\n", "        -a : action name\r\n",
    "        -d : initialize variable to specified value\r\n", "        -m : fixed memory buffer size in bytes\r\n",
    "             (by default, memory is allocated dynamically)\r\n"};

// Larger than kMaxStatementLength so that the terminator at index 8192 still fits.
constexpr long kStatementBufferSize = 9216;
// Characters beyond this count are dropped while reading, but the reader still runs on to the
// semicolon.
constexpr long kMaxStatementLength = 8192;
// JAMmain allocates one slot more than this and zero-fills it, which keeps the list
// null-terminated even when all nine are used.
constexpr int kMaxInitEntries = 9;
// Larger blocks or files than this are refused as an allocation failure, not attempted.
constexpr long kMaxAllocation = 256L * 1024 * 1024;

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Feeds one byte, lowest bit first, into a CRC with the reflected polynomial 0x8408. For crc 0 and
// byte 1 the eight steps give 8408, 4204, 2102, 1081, 8C48, 4624, 2312 and finally 1189 (hex).
unsigned short CrcStep(unsigned short crc, unsigned char c) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? static_cast<unsigned short>((crc >> 1) ^ 0x8408) : static_cast<unsigned short>(crc >> 1);
    return crc;
}

}  // namespace

CJAM::CJAM() = default;

CJAM::~CJAM() {
    jam_free_heap();
    jam_free_symbol_table();
}

const char *CJAM::StatusText(int status) {
    return status >= 0 && status <= 21 ? kStatusTexts[status] : nullptr;
}

const char *CJAM::ExitText(int exitCode) {
    return exitCode >= 0 && exitCode <= 7 ? kExitTexts[exitCode] : "Unknown exit code";
}

void CJAM::jam_message(char *) {}

void CJAM::jam_export(char *key, long value) {
    if (sVerbose)
        Log("Export: key = \"%s\", value = %ld\r\n", key, value);
}

// Returns at once, so no time passes here unless a derived class overrides it.
void CJAM::jam_delay(long) {}

int CJAM::jam_set_frequency(long hertz) {
    if (sVerbose)
        Log("Frequency: %ld Hz\r\n", hertz);
    return 0;
}

// Trailing line ends are stripped because qDebug ends the line itself, and the text goes through
// "%s" so that percent signs in it are not taken as format codes.
void CJAM::jam_log(const char *text) {
    QByteArray line(text);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    qDebug("%s", line.constData());
}

// Formats into a fixed buffer; a line longer than 1023 characters is cut by vsnprintf rather than
// overflowing.
void CJAM::Log(const char *format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    jam_log(buffer);
}

// The position just past the last byte is accepted; the next jam_getc there returns -1. A refused
// position leaves the current one unchanged.
int CJAM::jam_seek(long position) {
    if (position < 0 || position > mProgramSize)
        return -1;
    mCurrentPosition = position;
    return 0;
}

// --- Command line ----------------------------------------------------------------------------

int CJAM::JAMmain(int argc, char **argv) {
    // Each run starts quiet whatever SetVerbose was given before; -v turns messages on again. The
    // switch is static, so this also affects other objects.
    sVerbose = false;
    Log("Jam STAPL Player Version 2.12\r\n");
    Log("Programs and verifies programmable logic over JTAG\r\n");

    // These pointers, like the entries of initList, point into argv and are not copied, so argv
    // has to stay valid for the whole run.
    char *action = nullptr;
    char *path = nullptr;
    char *initList[kMaxInitEntries + 1] = {};
    int initCount = 0;
    long fixedSize = 0;
    // Bad arguments only set flags, so the loop reaches the end and logs every one of them before
    // the usage text is printed.
    bool help = argc < 2;
    bool error = false;
    for (int i = 1; i < argc; ++i) {
        char *arg = argv[i];
        if (!arg)
            continue;
        if (arg[0] == '-') {
            // For a lone "-", arg + 2 would lie beyond the terminator, so rest points at the
            // terminator instead and the switch falls to the default error case.
            char *rest = arg[1] ? arg + 2 : arg + 1;
            switch (JamText::ToUpper(static_cast<unsigned char>(arg[1]))) {
            case 'A':
                action = rest[0] == '"' ? rest + 1 : rest;
                break;
            case 'D':
                // The list has room for nine entries; more is an argument we cannot take.
                if (initCount >= kMaxInitEntries) {
                    error = true;
                    Log("Illegal argument: \"%s\"\r\n", arg);
                } else {
                    initList[initCount++] = rest[0] == '"' ? rest + 1 : rest;
                }
                break;
            case 'H':
                help = true;
                break;
            case 'M': {
                char *end = nullptr;
                const long size = std::strtol(rest, &end, 10);
                // Catches text without a number and zero, since zero means "no fixed block"
                // further down. A negative size passes here and is refused at the allocation,
                // where workspace stays null.
                if (end == rest || size == 0) {
                    error = true;
                    Log("Illegal argument: \"%s\"\r\n", arg);
                } else {
                    fixedSize = size;
                }
                break;
            }
            case 'V':
                sVerbose = true;
                break;
            default:
                error = true;
                Log("Illegal argument: \"%s\"\r\n", arg);
                break;
            }
        } else if (!path) {
            path = arg;
        } else {
            error = true;
            Log("Illegal argument: \"%s\"\r\n", arg);
        }
    }
    if (help || error || !path) {
        for (const char *line : kUsage)
            Log("%s", line);
        return 1;
    }

    // Owned here and not by the interpreter, so it has to outlive the jam_execute call that uses
    // it.
    std::unique_ptr<char[]> workspace;
    if (fixedSize != 0) {
        if (fixedSize > 0 && fixedSize <= kMaxAllocation)
            workspace.reset(new (std::nothrow) char[static_cast<size_t>(fixedSize)]);
        if (!workspace) {
            Log("Error: can't allocate memory (%d Kbytes)\r\n", static_cast<int>(fixedSize / 1024));
            return 1;
        }
    }

    const QString fileName = QString::fromLocal8Bit(path);
    const QFileInfo info(fileName);
    if (!info.exists() || !info.isFile()) {
        Log("Error: can't access file \"%s\"\r\n", path);
        return 1;
    }
    const qint64 fileSize = info.size();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Log("Error: can't open file \"%s\"\r\n", path);
        return 1;
    }
    std::unique_ptr<char[]> buffer;
    // The limit is tested before the cast to size_t and also guarantees that the length fits a
    // 32-bit long. The extra byte holds the terminator, which is not counted in length.
    if (fileSize <= kMaxAllocation)
        buffer.reset(new (std::nothrow) char[static_cast<size_t>(fileSize) + 1]);
    if (!buffer) {
        Log("Error: can't allocate memory (%d Kbytes)\r\n", static_cast<int>(fileSize / 1024));
        return 1;
    }
    if (file.read(buffer.get(), fileSize) != fileSize) {
        Log("Error reading file \"%s\"\r\n", path);
        return 1;
    }
    buffer[static_cast<size_t>(fileSize)] = '\0';
    const long length = static_cast<long>(fileSize);

    unsigned short expected = 0, actual = 0;
    // The outcome is logged and kept for LastCrcStatus, but it does not decide whether the program
    // is executed.
    mLastCrcStatus = jam_check_crc(buffer.get(), length, &expected, &actual);
    if (mLastCrcStatus == JAMC_CRC_ERROR)
        Log("CRC mismatch: expected %04X, actual %04X\r\n", expected, actual);
    else if (sVerbose && mLastCrcStatus == JAMC_UNEXPECTED_END)
        Log("Expected CRC not found, actual CRC value = %04X\r\n", actual);
    else if (sVerbose && mLastCrcStatus != JAMC_SUCCESS)
        Log("CRC function returned error code %d\r\n", mLastCrcStatus);
    else if (sVerbose)
        Log("CRC matched: CRC value = %04X\r\n", actual);

    if (sVerbose) {
        long offset = 0;
        // jam_get_note writes at most 32 key characters plus a terminator, which is why key has 33
        // bytes. The loop ends on the first non-zero status, normally the end of the program.
        char key[33], value[256];
        while (jam_get_note(buffer.get(), length, &offset, key, value, sizeof value) == 0)
            Log("NOTE \"%s\" = \"%s\"\r\n", key, value);
    }

    QElapsedTimer timer;
    timer.start();
    long errorLine = 0;
    int exitCode = 0;
    const int status = jam_execute(buffer.get(), length, workspace.get(), fixedSize, action, initList,
                                   &errorLine, &exitCode);
    const qint64 seconds = timer.elapsed() / 1000;

    if (status == JAMC_SUCCESS)
        Log("Exit code = %d ... %s\r\n", exitCode, ExitText(exitCode));
    else if (status > 0 && status <= JAMC_ACTION_NOT_FOUND)
        Log("Error on line %ld: %s.\nProgram terminated.\r\n", errorLine, StatusText(status));
    else
        Log("Unknown error code %d\r\n", status);
    // For 3725 seconds this prints 01:02:05: 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5.
    if (sVerbose)
        Log("Elapsed time = %02u:%02u:%02u\r\n", unsigned(seconds / 3600), unsigned((seconds / 60) % 60),
            unsigned(seconds % 60));

    // The two offsets keep interpreter errors apart from the program's own exit codes: exit code 6
    // comes back as 206, while a status of 6 comes back as 106.
    if (status != JAMC_SUCCESS)
        return 100 + status;
    return exitCode != 0 ? 200 + exitCode : 0;
}

// --- Running a program -------------------------------------------------------------------------

int CJAM::ReserveFixed(long bytes) {
    if (!mWorkspace)
        return JAMC_SUCCESS;
    if (bytes > mWorkspaceFree)
        return JAMC_OUT_OF_MEMORY;
    mWorkspaceFree -= bytes;
    return JAMC_SUCCESS;
}

int CJAM::jam_execute(char *program, long programSize, char *workspace, long workspaceSize, char *action,
                      char **initList, long *errorLine, int *exitCode) {
    // All per-run state is set afresh here, which lets one object run several programs in turn.
    mProgram = program;
    mProgramSize = programSize;
    mAction = action;
    mInitList = initList;
    mCurrentBlock = nullptr;
    mCheckingUsesList = false;
    mCurrentPosition = mStatementStart = mNextStatement = 0;
    // The cache is keyed by position alone, so entries left from another program would be returned
    // as statements of this one.
    mRead.clear();
    mScratch.clear();
    mPhase = 0;
    mVersion = 0;
    mWorkspace = nullptr;
    mWorkspaceSize = 0;
    mWorkspaceFree = 0;
    if (workspace) {
        // The block's start is aligned to 4 bytes and its usable size rounded down to match.
        const auto address = reinterpret_cast<uintptr_t>(workspace);
        // An address ending in binary 01 gives a skip of 3; a block of 1000 bytes then has 997
        // left, rounded down to 996.
        const long skip = static_cast<long>((4 - (address & 3)) & 3);
        mWorkspace = workspace + skip;
        mWorkspaceSize = workspaceSize > skip ? ((workspaceSize - skip) & ~3L) : 0;
        // Buckets and stack first, then the padding and scan buffers; what remains is shared by
        // the heap (from below) and the symbol records (from above).
        mWorkspaceFree = mWorkspaceSize - 9064 - (2 * 1024 + 2 * 256 + 2048 + 512) / 8;
    }

    int status = jam_init_symbol_table();
    if (status == JAMC_SUCCESS)
        status = jam_init_stack();
    if (status == JAMC_SUCCESS)
        status = jam_init_jtag();
    if (status == JAMC_SUCCESS)
        status = jam_init_heap();
    // The fixed tables and buffers cost 9064 + 5120 / 8 = 9704 bytes, so a smaller block starts
    // with a negative budget and is refused here before a statement runs.
    if (status == JAMC_SUCCESS && mWorkspace && mWorkspaceFree < 0)
        status = JAMC_OUT_OF_MEMORY;
    if (status == JAMC_SUCCESS)
        jam_seek(0);

    bool done = false;
    int code = 0;
    if (status == JAMC_SUCCESS) {
        // A return depth of -1 switches off the stack-depth exit, so this outermost loop ends only
        // when a statement sets done or fails.
        status = ExecuteStatements(-1, &done, &code);
        if (status == JAMC_SUCCESS && !done)
            status = JAMC_UNEXPECTED_END;
    }
    // mStatementStart still marks the statement read last, which is the one that failed. exitCode
    // is written only on success, so a caller should preset it.
    if (status != JAMC_SUCCESS) {
        if (errorLine)
            *errorLine = jam_get_line_of_position(mStatementStart);
    } else if (exitCode) {
        *exitCode = code;
    }

    mScratch.clear();
    mRead.clear();
    mLexed.reset();
    jam_free_jtag_padding_buffers(1);
    jam_free_heap();
    jam_free_stack();
    jam_free_symbol_table();
    // The block belongs to the caller; dropping the pointer also switches ReserveFixed back to
    // unlimited.
    mWorkspace = nullptr;
    return status;
}

long CJAM::jam_get_line_of_position(long position) const {
    long line = 1;
    for (long i = 0; i < position && i < mProgramSize; ++i)
        if (mProgram[i] == '\n')
            ++line;
    return line;
}

// Runs statements from mCurrentPosition until one fails, sets done, or leaves the stack shallower
// than returnDepth. The text buffer is local, so a nested run cannot overwrite the statement its
// caller is still working on.
int CJAM::ExecuteStatements(int returnDepth, bool *done, int *exitCode) {
    std::vector<char> statement(kStatementBufferSize, '\0');
    // Set by a statement that has left a further statement in the buffer to run next. Nothing is
    // read for that pass, so read is null and the instruction is worked out from the text.
    bool reuse = false;
    for (;;) {
        ReadStatement *read = nullptr;
        if (!reuse) {
            int status = JAMC_SUCCESS;
            read = ReadAt(statement.data(), &status);
            if (!read)
                return status;
            // Labels are registered as they are met, before their statement runs. Cached
            // statements come through here too, so a label inside a loop is added again with the
            // same position on every pass.
            if (!read->label.empty()) {
                status = jam_add_symbol(JAM_LABEL, read->label.c_str(), 0, mStatementStart);
                if (status != JAMC_SUCCESS)
                    return status;
            }
        }
        reuse = false;
        const JAME_INSTRUCTION instruction = read ? read->instruction : jam_get_instruction(statement.data());
        const int status = ExecuteStatement(statement.data(), instruction, read, done, &reuse, exitCode);
        // A nested run clears the same list, so a statement must not keep pointers to literal bits
        // across one.
        mScratch.clear();
        if (status != JAMC_SUCCESS || *done)
            return status;
        if (returnDepth >= 0 && StackDepth() < returnDepth)
            return JAMC_SUCCESS;
    }
}

// Returns the statement at the current position, parsing it only the first time. The key is where
// reading began, which may be before blanks, comments or a label. On failure it returns null with
// the reason in status, and nothing is cached. The returned pointer stays valid until mRead is
// cleared, because the map holds pointers and rehashing does not move the statements.
CJAM::ReadStatement *CJAM::ReadAt(char *statement, int *status) {
    const long from = mCurrentPosition;
    const auto found = mRead.find(from);
    if (found != mRead.end()) {
        ReadStatement &read = *found->second;
        memcpy(statement, read.text.c_str(), read.text.size() + 1);
        // A cache hit has to leave the same position fields behind as a real read; otherwise jumps
        // and error lines would use those of an earlier statement.
        mStatementStart = read.start;
        mStatementTruncated = read.truncated;
        mCurrentPosition = mNextStatement = read.next;
        *status = JAMC_SUCCESS;
        return &read;
    }
    char label[40];
    *status = jam_get_statement(statement, label);
    if (*status != JAMC_SUCCESS)
        return nullptr;
    auto read = std::make_unique<ReadStatement>();
    read->text = statement;
    read->label = label;
    read->start = mStatementStart;
    read->next = mNextStatement;
    read->truncated = mStatementTruncated;
    read->instruction = jam_get_instruction(statement);
    ReadStatement *kept = read.get();
    mRead.emplace(from, std::move(read));
    return kept;
}

// Reads up to the next semicolon and normalises the text: comments vanish, runs of blanks become
// one space, and letters outside strings become upper case. "loop:  let  a = 1;" gives label
// "LOOP" and statement "LET A = 1;". The caller provides kStatementBufferSize bytes for statement
// and 40 for label. mNextStatement changes only on success.
int CJAM::jam_get_statement(char *statement, char *label) {
    label[0] = '\0';
    statement[0] = '\0';
    long stored = 0;
    bool inString = false, inComment = false, inCompressed = false, keepCase = false, hadLabel = false;
    bool lastBlank = true;
    bool truncated = false;
    mStatementStart = -1;
    auto store = [&](char c) {
        if (stored < kMaxStatementLength) {
            // jam_getc has already moved past the character, hence the minus 1.
            if (stored == 0)
                mStatementStart = mCurrentPosition - 1;
            statement[stored++] = c;
        } else {
            truncated = true;
        }
    };
    for (;;) {
        int c = jam_getc();
        if (c < 0) {
            statement[stored] = '\0';
            // Nothing was stored, so the error is placed at the end of the program instead of at
            // -1.
            if (mStatementStart < 0)
                mStatementStart = mProgramSize;
            return JAMC_UNEXPECTED_END;
        }
        // The text is later handled as a C string, where an embedded zero would cut the statement
        // short.
        if (c == 0)
            c = ' ';
        if (inComment) {
            if (c != '\n')
                continue;
            // The newline closing a comment falls through and counts as a blank, so words on
            // either side of the comment stay separated.
            inComment = false;
        }
        // Inside quotes everything is kept as written, including semicolons, colons, apostrophes,
        // case and repeated blanks.
        if (inString) {
            store(static_cast<char>(c));
            if (c == '"')
                inString = false;
            continue;
        }
        if (c == '\'') {
            inComment = true;
            continue;
        }
        if (c == '"') {
            inString = true;
            lastBlank = false;
            store('"');
            continue;
        }
        if (IsBlank(c)) {
            if (stored == 0 || lastBlank)
                continue;
            lastBlank = true;
            store(' ');
            continue;
        }
        // The text collected so far turns out to be a label: it is moved to label and collecting
        // starts over, with mStatementStart cleared so that it will mark the statement and not the
        // label. A second colon outside quotes is a syntax error.
        if (c == ':') {
            if (hadLabel) {
                statement[stored] = '\0';
                return JAMC_SYNTAX_ERROR;
            }
            hadLabel = true;
            // Allows "LOOP :" by dropping the single space that blank folding left before the
            // colon.
            if (stored > 0 && statement[stored - 1] == ' ')
                --stored;
            if (stored > 32 || stored == 0 || truncated)
                return JAMC_ILLEGAL_SYMBOL;
            memcpy(label, statement, static_cast<size_t>(stored));
            label[stored] = '\0';
            stored = 0;
            lastBlank = true;
            inCompressed = keepCase = false;
            mStatementStart = -1;
            continue;
        }
        lastBlank = false;
        if (c == ';') {
            store(';');
            break;
        }
        // Letters after '@' are data whose case carries meaning, so folding is off until a
        // character other than a letter, digit or underscore. Blanks were handled above and do not
        // end the run, so data may span lines.
        if (c == '@')
            inCompressed = true;
        else if (inCompressed && !JamText::IsAlnum(c) && c != '_')
            inCompressed = false;
        if (c >= 'a' && c <= 'z' && !inCompressed && !keepCase)
            c = c - 'a' + 'A';
        store(static_cast<char>(c));
        // After the bracket of a BOOLEAN declaration the rest may be array data in which case
        // matters. The text is not terminated yet, so the length test keeps the comparison off
        // characters that were never stored for this statement.
        if (c == ']' && stored >= 7 && strncmp(statement, "BOOLEAN", 7) == 0)
            keepCase = true;
    }
    statement[stored] = '\0';
    mStatementTruncated = truncated;
    mNextStatement = mCurrentPosition;
    return JAMC_SUCCESS;
}

// Matches the leading run of letters, ignoring case. The longest keywords have nine letters, so a
// tenth rules out a match. A statement without a keyword, such as "A = 1;", gives JAM_NO_INSTR.
JAME_INSTRUCTION CJAM::jam_get_instruction(const char *statement) {
    char word[11];
    int n = 0;
    while (JamText::IsAlpha(static_cast<unsigned char>(statement[n]))) {
        if (n == 9)
            return JAM_NO_INSTR;
        word[n] = statement[n];
        ++n;
    }
    word[n] = '\0';
    for (int i = 0; i < 37; ++i)
        if (strcasecmp(word, kInstructionNames[i]) == 0)
            return static_cast<JAME_INSTRUCTION>(i + 1);
    return JAM_NO_INSTR;
}

// --- CRC and NOTE fields -----------------------------------------------------------------------

int CJAM::jam_check_crc(char *program, long programSize, unsigned short *expected, unsigned short *actual) {
    // Works on the raw text, so comments and blanks count towards the CRC. The sum covers
    // everything before the first CRC statement; what follows that statement is not covered.
    unsigned short crc = 0xFFFF;
    bool inString = false, inComment = false, atStart = true;
    auto upper = [&](long i) { return JamText::ToUpper(static_cast<unsigned char>(program[i])); };
    for (long i = 0; i < programSize; ++i) {
        const unsigned char c = static_cast<unsigned char>(program[i]);
        // Accepts the word only at the start of a statement, outside strings and comments, with a
        // blank on both sides. The bounds on i keep the looks at i - 1 and i + 3 inside the text.
        if (!inString && !inComment && atStart && i > 0 && i + 3 < programSize && upper(i) == 'C' &&
            upper(i + 1) == 'R' && upper(i + 2) == 'C' && IsBlank(program[i - 1]) && IsBlank(program[i + 3])) {
            if (actual)
                *actual = static_cast<unsigned short>(~crc);
            long j = i + 3;
            while (j < programSize && IsBlank(program[j]))
                ++j;
            unsigned value = 0;
            // Exactly four hex digits are required: "1F2E" builds up 1, 1F, 1F2, 1F2E. A fifth
            // digit fails the semicolon test below.
            for (int digit = 0; digit < 4; ++digit, ++j) {
                if (j >= programSize || !JamText::IsXDigit(static_cast<unsigned char>(program[j])))
                    return JAMC_SYNTAX_ERROR;
                const int ch = JamText::ToUpper(static_cast<unsigned char>(program[j]));
                value = value * 16 + static_cast<unsigned>(ch <= '9' ? ch - '0' : ch - 'A' + 10);
            }
            while (j < programSize && IsBlank(program[j]))
                ++j;
            if (j >= programSize || program[j] != ';')
                return JAMC_SYNTAX_ERROR;
            if (expected)
                *expected = static_cast<unsigned short>(value);
            return static_cast<unsigned short>(~crc) == value ? JAMC_SUCCESS : JAMC_CRC_ERROR;
        }
        // Carriage returns are left out, so a file gives the same value with CR LF or LF line
        // ends.
        if (c != '\r')
            crc = CrcStep(crc, c);
        // Tracks strings and comments so that a quote in a comment or an apostrophe in a string
        // does not change state. Blanks and comments leave atStart alone, so a CRC statement may
        // follow them.
        if (inComment) {
            if (c == '\n')
                inComment = false;
        } else if (inString) {
            if (c == '"')
                inString = false;
        } else if (c == '\'') {
            inComment = true;
        } else if (c == '"') {
            inString = true;
            atStart = false;
        } else if (c == ';') {
            atStart = true;
        } else if (!IsBlank(c)) {
            atStart = false;
        }
    }
    if (actual)
        *actual = static_cast<unsigned short>(~crc);
    return JAMC_UNEXPECTED_END;
}

// Works in two ways. With offset, it returns the next note from there, writes its name to key (at
// least 33 bytes) and advances offset. Without offset, key is an input and the program is searched
// from the start for that name, ignoring case. When no note is left, the reader's end-of-program
// status is returned.
int CJAM::jam_get_note(char *program, long programSize, long *offset, char *key, char *value, int length) {
    // The statement reader works on the members, so they are pointed at the given text for the
    // duration. Leave the loop with break, not return, or the restore at the end is skipped.
    char *savedProgram = mProgram;
    const long savedSize = mProgramSize, savedPosition = mCurrentPosition, savedStart = mStatementStart,
               savedNext = mNextStatement;
    mProgram = program;
    mProgramSize = programSize;
    mCurrentPosition = offset ? *offset : 0;
    std::vector<char> statement(kStatementBufferSize, '\0');
    char label[40];
    int status = JAMC_SUCCESS;
    bool found = false;
    while (!found) {
        status = jam_get_statement(statement.data(), label);
        if (status != JAMC_SUCCESS)
            break;
        if (jam_get_instruction(statement.data()) != JAM_NOTE_INSTR)
            continue;
        // Key: a name or a quoted text; value: a quoted text or a word.
        const char *p = statement.data() + 4;
        while (*p == ' ')
            ++p;
        // Both parts come from normalised text, so unquoted ones are upper case while quoted ones
        // keep their case: "note device abc;" gives DEVICE and ABC.
        std::string noteKey, noteValue;
        if (*p == '"') {
            for (++p; *p && *p != '"'; ++p)
                noteKey += *p;
            if (*p == '"')
                ++p;
        } else {
            for (; JamText::IsAlnum(static_cast<unsigned char>(*p)) || *p == '_'; ++p)
                noteKey += *p;
        }
        while (*p == ' ')
            ++p;
        if (*p == '"') {
            for (++p; *p && *p != '"'; ++p)
                noteValue += *p;
        } else {
            for (; *p && *p != ' ' && *p != ';'; ++p)
                noteValue += *p;
        }
        if (!offset && (!key || strcasecmp(noteKey.c_str(), key) != 0))
            continue;
        found = true;
        if (offset) {
            *offset = mNextStatement;
            if (key) {
                const size_t n = std::min<size_t>(noteKey.size(), 32);
                memcpy(key, noteKey.data(), n);
                key[n] = '\0';
            }
        }
        if (value && length > 0) {
            // A value too long for the buffer is cut to length - 1 characters and still
            // terminated; with length 4, "ABCDE" becomes "ABC".
            const size_t n = std::min<size_t>(noteValue.size(), static_cast<size_t>(length - 1));
            memcpy(value, noteValue.data(), n);
            value[n] = '\0';
        }
    }
    mProgram = savedProgram;
    mProgramSize = savedSize;
    mCurrentPosition = savedPosition;
    mStatementStart = savedStart;
    mNextStatement = savedNext;
    return found ? JAMC_SUCCESS : (status != JAMC_SUCCESS ? status : JAMC_UNDEFINED_SYMBOL);
}
