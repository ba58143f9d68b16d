/*
 * Draws a graph axis, and separately its measurement selector, into PNG images and has Python
 * scripts check the pixels. The fixture registers a measurement named Distance in the repository,
 * and both tests refer to it by its data source ID. Each check renders a scene at one pixel per
 * scene unit, reads the geometry back from the item and passes it to the script as arguments. The
 * script prints "ok" or a list of problems, which the test compares with "ok".
 */
#include "gui/graph/ZDataSelectorGraphicsItem.h"
#include "gui/graph/ZLinearAxis.h"

#include "base/PythonRunner.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "support/FakeUnitCatalogue.h"
#include "support/TestPaths.h"

#include "gui/foundation/FakeAppearance.h"

#include "base/core/ZExperimentUIDManager.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <iostream>

namespace {

// CreateDataBundle2D takes an owner for the bundle; this one supplies the description that the
// interface asks for.
class Holder : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("highlight test"); }
};

// An axis that shows its measurement's name, as the application's axes do.
class SelectorAxis : public ZLinearAxis {
public:
    using ZLinearAxis::ZLinearAxis;
    // Passing this as parent makes the selector a child item of the axis, so it is placed, drawn
    // and deleted along with it.
    ZDataSelectorGraphicsItem *CreateMeasurementSelector() override { return new ZDataSelectorGraphicsItem(this); }
};

// Arguments are the image path, 'h' or 'v', ten numbers, then the label boxes as x,y,w,h joined by
// semicolons. Values map linearly onto the ruler, exactly, as fractions: on a ruler 500 wide from
// x = 0 showing -0.7 to 10.6, the value 2 lies at 2.7 / 11.3 * 500 = 119.5. Vertical positions are
// subtracted from the bottom because y grows downwards. Ticks outside the ruler are dropped first,
// so label i belongs to the i-th tick inside; tick colour and label centre may be off by one
// pixel.
const char *CheckScript = R"(
import sys
from PIL import Image
from fractions import Fraction as F
path, horizontal = sys.argv[1], sys.argv[2] == 'h'
x, y, w, h, lo, hi, first, size, count, tick = map(F, sys.argv[3:13])
boxes = [tuple(map(float, b.split(','))) for b in sys.argv[13].split(';') if b]
image = Image.open(path).convert('RGB')
W, H = image.size
def pixel(v):
    return x + (v - lo) * w / (hi - lo) if horizontal else y + h - (v - lo) * h / (hi - lo)
problems = []
inside = [first + i * size for i in range(int(count))]
inside = [v for v in inside if ((x <= pixel(v) <= x + w) if horizontal else (y <= pixel(v) <= y + h))]
for i, v in enumerate(inside):
    p = float(pixel(v))
    # a tick-coloured (red) pixel within 1 px of the mapped value, inside the tick band
    found = False
    for d in range(-1, 2):
        for t in range(1, int(tick)):
            q = int(round(p)) + d
            xy = (q, int(y) + t) if horizontal else (int(x + w) - 1 - t, q)
            if 0 <= xy[0] < W and 0 <= xy[1] < H:
                r, g, b = image.getpixel(xy)
                if r > 200 and g < 80 and b < 80:
                    found = True
    if not found:
        problems.append(f'no tick at {float(v)} (pixel {p})')
    if i < len(boxes):
        bx, by, bw, bh = boxes[i]
        centre = bx + bw / 2 if horizontal else by + bh / 2
        if abs(centre - p) > 1:
            problems.append(f'label {i} centred at {centre}, tick at {p}')
        lo_edge, hi_edge = (bx, bx + bw) if horizontal else (by, by + bh)
        if lo_edge < float(x if horizontal else y) or hi_edge > float((x + w) if horizontal else (y + h)):
            problems.append(f'label {i} outside the ruler')
        ink = sum(1 for i2 in range(int(bx), int(bx + bw)) for j in range(int(by), int(by + bh))
                  if 0 <= i2 < W and 0 <= j < H and sum(image.getpixel((i2, j))) < 300)
        if ink == 0:
            problems.append(f'label {i} has no text')
