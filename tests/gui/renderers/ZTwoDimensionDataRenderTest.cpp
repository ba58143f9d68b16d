#include "DrawingBundle.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "base/PythonRunner.h"
#include "data/bundles/BundleSeriesSupport.h"
#include "data/bundles/ZDataBundle2D.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZRepositoryEventArgs.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionGraphicsItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// As the application has it: the points per paint stay at the threshold.
class PinnedRenderer : public ZTwoDimensionDataRender {
public:
    using ZTwoDimensionDataRender::ZTwoDimensionDataRender;
    void SetDrawingPointChunkSize(unsigned) override {}
};

// The points per paint held where a test puts them, at or above the threshold.
class ChunkedRenderer : public ZTwoDimensionDataRender {
public:
    using ZTwoDimensionDataRender::ZTwoDimensionDataRender;
    void SetDrawingPointChunkSize(unsigned) override {
        ZTwoDimensionDataRender::SetDrawingPointChunkSize(mChunk);
    }
    void Chunk(unsigned points) {
        mChunk = points;
        SetDrawingPointChunkSize(points);
        StartRedrawTimer();
    }

private:
    unsigned mChunk = 1000;
};

// A plot area 800 x 500 with one dependent axis: x 0..100, y 0..50.
class RendererFixture : public testing::Test {
protected:
    void SetUp() override {
        mPlotArea = new ZPlotArea();
        mScene.addItem(mPlotArea);
        mPlotArea->resize(800, 500);
        mVertical = mPlotArea->CreateLinearAxis(false);
        mPlotArea->AddVerticalAxis(mVertical, mPlotArea->DetermineAxisPlacement(0));
        mHorizontal = mPlotArea->GetIndependentAxis();
        ASSERT_TRUE(mHorizontal->SetUnitMinimumAndMaximumValues(0, 100));
        ASSERT_TRUE(mVertical->SetUnitMinimumAndMaximumValues(0, 50));
        mPlotArea->LayoutAxesAndDataArea();
        ASSERT_TRUE(mHorizontal->SetUnitMinimumAndMaximumValues(0, 100));
        ASSERT_TRUE(mVertical->SetUnitMinimumAndMaximumValues(0, 50));
    }
    void TearDown() override {
        mRenderer.reset();
        delete mPlotArea;
    }
    ZTwoDimensionDataRender *Make(bool show = true, bool pinned = false) {
        if (pinned) {
            mRenderer.reset(new PinnedRenderer(mPlotArea->GetDataArea(), &mBundle, nullptr, nullptr, mHorizontal,
                                               mVertical, mPlotArea, false, show));
            return mRenderer.get();
        }
        mRenderer.reset(new ZTwoDimensionDataRender(mPlotArea->GetDataArea(), &mBundle, nullptr, nullptr, mHorizontal,
                                                    mVertical, mPlotArea, false, show));
        return mRenderer.get();
    }
    // Paints into a white image of the data area's size until the renderer says it is done.
    QImage PaintAll(ZTwoDimensionDataRender &renderer, QVector<qint64> *fetched = nullptr) {
        QImage image(mPlotArea->GetDataArea()->size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QStyleOptionGraphicsItem option;
        for (int i = 0; i < 100 && !renderer.IsDrawingComplete(); ++i) {
            const qint64 before = std::max<qint64>(renderer.GetNextIndex(), renderer.GetFirstIndex());
            QPainter painter(&image);
            renderer.paint(&painter, &option, nullptr);
            if (fetched)
                fetched->append(renderer.GetNextIndex() - before);
        }
        return image;
    }
    double X(double v) const { return mHorizontal->ValueToPixel(v); }
    double Y(double v) const { return mVertical->ValueToPixel(v); }
    double ValueX(double pixel) const { return mHorizontal->PixelToValue(pixel); }
    double ValueY(double pixel) const { return mVertical->PixelToValue(pixel); }

    QGraphicsScene mScene;
    ZPlotArea *mPlotArea = nullptr;
    ZLinearAxis *mHorizontal = nullptr;
    ZLinearAxis *mVertical = nullptr;
    DrawingBundle mBundle;
    std::unique_ptr<ZTwoDimensionDataRender> mRenderer;
};

// The same with a started repository, whose recordings the renderers follow.
class RendererWithRepository : public RendererFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(mStaging.isValid());
        ZModuleInstance::SetExperimentStagingPath(QDir(mStaging.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        ZData::StartRepository();
        ASSERT_NE(ZData::Repository(), nullptr);
        RendererFixture::SetUp();
    }
    void TearDown() override {
        RendererFixture::TearDown();
        ZData::StopRepository();
    }
    // What the repository announces at the end of a recording.
    static void RaiseStopped() {
        ZData::IRepository *repository = ZData::Repository();
        ZData::DataCollectionEventArgs args(ZData::RecordingMode::None, ZData::RecordingMode::None, 0.0, false,
                                            ExperimentUID(), false);
        repository->DataCollectionStoppedEvent.Raise(*repository, args);
    }
    QTemporaryDir mStaging;
};

// A curve over a real two-dimensional bundle of two repository measurements, which the test may
// delete; its dependent source's name changes counted.
class RendererOverMeasurements : public BundleSeries::BundleSeriesTest {
protected:
    class Naming : public ZTwoDimensionDataRender {
    public:
        using ZTwoDimensionDataRender::ZTwoDimensionDataRender;
        void OnDependentDataSourceNameChanged(ZData::IDataSource &, ZData::ZNameChangedEventArgs &) override {
            ++mNames;
        }
        int mNames = 0;
    };
    void SetUp() override {
        BundleSeries::BundleSeriesTest::SetUp();
        mX = std::make_unique<ZLinearAxis>(nullptr, nullptr, nullptr, true, true);
        mX->ConstructionCompleteInitialization();
        mY = std::make_unique<ZLinearAxis>(nullptr, nullptr, nullptr, false, true);
        mY->ConstructionCompleteInitialization();
    }
    void TearDown() override {
        mCurve.reset();
        mX.reset();
        mY.reset();
        BundleSeries::BundleSeriesTest::TearDown();
    }
    Naming *Make() {
        auto *pair = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
        EXPECT_NE(pair, nullptr);
        if (!pair)
            return nullptr;
        pair->SetAlignmentMode(ZData::ZAlignmentMode::Index);
        pair->ConnectInputToData(0, AddSeries({0, 1, 2}, {0, 1, 2}));
        // Typed by the user: a measurement that can be deleted, as a calculation can.
        mValues = AddSeries({0, 1, 2}, {5, 6, 7}, ZData::RecordingMode::Continuous,
                            new TestMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                ZData::DataSourceType::UserEnteredData));
        pair->ConnectInputToData(1, mValues);
        pair->CompleteAlignment();
        mBundles.pop_back();  // the curve hands it back
        mCurve = std::make_unique<Naming>(nullptr, pair, nullptr, nullptr, mX.get(), mY.get(), nullptr, false, true);
        return mCurve.get();
    }
    std::unique_ptr<ZLinearAxis> mX, mY;
    std::unique_ptr<Naming> mCurve;
    ZDataToken mValues;
};

} // namespace

