#include "data/bundles/ZDataBundle.h"

#include "BundleSeriesSupport.h"

#include "data/bundles/ZDataInput.h"
#include "data/bundles/ZQuickCalcAdapter.h"
#include "data/core/ZAdapterToken.h"
#include "data/core/ZDataSymbol.h"
#include "data/measurements/IIndependentMeasurement.h"

#include "base/strings/QStringHelper.h"
#include "data/core/ZStringValue.h"

#include <QRandomGenerator>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace BundleSeries;

namespace {

QVector<double> Rows(int n);

class ZDataBundleReadingTest : public BundleSeriesTest {
protected:
    // An input over rows 0..n-1 holding values; split > 0 stores it in two segments split there.
    void AddSeriesInput(ZDataBundle *bundle, const QVector<double> &values, int split) {
        const int n = values.size();
        if (split <= 0) {
            bundle->AddDataInput(AddSeries(Rows(n), values));
            return;
        }
        bundle->AddDataInput(AddSeries(Rows(split), values.mid(0, split)));
        mSets.back()->AddNewSegment(Cache(), Cache());
        Append(mSets.back(), Rows(n).mid(split), values.mid(split));
        ASSERT_EQ(mSets.back()->GetNumberOfSegments(), 2);
    }
};

// A sensor column with a channel qualifier, as a sensor on a numbered port has.
class QualifiedColumn : public TestMeasurement {
public:
    QualifiedColumn()
        : TestMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                          ZData::DataSourceType::SensorMeasurement) {}
    QString GetDataSourceNameQualifier() const override { return QStringLiteral("CH 2"); }
};

// A chain link of a chosen type whose token carries the first parameter, as smoothing and quick
// calculations describe themselves.
class TokenAdapter : public ZDataAdapter {
public:
    TokenAdapter(ZData::DataAdapterType::Enum type, unsigned rank, int parameter)
        : ZDataAdapter(rank)
        , mType(type)
        , mParameter(parameter) {}
    ZDataAdapter *CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() const override { return mType; }
    ZAdapterToken GetAdapterToken() const override {
        return ZAdapterToken(ZData::AdapterTokenAction::None, mType, int(GetRank()), QVariant(mParameter));
    }
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 1; }
    bool PreservesRegularInterval() const override { return true; }

private:
    ZData::DataAdapterType::Enum mType;
    int mParameter;
};

QVector<double> Rows(int n) {
    QVector<double> t(n);
    for (int i = 0; i < n; ++i)
        t[i] = i * 0.001;
    return t;
}

// A closest-value search's answer against numpy's line: "none", or the value, its index and
// whether another counting value lies beyond it.
void ExpectNumpysAnswer(const QByteArray &out, const ZDataValue &value, const ZStringValue &text, unsigned index,
                        bool beyond) {
    const QList<QByteArray> fields = out.trimmed().split(' ');
    if (fields[0] == "none") {
        EXPECT_TRUE(value.IsEmpty());
        EXPECT_EQ(index, 0xFFFFFFFFu);
        EXPECT_FALSE(beyond);
        return;
    }
    EXPECT_EQ(value.GetNumber(), fields[0].toDouble());
    EXPECT_EQ(index, fields[1].toUInt());
    EXPECT_EQ(beyond, fields[2] == "1");
    EXPECT_FALSE(text.IsEmpty());
}

