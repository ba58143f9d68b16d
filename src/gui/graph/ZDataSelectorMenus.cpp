// The menus of the data selector: built per click from the repository and the bundle; a choice is
// reported to the owner as a request signal.
#include "gui/graph/ZDataSelectorGraphicsItem.h"

#include "gui/foundation/ZViewSceneTransformer.h"
#include "gui/renderers/ZDataSymbolRenderer.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataSummary.h"
#include "data/core/ZUnitManager.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/ISensorMeasurement.h"
#include "data/measurements/UnitInfo.h"
#include "data/storage/IDataInfo.h"

#include "base/strings/QStringHelper.h"

#include <QApplication>
#include <QDebug>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSignalMapper>
#include <QSvgRenderer>
#include <QWidgetAction>

#include <cmath>

namespace {

using Self = ZDataSelectorGraphicsItem;
// Compared with a candidate's data source type in AddSimilarMeasurementToMenu; a match makes
// CreateDataSourceAction check whether the measurement still has a sensor.
constexpr int SensorMeasurementType = 1000;
// Runs of this data group are not offered as runs of their measurement.
constexpr int HiddenRunDataGroup = 1536;

// Renders the data set's SVG symbol into a pixmap of the given size. A run without a symbol, or
// whose symbol is not valid SVG, gets a null icon, so its menu entry shows text alone.
QIcon DataSetIcon(ZData::IDataInfo *info, const QSize &size) {
    ZDataSymbol *symbol = info->GetDataSetSymbol();
    if (!symbol)
        return QIcon();
    ZDataSymbolRenderer renderer(*symbol);
    QSvgRenderer *svg = renderer.GetSvgRenderer();
    if (!svg || !svg->isValid())
        return QIcon();
    QPixmap pixmap(size);
    // A new QPixmap starts with undefined pixels, and the symbol need not cover all of them.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    svg->render(&painter);
    return QIcon(pixmap);
}

} // namespace

// Cuts the mappers' outgoing connections before a menu is rebuilt. The run and the measurement
// menu both listen to mappedString of mChoiceMapper, with different slots: a connection left from
// the previous menu would send one choice to both, and a repeated one would send it twice.
void ZDataSelectorGraphicsItem::ClearMappers() {
    disconnect(mChoiceMapper, nullptr, nullptr, nullptr);
    disconnect(mSimilarMapper, nullptr, nullptr, nullptr);
}

// Runs one whole menu cycle: build the entries for the part under the mouse, let listeners add
// theirs, show the menu, then reset the hot part. PopulateMenu and AdjustMenuPosition both read
// mHotPart, so it must stay set until the menu has been dealt with.
void ZDataSelectorGraphicsItem::mousePressEvent(QGraphicsSceneMouseEvent *event) {
    // An ignored press goes on to whatever lies beneath the item. A menu that is still visible
    // also ends here, because rebuilding it would delete the actions it is showing.
    if (!mBundle || (mMenu && mMenu->isVisible()) || event->button() != Qt::LeftButton || mHotPart == NoPart ||
        mEditing || mPickingDisabled) {
        event->ignore();
        return;
    }
    mMenuOpen = true;
    PopulateMenu();
    // Emitted before the test for an empty menu, so entries that a directly connected handler adds
    // here can make an otherwise empty menu appear.
    emit AboutToShowMenu(this, mMenu);
    if (mMenu && !mMenu->actions().isEmpty()) {
        // The unit menu hangs from the unit text, the others from the whole item. For those the
        // left edge is held at 0 or more: an anchor starting at -4 opens its menu at 0.
        QRectF anchor = mHotPart == UnitPart ? GetUnitRect() : GetBoundingRect();
        if (mHotPart != UnitPart)
            anchor.setLeft(std::max(0.0, anchor.left()));
        const QPointF point(anchor.left(), mOrientation == Qt::Vertical ? anchor.top() : anchor.bottom());
        if (scene() && scene()->mouseGrabberItem() == this)
            ungrabMouse(); // the menu takes the mouse from here

        // The transformer gets the first chance to show the menu. Without one, or when it answers
        // false, the item shows the menu itself.
        ZViewSceneTransformer *transformer = ZViewSceneTransformer::Instance();
        if (!transformer || !transformer->DisplayMenu(this, mMenu, point))
            ShowMenu();
    }
    mMenuOpen = false;
    // A choice may have switched the item to editing; the hot part is then kept.
    if (!mEditing)
        mHotPart = NoPart;
    event->accept();
    update();
}