// The measurement a curve draws deleted (a solution's concentration goes with the solution): the
// curve hides; deleted so that it may come back, it shows again and follows its name once more;
// deleted for good, the curve lets go of it, and the curve going later touches nothing of it.
TEST_F(RendererOverMeasurements, DeletedMeasurementIsLetGo) {
    Naming *curve = Make();
    ASSERT_NE(curve, nullptr);
    ZData::IDataSource *source = mRepository->GetDataSource(mValues.GetDataSourceID());
    ASSERT_NE(source, nullptr);
    source->SetLongName(QStringLiteral("First"));
    EXPECT_EQ(curve->mNames, 1);
    ASSERT_TRUE(mRepository->RemoveDataSource(mValues.GetDataSourceID(), true));
    EXPECT_FALSE(curve->GetShowRenderer());
    ASSERT_TRUE(mRepository->RecoverDataSource(mValues.GetDataSourceID()));
    EXPECT_TRUE(curve->GetShowRenderer());
    source->SetLongName(QStringLiteral("Back"));
    EXPECT_EQ(curve->mNames, 2) << "the recovered measurement's name is followed";
    ASSERT_TRUE(mRepository->RemoveDataSource(mValues.GetDataSourceID(), false));
    EXPECT_FALSE(curve->GetShowRenderer());
    mCurve.reset();  // under ASan: nothing of the freed measurement is touched
}

// The counter picks colour and line style modulo 11; Python's CSS colour table names the colours.
TEST_F(RendererFixture, DefaultColoursFollowTheCounter) {
    QStringList rows;
    for (int i = 0; i < 12; ++i) {
        ZTwoDimensionDataRender *renderer = Make();
        const QColor c = renderer->GetBaseColor();
        rows << QStringLiteral("%1 #%2 %3 %4")
                    .arg(renderer->GetRendererNumber())
                    .arg(c.rgb() & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                    .arg(renderer->GetLineStyle())
                    .arg(c.alpha());
    }
    const char *script = R"(
import sys
from matplotlib.colors import CSS4_COLORS
names = ['mediumseagreen', 'mediumvioletred', 'darkorchid', 'darkolivegreen', 'purple', 'springgreen',
         'saddlebrown', 'thistle', 'yellowgreen', 'slateblue', 'forestgreen']
styles = [3, 2, 4, 5, 1, 3, 2, 4, 5, 1, 3]
problems = []
for row in sys.argv[1:]:
    number, colour, style, alpha = row.split()
    k = int(number) % 11
    if CSS4_COLORS[names[k]].lower() != colour.lower(): problems.append(f'{number}: {colour} is not {names[k]}')
    if int(style) != styles[k]: problems.append(f'{number}: style {style} != {styles[k]}')
    if alpha != '255': problems.append(f'{number}: alpha {alpha}')
print('\n'.join(problems) if problems else 'ok')
)";
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &out, rows)) << out.toStdString();
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << rows.join('\n').toStdString();
    // Twelve in a row: the last one repeats the first one's look.
    EXPECT_EQ(ZTwoDimensionDataRender::DefaultColorName(11), QStringLiteral("mediumseagreen"));
    EXPECT_EQ(ZTwoDimensionDataRender::DefaultLineStyle(11), int(Qt::DotLine));
    EXPECT_EQ(ZTwoDimensionDataRender::DefaultColorName(1), QStringLiteral("mediumvioletred"));
    EXPECT_EQ(ZTwoDimensionDataRender::DefaultLineStyle(1), int(Qt::DashLine));
}

