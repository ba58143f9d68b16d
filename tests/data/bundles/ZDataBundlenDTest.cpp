#include "BundleSeriesSupport.h"

#include "data/analysis/ZSelectionEventArgs.h"
#include "data/analysis/ZSelectionManager.h"
#include "data/analysis/ZSelectionScope.h"
#include "data/bundles/ZDataBundlenD.h"
#include "data/bundles/ZDataInput.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/timers/ZTimer.h"
#include "base/timers/ZTimerElapsedEventArgs.h"

#include <QUuid>

#include <cmath>

using namespace BundleSeries;

namespace {

class NInputBundle : public BundleSeriesTest {
protected:
    // The repository's n-input bundle, as its owners see it and as its core.
    ZDataBundlenD *CreateN() {
        auto *bundle = dynamic_cast<ZDataBundlenD *>(CreateBundle(2));
        if (bundle)
            bundle->SetAlignmentMode(ZData::ZAlignmentMode::Index);
        return bundle;
    }
    // Whether each row of the input carries the excluded bit, as '0' and '1'.
    static QByteArray Mask(const ZDataBundlenD &bundle, unsigned input) {
        QByteArray mask;
        const ZDataInput *in = bundle.GetInput(input);
        unsigned count = in ? in->GetDataSize() : 0;
        QVector<ZDataValue> values;
        if (count && in->GetDataRangeAtIndex(0, count, values) != ZData::DataError::NoError)
            return "<unread>";
        for (const ZDataValue &value : std::as_const(values))
            mask += value.HasAttributes(ZData::DataValueAttribute::Excluded) ? '1' : '0';
        return mask;
    }
    static void RunTasks(ZDataBundle *bundle) {
        ZTimer timer(TimerRepeat::Enum(0));
        ZTimerElapsedEventArgs args(0);
        while (bundle->GetNumberOfQueuedTasks() > 0)
            bundle->OnTaskTimerElapsed(timer, args);
    }
};

QVector<double> Ramp(int count, double step, double start = 0.0) {
    QVector<double> values(count);
    for (int i = 0; i < count; ++i)
        values[i] = start + i * step;
    return values;
}

class Added : public ZEventHandlerHost {
public:
    void OnAdded(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) { ++count; }
    void OnScopeAdded(ZSelectionScope &, ZData::ZSelectionEventArgs &) { ++count; }
    int count = 0;
};

} // namespace

// One exclusion over three inputs (two runs of different lengths and a third) is one step: the
// excluded bits are numpy's masks of the ranges, and one ReverseLastExclude clears all three.
TEST_F(NInputBundle, ExcludeOverThreeInputsReversesAsOneStep) {
    ZDataBundlenD *bundle = CreateN();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetBundleType(), 2);
    const unsigned sizes[] = {200, 120, 300};
    for (unsigned input = 0; input < 3; ++input)
        ASSERT_EQ(bundle->AddDataInput(AddSeries(Ramp(int(sizes[input]), 0.5), Ramp(int(sizes[input]), 1.0, 7.0))),
                  input);
    // Every input's rows as far as it goes, not only the rows all three have.
    bundle->SetAlignmentOption(2);
    bundle->CompleteAlignment();
    ASSERT_EQ(bundle->GetMaxDataSizeOfAllInputs(false), 300u);
    ASSERT_EQ(bundle->GetDataSizeForInput(2), 300u);

    // In aligned rows; the second entry reaches past its input's end.
    const QList<ZData::ZInputBatchInfo> batches{ZData::ZInputBatchInfo(0, 10, 19, false),
                                                ZData::ZInputBatchInfo(1, 100, 119, false),
                                                ZData::ZInputBatchInfo(2, 0, 0, false),
                                                ZData::ZInputBatchInfo(2, 250, 299, false),
                                                ZData::ZInputBatchInfo(0, 150, 160, false)};
    ZData::IDataBundlenD &owner = *bundle;
    ASSERT_EQ(owner.ExcludeDataForInputs(batches), ZData::DataError::NoError);
    EXPECT_EQ(bundle->GetIncludeExcludeStackDepth(), 1);
    EXPECT_TRUE(owner.AnyInputHasExcludedData());
    EXPECT_TRUE(owner.HasExcludedDataInRangeForInput(2, 250, 260));

    const QByteArray excluded[] = {Mask(*bundle, 0), Mask(*bundle, 1), Mask(*bundle, 2)};
    ASSERT_EQ(owner.ReverseLastExclude(), ZData::DataError::NoError);
    const QByteArray reversed[] = {Mask(*bundle, 0), Mask(*bundle, 1), Mask(*bundle, 2)};
    QByteArray out;
    EXPECT_EQ(bundle->GetIncludeExcludeStackDepth(), 0);
    EXPECT_FALSE(owner.AnyInputHasExcludedData());
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, numpy as np
sizes = [200, 120, 300]
ranges = [(0, 10, 19), (1, 100, 119), (2, 0, 0), (2, 250, 299), (0, 150, 160)]
masks = [np.zeros(n, bool) for n in sizes]
for i, a, b in ranges:
    masks[i][a:b + 1] = True
