/*
 * Presents a straight-line fit on a plot, pairing the base class's curve and results with an
 * annotation box. The constructor fills in the texts and then builds the box, which afterwards
 * follows the fit's visibility, status and saved attributes. A fit made by CreateUnattached has no
 * plot and therefore no box, so the methods that use the box test for it first. Success is judged
 * more strictly than in the base class, and the status message relies on that judgement.
 */
#include "app/graphtools/SpecLinearCurveFit.h"

#include "app/graphtools/SpecLinearFitStrings.h"
#include "app/graphtools/SpectrometerLinearFitAnnotation.h"
#include "app/pages/SpectrometerCurveFitObserver.h"

#include "base/locale/ZResourceManager.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/core/IRepository.h"

#include <QDebug>

#include <cmath>

namespace {
QString Text(unsigned id) { return ZResourceManager::sInstance.LoadStringResource(id); }
} // namespace

SpecLinearCurveFit::SpecLinearCurveFit(QGraphicsWidget *parent, ZGraphVisualLayerer *, ZData::IDataBundle2D *bundle,
                                       ZTwoDimensionDataRender *renderer,
                                       ITwoDimensionDataRendererOwner *rendererOwner, ICurveFitDisplayItemOwner *owner,
                                       ZPlotArea *plotArea, ZLinearAxis *axis, ZPlotAreaSupportedCurveFits type,
                                       bool restoring)
    : ZCurveFitDisplayItem(parent, bundle, renderer, rendererOwner, owner, plotArea, axis, type, restoring) {
    // The texts first: the box reads name, formula and rows when it is built.
    InitializeLinearFitResults();
    InitializeLinearFitDescription();
    // The box needs both a plot area and an axis; it starts hidden and appears through ShowBox.
    if (plotArea && axis) {
        mAnnotation = new SpectrometerLinearFitAnnotation(parent, plotArea, this, axis);
        mAnnotation->SetAnnotationVisible(false);
    }
}

SpecLinearCurveFit::~SpecLinearCurveFit() {
    if (mAnnotation) {
        // The box was given a pointer to this fit, so that tie is cut before the box is deleted.
        mAnnotation->DetachFromFit();
        delete mAnnotation;
        mAnnotation = nullptr;
    }
}

// Fit types other than the two linear ones get an empty list. "Regression" has to stay first,
// because GetCurveFitSuccesful looks at result 0.
void SpecLinearCurveFit::InitializeLinearFitResults() {
    QVector<FitResult> results;
    const int type = GetCurveFitType();
    if (type == LinearFit || type == WeightedLinear) {
        results.append({QStringLiteral("Regression"), Text(SpecLinearFitStrings::kCorrelationSymbol), 0.0, false});
        results.append({QStringLiteral("Mean Squared Error"), Text(SpecLinearFitStrings::kMseAbbreviation), 0.0, false});
        results.append(
            {QStringLiteral("Root2 Mean Squared Error"), Text(SpecLinearFitStrings::kRmseAbbreviation), 0.0, false});
    }
    SetFitResults(results);
}

void SpecLinearCurveFit::InitializeLinearFitDescription() {
    QString expression = Text(SpecLinearFitStrings::kEquationFormat);
    // Replaces each "%1" in the format with the independent symbol; a format without one passes
    // unchanged.
    expression.replace(QStringLiteral("%1"), GetIndependentSymbol(), Qt::CaseSensitive);
    SetFitNameAndExpression(Text(SpecLinearFitStrings::kLinearName), expression);
    SetParameterDescriptions({{Text(SpecLinearFitStrings::kSlopeSymbol), QStringLiteral("Slope"), 1},
                              {Text(SpecLinearFitStrings::kInterceptSymbol), QStringLiteral("Y Intercept"), 0}});
}

// Returns null when there is no repository or when its bundle is not an IDataBundle2D. The
// observer serves both the new bundle and, as owner, the fit. The fit gets no parent item that
// would delete it.
SpecLinearCurveFit *SpecLinearCurveFit::CreateUnattached(const ZDataToken &x, const ZDataToken &y,
                                                         SpectrometerCurveFitObserver *observer) {
    ZData::IRepository *repository = ZData::Repository();
    auto *bundle = repository ? dynamic_cast<ZData::IDataBundle2D *>(repository->CreateDataBundle2D(observer)) : nullptr;
    if (!bundle) {
        qWarning() << "SpecLinearCurveFit::CreateUnattached: no bundle for the fit";
        return nullptr;
    }
    // A new bundle's selection scope is already the null experiment.
    bundle->SetGenericTokenMode(7);
    // Both inputs are locked before either is connected; input 0 takes x and input 1 takes y.
    bundle->LockInputDataSetTracking(0);
    bundle->LockInputDataSetTracking(1);
    bundle->ConnectInputToData(1, y);
    bundle->ConnectInputToData(0, x);
    return new SpecLinearCurveFit(nullptr, nullptr, bundle, nullptr, nullptr, observer, nullptr, nullptr, LinearFit,
                                  false);
}

