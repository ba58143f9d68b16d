/*
 * Ties the two inputs of a data bundle, 0 independent and 1 dependent, to two axes, a plot area
 * and an owner, and decides when the curve is drawn again. Events of the bundle, its data sets,
 * sources and axes update names, colour and visibility, then begin a new drawing pass through
 * StartRedrawTimer or move the end of the present one. Timer ticks ask for repaints until the pass
 * is complete. A dependent source that gives a single value is shown by a separate renderer, which
 * then supplies visibility and token. The destructor takes back in a fixed order what the
 * constructor subscribed to.
 */
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZTwoDimensionDataRenderAggregator.h"
#include "gui/renderers/ITwoDimensionDataRendererOwner.h"
#include "gui/renderers/ZCurveFitDisplayItem.h"
#include "gui/renderers/ZSingleValueRenderer.h"
#include "gui/renderers/ZSingleValueDataRenderer.h"
#include "gui/foundation/ZColorHelper.h"

#include "base/core/IExperimentControl.h"
#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/timers/ZHighResolutionTimer.h"
#include "data/analysis/ZSelectionEventArgs.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/core/IRepository.h"
#include "data/core/ZRepositoryEventArgs.h"
#include "data/core/ZDataStatsEventArgs.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/ISingleValueDataSource.h"
#include "data/measurements/ZDataSourceEventArgs.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/ZDataSetNameChangedEventArgs.h"
#include "data/storage/ZDataSymbolChangedEventArgs.h"
#include "experimentcontrol/ExperimentControlEventArgs.h"

#include <QDebug>
#include <QGraphicsSceneResizeEvent>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

// Raised by each constructor and not lowered by the destructor, so a curve made after others were
// deleted still gets a new number and the next default look.
qint64 ZTwoDimensionDataRender::sCountOfRenderers = 0;

namespace {

using Self = ZTwoDimensionDataRender;
// The same alias builds the delegate for adding and for removing a handler. Removal passes a
// freshly built delegate, so it relies on object and method being the same as at the subscription.
template <class Sender, class Args> using Delegate = ZTwoArgDelegate<Self, Self, Sender &, Args &>;
using BundleRef = ZData::IDataBundle;

QColor FromZColor(const ZColor &colour) { return OpaqueColor(colour); }

// Pairs a colour name with a Qt::PenStyle held as an int. The name is resolved by
// QColor::setNamedColor, so it must be one of the colour names Qt knows.
struct DefaultLook {
    const char *name;
    int style;
};
// The number of entries must agree with the 11 in LookOf. A shorter table would leave null names
// at its end, a longer one entries that are not reached.
const DefaultLook kDefaultLooks[11] = {
    {"mediumseagreen", Qt::DotLine},   {"mediumvioletred", Qt::DashLine}, {"darkorchid", Qt::DashDotLine},
    {"darkolivegreen", Qt::DashDotDotLine}, {"purple", Qt::SolidLine},   {"springgreen", Qt::DotLine},
    {"saddlebrown", Qt::DashLine},     {"thistle", Qt::DashDotLine},      {"yellowgreen", Qt::DashDotDotLine},
    {"slateblue", Qt::SolidLine},      {"forestgreen", Qt::DotLine},
};

// Maps a running counter onto the table and starts over after the last entry: counter 12 gives
// index 1, mediumvioletred with dashes.
const DefaultLook &LookOf(qint64 counter) {
    // In C++ the remainder of a negative number is negative, so 11 is added before the second
    // modulo. Counter -1 gives -1, then 10, then index 10, instead of a read before the table.
    const qint64 index = ((counter % 11) + 11) % 11;
    return kDefaultLooks[index];
}

} // namespace

// ---- ZTwoDimensionDataRendererInputDefinition ----

ZTwoDimensionDataRendererInputDefinition::ZTwoDimensionDataRendererInputDefinition(ZTwoDimensionDataRender *renderer) {
    SetDataRenderer(renderer);
}

// The event host base is built anew rather than copied, because subscriptions belong to one
// object: the copy makes its own through SetDataRenderer. That call also reads the tokens afresh
// from the renderer's bundle, unlike assignment, which copies them.
ZTwoDimensionDataRendererInputDefinition::ZTwoDimensionDataRendererInputDefinition(
    const ZTwoDimensionDataRendererInputDefinition &other)
    : ZEventHandlerHost() {
    if (other.mBundle) {
        SetDataRenderer(other.mRenderer);
        mOwnerInstanceIdentifier = other.mOwnerInstanceIdentifier;
    } else {
        qDebug() << "ZTwoDimensionDataRendererInputDefinition Bundle is Empty";
    }
}

ZTwoDimensionDataRendererInputDefinition &
ZTwoDimensionDataRendererInputDefinition::operator=(const ZTwoDimensionDataRendererInputDefinition &other) {
    if (this == &other)
        return *this;
    mRenderer = other.mRenderer;
    // Without a renderer no bundle is followed, even if the other definition still holds one. The
    // call also ends this object's subscription to its former bundle.
    SetDataRendererBundle(mRenderer ? other.mBundle : nullptr);
    // The tokens are copied after the bundle is linked, because SetDataRendererBundle overwrites
    // both. This order also keeps the tokens of a definition whose bundle was deleted: linking
    // null empties them here, and the copy brings them back.
    mIndependentToken = other.mIndependentToken;
    mDependentToken = other.mDependentToken;
    mOwnerInstanceIdentifier = other.mOwnerInstanceIdentifier;
    return *this;
}

// Passing null leaves the bundle's deletion event, so the bundle keeps no delegate that points to
// a destroyed definition.
ZTwoDimensionDataRendererInputDefinition::~ZTwoDimensionDataRendererInputDefinition() {
    SetDataRendererBundle(nullptr);
}

void ZTwoDimensionDataRendererInputDefinition::SetDataRenderer(ZTwoDimensionDataRender *renderer) {
    mRenderer = renderer;
    SetDataRendererBundle(renderer ? renderer->GetDataBundle() : nullptr);
}

// Moves the deletion subscription from the old bundle to the new one and reads the tokens of
// inputs 0 and 1. The old subscription is removed first, so setting the same bundle twice does not
// leave two of them. Null leaves both tokens empty.
void ZTwoDimensionDataRendererInputDefinition::SetDataRendererBundle(ZData::IDataBundle2D *bundle) {
    using Host = ZTwoDimensionDataRendererInputDefinition;
    using DeletedDelegate = ZTwoArgDelegate<Host, Host, BundleRef &, ZData::ZDataBundleDeletedEventArgs &>;
    if (mBundle)
        mBundle->BundleDeleted.RemoveDelegate(DeletedDelegate(this, &Host::OnBundleDeleted));
    mBundle = bundle;
    if (mBundle) {
        mIndependentToken = mBundle->GetDataTokenForInput(0, true);
        mDependentToken = mBundle->GetDataTokenForInput(1, true);
        mBundle->BundleDeleted.AddDelegate(DeletedDelegate(this, &Host::OnBundleDeleted));
    } else {
        mIndependentToken = ZDataToken::EMPTY_TOKEN;
        mDependentToken = ZDataToken::EMPTY_TOKEN;
    }
}

void ZTwoDimensionDataRendererInputDefinition::OnBundleDeleted(ZData::IDataBundle &,
                                                               ZData::ZDataBundleDeletedEventArgs &) {
    mBundle = nullptr; // the tokens still name what it showed
}

// ---- construction and destruction ----

QString ZTwoDimensionDataRender::DefaultColorName(qint64 counter) { return QLatin1String(LookOf(counter).name); }

// Accepts the same counter as DefaultColorName, so both take their value from one table row.
// Counter 4 gives purple and a solid line.
int ZTwoDimensionDataRender::DefaultLineStyle(qint64 counter) { return LookOf(counter).style; }

