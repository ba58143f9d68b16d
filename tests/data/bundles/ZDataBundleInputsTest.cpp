/*
 * Drives a two-input bundle through its repository and checks how the inputs take sources, sets,
 * units, locks and adapters. The fixture fills one run of temperatures, has the repository create
 * the bundle, and reaches it through three pointers that are cleared together. A test usually
 * connects an input with a token, which names a source and may name a set and a unit, then reads
 * the outcome back from the bundle. Time and index sources arrive as proxies belonging to the
 * bundle, so several checks compare pointers rather than values. The bundle has to be released
 * before the base fixture is torn down.
 */
#include "data/bundles/InputTestSupport.h"

#include "data/bundles/IDiagramScene.h"
#include "data/bundles/ZDataBundle2D.h"
#include "data/core/ZAdapterToken.h"
#include "data/core/ZDataAddress.h"
#include "data/core/ZRepositoryEventArgs.h"
#include "data/storage/IDataInfo.h"
#include "data/measurements/ISensorMeasurement.h"
#include "data/measurements/ISingleValueDataSource.h"
#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "data/storage/IDataInfo.h"

#include "base/PythonRunner.h"
#include "base/locale/ZDateTime.h"

#include <QDomDocument>

#include <iostream>

namespace {

using InputTest::Celsius;
using InputTest::Fahrenheit;
constexpr auto Time = ZData::IndependentMeasurementType::Time;
constexpr auto DateTime = ZData::IndependentMeasurementType::DateTime;

class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("inputs test"); }
};

// A diagram scene that writes down every item: level, kind, parent's place, text, colour.
class RecordingScene : public IDiagramScene {
public:
    struct Item : IDiagramItem {
        // The parent is a position in mItems, not a pointer, so expected rows can be written as
        // plain numbers. It is -1 when the parent is null or did not come from this scene.
        int level, kind, parent;
        QString text;
        unsigned colour = 0;
    };
    // Looks the parent up before the new item is stored, so an item can't be found as its own
    // parent. A null parent matches nothing and leaves -1.
    IDiagramItem *AddItem(int level, ItemKind kind, const QString &text, IDiagramItem *parent) override {
        auto item = std::make_unique<Item>();
        item->level = level;
        item->kind = kind;
        item->text = text;
        item->parent = -1;
        for (size_t i = 0; i < mItems.size(); ++i)
            if (mItems[i].get() == parent)
                item->parent = int(i);
        mItems.push_back(std::move(item));
        return mItems.back().get();
    }
    // The downcast holds because AddItem creates nothing but Item objects.
    void SetItemColour(IDiagramItem *item, unsigned colour) override { static_cast<Item *>(item)->colour = colour; }
    // Items stay in the order they were added, which the diagram test compares row by row. They
    // are allocated one by one, so the pointers AddItem returned remain valid when the vector
    // grows.
    std::vector<std::unique_ptr<Item>> mItems;
};

// An adapter of a chosen type, rank and first parameter.
class LabelledAdapter : public ZDataAdapter {
public:
    // The rank goes to the base class and is read back through GetRank, while type and parameter
    // are kept here.
    LabelledAdapter(ZData::DataAdapterType::Enum type, unsigned rank, double parameter)
        : ZDataAdapter(rank)
        , mType(type)
        , mParameter(parameter) {}
    // Gives null, so this adapter suits only tests in which no copy is needed.
    ZDataAdapter *CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() const override { return mType; }
    // Built afresh on each call, so a token taken after SetAdapterParameter1 carries the new
    // parameter, while one taken earlier keeps the old.
    ZAdapterToken GetAdapterToken() const override {
        return ZAdapterToken(ZData::AdapterTokenAction::None, mType, int(GetRank()), mParameter);
    }
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 1; }
    bool PreservesRegularInterval() const override { return true; }
    void SetAdapterParameter1(const QVariant &value) override { mParameter = value.toDouble(); }

private:
    ZData::DataAdapterType::Enum mType;
    double mParameter;
};

