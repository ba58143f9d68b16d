/*
 * Chooses what carries out an experiment's trigger, software or the interface hardware, and keeps
 * that implementation in step with the stored settings. A setter checks the request, in some cases
 * against the other managers, stores it and passes it to what Implementation() returns: the
 * manager's own soft trigger or the one hard trigger that managers share by reference count.
 * ImplementTrigger makes the choice from the experiment's state and the kind of source, and keeps
 * a soft trigger once made until Reset drops it. Run events maintain a frame control per run, and
 * one-shot triggers end the activity through a timer.
 */
#include "experimentcontrol/ZTriggerManager.h"

#include "experimentcontrol/ExperimentControlEventArgs.h"
#include "experimentcontrol/ZExperimentControl.h"
#include "experimentcontrol/ZExperimentSettings.h"
#include "experimentcontrol/ZSoftTrigger.h"
#include "experimentcontrol/ZTriggerInTheBox.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"
#include "base/timers/ZTimer.h"
#include "data/bundles/ZDataBundle.h"
#include "data/bundles/ZFrameControl.h"
#include "data/measurements/ISensorMeasurement.h"
#include "hardware/sensors/ISensor.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Managers in use. A recycled manager moves from this set to the next and RestoreTrigger moves it
// back, so it is in one of them at a time; the destructor removes it from both.
QSet<ZTriggerManager *> ZTriggerManager::mObjects;
QSet<ZTriggerManager *> ZTriggerManager::mRecycledObjects;
// Shared by the managers whose mUsesHardTrigger is set; the count below is the number of those,
// and the trigger is deleted when it falls to zero.
ZTriggerInTheBox *ZTriggerManager::mHardTrigger = nullptr;
int ZTriggerManager::mHardTriggerRefCount = 0;
// Numbers managers in the order of making, which the sets themselves do not keep.
quint64 ZTriggerManager::sNextSerial = 0;

namespace {

using State = ExperimentControls::State::Enum;
using Error = ExperimentControls::Error::Enum;
using RunDelegate =
    ZTwoArgDelegate<ZTriggerManager, ZTriggerManager, ExperimentControls::IExperimentControl &,
                    const ExperimentControls::ZRunEventArgs &>;
using RateDelegate =
    ZTwoArgDelegate<ZTriggerManager, ZTriggerManager, ExperimentControls::IExperimentControl &,
                    Conditions::ZSensorSamplingRateEventArgs &>;
using TimerDelegate = ZTwoArgDelegate<ZTriggerManager, ZTriggerManager, ZTimer &, ZTimerElapsedEventArgs &>;
using FrameDelegate = ZOneArgDelegate<ZTriggerManager, ZTriggerManager, ZFrameControl &>;

constexpr double kRateTolerance = 2.220446049250313e-16; // 2^-52

// Callers use the result without a null test, so the controller must exist; Subscribe(false)
// checks for that before it gets here.
ZExperimentControl *Control() {
    return ZExperimentControl::Instance();
}

// Zero stands for no current settings.
unsigned CurrentSettingsID() {
    const ExperimentControls::IExperimentSettings *current = Control()->GetCurrentSettings();
    return current ? current->GetID() : 0;
}

ZData::RecordingMode::Enum CurrentRecordingMode() {
    const ExperimentControls::IExperimentSettings *current = Control()->GetCurrentSettings();
    return current ? current->GetRecordingMode() : ZData::RecordingMode::None;
}

// The period in seconds; +inf for a rate that has none.
double PeriodOf(const SamplingRate &rate) {
    const SamplingRate seconds = rate.toSeconds();
    // A rate of 50 per second gives 0.02. Infinity makes such a rate lose each comparison in
    // NegotiateSamplingRate, and SetSamplingRate turns it away as not finite.
    if (seconds.GetUnits() != ZData::UnitType::Seconds)
        return std::numeric_limits<double>::infinity();
    return ZData::RealNumber(seconds);
}

// Adds the bare numbers without converting units, so totals compare meaningfully between lengths
// held in the same unit.
double Total(const Conditions::ConditionBuffers &lengths) {
    return ZData::RealNumber(lengths.mPreDataLength) + ZData::RealNumber(lengths.mPostDataLength);
}

// Zero is a valid length; negative numbers, NaN and infinity are not.
bool ValidLength(const ZDuration &length) {
    const double number = ZData::RealNumber(length);
    return std::isfinite(number) && number >= 0.0;
}

void SetBundleFrameMode(ZData::IDataBundle *bundle, ZData::FrameMode::Enum mode) {
    if (auto *detail = dynamic_cast<ZDataBundle *>(bundle))
        detail->SetFrameMode(mode);
}

} // namespace

ZTriggerManager::ZTriggerManager(Behavior behavior)
    : mTriggerBehavior(behavior)
    , mDelayedStopTimer(std::make_unique<ZTimer>(TimerRepeat::Once))
    , mSerial(sNextSerial++) {
    // Set before Subscribe, which finds the settings to listen to by this ID.
    mSettingsID = CurrentSettingsID();
    Subscribe(true);
    mObjects.insert(this);
}

