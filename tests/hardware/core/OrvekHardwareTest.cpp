/*
 * Drives the hardware layer through its start, polling, background, sampling and shutdown states
 * and checks what it does in each. Fake interfaces and the test seams write each call they receive
 * into one shared log, so most tests clear that log, make a call or run the event loop, then
 * compare the entries and their order. A listener attached to the layer's events records the state
 * it finds while a handler is running. Time-dependent behaviour is tested either with the real
 * event loop or with a fake clock that the test moves by hand.
 */
#include "hardware/core/OrvekHardware.h"

#include "hardware/support/HardwareFakes.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/timers/ZTimer.h"
#include "devicecomm/usb/LibUsbDriverMgr.h"
#include "devicecomm/usb/MacUsbDeviceDetector.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

// Listens to the layer's events and notes what it sees of the layer at that moment.
class Listener : public ZEventHandlerHost {
public:
    // Asks the layer for its state from inside the event, because the answers differ by cause:
    // after a shutdown the subsystem is already reported as not running, while after an expired
    // background deadline it still runs.
    void OnBackgroundFinished(Quorv::IQuorv &) {
        ++mBackgroundFinished;
        mRunningWhenFinished = Quorv::IsQuorvSubsystemRunning();
        mInBackgroundWhenFinished = OrvekHardware::Instance()->IsInBackground(); // must not deadlock
    }
    // Copies the log at the moment of the event. Entries written later cannot appear in the copy,
    // so it proves which calls came before the flush.
    void OnFlushed(Quorv::IQuorv &, const ZEventArgs &) {
        ++mFlushed;
        mLogAtFlush = mLog ? mLog->Entries() : QStringList();
    }
    // The handler changes the answer through args, and types it does not touch keep the layer's
    // default. The on-board check comes second, so it would win even if that type were also set as
    // the refused one.
    void OnSupportQuery(Quorv::IQuorv &, Quorv::InterfaceSupportQueryEventArgs &args) {
        if (args.GetInterfaceType() == mRefusedType)
            args.SetSupported(false);
        if (args.GetInterfaceType() == ZData::InterfaceType::OnBoardSensors)
            args.SetSupported(true);
    }

    int mBackgroundFinished = 0;
    // This flag and the next start at the opposite of what the shutdown test expects, so a handler
    // that never ran cannot pass there.
    bool mRunningWhenFinished = true;
    bool mInBackgroundWhenFinished = false;
    int mFlushed = 0;
    // Not owned, and may stay null: the flush handler then stores an empty list.
    CallLog *mLog = nullptr;
    QStringList mLogAtFlush;
    ZData::InterfaceType::Enum mRefusedType = ZData::InterfaceType::None;
};

using BackgroundDelegate = ZOneArgDelegate<Listener, Listener, Quorv::IQuorv &>;
using FlushDelegate = ZTwoArgDelegate<Listener, Listener, Quorv::IQuorv &, const ZEventArgs &>;
using SupportDelegate =
    ZTwoArgDelegate<Listener, Listener, Quorv::IQuorv &, Quorv::InterfaceSupportQueryEventArgs &>;

