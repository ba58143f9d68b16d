/*
 * Keeps a bundle's inputs usable when the data behind them is deleted, comes back, changes type or
 * is replaced. On a recoverable deletion or a type change, the input's state is saved as XML in a
 * new listener appended to mListeners, and the input is then connected elsewhere or to nothing.
 * When that listener reports a recovery or reversal, the state is read back into the input, and
 * the listener is taken off the list, which destroys it. Listeners know their input by index only,
 * so the list must be renumbered when an input goes. Once mDestroying is set, the handlers leave
 * the inputs alone and raise nothing.
 */
#include "data/bundles/ZDataBundle.h"

#include "data/bundles/ZDataInput.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZRepositoryEventArgs.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/ZDataMeasurementEventArgs.h"
#include "data/measurements/ZDataSourceEventArgs.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/ZDataSetDeletedEventArgs.h"

#include "base/events/ZTwoArgDelegate.h"

#include <QDomDocument>

namespace {

// Root tag written by SaveInputState and checked by RestoreInputState; the two must agree or
// nothing is restored.
const QString SaveStateElement = QStringLiteral("BundleInputSaveState");

using ReplacedDelegate =
    ZTwoArgDelegate<ZDataBundle, ZDataBundle, ZData::IRepository &, ZData::ZDataSourceReplacedEventArgs &>;

} // namespace

// ---- listeners ----

std::unique_ptr<QDomDocument> ZDataBundle::SaveInputState(const ZDataInput &input) const {
    // The caller owns the document. The input's state sits in its single root element, which is
    // where RestoreInputState looks for it.
    auto document = std::make_unique<QDomDocument>();
    QDomElement element = document->createElement(SaveStateElement);
    SaveInput(&input, element);
    document->appendChild(element);
    return document;
}

// Leaves the input untouched when the listener has no saved state or the root tag is a different
// one, so callers compare the input before and after to learn whether anything came back.
void ZDataBundle::RestoreInputState(ZDataInput &input, const ZRecoverableDataListener &listener) {
    const QDomDocument *state = listener.GetSavedState();
    if (!state)
        return;
    const QDomElement element = state->documentElement();
    if (element.tagName() == SaveStateElement)
        OpenInput(&input, element);
}

// The list owns the listener; the returned pointer is valid only until the listener is removed.
// Appending keeps the list in order of age, which GetCurrentListenerIndex relies on.
ZRecoverableDataListener *ZDataBundle::AddListener(unsigned input) {
    mListeners.push_back(std::make_unique<ZRecoverableDataListener>(this, input));
    return mListeners.back().get();
}

int ZDataBundle::GetCurrentListenerIndex(int kind, unsigned input) const {
    // Searches from the back, so the newest listener of this kind for this input is the current
    // one. The size is cast to int before subtracting: an empty list then starts at -1 and skips
    // the loop, where an unsigned value would wrap around.
    for (int i = int(mListeners.size()) - 1; i >= 0; --i)
        if (mListeners[size_t(i)]->GetKind() == kind && mListeners[size_t(i)]->GetInputIndex() == input)
            return i;
    return -1;
}

// Type changes can stack up on one input. Only the newest listener should answer a reversal, so
// the current one is suspended before its successor is added and resumed once the successor is
// gone.
void ZDataBundle::SuspendCurrentListener(int kind, unsigned input) {
    const int index = GetCurrentListenerIndex(kind, input);
    if (index >= 0)
        mListeners[size_t(index)]->SuspendListening();
}

void ZDataBundle::RestoreCurrentListener(int kind, unsigned input) {
    const int index = GetCurrentListenerIndex(kind, input);
    if (index >= 0)
        mListeners[size_t(index)]->RestoreListening();
}

// Destroys the listener, so the caller's reference is dead on return and whatever is still needed
// from it must be read beforehand. A listener that is not in the list is ignored.
void ZDataBundle::RemoveRecoverableListenerFromList(const ZRecoverableDataListener &listener) {
    for (auto it = mListeners.begin(); it != mListeners.end(); ++it) {
        if (it->get() == &listener) {
            // Out of the list first: its destruction must not find itself there.
            std::unique_ptr<ZRecoverableDataListener> gone = std::move(*it);
            // Erasing invalidates the iterator, hence the return straight after; the listener
            // itself dies when the local pointer leaves scope.
            mListeners.erase(it);
            return;
        }
    }
}

