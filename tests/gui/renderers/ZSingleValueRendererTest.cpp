/*
 * Checks where a single-value line sits on a vertical axis, what its label says, and how a line
 * bound to a repository constant follows that constant. One fixture pins the axis scale so that
 * expected pixels can be worked out by hand; the other starts a repository and sets the axis so
 * that the constant's value lies outside it. In both, the lines are locals of the test body, so
 * they are destroyed before the plot area and axis they were built on. Arrow heads are tested
 * apart from the fixtures: each is drawn into an image, measured, and compared with a polygon
 * drawn by a Python script.
 */
#include "gui/renderers/KBW_ArrowHead.h"
#include "gui/renderers/ZSingleValueDataRenderer.h"
#include "gui/renderers/ZSingleValueRenderer.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"

#include "base/PythonRunner.h"
#include "data/bundles/IDataBundle1D.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/measurements/ZExperimentalConstant.h"
#include "support/FakeUnitCatalogue.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A plot area with one near-side axis from 0 to 40 over a data area 400 pixels high, so that one
// unit is ten pixels.
class ValueLineFixture : public testing::Test {
protected:
    // The assertions at the end guard the arithmetic of the tests: if layout changes the data area
    // or the scale, setup fails here instead of in a puzzling pixel comparison later. With 400
    // pixels for 40 units, the value 20 lies at pixel 200 and 12.5 at pixel 275, counted from the
    // top.
    void SetUp() override {
        mPlotArea = std::make_unique<ZPlotArea>();
        mPlotArea->resize(520, 400);
        mAxis = mPlotArea->CreateLinearAxis(false);
        mPlotArea->AddVerticalAxis(mAxis, mPlotArea->DetermineAxisPlacement(0));
        mPlotArea->SetShowIndependentAxis(false);
        mPlotArea->resize(520, 410); // data area 400 high
        ASSERT_EQ(mPlotArea->GetDataArea()->size().height(), 400);
        ASSERT_TRUE(mAxis->SetUnitMinimumAndMaximumValues(0, 40));
        ASSERT_DOUBLE_EQ(mAxis->GetScale(), 10);
    }
    std::unique_ptr<ZSingleValueRenderer> Line(ZSingleValueRenderer::ZDataValueRole role, double value,
                                               const QString &name = QString()) {
        return std::make_unique<ZSingleValueRenderer>(mPlotArea->GetDataArea(), nullptr, mAxis, mPlotArea.get(), name,
                                                      ZDataValue(value), ZData::UnitType::m, role, QColor(Qt::red),
                                                      1.0, QFont());
    }
    FakeUnitCatalogue mUnits;
    std::unique_ptr<ZPlotArea> mPlotArea;
    ZLinearAxis *mAxis = nullptr;
};

// Counts columns from the leftmost to the rightmost pixel that is not pure white, gaps included,
// so callers must fill the image with white first. Ink in columns 3 to 9 gives 9 - 3 + 1 = 7. On a
// blank image right stays -1 and the result is 0.
int InkWidth(const QImage &image) {
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != QColor(Qt::white)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right < 0 ? 0 : right - left + 1;
}

} // namespace

