#include "app/graphtools/SpectrometerLinearFitAnnotation.h"

#include "app/graph/SpecSingleValueRenderer.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graphtools/SpecBoxPlacement.h"
#include "app/graphtools/SpectrometerLinearFitContentWidget.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/renderers/ZCurveFitDisplayItem.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/core/ZDataValue.h"

#include <QGraphicsLinearLayout>
#include <QGraphicsScene>

#include <algorithm>
#include <cmath>

namespace {

// The gap kept between a leader's end and the plot's edges.
constexpr double CornerGap = 4.0;
// Room kept between the leader or the box and the live-scan inset.
constexpr double InsetGap = 3.0;
// Points of the fitted line tried for a leader that must go round the inset.
constexpr int LeaderCandidates = 64;

} // namespace

bool SpectrometerLinearFitAnnotation::SegmentMeetsRect(const QLineF &segment, const QRectF &rect) {
    return SpecBoxPlacement::SegmentMeetsRect(segment.p1(), segment.p2(), rect);
}

SpectrometerLinearFitAnnotation::SpectrometerLinearFitAnnotation(QGraphicsWidget *parent, ZPlotArea *plotArea,
                                                                 ICurveFitControls *fit, ZLinearAxis *axis)
    : ZAnnotationToolBase(parent, plotArea, QSizeF(100, 100), QPointF(100, 200), QPointF(200, 100), nullptr) {
    ZAttachableAnnotation *annotation = GetAnnotation();
    if (!annotation)
        return;
    annotation->UpdateParent(plotArea, axis);
    if (auto *item = dynamic_cast<ZCurveFitDisplayItem *>(fit))
        annotation->SetAnchorCenterPositionInUnitSpace(item->GetPreferredAnchorPointInUnitSpace(), true, true);
    mMainBox = annotation->GetMainBox();
    if (mMainBox)
        mMainBox->mDrawBorder = true;
    annotation->mHideIfAnchorOffScreen = false;
    annotation->mKeepBoxOnScreen = true;

    mContent = new SpectrometerLinearFitContentWidget(mMainBox, fit);
    // Queued: the content may change size several times in one update.
    connect(mContent, &SpectrometerLinearFitContentWidget::SignalUpdateSize, this,
            &SpectrometerLinearFitAnnotation::SlotUpdateSize, Qt::QueuedConnection);
    auto *layout = new QGraphicsLinearLayout(Qt::Horizontal);
    layout->setContentsMargins(0.5, 0.5, 0.5, 0.5);
    layout->setSpacing(0);
    layout->addItem(mContent);
    layout->setAlignment(mContent, Qt::AlignCenter);
    layout->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    FitBoxToContent();
    if (mMainBox) {
        mMainBox->setLayout(layout);
        mMainBox->setVisible(true);
        mMainBox->setZValue(20);
    } else {
        delete layout;
    }
    annotation->ShowAll();
}

SpectrometerLinearFitAnnotation::~SpectrometerLinearFitAnnotation() {
    if (mContent)
        mContent->DetachFromFit();
}

void SpectrometerLinearFitAnnotation::FitBoxToContent() {
    ZAttachableAnnotation *annotation = GetAnnotation();
    if (!mContent || !annotation)
        return;
    annotation->SetBoxSize(mContent->effectiveSizeHint(Qt::PreferredSize, QSizeF(-1, -1)));
    // The box grows downwards from where it stood when the fit's rows arrive: kept inside the
    // plot as a moved box is, or its last row ("r") is cut off at the axis.
    if (annotation->mKeepBoxOnScreen && annotation->KeepBoxOnScreen())
        annotation->HandleBoxMoved(0, QPointF());
    PlaceClearOfData();
}

