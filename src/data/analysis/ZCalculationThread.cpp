#include "data/analysis/ZCalculationThread.h"

#include "data/analysis/ICalculationThreadOwner.h"
#include "data/bundles/IDataBundlenD.h"
#include "data/core/ZDataPoint2D.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/ZDataSet.h"

#include "base/threads/ZCallbackWithOutput1.h"
#include "base/threads/ZThreadCompletionCallback.h"
#include "base/threads/ZThreadMessenger.h"
#include "calculator/expressions/ICalculationExpression.h"

#include <QDebug>
#include <algorithm>
#include <array>
#include <limits>
#include <mutex>

#include <utility>

namespace {

using Action = ZData::DataValueChangeAction::Enum;

constexpr unsigned int kPreviewAttribute = 0x400;

} // namespace

ZCalculationThread::ZCalculationThread(const QString &, bool synchronous, ICalculationThreadOwner *owner)
    : mSynchronous(synchronous)
    , mOwner(owner) {
    mCompletionCallback = new ZThreadCompletionCallback<ZThreadCompletionArgs>(
        new ZCallbackWithOutput1<ZCalculationThread, ZCalculationThread, ZThreadCompletionArgs>(
            this, &ZCalculationThread::OnCalculationCompletion),
        new ZThreadMessenger(), false);
}

ZCalculationThread::~ZCalculationThread() {
    StopWorkerThread(false);
    if (isRunning()) {
        // Deleting a running QThread would end the process: the loop stops after its current row.
        qWarning() << "ZCalculationThread::~ZCalculationThread: the evaluation did not stop within" << StopWaitMs
                   << "ms; waiting for its current row";
        JoinWorker();
        EndFillingOnceWritten();
    }
    std::lock_guard<std::mutex> lock(mCompletionLock);
    delete mCompletionCallback; // notifications still on their way are dropped
    mCompletionCallback = nullptr;
}

bool ZCalculationThread::IsRunning() const {
    std::lock_guard<std::mutex> lock(mRunningLock);
    return mRunning;
}

void ZCalculationThread::SetRunning(bool running) {
    std::lock_guard<std::mutex> lock(mRunningLock);
    mRunning = running;
}

bool ZCalculationThread::IsLoopRunning() const { return IsRunning(); }

QList<ZCalculationWorkOrder> ZCalculationThread::GetInbox() const {
    std::lock_guard<std::mutex> lock(mInboxLock);
    return mInbox;
}

int ZCalculationThread::GetOutboxSize() const {
    std::lock_guard<std::mutex> lock(mOutboxLock);
    return mOutbox.size();
}

bool ZCalculationThread::StartWorkerThread(ZCalculationSupport::ICalculationExpression *expression,
                                           ZData::IDataBundlenD *bundle, ZDataSet *target, ZDataSet *) {
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(mInboxLock);
        ended = mLoopEnded;
    }
    if (IsRunning() && !ended)
        return false;
    if (!mSynchronous) {
        // A loop that ended by itself only clears the filling flag before its thread finishes;
        // one stopped from outside may still be inside a long row, and is left to finish.
        if (isRunning() && !ended)
            return false;
        JoinWorker();
    }
    mExpression = expression;
    mBundle = bundle;
    mTarget = target;
    if (mSynchronous)
        return true;
    {
        std::lock_guard<std::mutex> lock(mInboxLock);
        mLoopEnded = false;
    }
    // Running from here on, so that a second start before run() begins answers false.
    SetRunning(true);
    start(QThread::InheritPriority);
    return true;
}

bool ZCalculationThread::StopWorkerThread(bool) {
    SetRunning(false);
    const bool stopped = mSynchronous || JoinWorker(StopWaitMs);
    QList<ZCalculationWorkOrder> inbox;
    {
        std::lock_guard<std::mutex> lock(mInboxLock);
        inbox.swap(mInbox);
    }
    QList<ZCalculationWorkOrder> outbox;
    {
        std::lock_guard<std::mutex> lock(mOutboxLock);
        outbox.swap(mOutbox);
    }
    // Nothing more is written: a loop that ended leaves no filling flag behind, whether or not
    // its notice still comes.
    EndFillingOnceWritten();
    return stopped;
}

