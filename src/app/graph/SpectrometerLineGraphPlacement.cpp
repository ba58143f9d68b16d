// Where the graph's boxes go: what they keep clear of, and the read-outs the program placed moved
// off whatever they cover.
#include "app/graph/SpectrometerLineGraph.h"

#include "app/graph/SpecSingleValueRenderer.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graphtools/SpecCoordinatesTool.h"
#include "app/graphtools/SpecLinearCurveFit.h"
#include "app/graphtools/SpectrometerLinearFitAnnotation.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graphtools/ZAnnotationToolBase.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/renderers/ZCurveFitDisplayItem.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "base/core/IExperimentControl.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/core/ZDataValue.h"

#include <QGraphicsScene>

#include <algorithm>
#include <cmath>

namespace {

// A curve of more points is drawn at every n-th: the grid's cells are coarser than its steps.
constexpr unsigned MostCurvePoints = 4000;
// A curve of at most this many points draws a symbol at each, as standards are.
constexpr unsigned MostSymbols = 200;
// Pixels this far past the plot count as there: a far value must not overflow the painter.
constexpr double FarPixel = 1.0e5;

bool IsPartOf(const QGraphicsItem *item, const QGraphicsItem *placing) {
    for (const QGraphicsItem *at = item; at; at = at->parentItem())
        if (at == placing)
            return true;
    return false;
}

// The annotation of a read-out or a note; none for other tools.
ZAttachableAnnotation *AnnotationOf(ZGraphTool *tool) {
    if (auto *coordinates = dynamic_cast<SpecCoordinatesTool *>(tool))
        return coordinates->GetAnnotation();
    if (auto *note = dynamic_cast<ZAnnotationToolBase *>(tool))
        return note->GetAnnotation();
    return nullptr;
}

// Whether the item is drawn by a live-scan inset: its own marker moves with it, and the inset
// itself is the obstacle.
bool InInset(const QGraphicsItem *item) {
    for (const QGraphicsItem *at = item ? item->parentItem() : nullptr; at; at = at->parentItem())
        if (auto *graph = dynamic_cast<const SpectrometerLineGraph *>(at); graph && graph->IsInsetMode())
            return true;
    return false;
}

bool IsItemShown(const QGraphicsItem *item) {
    return item && item->isVisible() && item->scene();
}

} // namespace

QRectF SpectrometerLineGraph::GetDataAreaInScene() const {
    ZDataArea *area = mPlotArea ? mPlotArea->GetDataArea() : nullptr;
    return area ? area->mapRectToScene(area->rect()) : QRectF();
}

ZSmartToolBox *SpectrometerLineGraph::PlacedBox::Box() const {
    if (!annotation)
        return nullptr;
    return anchor ? annotation->GetAnchorBox() : annotation->GetMainBox();
}

qint64 SpectrometerLineGraph::PlacementAge(QGraphicsItem *box) {
    auto *object = box ? box->toGraphicsObject() : nullptr;
    if (!object)
        return 0;
    // Stamped when the placement first meets the box; the count only grows, on the GUI thread.
    static qint64 stamps = 0;
    const char *const key = "prismPlacementAge";
    const QVariant age = object->property(key);
    if (age.isValid())
        return age.toLongLong();
    object->setProperty(key, ++stamps);
    return stamps;
}

