/*
 * Checks how a data bundle lines up several sampled series row by row, against numpy for long
 * jittered inputs and against hand-worked numbers for short ones. A test adds series to a bundle
 * and then aligns them, either to the end with CompleteAlignment or in passes through AlignData or
 * the event loop. Column reads an aligned input back as plain doubles, with NaN for empty cells,
 * while a Changes listener keeps the announced row changes as short texts. The listener has to be
 * created after the first alignment, so that its log starts with the change under test.
 */
#include "data/bundles/ZDataBundle.h"

#include "BundleSeriesSupport.h"

#include "data/bundles/ZDataInput.h"
#include "data/measurements/ZDataMeasurement.h"

#include "base/events/ZTwoArgDelegate.h"

#include <QRandomGenerator>

#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>

using namespace BundleSeries;

namespace {

// Stands for a missing time in a series and for an empty cell in what Column returns. NaN is
// unequal to itself, so the tests look for it with std::isnan and not with an equality check.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// BundleDataChanged as "first-last change action/valueAction".
class Changes : public ZEventHandlerHost {
public:
    // The subscription starts with construction, so changes announced earlier are not in mLog. The
    // tests that compare the first or last entry depend on this.
    explicit Changes(ZData::IDataBundle &bundle) {
        bundle.BundleDataChanged.AddDelegate(
            ZTwoArgDelegate<Changes, Changes, ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &>(this,
                                                                                                          &Changes::On));
    }
    QStringList mLog;

private:
    // Row numbers are inclusive at both ends, so five rows deleted together log as "0-4". The
    // casts to qint32 make a row number of 0xFFFFFFFF print as -1.
    void On(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &a) {
        mLog << QStringLiteral("%1-%2 %3 %4/%5")
                    .arg(qint32(a.GetFirstRow()))
                    .arg(qint32(a.GetLastRow()))
                    .arg(a.GetRowChange())
                    .arg(a.GetBundleAction())
                    .arg(a.GetValueAction());
    }
};

// Times i * step + jitter (within a fifth of a step) from start, and a smooth signal of them.
void Series(QRandomGenerator &random, int n, double start, double step, int k, QVector<double> &t, QVector<double> &y) {
    t.resize(n);
    y.resize(n);
    for (int i = 0; i < n; ++i) {
        // generateDouble gives 0 up to but not including 1, so the jitter stays within 0.2 steps
        // either way and neighbours remain at least about 0.6 steps apart. With a step of 0.01 row
        // 1 falls between 0.008 and 0.012 and row 2 between 0.018 and 0.022, so the times rise
        // strictly.
        t[i] = start + i * step + (random.generateDouble() - 0.5) * 0.4 * step;
        // The input number k changes both the frequency and the offset: input 0 is 10 * sin(0.7
        // t), input 1 is 10 * sin(1.4 t) + 1. Columns taken from the wrong input would therefore
        // not match.
        y[i] = 10.0 * std::sin(t[i] * (k + 1) * 0.7) + k;
    }
}

QVector<double> Column(ZDataBundle &bundle, unsigned input) {
    QVector<ZDataValue> values;
    unsigned count = bundle.GetAlignedDataSize();
    EXPECT_EQ(bundle.GetDataRangeAtIndexFromInput(input, 0, count, values), ZData::DataError::NoError);
    // Sized by the values that came back, not by the count asked for, so a short answer shows up
    // as a short column.
    QVector<double> out(values.size());
    for (int i = 0; i < values.size(); ++i)
        out[i] = values[i].IsEmpty() ? NaN : values[i].GetNumber();
    return out;
}

} // namespace

