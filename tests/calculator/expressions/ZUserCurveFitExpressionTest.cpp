#include "CalcDocumentFixture.h"

#include "base/PythonRunner.h"
#include "base/ThreadCpuTime.h"
#include "calculator/expressions/IUserCurveFitExpressionAccess.h"
#include "calculator/expressions/ZCalcDataSourceManager.h"
#include "calculator/expressions/ZUserCurveFitExpression.h"
#include "calculator/language/ZCalcSymbol.h"
#include "calculator/language/ZCalcValidator.h"
#include "data/analysis/UserCurveFitFunction.h"
#include "data/analysis/lmmin.h"
#include "data/core/ICalculationServices.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace ZCalcParserLib;

namespace {

ZData::CurveFit::ParamList Parameters(std::initializer_list<double> values) {
    ZData::CurveFit::ParamList list;
    for (double v : values) {
        ZData::CurveFit::Params p;
        p.value = v;
        list.append(p);
    }
    return list;
}

// Fits the data through the user's formula as the curve fit does: residuals from the function's
// value at each x.
class UserFit : public lmmin {
public:
    UserFit(const UserCurveFitFunction &function, std::vector<double> x, std::vector<double> y)
        : mFunction(function)
        , mX(std::move(x))
        , mY(std::move(y)) {}
    void evaluate(const double *b, std::size_t m, double *residuals, int *, unsigned int) override {
        ZData::CurveFit::ParamList list(mFunction.GetParameterCount());
        for (int k = 0; k < list.size(); ++k)
            list[k].value = b[k];
        for (std::size_t i = 0; i < m; ++i)
            residuals[i] = mFunction.Evaluate(list, mX[i]) - mY[i];
    }

private:
    const UserCurveFitFunction &mFunction;
    std::vector<double> mX, mY;
};

std::vector<double> Numbers(const QByteArray &line) {
    std::vector<double> values;
    for (const QByteArray &part : line.trimmed().split(' '))
        if (!part.isEmpty())
            values.push_back(part.toDouble());
    return values;
}

} // namespace

class UserCurveFitTest : public CalcDocumentTest {
protected:
    ZUserCurveFitExpression *Create() {
        return static_cast<ZUserCurveFitExpression *>(manager->CreateUserCurveFitExpression());
    }
};

// The names of the formula become its parameters in the order they are first read; one of them is
// chosen as x, renamed, and forgotten by a new parse.
TEST_F(UserCurveFitTest, VariablesIndependentVariableAndFormat) {
    ZUserCurveFitExpression *e = Create();
    QChar unrecognized = QLatin1Char('?');
    EXPECT_EQ(e->GetExpressionValidity(unrecognized), 3);
    EXPECT_EQ(unrecognized, QLatin1Char('?'));
    double y = -1.0;
    EXPECT_FALSE(e->EvaluateExpression(1.0, Parameters({1, 2, 3}), y));

    ASSERT_TRUE(e->ParseExpression(QStringLiteral("y = A*x + B*\u03C0")));
    EXPECT_TRUE(IsValidExpression(e->GetExpressionValidity(unrecognized)));
    EXPECT_EQ(e->GetVariableCount(true), 3u);
    EXPECT_EQ(e->GetVariableCount(false), 3u);
    QStringList names;
    EXPECT_TRUE(e->GetVariableNames(true, names));
    EXPECT_EQ(names, QStringList({"A", "x", "B"}));
    EXPECT_EQ(e->GetExpressionFormatString(), QString());

    EXPECT_EQ(e->IdentifyIndependentVariable(QStringLiteral("x")), 1);
    EXPECT_EQ(e->IdentifyIndependentVariable(QStringLiteral("nothing")), -1);
    EXPECT_EQ(e->QueryVariableCount(false), 2u);
    names.clear();
    e->GetVariableNames(false, names);
    EXPECT_EQ(names, QStringList({"A", "B"}));
    const QString format = e->GetExpressionFormatString();
    EXPECT_EQ(format.count(QStringLiteral("%1")), 1) << format.toStdString();
    const auto bare = [](QString text) { return text.remove(QChar(0x200E)).remove(QChar(0x200F)); };
    EXPECT_EQ(bare(format.arg(QStringLiteral("x"))), bare(e->GetExpression(false))) << format.toStdString();

    // The middle element is x's place and never read.
    ASSERT_TRUE(e->EvaluateExpression(2.0, Parameters({3, 1e300, 1}), y));
    EXPECT_DOUBLE_EQ(y, 3 * 2 + M_PI);

    // B becomes x; the old x is parameter 1 again (though it held x's values) and the tree's
    // cached results are not reused.
    EXPECT_EQ(e->IdentifyIndependentVariable(QStringLiteral("B")), 2);
    ASSERT_TRUE(e->EvaluateExpression(2.0, Parameters({3, 5, 1e300}), y));
    EXPECT_DOUBLE_EQ(y, 3 * 5 + 2 * M_PI);

    // Renaming x keeps its place.
    EXPECT_EQ(e->ReplaceIndependentVariable(QStringLiteral("ignored"), QStringLiteral("t")), 2);
    EXPECT_TRUE(e->GetExpression(false).contains(QStringLiteral("t")));
    EXPECT_FALSE(e->GetExpression(false).contains(QStringLiteral("B")));
    names.clear();
    e->GetVariableNames(true, names);
    EXPECT_EQ(names, QStringList({"A", "x", "t"}));
    ASSERT_TRUE(e->EvaluateExpression(4.0, Parameters({3, 5, 0}), y));
    EXPECT_DOUBLE_EQ(y, 3 * 5 + 4 * M_PI);

    // A new parse forgets the choice.
    ASSERT_TRUE(e->ParseExpression(QStringLiteral("y = b1*(1 - exp(-b2*x))")));
    EXPECT_EQ(e->GetExpressionFormatString(), QString());
    EXPECT_EQ(e->GetVariableCount(false), 3u);
    manager->ReleaseUserCurveFitExpression(e);
}

