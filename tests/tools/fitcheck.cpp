// Fits a model to generated data through the curve-fit engine and prints the outcome beside
// scipy's curve_fit on the same data and start:
//   fitcheck gaussian 100000
//   fitcheck line|gaussian|expn|sine [points]
#include "data/analysis/FakeBundle2D.h"

#include "data/analysis/CurveFitFunctions.h"
#include "data/analysis/ZCurveFit.h"
#include "data/bundles/IDataBundleCurveFit.h"
#include "support/NeutralBundle2D.h"

#include "base/PythonRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Takes the engine's announcements; the fit runs on this thread, so they come at once.
class Owner : public NeutralBundle2D<ZData::IDataBundleCurveFit> {
public:
    void CurveFitFinished() override {}
    // Keeps the latest number reported, which main prints as the count of evaluations.
    void UpdateProgress(unsigned int progress) override { mEvaluations = progress; }
    ExperimentUID GetBundleID() const override { return ExperimentUID(); }
    int GetBundleType() const override { return 4; }
    // From here on the overrides are neutral: main gives the bundle, the function and the
    // parameters straight to the engine and reads the results from it.
    void SetInputBundle(ZData::IDataBundle2D *) override {}
    ZData::IDataBundle2D *GetInputBundle() const override { return nullptr; }
    void SetFunction(ZData::IDataCurveFitFunction *) override {}
    ZData::IDataCurveFitFunction *GetFunction() const override { return nullptr; }
    void SetParams(const ZData::CurveFit::ParamList &) override {}
    void SetResultsFromOpen(const ZData::CurveFit::ParamList &, ZData::CurveFit::Error) override {}
    ZData::CurveFit::ParamList GetParams() const override { return {}; }
    bool GetIgnorePreviewData() const override { return false; }
    void SetIgnorePreviewData(bool) override {}
    void SetMaxIterations(unsigned int) override {}
    unsigned int GetMaxIterations() const override { return 0; }
    // Not the outcome that is printed; that one is asked of the engine.
    ZData::CurveFit::Error GetLastError() const override { return ZData::CurveFit::USER_CANCELED; }
    double GetMeanSquaredError() const override { return 0.0; }
    double GetLinearCorrelationCoefficient() const override { return 0.0; }
    void CancelFit() override {}
    bool IsFitting() const override { return false; }
    void EvaluateFit() override {}
    QString GetIndependentInputShortName() const override { return QString(); }
    ZData::IDataInfo *QueryIndependentInfo() override { return nullptr; }
    unsigned mEvaluations = 0;
};

// The engine with the start it fitted from, after its estimates.
class Engine : public ZCurveFit {
public:
    using ZCurveFit::ZCurveFit;
    // Filled by run and read after the fit, to give scipy the same start.
    ZData::CurveFit::ParamList mStart;

protected:
    // Copies the parameters before the base class fits and overwrites them. Copying after the call
    // would hand scipy the engine's result as its start.
    void run() override {
        mStart = GetParams();
        ZCurveFit::run();
    }
};

