// The common sampling rates of a settings set: the process-wide table, the limits the sensors set,
// and the stepping through a list of rates ordered slowest to fastest.
#include "experimentcontrol/ZExperimentSettings.h"

#include "experimentcontrol/ExperimentControlEventArgs.h"
#include "experimentcontrol/SamplingRateOrder.h"
#include "experimentcontrol/ZTriggerManager.h"

#include "base/core/IExperimentControl.h"
#include "hardware/core/IQuorv.h"
#include "hardware/sensors/ISensor.h"

#include <QDebug>
#include <QScopeGuard>

using namespace ExperimentControls;
using namespace ExperimentControls::Rates;

// One table for all sets in the process, filled by the first call of GetSamplingRates and ordered
// slowest to fastest.
QVector<SamplingRate> ZExperimentSettings::sCommonSamplingRates;
bool ZExperimentSettings::mInitialized = false;

namespace {

// Periods fall and frequencies rise within their blocks, so the whole table runs from 24 h to 1
// GHz, slowest first. The limits take first() and last() as the extremes, and the stepping
// functions compare neighbouring rows, so a new row must be put at its place in this order.
QVector<SamplingRate> BuildTable() {
    using namespace ZData::UnitType;
    struct Block {
        ZData::UnitType::Enum unit;
        std::initializer_list<double> values;
    };
    // There is no row of 1 s: one second is 1 Hz. The hertz block has no 2.5, 4 or 400.
    const Block blocks[] = {
        {Hours, {24, 12, 4, 3, 2, 1}},
        {Minutes, {30, 15, 10, 5, 2, 1}},
        {Seconds, {30, 15, 10, 5, 2}},
        {Hertz, {1, 2, 5, 10, 20, 25, 40, 50, 100, 200, 250, 500}},
        {KiloHertz, {1, 2, 2.5, 4, 5, 10, 20, 25, 40, 50, 100, 200, 250, 400, 500}},
        {MegaHertz, {1, 2, 2.5, 4, 5, 10, 20, 25, 40, 50, 100, 200, 250, 400, 500}},
        {GigaHertz, {1}},
    };
    QVector<SamplingRate> table;
    for (const Block &block : blocks)
        for (double value : block.values)
            table.append(SamplingRate(value, block.unit));
    return table;
}

// Gives an empty collection when there is no hardware layer, so callers can iterate or count
// without a check of their own.
Quorv::SensorCollection SensorsEnabledAndOn() {
    const Quorv::IQuorv *hardware = Quorv::Hardware();
    return hardware ? hardware->GetSensorsEnabledAndOn() : Quorv::SensorCollection();
}

} // namespace

SamplingRate ExperimentControls::Rates::DefaultRateOf(const Quorv::ISensor &sensor) {
    const SamplingRate rate = FromSeconds(sensor.GetDefaultSamplePeriod());
    // The table holds one second as 1 Hz and has no row of 1 s, so a default of one second is
    // given in the form of its row.
    if (rate == SamplingRate(1.0, ZData::UnitType::Seconds))
        return SamplingRate(1.0, ZData::UnitType::Hertz);
    return rate;
}

// Asks the controller's current settings, not the set on whose behalf the limits are computed.
// Without a controller or current settings the answer is false.
bool ExperimentControls::Rates::CurrentSettingsFastMonitor() {
    IExperimentControl *control = ExperimentControl();
    const IExperimentSettings *current = control ? control->GetCurrentSettings() : nullptr;
    return current && current->GetRecordingMode() == ZData::RecordingMode::FastMonitor;
}

// ---- the table ----

void ZExperimentSettings::Initialize() {
    GetSamplingRates();
    mInitialized = true;
    // Every start-up, not once: Shutdown deletes the default settings, and a new one must start
    // at the rate the sensors connected now allow.
    GetDefaultSettings()->mCommonSamplingRate = GetDefaultCommonSamplingRate();
}

// The pointer leads to the shared static table and not to a copy, so it stays usable after the
// call.
const QVector<SamplingRate> *ZExperimentSettings::GetSamplingRates() {
    if (sCommonSamplingRates.isEmpty())
        sCommonSamplingRates = BuildTable();
    return &sCommonSamplingRates;
}

