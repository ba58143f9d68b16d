/*
 * Checks curve fits, their display items and the statistics lines on a live plot, taking reference
 * numbers from a Python process. AddRenderer puts a run of x and y values on the plot and AddFit
 * attaches a fit to it. The numeric tests then set start values or a formula, call CommandFitData,
 * wait for the asynchronous results and compare them with JSON printed by numpy or scipy. The
 * other tests look at names, parameter slots, the pass that draws the curve, data adapters,
 * deletion of a run and observers. The fixture's plot, mRepository and mSets are the state the
 * tests share with their helpers.
 */
#include "CurveFitSupport.h"

#include "gui/renderers/ICurveFitUser.h"
#include "gui/renderers/ZContinuousDataRenderer.h"
#include "gui/renderers/ZSingleValueRenderer.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/core/ZAdapterToken.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// Keeps the list's order, so index i of the result is slot i of the fit's own parameter layout.
// That is what lets the test compare it element by element with the array Python returns.
QVector<double> Params(const ZData::CurveFit::ParamList &list) {
    QVector<double> values;
    for (const ZData::CurveFit::Params &p : list)
        values << p.value;
    return values;
}

} // namespace

// Fits through the display item on a real run: "Linear" against numpy's polyfit, corrcoef and
// the mean of the squared residuals; the nonlinear models against scipy's curve_fit from the
// same start.
TEST_F(CurveFitTest, FitsAgreeWithNumpyAndScipy) {
    // truth builds the data and start goes to both fitters. Both are in slot order, not display
    // order: for the line, slot 0 is the intercept and slot 1 the slope.
    struct Case {
        const char *model;
        ZPlotAreaSupportedCurveFits type;
        QVector<double> truth, start;
    };
    const Case cases[] = {
        {"line", LinearFit, {1.0, 2.0}, {0.0, 1.0}},
        {"gauss", Gaussian, {3.0, 5.0, 0.8, 0.5}, {2.5, 4.8, 1.0, 0.4}},
        {"sine", SineFit, {0.5, 2.0, 1.3, 0.2}, {0.4, 1.8, 1.25, 0.3}},
        {"damped", DampedSine, {2.0, 0.15, 2.1, 0.4, 0.3}, {1.8, 0.1, 2.0, 0.5, 0.2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        QVector<double> x, y;
        // 120 samples, with t running from 0 to 11.9.
        for (int i = 0; i < 120; ++i) {
            const double t = 0.1 * i;
            const QVector<double> &p = c.truth;
            double v = 0;
            // The meaning given to each p[i] here has to match the argument order of the Python
            // lambdas below and the slot order of the fit. For the Gaussian that is amplitude,
            // centre, width and offset in all three places.
            switch (int(c.type)) {
            case LinearFit: v = p[0] + p[1] * t; break;
            case Gaussian: v = p[0] * std::exp(-(t - p[1]) * (t - p[1]) / (2 * p[2] * p[2])) + p[3]; break;
            case SineFit: v = p[0] + p[1] * std::sin(p[2] * t + p[3]); break;
            default: v = p[0] * std::exp(-p[1] * t) * std::sin(p[2] * t + p[3]) + p[4]; break;
            }
            x << t;
            // A repeatable disturbance of at most 0.05 keeps the residuals away from zero, so that
            // the MSE is worth comparing, and gives the same data on each run. At i = 1 it adds
            // 0.05 * sin(13.2898), about 0.033.
            y << v + 0.05 * std::sin(12.9898 * i + 0.3 * i * i);
        }
        ZTwoDimensionDataRender *renderer = AddRenderer(x, y);
        ASSERT_NE(renderer, nullptr);
        ZCurveFitDisplayItem *item = AddFit(renderer, c.type, true);
        // Stops before the loop below can index c.start beyond its end.
        ASSERT_EQ(item->GetInitialValues().size(), c.start.size());
        // The item's setters take the display index, while c.start is in slot order, so
        // actualIndex translates between them. For the line, display index 0 is the slope, which
        // is slot 1 and so receives start[1] = 1.0.
        for (int i = 0; i < item->GetCountOfParameters(); ++i) {
            const int actual = item->GetParameterDescriptions()[i].actualIndex;
            item->SetParameterInitialValue(i, c.start[actual]);
            // The estimate is switched off for each parameter because both fitters are to leave
            // from the same c.start. Nonlinear fits can end in different minima when they start
            // apart.
            item->SetEstimateInitialGuess(i, false);
        }
        item->CommandFitData();
        // The results arrive through the event loop, so nothing may be read from the item before
        // this wait succeeds.
        ASSERT_TRUE(WaitForResults(item));
        ASSERT_TRUE(item->GetCurveFitSuccesful()) << item->GetCurveFitStatusMessage().toStdString();
        const QVector<double> fitted = Params(item->GetResultValues());
        QJsonObject data{{"model", c.model}, {"x", Json(x)}, {"y", Json(y)}, {"start", Json(c.start)}};
        QByteArray out;
        // The line has a closed-form reference and ignores the start values. The other models
        // iterate with tolerances of 1e-14, so the reference's own error stays far below the 1e-6
        // allowed later. The MSE divides by the number of points, not by points minus parameters,
        // and the item has to use the same divisor.
        ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import json, sys
import numpy as np
from scipy.optimize import curve_fit
d = json.loads(sys.argv[1]); x = np.array(d['x']); y = np.array(d['y'])
m = d['model']
if m == 'line':
    slope, icpt = np.polyfit(x, y, 1)
    res = y - (icpt + slope * x)
    mse = float(np.mean(res ** 2))
    print(json.dumps({'p': [icpt, slope], 'r': float(np.corrcoef(x, y)[0, 1]), 'mse': mse}))
else:
    f = {'gauss': lambda x, a, c, s, o: a * np.exp(-(x - c) ** 2 / (2 * s * s)) + o,
         'sine': lambda x, o, a, w, p: o + a * np.sin(w * x + p),
         'damped': lambda x, a, b, w, p, c: a * np.exp(-b * x) * np.sin(w * x + p) + c}[m]
    p, _ = curve_fit(f, x, y, p0=d['start'], xtol=1e-14, ftol=1e-14, maxfev=100000)
    mse = float(np.mean((y - f(x, *p)) ** 2))
    print(json.dumps({'p': list(p), 'mse': mse}))
)PY"),
                              &out, {QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))}));
        const QJsonObject ref = QJsonDocument::fromJson(out).object();
        const QJsonArray p = ref.value("p").toArray();
        // Also stops the test when Python printed no usable JSON, since p is then empty.
        ASSERT_EQ(p.size(), fitted.size());
        // The closed-form line is held to 1e-9, the iterated models to 1e-6. The factor max(1,
        // |p|) makes the bound relative for large values and absolute for small ones: a Gaussian
        // centre near 5 may differ by 5e-6, a damping near 0.15 by 1e-6.
        const double tolerance = c.type == LinearFit ? 1e-9 : 1e-6;
        for (int i = 0; i < fitted.size(); ++i)
            EXPECT_NEAR(fitted[i], p[i].toDouble(), tolerance * std::max(1.0, std::fabs(p[i].toDouble()))) << i;
        // The shown results: for "Linear", "r", "MSE" and "Root MSE"; "MSE" and "Root MSE" else.
        const int first = c.type == LinearFit ? 1 : 0;
        // Display order is slope then intercept, while Python returns [intercept, slope], hence
        // the crossed indexes. Only this model also shows "r", which moves the MSE from result 0
        // to result 1.
        if (c.type == LinearFit) {
            EXPECT_EQ(item->GetParameterAbbreviation(0), QStringLiteral("m"));
            EXPECT_NEAR(item->GetParameterValue(0), p[1].toDouble(), 1e-9);
            EXPECT_NEAR(item->GetParameterValue(1), p[0].toDouble(), 1e-9);
            EXPECT_EQ(item->GetGoodnessOfFitResultsAbbreviation(0), QStringLiteral("r"));
            EXPECT_NEAR(item->GetGoodnessOfFitResultsValue(0), ref.value("r").toDouble(), 1e-9);
        }
        const double mse = ref.value("mse").toDouble();
        EXPECT_EQ(item->GetGoodnessOfFitResultsAbbreviation(first), QStringLiteral("MSE"));
        // The bound is relative because the MSE itself is small. A disturbance of amplitude 0.05
        // has a mean square of about 0.05 * 0.05 / 2 = 0.00125, so the match must be within
        // roughly 1.25e-9.
        EXPECT_NEAR(item->GetGoodnessOfFitResultsValue(first), mse, 1e-6 * mse);
        EXPECT_NEAR(item->GetGoodnessOfFitResultsValue(first + 1), std::sqrt(mse), 1e-6 * std::sqrt(mse));
        EXPECT_TRUE(item->GetGoodnessOfFitResultsValidity(first + 1));
        // Removal must also clear the renderer's own reference to its latest fit, otherwise the
        // next line would read a pointer to an item that is gone.
        renderer->RemoveCurveFit(c.type, false);
        EXPECT_EQ(renderer->GetMostRecentAssociatedCurveFit(), nullptr);
    }
}

