/*
 * Runs the dependency analysis of a calculation on lists chosen by the tests and checks the fields
 * it sets. A test fills an expression with dependencies on sensors, time or user-entered tables,
 * binds it to the calculation through Analyze, and reads back the run tracking, the time input,
 * the data set ids and the links. The calculation keeps a pointer to the bound expression, so the
 * two have to be separated before either goes; a static callback and TearDown see to that. The
 * last test writes the same lists to a text file for a Python model and compares the two results
 * line by line.
 */
#include "data/analysis/ZCalculationMeasurement.h"

#include "base/PythonRunner.h"
#include "base/core/ZExperimentUIDManager.h"
#include "calculator/expressions/ICalculationExpression.h"
#include "data/core/ICalculationServices.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/SensorHardwareSupport.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataToken.h"
#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "data/storage/IDataInfo.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <iostream>
#include <random>

namespace {

// No measurement or run has the id returned here yet, so the tests also use it for a source or run
// that does not exist.
ExperimentUID NextID() { return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(); }

// An expression with the dependencies a test gives it; notes what the analysis tells it.
class DependencyExpression : public ZCalculationSupport::ICalculationExpression {
public:
    // The calculation listens to its expression until unbound: the fixture unbinds it from an
    // expression that goes first.
    ~DependencyExpression() override {
        // The members and the overrides of this class still work inside the destructor body, so
        // the calculation can be unbound here; in a base class destructor it would be too late.
        if (sOnDestroyed)
            sOnDestroyed(this);
    }
    // One callback for the whole program. It captures the fixture, so it has to be cleared before
    // the fixture goes.
    static inline std::function<void(ZCalculationSupport::ICalculationExpression *)> sOnDestroyed;
    bool IsClassifiedAsAnEquation() override { return true; }
    int OnEvaluate(ZDataValue, ZDataValue &) override { return 2; }
    void GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo> &list) override { list = mDependencies; }
    bool GetExpressionTimerMode() override { return mTimerMode; }
    bool HasSensorMeasurementDependencies() override { return mSensors; }
    void IndependentDataDependencyIdentified(int index, const ExperimentUID &id, unsigned int input) override {
        mIdentified.push_back({index, id, input});
    }
    void DataDependencyInputIndicesReady(QList<ZExpressionDataDependencyInfo> &list) override {
        // Keeps the last list only; mReadyCalls shows whether the analysis reported more than
        // once.
        ++mReadyCalls;
        mReady = list;
    }

    struct Identified {
        int index;
        ExperimentUID id;
        unsigned input;
    };
    QList<ZExpressionDataDependencyInfo> mDependencies;
    bool mTimerMode = false;
    bool mSensors = false;
    std::vector<Identified> mIdentified;
    int mReadyCalls = 0;
    QList<ZExpressionDataDependencyInfo> mReady;
};

// The null set id means that the dependency names its measurement and no particular run; flag
// marks it as the independent variable.
ZExpressionDataDependencyInfo Dependency(const ExperimentUID &source, const ExperimentUID &set = ZData::NullSetID,
                                         bool flag = false) {
    ZExpressionDataDependencyInfo info;
    info.dataSource = source;
    info.dataSet = set;
    info.independent = flag;
    return info;
}

// Describes the measurements of a document being imported, as the calculator would.
class ImportServices : public ZCalculationSupport::ICalculationServices {
public:
    ZCalculationSupport::IUserCurveFitExpressionService *GetUserCurveFitExpressionService() override {
        return nullptr;
    }
    bool GetImportRepositoryDataSourceInfo(const ExperimentUID &id, ZData::DataSourceType::Enum &type, int &count,
                                           bool &tracksRuns) override {
        // An id not in mKnown returns false and leaves the three outputs alone, so callers set
        // them beforehand.
        const auto it = mKnown.find(id);
        if (it == mKnown.end())
            return false;
        type = it->second.type;
        count = it->second.count;
        tracksRuns = it->second.tracksRuns;
        return true;
    }
    bool GetDelayComputation(const ExperimentUID &) const override { return false; }

    struct Info {
        ZData::DataSourceType::Enum type;
        int count;
        bool tracksRuns;
    };
    std::map<ExperimentUID, Info> mKnown;
};

