#pragma once

#include "SelectionTestSupport.h"
#include "StatsTestSupport.h"

#include "data/analysis/ZSelectionManager.h"
#include "data/analysis/ZSelectionThread.h"

#include "base/support/EventLoopHelpers.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <memory>

// The GUI thread with a message queue, a fresh manager with one scope, a user selection on the x
// data (token 1) and one on the y data (token 2), and fake x and y readers. Results are followed
// through the scope's updated events.
class SelectionThreadHarness {
public:
    static inline const ExperimentUID sScope{QUuid("{5c0be000-0000-4000-8000-0000000000b1}")};

    SelectionThreadHarness() {
        mQueue = std::make_unique<ThreadWithMessageQueue>();
        (*mQueue)->AdoptThread(QThread::currentThread());
        ZSelectionManager::Shutdown();
        ZSelectionManager::Initialize();
        mManager = ZSelectionManager::Instance();
        mManager->CreateSelectionScope(sScope);
        mRecorder.Listen(*mManager->GetSelectionScope(sScope));
        mXID = mManager->CreateSelection(SelectionTestToken(1), sScope, false);
        mYID = mManager->CreateSelection(SelectionTestToken(2), sScope, false);
    }
    ~SelectionThreadHarness() {
        ZSelectionManager::Shutdown();
        ProcessPostedEvents();
    }

    ZSelection First(double low, double high) const {
        ZSelection s = mManager->GetSelection(mXID);
        s.SetDataRange(ZDataValue(low), ZDataValue(high));
        return s;
    }
    ZSelection Second(double low, double high) const {
        ZSelection s = mManager->GetSelection(mYID);
        s.SetDataRange(ZDataValue(low), ZDataValue(high));
        return s;
    }
    ZSelectionThread *Thread() const {
        ZSelectionSet *set = mManager->GetSelectionSet(mYID);
        return set ? set->GetSelectionThread() : nullptr;
    }
    // Hands the pair over and waits for its result (two updated events: y, then x).
    bool RunPair(const ZSelection &first, const ZSelection &second, ZSelectionResult &result, int timeoutMs = 20000) {
        const size_t before = mRecorder.events.size();
        mManager->UpdateSelections(first, second, &mX, &mY);
        const bool done = ProcessEventsUntil([&] { return mRecorder.Count(ScopeRecorder::Updated) >= mUpdates + 2; },
                                             timeoutMs);
        if (!done)
            return false;
        mUpdates = mRecorder.Count(ScopeRecorder::Updated);
        for (size_t i = before; i < mRecorder.events.size(); ++i)
            if (mRecorder.events[i].kind == ScopeRecorder::Updated)
                result = mRecorder.events[i].result;
        return true;
    }
    // Hands the pair over and answers whether any result came within the time: for checks that
    // none comes, where nothing would come after it to wait for.
    bool AnyResult(const ZSelection &first, const ZSelection &second, int ms = 400) {
        mManager->UpdateSelections(first, second, &mX, &mY);
        ProcessEventsFor(ms);
        const bool any = mRecorder.Count(ScopeRecorder::Updated) > mUpdates;
        mUpdates = mRecorder.Count(ScopeRecorder::Updated);
        return any;
    }

    std::unique_ptr<ThreadWithMessageQueue> mQueue;
    ZSelectionManager *mManager = nullptr;
    ScopeRecorder mRecorder;
    ExperimentUID mXID, mYID;
    FakeStatsReader mX, mY;
    int mUpdates = 0;
};
