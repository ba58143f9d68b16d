/*
 * Drives a ZDataInput against a real repository and checks what comes out of its adapter chain,
 * its block cache and its write cache. Tests fill the fixture's run, connect inputs to a column,
 * the index, the time or a constant, and read or edit through them. Results are then compared with
 * numpy, with the values held by the set, or with the notices a RecordingOwner collected. The
 * order of steps matters throughout: one input usually serves a whole test, so each check depends
 * on the cache, buffer and connection state the previous steps left.
 */
#include "data/bundles/ZDataInput.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "base/support/EventLoopHelpers.h"
#include "data/bundles/InputTestSupport.h"
#include "data/bundles/ZConstantDataAdapter.h"
#include "data/bundles/ZDataSetAdapter.h"
#include "data/bundles/ZIndexDataSetAdapter.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/ZExperimentalConstant.h"
#include "data/measurements/IIndependentMeasurement.h"
#include "data/measurements/ZIndexMeasurement.h"
#include "data/storage/IDataInfo.h"

#include "base/events/ZTwoArgDelegate.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstring>

using namespace InputTest;

namespace {

// The largest unsigned value plays several parts here: a row that cannot exist, the block start of
// an empty block cache, the argument that empties the aligned buffer, and the mark for table cases
// that do no range read.
constexpr unsigned NoIndex = 0xFFFFFFFFu;
using Error = ZData::DataError::Enum;

// The bundle side of an input: every notice it gets, as short texts.
class RecordingOwner : public IInputOwner {
public:
    // Each notice is only written down. In particular nothing here disconnects the input when its
    // set is deleted, so the log shows exactly what the input reported.
    void NotifyDataSetAdded(ZDataInput &, ZData::ZDataSetAddedEventArgs &) override { mLog << "set added"; }
    void NotifyDataSetDeleted(ZDataInput &, ZData::ZDataSetDeletedEventArgs &) override { mLog << "set deleted"; }
    void NotifyDataSetChanged(ZDataInput &, ZData::IDataInfo *) override { mLog << "set changed"; }
    void NotifyDataSourceChanged(ZDataInput &, ZData::IDataSource *, bool, bool) override { mLog << "source changed"; }
    void NotifyBaseUnitChanged(ZDataInput &, ZData::ZUnitChangedEventArgs &) override { mLog << "base unit"; }
    void NotifyDataSourceDeleted(ZDataInput &, ZData::ZDataSourceDeletedEventArgs &) override { mLog << "source deleted"; }
    void NotifyDataSourceTypeChanging(ZDataInput &, ZData::ZDataSourceTypeChangingArgs &) override { mLog << "type"; }
    void NotifyDataValuesChanged(ZDataInput &, ZData::ZDataChangedEventArgs &args) override {
        // The cast to a signed type prints an index of 0xFFFFFFFF as -1; ordinary rows print
        // unchanged, so an edit of row 0 reads "values 0..0 Modified".
        mLog << QStringLiteral("values %1..%2 %3")
                    .arg(qint32(args.GetBeginIndex()))
                    .arg(qint32(args.GetEndIndex()))
                    .arg(ZData::DataValueChangeAction::ToString(args.GetAction()));
    }
    void NotifyDataAttributeChanged(ZDataInput &, ZData::ZDataChangedEventArgs &) override { mLog << "attribute"; }
    void NotifyFrameStarted(ZDataInput &) override { mLog << "frame started"; }
    void NotifyFrameDone(ZDataInput &) override { mLog << "frame done"; }
    void NotifyUsageDataTypeChanged(ZDataInput &, ZData::ZUserEnteredDataTypeChangedEventArgs &) override {
        mLog << "usage type";
    }
    void NotifyStatisticsChanged(ZDataInput &, ZData::ZDataStatsEventArgs &) override { mLog << "statistics"; }
    void NotifyNumberFormatterChanged(ZDataInput &, ZData::ZInputNumberFormatterChangedEventArgs &) override {
        mLog << "formatter";
    }
    void NotifyMeasurementIndependentVariableTypeChanged(ZDataInput &,
                                                         ZData::ZIndependentVariableTypeChangedEventArgs &) override {
        mLog << "independent type";
    }
    void NotifyErrorOptionsChanged(ZDataInput &, ZData::ZErrorOptionsChangedEventArgs &) override { mLog << "errors"; }
    // Replaces the caller's list instead of adding to it. With mIndependents left empty, as in the
    // tests here, the input is told there are no such measurements.
    void GetListOfIndependentTypeMeasurements(QList<ZData::IIndependentMeasurement *> &list) const override {
        list = mIndependents;
    }
    bool IsAlignmentComplete() const override { return mAlignmentComplete; }
    // Logs the request and hands back whatever ID was put in mErrorSet, ignoring its arguments;
    // unless a test sets the member this is a default-constructed ID.
    ExperimentUID GetDataSetForErrorInput(unsigned, ZData::ErrorUncertaintyValue::Enum,
                                          const ZDataToken &) override {
        mLog << "error set";
        return mErrorSet;
    }
    bool mAlignmentComplete = true;
    ExperimentUID mErrorSet;