// Small runs with every kind of awkward value: what is drawn, skipped, marked and counted.
TEST_F(RendererFixture, AwkwardValuesAreSkippedCountedAndMarked) {
    const unsigned Sel = ZTwoDimensionDataRender::SelectedAttribute;
    const unsigned Exc = ZTwoDimensionDataRender::ExcludedAttribute;
    struct Case {
        const char *name;
        QVector<ZDataValue> x, y;
        int points, lines, invalid, excluded, isolated, selectedRuns;
    };
    const Case cases[] = {
        {"none", {}, {}, 0, 0, 0, 0, 0, 0},
        {"one point", {Valued(10)}, {Valued(10)}, 1, 0, 0, 0, 0, 0},
        {"plain", {Valued(10), Valued(20), Valued(30)}, {Valued(10), Valued(20), Valued(10)}, 3, 2, 0, 0, 0, 0},
        {"NaN y", {Valued(10), Valued(20), Valued(30)}, {Valued(10), Valued(NaN), Valued(10)}, 2, 1, 1, 0, 0, 0},
        {"empty and kind 3", {Valued(10), Valued(20), Valued(30), Valued(40)},
         {Valued(10), Valued(20, 0), Valued(30, 3), Valued(10)}, 2, 1, 2, 0, 0, 0},
        {"flag above bit 28", {Valued(10), Valued(20)}, {Valued(10), Valued(20, 1, 1u << 28)}, 1, 0, 1, 0, 0, 0},
        {"excluded", {Valued(10), Valued(20), Valued(30)}, {Valued(10), Valued(20, 1, Exc), Valued(10)}, 2, 1, 0, 1, 0, 0},
        {"one selected", {Valued(10), Valued(20), Valued(30)}, {Valued(10), Valued(20, 1, Sel), Valued(10)}, 3, 2, 0, 0, 1, 1},
        {"two selected", {Valued(10), Valued(20), Valued(30), Valued(40)},
         {Valued(10), Valued(20, 1, Sel), Valued(30, 1, Sel), Valued(10)}, 4, 3, 0, 0, 0, 1},
        {"+inf and -inf", {Valued(10), Valued(20), Valued(30)}, {Valued(10), Valued(Inf), Valued(-Inf)}, 3, 2, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mBundle.SetValues(c.x, c.y);
        ZTwoDimensionDataRender *renderer = Make();
        renderer->SetConnectingLineStyle(0);
        PaintAll(*renderer);
        EXPECT_TRUE(renderer->IsDrawingComplete());
        EXPECT_EQ(renderer->GetRenderedPoints().size(), c.points);
        EXPECT_EQ(renderer->GetRenderedLineSegments().size(), c.lines);
        EXPECT_EQ(renderer->GetInvalidPointCount(), c.invalid);
        EXPECT_EQ(renderer->GetExcludedPoints().size(), c.excluded);
        EXPECT_EQ(renderer->GetIsolatedSelectedPoints().size(), c.isolated);
        EXPECT_EQ(renderer->GetSelectedRuns().size(), c.selectedRuns);
        // An excluded point never joins the line: it goes from the first point straight to the third.
        if (QByteArray(c.name) == "excluded") {
            ASSERT_EQ(renderer->GetRenderedLineSegments().size(), 1);
            EXPECT_EQ(renderer->GetRenderedLineSegments()[0], QLineF(X(10), Y(10), X(30), Y(10)));
        }
        if (QByteArray(c.name) == "+inf and -inf") {
            const QVector<QPointF> &p = renderer->GetRenderedPoints();
            // Just beyond the top (|max| + max = 100 on a 0..50 axis) and below the bottom.
            EXPECT_DOUBLE_EQ(p[1].y(), Y(100));
            EXPECT_LT(p[1].y(), Y(50));
            EXPECT_DOUBLE_EQ(p[2].y(), Y(-50));
            EXPECT_GT(p[2].y(), Y(0));
        }
        mRenderer.reset();
    }
}

// Points within 3 pixels (Manhattan) of the last drawn one are culled; at 4 they are drawn.
TEST_F(RendererFixture, NearbyPointsAreCulled) {
    const double px = X(10), py = Y(10);
    struct Case {
        double dx, dy;
        int culled;
    };
    for (const Case &c : {Case{2, 1, 1}, Case{3, 0, 1}, Case{0, -3, 1}, Case{4, 0, 0}, Case{2, 2, 0}}) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        mBundle.SetValues({Valued(10), Valued(ValueX(px + c.dx))}, {Valued(10), Valued(ValueY(py + c.dy))});
        ZTwoDimensionDataRender *renderer = Make();
        PaintAll(*renderer);
        EXPECT_EQ(renderer->GetCulledPointCount(), c.culled);
        EXPECT_EQ(renderer->GetRenderedPoints().size(), 2 - c.culled);
        mRenderer.reset();
    }
}

// 2,500 points draw in paints of 1,000, 1,000 and 500 into the off-screen image; the timer stops
// when the bundle no longer collects. The last row is drawn too.
TEST_F(RendererFixture, LongRunDrawsInChunks) {
    for (const int rows : {2500, 2001}) {
        SCOPED_TRACE(rows);
        QVector<ZDataValue> x, y;
        for (int i = 0; i < rows; ++i) {
            x << Valued(i * 100.0 / rows);
            y << Valued(25 + 20 * std::sin(i * 0.01));
        }
        mBundle.SetValues(x, y);
        ZTwoDimensionDataRender *renderer = Make(true, true);
        EXPECT_TRUE(renderer->IsRedrawTimerRunning());
        EXPECT_TRUE(renderer->IsDrawingOffScreen());
        QVector<qint64> fetched;
        PaintAll(*renderer, &fetched);
        const QVector<qint64> expected = rows == 2500 ? QVector<qint64>{1000, 1000, 500} : QVector<qint64>{1000, 1000, 1};
        EXPECT_EQ(fetched, expected);
        EXPECT_TRUE(renderer->IsDrawingComplete());
        EXPECT_FALSE(renderer->IsRedrawTimerRunning());
        EXPECT_EQ(renderer->GetNextIndex(), rows);
        mRenderer.reset();
    }
    // Left to adapt, a quick paint raises the count (never below the threshold).
    QVector<ZDataValue> x(5000, Valued(1)), y(5000, Valued(1));
    for (int i = 0; i < 5000; ++i)
        x[i] = Valued(i * 0.02);
    mBundle.SetValues(x, y);
    ZTwoDimensionDataRender *renderer = Make();
    PaintAll(*renderer);
    EXPECT_GE(renderer->GetPointsPerPaint(), renderer->GetPointCountThreshold());
    renderer->SetDrawingPointChunkSize(10);
    EXPECT_EQ(renderer->GetPointsPerPaint(), 1000u);
}

// A regular step that is 0, negative or not finite draws the whole run; a usable one draws the
// window of the axis.
TEST_F(RendererFixture, RegularIntervalWindow) {
    QVector<ZDataValue> x, y;
    for (int i = 0; i < 400; ++i) {
        x << Valued(i * 0.5);
        y << Valued(10);
    }
    mBundle.SetValues(x, y);
    mBundle.mRegular = true;
    ASSERT_TRUE(mHorizontal->SetUnitMinimumAndMaximumValues(20, 60));
    struct Case {
        double interval;
        qint64 first, last;
    };
    for (const Case &c : {Case{0.0, 0, 399}, Case{-0.5, 0, 399}, Case{NaN, 0, 399}, Case{Inf, 0, 399},
                          Case{0.5, 40, 121}}) {
        SCOPED_TRACE(c.interval);
        mBundle.mInterval = c.interval;
        ZTwoDimensionDataRender *renderer = Make();
        EXPECT_EQ(renderer->GetFirstIndex(), c.first);
        EXPECT_EQ(renderer->GetLastIndex(), c.last);
        PaintAll(*renderer);
        EXPECT_TRUE(renderer->IsDrawingComplete());
        mRenderer.reset();
    }
}

