/*
 * Runs one curve fit of a plotted run and holds what the interface shows of it: name, formula,
 * parameters, results and status. Choosing a type makes a fit function, fills the tables that name
 * and seed its parameters, and hands function and values to a curve-fit bundle, which does the
 * calculation. CommandFitData starts a fit; the bundle answers through progress and data-changed
 * events, from which the results are copied. Initial values and results are separate lists, both
 * in the function's own parameter order. The function is detached from the bundle while its terms
 * or formula change.
 */
#include "gui/renderers/ZCurveFitDisplayItem.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/renderers/ICurveFitDisplayItemOwner.h"
#include "gui/renderers/ICurveFitUser.h"
#include "gui/renderers/ITwoDimensionDataRendererOwner.h"
#include "gui/renderers/ZCurveFitRenderer.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"
#include "gui/foundation/ZColorHelper.h"

#include "calculator/expressions/ICalculationManager.h"
#include "calculator/expressions/IUserCurveFitExpressionAccess.h"
#include "calculator/language/ZCalcValidator.h"

#include "base/events/ZTwoArgDelegate.h"
#include "data/analysis/IDataCurveFitFunction.h"
#include "data/analysis/ZSelectionEventArgs.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/IDataBundleCurveFit.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/core/IRepository.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/ZDataSymbolChangedEventArgs.h"

#include <QGraphicsSceneMoveEvent>
#include <QGraphicsSceneResizeEvent>

#include <algorithm>
#include <cmath>

