#pragma once

#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/analysis/ZSelection.h"

#include "base/events/ZEventHandlerHost.h"

#include <QRectF>

class QDomElement;
class ZDataBundle2D;

// The renderer a selection tool is bound to and the pair of selections (x range on input 0,
// y range on input 1) it keeps in that renderer's bundle. Does all the talking to the bundle;
// every call is skipped while no bundle is bound. Held by value by its tool; GUI thread.
class ZSelectionToolSelectionDefinition : public ZEventHandlerHost {
public:
    ZSelectionToolSelectionDefinition() = default;

    // Both ranges back to (0, 1), then the entry becomes the input definition.
    void SetActiveRenderer(ZTwoDimensionDataRendererInputDefinition &definition);
    // The box, in the plot area's pixels, to both ranges through the renderer's axes.
    void UpdateSelection(QRectF rect);
    void UpdateSelectionInDataBundle();
    void AddSelectionToDataBundle();
    void RemoveSelectionFromDataBundle();
    void ActivateSelection(bool active);
    void SaveAttributes(QDomElement &element);
    void RestoreAttributes(QDomElement &element);

    ZTwoDimensionDataRendererInputDefinition &GetInputDefinition() { return mInputDefinition; }
    const ZTwoDimensionDataRendererInputDefinition &GetInputDefinition() const { return mInputDefinition; }
    ZSelection &GetIndependentSelection() { return mIndependentSelection; }
    ZSelection &GetDependentSelection() { return mDependentSelection; }
    unsigned GetIndependentIndex() const { return mIndependentIndex; }
    unsigned GetDependentIndex() const { return mDependentIndex; }
    // The bound bundle as the kind that keeps selections; null without one.
    ZDataBundle2D *GetSelectionBundle() const;

private:
    ZTwoDimensionDataRendererInputDefinition mInputDefinition;
    unsigned mIndependentIndex = 0;
    unsigned mDependentIndex = 1;
    ZSelection mIndependentSelection;
    ZSelection mDependentSelection;
};
