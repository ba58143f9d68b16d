// The linear fit of a spectrum curve and its box: values against scipy and numpy, the box's pages
// and rows by fit status, the lock, visibility, the unattached fit and the document element.
#include "app/graphtools/CoordinatesToolFixture.h"

#include "app/graph/SpectrometerRenderSet.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
#include "app/graphtools/CurveFitParameterWidget.h"
#include "app/graphtools/SpecLinearCurveFit.h"
#include "app/graphtools/SpectrometerLinearFitAnnotation.h"
#include "app/graphtools/SpectrometerLinearFitContentWidget.h"
#include "app/pages/SpectrometerCurveFitObserver.h"

#include "gui/foundation/ZGraphicsButton.h"
#include "gui/foundation/ZTextElement.h"
#include "gui/renderers/ZCurveFitRenderer.h"

#include "data/bundles/IDataBundleCurveFit.h"
#include "data/core/ZDataRepository.h"

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <array>
#include <functional>
#include <optional>
#include <cmath>
#include <random>

using namespace CoordinatesToolTesting;

namespace {

// A linear fit whose status, progress and parameter count the test sets, with a log of the
// commands it gets; everything else is the real fit and its real box.
class ScriptedFit : public SpecLinearCurveFit {
public:
    using SpecLinearCurveFit::SpecLinearCurveFit;
    bool GetCurveFitSuccesful() override { return mStatus >= 0 && mStatus <= 3; }
    bool GetFitInProgress() const override { return mStatus == 12; }
    QString GetCurveFitStatusMessage() const override { return StatusMessageFor(mStatus); }
    void CommandFitData() override { mLog << QStringLiteral("fit"); }
    void CommandCancelFit() override { mLog << QStringLiteral("cancel"); }
    void UseThreeParameters() {
        SetParameterDescriptions({{"m", "Slope", 1}, {"b", "Y Intercept", 0}, {"c", "Extra", 1}});
    }
    int mStatus = 0;
    QStringList mLog;
};

class LinearFit : public CoordinatesToolFixture {
protected:
    // A graph of the points and the fit of its curve, made as the curve makes it.
    SpecLinearCurveFit *MakeFit(const QVector<double> &x, const QVector<double> &y) {
        mCurve = dynamic_cast<SpectrometerTwoDimensionDataRender *>(MakeGraph(2, 0, x, y));
        if (!mCurve)
            return nullptr;
        return dynamic_cast<SpecLinearCurveFit *>(mCurve->AddCurveFit(::LinearFit, false, true));
    }
    ScriptedFit *MakeScripted() {
        mCurve = dynamic_cast<SpectrometerTwoDimensionDataRender *>(MakeGraph(2, 0, {1, 2, 3}, {2, 4, 6.5}));
        if (!mCurve)
            return nullptr;
        SpectrometerPlotArea *plot = mGraph->GetPlotArea();
        auto *fit = new ScriptedFit(plot->GetDataArea(), nullptr, mCurve->GetDataBundle(), mCurve, mCurve->GetOwner(),
                                    nullptr, plot, mCurve->GetDependentAxis(), ::LinearFit, true);
        mCurve->AppendCurveFit(fit);
        return fit;
    }
    static bool WaitForFit(ZCurveFitDisplayItem *fit) {
        // Settled: no fit running and none pending for data that is still arriving.
        return ProcessEventsUntil(
            [fit] { return fit->GetResultsCurrent() && !fit->GetFitInProgress() && fit->GetFitStatus() != 12; });
    }
    static SpectrometerLinearFitContentWidget *Content(SpecLinearCurveFit *fit) {
        return fit && fit->GetAnnotation() ? fit->GetAnnotation()->GetContent() : nullptr;
    }
    SpectrometerTwoDimensionDataRender *mCurve = nullptr;
};

QJsonArray Json(const QVector<double> &values) {
    QJsonArray array;
    for (double v : values)
        array.append(v);
    return array;
}

QStringList RowTexts(const CurveFitParameterWidget *rows, int row) {
    const CurveFitParameterWidget::ParameterRow &r = rows->GetParameterRows().at(row);
    return {r.abbreviation->GetText(), r.equals->GetText(), r.value->GetText(),
            r.uncertainty ? r.uncertainty->GetText() : QString()};
}

} // namespace

