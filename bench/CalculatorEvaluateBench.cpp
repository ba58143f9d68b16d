/*
 * Measures what each layer around the evaluator adds to the cost of one formula, 2*A + sin(B),
 * over the same million rows: the bare evaluator, an expression object, a sheet line's interface,
 * and a plain loop as the floor. A further pair compares a product of constants with its folded
 * value. The benchmarks share one set of random columns, and the bundles hold A as column 0 and B
 * as column 1, which the input indices must match. Parsing and binding happen before the timing
 * loops.
 */
#include "calculator/language/ColumnBundle.h"
#include "calculator/language/ParserFixture.h"

#include "calculator/expressions/ZCalcScopedExpression.h"

#include "calculator/language/ZCalcEvaluator.h"
#include "calculator/language/ZCalcNodeHelper.h"

#include <QUuid>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

// Point evaluation of a calculated measurement, row by row through the bundle form, against a
// plain loop doing the same arithmetic over the same vectors in the same run.
namespace {

constexpr unsigned sRows = 1000000;

// The fixed seed gives the same values in every run, so timings of different runs cover the same
// arithmetic.
struct Columns {
    std::vector<double> a, b;
    Columns()
        : a(sRows)
        , b(sRows) {
        std::mt19937 random(3);
        std::uniform_real_distribution<double> uniform(-10.0, 10.0);
        for (unsigned i = 0; i < sRows; ++i) {
            a[i] = uniform(random);
            b[i] = uniform(random);
        }
    }
};

// Filled on the first call. Callers take the reference before their timing loop, which keeps the
// generation of the numbers out of the measurement.
const Columns &Data() {
    static const Columns columns;
    return columns;
}

// A parsed, validated tree whose references read inputs 0 (A) and 1 (B) of the bundle.
struct BoundTree {
    ParserSetup setup;
    // Points into the staged expression held by setup, so it is valid only as long as setup lives
    // and parses nothing else.
    ASTNode *root = nullptr;
    QList<ZExpressionDataDependencyInfo> inputs;

