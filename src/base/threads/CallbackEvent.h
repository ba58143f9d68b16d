#pragma once

#include <QEvent>

// Wakes a message-queue thread to run the next callback of its queue. The callbacks themselves wait
// in the queue object's own locked list, not in the event, so that the hand-over from the posting
// thread is ordered by a lock that our own code takes on both sides.
class CallbackEvent : public QEvent {
public:
    static constexpr QEvent::Type sType = static_cast<QEvent::Type>(1001);

    CallbackEvent();
    ~CallbackEvent() override;
};
