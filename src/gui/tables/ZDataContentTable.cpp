/*
 * Shows the inputs of a data bundle as table columns, reading cells from the bundle as they are
 * drawn or measured and writing edits back through it. ColumnInput turns a column into its input
 * index and is where the per-cell methods start. Bundle events set column attributes, add rows and
 * refit row heights; experiment control events start and stop a draw timer. While that timer runs,
 * arriving data only notes which rows need fitting, and the tick fits them, scrolls and repaints.
 * mFollowNewestRow decides whether the view moves with the data.
 */
#include "gui/tables/ZDataContentTable.h"

#include "gui/foundation/ZColorHelper.h"

#include "data/bundles/IDataBundlenD.h"
#include "data/analysis/ZSelectionEventArgs.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/core/ZDataAddress.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "data/storage/IDataEdit.h"
#include "data/storage/IDataInfo.h"
#include "experimentcontrol/ExperimentControlEventArgs.h"
#include "experimentcontrol/IExperimentSettings.h"

#include "base/core/IExperimentControl.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QApplication>
#include <QDomDocument>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QRawFont>
#include <QTimerEvent>

#include <algorithm>
#include <climits>

using ZTableSupport::Cell;
using ZTableSupport::CellAttributes;
using ZTableSupport::CellDataMap;
using ZTableSupport::CellInfo;
using ZTableSupport::CellRange;

namespace {

template <class Args>
using BundleDelegate = ZTwoArgDelegate<ZDataContentTable, ZDataContentTable, ZData::IDataBundle &, Args &>;
template <class Args>
using ControlDelegate =
    ZTwoArgDelegate<ZDataContentTable, ZDataContentTable, ExperimentControls::IExperimentControl &, const Args &>;
using DataTypeDelegate = ZTwoArgDelegate<ZDataContentTable, ZDataContentTable, ZData::IUserEnteredDataMeasurement &,
                                         ZData::ZUserEnteredDataTypeChangedEventArgs &>;

constexpr int kDrawInterval = 100;  // ms between repaints while data arrives
// Rows are added in whole blocks of this size, so a run extends the section once in 10000 rows and
// not for each sample.
constexpr int kRowBlock = 10000;
// Room for one more block, so a grown row count stays an int.
constexpr quint64 kMaxRows = quint64(INT_MAX) - kRowBlock;

// Gives null for a null source, for another source type and for a source that reports the type
// without having the interface, so callers need a single test.
ZData::IUserEnteredDataMeasurement *UserEnteredData(ZData::IDataSource *source) {
    if (!source || source->GetDataSourceType() != ZData::DataSourceType::UserEnteredData)
        return nullptr;
    return dynamic_cast<ZData::IUserEnteredDataMeasurement *>(source);
}

QColor DataSetColor(ZData::IDataInfo *info, const QColor &otherwise) {
    return info ? OpaqueColor(info->GetDataSetColor()) : otherwise;
}

} // namespace

// The synchronisation comes last because it reads the experiment's state and the bundle: a table
// created in the middle of a run starts its draw timer here, without waiting for the next state
// event.
ZDataContentTable::ZDataContentTable(QGraphicsItem *parent, ZData::IDataBundlenD *bundle)
    : ZTableSection(parent, false, false)
    , mBundle(bundle) {
    SubscribeToBundle(true);
    SubscribeToExperimentControl(true);
    SynchTableStateWithExperimentState();
}

ZDataContentTable::~ZDataContentTable() {
    if (mBundle) {
        // The data type event belongs to each measurement and not to the bundle, so it is removed
        // column by column while the columns and their inputs can still be looked up. A delegate
        // left behind would call a destroyed table.
        for (int column = 0; column < GetColumnCount(); ++column) {
            unsigned input = 0;
            if (ColumnInput(column, input))
                SubscribeUserEnteredDataType(UserEnteredData(mBundle->GetDataSourceAccess(input)), false);
        }
    }
    SubscribeToBundle(false);
    SubscribeToExperimentControl(false);
    if (mDrawTimerID != 0)
        killTimer(mDrawTimerID);
}

void ZDataContentTable::SubscribeToBundle(bool subscribe) {
    if (!mBundle)
        return;
    // The delegates are built the same way for adding and removing, from this table and one
    // handler each. An event added to one branch below has to be added to the other as well, or
    // the bundle keeps calling the table after its destruction.
    const BundleDelegate<ZData::ZBundleDataChangedEventArgs> data(this, &ZDataContentTable::OnBundleDataChanged);
    const BundleDelegate<ZData::ZInputDataSetChangedEventArgs> set(this, &ZDataContentTable::OnInputDataSetChanged);
    const BundleDelegate<ZData::ZInputDataSourceChangedEventArgs> source(this,
                                                                        &ZDataContentTable::OnInputDataSourceChanged);
    const BundleDelegate<ZData::ZSelectionEventArgs> added(this, &ZDataContentTable::OnDataSelectionAdded);
    const BundleDelegate<ZData::ZSelectionEventArgs> deleted(this, &ZDataContentTable::OnDataSelectionDeleted);
    const BundleDelegate<ZData::ZSelectionEventArgs> activated(this, &ZDataContentTable::OnDataSelectionActivated);
    const BundleDelegate<ZData::ZSelectionEventArgs> deactivated(this,
                                                                 &ZDataContentTable::OnDataSelectionDeactivated);
    const BundleDelegate<ZData::ZSelectionUpdatedEventArgs> updated(this, &ZDataContentTable::OnInputSelectionUpdated);
    const BundleDelegate<ZData::ZInputNumberFormatterChangedEventArgs> formatter(
        this, &ZDataContentTable::OnNumberFormatterChanged);
    if (subscribe) {
        mBundle->BundleDataChanged.AddDelegate(data);
        mBundle->InputDataSetChanged.AddDelegate(set);
        mBundle->InputDataSourceChanged.AddDelegate(source);
        mBundle->SelectionAdded.AddDelegate(added);
        mBundle->SelectionDeleted.AddDelegate(deleted);
        mBundle->SelectionUpdated.AddDelegate(updated);
        mBundle->SelectionActivated.AddDelegate(activated);
        mBundle->SelectionDeactivated.AddDelegate(deactivated);
        mBundle->InputNumberFormatterChanged.AddDelegate(formatter);
    } else {
        mBundle->BundleDataChanged.RemoveDelegate(data);
        mBundle->InputDataSetChanged.RemoveDelegate(set);
        mBundle->InputDataSourceChanged.RemoveDelegate(source);
        mBundle->SelectionAdded.RemoveDelegate(added);
        mBundle->SelectionDeleted.RemoveDelegate(deleted);
        mBundle->SelectionUpdated.RemoveDelegate(updated);
        mBundle->SelectionActivated.RemoveDelegate(activated);
        mBundle->SelectionDeactivated.RemoveDelegate(deactivated);
        mBundle->InputNumberFormatterChanged.RemoveDelegate(formatter);
    }
}

void ZDataContentTable::SubscribeToExperimentControl(bool subscribe) {
    const ControlDelegate<ExperimentControls::ZExperimentControlEventArgs> state(
        this, &ZDataContentTable::OnExperimentStateChanged);
    const ControlDelegate<ExperimentControls::ZActiveManualTargetsEventArgs> targets(
        this, &ZDataContentTable::OnManualSamplingTargetsChanged);
    const ControlDelegate<ExperimentControls::PlaybackEventArgs> playback(this,
                                                                        &ZDataContentTable::OnPlaybackStateChanged);
    if (subscribe) {
        // Remembers which control was subscribed to, so that unsubscribing can tell whether the
        // current one is still the same object.
        mControl = ExperimentControls::ExperimentControl();
        if (!mControl)
            return;
        mControl->StateChangedEvent.AddDelegate(state);
        mControl->ManualSamplingTargetsChangedEvent.AddDelegate(targets);
        mControl->PlaybackEvent.AddDelegate(playback);
        return;
    }
    // Experiment control may have shut down before the table: only the one still there is touched.
    if (!mControl || mControl != ExperimentControls::ExperimentControl())
        return;
    mControl->StateChangedEvent.RemoveDelegate(state);
    mControl->ManualSamplingTargetsChangedEvent.RemoveDelegate(targets);
    mControl->PlaybackEvent.RemoveDelegate(playback);
    mControl = nullptr;
}