// The order of steps matters. The axes and plot area are linked first, since the single value
// renderer and the visibility hook use them. Data sets and sources are subscribed to next, then
// colour, symbol and names are read, and the owner is told before visibility is set. Virtual hooks
// run from here reach this class's versions, not those of a derived class, which is not built yet.
ZTwoDimensionDataRender::ZTwoDimensionDataRender(QGraphicsWidget *parent, ZData::IDataBundle2D *bundle,
                                                 ITwoDimensionDataRendererOwner *owner,
                                                 ICurveFitDisplayItemOwner *curveFitOwner,
                                                 ZLinearAxis *independentAxis, ZLinearAxis *dependentAxis,
                                                 ZPlotArea *plotArea, bool bringIntoView, bool show)
    : QGraphicsWidget(parent)
    , mBundle(bundle)
    , mOwner(owner)
    , mCurveFitOwner(curveFitOwner)
    , mDependentDataSetID(ZData::InvalidSetID) {
    setFocusPolicy(Qt::NoFocus);
    setAcceptHoverEvents(false);
    // The counter is read before it is raised, so the first curve has number 0 and the first row
    // of looks. The line style is taken from the same look further down, even where the colour
    // comes from the data set.
    const qint64 counter = sCountOfRenderers;
    const DefaultLook &look = LookOf(counter);
    mRendererNumber = counter;
    ++sCountOfRenderers;

    SetControllingDependentAxis(dependentAxis);
    SetControllingIndependentAxis(independentAxis);
    SetPlotArea(plotArea);
    AddDataBundleEvents();
    SubscribeToRepository(true);
    SubscribeToExperimentControl(true);

    if (mBundle) {
        if (ZData::IDataSource *source = mBundle->GetDataSourceAccess(0))
            mIndependentSourceName = source->GetGenericName();
        if (ZData::IDataSource *source = mBundle->GetDataSourceAccess(1)) {
            // Set before CreateSingleValueDataRenderer, which passes the description on as the
            // name of the renderer it makes.
            mDescription = GetInputDescription(1);
            if (!dynamic_cast<ZData::IDataMeasurement *>(source))
                CreateSingleValueDataRenderer(source);
            SetUsageName(GetBundleOwnerDescription());
        }
        // A data set brings its own colour and, if it has one, its symbol. Without a data set the
        // colour comes from the default look and the ID is marked invalid.
        if (ZData::IDataInfo *info = mBundle->GetInputDataInfo(1)) {
            SetBaseColor(FromZColor(info->GetDataSetColor())); // runs its hook
            if (ZDataSymbol *symbol = info->GetDataSetSymbol())
                SetDataSymbol(*symbol);
            mDependentDataSetID = info->GetDataSetID();
        } else {
            QColor colour;
            colour.setNamedColor(QLatin1String(look.name));
            colour.setAlpha(255);
            SetBaseColor(colour);
            mDependentDataSetID = ZData::InvalidSetID;
        }
        mDescription = GetInputDescription(1);
        // An axis is moved only if its own input has a sensor measurement and the axis exists, so
        // either axis can be left alone while the other moves.
        if (bringIntoView) {
            if (mBundle->GetSensorMeasurementAccess(1) && mDependentAxis)
                mDependentAxis->BringUnitMinimumAndMaximumValuesIntoView(-7.0, 7.0);
            if (mBundle->GetSensorMeasurementAccess(0) && mIndependentAxis)
                mIndependentAxis->BringUnitMinimumAndMaximumValuesIntoView(0.0, 17.0);
        }
    }
    InitializeDefaultUncertainty();
    if (mOwner)
        mOwner->TwoDimensionDataRenderBeingCreated(*this);
    SetLineStyle(look.style); // runs its hook
    if (mPlotArea)
        CopyProperties(*mPlotArea);
    // Follows CopyProperties, so that the show argument has the last word here on visibility,
    // whatever the plot area's properties hold.
    SetShowRenderer(show);
    if (mPlotArea)
        SetShowAreaUnderCurve(mPlotArea->GetShowAreaUnderCurve());
    if (ZExperimentUIDManager *ids = ZExperimentUIDManager::Instance())
        mUniqueID = ids->GetNextExperimentUniqueID();
}

// Works from the outside in: the aggregator and owner are told while the bundle and single value
// renderer can still supply a token, then subscriptions end, then the bundle is handed back, and
// the axes are left last. Moving the release of the bundle upwards would leave the fit items and
// the unsubscribing with a bundle that may be gone.
ZTwoDimensionDataRender::~ZTwoDimensionDataRender() {
    mBeingDestroyed = true;
    if (mAggregator) {
        ZTwoDimensionDataRenderAggregator *aggregator = mAggregator;
        // Cleared before the aggregator is called, so that a call back into
        // SetDataRenderAggregator with null finds nothing to change, and the visibility hook
        // further down does not reach the aggregator again.
        mAggregator = nullptr;
        aggregator->DeleteDataRender(this);
    }
    mDrawingComplete = true;
    StopRedrawTimer();
    mOffScreenImage.reset();
    if (mOwner) {
        // Taken while the bundle and the single value renderer still exist, since one of them
        // provides the token by which the owner can tell which data is going.
        ZDataToken token = GetDataTokenForDisplayedDataSource();
        mOwner->TwoDimensionDataRenderBeingDestroyed(*this, token);
    }
    // The owner has let go: hiding must not tell it anything any more.
    mOwner = nullptr;
    SetShowRenderer(false);
    // The fit items read this renderer's bundle: they go before it is handed back.
    const QVector<ZCurveFitDisplayItem *> fits = mCurveFits;
    // The list is emptied before the items are deleted from a copy, so an item that calls back
    // while it is being destroyed cannot change the list being walked.
    mCurveFits.clear();
    qDeleteAll(fits);
    DeleteAllStatisticsRenderers(true, true);
    SubscribeToExperimentControl(false);
    SubscribeToRepository(false);
    // Must run while mBundle is still set: it returns at once without a bundle, and the handlers
    // would then stay attached to it.
    RemoveDataBundleEvents();
    // After a deletion event mBundle is already null, so a bundle that went first is not released
    // a second time. Without a repository there is nobody to hand it to.
    if (mBundle)
        if (ZData::IRepository *repository = ZData::Repository())
            repository->ReleaseBundleInterface(mBundle);
    mBundle = nullptr;
    // The single value renderer is a child of the curve's parent, not of the curve, so Qt does not
    // delete it along with the curve. Deleting null does nothing.
    delete mSingleValueRenderer.data();
    if (mDependentAxis)
        mDependentAxis->RemoveLinearAxisCustomer(this);
    if (mIndependentAxis)
        mIndependentAxis->RemoveLinearAxisCustomer(this);
    mDependentAxis = mIndependentAxis = nullptr;
}

// ---- links ----

void ZTwoDimensionDataRender::SetControllingIndependentAxis(ZLinearAxis *axis) {
    if (mIndependentAxis)
        mIndependentAxis->RemoveLinearAxisCustomer(this);
    mIndependentAxis = axis;
    if (mIndependentAxis)
        mIndependentAxis->AddLinearAxisCustomer(this);
}

// Leaves the old axis before joining the new one, so an axis that no longer controls the curve
// stops calling it. Null is accepted and leaves the curve without a dependent axis.
void ZTwoDimensionDataRender::SetControllingDependentAxis(ZLinearAxis *axis) {
    if (mDependentAxis)
        mDependentAxis->RemoveLinearAxisCustomer(this);
    mDependentAxis = axis;
    if (mDependentAxis)
        mDependentAxis->AddLinearAxisCustomer(this);
}

