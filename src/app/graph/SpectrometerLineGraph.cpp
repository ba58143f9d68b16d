/*
 * Builds and runs a graph made of a plot area, its axes and the tools laid over it, and serves as
 * main graph, inset and Concentration graph. Measurements are changed by emitting the request
 * signals of an axis' selector. Range requests are answered through PlotAreaDataRangeAvailable,
 * which decides whether the axes may move; mFitAsked, mScaleToFitSuppressed and mKeepOpenedRange
 * carry the intent of user and document to that point. The display base holds the bundle and the
 * plot area, and teardown goes from the tools to the plot area to the bundle.
 */
#include "app/graph/SpectrometerLineGraph.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/controller/ISpectrometerController.h"
#include "app/graph/SpectrometerDataSelector.h"
#include "app/graph/SpectrometerLinearAxis.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerRenderSet.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
#include "app/graphtools/SpecCoordinatesTool.h"
#include "app/graphtools/SpecLinearCurveFit.h"
#include "app/graphtools/SpectrometerLinearFitAnnotation.h"
#include "app/graphtools/SpecSelectionTool.h"
#include "app/graphtools/SpecTextAnnotationTool.h"
#include "app/pages/ISpectrometerPageOwner.h"
#include "app/pages/SpectrometerTypes.h"
#include "app/pages/ISpectrometerRunLegendListener.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/foundation/IGUIAppearance.h"
#include "gui/foundation/ZUndoStack.h"
#include "gui/graph/UndoLinearAxisChange.h"
#include "gui/graph/ZRenderSetDataRanges.h"
#include "gui/renderers/ZCurveFitDisplayItem.h"
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/graphtools/ZGraphTool.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/locale/ZResourceManager.h"
#include "base/xml/DomUtils.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/core/IRepository.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/storage/IDataInfo.h"

#include <QCursor>
#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// Resource string that titles the second axis as long as it has no measurement.
constexpr unsigned kTransmittanceName = 11012;
constexpr auto kCustomName = ZData::NamingConventionID::Enum(5);
constexpr auto kLongName = ZData::NamingConventionID::Enum(1);

// May be null: each use here tests it, so a graph also works without an application object, with
// fallback ranges.
SpectrometerApp *App() { return SpectrometerApp::Instance(); }

ISpectrometerController *Controller() { return App() ? App()->GetSpectrometerController() : nullptr; }

void MarkExperimentModified() {
    if (SpectrometerApp *app = App())
        app->SetExperimentModified();
}

// The data set the curve draws at the moment, by which curves are matched to runs. renderer must
// not be null.
ExperimentUID DisplayedSetID(const ZTwoDimensionDataRender *renderer) {
    return renderer->GetDataTokenForDisplayedDataSource().GetDataSetID();
}

} // namespace

// ---- the plot-area display ----

SpectrometerPlotAreaDisplay::SpectrometerPlotAreaDisplay() = default;

// For a line graph this is the second call, after the one in its own destructor. The pointers
// cleared by the first make it do nothing.
SpectrometerPlotAreaDisplay::~SpectrometerPlotAreaDisplay() {
    DestroyPlotArea();
}

// Null without a repository or when the repository gives no two-dimensional bundle. The bundle is
// not deleted by its user: DestroyPlotArea hands it back through ReleaseBundleInterface.
ZData::IDataBundle2D *SpectrometerPlotAreaDisplay::CreateDisplayBundle() {
    ZData::IRepository *repository = ZData::Repository();
    if (!repository)
        return nullptr;
    auto *bundle = dynamic_cast<ZData::IDataBundle2D *>(repository->CreateDataBundle2D(this));
    if (!bundle)
        return nullptr;
    // The render sets choose the runs; the display's bundle follows none by itself.
    bundle->LockInputDataSetTracking(0);
    bundle->LockInputDataSetTracking(1);
    bundle->DisableBundleStatistics();
    return bundle;
}

void SpectrometerPlotAreaDisplay::SetBaseFont(const QFont &font) {
    // Remembered as well as applied, so that CreatePlotArea can give it to a plot area made later.
    mBaseFont = font;
    if (mPlotArea) {
        auto *widget = static_cast<QGraphicsWidget *>(mPlotArea);
        widget->setFont(font);
    }
}

void SpectrometerPlotAreaDisplay::DestroyPlotArea() {
    // Cleared first: whatever the going plot area still reports finds no plot area to lay out.
    SpectrometerPlotArea *plotArea = mPlotArea;
    mPlotArea = nullptr;
    if (plotArea)
        plotArea->SetOwningGraph(nullptr);
    delete plotArea;
    // The bundle goes back only after the plot area is deleted, so no curve of the plot area can
    // still be using it.
    if (mBundle) {
        if (ZData::IRepository *repository = ZData::Repository())
            repository->ReleaseBundleInterface(mBundle);
        mBundle = nullptr;
    }
}

// ---- construction ----

SpectrometerLineGraph::SpectrometerLineGraph(QGraphicsWidget *parent, ISpectrometerRunLegendListener *runLegend,
                                             ISpectrometerPageInfo *pageInfo, bool showAxes,
                                             bool concentrationGraph, double yMinimum, double yMaximum,
                                             bool quickCalcOnYAxis, int smoothingSpan)
    : QGraphicsWidget(parent)
    , SpectrometerMultiRunDisplay(runLegend)
    , SpecSmartToolOwner(this)
    , mDependentToken(ZDataToken::EMPTY_TOKEN)
    , mSecondAxisToken(ZDataToken::EMPTY_TOKEN)
    , mReferenceSpectrumToken(ZDataToken::EMPTY_TOKEN)
    , mPageInfo(pageInfo)
    , mShowAxes(showAxes)
    , mConcentrationGraph(concentrationGraph)
    , mSmoothingSpan(smoothingSpan)
    , mDefaultYMinimum(yMinimum)
    , mDefaultYMaximum(yMaximum) {
    mBundle = CreateDisplayBundle();
    setFlag(ItemIsFocusable, true);

    // Until this assignment, whatever the plot area reports while it is being built finds no plot
    // area in the graph, and LayoutPlotArea has nothing to lay out.
    mPlotArea = CreatePlotArea();
    Q_ASSERT(mPlotArea);
    mPlotArea->SetOwningGraph(this);
    mPlotArea->setVisible(true);
    // The graph lays the plot area out, not the plot area itself.
    mPlotArea->SetStandAlone(false);
    LayoutPlotArea();

    // The axes keep their ranges as data arrives: the pages and the user set them.
    mPlotArea->OnAutoScalingBehaviorWhenDataPointChangesModified(0);

    QVector<ZLinearAxis *> axes;
    mPlotArea->GetAllAxes(axes, mPlotArea->GetIndependentAxis());
    // value() gives null for an empty list where indexing would assert, so the graph then simply
    // has no Y axis. The later steps test for that.
    mYAxis = axes.value(0);
    mXAxis = mPlotArea->GetIndependentAxis();
    if (mYAxis) {
        mYAxis->SetUnitMinimumAndMaximumValues(yMinimum, yMaximum);
        mYSelector = mYAxis->GetMeasurementSelector();
        SetUpSelector(mYSelector);
    }
    if (mXAxis) {
        // The fallback range of a wavelength axis, used when no application object can supply the
        // spectrometer's own. AutoScale falls back to the same numbers.
        double minimum = 350.0, maximum = 1000.0;
        if (App())
            App()->GetWavelengthRange(false, minimum, maximum);
        mXAxis->SetUnitMinimumAndMaximumValues(minimum, maximum);
        mXSelector = mXAxis->GetMeasurementSelector();
        SetUpSelector(mXSelector);
    }
    // A graph without axes has no scale to show what a drag did, so moving and scaling are locked
    // in both directions.
    if (!mShowAxes) {
        mPlotArea->SetTranslationLocked(IPlotAreaBehaviorControl::Both, true);
        mPlotArea->SetScalingLocked(IPlotAreaBehaviorControl::Both, true);
    }
    setAcceptDrops(false);
    if (IGUIAppearance *appearance = IGUIAppearance::Instance()) {
        SpecSmartToolOwner::SetFont(appearance->GetBaseDisplayFont());
        connect(appearance, &IGUIAppearance::UpdateColorAppearance, this,
                &SpectrometerLineGraph::SlotUpdateColorAppearance);
    }
    if (ZExperimentUIDManager *ids = ZExperimentUIDManager::Instance())
        mUniqueID = ids->GetNextExperimentUniqueID();
    // Only a SpectrometerLinearAxis can carry the button; another kind of axis is left without
    // one.
    if (quickCalcOnYAxis)
        if (auto *axis = dynamic_cast<SpectrometerLinearAxis *>(mYAxis))
            axis->AddQuickCalcButton();
}

SpectrometerLineGraph::~SpectrometerLineGraph() {
    // Tools live in the plot area's data area and the plot area reports to this graph: both go
    // while the graph is still whole.
    DeleteAllTools();
    // Cleared before the plot area goes, so that a call arriving during the teardown meets null
    // and not an axis already deleted.
    mYAxis = mXAxis = mSecondAxis = nullptr;
    mYSelector = mXSelector = nullptr;
    DestroyPlotArea();
}

// Picking starts disabled on both axes, and SetAxisMeasurementPickingDisabled opens it. A missing
// selector is accepted, since an axis need not have one.
void SpectrometerLineGraph::SetUpSelector(ZDataSelectorGraphicsItem *selector) {
    if (!selector)
        return;
    selector->SetUnitPickerEnabled(true);
    selector->SetChannelPickerEnabled(false);
    selector->SetDisabledPicking(true);
}

