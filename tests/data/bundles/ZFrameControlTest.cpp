// Triggered frames: the frame adapter's rows against numpy's searchsorted, its reads and changes,
// and the frame control arranging soft trigger and frame adapters in real bundles over runs that
// grow as a recording's would.
#include "data/bundles/ZFrameAdapter.h"
#include "data/bundles/ZFrameControl.h"

#include "base/PythonRunner.h"
#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/support/EventLoopHelpers.h"
#include "data/bundles/BundleSeriesSupport.h"
#include "data/bundles/ICondition.h"
#include "data/bundles/IDataBundle.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZDataBundle2D.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/bundles/ZDataSetAdapter.h"
#include "data/core/ZStringValue.h"
#include "data/storage/ZIntervalCache.h"

#include <cmath>
#include <limits>

using namespace BundleSeries;

namespace {

constexpr unsigned NoIndex = 0xFFFFFFFFu;
constexpr auto RecordedRuns = ZData::DataParameter::DataGroup::Enum(1);

// A condition met by values above its level; Trigger announces the firing as experiment control's
// conditions do.
class LevelCondition : public Conditions::ICondition {
public:
    explicit LevelCondition(double level)
        : mLevel(level) {}
    bool CheckIntegrity() const override { return true; }
    int BeginTriggerUpdate() override { return 0; }
    int EndTriggerUpdate() override { return 0; }
    bool GetActive() const override { return true; }
    int SetActive(bool) override { return 0; }
    int SetOneShot(bool) override { return 0; }
    bool GetOneShot() const override { return false; }
    int SetFrameMode(ZData::FrameMode::Enum) override { return 0; }
    ZData::FrameMode::Enum GetFrameMode() const override { return ZData::FrameMode::Off; }
    ZPhysicalQuantity GetValueThreshold() const override { return {}; }
    int SetValueThreshold(const ZPhysicalQuantity &) override { return 0; }
    ZPhysicalQuantity GetValueOffset() const override { return {}; }
    int SetValueOffset(const ZPhysicalQuantity &) override { return 0; }
    ZData::TriggerMode::Enum GetBehavior() const override { return ZData::TriggerMode::Enum(4); }
    int SetBehavior(ZData::TriggerMode::Enum) override { return 0; }
    ExperimentUID GetDataSource() const override { return {}; }
    int SetDataSource(const ExperimentUID &) override { return 0; }
    int SetSamplingRate(const SamplingRate &) override { return 0; }
    SamplingRate GetSamplingRate() const override { return {}; }
    bool Test(const ZDataValue &value) override {
        ++mTests;
        return value.GetNumber() > mLevel;
    }
    bool GetKeepPreTriggeredData() const override { return false; }
    int SetKeepPreTriggeredData(bool) override { return 0; }
    int SetDataLength(const Conditions::ConditionBuffers &) override { return 0; }
    Conditions::ConditionBuffers GetDataLength() const override { return {}; }
    void Trigger(double value) override {
        mTriggers << value;
        Conditions::ZConditionTriggeredEventArgs args{ZDataValue(value)};
        if (TriggeredEvent.GetDelegateCount() > 0)
            TriggeredEvent.Raise(*this, args);
    }
    QString toJSON() const override { return {}; }
    void Save(QDomElement &) override {}
    void Open(QDomElement &) override {}

    double mLevel;
    int mTests = 0;
    QVector<double> mTriggers;
};

// Counts a bundle's data changes and the frame control's completions, noting whether the soft
// trigger was armed again when the completion came.
class Listener : public ZEventHandlerHost {
public:
    void Listen(ZData::IDataBundle &bundle) {
        bundle.BundleDataChanged.AddDelegate(
            ZTwoArgDelegate<Listener, Listener, ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &>(
                this, &Listener::OnChanged));
    }
    void Listen(ZFrameControl &control) {
        control.FrameComplete.AddDelegate(
            ZOneArgDelegate<Listener, Listener, ZFrameControl &>(this, &Listener::OnComplete));
    }
    void OnChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &) { ++mChanges; }
    void OnComplete(ZFrameControl &control) {
        ++mCompletions;
        mArmedAtCompletion = control.GetSoftTriggerAdapter() && control.GetSoftTriggerAdapter()->IsTesting();
    }
    int mChanges = 0;
    int mCompletions = 0;
    bool mArmedAtCompletion = false;
};

} // namespace

