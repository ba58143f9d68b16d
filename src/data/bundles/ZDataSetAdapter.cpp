/*
 * Stands between one data set and a chain of adapters. Reads are forwarded to the access object
 * held in mCurrent, while edits skip it and go to the set itself. Events travel the other way: the
 * set's handlers copy the arguments, hand the work to the adapter's thread and raise it there as
 * the chain's own event, provided the set is still attached. mDataSet, cleared by
 * DisconnectFromDataSet, is what all these paths test or depend on. mPendingMutex guards the
 * access table and the append still open for merging, and is released before any work is handed
 * over or raised.
 */
#include "data/bundles/ZDataSetAdapter.h"

#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"
#include "data/storage/ZDataSet.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QDebug>

namespace {

using ChangedDelegate =
    ZTwoArgDelegate<ZDataSetAdapter, ZDataSetAdapter, ZDataSet &, ZData::ZDataChangedEventArgs &>;
using FrameDelegate = ZOneArgDelegate<ZDataSetAdapter, ZDataSetAdapter, ZDataSet &>;
using DeletedDelegate =
    ZTwoArgDelegate<ZDataSetAdapter, ZDataSetAdapter, ZDataSet &, ZData::ZDataSetDeletedEventArgs &>;

} // namespace

// Works with a null set too: the Normal access object is made all the same, so mCurrent is never
// null and the reads need no check, while edits answer NoDataConnection.
ZDataSetAdapter::ZDataSetAdapter(ZDataSet *dataSet)
    : ZDataAdapter(0)
    , mDataSet(dataSet) {
    auto *access = new ZDataSetReadAccess(dataSet);
    mAccessTable.insert(ZDataSetAdapterAccessMode::Normal, access);
    mCurrent.store(access);
    // Must come before Subscribe: the set may raise events on another thread as soon as the
    // handlers are in, and they need the hand-over, the access table and mCurrent ready.
    mHandOver.Open();
    if (dataSet)
        Subscribe(*dataSet, true);
}

ZDataSetAdapter::~ZDataSetAdapter() {
    // The order matters. Unsubscribing first stops new work from coming in, closing the hand-over
    // then deals with work that still refers to this object, and only after that are the access
    // objects deleted. No reader may still be inside one of them by then.
    DisconnectFromDataSet();
    mHandOver.Close();
    for (ZDataSetReadAccess *access : std::as_const(mAccessTable))
        delete access;
}

// One function serves both directions so that the two lists of five stay matched; a handler added
// to one branch has to be added to the other.
void ZDataSetAdapter::Subscribe(ZDataSet &set, bool subscribe) {
    // Held until the function returns, so the five changes count as one step for whoever takes the
    // same lock.
    const auto lock = set.EventLock();
    // Built afresh on each call, so unsubscribing passes equal delegates, not the same objects
    // that were added. OnDataValuesChanged and the frame handlers are overloaded in this class;
    // the delegate's parameter types pick the ZDataSet versions.
    const ChangedDelegate changed(this, &ZDataSetAdapter::OnDataValuesChanged);
    const FrameDelegate begin(this, &ZDataSetAdapter::OnFrameBegin);
    const FrameDelegate end(this, &ZDataSetAdapter::OnFrameEnd);
    const DeletedDelegate deleted(this, &ZDataSetAdapter::OnDataSetDeleted);
    const ChangedDelegate cleared(this, &ZDataSetAdapter::OnDataSetCleared);
    if (subscribe) {
        set.DataValuesChanged.AddDelegate(changed);
        set.FrameBegin.AddDelegate(begin);
        set.FrameEnd.AddDelegate(end);
        set.DataSetDeleted.AddDelegate(deleted);
        set.DataSetCleared.AddDelegate(cleared);
    } else {
        set.DataValuesChanged.RemoveDelegate(changed);
        set.FrameBegin.RemoveDelegate(begin);
        set.FrameEnd.RemoveDelegate(end);
        set.DataSetDeleted.RemoveDelegate(deleted);
        set.DataSetCleared.RemoveDelegate(cleared);
    }
}

