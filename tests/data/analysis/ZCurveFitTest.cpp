/*
 * Checks the curve-fitting engine against answers computed independently by numpy and scipy, and
 * against closed-form or hand-made cases whose answer is known. The fixture tests load points into
 * mBundle, pick a function with UseFunction, hand start values to mFit, run the fit and then read
 * parameters, uncertainties, error code and mean squared error back from mFit. Reference scripts
 * go through RunPython, with small inputs passed as JSON on the command line and large ones as
 * binary files. Bundle, function and engine keep their state within one test, so later steps build
 * on what earlier ones set. The tests of the ZCurveFit suite call static functions directly,
 * without a bundle.
 */
#include "CurveFitHarness.h"

#include "base/PythonRunner.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>

namespace {

using ZData::CurveFit::Error;
using ZData::CurveFit::ParamList;
// Serves both as bad input and, in expectation tables, as the mark for "must be NaN". NaN compares
// unequal to itself, so checks on it go through std::isnan rather than EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Max = std::numeric_limits<double>::max();

// The values must be finite: JSON has no notation for NaN or infinity, so such a point would not
// reach the script as a number.
QJsonArray ToJson(const std::vector<double> &v) {
    QJsonArray a;
    for (double d : v)
        a.append(d);
    return a;
}

// A missing key or a value that is not an array gives an empty vector, and an element that is not
// a number reads as 0.
std::vector<double> FromJson(const QJsonValue &value) {
    std::vector<double> v;
    for (const QJsonValue &d : value.toArray())
        v.push_back(d.toDouble());
    return v;
}

// Runs a script that reads one JSON argument and prints one JSON object.
QJsonObject Reference(const char *script, const QJsonObject &input) {
    QByteArray out;
    const QString argument = QString::fromUtf8(QJsonDocument(input).toJson(QJsonDocument::Compact));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
    // After a failed script the function goes on, and output that is not a JSON object comes back
    // as an empty object.
    EXPECT_TRUE(RunPython(QString::fromUtf8(script), &out, {argument})) << out.constData();
    return QJsonDocument::fromJson(out).object();
}

// The allowed difference scales with the expected value: 2.5 with a tolerance of 1e-10 allows
// 2.5e-10. The floor of 1e-300 keeps the allowance above zero when 0 is expected, which then
// demands practically 0.
void ExpectRelative(double actual, double expected, double tolerance, const char *what) {
    EXPECT_NEAR(actual, expected, tolerance * std::max(std::fabs(expected), 1e-300)) << what;
}

// Deterministic scatter of about +-amplitude.
double Scatter(int i, double amplitude) {
    // The inner sine shifts the phase unevenly from one i to the next, so the values look like
    // noise yet repeat exactly on every run. The result stays within the amplitude, and i = 0
    // gives exactly 0.
    return amplitude * std::sin(12.9898 * i + 78.233 * std::sin(0.5 * i));
}

// polyfit lists the highest power first, so its arrays hold slope then intercept, the reverse of
// the engine's order. With cov='unscaled' the weighted errors follow from the given sigmas alone
// and are not rescaled by the scatter of the residuals.
const char *const kLineReference = R"PY(
import json, sys
import numpy as np
from scipy import stats
d = json.loads(sys.argv[1]); x = np.array(d['x']); y = np.array(d['y'])
r = stats.linregress(x, y)
p = np.polyfit(x, y, 1)
out = {'slope': r.slope, 'intercept': r.intercept, 'r': r.rvalue, 'stderr': r.stderr,
       'intercept_stderr': r.intercept_stderr, 'polyfit': list(p)}
if 'sigma' in d:
    s = np.array(d['sigma'])
    pw, cov = np.polyfit(x, y, 1, w=1/s, cov='unscaled')
    out['weighted'] = list(pw); out['weighted_err'] = list(np.sqrt(np.diag(cov)))
print(json.dumps(out))
)PY";

} // namespace

TEST_F(ZCurveFitEngine, LineMatchesLinregressAndPolyfit) {
    std::vector<double> x, y, sigma;
    QVector<ZDataValue> errors;
    for (int i = 0; i < 40; ++i) {
        x.push_back(1.0 + 0.37 * i);
        y.push_back(2.5 * x.back() - 1.2 + Scatter(i, 0.3));
        // Unequal errors, cycling through 0.1, 0.15, 0.2 and 0.25, make the weighted line differ
        // from the plain one. With equal errors the second half of the test could not tell whether
        // the weights were used.
        sigma.push_back(0.1 + 0.05 * (i % 4));
        errors << ZDataValue(sigma.back());
    }
    mBundle.SetPoints(x, y);
    // The errors are in place before the first, unweighted fit, which therefore also shows that
    // they have no effect until SetWeighted(true).
    mBundle.SetErrors(errors);
    ZData::IDataCurveFitFunction *line = UseFunction(ZData::CurveFit::POLYNOMIAL, 2);
    mFit->SetParams(Params({0, 0}));
    FitHere();

    const QJsonObject ref = Reference(kLineReference, {{"x", ToJson(x)}, {"y", ToJson(y)}, {"sigma", ToJson(sigma)}});
    ParamList p = mFit->GetParams();
    EXPECT_EQ(mFit->GetLastError(), ZData::CurveFit::SUCCESS_CONVERGENCE);
    // The parameter index is the power of x: p[0] is the intercept and p[1] the slope.
    ExpectRelative(p[1].value, ref["slope"].toDouble(), 1e-10, "slope");
    ExpectRelative(p[0].value, ref["intercept"].toDouble(), 1e-10, "intercept");
    ExpectRelative(p[1].value, FromJson(ref["polyfit"])[0], 1e-10, "polyfit slope");
    ExpectRelative(p[0].value, FromJson(ref["polyfit"])[1], 1e-10, "polyfit intercept");
    ExpectRelative(mFit->GetLinearCorrelationCoefficient(), ref["r"].toDouble(), 1e-12, "r");
    ExpectRelative(p[1].uncertainty, ref["stderr"].toDouble(), 1e-9, "slope stderr");
    ExpectRelative(p[0].uncertainty, ref["intercept_stderr"].toDouble(), 1e-9, "intercept stderr");
    EXPECT_EQ(mOwner.Finished(), 1);
    ASSERT_EQ(mOwner.Progress().size(), 1u);
    EXPECT_EQ(mOwner.Progress()[0], 0u); // a closed-form line needs no evaluations

    // Neither the points nor the start values are set again. The same engine refits with the
    // weights switched on, and its results are compared with the weighted half of the reference.
    line->SetWeighted(true);
    FitHere();
    p = mFit->GetParams();
    const std::vector<double> weighted = FromJson(ref["weighted"]), weightedError = FromJson(ref["weighted_err"]);
    ExpectRelative(p[1].value, weighted[0], 1e-10, "weighted slope");
    ExpectRelative(p[0].value, weighted[1], 1e-10, "weighted intercept");
    ExpectRelative(p[1].uncertainty, weightedError[0], 1e-9, "weighted slope error");
    ExpectRelative(p[0].uncertainty, weightedError[1], 1e-9, "weighted intercept error");
}

