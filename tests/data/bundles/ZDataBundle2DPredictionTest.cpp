#include "BundleSeriesSupport.h"

#include "data/bundles/ZDataBundle2D.h"
#include "data/bundles/ZDataInput.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/IDataInfo.h"

#include <QRegularExpression>

using namespace BundleSeries;

namespace {

class PredictionRuns : public BundleSeriesTest {
protected:
    // A two-dimensional bundle of two measured series against each other, switched to a new
    // prediction run of both.
    ZDataBundle2D *PredictionBundle() {
        auto *bundle = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
        if (!bundle)
            return nullptr;
        bundle->ConnectInputToData(0, AddSeries({0, 1, 2}, {1.0, 2.0, 3.0}));
        bundle->ConnectInputToData(1, AddSeries({0, 1, 2}, {4.0, 5.0, 6.0}));
        return bundle;
    }
    static QStringList Column(ZDataInput &input) {
        QStringList out;
        unsigned count = input.GetDataSize();
        QVector<ZDataValue> values;
        if (count > 0)
            input.GetDataRangeAtIndex(0, count, values);
        for (const ZDataValue &v : values)
            out << QString::number(v.GetNumber(), 'g', 17);
        return out;
    }
    // numpy's word on whether two columns are equal.
    static bool ArrayEqual(const QStringList &a, const QStringList &b) {
        QByteArray out;
        const QString script = QStringLiteral("import sys, numpy as np\n"
                                              "a = np.array(sys.argv[1].split(), float); b = np.array(sys.argv[2].split(), float)\n"
                                              "print(np.array_equal(a, b))\n");
        EXPECT_TRUE(RunPython(script, &out, {a.join(QLatin1Char(' ')), b.join(QLatin1Char(' '))})) << out.constData();
        return out.trimmed() == "True";
    }
};

} // namespace

// Appends go to a new prediction run of both measurements (group 12, named by the repository's
// format); two appends and two reversals leave both inputs as they were; lists of unequal length
// answer 12 before anything else; a measured run refuses appends.
TEST_F(PredictionRuns, AppendAndReverse) {
    ZDataBundle2D *bundle = PredictionBundle();
    ASSERT_NE(bundle, nullptr);
    QVector<ZDataValue> one{ZDataValue(1.0)}, two{ZDataValue(1.0), ZDataValue(2.0)};
    EXPECT_EQ(bundle->AppendPredictionData(one, two), ZData::DataError::InvalidValue);
    EXPECT_EQ(bundle->AppendPredictionData(ZDataValue(1.0), ZDataValue(2.0)), ZData::DataError::InvalidOperation);
    EXPECT_EQ(mSets.back()->GetDataSize(), 3u) << "the measured run is untouched";

    bundle->CreateAndConnectToPredictionDataSets();
    ZDataInput *x = bundle->GetInput(0);
    ZDataInput *y = bundle->GetInput(1);
    ASSERT_NE(y->GetDataSetInfo(), nullptr);
    EXPECT_EQ(int(y->GetDataSetInfo()->GetDataGroup()), 12);
    ASSERT_NE(x->GetDataSetInfo(), nullptr);
    EXPECT_EQ(int(x->GetDataSetInfo()->GetDataGroup()), 12);
    EXPECT_EQ(x->GetDataSetID(), y->GetDataSetID());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^!Prediction Set #[1-9][0-9]*!$"))
                    .match(y->GetDataSetInfo()->GetName())
                    .hasMatch())
        << y->GetDataSetInfo()->GetName().toStdString();

    ASSERT_EQ(bundle->AppendPredictionData(ZDataValue(0.5), ZDataValue(7.5)), ZData::DataError::NoError);
    const QStringList xBefore = Column(*x), yBefore = Column(*y);
    ASSERT_EQ(yBefore.size(), 1);
    QVector<ZDataValue> xs{ZDataValue(1.5), ZDataValue(2.5)}, ys{ZDataValue(8.5), ZDataValue(9.5)};
    ASSERT_EQ(bundle->AppendPredictionData(xs, ys), ZData::DataError::NoError);
    ASSERT_EQ(bundle->AppendPredictionData(ZDataValue(3.5), ZDataValue(10.5)), ZData::DataError::NoError);
    EXPECT_EQ(Column(*y).size(), 4);
    EXPECT_EQ(Column(*x).last(), QStringLiteral("3.5"));
    EXPECT_EQ(bundle->GetPredictionAppendCount(), 3u);
    EXPECT_EQ(bundle->ReverseLastPredictionDataAppend(), ZData::DataError::NoError);
    EXPECT_EQ(bundle->ReverseLastPredictionDataAppend(), ZData::DataError::NoError);
    EXPECT_TRUE(ArrayEqual(Column(*x), xBefore));
    EXPECT_TRUE(ArrayEqual(Column(*y), yBefore));
    EXPECT_EQ(bundle->ReverseLastPredictionDataAppend(), ZData::DataError::NoError);
    EXPECT_EQ(y->GetDataSize(), 0u);
    EXPECT_EQ(bundle->ReverseLastPredictionDataAppend(), ZData::DataError::NoError) << "nothing left to take back";
}

// The current prediction run is deleted and recovered through the repository; one deleted for
// good leaves the stack, so that the next recovery brings back the run deleted before it.
TEST_F(PredictionRuns, DeleteAndRecover) {
    ZDataBundle2D *bundle = PredictionBundle();
    ASSERT_NE(bundle, nullptr);
    auto *yMeasurement = dynamic_cast<ZDataMeasurement *>(bundle->GetDataSourceAccess(1));
    ASSERT_NE(yMeasurement, nullptr);

    bundle->CreateAndConnectToPredictionDataSets();
    const ExperimentUID first = bundle->GetInput(1)->GetDataSetID();
    ASSERT_EQ(bundle->DeleteCurrentPredictionDataSets(), ZData::DataError::NoError);
    EXPECT_EQ(yMeasurement->GetDataInfo(first), nullptr);
    EXPECT_NE(yMeasurement->GetDeletedDataInfo(first), nullptr);
    bundle->ReverseLastPredictionDataSetsDelete();
    EXPECT_NE(yMeasurement->GetDataInfo(first), nullptr);
    EXPECT_TRUE(bundle->GetDeletedPredictionSets().empty());

    ASSERT_EQ(bundle->DeleteCurrentPredictionDataSets(), ZData::DataError::NoError);
    bundle->CreateAndConnectToPredictionDataSets();
    const ExperimentUID second = bundle->GetInput(1)->GetDataSetID();
    ASSERT_NE(second, first);
    ASSERT_EQ(bundle->DeleteCurrentPredictionDataSets(), ZData::DataError::NoError);
    ASSERT_EQ(bundle->GetDeletedPredictionSets().size(), 2u);
    // The second run goes for good: only the first is left to recover.
    yMeasurement->DeleteDataSet(second, false, ZData::DeleteRunReason::Enum(0));
    ASSERT_EQ(bundle->GetDeletedPredictionSets().size(), 1u);
    EXPECT_EQ(bundle->GetDeletedPredictionSets().back(), first);
    bundle->ReverseLastPredictionDataSetsDelete();
    EXPECT_NE(yMeasurement->GetDataInfo(first), nullptr);
}