    // Texts stand in the order the notices arrived, and the checks compare the whole list. A test
    // that only cares about its last steps has to clear it first.
    QStringList mLog;
    QList<ZData::IIndependentMeasurement *> mIndependents;
};

// Copies the doubles out in the machine's own byte order. The scripts read them as '<f8', so the
// two sides agree on a little-endian host. The int size is enough here: a million values make
// 8,000,000 bytes.
QByteArray DoublesBytes(const QVector<double> &numbers) {
    return QByteArray(reinterpret_cast<const char *>(numbers.constData()), int(numbers.size() * sizeof(double)));
}

// The integer division drops an incomplete value at the end: 20 bytes give two doubles, and the
// copy then takes 16 bytes. Copying also avoids reading doubles through a char pointer that may
// not be aligned for them.
QVector<double> BytesDoubles(const QByteArray &bytes) {
    QVector<double> numbers(bytes.size() / int(sizeof(double)));
    std::memcpy(numbers.data(), bytes.constData(), std::size_t(numbers.size()) * sizeof(double));
    return numbers;
}

// Stricter than ==, as it tells 0.0 from -0.0 and accepts two NaNs with equal bits. Even a
// difference in the last bit of a rounding counts.
bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class ZDataInputTest : public RepositoryInputTest {
protected:
    // An input over the run, °C shown as °F.
    void ConnectFahrenheit(ZDataInput &input) {
        // Works on the fixture's mRun, so FillRun comes first when a test needs rows. With the
        // converter in place a stored 100 reads as 212, and a written 212 is stored as 100.
        input.ConnectToData(Column(), mRun);
        input.SetUnitConverter(CelsiusAsFahrenheit());
    }
};

} // namespace

