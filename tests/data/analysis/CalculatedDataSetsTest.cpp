#include "data/analysis/CalculatedDataSetsSupport.h"

#include "data/analysis/ZCalculationThread.h"
#include "data/measurements/IDataControl.h"
#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "data/storage/IDataInfo.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"

#include <algorithm>
#include <iostream>

namespace {

std::vector<double> Ramp(unsigned n, double first, double step) {
    std::vector<double> v(n);
    for (unsigned i = 0; i < n; ++i)
        v[i] = first + step * i;
    return v;
}

QList<unsigned> Numbers(const QList<ZCalculationMeasurement::DataSetInfo> &list) {
    QList<unsigned> out;
    for (const auto &info : list)
        out << info.mGroupNumber;
    return out;
}

QString Describe(const char *what, const QList<unsigned> &numbers) {
    QStringList parts;
    for (unsigned n : numbers)
        parts << QString::number(n);
    return QStringLiteral("%1: {%2}").arg(QLatin1String(what), parts.join(QStringLiteral(", ")));
}

} // namespace

// The worked examples of which sets a calculation holds, each printed with the sets it cleared,
// created and removed; every computed set is checked against numpy's 2x + 1 of its run.
TEST_F(CalculatedDataSetsTest, WorkedExamples) {
    RunColumn a(*mRepository);
    RunColumn b(*mRepository);
    const ExperimentUID r1 = NewSetID(), r2 = NewSetID(), r3 = NewSetID(), r4 = NewSetID();
    const std::vector<double> v1 = Ramp(50, 0.5, 0.25), v2 = Ramp(70, -3, 1.5), v3 = Ramp(30, 10, -0.125),
                              v4 = Ramp(5, 1, 1);
    a.AddRun(r1, 1, v1);
    a.AddRun(r2, 2, v2);
    a.AddRun(r3, 3, v3);
    b.AddRun(r2, 2, v2);
    b.AddRun(r3, 3, v3);

    // One dependency: its runs mirrored under the same IDs.
    TwiceplusOneExpression one;
    one.mDependencies = {DependencyOn(a.ID())};
    Bind(one);
    mCalc->IdentifyOldDataSetsToCompute(false);
    ASSERT_EQ(Numbers(mCalc->GetWantedDataSets()), (QList<unsigned>{1, 2, 3}));
    mCalc->PrepareDataSetsForComputation(false, true);
    std::cout << Describe("one dependency, created", {1, 2, 3}).toStdString() << std::endl;
    ASSERT_TRUE(WaitUntilComputed());
    const std::pair<ExperimentUID, const std::vector<double> *> runs[] = {{r1, &v1}, {r2, &v2}, {r3, &v3}};
    for (const auto &run : runs) {
        const ZDataSet *set = mCalc->GetDataSet(run.first);
        ASSERT_NE(set, nullptr) << "a computed run takes its dependency's ID";
        EXPECT_EQ(set->GetDataGroup(), ZData::DataParameter::DataGroup::Enum(1));
        EXPECT_LE(LargestDifferenceFromNumpy(*run.second, Values(set)), 1e-12);
    }

    // Two run-tracked dependencies: only the runs both have.
    TwiceplusOneExpression two;
    two.mDependencies = {DependencyOn(a.ID()), DependencyOn(b.ID())};
    Bind(two);
    mCalc->ClearWantedDataSets();
    mCalc->IdentifyOldDataSetsToCompute(false);
    EXPECT_EQ(Numbers(mCalc->GetWantedDataSets()), (QList<unsigned>{2, 3}));

    // Existing {1, 2, 3} plus a run 4 made by hand, against wanted {2, 3, 4} (run 1 deleted from
    // the dependency): 2, 3 and 4 are cleared and recomputed, 1 is removed and kept recoverable.
    a.AddRun(r4, 4, v4);
    mCalc->CreateDataSet(r4, 4, ZData::DataParameter::DataGroup::Enum(1), 0, 0.0, false);
    a.DeleteRun(r3, true);
    a.DeleteRun(r1, true);
    a.RecoverRun(r3);
    Bind(one);
    mCalc->ClearWantedDataSets();
    mCalc->IdentifyOldDataSetsToCompute(false);
    ASSERT_EQ(Numbers(mCalc->GetWantedDataSets()), (QList<unsigned>{2, 3, 4}));
    mCalc->PrepareDataSetsForComputation(false, true);
    std::cout << Describe("existing {1, 2, 3, 4} against {2, 3, 4}, cleared", {2, 3, 4}).toStdString() << "; "
              << Describe("removed", {1}).toStdString() << std::endl;
    ASSERT_TRUE(WaitUntilComputed());
    EXPECT_EQ(mCalc->GetDataSet(r1), nullptr);
    EXPECT_NE(mCalc->GetDeletedDataInfo(r1), nullptr) << "a removed set stays recoverable";
    EXPECT_FALSE(mCalc->GetCalculationProcessingInfo().contains(r1));
    EXPECT_LE(LargestDifferenceFromNumpy(v4, Values(mCalc->GetDataSet(r4))), 1e-12);
    EXPECT_LE(LargestDifferenceFromNumpy(v2, Values(mCalc->GetDataSet(r2))), 1e-12);

    // Existing {2, 3, 4}, wanted {2, 4} after run 3 goes from the dependency: 3 is removed, the
    // rest cleared; run 3 coming back is created from the deleted list under its own ID.
    a.DeleteRun(r3, true);
    mCalc->ClearWantedDataSets();
    mCalc->IdentifyOldDataSetsToCompute(false);
    mCalc->PrepareDataSetsForComputation(false, true);
    EXPECT_EQ(mCalc->GetDataSet(r3), nullptr);
    a.RecoverRun(r3);
    mCalc->ClearWantedDataSets();
    mCalc->IdentifyOldDataSetsToCompute(false);
    mCalc->PrepareDataSetsForComputation(false, true);
    std::cout << Describe("run 3 back, created", {3}).toStdString() << std::endl;
    ASSERT_TRUE(WaitUntilComputed());
    EXPECT_LE(LargestDifferenceFromNumpy(v3, Values(mCalc->GetDataSet(r3))), 1e-12);

    // An edited set that is no longer wanted stays; an empty wanted list removes it all the same.
    mCalc->SetCalcDataType(r2, ZCalculationMeasurement::ComputedAndEdited);
    // The merge alone: a deleted dependency run would otherwise take the set with it at once.
    mCalc->RemoveAllDataAssociations();
    a.DeleteRun(r2, true);
    mCalc->ClearWantedDataSets();
    mCalc->IdentifyOldDataSetsToCompute(false);
    mCalc->PrepareDataSetsForComputation(false, true);
    EXPECT_NE(mCalc->GetDataSet(r2), nullptr) << "edited sets are not removed by the merge";
    mCalc->ClearWantedDataSets();
    mCalc->PrepareDataSetsForComputation(false, true);
    std::cout << Describe("empty wanted list, removed", {2, 3, 4}).toStdString() << std::endl;
    EXPECT_EQ(mCalc->GetNumberOfDataSets(ZData::DataSetFilter::All), 0u);
    EXPECT_TRUE(mCalc->GetCalculationProcessingInfo().isEmpty());
}