// A two-dimensional bundle from the repository's factory beside a time-based run of temperatures.
class ZDataBundleInputsTest : public InputTest::RepositoryInputTest {
protected:
    // The base class goes first because the repository used here comes from it. The run is filled
    // before the bundle exists, so a test can connect to recorded data at once.
    void SetUp() override {
        RepositoryInputTest::SetUp();
        FillRun({20.0, 21.0, 22.0});
        mInterface = mRepository->CreateDataBundle2D(&mOwner);
        ASSERT_NE(mInterface, nullptr);
        m2D = dynamic_cast<ZData::IDataBundle2D *>(mInterface);
        mBundle = static_cast<ZDataBundle2D *>(mRepository->GetIBundleDetailInterface(mInterface));
    }
    // Release works through mRepository, so it has to come before the base class takes its own
    // state down.
    void TearDown() override {
        Release();
        RepositoryInputTest::TearDown();
    }
    // Gives the bundle back and lets the repository delete it.
    void Release() {
        // A second call does nothing. SharedTimeGivesTheBundlesOwnProxy releases the bundle in
        // mid-test, and TearDown then calls this again.
        if (!mInterface)
            return;
        mRepository->ReleaseBundleInterface(mInterface);
        // Releasing only gives the bundle up; the collection is what lets the repository delete it
        // now. A test can therefore check straight afterwards that the bundle's proxy is gone.
        mRepository->DoGarbageCollection();
        mInterface = nullptr;
        m2D = nullptr;
        mBundle = nullptr;
    }
    // Names the run as well as the source, so the input goes to mRun without the bundle having to
    // choose a set. BundleInputsDemo uses a token with NullSetID for the opposite case.
    ZDataToken Temperatures(ZData::UnitType::Enum unit = ZData::UnitType::None) const {
        return ZDataToken(mColumn->GetDataSourceID(), mRun, ZData::DataSourceType::SensorMeasurement, unit);
    }
    // The element becomes the root of the caller's document, so use a fresh document for each
    // call. The caller keeps the document and can print it or hand it on as text.
    QDomElement SavedInput(QDomDocument &document, unsigned input) const {
        QDomElement element = document.createElement(QStringLiteral("BundleInput"));
        document.appendChild(element);
        mBundle->SaveInputContext(input, element);
        return element;
    }

    // Bundles are created with this object's address. As a fixture member it outlasts the release
    // in TearDown.
    Owner mOwner;
    // Three views of one bundle: the handle given back to the repository, the two-dimensional
    // interface, and the implementation with the wider set of input methods. None of them owns it,
    // since the repository does the deleting.
    ZData::IDataBundle *mInterface = nullptr;
    ZData::IDataBundle2D *m2D = nullptr;
    ZDataBundle2D *mBundle = nullptr;
};

} // namespace

// The repository's time measurement gives an input on the bundle's own proxy, which the bundle
// hands back when it goes; saved, the input names the repository's measurement, so it opens the
// same way again.
TEST_F(ZDataBundleInputsTest, SharedTimeGivesTheBundlesOwnProxy) {
    const ZDataToken time = mRepository->GetTimeDataToken();
    // The repository's own time measurement, kept so the test can show that the input does not sit
    // on it directly.
    ZData::IDataSource *master = mRepository->GetDataSource(time.GetDataSourceID());
    m2D->ConnectInputToData(0, time);
    ZData::IDataSource *source = m2D->GetDataSourceAccess(0);
    ASSERT_NE(source, nullptr);
    EXPECT_NE(source, master);
    auto *proxy = dynamic_cast<ZData::IIndependentMeasurement *>(source);
    ASSERT_NE(proxy, nullptr);
    EXPECT_FALSE(proxy->IsPrimary());
    EXPECT_EQ(proxy->GetIndependentMeasurementType(), Time);
    EXPECT_TRUE(mBundle->HasTimeIndependentMeasurement());
    EXPECT_EQ(mBundle->FindIndepedentMeasurementInList(Time), proxy);
    EXPECT_EQ(mBundle->FindIndepedentMeasurementInList(DateTime), nullptr);
    ASSERT_NE(mBundle->GetIndependentInput(), nullptr);
    // The independent input shares the proxy with input 0 instead of getting a second one. Its
    // tracking mode of 0 is the one AllInputsLockAndUnlockTogether sees on locked inputs.
    EXPECT_EQ(mBundle->GetIndependentInput()->GetDataSource(), source);
    EXPECT_EQ(mBundle->GetIndependentInput()->GetDataSetTrackingMode(), 0);

    // One proxy per kind, whichever way the token comes.
    ASSERT_EQ(mBundle->AddDataInput(time), 2u);
    EXPECT_EQ(mBundle->GetDataSourceAccess(2), source);
    // Inputs 0 and 2 both read time, yet the proxy must appear in the list once.
    QList<ZData::IIndependentMeasurement *> proxies;
    mBundle->GetListOfIndependentTypeMeasurements(proxies);
    EXPECT_EQ(proxies, QList<ZData::IIndependentMeasurement *>({proxy}));

    QDomDocument document;
    QDomElement element = SavedInput(document, 0);
    QByteArray out;
    // A separate XML parser reads the attribute, so the check covers the text as written and not
    // just Qt's view of its own document. The print call ends with a newline, hence the trim
    // below.
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                         "print(ET.fromstring(sys.argv[1]).get('BundleMeasID'))\n"),
                          &out, {document.toString()}));
    // The proxy's ID would mean nothing once this bundle is gone, so the saved attribute has to
    // hold the repository's ID.
    EXPECT_EQ(QString::fromUtf8(out).trimmed(), time.GetDataSourceID().ToString());
    // Restoring the element into another input turns the repository's ID back into the proxy that
    // already exists, not a new one.
    mBundle->RestoreInputContext(1, element);
    EXPECT_EQ(m2D->GetDataSourceAccess(1), source);

    // Copied before the release, because source points to an object that the release deletes.
    // Afterwards only the ID can still be used to ask for it.
    const ExperimentUID proxyID = source->GetDataSourceID();
    ASSERT_EQ(mRepository->GetDataSource(proxyID), source);
    Release();
    EXPECT_EQ(mRepository->GetDataSource(proxyID), nullptr);
}

