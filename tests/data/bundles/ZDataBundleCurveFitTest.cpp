/*
 * Exercises the curve-fit bundle end to end: an input bundle, a model function and start
 * parameters go in, a fit is started, and results come back through events and getters. Fits
 * finish through the event loop, so each test first lets a message queue adopt the current thread,
 * and the fitting tests pump events until the listener has recorded a change. One test follows the
 * bundle's state and announcements, another compares fitted parameters and curve values with scipy
 * and numpy, and the last covers evaluation without a function, results that are not finite, and
 * saving.
 */
#include "data/bundles/ZDataBundleCurveFit.h"

#include "../analysis/FakeBundle2D.h"

#include "data/analysis/CurveFitFunctions.h"

#include "base/PythonRunner.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/support/EventLoopHelpers.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cmath>

#include <memory>
#include <vector>

namespace {

// Supplies the owner pointer the bundle's constructor takes. Each test declares it before the
// bundle, so it is destroyed after it.
class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("curve-fit test"); }
};

// Records what the curve-fit bundle announces.
class Listener : public ZEventHandlerHost {
public:
    // Stores a copy of the arguments, so a test can inspect them after the event has returned.
    void OnDataChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &args) { mChanges.push_back(args); }
    void OnProgress(ZData::IDataBundleCurveFit &, ZData::ZCurveFitBundleProgressEventArgs &args) {
        mProgress.push_back(args);
    }
    // Neither list is ever cleared, so sizes count every event since the delegates were added, and
    // later checks compare against the earlier totals.
    std::vector<ZData::ZBundleDataChangedEventArgs> mChanges;
    std::vector<ZData::ZCurveFitBundleProgressEventArgs> mProgress;
};

} // namespace