SamplingRate ZExperimentSettings::GetDefaultCommonSamplingRate() {
    const Quorv::IQuorv *hardware = Quorv::Hardware();
    const Quorv::SensorCollection sensors = hardware ? hardware->GetConnectedSensors() : Quorv::SensorCollection();
    // Starting at the fastest rate lets any slower default replace it. Sensors with defaults of
    // 0.1 s and 2 s give 2 s, the rate at which the slower one is comfortable too.
    SamplingRate slowest = SamplingRate::Fastest;
    bool found = false;
    for (const Quorv::ISensor *sensor : sensors) {
        // A sensor without a usable default period would make the result a rate nobody takes.
        if (!sensor || !IsUsablePeriod(sensor->GetDefaultSamplePeriod()))
            continue;
        found = true;
        const SamplingRate rate = DefaultRateOf(*sensor);
        if (Slower(rate, slowest))
            slowest = rate;
    }
    // Without this flag a system with no usable sensor would return the starting value,
    // SamplingRate::Fastest.
    return found ? slowest : mDefaultCommonSamplingRate;
}

SamplingRate ZExperimentSettings::getFastestCommonSamplingRate() {
    const QVector<SamplingRate> &table = *GetSamplingRates();
    // The common rate can be no faster than the least capable sensor allows, so the search starts
    // at the table's fastest row and takes the slowest of the sensors' fastest rates. Fastest
    // periods of 0.001 s and 0.05 s give 0.05 s, which is 20 Hz.
    SamplingRate result = table.last();
    const bool fastMonitor = CurrentSettingsFastMonitor();
    for (const Quorv::ISensor *sensor : SensorsEnabledAndOn()) {
        if (!sensor)
            continue;
        if (!sensor->IsSensorActive()) {
            qDebug().noquote().nospace() << "getFastestCommonSamplingRate" << " Sensor " << sensor->GetName()
                                         << " skipped";
            continue;
        }
        const double fastest = sensor->GetFastestSamplePeriod(true, fastMonitor);
        // A sensor that reports no usable period sets no limit; it does not pull the result down.
        if (!IsUsablePeriod(fastest))
            continue;
        const SamplingRate rate = FromSeconds(fastest);
        if (Slower(rate, result))
            result = rate;
    }
    return result;
}

SamplingRate ZExperimentSettings::getSlowestCommonSamplingRate() {
    const QVector<SamplingRate> &table = *GetSamplingRates();
    // The mirror image of the fastest limit: from the table's slowest row, 24 h, towards the
    // fastest of the sensors' slowest rates. Slowest periods of 60 s and 10 s give 10 s, since the
    // first sensor can manage that as well.
    SamplingRate result = table.first();
    for (const Quorv::ISensor *sensor : SensorsEnabledAndOn()) {
        if (!sensor)
            continue;
        if (!sensor->IsSensorActive()) {
            qDebug().noquote().nospace() << "getSlowestCommonSamplingRate" << " Sensor " << sensor->GetName()
                                         << " skipped";
            continue;
        }
        // 0 means no limit.
        const double slowest = sensor->GetSlowestSamplePeriod();
        if (!IsUsablePeriod(slowest))
            continue;
        const SamplingRate rate = FromSeconds(slowest);
        if (Slower(result, rate))
            result = rate;
    }
    return result;
}

// Keeps the table rows between the two limits, both included, in table order. Limits of 10 s and
// 20 Hz leave 10 s, 5 s, 2 s, 1, 2, 5, 10 and 20 Hz. If no row fits, the list is empty, and
// GetCanUseCommonSamplingRate then refuses the common rate.
void ZExperimentSettings::UpdateValidCommonSamplingRates() {
    mValidCommonSamplingRates.clear();
    const SamplingRate maximum = GetMaxCommonSamplingRate();
    const SamplingRate minimum = GetMinCommonSamplingRate();
    for (const SamplingRate &row : *GetSamplingRates())
        if (SlowerOrEqual(row, maximum) && SlowerOrEqual(minimum, row))
            mValidCommonSamplingRates.append(row);
}

// Moves the rate into each turned-on sensor's range in turn and tells whether it moved. A rate of
// 30 s with a sensor whose slowest period is 10 s becomes 10 s.
bool ZExperimentSettings::TruncateSamplingRate(const Quorv::SensorCollection &sensors, SamplingRate &rate) {
    const bool fastMonitor = CurrentSettingsFastMonitor();
    bool changed = false;
    for (const Quorv::ISensor *sensor : sensors) {
        if (!sensor || !sensor->IsSensorTurnedOn())
            continue;
        const SamplingRate slowest = FromSeconds(sensor->GetSlowestSamplePeriod());
        const SamplingRate fastest = FromSeconds(sensor->GetFastestSamplePeriod(true, fastMonitor));
        // A slowest period of 0 means the sensor has no lower limit, hence the test of the number
        // before the comparison.
        if (slowest.GetNumber() > 0 && Slower(rate, slowest)) {
            rate = slowest;
            changed = true;
        }
        // Tests the rate as the slow limit may just have left it, so for one sensor the fast limit
        // has the last word.
        if (Slower(fastest, rate)) {
            rate = fastest;
            changed = true;
        }
    }
    return changed;
}