namespace {
using Self = ZCurveFitDisplayItem;
// Adding and removing each build a fresh delegate, so a pair must name the same sender type,
// argument type and method for the removal to find its match.
template <class Sender, class Args> using Delegate = ZTwoArgDelegate<Self, Self, Sender &, Args &>;
using BundleRef = ZData::IDataBundle;

QColor FromZColor(const ZColor &colour) { return OpaqueColor(colour); }

// Decides between ZLinearCurveFitRenderer and ZCurveFitRenderer in the constructor. The
// proportional fit counts as linear here, although InitializeFitResults gives it no regression
// row.
bool IsLinearType(int type) { return type == ProportionalFit || type == LinearFit || type == WeightedLinear; }

// One shown parameter. The position of the row is the index callers use, while the index field is
// the place in the function's parameter vector, and the two can differ.
struct DescriptionRow {
    // May hold %1, which InitializeParameterListDescriptions replaces with the independent symbol:
    // for the symbol t, "%1Naught" becomes "tNaught".
    const char *abbreviation;
    const char *name;
    int index;
};

// Shown parameters per type: abbreviation / name -> index into the function's parameter vector.
QVector<DescriptionRow> DescriptionRows(int type) {
    // Row order is display order and need not follow the vector: for the quadratic, row 0 is A at
    // index 2 and row 2 is C at index 0. The indices must agree with those in DefaultRows, which
    // seeds the same vector.
    switch (type) {
    case ProportionalFit: return {{"A", "Proportional A", 1}};
    case LinearFit:
    case WeightedLinear: return {{"m", "Slope", 1}, {"b", "Y Intercept", 0}};
    case QuadraticFit: return {{"A", "Quadratic A", 2}, {"B", "Quadratic B", 1}, {"C", "Quadratic C", 0}};
    case PolynomialFit:
        // All eight rows are listed whatever the number of terms. GetCountOfParameters reports the
        // term count instead of the row count, and IsParameterIndexValid refuses rows past the end
        // of the vector.
        return {{"A", "Polynomial A", 0}, {"B", "Polynomial B", 1}, {"C", "Polynomial C", 2}, {"D", "Polynomial D", 3},
                {"E", "Polynomial E", 4}, {"F", "Polynomial F", 5}, {"G", "Polynomial G", 6}, {"H", "Polynomial H", 7}};
    case PowerFit: return {{"A", "Power A", 1}, {"%1Naught", "Power XNaught", 2}, {"B", "Power B", 0}, {"n", "Power n", 3}};
    case InverseFit: return {{"A", "Inverse A", 1}, {"%1Naught", "Inverse XNaught", 2}, {"B", "Inverse B", 0}};
    case InverseSquareFit:
        return {{"A", "Inverse Square A", 1}, {"%1Naught", "Inverse Square XNaught", 2}, {"B", "Inverse Square B", 0}};
    case InverseNth:
        return {{"A", "Inverse Nth A", 1}, {"%1Naught", "Inverse Nth XNaught", 2}, {"B", "Inverse Nth B", 0},
                {"n", "Power n", 3}};
    case NaturalExponentialFit:
        return {{"A", "Natural Exponent A", 1}, {"B", "Natural Exponent B", 2}, {"YNaught", "Natural Exponent YNaught", 0}};
    case NaturalLogarithmicFit:
        return {{"A", "Natural Logarithm A", 0}, {"B", "Natural Logarithm B", 1},
                {"%1Naught", "Natural Logarithm XNaught", 2}, {"C", "Natural Logarithm C", 3}};
    case Base10ExponentialFit:
        return {{"A", "Base 10 Exponential A", 1}, {"B", "Base 10 Exponential B", 2}, {"C", "Base 10 Exponential C", 0}};
    case Base10LogarithmicFit:
        return {{"A", "Base 10 Logarithm A", 0}, {"B", "Base 10 Logarithm B", 1},
                {"%1Naught", "Base 10 Logarithm XNaught", 2}, {"C", "Base 10 Logarithm C", 3}};
    case InverseExponential:
        return {{"A", "Inverse Exponential A", 1}, {"B", "Inverse Exponential B", 2},
                {"%1Naught", "Inverse Exponential XNaught", 3}, {"C", "Inverse Exponential C", 0}};
    case SineFit: return {{"A", "Sine A", 1}, {"Omega", "Sine Omega", 2}, {"Phi", "Sine Phi", 3}, {"D", "Sine D", 0}};
    // The constant comes first, then three entries per sine: amplitude, Omega, Phi. Counting sines
    // from zero, sine k starts at 3k + 1, so A3 (k = 2) sits at index 7. DefaultRows relies on the
    // same layout.
    case SineSeries:
        return {{"B", "Sine B", 0},        {"A1", "Sine A1", 1},   {"Omega1", "Sine Omega1", 2}, {"Phi1", "Sine Phi1", 3},
                {"A2", "Sine A2", 4},      {"Omega2", "Sine Omega2", 5}, {"Phi2", "Sine Phi2", 6}, {"A3", "Sine A3", 7},
                {"Omega3", "Sine Omega3", 8}, {"Phi3", "Sine Phi3", 9}, {"A4", "Sine A4", 10},
                {"Omega4", "Sine Omega4", 11}, {"Phi4", "Sine Phi4", 12}};
    case Gaussian:
        return {{"A", "Gaussian A", 0}, {"%1Naught", "Gaussian XNaught", 1}, {"B", "Gaussian B", 2},
                {"YNaught", "Gaussian YNaught", 3}};
    case CubicFit:
        return {{"A", "Polynomial A", 0}, {"B", "Polynomial B", 1}, {"C", "Polynomial C", 2}, {"D", "Polynomial D", 3}};
    case NormalizedGaussian:
        return {{"%1Naught", "Normalize Gaussian XNaught", 0}, {"YNaught", "Normalize Gaussian YNaught", 1},
                {"Sigma", "Normalize Gaussian Sigma", 2}};
    case DampedSine:
        return {{"A", "Damped Sine A", 0}, {"B", "Damped Sine B", 1}, {"Omega", "Damped Sine Omega", 2},
                {"Phi", "Damped Sine Phi", 3}, {"C", "Damped Sine C", 4}};
    case CosineSquared:
        return {{"A", "Cosine Squared A", 1}, {"Omega", "Cosine Squared Omega", 2}, {"Phi", "Cosine Squared Phi", 3},
                {"C", "Cosine Squared C", 0}};
    // The function is the one InverseFit uses, but its third parameter, the x offset at index 2,
    // gets no row here, so it cannot be reached through the parameter methods. DefaultRows holds
    // it locked at 0.
    case InverseFitNoXOffset: return {{"A", "Inverse A", 1}, {"B", "Inverse B", 0}};
    case InverseSquareFitNoXOffset: return {{"A", "Inverse Square A", 1}, {"B", "Inverse Square B", 0}};
    default: return {};
    }
}

// A starting value for one entry of the parameter vector; index is the place in the vector, not
// the row shown to the user.
struct Default {
    int index;
    double value;
    bool locked;
};

// Starting values per type, applied when the function has at least `minimum` parameters.
void DefaultRows(int type, int terms, int &minimum, QVector<Default> &rows) {
    // Each row's index lies below the minimum of its type, so InitializeParameterList can write
    // all the rows after a single size check. A new or changed row has to keep to that.
    switch (type) {
    // The proportional fit uses the same two-term polynomial as LinearFit; locking the constant at
    // 0 is what makes the line pass through the origin.
    case ProportionalFit: minimum = 2; rows = {{0, 0, true}, {1, 1, false}}; break;
    case LinearFit:
    case WeightedLinear: minimum = 2; rows = {{0, 0, false}, {1, 1, false}}; break;
    case QuadraticFit: minimum = 3; rows = {{0, 0, false}, {1, 0, false}, {2, 1, false}}; break;
    case PowerFit: minimum = 4; rows = {{0, 0, false}, {1, 0, false}, {2, 0, false}, {3, 3, false}}; break;
    case InverseFit:
    case InverseSquareFit: minimum = 3; rows = {{0, 0, false}, {1, 1, false}, {2, -0.1, false}}; break;
    case InverseNth: minimum = 4; rows = {{0, 0, false}, {1, 1, false}, {2, 0, true}, {3, 3, false}}; break;
    case NaturalExponentialFit: minimum = 3; rows = {{0, 0, false}, {1, 1, false}, {2, 0.1, false}}; break;
    // Since A * ln(B*u) equals A * ln(u) + A * ln(B), B and the added constant both shift the
    // curve up or down. With the constant locked at 0, the shift is left to B alone.
    case NaturalLogarithmicFit: minimum = 4; rows = {{0, 1, false}, {1, 1, false}, {2, 0, false}, {3, 0, true}}; break;
    case Base10ExponentialFit: minimum = 3; rows = {{0, 0, false}, {1, 1, false}, {2, 1, false}}; break;
    case Base10LogarithmicFit: minimum = 4; rows = {{0, 0, false}, {1, 0.1, false}, {2, 0, false}, {3, 0, true}}; break;
    case InverseExponential: minimum = 4; rows = {{0, 0, false}, {1, 0, false}, {2, 0.1, false}, {3, 0, true}}; break;
    case SineFit:
    case CosineSquared: minimum = 4; rows = {{0, 0, false}, {1, 1, false}, {2, 1, false}, {3, 0, false}}; break;
    case SineSeries:
        // Two terms give a minimum of 7: the constant at 0, then 1 to 3 for the first sine and 4
        // to 6 for the second. Each sine starts with amplitude 1, Omega 1 and Phi 0.
        minimum = 3 * terms + 1;
        rows = {{0, 0, false}};
        for (int k = 0; k < terms; ++k)
            rows += {{3 * k + 1, 1, false}, {3 * k + 2, 1, false}, {3 * k + 3, 0, false}};
        break;
    case Gaussian: minimum = 4; rows = {{0, 1, false}, {1, 1, false}, {2, 1, false}, {3, 0, false}}; break;
    case NormalizedGaussian: minimum = 3; rows = {{0, 0, false}, {1, 0, false}, {2, 1, false}}; break;
    case DampedSine: minimum = 5; rows = {{0, 0, false}, {1, 1, false}, {2, 1, false}, {3, 0, false}, {4, 0, false}}; break;
    case InverseFitNoXOffset:
    case InverseSquareFitNoXOffset: minimum = 3; rows = {{0, 0, false}, {1, 1, false}, {2, 0, true}}; break;
    // The polynomial and cubic types end here as well: without rows, InitializeParameterList
    // leaves all their coefficients at 1.0.
    default: minimum = 0; rows.clear(); break;
    }
}

// The number of terms counts coefficients, so the highest power is one lower: 3 terms give A +
// B*%1 + C*%1^2. %1 is replaced by the independent symbol later. A count outside 1 to 7 gets the
// four-term text.
QString PolynomialFormula(int terms) {
    switch (terms) {
    case 1: return QStringLiteral("y = A");
    case 2: return QStringLiteral("A + B*%1");
    case 3: return QStringLiteral("A + B*%1 + C*%1^2");
    case 4: return QStringLiteral("A + B*%1 + C*%1^2 + D*%1^3");
    case 5: return QStringLiteral("A + B*%1 + C*%1^2 + D*%1^3 + E*%1^4");
    case 6: return QStringLiteral("A + B*%1 + C*%1^2 + D*%1^3 + E*%1^4 + F*%1^5");
    case 7: return QStringLiteral("A + B*%1 + C*%1^2 + D*%1^3 + E*%1^4 + F*%1^5 + G*%1^6");
    default: return QStringLiteral("A + B*%1 + C*%1^2 + D*%1^3");
    }
}

// Three terms have no case of their own and are served by the default, which also catches counts
// outside the range.
QString SineSeriesFormula(int terms) {
    switch (terms) {
    case 1: return QStringLiteral("A0*sin(B0*%1 - C0) + D");
    case 2: return QStringLiteral("A0*sin(B0*%1 - C0) + A1*sin(B1*%1 - C1) + D");
    case 4: return QStringLiteral("A0*sin(B0*%1 - C0) + A1*sin(B1*%1 - C1) + A2*sin(B2*%1 - C2) + A3*sin(B3*%1 - C3)+ D");
    default: return QStringLiteral("A0*sin(B0*%1 - C0) + A1*sin(B1*%1 - C1) + A2*sin(B2*%1 - C2) + D");
    }
}

// The caller owns the result. Null is a legal answer, both for types without a function here and
// when the factory yields none, so SetCurveFitType and the table builders test for it.
ZData::IDataCurveFitFunction *CreateFunction(int type) {
    using namespace ZData::CurveFit;
    // An order of 0 means that the function keeps the number of terms it was made with;
    // SetNumberOfTerms is then not called.
    auto make = [](Func f, unsigned order = 0, bool weighted = false) {
        ZData::IDataCurveFitFunction *function = ZData::IDataCurveFitFunction::CreateCurveFitFunc(f);
        if (function && order)
            function->SetNumberOfTerms(order);
        if (function && weighted)
            function->SetWeighted(true);
        return function;
    };
    switch (type) {
    case ProportionalFit:
    case LinearFit: return make(POLYNOMIAL, 2);
    // The same straight line as LinearFit; the weighted flag is the only difference in the
    // function.
    case WeightedLinear: return make(POLYNOMIAL, 2, true);
    case QuadraticFit: return make(POLYNOMIAL, 3);
    // InitializeNumberOfTerms sets 4 for this type, but SetCurveFitType then takes over the count
    // the function reports, so the order set here governs the formula and the parameter list.
    case PolynomialFit: return make(POLYNOMIAL, 5);
    case CubicFit: return make(POLYNOMIAL, 4);
    case PowerFit: return make(POWER);
    case InverseFit:
    // Both types share one function. They differ in DefaultRows, which locks index 2 at 0 for the
    // type without an offset, and in DescriptionRows, which leaves that parameter out.
    case InverseFitNoXOffset: return make(INVERSE);
    case InverseSquareFit:
    case InverseSquareFitNoXOffset: return make(INVERSE_SQUARE);
    case InverseNth: return make(INVERSE_NTH);
    case NaturalExponentialFit: return make(EXPONENTIAL_NATURAL);
    case NaturalLogarithmicFit: return make(LOG_NATURAL);
    case Base10ExponentialFit: return make(EXPONENTIAL_BASE_10);
    case Base10LogarithmicFit: return make(LOG_BASE_10);
    case InverseExponential: return make(INVERSE_EXPONENTIAL);
    case SineFit: return make(SINE, 1);
    case SineSeries: return make(SINE, 2);
    case Gaussian: return make(GAUSSIAN);
    case NormalizedGaussian: return make(GAUSSIAN_NORMALIZED);
    case DampedSine: return make(SINE_DAMPED);
    case CosineSquared: return make(COSINE_SQUARED);
    default: return nullptr; // the user-defined type has its own factory; "no fit" has none
    }
}
} // namespace

// Shared by all items: an accepted user formula replaces it, and the next user-defined fit starts
// from it. %1 marks where the independent symbol goes, so the formula can be reused with data
// whose variable has another name.
QString ZCurveFitDisplayItem::sLastUserFitExpression = QStringLiteral("D*%1 + K");

