// A bundle input's error bars and statistics: error sizes of every type against numpy, the error
// inputs' copied chains and notices, and statistics read through the bundle against numpy.
#include "BundleSeriesSupport.h"

#include "data/analysis/ZDataStats.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZAdapterOffset.h"
#include "data/bundles/ZDataInput.h"
#include "data/bundles/ZFrameAdapter.h"
#include "data/bundles/ZQuickCalcAdapter.h"
#include "data/core/ZDataStatsEventArgs.h"
#include "data/core/ZStatisticsInfo.h"
#include "data/measurements/FakeReplayControl.h"
#include "data/measurements/ZIndexMeasurement.h"

#include "base/events/ZTwoArgDelegate.h"

#include <cmath>
#include <functional>

using namespace BundleSeries;

namespace {

using Which = ZData::ErrorUncertaintyValue::Enum;
using ErrorType = ZData::ErrorUncertaintyType::Enum;
constexpr Which Max = ZData::ErrorUncertaintyValue::Maximum;
constexpr Which Min = ZData::ErrorUncertaintyValue::Minimum;

class ErrorEvents : public ZEventHandlerHost {
public:
    void Listen(ZData::IDataBundle &bundle) {
        bundle.ErrorOptionsChanged.AddDelegate(
            ZTwoArgDelegate<ErrorEvents, ErrorEvents, ZData::IDataBundle &, ZData::ZErrorOptionsChangedEventArgs &>(
                this, &ErrorEvents::OnErrors));
        bundle.InputNumberFormatterChanged.AddDelegate(
            ZTwoArgDelegate<ErrorEvents, ErrorEvents, ZData::IDataBundle &,
                            ZData::ZInputNumberFormatterChangedEventArgs &>(this, &ErrorEvents::OnFormatter));
    }
    void OnErrors(ZData::IDataBundle &, ZData::ZErrorOptionsChangedEventArgs &args) {
        mErrors << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(args.GetInputIndex())
                       .arg(args.HaveValuesChanged())
                       .arg(int(args.GetWhichValue()))
                       .arg(args.GetValue())
                       .arg(int(args.GetUncertaintyType()));
    }
    void OnFormatter(ZData::IDataBundle &, ZData::ZInputNumberFormatterChangedEventArgs &) { ++mFormatters; }
    QStringList mErrors;
    int mFormatters = 0;
};

QString Join(const QVector<double> &values) {
    QStringList texts;
    for (double v : values)
        texts << QString::number(v, 'g', 17);
    return texts.join(QLatin1Char(','));
}

QVector<double> Numbers(const QByteArray &line) {
    QVector<double> numbers;
    for (const QByteArray &text : line.split(','))
        numbers << text.toDouble();
    return numbers;
}

bool Close(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b));
}

class InputErrors : public BundleSeriesTest {
protected:
    // A run of n values between -50 and 50 (pseudo-random, fixed), at 1 ms steps.
    QVector<double> Values(int n, unsigned seed) {
        QVector<double> values;
        for (int i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            values << (double(seed >> 8) / double(1u << 24)) * 100.0 - 50.0;
        }
        return values;
    }
    QVector<double> Times(int n) {
        QVector<double> times;
        for (int i = 0; i < n; ++i)
            times << i / 1000.0;
        return times;
    }
};

} // namespace