const ZRecoverableDataListener *ZDataBundle::GetRecoverableListener(int index) const {
    return index >= 0 && size_t(index) < mListeners.size() ? mListeners[size_t(index)].get() : nullptr;
}

// Keeps the indices in step with the inputs after one is removed. With input 1 removed, listeners
// for input 1 are dropped, those for 2 become 1, and those for 0 stay as they are.
void ZDataBundle::RenumberListenersForRemovedInput(unsigned input) {
    for (auto it = mListeners.begin(); it != mListeners.end();) {
        const unsigned index = (*it)->GetInputIndex();
        if (index == input) {
            it = mListeners.erase(it);
            continue;
        }
        if (index > input)
            (*it)->SetInputIndex(index - 1);
        ++it;
    }
}

// ---- what the inputs tell ----

void ZDataBundle::NotifyDataSourceDeleted(ZDataInput &input, ZData::ZDataSourceDeletedEventArgs &args) {
    // Read before the input is disconnected below, because the event still has to name the source
    // that went.
    ZData::IDataSource *source = input.GetDataSource();
    if (mDestroying || !source)
        return;
    const unsigned index = unsigned(input.GetInputIndex());
    if (args.IsRecoverable()) {
        // The state must be saved while the input is still connected; after the disconnection
        // there would be no source or run left in it to return to. An input without a run passes
        // the null ID.
        const ExperimentUID set = input.GetDataSetInfo() ? input.GetDataSetID() : ZData::NullSetID;
        AddListener(index)->ListenForDataSourceRecovery(source, set, SaveInputState(input));
    }
    ConnectInputToData(input, nullptr, ZData::NullSetID, true, false);
    ZData::ZInputDataSourceDeletedEventArgs deleted(index, source, args.IsRecoverable());
    Raise(&ZData::IDataBundle::InputDataSourceDeleted, deleted);
}

// Unlike a deleted source, the event goes out before the input is reconnected, so its handlers
// still find the input on the set being deleted. The source itself is kept in either case.
void ZDataBundle::NotifyDataSetDeleted(ZDataInput &input, ZData::ZDataSetDeletedEventArgs &args) {
    if (mDestroying || !input.GetDataSetInfo())
        return;
    const unsigned index = unsigned(input.GetInputIndex());
    if (args.IsRecoverable())
        AddListener(index)->ListenForDataSetRecovery(input.GetDataSource(), args.GetDataSetID(), SaveInputState(input));
    ZData::ZInputDataSetDeletedEventArgs deleted(index, args.GetDataSetID(), args.IsRecoverable());
    Raise(&ZData::IDataBundle::InputDataSetDeleted, deleted);
    // An input tracking the latest run moves on to it, any other ends up without a run. If run 7
    // is deleted and the latest is 6, the input gets 6; if 7 is still reported as the latest, it
    // gets the null ID.
    const ExperimentUID next =
        input.GetDataSetTrackingMode() == ZDataInput::TrackingLatest ? input.GetIDOfLatestRunSet() : ZData::NullSetID;
    // The set going is no choice, even while it is still the latest.
    ConnectInputToData(input, input.GetDataSource(), next == args.GetDataSetID() ? ZData::NullSetID : next, true,
                       false);
}

