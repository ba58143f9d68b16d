/*
 * Checks the two calculation data sources, the single-value immediate calculation and the
 * data-set-holding calculation measurement, against a stub expression and a listener that logs
 * events as text. A test binds the stub with SetCalculationExpression, pushes values through it
 * and compares the log, so the order of notifications is tested along with the values. The save
 * test sends a measurement through XML and back, then saves the opened copy again to compare both
 * elements. The last test creates sources through the repository and looks them up before and
 * after adding them. Tests that touch data sets or the repository run on the fixture; the binding
 * tests need just a fresh ID.
 */
#include "data/analysis/ZCalculationMeasurement.h"
#include "data/analysis/ZImmediateCalculation.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "calculator/expressions/ICalculationExpression.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/storage/ZDataSet.h"

#include <QDomDocument>
#include <QTextStream>

#include <memory>
#include <string>
#include <vector>

namespace {

ExperimentUID NextID() {
    return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
}

// An expression with one value that it pushes through its immediate-value event, and an optional
// number-format hint.
class ValueExpression : public ZCalculationSupport::ICalculationExpression {
public:
    // A negative digit count means no hint: GetNumberFormatterHint then answers false and leaves
    // the formatter as it was.
    explicit ValueExpression(double value, int hintDigits = -1)
        : mValue(value)
        , mHintDigits(hintDigits) {}
    // Result 2 ends an evaluation without a point, so this stub yields no rows; its value travels
    // through IsImmediateCalculation and Push instead.
    int OnEvaluate(ZDataValue, ZDataValue &) override { return 2; }
    bool IsClassifiedAsAnEquation() override { return false; }
    // Hands out the current value, which is how a source can read it at binding time, before any
    // event has been raised.
    bool IsImmediateCalculation(bool &valid, ZDataValue &value) override {
        valid = true;
        value = mValue;
        return true;
    }
    bool GetNumberFormatterHint(ZNumberFormatter &formatter) override {
        return mHintDigits >= 0 && formatter.SetFixedPrecision(mHintDigits);
    }
    // The first output and the result carry the same flag, so a test turns the stub into a
    // continuous model by setting mContinuousModel before it binds the expression.
    bool IsModel(bool &first, bool &second) override {
        first = mContinuousModel;
        second = false;
        return mContinuousModel;
    }
    void Push(double value) {
        // The event arguments must be built before mValue is overwritten, because they carry the
        // old value next to the new one.
        ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs args(mValue, ZDataValue(value));
        // Stored before the event is raised, so a handler that asks the expression again during
        // the event gets the new value, not the old one.
        mValue = ZDataValue(value);
        ImmediateValueChangedEvent.Raise(*this, args);
    }
    bool mContinuousModel = false;

private:
    ZDataValue mValue;
    int mHintDigits;
};

// Writes the events of a calculation source into a log.
struct SourceListener : ZEventHandlerHost {
    // Entries stand in the order the events arrived; value, change and set notices share this one
    // log so that their relative order can be compared.
    std::vector<std::string> log;
    void OnValue(ZData::ISingleValueDataSource &, ZData::ZSingleValueChangedEventArgs &args) {
        // std::to_string writes six decimals, so 2.5 is logged as "value 2.500000"; expected
        // entries have to be spelled that way.
        log.push_back("value " + std::to_string(args.GetNewValue().GetNumber()));
    }
    void OnChanged(ZData::ICommonCalculationSource &) { log.push_back("changed"); }
    void OnImmediateSet(ZData::IImmediateCalculation &) { log.push_back("set"); }
    void OnMeasurementSet(ZData::ICalculationMeasurement &) { log.push_back("set"); }
    // Subscribes to the one event both kinds of source share. The set events pass different
    // argument types, so each test adds that delegate itself.
    void Listen(ZData::ICommonCalculationSource &source) {
        source.CalculationExpressionChanged.AddDelegate(
            ZOneArgDelegate<SourceListener, SourceListener, ZData::ICommonCalculationSource &>(
                this, &SourceListener::OnChanged));
    }
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        // Swapping empties the log, so the next Take returns just what happened since this one.
        taken.swap(log);
        return taken;
    }
};

double ValueOf(ZData::ISingleValueDataSource &source) {
    ZDataValue value;
    // The call's result is not looked at: a value left empty shows up as -1.0, which is why the
    // tests use no -1 as a real value.
    source.GetDataValue(value);
    return value.IsEmpty() ? -1.0 : value.GetNumber();
}

using Log = std::vector<std::string>;

// Data sets need the staging folder's cache files.
class ZCalculationSourcesTest : public StartedRepositoryTest {};

} // namespace

