/*
 * Connects pairs of series to a two-input bundle and checks what it reads, connects by itself,
 * copies, shifts and saves. Input 0 is x and input 1 is y. Most tests connect one or both inputs
 * by token and complete the alignment before reading rows. Where the bundle has to pick the second
 * input itself, a measurement with a settable natural variable steers that choice through
 * ConnectToNaturalIndependent. Snapshots and offsets are then checked on the measurement and run
 * behind y, and saved settings are read by Python as well as reopened.
 */
#include "BundleSeriesSupport.h"

#include "data/bundles/ZDataBundle2D.h"
#include "data/bundles/ZInterpolationController.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZStringValue.h"

#include "base/PythonRunner.h"

#include <QDomDocument>

using namespace BundleSeries;

namespace {

// A measurement that says what its data is naturally recorded against.
class NaturalMeasurement : public TestMeasurement {
public:
    using TestMeasurement::TestMeasurement;
    // Both overloads give the same answer, whichever run is asked about. The enum is the return
    // value and the measurement it may refer to goes out through id.
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(ExperimentUID &id) const override {
        id = mNaturalID;
        return mNatural;
    }
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID &,
                                                                           ExperimentUID &id) const override {
        id = mNaturalID;
        return mNatural;
    }
    // 0 names no natural variable, so an input connected to such a measurement leaves the other
    // one open.
    ZData::IndependentVariableType::Enum mNatural = ZData::IndependentVariableType::Enum(0);
    ExperimentUID mNaturalID;
};

QVector<double> Numbers(const QVector<ZDataValue> &values) {
    // An empty value becomes NaN, which equals nothing, itself included. A gap in a list that
    // should hold numbers therefore makes the comparison fail.
    QVector<double> out;
    for (const ZDataValue &value : values)
        out << (value.IsEmpty() ? std::nan("") : value.GetNumber());
    return out;
}

class ZDataBundle2DPointsTest : public BundleSeriesTest {
protected:
    // Null when the created bundle is of another type.
    ZDataBundle2D *Pair() { return dynamic_cast<ZDataBundle2D *>(CreateBundle(1)); }
    // A run of (times, values) in a measurement recorded against what natural names.
    // The series' first measurement holds the same run (mTwin).
    NaturalMeasurement *AddNatural(ZDataToken &token, int natural, const QVector<double> &times,
                                   const QVector<double> &values) {
        token = AddSeries(times, values);
        // Overwritten by each call, so a test that needs the twin of a run has to read it before
        // adding the next one.
        mTwin = token.GetDataSourceID();
        // Counted up before use: the first run gets number 101 and the name Run 101.
        const unsigned number = ++mRunNumber;
        QVariant numberValue(number), name(QStringLiteral("Run %1").arg(number));
        ZDataParameterManager::Instance()->_SetRunParameterValue(token.GetDataSetID(), ZData::DataParameter::RunNumber,
                                                                 numberValue, true);
        ZDataParameterManager::Instance()->_SetRunParameterValue(token.GetDataSetID(), ZData::DataParameter::RunName,
                                                                 name, true);
        // Swap the series' measurement for one that names its natural variable, same run.
        auto *column = new NaturalMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                              ZData::DataSourceType::SensorMeasurement);
        column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, InputTest::Celsius, true, false);
        column->mNatural = ZData::IndependentVariableType::Enum(natural);
        mRepository->_AddDataSource(column);
        // The new set carries the run ID of the series, so the series' measurement and this one
        // both hold that run. A token selects between them by its source ID alone.
        auto *set = new ZDataSet(token.GetDataSetID(), number, ZData::DataParameter::DataGroup::Enum(1), false,
                                 ZData::IndependentVariableType::Time, Cache(), Cache(), column);
        column->AddDataSetToList(set);
        Append(set, times, values);
        mSets.push_back(set);
        // The caller's token now points to the new measurement, while its run ID stays that of the
        // series.
        token = ZDataToken(column->GetDataSourceID(), token.GetDataSetID(), ZData::DataSourceType::SensorMeasurement,
                           ZData::UnitType::None);
        return column;
    }
    ExperimentUID mTwin;
    unsigned mRunNumber = 100;
};

} // namespace

