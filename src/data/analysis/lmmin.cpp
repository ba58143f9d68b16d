/*
 * Fits n parameters to m residuals by Levenberg-Marquardt least squares. minimize checks the
 * input, carves all work arrays out of one block and hands them to lmdif, which repeats a cycle:
 * difference the model into a Jacobian, factorise it with lm_qrfac, let lm_lmpar choose a damped
 * step through lm_qrsolv, and accept or reject the trial. After a successful end mp_covar turns
 * the last factorisation into uncertainties. Matrices are stored by columns, so element (i, j)
 * lies at j * m + i, and the helpers overwrite parts of the Jacobian that later steps no longer
 * need, which fixes their order. Stop requests are polled between evaluations and columns, and a
 * stopped run keeps its block for the next one.
 */
#include "data/analysis/lmmin.h"

#include <QDebug>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr double LM_MACHEP = 2.220446049250313e-16;   // machine epsilon
constexpr double LM_DWARF = 2.2250738585072014e-308;  // smallest normalised double
// Magnitudes between these two roots can be squared without leaving the range of normalised
// doubles; lm_enorm scales the components outside it.
constexpr double LM_SQRT_DWARF = 1.4916681462400413e-154;
constexpr double LM_SQRT_GIANT = 1.3407807929942596e154;
constexpr double p1 = 0.1, p5 = 0.5, p25 = 0.25, p75 = 0.75, p0001 = 1.0e-4;

// One NaN or infinity makes the answer false; zero values count as finite. lmdif relies on this
// for the start parameters and for each Jacobian column.
bool AllFinite(std::size_t count, const double *values) {
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

// Summed in MINPACK's order: on ill-conditioned problems another order changes where the fit
// stops, and the reference results are those of this order.
double Dot(const double *a, const double *b, std::size_t count) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += a[i] * b[i];
    return sum;
}

// Work arrays bigger than the machine's memory are refused up front: some allocators abort
// instead of failing on a request they cannot meet.
bool FitsInMemory(std::size_t bytes) {
    // sysconf gives a value of zero or less when the figure is not available; the request then
    // passes and the allocation itself decides.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return true;
    // Dividing avoids the overflow that pages times page size could bring. With 1000 pages of 4096
    // bytes, 4096000 bytes make 1000 pages and are refused, while one byte less makes 999 and
    // passes.
    return bytes / static_cast<std::size_t>(pageSize) < static_cast<std::size_t>(pages);
}

} // namespace

// The values are matched to the struct's members by position, so reordering the members silently
// changes the settings. 30 * LM_MACHEP is about 6.66e-15.
const lmmin::lm_control_struct lmmin::lm_control_double = {
    30 * LM_MACHEP, 30 * LM_MACHEP, 30 * LM_MACHEP, 30 * LM_MACHEP, 100.0, 100, 1, 0};

// The engine reports no progress; a subclass may.
void lmmin::printout(int, const double *, std::size_t, const double *, int, int, int, int) {}

