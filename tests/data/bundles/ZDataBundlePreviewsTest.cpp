/*
 * Checks how a bundle's inputs respond to what happens around them: a collection starting or
 * stopping, a new data set in a source, a source being replaced, and a change of independent
 * variable. The first tests call the bundle's recording handlers directly with made-up event
 * arguments and then look at the preview adapters, the aligned size and the target of the next
 * keep. The later ones change a measurement, a connection or the repository and read either the
 * bundle's state or the events it raised, collected by small listener classes. Several tables run
 * their cases in sequence on shared data, so the order of their rows matters.
 */
#include "BundleSeriesSupport.h"
#include "data/analysis/CalculatedDataSetsSupport.h"

#include "data/bundles/ZDataBundle2D.h"
#include "data/core/ZRepositoryEventArgs.h"
#include "data/measurements/ZIndependentMeasurement.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"

#include "base/events/ZTwoArgDelegate.h"

#include <QMap>

#include <functional>

using namespace BundleSeries;

namespace {

using Type = ZData::DataAdapterType::Enum;
// Stands for an input without a preview adapter, both in what PreviewOf returns and in the
// expected columns of the tables.
constexpr Type None = ZData::DataAdapterType::None;
constexpr Type Window = ZData::DataAdapterType::PreviewSlidingWindow;
constexpr Type Fixed = ZData::DataAdapterType::PreviewFixedValue;

class ZDataBundlePreviewsTest : public BundleSeriesTest {
protected:
    // Kind 1 is the two-dimensional bundle. The tests use the result without a null check, so the
    // cast has to succeed.
    ZDataBundle2D *Pair() { return dynamic_cast<ZDataBundle2D *>(CreateBundle(1)); }
    // A run the collection under way fills.
    ZDataToken CollectedRun() {
        const ZDataToken run = AddSeries({0, 1, 2}, {5, 6, 7});
        // Relies on AddSeries leaving its set at the end of mSets, so the flag has to be set
        // before another series is added.
        mSets.back()->SetFirstCollectionFlag(true);
        return run;
    }
    // Calls the bundle's handler directly, so this one bundle learns of a start while the
    // repository itself records nothing. The group names the set being collected; the mode given
    // as None is the one before the start, and a stop swaps the two.
    void Start(ZDataBundle &bundle, ZData::RecordingMode::Enum mode, const ExperimentUID &group, double span = 0.0) {
        ZData::DataCollectionEventArgs args(mode, ZData::RecordingMode::None, span, false, group, false);
        bundle.OnRepositoryStartedRecordingData(*mRepository, args);
    }
    static Type PreviewOf(ZDataBundle &bundle, unsigned input) {
        return bundle.GetInput(input)->GetPreviewAdapterType();
    }
    // Looks up the adapter object behind the type, so that tests can compare identity and not just
    // kind. Null when the input has no preview.
    static ZDataAdapter *AdapterOf(ZDataBundle &bundle, unsigned input) {
        const Type type = PreviewOf(bundle, input);
        return type == None ? nullptr : bundle.GetInput(input)->FindDataAdapter(type, true);
    }
};

} // namespace

