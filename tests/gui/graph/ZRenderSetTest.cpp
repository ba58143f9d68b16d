#include "gui/renderers/DrawingBundle.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/graph/ZUndoPlotAreaMouseWheelZoom.h"
#include "gui/renderers/ZSingleValueDataRenderer.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/measurements/DataSourceTestSupport.h"
#include "data/measurements/ZExperimentalConstant.h"

#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A plot area that counts what its render sets tell it.
class CountingPlotArea : public ZPlotArea {
public:
    void RenderSetRendererCreated(ZRenderSet &, ZTwoDimensionDataRender &) override { ++mCreated; }
    void RenderSetRendererRemoved(ZRenderSet &, ZTwoDimensionDataRender &, bool) override { ++mRemoved; }
    void RenderSetRendererVisibilityChanged(ZRenderSet &, const ZDataToken &, bool visible) override {
        ++(visible ? mShown : mHidden);
    }
    void RenderSetPrimaryDataSourceAdded(ZRenderSet &, const ZDataToken &) override { ++mTokensAdded; }
    void RenderSetPrimaryDataSourceRemoved(ZRenderSet &, const ZDataToken &) override { ++mTokensRemoved; }
    void RenderSetRendererTypeChanged(ZRenderSet &, ZData::DataSourceType::Enum oldType, const ZDataToken &oldToken,
                                      ZData::DataSourceType::Enum newType, const ZDataToken &newToken) override {
        mTypeChanges.push_back({oldType, oldToken, newType, newToken});
    }
    struct TypeChange {
        ZData::DataSourceType::Enum oldType;
        ZDataToken oldToken;
        ZData::DataSourceType::Enum newType;
        ZDataToken newToken;
    };
    std::vector<TypeChange> mTypeChanges;
    int mCreated = 0, mRemoved = 0, mShown = 0, mHidden = 0, mTokensAdded = 0, mTokensRemoved = 0;
};

class RenderSetFixture : public testing::Test {
protected:
    void SetUp() override {
        mPlotArea = new CountingPlotArea();
        mScene.addItem(mPlotArea);
        mPlotArea->resize(600, 400);
        mAxis = mPlotArea->CreateLinearAxis(false);
        mPlotArea->AddVerticalAxis(mAxis, mPlotArea->DetermineAxisPlacement(0));
        mPlotArea->LayoutAxesAndDataArea();
        mSet = new ZRenderSet(mPlotArea);
        mSet->SetDependentAxis(mAxis);
        mPlotArea->AddRenderSet(mSet);
    }
    void TearDown() override { delete mPlotArea; } // takes its render sets along
    // A renderer the render set makes over a bundle of its own (continuous unless discrete).
    ZTwoDimensionDataRender *MakeRenderer(bool discrete = true, bool show = true) {
        ZData::IDataBundle2D *bundle = nullptr;
        if (discrete) {
            mDiscrete.push_back(std::make_unique<DrawingBundle>());
            mDiscrete.back()->SetValues({Valued(1), Valued(2)}, {Valued(1), Valued(2)});
            bundle = mDiscrete.back().get();
        } else {
            mContinuous.push_back(std::make_unique<FakeBundle2D>());
            bundle = mContinuous.back().get();
        }
        return mSet->CreateDataRenderer(mPlotArea->GetDataArea(), bundle, mPlotArea->GetIndependentAxis(), mAxis,
                                        mPlotArea, false, show);
    }

    // The bundles outlive the plot area (declared first, destroyed last).
    std::vector<std::unique_ptr<DrawingBundle>> mDiscrete;
    std::vector<std::unique_ptr<FakeBundle2D>> mContinuous;
    QGraphicsScene mScene;
    CountingPlotArea *mPlotArea = nullptr;
    ZLinearAxis *mAxis = nullptr;
    ZRenderSet *mSet = nullptr;
};

} // namespace