// x holds the start values on entry and the last accepted parameters on return. The status and the
// uncertainties are cleared before the input is checked, so an early return leaves zeros and not
// old numbers; uncertainties may be null, and there must be at least as many residuals as
// parameters.
void lmmin::minimize(int n, double *x, std::size_t m, double *uncertainties,
                     const lm_control_struct *control, lm_status_struct *status) {
    status->fnorm = 0.0;
    status->nfev = 0;
    status->info = 0;
    if (uncertainties)
        std::fill(uncertainties, uncertainties + std::max(n, 0), 0.0);
    if (n <= 0 || m < static_cast<std::size_t>(n) || !x) {
        status->info = ImproperInput;
        return;
    }
    const std::size_t nn = static_cast<std::size_t>(n);

    // Residuals and one more vector of m, the Jacobian of n columns of m, n-vectors and pivots.
    const std::size_t maxSize = std::numeric_limits<std::size_t>::max() / sizeof(double);
    // The order of the tests matters: the division proves that (nn + 2) * m cannot overflow before
    // that product is formed, and the byte count is formed only after both size tests pass. For 3
    // parameters and 1000 residuals the block has 5 * 1000 + 15 = 5015 doubles.
    if (m > maxSize / (nn + 2) || (nn + 2) * m > maxSize - 5 * nn ||
        !FitsInMemory(((nn + 2) * m + 5 * nn) * sizeof(double))) {
        qWarning() << "lmmin::minimize: no room for" << m << "residuals of" << n << "parameters";
        status->info = OutOfMemory;
        return;
    }
    // One block for every work array: a stopped minimisation's block if it is large enough.
    const std::size_t blockSize = (nn + 2) * m + 5 * nn;
    std::vector<int> ipvt;
    try {
        // The old block goes before the new one is requested, so both are not held at once. The
        // size is recorded only after the allocation succeeds; if it throws, the pointer is null
        // and the size 0, which still agree.
        if (mWorkBlockSize < blockSize) {
            ReleaseWork();
            mWorkBlock.reset(new double[blockSize]);
            mWorkBlockSize = blockSize;
        }
        ipvt.assign(nn, -1);
    } catch (const std::bad_alloc &) {
        qWarning() << "lmmin::minimize: out of memory for" << m << "residuals of" << n << "parameters";
        status->info = OutOfMemory;
        return;
    }
    // Kept only when the minimisation is stopped; any other end gives the memory back.
    bool keepBlock = false;
    // Holds a reference to the flag, so what counts is its value when minimize returns, and the
    // memory is also given back if evaluate throws.
    struct ReleaseUnlessKept {
        lmmin &owner;
        const bool &keep;
        ~ReleaseUnlessKept() {
            if (!keep)
                owner.ReleaseWork();
        }
    } release{*this, keepBlock};
    // For 3 parameters and 1000 residuals the arrays start at 0 (fvec), 1000 (wa4), 2000 (fjac),
    // 5000 (diag), 5003 (qtf), 5006, 5009 and 5012, ending at 5015. These sizes must agree with
    // blockSize above.
    double *fvec = mWorkBlock.get();
    double *wa4 = fvec + m;
    double *fjac = wa4 + m;
    double *diag = fjac + nn * m;
    double *qtf = diag + nn;
    double *wa1 = qtf + nn;
    double *wa2 = wa1 + nn;
    double *wa3 = wa2 + nn;
    // The final norm reads fvec even when nothing was evaluated. The whole block is cleared here, in
    // slices between polls for a stop: first touches of fresh pages are what take long for
    // millions of points, and a fit asked to stop must not sit through them.
    constexpr std::size_t slice = 1 << 16;
    // Each slice is 65536 doubles, or 512 KiB, between two polls. Only the part this fit uses is
    // cleared, since a kept block may be larger.
    for (std::size_t begin = 0; begin < blockSize; begin += slice) {
        if (stopRequested()) {
            status->info = Stopped;
            keepBlock = true;
            return;
        }
        std::fill(fvec + begin, fvec + std::min(blockSize, begin + slice), 0.0);
    }

    int mode = 1;
    // Mode 2 makes lmdif use these unit scales unchanged; in mode 1 it derives the scales from the
    // norms of the Jacobian columns.
    if (!control->scale_diag) {
        std::fill(diag, diag + nn, 1.0);
        mode = 2;
    }
    // Multiplied as long long because the product can exceed an int. A patience of 100 with 3
    // parameters allows 400 evaluations; a patience of zero or less gives a limit that lmdif
    // refuses as improper input.
    const long long allowed = static_cast<long long>(control->patience) * (n + 1);
    const int maxfev = static_cast<int>(std::clamp<long long>(allowed, INT_MIN, INT_MAX));

    int info = 0;
    lmdif(m, n, x, fvec, control->ftol, control->xtol, control->gtol, maxfev, control->epsilon, diag, mode,
          control->stepbound, &info, &status->nfev, fjac, ipvt.data(), qtf, wa1, wa2, wa3, wa4,
          control->printflags);

    printout(n, x, m, fvec, control->printflags, -1, info, status->nfev);
    // fvec belongs to the last accepted parameters, since rejected trials stay in wa4, so this
    // norm matches the x handed back.
    status->fnorm = lm_enorm(m, fvec);
    if (info < 0)
        info = Stopped;
    status->info = info;
    if (info == Stopped) {
        keepBlock = true;
        return;
    }

    // The pivots start at -1 and only lm_qrfac fills them. A fit that ends before the first
    // factorisation, for example because the start already has a zero norm, skips the covariance
    // and leaves the uncertainties at zero.
    const bool factorised = std::all_of(ipvt.begin(), ipvt.end(), [n](int p) { return p >= 0 && p < n; });
    if (factorised && info <= LastSuccess) {
        mp_covar(n, fjac, m, ipvt.data(), 1e-14, wa1);
        if (uncertainties)
            for (std::size_t j = 0; j < nn; ++j) {
                // The diagonal of inverse(J^T J) is not scaled by the final norm, so the root is a
                // standard deviation only for residuals already divided by their errors. A
                // variance of 0.04 gives 0.2; a parameter beyond the usable rank has variance 0
                // and reports 0, which means undetermined, not exact.
                const double variance = fjac[j * m + j];
                uncertainties[j] = variance > 0 ? std::sqrt(variance) : 0.0;
            }
    }
}

// The size is cleared with the pointer because minimize decides by the size alone whether the
// block can be reused.
void lmmin::ReleaseWork() {
    mWorkBlock.reset();
    mWorkBlockSize = 0;
}

