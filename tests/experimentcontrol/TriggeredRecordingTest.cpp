// A triggered recording on the real repository: a trigger manager of experiment control frames a
// bundle's inputs around the first rising crossing of its level, as numpy finds it, and its
// one-shot stop comes from the event loop after the notification that fired.
#include "experimentcontrol/ZTriggerManager.h"

#include "ExperimentControlTestSupport.h"
#include "experimentcontrol/ZSoftTrigger.h"
#include "support/FakeSensorHardware.h"
#include "support/PollUntil.h"

#include "data/bundles/BundleSeriesSupport.h"
#include "data/bundles/ZFrameAdapter.h"
#include "data/bundles/ZFrameControl.h"
#include "data/measurements/ZSensorMeasurement.h"
#include "data/storage/ZIntervalCache.h"

#include <cmath>
#include <memory>

using namespace BundleSeries;
using namespace ExperimentControls::State;

namespace {

constexpr unsigned SettingsID = 1;

class TriggeredRecording : public BundleSeriesTest {
protected:
    void SetUp() override {
        BundleSeriesTest::SetUp();
        mControl = ZExperimentControl::Instance();
        ZExperimentControlTestSeam::AddCurrentSettings(*mControl, SettingsID)
            ->SetRecordingMode(ZData::RecordingMode::Manual);
        mRig.mMeasurement.mBaseUnit = InputTest::Celsius;
    }
    void TearDown() override {
        ZTriggerManager::ReleaseTriggers();
        if (ExperimentControls::ExperimentControl() == mControl)
            mControl->Shutdown();
        BundleSeriesTest::TearDown();
    }
    // A measurement whose run has a 1 ms time axis, as a recording's; its token. A trigger
    // switches on a sensor's values only: the column that decides is the repository's sensor
    // measurement of a hardware measurement, the other a plain column.
    ZDataToken AddRegularRun(bool sensor = false) {
        const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        ZDataMeasurement *column = nullptr;
        if (sensor) {
            auto *measurement = new ZSensorMeasurement(id);
            EXPECT_TRUE(measurement->ConnectToMeasurement(&mRig.mMeasurement));
            mRepository->_AddDataSource(measurement);
            column = measurement;
        } else {
            auto *measurement = new TestMeasurement(id, ZData::DataSourceType::SensorMeasurement);
            measurement->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, InputTest::Celsius,
                                                   true, false);
            mRepository->_AddDataSource(measurement);
            column = measurement;
        }
        const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        ZDataParameterManager::Instance()->CreateRunParameterSet(run);
        auto *set = new ZDataSet(run, 1u, ZData::DataParameter::DataGroup::Enum(1), false,
                                 ZData::IndependentVariableType::Time,
                                 std::make_unique<ZIntervalCache>(0.001), Cache(), column);
        column->AddDataSetToList(set);
        mSets.push_back(set);
        return ZDataToken(id, run, ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None);
    }
    static void Grow(ZDataSet *set, const QVector<double> &values) {
        const unsigned from = set->GetDataSize();
        QVector<double> times;
        for (int i = 0; i < values.size(); ++i)
            times << (from + unsigned(i)) / 1000.0;
        Append(set, times, values);
    }

    FakeSensorRig mRig; // outlives the repository's measurement of it
    ZExperimentControl *mControl = nullptr;
};

} // namespace

