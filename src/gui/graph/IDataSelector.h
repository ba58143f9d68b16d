/*
 * Lets owners switch the parts of a selector's label on and off and read them back, with no state
 * held here. Units have two separate pairs, hide and visible; how they combine is up to the
 * implementing class.
 */
#pragma once

#include "data/core/ZDataDefs.h"

class QGraphicsItem;

// How owners (axes, render sets, tables) configure a data selector and read what it shows.
class IDataSelector {
public:
    virtual void SetHideUnits(bool hide) = 0;
    virtual bool GetHideUnits() const = 0;
    virtual void SetRunNameVisible(bool visible) = 0;
    virtual bool GetRunNameVisible() const = 0;
    virtual void SetRunSymbolVisible(bool visible) = 0;
    virtual bool GetRunSymbolVisible() const = 0;
    virtual void SetMeasurementSymbolVisible(bool visible) = 0;
    virtual bool GetMeasurementSymbolVisible() const = 0;
    virtual void SetUnitsVisible(bool visible) = 0;
    virtual bool GetUnitsVisible() const = 0;
    virtual void SetQualifierVisible(bool visible) = 0;
    virtual bool GetQualifierVisible() const = 0;
    virtual void SetNamingConvention(ZData::NamingConventionID::Enum convention) = 0;
    virtual ZData::NamingConventionID::Enum GetNamingConvention() const = 0;
    virtual bool DataTracksRuns() const = 0;
    // Gives access to the scene item, since this interface does not itself derive from
    // QGraphicsItem.
    virtual QGraphicsItem *GetGraphicsItem() = 0;

protected:
    ~IDataSelector() = default; // not deleted through this interface
};