// Runs the same series through the bundle and through numpy and compares them cell by cell. The
// arrays travel as files of raw doubles, which np.fromfile reads without any rounding from text.
class AlignmentVsNumpy : public BundleSeriesTest {
protected:
    // Aligns inputs of the rates given in a mode and compares every input's column with Python's
    // answer for the aligning input's times; prints the largest difference per input.
    void Check(ZData::ZAlignmentMode::Enum mode, const std::vector<double> &steps, bool shared, double span) {
        // The seed depends on the number of inputs and the mode alone, so a failing case gives the
        // same series when it is run again.
        QRandomGenerator random(5300 + unsigned(steps.size()) + unsigned(mode));
        ZDataBundle *bundle = CreateBundle(2);
        ASSERT_NE(bundle, nullptr);
        std::vector<QVector<double>> times(steps.size()), values(steps.size());
        for (size_t k = 0; k < steps.size(); ++k) {
            // The inputs cover about the same span whatever their rate: over 20 s a step of 0.01
            // gives 2000 rows and a step of 0.05 gives 400. The input that ends first limits how
            // many rows can be aligned.
            const int n = int(span / steps[k]);
            // Later inputs start later: input 7 begins near 7 * 0.0031 = 0.0217 s. The first rows
            // of input 0, at about 0 and 0.01 s, then lie before its first sample, which is what
            // exercises the extrapolation.
            Series(random, n, k == 0 ? 0.0 : 0.0031 * double(k), steps[k], int(k), times[k], values[k]);
            if (shared && k > 0) {
                // Every third row on one of the aligning input's times, the others between them.
                for (int i = 0; i < n; ++i) {
                    // With 5000 samples against 10000 the index i * 2 ends at 9998. The clamp
                    // keeps it inside times[0] for other combinations of rates.
                    const int row = std::min(i * 2, times[0].size() - 1);
                    // Sample 3 sits exactly on row 6 of input 0, and sample 4 sits 0.004 s after
                    // row 8. Rows 0.01 s apart keep a gap of at least 0.006 s after the jitter, so
                    // an offset time cannot meet the next row by accident.
                    times[k][i] = i % 3 == 0 ? times[0][row] : times[0][row] + 0.004;
                }
                // The script's searchsorted needs rising times. Where the clamp repeats the last
                // row, an offset time could otherwise come before an exact one.
                std::sort(times[k].begin(), times[k].end());
            }
            // The returned index must be k, because the times, the values and the files given to
            // Python are all looked up by it.
            ASSERT_EQ(bundle->AddDataInput(AddSeries(times[k], values[k])), unsigned(k));
        }
        bundle->SetAlignmentMode(mode);
        bundle->CompleteAlignment();
        // A bundle may fall back to index alignment whatever was asked for, as WorkedRowsAndModes
        // shows. Without this check such a fallback would be compared with the wrong calculation.
        ASSERT_EQ(bundle->GetEffectiveAlignmentMode(), mode);
        // Interpolation follows the first input; interleaving the bundle's own time input.
        ZDataInput *aligning = bundle->GetAligningInput();
        ASSERT_NE(aligning, nullptr);
        if (mode == ZData::ZAlignmentMode::Time_Interpolated)
            ASSERT_EQ(aligning, bundle->GetInput(0));
        else
            ASSERT_EQ(aligning, bundle->GetIndependentInput());
        ASSERT_TRUE(bundle->IsAlignmentComplete());
        // The row times are read back from the aligning input. For interleaving they belong to the
        // bundle's own merged time line, of which the test has no copy.
        QVector<double> rows(int(aligning->GetDataStreamSize()));
        for (int r = 0; r < rows.size(); ++r) {
            ZDataValue t;
            ASSERT_EQ(aligning->GetIndependentVarAtIndexFromDataStream(unsigned(r), t), ZData::DataError::NoError);
            rows[r] = t.GetNumber();
        }

        // The order is fixed by the script: mode, number of inputs, aligned size and the rows
        // file, then three files per input. After the rows file, input k has its times at 3k, its
        // values at 3k + 1 and its aligned column at 3k + 2.
        QStringList arguments{QString::number(int(mode)), QString::number(steps.size()),
                              QString::number(bundle->GetAlignedDataSize()), WriteDoubles(QStringLiteral("rows"), rows)};
        for (size_t k = 0; k < steps.size(); ++k) {
            arguments << WriteDoubles(QStringLiteral("t%1").arg(k), times[k])
                      << WriteDoubles(QStringLiteral("y%1").arg(k), values[k])
                      << WriteDoubles(QStringLiteral("a%1").arg(k), Column(*bundle, unsigned(k)));
        }
        // The script expects rows up to the earliest last sample of any input, plus 1e-8 s. In
        // mode 3 it interpolates; np.interp holds the first value before the first sample, so
        // those rows are replaced by the line through the first two samples. In another mode
        // searchsorted, started at r - 1e-8, finds the first sample that is not earlier, and its
        // value counts if it lies within 1e-8 s of the row; otherwise the cell is NaN.
        QByteArray out;
        ASSERT_TRUE(RunPython(QStringLiteral(
                                  "import numpy as np, sys\n"
                                  "mode, n, size = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])\n"
                                  "rows = np.fromfile(sys.argv[4]); files = sys.argv[5:]\n"
                                  "t = [np.fromfile(files[3*k]) for k in range(n)]\n"
                                  "y = [np.fromfile(files[3*k+1]) for k in range(n)]\n"
                                  "a = [np.fromfile(files[3*k+2]) for k in range(n)]\n"
                                  
                                  "expected = int(np.sum(rows <= min(tk[-1] for tk in t) + 1e-8))\n"
                                  "print('size', expected, size)\n"
                                  "r = rows[:expected]\n"
                                  "for k in range(n):\n"
                                  "    if mode == 3:\n"
                                  "        e = np.interp(r, t[k], y[k])\n"
                                  "        before = r < t[k][0]\n"
                                  "        e[before] = (r[before] - t[k][0]) * ((y[k][1] - y[k][0]) / (t[k][1] - t[k][0])) + y[k][0]\n"
                                  "    else:\n"
                                  "        j = np.clip(np.searchsorted(t[k], r - 1e-8), 0, len(t[k]) - 1)\n"
                                  "        e = np.where(np.abs(t[k][j] - r) < 1e-8, y[k][j], np.nan)\n"
                                  "    got = a[k][:expected]\n"
                                  "    same_holes = bool(np.array_equal(np.isnan(got), np.isnan(e))) and len(got) == expected\n"
                                  "    ok = ~np.isnan(e)\n"
                                  "    rel = np.abs(got[ok] - e[ok]) / np.maximum(1.0, np.abs(e[ok]))\n"
                                  "    print(k, repr(float(rel.max()) if rel.size else 0.0), int(same_holes), int(np.sum(~ok)))\n"),
                              &out, arguments))
            << out.constData();
        // The first line holds the word size, the expected rows and the bundle's rows. Input k
        // follows on line k + 1 with its number, largest difference, a 1 for matching holes and
        // the count of empty rows.
        const QList<QByteArray> lines = out.trimmed().split('\n');
        const QList<QByteArray> size = lines[0].split(' ');
        EXPECT_EQ(size[1], size[2]) << "aligned rows: python, bundle";
        // Keeps the comparison from passing on an empty or very short alignment, where there would
        // be next to nothing to differ.
        EXPECT_GT(size[1].toInt(), 1000);
        for (size_t k = 0; k < steps.size(); ++k) {
            const QList<QByteArray> fields = lines[int(k) + 1].split(' ');
            std::cout << "mode " << int(mode) << ", " << steps.size() << " inputs: input " << k << " step "
                      << steps[k] << " s, largest relative difference " << fields[1].constData() << ", "
                      << fields[3].constData() << " empty rows" << std::endl;
            // The script divides by the larger of 1 and the expected size, so the limit is
            // relative for large values and absolute near zero: 1e-11 is allowed at 10, and 1e-12
            // at 0.001.
            EXPECT_LE(fields[1].toDouble(), 1e-12) << "input " << k;
            // The largest difference leaves out rows where numpy expects nothing, so the pattern
            // of empty cells needs this check of its own.
            EXPECT_EQ(fields[2], "1") << "input " << k << ": empty rows where numpy has none, or the reverse";
        }
    }
};

