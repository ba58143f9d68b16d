/*
 * Records x and y as two series over the same times, pairs them in a two-dimensional bundle, lets
 * a curve-fit bundle fit a model through the pairs, and holds the outcome against scipy's fit of
 * the same numbers. The event loop has to run twice on the way: until the pair has its rows, then
 * until the fit has reported and stopped. The true parameters only generate the data. Because of
 * the added noise the fit need not return them, so scipy's answer is the reference.
 */
#include "data/bundles/BundleSeriesSupport.h"

#include "data/analysis/CurveFitFunctions.h"
#include "data/bundles/ZDataBundle2D.h"
#include "data/bundles/ZDataBundleCurveFit.h"

#include "base/events/ZTwoArgDelegate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <memory>
#include <vector>

namespace {

QJsonArray Json(const QVector<double> &values) {
    QJsonArray array;
    for (double v : values)
        array.append(v);
    return array;
}

// Counts the bundle's change notices, so that the test can tell a fit that has reported from one
// that has not begun.
class FitListener : public ZEventHandlerHost {
public:
    void OnDataChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &) { ++mChanges; }
    int mChanges = 0;
};

// Two measurements recorded into the started repository at the same times; a two-dimensional
// bundle pairs them (x from the first, y from the second), and the curve-fit bundle fits through it.
class CurveFitEndToEnd : public BundleSeries::BundleSeriesTest {};

} // namespace

// A straight line (closed form) and a Gaussian (the minimiser, from a given start) recorded with
// noise: the fitted values equal scipy's (linregress for the line, curve_fit over the free
// parameters otherwise) within 1e-6 relative, the uncertainties within 1e-4.
TEST_F(CurveFitEndToEnd, FitsWhatTheRepositoryRecorded) {
    // A terms value of 0 leaves the model's own parameter count alone; the line needs 2, intercept
    // and slope.
    struct Case {
        const char *model;
        ZData::CurveFit::Func type;
        unsigned terms;
        std::vector<double> truth, start;
    };
    // The line is 1.5 - 0.75x. The Gaussian has height 3, centre 5, width 0.7 and offset 0.2, in
    // the order the Python formula takes them.
    const Case cases[] = {{"line", ZData::CurveFit::POLYNOMIAL, 2, {1.5, -0.75}, {0, 0}},
                          {"gaussian", ZData::CurveFit::GAUSSIAN, 0, {3.0, 5.0, 0.7, 0.2}, {2.5, 4.6, 1.0, 0.0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        std::unique_ptr<ZData::IDataCurveFitFunction> function(ZData::IDataCurveFitFunction::CreateCurveFitFunc(c.type));
        if (c.terms)
            function->SetNumberOfTerms(c.terms);
        ZData::CurveFit::ParamList truth(int(c.truth.size())), start(int(c.start.size()));
        for (int i = 0; i < truth.size(); ++i) {
            truth[i].value = c.truth[size_t(i)];
            start[i].value = c.start[size_t(i)];
            // With the estimate switched off the fit begins at the given start, the same point
            // scipy gets as p0.
            start[i].estimateInitialGuess = false;
        }
        const int count = 300;
        QVector<double> times, x, y;
        for (int i = 0; i < count; ++i) {
            times << 0.5 * i;
            // Divided by count - 1 so that x covers 0 to 10 inclusive: i = 299 gives exactly 10.
            x << 10.0 * i / (count - 1);
            // The noise is a fixed formula of at most 0.05 either way, so every run fits the same
            // numbers. x.back() is the value appended just above.
            y << function->Evaluate(truth, x.back()) + 0.05 * std::sin(12.9898 * i + 0.3 * i * i);
        }
        auto *pair = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
        ASSERT_NE(pair, nullptr);
        pair->ConnectInputToData(0, AddSeries(times, x));
        pair->ConnectInputToData(1, AddSeries(times, y));
        // Rows are paired while events are processed; fitting before the 300 are there would use
        // fewer points than scipy gets.
        ASSERT_TRUE(ProcessEventsUntil([&] { return pair->GetAlignedDataSize() == quint32(count); }))
            << pair->GetAlignedDataSize();

        ZDataBundleCurveFit bundle(&mOwner);
        FitListener listener;
        // Connected before EvaluateFit, so that no notice of the fit is missed.
        bundle.BundleDataChanged.AddDelegate(
            ZTwoArgDelegate<FitListener, FitListener, ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &>(
                &listener, &FitListener::OnDataChanged));
        ZData::IDataBundleCurveFit &fit = bundle;
        fit.SetInputBundle(pair);
        fit.SetFunction(function.get());
        fit.SetParams(start);
        fit.EvaluateFit();
        // Both conditions count: IsFitting can be false before the fit begins, and a notice alone
        // does not show that it has ended.
        ASSERT_TRUE(ProcessEventsUntil([&] { return listener.mChanges > 0 && !fit.IsFitting(); }));
        const ZData::CurveFit::Error outcome = fit.GetLastError();
        // Accepts any code from the first success value to the last, so it relies on the success
        // codes being contiguous in the enumeration.
        EXPECT_GE(outcome, ZData::CurveFit::SUCCESS_CONVERGENCE);
        EXPECT_LE(outcome, ZData::CurveFit::SUCCESS_SUM_AND_ERROR_SMALL);
        const ZData::CurveFit::ParamList fitted = fit.GetParams();
        ASSERT_EQ(fitted.size(), truth.size());
        QVector<double> values, uncertainties;
        for (const ZData::CurveFit::Params &p : fitted) {
            values << p.value;
            uncertainties << p.uncertainty;
        }

        QJsonObject data{{"model", c.model}, {"x", Json(x)}, {"y", Json(y)},
                         {"start", Json(QVector<double>(c.start.begin(), c.start.end()))}};
        QByteArray out;
        // absolute_sigma=False scales the covariance by the residuals, which makes the square
        // roots of its diagonal standard errors estimated from the scatter. The tolerances are
        // tiny so that scipy's stopping point adds next to nothing to the difference.
        ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import json, sys
import numpy as np
from scipy import stats
from scipy.optimize import curve_fit
d = json.loads(sys.argv[1]); x = np.array(d['x']); y = np.array(d['y'])
if d['model'] == 'line':
    r = stats.linregress(x, y)
    p, u = [r.intercept, r.slope], [r.intercept_stderr, r.stderr]
else:
    f = lambda x, a, c, w, o: a * np.exp(-(x - c) ** 2 / (2 * w * w)) + o
    eps = 6.661338147750939e-15
    popt, pcov = curve_fit(f, x, y, p0=d['start'], method='lm', absolute_sigma=False, ftol=eps, xtol=eps,
                           gtol=eps, epsfcn=eps, maxfev=100000)
    p, u = list(popt), list(np.sqrt(np.diag(pcov)))
print(json.dumps({'p': p, 'u': u}))
)PY"),
                              &out, {QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))}))
            << out.constData();
        const QJsonObject ref = QJsonDocument::fromJson(out).object();
        const QJsonArray p = ref["p"].toArray(), u = ref["u"].toArray();
        ASSERT_EQ(p.size(), values.size());
        for (int i = 0; i < p.size(); ++i) {
            // The tolerance follows the reference value: a parameter of 3 may differ by 3e-6. A
            // reference of exactly zero would allow no difference at all.
            EXPECT_NEAR(values[i], p[i].toDouble(), 1e-6 * std::abs(p[i].toDouble())) << "parameter " << i;
            EXPECT_NEAR(uncertainties[i], u[i].toDouble(), 1e-4 * std::abs(u[i].toDouble())) << "uncertainty " << i;
        }
    }
}
