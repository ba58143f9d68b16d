/*
 * Takes a box selection from stored data to marked values: two series feed a bundle, the selection
 * manager evaluates a pair of value ranges over the bundle's inputs, and an adapter in the y
 * input's chain marks what is read there. A check step requests the evaluation, waits for the
 * scope's update events, then compares the result and the marks with a numpy mask over local
 * copies of the same numbers. It runs before and after both runs grow, so those copies must grow
 * in step with the sets.
 */
#include "SelectionTestSupport.h"
#include "data/bundles/BundleSeriesSupport.h"

#include "data/analysis/ZSelectionAdapter.h"
#include "data/analysis/ZSelectionManager.h"
#include "data/analysis/ZSelectionThread.h"
#include "data/bundles/ZDataBundle2D.h"
#include "data/bundles/ZDataInput.h"

#include <cmath>

using namespace BundleSeries;

namespace {

class SelectionEndToEnd : public BundleSeriesTest {};

// Values depend on the absolute index, so a later block continues the curve where the previous one
// ended: i = 28 gives x = 10.36 mod 10 = 0.36 whichever block holds it. The vectors are cleared
// first, so each call returns only its own points.
void Series(int first, int count, QVector<double> &t, QVector<double> &x, QVector<double> &y) {
    t.clear();
    x.clear();
    y.clear();
    for (int i = first; i < first + count; ++i) {
        t << i * 0.01;
        x << std::fmod(i * 0.37, 10.0);
        y << 5.0 * std::sin(i * 0.013) + std::cos(i * 1.7);
    }
}

} // namespace