ZTriggerManager::~ZTriggerManager() {
    // Events are left first, so no handler runs on a manager that is half taken down.
    Subscribe(false);
    mDelayedStopTimer->Stop();
    // The frame controls go while the soft trigger they test through still exists.
    const QList<ZFrameControl *> controls = mFrameControls.values();
    // Emptied before the controls are deleted, so a lookup during the deletions cannot return a
    // dead one.
    mFrameControls.clear();
    for (ZFrameControl *control : controls)
        DeleteFrameControl(control);
    mSoftTrigger.reset();
    ReleaseHardTrigger();
    mObjects.remove(this);
    mRecycledObjects.remove(this);
}

void ZTriggerManager::Subscribe(bool subscribe) {
    // A manager outliving the controller has nothing left to leave.
    if (!subscribe && !ExperimentControls::ExperimentControl())
        return;
    ZExperimentControl *control = Control();
    // Adding and removing happen in separate calls with newly built delegates, matched by object
    // and method. A handler added below therefore needs its counterpart in the removing branch.
    const RunDelegate created(this, &ZTriggerManager::OnRunCreated);
    const RunDelegate deleted(this, &ZTriggerManager::OnRunDeleted);
    const RunDelegate current(this, &ZTriggerManager::OnCurrentRunChanged);
    const TimerDelegate timer(this, &ZTriggerManager::OnDelayedStopTimerElapsed);
    const RateDelegate changing(this, &ZTriggerManager::OnSamplingRateChanging);
    const RateDelegate changed(this, &ZTriggerManager::OnSamplingRateChanged);
    // Null once the settings with this ID are gone; their events then need no leaving.
    ZExperimentSettings *settings = Settings();
    if (subscribe) {
        control->RunCreatedEvent.AddDelegate(created);
        control->RunDeletedEvent.AddDelegate(deleted);
        control->CurrentRunChangedEvent.AddDelegate(current);
        mDelayedStopTimer->Elapsed.AddDelegate(timer);
        if (settings) {
            settings->SamplingRateChangingEvent.AddDelegate(changing);
            settings->SamplingRateChangedEvent.AddDelegate(changed);
        }
    } else {
        control->RunCreatedEvent.RemoveDelegate(created);
        control->RunDeletedEvent.RemoveDelegate(deleted);
        control->CurrentRunChangedEvent.RemoveDelegate(current);
        mDelayedStopTimer->Elapsed.RemoveDelegate(timer);
        if (settings) {
            settings->SamplingRateChangingEvent.RemoveDelegate(changing);
            settings->SamplingRateChangedEvent.RemoveDelegate(changed);
        }
    }
}

ZExperimentSettings *ZTriggerManager::Settings() const {
    return dynamic_cast<ZExperimentSettings *>(Control()->GetSettings(mSettingsID));
}

// Returns a separate list sorted by serial, so callers can walk it while managers are deleted. The
// list may then hold dead pointers, which is why such callers ask mObjects again before using an
// entry.
QList<ZTriggerManager *> ZTriggerManager::Ordered(const QSet<ZTriggerManager *> &managers) {
    QList<ZTriggerManager *> ordered(managers.cbegin(), managers.cend());
    std::sort(ordered.begin(), ordered.end(),
              [](const ZTriggerManager *a, const ZTriggerManager *b) { return a->mSerial < b->mSerial; });
    return ordered;
}

// ---- the managers together ----

void ZTriggerManager::ApplyTriggers(unsigned run) {
    const QList<ZTriggerManager *> managers = Ordered(mObjects);
    for (ZTriggerManager *manager : managers) {
        // A manager that an earlier one's implementing deleted is skipped.
        if (!mObjects.contains(manager) || manager->mApplyingCount != 0)
            continue;
        // Marks the manager as busy: if implementing leads back into ApplyTriggers, the inner call
        // passes over this one.
        manager->mApplyingCount = 1;
        // The run must be set before implementing, as it is the key under which the frame control
        // is looked up.
        manager->mCurrentRun = run;
        manager->ImplementTrigger();
        manager->mApplyingCount--;
    }
}

void ZTriggerManager::ResetTriggers() {
    const QList<ZTriggerManager *> managers = Ordered(mObjects);
    for (ZTriggerManager *manager : managers)
        if (mObjects.contains(manager))
            manager->Reset();
}

// Recycled managers are left out, and the result is in the order of making, on which
// NegotiateDataLength relies for ties.
QList<ZTriggerManager *> ZTriggerManager::GetTriggers(unsigned settingsId) {
    QList<ZTriggerManager *> found;
    const QList<ZTriggerManager *> managers = Ordered(mObjects);
    for (ZTriggerManager *manager : managers)
        if (manager->mSettingsID == settingsId)
            found.append(manager);
    return found;
}