// Identifiers count up from 1 in a process and never repeat.
TEST(ZRenderSet, IdentifiersCountUpFromOne) {
    const qint64 before = ZRenderSet::sCountOfRenderSets;
    ZRenderSet first(nullptr), second(nullptr);
    EXPECT_EQ(first.GetInstanceIdentifier(), before + 1);
    EXPECT_EQ(second.GetInstanceIdentifier(), before + 2);
    if (before == 0) { // the suite runs alone under CTest
        EXPECT_EQ(first.GetInstanceIdentifier(), 1);
    }
    EXPECT_EQ(first.GetOwnerInstanceIdentifier(), first.GetInstanceIdentifier());
    EXPECT_EQ(first.GetBundleOwnerDescription(), QStringLiteral("ZRenderSet"));
    EXPECT_EQ(first.GetDependentAxisName(), QStringLiteral("ZRS Error: Dependent Axis Not Available"));
    EXPECT_EQ(ZRenderSet::sUnknownDataSourceName, QStringLiteral("Unknown Data Source"));
    EXPECT_EQ(first.GetChangeDependentAxisShowingDataSetsText(),
              QStringLiteral("ZRS Change Dependent Axis from '%1' (Showing %L2 Data Sets) to '%3'"));
    EXPECT_TRUE(first.GetEmptyText().isEmpty());
}

// A renderer made through the set is current and announced; removing moves it to the removed
// list, a second removal lets it go, a third finds nothing.
TEST_F(RenderSetFixture, RemovingTwiceDetachesThenFindsNothing) {
    ZTwoDimensionDataRender *renderer = MakeRenderer();
    ASSERT_EQ(mSet->GetCurrentRenderers(), QList<ZTwoDimensionDataRender *>{renderer});
    EXPECT_EQ(mPlotArea->mCreated, 1);
    EXPECT_EQ(renderer->GetOwner(), static_cast<ITwoDimensionDataRendererOwner *>(mSet));
    EXPECT_TRUE(mSet->RemoveDataRenderer(renderer));
    EXPECT_EQ(mSet->GetRemovedRenderers(), QList<ZTwoDimensionDataRender *>{renderer});
    EXPECT_EQ(renderer->GetOwner(), static_cast<ITwoDimensionDataRendererOwner *>(mSet));
    EXPECT_TRUE(mSet->RemoveDataRenderer(renderer));
    EXPECT_EQ(renderer->GetOwner(), nullptr);
    EXPECT_TRUE(mSet->GetRemovedRenderers().isEmpty());
    EXPECT_FALSE(mSet->RemoveDataRenderer(renderer));
    EXPECT_FALSE(mSet->RemoveDataRenderer(nullptr));
    EXPECT_FALSE(mSet->DeleteDataRenderer(nullptr));
    delete renderer; // now nobody's: its destructor reports to no one
}

// Every renderer is in exactly one list; deleting them all, or the set, deletes each once
// (AddressSanitizer checks), also those made or destroyed while the set is hidden.
TEST_F(RenderSetFixture, EveryRendererIsInOneListAndDeletedOnce) {
    ZTwoDimensionDataRender *current = MakeRenderer();
    ZTwoDimensionDataRender *removed = MakeRenderer();
    ZTwoDimensionDataRender *deleted = MakeRenderer();
    ASSERT_TRUE(mSet->RemoveDataRenderer(removed));
    ASSERT_TRUE(mSet->DeleteDataRenderer(deleted));
    EXPECT_EQ(mSet->GetCurrentRenderers(), QList<ZTwoDimensionDataRender *>{current});
    EXPECT_EQ(mSet->GetRemovedRenderers(), QList<ZTwoDimensionDataRender *>{removed});
    EXPECT_EQ(mSet->GetDeletedRenderers(), QList<ZTwoDimensionDataRender *>{deleted});

    mSet->HideGuiElements();
    ZTwoDimensionDataRender *madeHidden = MakeRenderer();
    EXPECT_TRUE(mSet->GetCurrentRenderers().contains(madeHidden)) << "made while hidden, still listed";
    EXPECT_EQ(mPlotArea->mCreated, 3) << "but not announced";
    delete current; // destroyed while hidden: it leaves the lists
    EXPECT_FALSE(mSet->GetCurrentRenderers().contains(current));
    mSet->ShowGuiElements();

    QPointer<ZTwoDimensionDataRender> watch[] = {removed, deleted, madeHidden};
    mSet->DeleteAllRenderers();
    EXPECT_TRUE(mSet->GetCurrentRenderers().isEmpty());
    EXPECT_TRUE(mSet->GetRemovedRenderers().isEmpty());
    EXPECT_TRUE(mSet->GetDeletedRenderers().isEmpty());
    for (const QPointer<ZTwoDimensionDataRender> &w : watch)
        EXPECT_TRUE(w.isNull());
    // And when the plot area goes with renderers in every list.
    MakeRenderer();
    ASSERT_TRUE(mSet->RemoveDataRenderer(MakeRenderer()));
    ASSERT_TRUE(mSet->DeleteDataRenderer(MakeRenderer()));
}

