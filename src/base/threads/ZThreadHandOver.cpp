#include "base/threads/ZThreadHandOver.h"

#include "base/threads/CallbackEvent.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

// The receiver of the wake-ups on the owning thread.
class ZThreadHandOverContext : public QObject {
public:
    explicit ZThreadHandOverContext(ZThreadHandOver *owner)
        : mOwner(owner) {}
    bool event(QEvent *e) override { return mOwner->RunNext(e) || QObject::event(e); }

private:
    ZThreadHandOver *mOwner;
};

ZThreadHandOver::ZThreadHandOver() = default;

ZThreadHandOver::~ZThreadHandOver() {
    Close();
}

void ZThreadHandOver::Open() {
    Close();
    std::scoped_lock lock(mMutex);
    mContext = std::make_unique<ZThreadHandOverContext>(this);
    mThread = QThread::currentThread();
}

void ZThreadHandOver::Close() {
    std::deque<std::function<void()>> dropped;
    {
        std::scoped_lock lock(mMutex);
        // Deleted under the lock: no other thread can be posting to it meanwhile, and Qt discards
        // the wake-ups still queued for it.
        mContext.reset();
        mThread = nullptr;
        dropped.swap(mQueue);
    }
}

bool ZThreadHandOver::IsOpen() const {
    std::scoped_lock lock(mMutex);
    return mContext != nullptr;
}

void ZThreadHandOver::Run(std::function<void()> work) {
    {
        std::scoped_lock lock(mMutex);
        if (!mContext)
            return;
        if (mThread != QThread::currentThread()) {
            mQueue.push_back(std::move(work));
            QCoreApplication::postEvent(mContext.get(), new CallbackEvent(), Qt::NormalEventPriority);
            return;
        }
    }
    // On the owning thread, which alone closes the hand-over: it stays open while the work runs.
    work();
}

bool ZThreadHandOver::RunNext(QEvent *event) {
    std::function<void()> next;
    {
        // Taken before the event is read: the posting thread made the event under this lock.
        std::scoped_lock lock(mMutex);
        if (event->type() != CallbackEvent::sType)
            return false;
        if (mQueue.empty())
            return true;
        next = std::move(mQueue.front());
        mQueue.pop_front();
    }
    next();
    return true;
}