// Records out of order and repeated (a group-10 set made before the runs, a renumbered run):
// every wanted set is prepared once and matched with its own record.
TEST_F(CalculatedDataSetsTest, MergeSortsBothListsAndPreparesEachSetOnce) {
    RunColumn a(*mRepository);
    const ExperimentUID r1 = NewSetID(), r2 = NewSetID();
    const std::vector<double> v1 = Ramp(20, 1, 1), v2 = Ramp(25, 2, 0.5);
    // Listed in the order the column made them: run 2 first.
    a.AddRun(r2, 2, v2);
    a.AddRun(r1, 1, v1);
    TwiceplusOneExpression expression;
    expression.mDependencies = {DependencyOn(a.ID()), DependencyOn(a.ID())};
    Bind(expression);
    mCalc->ClearWantedDataSets();
    mCalc->IdentifyOldDataSetsToCompute(false);
    ASSERT_EQ(mCalc->GetWantedDataSets().size(), 2) << "each run of a repeated dependency once";
    // A set made before any run, of group 10, sorts after the runs.
    mCalc->CreateDataSet(NewSetID(), 1, ZData::DataParameter::DataGroup::Enum(10), 0, 0.0, false);
    mCalc->CreateDataSet(r2, 2, ZData::DataParameter::DataGroup::Enum(1), 0, 0.0, false);
    mCalc->PrepareDataSetsForComputation(false, true);
    ASSERT_TRUE(WaitUntilComputed());
    EXPECT_EQ(mCalc->GetNumberOfDataSets(ZData::DataSetFilter::All), 2u) << "the group-10 set was removed";
    EXPECT_LE(LargestDifferenceFromNumpy(v1, Values(mCalc->GetDataSet(r1))), 1e-12);
    EXPECT_LE(LargestDifferenceFromNumpy(v2, Values(mCalc->GetDataSet(r2))), 1e-12);
    EXPECT_EQ(mCalc->GetCalculationProcessingInfo().size(), 2);
}