// The first input that prefers time alignment makes no proxy; the second makes the time proxy and
// the independent input, and the proxy follows the runs of the inputs beside it.
TEST_F(ZDataBundleInputsTest, SecondTimeAlignedInputBringsTheTimeProxy) {
    // Input 1 is connected first and alone. It prefers time alignment, but with nothing to align
    // against the bundle makes neither a proxy nor an independent input.
    m2D->ConnectInputToData(1, Temperatures());
    ASSERT_TRUE(m2D->IsInputConnectedToData(1));
    EXPECT_TRUE(mBundle->GetInput(1)->PrefersToBeAlignedByTime());
    EXPECT_FALSE(mBundle->GetInput(0)->PrefersToBeAlignedByTime()); // no source
    EXPECT_FALSE(mBundle->HasTimeIndependentMeasurement());
    EXPECT_EQ(mBundle->GetIndependentInput(), nullptr);

    // This is the second input that prefers time, so the connection itself must create the proxy;
    // nobody connects a time token here.
    m2D->ConnectInputToData(0, Temperatures(Fahrenheit));
    ASSERT_TRUE(mBundle->HasTimeIndependentMeasurement());
    ZData::IIndependentMeasurement *proxy = mBundle->FindIndepedentMeasurementInList(Time);
    ASSERT_NE(proxy, nullptr);
    ASSERT_NE(mBundle->GetIndependentInput(), nullptr);
    // Nothing in the test gave the proxy a set. That it knows mRun shows it took the run over from
    // the inputs.
    EXPECT_NE(proxy->GetDataInfo(mRun), nullptr);
    // The unit asked for in the token must survive the creation of the proxy during the same
    // connection.
    EXPECT_EQ(m2D->GetCurrentUnitForInput(0), Fahrenheit);
}

// Moving an input to another set keeps the source; to another source keeps the run.
TEST_F(ZDataBundleInputsTest, InputsMoveToOtherSetsAndSources) {
    // A second source with a set under the same run ID as the first. Without that shared ID,
    // moving the input to this source could not keep its run.
    auto *twin = new TestMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                ZData::DataSourceType::SensorMeasurement);
    twin->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, Celsius, true, false);
    // The move below names the source by ID alone, so the repository has to know it beforehand.
    mRepository->_AddDataSource(twin);
    auto *twinSet = new ZDataSet(mRun, 1u, ZData::DataParameter::DataGroup::Enum(1), false,
                                 ZData::IndependentVariableType::Time, Cache(), Cache(), twin);
    twin->AddDataSetToList(twinSet);
    // This run exists only in mColumn; the twin has no set for it.
    const ExperimentUID second = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    mColumn->AddDataSetToList(new ZDataSet(second, 2u, ZData::DataParameter::DataGroup::Enum(1), false,
                                           ZData::IndependentVariableType::Time, Cache(), Cache(), mColumn));

    m2D->ConnectInputToData(0, Temperatures());
    // Only the set ID is given, so the source must be the one already connected.
    mBundle->ChangeInputDataConnection(0, second);
    EXPECT_EQ(mBundle->GetInput(0)->GetDataSource(), Column());
    EXPECT_EQ(mBundle->GetInput(0)->GetDataSetID(), second);
    // Goes back to mRun first, because that is the run both sources have. From the second run, the
    // twin would have no set to match.
    mBundle->ChangeInputDataConnection(0, mRun);
    mBundle->ChangeInputMeasurementConnection(0, twin->GetDataSourceID());
    EXPECT_EQ(mBundle->GetInput(0)->GetDataSource(), mRepository->GetDataSource(twin->GetDataSourceID()));
    // The run ID is unchanged, but the set must now be the twin's own object and not the one in
    // mColumn.
    EXPECT_EQ(mBundle->GetInput(0)->GetDataSetInfo(), static_cast<ZData::IDataInfo *>(twinSet));
    // An unknown source leaves the input without one.
    mBundle->ChangeInputMeasurementConnection(0, ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID());
    EXPECT_FALSE(m2D->IsInputConnectedToDataSource(0));
}

