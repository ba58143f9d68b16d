/*
 * Checks that the repository's sensor and video sources follow the events of a hardware layer made
 * of fakes. A test raises an event on the fake hardware, the repository's handler changes its
 * sources, and the repository's own events are written to a log that the test compares. Query
 * events go the other way: the hardware asks whether something may be removed, and the answer
 * comes back in the event's arguments. The fake hardware has to be installed before the repository
 * starts, because the repository subscribes at start-up.
 */
#include "data/core/ZDataRepository.h"

#include "RepositoryTestSupport.h"
#include "SensorHardwareSupport.h"
#include "base/events/ZTwoArgDelegate.h"
#include "data/core/ZRepositoryEventArgs.h"
#include "data/measurements/ZSensorMeasurement.h"
#include "data/storage/IDataStorage.h"
#include "data/storage/VideoTestSupport.h"
#include "data/storage/ZVideoDataSource.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Writes the repository's data-source events.
class SourceEvents : public ZEventHandlerHost {
public:
    void OnAdded(ZData::IRepository &, ZData::ZDataSourceEventArgs &args) {
        mLog.push_back("added " + args.GetDataSource()->GetLongName().toStdString());
    }
    // The suffix " kept" tells a removal that can be undone from a final one, so a single log
    // comparison covers both the order and the kind of the deletions.
    void OnDeleted(ZData::IRepository &, ZData::ZDataSourceDeletedEventArgs &args) {
        mLog.push_back("deleted " + args.GetDataSource()->GetLongName().toStdString() +
                       (args.IsRecoverable() ? " kept" : ""));
    }
    void OnUndeleted(ZData::IRepository &, ZData::ZDataSourceUndeletedEventArgs &args) {
        mLog.push_back("undeleted " + args.GetDataSource()->GetLongName().toStdString());
    }
    // One log for all three events, so their order relative to each other is kept.
    Log mLog;
};

class ZDataRepositoryHardwareTest : public StartedRepositoryTest {
protected:
    // The order matters: hardware first, so that the starting repository finds it to subscribe to;
    // then the base class, which provides mRepository; last the log's delegates, which need that
    // pointer. Sources made during start-up therefore leave no lines in the log.
    void SetUp() override {
        mHardware.Install();
        StartedRepositoryTest::SetUp();
        using Added = ZTwoArgDelegate<SourceEvents, SourceEvents, ZData::IRepository &, ZData::ZDataSourceEventArgs &>;
        using Deleted =
            ZTwoArgDelegate<SourceEvents, SourceEvents, ZData::IRepository &, ZData::ZDataSourceDeletedEventArgs &>;
        using Undeleted =
            ZTwoArgDelegate<SourceEvents, SourceEvents, ZData::IRepository &, ZData::ZDataSourceUndeletedEventArgs &>;
        mRepository->DataSourceAddedEvent.AddDelegate(Added(&mEvents, &SourceEvents::OnAdded));
        mRepository->DataSourceDeletedEvent.AddDelegate(Deleted(&mEvents, &SourceEvents::OnDeleted));
        mRepository->DataSourceUndeletedEvent.AddDelegate(Undeleted(&mEvents, &SourceEvents::OnUndeleted));
    }
    // The flag asks for recovery: with it set, a source deleted for undo is brought back instead
    // of a new one being made.
    void Added(FakeHardwareMeasurement &measurement, bool flag = false) {
        Quorv::MeasurementAddedEventArgs args(&measurement, flag);
        mHardware.MeasurementAdded.Raise(mHardware, args);
    }
    // With keep the source goes to the deleted ones and can be restored; without it the source
    // goes for good.
    void Removed(FakeHardwareMeasurement &measurement, bool keep) {
        Quorv::MeasurementRemovedEventArgs args(&measurement, keep);
        mHardware.MeasurementRemoved.Raise(mHardware, args);
    }
    void Restored(FakeHardwareMeasurement &measurement) {
        Quorv::MeasurementEventArgs args(&measurement);
        mHardware.MeasurementRestored.Raise(mHardware, args);
    }
    // Finds the source by the hardware measurement's ID, which a real sensor source shares. Null
    // means none is live, or that the source is of another class.
    ZSensorMeasurement *Live(const FakeHardwareMeasurement &measurement) const {
        return dynamic_cast<ZSensorMeasurement *>(mRepository->FindDataSource(measurement.mEUID));
    }
    // The counterpart of Live for sources deleted for undo; a measurement is expected in at most
    // one of the two.
    ZSensorMeasurement *Deleted(const FakeHardwareMeasurement &measurement) const {
        return dynamic_cast<ZSensorMeasurement *>(mRepository->FindDeletedDataSource(measurement.mEUID));
    }
    // Goes through the whole list instead of stopping at the first match, so a doubled source
    // shows as 2. Each comparison adds 0 or 1.
    int Count(const ExperimentUID &id) const {
        int n = 0;
        for (const ZDataSource *source : mRepository->GetDataSources())
            n += source->GetDataSourceID() == id;
        return n;
    }
    // The swap leaves the log empty, so each call gives just the events since the last one. A step
    // whose events don't matter still has to call it, or its lines would turn up in the next
    // comparison.
    Log Take() {
        Log log;
        log.swap(mEvents.mLog);
        return log;
    }
    // Gives the measurement a recorded run of a single point, x = 0 and y = 1, which is enough to
    // count as data.
    static void GiveData(ZSensorMeasurement *measurement) {
        auto storage = [] {
            return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 10, 1e-9, false, false);
        };
        std::unique_ptr<IDataStorage> x = storage(), y = storage();
        x->AddData(ZDataValue(0.0));
        y->AddData(ZDataValue(1.0));
        // release() ends the unique pointers' ownership, so the storages are not destroyed when
        // this function returns.
        measurement->AddSpecialDataSet(ZData::DataParameter::DataGroup::Enum(1), 1, ExperimentUID(), "Run 1",
                                       ZData::IndependentVariableType::Time, true, x.release(), y.release(), 0.0);
    }

    // Both are members of the fixture, so they are still alive while TearDown runs; members are
    // destroyed only after it.
    SensorHardware mHardware;
    SourceEvents mEvents;
};

} // namespace