// Inputs at different, jittered rates against numpy.interp (and the extrapolation from the first
// two samples before an input's first one).
TEST_F(AlignmentVsNumpy, TimeInterpolatedRowsAreNumpysInterp) {
    Check(ZData::ZAlignmentMode::Time_Interpolated, {0.01, 0.013}, false, 100.0);
    // The rates lie on both sides of the aligning input's 0.01 s. The input at 0.007 s has samples
    // that fall between two rows unused, the one at 0.05 s has about five rows between two
    // samples, and 0.0101 s drifts slowly against the rows.
    Check(ZData::ZAlignmentMode::Time_Interpolated, {0.01, 0.013, 0.007, 0.05, 0.0101, 0.02, 0.033, 0.011}, false,
          20.0);
}

// Time-interleaved: a value only where the input has a sample at the row's time.
TEST_F(AlignmentVsNumpy, TimeInterleavedRowsAreNumpysExactMatches) {
    // Of the second input's 5000 samples 1667 share a time with the first input and 3333 fall
    // between its rows, so both columns hold values as well as empty cells.
    Check(ZData::ZAlignmentMode::Time_Interleaved, {0.01, 0.02}, true, 100.0);
}

class ZDataBundleAlignmentTest : public BundleSeriesTest {};

// The worked numbers, one table: the row at 0.5 s of an input sampled at 0, 1 and 2 s.
TEST_F(ZDataBundleAlignmentTest, WorkedRowsAndModes) {
    // Row 1 is at 0.5 s, halfway between the samples 0 and 10 of the other input: 0 + 0.5 * 10 = 5
    // when interpolated, empty when interleaved. The aligning input holds 7 throughout, a number
    // expected nowhere in the other column.
    const QVector<double> aligning{0, 0.5, 1, 1.5, 2}, other{0, 1, 2};
    struct Case {
        ZData::ZAlignmentMode::Enum mode;
        double value; // NaN: empty
        bool interpolated;
    };
    for (const Case &c : {Case{ZData::ZAlignmentMode::Time_Interpolated, 5.0, true},
                          Case{ZData::ZAlignmentMode::Time_Interleaved, NaN, false}}) {
        SCOPED_TRACE(int(c.mode));
        ZDataBundle *bundle = CreateBundle(2);
        bundle->AddDataInput(AddSeries(aligning, {7, 7, 7, 7, 7}));
        bundle->AddDataInput(AddSeries(other, {0, 10, 20}));
        bundle->SetAlignmentMode(c.mode);
        bundle->CompleteAlignment();
        // Interleaving gives five rows too, since the times 0, 1 and 2 already occur in the
        // aligning input and the merge adds none.
        ASSERT_EQ(bundle->GetAlignedDataSize(), 5u);
        ZDataValue v;
        ASSERT_EQ(bundle->GetDataFromInput(1, 1, v), ZData::DataError::NoError);
        if (std::isnan(c.value)) {
            EXPECT_TRUE(v.IsEmpty()) << "stored as itself, without a source row";
        } else {
            EXPECT_EQ(v.GetNumber(), c.value);
            EXPECT_TRUE(v.HasAttributes(ZData::DataValueAttribute::Interpolated));
        }
        ASSERT_EQ(bundle->GetDataFromInput(1, 2, v), ZData::DataError::NoError);
        EXPECT_EQ(v.GetNumber(), 10.0) << "a sample at the row's time is itself";
        EXPECT_FALSE(v.HasAttributes(ZData::DataValueAttribute::Interpolated));
    }

    // The modes forced to index: one time-aligned input; a time measurement first and one input;
    // a manually sampled run among the inputs.
    {
        ZDataBundle *one = CreateBundle(2);
        one->AddDataInput(AddSeries(aligning, {1, 2, 3, 4, 5}));
        one->SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
        EXPECT_EQ(one->GetEffectiveAlignmentMode(), ZData::ZAlignmentMode::Index);
        // With two inputs the count no longer forces index alignment, so the mode checked after
        // the reset is owed to the manual run.
        one->AddDataInput(AddSeries(other, {0, 10, 20}, ZData::RecordingMode::Manual));
        one->ResetAlignment(ZData::BundleDataChangeAction::UserRequested, ZData::DataValueChangeAction::Undefined, false);
        EXPECT_EQ(one->GetEffectiveAlignmentMode(), ZData::ZAlignmentMode::Index) << "manual run";
        one->CompleteAlignment();
        EXPECT_EQ(one->GetAlignedDataSize(), 3u) << "index rows: the shorter input";
    }

    // A deletion queued behind other work is handled first and announced as removed rows.
    {
        ZDataBundle *bundle = CreateBundle(2);
        bundle->AddDataInput(AddSeries(aligning, {7, 7, 7, 7, 7}));
        bundle->AddDataInput(AddSeries(other, {0, 10, 20}));
        bundle->SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
        bundle->CompleteAlignment();
        Changes changes(bundle->GetBundleInterface());
        // The full pass is queued first and the deletion second, yet the log has to begin with the
        // deletion, "3-4 4 1/4". Both inputs still hold their samples, so the removed rows come
        // back and the bundle ends with five rows again.
        bundle->AddAligningTask(0, 0xFFFFFFFFu, ZData::BundleDataChangeAction::UserRequested,
                                ZData::DataValueChangeAction::Undefined);
        bundle->AddAligningTask(3, 4, ZData::BundleDataChangeAction::MeasurementDataChanged,
                                ZData::DataValueChangeAction::Deleted);
        EXPECT_EQ(bundle->GetNumberOfAligningTasks(), 2);
        EXPECT_TRUE(bundle->IsAlignmentTimerActive());
        // Runs a pass directly instead of waiting for the timer. Five rows fit into one pass, so
        // both tasks must be done and the timer stopped when it returns.
        bundle->AlignData();
        ASSERT_FALSE(changes.mLog.isEmpty());
        EXPECT_EQ(changes.mLog.first(), QStringLiteral("3-4 4 1/4"));
        EXPECT_EQ(bundle->GetAlignedDataSize(), 5u) << "realigned after the rewind";
        EXPECT_EQ(changes.mLog.last(), QStringLiteral("0-4 1 8/0")) << "the queued task's pass, from its first row";
        EXPECT_TRUE(bundle->IsAlignmentComplete());
        EXPECT_FALSE(bundle->IsAlignmentTimerActive());
    }
}

