#pragma once

#include "gui/tables/ZTableSection.h"

#include "base/core/ISavable.h"

#include <QDomDocument>
#include <QList>
#include <QSet>
#include <QVector>

#include <array>

class QFontMetricsF;
class ZDataAddress;
class ZStringValue;

namespace ExperimentControls {
class IExperimentControl;
class ZActiveManualTargetsEventArgs;
class ZExperimentControlEventArgs;
class PlaybackEventArgs;
} // namespace ExperimentControls

namespace ZData {
class IDataBundle;
class IDataBundlenD;
class IUserEnteredDataMeasurement;
class ZBundleDataChangedEventArgs;
class ZInputDataSetChangedEventArgs;
class ZInputDataSourceChangedEventArgs;
class ZInputNumberFormatterChangedEventArgs;
class ZSelectionEventArgs;
class ZSelectionUpdatedEventArgs;
class ZUserEnteredDataTypeChangedEventArgs;
} // namespace ZData

// The grid of data cells of a data table: every column shows one input of an n-input bundle and
// every row one data index of it. Cells are read from the bundle as they are drawn (only visible
// rows are asked), edits go through the bundle to the data set behind the column, and while
// experiment control records, waits, replays or monitors a draw timer repaints ten times a second
// instead of on every data event. The bundle is not owned and outlives the table. GUI thread only.
class ZDataContentTable : public ZTableSection, public ISavable {
    Q_OBJECT
public:
    ZDataContentTable(QGraphicsItem *parent, ZData::IDataBundlenD *bundle);
    ~ZDataContentTable() override;

    // Raised when highlighting ends on focus loss; carries the table.
    ZEvent<ZDataContentTable &, ZNullTypelist> DataHighlightingEnded;

    ZData::IDataBundlenD *GetBundle() const { return mBundle; }

    // A column's memento with the context of its bundle input, in a "DataInput" element.
    struct DataColumnMemento : ZTableSupport::ColumnMemento {
        using ColumnMemento::ColumnMemento;
        QDomDocument mDocument;
    };

    // ---- section slots ----
    void EndCellTextEdit(bool commit) override;
    void ChangeSelectionAfterCellTextEdit() override;
    void SetCellText(int row, int column, const QString &text) override;
    QString GetCellText(int row, int column) const override;
    void DeleteCellContent(int row, int column) override;
    int GetScrollRowCount() const override;
    std::unique_ptr<ZTableSupport::ColumnMemento> CreateColumnMemento(int column) override;
    void RestoreColumnMemento(ZTableSupport::ColumnMemento *memento, bool restoreInput) override;
    void GetSelectionCellData(ZTableSupport::CellDataMap<ZTableSupport::CellInfo> &map) const override;
    void RestoreCellData(ZTableSupport::CellDataMap<ZTableSupport::CellInfo> &map) override;

public slots:
    void OnCellTextEditEnterPressed() override;

public:
    // ---- number formats and alignments ----
    virtual bool HasSelectedNumericColumns() const;
    virtual void GetSelectedColumnNumberFormats(ZTableSupport::CellDataMap<ZTableSupport::DataNumberFormat> &map) const;
    virtual void SetColumnNumberFormat(int column, const ZTableSupport::DataNumberFormat &format);
    virtual bool GetColumnNumberFormat(int column, ZTableSupport::DataNumberFormat &format) const;

    virtual void OnSetBundleRespondToNewDataSets(bool respond);

    // ---- values ----
    virtual void SetCellDataValue(int row, int column, const ZStringValue &value);
    virtual void SetCellDataValues(int firstRow, int lastRow, int column, const ZStringValue &value);
    // The value as the input reads it, text and attribute word; empty without a bundle or on error.
    virtual ZStringValue GetCellDataValue(int row, int column) const;
    virtual void DisableAutoScroll() { mFollowNewestRow = false; }
    virtual void DisableAutoAddRows() { mAutoAddRows = false; }

