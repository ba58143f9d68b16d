/*
 * Holds a trigger's bundle pointers together with what is derived from them: the deletion
 * subscriptions, the list of sensors and the calculation flag. Setting the switching bundle, or
 * adding or removing a gated one, changes the pointers first and then refreshes all three, since
 * the refreshes read the pointers. Sensors are found directly behind the inputs and through the
 * dependencies of calculations. When a bundle is deleted, OnBundleDeleted takes it out of the
 * watched set, ForgetBundle drops its pointers and rebuilds list and flag from the rest, and
 * WatchBundles brings the subscriptions into line.
 */
#include "experimentcontrol/ZTrigger.h"

#include "base/core/IExperimentControl.h"
#include "base/events/ZTwoArgDelegate.h"
#include "data/bundles/IDataBundle.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/analysis/ZCalculationMeasurement.h"
#include "data/core/IRepository.h"
#include "data/measurements/ISensorMeasurement.h"
#include "hardware/sensors/IMeasurement.h"

#include <QDebug>

namespace {
using DeletedDelegate =
    ZTwoArgDelegate<ZTrigger, ZTrigger, ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &>;

// Null is skipped, so callers pass SensorBehind's answer unchecked. Sensors keep the order in
// which they were first met.
void AddOnce(Quorv::SensorCollection &sensors, Quorv::ISensor *sensor) {
    if (sensor && !sensors.contains(sensor))
        sensors.append(sensor);
}

// A null source gives null as well, since dynamic_cast of a null pointer is null.
Quorv::ISensor *SensorBehind(ZData::IDataSource *source) {
    auto *measurement = dynamic_cast<ZData::ISensorMeasurement *>(source);
    return measurement ? measurement->GetSensor() : nullptr;
}

// The sensors a calculation on that input reads, through every calculation it reads in turn.
void AddCalculationSensors(Quorv::SensorCollection &sensors, ZData::IDataBundle *bundle, unsigned input) {
    const auto *calculation = dynamic_cast<const ZCalculationMeasurement *>(bundle->GetDataSourceAccess(input));
    ZData::IRepository *repository = ZData::Repository();
    if (!calculation || !repository)
        return;
    QList<ZDataToken> tokens;
    calculation->GetCalculationDependecyTokens(true, false, tokens);
    // A dependency without a sensor measurement behind it adds nothing.
    for (const ZDataToken &token : std::as_const(tokens))
        AddOnce(sensors, SensorBehind(repository->GetDataSource(token.GetDataSourceID())));
}

// False for a null bundle or an input without a source, so callers need not check first.
bool ReadsCalculation(const ZData::IDataBundle *bundle, unsigned input) {
    const ZData::IDataSource *source = bundle ? bundle->GetDataSourceAccess(input) : nullptr;
    return source && source->GetDataSourceType() == ZData::DataSourceType::Calculation;
}

} // namespace

ZTrigger::ZTrigger() = default;

ZTrigger::~ZTrigger() = default; // the handler host leaves the bundles' events

int ZTrigger::SetSwitchingDataSource(ZData::IDataBundle *bundle, unsigned input) {
    // A new trigger holds a null bundle and input 1: a null bundle with input 1 is turned away
    // here, one with input 2 by the source check below.
    if (bundle == mSwitchingBundle && input == mSwitchingInput)
        return ExperimentControls::Error::Ignored;
    // Only values that arrive while a run records can decide: a sensor's, or a calculation's
    // over them. A user-entered or imported column, or no bundle at all, is turned away.
    Quorv::ISensor *sensor = nullptr;
    // The result code is not needed: `sensor` stays null unless the answer is Ok.
    GetQuorvSensor(bundle, int(input), sensor);
    if (!sensor && !ReadsCalculation(bundle, 1)) {
        qWarning() << "ZTrigger::SetSwitchingDataSource: neither a sensor nor a calculation behind input" << input;
        return ExperimentControls::Error::Ignored;
    }
    // The bundle cannot be null from here on, as a null one has neither a sensor nor a
    // calculation.
    mSwitchingBundle = bundle;
    mSwitchingInput = input;
    WatchBundles();
    bundle->SetFrameMode(mFrameMode); // the bundle frames as the condition does
    UpdateParticipatingSensors();
    UpdateHasCalculationsFlag();
    // Raised last, so whoever is told finds subscriptions, sensors and flag already matching the
    // new bundle.
    OnChanged();
    return ExperimentControls::Error::Ok;
}