// Runs the line fit on the smallest and most degenerate inputs, one after another on the same
// engine, so a value left over from the previous case would show up as a wrong answer.
TEST_F(ZCurveFitEngine, LineEdgeCases) {
    struct Case {
        const char *name;
        std::vector<double> x, y;
        Error error;
        double intercept, slope, r;
        double uncertainty; // of both; NaN: meaningless
    };
    // The expected values follow by hand. Through (1, 3) and (3, 7) the slope is 4 / 2 = 2 and the
    // intercept 3 - 2 = 1; through (1, 7) and (3, 3) they are -2 and 7 + 2 = 9. An exact line
    // leaves no residual, hence uncertainty 0 even with two points.
    const Case cases[] = {
        {"two points rising", {1, 3}, {3, 7}, ZData::CurveFit::SUCCESS_CONVERGENCE, 1, 2, 1, 0},
        {"two points falling", {1, 3}, {7, 3}, ZData::CurveFit::SUCCESS_CONVERGENCE, 9, -2, -1, 0},
        {"three points on a line", {0, 1, 2}, {-1, 0.5, 2}, ZData::CurveFit::SUCCESS_CONVERGENCE, -1, 1.5, 1, 0},
        {"one point", {2}, {5}, ZData::CurveFit::INVALID_INPUT, 0, 0, 0, 0},
        {"all x equal", {2, 2, 2}, {1, 5, 3}, ZData::CurveFit::INVALID_INPUT, 0, 0, 1, NaN},
    };
    UseFunction(ZData::CurveFit::POLYNOMIAL, 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mBundle.SetPoints(c.x, c.y);
        // Starting at 7 makes the rejected cases meaningful: they expect 0 for both parameters, so
        // the line fit has to overwrite the start values even when it reports INVALID_INPUT.
        mFit->SetParams(Params({7, 7}));
        FitHere();
        const ParamList p = mFit->GetParams();
        EXPECT_EQ(mFit->GetLastError(), c.error);
        EXPECT_NEAR(p[0].value, c.intercept, 1e-12);
        EXPECT_NEAR(p[1].value, c.slope, 1e-12);
        EXPECT_NEAR(mFit->GetLinearCorrelationCoefficient(), c.r, 1e-12);
        for (int i = 0; i < 2; ++i) {
            if (std::isnan(c.uncertainty))
                EXPECT_TRUE(std::isnan(p[i].uncertainty));
            else
                EXPECT_NEAR(p[i].uncertainty, c.uncertainty, 1e-12);
        }
    }
}

// Equal weights cancel out of slope and intercept whatever their size, so both fits must agree
// there, but they do not cancel out of the uncertainties. For x = 0 to 5 the squared deviations
// from the mean 2.5 add up to 17.5, so a common error eps gives the slope an error of eps /
// sqrt(17.5).
TEST_F(ZCurveFitEngine, WeightedLineWithoutErrorsIsTheUnweightedLine) {
    const std::vector<double> x = {0, 1, 2, 3, 4, 5}, y = {0.1, 1.3, 1.9, 3.2, 3.9, 5.2};
    mBundle.SetPoints(x, y);
    // Errors of exactly 0 would mean infinite weights if 1 / error^2 were taken literally, and the
    // parameters could not come out finite.
    mBundle.SetErrors(QVector<ZDataValue>(6, ZDataValue(0.0)));
    ZData::IDataCurveFitFunction *line = UseFunction(ZData::CurveFit::POLYNOMIAL, 2);
    mFit->SetParams(Params({0, 0}));
    FitHere();
    const ParamList plain = mFit->GetParams();
    line->SetWeighted(true);
    FitHere();
    const ParamList weighted = mFit->GetParams();
    EXPECT_EQ(mFit->GetLastError(), ZData::CurveFit::SUCCESS_CONVERGENCE);
    EXPECT_NEAR(weighted[0].value, plain[0].value, 1e-9);
    EXPECT_NEAR(weighted[1].value, plain[1].value, 1e-9);
    // Every point weighs 1 / eps^2: the uncertainties are those of errors of eps.
    EXPECT_LT(weighted[1].uncertainty, 1e-15);
}

namespace {

// curve_fit varies only the free parameters. f copies the start list and puts the trial values
// into the free places, so popt and err are shorter than the parameter list when something is
// locked: locks F, F, F, T give three entries. absolute_sigma=False scales the covariance by the
// residual variance. The model names must match those in the case table of the test.
const char *const kModelReference = R"PY(
import json, sys
import numpy as np
from scipy.optimize import curve_fit
d = json.loads(sys.argv[1]); x = np.array(d['x']); y = np.array(d['y'])
start = d['start']; locked = d['locked']
def full(p, x):
    m = d['model']
    if m == 'gauss': return p[0] * np.exp(-(x - p[1])**2 / (2 * p[2] * p[2])) + p[3]
    if m == 'gaussn': return np.exp(-(x - p[0])**2 / (2 * p[2] * p[2])) / (2.5066282746310002 * p[2]) + p[1]
    if m == 'expn': return p[0] + p[1] * np.exp(-p[2] * x)
    if m == 'invexp': return p[0] + p[1] * (1 - np.exp(-p[2] * (x - p[3])))
    if m == 'sine': return p[0] + p[1] * np.sin(p[2] * x + p[3])
    if m == 'dsine': return p[0] * np.exp(-p[1] * x) * np.sin(p[2] * x + p[3]) + p[4]
free = [i for i in range(len(start)) if not locked[i]]
def f(x, *q):
    p = list(start)
    for k, i in enumerate(free): p[i] = q[k]
    return full(p, x)
popt, pcov = curve_fit(f, x, y, p0=[start[i] for i in free], absolute_sigma=False, method='lm',
                       ftol=1e-15, xtol=1e-15, gtol=1e-15, maxfev=100000)
print(json.dumps({'p': list(popt), 'err': list(np.sqrt(np.diag(pcov))),
                  'mean': float(np.mean(x)), 'std': float(np.std(x, ddof=1))}))
)PY";

} // namespace

