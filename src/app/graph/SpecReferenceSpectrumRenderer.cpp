/*
 * Draws the stored pairs as vertical bars, taking x for the position and y as a fraction of the
 * height above the zero level. The pairs and their x range come from the base class's loading
 * methods; the vertical axis supplies just the level where the bars start, not their scale.
 */
#include "app/graph/SpecReferenceSpectrumRenderer.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

SpecReferenceSpectrumRenderer::~SpecReferenceSpectrumRenderer() = default;

void SpecReferenceSpectrumRenderer::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    ZLinearAxis *horizontal = GetControllingAxis();
    ZPlotArea *plotArea = GetPlotArea();
    ZLinearAxis *vertical = plotArea ? plotArea->GetDependentAxis(ZAxisUsage::NearSide, 0) : nullptr;
    if (!horizontal || !horizontal->IsHorizontal() || !vertical)
        return;
    const double minimum = vertical->GetUnitMinimum(), maximum = vertical->GetUnitMaximum();
    // Equal limits would divide by zero below, and with a maximum of zero or less the zero level
    // leaves no room above it for bars.
    if (minimum == maximum || maximum <= 0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBackgroundMode(Qt::TransparentMode);
    painter->setBrush(Qt::NoBrush);
    const double W = size().width(), H = size().height();
    QColor colour = GetEffectiveColor();
    colour.setAlpha(std::clamp(static_cast<int>(GetOpacity() * 200), 0, 255));
    const double h = H - 2;
    // From the level of zero, or from the bottom edge when zero lies below the axis.
    const double base = minimum > 0 ? h + 1 : (h + 1) - (0 - minimum) * h / (maximum - minimum);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(colour, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const double xRange = mXMaximum - mXMinimum;
    for (int i = 0; i < mXValues.size(); ++i) {
        const double px = xRange == 0 ? 0.0 : (mXValues.at(i) - mXMinimum) * W / xRange;
        // An intensity of 1 reaches pixel 1 whatever the base. From base 76, 0.5 gives 76 - 37.5 =
        // 38.5, truncated to 38.
        const double top = base - mYValues.at(i) * (base - 1);
        painter->drawLine(QPoint(int(std::trunc(px)), int(std::trunc(top))),
                          QPoint(int(std::trunc(px)), int(std::trunc(base))));
    }
    painter->restore();
}