// Works out where the menu's top-left corner goes: below the anchor if the menu fits on the
// screen, otherwise above it. The rectangle is shifted by -pos() because ShowMenu passes the
// result through mapToParent, which adds pos() again for an item without a transform of its own.
// Change the two together.
QPointF ZDataSelectorGraphicsItem::AdjustMenuPosition() {
    QRectF r = mHotPart == UnitPart ? GetUnitRect() : GetBoundingRect();
    r.translate(-pos());
    if (ZViewSceneTransformer *transformer = ZViewSceneTransformer::Instance())
        r = transformer->TransformRectTo(this, r, ZViewSceneTransformer::ToGlobal);
    double x = std::round(r.left()), y = std::round(r.top());
    // The size hint stands in for the real height, which is not settled before the menu is shown.
    const double h = mMenu ? mMenu->sizeHint().height() : 0;
    QScreen *screen = QGuiApplication::screenAt(QPoint(static_cast<int>(x), static_cast<int>(y)));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. With no screen at all
    // the huge limit makes the menu open downwards.
    const double available = screen ? screen->availableGeometry().bottom() + 1 : 1e9;
    // With the anchor at y 1000, 20 high, a menu of 200 and a screen ending at 1080, 1220 is too
    // far down, so the menu starts at 800 and ends at the anchor's top.
    y = y + r.height() + h <= available ? y + r.height() : y - h;
    // In right-to-left layouts the right edges line up: an anchor at 100 that is 80 wide and a
    // menu of 120 give 60, and both end at 180.
    if (QApplication::layoutDirection() == Qt::RightToLeft && mMenu)
        x += r.width() - mMenu->sizeHint().width();
    return QPointF(x, y);
}

// QMenu::exec runs its own event loop and returns once the menu has closed, so a chosen action has
// already sent its request when this method returns.
void ZDataSelectorGraphicsItem::ShowMenu() {
    if (!mMenu)
        return;
    mMenuOpen = true;
    const QPoint at = mapToParent(AdjustMenuPosition()).toPoint();
    mMenu->exec(at);
    mMenuOpen = false;
}

// Rebuilds the menu from nothing for the current hot part. Any other part leaves it empty, and
// mousePressEvent then shows nothing unless a handler of AboutToShowMenu adds an entry.
void ZDataSelectorGraphicsItem::PopulateMenu() {
    if (!mMenu) {
        qWarning() << __FILE__ << __LINE__ << " - No menu is set on the data selector";
        return;
    }
    // The list is emptied and the owner asked to fill it again before any entry is made, since the
    // check marks of the similar measurements are read from it.
    mConnectedDataSources.clear();
    emit RequestConnectedDataSources(this);
    ClearMappers();
    // The submenu is kept from one menu to the next. It is taken out here, and AddExtraMenuOptions
    // puts it back when the measurement part was clicked.
    if (mSimilarMenu)
        mMenu->removeAction(mSimilarMenu->menuAction());
    mMenu->clear();
    switch (mHotPart) {
    case UnitPart:
        PopulateMenuWithUnits();
        break;
    case MeasurementPart:
        PopulateMenuWithMeasurements();
        break;
    case RunPart:
        PopulateMenuWithRuns();
        break;
    default:
        break;
    }
}