// Names, formulas, parameter tables and the refusals of the item, without fitting.
TEST_F(CurveFitTest, TypesParametersAndTexts) {
    ZTwoDimensionDataRender *renderer = AddRenderer({0, 1, 2, 3}, {1, 2, 3, 5});
    ASSERT_NE(renderer, nullptr);
    // parameters is the number the item displays, which can be lower than the letters in the
    // expression: the base 10 exponential names A, B, C and D but counts 3. results is 3 for
    // "Linear", because of "r", and 2 for the other real models.
    struct Case {
        ZPlotAreaSupportedCurveFits type;
        const char *name, *expression;
        int parameters, results;
    };
    // The counts for models with terms follow from their default term number: the polynomial's
    // five terms give 5, and the sine series has two terms of three parameters plus one constant,
    // 2 * 3 + 1 = 7. NoFit must answer with empty texts and zero counts instead of failing.
    const Case cases[] = {
        {ProportionalFit, "Proportional", "Ax", 1, 2},
        {LinearFit, "Linear", "mx + b", 2, 3},
        {PolynomialFit, "Polynomial", "A + B*x + C*x^2 + D*x^3 + E*x^4", 5, 2},
        {Base10ExponentialFit, "Base 10 Exponential", "A*(10^(B*(x-C))) + D", 3, 2},
        {DampedSine, "Damped", "A*e^(-B*x)*sin(Omega*x + Phi) + C", 5, 2},
        {InverseFitNoXOffset, "Inverse", "a/x + b", 2, 2},
        {SineSeries, "Sine Series", "A0*sin(B0*x - C0) + A1*sin(B1*x - C1) + D", 7, 2},
        {NoFit, "", "", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZCurveFitDisplayItem *item = AddFit(renderer, c.type, true);
        EXPECT_EQ(item->GetFitName(), QString::fromLatin1(c.name));
        EXPECT_EQ(item->GetFitExpression(), QString::fromLatin1(c.expression));
        EXPECT_EQ(item->GetCountOfParameters(), c.parameters);
        EXPECT_EQ(item->GetCountOfGoodnessOfFitResults(), c.results);
        // Indexes outside the lists: neutral answers, refused setters.
        const int count = item->GetParameterDescriptions().size();
        for (int bad : {-1, count, 1000000}) {
            EXPECT_EQ(item->GetParameterName(bad), QStringLiteral("Invalid Parameter Index"));
            EXPECT_EQ(item->GetParameterValue(bad), 0.0);
            EXPECT_FALSE(item->GetParameterLocked(bad));
            EXPECT_FALSE(item->SetParameterAbbreviation(bad, "Q"));
            // Results have their own list, so the index just past the parameters is moved to the
            // one just past the results. With count 5 and 2 results, 5 + (2 - 5) = 2; the indexes
            // -1 and 1000000 stay as they are.
            EXPECT_EQ(item->GetGoodnessOfFitResultsName(bad + (bad == count ? c.results - count : 0)), QString());
            EXPECT_FALSE(item->SetGoodnessOfFitResultsName(1000000, "Q"));
            item->SetParameterInitialValue(bad, 5.0); // no effect, no crash
        }
        // The same renderer serves each row, so the fit is taken off before the next model is
        // added.
        renderer->RemoveCurveFit(c.type, false);
    }

    // A sine series of three terms: ten parameters, and the fourth term's descriptions invalid.
    ZCurveFitDisplayItem *series = AddFit(renderer, SineSeries, true);
    // A refused term number leaves the series usable, as the accepted call for three terms right
    // after shows.
    for (unsigned terms : {0u, 8u, 100u})
        EXPECT_FALSE(series->SetNumberOfTerms(terms)) << terms;
    ASSERT_TRUE(series->SetNumberOfTerms(3));
    // Three terms of three parameters plus the constant: 3 * 3 + 1 = 10, so 9 is the last valid
    // index.
    EXPECT_EQ(series->GetCountOfParameters(), 10);
    // An abbreviation alone does not prove that a parameter is in use. Index 10 still has its
    // text, and only GetParameterValidity tells that it lies outside the current terms.
    EXPECT_EQ(series->GetParameterAbbreviation(10), QStringLiteral("A4"));
    EXPECT_FALSE(series->GetParameterValidity(10));
    EXPECT_TRUE(series->GetParameterValidity(9));

    // A polynomial keeps the values and locks of the terms it keeps.
    ZCurveFitDisplayItem *polynomial = AddFit(renderer, PolynomialFit, true);
    // Index 1 is "B", the last one left when the polynomial shrinks from five terms to two. Its
    // value and lock are set before the change so that the later checks can tell keeping them from
    // resetting them.
    polynomial->SetParameterInitialValue(1, 4.5);
    polynomial->SetParameterLocked(1, true);
    ASSERT_TRUE(polynomial->SetNumberOfTerms(2));
    EXPECT_EQ(polynomial->GetFitExpression(), QStringLiteral("A + B*x"));
    EXPECT_EQ(polynomial->GetParameterInitialValue(1), 4.5);
    EXPECT_TRUE(polynomial->GetParameterLocked(1));
    // Growing again adds C to G, indexes 2 to 6, which makes 7 the first invalid index.
    ASSERT_TRUE(polynomial->SetNumberOfTerms(7));
    EXPECT_EQ(polynomial->GetFitExpression(),
              QStringLiteral("A + B*x + C*x^2 + D*x^3 + E*x^4 + F*x^5 + G*x^6"));
    EXPECT_FALSE(polynomial->GetParameterValidity(7)); // "Polynomial H"

    // Starting values: the inverse's pole at -0.1, its namesake's locked at 0.
    ZCurveFitDisplayItem *inverse = AddFit(renderer, InverseFit, true);
    // Slot 2 holds the pole in both inverse models. Where it is locked at 0 it is not displayed,
    // which is why the table above expects two parameters for the model without an x offset.
    EXPECT_EQ(inverse->GetDefaultValues()[2].value, -0.1);
    EXPECT_FALSE(inverse->GetDefaultValues()[2].locked);
    ZCurveFitDisplayItem *simple = AddFit(renderer, InverseFitNoXOffset, true);
    EXPECT_EQ(simple->GetDefaultValues()[2].value, 0.0);
    EXPECT_TRUE(simple->GetDefaultValues()[2].locked);

    struct Status {
        int code;
        const char *text;
        bool success;
    };
    // A code beyond the named ones, such as 99, must read the same as 13 and not index past the
    // texts.
    for (const Status &s : {Status{-5, "USER_CANCELED", false}, Status{0, "SUCCESS_CONVERGENCE", true},
                            Status{5, "FAIL_MAX_ITERATONS", false}, Status{12, "IN_PROGRESS", false},
                            Status{13, "UNDEFINED", false}, Status{99, "UNDEFINED", false}})
        EXPECT_EQ(ZCurveFitDisplayItem::StatusMessage(s.code), QString::fromLatin1(s.text)) << s.code;
}

// The continuous pass over a fitted inverse whose pole is at 2.5: half a pixel beyond each end of
// the axis, points per paint from the width, never joined across the pole, and a zero-width axis
// ends the pass at once.
TEST_F(CurveFitTest, ContinuousPassAndPoles) {
    ZTwoDimensionDataRender *renderer = AddRenderer({0, 1, 2, 3, 4}, {1, 2, 3, 5, 4});
    ASSERT_NE(renderer, nullptr);
    ZCurveFitDisplayItem *item = AddFit(renderer, InverseFit, true);
    ZCurveFitRenderer *curve = item->GetCurveFitRenderer();
    ASSERT_NE(curve, nullptr);
    // The results are put into the bundle directly, so the pole sits at exactly 2.5 and no fit has
    // to run or converge first.
    ZData::CurveFit::ParamList params(3);
    params[0].value = 0.0;
    params[1].value = 1.0;
    params[2].value = 2.5;
    item->GetCurveFitBundle()->SetResultsFromOpen(params, ZData::CurveFit::SUCCESS_CONVERGENCE);
    // The first interval has the pole between its ends; the second lies wholly to its right, close
    // to it but not across it.
    EXPECT_FALSE(curve->IsSegmentValid(2.4, 2.6));
    EXPECT_TRUE(curve->IsSegmentValid(2.6, 2.7));

    // Make the x ruler exactly 500 pixels for the range 0..10.
    SetRange(plot->X(), 0.0, 10.0);
    // The ruler is narrower than the plot area by the margins, which stay the same when the area
    // is widened. Growing the area by 500 minus the present ruler therefore yields a ruler of 500:
    // one of 430 needs 70 more. The new layout has to run before the ruler is measured again, and
    // the assertion confirms that the margins held.
    const double ruler = plot->X()->GetRulerRect().width();
    plot->plotArea->resize(plot->plotArea->size().width() + 500.0 - ruler, plot->plotArea->size().height());
    plot->plotArea->LayoutAxesAndDataArea();
    ASSERT_NEAR(plot->X()->GetRulerRect().width(), 500.0, 1e-9);
    // Restarts the pass with the present axis. Ten units over 500 pixels are 0.02 per pixel, so
    // half a pixel is 0.01 and the pass runs from -0.01 to 10.01.
    curve->StartRedrawTimer();
    EXPECT_NEAR(curve->GetPassNextX(), -0.01, 1e-12);
    EXPECT_NEAR(curve->GetPassEndX(), 10.01, 1e-12);
    double last = -1e9;
    ZDataValue x, y;
    int points = 0;
    // 1 means that a point was delivered. Any other answer ends the loop, such as the 2 that the
    // zero-width case below expects.
    while (curve->GetNextDataPoint(x, y) == 1) {
        last = x.GetNumber();
        ++points;
    }
    // The last point lies past the axis end, so the curve reaches the edge, but not past the pass
    // end.
    EXPECT_GT(last, 10.0);
    EXPECT_LE(last, 10.01 + 1e-12);
    EXPECT_GT(points, 10);

    // Drawn: no segment crosses the pole's pixel column.
    SetRange(plot->Y(), -5.0, 5.0);
    // The loop above used up the pass, so it has to be started again before painting, now with the
    // new y range as well.
    curve->StartRedrawTimer();
    // The image only gives the painter a surface. The checks read the line segments that paint
    // leaves behind, not the pixels.
    QImage image(plot->plotArea->size().toSize(), QImage::Format_ARGB32);
    QPainter painter(&image);
    curve->paint(&painter, nullptr, nullptr);
    painter.end();
    const double pole = plot->X()->ValueToPixel(2.5);
    // With no segments the loop below would pass without checking anything.
    ASSERT_FALSE(curve->GetLineSegments().isEmpty());
    // The comparison is strict on both sides, so a segment that ends exactly at the pole's pixel
    // is allowed and only one that spans it fails.
    for (const QLineF &segment : curve->GetLineSegments())
        EXPECT_FALSE(std::min(segment.x1(), segment.x2()) < pole && pole < std::max(segment.x1(), segment.x2()));

    // A width of 1000 expects 5000, five points per pixel. At 300 that rate would give 1500, so
    // the expected 2000 shows that narrow widths do not scale down in proportion.
    for (const auto &[width, perPaint] : {std::pair<double, unsigned>{1000, 5000}, {300, 2000}}) {
        curve->resize(width, 200);
        EXPECT_EQ(curve->GetPointsPerPaint(), perPaint) << width;
    }

    // A zero-width axis: the pass is over before it starts.
    ZContinuousDataRenderer flat(nullptr, item->GetCurveFitBundle(), nullptr, nullptr, plot->Y());
    // No x axis is passed in, so there is no width to step over. The first call has to answer 2,
    // which keeps a loop that runs while the answer is 1 from doing any work.
    flat.StartRedrawTimer();
    EXPECT_EQ(flat.GetNextDataPoint(x, y), 2);
}

// Statistics lines carry the run's minimum, maximum, mean and standard deviation (numpy, ddof 1);
// turning one statistic off removes only its line.
TEST_F(CurveFitTest, StatisticsLinesAgreeWithNumpy) {
    const QVector<double> x{0, 1, 2, 3, 4, 5, 6, 7};
    // The eight values add up to 20, so the mean is 2.5, with minimum -1 and maximum 7.75. The
    // squared deviations add up to 49.625; divided by 7 that is about 7.089, and its root, about
    // 2.663, is the sample standard deviation.
    const QVector<double> y{2.5, -1.0, 4.25, 3.0, 0.5, 7.75, 1.0, 2.0};
    ZTwoDimensionDataRender *renderer = AddRenderer(x, y);
    ASSERT_NE(renderer, nullptr);
    renderer->SetShowMinimumStatistic(true);
    renderer->SetShowMaximumStatistic(true);
    renderer->SetShowMeanStatistic(true);
    renderer->SetShowStandardDeviationStatistic(true);
    // The switch for the whole group: the single settings above only lead to lines while it is on.
    renderer->SetShowSelectedStatistics(true);
    using S = ZTwoDimensionDataRender;
    for (S::StatisticSlot slot : {S::StatisticMinimum, S::StatisticMaximum, S::StatisticMean, S::StatisticStandardDeviation})
        ASSERT_NE(renderer->GetStatisticsRenderer(false, slot), nullptr) << slot;
    EXPECT_EQ(renderer->GetStatisticsRenderer(true, S::StatisticMean), nullptr);
    // The bundle computes its statistics in the background. Once they are complete,
    // RefreshStatisticsValues brings them into the lines; reading the lines earlier could compare
    // unfinished values.
    ASSERT_TRUE(ProcessEventsUntil([&] { return renderer->GetDataBundle()->GetStatistics(1).mComplete; }));
    renderer->RefreshStatisticsValues();
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import json,sys; import numpy as np; y=np.array(json.loads(sys.argv[1]));"
                                         "print(json.dumps([y.min(), y.max(), y.mean(), y.std(ddof=1)]))"),
                          &out, {QString::fromUtf8(QJsonDocument(Json(y)).toJson(QJsonDocument::Compact))}));
    const QJsonArray ref = QJsonDocument::fromJson(out).array();
    EXPECT_NEAR(renderer->GetStatisticsRenderer(false, S::StatisticMinimum)->GetValue().GetNumber(), ref[0].toDouble(), 1e-12);
    EXPECT_NEAR(renderer->GetStatisticsRenderer(false, S::StatisticMaximum)->GetValue().GetNumber(), ref[1].toDouble(), 1e-12);
    EXPECT_NEAR(renderer->GetStatisticsRenderer(false, S::StatisticMean)->GetValue().GetNumber(), ref[2].toDouble(), 1e-12);
    // The deviation line is positioned at the mean and carries the deviation itself in
    // mFirstExtraValue, so both numbers are checked.
    ZSingleValueRenderer *deviation = renderer->GetStatisticsRenderer(false, S::StatisticStandardDeviation);
    EXPECT_NEAR(deviation->GetValue().GetNumber(), ref[2].toDouble(), 1e-12);
    EXPECT_NEAR(deviation->mFirstExtraValue.GetNumber(), ref[3].toDouble(), 1e-12);
    // Its label reads the deviation, not the mean it is drawn at.
    EXPECT_EQ(deviation->mDisplayedValue, 1);
    // Takes the text after the last ": " of the mean's label, which is its number. The deviation's
    // label must not show that number as a whole; the trailing space in the search keeps a longer
    // number with the same beginning from matching.
    const QString meanLabel = renderer->GetStatisticsRenderer(false, S::StatisticMean)->GetLabelText();
    const QString meanNumber = meanLabel.section(QStringLiteral(": "), -1);
    EXPECT_FALSE(deviation->GetLabelText().contains(QStringLiteral(": ") + meanNumber + QLatin1Char(' ')))
        << deviation->GetLabelText().toStdString();

    renderer->SetShowMaximumStatistic(false);
    EXPECT_EQ(renderer->GetStatisticsRenderer(false, S::StatisticMaximum), nullptr);
    EXPECT_NE(renderer->GetStatisticsRenderer(false, S::StatisticMinimum), nullptr);
    // The minimum's own setting is still on here, so its line disappears because of the group
    // switch alone.
    renderer->SetShowSelectedStatistics(false);
    EXPECT_EQ(renderer->GetStatisticsRenderer(false, S::StatisticMinimum), nullptr);
}