// On each return x and fvec hold the last accepted point. info is negative for a stop, 0 for a
// vanishing norm, 1 to 3 for convergence of the reduction, the step or both, 4 for residuals
// orthogonal to the Jacobian, 5 for the evaluation limit, and 6 to 8 when machine precision allows
// no further progress.
void lmmin::lmdif(std::size_t m, int n, double *x, double *fvec, double ftol, double xtol, double gtol,
                  int maxfev, double epsfcn, double *diag, int mode, double factor, int *info, int *nfev,
                  double *fjac, int *ipvt, double *qtf, double *wa1, double *wa2, double *wa3, double *wa4,
                  int printflags) {
    const std::size_t nn = static_cast<std::size_t>(n);
    *nfev = 0;
    *info = 0;
    // Carried from one step to the next, because lm_lmpar takes the previous value as its starting
    // guess.
    double par = 0.0;
    unsigned int iter = 0; // accepted steps

    // NaN tolerances are as improper as negative ones.
    if (n <= 0 || m < nn || !(ftol >= 0) || !(xtol >= 0) || !(gtol >= 0) || maxfev <= 0 || !(factor > 0) ||
        !AllFinite(nn, x)) {
        *info = ImproperInput;
        return;
    }
    if (mode == 2)
        for (std::size_t j = 0; j < nn; ++j)
            if (!(diag[j] > 0)) {
                *info = ImproperInput;
                return;
            }

    if (stopRequested()) {
        *info = -1;
        return;
    }
    evaluate(x, m, fvec, info, iter);
    ++*nfev;
    if (*info < 0)
        return;
    printout(n, x, m, fvec, printflags, 0, 0, *nfev);
    double fnorm = lm_enorm(m, fvec);
    // A model that cannot be computed at the start gives the fit nothing to improve on.
    if (!std::isfinite(fnorm)) {
        *info = ImproperInput;
        return;
    }
    // The code below divides by fnorm, so a norm this small has to end the fit here.
    if (fnorm <= LM_DWARF) {
        *info = 0;
        return;
    }

    // The root of the relative error in the residuals balances rounding against truncation in a
    // forward difference. An epsfcn of 6.66e-15 gives about 8.2e-8.
    const double eps = std::sqrt(std::max(epsfcn, LM_MACHEP));
    double delta = 0.0, xnorm = 0.0;
    // Each pass computes one Jacobian at the accepted point; the inner loop then tries steps from
    // that same Jacobian until one is accepted.
    for (bool first = true;; first = false) {
        // Forward-difference Jacobian, one evaluation per column.
        for (std::size_t j = 0; j < nn; ++j) {
            const double temp = x[j];
            // Relative to the parameter, with eps * eps as the floor so that a parameter at 0
            // still moves. With eps at 8.2e-8 a parameter of 2 moves by about 1.6e-7. On the
            // backward try the step is negative, and dividing by it keeps the sign of the
            // derivative right.
            double step = std::max(eps * std::fabs(temp), eps * eps);
            double *column = fjac + j * m;
            bool ok = false;
            // Where the forward point cannot be computed, the backward one may be.
            for (int side = 0; side < 2 && !ok; ++side, step = -step) {
                if (stopRequested()) {
                    *info = -1;
                    return;
                }
                x[j] = temp + step;
                evaluate(x, m, wa4, info, iter);
                ++*nfev;
                if (*info < 0) {
                    x[j] = temp;
                    return;
                }
                printout(n, x, m, wa4, printflags, 1, static_cast<int>(iter), *nfev);
                // Put back before the next column or any return; otherwise the other derivatives
                // would be taken at a shifted point.
                x[j] = temp;
                for (std::size_t i = 0; i < m; ++i)
                    column[i] = (wa4[i] - fvec[i]) / step;
                ok = AllFinite(m, column);
            }
            if (!ok) {
                qWarning() << "lmmin::lmdif: the model has no finite derivative for parameter" << j;
                *info = ImproperInput;
                return;
            }
        }

        // Leaves R above the diagonal of fjac, the reflections on and below it, the diagonal of R
        // in wa1 and the column norms in wa2. Those norms stay in parameter order, whereas the
        // columns of fjac are now in pivot order.
        if (!lm_qrfac(m, n, fjac, true, ipvt, wa1, wa2, wa3)) {
            *info = -1;
            return;
        }

        // The first step bound is factor times the scaled length of x: a length of 3 and a factor
        // of 100 give 300. A start at the origin has length 0 and uses factor itself. A zero
        // column gets scale 1, because lm_lmpar divides by the scales.
        if (first) {
            if (mode != 2)
                for (std::size_t j = 0; j < nn; ++j)
                    diag[j] = wa2[j] == 0 ? 1.0 : wa2[j];
            for (std::size_t j = 0; j < nn; ++j)
                wa3[j] = diag[j] * x[j];
            xnorm = lm_enorm(nn, wa3);
            delta = factor * xnorm;
            if (delta == 0)
                delta = factor;
        }

        // Q^T * fvec into qtf; the diagonal of R back into fjac.
        for (std::size_t i = 0; i < m; ++i)
            wa4[i] = fvec[i];
        // Each reflection needs its own leading element in column[j], so the diagonal of R may
        // replace it only after the reflection has been applied. This must also happen before
        // lm_lmpar, whose solver overwrites the reflections below the diagonal.
        for (std::size_t j = 0; j < nn; ++j) {
            double *column = fjac + j * m;
            const double temp3 = column[j];
            if (temp3 != 0) {
                const double temp = -Dot(column + j, wa4 + j, m - j) / temp3;
                for (std::size_t i = j; i < m; ++i)
                    wa4[i] += column[i] * temp;
            }
            column[j] = wa1[j];
            qtf[j] = wa4[j];
        }

        // The largest cosine between the residuals and a Jacobian column.
        double gnorm = 0.0;
        // Column j of R times qtf equals Jacobian column l times the residuals, so dividing by
        // both norms gives a cosine. A zero column has no direction and is skipped.
        for (std::size_t j = 0; j < nn; ++j) {
            const std::size_t l = static_cast<std::size_t>(ipvt[j]);
            if (wa2[l] == 0)
                continue;
            double sum = 0.0;
            for (std::size_t i = 0; i <= j; ++i)
                sum += fjac[j * m + i] * (qtf[i] / fnorm);
            gnorm = std::max(gnorm, std::fabs(sum / wa2[l]));
        }
        if (gnorm <= gtol) {
            *info = 4;
            return;
        }

        // The scales only grow, so a parameter whose derivative shrinks for a while is not
        // suddenly allowed huge steps. This must come before the inner loop, where lm_lmpar reuses
        // wa2 and the column norms are lost.
        if (mode != 2)
            for (std::size_t j = 0; j < nn; ++j)
                diag[j] = std::max(diag[j], wa2[j]);

        double ratio = 0.0;
        do {
            lm_lmpar(n, fjac, m, ipvt, diag, qtf, delta, &par, wa1, wa2, wa3, wa4);

            // lm_lmpar solves for the residuals themselves, so its solution is subtracted. wa2
            // becomes the trial point and wa3 the scaled step.
            for (std::size_t j = 0; j < nn; ++j) {
                wa1[j] = -wa1[j];
                wa2[j] = x[j] + wa1[j];
                wa3[j] = diag[j] * wa1[j];
            }
            const double pnorm = lm_enorm(nn, wa3);
            // After the start and one evaluation per column nfev is 1 + n, so this can hold only
            // for the first trial: it pulls the generous initial bound down to the length of the
            // step really taken.
            if (*nfev <= 1 + n)
                delta = std::min(delta, pnorm);

            if (stopRequested()) {
                *info = -1;
                return;
            }
            evaluate(wa2, m, wa4, info, iter);
            ++*nfev;
            if (*info < 0)
                return;
            printout(n, wa2, m, wa4, printflags, 2, static_cast<int>(iter), *nfev);
            // A trial whose residuals are not finite has a NaN or infinite norm: the comparisons
            // below are written so that it counts as no reduction and is rejected.
            const double fnorm1 = lm_enorm(m, wa4);

            // The relative drop in the sum of squares: a norm going from 10 to 8 gives 1 - 0.64 =
            // 0.36. A norm ten times as large or more counts as -1, which also avoids squaring a
            // huge quotient.
            const double actred = (p1 * fnorm1 < fnorm) ? 1 - (fnorm1 / fnorm) * (fnorm1 / fnorm) : -1.0;

            // Multiplies R by the step in pivot order; its norm is the change the linear model
            // predicts. Together with the damping term it gives the predicted reduction that
            // actred is measured against.
            for (std::size_t j = 0; j < nn; ++j) {
                wa3[j] = 0;
                const double temp = wa1[ipvt[j]];
                for (std::size_t i = 0; i <= j; ++i)
                    wa3[i] += fjac[j * m + i] * temp;
            }
            const double temp1 = lm_enorm(nn, wa3) / fnorm;
            const double temp2 = std::sqrt(par) * pnorm / fnorm;
            const double prered = temp1 * temp1 + temp2 * temp2 / p5;
            const double dirder = -(temp1 * temp1 + temp2 * temp2);
            ratio = prered != 0 ? actred / prered : 0;

            // Poor agreement shrinks the bound and raises the damping. With delta 4 and pnorm 1, a
            // small but real reduction gives 0.5 * min(4, 10) = 2 and doubles par; a trial ten
            // times worse gives 0.1 * 4 = 0.4 and multiplies par by ten. Good agreement, or an
            // undamped step, sets the bound to twice the step and halves par; anything between
            // leaves both alone.
            if (ratio <= p25) {
                double temp = actred >= 0 ? p5 : p5 * dirder / (dirder + 0.55 * actred);
                if (!(p1 * fnorm1 < fnorm) || temp < p1)
                    temp = p1;
                delta = temp * std::min(delta, pnorm / p1);
                par /= temp;
            } else if (par == 0 || ratio >= p75) {
                delta = pnorm / p5;
                par *= p5;
            }

            // Even a tiny part of the predicted reduction is enough to accept. After a rejection
            // x, fvec and fnorm stay as they were, and the loop repeats with the smaller bound and
            // the same R.
            if (ratio >= p0001) {
                for (std::size_t j = 0; j < nn; ++j) {
                    x[j] = wa2[j];
                    wa2[j] = diag[j] * x[j];
                }
                for (std::size_t i = 0; i < m; ++i)
                    fvec[i] = wa4[i];
                xnorm = lm_enorm(nn, wa2);
                fnorm = fnorm1;
                ++iter;
            }

            if (fnorm <= LM_DWARF) {
                *info = 0;
                return;
            }
            *info = 0;
            // The two tests add up, so 3 means that both held. The third condition keeps a step
            // that did far better than predicted from passing as convergence.
            if (std::fabs(actred) <= ftol && prered <= ftol && p5 * ratio <= 1)
                *info = 1;
            if (delta <= xtol * xnorm)
                *info += 2;
            if (*info != 0)
                return;
            // Tested only after a trial step, so the evaluations for a Jacobian can carry nfev
            // past the limit. Convergence found above takes precedence over it.
            if (*nfev >= maxfev)
                *info = 5;
            else if (std::fabs(actred) <= LM_MACHEP && prered <= LM_MACHEP && p5 * ratio <= 1)
                *info = 6;
            else if (delta <= LM_MACHEP * xnorm)
                *info = 7;
            else if (gnorm <= LM_MACHEP)
                *info = 8;
            if (*info != 0)
                return;
        } while (ratio < p0001);
    }
}

