/*
 * Runs a two-row header linked to a table's columns: a column with a bundle input gets a
 * measurement picker in one row and a run picker in the other. Column events from the linked
 * section create, hide, resize and rebind these pickers, while the bundle's InputDataSourceChanged
 * event adjusts run picker visibility and the auto time connection. The drag handlers store a
 * marker or a highlight that DrawForeground paints, and a drop ends in OnColumnsDropped or
 * OnDataTokenDropped. Around a column's removal, ownership of its pickers and cell object passes
 * to a memento, which is later restored or released.
 */
#include "gui/tables/ZDataHeaderTable.h"

#include "gui/foundation/IGUIAppearance.h"
#include "gui/graph/ZDataSelectorGraphicsItem.h"

#include "data/bundles/IDataBundlenD.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataToken.h"
#include "data/measurements/IDataSource.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/ZResourceManager.h"

#include <QGraphicsSceneDragDropEvent>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPolygonF>
#include <QSvgRenderer>

#include <cmath>

using ZTableSupport::Cell;
using ZTableSupport::CellAttributes;
using ZTableSupport::ColumnDragInfo;

namespace {

using SourceDelegate = ZTwoArgDelegate<ZDataHeaderTable, ZDataHeaderTable, ZData::IDataBundle &,
                                       ZData::ZInputDataSourceChangedEventArgs &>;

bool IsTimeSource(const ZData::IDataSource *source) {
    return source && source->GetDataSourceType() == ZData::DataSourceType::Time;
}

} // namespace

ZTableSupport::ColumnInfo ZDataHeaderMemento::DefaultInfo() {
    ZTableSupport::ColumnInfo info;
    info.mWidth = 50.0;
    info.mAttributes.mAlignment = Qt::AlignCenter;
    return info;
}

ZDataHeaderTable::ZDataHeaderTable(QGraphicsItem *parent, ZData::IDataBundlenD *bundle)
    : ZTableSection(parent, true, false), mBundle(bundle) {
    setFocusPolicy(Qt::NoFocus);
    AddRows(2);
    SubscribeToBundle(true);
    // A minimum of 0 lets ShowDataSetRow collapse the run row to height 0, which is how
    // IsDataSetRowShown recognises it as hidden.
    SetRowMinimumHeight(0);
    setFlag(QGraphicsItem::ItemClipsChildrenToShape, true);
}

ZDataHeaderTable::~ZDataHeaderTable() {
    for (int column = 0; column < GetColumnCount(); ++column) {
        QObject *object = GetCellObject(kDataSetRow, column);
        // Objects lent to a memento have their owner flag cleared and are left alone here.
        // Clearing the flag before the delete means no cell is marked as owner of a dead object.
        if (object && GetStoredCellInfo(kDataSetRow, column).mOwnsObject) {
            SetOwnsCellObject(kDataSetRow, column, false);
            delete object;
        }
    }
    SubscribeToBundle(false);
}

void ZDataHeaderTable::SubscribeToBundle(bool subscribe) {
    if (!mBundle)
        return;
    // Adding and removing each build a delegate of their own, so both have to name the same object
    // and method for the removal in the destructor to match.
    const SourceDelegate delegate(this, &ZDataHeaderTable::OnInputDataSourceChanged);
    if (subscribe)
        mBundle->InputDataSourceChanged.AddDelegate(delegate);
    else
        mBundle->InputDataSourceChanged.RemoveDelegate(delegate);
}

// ---- pickers ----

ZDataSelectorGraphicsItem *ZDataHeaderTable::GetColumnRunPicker(int column) const {
    // An empty cell, or one holding another kind of widget, gives null, so callers test the
    // result.
    return qobject_cast<ZDataSelectorGraphicsItem *>(GetCellWidget(kDataSetRow, column));
}

ZDataSelectorGraphicsItem *ZDataHeaderTable::GetColumnMeasurementPicker(int column) const {
    return qobject_cast<ZDataSelectorGraphicsItem *>(GetCellWidget(kMeasurementRow, column));
}

// Answers with the leftmost column whose input index matches. The result is null when no column
// matches and also when that column has no run picker.
ZDataSelectorGraphicsItem *ZDataHeaderTable::FindRunSelectorForDataInputIndex(unsigned input) const {
    for (int column = 0; column < GetColumnCount(); ++column)
        if (GetAttachedDataInputForColumn(column).mInputIndex == input)
            return GetColumnRunPicker(column);
    return nullptr;
}