// The repository listens to the hardware layer from start-up until shutdown.
TEST_F(ZDataRepositoryHardwareTest, Subscriptions) {
    // The table holds functions and not numbers, so the same entries can be read again after the
    // repository has stopped.
    const std::vector<std::pair<const char *, std::function<int()>>> events = {
        {"measurement added", [&] { return mHardware.MeasurementAdded.GetDelegateCount(); }},
        {"measurement removed", [&] { return mHardware.MeasurementRemoved.GetDelegateCount(); }},
        {"measurement restored", [&] { return mHardware.MeasurementRestored.GetDelegateCount(); }},
        {"can remove measurement", [&] { return mHardware.CanRemoveMeasurement.GetDelegateCount(); }},
        {"valid", [&] { return mHardware.MeasurementValid.GetDelegateCount(); }},
        {"invalid", [&] { return mHardware.MeasurementInvalid.GetDelegateCount(); }},
        {"begin adding", [&] { return mHardware.BeginAddingMeasurements.GetDelegateCount(); }},
        {"end adding", [&] { return mHardware.EndAddingMeasurements.GetDelegateCount(); }},
        {"begin removing", [&] { return mHardware.BeginRemovingMeasurements.GetDelegateCount(); }},
        {"end removing", [&] { return mHardware.EndRemovingMeasurements.GetDelegateCount(); }},
        {"sensor added", [&] { return mHardware.SensorAdded.GetDelegateCount(); }},
        {"can remove sensor", [&] { return mHardware.CanRemoveSensor.GetDelegateCount(); }},
        {"channel id", [&] { return mHardware.SensorChannelIDNameChanged.GetDelegateCount(); }},
        {"video sensor added", [&] { return mHardware.VideoSensorAdded.GetDelegateCount(); }},
        {"video sensor removed", [&] { return mHardware.VideoSensorRemoved.GetDelegateCount(); }},
        {"video sensor restored", [&] { return mHardware.VideoSensorRestored.GetDelegateCount(); }},
        {"video sensor connected", [&] { return mHardware.VideoSensorConnected.GetDelegateCount(); }},
        {"video sensor disconnected", [&] { return mHardware.VideoSensorDisconnected.GetDelegateCount(); }},
        {"sensor connected", [&] { return mHardware.SensorConnected.GetDelegateCount(); }},
        {"sensor disconnected", [&] { return mHardware.SensorDisconnected.GetDelegateCount(); }},
        {"interface subtype", [&] { return mHardware.InterfaceSubtypeChanged.GetDelegateCount(); }},
        {"video measurement added", [&] { return mHardware.VideoMeasurementAdded.GetDelegateCount(); }},
        {"video measurement removed", [&] { return mHardware.VideoMeasurementRemoved.GetDelegateCount(); }},
        {"video measurement restored", [&] { return mHardware.VideoMeasurementRestored.GetDelegateCount(); }},
        {"can remove video sensor", [&] { return mHardware.CanRemoveVideoSensor.GetDelegateCount(); }},
    };
    // Exactly one: with 0 the repository would miss the event, with 2 it would handle it twice.
    for (const auto &[name, count] : events)
        EXPECT_EQ(count(), 1) << name;
    ZData::StopRepository();
    for (const auto &[name, count] : events)
        EXPECT_EQ(count(), 0) << name;
    ZData::StartRepository(); // for the fixture's tear-down
    // The old pointer belongs to the repository that was stopped, so the new instance is fetched.
    mRepository = ZDataRepository::Instance();
}