void ZDataContentTable::SubscribeUserEnteredDataType(ZData::IUserEnteredDataMeasurement *measurement,
                                                     bool subscribe) {
    // Null is accepted, which lets callers pass on the result of UserEnteredData without testing
    // it.
    if (!measurement)
        return;
    const DataTypeDelegate delegate(this, &ZDataContentTable::OnUserEnteredDataTypeChanged);
    if (subscribe)
        measurement->UserEnteredDataTypeChangedEvent.AddDelegate(delegate);
    else
        measurement->UserEnteredDataTypeChangedEvent.RemoveDelegate(delegate);
}

// ---- columns and cells ----

bool ZDataContentTable::ColumnInput(int column, unsigned &input) const {
    // On false, input is left as it was. On true, mBundle is known to be set, and callers rely on
    // that: they use the bundle after this call without testing it again.
    if (!mBundle || column < 0 || column >= GetColumnCount())
        return false;
    const ZTableSupport::TableDataInput attached = GetAttachedDataInputForColumn(column);
    if (!attached.mBundle)
        return false;
    input = attached.mInputIndex;
    return true;
}

// Caps before converting, since a size beyond the int range would not survive the cast. A size of
// 3000000000 becomes 2147473647, which is INT_MAX less one block.
int ZDataContentTable::CapRowCount(quint64 size) {
    return int(std::min(size, kMaxRows));
}

void ZDataContentTable::OnColumnsInserted(int first, int count) {
    ZTableSection::OnColumnsInserted(first, count);
    if (!mBundle)
        return;
    // Each new column gets an input of its own, created with an empty token and attached by the
    // index the bundle returns. The attachment is the only link between the two, so code must not
    // take a column's number for its input index.
    for (int i = 0; i < count; ++i) {
        ZTableSupport::TableDataInput input;
        input.mBundle = mBundle;
        input.mInputIndex = mBundle->AddDataInput(ZDataToken::EMPTY_TOKEN);
        AttachDataInputToColumn(first + i, input);
    }
}

void ZDataContentTable::OnColumnsAboutToBeRemoved(int first, int count) {
    ZTableSection::OnColumnsAboutToBeRemoved(first, count);
    if (!mBundle || count <= 0)
        return;
    // Works before the columns go, while their attachments can still be read. With inputs 0 to 3
    // on columns 0 to 3, removing columns 1 and 2 first drops input 1 and moves the others from 2
    // and 3 to 1 and 2. Column 2 then reads input 1, which is dropped in turn, and column 3 ends
    // at input 1.
    for (int column = first; column < first + count; ++column) {
        unsigned removed = 0;
        if (!ColumnInput(column, removed))
            continue;
        mBundle->RemoveDataInput(removed);
        for (int other = 0; other < GetColumnCount(); ++other) {
            unsigned input = 0;
            // Inputs below the removed one keep their index; those above it move down by one to
            // match the bundle.
            if (other == column || !ColumnInput(other, input) || input <= removed)
                continue;
            ZTableSupport::TableDataInput moved = GetAttachedDataInputForColumn(other);
            moved.mInputIndex = input - 1;
            AttachDataInputToColumn(other, moved);
        }
    }
}

void ZDataContentTable::OnColumnsRemoved(int first, int count) {
    ZTableSection::OnColumnsRemoved(first, count);
    update();
    UpdateScrollBar();
}

// A negative row, a column without an input and a failed read all give an empty text.
QString ZDataContentTable::GetCellText(int row, int column) const {
    if (row < 0)
        return QString();
    // The value being drawn was read once already.
    if (mPaintedCell == Cell(row, column))
        return mPaintedText;
    unsigned input = 0;
    if (!ColumnInput(column, input))
        return QString();
    ZStringValue value;
    if (mBundle->GetDataFromInput(input, unsigned(row), value) != ZData::DataError::NoError)
        return QString();
    return value.GetString();
}

ZStringValue ZDataContentTable::GetCellDataValue(int row, int column) const {
    unsigned input = 0;
    ZStringValue value;
    if (row < 0 || !ColumnInput(column, input))
        return value;
    // A failed read may have left something in value, so it is emptied before it is returned.
    // Unlike GetCellText, this method reads the bundle even for the cell being painted.
    if (mBundle->GetDataFromInput(input, unsigned(row), value) != ZData::DataError::NoError)
        value.SetEmpty();
    return value;
}

// ---- number formats and alignments ----

bool ZDataContentTable::GetColumnNumberFormat(int column, ZTableSupport::DataNumberFormat &format) const {
    unsigned input = 0;
    // A column without an input still reports success and leaves the caller's format untouched.
    if (!ColumnInput(column, input))
        return true;
    format.mFormatter = mBundle->GetCurrentNumberFormatterForInput(input);
    format.mFlag = mBundle->IsInputUsingDefaultFormatter(input);
    return true;
}

void ZDataContentTable::SetColumnNumberFormat(int column, const ZTableSupport::DataNumberFormat &format) {
    unsigned input = 0;
    if (!ColumnInput(column, input))
        return;
    if (format.mFlag)
        mBundle->SetDefaultNumberFormatterForInput(input);
    else
        mBundle->SetNumberFormatterForInput(input, format.mFormatter);
    UpdateColumnDecimalPointLocation(column);
}

void ZDataContentTable::GetSelectedColumnNumberFormats(
    CellDataMap<ZTableSupport::DataNumberFormat> &map) const {
    // A format belongs to a whole column, so each entry is keyed with row -2, which cannot collide
    // with a data cell, whose row is 0 or more.
    for (int column = 0; column < GetColumnCount(); ++column) {
        if (!IsColumnInSelection(column))
            continue;
        ZTableSupport::DataNumberFormat format;
        if (GetColumnNumberFormat(column, format))
            map.insert(Cell(-2, column), format);
    }
}

bool ZDataContentTable::HasSelectedNumericColumns() const {
    for (int column = 0; column < GetColumnCount(); ++column)
        if (IsColumnInSelection(column) && GetColumnAttributes(column).IsNumeric())
            return true;
    return false;
}

void ZDataContentTable::SetSelectedColumnAlignment(ZTableSupport::TableAlignment::Enum kind) {
    const QVector<CellRange> selection = GetSelection();
    if (selection.isEmpty())
        return;
    int first = 0, last = -1;
    // Only the first range of the selection counts. The initial values 0 and -1 describe an empty
    // span, and the loop limits it to existing columns.
    selection.first().GetColumnSpan(first, last);
    for (int column = std::max(first, 0); column <= last && column < GetColumnCount(); ++column) {
        CellAttributes attributes = GetColumnAttributes(column);
        attributes.mKind = kind;
        SetColumnAttributes(column, attributes);
    }
    update();
}

void ZDataContentTable::SetSelectedColumnAlignments(const QList<ZTableSupport::TableAlignment::Enum> &kinds) {
    const QVector<CellRange> selection = GetSelection();
    if (selection.isEmpty() || kinds.isEmpty())
        return;
    int first = 0, last = -1;
    selection.first().GetColumnSpan(first, last);
    // Columns beyond the list keep their kind.
    for (int n = 0; first + n <= last && n < kinds.size(); ++n) {
        const int column = first + n;
        if (column < 0 || column >= GetColumnCount())
            continue;
        CellAttributes attributes = GetColumnAttributes(column);
        attributes.mKind = kinds.at(n);
        SetColumnAttributes(column, attributes);
    }
    update();
}

QList<ZTableSupport::TableAlignment::Enum> ZDataContentTable::GetSelectedColumnAlignments() const {
    QList<ZTableSupport::TableAlignment::Enum> kinds;
    const QVector<CellRange> selection = GetSelection();
    if (selection.isEmpty())
        return kinds;
    int first = 0, last = -1;
    selection.first().GetColumnSpan(first, last);
    for (int column = std::max(first, 0); column <= last && column < GetColumnCount(); ++column)
        kinds.append(ZTableSupport::TableAlignment::Enum(GetColumnAttributes(column).mKind));
    return kinds;
}

