/*
 * Checks the adapters that sit between stored rows and their reader: smoothing, offsets, unit
 * conversion and a condition tester. The fixture's tests fill a run, put an adapter over a data
 * end on that run, and compare what comes out with numbers from Python or worked by hand. Writes
 * go the other way, through the adapter into the run, and are read back at the data end. Settings
 * are also passed through XML elements and tokens, and the last test opens a whole bundle input
 * that holds several adapters. The tests against Python need an interpreter, and the smoothing
 * comparisons need numpy and scipy as well.
 */
#include "data/bundles/ConditionTesterAdapter.h"
#include "data/bundles/ZAdapterOffset.h"
#include "data/bundles/ZSmoothAdapter.h"
#include "data/bundles/ZUnitConverterAdapter.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "data/bundles/ICondition.h"
#include "data/bundles/InputTestSupport.h"
#include "data/bundles/BundleSeriesSupport.h"
#include "data/bundles/ZDataBundle.h"
#include "data/bundles/ZDataSetAdapter.h"
#include "data/core/ZStringValue.h"

#include "base/events/ZTwoArgDelegate.h"

#include <QDomDocument>

#include <cmath>

using namespace InputTest;

namespace {

using Error = ZData::DataError::Enum;
// Group 5 of the test catalogue: 5 * 256 + 0 is m and 5 * 256 + 1 is cm, at 100 cm to the metre.
constexpr auto Metres = ZData::UnitType::Enum(1280);
constexpr auto Centimetres = ZData::UnitType::Enum(1281);

// Sums of sines plus a fixed pseudo-random noise: smooth enough to show the filter, rough enough
// that a wrong weight shows.
QVector<double> Signal(int count, unsigned seed) {
    // The noise comes from a linear congruential step that relies on unsigned arithmetic wrapping
    // around. Its upper 24 bits divided by 2^24 lie in [0, 1), so after the shift by 0.5 and the
    // factor 0.4 the noise stays within 0.2 of zero. The same seed gives the same rows on each
    // run, and a longer signal begins with the shorter one.
    QVector<double> ys(count);
    unsigned state = seed;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = double(state >> 8) / double(1u << 24) - 0.5;
        ys[i] = 3.0 * std::sin(i * 0.07) + 1.2 * std::sin(i * 0.31 + 0.4) + 0.4 * noise;
    }
    return ys;
}

// Seventeen significant digits are enough to bring a double back exactly, so Python filters or
// converts the very numbers the run holds.
QString Join(const QVector<double> &ys) {
    QStringList parts;
    for (double y : ys)
        parts << QString::number(y, 'g', 17);
    return parts.join(QLatin1Char(','));
}

QVector<double> ParseNumbers(const QByteArray &text) {
    QVector<double> numbers;
    for (const QByteArray &part : text.trimmed().split(','))
        if (!part.isEmpty())
            numbers.append(part.toDouble());
    return numbers;
}

// scipy's Savitzky-Golay filter of order 4 at each span, rows separated by ";".
QVector<QVector<double>> ScipySavgol(const QVector<double> &ys, const QList<int> &spans) {
    // One Python process serves all spans: the values go in as the first argument and the spans as
    // the second, and each span gives one output row in the order asked. The 'interp' mode fits a
    // polynomial to the outermost window at either end, which needs at least as many values as the
    // span. A failed run is only an EXPECT here, so the caller still gets a result and has to
    // check its size.
    QStringList spanTexts;
    for (int s : spans)
        spanTexts << QString::number(s);
    QByteArray out;
    const bool ran = RunPython(QStringLiteral(R"(
import sys
import numpy as np
from scipy.signal import savgol_filter
x = np.array([float(v) for v in sys.argv[1].split(',')])
rows = []
for s in [int(v) for v in sys.argv[2].split(',')]:
    rows.append(','.join(repr(float(v)) for v in savgol_filter(x, s, 4, mode='interp')))
print(';'.join(rows))
)"),
                               &out, {Join(ys), spanTexts.join(QLatin1Char(','))});
    EXPECT_TRUE(ran) << out.constData();
    QVector<QVector<double>> result;
    for (const QByteArray &row : out.trimmed().split(';'))
        result.append(ParseNumbers(row));
    return result;
}

void ExpectClose(double actual, double expected, double relative, const char *what, int row) {
    // The tolerance is relative for expected values above 1 in size and absolute below that: with
    // 1e-9, an expected 100 allows 1e-7 and an expected 0.01 allows 1e-9. This keeps values near
    // zero from demanding more digits than the sums can give. A NaN fails, because its comparison
    // is false.
    const double scale = std::max(1.0, std::fabs(expected));
    EXPECT_LE(std::fabs(actual - expected), relative * scale) << what << " row " << row << ": " << actual
                                                              << " vs " << expected;
}

class ChainAdapterTest : public RepositoryInputTest {
protected:
    // data end -> adapter, read through the adapter.
    void Link(ZDataAdapter &adapter) {
        // The fixture owns the data end and the adapter gets a plain pointer to it. Calling this
        // again destroys the earlier end, so an adapter still linked to that one has to be
        // disconnected first.
        mEnd = std::make_unique<ZDataSetAdapter>(mSet);
        adapter.InsertAdapter(mEnd.get());
    }
    std::unique_ptr<ZDataSetAdapter> mEnd;
};

