/*
 * Implements the default behaviour of one link in a chain of data adapters. Reads and edits go
 * upstream link by link until an adapter answers them itself, and change, frame and statistics
 * events come back downstream through delegates. InsertAdapter and DisconnectFromUpstreamAdapter
 * are where those delegates and the upstream pointers are set and removed; the add and remove
 * methods are built on them and use the rank to choose a place, lower ranks lying upstream.
 * Without an upstream, reads and edits report NoDataConnection or a neutral value. The rank is
 * saved with the adapter and can only be changed while it is unlinked.
 */
#include "data/bundles/ZDataAdapter.h"

#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QDebug>
#include <QDomElement>

namespace {

using ChangedDelegate =
    ZTwoArgDelegate<ZDataAdapter, ZDataAdapter, ZData::IDataRead &, ZData::ZDataChangedEventArgs &>;
using FrameDelegate = ZOneArgDelegate<ZDataAdapter, ZDataAdapter, ZData::IDataRead &>;
using StatsDelegate = ZTwoArgDelegate<ZDataAdapter, ZDataAdapter, ZData::IDataRead &, ZData::ZDataStatsEventArgs &>;

// The largest 32-bit value, returned as a row index when there is no upstream to search.
constexpr unsigned NoIndex = 0xFFFFFFFFu;

} // namespace

ZDataAdapter::ZDataAdapter(unsigned rank)
    : mRank(rank) {}

ZDataAdapter::~ZDataAdapter() {
    // The upstream's events hold delegates bound to this object and would call into it after its
    // end if they were left there. The upstream adapter itself is not deleted.
    DisconnectFromUpstreamAdapter();
}

// ---- reads ----

ZData::IDataInfo *ZDataAdapter::GetDataInfo() {
    // The pattern of the reads below: a derived adapter overrides the ones it changes, and the
    // rest pass through to the next link. A chain of three that overrides none of them answers
    // with what its top link says.
    return mUpstream ? mUpstream->GetDataInfo() : nullptr;
}

unsigned ZDataAdapter::GetDataSize() const {
    // An unconnected adapter looks like an empty series, so loops over its rows simply do not run.
    return mUpstream ? mUpstream->GetDataSize() : 0;
}

unsigned ZDataAdapter::GetNonPreviewDataSize() const {
    return mUpstream ? mUpstream->GetNonPreviewDataSize() : 0;
}

void ZDataAdapter::GetPreviewDataInfo(unsigned &size, unsigned &nonPreviewSize) const {
    // Zeroed first so that both sizes are defined when there is no upstream to fill them.
    size = nonPreviewSize = 0;
    if (mUpstream)
        mUpstream->GetPreviewDataInfo(size, nonPreviewSize);
}

