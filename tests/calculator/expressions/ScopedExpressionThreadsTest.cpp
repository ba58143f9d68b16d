#include "../language/ColumnBundle.h"
#include "ScopeSheet.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace ZCalcParserLib;

namespace {

constexpr unsigned Rows = 100000;
constexpr double Fallback = -1.0; // what A reads before the slot's inputs are reported

// A worker evaluates y = k*A row by row through y's slot as a calculated measurement's thread
// does, while this thread redefines k, moves y's line, removes y's definition (its line, the
// sheet's last, stays without an expression) and enters it again. Every answer is a value one of
// k's definitions gives for that row, what it gives before its inputs are reported, or 2 from the
// slot while it holds no expression.
TEST(ScopedExpressionThreads, EvaluationWaitsForTheSlotsChanges) {
    ScopeSheet sheet(false);
    ZCalcContainerManager *manager = sheet.parser.GetContainerManager();
    ZCalcScopeContainer *constants = manager->GetCalculationContainer(ScopeType::Constants);
    ZCalcScopeContainer *user = sheet.container;
    symbol *a = manager->AddSymbol("A", ScopeType::User);
    a->stype = SymbolType::SymSensorData;
    a->isDataSource = true;
    a->dataSourceId = ExperimentUID(QUuid::createUuid());
    a->value = Fallback;
    std::vector<double> column(Rows);
    for (unsigned i = 0; i < Rows; ++i)
        column[i] = 0.25 * i - 1000.0;
    ColumnBundle bundle;
    bundle.AddColumn(&column);

    int newIndex = -1;
    auto defineK = [&](const char *text) {
        sheet.parser.SetCurrentScope(ScopeType::Constants);
        ZCalcExpression *k = sheet.Take(text);
        sheet.parser.SetCurrentScope(ScopeType::User);
        ASSERT_EQ(constants->AssignExpression(constants->NumExpressions() == 0 ? -1 : 0, k, nullptr, false, ZData::NullDataSourceID, nullptr, newIndex), 0);
    };
    // The slot's expression is refreshed and reads A as its first input, as a calculated
    // measurement reports it.
    auto connect = [&](int i) {
        ZCalcScopedExpression *slot = user->GetScopedExpression(i);
        slot->GetExpression()->RefreshExpression(slot);
        QList<ZExpressionDataDependencyInfo> entries;
        slot->GetExpressionDataDependencies(entries);
        for (ZExpressionDataDependencyInfo &entry : entries)
            entry.inputIndex = 0;
        slot->DataDependencyInputIndicesReady(entries);
    };
    auto defineY = [&](int i) {
        ASSERT_EQ(user->AssignExpression(i, sheet.Take("y = k*A"), nullptr, false, ZData::NullDataSourceID, nullptr,
                                         newIndex),
                  0);
        connect(newIndex);
    };
    defineK("k = 2");
    defineY(-1);
    ASSERT_EQ(user->InsertEmptyExpression(-1), 0); // y's line and an empty one
    ZCalcScopedExpression *ySlot = user->GetScopedExpression(0);
    ZCalculationSupport::ICalculationExpression *entry = ySlot; // what the worker holds
    ASSERT_TRUE(ySlot->IsExpressionValid(true));

    std::atomic<bool> done{false};
    std::atomic<int> exact{0}, empty{0}, unconnected{0}, wrong{0}, rounds{0};
    unsigned evaluated = 0;
    // At least every row once, and on until the changes have gone round twice: a fast worker
    // could otherwise finish before they began.
    std::thread worker([&] {
        for (; evaluated < Rows || rounds.load() < 8; ++evaluated) {
            const unsigned row = evaluated % Rows;
            ZDataPoint2D point;
            const int status = entry->OnEvaluate(ZData::NullSetID, row, &bundle, true, point);
            const double y = point.y.GetNumber();
            if (status == 2) {
                ++empty;
            } else if (status != 0 || point.x.GetNumber() != row + 1.0) {
                if (++wrong < 5)
                    std::fprintf(stderr, "row %u status %d x %g y %g\n", row, status, point.x.GetNumber(), y);
            } else if (y == 2 * column[row] || y == 3 * column[row]) {
                ++exact;
            } else if (y == 0 || y == 2 * Fallback || y == 3 * Fallback) {
                // A new definition before its inputs are reported reads no data.
                ++unconnected;
            } else {
                if (++wrong < 5)
                    std::fprintf(stderr, "row %u status %d x %g y %g\n", row, status, point.x.GetNumber(), y);
            }
        }
        done = true;
    });

    int round = 0;
    while (!done) {
        rounds = round;
        switch (round++ % 4) {
        case 0:
            defineK(round % 8 == 1 ? "k = 3" : "k = 2");
            break;
        case 1: // y's line to the end and back
            EXPECT_EQ(user->MoveExpression(0, 2), 1);
            EXPECT_EQ(user->MoveExpression(1, 0), 0);
            break;
        case 2: // the empty line goes, then y's definition; y's line stays, empty
            EXPECT_TRUE(user->RemoveExpression(1, true, nullptr));
            EXPECT_TRUE(user->RemoveExpression(0, true, nullptr));
            EXPECT_EQ(user->NumExpressions(), 1);
            break;
        default: {
            defineY(0);
            EXPECT_EQ(user->InsertEmptyExpression(-1), 0);
            // y stays defined until the worker has read a row of it: on a loaded machine the
            // changes could otherwise fill every moment the worker runs.
            const int before = exact.load();
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (!done && exact.load() == before && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            break;
        }
        }
        EXPECT_EQ(user->GetScopedExpression(0), ySlot);
    }
    worker.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(unsigned(exact + empty + unconnected + wrong), evaluated);
    EXPECT_GT(exact.load(), 0);
    EXPECT_GT(round, 4); // the changes really ran beside the worker
}

} // namespace
