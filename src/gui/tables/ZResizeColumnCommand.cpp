/*
 * Swaps one column between its widths before and after a drag.
 */
#include "gui/tables/ZResizeColumnCommand.h"

#include "gui/tables/ZTableSection.h"

ZResizeColumnCommand::ZResizeColumnCommand(ZTableSection *section, int column, const QString &text)
    : QUndoCommand(text), mSection(section), mColumn(column) {
    if (section) {
        // Both are read now, because the drag overwrites them.
        mOldWidth = section->GetColumnWidth(column);
        mOldUserResized = section->IsColumnWidthUserAdjusted(column);
    }
}

void ZResizeColumnCommand::redo() {
    if (!mSection)
        return;
    if (mFirstRedo) {
        // The drag has already set the width on screen.
        mNewWidth = mSection->GetColumnWidth(mColumn);
        mFirstRedo = false;
        return;
    }
    mSection->SetColumnWidth(mColumn, mNewWidth, true);
}

void ZResizeColumnCommand::undo() {
    // The flag goes back too, so a column the user had not sized does not count as user-sized
    // after undo.
    if (mSection)
        mSection->SetColumnWidth(mColumn, mOldWidth, mOldUserResized);
}