// Runs the event loop for about ms milliseconds.
void RunEventLoop(int ms) {
    QElapsedTimer timer;
    timer.start();
    // Timers need events to be processed in order to fire, so the loop keeps pumping instead of
    // sleeping. Each pass is limited to about 10 ms, which keeps the overrun past the requested
    // time small unless a handler itself is slow.
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class OrvekHardwareTest : public testing::Test {
protected:
    CallLog mLog;
    // Declared after mLog because it takes the log's address; members are destroyed in reverse
    // order, so the log outlives the seams that write to it.
    HardwareFixtureSeams mSeams{&mLog};
};

TEST_F(OrvekHardwareTest, ExistsAndRunsOnlyBetweenStartAndStop) {
    EXPECT_EQ(Quorv::Hardware(), nullptr);
    EXPECT_FALSE(Quorv::IsQuorvSubsystemRunning());

    OrvekHardware::Start(true);
    ASSERT_NE(Quorv::Hardware(), nullptr);
    // The cast converts to the interface base first, so both sides compare the same base pointer.
    EXPECT_EQ(Quorv::Hardware(), static_cast<Quorv::IQuorv *>(OrvekHardware::Instance()));
    EXPECT_TRUE(Quorv::IsQuorvSubsystemRunning());

    // Shutting down from the background raises BackgroundActivityFinished first: the layer is no
    // longer running, and asking it for its state from the handler does not deadlock.
    Listener listener;
    // The layer must be in the background before Stop, since that is the case in which shutting
    // down raises the event.
    OrvekHardware::Instance()->Sleep();
    OrvekHardware::Instance()->BackgroundActivityFinished.AddDelegate(
        BackgroundDelegate(&listener, &Listener::OnBackgroundFinished));
    OrvekHardware::Stop();
    EXPECT_EQ(listener.mBackgroundFinished, 1);
    EXPECT_FALSE(listener.mRunningWhenFinished);
    EXPECT_TRUE(listener.mInBackgroundWhenFinished);
    EXPECT_EQ(Quorv::Hardware(), nullptr);
    EXPECT_FALSE(Quorv::IsQuorvSubsystemRunning());
    OrvekHardware::Stop(); // without an object: nothing
}

TEST_F(OrvekHardwareTest, TimerModePollsForConnectionsEverySecondAndForDataOnlyWhileSampling) {
    OrvekHardware::Start(true);
    OrvekHardware::Start(true); // a second start adds no second set of timers
    OrvekHardwareTestAccess::AddInterface(*OrvekHardware::Instance(),
                                          new FakeInterface("a", ZData::InterfaceType::Trekkon, &mLog));
    mLog.Clear();
    // With a one-second period, 3.2 seconds leave room for ticks at about 1, 2 and 3 seconds. Two
    // are accepted for a slow machine, while a doubled set of timers would give about six and
    // break the upper limit.
    RunEventLoop(3200);
    const int polls = mLog.Count("PollForUpgrade");
    EXPECT_GE(polls, 2);
    EXPECT_LE(polls, 3);
    EXPECT_EQ(mLog.Count("a.PollForConnections"), polls);
    // The filter matches by substring, so checks logged with a rescan suffix count as well; three
    // polls must give six entries.
    EXPECT_EQ(mLog.Entries().filter("CheckDevices").size(), 2 * polls); // both managers each poll
    EXPECT_EQ(mLog.Count("a.PollForData"), 0);

    // Sets the state directly through the test access, so no sampling start has to succeed on the
    // fake interface.
    OrvekHardwareTestAccess::SetSampling(*OrvekHardware::Instance(), true);
    mLog.Clear();
    RunEventLoop(300);
    EXPECT_GE(mLog.Count("a.PollForData"), 3);
    EXPECT_EQ(mLog.Count("PollForUpgrade"), 0); // no discovery while sampling
}

TEST_F(OrvekHardwareTest, BackgroundActivityEndsAtItsDeadlineAndResumeRestartsTheTimers) {
    HardwareFixtureSeams::UseFakeClock();
    // An arbitrary starting time; all later times are written as this base plus the elapsed
    // milliseconds, so the limits can be read off directly.
    HardwareFixtureSeams::SetNow(1000000);
    OrvekHardware::Start(true);
    OrvekHardware *hardware = OrvekHardware::Instance();
    OrvekHardwareTestAccess::AddInterface(*hardware, new FakeInterface("a", ZData::InterfaceType::Trekkon, &mLog));
    Listener listener;
    hardware->BackgroundActivityFinished.AddDelegate(BackgroundDelegate(&listener, &Listener::OnBackgroundFinished));
    ZTimer *connection = OrvekHardwareTestAccess::ConnectionTimer(*hardware);
    ZTimer *data = OrvekHardwareTestAccess::DataTimer(*hardware);

    mLog.Clear();
    hardware->Sleep();
    hardware->Sleep(); // acts once
    // One set of entries for two Sleep calls shows that the second did nothing. The keep-alive
    // sent here also starts the 240 s count, so the next is due at base + 240000 and not a
    // millisecond earlier.
    EXPECT_EQ(mLog.Entries(), QStringList({"a.StopSampling", "a.Sleep", "a.KeepAlive"}));
    EXPECT_TRUE(hardware->IsActiveInBackground());
    EXPECT_EQ(connection->GetInterval(), 240000);
    EXPECT_TRUE(connection->IsActive());
    EXPECT_FALSE(data->IsActive());

    // Keep-alive every 240 s while the activity lasts.
    mLog.Clear();
    HardwareFixtureSeams::SetNow(1000000 + 239999);
    hardware->PollForConnections();
    EXPECT_EQ(mLog.Count("a.KeepAlive"), 0);
    HardwareFixtureSeams::SetNow(1000000 + 240000);
    hardware->PollForConnections();
    EXPECT_EQ(mLog.Count("a.KeepAlive"), 1);

    // The deadline is 3300000 ms, or 55 minutes, after Sleep. A poll at exactly that time still
    // counts as active; one millisecond later the activity ends.
    HardwareFixtureSeams::SetNow(1000000 + 3300000);
    hardware->PollForConnections();
    EXPECT_EQ(listener.mBackgroundFinished, 0);
    HardwareFixtureSeams::SetNow(1000000 + 3300001);
    mLog.Clear();
    hardware->PollForConnections();
    // The second poll past the deadline must not raise the event again.
    hardware->PollForConnections();
    EXPECT_EQ(listener.mBackgroundFinished, 1);
    EXPECT_TRUE(listener.mRunningWhenFinished);
    EXPECT_FALSE(connection->IsActive());
    EXPECT_FALSE(data->IsActive());
    // The end of the activity does not bring the layer out of the background: it stays there with
    // both timers stopped until Resume.
    EXPECT_TRUE(hardware->IsInBackground());
    EXPECT_FALSE(hardware->IsActiveInBackground());
    EXPECT_EQ(mLog.Count("a.KeepAlive"), 0); // nothing kept alive once the activity ended

    mLog.Clear();
    hardware->Resume();
    hardware->Resume(); // acts once
    EXPECT_EQ(mLog.Count("a.Resume"), 1);
    EXPECT_EQ(listener.mBackgroundFinished, 1);
    EXPECT_FALSE(hardware->IsInBackground());
    EXPECT_EQ(connection->GetInterval(), 1000);
    EXPECT_TRUE(connection->IsActive());
    EXPECT_TRUE(data->IsActive());
}

TEST_F(OrvekHardwareTest, ResumeWithoutSleepDoesNothing) {
    OrvekHardware::Start(true);
    OrvekHardwareTestAccess::AddInterface(*OrvekHardware::Instance(),
                                          new FakeInterface("a", ZData::InterfaceType::Trekkon, &mLog));
    mLog.Clear();
    OrvekHardware::Instance()->Resume();
    EXPECT_TRUE(mLog.Entries().isEmpty());
}

TEST_F(OrvekHardwareTest, PollForConnectionsChecksDevicesFirmwareAndInterfacesUnlessSuspended) {
    OrvekHardware::Start(true);
    OrvekHardware *hardware = OrvekHardware::Instance();
    OrvekHardwareTestAccess::AddInterface(*hardware, new FakeInterface("a", ZData::InterfaceType::Trekkon, &mLog));
    OrvekHardwareTestAccess::AddInterface(*hardware, new FakeInterface("b", 1030, &mLog));
    ASSERT_NE(MacUsbDeviceDetector::sInstance, nullptr);
    ASSERT_NE(LibUsbDriverMgr::sInstance, nullptr);

    mLog.Clear();
    hardware->PollForConnections();
    EXPECT_EQ(mLog.Entries(), QStringList({"a.KeepAlive", "b.KeepAlive", "CheckDevices", "CheckDevices",
                                           "PollForUpgrade", "a.PollForConnections", "b.PollForConnections"}));

    // A hot-plug change lets the bus manager enumerate on the next three checks, and the flag is
    // taken by the poll.
    MacUsbDeviceDetector::sInstance->SetDeviceChanged();
    mLog.Clear();
    // Four polls are one more than the three that may enumerate, so the last one shows that the
    // allowance runs out.
    for (int i = 0; i < 4; ++i)
        hardware->PollForConnections();
    EXPECT_EQ(mLog.Count("CheckDevices(rescan)"), 3);
    EXPECT_FALSE(MacUsbDeviceDetector::sInstance->TakeDeviceChanged());

    // While a document's setup is read, or while sampling, a poll does nothing at all.
    hardware->SetOpenFileConfiguration(true, false);
    mLog.Clear();
    hardware->PollForConnections();
    EXPECT_TRUE(mLog.Entries().isEmpty());
    // Lifts the first suspension so that sampling alone has to block the next poll; otherwise the
    // final check would pass for the wrong reason.
    hardware->ClearOpenSaveFileConfiguration();
    OrvekHardwareTestAccess::SetSampling(*hardware, true);
    hardware->PollForConnections();
    EXPECT_TRUE(mLog.Entries().isEmpty());
}

TEST_F(OrvekHardwareTest, StopSamplingStopsEveryInterfaceThenFlushesWhenAsked) {
    OrvekHardware::Start(true);
    OrvekHardware *hardware = OrvekHardware::Instance();
    OrvekHardwareTestAccess::AddInterface(*hardware, new FakeInterface("a", ZData::InterfaceType::Trekkon, &mLog));
    OrvekHardwareTestAccess::AddInterface(*hardware, new FakeInterface("b", ZData::InterfaceType::KT410, &mLog));
    Listener listener;
    listener.mLog = &mLog;
    hardware->DataBuffersFlushed.AddDelegate(FlushDelegate(&listener, &Listener::OnFlushed));

    OrvekHardwareTestAccess::SetSampling(*hardware, true);
    mLog.Clear();
    EXPECT_FALSE(hardware->StopSampling(false, false));
    EXPECT_EQ(listener.mFlushed, 0);
    EXPECT_FALSE(hardware->IsSampling());

    // The first stop also logged its calls, so they are cleared to leave only the second stop in
    // the listener's copy. That second call comes when sampling is already off, yet it still
    // reaches both interfaces and flushes.
    mLog.Clear();
    EXPECT_FALSE(hardware->StopSampling(true, true));
    EXPECT_EQ(listener.mFlushed, 1);
    EXPECT_EQ(listener.mLogAtFlush, QStringList({"a.StopSampling", "b.StopSampling"}));
    EXPECT_FALSE(OrvekHardwareTestAccess::IsRestarting(*hardware));
}

TEST_F(OrvekHardwareTest, ShutdownDeletesInterfacesLastToFirstDetachingOnlyWiredOnes) {
    OrvekHardware::Start(true);
    OrvekHardware *hardware = OrvekHardware::Instance();
    OrvekHardwareTestAccess::AddInterface(*hardware, new FakeInterface("a", ZData::InterfaceType::Trekkon, &mLog));
    OrvekHardwareTestAccess::AddInterface(*hardware, new FakeInterface("b", 1023, &mLog));
    OrvekHardwareTestAccess::AddInterface(*hardware, new FakeInterface("c", 1024, &mLog));
    mLog.Clear();
    OrvekHardware::Stop();
    const QStringList detach = {"ResetExpansionPortOutputs", "SetUsbDriver(null)", "SetSerialDriver(null)"};
    // All interfaces are stopped in the order they were added before any is deleted. Deletion then
    // runs backwards: c goes without detach steps, while b and a each get the three steps before
    // their own deletion, which makes twelve entries in all.
    QStringList expected = {"a.StopSampling", "b.StopSampling", "c.StopSampling", "c.deleted"};
    for (const QString &step : detach)
        expected << "b." + step;
    expected << "b.deleted";
    for (const QString &step : detach)
        expected << "a." + step;
    expected << "a.deleted";
    EXPECT_EQ(mLog.Entries(), expected);
}

TEST_F(OrvekHardwareTest, InterfaceSupportQueryRefusesOnlyTheOnBoardSensorsUnlessAsked) {
    OrvekHardware::Start(true);
    OrvekHardware *hardware = OrvekHardware::Instance();
    EXPECT_TRUE(hardware->QueryInterfaceSupported(ZData::InterfaceType::UX930));
    EXPECT_TRUE(hardware->QueryInterfaceSupported(ZData::InterfaceType::Nimbrel3));
    EXPECT_FALSE(hardware->QueryInterfaceSupported(ZData::InterfaceType::OnBoardSensors));

    Listener listener;
    // The listener overturns the default in both directions: it refuses a type accepted above and
    // grants the one refused above.
    listener.mRefusedType = ZData::InterfaceType::UX930;
    hardware->InterfaceSupportQuery.AddDelegate(SupportDelegate(&listener, &Listener::OnSupportQuery));
    EXPECT_FALSE(hardware->QueryInterfaceSupported(ZData::InterfaceType::UX930));
    EXPECT_TRUE(hardware->QueryInterfaceSupported(ZData::InterfaceType::OnBoardSensors));
}

TEST_F(OrvekHardwareTest, KeepsTextsCalibratableDevicesAndDerivativeSettings) {
    OrvekHardware::Start(true);
    OrvekHardware *hardware = OrvekHardware::Instance();

    hardware->SetConnectedViaUSBString("USB");
    hardware->SetDisconnectedString("Disconnected");
    hardware->SetLumenstopFormatString("Photogate %1");
    EXPECT_EQ(hardware->GetConnectedViaUSBString(), "USB");
    EXPECT_EQ(hardware->GetDisconnectedString(), "Disconnected");
    EXPECT_EQ(hardware->GetLumenstopFormatString(), "Photogate %1");

    // The result tells whether the name was already registered, so the first call returns false
    // and the duplicate true. Unregistering returns true only when there was an entry to remove.
    EXPECT_FALSE(hardware->RegisterCalibratableDevice("pH"));
    EXPECT_TRUE(hardware->RegisterCalibratableDevice("pH")); // already there: nothing added
    EXPECT_TRUE(hardware->IsCalibratableDeviceRegistered("pH"));
    EXPECT_TRUE(hardware->UnregisterCalibratableDevice("pH"));
    EXPECT_FALSE(hardware->IsCalibratableDeviceRegistered("pH")); // it was there once only
    EXPECT_FALSE(hardware->UnregisterCalibratableDevice("pH"));

    ZDerivativeSettings other;
    other.SetAlgorithm(2);
    other.SetSpan(9);
    other.SetIsAdaptive(true);
    hardware->SetDerivativeSettings(other);
    const IDerivativeSettings &settings = hardware->GetDerivativeSettings();
    EXPECT_EQ(settings.GetAlgorithm(), 2);
    EXPECT_EQ(settings.GetSpan(), 9);
    EXPECT_TRUE(settings.GetIsAdaptive());

    ExperimentUID id = ExperimentUID::FromString("{8d1b0b4e-4c1a-4d3e-9a55-0f1f2e3d4c5b}");
    hardware->SetTempAVDeviceID(id);
    EXPECT_EQ(hardware->GetTempAVDeviceID(), id);
    hardware->SetExperimentIdle(true);
    EXPECT_TRUE(hardware->IsExperimentIdle());
    EXPECT_TRUE(hardware->GetUnconnectedSensors().isEmpty());
}

} // namespace
