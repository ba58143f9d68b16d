#pragma once

#include "gui/tables/ZTableSupport.h"

#include <QPointer>
#include <QUndoCommand>
#include <QVector>

class ZTableSection;

// Clears the cells of a section's selection; undo writes back the texts, inputs and values it
// captured when it was made. Holds its section guarded: the undo history may outlive the table.
class ZClearSelectionCommand : public QUndoCommand {
public:
    ZClearSelectionCommand(ZTableSection *section, const QString &text);

    void redo() override;
    void undo() override;

    QVector<ZTableSupport::CellRange> GetRanges() const { return mRanges; }
    const ZTableSupport::CellDataMap<ZTableSupport::CellInfo> &GetCellData() const { return mCellData; }

private:
    QPointer<ZTableSection> mSection;
    QVector<ZTableSupport::CellRange> mRanges;
    ZTableSupport::CellDataMap<ZTableSupport::CellInfo> mCellData;
};