SpecPlacementObstacles SpectrometerLineGraph::CollectPlacementObstacles(const QGraphicsItem *placing,
                                                                        qint64 age) const {
    SpecPlacementObstacles obstacles;
    ZDataArea *area = mPlotArea ? mPlotArea->GetDataArea() : nullptr;
    if (!area || !mXAxis)
        return obstacles;
    const double w = area->size().width(), h = area->size().height();
    const auto toScene = [&](const ZLinearAxis *yAxis, double x, double y, QPointF &out) {
        const double xSpan = mXAxis->GetUnitMaximum() - mXAxis->GetUnitMinimum();
        const double ySpan = yAxis->GetUnitMaximum() - yAxis->GetUnitMinimum();
        if (!(xSpan > 0) || !(ySpan > 0) || !std::isfinite(x) || !std::isfinite(y))
            return false;
        const double px = (x - mXAxis->GetUnitMinimum()) * w / xSpan;
        const double py = h - (y - yAxis->GetUnitMinimum()) * h / ySpan;
        if (!std::isfinite(px) || !std::isfinite(py))
            return false;
        out = area->mapToScene(QPointF(std::clamp(px, -FarPixel, FarPixel), std::clamp(py, -FarPixel, FarPixel)));
        return true;
    };

    // The curves as drawn, broken where a value is missing; the symbols of short ones.
    QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> sets;
    mPlotArea->GetVisibleDataRenderers(sets);
    for (const auto &set : std::as_const(sets))
        for (const ZTwoDimensionDataRendererInputDefinition &entry : set) {
            ZTwoDimensionDataRender *curve = entry.GetDataRenderer();
            ZData::IDataBundle2D *bundle = curve && curve->GetShowRenderer() && curve->isVisible()
                                               ? curve->GetDataBundle()
                                               : nullptr;
            const ZLinearAxis *yAxis = curve ? curve->GetDependentAxis() : nullptr;
            if (!bundle || !yAxis || IsPartOf(curve, placing))
                continue;
            const unsigned count = bundle->GetAlignedDataSize();
            const unsigned step = std::max(1u, count / MostCurvePoints);
            QPolygonF line;
            for (unsigned i = 0; i < count; i += step) {
                ZDataValue x, y;
                QPointF at;
                if (bundle->GetDataPoint(i, x, y) == ZData::DataError::NoError && !x.IsEmpty() && !y.IsEmpty() &&
                    toScene(yAxis, x.GetNumber(), y.GetNumber(), at)) {
                    line << at;
                    if (count <= MostSymbols)
                        obstacles.points << at;
                } else if (!line.isEmpty()) {
                    obstacles.curves << line;
                    line.clear();
                }
            }
            if (!line.isEmpty())
                obstacles.curves << line;

            // The fitted lines, across the plot, and their boxes.
            for (ZCurveFitDisplayItem *fit : curve->GetCurveFits()) {
                auto *linear = dynamic_cast<SpecLinearCurveFit *>(fit);
                if (!linear || !linear->GetEnableCurveFit())
                    continue;
                SpectrometerLinearFitAnnotation *annotation = linear->GetAnnotation();
                ZSmartToolBox *box = annotation && annotation->GetAnnotation()
                                         ? annotation->GetAnnotation()->GetMainBox()
                                         : nullptr;
                if (IsItemShown(box) && !IsPartOf(box, placing) && (box->mPlacedByUser || PlacementAge(box) < age))
                    obstacles.boxes << box->mapRectToScene(box->rect());
                if (!linear->isVisible() || !linear->GetCurveFitSuccesful() || linear->GetCountOfParameters() < 2)
                    continue;
                const double m = linear->GetParameterValue(0), b = linear->GetParameterValue(1);
                const double x0 = mXAxis->GetUnitMinimum(), x1 = mXAxis->GetUnitMaximum();
                QPolygonF fitted;
                for (int k = 0; k <= 16; ++k) {
                    const double x = x0 + (x1 - x0) * k / 16;
                    QPointF at;
                    if (toScene(yAxis, x, m * x + b, at))
                        fitted << at;
                }
                if (!fitted.isEmpty())
                    obstacles.curves << fitted;
            }
        }

    // The unknowns drawn over the plot.
    if (SpecMultiValueRenderer *overlay = mPlotArea->GetOverlay(); IsItemShown(overlay) && mYAxis) {
        QVector<double> xs, ys;
        overlay->GetValues(xs, ys);
        for (int i = 0; i < std::min(xs.size(), ys.size()); ++i) {
            QPointF at;
            if (toScene(mYAxis, xs.at(i), ys.at(i), at))
                obstacles.points << at;
        }
    }

    // The tools' boxes: read-outs with their cursors, and notes. A selection's box lies over the
    // data it selects and is no obstacle.
    for (ZGraphTool *tool : GetTools()) {
        ZAttachableAnnotation *annotation = AnnotationOf(tool);
        if (!annotation || !tool->isVisible())
            continue;
        // A read-out's cursor marks its data point; the read-out or the note itself counts when
        // older than the box placed or the user's.
        const bool readout = dynamic_cast<SpecCoordinatesTool *>(tool) != nullptr;
        ZSmartToolBox *cursor = readout ? annotation->GetMainBox() : nullptr;
        ZSmartToolBox *box = readout ? annotation->GetAnchorBox() : annotation->GetMainBox();
        if (IsItemShown(cursor) && !IsPartOf(cursor, placing))
            obstacles.boxes << cursor->mapRectToScene(cursor->rect());
        if (IsItemShown(box) && !IsPartOf(box, placing) && (box->mPlacedByUser || PlacementAge(box) < age))
            obstacles.boxes << box->mapRectToScene(box->rect());
        if (!readout)
            if (ZSmartToolBox *anchor = annotation->GetAnchorBox(); IsItemShown(anchor) && !IsPartOf(anchor, placing))
                obstacles.boxes << anchor->mapRectToScene(anchor->rect());
    }

    // The marker labels, and the live-scan inset.
    for (QGraphicsItem *item : area->childItems()) {
        if (!IsItemShown(item) || IsPartOf(item, placing))
            continue;
        if (auto *graph = dynamic_cast<SpectrometerLineGraph *>(item); graph && graph->IsInsetMode())
            obstacles.boxes << graph->mapRectToScene(graph->rect());
    }
    if (QGraphicsScene *scene = area->scene())
        for (QGraphicsItem *item : scene->items(GetDataAreaInScene())) {
            auto *marker = dynamic_cast<SpecSingleValueRenderer *>(item);
            if (!marker || dynamic_cast<SpecMultiValueRenderer *>(marker) || !IsItemShown(marker) ||
                !area->isAncestorOf(marker) || InInset(marker))
                continue;
            const QRectF label = marker->GetLabelRect();
            if (!label.isEmpty())
                obstacles.boxes << marker->mapRectToScene(label);
        }
    return obstacles;
}