// A row whose aligning time is not a number is empty in every time-aligned input, and the rows
// after it are aligned as usual (the bundle's time proxy passes over such times when it merges).
TEST_F(ZDataBundleAlignmentTest, RowsWithoutATimeAreEmpty) {
    ZDataBundle *bundle = CreateBundle(2);
    // Row 2 has a value but no time. Rows 1 and 3 interpolate the other input on either side of
    // it: halfway from 0 to 20 is 10 at 1 s, and halfway from 20 to 40 is 30 at 3 s.
    bundle->AddDataInput(AddSeries({0, 1, NaN, 3, 4}, {1, 2, 3, 4, 5}));
    bundle->AddDataInput(AddSeries({0, 2, 4}, {0, 20, 40}));
    bundle->SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    bundle->CompleteAlignment();
    ASSERT_EQ(bundle->GetAlignedDataSize(), 5u);
    const QVector<double> second = Column(*bundle, 1);
    EXPECT_EQ(second[1], 10.0);
    EXPECT_TRUE(std::isnan(second[2]));
    EXPECT_EQ(second[3], 30.0);
    // The aligning input's own 3 in that row must not show either.
    EXPECT_TRUE(std::isnan(Column(*bundle, 0)[2]));
}

// Information-only bundles do not align; CompleteAlignment returns at once.
TEST_F(ZDataBundleAlignmentTest, InformationOnlyBundlesWait) {
    ZDataBundle *bundle = CreateBundle(2);
    bundle->AddDataInput(AddSeries({0, 1, 2, 3, 4}, {1, 2, 3, 4, 5}));
    bundle->AddDataInput(AddSeries({0, 2, 4}, {0, 20, 40}));
    bundle->SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    bundle->CompleteAlignment();
    ASSERT_EQ(bundle->GetAlignedDataSize(), 5u);
    EXPECT_EQ(Column(*bundle, 1)[3], 30.0);
    // The rows go as soon as the flag is set, and aligning must return although the inputs still
    // have data. Clearing the flag and aligning again brings all five rows back.
    bundle->SetInformationOnly(true);
    EXPECT_EQ(bundle->GetAlignedDataSize(), 0u);
    bundle->CompleteAlignment();
    EXPECT_EQ(bundle->GetAlignedDataSize(), 0u) << "returns at once";
    bundle->SetInformationOnly(false);
    bundle->CompleteAlignment();
    EXPECT_EQ(bundle->GetAlignedDataSize(), 5u);
}