// The worked examples: role names, label formats, +infinity one label height below the top, an
// upper limit's band below its line, a soft band of 30 + 50 pixels.
TEST_F(ValueLineFixture, Examples) {
    auto lower = Line(ZSingleValueRenderer::LowerLimit, 12.5);
    EXPECT_EQ(lower->GetName(), QStringLiteral("Lower Limit"));
    ZNumberFormatter formatter;
    const QString text = formatter.GetTextualRepresentation(12.5);
    EXPECT_EQ(lower->GetLabelText(), QStringLiteral("SVR Lower Limit: %1").arg(text));
    // The flag is written directly to the member, so the label text has to be rebuilt by the call
    // that follows.
    lower->mShowUnits = true;
    lower->UpdateValueAnnotation();
    EXPECT_EQ(lower->GetLabelText(), QStringLiteral("SVR Lower Limit: %1 metres").arg(text));
    EXPECT_EQ(ZSingleValueRenderer::RoleName(4), QString());
    EXPECT_EQ(Line(ZSingleValueRenderer::HardThreshold, 1, QStringLiteral("Mine"))->GetName(), QStringLiteral("Mine"));

    // A lower limit on a vertical axis lies above its line: its bottom edge at the value.
    EXPECT_DOUBLE_EQ(lower->geometry().bottom(), mAxis->ValueToPixel(12.5));
    EXPECT_EQ(lower->GetArrowDirection(), ZSingleValueRenderer::Down);

    auto upper = Line(ZSingleValueRenderer::UpperLimit, 20);
    EXPECT_DOUBLE_EQ(upper->geometry().top(), mAxis->ValueToPixel(20));
    EXPECT_EQ(upper->GetArrowDirection(), ZSingleValueRenderer::Up);
    // The height is twice the label's, but never under 19 pixels: a label 8 high gives 19, one 12
    // high gives 24.
    EXPECT_EQ(upper->geometry().height(), std::max(2 * upper->GetLabelRect().height(), 19.0));

    // Infinite values have no pixel of their own, so the line is parked near an end of the data
    // area. With a label 15 high, +infinity puts the top edge at 15 and -infinity puts it at 400 -
    // 7 = 393.
    const double lh = upper->GetLabelRect().height();
    upper->SetValue(ZDataValue(std::numeric_limits<double>::infinity()));
    EXPECT_DOUBLE_EQ(upper->geometry().top(), std::trunc(lh)) << "one label height below the top";
    upper->SetValue(ZDataValue(-std::numeric_limits<double>::infinity()));
    EXPECT_DOUBLE_EQ(upper->geometry().top(), 400 - std::trunc(lh / 2));

    auto soft = Line(ZSingleValueRenderer::SoftThreshold, 20);
    // The two extra values are distances in axis units, not positions: 3 and 5 units at ten pixels
    // each make 30 + 50 = 80. Setting the members does not move anything, hence the explicit
    // UpdateGeometry.
    soft->mFirstExtraValue = ZDataValue(3.0);
    soft->mSecondExtraValue = ZDataValue(5.0);
    soft->UpdateGeometry();
    EXPECT_EQ(soft->geometry().height(), 80);
    // The band is centred on the value although its two parts differ, so it runs from pixel 160 to
    // 240 around 200.
    EXPECT_DOUBLE_EQ(soft->geometry().center().y(), mAxis->ValueToPixel(20));
    EXPECT_EQ(soft->GetArrowDirection(), ZSingleValueRenderer::Right);

    // The geometry follows the axis.
    mAxis->SetUnitMinimumAndMaximumValues(10, 30);
    EXPECT_DOUBLE_EQ(soft->geometry().center().y(), mAxis->ValueToPixel(20));
}

