#pragma once

// Savitzky-Golay convolution coefficients: the least-squares polynomial of order m over a window of
// nl points to the left and nr to the right, solved through its normal equations by LU
// decomposition. Vectors and matrices are 1-based (element and row/column 0 unused); matrices have
// 10 columns, so at most 9 equations: m is at most 8. Coefficients c[1..np] are in wrap-around order:
// c[1] for the centre, c[1 + j] for the sample j to the left, c[np + 1 - j] for the sample j to the
// right.
class ZSavitskyGolayHelper {
public:
    ZSavitskyGolayHelper() = delete;

    static constexpr int sMaxOrder = 8;

    // Fills c[1..np] for derivative order ld (0 smooths; ld > 0 gives the derivative divided by ld!).
    // Arguments the fixed matrices cannot hold or that make no window (nl + nr >= np, negative
    // counts, m outside 0..8, ld outside 0..m) leave c untouched and answer false.
    static bool savgol(double *c, int np, int nl, int nr, int ld, int m);

    // Crout's LU decomposition with implicit partial pivoting of a[1..n][1..n], in place. indx[1..n]
    // receives the row permutation, d +1 or -1 by its parity. A zero row is reported and leaves
    // meaningless results; n outside 1..9 is refused.
    static void ludcmp(double (*a)[10], int n, int *indx, double *d);

    // Solves A x = b with the decomposition of ludcmp; b[1..n] becomes x.
    static void lubksb(double (*a)[10], int n, int *indx, double *b);
};
