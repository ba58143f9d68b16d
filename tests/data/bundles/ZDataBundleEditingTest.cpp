#include "BundleSeriesSupport.h"

#include "data/analysis/ZSelectionEventArgs.h"
#include "data/analysis/ZSelectionManager.h"
#include "data/analysis/ZSelectionSet.h"
#include "data/analysis/ZSelectionThread.h"
#include "data/bundles/IDataBundlenD.h"
#include "data/bundles/ZDataBundle2D.h"
#include "data/bundles/ZDataInput.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZDataSource.h"
#include "data/measurements/ISnapshotMeasurement.h"

#include "base/ThreadCpuTime.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/timers/ZTimer.h"
#include "base/timers/ZTimerElapsedEventArgs.h"

#include <QDomDocument>
#include <QDir>
#include <QElapsedTimer>

#include <cmath>
#include <random>

using namespace BundleSeries;

namespace {

class BundleEditing : public BundleSeriesTest {
protected:
    // The set's numbers and whether each carries the excluded bit.
    static void ReadSet(const ZDataSet *set, QVector<double> &numbers, QByteArray *excluded = nullptr) {
        numbers.clear();
        if (excluded)
            excluded->clear();
        const unsigned size = set->GetDataSize();
        QVector<ZDataValue> block;
        for (unsigned start = 0; start < size;) {
            unsigned count = std::min(50000u, size - start);
            ASSERT_EQ(set->GetDataRangeAtIndex(start, count, block), ZData::DataError::NoError);
            ASSERT_GT(count, 0u);
            for (unsigned i = 0; i < count; ++i) {
                numbers << block[int(i)].GetNumber();
                if (excluded)
                    *excluded += block[int(i)].HasAttributes(ZData::DataValueAttribute::Excluded) ? '1' : '0';
            }
            start += count;
        }
    }
    // Python's answer to a script run on the files; its standard output, trimmed.
    static QByteArray Python(const QString &script, const QStringList &files) {
        QByteArray out;
        EXPECT_TRUE(RunPython(script, &out, files)) << out.constData();
        return out.trimmed();
    }
    // The bundle's own task timer, ticked by hand until its queue is empty.
    static void RunTasks(ZDataBundle *bundle) {
        ZTimer timer(TimerRepeat::Enum(0));
        ZTimerElapsedEventArgs args(0);
        while (bundle->GetNumberOfQueuedTasks() > 0)
            bundle->OnTaskTimerElapsed(timer, args);
    }
};

QString RangesText(const QVector<QPair<unsigned, unsigned>> &ranges) {
    QStringList parts;
    for (const auto &r : ranges)
        parts << QStringLiteral("%1:%2").arg(r.first).arg(r.second);
    return parts.join(QLatin1Char(','));
}

// Deletes every range (inclusive) of the union from the array and compares raw bits with the file.
const char *const DeleteScript = R"(
import sys, numpy as np
def rows(text):
    idx = [np.arange(int(a), int(b) + 1) for a, b in (p.split(':') for p in text.split(',') if p)]
    return np.unique(np.concatenate(idx)) if idx else np.array([], dtype=int)
out = []
for i in range(1, len(sys.argv), 3):
    original = np.fromfile(sys.argv[i], '<f8'); actual = np.fromfile(sys.argv[i + 1], '<f8')
    expected = np.delete(original, rows(sys.argv[i + 2]))
    out.append('1' if np.array_equal(expected.view('<u8'), actual.view('<u8')) else
               'differs %d %d' % (expected.size, actual.size))
print(' '.join(out))
)";

// Values with distinct bits, and times a hundredth of a second apart.
void Series(int count, double phase, QVector<double> &t, QVector<double> &v) {
    t.resize(count);
    v.resize(count);
    for (int i = 0; i < count; ++i) {
        t[i] = i * 0.01;
        v[i] = 100.0 * std::sin(i * 0.001 + phase) + i * 1e-3;
    }
}

class SelectionEvents : public ZEventHandlerHost {
public:
    void Listen(ZData::IDataBundle &bundle) {
        using D = ZTwoArgDelegate<SelectionEvents, SelectionEvents, ZData::IDataBundle &, ZData::ZSelectionEventArgs &>;
        using U = ZTwoArgDelegate<SelectionEvents, SelectionEvents, ZData::IDataBundle &,
                                  ZData::ZSelectionUpdatedEventArgs &>;
        bundle.SelectionAdded.AddDelegate(D(this, &SelectionEvents::OnAdded));
        bundle.SelectionUpdated.AddDelegate(U(this, &SelectionEvents::OnUpdated));
        bundle.SelectionDeleted.AddDelegate(D(this, &SelectionEvents::OnDeleted));
    }
    void OnAdded(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) { ++added; }
    void OnUpdated(ZData::IDataBundle &, ZData::ZSelectionUpdatedEventArgs &args) {
        ++updated;
        if (args.GetResult().count == 1)
            results.push_back(args.GetResult());
    }
    void OnDeleted(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) { ++deleted; }
    int added = 0, updated = 0, deleted = 0;
    std::vector<ZSelectionResult> results;
};

} // namespace