// A value that is no number hides the line and keeps a usable geometry.
TEST_F(ValueLineFixture, NaNHidesTheLine) {
    auto line = Line(ZSingleValueRenderer::HardThreshold, 20);
    // Kept for comparison, because a NaN must leave the last good geometry in place rather than
    // spread into the rectangle.
    const QRectF before = line->geometry();
    line->SetValue(ZDataValue(std::nan("")));
    EXPECT_FALSE(line->HasDrawableValue());
    EXPECT_EQ(line->geometry(), before);
    // The image takes its size from the line, which works only because the geometry is still
    // finite and not empty.
    QImage image(line->size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    line->paint(&painter, nullptr, nullptr);
    painter.end();
    EXPECT_EQ(InkWidth(image), 0);
    // Hiding is not permanent: the next finite value makes the line drawable again.
    line->SetValue(ZDataValue(10.0));
    EXPECT_TRUE(line->HasDrawableValue());
}

// Each arrow head draws its own polygon, against Pillow's drawing of the seven points.
TEST(KBWArrowHead, EachHeadDrawsItsOwnPolygon) {
    // Two heads of different size are drawn one after the other, so a polygon shared between
    // instances would show up as a wrong second width.
    KBW_ArrowHead small(4, 19, 7, 2, 1), large(10, 30, 12, 3, 1);
    QStringList arguments;
    int widths[2] = {0, 0};
    int i = 0;
    for (KBW_ArrowHead *head : {&small, &large}) {
        QImage image(60, 60, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        head->DrawArrowHead(painter, QPointF(30, 10), 0, Qt::black, Qt::black);
        painter.end();
        widths[i++] = InkWidth(image);
        // The counter has already been advanced, so the files are arrow-1.png and arrow-2.png.
        const QString path = QDir::temp().filePath(QStringLiteral("arrow-%1.png").arg(i));
        ASSERT_TRUE(image.save(path));
        QStringList points;
        // Polygon() gives points relative to the position passed to DrawArrowHead, so (30, 10) is
        // added to get image coordinates.
        for (const QPointF &p : head->Polygon())
            points << QStringLiteral("%1,%2").arg(p.x() + 30).arg(p.y() + 10);
        arguments << path << points.join(';');
    }
    EXPECT_NEAR(widths[0], 2 * small.GetHalfWidth(), 1);
    EXPECT_NEAR(widths[1], 2 * large.GetHalfWidth(), 1) << "the second head does not reuse the first one's polygon";
    // Arguments come in pairs of image path and point list, which the two slices of argv separate.
    // For each pair the script walks the polygon's bounding box plus a small margin and prints the
    // share of pixels on which both drawings agree about being inked; a grey level below 128
    // counts as ink.
    const char *script = R"(
import sys
from PIL import Image, ImageDraw
for path, pts in zip(sys.argv[1::2], sys.argv[2::2]):
    pts = [tuple(map(float, p.split(','))) for p in pts.split(';')]
    ours = Image.open(path).convert('L')
    mask = Image.new('L', ours.size, 0)
    ImageDraw.Draw(mask).polygon(pts, fill=255)
    xs = [p[0] for p in pts]; ys = [p[1] for p in pts]
    box = [(x, y) for x in range(int(min(xs)) - 1, int(max(xs)) + 2) for y in range(int(min(ys)) - 1, int(max(ys)) + 2)]
    agree = sum(1 for p in box if (ours.getpixel(p) < 128) == (mask.getpixel(p) > 0))
    print(round(agree / len(box), 3))
)";
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &out, arguments)) << out.toStdString();
    // Trimming matters: a trailing newline would yield an empty last entry, which converts to 0
    // and fails. The limit of 0.9 leaves room for different edge rasterisation, 20 pixels in a box
    // of 200.
    for (const QByteArray &share : out.trimmed().split('\n'))
        EXPECT_GE(share.toDouble(), 0.9) << out.toStdString();
}

namespace {

// The real repository with an experimental constant in metres.
class ValueSourceFixture : public StartedRepositoryTest {
protected:
    void SetUp() override {
        // The base class goes first, since mRepository is used on the next line.
        StartedRepositoryTest::SetUp();
        const ZDataToken token = mRepository->AddExperimentalConstant(QStringLiteral("Limit"), ZDataValue(25.0), true);
        mConstant = dynamic_cast<ZExperimentalConstant *>(mRepository->GetDataSource(token.GetDataSourceID()));
        ASSERT_NE(mConstant, nullptr);
        mConstant->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, ZData::UnitType::m, true, false);
        mPlotArea = std::make_unique<ZPlotArea>();
        mPlotArea->resize(520, 400);
        mAxis = mPlotArea->CreateLinearAxis(false);
        mPlotArea->AddVerticalAxis(mAxis, mPlotArea->DetermineAxisPlacement(0));
        mPlotArea->OnAutoScalingBehaviorWhenDataPointChangesModified(3); // grow to the exact value
        // The range ends below the constant's 25, so a line has to widen the axis to show it.
        mAxis->SetUnitMinimumAndMaximumValues(-10, 10);
    }
    void TearDown() override {
        // The plot area goes while the repository is still running.
        mPlotArea.reset();
        StartedRepositoryTest::TearDown();
    }
    // Name and value are left empty on purpose: both are expected to come from the constant passed
    // last.
    std::unique_ptr<ZSingleValueDataRenderer> Make() {
        return std::make_unique<ZSingleValueDataRenderer>(mPlotArea->GetDataArea(), nullptr, mAxis, mPlotArea.get(),
                                                          QString(), ZDataValue(), ZSingleValueRenderer::HardThreshold,
                                                          QColor(Qt::black), 1.0, QFont(), *mConstant);
    }
    // Members are constructed before SetUp runs, which is what puts the catalogue ahead of the
    // repository.
    FakeUnitCatalogue mUnits; // before the repository starts
    ZExperimentalConstant *mConstant = nullptr;
    std::unique_ptr<ZPlotArea> mPlotArea;
    ZLinearAxis *mAxis = nullptr;
};

} // namespace

