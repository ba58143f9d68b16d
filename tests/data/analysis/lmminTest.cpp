/*
 * Checks what the minimiser promises at each kind of ending: the status code, the number of
 * evaluations and the parameters left behind. Small models drive it into improper input, an exact
 * start, a stop at a chosen evaluation or poll, and residuals that are not finite. Two further
 * tests take their reference from scipy through Python, which sends the data along with its answer
 * so that both sides fit the same numbers. Codes 0 to 3 count as success, 9 as lack of memory, 10
 * as improper input or a start that cannot be computed, and 11 as a requested stop.
 */
#include "ModelFit.h"

#include "data/analysis/CurveFitFunctions.h"

#include "base/PythonRunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// b[0] is the intercept and b[1] the slope: {1, 2} gives 3, 5, 7, 9 at x = 1 to 4.
ModelFit::Model Line() {
    return [](const double *b, double x) { return b[0] + b[1] * x; };
}

// Compares bytes, not values: 0.0 and -0.0 differ, while equal NaN patterns match. The empty check
// keeps memcmp away from the null pointers empty vectors may hold.
bool SameBits(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Records every point the minimiser evaluated as a base or trial point.
class RecordingFit : public ModelFit {
public:
    using ModelFit::ModelFit;
    // Copies the n values, so later changes to the minimiser's array do not alter the record.
    // Points reported at other stages are left out.
    void printout(int n, const double *b, std::size_t, const double *, int, int stage, int, int) override {
        if (stage == 0 || stage == 2)
            mPoints.emplace_back(b, b + n);
    }
    // Nothing here clears the list, so a second Fit on the same object adds to the first one's
    // points.
    std::vector<std::vector<double>> mPoints;
};

} // namespace

// The Python scripts below repeat the tolerance and the step factor of 100 as literals; a changed
// default must be changed there too, or the comparisons run at different settings.
TEST(lmmin, ControlDefaults) {
    const lmmin::lm_control_struct &c = lmmin::lm_control_double;
    EXPECT_EQ(c.ftol, 6.661338147750939e-15);
    EXPECT_EQ(c.xtol, c.ftol);
    EXPECT_EQ(c.gtol, c.ftol);
    EXPECT_EQ(c.epsilon, c.ftol);
    EXPECT_EQ(c.stepbound, 100.0);
    EXPECT_EQ(c.patience, 100);
    EXPECT_EQ(c.scale_diag, 1);
    EXPECT_EQ(c.printflags, 0);
}

