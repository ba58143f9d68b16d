#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Status codes of every player operation; JAMmain reports them as 100 + code.
enum JAME_RETURN_CODE {
    JAMC_SUCCESS = 0,
    JAMC_OUT_OF_MEMORY = 1,
    JAMC_IO_ERROR = 2,
    JAMC_SYNTAX_ERROR = 3,
    JAMC_UNEXPECTED_END = 4,
    JAMC_UNDEFINED_SYMBOL = 5,
    JAMC_REDEFINED_SYMBOL = 6,
    JAMC_INTEGER_OVERFLOW = 7,
    JAMC_DIVIDE_BY_ZERO = 8,
    JAMC_CRC_ERROR = 9,
    JAMC_INTERNAL_ERROR = 10,
    JAMC_BOUNDS_ERROR = 11,
    JAMC_TYPE_MISMATCH = 12,
    JAMC_ASSIGN_TO_CONST = 13,
    JAMC_NEXT_UNEXPECTED = 14,
    JAMC_POP_UNEXPECTED = 15,
    JAMC_RETURN_UNEXPECTED = 16,
    JAMC_ILLEGAL_SYMBOL = 17,
    JAMC_VECTOR_MAP_FAILED = 18,
    JAMC_PHASE_ERROR = 19,
    JAMC_SCOPE_ERROR = 20,
    JAMC_ACTION_NOT_FOUND = 21,
};

// Statement keywords, numbered from 1 in table order; 0 is no instruction.
enum JAME_INSTRUCTION {
    JAM_NO_INSTR = 0,
    JAM_ACTION_INSTR, JAM_BOOLEAN_INSTR, JAM_CALL_INSTR, JAM_CRC_INSTR, JAM_DATA_INSTR, JAM_DRSCAN_INSTR,
    JAM_DRSTOP_INSTR, JAM_ENDDATA_INSTR, JAM_ENDPROC_INSTR, JAM_EXIT_INSTR, JAM_EXPORT_INSTR, JAM_FOR_INSTR,
    JAM_FREQUENCY_INSTR, JAM_GOTO_INSTR, JAM_IF_INSTR, JAM_INTEGER_INSTR, JAM_IRSCAN_INSTR, JAM_IRSTOP_INSTR,
    JAM_LET_INSTR, JAM_NEXT_INSTR, JAM_NOTE_INSTR, JAM_PADDING_INSTR, JAM_POP_INSTR, JAM_POSTDR_INSTR,
    JAM_POSTIR_INSTR, JAM_PREDR_INSTR, JAM_PREIR_INSTR, JAM_PRINT_INSTR, JAM_PROCEDURE_INSTR, JAM_PUSH_INSTR,
    JAM_REM_INSTR, JAM_RETURN_INSTR, JAM_STATE_INSTR, JAM_TRST_INSTR, JAM_VECTOR_INSTR, JAM_VMAP_INSTR,
    JAM_WAIT_INSTR,
};

enum JAME_SYMBOL_TYPE {
    JAM_ILLEGAL_SYMBOL = 0,
    JAM_LABEL = 1,
    JAM_INTEGER_SYMBOL = 2,
    JAM_BOOLEAN_SYMBOL = 3,
    JAM_INTEGER_ARRAY_WRITABLE = 4,
    JAM_BOOLEAN_ARRAY_WRITABLE = 5,
    JAM_INTEGER_ARRAY_INITIALIZED = 6,
    JAM_BOOLEAN_ARRAY_INITIALIZED = 7,
    JAM_DATA_BLOCK = 8,
    JAM_PROCEDURE_BLOCK = 9,
};

// 0 marks an illegal value; "either" is a constant 0 or 1, good in integer and Boolean contexts.
enum JAME_EXPRESSION_TYPE {
    JAM_ILLEGAL_EXPR_TYPE = 0,
    JAM_INTEGER_EXPR = 1,
    JAM_BOOLEAN_EXPR = 2,
    JAM_INT_OR_BOOL_EXPR = 3,
};

enum JAME_JTAG_STATE {
    JAM_ILLEGAL_JTAG_STATE = -1,
    JAM_RESET = 0, JAM_IDLE, JAM_DRSELECT, JAM_DRCAPTURE, JAM_DRSHIFT, JAM_DREXIT1, JAM_DRPAUSE, JAM_DREXIT2,
    JAM_DRUPDATE, JAM_IRSELECT, JAM_IRCAPTURE, JAM_IRSHIFT, JAM_IREXIT1, JAM_IRPAUSE, JAM_IREXIT2, JAM_IRUPDATE,
};

enum JAME_STACK_TYPE { JAM_STACK_FREE = 0, JAM_STACK_FOR = 1, JAM_STACK_PUSH = 2, JAM_STACK_CALL = 3 };

// Data forms of array initialisation.
enum JAME_ARRAY_REP { JAM_REP_NONE = 0, JAM_REP_LIST = 1, JAM_REP_BIN = 2, JAM_REP_HEX = 3, JAM_REP_RLC = 4, JAM_REP_ACA = 5 };

struct JAMS_HEAP_STRUCT;

struct JAMS_SYMBOL_STRUCT {
    char name[33] = {};
    JAME_SYMBOL_TYPE type = JAM_ILLEGAL_SYMBOL;
    // Integer or Boolean value; for a DATA block whether it has run.
    int64_t value = 0;
    // Array elements, or a procedure's USES list (null without one).
    JAMS_HEAP_STRUCT *heap = nullptr;
    long position = 0;
    JAMS_SYMBOL_STRUCT *parent = nullptr;
    JAMS_SYMBOL_STRUCT *next = nullptr;
};

struct JAMS_STACK_RECORD {
    JAME_STACK_TYPE type = JAM_STACK_FREE;
    JAMS_SYMBOL_STRUCT *iterator = nullptr;
    long forPosition = 0;
    int64_t stopValue = 0;
    int64_t stepValue = 0;
    int64_t pushValue = 0;
    long returnPosition = 0;
};

struct JAMS_HEAP_STRUCT {
    JAMS_HEAP_STRUCT *next = nullptr;
    JAMS_SYMBOL_STRUCT *symbol = nullptr;
    JAME_ARRAY_REP rep = JAM_REP_NONE;
    long dimension = 0;
    long position = -1;  // where the data starts in the file, when read from there
    std::vector<int64_t> integers;
    std::vector<uint32_t> bits;  // element i in bit i % 32 of word i / 32
    std::string text;            // a USES list
};
