/*
 * Shows the runs of a measurement as a row of named, coloured boxes in a graphics scene, where
 * they can be activated, compared, renamed and deleted. A new run is first noted by the data set
 * event and becomes an item at the next paint, while a deletion takes its item out when the event
 * arrives. The selection holds run keys, which switch between run and calculation data sets with
 * mUsingCalculations, and changes to it are mostly reported to the listener. Painting and hit
 * testing compute the same boxes from the stored text widths, mFirstVisible and mOverflow, so
 * widths must be measured again after a name or font changes.
 */
#include "app/pages/SpectrometerRunLegend.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/controller/ISpectrometerController.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/pages/ISpectrometerPageOwner.h"
#include "app/pages/ISpectrometerRunLegendListener.h"
#include "app/shell/SpectrometerShellServices.h"

#include "gui/foundation/IGUIAppearance.h"
#include "gui/foundation/ZColorHelper.h"

#include "base/core/IExperimentControl.h"
#include "base/core/IWorkspace.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/ZResourceManager.h"
#include "base/xml/DomUtils.h"
#include "data/core/IRepository.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/ZDataSet.h"
#include "data/storage/ZDataSetDeletedEventArgs.h"

#include <QCursor>
#include <QDomElement>
#include <QFontMetrics>
#include <QGraphicsSceneMouseEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegExpValidator>
#include <QStyleOptionGraphicsItem>
#include <QSvgRenderer>
#include <QTextCursor>
#include <QTimerEvent>

#include <algorithm>

namespace {

using MeasurementRef = ZData::IDataMeasurement &;
using AddedDelegate = ZTwoArgDelegate<SpectrometerRunLegend, SpectrometerRunLegend, MeasurementRef,
                                      ZData::ZDataSetAddedEventArgs &>;
using DeletedDelegate = ZTwoArgDelegate<SpectrometerRunLegend, SpectrometerRunLegend, MeasurementRef,
                                        ZData::ZDataSetDeletedEventArgs &>;

// Element names shared by Save and Open. A changed name would make the legends in existing
// documents open empty.
const QString kRunLegend = QStringLiteral("RunLegend");
const QString kRunItems = QStringLiteral("RunItems");
const QString kRunItem = QStringLiteral("RunItem");

// OnDataSetAdded ignores data sets of other groups.
constexpr unsigned kRunGroup = 1;
// The icons' life in ticks of 100 ms: they start to fade at tick 39, after 3.9 seconds, and are
// gone at tick 50, after 5 seconds.
constexpr int kTickMs = 100;
constexpr int kFadeTick = 39;
constexpr int kLastTick = 50;
constexpr int kComparisonTool = SpectrometerTypes::ComparisonDisplayTool;

const QColor kActiveFill(67, 127, 192);
const QColor kLightPen(225, 225, 225);
const QColor kDarkPen(0, 102, 176);
const QColor kPlainPen(100, 100, 100);

QString LoadString(unsigned id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

// A missing or malformed attribute gives a null uuid, which Open takes as a run to skip.
ExperimentUID ReadUuid(const QDomElement &element, const QString &name) {
    const QUuid uuid(element.attribute(name));
    return ExperimentUID(uuid);
}

// A decimal attribute; the fallback when it is missing or no number.
int ReadInt(const QDomElement &element, const QString &name, int fallback) {
    bool ok = false;
    // Parsed as 64 bits so that a number too large for int is clamped and not taken for a bad one:
    // 3000000000 becomes 2147483647, while "abc" gives the fallback.
    const qlonglong value = element.attribute(name).trimmed().toLongLong(&ok);
    if (!ok)
        return fallback;
    return int(std::clamp<qlonglong>(value, INT_MIN, INT_MAX));
}

// The legend's font for a painter's font: its point size grown by scale - 1.
QFont ScaledFont(const QFont &painterFont, int scale) {
    // At scale 3 a 10 point font becomes 12 points. A font set in pixels reports a point size of
    // -1 and is left as it is.
    QFont font = painterFont;
    if (scale > 1 && font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() + scale - 1);
    return font;
}

}  // namespace

// ---- the name editor ----

SpectrometerTextEditor::SpectrometerTextEditor(QGraphicsItem *parent)
    : ZTextItemWidget(parent, false) {}

// The base class handles the key first and the text is cut afterwards, so pasted text is limited
// as well. The cut is made at the end: a letter typed into the middle of a full name pushes out
// the last one.
void SpectrometerTextEditor::keyPressEvent(QKeyEvent *event) {
    const int before = textCursor().position();
    ZTextItemWidget::keyPressEvent(event);
    const QString text = toPlainText();
    if (text.size() <= MaxLength)
        return;
    setPlainText(text.left(MaxLength));
    QTextCursor cursor = textCursor();
    // Replacing the text loses the cursor's place. It returns to where it stood before the key, or
    // to the end of the shortened text if that is nearer.
    cursor.setPosition(std::min(before, MaxLength));
    setTextCursor(cursor);
}

// Tells input methods the same limit that keyPressEvent enforces, since composed text need not
// arrive as key presses.
QVariant SpectrometerTextEditor::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImMaximumTextLength)
        return MaxLength;
    return ZTextItemWidget::inputMethodQuery(query);
}

// Draws the document itself, without the base class, to get the legend's own text and selection
// colours.
void SpectrometerTextEditor::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    const QRectF bounds = boundingRect();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPen frame(kActiveFill, 2);
    // A cosmetic pen stays 2 pixels wide at whatever scale the view has. The rectangle is drawn 1
    // inside the bounds to leave room for half the stroke.
    frame.setCosmetic(true);
    painter->setPen(frame);
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(bounds.adjusted(1, 1, -1, -1), 3, 3);
    // Set after the frame is drawn; it keeps long text from running over the neighbouring boxes.
    painter->setClipRect(bounds);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, kActiveFill);
    context.palette.setColor(QPalette::HighlightedText, kActiveFill);
    context.palette.setColor(QPalette::Highlight, Qt::white);
    const QTextCursor cursor = textCursor();
    // Left unset, the position stays at its default of -1, which draws no cursor.
    if (hasFocus() && isEnabled())
        context.cursorPosition = cursor.position();
    if (cursor.hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = cursor;
        selection.format.setForeground(kActiveFill);
        selection.format.setBackground(Qt::white);
        context.selections.append(selection);
    }
    document()->documentLayout()->draw(painter, context);
    painter->restore();
}

// ---- construction ----

SpectrometerRunLegend::SpectrometerRunLegend(ISpectrometerRunLegendListener *listener,
                                             SpectrometerTypes::MeasurementType measurementType, int runKind,
                                             QGraphicsItem *parent, Qt::WindowFlags flags)
    : QGraphicsWidget(parent, flags)
    , mListener(listener)
    , mMeasurementType(measurementType)
    , mRunKind(runKind) {
    const int scale = SpectrometerServices::ScaleFactor();
    mRenameIcon = new QSvgRenderer(ZResourceManager::GetPathToIconResource(QStringLiteral("editNameTool.svg")), this);
    mDeleteIcon = new QSvgRenderer(ZResourceManager::GetPathToIconResource(QStringLiteral("deleteTool.svg")), this);
    const QSizeF preferred = preferredSize();
    // The picture at its own size times the scale factor, centred in the preferred size. The paint
    // code takes over the size of this rectangle and moves the centre to the icon's circle.
    auto centred = [&](QSvgRenderer *renderer) {
        const QSizeF size = QSizeF(renderer->defaultSize()) * scale;
        return QRectF(QPointF((preferred.width() - size.width()) / 2, (preferred.height() - size.height()) / 2), size);
    };
    mRenameIconRect = centred(mRenameIcon);
    mDeleteIconRect = centred(mDeleteIcon);
    setAcceptHoverEvents(true);
    if (IGUIAppearance *appearance = IGUIAppearance::Instance())
        mFont = appearance->GetMediumFont();
    // The paint code compares the painter's font with this one and measures the names again when
    // they differ.
    mMeasuredFont = mFont;
}