// The constant's long name, value and unit; the axis widens to it; a new symbol colours the
// line; a rename relabels it; a unit change converts through the bundle.
TEST_F(ValueSourceFixture, FollowsTheConstant) {
    auto line = Make();
    EXPECT_EQ(line->GetBundleOwnerDescription(), QStringLiteral("ZSingleValueDataRenderer"));
    ASSERT_NE(line->GetBundle(), nullptr);
    EXPECT_EQ(line->GetValue().GetNumber(), 25.0);
    EXPECT_GE(mAxis->GetUnitMaximum(), 25.0) << "the axis brings the value into view";
    ZNumberFormatter formatter;
    EXPECT_EQ(line->GetName(), mConstant->GetLongName());
    line->SetUnitOfMeasure(ZData::UnitType::m);
    EXPECT_EQ(line->GetLabelText(),
              QStringLiteral("SVR %1: %2 metres").arg(mConstant->GetLongName(), formatter.GetTextualRepresentation(25.0)));
    line->SetUnitOfMeasure(ZData::UnitType::cm);
    // The stored value stays 25 metres; read in centimetres it becomes 2500.
    line->UpdateDataValue();
    EXPECT_EQ(line->GetValue().GetNumber(), 2500.0);
    EXPECT_TRUE(line->GetLabelText().endsWith(QStringLiteral(" centimetres")));
    EXPECT_TRUE(line->IsUsingThisData(mConstant->GetDataToken()));

    ZDataSymbol symbol = mConstant->GetDataSymbol();
    // The top byte 0x80 is alpha, which the base colour drops in favour of 255.
    symbol.SetColor(ZColor(0x80123456u));
    mConstant->SetDataSymbol(symbol);
    EXPECT_EQ(line->GetBaseColor(), QColor(0x12, 0x34, 0x56, 255)) << "opaque RGB of the symbol";
    line->SetApplyMasterOpacity(true);
    // The opacity is truncated, not rounded: 100.7 gives alpha 100.
    line->SetMasterOpacity(100.7);
    EXPECT_EQ(line->GetEffectiveColor(), QColor(0x12, 0x34, 0x56, 100)) << "drawn with the master opacity";

    mConstant->SetLongName(QStringLiteral("Ceiling"));
    EXPECT_TRUE(line->GetLabelText().startsWith(QStringLiteral("SVR Ceiling: ")));

    mConstant->SetDataValue(ZDataValue(30.0));
    line->UpdateDataValue();
    // The line still reads in centimetres, so 30 metres arrive as 3000.
    EXPECT_EQ(line->GetValue().GetNumber(), 3000.0);
}

// An undoable deletion keeps the way back; a deletion for good lets go of the source.
TEST_F(ValueSourceFixture, DeletionsOfTheSource) {
    auto line = Make();
    // Copied up front, because mConstant must not be dereferenced after the final removal.
    const ExperimentUID id = mConstant->GetDataSourceID();
    ASSERT_TRUE(mRepository->RemoveDataSource(id, true));
    EXPECT_FALSE(line->IsSubscribedToSource());
    // The pointer survives an undoable removal even though the ordinary subscription is dropped,
    // so recovery can subscribe again without a new line.
    EXPECT_EQ(line->GetSource(), mConstant);
    ASSERT_TRUE(mRepository->RecoverDataSource(id));
    EXPECT_TRUE(line->IsSubscribedToSource()) << "the undeleted subscription outlived the deletion";
    mConstant->SetLongName(QStringLiteral("Back"));
    EXPECT_TRUE(line->GetLabelText().startsWith(QStringLiteral("SVR Back: ")));

    ASSERT_TRUE(mRepository->RemoveDataSource(id, false));
    // Here the pointer must be cleared, as the source no longer exists for the line's destructor
    // to unsubscribe from.
    EXPECT_EQ(line->GetSource(), nullptr);
    line.reset(); // must not touch the source that went for good
}