// Returns the plot area without storing it: the constructor assigns mPlotArea, and DestroyPlotArea
// deletes it. The axis is made and placed first because the render set refers to it, and the
// render set is given its axis before it is added.
SpectrometerPlotArea *SpectrometerLineGraph::CreatePlotArea() {
    auto *plotArea = new SpectrometerPlotArea(this, this, mConcentrationGraph, this, mSmoothingSpan);
    plotArea->SetShowAxes(mShowAxes);
    // The first dependent axis on the near side, with the render set that draws against it.
    ZLinearAxis *axis = plotArea->CreateLinearAxis(false);
    plotArea->AddVerticalAxis(axis, plotArea->DetermineAxisPlacement(0));
    if (ZRenderSet *set = plotArea->CreateRenderSet()) {
        set->SetDependentAxis(axis);
        plotArea->AddRenderSet(set);
    }
    if (!mBaseFont.family().isEmpty())
        static_cast<QGraphicsWidget *>(plotArea)->setFont(mBaseFont);
    return plotArea;
}

void SpectrometerLineGraph::LayoutPlotArea() {
    // Set to zero before measuring, because GetDependentAxisReservedSpace answers with the larger
    // of these fields and the value it is given. With an old 80 still in place, an axis that now
    // needs 50 could be answered with 80 again, and the room would never shrink.
    mLeftReservedSpace = mRightReservedSpace = 0.0;
    if (!mPlotArea)
        return;
    mLeftReservedSpace = mPlotArea->GetLeftSideDependentAxisReservedSpace();
    mRightReservedSpace = mPlotArea->GetRightSideDependentAxisReservedSpace();
    // The geometry is set before the axes and the data area are laid out within it.
    mPlotArea->setGeometry(GetDisplayRect());
    mPlotArea->LayoutAxesAndDataArea();
}

// ---- page information ----

int SpectrometerLineGraph::GetPageType() {
    // Without page information the answer is -1, which fails the test for the Time page in
    // PlotAreaDataRangeAvailable.
    return mPageInfo ? mPageInfo->GetPageType() : -1;
}

int SpectrometerLineGraph::GetTabType() {
    return mPageInfo ? mPageInfo->GetTabType() : -1;
}

bool SpectrometerLineGraph::GetTitles(QString &pageTitle, QString &tabTitle) {
    return mPageInfo && mPageInfo->GetTitles(pageTitle, tabTitle);
}

// ---- painting, layout and the inset's drag ----

void SpectrometerLineGraph::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    painter->save();
    painter->setClipRect(GetDisplayRect());
    painter->setBrush(Qt::white);
    // The black pen frames an inset where it lies over another graph; on any other graph the white
    // pen merges with the fill.
    painter->setPen(QPen(mInsetMode ? Qt::black : Qt::white, 3));
    if (mPlotArea) {
        const ZDataArea *dataArea = mPlotArea->GetDataArea();
        // The rectangle is mapped from the data area because the painter works in the graph's own
        // coordinates.
        painter->drawRect(dataArea->mapRectToItem(this, dataArea->rect()));
    }
    painter->restore();
}

void SpectrometerLineGraph::resizeEvent(QGraphicsSceneResizeEvent *event) {
    QGraphicsWidget::resizeEvent(event);
    LayoutPlotArea();
}

void SpectrometerLineGraph::showEvent(QShowEvent *event) {
    QGraphicsWidget::showEvent(event);
    LayoutPlotArea();
}