// Householder QR with column pivoting. Returns false as soon as a stop is requested, leaving the
// matrix half transformed, so the caller must not use it then.
bool lmmin::lm_qrfac(std::size_t m, int n, double *a, bool pivot, int *ipvt, double *rdiag, double *acnorm,
                     double *wa) const {
    const std::size_t nn = static_cast<std::size_t>(n);
    for (std::size_t j = 0; j < nn; ++j) {
        if (stopRequested())
            return false;
        acnorm[j] = lm_enorm(m, a + j * m);
        rdiag[j] = acnorm[j];
        // rdiag is updated cheaply as columns are eliminated, while wa keeps the last norm
        // computed in full, to show how far the two have drifted apart.
        wa[j] = rdiag[j];
        if (pivot)
            ipvt[j] = static_cast<int>(j);
    }

    const std::size_t minmn = std::min(m, nn);
    for (std::size_t j = 0; j < minmn; ++j) {
        if (stopRequested())
            return false;
        if (pivot) {
            // Bring the column of largest remaining norm into the pivot position.
            std::size_t kmax = j;
            for (std::size_t k = j + 1; k < nn; ++k)
                if (rdiag[k] > rdiag[kmax])
                    kmax = k;
            // A copy is enough for rdiag and wa, since their entries at j are not read again
            // before rdiag[j] is set below. acnorm is not swapped and so keeps the caller's column
            // order.
            if (kmax != j) {
                std::swap_ranges(a + j * m, a + j * m + m, a + kmax * m);
                rdiag[kmax] = rdiag[j];
                wa[kmax] = wa[j];
                std::swap(ipvt[j], ipvt[kmax]);
            }
        }

        double *colj = a + j * m;
        double ajnorm = lm_enorm(m - j, colj + j);
        // Nothing is left to eliminate, and dividing by the norm would fail. The zero left at
        // colj[j] tells lmdif that this column has no reflection.
        if (ajnorm == 0) {
            rdiag[j] = 0;
            continue;
        }
        // Giving the norm the sign of the leading element makes that element non-negative after
        // the division, so adding 1 cannot cancel. The column (3, 4) has norm 5, becomes (0.6,
        // 0.8), then (1.6, 0.8), and the diagonal of R is -5.
        if (colj[j] < 0)
            ajnorm = -ajnorm;
        for (std::size_t i = j; i < m; ++i)
            colj[i] /= ajnorm;
        colj[j] += 1;

        // Apply the transformation to the remaining columns and update their norms.
        for (std::size_t k = j + 1; k < nn; ++k) {
            double *colk = a + k * m;
            const double temp = Dot(colj + j, colk + j, m - j) / colj[j];
            for (std::size_t i = j; i < m; ++i)
                colk[i] -= temp * colj[i];
            // Removes row j from the remaining norm without summing again: norm 5 with entry 3
            // leaves 5 * sqrt(1 - 0.36) = 4. Once the norm has fallen to about 6.7e-8 of the last
            // full one, cancellation has eaten its digits and it is computed afresh.
            if (pivot && rdiag[k] != 0) {
                double t = colk[j] / rdiag[k];
                t = std::max(0.0, 1 - t * t);
                rdiag[k] *= std::sqrt(t);
                t = rdiag[k] / wa[k];
                if (0.05 * t * t <= LM_MACHEP) {
                    rdiag[k] = lm_enorm(m - j - 1, colk + j + 1);
                    wa[k] = rdiag[k];
                }
            }
        }
        rdiag[j] = -ajnorm;
    }
    return true;
}

