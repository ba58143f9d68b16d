#pragma once

#include "base/core/ExperimentUID.h"
#include "data/core/ZDataDefs.h"

#include <QSet>

class QGraphicsWidget;
class ZAdapterToken;
class ZDataToken;
class ZLinearAxis;

namespace ZData {
class IDataBundle2D;
}

// What an axis asks of the plot area or render set that owns it. The requests let the owner carry
// out (and make undoable) a change the user or a master axis asked for; every operation has a
// do-nothing default.
class ILinearAxisOwner {
public:
    virtual ~ILinearAxisOwner() = default;
    virtual void UserRequestedChangeOfDisplayedMeasurement(ZLinearAxis *axis, const ZDataToken &newToken,
                                                           const ZDataToken &oldToken) {
        (void)axis, (void)newToken, (void)oldToken;
    }
    virtual void UserRequestedAddDisplayedMeasurement(ZLinearAxis *axis, const ZDataToken &token) {
        (void)axis, (void)token;
    }
    virtual void UserRequestedRemoveDisplayedMeasurement(ZLinearAxis *axis, const ZDataToken &token) {
        (void)axis, (void)token;
    }
    virtual void SynchronizedAxisRequestedChangeOfDisplayedMeasurement(ZLinearAxis *axis, const ZDataToken &token) {
        (void)axis, (void)token;
    }
    virtual void ReplaceMeasurementRequestedChangeOfDisplayedMeasurement(ZLinearAxis *axis, const ZDataToken &newToken,
                                                                         const ZDataToken &oldToken) {
        (void)axis, (void)newToken, (void)oldToken;
    }
    virtual void ReplaceMeasurementRequestedChangeOfSimilarMeasurement(ZLinearAxis *axis, const ZDataToken &newToken,
                                                                       const ZDataToken &oldToken, bool similar) {
        (void)axis, (void)newToken, (void)oldToken, (void)similar;
    }
    virtual void UserRequestedChangeOfUnitOfMeasure(ZLinearAxis *axis, ZData::UnitType::Enum unit) {
        (void)axis, (void)unit;
    }
    virtual void SynchronizedAxisRequestedChangeOfUnitOfMeasure(ZLinearAxis *axis, ZData::UnitType::Enum unit) {
        (void)axis, (void)unit;
    }
    virtual void UserRequestedAdapterChange(ZLinearAxis *axis, const ZAdapterToken &adapter) {
        (void)axis, (void)adapter;
    }
    virtual void SynchronizedAxisRequestedAdapterChange(ZLinearAxis *axis, const ZAdapterToken &adapter) {
        (void)axis, (void)adapter;
    }
    // A bundle the horizontal axis shares instead of making its own; the owner keeps it.
    virtual ZData::IDataBundle2D *GetIndependentAxisBundle() { return nullptr; }
    virtual int GetOwnerIdentifier() { return 0; }
    // Non-zero while the owner rearranges axes.
    virtual int GetAxisRearrangementMode() const { return 0; }
    // Whether the rearrangement frame applies to this axis.
    virtual bool IsThisAxisMoveable(const ZLinearAxis *axis) const {
        (void)axis;
        return false;
    }
    virtual ZData::NamingConventionID::Enum GetPreferredAxisNamingConvention() const {
        return ZData::NamingConventionID::LongName;
    }
    virtual void GetDisplayedData(QSet<ExperimentUID> &sources) const { (void)sources; }
    // Automatic scaling acts only while this is true.
    virtual bool GetShouldRespondToDataChanges() const { return true; }
    // Seconds since the epoch where an axis whose measurement becomes a date and time starts.
    virtual int GetAxisRangeStart() { return 0; }
    // Whether the horizontal axis goes back to 0..10 when it changes to this measurement.
    virtual bool AxisShouldResetRange(const ZDataToken &token) {
        (void)token;
        return false;
    }
};

// The container of axes and data area, whom an axis asks for room.
class IInterdependentSizeObjectContainer {
public:
    virtual ~IInterdependentSizeObjectContainer() = default;
    virtual void RequestHorizontalSizeChange(QGraphicsWidget *item, double size) = 0;
    virtual void RequestVerticalSizeChange(QGraphicsWidget *item, double size) = 0;
};

// The undo texts of axis changes.
class ZLinearAxisUITextProvider {
public:
    virtual ~ZLinearAxisUITextProvider() = default;
    virtual const char *GetTranslateText() const { return "ZLA Axis Translate"; }
    virtual const char *GetScaleText() const { return "ZLA Axis Scale"; }
};
