#pragma once
#include "firmware/jam/JamTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Interpreter of Jam and STAPL programs that program and verify programmable logic over JTAG.
// One object per programming job; each JAMmain call loads a program, runs one action of it and
// frees everything it allocated, so the same object can program and then verify. A derived class
// clocks the JTAG pins. Runs on one thread; only the verbose switch is shared by all objects.
class CJAM {
public:
    CJAM();
    virtual ~CJAM();
    CJAM(const CJAM &) = delete;
    CJAM &operator=(const CJAM &) = delete;

    // Command-line style run: 0 success, 1 bad arguments or file, 100 + status, 200 + exit code.
    int JAMmain(int argc, char **argv);
    int jam_execute(char *program, long programSize, char *workspace, long workspaceSize, char *action,
                    char **initList, long *errorLine, int *exitCode);
    int jam_check_crc(char *program, long programSize, unsigned short *expected, unsigned short *actual);
    int jam_get_note(char *program, long programSize, long *offset, char *key, char *value, int length);
    int jam_evaluate_expression(char *expression, int64_t *result, JAME_EXPRESSION_TYPE *type);

    // Decompresses a packed stream into out; returns the uncompressed length, or -1 when the stream
    // is damaged (length beyond outSize, a distance outside what was produced, a stream cut short).
    static long jam_uncompress(const unsigned char *in, long inLength, unsigned char *out, long outSize, int version);
    static int64_t jam_exponentiate(int64_t x, int64_t y);
    static int64_t jam_square_root(int64_t x);

    static const char *StatusText(int status);  // null outside 0..21
    static const char *ExitText(int exitCode);

    static void SetVerbose(bool verbose) { sVerbose = verbose; }
    static bool Verbose() { return sVerbose; }

    // Block transfers (the default) or one host call per TCK cycle.
    void SetBlockIo(bool block) { mBlockIo = block; }
    // Outcome of the CRC check of the program JAMmain last loaded (0 match, 9 mismatch, 4 none, 3 bad).
    int LastCrcStatus() const { return mLastCrcStatus; }

protected:
    // One TCK cycle; returns TDO when readTdo is non-zero.
    virtual int jam_jtag_io(int tms, int tdi, int readTdo) = 0;
    // count cycles; bit i of each buffer (bit i % 8 of byte i / 8) is cycle i; tdo may be null and
    // may be the tdi buffer, so a host takes TDI bit i before storing TDO bit i.
    virtual void jam_jtag_block_io(int count, unsigned char *tms, unsigned char *tdi, unsigned char *tdo) = 0;
    // Hooks with the player's default behaviour.
    virtual void jam_message(char *text);
    virtual void jam_export(char *key, long value);
    virtual void jam_delay(long microseconds);
    virtual int jam_set_frequency(long hertz);
    // Where the player's log lines go (the debug log by default).
    virtual void jam_log(const char *text);

    int jam_getc() {
        if (!mProgram || mCurrentPosition < 0 || mCurrentPosition >= mProgramSize)
            return -1;
        return static_cast<unsigned char>(mProgram[mCurrentPosition++]);
    }
    int jam_seek(long position);

    // Symbols.
    int jam_init_symbol_table();
    void jam_free_symbol_table();
    int jam_add_symbol(JAME_SYMBOL_TYPE type, const char *name, int64_t value, long position);
    int jam_get_symbol_record(const char *name, JAMS_SYMBOL_STRUCT **record);
    int jam_set_symbol_value(JAME_SYMBOL_TYPE type, const char *name, int64_t value);
    // Stack.
    int jam_init_stack();
    void jam_free_stack();
    int jam_push_stack_record(const JAMS_STACK_RECORD &record);
    JAMS_STACK_RECORD *jam_peek_stack_record();
    int jam_pop_stack_record();
    int StackDepth() const;
    // Heap.
    int jam_init_heap();
    void jam_free_heap();
    int jam_add_heap_record(JAMS_SYMBOL_STRUCT *symbol, JAMS_HEAP_STRUCT **heap, long dimension);
    bool jam_get_init_value(const char *name, int64_t *value) const;