// The order matters: the bundle must exist before the renderer that draws it, the symbols must be
// known before SetCurveFitType builds formulas with them, and the renderer must exist by then to
// be told the type. Without a repository or a plot area the item still comes up, with the bundle
// or the renderer left null; the other methods test for both.
ZCurveFitDisplayItem::ZCurveFitDisplayItem(QGraphicsWidget *parent, ZData::IDataBundle2D *input,
                                           ZTwoDimensionDataRender *renderer,
                                           ITwoDimensionDataRendererOwner *rendererOwner,
                                           ICurveFitDisplayItemOwner *owner, ZPlotArea *plotArea, ZLinearAxis *axis,
                                           ZPlotAreaSupportedCurveFits type, bool restoring)
    : QGraphicsWidget(parent)
    , mRestoring(restoring)
    , mInputBundle(input)
    , mDataRenderer(renderer)
    , mRendererOwner(rendererOwner)
    , mOwner(owner)
    , mFitType(type) {
    setFocusPolicy(Qt::NoFocus);
    if (mInputBundle)
        AddInputBundleEvents(mInputBundle);
    // The cast yields null when the repository returns no bundle or one of another kind, and the
    // item then works without a calculation.
    if (ZData::IRepository *repository = ZData::Repository())
        mCurveFitBundle = dynamic_cast<ZData::IDataBundleCurveFit *>(repository->CreateDataBundleCurveFit(this));
    if (mCurveFitBundle) {
        mCurveFitBundle->SetInputBundle(input);
        AddCurveFitBundleEvents(mCurveFitBundle);
        const QString shortName = mCurveFitBundle->GetIndependentInputShortName();
        // The symbol is used in the texts and the variable name is what the parser looks for in a
        // user formula. Both take the input's short name if there is one, so a formula built with
        // the symbol contains the name the parser is asked to find.
        mIndependentSymbol = shortName.isEmpty() ? GetDefaultIndependentSymbol() : shortName;
        mIndependentVariableName = shortName.isEmpty() ? GetDefaultUserExpressionVariableName() : shortName;
    }
    if (plotArea && axis && rendererOwner) {
        if (IsLinearType(type))
            mFitRenderer = new ZLinearCurveFitRenderer(parent, this, mCurveFitBundle, rendererOwner, plotArea, axis);
        else
            mFitRenderer = new ZCurveFitRenderer(parent, this, mCurveFitBundle, rendererOwner, plotArea, axis);
    }
    SetCurveFitType(type);
    if (mFitRenderer) {
        bool found = false;
        // Found is true only when there is an input bundle with a data set at input 1, which is
        // why the symbol can be fetched below without testing either again.
        const QColor colour = RunColour(&found);
        if (found) {
            mFitRenderer->SetBaseColor(colour);
            if (ZDataSymbol *symbol = mInputBundle->GetInputDataInfo(1)->GetDataSetSymbol())
                mFitRenderer->SetDataSymbol(*symbol);
        }
        mFitRenderer->setVisible(true);
        if (mOwner)
            mOwner->CurveFitDisplayItemVisibilityChanged(this, true);
        // A fit being restored is not calculated here. The same flag stops InitializeCurveFitName
        // from starting a fit for a user formula during SetCurveFitType.
        if (!mRestoring && mCurveFitBundle)
            mCurveFitBundle->EvaluateFit();
    }
    mFormatters[CurveFitNumberFormatter::Results] = ZNumberFormatter(0.0, NumericOutputFormatMode::SignificantFigures, 3);
    mFormatters[CurveFitNumberFormatter::Errors] = ZNumberFormatter(0.0, NumericOutputFormatMode::SignificantFigures, 2);
    mFormatters[CurveFitNumberFormatter::Regression] = ZNumberFormatter(0.0, NumericOutputFormatMode::FixedDecimals, 3);
    mFormatters[CurveFitNumberFormatter::RMS] = ZNumberFormatter(0.0, NumericOutputFormatMode::SignificantFigures, 3);
    // Restoring covers construction only; a later change of type to a user formula fits at once.
    mRestoring = false;
}

// Takes the item apart from the outside in. The owner is told while everything is still in place,
// the fit is cancelled and the function detached before the function is deleted at the end, and
// the bundle's events are removed before the renderer gives the bundle back.
ZCurveFitDisplayItem::~ZCurveFitDisplayItem() {
    RemoveInputBundleEvents(mInputBundle);
    if (mOwner)
        mOwner->CurveFitDisplayItemBeingDestroyed(this);
    if (mCurveFitBundle) {
        mCurveFitBundle->CancelFit();
        mCurveFitBundle->SetFunction(nullptr);
        RemoveCurveFitBundleEvents(mCurveFitBundle);
    }
    // The fit renderer hands the curve-fit bundle back to the repository.
    delete mFitRenderer;
    // The pointers are cleared before the observers are called, so an observer that asks for a
    // value meets the null tests and not a bundle or renderer already gone.
    mFitRenderer = nullptr;
    mCurveFitBundle = nullptr;
    // A copy is walked because an observer may call RemoveObserver from inside the callback, which
    // would change the list under the loop.
    const QList<ICurveFitUser *> observers = mObservers;
    for (ICurveFitUser *user : observers)
        user->CurveFitBeingDestroyed();
    mObservers.clear();
    delete mFitFunction;
    mFitFunction = nullptr;
    // This points to the same object as mFitFunction when the fit is user-defined, so it is
    // cleared and not deleted a second time.
    mUserFitFunction = nullptr;
}

// ---- events ----

void ZCurveFitDisplayItem::AddInputBundleEvents(ZData::IDataBundle2D *bundle) {
    if (!bundle)
        return;
    BundleRef &b = *bundle;
    // The delegates are removed first so that a second subscription has no effect.
    RemoveInputBundleEvents(bundle);
    b.SelectionAdded.AddDelegate(Delegate<BundleRef, ZData::ZSelectionEventArgs>(this, &Self::OnInputSelectionAdded));
    b.SelectionUpdated.AddDelegate(
        Delegate<BundleRef, ZData::ZSelectionUpdatedEventArgs>(this, &Self::OnInputSelectionUpdated));
    b.SelectionActivated.AddDelegate(
        Delegate<BundleRef, ZData::ZSelectionEventArgs>(this, &Self::OnInputSelectionActivated));
    b.SelectionDeactivated.AddDelegate(
        Delegate<BundleRef, ZData::ZSelectionEventArgs>(this, &Self::OnInputSelectionDeactivated));
    b.SelectionDeleted.AddDelegate(Delegate<BundleRef, ZData::ZSelectionEventArgs>(this, &Self::OnInputSelectionDeleted));
    b.BundleDeleted.AddDelegate(
        Delegate<BundleRef, ZData::ZDataBundleDeletedEventArgs>(this, &Self::OnInputBundleDeleted));
    b.InputDataSetChanged.AddDelegate(
        Delegate<BundleRef, ZData::ZInputDataSetChangedEventArgs>(this, &Self::OnInputDataSetChanged));
    // Input 1 is the dependent data, whose data set also supplies the colour and symbol of the
    // fit. It has to be picked up again here because the removal above let go of it.
    FollowInputInfo(bundle->GetInputDataInfo(1));
}

// Mirrors AddInputBundleEvents entry by entry; an event added there needs its removal here, or the
// second subscription in SetVisibility would deliver it twice. Also stops following the data set
// of input 1.
void ZCurveFitDisplayItem::RemoveInputBundleEvents(ZData::IDataBundle2D *bundle) {
    if (!bundle)
        return;
    BundleRef &b = *bundle;
    b.SelectionAdded.RemoveDelegate(Delegate<BundleRef, ZData::ZSelectionEventArgs>(this, &Self::OnInputSelectionAdded));
    b.SelectionUpdated.RemoveDelegate(
        Delegate<BundleRef, ZData::ZSelectionUpdatedEventArgs>(this, &Self::OnInputSelectionUpdated));
    b.SelectionActivated.RemoveDelegate(
        Delegate<BundleRef, ZData::ZSelectionEventArgs>(this, &Self::OnInputSelectionActivated));
    b.SelectionDeactivated.RemoveDelegate(
        Delegate<BundleRef, ZData::ZSelectionEventArgs>(this, &Self::OnInputSelectionDeactivated));
    b.SelectionDeleted.RemoveDelegate(
        Delegate<BundleRef, ZData::ZSelectionEventArgs>(this, &Self::OnInputSelectionDeleted));
    b.BundleDeleted.RemoveDelegate(
        Delegate<BundleRef, ZData::ZDataBundleDeletedEventArgs>(this, &Self::OnInputBundleDeleted));
    b.InputDataSetChanged.RemoveDelegate(
        Delegate<BundleRef, ZData::ZInputDataSetChangedEventArgs>(this, &Self::OnInputDataSetChanged));
    FollowInputInfo(nullptr);
}