// ---- whether and how the common rate changes ----

bool ZExperimentSettings::GetCanUseCommonSamplingRate() const {
    IExperimentControl *control = ExperimentControl();
    // With this controller option a lone sensor runs at its own rate, however many entries the set
    // holds.
    if (control && control->GetDisableCommonSamplingRateForSingleSensor() && SensorsEnabledAndOn().size() == 1)
        return false;
    // Without a controller nothing can be running, so the state counts as idle.
    const State::Enum state = control ? control->GetState() : State::Idle;
    if (state == State::Waiting || state == State::Playback)
        return false;
    if (mValidCommonSamplingRates.isEmpty())
        return false;
    // One entry has nothing to share a rate with. A set with no entries passes this test.
    return mSensorSettings.size() != 1;
}

void ZExperimentSettings::_SetUseCommonSamplingRate(bool use) {
    if (mUseCommonSamplingRate == use)
        return;
    // Only switching on is subject to conditions; switching off goes through in any state.
    if (use && !GetCanUseCommonSamplingRate())
        return;
    mUseCommonSamplingRate = use;
    // Both choices belong to the mode being left, so they are cleared whichever way the switch
    // goes, and before the event so that listeners see the finished state.
    mTargetSensor = ExperimentUID::Null;
    mActiveSensor = ExperimentUID::Null;
    RaiseSettingsEvent(CommonSamplingRateChangedEvent);
}

void ZExperimentSettings::SetTargetSensor(const ExperimentUID &sensor) {
    // Null clears the target without asking the hardware layer. Any other sensor must be known
    // there and turned on, otherwise the previous target stays.
    if (sensor.IsNull()) {
        mTargetSensor = sensor;
        return;
    }
    const Quorv::IQuorv *hardware = Quorv::Hardware();
    const Quorv::ISensor *found = hardware ? hardware->GetSensor(sensor) : nullptr;
    if (!found || !found->IsSensorTurnedOn())
        return;
    qDebug().noquote().nospace() << "SetTargetSensor" << " : " << found->GetName();
    mTargetSensor = sensor;
}

bool ZExperimentSettings::AllSensorsHaveSameRate(SamplingRate &out) const {
    // With fewer than two entries there is nothing to compare, so the answer is false even for a
    // single entry. The output is written only on success.
    if (mSensorSettings.size() < 2)
        return false;
    const SamplingRate first = mSensorSettings.first()->GetSamplingRate();
    for (const ISensorSettings *entry : mSensorSettings)
        if (!Equals(entry->GetSamplingRate(), first))
            return false;
    out = first;
    return true;
}

