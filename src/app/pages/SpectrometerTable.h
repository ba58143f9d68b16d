#pragma once

#include "app/pages/IEmbeddableContent.h"
#include "app/pages/ISpectrometerTable.h"
#include "app/pages/ISpectrometerTableCellListener.h"

#include "gui/tables/ZDataContentTable.h"
#include "gui/tables/ZDataHeaderTable.h"
#include "gui/tables/ZDataTable.h"

#include "base/core/ISavable.h"
#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"

#include <QObject>
#include <QPointer>
#include <QUndoCommand>

class SpectrometerTable;
class ZDataBundle;

// The marker a cell carries while it may be edited; it has no state of its own.
class SpectrometerEditableToken : public QObject {
    Q_OBJECT
};

// The cells of a Concentration page table: column 0 editable only where allowed, value and
// selection changes reported to the owning table, typed values undoable. GUI thread.
class SpectrometerContentTable : public ZDataContentTable {
    Q_OBJECT
public:
    static constexpr double RowHeight = 32.0;

    SpectrometerContentTable(SpectrometerTable *table, ZData::IDataBundlenD *bundle, bool unknowns);

    void SetColumnZeroEditable(bool editable) { mColumnZeroEditable = editable; }
    bool IsColumnZeroEditable() const { return mColumnZeroEditable; }
    bool AreAllCellsEditable() const { return mAllCellsEditable; }
    void SetReportValueChanges(bool report) { mReportValueChanges = report; }
    void SetSamplingTargetTracking(bool on) { mSamplingTargetTracking = on; }
    bool IsSamplingTargetTracking() const { return mSamplingTargetTracking; }
    void SetTransparentBackground(bool transparent) { mTransparentBackground = transparent; update(); }
    QObject *GetEditableMarker() { return &mEditableMarker; }

    bool IsCellEditable(const ZTableSupport::Cell &cell) const override;
    // Both columns hold numbers: a text that is not one number is refused, an empty one clears.
    bool IsCellEditTextAcceptable(const ZTableSupport::Cell &cell, const QString &text, QString &reason) const override;
    QString GetCellNotEditableReason(const ZTableSupport::Cell &cell) const override;
    void BeginCellTextEdit(const ZTableSupport::Cell &cell, const QString &text, bool selectAll) override;
    void EndCellTextEdit(bool commit) override;
    void SetCellDataValue(int row, int column, const ZStringValue &value) override;
    void SetCellDataValues(int firstRow, int lastRow, int column, const ZStringValue &value) override;
    void DeleteCellContent(int row, int column) override;
    // Writes a number as it is, without going through text.
    void SetCellNumber(int row, int column, const ZDataValue &number);
    void OnBundleDataChanged(ZData::IDataBundle &bundle, ZData::ZBundleDataChangedEventArgs &args) override;
    void OnExperimentStateChanged(ExperimentControls::IExperimentControl &control,
                                  const ExperimentControls::ZExperimentControlEventArgs &args) override;
    void OnManualSamplingTargetsChanged(ExperimentControls::IExperimentControl &control,
                                        const ExperimentControls::ZActiveManualTargetsEventArgs &args) override;

protected:
    void OnSelectionChanged() override;
    void OnTableFontChanged() override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void DrawBackground(QPainter &painter) override;
    void DrawCellBackground(QPainter &painter, int row, int column, const QRectF &cell,
                            const ZTableSupport::CellAttributes &attributes) override;
    QUndoCommand *CreateChangeCellValueCommand(const ZTableSupport::Cell &cell, const QString &oldText,
                                               const QString &newText) override;

private:
    void RememberChangedCell(int row, int column);

    bool mTransparentBackground = false;
    bool mReportValueChanges = false;
    bool mSamplingTargetTracking = false;
    bool mMouseActive = false;
    bool mAllCellsEditable;
    bool mColumnZeroEditable;
    bool mEditReported = false;
    int mLastRow = -1, mLastColumn = -1;
    SpectrometerTable *mTable;  // the parent table, as the cell listener
    SpectrometerEditableToken mEditableMarker;
};

// A typed cell value as one undo step: redo and undo select the cell and store the new or the
// old value. Holds the section weakly: the table may go before the undo history.
class SpecChangeCellValueCommand : public QUndoCommand {
public:
    SpecChangeCellValueCommand(SpectrometerContentTable *section, int row, int column, const ZStringValue &oldValue,
                               const ZStringValue &newValue);
    // The number the cell held, restored exactly on undo in place of the old value's text.
    void SetOldNumber(const ZDataValue &number) { mOldNumber = number; mHasOldNumber = true; }
    void redo() override { Apply(mNewValue, nullptr); }
    void undo() override { Apply(mOldValue, mHasOldNumber ? &mOldNumber : nullptr); }

private:
    void Apply(const ZStringValue &value, const ZDataValue *number);

    QPointer<SpectrometerContentTable> mSection;
    int mRow, mColumn;
    ZStringValue mOldValue, mNewValue;
    ZDataValue mOldNumber;
    bool mHasOldNumber = false;
};