// Random batches over three inputs (two on the same run, one on another), with overlapping and
// nested ranges, an empty aligned row, a reversed entry and a bad input: each run loses exactly
// numpy's union of its ranges, and one reversal gives back both runs bit for bit.
TEST_F(BundleEditing, DeleteDataMatchesNumpyAndReversesExactly) {
    QVector<double> t, big, smallT, small;
    Series(40000, 0.0, t, big);
    Series(5000, 1.0, smallT, small);
    ZDataBundle *bundle = CreateBundle(2);
    ASSERT_NE(bundle, nullptr);
    bundle->SetAlignmentMode(ZData::ZAlignmentMode::Index);
    const ZDataToken bigToken = AddSeries(t, big);
    ZDataSet *bigSet = mSets.back();
    const ZDataToken smallToken = AddSeries(smallT, small);
    ZDataSet *smallSet = mSets.back();
    ASSERT_EQ(bundle->AddDataInput(bigToken), 0u);
    ASSERT_EQ(bundle->AddDataInput(bigToken), 1u);
    ASSERT_EQ(bundle->AddDataInput(smallToken), 2u);

    std::mt19937 random(81);
    QList<ZData::ZInputBatchInfo> batch;
    QVector<QPair<unsigned, unsigned>> bigRanges, smallRanges;
    for (int i = 0; i < 120; ++i) {
        const unsigned input = random() % 3;
        const unsigned size = input == 2 ? 5000u : 40000u;
        const unsigned begin = random() % size;
        const unsigned end = std::min(size - 1, begin + unsigned(random() % 600));
        batch.append(ZData::ZInputBatchInfo(input, begin, end, false));
        (input == 2 ? smallRanges : bigRanges) << qMakePair(begin, end);
    }
    batch.append(ZData::ZInputBatchInfo(1, 39000, 39999, false)); // to the end
    bigRanges << qMakePair(39000u, 39999u);
    batch.append(ZData::ZInputBatchInfo(0, 10, 20, false));
    batch.append(ZData::ZInputBatchInfo(1, 15, 30, false));
    bigRanges << qMakePair(10u, 20u) << qMakePair(15u, 30u);
    batch.append(ZData::ZInputBatchInfo(0, 5, 0xFFFFFFFFu, true)); // no row: skipped
    batch.append(ZData::ZInputBatchInfo(7, 0, 10, false));         // no input: skipped

    ASSERT_EQ(bundle->DeleteData(batch), ZData::DataError::NoError);
    EXPECT_EQ(bundle->GetDeleteStackDepth(), 1);
    // The bundle realigns by itself, from its timer, once the batch is done.
    EXPECT_TRUE(bundle->IsAlignmentTimerActive());
    EXPECT_TRUE(ProcessEventsUntil([&] { return bundle->IsAlignmentComplete(); }));
    QVector<double> bigAfter, smallAfter;
    ReadSet(bigSet, bigAfter);
    ReadSet(smallSet, smallAfter);
    EXPECT_EQ(Python(DeleteScript, {WriteDoubles("big", big), WriteDoubles("bigAfter", bigAfter), RangesText(bigRanges),
                                    WriteDoubles("small", small), WriteDoubles("smallAfter", smallAfter),
                                    RangesText(smallRanges)}),
              "1 1");

    ASSERT_EQ(bundle->ReverseLastDeleteData(), ZData::DataError::NoError);
    EXPECT_EQ(bundle->GetDeleteStackDepth(), 0);
    EXPECT_TRUE(bundle->IsAlignmentTimerActive());
    EXPECT_TRUE(ProcessEventsUntil([&] { return bundle->IsAlignmentComplete(); }));
    ReadSet(bigSet, bigAfter);
    ReadSet(smallSet, smallAfter);
    EXPECT_EQ(Python(DeleteScript, {WriteDoubles("big", big), WriteDoubles("bigBack", bigAfter), QString(),
                                    WriteDoubles("small", small), WriteDoubles("smallBack", smallAfter), QString()}),
              "1 1");
    // Nothing left to reverse.
    EXPECT_EQ(bundle->ReverseLastDeleteData(), ZData::DataError::NoError);

    // A reversed entry answers InvalidIndex, and the other entries still go.
    const QList<ZData::ZInputBatchInfo> reversed{ZData::ZInputBatchInfo(0, 50, 40, false),
                                                 ZData::ZInputBatchInfo(2, 0, 9, false)};
    EXPECT_EQ(bundle->DeleteData(reversed), ZData::DataError::InvalidIndex);
    EXPECT_EQ(bigSet->GetDataSize(), 40000u);
    EXPECT_EQ(smallSet->GetDataSize(), 4990u);
    EXPECT_EQ(bundle->ReverseLastDeleteData(), ZData::DataError::NoError);
    EXPECT_EQ(smallSet->GetDataSize(), 5000u);
}