// Pairs of inputs of different lengths: the smaller decides, a failing y read is a gap, and
// requests outside the rows are refused without touching anything.
TEST_F(ZDataBundle2DPointsTest, PointsAndRangesReadThePairUpToTheShorterInput) {
    const QVector<double> t10{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, v10{10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    const QVector<double> t6{0, 1, 2, 3, 4, 5}, v6{-1, -2, -3, -4, -5, -6};
    ZDataBundle2D *pair = Pair();
    ASSERT_NE(pair, nullptr);
    // Row i of x is paired with row i of y. x holds 10 + i and y holds -(i + 1), so each number
    // read shows which input and which row it came from.
    pair->SetAlignmentMode(ZData::ZAlignmentMode::Index);
    pair->SetAlignedLengthMode(0);
    pair->ConnectInputToData(0, AddSeries(t10, v10));
    pair->ConnectInputToData(1, AddSeries(t6, v6));
    pair->CompleteAlignment();
    ASSERT_EQ(pair->GetDataSizeForInput(0), 10u);
    ASSERT_EQ(pair->GetDataSizeForInput(1), 6u);
    // The smaller of 10 and 6, although each input still reports its own size.
    EXPECT_EQ(pair->GetAlignedNonPreviewDataSize(), 6u);

    // x reads and y does not: still a point, y empty (renderers draw a gap).
    ZDataValue x, y(99.0);
    // Row 8 exists in x, where it holds 18, but y ends at row 5. The 99 that y came in with must
    // be cleared, or it would be taken for a reading.
    EXPECT_EQ(pair->GetDataPoint(8, x, y), ZData::DataError::NoError);
    EXPECT_EQ(x.GetNumber(), 18.0);
    EXPECT_TRUE(y.IsEmpty());
    // Neither reads: y's error.
    EXPECT_EQ(pair->GetDataPoint(10, x, y), ZData::DataError::InvalidIndex);
    ZStringValue xText, yText;
    EXPECT_EQ(pair->GetDataPoint(2, xText, yText), ZData::DataError::NoError);
    EXPECT_EQ(pair->GetDataPoint(2, x, y), ZData::DataError::NoError);
    EXPECT_EQ(std::make_pair(x.GetNumber(), y.GetNumber()), std::make_pair(12.0, -3.0));

    struct Case {
        unsigned start, count;
        ZData::DataError::Enum result;
        unsigned delivered;
        QVector<double> xs, ys;
    };
    // The rows delivered are the smaller of the count and 6 minus the start, so 4 with 100 gives
    // 2. For 5 with 0xFFFFFFFF a 32-bit sum would wrap to 4 and hide the one row left. A count of
    // 0 at a valid start succeeds with nothing, while a start of 6 is an error.
    const Case cases[] = {
        {0, 6, ZData::DataError::NoError, 6, {10, 11, 12, 13, 14, 15}, {-1, -2, -3, -4, -5, -6}},
        {4, 100, ZData::DataError::NoError, 2, {14, 15}, {-5, -6}},         // clipped in both lists
        {5, 0xFFFFFFFFu, ZData::DataError::NoError, 1, {15}, {-6}},         // no wrap past 2^32
        {6, 1, ZData::DataError::InvalidIndex, 0, {}, {}},                 // start at the smaller size
        {0xFFFFFFFFu, 2, ZData::DataError::InvalidIndex, 0, {}, {}},
        {3, 0, ZData::DataError::NoError, 0, {}, {}},
    };
    for (const Case &c : cases) {
        unsigned count = c.count;
        // Each list comes in with one element that must not survive: after a refusal both lists
        // are expected empty and the count 0, and after a success they hold just the rows read.
        QVector<ZDataValue> xs{ZDataValue(1.0)}, ys{ZDataValue(2.0)};
        EXPECT_EQ(pair->GetDataPointRangeAtIndex(c.start, count, xs, ys), c.result) << c.start;
        EXPECT_EQ(count, c.delivered) << c.start;
        EXPECT_EQ(Numbers(xs), c.xs) << c.start;
        EXPECT_EQ(Numbers(ys), c.ys) << c.start;
    }

    // The current point is the last aligned row; an interpolation request for no input asks nothing.
    EXPECT_EQ(pair->GetCurrentDataPoint(x, y), ZData::DataError::NoError);
    // Input 2 does not exist, so no controller may be created. The request for input 1 that
    // follows does create it.
    pair->RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Linear, ZDataValue(1.0), 2);
    EXPECT_EQ(pair->GetInterpolationController(), nullptr);
    pair->RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Linear, ZDataValue(1.0), 1);
    EXPECT_NE(pair->GetInterpolationController(), nullptr);
    // Outside manual and pre-start collection there is no preview point.
    x = ZDataValue(1.0);
    y = ZDataValue(2.0);
    // Both values are set beforehand to show that the failing call empties them.
    EXPECT_EQ(pair->GetCurrentPreviewPoint(x, y), ZData::DataError::ValueNotFound);
    EXPECT_TRUE(x.IsEmpty() && y.IsEmpty());
}

