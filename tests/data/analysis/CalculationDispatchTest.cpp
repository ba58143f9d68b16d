#include "data/analysis/CalculatedDataSetsSupport.h"

#include "data/analysis/ZCalculationThread.h"
#include "data/analysis/ZImmediateCalculation.h"
#include "base/events/ZOneArgDelegate.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/core/ZRepositoryEventArgs.h"
#include "data/measurements/IModelRangeMeasurement.h"
#include "data/storage/IDataInfo.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <random>

namespace {

using Action = ZData::DataValueChangeAction::Enum;
constexpr Action kAppended = ZData::DataValueChangeAction::Appended;
constexpr Action kInserted = ZData::DataValueChangeAction::Inserted;
constexpr Action kModified = ZData::DataValueChangeAction::Modified;
constexpr Action kDeleted = ZData::DataValueChangeAction::Deleted;

std::vector<double> Ramp(unsigned n, double first, double step) {
    std::vector<double> v(n);
    for (unsigned i = 0; i < n; ++i)
        v[i] = first + step * i;
    return v;
}

// y at row i: the sum of the input over rows i - span .. i + span (those that exist), plus the
// plain 2x + 1 when the span is 0. Its answers about itself are what the test sets.
class SpanExpression : public TwiceplusOneExpression {
public:
    bool UsesSpanOfData(unsigned long &span) override {
        span = mSpan;
        return mSpan > 0;
    }
    bool IsLossyCalculation(bool &, unsigned long &, unsigned long &) override { return mLossy; }
    bool LosslessCalculationRequiresRecalculationFromIndex(const ExperimentUID &, unsigned, unsigned &) override {
        return mFromStart;
    }
    bool IsModel(bool &first, bool &second) override {
        first = mModelFirst;
        second = false;
        return mModel;
    }
    bool GetExpressionTimerMode() override { return mTimer; }
    void OnDataDependencyBaseUnitChanged(unsigned index, const ExperimentUID &, ZData::UnitType::Enum old,
                                        ZData::UnitType::Enum recorded, ZData::UnitType::Enum now) override {
        mUnitCalls << QString::asprintf("%u:%d:%d:%d", index, int(old), int(recorded), int(now));
    }
    int OnEvaluate(const ExperimentUID &id, unsigned int row, ZData::IDataBundlenD *bundle, bool timer,
                   ZDataPoint2D &point) override {
        if (mSpan == 0)
            return TwiceplusOneExpression::OnEvaluate(id, row, bundle, timer, point);
        mEvaluations.fetch_add(1);
        if (!bundle || row >= bundle->GetAlignedDataSize())
            return 4;
        const unsigned size = bundle->GetAlignedDataSize();
        const unsigned first = row > mSpan ? row - unsigned(mSpan) : 0;
        const unsigned last = std::min<unsigned>(size - 1, row + unsigned(mSpan));
        double sum = 0.0;
        for (unsigned r = first; r <= last; ++r) {
            ZDataValue value;
            if (bundle->GetDataFromInput(0, r, value) != ZData::DataError::NoError || value.IsEmpty())
                return 1;
            sum += value.GetNumber();
        }
        point.x = ZDataValue(double(row));
        point.y = ZDataValue(sum);
        return 0;
    }
    // With range reads, a block of rows is answered from one read of its rows and their windows,
    // as the calculator's series functions read: the same statuses and points as row by row.
    // Anything unexpected of the read (an error, fewer values than asked) leaves the block to the
    // row-by-row form.
    unsigned int OnEvaluateRows(const ExperimentUID &id, unsigned int first, unsigned int count,
                                ZData::IDataBundlenD *bundle, bool timer, int *statuses,
                                ZDataPoint2D *points) override {
        const unsigned size = bundle ? bundle->GetAlignedDataSize() : 0;
        if (!mRangeReads || count == 0 || first >= size)
            return TwiceplusOneExpression::OnEvaluateRows(id, first, count, bundle, timer, statuses, points);
        const unsigned low = first > mSpan ? first - unsigned(mSpan) : 0;
        const unsigned high = unsigned(std::min<quint64>(size - 1, quint64(first) + count - 1 + mSpan));
        unsigned read = high - low + 1;
        QVector<ZDataValue> values;
        if (bundle->GetDataRangeAtIndexFromInput(0, low, read, values) != ZData::DataError::NoError ||
            read != high - low + 1 || values.size() != int(read))
            return TwiceplusOneExpression::OnEvaluateRows(id, first, count, bundle, timer, statuses, points);
        for (unsigned i = 0; i < count; ++i) {
            const unsigned row = first + i;
            mEvaluations.fetch_add(1);
            if (mSpan == 0) {
                std::scoped_lock lock(mPerSetLock);
                ++mPerSet[id];
            }
            if (row >= size) {
                statuses[i] = 4;
                return i + 1;
            }
            const unsigned from = row > mSpan ? row - unsigned(mSpan) : 0;
            const unsigned to = std::min<unsigned>(size - 1, row + unsigned(mSpan));
            double sum = 0.0;
            bool empty = false;
            for (unsigned r = from; r <= to && !empty; ++r) {
                const ZDataValue &value = values[int(r - low)];
                empty = value.IsEmpty();
                sum += value.GetNumber();
            }
            statuses[i] = empty ? 1 : 0;
            if (!empty) {
                points[i].x = ZDataValue(double(row));
                points[i].y = ZDataValue(mSpan == 0 ? 2.0 * sum + 1.0 : sum);
            }
        }
        return count;
    }

    unsigned long mSpan = 0;
    bool mRangeReads = false;
    bool mLossy = false;
    bool mFromStart = false;
    bool mModel = false;
    bool mModelFirst = false;
    bool mTimer = false;
    QStringList mUnitCalls;
};

QString Orders(const QList<ZCalculationWorkOrder> &orders) {
    QStringList out;
    for (const ZCalculationWorkOrder &o : orders)
        out << QStringLiteral("%1:%2..%3").arg(int(o.mAction)).arg(o.mStartIndex).arg(o.mEndIndex);
    return out.join(QLatin1Char(' '));
}

} // namespace