// Ten thousand scattered ranges, overlapping at times and over excluded values, deleted as one
// batch: times, values and the excluded bits lose numpy's union of the ranges, the saved values
// take a few files however many ranges there are, and the reversal gives back every record bit
// for bit, twice over.
TEST_F(BundleEditing, TenThousandScatteredRangesReverseBitForBit) {
    constexpr unsigned kRows = 300000;
    QVector<double> t, v;
    Series(int(kRows), 0.25, t, v);
    ZDataBundle *bundle = CreateBundle(2);
    ASSERT_NE(bundle, nullptr);
    bundle->SetAlignmentMode(ZData::ZAlignmentMode::Index);
    ASSERT_EQ(bundle->AddDataInput(AddSeries(t, v)), 0u);
    ZDataSet *set = mSets.back();
    QVector<ZDataBundle::DataSetTransactionReversalRec> excluded;
    for (unsigned begin = 1000; begin < kRows; begin += 37000)
        ASSERT_EQ(bundle->ExcludeDataForInput(*bundle->GetInput(0), begin, begin + 500, excluded),
                  ZData::DataError::NoError);

    // Times, values and the excluded bit (as 0 or 1), each in a file for numpy.
    const auto columns = [&](const QString &name) {
        QVector<double> numbers, times, bits;
        QByteArray mask;
        ReadSet(set, numbers, &mask);
        const unsigned size = set->GetDataSize();
        QVector<ZDataValue> block;
        for (unsigned start = 0; start < size;) {
            unsigned count = std::min(50000u, size - start);
            EXPECT_EQ(set->GetIndependentDataRangeAtIndex(start, count, block), ZData::DataError::NoError);
            if (count == 0)
                break;
            for (unsigned i = 0; i < count; ++i)
                times << block[int(i)].GetNumber();
            start += count;
        }
        for (char bit : std::as_const(mask))
            bits << (bit == '1' ? 1.0 : 0.0);
        return QStringList{WriteDoubles(name + QStringLiteral("Times"), times),
                           WriteDoubles(name + QStringLiteral("Values"), numbers),
                           WriteDoubles(name + QStringLiteral("Excluded"), bits)};
    };
    const auto openFiles = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
    };
    const char *const Script = R"(
import sys, numpy as np
ranges = np.loadtxt(sys.argv[1], dtype=np.int64, ndmin=2) if sys.argv[1] != '-' else np.zeros((0, 2), np.int64)
idx = np.unique(np.concatenate([np.arange(a, b + 1) for a, b in ranges] + [np.array([], np.int64)]))
out = []
for i in range(2, len(sys.argv) - 3):
    original = np.fromfile(sys.argv[i], '<f8'); actual = np.fromfile(sys.argv[i + 3], '<f8')
    expected = np.delete(original, idx)
    out.append('1' if np.array_equal(expected.view('<u8'), actual.view('<u8')) else
               'differs %d %d' % (expected.size, actual.size))
print(' '.join(out))
)";
    const QStringList original = columns(QStringLiteral("original"));

    std::mt19937 random(10000);
    QList<ZData::ZInputBatchInfo> batch;
    QString rangesText;
    for (int i = 0; i < 10000; ++i) {
        const unsigned begin = random() % kRows;
        const unsigned end = std::min(kRows - 1, begin + unsigned(random() % 20));
        batch.append(ZData::ZInputBatchInfo(0, begin, end, false));
        rangesText += QStringLiteral("%1 %2\n").arg(begin).arg(end);
    }
    const QString rangesFile = mStaging.path() + QStringLiteral("/ranges.txt");
    {
        QFile file(rangesFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(rangesText.toLatin1());
    }

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int filesBefore = openFiles();
        ASSERT_EQ(bundle->DeleteData(batch), ZData::DataError::NoError);
        EXPECT_LE(openFiles() - filesBefore, 4);
        EXPECT_EQ(Python(Script, QStringList{rangesFile} + original + columns(QStringLiteral("after"))), "1 1 1");
        EXPECT_LT(set->GetDataSize(), kRows - 50000);

        ASSERT_EQ(bundle->ReverseLastDeleteData(), ZData::DataError::NoError);
        EXPECT_EQ(openFiles(), filesBefore);
        EXPECT_EQ(Python(Script, QStringList{QStringLiteral("-")} + original + columns(QStringLiteral("back"))),
                  "1 1 1");
    }
}

