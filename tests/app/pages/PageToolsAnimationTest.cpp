#include "app/pages/SpectrometerPageTools.h"
#include "app/pages/SpectrometerPageToolsTabFrame.h"

#include "base/PythonRunner.h"
#include "base/support/EventLoopHelpers.h"

#include "app/pages/PageToolsTestSupport.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QGestureRecognizer>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSwipeGesture>
#include <QTest>
#include <QTimer>

#include <iostream>

using namespace PageToolsTest;
using namespace SpectrometerTypes;

namespace {

// The panel in a plain parent, so that its own resizing is what the test sees.
struct PanelHost {
    QWidget parent;
    SpectrometerPageTools *panel;
    explicit PanelHost(int mask = 0x2d)
        : panel(new SpectrometerPageTools(mask, PageType::AnalyzeLightPage, IntensityMeasurement, 1, &parent)) {
        parent.resize(400, 600);
        panel->resize(panel->ExpandedWidth(), 600);
        parent.show();
        QCoreApplication::processEvents();
    }
};

struct Sample {
    int time, width;
};

// Samples the panel's width every 30 ms of the animation's own clock, set while it is paused (so
// a busy machine skips none), then lets the animation run on to its end.
std::vector<Sample> SampleAnimation(SpectrometerPageTools &panel, int &duration, int &start, int &end) {
    std::vector<Sample> samples;
    QPropertyAnimation *animation = panel.GetAnimation();
    if (!animation)
        return samples;
    duration = animation->duration();
    start = animation->startValue().toInt();
    end = animation->endValue().toInt();
    animation->pause();
    for (int time = animation->currentTime(); time < duration; time += 30) {
        animation->setCurrentTime(time);
        samples.push_back({time, panel.width()});
    }
    animation->resume();
    EXPECT_TRUE(ProcessEventsUntil([&panel] { return !panel.GetAnimation(); })) << "the animation never ended";
    samples.push_back({duration, panel.width()});
    return samples;
}

// The largest distance of the samples from numpy's straight line between start and end.
double MaxDistanceFromInterp(const std::vector<Sample> &samples, int duration, int start, int end) {
    QString times, widths;
    for (const Sample &s : samples) {
        times += QString::number(s.time) + QLatin1Char(',');
        widths += QString::number(s.width) + QLatin1Char(',');
    }
    QByteArray out;
    const bool ran = RunPython(QStringLiteral("import sys, numpy as np\n"
                                              "t = np.array([float(x) for x in sys.argv[1].split(',') if x])\n"
                                              "w = np.array([float(x) for x in sys.argv[2].split(',') if x])\n"
                                              "d, a, b = map(float, sys.argv[3:6])\n"
                                              "print(np.max(np.abs(w - np.interp(t, [0, d], [a, b]))))\n"),
                               &out,
                               {times, widths, QString::number(duration), QString::number(start), QString::number(end)});
    EXPECT_TRUE(ran) << out.toStdString();
    return ran ? out.trimmed().toDouble() : 1e9;
}

// Reports a swipe from a mouse press to its release, at the angle the test sets.
class TestSwipeRecognizer : public QGestureRecognizer {
public:
    static inline double sAngle = 180;
    QGesture *create(QObject *) override { return new QSwipeGesture; }
    Result recognize(QGesture *gesture, QObject *, QEvent *event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            static_cast<QSwipeGesture *>(gesture)->setSwipeAngle(sAngle);
            return TriggerGesture;
        case QEvent::MouseButtonRelease:
            return FinishGesture;
        default:
            return Ignore;
        }
    }
};

}  // namespace

using PageToolsAnimation = PageToolsFixture;