namespace {
// 20,000 rows every 0.01 s and 10,000 every 0.02 s, both i at row i's time once aligned to the first.
void TwoRates(QVector<double> &t0, QVector<double> &y0, QVector<double> &t1, QVector<double> &y1) {
    // In both series the value is a hundred times the time. Row 3 at 0.03 s reads 3 from input 0
    // directly and 3 from input 1 as the middle of its samples 2 and 4.
    t0.resize(20000);
    y0.resize(20000);
    t1.resize(10000);
    y1.resize(10000);
    for (int i = 0; i < t0.size(); ++i) {
        t0[i] = i * 0.01;
        y0[i] = i;
    }
    for (int i = 0; i < t1.size(); ++i) {
        t1[i] = i * 0.02;
        y1[i] = 2.0 * i;
    }
}
} // namespace

// Appended data is aligned by the timer's passes, each within its budget, and reported as appended rows.
TEST_F(ZDataBundleAlignmentTest, AppendedDataIsAlignedByTimedPasses) {
    QVector<double> t0, y0, t1, y1;
    TwoRates(t0, y0, t1, y1);
    ZDataBundle *bundle = CreateBundle(2);
    bundle->AddDataInput(AddSeries(t0.mid(0, 100), y0.mid(0, 100)));
    bundle->AddDataInput(AddSeries(t1.mid(0, 50), y1.mid(0, 50)));
    bundle->SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    bundle->CompleteAlignment();
    // Input 0 ends at 0.99 s and input 1 at 49 * 0.02 = 0.98 s, so rows 0 to 98 are covered.
    EXPECT_EQ(bundle->GetAlignedDataSize(), 99u) << "the last row waits for the second input";
    Changes changes(bundle->GetBundleInterface());
    Append(mSets[0], t0.mid(100), y0.mid(100));
    Append(mSets[1], t1.mid(50), y1.mid(50));
    EXPECT_FALSE(bundle->IsAlignmentComplete());
    // Nothing calls the alignment here. Running the event loop lets the bundle's own timer do the
    // passes.
    ASSERT_TRUE(ProcessEventsUntil([&] { return bundle->IsAlignmentComplete(); }, 60000));
    // Input 1 now ends at 9999 * 0.02 = 199.98 s, one row before input 0 at 199.99 s.
    EXPECT_EQ(bundle->GetAlignedDataSize(), 19999u);
    ASSERT_FALSE(changes.mLog.isEmpty());
    // The row range is left out because it depends on where the passes happened to stop. The
    // leading space makes the row change exactly 1 and not a number ending in 1.
    EXPECT_TRUE(changes.mLog.last().endsWith(QStringLiteral(" 1 1/1")));
    const QVector<double> second = Column(*bundle, 1);
    // A step of 997 samples 21 rows, and being odd it lands both on input 1's samples and between
    // them.
    for (int i = 0; i < second.size(); i += 997)
        ASSERT_DOUBLE_EQ(second[i], double(i)) << i;
}

