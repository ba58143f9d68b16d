#pragma once

class ZCurveFitDisplayItem;

// What a curve-fit display item tells the render set that holds its renderer.
class ICurveFitDisplayItemOwner {
public:
    virtual ~ICurveFitDisplayItemOwner() = default;

    virtual void CurveFitDisplayItemActivationChanged(ZCurveFitDisplayItem *item, bool active) = 0;
    virtual void CurveFitDisplayItemVisibilityChanged(ZCurveFitDisplayItem *item, bool visible) = 0;
    virtual void CurveFitDisplayItemEnabledChange(ZCurveFitDisplayItem *item, bool enabled) = 0;
    virtual void CurveFitDisplayItemBeingDestroyed(ZCurveFitDisplayItem *item) = 0;
};