// Solves the least-squares system of R extended by the diagonal matrix diag, with qtb as right
// side. It works in a transposed copy of R below the diagonal and restores the diagonal, so the
// upper triangle survives and lm_lmpar can call it again with another diag. The lower triangle and
// sdiag keep the new factor, which lm_lmpar reads afterwards.
void lmmin::lm_qrsolv(int n, double *r, std::size_t ldr, const int *ipvt, const double *diag,
                      const double *qtb, double *x, double *sdiag, double *wa) {
    const std::size_t nn = static_cast<std::size_t>(n);
    // Copy R and Q^T*b; save the diagonal of R in x.
    for (std::size_t j = 0; j < nn; ++j) {
        for (std::size_t i = j; i < nn; ++i)
            r[j * ldr + i] = r[i * ldr + j];
        x[j] = r[j * ldr + j];
        wa[j] = qtb[j];
    }

    // Eliminate the diagonal matrix D by Givens rotations.
    for (std::size_t j = 0; j < nn; ++j) {
        const std::size_t l = static_cast<std::size_t>(ipvt[j]);
        if (diag[l] != 0) {
            for (std::size_t k = j; k < nn; ++k)
                sdiag[k] = 0;
            sdiag[j] = diag[l];

            // The right-side element of the added row. It starts at 0 and picks up a part of wa
            // with each rotation.
            double qtbpj = 0;
            for (std::size_t k = j; k < nn; ++k) {
                if (sdiag[k] == 0)
                    continue;
                const std::size_t kk = k + ldr * k;
                double sin, cos;
                // The smaller element is divided by the larger, so the quotient cannot overflow.
                // With 3 in R and 4 in sdiag, cotan is 0.75, sin 0.8 and cos 0.6, and the rotated
                // diagonal becomes 1.8 + 3.2 = 5.
                if (std::fabs(r[kk]) < std::fabs(sdiag[k])) {
                    const double cotan = r[kk] / sdiag[k];
                    sin = p5 / std::sqrt(p25 + p25 * cotan * cotan);
                    cos = sin * cotan;
                } else {
                    const double tan = sdiag[k] / r[kk];
                    cos = p5 / std::sqrt(p25 + p25 * tan * tan);
                    sin = cos * tan;
                }
                r[kk] = cos * r[kk] + sin * sdiag[k];
                const double temp = cos * wa[k] + sin * qtbpj;
                qtbpj = -sin * wa[k] + cos * qtbpj;
                wa[k] = temp;
                for (std::size_t i = k + 1; i < nn; ++i) {
                    const double t = cos * r[k * ldr + i] + sin * sdiag[i];
                    sdiag[i] = -sin * r[k * ldr + i] + cos * sdiag[i];
                    r[k * ldr + i] = t;
                }
            }
        }
        // The new factor's diagonal has to be saved before R's own, parked in x, is written back
        // over it.
        sdiag[j] = r[j * ldr + j];
        r[j * ldr + j] = x[j];
    }

    // Solve the triangular system; a singular one gets a least-squares solution.
    std::size_t nsing = nn;
    // From the first zero on the diagonal onwards the solution is set to 0, so the substitution
    // below divides only by nonzero elements.
    for (std::size_t j = 0; j < nn; ++j) {
        if (sdiag[j] == 0 && nsing == nn)
            nsing = j;
        if (nsing < nn)
            wa[j] = 0;
    }
    for (std::size_t j = nsing; j-- > 0;) {
        double sum = 0;
        for (std::size_t i = j + 1; i < nsing; ++i)
            sum += r[j * ldr + i] * wa[i];
        wa[j] = (wa[j] - sum) / sdiag[j];
    }
    for (std::size_t j = 0; j < nn; ++j)
        x[ipvt[j]] = wa[j];
}