// With nothing connected, completing the alignment must leave no task waiting, a size of 0 and no
// current point.
TEST_F(ZDataBundle2DPointsTest, CompletingAnEmptyPairQueuesNothing) {
    ZDataBundle2D *pair = Pair();
    ASSERT_NE(pair, nullptr);
    pair->CompleteAlignment();
    EXPECT_EQ(pair->GetNumberOfAligningTasks(), 0);
    EXPECT_EQ(pair->GetAlignedDataSize(), 0u);
    ZDataValue x, y;
    EXPECT_NE(pair->GetCurrentDataPoint(x, y), ZData::DataError::NoError);
}

// What the open input is connected to for each natural variable of the other.
TEST_F(ZDataBundle2DPointsTest, TheOpenInputTakesTheOthersNaturalIndependent) {
    const QVector<double> t{0, 1, 2}, v{5, 6, 7};
    ZDataToken other;
    // Stands apart from the pairs below as the measurement that others name as their natural
    // variable. It holds one run, and that is not the run connected in the loop.
    NaturalMeasurement *named = AddNatural(other, 0, t, v);
    QList<ExperimentUID> namedSets;
    named->GetDataSetIDList(namedSets, ZData::DataSetFilter::Ordinary);
    ASSERT_FALSE(namedSets.isEmpty());

    struct Case {
        int natural;
        bool connectX; // the connected input is x rather than y
        int result;
        ZData::DataSourceType::Enum type; // of the open input afterwards
        int set; // 0 none, 1 the connected run, 2 index set, 3 the named one's first set, -1 not checked
    };
    // The result is the index of the input that got connected, or -1 when none was. Kinds 4 and 5
    // both lead to a named measurement: in case 4 it does not hold the connected run, so its first
    // run is taken; in case 5 it does, and that same run is used.
    const Case cases[] = {
        {1, false, 0, ZData::DataSourceType::Time, 1},
        {2, false, 0, ZData::DataSourceType::Index, 2},
        {2, true, 1, ZData::DataSourceType::Index, 2},
        {3, false, -1, ZData::DataSourceType::Enum(0), 0},
        {4, false, 0, ZData::DataSourceType::SensorMeasurement, 3},
        {5, false, 0, ZData::DataSourceType::SensorMeasurement, 1},
        {6, false, 0, ZData::DataSourceType::Wavelength, -1}, // runs of spectra only: end to end
        {7, false, -1, ZData::DataSourceType::Enum(0), 0},
        {0, false, -1, ZData::DataSourceType::Enum(0), 0},
    };
    for (const Case &c : cases) {
        ZDataToken token;
        NaturalMeasurement *column = AddNatural(token, c.natural, t, v);
        // Kind 5 needs a measurement that holds the connected run. That is the twin, which the
        // AddNatural call just above has set.
        column->mNaturalID = c.natural == 5 ? mTwin : named->GetDataSourceID();
        ZDataBundle2D *pair = Pair();
        // Of inputs 0 and 1, the one not connected. Whenever the call succeeds, its result equals
        // this index.
        const unsigned connected = c.connectX ? 0 : 1, open = 1 - connected;
        pair->ConnectInputToData(connected, token);
        ASSERT_TRUE(pair->IsInputConnectedToData(connected)) << c.natural;
        EXPECT_EQ(pair->ConnectToNaturalIndependent(), c.result) << c.natural;
        EXPECT_EQ(pair->GetSourceTypeOfInput(open), c.type) << c.natural;
        const ExperimentUID set = pair->GetDataTokenForInput(open).GetDataSetID();
        switch (c.set) {
        case 0: EXPECT_EQ(set, ZData::NullSetID) << c.natural; break;
        case 1: EXPECT_EQ(set, token.GetDataSetID()) << c.natural; break;
        case 2: EXPECT_EQ(set, ZData::IndexSetID) << c.natural; break;
        case 3: EXPECT_EQ(set, namedSets.first()) << c.natural; break;
        }
        // Both connected now (or still one open): nothing more happens either way.
        if (c.result >= 0) {
            // A second call finds no open input and must report -1 instead of connecting anything
            // again.
            EXPECT_EQ(pair->ConnectToNaturalIndependent(), -1);
        }
    }
    EXPECT_EQ(Pair()->ConnectToNaturalIndependent(), -1); // neither connected
}

