#pragma once

#include <QPointer>
#include <QUndoCommand>

class ZTableSection;

// The undo record of one column-edge drag. Made before the width changes; its first redo, when
// pushed after the drag, only notes the width the drag left. Owned by the undo stack.
class ZResizeColumnCommand : public QUndoCommand {
public:
    ZResizeColumnCommand(ZTableSection *section, int column, const QString &text);

    void redo() override;
    void undo() override;

    double GetOldWidth() const { return mOldWidth; }
    double GetNewWidth() const { return mNewWidth; }

private:
    // Guarded: the stack may outlive the table.
    QPointer<ZTableSection> mSection;
    int mColumn;
    double mOldWidth = 0.0;
    bool mOldUserResized = false;
    double mNewWidth = 0.0;
    bool mFirstRedo = true;
};
