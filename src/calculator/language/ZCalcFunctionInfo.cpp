/*
 * Answers questions about the function table by row or by type, and keeps display names that take
 * precedence over the table's. Lookups by type go through GetFunctionIndex, whose answer for an
 * unknown type is the table size; the getters by row turn that into a neutral result, so the two
 * can be chained unchecked. Localized names are returned through one shared buffer, so the next
 * localized lookup overwrites the text, while table names stay put.
 */
#include "calculator/language/ZCalcFunctionInfo.h"

#include <QDebug>

#include <cstring>

using namespace ZCalcParserLib;

namespace {
// ASCII only: letter names are ASCII, and the C library's version follows the process locale.
bool EqualsIgnoringAsciiCase(const char *a, const char *b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        const char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
        if (x != y)
            return false;
    }
    // The loop stops at the end of the shorter string, so the names match only if both ended: "pi"
    // against "PIE" compares the terminator with 'E' and fails.
    return *a == *b;
}
} // namespace

void ZCalcFunctionInfo::SetLanguageID(quint16 primary, quint16 subLanguage) {
    // Masking drops excess bits instead of letting them spill into the other field. Primary 9 with
    // sub-language 1 gives 9 + 1024 = 1033.
    mLanguageId = static_cast<quint16>((primary & 0x3FF) | ((subLanguage & 0x3F) << 10));
}

unsigned int ZCalcFunctionInfo::GetFunctionIndex(FuncType::Enum type) const {
    for (unsigned int row = 0; row < FunctionTokenCount; ++row) {
        // Rows need not be sorted by type; if two shared a type, the first would win.
        if (FunctionTokens[row].type == type)
            return row;
    }
    return FunctionTokenCount;
}

FuncType::Enum ZCalcFunctionInfo::GetFunctionType(unsigned int row) const {
    return row < FunctionTokenCount ? FunctionTokens[row].type : FuncType::None;
}

ProcessingKind::Enum ZCalcFunctionInfo::GetProcessingType(unsigned int row) const {
    return row < FunctionTokenCount ? FunctionTokens[row].processing : ProcessingKind::Output;
}

bool ZCalcFunctionInfo::RequiresTransform(unsigned int row) const {
    if (row >= FunctionTokenCount)
        return false;
    const ProcessingKind::Enum kind = FunctionTokens[row].processing;
    // Relies on the order of the enumerators: a kind inserted between Range and Smoothing would
    // count as needing a transform.
    return kind >= ProcessingKind::Range && kind <= ProcessingKind::Smoothing;
}

const char *ZCalcFunctionInfo::GetFunctionName(unsigned int row) {
    if (row >= FunctionTokenCount)
        return nullptr;
    if (const char *localized = GetLocalizedFunctionName(FunctionTokens[row].type))
        return localized;
    return FunctionTokens[row].name;
}

const char *ZCalcFunctionInfo::GetFunctionName(FuncType::Enum type) {
    // Localized names are not checked against the table, so a type without a row can still have
    // one.
    if (const char *localized = GetLocalizedFunctionName(type))
        return localized;
    const unsigned int row = GetFunctionIndex(type);
    return row < FunctionTokenCount ? FunctionTokens[row].name : nullptr;
}

const char *ZCalcFunctionInfo::GetLocalizedFunctionName(FuncType::Enum type) {
    const auto found = mLocalizedNames.constFind(type);
    if (found == mLocalizedNames.constEnd())
        return nullptr;
    // LocalizeFunctionName keeps every stored name within the buffer.
    const QByteArray utf8 = found->toUtf8();
    std::memcpy(mNameBuffer, utf8.constData(), static_cast<size_t>(utf8.size()));
    // toUtf8's size leaves out the terminator; a name of 127 bytes puts it at index 127, the
    // buffer's last element.
    mNameBuffer[utf8.size()] = '\0';
    return mNameBuffer;
}

int ZCalcFunctionInfo::GetFunctionArgCount(unsigned int row) const {
    return row < FunctionTokenCount ? FunctionTokens[row].argCount : 0;
}

int ZCalcFunctionInfo::GetFunctionArgCount(FuncType::Enum type) const {
    return GetFunctionArgCount(GetFunctionIndex(type));
}

ArgType::Enum ZCalcFunctionInfo::GetFunctionArgType(unsigned int row, unsigned int argument) const {
    if (row >= FunctionTokenCount || argument >= static_cast<unsigned int>(FunctionTokens[row].argCount))
        return ArgType::NoArgument;
    // The clamp keeps the index inside the four entries; a fifth argument would get the fourth's
    // type.
    return FunctionTokens[row].args[argument < 3 ? argument : 3];
}

ArgType::Enum ZCalcFunctionInfo::GetFunctionReturnType(unsigned int row) const {
    return row < FunctionTokenCount ? FunctionTokens[row].returns : ArgType::NoArgument;
}

const char *ZCalcFunctionInfo::GetFunctionMML(FuncType::Enum type) const {
    const unsigned int row = GetFunctionIndex(type);
    if (row >= FunctionTokenCount)
        return nullptr;
    const FunctionToken &token = FunctionTokens[row];
    // An absent entity is an empty string, not null: a null mathML in a row would be dereferenced
    // here.
    return token.mathML[0] != '\0' ? token.mathML : token.name;
}

bool ZCalcFunctionInfo::LocalizeFunctionName(FuncType::Enum type, const QString &name) {
    // The limit counts bytes, not characters: 64 letters of two bytes each make 128 and are
    // refused, and an earlier name for the type then stays.
    if (name.toUtf8().size() > MaxLocalizedNameBytes) {
        qWarning() << "ZCalcFunctionInfo::LocalizeFunctionName: name too long for function" << type;
        return false;
    }
    mLocalizedNames.insert(type, name);
    return true;
}

const char *ZCalcFunctionInfo::GetGreekSymbolAsUTF8(const char *name) const {
    if (name == nullptr)
        return nullptr;
    for (const GreekSymbol &letter : GreekSymbols) {
        // An alternative name replaces the plain one for matching; it is not tried in addition.
        const char *compared = letter.alternativeName != nullptr ? letter.alternativeName : letter.name;
        // The exact test must come first, since the looser one also accepts an exact match and
        // would answer upper case for it. For a letter named "alpha", "Alpha" and "ALPHA" both
        // give upper case.
        if (std::strcmp(name, compared) == 0)
            return letter.lower;
        if (EqualsIgnoringAsciiCase(name, compared))
            return letter.upper;
    }
    return nullptr;
}