// ---- mementos ----

std::unique_ptr<ZTableSupport::ColumnMemento> ZDataContentTable::CreateColumnMemento(int column) {
    std::unique_ptr<ZTableSupport::ColumnMemento> made = ZTableSection::CreateColumnMemento(column);
    unsigned input = 0;
    // A column without an input is fully described by the base memento, so that one is returned
    // unchanged.
    if (!made || !ColumnInput(column, input))
        return made;
    // The base memento's column and info move into a memento that also carries an XML document.
    // The bundle writes the input's context into it, so the context can be restored after the
    // input itself has been removed.
    auto memento = std::make_unique<DataColumnMemento>(made->mColumn, made->mInfo);
    QDomElement element = memento->mDocument.createElement(QStringLiteral("DataInput"));
    mBundle->SaveInputContext(input, element);
    memento->mDocument.appendChild(element);
    return memento;
}

void ZDataContentTable::RestoreColumnMemento(ZTableSupport::ColumnMemento *memento, bool restoreInput) {
    // The base is told not to restore the input. That is left to the code below, which writes the
    // saved context into whatever input the column is attached to now, since the index may have
    // changed since the memento was made.
    ZTableSection::RestoreColumnMemento(memento, false);
    if (!mBundle || !restoreInput || !memento)
        return;
    // A memento of the base type comes from a column that had no input, so there is no context to
    // restore.
    auto *data = dynamic_cast<DataColumnMemento *>(memento);
    if (!data)
        return;
    QDomElement element = data->mDocument.firstChildElement(QStringLiteral("DataInput"));
    unsigned input = 0;
    if (!element.isNull() && ColumnInput(memento->mColumn, input))
        mBundle->RestoreInputContext(input, element);
}

void ZDataContentTable::ReleaseColumnMemento(ZTableSupport::ColumnMemento *, bool) {}

void ZDataContentTable::Save(QDomElement &) {}

void ZDataContentTable::Open(QDomElement &) {}

// ---- column attributes from the data sources ----

void ZDataContentTable::ApplySourceAttributes(int column, int dataType, CellAttributes &attributes) const {
    Q_UNUSED(column)
    attributes.SetNumeric(dataType == ZData::DataType::Number);
    // A data type that is neither Number nor Text clears both flags and gets the same alignment as
    // a number.
    attributes.SetText(dataType == ZData::DataType::Text);
    attributes.mAlignment = attributes.IsText() ? 0x81 : 0x84;
}

bool ZDataContentTable::AnyTextColumn() const {
    for (int column = 0; column < GetColumnCount(); ++column)
        if (GetColumnAttributes(column).IsText())
            return true;
    return false;
}

// Only text can make a row taller than the default, as FitRowToText explains, so automatic fitting
// is on just while at least one column holds text.
void ZDataContentTable::CheckEnableAutoFitRowHeights() {
    SetAutoFitRowHeightsToContent(AnyTextColumn());
}

int ZDataContentTable::GetColumnIndexForUserEnteredData(ZData::IUserEnteredDataMeasurement *measurement) const {
    if (!measurement)
        return -1;
    // Compares source IDs and not pointers. If several columns show the same measurement, the
    // first one is returned; -1 means none does.
    const ExperimentUID id = measurement->GetDataSourceID();
    for (int column = 0; column < GetColumnCount(); ++column) {
        unsigned input = 0;
        if (!ColumnInput(column, input))
            continue;
        ZData::IDataMeasurement *shown = mBundle->GetDataMeasurementAccess(input);
        if (shown && shown->GetDataSourceID() == id)
            return column;
    }
    return -1;
}

void ZDataContentTable::OnInputDataSourceChanged(ZData::IDataBundle &, ZData::ZInputDataSourceChangedEventArgs &args) {
    const unsigned input = args.GetInputIndex();
    const int column = FindColumnMatchingDataInputIndex(input);
    if (column == -1 || !mBundle)
        return;
    // The old source is released first, or its later type changes would still reach this table.
    SubscribeUserEnteredDataType(UserEnteredData(args.GetOldDataSource()), false);

    CellAttributes attributes = GetColumnAttributes(column);
    ZData::IDataSource *source = mBundle->GetDataSourceAccess(input);
    ZData::IUserEnteredDataMeasurement *userEntered = UserEnteredData(source);
    if (source) {
        ApplySourceAttributes(column, source->GetDataType(), attributes);
        if (userEntered) {
            SubscribeUserEnteredDataType(userEntered, true);
            attributes.SetEditable(true);
        }
    } else {
        attributes.SetEditable(false);
    }
    SetColumnAttributes(column, attributes);
    if (attributes.IsNumeric())
        UpdateColumnDecimalPointLocation(column);

    // Once no text column is left, the row heights fitted to text have no use and are dropped.
    if (!AnyTextColumn())
        ClearCustomRowData();
    CheckEnableAutoFitRowHeights();

    ZDataAddress target;
    // Three cases decide the selection. A column previewing a manual sample goes to the sampling
    // target's row, an empty user-entered column goes to row 0 ready for typing, and any other
    // column keeps the focused row.
    if (mManualSamplingActive && IsManualSamplingPreviewColumn(column) && GetFirstTarget(target)) {
        SetSelection(target.GetIndex(), column, false);
        // Set after SetSelection, because OnSelectionChanged turns following off.
        mFollowNewestRow = true;
    } else if (userEntered && mBundle->GetDataSizeForInput(input) == 0) {
        SetSelection(0, column, false);
        ScrollToCell(0, column);
    } else {
        SetSelection(GetFocusCell().mRow, column, false);
    }
    update();
    // Rows are added before the scroll bar is updated, since GetScrollRowCount limits its answer
    // to the rows the section has.
    CheckUpdateRowCount();
    UpdateScrollBar();
}

void ZDataContentTable::OnUserEnteredDataTypeChanged(ZData::IUserEnteredDataMeasurement &measurement,
                                                     ZData::ZUserEnteredDataTypeChangedEventArgs &) {
    const int column = GetColumnIndexForUserEnteredData(&measurement);
    if (column == -1)
        return;
    CellAttributes attributes = GetColumnAttributes(column);
    // Remembered before the new type overwrites the attributes, to detect a change away from text
    // below.
    const bool wasText = attributes.IsText();
    ApplySourceAttributes(column, measurement.GetDataType(), attributes);
    SetColumnAttributes(column, attributes);
    if (attributes.IsNumeric())
        UpdateColumnDecimalPointLocation(column);
    // Rows made tall by the old texts are measured again. This comes before
    // CheckEnableAutoFitRowHeights, which turns fitting off when no text column remains.
    if (wasText && !attributes.IsText())
        CheckAdjustRowHeightsToContent();
    CheckEnableAutoFitRowHeights();
}

void ZDataContentTable::OnInputDataSetChanged(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &args) {
    const int column = FindColumnMatchingDataInputIndex(args.GetInputIndex());
    if (column != -1 && GetColumnAttributes(column).IsNumeric())
        UpdateColumnDecimalPointLocation(column);
    update();
    // A new data set can be longer than the rows present, so rows are added first; the scroll bar
    // and the row heights then work with the final count.
    CheckUpdateRowCount();
    UpdateScrollBar();
    CheckAdjustRowHeightsToContent();
}

void ZDataContentTable::OnBundleDataChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &args) {
    CheckUpdateRowCount();
    // Only the rows the event touched and those in view are refitted: a run of a million rows is
    // not measured again on every block that arrives. While the timer draws, the fitting (which
    // repaints what it resizes) waits for its next tick.
    if (mDrawTimerID != 0) {
        // Pending rows are kept as one span, with -1 for none. Events for rows 10 to 12 and then
        // 90 to 95 leave 10 to 95, so the rows between are fitted too.
        if (mPendingFitFirst < 0 || qint64(args.GetFirstRow()) < mPendingFitFirst)
            mPendingFitFirst = args.GetFirstRow();
        mPendingFitLast = std::max(mPendingFitLast, qint64(args.GetLastRow()));
        UpdateActivelyScrollingColumns();
        return;
    }
    FitRowsToContent(args.GetFirstRow(), args.GetLastRow());
    UpdateScrollBar();
    update();
}