void ZCalculationThread::OnNewWorkOrder(Action action, unsigned int start, unsigned int end,
                                        bool switchingFromPreStartMode, bool timerMode) {
    ZCalculationWorkOrder order(action, start, end, switchingFromPreStartMode, timerMode);
    if (mSynchronous) {
        ImmediatelyProcessWorkOrder(order);
        return;
    }
    std::lock_guard<std::mutex> lock(mInboxLock);
    if (!mInbox.isEmpty() && mInbox.last().MergeWorkOrderIfPossible(order))
        return;
    mInbox.append(order);
}

void ZCalculationThread::run() {
    CalculateValues();
    // The last thing the worker does, so that whoever joins it is seen to come after all of it.
    std::lock_guard<std::mutex> lock(mFinishedLock);
}

bool ZCalculationThread::JoinWorker(unsigned long ms) {
    if (!wait(ms))
        return false;
    std::lock_guard<std::mutex> lock(mFinishedLock);
    return true;
}

void ZCalculationThread::CalculateValues() {
    // Running was set by StartWorkerThread before the thread began: setting it again here would
    // undo a stop that came before the loop's first turn.
    while (IsRunning()) {
        bool haveOrder = false;
        {
            std::lock_guard<std::mutex> lock(mInboxLock);
            if (!mInbox.isEmpty()) {
                mCurrentOrder = mInbox.takeFirst();
                haveOrder = true;
            }
        }
        if (haveOrder) {
            ProcessCurrentWorkOrder();
            continue;
        }
        QThread::msleep(IdleSleepMs);
        // Asked before the lock: no other object is called while one of ours is held.
        const bool complete = IsCalculationComplete();
        bool end = false;
        {
            std::lock_guard<std::mutex> lock(mInboxLock);
            // Decided under the inbox lock, so that an order queued from now on is known to be
            // unseen and StartWorkerThread starts a new loop for it.
            if (mInbox.isEmpty() && complete) {
                mLoopEnded = true;
                end = true;
            }
        }
        if (end) {
            SetRunning(false);
            break;
        }
    }
    // The target stops being filled once its last rows are written, which happens on the GUI
    // thread after this: cleared here, a reader (a fit of the data's range) would take the rows of
    // before the computation as its result. The notice comes after every order sent.
    {
        std::lock_guard<std::mutex> lock(mInboxLock);
        mFillingEnded = true;
    }
    std::lock_guard<std::mutex> lock(mCompletionLock);
    if (mCompletionCallback)
        mCompletionCallback->Invoke(ZThreadCompletionArgs());
}

void ZCalculationThread::FillingBegins() {
    std::lock_guard<std::mutex> lock(mInboxLock);
    mFillingEnded = false;
}

void ZCalculationThread::EndFillingOnceWritten() {
    if (IsRunning() || GetOutboxSize() > 0)
        return; // a later loop, or rows still to write, ends it
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(mInboxLock);
        ended = std::exchange(mFillingEnded, false);
    }
    if (ended && mTarget)
        mTarget->SetSecondCollectionFlag(false);
}

bool ZCalculationThread::IsCalculationComplete() const {
    if (!mBundle)
        return true;
    const unsigned inputs = mBundle->GetNumberOfInputs();
    for (unsigned i = 0; i < inputs; ++i) {
        const ZData::IDataInfo *info = mBundle->GetInputDataInfo(i);
        if (info && (info->GetFirstCollectionFlag() || info->GetSecondCollectionFlag()))
            return false;
    }
    return true;
}

void ZCalculationThread::StartAtTargetEnd(ZCalculationWorkOrder &order) const {
    // Rows between the set's end and the order were never written (left out while their inputs
    // had no value yet): they are computed with it, so that no row is padded with a value nobody
    // computed.
    if (order.mAction == ZData::DataValueChangeAction::Inserted || !mTarget || order.mStartIndex > order.mEndIndex)
        return;
    const unsigned size = mTarget->GetDataSize();
    if (order.mStartIndex > size)
        order.mStartIndex = size;
}