// Excluded ranges carry the 0x20000 bit exactly where numpy's mask says, one reversal clears them;
// excluded data deleted as one batch (a run across the 100,000-value chunk) is numpy's delete of the
// mask, and its reversal brings the values back.
TEST_F(BundleEditing, ExclusionFollowsNumpyMaskAndReverses) {
    QVector<double> t, v;
    Series(150000, 0.5, t, v);
    ZDataBundle *bundle = CreateBundle(2);
    ASSERT_NE(bundle, nullptr);
    bundle->SetAlignmentMode(ZData::ZAlignmentMode::Index);
    ASSERT_EQ(bundle->AddDataInput(AddSeries(t, v)), 0u);
    ZDataSet *set = mSets.back();
    ZDataInput *input = bundle->GetInput(0);

    EXPECT_EQ(bundle->ReverseLastIncludeExcludeTransaction(), ZData::DataError::TransactionIDNotFound);
    const QVector<QPair<unsigned, unsigned>> ranges{{5, 9}, {99990, 100020}, {70000, 70000}, {149990, 149999}, {8, 40}};
    QVector<ZDataBundle::DataSetTransactionReversalRec> records;
    for (const auto &r : ranges)
        ASSERT_EQ(bundle->ExcludeDataForInput(*input, r.first, r.second, records), ZData::DataError::NoError);
    ASSERT_EQ(records.size(), ranges.size());
    bundle->PushIncludeExcludeTransaction(records);
    EXPECT_EQ(bundle->GetIncludeExcludeStackDepth(), 1);
    EXPECT_TRUE(bundle->InputHasExcludedData(0));
    EXPECT_FALSE(bundle->InputHasExcludedData(3));

    const char *const MaskScript = R"(
import sys, numpy as np
mask = np.zeros(int(sys.argv[1]), bool)
for p in filter(None, sys.argv[2].split(',')):
    a, b = map(int, p.split(':')); mask[a:b + 1] = True
print(''.join('1' if m else '0' for m in mask))
)";
    QVector<double> numbers;
    QByteArray excluded;
    ReadSet(set, numbers, &excluded);
    EXPECT_EQ(excluded, Python(MaskScript, {QStringLiteral("150000"), RangesText(ranges)}));

    ASSERT_EQ(bundle->ReverseLastIncludeExcludeTransaction(), ZData::DataError::NoError);
    ReadSet(set, numbers, &excluded);
    EXPECT_EQ(excluded, QByteArray(150000, '0'));
    EXPECT_FALSE(bundle->AnyInputHasExcludedData());

    // Excluded data deleted in one batch: the run across the chunk becomes one range.
    records.clear();
    for (const auto &r : ranges)
        ASSERT_EQ(bundle->ExcludeDataForInput(*input, r.first, r.second, records), ZData::DataError::NoError);
    bundle->PushIncludeExcludeTransaction(records);
    QList<ZData::ZInputBatchInfo> batch;
    bundle->PrepareBatchInfoListToDeleteExcludedDataForInput(input, batch);
    ASSERT_FALSE(batch.isEmpty());
    EXPECT_TRUE(batch.contains(ZData::ZInputBatchInfo(0, 99990, 99999, true)));
    EXPECT_TRUE(batch.contains(ZData::ZInputBatchInfo(0, 99990, 100020, true)));
    ASSERT_EQ(bundle->DeleteData(batch), ZData::DataError::NoError);
    QVector<double> after;
    ReadSet(set, after);
    EXPECT_EQ(Python(DeleteScript, {WriteDoubles("v", v), WriteDoubles("after", after), RangesText(ranges)}), "1");
    ASSERT_EQ(bundle->ReverseLastDeleteData(), ZData::DataError::NoError);
    ReadSet(set, after);
    EXPECT_EQ(Python(DeleteScript, {WriteDoubles("v", v), WriteDoubles("back", after), QString()}), "1");

    // Including everything is one more transaction; its reversal excludes the ranges again.
    ASSERT_EQ(bundle->IncludeAllData(), ZData::DataError::NoError);
    EXPECT_FALSE(bundle->AnyInputHasExcludedData());
    ASSERT_EQ(bundle->ReverseLastIncludeExcludeTransaction(), ZData::DataError::NoError);
    ReadSet(set, numbers, &excluded);
    EXPECT_EQ(excluded, Python(MaskScript, {QStringLiteral("150000"), RangesText(ranges)}));
}

// Save writes the four attributes and one "BundleInput" per input in order, as Python's XML reader
// sees them; elements Python writes open as a lab would expect, bad values read as defaults, and
// 100,000 children naming no input cost linear time and open nothing.
TEST_F(BundleEditing, SaveAndOpenAgainstPythonXml) {
    QVector<double> t, v;
    Series(10, 0.0, t, v);
    ZDataBundle *bundle = CreateBundle(2);
    ASSERT_NE(bundle, nullptr);
    const ZDataToken a = AddSeries(t, v), b = AddSeries(t, v), c = AddSeries(t, v);
    bundle->AddDataInput(a);
    bundle->AddDataInput(b);
    bundle->AddDataInput(c);
    bundle->SetAlignmentMode(ZData::ZAlignmentMode::Time_Interleaved);
    bundle->SetFrameMode(ZData::FrameMode::CompleteFrame);
    bundle->SetAllInputsTrackingModeForLatestDataSet(0);
    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("Bundle"));
    document.appendChild(saved);
    bundle->Save(saved);
    const QString path = mStaging.path() + QStringLiteral("/bundle.xml");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document.toByteArray());
    }
    EXPECT_EQ(Python(R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(' '.join(root.get(k) for k in ('BundleAlignmentMode', 'BundleGenericTokenMode', 'BundleBurstMode',
                                      'AllInputTrackingMode')))
print(' '.join(child.get('BundleIndex') + '=' + child.get('BundleMeasID') for child in root.findall('BundleInput')))
)",
                     {path}),
              QStringLiteral("2 1 1 0\n0=%1 1=%2 2=%3")
                  .arg(a.GetDataSourceID().ToString(), b.GetDataSourceID().ToString(), c.GetDataSourceID().ToString())
                  .toUtf8());

    // Cases as Python writes them: attributes, the children's "BundleIndex" (None: missing), and
    // what a two-input bundle holds after opening.
    struct Case {
        const char *attributes;
        const char *children;
        int alignment, generic, frame, tracking;
        const char *connected; // which of the two inputs took the element
    };
    const Case cases[] = {
        {"{}", "[]", 0, 0, 0, 3, "00"},
        {"{'BundleAlignmentMode': '3', 'BundleGenericTokenMode': '4', 'BundleBurstMode': '2'}", "['1']", 3, 4, 2, 3, "01"},
        {"{'BundleAlignmentMode': '9', 'BundleBurstMode': '-1', 'AllInputTrackingMode': '7'}", "['0', '1', '2']", 0, 0,
         0, 3, "11"},
        {"{'BundleAlignmentMode': 'x', 'BundleBurstMode': 'two', 'AllInputTrackingMode': 'zero'}", "[None]", 0, 0, 0, 3,
         "10"},
        {"{'BundleAllInputLocked': 'TRUE', 'AllInputTrackingMode': '0'}", "['-1', 'one', '2']", 0, 0, 0, 3, "00"},
        {"{'BundleAllInputLocked': 'false'}", "['1']", 0, 0, 0, 0, "01"},
        {"{'AllInputTrackingMode': '0'}", "['4294967296']", 0, 0, 0, 0, "00"},
    };
    QString script = QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
