/*
 * Checks how a ZDataSet hands out blocks of values as base64 text and takes them back. Encode
 * drives the outgoing side, while Text and Numbers build the expected text straight from the bytes
 * of values; the same helpers supply the texts that the decode tests feed in. When times are
 * included, the whole column of times comes first and the column of values second. The decode
 * tests that check events attach a recorder after filling the set, so it sees just what the decode
 * reports. The last test compares the format with Python's own encoding.
 */
#include "data/storage/ZDataSet.h"

#include "DataSetTestSupport.h"
#include "base/PythonRunner.h"

#include <QByteArray>

#include <string>

namespace {

using namespace ZData::DataError;
using Action = ZData::DataValueChangeAction::Enum;

class ZDataSetTransportTest : public DataSetTest {
protected:
    // The text of a block, or the error as "error N".
    static std::string Encode(const ZDataSet &set, unsigned first, unsigned count, unsigned previews,
                              bool withIndependent) {
        // The non-null start value proves that a refused call sets the pointer to null itself.
        // Starting from nullptr, the check below would pass even if the call left the pointer
        // alone.
        char *text = reinterpret_cast<char *>(1);
        const ZData::DataError::Enum result =
            set.GetBase64EncodedDataRange(first, count, previews, withIndependent, &text);
        if (result != NoError) {
            EXPECT_EQ(text, nullptr);
            return "error " + std::to_string(result);
        }
        // A null text on success counts as an empty block, because building a std::string from a
        // null pointer is undefined.
        if (!text)
            return std::string();
        // The caller owns the array, so the text is copied first and then released with delete[].
        std::string copy(text);
        delete[] text;
        return copy;
    }
    // The text of records as the cache stores them: the values' own bytes.
    static std::string Text(const std::vector<ZDataValue> &values) {
        QByteArray bytes;
        for (const ZDataValue &value : values)
            bytes.append(reinterpret_cast<const char *>(&value), int(sizeof(ZDataValue)));
        return bytes.toBase64().toStdString();
    }
    static std::vector<ZDataValue> Numbers(const std::vector<double> &numbers) {
        std::vector<ZDataValue> values;
        for (double n : numbers)
            values.emplace_back(n);
        return values;
    }
};

// Text copies sizeof(ZDataValue) bytes for each value, so any other size would change the expected
// text. Twelve bytes divide evenly into groups of three and become exactly 16 characters without
// '=', which is why the texts of two columns can be joined by plain string concatenation.
static_assert(sizeof(ZDataValue) == 12, "a value is its 12-byte record");

} // namespace

TEST_F(ZDataSetTransportTest, EncodedBlocksOfThePartsExamples) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(3);
    // The previews are appended after the three kept values, so the set holds five values while
    // GetNonPreviewDataSize stays at 3.
    ASSERT_EQ(set->AppendDataValue(ZDataValue(kPreview, 3.0), ZDataValue(kPreview, 30.0)), NoError);
    ASSERT_EQ(set->AppendDataValue(ZDataValue(kPreview, 4.0), ZDataValue(kPreview, 40.0)), NoError);
    ASSERT_EQ(set->GetNonPreviewDataSize(), 3u);

    EXPECT_EQ(Encode(*set, 0, 3, 0, false), Text(Numbers({0, 10, 20})));
    // Three records are 36 bytes and so 48 characters. Adding the times doubles that to 96, and
    // adding two previews instead gives five records, 80 characters.
    EXPECT_EQ(Encode(*set, 0, 3, 0, false).size(), 48u);
    EXPECT_EQ(Encode(*set, 0, 3, 0, true), Text(Numbers({0, 1, 2})) + Text(Numbers({0, 10, 20})));
    EXPECT_EQ(Encode(*set, 0, 3, 0, true).size(), 96u);
    // The kept values of the window, then the newest previews.
    const std::string withPreviews = Encode(*set, 0, 3, 2, false);
    EXPECT_EQ(withPreviews.size(), 80u);
    EXPECT_EQ(withPreviews, Text({ZDataValue(0.0), ZDataValue(10.0), ZDataValue(20.0), ZDataValue(kPreview, 30.0),
                                  ZDataValue(kPreview, 40.0)}));
    // Nine previews are requested and two exist, so one kept value plus two previews make three
    // records.
    EXPECT_EQ(Encode(*set, 1, 1, 9, false).size(), 48u); // at most the previews there are
    // An empty window yields no text, even though two previews are requested and present.
    EXPECT_EQ(Encode(*set, 0, 0, 2, false), "");
}