TEST_F(TriggeredRecording, FramesAroundNumpysCrossing) {
    constexpr double Level = 0.3;
    // Off the 1 ms grid, so that the rounding of the times cannot move a frame edge.
    constexpr double Pre = 0.0045, Post = 0.0085;
    const ZDataToken run = AddRegularRun(true);
    ZDataSet *set = mSets.back();
    const ZDataToken other = AddRegularRun();
    ZDataSet *otherSet = mSets.back();
    // The signal: a slow sine below and above the level; the second column counts rows.
    QVector<double> signal;
    for (int i = 0; i < 120; ++i)
        signal << std::sin(0.11 * i + 2.0);
    const auto grow = [&](int from, int to) {
        QVector<double> values, rows;
        for (int i = from; i < to; ++i) {
            values << signal[i];
            rows << 100.0 + i;
        }
        Grow(otherSet, rows);
        Grow(set, values);
    };
    grow(0, 5);
    ZDataBundle *bundle = CreateBundle(2);
    ASSERT_NE(bundle, nullptr);
    bundle->AddDataInput(other);
    bundle->AddDataInput(run);
    ASSERT_TRUE(ProcessEventsUntil([&] { return bundle->GetAlignedDataSize() == 5u; }, GenerousWaitMs));

    ZExperimentControlTestSeam::SetState(*mControl, Recording);
    ZExperimentControlTestSeam::SetActiveSettingsID(*mControl, SettingsID);
    Conditions::ICondition *condition = nullptr;
    ASSERT_EQ(mControl->CreateTrigger(condition, ExperimentControls::TriggerBehavior::Scope),
              ExperimentControls::Error::Ok);
    auto *manager = static_cast<ZTriggerManager *>(condition);
    manager->SetActive(true);
    manager->SetOneShot(true);
    manager->SetBehavior(ZData::TriggerMode::Rising);
    manager->SetValueThreshold(ZPhysicalQuantity(Level, ZData::UnitType::Unitless));
    ASSERT_EQ(manager->SetDataLength(
                  {ZDuration(Pre, ZData::UnitType::Seconds), ZDuration(Post, ZData::UnitType::Seconds)}),
              ExperimentControls::Error::Ok);
    manager->SetFrameMode(ZData::FrameMode::AsDataIsAvailable);
    manager->AddGatedDataSource(&bundle->GetBundleInterface());
    ASSERT_EQ(manager->SetSwitchingDataSource(&bundle->GetBundleInterface(), 1),
              ExperimentControls::Error::Ok);
    ASSERT_EQ(manager->ImplementTrigger(), 1);
    ZFrameControl *frames = manager->GetFrameControl(manager->GetCurrentRun());
    ASSERT_NE(frames, nullptr);
    ASSERT_NE(frames->GetSoftTriggerAdapter(), nullptr);
    ASSERT_EQ(frames->GetFrameAdapters().size(), 2);
    EXPECT_EQ(frames->GetPreTriggerLength(), Pre);
    EXPECT_EQ(frames->GetPostTriggerLength(), Post);
    // A bundle whose input 1 is a plain column cannot take over, a sensor on its input 0 or not:
    // it reaches neither the soft trigger nor the frames.
    ZDataBundle *plain = CreateBundle(2);
    ASSERT_NE(plain, nullptr);
    plain->AddDataInput(run);
    plain->AddDataInput(other);
    EXPECT_EQ(manager->SetSwitchingDataSource(&plain->GetBundleInterface(), 1), ExperimentControls::Error::Ignored);
    EXPECT_EQ(manager->GetSwitchingBundle(), &bundle->GetBundleInterface());
    EXPECT_EQ(frames->GetTriggerBundleID(), bundle->GetBundleInterface().GetBundleID());
    EXPECT_EQ(frames->GetFrameAdapters().size(), 2);

    // numpy: the first rising crossing among the values that arrive after the trigger was set (the
    // first of them only primes the edge), and the frame's rows around it.
    QStringList texts;
    for (double v : signal)
        texts << QString::number(v, 'g', 17);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys
import numpy as np
x = np.array([float(v) for v in sys.argv[1].split(',')])
L, pre, post, start = float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
t = np.arange(x.size) / 1000.0
y = x[start:]
k = start + int(np.flatnonzero((y[:-1] <= L) & (y[1:] >= L))[0]) + 1
c = t[k]
print(k, int(np.searchsorted(t, c - pre)), int(np.searchsorted(t, c + post, 'right')) - 1)
)"),
                          &out,
                          {texts.join(','), QString::number(Level), QString::number(Pre),
                           QString::number(Post), QStringLiteral("5")}))
        << out.constData();
    const QList<QByteArray> expected = out.trimmed().split(' ');
    ASSERT_EQ(expected.size(), 3);
    const int crossing = expected[0].toInt();
    ASSERT_GT(crossing, 10);

    // The rows before the crossing do not fire; the one at it does, inside this very call.
    grow(5, crossing);
    EXPECT_FALSE(frames->GetSoftTriggerAdapter()->IsPassing());
    grow(crossing, crossing + 1);
    ASSERT_TRUE(frames->GetSoftTriggerAdapter()->IsPassing());
    for (ZFrameAdapter *frame : frames->GetFrameAdapters()) {
        unsigned first = 0, last = 0;
        frame->GetFrameIndexes(first, last);
        EXPECT_EQ(first, expected[1].toUInt());
        EXPECT_EQ(last, expected[2].toUInt());
    }
    // One-shot: the stop waits for the event loop.
    EXPECT_EQ(mControl->GetState(), Recording);
    EXPECT_FALSE(manager->GetSoftTrigger()->Test(ZDataValue(5.0)));
    QCoreApplication::processEvents();
    EXPECT_EQ(mControl->GetState(), Idle);
    EXPECT_EQ(manager->GetSoftTrigger(), nullptr) << "the way back to idle resets the trigger";
    EXPECT_EQ(frames->GetSoftTriggerAdapter(), nullptr);
    EXPECT_TRUE(frames->GetFrameAdapters().isEmpty()) << "the bundles are unlinked";
}

