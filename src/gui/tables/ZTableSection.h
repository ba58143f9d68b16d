#pragma once

#include "gui/tables/ZTableSupport.h"

#include "base/events/ZEvent.h"
#include "base/events/ZEventHandlerHost.h"

#include <QColor>
#include <QFont>
#include <QGraphicsWidget>
#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QVector>

#include <memory>
#include <vector>

class QCursor;
class QScrollBar;
class QUndoCommand;
class ZClearSelectionCommand;
class ZMessageBubble;
class ZTextItemWidget;

namespace ZTableSupport {
class CellSelectionBehavior;
class ColumnMoveBehavior;
}

// One rectangular grid of a data table in the graphics scene: rows and columns of cells with
// their texts, embedded widgets and objects, per-column and per-row records, a selection and a
// focus cell, mouse behaviours, and links to the neighbouring sections whose columns or rows it
// follows. Owned by its parent item; GUI thread only.
class ZTableSection : public QGraphicsWidget, public ZEventHandlerHost {
    Q_OBJECT
public:
    enum SelectionMethod { NoSelection = 0, SingleCellSelection = 1, CellRangeSelection = 2 };

    ZTableSection(QGraphicsItem *parent, bool autoSizeHeight, bool autoSizeWidth);
    ~ZTableSection() override;

    ZEvent<const ZTableSupport::ColumnMoveInfo &, ZNullTypelist> ColumnsMoved;
    ZEvent<int, int> RowsInserted;  // first row, count
    ZEvent<int, int> RowsRemoved;   // first row, count removed
    ZEvent<int, ZNullTypelist> RowSizeChanged;
    ZEvent<int, int> ColumnsInserted;
    ZEvent<int, int> ColumnsRemoved;
    ZEvent<int, int> ColumnsAboutToBeRemoved;
    ZEvent<int, ZNullTypelist> ColumnSizeChanged;
    ZEvent<ZTableSection &, ZNullTypelist> AutoSized;
    ZEvent<ZTableSection &, ZNullTypelist> SelectionChanged;
    ZEvent<ZTableSection *, ZNullTypelist> SectionDestroyed;
    ZEvent<ZTableSection &, const ZTableSupport::Cell &> CellPressed;

    // Structure. Counts, widths and heights come from the link roots.
    int GetRowCount() const;
    int GetColumnCount() const;
    void AddRows(int count);
    void InsertRows(int first, int count);
    void RemoveRows(int first, int count);
    void AddColumns(int count);
    void InsertColumns(int first, int count);
    double GetColumnWidth(int column) const;
    double GetRowHeight(int row) const;
    double GetDefaultRowHeight() const { return mDefaultRowHeight; }
    bool HasVariableRowHeights() const;

    // Geometry, in section coordinates.
    QPointF GetTableOffset() const;
    QRectF GetTableBounds() const;
    QRectF GetCellBounds(int row, int column) const;
    QRectF GetColumnBounds(int column) const;
    ZTableSupport::Cell FindCellHitBy(const QPointF &point) const;
    bool IsOverColumnEdge(const QPointF &point, int &edge) const;
    bool IsOverRowEdge(const QPointF &point, int &edge, int tolerance) const;
    bool IsCellVisible(int row, int column) const;
    int GetFirstVisibleRow(bool partial) const;
    int GetLastVisibleRow(bool partial) const;
    int GetVisibleRowCount() const;

    // Scrolling by whole rows; the bar is owned by the table.
    void SetVerticalScrollBar(QScrollBar *bar);
    QScrollBar *GetVerticalScrollBar() const { return mScrollBar; }
    void UpdateScrollBar();
    void ScrollBy(int columns, int rows, bool flag);
    double GetRowScrollPosition() const { return mRowScrollPosition; }

    // Cell store.
    void SetCellWidget(int row, int column, QGraphicsWidget *widget, bool owns);
    QGraphicsWidget *GetCellWidget(int row, int column) const;
    void SetOwnsCellWidget(int row, int column, bool owns);
    void SetCellObject(int row, int column, QObject *object, bool owns);
    QObject *GetCellObject(int row, int column) const;
    // The section's own record of the cell; an empty one when it keeps none.
    ZTableSupport::CellInfo GetStoredCellInfo(int row, int column) const {
        return mCellMap.value(ZTableSupport::Cell(row, column));
    }
    void SetOwnsCellObject(int row, int column, bool owns);
    void RemoveCellObject(int row, int column);
    void UpdateCellWidgetGeometry(int row, int column);
    void UpdateCellWidgetGeometries();
    void ClearCustomRowData();
    void SetTableFont(const QFont &font);
    QFont GetTableFont() const { return mTableFont; }
    QColor GetGridColor() const { return mGridColor; }
    bool IsShowingGrid() const { return mShowGrid; }