// Fifty seeded data sets (noise levels, negative slopes, 3 and 10,000 points), each fitted by the
// engine as the concentration page fits its standards: slope, intercept and r equal
// scipy.stats.linregress to 1e-9 relative.
TEST_F(LinearFit, UnattachedFitsEqualLinregress) {
    std::mt19937 random(89);
    QJsonArray sets;
    QVector<std::array<double, 3>> ours;
    int bundlesBefore = -1;
    for (int k = 0; k < 50; ++k) {
        SCOPED_TRACE(k);
        const int n = k == 0 ? 3 : k == 1 ? 10000 : 5 + int(random() % 60);
        std::uniform_real_distribution<double> slopeOf(-40.0, 40.0), interceptOf(-5.0, 5.0);
        const double slope = slopeOf(random), intercept = interceptOf(random);
        std::normal_distribution<double> noise(0.0, std::pow(10.0, -3.0 + (k % 5)));
        QVector<double> rows(n), x(n), y(n);
        for (int i = 0; i < n; ++i) {
            rows[i] = i;
            x[i] = 0.05 * i + 0.01 * (i % 7);
            y[i] = slope * x[i] + intercept + noise(random);
        }
        const ZDataToken xs = AddSeries(rows, x), ys = AddSeries(rows, y);
        if (bundlesBefore < 0)
            bundlesBefore = mRepository->GetNumberOfBundles();
        auto observer = std::make_unique<SpectrometerCurveFitObserver>(1, static_cast<SpectrometerView *>(nullptr));
        SpecLinearCurveFit *fit = SpecLinearCurveFit::CreateUnattached(xs, ys, observer.get());
        ASSERT_NE(fit, nullptr);
        observer->TakeFit(fit);
        EXPECT_EQ(fit->GetAnnotation(), nullptr);
        // The bundle aligns the two runs on its worker: the fit that counts is the one after all n.
        ZData::IDataBundle2D *input = fit->GetCurveFitBundle()->GetInputBundle();
        ASSERT_TRUE(ProcessEventsUntil([input, n] { return input->GetAlignedDataSize() == quint32(n); }));
        ASSERT_TRUE(WaitForFit(fit));
        // The aligning worker posts its last notice just after the rows: no state shows it on its
        // way, so a turn of the loop lets it start the fit over all of them, which is waited for.
        ProcessEventsFor(20);
        ASSERT_TRUE(WaitForFit(fit));
        ASSERT_TRUE(fit->GetCurveFitSuccesful()) << fit->GetFitStatus();
        ASSERT_EQ(fit->GetGoodnessOfFitResultsAbbreviation(0), QStringLiteral("r"));
        ours.push_back({fit->GetParameterValue(0), fit->GetParameterValue(1), fit->GetGoodnessOfFitResultsValue(0)});
        sets.append(QJsonObject{{"x", Json(x)}, {"y", Json(y)}});
        // The observer takes its fit and both bundles with it.
        observer.reset();
        EXPECT_TRUE(ProcessEventsUntil([&] { return mRepository->GetNumberOfBundles() == bundlesBefore; }));
    }
    const QString path = mStaging.path() + QStringLiteral("/sets.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(sets).toJson(QJsonDocument::Compact));
    file.close();
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, json
from scipy import stats
for s in json.load(open(sys.argv[1])):
    r = stats.linregress(s['x'], s['y'])
    print(repr(r.slope), repr(r.intercept), repr(r.rvalue))
)"),
                          &out, {path}))
        << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), ours.size());
    for (int k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE(k);
        const QList<QByteArray> v = lines[k].split(' ');
        for (int j = 0; j < 3; ++j) {
            const double expected = v[j].toDouble();
            EXPECT_NEAR(ours[k][j], expected, 1e-9 * std::max(1.0, std::abs(expected))) << j;
        }
    }
}