bool ZDataSetAdapter::SetDataAccessMode(ZDataSetAdapterAccessMode::Enum mode) {
    // Relies on Normal and FullReplay being the lowest and highest values. An integer cast to the
    // enum, such as 3, is stopped here; the switch below has no default and would leave access
    // null.
    if (mode < ZDataSetAdapterAccessMode::Normal || mode > ZDataSetAdapterAccessMode::FullReplay) {
        qWarning() << "ZDataSetAdapter::SetDataAccessMode: no such mode" << int(mode);
        return false;
    }
    // Asking for the mode already in force costs no lock and makes no object.
    if (mCurrent.load()->GetAccessMode() == mode)
        return true;
    // Under the lock that DisconnectFromDataSet takes: a new access object never misses the set's going.
    std::scoped_lock lock(mPendingMutex);
    // QMap::value gives a null pointer for a missing key, which here means that this mode has not
    // been used yet. A mode used before gets its old object back.
    ZDataSetReadAccess *access = mAccessTable.value(mode);
    if (!access) {
        // Null after a disconnect. The mode can still be changed then, and the new object starts
        // without a set, like the older ones that were told to forget theirs.
        ZDataSet *set = mDataSet.load();
        switch (mode) {
        case ZDataSetAdapterAccessMode::Normal:
            access = new ZDataSetReadAccess(set);
            break;
        case ZDataSetAdapterAccessMode::CompletedBuffer:
            access = new ZCompletedBufferAccess(set);
            break;
        case ZDataSetAdapterAccessMode::FullReplay:
            access = new ZFullReplayDataAccess(set);
            break;
        }
        mAccessTable.insert(mode, access);
    }
    // Stored last, when the object is complete and in the table. The previous object is kept,
    // because a read on another thread may still be running in it.
    mCurrent.store(access);
    return true;
}

// May be called more than once and from different threads: the exchange hands the set pointer to
// one caller only, so the handlers are removed once. Later calls find null and skip that step.
void ZDataSetAdapter::DisconnectFromDataSet() {
    ZDataSet *set = nullptr;
    {
        std::scoped_lock lock(mPendingMutex);
        set = mDataSet.exchange(nullptr);
        // Every object made so far is told, not just the current one, since a later
        // SetDataAccessMode may bring any of them back.
        for (ZDataSetReadAccess *access : std::as_const(mAccessTable))
            access->ForgetDataSet();
        // Only closes the append to further merging. Work already handed over keeps its own
        // reference to it, and RaiseChange drops it on finding no set.
        mPendingAppend.reset();
    }
    // Done after mPendingMutex is released. Subscribe takes the set's event lock and the handlers
    // take mPendingMutex, so holding both here could deadlock with a handler running under the
    // event lock.
    if (set)
        Subscribe(*set, false);
}

// The action is None and the one number passed along is the rank; the adapter has no parameters to
// add.
ZAdapterToken ZDataSetAdapter::GetAdapterToken() const {
    return ZAdapterToken(ZData::AdapterTokenAction::None, GetAdapterType(), static_cast<int>(GetRank()));
}

// The neighbour is told while the link still stands, then the link is cleared. The subscription to
// the set is untouched: that ends with DisconnectFromDataSet or the destructor.
void ZDataSetAdapter::RemoveAdapter() {
    if (ZDataAdapter *downstream = GetDownstreamAdapter())
        downstream->DisconnectFromUpstreamAdapter();
    SetDownstreamAdapter(nullptr);
}

// ---- events ----

void ZDataSetAdapter::HandOver(std::function<void()> work) {
    // Callers must not hold mPendingMutex. On the adapter's own thread the work runs inside this
    // call, and the work for an append locks that mutex, which is not recursive.
    mHandOver.Run(std::move(work));
}

void ZDataSetAdapter::RaiseChange(const Change &change) {
    // A change handed over before the set went arrives after: nobody reads that set any more.
    if (!mDataSet.load())
        return;
    // Fresh arguments built from the copied values, because the set's own arguments belong to a
    // call that may have returned long ago.
    ZData::ZDataChangedEventArgs args(change.mBegin, change.mEnd, change.mAction, change.mLive, change.mSwitching,
                                      change.mDependentOnly, change.mReplay);
    RaiseDataValuesChanged(args);
}

