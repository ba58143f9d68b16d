/*
 * Subscribes to events of one data source and tells the owner when an earlier change has been
 * undone or can no longer be undone. A ListenFor call goes through Arm, which drops the
 * subscriptions on the previous source, then stores what is needed for restoring and adds the
 * handlers for its kind. The handlers check the owner and, where needed, a data set ID, a flag or
 * the kind before they call a Notify method. The source is a raw pointer that stays set after
 * disconnecting, so it must still be alive whenever the listener disconnects, is armed again or is
 * destroyed.
 */
#include "data/bundles/ZRecoverableDataListener.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/ZDataMeasurementEventArgs.h"
#include "data/measurements/ZDataSourceEventArgs.h"
#include "data/storage/ZDataSetDeletedEventArgs.h"

#include "base/events/ZTwoArgDelegate.h"

namespace {

// The listener is the target of each delegate; only the sender and argument types differ. Adding
// and removing a handler use the same alias, so that both build the same delegate type.
template <class S, class A>
using ListenerDelegate = ZTwoArgDelegate<ZRecoverableDataListener, ZRecoverableDataListener, S, A>;
using SetUndeletedDelegate = ListenerDelegate<ZData::IDataMeasurement &, ZData::ZDataSetUndeletedEventArgs &>;
using SetDeletedDelegate = ListenerDelegate<ZData::IDataMeasurement &, ZData::ZDataSetDeletedEventArgs &>;
using SourceDeletedDelegate = ListenerDelegate<ZData::IDataSource &, ZData::ZDataSourceDeletedEventArgs &>;
using SourceUndeletedDelegate = ListenerDelegate<ZData::IDataSource &, ZData::ZDataSourceUndeletedEventArgs &>;
using TypeChangingDelegate = ListenerDelegate<ZData::IDataSource &, ZData::ZDataSourceTypeChangingArgs &>;
using UnitDelegate = ListenerDelegate<ZData::IDataSource &, ZData::ZUnitChangedEventArgs &>;

} // namespace

ZRecoverableDataListener::ZRecoverableDataListener(IRecoverableDataListenerOwner *owner, unsigned input)
    : mOwner(owner)
    , mInput(input)
    , mDataSetID(ZData::NullSetID) {}

ZRecoverableDataListener::~ZRecoverableDataListener() {
    // This has to run before mSource is cleared, because the handlers are removed through that
    // pointer. A delegate left on the source would still name this object after it is gone.
    DisconnectFromDataSource();
    mOwner = nullptr;
    mSource = nullptr;
}

void ZRecoverableDataListener::Arm(Kind kind, ZData::IDataSource *source) {
    mKind = kind;
    // The new kind is already stored here, which does no harm: disconnecting removes the handlers
    // of all kinds and never looks at mKind.
    if (mSource)
        DisconnectFromDataSource();
    mSource = source;
}

void ZRecoverableDataListener::ListenForDataSetRecovery(ZData::IDataSource *source, const ExperimentUID &dataSetID,
                                                        std::unique_ptr<QDomDocument> state) {
    // With a null source only the kind changes and the source pointer is cleared. The ID and
    // document of an earlier call stay, and the document passed in is destroyed on return.
    Arm(DataSetRecovery, source);
    if (!source)
        return;
    mDataSetID = dataSetID;
    mState = std::move(state);
    // The set events are reached through IDataMeasurement. For a source of another type the cast
    // gives null and nothing is subscribed, not even the deletion of the source.
    if (auto *measurement = dynamic_cast<ZData::IDataMeasurement *>(source)) {
        measurement->DataSetRecoveredEvent.AddDelegate(
            SetUndeletedDelegate(this, &ZRecoverableDataListener::OnDataSetUndeleted));
        measurement->DataSetRemovedEvent.AddDelegate(SetDeletedDelegate(this, &ZRecoverableDataListener::OnDataSetDeleted));
        source->SourceDeletedEvent.AddDelegate(
            SourceDeletedDelegate(this, &ZRecoverableDataListener::OnDataSourceDeleted));
    }
}

void ZRecoverableDataListener::ListenForDataSourceRecovery(ZData::IDataSource *source, const ExperimentUID &dataSetID,
                                                           std::unique_ptr<QDomDocument> state) {
    Arm(DataSourceRecovery, source);
    if (!source)
        return;
    // The ID is kept for the owner to read through GetDataSetID; OnDataSourceUndeleted does not
    // compare it.
    mDataSetID = dataSetID;
    mState = std::move(state);
    source->SourceUndeletedEvent.AddDelegate(
        SourceUndeletedDelegate(this, &ZRecoverableDataListener::OnDataSourceUndeleted));
    source->SourceDeletedEvent.AddDelegate(SourceDeletedDelegate(this, &ZRecoverableDataListener::OnDataSourceDeleted));
}

void ZRecoverableDataListener::ListenForDataTypeChangeReversal(ZData::IDataSource *source,
                                                               std::unique_ptr<QDomDocument> state) {
    Arm(TypeChangeReversal, source);
    if (!source)
        return;
    mDataSetID = ZData::NullSetID;
    mState = std::move(state);
    // The event is chosen by mKind, so this must follow Arm; before it, the previous kind would
    // decide.
    SubscribeTypeOrUnit(true);
    source->SourceDeletedEvent.AddDelegate(SourceDeletedDelegate(this, &ZRecoverableDataListener::OnDataSourceDeleted));
}