// Binds the pickers again to the input their column has now. OnLinkColumnsRemoved needs this
// because the remaining columns move up and their input indices may differ afterwards.
void ZDataHeaderTable::UpdateDataSelectorData() {
    for (int column = 0; column < GetColumnCount(); ++column) {
        const ZTableSupport::TableDataInput input = GetAttachedDataInputForColumn(column);
        for (ZDataSelectorGraphicsItem *picker : {GetColumnMeasurementPicker(column), GetColumnRunPicker(column)})
            if (picker)
                picker->SetDataBundle(input.mInputIndex, mBundle);
    }
}

// A hidden run row is not fitted: fitting could give it a height again, and a height above 0
// counts as shown.
void ZDataHeaderTable::CheckFitRowHeightToContent(int row) {
    if (row == kMeasurementRow || (row == kDataSetRow && IsDataSetRowShown()))
        FitRowHeightToContent(row, mRowFitMargin);
}

// Index inputs hide their run picker in either mode, time inputs only while auto time is on.
bool ZDataHeaderTable::HidesRunPicker(unsigned input) const {
    const int type = mBundle ? int(mBundle->GetSourceTypeOfInput(input)) : 0;
    return type == ZData::DataSourceType::Index || (type == ZData::DataSourceType::Time && mAutoTime);
}

void ZDataHeaderTable::PlacePicker(ZDataSelectorGraphicsItem *picker, int row, int column, unsigned input) {
    picker->setFont(GetTableFont());
    picker->SetDataBundle(input, mBundle);
    picker->show();
    // The margin is taken off on both sides, so a column 100 wide with a margin of 2 gets a picker
    // 96 wide. The height stays as the picker has it.
    picker->resize(GetColumnWidth(column) - 2.0 * mPickerMargin, picker->size().height());
    // A string-based connect is matched at run time, so the slot's name and argument types must
    // stay as spelled here. UniqueConnection keeps a picker that is placed twice from reporting
    // each size change twice.
    connect(picker, SIGNAL(SizeChanged(ZDataSelectorGraphicsItem *, QSizeF)), this,
            SLOT(OnSelectorSizeChanged(ZDataSelectorGraphicsItem *, QSizeF)), Qt::UniqueConnection);
    SetCellWidget(row, column, picker, true);
}

// A column without a bundle input stays without pickers. Either Create call may return null, which
// leaves just that cell empty.
void ZDataHeaderTable::InsertNewColumnData(int column) {
    const ZTableSupport::TableDataInput input = GetAttachedDataInputForColumn(column);
    if (!input.mBundle)
        return;
    if (ZDataSelectorGraphicsItem *measurement = CreateMeasurementPicker()) {
        PlacePicker(measurement, kMeasurementRow, column, input.mInputIndex);
        CheckFitRowHeightToContent(kMeasurementRow);
    }
    if (ZDataSelectorGraphicsItem *run = CreateRunPicker()) {
        PlacePicker(run, kDataSetRow, column, input.mInputIndex);
        // This has to follow PlacePicker, which shows the picker whatever the state of the row.
        if (!IsDataSetRowShown() || HidesRunPicker(input.mInputIndex))
            run->hide();
        CheckFitRowHeightToContent(kDataSetRow);
    }
}

// ---- column events from the content ----

void ZDataHeaderTable::OnLinkColumnsInserted(int first, int count) {
    // The base class goes first, so that the new columns exist by the time their cells receive
    // pickers.
    ZTableSection::OnLinkColumnsInserted(first, count);
    for (int column = first; column < first + count; ++column)
        InsertNewColumnData(column);
}

// Covers the columns that exist at the moment of linking; later ones arrive through
// OnLinkColumnsInserted.
void ZDataHeaderTable::OnLinkColumnsToSection(ZTableSection *) {
    for (int column = 0; column < GetColumnCount(); ++column)
        InsertNewColumnData(column);
}

void ZDataHeaderTable::OnLinkColumnsAboutToBeRemoved(int first, int count) {
    // A picker lent to a memento outlives its column, so it is hidden here rather than left
    // standing in the scene. RestoreColumnMemento decides its visibility anew when it puts it
    // back.
    for (int column = first; column < first + count; ++column) {
        for (ZDataSelectorGraphicsItem *picker : {GetColumnMeasurementPicker(column), GetColumnRunPicker(column)})
            if (picker)
                picker->hide();
    }
}