// Sizes of the error at every row, for each type, equal numpy's: type 1 a percentage of |y|, type 2
// fixed sizes, type 0 the source's accuracy whatever side is asked, type 3 the values of other
// runs; never negative, NaN where the value to scale is missing.
TEST_F(InputErrors, ErrorSizesOfEveryTypeAgreeWithNumpy) {
    const int n = 400;
    QVector<double> y = Values(n, 7), upper = Values(n, 11), lower = Values(n, 13);
    y[17] = -10.0;
    const ZDataToken run = AddSeries(Times(n), y);
    const ZDataToken upperRun = AddSeries(Times(n), upper);
    const ZDataToken lowerRun = AddSeries(Times(n), lower);
    ZDataBundle *bundle = CreateBundle(2);
    ASSERT_EQ(bundle->AddDataInput(run), 0u);
    ZDataInput *input = bundle->GetInput(0);
    ZData::IDataSource *source = input->GetDataSource();
    source->SetDefaultAccuracy(0.25);

    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys
import numpy as np
y, up, low = (np.array([float(v) for v in a.split(',')]) for a in sys.argv[1:4])
for e in (np.abs(5 * np.abs(y) * 0.01), np.abs(-2 * np.abs(y) * 0.01), np.abs(up), np.abs(low)):
    print(','.join(repr(float(v)) for v in e))
)"),
                          &out, {Join(y), Join(upper), Join(lower)}))
        << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4);

    // Type 1: a percentage of the value.
    ASSERT_TRUE(input->SetErrorUncertaintyType(ErrorType(1)));
    input->SetErrorUncertainty(Max, 5.0);
    input->SetErrorUncertainty(Min, -2.0);
    EXPECT_DOUBLE_EQ(input->GetErrorValueAtIndex(17, Max), 0.5) << "5 % of -10";
    const QVector<double> maxima = Numbers(lines[0]), minima = Numbers(lines[1]);
    for (unsigned row = 0; row < unsigned(n); ++row) {
        ASSERT_TRUE(Close(input->GetErrorValueAtIndex(row, Max), maxima[int(row)])) << row;
        ASSERT_TRUE(Close(input->GetErrorValueAtIndex(row, Min), minima[int(row)])) << row;
    }
    EXPECT_TRUE(std::isnan(input->GetErrorValueAtIndex(unsigned(n), Max))) << "no value to scale";

    // Type 2: fixed sizes, kept apart from type 1's.
    ASSERT_TRUE(input->SetErrorUncertaintyType(ErrorType(2)));
    EXPECT_EQ(input->GetErrorUncertainty(Max), 0.0);
    input->SetErrorUncertainty(Max, -3.0);
    EXPECT_EQ(input->GetErrorValueAtIndex(5, Max), 3.0);
    EXPECT_EQ(input->GetErrorValueAtIndex(5, Which(2)), 0.0) << "no side: no size";
    ASSERT_TRUE(input->SetErrorUncertaintyType(ErrorType(1)));
    EXPECT_EQ(input->GetErrorUncertainty(Max), 5.0);

    // Type 0: the source's accuracy on both sides.
    ASSERT_TRUE(input->SetErrorUncertaintyType(ErrorType(0)));
    EXPECT_EQ(input->GetErrorUncertainty(Max), 0.25);
    EXPECT_EQ(input->GetErrorUncertainty(Min), 0.25);
    EXPECT_EQ(input->GetErrorValueAtIndex(3, Min), 0.25);

    // Type 3: read from the other runs, each error input at the same row.
    ASSERT_TRUE(input->SetErrorUncertaintyType(ErrorType(3)));
    input->SetErrorUncertaintyDataToken(upperRun, Max);
    input->SetErrorUncertaintyDataToken(lowerRun, Min);
    ASSERT_NE(input->GetErrorInput(Max), nullptr);
    EXPECT_EQ(input->GetErrorInput(Max)->GetDataSetID(), upperRun.GetDataSetID());
    EXPECT_EQ(input->GetErrorUncertaintyDataToken(Min), lowerRun);
    const QVector<double> ups = Numbers(lines[2]), lows = Numbers(lines[3]);
    for (unsigned row = 0; row < unsigned(n); ++row) {
        ASSERT_TRUE(Close(input->GetErrorValueAtIndex(row, Max), ups[int(row)])) << row;
        ASSERT_TRUE(Close(input->GetErrorValueAtIndex(row, Min), lows[int(row)])) << row;
    }
    EXPECT_TRUE(std::isnan(input->GetErrorValueAtIndex(unsigned(n) + 5, Max)));

    // Refused: a type outside 0-3, and a side that is neither.
    EXPECT_FALSE(input->SetErrorUncertaintyType(ErrorType(4)));
    EXPECT_FALSE(input->SetErrorUncertaintyType(ErrorType(-1)));
    EXPECT_EQ(input->GetErrorUncertaintyType(), ErrorType(3));
    EXPECT_EQ(input->GetErrorInput(Which(2)), nullptr);
    EXPECT_EQ(input->GetErrorUncertaintyDataToken(Which(2)), ZDataToken());
    EXPECT_TRUE(std::isnan(input->GetErrorValueAtIndex(0, Which(2))));

    // Disconnected with the input's source.
    bundle->DisconnectInputFromData(0);
    EXPECT_EQ(input->GetErrorInput(Max)->GetDataSource(), nullptr);
}