// Lists the runs of the measurement on the selector's input, with the current run checked. Each
// action is mapped to its run's id as text, which comes back to SlotChangeDataSet.
void ZDataSelectorGraphicsItem::PopulateMenuWithRuns() {
    ZData::IDataBundle2D *bundle = Bundle();
    if (!bundle) {
        qWarning() << __FILE__ << __LINE__ << " - Data Channel not set.";
        return;
    }
    // An input of -1 would become a huge unsigned number, so it is read as input 0 while the menu
    // is built.
    const unsigned input = static_cast<unsigned>(std::max(mInput, 0));
    ZData::IDataMeasurement *measurement = bundle->GetDataMeasurementAccess(input);
    if (!measurement)
        return;
    ZData::IDataInfo *currentInfo = bundle->GetInputDataInfo(input);
    // Without a current run the null id is compared.
    const ExperimentUID current = currentInfo ? currentInfo->GetDataSetID() : ZData::NullSetID;
    QList<ZData::IDataInfo *> sets;
    measurement->GetDataSetList(sets, ZData::DataSetFilter::Enum(5));
    for (ZData::IDataInfo *info : std::as_const(sets)) {
        if (!info) {
            qWarning() << __FILE__ << __LINE__ << " - Null found in data set list while building menu.";
            continue;
        }
        if (static_cast<int>(info->GetDataGroup()) == HiddenRunDataGroup)
            continue;
        QAction *action = mMenu->addAction(DataSetIcon(info, mIconSize), info->GetName());
        action->setCheckable(true);
        action->setChecked(info->GetDataSetID() == current);
        connect(action, &QAction::triggered, mChoiceMapper, qOverload<>(&QSignalMapper::map));
        mChoiceMapper->setMapping(action, info->GetDataSetID().ToString());
    }
    connect(mChoiceMapper, &QSignalMapper::mappedString, this, &Self::SlotChangeDataSet);
}

// Offers the units for the input. A list supplied from outside takes precedence and works even
// without a bundle; otherwise the data source names its valid units.
void ZDataSelectorGraphicsItem::PopulateMenuWithUnits() {
    ZData::IDataBundle2D *bundle = Bundle();
    const unsigned input = static_cast<unsigned>(std::max(mInput, 0));
    const int current = bundle ? bundle->GetCurrentUnitForInput(input) : -1;
    // A current unit of 0 leaves the menu empty, even with an external list. A missing bundle
    // gives -1 instead, so the external list is still offered then.
    if (current == 0)
        return;
    QList<ZData::UnitInfo> units = mExternalUnitList;
    if (units.isEmpty()) {
        if (!bundle) {
            qWarning() << __FILE__ << __LINE__ << " - Data Channel not set.";
            return;
        }
        // A custom unit offers no alternatives from the data source, so the menu stays empty.
        if (ZData::UnitType::IsCustomUnitType(ZData::UnitType::Enum(current)))
            return;
        if (ZData::IDataSource *source = InputSource())
            source->GetListOfValidUnits(units);
    }
    for (const ZData::UnitInfo &unit : std::as_const(units)) {
        QAction *action = mMenu->addAction(unit.mName);
        action->setCheckable(true);
        action->setChecked(unit.mUnitType == current);
        connect(action, &QAction::triggered, mChoiceMapper, qOverload<>(&QSignalMapper::map));
        mChoiceMapper->setMapping(action, static_cast<int>(unit.mUnitType));
    }
    // Units travel as integers through mappedInt, unlike runs and measurements, which use text
    // ids.
    connect(mChoiceMapper, &QSignalMapper::mappedInt, this, &Self::SlotDataUnitChanged);
}

