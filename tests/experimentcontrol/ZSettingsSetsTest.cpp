// The settings sets experiment control owns: created as clones, switched, put aside and restored.
#include "RecordingTestSupport.h"

#include <functional>
#include <limits>
#include <memory>

using namespace ExperimentControls;
using Seam = ZExperimentControlTestSeam;

namespace {

// Writes the controller's settings events: "changing 0" (the current set's ID at the time) and
// "changed 3", with the fixed arguments these events carry checked on the way.
class SettingsEventLog : public ZEventHandlerHost {
public:
    void Subscribe(IExperimentControl &control) {
        using D = ZTwoArgDelegate<SettingsEventLog, SettingsEventLog, IExperimentControl &,
                                  const ZExperimentControlEventArgs &>;
        control.CurrentSettingsChangingEvent.AddDelegate(D(this, &SettingsEventLog::OnChanging));
        control.SettingsChangedEvent.AddDelegate(D(this, &SettingsEventLog::OnChanged));
    }
    void OnChanging(IExperimentControl &control, const ZExperimentControlEventArgs &args) {
        Check(args);
        mLines << QStringLiteral("changing %1").arg(control.GetCurrentSettings()->GetID());
    }
    void OnChanged(IExperimentControl &control, const ZExperimentControlEventArgs &args) {
        Check(args);
        mLines << QStringLiteral("changed %1").arg(control.GetCurrentSettings()->GetID());
    }
    static void Check(const ZExperimentControlEventArgs &args) {
        EXPECT_EQ(args.GetRun(), Namespaces::ZNumberedObjectID::Null);
        EXPECT_EQ(int(args.GetOldState()), -1);
        EXPECT_EQ(int(args.GetNewState()), -1);
        EXPECT_EQ(args.GetRecordingMode(), ZData::RecordingMode::None);
        EXPECT_FALSE(args.GetTriggered());
    }
    QStringList mLines;
};

// A started controller without any set, the default set back at its construction values.
class ZSettingsSetsTest : public RecordingFixture {
protected:
    void SetUp() override {
        RecordingFixture::SetUp();
        mControl->DeleteAllSettings(false);
        mSettings = nullptr;
        ZExperimentSettings::DeleteDefaultSettings();
        mHardware.mTriggerState = &mFrames;
        mLog.Subscribe(*mControl);
        Clear();
    }
    ZExperimentSettings *Create(unsigned id, bool copy) {
        return static_cast<ZExperimentSettings *>(mControl->CreateSettings(id, copy));
    }
    static void RaiseSensorsChanged(ZExperimentSettings &settings) {
        settings.SensorsChangedEvent.Raise(settings, ZExperimentSettingsEventArgs(settings.GetID()));
    }

    FakeFrameMode mFrames;
    SettingsEventLog mLog;
};

const SamplingRate k20Hz(20.0, ZData::UnitType::Hertz);

} // namespace