ZData::DataError::Enum ZDataAdapter::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    // Without an upstream only the error code is given: value is not emptied, so callers must look
    // at the result before using it.
    return mUpstream ? mUpstream->GetDataAtIndex(index, value) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZDataAdapter::GetDataAtIndex(unsigned index, ZStringValue &value) const {
    return mUpstream ? mUpstream->GetDataAtIndex(index, value) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZDataAdapter::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                         QVector<ZDataValue> &values) const {
    // count and values likewise keep what the caller put in them when there is no upstream; a
    // count of 10 passed in is still 10 beside NoDataConnection.
    return mUpstream ? mUpstream->GetDataRangeAtIndex(first, count, values) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZDataAdapter::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                         QVector<ZStringValue> &values) const {
    return mUpstream ? mUpstream->GetDataRangeAtIndex(first, count, values) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZDataAdapter::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                             ZDataValue &value) const {
    return mUpstream ? mUpstream->GetDataByIndependentVar(x, index, value) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZDataAdapter::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                             ZStringValue &value) const {
    return mUpstream ? mUpstream->GetDataByIndependentVar(x, index, value) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZDataAdapter::GetCurrentDataValue(ZDataValue &value) const {
    return mUpstream ? mUpstream->GetCurrentDataValue(value) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZDataAdapter::GetCurrentDataValue(ZStringValue &value) const {
    return mUpstream ? mUpstream->GetCurrentDataValue(value) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZDataAdapter::GetCurrentPreviewDataValue(ZDataValue &value) const {
    return mUpstream ? mUpstream->GetCurrentPreviewDataValue(value) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZDataAdapter::GetCurrentPreviewDataValue(ZStringValue &value) const {
    return mUpstream ? mUpstream->GetCurrentPreviewDataValue(value) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZDataAdapter::EvaluateAt(const ZDataValue &x, ZDataValue &y) const {
    return mUpstream ? mUpstream->EvaluateAt(x, y) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZDataAdapter::GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const {
    return mUpstream ? mUpstream->GetIndependentValueAtIndex(index, value) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZDataAdapter::GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                                    QVector<ZDataValue> &values) const {
    return mUpstream ? mUpstream->GetIndependentDataRangeAtIndex(first, count, values)
                     : ZData::DataError::NoDataConnection;
}

unsigned ZDataAdapter::GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const {
    // This search has no error code, so the missing upstream shows only as NoIndex.
    return mUpstream ? mUpstream->GetIndexOfNearestIndependentValue(x, above, inRange) : NoIndex;
}

unsigned ZDataAdapter::GetIndexOfIndependentData(const ZDataValue &x) const {
    return mUpstream ? mUpstream->GetIndexOfIndependentData(x) : NoIndex;
}

void ZDataAdapter::TransformAttributeValueOut(ZDataValue &value) const {
    // Without an upstream the value stays as it is, as if no transform applied.
    if (mUpstream)
        mUpstream->TransformAttributeValueOut(value);
}

ZData::DataError::Enum ZDataAdapter::GetAbsoluteDataTime(unsigned index, ZDataValue &value) const {
    return mUpstream ? mUpstream->GetAbsoluteDataTime(index, value) : ZData::DataError::NoDataConnection;
}

// ---- links ----

void ZDataAdapter::AddUpstreamAdapter(ZDataAdapter *adapter) {
    // A null adapter is ignored, so callers need not test for one.
    if (!adapter)
        return;
    // An adapter may only go upstream of a higher rank. One of equal rank is refused here too, and
    // the chain is left as it was.
    if (adapter->mRank >= mRank) {
        qDebug().noquote() << QString::asprintf("ERROR: ZDataAdapter::AddUpstreamAdapter: my pri = %ud, added pri = %ud",
                                                mRank, adapter->mRank);
        return;
    }
    if (!mUpstream) {
        InsertAdapter(adapter);
        return;
    }
    // Kept in a local because InsertAdapter below clears and replaces mUpstream.
    ZDataAdapter *upstream = mUpstream;
    // Ranks must not fall on the way downstream, so a lower one is passed further up. With ranks 1
    // and 5 linked and the call made on 5, an adapter of rank 0 is handed to 1 and ends above it,
    // while one of rank 3 stays here and goes between them.
    if (adapter->mRank < upstream->mRank) {
        upstream->AddUpstreamAdapter(adapter);
        return;
    }
    // Two steps splice it in: this adapter leaves its old upstream and hooks onto the new one,
    // then the new one hooks onto the old upstream. In the example 5 now listens to 3, and 3 to 1.
    // An adapter of the same rank as the old upstream also lands here, downstream of it.
    InsertAdapter(adapter);
    adapter->InsertAdapter(upstream);
}

void ZDataAdapter::AddDownstreamAdapter(ZDataAdapter *adapter) {
    if (!adapter)
        return;
    // At the end of the chain the new adapter is the one that does the hooking, since links are
    // made from the downstream side.
    if (!mDownstream) {
        adapter->InsertAdapter(this);
        return;
    }
    // A rank below the next link's belongs before that link, which sorts it in on its upstream
    // side; anything else moves on down. From rank 1 with 5 below it, a 3 goes in between and a 7
    // after 5. An equal rank moves on, so it ends downstream of those already there.
    if (adapter->mRank < mDownstream->mRank)
        mDownstream->AddUpstreamAdapter(adapter);
    else
        mDownstream->AddDownstreamAdapter(adapter);
}

void ZDataAdapter::RemoveAdapter() {
    // Closes the gap before this adapter lets go. Taking B out of A, B, C, C first leaves B and
    // hooks onto A, which also makes C the downstream of A. If B has no upstream, C is only
    // detached.
    if (mDownstream)
        mDownstream->InsertAdapter(mUpstream);
    mDownstream = nullptr;
    // Has to come after the downstream was relinked, as it clears the mUpstream that was passed on
    // there. It leaves the upstream's mDownstream alone, so the new link to the downstream adapter
    // survives.
    DisconnectFromUpstreamAdapter();
}

// Makes the given adapter the direct upstream of this one, without comparing ranks: the callers do
// that. Null just detaches.
void ZDataAdapter::InsertAdapter(ZDataAdapter *adapter) {
    // Unhooks from the old upstream first, or this adapter would go on receiving its events as
    // well as the new one's.
    if (mUpstream)
        DisconnectFromUpstreamAdapter();
    if (!adapter)
        return;
    mUpstream = adapter;
    // Reads go through mUpstream and edits through mUpstreamEditor; both name the same adapter and
    // must change together.
    mUpstreamEditor = adapter;
    // These four delegates must match those removed in DisconnectFromUpstreamAdapter, one for one;
    // an event added here and not there would outlive the link.
    adapter->DataChanged.AddDelegate(ChangedDelegate(this, &ZDataAdapter::OnDataValuesChanged));
    adapter->FrameBegin.AddDelegate(FrameDelegate(this, &ZDataAdapter::OnFrameBegin));
    adapter->FrameEnd.AddDelegate(FrameDelegate(this, &ZDataAdapter::OnFrameEnd));
    adapter->StatsCalculationComplete.AddDelegate(StatsDelegate(this, &ZDataAdapter::OnStatsCalculationComplete));
    // Overwrites the upstream's earlier downstream pointer without unhooking that adapter's
    // delegates. RemoveAdapter relies on this: the adapter leaving the chain removes its own
    // delegates just afterwards.
    adapter->mDownstream = this;
}

void ZDataAdapter::DisconnectFromUpstreamAdapter() {
    // Makes repeated calls harmless: InsertAdapter, RemoveAdapter and the destructor may all come
    // here for an adapter already detached.
    if (!mUpstream)
        return;
    mUpstream->DataChanged.RemoveDelegate(ChangedDelegate(this, &ZDataAdapter::OnDataValuesChanged));
    mUpstream->FrameBegin.RemoveDelegate(FrameDelegate(this, &ZDataAdapter::OnFrameBegin));
    mUpstream->FrameEnd.RemoveDelegate(FrameDelegate(this, &ZDataAdapter::OnFrameEnd));
    mUpstream->StatsCalculationComplete.RemoveDelegate(
        StatsDelegate(this, &ZDataAdapter::OnStatsCalculationComplete));
    mUpstream = nullptr;
    mUpstreamEditor = nullptr;
}

void ZDataAdapter::SetRank(unsigned rank) {
    // The place in a chain was chosen by the rank, so a linked adapter keeps the one it has. The
    // request is dropped without a word; callers that need to know must read the rank back.
    if (!mUpstream && !mDownstream)
        mRank = rank;
}

ZDataAdapter *ZDataAdapter::FindDataAdapter(ZData::DataAdapterType::Enum type, bool upstream) {
    // The search begins with this adapter, so it may return itself, and it goes one way only. With
    // several of the same type it finds the nearest.
    for (ZDataAdapter *adapter = this; adapter; adapter = upstream ? adapter->mUpstream : adapter->mDownstream) {
        if (adapter->GetAdapterType() == type)
            return adapter;
    }
    return nullptr;
}

ZDataAdapter *ZDataAdapter::GetLastAdapter(bool upstream) {
    // Returns this adapter when it has no neighbour on that side, so the result is not null.
    ZDataAdapter *adapter = this;
    while (ZDataAdapter *next = upstream ? adapter->mUpstream : adapter->mDownstream)
        adapter = next;
    return adapter;
}

// ---- notifications ----

void ZDataAdapter::OnDataValuesChanged(ZData::IDataRead &, ZData::ZDataChangedEventArgs &args) {
    // Passes the upstream's change on with the same arguments, rows unchanged, which suits an
    // adapter that keeps rows one to one. The sender is replaced: listeners see this adapter, the
    // one they are hooked to, and not where the change began.
    RaiseDataValuesChanged(args);
}

void ZDataAdapter::OnFrameBegin(ZData::IDataRead &) {
    // Frame events are relayed one for one, so a begin and its end reach the listeners in the
    // order the upstream raised them.
    RaiseFrameBegin();
}

void ZDataAdapter::OnFrameEnd(ZData::IDataRead &) {
    RaiseFrameEnd();
}

void ZDataAdapter::OnStatsCalculationComplete(ZData::IDataRead &, ZData::ZDataStatsEventArgs &args) {
    // The arguments go on untouched, but again with this adapter as the sender.
    if (StatsCalculationComplete.GetDelegateCount() > 0)
        StatsCalculationComplete.Raise(*this, args);
}

void ZDataAdapter::RaiseDataValuesChanged(ZData::ZDataChangedEventArgs &args) {
    RaiseDataValuesChanged(*this, args);
}

// Lets the caller name a sender other than this adapter; the shorter overload comes here with
// itself.
void ZDataAdapter::RaiseDataValuesChanged(ZData::IDataRead &sender, ZData::ZDataChangedEventArgs &args) {
    if (DataChanged.GetDelegateCount() > 0)
        DataChanged.Raise(sender, args);
}

void ZDataAdapter::RaiseFrameBegin() {
    if (FrameBegin.GetDelegateCount() > 0)
        FrameBegin.Raise(*this);
}

void ZDataAdapter::RaiseFrameEnd() {
    if (FrameEnd.GetDelegateCount() > 0)
        FrameEnd.Raise(*this);
}

// ---- edits ----

#define Z_FORWARD_EDIT(call) return mUpstreamEditor ? mUpstreamEditor->call : ZData::DataError::NoDataConnection

ZData::DataError::Enum ZDataAdapter::SetDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) {
    // Edits take the same way up as reads until an adapter overrides them. ZConstantDataAdapter
    // does so for this one and writes to its source. The arguments are passed as they are, so an
    // adapter that changes values or row numbers has to translate them back in its own override.
    Z_FORWARD_EDIT(SetDataAtIndex(index, x, y));
}
ZData::DataError::Enum ZDataAdapter::SetDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) {
    Z_FORWARD_EDIT(SetDataAtIndex(index, x, y));
}
ZData::DataError::Enum ZDataAdapter::SetDataByOrderedIndependentValue(const ZDataValue &x, const ZDataValue &y) {
    Z_FORWARD_EDIT(SetDataByOrderedIndependentValue(x, y));
}
ZData::DataError::Enum ZDataAdapter::AppendDataValue(const ZDataValue &x, const ZDataValue &y) {
    Z_FORWARD_EDIT(AppendDataValue(x, y));
}
ZData::DataError::Enum ZDataAdapter::AppendDataValue(const ZDataValue &x, const ZStringValue &y) {
    Z_FORWARD_EDIT(AppendDataValue(x, y));
}
ZData::DataError::Enum ZDataAdapter::AppendDataRange(QVector<ZDataValue> &xs, QVector<ZDataValue> &ys) {
    // The vectors are passed on by non-const reference, so an adapter further up may change the
    // caller's own lists.
    Z_FORWARD_EDIT(AppendDataRange(xs, ys));
}
ZData::DataError::Enum ZDataAdapter::InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) {
    Z_FORWARD_EDIT(InsertDataAtIndex(index, x, y));
}
ZData::DataError::Enum ZDataAdapter::InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) {
    Z_FORWARD_EDIT(InsertDataAtIndex(index, x, y));
}
ZData::DataError::Enum ZDataAdapter::InsertDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                            QVector<ZDataValue> &ys) {
    Z_FORWARD_EDIT(InsertDataRangeAtIndex(index, xs, ys));
}
ZData::DataError::Enum ZDataAdapter::ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) {
    Z_FORWARD_EDIT(ModifyDataAtIndex(index, x, y));
}
ZData::DataError::Enum ZDataAdapter::ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) {
    Z_FORWARD_EDIT(ModifyDataAtIndex(index, x, y));
}
ZData::DataError::Enum ZDataAdapter::ModifyDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                            QVector<ZDataValue> &ys) {
    Z_FORWARD_EDIT(ModifyDataRangeAtIndex(index, xs, ys));
}
ZData::DataError::Enum ZDataAdapter::ModifyDependentDataRangeAtIndex(unsigned index, QVector<ZDataValue> &ys) {
    Z_FORWARD_EDIT(ModifyDependentDataRangeAtIndex(index, ys));
}
ZData::DataError::Enum ZDataAdapter::ClearDataAtIndex(unsigned index) {
    Z_FORWARD_EDIT(ClearDataAtIndex(index));
}
ZData::DataError::Enum ZDataAdapter::ClearDataRangeAtIndex(unsigned first, unsigned last) {
    Z_FORWARD_EDIT(ClearDataRangeAtIndex(first, last));
}
ZData::DataError::Enum ZDataAdapter::ClearAllData() {
    Z_FORWARD_EDIT(ClearAllData());
}
ZData::DataError::Enum ZDataAdapter::DeleteDataAtIndex(unsigned index) {
    Z_FORWARD_EDIT(DeleteDataAtIndex(index));
}
ZData::DataError::Enum ZDataAdapter::DeleteDataRange(ExperimentUID &transaction, unsigned first, unsigned last,
                                                     bool saveForUndo) {
    // The transaction is filled in, if at all, by the adapter that carries out the edit; without
    // an upstream it stays as the caller passed it.
    Z_FORWARD_EDIT(DeleteDataRange(transaction, first, last, saveForUndo));
}
ZData::DataError::Enum ZDataAdapter::DeleteDataRanges(ExperimentUID &transaction, const ZData::IndexRangeList &ranges) {
    Z_FORWARD_EDIT(DeleteDataRanges(transaction, ranges));
}
ZData::DataError::Enum ZDataAdapter::RecoverDeletedDataBlock(const ExperimentUID &transaction) {
    // The identifier has to go up the same chain that gave it out, since nothing about the
    // transaction is kept here.
    Z_FORWARD_EDIT(RecoverDeletedDataBlock(transaction));
}
ZData::DataError::Enum ZDataAdapter::ExcludeDataRange(ExperimentUID &transaction, unsigned first, unsigned last) {
    Z_FORWARD_EDIT(ExcludeDataRange(transaction, first, last));
}
ZData::DataError::Enum ZDataAdapter::IncludeDataRange(ExperimentUID &transaction, unsigned first, unsigned last) {
    Z_FORWARD_EDIT(IncludeDataRange(transaction, first, last));
}
ZData::DataError::Enum ZDataAdapter::ReverseIncludeExcludeTransaction(const ExperimentUID &transaction) {
    Z_FORWARD_EDIT(ReverseIncludeExcludeTransaction(transaction));
}

#undef Z_FORWARD_EDIT

// ---- saving ----

void ZDataAdapter::Save(QDomElement &element) {
    // Writes only the rank, not the links, so the chain itself has to be put together again on
    // loading.
    element.setAttribute(QStringLiteral("DataAdapterRank"), QString::number(mRank));
}

void ZDataAdapter::Open(QDomElement &element) {
    bool ok = false;
    // Read as a signed 64-bit number so that bad input is seen before it is narrowed: -1 fails the
    // test for negative ranks, and 4294967296, which would become 0 as an unsigned, is still too
    // large here.
    const qlonglong rank = element.attribute(QStringLiteral("DataAdapterRank")).toLongLong(&ok);
    if (!ok || rank < 0 || rank >= static_cast<qlonglong>(sInputRank)) {
        // A missing attribute also fails to parse, but that is no error and keeps the present rank
        // quietly; only an attribute that is there and unusable is reported.
        if (element.hasAttribute(QStringLiteral("DataAdapterRank")))
            qWarning() << "ZDataAdapter::Open: rank out of range kept as" << mRank;
        return;
    }
    // Takes effect only while the adapter is unlinked, so Open has to run before it is added to a
    // chain.
    SetRank(static_cast<unsigned>(rank));
}