// Walks a two-level summary, groups and then entries, and offers each entry that is itself a data
// source. Without a repository or a summary definition the menu stays empty.
void ZDataSelectorGraphicsItem::PopulateMenuWithMeasurements() {
    ZData::IRepository *repository = ZData::Repository();
    const ZDataSummaryDefinition *definition =
        mUseOwnSummaryDefinition ? mSummaryDefinition.get() : mExternalSummaryDefinition;
    if (!repository || !definition)
        return;
    ZDataSummary summary;
    repository->GetDataSummaryList(summary, *definition, DataSummaryFilter::VisibleOnly, ZData::DataSetFilter::Enum(1),
                                   ZData::GenericMeasurementType::Enum(mGenericTypeFilter),
                                   ZData::UnitType::Enum(mUnitFilter), {});
    ZData::IDataBundle2D *bundle = Bundle();
    const ZDataToken current =
        bundle ? bundle->GetDataTokenForInput(static_cast<unsigned>(std::max(mInput, 0))) : ZDataToken();
    for (int g = 0; g < summary.GetNumberOfChildren(); ++g) {
        ZDataSummary *group = summary.GetChildAtIndex(g);
        for (int e = 0; group && e < group->GetNumberOfChildren(); ++e) {
            ZDataSummary *entry = group->GetChildAtIndex(e);
            ZData::IDataSource *source = entry ? entry->GetDataSource() : nullptr;
            if (!source || entry->GetType() != ZDataSummaryType::DataSource)
                continue;
            QString name = source->GetLongName();
            // Qt reads a single ampersand in a menu text as the mark of a shortcut key; doubled,
            // it is shown as itself, so "R&D" must be passed as "R&&D".
            name.replace(QLatin1Char('&'), QStringLiteral("&&"));
            QAction *action = mMenu->addAction(
                QStringHelper::BuildMeasurementUnitName(name, source->GetDefaultUnitString(), mMultiLine, false));
            action->setCheckable(true);
            action->setChecked(source->GetDataSourceID() == current.GetDataSourceID());
            connect(action, &QAction::triggered, mChoiceMapper, qOverload<>(&QSignalMapper::map));
            mChoiceMapper->setMapping(action, source->GetDataSourceID().ToString());
        }
    }
    connect(mChoiceMapper, &QSignalMapper::mappedString, this, &Self::SlotChangeMeasurement);
}

// Turns the chosen id back into a data source and asks the owner for the change; the selector does
// not change the bundle here. The source is looked up again because the menu handed over an id
// only, and an id the repository no longer knows sends nothing.
void ZDataSelectorGraphicsItem::SlotChangeMeasurement(const QString &id) {
    ZData::IRepository *repository = ZData::Repository();
    if (!mBundle || !repository)
        return;
    ZData::IDataSource *source = repository->GetDataSource(ExperimentUID::FromString(id));
    if (!source || mInput == -1)
        return;
    // A named token is needed because the signal passes it by non-const reference.
    ZDataToken token = source->GetDataToken();
    emit UserRequestMeasurementChange(this, token);
}

void ZDataSelectorGraphicsItem::SlotDataUnitChanged(int unit) {
    emit UserRequestUnitChange(this, ZData::UnitType::Enum(unit));
}

// Asks for another run of the same measurement. The token is put together from the measurement and
// unit now on the input and the chosen run's id, so the run is the one part that differs.
void ZDataSelectorGraphicsItem::SlotChangeDataSet(const QString &id) {
    ZData::IDataBundle2D *bundle = Bundle();
    ZData::IRepository *repository = ZData::Repository();
    if (!bundle || !repository || mInput == -1)
        return;
    const unsigned input = static_cast<unsigned>(mInput);
    ZData::IDataMeasurement *measurement = bundle->GetDataMeasurementAccess(input);
    if (!measurement)
        return;
    ZDataToken token = repository->GetDataToken(measurement->GetDataSourceID(), ExperimentUID::FromString(id),
                                                bundle->GetCurrentUnitForInput(input));
    emit UserRequestRunChange(this, token);
}

// Puts the submenu of similar measurements at the top of the measurement menu. It has to run after
// PopulateMenu, which clears the menu and takes the submenu out. Both arguments are ignored in
// favour of the members.
void ZDataSelectorGraphicsItem::AddExtraMenuOptions(ZDataSelectorGraphicsItem *, QMenu *) {
    if (!mAddSimilarMeasurements || !mSimilarMenu || !mSimilarInnerMenu || mHotPart != MeasurementPart)
        return;
    PopulateAddSimilarMeasurements();
    ZData::IDataBundle2D *bundle = Bundle();
    const bool hasSource =
        bundle && mInput >= 0 && bundle->IsInputConnectedToDataSource(static_cast<unsigned>(mInput));
    // The submenu stays visible but disabled when the input has no data source or nothing similar
    // was found.
    mSimilarMenu->setEnabled(hasSource && !mSimilarInnerMenu->isEmpty());
    const QList<QAction *> actions = mMenu->actions();
    // An empty list has no first action to insert before.
    if (actions.isEmpty())
        mMenu->addMenu(mSimilarMenu);
    else
        mMenu->insertMenu(actions.first(), mSimilarMenu);
}