// Moves the symbol subscription from the data set followed so far to another one, or to none for
// null. Being given the same set again changes nothing, so there is at most one subscription at a
// time.
void ZCurveFitDisplayItem::FollowInputInfo(ZData::IDataInfo *info) {
    using SymbolDelegate = Delegate<ZData::IDataInfo, ZData::ZDataSymbolChangedEventArgs>;
    if (info == mInputInfo)
        return;
    if (mInputInfo)
        mInputInfo->SymbolChanged.RemoveDelegate(SymbolDelegate(this, &Self::OnInputBundleDataSetSymbolChanged));
    // The assignment inside the condition is intended: the new pointer is stored even when it is
    // null, and subscribed to only when it is not.
    if ((mInputInfo = info))
        mInputInfo->SymbolChanged.AddDelegate(SymbolDelegate(this, &Self::OnInputBundleDataSetSymbolChanged));
}

void ZCurveFitDisplayItem::OnInputDataSetChanged(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &args) {
    // The run the fit reads changes or is deleted: the old set is let go while it still exists
    // (a deleted one is freed after the event), and the fit going later touches nothing of it.
    if (args.GetInputIndex() == 1)
        FollowInputInfo(args.GetNewDataInfo());
}

void ZCurveFitDisplayItem::AddCurveFitBundleEvents(ZData::IDataBundleCurveFit *bundle) {
    if (!bundle)
        return;
    bundle->BundleDeleted.AddDelegate(
        Delegate<BundleRef, ZData::ZDataBundleDeletedEventArgs>(this, &Self::OnCurveFitBundleDeleted));
    bundle->BundleDataChanged.AddDelegate(
        Delegate<BundleRef, ZData::ZBundleDataChangedEventArgs>(this, &Self::OnBundleDataChanged));
    bundle->CurveFitBundleProgress.AddDelegate(
        Delegate<ZData::IDataBundleCurveFit, ZData::ZCurveFitBundleProgressEventArgs>(
            this, &Self::OnCurveFitBundleProgressEvent));
}

void ZCurveFitDisplayItem::RemoveCurveFitBundleEvents(ZData::IDataBundleCurveFit *bundle) {
    if (!bundle)
        return;
    bundle->BundleDeleted.RemoveDelegate(
        Delegate<BundleRef, ZData::ZDataBundleDeletedEventArgs>(this, &Self::OnCurveFitBundleDeleted));
    bundle->BundleDataChanged.RemoveDelegate(
        Delegate<BundleRef, ZData::ZBundleDataChangedEventArgs>(this, &Self::OnBundleDataChanged));
    bundle->CurveFitBundleProgress.RemoveDelegate(
        Delegate<ZData::IDataBundleCurveFit, ZData::ZCurveFitBundleProgressEventArgs>(
            this, &Self::OnCurveFitBundleProgressEvent));
}

// From here on RunColour finds no run, GetOffsetX gives 0 and RemoveInputBundleEvents returns at
// once. The results already taken remain readable, since they are copies.
void ZCurveFitDisplayItem::OnInputBundleDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &) {
    mInputBundle = nullptr;
    mInputInfo = nullptr;
}

// The bundle is not ours to free; clearing the pointer turns the fit commands into steps that only
// touch the item's own values.
void ZCurveFitDisplayItem::OnCurveFitBundleDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &) {
    mCurveFitBundle = nullptr;
}

void ZCurveFitDisplayItem::OnInputBundleDataSetSymbolChanged(ZData::IDataInfo &, ZData::ZDataSymbolChangedEventArgs &args) {
    if (mFitRenderer) {
        mFitRenderer->SetBaseColor(FromZColor(args.GetSymbol().GetColor()));
        mFitRenderer->SetDataSymbol(args.GetSymbol());
    }
    update();
}

// Copies the parameters and errors from the bundle, but only once it is no longer fitting. A data
// change during a fit therefore leaves the shown values as they were. Both event handlers come
// here, and a second call for the same fit just copies the same results again.
void ZCurveFitDisplayItem::TakeResultsOfEndedFit() {
    if (mCurveFitBundle && !mCurveFitBundle->IsFitting()) {
        mResultValues = mCurveFitBundle->GetParams();
        UpdateGoodnessOfFitResults();
        mResultsCurrent = true;
    }
}

// The results are taken before the observers are told, so an observer reading parameters from
// CurveFitUpdated gets the values of the fit that has just ended.
void ZCurveFitDisplayItem::OnBundleDataChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &) {
    TakeResultsOfEndedFit();
    OnCurveFitStatusChanged(mFitStatus);
    NotifyObservers();
    update();
}

void ZCurveFitDisplayItem::OnCurveFitBundleProgressEvent(ZData::IDataBundleCurveFit &,
                                                         ZData::ZCurveFitBundleProgressEventArgs &args) {
    mFitStatus = args.GetError();
    // A fit's end comes as its status and then, on a later turn, as its results: the results are
    // taken with the status, so a fit reported as made never shows the values of the one before.
    if (mFitStatus != ZData::CurveFit::IN_PROGRESS)
        TakeResultsOfEndedFit();
    // Makes the count rise with every event even when the reported progress stands still or falls:
    // at a count of 5, a report of 9 gives 9 and a report of 3 gives 6. CommandFitData sets it
    // back to 0.
    mProgressCount = args.GetProgress() > mProgressCount ? args.GetProgress() : mProgressCount + 1;
    OnCurveFitStatusChanged(mFitStatus);
    update();
}

// ---- type tables ----

void ZCurveFitDisplayItem::SetCurveFitType(ZPlotAreaSupportedCurveFits type) {
    mFitType = type;
    if (mFitRenderer)
        mFitRenderer->SetCurveFitType(type);
    InitializeNumberOfTerms();
    delete mFitFunction;
    mFitFunction = nullptr;
    mUserFitFunction = nullptr;
    // The function exists before the name is built, so a formula that depends on the number of
    // terms shows the function's own order.
    if (type == UserDefined) {
        mUserFitFunction = ZData::IDataUserCurveFitFunction::CreateUserCurveFitFunc();
        mFitFunction = mUserFitFunction;
    } else {
        mFitFunction = CreateFunction(type);
    }
    // A function reporting 0 terms has no such setting. Standard types then show 0, while a
    // user-defined fit keeps the 1 from InitializeNumberOfTerms.
    if (mFitFunction && mFitFunction->GetNumberOfTerms() != 0)
        mNumberOfTerms = int(mFitFunction->GetNumberOfTerms());
    else if (type != UserDefined)
        mNumberOfTerms = 0;
    InitializeCurveFitName();
    InitializeParameterListDescriptions();
    InitializeFitResults();
    // Skipped for a user-defined fit, whose values SetUserFitExpression has already set up and may
    // have sent to the bundle.
    if (type != UserDefined) {
        InitializeParameterList();
        mInitialValues = mDefaultValues;
        mResultValues = mInitialValues;
    }
    if (mCurveFitBundle) {
        mCurveFitBundle->SetFunction(mFitFunction);
        mCurveFitBundle->SetParams(mInitialValues);
    }
}

// Sets the range SetNumberOfTerms accepts. Only the polynomial (1 to 7) and the sine series (1 to
// 4) can vary; for the rest the flag makes SetNumberOfTerms refuse every count.
void ZCurveFitDisplayItem::InitializeNumberOfTerms() {
    mCanVaryNumberOfTerms = false;
    mMinimumTerms = mMaximumTerms = mNumberOfTerms = 1;
    if (mFitType == PolynomialFit) {
        mMinimumTerms = 1;
        mMaximumTerms = 7;
        mNumberOfTerms = 4;
        mCanVaryNumberOfTerms = true;
    } else if (mFitType == SineSeries) {
        mMinimumTerms = 1;
        mMaximumTerms = 4;
        mNumberOfTerms = 2;
        mCanVaryNumberOfTerms = true;
    }
}

void ZCurveFitDisplayItem::InitializeCurveFitName() {
    if (mFitType != UserDefined) {
        InitializeStandardCurveFitName();
        return;
    }
    mCurveFitName = QStringLiteral("UserDefined ");
    QString expression = sLastUserFitExpression;
    // The text is a copy, so the shared formula keeps its %1. With the symbol x the first formula,
    // D*%1 + K, becomes D*x + K.
    mFitExpression = expression.replace(QStringLiteral("%1"), mIndependentSymbol);
    // Sets the formula in force as well as the name. The parse needs mUserFitFunction, which is
    // why SetCurveFitType creates the function before it builds the name.
    SetUserFitExpression(mFitExpression, !mRestoring);
}