// Chooses a new common rate from the number of sensors that are on and the reason for the call,
// sets it, then announces the range on the controller. The sensor may be null; branches that need
// it check for it.
void ZExperimentSettings::AdjustCommonSamplingRate(CommonRateAdjustmentReason::Enum reason,
                                                   Quorv::ISensorInfo *sensor) {
    // Done before the early return below, so the list of valid rates is refreshed even when no
    // sensor is on.
    UpdateValidCommonSamplingRates();
    SamplingRate rate = mCommonSamplingRate;
    const SamplingRate fastest = GetMaxCommonSamplingRate();
    const SamplingRate slowest = GetMinCommonSamplingRate();
    // The slow limit is applied first, so should the limits cross, the fast one wins.
    const auto clamp = [&rate, &fastest, &slowest] {
        if (Slower(rate, slowest))
            rate = slowest;
        if (Slower(fastest, rate))
            rate = fastest;
    };

    // Counts what the hardware layer has enabled and on, which can differ from the number of
    // entries in this set.
    const int active = SensorsEnabledAndOn().size();
    if (active == 0)
        return;
    if (active == 1) {
        // A rate inside the limits is left alone. One outside goes to the sensor's default, not to
        // the nearest limit: at 100 Hz, a sensor limited to 20 Hz with a default period of 0.5 s
        // brings the rate to 0.5 s.
        if (!(SlowerOrEqual(slowest, rate) && SlowerOrEqual(rate, fastest))) {
            // Without a sensor, or one whose default is no period, the limits are all there is.
            if (sensor && IsUsablePeriod(sensor->GetDefaultSamplePeriod()))
                rate = DefaultRateOf(*sensor);
            else
                clamp();
        }
    } else if (reason == CommonRateAdjustmentReason::ActiveSensorCleared) {
        // The rate of the sensor that was active carries over as the common rate, held within the
        // limits. A sensor without an entry here leaves the common rate as it was.
        const auto found = sensor ? mSensorSettings.constFind(sensor->GetEUID()) : mSensorSettings.constEnd();
        if (found != mSensorSettings.constEnd()) {
            rate = (*found)->GetSamplingRate();
            clamp();
        }
    } else if (reason != CommonRateAdjustmentReason::SensorRemovedOrRestored && sensor) {
        // With several sensors on, only the limits of the sensor that caused the call are applied.
        // A common rate of 100 Hz meets a new sensor whose fastest period is 0.1 s and drops to 10
        // Hz. After a removal or restoration the rate is kept.
        const SamplingRate sensorFastest = FromSeconds(sensor->GetFastestSamplePeriod(true, CurrentSettingsFastMonitor()));
        const SamplingRate sensorSlowest = FromSeconds(sensor->GetSlowestSamplePeriod());
        if (Slower(sensorFastest, mCommonSamplingRate))
            rate = sensorFastest;
        // The zero test comes first because a slowest period of 0 means no limit.
        if (sensorSlowest.GetNumber() > 0 && !SlowerOrEqual(sensorSlowest, mCommonSamplingRate))
            rate = sensorSlowest;
    }

    // Setting the rate can run handlers that destroy this set. The limits are held in locals, and
    // the controller is fetched afresh afterwards.
    ZLifetimeGuard::Scope scope(mLifetime);
    SetCommonSamplingRate(rate);
    if (scope.IsObjectDestroyed())
        return;
    IExperimentControl *control = ExperimentControl();
    // Raised on every call that gets this far, whether or not the range differs from before; the
    // arguments are built only if someone listens.
    if (control && control->CommonSamplingRateRangeChangedEvent.GetDelegateCount() != 0) {
        ZCommonSamplingRateRangeEventArgs args(slowest, fastest);
        control->CommonSamplingRateRangeChangedEvent.Raise(*control, args);
    }
}

// Compares settings IDs and not addresses, so another object with the same ID counts as current.
bool ZExperimentSettings::IsCurrentSettings() const {
    IExperimentControl *control = ExperimentControl();
    const IExperimentSettings *current = control ? control->GetCurrentSettings() : nullptr;
    return current && current->GetID() == mSettingsID;
}

// The controller runs an activity with its current settings: their rates stay as they are.
static bool ActivityRunsOnCurrentSettings() {
    IExperimentControl *control = ExperimentControl();
    if (!control)
        return false;
    // Monitoring does not count as such an activity, so the common rate can still be stepped while
    // it runs.
    const State::Enum state = control->GetState();
    if (state != State::Waiting && state != State::Recording && state != State::Playback)
        return false;
    const IExperimentSettings *current = control->GetCurrentSettings();
    const IExperimentSettings *active = control->GetActiveSettings();
    return current && active && current->GetID() == active->GetID();
}

void ZExperimentSettings::StepCommonSamplingRate(bool increase) {
    if (ActivityRunsOnCurrentSettings())
        return;
    SamplingRate rate = mCommonSamplingRate;
    // A copy of the list, so the step does not depend on the member while the rate is being set.
    const QVector<SamplingRate> list = mValidCommonSamplingRates;
    if (increase ? TryIncreaseSamplingRate(list, rate) : TryDecreaseSamplingRate(list, rate))
        SetCommonSamplingRate(rate);
}

bool ZExperimentSettings::CanStepCommonSamplingRate(bool increase) const {
    if (!CanChangeSamplingRate())
        return false;
    // Tries the step on a local copy of the rate, so the question changes nothing. The answer is
    // false at the end of the list in the direction asked.
    SamplingRate rate = mCommonSamplingRate;
    return increase ? TryIncreaseSamplingRate(mValidCommonSamplingRates, rate)
                    : TryDecreaseSamplingRate(mValidCommonSamplingRates, rate);
}

// Refuses while waiting, recording or playing back. When idle, only the controller's current set
// may change its rate; while monitoring, the set's own triggers decide.
bool ZExperimentSettings::CanChangeSamplingRate() const {
    IExperimentControl *control = ExperimentControl();
    if (!control)
        return false;
    switch (control->GetState()) {
    case State::Waiting:
    case State::Recording:
    case State::Playback:
        return false;
    case State::Monitoring:
        // A trigger on a calculation follows the rate it was made with.
        for (const ZTriggerManager *trigger : ZTriggerManager::GetTriggers(GetID()))
            if (trigger->GetHasCalculations())
                return false;
        return true;
    case State::Idle:
        return IsCurrentSettings();
    }
    return false;
}

