/*
 * Carries a manager's trigger settings into a frame control and answers, value by value, whether
 * to fire. The constructor copies the manager through Clone, which runs the setters here; they
 * store the setting through ZCondition and then pass it to the frame control or, under the mutex,
 * to the tester and the flags that Test reads. A value that passes Test leads to Trigger, which
 * resets or drops the tester and hands the event over; the delegate added in the constructor then
 * calls the manager's OnTriggered.
 */
#include "experimentcontrol/ZSoftTrigger.h"

#include "experimentcontrol/ConditionTesters.h"
#include "experimentcontrol/ZExperimentControl.h"
#include "experimentcontrol/ZTriggerManager.h"

#include "base/events/ZTwoArgDelegate.h"
#include "data/bundles/ZFrameControl.h"

#include <typeinfo>
#include <utility>

namespace {

using TriggeredDelegate = ZTwoArgDelegate<ZTriggerManager, ZTriggerManager, Conditions::ICondition &,
                                          Conditions::ZConditionTriggeredEventArgs &>;

double NumberOf(const ZDuration &length) {
    return ZData::RealNumber(length);
}

} // namespace

ZSoftTrigger::ZSoftTrigger(ZTriggerManager *manager, ZFrameControl *frameControl)
    : mFrameControl(frameControl)
    , mManager(manager)
    , mTester(std::make_unique<NoTest>()) {
    mHandOver.Open();
    // Without a manager nothing is copied: mTestActive stays false and Test lets every value
    // through.
    if (mManager) {
        Clone(*mManager);
        TriggeredEvent.AddDelegate(TriggeredDelegate(mManager, &ZTriggerManager::OnTriggered));
    }
}

ZSoftTrigger::~ZSoftTrigger() {
    // Queued work holds a plain `this`, so the hand-over closes before any member is taken apart.
    mHandOver.Close();
    std::unique_ptr<ConditionTester> tester;
    {
        std::scoped_lock lock(mMutex);
        tester = std::move(mTester);
    }
}

// After the swap the parameter holds the old tester and destroys it on return. Null is allowed:
// StopTesting passes it so that an active trigger's Test answers false.
void ZSoftTrigger::InstallTester(std::unique_ptr<ConditionTester> tester) {
    {
        std::scoped_lock lock(mMutex);
        std::swap(mTester, tester);
    }
    // The old tester goes outside the lock.
}

int ZSoftTrigger::SetActive(bool active) {
    ZCondition::SetActive(active);
    std::scoped_lock lock(mMutex);
    // Test reads this copy under the lock, because the base's own flag is set before the lock is
    // taken.
    mTestActive = active;
    return ExperimentControls::Error::Ok;
}

int ZSoftTrigger::SetOneShot(bool oneShot) {
    ZCondition::SetOneShot(oneShot);
    std::scoped_lock lock(mMutex);
    mTestOneShot = oneShot;
    return ExperimentControls::Error::Ok;
}

int ZSoftTrigger::SetFrameMode(ZData::FrameMode::Enum mode) {
    ZCondition::SetFrameMode(mode);
    if (mFrameControl)
        mFrameControl->SetFrameMode(mode);
    return ExperimentControls::Error::Ok;
}

int ZSoftTrigger::SetValueThreshold(const ZPhysicalQuantity &threshold) {
    ZCondition::SetValueThreshold(threshold);
    // Read back from mThreshold after the base call, so the tester compares with what the
    // condition holds. Without a tester the threshold just waits there until SetBehavior builds
    // one from it.
    const ZDataValue level(mThreshold);
    std::scoped_lock lock(mMutex);
    if (mTester)
        mTester->SetLevel(level);
    return ExperimentControls::Error::Ok;
}

int ZSoftTrigger::SetBehavior(ZData::TriggerMode::Enum mode) {
    ZCondition::SetBehavior(mode);
    // Immediate keeps the tester it has: a fresh trigger's NoTest fires on the first value.
    if (int(mode) != 1)
        InstallTester(ConditionTester::Create(int(mode), ZDataValue(mThreshold)));
    return ExperimentControls::Error::Ok;
}

int ZSoftTrigger::AddGatedDataSource(ZData::IDataBundle *bundle) {
    if (mFrameControl && bundle)
        mFrameControl->AddLinkedBundle(bundle);
    return ExperimentControls::Error::Ok;
}

int ZSoftTrigger::RemoveGatedDataSource(ZData::IDataBundle *bundle) {
    if (mFrameControl && bundle)
        mFrameControl->RemoveLinkedBundle(bundle);
    return ExperimentControls::Error::Ok;
}

// ZTrigger's version is not called here, nor in the gated pair above, so mSwitchingBundle and
// mGatedBundles stay empty in a soft trigger. UpdateParticipatingSensors would therefore find no
// sensor; the list has to come from the manager, through Clone.
int ZSoftTrigger::SetSwitchingDataSource(ZData::IDataBundle *bundle, unsigned) {
    if (!bundle)
        return ExperimentControls::Error::Ignored;
    if (mFrameControl) {
        mFrameControl->AddLinkedBundle(bundle);
        mFrameControl->SetTrigger(bundle, 1, *this);
    }
    return ExperimentControls::Error::Ok;
}