void SpectrometerLinearFitAnnotation::PlaceClearOfData() {
    ZAttachableAnnotation *annotation = GetAnnotation();
    auto *fit = mContent ? dynamic_cast<ZCurveFitDisplayItem *>(mContent->GetFit()) : nullptr;
    if (!annotation || !mMainBox || !fit || !mMainBox->isVisible())
        return;
    auto *plotArea = dynamic_cast<SpectrometerPlotArea *>(annotation->GetPlotArea());
    SpectrometerLineGraph *graph = plotArea ? plotArea->GetOwningGraph() : nullptr;
    QGraphicsItem *parent = mMainBox->parentItem();
    QGraphicsScene *scene = mMainBox->scene();
    // A box the user dropped stays where it is; none moves while the user drags something.
    if (graph && parent && scene && !mMainBox->mPlacedByUser && !scene->mouseGrabberItem()) {
        const SpecBoxPlacement placement(graph->GetDataAreaInScene(),
                                         graph->CollectPlacementObstacles(mMainBox, SpectrometerLineGraph::PlacementAge(mMainBox)));
        const QRectF at = mMainBox->mapRectToScene(mMainBox->rect());
        const std::optional<QPointF> place = placement.Find(at.size(), at.topLeft());
        if (place && *place != at.topLeft())
            annotation->SetBoxPosition(parent->mapFromScene(*place));
    }
    RouteLeaderAround(InsetRect(), annotation->GetPlotRect());
}

QRectF SpectrometerLinearFitAnnotation::InsetRect() const {
    ZAttachableAnnotation *annotation = GetAnnotation();
    ZPlotArea *plotArea = annotation ? annotation->GetPlotArea() : nullptr;
    ZDataArea *area = plotArea ? plotArea->GetDataArea() : nullptr;
    if (!area || !mMainBox)
        return QRectF();
    QRectF rect;
    for (QGraphicsItem *child : area->childItems()) {
        auto *graph = dynamic_cast<SpectrometerLineGraph *>(child);
        if (!graph || !graph->isVisible() || !graph->IsInsetMode())
            continue;
        const QRectF own = graph->mapRectToScene(graph->rect());
        QGraphicsItem *parent = mMainBox->parentItem();
        rect |= parent ? parent->mapRectFromScene(own) : own;
    }
    return rect;
}

void SpectrometerLinearFitAnnotation::RouteLeaderAround(const QRectF &keepOut, const QRectF &plot) {
    ZAttachableAnnotation *annotation = GetAnnotation();
    auto *fit = mContent ? dynamic_cast<ZCurveFitDisplayItem *>(mContent->GetFit()) : nullptr;
    ZSmartToolBox *anchor = annotation ? annotation->GetAnchorBox() : nullptr;
    if (keepOut.isEmpty() || !anchor || !fit || !fit->GetCurveFitSuccesful() || fit->GetCountOfParameters() < 2)
        return;
    const ZLinearAxis *xAxis = annotation->GetIndependentAxis();
    const ZLinearAxis *yAxis = annotation->GetAnchorAxis() ? annotation->GetAnchorAxis() : annotation->GetBoxAxis();
    if (!xAxis || !yAxis)
        return;
    // The leader runs from the box's centre (its part inside the box is not drawn) to the anchor.
    const QRectF avoid = keepOut.adjusted(-InsetGap, -InsetGap, InsetGap, InsetGap);
    const QRectF box = mMainBox->geometry();
    const QPointF from = box.center();
    const QPointF wanted = anchor->geometry().center();
    if (!SegmentMeetsRect(QLineF(from, wanted), avoid))
        return;
    // The point of the line nearest the wanted one that the leader reaches round the inset, and
    // inside the plot and outside the box.
    const double m = fit->GetParameterValue(0), b = fit->GetParameterValue(1);
    const double x0 = xAxis->GetUnitMinimum(), x1 = xAxis->GetUnitMaximum();
    const QRectF inside = plot.adjusted(CornerGap, CornerGap, -CornerGap, -CornerGap);
    std::optional<QPointF> best;
    double bestDistance = 0;
    for (int i = 1; i < LeaderCandidates; ++i) {
        const double x = x0 + (x1 - x0) * i / LeaderCandidates, y = m * x + b;
        const QPointF pixel(xAxis->ValueToPixel(x), yAxis->ValueToPixel(y));
        if (!std::isfinite(pixel.x()) || !std::isfinite(pixel.y()) || !inside.contains(pixel) ||
            box.contains(pixel) || SegmentMeetsRect(QLineF(from, pixel), avoid))
            continue;
        const double distance = QLineF(pixel, wanted).length();
        if (!best || distance < bestDistance) {
            best = QPointF(x, y);
            bestDistance = distance;
        }
    }
    if (best)
        annotation->SetAnchorCenterPositionInUnitSpace(*best, true, false);
}