// A data area without size maps nothing: the pass ends at once, the timer stops.
TEST_F(RendererFixture, ZeroSizeAxisEndsThePass) {
    mBundle.SetValues({Valued(1), Valued(2)}, {Valued(1), Valued(2)});
    mPlotArea->resize(0, 0);
    mPlotArea->LayoutAxesAndDataArea();
    ZTwoDimensionDataRender *renderer = Make();
    EXPECT_EQ(renderer->GetFirstIndex(), -1);
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter painter(&image);
    QStyleOptionGraphicsItem option;
    renderer->paint(&painter, &option, nullptr);
    EXPECT_TRUE(renderer->IsDrawingComplete());
    EXPECT_FALSE(renderer->IsRedrawTimerRunning());
}

// Appended rows reported past the aligned size are drawn up to the last aligned row only.
TEST_F(RendererFixture, AppendedEndIsClampedToTheAlignedSize) {
    QVector<ZDataValue> x, y;
    for (int i = 0; i < 100; ++i) {
        x << Valued(i);
        y << Valued(10);
    }
    mBundle.SetValues(x.mid(0, 50), y.mid(0, 50));
    ZTwoDimensionDataRender *renderer = Make();
    PaintAll(*renderer);
    ASSERT_EQ(renderer->GetNextIndex(), 50);
    mBundle.SetValues(x, y);
    mBundle.RaiseAppended(50, 10000);
    EXPECT_EQ(renderer->GetLastIndex(), 99);
    EXPECT_FALSE(renderer->IsDrawingComplete());
    PaintAll(*renderer);
    EXPECT_EQ(renderer->GetNextIndex(), 100);
}

// A recording's last rows, drawn while it still collected, and announced again after it ended
// leave nothing to draw: the curve is finished at once, without a paint (a page not shown never
// paints it), and its timer stops. Rows that are new still reopen the pass.
TEST_F(RendererFixture, RowsAnnouncedAgainAfterTheRecordingLeaveTheCurveFinished) {
    QVector<ZDataValue> x, y;
    for (int i = 0; i < 40; ++i) {
        x << Valued(2 + i * 2);
        y << Valued(25);
    }
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "the last row announced again" : "only the timer");
        mBundle.SetValues(x.mid(0, 30), y.mid(0, 30));
        mBundle.mCollecting = true;
        ZTwoDimensionDataRender *renderer = Make();
        QImage image(mPlotArea->GetDataArea()->size().toSize(), QImage::Format_ARGB32);
        QStyleOptionGraphicsItem option;
        {
            QPainter painter(&image);
            renderer->paint(&painter, &option, nullptr);
        }
        ASSERT_EQ(renderer->GetNextIndex(), 30);
        ASSERT_FALSE(renderer->IsDrawingComplete()) << "a collecting run keeps the timer";
        ASSERT_TRUE(renderer->IsRedrawTimerRunning());
        mBundle.mCollecting = false;
        if (announced) {
            mBundle.RaiseAppended(29, 29);
            EXPECT_TRUE(renderer->IsDrawingComplete());
            EXPECT_FALSE(renderer->IsRedrawTimerRunning());
            mBundle.RaiseAppended(29, 29);
            EXPECT_TRUE(renderer->IsDrawingComplete()) << "and again";
        } else {
            // The scene has no view: only the timer's tick can finish the curve.
            EXPECT_TRUE(QTest::qWaitFor([&] { return renderer->IsDrawingComplete(); }, 30000));
            EXPECT_FALSE(renderer->IsRedrawTimerRunning());
        }
        mBundle.SetValues(x, y);
        mBundle.RaiseAppended(30, 39);
        EXPECT_EQ(renderer->GetLastIndex(), 39);
        EXPECT_FALSE(renderer->IsDrawingComplete()) << "new rows";
        EXPECT_TRUE(renderer->IsRedrawTimerRunning());
        PaintAll(*renderer);
        EXPECT_EQ(renderer->GetNextIndex(), 40);
        EXPECT_TRUE(renderer->IsDrawingComplete());
    }
}

// Rows appended by a realignment replace what was drawn: drawing starts again from the first row.
// Ordinary appends only extend the pass.
TEST_F(RendererFixture, RealignmentRedrawsFromTheStart) {
    QVector<ZDataValue> x, y;
    for (int i = 0; i < 100; ++i) {
        x << Valued(i);
        y << Valued(i % 2 ? 10 : 20);
    }
    for (const bool realigning : {false, true}) {
        SCOPED_TRACE(realigning);
        mBundle.SetValues(x.mid(0, 50), y.mid(0, 50));
        ZTwoDimensionDataRender *renderer = Make();
        PaintAll(*renderer);
        ASSERT_EQ(renderer->GetNextIndex(), 50);
        mBundle.SetValues(x, y);
        mBundle.mRealigning = realigning;
        mBundle.RaiseAppended(50, 99);
        mBundle.mRealigning = false;
        EXPECT_EQ(renderer->GetNextIndex(), realigning ? 0 : 50);
        QVector<qint64> fetched;
        PaintAll(*renderer, &fetched);
        EXPECT_EQ(fetched, QVector<qint64>{realigning ? 100 : 50});
    }
}

