/*
 * Runs a title that switches measurements by click. SetTokenPair, SetTokenList, SetTableColumnMode
 * and ClearTokenChoice choose the mode, and the mouse handlers act on mMode and mTokens. A release
 * compares the token the bundle shows with the list, picks the next one and passes it to
 * SwitchToToken, which announces it by signal: nothing here rebinds the bundle. The label is built
 * in DisplayName, called from RefreshText and again when the quick calculation of the shown input
 * changes. mAdapterSubscribed records which bundle carries the handler, so that it is taken off
 * the same bundle it was put on.
 */
#include "app/graph/SpectrometerDataSelector.h"

#include "app/controller/ISpectrometerController.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/pages/ISpectrometerPage.h"
#include "app/pages/ISpectrometerPageOwner.h"
#include "app/shell/SpectrometerApp.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/ZResourceManager.h"
#include "base/strings/QStringHelper.h"
#include "data/bundles/ZQuickCalcAdapter.h"
#include "data/core/ZAdapterToken.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/core/IRepository.h"
#include "data/measurements/IDataMeasurement.h"

#include <QCursor>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>

namespace {

constexpr unsigned STR_DEFAULT_SLOPE_INTERCEPT_WARNING = 11128;
constexpr int kTimePage = 3;

using AdapterChangedDelegate =
    ZTwoArgDelegate<SpectrometerDataSelector, SpectrometerDataSelector, ZData::IDataBundle &,
                    ZData::ZInputAdapterChangedEventArgs &>;

// The type of the token's data source as the repository knows it; the token's own without one.
ZData::DataSourceType::Enum SourceType(const ZDataToken &token) {
    ZData::IRepository *repository = ZData::Repository();
    if (const ZData::IDataSource *source = repository ? repository->GetDataSource(token.GetDataSourceID()) : nullptr)
        return source->GetDataSourceType();
    return token.GetDataSourceType();
}

} // namespace

SpectrometerDataSelector::SpectrometerDataSelector(QGraphicsItem *parent, RequestCategoryType category)
    : ZDataSelectorGraphicsItem(parent, category, true) {
    SpectrumGraph::RegisterMetaTypes();
    setAcceptDrops(false);
}

// A selector destroyed while still connected has to take its handler off, or the bundle would call
// into a dead object. The delegate is built anew here, so the removal relies on delegates being
// compared by object and method. A bundle recorded in mAdapterSubscribed must still exist at this
// point.
SpectrometerDataSelector::~SpectrometerDataSelector() {
    if (mAdapterSubscribed)
        mAdapterSubscribed->InputAdapterChanged.RemoveDelegate(
            AdapterChangedDelegate(this, &SpectrometerDataSelector::OnInputAdapterChanged));
}

void SpectrometerDataSelector::SetPlaceholderText(const QString &text) {
    mPlaceholder = text;
    RefreshText();
}

// mTokens is left as it is, since the column's mouse handling does not read it. The mode also
// makes RefreshText keep the column's width and SetNamingConvention let long calculation names
// through.
bool SpectrometerDataSelector::SetTableColumnMode() {
    mMode = TableColumnMode;
    update();
    return true;
}

// Counts distinct data sources, not tokens: two tokens of one source, or a pair in which one
// source is still null, give 1 and the title is inert. False is also the answer with picking
// disabled or in a table column, so it does not by itself mean that a click would switch.
bool SpectrometerDataSelector::IsInert() const {
    if (GetPickingDisabled() || mMode == TableColumnMode)
        return false;
    QVector<ExperimentUID> sources;
    for (const ZDataToken &token : mTokens)
        if (!token.GetDataSourceID().IsNull() && !sources.contains(token.GetDataSourceID()))
            sources << token.GetDataSourceID();
    return sources.size() < 2;
}