TEST(ZDataBundleCurveFit, ForwardsToItsEngineAndAnnouncesFinishedFits) {
    ThreadWithMessageQueue queue;
    // Must come before any fit is started: the finished fit is awaited by processing events on
    // this same thread.
    queue->AdoptThread(QThread::currentThread());
    Owner owner;
    FakeBundle2D input;
    input.SetPoints({0, 1, 2, 3, 4}, {1, 3.1, 4.9, 7.2, 8.8});
    std::unique_ptr<ZData::IDataCurveFitFunction> line(
        ZData::IDataCurveFitFunction::CreateCurveFitFunc(ZData::CurveFit::POLYNOMIAL));
    line->SetNumberOfTerms(2);

    // Held by pointer so the test can destroy the bundle in the middle, while the listener is
    // still alive to notice late events.
    auto bundle = std::make_unique<ZDataBundleCurveFit>(&owner);
    Listener listener;
    // Both delegates are attached before EvaluateFit, so no announcement of the first fit can be
    // missed.
    bundle->BundleDataChanged.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &>(
            &listener, &Listener::OnDataChanged));
    bundle->CurveFitBundleProgress.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, ZData::IDataBundleCurveFit &, ZData::ZCurveFitBundleProgressEventArgs &>(
            &listener, &Listener::OnProgress));

    EXPECT_EQ(bundle->GetMaxIterations(), 10000u);
    bundle->SetMaxIterations(500);
    EXPECT_EQ(bundle->GetMaxIterations(), 500u);
    bundle->SetIgnorePreviewData(true);
    EXPECT_TRUE(bundle->GetIgnorePreviewData());
    bundle->SetInputBundle(&input);
    bundle->SetFunction(line.get());
    EXPECT_EQ(bundle->GetInputBundle(), &input);
    EXPECT_EQ(bundle->GetFunction(), line.get());
    // One entry for each of the two terms of the line: index 0 is the intercept, index 1 the
    // slope.
    ZData::CurveFit::ParamList start(2);
    bundle->SetParams(start);

    bundle->EvaluateFit();
    // Has to be an ASSERT: on a timeout the list is empty and the access to mChanges[0] below
    // would be out of range.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !listener.mChanges.empty(); }));
    EXPECT_FALSE(bundle->IsFitting());
    // A reference into the vector, valid only until another event is appended; all its uses come
    // before the next fit.
    const ZData::ZBundleDataChangedEventArgs &change = listener.mChanges[0];
    EXPECT_EQ(change.GetFirstRow(), 0u);
    EXPECT_EQ(change.GetLastRow(), 0u);
    EXPECT_EQ(change.GetReferenceRow(), 0xFFFFFFFFu);
    EXPECT_EQ(change.GetRowChange(), ZData::DataValueChangeAction::Modified);
    EXPECT_EQ(change.GetBundleAction(), ZData::BundleDataChangeAction::CurveFitComplete);
    EXPECT_EQ(change.GetValueAction(), ZData::DataValueChangeAction::Modified);
    EXPECT_FALSE(change.GetFlag());
    ASSERT_EQ(listener.mProgress.size(), 1u);
    EXPECT_EQ(listener.mProgress[0].GetError(), ZData::CurveFit::SUCCESS_CONVERGENCE);
    EXPECT_EQ(bundle->GetLastError(), ZData::CurveFit::SUCCESS_CONVERGENCE);
    // The least-squares slope by hand: the means are x = 2 and y = 5, the sum of products of
    // deviations is 8 + 1.9 + 0 + 2.2 + 7.6 = 19.7, the sum of squared x deviations is 10, so the
    // slope is 19.7 / 10 = 1.97.
    EXPECT_NEAR(bundle->GetParams()[1].value, 1.97, 1e-12);
    EXPECT_GT(bundle->GetLinearCorrelationCoefficient(), 0.99);
    EXPECT_GT(bundle->GetMeanSquaredError(), 0.0);

    // Results from a document replace the parameters and the outcome without a fit.
    ZData::CurveFit::ParamList saved(2);
    saved[0].value = 4;
    saved[1].value = 5;
    bundle->SetResultsFromOpen(saved, ZData::CurveFit::SUCCESS_ERROR_SMALL);
    EXPECT_EQ(bundle->GetParams()[1].value, 5.0);
    EXPECT_EQ(bundle->GetLastError(), ZData::CurveFit::SUCCESS_ERROR_SMALL);

    // Events suppressed: a finished fit and its progress raise nothing.
    bundle->SetEventsSuppressed(true);
    // Called directly rather than through a fit, so suppression is checked without waiting. Both
    // counts must stay at the 1 left by the first fit, which also shows that SetResultsFromOpen
    // announced nothing.
    bundle->CurveFitFinished();
    bundle->UpdateProgress(7);
    EXPECT_EQ(listener.mChanges.size(), 1u);
    EXPECT_EQ(listener.mProgress.size(), 1u);
    // Switched back on so that the silence checked below cannot be due to suppression.
    bundle->SetEventsSuppressed(false);

    // Destroyed with a fit on its way: nothing arrives afterwards.
    bundle->EvaluateFit();
    bundle->CancelFit();
    // Counted after CancelFit, so an event raised during the cancel itself is not held against the
    // destroyed bundle.
    const std::size_t changes = listener.mChanges.size();
    bundle.reset();
    ProcessEventsFor(50); // a check that nothing arrives: nothing would come after it to wait for
    EXPECT_EQ(listener.mChanges.size(), changes);
}

namespace {

// Keeps the order of the values, since the script and the comparisons match x, y and parameters by
// index.
QJsonArray ToJson(const std::vector<double> &values) {
    QJsonArray array;
    for (double v : values)
        array.append(v);
    return array;
}

} // namespace

