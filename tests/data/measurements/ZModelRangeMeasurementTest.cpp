/*
 * Checks model ranges, which generate evenly spaced values from a beginning, an end and either a
 * number of steps or an increment, and snapshot measurements, which share the repository fixture.
 * Ranges are set directly or through a calculation expression, and Values() reads the resulting
 * set back for comparison. The step form is compared with numpy, so the tests need a Python that
 * has it. The remaining tests cover refused input, the set that survives a change of range, and
 * what saving and opening carry over.
 */
#include "data/measurements/ZModelRangeMeasurement.h"

#include "base/PythonRunner.h"
#include "base/core/ZExperimentUIDManager.h"
#include "calculator/expressions/ICalculationExpression.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataValue.h"
#include "data/measurements/ZSnapshotMeasurement.h"
#include "data/storage/ZDataSet.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// A model-range expression whose range the test sets.
class RangeExpression : public ZCalculationSupport::ICalculationExpression {
public:
    int OnEvaluate(ZDataValue, ZDataValue &) override { return 2; }
    bool IsClassifiedAsAnEquation() override { return true; }
    // The flag is read from the field at each call, so a test can change the answer without
    // raising an event.
    bool IsModelRange(bool &boundsOnly, bool &second) override {
        boundsOnly = mBoundsOnly;
        second = false;
        return true;
    }
    // Passes on only the number that belongs to the current form and zero for the other, so a
    // reader that picks the wrong form gets a zero increment or zero steps.
    bool GetExpressionModelRangeInfo(bool &byIncrement, double &begin, double &end, double &increment,
                                     int &steps) override {
        byIncrement = mByIncrement;
        begin = mBegin;
        end = mEnd;
        increment = mByIncrement ? mIncrement : 0.0;
        steps = mByIncrement ? 0 : mSteps;
        return true;
    }
    // Changing the fields tells nobody. A subscribed range hears of the new configuration through
    // this event.
    void Configure() {
        ZCalculationSupport::ZExpressionChangedEventArgs args(4);
        ExpressionChangedEvent.Raise(*this, args);
    }
    bool mBoundsOnly = false;
    bool mByIncrement = false;
    // The defaults give the same three values in both forms: 0 to 1 in two steps, or by 0.5, is 0,
    // 0.5, 1.
    double mBegin = 0.0, mEnd = 1.0, mIncrement = 0.5;
    int mSteps = 2;
};

// Reads the range's values in order, and checks on the way that the index storage has the same
// length. The set, if there is one, must hold at least one value, since the check looks up the
// index size - 1.
std::vector<double> Values(ZModelRangeMeasurement &range) {
    std::vector<double> out;
    // A range that was never given usable bounds has no set, which comes back as an empty vector.
    ZDataSet *set = range.GetDataSet(range.GetRangeDataSetID());
    if (!set)
        return out;
    ZDataValue value;
    for (unsigned i = 0; i < set->GetDataSize(); ++i) {
        set->GetDataAtIndex(i, value);
        out.push_back(value.GetNumber());
    }
    // The index storage holds as many values as the range: one more index is none.
    ZDataValue x;
    EXPECT_EQ(set->GetIndependentValueAtIndex(set->GetDataSize() - 1, x), ZData::DataError::NoError);
    EXPECT_EQ(set->GetIndependentValueAtIndex(set->GetDataSize(), x), ZData::DataError::InvalidIndex);
    return out;
}

class ZModelRangeMeasurementTest : public StartedRepositoryTest {};

} // namespace