    // Reading statements.
    int jam_get_statement(char *statement, char *label);
    long jam_get_line_of_position(long position) const;
    static JAME_INSTRUCTION jam_get_instruction(const char *statement);
    int jam_execute_statement(char *statement, bool *done, bool *reuse, int *exitCode);

    // JTAG.
    int jam_init_jtag();
    void jam_free_jtag_padding_buffers(int reset);
    int jam_goto_jtag_state(JAME_JTAG_STATE state);
    int jam_reset_jtag();
    int jam_do_wait_cycles(int64_t cycles, JAME_JTAG_STATE waitState);
    int jam_do_wait_microseconds(int64_t microseconds, JAME_JTAG_STATE waitState);
    int jam_set_drstop_state(JAME_JTAG_STATE state);
    int jam_set_irstop_state(JAME_JTAG_STATE state);
    int jam_set_padding(int which, long count, long start, const uint32_t *bits);
    // Shifts count bits of data (start at bit start) through DR or IR; captures them when capture.
    int jam_do_scan(bool ir, long count, const uint32_t *data, long start, uint32_t *capture, long captureStart);
    static JAME_JTAG_STATE jam_get_jtag_state_from_name(const char *name);

    // Arrays.
    struct BitRange {
        const uint32_t *words = nullptr;
        long start = 0;
        long count = 0;
        JAMS_SYMBOL_STRUCT *symbol = nullptr;  // null for a literal
    };
    int jam_get_array_argument(char *text, BitRange *range);
    int jam_read_array_data(JAMS_SYMBOL_STRUCT *symbol, JAMS_HEAP_STRUCT *heap, const char *statement);
    int jam_get_array_value(JAMS_SYMBOL_STRUCT *symbol, long index, int64_t *value);

    // State the statements share; protected so that a derived test host can look at it.
    char *mProgram = nullptr;
    long mProgramSize = 0;
    long mCurrentPosition = 0;
    long mStatementStart = 0;
    long mNextStatement = 0;
    char *mWorkspace = nullptr;
    long mWorkspaceSize = 0;
    long mWorkspaceFree = 0;  // bytes of the fixed block still free for heap and symbol records
    char *mAction = nullptr;
    char **mInitList = nullptr;
    int mVersion = 0;  // 0 undecided, 1 Jam, 2 STAPL
    int mPhase = 0;
    JAMS_SYMBOL_STRUCT *mCurrentBlock = nullptr;
    bool mCheckingUsesList = false;
    JAME_JTAG_STATE mJtagState = JAM_ILLEGAL_JTAG_STATE;
    JAME_JTAG_STATE mDrStopState = JAM_IDLE;
    JAME_JTAG_STATE mIrStopState = JAM_IDLE;
    bool mBlockIo = true;
    bool mStatementTruncated = false;
    long mHeapDataPosition = -1;

private:
    struct Value;
    class ExpressionParser;
    friend class ExpressionParser;

    // The text of an array range argument, NAME[a..b] or NAME[], split once.
    struct ArrayPlan {
        bool ready = false;
        bool whole = false;
        bool dots = false;
        std::string name, from, to;
    };
    // A statement as read from one position, kept for the rest of the run: loops and repeated
    // calls meet the same statements again and again, and neither read nor split them again.
    struct ReadStatement {
        std::string text;
        std::string label;
        long start = 0;
        long next = 0;
        bool truncated = false;
        JAME_INSTRUCTION instruction = JAM_NO_INSTR;
        // A scan's arguments, split the first time it runs, and its array arguments' plans.
        bool split = false;
        std::vector<std::string> items;
        std::vector<ArrayPlan> arrays;
    };
    ReadStatement *ReadAt(char *statement, int *status);

