/*
 * Turns a pixel rectangle into two data ranges, one for each axis of a renderer, and keeps them as
 * a pair of selections in that renderer's bundle. The input definition supplies both the axes and
 * the bundle. Changes go into the local selections first and are then pushed to the bundle.
 * AddSelectionToDataBundle comes before updates and removal, since it brings back the bundle's own
 * selections, whose IDs the removal uses.
 */
#include "gui/graphtools/ZSelectionToolSelectionDefinition.h"

#include "gui/graph/ZLinearAxis.h"

#include "data/bundles/ZDataBundle2D.h"

#include <QDomDocument>
#include <QDomElement>

namespace {
const QString kIndependent = QStringLiteral("LineGraphIndividualSelectionUnitIndependentElement");
const QString kDependent = QStringLiteral("LineGraphIndividualSelectionUnitDependentElement");
} // namespace

// Gives null both for no bundle and for one of another type, so callers check the result.
ZDataBundle2D *ZSelectionToolSelectionDefinition::GetSelectionBundle() const {
    return dynamic_cast<ZDataBundle2D *>(mInputDefinition.GetDataBundle());
}

// Resets both ranges to 0 to 1, so none measured on the former axes carries over. The old bundle
// is not touched and can no longer be reached from here afterwards, so selections to be taken out
// of it must be removed before this call.
void ZSelectionToolSelectionDefinition::SetActiveRenderer(ZTwoDimensionDataRendererInputDefinition &definition) {
    mIndependentSelection.SetDataRange(ZDataValue(0.0), ZDataValue(1.0));
    mDependentSelection.SetDataRange(ZDataValue(0.0), ZDataValue(1.0));
    mInputDefinition = definition;
}

void ZSelectionToolSelectionDefinition::UpdateSelection(QRectF r) {
    ZTwoDimensionDataRender *renderer = mInputDefinition.GetDataRenderer();
    ZLinearAxis *x = renderer ? renderer->GetIndependentAxis() : nullptr;
    ZLinearAxis *y = renderer ? renderer->GetDependentAxis() : nullptr;
    if (!x || !y)
        return;
    const double independentEnd = x->PixelToValue(r.x() + r.width());
    // Pixel y grows downwards, so the top edge gives the dependent end. For x 10, y 20, width 30
    // and height 40, the independent range comes from pixels 10 to 40 and the dependent one from
    // 60 to 20.
    const double dependentEnd = y->PixelToValue(r.y());
    const double independentBegin = x->PixelToValue(r.x());
    const double dependentBegin = y->PixelToValue(r.y() + r.height());
    mIndependentSelection.SetDataRange(ZDataValue(independentBegin), ZDataValue(independentEnd));
    mDependentSelection.SetDataRange(ZDataValue(dependentBegin), ZDataValue(dependentEnd));
    UpdateSelectionInDataBundle();
}

void ZSelectionToolSelectionDefinition::UpdateSelectionInDataBundle() {
    ZDataBundle2D *bundle = GetSelectionBundle();
    // One inactive selection holds back both. The new ranges then stay local until
    // ActivateSelection pushes them.
    if (!bundle || !mIndependentSelection.IsActive() || !mDependentSelection.IsActive())
        return;
    bundle->UpdateSelections(mIndependentIndex, mIndependentSelection, mDependentIndex, mDependentSelection, false);
}

void ZSelectionToolSelectionDefinition::AddSelectionToDataBundle() {
    ZDataBundle2D *bundle = GetSelectionBundle();
    if (!bundle)
        return;
    // The ranges are copied out first because the call below also receives the same selection
    // objects to fill in.
    ZDataValue independentBegin, independentEnd, dependentBegin, dependentEnd;
    mIndependentSelection.GetDataRange(independentBegin, independentEnd);
    mDependentSelection.GetDataRange(dependentBegin, dependentEnd);
    // The bundle hands back its own selections; they keep the opened state.
    const bool independentActive = mIndependentSelection.IsActive();
    const bool dependentActive = mDependentSelection.IsActive();
    bundle->AddSelections(mIndependentIndex, independentBegin, independentEnd, mIndependentSelection, mDependentIndex,
                          dependentBegin, dependentEnd, mDependentSelection);
    mIndependentSelection.SetActive(independentActive);
    mDependentSelection.SetActive(dependentActive);
}

void ZSelectionToolSelectionDefinition::RemoveSelectionFromDataBundle() {
    ZDataBundle2D *bundle = GetSelectionBundle();
    if (!bundle)
        return;
    bundle->DeleteSelection(mIndependentIndex, mIndependentSelection.GetSelectionID());
    bundle->DeleteSelection(mDependentIndex, mDependentSelection.GetSelectionID());
}

void ZSelectionToolSelectionDefinition::ActivateSelection(bool active) {
    mIndependentSelection.SetActive(active);
    mDependentSelection.SetActive(active);
    // Pushes directly, because the active check in UpdateSelectionInDataBundle would stop a
    // deactivation from reaching the bundle.
    if (ZDataBundle2D *bundle = GetSelectionBundle())
        bundle->UpdateSelections(mIndependentIndex, mIndependentSelection, mDependentIndex, mDependentSelection, false);
}

// Stores only the two selections; the renderer definition and the indices are not written.
void ZSelectionToolSelectionDefinition::SaveAttributes(QDomElement &element) {
    if (element.isNull())
        return;
    QDomDocument document = element.ownerDocument();
    QDomElement independent = document.createElement(kIndependent);
    mIndependentSelection.Save(independent);
    element.appendChild(independent);
    QDomElement dependent = document.createElement(kDependent);
    mDependentSelection.Save(dependent);
    element.appendChild(dependent);
}

void ZSelectionToolSelectionDefinition::RestoreAttributes(QDomElement &element) {
    QDomElement independent = element.firstChildElement(kIndependent);
    mIndependentSelection.Open(independent);
    QDomElement dependent = element.firstChildElement(kDependent);
    mDependentSelection.Open(dependent);
    // The input definition must be set by now, or the opened ranges stay local and reach no
    // bundle.
    AddSelectionToDataBundle();
}