class CalculationDispatchTest : public CalculatedDataSetsTest {
protected:
    // Unbinds when a case ends, passed or not: the case's expression goes with it.
    struct Unbind {
        ZCalculationMeasurement *&calc;
        ~Unbind() {
            if (calc)
                calc->SetCalculationExpression(nullptr, false, false);
        }
    };
    // A calculation over one column with one run of `rows` values, computed.
    ExperimentUID ComputeOneRun(RunColumn &column, SpanExpression &expression, const std::vector<double> &values) {
        const ExperimentUID run = column.AddRun(NewSetID(), 1, values);
        expression.mDependencies = {DependencyOn(column.ID())};
        mCalc->SetCalculationExpression(&expression, true, false);
        EXPECT_TRUE(WaitUntilComputed());
        return run;
    }
    // Random appends, inserts, modifications and deletions of a dependency of `rows` rows: the
    // computed set, recomputed only around each change, equals numpy's from scratch (2x + 1, and
    // a window of rows). rangeReads: the expression reads a block of rows at once.
    void CheckRandomEdits(unsigned rows, int steps, int timeoutMs, bool rangeReads = false) {
        for (unsigned span : {0u, 3u}) {
            SCOPED_TRACE(span);
            RunColumn column(*mRepository);
            SpanExpression expression;
            Unbind unbind{mCalc};
            expression.mSpan = span;
            expression.mRangeReads = rangeReads;
            std::vector<double> values = Ramp(rows, 0.5, 0.001);
            // Rows are inserted and deleted: the run keeps its row numbers as values.
            const ExperimentUID run = NewSetID();
            {
                auto *set = new ZDataSet(run, 1, ZData::DataParameter::DataGroup::Enum(1), false,
                                         ZData::IndependentVariableType::Index,
                                         ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0,
                                                                                  1e-9, true, false),
                                         ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0,
                                                                                  1e-9, true, false),
                                         column.Column());
                QVector<ZDataValue> xs, ys;
                for (size_t i = 0; i < values.size(); ++i) {
                    xs << ZDataValue(double(i));
                    ys << ZDataValue(values[i]);
                }
                ASSERT_EQ(set->_ModifyDataRangeAtIndex(0, xs, ys, true, true), ZData::DataError::NoError);
                column.Column()->AddDataSetToList(set);
            }
            expression.mDependencies = {DependencyOn(column.ID())};
            mCalc->SetCalculationExpression(&expression, true, false);
            ASSERT_TRUE(WaitUntilComputed(timeoutMs));
            ZDataSet *input = column.Column()->GetDataSet(run);
            ASSERT_NE(input, nullptr);
            std::mt19937 random(span + 7);
            for (int step = 0; step < steps; ++step) {
                const unsigned size = unsigned(values.size());
                const int kind = int(random() % 4);
                const unsigned at = unsigned(random() % size);
                const unsigned count = 1 + unsigned(random() % 20);
                QVector<ZDataValue> xs, ys;
                std::vector<double> fresh;
                for (unsigned i = 0; i < count; ++i) {
                    fresh.push_back(double(random() % 1000) / 8.0);
                    xs << ZDataValue(double(at + i));
                    ys << ZDataValue(fresh.back());
                }
                if (kind == 0) {
                    for (unsigned i = 0; i < count; ++i)
                        xs[int(i)] = ZDataValue(double(size + i));
                    ASSERT_EQ(input->_ModifyDataRangeAtIndex(size, xs, ys, true, true), ZData::DataError::NoError);
                    values.insert(values.end(), fresh.begin(), fresh.end());
                } else if (kind == 1) {
                    ASSERT_EQ(input->_InsertDataRangeAtIndex(at, xs, ys, true), ZData::DataError::NoError);
                    values.insert(values.begin() + at, fresh.begin(), fresh.end());
                } else if (kind == 2) {
                    const unsigned n = std::min(count, size - at);
                    xs.resize(int(n));
                    ys.resize(int(n));
                    ASSERT_EQ(input->_ModifyDataRangeAtIndex(at, xs, ys, false, true), ZData::DataError::NoError);
                    std::copy(fresh.begin(), fresh.begin() + n, values.begin() + at);
                } else {
                    const unsigned last = std::min(size - 1, at + count - 1);
                    ExperimentUID transaction;
                    ASSERT_EQ(input->DeleteDataRange(transaction, at, last, false), ZData::DataError::NoError);
                    values.erase(values.begin() + at, values.begin() + last + 1);
                }
                ProcessPostedEvents();
            }
            // The bundle aligns changes in passes of its own: the last ones are aligned now.
            mCalc->GetDataBundle(run)->CompleteAlignment();
            ASSERT_TRUE(WaitUntilComputed(timeoutMs));
            EXPECT_LE(LargestDifferenceFromNumpySpan(values, span, RangeValues(mCalc->GetDataSet(run))), 1e-9);
            mCalc->SetCalculationExpression(nullptr, false, false);
        }
    }
    // The set's values as Values reads them (NaN for an empty one), read a range at a time: a
    // million values one by one took longer than computing them.
    static std::vector<double> RangeValues(const ZDataSet *set) {
        std::vector<double> out;
        const unsigned size = set ? set->GetDataSize() : 0;
        out.reserve(size);
        for (unsigned first = 0; first < size;) {
            unsigned count = std::min(size - first, 65536u);
            QVector<ZDataValue> values;
            if (set->GetDataRangeAtIndex(first, count, values) != ZData::DataError::NoError || count == 0)
                break; // short: numpy finds the lengths differ
            for (int i = 0; i < values.size() && i < int(count); ++i)
                out.push_back(values[i].IsEmpty() ? NAN : values[i].GetNumber());
            first += count;
        }
        return out;
    }
    // numpy's windowed sums (span > 0) or 2x + 1, against what the set holds: the largest difference.
    static double LargestDifferenceFromNumpySpan(const std::vector<double> &input, unsigned span,
                                                 const std::vector<double> &computed) {
        // Long columns go through files: one argument may not exceed 128 KiB.
        QTemporaryDir dir;
        const QString inputPath = dir.filePath(QStringLiteral("x.bin"));
        const QString computedPath = dir.filePath(QStringLiteral("g.bin"));
        for (const auto &[path, values] : {std::pair{inputPath, &input}, std::pair{computedPath, &computed}}) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return INFINITY;
            file.write(reinterpret_cast<const char *>(values->data()), qint64(values->size() * sizeof(double)));
        }
        QByteArray out;
        const QString script = QStringLiteral(
            "import sys, numpy as np\n"
            "x = np.fromfile(sys.argv[1], dtype=np.float64)\n"
            "g = np.fromfile(sys.argv[2], dtype=np.float64)\n"
            "s = int(sys.argv[3])\n"
            "if s == 0:\n"
            "    want = 2 * x + 1\n"
            "else:\n"
            // Summed row by row as the expression does: differences of a running sum over a
            // million rows would lose the last digits to rounding.
            "    n = len(x); p = np.concatenate((np.zeros(s), x, np.zeros(s)))\n"
            "    want = np.zeros(n)\n"
            "    for k in range(2 * s + 1):\n"
            "        want = want + p[k:k + n]\n"
            "print('inf' if want.shape != g.shape else repr(float(np.max(np.abs(want - g)))) if len(x) else 0.0)\n");
        if (!RunPython(script, &out, {inputPath, computedPath, QString::number(span)}))
            return INFINITY;
        return out.trimmed().toDouble();
    }
};

