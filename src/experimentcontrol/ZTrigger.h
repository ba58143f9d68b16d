#pragma once

#include "experimentcontrol/ZCondition.h"

#include "hardware/core/QuorvTypes.h"

#include <QList>

#include <set>

namespace ZData {
class IDataBundle;
class ZDataBundleDeletedEventArgs;
} // namespace ZData

// A condition that frames data: it watches one input of a switching bundle and frames the gated
// bundles with it. The bundles are not owned: the trigger follows each one's deletion and forgets
// it then, so a bundle may go while a trigger still names it. Base of the trigger manager, the
// soft trigger and the hardware trigger; GUI thread.
class ZTrigger : public ZCondition {
public:
    ZTrigger();
    ~ZTrigger() override;

    // Ignored, with nothing changed, for the bundle and input already set and for a source that
    // is neither a hardware sensor's on `input` nor a calculation on input 1 (a null bundle too).
    virtual int SetSwitchingDataSource(ZData::IDataBundle *bundle, unsigned input);
    virtual int AddGatedDataSource(ZData::IDataBundle *bundle);
    virtual int RemoveGatedDataSource(ZData::IDataBundle *bundle);
    // Testing starts with the trigger's implementation; the base has none.
    virtual void StartTesting() {}
    virtual void StopTesting() {}

    // The switching bundle and input, as one call; Ok.
    int GetSwitchingDataSource(ZData::IDataBundle *&bundle, unsigned &input) const;
    // Every bundle the trigger names: the switching bundle first, when there is one, then the
    // gated bundles in the order they were added.
    QList<ZData::IDataBundle *> GetDataSources() const;
    ZData::IDataBundle *GetSwitchingBundle() const { return mSwitchingBundle; }
    unsigned GetSwitchingInput() const { return mSwitchingInput; }
    QList<ZData::IDataBundle *> GetGatedDataSources() const { return mGatedBundles; }
    Quorv::SensorCollection GetParticipatingSensors() const { return mParticipatingSensors; }
    void SetParticipatingSensors(const Quorv::SensorCollection &sensors) { mParticipatingSensors = sensors; }
    // The hardware sensors whose data the trigger reads, each once, in the order first met: behind
    // the switching input and input 0 of the switching bundle and the calculation on its switching
    // input, then behind each gated bundle's input 1 and the calculation on its switching input.
    // Runs after every change of the bundles.
    virtual void UpdateParticipatingSensors();

    // The hardware measurement behind a bundle's input, found through the repository: Ignored for
    // a null bundle, InvalidParameterValue when the input reads no sensor measurement the
    // repository holds, NotSupported when that one is bound to no hardware. `out` is null unless
    // the answer is Ok.
    int GetQuorvMeasurement(ZData::IDataBundle *bundle, int input, Quorv::IMeasurement *&out) const;
    // The sensor of that measurement, with the same answers.
    int GetQuorvSensor(ZData::IDataBundle *bundle, int input, Quorv::ISensor *&out) const;
    // Whether the switching bundle's input 0 or switching input, or a gated bundle's switching
    // input, reads a calculation; kept with every change of the bundles. A trigger on a
    // calculation keeps the sampling rate it was made with.
    bool GetHasCalculations() const { return mHasCalculations; }

    // Copies the condition settings, the data sources and the participating sensors.
    void Clone(const ZCondition &other) override;

protected:
    // The gated bundles only, without telling them: what a reset forgets.
    void ClearGatedDataSources() {
        mGatedBundles.clear();
        WatchBundles();
    }
    // A named bundle is being deleted: it is no longer the switching or a gated bundle. The
    // bundle is half destroyed: an override may compare its address, never call it.
    virtual void ForgetBundle(ZData::IDataBundle *bundle);
    // Follows the deletion of exactly the bundles the trigger names; after every change to them.
    void WatchBundles();
    void UpdateHasCalculationsFlag();

    ZData::IDataBundle *mSwitchingBundle = nullptr; // not owned
    unsigned mSwitchingInput = 1;
    QList<ZData::IDataBundle *> mGatedBundles; // not owned
    Quorv::SensorCollection mParticipatingSensors;
    bool mHasCalculations = false;

private:
    void OnBundleDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &args);
    std::set<ZData::IDataBundle *> mWatchedBundles; // subscribed to their deletion
};
