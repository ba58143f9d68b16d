#pragma once

#include <stdexcept>

// The generated scanner's buffer, set up by the parser object around each scan. The scanner state
// is process-wide: one scan at a time, on the calculator's thread.
void CalcScannerBegin(const char *text, int length);
void CalcScannerEnd();

// The scanner's line counter.
extern int yylineno;

// The scanner ran out of memory; the parse fails, the process goes on.
class ZCalcScannerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The language's error routine. During a parse on this thread it marks the parse failed; anywhere
// else (the evaluator's worker threads) it only logs. The format is ours, never user text.
void yyerror(const char *format, ...);