// Looks for a damping par that makes the scaled step length match delta to within 10 percent. par
// is the starting guess on entry and the result on return, x receives the step, and delta must be
// positive.
void lmmin::lm_lmpar(int n, double *r, std::size_t ldr, const int *ipvt, const double *diag,
                     const double *qtb, double delta, double *par, double *x, double *sdiag, double *aux,
                     double *xdi) {
    constexpr double p001 = 0.001;
    const std::size_t nn = static_cast<std::size_t>(n);

    // The Gauss-Newton direction; a least-squares solution when the Jacobian is rank-deficient.
    std::size_t nsing = nn;
    for (std::size_t j = 0; j < nn; ++j) {
        aux[j] = qtb[j];
        if (r[j * ldr + j] == 0 && nsing == nn)
            nsing = j;
        if (nsing < nn)
            aux[j] = 0;
    }
    for (std::size_t j = nsing; j-- > 0;) {
        aux[j] /= r[j + ldr * j];
        const double temp = aux[j];
        for (std::size_t i = 0; i < j; ++i)
            aux[i] -= r[j * ldr + i] * temp;
    }
    for (std::size_t j = 0; j < nn; ++j)
        x[ipvt[j]] = aux[j];

    for (std::size_t j = 0; j < nn; ++j)
        xdi[j] = diag[j] * x[j];
    double dxnorm = lm_enorm(nn, xdi);
    double fp = dxnorm - delta;
    // The undamped step is good enough when it exceeds the bound by no more than a tenth: with
    // delta 2, lengths up to 2.2 are taken and par becomes 0.
    if (fp <= p1 * delta) {
        *par = 0;
        return;
    }

    // Lower bound parl of the parameter: Newton's step when the Jacobian has full rank.
    double parl = 0;
    // Needs a triangular solve with R, which a zero on the diagonal would break; a rank-deficient
    // Jacobian therefore keeps the lower bound 0.
    if (nsing >= nn) {
        for (std::size_t j = 0; j < nn; ++j)
            aux[j] = diag[ipvt[j]] * xdi[ipvt[j]] / dxnorm;
        for (std::size_t j = 0; j < nn; ++j) {
            double sum = 0;
            for (std::size_t i = 0; i < j; ++i)
                sum += r[j * ldr + i] * aux[i];
            aux[j] = (aux[j] - sum) / r[j + ldr * j];
        }
        const double temp = lm_enorm(nn, aux);
        parl = fp / delta / temp / temp;
    }

    // Upper bound paru.
    for (std::size_t j = 0; j < nn; ++j) {
        double sum = 0;
        for (std::size_t i = 0; i <= j; ++i)
            sum += r[j * ldr + i] * qtb[i];
        aux[j] = sum / diag[ipvt[j]];
    }
    // The norm of the scaled gradient J^T f; divided by delta it bounds the damping from above.
    const double gnorm = lm_enorm(nn, aux);
    double paru = gnorm / delta;
    if (paru == 0)
        paru = LM_DWARF / std::min(delta, p1);

    *par = std::max(*par, parl);
    *par = std::min(*par, paru);
    if (*par == 0)
        *par = gnorm / dxnorm;

    for (int iter = 1;; ++iter) {
        if (*par == 0)
            *par = std::max(LM_DWARF, p001 * paru);
        // lm_qrsolv adds the square of its diagonal to R^T R, so the root has to go in for par
        // itself to be the weight.
        const double sqrtPar = std::sqrt(*par);
        for (std::size_t j = 0; j < nn; ++j)
            aux[j] = sqrtPar * diag[j];
        lm_qrsolv(n, r, ldr, ipvt, aux, qtb, x, sdiag, xdi);
        for (std::size_t j = 0; j < nn; ++j)
            xdi[j] = diag[j] * x[j];
        dxnorm = lm_enorm(nn, xdi);
        const double fpOld = fp;
        fp = dxnorm - delta;

        // Ends when the length is within 10 percent of delta, when the Jacobian is rank-deficient
        // and the step is already too short and not getting longer, or after ten tries, with the
        // last step computed.
        if (std::fabs(fp) <= p1 * delta || (parl == 0 && fp <= fpOld && fpOld < 0) || iter == 10)
            break;

        // Newton's correction.
        for (std::size_t j = 0; j < nn; ++j)
            aux[j] = diag[ipvt[j]] * xdi[ipvt[j]] / dxnorm;
        // Forward substitution with the factor that lm_qrsolv left below the diagonal and in
        // sdiag, so no other call may touch r in between.
        for (std::size_t j = 0; j < nn; ++j) {
            aux[j] = aux[j] / sdiag[j];
            for (std::size_t i = j + 1; i < nn; ++i)
                aux[i] -= r[j * ldr + i] * aux[j];
        }
        const double temp = lm_enorm(nn, aux);
        const double parc = fp / delta / temp / temp;

        // A step that is too long means par was too small and becomes the lower bound; one that is
        // too short makes it the upper bound.
        if (fp > 0)
            parl = std::max(parl, *par);
        else if (fp < 0)
            paru = std::min(paru, *par);
        *par = std::max(parl, *par + parc);
    }
}