// Where previews go for each collection, and that a second check of the same collection keeps the
// very adapters in place.
TEST_F(ZDataBundlePreviewsTest, PreviewsFollowTheCollection) {
    const ZDataToken run = CollectedRun(), other = CollectedRun();
    // Two runs were added, the wanted one first, so its set is the last but one.
    ZDataSet *runSet = mSets[mSets.size() - 2];
    // One collection and the preview type expected on each input; x is input 0 and y is input 1.
    struct Case {
        const char *name;
        ZData::RecordingMode::Enum mode;
        bool useSecondRunAsGroup;
        bool usePreviews;
        bool option;
        bool indexOnX; // else time on x
        Type x, y;
    };
    // The collected run gets the window, and an index beside it gets the fixed value. Time on x
    // rules previews out in manual mode unless the option is set, and then both inputs get the
    // window. Collecting into another run, switching previews off, or continuous mode leaves both
    // inputs without one.
    const Case cases[] = {
        {"pre-start, span 0", ZData::RecordingMode::PreStart, false, true, false, true, Fixed, Window},
        {"pre-start, another run", ZData::RecordingMode::PreStart, true, true, false, true, None, None},
        {"pre-start, previews off", ZData::RecordingMode::PreStart, false, false, false, true, None, None},
        {"manual, index", ZData::RecordingMode::Manual, false, true, false, true, Fixed, Window},
        {"manual beside time", ZData::RecordingMode::Manual, false, true, false, false, None, None},
        {"manual beside time, option", ZData::RecordingMode::Manual, false, true, true, false, Window, Window},
        {"continuous", ZData::RecordingMode::Continuous, false, true, false, true, None, None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZDataBundle2D *pair = Pair();
        // Set before the connections and the start, so the start already finds the choices of this
        // case.
        pair->SetUsePreviewAdapters(c.usePreviews);
        pair->SetPreviewOption(c.option);
        pair->ConnectInputToData(1, run);
        pair->ConnectInputToData(0, c.indexOnX ? mRepository->GetIndexDataToken() : mRepository->GetTimeDataToken());
        ASSERT_TRUE(pair->IsInputConnectedToData(0));
        pair->CompleteAlignment();
        // Read afresh because each case appends one row to the same run: 3 rows in the first case,
        // 9 in the seventh.
        const unsigned rows = runSet->GetDataSize();
        ASSERT_EQ(pair->GetAlignedDataSize(), rows);
        // With the second run as group, the pair shows a run that is not the one being collected.
        const ExperimentUID group = c.useSecondRunAsGroup ? other.GetDataSetID() : run.GetDataSetID();
        Start(*pair, c.mode, group);
        // The run has no preview rows: a window over it shows none, and the pair's own passes
        // realign it to that without any change of the run's data, and again after a row is
        // recorded; stopping brings every row back.
        const auto alignsTo = [pair](unsigned size) {
            return ProcessEventsUntil([&] { return pair->GetAlignedDataSize() == size; });
        };
        EXPECT_TRUE(alignsTo(c.y == Window ? 0u : rows)) << pair->GetAlignedDataSize();
        // Continues the run by one row: with 3 rows at x = 0, 1, 2 the new one is at x = 3.
        Append(runSet, {double(rows)}, {double(rows)});
        EXPECT_TRUE(alignsTo(c.y == Window ? 0u : rows + 1)) << pair->GetAlignedDataSize();
        // Looked at only after the row was recorded, so the adapters must also have outlasted new
        // data.
        EXPECT_EQ(PreviewOf(*pair, 0), c.x);
        EXPECT_EQ(PreviewOf(*pair, 1), c.y);
        ZDataAdapter *x = AdapterOf(*pair, 0), *y = AdapterOf(*pair, 1);
        EXPECT_EQ(x != nullptr, c.x != None);
        EXPECT_EQ(y != nullptr, c.y != None);
        if (y) {
            ZAdapterToken token = y->GetAdapterToken();
            // No length was set on this pair, so 25 is the length it starts with.
            EXPECT_EQ(token.GetParameter2().toUInt(), 25u); // the preview length
        }
        Start(*pair, c.mode, group); // checked again: the same objects
        // Pointers are compared, so an adapter replaced by an equal one would fail. Where none is
        // expected both are null, and the second start must not add one.
        EXPECT_EQ(AdapterOf(*pair, 0), x);
        EXPECT_EQ(AdapterOf(*pair, 1), y);
        // Ends the collection: the new mode is None and the case's mode is the one before it, the
        // reverse of Start.
        ZData::DataCollectionEventArgs stop(ZData::RecordingMode::None, c.mode, 0.0, false, ZData::NullUniqueGroupID,
                                            false);
        pair->OnRepositoryStoppedRecordingData(*mRepository, stop);
        EXPECT_EQ(PreviewOf(*pair, 0), None);
        EXPECT_EQ(PreviewOf(*pair, 1), None);
        EXPECT_TRUE(alignsTo(rows + 1)) << pair->GetAlignedDataSize();
    }
}

// In manual collection an entered column shows the value the next keep stores and becomes the
// target of the keep.
TEST_F(ZDataBundlePreviewsTest, ManualEntryBecomesTheSamplingTarget) {
    const ZDataToken run = CollectedRun();
    auto *column = new ZUserEnteredDataMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                   ZData::DataType::Number, ZData::IndependentVariableType::Index, false);
    mRepository->_AddDataSource(column);
    // Filled in by CreateUEDDataSet with the ID of the new set, so the token for the column can be
    // built only after that call.
    ExperimentUID entered;
    column->CreateUEDDataSet(entered, QStringLiteral("Run 1"));
    ZDataBundle2D *pair = Pair();
    pair->ConnectInputToData(0, run);
    pair->ConnectInputToData(1, ZDataToken(column->GetDataSourceID(), entered, ZData::DataSourceType::UserEnteredData,
                                           ZData::UnitType::None));
    // The group is the sensor's run; the entered column gets its fixed value without its own set
    // being named.
    Start(*pair, ZData::RecordingMode::Manual, run.GetDataSetID());
    EXPECT_EQ(PreviewOf(*pair, 0), Window);
    EXPECT_EQ(PreviewOf(*pair, 1), Fixed);
    EXPECT_EQ(pair->GetCurrentManualSamplingTarget().GetDataToken().GetDataSourceID(), column->GetDataSourceID());
    // Nothing has been entered yet, so the next keep goes to the first row.
    EXPECT_EQ(pair->GetCurrentManualSamplingTarget().GetIndex(), 0);
    ZDataValue x, y;
    // The point can be read although no preview row has arrived. Only y is compared: 0 is what the
    // fixed value shows before anything is entered.
    EXPECT_EQ(pair->GetCurrentPreviewPoint(x, y), ZData::DataError::NoError);
    EXPECT_EQ(y.GetNumber(), 0.0);
}

