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
