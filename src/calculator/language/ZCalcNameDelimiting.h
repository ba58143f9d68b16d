#pragma once

#include "calculator/language/ZCalcParserLibDefs.h"

class ZCalcParser;

namespace ZCalcParserLib {

// The parser of the calculation manager, set by the manager while it owns one (tests set their
// own): names of its built-in functions need quotes. Calculator thread only.
void SetManagerParser(ZCalcParser *parser);
ZCalcParser *ManagerParser();

// Whether a name must be quoted to be read back as one name.
DelimiterUse::Enum NameRequiresDelimiter(const char *name);
// Whether a name holds an ASCII character a bare name cannot (a bare name is a letter followed
// by letters, digits, "_" and "."), so that written bare it would not read back as one name.
bool HoldsNonNameCharacter(const char *name);
// Quoted names containing "_" keep their quotes, so x_1 is not read as x with a subscript.
bool KeepDelimitersForDelimitedString(const char *text);


// The typed left-hand side of an assignment, found and normalised before parsing.
// Length of the left side: up to the first lone "=" (runs of "=" are comparisons).
bool FindLHSLength(const char *text, int &length);
// Blanks around the first length bytes; true when there are any.
bool RequiresLHSTrimming(const char *text, int length, int &start, int &end);
DelimiterUse::Enum LHSRequiresDelimiterAndOrTrim(const char *text, int &length, bool &trim, int &start, int &end);
// Copies with the left side (bytes start..end) quoted or trimmed, then the text from length on.
// The caller frees the result with delete[].
char *GetDelimitedString(const char *text, int length, int start, int end, bool newline);
char *GetTrimmedString(const char *text, int length, int start, int end, bool newline);

} // namespace ZCalcParserLib
