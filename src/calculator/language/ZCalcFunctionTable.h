#pragma once

#include "calculator/language/ZCalcParserLibDefs.h"

// One built-in operator or function of the calculator language.
struct FunctionToken {
    ZCalcParserLib::FuncType::Enum type;
    ZCalcParserLib::ProcessingKind::Enum processing;
    qint32 argCount;                       // 0-4
    ZCalcParserLib::ArgType::Enum args[4]; // 0 beyond argCount
    ZCalcParserLib::ArgType::Enum returns; // 1-3
    const char *name;                      // the token in expressions (UTF-8)
    const char *mathML;                    // entity; empty where the function has none
    const char *reserved;                  // null in every row
};

// A Greek letter by its ASCII name.
struct GreekSymbol {
    qint32 id; // the row number
    const char *name;
    const char *alternativeName; // null in every row
    const char *lower;           // UTF-8
    const char *upper;
};

constexpr unsigned int FunctionTokenCount = 64;
constexpr unsigned int GreekSymbolCount = 24;

extern const FunctionToken FunctionTokens[FunctionTokenCount];
extern const GreekSymbol GreekSymbols[GreekSymbolCount];