ZData::IDataInfo *SpectrometerDataSelector::GetDataInfo(const ExperimentUID &dataSet) const {
    auto *bundle = dynamic_cast<ZData::IDataBundle2D *>(GetDataBundle());
    ZData::IDataMeasurement *measurement = bundle ? bundle->GetDataMeasurementAccess(1) : nullptr;
    return measurement ? measurement->GetDataInfo(dataSet) : nullptr;
}

// Nothing is switched here: the bundle goes on showing what it showed, and the pair counts from
// the next mouse release.
bool SpectrometerDataSelector::SetTokenPair(const ZDataToken &first, const ZDataToken &second) {
    mMode = PairMode;
    mTokens = {first, second};
    update();
    return true;
}

bool SpectrometerDataSelector::SetTokenList(const QVector<ZDataToken> &tokens) {
    mMode = ListMode;
    mTokens = tokens;
    update();
    return true;
}

// Only the mode goes back. mTokens stays filled, so GetTokens, IsTokenSourceNull and SetTokenAt
// still work on the old entries.
bool SpectrometerDataSelector::ClearTokenChoice() {
    mMode = PlainMode;
    update();
    return true;
}

// The connection is made by signature text, so a member that does not match fails at run time with
// a Qt warning and not at compile time. A second call with the same receiver adds a second
// connection, and the slot then runs twice per request.
void SpectrometerDataSelector::ConnectMeasurementChange(QObject *receiver, const char *member) {
    if (receiver && member)
        connect(this, SIGNAL(UserRequestMeasurementChange(IDataSelector *, ZDataToken &)), receiver, member);
}

// Matches by the token's own equality, where mouseReleaseEvent compares data source IDs only.
// paired is left untouched when the answer is false.
bool SpectrometerDataSelector::GetPairedToken(const ZDataToken &token, ZDataToken &paired) {
    if (mMode != PairMode || mTokens.size() != 2)
        return false;
    if (token == mTokens.at(0)) {
        paired = mTokens.at(1);
        return true;
    }
    if (token == mTokens.at(1)) {
        paired = mTokens.at(0);
        return true;
    }
    return false;
}

// An index outside the list answers false, the same as an entry that has a source.
bool SpectrometerDataSelector::IsTokenSourceNull(int index) {
    if (index < 0 || index >= mTokens.size())
        return false;
    return mTokens.at(index).GetDataSourceID().IsNull();
}

// Works in any mode and requests no measurement change, even when the replaced entry is the one on
// show.
bool SpectrometerDataSelector::SetTokenAt(int index, const ZDataToken &token) {
    if (index < 0 || index >= mTokens.size())
        return false;
    mTokens[index] = token;
    update();
    return true;
}

// Null until the selector has both a bundle and an input. The index is tested before the cast
// because -1 would turn into a huge unsigned input number.
ZData::IDataSource *SpectrometerDataSelector::SelectorSource() const {
    ZData::IDataBundle *bundle = GetDataBundle();
    if (!bundle || GetInputIndex() < 0)
        return nullptr;
    return bundle->GetDataSourceAccess(static_cast<unsigned>(GetInputIndex()));
}

void SpectrometerDataSelector::RefreshText() {
    QString text = mPlaceholder;
    if (ZData::IDataSource *source = SelectorSource()) {
        // The convention is set before DisplayName, which builds the label with whatever
        // convention is current. This holds for a table column too, where a long name set through
        // SetNamingConvention is replaced by the short one at the next refresh.
        if (ZData::DataSourceType::IsCalculation(source->GetDataSourceType()))
            SetNamingConvention(ZData::NamingConventionID::ShortName);
        text = DisplayName(source);
    }
    SetText(text);
    // A table's title spans its column: fitted to the text it would keep the width of the name it
    // had, and a longer one ("Transmittance") would be cut at both ends.
    const double columnWidth = size().width();
    AdjustRoomForIcon();
    // The height is read after the fit, so only the width is put back. A column without a width
    // yet keeps the fitted size.
    if (mMode == TableColumnMode && columnWidth > 0)
        resize(columnWidth, size().height());
}

