#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEvent.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZNullTypelist.h"
#include "data/core/ZDataDefs.h"

#include <QList>

#include <map>
#include <memory>

class IBundleDetail;
class SoftTriggerAdapter;
class ZDataInput;
class ZFrameAdapter;
class ZTimer;
class ZTimerElapsedEventArgs;
namespace Conditions {
class ICondition;
class ZConditionTriggeredEventArgs;
} // namespace Conditions
namespace ZData {
class IDataBundle;
class IDataRead;
} // namespace ZData

// Triggered recording's frames: puts a soft-trigger adapter into the trigger input's chain and a
// frame adapter into every input of every linked bundle, activates the frames when the condition
// fires and announces, one event-loop turn after the last frame ended, that every frame is
// complete. Bundles and condition are not owned; the adapters belong to the chains they stand in.
// GUI thread only.
class ZFrameControl : public ZEventHandlerHost {
public:
    ZFrameControl();
    ~ZFrameControl() override;
    ZFrameControl(const ZFrameControl &) = delete;
    ZFrameControl &operator=(const ZFrameControl &) = delete;

    bool IsActive() const { return mActive; }
    void SetActive(bool active);
    void SetTrigger(ZData::IDataBundle *bundle, unsigned input, Conditions::ICondition &condition);
    SoftTriggerAdapter *SetTrigger(ZDataInput *input, Conditions::ICondition &condition);
    void ClearTrigger();
    void ClearTrigger(ZDataInput *input);
    void AddLinkedBundle(ZData::IDataBundle *bundle);
    void AddLinkedBundle(IBundleDetail *bundle);
    void RemoveLinkedBundle(ZData::IDataBundle *bundle);
    void RemoveLinkedBundle(IBundleDetail *bundle);
    void RemoveAllLinkedBundles();
    void AddAllBundleFrameAdapters();
    void AddBundleFrameAdapters(IBundleDetail *bundle);
    void RemoveAllBundleFrameAdapters();
    void RemoveBundleFrameAdapters(IBundleDetail *bundle);
    void SetFrameMode(ZData::FrameMode::Enum mode);
    ZData::FrameMode::Enum GetFrameMode() const { return mFrameMode; }
    // Lengths before and after the trigger in the independent axis's unit; refused (kept) when
    // either is negative or not finite.
    void SetFrameSize(double pre, double post);
    double GetPreTriggerLength() const { return mPre; }
    double GetPostTriggerLength() const { return mPost; }
    void UpdateFrameAdapters();

    SoftTriggerAdapter *GetSoftTriggerAdapter() const { return mSoftTrigger; }
    const QList<ZFrameAdapter *> &GetFrameAdapters() const { return mFrameAdapters; }
    bool IsBundleLinked(const ExperimentUID &bundle) const { return mLinked.count(bundle) != 0; }
    ExperimentUID GetTriggerBundleID() const { return mTriggerBundle; }
    unsigned GetTriggerInputIndex() const { return mTriggerInput; }

    // Every frame of the linked bundles is complete.
    ZEvent<ZFrameControl &, ZNullTypelist> FrameComplete;

    void OnFrameCompletionTimerElapsed(ZTimer &timer, ZTimerElapsedEventArgs &args);
    void OnBundleDeleted(IBundleDetail &bundle);
    void OnTriggered(Conditions::ICondition &condition, Conditions::ZConditionTriggeredEventArgs &args);
    void OnSoftTriggerAdapterDeleted(SoftTriggerAdapter &adapter);
    void OnFrameEnd(ZData::IDataRead &adapter);
    void OnFrameAdapterDeleted(ZFrameAdapter &adapter);

private:
    static constexpr unsigned NoInput = 0xFFFFFFFFu;

    void ForgetTrigger();

    bool mActive = true;
    SoftTriggerAdapter *mSoftTrigger = nullptr;   // not owned: the trigger input's chain has it
    std::map<ExperimentUID, IBundleDetail *> mLinked; // not owned
    QList<ZFrameAdapter *> mFrameAdapters;          // not owned: each input's chain has its own
    ExperimentUID mTriggerBundle;
    unsigned mTriggerInput = NoInput;
    Conditions::ICondition *mCondition = nullptr; // not owned
    double mPre = 0.0;
    double mPost = 10.0;
    ZData::FrameMode::Enum mFrameMode = ZData::FrameMode::Off;
    std::unique_ptr<ZTimer> mCompletionTimer;
};
