/*
 * Checks the curve-fit models without any recorded data: what the factory makes for each type
 * number, how the term count sets the number of parameters, and what Evaluate and EvaluateBlock
 * return. NumPy is the reference for single points, and the single-point result is in turn the
 * reference for blocks. User formulas take another path: they get their expression from
 * calculation services registered globally with the repository, so that test must start with none
 * registered and remove its own. Throughout, a parameter list too short for the model has to give
 * NaN.
 */
#include "data/analysis/CurveFitFunctions.h"
#include "data/analysis/UserCurveFitFunction.h"
#include "data/core/ICalculationServices.h"
#include "data/core/ZDataRepository.h"

#include "calculator/expressions/IUserCurveFitExpression.h"

#include "base/PythonRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace ZData;

namespace {

using FunctionPtr = std::unique_ptr<IDataCurveFitFunction>;

// Fills in the value of each parameter and leaves the other fields at zero or false.
CurveFit::ParamList Values(std::initializer_list<double> values) {
    CurveFit::ParamList list;
    for (double v : values)
        list.append(CurveFit::Params{v, 0.0, false, false});
    return list;
}

// Takes a plain int so that tests can also ask for numbers that are no model; the pointer is then
// null.
FunctionPtr Make(int type) {
    return FunctionPtr(IDataCurveFitFunction::CreateCurveFitFunc(static_cast<CurveFit::Func>(type)));
}

} // namespace

TEST(CurveFitFunctions, FactoryNamesAndParameterCounts) {
    struct Case {
        int type;
        const char *name;
        int parameters;
    };
    // The counts are those before any terms are set: a polynomial then has no parameters and a
    // sine just its offset. Type 16 is left out because this factory does not make it.
    const Case cases[] = {
        {0, "POLYNOMIAL", 0}, {1, "POWER", 4}, {2, "INVERSE", 3}, {3, "INVERSE_SQUARE", 3},
        {4, "INVERSE_NTH", 4}, {5, "EXPONENTIAL", 5}, {6, "EXPONENTIAL_BASE_10", 3},
        {7, "EXPONENTIAL_NATURAL", 3}, {8, "INVERSE_EXPONENTIAL", 4}, {9, "LOG", 5}, {10, "LOG_BASE_10", 4},
        {11, "LOG_NATURAL", 4}, {12, "SINE", 1}, {13, "GAUSSIAN", 4}, {14, "GAUSSIAN_NORMALIZED", 3},
        {15, "SINE_DAMPED", 5}, {17, "COSINE_SQUARED", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(CurveFit::funcNames[c.type], c.name);
        FunctionPtr f = Make(c.type);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->GetFunctionType(), c.type);
        EXPECT_EQ(f->GetParameterCount(), c.parameters);
        EXPECT_EQ(f->GetNumberOfTerms(), 0u);
        EXPECT_FALSE(f->IsWeighted());
        // These models have a fixed number of parameters, so asking for 4 terms must change
        // neither count.
        if (c.type != CurveFit::POLYNOMIAL && c.type != CurveFit::SINE) {
            f->SetNumberOfTerms(4);
            EXPECT_EQ(f->GetParameterCount(), c.parameters);
            EXPECT_EQ(f->GetNumberOfTerms(), 0u);
            // A list one short reads nothing past its end.
            EXPECT_TRUE(std::isnan(f->Evaluate(CurveFit::ParamList(c.parameters - 1), 1.0)));
        }
        // Of the models in the table, the polynomial alone accepts weighting; the others must
        // ignore the request.
        if (c.type != CurveFit::POLYNOMIAL) {
            f->SetWeighted(true);
            EXPECT_FALSE(f->IsWeighted());
        }
    }
    // The user type has a name in the table, yet the factory answers null for it, as it does for
    // unknown and negative numbers. User functions come from CreateUserCurveFitFunc.
    EXPECT_STREQ(CurveFit::funcNames[16], "USER");
    for (int type : {16, 18, 19, 1000, -1, -17})
        EXPECT_FALSE(Make(type)) << type;
}

