/*
 * Checks that evaluators on separate threads disturb neither each other nor a parser at work on
 * the main thread. A WorkerTree parses one expression and owns a clone of it; Run evaluates that
 * clone row by row over a shared, read-only bundle, with an evaluator of its own. A first pass on
 * one thread fixes the expected values, then the same seeds run on workers and must give equal
 * vectors and the same number of bad-node reports.
 */
#include "ColumnBundle.h"
#include "ParserFixture.h"

#include "calculator/language/ZCalcEvaluator.h"
#include "calculator/language/ZCalcNodeHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace ZCalcParserLib;

namespace {

// Atomic because the message handler runs on the thread that logs, so several workers may raise it
// at once.
std::atomic<int> gBadNodeReports{0};

void CountReports(QtMsgType, const QMessageLogContext &, const QString &text) {
    // Compares the whole text, 99 being the node type WorkerTree plants; other messages are
    // dropped while this handler is installed.
    if (text == QLatin1String("internal error: bad node 99"))
        ++gBadNodeReports;
}

// One worker's tree: random() + 2*A beside a node no evaluator knows, with its data bound.
struct WorkerTree {
    ASTNode *root = nullptr;
    QList<ZExpressionDataDependencyInfo> inputs;

    WorkerTree(ParserSetup &setup) {
        setup.Parse("random() + 2*A");
        ASTNode *sum = ZCalcNodeHelper::NewCalcNode(NodeType::Add);
        // A clone, since the destructor frees the whole tree while the staged root stays with the
        // parser.
        sum->left.node = ZCalcNodeHelper::RecCloneCalcNode(setup.parser.GetStagedExpression()->GetRoot());
        sum->right.node = ZCalcNodeHelper::NewCalcNode(static_cast<NodeType::Enum>(99));
        root = sum;
        ZCalcNodeArray refs;
        ZCalcNodeHelper::FindDescendantNodes(root, NodeType::Reference, NodeType::TransformCall, refs);
        for (int i = 0; i < refs.GetNodeCount(); ++i) {
            refs[i]->state = EvaluationState::MeasurementData;
            SetLowBits(refs[i]->value, 0);
        }
        ZExpressionDataDependencyInfo a;
        // Column 1 of the bundle is a. Reading x instead would fail the range check at the end,
        // since x[10] is 0.1 and a[10] is -2.
        a.inputIndex = 1;
        inputs << a;
    }
    ~WorkerTree() { ZCalcNodeHelper::DestroyCalcNode(root, true); }

    std::vector<double> Run(quint32 seed, const ColumnBundle &bundle, unsigned rows) {
        ZCalcEvaluator evaluator;
        evaluator.SetRandomSeed(seed);
        std::vector<double> values;
        values.reserve(rows);
        for (unsigned row = 0; row < rows; ++row) {
            const ZCalcResultData r = evaluator.Evaluate(root, ZData::NullSetID, row, 0, &inputs, &bundle);
            values.push_back(r.status == 0 ? r.result.GetNumber() : -1.0);
        }
        return values;
    }
};

// Calculated measurements evaluate on workers, one tree per worker, while the calculator's own
// thread goes on parsing: the evaluators share nothing, and each worker's random sequence is the
// one a single thread gets from the same seed.
TEST(CalcEvaluatorThreads, WorkersEvaluateTheirOwnTreesWhileTheMainThreadParses) {
    constexpr unsigned Rows = 100000;
    constexpr int Workers = 4;
    std::vector<double> x(Rows), a(Rows);
    for (unsigned i = 0; i < Rows; ++i) {
        x[i] = 0.01 * i;
        a[i] = 0.5 * i - 7.0;
    }
    ColumnBundle bundle;
    bundle.AddColumn(&x);
    bundle.AddColumn(&a);

    ParserSetup builder;
    builder.parser.GetContainerManager()->AddSymbol("A", ScopeType::User)->stype = SymbolType::SymSensorData;
    std::vector<std::unique_ptr<WorkerTree>> trees;
    std::vector<std::vector<double>> expected;
    QtMessageHandler previous = qInstallMessageHandler(&CountReports);
    for (int i = 0; i < Workers; ++i) {
        WorkerTree single(builder);
        expected.push_back(single.Run(100 + i, bundle, Rows));
        trees.push_back(std::make_unique<WorkerTree>(builder));
    }
    EXPECT_EQ(gBadNodeReports.load(), Workers * static_cast<int>(Rows));
    gBadNodeReports = 0;

    ParserSetup main;
    std::atomic<int> finished{0};
    std::vector<std::vector<double>> results(Workers);
    std::vector<std::thread> threads;
    for (int i = 0; i < Workers; ++i) {
        // i is copied because the loop goes on changing it; results already has its full size, so
        // each worker writes an element of its own without a lock.
        threads.emplace_back([&, i] {
            results[i] = trees[i]->Run(100 + i, bundle, Rows);
            ++finished;
        });
    }
    int parses = 0;
    // The minimum of 20 keeps the parser tested even if the workers finish first.
    while (finished.load() < Workers || parses < 20) {
        EXPECT_EQ(main.Parse("y = 2*x + sin(3)"), "27(y, 5(7(2, x), 21(sin, 3)))");
        ++parses;
    }
    for (std::thread &t : threads)
        t.join();
    qInstallMessageHandler(previous);

    EXPECT_EQ(gBadNodeReports.load(), Workers * static_cast<int>(Rows));
    for (int i = 0; i < Workers; ++i) {
        EXPECT_EQ(results[i], expected[i]) << "worker " << i;
        // Each value is a draw in [0, 1] plus 2*A.
        EXPECT_GE(results[i][10] - 2 * a[10], 0.0);
        // With a[10] = -2 a good value lies from -4 to -3; the -1.0 that Run stores for a failed
        // evaluation would give 3 here and fail.
        EXPECT_LE(results[i][10] - 2 * a[10], 1.0);
    }
    EXPECT_NE(results[0], results[1]);
}

} // namespace
