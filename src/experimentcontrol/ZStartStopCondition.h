#pragma once

#include "experimentcontrol/ConditionTesters.h"
#include "experimentcontrol/ZCondition.h"

#include "base/threads/ZThreadHandOver.h"
#include "data/bundles/IDataBundle.h"

#include <memory>
#include <mutex>

namespace ZData {
class IDataBundle2D;
class ZDataSourceReplacedEventArgs;
} // namespace ZData

// The start or stop condition of a settings set. Testing gives it a value tester for its behaviour
// at its level (threshold less offset, in the unit the values reach the bundle in) and a test
// bundle of its own that reads its data source's new values through a ConditionTesterAdapter; the
// first value that meets the tester fires the condition once, through Trigger, which ends the
// testing. Owned by its settings set; made, started and stopped on the GUI thread. Test and Trigger
// run where the data changes arrive, possibly another thread: the tester sits under a lock, and the
// triggered event is handed over to the thread that made the condition.
class ZStartStopCondition : public ZCondition, public ZData::IDataBundleOwner {
public:
    // Null data source, one-shot.
    ZStartStopCondition();
    ~ZStartStopCondition() override;

    // An active condition that compares against a level needs a finite one: a NaN level would meet
    // IsAbove at once and never meet the others.
    bool CheckIntegrity() const override;
    // Made inactive, it passes no further value.
    int SetActive(bool active) override;
    // Always one-shot: NotSupported.
    int SetOneShot(bool oneShot) override;
    // The tester's answer; false while not testing and once fired.
    bool Test(const ZDataValue &value) override;
    // At most once per testing: ends the testing, then raises the triggered event with the value on
    // the condition's own thread.
    void Trigger(double value) override;
    // The stored threshold follows the source into its new default unit.
    void OnDataUnitsChanged(ZData::IDataSource &source, ZData::ZUnitChangedEventArgs &args) override;

    // Nothing for an inactive condition.
    void StartTesting();
    // The tester and the test bundle go whenever there are any; an active condition is made
    // inactive: a condition fires once per recording.
    void StopTesting();
    bool IsTesting() const;
    // The level the tester compares with; empty while not testing.
    ZDataValue GetTestLevel() const;
    ZData::IDataBundle2D *GetTestBundle() const { return mTestBundle; }

    QString GetBundleOwnerDescription() const override;
    void OnDataSourceReplaced(ZData::IRepository &repository, ZData::ZDataSourceReplacedEventArgs &args);

private:
    void ReleaseTestBundle();

    ZData::IDataBundle2D *mTestBundle = nullptr; // given back to the repository, not deleted
    ZData::IRepository *mReplacedRepository = nullptr;
    // Guards the tester and the fired flag against the thread the data arrives on.
    mutable std::mutex mMutex;
    std::unique_ptr<ConditionTester> mTester;
    // Immediate tests no value: it is testing without a tester.
    bool mTestingImmediate = false;
    // Set by the first Trigger of a testing (and by StopTesting): later ones do nothing.
    bool mFired = false;
    // Counts the testings started and stopped, so a late triggered event of an old one is dropped.
    quint64 mTesting = 0;
    // Declared last, so it closes (dropping what is queued) before anything else goes.
    ZThreadHandOver mHandOver;
};