// The formula is a description for the reader; the calculation comes from the function
// CreateFunction made. Its letters need not match the abbreviations in DescriptionRows: the sine
// formula has B and C where the rows say Omega and Phi.
void ZCurveFitDisplayItem::InitializeStandardCurveFitName() {
    QString name, formula;
    switch (int(mFitType)) {
    case ProportionalFit: name = "Proportional"; formula = "A%1"; break;
    case LinearFit: name = "Linear"; formula = "m%1 + b"; break;
    case QuadraticFit: name = "Quadratic"; formula = "A*%1^2 + B*%1 + C"; break;
    // GetNumberOfTerms asks the function, so the text follows a new order only after the function
    // has been given it. SetNumberOfTerms keeps to that sequence.
    case PolynomialFit: name = "Polynomial"; formula = PolynomialFormula(GetNumberOfTerms()); break;
    case PowerFit: name = "Power"; formula = "(A * (%1-C)^n ) + b"; break;
    case InverseFit: name = "Inverse"; formula = "a/(%1-C) + b"; break;
    case InverseSquareFit: name = "Inverse Square"; formula = "a/(%1-C)^2 + b"; break;
    case NaturalExponentialFit: name = "Natural Exponential"; formula = "(A * e^(-C(%1-D)) )+ B"; break;
    case NaturalLogarithmicFit: name = "Natural Logarithm"; formula = "A * ln(B*(%1-C) ) + D"; break;
    case Base10ExponentialFit: name = "Base 10 Exponential"; formula = "A*(10^(B*(%1-C))) + D"; break;
    case Base10LogarithmicFit: name = "Base 10 Logarithm"; formula = "A * log(B*(%1-C) ) + D"; break;
    case InverseExponential: name = "Inverse Exponential"; formula = "A * ( 1-(e^(-C*(%1-D))) ) + B"; break;
    case SineFit: name = "Sine"; formula = "A * sin(B*%1 - C) + D"; break;
    case SineSeries: name = "Sine Series"; formula = SineSeriesFormula(GetNumberOfTerms()); break;
    case Gaussian: name = "Gaussian"; formula = "A + B*e^( -(%1-C)^2 / (2*D)^2 )"; break;
    case CubicFit: name = "Cubic"; formula = "A + B*%1 + C*%1^2 + D*%1^3"; break;
    case NormalizedGaussian: name = "Normalized Gaussian"; formula = "A + B*e^( -(%1-C)^2 / (2*D)^2 )"; break;
    case DampedSine: name = "Damped"; formula = "A*e^(-B*%1)*sin(Omega*%1 + Phi) + C"; break;
    case WeightedLinear: name = "Weighted Linear"; formula = "m%1 + b"; break;
    case CosineSquared: name = "Cosine Squared"; formula = "A * (cos(B*%1 + C))^2 + D"; break;
    case InverseFitNoXOffset: name = "Inverse"; formula = "a/%1 + b"; break;
    case InverseSquareFitNoXOffset: name = "Inverse Square"; formula = "a/%1^2 + b"; break;
    default:
        mFitExpression.clear(); // types without a row keep their name
        return;
    }
    mCurveFitName = name;
    // Replaces every %1 in the formula, so in a polynomial all the powers get the symbol.
    mFitExpression = formula.replace(QStringLiteral("%1"), mIndependentSymbol);
}

void ZCurveFitDisplayItem::InitializeParameterListDescriptions() {
    if (mFitType == UserDefined) {
        InitializeUserFitParameterList();
        return;
    }
    mDescriptions.clear();
    for (const DescriptionRow &row : DescriptionRows(mFitType)) {
        QString abbreviation = QString::fromLatin1(row.abbreviation);
        // Rows without a placeholder skip arg, which would warn about a missing place marker.
        if (abbreviation.contains(QLatin1String("%1")))
            abbreviation = abbreviation.arg(mIndependentSymbol);
        mDescriptions.append({abbreviation, QString::fromLatin1(row.name), row.index});
    }
}

// The parser's list of names includes the independent variable, which is no parameter to show. It
// is left out, but the indices of the others still count it: for names D, x, K with x at 1, the
// rows are D at 0 and K at 2. Without parser access the old rows stay.
void ZCurveFitDisplayItem::InitializeUserFitParameterList() {
    ZCalcParserLib::IUserCurveFitExpressionAccess *access = GetCurveFitExpressionAccess();
    if (!access)
        return;
    mDescriptions.clear();
    QStringList names;
    access->GetVariableNames(true, names);
    for (int i = 0; i < names.size(); ++i)
        if (i != mIndependentVariableIndex)
            mDescriptions.append({names[i], QString(), i});
}

// Builds the default values in two layers: all entries start at 1.0 with the guess left to the
// engine, then the rows for the type overwrite value and lock. The defaults also serve later as
// the yardstick for whether a value was changed by the user.
void ZCurveFitDisplayItem::InitializeParameterList() {
    mDefaultValues.clear();
    if (!mFitFunction)
        return;
    ZData::CurveFit::Params start;
    start.value = 1.0;
    start.estimateInitialGuess = true;
    mDefaultValues = ZData::CurveFit::ParamList(std::max(0, mFitFunction->GetParameterCount()), start);
    int minimum = 0;
    QVector<Default> rows;
    DefaultRows(mFitType, GetNumberOfTerms(), minimum, rows);
    // A function with fewer parameters than the rows expect keeps the general values, since
    // writing the rows would run past the end of the list.
    if (rows.isEmpty() || mDefaultValues.size() < minimum)
        return;
    for (const Default &row : rows) {
        mDefaultValues[row.index].value = row.value;
        if (row.locked)
            mDefaultValues[row.index].locked = true;
    }
}

// Fixes the layout UpdateGoodnessOfFitResults writes to: r, MSE, Root MSE for the two linear
// types, and MSE, Root MSE for the others. Both methods have to change together. The rows start
// out invalid.
void ZCurveFitDisplayItem::InitializeFitResults() {
    mResults.clear();
    if (mFitType == NoFit)
        return;
    if (mFitType == LinearFit || mFitType == WeightedLinear)
        mResults.append({QStringLiteral("Regression"), QStringLiteral("r"), 0.0, false});
    mResults.append({QStringLiteral("Mean Squared Error"), QStringLiteral("MSE"), 0.0, false});
    mResults.append({QStringLiteral("Root Mean Squared Error"), QStringLiteral("Root MSE"), 0.0, false});
}

// Fills the rows by position, so the type tests here must agree with InitializeFitResults. The
// root is derived from the mean squared error just stored: 0.04 gives 0.2.
void ZCurveFitDisplayItem::UpdateGoodnessOfFitResults() {
    if (mFitType == NoFit || mFitType > InverseSquareFitNoXOffset || mResults.isEmpty())
        return;
    const bool linear = mFitType == LinearFit || mFitType == WeightedLinear;
    // The regression coefficient takes row 0 for the linear types and pushes the two error rows
    // down by one.
    const int first = linear ? 1 : 0;
    if (mResults.size() < first + 2)
        return;
    if (mCurveFitBundle) {
        if (linear)
            mResults[0].value = mCurveFitBundle->GetLinearCorrelationCoefficient(), mResults[0].valid = true;
        mResults[first].value = mCurveFitBundle->GetMeanSquaredError();
        mResults[first + 1].value = std::sqrt(mResults[first].value);
        mResults[first].valid = mResults[first + 1].valid = true;
    } else {
        if (linear)
            mResults[0].value = 0.0, mResults[0].valid = false;
        mResults[first].value = mResults[first + 1].value = 7.7;
        mResults[first].valid = mResults[first + 1].valid = false;
    }
}

// Null for a standard fit, and also when the calculation manager or the function's expression is
// missing; callers must test the result.
ZCalcParserLib::IUserCurveFitExpressionAccess *ZCurveFitDisplayItem::GetCurveFitExpressionAccess() const {
    ZCalcParserLib::ICalculationManager *manager = ZCalcParserLib::CalculationManager();
    if (!mUserFitFunction || !manager || !mUserFitFunction->GetUserExpression())
        return nullptr;
    return manager->GetUserCurveFitExpressionAccess(mUserFitFunction->GetUserExpression());
}