// A resumed run goes on in a second segment: outside frames, every pass reads the whole run, not the
// last segment alone.
TEST_F(ZDataBundleAlignmentTest, ResumedRunsAreAlignedWhole) {
    QVector<double> t0, y0, t1, y1;
    TwoRates(t0, y0, t1, y1);
    for (const bool timed : {false, true}) {
        SCOPED_TRACE(timed ? "timed passes" : "one complete alignment");
        ZDataBundle *bundle = CreateBundle(2);
        bundle->AddDataInput(AddSeries(t0.mid(0, 7000), y0.mid(0, 7000)));
        bundle->AddDataInput(AddSeries(t1.mid(0, 50), y1.mid(0, 50)));
        bundle->SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
        bundle->CompleteAlignment();
        // Two series were just added, so the first input's run is the second from the end.
        // Counting from the end keeps this right in the second round, when mSets also holds the
        // first round's runs.
        ZDataSet *resumed = mSets[mSets.size() - 2];
        // Samples from 7000 on go into the second segment. A pass that read the last segment alone
        // would start its column at 7000 instead of 0.
        resumed->AddNewSegment(Cache(), Cache());
        Append(resumed, t0.mid(7000), y0.mid(7000));
        ASSERT_EQ(resumed->GetNumberOfSegments(), 2);
        Append(mSets.back(), t1.mid(50), y1.mid(50));
        if (timed)
            ASSERT_TRUE(ProcessEventsUntil([&] { return bundle->IsAlignmentComplete(); }, 60000));
        else
            bundle->CompleteAlignment();
        EXPECT_EQ(bundle->GetAlignedDataSize(), 19999u);
        for (unsigned input = 0; input < 2; ++input) {
            const QVector<double> column = Column(*bundle, input);
            ASSERT_EQ(column.size(), 19999);
            for (int i = 0; i < column.size(); i += 997)
                ASSERT_DOUBLE_EQ(column[i], double(i)) << "input " << input << " row " << i;
        }
    }
}