void ZTriggerManager::ReleaseTriggers() {
    // The destructor takes the manager out of the set, which is what ends the loop. The set is
    // read anew each time round, so a deletion that removes further managers does no harm.
    while (!mObjects.isEmpty())
        delete Ordered(mObjects).first();
    // Those kept for an undo go too: the experiment they belonged to, and its undo, are gone.
    while (!mRecycledObjects.isEmpty())
        delete Ordered(mRecycledObjects).first();
}

bool ZTriggerManager::ReleaseTrigger(Conditions::ICondition *condition, bool recycle) {
    auto *manager = dynamic_cast<ZTriggerManager *>(condition);
    if (!manager)
        return false;
    // Without recycling, a manager from either set is deleted and the caller's pointer is dead
    // afterwards. With recycling it must still be in use, so a second request for the same manager
    // returns false.
    if (!recycle) {
        if (!mObjects.contains(manager) && !mRecycledObjects.contains(manager))
            return false;
        delete manager;
        return true;
    }
    if (mRecycledObjects.contains(manager) || !mObjects.contains(manager))
        return false;
    mObjects.remove(manager);
    mRecycledObjects.insert(manager);
    // Gives up the soft trigger, this manager's share of the hard one and the gated bundles. From
    // then on mReleased makes the setters answer Ignored until RestoreTrigger.
    manager->Reset();
    manager->mReleased = true;
    return true;
}

int ZTriggerManager::RestoreTrigger(Conditions::ICondition *condition) {
    auto *manager = dynamic_cast<ZTriggerManager *>(condition);
    if (!manager)
        return Error::InvalidParameterValue;
    if (!mRecycledObjects.contains(manager))
        return Error::ItemDoesNotExist;
    mRecycledObjects.remove(manager);
    mObjects.insert(manager);
    // Cleared before implementing, since ImplementTrigger turns a released manager away. Its
    // result is not needed here: if nothing can be chosen yet, Implementation() tries again at the
    // next setter.
    manager->mReleased = false;
    manager->ImplementTrigger();
    return Error::Ok;
}

void ZTriggerManager::BurstStopped(int code) {
    const QList<ZTriggerManager *> managers = Ordered(mObjects);
    for (ZTriggerManager *manager : managers)
        if (mObjects.contains(manager))
            manager->OnBurstStoppped(code);
}

// ---- implementing ----

int ZTriggerManager::ImplementTrigger() {
    // The result is 1 for a soft trigger, 2 for the hard one, 0 when nothing can be chosen at
    // present and 3 when this manager is not to be implemented: released, under settings that are
    // not active, or unframed in continuous recording.
    if (mReleased)
        return 3;
    // Building a trigger can lead back here through Implementation(); the inner call gives up
    // instead of building a second one.
    if (mImplementingCount > 0)
        return 0;
    ZExperimentControl *control = Control();
    if (control->GetActiveSettingsID() != mSettingsID)
        return 3;

    // Lowers the count on each of the returns below, so none of them can leave the manager locked
    // out.
    struct Count {
        int &mCount;
        explicit Count(int &count)
            : mCount(count) {
            ++mCount;
        }
        ~Count() { --mCount; }
    } implementing(mImplementingCount);

    if (!mSwitchingBundle)
        return 0;
    // A soft trigger once made is kept whatever the state has become. Reset has to drop it before
    // another choice is possible.
    if (mSoftTrigger)
        return 1;

    bool soft = false;
    bool hard = false;
    // Recording and waiting use the soft trigger whatever the source. So do several Scope managers
    // under the same settings, because the one hard trigger holds a single set of values. Only
    // while monitoring does the kind of source decide.
    const State state = control->GetState();
    if (state == State::Recording || state == State::Waiting) {
        soft = true;
    } else if (GetScopeTriggers().size() > 1) {
        soft = true;
    } else if (state == State::Monitoring) {
        // Uses the numbers of GetDataSourceType. If a hard trigger exists, this manager can share
        // it only by switching on the same measurement: with the hard trigger on measurement A, a
        // manager on A gets 2 and one on B gets 1, a soft trigger of its own.
        int kind = 0;
        if (mHardTrigger) {
            Quorv::IMeasurement *own = nullptr;
            GetQuorvMeasurement(mSwitchingBundle, int(mSwitchingInput), own);
            kind = own && own == mHardTrigger->GetSourceMeasurement() ? 2 : 1;
        } else {
            kind = GetDataSourceType(mSwitchingBundle);
        }
        if (kind == 0)
            return 0;
        hard = kind == 2;
        soft = kind == 1;
    } else if (state == State::Playback) {
        soft = true;
    } else {
        return 0;
    }

    if (soft) {
        // Continuous recording without framing needs no trigger at all: framing is switched off on
        // the bundles, and the run's frame control is taken out of the map and deleted.
        if (mTriggerBehavior == Behavior::Unframed &&
            CurrentRecordingMode() == ZData::RecordingMode::Continuous) {
            SetBundleFrameMode(mSwitchingBundle, ZData::FrameMode::Off);
            for (ZData::IDataBundle *bundle : std::as_const(mGatedBundles))
                SetBundleFrameMode(bundle, ZData::FrameMode::Off);
            if (ZFrameControl *frames = mFrameControls.take(mCurrentRun)) {
                frames->SetFrameMode(ZData::FrameMode::Off);
                frames->SetActive(false);
                DeleteFrameControl(frames);
            }
            return 3;
        }
        if (mTriggerBehavior == Behavior::Unframed)
            mFrameMode = ZData::FrameMode::Off;
        // OnRunCreated normally made this already; a run it did not see gets its control here.
        ZFrameControl *frames = mFrameControls.value(mCurrentRun, nullptr);
        if (!frames)
            frames = AddFrameControl(mCurrentRun);
        mSoftTrigger = std::make_unique<ZSoftTrigger>(this, frames);
        return 1;
    }
    Q_ASSERT(hard);
    // A Scope manager overwrites the shared trigger's settings with its own. An unframed one joins
    // as a user and leaves them as they are.
    if (mHardTrigger) {
        if (mTriggerBehavior == Behavior::Scope)
            mHardTrigger->Clone(*this);
    } else {
        // Stored directly, without negotiating or passing on, and before the construction below,
        // which copies this manager's settings into the new trigger.
        if (mTriggerBehavior == Behavior::Unframed)
            ZCondition::SetFrameMode(ZData::FrameMode::CompleteFrame);
        mHardTrigger = new ZTriggerInTheBox(this);
        mHardTriggerRefCount = 0;
    }
    // Counted once per manager: a manager implementing itself again is still one user.
    if (!mUsesHardTrigger) {
        mUsesHardTrigger = true;
        ++mHardTriggerRefCount;
    }
    return 2;
}