    // Selection and focus. The selection of linked sections lives in the column link root.
    void SetSelectionMethod(SelectionMethod method);
    SelectionMethod GetSelectionMethod() const { return mSelectionMethod; }
    void SetSelection(int row, int column, bool extend);
    void SetSelection(const QVector<ZTableSupport::CellRange> &ranges);
    QVector<ZTableSupport::CellRange> GetSelection() const { return mSelection; }
    void ClearSelection(bool notify);
    void SelectRow(int row, bool extend);
    void SelectColumn(int column, bool extend);
    void AdjustSelectionBy(int rows, int columns);
    void ValidateSelection();
    void PinCellIndices(int &row, int &column) const;
    bool IsCellInSelection(int row, int column) const;
    bool IsRowInSelection(int row) const;
    bool IsColumnInSelection(int column) const;
    bool IsEntireRowSelected(int row) const;
    ZTableSupport::Cell GetFocusCell() const { return ZTableSupport::Cell(mFocusRow, mFocusColumn); }
    void RefreshFocusCell();

    // Behaviours.
    ZTableSupport::CellSelectionBehavior *GetCellSelectionBehavior() const;
    ZTableSupport::ColumnMoveBehavior *GetColumnMoveBehavior() const;
    void SetSelectionCursor(const QCursor &cursor);
    void SetDefaultSelectionCursor();
    ZTableSupport::IMouseTrackingBehavior *GetActiveBehavior() const { return mActiveBehavior; }
    // A behaviour whose tracking ended outside the usual release (a column drag) lets go here.
    void ClearActiveBehavior() { mActiveBehavior = nullptr; }
    QVector<ZTableSupport::IMouseTrackingBehavior *> GetBehaviors() const { return mBehaviors; }

    // Links, sizing, column inputs.
    void LinkColumnsToSection(ZTableSection *section, bool withSelection);
    void LinkRowsToSection(ZTableSection *section, bool withSelection);
    ZTableSection *GetColumnLinkSection() const { return mColumnLink; }
    ZTableSection *GetRowLinkSection() const { return mRowLink; }
    void SetColumnWidth(int column, double width, bool userResized);
    bool IsColumnWidthUserAdjusted(int column) const;
    bool HasUserResizedColumn() const;
    void CheckStretchColumnsToFitWidth(double oldWidth, double newWidth);
    void CheckAutoSizeWidth();
    void CheckAutoSizeHeight();
    void SetRowHeight(int row, double height, bool userResized);
    void SetAutoFitRowHeightsToContent(bool on);
    void CheckAdjustRowHeightsToContent();
    void FitRowHeightToContent(int row, int margin);
    // Sets a fitted (not user-chosen) height, unless the row shows that height already.
    void SetFittedRowHeight(int row, double height);
    double FindColumnMaxWidthContent(int column, int &row) const;
    void UpdateColumnDecimalPointLocation(int column);
    // From the column's left edge; -1 when none was found.
    double GetColumnDecimalPointLocation(int column) const;
    void AttachDataInputToColumn(int column, const ZTableSupport::TableDataInput &input);
    ZTableSupport::TableDataInput GetAttachedDataInputForColumn(int column) const;
    int FindColumnMatchingDataInputIndex(unsigned int index);
    bool IsStretchingColumns() const { return mStretchColumns; }
    void SetStretchColumns(bool on) { mStretchColumns = on; }

    // In-place editing: one cell at a time, under an editor item laid over it.
    bool IsEditingCell() const { return mCellEditor != nullptr; }
    ZTextItemWidget *GetCellEditor() const { return mCellEditor; }
    // The cell the open editor commits into; (-1, -1) when none, or when its row or column went.
    ZTableSupport::Cell GetEditedCell() const { return mEditCell; }
    void DeleteSelectionCellContent();
    // The typing a cell refuses, and the cells that take none, are told beside the cell: the text
    // shown there, empty while none shows.
    QString GetCellMessage() const;
    void ShowCellMessage(const ZTableSupport::Cell &cell, const QString &text);
    void HideCellMessage();
    // Selects the next cell after `from` (the previous one when backward), row by row, that takes
    // typing; false, and the selection unchanged, when there is none.
    bool MoveToEditableCell(const ZTableSupport::Cell &from, bool backward);

