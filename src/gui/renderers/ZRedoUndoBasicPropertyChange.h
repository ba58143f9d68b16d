#pragma once

#include "gui/renderers/ZDataRenderBasicProperties.h"

#include <QColor>
#include <QUndoCommand>

#include <memory>

// Undoes and redoes the change of one renderer property. The render set makes it when the user
// shows, hides or locks renderers or changes their offsets, smoothing or area under the curve; the
// undo stack owns it. The target is not owned: its life token tells whether it still exists, and a
// command whose renderer is gone does nothing. GUI thread only.
class ZRedoUndoBasicPropertyChange : public QUndoCommand {
public:
    using Property = ZDataRenderBasicProperties::AvailableProperties;

    // Each constructor gives the new value of its kind; a property of another kind is left alone.
    ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties &target, Property property, bool value);
    ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties &target, Property property, double value);
    ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties &target, Property property, int value);
    ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties &target, Property property, const QColor &value);
    // Keeps Qt::red and its kin from taking the int constructor.
    ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties &target, Property property, Qt::GlobalColor value)
        : ZRedoUndoBasicPropertyChange(target, property, QColor(value)) {}
    ~ZRedoUndoBasicPropertyChange() override;

    void undo() override;
    void redo() override;

protected:
    enum class Kind { None, Bool, Int, Double, Color };
    static Kind KindOf(Property property);

    // The target while it exists, otherwise null (and a note in the debug log).
    ZDataRenderBasicProperties *LiveTarget(const char *where) const;

private:
    ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties &target, Property property, Kind kind);
    // Records the target's current value as the old one.
    void ReadOld(ZDataRenderBasicProperties &target);
    // Gives the property the new (redo) or old (undo) value and runs its hook.
    void Apply(ZDataRenderBasicProperties &target, bool useNew);

    ZDataRenderBasicProperties *mTarget;  // not owned
    std::weak_ptr<const void> mTargetAlive;
    Property mProperty;
    Kind mValueKind;
    bool mOldBool = false, mNewBool = false;
    int mOldInt = 0, mNewInt = 0;
    double mOldDouble = 0.0, mNewDouble = 0.0;
    QColor mOldColor, mNewColor;
};
