/*
 * Checks the table that owns the symbols of the expression language: how they are found, replaced,
 * removed and freed, and how typed names become stored ones. The table owns a symbol once it is
 * added; RemoveSymbol hands it back to the caller, who then destroys it, while DeleteSymbol may
 * destroy it itself. A walk with NextSymbol keeps its place in the table, so it depends on the
 * order of calls. Several checks on ownership show a mistake only when the tests run under a
 * memory checker. The last tests cover the conversion of names and the need for quotes.
 */
#include "calculator/language/ZCalcSymbolContainer.h"

#include "calculator/language/ZCalcNameDelimiting.h"

#include "CalcTrees.h"
#include "base/PythonRunner.h"

#include "data/core/ZDataIdentifiers.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QUuid>

#include <cstring>
#include <memory>

using namespace ZCalcParserLib;
using namespace CalcTrees;

namespace {
struct TextDeleter {
    // The converted name is an array that the caller owns, so it needs delete[] and not the plain
    // delete of a default unique_ptr.
    void operator()(char *text) const { delete[] text; }
};
using Text = std::unique_ptr<char, TextDeleter>;
} // namespace

TEST(ZCalcSymbolContainer, LookupCreatesOnceAndKeysByBytes) {
    ZCalcSymbolContainer table;
    bool created = false;
    symbol *x = table.Lookup("x", true, created);
    ASSERT_NE(x, nullptr);
    // The created flag tells a new symbol from one that was found: true on the first lookup of x,
    // false on the second, which returns the same pointer.
    EXPECT_TRUE(created);
    EXPECT_EQ(x->stype, SymbolType::SymUndefined);
    EXPECT_EQ(x->scope, -1);
    EXPECT_EQ(x->dataSourceId, ZData::NullDataSourceID);
    EXPECT_EQ(table.Lookup("x", true, created), x);
    EXPECT_FALSE(created);
    // Names differ by case, and a lookup that may not create leaves the table as it was, hence the
    // count of 1 at the end.
    EXPECT_EQ(table.Lookup("X"), nullptr);
    EXPECT_EQ(table.Lookup("X", false, created), nullptr);
    EXPECT_EQ(table.Lookup("x"), x);
    EXPECT_EQ(table.GetNumSymbols(), 1u);
}

TEST(ZCalcSymbolContainer, AddRemoveAndDelete) {
    ZCalcSymbolContainer table;
    symbol *first = table.AddSymbol(ZCalcSymbolContainer::CreateSymbol("k"));
    // A symbol made by CreateSymbol belongs to the caller until AddSymbol takes it. Adding one
    // under a name already in use replaces the old one, so pointers to the old symbol are invalid
    // from then on.
    symbol *second = ZCalcSymbolContainer::CreateSymbol("k");
    EXPECT_EQ(table.AddSymbol(second), second); // the first k is destroyed (ASan would see a leak)
    EXPECT_EQ(table.GetNumSymbols(), 1u);
    EXPECT_EQ(table.Lookup("k"), second);
    EXPECT_EQ(table.AddSymbol(second), second); // the stored symbol again: nothing happens
    EXPECT_EQ(table.Lookup("k"), second);
    EXPECT_STREQ(second->name, "k");
    (void)first;

    symbol *nameless = ZCalcSymbolContainer::CreateSymbol(nullptr);
    // A symbol without a name has no key and is refused. The null result means that the table did
    // not take it, so it still has to be destroyed here.
    EXPECT_EQ(table.AddSymbol(nameless), nullptr);
    EXPECT_EQ(table.AddSymbol(nullptr), nullptr);
    ZCalcSymbolContainer::DestroySymbol(nameless);

    symbol *removed = table.RemoveSymbol("k");
    EXPECT_EQ(removed, second);
    EXPECT_EQ(table.GetNumSymbols(), 0u);
    EXPECT_EQ(table.RemoveSymbol("k"), nullptr);
    // With false, a symbol whose name is not in the table is left alone. With true, it is
    // destroyed even though the table no longer holds it.
    table.DeleteSymbol(removed, false); // not in the table: stays alive
    EXPECT_STREQ(removed->name, "k");
    table.DeleteSymbol(removed, true);

    bool created = false;
    symbol *stored = table.Lookup("m", true, created);
    table.DeleteSymbol(stored, false); // in the table: entry removed, symbol destroyed
    EXPECT_EQ(table.GetNumSymbols(), 0u);

    // A same-named stranger is destroyed; the stored symbol of that name stays.
    symbol *kept = table.AddSymbol(ZCalcSymbolContainer::CreateSymbol("n"));
    // Unlike the removed k above, this symbol shares its name with a stored one, and then it is
    // destroyed even with false. The caller must not use it afterwards.
    table.DeleteSymbol(ZCalcSymbolContainer::CreateSymbol("n"), false);
    EXPECT_EQ(table.Lookup("n"), kept);
}