// The value is the expression's: read when bound, followed while bound, kept when unbound; the
// value setters of the interface store nothing.
TEST(ZImmediateCalculation, ValueFollowsItsExpression) {
    ZImmediateCalculation calculation(NextID());
    EXPECT_EQ(calculation.GetDataSourceType(), ZData::DataSourceType::ImmediateCalculation);
    EXPECT_EQ(calculation.GetCalculationExpression(), nullptr);
    EXPECT_TRUE(calculation.IsCalculationDerived());
    SourceListener listener;
    calculation.DataValueChangedEvent.AddDelegate(
        ZTwoArgDelegate<SourceListener, SourceListener, ZData::ISingleValueDataSource &,
                        ZData::ZSingleValueChangedEventArgs &>(&listener, &SourceListener::OnValue));
    listener.Listen(calculation);
    calculation.CalculationExpressionSet.AddDelegate(
        ZOneArgDelegate<SourceListener, SourceListener, ZData::IImmediateCalculation &>(
            &listener, &SourceListener::OnImmediateSet));

    // Starts at 2.5 with a four-digit hint, so binding has to carry over both the value and the
    // number format.
    ValueExpression expression(2.5, 4);
    calculation.SetCalculationExpression(&expression, false, false);
    EXPECT_EQ(calculation.GetCalculationExpression(), &expression);
    EXPECT_EQ(listener.Take(), (Log{"value 2.500000", "changed", "set"})) << "the value comes before the notices";
    EXPECT_EQ(calculation.GetNumberFormatter().GetFixedPrecision(), 4);

    expression.Push(3.0);
    EXPECT_EQ(ValueOf(calculation), 3.0);
    // Binding the same expression again reads it again and follows it once.
    calculation.SetCalculationExpression(&expression, false, false);
    expression.Push(4.0);
    // Rebinding logs "changed" and "set" but no value entry, since the value read again is still
    // 3.0. A single "value 4.000000" shows that the second binding did not add a second
    // subscription; with two, the push would be logged twice.
    EXPECT_EQ(listener.Take(), (Log{"value 3.000000", "changed", "set", "value 4.000000"}));

    // Outside setters store nothing.
    ZData::IImmediateCalculation &source = calculation;
    source.SetDataValue(ZDataValue(9.0));
    source.SetDataValueInDefaultUnit(ZDataValue(9.0));
    EXPECT_EQ(source.SetDataValueInSpecifiedUnit(ZDataValue(9.0), calculation.GetBaseUnit()),
              ZData::DataError::DataIsReadOnly);
    calculation.SetDataValueInBaseUnit(ZDataValue(9.0));
    // Still 4.0, the last value pushed by the expression, after four different setters were given
    // 9.0.
    EXPECT_EQ(ValueOf(calculation), 4.0);

    // Unbound, it keeps its last value and no longer follows.
    calculation.SetCalculationExpression(nullptr, false, false);
    expression.Push(5.0);
    EXPECT_EQ(ValueOf(calculation), 4.0);
    // Unbinding raises both notices, and the push of 5.0 adds no value entry.
    EXPECT_EQ(listener.Take(), (Log{"changed", "set"}));
    // The expression is declared after the calculation and so is destroyed first; no delegate may
    // remain between them once it is unbound.
    EXPECT_EQ(expression.ImmediateValueChangedEvent.GetDelegateCount(), 0);
}

TEST(ZCalculationMeasurement, AnswersAndBinding) {
    ZCalculationMeasurement measurement(NextID());
    EXPECT_EQ(measurement.GetDataSourceType(), ZData::DataSourceType::Calculation);
    EXPECT_EQ(measurement.GetAsCalculationMeasurement(), &measurement);
    // These are the defaults of a measurement that has no expression yet: two decimals and a
    // resolution of 1e-8.
    EXPECT_EQ(measurement.GetNumberFormatter().GetFixedPrecision(), 2);
    EXPECT_EQ(measurement.GetResolution(), 1e-8);
    EXPECT_TRUE(measurement.IsDiscreteData()) << "discrete without an expression";
    EXPECT_TRUE(measurement.DataSetsTrackRuns());

    SourceListener listener;
    listener.Listen(measurement);
    measurement.CalculationExpressionSet.AddDelegate(
        ZOneArgDelegate<SourceListener, SourceListener, ZData::ICalculationMeasurement &>(
            &listener, &SourceListener::OnMeasurementSet));
    ValueExpression expression(0.0);
    expression.mContinuousModel = true;
    measurement.SetCalculationExpression(&expression, true, false);
    EXPECT_EQ(measurement.GetCalculationExpression(), &expression);
    EXPECT_FALSE(measurement.IsDiscreteData()) << "a model over a continuous range";
    measurement.SetCalculationExpression(nullptr, true, false);
    EXPECT_EQ(measurement.GetCalculationExpression(), nullptr);
    // Unbinding gives the same pair of notices as binding, in the same order.
    EXPECT_EQ(listener.Take(), (Log{"changed", "set", "changed", "set"}));
}