TEST_F(ZCurveFitEngine, ModelsMatchCurveFitFromTheEstimatedStart) {
    struct Case {
        const char *model;
        ZData::CurveFit::Func type;
        unsigned terms;
        std::vector<double> truth, start;
        // Left empty, it means that every parameter is free and estimated. Otherwise it needs one
        // entry per parameter.
        std::vector<bool> locked;
    };
    const std::vector<Case> cases = {
        {"gauss", ZData::CurveFit::GAUSSIAN, 0, {3, 5, 0.7, 0.2}, {2.5, 0, 0, 0}, {}},
        {"gaussn", ZData::CurveFit::GAUSSIAN_NORMALIZED, 0, {5, 0.1, 0.8}, {0, 0, 0}, {}},
        {"expn", ZData::CurveFit::EXPONENTIAL_NATURAL, 0, {0.5, 3, 0.4}, {0, 2, 0.3}, {}},
        // Its p1 and p3 trade off against each other: the shift is held, as a user holds it.
        {"invexp", ZData::CurveFit::INVERSE_EXPONENTIAL, 0, {1, 4, 0.6, 0.5}, {0, 0, 0.5, 0.5}, {false, false, false, true}},
        {"sine", ZData::CurveFit::SINE, 1, {0.4, 1.5, 2.2, 0.7}, {0, 0, 0, 0}, {}},
        {"dsine", ZData::CurveFit::SINE_DAMPED, 0, {2, 0.15, 2.5, 0.3, -0.4}, {0, 0.1, 0, 0, 0}, {}},
        {"gauss", ZData::CurveFit::GAUSSIAN, 0, {3, 5, 0.7, 0.2}, {3, 0, 0, 0.2}, {false, false, false, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        // The points come from the engine's own Evaluate, while the script has its own formula for
        // the same model. A difference between the two would show up as different fitted
        // parameters.
        ZData::IDataCurveFitFunction *function = UseFunction(c.type, c.terms);
        ParamList truth = Params(c.truth);
        std::vector<double> x, y;
        for (int i = 0; i < 300; ++i) {
            x.push_back(0.034 * i);
            y.push_back(function->Evaluate(truth, x.back()) + Scatter(i, 0.02));
        }
        mBundle.SetPoints(x, y);
        // The flag asks for estimated start values. For a locked parameter the loop below turns it
        // off again, since the given number has to be the one held.
        ParamList start = Params(c.start, true);
        for (std::size_t i = 0; i < c.locked.size(); ++i) {
            start[static_cast<int>(i)].locked = c.locked[i];
            start[static_cast<int>(i)].estimateInitialGuess = !c.locked[i];
        }
        mFit->SetParams(start);
        FitHere();
        const Error error = mFit->GetLastError();
        // Codes 0 to 3 are accepted as a successful end. Which of them comes back depends on the
        // stopping criterion that was met first, so the test does not fix one.
        EXPECT_TRUE(error >= 0 && error <= 3) << error;

        // The start list is read after the fit, when the estimates have replaced the flagged
        // values. Handing the same start to scipy lets both minimisers set out from one point, so
        // they are expected in the same minimum.
        const ParamList begun = mFit->StartParams();
        std::vector<double> startValues;
        QJsonArray locked;
        for (const auto &p : begun) {
            startValues.push_back(p.value);
            locked.append(p.locked);
        }
        const QJsonObject ref = Reference(kModelReference, {{"model", c.model},
                                                             {"x", ToJson(x)},
                                                             {"y", ToJson(y)},
                                                             {"start", ToJson(startValues)},
                                                             {"locked", locked}});
        // Without locks, a Gaussian starts with its centre at the mean of x and its width at the
        // sample standard deviation of x, the one that divides by n - 1 (ddof=1 in the script).
        if (c.type == ZData::CurveFit::GAUSSIAN && c.locked.empty()) {
            EXPECT_NEAR(begun[1].value, ref["mean"].toDouble(), 1e-12);
            EXPECT_NEAR(begun[2].value, ref["std"].toDouble(), 1e-12);
        }
        const std::vector<double> values = FromJson(ref["p"]), errors = FromJson(ref["err"]);
        const ParamList fitted = mFit->GetParams();
        // k counts free parameters and i all of them, because the reference lists hold the free
        // ones only. With parameter 3 locked, i runs to 3 while k ends at 3 entries used.
        std::size_t k = 0;
        for (int i = 0; i < fitted.size(); ++i) {
            SCOPED_TRACE(i);
            if (fitted[i].locked) {
                // Compared exactly: a held value has to come through the fit unchanged, not just
                // close to it.
                EXPECT_EQ(fitted[i].value, begun[i].value);
                continue;
            }
            // Stops the test before reading past the end when the script failed and its lists are
            // empty.
            ASSERT_LT(k, values.size());
            ExpectRelative(fitted[i].value, values[k], 1e-6, "value");
            ExpectRelative(fitted[i].uncertainty, errors[k], 1e-4, "uncertainty");
            ++k;
        }
    }
}

// Follows the number of free parameters from one, to none, to as many as there are points, and
// checks how error code, uncertainty and mean squared error change with it.
TEST_F(ZCurveFitEngine, LockedTermsAndDegreesOfFreedom) {
    std::vector<double> x, y;
    for (int i = 0; i < 30; ++i) {
        x.push_back(i * 0.5);
        y.push_back(1.0 + 0.8 * x.back() + Scatter(i, 0.2));
    }
    mBundle.SetPoints(x, y);
    UseFunction(ZData::CurveFit::POLYNOMIAL, 2);

    // A line through a locked intercept goes to the minimiser, its uncertainty scaled like any.
    ParamList start = Params({1.0, 0.0});
    start[0].locked = true;
    mFit->SetParams(start);
    FitHere();
    ParamList p = mFit->GetParams();
    // With the intercept held at 1, least squares has a closed form: the slope is the sum of x *
    // (y - 1) divided by the sum of x^2. The sums are taken about zero, not about the means,
    // because the line must pass through (0, 1).
    double sxx = 0, sxy = 0, ss = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxx += x[i] * x[i];
        sxy += x[i] * (y[i] - 1.0);
    }
    const double slope = sxy / sxx;
    for (std::size_t i = 0; i < x.size(); ++i)
        ss += std::pow(y[i] - 1.0 - slope * x[i], 2);
    EXPECT_TRUE(mFit->GetLastError() >= 0 && mFit->GetLastError() <= 3);
    EXPECT_EQ(p[0].value, 1.0);
    EXPECT_NEAR(p[1].value, slope, 1e-10);
    // One free parameter leaves 30 - 1 = 29 degrees of freedom. Dividing by 28, as for a line with
    // both terms free, would give too large an uncertainty.
    EXPECT_NEAR(p[1].uncertainty, std::sqrt(ss / (x.size() - 1) / sxx), 1e-9);

    // Every parameter locked: no minimiser, the error of the locked line.
    start[1].locked = true;
    start[1].value = 0.8;
    mFit->SetParams(start);
    FitHere();
    double expected = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        expected += std::pow(1.0 + 0.8 * x[i] - y[i], 2);
    EXPECT_EQ(mFit->GetLastError(), ZData::CurveFit::SUCCESS_SUM_AND_ERROR_SMALL);
    // The mean squared error divides by the number of points, 30, and not by the degrees of
    // freedom used for the uncertainty above.
    EXPECT_NEAR(mFit->GetMeanSquaredError(), expected / x.size(), 1e-12);

    // As many points as free parameters: no degree of freedom, no uncertainty.
    UseFunction(ZData::CurveFit::EXPONENTIAL_NATURAL);
    // Three points for three free parameters: the residual variance would have to be divided by 3
    // - 3 = 0, so NaN is the expected answer for each uncertainty.
    mBundle.SetPoints({0, 1, 2}, {4, 2.5, 1.9});
    mFit->SetParams(Params({1, 3, 0.5}));
    FitHere();
    for (const auto &q : mFit->GetParams())
        EXPECT_TRUE(std::isnan(q.uncertainty));
}

// A locked line is fitted by the minimiser, yet its r is the points' correlation as numpy has it,
// whichever parameter is held: a scattered but clearly rising cloud read r = 0.
TEST_F(ZCurveFitEngine, LockedLineReadsThePointsCorrelation) {
    std::vector<double> x, y;
    for (int i = 0; i < 25; ++i) {
        x.push_back(1.0 + 0.25 * i);
        // Scatter of up to 14 on a line that rises by 17.8 * 6 = 106.8 over the x range puts r
        // clearly between 0 and 1.
        y.push_back(17.8 * x.back() + Scatter(i, 14.0));
    }
    mBundle.SetPoints(x, y);
    UseFunction(ZData::CurveFit::POLYNOMIAL, 2);
    const QJsonObject ref = Reference(R"PY(
import json, sys
import numpy as np
d = json.loads(sys.argv[1])
print(json.dumps({'r': float(np.corrcoef(d['x'], d['y'])[0, 1])}))
)PY", {{"x", ToJson(x)}, {"y", ToJson(y)}});
    const double r = ref["r"].toDouble();
    // Guards the test itself: with r close to 1, an engine that reported 1 for any rising line
    // would pass as well.
    ASSERT_GT(r, 0.8);
    ASSERT_LT(r, 0.99);
    // The four combinations take different routes through the engine: one lock goes to the
    // minimiser, two locks leave nothing to fit, and no lock gives the closed-form line. The
    // expected r is the same throughout, because it depends on the points and not on the line
    // drawn through them.
    for (const std::vector<bool> &locks : {std::vector<bool>{true, false}, {false, true}, {true, true}, {false, false}}) {
        SCOPED_TRACE(testing::Message() << "intercept locked " << locks[0] << ", slope locked " << locks[1]);
        ParamList start = Params({0.0, 17.0});
        start[0].locked = locks[0];
        start[1].locked = locks[1];
        mFit->SetParams(start);
        FitHere();
        EXPECT_TRUE(mFit->GetLastError() >= 0 && mFit->GetLastError() <= 3) << mFit->GetLastError();
        ExpectRelative(mFit->GetLinearCorrelationCoefficient(), r, 1e-12, "r");
    }
}

// Feeds hand-made parameter lists straight to the rule, without a fit. The cases agree with a
// limit of ten times the value cut to its first significant digit, sign ignored: 5 allows 50,
// 0.0345 is cut to 0.03 and allows 0.3, and 250 is cut to 200 and allows 2000.
TEST(ZCurveFit, PlausibilityRule) {
    struct Case {
        const char *name;
        std::vector<double> values, uncertainties;
        std::vector<bool> locked;
        // False means that all uncertainties in the list turn to NaN, not just the one that broke
        // the rule: 5 +- 1 loses its uncertainty when its neighbour's is NaN.
        bool kept;
    };
    const Case cases[] = {
        {"5 +- 40", {5}, {40}, {false}, true},
        {"5 +- 60: the limit is 50", {5}, {60}, {false}, false},
        {"0.0345 +- 0.29", {0.0345}, {0.29}, {false}, true},
        {"0.0345 +- 0.31", {0.0345}, {0.31}, {false}, false},
        {"250 +- 1999", {250}, {1999}, {false}, true},
        {"250 +- 2001", {-250}, {2001}, {false}, false},
        {"fitted 0", {0}, {1e-3}, {false}, false},
        {"no uncertainty", {5}, {0}, {false}, false},
        {"NaN uncertainty", {5, 3}, {1, NaN}, {false, false}, false},
        {"locked values are not checked", {5, 3}, {100, 1}, {true, false}, true},
        {"an infinite locked value", {5, std::numeric_limits<double>::infinity()}, {1, 0}, {false, true}, false},
        {"a NaN locked value", {5, NaN}, {1, 0}, {false, true}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ParamList list;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            ZData::CurveFit::Params p;
            p.value = c.values[i];
            p.uncertainty = c.uncertainties[i];
            p.locked = c.locked[i];
            list << p;
        }
        // Works on the list in place. A locked parameter escapes the comparison with its
        // uncertainty, but a locked value that is infinite or NaN still discards the whole set.
        ZCurveFit::ApplyPlausibilityRule(list);
        for (int i = 0; i < list.size(); ++i) {
            if (c.kept)
                EXPECT_EQ(list[i].uncertainty, c.uncertainties[static_cast<std::size_t>(i)]);
            else
                EXPECT_TRUE(std::isnan(list[i].uncertainty));
            const double value = c.values[static_cast<std::size_t>(i)];
            // The second half covers the case whose value is itself NaN, which == would report as
            // changed.
            EXPECT_TRUE(list[i].value == value || (std::isnan(value) && std::isnan(list[i].value))) << "values stay";
        }
    }
}

// Mixes 20 points on y = 2x + 1 with points that have to be left out, then changes one condition
// at a time. The steps share the engine and the bundle, so each setting that a later step does not
// want is put back first.
TEST_F(ZCurveFitEngine, GathersOnlyUsablePoints) {
    using namespace ZData::DataValueAttribute;
    QVector<ZDataValue> x, y;
    for (int i = 0; i < 20; ++i) {
        x << ZDataValue(double(i));
        y << ZDataValue(2.0 * i + 1.0);
    }
    // Points that do not count, each with a y far off the line.
    x << ZDataValue(Excluded, 3.0) << ZDataValue() << ZDataValue(NaN) << ZDataValue(4.0) << ZDataValue(Max)
      << ZDataValue(-Max) << ZDataValue(5.0) << ZDataValue(6.0);
    // x and y pair up by position, so one bad half spoils the point. Here y spoils the fourth pair
    // (infinity), the seventh (Excluded) and the eighth (Preview); the other five are spoiled by
    // their x. The y of 500 makes a point that slips through visible at once.
    y << ZDataValue(500.0) << ZDataValue(500.0) << ZDataValue(500.0) << ZDataValue(std::numeric_limits<double>::infinity())
      << ZDataValue(500.0) << ZDataValue(500.0) << ZDataValue(Excluded, 500.0) << ZDataValue(Preview, 500.0);
    mBundle.SetValues(x, y);
    UseFunction(ZData::CurveFit::POLYNOMIAL, 2);
    mFit->SetParams(Params({0, 0}));

    mFit->SetIgnorePreviewData(true);
    FitHere();
    ParamList p = mFit->GetParams();
    EXPECT_NEAR(p[0].value, 1.0, 1e-12);
    EXPECT_NEAR(p[1].value, 2.0, 1e-12);
    EXPECT_NEAR(mFit->GetMeanSquaredError(), 0.0, 1e-20);

    // Now (6, 500) joins in. The line reads 13 there, a miss of 487, so the mean squared error
    // leaves zero by a wide margin.
    mFit->SetIgnorePreviewData(false);
    FitHere();
    EXPECT_GT(mFit->GetMeanSquaredError(), 1.0) << "the preview point counts";

    // Date and time: x relative to the input's offset.
    mFit->SetIgnorePreviewData(true);
    mBundle.SetDateTime(0, -100.0);
    FitHere();
    p = mFit->GetParams();
    EXPECT_NEAR(p[1].value, 2.0, 1e-12);
    // With an offset of -100 the fit sees x + 100 in place of x. The same line is then 2 * (x +
    // 100) - 199, so the slope stays and the intercept moves from 1 to -199. The looser tolerance
    // allows for the larger numbers.
    EXPECT_NEAR(p[0].value, 1.0 - 200.0, 1e-9);
    mBundle.SetDateTime(0, 0.0);

    // An active selection on the y input: only the selected points count.
    for (int i = 0; i < 20; ++i) {
        // Only points 5 to 9 keep their place on the line and carry the Selected flag. The rest
        // are moved to a flat y of 10, which would pull the slope away from 2 if they were
        // counted.
        if (i >= 5 && i < 10)
            y[i] = ZDataValue(Selected, 2.0 * i + 1.0);
        else
            y[i] = ZDataValue(10.0);
    }
    mBundle.SetValues(x, y);
    ZSelection selection(ExperimentUID(QUuid::createUuid()), ZDataToken());
    selection.SetInfiniteRange();
    mBundle.SetSelections(1, {selection});
    ASSERT_TRUE(mFit->UsingSelections());
    FitHere();
    p = mFit->GetParams();
    EXPECT_NEAR(p[0].value, 1.0, 1e-12);
    EXPECT_NEAR(p[1].value, 2.0, 1e-12);
    // A selection that exists but is inactive must not restrict the fit, so the engine has to look
    // at its state and not just at the length of the list.
    selection.SetActive(false);
    mBundle.SetSelections(1, {selection});
    EXPECT_FALSE(mFit->UsingSelections());
}

// 25000 points are read as 10000 + 10000 + 5000, hence three reads. The count also shows that the
// engine passes over the data once. The exact line shows that no point is lost or misplaced where
// chunks meet.
TEST_F(ZCurveFitEngine, ReadsInChunksOfTenThousand) {
    std::vector<double> x, y;
    for (int i = 0; i < 25000; ++i) {
        x.push_back(i);
        y.push_back(-0.5 * i + 3);
    }
    mBundle.SetPoints(x, y);
    UseFunction(ZData::CurveFit::POLYNOMIAL, 2);
    mFit->SetParams(Params({0, 0}));
    FitHere();
    EXPECT_EQ(mBundle.ReadCount(), 3);
    EXPECT_EQ(mBundle.LargestChunk(), 10000u);
    EXPECT_NEAR(mFit->GetParams()[1].value, -0.5, 1e-12);
    EXPECT_NEAR(mFit->GetLinearCorrelationCoefficient(), -1.0, 1e-12);
}

// Whatever goes wrong while the data are gathered, the fit has to end with one report, an error
// code and untouched start values, and must not stay in progress.
TEST_F(ZCurveFitEngine, UnreadableDataEndsTheFitAndSaysSo) {
    struct Case {
        const char *name;
        FakeBundle2D::Fault fault;
        // 0 means that the bundle reports its real size. The other value used, 0xFFFFFFFF, is the
        // largest a quint32 can hold.
        quint32 size;
        bool refuseMemory;
        Error error;
    };
    const Case cases[] = {
        {"aligned size 4294967295", FakeBundle2D::Fault::None, 0xFFFFFFFF, false, ZData::CurveFit::INVALID_INPUT},
        {"read error", FakeBundle2D::Fault::ReadError, 0, false, ZData::CurveFit::INVALID_INPUT},
        {"short chunk", FakeBundle2D::Fault::ShortChunk, 0, false, ZData::CurveFit::INVALID_INPUT},
        {"x and y of unequal length", FakeBundle2D::Fault::UnequalLengths, 0, false, ZData::CurveFit::INVALID_INPUT},
        {"no memory for the arrays", FakeBundle2D::Fault::None, 0, true, ZData::CurveFit::FAIL_MEMORY},
    };
    std::vector<double> x, y;
    // 15000 points do not fit into one chunk of 10000, so gathering them takes more than one read.
    for (int i = 0; i < 15000; ++i) {
        x.push_back(i * 0.001);
        y.push_back(std::exp(-std::pow(x.back() - 7, 2)));
    }
    UseFunction(ZData::CurveFit::GAUSSIAN);
    // Estimation is requested on purpose: an estimate written back before the failure was noticed
    // would change these numbers, which the loop at the end of each case compares exactly.
    const ParamList start = Params({1, 2, 3, 4}, true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mBundle.SetPoints(x, y);
        mBundle.SetFault(c.fault, 12000);
        if (c.size)
            mBundle.OverrideAlignedSize(c.size);
        mFit->mRefuseMemory = c.refuseMemory;
        mFit->SetParams(start);
        // The count is taken before the start, because the fit runs on a worker and its report
        // arrives through the event loop. Waiting for exactly one more keeps reports of earlier
        // cases out.
        const int before = mOwner.Finished();
        mFit->EvaluateFit(true);
        EXPECT_TRUE(ProcessEventsUntil([&] { return mOwner.Finished() == before + 1; }));
        EXPECT_EQ(mFit->GetLastError(), c.error);
        EXPECT_FALSE(mFit->IsFitInProgress());
        const ParamList after = mFit->GetParams();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(after[i].value, start[i].value);
        // The engine and the bundle are shared by all cases, so a fault left switched on would
        // decide the outcome of the next one.
        mFit->mRefuseMemory = false;
        mBundle.SetFault(FakeBundle2D::Fault::None);
        mBundle.ClearAlignedSizeOverride();
    }
}

TEST_F(ZCurveFitEngine, NoUsablePointOrStartEndsWithoutHanging) {
    struct Case {
        const char *name;
        ZData::CurveFit::Func type;
        unsigned terms;
        bool excludeAll;
        std::vector<double> start;
        // -1 when nothing is locked.
        int lockedIndex;
        Error error; // -2: minimiser "INVALID_INPUT" or every uncertainty NaN
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"every point excluded (minimiser)", ZData::CurveFit::GAUSSIAN, 0, true, {1, 1, 1, 0}, -1, ZData::CurveFit::INVALID_INPUT},
        {"every point excluded (line)", ZData::CurveFit::POLYNOMIAL, 2, true, {0, 0}, -1, ZData::CurveFit::INVALID_INPUT},
        {"NaN start", ZData::CurveFit::GAUSSIAN, 0, false, {1, NaN, 1, 0}, -1, Error(-2)},
        {"infinite start", ZData::CurveFit::GAUSSIAN, 0, false, {1, inf, 1, 0}, -1, Error(-2)},
        {"NaN locked value", ZData::CurveFit::GAUSSIAN, 0, false, {1, 5, 1, NaN}, 3, Error(-2)},
        {"infinite locked value", ZData::CurveFit::EXPONENTIAL_NATURAL, 0, false, {inf, 1, 0.5}, 0, Error(-2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVector<ZDataValue> x, y;
        for (int i = 0; i < 50; ++i) {
            // Both coordinates get the flag, so no point is left for the fit when excludeAll is
            // set.
            const unsigned flags = c.excludeAll ? unsigned(ZData::DataValueAttribute::Excluded) : 0u;
            x << ZDataValue(flags, 0.2 * i);
            y << ZDataValue(flags, std::exp(-std::pow(0.2 * i - 5, 2)));
        }
        mBundle.SetValues(x, y);
        UseFunction(c.type, c.terms);
        ParamList start = Params(c.start);
        if (c.lockedIndex >= 0)
            start[c.lockedIndex].locked = true;
        mFit->SetParams(start);
        FitHere();
        const Error error = mFit->GetLastError();
        // Error(-2) is a mark in the table and is not compared with the engine's code. For a start
        // that is not finite the test accepts either a refusal or a fit that ends with NaN in
        // every uncertainty; what matters is that it ends.
        if (c.error == Error(-2)) {
            bool allNaN = true;
            for (const auto &p : mFit->GetParams())
                allNaN = allNaN && std::isnan(p.uncertainty);
            EXPECT_TRUE(error == ZData::CurveFit::INVALID_INPUT || allNaN) << error;
        } else {
            EXPECT_EQ(error, c.error);
            // Without a usable point there is no error to average, and 0 would read as a perfect
            // fit.
            EXPECT_TRUE(std::isnan(mFit->GetMeanSquaredError()));
        }
        EXPECT_FALSE(mFit->IsFitInProgress());
    }
}

// The Gaussian takes four parameters and gets three. The engine has to refuse before it evaluates
// anything: the owner still gets its one finished report, but no progress report, and the list
// keeps its three entries.
TEST_F(ZCurveFitEngine, ParameterCountMismatchIsInvalidInput) {
    mBundle.SetPoints({0, 1, 2, 3, 4}, {1, 2, 3, 2, 1});
    UseFunction(ZData::CurveFit::GAUSSIAN);
    mFit->SetParams(Params({1, 2, 3}));
    FitHere();
    EXPECT_EQ(mFit->GetLastError(), ZData::CurveFit::INVALID_INPUT);
    EXPECT_EQ(mOwner.Finished(), 1);
    EXPECT_TRUE(mOwner.Progress().empty());
    EXPECT_EQ(mFit->GetParams().size(), 3);
}

namespace {

// x over [0, span]: even steps, or uneven ones (each step 0.2 to 1.8 times the mean), optionally
// handed over in falling order.
std::vector<double> Abscissae(unsigned n, double span, bool uneven, bool falling) {
    std::vector<double> x(n);
    // Seeding with n gives the same steps each time the same size is asked for, so a failing case
    // can be repeated.
    std::mt19937 random(n);
    std::uniform_real_distribution<double> step(0.2, 1.8);
    double at = 0;
    for (unsigned i = 0; i < n; ++i) {
        x[i] = at;
        // The uneven steps average 1.0, like the even ones, because 0.2 and 1.8 lie equally far
        // from it.
        at += uneven ? step(random) : 1.0;
    }
    // Stretches the last x onto span: five even points over 10 run 0 to 4 before scaling and 0,
    // 2.5, 5, 7.5, 10 after it. Needs n of at least 2, since a single point leaves x.back() at 0
    // and nothing to divide by.
    const double scale = span / x.back();
    for (double &v : x)
        v *= scale;
    if (falling)
        std::reverse(x.begin(), x.end());
    return x;
}

// x then y as little-endian doubles, the form the reference scripts read.
bool WritePoints(const QString &path, const std::vector<double> &x, const std::vector<double> &y) {
    // Opening for writing empties an existing file. The destructor closes and flushes it, so the
    // data are on disk for the script once the function returns.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto bytes = [](const std::vector<double> &v) { return static_cast<qint64>(v.size() * sizeof(double)); };
    // A short write counts as failure. The vectors must be equally long, because no length is
    // stored and the scripts split the file in the middle.
    return file.write(reinterpret_cast<const char *>(x.data()), bytes(x)) == bytes(x)
        && file.write(reinterpret_cast<const char *>(y.data()), bytes(y)) == bytes(y);
}

// numpy's rfft of the points read at even steps over their whole x range (np.interp, the mean
// taken off, four times the samples with the zeros): the angular frequency of its largest line.
const char *const kRfftPeak = R"PY(
import numpy as np
def rfft_peak(x, y):
    order = np.argsort(x, kind='stable'); x = x[order]; y = y[order]
    samples = 4
    while samples < 4096 and samples < len(x): samples *= 2
    step = (x[-1] - x[0]) / samples
    v = np.interp(x[0] + np.arange(samples) * step, x, y); v = v - v.mean()
    peak = int(np.argmax(np.abs(np.fft.rfft(v, n=4 * samples))[1:])) + 1
    return 2 * np.pi * peak / (4 * samples * step)
)PY";

} // namespace

// The frequency a sine fit starts from, for 10^3 to 10^6 points, even or uneven, rising or falling
// x: numpy's peak, and near the sine's own. Reading only the first 4096 samples of 10^4 points
// over 3.5 periods once gave 1.53 for 2.2, from which the fit ended far from the best.
TEST(ZCurveFit, FrequencyEstimateMatchesNumpyRfftPeak) {
    // For each case the engine's estimate is taken first and the points are written to a file. One
    // Python run then handles all the files, which saves starting numpy nine times.
    struct Case {
        unsigned n;
        bool uneven, falling;
        double omega;
    };
    // The sizes lie on both sides of the sample limit in the reference: 7 points are read at 8
    // samples and 1000 at 1024, while 10000 and more stay at 4096 spread over the full range.
    const Case cases[] = {{1000, false, false, 2.2},  {10000, false, false, 2.2}, {100000, false, false, 7.3},
                          {1000000, false, false, 2.2}, {1000, true, false, 2.2},  {10000, true, false, 0.9},
                          {100000, true, false, 2.2}, {10000, true, true, 2.2},   {7, false, false, 2.2}};
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QStringList paths;
    std::vector<double> ours;
    for (const Case &c : cases) {
        const std::vector<double> x = Abscissae(c.n, 10.0, c.uneven, c.falling);
        std::vector<double> y(c.n);
        for (unsigned i = 0; i < c.n; ++i)
            y[i] = 0.4 + 1.5 * std::sin(c.omega * x[i] + 0.7) + Scatter(static_cast<int>(i), 0.02);
        paths << folder.filePath(QString::number(paths.size()));
        ASSERT_TRUE(WritePoints(paths.back(), x, y));
        ours.push_back(ZCurveFit::EstimateFrequencyUsingFFTMethod(x.data(), y.data(), c.n));
    }
    QByteArray out;
    // The helper script goes in front because it imports numpy and defines rfft_peak, which this
    // part calls. repr prints enough digits to restore the double exactly, as the comparison to
    // 1e-12 needs.
    ASSERT_TRUE(RunPython(QString::fromUtf8(kRfftPeak) + QStringLiteral(R"PY(
import sys
for path in sys.argv[1:]:
    d = np.fromfile(path, dtype='<f8'); n = len(d) // 2
    print(repr(rfft_peak(d[:n], d[n:])))
)PY"),
                          &out, paths))
        << out.constData();
    // Trimming removes the final newline, which would otherwise add an empty last entry and upset
    // the count. The lines come in the order of the paths, so line k belongs to case k.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), static_cast<int>(std::size(cases)));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(testing::Message() << cases[k].n << (cases[k].uneven ? " uneven" : " even")
                                        << (cases[k].falling ? " falling" : ""));
        ExpectRelative(ours[k], lines[static_cast<int>(k)].toDouble(), 1e-12, "numpy's peak");
        // Within one line of the padded spectrum (2 pi / 40 over a range of 10) of the sine's own.
        if (cases[k].n > 7) {
            // Example: the lines are 2 pi / 40 = 0.157 apart, so for 2.2 the nearest is number 14,
            // at 2.199. The case of 7 points is held to numpy's answer only, being too coarse to
            // locate the sine this closely.
            EXPECT_NEAR(ours[k], cases[k].omega, 2 * M_PI / 40);
        }
    }
    // 0 is the answer when no frequency can be estimated: too few points, a null array or, further
    // down, an x range of zero.
    const double x3[3] = {0, 1, 2}, y3[3] = {1, 2, 1};
    EXPECT_EQ(ZCurveFit::EstimateFrequencyUsingFFTMethod(x3, y3, 3), 0.0);
    EXPECT_EQ(ZCurveFit::EstimateFrequencyUsingFFTMethod(nullptr, y3, 3), 0.0);
    const double same[5] = {1, 1, 1, 1, 1};
    EXPECT_EQ(ZCurveFit::EstimateFrequencyUsingFFTMethod(same, same, 5), 0.0); // no x range
}

