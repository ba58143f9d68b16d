/*
 * Owns symbols in a table keyed by a copy of their name, and builds and frees the symbol records
 * themselves. Look-ups wrap the caller's text without copying it, while insertions store a deep
 * copy, so a key does not depend on the life of a symbol's name. An entry leaves the table before
 * its symbol is destroyed, whereas the RemoveSymbol overloads hand the symbol back alive. Walking
 * with NextSymbol uses a snapshot kept in the container, so the table may change between steps.
 */
#include "calculator/language/ZCalcSymbolContainer.h"

#include "calculator/language/ZCalcNameDelimiting.h"
#include "calculator/language/ZCalcNodeHelper.h"

#include "data/core/ZDataIdentifiers.h"

#include <cstdio>
#include <cstring>

using namespace ZCalcParserLib;

namespace {

// Copies exactly length bytes and adds the terminator, so text may be a piece of a longer string.
// The array form of new matches the delete[] in FreeSymbolData.
char *CopyText(const char *text, size_t length) {
    char *copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

QByteArray KeyOf(const char *name) {
    return QByteArray(name); // a deep copy: the table keeps its keys
}

} // namespace

ZCalcSymbolContainer::~ZCalcSymbolContainer() {
    ClearSymbols();
}

void ZCalcSymbolContainer::ClearSymbols() {
    // The loop walks a copy, so removing entries from mTable does not disturb the iterator.
    const Table snapshot = mTable;
    for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
        mTable.remove(it.key());
        DestroySymbol(it.value());
    }
}

symbol *ZCalcSymbolContainer::Lookup(const char *name) const {
    if (name == nullptr)
        return nullptr;
    return mTable.value(QByteArray::fromRawData(name, static_cast<int>(std::strlen(name))), nullptr);
}

// created becomes true only when a new symbol enters the table; a null name, a found symbol and a
// miss without create leave it false.
symbol *ZCalcSymbolContainer::Lookup(const char *name, bool create, bool &created) {
    created = false;
    if (name == nullptr)
        return nullptr;
    if (symbol *stored = Lookup(name))
        return stored;
    if (!create)
        return nullptr;
    symbol *s = CreateSymbol(name);
    mTable.insert(KeyOf(name), s);
    created = true;
    return s;
}

// The new symbol is in no table yet: the caller holds it until it is inserted or destroyed.
symbol *ZCalcSymbolContainer::CreateSymbol(const char *name) {
    symbol *s = new symbol;
    PrepareSymbol(s, name);
    return s;
}

// Overwrites every field without freeing anything, so the record must not own data yet. The
// undefined type makes FreeSymbolData release only the name until another type is set.
void ZCalcSymbolContainer::PrepareSymbol(symbol *record, const char *name) {
    if (record == nullptr)
        return;
    record->stype = SymbolType::SymUndefined;
    record->scope = -1;
    record->delimiterUse = DelimiterUse::Bare;
    record->name = name != nullptr ? CopyText(name, std::strlen(name)) : nullptr;
    record->languageId = 0;
    record->isDataSource = 0;
    record->counterpart = nullptr;
    record->value = 0.0;
    record->definition = nullptr;
    record->dependencies = nullptr;
    record->dataSourceId = ZData::NullDataSourceID;
}

void ZCalcSymbolContainer::DestroySymbol(symbol *s) {
    if (s == nullptr)
        return;
    FreeSymbolData(s);
    delete s;
}

