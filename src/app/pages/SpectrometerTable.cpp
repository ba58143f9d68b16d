/*
 * Implements a two-column table, concentrations in column 0 and measured values in column 1, for
 * either the standards or the unknowns. The table holds a data bundle whose inputs 0 and 1 feed
 * the columns. Its content section decides which cells take typing, wraps edits in undo commands
 * and reports to the table, which converts cell rectangles to its parent's coordinates and passes
 * the report to a single listener. A changed cell is noted first and reported with a later data
 * change of the bundle. Value and edit reports start once SetCellListener has been called.
 */
#include "app/pages/SpectrometerTable.h"

#include "app/controller/ISpectrometerController.h"
#include "app/graph/SpectrometerDataSelector.h"
#include "app/shell/SpectrometerShellServices.h"

#include "gui/foundation/IGUIAppearance.h"
#include "gui/foundation/ZDoubleValidator.h"
#include "gui/graph/ZDataSelectorGraphicsItem.h"
#include "gui/tables/ZIndexTable.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/locale/ZNumberFormatter.h"
#include "base/locale/ZResourceManager.h"

#include "data/bundles/IDataBundlenD.h"
#include "data/bundles/ZDataBundle.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataAddress.h"
#include "data/core/ZDataValue.h"

#include "experimentcontrol/ExperimentControlEventArgs.h"

#include <QDomElement>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using RowDelegate = ZOneArgDelegate<SpectrometerTable, SpectrometerTable, int>;

// Why a cell refuses what the user typed or tried there.
constexpr unsigned STR_TABLE_CELL_NOT_A_NUMBER_FORMAT = 11280;
constexpr unsigned STR_TABLE_CELL_MEASURED_VALUE = 11281;
constexpr unsigned STR_TABLE_UNKNOWN_CONCENTRATION_NOT_YET = 11282;

