#include "BenchStaging.h"

#include "calculator/expressions/IUserCurveFitExpressionAccess.h"
#include "calculator/expressions/ZCalcManager.h"
#include "data/analysis/UserCurveFitFunction.h"
#include "data/analysis/lmmin.h"
#include "data/core/IRepository.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <vector>

// Fitting A*exp(-B*x) + C to 1,000 points with the minimiser: once through the user's formula as
// the curve fit evaluates it, and, as the reference in the same run, with the same model written
// in C++. The ratio is what typing one's own formula costs.
namespace {

constexpr int sPoints = 1000;

struct Data {
    std::vector<double> x, y;
};

const Data &Points() {
    static const Data data = [] {
        Data d;
        for (int i = 0; i < sPoints; ++i) {
            const double x = 5.0 * i / (sPoints - 1);
            // A fixed ripple in place of noise, so both fits do the same work.
            d.x.push_back(x);
            d.y.push_back(3.0 * std::exp(-0.8 * x) + 0.5 + 0.01 * std::sin(37.0 * x));
        }
        return d;
    }();
    return data;
}

class Fit : public lmmin {
public:
    using Model = std::function<double(const double *, double)>;
    explicit Fit(Model model)
        : mModel(std::move(model)) {}
    void evaluate(const double *b, std::size_t m, double *residuals, int *, unsigned int) override {
        const Data &d = Points();
        for (std::size_t i = 0; i < m; ++i)
            residuals[i] = mModel(b, d.x[i]) - d.y[i];
    }

private:
    Model mModel;
};

// Parameters in the formula's order (A, B, x, C); x's place is not fitted by the reference either.
void RunFit(benchmark::State &state, const Fit::Model &model) {
    double fnorm = 0.0;
    for (auto _ : state) {
        Fit fit(model);
        double b[4] = {1.0, 1.0, 0.0, 1.0};
        lmmin::lm_status_struct status;
        fit.minimize(4, b, sPoints, nullptr, &lmmin::lm_control_double, &status);
        if (status.info > lmmin::LastSuccess) {
            state.SkipWithError("the fit did not converge");
            return;
        }
        fnorm = status.fnorm;
        benchmark::DoNotOptimize(b);
    }
    state.counters["fnorm"] = fnorm;
    state.SetItemsProcessed(state.iterations() * sPoints);
}

void BM_FitThroughUserFormula(benchmark::State &state) {
    UserCurveFitFunction function;
    ZCalcParserLib::IUserCurveFitExpressionAccess *access =
        ZCalcManager::Instance()->GetUserCurveFitExpressionAccess(function.GetUserExpression());
    if (access == nullptr || !access->ParseExpression(QStringLiteral("y = A*exp(-B*x) + C"))
        || access->IdentifyIndependentVariable(QStringLiteral("x")) != 2) {
        state.SkipWithError("the formula did not parse");
        return;
    }
    ZData::CurveFit::ParamList list(4);
    RunFit(state, [&](const double *b, double x) {
        for (int k = 0; k < 4; ++k)
            list[k].value = b[k];
        return function.Evaluate(list, x);
    });
}

void BM_FitThroughCppModel(benchmark::State &state) {
    RunFit(state, [](const double *b, double x) { return b[0] * std::exp(-b[1] * x) + b[3]; });
}

struct Started {
    Started() {
        PrepareStaging();
        ZData::StartRepository();
        ZCalcParserLib::StartCalculationManager();
        ZCalcManager::Instance()->Reset();
    }
    ~Started() {
        ZCalcParserLib::StopCalculationManager();
        ZData::StopRepository();
    }
};

} // namespace

BENCHMARK(BM_FitThroughUserFormula)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitThroughCppModel)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    Started started;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