class ZCalculationDependencyTest : public StartedRepositoryTest {
protected:
    void SetUp() override {
        // The fake hardware goes in before the base set-up and comes out after the base tear-down,
        // so it surrounds the started repository on both sides.
        mHardware.Install();
        StartedRepositoryTest::SetUp();
        FakeHardwareSensor &sensor = mHardware.AddSensor(1);
        mS1 = BindSensorMeasurement(*mRepository, mHardware.AddMeasurement(sensor, QStringLiteral("Pressure")));
        mS2 = BindSensorMeasurement(*mRepository, mHardware.AddMeasurement(sensor, QStringLiteral("Temperature")));
        mTime = mRepository->GetDataMeasurement(mRepository->GetTimeDataToken().GetDataSourceID());
        mCalc = dynamic_cast<ZCalculationMeasurement *>(mRepository->CreateCalculationMeasurement(QStringLiteral("pH")));
        ASSERT_NE(mCalc, nullptr);
        ASSERT_NE(mTime, nullptr);
        mRepository->AddDataSource(mCalc); // the repository's from here on
        // Unbinds only when the calculation still holds this very expression. In RunAndTableRules
        // plainTime replaces named and is destroyed first; when named goes, the pointer is already
        // null and nothing is done.
        DependencyExpression::sOnDestroyed = [this](ZCalculationSupport::ICalculationExpression *expression) {
            if (mCalc && mCalc->GetCalculationExpression() == expression)
                mCalc->SetCalculationExpression(nullptr, false, false);
        };
    }
    void TearDown() override {
        // The callback goes first because it refers to this fixture. The expression is then
        // unbound while the repository, which owns the calculation, still exists. mCalc is null
        // when SetUp stopped before creating it.
        DependencyExpression::sOnDestroyed = nullptr;
        if (mCalc)
            mCalc->SetCalculationExpression(nullptr, false, false);
        StartedRepositoryTest::TearDown();
        mHardware.Uninstall();
    }
    // A user-entered column with that many tables.
    ZData::IDataMeasurement *Tables(const QString &name, int tables, bool tracksRuns) {
        ZData::IUserEnteredDataMeasurement *ued = mRepository->AddUserEnteredData(name, ZData::DataType::Number,
                                                                                  tracksRuns);
        auto *measurement = dynamic_cast<ZData::IDataMeasurement *>(ued);
        EXPECT_NE(measurement, nullptr);
        // Counts what is there before adding, so the loop is right whatever number of tables a new
        // column starts with. The name takes the count from before the addition: with two tables
        // present, the next of "Tables" is "Tables2".
        while (measurement && int(measurement->GetNumberOfDataSets(ZData::DataSetFilter::All)) < tables) {
            ExperimentUID id;
            ued->CreateUEDDataSet(id, name + QString::number(measurement->GetNumberOfDataSets(ZData::DataSetFilter::All)));
        }
        return measurement;
    }
    void Analyze(DependencyExpression &expression) {
        // Only a pointer is passed, so the expression must outlive its binding; the tests keep it
        // in a local variable.
        mCalc->SetCalculationExpression(&expression, false, false);
        mCalc->AnalyzeExpressionDependencies();
    }

    SensorHardware mHardware;
    ZSensorMeasurement *mS1 = nullptr;
    ZSensorMeasurement *mS2 = nullptr;
    ZData::IDataMeasurement *mTime = nullptr;
    ZCalculationMeasurement *mCalc = nullptr;
};

} // namespace

