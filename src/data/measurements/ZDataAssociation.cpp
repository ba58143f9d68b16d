/*
 * Relays the events of a measurement and its sets to a container, after filtering out some that
 * the container did not ask for. SetMeasurement subscribes to the measurement first and then joins
 * the sets; ClearMeasurement undoes both while the pointers are still valid. Sets added or
 * recovered later are joined from the event handlers, and deleted ones are left there. The
 * specific set ID decides which sets are joined, and null stands for the whole measurement.
 */
#include "data/measurements/ZDataAssociation.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/ZDataSet.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"

namespace {

// Host and target are both ZDataAssociation; what varies is the type of the sender and of the
// arguments.
template <class S, class A> using Delegate = ZTwoArgDelegate<ZDataAssociation, ZDataAssociation, S, A>;
using SetDelegate = Delegate<ZDataSet &, ZData::ZDataChangedEventArgs &>;
using FrameDelegate = ZOneArgDelegate<ZDataAssociation, ZDataAssociation, ZDataSet &>;

// One code path for adding and removing keeps the two lists of events identical.
template <class Event, class D> void Toggle(Event &event, const D &delegate, bool subscribe) {
    if (subscribe)
        event.AddDelegate(delegate);
    else
        event.RemoveDelegate(delegate);
}

} // namespace

ZDataAssociation::ZDataAssociation(ZDataAssociationContainer *container)
    : mContainer(container) {}

// Leaves the measurement and its sets before the members go, since their events hold delegates
// that point to this object.
ZDataAssociation::~ZDataAssociation() {
    ClearMeasurement();
    mContainer = nullptr;
}

// Dereferences mMeasurement without a check, so callers run it only while the pointer is set.
// Removal works with newly built delegates, which must name the same object and method as those
// added.
void ZDataAssociation::Subscribe(bool subscribe) {
    using namespace ZData;
    Toggle(mMeasurement->SourceDeletedEvent,
           Delegate<IDataSource &, ZDataSourceDeletedEventArgs &>(this, &ZDataAssociation::OnDataSourceDeleted),
           subscribe);
    Toggle(mMeasurement->SourceUndeletedEvent,
           Delegate<IDataSource &, ZDataSourceUndeletedEventArgs &>(this, &ZDataAssociation::OnDataSourceUndeleted),
           subscribe);
    Toggle(mMeasurement->DataSetAddedEvent,
           Delegate<IDataMeasurement &, ZDataSetAddedEventArgs &>(this, &ZDataAssociation::OnDataSetAdded), subscribe);
    Toggle(mMeasurement->DataSetRemovedEvent,
           Delegate<IDataMeasurement &, ZDataSetDeletedEventArgs &>(this, &ZDataAssociation::OnDataSetDeleted),
           subscribe);
    Toggle(mMeasurement->DataSetRecoveredEvent,
           Delegate<IDataMeasurement &, ZDataSetUndeletedEventArgs &>(this, &ZDataAssociation::OnDataSetUndeleted),
           subscribe);
    Toggle(mMeasurement->DefaultUnitChangedEvent,
           Delegate<IDataSource &, ZUnitChangedEventArgs &>(this, &ZDataAssociation::OnDefaultUnitChanged), subscribe);
    Toggle(mMeasurement->BaseUnitChangedEvent,
           Delegate<IDataSource &, ZUnitChangedEventArgs &>(this, &ZDataAssociation::OnBaseUnitChanged), subscribe);
    Toggle(mMeasurement->DataSetsTrackRunsChangedEvent,
           Delegate<IDataMeasurement &, ZDataSetsTrackRunsChangedEventArgs &>(
               this, &ZDataAssociation::OnDataSetsTrackRunsChanged),
           subscribe);
}

// A second measurement is ignored while one is attached; to switch, call ClearMeasurement first.
void ZDataAssociation::SetMeasurement(ZData::IDataMeasurement *measurement) {
    if (!measurement || mMeasurement)
        return;
    mMeasurement = measurement;
    // Null when the measurement is of another class. Measurement events still arrive then, but
    // looking up and joining sets does nothing.
    mActualMeasurement = dynamic_cast<ZDataMeasurement *>(measurement);
    Subscribe(true);
    // An ID chosen before the measurement was attached takes effect here.
    if (mSpecificDataSetID.IsNull())
        ConnectToAllDataSets();
    else
        ConnectToDataSet(mSpecificDataSetID);
}