// The box prints the fit's values in its number formats: with twelve significant figures its
// slope, intercept and r read back as scipy's; the intercept locked at 0 gives numpy's
// least-squares slope of x alone.
TEST_F(LinearFit, BoxShowsLinregressAndTheLockedSlope) {
    const QVector<double> x{0.1, 0.35, 0.5, 0.8, 1.1, 1.4};
    const QVector<double> y{0.31, 0.74, 1.12, 1.69, 2.37, 2.86};
    SpecLinearCurveFit *fit = MakeFit(x, y);
    ASSERT_NE(fit, nullptr);
    ZNumberFormatter precise(0.0, NumericOutputFormatMode::SignificantFigures, 12);
    fit->SetNumberFormatter(CurveFitNumberFormatter::Results, precise);
    fit->SetNumberFormatter(CurveFitNumberFormatter::Regression, precise);
    ASSERT_TRUE(WaitForFit(fit));
    fit->NotifyObservers();
    SpectrometerLinearFitContentWidget *content = Content(fit);
    ASSERT_NE(content, nullptr);
    CurveFitParameterWidget *rows = content->GetParameterWidget();
    ASSERT_EQ(rows->GetParameterRows().size(), 2);
    ASSERT_EQ(rows->GetResultRows().size(), 1);
    const double shownSlope = rows->GetParameterRows()[0].value->GetText().toDouble();
    const double shownIntercept = rows->GetParameterRows()[1].value->GetText().toDouble();
    const double shownR = rows->GetResultRows()[0].value->GetText().toDouble();

    QByteArray out;
    const QString data = QString::fromUtf8(QJsonDocument(QJsonArray{Json(x), Json(y)}).toJson(QJsonDocument::Compact));
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, json
import numpy as np
from scipy import stats
x, y = map(np.array, json.loads(sys.argv[1]))
r = stats.linregress(x, y)
print(repr(r.slope), repr(r.intercept), repr(r.rvalue), repr(np.linalg.lstsq(x[:, None], y, rcond=None)[0][0]))
)"),
                          &out, {data}))
        << out.constData();
    const QList<QByteArray> v = out.trimmed().split(' ');
    ASSERT_EQ(v.size(), 4);
    EXPECT_NEAR(shownSlope, v[0].toDouble(), 1e-9 * std::abs(v[0].toDouble()));
    EXPECT_NEAR(shownIntercept, v[1].toDouble(), 1e-9 * std::abs(v[1].toDouble()));
    EXPECT_NEAR(shownR, v[2].toDouble(), 1e-9);

    // The lock's toggle state follows the lock at every rebuild, so a press always flips it.
    ZGraphicsButton *lock = rows->GetLockButton();
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->IsChecked());
    emit lock->toggled(true);
    EXPECT_TRUE(fit->GetParameterLocked(1));
    ASSERT_TRUE(WaitForFit(fit));
    EXPECT_NEAR(fit->GetParameterValue(0), v[3].toDouble(), 1e-9 * std::abs(v[3].toDouble()));
    EXPECT_EQ(fit->GetParameterValue(1), 0.0);
    fit->GetAnnotation()->RefreshContent();
    rows = content->GetParameterWidget();
    ASSERT_NE(rows->GetLockButton(), nullptr);
    EXPECT_TRUE(rows->GetLockButton()->IsChecked());
    emit rows->GetLockButton()->toggled(!rows->GetLockButton()->IsChecked());
    EXPECT_FALSE(fit->GetParameterLocked(1));
}