// Replaces the formula of a user-defined fit and says whether the text was accepted. Values and
// descriptions are copied first so that constants which keep their name can keep their settings.
// An accepted text becomes the formula in force and the starting formula for later fits; a refused
// one is remembered with its validity, and the formula before it is parsed again.
bool ZCurveFitDisplayItem::SetUserFitExpression(const QString &expression, bool fit) {
    const ZData::CurveFit::ParamList oldValues = mInitialValues;
    const QVector<ParameterDescription> oldDescriptions = mDescriptions;
    if (!mUserFitFunction)
        return false;
    ZCalcParserLib::IUserCurveFitExpressionAccess *access = GetCurveFitExpressionAccess();
    bool accepted = false;
    // The formula changes under the function: the worker lets go of it first.
    if (mCurveFitBundle) {
        mCurveFitBundle->CancelFit();
        mCurveFitBundle->SetFunction(nullptr);
    }
    // Gives the function back to the bundle on every way out of the method, the early return for a
    // refused text included. A bundle that was null at the start is skipped.
    struct Reattach {
        ZData::IDataBundleCurveFit *bundle;
        ZData::IDataCurveFitFunction *function;
        ~Reattach() {
            if (bundle)
                bundle->SetFunction(function);
        }
    } reattach{mCurveFitBundle, mFitFunction};
    if (access) {
        mUserExpression = expression;
        access->ParseExpression(expression);
        // Receives the character the parser objects to; only the validity is kept.
        QChar offending;
        mUserExpressionValidity = access->GetExpressionValidity(offending);
        accepted = ZCalcParserLib::IsValidExpression(mUserExpressionValidity);
        if (!accepted) {
            // A refused text changes nothing: the previous formula stays in force.
            access->ParseExpression(mFitExpression);
            // The earlier formula has been parsed again, so the position of its independent
            // variable must be found anew; the descriptions rebuilt below depend on it to leave
            // the variable out.
            mIndependentVariableIndex = access->IdentifyIndependentVariable(mIndependentVariableName);
            if (mFitFunction->GetParameterCount() == 0) {
                mDefaultValues.clear();
                mInitialValues.clear();
            }
            InitializeParameterListDescriptions();
            return false;
        }
        mIndependentVariableIndex = access->IdentifyIndependentVariable(mIndependentVariableName);
        ZData::CurveFit::Params start;
        start.value = 1.0;
        start.estimateInitialGuess = true;
        mDefaultValues = ZData::CurveFit::ParamList(std::max(0, mFitFunction->GetParameterCount()), start);
        // The independent variable has an entry in the parameter list like any constant. Locking
        // it and turning off the guess keep the fit from treating it as an unknown. The range test
        // covers a formula in which it was not found.
        if (mIndependentVariableIndex >= 0 && mIndependentVariableIndex < mDefaultValues.size()) {
            mDefaultValues[mIndependentVariableIndex].value = 777.0;
            mDefaultValues[mIndependentVariableIndex].locked = true;
            mDefaultValues[mIndependentVariableIndex].estimateInitialGuess = false;
        }
        mInitialValues = mDefaultValues;
        mFitExpression = mUserExpression;
        sLastUserFitExpression = access->GetExpressionFormatString();
    }
    InitializeParameterListDescriptions();
    // Carries settings over by name, because positions shift with the formula. Going from D*x + K
    // to A*x + D, the new D takes over the value, lock and guess setting of the old D, while A
    // starts from the defaults. The range tests guard against descriptions that outlasted their
    // values.
    for (const ParameterDescription &old : oldDescriptions)
        for (const ParameterDescription &now : std::as_const(mDescriptions))
            if (old.abbreviation == now.abbreviation && old.actualIndex >= 0 && old.actualIndex < oldValues.size() &&
                now.actualIndex >= 0 && now.actualIndex < mInitialValues.size())
                mInitialValues[now.actualIndex] = oldValues[old.actualIndex];
    if (!accepted)
        return false;
    // Until a fit has ended, the results repeat the initial values, so both lists have the same
    // length and order.
    mResultValues = mInitialValues;
    if (mCurveFitBundle)
        mCurveFitBundle->SetParams(mInitialValues);
    if (fit)
        CommandFitData();
    return true;
}

// Answers 0 when the fit is not user-defined and 3 when the parser cannot be reached.
int ZCurveFitDisplayItem::GetExpressionValidity() {
    if (!mUserFitFunction)
        return 0;
    ZCalcParserLib::IUserCurveFitExpressionAccess *access = GetCurveFitExpressionAccess();
    if (!access)
        return 3;
    // The text the user typed last, even when it was refused and the formula before it still fits.
    return mUserExpressionValidity;
}

// ---- parameters ----

bool ZCurveFitDisplayItem::IsParameterIndexValid(int index) const {
    if (index < 0 || index >= mDescriptions.size())
        return false;
    const int actual = mDescriptions[index].actualIndex;
    return actual >= 0 && actual < mInitialValues.size();
}

// For the two types with a variable number of terms the count follows the terms, not the rows: a
// sine series of two terms has 7 parameters although 13 rows are listed.
int ZCurveFitDisplayItem::GetCountOfParameters() {
    if (mFitType == SineSeries)
        return 3 * GetNumberOfTerms() + 1;
    if (mFitType == PolynomialFit)
        return GetNumberOfTerms();
    return mDescriptions.size();
}

QString ZCurveFitDisplayItem::GetParameterName(int index) const {
    return index >= 0 && index < mDescriptions.size() ? mDescriptions[index].name
                                                      : QStringLiteral("Invalid Parameter Index");
}

QString ZCurveFitDisplayItem::GetParameterAbbreviation(int index) const {
    return index >= 0 && index < mDescriptions.size() ? mDescriptions[index].abbreviation
                                                      : QStringLiteral("Invalid Parameter Index");
}

bool ZCurveFitDisplayItem::SetParameterAbbreviation(int index, const QString &abbreviation) {
    if (index < 0 || index >= mDescriptions.size())
        return false;
    mDescriptions[index].abbreviation = abbreviation;
    return true;
}

double ZCurveFitDisplayItem::GetParameterValue(int index) {
    if (!IsParameterIndexValid(index))
        return 0.0;
    const int actual = mDescriptions[index].actualIndex;
    // The results come from the bundle and may be shorter than the initial values that the index
    // was checked against, hence the second test.
    return actual < mResultValues.size() ? mResultValues[actual].value : 0.0;
}

double ZCurveFitDisplayItem::GetParameterUncertainty(int index) const {
    if (!IsParameterIndexValid(index))
        return 0.0;
    const int actual = mDescriptions[index].actualIndex;
    return actual < mResultValues.size() ? mResultValues[actual].uncertainty : 0.0;
}

double ZCurveFitDisplayItem::GetParameterInitialValue(int index) const {
    return IsParameterIndexValid(index) ? mInitialValues[mDescriptions[index].actualIndex].value : 0.0;
}

// Changes the item's own list only; the bundle sees the value with the next CommandFitData or
// UpdateParameterList. The shown results no longer belong to these settings and are marked as not
// current.
void ZCurveFitDisplayItem::SetParameterInitialValue(int index, double value) {
    if (!IsParameterIndexValid(index))
        return;
    const int actual = mDescriptions[index].actualIndex;
    // A value equal to the default counts as untouched and leaves the first guess to the engine;
    // any other value is taken as the user's guess. Typing the default again therefore turns the
    // estimate back on.
    mInitialValues[actual].estimateInitialGuess = actual < mDefaultValues.size() && value == mDefaultValues[actual].value;
    mInitialValues[actual].value = value;
    mResultsCurrent = false;
}

bool ZCurveFitDisplayItem::GetParameterLocked(int index) const {
    return IsParameterIndexValid(index) && mInitialValues[mDescriptions[index].actualIndex].locked;
}

void ZCurveFitDisplayItem::SetParameterLocked(int index, bool locked) {
    if (!IsParameterIndexValid(index))
        return;
    const int actual = mDescriptions[index].actualIndex;
    ZData::CurveFit::Params &p = mInitialValues[actual];
    p.locked = locked;
    mResultsCurrent = false;
    // A locked value must stand as given, so it is never estimated. Unlocking brings the estimate
    // back only if the value still equals the default, which keeps a guess the user typed.
    p.estimateInitialGuess = !locked && actual < mDefaultValues.size() && p.value == mDefaultValues[actual].value;
}

void ZCurveFitDisplayItem::SetEstimateInitialGuess(int index, bool estimate) {
    if (IsParameterIndexValid(index))
        mInitialValues[mDescriptions[index].actualIndex].estimateInitialGuess = estimate;
}

bool ZCurveFitDisplayItem::GetEstimateInitialGuess(int index) const {
    return IsParameterIndexValid(index) && mInitialValues[mDescriptions[index].actualIndex].estimateInitialGuess;
}

