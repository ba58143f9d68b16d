/*
 * Tests how a measurement keeps its data sets: their order and filters, who owns them through
 * recoverable and final removal, and what listeners hear while events are suspended. Further tests
 * cover snapshot numbers, predictions and replay, the preferred colour, storage for new sets,
 * repository notices, and saving to XML with cache files. Sets made by the fixture get a label in
 * a shared map, and a listener turns set events into short text, so most results are compared as
 * lists of labels.
 */
#include "data/measurements/ZDataMeasurement.h"

#include "base/PythonRunner.h"
#include "data/core/IRepositoryNotices.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/DataSetTestSupport.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <map>

namespace {

using Group = ZData::DataParameter::DataGroup::Enum;
using Filter = ZData::DataSetFilter::Enum;
constexpr Group kRun = Group(1);
constexpr Group kPrediction = Group(12);
constexpr Group kCalibration = Group(1536);

// Equal numbers give equal IDs, which lets a test put a second set under an ID already taken.
ExperimentUID Id(int n) {
    return ExperimentUID(0x5e700000u + n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
}

// Runs name themselves after their run parameters, which these tests have none of: sets are told
// apart by the labels given them here.
QMap<const ZDataSet *, QString> &Labels() {
    // Keyed by address and shared by all tests here. Entries stay until removed: a watched set
    // removes its own when destroyed, and the save test empties the map.
    static QMap<const ZDataSet *, QString> labels;
    return labels;
}

// A set that was not given a label reads as "?", which is how sets made by Open show up in the
// notices.
QString Label(const ZDataSet *set) {
    return Labels().value(set, QStringLiteral("?"));
}

// Records the measurement's set notices as text ("+A", "-A", "-A!" for a final removal, "^A") and
// the sets destroyed, by name.
class SetNotices : public ZEventHandlerHost {
public:
    // The delegates point at this object, so it has to be alive whenever the measurement can still
    // raise these events.
    explicit SetNotices(ZData::IDataMeasurement &measurement) {
        measurement.DataSetAddedEvent.AddDelegate(
            ZTwoArgDelegate<SetNotices, SetNotices, ZData::IDataMeasurement &, ZData::ZDataSetAddedEventArgs &>(
                this, &SetNotices::OnAdded));
        measurement.DataSetRemovedEvent.AddDelegate(
            ZTwoArgDelegate<SetNotices, SetNotices, ZData::IDataMeasurement &, ZData::ZDataSetDeletedEventArgs &>(
                this, &SetNotices::OnRemoved));
        measurement.DataSetRecoveredEvent.AddDelegate(
            ZTwoArgDelegate<SetNotices, SetNotices, ZData::IDataMeasurement &, ZData::ZDataSetUndeletedEventArgs &>(
                this, &SetNotices::OnRecovered));
    }
    // Hears of the set's destruction.
    void Watch(ZDataSet &set) {
        // Destruction is heard per set, so a set that was not passed to Watch never appears in
        // mFreed.
        set.DataSetDeleted.AddDelegate(
            ZTwoArgDelegate<SetNotices, SetNotices, ZDataSet &, ZData::ZDataSetDeletedEventArgs &>(
                this, &SetNotices::OnDestroyed));
    }

    QStringList mNotices;
    QStringList mFreed;

private:
    void OnAdded(ZData::IDataMeasurement &, ZData::ZDataSetAddedEventArgs &args) {
        mNotices << "+" + Label(args.GetDataSet());
    }
    void OnRemoved(ZData::IDataMeasurement &, ZData::ZDataSetDeletedEventArgs &args) {
        // The mark tells a final removal from one that can be undone: deleting A for good reads
        // "-A!".
        mNotices << "-" + Label(args.GetDataSet()) + (args.IsRecoverable() ? "" : "!");
    }
    void OnRecovered(ZData::IDataMeasurement &, ZData::ZDataSetUndeletedEventArgs &args) {
        mNotices << "^" + Label(args.GetDataSet());
    }
    // The label goes with the set: a set made later may be placed at its address.
    void OnDestroyed(ZDataSet &set, ZData::ZDataSetDeletedEventArgs &) {
        mFreed << Label(&set);
        Labels().remove(&set);
    }
};

class ZDataMeasurementTest : public StagingFolderTest {
public:
    // A set of the measurement, named, in a group that has no run parameters.
    ZDataSet *NewSet(const ExperimentUID &id, Group group, unsigned number, const QString &name,
                     unsigned values = 0) {
        auto *set = new ZDataSet(id, number, group, false, ZData::IndependentVariableType::Time, NumberCache(),
                                 NumberCache(), &mMeasurement);
        set->SetName(name);
        Labels()[set] = name;
        // The y values carry the set's number, so mixed-up data shows: number 3 with five values
        // gives x from 0 to 2.0 and y from 300 to 304.
        for (unsigned i = 0; i < values; ++i)
            set->AppendDataValue(ZDataValue(i * 0.5), ZDataValue(number * 100.0 + i));
        return set;
    }

protected:
    TestMeasurement mMeasurement;
};

} // namespace

TEST_F(ZDataMeasurementTest, FiltersAndRunOrder) {
    mMeasurement.AddDataSetToList(NewSet(Id(1), kRun, 3, "run 3"));
    mMeasurement.AddDataSetToList(NewSet(Id(2), kRun, 1, "run 1"));
    mMeasurement.AddDataSetToList(NewSet(Id(3), kPrediction, 1, "prediction"));
    mMeasurement.AddDataSetToList(NewSet(ZData::AutoSetID, kRun, 0, "auto"));
    // This number is near the top of the unsigned range, so the set sorts after the ordinary runs
    // of its group.
    mMeasurement.AddDataSetToList(NewSet(Id(4), kRun, 4294967292u, "hidden"));
    mMeasurement.AddDataSetToList(NewSet(Id(5), kCalibration, 2, "calibration"));
    // Goes back through GetDataSet, so it also checks that each listed ID can be found.
    auto names = [this](const QList<ExperimentUID> &ids) {
        QStringList out;
        for (const ExperimentUID &id : ids)
            out << Label(mMeasurement.GetDataSet(id));
        return out;
    };
    struct Case {
        int filter;
        QStringList listed;
        unsigned counted;
        QStringList runsOfGroup1;
        QVector<unsigned> runNumbers;
    };
    // Sets come back by group and then by number, not in the order they were added. Filter 1
    // leaves out the auto set, 8 gives only that one, and 9 gives both together. With 4097 the
    // hidden run is still listed and counted, but it is missing from the runs of group 1 and from
    // the run numbers. Run numbers come from group 1 only: the calibration set's 2 never appears.
    const Case cases[] = {
        {13, {"auto", "run 1", "run 3", "hidden", "prediction", "calibration"}, 6, {"auto", "run 1", "run 3", "hidden"},
         {3, 1, 0, 4294967292u}},
        {1, {"run 1", "run 3", "hidden", "prediction", "calibration"}, 5, {"run 1", "run 3", "hidden"},
         {3, 1, 4294967292u}},
        {8, {"auto"}, 1, {"auto"}, {0}},
        {9, {"auto", "run 1", "run 3", "hidden", "prediction", "calibration"}, 6, {"auto", "run 1", "run 3", "hidden"},
         {3, 1, 0, 4294967292u}},
        {4097, {"run 1", "run 3", "hidden", "prediction", "calibration"}, 5, {"run 1", "run 3"}, {3, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        QList<ExperimentUID> ids;
        mMeasurement.GetDataSetIDList(ids, Filter(c.filter));
        EXPECT_EQ(names(ids), c.listed);
        EXPECT_EQ(mMeasurement.GetNumberOfDataSets(Filter(c.filter)), c.counted);
        QMap<unsigned, ExperimentUID> ofGroup;
        mMeasurement.GetOrderedDataSetIDListOfGroup(ofGroup, kRun, Filter(c.filter));
        EXPECT_EQ(names(ofGroup.values()), c.runsOfGroup1);
        QVector<unsigned> numbers;
        mMeasurement.GetDataSetRunNumberList(numbers, Filter(c.filter));
        // The order of the run numbers is not part of what is checked, so both sides are sorted.
        std::sort(numbers.begin(), numbers.end());
        QVector<unsigned> expected = c.runNumbers;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(numbers, expected);
    }
    // The hidden run counts as the latest. A group without sets gives NullSetID.
    EXPECT_EQ(mMeasurement.GetLatestDataSetID(kRun), Id(4));
    EXPECT_EQ(mMeasurement.GetLatestDataSetID(Group(2)), ZData::NullSetID);
    EXPECT_EQ(Label(mMeasurement.GetDataSet(kRun, 3)), QStringLiteral("run 3"));
    EXPECT_EQ(mMeasurement.GetDataSetByName("prediction"), mMeasurement.GetDataSet(Id(3)));
    // This special name finds the set by its calibration group; the set's own name is
    // "calibration".
    EXPECT_EQ(mMeasurement.GetDataSetByName("!CalibrationRun!"), mMeasurement.GetDataSet(Id(5)));
    EXPECT_EQ(mMeasurement.GetDataSet(ZData::NullSetID), nullptr);
    // Numbers are added to what the list already holds, without duplicates: 1 is there already, so
    // only 3 is appended.
    QVector<unsigned> known{1};
    mMeasurement.GetDataSetRunNumberList(known, Filter(4097));
    EXPECT_EQ(known, (QVector<unsigned>{1, 3}));
}

TEST_F(ZDataMeasurementTest, NoticesAndOwnership) {
    // The steps run on a fresh measurement that holds A and B. The freed field lists watched sets
    // destroyed by the steps, listed is what the measurement still shows, and deleted counts the
    // removed sets it keeps for recovery.
    struct Case {
        const char *name;
        std::function<void(ZDataMeasurementTest &, TestMeasurement &)> steps;
        QStringList notices;
        QStringList freed;
        QStringList listed;
        int deleted;
    };
    auto add = [](ZDataMeasurementTest &t, TestMeasurement &m, int id, const char *name) {
        m.AddDataSetToList(t.NewSet(Id(id), kRun, unsigned(id), QString::fromLatin1(name)));
    };
    const Case cases[] = {
        {"recoverable then recovered", [](auto &, auto &m) {
             // The same set returns to its old place ahead of B, so nothing is freed.
             m.DeleteDataSetFromList(Id(1), true);
             m.RecoverDeletedDataSet(Id(1));
         },
         {"-A", "^A"}, {}, {"A", "B"}, 0},
        {"final", [](auto &, auto &m) { m.DeleteDataSetFromList(Id(1), false); }, {"-A!"}, {"A"}, {"B"}, 0},
        {"suspended: recoverable then final is one final notice", [](auto &, auto &m) {
             // The final removal takes the place of the pending recoverable one, so listeners hear
             // once, on resuming, and A is freed.
             m.SuspendEventFiring();
             m.DeleteDataSetFromList(Id(1), true);
             m.DeleteDataSetFromList(Id(1), false);
             m.ResumeEventFiring();
         },
         {"-A!"}, {"A"}, {"B"}, 0},
        {"suspended: recoverable then recovered says nothing", [](auto &, auto &m) {
             // The recovery cancels the pending removal, and listeners never learn of either.
             m.SuspendEventFiring();
             m.DeleteDataSetFromList(Id(1), true);
             m.RecoverDeletedDataSet(Id(1));
             m.ResumeEventFiring();
         },
         {}, {}, {"A", "B"}, 0},
        {"suspended: final twice", [](auto &, auto &m) {
             // The second call finds A already removed for good and must neither repeat the notice
             // nor free the set twice.
             m.SuspendEventFiring();
             m.DeleteDataSetFromList(Id(1), false);
             m.DeleteDataSetFromList(Id(1), false);
             m.ResumeEventFiring();
         },
         {"-A!"}, {"A"}, {"B"}, 0},
        {"suspended: added then deleted", [add](auto &t, auto &m) {
             // Unlike a removal and its recovery, an addition and a removal do not cancel out:
             // both are delivered, in order.
             m.SuspendEventFiring();
             add(t, m, 3, "C");
             m.DeleteDataSetFromList(Id(3), false);
             m.ResumeEventFiring();
         },
         {"+C", "-C!"}, {}, {"A", "B"}, 0}, // C is not watched; LeakSanitizer sees it freed
        {"suspended queue cleared undelivered", [](auto &, auto &m) {
             // Dropping the queue drops the notices but not the deletions. A was removed for good
             // and is freed; B was removed recoverably and stays among the deleted sets, so the
             // count is 1.
             m.SuspendEventFiring();
             m.DeleteDataSetFromList(Id(1), false);
             m.DeleteDataSetFromList(Id(2), true);
             m.ClearPendingActionItemList();
             m.ResumeEventFiring();
         },
         {}, {"A"}, {}, 1},
        {"a set under a taken ID replaces the holder for good", [](auto &t, auto &m) {
             // One ID can belong to only one listed set. A gets its final notice before D is
             // announced, and it cannot be recovered.
             m.AddDataSetToList(t.NewSet(Id(1), kRun, 7, "D"));
         },
         {"-A!", "+D"}, {"A"}, {"B", "D"}, 0},
        {"a recovery whose ID is taken leaves the set deleted", [](auto &t, auto &m) {
             // A is already out of the list, so D takes the ID without ending A. The recovery then
             // finds the ID in use, does nothing and says nothing, and A stays recoverable.
             m.DeleteDataSetFromList(Id(1), true);
             m.AddDataSetToList(t.NewSet(Id(1), kRun, 7, "D"));
             m.RecoverDeletedDataSet(Id(1));
         },
         {"-A", "+D"}, {}, {"B", "D"}, 1},
        {"clearing deletes the deleted sets too, newest first", [](auto &, auto &m) {
             // B is deleted first and A second, so clearing ends A and then B. Each set is thus
             // heard of twice, first as recoverable and then as final.
             m.DeleteDataSetFromList(Id(2), true);
             m.DeleteDataSetFromList(Id(1), true);
             m.ClearDataSetList();
         },
         {"-B", "-A", "-A!", "-B!"}, {"A", "B"}, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto measurement = std::make_unique<TestMeasurement>();
        SetNotices notices(*measurement);
        ZDataSet *a = NewSet(Id(1), kRun, 1, "A");
        ZDataSet *b = NewSet(Id(2), kRun, 2, "B");
        notices.Watch(*a);
        notices.Watch(*b);
        measurement->AddDataSetToList(a);
        measurement->AddDataSetToList(b);
        // Forgets the additions of A and B, so that only the notices caused by the steps remain.
        notices.mNotices.clear();
        c.steps(*this, *measurement);
        EXPECT_EQ(notices.mNotices, c.notices);
        EXPECT_EQ(notices.mFreed, c.freed);
        QStringList listed;
        QList<ZData::IDataInfo *> sets;
        measurement->GetDataSetList(sets, ZData::DataSetFilter::All);
        for (ZData::IDataInfo *set : std::as_const(sets))
            listed << Label(static_cast<ZDataSet *>(set));
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(measurement->GetNumberOfDeletedDataSets(), c.deleted);
        // Resuming must have emptied the queue, whichever way the pending actions were resolved.
        EXPECT_EQ(measurement->GetNumberOfPendingActions(), 0);
        // Whatever remains goes with the measurement, with its notices (LeakSanitizer watches).
        measurement.reset();
    }
}

TEST_F(ZDataMeasurementTest, DeletingTheCurrentSetForgetsIt) {
    mMeasurement.AddDataSetToList(NewSet(Id(1), kRun, 1, "A"));
    // Makes the set the current one, which is the state the deletion has to undo.
    mMeasurement.ResumeCollectingData(Id(1), ZData::RecordingMode::Manual);
    ASSERT_NE(mMeasurement.GetCurrentDataSet(), nullptr);
    // The set still exists after a recoverable deletion. The measurement must all the same stop
    // treating it as current, and it can then be found only among the deleted sets, by ID or by
    // group and number.
    mMeasurement.DeleteDataSetFromList(Id(1), true);
    EXPECT_EQ(mMeasurement.GetCurrentDataSet(), nullptr);
    EXPECT_NE(mMeasurement.GetDeletedDataInfo(Id(1)), nullptr);
    EXPECT_NE(mMeasurement.GetDeletedDataInfo(kRun, 1), nullptr);
}

TEST_F(ZDataMeasurementTest, SnapshotNumbers) {
    struct Case {
        unsigned run;
        int snapshotGroup;
        unsigned number;
    };
    // The rows build on one another, as the counters live in the measurement. Each pairing of run
    // and snapshot group counts on its own: run 2 with 9 gives 1, 2 and later 3, while 8 starts
    // again at 1, and so does run 3. Group 11 is not counted and gives 1 each time.
    const Case cases[] = {{2, 9, 1}, {2, 9, 2}, {2, 8, 1}, {3, 9, 1}, {2, 11, 1}, {2, 11, 1}, {2, 9, 3}, {2, 8, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.run << "/" << c.snapshotGroup);
        EXPECT_EQ(mMeasurement.GetNextSnapshotNumber(kRun, c.run, Group(c.snapshotGroup)), c.number);
    }
}

TEST_F(ZDataMeasurementTest, PredictionSetsAndReplay) {
    ExperimentUID id;
    // The null ID is filled in by the call, and %1 is replaced by the number 3.
    mMeasurement.CreatePredictionDataSet(id, QStringLiteral("Prediction %1"), 3, ZData::IndependentVariableType::Time);
    ASSERT_FALSE(id.IsNull());
    ZDataSet *prediction = mMeasurement.GetDataSet(id);
    ASSERT_NE(prediction, nullptr);
    EXPECT_EQ(prediction->GetName(), QStringLiteral("Prediction 3"));
    EXPECT_EQ(prediction->GetDataGroup(), kPrediction);
    // An ID that is already set is kept, and a name without a placeholder is used as it stands.
    ExperimentUID plain = Id(9);
    mMeasurement.CreatePredictionDataSet(plain, QStringLiteral("Fit"), 4, ZData::IndependentVariableType::Time);
    EXPECT_EQ(mMeasurement.GetDataSet(plain)->GetName(), QStringLiteral("Fit"));

    FakeReplayControl control;
    mMeasurement.StartDataReplay(id, &control); // a prediction does not replay
    EXPECT_FALSE(mMeasurement.IsReplaying());
    // The prediction is remembered as the replay set although no replay runs. Stopping does not
    // forget it, whereas stopping a real replay resets the ID to NullSetID, as checked below.
    EXPECT_EQ(mMeasurement.GetReplayDataSetID(), id);
    mMeasurement.StopDataReplay();
    EXPECT_EQ(mMeasurement.GetReplayDataSetID(), id);

    mMeasurement.AddDataSetToList(NewSet(Id(1), kRun, 1, "run", 4));
    mMeasurement.StartDataReplay(Id(1), &control);
    EXPECT_TRUE(mMeasurement.IsReplaying());
    // The run's values lie at 0, 0.5, 1.0 and 1.5. Going to 0.5 shows those up to and including
    // that time, which makes two.
    control.GotoTime(0.5);
    EXPECT_EQ(mMeasurement.GetDataSet(Id(1))->GetDataSize(), 2u);
    mMeasurement.StopDataReplay();
    // The replay only limits what is visible, so stopping brings back all four values.
    EXPECT_EQ(mMeasurement.GetDataSet(Id(1))->GetDataSize(), 4u);
    EXPECT_EQ(mMeasurement.GetReplayDataSetID(), ZData::NullSetID);
    EXPECT_EQ(mMeasurement.GetCurrentDataSet(), nullptr);
}

TEST_F(ZDataMeasurementTest, PreferredColourReachesTheSets) {
    mMeasurement.AddDataSetToList(NewSet(Id(1), kRun, 1, "A"));
    mMeasurement.AddDataSetToList(NewSet(Id(2), kRun, 2, "B"));
    const ZColor red(0xFFFF0000u);
    mMeasurement.SetPreferredColor(red);
    // Turning the use on must recolour the sets that already exist, not just those added later.
    mMeasurement.SetUsePreferredColor(true);
    for (ZDataSet *set : {mMeasurement.GetDataSet(Id(1)), mMeasurement.GetDataSet(Id(2))})
        EXPECT_EQ(set->GetDataSetSymbol()->GetColor(), red);
    mMeasurement.SetUsePreferredColor(false);
    // With the use turned off the sets drop the colour, and the getter answers with a default
    // colour instead of the stored red.
    EXPECT_NE(mMeasurement.GetDataSet(Id(1))->GetDataSetSymbol()->GetColor(), red);
    EXPECT_EQ(mMeasurement._GetPreferredDataSetColor(), ZColor());
    // Sets the colour and turns its use on in a single call, and the existing sets follow at once.
    mMeasurement.RestorePreferredColorUse(ZColor(0xFF00FF00u));
    EXPECT_EQ(mMeasurement.GetDataSet(Id(2))->GetDataSetSymbol()->GetColor(), ZColor(0xFF00FF00u));
}

TEST_F(ZDataMeasurementTest, StoragesForNewSets) {
    std::unique_ptr<IDataStorage> independent;
    std::unique_ptr<IDataStorage> dependent;
    // A time variable with a fixed period gets an interval cache for its x values; the y values
    // need a full cache.
    mMeasurement.CreateDataStorage(ZData::IndependentVariableType::Time, independent, dependent, 0.1, true);
    ASSERT_TRUE(independent && dependent);
    EXPECT_EQ(independent->GetStorageType(), ZData::StorageType::IntervalCache);
    EXPECT_EQ(dependent->GetStorageType(), ZData::StorageType::DataCache);
    // Text storage changes only the dependent side. The index values still go into a numeric
    // cache.
    mMeasurement.mStorageType = ZData::BufferStorageType::Texts;
    mMeasurement.CreateDataStorage(ZData::IndependentVariableType::Index, independent, dependent, 0.1, true);
    EXPECT_EQ(independent->GetStorageType(), ZData::StorageType::DataCache);
    EXPECT_EQ(dependent->GetStorageType(), ZData::StorageType::StringCache);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The estimate is a time span divided by the period, and the span shrinks for faster sampling:
    // 120 for periods 0.1 and 0.02, 60 for 0.01, 30 for 0.001 and 15 for 0.0001. Thus 120 / 0.02
    // gives 6000. The tiny period 1e-9 yields one million, far less than such a span would need.
    // Zero, negative and NaN periods cannot be divided by and fall back to 4096. The trigger flag
    // raises 1200 to 1500.
    const struct {
        double period;
        bool trigger;
        unsigned count;
    } counts[] = {{0.1, false, 1200},  {0.02, false, 6000},     {0.01, false, 6000},  {0.001, false, 30000},
                  {0.0001, false, 150000}, {1e-9, false, 1000000}, {0.0, false, 4096}, {-1.0, false, 4096},
                  {nan, false, 4096},  {0.1, true, 1500}};
    for (const auto &c : counts) {
        SCOPED_TRACE(c.period);
        EXPECT_EQ(ZDataRepository::EstimateCountOfSamples(c.period, c.trigger), c.count);
    }
}

// Stop-time and overflow notices reach the installed repository.
TEST_F(ZDataMeasurementTest, RepositoryNotices) {
    // Installs itself for as long as it exists. The destructor takes it out again, so no later
    // notice reaches a destroyed object.
    struct Notices : ZData::IRepositoryNotices {
        Notices() { ZData::SetRepositoryNotices(this); }
        ~Notices() override { ZData::SetRepositoryNotices(nullptr); }
        void NotifyDataStorageOverflow() override { ++overflows; }
        void NotifyReceivedStopTime(ZDataSource *source) override { stopped.append(source); }
        int overflows = 0;
        QList<ZDataSource *> stopped;
    };
    mMeasurement._NotifyStorageOverflow();
    mMeasurement._NotifyReceivedStopTime(); // nobody listens: nothing happens
    {
        Notices notices;
        mMeasurement._NotifyStorageOverflow();
        mMeasurement._NotifyReceivedStopTime();
        // One overflow, not two: the notice sent before the listener was installed is not kept for
        // later delivery.
        EXPECT_EQ(notices.overflows, 1);
        EXPECT_EQ(notices.stopped, QList<ZDataSource *>{&mMeasurement});
    }
    // The flag belongs to the measurement and outlasts the listener. Stopping the collection
    // clears it, ready for the next one.
    EXPECT_TRUE(mMeasurement.HasReceivedStopTime());
    mMeasurement.StopCollectingData(1.0);
    EXPECT_FALSE(mMeasurement.HasReceivedStopTime());
}

TEST_F(ZDataMeasurementTest, SaveAndOpen) {
    mMeasurement.SetDataGroup(kRun);
    mMeasurement.SetNeverPreviews(true);
    mMeasurement.AddDataSetToList(NewSet(Id(1), kRun, 3, "run 3", 5));
    mMeasurement.AddDataSetToList(NewSet(Id(2), kRun, 1, "run 1", 3));
    // Shares group and number with the set before it and differs only by ID, which checks that
    // saving does not merge the two.
    mMeasurement.AddDataSetToList(NewSet(Id(6), kRun, 1, "run 1 again", 2));
    mMeasurement.AddDataSetToList(NewSet(Id(3), kPrediction, 1, "prediction", 2));
    mMeasurement.AddDataSetToList(NewSet(ZData::AutoSetID, kRun, 0, "auto", 1));
    mMeasurement.AddDataSetToList(NewSet(Id(5), kCalibration, 2, "calibration", 1));
    // Leaves run 3 at 2 for group 9 and run 1 at 1 for group 8, so the saved maps have something
    // to hold.
    mMeasurement.GetNextSnapshotNumber(kRun, 3, Group(9));
    mMeasurement.GetNextSnapshotNumber(kRun, 3, Group(9));
    mMeasurement.GetNextSnapshotNumber(kRun, 1, Group(8));

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataMeasurement"));
    document.appendChild(element);
    mMeasurement.Save(element);
    const QString path = mStaging.filePath(QStringLiteral("measurement.xml"));
    ASSERT_TRUE(WriteXmlFile(document, path));

    // Python reads the element and every segment's cache file.
    const QString script = QStringLiteral(R"(
import sys, os, json, uuid, numpy as np, xml.etree.ElementTree as ET
staging = sys.argv[2]
root = ET.parse(sys.argv[1]).getroot()
out = {'sets': [], 'flags': [root.get('DataGroup'), root.get('DataMeasNeverPreviews'), root.get('DataMeasExpectsFramedData')],
       'scope': [[e.get('KeyDataGroupType'), e.get('KeyDataGroupNumber'), e.get('DataGroupNumber')]
                 for e in root.findall('NextScopeSnapshotMap/NextSnapshotElement')],
       'fft': [[e.get('KeyDataGroupType'), e.get('KeyDataGroupNumber'), e.get('DataGroupNumber')]
               for e in root.findall('NextFFTSnapshotMap/NextSnapshotElement')]}
record = np.dtype([('flags', '<u4'), ('value', '<f8')])
for s in root.findall('DataSet'):
    entry = {'name': s.get('Name'), 'id': str(uuid.UUID(s.get('DataSetID'))), 'x': [], 'y': []}
    entry['braced'] = s.get('DataSetID') == '{%s}' % entry['id']
    for seg in s.findall('DataSegmentElement'):
        for side, key in (('IndependentStorageElement', 'x'), ('DependentStorageElement', 'y')):
            st = seg.find(side)
            n = int(st.get('DataCacheDataSize'))
            data = open(os.path.join(staging, st.get('FileName')), 'rb').read()
            entry[key] += np.frombuffer(data, dtype=record, count=n)['value'].tolist()
    out['sets'].append(entry)
print(json.dumps(out))
)");
    // The script takes each cache file as records of twelve bytes, a 32-bit flags word followed at
    // once by a double, and reads only as many as the element states. It joins the segments of a
    // set and prints the values as JSON.
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {path, mStaging.path()})) << out.constData();
    const QJsonObject result = QJsonDocument::fromJson(out).object();
    const QJsonArray sets = result.value("sets").toArray();
    QStringList names;
    for (const QJsonValue &value : sets) {
        const QJsonObject set = value.toObject();
        // Python prints the ID without braces, while the element stores it with them, so they are
        // put back for the lookup.
        ZDataSet *own = mMeasurement.GetDataSet(ExperimentUID::FromString("{" + set.value("id").toString() + "}"));
        ASSERT_NE(own, nullptr);
        names << Label(own);
        EXPECT_TRUE(set.value("braced").toBool()) << own->GetDataSetID().ToString().toStdString();
        std::vector<double> xs, ys;
        for (const QJsonValue &x : set.value("x").toArray())
            xs.push_back(x.toDouble());
        for (const QJsonValue &y : set.value("y").toArray())
            ys.push_back(y.toDouble());
        EXPECT_EQ(xs, ReadXs(*own));
        EXPECT_EQ(ys, ReadYs(*own));
    }
    // Written by group and then by number, with both sets numbered 1 present. The auto set and the
    // calibration set are not saved.
    EXPECT_EQ(names, (QStringList{"run 1", "run 1 again", "run 3", "prediction"}));
    EXPECT_EQ(result.value("flags").toArray(), (QJsonArray{"1", "TRUE", "FALSE"}));
    // Each entry holds the group, the run number and the last snapshot number given out. The two
    // snapshot groups are written to separate maps.
    EXPECT_EQ(result.value("scope").toArray(), (QJsonArray{QJsonArray{"1", "3", "2"}}));
    EXPECT_EQ(result.value("fft").toArray(), (QJsonArray{QJsonArray{"1", "1", "1"}}));

    // Opening replaces every set: removals first, then the opened ones.
    TestMeasurement opened{ExperimentUID()};
    // A set that is not in the saved element, to show that Open removes what was there before.
    opened.AddDataSetToList(new ZDataSet(Id(8), 9, kRun, false, ZData::IndependentVariableType::Time, NumberCache(),
                                         NumberCache(), &opened));
    Labels()[opened.GetDataSet(Id(8))] = "old";
    // Attached after the old set was added, so that addition is not in the list.
    SetNotices notices(opened);
    notices.Watch(*opened.GetDataSet(Id(8)));
    opened.Open(element);
    // The labels of the first measurement's sets are no longer needed and would otherwise outlive
    // the test.
    Labels().clear();
    EXPECT_EQ(notices.mNotices, (QStringList{"-old!", "+?", "+?", "+?", "+?"}));
    QList<ExperimentUID> openedIds;
    opened.GetDataSetIDList(openedIds, ZData::DataSetFilter::All);
    EXPECT_EQ(openedIds.size(), 3); // runs 1 and "1 again" share group and number: listed as one
    EXPECT_EQ(opened.GetNumberOfDataSets(ZData::DataSetFilter::All), 4u);
    EXPECT_EQ(opened.GetDataGroup(), kRun);
    EXPECT_TRUE(opened.GetNeverPreviews());
    // Counting goes on from the saved numbers: 2 is followed by 3 here, and 1 by 2 on the next
    // line.
    EXPECT_EQ(opened.GetNextSnapshotNumber(kRun, 3, Group(9)), 3u);
    EXPECT_EQ(opened.GetNextSnapshotNumber(kRun, 1, Group(8)), 2u);
    ZDataSet *run3 = opened.GetDataSet(Id(1));
    ASSERT_NE(run3, nullptr);
    // Shows that the opened set reads its values back from the saved cache files. It also remains
    // writable.
    EXPECT_EQ(ReadYs(*run3), ReadYs(*mMeasurement.GetDataSet(Id(1))));
    EXPECT_EQ(run3->GetDataGroupNumber(), 3u);
    EXPECT_FALSE(run3->IsReadOnly());

    // An element without attributes or sets must reset the group and the preview flag to their
    // defaults and remove the sets, not leave the earlier state in place.
    QDomElement bare = document.createElement(QStringLiteral("Bare"));
    opened.Open(bare);
    EXPECT_EQ(opened.GetDataGroup(), Group(0));
    EXPECT_FALSE(opened.GetNeverPreviews());
    EXPECT_EQ(opened.GetNumberOfDataSets(ZData::DataSetFilter::All), 0u);
}
