#include "BundleSeriesSupport.h"

#include "data/analysis/ZSelectionManager.h"
#include "data/analysis/ZSelectionSet.h"
#include "data/analysis/ZSelectionThread.h"
#include "data/bundles/ZDataBundle2D.h"
#include "data/bundles/ZDataInput.h"

#include <cmath>

using namespace BundleSeries;

namespace {

class BundleEditingThreads : public BundleSeriesTest {};

double XAt(int i) { return std::fmod(i * 0.37, 10.0); }
double YAt(int i) { return 5.0 * std::sin(i * 0.013) + std::cos(i * 1.7); }

void Rows(int first, int count, QVector<double> &t, QVector<double> &x, QVector<double> &y) {
    t.clear();
    x.clear();
    y.clear();
    for (int i = first; i < first + count; ++i) {
        t << i * 0.01;
        x << XAt(i);
        y << YAt(i);
    }
}

} // namespace

// A box selection on a two-dimensional bundle over a growing run: the selection thread rescans both
// inputs while the GUI thread appends rows, deletes the selected data, takes the deletion back,
// excludes the selection and takes that back. The runs end as numpy builds them, nothing excluded.
TEST_F(BundleEditingThreads, BoxRescannedWhileTheGuiThreadEditsAndReverses) {
    QVector<double> t, x, y;
    Rows(0, 3000, t, x, y);
    auto *pair = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
    ASSERT_NE(pair, nullptr);
    pair->SetAlignmentMode(ZData::ZAlignmentMode::Index);
    pair->ConnectInputToData(0, AddSeries(t, x));
    ZDataSet *xSet = mSets.back();
    pair->ConnectInputToData(1, AddSeries(t, y));
    ZDataSet *ySet = mSets.back();
    pair->CompleteAlignment();
    pair->SetSelectionScope(ExperimentUID(QUuid("{5c0be000-0000-4000-8000-0000000000f1}")));

    ZDataValue lowX(2.5), highX(6.0), lowY(-1.0), highY(3.5);
    ZSelection first, second;
    pair->AddSelections(0, lowX, highX, first, 1, lowY, highY, second);
    ASSERT_FALSE(first.IsEmpty());
    ASSERT_FALSE(second.IsEmpty());
    ZSelectionManager *manager = ZSelectionManager::Instance();
    ASSERT_NE(manager->GetSelectionSet(second.GetSelectionID()), nullptr);

    int rows = 3000, deletions = 0, exclusions = 0;
    xSet->SetFirstCollectionFlag(true);
    ySet->SetFirstCollectionFlag(true);
    for (int round = 0; round < 12; ++round) {
        Rows(rows, 100, t, x, y);
        Append(xSet, t, x);
        Append(ySet, t, y);
        rows += 100;
        pair->CompleteAlignment();
        pair->UpdateSelections();
        ProcessEventsFor(5); // a turn with the thread under way; the loops below wait by attempts

        // The thread's pass over the grown run may still be under way on a loaded machine: try again
        // for a while, so that the edits have something to work on.
        const unsigned before = ySet->GetDataSize();
        for (int attempt = 0; attempt < 400; ++attempt) {
            ASSERT_EQ(pair->DeleteSelectedData(), ZData::DataError::NoError);
            if (ySet->GetDataSize() < before) {
                ++deletions;
                break;
            }
            ProcessEventsFor(5); // the next attempt, counted
        }
        ProcessEventsFor(2); // a turn of the churn; nothing asserted on it
        ASSERT_EQ(pair->ReverseLastDeleteData(), ZData::DataError::NoError);
        ASSERT_EQ(ySet->GetDataSize(), unsigned(rows));
        ASSERT_EQ(xSet->GetDataSize(), unsigned(rows));

        for (int attempt = 0; attempt < 400; ++attempt) {
            ASSERT_EQ(pair->ExcludeCurrentSelection(), ZData::DataError::NoError);
            if (pair->HasExcludedData()) {
                ++exclusions;
                break;
            }
            ProcessEventsFor(5); // the next attempt, counted
        }
        ProcessEventsFor(2); // a turn of the churn; nothing asserted on it
        if (pair->GetIncludeExcludeStackDepth() > 0) {
            ASSERT_EQ(pair->ReverseLastExclude(), ZData::DataError::NoError);
        }
        ASSERT_FALSE(pair->HasExcludedData());
    }
    xSet->SetFirstCollectionFlag(false);
    ySet->SetFirstCollectionFlag(false);
    // The scan found the box more than once: the edits had something to work on.
    EXPECT_GT(deletions, 0);
    EXPECT_GT(exclusions, 0);

    ZSelectionSet *set = manager->GetSelectionSet(second.GetSelectionID());
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->StopSelectionThread());

    QVector<double> xs, ys;
    for (const auto &[run, out] : {std::pair{xSet, &xs}, std::pair{ySet, &ys}}) {
        QVector<ZDataValue> block;
        unsigned count = run->GetDataSize();
        ASSERT_EQ(run->GetDataRangeAtIndex(0, count, block), ZData::DataError::NoError);
        for (const ZDataValue &v : std::as_const(block)) {
            EXPECT_FALSE(v.HasAttributes(ZData::DataValueAttribute::Excluded));
            *out << v.GetNumber();
        }
    }
    QByteArray out;
    ASSERT_TRUE(RunPython(R"(
import sys, numpy as np
n = int(sys.argv[3]); i = np.arange(n)
x = np.fmod(i * 0.37, 10.0); y = 5.0 * np.sin(i * 0.013) + np.cos(i * 1.7)
a = np.fromfile(sys.argv[1], '<f8'); b = np.fromfile(sys.argv[2], '<f8')
print(int(np.array_equal(a, x)), int(np.allclose(b, y, rtol=1e-15, atol=1e-15)))
)",
                          &out, {WriteDoubles("x", xs), WriteDoubles("y", ys), QString::number(rows)}))
        << out.constData();
    EXPECT_EQ(out.trimmed(), "1 1");
}