// Goes back to the defaults, locks and guess settings included. Nothing is sent to the bundle
// here; that takes UpdateParameterList or a new fit.
void ZCurveFitDisplayItem::ResetAllParameters() {
    mInitialValues = mDefaultValues;
    mResultValues = mInitialValues;
}

bool ZCurveFitDisplayItem::GetCurveFitSuccesful() {
    // Statuses 0 to 3 are the successes, as the first four texts in StatusMessage show. The cast
    // turns a negative status, a cancelled fit, into a very large number, so one comparison
    // rejects it together with failures and fits in progress.
    return static_cast<unsigned>(mFitStatus) < 4u;
}

double ZCurveFitDisplayItem::GetGoodnessOfFitResultsValue(int index) const {
    return index >= 0 && index < mResults.size() ? mResults[index].value : 0.0;
}

bool ZCurveFitDisplayItem::GetGoodnessOfFitResultsValidity(int index) const {
    return index >= 0 && index < mResults.size() && mResults[index].valid;
}

QString ZCurveFitDisplayItem::GetGoodnessOfFitResultsName(int index) const {
    return index >= 0 && index < mResults.size() ? mResults[index].name : QString();
}

bool ZCurveFitDisplayItem::SetGoodnessOfFitResultsName(int index, const QString &name) {
    if (index < 0 || index >= mResults.size())
        return false;
    mResults[index].name = name;
    return true;
}

QString ZCurveFitDisplayItem::GetGoodnessOfFitResultsAbbreviation(int index) const {
    return index >= 0 && index < mResults.size() ? mResults[index].abbreviation : QString();
}

bool ZCurveFitDisplayItem::SetGoodnessOfFitResultsAbbreviation(int index, const QString &abbreviation) {
    if (index < 0 || index >= mResults.size())
        return false;
    mResults[index].abbreviation = abbreviation;
    return true;
}

// Refreshes the stored count from the function whenever the function has one, so the formula and
// parameter count follow the function itself. This is why the getter is not const.
int ZCurveFitDisplayItem::GetNumberOfTerms() {
    if (mFitFunction && mFitType != UserDefined && mFitFunction->GetNumberOfTerms() != 0)
        mNumberOfTerms = int(mFitFunction->GetNumberOfTerms());
    return mNumberOfTerms;
}

// Changes the order of a polynomial or sine series and keeps the values that still have a place. A
// count outside the limits, or a missing function or bundle, changes nothing and returns false. No
// fit is started here: the results show the starting values until one is commanded.
bool ZCurveFitDisplayItem::SetNumberOfTerms(unsigned terms) {
    if (!mCanVaryNumberOfTerms || !mFitFunction || !mCurveFitBundle || terms < unsigned(mMinimumTerms) ||
        terms > unsigned(mMaximumTerms))
        return false;
    const ZData::CurveFit::ParamList kept = mInitialValues;
    // The engine's worker reads the function during a fit: detaching it waits for the worker.
    mCurveFitBundle->CancelFit();
    mCurveFitBundle->SetFunction(nullptr);
    mFitFunction->SetNumberOfTerms(terms);
    mCurveFitBundle->SetFunction(mFitFunction);
    mNumberOfTerms = int(mFitFunction->GetNumberOfTerms());
    // These steps read the function's new count, so they must come after SetNumberOfTerms on the
    // function.
    InitializeCurveFitName();
    InitializeParameterList();
    InitializeParameterListDescriptions();
    mInitialValues = mDefaultValues;
    // Values carry over by index. From three polynomial terms to five, A, B and C keep value and
    // lock while D and E start at 1.0; going down, the surplus is dropped. The guess setting is
    // not copied and comes from the defaults.
    for (int i = 0; i < std::min(kept.size(), mInitialValues.size()); ++i) {
        mInitialValues[i].value = kept[i].value;
        mInitialValues[i].locked = kept[i].locked;
    }
    mCurveFitBundle->SetParams(mInitialValues);
    mResultValues = mInitialValues;
    NotifyObservers();
    return true;
}

// ---- the fit ----

void ZCurveFitDisplayItem::CommandFitData() {
    mResultsCurrent = false;
    mFitStatus = ZData::CurveFit::IN_PROGRESS;
    mProgressCount = 0;
    mResultValues = mInitialValues;
    for (FitResult &result : mResults) {
        // The number is only a filler; readers must go by the valid flag set next to it.
        result.value = 7.77;
        result.valid = false;
    }
    if (mCurveFitBundle) {
        // The values are sent before the evaluation so that edits made since the last fit take
        // effect in this one.
        mCurveFitBundle->SetParams(mInitialValues);
        mCurveFitBundle->EvaluateFit();
        ZCurveFitStartedEventArgs args(this);
        CurveFitStarted.Raise(args);
    }
}

// Asks the bundle to stop and changes nothing in the item; status and results are updated in the
// event handlers.
void ZCurveFitDisplayItem::CommandCancelFit() {
    if (mCurveFitBundle)
        mCurveFitBundle->CancelFit();
}

bool ZCurveFitDisplayItem::GetFitInProgress() const {
    return mCurveFitBundle && mCurveFitBundle->IsFitting();
}

bool ZCurveFitDisplayItem::GetIgnorePreviewData() const {
    return mCurveFitBundle && mCurveFitBundle->GetIgnorePreviewData();
}

void ZCurveFitDisplayItem::SetIgnorePreviewData(bool ignore) {
    if (mCurveFitBundle)
        mCurveFitBundle->SetIgnorePreviewData(ignore);
}

// Hands edited values to the bundle without commanding a fit, then asks for a repaint and tells a
// layout that the size may have changed.
void ZCurveFitDisplayItem::UpdateParameterList() {
    if (mCurveFitBundle)
        mCurveFitBundle->SetParams(mInitialValues);
    update();
    updateGeometry();
}

QString ZCurveFitDisplayItem::StatusMessage(int status) {
    // The position in the table is the status number, 0 to 12, so the order must stay in step with
    // the engine's codes. The tests below keep other numbers from indexing it.
    static const char *const texts[] = {"SUCCESS_CONVERGENCE", "SUCCESS_SUM_SQUARES_SMALL", "SUCCESS_ERROR_SMALL",
                                        "SUCCESS_SUM_AND_ERROR_SMALL", "FAIL_ORTHO", "FAIL_MAX_ITERATONS",
                                        "FAIL_SUM_SQUARES_UNDERFLOW", "FAIL_ERROR_UNDERFLOW", "FAIL_ORTHO_UNDERFLOW",
                                        "FAIL_MEMORY", "INVALID_INPUT", "ERROR_USER", "IN_PROGRESS"};
    if (status < 0)
        return QStringLiteral("USER_CANCELED");
    if (status > 12)
        return QStringLiteral("UNDEFINED");
    return QString::fromLatin1(texts[status]);
}

QString ZCurveFitDisplayItem::GetCurveFitStatusMessage() const {
    return StatusMessage(mFitStatus);
}

// ---- observers, owner, appearance ----

void ZCurveFitDisplayItem::AddObserver(ICurveFitUser *user) {
    // Null and repeated users are ignored, so one removal is enough to end the notifications.
    // Observers are not owned.
    if (user && !mObservers.contains(user))
        mObservers.append(user);
}

void ZCurveFitDisplayItem::RemoveObserver(ICurveFitUser *user) {
    mObservers.removeOne(user);
}

void ZCurveFitDisplayItem::NotifyObservers() {
    // Works on a copy so that an observer may add or remove itself during the call. A change made
    // in the loop takes effect from the next round.
    const QList<ICurveFitUser *> observers = mObservers;
    for (ICurveFitUser *user : observers)
        user->CurveFitUpdated();
}

bool ZCurveFitDisplayItem::GetToolObjectsForPropertyBrowser(QList<QPair<QObject *, bool>> &objects) {
    const QList<ICurveFitUser *> observers = mObservers;
    // The first observer that answers true ends the search; the ones after it are not asked.
    for (ICurveFitUser *user : observers)
        if (user->GetToolObjectsForPropertyBrowser(objects))
            return true;
    return false;
}

// The renderer is a child of the item's parent and can be destroyed before this item. Clearing the
// pointer here keeps the destructor from deleting it again; a renderer that is no longer the
// current one is ignored.
void ZCurveFitDisplayItem::CurveFitRendererBeingDestroyed(ZCurveFitRenderer *renderer) {
    if (renderer == mFitRenderer)
        mFitRenderer = nullptr;
}