bool ZCalculationThread::EvaluateRows(ZCalculationWorkOrder &order, bool checkRunning) {
    if (!mExpression || !mBundle)
        return true; // nothing can be evaluated: an order without points, as a failing row gives
    const ExperimentUID setID = mTarget ? mTarget->GetDataSetID() : ZData::NullSetID;
    // A skipped row keeps its place as an empty value, so that every later row of the data set
    // stays on its bundle row; evaluation stops at the bundle's end, where the expression could
    // give nothing anyway, which also bounds what a runaway range can allocate.
    quint64 rows = mBundle->GetAlignedDataSize();
    QVector<int> skipped; // positions in the order of rows that gave no point
    // Rows go to the expression a range at a time: a series function reads and computes a range
    // in one go. A row with another status ends the order's rows, as it ends a range.
    constexpr unsigned int Range = 256;
    std::array<int, Range> statuses;
    std::array<ZDataPoint2D, Range> points;
    // Room for every row the bundle holds now, in one allocation: grown row by row, a large order
    // copied its points again at every doubling, into fresh pages each time.
    if (order.mStartIndex < rows) {
        const quint64 expected = std::min<quint64>(order.mEndIndex, rows - 1) - order.mStartIndex + 1;
        const int room = static_cast<int>(
            std::min<quint64>(order.mDependentValues.size() + expected, std::numeric_limits<int>::max() / 2));
        order.mIndependentValues.reserve(room);
        order.mDependentValues.reserve(room);
    }
    for (quint64 row = order.mStartIndex; row <= order.mEndIndex;) {
        if (row >= rows) {
            rows = mBundle->GetAlignedDataSize(); // live inputs may have grown meanwhile
            if (row >= rows) {
                order.mBundleEndRow = static_cast<unsigned int>(row);
                break;
            }
        }
        const unsigned int count =
            static_cast<unsigned int>(std::min<quint64>({Range, order.mEndIndex - row + 1, rows - row}));
        const unsigned int evaluated = mExpression->OnEvaluateRows(setID, static_cast<unsigned int>(row), count, mBundle,
                                                                   order.mTimerMode, statuses.data(), points.data());
        // The rows before the first status that ends them go in as one block: the vectors grow by
        // empty values (all zero bytes), which a row that gave no point keeps.
        unsigned int taken = 0;
        while (taken < evaluated && (statuses[taken] == 0 || statuses[taken] == 1))
            ++taken;
        const int at = order.mDependentValues.size();
        order.mIndependentValues.resize(at + static_cast<int>(taken));
        order.mDependentValues.resize(at + static_cast<int>(taken));
        ZDataValue *xs = order.mIndependentValues.data() + at;
        ZDataValue *ys = order.mDependentValues.data() + at;
        for (unsigned int i = 0; i < taken; ++i) {
            if (statuses[i] == 0) {
                xs[i] = points[i].x;
                ys[i] = points[i].y;
            } else {
                skipped.append(at + static_cast<int>(i));
            }
        }
        if (evaluated < count || (evaluated > 0 && statuses[evaluated - 1] != 0 && statuses[evaluated - 1] != 1)) {
            const quint64 stop = row + taken;
            if (stop >= mBundle->GetAlignedDataSize())
                order.mBundleEndRow = static_cast<unsigned int>(stop);
            break;
        }
        row += count;
        if (checkRunning && !IsRunning())
            return false;
    }
    // A live input counts a row before it stores its value: a row that gave no point while a
    // later one gave one was most likely read in between, and holds its value by now. Still no
    // point: the expression refuses the row, which keeps its place as an empty value.
    int lastComputed = order.mDependentValues.size() - 1;
    while (lastComputed >= 0 && order.mDependentValues.at(lastComputed).IsEmpty())
        --lastComputed;
    for (int position : std::as_const(skipped)) {
        if (position > lastComputed)
            break;
        ZDataPoint2D point;
        const unsigned int row = order.mStartIndex + static_cast<unsigned int>(position);
        const int status = mExpression->OnEvaluate(setID, row, mBundle, order.mTimerMode, point);
        if (status == 0) {
            order.mIndependentValues[position] = point.x;
            order.mDependentValues[position] = point.y;
        } else if (status != 1) {
            // The row left the bundle meanwhile: the bundle aligns it again now that its value is
            // stored. Written empty, a reader would meet a row nobody computed; the order ends
            // before it, as when its first reading had ended there, and the bundle's report of
            // the realigned rows has it and the rows after it computed.
            order.mIndependentValues.resize(position);
            order.mDependentValues.resize(position);
            order.mBundleEndRow = row;
            break;
        }
    }
    return true;
}