// Results that are no number answer false and leave y alone; a text that does not parse still
// parses "successfully" and reports its validity.
TEST_F(UserCurveFitTest, ResultsThatAreNoNumber) {
    ZUserCurveFitExpression *e = Create();
    struct Case {
        const char *text;
        std::initializer_list<double> parameters;
    };
    const Case cases[] = {
        {"y = sqrt(A) + x", {-4, 0}},   // imaginary
        {"y = ln(A) * x", {-1, 0}},     // NaN
        {"y = A*x + ", {1, 0}},         // does not parse: no formula to evaluate
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(e->ParseExpression(QString::fromUtf8(c.text)));
        e->IdentifyIndependentVariable(QStringLiteral("x"));
        double y = 42.0;
        EXPECT_FALSE(e->EvaluateExpression(2.0, Parameters(c.parameters), y));
        EXPECT_EQ(y, 42.0);
    }
    QChar unrecognized;
    EXPECT_NE(e->GetExpressionValidity(unrecognized), 0);
    manager->ReleaseUserCurveFitExpression(e);
}

// A measurement named in a formula makes it invalid, and numbering its names must leave the shared
// measurement symbol as it is: every calculation reading it depends on that.
TEST_F(UserCurveFitTest, MeasurementInFormulaStaysShared) {
    const ExperimentUID id = Column(QStringLiteral("Voltage"));
    ASSERT_GE(Commit(QStringLiteral("w = [Voltage]*2")), 0);
    symbol *voltage = Parser()->GetContainerManager()->GetDataSourceManager()->FindDataSource(id);
    ASSERT_NE(voltage, nullptr);
    const SymbolType::Enum type = voltage->stype;
    const double value = voltage->value;

    ZUserCurveFitExpression *e = Create();
    ASSERT_TRUE(e->ParseExpression(QStringLiteral("y = A*[Voltage] + x")));
    QChar unrecognized;
    EXPECT_NE(e->GetExpressionValidity(unrecognized), 0);
    EXPECT_EQ(voltage->stype, type);
    EXPECT_TRUE(voltage->value == value || (std::isnan(voltage->value) && std::isnan(value)));
    QStringList names;
    e->GetVariableNames(true, names);
    EXPECT_FALSE(names.contains(QStringLiteral("Voltage")));
    // The user's calculation and the parser's state are as before.
    EXPECT_EQ(Parser()->GetCurrentScope(), ScopeType::User);
    EXPECT_TRUE(Parser()->GetAllowMeasurements());
    EXPECT_EQ(User()->NumExpressions(), 1);
    manager->ReleaseUserCurveFitExpression(e);
}

