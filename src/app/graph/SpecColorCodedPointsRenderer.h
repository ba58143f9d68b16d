#pragma once

#include "app/graph/SpecSingleValueRenderer.h"

#include <QVector>

// The unknown-concentration points of the Concentration page, each drawn by how far it lies off
// the solution run's calibration line y = slope × x + intercept: a green circle when close, a
// yellow square when fair, a red X otherwise. Nothing shows until colour coding is switched on
// with a line. GUI thread only.
class SpecColorCodedPointsRenderer : public SpecMultiValueRenderer {
    Q_OBJECT
public:
    using SpecMultiValueRenderer::SpecMultiValueRenderer;
    ~SpecColorCodedPointsRenderer() override;

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    // Symbols at the first and last point reach half their size beyond the widget.
    QRectF boundingRect() const override { return ZSingleValueRenderer::boundingRect().adjusted(-6, -6, 6, 6); }
    bool SetValues(const QVector<ZDataValue> &xs, const QVector<ZDataValue> &ys) override;
    bool SetValuesFromTwoData(const ZDataToken &xToken, const ZDataToken &yToken) override;
    // The points from x and y; each is compared by the reference value of its own source row.
    bool SetValuesWithReference(const ZDataToken &xToken, const ZDataToken &yToken,
                                const ZDataToken &referenceToken) override;
    void ClearValues() override;
    bool IsColorCoded() const override { return true; }
    void SetColorCodingEnabled(bool enabled) override { mColorCoding = enabled; }
    void SetColorCodingLine(bool enabled, double slope, double intercept) override;
    int GetValues(QVector<double> &xs, QVector<double> &ys) override;
    int GetValueRanges(double &xMinimum, double &xMaximum, double &yMinimum, double &yMaximum) override;

    bool GetColorCodingEnabled() const { return mColorCoding; }
    double GetSlope() const { return mSlope; }
    double GetIntercept() const { return mIntercept; }
    const QVector<double> &GetReferenceValues() const { return mReferenceValues; }
    const QVector<double> &GetErrors() const { return mErrors; }
    // Always true; the errors follow when there are points and colour coding is on.
    bool SetSlopeAndIntercept(double slope, double intercept);
    void ComputeErrors();
    // One 10 × 10 symbol centred on the pixel; its kind and colour by the error.
    void DrawErrorPoint(QPainter &painter, double x, double y, double error) const;

    // The symbol for an error: 0 circle, 1 square, 2 X mark; the fill colour of circle and square.
    static int ErrorSymbol(bool slopeIsZero, double error, QColor &fill);

private:
    bool mColorCoding = false;
    double mSlope = 1.0;
    double mIntercept = 0.0;
    QVector<double> mReferenceValues; // one per point, or empty
    QVector<double> mErrors;          // one per point; empty: nothing to draw
};