// Offsets and smoothing reach the bundle as adapters: 0 and a span below 2 remove them.
TEST_F(CurveFitTest, OffsetsAndSmoothingBecomeAdapters) {
    ZTwoDimensionDataRender *renderer = AddRenderer({0, 1, 2, 3, 4, 5}, {1, 3, 2, 5, 4, 6});
    ASSERT_NE(renderer, nullptr);
    ZData::IDataBundle2D *bundle = renderer->GetDataBundle();
    ZAdapterToken token;
    // Both adapters are looked up at index 1, the dependent values. The token is only an output
    // that the call requires; the returned bool is what counts.
    const auto offset = ZData::DataAdapterType::Enum(1007), smooth = ZData::DataAdapterType::Enum(1010);
    renderer->SetDependentOffset(2.5);
    EXPECT_TRUE(bundle->QueryAdapterToken(1, offset, token));
    renderer->SetDependentOffset(0.0);
    EXPECT_FALSE(bundle->QueryAdapterToken(1, offset, token));
    // 2 is the smallest span that smooths anything, since a span of 1 would leave each point as it
    // is.
    renderer->SetDataSmoothingSpan(2);
    EXPECT_TRUE(bundle->QueryAdapterToken(1, smooth, token));
    renderer->SetDataSmoothingSpan(1);
    EXPECT_FALSE(bundle->QueryAdapterToken(1, smooth, token));
}