// The caller supplies the document so that it stays alive as long as the element is used. Text
// that is not XML gives a null element.
QDomElement Element(QDomDocument &document, const QString &xml) {
    document.setContent(xml);
    return document.documentElement();
}

// Every change an adapter raises, as row ranges.
class ChangeRecorder : public ZEventHandlerHost {
public:
    explicit ChangeRecorder(ZData::IDataRead &reader) {
        // The delegate is bound to this object, so the recorder is declared after the adapter it
        // listens to and is destroyed before it.
        reader.DataChanged.AddDelegate(
            ZTwoArgDelegate<ChangeRecorder, ChangeRecorder, ZData::IDataRead &, ZData::ZDataChangedEventArgs &>(
                this, &ChangeRecorder::OnChanged));
    }
    QVector<QPair<quint32, quint32>> mRanges;

private:
    // Both indices are kept as they arrive, one entry for each event, so the last entry belongs to
    // the newest change.
    void OnChanged(ZData::IDataRead &, ZData::ZDataChangedEventArgs &args) {
        mRanges.append({args.GetBeginIndex(), args.GetEndIndex()});
    }
};

// An upstream whose values are the line 2x + 1 at any x; an empty x gives an empty value.
class LineAdapter : public ZDataAdapter {
public:
    LineAdapter()
        : ZDataAdapter(1) {}
    ZData::DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &y) const override {
        // The value is computed from x alone, with no stored rows, which lets a test see exactly
        // which x an adapter above asked for. An empty x is not an error: the result is NoError
        // with an empty y.
        y = x.IsEmpty() ? ZDataValue() : ZDataValue(2.0 * x.GetNumber() + 1.0);
        return ZData::DataError::NoError;
    }
    ZDataAdapter *CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() const override { return ZData::DataAdapterType::QuickCalc; }
    ZAdapterToken GetAdapterToken() const override { return {}; }
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 0; }
    bool PreservesRegularInterval() const override { return true; }
};

// A condition whose test is "above the level" and that records each trigger.
class LevelCondition : public Conditions::ICondition {
public:
    bool CheckIntegrity() const override { return true; }
    int BeginTriggerUpdate() override { return 0; }
    int EndTriggerUpdate() override { return 0; }
    bool GetActive() const override { return mActive; }
    int SetActive(bool active) override { mActive = active; return 0; }
    int SetOneShot(bool) override { return 0; }
    bool GetOneShot() const override { return false; }
    int SetFrameMode(ZData::FrameMode::Enum) override { return 0; }
    ZData::FrameMode::Enum GetFrameMode() const override { return ZData::FrameMode::Off; }
    ZPhysicalQuantity GetValueThreshold() const override { return {}; }
    int SetValueThreshold(const ZPhysicalQuantity &) override { return 0; }
    ZPhysicalQuantity GetValueOffset() const override { return {}; }
    int SetValueOffset(const ZPhysicalQuantity &) override { return 0; }
    ZData::TriggerMode::Enum GetBehavior() const override { return ZData::TriggerMode::Enum(4); }
    int SetBehavior(ZData::TriggerMode::Enum) override { return 0; }
    ExperimentUID GetDataSource() const override { return {}; }
    int SetDataSource(const ExperimentUID &) override { return 0; }
    int SetSamplingRate(const SamplingRate &) override { return 0; }
    SamplingRate GetSamplingRate() const override { return {}; }
    // The comparison is strict, so a value equal to the level does not pass.
    bool Test(const ZDataValue &value) override {
        ++mTests;
        return value.GetNumber() > mLevel;
    }
    bool GetKeepPreTriggeredData() const override { return false; }
    int SetKeepPreTriggeredData(bool) override { return 0; }
    int SetDataLength(const Conditions::ConditionBuffers &) override { return 0; }
    Conditions::ConditionBuffers GetDataLength() const override { return {}; }
    void Trigger(double value) override { mTriggers.append(value); }
    QString toJSON() const override { return {}; }
    void Save(QDomElement &) override {}
    void Open(QDomElement &) override {}

    double mLevel = 5.0;
    bool mActive = true;
    int mTests = 0;
    QVector<double> mTriggers;
};

} // namespace

