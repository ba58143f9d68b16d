/*
 * Gives a render set one callback interface to its owner, with an empty or negative default body
 * behind every operation, so an implementer overrides just the ones it needs. Each call names the
 * render set by reference, which lets one owner serve several render sets and tell them apart.
 * Nearly all operations are notifications without a result; the two that return bool are
 * questions, and both answer false unless overridden. Nothing is stored here, so any state that
 * spans several calls belongs to the implementer.
 */
#pragma once

#include "gui/renderers/ITwoDimensionDataRendererOwner.h"

#include "data/core/ZDataDefs.h"

#include <QVector>

// Forward declarations are enough because these types appear only behind references and pointers.
// An override that reads or fills a QVector of ZAvailableDataSetListItem must include that class's
// header itself.
class ZAdapterToken;
class ZAvailableDataSetListItem;
class ZCurveFitDisplayItem;
class ZDataToken;
class ZRenderSet;
class ZTwoDimensionDataRender;

namespace ZData {
class IDataSource;
class ZDataSetAddedEventArgs;
} // namespace ZData

// What a render set tells or asks the plot area that owns it. The plot area answers the few it
// cares about; the rest do nothing here and are the application's graph to take up.
class IRenderSetOwner {
public:
    virtual ~IRenderSetOwner() = default;

    // The event arguments come as a non-const reference, so an override may write to them as well
    // as answer.
    virtual bool ShouldRenderSetAddDataSet(ZRenderSet &, ZData::ZDataSetAddedEventArgs &) { return false; }
    virtual void RenderSetPrimaryDataSourceAdded(ZRenderSet &, const ZDataToken &) {}
    virtual void RenderSetPrimaryDataSourceRemoved(ZRenderSet &, const ZDataToken &) {}
    virtual void RenderSetDataSourceUndeleted(ZRenderSet &, ZData::IDataSource &, const ZDataToken &) {}
    virtual void RenderSetDataSourceDeleted(ZRenderSet &, ZData::IDataSource &, const ZDataToken &) {}
    virtual void RenderSetRendererCreated(ZRenderSet &, ZTwoDimensionDataRender &) {}
    virtual void RenderSetChangingRendererVisibility(ZRenderSet &, bool) {}
    // The three flags are unnamed and of one type, so the compiler cannot notice two of them
    // swapped; keep their order the same in the caller and in every override.
    virtual void RenderSetRendererRequestingActivationChange(ZRenderSet &, const ZDataToken &, bool, bool, bool) {}
    virtual void RenderSetRendererActivationChanged(ZRenderSet &, const ZDataToken &, bool) {}
    virtual void RenderSetRendererVisibilityChanged(ZRenderSet &, const ZDataToken &, bool) {}
    virtual void RenderSetRendererLockChanged(ZRenderSet &, const ZDataToken &, bool) {}
    virtual void RenderSetRendererDataAttributesChanged(ZRenderSet &, ZTwoDimensionDataRender &,
                                                        ZData::DataValueChangeAction::Enum) {}
    // Two pairs of source type and token, in that order; the pairs have identical types, so
    // swapping them compiles too.
    virtual void RenderSetRendererTypeChanged(ZRenderSet &, ZData::DataSourceType::Enum, const ZDataToken &,
                                              ZData::DataSourceType::Enum, const ZDataToken &) {}
    virtual void RenderSetRendererRemoved(ZRenderSet &, ZTwoDimensionDataRender &, bool) {}
    virtual void RenderSetDataSetDeleted(ZRenderSet &, const ZDataToken &, bool) {}
    virtual void RenderSetDataSetUndeleted(ZRenderSet &, const ZDataToken &) {}
    virtual void RenderSetDataSetNotAdded(ZRenderSet &, ZData::ZDataSetAddedEventArgs &) {}
    virtual void RenderSetCurveFitDisplayItemActivationChanged(ZRenderSet &, ZCurveFitDisplayItem *, bool) {}
    virtual void RenderSetCurveFitDisplayItemVisibilityChanged(ZRenderSet &, ZCurveFitDisplayItem *, bool) {}
    virtual void RenderSetCurveFitDisplayItemEnabledChange(ZRenderSet &, ZCurveFitDisplayItem *, bool) {}
    virtual void RenderSetCurveFitDisplayItemBeingDestroyed(ZRenderSet &, ZCurveFitDisplayItem *) {}
    virtual void RenderSetHasChangeDependentAxisMeasurement(ZRenderSet &, const ZDataToken &) {}
    virtual void RenderSetDependentUnitChanged(ZRenderSet &, ZData::UnitType::Enum) {}
    virtual void RenderSetRendererAdapterChanged(ZRenderSet &, const ZDataToken &, unsigned, const ZAdapterToken &) {}
    virtual void RenderSetRendererNameChanged(ZRenderSet &, const ZDataToken &) {}
    virtual void RenderSetRendererAppearanceChanged(ZRenderSet &, ZTwoDimensionDataRender &,
                                                    ITwoDimensionDataRendererOwner::RendererAppearanceElement,
                                                    ITwoDimensionDataRendererOwner::RendererAppearanceAction) {}
    // The data sets a new measurement of a render set starts with, and whether the list applies;
    // the measurement commands keep both for their first redo.
    virtual bool GetDataSetChoiceForNewMeasurement(QVector<ZAvailableDataSetListItem> &list) {
        (void)list;
        // The default leaves the list as the caller passed it, so the result has to be tested
        // before the list is used.
        return false;
    }
};
