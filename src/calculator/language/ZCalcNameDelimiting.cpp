#include "calculator/language/ZCalcNameDelimiting.h"

#include <cstring>

namespace ZCalcParserLib {

namespace {
// U+00B9, U+00B2, U+00B3 and U+2070-U+207F in UTF-8.
bool ContainsSuperscriptDigit(const unsigned char *p) {
    for (; *p != 0; ++p) {
        if (p[0] == 0xC2 && (p[1] == 0xB9 || p[1] == 0xB2 || p[1] == 0xB3))
            return true;
        if (p[0] == 0xE2 && p[1] == 0x81 && p[2] >= 0xB0 && p[2] <= 0xBF)
            return true;
    }
    return false;
}
} // namespace

DelimiterUse::Enum NameRequiresDelimiter(const char *name) {
    if (name == nullptr)
        return DelimiterUse::Bare;
    if (name[0] == '"') {
        const char *closing = std::strchr(name + 1, '"');
        if (closing != nullptr && closing[1] == '\0')
            return DelimiterUse::Bare;
    }
    if (std::strpbrk(name, "+-*/^><=") != nullptr)
        return DelimiterUse::HasOperator;
    if (std::strchr(name, ' ') != nullptr || (name[0] >= '0' && name[0] <= '9'))
        return DelimiterUse::Quoted;
    // TODO: a built-in function's name needs quotes as well; that check asks the calculation
    // manager's parser, which registers the functions.
    if (ContainsSuperscriptDigit(reinterpret_cast<const unsigned char *>(name)))
        return DelimiterUse::Quoted;
    return DelimiterUse::Bare;
}

bool KeepDelimitersForDelimitedString(const char *text) {
    return text != nullptr && std::strchr(text, '_') != nullptr;
}

} // namespace ZCalcParserLib
