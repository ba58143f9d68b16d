#pragma once

#include "base/core/ExperimentUID.h"

class ZDataToken;
class ZSelection;
class ZSelectionSet;
struct ZSelectionResult;

// Where a selection set announces changes of its user selections (and removals of any). The
// set calls it after releasing its own lock, on the thread that changed the set (the GUI thread).
class ISelectionSetContainer {
public:
    virtual void NotifySelectionAdded(const ZSelectionSet &set, const ZSelection &selection,
                                      const ZSelection &previous) = 0;
    virtual void NotifySelectionUpdated(const ZSelectionSet &set, const ZSelection &selection,
                                        const ZSelection &previous, ZSelectionResult &result) = 0;
    virtual void NotifySelectionActivationChanged(const ZSelectionSet &set, const ZSelection &selection,
                                                  const ZSelection &previous) = 0;
    virtual void NotifySelectionRemoved(const ZSelectionSet &set, const ExperimentUID &id, const ZDataToken &token,
                                        const ZSelection &removed) = 0;

protected:
    ~ISelectionSetContainer() = default;
};