root = ET.Element('Cases')
def case(attributes, children):
    e = ET.SubElement(root, 'Case', attributes)
    for index in children:
        child = ET.SubElement(e, 'BundleInput', {'BundleMeasID': sys.argv[1]})
        if index is not None:
            child.set('BundleIndex', index)
)");
    for (const Case &c : cases)
        script += QStringLiteral("case(%1, %2)\n").arg(QLatin1String(c.attributes), QLatin1String(c.children));
    script += QStringLiteral(R"(
many = ET.SubElement(root, 'Case', {'AllInputTrackingMode': '3'})
for i in range(100000):
    ET.SubElement(many, 'BundleInput', {'BundleIndex': str(2 + i), 'BundleMeasID': sys.argv[1]})
sys.stdout.write(ET.tostring(root, encoding='unicode'))
)");
    QByteArray xml;
    ASSERT_TRUE(RunPython(script, &xml, {a.GetDataSourceID().ToString()})) << xml.constData();
    QDomDocument cases2;
    ASSERT_TRUE(cases2.setContent(xml));
    QDomElement element = cases2.documentElement().firstChildElement(QStringLiteral("Case"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attributes);
        ASSERT_FALSE(element.isNull());
        ZDataBundle *target = CreateBundle(2);
        target->AddDataInput(ZDataToken());
        target->AddDataInput(ZDataToken());
        target->Open(element);
        EXPECT_EQ(int(target->GetAlignmentMode()), c.alignment);
        EXPECT_EQ(target->GetGenericTokenMode(), c.generic);
        EXPECT_EQ(int(target->GetFrameMode()), c.frame);
        EXPECT_EQ(target->GetAllInputsTrackingModeForLatestDataSet(), c.tracking);
        QByteArray connected;
        for (unsigned input = 0; input < 2; ++input)
            connected += target->IsInputConnectedToDataSource(input) ? '1' : '0';
        EXPECT_EQ(connected, QByteArray(c.connected));
        EXPECT_FALSE(target->AreEventsSuppressed());
        element = element.nextSiblingElement(QStringLiteral("Case"));
    }
    ASSERT_FALSE(element.isNull());
    ZDataBundle *target = CreateBundle(2);
    target->AddDataInput(ZDataToken());
    target->AddDataInput(ZDataToken());
    const double begin = ThreadCpuMilliseconds();  // not the wall clock, which a loaded machine stretches
    target->Open(element);
    EXPECT_LT(ThreadCpuMilliseconds() - begin, 5000);
    EXPECT_FALSE(target->IsInputConnectedToDataSource(0));
    EXPECT_FALSE(target->IsInputConnectedToDataSource(1));
    EXPECT_EQ(target->GetAllInputsTrackingModeForLatestDataSet(), 3);
}