// The arguments' flag marks a change that undoes an earlier one: the waiting listener answers it.
void ZDataBundle::NotifyDataSourceTypeChanging(ZDataInput &input, ZData::ZDataSourceTypeChangingArgs &args) {
    if (mDestroying || args.IsMorphing())
        return;
    ZData::IRepository *repository = ZData::Repository();
    // Stays null without a repository, and the input is then connected to no source.
    ZData::IDataSource *replacement =
        repository ? repository->GetDataSource(args.GetDataToken().GetDataSourceID()) : nullptr;
    const unsigned index = unsigned(input.GetInputIndex());
    // State, source and run are all taken before ConnectInputToData changes them: the state serves
    // the later reversal, the other two the event.
    std::unique_ptr<QDomDocument> state = SaveInputState(input);
    ZData::IDataSource *before = input.GetDataSource();
    const ExperimentUID setBefore = input.GetDataSetInfo() ? input.GetDataSetID() : ZData::NullSetID;
    // Must come before the new listener is added, since the current listener is the newest one and
    // the call would otherwise suspend the listener just created.
    SuspendCurrentListener(ZRecoverableDataListener::TypeChangeReversal, index);
    AddListener(index)->ListenForDataTypeChangeReversal(replacement, std::move(state));
    ConnectInputToData(input, replacement, args.GetDataToken().GetDataSetID(), false, true);
    // The run the input reads now: the source's token may name none and leave the choice to the input.
    const ExperimentUID setAfter = input.GetDataSetInfo() ? input.GetDataSetID() : args.GetDataToken().GetDataSetID();
    ZData::ZInputDataSourceTypeChangingEventArgs changing(index, input.GetDataToken(), false, before,
                                                          input.GetDataSource(), setBefore, setAfter);
    Raise(&ZData::IDataBundle::InputDataSourceChanging, changing);
}

// ---- what the listeners tell ----

void ZDataBundle::NotifyDataSetRecovered(ZRecoverableDataListener &listener, ZData::ZDataSetUndeletedEventArgs &) {
    // While the bundle is being destroyed the input counts as missing: nothing is restored or
    // raised, but the listener is still removed at the end.
    if (ZDataInput *input = mDestroying ? nullptr : GetInput(listener.GetInputIndex())) {
        ZData::IDataInfo *before = input->GetDataSetInfo();
        RestoreInputState(*input, listener);
        // The event is raised only if restoring really gave the input another run; a missing state
        // or an unchanged run passes silently.
        if (input->GetDataSetInfo() != before) {
            ZData::ZInputDataSetChangedEventArgs recovered(listener.GetInputIndex(), input->GetDataSetID(),
                                                           input->GetDataSetInfo(), before);
            Raise(&ZData::IDataBundle::InputDataSetRecovered, recovered);
        }
    }
    RemoveRecoverableListenerFromList(listener);
}

// The run was already reported as deleted but recoverable. This second event carries false to say
// it will not return, and the saved state goes with the listener.
void ZDataBundle::NotifyRecoverableDataSetPermanentlyDeleted(ZRecoverableDataListener &listener,
                                                             ZData::ZDataSetDeletedEventArgs &args) {
    if (!mDestroying && GetInput(listener.GetInputIndex())) {
        ZData::ZInputDataSetDeletedEventArgs deleted(listener.GetInputIndex(), args.GetDataSetID(), false);
        Raise(&ZData::IDataBundle::InputDataSetDeleted, deleted);
    }
    RemoveRecoverableListenerFromList(listener);
}

void ZDataBundle::NotifyDataSourceRecovered(ZRecoverableDataListener &listener, ZData::ZDataSourceUndeletedEventArgs &) {
    ZDataInput *input = mDestroying ? nullptr : GetInput(listener.GetInputIndex());
    if (input) {
        ZData::IDataSource *before = input->GetDataSource();
        RestoreInputState(*input, listener);
        if (input->GetDataSource() != before) {
            const ExperimentUID set = input->GetDataSetInfo() ? input->GetDataSetID() : ZData::NullSetID;
            // Time inputs left without the run come back to it.
            if (!set.IsNull()) {
                // Picks the other inputs that still have a time source but are not connected to
                // data, and gives them the run just restored. Those already connected keep what
                // they have.
                for (const std::unique_ptr<ZDataInput> &other : mInputs) {
                    if (other.get() != input && other->GetDataSource() &&
                        other->GetDataSource()->GetDataSourceType() == ZData::DataSourceType::Time &&
                        !other->IsConnectedToData())
                        ConnectInputToData(*other, other->GetDataSource(), set, true, false);
                }
            }
            ZData::ZInputDataSourceChangedEventArgs recovered(listener.GetInputIndex(), input->GetDataSource(), before);
            Raise(&ZData::IDataBundle::InputDataSourceRecovered, recovered, true);
        }
    }
    RemoveRecoverableListenerFromList(listener);
}