SpectrometerRunLegend::~SpectrometerRunLegend() {
    if (mIconTimer)
        killTimer(mIconTimer);
    // The delegates hold a pointer to this legend, so they must be off the measurements before it
    // is gone.
    UnsubscribeFromRunEvents();
    // As a child item the editor would be deleted by the base class, after the legend's own
    // members. Deleting it here lets it go while they still exist.
    delete mEditor;
    mEditor = nullptr;
}

// ---- the measurement and its events ----

ZData::IDataMeasurement *SpectrometerRunLegend::Measurement() const {
    // Looked up by its id on each call and not kept as a pointer, so callers have to cope with
    // null, for instance when no measurement was set or there is no repository.
    if (mMeasurementID.IsNull())
        return nullptr;
    ZData::IRepository *repository = ZData::Repository();
    return repository ? repository->GetDataMeasurement(mMeasurementID) : nullptr;
}

// Points the legend at another measurement. The items stay, but their widths depend on the
// measurement's names and are taken again.
void SpectrometerRunLegend::SetDataSource(const ZDataToken &token) {
    UnsubscribeFromRunEvents();
    mMeasurementID = token.GetDataSourceID();
    SubscribeToRunEvents();
    MeasureItems();
    update();
}

void SpectrometerRunLegend::SubscribeToRunEvents() {
    // Makes a repeated call harmless: without it a second subscription would add the same
    // delegates again and each event would be handled twice.
    UnsubscribeFromRunEvents();
    ZData::IRepository *repository = ZData::Repository();
    if (!repository)
        return;
    QList<ExperimentUID> sources{mMeasurementID};
    // Absorbance runs are recorded together with their transmittance partner, whose runs count too.
    if (mMeasurementType == SpectrometerTypes::AbsorbanceMeasurement) {
        if (ISpectrometerController *controller = SpectrometerServices::Controller()) {
            const ExperimentUID partner =
                controller->GetMeasurementDataToken(SpectrometerTypes::TransmittanceMeasurement, false).GetDataSourceID();
            if (!partner.IsNull() && partner != mMeasurementID)
                sources.append(partner);
        }
    }
    for (const ExperimentUID &id : std::as_const(sources)) {
        ZData::IDataMeasurement *measurement = id.IsNull() ? nullptr : repository->GetDataMeasurement(id);
        if (!measurement)
            continue;
        measurement->DataSetAddedEvent.AddDelegate(AddedDelegate(this, &SpectrometerRunLegend::OnDataSetAdded));
        measurement->DataSetRemovedEvent.AddDelegate(DeletedDelegate(this, &SpectrometerRunLegend::OnDataSetDeleted));
        // Noted once both delegates are on, so that UnsubscribeFromRunEvents visits just the
        // measurements that have them, even if mMeasurementID has changed by then.
        mSubscribed.append(id);
    }
}

void SpectrometerRunLegend::UnsubscribeFromRunEvents() {
    ZData::IRepository *repository = ZData::Repository();
    for (const ExperimentUID &id : std::as_const(mSubscribed)) {
        // A measurement already gone took our delegates with it.
        ZData::IDataMeasurement *measurement = repository ? repository->GetDataMeasurement(id) : nullptr;
        if (!measurement)
            continue;
        // The delegates are not stored but built again from the same object and method. A change
        // to the ones in SubscribeToRunEvents has to be made here too.
        measurement->DataSetAddedEvent.RemoveDelegate(AddedDelegate(this, &SpectrometerRunLegend::OnDataSetAdded));
        measurement->DataSetRemovedEvent.RemoveDelegate(
            DeletedDelegate(this, &SpectrometerRunLegend::OnDataSetDeleted));
    }
    mSubscribed.clear();
}

void SpectrometerRunLegend::OnDataSetAdded(ZData::IDataMeasurement &measurement, ZData::ZDataSetAddedEventArgs &args) {
    if (unsigned(args.GetDataGroup()) != kRunGroup)
        return;
    // While a document opens, the items come from its saved legend through Open, so no run is
    // noted here. The colour below is assigned in both cases.
    if (!SpectrometerServices::IsOpeningDocument())
        mPendingRun = args.GetDataGroupNumber();
    if (ISpectrometerController *controller = SpectrometerServices::Controller())
        controller->AssignNextRunColor(measurement, measurement.GetDataInfo(args.GetDataSetID()), mMeasurementType,
                                       mRunKind);
    // The item is made at the next paint: the run's parameters are written after its data set.
    update();
}

// Turns the noted run into an item, makes it the active one and tells the listener. It is called
// from the paint code before any box is computed, so the new box shows in that same paint. 0 means
// that no run is waiting.
void SpectrometerRunLegend::AddPendingRun() {
    if (mPendingRun == 0)
        return;
    const unsigned run = mPendingRun;
    // Cleared before the work, so a run whose group cannot be found is dropped and not tried again
    // at each paint.
    mPendingRun = 0;
    IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
    ExperimentUID group;
    if (!helper || !helper->GetRunGroupID(run, mMeasurementType, mRunKind, group))
        return;
    // A run already listed (its data set announced twice) keeps its one box.
    for (const Item &item : mItems)
        if (item->mRunDataSetID == group)
            return;
    auto item = std::make_unique<SpectrometerRunItem>();
    item->mRunNumber = run;
    item->mRunDataSetID = group;
    // The calculation has to be filled in before the item is activated below: with calculations in
    // use its id is the item's key.
    if (mUsingCalculations || mMeasurementType > SpectrometerTypes::TimeIntensityMeasurement)
        FillCalculation(*item);
    // UpdateOverflow and EnsureActiveVisible below add up stored widths, so the new item needs its
    // own before them.
    MeasureItem(*item);
    mItems.push_back(std::move(item));
    // A new run ends the comparison: the selection shrinks to the active run, and the page's tool
    // button is unchecked to match. SetActiveItem below then moves the selection on to the new
    // run.
    if (mComparisonMode) {
        ToggleComparisonMode();
        if (ISpectrometerPageOwner *owner = SpectrometerServices::PageOwner())
            owner->SetDisplayToolChecked(SpectrometerTypes::DisplayToolsType(kComparisonTool), false);
    }
    // The hint 1 says that an item was added. If the row overflowed before, it still does, and
    // nothing is computed.
    UpdateOverflow(1, false);
    const int index = GetItemCount() - 1;
    SetActiveItem(index, false);
    EnsureActiveVisible();
    if (!mListener)
        return;
    // Finds the run that came before this one: the highest number below its own. With runs 1, 3
    // and 5 listed and 4 added, that is 3. Without a lower one the listener gets run 0 and an id
    // left at its default.
    ExperimentUID previousSet;
    unsigned previousRun = 0;
    for (const Item &other : mItems) {
        if (other->mRunNumber < run && other->mRunNumber >= previousRun && other.get() != mItems.back().get()) {
            previousRun = other->mRunNumber;
            previousSet = other->mRunDataSetID;
        }
    }
    mListener->RunAdded(group, run, previousSet, previousRun);
}