class FrameControl : public BundleSeriesTest {
protected:
    // A sensor measurement whose run has a regular 1 ms time axis, as a recording's does; its token.
    ZDataToken AddRegularRun() {
        auto *column = new TestMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                           ZData::DataSourceType::SensorMeasurement);
        column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, InputTest::Celsius, true, false);
        mRepository->_AddDataSource(column);
        const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        ZDataParameterManager::Instance()->CreateRunParameterSet(run);
        auto *set = new ZDataSet(run, 1u, RecordedRuns, false, ZData::IndependentVariableType::Time,
                                 std::make_unique<ZIntervalCache>(0.001), Cache(), column);
        column->AddDataSetToList(set);
        mSets.push_back(set);
        return ZDataToken(column->GetDataSourceID(), run, ZData::DataSourceType::SensorMeasurement,
                          ZData::UnitType::None);
    }
    // Rows at the next milliseconds.
    static void Grow(ZDataSet *set, const QVector<double> &values) {
        const unsigned from = set->GetDataSize();
        QVector<double> times;
        for (int i = 0; i < values.size(); ++i)
            times << (from + unsigned(i)) / 1000.0;
        Append(set, times, values);
    }
};

// First and last rows of frames over irregular time grids equal numpy's searchsorted, and the
// frame's rows read as the upstream's from the first one on.
TEST_F(FrameControl, FrameRowsMatchNumpySearchsorted) {
    unsigned state = 2024;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    };
    for (int grid = 0; grid < 4; ++grid) {
        SCOPED_TRACE(grid);
        QVector<double> times, values;
        double t = next();
        for (int i = 0; i < 400; ++i) {
            times << t;
            values << 100.0 + i;
            t += 0.001 + 0.02 * next();
        }
        AddSeries(times, values);
        ZDataSet *set = mSets.back();
        QStringList triggers, pres, posts;
        struct Frame {
            double trigger, pre, post;
        };
        QVector<Frame> frames;
        for (int k = 0; k < 25; ++k) {
            const Frame f{times.first() + (times.last() - times.first()) * next(), next() * 2.0, next() * 2.0};
            frames << f;
            triggers << QString::number(f.trigger, 'g', 17);
            pres << QString::number(f.pre, 'g', 17);
            posts << QString::number(f.post, 'g', 17);
        }
        QStringList gridTexts;
        for (double v : times)
            gridTexts << QString::number(v, 'g', 17);
        QByteArray out;
        ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys
import numpy as np
t = np.array([float(v) for v in sys.argv[1].split(',')])
for s, a, b in zip(*[[float(v) for v in x.split(',')] for x in sys.argv[2:5]]):
    print(int(np.searchsorted(t, s - a, 'left')), int(np.searchsorted(t, s + b, 'right')) - 1)
)"),
                              &out, {gridTexts.join(','), triggers.join(','), pres.join(','), posts.join(',')}))
            << out.constData();
        const QList<QByteArray> lines = out.trimmed().split('\n');
        ASSERT_EQ(lines.size(), frames.size());
        ZDataSetAdapter end(set);
        for (int k = 0; k < frames.size(); ++k) {
            ZFrameAdapter frame(false, true);
            frame.InsertAdapter(&end);
            frame.SetFrameSize(frames[k].pre, frames[k].post);
            frame.Activate(frames[k].trigger);
            unsigned first = 0, last = 0;
            frame.GetFrameIndexes(first, last);
            const QList<QByteArray> expected = lines[k].split(' ');
            ASSERT_EQ(first, expected[0].toUInt()) << "frame " << k;
            ASSERT_EQ(last, expected[1].toUInt()) << "frame " << k;
            ASSERT_EQ(frame.GetDataSize(), last >= first ? last - first + 1 : 0u);
            if (frame.GetDataSize() == 0)
                continue;
            ZDataValue value, time;
            ASSERT_EQ(frame.GetDataAtIndex(0, value), ZData::DataError::NoError);
            EXPECT_EQ(value.GetNumber(), values[int(first)]);
            ASSERT_EQ(frame.GetIndependentValueAtIndex(frame.GetDataSize() - 1, time), ZData::DataError::NoError);
            EXPECT_EQ(time.GetNumber(), times[int(last)]);
            EXPECT_EQ(frame.GetDataAtIndex(frame.GetDataSize(), value), ZData::DataError::InvalidIndex);
            unsigned count = 100000;
            QVector<ZDataValue> range;
            ASSERT_EQ(frame.GetDataRangeAtIndex(0, count, range), ZData::DataError::NoError);
            EXPECT_EQ(count, frame.GetDataSize()) << "a range stops at the frame's last row";
        }
    }
}