// A recording that replaces its rows faster than a pass draws them (a live spectrum of 2500 pixels
// in chunks of 1000, a new read after every paint), its rows told as replaced or as realigned (a
// live spectrum's reads come realigned): each pass still reaches the last row, shows the whole
// curve until the timer's next tick and then draws every row again with the new values. A
// finished run's rows replaced are drawn again from the first at once, as before.
TEST_F(RendererFixture, RowsReplacedFasterThanAPassStillEndIt) {
    const int rows = 2500;
    QVector<ZDataValue> x, y;
    for (int i = 0; i < rows; ++i) {
        x << Valued(i * 100.0 / rows);
        y << Valued(10);
    }
    for (const auto &[collecting, realigning] : {std::pair{true, false}, std::pair{true, true},
                                                  std::pair{false, false}, std::pair{false, true}}) {
        SCOPED_TRACE(collecting ? "recording" : "finished");
        SCOPED_TRACE(realigning ? "realigned" : "replaced");
        mBundle.SetValues(x, y);
        mBundle.mCollecting = collecting;
        mRenderer.reset(new ChunkedRenderer(mPlotArea->GetDataArea(), &mBundle, nullptr, nullptr, mHorizontal,
                                            mVertical, mPlotArea, false, true));
        auto *renderer = static_cast<ChunkedRenderer *>(mRenderer.get());
        renderer->Chunk(1000);
        QImage image(mPlotArea->GetDataArea()->size().toSize(), QImage::Format_ARGB32);
        QStyleOptionGraphicsItem option;
        QVector<qint64> reached;
        for (int read = 1; read <= 3 && !renderer->IsDrawingComplete(); ++read) {
            {
                QPainter painter(&image);
                renderer->paint(&painter, &option, nullptr);
            }
            reached << renderer->GetNextIndex();
            mBundle.SetValues(x, QVector<ZDataValue>(rows, Valued(10 + read)));
            mBundle.mRealigning = realigning;
            mBundle.RaiseModified(0, rows - 1);
            mBundle.mRealigning = false;
        }
        if (!collecting) {
            EXPECT_EQ(reached, QVector<qint64>({1000, 1000, 1000})) << "begun again at each change";
            EXPECT_EQ(renderer->GetNextIndex(), 0);
            continue;
        }
        EXPECT_EQ(reached, QVector<qint64>({1000, 2000, 2500}));
        EXPECT_TRUE(renderer->IsDrawingComplete()) << "the whole curve is on screen";
        EXPECT_TRUE(renderer->IsRedrawTimerRunning()) << "the redraw is due";
        // The tick begins the redraw, from the first row.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !renderer->IsDrawingComplete(); }, 30000));
        EXPECT_EQ(renderer->GetNextIndex(), 0);
        // The recording ends meanwhile: the redraw is the last pass.
        mBundle.mCollecting = false;
        QVector<qint64> fetched;
        PaintAll(*renderer, &fetched);
        EXPECT_EQ(fetched, QVector<qint64>({1000, 1000, 500}));
        EXPECT_TRUE(renderer->IsDrawingComplete());
        EXPECT_FALSE(renderer->IsRedrawTimerRunning());
        mRenderer.reset();
    }
}