// Measurements come, go for undo, come back, and go for good, with the repository's events.
TEST_F(ZDataRepositoryHardwareTest, MeasurementsFollowTheHardware) {
    FakeHardwareSensor &sensor = mHardware.AddSensor(1000);
    FakeHardwareMeasurement &force = mHardware.AddMeasurement(sensor, "Force");

    Added(force);
    ASSERT_NE(Live(force), nullptr);
    EXPECT_EQ(Live(force)->GetMeasurement(), &force);
    EXPECT_EQ(Live(force)->GetLongName(), "Force");
    // The comparison is with the entire log, so an extra event fails as well as a missing one.
    EXPECT_EQ(Take(), Log{"added Force"});

    // Announced again while its source lives: no second live source.
    Added(force);
    EXPECT_EQ(Count(force.mEUID), 1);
    EXPECT_EQ(Take(), Log{});

    // A virtual measurement over it goes and comes with it.
    ZData::ISensorMeasurement *added = mRepository->AddVirtualSensorMeasurement(Live(force), "Force 2");
    // The cast gives access to the class's own methods; the interface pointer is kept to compare
    // with the typed getter below.
    auto *virtualOne = dynamic_cast<ZSensorMeasurement *>(added);
    ASSERT_NE(virtualOne, nullptr);
    // Copied while the source exists, because the last removal below leaves no source to ask.
    const ExperimentUID virtualID = virtualOne->GetDataSourceID();
    EXPECT_NE(virtualID, force.mEUID);
    // The virtual source has an ID of its own but points to the real one's ID and shares its
    // hardware measurement. That link is what makes it follow the real one.
    EXPECT_EQ(virtualOne->GetRealSensorMeasurementID(), force.mEUID);
    EXPECT_EQ(virtualOne->GetMeasurement(), &force);
    EXPECT_EQ(mRepository->GetSensorMeasurement(virtualID), added);
    EXPECT_EQ(Take(), Log{"added Force 2"});

    Removed(force, true);
    ASSERT_NE(Deleted(force), nullptr);
    EXPECT_EQ(Deleted(force)->GetMeasurement(), nullptr) << "disconnected";
    // virtualOne may still be used here: the removal was for undo, so the object exists although
    // the live lookup no longer finds it.
    EXPECT_EQ(mRepository->FindDataSource(virtualOne->GetDataSourceID()), nullptr);
    // The dependent virtual source is reported before the real one it rests on.
    EXPECT_EQ(Take(), (Log{"deleted Force 2 kept", "deleted Force kept"}));

    Restored(force);
    ASSERT_NE(Live(force), nullptr);
    EXPECT_EQ(Live(force)->GetMeasurement(), &force);
    EXPECT_NE(mRepository->FindDataSource(virtualOne->GetDataSourceID()), nullptr);
    EXPECT_EQ(virtualOne->GetMeasurement(), &force);
    // Counted rather than compared as a whole: each source must come back once, while the order
    // and other lines are left open.
    const Log restored = Take();
    EXPECT_EQ(std::count(restored.begin(), restored.end(), "undeleted Force"), 1);
    EXPECT_EQ(std::count(restored.begin(), restored.end(), "undeleted Force 2"), 1);

    // Deleted for undo, then announced with the recovery flag: the old source comes back.
    Removed(force, true);
    // Drops the lines of this removal so that only the recovery is looked at.
    Take();
    Added(force, true);
    // A new source made beside the recovered one would give 2.
    EXPECT_EQ(Count(force.mEUID), 1);
    ASSERT_NE(Live(force), nullptr);
    const Log recovered = Take();
    EXPECT_EQ(std::count(recovered.begin(), recovered.end(), "undeleted Force"), 1);

    Removed(force, false);
    EXPECT_EQ(Count(force.mEUID), 0);
    EXPECT_EQ(Count(virtualID), 0); // the virtual measurement went for good with its real one
    // Same order as before, virtual first, but without " kept", since nothing can be restored now.
    EXPECT_EQ(Take(), (Log{"deleted Force 2", "deleted Force"}));
    // Unknown measurements change nothing.
    FakeHardwareMeasurement &stranger = mHardware.AddMeasurement(sensor, "Stranger");
    // The stranger was never announced, so there is neither a live source to remove nor a deleted
    // one to restore.
    Removed(stranger, true);
    Restored(stranger);
    EXPECT_EQ(Take(), Log{});
}