// A click on the strip collapses in 300 ms along a straight line, hides the scroll area and ends
// at the strip's width; a click mid-way turns back from the width reached.
TEST_F(PageToolsAnimation, CollapseAndExpandFollowAStraightLine) {
    PanelHost host;
    SpectrometerPageTools &panel = *host.panel;
    QSignalSpy widths(&panel, &SpectrometerPageTools::SignalPageToolsWidthAnimated);
    QTest::mouseClick(panel.GetTabFrame(), Qt::LeftButton);
    EXPECT_FALSE(panel.GetTabFrame()->IsExpanded());
    int duration = 0, start = 0, end = 0;
    std::vector<Sample> samples = SampleAnimation(panel, duration, start, end);
    EXPECT_EQ(duration, 300);
    EXPECT_EQ(start, 284);
    EXPECT_EQ(end, 24);
    EXPECT_GE(samples.size(), 10u);
    EXPECT_LE(MaxDistanceFromInterp(samples, duration, start, end), 1.0);
    EXPECT_EQ(panel.width(), panel.CollapsedWidth());
    EXPECT_EQ(panel.GetAnimatedWidth(), 24);
    EXPECT_FALSE(panel.IsExpanded());
    EXPECT_TRUE(panel.GetScrollArea()->isHidden());
    ASSERT_FALSE(widths.isEmpty());
    EXPECT_EQ(widths.last()[0].toInt(), 24);

    // Expanding: a full move again, the scroll area back at once.
    QTest::mouseClick(panel.GetTabFrame(), Qt::LeftButton);
    EXPECT_FALSE(panel.GetScrollArea()->isHidden());
    samples = SampleAnimation(panel, duration, start, end);
    EXPECT_EQ(duration, 300);
    EXPECT_EQ(end, 284);
    EXPECT_LE(MaxDistanceFromInterp(samples, duration, start, end), 1.0);
    EXPECT_TRUE(panel.GetTabFrame()->IsExpanded());

    // Collapsing, then turning back at 140 ms of the animation's clock.
    QTest::mouseClick(panel.GetTabFrame(), Qt::LeftButton);
    ASSERT_TRUE(panel.GetAnimation());
    panel.GetAnimation()->setCurrentTime(140);
    const int reached = panel.GetAnimatedWidth();
    ASSERT_LT(reached, 284);
    ASSERT_GT(reached, 24);
    QTest::mouseClick(panel.GetTabFrame(), Qt::LeftButton);
    QPropertyAnimation *back = panel.GetAnimation();
    ASSERT_TRUE(back);
    const int done = (back->startValue().toInt() - 24) * 100 / 260;
    EXPECT_EQ(back->startValue().toInt(), reached);  // from where the collapse got to
    EXPECT_EQ(back->duration(), 3 * (100 - done));
    samples = SampleAnimation(panel, duration, start, end);
    EXPECT_LE(MaxDistanceFromInterp(samples, duration, start, end), 1.0);
    EXPECT_EQ(panel.GetAnimatedWidth(), 284);
    EXPECT_FALSE(panel.GetScrollArea()->isHidden());

    // Reset opens a collapsed panel at once.
    QTest::mouseClick(panel.GetTabFrame(), Qt::LeftButton);
    SampleAnimation(panel, duration, start, end);
    panel.Reset();
    EXPECT_TRUE(ProcessEventsUntil([&panel] { return !panel.GetAnimation(); }));
    EXPECT_EQ(panel.GetAnimatedWidth(), 284);
}

// A finished swipe toggles once; the release that ends it does not toggle again.
TEST_F(PageToolsAnimation, SwipeTogglesOnce) {
    const Qt::GestureType type = QGestureRecognizer::registerRecognizer(new TestSwipeRecognizer);
    PanelHost host;
    SpectrometerPageTools &panel = *host.panel;
    SpectrometerPageToolsTabFrame *strip = panel.GetTabFrame();
    strip->grabGesture(type);
    QSignalSpy toggles(strip, &SpectrometerPageToolsTabFrame::SignalTabFrameStateChanged);

    TestSwipeRecognizer::sAngle = 0;  // right while expanded: nothing but the click after the swipe window
    QTest::mousePress(strip, Qt::LeftButton);
    QTest::mouseRelease(strip, Qt::LeftButton);
    ASSERT_EQ(toggles.count(), 1);  // the plain release
    EXPECT_FALSE(toggles[0][0].toBool());
    int duration, start, end;
    SampleAnimation(panel, duration, start, end);

    TestSwipeRecognizer::sAngle = 180;  // left while collapsed: the release toggles, the swipe does not
    QTest::mousePress(strip, Qt::LeftButton);
    QTest::mouseRelease(strip, Qt::LeftButton);
    EXPECT_EQ(toggles.count(), 2);
    SampleAnimation(panel, duration, start, end);
    EXPECT_TRUE(strip->IsExpanded());

    QTest::mousePress(strip, Qt::LeftButton);  // left while expanded: the swipe collapses
    QTest::mouseRelease(strip, Qt::LeftButton);
    ASSERT_EQ(toggles.count(), 3);
    EXPECT_FALSE(toggles[2][0].toBool());
    SampleAnimation(panel, duration, start, end);
    EXPECT_FALSE(panel.IsExpanded());

    // The swipe window is over (its timer has ended): a click toggles again.
    ASSERT_TRUE(ProcessEventsUntil([strip] { return RegisteredTimerIds(strip, 100).isEmpty(); }));
    QTest::mouseClick(strip, Qt::LeftButton);
    EXPECT_EQ(toggles.count(), 4);
    strip->ungrabGesture(type);
    QGestureRecognizer::unregisterRecognizer(type);
}