// Makes the curve a child of the plot's data area, so its coordinates start at that area's corner.
// Null clears the link but leaves parent and geometry as they were. The single value renderer must
// get the new area too, because it keeps a link of its own.
void ZTwoDimensionDataRender::SetPlotArea(ZPlotArea *plotArea) {
    mPlotArea = plotArea;
    if (mPlotArea)
        setParentItem(mPlotArea->GetDataArea());
    if (mSingleValueRenderer)
        mSingleValueRenderer->SetPlotArea(plotArea);
    UpdateGeometry();
}

// Fills the whole data area. The rectangle is in the parent's coordinates: an area of 400 by 300,
// wherever it lies in the plot, gives a curve at 0, 0 with size 400 by 300. The single value
// renderer is updated even without a plot area.
void ZTwoDimensionDataRender::UpdateGeometry() {
    if (mPlotArea) {
        const QSizeF size = mPlotArea->GetDataArea()->size();
        setGeometry(QRectF(QPointF(0, 0), size));
    }
    UpdateGeometryForDependents();
}

void ZTwoDimensionDataRender::UpdateGeometryForDependents() {
    if (mSingleValueRenderer)
        mSingleValueRenderer->UpdateGeometry();
}

// Changes the unit of the dependent input and passes it to the single value renderer, if there is
// one, so that its label agrees with the bundle.
void ZTwoDimensionDataRender::SetUnitOfMeasure(ZData::UnitType::Enum unit) {
    if (mBundle)
        mBundle->SetUnitForInput(1, unit);
    if (mSingleValueRenderer)
        mSingleValueRenderer->SetUnitOfMeasure(unit);
}

void ZTwoDimensionDataRender::SetAdapterToken(const ZAdapterToken &token) {
    if (mBundle)
        mBundle->ProcessAdapterToken(1, token);
    if (mSingleValueRenderer)
        mSingleValueRenderer->SetAdapterToken(token);
}

// Compares with the token of what is shown now, which is the single value renderer's while that is
// visible. If that fails, the renderer is asked directly, so its data is recognised even while it
// is hidden.
bool ZTwoDimensionDataRender::IsUsingThisData(const ZDataToken &token) {
    const ZData::IRepository *repository = ZData::Repository();
    if (repository && repository->CompareTokens(GetDataTokenForDisplayedDataSource(), token,
                                                ZData::MatchCriteria::Enum(48)))
        return true;
    return mSingleValueRenderer && mSingleValueRenderer->IsUsingThisData(token);
}

// Does nothing for a null source, a source that is no single value, a missing dependent axis or
// when a renderer already exists, so repeated calls do not make a second one. Callers test
// mSingleValueRenderer afterwards to learn whether one was made.
void ZTwoDimensionDataRender::CreateSingleValueDataRenderer(ZData::IDataSource *source) {
    auto *single = dynamic_cast<ZData::ISingleValueDataSource *>(source);
    if (!single || !mDependentAxis || mSingleValueRenderer)
        return;
    // The parent is the curve's parent widget, which makes the two siblings: the curve can be
    // hidden while the single value stays visible. The price is that visibility, plot area and
    // deletion must be handled separately.
    mSingleValueRenderer = new ZSingleValueDataRenderer(parentWidget(), this, mDependentAxis, mPlotArea, mDescription,
                                                        ZDataValue(0.0), ZSingleValueRenderer::ZDataValueRole(0),
                                                        GetBaseColor(), GetStatisticsOpacity(), GetFont(), *single);
}

// Called when a single value renderer is destroyed, so that no code here reaches it any more. The
// comparison keeps the link if the call comes from a renderer other than the current one.
void ZTwoDimensionDataRender::SingleValueRendererBeingDestroyed(ZSingleValueDataRenderer *renderer) {
    if (renderer == mSingleValueRenderer)
        mSingleValueRenderer = nullptr;
}

// The answer depends on visibility: a visible single value renderer comes first, then the bundle's
// dependent input, then an empty token. Callers that show or hide things must do so before asking.
ZDataToken ZTwoDimensionDataRender::GetDataTokenForDisplayedDataSource() const {
    if (mSingleValueRenderer && mSingleValueRenderer->isVisible())
        return mSingleValueRenderer->GetDataTokenForDisplayedDataSource();
    if (mBundle)
        return mBundle->GetDataTokenForInput(1, true);
    return ZDataToken();
}

void ZTwoDimensionDataRender::UpdateUIText() {
    if (mSingleValueRenderer)
        mSingleValueRenderer->UpdateValueAnnotation();
}

// ---- texts ----

QString ZTwoDimensionDataRender::GetBundleOwnerDescription() const { return GetInputDescription(mDescriptionInput); }

QString ZTwoDimensionDataRender::GetInputDescription(unsigned input) const {
    if (!mBundle)
        return QStringLiteral("No Description");
    return GetTextualDescriptionOfToken(mBundle->GetDataTokenForInput(input));
}

// Starts from placeholder texts and replaces what the repository can supply, so a text is returned
// even without a repository. Measurement, units, data set and group are looked up independently:
// an unknown source still gets its group named.
QString ZTwoDimensionDataRender::GetTextualDescriptionOfToken(const ZDataToken &token) const {
    QString measurement = QStringLiteral("Uninitialized Measurement");
    QString units = QStringLiteral("uninitialized Units");
    QString dataSet = QStringLiteral("Uninitialized DataSet");
    QString group = QStringLiteral("Uninitialized Group");
    if (ZData::IRepository *repository = ZData::Repository()) {
        ZData::IDataSource *source = repository->GetDataSource(token.GetDataSourceID());
        if (source) {
            measurement = source->GetLongName();
            units = source->GetDefaultUnitString();
        } else {
            measurement = QStringLiteral("No Associated Measurement");
        }
        // Starts at zero, which no case below lists, so a group the repository leaves unset reads
        // as Unknown Group.
        ZData::DataParameter::DataGroup::Enum g{};
        unsigned number = 0;
        repository->GetDataGroupAndNumber(token, g, number);
        switch (int(g)) {
        case 1: group = QStringLiteral("Run"); break;
        case 2048: group = QStringLiteral("Trial"); break;
        case 4095: group = QStringLiteral("None"); break;
        case 4096: group = QStringLiteral("UserDefined"); break;
        default: group = QStringLiteral("Unknown Group"); break;
        }
        if (token.HasSourceWithoutDataSet()) {
            dataSet = QStringLiteral("General Measurement Token");
        } else {
            // The data set's name is tried in two steps: from the measurement that owns it, then
            // from the repository, which is asked only when the measurement or its data info is
            // missing. The fixed text is the last resort.
            ZData::IDataMeasurement *owner = repository->GetDataMeasurement(token.GetDataSourceID());
            ZData::IDataInfo *info = owner ? owner->GetDataInfo(token.GetDataSetID()) : nullptr;
            QString name;
            if (info)
                dataSet = info->GetName();
            else if (repository->GetDataSetName(name, token))
                dataSet = name;
            else
                dataSet = QStringLiteral("No Name Availaible");
        }
    }
    // The texts are filled in by one arg call, which replaces the markers in a single pass. With
    // chained calls, a data set named with %1 in it would have that part replaced by a later
    // argument.
    return QStringLiteral("%1 (%2) Set: \"%3\" Group: \"%4\" SourceType: \"%5\"")
        .arg(measurement, units, dataSet, group, GetTextualDescriptionOfSourceType(token.GetDataSourceType()));
}

// The switch works on the plain number, so a type value not listed here falls to the default text.
QString ZTwoDimensionDataRender::GetTextualDescriptionOfSourceType(ZData::DataSourceType::Enum type) {
    switch (int(type)) {
    case 100: return QStringLiteral("SingleValue");
    case 101: return QStringLiteral("ImmediateCalculation");
    case 200: return QStringLiteral("VideoData");
    case 201: return QStringLiteral("AudioData");
    case 202: return QStringLiteral("SnapshotData");
    case 1000: return QStringLiteral("SensorMeasurement");
    case 1001: return QStringLiteral("UserEnteredData");
    case 1002: return QStringLiteral("TimeMeasurment");
    case 1003: return QStringLiteral("ClockTimerMeasurement");
    case 1004: return QStringLiteral("DataTimer");
    case 1005: return QStringLiteral("ModelRange");
    case 1006: return QStringLiteral("IndexMeasurement");
    case 1007: return QStringLiteral("DataCalculation");
    default: return QStringLiteral("Unrecognized Type");
    }
}

