// Computes the statistics of generated data through a statistics object and its worker thread, and
// searches for five nearest points through a two-input bundle's search, printing each beside
// numpy's answer on the same data:
//   statcheck 1000000
#include "data/analysis/NearestPointTestSupport.h"
#include "data/analysis/StatsTestSupport.h"

#include "base/PythonRunner.h"
#include "base/support/EventLoopHelpers.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

// Builds one deterministic data set, feeds it to the statistics object and later to the bundle's
// search, and gives the same bytes to a Python script whose printed lines serve as the reference.
// Both computations are asynchronous: each is started, then the event loop runs until the result
// shows up or the wait gives up with status 1. The script runs once, between the two, and answers
// both parts, so the order of its output lines must match the order in which the two tables read
// them. Differences are printed for the reader to judge; they do not change the exit status.
int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    // Text that is not a number gives 0 from atoi and so becomes 2, the smallest count for which a
    // deviation dividing by n - 1 is defined.
    const int n = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000000;
    ThreadWithMessageQueue queue;
    queue->AdoptThread(QThread::currentThread());

    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = i * 1e-3;
        // A slow wave of amplitude 5 with a fast, irregular one of amplitude 0.3 on top, so y
        // stays within 5.3 of zero and is the same on every run.
        y[i] = 5.0 * std::sin(i * 7e-5) + 0.3 * std::sin(12.9898 * i + 78.233 * std::sin(0.5 * i));
    }
    FakeStatsReader xReader, yReader;
    xReader.SetNumbers(x);
    yReader.SetNumbers(y);
    FakeStatsBundle bundle;
    ZDataStats stats;
    stats.SetInputs(&yReader, 1, &xReader);
    stats.SetBundle(&bundle);
    stats.CalculateStatistics(1, QStringLiteral("statcheck"));
    if (!ProcessEventsUntil(
            [&] { return stats.IsComplete() && stats.GetStatistics()[ZData::Statistic::Examined].IsValid(); },
            600000)) {
        std::fprintf(stderr, "statcheck: the statistics did not complete\n");
        return 1;
    }

    QTemporaryDir dir;
    for (const auto &[name, values] : {std::make_pair("x", &x), std::make_pair("y", &y)}) {
        // The file object lives for one pass of the loop, so its destructor has flushed and closed
        // it before Python opens the path. The values go out as raw 8-byte doubles, which the
        // script reads as '<f8'.
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(reinterpret_cast<const char *>(values->data()), qint64(values->size()) * 8);
    }
    // Each row is target x, target y, x scale, y scale. A scale of 0.01 makes 100 units in x weigh
    // as much as 1 in y; the row with y scale 0 ignores y, so its answer is the last point, x = (n
    // - 1) * 1e-3.
    const double targets[5][4] = {{0.0, 0.0, 1.0, 1.0},
                                  {n * 5e-4, 4.0, 1.0, 1.0},
                                  {n * 2e-4, -5.0, 0.01, 1.0},
                                  {n * 1e-3, 0.0, 1.0, 0.0},
                                  {-1.0, 10.0, 3.0, 0.5}};
    QStringList arguments{dir.filePath("x"), dir.filePath("y")};
    for (const auto &t : targets)
        for (double v : t)
            arguments << QString::number(v, 'g', 17);
    QByteArray out;
    if (!RunPython(R"(
import sys, numpy as np
from scipy.integrate import trapezoid
x = np.fromfile(sys.argv[1], '<f8'); y = np.fromfile(sys.argv[2], '<f8')
print(repr(y.min())); print(repr(y.max())); print(repr(y.mean())); print(repr(y.std(ddof=1)))
print(y.size); print(repr(trapezoid(y, x)))
a = sys.argv[3:]
for j in range(0, len(a), 4):
    tx, ty, sx, sy = map(float, a[j:j + 4])
    i = int(np.argmin(((tx - x) * sx) ** 2 + ((ty - y) * sy) ** 2))
    print(i, repr(x[i]), repr(y[i]))
)",
                   &out, arguments)) {
        std::fprintf(stderr, "statcheck: %s\n", out.constData());
        return 1;
    }
    const QList<QByteArray> lines = out.trimmed().split('\n');
    const char *names[] = {"minimum", "maximum", "mean", "deviation", "count", "area"};
    const int indexes[] = {ZData::Statistic::Minimum, ZData::Statistic::Maximum, ZData::Statistic::Mean,
                           ZData::Statistic::StandardDeviation, ZData::Statistic::Count, ZData::Statistic::Area};
    std::printf("%-10s %-24s %-24s\n", "", "ours", "numpy/scipy");
    for (int i = 0; i < 6; ++i)
        std::printf("%-10s %-24.17g %-24s\n", names[i], stats.GetStatistics()[indexes[i]].GetNumber(),
                    lines.value(i).constData());

    FakeBundle2D pair;
    pair.SetPoints(x, y);
    NearestListener listener;
    listener.Listen(pair);
    std::printf("\nnearest point (target x, y, scales) -> ours index x y | numpy index x y\n");
    for (int t = 0; t < 5; ++t) {
        // Answers accumulate in the listener, so a new one is recognised by the count growing past
        // its value from before the request.
        const std::size_t before = listener.mAnswers.size();
        pair.StartFindNearestDataPoint(targets[t][0], targets[t][1], targets[t][2], targets[t][3], false);
        if (!ProcessEventsUntil([&] { return listener.mAnswers.size() > before; }, 600000))
            return 1;
        const NearestListener::Answer &a = listener.mAnswers.back();
        std::printf("(%g, %g, %g, %g) -> %d %.17g %.17g | %s\n", targets[t][0], targets[t][1], targets[t][2],
                    targets[t][3], a.index, a.foundX, a.foundY, lines.value(6 + t).constData());
    }
    return 0;
}