// Time on x: the y run is copied into a snapshot run named once, with the run's own name kept
// whole; a pair of shared independents copies nothing.
TEST_F(ZDataBundle2DPointsTest, SnapshotsCopyTheRunsThatAreNotShared) {
    const QVector<double> t{0, 0.5, 1, 1.5}, v{3, 1, 4, 1};
    ZDataToken token;
    NaturalMeasurement *column = AddNatural(token, 1, t, v);
    // The run name contains a place marker itself. If the name were filled into the pattern first
    // and the number afterwards, the %2 in the name would be replaced as well.
    column->GetDataSet(token.GetDataSetID())->SetName(QStringLiteral("A%2"));
    ZDataBundle2D *pair = Pair();
    pair->ConnectInputToData(1, token);
    ASSERT_EQ(pair->ConnectToNaturalIndependent(), 0);
    pair->CompleteAlignment();
    ASSERT_EQ(pair->GetAlignedDataSize(), 4u);

    // Two rounds with the same pattern show the number going up: the copies are called A%2 snap 1
    // and A%2 snap 2.
    for (int round = 1; round <= 2; ++round) {
        ExperimentUID id;
        ASSERT_EQ(pair->SnapshotData(id, 7, QStringLiteral("%1 snap %2")), ZData::DataError::NoError);
        ASSERT_FALSE(id.IsNull());
        // The copy is a further run of the same measurement as the original, found under the ID
        // that SnapshotData returned.
        ZDataSet *copy = column->GetDataSet(id);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetName(), QStringLiteral("A%2 snap %1").arg(round));
        EXPECT_EQ(copy->GetDataGroup(), ZData::DataParameter::DataGroup::Enum(9));
        EXPECT_EQ(copy->GetDataGroupNumber(), 7u);
        QVector<ZDataValue> values, times;
        unsigned count = 4;
        ASSERT_EQ(copy->GetDataRangeAtIndex(0, count, values), ZData::DataError::NoError);
        // The count was both request and answer in the read before, so it is set again.
        count = 4;
        ASSERT_EQ(copy->GetIndependentDataRangeAtIndex(0, count, times), ZData::DataError::NoError);
        EXPECT_EQ(Numbers(values), v);
        // The times are copied with the values, so the snapshot can be read without the original
        // run.
        EXPECT_EQ(Numbers(times), t);
    }

    ZDataBundle2D *shared = Pair();
    shared->ConnectInputToData(0, mRepository->GetIndexDataToken());
    shared->ConnectInputToData(1, mRepository->GetTimeDataToken());
    // Starts as the ID of a real run, so the null ID expected below shows that the failing call
    // overwrites it.
    ExperimentUID id = token.GetDataSetID();
    EXPECT_EQ(shared->SnapshotData(id, 1, QStringLiteral("%1")), ZData::DataError::InvalidOperation);
    EXPECT_EQ(id, ZData::NullSetID);
}