QString Text(unsigned id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

// A value counts when it is present, real and finite. An infinity, such as the logarithm of zero
// gives, is treated like a missing value by the row checks below.
bool IsValidValue(const ZDataValue &value) {
    return !value.IsEmpty() && !value.IsImaginary() && std::isfinite(value.GetNumber());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Content section

SpectrometerContentTable::SpectrometerContentTable(SpectrometerTable *table, ZData::IDataBundlenD *bundle,
                                                   bool unknowns)
    : ZDataContentTable(nullptr, bundle)
    , mAllCellsEditable(!unknowns)
    , mColumnZeroEditable(!unknowns)
    , mTable(table) {
    // The page decides how many rows each table has; its runs' data never adds rows.
    DisableAutoAddRows();
    SetSelectionMethod(CellRangeSelection);
    if (IGUIAppearance *appearance = IGUIAppearance::Instance())
        SetTableFont(appearance->GetTableFont());
    SetDefaultRowHeight(RowHeight);
}

void SpectrometerContentTable::OnTableFontChanged() {
    ZDataContentTable::OnTableFontChanged();
    // The rows keep the height the buttons beside them are made for.
    SetDefaultRowHeight(RowHeight);
}

// The conditions are tested in turn: the base class must agree, column 0 must be open and have
// somewhere to store a value, and then the cell itself must be open. The drawing code and the edit
// reports use this same answer, so a change here also changes which cells are painted gray.
bool SpectrometerContentTable::IsCellEditable(const ZTableSupport::Cell &cell) const {
    if (!ZDataContentTable::IsCellEditable(cell))
        return false;
    if (cell.mColumn == 0 && !mColumnZeroEditable)
        return false;
    // A concentration typed before the table has a data set to keep it in would vanish.
    if (cell.mColumn == 0 && !CanWriteTypedText(0))
        return false;
    // In a standards table the flag opens the cells as a whole. In an unknowns table a cell needs
    // a marker object, which SetCellEditable puts there or takes away, in addition to the column
    // being opened.
    return mAllCellsEditable || GetCellObject(cell.mRow, cell.mColumn) != nullptr;
}

bool SpectrometerContentTable::IsCellEditTextAcceptable(const ZTableSupport::Cell &, const QString &text,
                                                        QString &reason) const {
    // The data set would read "0.90.7" as 0.907 and "1e" as 1: only one whole number is stored.
    QString typed = text.trimmed();
    // Empty text is accepted, so a cell can be cleared by deleting what is in it.
    if (typed.isEmpty())
        return true;
    ZDoubleValidator validator(nullptr);
    int position = 0;
    // A text the validator finds merely incomplete is refused as well, since the test asks for
    // Acceptable and nothing less.
    if (validator.validate(typed, position) == QValidator::Acceptable)
        return true;
    // The message quotes the rejected text and gives a formatted 0.25 as an example of a number.
    reason = Text(STR_TABLE_CELL_NOT_A_NUMBER_FORMAT)
                 .arg(text.trimmed(), ZNumberFormatter::DoubleToString(0.25, true, 2, false, true));
    return false;
}

QString SpectrometerContentTable::GetCellNotEditableReason(const ZTableSupport::Cell &cell) const {
    if (cell.mColumn == 1)
        return Text(STR_TABLE_CELL_MEASURED_VALUE);
    // An unknown's concentration opens once the standards give a line and its value is kept.
    if (cell.mColumn == 0 && !mAllCellsEditable && CanWriteTypedText(0))
        return Text(STR_TABLE_UNKNOWN_CONCENTRATION_NOT_YET);
    // An empty reason covers the remaining cases, for example column 0 while it has no data set to
    // write to.
    return QString();
}

void SpectrometerContentTable::BeginCellTextEdit(const ZTableSupport::Cell &cell, const QString &text,
                                                 bool selectAll) {
    // Has to be read before the base class opens the editor. A begin call that arrives while an
    // edit is running would otherwise be reported as another start.
    const bool wasEditing = IsEditingCell();
    ZDataContentTable::BeginCellTextEdit(cell, text, selectAll);
    if (wasEditing || cell.mRow == -1 || cell.mColumn == -1 || !IsCellEditable(cell) || !mReportValueChanges)
        return;
    // Ties the two reports together: EndCellTextEdit announces a finish only for an edit whose
    // start was announced.
    mEditReported = true;
    mTable->OnTableCellEditStarted(mTable, cell.mRow, cell.mColumn);
}

void SpectrometerContentTable::EndCellTextEdit(bool commit) {
    ZDataContentTable::EndCellTextEdit(commit);
    // A refused text keeps the editor open: the edit has not finished.
    if (!mEditReported || IsEditingCell())
        return;
    // Reset before the listener is called, so that an end of editing set off by the listener is
    // not reported again.
    mEditReported = false;
    mTable->OnTableCellEditFinished(mTable);
}

QUndoCommand *SpectrometerContentTable::CreateChangeCellValueCommand(const ZTableSupport::Cell &cell,
                                                                     const QString &, const QString &newText) {
    // The command keeps the cell's old and new text; the text alone is enough to restore an empty
    // cell.
    auto *command = new SpecChangeCellValueCommand(this, cell.mRow, cell.mColumn,
                                                   GetCellDataValue(cell.mRow, cell.mColumn), ZStringValue(newText));
    // A number goes back with all its bits: the cell's text follows the column's format and
    // would round the value on undo.
    ZDataValue number;
    // The number is read from the bundle input behind the column. If there is no such input, or
    // the cell is empty or holds something other than a number, the command is left with the old
    // text. A value of 0.123456 displayed as 0.12 is an example of what the text would lose.
    const ZTableSupport::TableDataInput input = GetAttachedDataInputForColumn(cell.mColumn);
    if (GetBundle() && input.mBundle &&
        GetBundle()->GetDataFromInput(input.mInputIndex, unsigned(cell.mRow), number) == ZData::DataError::NoError &&
        !number.IsEmpty() && number.GetKind() == ZData::DataValueKind::Number)
        command->SetOldNumber(number);
    return command;
}

// Leaves a note for OnBundleDataChanged, which uses it up to send one report. There is room for
// one cell, so a second change made before that event replaces the first.
void SpectrometerContentTable::RememberChangedCell(int row, int column) {
    mLastRow = row;
    mLastColumn = column;
    // Every way a cell changes here is the user's: typed, pasted, cleared, undone or redone. The
    // document keeps the value, so it is a change to save.
    SpectrometerServices::SetExperimentModified();
}

void SpectrometerContentTable::SetCellDataValue(int row, int column, const ZStringValue &value) {
    ZDataContentTable::SetCellDataValue(row, column, value);
    RememberChangedCell(row, column);
}

void SpectrometerContentTable::SetCellDataValues(int firstRow, int lastRow, int column, const ZStringValue &value) {
    ZDataContentTable::SetCellDataValues(firstRow, lastRow, column, value);
    // A filled range is noted by its first row: filling rows 2 to 5 leads to one report, for row
    // 2. A listener must not take the report to mean that a single cell changed.
    RememberChangedCell(firstRow, column);
}

void SpectrometerContentTable::DeleteCellContent(int row, int column) {
    ZDataContentTable::DeleteCellContent(row, column);
    RememberChangedCell(row, column);
}

void SpectrometerContentTable::OnBundleDataChanged(ZData::IDataBundle &bundle, ZData::ZBundleDataChangedEventArgs &args) {
    ZDataContentTable::OnBundleDataChanged(bundle, args);
    // Without a noted cell the data changed for some other reason, such as a new measurement, and
    // no cell report is sent.
    if (!mReportValueChanges || mLastRow < 0 || mLastColumn < 0)
        return;
    const int row = mLastRow, column = mLastColumn;
    // The note is copied and cleared before the listener runs. If the listener changes data
    // itself, the resulting event does not report this cell a second time.
    mLastRow = mLastColumn = -1;
    mTable->OnTableCellValueChanged(mTable, row, column, GetCellBounds(row, column));
}

void SpectrometerContentTable::OnExperimentStateChanged(ExperimentControls::IExperimentControl &control,
                                                        const ExperimentControls::ZExperimentControlEventArgs &args) {
    // Only the shown page's tables follow recording; the others keep their selection.
    if (mSamplingTargetTracking)
        ZDataContentTable::OnExperimentStateChanged(control, args);
}

void SpectrometerContentTable::OnManualSamplingTargetsChanged(
    ExperimentControls::IExperimentControl &control, const ExperimentControls::ZActiveManualTargetsEventArgs &args) {
    ZData::IDataBundlenD *bundle = GetBundle();
    // Input 1 carries the measured values, so without a second input there is nothing to compare
    // the sampling targets with.
    if (!mSamplingTargetTracking || !bundle || bundle->GetNumberOfInputs() < 2)
        return;
    const ExperimentUID source = bundle->GetDataTokenForInput(1).GetDataSourceID();
    const QVector<ZDataAddress> targets = args.GetNewTargets();
    // The targets may belong to other tables too; the one for this table is recognised by the data
    // source of its measured column.
    const auto target = std::find_if(targets.cbegin(), targets.cend(), [&](const ZDataAddress &address) {
        return address.GetDataToken().GetDataSourceID() == source;
    });
    // When no target concerns this table its selection stays as it is. The null check keeps a
    // column without a data source from being matched.
    if (source.IsNull() || target == targets.cend())
        return;
    // A target inside the table is left to the base class. Index 5 in a table of three rows goes
    // on to the lines below instead, where the selection is cleared and the listener is told.
    if (target->GetIndex() >= 0 && target->GetIndex() < GetRowCount()) {
        ZDataContentTable::OnManualSamplingTargetsChanged(control, args);
        return;
    }
    ClearSelection(true);
    if (mReportValueChanges)
        mTable->OnTableSamplingTargetCleared(mTable);
}

void SpectrometerContentTable::OnSelectionChanged() {
    ZDataContentTable::OnSelectionChanged();
    // An emptied selection is not reported from here; the sampling code above sends its own report
    // after clearing.
    if (GetSelection().isEmpty())
        return;
    const ZTableSupport::Cell focus = GetFocusCell();
    // The report carries the bounds of the focus cell, so it is sent only when that cell lies
    // within the present rows and columns.
    if (focus.mRow < 0 || focus.mRow >= GetRowCount() || focus.mColumn < 0 || focus.mColumn >= GetColumnCount())
        return;
    mTable->OnTableSelectionChanged(mTable, focus.mRow, focus.mColumn, GetCellBounds(focus.mRow, focus.mColumn),
                                    mMouseActive);
    // While sampling by hand the next kept value goes where the user points: the new run's
    // catch-all target would keep the value in every measurement, the unknowns' as well.
    const ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
    const bool waiting = mSamplingTargetTracking && control && control->GetState() == ExperimentControls::State::Waiting;
    // Applies while manual sampling is active, and also while the experiment is waiting if this
    // table follows the sampling targets. Selecting a cell at other times leaves the targets
    // alone.
    if (IsManualSamplingActive() || waiting)
        if (ISpectrometerController *controller = SpectrometerServices::Controller())
            controller->UpdateManualSamplingTargets();
}

void SpectrometerContentTable::mousePressEvent(QGraphicsSceneMouseEvent *event) {
    // The flag is up just while the base class handles the event. A selection change made in that
    // time is reported as coming from the mouse, and one made by keyboard or by code is not.
    mMouseActive = true;
    ZDataContentTable::mousePressEvent(event);
    mMouseActive = false;
}

void SpectrometerContentTable::mouseMoveEvent(QGraphicsSceneMouseEvent *event) {
    mMouseActive = true;
    ZDataContentTable::mouseMoveEvent(event);
    mMouseActive = false;
}

void SpectrometerContentTable::DrawBackground(QPainter &painter) {
    ZDataContentTable::DrawBackground(painter);
    // Painted over what the base class drew, so an opaque table has a white ground whatever that
    // was.
    if (!mTransparentBackground)
        painter.fillRect(rect(), Qt::white);
}

void SpectrometerContentTable::DrawCellBackground(QPainter &painter, int row, int column, const QRectF &cell,
                                                  const ZTableSupport::CellAttributes &attributes) {
    // A cell that takes no typing reads as such: concentrations that cannot be typed yet (also
    // while the column has no data set to keep them in) and the measured values.
    if (!IsCellEditable(ZTableSupport::Cell(row, column))) {
        // Returning here means that the base class's cell attributes have no effect on a closed
        // cell.
        painter.fillRect(cell, Qt::gray);
        return;
    }
    ZDataContentTable::DrawCellBackground(painter, row, column, cell, attributes);
}

// ---------------------------------------------------------------------------------------------
// Undo of a typed value

SpecChangeCellValueCommand::SpecChangeCellValueCommand(SpectrometerContentTable *section, int row, int column,
                                                       const ZStringValue &oldValue, const ZStringValue &newValue)
    : mSection(section)
    , mRow(row)
    , mColumn(column)
    , mOldValue(oldValue)
    , mNewValue(newValue) {}

void SpecChangeCellValueCommand::Apply(const ZStringValue &value, const ZDataValue *number) {
    // Nothing is done without a section or when the cell is no longer there, for example row 4
    // after the table has shrunk to three rows.
    if (!mSection || mRow >= mSection->GetRowCount() || mColumn >= mSection->GetColumnCount())
        return;
    // The cell is selected before it is written, so the selection ends up on the value that was
    // changed.
    mSection->SetSelection(mRow, mColumn, false);
    // A given number takes precedence over the text and is written without being formatted and
    // parsed. A null pointer selects the text route.
    if (number)
        mSection->SetCellNumber(mRow, mColumn, *number);
    else
        mSection->SetCellDataValue(mRow, mColumn, value);
}

// Writes a number straight into the bundle, bypassing the text route and its rounding. It does
// nothing for a negative row, for a column without an input behind it or for a column whose data
// cannot be edited.
void SpectrometerContentTable::SetCellNumber(int row, int column, const ZDataValue &number) {
    const ZTableSupport::TableDataInput input = GetAttachedDataInputForColumn(column);
    if (row < 0 || !GetBundle() || !input.mBundle || !IsColumnDataEditable(column))
        return;
    GetBundle()->SetDataAtIndexForInput(input.mInputIndex, unsigned(row), ZDataValue(double(row)), number);
    // The same note is left as for typed text, so a restored number also marks the experiment
    // modified and can be reported to the listener.
    RememberChangedCell(row, column);
    // The base class's cell setter is not used on this route, so the repaint is requested here.
    update(GetCellBounds(row, column));
}

// ---------------------------------------------------------------------------------------------
// Header section

SpectrometerHeaderTable::SpectrometerHeaderTable(QGraphicsItem *parent, ZData::IDataBundlenD *bundle)
    : ZDataHeaderTable(parent, bundle) {
    if (IGUIAppearance *appearance = IGUIAppearance::Instance())
        SetTableFont(appearance->GetTableFont());
}

void SpectrometerHeaderTable::DrawBackground(QPainter &painter) {
    ZDataHeaderTable::DrawBackground(painter);
    if (!mTransparentBackground)
        painter.fillRect(rect(), Qt::white);
}

ZDataSelectorGraphicsItem *SpectrometerHeaderTable::CreateRunPicker() {
    auto *picker = new ZDataSelectorGraphicsItem(this);
    picker->SetDataSetPickerEnabled(true);
    return picker;
}

ZDataSelectorGraphicsItem *SpectrometerHeaderTable::CreateMeasurementPicker() {
    // The title has to be a SpectrometerDataSelector: SetColumnPlaceholderText and
    // RefreshValueColumnTitle cast to that type and do nothing with another picker.
    auto *picker = new SpectrometerDataSelector(this, ZDataSelectorGraphicsItem::NoCategory);
    picker->SetTableColumnMode();
    // A title starts with convention 1. SetColumnCustomName moves it to 5, and
    // RefreshValueColumnTitle tells the two cases apart by that value.
    picker->SetNamingConvention(ZData::NamingConventionID::Enum(1));
    picker->SetLookAndFeel(Qt::Horizontal, layoutDirection() == Qt::LeftToRight);
    return picker;
}

// ---------------------------------------------------------------------------------------------
// Table

SpectrometerTable::SpectrometerTable(QGraphicsItem *parent, bool showHeader, bool unknowns)
    : ZDataTable(parent)
    , mUnknowns(unknowns) {
    // Comes before the rest because the code below asks for the sections and the bundle. mUnknowns
    // is already set at this point, and CreateContentSection reads it.
    InitializeContent();
    if (ZTableSection *content = GetContentSection()) {
        content->AddColumns(2);
        // Unknowns start with one row and grow through AddRow or SetUnknownRowCount. Those calls
        // refuse a standards table, whose number of rows is fixed here.
        content->AddRows(unknowns ? 1 : StandardsRowCount);
        content->SetSelection(0, 0, false);
    }
    ShowHeader(showHeader);
    ShowIndexColumn(false);
    setAcceptDrops(false);
    if (ZDataBundle *bundle = Detail()) {
        // New data sets are ignored until SetRespondToNewDataSets turns the response on.
        bundle->RespondToNewDataSets(false);
        bundle->SetLatestDataSetTrackingModeForInput(1, 1);
        bundle->DisableBundleStatistics();
    }
    if (auto *header = dynamic_cast<ZDataHeaderTable *>(GetHeaderSection())) {
        header->ShowDataSetRow(false);
        // The destructor removes an equal delegate, so the object and method named here and there
        // have to stay the same.
        header->RowSizeChanged.AddDelegate(RowDelegate(this, &SpectrometerTable::OnHeaderRowSizeChanged));
        for (int column = 0; column < 2; ++column) {
            ZDataSelectorGraphicsItem *picker = header->GetColumnMeasurementPicker(column);
            if (!picker)
                continue;
            // Units can be chosen on the concentration title of the standards alone; the unknowns'
            // title and both measured columns offer no choice.
            const bool unitPicking = column == 0 && !unknowns;
            picker->SetChannelPickerEnabled(false);
            picker->SetUnitPickerEnabled(unitPicking);
            // A title that offers nothing is a plain label: it still names its column, and draws
            // no button outline that a click would do nothing with.
            picker->SetDisabledPicking(!unitPicking);
        }
    }
    if (ZTableSection *content = GetContentSection())
        content->setFocus(Qt::OtherFocusReason);
}

SpectrometerTable::~SpectrometerTable() {
    // Cleared first, so that reports raised while the table is being taken apart reach nobody.
    mListener = nullptr;
    // The header can still exist after this destructor body has run and must not call back into a
    // table that is gone.
    if (ZTableSection *header = GetHeaderSection())
        header->RowSizeChanged.RemoveDelegate(RowDelegate(this, &SpectrometerTable::OnHeaderRowSizeChanged));
}

void SpectrometerTable::OnHeaderRowSizeChanged(int row) {
    // Header resizing matters to the listener for unknowns, whose total height from GetTableHeight
    // includes the header.
    if (mUnknowns && mListener)
        mListener->OnTableHeaderRowResized(this, row);
}

// Looks the detailed bundle up afresh on each call. The result is null without a repository or a
// bundle, and callers have to check for that.
ZDataBundle *SpectrometerTable::Detail() const {
    ZDataRepository *repository = ZDataRepository::Instance();
    ZData::IDataBundlenD *bundle = GetDataBundle();
    return repository && bundle ? dynamic_cast<ZDataBundle *>(repository->GetIBundleDetailInterface(bundle)) : nullptr;
}

SpectrometerContentTable *SpectrometerTable::GetSpectrometerContent() const {
    // The static cast holds because CreateContentSection makes this type; an override that
    // returned another type would break it.
    return static_cast<SpectrometerContentTable *>(GetContentSection());
}

ZData::IDataBundlenD *SpectrometerTable::CreateDataBundle() {
    ZData::IRepository *repository = ZData::Repository();
    auto *bundle = repository ? dynamic_cast<ZData::IDataBundlenD *>(repository->CreateDataBundlenD(this)) : nullptr;
    if (bundle) {
        bundle->SetAlignmentMode(ZData::ZAlignmentMode::Enum(2));
        bundle->SetAlignmentOption(2);
        bundle->SetGenericTokenMode(0);
    }
    return bundle;
}

ZTableSection *SpectrometerTable::CreateContentSection() {
    return new SpectrometerContentTable(this, GetDataBundle(), mUnknowns);
}

ZIndexTable *SpectrometerTable::CreateIndexSection() {
    return new ZIndexTable(this);
}

ZTableSection *SpectrometerTable::CreateHeaderSection() {
    return new SpectrometerHeaderTable(this, GetDataBundle());
}

void SpectrometerTable::OnVerticalScrollValueChanged(int value) {
    ZDataTable::OnVerticalScrollValueChanged(value);
    // Sent after the base class has handled the new scroll position, so the listener can ask for
    // the visible rows and cell rectangles again.
    if (mListener)
        mListener->OnTableScrolled(this);
}

// Focus given to the table as a whole moves on to the content section, where cells are selected
// and typed in.
void SpectrometerTable::focusInEvent(QFocusEvent *event) {
    Q_UNUSED(event)
    if (ZTableSection *content = GetContentSection())
        content->setFocus(Qt::OtherFocusReason);
}

bool SpectrometerTable::AddRow() {
    ZTableSection *content = GetContentSection();
    if (!mUnknowns || !content)
        return false;
    const int before = content->GetRowCount();
    content->AddRows(1);
    // Success is judged by the row count itself. If the section did not grow by exactly one row,
    // the listener hears nothing and the caller gets false.
    if (content->GetRowCount() != before + 1)
        return false;
    if (mListener)
        mListener->OnTableRowAdded(this, content->GetRowCount());
    return true;
}

bool SpectrometerTable::RemoveRow(int row) {
    auto *content = GetSpectrometerContent();
    // The last remaining row cannot be removed, so an unknowns table keeps at least one.
    if (!mUnknowns || !content || row < 0 || row >= content->GetRowCount() || content->GetRowCount() <= 1)
        return false;
    const int before = content->GetRowCount();
    // The fallback below deletes the data at the selection, so the row has to be selected first.
    content->SelectRow(row, false);
    // The table's bundle holds the concentration and the one measurement shown; the unknown's
    // other values (its transmittance beside the absorbance) would stay and pair with the next
    // row's concentration. The controller knows every set an unknown is kept in.
    ZDataToken concentration, measured;
    GetDataTokens(concentration, measured);
    ISpectrometerController *controller = SpectrometerServices::Controller();
    // The table clears its own two columns only if there is no controller or the controller
    // declines. Either way the data goes while the row still exists, and the row itself follows.
    if (!controller || !controller->RemoveUnknown(concentration, measured, unsigned(row)))
        content->RemoveDataAtSelection(false);
    content->RemoveRows(row, 1);
    // Only a row that really went counts: the buttons and the page move on that answer.
    if (content->GetRowCount() >= before)
        return false;
    // The listener gets the count that is left: removing one of three rows reports 2.
    if (mListener)
        mListener->OnTableRowRemoved(this, content->GetRowCount());
    return true;
}

bool SpectrometerTable::GetTableHeight(double &height) const {
    // A standards table gives no height, and the output is then left untouched.
    if (!mUnknowns || !GetContentSection())
        return false;
    height = GetContentSection()->GetTableBounds().height();
    if (GetHeaderSection() && GetHeaderSection()->isVisible())
        height += GetHeaderSection()->GetTableBounds().height();
    return true;
}

// Converts a rectangle from content coordinates to those of the table's parent by adding the
// table's position and the height of a visible header. A cell at y 40 in a table at y 100 with a
// header 30 high ends up at y 170. The index column is switched off in the constructor, so x needs
// no further offset.
QRectF SpectrometerTable::MapCellRect(const QRectF &cell) const {
    QRectF rect = cell.translated(geometry().topLeft());
    if (GetHeaderSection() && GetHeaderSection()->isVisible())
        rect.translate(0, GetHeaderSection()->size().height());
    return rect;
}

bool SpectrometerTable::GetCellRect(int row, QRectF &rect) const {
    ZTableSection *content = GetContentSection();
    if (!content || row < 0 || row >= content->GetRowCount())
        return false;
    // Column 1 is meant here, the measured value. GetRowRect gives the area across the whole
    // width.
    rect = MapCellRect(content->GetCellBounds(row, 1));
    return true;
}

bool SpectrometerTable::GetRowRect(int row, QRectF &rect) const {
    ZTableSection *content = GetContentSection();
    if (!content || row < 0 || row >= content->GetRowCount())
        return false;
    const QRectF cell = MapCellRect(content->GetCellBounds(row, 0));
    // The vertical extent comes from the cell and the horizontal one from the table, so the
    // rectangle spans both columns.
    rect = QRectF(geometry().x(), cell.y(), geometry().width(), cell.height());
    return true;
}

// Tells for each row whether the input holds a valid value. The result refers to a buffer kept per
// input, which the next call for the same input overwrites; one result for input 0 and one for
// input 1 can be held side by side.
const QVector<bool> &SpectrometerTable::ValidRows(unsigned input, int rows) const {
    QVector<bool> &valid = mValidRows[input == 0 ? 0 : 1];
    // Sized and set to false before anything is read, so callers can index rows entries even if
    // the reading fails. A negative count gives an empty list.
    valid.fill(false, std::max(rows, 0));
    ZDataBundle *bundle = Detail();
    if (!bundle || rows <= 0)
        return valid;
    // One block read: the display asks after every typed value, over every row.
    unsigned count = unsigned(rows);
    if (bundle->GetDataRangeAtIndexFromInput(input, 0, count, mReadBuffer) == ZData::DataError::NoError) {
        // Limited by the rows asked for, the count after the read and the buffer's size. If ten
        // rows are asked for and six values arrive, rows 6 to 9 stay false.
        const int read = std::min({rows, int(count), mReadBuffer.size()});
        for (int row = 0; row < read; ++row)
            valid[row] = IsValidValue(mReadBuffer[row]);
        return valid;
    }
    // When the block read reports an error, the rows are read one by one, so a single unreadable
    // row does not make the others invalid.
    for (int row = 0; row < rows; ++row) {
        ZDataValue value;
        valid[row] = bundle->GetDataFromInput(input, unsigned(row), value) == ZData::DataError::NoError &&
                     IsValidValue(value);
    }
    return valid;
}

bool SpectrometerTable::GetLastCompleteRowRect(QRectF &rect) const {
    ZData::IDataBundlenD *bundle = GetDataBundle();
    // The size is that of the longer input, so a row that has a measurement but no concentration
    // yet is included in n.
    const int n = bundle ? int(bundle->GetMaxDataSizeOfAllInputs(true)) : 0;
    // Looks at the concentrations alone. One gap anywhere makes the call fail: with three
    // measurements and two concentrations, row 2 is invalid and no rectangle is given.
    if (n == 0 || ValidRows(0, n).contains(false))
        return false;
    return GetRowRect(n - 1, rect);
}

bool SpectrometerTable::CountCompleteRows(int &count) const {
    ZData::IDataBundlenD *bundle = GetDataBundle();
    const int n = bundle ? int(bundle->GetMaxDataSizeOfAllInputs(true)) : 0;
    count = 0;
    // Both references stay valid together because inputs 0 and 1 use separate buffers, and both
    // lists have exactly n entries.
    const QVector<bool> &typed = ValidRows(0, n);
    const QVector<bool> &measured = ValidRows(1, n);
    for (int row = 0; row < n; ++row)
        count += typed[row] && measured[row];
    return true;
}

bool SpectrometerTable::GetRowCount(int &count) const {
    count = GetContentSection() ? GetContentSection()->GetRowCount() : 0;
    return true;
}

bool SpectrometerTable::GetVisibleRows(int &first, int &last) const {
    ZTableSection *content = GetContentSection();
    if (!content)
        return false;
    first = content->GetFirstVisibleRow(true);
    last = content->GetLastVisibleRow(true);
    return true;
}

bool SpectrometerTable::GetDataTokens(ZDataToken &input0, ZDataToken &input1) const {
    // An input that does not exist gives an empty token while the call still returns true, so
    // callers have to look at the tokens and not at the result.
    ZData::IDataBundlenD *bundle = GetDataBundle();
    input0 = bundle && bundle->GetNumberOfInputs() > 0 ? bundle->GetDataTokenForInput(0) : ZDataToken();
    input1 = bundle && bundle->GetNumberOfInputs() > 1 ? bundle->GetDataTokenForInput(1) : ZDataToken();
    return true;
}

bool SpectrometerTable::SetCellEditable(int row, int column, bool editable) {
    SpectrometerContentTable *content = GetSpectrometerContent();
    if (!content || row < 0 || row >= content->GetRowCount())
        return false;
    // The marker object is what IsCellEditable looks for in an unknowns table. In a standards
    // table it changes nothing, since the cells there are open without it.
    if (editable)
        content->SetCellObject(row, column, content->GetEditableMarker(), false);
    else
        content->RemoveCellObject(row, column);
    content->update();
    return true;
}

// Opens or closes the concentration column as a whole; other column numbers are ignored. For
// unknowns the single rows still need the marker that RefreshUnknownRows sets.
void SpectrometerTable::SetColumnZeroEditable(int column, bool editable) {
    if (column == 0 && GetSpectrometerContent()) {
        GetSpectrometerContent()->SetColumnZeroEditable(editable);
        GetSpectrometerContent()->update();
    }
}

void SpectrometerTable::RefreshUnknownRows() {
    SpectrometerContentTable *content = GetSpectrometerContent();
    ZData::IDataBundlenD *bundle = GetDataBundle();
    if (!mUnknowns || !content || !bundle)
        return;
    // Goes through the rows of the table, not those of the data, so a row without a valid
    // measurement is closed again. The column switch from SetColumnZeroEditable applies on top of
    // this.
    for (int row = 0; row < content->GetRowCount(); ++row) {
        ZDataValue value;
        const bool valid = bundle->GetDataFromInput(1, unsigned(row), value) == ZData::DataError::NoError &&
                           IsValidValue(value);
        SetCellEditable(row, 0, valid);
    }
}

void SpectrometerTable::SetColumnCustomName(int column, const QString &name) {
    auto *header = dynamic_cast<ZDataHeaderTable *>(GetHeaderSection());
    ZDataSelectorGraphicsItem *picker = header ? header->GetColumnMeasurementPicker(column) : nullptr;
    if (!picker)
        return;
    picker->SetCustomName(name);
    // Convention 5 marks the title as given by the caller, which keeps RefreshValueColumnTitle
    // from replacing it.
    picker->SetNamingConvention(ZData::NamingConventionID::Enum(5));
}

void SpectrometerTable::SetColumnPlaceholderText(int column, const QString &text) {
    auto *header = dynamic_cast<ZDataHeaderTable *>(GetHeaderSection());
    if (auto *picker = dynamic_cast<SpectrometerDataSelector *>(header ? header->GetColumnMeasurementPicker(column)
                                                                       : nullptr))
        picker->SetPlaceholderText(text);
}

void SpectrometerTable::SetCellListener(ISpectrometerTableCellListener *listener) {
    mListener = listener;
    // Reporting stays on from here, even if the listener is later set to null; the forwarding
    // methods check the pointer for that case.
    if (SpectrometerContentTable *content = GetSpectrometerContent())
        content->SetReportValueChanges(true);
}

void SpectrometerTable::SetSamplingTargetTracking(bool on) {
    if (SpectrometerContentTable *content = GetSpectrometerContent())
        content->SetSamplingTargetTracking(on);
}

void SpectrometerTable::SetRespondToNewDataSets(bool respond) {
    // The bundle and the content section are both told, so that they stay in step about new data
    // sets.
    if (ZDataBundle *bundle = Detail())
        bundle->RespondToNewDataSets(respond);
    if (SpectrometerContentTable *content = GetSpectrometerContent())
        content->OnSetBundleRespondToNewDataSets(respond);
}

void SpectrometerTable::SelectCell(int row, int column) {
    if (ZTableSection *content = GetContentSection())
        content->SetSelection(row, column, false);
}

int SpectrometerTable::GetUnknownRowCount() const {
    return mUnknowns && GetContentSection() ? GetContentSection()->GetRowCount() : 0;
}

bool SpectrometerTable::SetUnknownRowCount(int count) {
    ZTableSection *content = GetContentSection();
    if (!mUnknowns || !content)
        return false;
    // A count below 1 becomes 1: asking for 0 with four rows present removes rows 1 to 3 and keeps
    // row 0.
    count = std::max(count, 1);
    const int rows = content->GetRowCount();
    if (rows > count) {
        // This changes rows alone. Unlike RemoveRow, it does not ask the controller to remove an
        // unknown's data and sends no row report.
        content->RemoveRows(count, rows - count);
        content->SetSelection(0, 1, false);
    } else if (rows < count) {
        content->AddRows(count - rows);
    }
    return true;
}

void SpectrometerTable::SetDataSetIDs(const ExperimentUID &independent, const ExperimentUID &dependent) {
    ZDataBundle *bundle = Detail();
    // Both inputs must exist already; SetMeasurementPair adds them when they are missing.
    if (!bundle || bundle->GetNumberOfInputs() < 2)
        return;
    // The two connections change within one batch, since the independent and dependent data sets
    // belong together.
    bundle->BeginBatchAdd();
    bundle->ChangeInputDataConnection(0, independent);
    bundle->ChangeInputDataConnection(1, dependent);
    bundle->EndBatchAdd();
    RefreshValueColumnTitle();
}

void SpectrometerTable::SetDependentMeasurement(const ZDataToken &token) {
    ZDataBundle *bundle = Detail();
    if (bundle && GetContentSection() && GetContentSection()->GetColumnCount() == 2) {
        // Input 1 cannot be connected before it exists. A bundle without inputs first gets two
        // empty ones, and input 0 then stays unconnected.
        while (bundle->GetNumberOfInputs() < 2)
            bundle->AddDataInput(ZDataToken());
        bundle->ConnectInputToData(1, token);
        RefreshValueColumnTitle();
    }
}

void SpectrometerTable::SetMeasurementPair(const ZDataToken &independent, const ZDataToken &dependent) {
    ZDataBundle *bundle = Detail();
    ZTableSection *content = GetContentSection();
    if (!bundle || !content)
        return;
    for (int column = 0; column < content->GetColumnCount(); ++column) {
        // Adds inputs until the one for this column exists, so the call also works on a new bundle
        // and keeps the input number equal to the column number.
        while (bundle->GetNumberOfInputs() <= unsigned(column))
            bundle->AddDataInput(ZDataToken());
        bundle->ConnectInputToData(unsigned(column), column == 0 ? independent : dependent);
    }
    RefreshValueColumnTitle();
}

void SpectrometerTable::RefreshValueColumnTitle() {
    // A title that cannot pick keeps the text it was given: the library names it only on a pick.
    // So the switch to transmittance would leave the column reading "Absorbance".
    auto *header = dynamic_cast<ZDataHeaderTable *>(GetHeaderSection());
    auto *picker =
        dynamic_cast<SpectrometerDataSelector *>(header ? header->GetColumnMeasurementPicker(1) : nullptr);
    constexpr auto kCustomName = ZData::NamingConventionID::Enum(5);
    // A custom title is left alone, because refreshing would replace the text the caller set.
    if (picker && picker->GetNamingConvention() != kCustomName)
        picker->RefreshText();
}

bool SpectrometerTable::GetAxisMeasurementID(bool dependent, ExperimentUID &sourceId) {
    const ZDataToken token = GetAxisDataToken(dependent);
    // On failure sourceId keeps the value it had, so callers have to check the result.
    if (token.GetDataSourceID().IsNull())
        return false;
    sourceId = token.GetDataSourceID();
    return true;
}

ZDataToken SpectrometerTable::GetAxisDataToken(bool dependent) {
    ZDataToken input0, input1;
    GetDataTokens(input0, input1);
    return dependent ? input1 : input0;
}

void SpectrometerTable::Save(QDomElement &element) {
    QDomDocument document = element.ownerDocument();
    QDomElement table = document.createElement(QStringLiteral("Table"));
    element.appendChild(table);
    const auto part = [&](const QString &name, const std::function<void(QDomElement &)> &save) {
        QDomElement child = document.createElement(name);
        // A part is written when its section or bundle is there and can save; otherwise its
        // element is left out. Open accepts a missing element for the same parts.
        table.appendChild(child);
        save(child);
    };
    if (auto *content = dynamic_cast<ISavable *>(GetContentSection()))
        part(QStringLiteral("Content"), [content](QDomElement &child) { content->Save(child); });
    if (auto *header = dynamic_cast<ISavable *>(GetHeaderSection()))
        part(QStringLiteral("Header"), [header](QDomElement &child) { header->Save(child); });
    if (ZDataBundle *bundle = Detail())
        part(QStringLiteral("DataBundle"), [bundle](QDomElement &child) { bundle->Save(child); });
}

void SpectrometerTable::Open(QDomElement &element) {
    QDomElement table = element.firstChildElement(QStringLiteral("Table"));
    // Without a Table element the table stays as it is.
    if (table.isNull())
        return;
    // The bundle before the header: the header's pickers show what the bundle's inputs are.
    QDomElement content = table.firstChildElement(QStringLiteral("Content"));
    if (auto *section = dynamic_cast<ISavable *>(GetContentSection()); section && !content.isNull())
        section->Open(content);
    QDomElement bundle = table.firstChildElement(QStringLiteral("DataBundle"));
    if (ZDataBundle *detail = Detail(); detail && !bundle.isNull())
        detail->Open(bundle);
    QDomElement header = table.firstChildElement(QStringLiteral("Header"));
    if (auto *section = dynamic_cast<ISavable *>(GetHeaderSection()); section && !header.isNull())
        section->Open(header);
}

bool SpectrometerTable::GetSelectedRow(bool &standards, int &row) {
    ZTableSection *content = GetContentSection();
    if (!content || content->GetSelection().isEmpty())
        return false;
    // Tells the caller which of the two tables has the selection. If the call returns false after
    // this point, the row is negative and must not be used.
    standards = !mUnknowns;
    row = content->GetFocusCell().mRow;
    return row >= 0;
}

ExperimentUID SpectrometerTable::GetFirstColumnMeasurement(RowKind rows) {
    // A table of the other kind answers with a null id, so asking a standards table for
    // UnknownsRows gives nothing.
    if ((rows == UnknownsRows) != mUnknowns)
        return ExperimentUID();
    return GetAxisDataToken(false).GetDataSourceID();
}

// ---- the content section's reports, passed on with this table and parent coordinates ----

void SpectrometerTable::OnTableSelectionChanged(ISpectrometerTable *, int row, int column, const QRectF &cell,
                                                bool byMouse) {
    // The rectangle arrives in the content section's coordinates and is converted here once; a
    // listener must not add the table's position again.
    if (mListener)
        mListener->OnTableSelectionChanged(this, row, column, MapCellRect(cell), byMouse);
}

void SpectrometerTable::OnTableCellValueChanged(ISpectrometerTable *, int row, int column, const QRectF &cell) {
    if (mListener)
        mListener->OnTableCellValueChanged(this, row, column, MapCellRect(cell));
}

void SpectrometerTable::OnTableRowAdded(ISpectrometerTable *, int rowCount) {
    if (mListener)
        mListener->OnTableRowAdded(this, rowCount);
}

void SpectrometerTable::OnTableRowRemoved(ISpectrometerTable *, int rowCount) {
    if (mListener)
        mListener->OnTableRowRemoved(this, rowCount);
}

void SpectrometerTable::OnTableSamplingTargetCleared(ISpectrometerTable *) {
    // The selection has already been cleared when this report is sent, so a listener that asks for
    // the selected row gets none.
    if (mListener)
        mListener->OnTableSamplingTargetCleared(this);
}

void SpectrometerTable::OnTableHeaderRowResized(ISpectrometerTable *, int row) {
    if (mListener)
        mListener->OnTableHeaderRowResized(this, row);
}

void SpectrometerTable::OnTableScrolled(ISpectrometerTable *) {
    if (mListener)
        mListener->OnTableScrolled(this);
}

void SpectrometerTable::OnTableCellEditStarted(ISpectrometerTable *, int row, int column) {
    // Row and column are indices and need no conversion, unlike the rectangles in the selection
    // and value reports.
    if (mListener)
        mListener->OnTableCellEditStarted(this, row, column);
}

void SpectrometerTable::OnTableCellEditFinished(ISpectrometerTable *) {
    // Follows a reported start once the editor has really closed; a refused text leaves it open
    // and delays this call.
    if (mListener)
        mListener->OnTableCellEditFinished(this);
}