TEST_F(ZModelRangeMeasurementTest, StepFormMatchesLinspace) {
    struct Case {
        double begin, end;
        int steps;
    };
    // The cases include a descending range, negative and fractional bounds, and equal ends, where
    // {5, 5, 1} gives 5 twice.
    const Case cases[] = {{0, 10, 5}, {10, 0, 4}, {-3, -1, 8}, {-2.5, 7.25, 3}, {1e-3, 2e-3, 7}, {5, 5, 1}};
    QStringList args;
    // Seventeen significant digits carry a double through text unchanged, so Python computes from
    // the very same bounds.
    for (const Case &c : cases)
        args << QStringLiteral("%1,%2,%3").arg(c.begin, 0, 'g', 17).arg(c.end, 0, 'g', 17).arg(c.steps);
    QByteArray out;
    // linspace takes the number of points, not of steps, hence the + 1: 0 to 10 in 5 steps is the
    // six points 0, 2, 4, 6, 8, 10. The script prints one line per case, in the order of the
    // arguments.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, numpy
for arg in sys.argv[1:]:
    b, e, s = arg.split(',')
    print(' '.join(repr(float(v)) for v in numpy.linspace(float(b), float(e), int(s) + 1)))
)"),
                          &out, args))
        << out.constData();
    const QStringList lines = QString::fromUtf8(out).trimmed().split(QLatin1Char('\n'));
    // The loop below indexes the lines by case, so a missing line has to stop the test here.
    ASSERT_EQ(lines.size(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(lines[int(i)].toStdString());
        ZModelRangeMeasurement range(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID());
        range.SetModelRange(cases[i].begin, cases[i].end, cases[i].steps);
        const std::vector<double> values = Values(range);
        const QStringList expected = lines[int(i)].split(QLatin1Char(' '));
        // Equal lengths are asserted first because the comparison indexes both lists with k.
        ASSERT_EQ(values.size(), size_t(expected.size()));
        for (size_t k = 0; k < values.size(); ++k)
            EXPECT_NEAR(values[k], expected[int(k)].toDouble(), 1e-12 * (1 + std::fabs(values[k]))) << k;
    }
}

TEST_F(ZModelRangeMeasurementTest, FormsRefusalsAndTheSetKept) {
    // Zero steps cannot make a range, so the measurement starts without a set, as checked below.
    ZData::IModelRangeMeasurement *created = mRepository->CreateModelRange(QStringLiteral("x"), 0.0, 0.0, 0);
    // The repository hands out the interface; the set and the form can be asked only of the
    // concrete class.
    auto *range = dynamic_cast<ZModelRangeMeasurement *>(created);
    ASSERT_NE(range, nullptr);
    // Created, not added: the caller adds it.
    EXPECT_EQ(mRepository->GetDataSource(range->GetDataSourceID()), nullptr);
    mRepository->AddDataSource(created);
    EXPECT_EQ(mRepository->GetDataSource(range->GetDataSourceID()), created);
    EXPECT_EQ(range->GetNumberOfDataSets(ZData::DataSetFilter::All), 0u);
    // The type of the third argument picks the form: the int 5 means five steps and so six values.
    range->SetModelRange(0.0, 10.0, 5);
    ZDataSet *set = range->GetDataSet(range->GetRangeDataSetID());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetName(), ZModelRangeMeasurement::GetRangeDataSetDefaultName());
    EXPECT_FALSE(range->UsesIncrement());
    EXPECT_EQ(Values(*range).size(), 6u);

    // A double is an increment: 1 / 0.25 is four steps, so five values.
    range->SetModelRange(0.0, 1.0, 0.25);
    EXPECT_TRUE(range->UsesIncrement());
    EXPECT_EQ(range->GetDataSet(range->GetRangeDataSetID()), set); // same set, new storages
    EXPECT_EQ(Values(*range), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
    // Bounds alone leave the increment form. How many values they give is not fixed here, only
    // that there are some.
    range->SetModelRangeBounds(-1.0, 1.0);
    EXPECT_FALSE(range->UsesIncrement());
    EXPECT_FALSE(Values(*range).empty());

    // What cannot make a range leaves the range as it was.
    range->SetModelRange(0.0, 1.0, 0.5);
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    range->SetModelRange(nan, 1.0, 4);
    range->SetModelRange(0.0, inf, 4);
    // The int 0 goes to the step form and the 0.0 two lines on to the increment form, so each has
    // its own refusal.
    range->SetModelRange(0.0, 1.0, 0);
    range->SetModelRange(0.0, 1.0, -3);
    range->SetModelRange(0.0, 1.0, 0.0);
    range->SetModelRange(0.0, 1.0, nan);
    range->SetModelRangeBounds(inf, 0.0);
    // The values and the form are those of the last accepted call, by 0.5, so none of the refused
    // calls got through in part.
    EXPECT_EQ(Values(*range), (std::vector<double>{0, 0.5, 1}));
    EXPECT_TRUE(range->UsesIncrement());

    // Never records or replays.
    range->StartCollectingData(ExperimentUID(), ZData::DataParameter::DataGroup::Enum(1), 1,
                               ZData::RecordingMode::Enum(1), 0, false, 0, false);
    EXPECT_EQ(range->GetCurrentDataSet(), nullptr);
    range->SetInternal(true);
    // Marking the range as internal keeps it out of what the repository saves.
    EXPECT_FALSE(range->GetRepositorySave());
}