QList<ZTriggerManager *> ZTriggerManager::GetScopeTriggers() const {
    QList<ZTriggerManager *> scope;
    const QList<ZTriggerManager *> managers = GetTriggers(mSettingsID);
    for (ZTriggerManager *manager : managers)
        if (manager->mTriggerBehavior == Behavior::Scope)
            scope.append(manager);
    return scope;
}

// Takes the implementation away but keeps the manager and its switching bundle, so
// ImplementTrigger can choose again. The run's frame control is detached from the trigger and its
// bundles and stays in the map.
void ZTriggerManager::Reset() {
    if (ZFrameControl *frames = mFrameControls.value(mCurrentRun, nullptr)) {
        frames->ClearTrigger();
        if (mSwitchingBundle)
            frames->RemoveLinkedBundle(mSwitchingBundle);
        for (ZData::IDataBundle *bundle : std::as_const(mGatedBundles))
            frames->RemoveLinkedBundle(bundle);
        frames->FrameComplete.RemoveDelegate(FrameDelegate(this, &ZTriggerManager::OnFrameComplete));
    }
    // Without a frame control to clear first, the soft trigger still goes: nothing else owns it.
    std::unique_ptr<ZSoftTrigger> soft = std::move(mSoftTrigger);
    soft.reset();
    ReleaseHardTrigger();
    ClearGatedDataSources();
}

// Calling this twice is harmless, as the flag lets each manager give back its share once. With two
// users the first call lowers the count from 2 to 1 and the trigger stays; the second reaches 0
// and deletes it, which also clears the hardware's source.
void ZTriggerManager::ReleaseHardTrigger() {
    if (!mUsesHardTrigger)
        return;
    mUsesHardTrigger = false;
    if (--mHardTriggerRefCount <= 0) {
        mHardTriggerRefCount = 0;
        ZTriggerInTheBox *hard = mHardTrigger;
        // Cleared before the deletion, so nothing reached from the destructor finds the dying
        // trigger here.
        mHardTrigger = nullptr;
        delete hard;
    }
}

// Returns 0 when there is no usable source yet, 1 for a source that is not a sensor's, such as a
// calculation, and 2 for a sensor measurement bound to hardware. An unbound sensor measurement
// counts as 0, so ImplementTrigger waits rather than settling for software.
int ZTriggerManager::GetDataSourceType(ZData::IDataBundle *bundle) {
    if (!bundle)
        return 0;
    ZData::IDataSource *source = bundle->GetDataSourceAccess(1);
    if (!source)
        return 0;
    auto *sensor = dynamic_cast<ZData::ISensorMeasurement *>(source);
    if (!sensor)
        return 1;
    return sensor->GetMeasurement() ? 2 : 0;
}

// The manager's own soft trigger goes before the shared hard one, and a new choice is made only
// when neither exists. The result can still be null, for instance without a switching bundle, so
// callers test it.
ZTrigger *ZTriggerManager::Implementation() {
    if (mSoftTrigger)
        return mSoftTrigger.get();
    if (mHardTrigger)
        return mHardTrigger;
    ImplementTrigger();
    if (mSoftTrigger)
        return mSoftTrigger.get();
    return mHardTrigger;
}