// Index selections on a two-dimensional bundle: the begin, end and middle points equal numpy's
// indexing of x and y; deleting, excluding and their reversals follow numpy; a selection on data
// both inputs show is announced once per input; a bundle without a scope makes no selections.
TEST_F(BundleEditing, TwoDimensionalSelectionsPointsAndCommands) {
    QVector<double> t, x, y;
    Series(3000, 0.0, t, x);
    Series(3000, 2.0, t, y);
    auto *pair = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
    ASSERT_NE(pair, nullptr);
    pair->SetAlignmentMode(ZData::ZAlignmentMode::Index);
    pair->ConnectInputToData(0, AddSeries(t, x));
    pair->ConnectInputToData(1, AddSeries(t, y));
    ZDataSet *ySet = mSets.back();
    pair->CompleteAlignment();
    ASSERT_EQ(pair->GetAlignedDataSize(), 3000u);

    // Without a scope nothing is made.
    EXPECT_TRUE(pair->AddSelection(1, 10, 20).IsEmpty());
    EXPECT_EQ(pair->DeleteSelectedData(), ZData::DataError::NoError);
    EXPECT_EQ(pair->GetDeleteStackDepth(), 0);
    EXPECT_EQ(pair->IncludeCurrentSelection(), ZData::DataError::NoError);
    EXPECT_EQ(pair->GetIncludeExcludeStackDepth(), 0);

    pair->SetSelectionScope(ExperimentUID(QUuid("{5c0be000-0000-4000-8000-000000000081}")));
    SelectionEvents events;
    events.Listen(*pair);
    const std::vector<std::pair<unsigned, unsigned>> spans{{100, 100}, {200, 451}, {2999, 2000}, {0, 1}};
    QString spansText;
    for (const auto &[b, e] : spans) {
        ZSelection selection = pair->AddSelection(1, b, e);
        ASSERT_FALSE(selection.IsEmpty());
        EXPECT_EQ(selection.GetOwningBundle(), pair);
        RunTasks(pair);
        spansText += QStringLiteral("%1:%2,").arg(std::min(b, e)).arg(std::max(b, e));
        pair->DeleteSelection(1, selection.GetSelectionID());
        RunTasks(pair);
    }
    ASSERT_EQ(events.results.size(), spans.size());
    EXPECT_EQ(events.deleted, int(spans.size()));
    const QByteArray expected = Python(R"(
import sys, numpy as np
x = np.fromfile(sys.argv[1], '<f8'); y = np.fromfile(sys.argv[2], '<f8')
for p in filter(None, sys.argv[3].split(',')):
    b, e = map(int, p.split(':')); m = b + (e - b) // 2
    print(b, e, m, *(repr(float(v)) for v in (x[b], y[b], x[e], y[e], x[m], y[m])))
)",
                                       {WriteDoubles("x", x), WriteDoubles("y", y), spansText});
    const QList<QByteArray> lines = expected.split('\n');
    ASSERT_EQ(lines.size(), int(spans.size()));
    for (size_t i = 0; i < spans.size(); ++i) {
        const ZSelectionResult &r = events.results[i];
        const QList<QByteArray> f = lines[int(i)].split(' ');
        ASSERT_EQ(f.size(), 9);
        EXPECT_EQ(r.firstIndex, f[0].toUInt()) << i;
        EXPECT_EQ(r.lastIndex, f[1].toUInt()) << i;
        EXPECT_EQ(r.middleIndex, f[2].toUInt()) << i;
        const ZDataValue *values[] = {&r.firstX, &r.firstY, &r.lastX, &r.lastY, &r.middleX, &r.middleY};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(values[k]->GetNumber(), f[3 + k].toDouble()) << i << " value " << k;
    }

    // One selection on y: selected rows, deletion and its reversal, exclusion and its reversal.
    ZSelection selection = pair->AddSelection(1, 500, 740);
    RunTasks(pair);
    EXPECT_TRUE(pair->IsDataManuallySelected(600, 1));
    EXPECT_FALSE(pair->IsDataManuallySelected(600, 0));
    EXPECT_FALSE(pair->IsDataManuallySelected(741, 1));
    EXPECT_EQ(pair->GetNumberOfSelections(1), 1u);
    EXPECT_TRUE(pair->AnyInputHasSelections());
    EXPECT_TRUE(pair->CanDeleteData());

    ASSERT_EQ(pair->ExcludeCurrentSelection(), ZData::DataError::NoError);
    EXPECT_EQ(pair->GetIncludeExcludeStackDepth(), 1);
    EXPECT_TRUE(pair->CurrentSelectionHasExcludedData());
    EXPECT_TRUE(pair->HasExcludedData());
    QVector<double> numbers;
    QByteArray excluded;
    ReadSet(ySet, numbers, &excluded);
    EXPECT_EQ(excluded, QByteArray(500, '0') + QByteArray(241, '1') + QByteArray(3000 - 741, '0'));
    ASSERT_EQ(pair->ReverseLastExclude(), ZData::DataError::NoError);
    ReadSet(ySet, numbers, &excluded);
    EXPECT_EQ(excluded, QByteArray(3000, '0'));

    ASSERT_EQ(pair->DeleteSelectedData(), ZData::DataError::NoError);
    ReadSet(ySet, numbers);
    EXPECT_EQ(Python(DeleteScript, {WriteDoubles("y0", y), WriteDoubles("y1", numbers), QStringLiteral("500:740")}),
              "1");
    ASSERT_EQ(pair->ReverseLastDeleteData(), ZData::DataError::NoError);
    ReadSet(ySet, numbers);
    EXPECT_EQ(Python(DeleteScript, {WriteDoubles("y0", y), WriteDoubles("y2", numbers), QString()}), "1");
    pair->DeleteSelection(1, selection.GetSelectionID());
    RunTasks(pair);

    // Both inputs on the same data: the selection is announced for each.
    auto *same = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
    ASSERT_NE(same, nullptr);
    same->SetAlignmentMode(ZData::ZAlignmentMode::Index);
    const ZDataToken token = pair->GetDataTokenForInput(1);
    same->ConnectInputToData(0, token);
    same->ConnectInputToData(1, token);
    same->SetSelectionScope(ExperimentUID(QUuid("{5c0be000-0000-4000-8000-000000000082}")));
    SelectionEvents twice;
    twice.Listen(*same);
    ZSelection shared = same->AddSelection(1, 5, 6);
    RunTasks(same);
    EXPECT_EQ(twice.added, 2);
    same->DeleteSelection(1, shared.GetSelectionID());
    RunTasks(same);
}

// What a selection set holds, as text: its user selections, its runs with their excluded flags,
// and the rows it selects.
QString SetState(const ZSelectionSet *set) {
    if (!set)
        return QStringLiteral("no set");
    ZSelectionList all;
    set->GetListOfAllSelections(all);
    QStringList runs;
    int users = 0;
    for (const ZSelection &selection : std::as_const(all)) {
        if (!selection.IsInternal()) {
            ++users;
            continue;
        }
        unsigned low, high;
        selection.GetOrderedIndexRange(low, high);
        runs << QStringLiteral("%1-%2%3").arg(low).arg(high).arg(selection.HasExcludedData() ? "x" : "");
    }
    runs.sort();
    QStringList rows;
    for (const ZSelectionCoverage::Interval &interval : set->GetCoverage()->intervals)
        rows << QStringLiteral("%1-%2").arg(interval.low).arg(interval.high);
    return QStringLiteral("%1 user; runs %2; rows %3").arg(users).arg(runs.join(' '), rows.join(' '));
}

