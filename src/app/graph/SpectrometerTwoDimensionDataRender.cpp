/*
 * Drives one curve of the graph together with the items that sit beside it in the data area: a
 * wavelength marker and linear fits. Construction joins the visual layerer, sets the look and then
 * makes the marker; destruction takes the first and last of these back. Wavelength changes, labels
 * and restored documents all pass through the same few setters, which show the marker only after a
 * wavelength has been set. Notices of visibility, activation and data changes go to the base
 * renderer and are then carried over to the fits, the layer order or the plot area's axis ranges.
 * The marker can be null, so its uses here are guarded.
 */
#include "app/graph/SpectrometerTwoDimensionDataRender.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graphtools/SpecLinearCurveFit.h"
#include "app/graphtools/SpectrometerLinearFitAnnotation.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/foundation/IGUIAppearance.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSet.h"

#include "base/xml/DomUtils.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/storage/IDataInfo.h"

#include <QDebug>
#include <QDomElement>
#include <QPainter>

#include <cmath>

namespace {

// These names are the saved form of a curve. SaveAttributes and RestoreAttributes share them, so a
// changed name leaves the values in documents already saved unread.
const QString kWavelengthAttribute = QStringLiteral("RendererWaveLengthValue");
const QString kMarkerVisibleAttribute = QStringLiteral("SpecSingleValueRendererVisible");
const QString kMarkerElement = QStringLiteral("SpecSingleValueRenderer");
// The value flag of a preview point.
constexpr unsigned kPreviewAttribute = 0x400;
// The data group of runs, as experiment control records them.
constexpr auto kRunGroup = ZData::DataParameter::DataGroup::Enum(1);

} // namespace

// The layerer may be null. It is kept in mLayererGiven because the marker and later fits are
// handed the same one.
SpectrometerTwoDimensionDataRender::SpectrometerTwoDimensionDataRender(
    QGraphicsWidget *parent, ZData::IDataBundle2D *bundle, ITwoDimensionDataRendererOwner *owner,
    ZLinearAxis *independentAxis, ZLinearAxis *dependentAxis, ZPlotArea *plotArea, bool bringIntoView, bool show,
    bool concentrationGraph, ZGraphVisualLayerer *layerer)
    : ZTwoDimensionDataRender(parent, bundle, owner, nullptr, independentAxis, dependentAxis, plotArea, bringIntoView,
                              show)
    , mConcentrationGraph(concentrationGraph)
    , mLayererGiven(layerer) {
    if (layerer)
        layerer->AddGraphVisualLayeredElement(this);
    ZTwoDimensionDataRender::SetDrawingPointChunkSize(kPointsPerPaint);
    InitializeAppearance();
    CreateWavelengthMarker();
}

// The marker is deleted in this body, while the curve it knows as its owner is still whole. It is
// held by a QPointer, so if the data area has already destroyed it the pointer reads null and the
// delete does nothing.
SpectrometerTwoDimensionDataRender::~SpectrometerTwoDimensionDataRender() {
    if (ZGraphVisualLayerer *layerer = GetLayerer())
        layerer->RemoveGraphVisualLayeredElement(this);
    // The library's destructor deletes the fits (and so their boxes) after telling the owner.
    delete mMarker.data();
}

void SpectrometerTwoDimensionDataRender::InitializeAppearance() {
    SetColorChoiceStrategy(0);
    SetShowDataSymbol(false);
    SetShowDataPoints(false);
    SetLineThicknessSetting(3);
    // The concentration look overrides the settings above, so this block has to stay after them.
    if (mConcentrationGraph) {
        SetShowConnectingLines(false);
        SetShowDataPoints(true);
        SetDataPointSize(10);
    }
}