// While collecting, the 21 newest points are drawn in dark orange, the newest opaque and each
// older one 255/21 more transparent; older points are not marked.
TEST_F(RendererFixture, LiveHeadFadesOverTwentyOnePoints) {
    QVector<ZDataValue> x, y;
    for (int i = 0; i < 30; ++i) {
        x << Valued(2 + i * 3);
        y << Valued(25);
    }
    mBundle.SetValues(x, y);
    mBundle.mCollecting = true;
    ZTwoDimensionDataRender *renderer = Make();
    renderer->SetShowConnectingLines(false);
    renderer->SetShowDataPoints(false);
    renderer->SetDataPointSize(9);
    QImage image(mPlotArea->GetDataArea()->size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionGraphicsItem option;
    renderer->paint(&painter, &option, nullptr);
    painter.end();
    EXPECT_FALSE(renderer->IsDrawingComplete()) << "a collecting run keeps the timer";
    const QColor orange(QStringLiteral("darkorange"));
    for (int i = 0; i < 30; ++i) {
        const int k = 29 - i; // age: 0 for the newest
        const QColor got = image.pixelColor(int(X(2 + i * 3)), int(Y(25)));
        SCOPED_TRACE(k);
        if (k > 20) {
            EXPECT_EQ(got, QColor(Qt::white));
            continue;
        }
        const double a = (255 - 12.142857142857142 * k) / 255;
        auto blend = [a](int over) { return over * a + 255 * (1 - a); };
        EXPECT_NEAR(got.red(), blend(orange.red()), 2);
        EXPECT_NEAR(got.green(), blend(orange.green()), 2);
        EXPECT_NEAR(got.blue(), blend(orange.blue()), 2);
    }
}

// A recording's end repaints a run whose head of live data was drawn, also when its last rows
// were drawn before the stop; that paint shows the run whole in its colour. A run drawn without a
// head is not repainted.
TEST_F(RendererWithRepository, LiveHeadGoesWhenTheRecordingStops) {
    QVector<ZDataValue> x, y;
    for (int i = 0; i < 30; ++i) {
        x << Valued(2 + i * 3);
        y << Valued(25);
    }
    mBundle.SetValues(x, y);
    mBundle.mCollecting = true;
    ZTwoDimensionDataRender *renderer = Make();
    renderer->SetDataPointSize(9);
    const QColor orange(QStringLiteral("darkorange"));
    const auto orangeColumns = [&](const QImage &image) {
        int columns = 0;
        for (int c = 0; c < image.width(); ++c) {
            const QColor got = image.pixelColor(c, int(Y(25)));
            columns += std::abs(got.red() - orange.red()) + std::abs(got.green() - orange.green()) +
                           std::abs(got.blue() - orange.blue()) <= 60;
        }
        return columns;
    };
    const QImage live = PaintAll(*renderer);
    ASSERT_TRUE(renderer->IsDrawingComplete());
    EXPECT_GT(orangeColumns(live), 20) << "the head while recording";

    // The scene hears of the repaint the stop asks for.
    QSignalSpy changed(&mScene, &QGraphicsScene::changed);
    const auto repainted = [&] {
        QCoreApplication::processEvents();
        const QRectF curve = renderer->sceneBoundingRect();
        for (const QList<QVariant> &call : std::as_const(changed))
            for (const QRectF &rect : call.at(0).value<QList<QRectF>>())
                if (rect.intersects(curve))
                    return true;
        return false;
    };
    QCoreApplication::processEvents();
    changed.clear();
    mBundle.mCollecting = false;
    RaiseStopped();
    EXPECT_TRUE(repainted()) << "the head would stay on screen";
    QImage stopped(mPlotArea->GetDataArea()->size().toSize(), QImage::Format_ARGB32);
    stopped.fill(Qt::white);
    {
        QPainter painter(&stopped);
        QStyleOptionGraphicsItem option;
        renderer->paint(&painter, &option, nullptr);
    }
    EXPECT_TRUE(renderer->IsDrawingComplete());
    EXPECT_EQ(orangeColumns(stopped), 0);
    // The whole run in its own colour, up to the newest point.
    const QColor line = renderer->GetBaseColor();
    for (int i : {0, 15, 28}) {
        const QColor got = stopped.pixelColor(int(X(2 + i * 3 + 1.5)), int(Y(25)));
        EXPECT_LE(std::abs(got.red() - line.red()) + std::abs(got.green() - line.green()) +
                      std::abs(got.blue() - line.blue()),
                  60)
            << i << ": " << got.name().toStdString();
    }

    // Drawn without a head, another stop asks for nothing.
    QCoreApplication::processEvents();
    changed.clear();
    RaiseStopped();
    EXPECT_FALSE(repainted());
}

// Data symbols take the colour the curve has when drawn, also after a colour change.
TEST_F(RendererFixture, SymbolsFollowTheEffectiveColour) {
    QVector<ZDataValue> x, y;
    for (int i = 0; i < 11; ++i) {
        x << Valued(5 + i * 8);
        y << Valued(25);
    }
    mBundle.SetValues(x, y);
    ZTwoDimensionDataRender *renderer = Make();
    renderer->SetShowConnectingLines(false);
    renderer->SetShowDataPoints(false);
    ZDataSymbol symbol;
    symbol.SetShape(ZDataSymbol::Square);
    renderer->SetDataSymbol(symbol);
    renderer->SetDataSymbolSize(15);
    renderer->SetShowDataSymbol(true);
    for (const QColor &colour : {QColor(255, 0, 0), QColor(0, 0, 255)}) {
        SCOPED_TRACE(colour.name().toStdString());
        renderer->SetBaseColor(colour);
        const QImage image = PaintAll(*renderer);
        // Step 2 of 11 points: symbols at rows 2, 4, ..., 10.
        int hits = 0;
        for (int i = 2; i <= 10; i += 2)
            hits += image.pixelColor(int(X(5 + i * 8)), int(Y(25))) == colour ? 1 : 0;
        EXPECT_EQ(hits, 5);
    }
}

// Error bars of the dependent values: the bar from value + up to value - down, a cap of
// min(15, the smaller error / 5 in pixels) at each end whose error is not zero (NaN counts).
TEST_F(RendererFixture, DependentErrorBars) {
    mBundle.SetValues({Valued(10), Valued(30), Valued(50), Valued(70)},
                      {Valued(20), Valued(20), Valued(20), Valued(20)});
    mBundle.SetErrors({Valued(2), Valued(0), Valued(NaN), Valued(200)}, {Valued(1), Valued(3), Valued(1), Valued(100)});
    ZTwoDimensionDataRender *renderer = Make();
    PaintAll(*renderer);
    EXPECT_TRUE(renderer->GetDependentErrorBars(0).isEmpty()) << "not shown: nothing kept";
    mBundle.SetErrorVisibility(1, true);
    renderer->StartRedrawTimer();
    const QImage image = PaintAll(*renderer);
    const double scale = mVertical->GetScale();
    struct Row {
        double up, down;
        bool upCap, downCap;
        double cap;
    };
    const Row rows[] = {{2, 1, true, true, std::min(15.0, scale * 1 / 5)},
                        {0, 3, false, true, std::min(15.0, scale * 3 / 5)},
                        {0, 1, true, true, std::min(15.0, scale * 1 / 5)}, // NaN up: a cap, the bar ends at y
                        {200, 100, true, true, 15.0}};
    ASSERT_EQ(renderer->GetDependentErrorBars(0).size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Row &r = rows[i];
        const double x = X(10 + 20 * i), y = Y(20);
        const QLineF bar = renderer->GetDependentErrorBars(0)[i];
        EXPECT_NEAR(bar.y1(), y - r.up * scale, 1e-9);
        EXPECT_NEAR(bar.y2(), y + r.down * scale, 1e-9);
        EXPECT_DOUBLE_EQ(bar.x1(), x);
        EXPECT_EQ(!renderer->GetDependentErrorBars(1)[i].isNull(), r.upCap);
        EXPECT_EQ(!renderer->GetDependentErrorBars(2)[i].isNull(), r.downCap);
        const QLineF lowCap = renderer->GetDependentErrorBars(2)[i];
        EXPECT_NEAR(lowCap.length(), 2 * r.cap, 1e-9);
    }
    // Drawn in the curve's colour along the first bar, above the point.
    const QColor c = image.pixelColor(int(X(10)), int(Y(20) - scale * 1.5));
    EXPECT_LT(c.red() + c.green() + c.blue(), 3 * 255 - 60) << "ink on the bar";
}

namespace {

// Pixels of a curve: anything not white.
bool Inked(const QImage &image, int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF; }

// Inked pixels of one image with no inked pixel of the other within one pixel.
int InkWithoutNeighbour(const QImage &a, const QImage &b) {
    int lonely = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (!Inked(a, x, y))
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = b.valid(x + dx, y + dy) && Inked(b, x + dx, y + dy);
            lonely += near ? 0 : 1;
        }
    return lonely;
}

int YellowPixels(const QImage &image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 200 && c.green() > 200 && c.blue() < 100 ? 1 : 0;
        }
    return count;
}

} // namespace