    int ExecuteStatements(int returnDepth, bool *done, int *exitCode);
    int ExecuteStatement(char *statement, JAME_INSTRUCTION instruction, ReadStatement *read, bool *done, bool *reuse,
                         int *exitCode);
    int CallProcedure(const char *name, bool *done, int *exitCode);
    int RunDataBlock(JAMS_SYMBOL_STRUCT *block, bool *done, int *exitCode);
    int FindBlock(const char *name, JAMS_SYMBOL_STRUCT **record);
    int FindLabel(const char *name, bool stopAtEndproc, JAMS_SYMBOL_STRUCT **record);
    int DeclareBlock(char *statement, JAME_INSTRUCTION instruction);
    bool UsesListNames(const JAMS_SYMBOL_STRUCT *procedure, const char *name) const;
    bool Visible(const JAMS_SYMBOL_STRUCT *symbol) const;
    int CheckLanguage(JAME_INSTRUCTION instruction);

    int DoAction(char *text, bool *done, int *exitCode);
    int DoDeclaration(char *text, bool boolean);
    int DoAssignment(char *text);
    int DoFor(char *text);
    int DoNext(char *text);
    int DoIf(char *text, char *statement, bool *reuse);
    int DoPop(char *text);
    int DoExit(char *text, bool *done, int *exitCode);
    int DoPrint(char *text);
    int DoExport(char *text);
    int DoWait(char *text);
    int DoState(char *text);
    int DoStop(char *text, bool ir);
    int DoPadding(char *text);
    int DoOnePadding(char *text, int which);
    int DoScan(char *text, bool ir, ReadStatement *read);
    int DoCallOrGoto(char *text, bool call, bool *done, int *exitCode);
    int DoEndBlock(char *text);
    int DoReturn(char *text);

    int ArrayArgument(const char *argument, BitRange *range, ArrayPlan *plan);
    int ArrayRange(const ArrayPlan &plan, BitRange *range);
    int EvaluateTyped(const char *text, JAME_EXPRESSION_TYPE wanted, int64_t *value);
    int ReadDataText(const char *statement, std::string *data, bool *fromFile);
    int ConvertLiteral(char *text, BitRange *range);
    uint32_t *NewScratch(long bits);
    static void CopyBits(std::vector<uint32_t> &target, long targetStart, const uint32_t *source, long sourceStart,
                         long count);
    int ReserveFixed(long bytes);

    void Log(const char *format, ...);

    std::vector<JAMS_SYMBOL_STRUCT *> mBuckets;
    std::vector<std::unique_ptr<JAMS_SYMBOL_STRUCT>> mSymbols;
    JAMS_STACK_RECORD mStack[16];
    JAMS_HEAP_STRUCT *mHeapHead = nullptr;
    std::vector<std::unique_ptr<JAMS_HEAP_STRUCT>> mHeap;
    long mHeapCount = 0;

    // JTAG buffers: four paddings (DR pre, DR post, IR pre, IR post) and the two scan buffers.
    long mPadCount[4] = {};
    std::vector<uint32_t> mPadBits[4];
    std::vector<unsigned char> mDrBuffer, mIrBuffer;
    std::vector<unsigned char> mShiftTms;  // TMS of a block-mode scan: 1 on its last cycle only

    // Expressions lexed in this run, by their text.
    struct LexedExpressions;
    struct LexedDeleter {
        void operator()(LexedExpressions *lexed) const;
    };
    std::unique_ptr<LexedExpressions, LexedDeleter> mLexed;

    // Statements read in this run, by the position they were read from.
    std::unordered_map<long, std::unique_ptr<ReadStatement>> mRead;

    // Literal bits of the statement being executed; released after every statement.
    std::vector<std::vector<uint32_t>> mScratch;

    int mLastCrcStatus = 4;
    static std::atomic<bool> sVerbose;
};