// The bundle's closest value to target against numpy's line for it.
void ExpectClosestIsNumpys(const ZDataBundle &bundle, unsigned input, double target, bool above,
                           const QByteArray &answer) {
    ZDataValue value;
    ZStringValue text;
    unsigned index = 0;
    bool beyond = true;
    ASSERT_EQ(bundle.FindClosestDataValueInInput(input, ZDataValue(target), above, value, text, index, beyond),
              ZData::DataError::NoError);
    ExpectNumpysAnswer(answer, value, text, index, beyond);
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
    // The search reads no statistics: kept, each of the many exclusions below would restart the
    // statistics worker's pass over every value, contending for the run's lock.
    bundle->DisableBundleStatistics();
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
    QVector<double> asked; // input, target, above: a case each
    for (unsigned input = 0; input < 2; ++input)
        for (double target : targets)
            for (bool above : {false, true})
                asked << input << target << (above ? 1.0 : 0.0);
    // numpy answers every case in one run, a line each.
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(
                              "import numpy as np, sys\n"
                              "values = [np.fromfile(sys.argv[1]), np.fromfile(sys.argv[2])]\n"
                              "counting = [np.fromfile(sys.argv[3]) == 0, np.ones(len(values[1]), bool)]\n"
                              "for input, t, above in np.fromfile(sys.argv[4]).reshape(-1, 3):\n"
                              "    input = int(input); v = values[input]; ok = counting[input]\n"
                              "    side = ok & ((v > t + 1e-9) if above else (v < t - 1e-9))\n"
                              "    if not side.any(): print('none'); continue\n"
                              "    best = v[side].min() if above else v[side].max()\n"
                              "    i = np.nonzero(side & (v == best))[0]\n"
                              "    i = i[-1] if (input == 1 and not above) else i[0]\n"
                              "    far = v[side].max() if above else v[side].min()\n"
                              "    print(repr(float(best)), int(i), int(far != best))\n"),
                          &out, files + QStringList{WriteDoubles(QStringLiteral("asked"), asked)}))
        << out.constData();
    const QList<QByteArray> answers = out.trimmed().split('\n');
    ASSERT_EQ(answers.size(), asked.size() / 3);
    for (int k = 0; k < answers.size(); ++k) {
        const unsigned input = unsigned(asked[3 * k]);
        const double target = asked[3 * k + 1];
        const bool above = asked[3 * k + 2] != 0.0;
        SCOPED_TRACE(QStringLiteral("input %1 target %2 %3").arg(input).arg(target).arg(above ? "above" : "below").toStdString());
        ExpectClosestIsNumpys(*bundle, input, target, above, answers[k]);
    }
}

