/*
 * Places items on the horizontal axis by value: a single marker with line, arrow and boxed label,
 * and a base for items holding many points. For the marker, UpdateValueAnnotation() builds and
 * measures the label, and paint() chooses its side and stacking height, which GetLabelRect() later
 * repeats for callers. For many points, the loading methods all end in the virtual SetValues(),
 * which filters the rows, records their range and has UpdateGeometry() stretch the item over it.
 */
#include "app/graph/SpecSingleValueRenderer.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"

#include "base/locale/ZResourceManager.h"
#include "data/core/IRepository.h"
#include "data/storage/IDataRead.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/ZUnitManager.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr unsigned STR_FORMAT_SOLUTION_WAVELENGTH_AND_UNIT_LABEL = 11088;

// Offsets of the drawing, in pixels: the first arrow tip from the top, the label box above the
// tip, the gap between stacked labels and the room kept right of a label.
constexpr double kFirstArrowTip = 18;
constexpr double kLabelAboveTip = 10;
constexpr double kStackGap = 3;
constexpr double kRightMargin = 6;

// Width 0 is Qt's cosmetic pen: one device pixel wide whatever the view's scale.
QPen ThinPen(const QColor &colour) {
    return QPen(colour, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

SpecSingleValueRenderer::SpecSingleValueRenderer(QGraphicsWidget *parent, ZTwoDimensionDataRender *owner,
                                                 ZLinearAxis *axis, ZPlotArea *plotArea, QString name,
                                                 double opacity, ZDataValue value, ZData::UnitType::Enum unit,
                                                 ZDataValueRole role, QColor colour, QFont font,
                                                 ZGraphVisualLayerer *layerer)
    : ZSingleValueRenderer(parent, owner, axis, plotArea, std::move(name), value, unit, role, colour, opacity,
                           std::move(font))
    , mMarkerValue(value)
    , mLayererGiven(layerer) {
    // The axis's unit takes the place of the one passed in; without an axis the marker has no
    // unit.
    mMarkerUnit = axis ? axis->GetAxisUnitOfMeasure() : ZData::UnitType::None;
    SetUnitOfMeasure(mMarkerUnit);
    mShowUnits = true;
    // Virtual calls in a constructor stop at this class, so a SpecMultiValueRenderer under
    // construction also gets the single-value label and geometry. Its own UpdateGeometry() takes
    // effect once points are set.
    UpdateValueAnnotation();
    UpdateGeometry();
    if (layerer) {
        SetLayerer(layerer);
        layerer->RaiseToTopOfVisualLayer(this);
    }
}

SpecSingleValueRenderer::~SpecSingleValueRenderer() {
    // The layerer was handed a pointer to this item, so the item takes itself out before that
    // pointer goes stale.
    if (ZGraphVisualLayerer *layerer = GetLayerer())
        layerer->RemoveGraphVisualLayeredElement(this);
}

bool SpecSingleValueRenderer::IsUsableValue(const ZDataValue &value) {
    const unsigned kind = value.GetKind();
    return kind != ZData::DataValueKind::Empty && kind != ZData::DataValueKind::Imaginary &&
           value.GetFlags() <= 0x0FFFFFFFu && !std::isnan(value.GetNumber());
}

void SpecSingleValueRenderer::SetMarkerValue(const ZDataValue &value) {
    // The label is formatted from this copy, so it is stored before the base class is told and the
    // two must be kept equal.
    mMarkerValue = value;
    SetValue(value);
}

void SpecSingleValueRenderer::SetValueText(const QString &text) {
    mValueText = text;
    // The label must be rebuilt and measured again before the geometry and the repaint. An empty
    // text brings the formatted value back.
    UpdateValueAnnotation();
    UpdateGeometry();
    update();
}

void SpecSingleValueRenderer::UpdateValueAnnotation() {
    const double x = ZData::RealNumber(mMarkerValue);
    const QString text = mValueText.isEmpty() ? ZNumberFormatter(GetNumberFormatter()).GetTextualRepresentation(x)
                                              : mValueText;
    // Without units the previous label and its measured size stay as they are.
    if (!mShowUnits)
        return;
    mMarkerUnit = mUnit;
    // The datasheet catalogue names units in the user's language.
    const ZData::IUnitCatalogue *units = ZUnitManager::GetUnitCatalogue();
    const QString unitName = units ? units->GetLocalizedUnitName(mUnit) : QString();
    mLabel = ZResourceManager::sInstance.LoadStringResource(STR_FORMAT_SOLUTION_WAVELENGTH_AND_UNIT_LABEL)
                 .arg(text, unitName);
    // Qt must hear of the change before it happens, and boundingRect() depends on mLabelSize.
    // Called later, the scene would keep the old area in its index and could leave traces of a
    // longer label.
    prepareGeometryChange();
    mLabelSize = MeasureText(mLabel).size();
    SetLabelText(mLabel);
}

QRectF SpecSingleValueRenderer::boundingRect() const {
    // Room is added on both sides because the label's side is decided later, in paint().
    const double reach = mLabelSize.width() + mMarkerArrow.GetLength() + 2;
    return ZSingleValueRenderer::boundingRect().adjusted(-reach, 0, reach, 0);
}

// Repeats the placement arithmetic of paint(), so the two must change together. The line's column
// is found in item units here, so under a scaled view it can differ from the painted one by a
// fraction of a pixel or more.
QRectF SpecSingleValueRenderer::GetLabelRect() const {
    if (mLabel.isEmpty())
        return QRectF();
    // A marker without an owner, or whose owner reports a negative index, takes the top place.
    const int index = mMarkerOwner ? std::max(0, mMarkerOwner->GetIndexInRenderSet()) : 0;
    const QRectF measured = MeasureText(mLabel);
    const double w = measured.width(), h = measured.height();
    const double lineX = std::trunc((size().width() - 2) + 1);
    const double arrowLength = mMarkerArrow.GetLength();
    const double tipY = kFirstArrowTip + index * (h + kStackGap);
    const double left = mLabelSide == LabelRight ? lineX : lineX - (w + arrowLength);
    // The height covers whichever reaches lower, the text box or the lower half of the arrow head.
    return QRectF(left, tipY - kLabelAboveTip, w + arrowLength, std::max(h, kLabelAboveTip + mMarkerArrow.GetHalfWidth()));
}

ZGraphVisualLayeredItem SpecSingleValueRenderer::GetGraphVisualLayeredItem() {
    return {kVisualLayerType, this};
}

void SpecSingleValueRenderer::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    const int index = mMarkerOwner ? std::max(0, mMarkerOwner->GetIndexInRenderSet()) : 0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setFont(GetLabelFont());
    const QRectF measured = MeasureText(mLabel);
    const double w = measured.width(), h = measured.height();
    const double W = size().width(), H = size().height();

    const QColor marker = mMarkerOwner ? mMarkerOwner->GetMarkerBaseColor() : GetEffectiveColor();
    const QColor fill(Qt::white);
    QColor outline = marker;
    outline.setAlpha(std::clamp(static_cast<int>(GetOpacity() * 200), 0, 255));

    ZPlotArea *plotArea = GetPlotArea();
    const double limit = plotArea && plotArea->GetDataArea() ? plotArea->GetDataArea()->geometry().width() : 0.0;
    const double x0 = (W - 2) + 1;
    const double arrowLength = mMarkerArrow.GetLength();
    // The label goes left when it would pass the data area's right edge. With the item at 0, the
    // line at 350, a label of 40 and an arrow of 10, the sum with the margin is 406, too much for
    // an area 400 wide. The choice is kept for GetLabelRect().
    mLabelSide = w + x0 + arrowLength + pos().x() + kRightMargin > limit ? LabelLeft : LabelRight;

    ZLinearAxis *axis = GetControllingAxis();
    if (!axis || !axis->IsHorizontal()) {
        painter->restore();
        return;
    }
    // The widget ends at the value's pixel, which is seldom whole: the line goes into the device
    // column that holds the value, and arrow and label follow it. The view may scale the scene
    // to fit: a column found in item units would stand a pixel or two beside the value.
    double lineX = std::trunc(x0);
    const QTransform device = painter->deviceTransform();
    // Rotated, sheared or mirrored views keep the truncated item column, since the formula below
    // holds for plain scaling and shifting alone.
    if (device.type() <= QTransform::TxScale && device.m11() > 0) {
        const double value = W * device.m11() + device.dx();
        // At scale 1.5 with no offset, a width of 101 puts the value at device 151.5. The line is
        // aimed at 151.25, which is 100.83 in item units; the quarter pixel keeps rounding from
        // slipping into column 150.
        lineX = (std::floor(value) + 0.25 - device.dx()) / device.m11();
    }
    // With labels 16 high, the tips of indices 0, 1 and 2 lie at 18, 37 and 56.
    const double tipY = kFirstArrowTip + index * (h + kStackGap);
    mMarkerArrow.DrawArrowHead(*painter, QPointF(lineX, tipY), mLabelSide == LabelRight ? -90 : 90, outline, marker);

    // The arrow's slanted edges want smoothing, but it would blur the line and the box frame over
    // two pixel columns.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(ThinPen(Qt::black));
    painter->drawLine(QPointF(lineX, 1), QPointF(lineX, std::trunc((H - 2) + 1)));

    // The box starts one arrow length away from the line, leaving the gap that the arrow head
    // fills.
    const double boxX = mLabelSide == LabelRight ? lineX + arrowLength : lineX - (w + arrowLength);
    const QRectF box(boxX, tipY - kLabelAboveTip, w, h);
    painter->setPen(ThinPen(marker));
    painter->setBrush(fill);
    painter->drawRect(box);
    painter->setPen(ThinPen(Qt::black));
    painter->drawText(box, Qt::AlignLeft, mLabel);
    painter->restore();
}

// ---- many values ----

SpecMultiValueRenderer::~SpecMultiValueRenderer() = default;

bool SpecMultiValueRenderer::SetValues(const QVector<ZDataValue> &xs, const QVector<ZDataValue> &ys) {
    // Empty input is refused before anything is touched, so the former points survive a false
    // result.
    if (xs.isEmpty() || ys.isEmpty())
        return false;
    mXValues.resize(0);
    mYValues.resize(0);
    mSourceRows.resize(0);
    // Surplus entries of the longer list are ignored.
    const int n = std::min(xs.size(), ys.size());
    bool first = true;
    for (int i = 0; i < n; ++i) {
        // Skipping bad rows here also protects the range: a NaN taken as the first x would stay as
        // minimum and maximum, because comparisons with it are false. If row 1 of three is
        // unusable, the source rows become 0 and 2.
        if (!IsUsableValue(xs.at(i)) || !IsUsableValue(ys.at(i)))
            continue;
        const double x = xs.at(i).GetNumber();
        if (first) {
            mXMinimum = mXMaximum = x;
            first = false;
        } else if (x < mXMinimum) {
            mXMinimum = x;
        } else if (x > mXMaximum) {
            mXMaximum = x;
        }
        mXValues.append(x);
        mYValues.append(ys.at(i).GetNumber());
        mSourceRows.append(i);
    }
    UpdateGeometry();
    // True even when no row was usable. The point lists are then empty, while the x range and the
    // geometry keep their former values.
    return true;
}

bool SpecMultiValueRenderer::SetValuesFromData(const ZDataToken &token) {
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataRead *data = repository ? repository->GetDataFromToken(token) : nullptr;
    if (!data)
        return false;
    unsigned n = data->GetDataSize(), m = n;
    QVector<ZDataValue> xs, ys;
    // Here x is the data set's independent variable, while SetValuesFromTwoData() takes the
    // measured values of both sets and pairs them by row index.
    data->GetIndependentDataRangeAtIndex(0, n, xs);
    data->GetDataRangeAtIndex(0, m, ys);
    return SetValues(xs, ys);
}

bool SpecMultiValueRenderer::SetValuesFromTwoData(const ZDataToken &xToken, const ZDataToken &yToken) {
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataRead *xData = repository ? repository->GetDataFromToken(xToken) : nullptr;
    ZData::IDataRead *yData = repository ? repository->GetDataFromToken(yToken) : nullptr;
    if (!xData || !yData)
        return false;
    unsigned n = std::min(xData->GetDataSize(), yData->GetDataSize());
    if (n == 0)
        return false;
    unsigned m = n;
    QVector<ZDataValue> xs, ys;
    xData->GetDataRangeAtIndex(0, n, xs);
    yData->GetDataRangeAtIndex(0, m, ys);
    // Being virtual, this call reaches a derived class's override, which can refresh what it
    // derives from the points.
    return SetValues(xs, ys);
}

// Neither geometry nor display is updated here; a derived class that draws the points must ask for
// the repaint itself.
void SpecMultiValueRenderer::ClearValues() {
    mXValues.clear();
    mYValues.clear();
    mSourceRows.clear();
    mXMinimum = mXMaximum = 0;
}

void SpecMultiValueRenderer::UpdateGeometry() {
    ZLinearAxis *axis = GetControllingAxis();
    ZPlotArea *plotArea = GetPlotArea();
    // Without an axis, a data area or points there is nothing to measure, and the last geometry
    // stands.
    if (!axis || !plotArea || !plotArea->GetDataArea() || mXValues.isEmpty())
        return;
    const double x1 = axis->ValueToPixel(mXMinimum), x2 = axis->ValueToPixel(mXMaximum);
    const QGraphicsWidget *parent = parentWidget();
    // Derived painters spread the points linearly over this width, so it must match mXMinimum and
    // mXMaximum. A single point gives width 0 at its own pixel, and the height follows the parent
    // when there is one.
    setGeometry(QRectF(x1, 0, x2 - x1, parent ? parent->size().height() : size().height()));
}