// In manual collection a calculation over values typed in by hand is sampled like its entries: it
// shows a fixed value and becomes the keep's target. One over recorded runs gets the window and
// is no target.
TEST_F(ZDataBundlePreviewsTest, CalculationOverEnteredValuesBecomesTheSamplingTarget) {
    // One kind of dependency for the calculation, with the preview expected on its input and
    // whether the keep is aimed at it.
    struct Case {
        const char *name;
        bool overEnteredValues; // else over a sensor with two recorded runs
        Type preview;
        bool target;
    };
    const Case cases[] = {
        {"over entered values", true, Fixed, true},
        {"over recorded runs", false, Window, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ZDataToken run = CollectedRun();
        ExperimentUID dependency;
        if (c.overEnteredValues) {
            ZData::IUserEnteredDataMeasurement *entered =
                mRepository->AddUserEnteredData(QStringLiteral("Entries"), ZData::DataType::Number, false);
            ASSERT_NE(entered, nullptr);
            ExperimentUID table;
            entered->CreateUEDDataSet(table, QStringLiteral("Table 1"), 1);
            // The ID is reached through another interface of the same object, hence the cast
            // across.
            dependency = dynamic_cast<ZData::IDataMeasurement *>(entered)->GetDataSourceID();
        } else {
            RunColumn sensor(*mRepository);
            sensor.AddRun(NewSetID(), 1, {1, 2, 3});
            sensor.AddRun(NewSetID(), 2, {4, 5, 6});
            // Only the ID is carried out of this branch; the calculation is told of its dependency
            // by ID in either case.
            dependency = sensor.ID();
        }
        auto *calculation =
            dynamic_cast<ZCalculationMeasurement *>(mRepository->CreateCalculationMeasurement(QStringLiteral("Calc")));
        ASSERT_NE(calculation, nullptr);
        mRepository->AddDataSource(calculation);
        // Lives on the stack and is handed over by address, so it has to be taken from the
        // calculation again before this round of the loop ends.
        TwiceplusOneExpression expression;
        expression.mDependencies = {DependencyOn(dependency)};
        calculation->SetCalculationExpression(&expression, false, false);
        // Run once the expression is in place; the single dependency given above must then be
        // found.
        calculation->AnalyzeExpressionDependencies();
        ASSERT_EQ(calculation->GetDependencies().size(), 1);
        const ExperimentUID computed = NewSetID();
        // Gives the calculation a set of its own under a fresh ID, so that an input can be
        // connected to it like a run.
        calculation->CreateDataSet(computed, 1, ZData::DataParameter::DataGroup::Enum(1), 0, 0.0, false);
        ASSERT_NE(calculation->GetDataSet(computed), nullptr);

        ZDataBundle2D *pair = Pair();
        pair->ConnectInputToData(0, run);
        pair->ConnectInputToData(1, ZDataToken(calculation->GetDataSourceID(), computed,
                                               ZData::DataSourceType::Calculation, ZData::UnitType::None));
        ASSERT_TRUE(pair->IsInputConnectedToData(1));
        // The group is the run on input 0, not the calculation's set, so what happens to input 1
        // must follow from what the calculation depends on.
        Start(*pair, ZData::RecordingMode::Manual, run.GetDataSetID());
        EXPECT_EQ(PreviewOf(*pair, 0), Window);
        EXPECT_EQ(PreviewOf(*pair, 1), c.preview);
        const ZDataAddress target = pair->GetCurrentManualSamplingTarget();
        // Compares the outcome with the expected flag, so one line covers both cases: the
        // calculation is the target, or it is not.
        EXPECT_EQ(target.GetDataToken().GetDataSourceID() == calculation->GetDataSourceID(), c.target);
        if (c.target) {
            EXPECT_EQ(target.GetDataToken().GetDataSetID(), computed);
            EXPECT_EQ(target.GetIndex(), 0);
            // The fixed value is what the preview point shows for the calculation.
            ZDataValue x, y;
            EXPECT_EQ(pair->GetCurrentPreviewPoint(x, y), ZData::DataError::NoError);
            EXPECT_EQ(y.GetNumber(), 0.0);
            // A stored 0 would have the same number; the attribute marks this one as a preview.
            EXPECT_TRUE(y.HasAttributes(ZData::DataValueAttribute::Preview));
        }
        // The inputs let go of the calculation first, and then the calculation lets go of the
        // expression, before the expression is destroyed at the end of this round.
        for (unsigned input = 0; input < pair->GetNumberOfInputs(); ++input)
            pair->DisconnectInputFromData(input);
        calculation->SetCalculationExpression(nullptr, false, false);
    }
}

namespace {

// Logs the tracked-new-data-set events of a bundle.
class TrackedLog : public ZEventHandlerHost {
public:
    explicit TrackedLog(ZData::IDataBundle &bundle) {
        bundle.InputTrackedNewDataSet.AddDelegate(
            ZTwoArgDelegate<TrackedLog, TrackedLog, ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &>(
                this, &TrackedLog::On));
    }
    int mCount = 0;

private:
    void On(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &) { ++mCount; }
};

} // namespace

// Which new sets an input moves to: runs when it follows the latest (modes 1 and 3), sets of
// groups 2 and 3 only while it shows no data yet, nothing else; a bundle following calibration
// runs only moves to those and nothing else.
TEST_F(ZDataBundlePreviewsTest, NewSetsFollowedByGroupAndTrackingMode) {
    // The group of the new set, the input's tracking mode, and whether the input is expected to
    // move to that set.
    struct Case {
        const char *name;
        int group;
        int mode;
        bool withData; // the input shows a run before the new set comes
        bool follows;
        bool calibrationOnly = false;
    };
    constexpr int Calibration = 0x600;
    // Each group appears beside a case that differs in little, so the deciding condition stands
    // out. Group 2 moves only an input without data, and not even that one when the bundle follows
    // calibration runs only. That setting does not override the mode either: with mode 0 a
    // calibration run is still not followed.
    const Case cases[] = {
        {"run, latest", 1, 3, true, true},
        {"run, mode 1", 1, 1, true, true},
        {"run, locked", 1, 0, true, false},
        {"run, mode 2", 1, 2, true, false},
        {"group 2 beside data", 2, 3, true, false},
        {"group 2 without data", 2, 3, false, true},
        {"group 3 without data", 3, 3, false, true},
        {"group 5 without data", 5, 3, false, false},
        {"calibration run, all runs followed", Calibration, 3, true, false},
        {"calibration run, calibration only", Calibration, 3, true, true, true},
        {"calibration run, calibration only, mode 1", Calibration, 1, true, true, true},
        {"calibration run, calibration only, locked", Calibration, 0, true, false, true},
        {"run, calibration only", 1, 3, true, false, true},
        {"group 2 without data, calibration only", 2, 3, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ZDataToken first = AddSeries(c.withData ? QVector<double>{0, 1} : QVector<double>{},
                                           c.withData ? QVector<double>{5, 6} : QVector<double>{});
        auto *column = dynamic_cast<ZDataMeasurement *>(mRepository->GetDataSource(first.GetDataSourceID()));
        ASSERT_NE(column, nullptr);
        // The deleted set was the last one added, so popping the end of mSets keeps the list from
        // holding on to it.
        if (!c.withData) { // a source whose only run is gone: connected, no data
            column->DeleteDataSet(first.GetDataSetID(), false, ZData::DeleteRunReason::Enum(0));
            mSets.pop_back();
        }
        ZDataBundle2D *pair = Pair();
        // Set before the connection, yet the assertions below still find the existing run
        // connected: the setting limits which new sets are followed, not what can be connected.
        pair->RespondToNewCalibrationRunsOnly(c.calibrationOnly);
        TrackedLog log(*pair);
        // The null set ID names the source alone. The input then shows the run that is there, or
        // stays connected to the source without data.
        pair->ConnectInputToData(1, ZDataToken(first.GetDataSourceID(), ZData::NullSetID, first.GetDataSourceType(),
                                               ZData::UnitType::None));
        ASSERT_TRUE(pair->IsInputConnectedToDataSource(1));
        ASSERT_EQ(pair->IsInputConnectedToData(1), c.withData);
        // Set after the connection and before the new set is added, so it decides nothing but the
        // move that is being checked.
        pair->GetInput(1)->SetDataSetTrackingMode(c.mode);
        const ExperimentUID before = pair->GetDataTokenForInput(1).GetDataSetID();

        const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        // The caches are empty: an input moves to a new set before any row is in it.
        auto *set = new ZDataSet(id, 2u, ZData::DataParameter::DataGroup::Enum(c.group), false,
                                 ZData::IndependentVariableType::Time, Cache(), Cache(), column);
        // Adding the set is what triggers the move. The token is read straight afterwards without
        // processing events, so the move has to happen within this call.
        column->AddDataSetToList(set);
        EXPECT_EQ(pair->GetDataTokenForInput(1).GetDataSetID(), c.follows ? id : before);
        // The log has been listening since before the connection, so a count of 1 also shows that
        // connecting is not reported as tracking.
        EXPECT_EQ(log.mCount, c.follows ? 1 : 0);
    }
}

namespace {

// Logs what a bundle says of its inputs' sources and sets, naming sources and sets by the keys
// the test gives them ("-" for none).
class ConnectionLog : public ZEventHandlerHost {
public:
    explicit ConnectionLog(ZData::IDataBundle &bundle) {
        using Bundle = ZData::IDataBundle &;
        bundle.InputDataSourceChanged.AddDelegate(
            ZTwoArgDelegate<ConnectionLog, ConnectionLog, Bundle, ZData::ZInputDataSourceChangedEventArgs &>(
                this, &ConnectionLog::OnSource));
        bundle.InputDataSetChanged.AddDelegate(
            ZTwoArgDelegate<ConnectionLog, ConnectionLog, Bundle, ZData::ZInputDataSetChangedEventArgs &>(
                this, &ConnectionLog::OnSet));
        bundle.InputDataSourceReplaced.AddDelegate(
            ZTwoArgDelegate<ConnectionLog, ConnectionLog, Bundle, ZData::ZInputDataSourceReplacedEventArgs &>(
                this, &ConnectionLog::OnReplaced));
    }
    // Hands over the log and empties it, so that each step sees only its own events.
    QStringList Take() { return std::exchange(mLog, {}); }
    // To be filled before the first event: an ID that is missing here is logged as "?" and fails
    // the comparison.
    QMap<ExperimentUID, QString> mNames;

private:
    QString Name(const ExperimentUID &id) const { return id.IsNull() ? QStringLiteral("-") : mNames.value(id, "?"); }
    // The overloads for a source and for a set's information let a null pointer read as "-", just
    // as a null ID does.
    QString Name(const ZData::IDataSource *source) const {
        return source ? Name(source->GetDataSourceID()) : QStringLiteral("-");
    }
    QString Name(ZData::IDataInfo *info) const { return info ? Name(info->GetDataSetID()) : QStringLiteral("-"); }
    void OnSource(ZData::IDataBundle &, ZData::ZInputDataSourceChangedEventArgs &a) {
        mLog << QStringLiteral("source %1: %2>%3")
                    .arg(QString::number(a.GetInputIndex()), Name(a.GetOldDataSource()), Name(a.GetNewDataSource()));
    }
    void OnSet(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &a) {
        // The set ID in brackets comes from the event itself and not from the new information, so
        // the two can be checked against each other. On a disconnection both are "-".
        mLog << QStringLiteral("set %1: %2>%3 (%4)")
                    .arg(QString::number(a.GetInputIndex()), Name(a.GetOldDataInfo()), Name(a.GetNewDataInfo()),
                         Name(a.GetDataSetID()));
    }
    void OnReplaced(ZData::IDataBundle &, ZData::ZInputDataSourceReplacedEventArgs &a) {
        // This event carries IDs, not source pointers, and tells whether the replacement undoes an
        // earlier one.
        mLog << QStringLiteral("replaced %1: %2>%3%4")
                    .arg(QString::number(a.GetInputIndex()), Name(a.GetOldDataSourceID()),
                         Name(a.GetNewDataSourceID()), a.IsFromRecovery() ? " undoing" : "");
    }
    QStringList mLog;
};

// Agrees to any replacement, so the replacement steps of the test do not depend on what the base
// owner would answer.
class Consenting : public BundleSeries::Owner {
public:
    bool AcceptsDataSourceReplacement(const ExperimentUID &, const ExperimentUID &, bool) override { return true; }
};

} // namespace

// Every connection of an input that changes its source or its set is reported once, source
// first: a change of source as such, a replacement as a replacement (never as a change), however
// the connection came about; a connection that changes nothing says nothing.
TEST_F(ZDataBundlePreviewsTest, InputsReportChangedSourcesAndSets) {
    // A with runs a1 and a2; B, measuring the same kind, recorded in run a2 as well.
    const ZDataToken a = AddSeries({0, 1}, {5, 6});
    auto *column = dynamic_cast<ZDataMeasurement *>(mRepository->GetDataSource(a.GetDataSourceID()));
    ASSERT_NE(column, nullptr);
    // One ID for two sets, one in A and one in B: data recorded in the same run share their set ID
    // across sources.
    const ExperimentUID a2 = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    column->AddDataSetToList(new ZDataSet(a2, 2u, ZData::DataParameter::DataGroup::Enum(2), false,
                                          ZData::IndependentVariableType::Time, Cache(), Cache(), column));
    auto *other = new TestMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                      ZData::DataSourceType::SensorMeasurement);
    other->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, InputTest::Celsius, true, false);
    mRepository->_AddDataSource(other);
    other->AddDataSetToList(new ZDataSet(a2, 1u, ZData::DataParameter::DataGroup::Enum(1), false,
                                         ZData::IndependentVariableType::Time, Cache(), Cache(), other));
    const ZDataToken b(other->GetDataSourceID(), a2, ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None);
    const ZDataToken aOnA2(a.GetDataSourceID(), a2, ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None);

    Consenting consenting;
    // Made here and not by the fixture's helper because the bundle needs the consenting owner.
    ZData::IDataBundle *made = mRepository->CreateDataBundle2D(&consenting);
    auto *pair = static_cast<ZDataBundle *>(mRepository->GetIBundleDetailInterface(made));
    ASSERT_NE(pair, nullptr);
    mBundles.push_back(pair);
    ConnectionLog log(*made);
    // Given before the first connection, since the names are looked up at the moment an event is
    // logged.
    log.mNames = {{a.GetDataSourceID(), "A"}, {a.GetDataSetID(), "a1"}, {a2, "a2"}, {b.GetDataSourceID(), "B"}};

    struct Step {
        const char *name;
        std::function<void()> act;
        QStringList events;
    };
    // Each step starts from the state the last one left, so the order is fixed. "->A" reads as
    // "-", none, followed by ">A". Moving from A to B logs "a2>a2" because the ID stays while the
    // data belongs to another source, which still counts as a change of set. Input 0 is connected
    // only after both replacements, so these concern input 1 alone.
    const Step steps[] = {
        {"first connection", [&] { pair->ConnectInputToData(1, a); }, {"source 1: ->A", "set 1: ->a1 (a1)"}},
        {"the same again", [&] { pair->ConnectInputToData(1, a); }, {}},
        {"another set", [&] { pair->ChangeInputDataConnection(1, a2); }, {"set 1: a1>a2 (a2)"}},
        {"another source", [&] { pair->ConnectInputToData(1, b); }, {"source 1: A>B", "set 1: a2>a2 (a2)"}},
        {"replaced", [&] { mRepository->ReplaceDataSource(b.GetDataSourceID(), a.GetDataSourceID(), false); },
         {"replaced 1: B>A", "set 1: a2>a2 (a2)"}},
        {"replacement undone", [&] { mRepository->ReplaceDataSource(a.GetDataSourceID(), b.GetDataSourceID(), true); },
         {"replaced 1: A>B undoing", "set 1: a2>a2 (a2)"}},
        {"input 0", [&] { pair->ConnectInputToData(0, aOnA2); }, {"source 0: ->A", "set 0: ->a2 (a2)"}},
        {"disconnected", [&] { pair->DisconnectInputFromData(1); }, {"source 1: B>-", "set 1: a2>- (-)"}},
        {"disconnected again", [&] { pair->DisconnectInputFromData(1); }, {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Compared right after the step without processing events, so the reports must come from
        // within the call, and in this order.
        EXPECT_EQ(log.Take(), step.events);
    }
}

// A measurement whose runs are now recorded against another independent variable moves the
// input's association from the bundle's proxy of the old kind to the proxy of the new one; an
// information-only bundle's proxies keep theirs.
TEST_F(ZDataBundlePreviewsTest, IndependentTypeChangeMovesTheAssociation) {
    auto *column = new TestMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                       ZData::DataSourceType::SensorMeasurement);
    column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, InputTest::Celsius, true, false);
    mRepository->_AddDataSource(column);
    const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    // The run is recorded against wavelength and stays so to the end; the events below only
    // announce a change.
    auto *spectrum = new ZDataSet(run, 1u, ZData::DataParameter::DataGroup::Enum(1), false,
                                  ZData::IndependentVariableType::Wavelength, Cache(), Cache(), column);
    column->AddDataSetToList(spectrum);
    Append(spectrum, {400, 500, 600}, {1, 2, 3});

    ZDataBundle *pair = Pair();
    // Both proxies exist before the input is connected, so it is the connection that puts the
    // token with the wavelength proxy and not with the time one.
    auto *time = dynamic_cast<ZIndependentMeasurement *>(
        pair->CreateIndependentMeasurement(ZData::IndependentMeasurementType::Time));
    auto *wavelength = dynamic_cast<ZIndependentMeasurement *>(
        pair->CreateIndependentMeasurement(ZData::IndependentMeasurementType::Wavelength));
    ASSERT_NE(time, nullptr);
    ASSERT_NE(wavelength, nullptr);
    const ZDataToken token(column->GetDataSourceID(), run, ZData::DataSourceType::SensorMeasurement,
                           ZData::UnitType::None);
    pair->ConnectInputToData(1, token);
    ASSERT_TRUE(pair->IsInputConnectedToData(1));
    ASSERT_TRUE(wavelength->HasAssociation(token));
    ASSERT_FALSE(time->HasAssociation(token));

    using Var = ZData::IndependentVariableType::Enum;
    // The change announced, and whether the wavelength proxy should hold the token once it has
    // been handled.
    struct Step {
        const char *name;
        Var from, to;
        bool informationOnly;
        bool wavelengthHas;
    };
    constexpr Var Time = ZData::IndependentVariableType::Time;
    constexpr Var Index = ZData::IndependentVariableType::Index;
    constexpr Var Wavelength = ZData::IndependentVariableType::Wavelength;
    // The steps build on one another. Index to Time concerns neither holder, so the wavelength
    // proxy keeps the token. Wavelength to Time takes it away, Index to Index does not bring it
    // back, and Time to Wavelength does. The last step repeats the second one on an
    // information-only bundle, and this time the token stays.
    const Step steps[] = {
        {"another kind changed", Index, Time, false, true},
        {"from wavelength", Wavelength, Time, false, false},
        {"unchanged type keeps none", Index, Index, false, false},
        {"back to wavelength", Time, Wavelength, false, true},
        {"information only", Wavelength, Time, true, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Set anew before each event, since it decides whether the bundle acts on that event at
        // all.
        pair->SetInformationOnly(step.informationOnly);
        ZData::ZIndependentVariableTypeChangedEventArgs args(step.from, step.to);
        // Raised by hand on the measurement, with the old and the new type given by the step, so
        // the bundle's response can be seen without recording anything again.
        column->IndependentVariableTypeChangedEvent.Raise(*column, args);
        EXPECT_EQ(wavelength->HasAssociation(token), step.wavelengthHas);
        // The run is one of wavelengths: the time proxy never takes it.
        EXPECT_FALSE(time->HasAssociation(token));
    }
}