void ZCalculationThread::ProcessCurrentWorkOrder() {
    switch (mCurrentOrder.mAction) {
    case ZData::DataValueChangeAction::Appended:
    case ZData::DataValueChangeAction::Inserted:
    case ZData::DataValueChangeAction::Modified:
        StartAtTargetEnd(mCurrentOrder);
        if (mCurrentOrder.mStartIndex <= mCurrentOrder.mEndIndex && !EvaluateRows(mCurrentOrder, true))
            return; // stopped: the order is not sent
        SendCurrentWorkOrderToOutbox();
        return;
    case ZData::DataValueChangeAction::Deleted:
    case ZData::DataValueChangeAction::Attribute_Preview:
        SendCurrentWorkOrderToOutbox();
        return;
    case ZData::DataValueChangeAction::Undefined:
    case ZData::DataValueChangeAction::Attribute_Selection:
    case ZData::DataValueChangeAction::Attribute_Exclusion:
    case ZData::DataValueChangeAction::FrameComplete:
        return;
    }
}

void ZCalculationThread::SendCurrentWorkOrderToOutbox() {
    {
        std::lock_guard<std::mutex> lock(mOutboxLock);
        mOutbox.append(mCurrentOrder);
    }
    mCurrentOrder = ZCalculationWorkOrder();
    std::lock_guard<std::mutex> lock(mCompletionLock);
    if (mCompletionCallback)
        mCompletionCallback->Invoke(ZThreadCompletionArgs());
}

void ZCalculationThread::OnCalculationCompletion(ZThreadCompletionArgs) { NotifyOutboxHasWorkOrder(); }

void ZCalculationThread::NotifyOutboxHasWorkOrder() {
    ZCalculationWorkOrder order;
    bool have = false;
    {
        std::lock_guard<std::mutex> lock(mOutboxLock);
        // Emptied by a stop after the notification was posted: there is nothing to write.
        if (!mOutbox.isEmpty()) {
            order = mOutbox.takeFirst();
            have = true;
        }
    }
    if (have)
        HandleCompletedWorkOrder(order, mTarget);
    EndFillingOnceWritten();
}

ZData::DataError::Enum ZCalculationThread::ImmediatelyProcessWorkOrder(ZCalculationWorkOrder &order) {
    switch (order.mAction) {
    case ZData::DataValueChangeAction::Appended:
    case ZData::DataValueChangeAction::Inserted:
    case ZData::DataValueChangeAction::Modified:
        StartAtTargetEnd(order);
        if (order.mStartIndex <= order.mEndIndex)
            EvaluateRows(order, false);
        return mTarget ? HandleCompletedWorkOrder(order, mTarget) : ZData::DataError::NoError;
    case ZData::DataValueChangeAction::Deleted:
    case ZData::DataValueChangeAction::Attribute_Preview:
    case ZData::DataValueChangeAction::Undefined:
    case ZData::DataValueChangeAction::Attribute_Selection:
    case ZData::DataValueChangeAction::Attribute_Exclusion:
    case ZData::DataValueChangeAction::FrameComplete:
        return HandleCompletedWorkOrder(order, mTarget);
    }
    return ZData::DataError::NoError;
}