void ZDataHeaderTable::OnLinkColumnsRemoved(int first, int count) {
    ZTableSection::OnLinkColumnsRemoved(first, count);
    UpdateDataSelectorData();
}

void ZDataHeaderTable::OnLinkColumnSizeChanged(int column) {
    ZTableSection::OnLinkColumnSizeChanged(column);
    for (int row : {kMeasurementRow, kDataSetRow}) {
        ZDataSelectorGraphicsItem *picker =
            row == kMeasurementRow ? GetColumnMeasurementPicker(column) : GetColumnRunPicker(column);
        if (!picker)
            continue;
        picker->resize(GetColumnWidth(column) - 2.0 * mPickerMargin, picker->size().height());
        UpdateCellWidgetGeometry(row, column);
    }
    update();
}

void ZDataHeaderTable::OnTableFontChanged() {
    for (int column = 0; column < GetColumnCount(); ++column)
        for (ZDataSelectorGraphicsItem *picker : {GetColumnMeasurementPicker(column), GetColumnRunPicker(column)})
            if (picker)
                picker->setFont(GetTableFont());
}

void ZDataHeaderTable::OnSelectorSizeChanged(ZDataSelectorGraphicsItem *selector, QSizeF) {
    // Fitting the row places the picker again, and a picker placed again reports its size: the
    // report that comes back from the fitting itself is not followed.
    if (!selector || GetRowCount() == 0 || mFittingRow)
        return;
    for (int row = 0; row < GetRowCount(); ++row)
        for (int column = 0; column < GetColumnCount(); ++column)
            if (GetCellWidget(row, column) == selector) {
                mFittingRow = true;
                CheckFitRowHeightToContent(row);
                mFittingRow = false;
                return;
            }
}

// ---- data-set row and auto time ----

void ZDataHeaderTable::ShowDataSetRow(bool show) {
    // Height 0 is itself the hidden state; no separate flag is kept.
    if (!show)
        SetRowHeight(kDataSetRow, 0.0, false);
    for (int column = 0; column < GetColumnCount(); ++column) {
        ZDataSelectorGraphicsItem *run = GetColumnRunPicker(column);
        if (!run)
            continue;
        // Index columns, and time columns under auto time, keep their picker hidden even when the
        // row opens.
        run->setVisible(!HidesRunPicker(GetAttachedDataInputForColumn(column).mInputIndex) && show);
    }
    // Fits directly instead of through CheckFitRowHeightToContent, which would refuse as long as
    // the row still has height 0.
    if (show)
        FitRowHeightToContent(kDataSetRow, mRowFitMargin);
}

bool ZDataHeaderTable::IsDataSetRowShown() const {
    return GetRowHeight(kDataSetRow) > 0.0;
}

void ZDataHeaderTable::EnableAutoTime(bool on) {
    if (mAutoTime == on)
        return;
    // Set before the bundle is touched, because OnInputDataSourceChanged reads it and the
    // connection changes below may raise that event.
    mAutoTime = on;
    if (!mBundle)
        return;
    // Matters when switching off. With the columns time, run 7, time, run 9, the walk starts at
    // run 9, gives 9 to the third column, then picks up 7 and gives it to the first. A time column
    // with no run-tracked column to its right gets NullSetID.
    ExperimentUID set = ZData::NullSetID;
    // From the right: a time column takes the run of the nearest run-tracked column to its right.
    for (int column = GetColumnCount() - 1; column >= 0; --column) {
        const ZTableSupport::TableDataInput attached = GetAttachedDataInputForColumn(column);
        if (!attached.mBundle)
            continue;
        const unsigned input = attached.mInputIndex;
        if (mBundle->GetSourceTypeOfInput(input) == ZData::DataSourceType::Time) {
            ZDataSelectorGraphicsItem *run = GetColumnRunPicker(column);
            if (on) {
                mBundle->ChangeInputDataConnection(input, ZData::AutoSetID);
                mBundle->LockInputDataSetTracking(input);
                if (run)
                    run->hide();
            } else {
                mBundle->ChangeInputDataConnection(input, set);
                mBundle->UnlockInputDataSetTracking(input);
                if (run)
                    run->show();
            }
        } else if (mBundle->IsInputARunTrackedMeasurement(input)) {
            set = mBundle->GetDataTokenForInput(input).GetDataSetID();
        }
    }
}