// Improper input ends with 10 before any evaluation, the parameters and uncertainties untouched.
TEST(lmmin, ImproperInputEvaluatesNothing) {
    // n and m are what minimize is told, independent of the three data points in the fit; start
    // holds n values.
    struct Case {
        const char *name;
        int n;
        std::size_t m;
        std::vector<double> start;
        void (*tweak)(lmmin::lm_control_struct &);
    };
    // The lambdas capture nothing, which is what lets them convert to the plain function pointer
    // in Case.
    auto none = [](lmmin::lm_control_struct &) {};
    // Rows with a tweak keep the valid sizes n = 2 and m = 3, so their 10 comes from the control
    // value alone. NaN is not less than zero, so a bare sign check on the tolerance would miss
    // that row.
    const Case cases[] = {
        {"more parameters than points", 3, 2, {1, 1, 1}, none},
        {"no points", 1, 0, {1}, none},
        {"no parameters", 0, 3, {}, none},
        {"negative ftol", 2, 3, {1, 1}, [](lmmin::lm_control_struct &c) { c.ftol = -1e-10; }},
        {"negative xtol", 2, 3, {1, 1}, [](lmmin::lm_control_struct &c) { c.xtol = -1; }},
        {"negative gtol", 2, 3, {1, 1}, [](lmmin::lm_control_struct &c) { c.gtol = -1; }},
        {"NaN tolerance", 2, 3, {1, 1}, [](lmmin::lm_control_struct &c) { c.ftol = NaN; }},
        {"no patience", 2, 3, {1, 1}, [](lmmin::lm_control_struct &c) { c.patience = 0; }},
        {"zero step bound", 2, 3, {1, 1}, [](lmmin::lm_control_struct &c) { c.stepbound = 0; }},
        {"non-finite start", 2, 3, {Inf, 1}, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelFit fit(Line(), {1, 2, 3}, {1, 2, 3});
        // A fresh copy for each case, so one row's tweak neither reaches the next nor changes the
        // shared defaults.
        lmmin::lm_control_struct control = lmmin::lm_control_double;
        c.tweak(control);
        std::vector<double> b = c.start;
        // Filled with -1 so that the zeros expected below must have been written by minimize.
        std::vector<double> uncertainty(b.size(), -1.0);
        lmmin::lm_status_struct status;
        // Called directly rather than through Fit, so that n and m can disagree with the data.
        fit.minimize(c.n, b.data(), c.m, uncertainty.data(), &control, &status);
        EXPECT_EQ(status.info, 10);
        EXPECT_EQ(status.nfev, 0);
        EXPECT_EQ(fit.mCalls, 0);
        EXPECT_TRUE(SameBits(b, c.start));
        for (double u : uncertainty)
            EXPECT_EQ(u, 0.0);
    }
}

TEST(lmmin, ArraysBeyondMemoryGiveNine) {
    ModelFit fit(Line(), {}, {});
    double b[2] = {1, 2};
    double uncertainty[2] = {-1, -1};
    lmmin::lm_status_struct status;
    // 2^60 doubles would take 2^63 bytes, which no allocation can give, while n = 2 and m = 2^60
    // are proper sizes. The fit's empty data is never read because no evaluation happens.
    fit.minimize(2, b, std::size_t(1) << 60, uncertainty, &lmmin::lm_control_double, &status);
    EXPECT_EQ(status.info, 9);
    EXPECT_EQ(fit.mCalls, 0);
    EXPECT_EQ(b[0], 1.0);
    EXPECT_EQ(uncertainty[0], 0.0);
}

TEST(lmmin, ExactStartEndsAfterOneEvaluation) {
    // The data is exactly 1 + 2x in small integers, so every residual at the start is exactly 0
    // and no Jacobian is needed; hence one evaluation and exact comparisons.
    ModelFit fit(Line(), {1, 2, 3, 4}, {3, 5, 7, 9});
    const ModelFit::Result r = fit.Fit({1, 2});
    EXPECT_EQ(r.status.info, 0);
    EXPECT_EQ(r.status.nfev, 1);
    EXPECT_EQ(r.b, (std::vector<double>{1, 2}));
    EXPECT_EQ(r.status.fnorm, 0.0);
}

TEST(lmmin, StraightLineOnExactDataConverges) {
    // Exactly -1 + 2.5x, which the far start {10, -3} has to reach almost to rounding.
    ModelFit fit(Line(), {0, 1, 2, 3, 4}, {-1, 1.5, 4, 6.5, 9});
    const ModelFit::Result r = fit.Fit({10, -3});
    EXPECT_GE(r.status.info, 0);
    EXPECT_LE(r.status.info, 3);
    EXPECT_NEAR(r.b[0], -1, 1e-12);
    EXPECT_NEAR(r.b[1], 2.5, 1e-12);
    // Fails for NaN as well as for a negative value.
    for (double u : r.uncertainty)
        EXPECT_GE(u, 0.0);
}

// A stop asked for anywhere (start point, a Jacobian column, a trial) ends with 11 and leaves the
// last accepted parameters exactly, never a perturbed column or a rejected trial.
TEST(lmmin, StopKeepsLastAcceptedParameters) {
    const std::vector<double> x{0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4};
    // The sine ripple cannot be matched by the model, so the residuals never vanish and the fit
    // cannot end early on an exact answer.
    std::vector<double> y;
    for (double xi : x)
        y.push_back(3 * std::exp(-0.7 * xi) + 0.5 + 0.01 * std::sin(7 * xi));
    auto model = [](const double *b, double x) { return b[0] * std::exp(-b[1] * x) + b[2]; };
    const std::vector<double> start{1, 0.1, 0};
    // Relies on an undisturbed fit from this start taking at least 30 evaluations; one that
    // finished sooner would not return 11.
    for (int stopAt = 1; stopAt <= 30; ++stopAt) {
        SCOPED_TRACE(stopAt);
        RecordingFit fit(model, x, y);
        fit.mStopAtCall = stopAt;
        const ModelFit::Result r = fit.Fit(start);
        EXPECT_EQ(r.status.info, 11);
        // The evaluation that asks for the stop is counted too.
        EXPECT_EQ(r.status.nfev, stopAt);
        for (double u : r.uncertainty)
            EXPECT_EQ(u, 0.0);
        // Stopped within the first evaluation, the fit has accepted nothing, so only the start
        // itself can come back.
        if (stopAt == 1) {
            EXPECT_TRUE(SameBits(r.b, start));
            continue;
        }
        // The result is a point evaluated before the stop, and no worse than the start.
        bool seen = false;
        // Compared bit for bit because a perturbed Jacobian column lies so close to its base point
        // that a tolerance could confuse the two.
        for (const std::vector<double> &p : fit.mPoints)
            seen = seen || SameBits(p, r.b);
        EXPECT_TRUE(seen);
        EXPECT_LE(fit.SumOfSquares(r.b), fit.SumOfSquares(start));
    }
    // Call 1 is the start and, with three parameters, calls 2 to 4 are the first Jacobian's
    // columns. Stopping at call 3 therefore falls in the middle of them, and the perturbed
    // parameters must have been put back.
    ModelFit third(model, x, y);
    third.mStopAtCall = 3;
    const ModelFit::Result r = third.Fit(start);
    EXPECT_EQ(r.status.info, 11);
    EXPECT_EQ(r.status.nfev, 3);
    EXPECT_TRUE(SameBits(r.b, start));
}

// A stop asked for between evaluations, at any of the places the minimiser polls (before each
// evaluation, through the factorisation), ends with 11 without another evaluation and keeps the
// last accepted parameters; polled at least once per evaluation, so that a long fit ends promptly.
TEST(lmmin, StopRequestedBetweenPasses) {
    const std::vector<double> x{0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4};
    std::vector<double> y;
    for (double xi : x)
        y.push_back(3 * std::exp(-0.7 * xi) + 0.5 + 0.01 * std::sin(7 * xi));
    auto model = [](const double *b, double x) { return b[0] * std::exp(-b[1] * x) + b[2]; };
    const std::vector<double> start{1, 0.1, 0};
    // The undisturbed run supplies both the number of polls to sweep and the answer that a later
    // repeat must reproduce.
    ModelFit whole(model, x, y);
    const ModelFit::Result full = whole.Fit(start);
    ASSERT_LE(full.status.info, 3);
    // One poll per evaluation would give only nfev; the extra one must come from elsewhere.
    EXPECT_GE(whole.mPolls, full.status.nfev + 1); // also through each factorisation
    // Covers every poll of the whole run, since identical input takes the identical path up to the
    // stop.
    for (int stopAt = 1; stopAt <= whole.mPolls; ++stopAt) {
        SCOPED_TRACE(stopAt);
        RecordingFit fit(model, x, y);
        fit.mStopAtPoll = stopAt;
        const ModelFit::Result r = fit.Fit(start);
        EXPECT_EQ(r.status.info, 11);
        // The reported count must agree with the calls the model really received.
        EXPECT_EQ(r.status.nfev, fit.mCalls);
        EXPECT_EQ(fit.mPolls, stopAt); // nothing evaluated once asked
        for (double u : r.uncertainty)
            EXPECT_EQ(u, 0.0);
        // Starts from the initial parameters because a stop at the first poll comes before any
        // point has been recorded.
        bool seen = SameBits(r.b, start);
        for (const std::vector<double> &p : fit.mPoints)
            seen = seen || SameBits(p, r.b);
        EXPECT_TRUE(seen);
        EXPECT_LE(fit.SumOfSquares(r.b), fit.SumOfSquares(start));
        // The work block the stop kept serves the next minimisation, which answers as a fresh one.
        fit.mStopAtPoll = -1;
        // Runs on the same object with the stop switched off, so leftovers of the interrupted fit
        // would show as a difference from the full run.
        const ModelFit::Result again = fit.Fit(start);
        EXPECT_TRUE(SameBits(again.b, full.b));
        EXPECT_TRUE(SameBits(again.uncertainty, full.uncertainty));
        EXPECT_EQ(again.status.nfev, full.status.nfev);
        EXPECT_EQ(again.status.info, full.status.info);
    }
}

// Residuals that are not finite: a start point ends at once with 10; a trial is rejected and the
// fit goes on to the right answer; no success carries a non-finite value.
TEST(lmmin, NonFiniteResiduals) {
    const std::vector<double> x{1, 2, 3, 4, 5, 6};
    std::vector<double> y;
    for (double xi : x)
        y.push_back(2.9 * xi + 0.01 * std::cos(xi));

    // At b[0] = 1 the root of -1 is NaN. The code is the same 10 as for improper input, but here
    // one evaluation was needed to find out.
    ModelFit startNaN([](const double *b, double x) { return b[0] > 0 ? std::sqrt(-b[0]) * x : b[0] * x; }, x, y);
    ModelFit::Result r = startNaN.Fit({1});
    EXPECT_EQ(r.status.info, 10);
    EXPECT_EQ(r.status.nfev, 1);
    EXPECT_EQ(r.b[0], 1.0);

    // x - x is 0, so the start value 1 is divided by zero and the residuals are infinite.
    ModelFit startInf([](const double *b, double x) { return b[0] / (x - x); }, x, y);
    EXPECT_EQ(startInf.Fit({1}).status.info, 10);

    // Above 3 the model cannot be computed; the first trial from 0.5 overshoots into it.
    int refused = 0;
    // The best slope of 2.9 needs b cubed = 2.9 * 8.41 = 24.389, so b is about 2.9, just under the
    // wall at 3. At 0.5 the slope is about 0.015 and grows by about 0.089 per unit of b, so a
    // linear step goes some 32 units, far past the wall.
    ModelFit wall(
        [&refused](const double *b, double x) {
            refused += b[0] >= 3;
            return b[0] < 3 ? b[0] * b[0] * b[0] * x / 8.41 : NaN;
        },
        x, y);
    r = wall.Fit({0.5});
    // Shows that the wall was really hit; without it the test could pass with no trial rejected.
    // It counts per data point, so one refused trial adds up to 6.
    EXPECT_GT(refused, 0);
    EXPECT_GE(r.status.info, 0);
    EXPECT_LE(r.status.info, 3);
    EXPECT_TRUE(std::isfinite(r.b[0]));
    EXPECT_TRUE(std::isfinite(r.status.fnorm));
    // Checks the slope rather than b. The cosine term moves the best slope by only about 0.00014,
    // well inside the tolerance.
    EXPECT_NEAR(r.b[0] * r.b[0] * r.b[0] / 8.41, 2.9, 1e-3);

    // A model that can be computed nowhere but at its start cannot succeed with anything else.
    ModelFit island([](const double *b, double x) { return b[0] == 1.0 ? x : NaN; }, x, y);
    // At 1 the model gives x against data near 2.9x: the start is finite but no solution, and
    // every perturbed column is NaN.
    r = island.Fit({1});
    EXPECT_TRUE(std::isfinite(r.b[0]));
    EXPECT_GE(r.status.info, 4);
}

// A parameter the residuals do not depend on converges with uncertainty 0; the others are scipy's
// fit without it.
TEST(lmmin, ParameterWithoutInfluence) {
    // Only two parameters are fitted here, because leastsq returns no covariance for a singular
    // Jacobian and np.diag could not work on it.
    const char *script = R"PY(
import json
import numpy as np
from scipy.optimize import leastsq
x = np.linspace(0, 5, 12); y = 1.5 - 0.8 * x + 0.05 * np.sin(9 * x)
eps = 6.661338147750939e-15
b, cov, info, msg, ier = leastsq(lambda b: b[0] + b[1] * x - y, [0.0, 1.0], full_output=True, ftol=eps, xtol=eps, gtol=eps, epsfcn=eps, factor=100)
print(json.dumps({'x': list(x), 'y': list(y), 'b': list(b), 'u': list(np.sqrt(np.diag(cov)))}))
)PY";
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out)) << out.constData();
    const QJsonObject ref = QJsonDocument::fromJson(out).object();
    std::vector<double> x, y;
    for (const QJsonValue &v : ref["x"].toArray())
        x.push_back(v.toDouble());
    for (const QJsonValue &v : ref["y"].toArray())
        y.push_back(v.toDouble());
    // The factor 0 makes the third Jacobian column exactly zero while the residuals stay finite.
    ModelFit fit([](const double *b, double x) { return b[0] + b[1] * x + 0 * b[2]; }, x, y);
    const ModelFit::Result r = fit.Fit({0, 1, 42});
    EXPECT_GE(r.status.info, 0);
    EXPECT_LE(r.status.info, 3);
    EXPECT_EQ(r.uncertainty[2], 0.0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(r.b[i], ref["b"][i].toDouble(), 1e-6 * std::fabs(ref["b"][i].toDouble()));
        EXPECT_NEAR(r.uncertainty[i], ref["u"][i].toDouble(), 1e-4 * ref["u"][i].toDouble());
    }
}