// Odd spans from 7 to 51 read as ranges and row by row equal scipy's order-4 filter with its
// polynomial ends; span 5 (and 3) leaves the data as they are, an order-4 fit through 5 points.
TEST_F(ChainAdapterTest, SmoothingMatchesScipy) {
    const QVector<double> ys = Signal(300, 7);
    FillRun(ys);
    // One list drives both sides, so expected[s] belongs to spans[s]. All the spans are odd and at
    // least 7, so SetSpan takes them unchanged and the order-4 fit has more points than
    // coefficients.
    const QList<int> spans{7, 9, 11, 21, 33, 51};
    const QVector<QVector<double>> expected = ScipySavgol(ys, spans);
    ASSERT_EQ(expected.size(), spans.size());
    ZSmoothAdapter smooth(49);
    Link(smooth);
    for (int s = 0; s < spans.size(); ++s) {
        SCOPED_TRACE(testing::Message() << "span " << spans[s]);
        smooth.SetSpan(unsigned(spans[s]));
        ASSERT_EQ(expected[s].size(), ys.size());
        // Ranges in uneven pieces, so that pieces start and end inside windows and at the ends;
        // each row read alone gives the very value its range gave.
        QVector<ZDataValue> ranged(ys.size());
        // The 300 rows make eight pieces of 37 and a last one from 296 that has only 4 rows left.
        // The count goes in as 37 and comes back as the number of rows delivered; the inner loop
        // depends on that, as it would otherwise index past the row vectors.
        for (unsigned first = 0; first < unsigned(ys.size()); first += 37) {
            unsigned count = 37;
            QVector<ZDataValue> values;
            ASSERT_EQ(smooth.GetDataRangeAtIndex(first, count, values), ZData::DataError::NoError);
            for (unsigned k = 0; k < count; ++k) {
                ExpectClose(values[int(k)].GetNumber(), expected[s][int(first + k)], 1e-9, "range", int(first + k));
                ranged[int(first + k)] = values[int(k)];
            }
        }
        for (int row = 0; row < ys.size(); ++row) {
            ZDataValue value;
            ASSERT_EQ(smooth.GetDataAtIndex(unsigned(row), value), ZData::DataError::NoError);
            ExpectClose(value.GetNumber(), expected[s][row], 1e-9, "row", row);
            // These two checks are exact, without a tolerance: a row has to come out with the same
            // bits and flags whichever way it is read, so both paths must add up the same weights
            // in the same order.
            EXPECT_EQ(value.GetNumber(), ranged[row].GetNumber()) << row;
            EXPECT_EQ(value.GetFlags(), ranged[row].GetFlags()) << row;
        }
        // The current value is the last row, where the window cannot reach further right, so it
        // has to follow the polynomial end too.
        ZDataValue last;
        ASSERT_EQ(smooth.GetCurrentDataValue(last), ZData::DataError::NoError);
        ExpectClose(last.GetNumber(), expected[s].last(), 1e-9, "current", ys.size() - 1);
    }
    // SetSpan raises 3 to 5, so both passes use five points. A fourth-order polynomial has five
    // coefficients and goes through all five, which leaves only rounding error and allows the
    // tighter 1e-12.
    for (unsigned span : {5u, 3u}) {
        smooth.SetSpan(span);
        unsigned count = unsigned(ys.size());
        QVector<ZDataValue> values;
        ASSERT_EQ(smooth.GetDataRangeAtIndex(0, count, values), ZData::DataError::NoError);
        for (int row = 0; row < ys.size(); ++row)
            ExpectClose(values[row].GetNumber(), ys[row], 1e-12, "identity", row);
    }
}

// Row 10 of 20 under span 7 is (5, -30, 75, 131, 75, -30, 5) / 231 of its window; short data
// smooth over the largest odd window they hold, two rows or fewer pass as they are.
TEST_F(ChainAdapterTest, SmoothingWeightsAndShortData) {
    const QVector<double> ys = Signal(20, 3);
    FillRun(ys);
    ZSmoothAdapter smooth(49);
    Link(smooth);
    smooth.SetSpan(7);
    ZDataValue value;
    ASSERT_EQ(smooth.GetDataAtIndex(10, value), ZData::DataError::NoError);
    // The weights add up to 231, so dividing by it leaves a constant signal unchanged. Row 10 is
    // the centre of the window, with three rows on each side, hence the sum over rows 7 to 13.
    const double weights[] = {5, -30, 75, 131, 75, -30, 5};
    double sum = 0.0;
    for (int k = 0; k < 7; ++k)
        sum += weights[k] * ys[7 + k];
    ExpectClose(value.GetNumber(), sum / 231.0, 1e-12, "span 7", 10);

    // The loop destroys the data end this adapter is linked to, so the link is cut first.
    smooth.DisconnectFromUpstreamAdapter();
    struct Case { int rows; unsigned span; int window; };
    // With 8 rows and span 11 the largest odd window that fits is 7; with 9 rows and span 21 it is
    // 9. Six rows under span 7 use 5, which gives the data back. A window of 0 marks the cases
    // where the rows are expected as stored and Python is not asked.
    const Case cases[] = {{8, 11, 7}, {9, 21, 9}, {6, 7, 5}, {2, 11, 0}, {1, 7, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, span " << c.span);
        // The old end goes before its rows are cleared. With the set empty, FillRun starts again
        // at time 0, and each case gets a new adapter, so nothing from the case before is carried
        // over.
        mEnd.reset();
        mSet->ClearAllData();
        const QVector<double> shortYs = Signal(c.rows, 11 + unsigned(c.rows));
        FillRun(shortYs);
        ZSmoothAdapter shortSmooth(49);
        Link(shortSmooth);
        shortSmooth.SetSpan(c.span);
        QVector<double> expected = shortYs;
        if (c.window > 0)
            expected = ScipySavgol(shortYs, {c.window}).value(0);
        unsigned count = unsigned(c.rows);
        QVector<ZDataValue> values;
        ASSERT_EQ(shortSmooth.GetDataRangeAtIndex(0, count, values), ZData::DataError::NoError);
        ASSERT_EQ(values.size(), c.rows);
        for (int row = 0; row < c.rows; ++row) {
            ExpectClose(values[row].GetNumber(), expected[row], 1e-9, "range", row);
            ASSERT_EQ(shortSmooth.GetDataAtIndex(unsigned(row), value), ZData::DataError::NoError);
            ExpectClose(value.GetNumber(), expected[row], 1e-9, "row", row);
        }
        // The next pass destroys mEnd, and this adapter goes out of scope here, so the two are
        // parted while both still exist.
        shortSmooth.DisconnectFromUpstreamAdapter();
    }
}

// Span rules, the saved count, documents written by Python, and how a change widens.
TEST_F(ChainAdapterTest, SmoothingSpanDocumentsAndChanges) {
    ZSmoothAdapter smooth(49);
    struct SpanCase { unsigned set; unsigned span, half; };
    // Spans are raised to at least 5, even ones go up to the next odd number, and 9999 is the
    // ceiling: 10 becomes 11, but 10000 becomes 9999 and not 10001. The half span is (span - 1) /
    // 2, so 21 gives 10. The last case has the top bit set and must land on the ceiling; taken as
    // a signed number it would be negative and end at 5.
    const SpanCase spans[] = {{4, 5, 2}, {1, 5, 2}, {0, 5, 2}, {10, 11, 5}, {21, 21, 10}, {9999, 9999, 4999},
                              {10000, 9999, 4999}, {0x80000000u, 9999, 4999}};
    for (const SpanCase &c : spans) {
        SCOPED_TRACE(c.set);
        smooth.SetSpan(c.set);
        EXPECT_EQ(smooth.GetSpan(), c.span);
        EXPECT_EQ(smooth.GetHalfSpan(), c.half);
    }
    // The value 8 is even, so the element and the token must both carry the adjusted 9 and not the
    // number that was passed in.
    smooth.SetSpan(8);
    QDomDocument saved;
    QDomElement element = saved.createElement(QStringLiteral("DataAdapter"));
    saved.appendChild(element);
    smooth.Save(element);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, xml.etree.ElementTree as E\n"
                                         "e = E.fromstring(sys.argv[1]); print(e.get('DataAdapterRank'), e.get('Count'))"),
                          &out, {saved.toString(-1)}))
        << out.constData();
    EXPECT_EQ(out.trimmed(), QByteArray("49 9"));
    EXPECT_EQ(smooth.GetAdapterToken().GetParameter1().toUInt(), 9u);
    EXPECT_EQ(smooth.GetAdapterToken().GetRank(), 49);

    // Counts as Python writes them: too large, not a number and non-positive keep the span.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import xml.etree.ElementTree as E
