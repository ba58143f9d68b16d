#include "data/bundles/ZDataBundle.h"

#include "BundleSeriesSupport.h"

#include "data/bundles/ZDataInput.h"
#include "data/core/ZStringValue.h"

#include <QRandomGenerator>

#include <cmath>
#include <limits>

using namespace BundleSeries;

namespace {

class ZDataBundleReadingTest : public BundleSeriesTest {};

QVector<double> Rows(int n) {
    QVector<double> t(n);
    for (int i = 0; i < n; ++i)
        t[i] = i * 0.001;
    return t;
}

} // namespace

// The closest value below and above a target on 250,000 sorted and unsorted values, some excluded,
// against numpy over the counting values: value, index and whether another lies beyond it.
TEST_F(ZDataBundleReadingTest, ClosestValuesAreNumpys) {
    const int n = 250000;
    QRandomGenerator random(5310);
    // Distinct values 0.004 apart, shuffled for the unsorted input.
    QVector<double> unsorted(n), sorted(n);
    for (int i = 0; i < n; ++i)
        sorted[i] = i * 0.004 + random.generateDouble() * 0.001;
    unsorted = sorted;
    for (int i = n - 1; i > 0; --i)
        std::swap(unsorted[i], unsorted[int(random.bounded(i + 1))]);
    ZDataBundle *bundle = CreateBundle(2);
    bundle->AddDataInput(AddSeries(Rows(n), unsorted));
    bundle->AddDataInput(AddSeries(Rows(n), sorted));
    // Every 7th unsorted value is excluded from analysis.
    std::vector<unsigned char> excluded(n, 0);
    for (int i = 3; i < n; i += 7) {
        ExperimentUID transaction;
        ASSERT_EQ(bundle->GetInput(0)->ExcludeData(transaction, unsigned(i), unsigned(i)), ZData::DataError::NoError);
        excluded[size_t(i)] = 1;
    }
    ASSERT_FALSE(bundle->IsInputDataSortedAsceding(0));
    ASSERT_TRUE(bundle->IsInputDataSortedAsceding(1));
    QVector<double> mask(n);
    for (int i = 0; i < n; ++i)
        mask[i] = excluded[size_t(i)];
    const QStringList files{WriteDoubles(QStringLiteral("u"), unsorted), WriteDoubles(QStringLiteral("s"), sorted),
                            WriteDoubles(QStringLiteral("m"), mask)};
    const double targets[] = {500.0005, 0.5, 999.5, unsorted[77], -1.0, 2000.0};
    for (unsigned input = 0; input < 2; ++input) {
        for (double target : targets) {
            for (bool above : {false, true}) {
                SCOPED_TRACE(QStringLiteral("input %1 target %2 %3").arg(input).arg(target).arg(above ? "above" : "below").toStdString());
                ZDataValue value;
                ZStringValue text;
                unsigned index = 0;
                bool beyond = true;
                ASSERT_EQ(bundle->FindClosestDataValueInInput(input, ZDataValue(target), above, value, text, index,
                                                              beyond),
                          ZData::DataError::NoError);
                QByteArray out;
                ASSERT_TRUE(RunPython(QStringLiteral(
                                          "import numpy as np, sys\n"
                                          "v = np.fromfile(sys.argv[int(sys.argv[4]) + 1]); t = float(sys.argv[5]); above = sys.argv[6] == '1'\n"
                                          "ok = np.ones(len(v), bool) if sys.argv[4] == '1' else np.fromfile(sys.argv[3]) == 0\n"
                                          "side = ok & ((v > t + 1e-9) if above else (v < t - 1e-9))\n"
                                          "if not side.any(): print('none')\n"
                                          "else:\n"
                                          "    best = v[side].min() if above else v[side].max()\n"
                                          "    i = np.nonzero(side & (v == best))[0]\n"
                                          "    i = i[-1] if (sys.argv[4] == '1' and not above) else i[0]\n"
                                          "    far = v[side].max() if above else v[side].min()\n"
                                          "    print(repr(float(best)), int(i), int(far != best))\n"),
                                      &out,
                                      files + QStringList{QString::number(input), QString::number(target, 'g', 17),
                                                          above ? "1" : "0"}))
                    << out.constData();
                const QList<QByteArray> fields = out.trimmed().split(' ');
                if (fields[0] == "none") {
                    EXPECT_TRUE(value.IsEmpty());
                    EXPECT_EQ(index, 0xFFFFFFFFu);
                    EXPECT_FALSE(beyond);
                    continue;
                }
                EXPECT_EQ(value.GetNumber(), fields[0].toDouble());
                EXPECT_EQ(index, fields[1].toUInt());
                EXPECT_EQ(beyond, fields[2] == "1");
                EXPECT_FALSE(text.IsEmpty());
            }
        }
    }
}

