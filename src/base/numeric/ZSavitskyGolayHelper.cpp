#include "base/numeric/ZSavitskyGolayHelper.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace {

constexpr int sMaxEquations = 9;

} // namespace

bool ZSavitskyGolayHelper::savgol(double *c, int np, int nl, int nr, int ld, int m) {
    if (!c || np < 1 || nl < 0 || nr < 0 || nl >= np || nr >= np - nl || m < 0 || m > sMaxOrder || ld < 0 ||
        ld > m)
        return false;

    // The normal equations are formed over positions centred on the window and scaled by its
    // half-width, t = (k - centre) / h in [-1, 1]: in raw positions the power sums of order 8 span
    // 16 decades and the solve loses most digits. The derivative is then taken where the sample
    // lies, t0 = -centre / h, and brought back to raw units by h^ld.
    const double centre = (nr - nl) / 2.0;
    const double h = std::max(1.0, (nl + nr) / 2.0);
    const double t0 = -centre / h;
    auto powerOf = [](double x, int p) {
        double value = 1.0;
        for (int i = 0; i < p; ++i)
            value *= x;
        return value;
    };
    // Normal matrix of the power sums over the window: A[1 + i][1 + j] = s(i + j).
    double a[sMaxEquations + 1][10] = {};
    for (int p = 0; p <= 2 * m; ++p) {
        double sum = 0.0;
        for (int k = -nl; k <= nr; ++k)
            sum += powerOf((k - centre) / h, p);
        for (int i = 0; i <= m; ++i) {
            const int j = p - i;
            if (j >= 0 && j <= m)
                a[1 + i][1 + j] = sum;
        }
    }

    int indx[sMaxEquations + 1] = {};
    double d = 0.0;
    ludcmp(a, m + 1, indx, &d);

    // The ld-th Taylor coefficient at t0 of the fitted polynomial: sum over i of
    // binomial(i, ld) t0^(i - ld) times its i-th coefficient.
    double b[sMaxEquations + 1] = {};
    double binomial = 1.0;
    for (int i = ld; i <= m; ++i) {
        b[i + 1] = binomial * powerOf(t0, i - ld);
        binomial = binomial * (i + 1) / (i + 1 - ld);
    }
    lubksb(a, m + 1, indx, b);

    const double unscale = powerOf(h, ld);
    for (int k = 1; k <= np; ++k)
        c[k] = 0.0;
    for (int k = -nl; k <= nr; ++k) {
        const double t = (k - centre) / h;
        // Horner's rule over the scaled position.
        double sum = b[m + 1];
        for (int mm = m - 1; mm >= 0; --mm)
            sum = sum * t + b[mm + 1];
        c[((np - k) % np) + 1] = sum / unscale;
    }
    return true;
}

void ZSavitskyGolayHelper::ludcmp(double (*a)[10], int n, int *indx, double *d) {
    if (!a || !indx || !d || n < 1 || n > sMaxEquations) {
        qWarning() << "ZSavitskyGolayHelper::ludcmp: cannot decompose a matrix of order" << n;
        return;
    }
    // A zero pivot becomes this tiny value, taken in single precision.
    const double tiny = double(1.0e-20f);
    double scale[sMaxEquations + 1];

    *d = 1.0;
    for (int i = 1; i <= n; ++i) {
        double big = 0.0;
        for (int j = 1; j <= n; ++j)
            big = std::max(big, std::fabs(a[i][j]));
        if (big == 0.0)
            qDebug() << "Singular matrix in routine LUDCMP";
        scale[i] = 1.0 / big;
    }
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i < j; ++i) {
            double sum = a[i][j];
            for (int k = 1; k < i; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        double big = 0.0;
        // Starts at the diagonal so that a column of NaNs (a singular matrix) still names a row.
        int pivot = j;
        for (int i = j; i <= n; ++i) {
            double sum = a[i][j];
            for (int k = 1; k < j; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            const double merit = scale[i] * std::fabs(sum);
            if (merit >= big) {
                big = merit;
                pivot = i;
            }
        }
        if (pivot != j) {
            for (int k = 1; k <= n; ++k)
                std::swap(a[pivot][k], a[j][k]);
            *d = -*d;
            scale[pivot] = scale[j];
        }
        indx[j] = pivot;
        if (a[j][j] == 0.0)
            a[j][j] = tiny;
        for (int i = j + 1; i <= n; ++i)
            a[i][j] /= a[j][j];
    }
}

void ZSavitskyGolayHelper::lubksb(double (*a)[10], int n, int *indx, double *b) {
    if (!a || !indx || !b || n < 1 || n > sMaxEquations) {
        qWarning() << "ZSavitskyGolayHelper::lubksb: cannot solve a system of order" << n;
        return;
    }
    for (int i = 1; i <= n; ++i) {
        if (indx[i] < 1 || indx[i] > n) {
            qWarning() << "ZSavitskyGolayHelper::lubksb: bad permutation entry" << indx[i];
            return;
        }
    }
    // Forward substitution, skipping the leading zeros of b.
    int first = 0;
    for (int i = 1; i <= n; ++i) {
        const int row = indx[i];
        double sum = b[row];
        b[row] = b[i];
        if (first) {
            for (int j = first; j <= i - 1; ++j)
                sum -= a[i][j] * b[j];
        } else if (sum != 0.0) {
            first = i;
        }
        b[i] = sum;
    }
    for (int i = n; i >= 1; --i) {
        double sum = b[i];
        for (int j = i + 1; j <= n; ++j)
            sum -= a[i][j] * b[j];
        b[i] = sum / a[i][i];
    }
}
