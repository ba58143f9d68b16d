#include "app/graph/SpectrometerPlotArea.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/controller/ISpectrometerController.h"
#include "app/graph/SpecColorCodedPointsRenderer.h"
#include "app/graph/SpecReferenceSpectrumRenderer.h"
#include "app/graph/SpecSingleValueRenderer.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
#include "app/shell/SpectrometerApp.h"
#include "app/graph/SpectrometerLinearAxis.h"
#include "app/graph/SpectrometerRenderSet.h"

#include "gui/graph/ZDataArea.h"

#include <QGraphicsSceneWheelEvent>
#include "gui/graph/ZRenderSetAggregator.h"

#include "data/bundles/ZQuickCalcAdapter.h"
#include "data/core/IRepository.h"

namespace {

ISpectrometerController *Controller() {
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app ? app->GetSpectrometerController() : nullptr;
}

// A token an overlay can read: a measurement's data set.
bool UsableOverlayToken(const ZDataToken &token) {
    return ZData::DataSourceType::IsDataMeasurement(token.GetDataSourceType()) && !token.HasSourceWithoutDataSet();
}

} // namespace

SpectrometerPlotArea::SpectrometerPlotArea(QGraphicsWidget *parent, IPlotAreaOwner *owner, bool concentrationGraph,
                                           ZGraphVisualLayerer *layerer, int smoothingSpan)
    : ZPlotArea(parent, owner)
    , mConcentrationGraph(concentrationGraph)
    , mLayerer(layerer)
    , mSmoothingSpan(smoothingSpan) {
    // The library made its own horizontal axis while we were being built: ours replaces it.
    DeleteHorizontalAxis();
    ZLinearAxis *axis = CreateLinearAxis(true);
    if (axis)
        axis->SetAxisFont(GetBaseFont());
    AddHorizontalAxis(axis);
}

SpectrometerPlotArea::~SpectrometerPlotArea() {
    // Curves that go may still rescale and relayout the axes, which ask this plot area for its
    // settings: they go while it is still whole.
    while (!GetRenderSets().isEmpty()) {
        ZRenderSet *set = GetRenderSets().first();
        RemoveRenderSet(set);
        delete set;
    }
    // The library's destructor still lays its axes out; by then this part of the plot area is gone.
    for (QGraphicsItem *item : childItems())
        if (auto *axis = dynamic_cast<SpectrometerLinearAxis *>(item))
            axis->ForgetSpectrometerPlotArea();
}

ZLinearAxis *SpectrometerPlotArea::CreateLinearAxis(bool independent) {
    auto *axis = new SpectrometerLinearAxis(this, this, this, this, independent);
    axis->FinishConstruction();
    return axis;
}

ZRenderSet *SpectrometerPlotArea::CreateRenderSet() {
    return new SpectrometerRenderSet(this, mConcentrationGraph, mLayerer, mSmoothingSpan);
}

void SpectrometerPlotArea::SetShowAxes(bool show) {
    if (mShowAxes == show)
        return;
    mShowAxes = show;
    Relayout();
}

void SpectrometerPlotArea::SetSpectrumGraphMode(bool on) {
    mSpectrumGraphMode = on;
    if (!on)
        return;
    mRangeRequestsSuppressed = true;
    setFlag(ItemIsMovable, true);
    GetDataArea()->setFlag(ItemIsMovable, true);
}

void SpectrometerPlotArea::RequestDataRange() {
    // The aggregator's request to fit the axes to the data.
    constexpr int kFitAxes = 1;
    if (!mRangeRequestsSuppressed && GetRenderSetAggregator())
        GetRenderSetAggregator()->RequestDataUnitMinimumsAndMaximums(kFitAxes, this);
}

void SpectrometerPlotArea::UserRequestedAdapterChange(ZLinearAxis *axis, const ZAdapterToken &adapter) {
    if (!axis)
        return;
    if (auto *set = dynamic_cast<SpectrometerRenderSet *>(FindAssociatedRenderSet(axis)))
        set->UserRequestedAdapterChange(axis, adapter);
    else
        axis->ChangeAxisAdapter(adapter);
}

// ---- layout ----

double SpectrometerPlotArea::GetLeftSideDependentAxisReservedSpace() const {
    return mShowAxes ? ZPlotArea::GetLeftSideDependentAxisReservedSpace() : 0.0;
}

double SpectrometerPlotArea::GetRightSideDependentAxisReservedSpace() const {
    return mShowAxes ? ZPlotArea::GetRightSideDependentAxisReservedSpace() : 0.0;
}

void SpectrometerPlotArea::RepositionAxes(QRectF dataArea) {
    ZPlotArea::RepositionAxes(dataArea);
    for (ZRenderSet *set : GetRenderSets())
        set->AdjustRendererGeometry();
}

