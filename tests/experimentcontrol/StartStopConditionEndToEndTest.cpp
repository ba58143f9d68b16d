// Start and stop conditions on the real repository: the test bundle reads the measurement's new
// rows, the tester compares them in the unit they are stored in, and the condition fires once, at
// the time numpy finds; deletions of the measurement and their undo.
#include "experimentcontrol/ZStartStopCondition.h"

#include "base/core/IExperimentControl.h"
#include "data/bundles/BundleSeriesSupport.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "data/measurements/ZDataSourceEventArgs.h"

#include "base/events/ZTwoArgDelegate.h"

#include <QRandomGenerator>

using namespace BundleSeries;

namespace {

// Every triggered event of a condition: its value and whether it came on the GUI thread.
class TriggerLog : public ZEventHandlerHost {
public:
    explicit TriggerLog(Conditions::ICondition &condition) {
        condition.TriggeredEvent.AddDelegate(
            ZTwoArgDelegate<TriggerLog, TriggerLog, Conditions::ICondition &,
                            Conditions::ZConditionTriggeredEventArgs &>(this, &TriggerLog::OnTriggered));
    }
    void OnTriggered(Conditions::ICondition &, Conditions::ZConditionTriggeredEventArgs &args) {
        mTimes << args.GetTriggerValue().GetNumber();
    }
    QVector<double> mTimes;
};

class StartStopConditionEndToEnd : public BundleSeriesTest {
protected:
    // A measurement stored in °C and shown in °F, of the given kind, with an empty run.
    ExperimentUID AddColumn(ZData::DataSourceType::Enum type = ZData::DataSourceType::SensorMeasurement) {
        auto *column =
            new TestMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), type);
        AddSeries({}, {}, ZData::RecordingMode::Continuous, column);
        column->SetDefaultUnit(InputTest::Fahrenheit);
        return column->GetDataSourceID();
    }
    static void Grow(ZDataSet *set, const QVector<double> &values) {
        QVector<double> times;
        for (int i = 0; i < values.size(); ++i)
            times << (set->GetDataSize() + unsigned(i)) / 100.0;
        Append(set, times, values);
    }
    static void Arm(ZStartStopCondition &condition, const ExperimentUID &source, int behavior,
                    double thresholdF) {
        ASSERT_EQ(condition.SetDataSource(source), ExperimentControls::Error::Ok);
        condition.SetBehavior(ZData::TriggerMode::Enum(behavior));
        condition.SetValueThreshold(ZPhysicalQuantity(thresholdF, InputTest::Fahrenheit));
        condition.SetActive(true);
    }
};

} // namespace