// The box by fit status: rows for success, the message for a failure (once: the same message
// again asks no new size), rows kept with new values while a fit runs.
TEST_F(LinearFit, BoxPagesByStatus) {
    ScriptedFit *fit = MakeScripted();
    ASSERT_NE(fit, nullptr);
    SpectrometerLinearFitContentWidget *content = Content(fit);
    ASSERT_NE(content, nullptr);
    QSignalSpy sizes(content, &SpectrometerLinearFitContentWidget::SignalUpdateSize);
    struct Case {
        int status;
        int page;
        QString message;
    };
    const Case cases[] = {{0, 0, ""}, {3, 0, ""}, {5, 1, "Prismalytica Error"}, {1, 0, ""},
                          {10, 1, "Not enough selected points."}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        fit->mStatus = c.status;
        fit->NotifyObservers();
        EXPECT_EQ(content->GetCurrentPage(), c.page);
        EXPECT_EQ(fit->GetCurveFitStatusMessage(), c.message);
        EXPECT_EQ(content->GetParameterWidget()->isVisibleTo(content), c.page == 0);
        EXPECT_EQ(content->GetFailureLabel()->isVisibleTo(content), c.page == 1);
        if (c.page == 1)
            EXPECT_EQ(content->GetFailureLabel()->GetText(), c.message);
        EXPECT_TRUE(content->GetTitleLabel()->isVisibleTo(content));
        EXPECT_TRUE(content->GetExpressionLabel()->isVisibleTo(content));
    }
    sizes.clear();
    fit->NotifyObservers();  // "Not enough selected points." again
    EXPECT_EQ(sizes.count(), 0);

    fit->mStatus = 0;
    fit->NotifyObservers();
    CurveFitParameterWidget *rows = content->GetParameterWidget();
    fit->mStatus = 12;
    fit->NotifyObservers();
    EXPECT_EQ(content->GetParameterWidget(), rows);
    EXPECT_EQ(content->GetCurrentPage(), 0);
    EXPECT_EQ(fit->GetCurveFitStatusMessage(), QString());
}

// Rows: one per parameter with the lock on row 1 only, r shown and the errors hidden; a new
// uncertainty format re-formats the rows in place; the lock while a fit runs cancels it first;
// the title is "%1 Fit" until the first refresh through the box.
TEST_F(LinearFit, BoxRowsLockAndTitle) {
    ScriptedFit *fit = MakeScripted();
    ASSERT_NE(fit, nullptr);
    fit->UseThreeParameters();
    SpectrometerLinearFitContentWidget *content = Content(fit);
    EXPECT_EQ(content->GetTitleLabel()->GetText(), QStringLiteral("Linear Fit"));
    EXPECT_EQ(content->GetExpressionLabel()->GetText(), QStringLiteral("m%1+b").arg(fit->GetIndependentSymbol()));
    fit->NotifyObservers();
    CurveFitParameterWidget *rows = content->GetParameterWidget();
    ASSERT_EQ(rows->GetParameterRows().size(), 3);
    int buttons = 0;
    for (QGraphicsItem *child : rows->childItems())
        buttons += dynamic_cast<ZGraphicsButton *>(child) != nullptr;
    EXPECT_EQ(buttons, 1);
    EXPECT_NE(rows->GetLockButton(), nullptr);
    ASSERT_EQ(rows->GetResultRows().size(), 1);
    EXPECT_EQ(rows->GetResultRows()[0].name->GetText(), QStringLiteral("r"));
    EXPECT_EQ(RowTexts(rows, 0).mid(0, 2), (QStringList{"m", "="}));

    const QString before = RowTexts(rows, 0)[3];
    ZNumberFormatter errors(0.0, NumericOutputFormatMode::FixedDecimals, 6);
    fit->SetNumberFormatter(CurveFitNumberFormatter::Errors, errors);
    EXPECT_EQ(content->GetParameterWidget(), rows);
    EXPECT_EQ(RowTexts(rows, 0)[3],
              QStringLiteral("± %1").arg(errors.GetTextualRepresentation(fit->GetParameterUncertainty(0))));
    EXPECT_NE(RowTexts(rows, 0)[3], before);

    fit->mStatus = 12;
    fit->mLog.clear();
    emit rows->GetLockButton()->toggled(true);
    EXPECT_EQ(fit->mLog, (QStringList{"cancel", "fit"}));
    fit->mStatus = 0;
    fit->mLog.clear();
    emit rows->GetLockButton()->toggled(false);
    EXPECT_EQ(fit->mLog, (QStringList{"fit"}));

    fit->GetAnnotation()->RefreshContent();
    EXPECT_EQ(content->GetTitleLabel()->GetText(), QStringLiteral("Linear"));
}