// An error input is made with copies of the input's copyable adapters at their ranks (not of the
// others), and takes copies of adapters added later: errors read from another run come out
// through the same quick calculation. The owner hears of each change of options once.
TEST_F(InputErrors, ErrorInputsCopyTheChainAndChangesAreAnnounced) {
    const ZDataToken run = AddSeries({0, 0.001, 0.002}, {2.0, 4.0, -8.0});
    const ZDataToken errors = AddSeries({0, 0.001, 0.002}, {0.5, -0.25, 4.0});
    ZDataBundle *bundle = CreateBundle(2);
    ASSERT_EQ(bundle->AddDataInput(run), 0u);
    ZDataInput *input = bundle->GetInput(0);
    ErrorEvents events;
    events.Listen(bundle->GetBundleInterface());

    input->AddUpstreamAdapter(new ZQuickCalcAdapter(ZQuickCalcAdapter::sRank, ZData::QuickCalcType::Inverse));
    input->AddUpstreamAdapter(new ZFrameAdapter(false, true));
    ZDataInput *upper = input->GetErrorInput(Max);
    ASSERT_NE(upper, nullptr);
    const ZDataAdapter *copy = upper->FindDataAdapter(ZData::DataAdapterType::QuickCalc, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, input->FindDataAdapter(ZData::DataAdapterType::QuickCalc, true));
    EXPECT_EQ(copy->GetRank(), ZQuickCalcAdapter::sRank);
    EXPECT_EQ(upper->FindDataAdapter(ZData::DataAdapterType::Frame, true), nullptr) << "not copyable";
    input->AddUpstreamAdapter(new ZAdapterOffset());
    EXPECT_NE(upper->FindDataAdapter(ZData::DataAdapterType::Offset, true), nullptr) << "added later";
    input->RemoveAdapterForErrorInputs(ZData::DataAdapterType::Offset);
    EXPECT_EQ(upper->FindDataAdapter(ZData::DataAdapterType::Offset, true), nullptr);

    ASSERT_TRUE(input->SetErrorUncertaintyType(ErrorType(3)));
    input->SetErrorUncertaintyDataToken(errors, Max);
    const double expected[] = {2.0, 4.0, 0.25}; // |1 / e|
    for (unsigned row = 0; row < 3; ++row)
        EXPECT_DOUBLE_EQ(input->GetErrorValueAtIndex(row, Max), expected[row]) << row;
    input->SetErrorUncertaintyDataToken(errors, Max);
    EXPECT_EQ(events.mErrors, QStringList({"0 1 0 0 3", "0 1 0 0 3"})) << "type, then token; the same token again is quiet";

    events.mErrors.clear();
    ASSERT_TRUE(input->SetErrorUncertaintyType(ErrorType(2)));
    input->SetErrorUncertainty(Min, 1.5);
    input->SetErrorUncertainty(Min, 1.5);
    input->SetErrorVisibility(true);
    input->SetErrorVisibility(true);
    EXPECT_EQ(events.mErrors, QStringList({"0 1 0 0 2", "0 1 1 1.5 2", "0 0 0 0 2"}));
    EXPECT_FALSE(input->UsesDefaultErrorSettings());
    input->UpdateUncertaintyFromDataSource();
    EXPECT_TRUE(input->UsesDefaultErrorSettings());
    EXPECT_EQ(input->GetErrorUncertaintyType(), input->GetDataSource()->GetErrorUncertaintyType());

    // An equal formatter is quiet but still decides whether the source's formatter is followed.
    events.mFormatters = 0;
    const ZNumberFormatter current = input->GetNumberFormatter();
    input->SetNumberFormatter(current, false);
    EXPECT_EQ(events.mFormatters, 0);
    EXPECT_FALSE(input->UsesDefaultNumberFormat());
    ZNumberFormatter other = current;
    other.SetDisplayDigitsCount(9);
    if (other == current)
        other.SetDisplayDigitsCount(4);
    ASSERT_FALSE(other == current);
    input->SetNumberFormatter(other, false);
    EXPECT_EQ(events.mFormatters, 1);
    // Compared as stored: a formatter's copy does not carry its modified flags.
    const ZNumberFormatter stored = input->GetNumberFormatter();
    input->SetNumberFormatterForError(other);
    EXPECT_FALSE(input->GetErrorInput(Max)->GetNumberFormatter() == stored) << "only with both error inputs";
    input->GetErrorInput(Min);
    input->SetNumberFormatterForError(other);
    EXPECT_TRUE(input->GetNumberFormatterForError(Min) == stored);
    EXPECT_TRUE(input->GetNumberFormatterForError(Max) == stored);
}

