/*
 * Snapshots a condition's trigger settings at construction and hands them back to an owner when
 * the data source they belonged to is undeleted. Both repository events arrive for whichever
 * source changed, so the handlers filter by the stored ID. A recoverable deletion leaves the
 * listener waiting; a permanent one makes it unsubscribe and forget the ID. The source pointer
 * itself is never stored: later lookups go through the repository by ID.
 */
#include "experimentcontrol/ZRecoverableConditionDataSourceListener.h"

#include "data/bundles/ICondition.h"
#include "data/core/IRepository.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/ZDataSourceEventArgs.h"

#include "base/events/ZTwoArgDelegate.h"

#include <cmath>
#include <limits>

namespace {

using Listener = ZRecoverableConditionDataSourceListener;
using DeletedDelegate =
    ZTwoArgDelegate<Listener, Listener, ZData::IRepository &, ZData::ZDataSourceDeletedEventArgs &>;
using UndeletedDelegate =
    ZTwoArgDelegate<Listener, Listener, ZData::IRepository &, ZData::ZDataSourceUndeletedEventArgs &>;

// An empty value becomes NaN, so the owner can tell "not set" from a real 0.
double NumberOrNaN(const ZDataValue &value) {
    return value.GetKind() == ZData::DataValueKind::Empty ? std::numeric_limits<double>::quiet_NaN()
                                                          : ZData::RealNumber(value);
}

// The live list is tried first, then the deleted one, since the source normally sits among the
// deleted ones while a listener waits for it.
ZData::IDataSource *FindLiveOrDeleted(const ExperimentUID &id) {
    ZData::IRepository *repository = ZData::Repository();
    if (!repository || id.IsNull())
        return nullptr;
    if (ZData::IDataSource *source = repository->GetDataSource(id))
        return source;
    return repository->GetDeletedDataSource(id);
}

} // namespace

ZRecoverableConditionDataSourceListener::ZRecoverableConditionDataSourceListener(
    ZData::IDataSource *source, Conditions::ICondition *condition,
    IRecoverableConditionDataSourceListenerOwner *owner)
    : mDataSourceID(source ? source->GetDataSourceID() : ExperimentUID())
    , mOwner(owner) {
    // The values are copied now; the condition pointer is not kept, so later changes to the
    // condition do not reach this listener.
    GetConditionInfo(condition);
    AddEventHandlers(source);
}

ZRecoverableConditionDataSourceListener::~ZRecoverableConditionDataSourceListener() {
    if (mHandlersAdded)
        RemoveEventHandlers();
}

void ZRecoverableConditionDataSourceListener::GetConditionInfo(Conditions::ICondition *condition) {
    if (!condition) {
        mBehavior = ZData::TriggerMode::Enum(4);
        mThreshold = 0.0;
        mKeepPreTriggeredData = false;
        mPreDataLength = 0.0;
        return;
    }
    mBehavior = condition->GetBehavior();
    mThreshold = NumberOrNaN(ZDataValue(condition->GetValueThreshold()));
    mKeepPreTriggeredData = condition->GetKeepPreTriggeredData();
    mPreDataLength = NumberOrNaN(condition->GetDataLength().mPreDataLength);
}

void ZRecoverableConditionDataSourceListener::AddEventHandlers() {
    AddEventHandlers(FindLiveOrDeleted(mDataSourceID));
}

// The repository's events, not the source's: a deletion made permanent is announced only there.
void ZRecoverableConditionDataSourceListener::AddEventHandlers(ZData::IDataSource *source) {
    ZData::IRepository *repository = ZData::Repository();
    // The mHandlersAdded test keeps a second call from subscribing twice, which would deliver each
    // event twice.
    if (!source || !repository || mHandlersAdded)
        return;
    // Remembered so that RemoveEventHandlers can check by address that this is still the current
    // repository before using it.
    mRepository = repository;
    repository->DataSourceDeletedEvent.AddDelegate(DeletedDelegate(this, &Listener::OnDataSourceDeleted));
    repository->DataSourceUndeletedEvent.AddDelegate(
        UndeletedDelegate(this, &Listener::OnDataSourceUndeleted));
    mHandlersAdded = true;
}

void ZRecoverableConditionDataSourceListener::RemoveEventHandlers() {
    if (!FindLiveOrDeleted(mDataSourceID) && !mDataSourceID.IsNull())
        return;
    // The repository may have gone and taken its events (and our delegates) with it.
    if (mRepository && mRepository == ZData::Repository()) {
        // The delegates are built from the same object and methods as in AddEventHandlers; change
        // both places together.
        mRepository->DataSourceDeletedEvent.RemoveDelegate(
            DeletedDelegate(this, &Listener::OnDataSourceDeleted));
        mRepository->DataSourceUndeletedEvent.RemoveDelegate(
            UndeletedDelegate(this, &Listener::OnDataSourceUndeleted));
    }
    mRepository = nullptr;
    mHandlersAdded = false;
}

void ZRecoverableConditionDataSourceListener::OnDataSourceDeleted(ZData::IRepository &,
                                                                  ZData::ZDataSourceDeletedEventArgs &args) {
    ZData::IDataSource *source = args.GetDataSource();
    // A recoverable deletion is ignored here because it may still be undone and the subscription
    // is needed for that.
    if (!source || source->GetDataSourceID() != mDataSourceID || args.IsRecoverable())
        return;
    RemoveEventHandlers();
    // With a null ID OnDataSourceUndeleted returns early, and a later RemoveEventHandlers no
    // longer depends on finding the source.
    mDataSourceID = ExperimentUID();
}

void ZRecoverableConditionDataSourceListener::OnDataSourceUndeleted(
    ZData::IRepository &, ZData::ZDataSourceUndeletedEventArgs &args) {
    ZData::IDataSource *source = args.GetDataSource();
    if (!source || mDataSourceID.IsNull() || source->GetDataSourceID() != mDataSourceID || !mOwner)
        return;
    // The owner deletes this listener: nothing of it may be touched after the call.
    mOwner->OnConditionDataSourceRestored(mDataSourceID, mBehavior, mThreshold, mKeepPreTriggeredData,
                                          mPreDataLength);
}