// Setting the axis it already has keeps it; a new axis replaces (deletes) the old one.
TEST_F(RenderSetFixture, SettingTheSameAxisKeepsIt) {
    QPointer<ZLinearAxis> axis = mAxis;
    mSet->SetDependentAxis(mAxis);
    ASSERT_FALSE(axis.isNull());
    EXPECT_EQ(mSet->GetDependentAxis(), mAxis);
    auto *other = new ZLinearAxis(nullptr, nullptr, nullptr, false, true);
    ZAxisUsage usage = mPlotArea->GetAxisUsage(*mAxis);
    mPlotArea->RemoveVerticalAxis(usage);
    mSet->SetDependentAxis(other);
    EXPECT_TRUE(axis.isNull());
    EXPECT_EQ(mSet->GetDependentAxis(), other);
    mSet->SetDependentAxis(nullptr);
    EXPECT_EQ(mSet->GetDependentAxis(), nullptr);
}

// Replacing an axis the plot area still lists takes it out of the plot area before freeing it.
TEST_F(RenderSetFixture, ReplacingAnAxisThePlotAreaHoldsTakesItOut) {
    QPointer<ZLinearAxis> axis = mAxis;
    ASSERT_TRUE(mPlotArea->GetNearSideDependentAxes().contains(mAxis) ||
                mPlotArea->GetFarSideDependentAxes().contains(mAxis));
    auto *other = new ZLinearAxis(nullptr, nullptr, nullptr, false, true);
    mSet->SetDependentAxis(other);
    EXPECT_TRUE(axis.isNull());
    QVector<ZLinearAxis *> axes;
    mPlotArea->GetAllAxes(axes);
    EXPECT_FALSE(axes.contains(mAxis));
    EXPECT_EQ(mSet->GetDependentAxis(), other);
    mSet->SetDependentAxis(nullptr); // the plot area never held this one
}

// Hiding and showing brings back exactly the renderers that were visible, and activates again
// exactly those that were active.
TEST_F(RenderSetFixture, HideAndShowRestoreVisibleAndActive) {
    struct Row {
        bool shown, active;
    };
    const Row rows[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    QList<ZTwoDimensionDataRender *> renderers;
    for (const Row &r : rows) {
        ZTwoDimensionDataRender *renderer = MakeRenderer();
        renderer->SetShowRenderer(r.shown);
        renderer->SetActive(r.active);
        renderers << renderer;
    }
    mSet->HideGuiElements();
    EXPECT_FALSE(mSet->IsShown());
    for (ZTwoDimensionDataRender *renderer : renderers)
        EXPECT_FALSE(renderer->GetShowRenderer());
    EXPECT_EQ(mSet->GetNumberOfShownRenderers(), 0u);
    // Renderers go inactive meanwhile (as when a command parks them).
    for (ZTwoDimensionDataRender *renderer : renderers)
        renderer->SetActive(false);
    mSet->ShowGuiElements();
    EXPECT_TRUE(mSet->IsShown());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(renderers[i]->GetShowRenderer(), rows[i].shown);
        EXPECT_EQ(renderers[i]->GetActive(), rows[i].shown && rows[i].active);
    }
    EXPECT_EQ(mSet->GetNumberOfShownRenderers(), 2u);
}

// Continuous data starts without points and symbols, line style 1 and thickness 2; discrete data
// takes the plot area's defaults, a statistics opacity of 0 read as 0.05.
TEST_F(RenderSetFixture, ContinuousAndDiscreteDefaults) {
    mPlotArea->SetShowDataPoints(true);
    mPlotArea->SetShowDataSymbol(true);
    mPlotArea->SetLineThicknessSetting(5);
    mPlotArea->SetStatisticsOpacity(0.0);
    ZTwoDimensionDataRender *continuous = MakeRenderer(false);
    EXPECT_FALSE(continuous->GetShowDataPoints());
    EXPECT_FALSE(continuous->GetShowDataSymbol());
    EXPECT_EQ(continuous->GetLineStyle(), 1);
    EXPECT_EQ(continuous->GetLineThicknessSetting(), 2);
    ZTwoDimensionDataRender *discrete = MakeRenderer(true);
    EXPECT_TRUE(discrete->GetShowDataPoints());
    EXPECT_TRUE(discrete->GetShowDataSymbol());
    EXPECT_EQ(discrete->GetLineThicknessSetting(), 5);
    EXPECT_DOUBLE_EQ(discrete->GetStatisticsOpacity(), 0.05);
}

