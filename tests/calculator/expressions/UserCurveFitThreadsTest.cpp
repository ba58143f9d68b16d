#include "CalcDocumentFixture.h"

#include "calculator/expressions/IUserCurveFitExpressionAccess.h"
#include "data/analysis/UserCurveFitFunction.h"
#include "data/analysis/lmmin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// The curve fit's minimiser over a straight line through the user's formula.
class LineFit : public lmmin {
public:
    explicit LineFit(const UserCurveFitFunction &function)
        : mFunction(function) {}
    void evaluate(const double *b, std::size_t m, double *residuals, int *, unsigned int) override {
        ZData::CurveFit::ParamList list(3);
        list[0].value = b[0];
        list[2].value = b[2];
        for (std::size_t i = 0; i < m; ++i) {
            const double x = 0.1 * double(i);
            list[1].value = x;
            residuals[i] = mFunction.Evaluate(list, x) - (2.0 * x + 1.0);
        }
    }

private:
    const UserCurveFitFunction &mFunction;
};

} // namespace

class UserCurveFitThreadsTest : public CalcDocumentTest {};

// The minimiser evaluates the formula on its worker while the equation editor re-parses it and
// renames its independent variable on this thread: every point is computed with one whole formula,
// a x + b or a x - b (or refused), never half of each.
TEST_F(UserCurveFitThreadsTest, EvaluatesWhileEdited) {
    UserCurveFitFunction function;
    ZCalcParserLib::IUserCurveFitExpressionAccess *access =
        manager->GetUserCurveFitExpressionAccess(function.GetUserExpression());
    ASSERT_NE(access, nullptr);
    ASSERT_TRUE(access->ParseExpression(QStringLiteral("y = a*x + b")));
    ASSERT_EQ(access->IdentifyIndependentVariable(QStringLiteral("x")), 1);

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, evaluations{0};
    std::thread worker([&] {
        LineFit fit(function);
        double b[3] = {1.0, 0.0, 1.0};
        lmmin::lm_status_struct status;
        fit.minimize(3, b, 50, nullptr, &lmmin::lm_control_double, &status);
        // x is also written in its own place, so a moment where x is not chosen yet reads the same.
        ZData::CurveFit::ParamList list(3);
        list[0].value = 3.0;
        list[2].value = 5.0;
        for (int i = 0; !stop.load() || i < 200; ++i) {
            const double x = 0.25 * double(i % 40);
            list[1].value = x;
            const double y = function.Evaluate(list, x);
            if (y != 0.0 && y != 3.0 * x + 5.0 && y != 3.0 * x - 5.0)
                ++torn;
            ++evaluations;
        }
    });
    for (int round = 0; round < 40; ++round) {
        const bool plus = round % 2 == 0;
        access->ParseExpression(plus ? QStringLiteral("y = a*x - b") : QStringLiteral("y = a*x + b"));
        access->IdentifyIndependentVariable(QStringLiteral("x"));
        access->ReplaceIndependentVariable(QStringLiteral("x"), QStringLiteral("t"));
        access->ReplaceIndependentVariable(QStringLiteral("t"), QStringLiteral("x"));
    }
    stop = true;
    worker.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GE(evaluations.load(), 200);
}
