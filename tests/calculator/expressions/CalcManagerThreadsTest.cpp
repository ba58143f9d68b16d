#include "CalcDocumentFixture.h"

#include "base/support/EventLoopHelpers.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"
#include "calculator/expressions/ZCalcDataSourceManager.h"
#include "calculator/expressions/ZCalcInternalExpression.h"
#include "data/analysis/ZCalculationMeasurement.h"
#include "data/analysis/ZCalculationThread.h"
#include "data/storage/ZDataSet.h"

#include <gtest/gtest.h>

#include <QThread>

#include <cmath>

using namespace ZCalcParserLib;

namespace {

constexpr int Rows = 30000;

bool Computing(const ZCalculationMeasurement &calc) {
    for (const auto &info : calc.GetCalculationProcessingInfo())
        if (info.thread && info.thread->IsLoopRunning())
            return true;
    return false;
}

unsigned RowsComputed(const ZCalculationMeasurement &calc) {
    QList<ExperimentUID> ids;
    calc.GetDataSetIDList(ids, ZData::DataSetFilter::All);
    unsigned rows = 0;
    for (const ExperimentUID &id : std::as_const(ids))
        rows += calc.GetDataSet(id)->GetDataSize();
    return rows;
}

class CalcManagerThreads : public CalcDocumentTest {
protected:
    void Fill(const ExperimentUID &column, double (*value)(int)) {
        auto *measurement = dynamic_cast<ZUserEnteredDataMeasurement *>(mRepository->GetDataMeasurement(column));
        ASSERT_NE(measurement, nullptr);
        QList<ExperimentUID> runs;
        measurement->GetDataSetIDList(runs, ZData::DataSetFilter::All);
        ASSERT_EQ(runs.size(), 1);
        QVector<ZDataValue> xs, ys;
        for (int i = 0; i < Rows; ++i) {
            xs << ZDataValue(double(i));
            ys << ZDataValue(value(i));
        }
        ASSERT_EQ(measurement->GetDataSet(runs.first())->_ModifyDataRangeAtIndex(0, xs, ys, true, true),
                  ZData::DataError::NoError);
    }
    // y's line and its hidden derivative source as calculated measurements, once both workers are
    // under way (or done); null when either is missing.
    bool EnterAndStart(ZCalculationMeasurement *&y, ZCalculationMeasurement *&hidden) {
        y = hidden = nullptr;
        if (Commit(QStringLiteral("y = derivative(3, [A], [t]) + [B]")) != 0) {
            ADD_FAILURE() << "not entered";
            return false;
        }
        ZCalcExpression *expression = User()->GetScopedExpression(0)->GetExpression();
        if (expression == nullptr || expression->NumInternalExpressions() != 1) {
            ADD_FAILURE() << "no hidden source";
            return false;
        }
        y = dynamic_cast<ZCalculationMeasurement *>(mRepository->GetDataMeasurement(expression->GetDataSourceID()));
        hidden = dynamic_cast<ZCalculationMeasurement *>(
            mRepository->GetDataMeasurement(expression->GetInternalExpression(0)->GetExpressionDataSourceID()));
        if (y == nullptr || hidden == nullptr) {
            ADD_FAILURE() << "no calculated measurement";
            return false;
        }
        const bool started = ProcessEventsUntil([&] { return Computing(*hidden) || Computing(*y) || RowsComputed(*y) > 0; });
        if (!started)
            ADD_FAILURE() << "nothing computed: " << RowsComputed(*hidden) << " " << RowsComputed(*y);
        return started;
    }
};

// Calculated measurements evaluate y = derivative(3, [A], [t]) + [B] through its line and its
// hidden derivative source on their workers while this thread resets the calculator (the line is
// entered again after each reset) and at last stops it with the workers still running. Each reset
// and the stop stop the workers before a tree or a symbol they read is freed (the sanitizers
// judge), and the line entered after a reset computes in full, a rename of its input included.
TEST_F(CalcManagerThreads, ResetAndStopWaitForTheWorkers) {
    ThreadWithMessageQueue queue;
    queue->AdoptThread(QThread::currentThread());
    const ExperimentUID columnA = Column(QStringLiteral("A"));
    Fill(columnA, [](int i) { return std::sin(0.001 * i) * 4.0; });
    Fill(Column(QStringLiteral("B")), [](int i) { return 0.5 * i; });
    Fill(Column(QStringLiteral("t")), [](int i) { return 0.1 * i + 0.01 * (i % 3); });

    int busy = 0; // resets made while a worker was computing
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ZCalculationMeasurement *y = nullptr, *hidden = nullptr;
        ASSERT_TRUE(EnterAndStart(y, hidden));
        if (Computing(*y) || Computing(*hidden))
            ++busy;
        manager->Reset();
        EXPECT_EQ(User()->NumExpressions(), 0);
        // As a document does after the reset: the repository's sources are symbols again.
        ASSERT_TRUE(Parser()->GetContainerManager()->GetDataSourceManager()->RefreshDataSourceSymbols());
    }
    EXPECT_GT(busy, 0) << "no reset ran beside a worker";

    // Entered after the resets, the line computes every row past the derivative's first two, also
    // when a column it reads is renamed (its name replaced in the tree) while the workers run.
    ZCalculationMeasurement *y = nullptr, *hidden = nullptr;
    ASSERT_TRUE(EnterAndStart(y, hidden));
    ZData::IDataSource *a = mRepository->GetDataSource(columnA);
    a->SetLongName(QStringLiteral("A2"));
    ProcessEventsFor(5); // renamed while the workers run; nothing asserted on it
    a->SetLongName(QStringLiteral("A"));
    EXPECT_TRUE(ProcessEventsUntil([&] { return !Computing(*y) && RowsComputed(*y) >= Rows - 2; }, 60000))
        << RowsComputed(*y);

    // Started again over the same data, then stopped with the workers under way.
    manager->Reset();
    ASSERT_TRUE(Parser()->GetContainerManager()->GetDataSourceManager()->RefreshDataSourceSymbols());
    ASSERT_TRUE(EnterAndStart(y, hidden));
    StopCalculationManager();
    EXPECT_EQ(CalculationManager(), nullptr);
    manager = nullptr;
    ProcessEventsFor(50); // notifications the workers queued arrive to nothing
}

} // namespace