// Repaints only when the mode or the pixel differs from the last call, so repeated calls for a
// pointer at rest cost nothing.
void ZTwoDimensionDataRender::SetHighlightMode(int mode, double valueX, double valueY, double pixelX, double pixelY) {
    const QPointF pixel(pixelX, pixelY);
    if (mode == mHighlightMode && pixel == mHighlightPixel)
        return;
    mHighlightMode = mode;
    mHighlightPointer = QPointF(valueX, valueY);
    mHighlightValue = QPointF(valueX, valueY);
    mHighlightPixel = pixel;
    update();
}

// ---- bundle events ----

void ZTwoDimensionDataRender::SubscribeDataInfo(ZData::IDataInfo *info, bool dependent) {
    if (!info)
        return;
    using SymbolDelegate = Delegate<ZData::IDataInfo, ZData::ZDataSymbolChangedEventArgs>;
    using NameDelegate = Delegate<ZData::IDataInfo, ZData::ZDataSetNameChangedEventArgs>;
    if (dependent) {
        info->SymbolChanged.AddDelegate(SymbolDelegate(this, &Self::OnDependentDataSetSymbolChanged));
        info->NameChanged.AddDelegate(NameDelegate(this, &Self::OnDependentDataSetNameChanged));
        mDependentInfo = info;
    } else {
        info->SymbolChanged.AddDelegate(SymbolDelegate(this, &Self::OnIndependentDataSetSymbolChanged));
        info->NameChanged.AddDelegate(NameDelegate(this, &Self::OnIndependentDataSetNameChanged));
        mIndependentInfo = info;
    }
}

// Must name the same handlers as SubscribeDataInfo for the same input. It clears the remembered
// pointer, so a second call with that pointer does nothing.
void ZTwoDimensionDataRender::UnsubscribeDataInfo(ZData::IDataInfo *info, bool dependent) {
    if (!info)
        return;
    using SymbolDelegate = Delegate<ZData::IDataInfo, ZData::ZDataSymbolChangedEventArgs>;
    using NameDelegate = Delegate<ZData::IDataInfo, ZData::ZDataSetNameChangedEventArgs>;
    if (dependent) {
        info->SymbolChanged.RemoveDelegate(SymbolDelegate(this, &Self::OnDependentDataSetSymbolChanged));
        info->NameChanged.RemoveDelegate(NameDelegate(this, &Self::OnDependentDataSetNameChanged));
        mDependentInfo = nullptr;
    } else {
        info->SymbolChanged.RemoveDelegate(SymbolDelegate(this, &Self::OnIndependentDataSetSymbolChanged));
        info->NameChanged.RemoveDelegate(NameDelegate(this, &Self::OnIndependentDataSetNameChanged));
        mIndependentInfo = nullptr;
    }
}

// Each subscription here needs its counterpart in RemoveDataBundleEvents. A handler added only
// here would still be called on this object after its destruction.
void ZTwoDimensionDataRender::AddDataBundleEvents() {
    if (!mBundle)
        return;
    SubscribeDataInfo(mBundle->GetInputDataInfo(0), false);
    SubscribeDataInfo(mBundle->GetInputDataInfo(1), true);
    ZData::IDataBundle &b = *mBundle;
    b.BundleDeleted.AddDelegate(Delegate<BundleRef, ZData::ZDataBundleDeletedEventArgs>(this, &Self::OnBundleDeleted));
    b.StatisticsChanged.AddDelegate(Delegate<BundleRef, ZData::ZDataStatsEventArgs>(this, &Self::OnStatsDataChanged));
    b.InputDataSourceDeleted.AddDelegate(
        Delegate<BundleRef, ZData::ZInputDataSourceDeletedEventArgs>(this, &Self::OnInputDataSourceDeleted));
    b.InputDataSourceRecovered.AddDelegate(
        Delegate<BundleRef, ZData::ZInputDataSourceChangedEventArgs>(this, &Self::OnInputDataSourceRecovered));
    b.InputDataSourceChanged.AddDelegate(
        Delegate<BundleRef, ZData::ZInputDataSourceChangedEventArgs>(this, &Self::OnDataSourceChanged));
    b.InputDataSetChanged.AddDelegate(
        Delegate<BundleRef, ZData::ZInputDataSetChangedEventArgs>(this, &Self::OnDataSetChanged));
    b.BundleDataChanged.AddDelegate(
        Delegate<BundleRef, ZData::ZBundleDataChangedEventArgs>(this, &Self::OnBundleDataChanged));
    b.InputConnectedToDataSource.AddDelegate(
        Delegate<BundleRef, ZData::ZInputDataSourceChangedEventArgs>(this, &Self::OnInputConnectedToDataSource));
    b.InputDataSetDeleted.AddDelegate(
        Delegate<BundleRef, ZData::ZInputDataSetDeletedEventArgs>(this, &Self::OnInputDataSetDeleted));
    b.InputDataSetRecovered.AddDelegate(
        Delegate<BundleRef, ZData::ZInputDataSetChangedEventArgs>(this, &Self::OnInputDataSetRecovered));
    b.SelectionAdded.AddDelegate(Delegate<BundleRef, ZData::ZSelectionEventArgs>(this, &Self::OnInputSelectionAdded));
    b.SelectionUpdated.AddDelegate(
        Delegate<BundleRef, ZData::ZSelectionUpdatedEventArgs>(this, &Self::OnInputSelectionUpdated));
    b.SelectionActivated.AddDelegate(
        Delegate<BundleRef, ZData::ZSelectionEventArgs>(this, &Self::OnInputSelectionActivated));
    b.SelectionDeactivated.AddDelegate(
        Delegate<BundleRef, ZData::ZSelectionEventArgs>(this, &Self::OnInputSelectionDeactivated));
    b.SelectionDeleted.AddDelegate(
        Delegate<BundleRef, ZData::ZSelectionEventArgs>(this, &Self::OnInputSelectionDeleted));
    b.ErrorOptionsChanged.AddDelegate(
        Delegate<BundleRef, ZData::ZErrorOptionsChangedEventArgs>(this, &Self::OnErrorChanged));
    b.InputDataSourceChanging.AddDelegate(
        Delegate<BundleRef, ZData::ZInputDataSourceTypeChangingEventArgs>(this, &Self::OnInputDataSourceTypeChanging));
    using NameDelegate = Delegate<ZData::IDataSource, ZData::ZNameChangedEventArgs>;
    // The assignment within the condition is intended: it remembers the source whose name is
    // followed, even if null. The bundle may later give another source for the input, and the
    // handler must then be removed from this one.
    if ((mIndependentSource = mBundle->GetDataSourceAccess(0)))
        mIndependentSource->NameChangedEvent.AddDelegate(
            NameDelegate(this, &Self::OnIndependentDataSourceNameChanged));
    if ((mDependentSource = mBundle->GetDataSourceAccess(1)))
        mDependentSource->NameChangedEvent.AddDelegate(NameDelegate(this, &Self::OnDependentDataSourceNameChanged));
}

