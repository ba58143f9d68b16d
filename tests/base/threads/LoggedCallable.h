#pragma once

#include "base/threads/ICallback.h"

#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>
#include <mutex>

// A shared record of calls: which callable ran, on which thread. Written by any thread.
class CallLog {
public:
    void Add(const QString &label) {
        std::scoped_lock lock(mMutex);
        mLabels << label;
        mThreads << QThread::currentThread();
    }
    QVector<QString> Labels() const {
        std::scoped_lock lock(mMutex);
        return mLabels;
    }
    QVector<QThread *> Threads() const {
        std::scoped_lock lock(mMutex);
        return mThreads;
    }
    int Count() const {
        std::scoped_lock lock(mMutex);
        return mLabels.size();
    }

private:
    mutable std::mutex mMutex;
    QVector<QString> mLabels;
    QVector<QThread *> mThreads;
};

// Adds its label to a CallLog when invoked, and counts its live instances to show who owns which copy.
class LoggedCallable : public ICallback {
public:
    LoggedCallable(CallLog &log, const QString &label)
        : mLog(log)
        , mLabel(label) {
        ++sLive;
    }
    LoggedCallable(const LoggedCallable &other)
        : ICallback(other)
        , mLog(other.mLog)
        , mLabel(other.mLabel) {
        ++sLive;
    }
    ~LoggedCallable() override { --sLive; }

    void Invoke() override { mLog.Add(mLabel); }
    ICallback *Clone() const override { return new LoggedCallable(*this); }
    bool Equals(const ICallback &other) const override { return other.MatchesTarget(&mLog, ZHandlerKey()); }
    bool MatchesTarget(const void *target, const ZHandlerKey &key) const override {
        return target == &mLog && key == ZHandlerKey();
    }

    static inline std::atomic<int> sLive{0};

private:
    CallLog &mLog;
    QString mLabel;
};