// A dense zig-zag run of 100,000 rows, some of them selected: after the axes change, the run is
// drawn again from what was read of it while each block of rows stays within a pixel column, and
// looks as a renderer reading every row draws it (within a pixel), from over a hundred rows a pixel
// column down to 8; a zoom to fewer rows a column reads the rows again, and changed values are
// never drawn from what was read before.
TEST_F(RendererFixture, AxisChangeRedrawsADenseRunFromWhatWasRead) {
    constexpr int rows = 100000;
    QVector<ZDataValue> x(rows), y(rows);
    for (int i = 0; i < rows; ++i) {
        x[i] = Valued(i * 100.0 / rows);
        const unsigned selected = i >= 60000 && i < 61000 ? ZTwoDimensionDataRender::SelectedAttribute : 0;
        y[i] = Valued(25 + 15 * std::sin(i * 0.0002) + (i * 7) % 5, 1, selected);
    }
    mBundle.SetValues(x, y);
    // The line alone: every drawn point would need its own mark.
    ZTwoDimensionDataRender *renderer = Make(true, true);
    renderer->SetShowDataPoints(false);
    PaintAll(*renderer);
    ASSERT_EQ(renderer->GetNextIndex(), rows);

    struct Case {
        const char *name;
        double xLow, xHigh, yLow, yHigh;
        bool fromSummary;
    };
    const Case cases[] = {
        {"grown", -10, 130, -5, 60, true},
        {"shifted", 5, 105, 0, 50, true},
        {"zoomed to about 27 rows a column", 40, 60, 0, 50, true},
        {"zoomed to about 13 rows a column", 40, 50, 0, 50, true},
        {"zoomed to about 8 rows a column", 40, 46, 0, 50, true},
        {"zoomed into 5,000 rows", 40, 45, 0, 50, false},
        {"back out", 0, 100, 0, 50, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(mHorizontal->SetUnitMinimumAndMaximumValues(c.xLow, c.xHigh));
        ASSERT_TRUE(mVertical->SetUnitMinimumAndMaximumValues(c.yLow, c.yHigh));
        const double rowsPerColumn = rows / 100.0 * (ValueX(1) - ValueX(0));
        if (c.fromSummary)
            EXPECT_GE(rowsPerColumn, 8.0) << rowsPerColumn;
        else
            EXPECT_LT(rowsPerColumn, 7.5) << rowsPerColumn;
        const int readsBefore = mBundle.ReadCount();
        const QImage redrawn = PaintAll(*renderer);
        const int reads = mBundle.ReadCount() - readsBefore;
        EXPECT_EQ(renderer->GetNextIndex(), rows);
        // 100 reads of 1,000 rows read the whole run; the summary leaves the last partial block.
        if (c.fromSummary)
            EXPECT_LT(reads, 10);
        else
            EXPECT_GE(reads, rows / 1000);

        PinnedRenderer reader(mPlotArea->GetDataArea(), &mBundle, nullptr, nullptr, mHorizontal, mVertical, mPlotArea,
                              false, true);
        reader.SetShowDataPoints(false);
        const QImage everyRow = PaintAll(reader);
        EXPECT_EQ(InkWithoutNeighbour(redrawn, everyRow), 0);
        EXPECT_EQ(InkWithoutNeighbour(everyRow, redrawn), 0);
        // The selected rows are never stood for by a summary: still marked in yellow.
        if (c.xLow < 60 && c.xHigh > 61) {
            EXPECT_GT(YellowPixels(redrawn), 0);
        }
    }

    // New values: redrawn from the rows, not from the summary of the old ones.
    for (ZDataValue &value : y)
        value = Valued(value.GetNumber() - 20, 1);
    mBundle.SetValues(x, y);
    ZData::ZBundleDataChangedEventArgs modified(0, rows - 1, rows - 1, ZData::DataValueChangeAction::Modified,
                                                ZData::BundleDataChangeAction::MeasurementDataChanged,
                                                ZData::DataValueChangeAction::Modified, false);
    mBundle.BundleDataChanged.Raise(mBundle, modified);
    const QImage changed = PaintAll(*renderer);
    PinnedRenderer reader(mPlotArea->GetDataArea(), &mBundle, nullptr, nullptr, mHorizontal, mVertical, mPlotArea,
                          false, true);
    reader.SetShowDataPoints(false);
    const QImage everyRow = PaintAll(reader);
    EXPECT_EQ(InkWithoutNeighbour(changed, everyRow), 0);
    EXPECT_EQ(InkWithoutNeighbour(everyRow, changed), 0);
    EXPECT_EQ(YellowPixels(changed), 0);
}

// A curve lands on the same pixels however its paints are chunked: a steep, noisy run drawn a
// thousand points a paint (off-screen, increment on increment) and all in one paint, for line widths
// 1 and 3, the straight and the stepped line, a selected stretch, and the item's origin on a whole
// pixel and between pixels (as a graph lays its data area out). numpy compares the two pictures:
// the same shades, but for rounding and for antialiasing noise where one increment meets the next.
TEST_F(RendererFixture, ChunksDrawTheSameCurveAsOnePaint) {
    constexpr int rows = 6000;
    QVector<ZDataValue> x(rows), y(rows);
    for (int i = 0; i < rows; ++i) {
        x[i] = Valued(i * 100.0 / rows);
        const unsigned selected = i >= 3500 && i < 3900 ? ZTwoDimensionDataRender::SelectedAttribute : 0;
        y[i] = Valued(25 + 22 * std::sin(i * 0.013) + 3 * std::sin(i * 1.7), 1, selected);
    }
    mBundle.SetValues(x, y);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        int thickness, style;
        bool antialiased;
        QPointF origin;
    };
    const Case cases[] = {{1, 0, true, {0, 0}},
                          {3, 0, true, {0.44, 0.71}},
                          {1, 0, true, {0.5, 0.25}},
                          {2, 1, true, {0.3, 0.6}},
                          {2, 0, false, {0.44, 0.71}}};
    QStringList pictures;
    for (const Case &c : cases) {
        for (const unsigned chunk : {1000u, unsigned(rows)}) {
            auto *renderer = new ChunkedRenderer(mPlotArea->GetDataArea(), &mBundle, nullptr, nullptr,
                                                 mHorizontal, mVertical, mPlotArea, false, true);
            mRenderer.reset(renderer);
            renderer->SetBaseColor(QColor(30, 90, 200));
            renderer->SetShowDataPoints(false);
            renderer->SetLineThicknessSetting(c.thickness);
            renderer->SetConnectingLineStyle(c.style);
            renderer->SetAntialiasedDrawing(c.antialiased);
            renderer->Chunk(chunk);
            EXPECT_EQ(renderer->IsDrawingOffScreen(), chunk < rows);
            // Each paint on a fresh background, as a view repaints the item.
            QImage image;
            int paints = 0;
            for (; paints < 100 && !renderer->IsDrawingComplete(); ++paints) {
                image =
                    QImage(mPlotArea->GetDataArea()->size().toSize() + QSize(2, 2), QImage::Format_ARGB32);
                image.fill(Qt::white);
                QPainter painter(&image);
                painter.translate(c.origin);
                QStyleOptionGraphicsItem option;
                renderer->paint(&painter, &option, nullptr);
            }
            EXPECT_EQ(paints, chunk < rows ? 6 : 1);
            pictures << dir.filePath(QStringLiteral("curve-%1-%2-%3-%4-%5.png")
                                         .arg(c.thickness)
                                         .arg(c.style)
                                         .arg(c.antialiased)
                                         .arg(c.origin.x())
                                         .arg(chunk));
            ASSERT_TRUE(image.save(pictures.last()));
        }
    }
    mRenderer.reset();
    // Where one increment meets the next: the pixel of every thousandth row.
    QStringList joints;
    for (int k = 1000; k < rows; k += 1000)
        joints << QStringLiteral("%1:%2").arg(X(x[k].GetNumber())).arg(Y(y[k].GetNumber()));
    const QSizeF area = mPlotArea->GetDataArea()->size();
    QStringList arguments{joints.join(QLatin1Char(',')),
                          QStringLiteral("%1:%2").arg(area.width()).arg(area.height())};
    for (int i = 0; i < int(std::size(cases)); ++i)
        arguments << QStringLiteral("%1:%2").arg(cases[i].origin.x()).arg(cases[i].origin.y())
                  << pictures[2 * i] << pictures[2 * i + 1];
    // Off by more than 3 of 255 only within 4 columns of a joint (the noisy line spans many rows
    // there); in every other column of the data area the shades agree.
    const char *script = R"(
import sys
import numpy as np
from PIL import Image
joints = np.array([[float(v) for v in j.split(':')] for j in sys.argv[1].split(',')])
width, height = (float(v) for v in sys.argv[2].split(':'))
out, ok = [], True
for at in range(3, len(sys.argv), 3):
    origin = np.array([float(v) for v in sys.argv[at].split(':')])
    a = np.asarray(Image.open(sys.argv[at + 1]).convert('RGB')).astype(int)
    b = np.asarray(Image.open(sys.argv[at + 2]).convert('RGB')).astype(int)
    off = np.argwhere(np.abs(a - b).max(axis=2) > 3)[:, ::-1] + 0.5 - origin
    # inside the data area, where a graph shows a curve
    off = off[(off[:, 0] >= 0) & (off[:, 0] <= width) & (off[:, 1] >= 0) & (off[:, 1] <= height)]
    far = [tuple(p) for p in off if np.abs(joints[:, 0] - p[0]).min() > 4]
    inked = int((b.min(axis=2) < 128).sum())
    ok = ok and not far and inked > 1000
    out.append('%s: %d inked, %d of other shades, %d of them away from a joint %s' % (
        sys.argv[at + 2].split('/')[-1], inked, len(off), len(far), far[:3]))
print('; '.join(out))
print('ok' if ok else 'bad')
)";
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &out, arguments)) << out.toStdString();
    EXPECT_TRUE(out.endsWith("ok\n")) << out.toStdString();
}