for c in ['12', '10000', '2147483648', 'abc', '0', '-3', '', '4']:
    e = E.Element('DataAdapter', {'DataAdapterRank': '49', 'Count': c})
    print(E.tostring(e).decode())
)"),
                          &out));
    const QList<QByteArray> documents = out.trimmed().split('\n');
    // One adapter opens all eight documents in turn, so each expectation depends on the one
    // before: 12 gives 13, the next six leave 13 in place, and 4 gives 5. A stored 10000 is
    // refused here, while SetSpan(10000) is brought down to 9999.
    const unsigned expected[] = {13, 13, 13, 13, 13, 13, 13, 5};
    ASSERT_EQ(documents.size(), 8);
    for (int i = 0; i < documents.size(); ++i) {
        SCOPED_TRACE(documents[i].constData());
        MessageCapture capture;
        QDomDocument document;
        QDomElement opened = Element(document, QString::fromUtf8(documents[i]));
        smooth.Open(opened);
        EXPECT_EQ(smooth.GetSpan(), expected[i]);
    }

    // Ten rows, half span 2: a change is passed on widened by the half span, within the rows.
    FillRun(Signal(10, 5));
    Link(smooth);
    smooth.SetSpan(4);
    // The recorder listens only once the span is set, so the ranges it holds come after that step.
    ChangeRecorder recorder(smooth);
    const QVector<QPair<quint32, quint32>> &heard = recorder.mRanges;
    struct ChangeCase { quint32 begin, end, widenedBegin, widenedEnd; };
    // With a half span of 2, a change in row r affects the smoothed rows r - 2 to r + 2. Rows 4 to
    // 5 therefore become 2 to 7, row 1 becomes 0 to 3 and rows 8 to 9 become 6 to 9. The indices
    // are unsigned, so the lower end must be held at 0 before subtracting, or it would wrap
    // around.
    const ChangeCase changes[] = {{1, 1, 0, 3}, {8, 9, 6, 9}, {4, 5, 2, 7}, {0, 0, 0, 2}, {2, 2, 0, 4}};
    for (const ChangeCase &c : changes) {
        // The event is handed to the adapter directly and no row is altered, so only the range
        // arithmetic is under test.
        ZData::ZDataChangedEventArgs args(c.begin, c.end, ZData::DataValueChangeAction::Modified);
        smooth.OnDataValuesChanged(*mEnd, args);
        ASSERT_FALSE(heard.isEmpty());
        EXPECT_EQ(heard.last(), qMakePair(c.widenedBegin, c.widenedEnd)) << c.begin << ".." << c.end;
    }
}