void SpectrometerLinearFitAnnotation::SlotUpdateSize() {
    if (mContent && mContent->isVisible())
        FitBoxToContent();
}

void SpectrometerLinearFitAnnotation::SetAnnotationVisible(bool show) {
    setVisible(show);
    if (mContent)
        mContent->setVisible(show);
    if (mMainBox)
        mMainBox->setVisible(show);
    if (ZAttachableAnnotation *annotation = GetAnnotation()) {
        if (show)
            annotation->ShowAll();
        else
            annotation->HideAll();
    }
}

void SpectrometerLinearFitAnnotation::RefreshContent() {
    if (mContent)
        mContent->RefreshAll();
}

void SpectrometerLinearFitAnnotation::UpdateAnchorForStatus(int status) {
    if (!mContent || !mContent->GetFit() || status < 0 || status > 3)
        return;
    auto *item = dynamic_cast<ZCurveFitDisplayItem *>(mContent->GetFit());
    if (item && GetAnnotation()) {
        GetAnnotation()->SetAnchorCenterPositionInUnitSpace(item->GetPreferredAnchorPointInUnitSpace(), true, true);
        PlaceClearOfData();
        // The line moved: the inset and the other boxes keep off it too. A fit run again to the
        // same line asks nothing: placing may touch the axes, and the axes the fit.
        const QLineF line = DrawnLine();
        if (line != mPlacedLine)
            if (auto *plot = dynamic_cast<SpectrometerPlotArea *>(GetAnnotation()->GetPlotArea()))
                if (SpectrometerLineGraph *graph = plot->GetOwningGraph()) {
                    mPlacedLine = line;
                    graph->RequestPlacement();
                }
    }
}

QLineF SpectrometerLinearFitAnnotation::DrawnLine() const {
    auto *item = mContent ? dynamic_cast<ZCurveFitDisplayItem *>(mContent->GetFit()) : nullptr;
    return item && item->GetCurveFitSuccesful() && item->GetCountOfParameters() >= 2
               ? QLineF(item->GetParameterValue(0), item->GetParameterValue(1), 0, 0)
               : QLineF();
}

void SpectrometerLinearFitAnnotation::NotePlacement() {
    // A placement asked for with the line drawn may run while the fit runs again (new data, the
    // lock): it then places round no line, and the fit ending on the same line must ask again.
    mPlacedLine = DrawnLine();
}

void SpectrometerLinearFitAnnotation::SetNameFont(const QFont &font) {
    if (mContent)
        mContent->SetNameFont(font);
}

void SpectrometerLinearFitAnnotation::SetExpressionFont(const QFont &font) {
    if (mContent)
        mContent->SetExpressionFont(font);
}

void SpectrometerLinearFitAnnotation::SetParameterFont(const QFont &font) {
    if (mContent)
        mContent->SetParameterFont(font);
}

void SpectrometerLinearFitAnnotation::DetachFromFit() {
    if (mContent)
        mContent->DetachFromFit();
}

void SpectrometerLinearFitAnnotation::SaveAttributes(QDomElement &element) {
    if (ZAttachableAnnotation *annotation = GetAnnotation())
        annotation->SaveAttributes(element);
}

void SpectrometerLinearFitAnnotation::RestoreAttributes(QDomElement &element) {
    if (ZAttachableAnnotation *annotation = GetAnnotation())
        annotation->RestoreAttributes(element);
}

SpectrometerLinearFitContentWidget *SpectrometerLinearFitAnnotation::GetContent() const { return mContent.data(); }