TEST(CurveFitFunctions, PolynomialAndSineTerms) {
    FunctionPtr poly = Make(CurveFit::POLYNOMIAL);
    // With no terms the sum is empty, so the result is 0 whatever x is.
    EXPECT_EQ(poly->Evaluate(Values({}), 3.0), 0.0);
    poly->SetNumberOfTerms(2);
    EXPECT_EQ(poly->GetParameterCount(), 2);
    // Coefficients run from the lowest power up: 1.5 - 2 * 3 = -4.5.
    EXPECT_EQ(poly->Evaluate(Values({1.5, -2}), 3.0), 1.5 - 6.0);
    poly->SetNumberOfTerms(3);
    EXPECT_EQ(poly->Evaluate(Values({4, 5, 6}), 0.0), 4.0); // 0^0 counts as 1
    // Three terms are set but two values given.
    EXPECT_TRUE(std::isnan(poly->Evaluate(Values({4, 5}), 1.0)));
    poly->SetWeighted(true);
    EXPECT_TRUE(poly->IsWeighted());
    // A count whose parameters an int cannot number is refused.
    poly->SetNumberOfTerms(0x80000000u);
    // The refused count leaves the previous 3 in force instead of resetting it.
    EXPECT_EQ(poly->GetNumberOfTerms(), 3u);
    EXPECT_EQ(poly->GetParameterCount(), 3);

    FunctionPtr sine = Make(CurveFit::SINE);
    // Without terms the sine is its constant offset, the same at any x.
    EXPECT_EQ(sine->Evaluate(Values({0.25}), 7.0), 0.25);
    sine->SetNumberOfTerms(2);
    // Each sine term adds an amplitude, a frequency and a phase to the one offset: 3 * 2 + 1 = 7.
    // The six values on the next line are therefore one short.
    EXPECT_EQ(sine->GetParameterCount(), 7);
    EXPECT_TRUE(std::isnan(sine->Evaluate(Values({0, 1, 2, 3, 4, 5}), 1.0)));
    sine->SetNumberOfTerms(0x2AAAAAAAu); // 3n + 1 = 2147483647 still fits
    EXPECT_EQ(sine->GetParameterCount(), 2147483647);
    // One term more would need 3 * 715827883 + 1 = 2147483650 parameters, past the largest int, so
    // the earlier count stays.
    sine->SetNumberOfTerms(0x2AAAAAABu);
    EXPECT_EQ(sine->GetNumberOfTerms(), 0x2AAAAAAAu);
    // The count is now huge and the list has four values; the length has to be checked before any
    // term is read.
    EXPECT_TRUE(std::isnan(sine->Evaluate(Values({0, 1, 2, 3}), 1.0)));
}