void ZDataContentTable::FitRowsToContent(qint64 first, qint64 last) {
    if (!AnyTextColumn())
        return;
    const qint64 rows = GetRowCount();
    // The event's range can reach past the rows of the section, for instance when rows are not
    // added automatically, so it is limited to those that exist.
    first = std::max<qint64>(first, 0);
    last = std::min(last, rows - 1);
    for (qint64 row = first; row <= last; ++row)
        FitRowToText(int(row));
    // Rows in view are fitted even if the event did not name them, leaving out those just done.
    // For an event on rows 90 to 95 with rows 80 to 100 in view, this loop fits 80 to 89 and 96 to
    // 100.
    const int top = GetFirstVisibleRow(true);
    const int bottom = GetLastVisibleRow(true);
    for (int row = std::max(top, 0); row <= bottom && row < rows; ++row)
        if (row < first || row > last)
            FitRowToText(row);
}

void ZDataContentTable::FitRowToText(int row) {
    // A number shows on one line and is never taller than a line of the table's font, the height an
    // empty cell measures: only text cells, cell widgets and the cell being edited can make a row
    // taller, so the numbers of a live run are not measured on every row that arrives.
    double tallest = GetDefaultRowHeight() - 10.0;
    // A default Cell stands for no cell being edited, so the comparison in the loop then matches
    // no column.
    const ZTableSupport::Cell edited = IsEditingCell() ? GetEditedCell() : ZTableSupport::Cell();
    const QFont font = GetTableFont();
    const QFontMetricsF metrics(font);
    const int columns = GetColumnCount();
    for (int column = 0; column < columns; ++column) {
        // A widget, or the editor's current content, need not agree with the stored text, so these
        // cells are measured in full whatever the column's type.
        if (GetCellWidget(row, column) || edited == ZTableSupport::Cell(row, column)) {
            tallest = std::max(tallest, MeasureCellContent(row, column).height());
            continue;
        }
        if (!GetCellAttributes(row, column).IsText())
            continue;
        const QString text = GetCellText(row, column);
        if (text.isEmpty())
            continue;
        // The 10 taken off here and from the default height is the cell's margin, and it is added
        // back to the height at the end. With a default height of 30, a row of short texts starts
        // at 20 and comes out at 30 again, provided the font's line is no taller than 20.
        const double width = GetCellBounds(row, column).width() - 10.0;
        tallest = std::max(tallest, FitsOneLine(font, metrics, text, width) ? metrics.height()
                                                                            : MeasureCellContent(row, column).height());
    }
    SetFittedRowHeight(row, tallest + 10.0);
}

bool ZDataContentTable::FitsOneLine(const QFont &font, const QFontMetricsF &metrics, const QString &text,
                                    double width) {
    // A true result promises one line of the font's own height. False only means that the caller
    // must measure the text in full, not that it wraps. The tables below are rebuilt when the font
    // changes and reused for every text until then.
    if (font != mLineFont) {
        // Only letters of the font itself keep its line height: a fallback font brings its own.
        mLineFont = font;
        const QRawFont raw = QRawFont::fromFont(font);
        mLatinInLineFont = raw.isValid();
        // Checks the printable characters from 0x20 to 0xFF and skips the control codes 0x7F to
        // 0x9F. One missing character rules the shortcut out for the whole font.
        for (uint c = 0x20; c <= 0xFF && mLatinInLineFont; ++c)
            if (c < 0x7F || c >= 0xA0)
                mLatinInLineFont = raw.supportsCharacter(c);
        for (uint c = 0; c < 256; ++c)
            mLatinAdvances[c] = float(metrics.horizontalAdvance(QChar(c)));
    }
    if (!mLatinInLineFont || text.size() > 256)
        return false;
    double letters = 0.0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // The upper limit also keeps the index inside the table of 256 advances.
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u > 0xFF)
            return false;  // line and tab breaks, controls, other scripts
        letters += mLatinAdvances[u];
    }
    // Narrower than the cell by a pixel, so rounding in the layout cannot wrap it. The letters'
    // own advances, with room for kerning, settle most texts of a live run without shaping them.
    if (letters * 1.1 + 2.0 < width - 1.0)
        return true;
    // Reached when the estimate is too close to call. In a width of 100, letters summing to 80
    // give 90 and pass above, while 90 gives 101 and has to be measured here.
    return metrics.horizontalAdvance(text) < width - 1.0;
}

void ZDataContentTable::OnNumberFormatterChanged(ZData::IDataBundle &,
                                                 ZData::ZInputNumberFormatterChangedEventArgs &args) {
    update();
    // Another format can change the number of decimals, and with it the place where the column's
    // decimal points line up.
    const int column = FindColumnMatchingDataInputIndex(args.GetInputIndex());
    if (column != -1)
        UpdateColumnDecimalPointLocation(column);
}

void ZDataContentTable::OnDataSelectionAdded(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) {
    // Selecting data, like activating a selection, stops the view from following new rows, so it
    // does not scroll away from what was chosen. Deleting or deactivating a selection only
    // repaints.
    mFollowNewestRow = false;
    update();
}

void ZDataContentTable::OnDataSelectionDeleted(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) {
    update();
}

void ZDataContentTable::OnDataSelectionActivated(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) {
    mFollowNewestRow = false;
    update();
}

void ZDataContentTable::OnDataSelectionDeactivated(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) {
    update();
}

// ---- drawing ----

void ZDataContentTable::DrawFocusCell(QPainter &painter) {
    if (!mDataHighlighting)
        ZTableSection::DrawFocusCell(painter);
}

void ZDataContentTable::DrawSelection(QPainter &painter, bool fillCells, bool outline) {
    // The caller's fill request is replaced. While data highlighting is on, selected values are
    // marked by the yellow text background set in DrawCellContent, so the section fills no cells
    // and still passes the outline request on.
    Q_UNUSED(fillCells)
    ZTableSection::DrawSelection(painter, !mDataHighlighting, outline);
}

void ZDataContentTable::DrawCellBackground(QPainter &painter, int row, int column, const QRectF &cell,
                                           const CellAttributes &attributes) {
    ZTableSection::DrawCellBackground(painter, row, column, cell, attributes);
}

void ZDataContentTable::DrawSectionCellContent(QPainter &painter, int row, int column, const QRectF &rect,
                                               const CellAttributes &attributes, const QString &text) {
    // For the length of the base call, GetCellText answers for this cell from mPaintedText, which
    // saves a second read of the bundle. Both members are reset straight afterwards, since a text
    // kept longer would hide later changes to the cell.
    mPaintedCell = Cell(row, column);
    mPaintedText = text;
    ZTableSection::DrawCellContent(painter, row, column, rect, attributes);
    mPaintedCell = Cell();
    mPaintedText.clear();
}