// A user-hidden fit refuses to be shown by the curve and still hides; the box follows the line;
// a second linear-fit request toggles the first fit; other kinds make none.
TEST_F(LinearFit, VisibilityAndRequests) {
    SpecLinearCurveFit *fit = MakeFit({1, 2, 3, 4}, {1.5, 2.4, 3.6, 4.4});
    ASSERT_NE(fit, nullptr);
    SpectrometerLinearFitAnnotation *box = fit->GetAnnotation();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(fit->GetVisibility());
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(mCurve->GetLastCurveFitResult(), 0);

    fit->SetUserHidden(true);
    fit->SetVisibility(false);
    EXPECT_FALSE(fit->GetVisibility());
    EXPECT_FALSE(box->isVisible());
    fit->SetVisibility(true);
    EXPECT_FALSE(fit->GetVisibility());
    EXPECT_FALSE(box->isVisible());
    mCurve->SetShowRenderer(true);  // the curve's own request to show its fits
    EXPECT_FALSE(fit->GetVisibility());
    fit->ToggleVisibility();
    EXPECT_TRUE(fit->GetVisibility());
    EXPECT_TRUE(box->isVisible());

    fit->SetUserHidden(false);
    EXPECT_EQ(mCurve->AddCurveFit(::LinearFit, false, true), nullptr);
    EXPECT_EQ(mCurve->GetLastCurveFitResult(), 2);
    EXPECT_EQ(mCurve->GetCurveFits().size(), 1);
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(fit->GetVisibility());
    EXPECT_EQ(mCurve->AddCurveFit(::LinearFit, false, true), nullptr);
    EXPECT_TRUE(box->isVisible());

    EXPECT_EQ(mCurve->AddCurveFit(QuadraticFit, false, true), nullptr);
    EXPECT_EQ(mCurve->GetLastCurveFitResult(), 1);
    EXPECT_EQ(mCurve->GetCurveFits().size(), 1);

    // The render set's button: a curve showing its linear fit loses it.
    auto *set = dynamic_cast<SpectrometerRenderSet *>(mGraph->GetPlotArea()->GetRenderSetAt(0));
    ASSERT_NE(set, nullptr);
    set->UserRequestedChangeOfCurveFitToActiveRenderers(::LinearFit, false);
    EXPECT_TRUE(mCurve->GetCurveFits().isEmpty());
    set->UserRequestedChangeOfCurveFitToActiveRenderers(::LinearFit, false);
    EXPECT_EQ(mCurve->GetCurveFits().size(), 1);
}

// The graph's boxes keep off the fitted line as it stood when they were placed: a placement that ran
// while the fit ran again (the lock, new data), its line not drawn, is asked for again when the fit
// ends on the line it had before; one that saw the line is not asked for again by the same line.
TEST_F(LinearFit, PlacementAskedAgainAfterRunningWithoutTheLine) {
    ScriptedFit *fit = MakeScripted();
    ASSERT_NE(fit, nullptr);
    SpectrometerLinearFitAnnotation *box = fit->GetAnnotation();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(ProcessEventsUntil([this] { return !mGraph->GetDataAreaInScene().isEmpty(); }));
    QSignalSpy asked(mGraph, &SpectrometerLineGraph::SignalPlacementWanted);
    fit->mStatus = 0;
    box->UpdateAnchorForStatus(0);
    EXPECT_EQ(asked.count(), 1) << "the line is drawn";
    mGraph->PlaceFitBoxesClear();
    box->UpdateAnchorForStatus(0);
    EXPECT_EQ(asked.count(), 1) << "the boxes were placed round this line";

    fit->mStatus = 12;
    mGraph->PlaceFitBoxesClear();
    fit->mStatus = 0;
    box->UpdateAnchorForStatus(0);
    EXPECT_EQ(asked.count(), 2) << "the last placement ran while the fit did, round no line";
    mGraph->PlaceFitBoxesClear();
    box->UpdateAnchorForStatus(0);
    EXPECT_EQ(asked.count(), 2);
}