// Statistics read through the bundle equal numpy's (minimum, maximum, mean, sample deviation,
// count); the range comes from them; the index measurement reports 0, n - 1, (n - 1) / 2 and n;
// disabling them once deletes every input's statistics.
TEST_F(InputErrors, StatisticsThroughTheBundleAgreeWithNumpy) {
    const int n = 5000;
    const QVector<double> y = Values(n, 3);
    ZDataBundle *bundle = CreateBundle(2);
    ASSERT_EQ(bundle->AddDataInput(AddSeries(Times(n), y)), 0u);
    ZDataInput *input = bundle->GetInput(0);
    ASSERT_NE(input->GetStats(), nullptr) << "an input computes its statistics from its connection";
    ASSERT_TRUE(ProcessEventsUntil([&] { return bundle->GetStatistics(0).mComplete; }));
    const ZStatisticsInfo info = bundle->GetStatistics(0);
    EXPECT_EQ(info.mInputIndex, 0);
    EXPECT_EQ(info.mDataSetID, input->GetDataSetID());
    EXPECT_FALSE(info.mTransient) << "a recorded, aligned run";
    EXPECT_FALSE(info.mBusy);

    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys
import numpy as np
x = np.array([float(v) for v in sys.argv[1].split(',')])
print(','.join(repr(float(v)) for v in (x.min(), x.max(), x.mean(), np.std(x, ddof=1), x.size)))
)"),
                          &out, {Join(y)}))
        << out.constData();
    const QVector<double> want = Numbers(out.trimmed());
    ASSERT_EQ(want.size(), 5);
    for (int entry = 0; entry < 5; ++entry) {
        SCOPED_TRACE(entry);
        ASSERT_TRUE(info.mStatistics[entry].IsValid());
        EXPECT_TRUE(Close(info.mStatistics[entry].GetNumber(), want[entry]))
            << info.mStatistics[entry].GetNumber() << " vs " << want[entry];
    }
    ZDataValue low, high;
    bool invalid = true;
    EXPECT_EQ(input->GetDataRange(low, high, invalid), ZData::DataError::NoError);
    EXPECT_FALSE(invalid);
    EXPECT_EQ(low.GetNumber(), want[0]);
    EXPECT_EQ(high.GetNumber(), want[1]);

    // The index shown beside the run: its rows counted from 0.
    ZDataBundle *pair = CreateBundle(1);
    pair->ConnectInputToData(1, bundle->GetInput(0)->GetDataToken());
    ZDataToken indexToken = mRepository->GetIndexDataToken();
    indexToken.SetDataSetID(ZData::IndexSetID);
    pair->ConnectInputToData(0, indexToken);
    ZDataInput &indexInput = *pair->GetInput(0);
    ASSERT_NE(indexInput.GetDataMeasurement(), nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return pair->GetAlignedDataSize() == unsigned(n); }));
    const unsigned rows = indexInput.GetDataMeasurement()->GetData(ZData::IndexSetID)->GetDataSize();
    EXPECT_EQ(rows, unsigned(n));
    const ZStatisticsInfo counted = indexInput.GetStatistics();
    EXPECT_TRUE(counted.mComplete);
    EXPECT_EQ(counted.mProgress, 100);
    EXPECT_EQ(counted.mDataSetID, ZData::IndexSetID);
    const double expected[] = {0.0, rows - 1.0, (rows - 1.0) / 2.0, 0.0, double(rows)};
    for (int entry = 0; entry < 5; ++entry)
        EXPECT_EQ(counted.mStatistics[entry].GetNumber(), expected[entry]) << entry;

    // Without statistics: no range, and a bad index answers the default record.
    ZDataInput bare;
    EXPECT_EQ(bare.GetDataRange(low, high, invalid), ZData::DataError::ValueNotFound);
    EXPECT_TRUE(invalid);
    EXPECT_TRUE(low.IsEmpty() && high.IsEmpty());
    EXPECT_FALSE(bundle->GetStatistics(3).mComplete);
    EXPECT_EQ(bundle->GetStatistics(3).mInputIndex, 3);

    QList<ZPhysicalQuantity> immediate;
    bundle->GetImmediateStats(0, immediate);
    ASSERT_GE(immediate.size(), 2);
    EXPECT_EQ(immediate[0].GetNumber(), want[0]);
    bundle->DisableBundleStatistics();
    EXPECT_EQ(input->GetStats(), nullptr);
    EXPECT_FALSE(bundle->GetStatistics(0).mComplete);
    bundle->RequestStatisticsEvent(0); // makes them again for this input, as asked
    EXPECT_NE(input->GetStats(), nullptr);
    bundle->DisableBundleStatistics(); // once only: nothing more happens
    EXPECT_NE(input->GetStats(), nullptr);
    ASSERT_EQ(bundle->AddDataInput(ZDataToken()), 1u);
    EXPECT_EQ(bundle->GetInput(1)->GetStats(), nullptr) << "disabled for new inputs";
}

