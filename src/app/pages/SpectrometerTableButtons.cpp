/*
 * Draws three icon buttons beside the rows of two tables and turns their clicks into a kept sample
 * or an added or removed row. A button carries its target as a table, row and column; the managing
 * class rewrites these as cells are selected, and the release handler reads them. What shows
 * depends on the recording state, the selected column, the number of rows and how far the table is
 * scrolled. The managing object must go before its scene is cleared, because its destructor still
 * reads the buttons.
 */
#include "app/pages/SpectrometerTableButtons.h"

#include "app/controller/ISpectrometerController.h"
#include "app/pages/ISpectrometerTableKeepWidgetListener.h"
#include "app/pages/SpectrometerTable.h"
#include "app/shell/SpectrometerShellServices.h"

#include "gui/foundation/IGUIAppearance.h"

#include "base/core/IExperimentControl.h"
#include "base/locale/ZResourceManager.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <initializer_list>

namespace {

constexpr double ButtonSize = 32;
const QColor ButtonBlue(0x00, 0x66, 0xB0);

}  // namespace

namespace {

QString IconName(SpectrometerTableButton::Kind kind) {
    switch (kind) {
    case SpectrometerTableButton::Keep:
        return QStringLiteral("acceptTool.svg");
    case SpectrometerTableButton::AddUnknown:
        return QStringLiteral("AddUnknown.svg");
    case SpectrometerTableButton::RemoveUnknown:
        return QStringLiteral("RemoveUnknown.svg");
    }
    return QString();
}

unsigned ToolTipID(SpectrometerTableButton::Kind kind) {
    switch (kind) {
    case SpectrometerTableButton::Keep:
        return 11069;  // "Keep Value"
    case SpectrometerTableButton::AddUnknown:
        return 11070;  // "Add Unknown Row"
    case SpectrometerTableButton::RemoveUnknown:
        return 11071;  // "Remove Unknown Row"
    }
    return 0;
}

}  // namespace

// The icon rectangle is the SVG's default size times the appearance's scale factor, at least 1: a
// 30 by 30 icon at factor 2 gives 60 by 60, starting at (1, 1) for Keep and at (0, 0) otherwise.
SpectrometerTableButton::SpectrometerTableButton(Kind kind, SpectrometerTable *table)
    : mTable(table)
    , mKind(kind)
    , mIcon(new QSvgRenderer(ZResourceManager::GetPathToIconResource(IconName(kind)), this)) {
    IGUIAppearance *appearance = IGUIAppearance::Instance();
    const int scale = appearance ? std::max(1, appearance->GetScaleFactor()) : 1;
    const QSizeF icon = QSizeF(mIcon->defaultSize()) * scale;
    // The keep ring leaves a pixel for its pen all round.
    mIconRect = QRectF(kind == Keep ? QPointF(1, 1) : QPointF(0, 0), icon);
    setToolTip(ZResourceManager::sInstance.LoadStringResource(ToolTipID(kind)));
    setFlag(ItemClipsToShape, true);
    setFlag(ItemClipsChildrenToShape, true);
    // mIconRect has to be set by now: setGeometry consults sizeHint, which reads it. A minimum
    // size above 32 wins, so a 40 pixel icon makes the button 42 wide.
    setGeometry(0, 0, ButtonSize, ButtonSize);
    SetHidden(true);
}

SpectrometerTableButton::~SpectrometerTableButton() = default;

// Keep lies at z 1 and the other two at 0.5, so Keep is on top where they overlap; hiding negates
// the value, for example 0.5 to -0.5.
void SpectrometerTableButton::SetHidden(bool hidden) {
    mHidden = hidden;
    setVisible(!hidden);
    const double z = mKind == Keep ? 1.0 : 0.5;
    setZValue(hidden ? -z : z);
}

QSizeF SpectrometerTableButton::sizeHint(Qt::SizeHint which, const QSizeF &constraint) const {
    if (which == Qt::MinimumSize || which == Qt::PreferredSize)
        return mIconRect.size() + QSizeF(2, 2);
    return QGraphicsWidget::sizeHint(which, constraint);
}

void SpectrometerTableButton::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    if (mKind == Keep) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(ButtonBlue);
        painter->setBrush(Qt::white);
        painter->drawEllipse(mIconRect);
    }
    mIcon->render(painter, mIconRect);
}

// Accepting the press makes the button the scene's mouse grabber; without it the release, where
// the work is done, would not arrive here.
void SpectrometerTableButton::mousePressEvent(QGraphicsSceneMouseEvent *event) {
    event->accept();
}

void SpectrometerTableButton::mouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    event->accept();
    switch (mKind) {
    case Keep:
        // The value goes to this button's table and row only, whatever the targets were before.
        if (ISpectrometerController *controller = SpectrometerServices::Controller())
            controller->UpdateManualSamplingTargets();
        if (ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl())
            control->KeepSample();
        if (mListener)
            mListener->OnKeepValue(mTable, mRow);
        break;
    case AddUnknown:
        if (mTable && mTable->IsUnknownsTable())
            mTable->AddRow();
        break;
    case RemoveUnknown:
        // mRow is -1 until a cell of the unknowns table has been selected, and nothing is removed
        // then.
        if (mTable && mTable->IsUnknownsTable() && mRow >= 0)
            mTable->RemoveRow(mRow);
        break;
    }
}

SpectrometerTableButtons::SpectrometerTableButtons(SpectrometerTable *standards, SpectrometerTable *unknowns,
                                                   ISpectrometerTableKeepWidgetListener *keepListener,
                                                   QGraphicsScene *scene)
    : mScene(scene)
    , mStandards(standards)
    , mUnknowns(unknowns) {
    mKeep = new SpectrometerTableKeepWidget(standards);
    mKeep->mListener = keepListener;
    mAdd = new SpectrometerTableAddUnknown(unknowns);
    mRemove = new SpectrometerTableRemoveUnknown(unknowns);
    for (SpectrometerTableButton *button : std::initializer_list<SpectrometerTableButton *>{mKeep, mAdd, mRemove})
        if (mScene)
            mScene->addItem(button);
}