// The linear search reads the stored values where they lie, through every link that may stand
// between: one table of inputs over the same 140,000 unsorted values (ties on a 0.5 grid, NaN,
// excluded rows, values planted on both sides of the search's chunk and range boundaries), plain,
// in two segments, shown in °F, and with a stored offset. Each against numpy over the values the
// input's range read shows: value, first index and whether another lies beyond it.
TEST_F(ZDataBundleReadingTest, ClosestValuesThroughEveryReadPathAreNumpys) {
    const int n = 140000, split = 70001;
    QRandomGenerator random(5311);
    QVector<double> values(n);
    for (int i = 0; i < n; ++i)
        values[i] = std::floor(random.generateDouble() * 2000.0) * 0.5;
    for (int i = 17; i < n; i += 997)
        values[i] = std::numeric_limits<double>::quiet_NaN();
    // Planted off the grid: (row, value); a value planted twice is found at its first row.
    const std::pair<int, double> planted[] = {{0, 100.2},      {4095, 200.2},   {4096, 200.2},  {65535, 300.2},
                                              {65536, 300.2},  {65537, 310.2},  {8191, 450.2},  {9000, 450.2},
                                              {split - 1, 600.2}, {split, 600.2}, {n - 1, 800.2}, {131072, 900.2}};
    for (const auto &[row, value] : planted)
        values[row] = value;
    ZDataBundle *bundle = CreateBundle(2);
    bundle->DisableBundleStatistics(); // as above: the exclusions would each restart a pass
    enum Path { Plain, TwoSegments, Fahrenheit, StoredOffset };
    for (Path path : {Plain, TwoSegments, Fahrenheit, StoredOffset}) {
        AddSeriesInput(bundle, values, path == TwoSegments ? split : 0);
    }
    ASSERT_EQ(bundle->SetUnitForInput(Fahrenheit, InputTest::Fahrenheit), ZData::DataError::NoError);
    if (!bundle->CanOffsetInputData(StoredOffset))
        GTEST_SKIP() << "this run cannot be offset";
    ASSERT_EQ(bundle->OffsetInputDataByDelta(StoredOffset, 12.5), ZData::DataError::NoError);
    ASSERT_NE(mSets[StoredOffset]->GetCurrentDependentValueOffset(), 0.0);
    // Every 11th row excluded, and the first of the pair at 8191/9000 too.
    QVector<double> mask(n);
    for (int i = 5; i < n; i += 11)
        mask[i] = 1.0;
    mask[8191] = 1.0;
    for (unsigned input = 0; input < 4; ++input) {
        for (int i = 0; i < n; ++i) {
            if (mask[i] != 0.0) {
                ExperimentUID transaction;
                ASSERT_EQ(bundle->GetInput(input)->ExcludeData(transaction, unsigned(i), unsigned(i)),
                          ZData::DataError::NoError);
            }
        }
    }
    const QString maskFile = WriteDoubles(QStringLiteral("mask"), mask);
    for (unsigned input = 0; input < 4; ++input) {
        ASSERT_FALSE(bundle->IsInputDataSortedAsceding(input));
        unsigned count = unsigned(n);
        QVector<ZDataValue> read;
        ASSERT_EQ(bundle->GetDataRangeAtIndexFromInput(input, 0, count, read), ZData::DataError::NoError);
        ASSERT_EQ(count, unsigned(n));
        QVector<double> shown(n);
        for (int i = 0; i < n; ++i)
            shown[i] = read[i].GetNumber();
        const QString file = WriteDoubles(QStringLiteral("shown%1").arg(input), shown);
        // Just past each planted value on the searched side, a point between grid values, and
        // beyond every value.
        std::vector<std::pair<double, bool>> targets;
        for (const auto &[row, unused] : planted) {
            targets.emplace_back(shown[row] + 0.004, false);
            targets.emplace_back(shown[row] - 0.004, true);
        }
        for (bool above : {false, true})
            for (double target : {shown[1] + 0.25, -1e6, 1e6})
                targets.emplace_back(target, above);
        // numpy answers every target in one run, a line each.
        QVector<double> asked;
        for (const auto &[target, above] : targets)
            asked << target << (above ? 1.0 : 0.0);
        QByteArray out;
        ASSERT_TRUE(RunPython(QStringLiteral("import numpy as np, sys\n"
                                             "v = np.fromfile(sys.argv[1]); ok = np.fromfile(sys.argv[2]) == 0\n"
                                             "for t, above in np.fromfile(sys.argv[3]).reshape(-1, 2):\n"
                                             "    side = ok & ((v > t + 1e-9) if above else (v < t - 1e-9))\n"
                                             "    if not side.any(): print('none'); continue\n"
                                             "    best = v[side].min() if above else v[side].max()\n"
                                             "    i = np.nonzero(side & (v == best))[0][0]\n"
                                             "    far = v[side].max() if above else v[side].min()\n"
                                             "    print(repr(float(best)), int(i), int(far != best))\n"),
                              &out, {file, maskFile, WriteDoubles(QStringLiteral("asked%1").arg(input), asked)}))
            << out.constData();
        const QList<QByteArray> answers = out.trimmed().split('\n');
        ASSERT_EQ(answers.size(), int(targets.size()));
        for (size_t k = 0; k < targets.size(); ++k) {
            const auto &[target, above] = targets[k];
            SCOPED_TRACE(QStringLiteral("input %1 target %2 %3")
                             .arg(input)
                             .arg(target, 0, 'g', 17)
                             .arg(above ? "above" : "below")
                             .toStdString());
            ExpectClosestIsNumpys(*bundle, input, target, above, answers[int(k)]);
        }
    }
}

