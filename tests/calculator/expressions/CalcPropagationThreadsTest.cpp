#include "../language/ColumnBundle.h"
#include "ScopeSheet.h"

#include "data/core/RepositoryTestSupport.h"

#include "base/core/ZExperimentUIDManager.h"
#include "calculator/expressions/ZCalcDataSourceManager.h"
#include "data/measurements/ISingleValueDataSource.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "support/FakeUnitCatalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

using namespace ZCalcParserLib;

namespace {

constexpr unsigned Rows = 100000;

class CalcPropagationThreads : public StartedRepositoryTest {
protected:
    FakeUnitCatalogue mUnits; // before the repository starts
};

// A worker evaluates y = [A]*[g] row by row through y's slot, as a calculated measurement's thread
// does, while this thread changes the constant g a thousand times, renames the measurement A and
// back, and deletes and undeletes it. Every answer is A's row times one of g's values, or what a
// slot whose inputs are not reported yet (0) or whose measurement is gone (a failed status) gives.
// Between a delete and the reconnect every answer is 0, and this thread's changes can hold the
// worker off for long stretches, so a fixed number of rows may all land there: the worker goes on
// until it has seen an exact answer begun after this thread's last change (which must use g's last
// value), within a bound that a slot never answering so still reaches.
TEST_F(CalcPropagationThreads, ValuesAreMadeWithOneOfTheConstantsValues) {
    auto sheet = std::make_unique<ScopeSheet>(true);
    ZCalcScopeContainer *user = sheet->container;
    const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    auto *measurement = new ZUserEnteredDataMeasurement(id, ZData::DataType::Automatic,
                                                        ZData::IndependentVariableType::Enum(2), false);
    measurement->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, ZData::UnitType::m, true, false);
    measurement->SetLongName(QStringLiteral("A"));
    ExperimentUID set;
    measurement->CreateUEDDataSet(set, QStringLiteral("Run 1"), 1);
    mRepository->_AddDataSource(measurement);
    const ZDataToken g = mRepository->AddExperimentalConstant(QStringLiteral("g"), ZDataValue(1.0), true);
    auto *constant = dynamic_cast<ZData::ISingleValueDataSource *>(mRepository->GetDataSource(g.GetDataSourceID()));
    ASSERT_NE(constant, nullptr);

    std::vector<double> column(Rows);
    for (unsigned i = 0; i < Rows; ++i)
        column[i] = 0.25 * i + 1.0;
    ColumnBundle bundle;
    bundle.AddColumn(&column);

    int newIndex = -1;
    ASSERT_EQ(user->AssignExpression(-1, sheet->Take("y = [A]*[g]"), nullptr, false, ZData::NullDataSourceID, nullptr,
                                     newIndex),
              0);
    ZCalcScopedExpression *slot = user->GetScopedExpression(0);
    auto connect = [&] {
        slot->GetExpression()->RefreshExpression(slot);
        QList<ZExpressionDataDependencyInfo> entries;
        slot->GetExpressionDataDependencies(entries);
        for (ZExpressionDataDependencyInfo &entry : entries)
            entry.inputIndex = 0;
        slot->DataDependencyInputIndicesReady(entries);
    };
    connect();
    ASSERT_TRUE(slot->IsExpressionValid(true));
    ZCalculationSupport::ICalculationExpression *entry = slot;

    // g takes the values 1 + k/8, k = 0 .. 1000: a product with one of them is exact.
    constexpr unsigned MaxEvaluations = 50 * Rows;
    std::atomic<bool> done{false}, changed{false};
    std::atomic<int> exact{0}, unconnected{0}, failed{0}, wrong{0};
    unsigned evaluations = 0;
    double lastK = -1.0; // k of an exact answer begun after the last change
    std::thread worker([&] {
        while (evaluations < MaxEvaluations && (evaluations < Rows || lastK < 0)) {
            const unsigned row = evaluations++ % Rows;
            const bool afterChanges = changed;
            ZDataPoint2D point;
            const int status = entry->OnEvaluate(ZData::NullSetID, row, &bundle, true, point);
            const double y = point.y.GetNumber();
            if (status != 0) {
                ++failed;
                continue;
            }
            const double k = std::round((y / column[row] - 1.0) * 8.0);
            if (y == 0.0) {
                ++unconnected;
            } else if (k >= 0 && k <= 1000 && y == column[row] * (1.0 + k / 8.0)) {
                ++exact;
                if (afterChanges)
                    lastK = k;
            } else if (++wrong < 5) {
                std::fprintf(stderr, "row %u y %.17g\n", row, y);
            }
        }
        done = true;
    });

    int changes = 0, rounds = 0;
    while (!done || changes < 1000 || rounds % 50 != 0) {
        if (changes < 1000) {
            ++changes;
            constant->SetDataValue(ZDataValue(1.0 + changes / 8.0));
            changed = changes == 1000;
        }
        switch (rounds++ % 50) {
        case 10:
            measurement->SetLongName(QStringLiteral("B"));
            EXPECT_EQ(slot->GetExpressionString(0u), QStringLiteral("y=[B (metres)]*[g]"));
            break;
        case 20:
            measurement->SetLongName(QStringLiteral("A"));
            break;
        case 30:
            ASSERT_TRUE(mRepository->RemoveDataSource(id, true));
            break;
        case 40:
            ASSERT_TRUE(mRepository->RecoverDataSource(id));
            connect();
            break;
        default:
            break;
        }
    }
    worker.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(evaluations, Rows);
    EXPECT_EQ(unsigned(exact + unconnected + failed + wrong), evaluations);
    EXPECT_GT(exact.load(), 0) << evaluations << " evaluations: " << unconnected << " unconnected, " << failed
                               << " failed";
    EXPECT_EQ(lastK, 1000.0);
    EXPECT_EQ(sheet->parser.GetContainerManager()->GetDataSourceManager()->FindMeasurement("[g]")->value,
              1.0 + 1000 / 8.0);
    EXPECT_EQ(slot->GetExpressionString(0u), QStringLiteral("y=[A (metres)]*[g]"));
    sheet.reset();
}

} // namespace