// The dispatch table: each report of the bundle against the orders sent, with the span rows
// widened as the expression needs (the end-of-set rows included), pieces of 500,000 rows, and
// reasons that send nothing.
TEST_F(CalculationDispatchTest, ReportsBecomeTheOrdersOfTheTable) {
    struct Case {
        const char *name;
        unsigned rows;
        unsigned long span;
        bool lossy, fromStart;
        ZData::BundleDataChangeAction::Enum reason;
        Action action;
        unsigned first, last;
        const char *orders;
    };
    const auto data = ZData::BundleDataChangeAction::MeasurementDataChanged;
    const Case cases[] = {
        {"append with span 3", 10, 3, false, false, data, kAppended, 10, 20, "3:7..9 1:10..20"},
        {"append with span 0", 10, 0, false, false, data, kAppended, 10, 20, "1:10..20"},
        {"append at row 0", 10, 3, false, false, data, kAppended, 0, 4, "1:0..4"},
        {"modify 5..6, span 3", 10, 3, false, false, data, kModified, 5, 6, "3:2..9"},
        {"modify 5..6, span 4 reaches the last row", 10, 4, false, false, data, kModified, 5, 6, "3:1..9"},
        {"modify without span", 10, 0, false, false, data, kModified, 5, 6, "3:5..6"},
        {"insert at 0, span 2", 10, 2, false, false, data, kInserted, 0, 1, "2:0..1 3:1..3"},
        {"insert at 5, span 2", 10, 2, false, false, data, kInserted, 5, 5, "3:3..4 2:5..5 3:5..7"},
        {"insert without span", 10, 0, false, false, data, kInserted, 5, 5, "2:5..5"},
        {"delete without span", 10, 0, false, false, data, kDeleted, 3, 4, "4:3..4"},
        {"delete with span 2", 10, 2, false, false, data, kDeleted, 3, 4, "4:3..4 3:1..4"},
        {"exclusion", 10, 0, false, false, data, ZData::DataValueChangeAction::Attribute_Exclusion, 1, 2, ""},
        {"user request appends", 10, 0, false, false, ZData::BundleDataChangeAction::UserRequested, kModified, 0,
         9, "1:0..9"},
        {"unit change modifies", 10, 0, false, false, ZData::BundleDataChangeAction::UnitChanged, kAppended, 0, 9,
         "3:0..9"},
        {"lossy starts at 0", 10, 0, true, false, data, kModified, 5, 6, "3:0..6"},
        {"from the start to the last row", 10, 0, false, true, data, kModified, 5, 6, "3:0..9"},
        {"adapter change sends nothing", 10, 0, false, false, ZData::BundleDataChangeAction::AdapterChanged,
         kModified, 0, 9, ""},
        {"frame mode change sends nothing", 10, 0, false, false, ZData::BundleDataChangeAction::FrameModeChanged,
         kAppended, 0, 9, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunColumn column(*mRepository);
        SpanExpression expression;
        Unbind unbind{mCalc};
        expression.mSpan = c.span;
        const ExperimentUID run = ComputeOneRun(column, expression, Ramp(c.rows, 1, 1));
        ZDataSet *set = mCalc->GetDataSet(run);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->GetDataSize(), c.rows);
        expression.mLossy = c.lossy;
        expression.mFromStart = c.fromStart;
        QList<ZCalculationWorkOrder> log;
        mCalc->SetWorkOrderLog(&log);
        ZData::ZBundleDataChangedEventArgs args(c.first, c.last, c.last, 0, c.reason, c.action, false);
        mCalc->HandleDataSetDataChanged(set, false, args);
        mCalc->SetWorkOrderLog(nullptr);
        EXPECT_EQ(Orders(log), QString::fromLatin1(c.orders));
        if (c.reason != data && c.reason != ZData::BundleDataChangeAction::UserRequested &&
            c.reason != ZData::BundleDataChangeAction::UnitChanged)
            EXPECT_FALSE(mCalc->GetCalculationProcessingInfo().value(run).thread->IsLoopRunning());
        ASSERT_TRUE(WaitUntilComputed());
        mCalc->SetCalculationExpression(nullptr, false, false);
    }
}