// Timed passes stop where their budget runs out, between rows or inside a row after a block read,
// and resume there: whatever the budget, the passes end with the rows one complete alignment gives,
// bit for bit, and every pass makes progress.
TEST_F(ZDataBundleAlignmentTest, TimedPassesAlignAsOneCompleteAlignment) {
    QRandomGenerator random(53);
    const int sizes[] = {25000, 18000, 31000};
    const double steps[] = {0.001, 0.0013, 0.0008};
    ZDataBundle *whole = CreateBundle(2);
    ZDataBundle *timed = CreateBundle(2);
    for (int k = 0; k < 3; ++k) {
        QVector<double> t, y;
        Series(random, sizes[k], 0.0031 * k, steps[k], k, t, y);
        // Both bundles take the same run, so a difference between them can come only from the way
        // the passes were run.
        const ZDataToken run = AddSeries(t, y);
        whole->AddDataInput(run);
        timed->AddDataInput(run);
    }
    whole->SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    whole->CompleteAlignment();
    // Input 1 is the shortest, ending near 18000 * 0.0013 = 23.4 s, which leaves about 23400 rows
    // of the 0.001 s input.
    ASSERT_GT(whole->GetAlignedDataSize(), 20000u);
    // Returns whole values and not the numbers Column gives, so that the byte comparison below
    // also covers what is stored beside the number, such as the Interpolated attribute.
    const auto values = [](ZDataBundle &bundle, unsigned input) {
        QVector<ZDataValue> out;
        unsigned count = bundle.GetAlignedDataSize();
        EXPECT_EQ(bundle.GetDataRangeAtIndexFromInput(input, 0, count, out), ZData::DataError::NoError);
        return out;
    };
    timed->SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    for (double budget : {0.05, 0.5, 10.0}) {
        SCOPED_TRACE(budget);
        // Without the reset the second and third budgets would find the alignment already complete
        // and the loop would not run.
        timed->ResetAlignment(ZData::BundleDataChangeAction::UserRequested, ZData::DataValueChangeAction::Undefined,
                              false);
        timed->SetPassBudget(budget);
        int passes = 0;
        // The cap on the passes turns one that makes no progress into a failed assertion instead
        // of an endless loop.
        while (!timed->IsAlignmentComplete() && passes < 200000) {
            timed->AlignData();
            ++passes;
        }
        ASSERT_TRUE(timed->IsAlignmentComplete()) << passes << " passes";
        ASSERT_EQ(timed->GetAlignedDataSize(), whole->GetAlignedDataSize());
        for (unsigned k = 0; k < 3; ++k) {
            const QVector<ZDataValue> a = values(*whole, k), b = values(*timed, k);
            ASSERT_EQ(a.size(), b.size());
            EXPECT_EQ(std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(ZDataValue)), 0) << k;
        }
    }
}

