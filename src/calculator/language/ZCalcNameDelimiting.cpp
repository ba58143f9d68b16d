/*
 * Decides whether a name needs quotes to be read back as one name, and rewrites the typed left
 * side of an assignment accordingly. LHSRequiresDelimiterAndOrTrim finds that side, strips its
 * blanks and classifies the name; the offsets it returns are those GetDelimitedString and
 * GetTrimmedString take, and both build their copy in Compose. The classification also depends on
 * the shared manager parser: while none is set, names of built-in functions are not recognised.
 */
#include "calculator/language/ZCalcNameDelimiting.h"

#include "calculator/language/ZCalcParser.h"
#include "calculator/language/ZCalcSymbol.h"

#include <cctype>
#include <cstring>
#include <string>

namespace ZCalcParserLib {

namespace {
// U+00B9, U+00B2, U+00B3 and U+2070-U+207F in UTF-8.
bool ContainsSuperscriptDigit(const unsigned char *p) {
    for (; *p != 0; ++p) {
        // Checked left to right, so a text ending in the middle of a sequence stops at its
        // terminator and nothing past it is read.
        if (p[0] == 0xC2 && (p[1] == 0xB9 || p[1] == 0xB2 || p[1] == 0xB3))
            return true;
        if (p[0] == 0xE2 && p[1] == 0x81 && p[2] >= 0xB0 && p[2] <= 0xBF)
            return true;
    }
    return false;
}
// Not owned here: whoever sets it must reset it before the parser is destroyed, or the next name
// check would use a dead pointer.
ZCalcParser *gManagerParser = nullptr;
} // namespace

void SetManagerParser(ZCalcParser *parser) {
    gManagerParser = parser;
}

ZCalcParser *ManagerParser() {
    return gManagerParser;
}

DelimiterUse::Enum NameRequiresDelimiter(const char *name) {
    if (name == nullptr)
        return DelimiterUse::Bare;
    // A name already in quotes needs no more, provided its second quote is the last character.
    if (name[0] == '"') {
        const char *closing = std::strchr(name + 1, '"');
        if (closing != nullptr && closing[1] == '\0')
            return DelimiterUse::Bare;
    }
    // Tested before blanks and digits, so a b+c reports HasOperator and not Quoted; the MathML for
    // an assignment's target tells the two apart.
    if (std::strpbrk(name, "+-*/^><=") != nullptr)
        return DelimiterUse::HasOperator;
    if (std::strchr(name, ' ') != nullptr || (name[0] >= '0' && name[0] <= '9'))
        return DelimiterUse::Quoted;
    if (name[0] == '\0')
        return DelimiterUse::Bare;
    if (gManagerParser != nullptr) {
        // A function's name would be read as a call.
        const symbol *function = gManagerParser->LookupFunction(name);
        if (function != nullptr && function->stype == SymbolType::SymBuiltInFunction)
            return DelimiterUse::Quoted;
    }
    if (ContainsSuperscriptDigit(reinterpret_cast<const unsigned char *>(name)))
        return DelimiterUse::Quoted;
    return DelimiterUse::Bare;
}

bool HoldsNonNameCharacter(const char *name) {
    if (name == nullptr || name[0] == '\0')
        return false;
    // A bare name starts with a letter. A leading digit is not reported here but by
    // NameRequiresDelimiter.
    if (name[0] == '_' || name[0] == '.')
        return true;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != 0; ++p) {
        const unsigned char c = *p;
        const bool nameChar = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '.';
        if (!nameChar)
            return true;
    }
    return false;
}

bool FindLHSLength(const char *text, int &length) {
    if (text == nullptr || text[0] == '\0')
        return false;
    // Checked first so that an equals sign inside the quotes is not taken for the assignment:
    // "a=b"=3 gives length 5, quotes included.
    if (text[0] == '"') {
        const char *closing = std::strchr(text + 1, '"');
        if (closing != nullptr && closing[1] == '=') {
            length = static_cast<int>(closing + 1 - text);
            return true;
        }
    }
    for (const char *p = text; (p = std::strchr(p, '=')) != nullptr;) {
        if (p[1] == '=') {
            while (*p == '=')
                ++p; // a comparison
            continue;
        }
        if (p > text && (p[-1] == '<' || p[-1] == '>')) {
            ++p; // <= and >= compare; they assign nothing
            continue;
        }
        length = static_cast<int>(p - text);
        return true;
    }
    return false;
}

// Sets start and end even when it returns false. A side of blanks only gives start equal to end,
// an empty name.
bool RequiresLHSTrimming(const char *text, int length, int &start, int &end) {
    start = 0;
    end = length;
    if (text == nullptr || length <= 0)
        return false;
    // ASCII white space: the C library's class of bytes >= 0x80 depends on the locale.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return start != 0 || end != length;
}

// For a side of two blanks, a b and one blank before =3, length is 6, start 2, end 5, trim true
// and the result Quoted. Without an assignment it returns Bare and trim is false.
DelimiterUse::Enum LHSRequiresDelimiterAndOrTrim(const char *text, int &length, bool &trim, int &start, int &end) {
    trim = false;
    start = end = 0;
    if (!FindLHSLength(text, length))
        return DelimiterUse::Bare;
    trim = RequiresLHSTrimming(text, length, start, end);
    const std::string name(text + start, static_cast<size_t>(end - start));
    return NameRequiresDelimiter(name.c_str());
}

namespace {
// Bytes between end and length, the trailing blanks, are dropped, and the copy goes on at the
// equals sign. Length 0 copies the text unchanged, apart from the optional newline.
char *Compose(const char *text, int length, int start, int end, bool newline, bool quote) {
    if (text == nullptr)
        return nullptr;
    std::string out;
    if (length > 0) {
        if (quote)
            out += '"';
        out.append(text + start, static_cast<size_t>(end - start));
        if (quote)
            out += '"';
    }
    const size_t total = std::strlen(text);
    if (length >= 0 && static_cast<size_t>(length) <= total)
        out += text + length;
    if (newline)
        out += '\n';
    char *copy = new char[out.size() + 1];
    std::memcpy(copy, out.c_str(), out.size() + 1);
    return copy;
}
} // namespace

char *GetDelimitedString(const char *text, int length, int start, int end, bool newline) {
    return Compose(text, length, start, end, newline, true);
}

char *GetTrimmedString(const char *text, int length, int start, int end, bool newline) {
    return Compose(text, length, start, end, newline, false);
}

bool KeepDelimitersForDelimitedString(const char *text) {
    return text != nullptr && std::strchr(text, '_') != nullptr;
}

} // namespace ZCalcParserLib