// Tokens find the first input the repository matches them with, and take its unit.
TEST_F(ZDataBundleInputsTest, TokensMatchInputsAndTakeTheirUnits) {
    // The two inputs differ in source, and input 1 uses Fahrenheit rather than the Celsius base
    // unit, so a unit copied from the input can be told apart from a default.
    m2D->ConnectInputToData(0, mRepository->GetIndexDataToken());
    m2D->ConnectInputToData(1, Temperatures(Fahrenheit));
    // No source has a set with this ID. It lets a token agree with input 1 on the source and
    // disagree on the set.
    const ExperimentUID otherRun = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    // Shares its generic type and unit setup with nothing by ID: it is registered but never
    // connected, so a token for it can match input 1 by kind and not by source.
    auto *sibling = new TestMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                   ZData::DataSourceType::SensorMeasurement);
    sibling->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, Celsius, true, false);
    mRepository->_AddDataSource(sibling);
    const ZDataToken siblingToken(sibling->GetDataSourceID(), mRun, ZData::DataSourceType::SensorMeasurement,
                                  ZData::UnitType::None);
    struct Case {
        const char *name;
        ZDataToken token;
        ZData::MatchCriteria::Enum criteria;
        int input; // -1: none
    };
    // The flags combine as conditions that must both hold. A token with the right source and
    // otherRun finds no input under this pair, but finds input 1 under MatchDataSource alone.
    const auto SourceAndSet = ZData::MatchCriteria::Enum(ZData::MatchCriteria::MatchDataSource |
                                                         ZData::MatchCriteria::MatchDataSet);
    const Case cases[] = {
        {"same source and set", Temperatures(), SourceAndSet, 1},
        {"same source, other set", ZDataToken(mColumn->GetDataSourceID(), otherRun,
                                              ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None),
         SourceAndSet, -1},
        {"same source, any set", ZDataToken(mColumn->GetDataSourceID(), otherRun,
                                            ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None),
         ZData::MatchCriteria::MatchDataSource, 1},
        {"same kind", siblingToken, ZData::MatchCriteria::MatchGenericType, 1},
        {"other source", siblingToken, ZData::MatchCriteria::MatchDataSource, -1},
        {"no source", ZDataToken(), ZData::MatchCriteria::None, -1},
        {"index", mRepository->GetIndexDataToken(), ZData::MatchCriteria::MatchDataSource, 0},
    };
    // Both queries run on the same token and criteria, so the yes-or-no answer must agree with
    // whether an input was found.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mBundle->FindMatchingInput(c.token, c.criteria), c.input < 0 ? nullptr : mBundle->GetInput(c.input));
        EXPECT_EQ(mBundle->ContainsMatch(c.token, c.criteria), c.input >= 0);
    }
    ZDataToken token = siblingToken; // matched by kind only: still the input's unit
    // The token starts with no unit and must leave with Fahrenheit, although its source is not the
    // one on input 1.
    mBundle->SyncTokenUnit(token);
    EXPECT_EQ(token.GetUnit(), Fahrenheit);
    token = ZDataToken(); // nothing matches: unchanged
    mBundle->SyncTokenUnit(token);
    EXPECT_EQ(token.GetUnit(), ZData::UnitType::None);
}

// The per-input queries answer from the input's source and set.
TEST_F(ZDataBundleInputsTest, QueriesPassThroughToTheInput) {
    EXPECT_TRUE(mBundle->IsDiscreteData()); // nothing connected
    // Input 0 stays unconnected while input 1 takes a sensor run, input 2 a constant and input 3 a
    // user-entered column. A typed access can then be tried on an input of the wrong kind, where
    // it gives null.
    m2D->ConnectInputToData(1, Temperatures());
    const ZDataToken constant = mRepository->AddExperimentalConstant(QStringLiteral("g"), ZDataValue(9.81), true);
    ASSERT_EQ(mBundle->AddDataInput(constant), 2u);
    auto *column = new ZUserEnteredDataMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                   ZData::DataType::Automatic, ZData::IndependentVariableType::Index,
                                                   false);
    mRepository->_AddDataSource(column);
    ExperimentUID typed;
    // The column gets a set before it is connected, so input 3 has a run to connect to.
    column->CreateUEDDataSet(typed, QStringLiteral("Run 1"));
    ASSERT_EQ(mBundle->AddDataInput(column->GetDataToken()), 3u);

    EXPECT_FALSE(mBundle->IsBundleEmpty());
    EXPECT_TRUE(mBundle->IsInputEmpty(0));
    EXPECT_FALSE(mBundle->IsInputEmpty(1));
    EXPECT_TRUE(mBundle->IsInputDiscreteData(0));
    EXPECT_EQ(mBundle->IsInputDiscreteData(1), Column()->IsDiscreteData());
    EXPECT_EQ(mBundle->IsInputARunTrackedMeasurement(1), Column()->DataSetsTrackRuns());
    EXPECT_EQ(mBundle->GetInputDataInfo(1), static_cast<ZData::IDataInfo *>(mSet));
    EXPECT_EQ(mBundle->GetDataMeasurementAccess(1), mRepository->GetDataMeasurement(mColumn->GetDataSourceID()));
    EXPECT_EQ(mBundle->GetSensorMeasurementAccess(1), dynamic_cast<ZData::ISensorMeasurement *>(Column()));
    EXPECT_EQ(mBundle->GetUserEnteredDataMeasurementAccess(1), nullptr);
    EXPECT_EQ(mBundle->GetUserEnteredDataMeasurementAccess(3),
              static_cast<ZData::IUserEnteredDataMeasurement *>(column));
    EXPECT_EQ(mBundle->GetCalculationMeasurementAccess(3), nullptr);
    // Stops the test on null, because the pointer is used directly below.
    ASSERT_NE(mBundle->GetSingleValueAccess(2), nullptr);
    ZDataValue g;
    mBundle->GetSingleValueAccess(2)->GetDataValue(g);
    EXPECT_EQ(g.GetNumber(), 9.81);
    EXPECT_EQ(mBundle->GetSingleValueAccess(1), nullptr);
    // The constant answers as a single value but not as a data measurement, so the two kinds of
    // access must stay distinct.
    EXPECT_EQ(mBundle->GetDataMeasurementAccess(2), nullptr);
    EXPECT_FALSE(mBundle->IsActivelyCollectingData());
    EXPECT_FALSE(mBundle->IsActivelyReplayingData());
    // The flag is raised on the set with no repository event, which shows that the bundle reads
    // this state from its connected data. It is lowered again so the rest of the test sees an idle
    // run.
    mSet->SetFirstCollectionFlag(true);
    EXPECT_TRUE(mBundle->IsActivelyCollectingData());
    mSet->SetFirstCollectionFlag(false);

    ZNumberFormatter fixed;
    fixed.SetFixedPrecision(3);
    mBundle->SetNumberFormatterForInput(1, fixed);
    EXPECT_FALSE(mBundle->IsInputUsingDefaultFormatter(1));
    EXPECT_EQ(mBundle->GetCurrentNumberFormatterForInput(1).GetFixedPrecision(), 3);
    // While the input has its own three-digit formatter, the default must still be the source's,
    // so that going back to it remains possible.
    EXPECT_EQ(mBundle->GetDefaultNumberFormatterForInput(1).GetFixedPrecision(),
              Column()->GetNumberFormatter().GetFixedPrecision());
    mBundle->SetDefaultNumberFormatterForInput(1);
    EXPECT_TRUE(mBundle->IsInputUsingDefaultFormatter(1));
}