// Bad input, one table: nothing crashes, each answer is the code or the neutral value.
TEST_F(ZDataBundleReadingTest, BadInputIsAnsweredNeutrally) {
    ZDataBundle *bundle = CreateBundle(2);
    bundle->AddDataInput(AddSeries(Rows(5), {1, 2, 3, 4, 5}));
    bundle->AddDataInput(ZDataToken()); // unconnected
    ZDataValue value(9.0);
    ZStringValue text;
    unsigned index = 0;
    bool beyond = true;
    const ZDataValue nan(std::numeric_limits<double>::quiet_NaN());
    // Closest value: a NaN target answers 0 with empty outputs; a bad index 6; no data 8.
    EXPECT_EQ(bundle->FindClosestDataValueInInput(0, nan, false, value, text, index, beyond), ZData::DataError::NoError);
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(index, 0xFFFFFFFFu);
    EXPECT_FALSE(beyond);
    EXPECT_EQ(bundle->FindClosestDataValueInInput(7, ZDataValue(2.0), false, value, text, index, beyond),
              ZData::DataError::InputIndexInvalid);
    EXPECT_EQ(bundle->FindClosestDataValueInInput(7, nan, false, value, text, index, beyond),
              ZData::DataError::InputIndexInvalid)
        << "NaN is a number of an accepted kind";
    EXPECT_EQ(bundle->FindClosestDataValueInInput(7, ZDataValue(), false, value, text, index, beyond),
              ZData::DataError::NoError);
    EXPECT_EQ(bundle->FindClosestDataValueInInput(1, ZDataValue(2.0), false, value, text, index, beyond),
              ZData::DataError::NoDataConnection);
    // One value below the target: found, nothing beyond it.
    EXPECT_EQ(bundle->FindClosestDataValueInInput(0, ZDataValue(1.5), false, value, text, index, beyond),
              ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 1.0);
    EXPECT_EQ(index, 0u);
    EXPECT_FALSE(beyond);

    // Values by index: an input index equal to the count answers 6 and leaves the output alone.
    value = ZDataValue(9.0);
    EXPECT_EQ(bundle->GetDataFromInput(2, 0, value), ZData::DataError::InputIndexInvalid);
    EXPECT_EQ(value.GetNumber(), 9.0);
    // A count past the end is clipped to the rows there are.
    QVector<ZDataValue> values;
    unsigned count = 0xFFFFFFF0u;
    EXPECT_EQ(bundle->GetDataRangeAtIndexFromInput(0, 3, count, values), ZData::DataError::NoError);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(values.size(), 2);
    EXPECT_EQ(bundle->GetDataSizeForInput(9), 0u);
    EXPECT_FALSE(bundle->InputIsMeasurementType(9));
    EXPECT_TRUE(bundle->InputIsMeasurementType(1)) << "no source counts as a measurement";
    EXPECT_EQ(bundle->OffsetInputData(9, 1.0), ZData::DataError::InputIndexInvalid);
    EXPECT_EQ(bundle->OffsetInputData(1, 1.0), ZData::DataError::NoDataConnection);
    EXPECT_FALSE(bundle->CanOffsetInputData(9));

    // An alignment mode outside 0-3 is refused.
    bundle->SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    bundle->SetAlignmentMode(ZData::ZAlignmentMode::Enum(4));
    EXPECT_EQ(bundle->GetAlignmentMode(), ZData::ZAlignmentMode::Time_Interpolated);
    bundle->SetAlignmentMode(ZData::ZAlignmentMode::Enum(-1));
    EXPECT_EQ(bundle->GetAlignmentMode(), ZData::ZAlignmentMode::Time_Interpolated);
}

// Offsets go through the input's converter into the data's unit, and come back converted.
TEST_F(ZDataBundleReadingTest, OffsetsAreConvertedThroughTheInput) {
    ZDataBundle *bundle = CreateBundle(2);
    bundle->AddDataInput(AddSeries(Rows(3), {10, 20, 30}));
    ASSERT_EQ(bundle->SetUnitForInput(0, InputTest::Fahrenheit), ZData::DataError::NoError);
    if (!bundle->CanOffsetInputData(0))
        GTEST_SKIP() << "this run cannot be offset";
    EXPECT_EQ(bundle->OffsetInputData(0, 212.0), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(mSets[0]->GetCurrentDependentValueOffset(), 100.0) << "212 °F is 100 °C";
    EXPECT_DOUBLE_EQ(bundle->GetCurrentOffsetValueForInput(0), 212.0);
    EXPECT_EQ(bundle->OffsetInputDataByDelta(0, 18.0), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(mSets[0]->GetCurrentDependentValueOffset(), 110.0) << "a step of 18 °F is 10 °C";
}
