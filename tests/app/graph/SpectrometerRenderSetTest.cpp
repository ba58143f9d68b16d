#include "app/graph/SpecSingleValueRenderer.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerRenderSet.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"

#include "gui/graph/ZDataSelectorGraphicsItem.h"
#include "gui/graph/ZGraphVisualLayerer.h"
#include "gui/graph/ZLinearAxis.h"

#include "app/graph/SpectrumGraphTestSupport.h"
#include "base/PythonRunner.h"
#include "data/bundles/BundleSeriesSupport.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/core/ZAdapterToken.h"

#include <QDomDocument>
#include <QGraphicsScene>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A measurement whose data cannot be drawn point by point (a model with a continuous expression).
class ContinuousMeasurement : public TestMeasurement {
public:
    using TestMeasurement::TestMeasurement;
    bool IsDiscreteData() const override { return false; }
};

class SpectrometerRenderSetFixture : public BundleSeries::BundleSeriesTest {
protected:
    void SetUp() override {
        BundleSeries::BundleSeriesTest::SetUp();
        ASSERT_TRUE(LoadProgramStrings());
    }
    void TearDown() override {
        delete mPlotArea;
        BundleSeries::BundleSeriesTest::TearDown();
    }
    // A spectrum graph with one dependent axis and its render set, made by the plot area.
    void MakeGraph(int smoothingSpan = 0) {
        mPlotArea = new SpectrometerPlotArea(nullptr, nullptr, false, &mLayerer, smoothingSpan);
        mScene.addItem(mPlotArea);
        mPlotArea->resize(800, 500);
        mVertical = mPlotArea->CreateLinearAxis(false);
        mPlotArea->AddVerticalAxis(mVertical, mPlotArea->DetermineAxisPlacement(0));
        mSet = dynamic_cast<SpectrometerRenderSet *>(mPlotArea->CreateRenderSet());
        ASSERT_NE(mSet, nullptr);
        mSet->SetDependentAxis(mVertical);
        mPlotArea->AddRenderSet(mSet);
        mPlotArea->LayoutAxesAndDataArea();
        mPlotArea->GetIndependentAxis()->ChangeAxisMeasurement(mRepository->GetTimeDataToken());
    }
    // One sensor measurement with `runs` runs (numbers 1, 2, ...) of three points each; the
    // measurement's general token, the runs' tokens in runsOut.
    ZDataToken Measurement(int runs, QVector<ZDataToken> &runsOut, TestMeasurement *column = nullptr) {
        const ZDataToken first = AddSeries({1, 2, 3}, {1, 2, 3}, ZData::RecordingMode::Continuous, column);
        runsOut = {first};
        ZData::IDataMeasurement *measurement = mRepository->GetDataMeasurement(first.GetDataSourceID());
        auto *owner = dynamic_cast<TestMeasurement *>(measurement);
        for (int n = 2; owner && n <= runs; ++n) {
            const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
            ZDataParameterManager::Instance()->CreateRunParameterSet(run);
            auto *set = new ZDataSet(run, unsigned(n), ZData::DataParameter::DataGroup::Enum(1), false,
                                     ZData::IndependentVariableType::Time, Cache(), Cache(), owner);
            owner->AddDataSetToList(set);
            Append(set, {1, 2, 3}, {n * 1.0, n * 2.0, n * 3.0});
            mSets.push_back(set);
            runsOut.append(ZDataToken(first.GetDataSourceID(), run, first.GetDataSourceType(), first.GetUnit()));
        }
        for (int n = 0; n < runsOut.size(); ++n) {
            QVariant name(QStringLiteral("Run %1").arg(n + 1));
            ZDataParameterManager::Instance()->_SetRunParameterValue(runsOut[n].GetDataSetID(),
                                                                     ZData::DataParameter::RunName, name, true);
        }
        return first.ToGeneralToken();
    }
    QVector<bool> Shown() const {
        QVector<bool> shown;
        for (ZTwoDimensionDataRender *renderer : mSet->GetCurrentRenderers())
            shown << renderer->GetShowRenderer();
        return shown;
    }
    static ZAvailableDataSetListItem Item(const ZDataToken &run, unsigned number) {
        return ZAvailableDataSetListItem(1, int(number), run.GetDataSetID(), QString());
    }