void SpectrometerLineGraph::PlaceFitBoxesClear() {
    QGraphicsScene *scene = this->scene();
    // Nothing moves under the user's hand: a drag in progress ends where the user lets go; nor
    // while a run records (its points arrive many times a second): the display places the boxes
    // once it stops.
    const ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
    if (!scene || scene->mouseGrabberItem() || GetDataAreaInScene().isEmpty() || (control && control->IsSampling()))
        return;
    QVector<QPair<qint64, PlacedBox>> boxes;
    for (const PlacedBox &placed : GetPlacedBoxes()) {
        if (placed.fit)
            placed.fit->NotePlacement();
        if (ZSmartToolBox *box = placed.Box())
            boxes.append({PlacementAge(box), placed});
    }
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &entry : std::as_const(boxes)) {
        const PlacedBox &placed = entry.second;
        if (!placed.anchor) {
            // A fit's box places itself and routes its leader; a note's the user places.
            if (placed.fit)
                placed.fit->PlaceClearOfData();
            continue;
        }
        PlaceReadout(placed.annotation, entry.first);
    }
}

void SpectrometerLineGraph::PlaceReadout(ZAttachableAnnotation *annotation, qint64 age) {
    // The read-out is the annotation's anchor box; its main box is the cursor.
    ZSmartToolBox *box = annotation->GetAnchorBox();
    ZSmartToolBox *cursor = annotation->GetMainBox();
    QGraphicsItem *parent = box ? box->parentItem() : nullptr;
    SpecCoordinatesTool *coordinates = nullptr;
    for (ZGraphTool *tool : GetTools())
        if (auto *candidate = dynamic_cast<SpecCoordinatesTool *>(tool); candidate && candidate->GetAnnotation() == annotation)
            coordinates = candidate;
    // The box grows to its text after it is placed, and moves with its cursor: each time.
    if (box)
        connect(box, &QGraphicsWidget::geometryChanged, this, &SpectrometerLineGraph::SlotPlaceBoxesClear,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    if (!coordinates || !IsItemShown(box) || !parent || box->mPlacedByUser || !coordinates->isVisible())
        return;
    const SpecBoxPlacement placement(GetDataAreaInScene(), CollectPlacementObstacles(box, age));
    const QRectF at = box->mapRectToScene(box->rect());
    std::optional<QPointF> leaderTo;
    if (IsItemShown(cursor))
        leaderTo = cursor->mapToScene(cursor->rect().center());
    // Where it stands when that is clear, else the clear place nearest, its leader off the boxes
    // where it can be; where no place is clear, it stays.
    std::optional<QPointF> place = placement.Find(at.size(), at.topLeft(), leaderTo);
    if (!place && leaderTo)
        place = placement.Find(at.size(), at.topLeft());
    if (!place || *place == at.topLeft())
        return;
    const QPointF topLeft = parent->mapFromScene(*place);
    annotation->SetAnchorPosition(topLeft);
    coordinates->UpdateVisualControlElementsPosition(int(topLeft.x()), int(topLeft.y()));
}

QVector<SpectrometerLineGraph::PlacedBox> SpectrometerLineGraph::GetPlacedBoxes() const {
    QVector<PlacedBox> boxes;
    for (ZGraphTool *tool : GetTools())
        if (ZAttachableAnnotation *annotation = AnnotationOf(tool))
            boxes.append({annotation, dynamic_cast<SpecCoordinatesTool *>(tool) != nullptr, nullptr});
    if (!mPlotArea)
        return boxes;
    QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> sets;
    mPlotArea->GetCurrentDataRenderers(sets, false);
    for (const auto &set : std::as_const(sets))
        for (const ZTwoDimensionDataRendererInputDefinition &entry : set)
            if (ZTwoDimensionDataRender *curve = entry.GetDataRenderer())
                for (ZCurveFitDisplayItem *fit : curve->GetCurveFits())
                    if (auto *linear = dynamic_cast<SpecLinearCurveFit *>(fit); linear && linear->GetAnnotation())
                        if (ZAttachableAnnotation *annotation = linear->GetAnnotation()->GetAnnotation())
                            boxes.append({annotation, false, linear->GetAnnotation()});
    return boxes;
}