// Called on whichever thread the set raises its event. An append either extends the one still
// waiting or becomes the new waiting one; any other action closes the waiting one and is handed
// over by itself, so the chain sees changes in the order they were handed over.
void ZDataSetAdapter::HandOverChange(const ZData::ZDataChangedEventArgs &args) {
    // Filled by position, so the order must follow the fields of Change. Four flags stand in a
    // row, and swapping two of them would still compile.
    const Change change{args.GetBeginIndex(), args.GetEndIndex(), args.GetAction(),       args.IsLive(),
                        args.IsSwitching(),   args.IsDependentOnly(), args.IsReplay()};
    if (change.mAction != ZData::DataValueChangeAction::Appended) {
        {
            // Whatever follows must not be merged into an append handed over before it.
            std::scoped_lock lock(mPendingMutex);
            // Appends 5-7, a change of 6, then an append 8-9: without this reset 8-9 would join
            // 5-7 and be raised ahead of the change. The waiting work holds its own reference and
            // still raises 5-7.
            mPendingAppend.reset();
        }
        HandOver([this, change] { RaiseChange(change); });
        return;
    }
    std::shared_ptr<Change> pending;
    {
        std::scoped_lock lock(mPendingMutex);
        // Merges only if all four flags agree and the new range starts inside the waiting one or
        // right after it. With 5-9 waiting, 10-12 passes (10 <= 9 + 1) and gives 5-12; 11-12 does
        // not, as index 10 would be reported without having been appended.
        if (mPendingAppend && mPendingAppend->mLive == change.mLive && mPendingAppend->mReplay == change.mReplay &&
            mPendingAppend->mSwitching == change.mSwitching && mPendingAppend->mDependentOnly == change.mDependentOnly &&
            change.mBegin <= mPendingAppend->mEnd + 1 && change.mBegin >= mPendingAppend->mBegin) {
            // The maximum keeps the end from moving back when the new range lies wholly inside the
            // waiting one. Nothing is handed over here: the work already waiting reads the longer
            // range when it runs.
            mPendingAppend->mEnd = std::max(mPendingAppend->mEnd, change.mEnd);
            return;
        }
        // Shared between the waiting work and mPendingAppend. Replacing mPendingAppend leaves an
        // earlier append to its own work, which raises it separately.
        pending = std::make_shared<Change>(change);
        mPendingAppend = pending;
    }
    // Captures the shared pointer rather than a copy of the range, so that extensions made before
    // the work runs are included.
    HandOver([this, pending] {
        Change merged;
        {
            std::scoped_lock lock(mPendingMutex);
            // Closes the append as it is raised, so later points start a new one instead of being
            // added to a range already read. A newer append may have taken its place meanwhile,
            // and that one must stay open.
            if (mPendingAppend == pending)
                mPendingAppend.reset();
            // Copied under the lock, since the set's thread may be extending mEnd until the append
            // is closed.
            merged = *pending;
        }
        // Raised with the mutex free: a listener may switch the mode or edit the set, and either
        // can lead back to mPendingMutex on this thread.
        RaiseChange(merged);
    });
}

void ZDataSetAdapter::OnDataValuesChanged(ZDataSet &, ZData::ZDataChangedEventArgs &args) {
    HandOverChange(args);
}

// The chain gets a clear as an ordinary value change, by the same route, so it keeps its place
// among the changes around it.
void ZDataSetAdapter::OnDataSetCleared(ZDataSet &, ZData::ZDataChangedEventArgs &args) {
    HandOverChange(args);
}

void ZDataSetAdapter::OnFrameBegin(ZDataSet &) {
    {
        std::scoped_lock lock(mPendingMutex);
        // Keeps points appended inside the frame from joining an append made before it, which
        // would raise them ahead of the frame's begin.
        mPendingAppend.reset();
    }
    HandOver([this] {
        // Tested when the work runs, not when it is handed over: the set may have gone in between.
        if (mDataSet.load())
            RaiseFrameBegin();
    });
}

void ZDataSetAdapter::OnFrameEnd(ZDataSet &) {
    {
        std::scoped_lock lock(mPendingMutex);
        // Same reason at the other end: points appended after the frame must not be raised as part
        // of an append from within it.
        mPendingAppend.reset();
    }
    HandOver([this] {
        if (mDataSet.load())
            RaiseFrameEnd();
    });
}

// Runs entirely on the deleting thread, while the set can still be used to remove the handlers. If
// the adapter has already been disconnected the addresses differ and nothing is done.
void ZDataSetAdapter::OnDataSetDeleted(ZDataSet &set, ZData::ZDataSetDeletedEventArgs &) {
    // Taken at once: the set is gone when the handler returns. The input hears of it from the
    // measurement.
    if (mDataSet.load() == &set)
        DisconnectFromDataSet();
}

// ---- reads ----