    // Own slots, in their fixed order.
    virtual void ScrollToCell(int row, int column);
    virtual bool GetCellEditorFlag() const;
    virtual bool IsCellEditable(const ZTableSupport::Cell &cell) const;
    virtual void BeginCellTextEdit(const ZTableSupport::Cell &cell, const QString &text, bool selectAll);
    virtual void EndCellTextEdit(bool commit);
    virtual void ChangeSelectionAfterCellTextEdit();
    virtual void SetCellText(int row, int column, const QString &text);
    virtual QString GetCellText(int row, int column) const;
    virtual QString GetCellEditText(int row, int column) const;
    virtual QSizeF MeasureCellContent(int row, int column) const;
    virtual void DeleteCellContent(int row, int column);
    virtual int GetScrollRowCount() const;
    virtual void SetColumnAttributes(int column, const ZTableSupport::CellAttributes &attributes);
    virtual ZTableSupport::CellAttributes GetColumnAttributes(int column) const;
    virtual ZTableSupport::CellAttributes GetCellAttributes(int row, int column) const;
    // The caller owns the memento.
    virtual std::unique_ptr<ZTableSupport::ColumnMemento> CreateColumnMemento(int column);
    virtual void RestoreColumnMemento(ZTableSupport::ColumnMemento *memento, bool flag);
    virtual void OnLinkColumnsInserted(int first, int count);
    virtual void OnLinkColumnsAboutToBeRemoved(int first, int count);
    virtual void OnLinkColumnsRemoved(int first, int count);
    virtual void OnLinkColumnsMoved(const ZTableSupport::ColumnMoveInfo &info);
    virtual void OnLinkRowsInserted(int first, int count);
    virtual void OnLinkRowsRemoved(int first, int count);
    virtual void OnLinkColumnSizeChanged(int column);
    virtual void OnLinkRowSizeChanged(int row);
    virtual void OnLinkSelectionChanged(ZTableSection &section);
    virtual void OnLinkTableSectionDestroyed(ZTableSection *section);
    // The caller (the undo stack) owns the command.
    virtual ZClearSelectionCommand *CreateClearSelectionCommand();
    // Adds the selected cells' texts, inputs and values; never their widgets or objects.
    virtual void GetSelectionCellData(ZTableSupport::CellDataMap<ZTableSupport::CellInfo> &map) const;
    virtual void RestoreCellData(ZTableSupport::CellDataMap<ZTableSupport::CellInfo> &map);
    virtual std::unique_ptr<ZTableSupport::IMouseTrackingBehavior> CreateColumnResizeBehavior();
    virtual std::unique_ptr<ZTableSupport::IMouseTrackingBehavior> CreateRowResizeBehavior();
    virtual std::unique_ptr<ZTableSupport::IMouseTrackingBehavior> CreateColumnMoveBehavior();
    // Whether `text` typed into `cell` may be stored; when not, `reason` says why in the user's
    // words and the text stays in the editor. The base takes every text.
    virtual bool IsCellEditTextAcceptable(const ZTableSupport::Cell &cell, const QString &text, QString &reason) const;
    // Why `cell` takes no typing, in the user's words; empty when there is nothing to tell.
    virtual QString GetCellNotEditableReason(const ZTableSupport::Cell &cell) const;

public slots:
    virtual void OnCellTextEditFinished();
    virtual void OnCellTextEditAutoSized(const QSizeF &size);
    virtual void OnCellTextEditEnterPressed();
    virtual void OnCellTextEditEscapePressed();
    virtual void OnCellTextEditDownArrowPressed();
    virtual void OnCellTextEditUpArrowPressed();
    // Tab (Shift+Tab when backward) in the editor: the edit is stored and the next (previous) cell
    // that takes typing is selected.
    virtual void OnCellTextEditTabPressed(bool backward);

public:
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    // Painting steps, in the order paint() runs them (the selection second).
    virtual void DrawBackground(QPainter &painter);
    virtual void DrawTableBorder(QPainter &painter);
    virtual void DrawForeground(QPainter &painter);
    virtual void DrawGridLines(QPainter &painter);
    virtual void DrawFocusCell(QPainter &painter);
    virtual void DrawContent(QPainter &painter);
    virtual void DrawCellBackground(QPainter &painter, int row, int column, const QRectF &cell,
                                    const ZTableSupport::CellAttributes &attributes);
    virtual void DrawCellContent(QPainter &painter, int row, int column, const QRectF &textRect,
                                 const ZTableSupport::CellAttributes &attributes);
    virtual void DrawSelection(QPainter &painter, bool fillCells, bool outline);
    virtual void DrawColumnMoveHighlight(QPainter &painter);