// Frees what s owns but not the record. The type selects which union members are live, so it must
// still match the stored data: for a built-in function the same slots hold a function type and an
// argument count, which must not be freed as pointers.
void ZCalcSymbolContainer::FreeSymbolData(symbol *s) {
    if (s == nullptr)
        return;
    switch (s->stype) {
    case SymbolType::SymModelRangeData:
    case SymbolType::SymSensorData:
    case SymbolType::SymTimeData:
    case SymbolType::SymCalculationData:
    case SymbolType::SymUserEnteredData:
    case SymbolType::SymOtherData:
        ZCalcNodeHelper::DestroySymbolList(s->dependencies);
        break;
    case SymbolType::SymDeclared:
    case SymbolType::SymConstant:
    case SymbolType::SymVariable:
    case SymbolType::SymIndexedParameter:
        // A data source's symbol only borrows its definition, but its dependency list is still its
        // own.
        if (!s->isDataSource)
            ZCalcNodeHelper::DestroyCalcNode(s->definition, true);
        ZCalcNodeHelper::DestroySymbolList(s->dependencies);
        break;
    case SymbolType::SymUserFunction: {
        // The body's declaration node would free the parameter list again: detach it first.
        symlist *parameters = s->dependencies;
        s->dependencies = nullptr;
        ZCalcNodeHelper::DestroyCalcNode(s->definition, true);
        ZCalcNodeHelper::DestroySymbolList(parameters);
        break;
    }
    case SymbolType::SymUndefined:
    case SymbolType::SymInputValue:
    case SymbolType::SymBuiltInFunction:
    case SymbolType::SymInvalidatedData:
        break;
    }
    s->definition = nullptr;
    s->dependencies = nullptr;
    delete[] s->name;
    s->name = nullptr;
    // The partner's link is cleared only if it points back here, so a partner paired with another
    // symbol keeps that pairing.
    if (s->counterpart != nullptr && s->counterpart->counterpart == s)
        s->counterpart->counterpart = nullptr;
}

// Tells whether a snapshot entry is still current, with the same pointer under the same name.
// Pointers are compared, never followed, so the symbol may have been destroyed meanwhile.
bool ZCalcSymbolContainer::HoldsEntry(Table::const_iterator entry) const {
    const auto stored = mTable.constFind(entry.key());
    return stored != mTable.constEnd() && stored.value() == entry.value();
}

// The table takes over s and destroys a different symbol stored under the same name. On null, s
// was nameless or null and nothing changed.
symbol *ZCalcSymbolContainer::AddSymbol(symbol *s) {
    if (s == nullptr || s->name == nullptr)
        return nullptr;
    const QByteArray key = KeyOf(s->name);
    const auto stored = mTable.constFind(key);
    if (stored != mTable.constEnd()) {
        if (stored.value() == s)
            return s; // already stored: replacing it with itself would destroy it
        symbol *old = stored.value();
        mTable.remove(key);
        DestroySymbol(old);
    }
    mTable.insert(key, s);
    return s;
}

symbol *ZCalcSymbolContainer::RemoveSymbol(symbol *s) {
    return s != nullptr ? RemoveSymbol(s->name) : nullptr;
}

// Ownership passes to the caller, who must destroy the symbol or add it again; null when the name
// is not stored.
symbol *ZCalcSymbolContainer::RemoveSymbol(const char *name) {
    if (name == nullptr)
        return nullptr;
    return mTable.take(QByteArray::fromRawData(name, static_cast<int>(std::strlen(name))));
}

// The table is keyed by name, so finding an id takes a scan; the first match is taken out and
// handed over undestroyed.
symbol *ZCalcSymbolContainer::RemoveSymbol(const ExperimentUID &id) {
    for (auto it = mTable.begin(); it != mTable.end(); ++it) {
        if (it.value()->dataSourceId == id) {
            symbol *s = it.value();
            mTable.erase(it);
            return s;
        }
    }
    return nullptr;
}

// destroy decides only when the table has no entry under s's name; with such an entry s is
// destroyed whatever was passed.
void ZCalcSymbolContainer::DeleteSymbol(symbol *s, bool destroy) {
    if (s == nullptr)
        return;
    if (s->name != nullptr) {
        const auto stored = mTable.find(QByteArray::fromRawData(s->name, static_cast<int>(std::strlen(s->name))));
        if (stored != mTable.end()) {
            // Another symbol of that name stays: only s's own entry may go with it.
            if (stored.value() == s)
                mTable.erase(stored);
            destroy = true;
        }
    }
    if (destroy)
        DestroySymbol(s);
}

// Appends to ids without clearing it; symbols sharing an id add it once each.
void ZCalcSymbolContainer::GetSymbolDataSourceIDs(QList<ExperimentUID> &ids) const {
    for (const symbol *s : mTable) {
        if (s->dataSourceId != ZData::NullDataSourceID)
            ids.append(s->dataSourceId);
    }
}