// The column headers of a Concentration page table: a measurement selector per column.
class SpectrometerHeaderTable : public ZDataHeaderTable {
    Q_OBJECT
public:
    SpectrometerHeaderTable(QGraphicsItem *parent, ZData::IDataBundlenD *bundle);
    void SetTransparentBackground(bool transparent) { mTransparentBackground = transparent; update(); }

protected:
    void DrawBackground(QPainter &painter) override;
    void OnColumnsDropped(int first, int last, int insertion) override {}
    ZDataSelectorGraphicsItem *CreateRunPicker() override;
    ZDataSelectorGraphicsItem *CreateMeasurementPicker() override;

private:
    bool mTransparentBackground = false;
};

// The standards or unknowns table of the Concentration page: two columns (concentration, measured
// value) bound to a repository bundle, reporting to its page display. The page display's scene
// owns it; the bundle goes back to the repository with it. GUI thread.
class SpectrometerTable : public ZDataTable,
                          public IEmbeddableContent,
                          public ISavable,
                          public ZData::IDataBundleOwner,
                          public ISpectrometerTable,
                          public ISpectrometerTableCellListener {
    Q_OBJECT
public:
    static constexpr int StandardsRowCount = 50;

    SpectrometerTable(QGraphicsItem *parent, bool showHeader, bool unknowns);
    ~SpectrometerTable() override;

    void SetColumnZeroEditable(int column, bool editable);
    void RefreshUnknownRows();
    void SetColumnCustomName(int column, const QString &name);
    void SetColumnPlaceholderText(int column, const QString &text);
    void SetCellListener(ISpectrometerTableCellListener *listener);
    void SetSamplingTargetTracking(bool on);
    void SetRespondToNewDataSets(bool respond);
    void SelectCell(int row, int column);
    int GetUnknownRowCount() const;
    bool SetUnknownRowCount(int count);
    void SetDataSetIDs(const ExperimentUID &independent, const ExperimentUID &dependent);
    SpectrometerContentTable *GetSpectrometerContent() const;
    // Maps a cell of the content section into the table's parent.
    QRectF MapCellRect(const QRectF &cell) const;

    // ---- IEmbeddableContent ----
    void SetDependentMeasurement(const ZDataToken &token) override;
    void SetMeasurementPair(const ZDataToken &independent, const ZDataToken &dependent) override;
    void SetSecondAxisMeasurement(const ZDataToken &) override {}
    bool GetAxisMeasurementID(bool dependent, ExperimentUID &sourceId) override;
    ZDataToken GetAxisDataToken(bool dependent) override;
    IExtendedDataSelector *GetAxisDataSelector(bool) override { return nullptr; }

    // ---- ISavable: the "Table" element ----
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    // ---- ZData::IDataBundleOwner ----
    QString GetBundleOwnerDescription() const override { return QStringLiteral("SpectrometerTable"); }

    // ---- ISpectrometerTable ----
    bool IsUnknownsTable() const override { return mUnknowns; }
    bool AddRow() override;
    bool RemoveRow(int row) override;
    bool GetTableHeight(double &height) const override;
    bool GetCellRect(int row, QRectF &rect) const override;
    bool GetRowRect(int row, QRectF &rect) const override;
    bool GetLastCompleteRowRect(QRectF &rect) const override;
    bool CountCompleteRows(int &count) const override;
    bool GetRowCount(int &count) const override;
    bool GetVisibleRows(int &first, int &last) const override;
    bool GetDataTokens(ZDataToken &input0, ZDataToken &input1) const override;
    bool SetCellEditable(int row, int column, bool editable) override;
    bool GetSelectedRow(bool &standards, int &row) override;
    ExperimentUID GetFirstColumnMeasurement(RowKind rows) override;

    // ---- ISpectrometerTableCellListener: the content section's reports, passed on ----
    void OnTableSelectionChanged(ISpectrometerTable *, int row, int column, const QRectF &cell, bool byMouse) override;
    void OnTableCellValueChanged(ISpectrometerTable *, int row, int column, const QRectF &cell) override;
    void OnTableRowAdded(ISpectrometerTable *, int rowCount) override;
    void OnTableRowRemoved(ISpectrometerTable *, int rowCount) override;
    void OnTableSamplingTargetCleared(ISpectrometerTable *) override;
    void OnTableHeaderRowResized(ISpectrometerTable *, int row) override;
    void OnTableScrolled(ISpectrometerTable *) override;
    void OnTableCellEditStarted(ISpectrometerTable *, int row, int column) override;
    void OnTableCellEditFinished(ISpectrometerTable *) override;

protected:
    ZData::IDataBundlenD *CreateDataBundle() override;
    ZTableSection *CreateContentSection() override;
    ZIndexTable *CreateIndexSection() override;
    ZTableSection *CreateHeaderSection() override;
    ZTableSection *CreateBottomSection() override { return nullptr; }
    ZDataStatsHeaderTable *CreateBottomLeftHeader() override { return nullptr; }
    void OnVerticalScrollValueChanged(int value) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void OnHeaderRowSizeChanged(int row);
    // The value column's title names the measurement it now shows (a custom name stays).
    void RefreshValueColumnTitle();
    ZDataBundle *Detail() const;
    // Whether each of the first rows of an input (0 or 1) holds a valid value.
    const QVector<bool> &ValidRows(unsigned input, int rows) const;

    const bool mUnknowns;
    ISpectrometerTableCellListener *mListener = nullptr;  // the page display; looks only
    // Scratch of the complete-row checks, kept so that a check after every typed value does not
    // allocate and free blocks of thousands of values each time.
    mutable QVector<ZDataValue> mReadBuffer;
    mutable QVector<bool> mValidRows[2];
};
