#pragma once

#include "data/storage/IncludeExcludeRecoveryRec.h"

#include <QVector>

// Turns the indexes whose exclusion an operation changed into recovery records, one for each run of
// consecutive indexes, so that the change can be undone. Indexes come in ascending order; a run
// ends at an index that did not change or at a gap. A short-lived helper of one call.
class ZExclusionRuns {
public:
    // action is IncludeExcludeRecoveryRec::Excluded or Included; records go to the end of recovery.
    ZExclusionRuns(qint32 action, QVector<IncludeExcludeRecoveryRec> &recovery)
        : mAction(action)
        , mRecovery(recovery) {}
    ZExclusionRuns(const ZExclusionRuns &) = delete;
    ZExclusionRuns &operator=(const ZExclusionRuns &) = delete;

    // The operation looked at index; changed says whether it changed the index's state.
    void Add(unsigned index, bool changed) {
        if (mInRun && (!changed || index != mLast + 1))
            CloseRun();
        if (!changed)
            return;
        if (!mInRun) {
            mInRun = true;
            mFirst = index;
        }
        mLast = index;
    }
    // Records the run still open; call once all indexes were added.
    void Finish() {
        if (mInRun)
            CloseRun();
    }

private:
    void CloseRun() {
        mRecovery.append(IncludeExcludeRecoveryRec(mAction, mFirst, mLast));
        mInRun = false;
    }

    qint32 mAction;
    QVector<IncludeExcludeRecoveryRec> &mRecovery;
    bool mInRun = false;
    quint32 mFirst = 0;
    quint32 mLast = 0;
};