// Two repository runs read through a real two-dimensional bundle; the pair of value ranges goes
// to the manager with the bundle's x and y inputs as readers, and a selection adapter linked by
// hand into the y input's chain marks what numpy's mask selects, also after the runs grew.
TEST_F(SelectionEndToEnd, BoxOverGrowingRunsThroughTwoDimensionalBundle) {
    QVector<double> t, x, y, allX, allY;
    Series(0, 15000, t, x, y);
    // The reference handed to numpy; t, x and y are overwritten by later blocks, while these keep
    // every point.
    allX = x;
    allY = y;
    auto *pair = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
    ASSERT_NE(pair, nullptr);
    // The numpy mask pairs x[i] with y[i], so the bundle has to pair its rows by index too.
    pair->SetAlignmentMode(ZData::ZAlignmentMode::Index);
    pair->ConnectInputToData(0, AddSeries(t, x));
    // Taken before the next AddSeries, while back() is still the x series.
    ZDataSet *xSet = mSets.back();
    pair->ConnectInputToData(1, AddSeries(t, y));
    ZDataSet *ySet = mSets.back();
    pair->CompleteAlignment();
    ASSERT_EQ(pair->GetAlignedDataSize(), 15000u);

    const ExperimentUID scopeID(QUuid("{5c0be000-0000-4000-8000-0000000000e1}"));
    pair->SetSelectionScope(scopeID);
    ZSelectionManager *manager = ZSelectionManager::Instance();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->SelectionScopeExists(scopeID));
    ScopeRecorder recorder;
    recorder.Listen(*manager->GetSelectionScope(scopeID));
    const ZDataToken xToken = pair->GetPersistableDataTokenForInput(0);
    const ZDataToken yToken = pair->GetPersistableDataTokenForInput(1);
    const ExperimentUID xID = manager->CreateSelection(xToken, scopeID, false);
    const ExperimentUID yID = manager->CreateSelection(yToken, scopeID, false);
    ZSelection first = manager->GetSelection(xID);
    first.SetDataRange(ZDataValue(2.5), ZDataValue(6.0));
    first.SetOwningBundle(pair);
    ZSelection second = manager->GetSelection(yID);
    second.SetDataRange(ZDataValue(-1.0), ZDataValue(3.5));
    second.SetOwningBundle(pair);

    // Keyed by the y token, so it follows the y half of the box; the x half has its own selection
    // under the x token.
    ZSelectionAdapter adapter(ZScopeAndSetReference{scopeID, ZSelectionSetKey(yToken)});
    ZDataInput *yInput = pair->GetInput(1);
    yInput->AddUpstreamAdapter(&adapter);
    ASSERT_EQ(yInput->FindDataAdapter(ZData::DataAdapterType::Selection, true), &adapter);

    // A failed ASSERT inside this lambda returns from the lambda only, so the growth and the
    // second stage still run.
    auto Check = [&](const char *stage) {
        SCOPED_TRACE(stage);
        // Counted before the request, so events from an earlier stage cannot satisfy the wait; two
        // more are needed, as two selections are updated.
        int updates = recorder.Count(ScopeRecorder::Updated);
        manager->UpdateSelections(first, second, pair->GetInput(0), yInput);
        ASSERT_TRUE(ProcessEventsUntil([&] { return recorder.Count(ScopeRecorder::Updated) >= updates + 2; }, 30000));
        // Copied out of the recorder, since a later event may move the storage Last points into.
        // The wait above ensures there is one.
        const ZSelectionResult result = recorder.Last(ScopeRecorder::Updated)->result;

        const QString xPath = WriteDoubles("x", allX), yPath = WriteDoubles("y", allY);
        QByteArray out;
        ASSERT_TRUE(RunPython(R"(
import sys, numpy as np
x = np.fromfile(sys.argv[1], '<f8'); y = np.fromfile(sys.argv[2], '<f8')
mask = (x >= 2.5) & (x <= 6.0) & (y >= -1.0) & (y <= 3.5)
idx = np.flatnonzero(mask)
print(idx.size, idx[0], idx[-1], idx[idx.size // 2])
print(''.join('1' if m else '0' for m in mask))
)",
                              &out, {xPath, yPath}))
            << out.constData();
        // The first line holds the count and the first, last and middle selected index, the second
        // one digit per point. The middle is the element at size // 2, so of four selected indices
        // it is the third.
        const QList<QByteArray> lines = out.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 2);
        const QList<QByteArray> e = lines[0].split(' ');
        EXPECT_EQ(result.count, e[0].toInt());
        EXPECT_EQ(result.firstIndex, e[1].toUInt());
        EXPECT_EQ(result.lastIndex, e[2].toUInt());
        EXPECT_EQ(result.middleIndex, e[3].toUInt());
        EXPECT_DOUBLE_EQ(result.middleY.GetNumber(), allY[int(result.middleIndex)]);

        // What the y input reads, in blocks and singly, is marked as numpy's mask says.
        QByteArray marks;
        const unsigned size = yInput->GetDataSize();
        ASSERT_EQ(size, unsigned(allY.size()));
        for (unsigned start = 0; start < size; start += 4096) {
            // The last block is shorter: 15,000 points leave 2,712 after three full blocks.
            unsigned count = std::min(4096u, size - start);
            QVector<ZDataValue> block;
            ASSERT_EQ(yInput->GetDataRangeAtIndex(start, count, block), ZData::DataError::NoError);
            for (const ZDataValue &v : block)
                marks += v.HasAttributes(ZData::DataValueAttribute::Selected) ? '1' : '0';
        }
        EXPECT_EQ(marks, lines[1]);
        // The index after the last selected one must be unmarked; it may lie past the end, hence
        // the size test below.
        for (unsigned index : {result.firstIndex, result.middleIndex, result.lastIndex, result.lastIndex + 1}) {
            ZDataValue v;
            if (index < size && yInput->GetDataAtIndex(index, v) == ZData::DataError::NoError) {
                EXPECT_EQ(v.HasAttributes(ZData::DataValueAttribute::Selected), lines[1][int(index)] == '1') << index;
            }
        }
        // The y set now holds the user selection and its runs; the x set too.
        ZSelectionSet *ySet = manager->GetSelectionSetFromScopeAndSetReference({scopeID, ZSelectionSetKey(yToken)});
        ASSERT_NE(ySet, nullptr);
        // This count stays at one while the full list is longer: the internal runs appear only in
        // the list, each with the user selection as its parent.
        EXPECT_EQ(ySet->GetNumberOfSelectionsInSet(), 1);
        ZSelectionList all;
        ySet->GetListOfAllSelections(all);
        EXPECT_GT(all.size(), 1);
        for (const ZSelection &s : all) {
            if (s.IsInternal()) {
                EXPECT_EQ(s.GetParentID(), yID);
            }
        }
    };
    Check("15,000 points");

    xSet->SetFirstCollectionFlag(true);
    ySet->SetFirstCollectionFlag(true);
    // The blocks start at 15,000 and 21,000. Both sets are appended to before the bundle aligns
    // again, so they have equal length at each alignment.
    for (int block = 0; block < 2; ++block) {
        Series(15000 + block * 6000, 6000, t, x, y);
        Append(xSet, t, x);
        Append(ySet, t, y);
        allX += x;
        allY += y;
        pair->CompleteAlignment();
    }
    xSet->SetFirstCollectionFlag(false);
    ySet->SetFirstCollectionFlag(false);
    ASSERT_EQ(pair->GetAlignedDataSize(), 27000u);
    Check("grown to 27,000 points");

    // The y set's selection thread is stopped before the adapter, a local of this test, is
    // unlinked and destroyed.
    EXPECT_TRUE(manager->GetSelectionSet(yID)->StopSelectionThread());
    adapter.RemoveAdapter();
}
