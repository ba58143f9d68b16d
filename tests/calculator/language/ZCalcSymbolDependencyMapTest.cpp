/*
 * Checks two parts of the calculator's dependency tracking: the symbol array, an ordered set, and
 * the dependency map, which tells which symbols must be re-evaluated after one changes and in what
 * order. The tests give symbols their definitions with Define and then build a map from the
 * container, so a definition has to be in place before the map that is to see it. Propagate drives
 * the map in a loop, and its result is compared with an order worked out by hand or, for random
 * scopes, with a separate graph search.
 */
#include "calculator/language/ZCalcSymbolDependencyMap.h"

#include "CalcTrees.h"

#include "calculator/language/ZCalcSymbolArray.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

#include <random>
#include <vector>

using namespace ZCalcParserLib;
using namespace CalcTrees;

namespace {

// Gives each test a fresh table, so short names such as a and b can be reused without meeting a
// definition left by another test.
class SymbolTable : public ::testing::Test {
protected:
    // Creation is asked for in the lookup, so a test can name a symbol without declaring it first.
    // The created flag only fills the out-parameter.
    symbol *S(const char *name) {
        bool created = false;
        return mTable.Lookup(name, true, created);
    }
    ZCalcSymbolContainer mTable;
};

// A plain vector lets EXPECT_EQ compare members and order in one step.
std::vector<symbol *> Contents(const ZCalcSymbolArray &array) {
    std::vector<symbol *> out;
    for (int i = 0; i < array.GetSymbolCount(); ++i)
        out.push_back(array[i]);
    return out;
}

// The scope container's propagation loop: re-evaluates the dependants of changed in the order the
// map gives, appending each to evaluated.
void Propagate(const ZCalcSymbolDependencyMap &map, symbol *changed, std::vector<symbol *> &evaluated) {
    // pending holds the dependants still to be evaluated, and its first ready entries can be
    // evaluated now, in any order.
    ZCalcSymbolArray pending;
    int ready = 0;
    if (!map.FindDependentSymbols(changed, pending, ready))
        return;
    // changed counts as done from the start, because its new value is already there for the
    // symbols that read it.
    ZCalcSymbolArray done;
    done.AddSymbol(changed);
    auto take = [&](int count) {
        for (int i = 0; i < count; ++i) {
            evaluated.push_back(pending[i]);
            done.AddSymbol(pending[i]);
        }
        // Removal waits until the loop is over, since removing inside it would shift the entries
        // that i still has to reach.
        pending.RemoveSymbols(0, count);
    };
    while (!pending.IsEmpty()) {
        // With the whole rest ready there is nothing left to reorder.
        if (ready == pending.GetSymbolCount()) {
            take(ready);
            break;
        }
        // When ready is 0, one symbol is taken all the same. Without that the loop would make no
        // progress, as pending would keep its length.
        take(ready == 0 ? 1 : ready);
        // One symbol or none needs no ordering, so the reordering call is skipped.
        if (pending.GetSymbolCount() <= 1) {
            take(pending.GetSymbolCount());
            break;
        }
        // The new order goes into a separate array, because pending is itself the input being
        // read.
        ZCalcSymbolArray next;
        map.ReorderSymbolsByDependencies(done, pending, next, ready);
        pending = next;
    }
}

TEST_F(SymbolTable, ArrayIsAnOrderedSet) {
    symbol *a = S("a"), *b = S("b"), *c = S("c"), *sensor = S("[s]");
    sensor->stype = SymbolType::SymSensorData;
    ZCalcSymbolArray array;
    array.AddSymbol(a);
    array.AddSymbol(b);
    array.AddSymbol(a);
    array.PrependSymbol(b); // present: does not move
    EXPECT_EQ(Contents(array), (std::vector<symbol *>{a, b}));
    array.PrependSymbol(c);
    EXPECT_EQ(Contents(array), (std::vector<symbol *>{c, a, b}));
    // With three entries, -1 and 3 lie just outside either end, and both give null.
    EXPECT_EQ(array[-1], nullptr);
    EXPECT_EQ(array[3], nullptr);

    EXPECT_TRUE(array.ReplaceSymbol(a, b)); // b present: a goes, one b stays
    EXPECT_EQ(Contents(array), (std::vector<symbol *>{c, b}));
    // The new symbol takes the place of the old one, so sensor lands at index 0.
    EXPECT_TRUE(array.ReplaceSymbol(c, sensor));
    EXPECT_EQ(Contents(array), (std::vector<symbol *>{sensor, b}));
    EXPECT_FALSE(array.ContainsSymbol(c));
    EXPECT_FALSE(array.ReplaceSymbol(c, a));
    // The sensor's own type is SymSensorData, yet a search for SymInputValue finds it: that type
    // stands for a group in this search.
    EXPECT_EQ(array.FindSymbolByType(SymbolType::SymInputValue), sensor);
    EXPECT_EQ(array.FindSymbolByType(SymbolType::SymUndefined), b);
    EXPECT_EQ(array.FindSymbolByType(SymbolType::SymTimeData), nullptr);

    // The array holds two entries, so a count of 3 is refused as a whole and not cut down to 2.
    array.RemoveSymbols(0, 3); // runs past the end: nothing
    array.RemoveSymbols(-1, 1);
    EXPECT_EQ(array.GetSymbolCount(), 2);
    EXPECT_TRUE(array.RemoveNamedSymbol("b"));
    EXPECT_FALSE(array.RemoveNamedSymbol("b"));
    EXPECT_FALSE(array.RemoveSymbol(b));

    // Copies share until changed; assignment replaces.
    ZCalcSymbolArray copy(array);
    copy.AddSymbol(a);
    EXPECT_EQ(array.GetSymbolCount(), 1);
    // target starts with c, so the checks below can tell replacing from adding.
    ZCalcSymbolArray target;
    target.AddSymbol(c);
    target = copy;
    EXPECT_EQ(Contents(target), (std::vector<symbol *>{sensor, a}));
    EXPECT_FALSE(target.ContainsSymbol(c));
}

TEST_F(SymbolTable, ArrayListsAndOwnedSymbols) {
    symbol *a = S("a"), *b = S("b");
    ZCalcSymbolArray array;
    // An empty array gives a null list.
    EXPECT_EQ(array.GenerateSymbolList(), nullptr);
    array.AddSymbol(a);
    array.AddSymbol(b);
    // The caller owns the generated list and has to free it, which happens further down.
    symlist *list = array.GenerateSymbolList();
    EXPECT_TRUE(array.MatchesSymbolList(list));
    ZCalcSymbolArray more(array);
    more.AddSymbol(S("c")); // every list symbol present, but one more entry
    EXPECT_FALSE(more.MatchesSymbolList(list));
    // This list lacks b. It lives on the stack and so must not go to DestroySymbolList.
    symlist shorter{a, nullptr};
    EXPECT_FALSE(array.MatchesSymbolList(&shorter));
    ZCalcNodeHelper::DestroySymbolList(list);

    // CreateSymbol makes these two outside mTable, so the array has to delete the symbols
    // themselves and not just drop its pointers.
    ZCalcSymbolArray strays;
    strays.AddSymbol(ZCalcSymbolContainer::CreateSymbol("x"));
    strays.AddSymbol(ZCalcSymbolContainer::CreateSymbol("y"));
    strays.DeleteAllSymbols(); // ASan reports a leak otherwise
    EXPECT_TRUE(strays.IsEmpty());
}

TEST_F(SymbolTable, MapRecordsDirectAndIndirectDependencies) {
    symbol *a = S("a"), *b = S("b"), *c = S("c");
    Define(a, {b});    // a = 2 * b
    Define(c, {a, b}); // c = a + b
    ZCalcSymbolDependencyMap map(&mTable, true);
    // Only a and c have a definition, so b gets no entry, and index 2 is already past the end.
    ASSERT_EQ(map.GetDependencyCount(), 2);
    EXPECT_EQ(map.GetDependencySymbol(2), nullptr);

    ZCalcSymbolArray dependants;
    int ready = -1;
    ASSERT_TRUE(map.FindDependentSymbols(b, dependants, ready));
    EXPECT_EQ(Contents(dependants), (std::vector<symbol *>{a, c}));
    // a reads b alone and is ready at once, while c also reads a and has to wait for it.
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(map.HasDependentSymbol(b));
    EXPECT_FALSE(map.HasDependentSymbol(c));

    bool notSole = false;
    // The order of the map's entries is not assumed, so the index of c is looked up.
    const int ci = map.GetDependencySymbol(0) == c ? 0 : 1;
    EXPECT_TRUE(map.OwnsDependencyOnSymbol(ci, a, notSole));
    // c reads b besides a, so a is not its sole dependency.
    EXPECT_TRUE(notSole);
    EXPECT_FALSE(map.OwnsDependencyOnSymbol(5, a, notSole));
    EXPECT_FALSE(map.SymbolRequestsEvaluation(ci));
    // Passing true also marks the entry found as requesting evaluation, which is why the same
    // query is false before this call and true after it.
    EXPECT_TRUE(map.ContainsDependency(c, true));
    EXPECT_TRUE(map.SymbolRequestsEvaluation(ci));
    EXPECT_FALSE(map.ContainsDependency(b, true));

    ZCalcSymbolArray done;
    done.AddSymbol(a);
    // Of the two symbols c reads, a is in done and b is not, so the match is partial.
    bool partial = false;
    EXPECT_TRUE(map.OwnsDependenciesInSymbolArray(c, done, partial));
    EXPECT_TRUE(partial);
    EXPECT_FALSE(map.OwnsDependenciesInSymbolArray(b, done, partial));
}

// d = a + k, e = d + k: changing a re-evaluates d before e, although neither has all of its
// direct dependencies changed.
TEST_F(SymbolTable, DependantsThatAlsoReadUnchangedSymbolsStayInOrder) {
    symbol *a = S("a"), *k = S("k"), *d = S("d"), *e = S("e");
    Define(d, {a, k});
    Define(e, {d, k});
    ZCalcSymbolDependencyMap map(&mTable, true);
    std::vector<symbol *> order;
    Propagate(map, a, order);
    EXPECT_EQ(order, (std::vector<symbol *>{d, e}));
}

TEST_F(SymbolTable, CirclesAndDataSourceCounterparts) {
    symbol *x = S("x");
    Define(x, {x}); // x = x + 1
    // With true, circular definitions are left out of the map; with false they are kept and
    // flagged.
    EXPECT_EQ(ZCalcSymbolDependencyMap(&mTable, true).GetDependencyCount(), 0);
    ZCalcSymbolDependencyMap withCircles(&mTable, false);
    ASSERT_EQ(withCircles.GetDependencyCount(), 1);
    EXPECT_TRUE(withCircles.IsCircular(0));

    // y = w + 1 and w = y + 1: each finds itself through the other.
    symbol *y = S("y"), *w = S("w");
    Define(y, {w});
    Define(w, {y});
    ZCalcSymbolDependencyMap mutual(&mTable, false);
    // The definition of x is still in mTable, so it is counted along with y and w.
    EXPECT_EQ(mutual.GetDependencyCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(mutual.IsCircular(i));

    // u = [calc] * 2, where [calc] is the repository symbol of calc = t + 1.
    ZCalcSymbolContainer sources;
    bool created = false;
    symbol *t = S("t"), *calc = S("calc"), *u = S("u");
    // The repository symbol lives in a container of its own, which the map is not given. The map
    // can reach it only through the counterpart links set below.
    symbol *repository = sources.Lookup("[calc]", true, created);
    repository->scope = 4;
    repository->stype = SymbolType::SymCalculationData;
    repository->counterpart = calc;
    calc->counterpart = repository;
    Define(calc, {t});
    // u reads [calc] and not calc, so a change of t gets to u by way of calc and its counterpart.
    Define(u, {repository});
    ZCalcSymbolDependencyMap map(&mTable, true);
    ZCalcSymbolArray dependants;
    int ready = 0;
    ASSERT_TRUE(map.FindDependentSymbols(t, dependants, ready));
    EXPECT_TRUE(dependants.ContainsSymbol(u));
    EXPECT_TRUE(dependants.ContainsSymbol(calc));
}

// Random acyclic scopes: after a change, every dependant is re-evaluated once, and only after every
// dependant it reads.
TEST(ZCalcSymbolDependencyMap, PropagationOrderOnRandomScopes) {
    // The fixed seed repeats the same scopes on each run with the same standard library, and the
    // trace names the round that failed.
    std::mt19937 random(20261212);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ZCalcSymbolContainer table;
        constexpr int Count = 300;
        std::vector<symbol *> symbols;
        bool created = false;
        for (int i = 0; i < Count; ++i)
            symbols.push_back(table.Lookup(QByteArray::number(i).constData(), true, created));
        QHash<symbol *, QSet<symbol *>> readBy; // symbol -> its direct dependants
        // The first ten symbols stay without a definition. Later ones read only lower indexes, so
        // no circle can arise.
        for (int i = 10; i < Count; ++i) {
            std::uniform_int_distribution<int> earlier(0, i - 1);
            const int n = 1 + static_cast<int>(random() % 4);
            symbol *deps[4];
            for (int k = 0; k < n; ++k)
                deps[k] = symbols[static_cast<size_t>(earlier(random))];
            // Define takes a braced list, whose length is fixed in the source, so each count needs
            // its own call.
            switch (n) {
            case 1: Define(symbols[i], {deps[0]}); break;
            case 2: Define(symbols[i], {deps[0], deps[1]}); break;
            case 3: Define(symbols[i], {deps[0], deps[1], deps[2]}); break;
            default: Define(symbols[i], {deps[0], deps[1], deps[2], deps[3]}); break;
            }
            for (int k = 0; k < n; ++k)
                readBy[deps[k]].insert(symbols[i]);
        }
        ZCalcSymbolDependencyMap map(&table, true);
        // A low index is picked because many later symbols may depend on it, directly or not.
        symbol *changed = symbols[static_cast<size_t>(random() % 40)];

        // The expected set comes from readBy alone, without the map. A symbol is pushed only when
        // first inserted, so shared dependants are walked once.
        QSet<symbol *> expected;
        std::vector<symbol *> stack{changed};
        while (!stack.empty()) {
            symbol *s = stack.back();
            stack.pop_back();
            for (symbol *d : readBy.value(s)) {
                if (!expected.contains(d)) {
                    expected.insert(d);
                    stack.push_back(d);
                }
            }
        }
        std::vector<symbol *> order;
        Propagate(map, changed, order);
        QHash<symbol *, int> position;
        for (int i = 0; i < static_cast<int>(order.size()); ++i) {
            EXPECT_FALSE(position.contains(order[i])) << "evaluated twice";
            position.insert(order[i], i);
        }
        // Equal sizes, together with the check that each expected symbol has a position, show that
        // nothing extra was evaluated.
        EXPECT_EQ(position.size(), expected.size());
        for (symbol *d : std::as_const(expected)) {
            ASSERT_TRUE(position.contains(d));
            for (const symlist *cell = d->dependencies; cell != nullptr; cell = cell->next) {
                // A dependency outside the expected set did not change, so its order does not
                // matter.
                if (expected.contains(cell->sym)) {
                    EXPECT_LT(position.value(cell->sym), position.value(d)) << cell->sym->name << " before " << d->name;
                }
            }
        }
    }
}

} // namespace