// The run must not have a control yet: inserting under a used key would replace the pointer
// without deleting the old control.
ZFrameControl *ZTriggerManager::AddFrameControl(unsigned run) {
    auto *frames = new ZFrameControl;
    mFrameControls.insert(run, frames);
    frames->FrameComplete.AddDelegate(FrameDelegate(this, &ZTriggerManager::OnFrameComplete));
    return frames;
}

// Callers take the control out of mFrameControls first; this function does not touch the map.
void ZTriggerManager::DeleteFrameControl(ZFrameControl *control) {
    control->FrameComplete.RemoveDelegate(FrameDelegate(this, &ZTriggerManager::OnFrameComplete));
    // The soft trigger built for this control must not reach it afterwards.
    if (mSoftTrigger && mSoftTrigger->GetFrameControl() == control)
        mSoftTrigger.reset();
    delete control;
}

// ---- negotiation ----

bool ZTriggerManager::NegotiateActivity(bool) const {
    // A manager must be in use and of Scope behavior. For an unframed one SetActive therefore
    // answers Ignored, whichever value is asked for.
    return GetTriggers(mSettingsID).contains(const_cast<ZTriggerManager *>(this)) &&
           mTriggerBehavior == Behavior::Scope;
}

// A lone manager is free to change. With two or more under the same settings, one active Scope
// manager fixes the frame mode for all of them, itself included.
bool ZTriggerManager::NegotiateFrameMode(ZData::FrameMode::Enum) const {
    const QList<ZTriggerManager *> triggers = GetTriggers(mSettingsID);
    if (triggers.size() < 2)
        return true;
    for (const ZTriggerManager *manager : triggers)
        if (manager->mTriggerBehavior == Behavior::Scope && manager->mActive)
            return false;
    return true;
}

// Counts the managers of all settings together, not just those sharing this one's settings.
bool ZTriggerManager::NegotiateBehavior(ZData::TriggerMode::Enum) const {
    if (mObjects.size() < 2)
        return true;
    return mTriggerBehavior == Behavior::Scope;
}

// The longest total wins. Suppose a hard trigger exists and two managers hold totals of 2 and 5:
// the one with 5 may set any length, even 1, while the other must ask for more than 5, as an equal
// total is refused. Without a hard trigger the bar is 0, so a total of zero is refused.
bool ZTriggerManager::NegotiateDataLength(const Conditions::ConditionBuffers &lengths) const {
    double best = 0.0;
    if (mHardTrigger) {
        const ZTriggerManager *holder = nullptr;
        // In the order of making: of equal totals the earlier manager holds the longest.
        const QList<ZTriggerManager *> triggers = GetTriggers(mSettingsID);
        for (const ZTriggerManager *manager : triggers) {
            const double total = Total(manager->mDataLength);
            if (total > best) {
                best = total;
                holder = manager;
            }
        }
        if (holder == this)
            return true;
    }
    return Total(lengths) > best;
}

// The fastest rate wins, that is the shortest period. If a hard trigger exists and two managers
// hold 0.01 s and 0.1 s, the first may choose any rate, even a slower one, and the second needs a
// period below 0.01 s. Without a hard trigger the rate has to be faster than
// SamplingRate::Slowest.
bool ZTriggerManager::NegotiateSamplingRate(const SamplingRate &rate) const {
    double best = PeriodOf(SamplingRate::Slowest);
    if (mHardTrigger) {
        ZExperimentControl *control = Control();
        const State state = control->GetState();
        const ZTriggerManager *holder = nullptr;
        const QList<ZTriggerManager *> managers = Ordered(mObjects);
        for (const ZTriggerManager *manager : managers) {
            // Idle compares the managers of the current settings and monitoring those of the
            // active settings; in the other states all managers in use take part.
            if (state == State::Idle && manager->mSettingsID != CurrentSettingsID())
                continue;
            if (state == State::Monitoring && manager->mSettingsID != control->GetActiveSettingsID())
                continue;
            const double period = PeriodOf(manager->mSamplingRate);
            if (period < best) {
                best = period;
                holder = manager;
            }
        }
        if (holder == this)
            return true;
    }
    return PeriodOf(rate) < best;
}

// ---- setters ----

bool ZTriggerManager::PassesOn() const {
    // While the experiment runs under other settings, a change is stored but kept from the
    // implementation, which then serves those settings. When nothing runs, it goes through.
    ZExperimentControl *control = Control();
    const State state = control->GetState();
    const bool running = state == State::Waiting || state == State::Recording || state == State::Monitoring;
    return !running || control->GetActiveSettingsID() == mSettingsID;
}