// Takes a deleted run out of the row, the selection and the active place. A data set that belongs
// to no item is ignored.
void SpectrometerRunLegend::OnDataSetDeleted(ZData::IDataMeasurement &measurement,
                                             ZData::ZDataSetDeletedEventArgs &args) {
    const ExperimentUID id = args.GetDataSetID();
    int index = -1;
    for (int i = 0; i < GetItemCount(); ++i) {
        if (mItems[size_t(i)]->mRunDataSetID == id) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    // The old active index, the run number and the key are read before the item is erased, as the
    // steps after it still need them.
    const int active = mActiveIndex;
    const unsigned run = mItems[size_t(index)]->mRunNumber;
    const ExperimentUID key = RunKey(*mItems[size_t(index)]);
    // The open editor belongs to the run that goes. It is closed without writing the typed name,
    // while the item is still there for the width computations.
    if (mEditing && index == active)
        FinishEditing();
    mItems.erase(mItems.begin() + index);
    // The active index follows its run when an earlier run goes.
    if (index < active)
        mActiveIndex = active - 1;
    if (mFirstVisible >= GetItemCount())
        mFirstVisible = std::max(0, GetItemCount() - 1);
    // The hint -1 says that an item went. A row that fitted before still fits, so there is work
    // just for an overflowing one.
    if (mOverflow)
        UpdateOverflow(-1, false);
    // The listener hears of the deselection before another run is activated below, so it does not
    // see the deleted run next to its successor.
    const int position = mSelection.indexOf(key);
    if (position >= 0) {
        RemoveFromSelection(position);
        if (mListener)
            mListener->RunSelectionChanged(mMeasurementID, key, run, false, false);
    }
    // Compared with the old index: if the active run itself went, the last one left takes over. If
    // runs 0 to 3 were listed and the active run 1 goes, index 2 becomes active.
    if (index == active || mActiveIndex >= GetItemCount()) {
        if (mItems.empty()) {
            mActiveIndex = -1;
            HideItemIcons();
            // With no run left, the page owner is told which tab lost its runs. Run kind 1 has no
            // such call.
            int tab = 0;
            ISpectrometerPageOwner *owner = SpectrometerServices::PageOwner();
            if (owner && SpectrometerTypes::GetTabForMeasurementType(mMeasurementType, tab)) {
                if (mRunKind == 0)
                    owner->OnTimeRunsOfTabRemoved(tab);
                else if (mRunKind == 2)
                    owner->OnSolutionRunsOfTabRemoved(tab);
            }
        } else {
            SetActiveItem(GetItemCount() - 1, false);
        }
    }
    if (mRunKind == 1 || mRunKind == 2) {
        // The measurement has already let the set go: only the event still holds it.
        if (ISpectrometerController *controller = SpectrometerServices::Controller())
            controller->OnRunDataSetDeleted(measurement, args.GetDataSet(), mRunKind);
    }
    update();
}

// ---- items, keys and the selection ----

ExperimentUID SpectrometerRunLegend::RunKey(const SpectrometerRunItem &item) const {
    // The id under which the selection and the listener know a run. It depends on
    // mUsingCalculations, so keys collected before that flag changes must be translated, as
    // SetUsingCalculations does.
    return mUsingCalculations ? item.mCalculationDataSetID : item.mRunDataSetID;
}

int SpectrometerRunLegend::FindItemByKey(const ExperimentUID &key) const {
    for (int i = 0; i < GetItemCount(); ++i)
        if (RunKey(*mItems[size_t(i)]) == key)
            return i;
    return -1;
}

// The list keeps the order in which runs were selected and the set holds their uuids. Both must
// change together, so add and remove entries through this method and RemoveFromSelection.
void SpectrometerRunLegend::AppendToSelection(const ExperimentUID &key) {
    mSelection.append(key);
    mSelectedSet.insert(key.GetUuid());
}

void SpectrometerRunLegend::RemoveFromSelection(int position) {
    const ExperimentUID key = mSelection.takeAt(position);
    // The list can hold a key twice, for example when two runs share one calculation data set
    // after SetUsingCalculations. The set gives the key up with its last entry.
    if (!mSelection.contains(key))
        mSelectedSet.remove(key.GetUuid());
}

// If the controller has no calculation for the run, the ids in the item stay as they were.
void SpectrometerRunLegend::FillCalculation(SpectrometerRunItem &item) {
    ISpectrometerController *controller = SpectrometerServices::Controller();
    ZDataToken calculation;
    if (controller && controller->GetConcentrationCalculationToken(mSolutionRun, item.mRunNumber, calculation)) {
        item.mCalculationDataSourceID = calculation.GetDataSourceID();
        item.mCalculationDataSetID = calculation.GetDataSetID();
    }
}

// Stores the width of the run's name. The layout adds up these stored widths, so this must follow
// a change of the name or of mFont.
void SpectrometerRunLegend::MeasureItem(SpectrometerRunItem &item) {
    item.UpdateWidth(Measurement(), QFontMetrics(mFont));
}

void SpectrometerRunLegend::MeasureItems() {
    ZData::IDataMeasurement *measurement = Measurement();
    const QFontMetrics metrics(mFont);
    for (Item &item : mItems)
        item->UpdateWidth(measurement, metrics);
}

void SpectrometerRunLegend::ClearItems() {
    // Closing the editor computes the overflow from the items, so it comes before they are
    // cleared. The selection and the indexes are left to the caller.
    if (mEditing)
        FinishEditing();
    mItems.clear();
}

// Makes a run the active one and brings the selection in line: in comparison mode the run joins
// the selection, otherwise it becomes the selection. An index out of range changes nothing.
// Repainting is left to the caller.
void SpectrometerRunLegend::SetActiveItem(int index, bool withIcons) {
    if (index < 0 || index >= GetItemCount())
        return;
    const ExperimentUID key = RunKey(*mItems[size_t(index)]);
    if (mIconTimer) {
        killTimer(mIconTimer);
        mIconTimer = 0;
    }
    // Set before the selecting below, because SelectItem compares with it to tell the listener
    // whether the run is the active one.
    mActiveIndex = index;
    // A comparison read by Open for run kind 0 waits until a run is activated. This run is
    // selected first, then ToggleComparisonMode adds the others.
    if (mPendingComparisonMode) {
        mPendingComparisonMode = false;
        SelectItem(index);
        ToggleComparisonMode();
    } else if (mComparisonMode) {
        SelectItem(index);
    }
    // DeselectAllExcept returns true when nothing stayed selected, which means that this run was
    // not in the selection yet and still has to be added.
    if (!mComparisonMode && DeselectAllExcept(key))
        SelectItem(index);
    if (mListener)
        mListener->RunActivated(mItems[size_t(index)]->mRunNumber);
    // The icons appear after a click on a box. A run made active by code shows none, and the timer
    // of the run before was stopped above.
    if (withIcons)
        StartIconTimer();
    mIconsShown = withIcons;
}

// Adds a run to the selection and reports it. A run already selected is reported again if it is
// the active one, so that the listener learns of its new role; otherwise the call does nothing.
void SpectrometerRunLegend::SelectItem(int index) {
    if (index < 0 || index >= GetItemCount())
        return;
    const SpectrometerRunItem &item = *mItems[size_t(index)];
    const ExperimentUID key = RunKey(item);
    if (!IsSelected(key))
        AppendToSelection(key);
    else if (index != mActiveIndex)
        return;
    if (mListener)
        mListener->RunSelectionChanged(mUsingCalculations ? item.mCalculationDataSourceID : ExperimentUID(), key,
                                       item.mRunNumber, true, index == mActiveIndex);
}

bool SpectrometerRunLegend::DeselectAllExcept(const ExperimentUID &key) {
    // Runs from the end, so taking an entry out does not shift the positions still to be visited.
    for (int position = mSelection.size() - 1; position >= 0; --position) {
        const ExperimentUID removed = mSelection[position];
        if (removed == key)
            continue;
        RemoveFromSelection(position);
        if (!mListener)
            continue;
        // The run behind a key may no longer be listed. It is then reported with run number 0.
        const int index = FindItemByKey(removed);
        const SpectrometerRunItem *item = index >= 0 ? mItems[size_t(index)].get() : nullptr;
        mListener->RunSelectionChanged(item && mUsingCalculations ? item->mCalculationDataSourceID : ExperimentUID(),
                                       removed, item ? item->mRunNumber : 0, false, false);
    }
    // True means that the given key was not selected either. Callers then select the run they want
    // to keep.
    return mSelection.isEmpty();
}

// Turning the comparison on adds the other runs to the active one; turning it off leaves just the
// active one. With no active run there is nothing to select or keep, and only the flag changes.
void SpectrometerRunLegend::ToggleComparisonMode() {
    if (mActiveIndex < 0) {
        mComparisonMode = !mComparisonMode;
    } else if (mComparisonMode) {
        if (DeselectAllExcept(RunKey(*mItems[size_t(mActiveIndex)])))
            SelectItem(mActiveIndex);
        mComparisonMode = false;
    } else {
        for (int i = 0; i < GetItemCount(); ++i)
            if (i != mActiveIndex)
                SelectItem(i);
        mComparisonMode = true;
    }
    update();
}

// The experiment is marked as modified here and not in ToggleComparisonMode, which also runs when
// a new run ends the comparison or a saved one is restored.
void SpectrometerRunLegend::SetComparisonMode(bool on) {
    if (mComparisonMode != on) {
        ToggleComparisonMode();
        SpectrometerServices::SetExperimentModified(); // the user's comparison, saved with the legend
    }
}

// Activates the first item with this run number, without icons. A number that is not listed leaves
// the legend as it is.
void SpectrometerRunLegend::ActivateRun(unsigned run) {
    for (int i = 0; i < GetItemCount(); ++i) {
        if (mItems[size_t(i)]->mRunNumber == run) {
            SetActiveItem(i, false);
            update();
            return;
        }
    }
}

bool SpectrometerRunLegend::GetActiveRunKey(ExperimentUID &runKey) const {
    // With no valid active index the caller's variable is left untouched, so the result must be
    // checked first.
    if (mActiveIndex < 0 || mActiveIndex >= GetItemCount())
        return false;
    runKey = RunKey(*mItems[size_t(mActiveIndex)]);
    return true;
}

bool SpectrometerRunLegend::GetActiveRunNumber(unsigned &run) const {
    if (mActiveIndex < 0 || mActiveIndex >= GetItemCount())
        return false;
    run = mItems[size_t(mActiveIndex)]->mRunNumber;
    return true;
}

void SpectrometerRunLegend::GetSelectedRuns(QList<ExperimentUID> &dataSources, QList<ExperimentUID> &dataSets) const {
    // This list is replaced while dataSources is appended to. The entries of the two match by
    // position only if the caller hands in an empty dataSources.
    dataSets = mSelection;
    for (const ExperimentUID &key : mSelection) {
        if (!mUsingCalculations) {
            dataSources.append(mMeasurementID);
            continue;
        }
        const int index = FindItemByKey(key);
        dataSources.append(index >= 0 ? mItems[size_t(index)]->mCalculationDataSourceID : ExperimentUID());
    }
}

// Lists the data behind the selected runs, in the order of the items and not in that of the
// selection. The source and the data set at the same position belong together, and both lists are
// appended to.
void SpectrometerRunLegend::GetSelectedRunSources(QList<ExperimentUID> &dataSources, QList<ExperimentUID> &dataSets,
                                                  int &layout) const {
    ISpectrometerController *controller = SpectrometerServices::Controller();
    auto standard = [controller](int type) {
        return controller ? controller->GetMeasurementDataToken(SpectrometerTypes::MeasurementType(type), false)
                                .GetDataSourceID()
                          : ExperimentUID();
    };
    // Fixed by the run kind and the measurement type before the items are looked at. It is 3 for
    // time absorbance, 2 for other runs of kind 0 and for absorbance runs of kind 2, and 1
    // otherwise.
    layout = 1;
    if (mRunKind == 0)
        layout = mMeasurementType == SpectrometerTypes::TimeAbsorbanceMeasurement ? 3 : 2;
    else if (mRunKind == 2 && mMeasurementType == SpectrometerTypes::AbsorbanceMeasurement)
        layout = 2;
    for (const Item &item : mItems) {
        if (!IsSelected(RunKey(*item)))
            continue;
        const ExperimentUID set = item->mRunDataSetID;
        auto add = [&](const ExperimentUID &source, const ExperimentUID &dataSet) {
            dataSources.append(source);
            dataSets.append(dataSet);
        };
        // The calculation is added only where the item has one, so layout is the highest number of
        // entries per run, not a fixed one. With layout 3 and two selected runs, one of them
        // without a calculation, the lists get 3 + 2 = 5 entries.
        if (mRunKind == 0) {
            if (layout == 3) {
                add(standard(SpectrometerTypes::TimeAbsorbanceMeasurement), set);
                add(standard(SpectrometerTypes::TimeTransmittanceMeasurement), set);
            } else {
                add(mMeasurementID, set);
            }
            if (!item->mCalculationDataSourceID.IsNull())
                add(item->mCalculationDataSourceID, item->mCalculationDataSetID);
        } else if (layout == 2) {
            add(standard(SpectrometerTypes::AbsorbanceMeasurement), set);
            add(standard(SpectrometerTypes::TransmittanceMeasurement), set);
        } else {
            add(mMeasurementID, set);
        }
    }
}

// Switches the kind of key and translates the selection, so the same runs stay selected in the
// same order. The listener is not told. A key that matches no item is kept unchanged.
void SpectrometerRunLegend::SetUsingCalculations(bool on) {
    if (on == mUsingCalculations)
        return;
    for (int position = 0; position < mSelection.size(); ++position) {
        const ExperimentUID key = mSelection[position];
        for (const Item &item : mItems) {
            const ExperimentUID &from = on ? item->mRunDataSetID : item->mCalculationDataSetID;
            if (from == key) {
                mSelection[position] = on ? item->mCalculationDataSetID : item->mRunDataSetID;
                break;
            }
        }
    }
    // The set has to be built anew, as the keys were exchanged in the list without going through
    // AppendToSelection.
    mSelectedSet.clear();
    for (const ExperimentUID &key : std::as_const(mSelection))
        mSelectedSet.insert(key.GetUuid());
    mUsingCalculations = on;
}

// Chooses the kind of key by the source type of the token now shown. Types without a case of their
// own go back to the runs' own data sets.
void SpectrometerRunLegend::SlotTokenSourceTypeChange(ZDataToken newToken) {
    ISpectrometerController *controller = SpectrometerServices::Controller();
    switch (int(newToken.GetDataSourceType())) {
    case 1001:
        // Calculations are used here only if the token comes from the known concentration data.
        SetUsingCalculations(controller &&
                             newToken.GetDataSourceID() == controller->GetKnownConcentrationDataToken(0).GetDataSourceID());
        break;
    case 1007: {
        QVector<unsigned> runs;
        QVector<ZDataToken> tokens;
        // Without tokens for this solution run the kind of key stays as it is.
        if (!controller || !controller->GetSolutionRunCalculationTokens(mSolutionRun, runs, tokens))
            break;
        for (int i = 0; i < runs.size() && i < tokens.size(); ++i) {
            // Tries the item at the same position first and searches by run number if the two
            // lists are ordered differently. A token whose run is not listed is passed over.
            SpectrometerRunItem *target = nullptr;
            if (i < GetItemCount() && mItems[size_t(i)]->mRunNumber == runs[i])
                target = mItems[size_t(i)].get();
            for (int j = 0; !target && j < GetItemCount(); ++j)
                if (mItems[size_t(j)]->mRunNumber == runs[i])
                    target = mItems[size_t(j)].get();
            if (target) {
                target->mCalculationDataSourceID = tokens[i].GetDataSourceID();
                target->mCalculationDataSetID = tokens[i].GetDataSetID();
            }
        }
        // Comes after the loop because the selection is translated to the calculation ids that
        // were just filled in.
        SetUsingCalculations(true);
        break;
    }
    default:
        SetUsingCalculations(false);
        break;
    }
}

// Fills the legend with the time runs of a solution run. Called with the number it already has, it
// reads the list again and keeps the active position; with another number it activates the run
// with the highest number.
void SpectrometerRunLegend::SetSolutionRun(unsigned solutionRun) {
    // The old selection is reported as gone while the old items still exist, so FindItemByKey can
    // still supply run numbers and calculation sources.
    while (!mSelection.isEmpty()) {
        const ExperimentUID key = mSelection.last();
        RemoveFromSelection(mSelection.size() - 1);
        if (!mListener)
            continue;
        const int index = FindItemByKey(key);
        const SpectrometerRunItem *item = index >= 0 ? mItems[size_t(index)].get() : nullptr;
        mListener->RunSelectionChanged(item && mUsingCalculations ? item->mCalculationDataSourceID : ExperimentUID(),
                                       key, item ? item->mRunNumber : 0, false, false);
    }
    // Kept for the case that the same solution run is loaded again.
    const int oldActive = mActiveIndex;
    ClearItems();
    const unsigned previous = mSolutionRun;
    mSolutionRun = solutionRun;
    ISpectrometerController *controller = SpectrometerServices::Controller();
    QVector<unsigned> runs;
    QList<ExperimentUID> groups;
    if (controller && controller->GetSolutionRunTimeRuns(solutionRun, runs, groups)) {
        int latest = -1;
        QSet<QUuid> listed;
        // Walks both lists as far as the shorter one reaches and leaves out null and repeated
        // groups, so one group gets one box.
        for (int i = 0; i < runs.size() && i < groups.size(); ++i) {
            if (groups[i].IsNull() || listed.contains(groups[i].GetUuid()))
                continue;
            listed.insert(groups[i].GetUuid());
            auto item = std::make_unique<SpectrometerRunItem>();
            item->mRunNumber = runs[i];
            item->mRunDataSetID = groups[i];
            if (previous == solutionRun || mUsingCalculations)
                FillCalculation(*item);
            mItems.push_back(std::move(item));
            if (mComparisonMode)
                SelectItem(GetItemCount() - 1);
            // Remembers the place of the highest run number: for runs 3, 7 and 5 that is index 1.
            if (latest < 0 || runs[i] > mItems[size_t(latest)]->mRunNumber)
                latest = GetItemCount() - 1;
        }
        mActiveIndex = -1;
        if (!mItems.empty()) {
            if (previous == solutionRun && oldActive >= 0 && oldActive < GetItemCount())
                SetActiveItem(oldActive, false);
            else
                SetActiveItem(latest, false);
            // The overflow is computed from the widths, so the new items are measured first. The
            // reset scrolls back to the start and then brings the active run into view if the row
            // is too long.
            MeasureItems();
            UpdateOverflow(0, true);
        } else {
            mOverflow = false;
            mFirstVisible = 0;
        }
    } else {
        // The controller has no list for this solution run: the legend is empty, so the
        // comparison, the scroll place and the active index go as well.
        mComparisonMode = false;
        mOverflow = false;
        mFirstVisible = 0;
        mActiveIndex = -1;
    }
    // The legend follows the run a page shows: looking at a page changes no experiment.
    update();
}

void SpectrometerRunLegend::OnRunNameChanged(const ExperimentUID &dataSource, const ExperimentUID &, unsigned run) {
    // Names are read from mMeasurementID, so a change elsewhere does not concern these boxes. The
    // new name can be longer or shorter, hence the check for overflow.
    if (mUsingCalculations || dataSource != mMeasurementID)
        return;
    for (Item &item : mItems)
        if (item->mRunNumber == run)
            MeasureItem(*item);
    UpdateOverflow(0, false);
    update();
}

// ---- saving and opening ----

void SpectrometerRunLegend::Save(QDomElement &parent) {
    // Writes the state that Open reads back. Run numbers are not stored, as Open takes them from
    // the measurement, and neither is the order of the selection: each run just carries its own
    // mark.
    QDomDocument document = parent.ownerDocument();
    QDomElement element = document.createElement(kRunLegend);
    element.setAttribute(QStringLiteral("EUID"), mMeasurementID.GetUuid().toString());
    element.setAttribute(QStringLiteral("ItemIndexOffset"), QString::number(mFirstVisible));
    element.setAttribute(QStringLiteral("ActiveItemIndex"), QString::number(mActiveIndex));
    element.setAttribute(QStringLiteral("SolutionRunNumber"), QString::number(mSolutionRun));
    // The spelling of this attribute is part of the saved format. Open reads it in the same form,
    // so it cannot be corrected in one place alone.
    DomUtils::WriteBool(element, QStringLiteral("ComparsionMode"), mComparisonMode);
    DomUtils::WriteBool(element, QStringLiteral("UsingCalculations"), mUsingCalculations);
    if (!mItems.empty()) {
        QDomElement items = document.createElement(kRunItems);
        for (const Item &item : mItems) {
            QDomElement runItem = document.createElement(kRunItem);
            runItem.setAttribute(QStringLiteral("DataSetID"), item->mRunDataSetID.GetUuid().toString());
            DomUtils::WriteBool(runItem, QStringLiteral("Selected"), IsSelected(RunKey(*item)));
            items.appendChild(runItem);
        }
        element.appendChild(items);
    }
    parent.appendChild(element);
}

// Replaces the legend's content with the one saved under the given element. The runs come from the
// document, but each is checked against the measurement, and the saved indexes are fitted to the
// runs that remain.
void SpectrometerRunLegend::Open(QDomElement &parent) {
    const QDomElement element = parent.firstChildElement(kRunLegend);
    HideItemIcons();
    ClearItems();
    // A document's selection replaces ours: keys of the runs before would never be drawn or cleared.
    mSelection.clear();
    mSelectedSet.clear();
    if (!element.isNull()) {
        // The events of the old measurement are dropped before its id is replaced. The new ones
        // are taken on once the items are in place.
        UnsubscribeFromRunEvents();
        mMeasurementID = ReadUuid(element, QStringLiteral("EUID"));
        mFirstVisible = ReadInt(element, QStringLiteral("ItemIndexOffset"), 0);
        mActiveIndex = ReadInt(element, QStringLiteral("ActiveItemIndex"), -1);
        mSolutionRun = unsigned(std::max(0, ReadInt(element, QStringLiteral("SolutionRunNumber"), 0)));
        DomUtils::ReadBool(element, QStringLiteral("UsingCalculations"), mUsingCalculations);
        ZData::IDataMeasurement *measurement = Measurement();
        QSet<QUuid> listed;
        const QDomElement items = element.firstChildElement(kRunItems);
        for (QDomElement runItem = items.firstChildElement(kRunItem); !runItem.isNull();
             runItem = runItem.nextSiblingElement(kRunItem)) {
            const ExperimentUID id = ReadUuid(runItem, QStringLiteral("DataSetID"));
            if (id.IsNull() || listed.contains(id.GetUuid()))
                continue;
            ZData::IDataInfo *info = measurement ? measurement->GetDataInfo(id) : nullptr;
            // A run the measurement no longer has would be a box nobody can delete.
            if (measurement && !info)
                continue;
            listed.insert(id.GetUuid());
            auto item = std::make_unique<SpectrometerRunItem>();
            item->mRunDataSetID = id;
            // Without a measurement the saved run is still listed, with number 0.
            item->mRunNumber = info ? info->GetDataGroupNumber() : 0;
            mItems.push_back(std::move(item));
            bool selected = false;
            if (DomUtils::ReadBool(runItem, QStringLiteral("Selected"), selected) && selected) {
                AppendToSelection(id);
                // If no active run was saved, the first selected one takes that place.
                if (mActiveIndex == -1)
                    mActiveIndex = GetItemCount() - 1;
            }
        }
        // Indexes from the file are kept within the items read.
        const int count = GetItemCount();
        // With 3 items a saved active index of 7 becomes 2 and a negative one becomes -1, meaning
        // none.
        mActiveIndex = count == 0 || mActiveIndex < 0 ? -1 : std::min(mActiveIndex, count - 1);
        mFirstVisible = count == 0 ? 0 : std::clamp(mFirstVisible, 0, count - 1);
        MeasureItems();
        SubscribeToRunEvents();
        bool comparison = false;
        // For run kind 0 the comparison is held back until SetActiveItem is called, which then
        // selects the runs and reports them to the listener. Other kinds take the flag as it is.
        if (DomUtils::ReadBool(element, QStringLiteral("ComparsionMode"), comparison)) {
            if (mRunKind == 0)
                mPendingComparisonMode = comparison;
            else
                mComparisonMode = comparison;
        }
        // A saved scroll place above 0 is taken to mean that the row overflowed. If UpdateOverflow
        // agrees, it leaves the place alone; if the boxes now fit, it goes back to the first run.
        mOverflow = mFirstVisible > 0;
        UpdateOverflow(0, false);
    } else {
        // No element: the legend is empty, and no index may point past it.
        mActiveIndex = -1;
        mFirstVisible = 0;
        mOverflow = false;
    }
    // A run noted before the document was opened must not be added to its items.
    mPendingRun = 0;
    update();
}

// ---- layout ----

int SpectrometerRunLegend::ItemWidth(int index) const {
    // During a rename the box is as wide as the editor, so the boxes after it move along while the
    // name grows. Otherwise 16 are added to the text for the colour mark, which ends 15 from the
    // box's left edge.
    if (mEditing && index == mActiveIndex)
        return mEditorWidth;
    return mItems[size_t(index)]->mTextWidth + 16;
}

// The left edge of an item's slot, with item first at the start of the row. A slot begins with a
// gap for one icon and the box follows it. At scale 1 the first slot is at 5, or at 47 with the
// arrows; a box 60 wide puts the next slot 102 further on.
double SpectrometerRunLegend::SlotX(int index, int first, bool arrows) const {
    const int scale = SpectrometerServices::ScaleFactor();
    const int gap = 32 * scale;
    const int arrow = 20 * scale;
    const double width = size().width();
    if (layoutDirection() != Qt::RightToLeft) {
        double x = 5 + (arrows ? 2 * arrow + 2 : 0);
        for (int j = first; j < index; ++j)
            x += ItemWidth(j) + gap + 10;
        // Items before the first visible one get places beyond the edge where the row starts,
        // which lets EnsureActiveVisible test whether they are out of view.
        for (int j = index; j < first; ++j)
            x -= ItemWidth(j) + gap + 10;
        return x;
    }
    auto step = [&](int j) {
        return mEditing && j == mActiveIndex ? mEditorWidth + gap + 10 : ItemWidth(j) + gap + 15;
    };
    // Right to left, the row is laid out from the right edge. At scale 1, with a width of 400, a
    // box of 60 and no arrows, the slot is at 261 and the box runs from 293 to 353.
    double x = width - ItemWidth(index) - gap - 10 - 5 - gap - (arrows ? 2 * arrow + 2 : 0);
    for (int j = first; j < index; ++j)
        x -= step(j);
    for (int j = index; j < first; ++j)
        x += step(j);
    return x;
}

QRectF SpectrometerRunLegend::BoxAt(int index, int first, bool arrows) const {
    // Adds the icon gap to the slot and leaves 5 free above and below. The first item and the
    // arrows are parameters, so that other scroll places can be tried without changing the legend.
    const int gap = 32 * SpectrometerServices::ScaleFactor();
    return QRectF(SlotX(index, first, arrows) + gap, 5, ItemWidth(index), size().height() - 10);
}

QRectF SpectrometerRunLegend::GetItemBox(int index) const {
    // An empty rectangle contains no point, so hit tests on a wrong index simply fail.
    if (index < 0 || index >= GetItemCount())
        return {};
    return BoxAt(index, mFirstVisible, mOverflow);
}

// The square beside a box, on its left if leading is set, otherwise on its right. At scale 1, with
// the slot at 5 and a box from 37 to 97, the squares run from 4 to 36 and from 99 to 131, which
// ends before the next box at 139.
QRectF SpectrometerRunLegend::IconSquare(int index, bool leading) const {
    if (index < 0 || index >= GetItemCount())
        return {};
    const int gap = 32 * SpectrometerServices::ScaleFactor();
    const QRectF box = GetItemBox(index);
    const double slot = box.left() - gap;
    const double frameRight = slot - 1 + 2 * gap + ItemWidth(index) + 3;
    const double y = box.top() + (box.height() - gap) / 2;
    return QRectF(leading ? slot - 1 : frameRight - gap, y, gap, gap);
}

// Left to right, renaming is on the left of the box and deleting on the right; right to left they
// change places.
QRectF SpectrometerRunLegend::GetRenameIconRect(int index) const {
    return IconSquare(index, layoutDirection() != Qt::RightToLeft);
}

QRectF SpectrometerRunLegend::GetDeleteIconRect(int index) const {
    return IconSquare(index, layoutDirection() == Qt::RightToLeft);
}

// Both arrows stand side by side where the row starts. At scale 1 they cover 0 to 20 and 22 to 42,
// which is the room SlotX leaves free. Right to left they end at the right edge.
QRectF SpectrometerRunLegend::GetArrowRect(int which) const {
    const double side = 20 * SpectrometerServices::ScaleFactor();
    const double width = size().width();
    const double y = (size().height() - side) / 2;
    double x;
    if (layoutDirection() != Qt::RightToLeft)
        x = which == 0 ? 0 : side + 2;
    else
        x = which == 0 ? width - 2 * side - 2 : width - side;
    return QRectF(x, y, side, side);
}

int SpectrometerRunLegend::ArrowHit(const QPointF &point) const {
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    for (int which = 0; which < 2; ++which) {
        // Clicks are taken a little beside the drawn squares.
        const QRectF area = GetArrowRect(which).translated(rightToLeft ? -2 : 1, 0);
        if (area.contains(point))
            return which;
    }
    return -1;
}

// Decides whether the row needs the arrows. The hint is 1 after adding an item, -1 after removing
// one and 0 when widths may have changed either way; reset also forgets the scroll place.
void SpectrometerRunLegend::UpdateOverflow(int hint, bool reset) {
    if (reset) {
        mOverflow = false;
        mFirstVisible = 0;
    }
    if ((hint == 1 && mOverflow) || (hint == -1 && !mOverflow))
        return;
    bool overflow = false;
    if (!mItems.empty()) {
        // Measured unscrolled and without arrows, so the room the arrows take cannot change the
        // answer back and forth. At scale 1 with boxes of 60 the right edges are 97, 199, 301 and
        // 403, so a width of 400 overflows with the fourth.
        const QRectF last = BoxAt(GetItemCount() - 1, 0, false);
        overflow = layoutDirection() != Qt::RightToLeft ? last.right() > size().width() : last.left() < 47;
    }
    // Nothing changed, so the place the user scrolled to is kept.
    if (overflow == mOverflow)
        return;
    mOverflow = overflow;
    // When the row fits again the arrows go, so it must not stay scrolled: nobody could bring the
    // hidden runs back.
    if (!overflow)
        mFirstVisible = 0;
    else if (reset)
        EnsureActiveVisible();
    update();
}

// Scrolls just far enough to bring the active box into view. At scale 1, with a width of 400,
// boxes of 60 and index 4 active, its right edge goes from 547 over 445 to 343, so item 2 becomes
// the first.
void SpectrometerRunLegend::EnsureActiveVisible() {
    if (!mOverflow || mActiveIndex < 0 || mActiveIndex >= GetItemCount())
        return;
    const double width = size().width();
    const int last = GetItemCount() - 1;
    int first = mFirstVisible;
    // Computed anew at each call from the trial value of first, which the loops below change.
    auto box = [&] { return BoxAt(mActiveIndex, first, true); };
    if (layoutDirection() != Qt::RightToLeft) {
        if (box().right() > width) {
            // Stops at the active item itself, so a box wider than the legend is shown from its
            // start.
            while (box().right() > width && first < last && first < mActiveIndex)
                ++first;
        } else {
            while (box().left() < 0 && first > 0)
                --first;
        }
    } else {
        if (box().left() < 0) {
            while (box().left() < 0 && first < last && first < mActiveIndex)
                ++first;
        } else {
            while (box().right() > width && first > 0)
                --first;
        }
    }
    if (first != mFirstVisible) {
        mFirstVisible = first;
        update();
    }
}

// ---- painting ----

double SpectrometerRunLegend::GetIconOpacity() const {
    // Full until tick 39, then falling in steps of 1/12: 11/12 at tick 39 and 1/12 at tick 49. The
    // timer hides the icons at tick 50.
    return mTickCount >= kFadeTick ? (kLastTick - mTickCount) / 12.0 : 1.0;
}

bool SpectrometerRunLegend::CanDeleteActiveRun() const {
    // A run being recorded cannot be deleted. With no recording, or no controller to ask, deleting
    // is allowed.
    ISpectrometerController *controller = SpectrometerServices::Controller();
    unsigned recording = 0;
    if (!controller || !controller->GetRecordingRun(recording))
        return true;
    unsigned active = 0;
    return !GetActiveRunNumber(active) || active != recording;
}

// Besides drawing, this brings the legend up to date: it takes over the painter's font, closes an
// open editor for a snapshot and adds a waiting run. These steps come first because the boxes
// drawn below depend on them.
void SpectrometerRunLegend::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The names follow the font of what we paint on (a view's, a snapshot's), grown with the
    // scale factor; widths are measured again only when that font changes.
    if (painter->font() != mMeasuredFont) {
        mMeasuredFont = painter->font();
        mFont = ScaledFont(mMeasuredFont, SpectrometerServices::ScaleFactor());
        if (mEditor)
            mEditor->setFont(mFont);
        MeasureItems();
    }
    painter->setFont(mFont);
    // Printer-friendly colours (a snapshot): grey pens, white fills, no icons and no open editor.
    const bool plain = IWorkspace::sInstance && IWorkspace::sInstance->GetColorAppearance();
    // Saves the typed name, so the snapshot shows it in an ordinary box.
    if (plain && mEditing)
        SlotEditingAccepted();
    AddPendingRun();

    IGUIAppearance *appearance = IGUIAppearance::Instance();
    const QBrush background = appearance ? appearance->GetBackgroundBrush() : QBrush(QColor(0xE6, 0xE7, 0xE8));
    const QColor lightPen = plain ? kPlainPen : kLightPen;
    const QColor darkPen = plain ? kPlainPen : kDarkPen;
    const QBrush selectedFill = plain ? QBrush(Qt::white) : QBrush(kActiveFill);
    const double width = size().width();
    const double height = size().height();
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;

    if (mOverflow) {
        QPen pen(kDarkPen, 1);
        pen.setCosmetic(true);
        for (int which = 0; which < 2; ++which) {
            const QRectF square = GetArrowRect(which);
            painter->setPen(pen);
            painter->setBrush(kActiveFill);
            painter->drawRect(square);
            const QRectF inner = square.adjusted(2, 2, -2, -2);
            QPainterPath triangle;
            if (which == 0) {
                triangle.moveTo(inner.right(), inner.top());
                triangle.lineTo(inner.right(), inner.bottom());
                triangle.lineTo(inner.left(), inner.center().y());
            } else {
                triangle.moveTo(inner.left(), inner.top());
                triangle.lineTo(inner.left(), inner.bottom());
                triangle.lineTo(inner.right(), inner.center().y());
            }
            triangle.closeSubpath();
            painter->fillPath(triangle, background);
        }
    }

    ZData::IDataMeasurement *measurement = Measurement();
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    bool activeDrawn = false;
    // Starts at the first visible item, as those before it are scrolled out, and stops at the
    // first box past the edge, since the following ones lie even further out.
    for (int i = std::max(0, mFirstVisible); i < GetItemCount(); ++i) {
        const QRectF box = GetItemBox(i);
        if (!rightToLeft ? box.left() > width : box.right() < 0)
            break;
        // The editor is a child item and draws itself in this place.
        if (mEditing && i == mActiveIndex)
            continue;
        const SpectrometerRunItem &item = *mItems[size_t(i)];
        QString name;
        ZColor color(0xFF000000u);
        // A run whose name and colour cannot be read keeps its box, without a name and in black,
        // so the indexes still match what is on screen.
        if (!item.GetRunNameAndColor(measurement, name, color)) {
            name.clear();
            color = ZColor(0xFF000000u);
        }
        const bool active = i == mActiveIndex;
        const bool selected = IsSelected(RunKey(item));
        QPen pen;
        // The pen is cosmetic and counts in device pixels, so the active frame gets a wider one
        // where the pixel ratio is not 1.
        if (active)
            pen = QPen(lightPen, ratio != 1.0 ? 5 : 2);
        else if (selected)
            pen = QPen(lightPen, 1);
        else
            pen = QPen(darkPen, 1);
        pen.setCosmetic(true);
        painter->setPen(pen);
        painter->setBrush(active || selected ? selectedFill : background);
        painter->drawRoundedRect(box, 3, 3);
        painter->setPen(active && !plain ? QColor(Qt::white) : pen.color());
        // The name is centred in the part to the right of the colour mark and not in the whole
        // box.
        painter->drawText(box.adjusted(17, 0, 0, 0), Qt::AlignCenter, name);
        painter->setPen(QPen(Qt::white, 1));
        painter->setBrush(OpaqueColor(color));
        // The mark keeps 8 free above and below: the box is 10 lower than the legend and the mark
        // 16 lower than the box.
        painter->drawRect(QRectF(box.left() + 3, box.top() + 8, 12, height - 26));
        if (active)
            activeDrawn = true;
    }

    // The flag is set only if the active box was drawn, so the icons do not show for a run that is
    // scrolled away or being renamed.
    if (activeDrawn && mIconsShown && !plain) {
        // Set after the boxes, so only the icons fade. The restore at the end undoes it.
        painter->setOpacity(GetIconOpacity());
        auto drawIcon = [&](const QRectF &square, QSvgRenderer *renderer, const QRectF &pictureRect, int pressedValue) {
            const QRectF circle = square.adjusted(2, 2, -2, -2);
            painter->setPen(Qt::NoPen);
            painter->setBrush(mPressedIcon == pressedValue ? QColor(QStringLiteral("#0066B0")) : QColor(255, 255, 255, 140));
            painter->drawEllipse(circle);
            QRectF picture(QPointF(), pictureRect.size());
            picture.moveCenter(circle.center());
            renderer->render(painter, picture);
        };
        drawIcon(GetRenameIconRect(mActiveIndex), mRenameIcon, mRenameIconRect, 1);
        if (CanDeleteActiveRun())
            drawIcon(GetDeleteIconRect(mActiveIndex), mDeleteIcon, mDeleteIconRect, 2);
    }
    painter->restore();
}