void ZDataHeaderTable::OnInputDataSourceChanged(ZData::IDataBundle &, ZData::ZInputDataSourceChangedEventArgs &args) {
    const unsigned input = args.GetInputIndex();
    const ZData::IDataSource *source = args.GetNewDataSource();
    // The type comes from the event's new source, not from the bundle. The hiding rule repeats the
    // one in HidesRunPicker, so the two have to be changed together.
    const int type = source ? int(source->GetDataSourceType()) : 0;
    if (ZDataSelectorGraphicsItem *run = FindRunSelectorForDataInputIndex(input)) {
        const bool hide = type == ZData::DataSourceType::Index || (type == ZData::DataSourceType::Time && mAutoTime);
        run->setVisible(!hide && IsDataSetRowShown());
    }
    if (!mAutoTime || !mBundle)
        return;
    // Under auto time, an input that turns into time gets the same connection and lock as in
    // EnableAutoTime. One that stops being time is unlocked only if a new source took its place;
    // going from time to no source leaves the lock as it is.
    if (IsTimeSource(source)) {
        mBundle->ChangeInputDataConnection(input, ZData::AutoSetID);
        mBundle->LockInputDataSetTracking(input);
    } else if (IsTimeSource(args.GetOldDataSource()) && source) {
        mBundle->UnlockInputDataSetTracking(input);
    }
}

// ---- drawing ----

void ZDataHeaderTable::DrawCellBackground(QPainter &painter, int row, int column, const QRectF &cell,
                                          const CellAttributes &) {
    const ZTableSection *columns = GetColumnLinkSection();
    if (columns && columns->hasFocus() && columns->IsColumnInSelection(column)) {
        // The gradient spans the whole header height, not the cell's, so the tints of a column's
        // two cells join into one.
        QLinearGradient gradient(0.0, 0.0, 0.0, size().height());
        gradient.setColorAt(0.0, QColor(255, 255, 255, 100));
        gradient.setColorAt(1.0, QColor(150, 150, 150, 100));
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRect(cell);
        painter.restore();
    }
    if (row != kDataSetRow || !mBundle)
        return;
    const ZTableSupport::TableDataInput attached = GetAttachedDataInputForColumn(column);
    if (!attached.mBundle)
        return;
    const unsigned input = attached.mInputIndex;
    // Auto time locks its inputs, so they could fail the tracking test below and show a lock as
    // well. Returning here keeps the icon for the other fixed columns.
    if (mAutoTime && mBundle->GetSourceTypeOfInput(input) == ZData::DataSourceType::Time)
        return;
    if (mBundle->IsInputTrackingDataSets(input))
        return;
    // A column fixed to one run.
    QSvgRenderer lock(ZResourceManager::GetPathToIconResource(QStringLiteral("general_Lock.svg")));
    if (lock.isValid())
        lock.render(&painter, QRectF(cell.topLeft() + QPointF(3.0, 3.0), QSizeF(lock.defaultSize())));
}