// Every dependency naming a run: one set, keeping its ID with keepSingleDataSet.
TEST_F(CalculatedDataSetsTest, NamedRunsGiveOneSet) {
    RunColumn a(*mRepository);
    const ExperimentUID r1 = a.AddRun(NewSetID(), 1, Ramp(10, 0, 1));
    TwiceplusOneExpression expression;
    expression.mDependencies = {DependencyOn(a.ID(), r1)};
    Bind(expression);
    mCalc->IdentifyOldDataSetsToCompute(false);
    ASSERT_EQ(mCalc->GetWantedDataSets().size(), 1);
    const ExperimentUID first = mCalc->GetWantedDataSets().first().mID;
    mCalc->PrepareDataSetsForComputation(false, true);
    ASSERT_TRUE(WaitUntilComputed());
    ASSERT_NE(mCalc->GetDataSet(first), nullptr);
    EXPECT_LE(LargestDifferenceFromNumpy(Ramp(10, 0, 1), Values(mCalc->GetDataSet(first))), 1e-12);
    mCalc->ClearWantedDataSets();
    mCalc->IdentifyOldDataSetsToCompute(true);
    EXPECT_EQ(mCalc->GetWantedDataSets().value(0).mID, first);
    // A named run that is missing: nothing is wanted.
    expression.mDependencies = {DependencyOn(a.ID(), NewSetID())};
    Bind(expression);
    mCalc->ClearWantedDataSets();
    mCalc->IdentifyOldDataSetsToCompute(false);
    EXPECT_TRUE(mCalc->GetWantedDataSets().isEmpty());
}