    // ---- bundle events ----
    virtual void OnInputDataSourceChanged(ZData::IDataBundle &bundle, ZData::ZInputDataSourceChangedEventArgs &args);
    virtual void OnInputDataSetChanged(ZData::IDataBundle &bundle, ZData::ZInputDataSetChangedEventArgs &args);
    virtual void OnBundleDataChanged(ZData::IDataBundle &bundle, ZData::ZBundleDataChangedEventArgs &args);
    virtual void OnDataSelectionAdded(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &args);
    virtual void OnDataSelectionDeleted(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &args);
    virtual void OnDataSelectionActivated(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &args);
    virtual void OnDataSelectionDeactivated(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &args);
    virtual void OnNumberFormatterChanged(ZData::IDataBundle &bundle, ZData::ZInputNumberFormatterChangedEventArgs &args);
    virtual void ReleaseColumnMemento(ZTableSupport::ColumnMemento *memento, bool flag);

    // ---- inserting and removing data ----
    virtual void InsertCellsAtSelection();
    virtual void RemoveDataAtSelection(bool batch);
    virtual bool VerifyOKToRemoveDataInSelection(const QString &text) const;
    virtual void UndoLastRemoveData();
    virtual bool CanInsertCellsAtSelection() const;
    virtual bool CanRemoveCellsAtSelection() const;
    virtual bool CanRemoveDataAtSelection() const;
    virtual bool CanClearSelectedData() const;
    virtual bool IsColumnDataEditable(int column) const;
    virtual bool CanRemoveDataInColumn(int column) const;
    virtual bool CanInsertDataInColumn(int column) const;

    // ---- exclusion, highlighting and locking ----
    virtual void ExcludeSelectedData();
    virtual void ExcludedDataForCells(const QList<ZTableSupport::Cell> &cells);
    virtual void ExcludeAllHighlightedDataForSelectedColumns();
    virtual void IncludeSelectedData(bool allRows);
    // The excluded cells of the selection (or of its columns' rows 0 to their size, with
    // wholeColumns), range by range, column by column, row by row.
    virtual void GetSelectionExcludedData(QList<ZTableSupport::Cell> &cells, bool wholeColumns) const;
    virtual void UndoLastExclusion();
    virtual void UndoLastInclusion();
    virtual void RemoveAllExcludedDataForSelectedColumns();
    virtual void RemoveAllHighlightedDataForSelectedColumns();
    virtual bool CanExcludeSelectedData() const;
    virtual bool CanIncludeSelectedData() const;
    virtual bool CanExcludeHighlightedDataForSelectedColumns() const;
    virtual bool CanIncludeAllDataForSelectedColumns() const;
    virtual bool CanHighlightSelectedData() const;
    virtual bool CanHighlightData() const;
    virtual bool CanClearHighlightingForSelectedColumns() const;
    virtual bool CanRemoveHighlightedDataForSelectedColumns() const;
    virtual bool CanRemoveExcludedDataForSelectedColumns() const;
    virtual bool IsDataHighlightingEnabled() const { return mDataHighlighting; }
    // In highlighting mode every selection in the table becomes a bundle selection of its columns.
    virtual void EnableDataHighlighting(bool on);
    virtual void SelectDataFromSelection();
    // Whether the table made or took over the bundle selection in highlighting mode.
    virtual bool IsSessionDataSelection(const ExperimentUID &id) const;
    virtual void OnInputSelectionUpdated(ZData::IDataBundle &bundle, ZData::ZSelectionUpdatedEventArgs &args);
    // Fixes the first range's columns to their current run, or lets them follow new runs again.
    virtual void LockSelectedColumnData(bool lock);
    // True when every column of the first range is fixed to its run; mixed when some are.
    virtual bool IsSelectedColumnDataLocked(bool &mixed) const;

