/*
 * Joins a value line to two sources of events: the bundle, which delivers numbers, and the data
 * source, which delivers name, symbol, deletion and return. The bundle's data and unit events all
 * end in UpdateDataValue, which reads the current value and hands it to the base class to label,
 * place and draw. The source's own value event has an empty handler, so a new number reaches the
 * line through the bundle. Source subscriptions are added and removed as a set, with
 * mSourceSubscribed telling which state holds.
 */
#include "gui/renderers/ZSingleValueDataRenderer.h"

#include "gui/foundation/ZColorHelper.h"
#include "gui/graph/ZLinearAxis.h"

#include "base/events/ZTwoArgDelegate.h"
#include "data/bundles/IDataBundle1D.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/core/IRepository.h"
#include "data/measurements/ISingleValueDataSource.h"

#include <cmath>

namespace {

using Self = ZSingleValueDataRenderer;
using BundleUnitDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &>;
using BundleDataDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &>;
using BundleDeletedDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &>;
using TypeDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataSource &, ZData::ZDataSourceTypeChangingArgs &>;
using NameDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataSource &, ZData::ZNameChangedEventArgs &>;
using VisibilityDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataSource &, ZData::ZVisibilityChangedEventArgs &>;
using DeletedDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataSource &, ZData::ZDataSourceDeletedEventArgs &>;
using UndeletedDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataSource &, ZData::ZDataSourceUndeletedEventArgs &>;
using UnitDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataSource &, ZData::ZUnitChangedEventArgs &>;
using FormatterDelegate =
    ZTwoArgDelegate<Self, Self, ZData::IDataSource &, ZData::ZNumberFormatterChangedEventArgs &>;
using ValueDelegate =
    ZTwoArgDelegate<Self, Self, ZData::ISingleValueDataSource &, ZData::ZSingleValueChangedEventArgs &>;
using SymbolDelegate =
    ZTwoArgDelegate<Self, Self, ZData::ISingleValueDataSource &, ZData::ZDataSymbolChangedEventArgs &>;

} // namespace

// The name, value and colour passed to the base are provisional: the body replaces them with the
// source's long name, the bundle's current value and the symbol's colour. Role, opacity and font
// stay as given.
ZSingleValueDataRenderer::ZSingleValueDataRenderer(QGraphicsWidget *parent, ZTwoDimensionDataRender *ownerRenderer,
                                                   ZLinearAxis *axis, ZPlotArea *plotArea, QString name,
                                                   ZDataValue value, ZDataValueRole role, QColor colour,
                                                   double opacity, QFont font, ZData::ISingleValueDataSource &source)
    : ZSingleValueRenderer(parent, ownerRenderer, axis, plotArea, std::move(name), value,
                           ZData::UnitType::Enum(-1), role, colour, opacity, std::move(font))
    , mSource(&source) {
    if (ZData::IRepository *repository = ZData::Repository()) {
        ZData::IDataBundle *made = repository->CreateDataBundle1D(this);
        // A bundle of another type is handed back at once, because the destructor releases only
        // what mBundle points to. The line then lives on without a bundle and shows no value.
        mBundle = dynamic_cast<ZData::IDataBundle1D *>(made);
        if (made && !mBundle)
            repository->ReleaseBundleInterface(made);
    }
    // The input is connected before the handlers are added, so an event raised while connecting
    // goes unheard; the UpdateDataValue at the end of the constructor reads the value instead.
    if (mBundle) {
        mBundle->ConnectInputToData(0, source.GetDataToken());
        AddDataBundle1DEvents();
    }
    AddSingleValueDataSourceEvents(source);
    // mName is written directly, without a setter, so the label text must be rebuilt by hand, and
    // before the geometry, which measures that text.
    mName = source.GetLongName();
    UpdateValueAnnotation();
    UpdateGeometry();
    SetDataSymbol(source.GetDataSymbol());
    TakeSymbolColour(OpaqueColor(source.GetDataSymbol().GetColor()));
    // The flag changes the label's format and so its width, hence the second rebuild of text and
    // geometry.
    mShowUnits = true;
    UpdateValueAnnotation();
    UpdateGeometry();
    UpdateDataValue();
}

// mSource is null after a deletion for good and is then left alone. After an undoable deletion the
// default argument also takes away the undelete subscription that was kept. The bundle's handlers
// go before its release, so nothing raised by the release calls into this object.
ZSingleValueDataRenderer::~ZSingleValueDataRenderer() {
    if (mSource)
        RemoveSingleValueDataSourceEvents(*mSource);
    RemoveDataBundle1DEvents();
    if (mBundle)
        if (ZData::IRepository *repository = ZData::Repository())
            repository->ReleaseBundleInterface(mBundle);
    mBundle = nullptr;
}

void ZSingleValueDataRenderer::TakeSymbolColour(const QColor &colour) {
    SetBaseColor(colour); // runs its hook
}