bits = lambda s: np.frombuffer(s.encode(), np.uint8) == ord('1')
print(all(np.array_equal(m, bits(a)) for m, a in zip(masks, sys.argv[1:4])),
      all(np.array_equal(np.zeros(n, bool), bits(a)) for n, a in zip(sizes, sys.argv[4:7])))
)"),
                          &out,
                          {QString::fromLatin1(excluded[0]), QString::fromLatin1(excluded[1]),
                           QString::fromLatin1(excluded[2]), QString::fromLatin1(reversed[0]),
                           QString::fromLatin1(reversed[1]), QString::fromLatin1(reversed[2])}))
        << out.constData();
    EXPECT_EQ(out.trimmed(), QByteArray("True True"));

    // An inclusion is one step too, and either reversal takes back the newest step.
    ASSERT_EQ(owner.ExcludeDataForInputs(batches), ZData::DataError::NoError);
    ASSERT_EQ(owner.IncludeAllDataForInputs({0, 1, 2}), ZData::DataError::NoError);
    EXPECT_FALSE(owner.AnyInputHasExcludedData());
    ASSERT_EQ(owner.ReverseLastExclude(), ZData::DataError::NoError);
    EXPECT_EQ(Mask(*bundle, 2), excluded[2]);
    ASSERT_EQ(owner.ReverseLastInclude(), ZData::DataError::NoError);
    EXPECT_FALSE(owner.AnyInputHasExcludedData());

    // Excluded data of two inputs deleted as one step, taken back as one.
    ASSERT_EQ(owner.ExcludeDataForInputs(batches), ZData::DataError::NoError);
    ASSERT_EQ(owner.DeleteExcludedDataForInputs({0, 2, 9}), ZData::DataError::NoError);
    EXPECT_EQ(mSets[0]->GetDataSize(), 200u - 21u);
    EXPECT_EQ(mSets[2]->GetDataSize(), 300u - 51u);
    EXPECT_EQ(mSets[1]->GetDataSize(), 120u);
    EXPECT_EQ(bundle->GetDeleteStackDepth(), 1);
    ASSERT_EQ(owner.ReverseLastDeleteData(), ZData::DataError::NoError);
    EXPECT_EQ(mSets[0]->GetDataSize(), 200u);
    EXPECT_EQ(mSets[2]->GetDataSize(), 300u);
    // Nothing selected: nothing to delete, no step recorded.
    EXPECT_EQ(owner.DeleteSelectedDataForInputs({0, 1, 2}), ZData::DataError::NoError);
    EXPECT_EQ(bundle->GetDeleteStackDepth(), 0);
}

