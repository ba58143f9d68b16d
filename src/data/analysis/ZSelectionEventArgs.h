#pragma once

#include "data/analysis/ZSelection.h"

#include "base/events/ZEventArgs.h"

namespace ZData {

// A selection added, changed, (de)activated or removed, with the selection before the change
// (EMPTY_SELECTION for a new one, the removed one itself for a removal). Built on the raiser's
// stack; listeners copy what they keep.
class ZSelectionEventArgs : public ZEventArgs {
public:
    ZSelectionEventArgs(const ZSelection &selection, const ZSelection &previous)
        : mSelection(selection)
        , mPrevious(previous) {}

    const ZSelection &GetSelection() const { return mSelection; }
    const ZSelection &GetPreviousSelection() const { return mPrevious; }

private:
    ZSelection mSelection;
    ZSelection mPrevious;
};

// A selection update with what the selection thread found for it.
class ZSelectionUpdatedEventArgs : public ZSelectionEventArgs {
public:
    ZSelectionUpdatedEventArgs(const ZSelection &selection, const ZSelection &previous,
                               const ZSelectionResult &result)
        : ZSelectionEventArgs(selection, previous)
        , mResult(result) {}

    const ZSelectionResult &GetResult() const { return mResult; }

private:
    ZSelectionResult mResult;
};

} // namespace ZData
