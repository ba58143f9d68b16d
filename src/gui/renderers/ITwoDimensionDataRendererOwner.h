/*
 * Declares the callbacks through which a two-dimensional renderer reports to its holder, together
 * with a few questions it can ask back. Forward declarations are enough here because renderers and
 * tokens are passed by reference, which keeps this header independent of their classes. All the
 * callbacks are pure virtual, so a concrete holder must implement each one, even those it has no
 * use for.
 */
#pragma once

#include "data/core/ZDataDefs.h"

#include <QtGlobal>

class ZDataToken;
class ZTwoDimensionDataRender;

// What a two-dimensional renderer tells whoever holds it: its render set, or an undo command that
// has taken it out of the graph. Every call is skipped while a renderer has no owner.
class ITwoDimensionDataRendererOwner {
public:
    // The element says which part of the look is concerned and the action what happened to it; the
    // two travel together in TwoDimensionDataRendererAppearanceChanged.
    enum RendererAppearanceElement { CurveFit = 0 };
    enum RendererAppearanceAction { Added = 0, Removed = 1 };

    virtual ~ITwoDimensionDataRendererOwner() = default;

    virtual void TwoDimensionDataRenderBeingCreated(ZTwoDimensionDataRender &renderer) = 0;
    // The dependent data set went and can come back.
    virtual void TwoDimensionDataRenderDataSetDeleted(ZTwoDimensionDataRender &renderer) = 0;
    virtual void TwoDimensionDataRenderDataSetRecovered(ZTwoDimensionDataRender &renderer) = 0;
    // Selections (5) or exclusions (6) changed.
    virtual void TwoDimensionDataRenderDataAttributesChanged(ZTwoDimensionDataRender &renderer,
                                                             ZData::DataValueChangeAction::Enum action) = 0;
    // A request for a change, made apart from the report of a changed state in the next callback.
    virtual void TwoDimensionDataRenderRequestingActivationChange(ZTwoDimensionDataRender &renderer, bool a, bool b,
                                                                  bool c) = 0;
    virtual void TwoDimensionDataRenderActivationChanged(ZTwoDimensionDataRender &renderer, bool active) = 0;
    virtual void TwoDimensionDataRenderVisibilityChanged(ZTwoDimensionDataRender &renderer, ZDataToken &token,
                                                         bool visible) = 0;
    // Old and new type and token arrive in one call, so the holder can move its records from one
    // token to the other without having kept the old pair.
    virtual void TwoDimensionDataRenderTypeChanged(ZTwoDimensionDataRender &renderer,
                                                   ZData::DataSourceType::Enum oldType, ZDataToken &oldToken,
                                                   ZData::DataSourceType::Enum newType, ZDataToken &newToken) = 0;
    virtual void TwoDimensionDataRenderBeingDestroyed(ZTwoDimensionDataRender &renderer, ZDataToken &token) = 0;
    // Returns an answer instead of taking a report, as do the shown-renderer count and the
    // curve-fit query below.
    virtual qint64 GetOwnerInstanceIdentifier() = 0;
    virtual void TwoDimensionDataRenderNameChanged(ZTwoDimensionDataRender &renderer, ZDataToken &token) = 0;
    virtual void TwoDimensionDataRenderLockChanged(ZTwoDimensionDataRender &renderer, ZDataToken &token,
                                                   bool locked) = 0;
    virtual unsigned GetNumberOfShownRenderers() = 0;
    virtual bool GetShowCurveFits() const = 0;
    virtual void TwoDimensionDataRendererAppearanceChanged(ZTwoDimensionDataRender &renderer,
                                                           RendererAppearanceElement element,
                                                           RendererAppearanceAction action) = 0;
};