// ---- mouse and timer ----

void SpectrometerRunLegend::mousePressEvent(QGraphicsSceneMouseEvent *event) {
    // An item has to accept the press to get the release, and it is the release that starts
    // renaming and deleting.
    event->accept();
    const QPointF point = event->pos();
    if (mOverflow) {
        const int hit = ArrowHit(point);
        if (hit >= 0) {
            // The left arrow goes back when the row runs left to right and forward when it runs
            // right to left.
            const bool back = (hit == 0) != (layoutDirection() == Qt::RightToLeft);
            // Each click scrolls by one run. At either end the click is used up without effect, so
            // it does not reach a box below.
            const int first = mFirstVisible + (back ? -1 : 1);
            if (first >= 0 && first < GetItemCount()) {
                mFirstVisible = first;
                HideItemIcons();
            }
            update();
            return;
        }
    }
    // The icons are tested before the boxes. A press just marks one for drawing.
    if (mIconsShown && mActiveIndex >= 0) {
        if (GetRenameIconRect(mActiveIndex).contains(point)) {
            mPressedIcon = 1;
            update();
            return;
        }
        if (GetDeleteIconRect(mActiveIndex).contains(point) && CanDeleteActiveRun()) {
            mPressedIcon = 2;
            update();
            return;
        }
    }
    const double width = size().width();
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    for (int i = std::max(0, mFirstVisible); i < GetItemCount(); ++i) {
        const QRectF box = GetItemBox(i);
        if (!rightToLeft ? box.left() > width : box.right() < 0)
            break;
        if (!box.contains(point))
            continue;
        // A click on the active run shows its icons again for the full time.
        if (i == mActiveIndex) {
            StartIconTimer();
            mIconsShown = true;
        } else {
            ISpectrometerController *controller = SpectrometerServices::Controller();
            unsigned recording = 0;
            // During a recording the active run cannot be changed by a click.
            if (!controller || !controller->GetRecordingRun(recording)) {
                SetActiveItem(i, true);
                SpectrometerServices::SetExperimentModified(); // the user chose another run
            }
        }
        break;
    }
    update();
}