// Long ranges go in pieces of 500,000 rows; a start beyond the end goes as one order, not as
// thousands of wrapped pieces.
TEST_F(CalculationDispatchTest, LongRangesArePiecesOf500000Rows) {
    RunColumn column(*mRepository);
    SpanExpression expression;
    Unbind unbind{mCalc};
    const ExperimentUID run = ComputeOneRun(column, expression, Ramp(4, 1, 1));
    ZCalculationThread idle(QStringLiteral("idle"), false, mCalc);
    struct Case {
        unsigned start, end;
        const char *orders;
    };
    const Case cases[] = {{0, 1199999, "3:0..499999 3:500000..999999 3:1000000..1199999"},
                          {0, 500000, "3:0..500000"},
                          {0, 500001, "3:0..499999 3:500000..500001"},
                          {7, 3, "3:7..3"}};
    for (const Case &c : cases) {
        QList<ZCalculationWorkOrder> log;
        mCalc->SetWorkOrderLog(&log);
        mCalc->SendWorkOrder(&idle, kModified, c.start, c.end, false);
        mCalc->SetWorkOrderLog(nullptr);
        EXPECT_EQ(Orders(log), QString::fromLatin1(c.orders)) << c.start << ".." << c.end;
    }
    (void)run;
}

// Manual-sampling targets changed during a run: the next report first deletes the preview row
// after the last real row of the current set.
TEST_F(CalculationDispatchTest, ChangedSamplingTargetsDropThePreviewRow) {
    RunColumn column(*mRepository);
    SpanExpression expression;
    Unbind unbind{mCalc};
    const ExperimentUID run = column.AddRun(NewSetID(), 1, Ramp(6, 1, 1));
    expression.mDependencies = {DependencyOn(column.ID())};
    Bind(expression);
    // Recorded: the run's set is the current one.
    mCalc->StartCollectingData(run, ZData::DataParameter::DataGroup::Enum(1), 1, ZData::RecordingMode::Continuous, 0.0,
                               false, 0.0, false);
    ASSERT_TRUE(WaitUntilComputed());
    ZDataSet *set = mCalc->GetDataSet(run);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(mCalc->GetCurrentDataSet(), set);
    ZData::ManualSamplingTargetsChangedEventArgs targets({}, {});
    mCalc->OnManualSamplingTargetsChanged(*mRepository, targets);
    QList<ZCalculationWorkOrder> log;
    mCalc->SetWorkOrderLog(&log);
    ZData::ZBundleDataChangedEventArgs args(6, 6, 6, 0, ZData::BundleDataChangeAction::MeasurementDataChanged,
                                           kAppended, false);
    mCalc->HandleDataSetDataChanged(set, false, args);
    mCalc->HandleDataSetDataChanged(set, false, args);
    mCalc->SetWorkOrderLog(nullptr);
    EXPECT_EQ(Orders(log), QStringLiteral("4:6..6 1:6..6 1:6..6")) << "only once per change of the targets";
    ASSERT_TRUE(WaitUntilComputed());
}

// Random edits of a dependency of 20,000 rows; a million rows in a suite of its own.
TEST_F(CalculationDispatchTest, RandomEditsEqualNumpyFromScratch) {
    CheckRandomEdits(20000, 40, 20000);
}

// Captured edits of two sets: false until both were applied to rows that exist, then true once,
// and the record is gone; an edit needing more rows than there are is held.
TEST_F(CalculationDispatchTest, CapturedEditsComeBackOnceTheirRowsExist) {
    RunColumn column(*mRepository);
    const ExperimentUID r1 = column.AddRun(NewSetID(), 1, Ramp(30, 1, 1));
    const ExperimentUID r2 = column.AddRun(NewSetID(), 2, Ramp(30, 2, 1));
    SpanExpression expression;
    Unbind unbind{mCalc};
    expression.mDependencies = {DependencyOn(column.ID())};
    mCalc->SetCalculationExpression(&expression, true, false);
    ASSERT_TRUE(WaitUntilComputed());
    ZDataSet *s1 = mCalc->GetDataSet(r1);
    ZDataSet *s2 = mCalc->GetDataSet(r2);
    ASSERT_TRUE(s1 && s2);
    ExperimentUID t;
    ASSERT_EQ(s1->ExcludeDataRange(t, 3, 5), ZData::DataError::NoError);
    ASSERT_EQ(s2->ExcludeDataRange(t, 25, 29), ZData::DataError::NoError);
    EXPECT_EQ(mCalc->GetCalcDataType(r1), ZCalculationMeasurement::ComputedAndEdited) << "the set's own event";
    EXPECT_EQ(mCalc->GetCalcDataType(r2), ZCalculationMeasurement::ComputedAndEdited);

    // Kind 0 with the flag false captures the edits; the expression is bound again (new threads,
    // the sets cleared); kind 0 with the flag true hands the edits back to be applied as rows come.
    ZCalculationSupport::ZExpressionChangedEventArgs away(0, false, false);
    expression.ExpressionChangedEvent.Raise(expression, away);
    EXPECT_FALSE(mCalc->HasPendingEdits());
    mCalc->SetCalculationExpression(&expression, true, false);
    EXPECT_EQ(s1->GetDataSize(), 0u);
    ZCalculationSupport::ZExpressionChangedEventArgs back(0, false, true);
    expression.ExpressionChangedEvent.Raise(expression, back);
    ASSERT_TRUE(mCalc->HasPendingEdits());
    EXPECT_FALSE(mCalc->OnWorkOrderCompleted(s2, 0, 0)) << "rows 25..29 do not exist yet: held";
    EXPECT_FALSE(s2->HasExcludedData());
    ASSERT_TRUE(WaitUntilComputed());
    EXPECT_FALSE(mCalc->HasPendingEdits()) << "both applied, the record dropped";
    for (unsigned i = 0; i < 30; ++i) {
        EXPECT_EQ(s1->HasExcludedDataInRange(i, i), i >= 3 && i <= 5) << i;
        EXPECT_EQ(s2->HasExcludedDataInRange(i, i), i >= 25) << i;
    }
    EXPECT_LE(LargestDifferenceFromNumpy(Ramp(30, 1, 1), Values(s1)), 1e-12);
    EXPECT_TRUE(mCalc->OnWorkOrderCompleted(s2, 0, 0)) << "nothing left: the thread stops asking";
}

