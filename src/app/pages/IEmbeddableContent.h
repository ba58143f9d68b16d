#pragma once

#include "base/core/ExperimentUID.h"
#include "data/core/ZDataToken.h"

class IExtendedDataSelector;

// What a page display asks of the content it embeds (a graph or a table): which measurements it
// shows and the selectors that choose them. GUI thread.
class IEmbeddableContent {
public:
    virtual ~IEmbeddableContent() = default;

    virtual void SetDependentMeasurement(const ZDataToken &token) = 0;
    virtual void SetMeasurementPair(const ZDataToken &independent, const ZDataToken &dependent) = 0;
    virtual void SetSecondAxisMeasurement(const ZDataToken &token) = 0;
    // Kept for the slot order of older contents; nothing uses it.
    virtual void Reserved() {}
    // False when the content shows no measurement there.
    virtual bool GetAxisMeasurementID(bool dependent, ExperimentUID &sourceId) = 0;
    // The empty token when the content shows none there.
    virtual ZDataToken GetAxisDataToken(bool dependent) = 0;
    // Null when the content has no such selector.
    virtual IExtendedDataSelector *GetAxisDataSelector(bool dependent) = 0;
};