void ZDataContentTable::DrawCellContent(QPainter &painter, int row, int column, const QRectF &rect,
                                        const CellAttributes &attributes) {
    unsigned input = 0;
    // The cases are tried in order: a column without an input is left to the section, then come
    // the manual sampling target's cell, a column of live preview values and, last, the stored
    // value with its flags.
    if (!ColumnInput(column, input)) {
        ZTableSection::DrawCellContent(painter, row, column, rect, attributes);
        return;
    }
    if (row < 0)
        return;
    if (IsManualSamplingPreviewCell(row, column)) {
        const QRectF box = rect.adjusted(-3.0, -3.0, 3.0, 3.0);
        painter.save();
        // The frame reaches past the text strip the section clips its column's texts to: the
        // clip is the whole cell, within the section.
        painter.setClipRect(rect.adjusted(-5.0, -5.0, 5.0, 5.0).intersected(QRectF(QPointF(), size())),
                            Qt::ReplaceClip);
        ZStringValue preview;
        mBundle->GetCurrentPreviewValue(input, preview);
        ZStringValue stored;
        const bool read = mBundle->GetDataFromInput(input, unsigned(row), stored) == ZData::DataError::NoError;
        const QColor color = DataSetColor(mBundle->GetInputDataInfo(input), painter.pen().color());
        // If the target cell already holds a recorded value, both are drawn: the stored one in the
        // current pen and the preview in the data set's colour. A stored value flagged as preview
        // does not count as recorded, so the live value then stands alone.
        if (read && !stored.GetString().isEmpty() && !(stored.GetFlags() & ZData::DataValueAttribute::Preview)) {
            painter.drawText(box.adjusted(1.0, 1.0, 0.0, 0.0), 0x01, stored.GetString());
            painter.setPen(color);
            painter.drawText(box, 0x42, preview.GetString());
        } else {
            painter.setPen(color);
            painter.drawText(box, 0x84, preview.GetString());
        }
        QPen frame(Qt::darkGray, 1.0, Qt::DashLine);
        // A cosmetic pen keeps its width in pixels however the view is scaled.
        frame.setCosmetic(true);
        painter.setPen(frame);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
        painter.restore();
        return;
    }
    if (IsPreviewColumn(column)) {
        // The live value has no row of its own yet, so it is shown once, in the first visible row,
        // and stays in sight when the table is scrolled.
        if (row != GetFirstVisibleRow(false))
            return;
        ZStringValue preview;
        if (mBundle->GetCurrentPreviewValue(input, preview) != ZData::DataError::NoError ||
            preview.GetString().isEmpty() || !(preview.GetFlags() & ZData::DataValueAttribute::Preview))
            return;
        painter.save();
        painter.setPen(DataSetColor(mBundle->GetInputDataInfo(input), painter.pen().color()));
        painter.drawText(rect, 0x84, preview.GetString());
        painter.restore();
        return;
    }
    ZStringValue value;
    if (mBundle->GetDataFromInput(input, unsigned(row), value) != ZData::DataError::NoError)
        return;
    const unsigned flags = value.GetFlags();
    // The first matching flag wins: a value that is both interpolated and selected is drawn as
    // interpolated. Each style is set between save and restore so that it does not carry over to
    // the next cell.
    if (flags & ZData::DataValueAttribute::Interpolated) {
        painter.save();
        QFont font = painter.font();
        font.setItalic(true);
        painter.setFont(font);
        painter.setPen(Qt::darkGray);
        DrawSectionCellContent(painter, row, column, rect, attributes, value.GetString());
        painter.restore();
    } else if (flags & ZData::DataValueAttribute::Selected) {
        painter.save();
        painter.setBackground(QBrush(Qt::yellow, Qt::SolidPattern));
        // Qt fills the background behind text only in opaque mode; without it the yellow brush
        // would have no effect.
        painter.setBackgroundMode(Qt::OpaqueMode);
        DrawSectionCellContent(painter, row, column, rect, attributes, value.GetString());
        painter.restore();
    } else if (flags & ZData::DataValueAttribute::Excluded) {
        painter.save();
        QFont font = painter.font();
        font.setStrikeOut(true);
        painter.setFont(font);
        painter.setPen(Qt::darkGray);
        DrawSectionCellContent(painter, row, column, rect, attributes, value.GetString());
        painter.restore();
    } else if (flags & ZData::DataValueAttribute::Preview) {
        return;  // a live value not yet recorded belongs to the preview column's first row only
    } else {
        DrawSectionCellContent(painter, row, column, rect, attributes, value.GetString());
    }
}

// ---- writing data ----

bool ZDataContentTable::IsColumnDataSetWritable(int column) const {
    unsigned input = 0;
    if (!ColumnInput(column, input))
        return false;
    ZData::IDataMeasurement *measurement = mBundle->GetDataMeasurementAccess(input);
    if (!measurement)
        return false;
    // Writable means that the measurement offers an editor for the input's current data set. This
    // is separate from IsColumnDataEditable, where the bundle decides; typed text needs both,
    // while writing back a value needs only this one.
    return measurement->GetDataEdit(mBundle->GetDataTokenForInput(input).GetDataSetID()) != nullptr;
}

bool ZDataContentTable::IsColumnDataEditable(int column) const {
    unsigned input = 0;
    return ColumnInput(column, input) && mBundle->IsInputDataEditable(input);
}

bool ZDataContentTable::CanInsertDataInColumn(int column) const {
    unsigned input = 0;
    return ColumnInput(column, input) &&
           mBundle->GetSourceTypeOfInput(input) == ZData::DataSourceType::UserEnteredData;
}

bool ZDataContentTable::CanRemoveDataInColumn(int column) const {
    unsigned input = 0;
    if (!ColumnInput(column, input))
        return false;
    // Only the listed source types allow removal; any other type, including one added later, is
    // refused until it is named here.
    switch (mBundle->GetSourceTypeOfInput(input)) {
    case ZData::DataSourceType::SensorMeasurement:
    case ZData::DataSourceType::UserEnteredData:
    case ZData::DataSourceType::Calculation:
    case ZData::DataSourceType::Snapshot:
        return true;
    default:
        return false;
    }
}

void ZDataContentTable::NoteColumnWritten(int column, bool wholeSection, int row) {
    // During a batch only the column is noted, and EndBatchSetCellText does the work once for each
    // column. Pasting 1000 cells into one column thus recomputes its decimal point position once
    // and not 1000 times.
    if (mBatchSetInProgress) {
        mBatchTouchedColumns.insert(column);
        return;
    }
    if (wholeSection)
        update();
    else
        update(GetCellBounds(row, column));
    UpdateColumnDecimalPointLocation(column);
}

bool ZDataContentTable::CanWriteTypedText(int column) const {
    // Outside a batch the two questions are asked afresh each time. Within one, the answer is kept
    // per column, where -1 means not asked yet, 0 no and 1 yes, so it must not change before the
    // batch ends.
    if (!mBatchSetInProgress || column < 0 || column >= GetColumnCount())
        return IsColumnDataEditable(column) && IsColumnDataSetWritable(column);
    // Columns can be added while a batch runs. If the table grows from 3 to 5 columns, entries 3
    // and 4 start at -1 and the first three keep their answers.
    if (mBatchTextWritable.size() <= column) {
        const int known = mBatchTextWritable.size();
        mBatchTextWritable.resize(GetColumnCount());
        std::fill(mBatchTextWritable.begin() + known, mBatchTextWritable.end(), -1);
    }
    signed char &known = mBatchTextWritable[column];
    if (known < 0)
        known = IsColumnDataEditable(column) && IsColumnDataSetWritable(column) ? 1 : 0;
    return known == 1;
}

void ZDataContentTable::SetCellText(int row, int column, const QString &text) {
    if (row < 0 || !CanWriteTypedText(column))
        return;
    unsigned input = 0;
    // The result need not be tested: a column without an input has already failed the check above.
    ColumnInput(column, input);
    // Empty text clears the cell instead of storing an empty string.
    if (!text.isEmpty())
        mBundle->SetDataAtIndexForInput(input, unsigned(row), ZDataValue(double(row)), ZStringValue(text));
    else
        mBundle->ClearDataRangeAtIndexForInput(input, unsigned(row), unsigned(row));
    NoteColumnWritten(column, false, row);
}

void ZDataContentTable::SetCellDataValue(int row, int column, const ZStringValue &value) {
    // Asks only for a writable data set, not an editable input, unlike SetCellText.
    // RestoreCellData writes captured values back through here.
    if (row < 0 || !IsColumnDataSetWritable(column))
        return;
    unsigned input = 0;
    ColumnInput(column, input);
    if (!value.GetString().isEmpty())
        mBundle->SetDataAtIndexForInput(input, unsigned(row), ZDataValue(double(row)), value);
    else
        mBundle->ClearDataRangeAtIndexForInput(input, unsigned(row), unsigned(row));
    NoteColumnWritten(column, false, row);
}