// Every built-in model against NumPy's float64 arithmetic, at zero, negative bases and poles:
// the same number, or the same infinity or NaN.
TEST(CurveFitFunctions, ModelsMatchNumPy) {
    struct Case {
        int type;
        unsigned terms;
        std::vector<double> p;
    };
    // Many parameters are picked to leave the ordinary range at some x below. The inverse with p2
    // = 1 divides by zero at x = 1, the power with exponent 0.5 takes the root of a negative
    // number for x < 1, base 10 with factor 300 overflows at x = 2 (10^600), the logarithm to base
    // 1 divides by log 1 = 0, and the Gaussian of width 0 gives 0/0 at its centre.
    const std::vector<Case> cases = {
        {0, 3, {1.5, -2, 0.25}},
        {1, 0, {1, 2, 1, 0.5}},
        {2, 0, {1, 2, 1}},
        {3, 0, {0, -3, 0}},
        {4, 0, {1, 2, 0.5, 1.5}},
        {5, 0, {1, 2, 0.5, 1, -2}},
        {6, 0, {0.5, 2, 300}},
        {7, 0, {1, 2, -400}},
        {8, 0, {1, 2, 0.7, 1}},
        {9, 0, {1, 2, 1, 0, 1}},
        {10, 0, {2, 1, 0, 1}},
        {11, 0, {2, -1, 0, 1}},
        {12, 2, {0.5, 1, 2, 0.3, -0.5, 5, 1}},
        {13, 0, {3, 1, 0, 0.2}},
        {14, 0, {1, 0.5, 0.8}},
        {15, 0, {2, 800, 3, 0.5, 0.1}},
        {17, 0, {1, 2, 3, 0.4}},
    };
    const std::vector<double> xs = {-2.5, -1, 0, 0.5, 1, 2, 3.7};
    // Restates each model by type number and prints one line per argument, one result per x.
    // Values are wrapped in np.float64 because a plain Python float raises an exception on
    // division by zero, where NumPy returns an infinity or NaN. repr prints enough digits to read
    // the same double back.
    const char *script = R"PY(
import sys
import numpy as np
F = np.float64
def poly(p, x): return sum(p[k] * np.power(x, F(k)) for k in range(len(p)))
def sine(p, x): return p[0] + sum(p[3*i+1] * np.sin(p[3*i+2] * x + p[3*i+3]) for i in range((len(p) - 1) // 3))
def gauss(p, x):
    d = x - p[1]; return p[0] * np.exp(-(d * d) / (2 * p[2] * p[2])) + p[3]
def gaussn(p, x):
    d = x - p[0]; return np.exp(-(d * d) / (2 * p[2] * p[2])) / (F(2.5066282746310002) * p[2]) + p[1]
def cos2(p, x):
    c = np.cos(p[2] * x + p[3]); return p[0] + p[1] * (c * c)
M = {
  0: poly, 1: lambda p, x: p[0] + p[1] * np.power(x - p[2], p[3]),
  2: lambda p, x: p[0] + p[1] / (x - p[2]),
  3: lambda p, x: p[0] + p[1] / ((x - p[2]) * (x - p[2])),
  4: lambda p, x: p[0] + p[1] / np.power(x - p[2], p[3]),
  5: lambda p, x: p[0] + p[1] * np.power(p[4], (x - p[3]) * p[2]),
  6: lambda p, x: p[0] + p[1] * np.power(F(10), p[2] * x),
  7: lambda p, x: p[0] + p[1] * np.exp(-p[2] * x),
  8: lambda p, x: p[0] + p[1] * (1 - np.exp(-p[2] * (x - p[3]))),
  9: lambda p, x: p[0] + p[1] * np.log(p[2] * (x - p[3])) / np.log(p[4]),
  10: lambda p, x: p[0] * np.log10(p[1] * (x - p[2])) + p[3],
  11: lambda p, x: p[0] * np.log(p[1] * (x - p[2])) + p[3],
  12: sine, 13: gauss, 14: gaussn,
  15: lambda p, x: p[0] * np.exp(-p[1] * x) * np.sin(p[2] * x + p[3]) + p[4],
  17: cos2,
}
np.seterr(all='ignore')
for line in sys.argv[1:]:
    parts = line.split(';')
    t = int(parts[0]); p = [F(v) for v in parts[1].split(',')]; xs = [F(v) for v in parts[2].split(',')]
    print(' '.join(repr(float(M[t](p, x))) for x in xs))
)PY";
    QStringList arguments;
    // 17 significant digits are enough for any double to survive the trip through text, so both
    // sides compute from identical inputs.
    auto join = [](const std::vector<double> &values) {
        QStringList texts;
        for (double v : values)
            texts << QString::number(v, 'g', 17);
        return texts.join(',');
    };
    // One argument per case: type, parameters and x values parted by semicolons, for example
    // "2;1,2,1;-2.5,-1,0,0.5,1,2,3.7000000000000002".
    for (const Case &c : cases)
        arguments << QString("%1;%2;%3").arg(c.type).arg(join(c.p), join(xs));
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, arguments)) << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // Results are matched to cases by position, so a missing line has to stop the test before the
    // indexing below.
    ASSERT_EQ(lines.size(), static_cast<int>(cases.size()));
    auto parse = [](const QByteArray &text) {
        if (text == "nan")
            return std::numeric_limits<double>::quiet_NaN();
        if (text == "inf")
            return std::numeric_limits<double>::infinity();
        if (text == "-inf")
            return -std::numeric_limits<double>::infinity();
        return text.toDouble();
    };
    int specials = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(CurveFit::funcNames[c.type]);
        FunctionPtr f = Make(c.type);
        f->SetNumberOfTerms(c.terms);
        // The term count and the listed values must agree; with a list too short, Evaluate would
        // answer NaN for every x.
        ASSERT_EQ(f->GetParameterCount(), static_cast<int>(c.p.size()));
        CurveFit::ParamList p;
        for (double v : c.p)
            p.append(CurveFit::Params{v, 0.0, false, false});
        const QList<QByteArray> expected = lines[static_cast<int>(i)].split(' ');
        ASSERT_EQ(expected.size(), static_cast<int>(xs.size()));
        for (std::size_t k = 0; k < xs.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "x = " << xs[k]);
            const double want = parse(expected[static_cast<int>(k)]);
            const double got = f->Evaluate(p, xs[k]);
            // Special values need their own comparison: NaN is unequal even to itself, and the
            // difference of two equal infinities is NaN, which no tolerance accepts. EXPECT_EQ
            // also checks the sign of an infinity.
            if (std::isnan(want) || std::isinf(want)) {
                ++specials;
                if (std::isnan(want))
                    EXPECT_TRUE(std::isnan(got)) << got;
                else
                    EXPECT_EQ(got, want);
            } else {
                // Relative above 1 and absolute below it: a value of 1000 may be off by 1e-10, a
                // value of 0.01 by 1e-13.
                EXPECT_NEAR(got, want, 1e-13 * std::max(1.0, std::fabs(want)));
            }
        }
    }
    EXPECT_GE(specials, 15); // the table reaches the poles, overflows and undefined logarithms
}