// The bundle mirrors the repository's collection: targets matched to an input give the current
// row, a stop clears them; an information-only bundle keeps its state through it all.
TEST_F(ZDataBundleInputsTest, CollectionStateFollowsTheRepository) {
    m2D->ConnectInputToData(1, Temperatures());
    // A second bundle on the same repository and the same data, so it is offered the same events.
    // Being information-only is the difference under test.
    ZData::IDataBundle *otherInterface = mRepository->CreateDataBundle2D(&mOwner);
    auto *other = static_cast<ZDataBundle2D *>(mRepository->GetIBundleDetailInterface(otherInterface));
    other->ConnectInputToData(1, Temperatures());
    other->SetInformationOnly(true);
    EXPECT_TRUE(other->GetInput(1)->IsInfoOnly());

    const ExperimentUID group = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    // The first mode is the one the bundle reports afterwards. The stop event below carries the
    // same two modes the other way round.
    ZData::DataCollectionEventArgs started(ZData::RecordingMode::Manual, ZData::RecordingMode::None, 1.5, true,
                                           group, false);
    // Raising the event directly tests the bundle's reaction without running a real collection.
    mRepository->DataCollectionStartedEvent.Raise(*mRepository, started);
    EXPECT_EQ(mBundle->GetRecordingMode(), ZData::RecordingMode::Manual);
    EXPECT_EQ(mBundle->GetCollectionGroupID(), group);
    // Index is not connected to this bundle, so the first target matches no input. Both targets
    // are kept, but the current row comes from the temperatures: 7, not 4.
    mRepository->SetManualSamplingTargets({ZDataAddress(mRepository->GetIndexDataToken(), 4),
                                           ZDataAddress(Temperatures(), 7)});
    EXPECT_EQ(mBundle->GetManualSamplingTargets().size(), 2);
    EXPECT_EQ(mBundle->GetCurrentManualSamplingTarget().GetIndex(), 7);

    ZData::DataCollectionEventArgs stopped(ZData::RecordingMode::None, ZData::RecordingMode::Manual, 0.0, false,
                                           group, false);
    mRepository->DataCollectionStoppedEvent.Raise(*mRepository, stopped);
    EXPECT_EQ(mBundle->GetRecordingMode(), ZData::RecordingMode::None);
    EXPECT_TRUE(mBundle->GetCollectionGroupID().IsNull());
    EXPECT_TRUE(mBundle->GetManualSamplingTargets().isEmpty());
    // With the targets cleared there is no current row, which is shown as -1 because 0 would be a
    // valid row.
    EXPECT_EQ(mBundle->GetCurrentManualSamplingTarget().GetIndex(), -1);

    EXPECT_EQ(other->GetRecordingMode(), ZData::RecordingMode::None);
    EXPECT_TRUE(other->GetManualSamplingTargets().isEmpty());
    EXPECT_EQ(other->GetCurrentManualSamplingTarget().GetIndex(), -1);
    // The fixture tracks only mInterface, so this second bundle has to be given back here.
    mRepository->ReleaseBundleInterface(otherInterface);
}