// Offsets add to numbers only, lookups take them back off, copies are user offsets, and a stored
// offset that is not a finite number opens as 0 with a warning.
TEST_F(ChainAdapterTest, OffsetReadsCopiesAndDocuments) {
    FillRun({3.0, 4.0, 10.0});
    // An offset of -1.5 and these readings are exact in binary, which is why the sums can be
    // compared with EXPECT_EQ: 3 - 1.5 = 1.5 and 10 - 1.5 = 8.5.
    ZAdapterOffset offset(ZData::DataAdapterType::Offset, -1.5);
    Link(offset);
    ZDataValue value;
    ASSERT_EQ(offset.GetDataAtIndex(0, value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 1.5);
    unsigned count = 3;
    QVector<ZDataValue> values;
    ASSERT_EQ(offset.GetDataRangeAtIndex(0, count, values), ZData::DataError::NoError);
    EXPECT_EQ(values[2].GetNumber(), 8.5);
    ASSERT_EQ(offset.GetCurrentDataValue(value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 8.5);
    ASSERT_EQ(offset.GetCurrentPreviewDataValue(value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 8.5);
    ZDataValue empty;
    // An empty value must stay empty; if it were treated as 0 it would turn into -1.5 and look
    // like a reading.
    offset.TransformAttributeValueOut(empty);
    EXPECT_TRUE(empty.IsEmpty());
    // Times are i / 1000 s: the row at 0.001 is found by asking for 0.001 - 1.5.
    EXPECT_EQ(offset.GetIndexOfIndependentData(ZDataValue(0.001 - 1.5)), 1u);
    // EvaluateAt(x) through offset d is the upstream's value at x - d, plus d.
    LineAdapter line;
    ZAdapterOffset shifted(ZData::DataAdapterType::Offset, -1.5);
    shifted.InsertAdapter(&line);
    ZDataValue y;
    ASSERT_EQ(shifted.EvaluateAt(ZDataValue(4.0), y), ZData::DataError::NoError);
    // The upstream is asked at 4 - (-1.5) = 5.5 and answers 2 * 5.5 + 1 = 12; adding the offset
    // gives 10.5.
    EXPECT_EQ(y.GetNumber(), 2.0 * (4.0 + 1.5) + 1.0 - 1.5);
    ASSERT_EQ(shifted.EvaluateAt(ZDataValue(), y), ZData::DataError::NoError);
    EXPECT_TRUE(y.IsEmpty());
    shifted.DisconnectFromUpstreamAdapter();

    ZAdapterOffset unlinked;
    // Without an upstream a read reports NoDataConnection, while an index lookup has no error code
    // to return and answers with the largest unsigned number instead.
    EXPECT_EQ(unlinked.GetDataAtIndex(0, value), ZData::DataError::NoDataConnection);
    EXPECT_EQ(unlinked.GetIndexOfNearestIndependentValue(ZDataValue(1.0), false, false), 0xFFFFFFFFu);

    ZAdapterOffset dateTime(ZData::DataAdapterType::DateTimeOffset, 1.7e9);
    dateTime.SetRank(77);
    // The caller owns the copy. Its type changes from DateTimeOffset to Offset, but the rank set
    // by hand and the value are carried over.
    std::unique_ptr<ZDataAdapter> copy(dateTime.CopyAdapter());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetAdapterType(), ZData::DataAdapterType::Offset);
    EXPECT_EQ(copy->GetRank(), 77u);
    EXPECT_EQ(copy->GetAdapterToken().GetParameter1().toDouble(), 1.7e9);

    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import xml.etree.ElementTree as E
for o in ['2.5', '-0.125', 'inf', '-inf', 'nan', 'abc', None]:
    e = E.Element('DataAdapter', {'DataAdapterRank': '300'})
    if o is not None:
        e.set('Offset', o)
    print(E.tostring(e).decode())
)"),
                          &out));
    const QList<QByteArray> documents = out.trimmed().split('\n');
    const double expected[] = {2.5, -0.125, 0, 0, 0, 0, 0};
    // A missing attribute gives 0 silently, while text that is there but unusable gives 0 and a
    // warning. The adapter starts at 9.0, so the zeros show that a bad document replaces the
    // offset it had, unlike the smoothing count, which keeps its old span.
    const bool warns[] = {false, false, true, true, true, true, false};
    ASSERT_EQ(documents.size(), 7);
    for (int i = 0; i < documents.size(); ++i) {
        SCOPED_TRACE(documents[i].constData());
        // A new capture for each document keeps a warning from an earlier one out of this check.
        MessageCapture capture;
        ZAdapterOffset opened(ZData::DataAdapterType::Offset, 9.0);
        QDomDocument document;
        QDomElement element = Element(document, QString::fromUtf8(documents[i]));
        opened.Open(element);
        EXPECT_EQ(opened.GetOffset(), expected[i]);
        EXPECT_EQ(!capture.Texts().isEmpty(), warns[i]);
    }
    // The saved offset comes back exactly.
    ZAdapterOffset exact(ZData::DataAdapterType::Offset, 0.1 + 0.2);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataAdapter"));
    exact.Save(element);
    ZAdapterOffset back;
    back.Open(element);
    // The sum 0.1 + 0.2 is 0.30000000000000004, not the double nearest to 0.3, so an offset
    // written with too few digits would come back as a different number.
    EXPECT_EQ(back.GetOffset(), 0.1 + 0.2);
}