// The periodic models fitted from their own estimates land where scipy's curve_fit lands from the
// true values, and start from numpy's peak. Once a cos² of 20000 noisy points started from the
// returns of its first level at 1.21 for 0.9 and ended far from the best.
TEST_F(ZCurveFitEngine, PeriodicFitsMatchScipyFromTheTrueValues) {
    struct Case {
        const char *model;
        ZData::CurveFit::Func type;
        unsigned terms, n;
        bool uneven;
        std::vector<double> truth;
    };
    // In each of these models the frequency is parameter 2, although offset and amplitude change
    // places. The loop relies on that when it reads index 2.
    const Case cases[] = {
        {"sine", ZData::CurveFit::SINE, 1, 1000, false, {0.4, 1.5, 2.2, 0.7}},
        {"sine", ZData::CurveFit::SINE, 1, 100000, true, {0.4, 1.5, 2.2, 0.7}},
        {"damped", ZData::CurveFit::SINE_DAMPED, 0, 10000, true, {2.0, 0.15, 3.1, 0.4, 0.5}},
        {"cos2", ZData::CurveFit::COSINE_SQUARED, 0, 20000, true, {0.3, 2.0, 0.9, 0.4}},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QStringList arguments;
    std::vector<double> starts, fitted, errors;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << ", " << c.n << " points");
        const std::vector<double> x = Abscissae(c.n, 10.0, c.uneven, false);
        std::vector<double> y(c.n);
        UseFunction(c.type, c.terms);
        const ParamList truth = Params(c.truth);
        for (unsigned i = 0; i < c.n; ++i)
            y[i] = mFunction->Evaluate(truth, x[i]) + Scatter(static_cast<int>(i), 0.02);
        mBundle.SetPoints(x, y);
        // All values are zero and flagged for estimation, so the engine gets no hint of the truth.
        // scipy, in contrast, starts from the true values and therefore marks the best fit to
        // reach.
        mFit->SetParams(Params(std::vector<double>(c.truth.size(), 0.0), true));
        FitHere();
        ASSERT_TRUE(mFit->GetLastError() >= 0 && mFit->GetLastError() <= 3) << mFit->GetLastError();
        starts.push_back(mFit->StartParams()[2].value);
        fitted.push_back(mFit->GetParams()[2].value);
        errors.push_back(mFit->GetMeanSquaredError());

        const QString path = folder.filePath(QString::number(arguments.size()));
        ASSERT_TRUE(WritePoints(path, x, y));
        QStringList truthText;
        // 17 significant digits are enough to carry a double through text without loss.
        for (double v : c.truth)
            truthText << QString::number(v, 'g', 17);
        // The script unpacks exactly three parts at the colons: model, path and the true values.
        // Neither the model name nor the path may contain a colon.
        arguments << QString::fromUtf8(c.model) + QLatin1Char(':') + path + QLatin1Char(':')
                + truthText.join(QLatin1Char(','));
    }
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromUtf8(kRfftPeak) + QStringLiteral(R"PY(
import sys, json
from scipy.optimize import curve_fit
models = {
    'sine': lambda x, o, a, w, p: o + a * np.sin(w * x + p),
    'damped': lambda x, a, d, w, p, o: a * np.exp(-d * x) * np.sin(w * x + p) + o,
    'cos2': lambda x, o, a, w, p: o + a * np.cos(w * x + p) ** 2,
}
for argument in sys.argv[1:]:
    model, path, truth = argument.split(':')
    d = np.fromfile(path, dtype='<f8'); n = len(d) // 2; x = d[:n]; y = d[n:]
    f = models[model]
    popt, _ = curve_fit(f, x, y, p0=[float(v) for v in truth.split(',')], method='lm')
    print(json.dumps({'frequency': popt[2], 'mse': float(np.mean((f(x, *popt) - y) ** 2)), 'peak': rfft_peak(x, y)}))
)PY"),
                          &out, arguments))
        << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), static_cast<int>(std::size(cases)));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(testing::Message() << cases[k].model << ", " << cases[k].n << " points");
        const QJsonObject ref = QJsonDocument::fromJson(lines[static_cast<int>(k)]).object();
        // Equal mean squares show that the engine reached the same minimum as scipy and did not
        // settle in a side minimum with a nearby frequency.
        ExpectRelative(errors[k], ref["mse"].toDouble(), 1e-6, "mean square error");
        // cos² repeats at twice its frequency parameter, and reads the same with the signs of
        // frequency and phase turned.
        const bool squared = cases[k].type == ZData::CurveFit::COSINE_SQUARED;
        // cos²(wx + p) equals (1 + cos(2wx + 2p)) / 2, so for w = 0.9 the spectrum peaks near 1.8
        // and the engine has to start from half of that.
        ExpectRelative(squared ? 2 * starts[k] : starts[k], ref["peak"].toDouble(), 1e-12, "start at numpy's peak");
        ExpectRelative(squared ? std::fabs(fitted[k]) : fitted[k], std::fabs(ref["frequency"].toDouble()), 1e-6,
                       "frequency");
    }
}