// Toward an infinite target (below +inf, above -inf) every value is infinitely far from it: the one
// nearest that infinity is the closest, and the infinity itself, equal to the target, lies on
// neither side; beyond an infinity nothing lies. Unsorted (first of ties), sorted (the bisection)
// and all-infinite inputs, with ties, NaN and excluded rows, against a Python reference stating that
// rule.
TEST_F(ZDataBundleReadingTest, ClosestValueToAnInfiniteTargetIsTheOneNearestThatInfinity) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        QVector<double> values;
        QVector<int> excluded;
        bool sorted;
    } inputs[] = {
        {{7, -inf, 2, inf, 7, -3, nan, inf, 2, -inf, 7, -3, 1}, {0, 5}, false},
        {{-inf, -3, 1, 2, 7, inf}, {4}, true},
        {{inf, inf, inf}, {}, false},
        {{-inf, -inf}, {}, false},
    };
    ZDataBundle *bundle = CreateBundle(2);
    for (const auto &input : inputs)
        bundle->AddDataInput(AddSeries(Rows(input.values.size()), input.values));
    QVector<double> asked;
    for (double target : {inf, -inf})
        for (bool above : {false, true})
            asked << target << (above ? 1.0 : 0.0);
    const QString askedFile = WriteDoubles(QStringLiteral("asked"), asked);
    for (unsigned k = 0; k < std::size(inputs); ++k) {
        QVector<double> mask(inputs[k].values.size());
        for (int row : inputs[k].excluded) {
            ExperimentUID transaction;
            ASSERT_EQ(bundle->GetInput(k)->ExcludeData(transaction, unsigned(row), unsigned(row)),
                      ZData::DataError::NoError);
            mask[row] = 1.0;
        }
        ASSERT_EQ(bundle->IsInputDataSortedAsceding(k), inputs[k].sorted) << "input " << k;
        QByteArray out;
        ASSERT_TRUE(RunPython(
            QStringLiteral("import numpy as np, sys\n"
                           "v = np.fromfile(sys.argv[1]); ok = np.fromfile(sys.argv[2]) == 0; last = sys.argv[3] == '1'\n"
                           "for t, above in np.fromfile(sys.argv[4]).reshape(-1, 2):\n"
                           "    above = above == 1\n"
                           "    if np.isinf(t) and (t > 0) != above:\n"
                           "        # every value but the infinity itself lies toward it, NaN none\n"
                           "        side = ok & ((v > t) if above else (v < t))\n"
                           "    else:\n"
                           "        side = np.zeros(len(v), bool)  # nothing lies beyond an infinity\n"
                           "    if not side.any(): print('none'); continue\n"
                           "    # nearest the infinity: the largest below +inf, the smallest above -inf\n"
                           "    best = v[side].min() if above else v[side].max()\n"
                           "    i = np.nonzero(side & (v == best))[0]\n"
                           "    i = i[-1] if (last and not above) else i[0]\n"
                           "    far = v[side].max() if above else v[side].min()\n"
                           "    print(repr(float(best)), int(i), int(far != best))\n"),
            &out,
            {WriteDoubles(QStringLiteral("v%1").arg(k), inputs[k].values), WriteDoubles(QStringLiteral("m%1").arg(k), mask),
             inputs[k].sorted ? QStringLiteral("1") : QStringLiteral("0"), askedFile}))
            << out.constData();
        const QList<QByteArray> answers = out.trimmed().split('\n');
        ASSERT_EQ(answers.size(), asked.size() / 2);
        for (int a = 0; a < answers.size(); ++a) {
            const double target = asked[2 * a];
            const bool above = asked[2 * a + 1] != 0.0;
            SCOPED_TRACE(testing::Message() << "input " << k << " target " << target << (above ? " above" : " below"));
            ExpectClosestIsNumpys(*bundle, k, target, above, answers[a]);
        }
    }
}

