#pragma once

#include "calculator/language/ZCalcFunctionTable.h"

#include <QHash>
#include <QString>

// Read access to the function table and the Greek letters, plus the localized display names of
// functions. The calculation manager owns the one instance; the parser, validator, evaluator and
// text generators read it on the calculator's thread.
class ZCalcFunctionInfo {
public:
    ZCalcFunctionInfo() = default;
    ZCalcFunctionInfo(const ZCalcFunctionInfo &) = delete;
    ZCalcFunctionInfo &operator=(const ZCalcFunctionInfo &) = delete;

    // Primary language in the low 10 bits, sub-language (6 bits) above.
    quint16 GetLanguageID() const { return mLanguageId; }
    void SetLanguageID(quint16 primary, quint16 subLanguage);
    unsigned int GetFunctionCount() const { return FunctionTokenCount; }
    unsigned int GetGreekCount() const { return GreekSymbolCount; }

    // The row of the type; the function count when no row has it.
    unsigned int GetFunctionIndex(ZCalcParserLib::FuncType::Enum type) const;
    // FuncType::None past the table.
    ZCalcParserLib::FuncType::Enum GetFunctionType(unsigned int row) const;
    ZCalcParserLib::ProcessingKind::Enum GetProcessingType(unsigned int row) const;
    bool RequiresTransform(unsigned int row) const;
    // The localized name when one is set, else the table name; null past the table.
    const char *GetFunctionName(unsigned int row);
    const char *GetFunctionName(ZCalcParserLib::FuncType::Enum type);
    // Null when the type has no localized name; else valid until the next call.
    const char *GetLocalizedFunctionName(ZCalcParserLib::FuncType::Enum type);
    int GetFunctionArgCount(unsigned int row) const;
    int GetFunctionArgCount(ZCalcParserLib::FuncType::Enum type) const;
    // 0 past the table or past the row's argument count.
    ZCalcParserLib::ArgType::Enum GetFunctionArgType(unsigned int row, unsigned int argument) const;
    ZCalcParserLib::ArgType::Enum GetFunctionReturnType(unsigned int row) const;
    // The MathML entity, or the unlocalized name where the row has none; null for no row.
    const char *GetFunctionMML(ZCalcParserLib::FuncType::Enum type) const;
    // Refused (false) for a name over 127 bytes of UTF-8, which the name buffer cannot hold.
    bool LocalizeFunctionName(ZCalcParserLib::FuncType::Enum type, const QString &name);
    // Exact name: lower case; otherwise a case-insensitive name: upper case; else null.
    const char *GetGreekSymbolAsUTF8(const char *name) const;

    static constexpr int MaxLocalizedNameBytes = 127;

private:
    quint16 mLanguageId = 0;
    char mNameBuffer[MaxLocalizedNameBytes + 1] = {};
    QHash<int, QString> mLocalizedNames;
};