TEST_F(ZDataSetTransportTest, EncodingRefusals) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(4);
    // The second segment holds indices 4 to 6, which makes seven values in all. The range 2 to 5
    // crosses the border between 3 and 4 and is refused, while 4 to 6 lies inside one segment and
    // is encoded.
    AddSegment(*set, 4, 3);
    EXPECT_EQ(Encode(*set, 7, 1, 0, false), "error 2");  // start beyond the data
    EXPECT_EQ(Encode(*set, 5, 3, 0, false), "error 2");  // reaching past the last value
    EXPECT_EQ(Encode(*set, 2, 4, 0, false), "error 10"); // two segments
    EXPECT_EQ(Encode(*set, 4, 3, 0, false), Text(Numbers({40, 50, 60})));

    // An axis kept as an interval travels as empty records: never bytes nobody wrote.
    ZDataSet regular(ExperimentUID(), 1u, kGroup, false, kTime, std::make_unique<ZIntervalCache>(0.5), NumberCache(),
                     &mContainer);
    Fill(regular, 0, 2);
    // Two empty records are 24 zero bytes, and every three zero bytes encode as four letters 'A',
    // hence the 32 letters ahead of the real values.
    EXPECT_EQ(Encode(regular, 0, 2, 0, true), std::string(32, 'A') + Text(Numbers({0, 10})));

    ZDataSet texts(ExperimentUID(), 1u, kGroup, false, kTime, NumberCache(), TextCache(), &mContainer);
    ASSERT_EQ(texts.AppendDataValue(ZDataValue(0.0), ZStringValue(QStringLiteral("a"))), NoError);
    // The range itself is valid here, so the refusal comes from the dependent values being kept in
    // a text cache.
    EXPECT_EQ(Encode(texts, 0, 1, 0, false), "error 2");
}

