#pragma once

#include "experimentcontrol/ZTrigger.h"

class ZTriggerManager;
namespace Quorv {
class IMeasurement;
}

// The trigger carried out by the interface hardware: every setting goes to the hardware layer's
// trigger state, which frames the samples around the moment its source passes the level. One
// exists at a time, owned by the trigger managers together; GUI thread.
class ZTriggerInTheBox : public ZTrigger {
public:
    // Takes the manager's settings; the manager is not kept.
    explicit ZTriggerInTheBox(ZTriggerManager *manager);
    ~ZTriggerInTheBox() override;

    // Several changes go to the hardware at once, at the end of the bracket.
    int BeginTriggerUpdate() override;
    int EndTriggerUpdate() override;
    int SetActive(bool active) override;
    int SetOneShot(bool oneShot) override;
    int SetFrameMode(ZData::FrameMode::Enum mode) override;
    int SetValueThreshold(const ZPhysicalQuantity &threshold) override;
    int SetBehavior(ZData::TriggerMode::Enum mode) override;
    int SetKeepPreTriggeredData(bool keep) override;
    int SetDataLength(const Conditions::ConditionBuffers &lengths) override;
    int SetSamplingRate(const SamplingRate &rate) override;
    int SetSwitchingDataSource(ZData::IDataBundle *bundle, unsigned input) override;
    void Clone(const ZCondition &other) override;

    // The hardware measurement behind a bundle's input; null for a calculation or an unbound one.
    static Quorv::IMeasurement *MeasurementOf(ZData::IDataBundle *bundle, unsigned input);
    Quorv::IMeasurement *GetSourceMeasurement() const {
        return MeasurementOf(mSwitchingBundle, mSwitchingInput);
    }

private:
    // The whole trigger state to the hardware layer, unless a bracket holds it back.
    void Apply();

    bool mInUpdate = false;
};