// Lending the current list parks every renderer (flags saved, hidden, inactive, lent); taking it
// back restores show and active from the saved flags.
TEST_F(RenderSetFixture, LentRenderersComeBackAsTheyWere) {
    ZTwoDimensionDataRender *a = MakeRenderer();
    ZTwoDimensionDataRender *b = MakeRenderer();
    b->SetActive(false);
    ZTwoDimensionDataRender *gone = MakeRenderer();
    ASSERT_TRUE(mSet->RemoveDataRenderer(gone));
    DrawingBundle holderBundle;
    const QList<ZTwoDimensionDataRender *> lent = mSet->TakeOwnershipOfTwoDimensionDataRenderList(nullptr);
    const QList<ZTwoDimensionDataRender *> lentRemoved = mSet->TakeOwnershipOfTwoDimensionDataRemovedRenderList(nullptr);
    EXPECT_EQ(lent, (QList<ZTwoDimensionDataRender *>{a, b}));
    EXPECT_EQ(lentRemoved, QList<ZTwoDimensionDataRender *>{gone});
    EXPECT_TRUE(mSet->GetCurrentRenderers().isEmpty());
    for (ZTwoDimensionDataRender *r : lent) {
        EXPECT_TRUE(r->mOwnershipLent);
        EXPECT_FALSE(r->GetShowRenderer());
        EXPECT_FALSE(r->GetActive());
        EXPECT_EQ(r->GetOwner(), nullptr);
    }
    mSet->ReturnOwnershipOfTwoDimensionDataRenderList(lent);
    mSet->ReturnOwnershipOfTwoDimensionDataRemovedRenderList(lentRemoved);
    EXPECT_EQ(mSet->GetCurrentRenderers(), (QList<ZTwoDimensionDataRender *>{a, b}));
    EXPECT_EQ(mSet->GetRemovedRenderers(), QList<ZTwoDimensionDataRender *>{gone});
    EXPECT_TRUE(a->GetShowRenderer() && a->GetActive() && !a->mOwnershipLent);
    EXPECT_TRUE(b->GetShowRenderer() && !b->GetActive());
    EXPECT_EQ(gone->GetOwner(), static_cast<ITwoDimensionDataRendererOwner *>(mSet));

    mSet->AddPrimaryDataSourceToken(ZDataToken());
    const QList<ZDataToken> tokens = mSet->TakeOwnershipOfPrimaryDataSourceTokensList();
    EXPECT_EQ(tokens.size(), 1);
    EXPECT_EQ(mSet->GetFirstPrimaryDataSourceToken(), ZDataToken());
    mSet->ReturnOwnershipOfPrimaryDataSourceTokensList(tokens);
    QVector<ZDataToken> back;
    mSet->GetDisplayedDataSourceTokens(back);
    EXPECT_EQ(back.size(), 1);
}

// Detaching and re-attaching to the same plot area announces the primary sources to it again and
// withdraws nothing; moving to another plot area withdraws them from the first.
TEST_F(RenderSetFixture, ReattachingAnnouncesTokensToTheNewPlotArea) {
    mSet->AddPrimaryDataSourceToken(ZDataToken());
    mSet->SetPlotArea(nullptr);
    EXPECT_EQ(mSet->GetPlotArea(), nullptr);
    mSet->SetPlotArea(mPlotArea);
    EXPECT_EQ(mPlotArea->mTokensAdded, 1);
    EXPECT_EQ(mPlotArea->mTokensRemoved, 0);
    CountingPlotArea other;
    mSet->SetPlotArea(&other);
    EXPECT_EQ(mPlotArea->mTokensRemoved, 1);
    EXPECT_EQ(other.mTokensAdded, 1);
    mSet->SetPlotArea(mPlotArea);
}