void ZDataContentTable::SetCellDataValues(int firstRow, int lastRow, int column, const ZStringValue &value) {
    if (firstRow < 0 || lastRow < firstRow || !IsColumnDataSetWritable(column))
        return;
    unsigned input = 0;
    ColumnInput(column, input);
    // An empty value clears the whole range in one call, while any other value is written row by
    // row. Either way the column is noted once, with the whole section repainted because many rows
    // may have changed.
    if (value.GetString().isEmpty()) {
        mBundle->ClearDataRangeAtIndexForInput(input, unsigned(firstRow), unsigned(lastRow));
    } else {
        for (int row = firstRow; row <= lastRow; ++row)
            mBundle->SetDataAtIndexForInput(input, unsigned(row), ZDataValue(double(row)), value);
    }
    NoteColumnWritten(column, true, firstRow);
}

void ZDataContentTable::DeleteCellContent(int row, int column) {
    if (row < 0 || !IsColumnDataEditable(column) || !IsColumnDataSetWritable(column))
        return;
    // Rows beyond the longest input are only spare rows of the table and have nothing to clear.
    if (quint64(row) >= quint64(mBundle->GetMaxDataSizeOfAllInputs(true)))
        return;
    unsigned input = 0;
    ColumnInput(column, input);
    // The measurement and its editor are used without a null test because IsColumnDataSetWritable
    // has just found both.
    ZData::IDataEdit *edit =
        mBundle->GetDataMeasurementAccess(input)->GetDataEdit(mBundle->GetDataTokenForInput(input).GetDataSetID());
    edit->ClearDataAtIndex(unsigned(row));
    CheckAdjustRowHeightsToContent();
    update(GetCellBounds(row, column));
}

// Must be paired with EndBatchSetCellText; until then the bundle's alignment stays paused and
// written columns are only noted. Batches do not nest, since a second start forgets the columns
// noted so far.
void ZDataContentTable::StartBatchSetCellText() {
    mBatchSetInProgress = true;
    mBatchTouchedColumns.clear();
    mBatchTextWritable.fill(-1, GetColumnCount());
    if (mBundle)
        mBundle->PauseAlignment();
}

void ZDataContentTable::EndBatchSetCellText() {
    mBatchSetInProgress = false;
    mBatchTextWritable.clear();
    // The set has no order of its own, so the columns are sorted to be processed from left to
    // right.
    QList<int> columns = mBatchTouchedColumns.values();
    std::sort(columns.begin(), columns.end());
    for (int column : std::as_const(columns))
        UpdateColumnDecimalPointLocation(column);
    if (mBundle)
        mBundle->ResumeAlignment(true);
    update();
}

void ZDataContentTable::GetSelectionCellData(CellDataMap<CellInfo> &map) const {
    if (!mBundle)
        return;
    const int size = CapRowCount(mBundle->GetMaxDataSizeOfAllInputs(true));
    const QVector<CellRange> selection = GetSelection();
    for (const CellRange &range : selection) {
        // A selection of whole columns can span far more rows than there are data, so the cells
        // are limited to the length of the longest input.
        for (const Cell &cell : range.GetCellsInRowRange(0, size)) {
            if (!IsColumnDataEditable(cell.mColumn))
                continue;
            CellInfo info;
            info.mInput = GetAttachedDataInputForColumn(cell.mColumn);
            info.mValue = GetCellDataValue(cell.mRow, cell.mColumn);
            // The entry carries a value only, so it claims no ownership of a widget or object.
            info.mOwnsWidget = false;
            info.mOwnsObject = false;
            map.insert(cell, info);
        }
    }
}

void ZDataContentTable::RestoreCellData(CellDataMap<CellInfo> &map) {
    ZTableSection::RestoreCellData(map);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The batch keeps a large undo from updating its columns at every cell. A cell that was empty
    // when captured is cleared again, because SetCellDataValue treats an empty value that way.
    StartBatchSetCellText();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        SetCellDataValue(it.key().mRow, it.key().mColumn, it->mValue);
    EndBatchSetCellText();
    // Override cursors form a stack, so each one set needs exactly one restore.
    QApplication::restoreOverrideCursor();
    update();
}

void ZDataContentTable::InsertCellsAtSelection() {
    const QVector<CellRange> selection = GetSelection();
    for (const CellRange &range : selection) {
        int firstRow = 0, lastRow = -1, firstColumn = 0, lastColumn = -1;
        range.GetRowSpan(firstRow, lastRow);
        range.GetColumnSpan(firstColumn, lastColumn);
        if (firstRow < 0)
            continue;
        for (int column = std::max(firstColumn, 0); column <= lastColumn; ++column) {
            if (!IsColumnDataEditable(column) || !IsColumnDataSetWritable(column))
                continue;
            unsigned input = 0;
            ColumnInput(column, input);
            // Inserts at the first row each time, and every insertion pushes the earlier ones
            // down. For rows 3 to 5 this makes three empty cells, and the value that was in row 3
            // ends up in row 6.
            for (int n = firstRow; n <= lastRow; ++n)
                mBundle->InsertDataAtIndexForInput(input, unsigned(firstRow), ZDataValue(double(firstRow)),
                                                   ZStringValue());
        }
    }
    update();
}

void ZDataContentTable::RemoveDataAtSelection(bool batch) {
    if (!mBundle)
        return;
    QList<ZData::ZInputBatchInfo> batches;
    const QVector<CellRange> selection = GetSelection();
    for (const CellRange &range : selection) {
        int firstRow = 0, lastRow = -1, firstColumn = 0, lastColumn = -1;
        range.GetRowSpan(firstRow, lastRow);
        range.GetColumnSpan(firstColumn, lastColumn);
        if (firstRow < 0 || lastRow < firstRow)
            continue;
        for (int column = std::max(firstColumn, 0); column <= lastColumn; ++column) {
            if (!CanRemoveDataInColumn(column))
                continue;
            unsigned input = 0;
            ColumnInput(column, input);
            // Batched ranges are collected over the whole selection and handed to the bundle in
            // one DeleteData call; otherwise each column's range is deleted as it is met. Both row
            // limits are inclusive.
            if (batch)
                batches.append(ZData::ZInputBatchInfo(input, unsigned(firstRow), unsigned(lastRow), true));
            else
                mBundle->DeleteDataRangeAtIndexForInput(input, unsigned(firstRow), unsigned(lastRow));
        }
    }
    if (!batches.isEmpty())
        mBundle->DeleteData(batches);
    update();
}

bool ZDataContentTable::VerifyOKToRemoveDataInSelection(const QString &) const {
    return true;
}

void ZDataContentTable::UndoLastRemoveData() {
    if (mBundle)
        mBundle->ReverseLastDeleteData();
}

bool ZDataContentTable::CanClearSelectedData() const {
    if (GetRowCount() == 0 || GetSelection().isEmpty())
        return false;
    for (int column = 0; column < GetColumnCount(); ++column)
        if (IsColumnInSelection(column) && IsColumnDataEditable(column))
            return true;
    return false;
}

bool ZDataContentTable::CanInsertOrRemoveCells(bool insert) const {
    const QVector<CellRange> selection = GetSelection();
    if (selection.isEmpty())
        return false;
    for (const CellRange &range : selection) {
        int firstRow = 0, lastRow = -1, firstColumn = 0, lastColumn = -1;
        range.GetRowSpan(firstRow, lastRow);
        range.GetColumnSpan(firstColumn, lastColumn);
        for (int column = std::max(firstColumn, 0); column <= lastColumn && column < GetColumnCount(); ++column) {
            unsigned input = 0;
            if (!ColumnInput(column, input))
                continue;
            // Every column that has an input must agree, and one refusal refuses the whole
            // selection. Inserting needs user-entered data and removing needs an editable input.
            // The range must also start within the column's data: with 10 values, first row 9 is
            // accepted and 10 is not.
            const bool allowed = insert ? CanInsertDataInColumn(column) : IsColumnDataEditable(column);
            if (!allowed || qint64(firstRow) >= qint64(mBundle->GetDataSizeForInput(input)))
                return false;
        }
    }
    return true;
}

bool ZDataContentTable::CanInsertCellsAtSelection() const {
    return CanInsertOrRemoveCells(true);
}

