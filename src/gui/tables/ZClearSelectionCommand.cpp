/*
 * Captures the selected ranges and their cell data once, at construction. Both redo and undo
 * select those ranges again first, because the deletion acts on the current selection, which may
 * have moved.
 */
#include "gui/tables/ZClearSelectionCommand.h"

#include "gui/tables/ZTableSection.h"

ZClearSelectionCommand::ZClearSelectionCommand(ZTableSection *section, const QString &text)
    : QUndoCommand(text), mSection(section) {
    if (!section)
        return;
    mRanges = section->GetSelection();
    section->GetSelectionCellData(mCellData);
}

void ZClearSelectionCommand::redo() {
    if (!mSection)
        return;
    mSection->SetSelection(mRanges);
    mSection->DeleteSelectionCellContent();
}

void ZClearSelectionCommand::undo() {
    if (!mSection)
        return;
    mSection->SetSelection(mRanges);
    mSection->RestoreCellData(mCellData);
}