void SpectrometerPlotArea::wheelEvent(QGraphicsSceneWheelEvent *event) {
    if (GetDataArea()->GetScalingLockedForAxes(true, true))
        return;
    ZPlotArea::wheelEvent(event);
    if (SpectrometerApp *app = SpectrometerApp::Instance())
        app->SetExperimentModified();
}

void SpectrometerPlotArea::SetBehaviorWhenNewDataSetAdded(RendererActionWhenDataSetAdded action) {
    if (mShowAxes)
        ZPlotArea::SetBehaviorWhenNewDataSetAdded(action);
}

// ---- what the line graph asks ----

void SpectrometerPlotArea::SetSGSmoothingSpan(int span) {
    mSmoothingSpan = span;
    for (ZRenderSet *set : GetRenderSets())
        if (auto *spectrometerSet = dynamic_cast<SpectrometerRenderSet *>(set))
            spectrometerSet->SetSmoothingSpan(span);
}

void SpectrometerPlotArea::SetAllRenderersActive(bool active) {
    for (ZRenderSet *set : GetRenderSets())
        if (auto *spectrometerSet = dynamic_cast<SpectrometerRenderSet *>(set))
            spectrometerSet->SetAllRenderersActive(active);
}

bool SpectrometerPlotArea::ShowDataSet(const ExperimentUID &dataSetID) {
    for (ZRenderSet *set : GetRenderSets())
        if (auto *spectrometerSet = dynamic_cast<SpectrometerRenderSet *>(set))
            return spectrometerSet->ShowOnlyDataSet(dataSetID);
    return false;
}

void SpectrometerPlotArea::SetDataSetVisible(const ZAvailableDataSetListItem &item, bool show,
                                             const ExperimentUID &sourceID) {
    // Show all data sets: the runs the user picks stay shown.
    constexpr int kShowAll = 2;
    SetBehaviorWhenNewDataSetAdded(kShowAll);
    for (ZRenderSet *set : GetRenderSets())
        if (auto *spectrometerSet = dynamic_cast<SpectrometerRenderSet *>(set))
            spectrometerSet->ShowSpecificDataSet(item, show, sourceID);
}

// ---- markers and overlays ----

template <class Renderer>
Renderer *SpectrometerPlotArea::MakeOverlay(const QString &name, const ZDataValue &value) {
    return new Renderer(GetDataArea(), nullptr, GetIndependentAxis(), this, name, GetStatisticsOpacity(), value,
                        ZData::UnitType::Enum(0), ZSingleValueRenderer::ZDataValueRole(2), Qt::black, GetFont(),
                        mLayerer);
}

void SpectrometerPlotArea::SetWavelengthMarker(double wavelength) {
    if (mWavelengthMarker) {
        mWavelengthMarker->SetMarkerValue(ZDataValue(wavelength));
        mWavelengthMarker->setVisible(true);
        return;
    }
    mWavelengthMarker = MakeOverlay<SpecSingleValueRenderer>(QStringLiteral("wavelength"), ZDataValue(wavelength));
    ZNumberFormatter whole;
    whole.SetFixedPrecision(0);
    mWavelengthMarker->SetNumberFormatter(whole);
    mWavelengthMarker->UpdateValueAnnotation();
    mWavelengthMarker->setVisible(true);
}

void SpectrometerPlotArea::HideWavelengthMarker() {
    if (mWavelengthMarker)
        mWavelengthMarker->setVisible(false);
}

void SpectrometerPlotArea::CollectRenderersForDataSet(const ExperimentUID &dataSetID,
                                                      QVector<ZTwoDimensionDataRender *> &out) {
    QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> sets;
    if (dataSetID.IsNull())
        GetVisibleDataRenderers(sets);
    else
        GetCurrentDataRenderers(sets, false);
    for (const auto &set : std::as_const(sets))
        for (const ZTwoDimensionDataRendererInputDefinition &definition : set) {
            ZTwoDimensionDataRender *renderer = definition.GetDataRenderer();
            if (!renderer)
                continue;
            const bool take = dataSetID.IsNull()
                                  ? renderer->GetShowRenderer()
                                  : renderer->GetDataTokenForDisplayedDataSource().GetDataSetID() == dataSetID;
            if (take)
                out.append(renderer);
        }
}