    QGraphicsScene mScene;
    ZGraphVisualLayerer mLayerer;
    SpectrometerPlotArea *mPlotArea = nullptr; // owned
    ZLinearAxis *mVertical = nullptr;
    SpectrometerRenderSet *mSet = nullptr;
};

} // namespace

// Which runs get a curve and which are shown, by the plot area's action, the wanted runs and the
// spectrum-graph mode; measurements of other kinds name the axis and draw nothing.
TEST_F(SpectrometerRenderSetFixture, RenderersByActionWantedRunsAndMode) {
    struct Case {
        const char *what;
        int action;               // when a data set is added: 0 none, 1 latest only, 2 all
        bool spectrumGraph;
        int run;                  // -1: the measurement; else the run given by its index
        QVector<int> wanted;      // indexes of the wanted runs; empty: no list
        QVector<bool> shown;      // per curve made, in order
    } cases[] = {
        {"show all: one shown curve per run", 2, false, -1, {}, {true, true, true}},
        {"latest only: the last run", 1, false, -1, {}, {true}},
        {"no new data sets: none", 0, false, -1, {}, {}},
        {"wanted runs on another page", 0, false, -1, {0, 2}, {true, true}},
        {"a run that is not wanted is made hidden", 2, false, 1, {0}, {false}},
        {"...unless the graph shows single spectra", 2, true, 1, {0}, {true}},
        {"a wanted run", 2, false, 1, {1}, {true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MakeGraph();
        mPlotArea->SetBehaviorWhenNewDataSetAdded(c.action);
        mPlotArea->SetSpectrumGraphMode(c.spectrumGraph);
        QVector<ZDataToken> runs;
        const ZDataToken measurement = Measurement(3, runs);
        QVector<ZAvailableDataSetListItem> wanted;
        for (int index : c.wanted)
            wanted << Item(runs[index], unsigned(index + 1));
        mSet->AddPrimaryDataSourceToken(c.run < 0 ? measurement : runs[c.run], true, !wanted.isEmpty(), wanted);
        EXPECT_EQ(Shown(), c.shown);
        QVector<ZDataToken> primary;
        mSet->GetDisplayedDataSourceTokens(primary);
        EXPECT_EQ(primary, QVector<ZDataToken>{measurement});
        // Every curve is a spectrum curve, made inactive.
        for (ZTwoDimensionDataRender *renderer : mSet->GetCurrentRenderers()) {
            EXPECT_NE(dynamic_cast<SpectrometerTwoDimensionDataRender *>(renderer), nullptr);
            EXPECT_FALSE(renderer->GetActive());
        }
        delete mPlotArea;
        mPlotArea = nullptr;
    }
}

TEST_F(SpectrometerRenderSetFixture, TimeBecomesPrimaryWithoutCurves) {
    MakeGraph();
    mPlotArea->SetBehaviorWhenNewDataSetAdded(2);
    const ZDataToken time = mRepository->GetTimeDataToken();
    mSet->AddPrimaryDataSourceToken(time, true, false, {});
    QVector<ZDataToken> primary;
    mSet->GetDisplayedDataSourceTokens(primary);
    EXPECT_EQ(primary, QVector<ZDataToken>{time.ToGeneralToken()});
    EXPECT_TRUE(mSet->GetCurrentRenderers().isEmpty());
    // Listed once, however often it is added.
    mSet->AddPrimaryDataSourceToken(time);
    primary.clear();
    mSet->GetDisplayedDataSourceTokens(primary);
    EXPECT_EQ(primary.size(), 1);
}

// Showing the latest run only: a new curve hides the earlier ones; adding a run of a measurement
// already shown hides its curves before showing that run's.
TEST_F(SpectrometerRenderSetFixture, LatestOnlyHidesEarlierCurves) {
    MakeGraph();
    mPlotArea->SetBehaviorWhenNewDataSetAdded(2);
    QVector<ZDataToken> runs;
    const ZDataToken measurement = Measurement(3, runs);
    mSet->AddPrimaryDataSourceToken(measurement, true, false, {});
    ASSERT_EQ(Shown(), (QVector<bool>{true, true, true}));
    mPlotArea->SetBehaviorWhenNewDataSetAdded(1);
    mSet->AddPrimaryDataSourceToken(runs[1], true, false, {});
    EXPECT_EQ(Shown(), (QVector<bool>{false, true, false})) << "the run's own curve, no new one";
    ASSERT_TRUE(mSet->CreateAndInsertRendererForNewDataSet(runs[0], true));
    EXPECT_EQ(Shown(), (QVector<bool>{false, false, false, true})) << "a new curve hides the others";
}

// The group filter: while set, a measurement's runs are drawn only from data group 1536.
TEST_F(SpectrometerRenderSetFixture, GroupFilterKeepsOnlyGroup1536) {
    for (const bool filtered : {false, true}) {
        SCOPED_TRACE(filtered ? "filter set" : "filter off");
        MakeGraph();
        mPlotArea->SetBehaviorWhenNewDataSetAdded(2);
        EXPECT_FALSE(mSet->GetDataGroupFilter()) << "off by default";
        mSet->SetDataGroupFilter(filtered);
        QVector<ZDataToken> runs;
        const ZDataToken measurement = Measurement(2, runs);
        auto *owner = dynamic_cast<TestMeasurement *>(mRepository->GetDataMeasurement(measurement.GetDataSourceID()));
        ASSERT_NE(owner, nullptr);
        const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        ZDataParameterManager::Instance()->CreateRunParameterSet(id);
        auto *set = new ZDataSet(id, 1, ZData::DataParameter::DataGroup::Enum(1536), false,
                                 ZData::IndependentVariableType::Time, Cache(), Cache(), owner);
        owner->AddDataSetToList(set);
        Append(set, {1, 2, 3}, {7, 8, 9});
        mSets.push_back(set);
        mSet->AddPrimaryDataSourceToken(measurement, true, false, {});
        QVector<ExperimentUID> drawn;
        for (ZTwoDimensionDataRender *renderer : mSet->GetCurrentRenderers())
            drawn << renderer->GetDataTokenForDisplayedDataSource().GetDataSetID();
        if (filtered)
            EXPECT_EQ(drawn, QVector<ExperimentUID>{id});
        else
            EXPECT_EQ(drawn.size(), 3);
        delete mPlotArea;
        mPlotArea = nullptr;
    }
}

// Data that is not discrete gives no curve, and the bundle made for it goes back to the repository.
TEST_F(SpectrometerRenderSetFixture, ContinuousDataGivesNoCurveAndNoBundleLeft) {
    MakeGraph();
    mPlotArea->SetBehaviorWhenNewDataSetAdded(2);
    auto *column = new ContinuousMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                             ZData::DataSourceType::SensorMeasurement);
    QVector<ZDataToken> runs;
    const ZDataToken measurement = Measurement(2, runs, column);
    const int bundles = mRepository->GetNumberOfBundles();
    mSet->AddPrimaryDataSourceToken(measurement, true, false, {});
    EXPECT_TRUE(mSet->GetCurrentRenderers().isEmpty());
    EXPECT_EQ(mSet->CreateAndInsertRendererForNewDataSet(runs[0], true), nullptr);
    EXPECT_EQ(mRepository->GetNumberOfBundles(), bundles);
}

// New curves take the set's smoothing span (0 leaves theirs) and thin lines on a second axis's set.
TEST_F(SpectrometerRenderSetFixture, SmoothingSpanAndThinLines) {
    struct Case {
        int span;
        bool thin;
        int wantSpan;
        int wantThickness;
    } cases[] = {{0, false, -1, 3}, {7, false, 7, 3}, {0, true, -1, 1}, {5, true, 5, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "span " << c.span << " thin " << c.thin);
        MakeGraph(c.span);
        mSet->SetThinLines(c.thin);
        QVector<ZDataToken> runs;
        Measurement(1, runs);
        ZTwoDimensionDataRender *curve = mSet->CreateAndInsertRendererForNewDataSet(runs[0], true);
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->GetDataSmoothingSpan(),
                  c.wantSpan < 0 ? 0 : c.wantSpan);
        EXPECT_EQ(curve->GetLineThicknessSetting(), c.wantThickness);
        delete mPlotArea;
        mPlotArea = nullptr;
    }
}

