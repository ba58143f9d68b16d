#pragma once

#include "experimentcontrol/ZTrigger.h"

#include "base/threads/ZThreadHandOver.h"
#include "data/bundles/IDataBundle.h"

#include <memory>
#include <mutex>

class ConditionTester;
class ZFrameControl;
class ZTriggerManager;

// The software form of a trigger manager: copies the manager's settings, hands them to the frame
// control of the manager's current run, and decides for each new value of the watched input whether
// the trigger fires, through the value tester of its mode. Owned by its manager; made and changed
// on the GUI thread. Test and Trigger run where the data changes arrive, possibly another thread:
// the tester and what Test reads of the settings sit under a lock, and the triggered event is
// handed over to the GUI thread.
class ZSoftTrigger : public ZTrigger, public ZData::IDataBundleOwner {
public:
    ZSoftTrigger(ZTriggerManager *manager, ZFrameControl *frameControl);
    ~ZSoftTrigger() override;

    bool CheckIntegrity() const override { return true; }
    int SetActive(bool active) override;
    int SetOneShot(bool oneShot) override;
    int SetFrameMode(ZData::FrameMode::Enum mode) override;
    int SetValueThreshold(const ZPhysicalQuantity &threshold) override;
    int SetBehavior(ZData::TriggerMode::Enum mode) override;
    int AddGatedDataSource(ZData::IDataBundle *bundle) override;
    int RemoveGatedDataSource(ZData::IDataBundle *bundle) override;
    // Tests input 1 of the bundle, whatever input is asked for: the watched input of a frame.
    int SetSwitchingDataSource(ZData::IDataBundle *bundle, unsigned input) override;
    int SetSamplingRate(const SamplingRate &rate) override;
    bool Test(const ZDataValue &value) override;
    int SetDataLength(const Conditions::ConditionBuffers &lengths) override;
    void Trigger(double value) override;
    void Clone(const ZCondition &source) override;
    void StartTesting() override {}
    // The tester goes: an active trigger passes no further value.
    void StopTesting() override;

    QString GetBundleOwnerDescription() const override;

    ZFrameControl *GetFrameControl() const { return mFrameControl; }
    ZTriggerManager *GetManager() const { return mManager; }
    // The tester's class, for the log and the tests; empty without one.
    QString GetTesterName() const;

private:
    void InstallTester(std::unique_ptr<ConditionTester> tester);

    ZFrameControl *mFrameControl; // not owned: the manager owns it
    ZTriggerManager *mManager;    // not owned
    // Guards the tester and the copies of the settings that Test and Trigger read.
    mutable std::mutex mMutex;
    std::unique_ptr<ConditionTester> mTester;
    bool mTestActive = false;
    bool mTestOneShot = false;
    // Brings the triggered event to the thread that made the trigger; declared last, so it closes
    // (dropping what is queued) before anything else goes.
    ZThreadHandOver mHandOver;
};
