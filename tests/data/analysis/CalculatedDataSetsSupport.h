/*
 * Gives tests of calculated measurements known input runs, a known formula and an independent
 * check of the outcome. A test writes runs through RunColumn, lists the column in an expression's
 * mDependencies and binds the expression to the fixture's mCalc, whose workers evaluate it row by
 * row from a data bundle. The test waits with WaitUntilComputed before it reads the sets and
 * compares them with numpy. Expressions stay the test's own objects, so a hook they all share lets
 * the fixture unbind one that is destroyed while in use.
 */
#pragma once

#include "base/PythonRunner.h"
#include "base/core/ZExperimentUIDManager.h"
#include "base/support/EventLoopHelpers.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"
#include "calculator/expressions/ICalculationExpression.h"
#include "data/analysis/ZCalculationMeasurement.h"
#include "data/analysis/ZCalculationThread.h"
#include "data/bundles/IDataBundlenD.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZDataPoint2D.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/ZDataSet.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <mutex>
#include <functional>
#include <cmath>
#include <memory>
#include <vector>

// Also used for the IDs of columns, and for a run that is meant to exist nowhere.
inline ExperimentUID NewSetID() { return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(); }

// A calculator expression over the dependencies a test gives it: y = 2 * input 0 + 1 at x = the
// row (or the value of the time input when there is one).
class TwiceplusOneExpression : public ZCalculationSupport::ICalculationExpression {
public:
    // A calculation listens to its expression until it is unbound: the fixture unbinds its
    // calculation from an expression that goes first (a test's local).
    ~TwiceplusOneExpression() override {
        // The hook may be unset, and calling an empty std::function would throw out of a
        // destructor. It runs before the members go, so the calculation lets go of an expression
        // that is still whole.
        if (OnDestroyed())
            OnDestroyed()(this);
    }
    static std::function<void(ZCalculationSupport::ICalculationExpression *)> &OnDestroyed() {
        static std::function<void(ZCalculationSupport::ICalculationExpression *)> hook;
        return hook;
    }
    bool IsClassifiedAsAnEquation() override { return true; }
    bool IsExpressionValid(bool) override { return mValid; }
    int OnEvaluate(ZDataValue, ZDataValue &) override { return 2; }
    void GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo> &list) override { list = mDependencies; }
    bool HasSensorMeasurementDependencies() override { return mSensors; }
    bool MayHaveIrregularInterval(bool &, bool &) override { return mIrregular; }
    // A null set ID marks a dependency that names no run. With one named and one null, this
    // answers true and the check below false.
    bool SomeDependenciesHaveSpecifiedRuns() override {
        for (const ZExpressionDataDependencyInfo &d : std::as_const(mDependencies))
            if (d.dataSet != ZData::NullSetID)
                return true;
        return false;
    }
    bool AllDependenciesHaveSpecifiedRuns() override {
        for (const ZExpressionDataDependencyInfo &d : std::as_const(mDependencies))
            if (d.dataSet == ZData::NullSetID)
                return false;
        // An empty list passes the loop without objection, yet it names no run, so it answers
        // false.
        return !mDependencies.isEmpty();
    }
    // Only the 0 result writes point. Input 0 alone enters y: row 3 holding 1.25 gives the point
    // (3, 3.5).
    int OnEvaluate(const ExperimentUID &setID, unsigned int row, ZData::IDataBundlenD *bundle, bool,
                   ZDataPoint2D &point) override {
        // Counted before the checks below, so a row refused for lack of data counts too.
        mEvaluations.fetch_add(1);
        {
            // Guards the map against workers counting at the same time. The scope ends before the
            // bundle is read, so they wait on each other for the count alone.
            std::scoped_lock lock(mPerSetLock);
            ++mPerSet[setID];
        }
        if (!bundle || row >= bundle->GetAlignedDataSize())
            return 4;
        ZDataValue value;
        if (bundle->GetDataFromInput(0, row, value) != ZData::DataError::NoError || value.IsEmpty())
            return 1;
        point.x = ZDataValue(double(row));
        point.y = ZDataValue(2.0 * value.GetNumber() + 1.0);
        return 0;
    }

    // Read without a lock, like the flags below: change them only while no worker is evaluating.
    QList<ZExpressionDataDependencyInfo> mDependencies;
    bool mValid = true;
    bool mSensors = false;
    bool mIrregular = false;
    std::atomic<quint64> mEvaluations{0};
    // Evaluations per computed set (the workers count, the test reads).
    quint64 EvaluationsOf(const ExperimentUID &setID) const {
        // A set never evaluated answers 0 without gaining an entry. Counts are not reset, so tests
        // compare two readings.
        std::scoped_lock lock(mPerSetLock);
        return mPerSet.value(setID, 0);
    }
    mutable std::mutex mPerSetLock;
    QMap<ExperimentUID, quint64> mPerSet;
};