// An input that loses its data takes the bundle's rows with it, however it loses them: the rows
// shown are reported deleted at once, and a run brought back is aligned again in full.
TEST_F(ZDataBundleAlignmentTest, AnInputLosingItsDataEmptiesTheBundle) {
    struct Case {
        const char *name;
        std::function<void(ZDataBundle &, const ZDataToken &)> lose, restore;
    };
    const auto measurementOf = [this](const ZDataToken &token) {
        return dynamic_cast<ZDataMeasurement *>(mRepository->GetDataMeasurement(token.GetDataSourceID()));
    };
    // The first case cuts the connection on the bundle's side. The second takes the run away in
    // its measurement, and nobody tells the bundle directly.
    const Case cases[] = {
        {"disconnected", [](ZDataBundle &bundle, const ZDataToken &) { bundle.DisconnectInputFromData(1); },
         [](ZDataBundle &bundle, const ZDataToken &run) { bundle.ConnectInputToData(1, run); }},
        {"run deleted for recovery",
         [&](ZDataBundle &, const ZDataToken &run) {
             measurementOf(run)->DeleteDataSet(run.GetDataSetID(), true, ZData::DeleteRunReason::Enum(0));
         },
         [&](ZDataBundle &, const ZDataToken &run) { measurementOf(run)->RecoverDataSet(run.GetDataSetID()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZDataBundle *bundle = CreateBundle(2);
        bundle->AddDataInput(AddSeries({0, 1, 2, 3, 4}, {1, 2, 3, 4, 5}));
        const ZDataToken run = AddSeries({0, 1, 2, 3, 4}, {10, 20, 30, 40, 50});
        bundle->AddDataInput(run);
        bundle->CompleteAlignment();
        ASSERT_EQ(bundle->GetAlignedDataSize(), 5u);
        Changes changes(bundle->GetBundleInterface());

        c.lose(*bundle, run);
        // These checks come before posted events are processed, so the rows must go within the
        // call that loses the data.
        EXPECT_FALSE(bundle->IsInputConnectedToData(1));
        EXPECT_EQ(bundle->GetAlignedDataSize(), 0u) << "at once";
        ASSERT_FALSE(changes.mLog.isEmpty());
        EXPECT_EQ(changes.mLog.first(), QStringLiteral("0-4 %1 %2/%3")
                                            .arg(int(ZData::DataValueChangeAction::Deleted))
                                            .arg(int(ZData::BundleDataChangeAction::MeasurementDataChanged))
                                            .arg(int(ZData::DataValueChangeAction::Deleted)));
        // Input 0 still has its five samples. Neither late events nor another alignment may bring
        // rows back from it alone.
        ProcessPostedEvents();
        bundle->CompleteAlignment();
        EXPECT_EQ(bundle->GetAlignedDataSize(), 0u) << "and after the passes";

        c.restore(*bundle, run);
        ProcessPostedEvents();
        bundle->CompleteAlignment();
        ASSERT_EQ(bundle->GetAlignedDataSize(), 5u);
        EXPECT_EQ(Column(*bundle, 1), (QVector<double>{10, 20, 30, 40, 50}));
    }
}

// Frames of a time-aligned pair (a spectrometer's scans): while the second frame fills the bundle
// is not frame-ready, and once both inputs' frames are done the whole frame is aligned again from
// its first row: the rows read are the new frame's, with nothing of the old one left. Read as data
// arrives, the open frame's rows show as they come.
TEST_F(ZDataBundleAlignmentTest, FramesAreAlignedAgainWhenEveryInputsFrameIsDone) {
    for (ZData::FrameMode::Enum mode : {ZData::FrameMode::CompleteFrame, ZData::FrameMode::AsDataIsAvailable}) {
        SCOPED_TRACE(int(mode));
        ZDataBundle *bundle = CreateBundle(2);
        bundle->AddDataInput(AddSeries({0, 1, 2, 3, 4}, {1, 2, 3, 4, 5}));
        bundle->AddDataInput(AddSeries({0, 1, 2, 3, 4}, {10, 20, 30, 40, 50}));
        ZDataSet *first = mSets[mSets.size() - 2], *second = mSets.back();
        bundle->SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
        bundle->SetFrameMode(mode);
        bundle->CompleteAlignment();
        ASSERT_EQ(bundle->GetAlignedDataSize(), 5u);
        ASSERT_TRUE(bundle->IsFrameReady());
        Changes changes(bundle->GetBundleInterface());

        for (ZDataSet *set : {first, second})
            set->StartDataFrame();
        // The new frame has three rows and the old one five, so anything left of the old frame
        // would show in the size as well as in the values.
        Append(first, {0, 1, 2}, {7, 8, 9});
        Append(second, {0, 1, 2}, {70, 80, 90});
        ProcessPostedEvents();
        bundle->CompleteAlignment();
        // Both inputs hold the same number of rows by now, but that is not enough: readiness waits
        // for both frames to be ended.
        EXPECT_FALSE(bundle->IsFrameReady());
        if (mode == ZData::FrameMode::AsDataIsAvailable) {
            EXPECT_EQ(Column(*bundle, 0), (QVector<double>{7, 8, 9}));
        }
        first->EndDataFrame();
        ProcessPostedEvents();
        EXPECT_FALSE(bundle->IsFrameReady()) << "one input's frame is still open";
        second->EndDataFrame();
        ProcessPostedEvents();
        bundle->CompleteAlignment();
        EXPECT_TRUE(bundle->IsFrameReady());
        EXPECT_TRUE(bundle->IsAlignmentComplete());
        ASSERT_EQ(bundle->GetAlignedDataSize(), 3u);
        EXPECT_EQ(Column(*bundle, 0), (QVector<double>{7, 8, 9}));
        EXPECT_EQ(Column(*bundle, 1), (QVector<double>{70, 80, 90}));
        // In the other mode the rows were already shown as they came, so the text of its last
        // change is left open here.
        if (mode == ZData::FrameMode::CompleteFrame) {
            ASSERT_FALSE(changes.mLog.isEmpty());
            EXPECT_TRUE(changes.mLog.last().startsWith(QStringLiteral("0-2 "))) << changes.mLog.last().toStdString();
            EXPECT_TRUE(changes.mLog.last().endsWith(QStringLiteral("/8"))) << "announced as a complete frame";
        }
    }
}
