#include "CurveFitSupport.h"

#include "gui/renderers/ICurveFitUser.h"

#include <QThread>

#include <atomic>
#include <cmath>

namespace {

// Counts what a fit tells it, and any call from another thread or after the fit went.
class Watcher : public ICurveFitUser {
public:
    void CurveFitUpdated() override { Note(); ++updates; }
    void CurveFitBeingDestroyed() override {
        Note();
        gone = true;
    }
    void Note() {
        if (QThread::currentThread() != qApp->thread())
            ++strangers;
        if (gone)
            ++afterDeath;
    }
    int updates = 0;
    bool gone = false;
    std::atomic<int> strangers{0};
    int afterDeath = 0;
};

} // namespace

// 100 rounds against the engine's worker: a fit is commanded, cancelled, its terms and its formula
// changed, and the fit removed or its renderer destroyed while the worker still runs. Every
// answer arrives on the GUI thread, and none after the fit is gone.
TEST_F(CurveFitTest, CurveFitDisplayItemThreadsTest) {
    CalculatorRunning calculator;
    QVector<double> x, y;
    for (int i = 0; i < 3000; ++i) {
        x << 0.01 * i;
        y << 0.5 * x.back() * x.back() - x.back() + 2.0 + 0.1 * std::sin(1.7 * i);
    }
    int updates = 0;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        ZTwoDimensionDataRender *renderer = AddRenderer(x, y);
        ASSERT_NE(renderer, nullptr);
        Watcher polynomialWatcher, userWatcher;
        ZCurveFitDisplayItem *polynomial = AddFit(renderer, PolynomialFit, true);
        ZCurveFitDisplayItem *user = AddFit(renderer, UserDefined, true);
        polynomial->AddObserver(&polynomialWatcher);
        user->AddObserver(&userWatcher);

        polynomial->CommandFitData();
        polynomial->CommandCancelFit();
        polynomial->CommandFitData();
        EXPECT_TRUE(polynomial->SetNumberOfTerms(1 + round % 7));
        polynomial->CommandFitData();
        EXPECT_TRUE(user->SetUserFitExpression(QStringLiteral("a*x + b"), true));
        EXPECT_TRUE(user->SetUserFitExpression(QStringLiteral("a*x^2 + b*x + c"), true));
        ProcessEventsFor(round % 3); // some fits get further than others; nothing asserted on it
        if (round % 10 == 9) // and some surely answer before their items go
            EXPECT_TRUE(ProcessEventsUntil([&] { return polynomialWatcher.updates + userWatcher.updates > 0; }));
        if (round % 2 == 0) {
            renderer->RemoveCurveFit(PolynomialFit, false);
            renderer->RemoveCurveFit(UserDefined, false);
        }
        // The renderer takes whatever fits it still holds with it.
        delete renderer;
        EXPECT_TRUE(polynomialWatcher.gone);
        EXPECT_TRUE(userWatcher.gone);
        ProcessEventsFor(5); // whatever the fit threads still post arrives to nothing
        EXPECT_EQ(polynomialWatcher.strangers + userWatcher.strangers, 0);
        EXPECT_EQ(polynomialWatcher.afterDeath + userWatcher.afterDeath, 0);
        updates += polynomialWatcher.updates + userWatcher.updates;
    }
    // Some fits ended before their items went: the answers did arrive.
    EXPECT_GT(updates, 0);
    plot.reset();
}

namespace {

// Keeps the values the fit holds each time its status says a fit was made.
class StatusWatchingFit : public PlainCurveFit {
public:
    using PlainCurveFit::PlainCurveFit;
    QVector<QPair<double, double>> seen;

protected:
    void OnCurveFitStatusChanged(int) override {
        if (GetCurveFitSuccesful())
            seen.append({GetParameterValue(0), GetParameterValue(1)});
    }
};

} // namespace

// A fit on the worker ends in two answers, its status and then its results. Whenever the item
// says a fit was made, it holds that fit's values, never those it started from.
TEST_F(CurveFitTest, AFitReportedMadeHoldsItsValues) {
    CalculatorRunning calculator;
    QVector<double> x, y;
    for (int i = 0; i < 500; ++i) {
        x << 0.1 * i;
        y << 3.0 * x.back() - 2.0;
    }
    ZTwoDimensionDataRender *renderer = AddRenderer(x, y);
    ASSERT_NE(renderer, nullptr);
    ZRenderSet *set = plot->plotArea->GetRenderSetAt(0);
    auto *fit = new StatusWatchingFit(plot->Area(), renderer->GetDataBundle(), renderer, set, set, plot->plotArea,
                                      plot->Y(), LinearFit, true);
    renderer->AppendCurveFit(fit);
    for (int round = 0; round < 3; ++round) {
        fit->seen.clear();
        fit->CommandFitData();
        ASSERT_TRUE(WaitForResults(fit)) << round;
        ASSERT_TRUE(fit->GetCurveFitSuccesful()) << round;
        const QPair<double, double> made{fit->GetParameterValue(0), fit->GetParameterValue(1)};
        const double slope = std::max(made.first, made.second), intercept = std::min(made.first, made.second);
        EXPECT_NEAR(slope, 3.0, 1e-9) << round;
        EXPECT_NEAR(intercept, -2.0, 1e-9) << round;
        ASSERT_FALSE(fit->seen.isEmpty()) << round;
        for (const QPair<double, double> &values : std::as_const(fit->seen)) {
            EXPECT_EQ(values.first, made.first) << round;
            EXPECT_EQ(values.second, made.second) << round;
        }
    }
    delete renderer;
    plot.reset();
}
