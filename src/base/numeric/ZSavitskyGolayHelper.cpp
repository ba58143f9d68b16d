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

    // Normal matrix of the power sums over the window: A[1 + i][1 + j] = s(i + j).
    double a[sMaxEquations + 1][10] = {};
    for (int p = 0; p <= 2 * m; ++p) {
        double sum = p == 0 ? 1.0 : 0.0;
        for (int k = 1; k <= nr; ++k)
            sum += std::pow(double(k), double(p));
        for (int k = 1; k <= nl; ++k)
            sum += std::pow(double(-k), double(p));
        for (int i = 0; i <= m; ++i) {
            const int j = p - i;
            if (j >= 0 && j <= m)
                a[1 + i][1 + j] = sum;
        }
    }

    int indx[sMaxEquations + 1] = {};
    double d = 0.0;
    ludcmp(a, m + 1, indx, &d);

    double b[sMaxEquations + 1] = {};
    b[ld + 1] = 1.0;
    lubksb(a, m + 1, indx, b);

    for (int k = 1; k <= np; ++k)
        c[k] = 0.0;
    for (int k = -nl; k <= nr; ++k) {
        double sum = b[1];
        double power = 1.0;
        for (int mm = 1; mm <= m; ++mm) {
            power *= k;
            sum += b[mm + 1] * power;
        }
        c[((np - k) % np) + 1] = sum;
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