// Uses the remembered data sets and sources rather than asking the bundle again, since its inputs
// may have changed since the subscription. It clears them at the end, so nothing is left to
// unsubscribe from twice.
void ZTwoDimensionDataRender::RemoveDataBundleEvents() {
    if (!mBundle)
        return;
    UnsubscribeDataInfo(mIndependentInfo, false);
    UnsubscribeDataInfo(mDependentInfo, true);
    ZData::IDataBundle &b = *mBundle;
    b.StatisticsChanged.RemoveDelegate(Delegate<BundleRef, ZData::ZDataStatsEventArgs>(this, &Self::OnStatsDataChanged));
    b.BundleDeleted.RemoveDelegate(
        Delegate<BundleRef, ZData::ZDataBundleDeletedEventArgs>(this, &Self::OnBundleDeleted));
    b.InputDataSourceDeleted.RemoveDelegate(
        Delegate<BundleRef, ZData::ZInputDataSourceDeletedEventArgs>(this, &Self::OnInputDataSourceDeleted));
    b.InputDataSourceRecovered.RemoveDelegate(
        Delegate<BundleRef, ZData::ZInputDataSourceChangedEventArgs>(this, &Self::OnInputDataSourceRecovered));
    b.InputDataSourceChanged.RemoveDelegate(
        Delegate<BundleRef, ZData::ZInputDataSourceChangedEventArgs>(this, &Self::OnDataSourceChanged));
    b.InputDataSetChanged.RemoveDelegate(
        Delegate<BundleRef, ZData::ZInputDataSetChangedEventArgs>(this, &Self::OnDataSetChanged));
    b.BundleDataChanged.RemoveDelegate(
        Delegate<BundleRef, ZData::ZBundleDataChangedEventArgs>(this, &Self::OnBundleDataChanged));
    b.InputConnectedToDataSource.RemoveDelegate(
        Delegate<BundleRef, ZData::ZInputDataSourceChangedEventArgs>(this, &Self::OnInputConnectedToDataSource));
    b.InputDataSetDeleted.RemoveDelegate(
        Delegate<BundleRef, ZData::ZInputDataSetDeletedEventArgs>(this, &Self::OnInputDataSetDeleted));
    b.InputDataSetRecovered.RemoveDelegate(
        Delegate<BundleRef, ZData::ZInputDataSetChangedEventArgs>(this, &Self::OnInputDataSetRecovered));
    b.SelectionAdded.RemoveDelegate(
        Delegate<BundleRef, ZData::ZSelectionEventArgs>(this, &Self::OnInputSelectionAdded));
    b.SelectionUpdated.RemoveDelegate(
        Delegate<BundleRef, ZData::ZSelectionUpdatedEventArgs>(this, &Self::OnInputSelectionUpdated));
    b.SelectionActivated.RemoveDelegate(
        Delegate<BundleRef, ZData::ZSelectionEventArgs>(this, &Self::OnInputSelectionActivated));
    b.SelectionDeactivated.RemoveDelegate(
        Delegate<BundleRef, ZData::ZSelectionEventArgs>(this, &Self::OnInputSelectionDeactivated));
    b.SelectionDeleted.RemoveDelegate(
        Delegate<BundleRef, ZData::ZSelectionEventArgs>(this, &Self::OnInputSelectionDeleted));
    b.ErrorOptionsChanged.RemoveDelegate(
        Delegate<BundleRef, ZData::ZErrorOptionsChangedEventArgs>(this, &Self::OnErrorChanged));
    b.InputDataSourceChanging.RemoveDelegate(
        Delegate<BundleRef, ZData::ZInputDataSourceTypeChangingEventArgs>(this, &Self::OnInputDataSourceTypeChanging));
    using NameDelegate = Delegate<ZData::IDataSource, ZData::ZNameChangedEventArgs>;
    if (mIndependentSource)
        mIndependentSource->NameChangedEvent.RemoveDelegate(
            NameDelegate(this, &Self::OnIndependentDataSourceNameChanged));
    if (mDependentSource)
        mDependentSource->NameChangedEvent.RemoveDelegate(
            NameDelegate(this, &Self::OnDependentDataSourceNameChanged));
    mIndependentSource = mDependentSource = nullptr;
}

// The repository is looked up at each call instead of being remembered, so at destruction a
// repository that has already gone is simply skipped.
void ZTwoDimensionDataRender::SubscribeToRepository(bool subscribe) {
    ZData::IRepository *repository = ZData::Repository();
    if (!repository)
        return;
    const Delegate<ZData::IRepository, ZData::DataCollectionEventArgs> stopped(this,
                                                                            &Self::OnRepositoryStoppedRecordingData);
    if (subscribe)
        repository->DataCollectionStoppedEvent.AddDelegate(stopped);
    else
        repository->DataCollectionStoppedEvent.RemoveDelegate(stopped);
}

void ZTwoDimensionDataRender::OnRepositoryStoppedRecordingData(ZData::IRepository &,
                                                               ZData::DataCollectionEventArgs &) {
    // Nothing else repaints a run whose last rows were drawn before the stop: its head of live
    // data would stay until the next change of data or axes. What was drawn still holds: the
    // next paint draws it without the head.
    if (!mLiveHeadDrawn)
        return;
    mLiveHeadDrawn = false;
    update();
}

void ZTwoDimensionDataRender::SubscribeToExperimentControl(bool subscribe) {
    using StateDelegate = ZTwoArgDelegate<Self, Self, ExperimentControls::IExperimentControl &,
                                          const ExperimentControls::ZExperimentControlEventArgs &>;
    const StateDelegate changed(this, &Self::OnExperimentStateChanged);
    if (subscribe) {
        // The instance is remembered so that unsubscribing can compare it with the one present
        // then. A different or missing instance means the remembered pointer is no longer used.
        mExperimentControl = ExperimentControls::ExperimentControl();
        if (mExperimentControl)
            mExperimentControl->StateChangedEvent.AddDelegate(changed);
        return;
    }
    // Experiment control may have shut down before the curve: only the one still there is touched.
    if (mExperimentControl && mExperimentControl == ExperimentControls::ExperimentControl())
        mExperimentControl->StateChangedEvent.RemoveDelegate(changed);
    mExperimentControl = nullptr;
}

void ZTwoDimensionDataRender::OnExperimentStateChanged(ExperimentControls::IExperimentControl &,
                                                       const ExperimentControls::ZExperimentControlEventArgs &args) {
    // A replay's end changes no rows when it had played the whole run, and the repository
    // announces no end of a replay: without this the head stayed on the run's last points.
    if (args.GetOldState() != ExperimentControls::State::Playback ||
        args.GetNewState() == ExperimentControls::State::Playback || !mLiveHeadDrawn)
        return;
    mLiveHeadDrawn = false;
    update();
}

// The handlers are removed while the bundle still exists. Clearing the pointer then keeps the
// destructor from releasing it, and the new pass lets the curve be painted without its old data.
void ZTwoDimensionDataRender::OnBundleDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &) {
    RemoveDataBundleEvents();
    mBundle = nullptr;
    StartRedrawTimer();
}

// Moves the name subscription of one input to another source. Null just lets go of the old source,
// and an unchanged source is left alone, so it is not subscribed to twice. Inputs above 1 are
// ignored.
void ZTwoDimensionDataRender::FollowSourceName(unsigned input, ZData::IDataSource *source) {
    using NameDelegate = Delegate<ZData::IDataSource, ZData::ZNameChangedEventArgs>;
    if (input > 1)
        return;
    // A reference to the member pointer, so the assignment further down updates the remembered
    // source of the chosen input, not a local copy.
    ZData::IDataSource *&followed = input == 0 ? mIndependentSource : mDependentSource;
    const NameDelegate handler = input == 0 ? NameDelegate(this, &Self::OnIndependentDataSourceNameChanged)
                                            : NameDelegate(this, &Self::OnDependentDataSourceNameChanged);
    if (followed == source)
        return;
    if (followed)
        followed->NameChangedEvent.RemoveDelegate(handler);
    if ((followed = source))
        followed->NameChangedEvent.AddDelegate(handler);
}