// The diagram draws each bundle, its inputs and every input's chain from the input upstream.
TEST_F(ZDataBundleInputsTest, DiagramLabelsEveryLinkOfEveryInput) {
    // Fahrenheit differs from the base unit, so the converter has a visible label in the chain.
    m2D->ConnectInputToData(0, Temperatures(Fahrenheit));
    // The ranks decide the order in the diagram, which starts at the input and goes upstream, so
    // the highest comes first: 75 (1/q), 60 (+2.5), the unit converter at 50, then 40 (smooth),
    // and finally the data end.
    mBundle->AddAdapter(0, new LabelledAdapter(ZData::DataAdapterType::Smooth, 40, 5));
    mBundle->AddAdapter(0, new LabelledAdapter(ZData::DataAdapterType::Offset, 60, 2.5));
    mBundle->AddAdapter(0, new LabelledAdapter(ZData::DataAdapterType::QuickCalc, 75, 4));
    const ZDataToken constant = mRepository->AddExperimentalConstant(QStringLiteral("g"), ZDataValue(9.81), true);
    m2D->ConnectInputToData(1, constant);

    RecordingScene scene;
    ZDataBundle::ShowBundlesDiagram(&scene, {mInterface}, {0xFF0000u});
    // Labels contain object addresses that change from run to run, so the expected text is built
    // from the same pointers.
    auto hex = [](const void *p) { return QString::number(quintptr(p), 16); };
    struct Row {
        int level, kind, parent;
        QString text;
    };
    const QString run = mSet->GetName();
    // The level is the depth and the parent is a row of this same table. For example, smooth(5) is
    // row 6 and hangs from row 5, the converter. Input 1 is row 8 and goes back to row 1, the
    // bundle, since each input starts a chain of its own.
    const Row expected[] = {
        {0, IDiagramScene::Root, -1, "BundleSet"},
        {1, IDiagramScene::Bundle, 0, "Bundle(0x" + hex(mBundle) + ")\nAligned:Index\nlast index=-1"},
        {2, IDiagramScene::Input, 1, "Input 0(0x" + hex(mBundle->GetInput(0)) + ")"},
        {3, IDiagramScene::Adapter, 2, "1/q"},
        {4, IDiagramScene::Adapter, 3, "+2.5"},
        {5, IDiagramScene::Adapter, 4, "uc °C>°F"},
        {6, IDiagramScene::Adapter, 5, "smooth(5)"},
        {7, IDiagramScene::Adapter, 6,
         run + " (0x" + hex(mBundle->GetInput(0)->GetDataEndAdapter()) + ")\n1/1:3"},
        {2, IDiagramScene::Input, 1, "Input 1(0x" + hex(mBundle->GetInput(1)) + ")"},
        {3, IDiagramScene::Adapter, 8, "uc >"},
        {4, IDiagramScene::Adapter, 9, "Const1"},
    };
    // Must stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(scene.mItems.size(), std::size(expected));
    for (size_t i = 0; i < scene.mItems.size(); ++i) {
        SCOPED_TRACE(i);
        const RecordingScene::Item &item = *scene.mItems[i];
        EXPECT_EQ(item.level, expected[i].level);
        EXPECT_EQ(item.kind, expected[i].kind);
        EXPECT_EQ(item.parent, expected[i].parent);
        EXPECT_EQ(item.text, expected[i].text);
    }
    EXPECT_EQ(scene.mItems[1]->colour, 0xFF0000u);

    RecordingScene one; // a single bundle starts at the top
    mBundle->ShowBundleDiagram(&one, 7);
    ASSERT_FALSE(one.mItems.empty());
    EXPECT_EQ(one.mItems[0]->level, 0);
    EXPECT_EQ(one.mItems[0]->parent, -1);
    EXPECT_EQ(one.mItems[0]->colour, 7u);
    // The BundleSet root is the one item missing: eleven rows for the set, ten for the bundle by
    // itself.
    EXPECT_EQ(one.mItems.size(), scene.mItems.size() - 1);
}