bool ZDataContentTable::CanRemoveCellsAtSelection() const {
    return CanInsertOrRemoveCells(false);
}

bool ZDataContentTable::CanRemoveDataAtSelection() const {
    if (GetRowCount() == 0 || GetSelection().isEmpty())
        return false;
    const QVector<CellRange> selection = GetSelection();
    for (const CellRange &range : selection) {
        int firstRow = 0, lastRow = -1, firstColumn = 0, lastColumn = -1;
        range.GetRowSpan(firstRow, lastRow);
        range.GetColumnSpan(firstColumn, lastColumn);
        for (int column = std::max(firstColumn, 0); column <= lastColumn && column < GetColumnCount(); ++column) {
            unsigned input = 0;
            // Here one column is enough: it must be of a removable type and have data at or below
            // the range's first row. RemoveDataAtSelection skips the columns that do not qualify.
            if (CanRemoveDataInColumn(column) && ColumnInput(column, input) &&
                qint64(mBundle->GetDataSizeForInput(input)) > qint64(firstRow))
                return true;
        }
    }
    return false;
}

// ---- Enter in the cell editor ----

void ZDataContentTable::OnCellTextEditEnterPressed() {
    const Cell focus = GetFocusCell();
    const Cell previous = mLastEnterCell;
    // Learns from two successive Enter presses which way the user is filling the table, 1 for down
    // and 0 for across. Going from row 4 to row 5 in one column means down; going from column 2 to
    // column 3 in one row means across. Any other move keeps the last direction, and a single
    // visible row leaves only across.
    if (GetVisibleRowCount() == 1) {
        mEnterDirection = 0;
    } else if (previous.IsValid()) {
        if (previous.mRow < focus.mRow && previous.mColumn == focus.mColumn)
            mEnterDirection = 1;
        else if (previous.mRow == focus.mRow && previous.mColumn < focus.mColumn)
            mEnterDirection = 0;
    }
    mLastEnterCell = focus;
    ZTableSection::OnCellTextEditEnterPressed();
}

void ZDataContentTable::ChangeSelectionAfterCellTextEdit() {
    const Cell focus = GetFocusCell();
    if (mEnterDirection == 1) {
        SetSelection(focus.mRow + 1, focus.mColumn, false);
    } else {
        // Enter stops at columns that can take an entry: those with an empty input and those the
        // bundle lets the user edit.
        const auto qualifies = [this](int column) {
            unsigned input = 0;
            return ColumnInput(column, input) && (mBundle->IsInputEmpty(input) || IsColumnDataEditable(column));
        };
        int next = -1;
        for (int column = focus.mColumn + 1; column < GetColumnCount() && next == -1; ++column)
            if (qualifies(column))
                next = column;
        if (next != -1) {
            SetSelection(focus.mRow, next, false);
        } else {
            // Nothing qualifies to the right, so the search starts again from column 0 and goes on
            // in the next row. With columns 0 and 2 qualifying, Enter goes from column 0 to 2 and
            // then to column 0 one row down. If no column qualifies, the selection stays put.
            for (int column = 0; column < GetColumnCount() && next == -1; ++column)
                if (qualifies(column))
                    next = column;
            if (next != -1)
                SetSelection(focus.mRow + 1, next, false);
        }
    }
    UpdateScrollBar();
    // The focus is read again because the selection has probably moved since the start of the
    // method.
    const Cell now = GetFocusCell();
    ScrollToCell(now.mRow, now.mColumn);
}

void ZDataContentTable::EndCellTextEdit(bool commit) {
    // Finishing an edit means the user is working at this cell, so the view stops following new
    // rows. A call with no edit open leaves the flag alone.
    if (IsEditingCell())
        mFollowNewestRow = false;
    ZTableSection::EndCellTextEdit(commit);
}

// ---- live updates ----

bool ZDataContentTable::GetFirstTarget(ZDataAddress &target) const {
    const ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
    if (!control)
        return false;
    // Only the first target matters to the table. Without experiment control or targets the result
    // is false and the caller's address is not changed.
    const QVector<ZDataAddress> targets = control->GetManualSamplingTargets();
    if (targets.isEmpty())
        return false;
    target = targets.first();
    return true;
}

int ZDataContentTable::DataRowCount() const {
    bool any = false;
    for (int column = 0; column < GetColumnCount() && !any; ++column) {
        unsigned input = 0;
        any = ColumnInput(column, input);
    }
    if (!any)
        return 0;
    quint64 rows = mBundle->GetMaxDataSizeOfAllInputs(true);
    ZDataAddress target;
    // A manual sample may be aimed past the end of the data: with 10 values and the target at
    // index 12, 13 rows are needed to show it. The test for a negative index protects the
    // conversion to unsigned.
    if (HasManualSamplingPreviewColumn() && GetFirstTarget(target) && target.GetIndex() >= 0)
        rows = std::max<quint64>(rows, quint64(target.GetIndex()) + 1);
    return CapRowCount(rows);
}

int ZDataContentTable::GetScrollRowCount() const {
    // Scrolling covers the rows that hold data or the sampling target, not the spare rows that
    // CheckUpdateRowCount adds in blocks.
    return std::min(DataRowCount(), GetRowCount());
}

void ZDataContentTable::CheckUpdateRowCount() {
    if (!mAutoAddRows)
        return;
    const qint64 needed = DataRowCount();
    const qint64 current = GetRowCount();
    if (current >= needed)
        return;
    // Rounds down to whole blocks and adds one more. With 10000 rows present, a need of 10001 adds
    // 10000 and a need of 25000 adds 20000. The limit in the next line keeps the new count an int.
    // Rows are only added here, never taken away.
    const qint64 add = ((needed - current) / kRowBlock) * kRowBlock + kRowBlock;
    AddRows(int(std::min<qint64>(add, qint64(INT_MAX) - current)));
}

void ZDataContentTable::SynchTableStateWithExperimentState() {
    // The timer is stopped whatever the new state is and started again below if still needed, so
    // there is never more than one. Stopping it also fits and shows the last rows of the previous
    // state.
    const bool ran = mDrawTimerID != 0;
    if (ran)
        KillDrawTimer();
    ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
    const ExperimentControls::State::Enum state = control ? control->GetState() : ExperimentControls::State::Idle;
    const bool responds = mBundle && mBundle->IsRespondingToNewDataSets();
    bool manual = false;
    if (control && state == ExperimentControls::State::Recording && responds) {
        const ExperimentControls::IExperimentSettings *settings = control->GetCurrentSettings();
        manual = settings && settings->GetRecordingMode() == ZData::RecordingMode::Manual;
    }
    if (manual) {
        BeginManualSampling();
    } else if (mManualSamplingActive) {
        mManualSamplingActive = false;
        mFollowNewestRow = true;
        update();
    }
    // Any state other than idle redraws on the timer, provided the bundle takes new data sets.
    if (state != ExperimentControls::State::Idle && responds) {
        mDrawTimerID = startTimer(kDrawInterval, Qt::CoarseTimer);
        // Set after BeginManualSampling, whose change of selection turns following off.
        mFollowNewestRow = true;
        UpdateActivelyScrollingColumns();
        if (!mActivelyScrollingColumns.isEmpty())
            ScrollToCell(0, 0);
    } else if (ran && state == ExperimentControls::State::Idle) {
        // Arriving data does not update the decimal point positions, so the number columns are
        // brought up to date once, when the run has ended.
        for (int column = 0; column < GetColumnCount(); ++column)
            if (GetColumnAttributes(column).IsNumeric())
                UpdateColumnDecimalPointLocation(column);
    }
    UpdateScrollBar();
}

void ZDataContentTable::timerEvent(QTimerEvent *event) {
    if (mDrawTimerID == 0 || event->timerId() != mDrawTimerID) {
        ZTableSection::timerEvent(event);
        return;
    }
    // Heights come first: fitting can make rows taller, which changes both the scroll range and
    // the position needed to show the newest row.
    FitPendingRows();
    UpdateScrollBar();
    if (mFollowNewestRow) {
        const int row = GetAutoScrollToRow();
        if (row != -1)
            ScrollToCell(row, 0);
    }
    update();
}