void ZTwoDimensionDataRender::OnInputDataSourceDeleted(ZData::IDataBundle &,
                                                       ZData::ZInputDataSourceDeletedEventArgs &args) {
    // The source is let go while it still exists: deleted for good it is freed after this event,
    // and the curve would leave its name event when it goes itself. A recovery follows it again.
    FollowSourceName(args.GetInputIndex(), nullptr);
    if (args.GetInputIndex() != 1)
        return;
    // Saved before the curve is hidden, since the flag read afterwards would be false and a
    // recovery would leave the curve hidden. While ownership is lent the saved state is not
    // touched.
    if (!mOwnershipLent) {
        mSavedShowRenderer = GetShowRenderer();
        mSavedActive = GetActive();
    }
    SetShowRenderer(false);
}

// Brings the curve back as it was saved at the deletion: one that was hidden stays hidden, and one
// that was shown but not active is shown without being activated. While ownership is lent it does
// nothing.
void ZTwoDimensionDataRender::RecoverVisibility() {
    if (mOwnershipLent || !mSavedShowRenderer)
        return;
    SetShowRenderer(true);
    if (mSavedActive) {
        SetActive(true); // runs OnActiveChanged
    }
}

void ZTwoDimensionDataRender::OnInputDataSourceRecovered(ZData::IDataBundle &,
                                                         ZData::ZInputDataSourceChangedEventArgs &args) {
    if (mBundle)
        FollowSourceName(args.GetInputIndex(), mBundle->GetDataSourceAccess(args.GetInputIndex()));
    if (args.GetInputIndex() == 1)
        RecoverVisibility();
}

void ZTwoDimensionDataRender::OnDataSourceChanged(ZData::IDataBundle &bundle,
                                                  ZData::ZInputDataSourceChangedEventArgs &args) {
    // The member is a pointer to a derived interface, whose base part may lie at another address,
    // so it is converted to the base type before the addresses are compared.
    if (!mBundle || &bundle != static_cast<ZData::IDataBundle *>(mBundle))
        return;
    if (args.GetInputIndex() == 1) {
        if (ZData::IDataInfo *info = mBundle->GetInputDataInfo(1)) {
            SetBaseColor(FromZColor(info->GetDataSetColor()));
            if (ZDataSymbol *symbol = info->GetDataSetSymbol())
                SetDataSymbol(*symbol);
            if (ZData::IDataSource *source = mBundle->GetDataSourceAccess(1))
                mDescription = source->GetGenericName();
        }
    } else if (args.GetInputIndex() == 0) {
        if (ZData::IDataSource *source = mBundle->GetDataSourceAccess(0))
            mIndependentSourceName = source->GetGenericName();
    }
}

void ZTwoDimensionDataRender::OnDataSetChanged(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &args) {
    const bool dependent = args.GetInputIndex() == 1;
    if (args.GetInputIndex() > 1)
        return;
    // The old data set is left before the new one is joined. If the new one is null, the
    // remembered pointer stays null as UnsubscribeDataInfo left it, and for the dependent input
    // the ID becomes invalid.
    UnsubscribeDataInfo(dependent ? mDependentInfo : mIndependentInfo, dependent);
    SubscribeDataInfo(args.GetNewDataInfo(), dependent);
    if (dependent)
        mDependentDataSetID = args.GetNewDataInfo() ? args.GetNewDataInfo()->GetDataSetID() : ZData::InvalidSetID;
    StartRedrawTimer();
}

void ZTwoDimensionDataRender::OnInputConnectedToDataSource(ZData::IDataBundle &,
                                                           ZData::ZInputDataSourceChangedEventArgs &args) {
    if (!mBundle)
        return;
    ZData::IDataSource *source = args.GetNewDataSource();
    // Done for a null source too, so that the name event of the former source is left. The names
    // shown below keep their old text in that case.
    FollowSourceName(args.GetInputIndex(), source);
    if (args.GetInputIndex() == 0) {
        if (source)
            mIndependentSourceName = source->GetGenericName();
        OnIndependentInputConnected();
    } else if (args.GetInputIndex() == 1) {
        if (source)
            mDescription = source->GetGenericName();
        if (ZData::IDataInfo *info = mBundle->GetInputDataInfo(1))
            mDependentDataSetID = info->GetDataSetID();
        OnDependentInputConnected();
    }
}

void ZTwoDimensionDataRender::OnErrorChanged(ZData::IDataBundle &, ZData::ZErrorOptionsChangedEventArgs &) {
    StartRedrawTimer();
}

void ZTwoDimensionDataRender::OnDependentDataSetSymbolChanged(ZData::IDataInfo &,
                                                              ZData::ZDataSymbolChangedEventArgs &args) {
    const ZDataSymbol symbol = args.GetSymbol();
    // The symbol carries the data set's colour as well, so the curve's base colour is taken from
    // it and both change together.
    SetBaseColor(FromZColor(symbol.GetColor()));
    SetDataSymbol(symbol);
    update();
}

void ZTwoDimensionDataRender::OnIndependentDataSetSymbolChanged(ZData::IDataInfo &,
                                                                ZData::ZDataSymbolChangedEventArgs &) {
    update();
}

void ZTwoDimensionDataRender::OnDependentDataSetNameChanged(ZData::IDataInfo &, ZData::ZDataSetNameChangedEventArgs &) {
    if (mOwner) {
        ZDataToken token = GetDataTokenForDisplayedDataSource();
        mOwner->TwoDimensionDataRenderNameChanged(*this, token);
    }
}

void ZTwoDimensionDataRender::OnInputDataSetDeleted(ZData::IDataBundle &, ZData::ZInputDataSetDeletedEventArgs &args) {
    if (args.GetInputIndex() != 1)
        return;
    if (!mOwnershipLent) {
        mSavedShowRenderer = GetShowRenderer();
        mSavedActive = GetActive();
    }
    SetShowRenderer(false);
    if (!mOwner)
        return;
    // A deletion that can be undone leaves the owner linked, so that it can hear of the recovery.
    // A final one is reported to the owner as the end of this curve.
    if (args.IsRecoverable()) {
        mOwner->TwoDimensionDataRenderDataSetDeleted(*this);
    } else {
        ZDataToken token = mBundle ? mBundle->GetDataTokenForInput(1, true) : ZDataToken();
        // The bundle's token may no longer name the deleted data set, so its ID is put in from the
        // event. The owner then gets a token for what was removed.
        token.SetDataSetID(args.GetDataSetID());
        ITwoDimensionDataRendererOwner *owner = mOwner;
        // The link is cleared before the call, so neither a callback during it nor the destructor
        // later tells the owner a second time.
        mOwner = nullptr;
        owner->TwoDimensionDataRenderBeingDestroyed(*this, token);
    }
}

void ZTwoDimensionDataRender::OnInputDataSetRecovered(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &args) {
    if (args.GetInputIndex() != 1)
        return;
    // The owner hears of the recovery first. The visibility change that may follow then reaches an
    // owner that already knows the data set is back.
    if (mOwner)
        mOwner->TwoDimensionDataRenderDataSetRecovered(*this);
    RecoverVisibility();
}

