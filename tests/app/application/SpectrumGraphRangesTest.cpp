// The spectrum graph's plot area with the real controller: per-run axis ranges kept by
// (run, measurement), the default wavelength range, and mouse drags over the data area.
#include "app/controller/SpectrometerController.h"
#include "app/graph/SpectrometerDataArea.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerRenderSet.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
#include "app/graph/SpecSingleValueRenderer.h"
#include "app/pages/ISpectrometerRunLegendListener.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "base/core/ZExperimentUIDManager.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZNumberedObjectID.h"
#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "data/storage/IDataInfo.h"
#include "base/core/IExperimentControl.h"
#include "support/AppServiceSteps.h"
#include "support/StagingEnvironment.h"
#include "support/TestPaths.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

using Controller = SpectrometerController;
using SM = SpectrometerController::StandardMeasurement;

// Counts what reaches the plot area from the axes and the data area.
class NotingPlotArea : public SpectrometerPlotArea {
public:
    NotingPlotArea() : SpectrometerPlotArea(nullptr, nullptr, nullptr, true, true, false, nullptr, 0) {}
    void AxisScalingHasChanged(const ZLinearAxis &axis) override {
        ++(axis.IsHorizontal() ? mXScaling : mYScaling);
        SpectrometerPlotArea::AxisScalingHasChanged(axis);
    }
    void AxisTranslationHasChanged(const ZLinearAxis &axis) override {
        ++mTranslations;
        SpectrometerPlotArea::AxisTranslationHasChanged(axis);
    }
    void DataAreaTranslationCompleted(UndoDataAreaTranslate *record) override {
        ++mDragsEnded;
        SpectrometerPlotArea::DataAreaTranslationCompleted(record);
    }
    void ResetCounts() { mXScaling = mYScaling = mTranslations = mDragsEnded = 0; }
    int mXScaling = 0, mYScaling = 0, mTranslations = 0, mDragsEnded = 0;
};

// The page display's run legend, answering with the active run as set.
class ActiveRunLegend : public ISpectrometerRunLegendListener {
public:
    void RunActivated(unsigned) override {}
    void RunSelectionChanged(const ExperimentUID &, const ExperimentUID &, unsigned, bool, bool) override {}
    void RunRenamed(const ExperimentUID &, const ExperimentUID &, unsigned) override {}
    void RunAdded(const ExperimentUID &, unsigned, const ExperimentUID &, unsigned) override {}
    bool GetActiveRunKey(ExperimentUID &key) override {
        key = mKey;
        return !mKey.IsNull();
    }
    bool GetActiveRunNumber(unsigned &run) override {
        run = mRun;
        return mRun != 0;
    }
    bool GetSelectedRuns(QList<ExperimentUID> &, QList<ExperimentUID> &) override { return false; }
    unsigned mRun = 0;
    ExperimentUID mKey;
};

class SpectrumGraphRangesTest : public testing::Test {
protected:
    void SetUp() override {
        MessageCapture quiet;
        Namespaces::ZNumberedObjectID::Reset();
        mCommonResources = ZModuleInstance::GetCommonResourcePath();
        ZModuleInstance::SetCommonResourcePath(PrismTest::SourcePath(QStringLiteral("/resources")));
        SpectrometerApp::sStepHook = RunServiceStep;
        App()->Initialize();
        SpectrometerApp::sStepHook = nullptr;
        mController = std::make_unique<Controller>();
        App()->SetController(mController.get());
    }
    void TearDown() override {
        MessageCapture quiet;
        delete mPlotArea;
        App()->SetController(nullptr);
        mController.reset();
        SpectrometerApp::sStepHook = RunServiceStep;
        App()->Shutdown();
        SpectrometerApp::sStepHook = nullptr;
        Namespaces::ZNumberedObjectID::Reset();
        ZModuleInstance::SetCommonResourcePath(mCommonResources);
    }
    static SpectrometerApp *App() { return SpectrometerApp::Instance(); }
    static ZDataRepository *Repository() { return ZDataRepository::Instance(); }