// Euclidean length without needless overflow or underflow. No components give 0, a NaN gives NaN,
// and an infinite component gives a result that is not finite, which lmdif relies on to reject a
// trial.
double lmmin::lm_enorm(std::size_t n, const double *x) {
    if (n == 0)
        return 0.0;
    // Divided by n so that the sum of n squares in the middle range cannot overflow either.
    const double agiant = LM_SQRT_GIANT / static_cast<double>(n);

    double s1 = 0, s2 = 0, s3 = 0, x1max = 0, x3max = 0;

    // Three sums: large, intermediate and small components, each scaled against overflow.
    for (std::size_t i = 0; i < n; ++i) {
        const double xabs = std::fabs(x[i]);
        if (std::isnan(xabs))
            return xabs; // the sums below would lose it beside a large component
        if (xabs > LM_SQRT_DWARF && xabs < agiant) {
            s2 += xabs * xabs;
        } else if (xabs > LM_SQRT_DWARF) {
            // s1 is the sum of squares relative to the largest component so far and is rescaled
            // when that grows. For 3e200 and then 4e200, s1 goes from 1 to 1 + 0.5625, and the
            // result is 4e200 * 1.25 = 5e200.
            if (xabs > x1max) {
                const double temp = x1max / xabs;
                s1 = 1 + s1 * temp * temp;
                x1max = xabs;
            } else {
                const double temp = xabs / x1max;
                s1 += temp * temp;
            }
        } else if (xabs > x3max) {
            const double temp = x3max / xabs;
            s3 = 1 + s3 * temp * temp;
            x3max = xabs;
        } else if (xabs != 0) {
            const double temp = xabs / x3max;
            s3 += temp * temp;
        }
    }

    // Beside a large component the small ones are too tiny to affect the result, so s3 is left
    // out.
    if (s1 != 0)
        return x1max * std::sqrt(s1 + (s2 / x1max) / x1max);
    if (s2 != 0) {
        // Both forms give the same sum; dividing by the larger of s2 and x3max keeps the quotient
        // from overflowing.
        if (s2 >= x3max)
            return std::sqrt(s2 * (1 + (x3max / s2) * (x3max * s3)));
        return std::sqrt(x3max * ((s2 / x3max) + (x3max * s3)));
    }
    return x3max * std::sqrt(s3);
}