// A million values read through the data-set adapter and the input, °C shown as °F, are bit for
// bit what numpy computes; edits are converted back the same way. Block reads and the starts of
// fetched blocks against numpy's slices.
TEST_F(ZDataInputTest, ReadsThroughTheChainMatchNumpy) {
    constexpr int Count = 1000000;
    QVector<double> celsius(Count);
    // The fixed seed gives the same values on every run, so a failure can be repeated. The scaling
    // spreads them from -50 up to, but not including, 150 °C.
    QRandomGenerator random(122);
    for (double &v : celsius)
        v = random.generateDouble() * 200.0 - 50.0;
    FillRun(celsius);
    ZDataInput input;
    ConnectFahrenheit(input);
    ASSERT_TRUE(input.IsConnectedToData());
    ASSERT_EQ(input.GetDataSize(), unsigned(Count));

    QVector<double> read;
    read.reserve(Count);
    QVector<ZDataValue> block;
    // The count is set anew on each round because the call takes it by reference and may lower it
    // to the rows it delivered. A million rows divide evenly into blocks of 10,000, so no round is
    // cut short.
    for (unsigned first = 0; first < unsigned(Count); first += ZDataInput::sBlockReadSize) {
        unsigned count = ZDataInput::sBlockReadSize;
        ASSERT_EQ(input.GetDataRangeAtIndex(first, count, block), ZData::DataError::NoError);
        for (const ZDataValue &v : std::as_const(block))
            read.append(v.GetNumber());
    }
    // Edits of a thousand rows in °F go back in °C.
    QVector<double> edits;
    // The edits run from -40 to 329.63 °F, which takes in the point where both scales agree, -40.
    for (int i = 0; i < 1000; ++i)
        edits.append(-40.0 + i * 0.37);
    // Every seventh row is edited, from 0 to 6993. An edit names both the row and its independent
    // value, so that value is read from the input first.
    for (int i = 0; i < edits.size(); ++i) {
        ZDataValue x;
        ASSERT_EQ(input.GetIndependentValueAtIndex(unsigned(i * 7), x), ZData::DataError::NoError);
        ASSERT_EQ(input.SetDataAtIndex(unsigned(i * 7), x, ZDataValue(edits[i])), ZData::DataError::NoError);
    }
    QVector<double> stored;
    // Reads from the set itself, past the input's converter, so these are the °C figures that were
    // really stored.
    for (int i = 0; i < edits.size(); ++i) {
        ZDataValue v;
        mSet->GetDataAtIndex(unsigned(i * 7), v);
        stored.append(v.GetNumber());
    }
    // Fetched blocks: where they start and what they hold.
    struct Fetch {
        unsigned row, start;
    };
    // A fetch for a row from 100 on starts 100 rows earlier, so 150 gives 50, 100 gives 0 and the
    // last row, 999999, gives 999899. Row 50 has no 100 rows before it, and its block starts at
    // the row itself.
    const Fetch fetches[] = {{50, 50}, {150, 50}, {100, 0}, {999999, 999899}, {123456, 123356}};
    QVector<double> blockValues;
    // These fetches follow the edits, so the blocks near the start of the run hold edited rows.
    // The comparison at the end of the test has to leave those out.
    for (const Fetch &f : fetches) {
        SCOPED_TRACE(f.row);
        ASSERT_EQ(input.FetchDataBlock(f.row), ZData::DataError::NoError);
        EXPECT_EQ(input.GetBlockStart(), f.start);
        // At most 50 values are taken per fetch, and the second condition stops at the end of the
        // run: the fetch for 999999 adds one value, so the five fetches give 201 in all.
        for (unsigned row = f.row; row < f.row + 50 && row < unsigned(Count); ++row) {
            ZDataValue v;
            ASSERT_EQ(input.GetDataAtIndexFromDataStream(row, v), ZData::DataError::NoError);
            blockValues.append(v.GetNumber());
        }
    }

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile in(folder.filePath("in")), editsFile(folder.filePath("edits"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly) && in.write(DoublesBytes(celsius)) > 0);
    // Closing writes out what QFile still buffers. Without it the script could find a file that is
    // too short.
    in.close();
    ASSERT_TRUE(editsFile.open(QIODevice::WriteOnly) && editsFile.write(DoublesBytes(edits)) > 0);
    editsFile.close();
    QByteArray out;
    // The script spells out every step of the conversion, even the offset of 0 and the scale of 1.
    // Results are compared bit for bit, and floating-point steps in another order may round
    // differently.
    ASSERT_TRUE(RunPython(QStringLiteral(
                              "import numpy as np, sys\n"
                              "d = sys.argv[1]\n"
                              "v = np.fromfile(d + '/in', dtype='<f8')\n"
                              "in_off, in_scale, out_scale, out_off = 0.0, 1.0, 1.8, 32.0\n"
                              "f = ((v - in_off) / in_scale) * out_scale + out_off\n"
                              "f.tofile(d + '/out')\n"
                              "e = np.fromfile(d + '/edits', dtype='<f8')\n"
                              "(((e - out_off) / out_scale) * in_scale + in_off).tofile(d + '/back')\n"
                              "rows = [(50, 50), (150, 150), (100, 100), (999999, 999999), (123456, 123456)]\n"
                              "np.concatenate([f[r:min(r + 50, len(f))] for r, _ in rows]).tofile(d + '/blocks')\n"),
                          &out, {folder.path()}))
        << out.constData();
    // A file that cannot be opened yields an empty vector, which the size checks below turn into a
    // failure before any element is read.
    const auto readFile = [&](const char *name) {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? BytesDoubles(file.readAll()) : QVector<double>();
    };
    const QVector<double> expected = readFile("out");
    ASSERT_EQ(expected.size(), read.size());
    // Differences are counted and checked once, so a broken conversion gives one failure and not
    // up to a million.
    int differing = 0;
    for (int i = 0; i < Count; ++i)
        differing += SameBits(read[i], expected[i]) ? 0 : 1;
    EXPECT_EQ(differing, 0);
    const QVector<double> back = readFile("back");
    ASSERT_EQ(back.size(), stored.size());
    for (int i = 0; i < back.size(); ++i)
        EXPECT_TRUE(SameBits(stored[i], back[i])) << i << ": " << stored[i] << " vs " << back[i];
    // The edited rows changed since the numpy figures were made from the original values, except
    // those the fetches did not touch; compare the blocks on rows no edit reached.
    const QVector<double> blocks = readFile("blocks");
    ASSERT_EQ(blocks.size(), blockValues.size());
    int blockDiffering = 0;
    int position = 0;
    // Walks the rows exactly as the fetch loop did, with the same cut at the end of the run, so
    // position points at the same row in both vectors. It also advances for skipped rows;
    // otherwise everything after an edited row would be compared with its neighbour.
    for (const Fetch &f : fetches) {
        for (unsigned row = f.row; row < f.row + 50 && row < unsigned(Count); ++row, ++position) {
            // Repeats the pattern of the edit loop. Row 56 is skipped, since 56 / 7 is 8, while
            // row 123459 is compared although it divides by 7, because its quotient 17637 is past
            // the thousand edits.
            const bool edited = row % 7 == 0 && row / 7 < 1000;
            if (!edited && !SameBits(blockValues[position], blocks[position]))
                ++blockDiffering;
        }
    }
    EXPECT_EQ(blockDiffering, 0);
}

