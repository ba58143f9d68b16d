#include "../language/ColumnBundle.h"
#include "../language/ParserFixture.h"

#include "calculator/language/ZCalcNodeHelper.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ZCalcParserLib;

namespace {

constexpr unsigned Rows = 100000;
constexpr double Fallback = -1.0; // what A reads before the measurement reports its input

// A worker evaluates y = 3*A point by point through the expression's own entry, as a calculated
// measurement's thread does, while this thread refreshes it, toggles its angle unit, deletes it and
// makes it anew (alternating with a definition giving the same values). Every answer is a value
// a definition gives for that row, or 3 from a deleted expression.
TEST(CalcExpressionThreads, EvaluationWaitsForChangesOfTheSameExpression) {
    ParserSetup setup;
    symbol *a = setup.parser.GetContainerManager()->AddSymbol("A", ScopeType::User);
    a->stype = SymbolType::SymSensorData;
    a->isDataSource = true;
    a->dataSourceId = ExperimentUID(QUuid::createUuid());
    a->value = Fallback;
    std::vector<double> column(Rows);
    for (unsigned i = 0; i < Rows; ++i)
        column[i] = 0.25 * i - 1000.0;
    ColumnBundle bundle;
    bundle.AddColumn(&column);

    std::vector<std::unique_ptr<ZCalcExpression>> made; // kept until the worker is done
    auto make = [&](const char *text) {
        setup.Parse(text);
        ZCalcExpression *staged = setup.parser.GetStagedExpression();
        auto expression = std::make_unique<ZCalcExpression>(
            staged->GetConfiguration(), ZCalcNodeHelper::RecCloneCalcNode(staged->GetRoot()), staged->GetResultInfo());
        expression->RefreshExpression(nullptr);
        made.push_back(std::move(expression));
        return made.back().get();
    };
    auto connect = [](ZCalcExpression *expression) {
        QList<ZExpressionDataDependencyInfo> entries;
        expression->GetExpressionDataDependencies(entries);
        for (ZExpressionDataDependencyInfo &entry : entries)
            entry.inputIndex = 0;
        expression->DataDependencyInputIndicesReady(entries);
    };
    std::atomic<ZCalcExpression *> current{make("y = 3*A")};
    connect(current.load());
    ASSERT_EQ(current.load()->GetResultInfo().validity, 0);

    std::atomic<bool> done{false};
    std::atomic<int> exact{0}, deleted{0}, unconnected{0}, wrong{0};
    std::thread worker([&] {
        for (unsigned row = 0; row < Rows; ++row) {
            ZDataPoint2D point;
            const int status = current.load()->OnEvaluate(ZData::NullSetID, row, &bundle, true, point);
            unsigned from = 0;
            current.load()->RequiresRecalculationFromIndex(ZData::NullSetID, row, from);
            if (status == 3) {
                ++deleted;
            } else if (status != 0 || point.x.GetNumber() != row + 1.0) {
                ++wrong;
            } else if (point.y.GetNumber() == 3 * column[row]) {
                ++exact;
            } else if (point.y.GetNumber() == 3 * Fallback) {
                ++unconnected;
            } else {
                ++wrong;
            }
        }
        done = true;
    });

    int round = 0;
    while (!done) {
        ZCalcExpression *expression = current.load();
        switch (round++ % 4) {
        case 0:
            expression->RefreshExpression(nullptr);
            connect(expression);
            break;
        case 1:
        case 2: {
            ExpressionConfigurationInfo configuration = expression->GetConfiguration();
            configuration.usesDegrees = !configuration.usesDegrees;
            bool affected = false, changed = false;
            expression->SetConfiguration(configuration, false, affected, changed);
            break;
        }
        default: {
            // The new definition takes over, then the old one is emptied while the worker may
            // still be in it or about to call it.
            // Each definition assigns a name of its own: evaluating an assignment writes its
            // symbol's value, and two definitions of one symbol never evaluate side by side (the
            // container stops the old one's evaluation before it redefines a symbol).
            const std::string text = "y" + std::to_string(round) + (round % 8 == 0 ? " = 3*A" : " = 3*A*cos(0)");
            ZCalcExpression *fresh = make(text.c_str());
            connect(fresh);
            current = fresh;
            expression->DeleteExpression(false);
            break;
        }
        }
    }
    worker.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(exact + deleted + unconnected + wrong, int(Rows));
    EXPECT_GT(exact.load(), 0);
    EXPECT_GT(round, 4); // the changes really ran beside the worker
}

} // namespace
