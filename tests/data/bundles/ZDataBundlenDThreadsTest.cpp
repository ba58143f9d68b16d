#include "BundleSeriesSupport.h"

#include "../analysis/FakeBundle2D.h"

#include "data/analysis/CurveFitFunctions.h"
#include "data/analysis/ZSelection.h"
#include "data/bundles/ZDataBundleCurveFit.h"
#include "data/bundles/ZDataBundlenD.h"
#include "data/bundles/ZDataInput.h"

#include "base/events/ZTwoArgDelegate.h"

#include <QUuid>

#include <atomic>
#include <cmath>
#include <thread>

using namespace BundleSeries;

namespace {

class NInputThreads : public BundleSeriesTest {};

double ValueAt(int input, int i) {
    return input == 0 ? 0.5 * i : std::sin(i * 0.01) + 2.0;
}

void Rows(int input, int first, int count, QVector<double> &t, QVector<double> &v) {
    t.clear();
    v.clear();
    for (int i = first; i < first + count; ++i) {
        t << i * 0.1;
        v << ValueAt(input, i);
    }
}

class Announcements : public ZEventHandlerHost {
public:
    void OnChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &) { ++changes; }
    void OnProgress(ZData::IDataBundleCurveFit &, ZData::ZCurveFitBundleProgressEventArgs &) { ++progress; }
    void OnDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &) { deleted = true; }
    int changes = 0, progress = 0;
    bool deleted = false;
};

} // namespace

// A calculation reads every input of the bundle on its own thread, through the inputs' locks,
// while the GUI thread grows both runs, aligns, excludes over both inputs, takes the exclusion
// back and deletes selected rows and takes that back. Every value it reads is one the runs hold.
TEST_F(NInputThreads, CalculationReadsWhileTheGuiThreadEdits) {
    auto *bundle = dynamic_cast<ZDataBundlenD *>(CreateBundle(2));
    ASSERT_NE(bundle, nullptr);
    bundle->SetAlignmentMode(ZData::ZAlignmentMode::Index);
    QVector<double> t, v;
    Rows(0, 0, 2000, t, v);
    bundle->AddDataInput(AddSeries(t, v));
    ZDataSet *first = mSets.back();
    Rows(1, 0, 2000, t, v);
    bundle->AddDataInput(AddSeries(t, v));
    ZDataSet *second = mSets.back();
    bundle->CompleteAlignment();
    bundle->SetSelectionScope(ExperimentUID(QUuid("{5c0be000-0000-4000-8000-0000000000f5}")));

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, wrong{0};
    const ZData::IDataBundlenD *reader = bundle;
    std::thread calculation([&] {
        while (!stop.load()) {
            const unsigned rows = reader->GetAlignedDataSize();
            for (unsigned input = 0; input < reader->GetNumberOfInputs(); ++input) {
                for (unsigned row = 0; row < rows; row += 7) {
                    ZDataValue value;
                    if (reader->GetDataFromInput(input, row, value) != ZData::DataError::NoError || value.IsEmpty())
                        continue; // a row being deleted or not aligned yet
                    // Rows only ever move down by a deletion taken back at once: the value is one of
                    // the run's, somewhere at or after the row.
                    const double number = value.GetNumber();
                    bool known = false;
                    for (int i = int(row); i < int(row) + 200 && !known; ++i)
                        known = number == ValueAt(int(input), i);
                    wrong += known ? 0 : 1;
                    ++reads;
                }
            }
        }
    });

    int rows = 2000;
    first->SetFirstCollectionFlag(true);
    second->SetFirstCollectionFlag(true);
    for (int round = 0; round < 15; ++round) {
        for (int input = 0; input < 2; ++input) {
            Rows(input, rows, 50, t, v);
            Append(input == 0 ? first : second, t, v);
        }
        rows += 50;
        bundle->CompleteAlignment();
        const QList<ZData::ZInputBatchInfo> batches{ZData::ZInputBatchInfo(0, 10, 60, false),
                                                    ZData::ZInputBatchInfo(1, unsigned(rows - 30), unsigned(rows - 1), false)};
        ASSERT_EQ(bundle->ExcludeDataForInputs(batches), ZData::DataError::NoError);
        ASSERT_EQ(bundle->ReverseLastExclude(), ZData::DataError::NoError);
        ZSelection selection = bundle->AddSelection(1, 100, 140);
        ASSERT_FALSE(selection.IsEmpty());
        ASSERT_EQ(bundle->DeleteSelectedDataForInputs({1}), ZData::DataError::NoError);
        ASSERT_EQ(bundle->ReverseLastDeleteData(), ZData::DataError::NoError);
        bundle->DeleteSelection(1, selection.GetSelectionID());
        ProcessEventsFor(2); // a turn of the churn; nothing asserted on it
    }
    first->SetFirstCollectionFlag(false);
    second->SetFirstCollectionFlag(false);
    stop = true;
    calculation.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(first->GetDataSize(), unsigned(rows));
    EXPECT_EQ(second->GetDataSize(), unsigned(rows));
    EXPECT_FALSE(bundle->AnyInputHasExcludedData());
}

// A curve-fit bundle destroyed while its engine fits on its worker: the engine and what it still
// had on its way go first, so nothing reaches the bundle or its listeners after the release.
TEST_F(NInputThreads, CurveFitReleasedMidFit) {
    FakeBundle2D input;
    std::vector<double> x, y;
    for (int i = 0; i < 40000; ++i) {
        x.push_back(i * 5e-4);
        y.push_back(3.0 * std::exp(-std::pow(x.back() - 10.0, 2) / 2.0) + 0.2 + 0.01 * std::sin(i * 7.1));
    }
    input.SetPoints(x, y);
    std::unique_ptr<ZData::IDataCurveFitFunction> gaussian(
        ZData::IDataCurveFitFunction::CreateCurveFitFunc(ZData::CurveFit::GAUSSIAN));
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        Announcements heard;
        auto *bundle = dynamic_cast<ZDataBundleCurveFit *>(mRepository->CreateDataBundleCurveFit(&mOwner));
        ASSERT_NE(bundle, nullptr);
        ZData::IDataBundleCurveFit &fit = *bundle;
        fit.BundleDataChanged.AddDelegate(
            ZTwoArgDelegate<Announcements, Announcements, ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &>(
                &heard, &Announcements::OnChanged));
        fit.CurveFitBundleProgress.AddDelegate(
            ZTwoArgDelegate<Announcements, Announcements, ZData::IDataBundleCurveFit &,
                            ZData::ZCurveFitBundleProgressEventArgs &>(&heard, &Announcements::OnProgress));
        fit.BundleDeleted.AddDelegate(
            ZTwoArgDelegate<Announcements, Announcements, ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &>(
                &heard, &Announcements::OnDeleted));
        fit.SetInputBundle(&input);
        fit.SetFunction(gaussian.get());
        ZData::CurveFit::ParamList start(4);
        start[0].value = 2;
        start[1].value = 9;
        start[2].value = 1.5;
        start[3].value = 0;
        fit.SetParams(start);
        fit.EvaluateFit();
        if (round % 2)
            ProcessEventsFor(1); // a turn of the churn; nothing asserted on it
        mRepository->ReleaseBundleInterface(&fit);
        ASSERT_TRUE(ProcessEventsUntil([&] { return heard.deleted; }));
        const int changes = heard.changes, progress = heard.progress;
        ProcessEventsFor(30); // a check that nothing arrives after the deletion: nothing would come
        EXPECT_EQ(heard.changes, changes);
        EXPECT_EQ(heard.progress, progress);
    }
}