TEST(ZCalcSymbolContainer, RemoveByDataSourceAndListIds) {
    ZCalcSymbolContainer table;
    bool created = false;
    const ExperimentUID id(QUuid::createUuid());
    table.Lookup("a", true, created);
    // Symbol a keeps the null id it was created with, so it must not appear in the list of ids
    // below.
    table.Lookup("b", true, created)->dataSourceId = id;
    QList<ExperimentUID> ids;
    table.GetSymbolDataSourceIDs(ids);
    EXPECT_EQ(ids, QList<ExperimentUID>{id});
    // The symbol found by its id leaves the table, so a second call finds nothing and the caller
    // has to destroy it.
    symbol *b = table.RemoveSymbol(id);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->name, "b");
    EXPECT_EQ(table.RemoveSymbol(id), nullptr);
    ZCalcSymbolContainer::DestroySymbol(b);
}

TEST(ZCalcSymbolContainer, WalkSurvivesChangesAndNeverYieldsDestroyedSymbols) {
    ZCalcSymbolContainer table;
    bool created = false;
    // A null argument starts a walk; on an empty table it ends at once.
    EXPECT_EQ(table.NextSymbol(nullptr), nullptr);
    for (const char *name : {"a", "b", "c", "d", "e"})
        table.Lookup(name, true, created);

    // Removing the current symbol neither ends nor skips the walk.
    QSet<QByteArray> seen;
    for (symbol *s = table.NextSymbol(nullptr); s != nullptr;) {
        seen.insert(s->name);
        // This happens once, at the second symbol. The set copies the names, so they stay usable
        // after the symbol is destroyed.
        if (seen.size() == 2) {
            symbol *current = table.RemoveSymbol(s);
            // The next symbol is fetched while the removed one still exists, because the walk goes
            // on from its pointer. Destroying it first would pass a dangling pointer.
            symbol *next = table.NextSymbol(current);
            ZCalcSymbolContainer::DestroySymbol(current);
            s = next;
            table.Lookup("late", true, created); // added during the walk: not yielded
            continue;
        }
        s = table.NextSymbol(s);
    }
    EXPECT_EQ(seen.size(), 5);
    EXPECT_FALSE(seen.contains("late"));

    // Symbols destroyed ahead of the walk are skipped, never handed out.
    symbol *first = table.NextSymbol(nullptr);
    // The order of the walk is not assumed. One of the names was removed above and gives null
    // here, and the symbol the walk already stands on is left out, so four symbols remain.
    QList<symbol *> rest;
    for (const char *name : {"a", "b", "c", "d", "e", "late"}) {
        symbol *s = table.Lookup(name);
        if (s != nullptr && s != first)
            rest.append(s);
    }
    // Five symbols are in the table at this point: four of the first five and late. Deleting two
    // leaves three, so the walk must give the first one and two more.
    table.DeleteSymbol(rest.takeLast(), true);
    table.DeleteSymbol(rest.takeLast(), true);
    int yielded = 1;
    for (symbol *s = table.NextSymbol(first); s != nullptr; s = table.NextSymbol(s)) {
        EXPECT_TRUE(rest.contains(s));
        ++yielded;
    }
    EXPECT_EQ(yielded, static_cast<int>(table.GetNumSymbols()));

    // Only the symbol returned last continues a walk.
    symbol *a = table.NextSymbol(nullptr);
    // The table remembers one position, which moves from a to b here. Asking again with a gives
    // null, so two walks over the same table cannot be interleaved.
    symbol *b = table.NextSymbol(a);
    EXPECT_EQ(table.NextSymbol(a), nullptr);
    (void)b;
}

