#include "base/threads/_ThreadWithMessageQueueQT.h"

#include "base/threads/CallbackEvent.h"
#include "base/threads/ZCallback.h"

#include <QCoreApplication>
#include <QDebug>

std::mutex _ThreadWithMessageQueueQT::sThreadListMutex;
QMap<QThread *, _ThreadWithMessageQueueQT *> _ThreadWithMessageQueueQT::sThreadList;

_ThreadWithMessageQueueQT::_ThreadWithMessageQueueQT() = default;

_ThreadWithMessageQueueQT::~_ThreadWithMessageQueueQT() {
    QThread *thread = GetThread();
    if (thread) {
        std::scoped_lock lock(sThreadListMutex);
        auto it = sThreadList.find(thread);
        if (it != sThreadList.end() && it.value() == this)
            sThreadList.erase(it);
    }
    const bool ownThread = thread && !mAdopted;
    if (ownThread && thread->isRunning()) {
        // The callback that is running finishes first; the rest of the queue is dropped.
        thread->quit();
        thread->wait();
    }
    std::deque<std::unique_ptr<ZCallback>> dropped;
    {
        std::scoped_lock lock(mQueueMutex);
        dropped.swap(mQueue);
    }
    if (ownThread)
        delete thread;
    // The wake-up events still posted to this object are discarded by ~QObject.
}

void _ThreadWithMessageQueueQT::start(QThread::Priority priority) {
    if (GetThread()) {
        qWarning() << "_ThreadWithMessageQueueQT::start: the object already has a thread";
        return;
    }
    auto *thread = new QThread();
    moveToThread(thread);
    {
        std::scoped_lock lock(mQueueMutex);
        mThread = thread;
    }
    Register(thread);
    thread->start(priority);
}

void _ThreadWithMessageQueueQT::AdoptThread(QThread *thread) {
    if (!thread || GetThread())
        return;
    moveToThread(thread);
    {
        std::scoped_lock lock(mQueueMutex);
        mThread = thread;
        mAdopted = true;
    }
    Register(thread);
}

void _ThreadWithMessageQueueQT::PostWork(ZCallback &work) {
    // Built before the hand-over: the receiving thread takes the lock before it reads the event, so
    // it sees the event complete (also to ThreadSanitizer, which cannot see Qt's own locks).
    auto wakeUp = std::make_unique<CallbackEvent>();
    {
        std::scoped_lock lock(mQueueMutex);
        if (mThread)
            mQueue.push_back(std::make_unique<ZCallback>(work));
        else
            wakeUp.reset();
    }
    if (!wakeUp) {
        qDebug() << "WinThreadWithMessageQueue::PostWork: Error, thread not started";
        return;
    }
    // One wake-up per queued callback; Qt delivers them on this object's thread in posting order
    // and owns them from here on.
    QCoreApplication::postEvent(this, wakeUp.release(), Qt::NormalEventPriority);
}

bool _ThreadWithMessageQueueQT::event(QEvent *e) {
    bool isWakeUp = false;
    std::unique_ptr<ZCallback> next;
    {
        // Taken before the event is read: the posting thread built the event before releasing
        // this lock, so the lock orders this thread after it.
        std::scoped_lock lock(mQueueMutex);
        isWakeUp = e->type() == CallbackEvent::sType;
        if (isWakeUp && !mQueue.empty()) {
            next = std::move(mQueue.front());
            mQueue.pop_front();
        }
    }
    if (!isWakeUp)
        return QObject::event(e);
    if (next)
        next->Invoke();
    return true;
}

QThread *_ThreadWithMessageQueueQT::GetThread() const {
    std::scoped_lock lock(mQueueMutex);
    return mThread;
}

bool _ThreadWithMessageQueueQT::IsAdopted() const {
    std::scoped_lock lock(mQueueMutex);
    return mAdopted;
}

_ThreadWithMessageQueueQT *_ThreadWithMessageQueueQT::GetCurrentThread() {
    QThread *current = QThread::currentThread();
    std::scoped_lock lock(sThreadListMutex);
    return sThreadList.value(current, nullptr);
}

void _ThreadWithMessageQueueQT::Register(QThread *thread) {
    std::scoped_lock lock(sThreadListMutex);
    sThreadList.insert(thread, this);
}