SpectrometerTableButtons::~SpectrometerTableButtons() {
    // The buttons are the scene's, unless the scene let them go already.
    for (SpectrometerTableButton *button : std::initializer_list<SpectrometerTableButton *>{mKeep, mAdd, mRemove})
        if (mScene && button && button->scene() == mScene)
            delete button;
}

// Without an unknowns table the count stays 0, which the callers' test for fewer than 2 rows turns
// into a hidden remove button.
int SpectrometerTableButtons::UnknownRows() const {
    int rows = 0;
    if (mUnknowns)
        mUnknowns->GetRowCount(rows);
    return rows;
}

// Keep shows only while recording with column 1 selected. Remove is the reverse: hidden while
// recording, and also when a single row is left, so the last row stays.
void SpectrometerTableButtons::SetRecording(bool recording) {
    mKeep->SetHidden(!(mKeep->mColumn == 1 && recording));
    if (recording) {
        mRemove->SetHidden(true);
        return;
    }
    mRemove->SetHidden(UnknownRows() < 2);
    // Comes after SetHidden because it returns at once for a hidden button, and may switch off one
    // whose row is scrolled out of view.
    PositionRemoveButton();
}

// A mouse selection in either table moves the keep button to that table. Other selections change
// its row and column but leave its table, so the kept value still goes to the table last clicked.
void SpectrometerTableButtons::OnCellSelected(ISpectrometerTable *table, int row, int column, const QRectF &cell,
                                              bool byMouse, bool recording) {
    SpectrometerTable *reporting = table == mStandards ? mStandards : table == mUnknowns ? mUnknowns : nullptr;
    if (byMouse && reporting) {
        mKeep->mTable = reporting;
        mKeep->mRow = row;
        mKeep->mColumn = column;
        mKeep->setPos(cell.x() + cell.width() + 2, cell.y());
    } else {
        mKeep->mRow = row;
        mKeep->mColumn = column;
        QRectF own;
        // When the selection is in the other table, cell describes that one, so the button asks
        // its own table for the place of the same row instead.
        if (reporting == mKeep->mTable)
            mKeep->setPos(cell.x() + cell.width() + 2, cell.y());
        else if (mKeep->mTable && mKeep->mTable->GetCellRect(row, own))
            mKeep->setPos(own.right() + 2, own.y());
    }
    mKeep->SetHidden(!(column == 1 && recording));
    // The remove button follows selections of the unknowns table alone, whether or not they came
    // from the mouse.
    if (reporting && reporting == mUnknowns) {
        mRemove->mRow = row;
        mRemove->setPos(cell.x() + cell.width() + 2, cell.y());
        mRemove->SetHidden(recording || UnknownRows() < 2);
    }
}

// Returns true when the table is the unknowns table, even if the button ends up hidden for want of
// a complete row.
bool SpectrometerTableButtons::UpdateAddButton(ISpectrometerTable *table) {
    if (!mUnknowns || table != mUnknowns)
        return false;
    QRectF last;
    if (mUnknowns->GetLastCompleteRowRect(last)) {
        mAdd->setPos(0, last.y());
        mAdd->SetHidden(false);
    } else {
        mAdd->SetHidden(true);
    }
    return true;
}

// A new row hides the add button until UpdateAddButton finds a complete last row again.
void SpectrometerTableButtons::OnRowCountChanged(ISpectrometerTable *table, int count, bool added) {
    if (added)
        mAdd->SetHidden(true);
    if (table == mUnknowns) {
        if (count <= 1)
            mRemove->SetHidden(true);
        mUnknownRowCount = count;
    }
}

void SpectrometerTableButtons::OnSamplingTargetCleared(ISpectrometerTable *table) {
    if (table == mKeep->mTable)
        mKeep->SetHidden(true);
}

// With force, Keep and Add are moved even while hidden, so they stand right when shown later;
// Remove is placed only when it is not hidden.
void SpectrometerTableButtons::RepositionButtons(bool force) {
    QRectF rect;
    if ((force || !mKeep->IsHidden()) && mKeep->mTable && mKeep->mTable->GetRowRect(mKeep->mRow, rect))
        mKeep->setPos(rect.right() + 2, rect.y());
    if ((force || !mAdd->IsHidden()) && mUnknowns && mUnknowns->GetLastCompleteRowRect(rect))
        mAdd->setPos(0, rect.y());
    PositionRemoveButton();
}

void SpectrometerTableButtons::PositionRemoveButton() {
    if (mRemove->IsHidden() || mRemove->mRow < 0 || !mUnknowns)
        return;
    int first = 0, last = 0;
    // Uses setVisible rather than SetHidden, so IsHidden stays false and the button returns when
    // its row scrolls back: with rows 3 to 7 on view, a button for row 2 goes and comes back once
    // row 2 is among them.
    if (mUnknowns->GetVisibleRows(first, last) && (mRemove->mRow < first || mRemove->mRow > last)) {
        mRemove->setVisible(false);
        return;
    }
    QRectF rect;
    if (mUnknowns->GetRowRect(mRemove->mRow, rect)) {
        mRemove->setPos(rect.right() + 2, rect.y());
        mRemove->setVisible(true);
    }
}

bool SpectrometerTableButtons::GetKeepState(bool &onStandardsTable, int &row) const {
    if (!mKeep)
        return false;
    onStandardsTable = mKeep->mTable != mUnknowns;
    row = mKeep->mRow;
    return true;
}