namespace {

// Asks for an input's statistics as the graph's range request does: a complete answer is taken at
// once, otherwise the statistics event that completes it.
class RangeAsker : public ZEventHandlerHost {
public:
    ZStatisticsInfo Ask(ZDataBundle &bundle, unsigned input) {
        mInput = int(input);
        mAnswer = bundle.GetStatistics(input);
        if (mAnswer.mComplete)
            return mAnswer;
        using Delegate = ZTwoArgDelegate<RangeAsker, RangeAsker, ZData::IDataBundle &, ZData::ZDataStatsEventArgs &>;
        bundle.GetBundleInterface().StatisticsChanged.AddDelegate(Delegate(this, &RangeAsker::OnStatistics));
        const bool answered = ProcessEventsUntil([this] { return mAnswer.mComplete; });
        bundle.GetBundleInterface().StatisticsChanged.RemoveDelegate(Delegate(this, &RangeAsker::OnStatistics));
        EXPECT_TRUE(answered) << "no complete statistics event";
        return mAnswer;
    }

private:
    void OnStatistics(ZData::IDataBundle &, ZData::ZDataStatsEventArgs &args) {
        const ZStatisticsInfo &info = args.GetStatisticsInfo();
        if (info.mInputIndex == mInput && (info.mComplete || info.mProgress >= 100)) {
            mAnswer = info;
            mAnswer.mComplete = true;
        }
    }
    int mInput = -1;
    ZStatisticsInfo mAnswer;
};

} // namespace