// Every per-input operation answers InputIndexInvalid or its neutral value for an index at or past
// the inputs, and a list of only such indexes records nothing.
TEST_F(NInputBundle, InputsOutOfRangeAnswerNeutrally) {
    ZDataBundlenD *bundle = CreateN();
    ASSERT_NE(bundle, nullptr);
    ASSERT_EQ(bundle->AddDataInput(AddSeries(Ramp(5, 1.0), Ramp(5, 2.0))), 0u);
    bundle->CompleteAlignment();
    ZData::IDataBundlenD &owner = *bundle;
    constexpr auto Invalid = ZData::DataError::InputIndexInvalid;
    for (unsigned input : {1u, 7u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(input);
        ZDataValue number(3.0);
        ZStringValue text;
        EXPECT_EQ(owner.GetNonPreviewDataSizeForInput(input), 0u);
        EXPECT_EQ(owner.GetDataSizeForInput(input), 0u);
        EXPECT_EQ(owner.GetCurrentDataValueForInput(input, number), Invalid);
        EXPECT_EQ(owner.GetCurrentDataValueForInput(input, text), Invalid);
        EXPECT_EQ(owner.GetDataFromInput(input, 0, number), Invalid);
        EXPECT_EQ(owner.GetDataFromInput(input, 0, text), Invalid);
        EXPECT_EQ(owner.SetDataAtIndexForInput(input, 0, ZDataValue(0.0), ZDataValue(1.0)), Invalid);
        EXPECT_EQ(owner.InsertDataAtIndexForInput(input, 0, ZDataValue(0.0), ZDataValue(1.0)), Invalid);
        EXPECT_EQ(owner.ClearDataRangeAtIndexForInput(input, 0, 1), Invalid);
        EXPECT_EQ(owner.DeleteDataRangeAtIndexForInput(input, 0, 1), Invalid);
        EXPECT_FALSE(owner.IsInputActivelyCollectingData(input));
        EXPECT_FALSE(owner.IsInputActivelyReplayingData(input));
        EXPECT_FALSE(owner.InputHasPreviewData(input));
        EXPECT_FALSE(owner.InputHasTargetedPreviewData(input, owner.GetDataTokenForInput(0)));
        EXPECT_FALSE(owner.InputHasExcludedData(input));
        EXPECT_FALSE(owner.HasExcludedDataInRangeForInput(input, 0, 4));
        EXPECT_FALSE(owner.HasNonExcludedDataInRangeForInput(input, 0, 4));
        EXPECT_EQ(owner.GetInputDataInfo(input), nullptr);
        EXPECT_EQ(owner.ExcludeDataForInputs({ZData::ZInputBatchInfo(input, 0, 2, false)}), Invalid);
        EXPECT_EQ(owner.IncludeDataForInputs({ZData::ZInputBatchInfo(input, 0, 2, false)}), Invalid);
        EXPECT_EQ(owner.ExcludeSelectedDataForInputs({input}), Invalid);
        EXPECT_EQ(owner.IncludeAllDataForInputs({input, input}), Invalid);
        EXPECT_EQ(owner.DeleteExcludedDataForInputs({input}), ZData::DataError::NoError);
    }
    EXPECT_EQ(bundle->GetIncludeExcludeStackDepth(), 0);
    EXPECT_EQ(bundle->GetDeleteStackDepth(), 0);
    // The result is the last entry's: a valid entry after a bad one records its step.
    EXPECT_EQ(owner.ExcludeDataForInputs({ZData::ZInputBatchInfo(4, 0, 2, false), ZData::ZInputBatchInfo(0, 1, 2, false)}),
              ZData::DataError::NoError);
    EXPECT_EQ(bundle->GetIncludeExcludeStackDepth(), 1);
    EXPECT_EQ(Mask(*bundle, 0), QByteArray("01100"));
    EXPECT_EQ(owner.ExcludeDataForInputs({}), ZData::DataError::NoError);
    EXPECT_EQ(bundle->GetIncludeExcludeStackDepth(), 1);

    // The newest value, and the size without previews, of a valid input.
    ZDataValue current;
    EXPECT_EQ(owner.GetCurrentDataValueForInput(0, current), ZData::DataError::NoError);
    EXPECT_EQ(current.GetNumber(), 8.0);
    EXPECT_EQ(owner.GetNonPreviewDataSizeForInput(0), 5u);
}

// Outside manual or pre-start collection there is no preview value, and the input is not asked:
// the number keeps what it held.
TEST_F(NInputBundle, PreviewValuesOnlyWhileManualOrPreStart) {
    ZDataBundlenD *bundle = CreateN();
    ASSERT_NE(bundle, nullptr);
    bundle->AddDataInput(AddSeries(Ramp(3, 1.0), Ramp(3, 1.0)));
    ASSERT_NE(mRepository->GetRecordingMode(), ZData::RecordingMode::Manual);
    ASSERT_NE(mRepository->GetRecordingMode(), ZData::RecordingMode::PreStart);
    ZData::IDataBundlenD &owner = *bundle;
    for (unsigned input : {0u, 5u}) {
        ZDataValue number(42.0);
        EXPECT_EQ(owner.GetCurrentPreviewValue(input, number), ZData::DataError::ValueNotFound);
        EXPECT_EQ(number.GetNumber(), 42.0);
        ZStringValue text;
        text = QStringLiteral("old");
        EXPECT_EQ(owner.GetCurrentPreviewValue(input, text), ZData::DataError::ValueNotFound);
        EXPECT_TRUE(text.GetString().isEmpty());
    }
}

// Alignment of inputs without rows does nothing; rows of inputs of different lengths are aligned
// at once.
TEST_F(NInputBundle, CompleteAlignment) {
    ZDataBundlenD *empty = CreateN();
    ASSERT_NE(empty, nullptr);
    empty->AddDataInput(AddSeries({}, {}));
    empty->CompleteAlignment();
    EXPECT_EQ(empty->GetAlignedDataSize(), 0u);
    EXPECT_EQ(empty->GetNumberOfAligningTasks(), 0);

    ZDataBundlenD *bundle = CreateN();
    ASSERT_NE(bundle, nullptr);
    bundle->BeginBatchAdd();
    bundle->AddDataInput(AddSeries(Ramp(40, 1.0), Ramp(40, 1.0)));
    bundle->AddDataInput(AddSeries(Ramp(25, 1.0), Ramp(25, 3.0)));
    bundle->EndBatchAdd();
    bundle->CompleteAlignment();
    EXPECT_EQ(bundle->GetNumberOfAligningTasks(), 0);
    EXPECT_EQ(bundle->GetAlignedDataSize(), 25u);
    EXPECT_EQ(bundle->GetMaxDataSizeOfAllInputs(false), 40u);
    ZDataValue value;
    ASSERT_EQ(bundle->GetDataFromInput(1, 24, value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 72.0);
}

// A selection on data two inputs read is announced once for each of them; the bundle marks the
// selections it stores as its own.
TEST_F(NInputBundle, SelectionOfTwoInputsRaisesTwice) {
    ZDataBundlenD *bundle = CreateN();
    ASSERT_NE(bundle, nullptr);
    const ZDataToken token = AddSeries(Ramp(50, 1.0), Ramp(50, 2.0));
    bundle->AddDataInput(token);
    bundle->AddDataInput(AddSeries(Ramp(50, 1.0), Ramp(50, 2.0)));
    bundle->AddDataInput(token);
    bundle->CompleteAlignment();
    bundle->SetSelectionScope(ExperimentUID(QUuid("{5c0be000-0000-4000-8000-000000000085}")));
    Added added;
    ZData::IDataBundle &events = *static_cast<ZData::IDataBundlenD *>(bundle);
    events.SelectionAdded.AddDelegate(
        ZTwoArgDelegate<Added, Added, ZData::IDataBundle &, ZData::ZSelectionEventArgs &>(&added, &Added::OnAdded));
    // Counted at the scope too: the bundle raises each of the scope's announcements twice.
    Added scopeAdded;
    ZSelectionScope *scope = ZSelectionManager::Instance()->GetSelectionScope(bundle->GetSelectionScopeID());
    ASSERT_NE(scope, nullptr);
    scope->SelectionAddedEvent.AddDelegate(
        ZTwoArgDelegate<Added, Added, ZSelectionScope &, ZData::ZSelectionEventArgs &>(&scopeAdded,
                                                                                     &Added::OnScopeAdded));
    ZSelection selection = bundle->AddSelection(0, 5, 9);
    ASSERT_FALSE(selection.IsEmpty());
    RunTasks(bundle);
    ASSERT_GT(scopeAdded.count, 0);
    EXPECT_EQ(added.count, 2 * scopeAdded.count);
    scope->SelectionAddedEvent.RemoveDelegate(
        ZTwoArgDelegate<Added, Added, ZSelectionScope &, ZData::ZSelectionEventArgs &>(&scopeAdded,
                                                                                     &Added::OnScopeAdded));

    ZSelection stored = selection;
    stored.SetOwningBundle(nullptr);
    static_cast<ZData::IDataBundlenD *>(bundle)->UpdateSelection(0, stored, false);
    EXPECT_EQ(stored.GetOwningBundle(), bundle);

    // Deleting the selected rows of input 0 takes them from the run both inputs read, once.
    ZData::IDataBundlenD &owner = *bundle;
    ASSERT_EQ(owner.DeleteSelectedDataForInputs({0}), ZData::DataError::NoError);
    EXPECT_EQ(mSets[0]->GetDataSize(), 45u);
    ASSERT_EQ(owner.ReverseLastDeleteData(), ZData::DataError::NoError);
    EXPECT_EQ(mSets[0]->GetDataSize(), 50u);
    bundle->DeleteSelection(0, selection.GetSelectionID());
    RunTasks(bundle);
}

// The bundle goes with its release: BundleDeleted names it.
TEST_F(NInputBundle, DeletedEventNamesTheBundle) {
    Owner owner;
    auto bundle = std::make_unique<ZDataBundlenD>(&owner);
    struct Listener : ZEventHandlerHost {
        void OnDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &args) { named = args.GetBundle(); }
        ZData::IDataBundle *named = nullptr;
    } listener;
    ZData::IDataBundle *face = static_cast<ZData::IDataBundlenD *>(bundle.get());
    face->BundleDeleted.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &>(
            &listener, &Listener::OnDeleted));
    bundle->AddDataInput(AddSeries(Ramp(3, 1.0), Ramp(3, 1.0)));
    bundle.reset();
    EXPECT_EQ(listener.named, face);
}