TEST(ZCurveFit, PeriodicAnalysisOfACleanSine) {
    const double omega = 2.0;
    std::vector<double> x, y;
    for (int i = 0; i < 400; ++i) {
        x.push_back(0.05 * i);
        y.push_back(0.5 + std::sin(omega * x.back()));
    }
    // Preset to values that would fail the checks, so an analysis that left its outputs untouched
    // would be noticed.
    double phase = -1, found = 0;
    ZCurveFit::AnalyzePeriodicData(x.data(), y.data(), 400, 0.0, x.back(), 0.5, &phase, &found);
    EXPECT_NEAR(found, omega, 0.01 * omega);
    // std::remainder folds the phase into -pi to pi, so an answer just below 2 pi counts as the
    // small negative phase it is.
    EXPECT_NEAR(std::remainder(phase, 2 * M_PI), 0.0, 0.05);

    // A point that steps backwards is skipped.
    std::vector<double> bent = x;
    // Point 100 now has x = 4.9, behind point 99 at 4.95.
    bent[100] = bent[98];
    // Cleared, so the previous answer cannot pass for a new one.
    found = 0;
    ZCurveFit::AnalyzePeriodicData(bent.data(), y.data(), 400, 0.0, x.back(), 0.5, &phase, &found);
    EXPECT_NEAR(found, omega, 0.02 * omega);

    // Fewer than 7 points: phase 0 and the given frequency.
    found = 3.0;
    // The frequency argument is read as well as written: with too few points the caller's 3.0 must
    // survive, while the phase is set to 0 over the earlier result.
    ZCurveFit::AnalyzePeriodicData(x.data(), y.data(), 6, 0.0, x[5], 0.5, &phase, &found);
    EXPECT_EQ(phase, 0.0);
    EXPECT_EQ(found, 3.0);
}