TEST_F(ZSettingsSetsTest, NewSetsCloneThePreviousCurrentOrDefaultSetOrTheCurrentOneWhenAsked) {
    ZExperimentSettings *fallback = ZExperimentSettings::GetDefaultSettings();
    fallback->SetRecordingMode(ZData::RecordingMode::Manual);

    // No set was ever current: the default set is the source, copy or not.
    ZExperimentSettings *one = Create(1, false);
    ASSERT_NE(one, fallback);
    EXPECT_EQ(one->GetID(), 1u);
    EXPECT_EQ(one->GetRecordingMode(), ZData::RecordingMode::Manual);
    EXPECT_EQ(mControl->GetSettings(1), one);

    // An ID taken answers the default set and changes nothing.
    {
        MessageCapture capture;
        EXPECT_EQ(Create(1, true), fallback);
        EXPECT_EQ(ErrorNames(capture), QStringList{"SettingsIdAlreadyExists"});
        EXPECT_EQ(mControl->GetSettings(1), one);
    }

    // With a current set: construction values without copy, a clone of it with copy.
    mControl->SetCurrentSettings(1);
    one->SetRecordingMode(ZData::RecordingMode::FastMonitor);
    ZExperimentSettings *two = Create(2, false);
    EXPECT_EQ(two->GetRecordingMode(), ZData::RecordingMode::Continuous);
    EXPECT_EQ(two->GetCommonSamplingRate(), k20Hz);
    EXPECT_EQ(two->GetCommonSamplingRate().GetUnits(), ZData::UnitType::Hertz);
    EXPECT_TRUE(two->GetSensorSettings().isEmpty());
    EXPECT_EQ(Create(3, true)->GetRecordingMode(), ZData::RecordingMode::FastMonitor);

    // None current again: the previous current set is the source, whatever copy says.
    mControl->SetCurrentSettings(0);
    EXPECT_EQ(mControl->GetCurrentSettings(), fallback);
    EXPECT_EQ(Create(4, false)->GetRecordingMode(), ZData::RecordingMode::FastMonitor);

    // The previous set deleted: the largest ID left takes its place as the source.
    mControl->GetSettings(4)->SetRecordingMode(ZData::RecordingMode::PreStart);
    mControl->DeleteSettings(1, false);
    EXPECT_EQ(mControl->GetSettings(1), nullptr);
    EXPECT_EQ(Create(5, false)->GetRecordingMode(), ZData::RecordingMode::PreStart);
    // Every set gone: the default set again.
    mControl->DeleteAllSettings(false);
    Create(6, false);
    EXPECT_EQ(mControl->GetSettings(6)->GetRecordingMode(), ZData::RecordingMode::Manual);

    // Sets announce their rate and mode changes as the controller's settings change; ID 0 does not.
    mLog.mLines.clear();
    mControl->GetSettings(6)->SetRecordingMode(ZData::RecordingMode::Continuous);
    mControl->GetSettings(6)->SetCommonSamplingRate(SamplingRate(5.0, ZData::UnitType::Hertz));
    ZExperimentSettings *zero = Create(0, false);
    zero->SetRecordingMode(ZData::RecordingMode::Manual);
    EXPECT_EQ(mLog.mLines, QStringList({"changed 0", "changed 0"}));
}

TEST_F(ZSettingsSetsTest, SwitchingDeactivatesAnnouncesAndActivates) {
    ZExperimentSettings *one = Create(1, false);
    ZExperimentSettings *two = Create(2, false);
    two->SetRecordingMode(ZData::RecordingMode::FastMonitor);
    mFrames.mBurstModes.clear();
    mLog.mLines.clear();

    mControl->SetCurrentSettings(1);
    mControl->SetCurrentSettings(2);
    EXPECT_EQ(mLog.mLines, QStringList({"changing 0", "changed 1", "changing 0", "changed 2"}));
    EXPECT_EQ(mFrames.mBurstModes, QList<bool>({false, true}));
    EXPECT_EQ(mControl->GetCurrentSettings(), two);
    EXPECT_EQ(static_cast<const ZExperimentControl *>(mControl)->GetCurrentSettings(), two);

    // The same ID again, or one without a set: nothing.
    mLog.mLines.clear();
    mControl->SetCurrentSettings(2);
    MessageCapture capture;
    mControl->SetCurrentSettings(9);
    EXPECT_EQ(ErrorNames(capture), QStringList{"SettingsIdDoenNotExist"});
    EXPECT_TRUE(mLog.mLines.isEmpty());
    EXPECT_EQ(mControl->GetCurrentSettings(), two);

    // A set opened in playback tool mode without a playback run goes back to recording when
    // activated.
    ZExperimentSettingsTestSeam::SetToolMode(*one, ToolMode::Playback);
    mControl->SetCurrentSettings(1);
    EXPECT_EQ(one->GetToolMode(), ToolMode::Record);
    EXPECT_EQ(mControl->GetState(), ExperimentControls::State::Idle);

    // With a playback run it plays back from the position it kept; leaving it stops the replay and
    // keeps where the replay stood.
    MakeRuns(1);
    mControl->SetCurrentRun(Run(1));
    ZExperimentSettingsTestSeam::SetToolMode(*two, ToolMode::Playback);
    two->SetPlaybackRun(Run(1));
    two->SetPlaybackPosition(1, 4.5);
    Clear();
    mControl->SetCurrentSettings(2);
    EXPECT_EQ(mControl->GetState(), ExperimentControls::State::Playback);
    EXPECT_EQ(mControl->GetActiveSettings(), two);
    EXPECT_TRUE(Calls().contains("StartDataReplay(1,1)"));
    EXPECT_EQ(Calls().last(), "GotoTime(4.5)");
    EXPECT_EQ(two->GetPlaybackPosition(1), 4.5);
    mReplay.GotoTime(6.0);
    Clear();
    mControl->SetCurrentSettings(0);
    EXPECT_EQ(mControl->GetState(), ExperimentControls::State::Idle);
    EXPECT_TRUE(Calls().contains("StopDataReplay"));
    EXPECT_EQ(two->GetPlaybackPosition(1), 6.0);
    EXPECT_EQ(mControl->GetCurrentSettings(), ZExperimentSettings::GetDefaultSettings());
}