void ZDataAssociation::ClearMeasurement() {
    if (!mMeasurement)
        return;
    Subscribe(false);
    // Finds the sets through mActualMeasurement, so it must run before that pointer is cleared, or
    // the delegates would stay behind in the sets.
    DisconnectFromAllDataSets();
    // The next measurement is followed as a whole unless a new ID is set. The run number and the
    // live flag keep their values.
    mSpecificDataSetID = ZData::NullSetID;
    mMeasurement = nullptr;
    mActualMeasurement = nullptr;
}

void ZDataAssociation::SetSpecificDataSetID(const ExperimentUID &id) {
    if (id == mSpecificDataSetID)
        return;
    // Runs with the old ID still in place and leaves the whole list, because a null old ID means
    // that many sets were joined. Without a measurement only the ID changes.
    DisconnectFromAllDataSets();
    mSpecificDataSetID = id;
    ConnectToSpecificDataSets();
}

void ZDataAssociation::ConnectToSpecificDataSets() {
    if (mSpecificDataSetID.IsNull())
        ConnectToAllDataSets();
    else
        ConnectToDataSet(mSpecificDataSetID);
}

// Null has several meanings: no specific set is chosen, no measurement is attached, or the ID is
// not in its list.
ZDataSet *ZDataAssociation::GetSpecificDataSet() const {
    if (mSpecificDataSetID.IsNull() || !mActualMeasurement)
        return nullptr;
    return mActualMeasurement->GetDataSet(mSpecificDataSetID);
}

ZDataSet *ZDataAssociation::GetDataSet(const ExperimentUID &id) const {
    return mActualMeasurement ? mActualMeasurement->GetDataSet(id) : nullptr;
}

QList<ExperimentUID> ZDataAssociation::GetDataSetIDList(ZData::DataSetFilter::Enum filter) const {
    QList<ExperimentUID> ids;
    if (mActualMeasurement)
        mActualMeasurement->GetDataSetIDList(ids, filter);
    return ids;
}

void ZDataAssociation::ConnectToDataSet(const ExperimentUID &id) {
    if (!mActualMeasurement || id.IsNull())
        return;
    ZDataSet *set = mActualMeasurement->GetDataSet(id);
    if (!set)
        return;
    // The set may be filled on another thread: join while it cannot raise.
    auto eventLock = set->EventLock();
    // The lock lasts to the end of the function, so the four delegates join as one step.
    set->DataValuesChanged.AddDelegate(SetDelegate(this, &ZDataAssociation::OnDataChanged));
    set->DataSetCleared.AddDelegate(SetDelegate(this, &ZDataAssociation::OnDataSetCleared));
    set->FrameBegin.AddDelegate(FrameDelegate(this, &ZDataAssociation::OnFrameStarted));
    set->FrameEnd.AddDelegate(FrameDelegate(this, &ZDataAssociation::OnFrameEnded));
}

void ZDataAssociation::ConnectToAllDataSets() {
    for (const ExperimentUID &id : GetDataSetIDList(ZData::DataSetFilter::All))
        ConnectToDataSet(id);
}

void ZDataAssociation::DisconnectFromDataSet(ZDataSet *set) {
    if (!set)
        return;
    // Once this returns, no event of the set reaches the association any more.
    auto eventLock = set->EventLock();
    // Must mirror the four additions in ConnectToDataSet; a delegate left out here would outlive
    // the association.
    set->DataValuesChanged.RemoveDelegate(SetDelegate(this, &ZDataAssociation::OnDataChanged));
    set->DataSetCleared.RemoveDelegate(SetDelegate(this, &ZDataAssociation::OnDataSetCleared));
    set->FrameBegin.RemoveDelegate(FrameDelegate(this, &ZDataAssociation::OnFrameStarted));
    set->FrameEnd.RemoveDelegate(FrameDelegate(this, &ZDataAssociation::OnFrameEnded));
}

// Looks among the live sets alone. A set already taken out of the list has to be passed by
// pointer, as OnDataSetDeleted does.
void ZDataAssociation::DisconnectFromDataSet(const ExperimentUID &id) {
    if (mActualMeasurement && !id.IsNull())
        DisconnectFromDataSet(mActualMeasurement->GetDataSet(id));
}

void ZDataAssociation::DisconnectFromAllDataSets() {
    // Goes through the listed sets whether joined or not, so no record of the joined ones is
    // needed.
    for (const ExperimentUID &id : GetDataSetIDList(ZData::DataSetFilter::All))
        DisconnectFromDataSet(id);
}

bool ZDataAssociation::Follows(const ZDataSet &set) const {
    return mSpecificDataSetID.IsNull() || mSpecificDataSetID == set.GetDataSetID();
}

// ---- measurement events ----