// Runs recorded with their own time column grow in blocks, as a sensor delivers them; the crossing
// falls at several places in a block, so that the frame's first row arrives in an earlier block or
// in the very block that fires, and either run may take its block first (the one that does not
// fire then lacks the block when the frame starts). Both bundles' frames start and end at the rows
// numpy finds.
TEST_F(TriggeredRecording, FramesStartAtTheirRowsWhereverTheCrossingFallsInABlock) {
    constexpr int Block = 100;
    constexpr double Level = 0.5;
    constexpr double Pre = 0.0045, Post = 0.0085; // off the 1 ms grid
    struct Case {
        int crossing;
        bool signalFirst;
    };
    QVector<Case> cases;
    for (const int crossing : {Block, Block + 3, Block + 4, Block + 5, Block + 40, 2 * Block - 1})
        for (const bool signalFirst : {true, false})
            cases.push_back({crossing, signalFirst});
    for (const auto &[crossing, signalFirst] : cases) {
        SCOPED_TRACE(QStringLiteral("crossing at row %1, %2 run first")
                         .arg(crossing)
                         .arg(signalFirst ? QStringLiteral("firing") : QStringLiteral("other"))
                         .toStdString());
        const ZDataToken signalRun = AddSeries({}, {});
        ZDataSet *signal = mSets.back();
        const ZDataToken otherRun = AddSeries({}, {});
        ZDataSet *other = mSets.back();
        ZDataBundle *bundles[2] = {CreateBundle(1), CreateBundle(1)};
        ASSERT_TRUE(bundles[0] && bundles[1]);
        bundles[0]->ConnectInputToData(1, signalRun);
        bundles[1]->ConnectInputToData(1, otherRun);

        auto frames = std::make_unique<ZFrameControl>();
        auto trigger = std::make_unique<ZSoftTrigger>(nullptr, frames.get());
        trigger->SetActive(true);
        trigger->SetValueThreshold(ZPhysicalQuantity(Level, ZData::UnitType::Unitless));
        trigger->SetBehavior(ZData::TriggerMode::Rising);
        frames->SetFrameSize(Pre, Post);
        frames->SetFrameMode(ZData::FrameMode::AsDataIsAvailable);
        frames->AddLinkedBundle(&bundles[1]->GetBundleInterface());
        trigger->SetSwitchingDataSource(&bundles[0]->GetBundleInterface(), 1);
        ASSERT_EQ(frames->GetFrameAdapters().size(), 2);

        // A step at the crossing: 0 before, 1 from it on; the other run counts rows.
        for (int from = 0; from < 3 * Block; from += Block) {
            QVector<double> times, steps, rows;
            for (int row = from; row < from + Block; ++row) {
                times << row / 1000.0;
                steps << (row >= crossing ? 1.0 : 0.0);
                rows << row;
            }
            if (signalFirst)
                Append(signal, times, steps);
            Append(other, times, rows);
            if (!signalFirst)
                Append(signal, times, steps);
            QCoreApplication::processEvents();
            for (ZDataBundle *core : bundles)
                while (!core->IsAlignmentComplete())
                    core->AlignData();
        }

        QByteArray out;
        ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys
import numpy as np
k, pre, post = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
t = np.arange(300) / 1000.0
print(int(np.searchsorted(t, t[k] - pre)), int(np.searchsorted(t, t[k] + post, 'right')) - 1)
)"),
                              &out, {QString::number(crossing), QString::number(Pre), QString::number(Post)}))
            << out.constData();
        const QList<QByteArray> expected = out.trimmed().split(' ');
        ASSERT_EQ(expected.size(), 2);
        for (ZFrameAdapter *frame : frames->GetFrameAdapters()) {
            unsigned first = 0, last = 0;
            frame->GetFrameIndexes(first, last);
            EXPECT_EQ(first, expected[0].toUInt());
            EXPECT_EQ(last, expected[1].toUInt());
            EXPECT_FALSE(frame->IsFrameInProgress()) << "the frame ended with the rows after it";
            ZDataValue time;
            ASSERT_EQ(frame->GetIndependentValueAtIndex(0, time), ZData::DataError::NoError);
            EXPECT_DOUBLE_EQ(time.GetNumber(), expected[0].toUInt() / 1000.0);
        }
        frames.reset(); // as the trigger's owner lets them go
        trigger.reset();
    }
}