TEST_F(ZSettingsSetsTest, DeletedSetsAreSetAsideRestoredAndQuiet) {
    ZExperimentSettings *one = Create(1, false);
    ZExperimentSettings *two = Create(2, false);
    ZExperimentSettings *fallback = ZExperimentSettings::GetDefaultSettings();
    mControl->SetCurrentSettings(2);

    // Deleting the current set leaves none current, without a word.
    mLog.mLines.clear();
    mControl->DeleteSettings(2, true);
    EXPECT_TRUE(mLog.mLines.isEmpty());
    EXPECT_EQ(mControl->GetSettings(2), nullptr);
    EXPECT_EQ(mControl->GetCurrentSettings(), fallback);
    EXPECT_EQ(static_cast<const ZExperimentControl *>(mControl)->GetCurrentSettings(), fallback);
    EXPECT_EQ(mControl->GetSettingIDs(2), fallback);
    EXPECT_EQ(mControl->GetSettingIDs(0), fallback);
    EXPECT_EQ(mControl->GetSettingIDs(1), one);
    EXPECT_EQ(mControl->GetActiveSettings(), fallback);
    two->SetRecordingMode(ZData::RecordingMode::Manual);
    EXPECT_TRUE(mLog.mLines.isEmpty());

    // Restored while none is current: back with its own state, but not listened to.
    mControl->RestoreSettings(2);
    EXPECT_EQ(mControl->GetSettings(2), two);
    EXPECT_EQ(two->GetRecordingMode(), ZData::RecordingMode::Manual);
    RaiseSensorsChanged(*two);
    EXPECT_TRUE(mLog.mLines.isEmpty());

    // Restored while a set is current: its sensor changes are announced too, and all four stop
    // when it is put aside again.
    mControl->SetCurrentSettings(1);
    mControl->DeleteSettings(2, true);
    mControl->RestoreSettings(2);
    mLog.mLines.clear();
    RaiseSensorsChanged(*two);
    EXPECT_EQ(mLog.mLines, QStringList{"changed 1"});
    mControl->DeleteSettings(2, true);
    mLog.mLines.clear();
    RaiseSensorsChanged(*two);
    two->SetRecordingMode(ZData::RecordingMode::Continuous);
    two->SetCommonSamplingRate(SamplingRate(2.0, ZData::UnitType::Hertz));
    EXPECT_TRUE(mLog.mLines.isEmpty());

    // Absent IDs log and change nothing; a restore onto a live set of the same ID keeps both.
    MessageCapture capture;
    mControl->DeleteSettings(7, true);
    mControl->RestoreSettings(7);
    ZExperimentSettings *newTwo = Create(2, false);
    mControl->RestoreSettings(2);
    EXPECT_EQ(ErrorNames(capture),
              QStringList({"SettingsIdDoenNotExist", "SettingsIdDoenNotExist", "SettingsIdAlreadyExists"}));
    EXPECT_EQ(mControl->GetSettings(2), newTwo);
    EXPECT_EQ(mControl->GetSettings(1), one);

    // Deleting all sets them aside in ascending order; an earlier one put aside under an ID is
    // replaced (the sanitizer sees the old one go).
    mControl->DeleteAllSettings(true);
    EXPECT_EQ(mControl->GetSettings(1), nullptr);
    EXPECT_EQ(mControl->GetSettings(2), nullptr);
    EXPECT_EQ(mControl->GetCurrentSettings(), fallback);
    mControl->RestoreSettings(2);
    EXPECT_EQ(mControl->GetSettings(2), newTwo);
    mControl->RestoreSettings(1);
    EXPECT_EQ(mControl->GetSettings(1), one);

    // A current ID that names no set: the const form answers null, the other the default set.
    Seam::SetCurrentSettingsID(*mControl, 5);
    EXPECT_EQ(static_cast<const ZExperimentControl *>(mControl)->GetCurrentSettings(), nullptr);
    EXPECT_EQ(mControl->GetCurrentSettings(), fallback);
}