void ZRecoverableDataListener::ListenForBaseUnitChangeReversal(ZData::IDataSource *source, ZData::UnitType::Enum unit) {
    Arm(BaseUnitReversal, source);
    if (!source)
        return;
    mDataSetID = ZData::NullSetID;
    // A unit reversal needs only the old unit. Releasing the document of an earlier use makes
    // GetSavedState return null instead of a state that belongs to another change.
    mState.reset();
    mSavedUnit = unit;
    SubscribeTypeOrUnit(true);
    source->SourceDeletedEvent.AddDelegate(SourceDeletedDelegate(this, &ZRecoverableDataListener::OnDataSourceDeleted));
}

// Removes the handlers of every kind, including ones that were never added, so RemoveDelegate has
// to accept a delegate that is not there. The delegates are built anew here, so the match must be
// by object and method, not by identity.
void ZRecoverableDataListener::DisconnectFromDataSource() {
    if (!mSource)
        return;
    mSource->SourceUndeletedEvent.RemoveDelegate(
        SourceUndeletedDelegate(this, &ZRecoverableDataListener::OnDataSourceUndeleted));
    mSource->SourceDeletedEvent.RemoveDelegate(
        SourceDeletedDelegate(this, &ZRecoverableDataListener::OnDataSourceDeleted));
    mSource->DataSourceTypeChangingEvent.RemoveDelegate(
        TypeChangingDelegate(this, &ZRecoverableDataListener::OnDataSourceTypeChanging));
    mSource->BaseUnitChangedEvent.RemoveDelegate(UnitDelegate(this, &ZRecoverableDataListener::OnBaseUnitChanged));
    if (auto *measurement = dynamic_cast<ZData::IDataMeasurement *>(mSource)) {
        measurement->DataSetRecoveredEvent.RemoveDelegate(
            SetUndeletedDelegate(this, &ZRecoverableDataListener::OnDataSetUndeleted));
        measurement->DataSetRemovedEvent.RemoveDelegate(
            SetDeletedDelegate(this, &ZRecoverableDataListener::OnDataSetDeleted));
    }
}

// Acts only for the two reversal kinds. For the recovery kinds it does nothing, so suspending or
// restoring such a listener leaves its subscriptions as they are.
void ZRecoverableDataListener::SubscribeTypeOrUnit(bool subscribe) {
    if (!mSource)
        return;
    if (mKind == TypeChangeReversal) {
        const TypeChangingDelegate typeChanging(this, &ZRecoverableDataListener::OnDataSourceTypeChanging);
        if (subscribe)
            mSource->DataSourceTypeChangingEvent.AddDelegate(typeChanging);
        else
            mSource->DataSourceTypeChangingEvent.RemoveDelegate(typeChanging);
    } else if (mKind == BaseUnitReversal) {
        const UnitDelegate unit(this, &ZRecoverableDataListener::OnBaseUnitChanged);
        if (subscribe)
            mSource->BaseUnitChangedEvent.AddDelegate(unit);
        else
            mSource->BaseUnitChangedEvent.RemoveDelegate(unit);
    }
}

void ZRecoverableDataListener::SuspendListening() {
    // The deletion handler stays subscribed, so a suspended listener still reports that its source
    // is permanently gone.
    SubscribeTypeOrUnit(false);
}

void ZRecoverableDataListener::RestoreListening() {
    // Subscribing twice would answer one reversal twice.
    SubscribeTypeOrUnit(false);
    SubscribeTypeOrUnit(true);
}

// ---- what the source says ----

void ZRecoverableDataListener::OnDataSetUndeleted(ZData::IDataMeasurement &, ZData::ZDataSetUndeletedEventArgs &args) {
    // The event speaks for the whole measurement, so the ID picks out the one set this listener
    // waits for.
    if (mOwner && args.GetDataSetID() == mDataSetID)
        mOwner->NotifyDataSetRecovered(*this, args);
}

void ZRecoverableDataListener::OnDataSetDeleted(ZData::IDataMeasurement &, ZData::ZDataSetDeletedEventArgs &args) {
    // A recoverable deletion can still be undone, so the listener keeps waiting; only a permanent
    // one is reported.
    if (mOwner && args.GetDataSetID() == mDataSetID && !args.IsRecoverable())
        mOwner->NotifyRecoverableDataSetPermanentlyDeleted(*this, args);
}

void ZRecoverableDataListener::OnDataSourceDeleted(ZData::IDataSource &, ZData::ZDataSourceDeletedEventArgs &args) {
    if (!mOwner || args.IsRecoverable())
        return;
    // When the source itself was awaited, its permanent deletion ends the wait. For the other
    // kinds it means that the source under the awaited set, type or unit is gone, which the owner
    // hears through a separate call.
    if (mKind == DataSourceRecovery)
        mOwner->NotifyRecoverableDataSourcePermanentlyDeleted(*this, args);
    else
        mOwner->NotifyRecoverableDataListenerDataSourceDeleted(*this, args);
}

void ZRecoverableDataListener::OnDataSourceUndeleted(ZData::IDataSource &, ZData::ZDataSourceUndeletedEventArgs &args) {
    // No ID or flag needs checking, since the handler is attached to the watched source alone.
    if (mOwner)
        mOwner->NotifyDataSourceRecovered(*this, args);
}

// The change's flag marks it as the undo of an earlier one.
void ZRecoverableDataListener::OnDataSourceTypeChanging(ZData::IDataSource &, ZData::ZDataSourceTypeChangingArgs &args) {
    if (mOwner && args.IsMorphing())
        mOwner->NotifyDataTypeChangeReversal(*this, args);
}

void ZRecoverableDataListener::OnBaseUnitChanged(ZData::IDataSource &, ZData::ZUnitChangedEventArgs &args) {
    // A unit change without the flag is not reported, and the listener stays subscribed for a
    // later one.
    if (mOwner && args.GetFlag())
        mOwner->NotifyBaseUnitChangeReversal(*this, args);
}
