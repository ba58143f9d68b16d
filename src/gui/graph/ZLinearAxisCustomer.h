#pragma once

#include "data/core/ZDataDefs.h"

class ZDataToken;
class ZLinearAxis;

// Observer of an axis: renderers, the data area, tools, the plot area and other axes register to
// be told, synchronously on the GUI thread, of every change of the axis.
class ZLinearAxisCustomer {
public:
    virtual ~ZLinearAxisCustomer() = default;

    virtual void AxisDivisionSettingsHaveChanged(const ZLinearAxis &) {}
    virtual void AxisScalingHasChanged(const ZLinearAxis &) {}
    virtual void AxisGeometryHasChanged(const ZLinearAxis &) {}
    virtual void AxisTranslationHasChanged(const ZLinearAxis &) {}
    virtual void AxisDeletedFromPlotArea(const ZLinearAxis &) {}
    virtual void AxisInsertedIntoPlotArea(const ZLinearAxis &) {}
    // Every customer must let go of the axis here.
    virtual void AxisBeingDestroyed(const ZLinearAxis &axis) = 0;
    virtual void AxisChangingOwners(const ZLinearAxis &) {}
    virtual void AxisBeginningChangeMeasurement(const ZLinearAxis &, const ZDataToken &) {}
    virtual void AxisEndingChangeMeasurement(const ZLinearAxis &, const ZDataToken &) {}
    virtual void AxisChangingUnitOfMeasure(const ZLinearAxis &, ZData::UnitType::Enum, ZData::UnitType::Enum) {}
    virtual void AxisChangingFocus(const ZLinearAxis &, bool) {}
    virtual void AxisHoverChange(const ZLinearAxis &, bool) {}
    // The range the customer would like shown; false when it has no wish.
    virtual bool GetDesiredUnitRange(double &, double &) { return false; }
    // The same, for customers whose wish depends on which axis asks (horizontal or not).
    virtual bool GetDesiredUnitRangeForAxis(const ZLinearAxis &, double &minimum, double &maximum) {
        return GetDesiredUnitRange(minimum, maximum);
    }
};