TEST(ZCurveFit, PeriodicAnalysisStaysInsideSmallAndAwkwardData) {
    // Small windows, runs of equal x at both ends, flat stretches: every answer is finite, and
    // the sanitizer sees every read.
    for (unsigned n = 7; n <= 40; ++n) {
        // Shape 0 is a plain sine over rising x; each of the others changes either x or y.
        // Accuracy is not asked for here, just finite answers.
        for (int shape = 0; shape < 6; ++shape) {
            SCOPED_TRACE(testing::Message() << n << " points, shape " << shape);
            std::vector<double> x(n), y(n);
            for (unsigned i = 0; i < n; ++i) {
                // Shape 1 caps x at n - 3, which makes the last three equal; shape 2 raises the
                // start to 3, which makes the first four equal. Divisions by a step in x meet zero
                // there.
                x[i] = shape == 1 ? std::min<double>(i, n - 3) : (shape == 2 ? std::max<double>(i, 3) : i);
                if (shape == 3)
                    x[i] = double(n - i);
                // Shape 4 is constant, so y sits on the middle level throughout and never crosses
                // it. Shape 5 alternates two low and two high points, flat between its jumps.
                y[i] = shape == 4 ? 1.0 : (shape == 5 ? (i % 4 < 2 ? 0.0 : 1.0) : std::sin(0.9 * i));
            }
            const double smallest = *std::min_element(x.begin(), x.end());
            const double largest = *std::max_element(x.begin(), x.end());
            const double lo = *std::min_element(y.begin(), y.end()), hi = *std::max_element(y.begin(), y.end());
            double phase = 0, omega = 0;
            ZCurveFit::AnalyzePeriodicData(x.data(), y.data(), n, smallest, largest, lo + (hi - lo) / 2, &phase, &omega);
            EXPECT_TRUE(std::isfinite(phase));
            EXPECT_TRUE(std::isfinite(omega));
        }
    }
}