// The number comes from the bundle and the unit's name from the base class, so both must learn of
// the unit or the label would pair a number with the wrong name. The value is not reread here: a
// new number arrives through the bundle's handlers.
void ZSingleValueDataRenderer::SetUnitOfMeasure(ZData::UnitType::Enum unit) {
    if (mBundle)
        mBundle->SetUnitForInput(0, unit);
    ZSingleValueRenderer::SetUnitOfMeasure(unit);
}

// The base version has an empty body, so the token acts through input 0 of the bundle alone.
void ZSingleValueDataRenderer::SetAdapterToken(const ZAdapterToken &token) {
    if (mBundle)
        mBundle->ProcessAdapterToken(0, token);
    ZSingleValueRenderer::SetAdapterToken(token);
}

// An imaginary value, like an empty one, becomes NaN, which the base class treats as having no
// place on the axis. Without a bundle, current keeps its default-constructed state.
void ZSingleValueDataRenderer::UpdateDataValue() {
    ZDataValue current;
    if (mBundle)
        mBundle->GetCurrentDataValue(current);
    const double v = current.IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : current.GetNumber();
    // Without a value there is nothing to mark: an empty value hides the line.
    SetValue(current.IsEmpty() ? ZDataValue(std::numeric_limits<double>::quiet_NaN()) : ZDataValue(v));
    // Only a finite number may stretch the axis: 7.2 asks for the range 7.2 to 7.2 to be in view,
    // while an infinity is passed over, since the base class places it near an end of the axis as
    // it stands.
    if (ZLinearAxis *axis = GetControllingAxis(); axis && std::isfinite(v) && !current.IsEmpty())
        axis->BringUnitMinimumAndMaximumValuesIntoView(v, v);
}

ZDataToken ZSingleValueDataRenderer::GetDataTokenForDisplayedDataSource() const {
    return mBundle ? mBundle->GetDataTokenForInput(0) : ZDataToken();
}

// Without a repository there is nothing to compare with and the answer is false. Once the bundle
// is gone, a default token is compared.
bool ZSingleValueDataRenderer::IsUsingThisData(const ZDataToken &token) const {
    const ZData::IRepository *repository = ZData::Repository();
    return repository &&
           repository->CompareTokens(GetDataTokenForDisplayedDataSource(), token, ZData::MatchCriteria::Enum(16));
}

// Delegates are not stored: removal builds them anew from the same object and method. Each line
// here therefore needs its twin in RemoveDataBundle1DEvents, or the bundle could call a destroyed
// renderer.
void ZSingleValueDataRenderer::AddDataBundle1DEvents() {
    if (!mBundle)
        return;
    mBundle->BaseUnitChanged.AddDelegate(BundleUnitDelegate(this, &Self::OnInputBaseUnitChanged));
    mBundle->DefaultUnitChanged.AddDelegate(BundleUnitDelegate(this, &Self::OnInputDefaultUnitChanged));
    mBundle->BundleDataChanged.AddDelegate(BundleDataDelegate(this, &Self::OnBundleDataChanged));
    mBundle->BundleDeleted.AddDelegate(BundleDeletedDelegate(this, &Self::OnBundleDeleted));
}

void ZSingleValueDataRenderer::RemoveDataBundle1DEvents() {
    if (!mBundle)
        return;
    mBundle->BaseUnitChanged.RemoveDelegate(BundleUnitDelegate(this, &Self::OnInputBaseUnitChanged));
    mBundle->DefaultUnitChanged.RemoveDelegate(BundleUnitDelegate(this, &Self::OnInputDefaultUnitChanged));
    mBundle->BundleDataChanged.RemoveDelegate(BundleDataDelegate(this, &Self::OnBundleDataChanged));
    mBundle->BundleDeleted.RemoveDelegate(BundleDeletedDelegate(this, &Self::OnBundleDeleted));
}

void ZSingleValueDataRenderer::AddSingleValueDataSourceEvents(ZData::ISingleValueDataSource &source) {
    source.DataValueChangedEvent.AddDelegate(ValueDelegate(this, &Self::OnSingleValueDataValueChanged));
    source.DataSymbolChangedEvent.AddDelegate(SymbolDelegate(this, &Self::OnSingleValueDataSymbolChanged));
    AddDataSourceEvents(source);
    mSourceSubscribed = true;
}

void ZSingleValueDataRenderer::RemoveSingleValueDataSourceEvents(ZData::ISingleValueDataSource &source,
                                                                 bool keepUndeleted) {
    source.DataValueChangedEvent.RemoveDelegate(ValueDelegate(this, &Self::OnSingleValueDataValueChanged));
    source.DataSymbolChangedEvent.RemoveDelegate(SymbolDelegate(this, &Self::OnSingleValueDataSymbolChanged));
    RemoveDataSourceEvents(source, keepUndeleted);
    // Cleared even when the undelete subscription stays: the flag speaks for the other events, and
    // OnDataSourceUndeleted relies on it to see that they have to be added again.
    mSourceSubscribed = false;
}

