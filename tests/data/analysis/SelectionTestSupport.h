/*
 * Builds selections with repeatable data set identities and records what a scope announces about
 * them. The token helper turns a small number into a fixed identity, and the two selection helpers
 * attach it to a new selection over indices or over values. The recorder is connected to a scope
 * first; its handlers then append to one list in arrival order, which the queries read.
 */
#pragma once

#include "data/analysis/ZSelectionEventArgs.h"
#include "data/analysis/ZSelectionScope.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QThread>
#include <QUuid>

#include <vector>

// Tokens of distinct data sets; the source and set ids are the only parts keys compare.
inline ZDataToken SelectionTestToken(int n, int type = 1000, int unit = 7) {
    // The number is padded to two decimal digits to complete the last group of twelve: 1 ends in
    // 01. Values from 0 to 99 fit; 100 would make the group too long for a UUID.
    return ZDataToken(ExperimentUID(QUuid(QStringLiteral("{00000000-0000-4000-8000-0000000000%1}").arg(n, 2, 10, QChar('0')))),
                      ExperimentUID(QUuid(QStringLiteral("{11111111-0000-4000-8000-0000000000%1}").arg(n, 2, 10, QChar('0')))),
                      static_cast<ZData::DataSourceType::Enum>(type), static_cast<ZData::UnitType::Enum>(unit));
}

// Each call draws a new id, so two calls with the same range give separate selections.
inline ZSelection IndexSelection(unsigned begin, unsigned end, bool active = true,
                                 const ZDataToken &token = SelectionTestToken(1)) {
    ZSelection s(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), token);
    s.SetIndexRange(begin, end);
    s.SetActive(active);
    return s;
}

// Unlike the index helper, this leaves the active state as the constructor sets it.
inline ZSelection ValueSelection(double begin, double end, const ZDataToken &token = SelectionTestToken(1)) {
    ZSelection s(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), token);
    s.SetDataRange(ZDataValue(begin), ZDataValue(end));
    return s;
}

// Records what a scope announces, with the thread it came on.
class ScopeRecorder : public ZEventHandlerHost {
public:
    enum Kind { Added, Updated, Activation, Deleted };
    // Selections and result are held by value, so an event can be examined after its handler has
    // returned.
    struct Event {
        Kind kind;
        ZSelection selection;
        ZSelection previous;
        ZSelectionResult result;
        QThread *thread;
    };

    // Updates need their own delegate type because their arguments also carry a result.
    void Listen(ZSelectionScope &scope) {
        using D = ZTwoArgDelegate<ScopeRecorder, ScopeRecorder, ZSelectionScope &, ZData::ZSelectionEventArgs &>;
        using U = ZTwoArgDelegate<ScopeRecorder, ScopeRecorder, ZSelectionScope &, ZData::ZSelectionUpdatedEventArgs &>;
        scope.SelectionAddedEvent.AddDelegate(D(this, &ScopeRecorder::OnAdded));
        scope.SelectionUpdatedEvent.AddDelegate(U(this, &ScopeRecorder::OnUpdated));
        scope.SelectionActivationChangedEvent.AddDelegate(D(this, &ScopeRecorder::OnActivation));
        scope.SelectionDeletedEvent.AddDelegate(D(this, &ScopeRecorder::OnDeleted));
    }
    void OnAdded(ZSelectionScope &, ZData::ZSelectionEventArgs &a) { Record(Added, a, ZSelectionResult()); }
    void OnUpdated(ZSelectionScope &, ZData::ZSelectionUpdatedEventArgs &a) { Record(Updated, a, a.GetResult()); }
    void OnActivation(ZSelectionScope &, ZData::ZSelectionEventArgs &a) { Record(Activation, a, ZSelectionResult()); }
    void OnDeleted(ZSelectionScope &, ZData::ZSelectionEventArgs &a) { Record(Deleted, a, ZSelectionResult()); }

    // Counts over the whole recording, so a test waiting for new events compares with a count
    // taken beforehand.
    int Count(Kind kind) const {
        int n = 0;
        for (const Event &e : events)
            n += e.kind == kind;
        return n;
    }
    // Null when no event of the kind has arrived. The pointer leads into the vector, so the next
    // recorded event may invalidate it.
    const Event *Last(Kind kind) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->kind == kind)
                return &*it;
        return nullptr;
    }

    std::vector<Event> events;

private:
    void Record(Kind kind, ZData::ZSelectionEventArgs &a, const ZSelectionResult &result) {
        // The thread is read inside the handler, so it is the one the event was delivered on.
        events.push_back({kind, a.GetSelection(), a.GetPreviousSelection(), result, QThread::currentThread()});
    }
};