inline ZExpressionDataDependencyInfo DependencyOn(const ExperimentUID &source,
                                                  const ExperimentUID &set = ZData::NullSetID) {
    ZExpressionDataDependencyInfo info;
    info.dataSource = source;
    info.dataSet = set;
    return info;
}

// A sensor-like column in the repository whose runs a test writes directly.
class RunColumn {
public:
    // The bare pointer kept here is valid only as long as the repository holds the column.
    explicit RunColumn(ZDataRepository &repository)
        : mColumn(new TestMeasurement(NewSetID(), ZData::DataSourceType::SensorMeasurement)) {
        repository._AddDataSource(mColumn); // the repository's
    }
    // A run of that number with those values at rows 0, 1, ...; answers its ID.
    ExperimentUID AddRun(const ExperimentUID &id, unsigned number, const std::vector<double> &values) {
        auto *set = new ZDataSet(id, number, ZData::DataParameter::DataGroup::Enum(1), false,
                                 ZData::IndependentVariableType::Index, ZDataRepository::CreateIndexDataStorage(),
                                 ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, 1e-9,
                                                                          true, false),
                                 mColumn);
        QVector<ZDataValue> xs, ys;
        for (size_t i = 0; i < values.size(); ++i) {
            xs << ZDataValue(double(i));
            ys << ZDataValue(values[i]);
        }
        // A run without values is still listed, with no rows.
        if (!values.empty()) {
            EXPECT_EQ(set->_ModifyDataRangeAtIndex(0, xs, ys, true, true), ZData::DataError::NoError);
        }
        // Listed only after its rows are written, so whoever finds the run through the column
        // finds it filled.
        mColumn->AddDataSetToList(set);
        return id;
    }
    void DeleteRun(const ExperimentUID &id, bool keep) {
        mColumn->DeleteDataSet(id, keep, ZData::DeleteRunReason::Enum(0));
    }
    void RecoverRun(const ExperimentUID &id) { mColumn->RecoverDataSet(id); }
    ExperimentUID ID() const { return mColumn->GetDataSourceID(); }
    TestMeasurement *Column() const { return mColumn; }

private:
    TestMeasurement *mColumn; // the repository's
};

