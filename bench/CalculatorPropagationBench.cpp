#include "BenchCheck.h"
#include "BenchStaging.h"
#include "calculator/expressions/ScopeSheet.h"

#include "base/core/ZExperimentUIDManager.h"
#include "calculator/expressions/ZCalcDataSourceManager.h"
#include "data/core/ZDataRepository.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

// One change of the head of a sheet of 1,000 single-value calculations, propagated by the scope
// container (dependency map, ready order, one event), against re-validating and re-evaluating the
// same trees in a precomputed topological order (a plain vector walk) in the same run; and the
// data-source manager mirroring 10,000 repository sources at construction.
namespace {

const int sLines = BenchPick(1000, 50);

// The name of the sheet's last line, which every change reaches.
std::string LastName() { return "x" + std::to_string(sLines - 1); }

// chain: x_k = x_(k-1) + 1; random: x_k = constant + up to three earlier names times constants.
struct Sheet {
    ScopeSheet sheet{false};
    symbol *head = nullptr;
    std::vector<ZCalcExpression *> order; // the lines in the order they were entered: topological

    explicit Sheet(bool chain) {
        std::mt19937 random(5);
        for (int k = 0; k < sLines; ++k) {
            std::string text = "x" + std::to_string(k) + " = ";
            if (chain) {
                text += k == 0 ? "1" : "x" + std::to_string(k - 1) + " + 1";
            } else {
                text += std::to_string(double(random() % 100) / 8.0);
                const int inputs = k == 0 ? 0 : 1 + int(random() % 3);
                for (int t = 0; t < inputs; ++t)
                    text += " + 0.5*x" + std::to_string(random() % unsigned(k));
            }
            int newIndex = -1;
            sheet.container->AssignExpression(-1, sheet.Take(text.c_str()), nullptr, false, ZData::NullDataSourceID,
                                              nullptr, newIndex);
            order.push_back(sheet.container->GetScopedExpression(newIndex)->GetExpression());
        }
        head = sheet.container->LookupSymbol("x0");
    }
};

void PropagateHead(benchmark::State &state, bool chain) {
    Sheet s(chain);
    double value = 1.0;
    for (auto _ : state) {
        ZCalcParserLib::SetSymbolValue(s.head, value += 1.0);
        s.sheet.container->SymbolModified(s.head, ZCalcScopeContainer::Redefined, nullptr);
    }
    benchmark::DoNotOptimize(ZCalcParserLib::SymbolValue(s.sheet.container->LookupSymbol(LastName().c_str())));
}

void WalkInOrder(benchmark::State &state, bool chain) {
    Sheet s(chain);
    double value = 1.0;
    for (auto _ : state) {
        ZCalcParserLib::SetSymbolValue(s.head, value += 1.0);
        for (std::size_t k = 1; k < s.order.size(); ++k) {
            ZCalcExpression *e = s.order[k];
            e->UnevaluateExpression(true);
            ZCalcValidator validator;
            validator.mAnnotate = false;
            e->ValidateRoot(validator);
            e->OnEvaluate();
        }
    }
    benchmark::DoNotOptimize(ZCalcParserLib::SymbolValue(s.sheet.container->LookupSymbol(LastName().c_str())));
}

void BM_PropagateChain(benchmark::State &state) { PropagateHead(state, true); }
void BM_WalkChainInOrder(benchmark::State &state) { WalkInOrder(state, true); }
void BM_PropagateRandomSheet(benchmark::State &state) { PropagateHead(state, false); }
void BM_WalkRandomSheetInOrder(benchmark::State &state) { WalkInOrder(state, false); }

// 10,000 experimental constants in a started repository, mirrored by a new manager.
void BM_MirrorTenThousandSources(benchmark::State &state) {
    PrepareStaging();
    ZData::StartRepository();
    for (int k = 0; k < BenchPick(10000, 500); ++k)
        ZDataRepository::Instance()->AddExperimentalConstant(QStringLiteral("c%1").arg(k), ZDataValue(double(k)), true);
    int mirrored = 0;
    for (auto _ : state) {
        ZCalcDataSourceManager manager(nullptr);
        mirrored = manager.NumMappedSymbols();
    }
    state.counters["mirrored"] = mirrored;
    ZData::StopRepository();
}

} // namespace

BENCHMARK(BM_PropagateChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkChainInOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropagateRandomSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkRandomSheetInOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MirrorTenThousandSources)->Unit(benchmark::kMillisecond);