// Binding: the same expression twice subscribes once and still recomputes; null binds nothing
// and still announces; an invalid expression leaves no sets; a model over two model ranges keeps
// none; references never go below 0.
TEST_F(CalculationDispatchTest, BindingClassifiesAndAnnounces) {
    RunColumn column(*mRepository);
    const ExperimentUID run = column.AddRun(NewSetID(), 1, Ramp(20, 1, 1));
    int announced = 0;
    struct Counter : ZEventHandlerHost {
        int *count;
        void On(ZData::ICalculationMeasurement &) { ++*count; }
    } counter;
    counter.count = &announced;
    mCalc->CalculationExpressionSet.AddDelegate(
        ZOneArgDelegate<Counter, Counter, ZData::ICalculationMeasurement &>(&counter, &Counter::On));

    SpanExpression expression;
    Unbind unbind{mCalc};
    expression.mDependencies = {DependencyOn(column.ID())};
    mCalc->SetCalculationExpression(&expression, true, false);
    ASSERT_TRUE(WaitUntilComputed());
    const quint64 first = expression.mEvaluations.load();
    EXPECT_EQ(first, 20u);
    mCalc->SetCalculationExpression(&expression, true, false);
    ASSERT_TRUE(WaitUntilComputed());
    EXPECT_EQ(expression.ExpressionChangedEvent.GetDelegateCount(), 1);
    EXPECT_EQ(expression.mEvaluations.load(), 40u) << "bound again: computed again";
    EXPECT_LE(LargestDifferenceFromNumpy(Ramp(20, 1, 1), Values(mCalc->GetDataSet(run))), 1e-12);

    mCalc->SetCalculationExpression(nullptr, true, false);
    EXPECT_EQ(expression.ExpressionChangedEvent.GetDelegateCount(), 0);
    EXPECT_EQ(announced, 3);

    expression.mValid = false;
    mCalc->SetCalculationExpression(&expression, true, false);
    EXPECT_EQ(mCalc->GetNumberOfDataSets(ZData::DataSetFilter::All), 0u);

    expression.mValid = true;
    expression.mModel = true;
    expression.mModelFirst = true;
    RunColumn other(*mRepository);
    expression.mDependencies = {DependencyOn(column.ID()), DependencyOn(other.ID())};
    mCalc->CreateDataSet(NewSetID(), 1, ZData::DataParameter::DataGroup::Enum(1), 0, 0.0, false);
    mCalc->SetCalculationExpression(&expression, true, false);
    EXPECT_EQ(mCalc->GetNumberOfDataSets(ZData::DataSetFilter::All), 0u);
    EXPECT_EQ(mCalc->GetDataGroup(), ZData::DataParameter::DataGroup::Enum(3));
    EXPECT_FALSE(mCalc->DataSetsTrackRuns());
    mCalc->SetCalculationExpression(nullptr, false, false);
    mCalc->CalculationExpressionSet.RemoveDelegate(
        ZOneArgDelegate<Counter, Counter, ZData::ICalculationMeasurement &>(&counter, &Counter::On));

    EXPECT_EQ(mCalc->RemoveCalculationReference(), 0);
    EXPECT_EQ(mCalc->GetCalculationReferenceCount(), 0);
    EXPECT_EQ(mCalc->AddCalculationReference(), 0);
    EXPECT_TRUE(mCalc->IsReferencedByCalculation());
    EXPECT_EQ(mCalc->AddCalculationReference(), 1);
    EXPECT_EQ(mCalc->RemoveCalculationReference(), 2);
    EXPECT_TRUE(mCalc->IsReferencedByCalculation());
    EXPECT_EQ(mCalc->RemoveCalculationReference(), 1);
    EXPECT_FALSE(mCalc->IsReferencedByCalculation());
}

// a = f(b), b = g(m) with m a model range: the search finds m; one that reaches a sensor ends there.
TEST_F(CalculationDispatchTest, ModelRangeSearchFollowsSingleDependencies) {
    ZData::IModelRangeMeasurement *range = mRepository->CreateModelRange(QStringLiteral("m"), 0.0, 1.0, 10);
    ASSERT_NE(range, nullptr);
    mRepository->AddDataSource(range);
    auto *b = dynamic_cast<ZCalculationMeasurement *>(mRepository->CreateCalculationMeasurement(QStringLiteral("b")));
    ASSERT_NE(b, nullptr);
    mRepository->AddDataSource(b);
    SpanExpression overRange;
    overRange.mDependencies = {DependencyOn(range->GetDataSourceID())};
    b->SetCalculationExpression(&overRange, false, false);
    EXPECT_EQ(ZCalculationMeasurement::FindModelRangeDependency(b->GetDataSourceID()), range->GetDataSourceID());
    SpanExpression overB;
    overB.mDependencies = {DependencyOn(b->GetDataSourceID())};
    mCalc->SetCalculationExpression(&overB, false, false);
    EXPECT_EQ(ZCalculationMeasurement::FindModelRangeDependency(mCalc->GetDataSourceID()), range->GetDataSourceID());

    RunColumn sensor(*mRepository);
    overRange.mDependencies = {DependencyOn(sensor.ID())};
    EXPECT_EQ(ZCalculationMeasurement::FindModelRangeDependency(mCalc->GetDataSourceID()), sensor.ID());
    overRange.mDependencies = {DependencyOn(sensor.ID()), DependencyOn(range->GetDataSourceID())};
    EXPECT_EQ(ZCalculationMeasurement::FindModelRangeDependency(mCalc->GetDataSourceID()), b->GetDataSourceID());
    mCalc->SetCalculationExpression(nullptr, false, false);
    b->SetCalculationExpression(nullptr, false, false);
}

