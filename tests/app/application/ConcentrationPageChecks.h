#pragma once
// What the window roads read of the Concentration page as a person sees it: the standards' linear
// fit and its box, and the unknowns' symbols in a screenshot as Python grades them from the line.

#include "app/application/SolutionRoadSteps.h"

#include "app/graphtools/CurveFitParameterWidget.h"
#include "app/graphtools/SpecLinearCurveFit.h"
#include "app/graphtools/SpectrometerLinearFitAnnotation.h"
#include "app/graphtools/SpectrometerLinearFitContentWidget.h"
#include "gui/foundation/ZTextElement.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cmath>
#include <cstdio>

namespace ConcentrationPage {

using SolutionRoad::GraphGeometry;

// The linear fit on the curve of a concentration run's standards (`standards`: the run's set of
// the measured absorbance), as the page shows it; none before the page made it.
inline SpecLinearCurveFit *StandardsFit(SpectrometerView *view, ZDataSet *standards) {
    ZTwoDimensionDataRender *curve =
        standards ? view->GetMainGraph()->GetRendererForDataSet(standards->GetDataSetID()) : nullptr;
    if (!curve)
        return nullptr;
    for (ZCurveFitDisplayItem *item : curve->GetCurveFits())
        if (auto *fit = dynamic_cast<SpecLinearCurveFit *>(item))
            return fit;
    return nullptr;
}

// What the fit holds and what its box shows.
struct FitSeen {
    double m = 0, b = 0, r = 0, mError = 0, bError = 0;
    QString title;
    QStringList rows, values, errors;
};
inline FitSeen ReadFit(SpecLinearCurveFit *fit) {
    FitSeen seen;
    seen.m = fit->GetParameterValue(0);
    seen.b = fit->GetParameterValue(1);
    seen.mError = fit->GetParameterUncertainty(0);
    seen.bError = fit->GetParameterUncertainty(1);
    seen.r = fit->GetGoodnessOfFitResultsValue(0);
    SpectrometerLinearFitContentWidget *content = fit->GetAnnotation()->GetContent();
    seen.title = content->GetTitleLabel()->GetText();
    CurveFitParameterWidget *rows = content->GetParameterWidget();
    const auto text = [](ZTextElement *label) { return label ? label->GetText() : QString(); };
    for (const CurveFitParameterWidget::ParameterRow &row : rows->GetParameterRows()) {
        seen.rows << QStringLiteral("%1 %2 %3 %4").arg(text(row.abbreviation), text(row.equals), text(row.value),
                                                       text(row.uncertainty));
        seen.values << text(row.value);
        seen.errors << text(row.uncertainty);
    }
    for (const CurveFitParameterWidget::ResultRow &row : rows->GetResultRows()) {
        seen.rows << QStringLiteral("%1 %2 %3").arg(text(row.name), text(row.equals), text(row.value));
        seen.values << text(row.value);
    }
    return seen;
}
// A number's text gives the value to the digits it shows: rounding the value to as many
// decimals (or significant digits, in exponent form) gives the same text.
inline bool ShowsToItsDigits(const QString &shown, double value) {
    bool ok = false;
    const double number = shown.toDouble(&ok);
    if (!ok)
        return false;
    const int e = shown.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    const QString mantissa = e < 0 ? shown : shown.left(e);
    const int point = mantissa.indexOf(QLatin1Char('.'));
    const int decimals = point < 0 ? 0 : mantissa.size() - point - 1;
    const double step = std::pow(10.0, -decimals) * (e < 0 ? 1.0 : std::pow(10.0, shown.mid(e + 1).toInt()));
    return std::abs(number - value) <= 0.5 * step * (1 + 1e-9);
}
// Each unknown's symbol as Python derives it from the standards' line (m, b): c = (A - b) / m,
// e = |c - x| / c x 100; a green circle up to 5 %, a yellow square up to 10 %, a red X beyond,
// each with its fill from e. Around the pixel Python maps (x, A) to, the screenshot's pixels
// of that fill make a figure centred there whose share of its bounding box tells the shape:
// a square fills it with its corners, a circle less and not its corners, an X's two strokes
// less still. The kinds in order.
inline QStringList ExpectSymbolsShown(const QString &screenshot, const GraphGeometry &g, const QVector<double> &xs,
                                      const QVector<double> &ys, double m, double b) {
    QStringList x, y;
    for (int i = 0; i < xs.size(); ++i) {
        x << QString::number(xs[i], 'g', 17);
        y << QString::number(ys[i], 'g', 17);
    }
    const QString json = QStringLiteral("{%1,\"xs\":[%2],\"ys\":[%3],\"m\":%4,\"b\":%5}")
                             .arg(g.Json(), x.join(','), y.join(','))
                             .arg(m, 0, 'g', 17)
                             .arg(b, 0, 'g', 17);
    QByteArray out;
    EXPECT_TRUE(RunPython(QStringLiteral(
        "import sys, json\n"
        "import numpy as np\n"
        "from PIL import Image\n"
        "g = json.loads(sys.argv[2])\n"
        "image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)\n"
        "left, top, width, height = g['dataArea']\n"
        "for x, a in zip(g['xs'], g['ys']):\n"
        "    c = (a - g['b']) / g['m']\n"
        "    e = abs(c - x) / c * 100\n"
        "    if e <= 5:\n"
        "        kind, fill = 'circle', (0, int((5 - e) * 30 + 105), 50)\n"
        "    elif e <= 10:\n"
        "        v = int((10 - e) * 30 + 105)\n"
        "        kind, fill = 'square', (v, v, 0)\n"
        "    else:\n"
        "        kind, fill = 'x', (255, 0, 50)\n"
        "    px = left + (x - g['x'][0]) / (g['x'][1] - g['x'][0]) * width\n"
        "    py = top + (g['y'][1] - a) / (g['y'][1] - g['y'][0]) * height\n"
        "    cx, cy = int(round(px)), int(round(py))\n"
        "    patch = image[cy - 8:cy + 9, cx - 8:cx + 9]\n"
        "    mask = np.abs(patch - np.array(fill)).sum(axis=2) <= 40\n"
        "    rows, cols = np.nonzero(mask)\n"
        "    if len(rows) == 0:\n"
        "        print('%s %.3f %.1f %.1f 0 0 99 99 0' % (kind, e, px, py))\n"
        "        continue\n"
        "    box = (rows.max() - rows.min() + 1) * (cols.max() - cols.min() + 1)\n"
        "    dx = cx - 8 + (cols.max() + cols.min()) / 2 + 0.5 - px\n"
        "    dy = cy - 8 + (rows.max() + rows.min()) / 2 + 0.5 - py\n"
        "    corners = sum(bool(mask[r, c]) for r in (rows.min(), rows.max()) for c in (cols.min(), cols.max()))\n"
        "    print('%s %.3f %.1f %.1f %d %.3f %.2f %.2f %d' % (kind, e, px, py, len(rows), len(rows) / box, dx, dy, corners))\n"),
        &out, {screenshot, json})) << out.constData();
    QStringList kinds;
    const QList<QByteArray> lines = out.trimmed().split('\n');
    EXPECT_EQ(lines.size(), xs.size()) << out.constData();
    for (const QByteArray &line : lines) {
        std::printf("unknown: %s\n", line.constData());
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 9) {
            ADD_FAILURE() << line.constData();
            continue;
        }
        const QString kind = QString::fromLatin1(f[0]);
        kinds << kind;
        const int count = f[4].toInt();
        const double share = f[5].toDouble(), dx = f[6].toDouble(), dy = f[7].toDouble();
        const int corners = f[8].toInt();
        EXPECT_GE(count, 40) << "no " << line.constData() << " in its colour at its pixel";
        EXPECT_LE(std::abs(dx), 2.5) << line.constData();
        EXPECT_LE(std::abs(dy), 2.5) << line.constData();
        // A circle of some 8 px fills up to all but its box's corners, depending on where it
        // falls within the pixel: its empty corners tell it from a square.
        if (kind == QLatin1String("circle")) {
            EXPECT_GT(share, 0.65) << line.constData();
            EXPECT_LT(share, 0.97) << line.constData();
            EXPECT_LE(corners, 1) << line.constData();
        } else if (kind == QLatin1String("square")) {
            EXPECT_GT(share, 0.95) << line.constData();
            EXPECT_EQ(corners, 4) << line.constData();
        } else {
            EXPECT_LT(share, 0.6) << line.constData();
        }
    }
    return kinds;
}
}  // namespace ConcentrationPage