    void MakeGraph() {
        mPlotArea = new NotingPlotArea;
        mScene.addItem(mPlotArea);
        mPlotArea->resize(800, 500);
        mPlotArea->LayoutAxesAndDataArea();
        mX = mPlotArea->GetIndependentAxis();
        mY = mPlotArea->GetMasterDependentAxis();
        ASSERT_TRUE(mX && mY);
        ASSERT_TRUE(mX->SetUnitMinimumAndMaximumValues(400, 700));
        ASSERT_TRUE(mY->SetUnitMinimumAndMaximumValues(0, 2));
        mPlotArea->ResetCounts();
    }
    // A run as experiment control makes one, typed for the controller.
    unsigned NewRun(int runType) {
        const unsigned run = ExperimentControls::ExperimentControl()->CreateEmptyRun();
        QVariant type(runType);
        EXPECT_EQ(ZDataParameterManager::Instance()->SetRunParameterValue(
                      run, mController->GetRunParameterID(Controller::SpecRunType), type),
                  0);
        return run;
    }
    // A standard measurement stand-in whose data sets follow the runs.
    ZData::IUserEnteredDataMeasurement *Measurement(SM which, const QString &name) {
        ZData::IUserEnteredDataMeasurement *m = Repository()->AddUserEnteredData(name, ZData::DataType::Number, true);
        EXPECT_NE(m, nullptr);
        if (m)
            mController->SetStandardMeasurementID(which, m->GetDataSourceID());
        return m;
    }

    StagingEnvironment mEnvironment{QStringLiteral("Prismalytica")};
    QString mCommonResources;
    std::unique_ptr<Controller> mController;
    QGraphicsScene mScene;
    NotingPlotArea *mPlotArea = nullptr; // owned
    ZLinearAxis *mX = nullptr, *mY = nullptr;
};

} // namespace

// Mouse drags routed by a view into the data area: a drag moves the axes with the pointer and
// marks the experiment modified, unless both axes are locked or the graph is an inset; the release
// never ends the drag the library's way. Only the X axis' scaling reaches the plot area through the
// data area (the Y axis reports there itself, once).
TEST_F(SpectrumGraphRangesTest, DataAreaDragsAndScaleReports) {
    MakeGraph();
    QGraphicsView view(&mScene);
    view.setSceneRect(mPlotArea->sceneBoundingRect());
    view.resize(900, 600);
    view.show();
    struct Case {
        const char *what;
        bool lockX, lockY, inset;
        bool moved, modified;
    } cases[] = {
        {"free axes", false, false, false, true, true},
        {"only X locked", true, false, false, true, true},
        {"both locked", true, true, false, false, false},
        {"inset graph", false, false, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(mX->SetUnitMinimumAndMaximumValues(400, 700));
        ASSERT_TRUE(mY->SetUnitMinimumAndMaximumValues(1, 3)); // away from the origin's snap
        mX->SetTranslationLocked(c.lockX);
        mY->SetTranslationLocked(c.lockY);
        mPlotArea->GetSpectrometerDataArea()->SetInsetMode(c.inset);
        mPlotArea->ResetCounts();
        mController->ClearExperimentChanged();
        const QPointF centre = mPlotArea->GetDataArea()->sceneBoundingRect().center();
        const QPoint start = view.mapFromScene(centre);
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                              buttons, Qt::NoModifier);
            QApplication::sendEvent(view.viewport(), &event);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        for (int step = 1; step <= 4; ++step)
            send(QEvent::MouseMove, start + QPoint(-10 * step, 5 * step), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, start + QPoint(-40, 20), Qt::NoButton);
        const bool moved = mX->GetUnitMinimum() != 400 || mY->GetUnitMinimum() != 1;
        EXPECT_EQ(moved, c.moved);
        EXPECT_EQ(mController->IsExperimentChanged(), c.modified);
        EXPECT_EQ(mPlotArea->mTranslations > 0, c.moved) << "translations reach the plot area";
        EXPECT_EQ(mPlotArea->mDragsEnded, 0) << "the release is no end-of-drag";
        if (c.moved && !c.lockX)
            EXPECT_GT(mX->GetUnitMinimum(), 400) << "dragged left: the data follows, the axis moves right";
        if (c.moved)
            EXPECT_GT(mY->GetUnitMinimum(), 1) << "dragged down: the axis moves up";
    }
    mPlotArea->GetSpectrometerDataArea()->SetInsetMode(false);
    mPlotArea->ResetCounts();
    ASSERT_TRUE(mX->SetUnitMinimumAndMaximumValues(410, 690));
    EXPECT_EQ(mPlotArea->mXScaling, 1);
    ASSERT_TRUE(mY->SetUnitMinimumAndMaximumValues(-1, 3));
    EXPECT_EQ(mPlotArea->mYScaling, 1) << "not a second time through the data area";
}