void ZDataContentTable::FitPendingRows() {
    if (mPendingFitFirst < 0)
        return;
    // The span is copied and reset before the fitting, so rows noted while it runs start a new
    // span and are not lost.
    const qint64 first = mPendingFitFirst;
    const qint64 last = mPendingFitLast;
    mPendingFitFirst = -1;
    mPendingFitLast = -1;
    FitRowsToContent(first, last);
}

void ZDataContentTable::KillDrawTimer() {
    // Data may have arrived since the last tick. Its rows are fitted and the newest one is brought
    // into view before the timer goes.
    FitPendingRows();
    if (mFollowNewestRow) {
        const int row = GetAutoScrollToRow();
        if (row != -1)
            ScrollToCell(row, 0);
    }
    if (mDrawTimerID != 0)
        killTimer(mDrawTimerID);
    mDrawTimerID = 0;
}

void ZDataContentTable::UpdateActivelyScrollingColumns() {
    mActivelyScrollingColumns.clear();
    for (int column = 0; column < GetColumnCount(); ++column) {
        unsigned input = 0;
        // A column scrolls only if its input moves on to new data sets and is receiving values
        // now, from a recording or from a replay.
        if (ColumnInput(column, input) && mBundle->IsInputTrackingDataSets(input) &&
            (mBundle->IsInputActivelyCollectingData(input) || mBundle->IsInputActivelyReplayingData(input)))
            mActivelyScrollingColumns.append(column);
    }
}

int ZDataContentTable::GetAutoScrollToRow() const {
    if (mActivelyScrollingColumns.isEmpty())
        return -1;
    qint64 row = 0;
    for (int column : mActivelyScrollingColumns) {
        unsigned input = 0;
        if (!ColumnInput(column, input))
            continue;
        ZDataAddress target;
        if (IsManualSamplingPreviewColumn(column) && GetFirstTarget(target)) {
            row = target.GetIndex();
        } else {
            // The longest active column leads: inputs with 120 and 95 values scroll to row 119. An
            // empty input counts as row 0, while the -1 above tells callers not to scroll.
            const qint64 size = mBundle->GetDataSizeForInput(input);
            row = std::max(row, size > 0 ? size - 1 : 0);
        }
    }
    return CapRowCount(quint64(std::max<qint64>(row, 0)));
}

void ZDataContentTable::OnExperimentStateChanged(ExperimentControls::IExperimentControl &,
                                                 const ExperimentControls::ZExperimentControlEventArgs &) {
    SynchTableStateWithExperimentState();
}

void ZDataContentTable::OnSetBundleRespondToNewDataSets(bool) {
    SynchTableStateWithExperimentState();
}

void ZDataContentTable::OnPlaybackStateChanged(ExperimentControls::IExperimentControl &,
                                               const ExperimentControls::PlaybackEventArgs &args) {
    if (!mBundle || !mBundle->IsRespondingToNewDataSets())
        return;
    const int code = args.GetKind();
    // Kinds 0 and 2 turn following on and all others turn it off. A bundle that does not take new
    // data sets never gets this far.
    mFollowNewestRow = code == 0 || code == 2;
}

bool ZDataContentTable::IsPreviewColumn(int column) const {
    unsigned input = 0;
    if (!ColumnInput(column, input) || !mBundle->IsRespondingToNewDataSets())
        return false;
    const ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
    // Live values stand in a column only while experiment control is waiting; in other states its
    // cells show their stored values.
    return control && control->GetState() == ExperimentControls::State::Waiting && mBundle->InputHasPreviewData(input);
}

bool ZDataContentTable::IsManualSamplingPreviewColumn(int column) const {
    ZDataAddress target;
    unsigned input = 0;
    // The preview must belong to the target's own data token, so a live value meant for another
    // data set does not mark this column.
    return mManualSamplingActive && GetFirstTarget(target) && ColumnInput(column, input) &&
           mBundle->IsRespondingToNewDataSets() && mBundle->InputHasTargetedPreviewData(input, target.GetDataToken());
}

bool ZDataContentTable::HasManualSamplingPreviewColumn() const {
    if (!mManualSamplingActive)
        return false;
    for (int column = 0; column < GetColumnCount(); ++column)
        if (IsManualSamplingPreviewColumn(column))
            return true;
    return false;
}

bool ZDataContentTable::IsManualSamplingPreviewCell(int row, int column) const {
    ZDataAddress target;
    unsigned input = 0;
    return mManualSamplingActive && GetFirstTarget(target) && row == target.GetIndex() &&
           ColumnInput(column, input) && mBundle->InputHasTargetedPreviewData(input, target.GetDataToken());
}

void ZDataContentTable::BeginManualSampling() {
    // The flag has to be set before the test below, because HasManualSamplingPreviewColumn answers
    // false while it is off. The focused column is kept and only the row moves to the target.
    mManualSamplingActive = true;
    ZDataAddress target;
    if (HasManualSamplingPreviewColumn() && GetFirstTarget(target)) {
        const int column = GetFocusCell().mColumn;
        SetSelection(target.GetIndex(), column, false);
        UpdateScrollBar();
        ScrollToCell(target.GetIndex(), column);
    }
    update();
}

void ZDataContentTable::OnSelectionChanged() {
    ZTableSection::OnSelectionChanged();
    // A change of selection stops the following, whoever caused it; code that selects a cell and
    // still wants to follow sets the flag again afterwards.
    mFollowNewestRow = false;
    const Cell focus = GetFocusCell();
    if (focus.mRow >= 0) {
        // Choosing a cell in a sampled column, or a whole row, moves the sampling target to that
        // row. The target keeps its data token and only its index changes.
        const bool chooses = IsManualSamplingPreviewColumn(focus.mColumn) ||
                             (IsEntireRowSelected(focus.mRow) && HasManualSamplingPreviewColumn());
        ZDataAddress target;
        if (chooses && GetFirstTarget(target)) {
            if (ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl())
                control->SetManualSamplingTarget(ZDataAddress(target.GetDataToken(), focus.mRow));
        }
    }
    if (mDataHighlighting)
        SelectDataFromSelection();
}

void ZDataContentTable::OnManualSamplingTargetsChanged(ExperimentControls::IExperimentControl &,
                                                       const ExperimentControls::ZActiveManualTargetsEventArgs &args) {
    const QVector<ZDataAddress> targets = args.GetNewTargets();
    // Experiment control always names a target; an event without one has nothing to follow.
    if (targets.isEmpty())
        return;
    const int row = targets.first().GetIndex();
    const Cell focus = GetFocusCell();
    if (HasManualSamplingPreviewColumn()) {
        UpdateScrollBar();
        ScrollToCell(row, focus.mColumn);
        mFollowNewestRow = true;
    }
    // The comparison of rows ends the loop between selection and target: a target that was moved
    // by OnSelectionChanged already matches the focused row, so nothing is selected again.
    if (IsManualSamplingPreviewColumn(focus.mColumn) && row != focus.mRow)
        SetSelection(row, focus.mColumn, false);
    update();
}

void ZDataContentTable::keyPressEvent(QKeyEvent *event) {
    // Alt+P switches manual sampling in the table on and off, and leaving it resumes following
    // just as SynchTableStateWithExperimentState does.
    if (event->key() == Qt::Key_P && (event->modifiers() & Qt::AltModifier)) {
        if (!mManualSamplingActive) {
            BeginManualSampling();
        } else {
            mManualSamplingActive = false;
            mFollowNewestRow = true;
            update();
        }
        event->accept();
        return;
    }
    // While sampling, Enter keeps the current sample and is not passed on, so the section's own
    // handling of the key does not run.
    if (mManualSamplingActive && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl())
            control->KeepSample();
        event->accept();
        return;
    }
    // The section handles End first, since a resulting change of selection would turn following
    // off again. During manual sampling the target decides the position, so End does not resume
    // following.
    ZTableSection::keyPressEvent(event);
    if (event->key() == Qt::Key_End && !mManualSamplingActive)
        mFollowNewestRow = true;
}