// Brackets do not nest: a second Begin is ignored, and so is an End without a Begin. Outside
// monitoring there is nothing to hold back, and both do nothing.
int ZTriggerManager::BeginTriggerUpdate() {
    if (mInUpdate || Control()->GetState() != State::Monitoring)
        return Error::Ignored;
    mInUpdate = true;
    if (ZTrigger *implementation = Implementation())
        implementation->BeginTriggerUpdate();
    return Error::Ok;
}

int ZTriggerManager::EndTriggerUpdate() {
    if (!mInUpdate || Control()->GetState() != State::Monitoring)
        return Error::Ignored;
    if (ZTrigger *implementation = Implementation())
        implementation->EndTriggerUpdate();
    mInUpdate = false;
    return Error::Ok;
}

// The order is shared by the negotiated setters: refuse, store, then pass on if PassesOn allows.
// Ok tells that the value is stored; what the implementation answered is not returned.
int ZTriggerManager::SetActive(bool active) {
    if (mReleased || !NegotiateActivity(active))
        return Error::Ignored;
    ZCondition::SetActive(active);
    if (!PassesOn())
        return Error::Ok;
    if (ZTrigger *implementation = Implementation())
        implementation->SetActive(active);
    return Error::Ok;
}

// One-shot, threshold and pre-triggered data are not negotiated and do not ask PassesOn, so they
// go to the implementation in any state.
int ZTriggerManager::SetOneShot(bool oneShot) {
    if (mReleased)
        return Error::Ignored;
    ZCondition::SetOneShot(oneShot);
    if (ZTrigger *implementation = Implementation())
        implementation->SetOneShot(oneShot);
    return Error::Ok;
}

int ZTriggerManager::SetValueThreshold(const ZPhysicalQuantity &threshold) {
    if (mReleased)
        return Error::Ignored;
    ZCondition::SetValueThreshold(threshold);
    if (ZTrigger *implementation = Implementation())
        implementation->SetValueThreshold(threshold);
    return Error::Ok;
}

int ZTriggerManager::SetKeepPreTriggeredData(bool keep) {
    if (mReleased)
        return Error::Ignored;
    ZCondition::SetKeepPreTriggeredData(keep);
    if (ZTrigger *implementation = Implementation())
        implementation->SetKeepPreTriggeredData(keep);
    return Error::Ok;
}

int ZTriggerManager::SetFrameMode(ZData::FrameMode::Enum mode) {
    if (mReleased || !NegotiateFrameMode(mode))
        return Error::Ignored;
    ZCondition::SetFrameMode(mode);
    // Done before PassesOn is asked, so the bundles of an unframed manager follow the new mode
    // even while other settings are running.
    if (mTriggerBehavior == Behavior::Unframed) {
        SetBundleFrameMode(mSwitchingBundle, mode);
        for (ZData::IDataBundle *bundle : std::as_const(mGatedBundles))
            SetBundleFrameMode(bundle, mode);
    }
    if (!PassesOn())
        return Error::Ok;
    if (ZTrigger *implementation = Implementation())
        implementation->SetFrameMode(mode);
    if (FrameModeEvent.GetDelegateCount() != 0) {
        Conditions::ZTriggerFrameModeEventArgs args(mode);
        FrameModeEvent.Raise(*this, args);
    }
    return Error::Ok;
}

int ZTriggerManager::SetBehavior(ZData::TriggerMode::Enum mode) {
    if (mReleased || !NegotiateBehavior(mode))
        return Error::Ignored;
    ZCondition::SetBehavior(mode);
    if (!PassesOn())
        return Error::Ok;
    if (ZTrigger *implementation = Implementation())
        implementation->SetBehavior(mode);
    if (BehaviorEvent.GetDelegateCount() != 0) {
        Conditions::ZTriggerBehaviorEventArgs args(mode);
        BehaviorEvent.Raise(*this, args);
    }
    return Error::Ok;
}

int ZTriggerManager::SetDataLength(const Conditions::ConditionBuffers &lengths) {
    if (mReleased)
        return Error::Ignored;
    // A negative or unbounded length would reach the frame sizes and the hardware's buffers.
    if (!ValidLength(lengths.mPreDataLength) || !ValidLength(lengths.mPostDataLength))
        return Error::InvalidParameterValue;
    // Has to precede the store, because the comparison reads this manager's present length from
    // mDataLength along with the others'.
    if (!NegotiateDataLength(lengths))
        return Error::Ignored;
    ZCondition::SetDataLength(lengths);
    if (!PassesOn())
        return Error::Ok;
    if (ZTrigger *implementation = Implementation())
        implementation->SetDataLength(lengths);
    if (BuffersEvent.GetDelegateCount() != 0) {
        Conditions::ZTriggerBuffersEventArgs args(mDataLength);
        BuffersEvent.Raise(*this, args);
    }
    return Error::Ok;
}