// A box over a two-dimensional bundle, its runs found by the selection thread; rows deleted from
// both inputs before, across, inside and after the runs, the box handed over again so the thread
// finds its runs anew in the shortened data (as a moved or rescaled box does), then the deletion
// undone: the sets hold what they held before, runs and excluded flags and rows, right after the
// undo and after the thread's next pass, round after round; deleting again shifts them as the
// first deletion did; two deletions undone in reverse order step back through both.
TEST_F(BundleEditing, DeletionUndoneRestoresTheBoxRunsExactly) {
    constexpr int kRows = 300;
    QVector<double> t, x, y;
    for (int i = 0; i < kRows; ++i) {
        t << i * 0.01;
        x << double(i);
        y << ((i / 10) % 2 == 1 ? 1.0 : 0.0); // ones in rows 10..19, 30..39, ...
    }
    auto *pair = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
    ASSERT_NE(pair, nullptr);
    pair->SetAlignmentMode(ZData::ZAlignmentMode::Index);
    pair->ConnectInputToData(0, AddSeries(t, x));
    pair->ConnectInputToData(1, AddSeries(t, y));
    pair->CompleteAlignment();
    pair->SetSelectionScope(ExperimentUID(QUuid("{5c0be000-0000-4000-8000-000000000083}")));
    ZSelectionManager *manager = ZSelectionManager::Instance();

    // x 30..129 and y 0.5..1.5: runs 30-39, 50-59, 70-79, 90-99 and 110-119 of both inputs.
    ZDataValue lowX(30.0), highX(129.0), lowY(0.5), highY(1.5);
    ZSelection first, second;
    pair->AddSelections(0, lowX, highX, first, 1, lowY, highY, second);
    ZSelectionSet *xSelections = manager->GetSelectionSet(first.GetSelectionID());
    ZSelectionSet *ySelections = manager->GetSelectionSet(second.GetSelectionID());
    ASSERT_NE(xSelections, nullptr);
    ASSERT_NE(ySelections, nullptr);
    ASSERT_NE(xSelections, ySelections);
    auto State = [&] { return (SetState(xSelections) + " | " + SetState(ySelections)).toStdString(); };
    ZSelectionThread *thread = ySelections->GetSelectionThread();
    ASSERT_NE(thread, nullptr);
    auto Delivered = [&](int before) {
        return ProcessEventsUntil([&] { return thread->GetDeliveredCount() > before; }, 30000);
    };
    ASSERT_TRUE(Delivered(0));
    // Two of the runs' rows excluded, so that the flags must come back too.
    ZSelectionList runs;
    ySelections->GetListOfAllSelections(runs);
    for (const ZSelection &run : std::as_const(runs)) {
        unsigned low, high;
        run.GetOrderedIndexRange(low, high);
        if (run.IsInternal() && (low == 50 || low == 110)) {
            QVector<ZDataBundle::DataSetTransactionReversalRec> records;
            ASSERT_EQ(pair->ExcludeDataForInput(*pair->GetInput(1), low, high, records), ZData::DataError::NoError);
        }
    }
    int delivered = thread->GetDeliveredCount();
    pair->UpdateSelections();
    ASSERT_TRUE(Delivered(delivered));
    const std::string original = State();
    ASSERT_EQ(original, "1 user; runs 110-119x 30-39 50-59x 70-79 90-99; rows 30-39 50-59 70-79 90-99 110-119 | "
                        "1 user; runs 110-119x 30-39 50-59x 70-79 90-99; rows 30-39 50-59 70-79 90-99 110-119");

    // Deletes the rows from both inputs and lets the bundle realign.
    auto Delete = [&](const std::vector<std::pair<unsigned, unsigned>> &ranges) {
        QList<ZData::ZInputBatchInfo> batch;
        for (unsigned input : {0u, 1u})
            for (const auto &[begin, end] : ranges)
                batch.append(ZData::ZInputBatchInfo(input, begin, end, false));
        EXPECT_EQ(pair->DeleteData(batch), ZData::DataError::NoError);
        EXPECT_TRUE(ProcessEventsUntil([&] { return pair->IsAlignmentComplete(); }));
    };
    // The box handed over again; its pass over the data as they are now replaces every run.
    auto Rescan = [&] {
        const int before = thread->GetDeliveredCount();
        pair->UpdateSelections();
        EXPECT_TRUE(Delivered(before));
    };
    auto Undo = [&] { EXPECT_EQ(pair->ReverseLastDeleteData(), ZData::DataError::NoError); };

    struct Case {
        const char *name;
        std::vector<std::pair<unsigned, unsigned>> rows;
    };
    const Case cases[] = {
        {"before every run", {{5, 14}}},
        {"across the end of one run and the start of the next", {{35, 54}}},
        {"inside a run", {{72, 76}}},
        {"a whole run and rows either side", {{88, 101}}},
        {"after every run", {{200, 249}}},
        {"several ranges at once", {{5, 14}, {72, 76}, {88, 101}, {200, 249}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string deleted;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            Delete(c.rows);
            // Deleting again after an undo shifts the selections as the first deletion did.
            if (round == 0)
                deleted = State();
            EXPECT_EQ(State(), deleted);
            Rescan();
            Undo();
            EXPECT_EQ(State(), original) << "right after the undo";
            const int before = thread->GetDeliveredCount();
            ASSERT_TRUE(ProcessEventsUntil([&] { return pair->IsAlignmentComplete(); }));
            ASSERT_TRUE(Delivered(before));
            EXPECT_EQ(State(), original) << "after the thread's pass over the restored rows";
        }
    }

    // Two deletions, each followed by a pass, undone in reverse order.
    Delete({{35, 54}});
    Rescan();
    const std::string afterFirst = State();
    Delete({{5, 14}, {60, 80}});
    Rescan();
    Undo();
    EXPECT_EQ(State(), afterFirst);
    Undo();
    EXPECT_EQ(State(), original);
    EXPECT_EQ(manager->GetDeletionRecordCount(), 0);
    EXPECT_TRUE(ySelections->StopSelectionThread());
}

// Snapshots of a source: the first makes the pair of measurements named from "!%1 Bins!" and
// "!%1 Counts!" with one run each whose values are numpy's (axis plus its offset); the second adds a
// run to the same two; type 0 makes nothing; an axis shorter than the values bounds the copy.
TEST_F(BundleEditing, SnapshotsCopyTheInputsIntoTwoMeasurements) {
    QVector<double> t, bins, counts;
    Series(257, 0.0, t, bins);
    Series(257, 3.0, t, counts);
    ZDataBundle *bundle = CreateBundle(2);
    ASSERT_NE(bundle, nullptr);
    bundle->SetAlignmentMode(ZData::ZAlignmentMode::Index);
    const ZDataToken axisToken = AddSeries(t, bins);
    const ZDataToken valueToken = AddSeries(t, counts);
    bundle->AddDataInput(axisToken);
    bundle->AddDataInput(valueToken);
    auto *source = dynamic_cast<ZDataSource *>(mRepository->GetDataSource(valueToken.GetDataSourceID()));
    ASSERT_NE(source, nullptr);
    source->SetLongName(QStringLiteral("Drop Height"));
    const auto Related = [&](int related) {
        return source->GetRelatedDataSourceIDs(ZDataRelationshipType::Enum(0), ZRelatedDataSourceType::Enum(related));
    };
    const int sources = mRepository->GetDataSources().size();
    const auto histogram = ZData::MeasurementSnapshotType::Enum(1);

    ExperimentUID run;
    EXPECT_EQ(bundle->SaveSnapshotData(run, ZData::MeasurementSnapshotType::Enum(0), 1, QStringLiteral("Snap %1"),
                                       *source, 0.5, *bundle->GetInput(1), *bundle->GetInput(0), nullptr, nullptr),
              ZData::DataError::InvalidValue);
    EXPECT_EQ(mRepository->GetDataSources().size(), sources);

    for (unsigned number : {1u, 2u}) {
        SCOPED_TRACE(number);
        ASSERT_EQ(bundle->SaveSnapshotData(run, histogram, number, QStringLiteral("Snap %1"), *source, 0.5,
                                           *bundle->GetInput(1), *bundle->GetInput(0), nullptr, nullptr),
                  ZData::DataError::NoError);
        ASSERT_EQ(Related(0).size(), 1);
        ASSERT_EQ(Related(1).size(), 1);
        ZDataMeasurement *axis = mRepository->GetActualDataMeasurement(Related(0).front());
        ZDataMeasurement *value = mRepository->GetActualDataMeasurement(Related(1).front());
        ASSERT_NE(axis, nullptr);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(axis->GetLongName(), QStringLiteral("!Drop Height Bins!"));
        EXPECT_EQ(value->GetLongName(), QStringLiteral("!Drop Height Counts!"));
        ZDataSet *axisRun = axis->GetDataSet(run);
        ZDataSet *valueRun = value->GetDataSet(run);
        ASSERT_NE(axisRun, nullptr);
        ASSERT_NE(valueRun, nullptr);
        EXPECT_EQ(axisRun->GetName(), QStringLiteral("Snap %1").arg(number));
        QVector<double> axisValues, valueValues;
        ReadSet(axisRun, axisValues);
        ReadSet(valueRun, valueValues);
        EXPECT_EQ(Python(R"(
import sys, numpy as np
b, c, a, v = (np.fromfile(p, '<f8') for p in sys.argv[1:5])
print(int(np.array_equal(b + 0.5, a)), int(np.array_equal(c, v)))
)",
                         {WriteDoubles("bins", bins), WriteDoubles("counts", counts), WriteDoubles("a", axisValues),
                          WriteDoubles("v", valueValues)}),
                  "1 1");
    }
    EXPECT_EQ(mRepository->GetDataSources().size(), sources + 2);

    // An axis shorter than the values: the snapshot holds as many rows as the axis gave.
    ZDataBundle *shortAxis = CreateBundle(2);
    shortAxis->SetAlignmentMode(ZData::ZAlignmentMode::Index);
    shortAxis->AddDataInput(AddSeries(t.mid(0, 100), bins.mid(0, 100)));
    shortAxis->AddDataInput(valueToken);
    ASSERT_EQ(shortAxis->SaveSnapshotData(run, histogram, 3, QStringLiteral("Snap %1"), *source, 0.0,
                                          *shortAxis->GetInput(1), *shortAxis->GetInput(0), nullptr, nullptr),
              ZData::DataError::NoError);
    ZDataMeasurement *axis = mRepository->GetActualDataMeasurement(Related(0).front());
    ZDataMeasurement *value = mRepository->GetActualDataMeasurement(Related(1).front());
    EXPECT_EQ(int(axis->GetNumberOfDataSets(ZData::DataSetFilter::Ordinary)), 3);
    ASSERT_NE(axis->GetDataSet(run), nullptr);
    ASSERT_NE(value->GetDataSet(run), nullptr);
    EXPECT_EQ(axis->GetDataSet(run)->GetDataSize(), 100u);
    EXPECT_EQ(value->GetDataSet(run)->GetDataSize(), 100u);
}