// Computed sets keep their attributes and the user's edits, stored sets their values; predictions
// are not kept. Saving what was opened writes the same element again.
TEST_F(ZCalculationSourcesTest, CalculationMeasurementSavesAndOpens) {
    ZCalculationMeasurement measurement(NextID());
    measurement.SetLongName(QStringLiteral("pH"));
    const auto group = ZData::DataParameter::DataGroup::Enum(10); // not runs: names are their own
    struct Set {
        const char *name;
        ZCalculationMeasurement::CalcDataType type;
        ExperimentUID id;
    };
    // One set for each way of saving: attributes alone, attributes plus edits, full values, and
    // nothing. The order matters below, where the first three are expected back and sets[3] is
    // expected to be gone.
    Set sets[] = {{"Run 1", ZCalculationMeasurement::Computed, NextID()},
                  {"Run 2", ZCalculationMeasurement::ComputedAndEdited, NextID()},
                  {"Snapshot", ZCalculationMeasurement::Stored, NextID()},
                  {"Prediction", ZCalculationMeasurement::Prediction, NextID()}};
    unsigned number = 1;
    for (const Set &set : sets) {
        // The x and y buffers are released from their smart pointers, so ownership passes on with
        // the call. The group numbers run from 1 to 4 and are compared again after opening.
        measurement.AddSpecialDataSet(
            group, number++, set.id, set.name, ZData::IndependentVariableType::Index, false,
            ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, 1e-9, true, false).release(),
            ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, 1e-9, true, false).release(),
            0.0);
        ZDataSet *dataSet = measurement.GetDataSet(set.id);
        ASSERT_NE(dataSet, nullptr);
        // Gives every set the rows (0, 7), (1, 8) and (2, 9), so a set that opens with size 0 lost
        // its rows in saving and was not empty to begin with.
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(dataSet->AppendDataValue(ZDataValue(double(i)), ZDataValue(7.0 + i)), ZData::DataError::NoError);
        measurement.SetCalcDataType(set.id, set.type);
    }
    ExperimentUID transaction;
    // Excluding rows 0 to 1 of "Run 2" is the one user edit in the document, hence the single
    // DataSetTransactions element expected below.
    ASSERT_EQ(measurement.GetDataSet(sets[1].id)->ExcludeDataRange(transaction, 0, 1), ZData::DataError::NoError);

    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("DataSource"));
    measurement.Save(saved);
    // The two attribute elements come from "Run 1" and "Run 2", the computed sets.
    EXPECT_EQ(saved.elementsByTagName(QStringLiteral("DataSetAttributes")).count(), 2);
    EXPECT_EQ(saved.elementsByTagName(QStringLiteral("DataSetTransactions")).count(), 1);
    const QDomElement stored = saved.firstChildElement(QStringLiteral("DataSet"));
    // The kind is written as its enum number, 2 for Stored. "Snapshot" is the one set saved with
    // values, so no sibling element may follow.
    EXPECT_EQ(stored.attribute(QStringLiteral("CalcDataType")), QStringLiteral("2"));
    EXPECT_TRUE(stored.nextSiblingElement(QStringLiteral("DataSet")).isNull());

    // Built with the null ID on purpose: the identity has to come from the saved element.
    ZCalculationMeasurement opened(ZData::NullDataSourceID);
    opened.Open(saved);
    EXPECT_EQ(opened.GetDataSourceID(), measurement.GetDataSourceID());
    EXPECT_EQ(opened.GetLongName(), QStringLiteral("pH"));
    // Four sets were saved and three return, because the prediction is dropped.
    EXPECT_EQ(opened.GetNumberOfDataSets(ZData::DataSetFilter::All), 3u);
    struct Expected {
        unsigned size;
        int transactions;
        ZCalculationMeasurement::CalcDataType type;
    };
    // The opened edits wait for the recomputed rows, away from the set: it counts as computed
    // until they are applied.
    const Expected expected[] = {{0, 0, ZCalculationMeasurement::Computed},
                                 {0, 0, ZCalculationMeasurement::Computed},
                                 {3, 0, ZCalculationMeasurement::Stored}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(sets[i].name);
        ZDataSet *set = opened.GetDataSet(sets[i].id);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetName(), QString::fromLatin1(sets[i].name));
        EXPECT_EQ(set->GetDataGroupNumber(), unsigned(i + 1));
        EXPECT_EQ(set->GetDataSize(), expected[i].size);
        EXPECT_EQ(set->GetNumberOfTransactions(), expected[i].transactions);
        EXPECT_EQ(opened.GetCalcDataType(sets[i].id), expected[i].type);
    }
    EXPECT_EQ(opened.GetDataSet(sets[3].id), nullptr);
    EXPECT_TRUE(opened.HasPendingEdits());

    QDomElement again = document.createElement(QStringLiteral("DataSource"));
    opened.Save(again);
    // Returns the first transactions element as text, so that two savings can be compared whole.
    // The text stream is a temporary that is destroyed at the end of its statement, before the
    // string is read.
    const auto transactionsOf = [](const QDomElement &element) {
        QString text;
        element.elementsByTagName(QStringLiteral("DataSetTransactions"))
            .item(0)
            .save(*std::make_unique<QTextStream>(&text), 0);
        return text.toStdString();
    };
    EXPECT_EQ(transactionsOf(again), transactionsOf(saved)) << "an edit survives saving before any recomputation";
    // Together with the next count this repeats the numbers of the first saving: two computed sets
    // by attributes, one stored set by values.
    EXPECT_EQ(again.elementsByTagName(QStringLiteral("DataSetAttributes")).count(), 2);
    EXPECT_EQ(again.elementsByTagName(QStringLiteral("DataSet")).count(), 1);

    // A stored set without its kind opens as computed and edited; one of a kind unknown here stays.
    QDomElement storedElement = saved.firstChildElement(QStringLiteral("DataSet"));
    // QDom elements are handles to shared nodes, so removing the attribute here also changes the
    // tree under saved, which is opened next. This has to come after the comparison with the
    // second saving.
    storedElement.removeAttribute(QStringLiteral("CalcDataType"));
    ZCalculationMeasurement withoutKind(ZData::NullDataSourceID);
    withoutKind.Open(saved);
    EXPECT_EQ(withoutKind.GetCalcDataType(sets[2].id), ZCalculationMeasurement::ComputedAndEdited);
}