    // ---- clipboard ----
    // The table's own clipboard format: the copied rows without the two header lines.
    static const QString sCellDataMimeType;
    // Puts the selected rows on the clipboard as tab-separated text, the run and measurement
    // lines above them in "text/plain".
    virtual void CopySelectionToClipboard();
    // Writes the clipboard's tab-separated text from the selection's top-left cell on, as one
    // batch; previous receives what every aimed-at cell held, for the caller's undo.
    virtual void PasteFromClipboard(ZTableSupport::CellDataMap<ZTableSupport::CellInfo> &previous);
    virtual bool CanAllowPaste() const;
    // Splits clipboard text into lines of fields: a tab ends a field, "\n" or "\r\n" a line, and a
    // field that begins with '"' is read as a quoted field ("" for one quote) and may hold both.
    // A final line end adds no line.
    static QList<QStringList> SplitClipboardText(const QString &text);

    virtual void SetSelectedColumnAlignment(ZTableSupport::TableAlignment::Enum kind);
    virtual void SetSelectedColumnAlignments(const QList<ZTableSupport::TableAlignment::Enum> &kinds);
    virtual QList<ZTableSupport::TableAlignment::Enum> GetSelectedColumnAlignments() const;

    // The data lives in the bundle: nothing of the table itself is saved.
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    // ---- experiment control ----
    virtual void OnExperimentStateChanged(ExperimentControls::IExperimentControl &control,
                                          const ExperimentControls::ZExperimentControlEventArgs &args);
    virtual void OnManualSamplingTargetsChanged(ExperimentControls::IExperimentControl &control,
                                                const ExperimentControls::ZActiveManualTargetsEventArgs &args);
    virtual void OnPlaybackStateChanged(ExperimentControls::IExperimentControl &control,
                                        const ExperimentControls::PlaybackEventArgs &args);
    virtual void OnUserEnteredDataTypeChanged(ZData::IUserEnteredDataMeasurement &measurement,
                                              ZData::ZUserEnteredDataTypeChangedEventArgs &args);

    // ---- live updates ----
    void SynchTableStateWithExperimentState();
    void UpdateActivelyScrollingColumns();
    void KillDrawTimer();
    // The newest row the view follows; -1 when no column is actively scrolling.
    int GetAutoScrollToRow() const;
    void CheckUpdateRowCount();
    void CheckEnableAutoFitRowHeights();
    bool HasManualSamplingPreviewColumn() const;
    bool IsManualSamplingPreviewColumn(int column) const;
    bool IsManualSamplingPreviewCell(int row, int column) const;
    bool IsPreviewColumn(int column) const;
    void BeginManualSampling();
    int GetColumnIndexForUserEnteredData(ZData::IUserEnteredDataMeasurement *measurement) const;
    void StartBatchSetCellText();
    void EndBatchSetCellText();

