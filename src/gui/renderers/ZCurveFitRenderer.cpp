/*
 * Ties a fitted curve to the lifetime of its bundle and decides which parts of it may be drawn and
 * where its annotation sits. The constructor hands the bundle to the continuous renderer and
 * subscribes to its progress; destruction undoes both and returns the bundle, while a deleted
 * bundle is just forgotten. Code that uses the bundle later therefore checks the pointer for null
 * first. Curve positions are in axis units that include the display item's X offset, so the offset
 * is subtracted before the bundle is evaluated.
 */
#include "gui/renderers/ZCurveFitRenderer.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/renderers/ZCurveFitDisplayItem.h"
#include "gui/foundation/ZColorHelper.h"

#include "base/events/ZTwoArgDelegate.h"
#include "data/bundles/IDataBundleCurveFit.h"
#include "data/core/IRepository.h"
#include "data/storage/IDataInfo.h"

#include <cmath>
#include <limits>

namespace {
using Self = ZCurveFitRenderer;
using ProgressDelegate =
    ZTwoArgDelegate<Self, Self, ZData::IDataBundleCurveFit &, ZData::ZCurveFitBundleProgressEventArgs &>;

QColor FromZColor(const ZColor &colour) { return OpaqueColor(colour); }
} // namespace

ZCurveFitRenderer::ZCurveFitRenderer(QGraphicsWidget *parent, ZCurveFitDisplayItem *item,
                                     ZData::IDataBundleCurveFit *bundle, ITwoDimensionDataRendererOwner *owner,
                                     ZPlotArea *plotArea, ZLinearAxis *axis)
    : ZContinuousDataRenderer(parent, bundle, owner, plotArea, axis)
    , mCurveFitBundle(bundle)
    , mDisplayItem(item) {
    // A renderer without a bundle is still a complete object: it has a description but no data and
    // no subscription, and the null checks elsewhere carry it through.
    if (!bundle) {
        mDescription = QStringLiteral("CurveFit Bundle Failure");
        return;
    }
    // The curve takes the colour and symbol of the data set behind this input. If the input or its
    // symbol is absent, the renderer's own setting stays.
    if (ZData::IDataInfo *info = bundle->GetInputDataInfo(1)) {
        SetBaseColor(FromZColor(info->GetDataSetColor()));
        if (ZDataSymbol *symbol = info->GetDataSetSymbol())
            SetDataSymbol(*symbol);
    }
    SetDataBeingDisplayed(bundle);
    AddCurveFitBundleEvents(bundle);
}

// The order matters: unsubscribe while the bundle is still held, detach the base renderer, release
// the bundle, then tell the item. After OnBundleDeleted the pointer is null, so nothing is
// released twice.
ZCurveFitRenderer::~ZCurveFitRenderer() {
    RemoveCurveFitBundleEvents(mCurveFitBundle);
    // The continuous renderer lets go of the bundle before it goes back to the repository.
    SetDataBeingDisplayed(nullptr);
    if (mCurveFitBundle)
        if (ZData::IRepository *repository = ZData::Repository())
            repository->ReleaseBundleInterface(mCurveFitBundle);
    mCurveFitBundle = nullptr;
    // By now GetCurveFitBundle returns null, so the item can't pick up the released bundle through
    // this renderer.
    if (mDisplayItem)
        mDisplayItem->CurveFitRendererBeingDestroyed(this);
}

void ZCurveFitRenderer::AddCurveFitBundleEvents(ZData::IDataBundleCurveFit *bundle) {
    // Deletion and data changes arrive through the continuous renderer's own subscription.
    if (bundle)
        bundle->CurveFitBundleProgress.AddDelegate(ProgressDelegate(this, &Self::OnCurveFitBundleProgressEvent));
}

// Builds a new delegate for the removal, so its object and method must be the same pair that
// AddCurveFitBundleEvents used.
void ZCurveFitRenderer::RemoveCurveFitBundleEvents(ZData::IDataBundleCurveFit *bundle) {
    if (bundle)
        bundle->CurveFitBundleProgress.RemoveDelegate(ProgressDelegate(this, &Self::OnCurveFitBundleProgressEvent));
}

// Clears the pointer before the base class reacts, so that neither a later paint nor the
// destructor uses or releases a bundle that is gone.
void ZCurveFitRenderer::OnBundleDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &args) {
    RemoveCurveFitBundleEvents(mCurveFitBundle);
    mCurveFitBundle = nullptr;
    ZContinuousDataRenderer::OnBundleDeleted(bundle, args);
}

// Only starts the redraw timer and does not call the base version.
void ZCurveFitRenderer::OnBundleDataChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &) {
    StartRedrawTimer();
}

double ZCurveFitRenderer::GetOffsetX() const {
    return mDisplayItem ? mDisplayItem->GetOffsetX() : 0.0;
}

bool ZCurveFitRenderer::IsFitting() const {
    return mCurveFitBundle && mCurveFitBundle->IsFitting();
}

void ZCurveFitRenderer::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) {
    if (IsFitting())
        return;
    ZContinuousDataRenderer::paint(painter, option, widget);
}