// Bundles make offsets of the three kinds and smoothing from tokens.
TEST(ChainAdapterTokens, BundlesCreateOffsetsAndSmoothing) {
    struct Case { ZAdapterToken token; ZData::DataAdapterType::Enum type; unsigned rank; double parameter; };
    // The rank follows from the kind of adapter: 300 for the three offsets and 49 for smoothing. A
    // span of 10 becomes 11 as in SetSpan, but 100000 ends at 5 and not at the ceiling of 9999
    // that SetSpan would give.
    const Case cases[] = {
        {ZAdapterToken::CreateEditOffsetAdapterToken(2.5), ZData::DataAdapterType::Offset, 300, 2.5},
        {ZAdapterToken(ZData::AdapterTokenAction::Add, ZData::DataAdapterType::Offset2D, 0, -4.0),
         ZData::DataAdapterType::Offset2D, 300, -4.0},
        {ZAdapterToken(ZData::AdapterTokenAction::Add, ZData::DataAdapterType::DateTimeOffset, 0, 1.6e9),
         ZData::DataAdapterType::DateTimeOffset, 300, 1.6e9},
        {ZAdapterToken::CreateEditSmoothSpanAdapterToken(10), ZData::DataAdapterType::Smooth, 49, 11},
        {ZAdapterToken::CreateEditSmoothSpanAdapterToken(100000), ZData::DataAdapterType::Smooth, 49, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        // The returned adapter belongs to the caller. No repository is started for this, as the
        // function is called without a bundle object.
        std::unique_ptr<ZDataAdapter> adapter(ZDataBundle::CreateAdapterFromToken(c.token));
        ASSERT_TRUE(adapter);
        EXPECT_EQ(adapter->GetAdapterType(), c.type);
        EXPECT_EQ(adapter->GetRank(), c.rank);
        EXPECT_EQ(adapter->GetAdapterToken().GetParameter1().toDouble(), c.parameter);
    }
}

// Across a factor of 100 a stored 1.5 reads 150 and a written 150 stores 1.5; °C shown as °F is
// Python's x * 9 / 5 + 32 and back; typed texts keep their decimals; a text-only source keeps its
// texts; units that do not convert pass values unchanged.
TEST_F(ChainAdapterTest, UnitConversionAgainstPython) {
    const QVector<double> celsius{-40.0, 0.0, 36.6, 100.0, 1.5};
    FillRun(celsius);
    ZUnitConverterAdapter adapter;
    ZUnitConverter converter;
    // The in unit is what the rows are stored in and the out unit is what readers see. The adapter
    // goes by this converter and not by the measurement's own °C, so the same rows can be read
    // here as metres.
    converter.SetOutUnit(Centimetres);
    converter.SetInUnit(Metres);
    adapter.SetUnitConverter(converter);
    Link(adapter);
    ZDataValue value;
    ASSERT_EQ(adapter.GetDataAtIndex(4, value), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(value.GetNumber(), 150.0);
    ZDataValue x;
    // A write names the row by its index and its independent value, so the stored time is fetched
    // first. Writing 150 puts 1.5 back, which leaves the run as it was for the °F checks below.
    ASSERT_EQ(mEnd->GetIndependentValueAtIndex(4, x), ZData::DataError::NoError);
    ASSERT_EQ(adapter.ModifyDataAtIndex(4, x, ZDataValue(150.0)), ZData::DataError::NoError);
    ASSERT_EQ(mEnd->GetDataAtIndex(4, value), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(value.GetNumber(), 1.5);
    // Independent values (times) pass the converter as they are.
    EXPECT_EQ(adapter.GetIndexOfNearestIndependentValue(ZDataValue(0.003), false, false),
              mEnd->GetIndexOfNearestIndependentValue(ZDataValue(0.003), false, false));
    EXPECT_EQ(adapter.GetIndexOfNearestIndependentValue(ZDataValue(0.003), false, false), 3u);
    // The first parameter is the stored unit and the second the shown one.
    const ZAdapterToken token = adapter.GetAdapterToken();
    EXPECT_EQ(token.GetAdapterType(), ZData::DataAdapterType::UnitConverter);
    EXPECT_EQ(token.GetRank(), 50);
    EXPECT_EQ(token.GetParameter1().toInt(), int(Metres));
    EXPECT_EQ(token.GetParameter2().toInt(), int(Centimetres));

    // Replacing the converter on a linked adapter takes effect on the next read, without linking
    // again. Python divides by 5 where the catalogue scales by 1.8, so the results may differ in
    // the last bits and are compared within 1e-14.
    adapter.SetUnitConverter(CelsiusAsFahrenheit());
    unsigned count = unsigned(celsius.size());
    QVector<ZDataValue> values;
    ASSERT_EQ(adapter.GetDataRangeAtIndex(0, count, values), ZData::DataError::NoError);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys\nprint(','.join(repr(float(v) * 9 / 5 + 32) for v in sys.argv[1].split(',')))"),
                          &out, {Join(celsius)}));
    const QVector<double> fahrenheit = ParseNumbers(out);
    ASSERT_EQ(fahrenheit.size(), celsius.size());
    for (int i = 0; i < celsius.size(); ++i)
        ExpectClose(values[i].GetNumber(), fahrenheit[i], 1e-14, "degF", i);

    // A range written in °F is stored in °C, and the caller's vector holds the stored values.
    QVector<ZDataValue> xs, ys;
    for (int i = 0; i < 3; ++i) {
        ZDataValue t;
        mEnd->GetIndependentValueAtIndex(unsigned(i), t);
        xs.append(t);
        ys.append(ZDataValue(fahrenheit[i]));
    }
    // The values vector is converted in place, so after the call it is no longer in °F; a caller
    // that needs the typed values has to keep a copy.
    ASSERT_EQ(adapter.ModifyDataRangeAtIndex(0, xs, ys), ZData::DataError::NoError);
    for (int i = 0; i < 3; ++i) {
        ExpectClose(ys[i].GetNumber(), celsius[i], 1e-12, "caller's vector", i);
        ASSERT_EQ(mEnd->GetDataAtIndex(unsigned(i), value), ZData::DataError::NoError);
        ExpectClose(value.GetNumber(), celsius[i], 1e-12, "stored", i);
    }

    // Texts typed in °F: a number is stored in °C with at least the decimals typed; anything
    // else, and every text of a text-only source (type 2), as typed.
    const double unchanged = std::nan("");
    struct TextCase { int sourceType; QString typed; double stored; };
    const TextCase texts[] = {
        {0, QStringLiteral("212.50"), (212.5 - 32.0) / 1.8},
        {1, QStringLiteral("32"), 0.0},
        {3, QStringLiteral("98.6"), (98.6 - 32.0) / 1.8},
        {0, QStringLiteral("warm"), unchanged},
        {2, QStringLiteral("212.50"), unchanged},
        {0, QString(), unchanged},
    };
    for (const TextCase &c : texts) {
        SCOPED_TRACE(c.typed.toStdString());
        adapter.SetSourceDataType(c.sourceType);
        const QString stored = adapter.ConditionallyConvertStringValueIn(ZStringValue(c.typed)).GetString();
        if (std::isnan(c.stored)) {
            EXPECT_EQ(stored, c.typed);
            continue;
        }
        bool parsed = false;
        const double number = stored.toDouble(&parsed);
        ASSERT_TRUE(parsed) << stored.toStdString();
        // The text has to hold more digits than were typed when the conversion is not a round
        // number: "212.50" becomes 100.2777..., and two decimals alone would miss by far more than
        // 1e-9.
        EXPECT_NEAR(number, c.stored, 1e-9) << stored.toStdString();
        // Counts the characters after the point: "212.50" has length 6 with its point at index 3,
        // which gives 2. Text without a point counts as 0, so "32" sets no minimum.
        const int typedDecimals = c.typed.contains('.') ? c.typed.size() - c.typed.indexOf('.') - 1 : 0;
        const int storedDecimals = stored.contains('.') ? stored.size() - stored.indexOf('.') - 1 : 0;
        EXPECT_GE(storedDecimals, typedDecimals) << stored.toStdString();
    }

    // Units written by Python: unknown, of different groups, missing: values pass unchanged.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import xml.etree.ElementTree as E
for a, b in [('512', '99999'), ('512', '1281'), ('abc', '513'), (None, None), ('512', '513')]:
    e = E.Element('DataAdapter', {'DataAdapterRank': '50'})
    if a is not None:
        e.set('ConverterBaseUnit', a)
        e.set('ConverterConverterUnit', b)
    print(E.tostring(e).decode())
)"),
                          &out));
    const QList<QByteArray> documents = out.trimmed().split('\n');
    ASSERT_EQ(documents.size(), 5);
    // The adapter comes in with the °F converter from above, so reading a plain 100 after the
    // first document shows that unusable units switch the conversion off and do not leave the old
    // one working. The last document, 512 to 513, is valid and turns 100 into 212, which shows
    // that the adapter recovers.
    for (int i = 0; i < documents.size(); ++i) {
        SCOPED_TRACE(documents[i].constData());
        QDomDocument document;
        QDomElement element = Element(document, QString::fromUtf8(documents[i]));
        adapter.Open(element);
        ASSERT_EQ(adapter.GetDataAtIndex(3, value), ZData::DataError::NoError);
        EXPECT_DOUBLE_EQ(value.GetNumber(), i == 4 ? 212.0 : 100.0);
    }
    ZUnitConverterAdapter unlinked;
    EXPECT_EQ(unlinked.AppendDataValue(ZDataValue(1.0), ZDataValue(2.0)), ZData::DataError::NoDataConnection);
    std::unique_ptr<ZDataAdapter> copy(adapter.CopyAdapter());
    ASSERT_TRUE(copy);
    // The copy carries the converter of the last document opened, hence °F.
    EXPECT_EQ(copy->GetAdapterToken().GetParameter2().toInt(), int(Fahrenheit));
}