// The default wavelength range without and with a controller.
TEST_F(SpectrumGraphRangesTest, DefaultWavelengthRange) {
    double minimum = 0, maximum = 0;
    EXPECT_TRUE(App()->GetWavelengthRange(false, minimum, maximum));
    EXPECT_EQ(minimum, 350);
    EXPECT_EQ(maximum, 1000);
    EXPECT_TRUE(App()->GetWavelengthRange(true, minimum, maximum));
    EXPECT_EQ(maximum, 800);
    App()->SetController(nullptr);
    EXPECT_FALSE(App()->GetWavelengthRange(true, minimum, maximum));
    EXPECT_EQ(minimum, 350);
    EXPECT_EQ(maximum, 1000);
    App()->SetController(mController.get());
}

// A seeded sequence of zooms, translations, run selections, shown and hidden runs, default ranges,
// explicit ranges and spectrum-graph mode, checked step by step against a model in Python of what
// the controller must hold for each (run, measurement) and what the axes must show.
TEST_F(SpectrumGraphRangesTest, PerRunRangesFollowTheModel) {
    mController->InitializeExperiment();
    ZData::IUserEnteredDataMeasurement *absorbance = Measurement(Controller::SpectrumAbsorbance, QStringLiteral("Abs"));
    ZData::IUserEnteredDataMeasurement *transmittance =
        Measurement(Controller::SpectrumTransmittance, QStringLiteral("Trans"));
    ASSERT_TRUE(absorbance && transmittance);
    // Two solution runs and a time run, whose ranges the controller refuses.
    const QVector<unsigned> runs{NewRun(2), NewRun(2), NewRun(0)};
    QVector<ExperimentUID> sets;
    for (unsigned run : runs) {
        ZData::IDataInfo *info = absorbance->GetDataInfo(ZData::DataParameter::DataGroup::Enum(1), run);
        if (!info) {
            ExperimentUID id;
            absorbance->CreateUEDDataSet(id, QStringLiteral("Run %1").arg(run), run);
            info = absorbance->GetDataInfo(id);
        }
        ASSERT_NE(info, nullptr) << "run " << run;
        sets << info->GetDataSetID();
    }
    MakeGraph();
    auto *set = dynamic_cast<SpectrometerRenderSet *>(mPlotArea->GetRenderSets().first());
    ASSERT_NE(set, nullptr);
    mPlotArea->SetBehaviorWhenNewDataSetAdded(2);
    mY->ChangeAxisMeasurement(absorbance->GetDataToken());
    set->AddPrimaryDataSourceToken(absorbance->GetDataToken(), true, false, {});
    ASSERT_EQ(set->GetCurrentRenderers().size(), runs.size());
    ASSERT_EQ(SpectrometerPlotArea::AxisDataSourceID(mY), absorbance->GetDataSourceID());
    const QVector<ExperimentUID> keys{absorbance->GetDataSourceID(), transmittance->GetDataSourceID()};

    auto observe = [&](QJsonObject step) {
        step["x"] = QJsonArray{mX->GetUnitMinimum(), mX->GetUnitMaximum()};
        step["y"] = QJsonArray{mY->GetUnitMinimum(), mY->GetUnitMaximum()};
        QJsonArray curves;
        for (ZTwoDimensionDataRender *renderer : set->GetCurrentRenderers()) {
            const int index = sets.indexOf(renderer->GetDataTokenForDisplayedDataSource().GetDataSetID());
            curves.append(QJsonArray{index < 0 ? 0 : int(runs[index]), renderer->GetShowRenderer(), renderer->GetActive()});
        }
        step["curves"] = curves;
        QJsonArray stored;
        for (unsigned run : runs)
            for (int k = 0; k < keys.size(); ++k) {
                double a = 0, b = 0, c = 0, d = 0;
                if (mController->GetGraphAxisScales(run, keys[k], a, b, c, d))
                    stored.append(QJsonArray{int(run), k, a, b, c, d});
            }
        step["stored"] = stored;
        step["current"] = int(mPlotArea->GetCurrentRunNumber());
        return step;
    };
    QJsonArray log;
    log.append(observe(QJsonObject{{"op", "start"}}));
    std::mt19937 random(65);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    auto value = [&](int lo, int hi) { return lo + pick(hi - lo + 1); };
    for (int i = 0; i < 200; ++i) {
        QJsonObject step;
        const int r = pick(int(runs.size()));
        ZAvailableDataSetListItem item(1, int(runs[r]), sets[r], QString());
        // Spectrum-graph mode and explicit ranges come after step 90, which switches the mode on.
        int kind = i == 90 ? 7 : pick(i < 90 ? 8 : 10);
        if (i < 90 && kind == 7)
            kind = 9;
        switch (kind) {
        case 0: {
            const double a = value(-5, 5) / 10.0, b = a + value(1, 40) / 10.0;
            step = {{"op", "zoomY"}, {"to", QJsonArray{a, b}}};
            mY->SetUnitMinimumAndMaximumValues(a, b);
            break;
        }
        case 1: {
            const double a = value(300, 500), b = a + value(50, 600);
            step = {{"op", "zoomX"}, {"to", QJsonArray{a, b}}};
            mX->SetUnitMinimumAndMaximumValues(a, b);
            break;
        }
        case 2:
            step = {{"op", "translate"}};
            (pick(2) ? mX : mY)->TranslateAxisRulerDataSpace(value(-20, 20) / 4.0, true);
            break;
        case 3:
            // The line graph's run selection: every curve inactive, the run's active, its ranges.
            step = {{"op", "select"}, {"run", int(runs[r])}};
            mPlotArea->SetAllRenderersActive(false);
            mPlotArea->UpdateWavelengthMarkersForDataSet(runs[r], sets[r], QString());
            mPlotArea->ApplyRunAxisScales(runs[r]);
            break;
        case 9:
            // A run's ranges applied while another run is the current one.
            step = {{"op", "apply"}, {"run", int(runs[r])}};
            mPlotArea->ApplyRunAxisScales(runs[r]);
            break;
        case 4:
        case 5: {
            const bool show = pick(3) != 0;
            step = {{"op", show ? "show" : "hide"}, {"run", int(runs[r])}};
            mPlotArea->SetDataSetVisible(item, show, keys[0]);
            break;
        }
        case 6: {
            const int k = pick(2);
            const bool sensor = pick(4) != 0;
            const ZDataToken token(keys[k], ZData::NullSetID,
                                   sensor ? ZData::DataSourceType::SensorMeasurement
                                          : ZData::DataSourceType::UserEnteredData,
                                   ZData::UnitType::None);
            const unsigned run = pick(5) == 0 ? 0u : runs[r];
            step = {{"op", "default"}, {"run", int(run)}, {"key", k}, {"sensor", sensor},
                    {"answer", mPlotArea->StoreDefaultAxisScales(run, token)}};
            break;
        }
        case 7: {
            const bool on = i == 90 || pick(2);
            step = {{"op", "mode"}, {"on", on}};
            mPlotArea->SetSpectrumGraphMode(on);
            mPlotArea->RequestDataRange();
            break;
        }
        case 8: {
            const double a = value(350, 500), b = a + value(100, 500), c = value(-2, 0), d = c + value(1, 5);
            step = {{"op", "explicit"}, {"to", QJsonArray{a, b, c, d}}};
            mPlotArea->SetAxisScales(a, b, c, d);
            break;
        }
        }
        log.append(observe(step));
    }
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(QJsonDocument(log).toJson(QJsonDocument::Compact));
    file.flush();
    const char *model = R"PY(
import json, sys
log = json.load(open(sys.argv[1]))
solution = set(int(r) for r in sys.argv[2].split(','))
ABS_DEFAULT, OTHER_DEFAULT, WAVE = (-0.1, 4.2), (-1.0, 101.0), (350.0, 1000.0)
store, problems = {}, []
counts = {'applied': 0, 'stored': 0}
mode = suppressed = False
prev = log[0]
def current(obs):
    for run, shown, active in obs['curves']:
        if shown and active: return run
    return 0
def put(run, key, x, y):
    if run != 0 and run in solution:
        counts['stored'] += 1
        store[(run, key)] = (x[0], x[1], y[0], y[1])
for n, obs in enumerate(log[1:], 1):
    op = obs['op']
    x, y = tuple(prev['x']), tuple(prev['y'])
    want_x = want_y = None
    if op in ('zoomY', 'zoomX', 'translate'):
        if op == 'zoomY': want_y, want_x = tuple(obs['to']), x
        if op == 'zoomX': want_x, want_y = tuple(obs['to']), y
        if (tuple(obs['x']), tuple(obs['y'])) != (x, y): put(current(obs), 0, obs['x'], obs['y'])
    elif op == 'select':
        run = obs['run']
        want_x, want_y = x, y
        if any(shown for _, shown, _ in obs['curves']):
            if (run, 0) in store:
                s = store[(run, 0)]
                want_x, want_y = s[:2], s[2:]
                counts['applied'] += 1
            else:
                put(run, 0, x, y)
    elif op == 'apply':
        run = obs['run']
        want_x, want_y = x, y
        if any(shown for _, shown, _ in obs['curves']):
            if (run, 0) in store:
                s = store[(run, 0)]
                want_x, want_y = s[:2], s[2:]
                counts['applied'] += 1
            else:
                put(run, 0, x, y)
    elif op == 'hide':
        # The library may refit the axes to what is left: taken as seen, and stored as any change.
        if (tuple(obs['x']), tuple(obs['y'])) != (x, y): put(current(obs), 0, obs['x'], obs['y'])
    elif op == 'show':
        want_x, want_y = x, y
        if sum(1 for _, shown, _ in obs['curves'] if shown) <= 1:
            run = current(obs)
            if (run, 0) in store:
                s = store[(run, 0)]
                want_x, want_y = s[:2], s[2:]
                counts['applied'] += 1
                put(current(obs), 0, want_x, want_y)
            elif run != 0:
                put(run, 0, x, y)
    elif op == 'default':
        want_x, want_y = x, y
        ok = obs['sensor'] and obs['run'] != 0 and obs['run'] in solution
        if obs['answer'] != ok: problems.append('%d: default answered %s' % (n, obs['answer']))
        if ok: store[(obs['run'], obs['key'])] = WAVE + (ABS_DEFAULT if obs['key'] == 0 else OTHER_DEFAULT)
    elif op == 'mode':
        mode = obs['on']
        suppressed = suppressed or mode
        if suppressed: want_x, want_y = x, y
        elif (tuple(obs['x']), tuple(obs['y'])) != (x, y): put(current(obs), 0, obs['x'], obs['y'])
    elif op == 'explicit':
        want_x, want_y = (tuple(obs['to'][:2]), tuple(obs['to'][2:])) if mode else (x, y)
    if want_x is not None and tuple(obs['x']) != tuple(want_x): problems.append('%d %s: x %s, want %s' % (n, op, obs['x'], want_x))
    if want_y is not None and tuple(obs['y']) != tuple(want_y): problems.append('%d %s: y %s, want %s' % (n, op, obs['y'], want_y))
    seen = {(s[0], s[1]): tuple(s[2:]) for s in obs['stored']}
    if seen != store:
        problems.append('%d %s: stored %s, want %s' % (n, op, sorted(seen.items()), sorted(store.items())))
        store = dict(seen)  # each fault once
    if obs['current'] != current(obs): problems.append('%d: current run %s' % (n, obs['current']))
    prev = obs
ops = sorted(set(s['op'] for s in log))
print(json.dumps({'problems': problems[:10], 'ops': ops, 'steps': len(log) - 1, 'counts': counts}))
)PY";
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(model), &out,
                          {file.fileName(), QStringLiteral("%1,%2").arg(runs[0]).arg(runs[1])}))
        << out.constData();
    const QJsonObject seen = QJsonDocument::fromJson(out).object();
    EXPECT_EQ(seen.value("problems").toArray(), QJsonArray()) << out.constData();
    EXPECT_EQ(seen.value("ops").toArray().size(), 11) << "every kind of step was taken: " << out.constData();
    EXPECT_GE(seen.value("counts").toObject().value("applied").toInt(), 5) << out.constData();
    EXPECT_GE(seen.value("counts").toObject().value("stored").toInt(), 10) << out.constData();
}

