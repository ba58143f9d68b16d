/*
 * Computes a column from a formula over another column, excludes some of its rows, saves
 * everything, opens it again and checks that values, identity and exclusions return. Results come
 * from a calculation thread, so each check of values first processes events until that thread is
 * idle. The expected values come from numpy in a separate Python process, fed with the text that
 * the helpers below print. The repository and the calculation manager are reset and reopened in
 * the same order, the repository first.
 */
#include "CalcDocumentFixture.h"

#include "base/PythonRunner.h"
#include "base/support/EventLoopHelpers.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"
#include "data/analysis/ZCalculationMeasurement.h"
#include "data/analysis/ZCalculationThread.h"
#include "data/storage/ZDataSet.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>

namespace {

// Tells whether results may still change. It asks the data sets first, then the threads: a thread
// whose loop has ended can still hold undelivered messages in its outbox, so an ended loop alone
// does not count as finished.
bool Computing(const ZCalculationMeasurement &calc) {
    QList<ExperimentUID> ids;
    calc.GetDataSetIDList(ids, ZData::DataSetFilter::All);
    for (const ExperimentUID &id : std::as_const(ids)) {
        const ZDataSet *set = calc.GetDataSet(id);
        if (set->GetSecondCollectionFlag() || set->GetFirstCollectionFlag())
            return true;
    }
    for (const auto &info : calc.GetCalculationProcessingInfo())
        if (info.thread && (info.thread->IsLoopRunning() || info.thread->GetOutboxSize() > 0))
            return true;
    return false;
}

// Joins a set's values with commas for the Python script. Seventeen significant digits bring a
// double back exactly, and an empty value becomes "nan", which numpy parses but does not accept as
// close to a number. A null set gives an empty text.
QString Numbers(const ZDataSet *set) {
    QStringList out;
    for (unsigned i = 0; set && i < set->GetDataSize(); ++i) {
        ZDataValue value;
        set->GetDataAtIndex(i, value);
        out << (value.IsEmpty() ? QStringLiteral("nan") : QString::number(value.GetNumber(), 'g', 17));
    }
    return out.join(QLatin1Char(','));
}

} // namespace