// The source is looked up at the moment of the call. A long name asked for before the input has a
// source therefore passes unchanged, and RefreshText turns it into the short name once a
// calculation is there.
void SpectrometerDataSelector::SetNamingConvention(ZData::NamingConventionID::Enum convention) {
    if (convention == ZData::NamingConventionID::LongName && mMode != TableColumnMode)
        if (ZData::IDataSource *source = SelectorSource();
            source && ZData::DataSourceType::IsCalculation(source->GetDataSourceType()))
            convention = ZData::NamingConventionID::ShortName;
    ZDataSelectorGraphicsItem::SetNamingConvention(convention);
}

QString SpectrometerDataSelector::GetDefaultMeasurementPickerString() const {
    return mPlaceholder.isEmpty() ? ZDataSelectorGraphicsItem::GetDefaultMeasurementPickerString() : mPlaceholder;
}

void SpectrometerDataSelector::ConnectEvents() {
    ZDataSelectorGraphicsItem::ConnectEvents();
    if (ZData::IDataBundle *bundle = GetDataBundle()) {
        bundle->InputAdapterChanged.AddDelegate(
            AdapterChangedDelegate(this, &SpectrometerDataSelector::OnInputAdapterChanged));
        // The bundle itself is remembered because GetDataBundle may answer with another one by the
        // time the handler has to come off.
        mAdapterSubscribed = bundle;
    }
}

void SpectrometerDataSelector::DisconnectEvents() {
    ZDataSelectorGraphicsItem::DisconnectEvents();
    if (mAdapterSubscribed) {
        mAdapterSubscribed->InputAdapterChanged.RemoveDelegate(
            AdapterChangedDelegate(this, &SpectrometerDataSelector::OnInputAdapterChanged));
        // Cleared so that the destructor does not go back to a bundle that may be gone by then.
        mAdapterSubscribed = nullptr;
    }
}

// A quick-calculation adapter coming or going changes the branch DisplayName takes, so the label
// is rebuilt. Other inputs and other kinds of adapter do not affect this title. Without a source
// the present text stays.
void SpectrometerDataSelector::OnInputAdapterChanged(ZData::IDataBundle &, ZData::ZInputAdapterChangedEventArgs &args) {
    if (static_cast<int>(args.GetInputIndex()) != GetInputIndex() ||
        args.GetAdapterType() != ZData::DataAdapterType::QuickCalc)
        return;
    if (ZData::IDataSource *source = SelectorSource())
        SetText(DisplayName(source));
}

// Without a source only the type is stored, and the next RefreshText brings it into the label.
void SpectrometerDataSelector::SetAxisQuickCalc(ZData::QuickCalcType::Enum type) {
    mAxisQuickCalc = type;
    if (ZData::IDataSource *source = SelectorSource())
        SetText(DisplayName(source));
}