// Statistics started over (asked again, or the input moved to another run) are not reported as a
// finished result before the worker has counted: a range asked for at that moment is the data's
// (numpy's minimum and maximum of the run now read), never the empty list, which a graph would
// take for no data and scale to its default range.
TEST_F(InputErrors, StatisticsStartedOverAreAnsweredWithTheNewRunsRange) {
    const int n = 3000;
    const QVector<double> first = Values(n, 11), second = Values(n, 12);
    QVector<double> scaled;
    for (double v : second)
        scaled << v * 0.05 + 900.0;
    ZDataBundle *bundle = CreateBundle(2);
    ASSERT_EQ(bundle->AddDataInput(AddSeries(Times(n), first)), 0u);
    const ZDataToken other = AddSeries(Times(n), scaled);
    ASSERT_TRUE(ProcessEventsUntil([&] { return bundle->GetStatistics(0).mComplete; }));

    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys
import numpy as np
for text in sys.argv[1:]:
    x = np.array([float(v) for v in text.split(',')])
    print(repr(float(x.min())), repr(float(x.max())))
)"),
                          &out, {Join(first), Join(scaled)}))
        << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);

    struct Case {
        const char *name;
        std::function<void()> change;
        int line;
    };
    const Case cases[] = {
        {"asked again", [&] { bundle->RecalculateStats(0); }, 0},
        {"another run", [&] { bundle->ConnectInputToData(0, other); }, 1},
        {"asked again on it", [&] { bundle->RecalculateStats(0); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        RangeAsker asker;
        const ZStatisticsInfo info = asker.Ask(*bundle, 0);
        const QList<QByteArray> expected = lines[c.line].split(' ');
        ASSERT_GE(info.mStatistics.size(), 2);
        ASSERT_TRUE(info.mStatistics[0].IsValid() && info.mStatistics[1].IsValid()) << "an empty list as the answer";
        EXPECT_EQ(info.mStatistics[0].GetNumber(), expected[0].toDouble());
        EXPECT_EQ(info.mStatistics[1].GetNumber(), expected[1].toDouble());
    }
}

namespace {

class StatisticsEvents : public ZEventHandlerHost {
public:
    void Listen(ZData::IDataBundle &bundle) {
        bundle.StatisticsChanged.AddDelegate(
            ZTwoArgDelegate<StatisticsEvents, StatisticsEvents, ZData::IDataBundle &, ZData::ZDataStatsEventArgs &>(
                this, &StatisticsEvents::OnStatistics));
    }
    void OnStatistics(ZData::IDataBundle &, ZData::ZDataStatsEventArgs &args) { mInfos << args.GetStatisticsInfo(); }
    QList<ZStatisticsInfo> mInfos;
};

} // namespace

// A run being replayed will still grow: its statistics are marked transient, and the event asked
// for carries the mark and is not complete; once the replay stops the same request is complete
// and not transient.
TEST_F(InputErrors, StatisticsOfAReplayedRunAreTransient) {
    const int n = 400;
    ZDataBundle *bundle = CreateBundle(2);
    ASSERT_EQ(bundle->AddDataInput(AddSeries(Times(n), Values(n, 5))), 0u);
    ZDataSet *set = mSets.back();
    ASSERT_TRUE(ProcessEventsUntil([&] { return bundle->GetStatistics(0).mComplete; }));
    StatisticsEvents events;
    events.Listen(bundle->GetBundleInterface());

    FakeReplayControl control;
    set->StartDataReplay(&control);
    control.GotoTime(0.1);
    ZDataStats *stats = bundle->GetInput(0)->GetStats();
    ASSERT_NE(stats, nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return stats->IsComplete(); }));
    const ZStatisticsInfo replayed = bundle->GetStatistics(0);
    EXPECT_TRUE(replayed.mTransient);
    EXPECT_FALSE(replayed.mBusy);
    EXPECT_EQ(replayed.mDataSetID, set->GetDataSetID());
    bundle->GetInput(0)->RequestStatisticsEvent();
    ASSERT_FALSE(events.mInfos.isEmpty());
    EXPECT_TRUE(events.mInfos.last().mTransient);
    EXPECT_FALSE(events.mInfos.last().mComplete) << "transient data are never complete";

    set->StopDataReplay();
    events.mInfos.clear();
    bundle->RecalculateStats(0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return stats->IsComplete(); }));
    bundle->GetInput(0)->RequestStatisticsEvent();
    ASSERT_FALSE(events.mInfos.isEmpty());
    EXPECT_FALSE(events.mInfos.last().mTransient);
    EXPECT_TRUE(events.mInfos.last().mComplete);
}

// A run being computed (its filling flag raised outside a replay) is busy, not transient: its
// statistics are not complete until the computation lowers the flag, and then without a new request.
TEST_F(InputErrors, StatisticsOfARunBeingComputedAreBusy) {
    const int n = 300;
    ZDataBundle *bundle = CreateBundle(2);
    ASSERT_EQ(bundle->AddDataInput(AddSeries(Times(n), Values(n, 9))), 0u);
    ZDataSet *set = mSets.back();
    ASSERT_TRUE(ProcessEventsUntil([&] { return bundle->GetStatistics(0).mComplete; }));
    ZDataStats *stats = bundle->GetInput(0)->GetStats();
    ASSERT_NE(stats, nullptr);
    StatisticsEvents events;
    events.Listen(bundle->GetBundleInterface());

    set->SetSecondCollectionFlag(true);
    bundle->RecalculateStats(0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !events.mInfos.isEmpty(); }));
    EXPECT_TRUE(events.mInfos.last().mBusy);
    EXPECT_FALSE(events.mInfos.last().mTransient);
    EXPECT_FALSE(events.mInfos.last().mComplete) << "a set being computed is never complete";
    const ZStatisticsInfo computing = bundle->GetStatistics(0);
    EXPECT_TRUE(computing.mBusy);
    EXPECT_EQ(computing.mDataSetID, set->GetDataSetID());

    // The worker keeps watching the set while it is computed: once the flag drops, a last report
    // comes by itself, complete and no longer busy.
    set->SetSecondCollectionFlag(false);
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return !events.mInfos.isEmpty() && events.mInfos.last().mComplete; }));
    EXPECT_FALSE(events.mInfos.last().mBusy);
    EXPECT_FALSE(bundle->GetStatistics(0).mBusy);
}

