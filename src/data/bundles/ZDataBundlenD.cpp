/*
 * Answers questions about single inputs and carries out edits that name several inputs in one
 * call. Inclusion and exclusion run through one shared loop that gathers reversal records and
 * pushes them together, while deletions first gather a list of batches and hand it to the core
 * once. Selections get this bundle as owner on their way to the core, and selection events coming
 * back are raised again for the inputs on the same data. An input number that does not exist gives
 * an error code, a zero or false, or is skipped.
 */
#include "data/bundles/ZDataBundlenD.h"

#include "data/analysis/ZSelectionEventArgs.h"
#include "data/bundles/ZDataInput.h"
#include "data/core/IRepository.h"
#include "data/storage/IDataInfo.h"

namespace {

constexpr ZData::MatchCriteria::Enum SameData =
    ZData::MatchCriteria::Enum(ZData::MatchCriteria::MatchDataSource | ZData::MatchCriteria::MatchDataSet);

// In any other recording mode both preview readers answer ValueNotFound, whatever the input holds.
bool PreviewsShown(ZData::RecordingMode::Enum mode) {
    return mode == ZData::RecordingMode::Manual || mode == ZData::RecordingMode::PreStart;
}

// These two overloads let ChangeInclusion take lists of batches and lists of plain input numbers
// with the same loop.
unsigned InputOf(const ZData::ZInputBatchInfo &entry) {
    return entry.mInput;
}
unsigned InputOf(unsigned input) {
    return input;
}

} // namespace

ZDataBundlenD::ZDataBundlenD(ZData::IDataBundleOwner *owner)
    : ZDataBundle(owner) {}

// Raised here and not left to the core's destructor: while this body runs, overrides such as
// GetBundleInterface() still answer for this class, and afterwards they no longer do.
ZDataBundlenD::~ZDataBundlenD() {
    RaiseBundleDeletedEvent();
}

// Passes false for nonPreview, so the size asked for is not limited to rows that are not previews.
void ZDataBundlenD::CompleteAlignment() {
    QueueAndCompleteAlignment(GetMaxDataSizeOfAllInputs(false));
}

// ---- reading ----

unsigned ZDataBundlenD::GetNonPreviewDataSizeForInput(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetNonPreviewDataSize() : 0;
}

ZData::DataError::Enum ZDataBundlenD::GetCurrentDataValueForInput(unsigned input, ZDataValue &value) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetCurrentDataValue(value) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundlenD::GetCurrentDataValueForInput(unsigned input, ZStringValue &value) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetCurrentDataValue(value) : ZData::DataError::InputIndexInvalid;
}

// An input that is there for information only is never asked for its data set, and it answers
// false just like a missing input.
bool ZDataBundlenD::IsInputActivelyCollectingData(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    const ZData::IDataInfo *info = in && !in->IsInfoOnly() ? in->GetDataSetInfo() : nullptr;
    return info && info->GetFirstCollectionFlag();
}

bool ZDataBundlenD::IsInputActivelyReplayingData(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    const ZData::IDataInfo *info = in && !in->IsInfoOnly() ? in->GetDataSetInfo() : nullptr;
    return info && info->IsReplayActive();
}

bool ZDataBundlenD::InputHasPreviewData(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    const ZData::IDataInfo *info = in && !in->IsInfoOnly() ? in->GetDataSetInfo() : nullptr;
    return info && info->IsPreviewCollecting();
}

// The order of the tests matters: the first one is true only if the input exists, so the second
// can use the pointer without a test.
bool ZDataBundlenD::InputHasTargetedPreviewData(unsigned input, const ZDataToken &target) const {
    return InputHasPreviewData(input) && GetInput(input)->MatchesToken(target);
}

// The mode is tested before the input, so outside the preview modes even a wrong input number
// gives ValueNotFound and not InputIndexInvalid.
ZData::DataError::Enum ZDataBundlenD::GetCurrentPreviewValue(unsigned input, ZDataValue &value) const {
    const ZData::IRepository *repository = ZData::Repository();
    if (!repository || !PreviewsShown(repository->GetRecordingMode()))
        return ZData::DataError::ValueNotFound;
    const ZDataInput *in = GetInput(input);
    return in ? in->GetCurrentPreviewDataValue(value) : ZData::DataError::InputIndexInvalid;
}

// Cleared at once so that a failure leaves no old text behind. The numeric form does not touch its
// value on its early returns.
ZData::DataError::Enum ZDataBundlenD::GetCurrentPreviewValue(unsigned input, ZStringValue &value) const {
    value.SetEmpty();
    if (!PreviewsShown(GetRecordingMode()))
        return ZData::DataError::ValueNotFound;
    const ZDataInput *in = GetInput(input);
    return in ? in->GetCurrentPreviewDataValue(value) : ZData::DataError::InputIndexInvalid;
}