// A fit whose numbers are not finite shows the failure page, never "nan".
TEST_F(LinearFit, NonFiniteResultsFail) {
    SpecLinearCurveFit *fit = MakeFit({1, 1, 1}, {1, 2, 3});  // one x: no slope
    ASSERT_NE(fit, nullptr);
    ASSERT_TRUE(ProcessEventsUntil([fit] { return !fit->GetFitInProgress() && fit->GetFitStatus() != 12; }));
    fit->NotifyObservers();
    SpectrometerLinearFitContentWidget *content = Content(fit);
    EXPECT_FALSE(fit->GetCurveFitSuccesful());
    EXPECT_EQ(content->GetCurrentPage(), 1);
    EXPECT_FALSE(content->GetFailureLabel()->GetText().isEmpty());
    std::function<void(QGraphicsItem *)> check = [&check](QGraphicsItem *item) {
        if (auto *label = dynamic_cast<ZTextElement *>(item); label && label->isVisible())
            EXPECT_FALSE(label->GetText().contains(QStringLiteral("nan"), Qt::CaseInsensitive))
                << label->GetText().toStdString();
        for (QGraphicsItem *child : item->childItems())
            check(child);
    };
    check(content);
}

// Saved into one element: the fit's "ZCFDI..." attributes and the box's "SmartTool" data side by
// side, as Python's xml.etree reads them; reopened from another language's name, it says "Linear".
TEST_F(LinearFit, DocumentElement) {
    SpecLinearCurveFit *fit = MakeFit({1, 2, 3, 4}, {2.1, 3.9, 6.2, 7.8});
    ASSERT_NE(fit, nullptr);
    ASSERT_TRUE(WaitForFit(fit));
    const double slope = fit->GetParameterValue(0);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("ZRSCurveFit"));
    document.appendChild(element);
    fit->SaveAttributes(element);
    const QString path = mStaging.path() + QStringLiteral("/fit.xml");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(document.toByteArray());
    file.close();
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys
import xml.etree.ElementTree as ET
e = ET.parse(sys.argv[1]).getroot()
print(e.tag, e.get('ZCFDICurveFitType'), e.get('ZCFDICurveFitName'), e.get('ZCFDICurveFitExpresson'),
      e.find('SmartTool') is not None, len(e.findall('ZCFDICurveFitParameterDefinition')),
      e.find('ZCFDICurveFitNumberFormatterRegression') is not None)
)"),
                          &out, {path}))
        << out.constData();
    EXPECT_EQ(out.trimmed(),
              QStringLiteral("ZRSCurveFit 1 Linear m%1+b True 2 True").arg(fit->GetIndependentSymbol()).toUtf8());

    element.setAttribute(QStringLiteral("ZCFDICurveFitName"), QStringLiteral("Lineal"));
    mCurve->RemoveCurveFit(::LinearFit, true);
    auto *reopened = dynamic_cast<SpecLinearCurveFit *>(mCurve->AddCurveFit(::LinearFit, true, true));
    ASSERT_NE(reopened, nullptr);
    reopened->RestoreAttributes(element);
    EXPECT_EQ(reopened->GetFitName(), QStringLiteral("Linear"));
    EXPECT_NEAR(reopened->GetParameterValue(0), slope, 1e-12 * std::abs(slope));
}

