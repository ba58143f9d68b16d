#pragma once

#include "experimentcontrol/ZTrigger.h"

class ZTriggerManager;
namespace Quorv {
class IFrameMode;
class IMeasurement;
class ISensor;
} // namespace Quorv

// The trigger carried out by the interface hardware: each setting goes on to the hardware layer's
// trigger state, which frames the samples around the moment its source passes the level, and the
// frame mode to the bundles that show the triggered data. One exists at a time, owned by the
// trigger managers together; GUI thread.
class ZTriggerInTheBox : public ZTrigger {
public:
    // Takes the manager's settings (restarting the hardware's sampling); the manager is kept, not
    // owned.
    explicit ZTriggerInTheBox(ZTriggerManager *manager);
    // The hardware goes back to no trigger, without a source.
    ~ZTriggerInTheBox() override;

    // The hardware's sampling stops for the changes in between and starts again at the end.
    int BeginTriggerUpdate() override;
    int EndTriggerUpdate() override;
    int SetActive(bool active) override;
    int SetOneShot(bool oneShot) override;
    // To the bundles only: the trigger's own frame mode stays.
    int SetFrameMode(ZData::FrameMode::Enum mode) override;
    // The level reaches the hardware in its measurement's unit; 7 when refused.
    int SetValueThreshold(const ZPhysicalQuantity &threshold) override;
    int SetBehavior(ZData::TriggerMode::Enum mode) override;
    int SetKeepPreTriggeredData(bool keep) override;
    // The sizes in seconds; refused, as plain numbers (3), refused again 7. The stored lengths stay:
    // the manager keeps them.
    int SetDataLength(const Conditions::ConditionBuffers &lengths) override;
    int AddGatedDataSource(ZData::IDataBundle *bundle) override;
    int SetSamplingRate(const SamplingRate &rate) override;
    int SetSwitchingDataSource(ZData::IDataBundle *bundle, unsigned input) override;
    void Clone(const ZCondition &other) override;

    // The hardware measurement behind the switching input, found through the repository; null
    // for a calculation, an unbound measurement or no switching bundle.
    Quorv::IMeasurement *GetSourceMeasurement() const {
        Quorv::IMeasurement *measurement = nullptr;
        GetQuorvMeasurement(mSwitchingBundle, int(mSwitchingInput), measurement);
        return measurement;
    }

    bool WasSampling() const { return mWasSampling; }

protected:
    // The hardware loses its source with the switching bundle.
    void ForgetBundle(ZData::IDataBundle *bundle) override;

private:
    static Quorv::IFrameMode *State();
    Quorv::ISensor *GetSourceSensor() const;

    ZTriggerManager *mManager; // not owned
    bool mWasSampling = false;
};