// Takes one of three routes. A table column is named from its own input; a title without a quick
// calculation, or whose bundle already carries the adapter, gets the plain name, since adding the
// calculation again would name it twice; otherwise the calculation is put around name and unit
// here. With the natural logarithm chosen the unit is empty, so the formatted name is returned
// alone.
QString SpectrometerDataSelector::DisplayName(ZData::IDataSource *source) const {
    auto *bundle = dynamic_cast<ZData::IDataBundle2D *>(GetDataBundle());
    if (!bundle && mMode == TableColumnMode && GetDataBundle() && GetInputIndex() >= 0) {
        // A table's bundle has no two dimensions: its column is named from its own input.
        const auto input = static_cast<unsigned>(GetInputIndex());
        const auto mask = static_cast<ZData::NamingQualifierMask::Enum>(GetQualifierMask());
        const QString name =
            GetDataBundle()->GetQualifiedSourceNameForInput(input, GetNamingConvention(), mask);
        const QString unit = GetDataBundle()->GetQualifiedUnitNameForInput(input, mask);
        return unit.isEmpty() ? name : QStringHelper::BuildMeasurementUnitName(name, unit, true, false);
    }
    const QString plain = GetNameToDisplay(source, true, false);
    if (mAxisQuickCalc == 0 || !bundle || GetInputIndex() < 0)
        return plain;
    const auto input = static_cast<unsigned>(GetInputIndex());
    ZAdapterToken adapter;
    if (bundle->QueryAdapterToken(input, ZData::DataAdapterType::QuickCalc, adapter))
        return plain; // the bundle's names carry it
    const QString name = ZQuickCalcAdapter::FormatQuickCalcName(mAxisQuickCalc, GetNameToDisplay(source, false, false),
                                                                false);
    // A logarithm has no unit.
    const QString unit = mAxisQuickCalc == ZData::QuickCalcType::NaturalLog
                             ? QString()
                             : bundle->GetQualifiedUnitNameForInput(
                                   input, static_cast<ZData::NamingQualifierMask::Enum>(GetQualifierMask()));
    if (unit.isEmpty())
        return name;
    // The calculation goes into the unit as well as the name, so that both halves of the label
    // describe the same quantity.
    return QStringHelper::BuildMeasurementUnitName(name, ZQuickCalcAdapter::FormatQuickCalcName(mAxisQuickCalc, unit, true),
                                                   false, false);
}

// Outside a table the whole title is a single hot area. An inert title takes its parent's cursor
// and so gives no hint that it can be clicked. A repaint is asked for only when the hot part
// really changed, as this runs on each movement of the mouse.
void SpectrometerDataSelector::hoverMoveEvent(QGraphicsSceneHoverEvent *event) {
    if (mMode == TableColumnMode) {
        ZDataSelectorGraphicsItem::hoverMoveEvent(event);
        return;
    }
    if (GetPickingDisabled()) {
        event->ignore();
        return;
    }
    const int before = GetHotPart();
    if (IsInert()) {
        SetHotPart(NoPart);
        const QGraphicsWidget *parent = parentWidget();
        setCursor(parent ? parent->cursor().shape() : Qt::ArrowCursor);
        if (GetHotPart() != before)
            update();
        return;
    }
    if (boundingRect().contains(event->pos())) {
        SetHotPart(MeasurementPart);
        setCursor(Qt::PointingHandCursor);
    } else {
        SetHotPart(NoPart);
        const QGraphicsWidget *parent = parentWidget();
        setCursor(parent ? parent->cursor().shape() : Qt::ArrowCursor);
    }
    if (GetHotPart() != before)
        update();
}

void SpectrometerDataSelector::mousePressEvent(QGraphicsSceneMouseEvent *event) {
    switch (mMode) {
    case PlainMode:
        // Goes straight to QGraphicsItem, past the library's own press handling and its pick
        // menus.
        QGraphicsItem::mousePressEvent(event);
        return;
    case TableColumnMode:
        // A column's unit is renamed where it stands; the picker flag lets the library's editor start.
        if (GetHotPart() == UnitPart && !GetPickingDisabled()) {
            SetChannelPickerEnabled(true);
            EditTriggered(false);
        }
        event->accept();
        return;
    default:
        // Accepting the press makes this item the mouse grabber; otherwise Qt would not deliver
        // the release here and no switch would happen.
        event->accept(); // the release switches
        return;
    }
}