// Without a plot area no marker is made and mMarker stays null for the curve's life. Otherwise it
// starts hidden at value 0, a placeholder until SetWavelengthValue supplies the real position.
void SpectrometerTwoDimensionDataRender::CreateWavelengthMarker() {
    ZPlotArea *plotArea = GetPlotArea();
    if (!plotArea)
        return;
    IGUIAppearance *appearance = IGUIAppearance::Instance();
    const QFont font = appearance ? appearance->GetBaseDisplayFont() : QFont();
    mMarker = new SpecSingleValueRenderer(plotArea->GetDataArea(), this, plotArea->GetIndependentAxis(), plotArea,
                                          QStringLiteral("wavelength"), GetStatisticsOpacity(), ZDataValue(0.0),
                                          ZData::UnitType::None, ZSingleValueRenderer::UpperLimit, Qt::black, font,
                                          mLayererGiven);
    ZNumberFormatter whole;
    whole.SetFixedPrecision(0);
    mMarker->SetNumberFormatter(whole);
    mMarker->SetMarkerOwner(this);
    mMarker->setVisible(false);
}

unsigned SpectrometerTwoDimensionDataRender::GetDependentRunNumber() const {
    ZData::IDataBundle2D *bundle = GetDataBundle();
    const ZData::IDataInfo *info = bundle ? bundle->GetInputDataInfo(1) : nullptr;
    if (!info || info->GetDataGroup() != kRunGroup)
        return 0;
    return info->GetDataGroupNumber();
}

void SpectrometerTwoDimensionDataRender::SetWavelengthValue(double wavelength) {
    mWavelength = wavelength;
    // The flag must be set before SetWavelengthMarkerVisible below, which tests it; in the other
    // order the first wavelength would leave the marker hidden.
    mWavelengthSet = true;
    if (mMarker)
        mMarker->SetMarkerValue(ZDataValue(wavelength));
    SetWavelengthMarkerVisible(true);
    update();
}

void SpectrometerTwoDimensionDataRender::SetWavelengthMarkerVisible(bool visible) {
    if (mMarker)
        mMarker->setVisible(visible && mWavelengthSet);
}

// A label alone does not bring up the marker: given before any wavelength, the text is stored on
// it but it stays hidden until SetWavelengthValue runs.
void SpectrometerTwoDimensionDataRender::SetWavelengthMarkerLabel(const QString &text) {
    if (mMarker)
        mMarker->SetValueText(text);
    SetWavelengthMarkerVisible(true);
    update();
}

int SpectrometerTwoDimensionDataRender::GetIndexInRenderSet() const {
    const auto *set = dynamic_cast<const ZRenderSet *>(GetOwner());
    if (!set)
        return 0;
    const int index = set->GetCurrentRenderers().indexOf(const_cast<SpectrometerTwoDimensionDataRender *>(this));
    // indexOf answers -1 for an absent curve, which becomes 0. The result 0 therefore also means
    // the first curve, and callers cannot tell the two apart.
    return std::max(index, 0);
}

void SpectrometerTwoDimensionDataRender::OnShowRendererChanged() {
    ZTwoDimensionDataRender::OnShowRendererChanged();
    // A curve that has a single-value renderer counts as not shown here, so its linear fits are
    // hidden even while its show flag is on.
    mShown = GetShowRenderer() && !GetSingleValueDataRenderer();
    for (ZCurveFitDisplayItem *fit : GetCurveFits())
        if (auto *linear = dynamic_cast<SpecLinearCurveFit *>(fit))
            linear->SetVisibility(mShown);
}

void SpectrometerTwoDimensionDataRender::OnBundleDataChanged(ZData::IDataBundle &bundle,
                                                             ZData::ZBundleDataChangedEventArgs &args) {
    ZTwoDimensionDataRender::OnBundleDataChanged(bundle, args);
    // Spectrum curves and hidden curves never ask for a refit from here; the base class has
    // already handled the change by this point.
    if (!mConcentrationGraph || !GetShowRenderer() ||
        args.GetBundleAction() != ZData::BundleDataChangeAction::MeasurementDataChanged)
        return;
    // The live reading's preview moves with every spectrum: only the values themselves refit.
    switch (args.GetValueAction()) {
    case ZData::DataValueChangeAction::Appended:
    case ZData::DataValueChangeAction::Inserted:
    case ZData::DataValueChangeAction::Modified:
    case ZData::DataValueChangeAction::Deleted:
        if (auto *plotArea = dynamic_cast<SpectrometerPlotArea *>(GetPlotArea()))
            plotArea->RequestDataRangeLater();
        break;
    default:
        break;
    }
}