// Reads before activation, without an upstream, after rows were removed, and the changes a frame
// passes on or holds back.
TEST_F(FrameControl, FrameAdapterReadsAndChanges) {
    AddSeries({0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0}, {10, 11, 12, 13, 14, 15, 16, 17});
    ZDataSet *set = mSets.back();
    ZDataSetAdapter end(set);
    ZFrameAdapter frame(true, false);
    ZDataValue value;
    unsigned index = 0;
    EXPECT_EQ(frame.GetDataSize(), 0u);
    EXPECT_EQ(frame.GetDataAtIndex(0, value), ZData::DataError::InvalidIndex) << "before activation";
    frame.Activate(3.0);
    EXPECT_EQ(frame.GetDataAtIndex(0, value), ZData::DataError::NoDataConnection) << "activated without upstream";
    EXPECT_EQ(frame.GetDataSize(), 0u);

    frame.InsertAdapter(&end);
    frame.SetFrameSize(1.0, 2.0);
    frame.Activate(3.0);
    unsigned first = 0, last = 0;
    frame.GetFrameIndexes(first, last);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(last, 5u);
    ASSERT_EQ(frame.GetDataSize(), 4u);
    ASSERT_EQ(frame.GetDataAtIndex(1, value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 13.0 - 3.0) << "relative to the trigger";
    ASSERT_EQ(frame.GetDataByIndependentVar(ZDataValue(4.0), index, value), ZData::DataError::NoError);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(frame.GetDataByIndependentVar(ZDataValue(6.5), index, value), ZData::DataError::InvalidValue);
    ASSERT_EQ(frame.GetCurrentDataValue(value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 15.0 - 3.0);
    unsigned wanted = 10;
    QVector<ZDataValue> rows;
    ASSERT_EQ(frame.GetDataRangeAtIndex(1, wanted, rows), ZData::DataError::NoError);
    ASSERT_EQ(wanted, 3u) << "only the frame's rows";
    for (unsigned i = 0; i < wanted; ++i)
        EXPECT_EQ(rows[int(i)].GetNumber(), 13.0 + i - 3.0) << i;
    // Lengths that are negative or not finite are refused: the frame keeps its rows.
    for (const auto &[pre, post] : {std::pair{-1.0, 2.0}, std::pair{1.0, -0.5},
                                    std::pair{std::numeric_limits<double>::quiet_NaN(), 2.0},
                                    std::pair{1.0, std::numeric_limits<double>::infinity()}}) {
        frame.SetFrameSize(pre, post);
        frame.GetFrameIndexes(first, last);
        EXPECT_EQ(first, 2u) << pre << " " << post;
        EXPECT_EQ(last, 5u) << pre << " " << post;
    }
    ZStringValue text;
    EXPECT_EQ(frame.GetDataAtIndex(0, text), ZData::DataError::InvalidOperation);
    EXPECT_EQ(frame.EvaluateAt(ZDataValue(4.0), value), ZData::DataError::InvalidOperation);

    // Changes in upstream rows: before the frame nothing and the frame goes on; inside it mapped;
    // reaching its last row ends it.
    QVector<QPair<quint32, quint32>> passed;
    int ends = 0;
    struct Recorder : ZEventHandlerHost {
        QVector<QPair<quint32, quint32>> *passed;
        int *ends;
        void OnChanged(ZData::IDataRead &, ZData::ZDataChangedEventArgs &args) {
            passed->append({args.GetBeginIndex(), args.GetEndIndex()});
        }
        void OnEnd(ZData::IDataRead &) { ++*ends; }
    } recorder;
    recorder.passed = &passed;
    recorder.ends = &ends;
    frame.DataChanged.AddDelegate(ZTwoArgDelegate<Recorder, Recorder, ZData::IDataRead &, ZData::ZDataChangedEventArgs &>(
        &recorder, &Recorder::OnChanged));
    frame.FrameEnd.AddDelegate(ZOneArgDelegate<Recorder, Recorder, ZData::IDataRead &>(&recorder, &Recorder::OnEnd));
    const auto change = [&](quint32 b, quint32 e) {
        ZData::ZDataChangedEventArgs args(b, e, ZData::DataValueChangeAction::Modified);
        frame.OnDataValuesChanged(end, args);
    };
    change(0, 1);
    EXPECT_TRUE(passed.isEmpty());
    EXPECT_TRUE(frame.IsFrameInProgress()) << "a change before the frame does not end it";
    change(1, 3);
    change(4, 4);
    EXPECT_EQ(passed, (QVector<QPair<quint32, quint32>>{{0, 1}, {2, 2}}));
    EXPECT_EQ(ends, 0);
    change(4, 7);
    EXPECT_EQ(passed.last(), (QPair<quint32, quint32>{2, 3}));
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(frame.IsFrameInProgress());
    change(3, 3);
    EXPECT_EQ(passed.size(), 3) << "nothing after the frame ended";

    // Rows removed after the activation leave nothing at or after the first row: no rows.
    ExperimentUID transaction;
    ASSERT_EQ(set->DeleteDataRange(transaction, 1, 7, false), ZData::DataError::NoError);
    EXPECT_EQ(frame.GetDataSize(), 0u);
    EXPECT_EQ(frame.GetDataAtIndex(0, value), ZData::DataError::InvalidIndex);
    unsigned count = 5;
    QVector<ZDataValue> range;
    EXPECT_EQ(frame.GetDataRangeAtIndex(0, count, range), ZData::DataError::InvalidIndex);
    EXPECT_EQ(frame.GetCurrentDataValue(value), ZData::DataError::InvalidIndex);
}

// Another input may fire the trigger before this one holds the frame's first row: the frame finds
// its first row when the rows arrive and still ends at its last one (else the frame control never
// completes and never arms the trigger again).
TEST_F(FrameControl, AFrameActivatedBeforeItsRowsArriveStillEnds) {
    AddSeries({}, {});
    ZDataSet *set = mSets.back();
    ZDataSetAdapter end(set);
    ZFrameAdapter frame(true, false);
    frame.InsertAdapter(&end);
    frame.SetFrameSize(1.0, 2.0);
    frame.Activate(5.0); // rows from 4 s to 7 s; the input has none yet
    unsigned first = 0, last = 0;
    frame.GetFrameIndexes(first, last);
    ASSERT_EQ(first, 0xFFFFFFFFu) << "no first row yet";
    Append(set, {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0}, {10, 11, 12, 13, 14, 15, 16, 17, 18});
    ZData::ZDataChangedEventArgs arrived(0, 8, ZData::DataValueChangeAction::Appended);
    frame.OnDataValuesChanged(end, arrived);
    frame.GetFrameIndexes(first, last);
    EXPECT_EQ(first, 4u);
    EXPECT_EQ(last, 7u);
    EXPECT_FALSE(frame.IsFrameInProgress());
    ASSERT_EQ(frame.GetDataSize(), 4u);
}

// A triggered recording of two columns into a bundle: nothing reaches the bundle
// until a value passes; the change that fires does; the frame grows as rows arrive and ends at its
// last row; the completion comes one event-loop turn later with the trigger armed again, and the
// trigger input is quiet until the next passing value starts the next frame.
TEST_F(FrameControl, TriggeredFramesReachTheBundle) {
    const ZDataToken run = AddRegularRun();
    ZDataSet *set = mSets.back();
    const ZDataToken other = AddRegularRun();
    ZDataSet *otherSet = mSets.back();
    // Both runs record together: the trigger's run and a second column (100 + row).
    const auto grow = [&](const QVector<double> &values) {
        QVector<double> second;
        for (int i = 0; i < values.size(); ++i)
            second << 100.0 + otherSet->GetDataSize() + i;
        Grow(otherSet, second);
        Grow(set, values);
    };
    grow({0, 0, 0, 0, 0}); // rows 0-4 at 0-4 ms
    ZDataBundle *bundle = CreateBundle(2);
    ASSERT_NE(bundle, nullptr);
    bundle->AddDataInput(other);
    bundle->AddDataInput(run);
    ASSERT_TRUE(ProcessEventsUntil([&] { return bundle->GetAlignedDataSize() == 5u; }));

    LevelCondition condition(5.0); // outlives the control, as experiment control's conditions do
    ZFrameControl control;
    Listener listener;
    listener.Listen(bundle->GetBundleInterface());
    listener.Listen(control);
    control.SetFrameSize(0.002, 0.004);
    control.SetFrameMode(ZData::FrameMode::AsDataIsAvailable);
    control.AddLinkedBundle(&bundle->GetBundleInterface());
    EXPECT_EQ(bundle->GetFrameMode(), ZData::FrameMode::AsDataIsAvailable);
    control.SetTrigger(&bundle->GetBundleInterface(), 1, condition);
    SoftTriggerAdapter *trigger = control.GetSoftTriggerAdapter();
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(bundle->GetInput(1)->FindDataAdapter(ZData::DataAdapterType::SoftTrigger, true), trigger);
    ASSERT_EQ(control.GetFrameAdapters().size(), 2) << "one frame adapter per recorded input";
    ProcessPostedEvents();

    listener.mChanges = 0;
    grow({1, 2, 3}); // 5-7 ms, none above the level
    ProcessPostedEvents(); // the rows' notices, held back
    EXPECT_EQ(listener.mChanges, 0) << "held back before the trigger";
    EXPECT_GE(condition.mTests, 3);
    EXPECT_TRUE(condition.mTriggers.isEmpty());
    ZDataValue value;
    ASSERT_EQ(trigger->GetDataAtIndex(6, value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 2.0) << "reads pass the soft trigger unchanged";

    grow({9}); // 8 ms: fires
    ASSERT_EQ(condition.mTriggers.size(), 1);
    EXPECT_DOUBLE_EQ(condition.mTriggers[0], 0.008);
    EXPECT_TRUE(trigger->IsPassing());
    EXPECT_TRUE(ProcessEventsUntil([&] { return listener.mChanges > 0; }))
        << "the change that fired reaches the bundle";
    auto *sensorFrame =
        static_cast<ZFrameAdapter *>(bundle->GetInput(1)->FindDataAdapter(ZData::DataAdapterType::Frame, true));
    ASSERT_NE(sensorFrame, nullptr);
    unsigned first = 0, last = 0;
    sensorFrame->GetFrameIndexes(first, last);
    EXPECT_EQ(first, 6u);
    EXPECT_EQ(last, 12u) << "the frame's end lies past the rows received";
    ASSERT_TRUE(ProcessEventsUntil([&] { return bundle->GetAlignedDataSize() == 3u; }))
        << bundle->GetAlignedDataSize();
    ASSERT_EQ(bundle->GetInput(1)->GetDataAtIndex(2, value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 9.0) << "the frame's rows from its first one";
    ASSERT_EQ(bundle->GetInput(0)->GetDataAtIndex(0, value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 106.0);

    grow({1, 1}); // 9-10 ms: the frame grows
    ASSERT_TRUE(ProcessEventsUntil([&] { return bundle->GetAlignedDataSize() == 5u; }));
    EXPECT_EQ(listener.mCompletions, 0);
    grow({1, 1, 1}); // 11-13 ms: reaches the last row
    EXPECT_EQ(listener.mCompletions, 0) << "not before the next turn of the event loop";
    EXPECT_TRUE(trigger->IsPassing());
    QCoreApplication::processEvents();
    ASSERT_TRUE(ProcessEventsUntil([&] { return listener.mCompletions == 1; }));
    EXPECT_TRUE(listener.mArmedAtCompletion) << "armed again before the completion is announced";
    ASSERT_TRUE(ProcessEventsUntil([&] { return bundle->GetAlignedDataSize() == 7u; }));

    ProcessPostedEvents();
    listener.mChanges = 0;
    grow({2}); // 14 ms: quiet again
    ProcessPostedEvents(); // the row's notice, held back
    EXPECT_EQ(listener.mChanges, 0);
    grow({8}); // 15 ms: the next frame
    ASSERT_EQ(condition.mTriggers.size(), 2);
    sensorFrame->GetFrameIndexes(first, last);
    EXPECT_EQ(first, 13u);
    EXPECT_EQ(last, 19u);

    // Refused lengths keep the frame.
    control.SetFrameSize(-1.0, 2.0);
    control.SetFrameSize(std::numeric_limits<double>::quiet_NaN(), 2.0);
    control.SetFrameSize(1.0, std::numeric_limits<double>::infinity());
    EXPECT_EQ(control.GetPreTriggerLength(), 0.002);
    EXPECT_EQ(control.GetPostTriggerLength(), 0.004);

    // Inactive and active again: the adapters go and come back.
    control.SetActive(false);
    EXPECT_TRUE(control.GetFrameAdapters().isEmpty());
    EXPECT_EQ(control.GetSoftTriggerAdapter(), nullptr);
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_EQ(bundle->GetInput(i)->FindDataAdapter(ZData::DataAdapterType::Frame, true), nullptr);
        EXPECT_EQ(bundle->GetInput(i)->FindDataAdapter(ZData::DataAdapterType::SoftTrigger, true), nullptr);
    }
    control.SetActive(true);
    EXPECT_EQ(control.GetFrameAdapters().size(), 2);
    ASSERT_NE(control.GetSoftTriggerAdapter(), nullptr);
    EXPECT_TRUE(control.GetSoftTriggerAdapter()->IsTesting());

    // Unlinked: no adapter left, frame mode off, the trigger forgotten.
    control.RemoveLinkedBundle(&bundle->GetBundleInterface());
    EXPECT_TRUE(control.GetFrameAdapters().isEmpty());
    EXPECT_EQ(control.GetSoftTriggerAdapter(), nullptr);
    EXPECT_EQ(bundle->GetFrameMode(), ZData::FrameMode::Off);
    EXPECT_TRUE(control.GetTriggerBundleID().IsNull());
    EXPECT_EQ(bundle->GetInput(1)->FindDataAdapter(ZData::DataAdapterType::SoftTrigger, true), nullptr);
}

// Without a trigger, becoming active adds nothing; a linked bundle destroyed is forgotten.
TEST_F(FrameControl, WithoutATriggerAndWhenTheBundleGoes) {
    const ZDataToken run = AddRegularRun();
    Grow(mSets.back(), {0, 0, 0});
    ZData::IDataBundle *bundle = mRepository->CreateDataBundle2D(&mOwner);
    ASSERT_NE(bundle, nullptr);
    IBundleDetail *detail = mRepository->GetIBundleDetailInterface(bundle);
    static_cast<ZDataBundle *>(detail)->ConnectInputToData(1, run);
    LevelCondition condition(1.0);
    ZFrameControl control;
    control.SetActive(false);
    control.AddLinkedBundle(bundle);
    EXPECT_TRUE(control.GetFrameAdapters().isEmpty());
    control.SetActive(true);
    EXPECT_TRUE(control.GetFrameAdapters().isEmpty()) << "no trigger set";
    EXPECT_EQ(control.GetSoftTriggerAdapter(), nullptr);

    control.SetTrigger(bundle, 1, condition);
    ASSERT_NE(control.GetSoftTriggerAdapter(), nullptr);
    control.AddAllBundleFrameAdapters();
    EXPECT_EQ(control.GetFrameAdapters().size(), 1) << "the unconnected time input gets none";
    const ExperimentUID id = static_cast<ZDataBundle *>(detail)->GetBundleID();
    mRepository->ReleaseBundleInterface(bundle);
    EXPECT_TRUE(ProcessEventsUntil([&] { return !control.IsBundleLinked(id); }));
    EXPECT_TRUE(control.GetFrameAdapters().isEmpty());
    EXPECT_EQ(control.GetSoftTriggerAdapter(), nullptr);
    EXPECT_TRUE(control.GetTriggerBundleID().IsNull());
}

// Time shown on x is read from the bundle's own time axis, which takes its rows after the sensor
// rows that fire the trigger: its frame still ends at the frame's last row, so x and y show the
// same rows, the sensor's times relative to the trigger.
TEST_F(FrameControl, TimeOnXShowsAsManyRowsAsTheSensor) {
    const ZDataToken run = AddRegularRun();
    ZDataSet *set = mSets.back();
    Grow(set, {0, 0, 0, 0, 0});
    auto *pair = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
    ASSERT_NE(pair, nullptr);
    ZData::IDataBundle &bundle = static_cast<ZDataBundle *>(pair)->GetBundleInterface();
    pair->ConnectInputToData(1, run);
    ZDataToken time = mRepository->GetTimeDataToken();
    time.SetDataSetID(run.GetDataSetID());
    pair->ConnectInputToData(0, time);
    ASSERT_NE(pair->GetInput(0)->GetDataSource(), nullptr);
    ASSERT_EQ(pair->GetInput(0)->GetDataSetID(), run.GetDataSetID());
    ASSERT_TRUE(ProcessEventsUntil([&] { return pair->GetAlignedDataSize() == 5u; }));

    LevelCondition condition(5.0);
    ZFrameControl control;
    control.SetFrameSize(0.002, 0.004);
    control.SetFrameMode(ZData::FrameMode::AsDataIsAvailable);
    control.AddLinkedBundle(&bundle);
    control.SetTrigger(&bundle, 1, condition);
    ASSERT_EQ(control.GetFrameAdapters().size(), 2);
    ProcessPostedEvents();
    Grow(set, {1, 2, 3});
    ProcessPostedEvents();
    Grow(set, {9}); // 8 ms fires: the frame is rows 6 to 12
    ProcessPostedEvents();
    for (int i = 0; i < 6; ++i) {
        Grow(set, {1});
        ProcessPostedEvents();
    }
    ASSERT_EQ(condition.mTriggers.size(), 1);
    auto *xFrame = static_cast<ZFrameAdapter *>(pair->GetInput(0)->FindDataAdapter(ZData::DataAdapterType::Frame, true));
    auto *yFrame = static_cast<ZFrameAdapter *>(pair->GetInput(1)->FindDataAdapter(ZData::DataAdapterType::Frame, true));
    ASSERT_NE(xFrame, nullptr);
    ASSERT_NE(yFrame, nullptr);
    EXPECT_EQ(yFrame->GetDataSize(), 7u);
    EXPECT_EQ(xFrame->GetDataSize(), yFrame->GetDataSize());
    for (unsigned row = 0; row < xFrame->GetDataSize(); ++row) {
        ZDataValue t;
        ASSERT_EQ(xFrame->GetDataAtIndex(row, t), ZData::DataError::NoError);
        EXPECT_NEAR(t.GetNumber(), (6.0 + row) / 1000.0 - 0.008, 1e-12) << row << ": relative to the trigger";
    }
    EXPECT_FALSE(xFrame->IsFrameInProgress());
    EXPECT_FALSE(yFrame->IsFrameInProgress());
    ASSERT_TRUE(ProcessEventsUntil([&] { return pair->GetAlignedDataSize() == 7u; }))
        << pair->GetAlignedDataSize();
}