// The line graph with the real controller: selecting a run activates its curves, labels them with
// the run's wavelength text and applies the ranges the run stored (a run without any stores the
// axes it finds); a new dependent measurement takes the legend's active run the same way; stored
// ranges reach an inset's axes only, the given values standing in when nothing is stored or there
// is no controller.
TEST_F(SpectrumGraphRangesTest, LineGraphSelectsRunsAndAppliesStoredRanges) {
    mController->InitializeExperiment();
    ZData::IUserEnteredDataMeasurement *absorbance = Measurement(Controller::SpectrumAbsorbance, QStringLiteral("Abs"));
    ASSERT_NE(absorbance, nullptr);
    const QVector<unsigned> runs{NewRun(2), NewRun(2), NewRun(2)};
    const unsigned bare = NewRun(2);
    QVector<ExperimentUID> sets;
    for (unsigned run : runs) {
        ZData::IDataInfo *info = absorbance->GetDataInfo(ZData::DataParameter::DataGroup::Enum(1), run);
        if (!info) {
            ExperimentUID id;
            absorbance->CreateUEDDataSet(id, QStringLiteral("Run %1").arg(run), run);
            info = absorbance->GetDataInfo(id);
        }
        ASSERT_NE(info, nullptr) << "run " << run;
        sets << info->GetDataSetID();
    }
    const ExperimentUID key = absorbance->GetDataSourceID();
    ActiveRunLegend legend;
    auto graph = std::make_unique<SpectrometerLineGraph>(nullptr, &legend, nullptr, true, false, -0.1, 4.2, false, 0);
    mScene.addItem(graph.get());
    graph->resize(800, 500);
    graph->SetHidden(false);
    SpectrometerPlotArea *plotArea = graph->GetPlotArea();
    plotArea->SetBehaviorWhenNewDataSetAdded(2);
    graph->SetChangingMeasurements(true);
    // A spectrum: absorbance over wavelength, so the markers stand on the wavelength axis.
    graph->SetMeasurementPair(Repository()->GetWavelengthDataToken(), absorbance->GetDataToken().ToGeneralToken());
    graph->SetChangingMeasurements(false);
    for (const ExperimentUID &set : sets)
        graph->SetDataSetVisible(key, set, true);
    ZLinearAxis *x = graph->GetXAxis();
    ZLinearAxis *y = graph->GetYAxis();
    // The independent axis follows the pair's independent measurement, through its undo command.
    EXPECT_TRUE(ZData::DataSourceType::IsWavelengthMeasurement(x->GetDataToken().GetDataSourceType()));
    auto curveOf = [&](int index) -> SpectrometerTwoDimensionDataRender * {
        return dynamic_cast<SpectrometerTwoDimensionDataRender *>(graph->GetRendererForDataSet(sets[index]));
    };
    for (int n = 0; n < runs.size(); ++n)
        ASSERT_NE(curveOf(n), nullptr) << "run " << runs[n];
    auto actives = [&] {
        QVector<bool> out;
        for (int n = 0; n < runs.size(); ++n)
            out << curveOf(n)->GetActive();
        return out;
    };
    auto ranges = [&] {
        return QVector<double>{x->GetUnitMinimum(), x->GetUnitMaximum(), y->GetUnitMinimum(), y->GetUnitMaximum()};
    };
    auto stored = [&](unsigned run) {
        QVector<double> r(4, 0.0);
        if (!mController->GetGraphAxisScales(run, key, r[0], r[1], r[2], r[3]))
            r.clear();
        return r;
    };

    // The first run has a wavelength, its text and ranges of its own.
    ASSERT_TRUE(mController->SetRunWavelength(runs[0], 520.0));
    // The text as the wavelength editor stores it: the number alone, the marker adds the axis' unit.
    ASSERT_TRUE(mController->SetRunWavelengthText(runs[0], QStringLiteral("520")));
    ASSERT_TRUE(mController->SetGraphAxisScales(runs[0], key, 2, 8, -0.5, 1.5));
    graph->SelectRun(runs[0], sets[0]);
    EXPECT_EQ(actives(), (QVector<bool>{true, false, false}));
    EXPECT_EQ(ranges(), (QVector<double>{2, 8, -0.5, 1.5}));
    ASSERT_NE(curveOf(0)->GetWavelengthMarker(), nullptr);
    EXPECT_EQ(curveOf(0)->GetWavelengthMarker()->GetLabel().trimmed(), QStringLiteral("520 nm"));
    EXPECT_DOUBLE_EQ(curveOf(0)->GetWavelength(), 520.0);

    // The second run stored nothing: the axes stay and become its ranges.
    ASSERT_TRUE(stored(runs[1]).isEmpty());
    graph->SelectRun(runs[1], sets[1]);
    EXPECT_EQ(actives(), (QVector<bool>{false, true, false}));
    EXPECT_EQ(ranges(), (QVector<double>{2, 8, -0.5, 1.5}));
    EXPECT_EQ(stored(runs[1]), (QVector<double>{2, 8, -0.5, 1.5}));
    EXPECT_FALSE(curveOf(1)->IsWavelengthSet()) << "no wavelength for this run";

    // A new dependent measurement first takes the legend's active run and its ranges.
    ASSERT_TRUE(mController->SetGraphAxisScales(runs[2], key, 3, 9, 0.25, 0.75));
    legend.mRun = runs[2];
    legend.mKey = sets[2];
    plotArea->RenderSetHasChangeDependentAxisMeasurement(*plotArea->GetRenderSets().first(),
                                                         absorbance->GetDataToken().ToGeneralToken());
    EXPECT_EQ(actives(), (QVector<bool>{false, false, true}));
    EXPECT_EQ(ranges(), (QVector<double>{3, 9, 0.25, 0.75}));

    // Stored ranges through the controller: a page's main graph keeps its axes, an inset takes them.
    struct Case {
        const char *what;
        bool inset, controller;
        unsigned run;
        QVector<double> given, want;
    } cases[] = {
        {"main graph, stored", false, true, runs[0], {1, 2, 3, 4}, {3, 9, 0.25, 0.75}},
        {"inset, stored", true, true, runs[0], {1, 2, 3, 4}, {2, 8, -0.5, 1.5}},
        {"inset, nothing stored", true, true, bare, {400, 700, 0, 2}, {400, 700, 0, 2}},
        {"inset, no controller", true, false, runs[0], {300, 900, -1, 1}, {300, 900, -1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.inset)
            graph->SetSpectrumGraphMode(true);
        if (!c.controller)
            App()->SetController(nullptr);
        graph->ApplyStoredAxisScales(c.run, key, c.given[0], c.given[1], c.given[2], c.given[3]);
        App()->SetController(mController.get());
        EXPECT_EQ(ranges(), c.want);
    }
    // An absorbance that is no sensor measurement has no defaults to store.
    EXPECT_TRUE(stored(bare).isEmpty());
    mScene.removeItem(graph.get());
}