// The hardware asks before it removes: references and recorded runs keep a measurement and its sensor.
TEST_F(ZDataRepositoryHardwareTest, RemovalQueries) {
    FakeHardwareSensor &sensor = mHardware.AddSensor(1000);
    FakeHardwareMeasurement &a = mHardware.AddMeasurement(sensor, "A");
    FakeHardwareMeasurement &b = mHardware.AddMeasurement(sensor, "B");
    Added(a);
    Added(b);
    // Two edge cases: a sensor with no measurements, and a measurement the repository was never
    // told about. Neither has a source that could hold it back.
    FakeHardwareSensor &empty = mHardware.AddSensor(1001);
    FakeHardwareMeasurement &unknown = mHardware.AddMeasurement(mHardware.AddSensor(1002), "Unknown");

    // The answer starts as false, so a true result can only come from a handler that set it.
    auto canRemove = [&](FakeHardwareMeasurement &m) {
        Quorv::MeasurementQueryEventArgs args(&m, false);
        mHardware.CanRemoveMeasurement.Raise(mHardware, args);
        return args.GetAnswer();
    };
    auto canRemoveSensor = [&](FakeHardwareSensor &s) {
        Quorv::SensorQueryEventArgs args(&s, false);
        mHardware.CanRemoveSensor.Raise(mHardware, args);
        return args.GetAnswer();
    };
    EXPECT_TRUE(canRemove(a));
    EXPECT_TRUE(canRemove(unknown));
    // A sensor may go only if each of its measurements may, so one held measurement is enough to
    // keep it.
    EXPECT_TRUE(canRemoveSensor(sensor));
    EXPECT_TRUE(canRemoveSensor(empty));

    Live(a)->AddMeasurementReference();
    EXPECT_FALSE(canRemove(a)) << "a reference without data";
    EXPECT_FALSE(canRemoveSensor(sensor));
    // Taking the reference back frees A again. From here on only B's data can hold the sensor,
    // which shows that either reason is sufficient alone.
    Live(a)->RemoveMeasurementReference();
    GiveData(Live(b));
    EXPECT_TRUE(canRemove(a));
    EXPECT_FALSE(canRemove(b)) << "a recorded run";
    EXPECT_FALSE(canRemoveSensor(sensor));
}

// A cart's measurements follow its colour only while all of them still show the cart's colour and
// hold no data.
TEST_F(ZDataRepositoryHardwareTest, CartColours) {
    // One interface serves all cases; every case hangs its own new sensor on it.
    FakeHardwareInterface cart;
    // from and to are the subtypes the event reports, and colour is what both measurements show
    // beforehand. userColour and data change only the second measurement, while expected is the
    // colour of the first one afterwards.
    struct Case {
        const char *name;
        ZData::InterfaceSubType::Enum from, to;
        quint32 colour;
        bool userColour, data;
        quint32 expected;
    };
    const auto red = ZData::TracksterColorRed, blue = ZData::TracksterColorBlue;
    const auto Red = ZData::InterfaceSubType::Enum(1), Blue = ZData::InterfaceSubType::Enum(2);
    const Case cases[] = {
        {"red to blue", Red, Blue, red, false, false, blue},
        {"blue to red", Blue, Red, blue, false, false, red},
        {"a colour that is not the cart's", Red, Blue, 0xFF00FF00u, false, false, 0xFF00FF00u},
        {"one measurement with data", Red, Blue, red, false, true, red},
        {"one measurement in the user's colour", Red, Blue, red, true, false, red},
        {"from no colour", ZData::InterfaceSubType::Enum(0), Blue, red, false, false, red},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sources of the previous case would otherwise still belong to the same cart and take part
        // in the decision.
        mRepository->Reset();
        // Two measurements on the cart's sensor; the second one carries the case's twist.
        FakeHardwareSensor &sensor = mHardware.AddSensor(2000 + int(&c - cases));
        sensor.mInterface = &cart;
        FakeHardwareMeasurement &x = mHardware.AddMeasurement(sensor, "X");
        FakeHardwareMeasurement &y = mHardware.AddMeasurement(sensor, "Y");
        Added(x);
        Added(y);
        // Both start in the same colour with the preferred colour in use, so without a twist the
        // cart's rule applies whenever that colour matches the old subtype.
        for (ZSensorMeasurement *m : {Live(x), Live(y)}) {
            m->SetUsePreferredColor(true);
            m->SetPreferredColor(ZColor(c.colour));
        }
        if (c.userColour)
            Live(y)->SetUsePreferredColor(false);
        if (c.data)
            GiveData(Live(y));
        cart.mType = ZData::InterfaceType::Trackster;
        Quorv::InterfaceSubtypeChangedEventArgs args(&cart, c.from, c.to);
        mHardware.InterfaceSubtypeChanged.Raise(mHardware, args);
        // Looks at X, which is never the odd one out. With data in Y, for instance, X is still red
        // after a change from red to blue: one exception holds back the whole cart.
        EXPECT_EQ(Live(x)->GetPreferredColor(), ZColor(c.expected));
    }
}