void ZDataAssociation::OnDataSetAdded(ZData::IDataMeasurement &, ZData::ZDataSetAddedEventArgs &args) {
    const ExperimentUID id = args.GetDataSetID();
    // Joins before telling the container, so changes the container makes to the set from its
    // notification are already heard.
    if (mSpecificDataSetID.IsNull() || mSpecificDataSetID == id) {
        ConnectToDataSet(id);
        mContainer->NotifyDataSetAdded(*this, args);
        return;
    }
    // Zero means no run is followed. Example: with run number 3 and a specific ID from before, a
    // new set numbered 3 becomes the specific set, and the container hears of a replacement, not
    // of an addition.
    if (mSpecificRunNumber != 0 && args.GetDataSet() && args.GetDataSet()->GetDataGroupNumber() == mSpecificRunNumber) {
        ConnectToDataSet(id);
        // Changed before the notification, so that a container asking for the specific ID gets the
        // new one.
        mSpecificDataSetID = id;
        mContainer->NotifyDataSetReplaced(*this, args);
    }
}

void ZDataAssociation::OnDataSetDeleted(ZData::IDataMeasurement &, ZData::ZDataSetDeletedEventArgs &args) {
    // The scope lives on the stack and can therefore still be asked after the container has
    // deleted this object.
    ZLifetimeGuard::Scope scope(mLifetime);
    mContainer->NotifyDataSetDeleted(*this, args);
    if (scope.IsObjectDestroyed())
        return; // the container let go of this association
    // Uses the pointer from the arguments, since the set has left the measurement's list. It is
    // still alive: ZDataMeasurement frees a finally removed set after the event returns.
    DisconnectFromDataSet(args.GetDataSet());
}

void ZDataAssociation::OnDataSetUndeleted(ZData::IDataMeasurement &, ZData::ZDataSetUndeletedEventArgs &args) {
    if (!mSpecificDataSetID.IsNull() && mSpecificDataSetID != args.GetDataSetID())
        return;
    // The delegates were taken off when the set was deleted, so it has to be joined again.
    ConnectToDataSet(args.GetDataSetID());
    mContainer->NotifyDataSetUndeleted(*this, args);
}

void ZDataAssociation::OnDataSourceDeleted(ZData::IDataSource &, ZData::ZDataSourceDeletedEventArgs &args) {
    // The association stays attached; whether to call ClearMeasurement is left to the container.
    mContainer->NotifyDataSourceDeleted(*this, args);
}

void ZDataAssociation::OnDataSourceUndeleted(ZData::IDataSource &, ZData::ZDataSourceUndeletedEventArgs &args) {
    mContainer->NotifyDataSourceUndeleted(*this, args);
}

void ZDataAssociation::OnDefaultUnitChanged(ZData::IDataSource &, ZData::ZUnitChangedEventArgs &args) {
    mContainer->NotifyDefaultUnitChanged(*this, args);
}

void ZDataAssociation::OnBaseUnitChanged(ZData::IDataSource &, ZData::ZUnitChangedEventArgs &args) {
    mContainer->NotifyBaseUnitChanged(*this, args);
}

void ZDataAssociation::OnDataSetsTrackRunsChanged(ZData::IDataMeasurement &,
                                                  ZData::ZDataSetsTrackRunsChangedEventArgs &args) {
    mContainer->NotifyDataSetsTrackRunsChanged(*this, args);
}

// ---- data-set events ----

void ZDataAssociation::OnDataChanged(ZDataSet &set, ZData::ZDataChangedEventArgs &args) {
    // Changes that are not live pass whatever the flag says; live ones pass only after
    // SetLiveChangeFlag(true).
    if (!mLiveChange && args.IsLive())
        return;
    mContainer->NotifyDataChanged(*this, set, args);
}

void ZDataAssociation::OnDataSetCleared(ZDataSet &set, ZData::ZDataChangedEventArgs &args) {
    if (Follows(set))
        mContainer->NotifyDataSetCleared(*this, set, args);
}

void ZDataAssociation::OnFrameStarted(ZDataSet &set) {
    if (!Follows(set))
        return;
    // Set before the notification, so that IsFrameCompleted already answers false inside it. When
    // the whole measurement is followed, one flag serves its sets together and shows the latest
    // frame event.
    mFrameCompleted = false;
    mContainer->NotifyFrameStarted(*this, set);
}

void ZDataAssociation::OnFrameEnded(ZDataSet &set) {
    if (!Follows(set))
        return;
    mFrameCompleted = true;
    mContainer->NotifyFrameEnded(*this, set);
}