// Any change of the selections: the owner hears of it and the run is drawn again.
void ZTwoDimensionDataRender::OnInputDataSourceTypeChanging(ZData::IDataBundle &bundle,
                                                            ZData::ZInputDataSourceTypeChangingEventArgs &args) {
    // Only the dependent input decides between a curve and a single value.
    if (!mBundle || &bundle != static_cast<ZData::IDataBundle *>(mBundle) || args.GetInputIndex() != 1)
        return;
    // Builds type and token for one side of the change. A missing source gives type 0 and an empty
    // token, and a data set ID from the event, unless null, replaces the one in the source's
    // token.
    auto describe = [](ZData::IDataSource *source, const ExperimentUID &set, ZData::DataSourceType::Enum &type) {
        type = source ? source->GetDataSourceType() : ZData::DataSourceType::Enum(0);
        ZDataToken token = source ? source->GetDataToken() : ZDataToken();
        if (!set.IsNull())
            token.SetDataSetID(set);
        return token;
    };
    ZData::IDataSource *before = args.GetOldDataSource();
    ZData::IDataSource *after = args.GetNewDataSource();
    ZData::DataSourceType::Enum oldType, newType;
    ZDataToken oldToken = describe(before, args.GetOldDataSetID(), oldType);
    ZDataToken newToken = describe(after, args.GetNewDataSetID(), newType);
    // A dynamic_cast of null gives null, so a missing source counts as no measurement on either
    // side.
    const bool wasMeasurement = dynamic_cast<ZData::IDataMeasurement *>(before) != nullptr;
    const bool isMeasurement = dynamic_cast<ZData::IDataMeasurement *>(after) != nullptr;
    // A change from a single value deletes its renderer, and a change from a measurement hides the
    // curve. From measurement to single value, for example, the curve is hidden, a renderer is
    // made, placed and shown if the curve's show flag is set, and the owner is told of the new
    // type last.
    if (!wasMeasurement)
        delete mSingleValueRenderer.data(); // its destructor clears the pointer through us
    else
        setVisible(false);
    if (isMeasurement) {
        if (mOwner)
            mOwner->TwoDimensionDataRenderVisibilityChanged(*this, newToken, GetShowRenderer());
    } else if (!mSingleValueRenderer) {
        CreateSingleValueDataRenderer(after);
        if (mSingleValueRenderer) {
            mSingleValueRenderer->SetPlotArea(mPlotArea);
            mSingleValueRenderer->setVisible(GetShowRenderer());
        }
    }
    SetShowRenderer(GetShowRenderer());
    if (mOwner)
        mOwner->TwoDimensionDataRenderTypeChanged(*this, oldType, oldToken, newType, newToken);
}

void ZTwoDimensionDataRender::OnSelectionsChanged() {
    if (mOwner)
        mOwner->TwoDimensionDataRenderDataAttributesChanged(*this, ZData::DataValueChangeAction::Attribute_Selection);
    StartRedrawTimer();
}

// A new or changed active selection has new statistics: their range is brought into view.
void ZTwoDimensionDataRender::OnInputSelectionAdded(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) {
    mStatisticsRangeWanted[0] = mStatisticsRangeWanted[1] = true;
    OnSelectionsChanged();
}

void ZTwoDimensionDataRender::OnInputSelectionUpdated(ZData::IDataBundle &, ZData::ZSelectionUpdatedEventArgs &) {
    mStatisticsRangeWanted[0] = mStatisticsRangeWanted[1] = true;
    OnSelectionsChanged();
}

void ZTwoDimensionDataRender::OnInputSelectionActivated(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) {
    mStatisticsRangeWanted[0] = mStatisticsRangeWanted[1] = true;
    OnSelectionsChanged();
}

// Unlike adding, updating or activating a selection, this does not ask for the statistics range to
// be brought into view. The owner is still told and a new pass begins.
void ZTwoDimensionDataRender::OnInputSelectionDeactivated(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) {
    OnSelectionsChanged();
}

void ZTwoDimensionDataRender::OnInputSelectionDeleted(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) {
    OnSelectionsChanged();
}

void ZTwoDimensionDataRender::OnBundleDataChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &args) {
    using VA = ZData::DataValueChangeAction::Enum;
    using BA = ZData::BundleDataChangeAction::Enum;
    // Changes are ignored for a curve switched off, and for an invisible one while a run is
    // replayed. Switching the curve on again begins a whole new pass, which reads the rows as they
    // are then.
    if (!mBundle || !GetShowRenderer() || (!isVisible() && mBundle->IsActivelyReplayingData()))
        return;
    mAnchorSearchPending = true;
    mLargestArea = -1.0;
    mLargestAreaRect = QRectF();
    const VA value = args.GetValueAction();
    const BA action = args.GetBundleAction();
    // Told before the checks that may return early, so the owner hears of a changed exclusion even
    // when the rows are realigned at the same time.
    if (mOwner && value == ZData::DataValueChangeAction::Attribute_Exclusion)
        mOwner->TwoDimensionDataRenderDataAttributesChanged(*this, value);
    // A realignment replaces the rows drawn so far: they are drawn again from the first. A live
    // spectrum is realigned at each read: while a pass draws it, the pass goes on to its end with
    // the new values and the whole curve is drawn again after it, as for rows replaced (below);
    // begun again at each read, a pass slower than the reads never showed the spectrum's end.
    if (mBundle->IsReportingRealignment() || action == ZData::BundleDataChangeAction::UnitChanged ||
        action == ZData::BundleDataChangeAction::InputChangedDataConnection ||
        action == ZData::BundleDataChangeAction::AdapterChanged) {
        // The pass may go on only if its last row still exists. With mLastIndex 99 the aligned
        // size must be at least 100; at 99 rows the pass begins again. The max turns an index of
        // -1 into 0, which would otherwise become a huge unsigned number.
        if (mBundle->IsReportingRealignment() && action == ZData::BundleDataChangeAction::MeasurementDataChanged &&
            (IsRecordingPassUnderWay() || (mDrawingComplete && mRedrawAfterPass)) &&
            mBundle->GetAlignedDataSize() > quint64(std::max<qint64>(mLastIndex, 0))) {
            mRedrawAfterPass = true;
            return;
        }
        StartRedrawTimer();
        return;
    }
    if (action != ZData::BundleDataChangeAction::MeasurementDataChanged)
        return;
    switch (value) {
    // Appended rows do not begin a new pass: the last row is handed on as the new end, so rows
    // already drawn need not be drawn again.
    case ZData::DataValueChangeAction::Appended: {
        mStatisticsRangeWanted[0] = mStatisticsRangeWanted[1] = true;
        const VA leading = VA(args.GetRowChange());
        if (leading == ZData::DataValueChangeAction::Appended && mBringNewDataIntoView)
            BringAppendedDataIntoView(args.GetFirstRow(), args.GetLastRow());
        UpdateGetNextDataPointEnd(args.GetLastRow());
        break;
    }
    case ZData::DataValueChangeAction::FrameComplete:
        mRunSummary.Clear(); // a new frame replaces the rows
        UpdateGetNextDataPointEnd(args.GetLastRow());
        break;
    case ZData::DataValueChangeAction::Modified:
        // A recording that replaces its rows (a live spectrum's next read) while a pass draws
        // them: the pass goes on to its end with the new values and the whole curve is drawn
        // again after it. Begun again at each read, a pass slower than the reads (a busy or slow
        // machine) never reached the end of the spectrum, and its right part was never shown. A
        // pass that has ended waits for the tick that begins the redraw already due.
        if ((IsRecordingPassUnderWay() || (mDrawingComplete && mRedrawAfterPass)) &&
            args.GetLastRow() <= quint32(mLastIndex)) {
            mRedrawAfterPass = true;
            break;
        }
        // Reached when no pass can carry the new values: none is under way or due, or the changed
        // rows reach beyond its last one.
        StartRedrawTimer();
        break;
    case ZData::DataValueChangeAction::Inserted:
    case ZData::DataValueChangeAction::Deleted:
    case ZData::DataValueChangeAction::Attribute_Exclusion:
        StartRedrawTimer();
        break;
    default:
        break;
    }
}

// A range whose last row lies before its first is empty and is dropped. X and Y are reported as
// found separately, so one axis can follow the new rows even if the other has no usable value.
void ZTwoDimensionDataRender::BringAppendedDataIntoView(quint32 first, quint32 last) {
    if (!mBundle || last < first)
        return;
    ZPointEx<double> minimum, maximum;
    bool xFound = false, yFound = false;
    if (GetDataUnitMinimumsAndMaximums(minimum, maximum, xFound, yFound, first, last))
        BringDataIntoView(minimum, maximum, xFound, yFound);
}