int ZTrigger::GetSwitchingDataSource(ZData::IDataBundle *&bundle, unsigned &input) const {
    bundle = mSwitchingBundle;
    input = mSwitchingInput;
    return ExperimentControls::Error::Ok;
}

QList<ZData::IDataBundle *> ZTrigger::GetDataSources() const {
    QList<ZData::IDataBundle *> bundles;
    if (mSwitchingBundle)
        bundles << mSwitchingBundle;
    // A bundle that is both switching and gated is listed twice.
    return bundles + mGatedBundles;
}

// A null or repeated bundle leaves the list as it is; the answer is Ok all the same.
int ZTrigger::AddGatedDataSource(ZData::IDataBundle *bundle) {
    if (bundle && !mGatedBundles.contains(bundle))
        mGatedBundles.append(bundle);
    WatchBundles();
    UpdateParticipatingSensors();
    UpdateHasCalculationsFlag();
    return ExperimentControls::Error::Ok;
}

int ZTrigger::RemoveGatedDataSource(ZData::IDataBundle *bundle) {
    mGatedBundles.removeAll(bundle);
    // A bundle that is also the switching bundle stays watched.
    WatchBundles();
    UpdateParticipatingSensors();
    UpdateHasCalculationsFlag();
    return ExperimentControls::Error::Ok;
}

// Built afresh each time, replacing a list given through SetParticipatingSensors. With sensor A on
// the switching input, B on input 0 and A again behind a gated bundle, the result is A, B.
void ZTrigger::UpdateParticipatingSensors() {
    Quorv::SensorCollection sensors;
    if (mSwitchingBundle) {
        AddOnce(sensors, SensorBehind(mSwitchingBundle->GetDataSourceAccess(mSwitchingInput)));
        AddOnce(sensors, SensorBehind(mSwitchingBundle->GetDataSourceAccess(0)));
        AddCalculationSensors(sensors, mSwitchingBundle, mSwitchingInput);
    }
    for (ZData::IDataBundle *bundle : std::as_const(mGatedBundles)) {
        AddOnce(sensors, SensorBehind(bundle->GetDataSourceAccess(1)));
        AddCalculationSensors(sensors, bundle, mSwitchingInput);
    }
    mParticipatingSensors = sensors;
}

int ZTrigger::GetQuorvMeasurement(ZData::IDataBundle *bundle, int input, Quorv::IMeasurement *&out) const {
    out = nullptr;
    if (!bundle)
        return ExperimentControls::Error::Ignored;
    // A negative input must not reach the cast: -1 would turn into the largest unsigned number. It
    // is treated as an input without a source and ends in InvalidParameterValue.
    const ZData::IDataSource *source = input >= 0 ? bundle->GetDataSourceAccess(unsigned(input)) : nullptr;
    ZData::IRepository *repository = ZData::Repository();
    if (!source || !repository || source->GetDataSourceID().IsNull())
        return ExperimentControls::Error::InvalidParameterValue;
    // The repository's own measurement of that ID: a bundle may still read one it has let go.
    const auto *measurement =
        dynamic_cast<const ZData::ISensorMeasurement *>(repository->GetDataSource(source->GetDataSourceID()));
    if (!measurement)
        return ExperimentControls::Error::InvalidParameterValue;
    out = measurement->GetMeasurement();
    return out ? ExperimentControls::Error::Ok : ExperimentControls::Error::NotSupported;
}