void ZDataHeaderTable::DrawForeground(QPainter &painter) {
    IGUIAppearance *appearance = IGUIAppearance::Instance();
    // The drop highlight wins over the marker: as long as it has an area, this branch returns and
    // no marker is drawn.
    if (mDataDrag && mDropHighlight.width() > 0.0 && mDropHighlight.height() > 0.0) {
        painter.save();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(appearance ? appearance->GetDropTargetPen() : QPen(Qt::blue, 2));
        // The inset of 1 keeps a pen 2 wide, like the fallback one, inside the column's bounds.
        painter.drawRect(mDropHighlight.adjusted(1.0, 1.0, -1.0, -1.0));
        painter.restore();
        return;
    }
    if (!mMarkerShown || mMarkerColumn < 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double H = size().height();
    // Centres the drag image on the pointer: at x = 200 an image 60 wide starts at 170. The cast
    // to int puts it on a whole pixel.
    if (!mDragImage.isNull())
        painter.drawImage(QPointF(int(mMarkerPosition.x() - mDragImage.width() / 2.0), 0.0), mDragImage);
    const int columns = GetColumnCount();
    // mMarkerColumn is the column the drop would land in front of, and it may equal the column
    // count. With 5 columns, 3 gives the left edge of column 3 plus 1, while 5 gives the right
    // edge of column 4.
    const double x = mMarkerColumn >= columns ? GetColumnBounds(columns - 1).right()
                                              : GetColumnBounds(mMarkerColumn).left() + 1.0;
    const QBrush brush = appearance ? appearance->GetInsertionMarkerBrush() : QBrush(Qt::black);
    const QPen pen = appearance ? appearance->GetInsertionMarkerPen() : QPen(Qt::black);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawRect(QRectF(x - 2.0, 0.0, 3.0, H));
    painter.setPen(pen);
    // Between two columns the triangles sit astride the line, pointing down from the top and up
    // from the bottom. At the two outer edges half of each would fall outside the header, so there
    // they lie on the inner side and point sideways at the edge.
    if (mMarkerColumn > 0 && mMarkerColumn < columns) {
        painter.drawPolygon(QPolygonF({QPointF(x - 6, 0), QPointF(x + 6, 0), QPointF(x, 6)}));
        painter.drawPolygon(QPolygonF({QPointF(x - 6, H), QPointF(x, H - 6), QPointF(x + 6, H)}));
    } else if (mMarkerColumn == 0) {
        painter.drawPolygon(QPolygonF({QPointF(x + 6, 0), QPointF(x + 6, 12), QPointF(x, 6)}));
        painter.drawPolygon(QPolygonF({QPointF(x + 6, H - 12), QPointF(x + 6, H), QPointF(x, H - 6)}));
    } else {
        painter.drawPolygon(QPolygonF({QPointF(x - 6, 0), QPointF(x - 6, 12), QPointF(x, 6)}));
        painter.drawPolygon(QPolygonF({QPointF(x - 6, H - 12), QPointF(x, H - 6), QPointF(x - 6, H)}));
    }
    painter.restore();
}

// ---- drag and drop ----

int ZDataHeaderTable::FindColumnMoveInsertion(const QPointF &point) const {
    // The result is the column to insert in front of. If column 2 spans 100 to 200, x = 160 gives
    // 3 and x = 150 still gives 2, as only points right of the centre move on. The right half of
    // the last column gives the column count, and a point outside the cells gives -1.
    const Cell cell = FindCellHitBy(point);
    if (cell.mColumn < 0 || cell.mRow < 0)
        return -1;
    const QRectF bounds = GetColumnBounds(cell.mColumn);
    return point.x() > bounds.center().x() ? cell.mColumn + 1 : cell.mColumn;
}

void ZDataHeaderTable::ShowMarker(int column, const QPointF &position) {
    // Repaints only when the marker first appears. Moving a visible marker relies on the caller's
    // own update(), as at the end of dragMoveEvent; HideMarker leaves the repaint to its caller
    // altogether.
    if (!mMarkerShown)
        update();
    mMarkerShown = true;
    mMarkerColumn = column;
    mMarkerPosition = position;
}

void ZDataHeaderTable::HideMarker() {
    mMarkerShown = false;
    mMarkerColumn = -1;
}

void ZDataHeaderTable::dragEnterEvent(QGraphicsSceneDragDropEvent *event) {
    const QMimeData *mime = event->mimeData();
    if (mime && mime->hasFormat(ColumnDragInfo::sMimeTypeName)) {
        event->setDropAction(Qt::MoveAction);
    } else if (mime && ZDataToken::IsConstantOrDataMeasurementType(*mime)) {
        event->setDropAction(Qt::CopyAction);
    } else {
        event->ignore();
        return;
    }
    event->accept();
    // Set for both kinds of drag, though it only enables the drop highlight. Column drags keep
    // that highlight empty, so DrawForeground goes on to the marker.
    mDataDrag = true;
    update();
}

void ZDataHeaderTable::dragMoveEvent(QGraphicsSceneDragDropEvent *event) {
    const QMimeData *mime = event->mimeData();
    if (!mime)
        return;
    if (mime->hasFormat(ColumnDragInfo::sMimeTypeName)) {
        event->setDropAction(Qt::MoveAction);
        const int insertion = FindColumnMoveInsertion(event->pos());
        // Has to be emptied, because a highlight left over from before would make DrawForeground
        // return ahead of the marker.
        mDropHighlight = QRectF();
        // If the data carries no image the cast yields a null QImage, which DrawForeground skips.
        mDragImage = qvariant_cast<QImage>(mime->imageData());
        // An insertion of -1 is stored as it is; DrawForeground then draws no marker.
        ShowMarker(insertion, event->pos());
    } else if (ZDataToken::IsConstantOrDataMeasurementType(*mime)) {
        event->setDropAction(Qt::CopyAction);
        int edge = -1;
        // Near a column edge the token is to go between columns and the marker shows where;
        // elsewhere it is aimed at the column under the pointer, which is highlighted. dropEvent
        // makes the same distinction, so the picture matches the outcome.
        if (IsOverColumnEdge(event->pos(), edge)) {
            mDropHighlight = QRectF();
            mDragImage = QImage();
            ShowMarker(edge, event->pos());
        } else {
            HideMarker();
            const Cell cell = FindCellHitBy(event->pos());
            mDropHighlight = cell.mColumn >= 0 ? GetColumnBounds(cell.mColumn) : QRectF();
        }
    }
    update();
    event->accept();
}

void ZDataHeaderTable::dragLeaveEvent(QGraphicsSceneDragDropEvent *) {
    // With this flag off DrawForeground ignores the drop highlight, so the rectangle itself need
    // not be emptied to vanish.
    mDataDrag = false;
    HideMarker();
    update();
}

void ZDataHeaderTable::dropEvent(QGraphicsSceneDragDropEvent *event) {
    const QMimeData *mime = event->mimeData();
    if (mime && mime->hasFormat(ColumnDragInfo::sMimeTypeName)) {
        // Worked out afresh from the drop position instead of taken from the marker. The insertion
        // may equal the column count, which moves the block behind the last column.
        const int insertion = FindColumnMoveInsertion(event->pos());
        ColumnDragInfo info;
        const int columns = GetColumnCount();
        // Only a block of existing columns moves in front of an existing place.
        if (insertion != -1 && info.LoadFromMimeData(*mime) && info.mFirst >= 0 && info.mFirst <= info.mLast &&
            info.mLast < columns && insertion <= columns)
            OnColumnsDropped(info.mFirst, info.mLast, insertion);
    } else if (mime && ZDataToken::IsConstantOrDataMeasurementType(*mime)) {
        ZDataToken token;
        if (token.LoadFromMimeData(*mime)) {
            int edge = -1;
            if (IsOverColumnEdge(event->pos(), edge)) {
                OnDataTokenDropped(token, edge, false);
            } else {
                const Cell cell = FindCellHitBy(event->pos());
                if (cell.mColumn >= 0)
                    OnDataTokenDropped(token, cell.mColumn, true);
            }
        }
        mDataDrag = false;
    }
    // Runs for every kind of data and also after a drop that changed nothing, so neither marker
    // nor highlight is left on the header.
    mDropHighlight = QRectF();
    mDataDrag = false;
    HideMarker();
    update();
    event->accept();
}

// Empty in this class. dropEvent passes true when the token landed on the given column and false
// when it landed at that column edge.
void ZDataHeaderTable::OnDataTokenDropped(ZDataToken &, int, bool) {}

// Also empty here. RestoreColumnMemento calls it only when it had to put the object back into the
// cell, not when the object had stayed in place.
void ZDataHeaderTable::OnDataSetCellObjectRestored(int, QObject *) {}

// ---- mementos ----

std::unique_ptr<ZTableSupport::ColumnMemento> ZDataHeaderTable::CreateColumnMemento(int column) {
    // Records the raw pointers and clears the matching owner flags, so that removing the column
    // does not delete what the memento still needs. The loan ends in RestoreColumnMemento or
    // ReleaseColumnMemento.
    auto memento = std::make_unique<ZDataHeaderMemento>(column);
    memento->mRunPicker = GetColumnRunPicker(column);
    memento->mMeasurementPicker = GetColumnMeasurementPicker(column);
    memento->mCellObject = GetCellObject(kDataSetRow, column);
    // They stay in place until the column goes; the memento holds them from now on.
    if (memento->mRunPicker)
        SetOwnsCellWidget(kDataSetRow, column, false);
    if (memento->mMeasurementPicker)
        SetOwnsCellWidget(kMeasurementRow, column, false);
    if (memento->mCellObject)
        SetOwnsCellObject(kDataSetRow, column, false);
    return memento;
}

void ZDataHeaderTable::ReleaseColumnMemento(ZTableSupport::ColumnMemento *memento, bool discard) {
    auto *header = dynamic_cast<ZDataHeaderMemento *>(memento);
    // A null memento or one of another type is ignored.
    if (!header)
        return;
    if (!discard) {
        // Not used: the section holds what it lent again.
        const int column = header->mColumn;
        // Ownership goes back only if the cell still holds the very same picker. If the cell has
        // been given another one, its flag must not be changed on behalf of the old.
        if (header->mRunPicker && GetColumnRunPicker(column) == header->mRunPicker)
            SetOwnsCellWidget(kDataSetRow, column, true);
        if (header->mMeasurementPicker && GetColumnMeasurementPicker(column) == header->mMeasurementPicker)
            SetOwnsCellWidget(kMeasurementRow, column, true);
        if (header->mCellObject && GetCellObject(kDataSetRow, column) == header->mCellObject)
            SetOwnsCellObject(kDataSetRow, column, true);
        header->mRunPicker = nullptr;
        header->mMeasurementPicker = nullptr;
        header->mCellObject = nullptr;
        return;
    }
    // The column is gone for good, so the memento's contents are deleted here; deleting null does
    // nothing. Resetting the pointers afterwards keeps a second release from deleting them twice.
    delete header->mCellObject;
    delete header->mMeasurementPicker;
    delete header->mRunPicker;
    header->mCellObject = nullptr;
    header->mMeasurementPicker = nullptr;
    header->mRunPicker = nullptr;
}

void ZDataHeaderTable::RestoreColumnMemento(ZTableSupport::ColumnMemento *memento, bool restoreInput) {
    // The base class goes first because the code below checks the column index against the current
    // count and reads the column's input. If the index is out of range the memento keeps its
    // pointers, and a later release still finds them.
    ZTableSection::RestoreColumnMemento(memento, restoreInput);
    auto *header = dynamic_cast<ZDataHeaderMemento *>(memento);
    if (!header || header->mColumn < 0 || header->mColumn >= GetColumnCount())
        return;
    const int column = header->mColumn;
    const unsigned input = GetAttachedDataInputForColumn(column).mInputIndex;

    QObject *object = GetCellObject(kDataSetRow, column);
    // The same object still in its cell means the column was never taken apart, so restoring just
    // sets the owner flag again.
    if (object == header->mCellObject) {
        if (object)
            SetOwnsCellObject(kDataSetRow, column, true);
    } else if (header->mCellObject) {
        // The cell got another object in the meantime. It is deleted only if the section owns it,
        // and before SetCellObject replaces the pointer to it.
        if (object && GetStoredCellInfo(kDataSetRow, column).mOwnsObject)
            delete object;
        SetCellObject(kDataSetRow, column, header->mCellObject, true);
        OnDataSetCellObjectRestored(column, header->mCellObject);
    }
    header->mCellObject = nullptr;

    // Treats both pickers like the cell object: one still in place gets its owner flag back, and
    // otherwise the kept one replaces whatever the cell holds now.
    for (int row : {kDataSetRow, kMeasurementRow}) {
        ZDataSelectorGraphicsItem *kept = row == kDataSetRow ? header->mRunPicker : header->mMeasurementPicker;
        QGraphicsWidget *current = GetCellWidget(row, column);
        if (current == kept) {
            if (kept)
                SetOwnsCellWidget(row, column, true);
        } else if (kept) {
            if (current && GetStoredCellInfo(row, column).mOwnsWidget)
                delete current;
            // The column's input index may differ from the one at removal, so the kept picker is
            // bound to the current one before it goes into the cell.
            kept->SetDataBundle(input, mBundle);
            SetCellWidget(row, column, kept, true);
            if (row == kDataSetRow) {
                // OnLinkColumnsAboutToBeRemoved hid the picker, so its visibility is set anew by
                // the same rule as in InsertNewColumnData. The measurement picker below is shown
                // without a condition.
                kept->setVisible(!HidesRunPicker(input) && IsDataSetRowShown());
                CheckFitRowHeightToContent(kDataSetRow);
            } else {
                kept->show();
                CheckFitRowHeightToContent(kMeasurementRow);
            }
        }
    }
    // The section holds the pickers again. With the pointers reset, a later release of this
    // memento, even with discard, has nothing left to delete.
    header->mRunPicker = nullptr;
    header->mMeasurementPicker = nullptr;
}

// The header writes nothing to the element, and Open accordingly reads nothing back.
void ZDataHeaderTable::Save(QDomElement &) {}

void ZDataHeaderTable::Open(QDomElement &) {}