    explicit BoundTree(const char *text) {
        // The names have to be known as sensor data before the text is parsed, as the references
        // are resolved against these symbols.
        for (const char *name : {"A", "B"})
            setup.parser.GetContainerManager()->AddSymbol(name, ZCalcParserLib::ScopeType::User)->stype =
                ZCalcParserLib::SymbolType::SymSensorData;
        setup.Parse(text);
        root = setup.parser.GetStagedExpression()->GetRoot();
        const ZCalcNodeArray &refs = setup.parser.GetStagedExpression()->GetReferenceNodes();
        QList<const symbol *> order;
        // Gives each distinct symbol one entry, in order of first appearance, and lets repeated
        // references share it. If the references came as B, A, B, then B would get position 0 with
        // column 1, A position 1 with column 0, and the last B position 0 again.
        for (int i = 0; i < refs.GetNodeCount(); ++i) {
            int k = order.indexOf(refs[i]->left.sym);
            if (k < 0) {
                k = order.size();
                order << refs[i]->left.sym;
                ZExpressionDataDependencyInfo info;
                // Only the first letter is looked at, so a name that does not begin with A is
                // bound to column 1.
                info.inputIndex = refs[i]->left.sym->name[0] == 'A' ? 0 : 1;
                inputs << info;
            }
            refs[i]->state = ZCalcParserLib::EvaluationState::MeasurementData;
            // For such a node the low bits of value hold a position in inputs, not a number and
            // not the column; the column is found through that entry's inputIndex.
            ZCalcParserLib::SetLowBits(refs[i]->value, static_cast<quint32>(k));
        }
    }
};

void RunEvaluator(benchmark::State &state, const char *text) {
    const Columns &data = Data();
    ColumnBundle bundle;
    bundle.AddColumn(&data.a);
    bundle.AddColumn(&data.b);
    BoundTree tree(text);
    ZCalcEvaluator evaluator;
    for (auto _ : state) {
        // The sum is started afresh in each iteration and handed to DoNotOptimize, so the compiler
        // can't drop the evaluations as unused.
        double sum = 0.0;
        for (unsigned row = 0; row < sRows; ++row)
            sum += evaluator.Evaluate(tree.root, ZData::NullSetID, row, ZCalcEvaluator::NoInput, &tree.inputs, &bundle)
                       .result.GetNumber();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sRows);
}

void BM_EvaluateTwoASinB(benchmark::State &state) {
    RunEvaluator(state, "2*A + sin(B)");
}

// The same rows through a calculated measurement's entry: the expression object's point
// evaluation, with its own dependency list and evaluation guard, around the same evaluator.
void BM_ExpressionPointTwoASinB(benchmark::State &state) {
    const Columns &data = Data();
    ColumnBundle bundle;
    bundle.AddColumn(&data.a);
    bundle.AddColumn(&data.b);
    ParserSetup setup;
    // Kept so that the dependency entries can be matched to the columns by source id further down.
    symbol *sources[2];
    for (int i = 0; i < 2; ++i) {
        sources[i] = setup.parser.GetContainerManager()->AddSymbol(i == 0 ? "A" : "B", ZCalcParserLib::ScopeType::User);
        sources[i]->stype = ZCalcParserLib::SymbolType::SymSensorData;
        sources[i]->isDataSource = true;
        // The ids are random, which does no harm: they are only compared with each other, to tell
        // A's entry from B's.
        sources[i]->dataSourceId = ExperimentUID(QUuid::createUuid());
    }
    setup.Parse("2*A + sin(B)");
    ZCalcExpression *staged = setup.parser.GetStagedExpression();
    // The tree is cloned because the staged expression keeps its own; the new expression must not
    // share nodes with the parser.
    ZCalcExpression expression(staged->GetConfiguration(), ZCalcNodeHelper::RecCloneCalcNode(staged->GetRoot()),
                               staged->GetResultInfo());
    // The steps build on each other: refresh, ask for the dependencies, fill in the bundle column
    // of each, and hand the list back. OnEvaluate finds its inputs through those indices, so it
    // may come only after them.
    expression.RefreshExpression(nullptr);
    QList<ZExpressionDataDependencyInfo> entries;
    expression.GetExpressionDataDependencies(entries);
    for (ZExpressionDataDependencyInfo &entry : entries)
        entry.inputIndex = entry.dataSource == sources[0]->dataSourceId ? 0 : 1;
    expression.DataDependencyInputIndicesReady(entries);
    // Entries other than A's were all given column 1 above, so the count is what shows that the
    // formula was bound as meant. With fewer inputs the loop would time a different formula.
    if (entries.size() != 2) {
        state.SkipWithError("the expression does not read A and B");
        return;
    }
    for (auto _ : state) {
        double sum = 0.0;
        ZDataPoint2D point;
        for (unsigned row = 0; row < sRows; ++row) {
            expression.OnEvaluate(ZData::NullSetID, row, &bundle, true, point);
            sum += point.y.GetNumber();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sRows);
}

// The same evaluation through a sheet line's calculation interface, as a calculated measurement's
// thread calls it: the slot guard (uncontended) around the expression's own entry.
void BM_ScopedExpressionPointTwoASinB(benchmark::State &state) {
    const Columns &data = Data();
    ColumnBundle bundle;
    bundle.AddColumn(&data.a);
    bundle.AddColumn(&data.b);
    ParserSetup setup;
    ZCalcContainerManager *manager = setup.parser.GetContainerManager();
    // The user scope's container is replaced by one this function holds as sheet, to which lines
    // can be assigned. This comes before the symbols are added, since they go into the container
    // that is in place at that moment.
    manager->FreeCalculationContainer(ZCalcParserLib::ScopeType::User);
    ZCalcScopeContainer *sheet = manager->CreateCalculationContainer(ZCalcParserLib::ScopeType::User, false);
    symbol *sources[2];
    for (int i = 0; i < 2; ++i) {
        sources[i] = manager->AddSymbol(i == 0 ? "A" : "B", ZCalcParserLib::ScopeType::User);
        sources[i]->stype = ZCalcParserLib::SymbolType::SymSensorData;
        sources[i]->isDataSource = true;
        sources[i]->dataSourceId = ExperimentUID(QUuid::createUuid());
    }
    setup.Parse("2*A + sin(B)");
    ZCalcExpression *staged = setup.parser.GetStagedExpression();
    auto *expression = new ZCalcExpression(staged->GetConfiguration(),
                                           ZCalcNodeHelper::RecCloneCalcNode(staged->GetRoot()), staged->GetResultInfo());
    expression->RefreshExpression(nullptr);
    int line = -1;
    // Zero means the sheet accepted the expression and set line to its place. From then on the
    // sheet has charge of it; after a refusal it is still this function's to delete.
    if (sheet->AssignExpression(0, expression, nullptr, false, ZData::NullDataSourceID, nullptr, line) != 0) {
        delete expression;
        state.SkipWithError("the sheet refused the expression");
        return;
    }
    // From here on the expression is used only through the interface, so the timed calls include
    // the sheet line's own layer.
    ZCalculationSupport::ICalculationExpression *entry = sheet->GetExpression(line);
    QList<ZExpressionDataDependencyInfo> entries;
    entry->GetExpressionDataDependencies(entries);
    for (ZExpressionDataDependencyInfo &input : entries)
        input.inputIndex = input.dataSource == sources[0]->dataSourceId ? 0 : 1;
    entry->DataDependencyInputIndicesReady(entries);
    if (entries.size() != 2) {
        state.SkipWithError("the expression does not read A and B");
        return;
    }
    for (auto _ : state) {
        double sum = 0.0;
        ZDataPoint2D point;
        for (unsigned row = 0; row < sRows; ++row) {
            entry->OnEvaluate(ZData::NullSetID, row, &bundle, true, point);
            sum += point.y.GetNumber();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sRows);
}

// Does the arithmetic directly on the vectors, with no bundle, tree or result object; the distance
// to the other timings is what those cost.
void BM_PlainLoopTwoASinB(benchmark::State &state) {
    const Columns &data = Data();
    for (auto _ : state) {
        double sum = 0.0;
        for (unsigned i = 0; i < sRows; ++i)
            sum += 2 * data.a[i] + std::sin(data.b[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sRows);
}

// A constant factor written as a product costs what the folded constant costs: the product is
// computed once and kept in the tree.
void BM_EvaluateConstantProduct(benchmark::State &state) {
    RunEvaluator(state, "2*3*4*A");
}

// The partner of the product above: 2*3*4 is 24, so both formulas give the same value for each row
// and have one input entry.
void BM_EvaluateFoldedConstant(benchmark::State &state) {
    RunEvaluator(state, "24*A");
}

} // namespace

// An iteration covers all the rows, so one millisecond here stands for one nanosecond per row: 50
// ms means 50 ns for each evaluation.
BENCHMARK(BM_EvaluateTwoASinB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpressionPointTwoASinB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScopedExpressionPointTwoASinB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoopTwoASinB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvaluateConstantProduct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvaluateFoldedConstant)->Unit(benchmark::kMillisecond);
