#pragma once

class QGraphicsWidget;
class ZDataToken;

namespace ZData {
class IDataBundle2D;
}

// What an axis asks of the plot area or render set that owns it. Only the parts the axis reads
// so far; the measurement and unit requests come with the data selector.
class ILinearAxisOwner {
public:
    virtual ~ILinearAxisOwner() = default;
    // A bundle the horizontal axis shares instead of making its own; the owner keeps it.
    virtual ZData::IDataBundle2D *GetIndependentAxisBundle() { return nullptr; }
    // Non-zero while the owner rearranges axes.
    virtual int GetAxisRearrangementMode() const { return 0; }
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