// ---- several inputs at once ----

template <class Entry, class Step>
ZData::DataError::Enum ZDataBundlenD::ChangeInclusion(const QList<Entry> &entries, Step step) {
    QVector<DataSetTransactionReversalRec> records;
    ZData::DataError::Enum result = ZData::DataError::NoError;
    // A missing input does not end the loop. For inputs 0, 9 and 1 with no input 9, both 0 and 1
    // are still changed, and the result is that of the last entry, input 1. An empty list gives
    // NoError.
    for (const Entry &entry : entries) {
        ZDataInput *input = GetInput(InputOf(entry));
        result = input ? step(*input, entry, records) : ZData::DataError::InputIndexInvalid;
    }
    // One transaction for the whole call, so that one reversal restores every input it touched.
    PushIncludeExcludeTransaction(records);
    return result;
}

ZData::DataError::Enum ZDataBundlenD::ExcludeDataForInputs(const QList<ZData::ZInputBatchInfo> &batches) {
    return ChangeInclusion(batches, [this](ZDataInput &input, const ZData::ZInputBatchInfo &entry,
                                           QVector<DataSetTransactionReversalRec> &records) {
        return ExcludeDataForInput(input, entry.mFirst, entry.mLast, records);
    });
}

ZData::DataError::Enum ZDataBundlenD::IncludeDataForInputs(const QList<ZData::ZInputBatchInfo> &batches) {
    return ChangeInclusion(batches, [this](ZDataInput &input, const ZData::ZInputBatchInfo &entry,
                                           QVector<DataSetTransactionReversalRec> &records) {
        return IncludeDataForInput(input, entry.mFirst, entry.mLast, records);
    });
}

// The lambda leaves the input number unnamed because the loop has already turned it into the
// input.
ZData::DataError::Enum ZDataBundlenD::ExcludeSelectedDataForInputs(const QList<unsigned> &inputs) {
    return ChangeInclusion(inputs, [this](ZDataInput &input, unsigned, QVector<DataSetTransactionReversalRec> &records) {
        return ExcludeSelectedDataForInput(input, records);
    });
}

ZData::DataError::Enum ZDataBundlenD::IncludeAllDataForInputs(const QList<unsigned> &inputs) {
    return ChangeInclusion(inputs, [this](ZDataInput &input, unsigned, QVector<DataSetTransactionReversalRec> &records) {
        return IncludeAllDataForInput(input, records);
    });
}

// Gathers the rows of the named inputs first and deletes them in one call, so that no input's rows
// change while the others are still being gathered. Unknown inputs are skipped, and with nothing
// to delete the answer is NoError.
ZData::DataError::Enum ZDataBundlenD::DeleteSelectedDataForInputs(const QList<unsigned> &inputs) {
    QList<ZData::ZInputBatchInfo> batch;
    for (unsigned input : inputs)
        if (ZDataInput *in = GetInput(input))
            PrepareBatchInfoListToDeleteSelectedDataForInput(in, batch, false);
    return batch.isEmpty() ? ZData::DataError::NoError : DeleteData(batch);
}

// Same two steps as for selected data, with the batches built from the excluded rows.
ZData::DataError::Enum ZDataBundlenD::DeleteExcludedDataForInputs(const QList<unsigned> &inputs) {
    QList<ZData::ZInputBatchInfo> batch;
    for (unsigned input : inputs)
        if (ZDataInput *in = GetInput(input))
            PrepareBatchInfoListToDeleteExcludedDataForInput(in, batch);
    return batch.isEmpty() ? ZData::DataError::NoError : DeleteData(batch);
}

// ---- selections ----

void ZDataBundlenD::UpdateSelection(unsigned input, ZSelection &selection, bool force) {
    // Done first because the core stores this very object and the owner should go with it.
    selection.SetOwningBundle(this);
    ZDataBundle::UpdateSelection(input, selection, force);
}

// With inputs 0 and 2 on the selection's data set and input 1 on another, the event is raised
// twice. It is not raised at all when no input matches or there is no repository.
void ZDataBundlenD::RaiseSelectionEvent(BundleSelectionEvent::Enum event, ZData::ZSelectionEventArgs &args) {
    ZData::IRepository *repository = ZData::Repository();
    if (!repository)
        return;
    // Kept as a copy, so the comparison stays the same whatever listeners do between turns.
    const ZDataToken token = args.GetSelection().GetDataToken();
    // The count is read each turn: a listener may remove inputs.
    for (unsigned input = 0; input < GetNumberOfInputs(); ++input)
        if (repository->CompareTokens(GetDataTokenForInput(input), token, SameData))
            ZDataBundle::RaiseSelectionEvent(event, args);
}