int ZTrigger::GetQuorvSensor(ZData::IDataBundle *bundle, int input, Quorv::ISensor *&out) const {
    out = nullptr;
    Quorv::IMeasurement *measurement = nullptr;
    const int result = GetQuorvMeasurement(bundle, input, measurement);
    // Ok guarantees a measurement that is not null. The sensor itself is not checked, which is why
    // SetSwitchingDataSource looks at the pointer and not at the code.
    if (result == ExperimentControls::Error::Ok)
        out = measurement->GetSensor();
    return result;
}

void ZTrigger::UpdateHasCalculationsFlag() {
    // Worked out from scratch, so the flag falls back to false once the last bundle reading a
    // calculation is gone.
    bool calculations = mSwitchingBundle && (ReadsCalculation(mSwitchingBundle, 0) ||
                                             ReadsCalculation(mSwitchingBundle, mSwitchingInput));
    for (const ZData::IDataBundle *bundle : std::as_const(mGatedBundles))
        calculations = calculations || ReadsCalculation(bundle, mSwitchingInput);
    mHasCalculations = calculations;
}

void ZTrigger::Clone(const ZCondition &other) {
    ZCondition::Clone(other);
    // A source that is not a ZTrigger leaves this trigger's bundles as they were. Sensors and flag
    // are copied, not worked out again, so a list set by hand on the source survives.
    if (const auto *trigger = dynamic_cast<const ZTrigger *>(&other)) {
        mSwitchingBundle = trigger->mSwitchingBundle;
        mSwitchingInput = trigger->mSwitchingInput;
        mGatedBundles = trigger->mGatedBundles;
        mParticipatingSensors = trigger->mParticipatingSensors;
        mHasCalculations = trigger->mHasCalculations;
        // Subscriptions belong to each trigger and are not copied: this one has to follow the
        // copied bundles itself and leave those it no longer names.
        WatchBundles();
    }
}

// Compares the bundles named now with those watched so far. With A and B watched and B and C
// named, A is left, B is untouched and C is joined. The set holds a bundle once, so one that is
// both switching and gated gets a single subscription.
void ZTrigger::WatchBundles() {
    std::set<ZData::IDataBundle *> named(mGatedBundles.cbegin(), mGatedBundles.cend());
    if (mSwitchingBundle)
        named.insert(mSwitchingBundle);
    const DeletedDelegate deleted(this, &ZTrigger::OnBundleDeleted);
    // This calls into bundles that are no longer named, so they must still exist: a deleted bundle
    // has to be out of mWatchedBundles before this runs.
    for (ZData::IDataBundle *bundle : mWatchedBundles)
        if (named.count(bundle) == 0)
            bundle->BundleDeleted.RemoveDelegate(deleted);
    for (ZData::IDataBundle *bundle : named)
        if (mWatchedBundles.count(bundle) == 0)
            bundle->BundleDeleted.AddDelegate(deleted);
    mWatchedBundles = std::move(named);
}

void ZTrigger::ForgetBundle(ZData::IDataBundle *bundle) {
    // mSwitchingInput keeps its value, because the gated bundles are still read on that input.
    if (mSwitchingBundle == bundle)
        mSwitchingBundle = nullptr;
    mGatedBundles.removeAll(bundle);
    // Only the bundles left are asked: the one going is half destroyed.
    UpdateParticipatingSensors();
    UpdateHasCalculationsFlag();
}

void ZTrigger::OnBundleDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &) {
    // The bundle's event list is being raised: leave it alone, it goes with the bundle.
    mWatchedBundles.erase(&bundle);
    ForgetBundle(&bundle);
    // The deleted bundle is now neither watched nor named, so it is not called. An override of
    // ForgetBundle must still run the base version: a pointer left behind would be subscribed to
    // again here.
    WatchBundles();
}