namespace {

// A user formula p0 + p1 * x (p2 unused) that cannot be evaluated below zero.
class FakeExpression : public ZCalculationSupport::IUserCurveFitExpression {
public:
    // The test below expects 3 parameters from the function, which is the count including the
    // independent variable.
    unsigned int QueryVariableCount(bool includeIndependent) const override { return includeIndependent ? 3 : 2; }
    // On failure y is left untouched, so the caller must go by the returned flag. p is indexed
    // without a length check; the list has to hold at least two values.
    bool EvaluateExpression(double x, const CurveFit::ParamList &p, double &y) override {
        if (x < 0)
            return false;
        y = p[0].value + p[1].value * x;
        return true;
    }
};

// Plays both the services and the expression service they hand out. It lends its one member
// expression and counts loans and returns; the borrower must give the expression back through the
// release call and never delete it, and this object must outlive the functions that borrow.
class FakeServices : public ZCalculationSupport::ICalculationServices,
                     public ZCalculationSupport::IUserCurveFitExpressionService {
public:
    IUserCurveFitExpressionService *GetUserCurveFitExpressionService() override { return this; }
    bool GetImportRepositoryDataSourceInfo(const ExperimentUID &, DataSourceType::Enum &, int &, bool &) override {
        return false;
    }
    bool GetDelayComputation(const ExperimentUID &) const override { return false; }
    ZCalculationSupport::IUserCurveFitExpression *CreateUserCurveFitExpression() override {
        ++mCreated;
        return &mExpression;
    }
    void ReleaseUserCurveFitExpression(ZCalculationSupport::IUserCurveFitExpression *expression) override {
        EXPECT_EQ(expression, &mExpression);
        ++mReleased;
    }
    FakeExpression mExpression;
    int mCreated = 0;
    int mReleased = 0;
};

} // namespace

TEST(CurveFitFunctions, UserFunction) {
    {
        // The services are global to the repository; one left registered by another test would
        // invalidate the part without an expression.
        ASSERT_EQ(ZDataRepository::GetCalculationServices(), nullptr);
        FunctionPtr none(IDataUserCurveFitFunction::CreateUserCurveFitFunc());
        EXPECT_EQ(none->GetFunctionType(), CurveFit::USER);
        EXPECT_EQ(none->GetParameterCount(), 0);
        // Without an expression the function answers 0, not NaN, whatever the parameters.
        EXPECT_EQ(none->Evaluate(Values({1, 2, 3}), 4.0), 0.0);
        EXPECT_EQ(static_cast<IDataUserCurveFitFunction *>(none.get())->GetUserExpression(), nullptr);
    }
    FakeServices services;
    ZDataRepository::RegisterCalculationServices(&services);
    {
        // The inner scope destroys the function before the release count is checked and while the
        // services are still registered.
        std::unique_ptr<IDataUserCurveFitFunction> user(IDataUserCurveFitFunction::CreateUserCurveFitFunc());
        EXPECT_EQ(services.mCreated, 1);
        EXPECT_EQ(user->GetUserExpression(), &services.mExpression);
        EXPECT_EQ(user->GetParameterCount(), 3);
        // The formula gives 1 + 2 * 4 = 9; the third value is required by the count but not used.
        EXPECT_EQ(user->Evaluate(Values({1, 2, 0}), 4.0), 9.0);
        EXPECT_EQ(user->Evaluate(Values({1, 2, 0}), -4.0), 0.0); // the formula cannot
        // Two values for a count of 3 give NaN, unlike a formula that fails, which gives 0.
        EXPECT_TRUE(std::isnan(user->Evaluate(Values({1, 2}), 4.0)));
    }
    EXPECT_EQ(services.mReleased, 1);
    // The services object is local to this test, so the registered pointer would dangle if it
    // stayed.
    ZDataRepository::UnregisterCalculationServices();
    EXPECT_EQ(ZDataRepository::GetCalculationServices(), nullptr);
}