// Rows 10 to 14 passing the test at 12 and 13 fire the condition once, at row 12's time; a
// deletion and an inactive condition never fire; marked and non-numeric values do not count.
TEST_F(ChainAdapterTest, ConditionTesterFiresOnceAtTheFirstPassingRow) {
    QVector<double> ys(20, 1.0);
    ys[12] = 7.0;
    ys[13] = 9.0;
    FillRun(ys);
    // The end is not linked to the tester. It is passed in with each event as the sender, and the
    // tester takes the rows and times from there.
    mEnd = std::make_unique<ZDataSetAdapter>(mSet);
    LevelCondition condition;
    ConditionTesterAdapter tester(condition);
    EXPECT_EQ(tester.GetRank(), 45u);
    EXPECT_EQ(tester.GetAdapterType(), ZData::DataAdapterType::ConditionTester);
    EXPECT_EQ(tester.CopyAdapter(), nullptr);
    ChangeRecorder recorder(tester);

    ZData::ZDataChangedEventArgs appended(10, 14, ZData::DataValueChangeAction::Appended);
    tester.OnDataValuesChanged(*mEnd, appended);
    ASSERT_EQ(condition.mTriggers.size(), 1);
    // The condition is told the independent value and not the row or the reading: row 12 is at 12
    // / 1000 s = 0.012. Row 13 passes the test as well but adds no second trigger within the same
    // change.
    EXPECT_DOUBLE_EQ(condition.mTriggers[0], 0.012);

    ZData::ZDataChangedEventArgs deleted(10, 14, ZData::DataValueChangeAction::Deleted);
    tester.OnDataValuesChanged(*mEnd, deleted);
    // The event that fired before is sent again, so only the inactive flag can hold the trigger
    // back. The flag is set again afterwards for the steps below.
    condition.mActive = false;
    tester.OnDataValuesChanged(*mEnd, appended);
    condition.mActive = true;
    EXPECT_EQ(condition.mTriggers.size(), 1);

    // Row 12 marked 0x20000 no longer counts: row 13 fires.
    ZDataValue marked(0x20000u, 7.0);
    ZDataValue x;
    mEnd->GetIndependentValueAtIndex(12, x);
    ASSERT_EQ(mSet->ModifyDataAtIndex(12, x, marked), ZData::DataError::NoError);
    tester.OnDataValuesChanged(*mEnd, appended);
    ASSERT_EQ(condition.mTriggers.size(), 2);
    EXPECT_DOUBLE_EQ(condition.mTriggers[1], 0.013);
    // The tester reports through the condition only and passes none of these changes on as events
    // of its own.
    EXPECT_TRUE(recorder.mRanges.isEmpty());
}