if len(boxes) != len(inside):
    problems.append(f'{len(boxes)} labels for {len(inside)} ticks in the ruler')
print('\n'.join(problems) if problems else 'ok')
)";

class AxisScreenshot : public StartedRepositoryTest {
protected:
    void SetUp() override {
        // The base class must run first: the lines below use mRepository.
        StartedRepositoryTest::SetUp();
        mDistance = new ZUserEnteredDataMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                    ZData::DataType::Automatic, ZData::IndependentVariableType::Index,
                                                    false);
        // The metre unit set here is what later appears as "(metres)" in the selector's text.
        mDistance->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, ZData::UnitType::m, true, false);
        mDistance->SetLongName(QStringLiteral("Distance"));
        // Registering the measurement lets the axis and the bundle find it from a token that
        // carries just its ID.
        mRepository->_AddDataSource(mDistance);
        ExperimentUID run;
        mDistance->CreateUEDDataSet(run, QStringLiteral("Run 1"));
    }

    // Renders the axis alone and checks ticks and labels against the values Python maps.
    void Check(bool horizontal, QSizeF size, double minimum, double maximum, const QString &name) {
        QGraphicsScene scene;
        auto *axis = new SelectorAxis(nullptr, nullptr, nullptr, horizontal, true);
        // The scene takes ownership, so an ASSERT that leaves early still frees the axis through
        // the scene's destructor. On the normal path it is deleted explicitly at the end, which
        // also takes it out of the scene.
        scene.addItem(axis);
        // A separate step after construction: during the base constructor a virtual call would not
        // yet reach SelectorAxis's override.
        axis->ConstructionCompleteInitialization();
        // The script recognises a major tick by its red pixels; blue minor ticks cannot be
        // mistaken for one.
        axis->SetMajorGridColor(QColor(255, 0, 0));
        axis->SetMinorGridColor(QColor(0, 0, 255));
        // The script looks for the tick at depths 1 to 7, inside this length.
        axis->SetMajorTickLength(8);
        axis->resize(size);
        axis->ChangeAxisMeasurement(ZDataToken(mDistance->GetDataSourceID(), ZData::NullSetID,
                                               ZData::DataSourceType::UserEnteredData, ZData::UnitType::None));
        // The script maps with the limits read back from the axis, so a refused range would test
        // something other than what was asked for.
        ASSERT_TRUE(axis->SetUnitMinimumAndMaximumValues(minimum, maximum));
        ZDataSelectorGraphicsItem *selector = axis->GetMeasurementSelector();
        ASSERT_NE(selector, nullptr);
        EXPECT_EQ(selector->GetText(), QStringLiteral("Distance (metres)"));
        EXPECT_EQ(axis->GetAxisName(), QStringLiteral("Distance"));
        // Qt turns clockwise for positive angles, so -90 makes the text on a vertical axis read
        // upwards.
        EXPECT_EQ(selector->rotation(), horizontal ? 0 : -90);

        QImage image(size.toSize(), QImage::Format_ARGB32);
        // A new QImage has undefined contents. The white ground also lets the script tell dark
        // text and coloured ticks from empty space.
        image.fill(Qt::white);
        QPainter painter(&image);
        // Source and target rectangles are equal, so one scene unit is one pixel and item
        // coordinates can be used as image coordinates.
        scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
        // Painting has to be finished before the image is saved.
        painter.end();
        const QString path = PrismTest::ScreenshotPath(name);
        ASSERT_TRUE(image.save(path));

        // The selector lies inside the axis, on the side away from the ticks.
        const QRectF selectorBox = axis->mapRectFromItem(selector, selector->rect());
        EXPECT_TRUE(axis->rect().contains(selectorBox)) << name.toStdString();

        const QRectF ruler = axis->GetRulerRect();
        const ZLinearScaleValues &values = axis->GetScaleValues();
        QVector<QLineF> major, minor;
        axis->GetTickLocations(major, minor);
        QStringList boxes;
        for (const QRectF &box : axis->GetLabelRects())
            boxes << QStringLiteral("%1,%2,%3,%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
        QStringList arguments{path, horizontal ? QStringLiteral("h") : QStringLiteral("v")};
        // The order must match the names the script unpacks: x, y, w, h, lo, hi, first, size,
        // count, tick. Seventeen significant digits are enough to restore a double exactly.
        for (double v : {ruler.x(), ruler.y(), ruler.width(), ruler.height(), axis->GetUnitMinimum(),
                         axis->GetUnitMaximum(), values.GetFirstMajorDivisionValue(), values.GetMajorDivisionSize(),
                         double(major.size()), double(axis->GetMajorTickLength())})
            arguments << QString::number(v, 'g', 17);
        // Without labels this is an empty argument, which the script reads as no boxes and then
        // reports if there are ticks in the ruler.
        arguments << boxes.join(';');
        // Leaves out the path and the orientation and logs the numbers the script receives, so a
        // failure can be worked through by hand.
        std::cout << name.toStdString() << ": " << arguments.mid(2).join(' ').toStdString() << "\n";
        QByteArray out;
        ASSERT_TRUE(RunPython(QString::fromLatin1(CheckScript), &out, arguments)) << out.toStdString();
        EXPECT_EQ(out.trimmed(), QByteArray("ok")) << name.toStdString();
        // With no ticks and no labels the script would find nothing to complain about and print
        // "ok", so a minimum number of ticks is required.
        ASSERT_GE(major.size(), 4);
        delete axis;
    }

    // Members are constructed before SetUp runs, which is what puts the catalogue in place ahead
    // of the repository.
    FakeUnitCatalogue mUnits; // before the repository starts
    ZUserEnteredDataMeasurement *mDistance = nullptr;
};

} // namespace