// Runs aligned to user tables that do not follow runs: run 5 against tables 1-3 uses table 3;
// table 5 arriving recomputes runs 5 and above; table 4 deleted and recovered recomputes run 4.
TEST_F(CalculatedDataSetsTest, RunsAlignedToUserTables) {
    RunColumn sensor(*mRepository);
    ZData::IUserEnteredDataMeasurement *ued =
        mRepository->AddUserEnteredData(QStringLiteral("Tables"), ZData::DataType::Number, false);
    auto *tables = dynamic_cast<ZData::IDataMeasurement *>(ued);
    ASSERT_NE(tables, nullptr);
    ExperimentUID t[6];
    // Every table holds as many rows as the runs, so that the aligned rows are the runs' own.
    auto fill = [&](const ExperimentUID &id) {
        ZDataSet *table = mRepository->GetActualDataMeasurement(tables->GetDataSourceID())->GetDataSet(id);
        ASSERT_NE(table, nullptr);
        QVector<ZDataValue> xs, ys;
        for (int i = 0; i < 8; ++i) {
            xs << ZDataValue(double(i));
            ys << ZDataValue(double(i));
        }
        table->_ModifyDataRangeAtIndex(0, xs, ys, true, true);
    };
    for (unsigned n = 1; n <= 3; ++n) {
        ued->CreateUEDDataSet(t[n], QStringLiteral("T%1").arg(n), n);
        fill(t[n]);
    }
    ASSERT_FALSE(t[3].IsNull());
    const ExperimentUID r4 = sensor.AddRun(NewSetID(), 4, Ramp(8, 0, 1));
    const ExperimentUID r5 = sensor.AddRun(NewSetID(), 5, Ramp(8, 1, 1));
    const ExperimentUID r6 = sensor.AddRun(NewSetID(), 6, Ramp(8, 2, 1));
    TwiceplusOneExpression expression;
    expression.mDependencies = {DependencyOn(sensor.ID()), DependencyOn(tables->GetDataSourceID())};
    Bind(expression);
    ASSERT_TRUE(mCalc->IsRunAlignedNonRunTrackedUED());
    mCalc->IdentifyOldDataSetsToCompute(false);
    ASSERT_EQ(Numbers(mCalc->GetWantedDataSets()), (QList<unsigned>{4, 5, 6}));
    EXPECT_EQ(mCalc->GetDependencyDataSetIDMap().value(r5).value(1), t[3]) << "the latest table stands in";
    mCalc->PrepareDataSetsForComputation(false, true);
    ASSERT_TRUE(WaitUntilComputed());

    // The bundles align a changed input in passes of their own: each is completed before waiting.
    auto Settle = [&] {
        ProcessPostedEvents();
        for (const auto &info : mCalc->GetCalculationProcessingInfo())
            if (info.bundle)
                info.bundle->CompleteAlignment();
        return WaitUntilComputed();
    };
    // Table 5 becomes the latest: runs 5 and 6 are recomputed against it, run 4 is not. The
    // table's notice does it (the user-entered measurement reports the new table).
    const quint64 run4 = expression.EvaluationsOf(r4);
    const quint64 run5 = expression.EvaluationsOf(r5);
    ued->CreateUEDDataSet(t[5], QStringLiteral("T5"), 5);
    ASSERT_FALSE(t[5].IsNull());
    fill(t[5]);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(mCalc->GetDependencyDataSetIDMap().value(r5).value(1), t[5]);
    EXPECT_EQ(mCalc->GetDependencyDataSetIDMap().value(r6).value(1), t[5]);
    EXPECT_EQ(mCalc->GetDependencyDataSetIDMap().value(r4).value(1), t[3]);
    // Completing a bundle's alignment may evaluate its last row again: a recomputation is 8 rows.
    EXPECT_LT(expression.EvaluationsOf(r4) - run4, 8u) << "run 4 keeps table 3";
    EXPECT_GE(expression.EvaluationsOf(r5), run5 + 8);
    std::cout << "table 5 arrives, recomputed: {5, 6}" << std::endl;

    // Table 4 arrives, below the latest: run 4 alone moves to it; runs 5 and 6 keep table 5.
    // Deleted, run 4 falls back to table 3; recovered, it uses table 4 again.
    ued->CreateUEDDataSet(t[4], QStringLiteral("T4"), 4);
    ASSERT_FALSE(t[4].IsNull());
    fill(t[4]);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(mCalc->GetDependencyDataSetIDMap().value(r4).value(1), t[4]);
    EXPECT_EQ(mCalc->GetDependencyDataSetIDMap().value(r5).value(1), t[5]);
    const quint64 still5 = expression.EvaluationsOf(r5);
    ued->DeleteUEDDataSet(t[4], true);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(mCalc->GetDependencyDataSetIDMap().value(r4).value(1), t[3]);
    ASSERT_NE(mCalc->GetDataSet(r4), nullptr) << "a run with an older table left is not deleted";
    const quint64 before = expression.EvaluationsOf(r4);
    ued->RecoverUEDDataSet(t[4]);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(mCalc->GetDependencyDataSetIDMap().value(r4).value(1), t[4]);
    EXPECT_EQ(mCalc->GetDependencyDataSetIDMap().value(r5).value(1), t[5]);
    EXPECT_GE(expression.EvaluationsOf(r4) - before, 8u) << "run 4 recomputed";
    EXPECT_LT(expression.EvaluationsOf(r5) - still5, 8u) << "run 5 not";
    EXPECT_LE(LargestDifferenceFromNumpy(Ramp(8, 0, 1), Values(mCalc->GetDataSet(r4))), 1e-12);
    std::cout << "table 4 recovered, recomputed: {4}" << std::endl;
}

