#pragma once

#include "calculator/language/ZCalcParserLibDefs.h"

#include "base/core/ExperimentUID.h"

struct ASTNode;
struct symlist;

// A name an expression can mention. Plain record, created and destroyed only through
// ZCalcSymbolContainer; the table that holds it owns it, trees only point at it. What it owns
// besides its name depends on its type (ZCalcSymbolContainer::FreeSymbolData).
struct symbol {
    ZCalcParserLib::SymbolType::Enum stype;
    qint32 scope; // ZCalcParserLib::ScopeType of the creating container; -1 none
    ZCalcParserLib::DelimiterUse::Enum delimiterUse;
    char *name; // owned UTF-8 copy
    quint16 languageId; // function symbols: the language of this form of the name
    quint8 isDataSource; // a repository data source's symbol; does not own its definition
    symbol *counterpart;
    double value; // NaN when no value is available
    union {
        ASTNode *definition; // assignment root, or a user function's body
        ZCalcParserLib::FuncType::Enum ftype; // built-in functions
    };
    union {
        symlist *dependencies; // referred symbols, or a user function's parameters
        quint32 argCount; // built-in functions
    };
    ExperimentUID dataSourceId;
};

// Singly linked list of symbols; each cell owns the next, never the symbol.
struct symlist {
    symbol *sym;
    symlist *next;
};

namespace ZCalcParserLib {
// The symbols s refers to; null for a built-in function, whose slot holds its argument count.
inline symlist *DependencyList(const symbol *s) {
    return s != nullptr && s->stype != SymbolType::SymBuiltInFunction ? s->dependencies : nullptr;
}
} // namespace ZCalcParserLib

namespace ZCalcParserLib {
// Evaluating workers read the value and type of the symbols a tree mentions while the calculator
// thread defines and redefines them: those two fields are read and written whole (relaxed atomic
// accesses), never torn.
inline double SymbolValue(const symbol *s) {
    double value;
    __atomic_load(&s->value, &value, __ATOMIC_RELAXED);
    return value;
}
inline void SetSymbolValue(symbol *s, double value) { __atomic_store(&s->value, &value, __ATOMIC_RELAXED); }
inline SymbolType::Enum SymbolTypeOf(const symbol *s) {
    SymbolType::Enum type;
    __atomic_load(&s->stype, &type, __ATOMIC_RELAXED);
    return type;
}
inline void SetSymbolType(symbol *s, SymbolType::Enum type) { __atomic_store(&s->stype, &type, __ATOMIC_RELAXED); }
} // namespace ZCalcParserLib