// Pass null to start, then the symbol returned last; another pointer ends with null. The position
// lives in the container, so starting a second walk abandons the first. Symbols added during a
// walk are not visited, and removed or replaced ones are skipped.
symbol *ZCalcSymbolContainer::NextSymbol(symbol *previous) {
    if (previous == nullptr) {
        mSnapshot = mTable;
        mNext = mSnapshot.constBegin();
    } else if (previous != mLastReturned) {
        return nullptr;
    }
    while (mNext != mSnapshot.constEnd() && !HoldsEntry(mNext))
        ++mNext;
    if (mNext == mSnapshot.constEnd()) {
        mLastReturned = nullptr;
        return nullptr;
    }
    mLastReturned = mNext.value();
    // Stepping on now lets the caller delete the returned symbol before the next call, which only
    // compares its address.
    ++mNext;
    return mLastReturned;
}

// A maximum of 0 means no limit. Nameless symbols are skipped and do not count towards the limit
// or the result.
unsigned int ZCalcSymbolContainer::ListSymbols(unsigned int maximum) const {
    const unsigned int limit = maximum != 0 ? maximum : GetNumSymbols();
    std::printf("Inside listSymbols; find up to %d symbols\n", static_cast<int>(limit));
    unsigned int written = 0;
    for (auto it = mTable.constBegin(); it != mTable.constEnd() && written < limit; ++it) {
        const symbol *s = it.value();
        if (s->name == nullptr)
            continue;
        std::printf("%3d: %s ( stype = %d, ftype = %d, value = %f ) ref:", static_cast<int>(written), s->name,
                    static_cast<int>(s->stype), static_cast<int>(s->ftype), s->value);
        // A built-in function keeps its argument count in this slot, so there is no list to
        // follow.
        if (s->stype != SymbolType::SymBuiltInFunction) {
            for (const symlist *cell = s->dependencies; cell != nullptr; cell = cell->next)
                std::printf("%s ", cell->sym != nullptr && cell->sym->name != nullptr ? cell->sym->name : "");
        }
        std::printf("\n");
        ++written;
    }
    std::fflush(stdout);
    return written;
}

// Returns a new[] copy the caller must free, or null when text stays the name as it is; use is set
// in both cases. Two forms convert: a quoted name loses its quotes, and digits after a single
// underscore become subscripts.
char *ZCalcSymbolContainer::GetConvertedSymbol(const char *text, DelimiterUse::Enum &use) {
    use = DelimiterUse::Bare;
    if (text == nullptr)
        return nullptr;
    const size_t length = std::strlen(text);
    if (text[0] == '"') {
        // The length test comes first because a lone quote is both first and last character and
        // would pass as closed.
        if (length < 2 || text[length - 1] != '"' || KeepDelimitersForDelimitedString(text))
            return nullptr;
        // Empty quotes convert to no name at all: the quoted text itself stays the name.
        if (length == 2)
            return nullptr;
        char *inner = CopyText(text + 1, length - 2);
        use = NameRequiresDelimiter(inner);
        // Quoted for a character such as "&" too: written bare, the name would split when read.
        if (use == DelimiterUse::Bare && HoldsNonNameCharacter(inner))
            use = DelimiterUse::Quoted;
        return inner;
    }
    const char *underscore = std::strchr(text, '_');
    // Only a single underscore can introduce a subscript, so a_1_2 stays unchanged.
    if (underscore == nullptr || std::strchr(underscore + 1, '_') != nullptr) {
        if (length > 1 && std::strchr(text + 1, ' ') != nullptr)
            use = DelimiterUse::Quoted;
        return nullptr;
    }
    // For v_12 the stem is 1 and digits is 2, giving a buffer of 1 + 6 + 1 = 8 bytes: v, two
    // three-byte subscripts and the terminator. With no digits, as in v_, the underscore is simply
    // dropped.
    const size_t stem = static_cast<size_t>(underscore - text);
    const size_t digits = length - stem - 1;
    // A lone underscore would convert to the empty name, which no document can hold: it stays.
    if (stem == 0 && digits == 0)
        return nullptr;
    for (size_t i = 0; i < digits; ++i) {
        if (underscore[1 + i] < '0' || underscore[1 + i] > '9')
            return nullptr;
    }
    // Each digit d becomes U+2080 + d: E2 82 80+d.
    char *converted = new char[stem + 3 * digits + 1];
    std::memcpy(converted, text, stem);
    char *out = converted + stem;
    for (size_t i = 0; i < digits; ++i) {
        *out++ = '\xE2';
        *out++ = '\x82';
        *out++ = static_cast<char>(0x80 + (underscore[1 + i] - '0'));
    }
    *out = '\0';
    return converted;
}
