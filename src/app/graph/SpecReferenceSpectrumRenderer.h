#pragma once

#include "app/graph/SpecSingleValueRenderer.h"

// An element's reference line spectrum: one bar per line at its wavelength, rising from the level
// of zero on the vertical axis (from the bottom when zero lies below it) by the line's relative
// intensity over the data area's height. Not part of the data range. GUI thread only.
class SpecReferenceSpectrumRenderer : public SpecMultiValueRenderer {
    Q_OBJECT
public:
    using SpecMultiValueRenderer::SpecMultiValueRenderer;
    ~SpecReferenceSpectrumRenderer() override;

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    // Bars at the first and last line are 3 px wide around their column.
    QRectF boundingRect() const override { return ZSingleValueRenderer::boundingRect().adjusted(-2, -2, 2, 2); }
};