TEST_F(StartStopConditionEndToEnd, FiresOnceAtNumpysFirstCrossing) {
    // Level 80.6 °F is 27 °C: the rows are stored in °C, so the tester must compare with 27.
    constexpr double LevelF = 80.6;
    struct Case {
        int behavior;
        const char *numpy; // the first index that meets the condition, from x and L
    };
    const Case cases[] = {
        {4, "np.flatnonzero(x >= L)[0]"},
        {2, "np.flatnonzero((x[:-1] <= L) & (x[1:] >= L))[0] + 1"},
        {3, "np.flatnonzero((x[:-1] >= L) & (x[1:] <= L))[0] + 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.behavior);
        const ExperimentUID source = AddColumn();
        ZDataSet *set = mSets.back();
        // A random walk in °C on a 0.25 grid, starting on the side that does not meet the condition.
        QVector<double> x;
        double value = c.behavior == 3 ? 35.0 : 20.0;
        QRandomGenerator random(51u + unsigned(c.behavior));
        for (int i = 0; i < 400; ++i) {
            x << value;
            value += (int(random.bounded(5u)) - 2) * 0.25 + (c.behavior == 3 ? -0.05 : 0.05);
        }
        QStringList texts;
        for (double v : std::as_const(x))
            texts << QString::number(v, 'g', 17);
        QByteArray out;
        ASSERT_TRUE(RunPython(QStringLiteral("import sys\nimport numpy as np\n"
                                             "x = np.array([float(v) for v in sys.argv[1].split(',')])\n"
                                             "L = (float(sys.argv[2]) - 32) * 5 / 9\n"
                                             "k = int(%1)\nprint(k, repr(k / 100))\n")
                                  .arg(QLatin1String(c.numpy)),
                              &out, {texts.join(','), QString::number(LevelF)}))
            << out.constData();
        const QList<QByteArray> expected = out.trimmed().split(' ');
        ASSERT_EQ(expected.size(), 2);
        const int k = expected[0].toInt();
        ASSERT_GT(k, 1);

        ZStartStopCondition condition;
        TriggerLog log(condition);
        Arm(condition, source, c.behavior, LevelF);
        condition.StartTesting();
        EXPECT_NEAR(condition.GetTestLevel().GetNumber(), 27.0, 1e-12);
        ASSERT_NE(condition.GetTestBundle(), nullptr);
        // Blocks of 7 rows, the crossing somewhere inside one.
        for (int from = 0; from < x.size(); from += 7)
            Grow(set, x.mid(from, 7));
        ASSERT_EQ(log.mTimes.size(), 1);
        EXPECT_DOUBLE_EQ(log.mTimes[0], expected[1].toDouble());
        EXPECT_FALSE(condition.GetActive());
        EXPECT_FALSE(condition.IsTesting());
        EXPECT_EQ(condition.GetTestBundle(), nullptr);
    }
}

TEST_F(StartStopConditionEndToEnd, StopTestingEndsEverythingAndANewTestingStartsAfresh) {
    const ExperimentUID source = AddColumn();
    ZDataSet *set = mSets.back();
    ZStartStopCondition condition;
    TriggerLog log(condition);
    Arm(condition, source, 4, 86.0); // 30 °C
    condition.StartTesting();
    Grow(set, {10.0, 20.0});
    condition.StopTesting();
    EXPECT_FALSE(condition.GetActive());
    EXPECT_EQ(condition.GetTestBundle(), nullptr);
    Grow(set, {40.0});
    EXPECT_TRUE(log.mTimes.isEmpty());

    // Stopped while inactive: the tester still goes (it used to stay, and the next testing kept it).
    condition.SetActive(true);
    condition.StartTesting();
    condition.SetActive(false);
    Grow(set, {41.0});
    condition.StopTesting();
    EXPECT_EQ(condition.GetTestBundle(), nullptr);
    EXPECT_TRUE(log.mTimes.isEmpty());

    // The level follows a new threshold at the next testing.
    condition.SetValueThreshold(ZPhysicalQuantity(50.0, InputTest::Fahrenheit)); // 10 °C
    condition.SetActive(true);
    condition.StartTesting();
    Grow(set, {5.0, 12.0});
    ASSERT_EQ(log.mTimes.size(), 1);
    EXPECT_DOUBLE_EQ(log.mTimes[0], 0.05);
}

TEST_F(StartStopConditionEndToEnd, ThresholdFollowsTheMeasurementsUnit) {
    const ExperimentUID source = AddColumn();
    ZStartStopCondition condition;
    Arm(condition, source, 4, 212.0);
    mRepository->GetDataSource(source)->SetDefaultUnit(InputTest::Celsius);
    EXPECT_NEAR(ZData::RealNumber(condition.GetValueThreshold()), 100.0, 1e-12);
    condition.StartTesting();
    EXPECT_NEAR(condition.GetTestLevel().GetNumber(), 100.0, 1e-12);
}

TEST_F(StartStopConditionEndToEnd, NestedDeletionsRestoreInReverseOrder) {
    const ExperimentUID first = AddColumn(ZData::DataSourceType::UserEnteredData);
    const ExperimentUID second = AddColumn(ZData::DataSourceType::UserEnteredData);
    ZStartStopCondition condition;
    Arm(condition, first, 4, 80.0);
    condition.SetKeepPreTriggeredData(true);
    condition.SetDataLength(
        {ZDuration(2.5, ZData::UnitType::Seconds), ZDuration(9.0, ZData::UnitType::Seconds)});

    ASSERT_TRUE(mRepository->RemoveDataSource(first, true));
    EXPECT_TRUE(condition.GetDataSource().IsNull());
    EXPECT_FALSE(condition.GetActive());
    ASSERT_EQ(condition.GetRecoveryListenerCount(), 1);

    // The user picks another source and deletes that too: the first listener waits behind it.
    Arm(condition, second, 5, 60.0);
    condition.SetKeepPreTriggeredData(false);
    ASSERT_TRUE(mRepository->RemoveDataSource(second, true));
    ASSERT_EQ(condition.GetRecoveryListenerCount(), 2);
    EXPECT_FALSE(condition.GetRecoveryListener(0)->HasEventHandlers());
    EXPECT_TRUE(condition.GetRecoveryListener(1)->HasEventHandlers());

    // Undone in reverse order: the second source's settings first, then the first's.
    ASSERT_TRUE(mRepository->RecoverDataSource(second));
    EXPECT_EQ(condition.GetDataSource(), second);
    EXPECT_TRUE(condition.GetActive());
    EXPECT_EQ(int(condition.GetBehavior()), 5);
    EXPECT_DOUBLE_EQ(ZData::RealNumber(condition.GetValueThreshold()), 60.0);
    EXPECT_FALSE(condition.GetKeepPreTriggeredData());
    ASSERT_EQ(condition.GetRecoveryListenerCount(), 1);
    EXPECT_TRUE(condition.GetRecoveryListener(0)->HasEventHandlers());

    ASSERT_TRUE(mRepository->RecoverDataSource(first));
    EXPECT_EQ(condition.GetDataSource(), first);
    EXPECT_TRUE(condition.GetActive());
    EXPECT_EQ(int(condition.GetBehavior()), 4);
    EXPECT_DOUBLE_EQ(ZData::RealNumber(condition.GetValueThreshold()), 80.0);
    EXPECT_TRUE(condition.GetKeepPreTriggeredData());
    // Both lengths come back as the former pre-data length.
    const Conditions::ConditionBuffers lengths = condition.GetDataLength();
    EXPECT_DOUBLE_EQ(ZData::RealNumber(lengths.mPreDataLength), 2.5);
    EXPECT_DOUBLE_EQ(ZData::RealNumber(lengths.mPostDataLength), 2.5);
    EXPECT_EQ(condition.GetRecoveryListenerCount(), 0);

    // Watched again: a new deletion is noticed.
    ASSERT_TRUE(mRepository->RemoveDataSource(first, true));
    EXPECT_TRUE(condition.GetDataSource().IsNull());
    EXPECT_EQ(condition.GetRecoveryListenerCount(), 1);
}

// The repository announces a deletion made permanent only through its own event, just before the
// source goes. A column the repository makes itself: its destruction tells the data layer's
// associations, as every measurement of the product does.
TEST_F(StartStopConditionEndToEnd, ADeletionMadePermanentLeavesTheListenerInert) {
    const auto addColumn = [this] {
        ZData::IUserEnteredDataMeasurement *column =
            mRepository->AddUserEnteredData(QStringLiteral("Mass"), ZData::DataType::Number, true);
        return column ? column->GetDataSourceID() : ExperimentUID();
    };
    const ExperimentUID source = addColumn();
    ASSERT_FALSE(source.IsNull());
    ZStartStopCondition condition;
    Arm(condition, source, 4, 80.0);
    ASSERT_TRUE(mRepository->RemoveDataSource(source, true));
    ASSERT_EQ(condition.GetRecoveryListenerCount(), 1);
    ASSERT_TRUE(mRepository->RemoveDataSource(source, false));
    EXPECT_FALSE(condition.GetRecoveryListener(0)->HasEventHandlers());
    EXPECT_TRUE(condition.GetRecoveryListener(0)->GetDataSourceID().IsNull());
    // Inert: nothing is left to recover, and nothing changes.
    EXPECT_FALSE(mRepository->RecoverDataSource(source));
    EXPECT_FALSE(condition.GetActive());
    EXPECT_TRUE(condition.GetDataSource().IsNull());
    EXPECT_EQ(condition.GetRecoveryListenerCount(), 1);

    // A source deleted outright makes no listener at all.
    const ExperimentUID other = addColumn();
    ZStartStopCondition second;
    Arm(second, other, 4, 80.0);
    ASSERT_TRUE(mRepository->RemoveDataSource(other, false));
    EXPECT_EQ(second.GetRecoveryListenerCount(), 0);
    EXPECT_TRUE(second.GetDataSource().IsNull());
    EXPECT_FALSE(second.GetActive());
}