// To see it: ctest -R BundleInputs -V. Two recorded runs of two measurements: a token without a
// set takes the latest run, the other input the best match for it; the time proxy and its
// independent input; a base-unit change followed; the first input as saved.
TEST_F(ZDataBundleInputsTest, BundleInputsDemo) {
    auto *pressure = new TestMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                         ZData::DataSourceType::SensorMeasurement);
    // Celsius here leaves a different base unit, Kelvin, to switch to later in the demo.
    pressure->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, Celsius, true, false);
    mRepository->_AddDataSource(pressure);
    const ExperimentUID run2 = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    mColumn->AddDataSetToList(new ZDataSet(run2, 2u, ZData::DataParameter::DataGroup::Enum(1), false,
                                           ZData::IndependentVariableType::Time, Cache(), Cache(), mColumn));
    // A run's sets share the run's ID across measurements.
    for (unsigned number : {1u, 2u}) {
        // Number 1 takes mRun and number 2 takes run2, so both measurements have sets under the
        // same two IDs and an input on one can be matched with an input on the other.
        pressure->AddDataSetToList(new ZDataSet(number == 1 ? mRun : run2, number,
                                                ZData::DataParameter::DataGroup::Enum(1), false,
                                                ZData::IndependentVariableType::Time, Cache(), Cache(), pressure));
    }
    // Recorded runs are in data group 1.
    mColumn->SetDataGroup(ZData::DataParameter::DataGroup::Enum(1));
    pressure->SetDataGroup(ZData::DataParameter::DataGroup::Enum(1));
    m2D->SetGenericTokenMode(1 | 2);
    // Describes an input even when it is only partly connected: a dash stands for no set and none
    // for no source. The unit is printed as its enum number.
    const auto describe = [this](unsigned input) {
        const ZData::IDataInfo *info = mBundle->GetInputDataInfo(input);
        const ZData::IDataSource *source = m2D->GetDataSourceAccess(input);
        return QStringLiteral("input %1: %2 run %3, unit %4")
            .arg(input)
            .arg(source ? (dynamic_cast<const ZData::IIndependentMeasurement *>(source) ? "time proxy" : "measurement")
                        : "none")
            .arg(info ? QString::number(info->GetDataGroupNumber()) : QStringLiteral("-"))
            .arg(int(m2D->GetCurrentUnitForInput(input)))
            .toStdString();
    };
    // NullSetID leaves the run open, and the bundle must settle on run 2, the later of the two.
    m2D->ConnectInputToData(0, ZDataToken(mColumn->GetDataSourceID(), ZData::NullSetID,
                                          ZData::DataSourceType::SensorMeasurement, Fahrenheit));
    std::cout << "latest set:  " << describe(0) << "\n";
    EXPECT_EQ(mBundle->GetInputDataInfo(0)->GetDataGroupNumber(), 2u);
    // Input 0 is already on run 2, so the match for this input has to be run 2 as well. It is also
    // the second time-aligned input, which brings in the time proxy printed next.
    m2D->ConnectInputToData(1, pressure->GetDataToken());
    std::cout << "best match:  " << describe(1) << "\n";
    EXPECT_EQ(mBundle->GetInputDataInfo(1)->GetDataGroupNumber(), 2u);
    std::cout << "time proxy:  " << (mBundle->HasTimeIndependentMeasurement() ? "yes" : "no")
              << ", independent input on it: "
              << (mBundle->GetIndependentInput() &&
                          mBundle->GetIndependentInput()->GetDataSource() ==
                              static_cast<ZData::IDataSource *>(mBundle->FindIndepedentMeasurementInList(Time))
                      ? "yes"
                      : "no")
              << "\n";
    EXPECT_TRUE(mBundle->HasTimeIndependentMeasurement());
    // The change is made on the source after the connection, with no call to the bundle, so the
    // input has to pick up the new unit by itself.
    pressure->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, InputTest::Kelvin, false, false);
    std::cout << "base now K:  " << describe(1) << "\n";
    EXPECT_EQ(m2D->GetCurrentUnitForInput(1), InputTest::Kelvin);
    QDomDocument document;
    SavedInput(document, 0);
    std::cout << document.toString(2).toStdString();
}

// Locking all inputs holds every input, and every input added later, to its set.
TEST_F(ZDataBundleInputsTest, AllInputsLockAndUnlockTogether) {
    EXPECT_TRUE(mBundle->AreAllInputsUnlocked());
    mBundle->SetLockAllInputs(true);
    EXPECT_FALSE(mBundle->AreAllInputsUnlocked());
    // Added while the lock is on, so it must start in mode 0 like the two inputs that were there
    // before.
    ASSERT_EQ(mBundle->AddDataInput(Temperatures()), 2u);
    for (unsigned input = 0; input < 3; ++input)
        EXPECT_EQ(mBundle->GetLatestDataSetTrackingModeForInput(input), 0) << input;
    // One input can still be given its own mode under the lock, without unlocking the others.
    mBundle->SetLatestDataSetTrackingModeForInput(1, 2);
    EXPECT_EQ(mBundle->GetLatestDataSetTrackingModeForInput(1), 2);
    EXPECT_TRUE(mBundle->IsInputTrackingDataSets(1));
    // Unlocking puts the inputs at mode 3 and overrides the 2 just given to input 1.
    mBundle->SetLockAllInputs(false);
    EXPECT_TRUE(mBundle->AreAllInputsUnlocked());
    EXPECT_EQ(mBundle->GetAllInputsTrackingModeForLatestDataSet(), 3);
    for (unsigned input = 0; input < 3; ++input)
        EXPECT_EQ(mBundle->GetLatestDataSetTrackingModeForInput(input), 3) << input;
    // Mode 1 reaches the inputs together, but it does not count as unlocked.
    mBundle->SetAllInputsTrackingModeForLatestDataSet(1);
    EXPECT_FALSE(mBundle->AreAllInputsUnlocked());
    EXPECT_EQ(mBundle->GetLatestDataSetTrackingModeForInput(2), 1);
    EXPECT_EQ(mBundle->GetLatestDataSetTrackingModeForInput(3), 0); // no such input
}