void ZSingleValueDataRenderer::AddDataSourceEvents(ZData::IDataSource &source) {
    source.DataSourceTypeChangingEvent.AddDelegate(TypeDelegate(this, &Self::OnDataSourceTypeChanging));
    source.NameChangedEvent.AddDelegate(NameDelegate(this, &Self::OnDataSourceNameChanged));
    source.VisibilityChangedEvent.AddDelegate(VisibilityDelegate(this, &Self::OnDataSourceVisibilityChanged));
    source.SourceDeletedEvent.AddDelegate(DeletedDelegate(this, &Self::OnDataSourceDeleted));
    source.SourceUndeletedEvent.AddDelegate(UndeletedDelegate(this, &Self::OnDataSourceUndeleted));
    source.DefaultUnitChangedEvent.AddDelegate(UnitDelegate(this, &Self::OnDataSourceDefaultUnitChanged));
    source.DefaultNumberFormatterChangedEvent.AddDelegate(
        FormatterDelegate(this, &Self::OnDataSourceDefaultNumberFormatterChanged));
}

void ZSingleValueDataRenderer::RemoveDataSourceEvents(ZData::IDataSource &source, bool keepUndeleted) {
    source.DataSourceTypeChangingEvent.RemoveDelegate(TypeDelegate(this, &Self::OnDataSourceTypeChanging));
    source.NameChangedEvent.RemoveDelegate(NameDelegate(this, &Self::OnDataSourceNameChanged));
    source.VisibilityChangedEvent.RemoveDelegate(VisibilityDelegate(this, &Self::OnDataSourceVisibilityChanged));
    source.SourceDeletedEvent.RemoveDelegate(DeletedDelegate(this, &Self::OnDataSourceDeleted));
    if (!keepUndeleted)
        source.SourceUndeletedEvent.RemoveDelegate(UndeletedDelegate(this, &Self::OnDataSourceUndeleted));
    source.DefaultUnitChangedEvent.RemoveDelegate(UnitDelegate(this, &Self::OnDataSourceDefaultUnitChanged));
    source.DefaultNumberFormatterChangedEvent.RemoveDelegate(
        FormatterDelegate(this, &Self::OnDataSourceDefaultNumberFormatterChanged));
}

// The same quantity is another number in another unit, so the value is read again rather than
// converted here.
void ZSingleValueDataRenderer::OnInputBaseUnitChanged(ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &) {
    UpdateDataValue();
}

void ZSingleValueDataRenderer::OnInputDefaultUnitChanged(ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &) {
    UpdateDataValue();
}

void ZSingleValueDataRenderer::OnBundleDataChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &) {
    UpdateDataValue();
}

// The bundle is only forgotten, not released: with a null pointer the destructor neither
// unsubscribes from it nor hands it back. The last value stays on the line until UpdateDataValue
// runs again, which would then empty it.
void ZSingleValueDataRenderer::OnBundleDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &) {
    mBundle = nullptr;
}

void ZSingleValueDataRenderer::OnDataSourceNameChanged(ZData::IDataSource &, ZData::ZNameChangedEventArgs &args) {
    // The line shows the long name: another name's change leaves it.
    if (args.GetWhichName() != ZData::ChangedName::LongName)
        return;
    mName = args.GetNewName();
    UpdateValueAnnotation();
    UpdateGeometry();
    update();
}

// The source is unsubscribed while the pointer is still valid, and only then dropped. The name,
// symbol and value already taken remain on the line in both cases.
void ZSingleValueDataRenderer::OnDataSourceDeleted(ZData::IDataSource &, ZData::ZDataSourceDeletedEventArgs &args) {
    if (!mSource)
        return;
    // An undoable deletion keeps the way back; a deletion for good ends the reference.
    const bool recoverable = args.IsRecoverable();
    RemoveSingleValueDataSourceEvents(*mSource, recoverable);
    if (!recoverable)
        mSource = nullptr;
}

// Acts only after an undoable deletion, when mSource is still set but the flag is off. An undelete
// event that finds the renderer subscribed changes nothing.
void ZSingleValueDataRenderer::OnDataSourceUndeleted(ZData::IDataSource &, ZData::ZDataSourceUndeletedEventArgs &) {
    if (mSource && !mSourceSubscribed)
        AddSingleValueDataSourceEvents(*mSource);
}

// Takes the same two steps as the constructor. The alpha of the symbol's colour has no effect on
// the line, because paint sets its own from mOpacity.
void ZSingleValueDataRenderer::OnSingleValueDataSymbolChanged(ZData::ISingleValueDataSource &,
                                                              ZData::ZDataSymbolChangedEventArgs &args) {
    SetDataSymbol(args.GetSymbol());
    TakeSymbolColour(OpaqueColor(args.GetSymbol().GetColor()));
}