// A user's own formula: refused texts change nothing, the independent variable is locked at 777
// and hidden, and a formula fits as numpy's least squares does.
TEST_F(CurveFitTest, UserFormulas) {
    // Has to outlive the fits, because they hand their formulas back to it. For that reason it is
    // declared first, and the plot is reset while it still exists.
    CalculatorRunning calculator;
    QVector<double> x, y;
    // 40 points of 2x^2 + 1 from x = 0 to 9.75, with a repeatable disturbance of at most 0.1. At i
    // = 4, x is 1 and y is 3 + 0.1 * sin(14.8), about 3.079.
    for (int i = 0; i < 40; ++i) {
        x << 0.25 * i;
        y << 2.0 * x.back() * x.back() + 1.0 + 0.1 * std::sin(3.7 * i);
    }
    ZTwoDimensionDataRender *renderer = AddRenderer(x, y);
    ASSERT_NE(renderer, nullptr);
    // Static state shared by the fits of the process: a new user-defined fit starts from this
    // text, so it must be set before AddFit. %1 stands for the independent variable, and the item
    // shows it as x.
    ZCurveFitDisplayItem::sLastUserFitExpression = QStringLiteral("D*%1 + K");
    ZCurveFitDisplayItem *item = AddFit(renderer, UserDefined, true);
    EXPECT_EQ(item->GetFitName(), QStringLiteral("UserDefined "));
    EXPECT_EQ(item->GetFitExpression(), QStringLiteral("D*x + K"));
    ASSERT_EQ(item->GetCountOfParameters(), 2);
    EXPECT_EQ(item->GetParameterAbbreviation(0), QStringLiteral("D"));
    EXPECT_EQ(item->GetParameterAbbreviation(1), QStringLiteral("K"));
    // After the type is set the independent variable stays locked at 777.
    ASSERT_EQ(item->GetInitialValues().size(), 3);
    EXPECT_EQ(item->GetInitialValues()[1].value, 777.0);
    EXPECT_TRUE(item->GetInitialValues()[1].locked);

    // An empty text and two incomplete ones. The second argument is true, yet no fit may be under
    // way afterwards, and both the shared text and the two parameters of the earlier formula have
    // to survive.
    for (const char *bad : {"", "2*", "a+"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(item->SetUserFitExpression(QString::fromLatin1(bad), true));
        EXPECT_FALSE(item->GetFitInProgress());
        EXPECT_EQ(ZCurveFitDisplayItem::sLastUserFitExpression, QStringLiteral("D*%1 + K"));
        EXPECT_EQ(item->GetCountOfParameters(), 2);
        EXPECT_NE(item->GetExpressionValidity(), 0);
    }
    // Without parameters: accepted, nothing to show.
    EXPECT_TRUE(item->SetUserFitExpression(QStringLiteral("3*x"), false));
    // x is the independent variable, so "3*x" leaves nothing to fit.
    EXPECT_EQ(item->GetCountOfParameters(), 0);

    // The accepted text is stored with x turned back into %1, so it no longer depends on the
    // variable's name.
    ASSERT_TRUE(item->SetUserFitExpression(QStringLiteral("a*x^2 + b"), false));
    EXPECT_EQ(ZCurveFitDisplayItem::sLastUserFitExpression, QStringLiteral("a*%1^2 + b"));
    item->CommandFitData();
    ASSERT_TRUE(WaitForResults(item));
    ASSERT_TRUE(item->GetCurveFitSuccesful()) << item->GetCurveFitStatusMessage().toStdString();
    QByteArray out;
    const QJsonObject data{{"x", Json(x)}, {"y", Json(y)}};
    // The model is linear in a and b, so least squares solves it directly without start values.
    // The columns are x^2 and 1, which makes the first result a and the second b, the item's
    // display order.
    ASSERT_TRUE(RunPython(QStringLiteral("import json,sys; import numpy as np; d=json.loads(sys.argv[1]);"
                                         "x=np.array(d['x']); A=np.vstack([x*x, np.ones_like(x)]).T;"
                                         "print(json.dumps(list(np.linalg.lstsq(A, np.array(d['y']), rcond=None)[0])))"),
                          &out, {QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))}));
    const QJsonArray ref = QJsonDocument::fromJson(out).array();
    EXPECT_NEAR(item->GetParameterValue(0), ref[0].toDouble(), 1e-6 * std::fabs(ref[0].toDouble()));
    EXPECT_NEAR(item->GetParameterValue(1), ref[1].toDouble(), 1e-6 * std::fabs(ref[1].toDouble()));

    // The fits go while the calculator still runs: their formulas go back to it.
    plot.reset();
}