// The curve fit takes its formula from the repository's services; a reset or a stop of the
// calculator empties a formula still held instead of freeing it under the fit.
TEST_F(UserCurveFitTest, ServicesResetAndStopWhileHeld) {
    ASSERT_EQ(ZDataRepository::GetCalculationServices(), static_cast<ZCalculationSupport::ICalculationServices *>(manager));
    auto function = std::make_unique<UserCurveFitFunction>();
    ASSERT_NE(function->GetUserExpression(), nullptr);
    IUserCurveFitExpressionAccess *access = manager->GetUserCurveFitExpressionAccess(function->GetUserExpression());
    ASSERT_NE(access, nullptr);
    ASSERT_TRUE(access->ParseExpression(QStringLiteral("y = a*x^2 + b")));
    ASSERT_EQ(access->IdentifyIndependentVariable(QStringLiteral("x")), 1);
    EXPECT_EQ(function->GetParameterCount(), 3);
    EXPECT_DOUBLE_EQ(function->Evaluate(Parameters({2, 0, 5}), 3.0), 23.0);

    manager->Reset();
    EXPECT_EQ(function->GetParameterCount(), 0);
    EXPECT_EQ(function->Evaluate(Parameters({2, 0, 5}), 3.0), 0.0);
    QChar unrecognized;
    EXPECT_EQ(access->GetExpressionValidity(unrecognized), 3);
    EXPECT_FALSE(access->ParseExpression(QStringLiteral("y = a*x")));
    function.reset(); // handed back: deleted (the leak checker watches)

    // Held across a stop: emptied, and safe to use and release after.
    function = std::make_unique<UserCurveFitFunction>();
    access = manager->GetUserCurveFitExpressionAccess(function->GetUserExpression());
    ASSERT_TRUE(access->ParseExpression(QStringLiteral("y = a*x")));
    ZCalcParserLib::StopCalculationManager();
    EXPECT_EQ(ZDataRepository::GetCalculationServices(), nullptr);
    EXPECT_EQ(function->Evaluate(Parameters({2, 0}), 3.0), 0.0);
    ZCalcParserLib::StartCalculationManager();
    manager = ZCalcManager::Instance();
    manager->Reset();
    function.reset();
}

// y = A*exp(-B*x) + C and y = b1*(1 - exp(-b2*x)) fitted through the formula and the minimiser
// against scipy's curve_fit on the same seeded data; and plain evaluation against numpy.
TEST_F(UserCurveFitTest, FitsAgreeWithScipy) {
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import numpy as np
from scipy.optimize import curve_fit
rng = np.random.default_rng(7)
x = np.linspace(0, 5, 60)
def f1(x, A, B, C): return A*np.exp(-B*x) + C
def f2(x, b1, b2): return b1*(1 - np.exp(-b2*x))
y1 = f1(x, 3.0, 0.8, 0.5) + rng.normal(0, 0.05, x.size)
y2 = f2(x, 2.5, 0.6) + rng.normal(0, 0.05, x.size)
p1, _ = curve_fit(f1, x, y1, p0=[1, 1, 1], xtol=1e-14, ftol=1e-14, gtol=1e-14, maxfev=100000)
p2, _ = curve_fit(f2, x, y2, p0=[1, 1], xtol=1e-14, ftol=1e-14, gtol=1e-14, maxfev=100000)
for row in (x, y1, y2, p1, p2): print(' '.join(repr(float(v)) for v in row))
xs, As, Bs = rng.uniform(-10, 10, 50), rng.uniform(-5, 5, 50), rng.uniform(-5, 5, 50)
for row in (xs, As, Bs, As*xs**2 + Bs): print(' '.join(repr(float(v)) for v in row))
)"),
                          &out))
        << out.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 9);
    const std::vector<double> x = Numbers(lines[0]), y1 = Numbers(lines[1]), y2 = Numbers(lines[2]);
    const std::vector<double> p1 = Numbers(lines[3]), p2 = Numbers(lines[4]);

    struct Case {
        const char *text;
        const std::vector<double> &y, &expected;
        std::vector<double> start; // with x's place
        int xAt;
    };
    const Case cases[] = {
        {"y = A*exp(-B*x) + C", y1, p1, {1, 1, 0, 1}, 2},
        {"y = b1*(1 - exp(-b2*x))", y2, p2, {1, 1, 0}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        UserCurveFitFunction function;
        IUserCurveFitExpressionAccess *access = manager->GetUserCurveFitExpressionAccess(function.GetUserExpression());
        ASSERT_NE(access, nullptr);
        ASSERT_TRUE(access->ParseExpression(QString::fromUtf8(c.text)));
        ASSERT_EQ(access->IdentifyIndependentVariable(QStringLiteral("x")), c.xAt);
        ASSERT_EQ(function.GetParameterCount(), static_cast<int>(c.start.size()));
        UserFit fit(function, x, c.y);
        std::vector<double> b = c.start;
        lmmin::lm_control_struct control = lmmin::lm_control_double;
        lmmin::lm_status_struct status;
        fit.minimize(static_cast<int>(b.size()), b.data(), x.size(), nullptr, &control, &status);
        EXPECT_LE(status.info, lmmin::LastSuccess);
        b.erase(b.begin() + c.xAt);
        ASSERT_EQ(b.size(), c.expected.size());
        for (std::size_t k = 0; k < b.size(); ++k)
            EXPECT_NEAR(b[k], c.expected[k], 1e-6 * std::fabs(c.expected[k])) << "parameter " << k;
    }

    const std::vector<double> xs = Numbers(lines[5]), as = Numbers(lines[6]), bs = Numbers(lines[7]),
                              ys = Numbers(lines[8]);
    ZUserCurveFitExpression *e = Create();
    ASSERT_TRUE(e->ParseExpression(QStringLiteral("y = A*x^2 + B")));
    ASSERT_EQ(e->IdentifyIndependentVariable(QStringLiteral("x")), 1);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        double y = 0.0;
        ASSERT_TRUE(e->EvaluateExpression(xs[i], Parameters({as[i], 0, bs[i]}), y));
        EXPECT_NEAR(y, ys[i], 1e-12 * std::max(1.0, std::fabs(ys[i]))) << i;
    }
    manager->ReleaseUserCurveFitExpression(e);
}