// Which storage a computed set gets: index-based x, a regular 0.1 s interval, or the values
// themselves when the expression may skip rows.
TEST_F(CalculatedDataSetsTest, StorageFollowsTheCalculation) {
    RunColumn a(*mRepository);
    const ExperimentUID r1 = a.AddRun(NewSetID(), 1, Ramp(10, 0, 1));
    TwiceplusOneExpression expression;
    expression.mDependencies = {DependencyOn(a.ID())};
    Bind(expression);
    ASSERT_EQ(mCalc->GetIndependentVariableType(), ZData::IndependentVariableType::Enum(2));
    mCalc->IdentifyOldDataSetsToCompute(false);
    mCalc->PrepareDataSetsForComputation(false, true);
    ASSERT_TRUE(WaitUntilComputed());
    const ZDataSet *set = mCalc->GetDataSet(r1);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetIndependentVariableType(), ZData::IndependentVariableType::Enum(2));

    // An aligning interval that is not a positive finite step counts as irregular.
    double interval = 123.0;
    EXPECT_FALSE(mCalc->DetermineUsesIntervalStorage(NewSetID(), interval)) << "no entry";
}

// Model sets: one set named "!Model!" over a finite range; a bad range builds nothing.
TEST_F(CalculatedDataSetsTest, ModelAndSetNames) {
    RunColumn a(*mRepository);
    const ExperimentUID r1 = a.AddRun(NewSetID(), 1, Ramp(10, 0, 1));
    TwiceplusOneExpression expression;
    expression.mDependencies = {DependencyOn(a.ID())};
    Bind(expression);
    struct Case {
        double begin, end;
        bool built;
    };
    const Case cases[] = {{1, 1, false}, {2, 1, false}, {NAN, 1, false}, {0, INFINITY, false}, {0, 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.begin << ".." << c.end);
        mCalc->RemoveAllDataSets();
        EXPECT_EQ(mCalc->ConstructModelDataSet(c.begin, c.end), c.built);
        EXPECT_EQ(mCalc->GetNumberOfDataSets(ZData::DataSetFilter::All), c.built ? 1u : 0u);
    }
    const ZDataSet *model = mCalc->GetDataSet(r1);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetName(), QStringLiteral("!Model!"));
    EXPECT_EQ(model->GetDataGroup(), ZData::DataParameter::DataGroup::Enum(3));

    // A set that does not follow runs is named after its dependency's set, or "!Set!" without one.
    auto *set = new ZDataSet(NewSetID(), 1, ZData::DataParameter::DataGroup::Enum(10), true,
                             ZData::IndependentVariableType::Index, ZDataRepository::CreateIndexDataStorage(),
                             ZDataRepository::CreateIndexDataStorage(), mCalc);
    std::unique_ptr<ZDataSet> owned(set);
    mCalc->NameDataSet(set, NewSetID(), false);
    EXPECT_EQ(set->GetName(), QStringLiteral("!Set!"));
    // Named as the dependency's set reads its own name (a run's name is the run's, not the set's).
    mCalc->NameDataSet(set, r1, false);
    EXPECT_EQ(set->GetName(), a.Column()->GetDataInfo(r1)->GetName());
    EXPECT_NE(set->GetName(), QStringLiteral("!Set!"));
}

// The data control: reachable through the repository; creating, removing one and all.
TEST_F(CalculatedDataSetsTest, DataControlAndSpecialSets) {
    ZData::IDataControl *control = mRepository->GetDataControl(mCalc->GetDataSourceID());
    ASSERT_EQ(control, static_cast<ZData::IDataControl *>(mCalc));
    const ExperimentUID ids[] = {NewSetID(), NewSetID(), NewSetID()};
    for (unsigned i = 0; i < 3; ++i)
        control->CreateDataSet(ids[i], i + 1, ZData::DataParameter::DataGroup::Enum(1), 0, 0.0, false);
    EXPECT_EQ(mCalc->GetCurrentDataSet(), mCalc->GetDataSet(ids[2]));
    EXPECT_TRUE(mCalc->GetDataSet(ids[0])->IsReadOnly());
    control->RemoveDataSet(ids[0]);
    EXPECT_EQ(mCalc->GetDataSet(ids[0]), nullptr);
    control->RemoveAllDataSets();
    EXPECT_EQ(mCalc->GetNumberOfDataSets(ZData::DataSetFilter::All), 0u);
    EXPECT_EQ(mCalc->GetCurrentDataSet(), nullptr);
    // Deleting a set that is gone only touches the base's list.
    mCalc->DeleteDataSet(ids[1], true, ZData::DeleteRunReason::Enum(0));

    ExperimentUID prediction;
    mCalc->CreatePredictionDataSet(prediction, QStringLiteral("P"), 1, ZData::IndependentVariableType::Index);
    if (!prediction.IsNull())
        EXPECT_EQ(mCalc->GetCalcDataType(prediction), ZCalculationMeasurement::Prediction);
}

