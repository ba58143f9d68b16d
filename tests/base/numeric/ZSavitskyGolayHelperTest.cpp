#include "base/numeric/ZSavitskyGolayHelper.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"

#include <gtest/gtest.h>

#include <QList>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Coefficient of the sample at offset k (negative: left) from a wrap-around vector.
double At(const std::vector<double> &c, int np, int k) {
    return c[size_t(((np - k) % np) + 1)];
}

// Compares savgol with reference rows "nl nr m ld c(-nl) .. c(nr)", each coefficient within
// tolerance(m) of the row's largest.
void CheckRows(const QByteArray &out, int minRows, const std::function<double(int)> &tolerance) {
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_GT(lines.size(), minRows);
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.split(' ');
        const int nl = f[0].toInt(), nr = f[1].toInt(), m = f[2].toInt(), ld = f[3].toInt();
        SCOPED_TRACE(testing::Message() << "nl " << nl << " nr " << nr << " m " << m << " ld " << ld);
        // A vector longer than the window: the entries no sample uses stay 0.
        const int np = nl + nr + 3;
        std::vector<double> c(size_t(np + 1), 99.0);
        ASSERT_TRUE(ZSavitskyGolayHelper::savgol(c.data(), np, nl, nr, ld, m));
        EXPECT_EQ(c[0], 99.0); // 1-based: element 0 untouched
        ASSERT_EQ(f.size(), 4 + nl + nr + 1);
        double scale = 0.0;
        for (int k = -nl; k <= nr; ++k)
            scale = std::max(scale, std::fabs(f[4 + nl + k].toDouble()));
        for (int k = -nl; k <= nr; ++k)
            EXPECT_LT(std::fabs(At(c, np, k) - f[4 + nl + k].toDouble()), tolerance(m) * scale) << "offset " << k;
        EXPECT_EQ(At(c, np, nr + 1), 0.0);
        EXPECT_EQ(At(c, np, -nl - 1), 0.0);
    }
}

} // namespace

// Every window up to 12 points a side and every order the matrices hold, for smoothing and the first
// two derivatives, against scipy's least-squares coefficients. scipy scales a derivative by ld!.
TEST(ZSavitskyGolayHelper, MatchesScipyForEveryWindow) {
    const char *script = R"(
import sys
from math import factorial
from scipy.signal import savgol_coeffs
for m in range(0, 9):
    for nl in range(0, 13):
        for nr in range(0, 13):
            if nl + nr < m:
                continue
            for ld in range(0, min(m, 2) + 1):
                c = savgol_coeffs(nl + nr + 1, m, deriv=ld, pos=nl, use='dot') / factorial(ld)
                print(nl, nr, m, ld, ' '.join(repr(float(v)) for v in c))
)";
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out)) << out.toStdString();
    // scipy's least squares is itself good to about a digit and a half less per order.
    const double tolerance[] = {1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-7, 1e-5, 1e-4};
    CheckRows(out, 1000, [&tolerance](int m) { return tolerance[m]; });
}

// At every order the coefficients agree with the exact rational ones (normal equations solved in
// fractions) to 1e-9 of the largest: order 8 over 9 points, third derivative, lost 8.5e-6 when the
// equations were formed in raw positions.
TEST(ZSavitskyGolayHelper, MatchesExactFractions) {
    const char *script = R"(
from fractions import Fraction
def solve(a, b):
    n = len(b)
    a = [row[:] + [b[i]] for i, row in enumerate(a)]
    for col in range(n):
        pivot = next(r for r in range(col, n) if a[r][col] != 0)
        a[col], a[pivot] = a[pivot], a[col]
        for r in range(n):
            if r != col and a[r][col] != 0:
                f = a[r][col] / a[col][col]
                a[r] = [x - f * y for x, y in zip(a[r], a[col])]
    return [a[i][n] / a[i][i] for i in range(n)]
for m in range(0, 9):
    for nl, nr in [(0, 8), (4, 4), (2, 7), (6, 6), (12, 0), (9, 12), (12, 12)]:
        if nl + nr < m:
            continue
        ks = range(-nl, nr + 1)
        a = [[sum(Fraction(k) ** (i + j) for k in ks) for j in range(m + 1)] for i in range(m + 1)]
        for ld in range(0, min(m, 3) + 1):
            b = solve(a, [Fraction(int(i == ld)) for i in range(m + 1)])
            c = [sum(b[i] * Fraction(k) ** i for i in range(m + 1)) for k in ks]
            print(nl, nr, m, ld, ' '.join(repr(float(v)) for v in c))
)";
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out)) << out.toStdString();
    CheckRows(out, 150, [](int) { return 1e-9; });
}