// A video measurement gets a video source named after it, which goes for undo, comes back and goes
// for good with it; its camera may go only while no source of it holds recorded video.
TEST_F(ZDataRepositoryHardwareTest, VideoMeasurementsFollowTheHardware) {
    FakeVideoSensor camera;
    FakeVideoMeasurement video;
    video.mSensor = &camera;
    // Starts from a refusal, so permission has to come from the repository's handler.
    const auto canRemoveCamera = [&] {
        Quorv::VideoSensorQueryEventArgs args(&camera);
        args.SetAnswer(false);
        mHardware.CanRemoveVideoSensor.Raise(mHardware, args);
        return args.GetAnswer();
    };
    // Looks the source up on every call, so it gives null while the source is deleted instead of
    // an outdated pointer.
    const auto source = [&] { return dynamic_cast<ZVideoDataSource *>(mRepository->FindDataSource(video.mID)); };
    const auto removed = [&](bool keep) {
        Quorv::VideoMeasurementRemovedEventArgs args(&video, keep);
        mHardware.VideoMeasurementRemoved.Raise(mHardware, args);
    };
    // The same arguments serve for adding and for restoring, since both events only name the
    // measurement.
    Quorv::VideoMeasurementEventArgs args(&video);

    mHardware.VideoMeasurementAdded.Raise(mHardware, args);
    EXPECT_EQ(Take(), Log{"added Video"});
    ASSERT_NE(source(), nullptr);
    EXPECT_EQ(source()->GetVideoMeasurement(), &video);
    EXPECT_TRUE(canRemoveCamera());
    ExperimentUID run = ExperimentUID::FromString(QStringLiteral("{0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9}"));
    // A file set for a run is what counts as recorded video; before this line the source had none
    // and the camera was free to go.
    source()->CreateFileSet(run, 1);
    EXPECT_FALSE(canRemoveCamera()) << "recorded video keeps its camera";
    // The run's video goes and comes back with the run.
    mRepository->DeleteCalibrationDataRun(run, true, ZData::DeleteRunReason::Enum(0));
    // The file set moves from the live to the deleted ones, from 1 and 0 to 0 and 1, while the
    // source itself stays live.
    EXPECT_EQ(source()->GetNumberOfFileSets(), 0);
    EXPECT_EQ(source()->GetNumberOfDeletedFileSets(), 1);
    mRepository->RecoverCalibrationDataRun(run);
    // With the file set live again, the source still holds video when it is removed next, which
    // gives the camera query after that its point.
    EXPECT_EQ(source()->GetNumberOfFileSets(), 1);

    removed(true);
    EXPECT_EQ(Take(), Log{"deleted Video kept"});
    auto *deleted = dynamic_cast<ZVideoDataSource *>(mRepository->FindDeletedDataSource(video.mID));
    ASSERT_NE(deleted, nullptr);
    // The deleted source has let go of the hardware measurement; restoring connects it again.
    EXPECT_EQ(deleted->GetVideoMeasurement(), nullptr);
    EXPECT_TRUE(canRemoveCamera()) << "a deleted source does not hold its camera";

    mHardware.VideoMeasurementRestored.Raise(mHardware, args);
    EXPECT_EQ(Take(), Log{"undeleted Video"});
    ASSERT_NE(source(), nullptr);
    EXPECT_EQ(source()->GetVideoMeasurement(), &video);

    removed(false);
    EXPECT_EQ(Take(), Log{"deleted Video"});
    EXPECT_EQ(Count(video.mID), 0);
    // After the final removal there is no live source to delete and no deleted one to bring back,
    // so both events pass without a line in the log.
    mHardware.VideoMeasurementRestored.Raise(mHardware, args);
    removed(true);
    EXPECT_EQ(Take(), Log{}) << "a measurement without a source changes nothing";
}