// A line and a nonlinear model fitted through the bundle to noisy data: the parameters are scipy's
// curve_fit's, and the curve the bundle evaluates at 1,000 x is numpy's (np.polyval for the line).
TEST(ZDataBundleCurveFit, FitsAndEvaluatesAsScipyAndNumpy) {
    ThreadWithMessageQueue queue;
    queue->AdoptThread(QThread::currentThread());
    Owner owner;
    // A terms value of 0 leaves the function's number of terms as created. The vectors truth and
    // start must have equal length, because one loop indexes both by the size of truth.
    struct Case {
        const char *model;
        ZData::CurveFit::Func type;
        unsigned terms;
        std::vector<double> truth, start;
    };
    // The line is 1.5 - 0.75 x; the second model is 0.5 + 3 exp(-0.4 x), in the parameter order
    // the script uses.
    const Case cases[] = {{"line", ZData::CurveFit::POLYNOMIAL, 2, {1.5, -0.75}, {0, 0}},
                          {"expn", ZData::CurveFit::EXPONENTIAL_NATURAL, 0, {0.5, 3, 0.4}, {0.3, 2.5, 0.3}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        std::unique_ptr<ZData::IDataCurveFitFunction> function(ZData::IDataCurveFitFunction::CreateCurveFitFunc(c.type));
        if (c.terms)
            function->SetNumberOfTerms(c.terms);
        ZData::CurveFit::ParamList truth(int(c.truth.size())), start(int(c.start.size()));
        for (int i = 0; i < truth.size(); ++i) {
            truth[i].value = c.truth[size_t(i)];
            start[i].value = c.start[size_t(i)];
            // The fit is to begin at the given value, the same start that scipy receives as p0.
            start[i].estimateInitialGuess = false;
        }
        std::vector<double> x, y, at;
        // x runs from 0 to 9.95. The noise is a sine with a quadratic phase and amplitude 0.03:
        // irregular, yet identical on every run, so no random seed is involved.
        for (int i = 0; i < 200; ++i) {
            x.push_back(0.05 * i);
            y.push_back(function->Evaluate(truth, x.back()) + 0.03 * std::sin(12.9898 * i + 0.3 * i * i));
        }
        // Runs from -1.0 to about 11.29, so the curve is also evaluated outside the fitted range
        // on both sides.
        for (int i = 0; i < 1000; ++i)
            at.push_back(-1.0 + 0.0123 * i);
        FakeBundle2D input;
        input.SetPoints(x, y);
        ZDataBundleCurveFit bundle(&owner);
        Listener listener;
        bundle.BundleDataChanged.AddDelegate(
            ZTwoArgDelegate<Listener, Listener, ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &>(
                &listener, &Listener::OnDataChanged));
        ZData::IDataBundleCurveFit &fit = bundle;
        fit.SetInputBundle(&input);
        fit.SetFunction(function.get());
        fit.SetParams(start);
        fit.EvaluateFit();
        ASSERT_TRUE(ProcessEventsUntil([&] { return !listener.mChanges.empty() && !fit.IsFitting(); }));
        EXPECT_EQ(listener.mChanges[0].GetBundleAction(), ZData::BundleDataChangeAction::CurveFitComplete);
        EXPECT_EQ(listener.mChanges[0].GetReferenceRow(), 0xFFFFFFFFu);
        const ZData::CurveFit::ParamList fitted = fit.GetParams();
        ASSERT_EQ(fitted.size(), truth.size());
        std::vector<double> values, curve;
        for (const ZData::CurveFit::Params &p : fitted)
            values.push_back(p.value);
        for (double v : at) {
            ZDataValue out;
            ASSERT_EQ(fit.EvaluateAt(ZDataValue(v), out), ZData::DataError::NoError);
            curve.push_back(out.GetNumber());
        }
        // "p" carries the bundle's own fitted parameters. The script evaluates the reference curve
        // from these, not from scipy's, so a small difference between the two fits cannot disturb
        // the much tighter curve comparison.
        QJsonObject data{{"model", c.model}, {"x", ToJson(x)},     {"y", ToJson(y)},
                         {"start", ToJson(c.start)}, {"p", ToJson(values)}, {"at", ToJson(at)}};
        QByteArray out;
        // The script prints scipy's parameters and the reference curve as one JSON object.
        // np.polyval wants the highest power first, hence p[1] before p[0]. If the run fails,
        // whatever was captured in out becomes the failure message.
        ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import json, sys
import numpy as np
from scipy.optimize import curve_fit
d = json.loads(sys.argv[1]); x = np.array(d['x']); y = np.array(d['y']); at = np.array(d['at'])
if d['model'] == 'line':
    f = lambda x, a, b: a + b * x
    curve = lambda p: np.polyval([p[1], p[0]], at)
else:
    f = lambda x, a, b, c: a + b * np.exp(-c * x)
    curve = lambda p: p[0] + p[1] * np.exp(-p[2] * at)
popt, _ = curve_fit(f, x, y, p0=d['start'], method='lm', ftol=1e-15, xtol=1e-15, gtol=1e-15, maxfev=100000)
print(json.dumps({'p': list(popt), 'curve': list(curve(d['p']))}))
)PY"),
                              &out, {QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))}))
            << out.constData();
        // Output that is not valid JSON yields an empty object and so empty arrays, which the size
        // assertions catch before any indexing.
        const QJsonObject ref = QJsonDocument::fromJson(out).object();
        const QJsonArray p = ref["p"].toArray(), reference = ref["curve"].toArray();
        ASSERT_EQ(p.size(), fitted.size());
        // The tolerance is relative: for a parameter near 1.5 it is about 1.5e-6. Two iterative
        // fits stop at slightly different points, so they are not expected to agree to the last
        // digit.
        for (int i = 0; i < p.size(); ++i)
            EXPECT_NEAR(values[size_t(i)], p[i].toDouble(), 1e-6 * std::abs(p[i].toDouble())) << "parameter " << i;
        ASSERT_EQ(reference.size(), 1000);
        // The 1.0 keeps an absolute floor under the tolerance. The line crosses zero near x = 2,
        // where a purely relative bound would shrink to almost nothing.
        for (int i = 0; i < 1000; ++i)
            ASSERT_NEAR(curve[size_t(i)], reference[i].toDouble(), 1e-12 * (1.0 + std::abs(reference[i].toDouble())))
                << "x " << at[size_t(i)];
    }
}