TEST_F(ZModelRangeMeasurementTest, FollowsItsExpression) {
    ZModelRangeMeasurement range(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID());
    // Without an expression the range counts as discrete.
    EXPECT_TRUE(range.IsDiscreteData());
    RangeExpression expression;
    // Attaching reads the expression's range at once, without waiting for an event.
    range.SetCalculationExpression(&expression, false, false);
    EXPECT_EQ(Values(range), (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(range.GetCurrentDataSet(), range.GetDataSet(range.GetRangeDataSetID()));
    EXPECT_TRUE(range.IsDiscreteData());
    // A configuration that keeps the form is the calculator's to apply; a switch of form is taken.
    expression.mSteps = 4;
    expression.Configure();
    // Four steps would have made five values; three show that the event alone did not apply the
    // new count.
    EXPECT_EQ(Values(range).size(), 3u);
    expression.mByIncrement = true;
    expression.mIncrement = 0.25;
    expression.Configure();
    // The switch to the increment form is taken, and 0 to 1 by 0.25 makes five values.
    EXPECT_EQ(Values(range).size(), 5u);
    EXPECT_TRUE(range.UsesIncrement());
    expression.mBoundsOnly = true;
    // The answer follows the expression's flag directly, with no event raised in between.
    EXPECT_FALSE(range.IsDiscreteData());
    // The expression is declared after the range and so is destroyed before it; detaching it here
    // ends the subscription while both still exist.
    range.SetCalculationExpression(nullptr, false, false);
    expression.mBoundsOnly = false;
    expression.mByIncrement = false;
    expression.Configure(); // unsubscribed: nothing changes
    EXPECT_EQ(Values(range).size(), 5u);
}

TEST_F(ZModelRangeMeasurementTest, SaveAndOpenKeepTheSetWithPlaceholderValues) {
    ZModelRangeMeasurement range(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID());
    range.SetModelRange(2.0, 4.0, 2);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSource"));
    document.appendChild(element);
    range.Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("DataGroup")), QStringLiteral("7"));
    // Both passes share one element, and the spoiled group stays in it, so the intact pass has to
    // come first. An unreadable group must still open as 7.
    for (bool dropGroup : {false, true}) {
        SCOPED_TRACE(dropGroup);
        if (dropGroup)
            element.setAttribute(QStringLiteral("DataGroup"), QStringLiteral("x"));
        // Starting from the null ID shows that the ID compared below came out of the element.
        ZModelRangeMeasurement opened(ZData::NullDataSourceID);
        opened.Open(element);
        EXPECT_EQ(opened.GetDataSourceID(), range.GetDataSourceID());
        EXPECT_EQ(int(opened.GetDataGroup()), 7);
        EXPECT_EQ(opened.GetRangeDataSetID(), range.GetRangeDataSetID());
        ZDataSet *set = opened.GetDataSet(opened.GetRangeDataSetID());
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetDataGroupNumber(), 1u);
        // The saved range was 2, 3, 4. Opening restores the set and its ID but fills it with the
        // numbers 0 to 10, so the real values have to be computed again.
        EXPECT_EQ(Values(opened), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    }
}

