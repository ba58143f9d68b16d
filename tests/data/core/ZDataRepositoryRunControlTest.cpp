/*
 * Tests the parts of the repository that steer a run: manual sampling targets, the list of replay
 * participants, the monitor run and the stop time. Each test drives the started repository of its
 * fixture and then checks its state, the data timer's state or what a listener has collected. The
 * listeners copy what they need out of the event arguments, so the checks can run after the calls
 * have returned. The stop time test uses two fake sources and the flag that the data timer keeps.
 */
#include "data/core/ZDataRepository.h"

#include "FakeDataSource.h"
#include "RepositoryTestSupport.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/support/EventLoopHelpers.h"
#include "data/core/SurrogateTimeSync.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/measurements/ZDataTimer.h"

namespace {

// Only the first part varies, so equal numbers give equal ids and different numbers give different
// ones.
ExperimentUID Id(uint n) {
    return ExperimentUID(n, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
}

// The set number changes the data set and nothing else, so a test can show that the data set plays
// no part in comparing targets.
ZDataAddress Address(uint source, int index, uint set = 0) {
    return ZDataAddress(ZDataToken(Id(source), Id(set), ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None),
                        index);
}

class TargetsListener : public ZEventHandlerHost {
public:
    void On(ZData::IRepository &, const ZData::ManualSamplingTargetsChangedEventArgs &args) {
        mChanges.push_back({args.GetPreviousTargets(), args.GetTargets()});
    }
    // One pair for each event, previous targets first, so the size is also the number of events
    // raised.
    std::vector<std::pair<QVector<ZDataAddress>, QVector<ZDataAddress>>> mChanges;
};

class TimeListener : public ZEventHandlerHost {
public:
    void On(ZData::IDataTimeSyncAndControl &, ZData::ZDataReplayTimeUpdatedEventArgs &args) {
        mTimes << args.GetTime().GetNumber();
    }
    QList<double> mTimes;
};

using ZDataRepositoryRunControlTest = StartedRepositoryTest;

} // namespace

TEST_F(ZDataRepositoryRunControlTest, ManualSamplingTargets) {
    ZData::IRepositoryRunControl *control = ZData::RepositoryRunControl();
    ASSERT_EQ(control, static_cast<ZData::IRepositoryRunControl *>(mRepository));
    TargetsListener listener;
    mRepository->ManualSamplingTargetsChangedEvent.AddDelegate(
        ZTwoArgDelegate<TargetsListener, TargetsListener, ZData::IRepository &,
                        const ZData::ManualSamplingTargetsChangedEventArgs &>(&listener, &TargetsListener::On));
    // Without targets the single getter still returns an address, marked by the index -1.
    EXPECT_EQ(control->GetManualSamplingTarget().GetIndex(), -1);

    control->SetManualSamplingTargets({Address(1, 3), Address(2, 3)});
    // Another data set, type or unit is the same target.
    control->SetManualSamplingTargets({Address(1, 3, 5), Address(2, 3, 6)});
    // The single setter replaces the whole list, so two targets become one.
    control->SetManualSamplingTarget(Address(2, 4));
    // Three calls but two events: the second call named sources 1 and 2 at index 3 again, with
    // sets 5 and 6, and that counts as no change.
    ASSERT_EQ(listener.mChanges.size(), 2u);
    EXPECT_TRUE(listener.mChanges[0].first.isEmpty());
    EXPECT_EQ(listener.mChanges[0].second, (QVector<ZDataAddress>{Address(1, 3), Address(2, 3)}));
    EXPECT_EQ(listener.mChanges[1].second, QVector<ZDataAddress>{Address(2, 4)});
    EXPECT_EQ(control->GetManualSamplingTarget(), Address(2, 4));

    mRepository->Reset(); // a new document has no targets
    EXPECT_TRUE(control->GetManualSamplingTargets().isEmpty());
}

TEST_F(ZDataRepositoryRunControlTest, ReplayParticipantsAndTheRemoteRunsClock) {
    ZDataTimer *timer = mRepository->GetDataTimer();
    // A null participant is ignored and must not end up as an entry in the timer's list.
    mRepository->RegisterDataReplayTimeSync(nullptr);
    EXPECT_TRUE(timer->GetDataReplayTimeSyncAndControls().isEmpty());
    {
        // The surrogate enters the timer's list when it is constructed and leaves it when it is
        // destroyed, hence the block around its lifetime.
        SurrogateTimeSync surrogate;
        EXPECT_EQ(timer->GetDataReplayTimeSyncAndControls(),
                  QList<ZData::IDataTimeSyncAndControl *>{&surrogate});
        TimeListener listener;
        surrogate.ReplayTimeSyncEvent.AddDelegate(
            ZTwoArgDelegate<TimeListener, TimeListener, ZData::IDataTimeSyncAndControl &,
                            ZData::ZDataReplayTimeUpdatedEventArgs &>(&listener, &TimeListener::On));
        surrogate.SetTimeSync(ZDataValue(2.5));
        EXPECT_EQ(listener.mTimes, QList<double>{2.5});
        EXPECT_EQ(surrogate.GetReplayStep(), 0.001);
        // Both start at 7, so a call that left them alone would give 14 and not 0.
        int width = 7, height = 7;
        surrogate.GetFrameSize(width, height);
        EXPECT_EQ(width + height, 0);
    }
    EXPECT_TRUE(timer->GetDataReplayTimeSyncAndControls().isEmpty());
}

TEST_F(ZDataRepositoryRunControlTest, MonitorRunAndRunStopTime) {
    EXPECT_TRUE(mRepository->GetCurrentMonitorSetID().IsNull());
    ZDataParameterManager *parameters = ZDataParameterManager::Instance();
    parameters->CreateRunParameterSet(Id(44));
    // Storing this run number in the row is enough to make its parameter set the monitor set;
    // before that the repository reports a null id.
    QVariant monitor(0xFFFFFFFCu);
    ASSERT_EQ(parameters->_SetRunParameterValue(Id(44), ZData::DataParameter::RunNumber, monitor, true), 0);
    EXPECT_EQ(mRepository->GetCurrentMonitorSetID(), Id(44));
    ZData::RepositoryRunControl()->SetRunStopTime(12.5);
    EXPECT_EQ(mRepository->GetRunStopTime(), 12.5);
}

// The timer may announce the stop time only once no source waits for its own, deleted ones too.
TEST_F(ZDataRepositoryRunControlTest, StopTimeIsAnnouncedOnceEverySourceHasIt) {
    auto *first = new FakeDataSource(Id(1), ZData::DataSourceType::SensorMeasurement);
    auto *second = new FakeDataSource(Id(2), ZData::DataSourceType::SensorMeasurement);
    mRepository->_AddDataSource(first);
    mRepository->_AddDataSource(second);
    mRepository->GetDataTimer()->SetOKToNotifyStopTime(false); // as a run with a stop time starts
    first->SetStopTimeState(true, true);
    // The second flag is what differs from the first source: while it is false, this source still
    // holds the announcement back.
    second->SetStopTimeState(true, false);
    second->SetDeleted(true);
    mRepository->NotifyReceivedStopTime(first);
    EXPECT_FALSE(mRepository->GetDataTimer()->IsOKToNotifyStopTime());
    second->SetStopTimeState(true, true);
    mRepository->NotifyReceivedStopTime(second);
    EXPECT_TRUE(mRepository->GetDataTimer()->IsOKToNotifyStopTime());
}
