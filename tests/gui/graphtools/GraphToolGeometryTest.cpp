/*
 * Tests the static geometry helpers of ZSmartToolBase and the box positions that ZToolHelper
 * computes from an index. Tables of small cases come first and fix the edge behaviour: segment
 * ends, parallels, zero length, NaN and infinity. The last test runs the helpers on random input,
 * writes each input with its answer to a text file as one tagged line, and has a Python script
 * work the answers out again. The order of the numbers in a line is a contract between the C++
 * writer and the script, so both must change together.
 */
#include "gui/graphtools/ZSmartToolBase.h"

#include "base/PythonRunner.h"

#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using Base = ZSmartToolBase;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Seventeen significant digits are enough for a double to survive the trip through text unchanged,
// so the script works on the very values the helpers received.
QString Num(double v) { return QString::number(v, 'g', 17); }

bool IsFinitePoint(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

} // namespace

// Both segments are closed: a meeting point at an end counts, as in the touching and T cases.
// Parallel, collinear and zero-length input answers false, even where the segments overlap.
TEST(GraphToolGeometry, SegmentIntersectionCases) {
    struct Case {
        const char *name;
        QLineF first, second;
        bool meet;
        QPointF at;
    };
    // The two "beyond" cases use lines that would cross at (5, 5). For the first, that is 5/4 =
    // 1.25 of the way along the segment from (0, 0) to (4, 4), past its end, so the answer is
    // false. The second mirrors this with the segment from (10, 0) to (6, 4).
    const Case cases[] = {
        {"crossing", QLineF(0, 0, 10, 10), QLineF(0, 10, 10, 0), true, QPointF(5, 5)},
        {"parallel", QLineF(0, 0, 10, 0), QLineF(0, 1, 10, 1), false, {}},
        {"collinear", QLineF(0, 0, 10, 0), QLineF(5, 0, 15, 0), false, {}},
        {"beyond the first's end", QLineF(0, 0, 4, 4), QLineF(0, 10, 10, 0), false, {}},
        {"beyond the second's end", QLineF(0, 0, 10, 10), QLineF(10, 0, 6, 4), false, {}},
        {"touching at an end", QLineF(0, 0, 5, 5), QLineF(5, 5, 10, 0), true, QPointF(5, 5)},
        {"T at the second's start", QLineF(0, 0, 10, 0), QLineF(4, 0, 4, 8), true, QPointF(4, 0)},
        {"zero-length", QLineF(3, 3, 3, 3), QLineF(0, 0, 6, 6), false, {}},
        {"NaN end", QLineF(0, 0, kNaN, 10), QLineF(0, 10, 10, 0), false, {}},
        {"infinite end", QLineF(0, 0, kInf, 10), QLineF(0, 10, 10, 0), false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects this negative point, so a write to the output on a miss would show up
        // below.
        const QPointF untouched(-7, -7);
        QPointF out = untouched;
        EXPECT_EQ(Base::get_line_intersection(c.first, c.second, out), c.meet);
        if (c.meet) {
            EXPECT_NEAR(out.x(), c.at.x(), 1e-5);
            EXPECT_NEAR(out.y(), c.at.y(), 1e-5);
        } else {
            EXPECT_EQ(out, untouched);
        }
    }
}

TEST(GraphToolGeometry, NearestPointAndRectangleCases) {
    // Nearest point: clamped to the ends; a zero-length segment or non-finite input answers a.
    struct Near {
        QPointF a, b, p, expected;
    };
    // Worked on the segment from (0, 0) to (10, 0): p = (4, 5) projects to the fraction 40/100 =
    // 0.4 and gives (4, 0); x = -3 gives -0.3, held at 0, and x = 14 gives 1.4, held at 1.
    const Near nears[] = {
        {{0, 0}, {10, 0}, {4, 5}, {4, 0}},
        {{0, 0}, {10, 0}, {-3, 2}, {0, 0}},
        {{0, 0}, {10, 0}, {14, -2}, {10, 0}},
        {{2, 3}, {2, 3}, {9, 9}, {2, 3}},
        {{1, 1}, {5, 5}, {kNaN, 0}, {1, 1}},
        {{1, 1}, {kInf, 5}, {3, 0}, {1, 1}},
    };
    for (const Near &n : nears) {
        const QPointF got = Base::GetPointOnLineClosetToExternalPoint(n.a, n.b, n.p);
        ASSERT_TRUE(IsFinitePoint(got));
        EXPECT_NEAR(got.x(), n.expected.x(), 1e-6);
        EXPECT_NEAR(got.y(), n.expected.y(), 1e-6);
    }

    const QRectF rect(0, 0, 100, 50);
    QPointF out(-1, -1);
    EXPECT_FALSE(Base::GetLineRectangleIntersection({10, 10}, {90, 40}, rect, out)) << "wholly inside";
    EXPECT_TRUE(Base::GetLineRectangleIntersection({-50, 25}, {50, 25}, rect, out));
    EXPECT_NEAR(out.x(), 0, 1e-5);
    // This segment crosses x = 100 and x = 0. From a = (150, 25) they are 50 and 150 away, so the
    // crossing at 100 is reported; the order of the two ends matters.
    EXPECT_TRUE(Base::GetLineRectangleIntersection({150, 25}, {-50, 25}, rect, out)) << "nearest to a: right";
    EXPECT_NEAR(out.x(), 100, 1e-5);
    EXPECT_TRUE(Base::GetLineRectangleIntersection({50, 25}, {50, 200}, rect, out));
    EXPECT_NEAR(out.y(), 50, 1e-5);
    EXPECT_FALSE(Base::GetLineRectangleIntersection({kNaN, 25}, {50, 200}, rect, out));

    EXPECT_DOUBLE_EQ(Base::GetDistanceBetweenTwoPoints({1, 2}, {4, 6}), 5.0);
}

// In each direction the position is the rectangle's origin plus 10 plus index times step, until
// adding the offset passes the extent less 1; then it wraps. For index 2 that is 0 + 10 + 2 * 30 =
// 70 in both directions, with 50 + 70 = 120 still below 299.
TEST(GraphToolGeometry, InitialBoxLocationExamples) {
    const QRectF rect(0, 0, 500, 300);
    EXPECT_EQ(ZToolHelper::GetInitialBoxLocation(0, rect, {50, 50}, 30), QPointF(10, 10));
    EXPECT_EQ(ZToolHelper::GetInitialBoxLocation(2, rect, {50, 50}, 30), QPointF(70, 70));
    for (int index = 0; index < 200; ++index) {
        const QPointF p = ZToolHelper::GetInitialBoxLocation(index, rect, {50, 50}, 30);
        // True from index 15 on, where 50 + 10 + 450 = 510 passes 499. The script's formula then
        // gives 41: 510 lies 480 above the step of 30, one span of 499 - 30 = 469 is taken off,
        // and 30 is added back. The wrapped value therefore stays in the range from 30 up to, but
        // not including, 499.
        if (50 + 10 + index * 30 > 499) {
            EXPECT_GE(p.x(), 30);
            EXPECT_LT(p.x(), 499);
        }
    }
    // Not larger than the step in either direction: always the corner.
    EXPECT_EQ(ZToolHelper::GetInitialBoxLocation(7, QRectF(5, 6, 30, 400), {50, 50}, 30), QPointF(15, 16));
    // The height of 200 equals the step, which is enough to send both coordinates to the corner
    // plus 10, although the width of 400 is larger.
    EXPECT_EQ(ZToolHelper::GetInitialBoxLocation(7, QRectF(5, 6, 400, 200), {75, 75}, 200), QPointF(15, 16));
}

// Our single-precision geometry against exact rational arithmetic on random input.
TEST(GraphToolGeometry, AgreesWithExactArithmetic) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("geometry.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream stream(&file);
    std::mt19937_64 random(20261213);
    std::uniform_real_distribution<double> coordinate(-100.0, 100.0);
    std::uniform_real_distribution<double> extent(1.0, 120.0);
    const auto point = [&] { return QPointF(coordinate(random), coordinate(random)); };
    for (int i = 0; i < 10000; ++i) {
        // The order in which the point() arguments are evaluated is unspecified, but the script
        // reads the coordinates from the file, so the comparison holds either way.
        const QLineF first(point(), point()), second(point(), point());
        QPointF out;
        const bool meet = Base::get_line_intersection(first, second, out);
        stream << "S";
        for (double v : {first.x1(), first.y1(), first.x2(), first.y2(), second.x1(), second.y1(), second.x2(),
                         second.y2(), meet ? 1.0 : 0.0, out.x(), out.y()})
            stream << ' ' << Num(v);
        stream << '\n';

        const QPointF a = point(), b = point();
        const QRectF rect(coordinate(random), coordinate(random), extent(random), extent(random));
        // On a miss the point written below may be a leftover from the segment call; the script
        // compares it after both sides agree on a hit.
        const bool hit = Base::GetLineRectangleIntersection(a, b, rect, out);
        stream << "R";
        for (double v : {a.x(), a.y(), b.x(), b.y(), rect.x(), rect.y(), rect.width(), rect.height(),
                         hit ? 1.0 : 0.0, out.x(), out.y()})
            stream << ' ' << Num(v);
        stream << '\n';

        const QPointF p = point();
        const QPointF nearest = Base::GetPointOnLineClosetToExternalPoint(a, b, p);
        stream << "N";
        for (double v : {a.x(), a.y(), b.x(), b.y(), p.x(), p.y(), nearest.x(), nearest.y()})
            stream << ' ' << Num(v);
        stream << '\n';
    }
    // Initial locations on random rectangles for indices 0 to 300.
    std::uniform_real_distribution<double> origin(-50.0, 50.0);
    // Sides from 10 to 900 fall on either side of both steps, 30 and 200, so the corner rule and
    // the wrapping can both come up.
    std::uniform_real_distribution<double> side(10.0, 900.0);
    for (int r = 0; r < 40; ++r) {
        const QRectF rect(origin(random), origin(random), side(random), side(random));
        const bool fit = r % 2 == 0;
        const QPointF offset = fit ? QPointF(50, 50) : QPointF(75, 75);
        const int step = fit ? 30 : 200;
        for (int index = 0; index <= 300; ++index) {
            const QPointF got = ZToolHelper::GetInitialBoxLocation(index, rect, offset, step);
            stream << "L";
            for (double v : {double(index), rect.x(), rect.y(), rect.width(), rect.height(), offset.x(), offset.y(),
                             double(step), got.x(), got.y()})
                stream << ' ' << Num(v);
            stream << '\n';
        }
    }
    stream.flush();
    file.close();

    // Fractions make the crossing parameters t and s exact, so the verdict is known without
    // rounding. Pairs with t or s within 1/10000 of 0 or 1 are skipped, since single precision may
    // fall on either side there, as are rectangle hits whose two smallest squared distances from a
    // differ by less than that. Points may be off by 1/10000 * 100 = 0.01 per coordinate.
    // Locations are compared in doubles with a tolerance of 1e-9. The first output line holds the
    // four counts, the second is ok or the first problem.
    const QString script = QStringLiteral(R"(
import sys, math
from fractions import Fraction as F
M = F(1, 10000)
def near_bound(v):
    return abs(v) < M or abs(v - 1) < M
def close(ours, exact, scale):
    return abs(F(ours) - exact) <= M * max(1, scale)
def intersect(p1, p2, q1, q2):
    s1 = (p2[0] - p1[0], p2[1] - p1[1]); s2 = (q2[0] - q1[0], q2[1] - q1[1])
    d = (p1[0] - q1[0], p1[1] - q1[1])
    den = s1[0] * s2[1] - s1[1] * s2[0]
    if den == 0:
        return None
    t = (d[1] * s2[0] - d[0] * s2[1]) / den
    s = (s1[0] * d[1] - s1[1] * d[0]) / den
    return t, s, (p1[0] + t * s1[0], p1[1] + t * s1[1])
problems = []; checked = {'S': 0, 'R': 0, 'N': 0, 'L': 0}
for line in open(sys.argv[1]):
    kind, *rest = line.split()
    if kind == 'L':
        idx, x, y, w, h, ox, oy, step, gx, gy = map(float, rest)
        idx = int(idx); step = int(step)
        def place(o, ext, sh):
            c = o + 10 + idx * step
            v = sh + c
            if v > ext - 1:
                lo, hi = min(step, ext - 1), max(step, ext - 1)
                if hi == lo:
                    c = hi
                else:
                    k = math.floor((v - lo) / (hi - lo))
                    c = (v - lo) - k * (hi - lo) + lo
            return o + c
        ex, ey = (place(x, w, ox), place(y, h, oy)) if (w > step and h > step) else (x + 10, y + 10)
        checked['L'] += 1
        if abs(ex - gx) > 1e-9 * max(1, abs(ex)) or abs(ey - gy) > 1e-9 * max(1, abs(ey)):
            problems.append(f'location {line.strip()} expected {ex} {ey}')
        continue
    v = [F(float(t)) for t in rest]
    if kind == 'S':
        p1, p2, q1, q2 = (v[0], v[1]), (v[2], v[3]), (v[4], v[5]), (v[6], v[7])
        r = intersect(p1, p2, q1, q2)
        if r is None or near_bound(r[0]) or near_bound(r[1]):
            continue
        meet = 0 <= r[0] <= 1 and 0 <= r[1] <= 1
        checked['S'] += 1
        if meet != (v[8] == 1):
            problems.append(f'segments {line.strip()}: exact meet={meet}')
        elif meet and not (close(v[9], r[2][0], 100) and close(v[10], r[2][1], 100)):
            problems.append(f'segments {line.strip()}: exact point {float(r[2][0])} {float(r[2][1])}')
    elif kind == 'R':
        a, b = (v[0], v[1]), (v[2], v[3])
        x, y, w, h = v[4], v[5], v[6], v[7]
        edges = [((x, y), (x, y + h)), ((x + w, y), (x + w, y + h)), ((x + w, y), (x, y)), ((x + w, y + h), (x, y + h))]
        hits, skip = [], False
        for e in edges:
            r = intersect(e[0], e[1], a, b)
            if r is not None and (near_bound(r[0]) or near_bound(r[1])):
                skip = True
            hits.append(r[2] if r is not None and 0 <= r[0] <= 1 and 0 <= r[1] <= 1 else None)
        if skip:
            continue
        found = [(sum((p[i] - a[i]) ** 2 for i in range(2)), p) for p in hits if p is not None]
        found.sort(key=lambda f: f[0])
        if len(found) > 1 and found[1][0] - found[0][0] < M:
            continue
        checked['R'] += 1
        if bool(found) != (v[8] == 1):
            problems.append(f'rectangle {line.strip()}: exact hit={bool(found)}')
        elif found and not (close(v[9], found[0][1][0], 100) and close(v[10], found[0][1][1], 100)):
            problems.append(f'rectangle {line.strip()}: exact point {float(found[0][1][0])} {float(found[0][1][1])}')
    elif kind == 'N':
        a, b, p = (v[0], v[1]), (v[2], v[3]), (v[4], v[5])
        d = (b[0] - a[0], b[1] - a[1])
        dd = d[0] ** 2 + d[1] ** 2
        t = min(1, max(0, ((p[0] - a[0]) * d[0] + (p[1] - a[1]) * d[1]) / dd)) if dd else 0
        e = (a[0] + t * d[0], a[1] + t * d[1])
        checked['N'] += 1
        if not (close(v[6], e[0], 100) and close(v[7], e[1], 100)):
            problems.append(f'nearest {line.strip()}: exact {float(e[0])} {float(e[1])}')
print(checked['S'], checked['R'], checked['N'], checked['L'])
print('\n'.join(problems[:20]) if problems else 'ok')
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {path})) << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_GE(lines.size(), 2) << out.constData();
    const QList<QByteArray> counts = lines.first().split(' ');
    // Most random pairs lie well away from the bounds, so the comparison covers thousands.
    EXPECT_GT(counts.value(0).toInt(), 9000);
    EXPECT_GT(counts.value(1).toInt(), 9000);
    // The N and L records have no skip rule, so their counts must equal the records written:
    // 10000, and 40 rectangles times 301 indices = 12040.
    EXPECT_EQ(counts.value(2).toInt(), 10000);
    EXPECT_EQ(counts.value(3).toInt(), 40 * 301);
    EXPECT_EQ(lines.at(1), QByteArray("ok")) << out.constData();
}