TEST_F(ZCurveFitEngine, CosineSquaredAndInverseEstimates) {
    std::vector<double> x, y;
    for (int i = 0; i < 200; ++i) {
        x.push_back(0.05 * i + 1);
        y.push_back(0.3 + 2.0 * std::pow(std::cos(0.9 * x.back() + 0.4), 2));
    }
    mBundle.SetPoints(x, y);
    UseFunction(ZData::CurveFit::COSINE_SQUARED);
    mFit->SetParams(Params({0, 0, 0, 0}, true));
    FitHere();
    const ParamList begun = mFit->StartParams();
    // The offset starts at the lowest y, because cos² is never negative and the amplitude here is
    // positive. The amplitude starts close to the full swing of 2.0; the sampled points need not
    // hit both extremes exactly, hence the wider tolerance.
    EXPECT_NEAR(begun[0].value, *std::min_element(y.begin(), y.end()), 1e-12);
    EXPECT_NEAR(begun[1].value, 2.0, 1e-3);
    EXPECT_NEAR(begun[2].value, 0.9, 0.05);

    // Inverse square: the offset starts at the mean of y; a parameter not flagged keeps its value.
    UseFunction(ZData::CurveFit::INVERSE_SQUARE);
    // The points are still those of the cos² curve. That does not matter, since only the start
    // values are examined and not the fit that follows from them.
    ParamList start = Params({0, 4, -1}, true);
    start[1].estimateInitialGuess = false;
    mFit->SetParams(start);
    FitHere();
    double mean = 0;
    for (double v : y)
        mean += v;
    EXPECT_NEAR(mFit->StartParams()[0].value, mean / y.size(), 1e-12);
    EXPECT_EQ(mFit->StartParams()[1].value, 4.0);
}