// Two run-tracked, time-based sensors: the calculation follows runs, interpolates by time and
// gets a third input for time, which the expression is told of.
TEST_F(ZCalculationDependencyTest, TwoTimeBasedSensorsGetATimeInput) {
    DependencyExpression expression;
    expression.mDependencies = {Dependency(mS1->GetDataSourceID()), Dependency(mS2->GetDataSourceID())};
    expression.mSensors = true;
    // Taken before the first analysis; the later checks compare with it, so references held by
    // others do not matter.
    const int referencesBefore = mS1->GetMeasurementReferenceCount();
    Analyze(expression);
    EXPECT_TRUE(mCalc->DataSetsTrackRuns());
    EXPECT_EQ(mCalc->GetRunTrackedDependencyIndex(), 0);
    EXPECT_EQ(mCalc->GetRunTrackedDependencyCount(), 2);
    // Inputs 0 and 1 are the sensors, so the added time input is number 2, and the id list below
    // grows to three. The ids are null because neither dependency names a run and each sensor
    // tracks runs.
    EXPECT_EQ(mCalc->GetIndependentDataDependencyIndex(), 2);
    EXPECT_EQ(mCalc->GetIdentifiedIndependentDataDependency(), 2);
    EXPECT_EQ(mCalc->GetDependencyDataSetIDs(),
              (QList<ExperimentUID>{ZData::NullSetID, ZData::NullSetID, ZData::NullSetID}));
    EXPECT_EQ(mCalc->GetAlignmentMode(), ZData::ZAlignmentMode::Time_Interpolated);
    EXPECT_EQ(mCalc->GetIndependentVariableType(), ZData::IndependentVariableType::Enum(1));
    // Two links, not three: the added time input makes none.
    EXPECT_EQ(mCalc->GetAssociationCount(), 2);
    EXPECT_TRUE(mCalc->CanUseIntervalStorage());
    ASSERT_EQ(expression.mIdentified.size(), 1u);
    EXPECT_EQ(expression.mIdentified[0].index, 2);
    EXPECT_EQ(expression.mIdentified[0].id, mTime->GetDataSourceID());
    EXPECT_EQ(expression.mIdentified[0].input, 2u);
    ASSERT_EQ(expression.mReadyCalls, 1);
    EXPECT_EQ(expression.mReady.at(0).inputIndex, 0);
    EXPECT_EQ(expression.mReady.at(1).inputIndex, 1);
    EXPECT_EQ(mS1->GetMeasurementReferenceCount(), referencesBefore + 1);

    // A second analysis replaces the first's links and references rather than adding to them.
    mCalc->AnalyzeExpressionDependencies();
    EXPECT_EQ(mCalc->GetAssociationCount(), 2);
    EXPECT_EQ(mS1->GetMeasurementReferenceCount(), referencesBefore + 1);
    // Timer mode answers index-like values whatever the dependencies are.
    expression.mTimerMode = true;
    mCalc->AnalyzeExpressionDependencies();
    EXPECT_EQ(mCalc->GetIndependentVariableType(), ZData::IndependentVariableType::Enum(2));
    // Starts as some other id so that the check for the null id shows the call wrote to it.
    ExperimentUID source = NextID();
    EXPECT_EQ(mCalc->GetNaturalIndependentVariableType(source), ZData::IndependentVariableType::Enum(2));
    EXPECT_EQ(source, ZData::NullDataSourceID);
    mCalc->SetCalculationExpression(nullptr, false, false);
    mCalc->SetTearDownBegun();
    EXPECT_TRUE(mCalc->GetDataAssociations().isEmpty());
}