// A time input connected to a run keeps no date-time offset; a date-time input's conversion to
// relative time is its offset adapter's.
TEST_F(ZDataBundleInputsTest, DateTimeOffsetOnlyOnDateTimeInputs) {
    ASSERT_EQ(mBundle->AddDataInput(Temperatures()), 2u); // the time proxy follows this run
    m2D->ConnectInputToData(0, Temperatures());
    ZDataToken time = mRepository->GetTimeDataToken();
    // Same source and type, but now with mRun named. The test needs an input that is connected to
    // a set, not just to a source, as the assertions below require.
    time = ZDataToken(time.GetDataSourceID(), mRun, time.GetDataSourceType(), ZData::UnitType::None);
    m2D->ConnectInputToData(0, time);
    ZDataInput &timed = *mBundle->GetInput(0);
    ASSERT_TRUE(timed.IsConnectedToData());
    ASSERT_TRUE(timed.GetDataSource()->DataSetsTrackRuns());
    // Puts an offset on a plain time input by hand. The conversion reports its parameter, 12.0,
    // whatever kind of input it sits on.
    mBundle->AddAdapter(0, new LabelledAdapter(ZData::DataAdapterType::DateTimeOffset, 45, 12.0));
    EXPECT_EQ(mBundle->GetDateTimeToRelativeTimeConversion(0), 12.0);
    // The input is on a run and is not date-time, so the check must take the adapter off, and the
    // conversion falls back to 0.
    mBundle->CheckDateTimeOffsetAdapter(timed);
    EXPECT_EQ(timed.FindDataAdapter(ZData::DataAdapterType::DateTimeOffset, true), nullptr);
    EXPECT_EQ(mBundle->GetDateTimeToRelativeTimeConversion(0), 0.0);

    m2D->ConnectInputToData(1, mRepository->GetDateTimeDataToken());
    EXPECT_FALSE(m2D->IsInputConnectedToDateTime(0));
    EXPECT_TRUE(m2D->IsInputConnectedToDateTime(1));
    // The bundle gave the date-time input an offset of its run's start in whole seconds.
    ZDataInput &dated = *mBundle->GetInput(1);
    ASSERT_NE(dated.FindDataAdapter(ZData::DataAdapterType::DateTimeOffset, true), nullptr);
    const ZData::IDataInfo *info = dated.GetDataSetInfo();
    // The division comes before the cast, so a start at 1500 ms counts as 1.0 and not 1.5. An
    // input without a set is expected to have an offset of 0.
    const double seconds = info ? double(info->GetStartTime().MSecsSinceEpoch() / 1000) : 0.0;
    EXPECT_EQ(mBundle->GetDateTimeToRelativeTimeConversion(1), seconds);
}

// A repository reset deletes the proxies with everything else: the bundle forgets them, its inputs
// and independent input are left unconnected, and it still goes cleanly.
TEST_F(ZDataBundleInputsTest, AResetTakesTheProxiesAlong) {
    // One time and one index input give the bundle two proxies of different kinds to lose.
    m2D->ConnectInputToData(0, mRepository->GetTimeDataToken());
    m2D->ConnectInputToData(1, mRepository->GetIndexDataToken());
    ASSERT_TRUE(mBundle->HasTimeIndependentMeasurement());
    ASSERT_NE(mBundle->FindIndepedentMeasurementInList(ZData::IndependentMeasurementType::Index), nullptr);
    mRepository->Reset();
    // The reset deleted the column and its set, so the fixture's pointers are cleared before later
    // code can use them. The bundle itself survives and is queried below.
    mColumn = nullptr;
    mSet = nullptr;
    EXPECT_FALSE(mBundle->HasTimeIndependentMeasurement());
    QList<ZData::IIndependentMeasurement *> proxies;
    mBundle->GetListOfIndependentTypeMeasurements(proxies);
    EXPECT_TRUE(proxies.isEmpty());
    EXPECT_FALSE(m2D->IsInputConnectedToDataSource(0));
    EXPECT_FALSE(m2D->IsInputConnectedToDataSource(1));
    // The independent input stays in place as an object; only its source is gone.
    ASSERT_NE(mBundle->GetIndependentInput(), nullptr);
    EXPECT_EQ(mBundle->GetIndependentInput()->GetDataSource(), nullptr);
}

// Until the converter is an adapter of its own, the input's converter answers the unit-converter
// token: in unit first, out unit second, at the converter's rank.
TEST_F(ZDataBundleInputsTest, TheInputsConverterAnswersTheUnitConverterToken) {
    ZAdapterToken token;
    EXPECT_FALSE(mBundle->QueryAdapterToken(0, ZData::DataAdapterType::UnitConverter, token)); // no source
    m2D->ConnectInputToData(0, Temperatures(Fahrenheit));
    ASSERT_TRUE(mBundle->QueryAdapterToken(0, ZData::DataAdapterType::UnitConverter, token));
    EXPECT_EQ(token.GetAdapterType(), ZData::DataAdapterType::UnitConverter);
    // Rank 50 lies between the 40 and 60 of the adapters in the diagram test, which is why the
    // converter shows up between them there.
    EXPECT_EQ(token.GetRank(), 50);
    // The in unit is the source's base unit and the out unit is the one requested by the token.
    EXPECT_EQ(token.GetParameter1().toInt(), int(Celsius));
    EXPECT_EQ(token.GetParameter2().toInt(), int(Fahrenheit));
}