TEST_F(ZCurveFitEngine, ThreadedFitReportsOnTheCreatingThread) {
    std::vector<double> x, y;
    for (int i = 0; i < 500; ++i) {
        x.push_back(0.02 * i);
        y.push_back(3 * std::exp(-std::pow(x.back() - 5, 2) / 0.98) + 0.2 + Scatter(i, 0.01));
    }
    mBundle.SetPoints(x, y);
    UseFunction(ZData::CurveFit::GAUSSIAN);
    mFit->SetParams(Params({2.5, 0, 0, 0}, true));
    ASSERT_TRUE(FitOnWorker());
    // Progress comes through the event loop like the finished report and may still be queued when
    // FitOnWorker returns, so the test processes events until it arrives.
    ASSERT_TRUE(ProcessEventsUntil([&] { return mOwner.Progress().size() == 1; }));
    EXPECT_GT(mOwner.Progress()[0], 0u);
    EXPECT_TRUE(mFit->GetLastError() >= 0 && mFit->GetLastError() <= 3);
    EXPECT_NEAR(mFit->GetParams()[1].value, 5.0, 1e-2);
    // The owner's callbacks must arrive on the thread running this test, which created the engine,
    // although the fit itself ran on a worker.
    for (QThread *thread : mOwner.Threads())
        EXPECT_EQ(thread, QThread::currentThread());
}

TEST_F(ZCurveFitEngine, CancelledFitEndsWithErrorUser) {
    std::vector<double> x, y;
    // 200000 points make each evaluation slow enough that the cancel, sent right after the start,
    // meets a fit that is not yet done.
    for (int i = 0; i < 200000; ++i) {
        x.push_back(1e-4 * i);
        y.push_back(3 * std::exp(-std::pow(x.back() - 10, 2) / 2) + Scatter(i, 0.05));
    }
    mBundle.SetPoints(x, y);
    UseFunction(ZData::CurveFit::GAUSSIAN);
    mFit->SetParams(Params({1, 1, 1, 1}));
    const int before = mOwner.Finished();
    mFit->EvaluateFit(true);
    mFit->CancelFit();
    ASSERT_TRUE(ProcessEventsUntil([&] { return mOwner.Finished() == before + 1; }));
    // A cancelled fit still reports its end, so whoever waits for it is released, but it carries
    // its own error code and no mean squared error.
    EXPECT_EQ(mFit->GetLastError(), ZData::CurveFit::ERROR_USER);
    EXPECT_TRUE(std::isnan(mFit->GetMeanSquaredError()));

    // The next fit reuses what the cancelled one kept and answers as a fresh engine does.
    mFit->SetParams(Params({2.5, 9, 1, 0}));
    FitHere();
    const ZData::CurveFit::ParamList afterCancel = mFit->GetParams();
    const double errorAfterCancel = mFit->GetMeanSquaredError();
    EXPECT_TRUE(mFit->GetLastError() >= 0 && mFit->GetLastError() <= 3);
    EXPECT_NEAR(afterCancel[1].value, 10.0, 1e-2);
    // The second engine shares bundle, function and start values with the first and differs only
    // in having no past. Any difference in the results must then come from something the cancelled
    // fit left behind.
    RecordingCurveFit fresh(&mOwner);
    fresh.SetInputBundle(&mBundle);
    fresh.SetActiveFunction(mFunction.get());
    fresh.SetParams(Params({2.5, 9, 1, 0}));
    fresh.EvaluateFit(false);
    ProcessPostedEvents();
    // Compares the bytes, so two NaNs with the same bits count as equal, which == would deny.
    const auto sameBits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    ASSERT_EQ(fresh.GetParams().size(), afterCancel.size());
    for (int i = 0; i < afterCancel.size(); ++i) {
        EXPECT_EQ(fresh.GetParams()[i].value, afterCancel[i].value) << i;
        EXPECT_TRUE(sameBits(fresh.GetParams()[i].uncertainty, afterCancel[i].uncertainty)) << i;
    }
    // Exact equality is intended: the same arithmetic on the same input has to give the same
    // result, so a tolerance would only hide leftovers.
    EXPECT_EQ(fresh.GetMeanSquaredError(), errorAfterCancel);
}

TEST_F(ZCurveFitEngine, InputEventsRefit) {
    mBundle.SetPoints({0, 1, 2, 3}, {1, 3, 5, 7});
    ZData::IDataCurveFitFunction *line = UseFunction(ZData::CurveFit::POLYNOMIAL, 2);
    mFit->SetParams(Params({0, 0}));
    // An event that refits starts the worker before it returns: only then is there a report to
    // wait for, as long as a busy machine takes; without one, the posted events hold none.
    auto finishedAfter = [&](const std::function<void()> &raise) {
        const int before = mOwner.Finished(), runsBefore = mFit->Runs();
        raise();
        // Runs() covers a worker that finished before isRunning() was asked. Without it, a very
        // quick fit would be taken for no fit at all.
        if (mFit->isRunning() || mFit->Runs() > runsBefore)
            ProcessEventsUntil([&] { return mOwner.Finished() > before && !mFit->isRunning(); });
        // Delivers whatever is still queued, so a second, unwanted report would make the result 2
        // instead of passing unseen.
        ProcessPostedEvents();
        return mOwner.Finished() - before;
    };
    ZSelection selection(ExperimentUID(QUuid::createUuid()), ZDataToken());
    ZData::ZSelectionEventArgs selectionArgs(selection, ZSelection());
    ZData::ZErrorOptionsChangedEventArgs errorArgs(1, true, true, ZData::ErrorUncertaintyValue::Maximum, 0.1,
                                                   ZData::ErrorUncertaintyType::FixedValue1);

    EXPECT_EQ(finishedAfter([&] { mBundle.RaiseDataChanged(); }), 1);
    // The points lie exactly on y = 2x + 1, so the slope comes out as 2 without rounding.
    EXPECT_EQ(mFit->GetParams()[1].value, 2.0);
    // Adding a selection does not refit, while deleting or deactivating one does. Activating one
    // would need an input that has selections, and this bundle has none.
    EXPECT_EQ(finishedAfter([&] { mBundle.SelectionAdded.Raise(mBundle, selectionArgs); }), 0);
    EXPECT_EQ(finishedAfter([&] { mBundle.SelectionDeleted.Raise(mBundle, selectionArgs); }), 1);
    EXPECT_EQ(finishedAfter([&] { mBundle.SelectionDeactivated.Raise(mBundle, selectionArgs); }), 1);
    EXPECT_EQ(finishedAfter([&] { mBundle.SelectionActivated.Raise(mBundle, selectionArgs); }), 0)
        << "no input has selections";
    FakeBundle2D other;
    EXPECT_EQ(finishedAfter([&] { mBundle.SelectionDeleted.Raise(other, selectionArgs); }), 0) << "another bundle";
    EXPECT_EQ(finishedAfter([&] { mBundle.ErrorOptionsChanged.Raise(mBundle, errorArgs); }), 0) << "not weighted";
    line->SetWeighted(true);
    // The same event as before now counts, because changed errors alter the result only when they
    // serve as weights.
    EXPECT_EQ(finishedAfter([&] { mBundle.ErrorOptionsChanged.Raise(mBundle, errorArgs); }), 1);

    // Comes last because it takes the input away: the engine has to drop its pointer to the
    // deleted bundle, and a later request to fit must end without a report.
    mBundle.RaiseDeleted();
    EXPECT_EQ(mFit->GetInputBundle(), nullptr);
    EXPECT_EQ(finishedAfter([&] { mFit->EvaluateFit(true); }), 0) << "no input, no fit";
}