TEST_F(ZDataSetTransportTest, DecodedBlocksOverwriteAppendAndFillGaps) {
    struct Case {
        const char *name;
        unsigned first;
        std::vector<double> xs, ys;
        Change change;
    };
    // Each case starts from records 0 to 3 and writes two. Starting at 3 overwrites one record and
    // appends another, yet a single Modified change covers 3 to 4. Starting at 6 fills 4 and 5
    // with empty records in both columns, and the Appended change names just 6 to 7.
    const Case cases[] = {
        {"at the end", 4, {0, 1, 2, 3, 50, 60}, {0, 10, 20, 30, 100, 200}, ChangeOf(4, 5, Action::Appended, true)},
        {"within", 1, {0, 50, 60, 3}, {0, 100, 200, 30}, ChangeOf(1, 2, Action::Modified, true)},
        {"over the end", 3, {0, 1, 2, 50, 60}, {0, 10, 20, 100, 200}, ChangeOf(3, 4, Action::Modified, true)},
        {"two past the end", 6, {0, 1, 2, 3, kEmpty, kEmpty, 50, 60}, {0, 10, 20, 30, kEmpty, kEmpty, 100, 200},
         ChangeOf(6, 7, Action::Appended, true)},
    };
    const std::string block = Text(Numbers({50, 60})) + Text(Numbers({100, 200}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZDataSet> set = MakeFilledSet(4);
        DataSetRecorder recorder(*set);
        EXPECT_EQ(set->SetBase64DecodedDataRange(c.first, 2, true, block.c_str()), NoError);
        // Empty records read back as NaN, which is unequal to itself, so a plain vector comparison
        // would fail for the case with a gap.
        EXPECT_TRUE(NumbersAre(ReadXs(*set), c.xs));
        EXPECT_TRUE(NumbersAre(ReadYs(*set), c.ys));
        EXPECT_EQ(recorder.Changes(), std::vector<Change>{c.change});
    }
}

TEST_F(ZDataSetTransportTest, DecodingWithoutTimesExtendsTheTimeAxis) {
    ZDataSet set(ExperimentUID(), 1u, kGroup, false, kTime, std::make_unique<ZIntervalCache>(0.5), NumberCache(),
                 &mContainer);
    Fill(set, 0, 3);
    // Without times the text holds a single column. The interval axis works out its own times, so
    // five values give 0 to 2 in steps of 0.5.
    EXPECT_EQ(set.SetBase64DecodedDataRange(3, 2, false, Text(Numbers({7, 8})).c_str()), NoError);
    EXPECT_EQ(ReadXs(set), Range(0, 2, 0.5));
    EXPECT_EQ(ReadYs(set), (std::vector<double>{0, 10, 20, 7, 8}));
    // Starting at 7 leaves a gap at 5 and 6. The values there are empty, but the axis runs on
    // without a hole up to 3.5.
    EXPECT_EQ(set.SetBase64DecodedDataRange(7, 1, false, Text(Numbers({9})).c_str()), NoError);
    EXPECT_EQ(ReadXs(set), Range(0, 3.5, 0.5));
    EXPECT_TRUE(NumbersAre(ReadYs(set), {0, 10, 20, 7, 8, kEmpty, kEmpty, 9}));
}

// Everything is checked before anything is written: a refused text changes nothing, not even by
// an event.
TEST_F(ZDataSetTransportTest, DamagedOrHostileTextsChangeNothing) {
    // A numeric record relabelled as text: its length and characters are valid, so the refusal has
    // to come from checking the kind in the flags.
    ZDataValue text(5.0);
    text.SetFlags(ZData::DataValueKind::Text);
    ZDataValue unknownKind(5.0);
    unknownKind.SetFlags(7);
    // Four records give 64 characters. The padded and foreign variants keep that length, so a
    // length check alone would not catch them.
    const std::string good = Text(Numbers({1, 2})) + Text(Numbers({100, 200}));
    std::string padded = good;
    padded.back() = '=';
    std::string foreign = good;
    foreign[5] = '*';
    struct Case {
        const char *name;
        unsigned first, count;
        bool withIndependent;
        std::string text;
        bool nullText = false;
    };
    // The gap case starts at 50000005 on a set of four, leaving 50000001 records to fill, one over
    // the limit. In the case after it, 0xFFFFFFFF plus 2 would wrap to 1 in 32 bits and look like
    // an ordinary range. The last text is the right length for one column, but an axis of stored
    // records cannot supply the missing times.
    const Case cases[] = {
        {"a character short", 1, 2, true, good.substr(0, good.size() - 1)},
        {"a character too many", 1, 2, true, good + "A"},
        {"padding", 1, 2, true, padded},
        {"a character outside the alphabet", 1, 2, true, foreign},
        {"an empty text", 1, 2, true, ""},
        {"no text", 1, 2, true, "", true},
        {"a text record", 1, 2, true, Text(Numbers({1, 2})) + Text({ZDataValue(1.0), text})},
        {"a record of no known kind", 1, 2, true, Text({unknownKind, ZDataValue(2.0)}) + Text(Numbers({1, 2}))},
        {"a gap of more than 50,000,000", 4 + 50000001, 2, true, good},
        {"an end past 2^32", 0xFFFFFFFFu, 2, true, good},
        {"no times for an axis of records", 4, 2, false, Text(Numbers({1, 2}))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZDataSet> set = MakeFilledSet(4);
        const std::vector<Point> before = ReadPoints(*set);
        DataSetRecorder recorder(*set);
        EXPECT_EQ(set->SetBase64DecodedDataRange(c.first, c.count, c.withIndependent,
                                                 c.nullText ? nullptr : c.text.c_str()),
                  InvalidValue);
        EXPECT_EQ(ReadPoints(*set), before);
        EXPECT_TRUE(recorder.Changes().empty());
    }
}

// Records written in place renew the cache's judgement of its order, so searches after a decode
// find what a linear search finds.
TEST_F(ZDataSetTransportTest, OverwrittenRecordsRefreshTheSortState) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(10);
    unsigned index = 0;
    ZDataValue y;
    // Searching before the decode makes the cache judge its order while the times still ascend, so
    // there is an old judgement that the decode has to replace.
    ASSERT_EQ(set->GetIndexOfIndependentData(ZDataValue(7.0)), 7u); // judged ascending
    // The times become 0, 1, 100, 1, 2, 5, 6, 7, 8, 9. They no longer ascend, so a binary search
    // could miss 100 at index 2, and for the repeated 1 the first position, index 1, is expected.
    ASSERT_EQ(set->SetBase64DecodedDataRange(2, 3, true,
                                             (Text(Numbers({100, 1, 2})) + Text(Numbers({5, 6, 7}))).c_str()),
              NoError);
    const std::vector<double> xs = ReadXs(*set);
    for (double x : {100.0, 7.0, 9.0, 1.0}) {
        SCOPED_TRACE(x);
        const auto linear = unsigned(std::find(xs.begin(), xs.end(), x) - xs.begin());
        EXPECT_EQ(set->GetIndexOfIndependentData(ZDataValue(x)), linear);
    }
    EXPECT_EQ(set->GetDataByIndependentVar(ZDataValue(100.0), index, y), NoError);
    EXPECT_EQ(y.GetNumber(), 5.0);
}

// Python's base64 and struct ("<Id" records) agree with the transport both ways: a block Python
// builds decodes into those records, and encoding them again gives Python's bytes back.
TEST_F(ZDataSetTransportTest, PythonReadsAndWritesBlocks) {
    // The '<' format adds no padding, so a 4-byte integer and an 8-byte double make 12 bytes. Both
    // columns have equal length, which lets the read mode split the text at its middle. The
    // infinity compares equal after the trip; a NaN in the records would make the comparison fail.
    const QString script = QStringLiteral(R"PY(
import base64, struct, sys
records = [(1, 1.5), (3, 2.0), (0x401, 3.25), (0x20001, -7.0), (0, 0.0), (1, float('inf'))]
times = [(1, float(i) / 4) for i in range(len(records))]
raw = lambda rs: b''.join(struct.pack('<Id', f, v) for f, v in rs)
if sys.argv[1] == 'write':
    print(base64.b64encode(raw(times)).decode() + base64.b64encode(raw(records)).decode())
else:
    text = sys.argv[2]
    half = len(text) // 2
    ok = base64.b64decode(text[:half]) == raw(times) and base64.b64decode(text[half:]) == raw(records)
    got = list(struct.iter_unpack('<Id', base64.b64decode(text[half:])))
    print('same' if ok and got == records else 'differ %r' % got)
)PY");
    QByteArray written;
    ASSERT_TRUE(RunPython(script, &written, {QStringLiteral("write")})) << written.constData();
    std::unique_ptr<ZDataSet> set = MakeSet();
    // Python's print ends with a newline, which must be trimmed because characters outside the
    // alphabet are refused. The trimmed temporary lives until the call returns, so its pointer
    // stays valid.
    ASSERT_EQ(set->SetBase64DecodedDataRange(0, 6, true, written.trimmed().constData()), NoError);
    const std::vector<Point> points = ReadPoints(*set);
    ASSERT_EQ(points.size(), 6u);
    EXPECT_TRUE(points[1].mY.IsImaginary());
    EXPECT_EQ(points[2].mY.GetFlags(), 0x401u);
    EXPECT_EQ(points[3].mY.GetFlags(), 0x20001u);
    EXPECT_TRUE(points[4].mY.IsEmpty());
    EXPECT_EQ(set->GetNonPreviewDataSize(), 5u);

    QByteArray read;
    ASSERT_TRUE(RunPython(script, &read, {QStringLiteral("read"), QString::fromStdString(Encode(*set, 0, 6, 0, true))}))
        << read.constData();
    EXPECT_EQ(read.trimmed(), "same");
}
