#pragma once

class QGraphicsWidget;

// What an axis asks of the plot area or render set that owns it. Only the parts the axis reads
// so far; the measurement and unit requests come with the data selector.
class ILinearAxisOwner {
public:
    virtual ~ILinearAxisOwner() = default;
    // Non-zero while the owner rearranges axes.
    virtual int GetAxisRearrangementMode() const { return 0; }
    // Automatic scaling acts only while this is true.
    virtual bool GetShouldRespondToDataChanges() const { return true; }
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