int ZTriggerManager::SetSamplingRate(const SamplingRate &rate) {
    if (mReleased)
        return Error::Ignored;
    // A rate without a finite positive period would reach the sensors' periods.
    const double period = PeriodOf(rate);
    if (!std::isfinite(period) || period <= 0.0)
        return Error::InvalidParameterValue;
    // Applying a rate can bring further requests back here. They are answered with Ok and dropped,
    // as the outer call is already setting the rate.
    if (mSettingRateCount > 0)
        return Error::Ok;
    InternalSetSamplingRate(rate);
    return Error::Ok;
}

int ZTriggerManager::InternalSetSamplingRate(const SamplingRate &rate) {
    if (mSettingRateCount > 0)
        return Error::Ignored;
    struct Count {
        int &mCount;
        explicit Count(int &count)
            : mCount(count) {
            ++mCount;
        }
        ~Count() { --mCount; }
    } setting(mSettingRateCount);
    if (!NegotiateSamplingRate(rate))
        return Error::Ignored;
    // An implementation applies the rate itself. Without one the settings apply it to the
    // participating sensors here, and what is stored is the variable they were given.
    if (ZTrigger *implementation = Implementation()) {
        implementation->SetSamplingRate(rate);
        ZCondition::SetSamplingRate(rate);
        return Error::Ok;
    }
    SamplingRate applied = rate;
    auto *settings = dynamic_cast<ZExperimentSettings *>(Control()->GetCurrentSettings());
    if (settings)
        settings->SetSamplingRate(mParticipatingSensors, applied);
    ZCondition::SetSamplingRate(applied);
    if (settings)
        MakeSwitchingSensorActive(*settings, mSwitchingBundle, mSwitchingInput);
    return Error::Ok;
}

// Keeps the active sensor if it takes part in this trigger, and otherwise makes the switching
// input's sensor active. Settings that are neither current nor active for this manager are left
// alone.
void ZTriggerManager::MakeSwitchingSensorActive(ZExperimentSettings &settings, ZData::IDataBundle *bundle,
                                                unsigned input) {
    const ExperimentUID active = settings.GetActiveSensorID();
    for (const Quorv::ISensor *sensor : std::as_const(mParticipatingSensors))
        if (sensor && !active.IsNull() && sensor->GetEUID() == active)
            return;
    Quorv::ISensor *sensor = nullptr;
    if (GetQuorvSensor(bundle, int(input), sensor) != Error::Ok)
        return;
    ZExperimentControl *control = Control();
    if (mSettingsID == CurrentSettingsID() || mSettingsID == control->GetActiveSettingsID())
        settings.SetActiveSensor(sensor->GetEUID(), false);
}

ZPhysicalQuantity ZTriggerManager::GetValueOffset() const {
    return ZPhysicalQuantity(0.0, ZData::UnitType::Unitless);
}

int ZTriggerManager::SetValueOffset(const ZPhysicalQuantity &) {
    return Error::NotSupported;
}

int ZTriggerManager::SetDataSource(const ExperimentUID &) {
    return Error::NotSupported;
}

// The rates are adjusted last, once the base class has taken the bundle in, because the new bundle
// may bring in another sensor that has to share a common period.
int ZTriggerManager::AddGatedDataSource(ZData::IDataBundle *bundle) {
    if (mReleased)
        return Error::Ignored;
    ZTrigger::AddGatedDataSource(bundle);
    if (mTriggerBehavior == Behavior::Unframed)
        SetBundleFrameMode(bundle, ZData::FrameMode::Off);
    if (ZTrigger *implementation = Implementation())
        implementation->AddGatedDataSource(bundle);
    AdjustSampleRates();
    return Error::Ok;
}

int ZTriggerManager::RemoveGatedDataSource(ZData::IDataBundle *bundle) {
    if (mReleased)
        return Error::Ignored;
    ZTrigger::RemoveGatedDataSource(bundle);
    if (ZTrigger *implementation = Implementation())
        implementation->RemoveGatedDataSource(bundle);
    AdjustSampleRates();
    return Error::Ok;
}

int ZTriggerManager::SetSwitchingDataSource(ZData::IDataBundle *bundle, unsigned input) {
    if (mReleased)
        return Error::Ignored;
    // Setting the same source again stops here, so the implementation is not given it twice and
    // the active sensor stays.
    if (bundle == mSwitchingBundle && input == mSwitchingInput)
        return Error::Ignored;
    // A source the condition turns away goes no further: the implementation would test a bundle
    // the manager neither names nor follows.
    if (const int stored = ZTrigger::SetSwitchingDataSource(bundle, input); stored != Error::Ok)
        return stored; // a null bundle among them: it is never stored
    if (mTriggerBehavior == Behavior::Unframed && CurrentRecordingMode() == ZData::RecordingMode::Continuous)
        SetBundleFrameMode(bundle, ZData::FrameMode::Off);
    if (ZTrigger *implementation = Implementation())
        implementation->SetSwitchingDataSource(bundle, input);
    if (auto *settings = dynamic_cast<ZExperimentSettings *>(Control()->GetCurrentSettings()))
        MakeSwitchingSensorActive(*settings, bundle, input);
    return Error::Ok;
}