void SpecLinearCurveFit::ShowBox(bool show) {
    if (!mAnnotation)
        return;
    mAnnotation->SetAnnotationVisible(show);
    if (show) {
        // Status changes are skipped while the fit is unselected or disabled, so content and
        // anchor are brought up to date on each showing.
        mAnnotation->RefreshContent();
        mAnnotation->UpdateAnchorForStatus(GetFitStatus());
    }
}

void SpecLinearCurveFit::SetVisibility(bool visible) {
    // The user hid it: the curve's general requests to show its fits leave it hidden.
    if (mUserHidden && visible)
        return;
    SetCurveFitRendererVisibility(visible);
    ShowBox(visible);
}

// The box's present state decides the direction; without a box the result is always to show.
// Calling the base class directly passes by the mUserHidden test in SetVisibility, so the user can
// bring back a hidden fit.
void SpecLinearCurveFit::ToggleVisibility() {
    const bool show = !mAnnotation || !mAnnotation->isVisible();
    ZCurveFitDisplayItem::SetVisibility(show);
    ShowBox(show);
}

void SpecLinearCurveFit::SaveAttributes(QDomElement &element) {
    ZCurveFitDisplayItem::SaveAttributes(element);
    if (mAnnotation)
        mAnnotation->SaveAttributes(element);
}

void SpecLinearCurveFit::RestoreAttributes(QDomElement &element) {
    ZCurveFitDisplayItem::RestoreAttributes(element);
    if (mAnnotation)
        mAnnotation->RestoreAttributes(element);
    // A document saved under another language shows the name in this one.
    SetFitNameAndExpression(Text(SpecLinearFitStrings::kLinearName), GetFitExpression());
}

void SpecLinearCurveFit::OnCurveFitStatusChanged(int status) {
    if (!GetSelectCurveFit() || !GetEnableCurveFit())
        return;
    if (mAnnotation)
        mAnnotation->UpdateAnchorForStatus(status);
    update();
}

// The range test counts every status from FAIL_ORTHO to FAIL_MEMORY as an error, including any
// value added between them. A status that is neither in that range nor INVALID_INPUT gives an
// empty message.
QString SpecLinearCurveFit::StatusMessageFor(int status) {
    if (status >= ZData::CurveFit::FAIL_ORTHO && status <= ZData::CurveFit::FAIL_MEMORY)
        return Text(SpecLinearFitStrings::kErrorTitle);
    if (status == ZData::CurveFit::INVALID_INPUT)
        return Text(SpecLinearFitStrings::kInvalidInput);
    return QString();
}

// A success status alone is not enough: if the slope came out as NaN, the error title is returned
// instead of an empty text. The cast is there because GetCurveFitSuccesful is not const.
QString SpecLinearCurveFit::GetCurveFitStatusMessage() const {
    const int status = GetFitStatus();
    // Converged on numbers that are not finite: a failure like any other.
    if (status >= 0 && status <= ZData::CurveFit::SUCCESS_SUM_AND_ERROR_SMALL &&
        !const_cast<SpecLinearCurveFit *>(this)->GetCurveFitSuccesful())
        return Text(SpecLinearFitStrings::kErrorTitle);
    return StatusMessageFor(status);
}

bool SpecLinearCurveFit::GetCurveFitSuccesful() {
    if (!ZCurveFitDisplayItem::GetCurveFitSuccesful())
        return false;
    for (int i = 0; i < GetCountOfParameters(); ++i)
        if (!std::isfinite(GetParameterValue(i)))
            return false;
    // Only the first goodness result must be finite, and a fit without results passes; the other
    // rows are not looked at.
    return GetCountOfGoodnessOfFitResults() == 0 || std::isfinite(GetGoodnessOfFitResultsValue(0));
}

void SpecLinearCurveFit::SetNumberFormatter(CurveFitNumberFormatter::Enum which, const ZNumberFormatter &formatter) {
    // The base class takes the formatter before the event is raised, so handlers run after the
    // change.
    ZCurveFitDisplayItem::SetNumberFormatter(which, formatter);
    ZCurveFitNumberFormatterChangedEventArgs args(which, formatter);
    NumberFormatterChanged.Raise(args);
}