TEST_F(ZModelRangeMeasurementTest, SnapshotGroupsStorageAndNaturalVariable) {
    struct Case {
        int snapshotType;
        int group;
    };
    // The snapshot type decides the data group, and the group has to come back the same after
    // saving and opening.
    for (const Case &c : {Case{1, 11}, Case{2, 8}, Case{5, 4095}}) {
        SCOPED_TRACE(c.snapshotType);
        ZSnapshotMeasurement snapshot(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                      ZData::GenericMeasurementType::Enum(3), ExperimentUID(),
                                      ZData::MeasurementSnapshotType::Enum(c.snapshotType));
        // CreateDataSet writes the new set's ID into this variable, and the lookups below depend
        // on it.
        ExperimentUID id;
        snapshot.CreateDataSet(QStringLiteral("copy"), id, 4);
        ASSERT_FALSE(id.IsNull());
        ZDataSet *set = snapshot.GetDataSet(id);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(int(set->GetDataGroup()), c.group);
        EXPECT_EQ(snapshot.GetDataEdit(id), set);
        EXPECT_EQ(snapshot.GetDataEdit(ExperimentUID()), nullptr);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("DataSource"));
        document.appendChild(element);
        snapshot.Save(element);
        // Built without a type, so the group it reports later is taken from the element.
        ZSnapshotMeasurement opened;
        opened.Open(element);
        EXPECT_EQ(int(opened.GetDataGroup()), c.group);
        EXPECT_EQ(opened.GetNumberOfDataSets(ZData::DataSetFilter::All), 1u);
    }
    ZSnapshotMeasurement snapshot(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                  ZData::GenericMeasurementType::Enum(3), ExperimentUID(),
                                  ZData::MeasurementSnapshotType::Enum(1));
    ExperimentUID source;
    EXPECT_EQ(int(snapshot.GetNaturalIndependentVariableType(source)), 0);
    const ExperimentUID other = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    snapshot.SetNaturalIndependentDataSourceID(other);
    // Type 5 keeps the source ID that was set before it; type 2 below clears it, so a caller who
    // wants both must set the ID after such a change.
    snapshot.SetNaturalIndependentDataType(ZData::IndependentVariableType::Enum(5));
    EXPECT_EQ(int(snapshot.GetNaturalIndependentVariableType(source)), 5);
    EXPECT_EQ(source, other);
    snapshot.SetNaturalIndependentDataType(ZData::IndependentVariableType::Enum(2));
    snapshot.GetNaturalIndependentVariableType(source);
    EXPECT_TRUE(source.IsNull());

    // Storage type: absent or unknown is numbers, 4294967295 texts; no type attribute is type 1.
    struct Open {
        // A null pointer stands for leaving the attribute out.
        const char *storage;
        // Despite its name this is the expected dependent storage type: 1 for numbers and -1 for
        // texts. 4294967295 in the attribute is the same 32 bits as -1.
        int sets;
    };
    for (const Open &o : {Open{nullptr, 1}, Open{"17", 1}, Open{"4294967295", -1}}) {
        SCOPED_TRACE(o.storage ? o.storage : "absent");
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("DataSource"));
        if (o.storage)
            element.setAttribute(QStringLiteral("UserBuffStorageType"), QString::fromLatin1(o.storage));
        ZSnapshotMeasurement opened;
        opened.Open(element);
        EXPECT_EQ(int(opened.GetMeasurementSnapshotType()), 1);
        EXPECT_EQ(int(opened.GetDataGroup()), 11);
        ExperimentUID id;
        opened.CreateDataSet(QStringLiteral("s"), id, 1);
        ASSERT_NE(opened.GetDataSet(id), nullptr);
        EXPECT_EQ(opened.GetDataSet(id)->GetDependentStorageType(), o.sets);
    }
}