TEST(ZSavitskyGolayHelper, KnownCoefficients) {
    // Seven points, quartic: the published 131, 75, -30, 5 over 231, in wrap-around order.
    std::vector<double> c(8);
    ASSERT_TRUE(ZSavitskyGolayHelper::savgol(c.data(), 7, 3, 3, 0, 4));
    const double seven[] = {131, 75, -30, 5, 5, -30, 75};
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(c[size_t(i + 1)], seven[i] / 231, 1e-14) << i;

    // Five points, quartic: the polynomial passes through every sample.
    ASSERT_TRUE(ZSavitskyGolayHelper::savgol(c.data(), 5, 2, 2, 0, 4));
    for (int i = 1; i <= 5; ++i)
        EXPECT_NEAR(c[size_t(i)], i == 1 ? 1.0 : 0.0, 1e-12) << i;

    // Three points, quartic: singular; the tiny pivot resolves it to the sample itself.
    ASSERT_TRUE(ZSavitskyGolayHelper::savgol(c.data(), 3, 1, 1, 0, 4));
    EXPECT_NEAR(c[1], 1.0, 1e-12);
    EXPECT_NEAR(c[2], 0.0, 1e-12);
    EXPECT_NEAR(c[3], 0.0, 1e-12);

    // The last sample of a seven-point window: 76/77 for itself.
    ASSERT_TRUE(ZSavitskyGolayHelper::savgol(c.data(), 7, 6, 0, 0, 4));
    EXPECT_NEAR(c[1], 76.0 / 77, 1e-12);
}

TEST(ZSavitskyGolayHelper, RefusedArgumentsLeaveCoefficientsAlone) {
    const struct {
        const char *name;
        int np, nl, nr, ld, m;
    } cases[] = {
        {"window as long as the vector", 5, 3, 2, 0, 2},
        {"window longer", 5, 4, 4, 0, 2},
        {"order above 8", 21, 10, 10, 0, 9},
        {"negative order", 5, 2, 2, 0, -1},
        {"derivative above order", 5, 2, 2, 3, 2},
        {"negative derivative", 5, 2, 2, -1, 2},
        {"negative left", 5, -1, 2, 0, 1},
        {"negative right", 5, 2, -1, 0, 1},
        {"empty vector", 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> coefficients(32, 7.0);
        EXPECT_FALSE(ZSavitskyGolayHelper::savgol(coefficients.data(), c.np, c.nl, c.nr, c.ld, c.m));
        EXPECT_EQ(coefficients, std::vector<double>(32, 7.0));
    }
    EXPECT_FALSE(ZSavitskyGolayHelper::savgol(nullptr, 5, 2, 2, 0, 2));
}

TEST(ZSavitskyGolayHelper, LuSolvesWithPivoting) {
    // The first pivot is zero: rows must be exchanged.
    double a[10][10] = {};
    const double matrix[3][3] = {{0, 2, 1}, {1, 1, 1}, {2, 1, 3}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i + 1][j + 1] = matrix[i][j];
    int indx[10] = {};
    double d = 0;
    ZSavitskyGolayHelper::ludcmp(a, 3, indx, &d);
    EXPECT_TRUE(d == 1.0 || d == -1.0);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_GE(indx[i], 1);
        EXPECT_LE(indx[i], 3);
    }
    // x = (1, 2, 3): b = A x.
    double b[10] = {0, 7, 6, 13};
    ZSavitskyGolayHelper::lubksb(a, 3, indx, b);
    EXPECT_NEAR(b[1], 1.0, 1e-12);
    EXPECT_NEAR(b[2], 2.0, 1e-12);
    EXPECT_NEAR(b[3], 3.0, 1e-12);
    // Determinant from the decomposition: d times the diagonal; det A = -3.
    EXPECT_NEAR(d * a[1][1] * a[2][2] * a[3][3], -3.0, 1e-12);
}

TEST(ZSavitskyGolayHelper, SingularAndOversizedMatrices) {
    {
        double a[10][10] = {};
        a[1][1] = 1;
        a[2][2] = 0; // row 2 all zero
        int indx[10] = {};
        double d = 0;
        MessageCapture capture;
        ZSavitskyGolayHelper::ludcmp(a, 2, indx, &d);
        EXPECT_EQ(capture.Texts(), QStringList("Singular matrix in routine LUDCMP"));
        EXPECT_EQ(indx[1], 1);
        EXPECT_EQ(indx[2], 2);
        EXPECT_EQ(a[2][2], double(1.0e-20f));
    }
    {
        // Ten equations do not fit ten columns with column 0 unused: refused, nothing written.
        double a[11][10];
        for (auto &row : a)
            for (double &v : row)
                v = 5.0;
        int indx[11] = {};
        double d = 0;
        MessageCapture capture;
        ZSavitskyGolayHelper::ludcmp(a, 10, indx, &d);
        double b[11] = {};
        ZSavitskyGolayHelper::lubksb(a, 10, indx, b);
        EXPECT_EQ(capture.Messages().size(), 2);
        EXPECT_EQ(d, 0.0);
        EXPECT_EQ(indx[1], 0);
        EXPECT_EQ(a[1][1], 5.0);
    }
}