void SpectrometerDataSelector::mouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    if (mMode != PairMode && mMode != ListMode) {
        QGraphicsItem::mouseReleaseEvent(event);
        return;
    }
    if (IsInert())
        return;  // nothing to switch to yet
    auto *bundle = dynamic_cast<ZData::IDataBundle2D *>(GetDataBundle());
    if (!bundle || GetInputIndex() < 0 || mTokens.isEmpty())
        return;
    const ZDataToken shown = bundle->GetDataTokenForInput(static_cast<unsigned>(GetInputIndex()));
    if (mMode == ListMode) {
        for (int i = 0; i < mTokens.size(); ++i) {
            if (mTokens.at(i).GetDataSourceID() == shown.GetDataSourceID()) {
                // The step wraps: with three tokens and the last one shown, (2 + 1) % 3 = 0 leads
                // back to the first. The search stops at the first entry with the shown source, so
                // a source listed twice steps on from its first place.
                SwitchToToken(i, (i + 1) % mTokens.size(), shown);
                return;
            }
        }
        // What is shown is not in the list, so the click enters it at the first entry. The -1 can
        // never equal the target, so the request is not dropped as a switch to itself.
        SwitchToToken(-1, 0, shown);
        return;
    }
    if (mTokens.size() < 2)
        return;
    // Whatever is not the first token counts as the second, so a source outside the pair switches
    // to the first.
    if (shown.GetDataSourceID() == mTokens.at(0).GetDataSourceID())
        SwitchToToken(0, 1, shown);
    else
        SwitchToToken(1, 0, shown);
}

// The values of slope and intercept are not looked at: the source decides, and -1 means that the
// run still has the defaults. A missing controller or a failed query warns as well. The answer of
// the box is not used, so the switch cannot be stopped from here.
void SpectrometerDataSelector::WarnOfDefaultSlopeAndIntercept(const ZDataToken &newToken) {
    SpectrometerApp *app = SpectrometerApp::Instance();
    if (!app || SourceType(newToken) == ZData::DataSourceType::SensorMeasurement)
        return;
    ISpectrometerPageOwner *owner = app->GetPageOwner();
    ISpectrometerPage *page = owner ? owner->GetCurrentPage() : nullptr;
    if (!page || page->GetPageType() != kTimePage)
        return;
    ZData::ZRunNumber solutionRun = 0;
    if (!page->GetSolutionRun(solutionRun))
        return;
    ISpectrometerController *controller = app->GetSpectrometerController();
    double slope = 0, intercept = 0;
    int source = -1;
    if (controller && controller->GetSolutionRunSlopeAndIntercept(solutionRun, slope, intercept, source) &&
        source != -1)
        return;
    SpectrometerWarningBox::Ask(ZResourceManager::sInstance.LoadStringResource(STR_DEFAULT_SLOPE_INTERCEPT_WARNING));
}

// from serves only to recognise a switch to itself, which ends after the warning and before any
// signal. newToken is a copy because the request signal takes a changeable reference: what a
// receiver writes into it does not reach mTokens.
void SpectrometerDataSelector::SwitchToToken(int from, int to, const ZDataToken &shown) {
    if (to < 0 || to >= mTokens.size())
        return;
    ZDataToken newToken = mTokens.at(to);
    WarnOfDefaultSlopeAndIntercept(newToken);
    if (from == to)
        return;
    // The change of type goes out before the request, so directly connected receivers hear of it
    // while the old measurement is still shown.
    if (SourceType(shown) != SourceType(newToken))
        emit SignalTokenSourceTypeChange(newToken);
    emit UserRequestMeasurementChange(this, newToken);
    if (SpectrometerApp *app = SpectrometerApp::Instance())
        app->SetExperimentModified();
}

void SpectrometerDataSelector::EditingFinished() {
    if (!IsRenameRunning())
        return;
    ZDataSelectorGraphicsItem::EditingFinished();
    EndUnitEdit();
}

void SpectrometerDataSelector::EditingCanceled() {
    if (!IsRenameRunning())
        return;
    ZDataSelectorGraphicsItem::EditingCanceled();
    EndUnitEdit();
}

void SpectrometerDataSelector::EndUnitEdit() {
    // No menu may open from the picker flag after the edit, and a unit renamed to nothing hides
    // the units: the column shows them again.
    SetChannelPickerEnabled(false);
    if (!GetUnitsVisible())
        SetUnitsVisible(true);
}