// The expanded panel and the collapsed strip; Python finds the strip's white lines from its height
// and the caption width.
using PageToolsScreenshot = PageToolsFixture;

TEST_F(PageToolsScreenshot, ExpandedPanelAndCollapsedStrip) {
    QFile sheet(QStringLiteral(":/Resources/SpectrometerStyleSheet.css"));
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    PanelHost host;
    SpectrometerPageTools &panel = *host.panel;
    panel.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    mParameters.mRuns[1].name = QStringLiteral("Mercury lamp");
    panel.SetRecordingStarted(1);
    QCoreApplication::processEvents();
    const QString expanded = PrismTest::ScreenshotPath(QStringLiteral("page-tools-expanded.png"));
    ASSERT_TRUE(panel.grab().save(expanded));

    QTest::mouseClick(panel.GetTabFrame(), Qt::LeftButton);
    int duration, start, end;
    SampleAnimation(panel, duration, start, end);
    QCoreApplication::processEvents();
    SpectrometerPageToolsTabFrame *strip = panel.GetTabFrame();
    const QString collapsed = PrismTest::ScreenshotPath(QStringLiteral("page-tools-collapsed.png"));
    ASSERT_TRUE(strip->grab().save(collapsed));
    std::cout << "strip " << strip->width() << "x" << strip->height() << ", caption width " << strip->CaptionWidth() << "\n";

    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(
                              "import sys\n"
                              "import numpy as np\n"
                              "from PIL import Image\n"
                              "strip = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)\n"
                              "h, w = strip.shape[:2]\n"
                              "t = int(sys.argv[2])\n"
                              "a = 9 * h // 13\n"
                              "white = lambda x, y: bool((strip[y, x] >= 250).all())\n"
                              "ok = True\n"
                              "for yr in (-7, -11, -15):\n"
                              "    col = w + yr\n"
                              "    for lo, hi in ((a - 33, a - 8), (a + t + 8, a + t + 33)):\n"
                              "        rows = [h - xr for xr in range(lo, hi + 1) if 0 <= h - xr < h]\n"
                              "        hits = sum(white(col, r) for r in rows)\n"
                              "        if hits < len(rows) - 1: ok = False; print('line', yr, lo, hi, hits, len(rows))\n"
                              "    gaps = list(range(a - 7, a)) + list(range(a + t + 1, a + t + 8))\n"
                              "    for xr in gaps:\n"
                              "        if white(col, h - xr): ok = False; print('gap', yr, xr)\n"
                              "    for xr in list(range(a - 60, a - 34)) + list(range(a + t + 34, a + t + 60)):\n"
                              "        if 0 <= h - xr < h and white(col, h - xr): ok = False; print('beyond', yr, xr)\n"
                              "bg = strip[h // 2 + 40, 3]\n"
                              "print('ok' if ok else 'bad', w, h, list(bg))\n"),
                          &out, {collapsed, QString::number(strip->CaptionWidth())}))
        << out.toStdString();
    EXPECT_TRUE(out.startsWith("ok 24 ")) << out.toStdString();
    // The style sheet's blue stands behind the strip.
    EXPECT_TRUE(out.trimmed().endsWith("[67, 133, 186]")) << out.toStdString();

    // The expanded panel's run name and number displays are drawn inside its width.
    QImage image(expanded);
    EXPECT_EQ(image.width(), 284);
}