// Source counterpart of the permanent run deletion: the deletion is announced again as final, and
// the input is not touched, having been disconnected when the source first went.
void ZDataBundle::NotifyRecoverableDataSourcePermanentlyDeleted(ZRecoverableDataListener &listener,
                                                                ZData::ZDataSourceDeletedEventArgs &args) {
    if (!mDestroying && GetInput(listener.GetInputIndex())) {
        ZData::ZInputDataSourceDeletedEventArgs deleted(listener.GetInputIndex(), args.GetDataSource(), false);
        Raise(&ZData::IDataBundle::InputDataSourceDeleted, deleted);
    }
    RemoveRecoverableListenerFromList(listener);
}

void ZDataBundle::NotifyDataTypeChangeReversal(ZRecoverableDataListener &listener,
                                               ZData::ZDataSourceTypeChangingArgs &args) {
    // Copied because the listener is destroyed before the index is used for the last time.
    const unsigned index = listener.GetInputIndex();
    ZDataInput *input = mDestroying ? nullptr : GetInput(index);
    // Only a change flagged as undoing an earlier one restores the input; otherwise the input
    // stays as it is and the listener is merely dropped.
    if (input && args.IsMorphing()) {
        ZData::IDataSource *before = input->GetDataSource();
        const ExperimentUID setBefore = input->GetDataSetInfo() ? input->GetDataSetID() : ZData::NullSetID;
        RestoreInputState(*input, listener);
        const ExperimentUID setAfter = input->GetDataSetInfo() ? input->GetDataSetID() : ZData::NullSetID;
        ZData::ZInputDataSourceTypeChangingEventArgs changing(index, input->GetDataToken(), true, before,
                                                              input->GetDataSource(), setBefore, setAfter);
        Raise(&ZData::IDataBundle::InputDataSourceChanging, changing);
    }
    // Removal comes first so that the next older listener becomes the current one. After changes A
    // to B to C, undoing C uses up the second listener and wakes the first, which can then take
    // the input from B back to A.
    RemoveRecoverableListenerFromList(listener);
    RestoreCurrentListener(ZRecoverableDataListener::TypeChangeReversal, index);
}

void ZDataBundle::NotifyBaseUnitChangeReversal(ZRecoverableDataListener &listener, ZData::ZUnitChangedEventArgs &args) {
    const unsigned index = listener.GetInputIndex();
    // Unit and index are read now because the listener is removed before the converter is touched.
    const ZData::UnitType::Enum saved = listener.GetSavedUnit();
    ZDataInput *input = mDestroying ? nullptr : GetInput(index);
    RemoveRecoverableListenerFromList(listener);
    if (input && args.GetFlag() && input->HasUnitConverter()) {
        // A working copy: the changes reach the input only through SetUnitConverter. The input
        // side takes the unit from the event, the output side the one saved by the listener.
        ZUnitConverter converter = input->GetUnitConverter();
        const ZData::UnitType::Enum oldIn = converter.GetInUnit();
        const ZData::UnitType::Enum oldOut = converter.GetOutUnit();
        converter.SetInUnit(args.GetNewUnit());
        converter.SetOutUnit(saved);
        input->SetUnitConverter(converter);
        // The units are read back from the converter and compared with the old ones, so each event
        // is raised only for a side that really changed.
        if (converter.GetOutUnit() != oldOut) {
            ZData::ZInputUnitChangedEventArgs unit(index, ZData::UnitType::Enum(-1), converter.GetOutUnit());
            Raise(&ZData::IDataBundle::DefaultUnitChanged, unit, true);
        }
        if (converter.GetInUnit() != oldIn) {
            ZData::ZInputUnitChangedEventArgs unit(index, oldIn, converter.GetInUnit());
            Raise(&ZData::IDataBundle::BaseUnitChanged, unit, true);
        }
        if (input->IsConnectedToData())
            ResetAlignment(ZData::BundleDataChangeAction::UnitChanged, ZData::DataValueChangeAction::Modified, true);
    }
    RestoreCurrentListener(ZRecoverableDataListener::BaseUnitReversal, index);
}