bool ZExperimentSettings::CanChangeHardwareSamplingRate() const {
    IExperimentControl *control = ExperimentControl();
    if (!control)
        return false;
    switch (control->GetState()) {
    case State::Idle:
        return true;
    // Monitoring permits a change only if the settings being monitored are also the current ones.
    case State::Monitoring: {
        const IExperimentSettings *current = control->GetCurrentSettings();
        const IExperimentSettings *active = control->GetActiveSettings();
        return current && active && current->GetID() == active->GetID();
    }
    case State::Waiting:
    case State::Recording:
    case State::Playback:
        return false;
    }
    return false;
}

// ---- stepping through a list ----

bool ZExperimentSettings::CeilingSamplingRate(const QVector<SamplingRate> &list, SamplingRate &rate) {
    for (int i = 1; i < list.size(); ++i) {
        if (SlowerOrEqual(list.at(i - 1), rate) && SlowerOrEqual(rate, list.at(i))) {
            rate = list.at(i);
            return true;
        }
    }
    return false;
}

bool ZExperimentSettings::FloorSamplingRate(const QVector<SamplingRate> &list, SamplingRate &rate) {
    // The neighbours are converted to the caller's unit, so the result keeps that unit: 90 s
    // between rows of 2 min and 1 min becomes 120 s, not 2 min.
    const ZData::UnitType::Enum unit = rate.GetUnits();
    for (int i = 1; i < list.size(); ++i) {
        SamplingRate slower = list.at(i - 1);
        SamplingRate faster = list.at(i);
        slower.ConvertTo(unit);
        faster.ConvertTo(unit);
        if (SlowerOrEqual(slower, rate) && SlowerOrEqual(rate, faster)) {
            rate = slower;
            return true;
        }
    }
    return false;
}

// A rate equal to a row moves to the row after it, and one strictly between two rows moves to the
// faster: with 1, 2 and 5 Hz, both 2 Hz and 3 Hz give 5 Hz. The last row has no successor and
// gives false.
bool ZExperimentSettings::GetNextSamplingRate(const QVector<SamplingRate> &list, SamplingRate &rate) {
    for (int i = 1; i < list.size(); ++i) {
        if (Equals(list.at(i - 1), rate) || (Slower(list.at(i - 1), rate) && Slower(rate, list.at(i)))) {
            rate = list.at(i);
            return true;
        }
    }
    return false;
}

// The counterpart towards slower rates: with 1, 2 and 5 Hz, both 5 Hz and 3 Hz give 2 Hz.
bool ZExperimentSettings::GetPreviousSamplingRate(const QVector<SamplingRate> &list, SamplingRate &rate) {
    for (int i = 1; i < list.size(); ++i) {
        if (Equals(list.at(i), rate) || (SlowerOrEqual(list.at(i - 1), rate) && SlowerOrEqual(rate, list.at(i)))) {
            rate = list.at(i - 1);
            return true;
        }
    }
    return false;
}

bool ZExperimentSettings::TryIncreaseSamplingRate(const QVector<SamplingRate> &list, SamplingRate &rate) {
    if (list.isEmpty())
        return false;
    // Exact matches must be handled before CeilingSamplingRate. With 1, 2 and 5 Hz and a rate of 2
    // Hz, that function would stop at the pair 1 and 2 and return 2 Hz, so the step would not
    // move.
    for (int i = 0; i < list.size(); ++i) {
        if (Equals(list.at(i), rate)) {
            if (i == list.size() - 1)
                return false;
            rate = list.at(i + 1);
            return true;
        }
    }
    // A rate slower than the whole list enters it at the slowest row, which counts as an increase.
    // A rate beyond the fastest row cannot go up.
    if (Slower(rate, list.first())) {
        rate = list.first();
        return true;
    }
    if (Slower(list.last(), rate))
        return false;
    return CeilingSamplingRate(list, rate);
}

bool ZExperimentSettings::TryDecreaseSamplingRate(const QVector<SamplingRate> &list, SamplingRate &rate) {
    if (list.isEmpty())
        return false;
    // A rate equal to a row goes to the row before it, and the first row refuses. Left to
    // FloorSamplingRate, the first row would be returned unchanged as a successful step.
    for (int i = list.size() - 1; i >= 0; --i) {
        if (Equals(list.at(i), rate)) {
            if (i == 0)
                return false;
            rate = list.at(i - 1);
            return true;
        }
    }
    if (Slower(rate, list.first()))
        return false;
    // A rate faster than the whole list enters it at the fastest row. One slower than the list has
    // been refused just above.
    if (Slower(list.last(), rate)) {
        rate = list.last();
        return true;
    }
    return FloorSamplingRate(list, rate);
}
