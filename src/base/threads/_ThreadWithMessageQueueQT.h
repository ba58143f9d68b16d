#pragma once

#include <QMap>
#include <QObject>
#include <QThread>

#include <deque>
#include <memory>
#include <mutex>

class ZCallback;

// Runs the callbacks posted to it on one thread, in posting order: either a thread of its own
// (start) or an existing one (AdoptThread; the application adopts its GUI thread at start-up).
// A registry maps each such thread to its object. PostWork may be called from any thread; the
// other operations belong to the thread that owns the object.
class _ThreadWithMessageQueueQT : public QObject {
public:
    _ThreadWithMessageQueueQT();
    ~_ThreadWithMessageQueueQT() override;

    // Runs a new thread of its own with Qt's event loop.
    void start(QThread::Priority priority);
    // Becomes the message-queue object of `thread`; ignored for a null thread or when this object
    // already has one.
    void AdoptThread(QThread *thread);
    // Has a copy of `work` run on this object's thread; dropped with a debug message when the object
    // has no thread yet.
    void PostWork(ZCallback &work);

    bool event(QEvent *e) override;

    // The thread that runs the callbacks, or null before start or AdoptThread.
    QThread *GetThread() const;
    bool IsAdopted() const;

    // The message-queue object registered for the calling thread, or null.
    static _ThreadWithMessageQueueQT *GetCurrentThread();

private:
    void Register(QThread *thread);

    QThread *mThread = nullptr;
    bool mAdopted = false;

    // Guards mThread against PostWork from other threads, and the queue.
    mutable std::mutex mQueueMutex;
    std::deque<std::unique_ptr<ZCallback>> mQueue;

    static std::mutex sThreadListMutex;
    static QMap<QThread *, _ThreadWithMessageQueueQT *> sThreadList;
};
