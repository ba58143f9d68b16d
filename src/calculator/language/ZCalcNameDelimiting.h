#pragma once

#include "calculator/language/ZCalcParserLibDefs.h"

namespace ZCalcParserLib {

// Whether a name must be quoted to be read back as one name.
DelimiterUse::Enum NameRequiresDelimiter(const char *name);
// Quoted names containing "_" keep their quotes, so x_1 is not read as x with a subscript.
bool KeepDelimitersForDelimitedString(const char *text);

} // namespace ZCalcParserLib