// The two-dimensional bundle forwards each input's error options: what the graph reads per row
// through it equals numpy's sizes, the source's defaults come in with InitializeUncertainty,
// visibility is the input's, and a bad index answers as nothing.
TEST_F(InputErrors, TheBundleForwardsEachInputsErrors) {
    const int n = 300;
    const QVector<double> y = Values(n, 21);
    const ZDataToken run = AddSeries(Times(n), y);
    ZDataBundle *bundle = CreateBundle(1);
    ASSERT_NE(bundle, nullptr);
    auto *pair = dynamic_cast<ZData::IDataBundle2D *>(&bundle->GetBundleInterface());
    ASSERT_NE(pair, nullptr);
    bundle->ConnectInputToData(1, run);
    ZDataInput *input = bundle->GetInput(1);
    ASSERT_NE(input->GetDataSetInfo(), nullptr);
    input->GetDataSource()->SetDefaultAccuracy(0.25);
    ErrorEvents events;
    events.Listen(bundle->GetBundleInterface());

    EXPECT_FALSE(input->IsUncertaintyInitialized());
    bundle->InitializeUncertainty(1);
    EXPECT_TRUE(input->IsUncertaintyInitialized());
    EXPECT_NE(input->GetErrorInput(Max), nullptr);
    EXPECT_NE(input->GetErrorInput(Min), nullptr);
    EXPECT_EQ(bundle->GetErrorUncertaintyType(1), input->GetDefaultErrorUncertaintyType());
    ASSERT_TRUE(bundle->SetErrorUncertaintyType(1, ErrorType(0)));
    EXPECT_EQ(bundle->GetErrorUncertainty(1, Min), 0.25);
    EXPECT_EQ(pair->GetErrorUncertaintyValueAtIndexFromInput(1, 7, Max).GetNumber(), 0.25);

    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys
import numpy as np
y = np.array([float(v) for v in sys.argv[1].split(',')])
print(','.join(repr(float(v)) for v in np.abs(4 * np.abs(y) * 0.01)))
)"),
                          &out, {Join(y)}))
        << out.constData();
    const QVector<double> sizes = Numbers(out.trimmed());
    ASSERT_EQ(sizes.size(), n);
    ASSERT_TRUE(bundle->SetErrorUncertaintyType(1, ErrorType(1)));
    bundle->SetErrorUncertainty(1, Max, 4.0);
    EXPECT_EQ(bundle->GetErrorUncertainty(1, Max), 4.0);
    for (unsigned row = 0; row < unsigned(n); ++row)
        ASSERT_TRUE(Close(pair->GetErrorUncertaintyValueAtIndexFromInput(1, row, Max).GetNumber(), sizes[int(row)]))
            << row;
    EXPECT_TRUE(pair->GetErrorUncertaintyValueAtIndexFromInput(1, unsigned(n), Max).IsEmpty()) << "past the data";
    EXPECT_FALSE(bundle->SetErrorUncertaintyType(1, ErrorType(7)));

    EXPECT_FALSE(pair->GetErrorVisibility(1));
    events.mErrors.clear();
    pair->SetErrorVisibility(1, true);
    EXPECT_TRUE(pair->GetErrorVisibility(1));
    EXPECT_TRUE(input->GetErrorVisibility());
    EXPECT_EQ(events.mErrors.size(), 1) << "the bundle's listeners hear of it once";

    // Bad indexes: nothing changes, neutral answers.
    EXPECT_FALSE(bundle->SetErrorUncertaintyType(5, ErrorType(2)));
    EXPECT_EQ(bundle->GetErrorUncertainty(5, Max), 0.0);
    EXPECT_EQ(bundle->GetErrorUncertaintyDataToken(5, Max), ZDataToken());
    EXPECT_FALSE(pair->GetErrorVisibility(5));
    EXPECT_TRUE(pair->GetErrorUncertaintyValueAtIndexFromInput(5, 0, Max).IsEmpty());
    bundle->SetErrorUncertainty(5, Max, 1.0);
    bundle->InitializeUncertainty(5);
    EXPECT_EQ(bundle->GetErrorUncertainty(1, Max), 4.0);
}

