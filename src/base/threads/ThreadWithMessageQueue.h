#pragma once

#include <memory>

class _ThreadWithMessageQueueQT;

// Owns one message-queue object, created without a thread; the owner starts it or lets it adopt a
// thread through Get(). The application keeps one for its GUI thread.
class ThreadWithMessageQueue {
public:
    ThreadWithMessageQueue();
    ThreadWithMessageQueue(const ThreadWithMessageQueue &) = delete;
    ThreadWithMessageQueue &operator=(const ThreadWithMessageQueue &) = delete;
    ~ThreadWithMessageQueue();

    _ThreadWithMessageQueueQT *Get() const { return mQueue.get(); }
    _ThreadWithMessageQueueQT *operator->() const { return mQueue.get(); }

private:
    std::unique_ptr<_ThreadWithMessageQueueQT> mQueue;
};