// A unit change of an input reaches the expression only within the same kind of unit; the new
// unit is recorded for the next change.
TEST_F(CalculationDispatchTest, InputUnitChangesReachTheExpression) {
    RunColumn column(*mRepository);
    SpanExpression expression;
    Unbind unbind{mCalc};
    const ExperimentUID run = ComputeOneRun(column, expression, Ramp(5, 1, 1));
    ZData::IDataBundlenD *bundle = mCalc->GetDataBundle(run);
    ASSERT_NE(bundle, nullptr);
    const auto unit = [](int v) { return ZData::UnitType::Enum(v); };
    ZData::ZInputUnitChangedEventArgs wrongKind(0, unit(0x0301), unit(0x0302));
    mCalc->OnInputBaseUnitChanged(*bundle, wrongKind);
    EXPECT_TRUE(expression.mUnitCalls.isEmpty());
    const int recorded = int(mCalc->GetDependencies().first().baseUnit);
    ZData::ZInputUnitChangedEventArgs sameKind(0, unit(recorded), unit((recorded & 0xFF00) | 0x7));
    mCalc->OnInputBaseUnitChanged(*bundle, sameKind);
    ASSERT_EQ(expression.mUnitCalls.size(), 1);
    EXPECT_EQ(int(mCalc->GetDependencies().first().baseUnit), (recorded & 0xFF00) | 0x7);
    ZData::ZInputUnitChangedEventArgs beyond(3, unit(recorded), unit(recorded));
    mCalc->OnInputBaseUnitChanged(*bundle, beyond);
    EXPECT_EQ(expression.mUnitCalls.size(), 1);
}

// An immediate calculation reads its value when bound and keeps it after the binding goes.
TEST_F(CalculationDispatchTest, ImmediateValueReadAtBindingAndKept) {
    struct Constant : TwiceplusOneExpression {
        bool IsImmediateCalculation(bool &valid, ZDataValue &value) override {
            valid = true;
            value = ZDataValue(6.25);
            return true;
        }
    } constant;
    auto *immediate = dynamic_cast<ZImmediateCalculation *>(mRepository->CreateImmediateCalculation(QStringLiteral("k")));
    ASSERT_NE(immediate, nullptr);
    mRepository->AddDataSource(immediate);
    immediate->SetCalculationExpression(&constant, false, false);
    ZDataValue value;
    immediate->GetDataValue(value);
    EXPECT_DOUBLE_EQ(value.GetNumber(), 6.25);
    immediate->SetCalculationExpression(nullptr, false, false);
    immediate->GetDataValue(value);
    EXPECT_DOUBLE_EQ(value.GetNumber(), 6.25);
    EXPECT_EQ(constant.ImmediateValueChangedEvent.GetDelegateCount(), 0);
}

