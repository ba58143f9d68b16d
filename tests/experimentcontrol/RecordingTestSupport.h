#pragma once

#include "ExperimentControlTestSupport.h"
#include "base/MessageCapture.h"
#include "support/FakeSensorHardware.h"

#include "data/core/Namespace.h"
#include "data/measurements/ZDataTimer.h"

#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

// Readable failures of the call and event logs: a text, not its characters one by one.
namespace testing::internal {
template <> class UniversalPrinter<QString> {
public:
    static void Print(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
};
} // namespace testing::internal

// The run control with a data set per run unless a test takes it away.
class RunSetsRunControl : public FakeRunControlBase {
public:
    bool DoesRunDataSetExist(ZData::DataParameter::DataGroup::Enum group, unsigned run) const override {
        FakeRunControlBase::DoesRunDataSetExist(group, run);
        return !mRunsWithoutSets.contains(run);
    }
    QSet<unsigned> mRunsWithoutSets;
};

// A started controller over one log for the hardware layer's and the run control's calls, with a
// connected sensor that is on, a replay control, a data timer and a current settings set (ID 1).
class RecordingFixture : public testing::Test {
protected:
    static inline const ExperimentUID kTimerID{0x7133, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    static inline const ExperimentUID kOtherSource{0x51, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

    void SetUp() override {
        Namespaces::ZNumberedObjectID::Reset();
        mSensor.mSamplePeriod = 1.0;
        mHardware.mSensors = {&mSensor};
        mHardware.Install();
        mRunControl.mReplayControl = &mReplay;
        mRunControl.mDataTimer = &mTimer;
        mRunControl.Install();
        mControl = ZExperimentControl::Instance();
        mControl->Startup();
        mSettings = ZExperimentControlTestSeam::AddCurrentSettings(*mControl, 1);
        mSettings->SetRecordingMode(ZData::RecordingMode::Continuous);
        mStates.Subscribe(*mControl);
        mEvents.Subscribe(*mControl);
    }
    void TearDown() override {
        if (mControl && ExperimentControls::ExperimentControl() == mControl)
            mControl->Shutdown();
        mControl = nullptr;
        Namespaces::ZNumberedObjectID::Reset();
    }
    // Every row of a table starts from a fresh controller.
    void Restart() {
        TearDown();
        mRunControl.mCalls.clear();
        mHardware.mSampling = false;
        mHardware.mStartResult = 0;
        mHardware.mExportResult = true;
        mRunControl.mRunsWithoutSets.clear();
        mRunControl.mRunHasData = false;
        SetUp();
    }
    void Clear() {
        mRunControl.mCalls.clear();
        mStates.mLines.clear();
        mEvents.mLines.clear();
    }
    // Makes runs 1..count in the namespace, as earlier recordings would have.
    static void MakeRuns(int count) {
        for (int run = 0; run < count; ++run)
            Namespaces::ZNumberedObjectID::Create(Namespaces::Namespace::Run);
    }
    static Namespaces::ZNumberedObjectID Run(unsigned number) {
        return Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, number);
    }
    static QStringList ErrorNames(const MessageCapture &capture) {
        QStringList names;
        for (const QString &text : capture.Texts())
            if (text.startsWith(QLatin1String("Experiment control error: ")))
                names << text.section(QLatin1Char('"'), 1, 1);
        return names;
    }
    QStringList &Calls() { return mRunControl.mCalls; }

    RunSetsRunControl mRunControl;
    LoggingHardware mHardware{mRunControl.mCalls};
    LoggingReplayControl mReplay{mRunControl.mCalls};
    ZDataTimer mTimer{kTimerID, nullptr};
    FakeHardwareSensor mSensor;
    ZExperimentControl *mControl = nullptr;
    ZExperimentSettings *mSettings = nullptr;
    StateEventLog mStates;
    ControlEventLog mEvents;
};