// Error bars are shown per input in every kind of bundle that reads values with errors, through
// the common interface; a curve fit's bundle shows none.
TEST_F(InputErrors, ErrorVisibilityInEveryKindOfBundle) {
    const ZDataToken run = AddSeries(Times(50), Values(50, 9));
    struct Kind {
        const char *name;
        ZData::IDataBundle *bundle;
        bool shows;
    };
    const Kind kinds[] = {
        {"one input", mRepository->CreateDataBundle1D(&mOwner), true},
        {"two inputs", mRepository->CreateDataBundle2D(&mOwner), true},
        {"n inputs", mRepository->CreateDataBundlenD(&mOwner), true},
        {"curve fit", mRepository->CreateDataBundleCurveFit(&mOwner), false},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_NE(kind.bundle, nullptr);
        auto *core = static_cast<ZDataBundle *>(mRepository->GetIBundleDetailInterface(kind.bundle));
        ASSERT_NE(core, nullptr);
        mBundles.push_back(core);
        const unsigned input = core->GetNumberOfInputs() > 0 ? core->GetNumberOfInputs() - 1 : 0;
        if (core->GetNumberOfInputs() == 0)
            ASSERT_EQ(core->AddDataInput(run), 0u);
        else
            core->ConnectInputToData(input, run);
        ErrorEvents events;
        events.Listen(*kind.bundle);
        kind.bundle->SetErrorVisibility(input, true);
        EXPECT_EQ(kind.bundle->GetErrorVisibility(input), kind.shows);
        EXPECT_EQ(events.mErrors.size(), kind.shows ? 1 : 0);
        EXPECT_FALSE(kind.bundle->GetErrorVisibility(input + 7)) << "a bad index";
        kind.bundle->SetErrorVisibility(input, false);
        EXPECT_FALSE(kind.bundle->GetErrorVisibility(input));
    }
}

// An error token that names a measurement but no run gets its run from the bundle's rules for
// choosing one: with the default mode nothing (the latest run is for an input's first connection,
// not an error input's), with the keep-current mode the run the error input reads. The error
// input reads the run it is given, so the sizes are numpy's absolute values of it. A bad input
// index chooses nothing.
TEST_F(InputErrors, TheBundleChoosesTheRunOfAnErrorToken) {
    const int n = 120;
    const QVector<double> errors = Values(n, 31);
    ZDataBundle *bundle = CreateBundle(2);
    ASSERT_EQ(bundle->AddDataInput(AddSeries(Times(n), Values(n, 30))), 0u);
    const ZDataToken errorRun = AddSeries(Times(n), errors);
    ZDataToken withoutRun = errorRun;
    withoutRun.SetDataSetID(ZData::NullSetID);
    ASSERT_TRUE(bundle->SetErrorUncertaintyType(0, ErrorType(3)));

    EXPECT_EQ(bundle->GetDataSetForErrorInput(0, Max, withoutRun), ZData::NullSetID) << "default mode";
    bundle->SetErrorUncertaintyDataToken(0, Max, errorRun);
    ZDataInput *errorInput = bundle->GetInput(0)->GetErrorInput(Max);
    ASSERT_NE(errorInput, nullptr);
    EXPECT_EQ(errorInput->GetDataSetID(), errorRun.GetDataSetID());
    EXPECT_FALSE(bundle->GetInput(0)->UsesDefaultErrorSettings());
    bundle->SetGenericTokenMode(4); // keep the current run
    EXPECT_EQ(bundle->GetDataSetForErrorInput(0, Max, withoutRun), errorRun.GetDataSetID());
    EXPECT_EQ(bundle->GetDataSetForErrorInput(4, Max, withoutRun), ZData::NullSetID) << "a bad index";
    bundle->SetErrorUncertaintyDataToken(0, Max, withoutRun);
    EXPECT_EQ(bundle->GetErrorUncertaintyDataToken(0, Max).GetDataSetID(), errorRun.GetDataSetID());
    EXPECT_EQ(errorInput->GetDataSetID(), errorRun.GetDataSetID());

    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys
import numpy as np
print(','.join(repr(float(v)) for v in np.abs(np.array([float(v) for v in sys.argv[1].split(',')]))))
)"),
                          &out, {Join(errors)}))
        << out.constData();
    const QVector<double> sizes = Numbers(out.trimmed());
    ASSERT_EQ(sizes.size(), n);
    for (unsigned row = 0; row < unsigned(n); ++row)
        ASSERT_TRUE(Close(bundle->GetErrorUncertaintyValueAtIndexFromInput(0, row, Max).GetNumber(), sizes[int(row)]))
            << row;
}