// Takes the model name, the data file and the start values joined by commas. The file holds all x
// and then all y, so 2000 numbers split into 1000 points. The parameters of each lambda must be in
// the engine's order, because the start is passed by position and p0, p1 and so on are compared by
// eye. The MSE divides by the number of points, not by the degrees of freedom.
const char *const kReference = R"PY(
import sys, time
import numpy as np
from scipy.optimize import curve_fit
model = sys.argv[1]; d = np.fromfile(sys.argv[2], dtype='<f8'); n = len(d) // 2; x = d[:n]; y = d[n:]
start = [float(v) for v in sys.argv[3].split(',')]
models = {
    'line': lambda x, a, b: a + b * x,
    'gaussian': lambda x, a, c, w, o: a * np.exp(-(x - c)**2 / (2 * w * w)) + o,
    'expn': lambda x, a, b, k: a + b * np.exp(-k * x),
    'sine': lambda x, o, a, w, p: o + a * np.sin(w * x + p),
}
t0 = time.perf_counter()
popt, pcov, info, msg, ier = curve_fit(models[model], x, y, p0=start, method='lm', full_output=True)
t = time.perf_counter() - t0
err = np.sqrt(np.diag(pcov)); mse = np.mean((models[model](x, *popt) - y)**2)
print('scipy   status %d, %d evaluations, %.1f ms' % (ier, info['nfev'], t * 1e3))
for i, (v, e) in enumerate(zip(popt, err)): print('  p%d = %.12g +- %.6g' % (i, v, e))
print('  MSE %.12g' % mse)
)PY";

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QString model = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gaussian");
    // Text that is not a number counts as 0 and is raised to one point.
    const int points = argc > 2 ? std::max(atoi(argv[2]), 1) : 1000;

    ZData::CurveFit::Func type;
    unsigned terms = 0;
    std::vector<double> start;
    if (model == "line") {
        type = ZData::CurveFit::POLYNOMIAL;
        // Two terms are the constant and the slope, matching the two start values and the script's
        // a + b * x.
        terms = 2;
        start = {0, 0};
    } else if (model == "gaussian") {
        type = ZData::CurveFit::GAUSSIAN;
        start = {2, 0, 0, 0};
    } else if (model == "expn") {
        type = ZData::CurveFit::EXPONENTIAL_NATURAL;
        start = {0, 2, 0.3};
    } else if (model == "sine") {
        type = ZData::CurveFit::SINE;
        terms = 1;
        start = {0, 0, 0, 0};
    } else {
        std::fprintf(stderr, "usage: fitcheck line|gaussian|expn|sine [points]\n");
        return 2;
    }

    // Spreads the points evenly from 0 to 10: five points lie at 0, 2.5, 5, 7.5 and 10. The lower
    // bound of 1 on the divisor keeps a single point at 0 instead of dividing zero by zero.
    std::vector<double> x(static_cast<std::size_t>(points)), y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = 10.0 * static_cast<double>(i) / std::max(points - 1, 1);
        // Computed from the index rather than drawn at random, so repeated runs fit the same data.
        // It stays within 0.02 of zero.
        const double noise = 0.02 * std::sin(12.9898 * i + 78.233 * std::sin(0.5 * i));
        // The constants are the values to look for in the output. For the gaussian they are 3, 5,
        // 0.7 and 0.2 as p0 to p3, where 0.49 is the square of the width 0.7.
        if (type == ZData::CurveFit::POLYNOMIAL)
            y[i] = 1.5 + 0.7 * x[i] + noise;
        else if (type == ZData::CurveFit::GAUSSIAN)
            y[i] = 3.0 * std::exp(-std::pow(x[i] - 5.0, 2) / (2 * 0.49)) + 0.2 + noise;
        else if (type == ZData::CurveFit::EXPONENTIAL_NATURAL)
            y[i] = 0.5 + 3.0 * std::exp(-0.4 * x[i]) + noise;
        else
            y[i] = 0.4 + 1.5 * std::sin(2.2 * x[i] + 0.7) + noise;
    }

    FakeBundle2D bundle;
    bundle.SetPoints(x, y);
    // This pointer owns the function and the engine gets the bare address. The bundle, the
    // function and the owner are declared before the engine, so they are destroyed after it.
    std::unique_ptr<ZData::IDataCurveFitFunction> function(ZData::IDataCurveFitFunction::CreateCurveFitFunc(type));
    function->SetNumberOfTerms(terms);
    Owner owner;
    Engine engine(&owner);
    engine.SetInputBundle(&bundle);
    engine.SetActiveFunction(function.get());
    ZData::CurveFit::ParamList parameters;
    for (double v : start) {
        ZData::CurveFit::Params p;
        p.value = v;
        // Asks the engine to estimate this parameter, so the values listed above need not be the
        // ones the fit starts from.
        p.estimateInitialGuess = true;
        parameters << p;
    }
    engine.SetParams(parameters);
    // Needs the bundle, the function and the parameters set beforehand. The results can be read on
    // the next lines without waiting.
    engine.EvaluateFit(false);

    std::printf("engine  outcome %d, %u evaluations\n", int(engine.GetLastError()), owner.mEvaluations);
    const ZData::CurveFit::ParamList result = engine.GetParams();
    for (int i = 0; i < result.size(); ++i)
        std::printf("  p%d = %.12g +- %.6g\n", i, result[i].value, result[i].uncertainty);
    std::printf("  MSE %.12g\n", engine.GetMeanSquaredError());

    QTemporaryDir folder;
    QFile file(folder.filePath("data.f8"));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    // All x first and then all y, the layout the script splits in half.
    file.write(reinterpret_cast<const char *>(x.data()), static_cast<qint64>(x.size() * sizeof(double)));
    file.write(reinterpret_cast<const char *>(y.data()), static_cast<qint64>(y.size() * sizeof(double)));
    // Flushes the data to disk before the script opens the file by name.
    file.close();
    // Written with 17 significant digits, which restore a double exactly, so both fits begin at
    // identical values.
    QStringList startText;
    for (const auto &p : std::as_const(engine.mStart))
        startText << QString::number(p.value, 'g', 17);
    QByteArray out;
    // The exit code tells whether the script ran, not whether the two fits agree; that is judged
    // from the printed numbers.
    const bool ok = RunPython(QString::fromUtf8(kReference), &out, {model, file.fileName(), startText.join(',')});
    std::printf("%s", out.constData());
    return ok ? 0 : 1;
}