ZData::IDataInfo *ZDataSetAdapter::GetDataInfo() {
    // Like each read below, loads mCurrent once, so one call is served by one access object even
    // if the mode changes meanwhile. Two calls in a row may be served by different objects.
    return mCurrent.load()->GetDataInfo();
}
unsigned ZDataSetAdapter::GetDataSize() const {
    return mCurrent.load()->GetDataSize();
}
unsigned ZDataSetAdapter::GetNonPreviewDataSize() const {
    return mCurrent.load()->GetNonPreviewDataSize();
}
// Delivers both sizes from the same access object, which separate calls to GetDataSize and
// GetNonPreviewDataSize cannot promise across a change of mode.
void ZDataSetAdapter::GetPreviewDataInfo(unsigned &size, unsigned &nonPreviewSize) const {
    mCurrent.load()->GetPreviewDataInfo(size, nonPreviewSize);
}
ZData::DataError::Enum ZDataSetAdapter::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    return mCurrent.load()->GetDataAtIndex(index, value);
}
ZData::DataError::Enum ZDataSetAdapter::GetDataAtIndex(unsigned index, ZStringValue &value) const {
    return mCurrent.load()->GetDataAtIndex(index, value);
}
// count goes through by reference, so the caller should read it again after the call instead of
// relying on the value passed in.
ZData::DataError::Enum ZDataSetAdapter::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                            QVector<ZDataValue> &values) const {
    return mCurrent.load()->GetDataRangeAtIndex(first, count, values);
}
ZData::DataError::Enum ZDataSetAdapter::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                            QVector<ZStringValue> &values) const {
    return mCurrent.load()->GetDataRangeAtIndex(first, count, values);
}
ZData::DataError::Enum ZDataSetAdapter::GetTransformedDataRangeAtIndex(unsigned first, unsigned &count,
                                                                       QVector<ZDataValue> &values,
                                                                       const ZData::IRangeTransform &transform) const {
    return mCurrent.load()->GetTransformedDataRangeAtIndex(first, count, values, transform);
}
ZData::DataError::Enum ZDataSetAdapter::ScanDataRangeAtIndex(unsigned first, unsigned &count,
                                                             ZData::IRangeScan &scan) const {
    return mCurrent.load()->ScanDataRangeAtIndex(first, count, scan);
}
ZData::DataError::Enum ZDataSetAdapter::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                                ZDataValue &value) const {
    return mCurrent.load()->GetDataByIndependentVar(x, index, value);
}
ZData::DataError::Enum ZDataSetAdapter::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                                ZStringValue &value) const {
    return mCurrent.load()->GetDataByIndependentVar(x, index, value);
}
ZData::DataError::Enum ZDataSetAdapter::GetCurrentDataValue(ZDataValue &value) const {
    return mCurrent.load()->GetCurrentDataValue(value);
}
ZData::DataError::Enum ZDataSetAdapter::GetCurrentDataValue(ZStringValue &value) const {
    return mCurrent.load()->GetCurrentDataValue(value);
}
ZData::DataError::Enum ZDataSetAdapter::GetCurrentPreviewDataValue(ZDataValue &value) const {
    return mCurrent.load()->GetCurrentPreviewDataValue(value);
}
ZData::DataError::Enum ZDataSetAdapter::GetCurrentPreviewDataValue(ZStringValue &value) const {
    return mCurrent.load()->GetCurrentPreviewDataValue(value);
}
ZData::DataError::Enum ZDataSetAdapter::EvaluateAt(const ZDataValue &x, ZDataValue &y) const {
    return mCurrent.load()->EvaluateAt(x, y);
}
ZData::DataError::Enum ZDataSetAdapter::GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const {
    return mCurrent.load()->GetIndependentValueAtIndex(index, value);
}
ZData::DataError::Enum ZDataSetAdapter::GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                                       QVector<ZDataValue> &values) const {
    return mCurrent.load()->GetIndependentDataRangeAtIndex(first, count, values);
}
unsigned ZDataSetAdapter::GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const {
    return mCurrent.load()->GetIndexOfNearestIndependentValue(x, above, inRange);
}
unsigned ZDataSetAdapter::GetIndexOfIndependentData(const ZDataValue &x) const {
    return mCurrent.load()->GetIndexOfIndependentData(x);
}
ZData::DataError::Enum ZDataSetAdapter::GetAbsoluteDataTime(unsigned index, ZDataValue &value) const {
    return mCurrent.load()->GetAbsoluteDataTime(index, value);
}

// ---- edits ----

#define Z_EDIT(call)                                                                                                   \
    ZDataSet *set = mDataSet.load();                                                                                   \
    return set ? set->call : ZData::DataError::NoDataConnection

