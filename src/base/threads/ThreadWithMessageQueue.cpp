/*
 * Creates and destroys the queue object here, where its complete type is known.
 */
#include "base/threads/ThreadWithMessageQueue.h"

#include "base/threads/_ThreadWithMessageQueueQT.h"

ThreadWithMessageQueue::ThreadWithMessageQueue()
    : mQueue(std::make_unique<_ThreadWithMessageQueueQT>()) {}

ThreadWithMessageQueue::~ThreadWithMessageQueue() = default;