// Saved: computed runs as attributes only, the edited run with its edits, the stored set whole,
// the prediction not at all (read back by Python's xml.etree). Opened and bound again: computed
// runs equal numpy, the edits on the same rows, the stored values equal.
TEST_F(CalculationDispatchTest, SavedAndOpenedWithTheUsersEdits) {
    RunColumn column(*mRepository);
    const std::vector<double> v1 = Ramp(40, 1, 0.5), v2 = Ramp(25, -4, 2), v3 = Ramp(33, 7, -1);
    const ExperimentUID r1 = column.AddRun(NewSetID(), 1, v1);
    const ExperimentUID r2 = column.AddRun(NewSetID(), 2, v2);
    const ExperimentUID r3 = column.AddRun(NewSetID(), 3, v3);
    SpanExpression expression;
    Unbind unbind{mCalc};
    expression.mDependencies = {DependencyOn(column.ID())};
    mCalc->SetCalculationExpression(&expression, true, false);
    ASSERT_TRUE(WaitUntilComputed());
    ExperimentUID t;
    ASSERT_EQ(mCalc->GetDataSet(r2)->ExcludeDataRange(t, 4, 6), ZData::DataError::NoError);
    ASSERT_EQ(mCalc->GetCalcDataType(r2), ZCalculationMeasurement::ComputedAndEdited);
    auto *xs = ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, 1e-9, true, false).release();
    auto *ys = ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, 1e-9, true, false).release();
    const ExperimentUID stored = mCalc->AddSpecialDataSet(ZData::DataParameter::DataGroup::Enum(8), 1, NewSetID(),
                                                          QStringLiteral("Snap"), ZData::IndependentVariableType::Index,
                                                          false, xs, ys, 0.0);
    ASSERT_EQ(mCalc->GetCalcDataType(stored), ZCalculationMeasurement::Stored);
    {
        QVector<ZDataValue> sx{ZDataValue(0.0), ZDataValue(1.0), ZDataValue(2.0)};
        QVector<ZDataValue> sy{ZDataValue(1.5), ZDataValue(-2.25), ZDataValue(9.0)};
        ASSERT_EQ(mCalc->GetDataSet(stored)->_ModifyDataRangeAtIndex(0, sx, sy, true, true), ZData::DataError::NoError);
    }
    ExperimentUID prediction;
    mCalc->CreatePredictionDataSet(prediction, QStringLiteral("P"), 1, ZData::IndependentVariableType::Index);

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSource"));
    document.appendChild(element);
    mCalc->Save(element);
    const QString xml = document.toString();

    QByteArray out;
    const QString script = QStringLiteral(
        "import sys, xml.etree.ElementTree as ET\n"
        "root = ET.fromstring(sys.argv[1])\n"
        "print(root.get('DataGroup'), root.get('MeasurementIndVarType'))\n"
        "for c in root:\n"
        "    if c.tag in ('DataSetAttributes', 'DataSet'):\n"
        "        t = c.find('DataSetTransactions')\n"
        "        values = len([e for e in c.iter() if e.get('Value') is not None])\n"
        "        print(c.tag, c.get('CalcDataType'), 'edits' if t is not None and len(t) else 'none', values)\n");
    ASSERT_TRUE(RunPython(script, &out, {xml}));
    const QStringList lines = QString::fromUtf8(out).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5) << out.constData();
    EXPECT_EQ(lines[0], QStringLiteral("%1 %2").arg(int(mCalc->GetDataGroup())).arg(int(mCalc->GetIndependentVariableType())));
    int attributes = 0, edited = 0, whole = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(QLatin1Char(' '));
        if (f[0] == QLatin1String("DataSetAttributes")) {
            ++attributes;
            EXPECT_EQ(f[3], QStringLiteral("0")) << "no values of a computed set";
            edited += f[2] == QLatin1String("edits");
        } else {
            ++whole;
            EXPECT_EQ(f[1], QStringLiteral("2"));
        }
    }
    EXPECT_EQ(attributes, 3);
    EXPECT_EQ(edited, 1);
    EXPECT_EQ(whole, 1);

    // Opened into a new measurement and bound again (the first stays, holding the stored set's
    // storage files, as the document's staging folder would).
    mCalc->SetCalculationExpression(nullptr, false, false);
    // Kept for recovery: it and its storage files stay, out of the repository's live sources.
    ASSERT_TRUE(mRepository->RemoveDataSource(mCalc->GetDataSourceID(), true));
    mCalc = nullptr;
    auto *opened = dynamic_cast<ZCalculationMeasurement *>(mRepository->CreateCalculationMeasurement(QStringLiteral("o")));
    ASSERT_NE(opened, nullptr);
    opened->Open(element);
    mRepository->AddDataSource(opened);
    mCalc = opened;
    ASSERT_NE(mCalc->GetDataSet(r2), nullptr);
    EXPECT_EQ(mCalc->GetDataSet(r2)->GetDataSize(), 0u);
    EXPECT_TRUE(mCalc->HasPendingEdits());
    // Saving before the recomputation keeps the edits.
    {
        QDomDocument again;
        QDomElement e = again.createElement(QStringLiteral("DataSource"));
        again.appendChild(e);
        mCalc->Save(e);
        EXPECT_TRUE(again.toString().contains(QStringLiteral("DataSetTransactions")));
    }
    mCalc->SetCalculationExpression(&expression, true, false);
    ASSERT_TRUE(WaitUntilComputed());
    EXPECT_FALSE(mCalc->HasPendingEdits());
    const std::pair<ExperimentUID, const std::vector<double> *> runs[] = {{r1, &v1}, {r2, &v2}, {r3, &v3}};
    for (const auto &run : runs)
        EXPECT_LE(LargestDifferenceFromNumpy(*run.second, Values(mCalc->GetDataSet(run.first))), 1e-12);
    ZDataSet *edited2 = mCalc->GetDataSet(r2);
    for (unsigned i = 0; i < edited2->GetDataSize(); ++i)
        EXPECT_EQ(edited2->HasExcludedDataInRange(i, i), i >= 4 && i <= 6) << i;
    EXPECT_EQ(mCalc->GetCalcDataType(r2), ZCalculationMeasurement::ComputedAndEdited);
    ASSERT_NE(mCalc->GetDataSet(stored), nullptr);
    EXPECT_EQ(Values(mCalc->GetDataSet(stored)), (std::vector<double>{1.5, -2.25, 9.0}));
    EXPECT_EQ(mCalc->GetCalcDataType(stored), ZCalculationMeasurement::Stored);
    if (!prediction.IsNull())
        EXPECT_EQ(mCalc->GetDataSet(prediction), nullptr);
}

// Damaged or odd elements written by Python: each open gives the outcome of the table, and the
// rest of the element still opens.
TEST_F(CalculationDispatchTest, OddElementsOpenSoundly) {
    const ExperimentUID a = NewSetID();
    const ExperimentUID b = NewSetID();
    QByteArray out;
    const QString script = QStringLiteral(
        "import sys, xml.etree.ElementTree as ET\n"
        "a, b = sys.argv[1], sys.argv[2]\n"
        "r = ET.Element('DataSource', {'DataGroup': 'x1', 'MeasurementIndVarType': ''})\n"
        "ET.SubElement(r, 'DataSetAttributes', {'DataSetID': a, 'DataGroup': '1', 'DataGroupNumber': '1', 'Name': 'one'})\n"
        "d = ET.SubElement(r, 'DataSetAttributes', {'DataSetID': a, 'DataGroup': '1', 'DataGroupNumber': '9', 'Name': 'twin'})\n"
        "t = ET.SubElement(d, 'DataSetTransactions'); ET.SubElement(t, 'TransactionRecord', {'Type': 'zz'})\n"
        "ET.SubElement(r, 'DataSet', {'DataSetID': b, 'DataGroup': '8', 'DataGroupNumber': '2'})\n"
        "print(ET.tostring(r).decode())\n");
    ASSERT_TRUE(RunPython(script, &out, {a.ToString(), b.ToString()}));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(out.trimmed()));
    QDomElement element = document.documentElement();
    mCalc->Open(element);
    EXPECT_EQ(int(mCalc->GetDataGroup()), 0);
    EXPECT_EQ(mCalc->GetNumberOfDataSets(ZData::DataSetFilter::All), 2u);
    ASSERT_NE(mCalc->GetDataSet(a), nullptr);
    EXPECT_EQ(mCalc->GetDataSet(a)->GetDataGroupNumber(), 1u) << "the first of two with one ID is kept";
    EXPECT_FALSE(mCalc->HasPendingEdits()) << "the twin's damaged edits went with it";
    EXPECT_EQ(mCalc->GetCalcDataType(b), ZCalculationMeasurement::ComputedAndEdited) << "no CalcDataType: 1";

    // A stored set's type other than 1 or 2 keeps its values stored.
    QDomElement set = element.firstChildElement(QStringLiteral("DataSet"));
    set.setAttribute(QStringLiteral("CalcDataType"), QStringLiteral("7"));
    mCalc->Open(element);
    EXPECT_EQ(mCalc->GetCalcDataType(b), ZCalculationMeasurement::Stored);
    set.setAttribute(QStringLiteral("CalcDataType"), QStringLiteral("1"));
    mCalc->Open(element);
    EXPECT_EQ(mCalc->GetCalcDataType(b), ZCalculationMeasurement::ComputedAndEdited);
}