// The source the listener depends on is gone, so there is nothing left to wait for. The listener
// is dropped without an event or any change to the input.
void ZDataBundle::NotifyRecoverableDataListenerDataSourceDeleted(ZRecoverableDataListener &listener,
                                                                 ZData::ZDataSourceDeletedEventArgs &) {
    RemoveRecoverableListenerFromList(listener);
}

// ---- tokens and replacement ----

ZDataToken ZDataBundle::GetDataTokenForInput(unsigned input, bool includeRecoverable) const {
    // The plain token is the answer unless recoverable data is asked for and the token lacks a
    // source or a run; only then are the waiting listeners searched for what the input could get
    // back.
    const ZDataToken token = GetDataTokenForInput(input);
    if (!includeRecoverable || !GetInput(input))
        return token;
    const bool noSource = token.GetDataSourceID() == ZData::NullDataSourceID;
    if (!noSource && token.GetDataSetID() != ZData::NullSetID)
        return token;
    for (const std::unique_ptr<ZRecoverableDataListener> &listener : mListeners) {
        if (listener->GetInputIndex() != input || !listener->GetDataSource())
            continue;
        // Without a source, only a listener waiting for a source fits. With a source but no run,
        // the listener must wait for a run of that same source, as one for another source would
        // give a mismatched token. The first match in list order wins.
        const bool matches =
            noSource ? listener->GetKind() == ZRecoverableDataListener::DataSourceRecovery
                     : listener->GetKind() == ZRecoverableDataListener::DataSetRecovery &&
                           listener->GetDataSource()->GetDataSourceID() == token.GetDataSourceID();
        if (!matches)
            continue;
        const ZDataToken source = listener->GetDataSource()->GetDataToken();
        // The unit the input shows, else the one it showed, else the source's own.
        ZData::UnitType::Enum unit = token.GetUnit();
        if (unit == ZData::UnitType::None)
            unit = listener->GetSavedUnit();
        if (unit == ZData::UnitType::None)
            unit = source.GetUnit();
        // Source and type come from the listener's source, the run from the listener. For an input
        // that lost its source and run 4, the token names that source and run 4 again, though the
        // input is still disconnected.
        return ZDataToken(source.GetDataSourceID(), listener->GetDataSetID(), source.GetDataSourceType(), unit);
    }
    return token;
}

// Does nothing unless the bundle has an owner that accepts the replacement and the new source is
// found in the repository.
void ZDataBundle::ReplaceDataSource(const ExperimentUID &oldID, const ExperimentUID &newID, bool flag) {
    if (!mOwner || !mOwner->AcceptsDataSourceReplacement(oldID, newID, flag))
        return;
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *replacement = repository ? repository->GetDataSource(newID) : nullptr;
    if (!replacement)
        return;
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        ZData::IDataSource *source = input->GetDataSource();
        // Skips inputs on other sources, inputs already on the replacement, and those whose
        // generic measurement type would change with the swap.
        if (!source || source == replacement || source->GetDataSourceID() != oldID ||
            source->GetGenericMeasurementType() != replacement->GetGenericMeasurementType())
            continue;
        ConnectInputToData(*input, replacement, ZData::NullSetID, false, false, true, flag);
    }
}

void ZDataBundle::OnDataSourceReplaced(ZData::IRepository &, ZData::ZDataSourceReplacedEventArgs &args) {
    if (!mDestroying)
        ReplaceDataSource(args.GetOldID(), args.GetNewID(), args.GetFlag());
}

void ZDataBundle::SubscribeToReplacements(bool subscribe) {
    ZData::IRepository *repository = ZData::Repository();
    if (!repository)
        return;
    // Built anew for each call, so unsubscribing has to match the earlier delegate by its object
    // and method, which must therefore be the same in both cases.
    const ReplacedDelegate replaced(this, &ZDataBundle::OnDataSourceReplaced);
    if (subscribe)
        repository->DataSourceReplacedEvent.AddDelegate(replaced);
    else
        repository->DataSourceReplacedEvent.RemoveDelegate(replaced);
}
