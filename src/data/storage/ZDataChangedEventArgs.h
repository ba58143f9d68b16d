#pragma once

#include "base/events/ZEventArgs.h"
#include "data/core/ZDataDefs.h"

#include <QtGlobal>

namespace ZData {

// What changed in a data set: the first and last index (inclusive; both all bits set for the whole
// set), what happened, and four flags: live (the change comes from data collection), switching (the
// owner is switching from the pre-start recording mode), dependent-only (only dependent values were
// written) and replay (the replay position moved).
class ZDataChangedEventArgs : public ZEventArgs {
public:
    static constexpr quint32 sWholeSet = 0xFFFFFFFFu;

    ZDataChangedEventArgs(quint32 begin, quint32 end, DataValueChangeAction::Enum action, bool live = false,
                          bool switching = false, bool dependentOnly = false, bool replay = false)
        : mBeginIndex(begin)
        , mEndIndex(end)
        , mAction(action)
        , mLive(live)
        , mSwitching(switching)
        , mDependentOnly(dependentOnly)
        , mReplay(replay) {}

    quint32 GetBeginIndex() const { return mBeginIndex; }
    quint32 GetEndIndex() const { return mEndIndex; }
    DataValueChangeAction::Enum GetAction() const { return mAction; }
    bool IsLive() const { return mLive; }
    bool IsSwitching() const { return mSwitching; }
    bool IsDependentOnly() const { return mDependentOnly; }
    bool IsReplay() const { return mReplay; }

private:
    quint32 mBeginIndex;
    quint32 mEndIndex;
    DataValueChangeAction::Enum mAction;
    bool mLive;
    bool mSwitching;
    bool mDependentOnly;
    bool mReplay;
};

} // namespace ZData