// Each change of a set raises its own event once, carrying the set's ID, and nothing else.
TEST_F(ZSettingsSetsTest, EachChangeRaisesItsOwnEventOnceWithTheSetsID) {
    ZExperimentSettings *set = Create(6, false);
    QStringList lines;
    struct Log : ZEventHandlerHost {
        QStringList *lines;
        const char *name = "";
        void On(IExperimentSettings &sender, const ZExperimentSettingsEventArgs &args) {
            EXPECT_EQ(args.GetSettingsID(), sender.GetID());
            *lines << QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(args.GetSettingsID());
        }
    };
    using Event = IExperimentSettings::Event<const ZExperimentSettingsEventArgs &>;
    const std::pair<const char *, Event *> events[] = {
        {"conditions", &set->ConditionsChangedEvent},   {"common", &set->CommonSamplingRateChangedEvent},
        {"sampling", &set->SamplingSettingsChangedEvent}, {"mode", &set->RecordingModeChangedEvent},
        {"remote", &set->RemoteRecordingChangedEvent},  {"sensors", &set->SensorsChangedEvent},
        {"active", &set->ActiveSensorChangedEvent},     {"speed", &set->PlaybackSpeedChangedEvent},
        {"repeat", &set->PlaybackRepeatChangedEvent},   {"tool", &set->ToolModeChangedEvent},
    };
    std::vector<std::unique_ptr<Log>> logs;
    for (const auto &[name, event] : events) {
        auto &log = *logs.emplace_back(std::make_unique<Log>());
        log.lines = &lines;
        log.name = name;
        event->AddDelegate(ZTwoArgDelegate<Log, Log, IExperimentSettings &, const ZExperimentSettingsEventArgs &>(
            &log, &Log::On));
    }
    struct Case {
        const char *change;
        std::function<void()> make;
        QStringList expected;
    };
    const Case cases[] = {
        {"common rate", [&] { set->SetCommonSamplingRate(k20Hz); }, {"common 6"}},
        {"recording mode", [&] { set->SetRecordingMode(ZData::RecordingMode::Manual); }, {"mode 6"}},
        {"the same recording mode", [&] { set->SetRecordingMode(ZData::RecordingMode::Manual); }, {}},
        {"remote recording", [&] { set->SetRemoteRecording(false); }, {"remote 6"}},
        {"sensor connected", [&] { set->OnSensorConnected(&mSensor); }, {"sensors 6"}},
        {"sensor disconnected", [&] { set->OnSensorDisconnected(&mSensor); }, {"sensors 6"}},
        {"playback speed", [&] { set->SetPlaybackSpeed(3); }, {"speed 6"}},
        {"playback repeat", [&] { set->SetPlaybackRepeat(true); }, {"repeat 6"}},
        {"tool mode", [&] { set->SetToolMode(ToolMode::Calibrate); }, {"tool 6"}},
        {"the same tool mode", [&] { set->SetToolMode(ToolMode::Calibrate); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        lines.clear();
        c.make();
        EXPECT_EQ(lines, c.expected);
    }
    // The speed also reaches the replay through experiment control.
    EXPECT_TRUE(Calls().contains(QStringLiteral("SetReplaySpeed(3)")));
}