// A dense, tall zigzag (about four rows a pixel column, every segment tens of pixels high) lands on
// the pixels Qt's own single polyline of the same points gives it: no pixel that polyline covers
// well is left bare where the curve is drawn in several polylines, none is covered that it leaves
// bare, at three widths.
TEST_F(RendererFixture, DenseCurveLandsOnThePixelsOfOnePolyline) {
    constexpr int rows = 3000;
    QVector<ZDataValue> x(rows), y(rows);
    for (int i = 0; i < rows; ++i) {
        x[i] = Valued(i * 100.0 / rows);
        y[i] = Valued(25 + 12 * std::sin(i * 0.004) + (i % 2 ? 9 : -9) + (i % 7) * 0.3);
    }
    mBundle.SetValues(x, y);
    const QColor colour(30, 90, 200);
    for (const int thickness : {5, 3, 1}) {
        SCOPED_TRACE(testing::Message() << "thickness " << thickness);
        ZTwoDimensionDataRender *renderer = Make(true, true);
        renderer->SetBaseColor(colour);
        renderer->SetShowDataPoints(false);
        renderer->SetLineThicknessSetting(thickness);
        renderer->SetAntialiasedDrawing(true);
        const QImage drawn = PaintAll(*renderer);
        ASSERT_EQ(renderer->GetNextIndex(), rows);

        QImage reference(drawn.size(), QImage::Format_ARGB32);
        reference.fill(Qt::white);
        {
            QVector<QPointF> points;
            for (int i = 0; i < rows; ++i)
                points.append(QPointF(X(x[i].GetNumber()), Y(y[i].GetNumber())));
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(colour, thickness, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
            painter.drawPolyline(points.constData(), points.size());
        }
        // Well covered: the red channel most of the way from white to the colour's; bare: nearly white.
        const auto covered = [&](const QImage &image, int px, int py) {
            return qRed(image.pixel(px, py)) < 255 - (255 - colour.red()) * 3 / 4;
        };
        const auto bare = [](const QImage &image, int px, int py) { return qRed(image.pixel(px, py)) > 240; };
        int gaps = 0, strays = 0, inked = 0;
        for (int py = 0; py < drawn.height(); ++py)
            for (int px = 0; px < drawn.width(); ++px) {
                inked += covered(drawn, px, py) ? 1 : 0;
                gaps += covered(reference, px, py) && bare(drawn, px, py) ? 1 : 0;
                strays += covered(drawn, px, py) && bare(reference, px, py) ? 1 : 0;
            }
        EXPECT_GT(inked, 10000);
        EXPECT_EQ(gaps, 0);
        EXPECT_EQ(strays, 0);
    }
}