// A started repository with the GUI thread's message queue, and one calculated measurement.
class CalculatedDataSetsTest : public StartedRepositoryTest {
protected:
    // A failed ASSERT here skips the test body but not TearDown, which therefore checks mCalc for
    // null.
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        mQueue = std::make_unique<ThreadWithMessageQueue>();
        (*mQueue)->AdoptThread(QThread::currentThread());
        mCalc = dynamic_cast<ZCalculationMeasurement *>(mRepository->CreateCalculationMeasurement(QStringLiteral("Calc")));
        ASSERT_NE(mCalc, nullptr);
        mRepository->AddDataSource(mCalc);
        TwiceplusOneExpression::OnDestroyed() = [this](ZCalculationSupport::ICalculationExpression *expression) {
            // Only the expression now bound is detached. If a test binds one, then two, then one
            // again, two is destroyed first and must leave one in place.
            if (mCalc && mCalc->GetCalculationExpression() == expression)
                mCalc->SetCalculationExpression(nullptr, false, false);
        };
    }
    // The hook captures this and is static, so it is cleared before the fixture goes. Posted
    // events are then delivered while the repository and the queue still exist; the queue goes
    // last.
    void TearDown() override {
        TwiceplusOneExpression::OnDestroyed() = nullptr;
        if (mCalc)
            mCalc->SetCalculationExpression(nullptr, false, false);
        ProcessPostedEvents();
        StartedRepositoryTest::TearDown();
        mQueue.reset();
    }
    // Fill in mDependencies first, and bind again after changing them, so that they are analyzed
    // anew.
    void Bind(TwiceplusOneExpression &expression) {
        mCalc->SetCalculationExpression(&expression, false, false);
        mCalc->AnalyzeExpressionDependencies();
    }
    // Until no set of the calculation is being filled and every write has landed.
    bool WaitUntilComputed(int timeoutMs = 20000) {
        return ProcessEventsUntil(
            [&] {
                // Asked afresh at each check, as handling events can add or remove sets. With no
                // sets and no busy thread the answer is true at once, so start the computation
                // before waiting.
                QList<ExperimentUID> ids;
                mCalc->GetDataSetIDList(ids, ZData::DataSetFilter::All);
                for (const ExperimentUID &id : std::as_const(ids)) {
                    const ZDataSet *set = mCalc->GetDataSet(id);
                    if (set->GetSecondCollectionFlag() || set->GetFirstCollectionFlag())
                        return false;
                }
                // A thread that has left its loop may still hold results in its outbox, so both
                // are checked.
                for (const auto &info : mCalc->GetCalculationProcessingInfo())
                    if (info.thread && (info.thread->IsLoopRunning() || info.thread->GetOutboxSize() > 0))
                        return false;
                return true;
            },
            timeoutMs);
    }
    static std::vector<double> Values(const ZDataSet *set) {
        std::vector<double> out;
        // A null set gives an empty list. An empty value becomes NAN rather than being skipped, so
        // that later rows keep their positions.
        for (unsigned i = 0; set && i < set->GetDataSize(); ++i) {
            ZDataValue value;
            set->GetDataAtIndex(i, value);
            out.push_back(value.IsEmpty() ? NAN : value.GetNumber());
        }
        return out;
    }
    // numpy's 2x + 1 of the input, compared with what the set holds: the largest difference, or
    // infinity when the lengths differ or Python cannot be run.
    static double LargestDifferenceFromNumpy(const std::vector<double> &input, const std::vector<double> &computed) {
        QStringList numbers;
        // 17 significant digits bring a double back from text unchanged, so the tolerance covers
        // only the arithmetic.
        for (double v : input)
            numbers << QString::number(v, 'g', 17);
        QStringList got;
        for (double v : computed)
            got << QString::number(v, 'g', 17);
        QByteArray out;
        // The "if v" drops the single empty string that splitting an empty list yields; two empty
        // lists thus differ by 0. Inputs 0.5 and 0.75 against 2 and 2.5 also give 0.
        const QString script = QStringLiteral(
            "import sys, numpy as np\n"
            "x = np.array([float(v) for v in sys.argv[1].split(',') if v], dtype=float)\n"
            "g = np.array([float(v) for v in sys.argv[2].split(',') if v], dtype=float)\n"
            "print('inf' if x.shape != g.shape else repr(float(np.max(np.abs(2 * x + 1 - g))) if len(x) else 0.0))\n");
        if (!RunPython(script, &out, {numbers.join(','), got.join(',')}))
            return INFINITY;
        // A NAN among the values comes through as NAN, which fails a test's EXPECT_LE, so an empty
        // row cannot pass as a match.
        return out.trimmed().toDouble();
    }

    std::unique_ptr<ThreadWithMessageQueue> mQueue;
    ZCalculationMeasurement *mCalc = nullptr; // the repository's
};