// Hiding a measurement's curves hides locked ones too; showing brings them back.
TEST_F(SpectrometerRenderSetFixture, LockedCurvesFollowTheirMeasurement) {
    MakeGraph();
    mPlotArea->SetBehaviorWhenNewDataSetAdded(2);
    QVector<ZDataToken> runs, others;
    const ZDataToken measurement = Measurement(2, runs);
    const ZDataToken other = Measurement(1, others);
    mSet->AddPrimaryDataSourceToken(measurement, true, false, {});
    mSet->AddPrimaryDataSourceToken(other, true, false, {});
    ASSERT_EQ(Shown(), (QVector<bool>{true, true, true}));
    mSet->GetCurrentRenderers().first()->SetLockRenderer(true);
    ZData::IDataMeasurement *first = mRepository->GetDataMeasurement(measurement.GetDataSourceID());
    mSet->ChangeVisibilityForAssociatedRenderers(*first, false);
    EXPECT_EQ(Shown(), (QVector<bool>{false, false, true}));
    mSet->ChangeVisibilityForAssociatedRenderers(*first, true);
    EXPECT_EQ(Shown(), (QVector<bool>{true, true, true}));
    mSet->ChangeVisibilityForAllRenderers(false);
    EXPECT_EQ(Shown(), (QVector<bool>{false, false, false}));
    mSet->ChangeVisibilityForAllRenderers(true);
    EXPECT_EQ(Shown(), (QVector<bool>{true, true, true})) << "shown again, not only hidden";
}

