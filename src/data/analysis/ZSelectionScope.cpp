/*
 * Keeps the selection sets of one scope in a locked hash table and passes on what they report. A
 * set enters the table with the scope as its container and from then on calls the Notify methods,
 * which raise the matching event only when someone subscribes. The lock covers access to the table
 * alone: sets are deleted, saved and filled outside it, so their callbacks can look up sets here
 * again. Changes to the table also bump the process-wide change count.
 */
#include "data/analysis/ZSelectionScope.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

namespace {
const QString SelectionSetText = QStringLiteral("SelectionSet");
} // namespace

ZSelectionScope::ZSelectionScope(const ExperimentUID &id)
    : mID(id) {}

ZSelectionScope::~ZSelectionScope() {
    QList<ZSelectionSet *> sets;
    {
        // The table is emptied under the lock, but the sets die after it is released: mTableLock
        // is not recursive, so a subscriber looking up a set during a removal event would
        // otherwise block forever.
        std::scoped_lock lock(mTableLock);
        sets = mSets.values();
        mSets.clear();
        ZSelectionSet::NoteChange();
    }
    // Each set announces its removals through this scope's events as it goes.
    qDeleteAll(sets);
}

void ZSelectionScope::AddSelectionSet(ZSelectionSet *set) {
    if (!set)
        return;
    // The container is set before the set can be found, so no thread gets a set from the table
    // that still lacks one.
    set->SetContainer(this);
    std::scoped_lock lock(mTableLock);
    mSets.insert(set->GetKey(), set);
    ZSelectionSet::NoteChange();
}

ZSelectionSet *ZSelectionScope::GetSelectionSet(const ZSelectionSetKey &key) const {
    std::scoped_lock lock(mTableLock);
    return mSets.value(key, nullptr);
}

void ZSelectionScope::GetSelectionSetList(QList<ZSelectionSet *> &list) const {
    std::scoped_lock lock(mTableLock);
    list = mSets.values();
}

ZSelectionSet *ZSelectionScope::TakeSelectionSet(const ZSelectionSetKey &key) {
    std::scoped_lock lock(mTableLock);
    ZSelectionSet *set = mSets.take(key);
    ZSelectionSet::NoteChange();
    return set;
}

void ZSelectionScope::DeleteSelectionSet(const ZSelectionSetKey &key) {
    // The set's destructor runs after TakeSelectionSet has released the lock, because it announces
    // the remaining selections through this scope. An unknown key gives null, which delete
    // accepts.
    delete TakeSelectionSet(key);
}

int ZSelectionScope::GetSelectionSetCount() const {
    std::scoped_lock lock(mTableLock);
    return mSets.size();
}

void ZSelectionScope::NotifySelectionAdded(const ZSelectionSet &, const ZSelection &selection,
                                           const ZSelection &previous) {
    if (SelectionAddedEvent.GetDelegateCount() == 0)
        return;
    ZData::ZSelectionEventArgs args(selection, previous);
    SelectionAddedEvent.Raise(*this, args);
}

void ZSelectionScope::NotifySelectionUpdated(const ZSelectionSet &, const ZSelection &selection,
                                             const ZSelection &previous, ZSelectionResult &result) {
    if (SelectionUpdatedEvent.GetDelegateCount() == 0)
        return;
    ZData::ZSelectionUpdatedEventArgs args(selection, previous, result);
    SelectionUpdatedEvent.Raise(*this, args);
}

void ZSelectionScope::NotifySelectionActivationChanged(const ZSelectionSet &, const ZSelection &selection,
                                                       const ZSelection &previous) {
    if (SelectionActivationChangedEvent.GetDelegateCount() == 0)
        return;
    ZData::ZSelectionEventArgs args(selection, previous);
    SelectionActivationChangedEvent.Raise(*this, args);
}

void ZSelectionScope::NotifySelectionRemoved(const ZSelectionSet &, const ExperimentUID &, const ZDataToken &,
                                             const ZSelection &removed) {
    if (SelectionDeletedEvent.GetDelegateCount() == 0)
        return;
    // A removal leaves no newer state, so the removed selection fills both places.
    ZData::ZSelectionEventArgs args(removed, removed);
    SelectionDeletedEvent.Raise(*this, args);
}

void ZSelectionScope::Save(QDomElement &element) {
    QDomDocument document = element.ownerDocument();
    QList<ZSelectionSet *> sets;
    // Works on a copy of the pointers, so the table lock is not held while each set takes its own
    // lock in Save.
    GetSelectionSetList(sets);
    for (ZSelectionSet *set : std::as_const(sets)) {
        QDomElement child = document.createElement(SelectionSetText);
        ZSelectionSetKey key = set->GetKey();
        key.Save(child);
        set->Save(child);
        element.appendChild(child);
    }
}

void ZSelectionScope::Open(QDomElement &element) {
    for (QDomElement child = element.firstChildElement(SelectionSetText); !child.isNull();
         child = child.nextSiblingElement(SelectionSetText)) {
        ZSelectionSetKey key;
        key.Open(child);
        if (GetSelectionSet(key)) {
            // Replacing would lose the first set's selections and leak the set.
            qWarning() << "ZSelectionScope::Open: a second set for one data set is ignored in" << mID.ToString();
            continue;
        }
        auto *set = new ZSelectionSet(key);
        // The set is filled before it enters the table, so a lookup finds it complete or not at
        // all.
        set->Open(child);
        AddSelectionSet(set);
    }
}