// Without a function nothing is evaluated; a value that is not finite gives an empty y; the bundle
// has no rows, no independent information without input, and writes nothing of its own.
TEST(ZDataBundleCurveFit, EdgesOfTheCurve) {
    ThreadWithMessageQueue queue;
    queue->AdoptThread(QThread::currentThread());
    Owner owner;
    ZDataBundleCurveFit bundle(&owner);
    ZData::IDataBundleCurveFit &fit = bundle;
    EXPECT_EQ(fit.GetBundleType(), 4);
    EXPECT_EQ(fit.GetNumberOfInputs(), 0u);
    EXPECT_EQ(fit.GetAlignedDataSize(), 0u);
    // y starts at 7 as a marker: after both failed calls it must still be 7, so an error leaves
    // the output untouched.
    ZDataValue x(1.0), y(7.0);
    EXPECT_EQ(fit.GetDataPoint(0, x, y), ZData::DataError::InvalidOperation);
    EXPECT_EQ(fit.EvaluateAt(ZDataValue(2.0), y), ZData::DataError::UndefinedResult);
    EXPECT_EQ(y.GetNumber(), 7.0);
    EXPECT_EQ(fit.QueryIndependentInfo(), nullptr);
    EXPECT_TRUE(fit.GetIndependentInputShortName().isEmpty());
    EXPECT_EQ(bundle.AddDataInput(ZDataToken()), 0xFFFFFFFFu);

    std::unique_ptr<ZData::IDataCurveFitFunction> growth(
        ZData::IDataCurveFitFunction::CreateCurveFitFunc(ZData::CurveFit::EXPONENTIAL_NATURAL));
    fit.SetFunction(growth.get());
    ZData::CurveFit::ParamList p(3);
    p[0].value = 0;
    p[1].value = 1;
    p[2].value = -1000; // exp(1000 x)
    // Puts the parameters in place without input or a fit, which is enough for EvaluateAt to work.
    fit.SetResultsFromOpen(p, ZData::CurveFit::SUCCESS_CONVERGENCE);
    struct Case {
        ZDataValue x;
        bool empty;
    };
    ZDataValue imaginary(1.0);
    imaginary.SetFlags(ZData::DataValueKind::Imaginary);
    // With exp(1000 x), x = 0 gives 1 and x = -0.001 gives exp(-1), about 0.368, while x = 1 gives
    // exp(1000), which overflows a double to infinity and so comes back empty.
    const Case cases[] = {{ZDataValue(0.0), false}, {ZDataValue(1.0), true}, {ZDataValue(-0.001), false},
                          {imaginary, true}, {ZDataValue(), true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x.GetNumber());
        // Starts out non-empty, so an empty result proves that EvaluateAt cleared it. The call
        // still returns NoError then, unlike the missing function above, which is an error.
        ZDataValue out(3.0);
        EXPECT_EQ(fit.EvaluateAt(c.x, out), ZData::DataError::NoError);
        EXPECT_EQ(out.IsEmpty(), c.empty);
        if (!c.empty) {
            EXPECT_DOUBLE_EQ(out.GetNumber(), std::exp(1000 * c.x.GetNumber()));
        }
    }

    // The element is created by the document but never appended to it; Save must leave it without
    // attributes or children.
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Fit"));
    fit.Save(element);
    EXPECT_EQ(element.attributes().count(), 0);
    EXPECT_FALSE(element.hasChildNodes());
}