// Refills the inner menu with measurements that could share an axis with the current one.
// mSimilarAction is taken out of the submenu during the rebuild and added again at the end.
void ZDataSelectorGraphicsItem::PopulateAddSimilarMeasurements() {
    ZData::IDataBundle2D *bundle = Bundle();
    ZData::IRepository *repository = ZData::Repository();
    if (!bundle || !mSimilarInnerMenu || !repository)
        return;
    mSimilarMenu->removeAction(mSimilarAction);
    mSimilarInnerMenu->clear();
    const ZDataSummaryDefinition *definition =
        mUseOwnSummaryDefinition ? mSummaryDefinition.get() : mExternalSummaryDefinition;
    const unsigned input = static_cast<unsigned>(std::max(mInput, 0));
    ZData::IDataSource *current = bundle->GetDataSourceAccess(input);
    ZDataToken token = bundle->GetDataTokenForInput(input);
    if (definition && current) {
        ZDataSummary summary;
        repository->GetDataSummaryList(summary, *definition, DataSummaryFilter::VisibleOnly,
                                       ZData::DataSetFilter::Enum(1),
                                       ZData::GenericMeasurementType::Enum(mGenericTypeFilter),
                                       ZData::UnitType::Enum(mUnitFilter), {});
        for (int g = 0; g < summary.GetNumberOfChildren(); ++g) {
            ZDataSummary *group = summary.GetChildAtIndex(g);
            for (int e = 0; group && e < group->GetNumberOfChildren(); ++e) {
                ZDataSummary *entry = group->GetChildAtIndex(e);
                if (!entry)
                    continue;
                // The four container kinds hold data sources one level further down. Calculations
                // and plain data sources may also match by custom unit text; analysis objects and
                // experiment constants need convertible units.
                switch (entry->GetType()) {
                case ZDataSummaryType::AnalysisObject:
                case ZDataSummaryType::ExperimentConstants:
                case ZDataSummaryType::CalculationEquations:
                case ZDataSummaryType::CalculationConstants: {
                    const bool allowCustom = entry->GetType() == ZDataSummaryType::CalculationEquations ||
                                             entry->GetType() == ZDataSummaryType::CalculationConstants;
                    for (int c = 0; c < entry->GetNumberOfChildren(); ++c)
                        if (ZDataSummary *child = entry->GetChildAtIndex(c); child && child->GetDataSource())
                            AddSimilarMeasurementToMenu(current, child->GetDataSource(), token, allowCustom);
                    break;
                }
                case ZDataSummaryType::DataSource:
                    if (entry->GetDataSource())
                        AddSimilarMeasurementToMenu(current, entry->GetDataSource(), token, true);
                    break;
                default:
                    break;
                }
            }
        }
    }
    // The unique connection keeps a second fill, without ClearMappers in between, from reporting
    // one choice twice.
    connect(mSimilarMapper, &QSignalMapper::mappedString, this, &Self::SlotAddMeasurement, Qt::UniqueConnection);
    // One candidate is the measurement itself: nothing to add.
    if (mSimilarInnerMenu->actions().size() <= 1)
        mSimilarInnerMenu->clear();
    mSimilarMenu->addAction(mSimilarAction);
}