namespace {

class ActivationCountingPlotArea : public CountingPlotArea {
public:
    void RenderSetRendererRequestingActivationChange(ZRenderSet &, const ZDataToken &, bool activate, bool control,
                                                     bool shift) override {
        mRequests.append({activate, control, shift});
    }
    struct Request {
        bool activate, control, shift;
    };
    QVector<Request> mRequests;
};

} // namespace

// The wheel zooms one dependent axis per render set; an axis without one stays.
TEST_F(RenderSetFixture, WheelZoomsTheRenderSetsAxes) {
    ZLinearAxis *lonely = mPlotArea->CreateLinearAxis(false);
    mPlotArea->AddVerticalAxis(lonely, mPlotArea->DetermineAxisPlacement(1));
    ASSERT_TRUE(mAxis->SetUnitMinimumAndMaximumValues(0, 10));
    ASSERT_TRUE(lonely->SetUnitMinimumAndMaximumValues(0, 10));
    const QPointF anchor = mPlotArea->GetDataArea()->geometry().center();
    ZUndoPlotAreaMouseWheelZoom zoom(*mPlotArea, true, false, 1.1, anchor);
    EXPECT_NE(mAxis->GetUnitRange(), 10.0);
    EXPECT_DOUBLE_EQ(lonely->GetUnitRange(), 10.0);
    zoom.undo();
    EXPECT_DOUBLE_EQ(mAxis->GetUnitRange(), 10.0);
}

// Pressing over a highlighted curve asks its render set to activate it (with the keys held); the
// pointer leaving the plot area takes the highlight away.
TEST(ZRenderSetPlotArea, PressOverHighlightedCurveAsksForActivation) {
    DrawingBundle bundle;
    bundle.SetValues({Valued(1), Valued(2)}, {Valued(1), Valued(2)});
    QGraphicsScene scene;
    auto *plotArea = new ActivationCountingPlotArea();
    scene.addItem(plotArea);
    plotArea->resize(400, 300);
    ZLinearAxis *axis = plotArea->CreateLinearAxis(false);
    plotArea->AddVerticalAxis(axis, plotArea->DetermineAxisPlacement(0));
    plotArea->SetStandAlone(false);
    auto *set = new ZRenderSet(plotArea);
    set->SetDependentAxis(axis);
    plotArea->AddRenderSet(set);
    ZTwoDimensionDataRender *renderer = set->CreateDataRenderer(
        plotArea->GetDataArea(), &bundle, plotArea->GetIndependentAxis(), axis, plotArea, false, true);
    renderer->SetActive(false);
    plotArea->SetCurrentRenderer(renderer);

    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setModifiers(Qt::ControlModifier);
    plotArea->DataAreaMousePress(&press);
    EXPECT_TRUE(plotArea->mRequests.isEmpty()) << "no highlight, no request";
    renderer->SetHighlightMode(1, 10, 10, 10, 10);
    plotArea->DataAreaMousePress(&press);
    ASSERT_EQ(plotArea->mRequests.size(), 1);
    EXPECT_TRUE(plotArea->mRequests[0].activate);
    EXPECT_TRUE(plotArea->mRequests[0].control);
    EXPECT_FALSE(plotArea->mRequests[0].shift);

    QGraphicsSceneHoverEvent leave(QEvent::GraphicsSceneHoverLeave);
    struct Leaver : ZPlotArea {
        static void Leave(ZPlotArea &area, QGraphicsSceneHoverEvent *event) {
            (area.*(&Leaver::hoverLeaveEvent))(event);
        }
    };
    Leaver::Leave(*plotArea, &leave);
    EXPECT_EQ(renderer->GetHighlightMode(), 0);
    delete renderer;
    EXPECT_EQ(plotArea->GetCurrentRenderer(), nullptr) << "a deleted renderer is no longer current";
    delete plotArea;
}

