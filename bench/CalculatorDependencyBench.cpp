/*
 * Sets up a synthetic scope of calculations and times two ways of finding what each one depends
 * on, directly and through others. Build fills the symbol table and also copies the resulting
 * edges into a hash map, so both benchmarks start from the same graph. One then constructs
 * ZCalcSymbolDependencyMap from the table, the other walks the copied edges. Setup runs before the
 * timing loop; only the construction or the walk is measured.
 */
#include "BenchCheck.h"

#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcSymbolContainer.h"
#include "calculator/language/ZCalcSymbolDependencyMap.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <deque>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Building the dependency map of a scope, which every change of a definition does, against a
// breadth-first closure of the same dependencies over std::unordered_map.
namespace {

// A scope of count calculations; calculation i reads calculation i-1 (chain) or up to three
// random earlier ones (random).
struct Scope {
    ZCalcSymbolContainer table;
    std::vector<symbol *> symbols;
    // A symbol without dependencies has no key here, so a failed find means it reads nothing;
    // after Build that is the case for symbol 0.
    std::unordered_map<symbol *, std::vector<symbol *>> reads;
};

void Build(Scope &scope, int count, bool chain) {
    std::mt19937 random(7);
    bool created = false;
    for (int i = 0; i < count; ++i)
        scope.symbols.push_back(scope.table.Lookup(QByteArray::number(i).constData(), true, created));
    // Starts at 1 because calculation 0 has nothing earlier to read; it stays a bare symbol
    // without a definition. Reading only lower indices keeps the graph free of cycles: for i = 3
    // the random draw gives 0, 1 or 2.
    for (int i = 1; i < count; ++i) {
        symbol *s = scope.symbols[static_cast<size_t>(i)];
        s->stype = ZCalcParserLib::SymbolType::SymConstant;
        s->definition = ZCalcNodeHelper::NewCalcNode(ZCalcParserLib::NodeType::Assignment);
        s->definition->left.sym = s;
        const int n = chain ? 1 : 1 + static_cast<int>(random() % 3);
        for (int k = 0; k < n; ++k) {
            symbol *d = chain ? scope.symbols[static_cast<size_t>(i - 1)]
                              : scope.symbols[static_cast<size_t>(random() % static_cast<unsigned>(i))];
            ZCalcNodeHelper::AddSymbolDependency(s, d);
        }
        // The edges are taken from the symbol's own list and not from the draws above, so the
        // reference walks what AddSymbolDependency really recorded, also when the same symbol was
        // drawn twice.
        for (const symlist *cell = s->dependencies; cell != nullptr; cell = cell->next)
            scope.reads[s].push_back(cell->sym);
    }
}

void BM_DependencyMap(benchmark::State &state, bool chain) {
    Scope scope;
    Build(scope, static_cast<int>(state.range(0)), chain);
    for (auto _ : state) {
        ZCalcSymbolDependencyMap map(&scope.table, true);
        benchmark::DoNotOptimize(map.GetDependencyCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same closure: per symbol, its direct reads and everything reachable from them.
void BM_ReferenceClosure(benchmark::State &state, bool chain) {
    Scope scope;
    Build(scope, static_cast<int>(state.range(0)), chain);
    for (auto _ : state) {
        // Declared inside the loop so that every iteration starts empty; filling and freeing the
        // sets is part of the measured time.
        std::unordered_map<symbol *, std::pair<std::unordered_set<symbol *>, std::unordered_set<symbol *>>> closure;
        for (symbol *s : scope.symbols) {
            const auto found = scope.reads.find(s);
            if (found == scope.reads.end())
                continue;
            auto &[direct, indirect] = closure[s];
            direct.insert(found->second.begin(), found->second.end());
            std::deque<symbol *> queue(found->second.begin(), found->second.end());
            while (!queue.empty()) {
                symbol *x = queue.front();
                queue.pop_front();
                const auto next = scope.reads.find(x);
                if (next == scope.reads.end())
                    continue;
                for (symbol *y : next->second) {
                    // The insert doubles as the visited mark: a symbol is queued only the first
                    // time it turns up, and direct reads are in the queue from the start. In a
                    // chain, symbol 3 starts with direct {2}, then finds 1 and 0 as indirect. A
                    // chain of 1,000 thus yields 499,500 pairs in all.
                    if (!direct.count(y) && indirect.insert(y).second)
                        queue.push_back(y);
                }
            }
        }
        benchmark::DoNotOptimize(closure.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK_CAPTURE(BM_DependencyMap, chain, true)->Apply(BenchSizes<1000, 5000>)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReferenceClosure, chain, true)->Apply(BenchSizes<1000, 5000>)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DependencyMap, random, false)->Apply(BenchSizes<1000, 5000>)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReferenceClosure, random, false)->Apply(BenchSizes<1000, 5000>)->Unit(benchmark::kMillisecond);