// Replaces R by the full symmetric inverse(J^T J) in parameter order, overwriting the lower
// triangle as well. ipvt must be the permutation made by lm_qrfac, and wa needs room for n values.
void lmmin::mp_covar(int n, double *r, std::size_t ldr, const int *ipvt, double tol, double *wa) {
    const std::size_t nn = static_cast<std::size_t>(n);
    auto R = [r, ldr](std::size_t i, std::size_t j) -> double & { return r[j * ldr + i]; };

    // Invert R in place as far as its rank allows.
    const double tolr = tol * std::fabs(R(0, 0));
    std::size_t l = 0; // count of usable columns
    for (std::size_t k = 0; k < nn; ++k) {
        if (std::fabs(R(k, k)) <= tolr)
            break;
        // With a single parameter and R(0, 0) = -5 this gives -0.2, and the product formed below
        // makes the variance 0.04.
        R(k, k) = 1.0 / R(k, k);
        for (std::size_t j = 0; j < k; ++j) {
            const double temp = R(k, k) * R(j, k);
            R(j, k) = 0;
            for (std::size_t i = 0; i <= j; ++i)
                R(i, k) -= temp * R(i, j);
        }
        l = k + 1;
    }

    // The upper triangle of inverse(R^T R).
    for (std::size_t k = 0; k < l; ++k) {
        // Column k is added to the earlier columns while it still holds the plain inverse; scaling
        // it by its diagonal first would spoil those sums.
        for (std::size_t j = 0; j < k; ++j) {
            const double temp = R(j, k);
            for (std::size_t i = 0; i <= j; ++i)
                R(i, j) += temp * R(i, k);
        }
        const double temp = R(k, k);
        for (std::size_t i = 0; i <= k; ++i)
            R(i, k) *= temp;
    }

    // Undo the pivoting into the lower triangle and wa; rank-deficient columns become zero.
    for (std::size_t j = 0; j < nn; ++j) {
        // The upper triangle still holds entries to be read, so results go below the diagonal and
        // the diagonal goes to wa. With pivots 1, 0 the entry (0, 1) belongs to parameters 1 and 0
        // and is stored at (1, 0).
        const std::size_t jj = static_cast<std::size_t>(ipvt[j]);
        const bool sing = j >= l;
        for (std::size_t i = 0; i <= j; ++i) {
            if (sing)
                R(i, j) = 0;
            const std::size_t ii = static_cast<std::size_t>(ipvt[i]);
            if (ii > jj)
                R(ii, jj) = R(i, j);
            if (ii < jj)
                R(jj, ii) = R(i, j);
        }
        wa[jj] = R(j, j);
    }

    // Symmetrise.
    for (std::size_t j = 0; j < nn; ++j) {
        // The lower triangle is complete by now and is copied upwards; the diagonal comes from wa
        // because R still has it in pivot order.
        for (std::size_t i = 0; i <= j; ++i)
            R(i, j) = R(j, i);
        R(j, j) = wa[j];
    }
}