// One run shown among many, by id and by the list entry; the shown run's number; activation
// carries the wavelength markers.
TEST_F(SpectrometerRenderSetFixture, ShowOneRunAmongMany) {
    MakeGraph();
    mPlotArea->SetBehaviorWhenNewDataSetAdded(2);
    QVector<ZDataToken> runs;
    const ZDataToken measurement = Measurement(4, runs);
    mSet->AddPrimaryDataSourceToken(measurement, true, false, {});
    ASSERT_EQ(mSet->GetCurrentRenderers().size(), 4);
    EXPECT_EQ(mSet->GetShownRunNumber(), 0u) << "no curve is active";

    EXPECT_TRUE(mSet->ShowOnlyDataSet(runs[2].GetDataSetID()));
    EXPECT_EQ(Shown(), (QVector<bool>{false, false, true, false}));
    EXPECT_EQ(mSet->GetShownRunNumber(), 3u);
    EXPECT_FALSE(mSet->ShowOnlyDataSet(ExperimentUID()));
    EXPECT_EQ(mSet->GetShownRunNumber(), 0u);

    // By the list entry: the curve whose run carries the entry's name.
    QString name;
    ASSERT_TRUE(mRepository->GetDataSetName(name, runs[1]));
    EXPECT_EQ(name, QStringLiteral("Run 2"));
    const ZAvailableDataSetListItem second(1, 2, runs[1].GetDataSetID(), name);
    auto *curve = mSet->FindRendererForDataSet(measurement, second, ExperimentUID());
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetDataTokenForDisplayedDataSource().GetDataSetID(), runs[1].GetDataSetID());
    EXPECT_EQ(mSet->GetRendererIndex(curve), 1);
    curve->SetWavelengthValue(520);
    curve->SetWavelengthMarkerVisible(false);
    mSet->ShowSpecificDataSet(second, true, ExperimentUID());
    EXPECT_EQ(Shown(), (QVector<bool>{false, true, false, false}));
    EXPECT_TRUE(curve->GetWavelengthMarker()->isVisible()) << "its wavelength shows with it";
    mSet->SetAllRenderersActive(true);
    EXPECT_EQ(mSet->GetShownRunNumber(), 2u);
    mSet->ShowSpecificDataSet(second, false, ExperimentUID());
    EXPECT_EQ(Shown(), (QVector<bool>{false, false, false, false}));
    EXPECT_FALSE(curve->GetActive());
    EXPECT_FALSE(curve->GetWavelengthMarker()->isVisible());

    // Latest only: showing a run hides the others that are shown.
    mSet->ChangeVisibilityForAllRenderers(true);
    mPlotArea->SetBehaviorWhenNewDataSetAdded(1);
    mSet->ShowSpecificDataSet(second, true, ExperimentUID());
    EXPECT_EQ(Shown(), (QVector<bool>{false, true, false, false}));
}