// The dependencies' notices: a run added to one of two sensors creates nothing until the other has
// it too; deleting a dependency's run deletes the calculation's (recoverable), recovering it
// computes it again; frames of two dependencies end the calculation's frame with the last one.
TEST_F(CalculationDispatchTest, DependencyNoticesFollowTheRuns) {
    RunColumn a(*mRepository);
    RunColumn b(*mRepository);
    const std::vector<double> v1 = Ramp(12, 1, 1), v2 = Ramp(18, 3, 0.5);
    const ExperimentUID r1 = NewSetID();
    a.AddRun(r1, 1, v1);
    b.AddRun(r1, 1, v1);
    SpanExpression expression;
    Unbind unbind{mCalc};
    expression.mDependencies = {DependencyOn(a.ID()), DependencyOn(b.ID())};
    mCalc->SetCalculationExpression(&expression, true, false);
    ASSERT_TRUE(WaitUntilComputed());
    ASSERT_NE(mCalc->GetDataSet(r1), nullptr);

    const ExperimentUID r2 = NewSetID();
    a.AddRun(r2, 2, v2);
    mCalc->StartCollectingData(r2, ZData::DataParameter::DataGroup::Enum(1), 2, ZData::RecordingMode::Continuous, 0.0,
                               false, 0.0, false);
    ProcessPostedEvents();
    EXPECT_EQ(mCalc->GetDataSet(r2), nullptr) << "the second dependency has no run 2 yet";
    b.AddRun(r2, 2, v2);
    ASSERT_TRUE(WaitUntilComputed());
    ASSERT_NE(mCalc->GetDataSet(r2), nullptr) << "created once both have it";
    EXPECT_LE(LargestDifferenceFromNumpy(v2, Values(mCalc->GetDataSet(r2))), 1e-12);

    a.DeleteRun(r2, true);
    ProcessPostedEvents();
    EXPECT_EQ(mCalc->GetDataSet(r2), nullptr);
    a.RecoverRun(r2);
    ASSERT_TRUE(WaitUntilComputed());
    ASSERT_NE(mCalc->GetDataSet(r2), nullptr) << "recovered with its dependency";
    EXPECT_LE(LargestDifferenceFromNumpy(v2, Values(mCalc->GetDataSet(r2))), 1e-12);

    // Frames: the calculation's set ends its frame after both dependencies ended theirs.
    int ended = 0;
    struct Listener : ZEventHandlerHost {
        int *count;
        void On(ZDataSet &) { ++*count; }
    } listener;
    listener.count = &ended;
    ZDataSet *mine = mCalc->GetDataSet(r1);
    mine->FrameEnd.AddDelegate(ZOneArgDelegate<Listener, Listener, ZDataSet &>(&listener, &Listener::On));
    ZDataSet *fa = a.Column()->GetDataSet(r1);
    ZDataSet *fb = b.Column()->GetDataSet(r1);
    fa->StartDataFrame();
    fb->StartDataFrame();
    fa->EndDataFrame();
    EXPECT_EQ(ended, 0) << "one dependency is still in its frame";
    fb->EndDataFrame();
    EXPECT_EQ(ended, 1);
    mine->FrameEnd.RemoveDelegate(ZOneArgDelegate<Listener, Listener, ZDataSet &>(&listener, &Listener::On));
}

// A run started on the calculation before a dependency has its set: deferred, and computed when
// the last awaited set arrives.
TEST_F(CalculationDispatchTest, DeferredRunComputedWhenItsSetArrives) {
    RunColumn a(*mRepository);
    RunColumn b(*mRepository);
    SpanExpression expression;
    Unbind unbind{mCalc};
    expression.mDependencies = {DependencyOn(a.ID()), DependencyOn(b.ID())};
    mCalc->SetCalculationExpression(&expression, true, false);
    const std::vector<double> values = Ramp(15, 2, 0.25);
    const ExperimentUID run = NewSetID();
    a.AddRun(run, 1, values);
    mCalc->StartCollectingData(run, ZData::DataParameter::DataGroup::Enum(1), 1, ZData::RecordingMode::Continuous,
                               0.0, false, 0.0, false);
    EXPECT_EQ(mCalc->GetDataSet(run), nullptr);
    EXPECT_EQ(mCalc->GetAwaitedDependencyDataSets(), 1);
    b.AddRun(run, 1, values);
    ASSERT_TRUE(WaitUntilComputed());
    ASSERT_NE(mCalc->GetDataSet(run), nullptr);
    EXPECT_LE(LargestDifferenceFromNumpy(values, Values(mCalc->GetDataSet(run))), 1e-12);
}

// The random edits over a million rows, in a process of its own. Fewer of them: the bundle
// reports a pass of inserts and deletions as one change from the first of them to the end, so
// each pass recomputes most of the million rows.
class CalculationDispatchMillionRows : public CalculationDispatchTest {};

// A million rows, orders of more than one piece; the expression reads its rows a block at a time,
// as a series function does (the smaller case above reads them one by one).
TEST_F(CalculationDispatchMillionRows, RandomEditsEqualNumpyFromScratch) {
    CheckRandomEdits(1000000, 12, 600000, true);
}