// Very long texts and very many names: bounded time, and the names all numbered.
TEST_F(UserCurveFitTest, LargeFormulas) {
    ZUserCurveFitExpression *e = Create();
    // A balanced sum, so the tree stays shallow.
    std::function<QString(int, int)> sum = [&](int from, int to) -> QString {
        if (to - from == 1)
            return QStringLiteral("p%1").arg(from);
        const int middle = (from + to) / 2;
        return QStringLiteral("(") + sum(from, middle) + QStringLiteral(" + ") + sum(middle, to) + QStringLiteral(")");
    };
    const QString many = QStringLiteral("y = x + ") + sum(0, 10000);
    const double begin = ThreadCpuMilliseconds();  // not the wall clock, which a loaded machine stretches
    ASSERT_TRUE(e->ParseExpression(many));
    EXPECT_EQ(e->GetVariableCount(true), 10001u);
    ASSERT_EQ(e->IdentifyIndependentVariable(QStringLiteral("x")), 0);
    ZData::CurveFit::ParamList parameters(10001);
    for (int i = 1; i < parameters.size(); ++i)
        parameters[i].value = 1.0;
    double y = 0.0;
    ASSERT_TRUE(e->EvaluateExpression(0.5, parameters, y));
    EXPECT_DOUBLE_EQ(y, 10000.5);

    QString terms = QStringLiteral("y = 0");
    for (int i = 0; i < 100000; ++i)
        terms += QStringLiteral(" + a*x");
    EXPECT_TRUE(e->ParseExpression(terms));
    QChar unrecognized;
    e->GetExpressionValidity(unrecognized); // valid or refused as too deep: either is an answer
    EXPECT_LT(ThreadCpuMilliseconds() - begin, 60000);
    manager->ReleaseUserCurveFitExpression(e);
}

// A calculation's MathML through its slot: each form cached apart, full documents not cached, and
// a changed calculation written afresh.
TEST_F(UserCurveFitTest, ScopedExpressionMathML) {
    ASSERT_GE(Commit(QStringLiteral("k = 2*3")), 0);
    ZCalcScopedExpression *slot = User()->GetScopedExpression(0);
    ASSERT_NE(slot, nullptr);
    const QString plain = slot->GetExpressionMMLString(false, false, false);
    const QString row = slot->GetExpressionMMLString(true, false, false);
    const QString valued = slot->GetExpressionMMLString(false, true, false);
    const QString full = slot->GetExpressionMMLString(false, false, true);
    EXPECT_TRUE(plain.startsWith(QStringLiteral("<math><mstyle"))) << plain.toStdString();
    EXPECT_TRUE(row.startsWith(QStringLiteral("<mtr>"))) << row.toStdString();
    EXPECT_TRUE(valued.contains(QStringLiteral("<mpadded width=\"+2em\"></mpadded>=6"))) << valued.toStdString();
    EXPECT_TRUE(full.startsWith(QStringLiteral("<math xmlns:mml="))) << full.toStdString();
    EXPECT_EQ(slot->GetExpressionMMLString(0u), plain);
    ASSERT_GE(Commit(QStringLiteral("k = 7/2"), 0), 0);
    EXPECT_TRUE(User()->GetScopedExpression(0)->GetExpressionMMLString(0u).contains(QStringLiteral("<mfrac>")));
}