// ---- axes ----

void ZTwoDimensionDataRender::AxisScalingHasChanged(const ZLinearAxis &) {
    // The highlight was placed under the old scaling, so it goes back to mode 0 at the same pixel.
    // If it is already there, this changes nothing.
    SetHighlightMode(0, mHighlightPixel.x(), mHighlightPixel.y(), mHighlightPixel.x(), mHighlightPixel.y());
    // Only the mapping changed: what was read of the rows still holds.
    mKeepRunSummary = true;
    StartRedrawTimer();
    // Lowered here rather than where it is read, because StartRedrawTimer may return before a pass
    // begins. A flag left raised would make a later pass, begun for changed rows, keep an outdated
    // summary.
    mKeepRunSummary = false;
}

void ZTwoDimensionDataRender::AxisGeometryHasChanged(const ZLinearAxis &axis) { AxisScalingHasChanged(axis); }

void ZTwoDimensionDataRender::AxisTranslationHasChanged(const ZLinearAxis &axis) { AxisScalingHasChanged(axis); }

// Only the links are cleared: the dying axis is not asked to remove its customer. Each link is
// tested on its own, since one axis may serve both directions, and the destructor then skips the
// axis.
void ZTwoDimensionDataRender::AxisBeingDestroyed(const ZLinearAxis &axis) {
    if (&axis == mIndependentAxis)
        mIndependentAxis = nullptr;
    if (&axis == mDependentAxis)
        mDependentAxis = nullptr;
}

// ---- property hooks ----

void ZTwoDimensionDataRender::SetLockRenderer(bool lock) { ZDataRenderBasicProperties::SetLockRenderer(lock); }

void ZTwoDimensionDataRender::SetDataRenderAggregator(ZTwoDimensionDataRenderAggregator *aggregator) {
    if (mAggregator == aggregator)
        return;
    // An old aggregator is told only when another takes its place. Passing null just drops the
    // link without calling it.
    if (mAggregator && aggregator)
        mAggregator->DeleteDataRender(this);
    mAggregator = aggregator;
    // A hidden curve keeps the link but is not added yet. OnShowRendererChanged adds it when it is
    // shown.
    if (mAggregator && GetShowRenderer())
        mAggregator->AddDataRender(this);
}

void ZTwoDimensionDataRender::OnShowRendererChanged() {
    if (mAggregator) {
        if (GetShowRenderer())
            mAggregator->AddDataRender(this);
        else
            mAggregator->RemoveDataRender(this);
    }
    if (GetShowRenderer()) {
        UpdateGeometry();
        // Either the single value renderer or the curve is shown, not both. This comes before
        // StartRedrawTimer, which checks whether the single value is visible and, if so, stops the
        // timer instead of beginning a pass.
        if (mSingleValueRenderer)
            mSingleValueRenderer->setVisible(true);
        else
            setVisible(true);
        StartRedrawTimer();
    } else {
        setVisible(false);
        if (mSingleValueRenderer)
            mSingleValueRenderer->setVisible(false);
    }
    if (mOwner) {
        // Asked for after visibility has been set, since the token depends on it: once a single
        // value is hidden, the bundle's token is reported instead.
        ZDataToken token = GetDataTokenForDisplayedDataSource();
        mOwner->TwoDimensionDataRenderVisibilityChanged(*this, token, GetShowRenderer());
    }
}

void ZTwoDimensionDataRender::OnLockRendererChanged() {
    if (mOwner) {
        ZDataToken token = GetDataTokenForDisplayedDataSource();
        mOwner->TwoDimensionDataRenderLockChanged(*this, token, GetLockRenderer());
    }
}

void ZTwoDimensionDataRender::OnActiveChanged() {
    if (mOwner)
        mOwner->TwoDimensionDataRenderActivationChanged(*this, GetActive());
    StartRedrawTimer();
}

// ---- the redraw timer ----

void ZTwoDimensionDataRender::StartRedrawTimer() {
    if (mSingleValueRenderer && mSingleValueRenderer->isVisible()) {
        mDrawingComplete = true;
        StopRedrawTimer();
        return;
    }
    if (!GetShowRenderer())
        return;
    mDrawingComplete = false;
    if (mRedrawTimerID == -1)
        mRedrawTimerID = startTimer(int(mTimerInterval), Qt::CoarseTimer);
    BeginGetNextDataPoint();
}

void ZTwoDimensionDataRender::StopRedrawTimer() {
    if (mRedrawTimerID != -1)
        killTimer(mRedrawTimerID);
    // The value -1 stands for no running timer. Without it StartRedrawTimer would believe that the
    // old timer still ticks and would start none.
    mRedrawTimerID = -1;
}

// True only between the first and the last row of a live recording's pass. With rows 0 to 99, a
// next index of 40 counts as under way, while 0 has not begun and 100 has reached the end.
// OnBundleDataChanged uses this to let a pass run out.
bool ZTwoDimensionDataRender::IsRecordingPassUnderWay() const {
    return mBundle && mBundle->IsDiscreteData() && mBundle->IsActivelyCollectingData() && !mDrawingComplete &&
           mRedrawTimerID != -1 && mFirstIndex != -1 && mNextIndex > mFirstIndex && mNextIndex <= mLastIndex;
}

// Ends a pass whose next index has gone beyond the last, unless rows are still being recorded or
// replayed or another pass is due. With a last row of 99, the next index must be 100. Returns true
// if the pass is finished.
bool ZTwoDimensionDataRender::FinishIfDrawnToTheEnd() {
    if (!mBundle || !mBundle->IsDiscreteData() || mFirstIndex == -1 || mNextIndex <= mLastIndex ||
        mBundle->IsActivelyCollectingData() || mBundle->IsActivelyReplayingData() || mRedrawAfterPass)
        return false;
    // Counted only if the pass was still open, so calling this again for a finished pass does not
    // count it twice.
    mPassesDrawn += mDrawingComplete ? 0 : 1;
    mDrawingComplete = true;
    StopRedrawTimer();
    update();
    return true;
}

void ZTwoDimensionDataRender::timerEvent(QTimerEvent *event) {
    // Other timers of this object belong to the base class, which must still receive their events.
    if (event->timerId() != mRedrawTimerID) {
        QGraphicsWidget::timerEvent(event);
        return;
    }
    // A whole pass has been shown; rows replaced meanwhile are drawn by the next, from the first.
    if (mDrawingComplete && mRedrawAfterPass) {
        StartRedrawTimer();
        return;
    }
    // A pass drawn to its last row whose recording has ended is finished: the paint that would say
    // so may never come (the page is not shown), and the tick would then ask for paints forever.
    if (!mDrawingComplete && FinishIfDrawnToTheEnd())
        return;
    // A tick only asks for a repaint. Once the curve is hidden or complete the timer is stopped,
    // so it does not go on waking the program for nothing.
    if (GetShowRenderer() && isVisible() && !mDrawingComplete)
        update();
    else
        StopRedrawTimer();
}

void ZTwoDimensionDataRender::showEvent(QShowEvent *event) {
    QGraphicsWidget::showEvent(event);
    update();
}

void ZTwoDimensionDataRender::hideEvent(QHideEvent *event) {
    QGraphicsWidget::hideEvent(event);
    update();
}

void ZTwoDimensionDataRender::SetDrawingPointChunkSize(unsigned points) {
    // The threshold is a lower limit: a smaller request, zero included, is raised to it, and a
    // larger one is taken as it is.
    mPointsPerPaint = std::max(points, mPointCountThreshold);
}

ZSingleValueDataRenderer *ZTwoDimensionDataRender::GetSingleValueDataRenderer() const { return mSingleValueRenderer; }