// A run started twice while events are suspended: one queued item, one set computed when they
// resume; a calculation whose sets do not track runs ignores runs.
TEST_F(CalculatedDataSetsTest, RunsStartedWhileEventsAreSuspended) {
    RunColumn a(*mRepository);
    const std::vector<double> values = Ramp(40, 3, 0.5);
    const ExperimentUID run = a.AddRun(NewSetID(), 1, values);
    TwiceplusOneExpression expression;
    expression.mDependencies = {DependencyOn(a.ID())};
    Bind(expression);
    ASSERT_TRUE(mCalc->DataSetsTrackRuns());
    mCalc->SuspendEventFiring();
    for (int i = 0; i < 2; ++i)
        mCalc->StartCollectingData(run, ZData::DataParameter::DataGroup::Enum(1), 1,
                                   ZData::RecordingMode::Continuous, 0.0, false, 0.0, false);
    EXPECT_EQ(mCalc->GetNumberOfDataSets(ZData::DataSetFilter::All), 0u) << "nothing before events resume";
    mCalc->ResumeEventFiring();
    EXPECT_EQ(mCalc->GetNumberOfDataSets(ZData::DataSetFilter::All), 1u);
    EXPECT_EQ(mCalc->GetCalculationProcessingInfo().size(), 1);
    ASSERT_TRUE(WaitUntilComputed());
    EXPECT_LE(LargestDifferenceFromNumpy(values, Values(mCalc->GetDataSet(run))), 1e-12);
    EXPECT_EQ(expression.mEvaluations.load(), values.size()) << "computed once";
    mCalc->StopCollectinRemoteData();

    // An invalid expression computes nothing.
    expression.mValid = false;
    int awaited = 7;
    ExperimentUID compute;
    EXPECT_FALSE(mCalc->CanComputeDataSet(run, ZData::DataParameter::DataGroup::Enum(1), 1, awaited, compute));
    EXPECT_EQ(awaited, 0);

    // A run before its dependency's set exists is deferred.
    expression.mValid = true;
    const ExperimentUID later = NewSetID();
    mCalc->StartComputingDataSet(later, ZData::DataParameter::DataGroup::Enum(1), 2, false);
    EXPECT_EQ(mCalc->GetDeferredDataSetID(), later);
    EXPECT_EQ(mCalc->GetAwaitedDependencyDataSets(), 1);
    EXPECT_EQ(mCalc->GetDataSet(later), nullptr);
}

// A sensor-like column whose runs are recorded against time.
class TimedColumn : public TestMeasurement {
public:
    TimedColumn() : TestMeasurement(NewSetID(), ZData::DataSourceType::SensorMeasurement) {}
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override {
        return ZData::IndependentVariableType::Time;
    }
};