int ZSoftTrigger::SetSamplingRate(const SamplingRate &rate) {
    SamplingRate applied = rate;
    ZExperimentControl *control = ZExperimentControl::Instance();
    auto *settings = dynamic_cast<ZExperimentSettings *>(control->GetCurrentSettings());
    if (settings)
        settings->SetSamplingRate(mParticipatingSensors, applied);
    // Stored after the settings have had `applied`, so any change they make to it is what the
    // condition keeps.
    ZCondition::SetSamplingRate(applied);
    if (settings && mManager)
        mManager->MakeSwitchingSensorActive(*settings, mManager->GetSwitchingBundle(),
                                            mManager->GetSwitchingInput());
    return ExperimentControls::Error::Ok;
}

bool ZSoftTrigger::Test(const ZDataValue &value) {
    std::scoped_lock lock(mMutex);
    // An inactive trigger holds nothing back, even when its tester is gone. Only an active one
    // needs a tester to let a value pass.
    if (!mTestActive)
        return true;
    return mTester && mTester->Test(value);
}

int ZSoftTrigger::SetDataLength(const Conditions::ConditionBuffers &lengths) {
    ZCondition::SetDataLength(lengths);
    if (mFrameControl)
        mFrameControl->SetFrameSize(NumberOf(mDataLength.mPreDataLength),
                                    NumberOf(mDataLength.mPostDataLength));
    return ExperimentControls::Error::Ok;
}

void ZSoftTrigger::Trigger(double value) {
    {
        std::scoped_lock lock(mMutex);
        // A repeating trigger keeps its tester, reset under the lock so that no Test runs halfway
        // through.
        if (mTester)
            mTester->Reset();
        // One-shot: no value passes after the first trigger.
        if (mTestOneShot)
            mTester.reset();
    }
    // The manager and the frame control live on the GUI thread: the event reaches them there.
    mHandOver.Run([this, value] { ZCondition::Trigger(value); });
}

void ZSoftTrigger::StopTesting() {
    InstallTester(nullptr);
}

// The base copies the stored values; the setters then run again because they alone reach the frame
// control and the tester. Bundles and sensors come along only when the source is a ZTrigger.
void ZSoftTrigger::Clone(const ZCondition &source) {
    ZCondition::Clone(source);
    SetActive(mActive);
    SetOneShot(source.GetOneShot());
    SetValueThreshold(source.GetValueThreshold());
    SetDataLength(source.GetDataLength());
    SetFrameMode(source.GetFrameMode());
    if (const auto *trigger = dynamic_cast<const ZTrigger *>(&source)) {
        SetSwitchingDataSource(trigger->GetSwitchingBundle(), 1);
        const QList<ZData::IDataBundle *> gated = trigger->GetGatedDataSources();
        for (ZData::IDataBundle *bundle : gated)
            AddGatedDataSource(bundle);
        mParticipatingSensors = trigger->GetParticipatingSensors();
    }
    // Comes last, so the tester is built from the threshold copied above. An inactive source with
    // behaviour 3 gives mode 1 here, which installs nothing and leaves a new trigger its NoTest.
    SetBehavior(source.GetActive() ? source.GetBehavior() : ZData::TriggerMode::Enum(1));
}

QString ZSoftTrigger::GetBundleOwnerDescription() const {
    // The object's address in hexadecimal tells apart soft triggers that exist at the same time.
    return QStringLiteral("Soft trigger( ") + QString::number(quintptr(this), 16) + QStringLiteral(" )");
}

QString ZSoftTrigger::GetTesterName() const {
    std::scoped_lock lock(mMutex);
    if (!mTester)
        return QString();
    // The lock is held to the end, since Trigger or StopTesting could destroy the tester during
    // the casts. The first match wins: a class derived from one of these must be asked for before
    // its base.
    const ConditionTester &tester = *mTester;
    if (dynamic_cast<const NoTest *>(&tester))
        return QStringLiteral("NoTest");
    if (dynamic_cast<const ValueRisesAboveTest *>(&tester))
        return QStringLiteral("ValueRisesAboveTest");
    if (dynamic_cast<const ValueFallsBelowTest *>(&tester))
        return QStringLiteral("ValueFallsBelowTest");
    if (dynamic_cast<const ValueAboveTest *>(&tester))
        return QStringLiteral("ValueAboveTest");
    if (dynamic_cast<const ValueBelowTest *>(&tester))
        return QStringLiteral("ValueBelowTest");
    if (dynamic_cast<const ValueEqualsTest *>(&tester))
        return QStringLiteral("ValueEqualsTest");
    return QStringLiteral("ConditionTester");
}