void ZCurveFitDisplayItem::SetPlotArea(ZPlotArea *plotArea) {
    // Without a plot area the item stays where it is in the scene, while the renderer is still
    // told of the null.
    if (plotArea)
        setParentItem(plotArea->GetDataArea());
    if (mFitRenderer)
        mFitRenderer->SetPlotArea(plotArea);
}

void ZCurveFitDisplayItem::SetVisibility(bool visible) {
    if (mFitRenderer)
        mFitRenderer->setVisible(visible);
    // Repeated calls with true do no harm, because AddInputBundleEvents removes the delegates
    // before adding them.
    if (visible)
        AddInputBundleEvents(mInputBundle);
    else
        RemoveInputBundleEvents(mInputBundle);
}

bool ZCurveFitDisplayItem::GetVisibility() const {
    return mFitRenderer && mFitRenderer->isVisible();
}

// Shows or hides the curve alone. Unlike SetVisibility it leaves the input events connected, so
// the fit goes on following its run.
void ZCurveFitDisplayItem::SetCurveFitRendererVisibility(bool visible) {
    if (mFitRenderer)
        mFitRenderer->setVisible(visible);
}

void ZCurveFitDisplayItem::SetEnableCurveFit(bool enabled) {
    // An item that is not selectable keeps its enabled state, and the owner hears nothing.
    if (!mSelectable)
        return;
    mEnabled = enabled;
    if (mOwner)
        mOwner->CurveFitDisplayItemEnabledChange(this, enabled);
}

ZNumberFormatter ZCurveFitDisplayItem::GetNumberFormatter(CurveFitNumberFormatter::Enum which) const {
    // The four formatters are indexed 0 to 3; another value gets a default formatter here and is
    // ignored by the setter.
    return which >= 0 && which <= 3 ? mFormatters[which] : ZNumberFormatter();
}

void ZCurveFitDisplayItem::SetNumberFormatter(CurveFitNumberFormatter::Enum which, const ZNumberFormatter &formatter) {
    if (which >= 0 && which <= 3)
        mFormatters[which] = formatter;
}

// A disabled fit ignores both directions: it can be neither activated nor deactivated until it is
// enabled again.
void ZCurveFitDisplayItem::SetActive(bool active) {
    if (!mEnabled || !mFitRenderer)
        return;
    mFitRenderer->SetActive(active);
}

void ZCurveFitDisplayItem::SetUnitForInput(unsigned input, ZData::UnitType::Enum unit) {
    if (mInputBundle)
        mInputBundle->SetUnitForInput(input, unit);
}

// Taken from input 0, the independent data; without an input bundle there is no shift.
double ZCurveFitDisplayItem::GetOffsetX() const {
    return mInputBundle ? mInputBundle->GetDateTimeToRelativeTimeConversion(0) : 0.0;
}

// The colour of the data set at input 1. Without one the result is an invalid QColor, and found
// tells the caller not to use it.
QColor ZCurveFitDisplayItem::RunColour(bool *found) const {
    ZData::IDataInfo *info = mInputBundle ? mInputBundle->GetInputDataInfo(1) : nullptr;
    if (found)
        *found = info != nullptr;
    return info ? FromZColor(info->GetDataSetColor()) : QColor();
}

void ZCurveFitDisplayItem::SetCurveFitLineColor(const QColor &colour) {
    bool found = false;
    // Choosing a colour other than the run's ends the tie to the run colour. Choosing the run's
    // own colour leaves the setting as it was, so it does not restore the tie; SetUseRunColor does
    // that.
    if (colour != RunColour(&found))
        mUseRunColor = false;
    if (mFitRenderer) {
        mFitRenderer->SetBaseColor(colour);
        mFitRenderer->update();
    }
}

QColor ZCurveFitDisplayItem::GetCurveFitLineColor() const {
    return mFitRenderer ? mFitRenderer->GetBaseColor() : QColor();
}

// Switching on applies the run's colour at once if there is a run. Switching off only changes the
// setting, and the line keeps the colour it has.
void ZCurveFitDisplayItem::SetUseRunColor(bool on) {
    mUseRunColor = on;
    bool found = false;
    const QColor colour = RunColour(&found);
    if (on && mFitRenderer && found) {
        mFitRenderer->SetBaseColor(colour);
        mFitRenderer->update();
    }
}

void ZCurveFitDisplayItem::SetLineThickness(int thickness) {
    if (!mFitRenderer)
        return;
    mFitRenderer->SetLineThicknessSetting(thickness);
    mFitRenderer->update();
}

int ZCurveFitDisplayItem::GetLineThickness() const {
    return mFitRenderer ? mFitRenderer->GetLineThicknessSetting() : 0;
}

void ZCurveFitDisplayItem::CurveFitAnnotationRequestedActivation() {
    if (mDataRenderer && mDataRenderer->GetOwner())
        mDataRenderer->GetOwner()->TwoDimensionDataRenderRequestingActivationChange(*mDataRenderer, true, true, false);
    // The call above may already have activated the curve through its owner, so it is activated
    // here only if it is still inactive. The item's owner is told last, when the curve is active.
    if (mFitRenderer && !mFitRenderer->GetActive())
        mFitRenderer->SetActive(true);
    if (mOwner)
        mOwner->CurveFitDisplayItemActivationChanged(this, true);
}

QPointF ZCurveFitDisplayItem::GetPreferredAnchorPointInUnitSpace() const {
    return mFitRenderer ? mFitRenderer->GetPreferredAnchorPointInUnitSpace() : QPointF(0.0, 0.0);
}

// Picks the point by what is available: on the curve after a successful fit, else the middle of
// the selected data, else the centre of this item.
QPointF ZCurveFitDisplayItem::GetPreferredAnchorPointInPixelSpace() const {
    const QPointF centre(size().width() / 2.0, size().height() / 2.0);
    if (static_cast<unsigned>(mFitStatus) < 4u)
        return mFitRenderer ? mFitRenderer->GetPreferredAnchorPointInPixelSpace() : centre;
    if (!mInputBundle || !mInputBundle->AnyInputHasSelections() || !mDataRenderer)
        return centre;
    auto range = [this](unsigned input, const ZLinearAxis *axis, double low, double high) {
        const QVector<ZSelection> selections = mInputBundle->GetSelectionList(input);
        bool any = false;
        double a = 0.0, b = 0.0;
        for (const ZSelection &selection : selections) {
            ZDataValue begin, end;
            selection.GetDataRange(begin, end);
            // The ends of a selection may come in either order, so they are sorted before they
            // widen the range. Selections of 2 to 4 and 9 to 7 together give 2 to 9, with the
            // middle at 5.5.
            const double lo = std::min(begin.GetNumber(), end.GetNumber());
            const double hi = std::max(begin.GetNumber(), end.GetNumber());
            a = any ? std::min(a, lo) : lo;
            b = any ? std::max(b, hi) : hi;
            any = true;
        }
        // Only one of the two inputs may have a selection. The other then uses the middle of its
        // axis, or without an axis the given limits: 0 to 10 gives 5 and -10 to 10 gives 0.
        if (!any) {
            a = axis ? axis->GetUnitMinimum() : low;
            b = axis ? axis->GetUnitMaximum() : high;
        }
        return (a + b) / 2.0;
    };
    const ZLinearAxis *xAxis = mDataRenderer->GetIndependentAxis();
    const ZLinearAxis *yAxis = mDataRenderer->GetDependentAxis();
    const double x = range(0, xAxis, 0.0, 10.0);
    const double y = range(1, yAxis, -10.0, 10.0);
    // Without an axis there is no scale to convert with, and the data value itself is used as the
    // coordinate.
    return QPointF(xAxis ? xAxis->ValueToPixel(x) : x, yAxis ? yAxis->ValueToPixel(y) : y);
}

// The renderer is not a child of this item, so it does not move along by itself. It takes the
// geometry of the data renderer, not of this item, which keeps the curve lined up with the plotted
// points.
void ZCurveFitDisplayItem::FollowGeometry() {
    if (mFitRenderer && mDataRenderer)
        mFitRenderer->setGeometry(mDataRenderer->geometry());
}

void ZCurveFitDisplayItem::moveEvent(QGraphicsSceneMoveEvent *event) {
    // The base class handles the event first; the same order is used for resizing.
    QGraphicsWidget::moveEvent(event);
    FollowGeometry();
}

void ZCurveFitDisplayItem::resizeEvent(QGraphicsSceneResizeEvent *event) {
    QGraphicsWidget::resizeEvent(event);
    FollowGeometry();
}