// Whether a computed set of a time-based calculation stores its x as a regular step: asked of the
// bundle's aligning input through the bundle's detail interface. A run with its times stored one
// by one, or a calculation without sensor dependencies, keeps the values themselves.
TEST_F(CalculatedDataSetsTest, IntervalStorageFollowsTheAligningInput) {
    struct Case {
        const char *name;
        bool intervalRun, sensors, irregular;
        bool uses;
        double interval;
    };
    const Case cases[] = {
        {"times one by one", false, true, false, false, 0.0},
        {"no sensor dependency", true, false, false, false, -1.0},
        {"0.1 s run", true, true, false, true, 0.1},
        {"0.1 s run, rows may be skipped", true, true, true, false, 0.1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *column = new TimedColumn;
        mRepository->_AddDataSource(column); // the repository's
        const ExperimentUID run = NewSetID();
        auto *set = new ZDataSet(run, 1, ZData::DataParameter::DataGroup::Enum(1), false,
                                 ZData::IndependentVariableType::Time,
                                 c.intervalRun ? ZDataRepository::CreateIntervalDataStorage(0.1)
                                               : ZDataRepository::CreateBufferDataStorage(
                                                     ZData::BufferStorageType::Numbers, 0, 1e-9, true, false),
                                 ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, 1e-9,
                                                                          true, false),
                                 column);
        QVector<ZDataValue> xs, ys;
        for (unsigned i = 0; i < 20; ++i) {
            xs << ZDataValue(i * 0.1);
            ys << ZDataValue(double(i));
        }
        set->_ModifyDataRangeAtIndex(0, xs, ys, true, true);
        column->AddDataSetToList(set);
        TwiceplusOneExpression expression;
        expression.mDependencies = {DependencyOn(column->GetDataSourceID())};
        expression.mSensors = c.sensors;
        expression.mIrregular = c.irregular;
        Bind(expression);
        ASSERT_EQ(mCalc->GetIndependentVariableType(), ZData::IndependentVariableType::Time);
        mCalc->IdentifyOldDataSetsToCompute(false);
        mCalc->PrepareDataSetsForComputation(false, true);
        ASSERT_TRUE(WaitUntilComputed());
        ASSERT_NE(mCalc->GetDataBundle(run), nullptr);
        double interval = -1.0;
        EXPECT_EQ(mCalc->DetermineUsesIntervalStorage(run, interval), c.uses);
        EXPECT_NEAR(interval, c.interval, 1e-12);
        // The computed set's x follows: a step of the run's interval, or the values themselves.
        const ZDataSet *computed = mCalc->GetDataSet(run);
        ASSERT_NE(computed, nullptr);
        EXPECT_EQ(computed->IndependentDataHasRegularInterval(), c.uses);
        if (c.uses) {
            EXPECT_NEAR(computed->GetIndependentDataInterval(), c.interval, 1e-12);
            // Its x against numpy's steps of 0.1 from the run's first time.
            QStringList xs;
            for (unsigned i = 0; i < computed->GetDataSize(); ++i) {
                ZDataValue x;
                computed->GetIndependentValueAtIndex(i, x);
                xs << QString::number(x.GetNumber(), 'g', 17);
            }
            QByteArray out;
            ASSERT_TRUE(RunPython(QStringLiteral("import sys, numpy as np\n"
                                                 "x = np.array(sys.argv[1].split(','), dtype=float)\n"
                                                 "print(len(x) == 20 and np.allclose(x, np.arange(20) * 0.1, rtol=0, atol=1e-12))"),
                                  &out, {xs.join(',')}));
            EXPECT_EQ(out.trimmed(), QByteArray("True")) << xs.join(',').toStdString();
        }
        mCalc->SetCalculationExpression(nullptr, false, false);
        mCalc->RemoveAllDataSets();
    }
}

// A finite set: one model set over the dependency's only run, computed from it; a dependency with
// no run, or with two, builds nothing.
TEST_F(CalculatedDataSetsTest, FiniteDataSetFollowsTheOnlyRun) {
    RunColumn none(*mRepository);
    RunColumn two(*mRepository);
    two.AddRun(NewSetID(), 1, Ramp(5, 0, 1));
    two.AddRun(NewSetID(), 2, Ramp(5, 0, 1));
    for (const RunColumn *column : {&none, &two}) {
        TwiceplusOneExpression expression;
        expression.mDependencies = {DependencyOn(column->ID())};
        mCalc->SetCalculationExpression(&expression, false, false);
        EXPECT_FALSE(mCalc->ConstructFiniteDataSet());
        EXPECT_EQ(mCalc->GetNumberOfDataSets(ZData::DataSetFilter::All), 0u);
        mCalc->SetCalculationExpression(nullptr, false, false);
    }

    RunColumn a(*mRepository);
    const std::vector<double> values = Ramp(50, -3, 0.25);
    const ExperimentUID run = a.AddRun(NewSetID(), 1, values);
    TwiceplusOneExpression expression;
    expression.mDependencies = {DependencyOn(a.ID())};
    mCalc->SetCalculationExpression(&expression, false, false);
    ASSERT_TRUE(mCalc->ConstructFiniteDataSet());
    ASSERT_TRUE(WaitUntilComputed());
    ASSERT_EQ(mCalc->GetNumberOfDataSets(ZData::DataSetFilter::All), 1u);
    const ZDataSet *set = mCalc->GetDataSet(run);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetDataGroup(), ZData::DataParameter::DataGroup::Enum(3));
    EXPECT_FALSE(mCalc->DataSetsTrackRuns());
    EXPECT_LE(LargestDifferenceFromNumpy(values, Values(set)), 1e-12);
}