namespace {
class ChainAdapterDocuments : public BundleSeries::BundleSeriesTest {};
} // namespace

// An input's element as Python writes it: the user's offset (1007) and the snapshot offset (1012)
// come back with their values, a smoothing adapter is not read back, and the converter keeps
// Bundles 2's element (the unit it names is shown).
TEST_F(ChainAdapterDocuments, InputsReopenTheirOffsets) {
    const ZDataToken token = AddSeries({0.0, 1.0, 2.0}, {3.0, 4.0, 5.0});
    ZDataBundle *bundle = CreateBundle(1);
    ASSERT_NE(bundle, nullptr);
    // The input is connected first, and the element built below names the same source and data set
    // by the IDs of this token.
    bundle->ConnectInputToData(1, token);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, xml.etree.ElementTree as E
i = E.Element('BundleInput', {'BundleIndex': '1', 'BundleMeasID': sys.argv[1], 'BundleDataSetID': sys.argv[2]})
for t, extra in [('1007', {'DataAdapterRank': '300', 'Offset': '2.5'}),
                 ('1012', {'DataAdapterRank': '300', 'Offset': '-1.25'}),
                 ('1010', {'DataAdapterRank': '49', 'Count': '7'}),
                 ('1003', {'DataAdapterRank': '50', 'ConverterBaseUnit': '512', 'ConverterConverterUnit': '513'})]:
    a = E.SubElement(i, 'DataAdapter', {'DataAdapterType': t})
    for k, v in extra.items():
        a.set(k, v)
print(E.tostring(i).decode())
)"),
                          &out, {token.GetDataSourceID().ToString(), token.GetDataSetID().ToString()}))
        << out.constData();
    QDomDocument document;
    ASSERT_TRUE(document.setContent(out.trimmed()));
    bundle->OpenInput(bundle->GetInput(1), document.documentElement());
    ZAdapterToken offset, snapshot, smooth;
    ASSERT_TRUE(bundle->QueryAdapterToken(1, ZData::DataAdapterType::Offset, offset));
    EXPECT_EQ(offset.GetParameter1().toDouble(), 2.5);
    ASSERT_TRUE(bundle->QueryAdapterToken(1, ZData::DataAdapterType::Offset2D, snapshot));
    EXPECT_EQ(snapshot.GetParameter1().toDouble(), -1.25);
    // The stored count of 7 is a valid span, so the adapter is absent because of its type and not
    // because its document was refused.
    EXPECT_FALSE(bundle->QueryAdapterToken(1, ZData::DataAdapterType::Smooth, smooth));
    EXPECT_EQ(int(bundle->GetCurrentUnitForInput(1)), 513);
    // Opened again: the offsets are changed in place, not added twice.
    bundle->OpenInput(bundle->GetInput(1), document.documentElement());
    int offsets = 0;
    // Follows the chain upstream from the input until there is no further adapter and counts only
    // the Offset type; the snapshot offset has a type of its own and does not add to it.
    for (ZDataAdapter *a = bundle->GetInput(1)->GetUpstreamAdapter(); a; a = a->GetUpstreamAdapter())
        offsets += a->GetAdapterType() == ZData::DataAdapterType::Offset ? 1 : 0;
    EXPECT_EQ(offsets, 1);
    // The stored 3 °C reads as 37.4 °F, then + 2.5 - 1.25.
    ZDataValue value;
    ASSERT_EQ(bundle->GetInput(1)->GetDataAtIndex(0, value), ZData::DataError::NoError);
    // The order of the chain shows in the number: converting first gives 37.4 and then 38.65,
    // while adding the offsets to the stored °C first would give 4.25 * 1.8 + 32 = 39.65. The
    // offsets are thus in the unit shown.
    EXPECT_NEAR(value.GetNumber(), 3.0 * 1.8 + 32.0 + 2.5 - 1.25, 1e-12);
}