// The fit models through the minimiser against MINPACK's lmdif (scipy's leastsq) at the same
// settings: the same outcome class, the same end point and unscaled uncertainties.
TEST(lmmin, ModelsMatchLeastsq) {
    // The keys 7, 13 and 15 are values of the CurveFit::Func enum, cast back below, so renumbering
    // it breaks the pairing. Each lambda must take its parameters in the order Evaluate expects.
    // The fixed seed repeats the same noise on every run, and maxfev uses the default patience of
    // 100: 400 evaluations for three parameters.
    const char *script = R"PY(
import json
import numpy as np
from scipy.optimize import leastsq
rng = np.random.default_rng(20261212)
eps = 6.661338147750939e-15
cases = {
  7: (lambda b, x: b[0] + b[1] * np.exp(-b[2] * x), [0.5, 4.0, 0.8], [0.1, 1.0, 0.3], np.linspace(0, 6, 40)),
  13: (lambda b, x: b[0] * np.exp(-(x - b[1]) * (x - b[1]) / (2 * b[2] * b[2])) + b[3], [3.0, 5.0, 0.7, 0.2], [2.0, 4.6, 1.0, 0.0], np.linspace(2, 8, 60)),
  15: (lambda b, x: b[0] * np.exp(-b[1] * x) * np.sin(b[2] * x + b[3]) + b[4], [2.0, 0.3, 3.0, 0.5, 0.1], [1.5, 0.2, 2.9, 0.4, 0.0], np.linspace(0, 10, 80)),
}
out = []
for func, (f, truth, start, x) in cases.items():
    y = f(truth, x) + rng.normal(0, 0.02, len(x))
    n = len(start)
    b, cov, info, msg, ier = leastsq(lambda b: f(b, x) - y, start, full_output=True, ftol=eps, xtol=eps, gtol=eps,
                                     epsfcn=eps, maxfev=100 * (n + 1), factor=100)
    out.append({'func': func, 'x': [float(v) for v in x], 'y': [float(v) for v in y], 'start': start,
                'b': [float(v) for v in b], 'u': [float(v) for v in np.sqrt(np.diag(cov))], 'ier': int(ier)})
print(json.dumps(out))
)PY";
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out)) << out.constData();
    const QJsonArray cases = QJsonDocument::fromJson(out).array();
    // Output that does not parse gives an empty array, and the loop would then pass without
    // checking anything.
    ASSERT_EQ(cases.size(), 3);
    for (const QJsonValue &value : cases) {
        const QJsonObject c = value.toObject();
        const auto type = static_cast<ZData::CurveFit::Func>(c["func"].toInt());
        SCOPED_TRACE(ZData::CurveFit::funcNames[type]);
        std::unique_ptr<ZData::IDataCurveFitFunction> function(ZData::IDataCurveFitFunction::CreateCurveFitFunc(type));
        ASSERT_TRUE(function);
        std::vector<double> x, y, start;
        for (const QJsonValue &v : c["x"].toArray())
            x.push_back(v.toDouble());
        for (const QJsonValue &v : c["y"].toArray())
            y.push_back(v.toDouble());
        for (const QJsonValue &v : c["start"].toArray())
            start.push_back(v.toDouble());
        // The model below copies parameters.size() values out of b, so a shorter start vector
        // would be read past its end.
        ASSERT_EQ(static_cast<int>(start.size()), function->GetParameterCount());
        ZData::CurveFit::ParamList parameters(function->GetParameterCount());
        // Every call overwrites the one captured parameter list, so the list and the function must
        // outlive the fit.
        ModelFit fit(
            [&](const double *b, double xi) {
                for (int i = 0; i < parameters.size(); ++i)
                    parameters[i].value = b[i];
                return function->Evaluate(parameters, xi);
            },
            x, y);
        const ModelFit::Result r = fit.Fit(start);
        const int ier = c["ier"].toInt();
        // Compares two yes-or-no answers: both succeed or both fail, whichever code each gives.
        EXPECT_EQ(r.status.info >= 0 && r.status.info <= 3, ier >= 1 && ier <= 3) << r.status.info << " vs " << ier;
        for (std::size_t i = 0; i < start.size(); ++i) {
            const double b = c["b"][int(i)].toDouble();
            const double u = c["u"][int(i)].toDouble();
            // Relative bounds: a reference of 4 allows 0.000004, and a reference of exactly 0
            // would demand an exact match.
            EXPECT_NEAR(r.b[i], b, 1e-6 * std::fabs(b)) << i;
            EXPECT_NEAR(r.uncertainty[i], u, 1e-4 * u) << i;
        }
    }
}