// The run and table rules by the cases that decide them.
TEST_F(ZCalculationDependencyTest, RunAndTableRules) {
    ZData::IDataMeasurement *tables = Tables(QStringLiteral("Tables"), 3, false);
    ZData::IDataMeasurement *single = Tables(QStringLiteral("Single"), 1, false);
    ASSERT_TRUE(tables && single);
    ASSERT_FALSE(tables->DataSetsTrackRuns());
    ASSERT_EQ(tables->GetNumberOfDataSets(ZData::DataSetFilter::All), 3u);
    QList<ExperimentUID> singleIds;
    single->GetDataSetIDList(singleIds, ZData::DataSetFilter::Ordinary);
    ASSERT_EQ(singleIds.size(), 1);
    struct Case {
        const char *name;
        QList<ZExpressionDataDependencyInfo> dependencies;
        bool tracksRuns, aligning, runAligned;
        int runTrackedIndex;
    };
    // Run tracking needs a run-tracked source; user-entered tables of several sets then go
    // alongside it (runAligned), and without such a source they are what is aligned (aligning). In
    // the third case the index is 1, not 0: the sensor takes over from the tables before it. A
    // single-set dependency counts for neither, and the index falls back to 0.
    const Case cases[] = {
        {"user-entered tables alone", {Dependency(tables->GetDataSourceID())}, false, true, false, 0},
        {"a sensor and user-entered tables",
         {Dependency(mS1->GetDataSourceID()), Dependency(tables->GetDataSourceID())},
         true, false, true, 0},
        {"tables first, then a sensor",
         {Dependency(tables->GetDataSourceID()), Dependency(mS1->GetDataSourceID())},
         true, false, true, 1},
        {"single-set dependencies only", {Dependency(single->GetDataSourceID())}, false, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new expression per case, destroyed at the end of the turn, so each case starts with
        // the calculation unbound.
        DependencyExpression expression;
        expression.mDependencies = c.dependencies;
        Analyze(expression);
        EXPECT_EQ(mCalc->DataSetsTrackRuns(), c.tracksRuns);
        EXPECT_EQ(mCalc->IsAligningNonRunTrackedUED(), c.aligning);
        EXPECT_EQ(mCalc->IsRunAlignedNonRunTrackedUED(), c.runAligned);
        EXPECT_EQ(mCalc->GetRunTrackedDependencyIndex(), c.runTrackedIndex);
        bool follows = true;
        EXPECT_EQ(mCalc->CalculationBasedOnUED(false, false, follows), c.aligning || c.runAligned);
        // The only data set of a single-set dependency is the one it is read from (asked while the
        // expression is bound: unbinding releases what the analysis found).
        if (c.dependencies.size() == 1 && c.dependencies.first().dataSource == single->GetDataSourceID())
            EXPECT_EQ(mCalc->GetDependencyDataSetIDs().value(0), singleIds.first());
    }

    // A dependency naming a run of the time measurement is not the time input.
    DependencyExpression named;
    // Naming a run makes this an ordinary dependency, so time is added as input 2 after the two
    // listed, and three set ids result.
    named.mDependencies = {Dependency(mTime->GetDataSourceID(), NextID()), Dependency(mS1->GetDataSourceID())};
    Analyze(named);
    EXPECT_EQ(mCalc->GetIndependentDataDependencyIndex(), 2);
    EXPECT_EQ(mCalc->GetDependencyDataSetIDs().size(), 3);
    DependencyExpression plainTime;
    // Here time is listed without a run and flagged, so input 1 itself serves as the time input
    // and nothing is added.
    plainTime.mDependencies = {Dependency(mS1->GetDataSourceID()), Dependency(mTime->GetDataSourceID(), ZData::NullSetID, true)};
    Analyze(plainTime);
    EXPECT_EQ(mCalc->GetIndependentDataDependencyIndex(), 1);
    EXPECT_EQ(mCalc->GetIdentifiedIndependentDataDependency(), 1);
    EXPECT_EQ(mCalc->GetDependencyDataSetIDs().size(), 2);
    EXPECT_EQ(mCalc->GetAssociationCount(), 1) << "no link to the time measurement";

    EXPECT_EQ(mCalc->GetBundleOwnerDescription(), QStringLiteral("ZCalculationMeasurement pH"));
    EXPECT_FALSE(mCalc->AllowsSnapshotTimeOffset());
    EXPECT_FALSE(mCalc->AcceptsDataSourceReplacement(NextID(), NextID(), true));
}

// Hostile dependency lists (10^5 entries, repeats, missing measurements and runs, with and
// without calculation services): every member the analysis sets agrees with a Python model.
TEST_F(ZCalculationDependencyTest, HostileListsAgreeWithAPythonModel) {
    ZData::IDataMeasurement *tables = Tables(QStringLiteral("Tables"), 3, false);
    ZData::IDataMeasurement *single = Tables(QStringLiteral("Single"), 1, false);
    ZData::IDataMeasurement *runs = Tables(QStringLiteral("Runs"), 2, true);
    ASSERT_TRUE(tables && single && runs);
    QList<ExperimentUID> tableIds;
    tables->GetDataSetIDList(tableIds, ZData::DataSetFilter::Ordinary);
    const QList<ZData::IDataMeasurement *> pool = {mS1, mS2, mTime, tables, single, runs};
    ImportServices services;
    // The repository has no measurement with these ids, so only the services can describe them:
    // run-tracked, four tables, a single set and no set at all. The last entry of imported is
    // unknown to the services too.
    const ExperimentUID importedRuns = NextID(), importedTables = NextID(), importedSingle = NextID(),
                        importedNone = NextID();
    services.mKnown[importedRuns] = {ZData::DataSourceType::SensorMeasurement, 1, true};
    services.mKnown[importedTables] = {ZData::DataSourceType::UserEnteredData, 4, false};
    services.mKnown[importedSingle] = {ZData::DataSourceType::Calculation, 1, false};
    services.mKnown[importedNone] = {ZData::DataSourceType::UserEnteredData, 0, false};
    const QList<ExperimentUID> imported = {importedRuns, importedTables, importedSingle, importedNone, NextID()};

    struct Case {
        const char *name;
        int size;
        bool services;
        int poolShare; // in 10: how many dependencies are real measurements
    };
    const Case cases[] = {
        {"empty", 0, true, 5},       {"one missing", 1, false, 0}, {"one measurement twice", 2, true, 10},
        {"mixed", 40, true, 5},      {"mixed, no services", 40, false, 5},
        {"missing only", 30, true, 0}, {"10^5 dependencies", 100000, true, 3},
    };
    // The seed is fixed and mt19937 gives the same sequence everywhere, so a failing case makes
    // the same choices on the next run.
    std::mt19937 random(118);
    QByteArray input;
    QByteArray ours;
    auto id = [](const ExperimentUID &u) { return u.ToString().toUtf8(); };
    for (const Case &c : cases) {
        DependencyExpression expression;
        for (int i = 0; i < c.size; ++i) {
            // Size 2 stands for the case of one measurement twice. Both entries are the same
            // sensor, so the model counts two run-tracked dependencies but one link, its links
            // being a set.
            if (c.size == 2) {
                expression.mDependencies << Dependency(mS1->GetDataSourceID());
                continue;
            }
            // random() % 10 gives 0 to 9, so a share of 3 picks a real measurement for 0, 1 and 2:
            // about three in ten. A share of 0 gives none and 10 gives only real ones.
            const bool real = int(random() % 10) < c.poolShare;
            const ExperimentUID source = real ? pool[int(random() % pool.size())]->GetDataSourceID()
                                              : imported[int(random() % imported.size())];
            ExperimentUID set = ZData::NullSetID;
            // About one dependency in six names a set. The table id may go with a source that is
            // not the tables, so the analysis also meets ids that its measurement does not have.
            if (random() % 6 == 0)
                set = random() % 2 ? tableIds.value(int(random() % tableIds.size())) : NextID(); // a missing run
            expression.mDependencies << Dependency(source, set, random() % 3 == 0);
        }
        // The services are local to this test, so they are registered just for the analysis and
        // removed at once.
        ZDataRepository::RegisterCalculationServices(c.services ? &services : nullptr);
        Analyze(expression);
        ZDataRepository::RegisterCalculationServices(nullptr);

        // The inputs of the model: what each dependency's measurement (or the services) answers.
        input += "case " + QByteArray(c.name).replace(' ', '_') + " " + id(mTime->GetDataSourceID()) + "\n";
        for (const ZExpressionDataDependencyInfo &d : expression.mDependencies) {
            ZData::IDataMeasurement *m = mRepository->GetDataMeasurement(d.dataSource);
            // The model splits on blanks and reads by position: source, set, flag, then m with
            // eight answers of a measurement or x with four of the services. A field added here
            // has to be added at the same place in the script.
            QByteArray line = id(d.dataSource) + " " + id(d.dataSet) + " " + (d.independent ? "1" : "0");
            if (m) {
                QList<ExperimentUID> ids;
                m->GetDataSetIDList(ids, ZData::DataSetFilter::Ordinary);
                bool timer = false;
                ExperimentUID source;
                const auto *calc = dynamic_cast<const ZCalculationMeasurement *>(m);
                line += " m " + QByteArray::number(int(m->GetDataSourceType())) + " " +
                        (m->DataSetsTrackRuns() ? "1" : "0") + " " +
                        QByteArray::number(m->GetNumberOfDataSets(ZData::DataSetFilter::All)) + " " +
                        (ids.isEmpty() ? id(ZData::NullSetID) : id(ids.first())) + " " +
                        QByteArray::number(int(m->GetIndependentVariableType())) + " " +
                        QByteArray::number(int(m->GetNaturalIndependentVariableType(source))) + " " +
                        (m->IsTimerBased(timer) ? "1" : "0") + " " + (calc && calc->IsBasedOnUED() ? "1" : "0");
            } else {
                // These stay when the services know nothing of the id; the model looks at told
                // first, so they then decide nothing.
                ZData::DataSourceType::Enum type = ZData::DataSourceType::Enum(0);
                int count = 1;
                bool tracks = false;
                const bool told = c.services && services.GetImportRepositoryDataSourceInfo(d.dataSource, type, count, tracks);
                line += " x " + QByteArray(told ? "1" : "0") + " " + QByteArray::number(int(type)) + " " +
                        QByteArray::number(count) + " " + (tracks ? "1" : "0");
            }
            input += line + "\n";
        }
        // Text, order and spacing have to match the format string of the script, because whole
        // lines are compared.
        QByteArray result = "tracks=" + QByteArray(mCalc->DataSetsTrackRuns() ? "1" : "0") +
                            " runIndex=" + QByteArray::number(mCalc->GetRunTrackedDependencyIndex()) +
                            " indep=" + QByteArray::number(mCalc->GetIndependentDataDependencyIndex()) +
                            " identified=" + QByteArray::number(mCalc->GetIdentifiedIndependentDataDependency()) +
                            " align=" + QByteArray::number(int(mCalc->GetAlignmentMode())) +
                            " ivt=" + QByteArray::number(int(mCalc->GetIndependentVariableType()));
        ExperimentUID source;
        result += " nivt=" + QByteArray::number(int(mCalc->GetNaturalIndependentVariableType(source))) +
                  " ued=" + (mCalc->IsBasedOnUED() ? "1" : "0") + " aligning=" +
                  (mCalc->IsAligningNonRunTrackedUED() ? "1" : "0") + " runAligned=" +
                  (mCalc->IsRunAlignedNonRunTrackedUED() ? "1" : "0") +
                  " R=" + QByteArray::number(mCalc->GetRunTrackedDependencyCount()) +
                  " links=" + QByteArray::number(mCalc->GetAssociationCount());
        bool timer = false;
        result += " timer=" + QByteArray(mCalc->IsTimerBased(timer) ? "1" : "0") + " inputs=";
        // Folds up to 100000 positions into one word. Input i must belong to dependency i; an
        // empty list counts as in order.
        bool indicesInOrder = true;
        for (int i = 0; i < expression.mReady.size(); ++i)
            indicesInOrder = indicesInOrder && expression.mReady[i].inputIndex == i;
        result += indicesInOrder ? "ok" : "bad";
        result += " sets=";
        for (const ExperimentUID &s : mCalc->GetDependencyDataSetIDs())
            result += id(s) + ",";
        ours += result + "\n";
    }
    // The model closes a case when it meets the next case line or this end line; without it the
    // last case would get no result.
    input += "end\n";

    // The model goes through the dependencies once. R counts run-tracked ones, M those with two or
    // more sets, and N the user-entered ones among M; one that names a run counts in none. A
    // sensor followed by user-entered tables gives R = 1, M = 1, N = 1, so runs are tracked and
    // the tables run-aligned. If M were 2 with N still 1, runs would not be tracked. Missing
    // measurements do not stop the time rule: one missing dependency gives indep=1 and two null
    // ids.
    const QString model = QStringLiteral(R"(
import sys
NULL = sys.argv[2]
lines = open(sys.argv[1]).read().split('\n')
out = []
i = 0
def flush(case):
    if case is None:
        return
    name, time_id, deps = case
    R = M = N = 0
    seen = False
    run_index = -1
    all_time = all_nat = True
    timer = ued = False
    sets = []
    links = set()
    for k, d in enumerate(deps):
        src, named, flag = d[0], d[1], d[2]
        if d[3] == 'm':
            typ, tracks, n, first, ivt, nivt, tb, cued = int(d[4]), d[5] == '1', int(d[6]), d[7], int(d[8]), int(d[9]), d[10] == '1', d[11] == '1'
            timer = timer or tb
            implicit = NULL
            if named == NULL:
                if tracks:
                    R += 1
                    if not seen:
                        seen = True
                        run_index = k
                    if typ == 1001 or (typ == 1007 and cued):
                        ued = True
                elif n >= 2:
                    M += 1
                    if typ == 1001 and not tracks:
                        N += 1
                        if run_index == -1:
                            run_index = k
                    else:
                        run_index = k
                elif n == 1:
                    implicit = first
                if n != 1 and run_index == -1:
                    run_index = k
            sets.append(implicit)
            if all_time and ivt != 1:
                all_time = all_nat = False
            elif all_nat and nivt != 1:
                all_nat = False
            if src != time_id:
                links.add((src, named))
        else:
            told, typ, count, tracks = d[4] == '1', int(d[5]), int(d[6]), d[7] == '1'
            if not told or named != NULL or (not tracks and count < 1):
                if run_index == -1:
                    run_index = k
            elif tracks:
                R += 1
                if not seen:
                    seen = True
                    run_index = k
            elif count >= 2:
                M += 1
                run_index = k
                if typ == 1001:
                    N += 1
            sets.append(NULL)
            # no association for a missing measurement
    if not deps:
        out.append('tracks=0 runIndex=-1 indep=-1 identified=-1 align=1 ivt=2 nivt=2 ued=0 aligning=0 runAligned=0 R=0 links=0 timer=0 inputs=ok sets=')
        return
    if run_index == -1:
        run_index = 0
    tracks_runs = R > 0 and (M == 0 or M == N)
    run_aligned = R > 0 and M > 0 and M == N
    aligning = R == 0 and N > 0 and N == M
    indep = identified = -1
    align, ivt = 1, 2
    if all_time:
        t = next((k for k, d in enumerate(deps) if d[0] == time_id and d[1] == NULL), -1)
        if t < 0:
            indep = identified = len(deps)
            sets.append(NULL)
        else:
            indep = t
            if deps[t][2] == '1':
                identified = t
        align, ivt = 3, 1
    nivt = 1 if all_nat else 2
    out.append('tracks=%d runIndex=%d indep=%d identified=%d align=%d ivt=%d nivt=%d ued=%d aligning=%d runAligned=%d R=%d links=%d timer=%d inputs=ok sets=%s' % (
        tracks_runs, run_index, indep, identified, align, ivt, nivt, ued, aligning, run_aligned, R, len(links), timer,
        ''.join(s + ',' for s in sets)))
case = None
for line in lines:
    if not line:
        continue
    parts = line.split()
    if parts[0] in ('case', 'end'):
        flush(case)
        case = (parts[1], parts[2], []) if parts[0] == 'case' else None
    else:
        case[2].append(parts)
sys.stdout.write('\n'.join(out) + '\n')
)");
    // The lists go through a file because 100000 dependencies are far too long for a command line.
    // The directory and the file are removed when dir goes out of scope.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("dependencies.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(input);
    // Closing writes out the buffer before the script opens the file.
    file.close();
    QByteArray theirs;
    ASSERT_TRUE(RunPython(model, &theirs, {file.fileName(), QString::fromUtf8(id(ZData::NullSetID))}))
        << theirs.constData();
    const QList<QByteArray> a = ours.split('\n');
    const QList<QByteArray> b = theirs.split('\n');
    ASSERT_EQ(a.size(), b.size()) << theirs.constData();
    for (int i = 0; i < a.size(); ++i) {
        // Both texts end in a newline, so the split gives one empty entry after the seven cases;
        // index 7 is held to 6 to name the last case.
        SCOPED_TRACE(cases[std::min(i, int(std::size(cases)) - 1)].name);
        // The first 400 bytes are compared on their own so that a failure prints something
        // readable; the next check covers the whole line, which holds an id for each input, 100000
        // or more in the last case.
        EXPECT_EQ(a[i].left(400).toStdString(), b[i].left(400).toStdString());
        EXPECT_EQ(a[i], b[i]);
    }
}