// A range read into the caller's storage gives what the vector read gives, bit for bit and with
// the same count and code, through every link that may stand between: plain, two segments, shown
// in °F, a stored offset, a squaring link that changes values without a scan of its own, an
// unconnected input and one past the last; ranges across the segments' seam and the data's end.
// Nothing is written past the count.
TEST_F(ZDataBundleReadingTest, DirectRangeReadsEqualVectorReads) {
    const int n = 10000, split = 6001;
    QRandomGenerator random(5312);
    QVector<double> values(n);
    for (int i = 0; i < n; ++i)
        values[i] = 20.0 + random.generateDouble() * 5.0;
    values[7] = std::numeric_limits<double>::quiet_NaN();
    ZDataBundle *bundle = CreateBundle(2);
    enum Path { Plain, TwoSegments, Fahrenheit, StoredOffset, Squared, Unconnected, Inputs };
    for (Path path : {Plain, TwoSegments, Fahrenheit, StoredOffset, Squared}) {
        AddSeriesInput(bundle, values, path == TwoSegments ? split : 0);
    }
    bundle->AddDataInput(ZDataToken());
    ASSERT_EQ(bundle->SetUnitForInput(Fahrenheit, InputTest::Fahrenheit), ZData::DataError::NoError);
    const bool offset = bundle->CanOffsetInputData(StoredOffset);
    if (offset) {
        ASSERT_EQ(bundle->OffsetInputDataByDelta(StoredOffset, 12.5), ZData::DataError::NoError);
    }
    // Attribute bits travel with the values.
    for (unsigned input = 0; input < Unconnected; ++input) {
        ExperimentUID transaction;
        ASSERT_EQ(bundle->GetInput(input)->ExcludeData(transaction, 3, 5), ZData::DataError::NoError);
    }
    ZQuickCalcAdapter squaring(ZQuickCalcAdapter::sRank, ZData::QuickCalcType::Squared);
    bundle->GetInput(Squared)->AddUpstreamAdapter(&squaring);
    const auto *reader = dynamic_cast<const ZData::IDataBundle *>(bundle);
    ASSERT_NE(reader, nullptr);

    const ZDataValue marker(-4242.0);
    const std::pair<unsigned, unsigned> ranges[] = {
        {0, unsigned(n)}, {0, 2048}, {split - 3, 7}, {split, 100}, {unsigned(n) - 3, 10},
        {unsigned(n), 4}, {unsigned(n) + 5, 1}, {2, 0}};
    for (unsigned input = 0; input <= Inputs; ++input) {
        for (const auto &[first, asked] : ranges) {
            SCOPED_TRACE(testing::Message() << "input " << input << " rows " << first << "+" << asked);
            unsigned vectorCount = asked;
            QVector<ZDataValue> read;
            const ZData::DataError::Enum vectorError =
                reader->GetDataRangeAtIndexFromInput(input, first, vectorCount, read);
            unsigned directCount = asked;
            std::vector<ZDataValue> direct(asked + 1, marker);
            const ZData::DataError::Enum directError =
                reader->ReadDataRangeFromInput(input, first, directCount, direct.data());
            ASSERT_EQ(directError, vectorError);
            if (vectorError != ZData::DataError::NoError) {
                EXPECT_EQ(directCount, 0u);
                continue;
            }
            ASSERT_EQ(directCount, vectorCount);
            ASSERT_EQ(read.size(), int(vectorCount));
            EXPECT_EQ(std::memcmp(static_cast<const void *>(direct.data()), read.constData(),
                                  sizeof(ZDataValue) * vectorCount),
                      0);
            for (size_t i = vectorCount; i < direct.size(); ++i)
                EXPECT_TRUE(direct[i].GetFlags() == marker.GetFlags() && direct[i].GetNumber() == marker.GetNumber())
                    << "written past the count at " << i;
        }
    }
    // The plain input's numbers are the stored ones, the squared input's their squares.
    unsigned count = unsigned(n);
    std::vector<ZDataValue> plain(n), squared(n);
    ASSERT_EQ(reader->ReadDataRangeFromInput(Plain, 0, count, plain.data()), ZData::DataError::NoError);
    ASSERT_EQ(reader->ReadDataRangeFromInput(Squared, 0, count, squared.data()), ZData::DataError::NoError);
    for (int i = 0; i < n; i += 97) {
        const double stored = plain[size_t(i)].GetNumber();
        EXPECT_EQ(std::memcmp(&values[i], &stored, sizeof(double)), 0) << "row " << i;
        EXPECT_EQ(squared[size_t(i)].GetNumber(), values[i] * values[i]) << "row " << i;
    }
    EXPECT_TRUE(plain[4].HasAttributes(ZData::DataValueAttribute::Excluded));
    squaring.RemoveAdapter(); // the link is the test's
    if (!offset)
        GTEST_SKIP() << "this run cannot be offset: the other paths were read";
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
    // Reads made with the input held answer as without; with no such input the reads still run.
    for (const unsigned input : {0u, 1u, 9u}) {
        int calls = 0;
        bundle->ReadFromInputHeld(input, [&] {
            ++calls;
            QVector<ZDataValue> held;
            unsigned heldCount = 5;
            const ZData::DataError::Enum heldRead = bundle->GetDataRangeAtIndexFromInput(input, 0, heldCount, held);
            QVector<ZDataValue> plain;
            unsigned plainCount = 5;
            EXPECT_EQ(heldRead, bundle->GetDataRangeAtIndexFromInput(input, 0, plainCount, plain)) << input;
            EXPECT_EQ(heldCount, plainCount) << input;
            EXPECT_EQ(held.size(), plain.size()) << input;
        });
        EXPECT_EQ(calls, 1) << input;
    }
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

// What readers ask about an input besides its values: ranges in the unit shown, editability,
// smoothing, tokens that survive the time proxy, names under a channel and a quick calculation,
// the symbol. An input index out of range gets the neutral answer throughout.
TEST_F(ZDataBundleReadingTest, InputsDescribeTheirData) {
    ZDataBundle *bundle = CreateBundle(2);
    auto *column = new QualifiedColumn;
    column->SetMinimumTypicalValue(0.0);
    column->SetMaximumTypicalValue(100.0);
    bundle->AddDataInput(AddSeries(Rows(3), {10, 20, 30}, ZData::RecordingMode::Continuous, column));
    ASSERT_EQ(bundle->SetUnitForInput(0, InputTest::Fahrenheit), ZData::DataError::NoError);
    const ZDataToken time = mRepository->GetTimeDataToken();
    bundle->AddDataInput(time);
    const ZDataToken cup = mRepository->AddExperimentalConstant(QStringLiteral("Cup"), ZDataValue(0.5), true);
    bundle->AddDataInput(cup);
    bundle->AddDataInput(ZDataToken()); // unconnected

    // Ranges: the typical 0-100 °C shows as 32-212 °F; time's default 0-10 s; the constant's value twice.
    ZDataValue low(7.0), high(7.0);
    EXPECT_EQ(bundle->GetTypicalDataRangeForInput(0, low, high), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(low.GetNumber(), 32.0);
    EXPECT_DOUBLE_EQ(high.GetNumber(), 212.0);
    EXPECT_EQ(bundle->GetDefaultDataRangeForInput(0, low, high), ZData::DataError::NoError);
    EXPECT_TRUE(low.IsEmpty() && high.IsEmpty()) << "a column without a default range has none";
    EXPECT_EQ(bundle->GetDefaultDataRangeForInput(1, low, high), ZData::DataError::NoError);
    EXPECT_EQ(low.GetNumber(), 0.0);
    EXPECT_EQ(high.GetNumber(), 10.0);
    EXPECT_EQ(bundle->GetDefaultDataRangeForInput(2, low, high), ZData::DataError::NoError);
    EXPECT_EQ(low.GetNumber(), 0.5);
    EXPECT_EQ(high.GetNumber(), 0.5);
    for (unsigned input : {3u, 4u}) {
        low = high = ZDataValue(7.0);
        EXPECT_NE(bundle->GetTypicalDataRangeForInput(input, low, high), ZData::DataError::NoError);
        EXPECT_TRUE(low.IsEmpty() && high.IsEmpty()) << "emptied first, input " << input;
        low = high = ZDataValue(7.0);
        EXPECT_NE(bundle->GetDefaultDataRangeForInput(input, low, high), ZData::DataError::NoError);
        EXPECT_TRUE(low.IsEmpty() && high.IsEmpty()) << "emptied first, input " << input;
    }
    EXPECT_EQ(bundle->GetTypicalDataRangeForInput(4, low, high), ZData::DataError::InputIndexInvalid);

    // Editable: the column's run and the user's constant; not time, nothing unconnected or absent.
    const std::vector<bool> editable = {true, false, true, false, false};
    for (unsigned input = 0; input < editable.size(); ++input)
        EXPECT_EQ(bundle->IsInputDataEditable(input), editable[input]) << "input " << input;
    mSets[0]->SetReadOnly(true);
    EXPECT_FALSE(bundle->IsInputDataEditable(0)) << "a read-only run";
    mSets[0]->SetReadOnly(false);

    // Smoothing: the span of the input's smoothing link, 0 without one.
    EXPECT_EQ(bundle->GetSmoothingValueForInput(0), 0);
    TokenAdapter smoothing(ZData::DataAdapterType::Smooth, 40, 7);
    bundle->GetInput(0)->AddUpstreamAdapter(&smoothing);
    EXPECT_EQ(bundle->GetSmoothingValueForInput(0), 7);
    EXPECT_EQ(bundle->GetSmoothingValueForInput(4), 0);

    // Tokens: time is read through the bundle's own proxy, but kept under the repository's time.
    const ZDataToken own = bundle->GetDataTokenForInput(1);
    ASSERT_NE(own.GetDataSourceID(), time.GetDataSourceID()) << "the input reads the bundle's proxy";
    const ZDataToken kept = bundle->GetPersistableDataTokenForInput(1);
    EXPECT_EQ(kept.GetDataSourceID(), time.GetDataSourceID());
    EXPECT_EQ(kept.GetDataSetID(), own.GetDataSetID());
    const ZDataToken general = bundle->GetGeneralDataTokenForInput(1);
    EXPECT_EQ(general.GetDataSourceID(), time.GetDataSourceID());
    EXPECT_EQ(general.GetUnit(), bundle->GetCurrentUnitForInput(1));
    EXPECT_EQ(bundle->GetPersistableDataTokenForInput(0), bundle->GetDataTokenForInput(0)) << "a column is itself";
    const ZDataToken columnGeneral = bundle->GetGeneralDataTokenForInput(0);
    EXPECT_EQ(columnGeneral.GetDataSourceID(), column->GetDataSourceID());
    EXPECT_EQ(columnGeneral.GetUnit(), InputTest::Fahrenheit) << "in the unit shown, not the column's";
    EXPECT_EQ(bundle->GetPersistableDataTokenForInput(4), ZDataToken());
    EXPECT_EQ(bundle->GetGeneralDataTokenForInput(3), ZDataToken());

    // Names: the channel qualifier on request; a quick calculation shows only when asked for.
    using Mask = ZData::NamingQualifierMask::Enum;
    const auto QuickCalc = Mask(4);
    const auto channelAndQuick = Mask(ZData::NamingQualifierMask::ChannelQualifier | QuickCalc);
    EXPECT_EQ(bundle->GetQualifiedCustomNameForInput(0, "Flow", ZData::NamingQualifierMask::None), "Flow");
    EXPECT_EQ(bundle->GetQualifiedCustomNameForInput(0, "Flow", ZData::NamingQualifierMask::ChannelQualifier),
              QStringHelper::BuildDataName("Flow", "CH 2", false));
    ZQuickCalcAdapter::SetQuickCalcFormat(ZData::QuickCalcType::Inverse, QStringLiteral("1/(%1)"));
    TokenAdapter quick(ZData::DataAdapterType::QuickCalc, 30, ZData::QuickCalcType::Inverse);
    bundle->GetInput(0)->AddUpstreamAdapter(&quick);
    EXPECT_EQ(bundle->GetQualifiedCustomNameForInput(0, "Flow", channelAndQuick),
              ZQuickCalcAdapter::FormatQuickCalcName(ZData::QuickCalcType::Inverse,
                                                     QStringHelper::BuildDataName("Flow", "CH 2", false), false));
    EXPECT_EQ(bundle->GetQualifiedCustomNameForInput(0, "Flow", ZData::NamingQualifierMask::None), "Flow");
    const QString source = column->GetQualifiedName(ZData::NamingConventionID::Enum(0), ZData::NamingQualifierMask::None);
    EXPECT_EQ(bundle->GetQualifiedSourceNameForInput(0, ZData::NamingConventionID::Enum(0),
                                                     ZData::NamingQualifierMask::None),
              source);
    if (!source.isEmpty()) {
        EXPECT_EQ(bundle->GetQualifiedSourceNameForInput(0, ZData::NamingConventionID::Enum(0), QuickCalc),
                  "1/(" + source + ")");
    }
    QString unit;
    bundle->GetCurrentUnitForInput(0, unit);
    EXPECT_EQ(bundle->GetQualifiedUnitNameForInput(0, QuickCalc),
              ZQuickCalcAdapter::FormatQuickCalcName(ZData::QuickCalcType::Inverse, unit, true));
    EXPECT_EQ(bundle->GetQualifiedUnitNameForInput(0, ZData::NamingQualifierMask::None), unit);
    EXPECT_EQ(bundle->GetQualifiedSourceNameForInput(3, ZData::NamingConventionID::Enum(0), channelAndQuick), "");
    EXPECT_EQ(bundle->GetQualifiedUnitNameForInput(4, channelAndQuick), "");
    quick.RemoveAdapter(); // the links are the test's
    smoothing.RemoveAdapter();
    EXPECT_EQ(bundle->GetSmoothingValueForInput(0), 0);
    ZQuickCalcAdapter::ResetFormats();

    // Symbol: the run's own, a constant's own; none unconnected or absent.
    ZDataSymbol symbol;
    ASSERT_TRUE(bundle->GetDataSymbolForInput(0, symbol));
    ASSERT_NE(mSets[0]->GetDataSetSymbol(), nullptr);
    EXPECT_FALSE(symbol != *mSets[0]->GetDataSetSymbol());
    EXPECT_TRUE(bundle->GetDataSymbolForInput(2, symbol));
    EXPECT_FALSE(bundle->GetDataSymbolForInput(3, symbol));
    EXPECT_FALSE(bundle->GetDataSymbolForInput(4, symbol));
}