// Beside time, offsets move the other input's run along the time axis.
TEST_F(ZDataBundle2DPointsTest, TimeOffsetsMoveTheOtherRun) {
    const QVector<double> t{0, 1, 2}, v{5, 6, 7};
    ZDataToken token;
    AddNatural(token, 1, t, v);
    ZDataBundle2D *pair = Pair();
    pair->ConnectInputToData(1, token);
    ASSERT_EQ(pair->ConnectToNaturalIndependent(), 0);
    // The info of the run on y is kept, because that is where an offset asked for on x has to show
    // up.
    ZData::IDataInfo *run = pair->GetInputDataInfo(1);
    ASSERT_NE(run, nullptr);

    EXPECT_FALSE(pair->CanOffsetInputData(1)); // the y input is no time
    EXPECT_FALSE(pair->CanOffsetInputData(2));
    ASSERT_TRUE(run->CanOffsetIndependentValues());
    // The time input is the one that can be offset, provided the run beside it lets its
    // independent values move, as asserted just above.
    EXPECT_TRUE(pair->CanOffsetInputData(0));
    EXPECT_EQ(pair->OffsetInputData(5, 1.0), ZData::DataError::InputIndexInvalid);
    EXPECT_EQ(pair->OffsetInputData(0, 2.5), ZData::DataError::NoError);
    // Input 0 was offset, yet the value stands in the run of input 1. The bundle reports the same
    // number for input 0.
    EXPECT_DOUBLE_EQ(run->GetCurrentIndependentValueOffset(), 2.5);
    EXPECT_DOUBLE_EQ(pair->GetCurrentOffsetValueForInput(0), 2.5);
    // A delta is added to the offset in force, 2.5 - 1.0 = 1.5, whereas OffsetInputData sets the
    // value outright.
    EXPECT_EQ(pair->OffsetInputDataByDelta(0, -1.0), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(pair->GetCurrentOffsetValueForInput(0), 1.5);
}

// Settings and inputs into the owner's element; Python reads what was written, and elements
// written by hand open with the documented defaults.
TEST_F(ZDataBundle2DPointsTest, SaveAndOpenKeepSettingsAndInputs) {
    const QVector<double> t{0, 1, 2}, v{5, 6, 7};
    const ZDataToken run = AddSeries(t, v);
    ZDataBundle2D *pair = Pair();
    // x stays open on purpose: it is still written, as a BundleInput with index 0 and the null run
    // ID.
    pair->ConnectInputToData(1, run);
    pair->SetFrameMode(ZData::FrameMode::AsDataIsAvailable);
    pair->SetLockAllInputs(true);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Owner"));
    // The element becomes the document's root, which is where the Python script looks for the
    // attributes.
    document.appendChild(element);
    pair->Save(element);
    const QString path = mStaging.path() + QStringLiteral("/bundle.xml");
    ASSERT_TRUE(WriteXmlFile(document, path));
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(
                              "import sys, xml.etree.ElementTree as E\n"
                              "r = E.parse(sys.argv[1]).getroot()\n"
                              "print(r.get('BundleAlignmentMode'), r.get('BundleGenericTokenMode'),"
                              " r.get('BundleBurstMode'), r.get('AllInputTrackingMode'))\n"
                              "print(' '.join(i.get('BundleIndex') + ':' + i.get('BundleDataSetID')"
                              " for i in r.findall('BundleInput')))\n"),
                          &out, {path}))
        << out.toStdString();
    // First line: alignment mode, token mode, frame mode and tracking mode, where 2 is the frame
    // mode set above. Second line: one index and run ID for each input, in the order of the
    // inputs.
    EXPECT_EQ(QString::fromUtf8(out).trimmed(),
              QStringLiteral("3 3 2 0\n0:%1 1:%2").arg(ZData::NullSetID.ToString(), run.GetDataSetID().ToString()));

    struct Case {
        QString attributes;
        int alignment, tokenMode, frame, tracking;
    };
    // Missing attributes give 0, 0, 0 and 3. A tracking mode of 0 is taken when it stands without
    // the lock attribute, but beside BundleAllInputLocked="TRUE" the result is 3. Modes out of
    // range, such as 9 and 7, fall back to 0.
    const Case cases[] = {
        {QString(), 0, 0, 0, 3},
        {QStringLiteral("BundleAllInputLocked=\"TRUE\" AllInputTrackingMode=\"0\""), 0, 0, 0, 3},
        {QStringLiteral("AllInputTrackingMode=\"0\" BundleAlignmentMode=\"1\" BundleGenericTokenMode=\"2\""), 1, 2, 0, 0},
        {QStringLiteral("BundleAlignmentMode=\"9\" BundleBurstMode=\"7\""), 0, 0, 0, 3},
    };
    for (const Case &c : cases) {
        QDomDocument written;
        ASSERT_TRUE(written.setContent(QStringLiteral("<Owner %1/>").arg(c.attributes)));
        QDomElement root = written.documentElement();
        ZDataBundle2D *opened = Pair();
        opened->Open(root);
        EXPECT_EQ(int(opened->GetAlignmentMode()), c.alignment) << c.attributes.toStdString();
        EXPECT_EQ(opened->GetGenericTokenMode(), c.tokenMode) << c.attributes.toStdString();
        EXPECT_EQ(int(opened->GetFrameMode()), c.frame) << c.attributes.toStdString();
        EXPECT_EQ(opened->GetAllInputsTrackingModeForLatestDataSet(), c.tracking) << c.attributes.toStdString();
        // Checked after each Open, since a bundle left with events suppressed would no longer
        // report changes.
        EXPECT_FALSE(opened->AreEventsSuppressed());
    }

    // The saved element reopens the run on y; a third input's element is skipped.
    QDomElement third = document.createElement(QStringLiteral("BundleInput"));
    // The inputs of a pair are 0 and 1, so index 2 is the first one with no place to go.
    third.setAttribute(QStringLiteral("BundleIndex"), 2);
    element.appendChild(third);
    ZDataBundle2D *opened = Pair();
    opened->Open(element);
    EXPECT_EQ(opened->GetDataTokenForInput(1).GetDataSetID(), run.GetDataSetID());
    EXPECT_EQ(opened->GetNumberOfInputs(), 2u);
    // 2 is the value Python read as BundleBurstMode, so the frame mode survives saving and
    // opening.
    EXPECT_EQ(int(opened->GetFrameMode()), 2);
}
