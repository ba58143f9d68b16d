#include "app/graphtools/SpectrometerLinearFitAnnotation.h"

#include "app/graph/SpecSingleValueRenderer.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graphtools/SpectrometerLinearFitContentWidget.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/renderers/ZCurveFitDisplayItem.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/core/ZDataValue.h"

#include <QGraphicsLinearLayout>

#include <algorithm>
#include <cmath>

namespace {

// Half the size of a point's symbol and a little room: a box this close hides part of it.
constexpr double PointReach = 7.0;
// The gap kept between a box in a corner and the plot's edges.
constexpr double CornerGap = 4.0;

bool CoversPoint(const QRectF &box, const QVector<QPointF> &points) {
    const QRectF reach = box.adjusted(-PointReach, -PointReach, PointReach, PointReach);
    return std::any_of(points.cbegin(), points.cend(), [&](const QPointF &p) { return reach.contains(p); });
}

// Room kept between the leader or the box and the live-scan inset.
constexpr double InsetGap = 3.0;
// Points of the fitted line tried for a leader that must go round the inset.
constexpr int LeaderCandidates = 64;

// Whether the line, taken as unbounded in x, passes through the box.
bool CrossesLine(const QRectF &box, const QLineF &line) {
    if (line.isNull() || line.dx() == 0.0)
        return false;
    const double slope = line.dy() / line.dx();
    const double atLeft = line.y1() + (box.left() - line.x1()) * slope;
    const double atRight = line.y1() + (box.right() - line.x1()) * slope;
    return std::max(atLeft, atRight) >= box.top() && std::min(atLeft, atRight) <= box.bottom();
}

} // namespace

bool SpectrometerLinearFitAnnotation::SegmentMeetsRect(const QLineF &segment, const QRectF &rect) {
    if (rect.isEmpty())
        return false;
    if (rect.contains(segment.p1()) || rect.contains(segment.p2()))
        return true;
    const QLineF edges[] = {{rect.topLeft(), rect.topRight()},
                            {rect.topRight(), rect.bottomRight()},
                            {rect.bottomRight(), rect.bottomLeft()},
                            {rect.bottomLeft(), rect.topLeft()}};
    QPointF at;
    return std::any_of(std::begin(edges), std::end(edges), [&](const QLineF &edge) {
        return segment.intersects(edge, &at) == QLineF::BoundedIntersection;
    });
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

std::optional<QPointF> SpectrometerLinearFitAnnotation::FindClearCorner(const QRectF &plot, const QSizeF &box,
                                                                       const QVector<QPointF> &points,
                                                                       const QLineF &line, const QRectF &keepOut) {
    const double left = plot.left() + CornerGap, top = plot.top() + CornerGap;
    const double right = plot.right() - CornerGap - box.width(), bottom = plot.bottom() - CornerGap - box.height();
    if (right < left || bottom < top)
        return std::nullopt;  // the box does not fit the plot: no corner holds it
    const QPointF corners[] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    std::optional<QPointF> crossed;
    for (const QPointF &corner : corners) {
        const QRectF at(corner, box);
        if (CoversPoint(at, points))
            continue;
        if (!keepOut.isEmpty() && at.adjusted(-InsetGap, -InsetGap, InsetGap, InsetGap).intersects(keepOut))
            continue;
        if (!CrossesLine(at, line))
            return corner;
        if (!crossed)
            crossed = corner;
    }
    return crossed;
}

void SpectrometerLinearFitAnnotation::PlaceClearOfData() {
    ZAttachableAnnotation *annotation = GetAnnotation();
    auto *fit = mContent ? dynamic_cast<ZCurveFitDisplayItem *>(mContent->GetFit()) : nullptr;
    if (!annotation || !mMainBox || !fit || !mMainBox->isVisible())
        return;
    const ZLinearAxis *xAxis = annotation->GetIndependentAxis();
    const ZLinearAxis *yAxis = annotation->GetBoxAxis();
    if (!xAxis || !yAxis)
        return;
    QVector<QPointF> points;
    const auto add = [&](double x, double y) {
        const QPointF pixel(xAxis->ValueToPixel(x), yAxis->ValueToPixel(y));
        if (std::isfinite(pixel.x()) && std::isfinite(pixel.y()))
            points.append(pixel);
    };
    // The curve's own points, then the unknowns drawn over the plot.
    if (ZData::IDataBundle2D *input = fit->GetInputBundle()) {
        const unsigned count = input->GetAlignedDataSize();
        for (unsigned i = 0; i < count; ++i) {
            ZDataValue x, y;
            if (input->GetDataPoint(i, x, y) == ZData::DataError::NoError && !x.IsEmpty() && !y.IsEmpty())
                add(x.GetNumber(), y.GetNumber());
        }
    }
    if (auto *plot = dynamic_cast<SpectrometerPlotArea *>(annotation->GetPlotArea())) {
        if (SpecMultiValueRenderer *overlay = plot->GetOverlay(); overlay && overlay->isVisible()) {
            QVector<double> xs, ys;
            overlay->GetValues(xs, ys);
            for (int i = 0; i < std::min(xs.size(), ys.size()); ++i)
                add(xs.at(i), ys.at(i));
        }
    }
    const QRectF box = mMainBox->geometry();
    const QRectF inset = InsetRect();
    const QRectF plot = annotation->GetPlotRect();
    const bool overInset = !inset.isEmpty() && box.adjusted(-InsetGap, -InsetGap, InsetGap, InsetGap).intersects(inset);
    if (CoversPoint(box, points) || overInset) {
        QLineF line;
        if (fit->GetCurveFitSuccesful() && fit->GetCountOfParameters() >= 2) {
            const double m = fit->GetParameterValue(0), b = fit->GetParameterValue(1);
            const double x0 = xAxis->GetUnitMinimum(), x1 = xAxis->GetUnitMaximum();
            line = QLineF(xAxis->ValueToPixel(x0), yAxis->ValueToPixel(m * x0 + b), xAxis->ValueToPixel(x1),
                          yAxis->ValueToPixel(m * x1 + b));
        }
        if (const std::optional<QPointF> corner = FindClearCorner(plot, box.size(), points, line, inset))
            annotation->SetBoxPosition(*corner);
    }
    RouteLeaderAround(inset, plot);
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
    }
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