unsigned ZCalculationThread::KeepRowsCountedOnlyWithTheirValues(ZCalculationWorkOrder &order, unsigned size) {
    // Rows past the set's end that gave no point are usually rows whose inputs are counted
    // before their values are stored (a live run): written as empty values, a reader would see
    // a row nobody computed until the value arrives. They are left out; the input's next report
    // brings them back.
    int keep = order.mDependentValues.size();
    while (keep > 0 && order.mStartIndex + static_cast<unsigned>(keep - 1) >= size &&
           order.mDependentValues.at(keep - 1).IsEmpty())
        --keep;
    if (keep < order.mDependentValues.size()) {
        order.mDependentValues.resize(keep);
        if (order.mIndependentValues.size() > keep)
            order.mIndependentValues.resize(keep);
    }
    // Rows the set does not hold yet before the order's first (the set shrank after the order was
    // computed): they keep their place as empty values, so that every row stays on its bundle
    // row, and the caller has them computed again.
    if (order.mDependentValues.isEmpty() || order.mStartIndex <= size)
        return 0;
    const unsigned gap = order.mStartIndex - size;
    order.mDependentValues.insert(0, static_cast<int>(gap), ZDataValue());
    if (!order.mIndependentValues.isEmpty())
        order.mIndependentValues.insert(0, static_cast<int>(gap), ZDataValue());
    order.mStartIndex = size;
    return gap;
}

ZData::DataError::Enum ZCalculationThread::HandleCompletedWorkOrder(ZCalculationWorkOrder &order, ZDataSet *set) {
    if (!set)
        return ZData::DataError::NoError;
    mWritingSwitching = order.mSwitchingFromPreStartMode;
    unsigned gap = 0;
    if (order.mAction == ZData::DataValueChangeAction::Appended ||
        order.mAction == ZData::DataValueChangeAction::Modified) {
        gap = KeepRowsCountedOnlyWithTheirValues(order, set->GetDataSize());
    }
    ZData::DataError::Enum result = ZData::DataError::NoError;
    switch (order.mAction) {
    case ZData::DataValueChangeAction::Appended: {
        // Rows that ended where the bundle held none, while it holds that row again now: the
        // bundle was aligning its rows again. The rows the set holds after them are still the
        // bundle's, and its report of the realigned rows has them computed again; cut off here,
        // a reader would see them go and come back.
        const bool realigned = order.mBundleEndRow != ZCalculationWorkOrder::NoBundleEnd && set == mTarget &&
                               mBundle && order.mBundleEndRow < mBundle->GetAlignedDataSize();
        result = set->_ModifyDataRangeAtIndex(order.mStartIndex, order.mIndependentValues, order.mDependentValues,
                                              !realigned, true);
        break;
    }
    case ZData::DataValueChangeAction::Inserted:
        result = set->_ModifyDataRangeAtIndex(order.mStartIndex, order.mIndependentValues, order.mDependentValues,
                                              false, true);
        break;
    case ZData::DataValueChangeAction::Modified: {
        // Leaving the pre-start mode, a tail that is no longer a preview replaces what followed it.
        const bool truncate = order.mSwitchingFromPreStartMode &&
                              (order.mDependentValues.isEmpty() ||
                               !(order.mDependentValues.last().GetFlags() & kPreviewAttribute));
        result = set->_ModifyDataRangeAtIndex(order.mStartIndex, order.mIndependentValues, order.mDependentValues,
                                              truncate, true);
        break;
    }
    case ZData::DataValueChangeAction::Deleted: {
        ExperimentUID transaction;
        result = set->_DeleteDataRange(transaction, order.mStartIndex, order.mEndIndex, false, true);
        break;
    }
    case ZData::DataValueChangeAction::Attribute_Preview:
        set->ClearAllPreviewAttributes();
        break;
    case ZData::DataValueChangeAction::Undefined:
    case ZData::DataValueChangeAction::Attribute_Selection:
    case ZData::DataValueChangeAction::Attribute_Exclusion:
    case ZData::DataValueChangeAction::FrameComplete:
        break;
    }
    mWritingSwitching = false;
    // Padded rows are computed again. Not as an append: that would cut off the rows after them.
    if (gap > 0 && !mSynchronous && set == mTarget && result == ZData::DataError::NoError) {
        OnNewWorkOrder(ZData::DataValueChangeAction::Modified, order.mStartIndex, order.mStartIndex + gap - 1, false,
                       order.mTimerMode);
        StartWorkerThread(mExpression, mBundle, mTarget); // the loop may have ended meanwhile
    }
    if (mOwner && mOwner->OnWorkOrderCompleted(set, order.mStartIndex, order.mEndIndex))
        mOwner = nullptr;
    return result;
}