void SpectrometerRunLegend::mouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    const QPointF point = event->pos();
    // The place of the release decides the action, and the delete check is repeated because a
    // recording may have begun since the press. mPressedIcon serves the drawing only.
    if (mIconsShown && mActiveIndex >= 0) {
        if (GetRenameIconRect(mActiveIndex).contains(point)) {
            mPressedIcon = 0;
            StartRenaming();
        } else if (GetDeleteIconRect(mActiveIndex).contains(point) && CanDeleteActiveRun()) {
            mPressedIcon = 0;
            DeleteRun();
        }
    }
    mPressedIcon = 0;
    update();
}

void SpectrometerRunLegend::mouseMoveEvent(QGraphicsSceneMouseEvent *) {}

void SpectrometerRunLegend::hoverEnterEvent(QGraphicsSceneHoverEvent *) {}

void SpectrometerRunLegend::hoverMoveEvent(QGraphicsSceneHoverEvent *event) {
    UpdateCursor(event->pos());
}

void SpectrometerRunLegend::hoverLeaveEvent(QGraphicsSceneHoverEvent *) {
    setCursor(Qt::ArrowCursor);
}

// Shows the hand where a click would do something, so a delete icon that is not offered keeps the
// arrow.
void SpectrometerRunLegend::UpdateCursor(const QPointF &point) {
    bool hand = false;
    if (mIconsShown && mActiveIndex >= 0)
        hand = GetRenameIconRect(mActiveIndex).contains(point) ||
               (GetDeleteIconRect(mActiveIndex).contains(point) && CanDeleteActiveRun());
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SpectrometerRunLegend::StartIconTimer() {
    if (mIconTimer)
        killTimer(mIconTimer);
    // Counting from 0 again gives the icons their full 5 seconds after each click.
    mTickCount = 0;
    mIconTimer = startTimer(kTickMs);
}

void SpectrometerRunLegend::HideItemIcons() {
    if (mIconTimer) {
        killTimer(mIconTimer);
        mIconTimer = 0;
    }
    mIconsShown = false;
    update();
}

void SpectrometerRunLegend::timerEvent(QTimerEvent *event) {
    // An id of 0 means that no icon timer runs. Ticks of other timers belong to the base class.
    if (event->timerId() != mIconTimer || mIconTimer == 0) {
        QGraphicsWidget::timerEvent(event);
        return;
    }
    ++mTickCount;
    if (mTickCount >= kLastTick) {
        HideItemIcons();
        return;
    }
    // Before the fade the icons look the same at each tick, so no repaint is asked for.
    if (mTickCount >= kFadeTick - 1)
        update();
}

// ---- renaming and deleting ----

void SpectrometerRunLegend::StartRenaming() {
    if (mActiveIndex < 0 || mActiveIndex >= GetItemCount())
        return;
    QString name;
    if (!mItems[size_t(mActiveIndex)]->GetRunName(Measurement(), name))
        return;
    HideItemIcons();
    // Made at the first rename and then kept: later renames reuse it, and FinishEditing just hides
    // it.
    if (!mEditor) {
        mEditor = new SpectrometerTextEditor(this);
        mEditor->setFont(mFont);
        mEditor->SetUndoRedoEnabled(false);
        mEditor->setAcceptHoverEvents(false);
        mEditor->SetAsEditor(true);
        mEditor->SetSingleLineEditor(true);
        mEditor->SetGrowWidth(true);
        mEditor->hide();
        // Square brackets are refused in a run's name.
        mEditor->SetValidator(new QRegExpValidator(QRegExp(QStringLiteral("[^\\[\\]]*")), mEditor));
        mEditor->setDefaultTextColor(kActiveFill);
    }
    const QRectF box = GetItemBox(mActiveIndex);
    // Set before mEditing, as ItemWidth returns this value for the active box from then on. It
    // equals the width the box had, so nothing jumps when the editor opens.
    mEditorWidth = mItems[size_t(mActiveIndex)]->mTextWidth + 16;
    mEditing = true;
    mEditor->setPlainText(name.left(SpectrometerTextEditor::MaxLength));
    QTextCursor cursor = mEditor->textCursor();
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // Selects the whole name so that typing replaces it. The cursor ends up at the right for a
    // left to right layout and at the start of the text for the other.
    cursor.movePosition(rightToLeft ? QTextCursor::End : QTextCursor::Start);
    cursor.movePosition(rightToLeft ? QTextCursor::Start : QTextCursor::End, QTextCursor::KeepAnchor);
    mEditor->setTextCursor(cursor);
    mEditor->setGeometry(box);
    mEditor->setPos(box.topLeft());
    // Connected once placed: the text and the box above are the start, not growth.
    mEditorConnections = {
        connect(mEditor, &ZTextItemWidget::EscapePressed, this, &SpectrometerRunLegend::SlotEditingCanceled),
        connect(mEditor, &ZTextItemWidget::EnterPressed, this, &SpectrometerRunLegend::SlotEditingAccepted),
        connect(mEditor, &ZTextItemWidget::EditingFinished, this, &SpectrometerRunLegend::SlotEditingAccepted),
        connect(mEditor, &ZTextItemWidget::DocumentPageSizeChanged, this, &SpectrometerRunLegend::SlotEditingSizeChanged),
    };
    mEditor->show();
    mEditor->setFocus();
    update();
}

// Writes the typed name to the run's data info, tells the listener and closes the editor. If the
// measurement or the data info is gone, the text is dropped and the editor closes all the same.
void SpectrometerRunLegend::SlotEditingAccepted() {
    if (!mEditing || mActiveIndex < 0 || mActiveIndex >= GetItemCount())
        return;
    SpectrometerRunItem &item = *mItems[size_t(mActiveIndex)];
    if (ZData::IDataMeasurement *measurement = Measurement()) {
        if (ZData::IDataInfo *info = measurement->GetDataInfo(item.mRunDataSetID)) {
            info->SetName(mEditor->toPlainText().left(SpectrometerTextEditor::MaxLength));
            if (mListener)
                mListener->RunRenamed(mMeasurementID, item.mCalculationDataSetID, item.mRunNumber);
            // The stored width still belongs to the old name. FinishEditing lays the row out with
            // the new one.
            MeasureItem(item);
            SpectrometerServices::SetExperimentModified();
        }
    }
    FinishEditing();
}

void SpectrometerRunLegend::SlotEditingCanceled() {
    FinishEditing();
}

// Lets a caller save an open edit before it goes on; without one it does nothing.
void SpectrometerRunLegend::AcceptPendingEdit() {
    if (mEditing)
        SlotEditingAccepted();
}

// Closes the editor for an accepted and for a cancelled edit alike. Saving is the caller's part
// and must come before.
void SpectrometerRunLegend::FinishEditing() {
    if (!mEditing)
        return;
    // The flag is cleared and the signals are disconnected before the focus is taken away. Losing
    // the focus could otherwise report the end of editing and save a name that the user had
    // cancelled.
    mEditing = false;
    for (const QMetaObject::Connection &connection : std::as_const(mEditorConnections))
        disconnect(connection);
    mEditorConnections.clear();
    if (mEditor) {
        mEditor->clearFocus();
        mEditor->hide();
    }
    // The box goes from the editor's width back to that of its text, which can change whether the
    // row fits.
    UpdateOverflow(0, false);
    update();
}

void SpectrometerRunLegend::SlotEditingSizeChanged(QSizeF size) {
    const int width = qRound(size.width());
    // The new width is stored before the geometry is set below, so a signal caused by that with
    // the same width ends here.
    if (!mEditor || width == mEditorWidth)
        return;
    const int growth = width - mEditorWidth;
    mEditorWidth = width;
    // Right to left the editor grows leftwards: its right edge stays. Moved through its geometry,
    // which its own growing reapplies after us (a bare position would be put back).
    if (layoutDirection() == Qt::RightToLeft) {
        // If the editor grows from 60 to 75, its left edge moves 15 to the left and the right edge
        // stays.
        const QRectF old = mEditor->geometry();
        mEditor->setGeometry(QRectF(old.topLeft() - QPointF(growth, 0), QSizeF(size.width(), old.height())));
    }
    update();
}

// Asks the user and then requests the deletion. The item is not removed here: that happens in
// OnDataSetDeleted, when the measurement reports the data set as gone.
void SpectrometerRunLegend::DeleteRun() {
    if (mActiveIndex < 0 || mActiveIndex >= GetItemCount())
        return;
    const SpectrometerRunItem &item = *mItems[size_t(mActiveIndex)];
    QString name;
    if (!item.GetRunName(Measurement(), name))
        return;
    // Copied because the item may no longer exist once the question has been shown. The reference
    // is not used after it.
    const ExperimentUID runSet = item.mRunDataSetID;
    const unsigned format = mRunKind == 2 ? 11087 : 11086;
    HideItemIcons();
    // An answer other than 1 leaves the run as it was, apart from the icons, which are already
    // hidden.
    if (SpectrometerWarningBox::Ask(LoadString(format).arg(name, 0, QLatin1Char(' ')), true) != 1)
        return;
    // The controller deals with what depends on the run while its data set is still there, so this
    // comes before the deletion.
    if (ISpectrometerController *controller = SpectrometerServices::Controller()) {
        if (mRunKind == 0)
            controller->RemoveTimeRunCalculation(runSet);
        else if (mRunKind == 2)
            controller->PrepareSolutionRunDeletion(runSet);
    }
    if (ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl())
        control->DeleteRun(runSet, false, ZData::DeleteRunReason::Enum(1));
}