// The plot area passes its colour strategy and base font on to every renderer of every render
// set, and lays the renderers out over its data area.
TEST_F(RenderSetFixture, PlotAreaPassesStrategyFontAndGeometry) {
    ZTwoDimensionDataRender *a = MakeRenderer();
    ZTwoDimensionDataRender *b = MakeRenderer(false);
    mPlotArea->SetColorChoiceStrategy(1);
    QFont font(QStringLiteral("DejaVu Sans"), 17);
    mPlotArea->SetBaseFont(font);
    mPlotArea->resize(700, 450);
    mPlotArea->LayoutAxesAndDataArea();
    for (ZTwoDimensionDataRender *r : {a, b}) {
        EXPECT_EQ(r->GetColorChoiceStrategy(), 1);
        EXPECT_EQ(r->GetFont().pointSize(), 17);
        EXPECT_EQ(r->geometry(), QRectF(QPointF(0, 0), mPlotArea->GetDataArea()->size()));
    }
    EXPECT_EQ(mPlotArea->GetRendererForDataToken(ZDataToken()), a) << "the first renderer showing the token";
}

// When the dependent input's source turns from a measurement into a single value and back, the
// renderer hands over to a single-value renderer and takes over again; the graph hears both
// kinds and runs, and a hidden renderer stays hidden throughout. Other inputs change nothing.
TEST_F(RenderSetFixture, SourceTypeChangesSwapCurveAndSingleValue) {
    TestMeasurement measurement(ExperimentUID::FromString(QStringLiteral("{0b6f2c1e-93a4-4d7b-8e25-61f0c3a9d4b7}")));
    ZExperimentalConstant constant(ExperimentUID::FromString(QStringLiteral("{5e8d7a33-1c2b-4f60-a9e4-7b3c2d1f0e96}")),
                                   true);
    const ExperimentUID run = ExperimentUID::FromString(QStringLiteral("{9a1b2c3d-4e5f-4a6b-8c7d-0e1f2a3b4c5d}"));
    ZData::IDataSource *curve = &measurement;
    ZData::IDataSource *single = &constant;
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        ZTwoDimensionDataRender *renderer = MakeRenderer(true, shown);
        DrawingBundle &bundle = *mDiscrete.back();
        mPlotArea->mTypeChanges.clear();
        const int shownBefore = mPlotArea->mShown;
        auto change = [&](unsigned input, ZData::IDataSource *from, ZData::IDataSource *to, const ExperimentUID &fromSet,
                          const ExperimentUID &toSet) {
            ZData::ZInputDataSourceTypeChangingEventArgs args(input, to->GetDataToken(), false, from, to, fromSet, toSet);
            bundle.InputDataSourceChanging.Raise(bundle, args);
        };

        change(0, curve, single, run, ExperimentUID()); // the independent input: nothing
        EXPECT_EQ(renderer->GetSingleValueDataRenderer(), nullptr);
        EXPECT_TRUE(mPlotArea->mTypeChanges.empty());

        change(1, curve, single, run, ExperimentUID());
        ZSingleValueDataRenderer *value = renderer->GetSingleValueDataRenderer();
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->isVisible(), shown);
        EXPECT_FALSE(renderer->isVisible()) << "the curve hands over";
        ASSERT_EQ(mPlotArea->mTypeChanges.size(), 1u);
        const CountingPlotArea::TypeChange toSingle = mPlotArea->mTypeChanges[0];
        EXPECT_EQ(toSingle.oldType, measurement.GetDataSourceType());
        EXPECT_EQ(toSingle.oldToken.GetDataSourceID(), measurement.GetDataSourceID());
        EXPECT_EQ(toSingle.oldToken.GetDataSetID(), run);
        EXPECT_EQ(toSingle.newType, constant.GetDataSourceType());
        EXPECT_EQ(toSingle.newToken.GetDataSourceID(), constant.GetDataSourceID());

        change(1, single, curve, ExperimentUID(), run);
        EXPECT_EQ(renderer->GetSingleValueDataRenderer(), nullptr) << "the single value goes";
        EXPECT_EQ(renderer->isVisible(), shown);
        ASSERT_EQ(mPlotArea->mTypeChanges.size(), 2u);
        EXPECT_EQ(mPlotArea->mTypeChanges[1].oldType, constant.GetDataSourceType());
        EXPECT_EQ(mPlotArea->mTypeChanges[1].newType, measurement.GetDataSourceType());
        EXPECT_EQ(mPlotArea->mTypeChanges[1].newToken.GetDataSetID(), run);
        // The graph heard the curve is back (with SetShowRenderer's own word when shown).
        EXPECT_EQ(mPlotArea->mShown > shownBefore, shown);
    }
}