// Expects x0 <= x1; with the ends reversed, a pole between them would not be noticed. Both ends
// count as inside: with a pole at 2, the segment 1.5 to 2 is refused and 2.1 to 2.5 is drawn.
bool ZCurveFitRenderer::IsSegmentValid(double x0, double x1) {
    switch (int(mFitType)) {
    case InverseFit:
    case InverseSquareFit:
    case InverseNth:
    case InverseFitNoXOffset:
    case InverseSquareFitNoXOffset: {
        if (!mCurveFitBundle)
            return true;
        const ZData::CurveFit::ParamList params = mCurveFitBundle->GetParams();
        // The third parameter is taken as the pole. A model with fewer than three has its pole at
        // zero.
        const double pole = params.size() >= 3 ? params[2].value : 0.0;
        return !(x0 <= pole && pole <= x1);
    }
    case NaturalLogarithmicFit:
    case Base10LogarithmicFit:
        return !(x0 <= 0.0 && 0.0 <= x1);
    default:
        return true;
    }
}

// Samples the curve across the visible X range and keeps the point closest to the widget's centre.
// While fitting, without a bundle, or when no sample is usable, it falls back to the middle of the
// axes.
QPointF ZCurveFitRenderer::GetPreferredAnchorPointInUnitSpace() const {
    const ZLinearAxis *x = GetIndependentAxis();
    const ZLinearAxis *y = GetDependentAxis();
    if (!x || !y)
        return QPointF();
    double xm = x->GetUnitMinimum() + x->GetUnitRange() / 2.0;
    double ym = y->GetUnitMinimum() + y->GetUnitRange() / 2.0;
    if (mCurveFitBundle && !IsFitting()) {
        const QPointF centre(size().width() / 2.0, size().height() / 2.0);
        const double low = x->GetUnitMinimum();
        const double high = x->GetUnitMaximum();
        const double step = (high - low) / 200.0;
        double best = std::numeric_limits<double>::max();
        bool found = false;
        QPointF kept;
        // The step is checked too: a range too small for a double's resolution would never advance.
        if (low < high && step > 0.0 && low + step > low) {
            for (int i = 0; i <= 200; ++i) {
                // Computed from the index so that rounding errors don't add up. On an axis from 0
                // to 10 the step is 0.05, sample 100 lies at 5, and sample 200 reaches 10 and ends
                // the loop.
                const double at = low + i * step;
                if (!(at < high))
                    break;
                ZDataValue value;
                // With an offset of 2, the sample at 5 is evaluated at 3, but the point is kept at
                // 5, where it is drawn.
                if (mCurveFitBundle->EvaluateAt(ZDataValue(at - GetOffsetX()), value) != ZData::DataError::NoError)
                    continue;
                const double v = value.GetNumber();
                if (!IsUsable(value) || !std::isfinite(v))
                    continue;
                // Distance is measured in pixels because the two axes have unrelated units. The
                // squared value gives the same order without a square root.
                const QPointF d = QPointF(x->ValueToPixel(at), y->ValueToPixel(v)) - centre;
                const double squared = d.x() * d.x() + d.y() * d.y();
                if (squared < best) {
                    best = squared;
                    kept = QPointF(at, v);
                    found = true;
                }
            }
        }
        if (found)
            return kept;
    }
    // The middle comes from the minimum and the range, so it can disagree with the maximum. With
    // minimum 0, maximum 4 and range 10, the middle 5 is moved to 4 - 1 = 3.
    if (xm < x->GetUnitMinimum())
        xm = x->GetUnitMinimum() + x->GetUnitRange() / 10.0;
    else if (xm > x->GetUnitMaximum())
        xm = x->GetUnitMaximum() - x->GetUnitRange() / 10.0;
    if (ym < y->GetUnitMinimum())
        ym = y->GetUnitMinimum() + y->GetUnitRange() / 10.0;
    else if (ym > y->GetUnitMaximum())
        ym = y->GetUnitMaximum() - y->GetUnitRange() / 10.0;
    return QPointF(xm, ym);
}

QPointF ZCurveFitRenderer::GetPreferredAnchorPointInPixelSpace() const {
    // Missing axes are caught here because the unit version would answer with the point (0, 0),
    // which can't be told from a real anchor.
    if (IsFitting() || !GetIndependentAxis() || !GetDependentAxis())
        return QPointF(size().width() / 2.0, size().height() / 2.0);
    const QPointF unit = GetPreferredAnchorPointInUnitSpace();
    return QPointF(GetIndependentAxis()->ValueToPixel(unit.x()), GetDependentAxis()->ValueToPixel(unit.y()));
}

// Returns 1 with a point and 2 when the pass is over. From 0 to 10 with step 0.5, the first call
// gives 0, the second gives 10, and the third finds 10.5 beyond the end and stops. This relies on
// a positive step.
int ZLinearCurveFitRenderer::GetNextDataPoint(ZDataValue &x, ZDataValue &y) {
    ZData::IDataBundleCurveFit *bundle = GetCurveFitBundle();
    if (!bundle || mNextX > mEndX || std::isnan(mNextX))
        return 2;
    x = ZDataValue(mNextX);
    y = ZDataValue();
    bundle->EvaluateAt(ZDataValue(mNextX - GetOffsetX()), y);
    mNextX = mStarted ? mEndX + mCurrentStep : mEndX;
    mStarted = true;
    mLastX = mNextX;
    return 1;
}