// What the definition and dependencies fields own depends on the type of the symbol, so the type
// has to be set before the symbol is destroyed. Freeing a list frees its links but not the symbols
// they name: b stands in several lists here and stays in the table.
TEST(ZCalcSymbolContainer, FreesWhatEachTypeOwns) {
    ZCalcSymbolContainer table;
    bool created = false;
    symbol *b = table.Lookup("b", true, created);

    // A data-source constant frees its dependency list but not the definition it points at.
    Tree calculation(Num(2.0, "2"));
    symbol *source = ZCalcSymbolContainer::CreateSymbol("[source]");
    source->stype = SymbolType::SymConstant;
    source->isDataSource = 1;
    source->definition = calculation.get();
    source->dependencies = new symlist{b, nullptr};
    ZCalcSymbolContainer::DestroySymbol(source);
    // Reading the value after the destruction proves the point only under a memory checker, which
    // would also report the second free when the tree goes out of scope.
    EXPECT_EQ(calculation->left.number, 2.0); // still ours (ASan: no double free)

    // A user function frees its body and its parameter list.
    symbol *f = ZCalcSymbolContainer::CreateSymbol("f");
    f->stype = SymbolType::SymUserFunction;
    f->definition = Node(NodeType::Add, Ref(b), Num(1.0));
    f->dependencies = new symlist{b, nullptr};
    ZCalcSymbolContainer::DestroySymbol(f);

    // Sensor data frees its list; a built-in function's argument count is not a list.
    symbol *sensor = ZCalcSymbolContainer::CreateSymbol("[s]");
    sensor->stype = SymbolType::SymSensorData;
    // Two links, so that freeing just the head of the list would leave a leak.
    sensor->dependencies = new symlist{b, new symlist{b, nullptr}};
    ZCalcSymbolContainer::DestroySymbol(sensor);
    symbol *sine = ZCalcSymbolContainer::CreateSymbol("sin");
    sine->stype = SymbolType::SymBuiltInFunction;
    sine->ftype = FuncType::Sin;
    sine->argCount = 1;
    ZCalcSymbolContainer::DestroySymbol(sine);

    // Freeing one of two counterparts clears the other's pointer.
    symbol *local = table.Lookup("c", true, created);
    symbol *twin = ZCalcSymbolContainer::CreateSymbol("[c]");
    // Counterparts point at each other. The symbol in the table outlives its twin and would
    // otherwise keep a pointer to freed memory.
    local->counterpart = twin;
    twin->counterpart = local;
    ZCalcSymbolContainer::DestroySymbol(twin);
    EXPECT_EQ(local->counterpart, nullptr);
}