    bool IsDrawTimerRunning() const { return mDrawTimerID != 0; }
    int GetDrawTimerId() const { return mDrawTimerID; }
    bool IsFollowingNewestRow() const { return mFollowNewestRow; }
    bool IsManualSamplingActive() const { return mManualSamplingActive; }
    bool IsAutoAddingRows() const { return mAutoAddRows; }
    QList<int> GetActivelyScrollingColumns() const { return mActivelyScrollingColumns; }
    // 1 moves down after Enter, 0 moves right.
    int GetEnterDirection() const { return mEnterDirection; }

protected:
    void timerEvent(QTimerEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void OnColumnsInserted(int first, int count) override;
    void OnColumnsAboutToBeRemoved(int first, int count) override;
    void OnColumnsRemoved(int first, int count) override;
    void OnSelectionChanged() override;
    void DrawFocusCell(QPainter &painter) override;
    void DrawCellBackground(QPainter &painter, int row, int column, const QRectF &cell,
                            const ZTableSupport::CellAttributes &attributes) override;
    void DrawCellContent(QPainter &painter, int row, int column, const QRectF &textRect,
                         const ZTableSupport::CellAttributes &attributes) override;
    void DrawSelection(QPainter &painter, bool fillCells, bool outline) override;
    // Whether text typed into the column reaches a data set; without one it would be dropped.
    bool CanWriteTypedText(int column) const;

private:
    // The rows the data needs: the largest non-preview size, the manual target's row included,
    // capped; the scroll bar covers at most the rows the section has.
    int DataRowCount() const;
    bool CanInsertOrRemoveCells(bool insert) const;
    // Repaints and realigns a written column, or notes it for the end of the batch.
    void NoteColumnWritten(int column, bool wholeSection, int row);
    // The section's drawing of a value already read: its text is not asked of the bundle again.
    void DrawSectionCellContent(QPainter &painter, int row, int column, const QRectF &rect,
                                const ZTableSupport::CellAttributes &attributes, const QString &text);
    // The column's bundle input; false for a column that shows no bundle data.
    bool ColumnInput(int column, unsigned &input) const;
    // The bundle inputs of each selected range's columns, one list per range that has any.
    QList<QList<unsigned>> InputsOfSelectedColumns() const;
    // Whether the column has a data measurement with an edit access to its input's data set.
    bool IsColumnDataSetWritable(int column) const;
    // The first manual-sampling target, when there is one.
    bool GetFirstTarget(ZDataAddress &target) const;
    // Sizes beyond this are capped, so rows grown in blocks never pass INT_MAX.
    static int CapRowCount(quint64 size);
    // The column attributes a data source gives (numeric, text, alignment); editable stays as it is.
    void ApplySourceAttributes(int column, int dataType, ZTableSupport::CellAttributes &attributes) const;
    void SubscribeUserEnteredDataType(ZData::IUserEnteredDataMeasurement *measurement, bool subscribe);
    // Fits rows first..last (within the rows that exist) and the visible rows to their content.
    void FitRowsToContent(qint64 first, qint64 last);
    // Fits one row to its text cells, with the section's margin of 5.
    void FitRowToText(int row);
    // Whether the text lays out on one line of the table font's height in a cell this wide, known
    // without a full layout: printable Latin-1 the font has itself, narrower than the cell. False
    // when it cannot say.
    bool FitsOneLine(const QFont &font, const QFontMetricsF &metrics, const QString &text, double width);
    // The rows data events named since the last tick of the draw timer.
    void FitPendingRows();
    bool AnyTextColumn() const;
    void SubscribeToBundle(bool subscribe);
    void SubscribeToExperimentControl(bool subscribe);

    ZData::IDataBundlenD *mBundle;  // not owned
    bool mManualSamplingActive = false;
    int mDrawTimerID = 0;
    QList<int> mActivelyScrollingColumns;
    bool mDataHighlighting = false;
    QList<ExperimentUID> mOwnSelections;  // bundle selections made or taken over while highlighting
    bool mAutoAddRows = true;
    bool mFollowNewestRow = true;
    bool mBatchSetInProgress = false;
    QSet<int> mBatchTouchedColumns;
    // Within a batch, whether each column takes typed texts, asked once per column: nothing in a
    // batch changes a column's input or data set (their events arrive after it). -1 not yet asked.
    mutable QVector<signed char> mBatchTextWritable;
    ZTableSupport::Cell mLastEnterCell;
    int mEnterDirection = 1;
    ExperimentControls::IExperimentControl *mControl = nullptr;  // subscribed to; not owned
    qint64 mPendingFitFirst = -1;
    qint64 mPendingFitLast = -1;
    QFont mLineFont;                // the font FitsOneLine last checked
    bool mLatinInLineFont = false;  // whether it has every printable Latin-1 letter
    std::array<float, 256> mLatinAdvances{};  // each Latin-1 letter's advance in mLineFont
    ZTableSupport::Cell mPaintedCell;  // the cell DrawCellContent is drawing, and its text
    QString mPaintedText;
};
