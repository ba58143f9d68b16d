/*
 * Compares single-row evaluation of five formulas with numpy over ten thousand generated rows. The
 * same numbers go into an in-memory bundle and a temporary CSV file; a Python script reads the CSV
 * and prints one expected line per row, and the main loop evaluates that row and compares. The
 * order of the script's groups matters, because the loop switches the independent input on or off
 * and sets failing inputs as the groups change, and the last failures stay set on the shared
 * bundle.
 */
#include "../language/ColumnBundle.h"
#include "../language/ParserFixture.h"

#include "base/PythonRunner.h"

#include "calculator/language/ZCalcEvaluator.h"
#include "calculator/language/ZCalcNodeHelper.h"

#include <QTemporaryFile>
#include <QTextStream>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <random>

using namespace ZCalcParserLib;

namespace {

// The values stay below a few hundred, and a sum that cancels (2a + sin b near 0) keeps the
// absolute error of its terms, so the comparison is absolute, scaled above 1.
bool Close(double got, double expected) {
    // NaN fails every ordered comparison, so without this branch an expected NaN would be reported
    // as a mismatch even when the evaluator also returned NaN.
    if (std::isnan(expected))
        return std::isnan(got);
    // An expected 200 allows a gap of 2e-10, while an expected 0.5 keeps the plain 1e-12.
    return std::fabs(got - expected) <= 1e-12 * std::max(1.0, std::fabs(expected));
}

// Point evaluation through an expression's own entry over a three-column bundle (the independent
// column, A, B), with its dependency list and input indices as a calculated measurement reports
// them, against numpy: status, x and y of every row, with empty cells, a failing input, the
// independent input given, absent, and refused by the caller.
TEST(ZCalcExpressionOutside, PointEvaluationMatchesNumpy) {
    constexpr unsigned Rows = 10000;
    std::mt19937 random(103);
    std::uniform_real_distribution<double> uniform(-20.0, 20.0);
    std::vector<double> x(Rows), a(Rows), b(Rows);
    ColumnBundle bundle;
    for (std::vector<double> *column : {&x, &a, &b})
        bundle.AddColumn(column);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    QTextStream csv(&file);
    for (unsigned i = 0; i < Rows; ++i) {
        // The noise is at most 0.02, so a given x stays below i + 1, the value expected when no
        // independent input is used. The two sources of x can therefore be told apart in every
        // row.
        x[i] = i * 0.5 + uniform(random) * 1e-3;
        a[i] = uniform(random);
        b[i] = uniform(random);
        // Keeps the divisor in A/B at least 1e-3 away from zero, so that the quotient stays
        // finite.
        if (std::fabs(b[i]) < 1e-3)
            b[i] = 1.0;
        QStringList cells;
        for (unsigned input = 0; input < 3; ++input) {
            // Each column has its own period, so gaps fall on different rows: x is empty at 0, 13,
            // 26, A at 12, 27 and B at 11, 28.
            const bool empty = (i + 3 * input) % (13 + 2 * input) == 0;
            if (empty)
                bundle.SetEmpty(input, i);
            // Seventeen significant digits let Python read back exactly the double held in the
            // bundle.
            cells << (empty ? QString() : QString::number((input == 0 ? x : input == 1 ? a : b)[i], 'g', 17));
        }
        csv << cells.join(',') << '\n';
    }
    // The script opens the file by name, so text still held in the stream's buffer would be
    // missing from its rows.
    csv.flush();

    ParserSetup setup;
    symbol *A = setup.parser.GetContainerManager()->AddSymbol("A", ScopeType::User);
    symbol *B = setup.parser.GetContainerManager()->AddSymbol("B", ScopeType::User);
    for (symbol *s : {A, B}) {
        s->stype = SymbolType::SymSensorData;
        s->isDataSource = true;
        s->dataSourceId = ExperimentUID(QUuid::createUuid());
    }
    A->value = 0.0;
    B->value = 0.25; // what B reads when its input fails
    const ExperimentUID independentSource(QUuid::createUuid());

    const char *texts[] = {"2*A + sin(B)", "A*B - 3", "sqrt(abs(A)) + B^2", "A/B", "exp(B/10) - A"};
    // Each output line has eight fields: expression, mode, row, status, x kind, x, y kind, y.
    // Empty cells are computed as 0.0 but marked absent, which makes y empty if A or B is missing;
    // an empty x does not affect y. Hexadecimal floats carry the values over without rounding.
    const char *script = R"PY(
import sys
import numpy as np
rows = [line.rstrip('\n').split(',') for line in open(sys.argv[1])]
def column(i):
    return (np.array([float(r[i]) if r[i] != '' else 0.0 for r in rows]), np.array([r[i] != '' for r in rows]))
x, xp = column(0)
a, ap = column(1)
b0, bp0 = column(2)
formulas = [lambda a, b: 2 * a + np.sin(b), lambda a, b: a * b - 3,
            lambda a, b: np.sqrt(np.abs(a)) + np.power(b, 2), lambda a, b: a / b,
            lambda a, b: np.exp(b / 10) - a]
# The failing input last: the bundle keeps it failing.
groups = [(e, mode) for e in range(len(formulas)) for mode in ('input', 'absent', 'refused')] + [(0, 'failingB')]
for e, mode in groups:
        f = formulas[e]
        b, bp = (np.full(len(rows), 0.25), np.ones(len(rows), bool)) if mode == 'failingB' else (b0, bp0)
        with np.errstate(all='ignore'):
            y = f(a, b)
        yp = ap & bp
        for i in range(len(rows)):
            given = mode in ('input', 'failingB')
            xv, xk = (x[i], 1 if xp[i] else 0) if given else (float(i + 1), 1)
            print(e, mode, i, 0, xk, float(xv if xk else 0.0).hex(), 1 if yp[i] else 0,
                  float(y[i] if yp[i] else 0.0).hex())
)PY";
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &out, {file.fileName()})) << out.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // Five formulas in three modes make 15 groups, and the failing-B group is the sixteenth.
    ASSERT_EQ(lines.size(), 16 * int(Rows));

    std::vector<std::unique_ptr<ZCalcExpression>> expressions;
    for (const char *text : texts) {
        setup.Parse(text);
        ZCalcExpression *staged = setup.parser.GetStagedExpression();
        // Cloning the tree gives each expression its own root, so all five can be kept while the
        // parser moves on to the next text.
        auto expression = std::make_unique<ZCalcExpression>(
            staged->GetConfiguration(), ZCalcNodeHelper::RecCloneCalcNode(staged->GetRoot()), staged->GetResultInfo());
        expression->RefreshExpression(nullptr);
        ASSERT_EQ(expression->GetResultInfo().validity, 0) << text;
        // The measurement reports where each input sits in its bundle.
        QList<ZExpressionDataDependencyInfo> entries;
        expression->GetExpressionDataDependencies(entries);
        ASSERT_EQ(entries.size(), 2) << text;
        // Matched by source and not by position, since the last formula mentions B before A. Index
        // 0 is left for the independent column, as in the order of AddColumn.
        for (ZExpressionDataDependencyInfo &entry : entries)
            entry.inputIndex = entry.dataSource == A->dataSourceId ? 1 : 2;
        expression->DataDependencyInputIndicesReady(entries);
        expressions.push_back(std::move(expression));
    }

    int failures = 0;
    QByteArray lastMode;
    int lastExpression = -1;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.split(' ');
        const int e = f[0].toInt();
        ZCalcExpression &expression = *expressions[size_t(e)];
        if (e != lastExpression || f[1] != lastMode) {
            lastExpression = e;
            lastMode = f[1];
            // The independent input is handled as the last dependency: it is added at position
            // count and later cleared at count - 1. The index checks keep it from being added or
            // cleared twice.
            const int count = expression.GetNumDataDependencies();
            if (lastMode == "input" || lastMode == "failingB") {
                if (expression.GetIndependentInputIndex() < 0)
                    expression.IndependentDataDependencyIdentified(count, independentSource, 0);
            } else if (expression.GetIndependentInputIndex() >= 0) {
                expression.ClearIndependentDataDependency(count - 1, independentSource, 0);
            }
            if (lastMode == "failingB")
                bundle.SetFailing(2);
        }
        const unsigned row = f[2].toUInt();
        ZDataPoint2D point;
        point.x.SetEmpty();
        point.y.SetEmpty();
        const int status = expression.OnEvaluate(ZData::NullSetID, row, &bundle, lastMode == "refused", point);
        const double xv = std::strtod(f[5].constData(), nullptr);
        const double yv = std::strtod(f[7].constData(), nullptr);
        // x is copied or is a row number, so it must match exactly; y is calculated and gets the
        // tolerance. Numbers are compared only when the result is not empty.
        const bool ok = status == f[3].toInt() && point.x.GetKind() == f[4].toUInt()
            && (point.x.IsEmpty() || point.x.GetNumber() == xv) && point.y.GetKind() == f[6].toUInt()
            && (point.y.IsEmpty() || Close(point.y.GetNumber(), yv));
        // Details are printed for the first ten mismatches only, while the counter still covers
        // every row.
        if (!ok && ++failures <= 10)
            ADD_FAILURE() << texts[e] << ": " << line.toStdString() << " got status " << status << " x "
                          << point.x.GetKind() << " " << point.x.GetNumber() << " y " << point.y.GetKind() << " "
                          << point.y.GetNumber();
    }
    EXPECT_EQ(failures, 0);

    // An independent input that cannot be read: status 5 and the point untouched.
    bundle.SetFailing(0);
    ZCalcExpression &first = *expressions.front();
    // The failing-B group ran last on this expression and put its independent input back, which
    // the status 5 check depends on.
    ASSERT_GE(first.GetIndependentInputIndex(), 0);
    // The x cell is empty in row 0 and filled in row 9, so both kinds of cell are tried against
    // the failing input.
    for (unsigned row : {0u, 9u}) {
        ZDataPoint2D point;
        point.x = ZDataValue(-7.0);
        point.y = ZDataValue(-8.0);
        EXPECT_EQ(first.OnEvaluate(ZData::NullSetID, row, &bundle, false, point), 5);
        EXPECT_EQ(point.x.GetNumber(), -7.0);
        EXPECT_EQ(point.y.GetNumber(), -8.0);
    }
}

} // namespace