// The adapter of the axis goes to every curve and to the axis.
TEST_F(SpectrometerRenderSetFixture, AdapterReachesEveryCurveAndTheAxis) {
    MakeGraph();
    mPlotArea->SetBehaviorWhenNewDataSetAdded(2);
    QVector<ZDataToken> runs;
    const ZDataToken measurement = Measurement(2, runs);
    mVertical->ChangeAxisMeasurement(measurement);
    mSet->AddPrimaryDataSourceToken(measurement, true, false, {});
    ASSERT_EQ(mSet->GetCurrentRenderers().size(), 2);
    const ZAdapterToken adapter(ZData::AdapterTokenAction::Add, ZData::DataAdapterType::PreviewFixedLength, 0, 5u, 2.0);
    mSet->UserRequestedAdapterChange(mVertical, adapter);
    ZAdapterToken found;
    for (ZTwoDimensionDataRender *renderer : mSet->GetCurrentRenderers())
        EXPECT_TRUE(renderer->GetDataBundle()->QueryAdapterToken(1, ZData::DataAdapterType::PreviewFixedLength, found));
    ASSERT_NE(mVertical->GetDataBundle(), nullptr);
    EXPECT_TRUE(mVertical->GetDataBundle()->QueryAdapterToken(1, ZData::DataAdapterType::PreviewFixedLength, found));
}

// A sensor measurement the user named asks for the custom naming; anything else for short names.
TEST_F(SpectrometerRenderSetFixture, NamingConventionFollowsACustomName) {
    MakeGraph();
    QVector<ZDataToken> runs;
    const ZDataToken measurement = Measurement(1, runs);
    mVertical->ChangeAxisMeasurement(measurement);
    ZDataSelectorGraphicsItem *selector = mVertical->GetMeasurementSelector();
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(int(mSet->GetPreferredAxisNamingConvention()), 1);
    selector->SetCustomName(QStringLiteral("Sample A"));
    EXPECT_EQ(int(mSet->GetPreferredAxisNamingConvention()), 5);
    mVertical->ChangeAxisMeasurement(mRepository->GetTimeDataToken());
    EXPECT_EQ(int(mSet->GetPreferredAxisNamingConvention()), 1) << "not a sensor measurement";
}


// The set of a page opened from its element three times over, each time in a new graph whose page
// showed another measurement until the document was read, its runs then given as the legend gives
// them: the set shows what the element names alone, every curve draws a run, and Python counts as
// many curves and measurements in each save as in the first. Each opening used to keep the page's
// measurement and add one curve of nothing per saved curve (the curves' elements name no data).
TEST_F(SpectrometerRenderSetFixture, ReopenedSetHoldsWhatItSavedOnce) {
    MakeGraph();
    QVector<ZDataToken> runs, others;
    Measurement(2, runs);
    const ZDataToken other = Measurement(1, others);
    const QVector<ZAvailableDataSetListItem> wanted{Item(runs[0], 1), Item(runs[1], 2)};
    // In the axis's unit, as a page shows it.
    mVertical->ChangeAxisMeasurement(runs[0].ToGeneralToken());
    const ZDataToken measurement = mVertical->GetDataToken().ToGeneralToken();
    mSet->AddPrimaryDataSourceToken(measurement, true, true, wanted);
    ASSERT_EQ(mSet->GetCurrentRenderers().size(), 2);
    const QString count = QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
s = ET.fromstring(sys.argv[1]).find('ZRenderSet')
print(len(s.findall('ZRSIndividualRenederer')), len(s.findall('ZRSNonDataSelectorProvidedInputs')))
)");
    for (int save = 1; save <= 3; ++save) {
        SCOPED_TRACE(save);
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("Graph"));
        document.appendChild(root);
        mSet->SaveAttributes(root);
        QByteArray out;
        ASSERT_TRUE(RunPython(count, &out, {document.toString()})) << out.constData();
        EXPECT_EQ(out.trimmed().toStdString(), "2 1");

        delete mPlotArea;
        mPlotArea = nullptr;
        MakeGraph();
        mVertical->ChangeAxisMeasurement(other);
        mSet->AddPrimaryDataSourceToken(other, true, false, {});
        mSet->RestoreAttributes(root);
        QVector<ZDataToken> primary;
        mSet->GetDisplayedDataSourceTokens(primary);
        EXPECT_EQ(primary, QVector<ZDataToken>{measurement});
        for (ZTwoDimensionDataRender *renderer : mSet->GetCurrentRenderers())
            EXPECT_TRUE(renderer->GetDataBundle() && renderer->GetDataBundle()->IsInputConnectedToDataSource(1))
                << "a curve of nothing";
        mSet->AddDependentAxisData(measurement, true, wanted);
        EXPECT_EQ(mSet->GetCurrentRenderers().size(), 2);
    }
}