void SpectrometerTwoDimensionDataRender::OnActiveChanged() {
    ZTwoDimensionDataRender::OnActiveChanged();
    // Only activation changes the stacking. A curve that loses its active state keeps its place
    // until another one is raised above it.
    if (GetActive())
        if (ZGraphVisualLayerer *layerer = GetLayerer())
            layerer->RaiseToTopOfVisualLayer(this);
}

void SpectrometerTwoDimensionDataRender::OnInputDataSetDeleted(ZData::IDataBundle &bundle,
                                                               ZData::ZInputDataSetDeletedEventArgs &args) {
    // The marker is an item of its own in the data area, so it is hidden explicitly when the data
    // goes. mWavelengthSet stays as it was, so a later request to show the marker still works.
    if (mMarker)
        mMarker->setVisible(false);
    ZTwoDimensionDataRender::OnInputDataSetDeleted(bundle, args);
}

void SpectrometerTwoDimensionDataRender::SetDrawingPointChunkSize(unsigned) {
    ZTwoDimensionDataRender::SetDrawingPointChunkSize(kPointsPerPaint);
}

void SpectrometerTwoDimensionDataRender::DrawHeadOfLiveData(QPainter &painter) {
    if (!mConcentrationGraph) {
        ZTwoDimensionDataRender::DrawHeadOfLiveData(painter);
        return;
    }
    ZData::IDataBundle2D *bundle = GetDataBundle();
    if (!GetShowHeadOfDataWhenRecording() || !bundle ||
        !(bundle->IsActivelyCollectingData() || bundle->IsActivelyReplayingData()))
        return;
    // With no points, n - 1 would wrap round to the largest unsigned value, hence the early
    // return. With 5 points the one examined is index 4, the last.
    const unsigned n = bundle->GetAlignedDataSize();
    if (n == 0)
        return;
    ZDataValue x, y;
    QPointF pixel;
    // The order of the tests matters: GetDataPoint fills x and y, and only then are the preview
    // flag and the pixel position worked out from them. A last point without the flag is a kept
    // value and gets no orange head.
    if (bundle->GetDataPoint(n - 1, x, y) != ZData::DataError::NoError || !y.HasAttributes(kPreviewAttribute) ||
        !ComputeEffectivePixelLocation(x, y, pixel))
        return;
    const QColor orange(QStringLiteral("darkorange"));
    painter.save();
    painter.setPen(QPen(QBrush(orange, Qt::SolidPattern), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(QBrush(orange, Qt::SolidPattern));
    DrawSingleDataPoint(painter, pixel, GetDataPointSize(), false);
    painter.restore();
}

void SpectrometerTwoDimensionDataRender::SaveAttributes(QDomElement &element) {
    element.setAttribute(kWavelengthAttribute, mWavelength);
    DomUtils::WriteBool(element, kMarkerVisibleAttribute, mMarker && mMarker->isVisible());
    if (mMarker) {
        QDomElement child = element.ownerDocument().createElement(kMarkerElement);
        // The qualified call writes just the marker's basic appearance, and into a child element,
        // so it cannot overwrite the curve's own attributes.
        mMarker->ZDataRenderBasicProperties::SaveAttributes(child);
        element.appendChild(child);
    }
}

void SpectrometerTwoDimensionDataRender::RestoreAttributes(QDomElement &element) {
    bool visible = false;
    DomUtils::ReadBool(element, kMarkerVisibleAttribute, visible);
    // A missing or unreadable number gives 0, which is finite and so passes the check below; text
    // such as "nan" or "inf" parses to a value that does not.
    double wavelength = element.attribute(kWavelengthAttribute).toDouble();
    // A wavelength that is no finite number stands nowhere: 0, and the marker stays hidden.
    const bool usable = std::isfinite(wavelength);
    if (!usable)
        wavelength = 0.0;
    QDomElement child = element.firstChildElement(kMarkerElement);
    if (mMarker && !child.isNull())
        mMarker->ZDataRenderBasicProperties::RestoreAttributes(child);
    SetWavelengthMarkerVisible(visible && usable);
    // The saved wavelength is taken over only with a visible marker. For example, 562 saved as
    // visible sets mWavelength to 562 and shows the marker, while 562 saved as hidden leaves
    // mWavelength as it was.
    if (visible && usable)
        SetWavelengthValue(wavelength);
    ZData::IDataBundle2D *bundle = GetDataBundle();
    const ZData::IDataInfo *info = bundle ? bundle->GetInputDataInfo(1) : nullptr;
    SpectrometerApp *app = SpectrometerApp::Instance();
    IDataParameterHelper *helper = app ? app->GetDataParameterHelper() : nullptr;
    QString text;
    // Setting the label also asks for the marker to be shown. On a curve that never had a
    // wavelength, a marker restored as hidden still stays hidden, because mWavelengthSet is false.
    if (info && helper && helper->GetRunWavelengthText(info->GetDataGroupNumber(), text) && !text.isEmpty())
        SetWavelengthMarkerLabel(text);
}

// The curve keeps at most one fit of each kind made here, so LinearFit and WeightedLinear can
// stand side by side. Null is returned both for a toggled fit and for a refused kind;
// GetLastCurveFitResult tells them apart.
ZCurveFitDisplayItem *SpectrometerTwoDimensionDataRender::AddCurveFit(ZPlotAreaSupportedCurveFits type, bool restoring,
                                                                      bool visible) {
    for (ZCurveFitDisplayItem *fit : GetCurveFits()) {
        if (fit->GetCurveFitType() != type)
            continue;
        fit->SetSelectCurveFit(true);
        fit->SetEnableCurveFit(visible);
        // For a linear fit the visible argument reaches only SetEnableCurveFit; showing or hiding
        // goes through ToggleVisibility, which takes no argument.
        if (auto *linear = dynamic_cast<SpecLinearCurveFit *>(fit))
            linear->ToggleVisibility();
        // The result is stored before the owner is told, so an owner that reads it during the
        // notice sees this call's outcome.
        mLastCurveFitResult = 2;
        if (ITwoDimensionDataRendererOwner *owner = GetOwner())
            owner->TwoDimensionDataRendererAppearanceChanged(*this, ITwoDimensionDataRendererOwner::CurveFit,
                                                             ITwoDimensionDataRendererOwner::RendererAppearanceAction(2));
        return nullptr;
    }
    // Only straight lines: a fit of another model under the name "Linear" would mislead.
    if (type != LinearFit && type != WeightedLinear) {
        qWarning() << "SpectrometerTwoDimensionDataRender::AddCurveFit: no fit of kind" << int(type);
        mLastCurveFitResult = 1;
        return nullptr;
    }
    ZPlotArea *plotArea = GetPlotArea();
    ITwoDimensionDataRendererOwner *owner = GetOwner();
    // This casts across to a second interface of the same owner. It gives null when the owner is
    // null or does not implement it.
    auto *fitOwner = dynamic_cast<ICurveFitDisplayItemOwner *>(owner);
    auto *fit = new SpecLinearCurveFit(plotArea ? plotArea->GetDataArea() : nullptr, mLayererGiven, GetDataBundle(),
                                       this, owner, fitOwner, plotArea, GetDependentAxis(), type, restoring);
    // Keeps the live reading's preview point, which moves with every spectrum, out of the fitted
    // line.
    fit->SetIgnorePreviewData(true);
    fit->SetSelectCurveFit(true);
    fit->SetActive(true);
    fit->SetEnableCurveFit(true);
    fit->SetVisibility(visible);
    if (SpectrometerLinearFitAnnotation *box = fit->GetAnnotation()) {
        const QFont font = GetFont();
        box->SetNameFont(font);
        box->SetExpressionFont(font);
        box->SetParameterFont(font);
    }
    // The fit joins the list before the owner hears of it, so GetCurveFits already includes it
    // during the notice, and the next request of this kind finds it and toggles it.
    AppendCurveFit(fit);
    mLastCurveFitResult = 0;
    if (owner)
        owner->TwoDimensionDataRendererAppearanceChanged(*this, ITwoDimensionDataRendererOwner::CurveFit,
                                                         ITwoDimensionDataRendererOwner::Added);
    return fit;
}