// A calculated column through the whole document: "y = 2*[A]" computed over A's run, three of its
// rows excluded by the user, the repository and the calculations saved and opened as a document
// opens them; y comes back bound to its line, recomputed equal to numpy, the exclusions on the
// same rows.
TEST_F(CalcDocumentTest, CalculatedColumnComesBackWithTheUsersEdits) {
    ThreadWithMessageQueue queue;
    queue->AdoptThread(QThread::currentThread());
    const ExperimentUID a = Column(QStringLiteral("A"));
    auto *column = dynamic_cast<ZUserEnteredDataMeasurement *>(mRepository->GetDataMeasurement(a));
    ASSERT_NE(column, nullptr);
    QList<ExperimentUID> runs;
    column->GetDataSetIDList(runs, ZData::DataSetFilter::All);
    ASSERT_EQ(runs.size(), 1);
    const ExperimentUID run = runs.first();
    QVector<ZDataValue> xs, ys;
    QStringList input;
    for (int i = 0; i < 60; ++i) {
        const double v = std::cos(0.3 * i) * 7.5 - 0.125 * i;
        xs << ZDataValue(double(i));
        ys << ZDataValue(v);
        input << QString::number(v, 'g', 17);
    }
    ASSERT_EQ(column->GetDataSet(run)->_ModifyDataRangeAtIndex(0, xs, ys, true, true), ZData::DataError::NoError);

    ASSERT_EQ(Commit(QStringLiteral("y = 2*[A]")), 0);
    const auto calculation = [&] {
        ZCalcScopedExpression *y = User()->GetScopedExpression(0);
        return y ? dynamic_cast<ZCalculationMeasurement *>(mRepository->GetDataMeasurement(y->GetDataSourceID()))
                 : nullptr;
    };
    // A user-entered column does not track runs: the calculation keeps one set of its own ID.
    const auto only = [](ZCalculationMeasurement *calc) -> ZDataSet * {
        QList<ExperimentUID> ids;
        calc->GetDataSetIDList(ids, ZData::DataSetFilter::All);
        return ids.size() == 1 ? calc->GetDataSet(ids.first()) : nullptr;
    };
    // The size alone is not enough: a set may already hold 60 rows while its thread still works on
    // them, so both conditions must hold in the same pass.
    const auto computed = [&](ZCalculationMeasurement *calc) {
        return ProcessEventsUntil([&] { return only(calc) && only(calc)->GetDataSize() == 60 && !Computing(*calc); },
                                  20000);
    };
    // The shapes are compared before the values because allclose would broadcast, for instance, a
    // single number over all 60. Row 0 has the input 7.5, so 15 is expected there.
    const auto equalsNumpy = [&](ZCalculationMeasurement *calc) {
        QByteArray out;
        const bool ran = RunPython(QStringLiteral("import sys, numpy as np\n"
                                                  "x = np.array(sys.argv[1].split(','), dtype=float)\n"
                                                  "g = np.array(sys.argv[2].split(','), dtype=float)\n"
                                                  "print(x.shape == g.shape and bool(np.allclose(g, 2 * x, rtol=1e-6, atol=1e-9)))\n"),
                                   &out, {input.join(QLatin1Char(',')), Numbers(only(calc))});
        return ran && out.trimmed() == "True";
    };
    ZCalculationMeasurement *calc = calculation();
    ASSERT_NE(calc, nullptr);
    const ExperimentUID yID = calc->GetDataSourceID();
    ASSERT_TRUE(computed(calc));
    EXPECT_TRUE(equalsNumpy(calc));
    ExperimentUID transaction;
    const ExperimentUID ySet = only(calc)->GetDataSetID();
    // Both ends belong to the range: rows 3, 4 and 5 are excluded, as the last loop checks. Their
    // values can still be read, since the comparison with numpy after reopening covers all 60
    // rows.
    ASSERT_EQ(only(calc)->ExcludeDataRange(transaction, 3, 5), ZData::DataError::NoError);
    ASSERT_EQ(calc->GetCalcDataType(ySet), ZCalculationMeasurement::ComputedAndEdited);

    // As the document does: its storage files travel with it (the reset empties the staging folder).
    const QDomDocument document = SaveDocument();
    QTemporaryDir kept;
    const QDir data(QDir(mStaging.path()).filePath(QStringLiteral("data")));
    const QStringList files = data.entryList(QDir::Files);
    for (const QString &file : files)
        ASSERT_TRUE(QFile::copy(data.filePath(file), QDir(kept.path()).filePath(file)));
    mRepository->Reset();
    manager->Reset();
    // QFile::copy refuses to overwrite, so a file that is still in the folder after the reset is
    // skipped, or the assertion would fail on it.
    for (const QString &file : files)
        if (!data.exists(file))
            ASSERT_TRUE(QFile::copy(QDir(kept.path()).filePath(file), data.filePath(file)));
    // The repository is opened before the calculations so that A and y's measurement exist again
    // when the expressions that refer to them are opened.
    QDomElement repository = document.documentElement().firstChildElement(QStringLiteral("DataRepository"));
    mRepository->Open(repository);
    QDomElement calculations = Calculations(document);
    manager->Open(calculations);
    calc = calculation();
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(calc->GetDataSourceID(), yID);
    // The measurement must point at the new line's expression. The cast gives both sides the
    // interface type, so the same base address is compared.
    EXPECT_EQ(calc->GetCalculationExpression(),
              static_cast<ZCalculationSupport::ICalculationExpression *>(User()->GetScopedExpression(0)));
    ASSERT_TRUE(computed(calc));
    EXPECT_TRUE(equalsNumpy(calc));
    EXPECT_FALSE(calc->HasPendingEdits());
    EXPECT_EQ(only(calc)->GetDataSetID(), ySet);
    EXPECT_EQ(calc->GetCalcDataType(ySet), ZCalculationMeasurement::ComputedAndEdited);
    for (unsigned i = 0; i < 60; ++i)
        EXPECT_EQ(only(calc)->HasExcludedDataInRange(i, i), i >= 3 && i <= 5) << i;
}