// A candidate qualifies in one of two ways: its default unit converts to the current one and the
// generic type is equal, or both units are custom and have the same text. Custom units are
// compared by their text alone, without regard to the generic type.
void ZDataSelectorGraphicsItem::AddSimilarMeasurementToMenu(ZData::IDataSource *current,
                                                            ZData::IDataSource *candidate, ZDataToken &currentToken,
                                                            bool allowCustomUnits) {
    if (!current || !candidate)
        return;
    const bool convertible = ZUnitManager::UnitsAreConvertable(current->GetDefaultUnit(), candidate->GetDefaultUnit()) &&
                             current->GetGenericMeasurementType() == candidate->GetGenericMeasurementType();
    const bool sameCustom = allowCustomUnits && ZData::UnitType::IsCustomUnitType(current->GetDefaultUnit()) &&
                            ZData::UnitType::IsCustomUnitType(candidate->GetDefaultUnit()) &&
                            current->GetDefaultUnitString() == candidate->GetDefaultUnitString();
    if (!convertible && !sameCustom)
        return;
    // The inner menu is the action's parent, so its clear() deletes the action at the next
    // rebuild.
    QAction *action = CreateDataSourceAction(candidate, currentToken, true,
                                             candidate->GetDataSourceType() == SensorMeasurementType,
                                             mSimilarInnerMenu);
    // Replaces the check mark CreateDataSourceAction has just set: in this menu the list of
    // connected sources alone decides.
    action->setChecked(mConnectedDataSources.contains(candidate->GetDataSourceID()));
    connect(action, &QAction::triggered, mSimilarMapper, qOverload<>(&QSignalMapper::map));
    // SlotAddMeasurement also uses this mapping backwards, to get from the id to the action.
    mSimilarMapper->setMapping(action, candidate->GetDataSourceID().ToString());
    mSimilarInnerMenu->addAction(action);
}

// Builds a checkable action for a data source, with its qualified name and, where wanted, its
// unit. It is checked if the token names the same source or the source is among the connected
// ones.
QAction *ZDataSelectorGraphicsItem::CreateDataSourceAction(ZData::IDataSource *source, const ZDataToken &token,
                                                           bool withQualifier, bool warnIfDisconnected,
                                                           QObject *parent) {
    // The name mask starts at 4; a qualifier adds 1 and a symbol adds 8, so a source that shows
    // both is named with 13.
    int mask = 4;
    if (withQualifier && source->GetShowDataSourceNameQualifier())
        mask += 1;
    if (source->GetShowMeasurementSymbol())
        mask += 8;
    QString text = source->GetQualifiedName(source->GetNamingConvention(), ZData::NamingQualifierMask::Enum(mask));
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (!source->GetDefaultUnitString().isEmpty() && source->GetShowUnits())
        text = QStringHelper::BuildMeasurementUnitName(text, source->GetDefaultUnitString(), mMultiLine, false);
    auto *action = new QAction(text, parent);
    action->setCheckable(true);
    // The icon marks a sensor measurement that has no sensor at present.
    if (warnIfDisconnected) {
        auto *sensor = dynamic_cast<ZData::ISensorMeasurement *>(source);
        if (sensor && !sensor->GetSensor())
            action->setIcon(mIcon);
    }
    ZData::IRepository *repository = ZData::Repository();
    action->setChecked((repository && repository->CompareTokens(token, source->GetDataToken(),
                                                                ZData::MatchCriteria::MatchDataSource)) ||
                       mConnectedDataSources.contains(source->GetDataSourceID()));
    // SlotAddMeasurement finds an action in the main menu by this id.
    action->setData(source->GetDataSourceID().ToString());
    return action;
}

// Qt toggles a checkable action before it emits triggered, so the state read here is the new one:
// checked asks to add the measurement, unchecked asks to remove it.
void ZDataSelectorGraphicsItem::SlotAddMeasurement(const QString &id) {
    auto *action = qobject_cast<QAction *>(mSimilarMapper->mapping(id));
    ZData::IRepository *repository = ZData::Repository();
    if (!action || !repository)
        return;
    ZData::IDataSource *source = repository->GetDataSource(ExperimentUID::FromString(id));
    if (!source)
        return;
    ZDataToken token = source->GetDataToken();
    if (action->isChecked())
        emit UserRequestAddMeasurement(this, token);
    else
        emit UserRequestRemoveMeasurement(this, token);
    // An action in the main menu with the same id takes over the check mark. It can match only if
    // it carries its id as data, as those from CreateDataSourceAction do; its signals are blocked
    // so that the update is not announced.
    const QList<QAction *> actions = mMenu->actions();
    for (QAction *other : actions) {
        if (other->data().toString() == id) {
            const QSignalBlocker blocker(other);
            other->setChecked(action->isChecked());
            break;
        }
    }
}