// Created sources are named and handed back, not added; the caller adds them.
TEST_F(ZCalculationSourcesTest, CreatedNotAdded) {
    const ExperimentUID id = NextID();
    ZData::ICalculationMeasurement *given = mRepository->CreateCalculationMeasurement(QStringLiteral("v"), id);
    ZData::ICalculationMeasurement *fresh = mRepository->CreateCalculationMeasurement(QStringLiteral("w"));
    ZData::IImmediateCalculation *constant = mRepository->CreateImmediateCalculation(QStringLiteral("k"), NextID());
    ZData::IImmediateCalculation *other = mRepository->CreateImmediateCalculation(QStringLiteral("m"));
    // Held through their common base so that one loop can check and add both kinds of source.
    const std::vector<ZData::IDataSource *> created{given, fresh, constant, other};
    for (ZData::IDataSource *source : created) {
        ASSERT_NE(source, nullptr);
        EXPECT_FALSE(source->GetDataSourceID().IsNull());
        // The source already has an ID, yet looking it up finds nothing: creating does not
        // register it.
        EXPECT_EQ(mRepository->GetDataSource(source->GetDataSourceID()), nullptr);
    }
    EXPECT_EQ(given->GetDataSourceID(), id);
    // Without an ID argument the repository draws a new one, which must differ from the one passed
    // in for the first source.
    EXPECT_NE(fresh->GetDataSourceID(), id);
    EXPECT_EQ(fresh->GetLongName(), QStringLiteral("w"));
    EXPECT_EQ(other->GetLongName(), QStringLiteral("m"));
    for (ZData::IDataSource *source : created)
        mRepository->AddDataSource(source);
    EXPECT_EQ(mRepository->GetDataSource(id), given);
    // An immediate calculation can also be found as a single-value source, and the lookup returns
    // the very object that was added.
    EXPECT_EQ(mRepository->GetSingleValueDataSource(other->GetDataSourceID()), other);
    // Two of each kind were added, so these counts rely on the fixture's repository starting with
    // no calculation sources.
    EXPECT_EQ(mRepository->GetNumDataSources(ZData::DataSourceType::Calculation), 2);
    EXPECT_EQ(mRepository->GetNumDataSources(ZData::DataSourceType::ImmediateCalculation), 2);
}