TEST_F(AxisScreenshot, HorizontalAndVerticalAxes) {
    // Zero lies inside both ranges, not at an end, so ticks have to be placed by the offset of the
    // lower limit as well as by scale.
    Check(true, QSizeF(500, 60), -0.7, 10.6, QStringLiteral("axis-h.png"));
    Check(false, QSizeF(90, 320), -1.3, 11.4, QStringLiteral("axis-v.png"));
}

namespace {

// Distinct selector colours: a green outline, red to blue when no part is hot, yellow when one is.
class SelectorColours : public FakeAppearance {
public:
    // The script accepts an outline with green above 100 and red and blue below 80.
    QPen GetSelectorPen() override { return QPen(QColor(0, 160, 0), 1); }
    // Pure yellow has full green where the expected red-to-blue blend has none, so picking the
    // wrong gradient fails on the sampled rows.
    QLinearGradient GetSelectorGradient() override { return Gradient(QColor(255, 255, 0), QColor(255, 255, 0)); }
    QLinearGradient GetSelectorSecondGradient() override { return Gradient(QColor(255, 0, 0), QColor(0, 0, 255)); }
    static QLinearGradient Gradient(const QColor &top, const QColor &bottom) {
        QLinearGradient gradient; // the stops only: the selector places them on its own box
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        return gradient;
    }
};

// Samples a column left of the text and the outline's top edge, against the colours Python
// interpolates from the box the test prints.
const char *HighlightScript = R"(
import sys
from PIL import Image
path, mode = sys.argv[1], sys.argv[2]
left, top, width, height = map(float, sys.argv[3:7])
image = Image.open(path).convert('RGB')
problems = []
x = int(left) + 2
# the rounded corners (radius 5) keep rows near the ends out of the sample
for row in range(int(top) + 6, int(top + height) - 6):
    got = image.getpixel((x, row))
    if mode == 'gradient':
        # the fill runs from the top of the outline (top + 0.5) to its bottom (top + height - 0.5)
        t = (row + 0.5 - (top + 0.5)) / (height - 1)
        want = (255 * (1 - t), 0, 255 * t)
    else:
        want = (255, 255, 255)
    if any(abs(g - w) > 10 for g, w in zip(got, want)):
        problems.append(f'row {row}: {got}, wanted {tuple(round(w) for w in want)}')
edge = image.getpixel((int(left + width / 2), int(top)))
if mode == 'gradient':
    if not (edge[1] > 100 and edge[0] < 80 and edge[2] < 80):
        problems.append(f'outline {edge} is not the appearance pen')
elif not all(c < 100 for c in edge):
    problems.append(f'outline {edge} is not black')
print('\n'.join(problems) if problems else 'ok')
)";

} // namespace

