/*
 * A plain value that names what was done to a block of indexes and the block's two ends,
 * comparable member by member.
 */
#pragma once

#include <QtGlobal>

// One run of indexes whose exclusion changed, so that the change can be undone.
struct IncludeExcludeRecoveryRec {
    enum Action : qint32 { None = 0, Excluded = 1, Included = 2 };

    IncludeExcludeRecoveryRec() = default; // empty: {0, -1, -1}
    IncludeExcludeRecoveryRec(qint32 action, quint32 first, quint32 last)
        : mAction(action)
        , mFirstIndex(first)
        , mLastIndex(last) {}

    friend bool operator==(const IncludeExcludeRecoveryRec &a, const IncludeExcludeRecoveryRec &b) {
        return a.mAction == b.mAction && a.mFirstIndex == b.mFirstIndex && a.mLastIndex == b.mLastIndex;
    }
    friend bool operator!=(const IncludeExcludeRecoveryRec &a, const IncludeExcludeRecoveryRec &b) {
        return !(a == b);
    }

    // Kept as a plain qint32, so a number outside Action is held as it is.
    qint32 mAction = None;
    // The largest 32-bit value stands for no index.
    quint32 mFirstIndex = 0xFFFFFFFFu;
    quint32 mLastIndex = 0xFFFFFFFFu;
};