// Z_EDIT loads the set pointer once and uses that copy for both the test and the call; the
// arguments are evaluated only if there is a set. Nothing is raised here: the chain learns of an
// edit through the events the set raises. The macro declares a local named set, so no parameter of
// these methods may have that name.
ZData::DataError::Enum ZDataSetAdapter::SetDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) {
    Z_EDIT(SetDataAtIndex(index, x, y));
}
ZData::DataError::Enum ZDataSetAdapter::SetDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) {
    Z_EDIT(SetDataAtIndex(index, x, y));
}
ZData::DataError::Enum ZDataSetAdapter::SetDataByOrderedIndependentValue(const ZDataValue &x, const ZDataValue &y) {
    Z_EDIT(SetDataByOrderedIndependentValue(x, y));
}
ZData::DataError::Enum ZDataSetAdapter::AppendDataValue(const ZDataValue &x, const ZDataValue &y) {
    Z_EDIT(AppendDataValue(x, y));
}
ZData::DataError::Enum ZDataSetAdapter::AppendDataValue(const ZDataValue &x, const ZStringValue &y) {
    Z_EDIT(AppendDataValue(x, y));
}
// The vectors are passed on as non-const references, here and in the other range edits, so the
// caller must expect the set to be able to alter them.
ZData::DataError::Enum ZDataSetAdapter::AppendDataRange(QVector<ZDataValue> &xs, QVector<ZDataValue> &ys) {
    Z_EDIT(AppendDataRange(xs, ys));
}
ZData::DataError::Enum ZDataSetAdapter::InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) {
    Z_EDIT(InsertDataAtIndex(index, x, y));
}
ZData::DataError::Enum ZDataSetAdapter::InsertDataAtIndex(unsigned index, const ZDataValue &x,
                                                          const ZStringValue &y) {
    Z_EDIT(InsertDataAtIndex(index, x, y));
}
ZData::DataError::Enum ZDataSetAdapter::InsertDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                               QVector<ZDataValue> &ys) {
    Z_EDIT(InsertDataRangeAtIndex(index, xs, ys));
}
ZData::DataError::Enum ZDataSetAdapter::ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) {
    Z_EDIT(ModifyDataAtIndex(index, x, y));
}
ZData::DataError::Enum ZDataSetAdapter::ModifyDataAtIndex(unsigned index, const ZDataValue &x,
                                                          const ZStringValue &y) {
    Z_EDIT(ModifyDataAtIndex(index, x, y));
}
ZData::DataError::Enum ZDataSetAdapter::ModifyDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                               QVector<ZDataValue> &ys) {
    Z_EDIT(ModifyDataRangeAtIndex(index, xs, ys));
}
ZData::DataError::Enum ZDataSetAdapter::ModifyDependentDataRangeAtIndex(unsigned index, QVector<ZDataValue> &ys) {
    Z_EDIT(ModifyDependentDataRangeAtIndex(index, ys));
}
ZData::DataError::Enum ZDataSetAdapter::ClearDataAtIndex(unsigned index) {
    Z_EDIT(ClearDataAtIndex(index));
}
// Bounded by a first and a last index, unlike the range reads, which take a first index and a
// count.
ZData::DataError::Enum ZDataSetAdapter::ClearDataRangeAtIndex(unsigned first, unsigned last) {
    Z_EDIT(ClearDataRangeAtIndex(first, last));
}
ZData::DataError::Enum ZDataSetAdapter::ClearAllData() {
    Z_EDIT(ClearAllData());
}
ZData::DataError::Enum ZDataSetAdapter::DeleteDataAtIndex(unsigned index) {
    Z_EDIT(DeleteDataAtIndex(index));
}
// Without a set, transaction stays as the caller gave it, so check the result before passing it to
// RecoverDeletedDataBlock.
ZData::DataError::Enum ZDataSetAdapter::DeleteDataRange(ExperimentUID &transaction, unsigned first, unsigned last,
                                                        bool saveForUndo) {
    Z_EDIT(DeleteDataRange(transaction, first, last, saveForUndo));
}
ZData::DataError::Enum ZDataSetAdapter::DeleteDataRanges(ExperimentUID &transaction,
                                                         const ZData::IndexRangeList &ranges) {
    Z_EDIT(DeleteDataRanges(transaction, ranges));
}
ZData::DataError::Enum ZDataSetAdapter::RecoverDeletedDataBlock(const ExperimentUID &transaction) {
    Z_EDIT(RecoverDeletedDataBlock(transaction));
}
// As with deletion, transaction is only handed to the set, here and in IncludeDataRange; on
// NoDataConnection it holds nothing new for ReverseIncludeExcludeTransaction.
ZData::DataError::Enum ZDataSetAdapter::ExcludeDataRange(ExperimentUID &transaction, unsigned first, unsigned last) {
    Z_EDIT(ExcludeDataRange(transaction, first, last));
}
ZData::DataError::Enum ZDataSetAdapter::IncludeDataRange(ExperimentUID &transaction, unsigned first, unsigned last) {
    Z_EDIT(IncludeDataRange(transaction, first, last));
}
ZData::DataError::Enum ZDataSetAdapter::ReverseIncludeExcludeTransaction(const ExperimentUID &transaction) {
    Z_EDIT(ReverseIncludeExcludeTransaction(transaction));
}

#undef Z_EDIT
