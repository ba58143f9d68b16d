#pragma once

#include "gui/graph/ZGraphVisualLayerer.h"
#include "gui/renderers/ZSingleValueRenderer.h"

#include "data/core/ZDataToken.h"

#include <QVector>

// What a wavelength marker reads of the spectrum curve that owns it: the curve's place among the
// curves of its render set (labels of several curves stack downward by it) and the curve's colour.
class ISpecMarkerOwner {
public:
    virtual ~ISpecMarkerOwner() = default;
    virtual int GetIndexInRenderSet() const = 0;
    virtual QColor GetMarkerBaseColor() const = 0;
};

// The wavelength marker: a vertical line at one value of the horizontal axis with a filled arrow
// and a boxed label "value unit" (or a text given instead of the value). The plot area owns one
// for the chosen wavelength; every spectrum curve owns one in its own colour. Drawn in the visual
// layer of the spectrum curves. GUI thread only.
class SpecSingleValueRenderer : public ZSingleValueRenderer, public ZGraphVisualLayeringManagedElement {
    Q_OBJECT
public:
    // Visual layer shared with the spectrum curves.
    static constexpr int kVisualLayerType = 3;
    enum LabelSide { LabelRight = 3, LabelLeft = 4 };

    SpecSingleValueRenderer(QGraphicsWidget *parent, ZTwoDimensionDataRender *owner, ZLinearAxis *axis,
                            ZPlotArea *plotArea, QString name, double opacity, ZDataValue value,
                            ZData::UnitType::Enum unit, ZDataValueRole role, QColor colour, QFont font,
                            ZGraphVisualLayerer *layerer);
    ~SpecSingleValueRenderer() override;

    void SetMarkerValue(const ZDataValue &value);
    ZDataValue GetMarkerValue() const { return mMarkerValue; }
    // A non-empty text is shown instead of the formatted value.
    void SetValueText(const QString &text);
    QString GetValueText() const { return mValueText; }
    QString GetLabel() const { return mLabel; }
    ZData::UnitType::Enum GetMarkerUnit() const { return mMarkerUnit; }
    // The side chosen by the last paint.
    int GetLabelSide() const { return mLabelSide; }
    // The boxed label with its arrow, in item coordinates, where the last paint put them: what a
    // box placed on the graph must not cover.
    QRectF GetLabelRect() const;
    ZGraphVisualLayerer *GetConstructionLayerer() const { return mLayererGiven; }

    // The curve whose index and colour the marker draws with; null for the plot area's marker.
    void SetMarkerOwner(ISpecMarkerOwner *owner) { mMarkerOwner = owner; }
    ISpecMarkerOwner *GetMarkerOwner() const { return mMarkerOwner; }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    // The label lies beside the widget, left or right of the line: the area it may paint grows by it.
    QRectF boundingRect() const override;
    void UpdateValueAnnotation() override;
    ZGraphVisualLayeredItem GetGraphVisualLayeredItem() override;

    // A usable number: kind neither empty nor imaginary, none of the top four flag bits, not NaN.
    static bool IsUsableValue(const ZDataValue &value);

private:
    KBW_ArrowHead mMarkerArrow{7.0, 25.0, 9.0, 3.0, 5.0};
    ZDataValue mMarkerValue;
    QString mValueText;
    ZData::UnitType::Enum mMarkerUnit = ZData::UnitType::None;
    QString mLabel;
    QSizeF mLabelSize;
    int mLabelSide = LabelRight;
    ZGraphVisualLayerer *mLayererGiven = nullptr; // looks only
    ISpecMarkerOwner *mMarkerOwner = nullptr;     // looks only; the curve outlives its marker
};

// Many (x, y) pairs on the horizontal axis, read from one or two data sets; stretched over their x
// range. Draws nothing itself: the reference-spectrum and colour-coded point renderers draw the pairs.
class SpecMultiValueRenderer : public SpecSingleValueRenderer {
    Q_OBJECT
public:
    using SpecSingleValueRenderer::SpecSingleValueRenderer;
    ~SpecMultiValueRenderer() override;

    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}
    QRectF boundingRect() const override { return ZSingleValueRenderer::boundingRect(); }
    void UpdateGeometry() override;
    virtual bool SetValues(const QVector<ZDataValue> &xs, const QVector<ZDataValue> &ys);
    virtual bool SetValuesFromData(const ZDataToken &token);
    virtual bool SetValuesFromTwoData(const ZDataToken &xToken, const ZDataToken &yToken);
    virtual bool SetValuesWithReference(const ZDataToken &, const ZDataToken &, const ZDataToken &) { return false; }
    virtual void ClearValues();
    virtual bool IsColorCoded() const { return false; }
    virtual void SetColorCodingEnabled(bool) {}
    virtual void SetColorCodingLine(bool, double, double) {}
    virtual int GetValues(QVector<double> &, QVector<double> &) { return 0; }
    virtual int GetValueRanges(double &, double &, double &, double &) { return 0; }

    double GetXMinimum() const { return mXMinimum; }
    double GetXMaximum() const { return mXMaximum; }
    const QVector<double> &GetXValues() const { return mXValues; }
    const QVector<double> &GetYValues() const { return mYValues; }
    // The row of the data each point was read from (unusable rows have no point).
    const QVector<int> &GetSourceRows() const { return mSourceRows; }

protected:
    double mXMinimum = ZData::RealNumber(GetMarkerValue());
    double mXMaximum = ZData::RealNumber(GetMarkerValue());
    QVector<double> mXValues;
    QVector<double> mYValues;
    QVector<int> mSourceRows;
};
