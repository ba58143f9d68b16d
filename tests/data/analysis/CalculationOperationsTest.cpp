#include "data/analysis/CalculatedDataSetsSupport.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"
#include "data/bundles/IDiagramScene.h"
#include "data/measurements/ICalculationMeasurement.h"

#include <memory>

namespace {

std::vector<double> Wave(unsigned n) {
    std::vector<double> v(n);
    for (unsigned i = 0; i < n; ++i)
        v[i] = std::sin(0.01 * i) * 4.0 + 0.5;
    return v;
}

// Remembers how the calculation brackets a change of its unit.
class SuspendRecordingExpression : public TwiceplusOneExpression {
public:
    void SuspendDependentExpressionEvaluation(const ExperimentUID &id, bool suspend) override {
        mCalls << QStringLiteral("%1:%2").arg(id == mOwn ? QStringLiteral("own") : QStringLiteral("other"))
                        .arg(suspend ? QStringLiteral("suspend") : QStringLiteral("resume"));
    }
    ExperimentUID mOwn;
    QStringList mCalls;
};

class UnitListener : public ZEventHandlerHost {
public:
    void OnUnitChanged(ZData::IDataSource &, ZData::ZUnitChangedEventArgs &) { ++mChanges; }
    int mChanges = 0;
};
using UnitDelegate = ZTwoArgDelegate<UnitListener, UnitListener, ZData::IDataSource &, ZData::ZUnitChangedEventArgs &>;

class CountingScene : public IDiagramScene {
public:
    IDiagramItem *AddItem(int, ItemKind kind, const QString &, IDiagramItem *) override {
        mKinds << int(kind);
        mItems.push_back(std::make_unique<IDiagramItem>());
        return mItems.back().get();
    }
    void SetItemColour(IDiagramItem *, unsigned) override {}
    QList<int> mKinds;
    std::vector<std::unique_ptr<IDiagramItem>> mItems;
};

} // namespace

// What the calculator asks of a calculated measurement through ZData::ICalculationMeasurement:
// abort a running evaluation (every thread stops, nothing more is written), re-evaluate (every
// row again, equal to numpy), draw its bundle on a diagram, and hold the calculations that read it
// while its unit changes.
TEST_F(CalculatedDataSetsTest, OperationsTheCalculatorAsksFor) {
    RunColumn a(*mRepository);
    const std::vector<double> values = Wave(4000); // numpy gets the columns as arguments
    const ExperimentUID run = a.AddRun(NewSetID(), 1, values);
    SuspendRecordingExpression expression;
    expression.mOwn = mCalc->GetDataSourceID();
    expression.mDependencies = {DependencyOn(a.ID())};
    ZData::ICalculationMeasurement *calc = mCalc;

    CountingScene empty;
    calc->ShowBundleDiagram(&empty);
    EXPECT_TRUE(empty.mKinds.isEmpty()) << "nothing computed, no bundle to draw";

    mCalc->SetCalculationExpression(&expression, true, false);
    ASSERT_NE(mCalc->GetDataSet(run), nullptr);
    calc->AbortExpressionEvaluation();
    for (const auto &info : mCalc->GetCalculationProcessingInfo())
        EXPECT_FALSE(info.thread && info.thread->IsLoopRunning()) << "stopped before the loop's first turn too";
    ProcessPostedEvents();
    const unsigned afterAbort = mCalc->GetDataSet(run)->GetDataSize();
    ProcessEventsFor(200); // a check that nothing more is written: nothing would come to wait for
    EXPECT_EQ(mCalc->GetDataSet(run)->GetDataSize(), afterAbort) << "an aborted evaluation writes nothing more";

    calc->ReevaluateExpression(false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return mCalc->GetDataSet(run)->GetDataSize() == values.size(); }, 60000));
    ASSERT_TRUE(WaitUntilComputed(60000));
    EXPECT_LE(LargestDifferenceFromNumpy(values, Values(mCalc->GetDataSet(run))), 1e-12);

    CountingScene scene;
    calc->ShowBundleDiagram(&scene);
    ASSERT_FALSE(scene.mKinds.isEmpty());
    EXPECT_EQ(scene.mKinds.first(), int(IDiagramScene::Bundle));
    EXPECT_EQ(scene.mKinds.count(int(IDiagramScene::Input)), 1) << "one input: the dependency";

    // Calculations that read this one listen to its unit; each change is bracketed for them.
    UnitListener reader;
    mCalc->BaseUnitChangedEvent.AddDelegate(UnitDelegate(&reader, &UnitListener::OnUnitChanged));
    mCalc->SetCustomUnit(QStringLiteral("fathom"), false);
    mCalc->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, ZData::UnitType::m, true, false);
    EXPECT_EQ(expression.mCalls, QStringList({"own:suspend", "own:resume", "own:suspend", "own:resume"}));
    EXPECT_GT(reader.mChanges, 0);
    mCalc->BaseUnitChangedEvent.RemoveDelegate(UnitDelegate(&reader, &UnitListener::OnUnitChanged));
}