// The Parts' edge cases: the block cache and the write cache.
TEST_F(ZDataInputTest, BlockAndWriteCachesKeepTheirEdges) {
    // Each value equals its row number, so a value read back tells which row it came from. The
    // independent values are a thousandth of the row, so row 9000 lies at 9.0.
    QVector<double> ys;
    for (int i = 0; i < 20000; ++i)
        ys.append(i);
    FillRun(ys);
    ZDataInput input;
    input.ConnectToData(Column(), mRun);
    ASSERT_TRUE(input.IsBlockCacheEnabled());
    ZDataValue value, x;
    ASSERT_EQ(input.GetDataAtIndexFromDataStream(500, value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 500.0);
    // Row reads fetch values only; the block's independent values come when first asked for, for
    // the same rows, and a search by independent value finds its row in that block.
    const unsigned rowBlock = input.GetBlockStart();
    // Row 9000 lies in the block already read for row 500. The unchanged block start checked below
    // shows that asking for independent values did not move the block.
    ASSERT_EQ(input.GetIndependentVarAtIndexFromDataStream(9000, x), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(x.GetNumber(), 9.0);
    ASSERT_EQ(input.GetDataAtIndexFromDataStream(9001, value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 9001.0);
    EXPECT_EQ(input.GetBlockStart(), rowBlock);
    // Row 15000 is outside the current block, so a new one is read, starting 100 rows earlier at
    // 14900. The search for 15.5 then finds row 15500 inside it and leaves the start alone.
    ASSERT_EQ(input.GetDataAtIndexFromDataStream(15000, value), ZData::DataError::NoError);
    unsigned found = 0;
    ASSERT_EQ(input.GetDataByIndependentVarFromDataStream(ZDataValue(15.5), found, value), ZData::DataError::NoError);
    EXPECT_EQ(found, 15500u);
    EXPECT_EQ(value.GetNumber(), 15500.0);
    EXPECT_EQ(input.GetBlockStart(), 14900u);
    // Going back to row 500, before the block's first row, moves the block again: 500 - 100 gives
    // 400.
    ASSERT_EQ(input.GetIndependentVarAtIndexFromDataStream(500, x), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(x.GetNumber(), 0.5);
    EXPECT_EQ(input.GetBlockStart(), 400u);
    ASSERT_EQ(input.GetLastIndependentValueFromDataStream(x), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(x.GetNumber(), 19.999);
    // Taken after the read of the last independent value, so that the check after the append sees
    // only what the append does to the block.
    const unsigned start = input.GetBlockStart();
    // Appended keeps the block and forgets the last independent value; Modified empties it.
    FillRun({1.0, 2.0});
    EXPECT_EQ(input.GetBlockStart(), start);
    // The two appended rows bring the run to 20002, so the last is row 20001 at 20.001. A
    // remembered 19.999 would show that the old value had outlived the append.
    ASSERT_EQ(input.GetLastIndependentValueFromDataStream(x), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(x.GetNumber(), 20.001);
    // The edit is made on the run and not through the input, so the input can only learn of it
    // from the change notice. Row 3 now holds -3, and the later checks stay clear of it.
    ASSERT_EQ(RunEdit()->ModifyDataAtIndex(3, ZDataValue(0.003), ZDataValue(-3.0)), ZData::DataError::NoError);
    EXPECT_EQ(input.GetBlockStart(), NoIndex);
    // Values found by independent value in the block, or not at all.
    unsigned row = 0;
    // The block is empty at this point, so the search has to work without a cached block to look
    // in.
    ASSERT_EQ(input.GetDataByIndependentVarFromDataStream(ZDataValue(0.25), row, value), ZData::DataError::NoError);
    EXPECT_EQ(row, 250u);
    EXPECT_EQ(value.GetNumber(), 250.0);
    // 0.2505 lies halfway between rows 250 and 251. The search wants a matching row and does not
    // settle for the nearest one.
    EXPECT_EQ(input.GetDataByIndependentVarFromDataStream(ZDataValue(0.2505), row, value),
              ZData::DataError::ValueNotFound);
    EXPECT_EQ(input.GetDataAtIndexFromDataStream(30000, value), ZData::DataError::InvalidIndex);

    // The 10,001st buffered value first flushes the 10,000 before it.
    input.CreateOrClearBufferedStorage(false);
    // Each entry carries the index of a source row. Exactly as many are added as the write cache
    // holds, so all 10,000 are still waiting and the aligned size stays 0.
    for (unsigned i = 0; i < ZDataInput::sBlockReadSize; ++i)
        input.AddBufferedData(ZDataValue(double(i)), i);
    EXPECT_EQ(input.GetWriteCacheSize(), 10000);
    EXPECT_EQ(input.GetAlignedDataSize(), 0u);
    // This value finds the cache full: the 10,000 go to the buffer and it waits alone, hence an
    // aligned size of 10,000 beside a cache of 1. FlushCache then writes it as row 10000.
    input.AddBufferedData(ZDataValue(1.5, 0.0));
    EXPECT_EQ(input.GetAlignedDataSize(), 10000u);
    EXPECT_EQ(input.GetWriteCacheSize(), 1);
    input.FlushCache();
    ASSERT_EQ(input.GetDataSize(), 10001u);
    // References resolve to the rows they name; an interpolated value stands as itself.
    ASSERT_EQ(input.GetDataAtIndex(9999, value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 9999.0);
    // The entry names row 5, whose value is 5.0, yet 7.25 is read back: for an interpolated value
    // the number itself counts and not the row it refers to.
    input.AddBufferedData(ZDataValue(ZData::DataValueAttribute::Interpolated, 7.25), 5);
    input.FlushCache();
    ASSERT_EQ(input.GetDataAtIndex(10001, value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 7.25);
    EXPECT_EQ(input.GetReferenceIndex(9999, true), 9999u);
    EXPECT_EQ(input.GetAlignedIndex(9998), 9998u);
    // While aligned, lookups by independent value are refused.
    EXPECT_EQ(input.GetDataByIndependentVar(ZDataValue(1.0), row, value), ZData::DataError::InvalidOperation);
    EXPECT_EQ(input.EvaluateAt(ZDataValue(1.0), value), ZData::DataError::InvalidOperation);

    // Resets: n - 1 keeps everything, a row cuts after it, 0xFFFFFFFF empties.
    const unsigned n = input.GetAlignedDataSize();
    EXPECT_EQ(input.ResetBufferedDataTo(n - 1), ZData::DataError::NoError);
    EXPECT_EQ(input.GetAlignedDataSize(), n);
    EXPECT_EQ(input.ResetBufferedDataTo(n + 5), ZData::DataError::NoError);
    EXPECT_EQ(input.GetAlignedDataSize(), n);
    input.AddBufferedData(ZDataValue(1.0), 1); // queued values count as rows
    // The argument is the last row to keep, not a count, so 99 leaves 100 rows. The value queued
    // just before is gone as well; otherwise the size would be 101.
    EXPECT_EQ(input.ResetBufferedDataTo(99), ZData::DataError::NoError);
    EXPECT_EQ(input.GetAlignedDataSize(), 100u);
    EXPECT_EQ(input.GetLastAlignedIndex(), 99u);
    EXPECT_EQ(input.GetNextReferenceIndex(), -1);
    EXPECT_EQ(input.ResetBufferedDataTo(NoIndex), ZData::DataError::NoError);
    EXPECT_EQ(input.GetAlignedDataSize(), 0u);

    // Double buffering: the alignment writes aside and the swap shows it.
    input.CreateOrClearBufferedStorage(true);
    // The entry names row 42, where the value is 42. Even after the flush it stays out of sight:
    // the size reads 0 until SwapDataBuffers brings the written buffer to the front.
    input.AddBufferedData(ZDataValue(0.0), 42);
    input.FlushCache();
    EXPECT_EQ(input.GetDataSize(), 0u);
    input.SwapDataBuffers();
    EXPECT_EQ(input.GetDataSize(), 1u);
    ASSERT_EQ(input.GetDataAtIndex(0, value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 42.0);
    input.EndDoubleBuffering();
    EXPECT_FALSE(input.IsDoubleBuffering());
    // With the buffer gone the input shows the run itself again, all 20002 rows: the first 20000
    // and the two appended later.
    input.DeleteBufferedStorage();
    EXPECT_FALSE(input.HasBufferedStorage());
    EXPECT_EQ(input.GetDataSize(), 20002u);
}

// Bad input never reads past the end, wraps around or changes anything.
TEST_F(ZDataInputTest, BadInputIsRefused) {
    FillRun({1.0, 2.0, 3.0, 4.0, 5.0, 6.0});
    ZDataInput input;
    input.ConnectToData(Column(), mRun);
    ZDataInput time, index, constant;
    // The time measurement follows the run through an association, as a bundle makes it.
    ZData::IDataSource *timeSource = mRepository->GetDataSource(mRepository->GetTimeDataToken().GetDataSourceID());
    auto *timeMeasurement = dynamic_cast<ZData::IIndependentMeasurement *>(timeSource);
    ASSERT_NE(timeMeasurement, nullptr);
    // Adding the association comes before connecting, since the set ID is taken from the
    // measurement's latest data set in the call that follows.
    timeMeasurement->AddAssociation(mSet->GetDataToken());
    time.ConnectToData(timeSource, dynamic_cast<ZData::IDataMeasurement *>(timeSource)->GetLatestDataSetID());
    ASSERT_TRUE(time.IsConnectedToData());
    index.ConnectToData(mRepository->GetDataSource(mRepository->GetIndexDataToken().GetDataSourceID()),
                        ZData::IndexSetID);
    const ZDataToken cup = mRepository->AddExperimentalConstant("Cup", ZDataValue(0.5), true);
    constant.ConnectToData(mRepository->GetDataSource(cup.GetDataSourceID()), ZData::NullSetID);
    ASSERT_TRUE(constant.IsConnectedToConstant());
    ASSERT_TRUE(index.IsConnectedToData());

    ZDataValue value;
    QVector<ZDataValue> values;
    ExperimentUID transaction;
    // Starts after all the connections are made, so messages from the setup cannot upset the check
    // that the refused calls log nothing.
    MessageCapture capture;
    struct Case {
        const char *name;
        // The calls capture the test's variables by reference and run only in the loop below, in
        // table order. They share count and values, so a range case sets its own count first.
        std::function<Error()> call;
        Error result;
        unsigned count; // the count a range read leaves, or NoIndex
    };
    unsigned count = 0;
    // A range starting at the size is an error and leaves a count of 0, whereas one that starts
    // inside is shortened: from row 4 of six, a huge count comes back as 2 with no error. Edits
    // are not shortened in this way; a reversed range or an end of 0xFFFFFFFF is refused outright.
    const Case cases[] = {
        {"read at 0xFFFFFFFF", [&] { return input.GetDataAtIndex(NoIndex, value); }, ZData::DataError::InvalidIndex, NoIndex},
        {"range at the size", [&] { count = 3; return input.GetDataRangeAtIndex(6, count, values); },
         ZData::DataError::InvalidIndex, 0},
        {"range past 2^32", [&] { count = 0xFFFFFFF0u; return input.GetDataRangeAtIndex(4, count, values); },
         ZData::DataError::NoError, 2},
        {"range edit backwards", [&] { return input.ClearDataRangeAtIndex(5, 3); }, ZData::DataError::InvalidIndex, NoIndex},
        {"delete backwards", [&] { return input.DeleteDataRange(transaction, 5, 3, true); },
         ZData::DataError::InvalidIndex, NoIndex},
        {"exclude to 0xFFFFFFFF", [&] { return input.ExcludeData(transaction, 1, NoIndex); },
         ZData::DataError::InvalidIndex, NoIndex},
        {"edit at 0xFFFFFFFF", [&] { return input.SetDataAtIndex(NoIndex, ZDataValue(0.0), ZDataValue(1.0)); },
         ZData::DataError::InvalidIndex, NoIndex},
        {"edit of time", [&] { return time.SetDataAtIndex(0, ZDataValue(0.0), ZDataValue(1.0)); },
         ZData::DataError::InvalidOperation, NoIndex},
        {"edit of the index", [&] { return index.SetDataAtIndex(0, ZDataValue(0.0), ZDataValue(1.0)); },
         ZData::DataError::InvalidOperation, NoIndex},
        {"edit through a constant's chain", [&] { return constant.SetDataAtIndex(0, ZDataValue(0.0), ZDataValue(1.0)); },
         ZData::DataError::NoDataConnection, NoIndex},
        {"constant set to a word", [&] { return constant.ModifyDataAtIndex(0, ZDataValue(0.0), ZStringValue(QStringLiteral("abc"))); },
         ZData::DataError::InvalidValue, NoIndex},
        {"constant set to NaN", [&] { return constant.ModifyDataAtIndex(0, ZDataValue(0.0), ZDataValue(std::nan(""))); },
         ZData::DataError::InvalidValue, NoIndex},
        {"constant row 1", [&] { return constant.ModifyDataAtIndex(1, ZDataValue(0.0), ZDataValue(2.0)); },
         ZData::DataError::DataIsReadOnly, NoIndex},
        {"reset at the last row", [&] {
             // Stands last in the table because it switches the input to aligned storage, which
             // would change what the other cases act on. Six references are written, and a reset
             // to row 5, the last one, has to keep all six.
             input.CreateOrClearBufferedStorage(false);
             for (unsigned i = 0; i < 6; ++i)
                 input.AddBufferedData(ZDataValue(double(i)), i);
             input.FlushCache();
             return input.ResetBufferedDataTo(5);
         },
         ZData::DataError::NoError, NoIndex},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.result);
        // The call has already run, so count now holds what the range read left there. The vector
        // must agree with it, being empty after a refused read.
        if (c.count != NoIndex) {
            EXPECT_EQ(count, c.count);
            EXPECT_EQ(values.size(), int(c.count));
        }
    }
    EXPECT_EQ(input.GetAlignedDataSize(), 6u);
    // Has to come before the values are read again, so that they come from the run and not from
    // the aligned copies.
    input.DeleteBufferedStorage();
    // Nothing changed and nothing was logged.
    EXPECT_EQ(input.GetDataSize(), 6u);
    for (unsigned i = 0; i < 6; ++i) {
        input.GetDataAtIndex(i, value);
        EXPECT_EQ(value.GetNumber(), double(i + 1));
    }
    ZDataValue cupValue;
    // The word, the NaN and the edit of row 1 were all aimed at this constant; an unchanged 0.5
    // shows that none of them got through.
    constant.GetDataAtIndex(0, cupValue);
    EXPECT_EQ(cupValue.GetNumber(), 0.5);
    EXPECT_TRUE(capture.Texts().isEmpty()) << capture.Texts().join('\n').toStdString();
    // An edit the set refuses is logged with the Part's text.
    ZDataValue x;
    // Unlike the reversed range in the table, 50 to 60 is in order and merely lies beyond the six
    // rows. This refusal is logged, and comparing the whole list also shows that there is just one
    // message.
    const Error refused = input.DeleteDataRange(transaction, 50, 60, true);
    EXPECT_NE(refused, ZData::DataError::NoError);
    EXPECT_EQ(capture.Texts(), QStringList{QStringLiteral("ZDataInput::DeleteDataRangeAtIndex: Error deleting data range, "
                                                          "error(%1) = %2, begin index = 50, end index = 60")
                                               .arg(int(refused))
                                               .arg(ZData::DataError::ToString(refused))});
}

// The index input reads the repository's index measurement and refuses edits; the constant input
// shows one row and takes user edits through the chain.
TEST_F(ZDataInputTest, IndexAndConstantInputs) {
    FillRun({1.0, 2.0, 3.0});
    ZDataInput index;
    index.ConnectToData(mRepository->GetDataSource(mRepository->GetIndexDataToken().GetDataSourceID()),
                        ZData::IndexSetID);
    auto *indexAdapter = dynamic_cast<ZIndexDataSetAdapter *>(index.GetDataEndAdapter());
    ASSERT_NE(indexAdapter, nullptr);
    EXPECT_EQ(indexAdapter->GetAdapterType(), ZData::DataAdapterType::DataSet);
    ZDataValue value, x;
    // The index has no independent values of its own to give, so the request ends in
    // NoDataConnection although the input is connected.
    EXPECT_EQ(index.GetIndependentValueAtIndex(0, value), ZData::DataError::NoDataConnection);
    ExperimentUID transaction;
    EXPECT_EQ(indexAdapter->ModifyDataAtIndex(0, x, value), ZData::DataError::InvalidOperation);
    EXPECT_EQ(indexAdapter->ClearAllData(), ZData::DataError::NoDataConnection);
    EXPECT_EQ(indexAdapter->ExcludeDataRange(transaction, 0, 1), ZData::DataError::InvalidOperation);

    // The two constants differ in the last argument: the one added with true accepts the edit
    // below, the one added with false refuses it.
    const ZDataToken cupToken = mRepository->AddExperimentalConstant("Cup", ZDataValue(0.5), true);
    const ZDataToken systemToken = mRepository->AddExperimentalConstant("Fixed", ZDataValue(2.0), false);
    // Declared before the input that reports to it, so it is destroyed after that input and is
    // still there for any notice sent on the way out.
    RecordingOwner owner;
    ZDataInput cup(&owner), fixed;
    cup.ConnectToData(mRepository->GetDataSource(cupToken.GetDataSourceID()), ZData::NullSetID);
    fixed.ConnectToData(mRepository->GetDataSource(systemToken.GetDataSourceID()), ZData::NullSetID);
    auto *constantAdapter = dynamic_cast<ZConstantDataAdapter *>(cup.GetDataEndAdapter());
    ASSERT_NE(constantAdapter, nullptr);
    EXPECT_EQ(cup.GetDataSize(), 1u);
    EXPECT_EQ(constantAdapter->GetNonPreviewDataSize(), 0u);
    // Starts at 9 so that a 0 after a lookup can only have been written by the lookup.
    unsigned row = 9;
    struct Lookup {
        double x;
        Error result;
    };
    // The constant's single row sits at 0 and a tiny distance is tolerated: 1e-10 still finds it,
    // 0.001 does not.
    for (const Lookup &l : {Lookup{1e-10, ZData::DataError::NoError}, Lookup{0.001, ZData::DataError::InvalidIndex},
                            Lookup{0.0, ZData::DataError::NoError}}) {
        SCOPED_TRACE(l.x);
        EXPECT_EQ(cup.GetDataByIndependentVar(ZDataValue(l.x), row, value), l.result);
        if (l.result == ZData::DataError::NoError) {
            EXPECT_EQ(row, 0u);
            EXPECT_EQ(value.GetNumber(), 0.5);
        }
    }
    EXPECT_EQ(cup.GetDataAtIndex(1, value), ZData::DataError::InvalidIndex);
    QVector<ZDataValue> range;
    // Five rows are asked for and one exists, so the count comes back as 1 without an error.
    unsigned count = 5;
    EXPECT_EQ(cup.GetDataRangeAtIndex(0, count, range), ZData::DataError::NoError);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(cup.EvaluateAt(ZDataValue(0.0), value), ZData::DataError::InvalidOperation);
    // A user edit goes through to the constant and comes back as a change of row 0.
    EXPECT_EQ(cup.ModifyDataAtIndex(0, x, ZDataValue(0.75)), ZData::DataError::NoError);
    // The log has not been cleared since the owner was made, so this also shows that connecting
    // and reading sent no notices.
    EXPECT_EQ(owner.mLog, QStringList{"values 0..0 Modified"});
    ZStringValue text;
    EXPECT_EQ(cup.GetDataAtIndex(0, text), ZData::DataError::NoError);
    EXPECT_FALSE(text.GetString().isEmpty());
    EXPECT_EQ(fixed.ModifyDataAtIndex(0, x, ZDataValue(3.0)), ZData::DataError::InvalidIndex);
    // A constant that lost its source answers without data until its input drops it.
    constantAdapter->DisconnectFromDataSource();
    EXPECT_EQ(constantAdapter->GetDataAtIndex(0, value), ZData::DataError::NoDataConnection);
    EXPECT_EQ(constantAdapter->ModifyDataAtIndex(0, x, ZDataValue(1.0)), ZData::DataError::NoDataConnection);
}

// Follows the connection through its states: waiting for a set, connected, description only, and
// finally losing the set with and without an owner.
TEST_F(ZDataInputTest, ConnectionsInfoOnlyAndPendingSets) {
    FillRun({1.0, 2.0});
    RecordingOwner owner;
    ZDataInput input(&owner);
    // A set that does not exist yet stays pending; connecting to it later works.
    const ExperimentUID later = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    input.ConnectToData(Column(), later);
    EXPECT_EQ(input.GetDataSource(), Column());
    EXPECT_FALSE(input.IsConnectedToData());
    EXPECT_EQ(input.GetPendingDataSetID(), later);
    EXPECT_EQ(mColumn->GetMeasurementReferenceCount(), 1);

    input.ConnectToData(Column(), mRun);
    EXPECT_TRUE(input.IsConnectedToData());
    EXPECT_TRUE(input.GetPendingDataSetID().IsNull());
    EXPECT_EQ(input.GetDataSize(), 2u);
    // A null set ID in the token does not prevent a match, although the input is connected to a
    // particular run. The wild-card source ID also matches, while a default token does not.
    EXPECT_TRUE(input.MatchesToken(ZDataToken(mColumn->GetDataSourceID(), ZData::NullSetID,
                                              ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None)));
    EXPECT_TRUE(input.MatchesToken(ZDataToken(ZDataToken::WildCardDataSourceID, ZData::NullSetID,
                                              ZData::DataSourceType::UserEnteredData, ZData::UnitType::None)));
    EXPECT_FALSE(input.MatchesToken(ZDataToken()));

    // Info only keeps the set's description while reads find no data; off reads it again.
    input.SetInfoOnly(true);
    ASSERT_NE(input.GetDataSetInfo(), nullptr);
    EXPECT_EQ(input.GetDataSetInfo()->GetDataSetID(), mRun);
    ZDataValue value;
    EXPECT_EQ(input.GetDataAtIndex(0, value), ZData::DataError::NoDataConnection);
    EXPECT_FALSE(input.IsConnectedToData());
    input.SetInfoOnly(false);
    EXPECT_TRUE(input.IsConnectedToData());
    EXPECT_EQ(input.GetDataAtIndex(1, value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 2.0);

    // Access modes reach the data-set adapter through the input.
    input.SetDataAccessMode(ZDataSetAdapterAccessMode::FullReplay);
    // The static_cast relies on the end of the chain being a data-set adapter, which holds while
    // the input is connected to a run.
    EXPECT_EQ(static_cast<ZDataSetAdapter *>(input.GetDataEndAdapter())->GetDataAccessMode(),
              ZDataSetAdapterAccessMode::FullReplay);

    // A new set of the measurement and the deletion of the connected one reach the owner.
    owner.mLog.clear();
    const ExperimentUID second = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    // The new set has no rows, which is enough here: only its arrival and its later deletion
    // matter.
    mColumn->AddDataSetToList(new ZDataSet(second, 2u, ZData::DataParameter::DataGroup::Enum(1), false,
                                           ZData::IndependentVariableType::Time, Cache(), Cache(), mColumn));
    mColumn->DeleteDataSet(mRun, false, ZData::DeleteRunReason::Enum(0));
    EXPECT_EQ(owner.mLog, QStringList({"set added", "set deleted"}));
    // Without an owner the input lets go of a deleted set itself.
    ZDataInput alone;
    alone.ConnectToData(Column(), second);
    ASSERT_TRUE(alone.IsConnectedToData());
    mColumn->DeleteDataSet(second, false, ZData::DeleteRunReason::Enum(0));
    EXPECT_FALSE(alone.IsConnectedToData());
    EXPECT_EQ(alone.GetDataSize(), 0u);
    input.DisconnectFromDataSource(false);
    EXPECT_EQ(input.GetDataSource(), nullptr);
    // Losing its set did not make the lone input give up the measurement, so one reference remains
    // after the first input has let go.
    EXPECT_EQ(mColumn->GetMeasurementReferenceCount(), 1); // the lone input's
}

// To see it: an input over a recorded run, one over the index and one over a constant print their
// chains, sizes and first and last values.
TEST_F(ZDataInputTest, DataInputThroughChain) {
    FillRun({20.0, 21.5, 23.0, 100.0});
    ZDataInput run, index, constant;
    ConnectFahrenheit(run);
    // The index follows the run through an association, as a bundle makes it.
    ZData::IDataSource *indexSource = mRepository->GetDataSource(mRepository->GetIndexDataToken().GetDataSourceID());
    // Without an association the index has no run to take its length from; with it the index shows
    // four rows like the run.
    dynamic_cast<ZData::IIndependentMeasurement *>(indexSource)->AddAssociation(mSet->GetDataToken());
    index.ConnectToData(indexSource, ZData::IndexSetID);
    const ZDataToken cup = mRepository->AddExperimentalConstant("Cup", ZDataValue(0.25), true);
    constant.ConnectToData(mRepository->GetDataSource(cup.GetDataSourceID()), ZData::NullSetID);
    struct Shown {
        const char *name;
        ZDataInput *input;
        unsigned size;
        double first, last;
    };
    // The run's figures are 20 * 1.8 + 32 = 68 and 100 * 1.8 + 32 = 212. The index counts from 1,
    // so row 0 reads 1 and row 3 reads 4. The constant's only row is both first and last.
    const Shown shown[] = {{"run (degC as degF)", &run, 4, 68.0, 212.0},
                           {"index", &index, 4, 1.0, 4.0},
                           {"constant", &constant, 1, 0.25, 0.25}};
    for (const Shown &s : shown) {
        SCOPED_TRACE(s.name);
        QStringList chain;
        // Starts at the adapter nearest the reader and follows the downstream links until there
        // are no more, so the data's end of the chain is printed last.
        for (ZDataAdapter *a = s.input->GetLastAdapter(true); a; a = a->GetDownstreamAdapter())
            chain << QStringLiteral("%1(rank %2)").arg(int(a->GetAdapterType())).arg(a->GetRank());
        ZDataValue first, last;
        const unsigned size = s.input->GetDataSize();
        s.input->GetDataAtIndex(0, first);
        // Needs at least one row, which all three inputs have: with a size of 0 the unsigned
        // subtraction would wrap to 0xFFFFFFFF.
        s.input->GetDataAtIndex(size - 1, last);
        std::printf("%-20s chain %s, %u rows, first %g, last %g\n", s.name, qPrintable(chain.join(" -> ")), size,
                    first.GetNumber(), last.GetNumber());
        EXPECT_EQ(size, s.size);
        EXPECT_DOUBLE_EQ(first.GetNumber(), s.first);
        EXPECT_DOUBLE_EQ(last.GetNumber(), s.last);
    }
}