// A conversion gives a new text or null, and the need for quotes is reported in both cases.
// Trailing digits after an underscore become subscripts, so x_12 is converted while x_1a is not.
// Quotes around a name are dropped in the stored form, and the result tells whether they are
// needed when it is written: "my temp" needs them for its blank, "plain" does not.
TEST(ZCalcSymbolContainer, ConvertedNames) {
    struct Case {
        const char *typed;
        const char *stored; // null: the typed text is used as it is
        DelimiterUse::Enum use;
    };
    const Case cases[] = {
        {"x_12", "x\u2081\u2082", DelimiterUse::Bare},
        {"x_", "x", DelimiterUse::Bare},
        {"x_1a", nullptr, DelimiterUse::Bare},
        {"a_b_1", nullptr, DelimiterUse::Bare},
        {"abc", nullptr, DelimiterUse::Bare},
        {"a bc", nullptr, DelimiterUse::Quoted},
        {" abc", nullptr, DelimiterUse::Bare},
        {"\"my temp\"", "my temp", DelimiterUse::Quoted},
        {"\"a-b\"", "a-b", DelimiterUse::HasOperator},
        {"\"2nd\"", "2nd", DelimiterUse::Quoted},
        {"\"x\u00b2\"", "x\u00b2", DelimiterUse::Quoted},
        {"\"plain\"", "plain", DelimiterUse::Bare},
        {"\"x_1\"", nullptr, DelimiterUse::Bare},
        {"\"open", nullptr, DelimiterUse::Bare},
        {"\"", nullptr, DelimiterUse::Bare},
        // Conversions that would leave the empty name, which no document can hold, keep the text.
        {"_", nullptr, DelimiterUse::Bare},
        {"\"\"", nullptr, DelimiterUse::Bare},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // The variable starts with a value that most rows do not expect, so a call that leaves it
        // unset is noticed.
        DelimiterUse::Enum use = DelimiterUse::HasOperator;
        Text stored(ZCalcSymbolContainer::GetConvertedSymbol(c.typed, use));
        if (c.stored == nullptr)
            EXPECT_EQ(stored.get(), nullptr);
        else
            EXPECT_STREQ(stored.get(), c.stored);
        EXPECT_EQ(use, c.use);
    }
}

// The subscript digits written for x_0123456789 are the ones Unicode names SUBSCRIPT ZERO .. NINE.
TEST(ZCalcSymbolContainer, SubscriptDigitsMatchUnicodeNames) {
    DelimiterUse::Enum use;
    Text stored(ZCalcSymbolContainer::GetConvertedSymbol("x_0123456789", use));
    ASSERT_NE(stored, nullptr);
    QByteArray out;
    // The bytes are passed as hex digits, so the check does not depend on how the platform encodes
    // command line arguments.
    const QString script = QStringLiteral(
        "import sys, unicodedata\n"
        "text = bytes.fromhex(sys.argv[1]).decode('utf-8')\n"
        "print(text[0], ' '.join(unicodedata.name(c) for c in text[1:]))\n");
    ASSERT_TRUE(RunPython(script, &out, {QString::fromLatin1(QByteArray(stored.get()).toHex())})) << out.constData();
    EXPECT_EQ(out.trimmed(), QByteArray("x SUBSCRIPT ZERO SUBSCRIPT ONE SUBSCRIPT TWO SUBSCRIPT THREE SUBSCRIPT FOUR "
                                        "SUBSCRIPT FIVE SUBSCRIPT SIX SUBSCRIPT SEVEN SUBSCRIPT EIGHT SUBSCRIPT NINE"));
}

TEST(ZCalcSymbolContainer, NamesThatNeedQuotes) {
    struct Case {
        const char *name;
        DelimiterUse::Enum use;
    };
    // An operator in the name outranks the other reasons. A leading digit, a blank or a
    // superscript asks for quotes, while a subscript digit may stand in a bare name. A name that
    // already has its quotes needs no more, even with another quote inside.
    const Case cases[] = {
        {"a-b", DelimiterUse::HasOperator}, {"a=b", DelimiterUse::HasOperator}, {"2x", DelimiterUse::Quoted},
        {"my temp", DelimiterUse::Quoted},  {"x\u00b2", DelimiterUse::Quoted},   {"x\u207f", DelimiterUse::Quoted},
        {"\"a-b\"", DelimiterUse::Bare},    {"\"a\"b\"", DelimiterUse::Bare},
        {"x\u2081", DelimiterUse::Bare},    {"", DelimiterUse::Bare},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NameRequiresDelimiter(c.name), c.use);
    }
    // A null name is accepted and treated like the empty one.
    EXPECT_EQ(NameRequiresDelimiter(nullptr), DelimiterUse::Bare);
}