void SpectrometerPlotArea::UpdateWavelengthMarkersForDataSet(unsigned run, const ExperimentUID &dataSetID,
                                                             const QString &label) {
    SpectrometerApp *app = SpectrometerApp::Instance();
    IDataParameterHelper *helper = app ? app->GetDataParameterHelper() : nullptr;
    QVector<ZTwoDimensionDataRender *> renderers;
    CollectRenderersForDataSet(dataSetID, renderers);
    for (ZTwoDimensionDataRender *renderer : std::as_const(renderers)) {
        auto *curve = dynamic_cast<SpectrometerTwoDimensionDataRender *>(renderer);
        if (!curve)
            continue;
        curve->SetActive(true);
        double wavelength = 0;
        if (helper && helper->GetRunWavelength(run, wavelength)) {
            curve->SetWavelengthValue(wavelength);
            if (!label.isEmpty())
                curve->SetWavelengthMarkerLabel(label);
            if (curve->GetWavelengthMarker())
                curve->GetWavelengthMarker()->setVisible(false);
        }
    }
    if (!renderers.isEmpty())
        if (auto *first = dynamic_cast<SpectrometerTwoDimensionDataRender *>(renderers.first()))
            first->SetWavelengthMarkerVisible(true);
}

void SpectrometerPlotArea::SetReferenceSpectrum(const ZDataToken &token) {
    if (!UsableOverlayToken(token)) {
        if (mOverlay)
            mOverlay->setVisible(false);
        return;
    }
    if (!mOverlay)
        mOverlay = MakeOverlay<SpecReferenceSpectrumRenderer>(QStringLiteral("spectra"), ZDataValue());
    mOverlay->setVisible(mOverlay->SetValuesFromData(token));
}

void SpectrometerPlotArea::ShowUnknownConcentrationPoints(int run, const ZDataToken &xToken, const ZDataToken &yToken) {
    ISpectrometerController *controller = Controller();
    ZDataToken reference;
    if (controller && controller->GetMeasurementTypeOfToken(yToken) == SpectrometerTypes::TimeTransmittanceMeasurement)
        if (ZData::IRepository *repository = ZData::Repository()) {
            const ZDataToken absorbance =
                controller->GetMeasurementDataToken(SpectrometerTypes::TimeAbsorbanceMeasurement, true);
            reference = repository->GetDataToken(absorbance.GetDataSourceID(), yToken.GetDataSetID());
        }
    if (!UsableOverlayToken(xToken) || !UsableOverlayToken(yToken)) {
        if (mOverlay)
            mOverlay->setVisible(false);
        return;
    }
    if (!mOverlay)
        mOverlay = MakeOverlay<SpecColorCodedPointsRenderer>(QStringLiteral("UnknownConcDataPts"), ZDataValue());
    const bool coded = mOverlay->IsColorCoded();
    if (coded)
        mOverlay->SetColorCodingEnabled(false);
    const bool loaded = reference.GetDataSourceID().IsNull()
                            ? mOverlay->SetValuesFromTwoData(xToken, yToken)
                            : mOverlay->SetValuesWithReference(xToken, yToken, reference);
    mOverlay->setVisible(loaded);
    double slope = 0, intercept = 0;
    int source = -1;
    if (controller && coded && controller->GetSolutionRunSlopeAndIntercept(unsigned(run), slope, intercept, source))
        mOverlay->SetColorCodingLine(true, slope, intercept);
}

void SpectrometerPlotArea::UpdateUnknownConcentrationHighlight(unsigned run) {
    if (!mOverlay || !mOverlay->IsColorCoded())
        return;
    mOverlay->SetColorCodingEnabled(false);
    if (run == 0) {
        mOverlay->ClearValues();
        return;
    }
    ISpectrometerController *controller = Controller();
    double slope = 0, intercept = 0;
    int source = -1;
    if (controller && controller->GetSolutionRunSlopeAndIntercept(run, slope, intercept, source))
        mOverlay->SetColorCodingLine(true, slope, intercept);
}

void SpectrometerPlotArea::GetAxisValuesAtPixel(QVector<double> &values, QStringList &units, double &xValue,
                                                QString &xUnit, double xPixel, double yPixel) const {
    for (ZLinearAxis *axis : GetNearSideDependentAxes()) {
        values.append(axis->PixelToValue(yPixel));
        QString unit = axis->GetAxisUnitOfMeasureString();
        if (auto *spectrometerAxis = qobject_cast<SpectrometerLinearAxis *>(axis))
            unit = ZQuickCalcAdapter::FormatQuickCalcName(spectrometerAxis->GetQuickCalcType(), unit, true);
        units.append(unit);
    }
    // The right side names its plain unit, whatever it calculates.
    for (ZLinearAxis *axis : GetFarSideDependentAxes()) {
        values.append(axis->PixelToValue(yPixel));
        units.append(axis->GetAxisUnitOfMeasureString());
    }
    ZLinearAxis *independent = GetIndependentAxis();
    xValue = independent ? independent->PixelToValue(xPixel) : 0.0;
    xUnit = independent ? independent->GetAxisUnitOfMeasureString() : QString();
}