// Observers are kept once each and asked in order: the first that gives property-browser objects
// ends the round, and every observer hears of the fit's end.
// The run a fit reads deleted for good (a solution's concentration run goes with the solution):
// the fit lets go of the run's data set while it still exists, and the fit going later touches
// nothing of it.
TEST_F(CurveFitTest, DeletedRunIsLetGo) {
    ZTwoDimensionDataRender *renderer = AddRenderer({0, 1, 2, 3}, {1, 3, 5, 7});
    ASSERT_NE(renderer, nullptr);
    // No third argument is passed and no CommandFitData follows, yet results arrive, so the fit
    // has read the run before the run is deleted.
    ZCurveFitDisplayItem *fit = AddFit(renderer, LinearFit);
    ASSERT_TRUE(WaitForResults(fit));
    mRepository->_DeleteDataRun(mSets.back()->GetDataSetID(), false, ZData::DeleteRunReason::None);
    // Lets work queued by the deletion run before the bundle is examined.
    QCoreApplication::processEvents();
    EXPECT_EQ(renderer->GetDataBundle()->GetInputDataInfo(1), nullptr);
    plot.reset();  // under ASan: the fit's destructor reaches no freed data set
}

// The observers share one log, so the order of calls between them can be checked as well as their
// number.
TEST_F(CurveFitTest, ObserversAskedInOrder) {
    ZTwoDimensionDataRender *renderer = AddRenderer({0, 1, 2, 3}, {1, 2, 3, 5});
    ASSERT_NE(renderer, nullptr);
    // Appends each call to a log it does not own, so the log is declared before the observers and
    // outlives them. gives decides both whether an object is handed over and what the query
    // returns.
    struct Observer : ICurveFitUser {
        Observer(QStringList *log, QString name, bool gives) : log(log), name(std::move(name)), gives(gives) {}
        void CurveFitUpdated() override { *log << name + " updated"; }
        void CurveFitBeingDestroyed() override { *log << name + " gone"; }
        bool GetToolObjectsForPropertyBrowser(QList<QPair<QObject *, bool>> &objects) override {
            *log << name + " asked";
            // A null object is enough, because the test only counts the entries.
            if (gives)
                objects.append(qMakePair(static_cast<QObject *>(nullptr), true));
            return gives;
        }
        QStringList *log;
        QString name;
        bool gives;
    };
    QStringList log;
    Observer quiet(&log, "quiet", false), giver(&log, "giver", true), late(&log, "late", true);
    ZCurveFitDisplayItem *item = AddFit(renderer, LinearFit, true);
    // quiet is added twice on purpose; the log must show each of its calls once.
    for (Observer *o : {&quiet, &quiet, &giver, &late})
        item->AddObserver(o);
    QList<QPair<QObject *, bool>> objects;
    // quiet answers false, so the question moves on to giver, whose true ends the round. late
    // would also give an object, so a list of size 1 shows that it was not asked.
    EXPECT_TRUE(item->GetToolObjectsForPropertyBrowser(objects));
    EXPECT_EQ(objects.size(), 1);
    item->NotifyObservers();
    EXPECT_EQ(log, (QStringList{"quiet asked", "giver asked", "quiet updated", "giver updated", "late updated"}));

    // A removed observer hears nothing more, neither questions nor the end of the item, which
    // leaves quiet alone in the second log.
    item->RemoveObserver(&giver);
    item->RemoveObserver(&late);
    log.clear();
    EXPECT_FALSE(item->GetToolObjectsForPropertyBrowser(objects));
    // Destroys the item, as "quiet gone" records, so the item pointer must not be used after this
    // line.
    renderer->RemoveCurveFit(LinearFit, false);
    EXPECT_EQ(log, (QStringList{"quiet asked", "quiet gone"}));
}