// A forced highlight is outlined with the appearance's pen and filled top to bottom with its
// gradient; without an appearance only a black outline is drawn.
TEST_F(AxisScreenshot, SelectorHighlight) {
    // Declared ahead of the bundle it owns, and still alive when the bundle is released at the
    // end.
    Holder holder;
    auto *bundle = dynamic_cast<ZData::IDataBundle2D *>(mRepository->CreateDataBundle2D(&holder));
    ASSERT_NE(bundle, nullptr);
    // Input 1 is the index the selector is bound to below, so both refer to the Distance
    // measurement.
    bundle->ConnectInputToData(1, ZDataToken(mDistance->GetDataSourceID(), ZData::NullSetID,
                                             ZData::DataSourceType::UserEnteredData, ZData::UnitType::None));
    for (const bool withAppearance : {true, false}) {
        // Nothing hands this object to the selector: its existence during the pass is what
        // supplies the colours. Being declared before the scene, it is destroyed after the items
        // that draw with it, and the second pass starts without one.
        std::unique_ptr<SelectorColours> appearance;
        if (withAppearance)
            appearance = std::make_unique<SelectorColours>();
        QGraphicsScene scene;
        auto *selector = new ZDataSelectorGraphicsItem(nullptr);
        scene.addItem(selector);
        selector->SetDataBundle(1, bundle);
        // Draws the highlight without pointer events, which this test does not send.
        selector->mForceHighlight = true;
        // The minimum size leaves something to sample: the script skips six rows at each end, so a
        // box 24 high yields 12 rows.
        selector->resize(selector->sizeHint(Qt::PreferredSize).expandedTo(QSizeF(80, 24)));
        selector->setPos(10, 10);
        // Leaves a 10-pixel margin on all sides, matching the position set above.
        const QSize size(int(selector->size().width()) + 20, int(selector->size().height()) + 20);
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
        painter.end();
        const QString name = withAppearance ? QStringLiteral("selector-highlight.png")
                                            : QStringLiteral("selector-highlight-plain.png");
        const QString path = PrismTest::ScreenshotPath(name);
        ASSERT_TRUE(image.save(path));
        // The outline's box in scene coordinates, which are image pixels here because the scene is
        // rendered unscaled.
        const QRectF box = selector->mapRectToScene(selector->GetBoundingRect());
        // In gradient mode the wanted colour runs linearly over height - 1: twelve rows down a box
        // 24 high, t = 12 / 23 = 0.52, which gives about (122, 0, 133), with a tolerance of 10 per
        // channel. Plain mode wants a white inside and a black outline.
        QStringList arguments{path, withAppearance ? QStringLiteral("gradient") : QStringLiteral("plain")};
        for (double v : {box.x(), box.y(), box.width(), box.height()})
            arguments << QString::number(v, 'g', 17);
        std::cout << name.toStdString() << ": " << arguments.mid(2).join(' ').toStdString() << "\n";
        QByteArray out;
        ASSERT_TRUE(RunPython(QString::fromLatin1(HighlightScript), &out, arguments)) << out.toStdString();
        EXPECT_EQ(out.trimmed(), QByteArray("ok")) << name.toStdString();
        // The selector lets go of the bundle before it is deleted, and so before the bundle itself
        // is released after the loop.
        selector->SetDataBundle(0, nullptr);
        delete selector;
    }
    mRepository->ReleaseBundleInterface(bundle);
}