TEST(CurveFitFunctions, BlockEvaluationMatchesPointByPoint) {
    // Within 4 units in the last place of the point-by-point value (NaN where that is NaN).
    auto ulpDistance = [](double a, double b) {
        // NaN on both sides counts as equal; on one side only, the distance is made so large that
        // it fails the limit of 4.
        if (std::isnan(a) || std::isnan(b))
            return std::isnan(a) && std::isnan(b) ? 0.0 : 1e300;
        // Settles equal infinities too, for which the division below would give NaN.
        if (a == b)
            return 0.0;
        // Divides by the gap from b to the next larger double. Near 1 that gap is about 2.2e-16,
        // so a difference of 8.9e-16 counts as 4.
        return std::fabs(a - b) / (std::nextafter(std::fabs(b), INFINITY) - std::fabs(b));
    };
    struct Case {
        int type;
        unsigned terms;
        std::vector<double> p;
    };
    // Milder parameters than in the NumPy comparison: the Gaussian has a width of 0.4 instead of 0
    // and the base-10 factor is 0.3 instead of 300, so more of the points compare finite numbers
    // and their rounding.
    const std::vector<Case> cases = {
        {0, 2, {1.5, -2}},          {0, 4, {1, 2, 3, 4}}, {1, 0, {1, 2, 1, 0.5}}, {2, 0, {1, 2, 1}},
        {3, 0, {0, -3, 0}},         {4, 0, {1, 2, 0.5, 1.5}}, {5, 0, {1, 2, 0.5, 1, -2}}, {6, 0, {0.5, 2, 0.3}},
        {7, 0, {1, 2, -0.4}},       {8, 0, {1, 2, 0.7, 1}}, {9, 0, {1, 2, 1, 0, 3}}, {10, 0, {2, 1, 0, 1}},
        {11, 0, {2, -1, 0, 1}},     {12, 2, {0.5, 1, 2, 0.3, -0.5, 5, 1}}, {13, 0, {3, 1, 0.4, 0.2}},
        {14, 0, {1, 0.5, 0.8}},     {15, 0, {2, 0.8, 3, 0.5, 0.1}}, {17, 0, {1, 2, 3, 0.4}},
    };
    std::vector<double> x;
    // 1000 points from -5 to about 8.69, so the models also meet negative x, where some powers and
    // logarithms are undefined.
    for (int i = 0; i < 1000; ++i)
        x.push_back(-5.0 + 0.0137 * i);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<ZData::IDataCurveFitFunction> f(
            ZData::IDataCurveFitFunction::CreateCurveFitFunc(static_cast<ZData::CurveFit::Func>(c.type)));
        f->SetNumberOfTerms(c.terms);
        ZData::CurveFit::ParamList p;
        for (double v : c.p) {
            ZData::CurveFit::Params q;
            q.value = v;
            p << q;
        }
        std::vector<double> block(x.size());
        // The caller supplies the output, one double for each x.
        f->EvaluateBlock(p, x.data(), x.size(), block.data());
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_LE(ulpDistance(block[i], f->Evaluate(p, x[i])), 4.0) << "x = " << x[i];
        // A list too short for the model gives NaN, as Evaluate does.
        if (c.p.size() > 1) {
            // Drops the last parameter. The block buffer can be reused because its earlier results
            // have already been compared.
            ZData::CurveFit::ParamList shorter = p.mid(0, p.size() - 1);
            f->EvaluateBlock(shorter, x.data(), 3, block.data());
            EXPECT_TRUE(std::isnan(block[0]));
        }
    }
}
