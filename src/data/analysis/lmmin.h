#pragma once

#include <cstddef>
#include <memory>

// Non-linear least squares by the Levenberg-Marquardt method with More's trust-region control,
// step for step as MINPACK's lmdif (forward-difference Jacobian, pivoted QR, the same stopping
// tests), with MINPACK-1's covariance for the parameters' uncertainties. A subclass supplies the
// residuals through evaluate(). minimize() runs wholly on its caller's thread and calls evaluate()
// and printout() there, so separate objects fit on separate threads at once; its only state is the
// work block a stopped minimisation leaves for the next one.
class lmmin {
public:
    struct lm_control_struct {
        double ftol;      // relative reduction of the sum of squares that counts as converged
        double xtol;      // relative change of the parameters that counts as converged
        double gtol;      // orthogonality of residuals and Jacobian columns that counts as converged
        double epsilon;   // relative step of the forward-difference Jacobian
        double stepbound; // factor of the initial trust-region bound
        int patience;     // evaluations allowed: patience * (parameters + 1)
        int scale_diag;   // non-zero: scale the variables by the Jacobian's column norms
        int printflags;   // handed to printout() unchanged
    };

    struct lm_status_struct {
        double fnorm = 0.0; // Euclidean norm of the final residuals
        int nfev = 0;       // calls of evaluate()
        int info = 0;       // outcome, below
    };

    // Outcomes: 0 exact match, 1 sum of squares converged, 2 parameters converged, 3 both (the
    // successes); 4 residuals orthogonal to the Jacobian, 5 evaluations used up, 6-8 as 1, 2 and
    // 4 at machine precision, 9 not enough memory, 10 improper input (also a start point whose
    // residuals are not finite, or a Jacobian that cannot be formed), 11 stopped by evaluate().
    enum Outcome { ExactMatch = 0, LastSuccess = 3, OutOfMemory = 9, ImproperInput = 10, Stopped = 11 };

    // ftol = xtol = gtol = epsilon = 30 machine epsilons, stepbound 100, patience 100, scaled.
    static const lm_control_struct lm_control_double;

    virtual ~lmmin() = default;

    // Progress hook, called at fixed points: stage 0 the start point, 1 each Jacobian column,
    // 2 each trial point, -1 the end (with the outcome in place of the iteration).
    virtual void printout(int n, const double *parameters, std::size_t m, const double *residuals,
                          int printflags, int stage, int iteration, int nfev);
    // Writes the m residuals at the parameters. Setting *info negative stops the fit at once.
    // iteration counts the accepted steps so far.
    virtual void evaluate(const double *parameters, std::size_t m, double *residuals, int *info,
                          unsigned int iteration) = 0;
    // Asked before every evaluation and between the long passes over the residuals (each column of
    // the factorisation): true stops the fit as a negative *info from evaluate() does, so that a
    // fit over millions of points ends within one pass of being asked to.
    virtual bool stopRequested() const { return false; }

    // Minimises the sum of squares of the m residuals over the n parameters, from and into
    // parameters. uncertainties, when given, receives n values: the square roots of the
    // covariance's diagonal after a success, 0 otherwise and for rank-deficient parameters.
    // A stop or a failure leaves the last accepted parameters exactly.
    void minimize(int n, double *parameters, std::size_t m, double *uncertainties,
                  const lm_control_struct *control, lm_status_struct *status);
    // Frees the work block a stopped minimisation kept.
    void ReleaseWork();

protected:
    void lmdif(std::size_t m, int n, double *x, double *fvec, double ftol, double xtol, double gtol,
               int maxfev, double epsfcn, double *diag, int mode, double factor, int *info, int *nfev,
               double *fjac, int *ipvt, double *qtf, double *wa1, double *wa2, double *wa3, double *wa4,
               int printflags);
    // False when a stop was asked for on the way (a is then half transformed).
    bool lm_qrfac(std::size_t m, int n, double *a, bool pivot, int *ipvt, double *rdiag, double *acnorm,
                  double *wa) const;
    static void lm_lmpar(int n, double *r, std::size_t ldr, const int *ipvt, const double *diag,
                         const double *qtb, double delta, double *par, double *x, double *sdiag,
                         double *aux, double *xdi);
    static void lm_qrsolv(int n, double *r, std::size_t ldr, const int *ipvt, const double *diag,
                          const double *qtb, double *x, double *sdiag, double *wa);
    static double lm_enorm(std::size_t n, const double *x);
    static void mp_covar(int n, double *r, std::size_t ldr, const int *ipvt, double tol, double *wa);

private:
    // The work arrays in one block: freed when a minimisation ends, kept when it was stopped and
    // reused by the next one. A stop must end at once, and giving back the pages of a block for
    // millions of points takes longer than everything else a stop does.
    std::unique_ptr<double[]> mWorkBlock;
    std::size_t mWorkBlockSize = 0;
};
