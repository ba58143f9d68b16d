#include "experimentcontrol/ZTrigger.h"

#include "base/core/IExperimentControl.h"
#include "base/events/ZTwoArgDelegate.h"
#include "data/bundles/IDataBundle.h"
#include "data/bundles/ZDataBundleEventArgs.h"

namespace {
using DeletedDelegate =
    ZTwoArgDelegate<ZTrigger, ZTrigger, ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &>;
} // namespace

ZTrigger::ZTrigger() = default;

ZTrigger::~ZTrigger() = default; // the handler host leaves the bundles' events

int ZTrigger::SetSwitchingDataSource(ZData::IDataBundle *bundle, unsigned input) {
    mSwitchingBundle = bundle;
    mSwitchingInput = input;
    WatchBundles();
    return ExperimentControls::Error::Ok;
}

int ZTrigger::AddGatedDataSource(ZData::IDataBundle *bundle) {
    if (bundle && !mGatedBundles.contains(bundle))
        mGatedBundles.append(bundle);
    WatchBundles();
    return ExperimentControls::Error::Ok;
}

int ZTrigger::RemoveGatedDataSource(ZData::IDataBundle *bundle) {
    mGatedBundles.removeAll(bundle);
    WatchBundles();
    return ExperimentControls::Error::Ok;
}

void ZTrigger::Clone(const ZCondition &other) {
    ZCondition::Clone(other);
    if (const auto *trigger = dynamic_cast<const ZTrigger *>(&other)) {
        mSwitchingBundle = trigger->mSwitchingBundle;
        mSwitchingInput = trigger->mSwitchingInput;
        mGatedBundles = trigger->mGatedBundles;
        mParticipatingSensors = trigger->mParticipatingSensors;
        WatchBundles();
    }
}

void ZTrigger::WatchBundles() {
    std::set<ZData::IDataBundle *> named(mGatedBundles.cbegin(), mGatedBundles.cend());
    if (mSwitchingBundle)
        named.insert(mSwitchingBundle);
    const DeletedDelegate deleted(this, &ZTrigger::OnBundleDeleted);
    for (ZData::IDataBundle *bundle : mWatchedBundles)
        if (named.count(bundle) == 0)
            bundle->BundleDeleted.RemoveDelegate(deleted);
    for (ZData::IDataBundle *bundle : named)
        if (mWatchedBundles.count(bundle) == 0)
            bundle->BundleDeleted.AddDelegate(deleted);
    mWatchedBundles = std::move(named);
}

void ZTrigger::ForgetBundle(ZData::IDataBundle *bundle) {
    if (mSwitchingBundle == bundle)
        mSwitchingBundle = nullptr;
    mGatedBundles.removeAll(bundle);
}

void ZTrigger::OnBundleDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &) {
    // The bundle's event list is being raised: leave it alone, it goes with the bundle.
    mWatchedBundles.erase(&bundle);
    ForgetBundle(&bundle);
    WatchBundles();
}