// Looks for one period that the participating sensors can share, starting from the first sensor's
// and bending it to each further sensor's range. Starting at 0.01 s, a sensor whose fastest period
// is 0.05 s raises it to 0.05; one whose slowest is 0.002 s would lower it to 0.002. Fewer than
// two sensors need no adjusting.
void ZTriggerManager::AdjustSampleRates() {
    if (mParticipatingSensors.size() < 2 || !mParticipatingSensors.first())
        return;
    double period = mParticipatingSensors.first()->GetSamplePeriod(true);
    bool changed = false;
    for (int i = 1; i < mParticipatingSensors.size(); ++i) {
        const Quorv::ISensor *sensor = mParticipatingSensors.at(i);
        if (!sensor)
            continue;
        if (ZDoubleHelper::Compare(sensor->GetSamplePeriod(true), period, kRateTolerance) != 0)
            changed = true;
        const double slow = sensor->GetSlowestSamplePeriod();
        const double fast = sensor->GetFastestSamplePeriod(true, true);
        double limit = period;
        // A slowest period of zero or less sets no upper limit.
        if (slow > 0.0 && period > slow) {
            limit = slow;
            changed = true;
        }
        if (fast > limit)
            changed = true;
        // The fastest period is applied last, so it prevails if the two limits conflict.
        period = std::max(fast, limit);
    }
    // Goes through the ordinary setter, so the adjusted rate is still negotiated and may be
    // ignored in favor of a faster manager. If the sensors already agree, nothing is sent.
    if (changed)
        SetSamplingRate(SamplingRate(period, ZData::UnitType::Seconds));
}

// ---- handlers ----

void ZTriggerManager::StartDelayedStop() {
    // Ends the activity from the timer's handler rather than inside the trigger or frame callback,
    // which is still running at this point. Without one-shot the activity goes on to the next
    // trigger.
    if (!mOneShot)
        return;
    mDelayedStopTimer->SetInterval(0);
    mDelayedStopTimer->Start();
}

void ZTriggerManager::OnTriggered(Conditions::ICondition &, Conditions::ZConditionTriggeredEventArgs &) {
    StartDelayedStop();
}

void ZTriggerManager::OnFrameComplete(ZFrameControl &) {
    StartDelayedStop();
}

void ZTriggerManager::OnDelayedStopTimerElapsed(ZTimer &timer, ZTimerElapsedEventArgs &) {
    timer.Stop();
    Control()->StopActivity();
}

// Stops at once, without the timer. An experiment that is still waiting is left alone.
void ZTriggerManager::OnBurstStoppped(int) {
    const State state = Control()->GetState();
    if (mOneShot && (state == State::Recording || state == State::Monitoring))
        Control()->StopActivity();
}

void ZTriggerManager::OnRunCreated(ExperimentControls::IExperimentControl &,
                                   const ExperimentControls::ZRunEventArgs &args) {
    // The new run becomes current at once, so a trigger implemented from here on uses its frame
    // control. The test below keeps a control that ImplementTrigger may already have made for this
    // run.
    mCurrentRun = args.GetRun();
    if (!mFrameControls.contains(mCurrentRun))
        AddFrameControl(mCurrentRun);
}

void ZTriggerManager::OnRunDeleted(ExperimentControls::IExperimentControl &,
                                   const ExperimentControls::ZRunEventArgs &args) {
    // Taken from the map before it is deleted; a run without a control yields null. Deleting it
    // also drops a soft trigger that was built on it.
    if (ZFrameControl *frames = mFrameControls.take(args.GetRun()))
        DeleteFrameControl(frames);
}

void ZTriggerManager::OnCurrentRunChanged(ExperimentControls::IExperimentControl &,
                                          const ExperimentControls::ZRunEventArgs &args) {
    mCurrentRun = args.GetRun();
}

void ZTriggerManager::OnSamplingRateChanging(ExperimentControls::IExperimentControl &,
                                             Conditions::ZSensorSamplingRateEventArgs &) {
    if (SamplingRateChangingEvent.GetDelegateCount() == 0)
        return;
    Conditions::ZConditionEventArgs args;
    SamplingRateChangingEvent.Raise(*this, args);
}

void ZTriggerManager::OnSamplingRateChanged(ExperimentControls::IExperimentControl &,
                                            Conditions::ZSensorSamplingRateEventArgs &args) {
    // Stores the new rate in the base class directly, listeners or not. Going through this class's
    // own setter would negotiate and apply again a rate that the settings have already changed.
    ZCondition::SetSamplingRate(args.GetSecondRate());
    if (SamplingRateChangedEvent.GetDelegateCount() == 0)
        return;
    Conditions::ZConditionEventArgs changed;
    SamplingRateChangedEvent.Raise(*this, changed);
}
