// A recorded time run replayed through its data sets' replay control, drawn by a real renderer over
// a real 2-D bundle: the run is drawn whole in its colour, the head of live data follows the replay
// and goes from the screen when the replay ends, also when it had played the whole run and so
// changed no rows at its end, leaving the whole run in its colour.
#include "gui/graphtools/GraphToolDataSupport.h"
#include "gui/tables/DataTableTestSupport.h"

#include "data/measurements/FakeReplayControl.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QScreen>
#include <QWindow>

namespace {

// The head of live data in a screenshot of the view (argv[1]); argv[2] JSON holds the axes' ranges,
// the data area, the run's colour and the points, mapped onto it as a plain reading of range and
// geometry. With argv[3] "head" the newest point must be darkorange; with "whole" at least 90 % of
// the points must show the run's colour and no pixel of the data area may have the head's
// darkorange (also blended into white by its fading).
const char *const ReplayCheck = R"(
import sys, json
import numpy as np
from PIL import Image
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
info = json.load(open(sys.argv[2]))
xs, ys = info['x'], info['y']
x0, y0, w, h = info['area']
cols = [x0 + (v - info['xrange'][0]) * w / (info['xrange'][1] - info['xrange'][0]) for v in xs]
rows = [y0 + h - (v - info['yrange'][0]) * h / (info['yrange'][1] - info['yrange'][0]) for v in ys]
near = lambda c, r, colour: (np.abs(image[int(r) - 2:int(r) + 3, int(c) - 2:int(c) + 3] - np.array(colour)).sum(axis=2) <= 60).any()
red, green, blue = image[:, :, 0], image[:, :, 1], image[:, :, 2]
head = (red >= 200) & (red - green >= 20) & (green - blue >= 20)
x0, y0, w, h = (int(v) for v in info['area'])
orange = int(head[y0:y0 + h, x0:x0 + w].sum())
newest = near(cols[-1], rows[-1], (255, 140, 0))
coloured = sum(near(c, r, info['colour']) for c, r in zip(cols, rows))
print('%d points, %d in the run colour %s; %d darkorange pixels; newest point darkorange: %s'
      % (len(xs), coloured, info['colour'], orange, newest))
if sys.argv[3] == 'whole':
    ok = orange == 0 and coloured >= 0.9 * len(xs)
else:
    ok = newest and orange > 0
print('ok' if ok else 'bad')
)";

class RendererReplay : public GraphToolDataTest {
protected:
    // What is on screen now, as the window system has it: a curve that asks for no repaint keeps
    // its old pixels.
    QString Grab(const QString &name) {
        QCoreApplication::processEvents();
        QWindow *window = plot->view.windowHandle();
        const QImage image = window->screen()->grabWindow(window->winId()).toImage();
        const QString path = PrismTest::ScreenshotPath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    QByteArray Check(const QString &screenshot, ZTwoDimensionDataRender *curve, const QVector<double> &x,
                     const QVector<double> &y, const char *head) {
        QStringList xs, ys;
        for (int i = 0; i < x.size(); ++i) {
            xs << QString::number(x[i], 'g', 17);
            ys << QString::number(y[i], 'g', 17);
        }
        const QColor colour = curve->GetBaseColor();
        const QRectF area = plot->Area()->sceneBoundingRect();
        const QString json = screenshot + QStringLiteral(".json");
        QFile file(json);
        if (!file.open(QIODevice::WriteOnly))
            return "no json";
        file.write(QStringLiteral("{\"xrange\":[%1,%2],\"yrange\":[%3,%4],\"x\":[%5],\"y\":[%6],"
                                  "\"colour\":[%7,%8,%9],\"area\":[%10,%11,%12,%13]}")
                       .arg(plot->X()->GetUnitMinimum(), 0, 'g', 17).arg(plot->X()->GetUnitMaximum(), 0, 'g', 17)
                       .arg(plot->Y()->GetUnitMinimum(), 0, 'g', 17).arg(plot->Y()->GetUnitMaximum(), 0, 'g', 17)
                       .arg(xs.join(','), ys.join(','))
                       .arg(colour.red()).arg(colour.green()).arg(colour.blue())
                       .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())
                       .toUtf8());
        file.close();
        QByteArray out;
        if (!RunPython(QString::fromLatin1(ReplayCheck), &out,
                       {screenshot, json, QString::fromLatin1(head)}))
            return "python failed: " + out;
        std::printf("%s", out.constData());
        const QList<QByteArray> lines = out.trimmed().split('\n');
        return lines.isEmpty() ? QByteArray() : lines.last();
    }

    TableExperimentControl control; // before the curves, which follow it
};

} // namespace

TEST_F(RendererReplay, LiveHeadGoesWhenTheReplayEnds) {
    // A decay over 5.8 s, thirty points, on axes of 0..6 s and 0..50.
    QVector<double> t, y;
    for (int i = 0; i < 30; ++i) {
        t << i * 0.2;
        y << 8.0 + 32.0 * std::exp(-0.5 * t.back());
    }
    ASSERT_TRUE(plot->X()->SetUnitMinimumAndMaximumValues(0, 6));
    ASSERT_TRUE(plot->Y()->SetUnitMinimumAndMaximumValues(0, 50));
    ZTwoDimensionDataRender *curve = AddRenderer(t, y);
    ASSERT_NE(curve, nullptr);
    ASSERT_TRUE(plot->X()->SetUnitMinimumAndMaximumValues(0, 6));
    ASSERT_TRUE(plot->Y()->SetUnitMinimumAndMaximumValues(0, 50));
    curve->SetDataPointSize(7);
    ASSERT_EQ(curve->GetEffectiveColor().alpha(), 255) << "the run's colour is drawn opaque";

    // The whole run in its colour before any replay.
    ZData::IDataBundle2D *bundle = curve->GetDataBundle();
    ASSERT_TRUE(ProcessEventsUntil([&] { return curve->IsDrawingComplete(); }));
    plot->view.viewport()->repaint();
    EXPECT_EQ(Check(Grab(QStringLiteral("replay-before.png")), curve, t, y, "whole"), QByteArray("ok"))
        << "the run is not drawn whole before the replay";

    // The replay as the repository starts it on the run's sets, played to the run's end.
    control.SetState(ExperimentControls::State::Playback);
    FakeReplayControl replay;
    for (ZDataSet *set : mSets)
        set->StartDataReplay(&replay);
    replay.GotoTime(t.size() - 1); // the sets' own times are the row numbers
    ASSERT_TRUE(bundle->IsActivelyReplayingData());
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return bundle->GetAlignedDataSize() == unsigned(t.size()) && curve->IsDrawingComplete();
    })) << bundle->GetAlignedDataSize() << " rows, drawn " << curve->IsDrawingComplete() << ", sizes "
        << mSets[0]->GetDataSize() << " " << mSets[1]->GetDataSize();
    plot->view.viewport()->repaint();
    EXPECT_EQ(Check(Grab(QStringLiteral("replay-playing.png")), curve, t, y, "head"), QByteArray("ok"))
        << "the head follows the replay";

    // The replay ends: the sets show the same rows as before, the whole run, and nothing else
    // repaints them: the head must go from the screen.
    for (ZDataSet *set : mSets)
        set->StopDataReplay();
    control.SetState(ExperimentControls::State::Idle);
    ASSERT_FALSE(bundle->IsActivelyReplayingData());
    EXPECT_EQ(Check(Grab(QStringLiteral("replay-ended.png")), curve, t, y, "whole"), QByteArray("ok"))
        << "the head stayed after the replay, or the run is not drawn whole in its colour";
}