// An inset is dragged by its data area, whose presses, moves and releases the plot area hands
// here: positions are taken from the scene so that they mean the same from either item.
void SpectrometerLineGraph::mousePressEvent(QGraphicsSceneMouseEvent *event) {
    // Kept in the graph's own coordinates, it stays the same spot of the graph while the graph
    // moves under the mouse.
    mPressPosition = mapFromScene(event->scenePos());
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void SpectrometerLineGraph::mouseMoveEvent(QGraphicsSceneMouseEvent *event) {
    auto *parent = parentWidget();
    if (mInsetMode && parent) {
        const QSizeF area = parent->size();
        // Both points are brought into the parent's coordinates, so the difference is how far the
        // pointer has run ahead of the gripped spot. As each move shifts the graph, the next
        // difference holds only the new step and nothing adds up twice.
        const QPointF delta = mapToParent(mapFromScene(event->scenePos())) - mapToParent(mPressPosition);
        const QRectF moved = geometry().translated(delta);
        QPointF top = moved.topLeft();
        if (!QRectF(QPointF(0, 0), area).contains(moved)) {
            // Each direction on its own: past an edge the graph stays at it, the other direction
            // still follows the mouse.
            const QSizeF own = size();
            if (moved.top() < 0)
                top.setY(0);
            else if (moved.bottom() > area.height())
                top.setY(area.height() - own.height());
            // In a parent 800 wide, a graph 300 wide whose left edge would come to 550 would end
            // at 850, so it is put at 800 - 300 = 500. Its vertical position, settled above, is
            // not affected.
            if (moved.left() < 0)
                top.setX(0);
            else if (moved.right() > area.width())
                top.setX(area.width() - own.width());
        }
        setPos(top);
        mPlacedByUser = true;
    }
    MarkExperimentModified();
    event->accept();
}

void SpectrometerLineGraph::mouseReleaseEvent(QGraphicsSceneMouseEvent *) {
    setCursor(Qt::OpenHandCursor);
    // A moved inset may now stand over the main graph's fit box or its leader.
    if (!mInsetMode)
        return;
    // The nearest plot area above the inset belongs to the graph it lies on. The search ends
    // there, whether or not that plot area has an owning graph.
    for (QGraphicsItem *item = parentItem(); item; item = item->parentItem())
        if (auto *plotArea = dynamic_cast<SpectrometerPlotArea *>(item)) {
            if (SpectrometerLineGraph *owner = plotArea->GetOwningGraph())
                owner->PlaceFitBoxesClear();
            break;
        }
}

// The flag is not used: titles, grid and scale values are put back to black under either
// appearance, to stand out on the white that paint lays under the data area. An axis without a
// selector is passed over entirely, its grid included.
void SpectrometerLineGraph::SlotUpdateColorAppearance(bool) {
    for (ZLinearAxis *axis : {mXAxis, mYAxis, mSecondAxis.data()}) {
        if (!axis || !axis->GetMeasurementSelector())
            continue;
        axis->GetMeasurementSelector()->SetTextColor(Qt::black);
        axis->SetMajorGridColor(Qt::black);
        axis->SetScaleValueColor(Qt::black);
    }
}

// ---- IPlotAreaOwner ----

void SpectrometerLineGraph::PlotAreaRequestsHorizontalSizeChange(ZPlotArea *) {
    LayoutPlotArea();
}

void SpectrometerLineGraph::PlotAreaRequestsVerticalSizeChange(ZPlotArea *) {
    LayoutPlotArea();
}

void SpectrometerLineGraph::PlotAreaRequestsLayout(ZPlotArea *) {
    LayoutPlotArea();
}

void SpectrometerLineGraph::GetDependentAxisReservedSpace(double &left, double &right) {
    // The plot area's own margins stay: only the axes' room is the graph's to keep.
    if (!mPlotArea)
        return;
    // The values are only raised, never lowered: 20 coming in against 60 reserved here gives 60,
    // while 80 coming in stays 80.
    left = std::max(left, mLeftReservedSpace);
    right = std::max(right, mRightReservedSpace);
}

// Gaining and losing the focus are treated alike: either way the control points of the tools are
// hidden.
void SpectrometerLineGraph::PlotAreaFocusChanged(ZPlotArea *, bool) {
    if (mPlotArea)
        mPlotArea->update();
    HideToolControlPoints();
}

void SpectrometerLineGraph::DependentAxisRemoved(ZPlotArea *, const ZAxisUsage &) {
    LayoutPlotArea();
}

void SpectrometerLineGraph::DependentAxisAdded(ZPlotArea *, const ZAxisUsage &) {
    LayoutPlotArea();
}

void SpectrometerLineGraph::RenderSetDependentMeasurementChanging(ZPlotArea *plotArea, ZRenderSet *renderSet,
                                                                  const ZDataToken &token) {
    if (plotArea && renderSet)
        OnDependentAxisMeasurementChanged(*plotArea, renderSet->GetDependentAxis(), token);
}

void SpectrometerLineGraph::OnPlotAreaRepaintRequested(bool repaint) {
    if (repaint && mPlotArea)
        mPlotArea->update();
}

void SpectrometerLineGraph::OnRenderersRepaintRequested() {
    if (mPlotArea)
        mPlotArea->update();
}

void SpectrometerLineGraph::OnDependentAxisMeasurementChanged(ZPlotArea &plotArea, ZLinearAxis *axis,
                                                              const ZDataToken &token) {
    // Only the first near-side axis moves the tools. A new measurement on the second axis leaves
    // them on the curve they follow.
    if (!axis || axis != plotArea.GetDependentAxis(ZAxisUsage::NearSide, 0))
        return;
    ZTwoDimensionDataRender *renderer = plotArea.GetRendererForDataToken(token);
    if (!renderer)
        return;
    // Every tool is set to the token together with the bundle of the curve that draws it. This is
    // why a token without a curve ends the method above, with nothing changed.
    for (ZGraphTool *tool : GetTools())
        tool->SetAssociatedData(token, renderer->GetDataBundle());
    if (mMonitorTool)
        mMonitorTool->SetWavelength(ZData::NullDataSourceID, token.GetDataSetID(), false, QString(), 0.0);
}

// Appends to items without clearing it. The result is true only if at least one run was added; a
// run whose measurement or data set is not found is left out without ending the loop.
bool SpectrometerLineGraph::GetAvailableDataSets(QVector<ZAvailableDataSetListItem> &items) {
    if (!mRunLegend)
        return false;
    QList<ExperimentUID> sourceIds, setIds;
    if (!mRunLegend->GetSelectedRuns(sourceIds, setIds))
        return false;
    ZData::IRepository *repository = ZData::Repository();
    if (!repository)
        return false;
    bool any = false;
    ZData::IDataMeasurement *measurement = nullptr;
    ExperimentUID measurementId;
    // A legend whose lists differ in length gives only the pairs both hold.
    const int count = std::min(sourceIds.size(), setIds.size());
    for (int i = 0; i < count; ++i) {
        // Consecutive runs of one source share a single lookup: for sources A, A, B the repository
        // is asked at the first and the third entry. A lookup that found nothing is repeated for
        // the next run.
        if (!measurement || measurementId != sourceIds[i]) {
            measurement = repository->GetDataMeasurement(sourceIds[i]);
            measurementId = sourceIds[i];
        }
        if (!measurement)
            continue;
        if (ZData::IDataInfo *info = measurement->GetDataInfo(setIds[i])) {
            items.append(ZAvailableDataSetListItem(int(info->GetDataGroup()), int(info->GetDataGroupNumber()),
                                                   setIds[i], info->GetName()));
            any = true;
        }
    }
    return any;
}

// ---- IEmbeddableContent ----

void SpectrometerLineGraph::SetDependentMeasurement(const ZDataToken &token) {
    // mChangingMeasurements is the gate for measurements set from outside: while it is off, both
    // this call and SetMeasurementPair do nothing.
    if (mChangingMeasurements && !(token == mDependentToken))
        SetYAxisMeasurement(token);
}

void SpectrometerLineGraph::SetMeasurementPair(const ZDataToken &independent, const ZDataToken &dependent) {
    if (!mChangingMeasurements)
        return;
    // Compared by source and data set and not by the whole token, so a difference in any other
    // part of the token sends no request. The independent measurement below is requested each
    // time.
    if (mYSelector && (dependent.GetDataSourceID() != mDependentToken.GetDataSourceID() ||
                       dependent.GetDataSetID() != mDependentToken.GetDataSetID())) {
        ZDataToken token = dependent;
        emit mYSelector->UserRequestMeasurementChange(mYSelector, token);
    }
    if (mXSelector) {
        ZDataToken token = independent;
        emit mXSelector->UserRequestMeasurementChange(mXSelector, token);
    }
    // An independent measurement that is not a wavelength starts at 0 to 10, until a fit or a
    // stored range replaces it. A wavelength axis keeps the range it has.
    if (mXAxis && !ZData::DataSourceType::IsWavelengthMeasurement(independent.GetDataSourceType()))
        mXAxis->SetUnitMinimumAndMaximumValues(0.0, 10.0);
}

// Without a second axis the token is only remembered, and SetSecondAxisEnabled requests it once it
// has made the axis. With an axis, a measurement already there is first removed, so that the new
// one takes its place and does not join it. The tokens are copied because the signals take
// changeable references.
void SpectrometerLineGraph::SetSecondAxisMeasurement(const ZDataToken &token) {
    ZDataSelectorGraphicsItem *selector = mSecondAxis ? mSecondAxis->GetMeasurementSelector() : nullptr;
    if (!selector) {
        mSecondAxisToken = token;
        return;
    }
    if (mSecondAxisToken.GetDataSourceID().IsNull()) {
        mSecondAxisToken = token;
        ZDataToken request = token;
        emit selector->UserRequestMeasurementChange(selector, request);
        return;
    }
    ZDataToken old = mSecondAxisToken;
    emit selector->UserRequestRemoveMeasurement(selector, old);
    mSecondAxisToken = token;
    ZDataToken request = token;
    emit selector->UserRequestMeasurementChange(selector, request);
    selector->SetNamingConvention(kLongName);
}

// sourceId is written only when the answer is true: an axis that is missing or has no source
// leaves it as the caller set it.
bool SpectrometerLineGraph::GetAxisMeasurementID(bool dependent, ExperimentUID &sourceId) {
    ZLinearAxis *axis = dependent ? mYAxis : mXAxis;
    if (!axis)
        return false;
    const ZDataToken token = axis->GetDataToken();
    if (token.GetDataSourceID().IsNull())
        return false;
    sourceId = token.GetDataSourceID();
    return true;
}

ZDataToken SpectrometerLineGraph::GetAxisDataToken(bool dependent) {
    ZLinearAxis *axis = dependent ? mYAxis : mXAxis;
    return axis ? axis->GetDataToken() : ZDataToken::EMPTY_TOKEN;
}

// Null when the axis carries another kind of selector, as the pairs and lists of tokens exist only
// in SpectrometerDataSelector.
IExtendedDataSelector *SpectrometerLineGraph::GetAxisDataSelector(bool dependent) {
    return dynamic_cast<SpectrometerDataSelector *>(dependent ? mYSelector : mXSelector);
}

// ---- axis names and measurements ----

void SpectrometerLineGraph::SetYAxisCustomName(const QString &name) {
    if (!mYSelector)
        return;
    mYSelector->SetCustomName(name);
    mYSelector->SetNamingConvention(kCustomName);
}

void SpectrometerLineGraph::SetYAxisPlaceholderText(const QString &text) {
    if (auto *selector = dynamic_cast<SpectrometerDataSelector *>(mYSelector))
        selector->SetPlaceholderText(text);
}

void SpectrometerLineGraph::SetXAxisPlaceholderText(const QString &text) {
    if (auto *selector = dynamic_cast<SpectrometerDataSelector *>(mXSelector))
        selector->SetPlaceholderText(text);
}

void SpectrometerLineGraph::SetAxisMeasurementPickingDisabled(bool xDisabled, bool yDisabled) {
    const auto apply = [](ZDataSelectorGraphicsItem *selector, bool disabled) {
        // A flag that already has the wanted value ends the step, so the channel picker and the
        // menu indicator are left alone too. Right after construction, for instance, picking is
        // disabled on both axes and a call with true for both changes nothing.
        if (!selector || selector->GetPickingDisabled() == disabled)
            return;
        selector->SetChannelPickerEnabled(!disabled);
        selector->SetMenuIndicatorVisible(!disabled);
        selector->SetDisabledPicking(disabled);
    };
    apply(mXSelector, xDisabled);
    apply(mYSelector, yDisabled);
}

// With replace, the main token is withdrawn before the new ones are added. mDependentToken stays
// when the new list still contains it and otherwise becomes the first entry, as later removals and
// comparisons go by it. The data range is asked for at the end, even for an empty list.
void SpectrometerLineGraph::SetYAxisMeasurements(const QVector<ZDataToken> &tokens, bool replace) {
    if (mYSelector && replace) {
        ZDataToken old = mDependentToken;
        emit mYSelector->UserRequestRemoveMeasurement(mYSelector, old);
    }
    if (!tokens.isEmpty()) {
        if (!tokens.contains(mDependentToken))
            mDependentToken = tokens.first();
        if (mYSelector)
            for (ZDataToken token : tokens)
                emit mYSelector->UserRequestAddMeasurement(mYSelector, token);
    }
    RequestScaleToFitData();
}

void SpectrometerLineGraph::SetYAxisMeasurement(const ZDataToken &token) {
    // The empty token stands for an axis without a measurement, so the first call has nothing to
    // remove.
    if (mYSelector && !(mDependentToken == ZDataToken::EMPTY_TOKEN)) {
        ZDataToken old = mDependentToken;
        emit mYSelector->UserRequestRemoveMeasurement(mYSelector, old);
    }
    // Changed between the two signals, so a receiver of the addition that asks the graph already
    // finds the new token.
    mDependentToken = token;
    if (mYSelector) {
        ZDataToken request = token;
        emit mYSelector->UserRequestAddMeasurement(mYSelector, request);
    }
    RequestScaleToFitData();
}

void SpectrometerLineGraph::RequestScaleToFitData() {
    // Only asks for the range: the axes move, if at all, when PlotAreaDataRangeAvailable gets the
    // answer. Where fitting is suppressed, as in an inset, no question is asked.
    if (!mScaleToFitSuppressed && mPlotArea)
        mPlotArea->RequestDataRange();
}

void SpectrometerLineGraph::ScaleToFitAsked() {
    if (mScaleToFitSuppressed || !mPlotArea)
        return;
    // Marks the coming answer as wanted by the user, which makes it rescale even on pages that
    // otherwise keep their stored ranges. Set before the request in case the answer arrives within
    // that call.
    mFitAsked = true;
    mPlotArea->RequestDataRange();
}

// ---- display options ----

void SpectrometerLineGraph::SetDrawVisibleSpectrum(bool on) {
    if (mPlotArea) {
        mPlotArea->GetDataArea()->mDrawVisibleSpectrum = on;
        mPlotArea->GetDataArea()->update();
    }
}

bool SpectrometerLineGraph::GetDrawVisibleSpectrum() {
    return mPlotArea && mPlotArea->GetDataArea()->mDrawVisibleSpectrum;
}

void SpectrometerLineGraph::SetSpectrumGraphMode(bool on) {
    // An inset keeps the range it is given, so fitting is suppressed. The suppression is only
    // raised here: leaving the mode does not lift it.
    mInsetMode = on;
    if (on)
        mScaleToFitSuppressed = true;
    setFlag(ItemIsMovable, true);
    if (mPlotArea)
        mPlotArea->SetSpectrumGraphMode(on);
}

ZLinearAxis *SpectrometerLineGraph::GetSecondAxis() const {
    return mSecondAxis;
}

// Needs a plot area, which both callers have tested. The request returns no axis, so the new one
// is read from the far side afterwards, and the result is null if none was made.
ZLinearAxis *SpectrometerLineGraph::CreateSecondAxis() {
    mPlotArea->RequestCreateDependentAxis();
    return mPlotArea->GetDependentAxis(ZAxisUsage::FarSide, 0);
}

// The axis is removed only while the plot area still lists it. mSecondAxis keeps pointing to it,
// so the callers clear the field right after.
void SpectrometerLineGraph::RemoveSecondAxis() {
    if (mPlotArea && mSecondAxis && mPlotArea->GetFarSideDependentAxes().contains(mSecondAxis))
        mPlotArea->RequestRemoveDependentAxis(mSecondAxis);
}

// Can be called again in the same state: an axis already in place is kept, and with none there is
// nothing to remove. The tools at the end are updated on each call, so those added in the meantime
// are brought into line as well.
void SpectrometerLineGraph::SetSecondAxisEnabled(bool enable) {
    mSecondAxisEnabled = enable;
    // An undone step may have taken the axis off the plot area.
    if (mSecondAxis && mPlotArea && !mPlotArea->GetFarSideDependentAxes().contains(mSecondAxis))
        mSecondAxis = nullptr;
    if (!enable) {
        RemoveSecondAxis();
        mSecondAxis = nullptr;
    } else if (!mSecondAxis && mPlotArea) {
        mSecondAxis = CreateSecondAxis();
        ZDataSelectorGraphicsItem *selector = mSecondAxis ? mSecondAxis->GetMeasurementSelector() : nullptr;
        if (selector) {
            selector->SetDisabledPicking(true);
            // An axis without a measurement would have nothing to call itself, so it gets a name
            // from the resources. A token remembered from an earlier SetSecondAxisMeasurement is
            // requested instead.
            if (mSecondAxisToken == ZDataToken::EMPTY_TOKEN && dynamic_cast<SpectrometerDataSelector *>(selector)) {
                selector->SetNamingConvention(kCustomName);
                selector->SetCustomName(ZResourceManager::sInstance.LoadStringResource(kTransmittanceName));
            } else {
                ZDataToken token = mSecondAxisToken;
                emit selector->UserRequestMeasurementChange(selector, token);
            }
        }
    }
    for (ZGraphTool *tool : GetTools()) {
        if (auto *coordinates = dynamic_cast<SpecCoordinatesTool *>(tool))
            coordinates->UpdateSecondAxisAssociation(enable);
        else if (auto *note = dynamic_cast<SpecTextAnnotationTool *>(tool))
            note->RefreshVisibility(enable);
    }
}

// ---- reference spectrum, unknown concentrations, wavelength marker ----

void SpectrometerLineGraph::SetReferenceSpectrum(const ZDataToken &token) {
    // An unchanged token ends here, so the plot area is not made to set up the same spectrum
    // again.
    if (token == mReferenceSpectrumToken)
        return;
    mReferenceSpectrumToken = token;
    if (mPlotArea)
        mPlotArea->SetReferenceSpectrum(mReferenceSpectrumToken);
}

void SpectrometerLineGraph::ClearReferenceSpectrum() {
    if (mReferenceSpectrumToken == ZDataToken::EMPTY_TOKEN)
        return;
    mReferenceSpectrumToken = ZDataToken::EMPTY_TOKEN;
    if (mPlotArea)
        mPlotArea->SetReferenceSpectrum(mReferenceSpectrumToken);
}

void SpectrometerLineGraph::UpdateUnknownConcentrationHighlight(unsigned run) {
    if (mPlotArea)
        mPlotArea->UpdateUnknownConcentrationHighlight(run);
}

void SpectrometerLineGraph::ShowUnknownConcentrationPoints(int value, const ZDataToken &x, const ZDataToken &y) {
    if (mPlotArea)
        mPlotArea->ShowUnknownConcentrationPoints(value, x, y);
}

void SpectrometerLineGraph::SetWavelengthMarker(double wavelength) {
    if (mPlotArea)
        mPlotArea->SetWavelengthMarker(wavelength);
}

void SpectrometerLineGraph::HideWavelengthMarker() {
    if (mPlotArea)
        mPlotArea->HideWavelengthMarker();
}

// ---- data sets ----

void SpectrometerLineGraph::SetDataSetVisible(const ExperimentUID &sourceId, const ExperimentUID &setId,
                                              bool visible) {
    if (!mPlotArea || !mYAxis)
        return;
    // A null source ID means the measurement shown on the Y axis, reached through its selector.
    // With an ID the measurement is looked up in the repository and need not be the one on the
    // axis.
    ZData::IDataInfo *info = nullptr;
    if (sourceId.IsNull()) {
        if (auto *selector = dynamic_cast<SpectrometerDataSelector *>(mYAxis->GetMeasurementSelector()))
            info = selector->GetDataInfo(setId);
    } else if (ZData::IRepository *repository = ZData::Repository()) {
        if (ZData::IDataMeasurement *measurement = repository->GetDataMeasurement(sourceId))
            info = measurement->GetDataInfo(setId);
    }
    // Comes before the test for info, so the monitor tool lets go of a set being hidden even when
    // that set can no longer be found.
    if (!visible && mMonitorTool && mMonitorTool->GetDataToken().GetDataSetID() == setId)
        mMonitorTool->DetachFromData();
    if (!info)
        return;
    const ZAvailableDataSetListItem item(int(info->GetDataGroup()), int(info->GetDataGroupNumber()), setId,
                                         info->GetName());
    mPlotArea->SetDataSetVisible(item, visible, sourceId);
    SetGraphToolVisible();
    // The tool is pointed at the set only after its curve has been made visible above, so that
    // there is a curve for it to follow.
    if (visible && mMonitorTool)
        mMonitorTool->SetWavelength(sourceId, setId, false, QString(), 0.0);
}

void SpectrometerLineGraph::SetIndependentForDataSet(const ExperimentUID &setId, const ZDataToken &independent) {
    if (setId.IsNull())
        return;
    // Holds one entry per data set, with a later call replacing the earlier one. The entry is kept
    // even if there is no curve yet: DataRendererCreatedForToken applies it when the curve is
    // made.
    auto it = std::find_if(mIndependentOfDataSet.begin(), mIndependentOfDataSet.end(),
                           [&setId](const QPair<ExperimentUID, ZDataToken> &entry) { return entry.first == setId; });
    if (it == mIndependentOfDataSet.end())
        mIndependentOfDataSet.append(qMakePair(setId, independent));
    else
        it->second = independent;
    ZTwoDimensionDataRender *curve = GetRendererForDataSet(setId);
    ZData::IDataBundle2D *bundle = curve ? curve->GetDataBundle() : nullptr;
    // An input already on the wanted token is not connected a second time.
    if (bundle && !(bundle->GetDataTokenForInput(0) == independent))
        bundle->ConnectInputToData(0, independent);
}

void SpectrometerLineGraph::DataRendererCreatedForToken(ZPlotArea *, const ZDataToken &token, bool) {
    for (const QPair<ExperimentUID, ZDataToken> &entry : std::as_const(mIndependentOfDataSet))
        if (entry.first == token.GetDataSetID()) {
            // The entry is passed by reference out of the list that SetIndependentForDataSet
            // searches. It is found there again and overwritten with itself, so nothing is
            // appended that could move the list while the reference is in use.
            SetIndependentForDataSet(entry.first, entry.second);
            return;
        }
}

// True means that the set had to be asked for through SetDataSetVisible, not that a curve is
// certain to have appeared. False covers a set the plot area could show by itself, a null ID and a
// missing plot area.
bool SpectrometerLineGraph::ShowDataSet(const ExperimentUID &setId) {
    if (!mPlotArea)
        return false;
    if (mPlotArea->ShowDataSet(setId) || setId.IsNull()) {
        SetGraphToolVisible();
        return false;
    }
    SetDataSetVisible(ZData::NullDataSourceID, setId, true);
    return true;
}

void SpectrometerLineGraph::ResetBehaviorWhenNewDataSetAdded() {
    if (mPlotArea)
        mPlotArea->SetBehaviorWhenNewDataSetAdded(0);
}

// ---- renderers ----

ZTwoDimensionDataRender *SpectrometerLineGraph::GetRendererForDataSet(const ExperimentUID &setId) {
    if (!mPlotArea)
        return nullptr;
    QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> sets;
    // A null ID asks for any curve: the first one that is visible and has its own show flag on.
    if (setId.IsNull()) {
        mPlotArea->GetVisibleDataRenderers(sets);
        for (const auto &set : std::as_const(sets))
            for (const ZTwoDimensionDataRendererInputDefinition &entry : set)
                if (entry.GetDataRenderer() && entry.GetDataRenderer()->GetShowRenderer())
                    return entry.GetDataRenderer();
        return nullptr;
    }
    // Here the show flag is not tested, so a curve of the wanted set can be returned while it is
    // switched off.
    mPlotArea->GetCurrentDataRenderers(sets, false);
    for (const auto &set : std::as_const(sets))
        for (const ZTwoDimensionDataRendererInputDefinition &entry : set)
            if (entry.GetDataRenderer() && DisplayedSetID(entry.GetDataRenderer()) == setId)
                return entry.GetDataRenderer();
    return nullptr;
}

// index counts the curves of the legend's active run, through the render sets in their order. Null
// is the answer without a legend, without an active run, or when the run has too few curves.
SpectrometerTwoDimensionDataRender *SpectrometerLineGraph::FindCurrentRunRenderer(int index) {
    ExperimentUID selected;
    if (!mPlotArea || !mRunLegend || !mRunLegend->GetActiveRunKey(selected))
        return nullptr;
    QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> sets;
    mPlotArea->GetVisibleDataRenderers(sets);
    // The counter is raised last in the condition, so curves of other runs do not count. For index
    // 1 the first match compares 0 with 1 and goes on, and the second compares 1 with 1 and is
    // returned. If that curve is of another class the cast gives null, and the search does not
    // continue.
    int match = 0;
    for (const auto &set : std::as_const(sets))
        for (const ZTwoDimensionDataRendererInputDefinition &entry : set)
            if (entry.GetDataRenderer() && DisplayedSetID(entry.GetDataRenderer()) == selected && match++ == index)
                return dynamic_cast<SpectrometerTwoDimensionDataRender *>(entry.GetDataRenderer());
    return nullptr;
}

SpectrometerTwoDimensionDataRender *SpectrometerLineGraph::GetCurrentRunRenderer() {
    return FindCurrentRunRenderer(0);
}

SpectrometerTwoDimensionDataRender *SpectrometerLineGraph::GetCurrentRunRendererAt(int index) {
    return FindCurrentRunRenderer(index);
}

// ---- runs, scales, quick calculation, smoothing ----

void SpectrometerLineGraph::SelectRun(unsigned run, const ExperimentUID &setId) {
    ApplyRunSelectionToPlotArea(run, setId);
    for (ZGraphTool *tool : GetTools())
        if (auto *coordinates = dynamic_cast<SpecCoordinatesTool *>(tool))
            coordinates->SetPendingDataSet(setId);
}

void SpectrometerLineGraph::ApplyRunSelectionToPlotArea(unsigned run, const ExperimentUID &setId) {
    if (!mPlotArea)
        return;
    // Stays empty without an application object or a helper; the markers are then updated with no
    // text.
    QString text;
    if (IDataParameterHelper *helper = App() ? App()->GetDataParameterHelper() : nullptr)
        helper->GetRunWavelengthText(run, text);
    mPlotArea->SetAllRenderersActive(false);
    mPlotArea->UpdateWavelengthMarkersForDataSet(run, setId, text);
    mPlotArea->ApplyRunAxisScales(run);
}

bool SpectrometerLineGraph::ApplyLegendRunSelection() {
    unsigned run = 0;
    ExperimentUID setId;
    // Both the number and the key of the run are needed. If either is missing, nothing in the plot
    // area is touched.
    if (!mRunLegend || !mRunLegend->GetActiveRunNumber(run) || !mRunLegend->GetActiveRunKey(setId))
        return false;
    ApplyRunSelectionToPlotArea(run, setId);
    return true;
}

bool SpectrometerLineGraph::GetLegendActiveRun(unsigned &run) const {
    // Run number 0 counts as no active run. run may have been written to even when the answer is
    // false.
    return mRunLegend && mRunLegend->GetActiveRunNumber(run) && run != 0;
}

void SpectrometerLineGraph::ApplyStoredAxisScales(unsigned run, const ExperimentUID &sourceId, double xMinimum,
                                                  double xMaximum, double yMinimum, double yMaximum) {
    if (!mPlotArea)
        return;
    // Without a controller the values given are the ones to apply.
    if (ISpectrometerController *controller = Controller()) {
        const ZDataToken token = mYAxis ? mYAxis->GetDataToken() : ZDataToken(ZDataToken::EMPTY_TOKEN);
        // The ranges are read into the parameters and replace the ones passed in. When the run has
        // none stored, its defaults are stored first and then read back, so that what the axes
        // show is also what the controller holds.
        if (!controller->GetGraphAxisScales(run, sourceId, xMinimum, xMaximum, yMinimum, yMaximum)) {
            mPlotArea->StoreDefaultAxisScales(run, token);
            controller->GetGraphAxisScales(run, sourceId, xMinimum, xMaximum, yMinimum, yMaximum);
        }
    }
    mPlotArea->SetAxisScales(xMinimum, xMaximum, yMinimum, yMaximum);
}

bool SpectrometerLineGraph::GetYAxisQuickCalcType(unsigned &type) {
    auto *axis = dynamic_cast<SpectrometerLinearAxis *>(mYAxis);
    if (!axis)
        return false;
    type = unsigned(axis->GetQuickCalcType());
    // type is filled in for every SpectrometerLinearAxis, but only 1 to 7 count as a calculation.
    // An axis without one gives 0 and the answer is false.
    return type >= 1 && type <= 7;
}

void SpectrometerLineGraph::ReapplyYAxisQuickCalc() {
    auto *axis = dynamic_cast<SpectrometerLinearAxis *>(mYAxis);
    // Choosing the type already set makes the axis go through its whole selection step again. Type
    // 0, no calculation, has nothing to repeat.
    if (axis && int(axis->GetQuickCalcType()) > 0)
        axis->SlotChooseQuickCalc(axis->GetQuickCalcType());
}

void SpectrometerLineGraph::SetSGSmoothingSpan(int span) {
    if (mPlotArea)
        mPlotArea->SetSGSmoothingSpan(span);
}

// Reaches the first two curves of the active run at most, and the curves of other runs keep their
// span. SetSGSmoothingSpan hands its span to the plot area instead.
void SpectrometerLineGraph::SetRendererSmoothingSpan(int span) {
    for (int index : {0, 1})
        if (SpectrometerTwoDimensionDataRender *renderer = GetCurrentRunRendererAt(index))
            renderer->SetDataSmoothingSpan(span);
}

// ---- tools ----

void SpectrometerLineGraph::DeleteTool(ZGraphTool *tool) {
    // The monitor tool is hidden and not deleted, so it keeps its state and ToggleCoordinatesTool
    // can bring it back without making a new one. The page's button is unchecked here because the
    // tool went away without that button being used.
    if (tool && tool == mMonitorTool.data()) {
        mMonitorTool->SetMonitorToolVisible(false);
        SpectrometerApp *app = App();
        if (ISpectrometerPageOwner *owner = app ? app->GetPageOwner() : nullptr)
            owner->SetDisplayToolChecked(SpectrometerTypes::MonitorDisplayTool, false);
        return;
    }
    SpecSmartToolOwner::DeleteTool(tool);
}

// ---- the "LineGraph" element ----

void SpectrometerLineGraph::Save(QDomElement &element) {
    QDomDocument document = element.ownerDocument();
    QDomElement graph = document.createElement(QStringLiteral("LineGraph"));
    if (graph.isNull())
        return;
    DomUtils::WriteBool(graph, QStringLiteral("SecondAxisEnabled"), mSecondAxisEnabled);
    // Open reads this attribute under the same spelling. Changing it in either place would lose
    // the setting from documents already saved.
    DomUtils::WriteBool(graph, QStringLiteral("DrawVisibileSpectrum"), GetDrawVisibleSpectrum());
    if (mPlotArea) {
        QDomElement plotArea = document.createElement(QStringLiteral("LineGraphPlotAreaElement"));
        mPlotArea->SaveAttributes(plotArea);
        // The library plot area keeps its data area's appearance out of its own element.
        mPlotArea->GetDataArea()->SaveAttributes(plotArea);
        graph.appendChild(plotArea);
    }
    SaveTools(graph, {mPlotArea});
    // Written on the outer element and not inside the graph's, which is where Open looks for it.
    // It is written only when true, so its absence stands for a document without hidden fits.
    if (mSupportsInvisibleCurveFits)
        DomUtils::WriteBool(element, QStringLiteral("SupportsInvisibleCurveFits"), true);
    element.appendChild(graph);
}

void SpectrometerLineGraph::Open(QDomElement &element) {
    QDomElement graph = element.firstChildElement(QStringLiteral("LineGraph"));
    if (graph.isNull())
        return;
    // Read straight into the field and not through SetSecondAxisEnabled: the axis itself is
    // settled further down, after the plot area has restored the axes it was saved with.
    DomUtils::ReadBool(graph, QStringLiteral("SecondAxisEnabled"), mSecondAxisEnabled);
    bool drawSpectrum = false;
    if (DomUtils::ReadBool(graph, QStringLiteral("DrawVisibileSpectrum"), drawSpectrum))
        SetDrawVisibleSpectrum(drawSpectrum);
    QDomElement plotArea = graph.firstChildElement(QStringLiteral("LineGraphPlotAreaElement"));
    if (!plotArea.isNull() && mPlotArea) {
        mPlotArea->RestoreAttributes(plotArea);
        mPlotArea->GetDataArea()->RestoreAttributes(plotArea);
    }
    if (mPlotArea) {
        if (mSecondAxisEnabled) {
            // A document written with the second axis shows it, whatever the plot area restored.
            mSecondAxis = mPlotArea->GetDependentAxis(ZAxisUsage::FarSide, 0);
            if (!mSecondAxis)
                mSecondAxis = CreateSecondAxis();
            if (mSecondAxis && mSecondAxis->GetMeasurementSelector())
                mSecondAxis->GetMeasurementSelector()->SetDisabledPicking(true);
        } else {
            // The plot area may have brought back a far-side axis although the document has it
            // switched off. It is picked up here so that RemoveSecondAxis has something to remove.
            if (!mSecondAxis)
                mSecondAxis = mPlotArea->GetDependentAxis(ZAxisUsage::FarSide, 0);
            RemoveSecondAxis();
            mSecondAxis = nullptr;
        }
    }
    // The tools are opened last, when the curves' plot area and the second axis are in their final
    // state.
    OpenTools(graph, {mPlotArea});
    // The Concentration graph fits its axes to its standards each time they change, with a border
    // of pixels, and the axis' pixels when a document opens are not those it was saved with: the
    // stored range stands as long as it shows the data.
    mKeepOpenedRange = mConcentrationGraph && !plotArea.isNull();
    bool supports = false;
    // A document without the attribute leaves the field as it was.
    if (DomUtils::ReadBool(element, QStringLiteral("SupportsInvisibleCurveFits"), supports))
        mSupportsInvisibleCurveFits = supports;
}

// ---- tool, linear-fit and autoscale operations ----

bool SpectrometerLineGraph::GetCoordinatesToolDataSet(ExperimentUID &setId) {
    if (!mMonitorTool) {
        setId = ZData::NullSetID;
        return false;
    }
    // The set is reported even while the tool is hidden; the result tells whether the tool is on
    // show.
    setId = mMonitorTool->GetDataToken().GetDataSetID();
    return mMonitorTool->IsMonitorToolShown();
}

bool SpectrometerLineGraph::CreateMonitorTool() {
    if (!mPlotArea)
        return false;
    AddCoordinatesTool(mPlotArea->GetDataArea(), mPlotArea);
    // Adding returns no tool, so the new one is taken from the end of the list. The cast gives
    // null if the last tool is of another kind, and the creation then counts as failed.
    mMonitorTool = dynamic_cast<SpecCoordinatesTool *>(GetLastTool());
    if (!mMonitorTool)
        return false;
    mMonitorTool->MakeMonitorTool();
    mMonitorTool->SetWavelengthEditorShown(true, 3);
    // Once it stands where the tool puts it, the new box goes where it covers nothing.
    QMetaObject::invokeMethod(this, &SpectrometerLineGraph::SlotPlaceBoxesClear, Qt::QueuedConnection);
    return true;
}

// Returns whether the tool is shown afterwards. created is only ever set to true, so the caller
// must start it at false. A new tool goes to setId or, if that is null, to the legend's active
// run; without either it is shown with no data set.
bool SpectrometerLineGraph::ToggleCoordinatesTool(const ExperimentUID &setId, bool &created) {
    if (mMonitorTool) {
        mMonitorTool->SetMonitorToolVisible(!mMonitorTool->IsMonitorToolShown());
        return mMonitorTool->IsMonitorToolShown();
    }
    if (!CreateMonitorTool())
        return false;
    created = true;
    ExperimentUID target = setId;
    if (target.IsNull() && (!mRunLegend || !mRunLegend->GetActiveRunKey(target)))
        target = ZData::NullSetID;
    if (!target.IsNull())
        mMonitorTool->SetWavelength(ZData::NullDataSourceID, target, false, QString(), 0.0);
    mMonitorTool->SetMonitorToolVisible(true);
    return true;
}

void SpectrometerLineGraph::ConnectCoordinatesToolsWavelengthChanged(QObject *receiver, const char *member) {
    for (ZGraphTool *tool : GetTools()) {
        auto *coordinates = dynamic_cast<SpecCoordinatesTool *>(tool);
        if (!coordinates)
            continue;
        if (receiver && member)
            QObject::connect(coordinates,
                             SIGNAL(SignalWavelengthChanged(const QString &, SpectrometerTwoDimensionDataRender *)),
                             receiver, member);
        // A monitor tool already in the list is taken up here, with or without a receiver. Without
        // it mMonitorTool could stay null, and the next toggle would make a second monitor tool.
        if (coordinates->IsMonitorTool())
            mMonitorTool = coordinates;
    }
}

// For each coordinates tool that has a wavelength for fromSetId, a new one is made at the same
// wavelength on setId. Tools that know nothing of fromSetId are passed over, so without a match
// nothing is created and nothing is connected.
void SpectrometerLineGraph::CreateCoordinatesTool(const ExperimentUID &setId, const ExperimentUID &fromSetId, int mode,
                                                  QObject *receiver, const char *member) {
    if (!mPlotArea)
        return;
    for (ZGraphTool *tool : GetTools()) {
        auto *source = dynamic_cast<SpecCoordinatesTool *>(tool);
        double wavelength = 0.0;
        QString text;
        if (!source || !source->GetWavelengthForDataSet(fromSetId, &wavelength, &text))
            continue;
        AddTool(SmartTool::Coordinates, mPlotArea, nullptr);
        auto *copy = dynamic_cast<SpecCoordinatesTool *>(GetLastTool());
        // If no tool was added, the last in the list may be the source itself. Going on would then
        // move the source to the other data set.
        if (!copy || copy == source)
            continue;
        copy->SetWavelengthEditorShown(true, mode);
        copy->SetWavelengthEditorVisible(false);
        copy->PlaceNextTo(source);
        // Beside the source it would hide it: the new box goes where it covers nothing.
        QMetaObject::invokeMethod(this, &SpectrometerLineGraph::SlotPlaceBoxesClear, Qt::QueuedConnection);
        copy->SetWavelength(ZData::NullDataSourceID, setId, false, text, wavelength);
        if (mode == 2)
            copy->UseDefaultSnapDistance();
        if (receiver && member)
            QObject::connect(copy, SIGNAL(SignalWavelengthChanged(const QString &, SpectrometerTwoDimensionDataRender *)),
                             receiver, member);
    }
}

void SpectrometerLineGraph::RefreshCoordinatesToolsForDataSet(const ExperimentUID &setId) {
    for (ZGraphTool *tool : GetTools())
        if (auto *coordinates = dynamic_cast<SpecCoordinatesTool *>(tool))
            coordinates->ApplyPendingWavelength(setId);
}

// Appends to the list without clearing it. The result tells whether this call found a tool, not
// whether the list holds any.
bool SpectrometerLineGraph::GetToolsForDataToken(const ZDataToken &token, QList<ZGraphTool *> &tools) {
    bool found = false;
    for (ZGraphTool *tool : GetTools())
        if (tool->GetDataToken() == token) {
            tools.append(tool);
            found = true;
        }
    return found;
}

ZTwoDimensionDataRender *SpectrometerLineGraph::RetargetToolsToDataToken(ZPlotArea *plotArea, const ZDataToken &token) {
    ZTwoDimensionDataRender *renderer = plotArea ? plotArea->GetRendererForDataToken(token) : nullptr;
    // Without a curve for the token the tools stay on the data they had. The curve returned
    // otherwise is the one they all follow from now on.
    if (!renderer)
        return nullptr;
    for (ZGraphTool *tool : GetTools())
        tool->SetAssociatedData(token, renderer->GetDataBundle());
    return renderer;
}

void SpectrometerLineGraph::RemoveSelectionToolsOfPlotArea(ZPlotArea *plotArea) {
    for (ZGraphTool *tool : GetTools())
        if (dynamic_cast<ZGraphSelectionTool *>(tool) && tool->GetPlotArea() == plotArea) {
            // Taken out of the list before it is deleted, so that the list never holds a dead
            // pointer. The loop ends at once because its list has just changed, which means that
            // one call removes at most one tool.
            RemoveTool(tool);
            delete tool;
            return;
        }
}

SpecSelectionTool *SpectrometerLineGraph::GetActiveSelectionTool() {
    for (ZGraphTool *tool : GetTools())
        if (auto *selection = dynamic_cast<SpecSelectionTool *>(tool))
            if (selection->IsActiveTool())
                return selection;
    return nullptr;
}

void SpectrometerLineGraph::SetToolControlsShownForPlotArea(ZPlotArea *plotArea, bool shown) {
    for (ZGraphTool *tool : GetTools())
        if (tool->GetPlotArea() == plotArea)
            tool->ShowControlElements(shown);
}

void SpectrometerLineGraph::RefreshToolVisibility() {
    for (ZGraphTool *tool : GetTools())
        tool->SetGraphToolVisible();
}

ZCurveFitDisplayItem *SpectrometerLineGraph::GetCurveFitForDataSet(const ExperimentUID &setId) {
    ZTwoDimensionDataRender *renderer = GetRendererForDataSet(setId);
    return renderer ? renderer->GetMostRecentAssociatedCurveFit() : nullptr;
}

// A curve gets one fit only: false is returned if there is one already, as well as when the curve
// is missing. A fit added hidden is also marked as hidden by the user, so that the curve's
// requests to show its fits do not bring it up.
bool SpectrometerLineGraph::AddLinearFitToDataSet(const ExperimentUID &setId, bool visible) {
    ZTwoDimensionDataRender *renderer = GetRendererForDataSet(setId);
    if (!renderer || renderer->GetMostRecentAssociatedCurveFit())
        return false;
    ZCurveFitDisplayItem *fit = renderer->AddCurveFit(LinearFit, false, visible);
    if (!fit)
        return false;
    if (auto *linear = dynamic_cast<SpecLinearCurveFit *>(fit))
        linear->SetUserHidden(!visible);
    mSupportsInvisibleCurveFits = true;
    return true;
}

bool SpectrometerLineGraph::ToggleLinearFitForDataSet(const ExperimentUID &setId, bool &visible) {
    ZTwoDimensionDataRender *renderer = GetRendererForDataSet(setId);
    if (!renderer)
        return false;
    mSupportsInvisibleCurveFits = true;
    if (ZCurveFitDisplayItem *fit = renderer->GetMostRecentAssociatedCurveFit()) {
        // Read once, before anything changes, as both steps depend on it. A visible fit is marked
        // as hidden by the user and then hidden; a hidden one has the mark taken off and is then
        // shown. The mark goes first, so the fit already has it when its visibility changes.
        const bool wasVisible = fit->GetVisibility();
        // Hidden by the user: the curve's own requests to show its fits must leave it hidden.
        if (auto *linear = dynamic_cast<SpecLinearCurveFit *>(fit))
            linear->SetUserHidden(wasVisible);
        fit->SetVisibility(!wasVisible);
        // Read back from the fit, so the caller learns the state the fit really ended in.
        visible = fit->GetVisibility();
        return true;
    }
    // A fit the user just asked for is shown and stays open to later show requests, as when added.
    if (auto *linear = dynamic_cast<SpecLinearCurveFit *>(renderer->AddCurveFit(LinearFit, false, true)))
        linear->SetUserHidden(false);
    visible = true;
    return true;
}

// Brings the existing fits into line with the controller, which keeps the choice by run number. A
// curve without a fit does not get one here. As in ToggleLinearFitForDataSet, the user's mark is
// set together with the visibility, or a later show request would undo it.
void SpectrometerLineGraph::ApplyLinearFitVisibility() {
    ISpectrometerController *controller = Controller();
    ZData::IRepository *repository = ZData::Repository();
    if (!mPlotArea || !controller || !repository)
        return;
    QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> sets;
    mPlotArea->GetCurrentDataRenderers(sets, false);
    for (const auto &set : std::as_const(sets))
        for (const ZTwoDimensionDataRendererInputDefinition &entry : set) {
            ZTwoDimensionDataRender *renderer = entry.GetDataRenderer();
            ZCurveFitDisplayItem *fit = renderer ? renderer->GetMostRecentAssociatedCurveFit() : nullptr;
            if (!fit)
                continue;
            ZData::DataParameter::DataGroup::Enum group;
            unsigned run = 0;
            repository->GetDataGroupAndNumber(renderer->GetDataTokenForDisplayedDataSource(), group, run);
            const bool shown = controller->IsLinearFitShown(run);
            if (auto *linear = dynamic_cast<SpecLinearCurveFit *>(fit))
                linear->SetUserHidden(!shown);
            fit->SetVisibility(shown);
        }
}

// Widens the ranges passed in and does not reset them, so the caller starts with an inverted range
// such as the largest double as minimum and its negative as maximum. Render sets reaching from 0
// to 5 and from 3 to 9 then give 0 to 9. True means that some render set answered, which may have
// been for one direction only.
bool SpectrometerLineGraph::GetDataUnitMinimumsAndMaximums(double &xMinimum, double &xMaximum, double &yMinimum,
                                                           double &yMaximum) {
    if (!mPlotArea)
        return false;
    bool found = false;
    for (ZRenderSet *renderSet : mPlotArea->GetRenderSets()) {
        constexpr double largest = std::numeric_limits<double>::max();
        ZPointEx<double> minimum(largest, largest), maximum(-largest, -largest);
        bool hasDependent = false;
        if (!renderSet || !renderSet->GetDataUnitMinimumsAndMaximums(minimum, maximum, hasDependent))
            continue;
        found = true;
        // A direction the render set did not fill in still has its minimum above its maximum.
        // Skipping it keeps the starting values out of the result.
        if (minimum.x <= maximum.x) {
            xMinimum = std::min(xMinimum, minimum.x);
            xMaximum = std::max(xMaximum, maximum.x);
        }
        if (minimum.y <= maximum.y) {
            yMinimum = std::min(yMinimum, minimum.y);
            yMaximum = std::max(yMaximum, maximum.y);
        }
    }
    return found;
}

// Fits X to the active selection or, without one, to all the data, and leaves Y to the library's
// own fit. The steps are put into one macro, so that a single undo takes them all back.
void SpectrometerLineGraph::AutoScale() {
    if (!mPlotArea) {
        update();
        return;
    }
    constexpr double largest = std::numeric_limits<double>::max();
    double xMinimum = largest, xMaximum = -largest, yMinimum = largest, yMaximum = -largest;
    bool fitted = false;
    for (ZGraphTool *tool : GetTools()) {
        auto *selection = dynamic_cast<SpecSelectionTool *>(tool);
        if (!tool->IsActiveTool() || !selection)
            continue;
        // A selection gives only the X range. The Y values keep their inverted start, which does
        // not matter because they are used below only when nothing was fitted.
        xMinimum = selection->GetIndependentBegin();
        xMaximum = selection->GetIndependentEnd();
        fitted = true;
        break;
    }
    if (!fitted)
        fitted = GetDataUnitMinimumsAndMaximums(xMinimum, xMaximum, yMinimum, yMaximum);
    // Data without an independent range of its own (a single value) keeps the axis as it is.
    if (fitted && !(xMinimum < xMaximum) && mXAxis) {
        xMinimum = mXAxis->GetUnitMinimum();
        xMaximum = mXAxis->GetUnitMaximum();
    }
    ZUndoStack *stack = ZUndoStack::Instance();
    if (stack)
        stack->BeginMacro(QStringLiteral("AutoScale"));
    // Without data the view goes to defaults: the spectrometer's range for a wavelength axis, -1
    // to 10 for any other X, and 0 to 10 for Y.
    if (!fitted) {
        const ZData::DataSourceType::Enum type =
            mXAxis ? mXAxis->GetDataToken().GetDataSourceType() : ZData::DataSourceType::Enum(0);
        if (ZData::DataSourceType::IsWavelengthMeasurement(type)) {
            xMinimum = 350;
            xMaximum = 1000;
            if (SpectrometerApp *app = App())
                app->GetWavelengthRange(false, xMinimum, xMaximum);
        } else {
            xMinimum = -1;
            xMaximum = 10;
        }
        yMinimum = 0;
        yMaximum = 10;
    }
    // Created before the axis is touched and completed by UpdateRedo afterwards, so the step holds
    // the range on both sides of the change. Push hands it over to the stack; without a stack it
    // has no owner and is deleted below.
    auto *change = new UndoLinearAxisChange(mXAxis, false, false);
    // X is settled here by hand. The library's fit further down is asked for Y alone: its
    // arguments stand for Y and X in that order, as the call in PlotAreaDataRangeAvailable shows.
    if (mXAxis)
        mXAxis->SetUnitMinimumAndMaximumValues(xMinimum, xMaximum);
    if (!fitted)
        if (ZLinearAxis *y = mPlotArea->GetDependentAxis(ZAxisUsage::NearSide, 0))
            y->SetUnitMinimumAndMaximumValues(yMinimum, yMaximum);
    change->UpdateRedo();
    if (stack)
        stack->Push(change);
    else
        delete change;
    // Without data there is nothing to fit: the library's empty range would undo the 0..10 just set.
    if (fitted)
        mPlotArea->UICommandToAdjustScalesToFitData(true, false);
    if (stack)
        stack->EndMacro();
    for (ZGraphTool *tool : GetTools()) {
        auto *selection = dynamic_cast<SpecSelectionTool *>(tool);
        if (!selection || selection->GetDependentAxes().isEmpty() || selection->GetIndependentAxes().isEmpty())
            continue;
        // The new scales have shifted the boxes against their ranges, so each box is put back on
        // the range it stores. Following is switched off meanwhile, or moving the box would
        // overwrite the very range it is being placed on; the earlier setting is then restored.
        const bool follows = selection->GetRangeFollowsBox();
        selection->SetRangeFollowsBox(false);
        selection->PlaceBoxOnStoredRange();
        selection->SetRangeFollowsBox(follows);
    }
    update();
}

// Does two separate jobs with one answer. A complete answer with a changed range has the boxes and
// the inset placed anew, whatever the request was for. Only an answer to a fit request goes on to
// the axes, where page, graph and mFitAsked decide whether they move.
void SpectrometerLineGraph::PlotAreaDataRangeAvailable(bool available, QList<ZPhysicalQuantity> &independent,
                                                       QList<ZPhysicalQuantity> &dependent, bool complete,
                                                       int rationale) {
    // A reaction's values are known only once recorded: on the Time page a fit request (Scale to
    // Fit, a new Y measurement) rescales to what the runs hold; the Concentration graph fits its
    // standards and unknowns. The other pages keep their stored per-run ranges, unless the user
    // asked for the fit.
    constexpr int kTimePage = 3, kFitAxes = 1;
    // New data, drawn where the axes may not move: the boxes and the inset keep off it. Asked
    // when the data's range changed only: placing a box asks for the range again.
    if (available && complete) {
        // The ends of both directions go into one flat list. An invalid end keeps its place as a
        // value that is not a number, so the others are still compared with their counterparts.
        QVector<double> range;
        for (const QList<ZPhysicalQuantity> *list : {&independent, &dependent})
            for (const ZPhysicalQuantity &quantity : *list)
                range << (quantity.IsValid() ? quantity.GetNumber() : std::numeric_limits<double>::quiet_NaN());
        // Not-a-number is unequal even to itself, so two invalid ends are matched explicitly.
        // Otherwise a direction without data would look changed each time, and the placement,
        // which asks for the range again, would set itself off without end.
        const auto same = [](const QVector<double> &a, const QVector<double> &b) {
            if (a.size() != b.size())
                return false;
            for (int i = 0; i < a.size(); ++i)
                if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
                    return false;
            return true;
        };
        if (!same(range, mPlacedDataRange)) {
            // Stored before the placement is requested, so the range answer that follows from it
            // compares as unchanged.
            mPlacedDataRange = range;
            RequestPlacement();
        }
    }
    if (!available || rationale != kFitAxes || !mPlotArea)
        return;
    // Takes the user's request out of the flag, so that it serves one answer only. If that answer
    // is incomplete, AskAgainWhenComputed puts it back.
    const bool asked = std::exchange(mFitAsked, false);
    const bool fits = asked || mConcentrationGraph || GetPageType() == kTimePage;
    // Statistics of data still being computed (a calculation rewriting it after its line changed)
    // stand for rows not yet rewritten: the fit waits for the values the computation ends with.
    // An answer is incomplete only for statistics taken while a shown set was being rebuilt, and
    // it stays so when the rebuilding ends before every input has answered: the fit is asked
    // again then too, at the next poll, where it was dropped and the axis kept the old range.
    if (!complete) {
        if (fits)
            AskAgainWhenComputed(asked);
        return;
    }
    if (mConcentrationGraph) {
        // A fit the user asked for outweighs the range kept from the opened document.
        if (asked)
            mKeepOpenedRange = false;
        FitConcentrationScales();
        return;
    }
    if (!fits)
        return;
    // Needs two valid ends in order. Equal ends pass, so a single value still counts as a range
    // here.
    const auto valid = [](const QList<ZPhysicalQuantity> &range) {
        return range.size() >= 2 && range[0].IsValid() && range[1].IsValid() &&
               range[0].GetNumber() <= range[1].GetNumber();
    };
    // Each direction is judged on its own: with valid times but no valid values X is fitted and Y
    // keeps its scale.
    const bool x = valid(independent), y = valid(dependent);
    if (x || y)
        mPlotArea->UICommandToAdjustScalesToFitData(y, x);
}

void SpectrometerLineGraph::ReturnToEmptyView() {
    // The calculation is taken off before the range is set, as the default range given to the
    // constructor is meant for the measurement itself.
    if (auto *axis = dynamic_cast<SpectrometerLinearAxis *>(mYAxis))
        axis->ClearQuickCalc();
    if (mYAxis)
        mYAxis->SetUnitMinimumAndMaximumValues(mDefaultYMinimum, mDefaultYMaximum);
    // Times and concentrations start at 0 to 10, as on a new page; a wavelength axis keeps its range.
    if (mXAxis && !ZData::DataSourceType::IsWavelengthMeasurement(mXAxis->GetDataToken().GetDataSourceType()))
        mXAxis->SetUnitMinimumAndMaximumValues(0.0, 10.0);
    SetGraphToolVisible();
}

bool SpectrometerLineGraph::IsShownDataBeingComputed() {
    if (!mPlotArea)
        return false;
    QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> sets;
    mPlotArea->GetCurrentDataRenderers(sets, false);
    for (const auto &set : std::as_const(sets))
        for (const ZTwoDimensionDataRendererInputDefinition &entry : set) {
            ZTwoDimensionDataRender *renderer = entry.GetDataRenderer();
            // A curve that is switched off has its bundle treated as missing, so a rebuild behind
            // it does not hold up the fit.
            ZData::IDataBundle2D *bundle = renderer && renderer->GetShowRenderer() ? renderer->GetDataBundle() : nullptr;
            // The second collection flag marks a set being rebuilt; a recording sets the first.
            // Either input's, as either makes the statistics' answer incomplete.
            for (const unsigned input : {0u, 1u}) {
                const ZData::IDataInfo *info = bundle ? bundle->GetInputDataInfo(input) : nullptr;
                // A set being replayed carries the flag without being rebuilt, so it does not
                // count.
                if (info && info->GetSecondCollectionFlag() && !info->IsReplayActive())
                    return true;
            }
        }
    return false;
}

void SpectrometerLineGraph::AskAgainWhenComputed(bool asked) {
    // The caller has already emptied mFitAsked. Joining the two keeps this request and also one
    // made in the meantime.
    mFitAsked = mFitAsked || asked;
    // Made at the first need and used again after that. As a child of the graph it goes with it,
    // so its handler cannot run on a deleted graph.
    if (!mComputedDataTimer) {
        constexpr int kPollMs = 100;
        mComputedDataTimer = new QTimer(this);
        mComputedDataTimer->setInterval(kPollMs);
        connect(mComputedDataTimer, &QTimer::timeout, this, [this] {
            if (IsShownDataBeingComputed())
                return;
            // Stopped before the range is asked for: if the new answer is incomplete again, it
            // starts the timer once more, and a stop coming afterwards would end that wait.
            mComputedDataTimer->stop();
            if (!mScaleToFitSuppressed && mPlotArea)
                mPlotArea->RequestDataRange();
        });
    }
    // Starting a running timer begins its interval anew, so several incomplete answers in a row
    // lead to one poll, 100 ms after the last of them.
    mComputedDataTimer->start();
}

// Gathers the plain data ranges of all render sets, returns early if the range of an opened
// document still shows them, and otherwise turns each direction into an axis range through settle.
void SpectrometerLineGraph::FitConcentrationScales() {
    if (!mPlotArea || !mXAxis || !mYAxis)
        return;
    constexpr double largest = std::numeric_limits<double>::max();
    double xMinimum = largest, xMaximum = -largest, yMinimum = largest, yMaximum = -largest;
    // The data alone: what the fit's box or anchor would like in view does not widen the axes.
    for (ZRenderSet *renderSet : mPlotArea->GetRenderSets()) {
        auto *set = dynamic_cast<SpectrometerRenderSet *>(renderSet);
        if (!set)
            continue;
        bool haveX = false, haveY = false;
        double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;
        set->GetPlainDataRanges(haveX, xLow, xHigh, haveY, yLow, yHigh);
        // A range with an infinite or undefined end is left out for its direction alone. Taken in,
        // it would give the axis a range that cannot be drawn.
        if (haveX && std::isfinite(xLow) && std::isfinite(xHigh)) {
            xMinimum = std::min(xMinimum, xLow);
            xMaximum = std::max(xMaximum, xHigh);
        }
        if (haveY && std::isfinite(yLow) && std::isfinite(yHigh)) {
            yMinimum = std::min(yMinimum, yLow);
            yMaximum = std::max(yMaximum, yHigh);
        }
    }
    if (mKeepOpenedRange) {
        // A direction without data has its low end above its high end, and any range is good
        // enough for it. Otherwise both ends must lie within the axis, the limits included.
        const auto shows = [](ZLinearAxis *axis, double low, double high) {
            return low > high || (axis->GetUnitMinimum() <= low && high <= axis->GetUnitMaximum());
        };
        if (shows(mXAxis, xMinimum, xMaximum) && shows(mYAxis, yMinimum, yMaximum))
            return;
        // Data has left the stored range, so the range is given up for good: later changes are
        // fitted even if the data would be back inside it.
        mKeepOpenedRange = false;
    }
    // Turns the ends of the data into the ends of an axis. Values from 2 to 8 only get the border;
    // a single 5 becomes 0 to 5 and a single -3 becomes -3 to 0, each with a border. A single 0
    // still spans nothing and takes the empty range, as no data does, and that range is used
    // exactly as given, without a border.
    const auto settle = [](ZLinearAxis *axis, double &low, double &high, double emptyLow, double emptyHigh) {
        if (low > high) {
            low = emptyLow;
            high = emptyHigh;
            return;
        }
        // One value spans nothing: the axis reaches from zero to it.
        if (low == high) {
            low = std::min(low, 0.0);
            high = std::max(high, 0.0);
        }
        if (low == high) {
            low = emptyLow;
            high = emptyHigh;
            return;
        }
        axis->AddPleasingBorder(low, high);
    };
    settle(mXAxis, xMinimum, xMaximum, 0.0, 10.0);
    settle(mYAxis, yMinimum, yMaximum, mDefaultYMinimum, mDefaultYMaximum);
    // An axis already at the result is left alone, which spares it a change that would be reported
    // and redrawn for nothing.
    if (xMinimum != mXAxis->GetUnitMinimum() || xMaximum != mXAxis->GetUnitMaximum())
        mXAxis->SetUnitMinimumAndMaximumValues(xMinimum, xMaximum);
    if (yMinimum != mYAxis->GetUnitMinimum() || yMaximum != mYAxis->GetUnitMaximum())
        mYAxis->SetUnitMinimumAndMaximumValues(yMinimum, yMaximum);
    // Comes after both axes are set, because the clear places for the boxes depend on where the
    // points now lie. It also runs when neither range changed, since the points may have moved
    // within the same scales.
    PlaceFitBoxesClear();
    update();
}

void SpectrometerLineGraph::SetAutoScaleOnDataChange(bool on) {
    if (mPlotArea)
        mPlotArea->SetAutoScalingBehaviors(on ? 3 : 0);
}

SpecCoordinatesTool *SpectrometerLineGraph::GetMonitorTool() const { return mMonitorTool.data(); }