    // The editor's cell is passed in; the section owns nothing it returns (the editor is a child).
    virtual ZTextItemWidget *CreateCellTextEditor(const ZTableSupport::Cell &cell, const QString &text, bool selectAll);
    // Null discards the edit; the undo stack owns a command returned.
    virtual QUndoCommand *CreateChangeCellValueCommand(const ZTableSupport::Cell &cell, const QString &oldText,
                                                       const QString &newText);

    virtual void OnRowsInserted(int first, int count);
    virtual void OnRowsRemoved(int first, int count);
    virtual void OnRowResized(int row, int height, bool userResized);
    virtual void OnColumnsInserted(int first, int count);
    virtual void OnColumnResized(int column, double width, bool userResized);
    virtual void OnColumnsAboutToBeRemoved(int first, int count);
    virtual void OnColumnsRemoved(int first, int count);
    virtual void OnLinkColumnsToSection(ZTableSection *section);
    virtual void OnLinkRowsToSection(ZTableSection *section);
    virtual void OnTableFontChanged();

    void resizeEvent(QGraphicsSceneResizeEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Tab and the arrows leave a single-line cell editor, as Return does, before it reads them.
    bool sceneEventFilter(QGraphicsItem *watched, QEvent *event) override;
    // Tab and Shift+Tab on the section move between the cells that take typing.
    bool focusNextPrevChild(bool next) override;
    // The message beside a cell goes when the user turns to something else.
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;

public:
    virtual Qt::InputMethodHints inputMethodHints() const;
    virtual double GetColumnMinimumWidth(int column) const;
    virtual void SetRowMinimumHeight(int height);
    virtual double GetRowMinimumHeight(int row) const;
    // For sections whose rows keep one height whatever the font; SetTableFont recomputes it.
    void SetDefaultRowHeight(double height);

protected:
    virtual void OnSelectionChanged();

    // A table that installs a behaviour hands it over here.
    void AppendBehavior(std::unique_ptr<ZTableSupport::IMouseTrackingBehavior> behavior);
    void InsertBehavior(int index, std::unique_ptr<ZTableSupport::IMouseTrackingBehavior> behavior);

private:
    const ZTableSection *GetColumnRoot() const;
    ZTableSection *GetColumnRoot();
    const ZTableSection *GetRowRoot() const;
    ZTableSection *GetRowRoot();
    // Would linking to section make a chain run in a circle?
    bool WouldLinkCycle(const ZTableSection *section, bool columns) const;
    void UnsubscribeColumnLink();
    void UnsubscribeRowLink();
    void ComputeDefaultRowHeight();
    // Row positions are summed once, as far as a question needs, and kept until a height, the
    // row count or the offset changes; rows before fromRow keep theirs.
    void InvalidateRowGeometry(int fromRow = 0);
    // The left edge of a column without the offset, and its width, from the column cache.
    double GetColumnLeft(int column) const;
    double GetCachedColumnWidth(int column) const;
    void InvalidateColumnGeometry() { mColumnCacheValid = false; }
    // Makes mRowSums[0..row] valid.
    void EnsureRowSums(int row) const;
    // Extends mRowScan until its last top lies beyond y or every row is in; the count of tops.
    int EnsureRowScanBeyond(double y) const;
    double GetRowTop(int row) const;  // without the offset
    void DeleteCellContents(ZTableSupport::CellInfo &info);
    // Moves the records of rows (or columns) at or past first by delta.
    void ShiftEntries(bool rows, int first, int delta);
    void RemoveRowEntries(int first, int count);
    void RemoveColumnEntries(int first, int count);
    void RunColumnStretch(double width);
    // Keeps the editor over its cell after rows moved, scrolled or resized.
    void PlaceCellEditor();
    // Follows the edited cell through inserted and removed rows or columns.
    void ShiftEditedCell(bool rows, int first, int delta);
    void RemoveEditedCell(bool rows, int first, int count);
    // Whether GetCellText is this class's own, so the stored texts are what the cells show.
    bool ShowsStoredCellTexts() const;
    // The text lengths index: kept in place by single-cell writes, rebuilt after the keys move.
    void NoteStoredTextLength(int row, int column, int length);
    void InvalidateStoredTextLengths() { mTextLengthsValid = false; }
    void EnsureStoredTextLengths() const;

    bool mAutoSizeHeight;
    bool mAutoSizeWidth;
    bool mStretchColumns;
    int mRowCount = 0;
    int mColumnCount = 0;
    double mDefaultRowHeight = 0.0;
    double mDefaultColumnWidth = 50.0;
    double mRowMinimumHeight = 5.0;
    QFont mTableFont;
    QPointF mTableOffset;
    double mRowScrollPosition = 0.0;
    QHash<ZTableSupport::Cell, ZTableSupport::ColumnInfo> mColumnMap;
    QHash<ZTableSupport::Cell, ZTableSupport::RowInfo> mRowMap;
    QHash<ZTableSupport::Cell, ZTableSupport::CellInfo> mCellMap;
    // Records of mCellMap holding a widget; whatever sets or clears a record's widget keeps it.
    int mWidgetCellCount = 0;
    bool mVariableRowHeights = false;
    int mFocusRow = -1;
    int mFocusColumn = -1;
    SelectionMethod mSelectionMethod = NoSelection;
    QVector<ZTableSupport::CellRange> mSelection;
    QScrollBar *mScrollBar = nullptr;  // not owned
    ZTableSection *mColumnLink = nullptr;  // not owned
    ZTableSection *mRowLink = nullptr;  // not owned
    QVector<ZTableSupport::IMouseTrackingBehavior *> mBehaviors;  // owned
    ZTableSupport::IMouseTrackingBehavior *mActiveBehavior = nullptr;  // one of mBehaviors
    ZTextItemWidget *mCellEditor = nullptr;  // child item while a cell is edited
    ZTableSupport::Cell mEditCell;  // where the open edit began
    bool mEditLeftByPress = false;  // a press elsewhere ends the edit: a refused text is dropped
    QPointer<ZMessageBubble> mCellMessage;  // owned; a top-level item of the scene once shown
    static bool sCreatingCellEditor;  // no edit starts anywhere while one editor is being made
    QColor mGridColor = Qt::gray;
    bool mShowGrid = true;
    bool mColumnClipped = false;  // while DrawContent clips to the column being drawn
    bool mAutoFitRowHeights = false;
    bool mStretchInProgress = false;
    bool mStretchGuard = false;

    // Cache: mRowSums[i] is the sum of the heights of rows 0..i-1, added in row order, so a
    // position reads the same as summing afresh; mRowScan[i] is row i's top summed from the
    // offset, as the scans add. Only the first ...Count entries are valid.
    mutable std::vector<double> mRowSums;
    mutable std::vector<double> mRowHeights;  // the heights summed, valid below mRowSumsCount - 1
    mutable int mRowSumsCount = 0;
    // Column lefts (summed in column order) and widths, both of this section's own records.
    mutable std::vector<double> mColumnLefts;
    mutable std::vector<double> mColumnWidths;
    mutable bool mColumnCacheValid = false;
    mutable std::vector<double> mRowScan;
    mutable int mRowScanCount = 0;
    mutable double mRowScanOffset = 0.0;

    // No column's decimal point is looked for past this many rows.
    static constexpr int kMaxDecimalPointRows = 50000;
    // Lengths of the stored texts by column, then row (rows below kMaxDecimalPointRows), so the
    // longest text of a column is found without a lookup per row. Valid only while
    // mTextLengthsValid; rebuilt from mCellMap on demand.
    mutable QHash<int, std::vector<int>> mStoredTextLengths;
    mutable bool mTextLengthsValid = false;
    // The base GetCellText as a plain function, where the compiler can tell (null otherwise).
    const void *mBaseCellTextFunction = nullptr;
};