namespace {
// Copies a run's rows back onto themselves whenever the calculation over it writes them, as the
// time column copies again the times of every set of its run.
class CopyBack : public ZEventHandlerHost {
public:
    CopyBack(ZDataSet &output, ZDataSet &input)
        : mInput(input) {
        output.DataValuesChanged.AddDelegate(
            ZTwoArgDelegate<CopyBack, CopyBack, ZDataSet &, ZData::ZDataChangedEventArgs &>(this, &CopyBack::OnWritten));
    }
    int mCopies = 0;

private:
    void OnWritten(ZDataSet &, ZData::ZDataChangedEventArgs &args) {
        const unsigned size = mInput.GetDataSize();
        if (size == 0 || args.GetBeginIndex() >= size)
            return;
        unsigned count = std::min(args.GetEndIndex(), size - 1) - args.GetBeginIndex() + 1;
        QVector<ZDataValue> xs, ys;
        unsigned xCount = count;
        if (mInput._GetIndependentDataRangeAtIndex(args.GetBeginIndex(), xCount, xs, true) != ZData::DataError::NoError ||
            mInput._GetDataRangeAtIndex(args.GetBeginIndex(), count, ys, true) != ZData::DataError::NoError)
            return;
        ++mCopies;
        mInput._ModifyDataRangeAtIndex(args.GetBeginIndex(), xs, ys, false, true);
    }
    ZDataSet &mInput;
};
} // namespace

// One row of a run changed, with a calculation over the run whose every write has the run's rows
// copied back as they are: the row is computed again once, and then nothing more happens. (The
// copy changed no value; announced as a change, it had the calculation compute that row again,
// write it, have it copied, and so on for ever: a Time page graph that never finished drawing.)
TEST_F(CalculatedDataSetsTest, RowsCopiedBackUnchangedDoNotComputeAgain) {
    RunColumn a(*mRepository);
    const std::vector<double> values = Ramp(20, 1, 0.5);
    const ExperimentUID run = a.AddRun(NewSetID(), 1, values);
    TwiceplusOneExpression expression;
    expression.mDependencies = {DependencyOn(a.ID())};
    mCalc->SetCalculationExpression(&expression, true, false);
    ASSERT_TRUE(WaitUntilComputed());
    ZDataSet *input = a.Column()->GetDataSet(run);
    ZDataSet *output = mCalc->GetDataSet(run);
    ASSERT_TRUE(input && output);
    ASSERT_EQ(output->GetDataSize(), values.size());

    CopyBack copy(*output, *input);
    QList<ZCalculationWorkOrder> orders;
    mCalc->SetWorkOrderLog(&orders);
    std::vector<double> changed = values;
    changed.back() = 42.0;
    ASSERT_EQ(input->ModifyDataAtIndex(unsigned(values.size() - 1), ZDataValue(double(values.size() - 1)),
                                       ZDataValue(42.0)),
              ZData::DataError::NoError);
    // Each turn has the bundle align what changed (it does so in passes of its own), the worker
    // finish what it was given and its result land: a cycle copies the row back at every turn.
    for (int turn = 0; turn < 12; ++turn) {
        mCalc->GetDataBundle(run)->CompleteAlignment();
        ASSERT_TRUE(WaitUntilComputed());
        ProcessPostedEvents();
    }
    mCalc->SetWorkOrderLog(nullptr);
    EXPECT_EQ(copy.mCopies, 1) << "the changed row's result copied back, then again at each turn";
    ASSERT_FALSE(orders.isEmpty());
    EXPECT_EQ(orders.front().mAction, ZData::DataValueChangeAction::Modified);
    EXPECT_EQ(orders.front().mStartIndex, unsigned(values.size() - 1));
    EXPECT_LE(LargestDifferenceFromNumpy(changed, Values(output)), 1e-12);
}
