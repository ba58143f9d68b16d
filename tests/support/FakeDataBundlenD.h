/*
 * Backs the n-input bundle interface with measurements the test supplies, while the rest of the
 * bundle's state is plain data the test sets by hand. AddDataInput makes a slot and Connect fills
 * it; reads go through Find to the slot's read access, while edits go through Edit, which looks up
 * the edit access again on each call. A change in a connected data set comes back through
 * OnDataChanged and the hand-over to RaiseDataChanged. Deletions and exclusions keep the
 * transaction ids of the latest call for reversal. An input number is a position in mInputs, so it
 * holds only until an earlier input is removed.
 */
#pragma once

#include "support/FakeDataBundlenDBase.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/threads/ZThreadHandOver.h"
#include "data/analysis/ZSelectionEventArgs.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/storage/IDataInfo.h"
#include "data/core/ZDataValue.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"
#include "data/storage/IDataEdit.h"
#include "data/storage/IDataRead.h"
#include "data/storage/ZDataChangedEventArgs.h"

#include <QDomElement>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <memory>

// An n-input bundle over real data sets of a repository, row i of an input being its data set's
// value i. Inputs are connected by the test (Connect), which raises the source-changed event as a
// bundle does; a data set's changes, wherever they happen, reach the bundle's listeners as
// data-changed events handed over to the GUI thread (at once when they happen there). Previews,
// tracking and collection are set by the test. Counts every value read, so a test can bound what
// a paint asks for.
class FakeDataBundlenD : public FakeDataBundlenDBase, public ZEventHandlerHost {
public:
    // One slot of the bundle. The measurement and read pointers are not owned, and the slot
    // unsubscribes through mRead when it is reconnected, removed or destroyed, so a connected data
    // set has to live at least that long.
    struct Input {
        ZData::IDataMeasurement *mMeasurement = nullptr;
        ZData::IDataRead *mRead = nullptr;
        // Edit takes the data set id from this token, so it has to change together with
        // mMeasurement, as Connect does.
        ZDataToken mToken = ZDataToken::EMPTY_TOKEN;
        ZNumberFormatter mFormatter;
        // Only answers IsInputUsingDefaultFormatter; text is made with mFormatter whatever this
        // flag says.
        bool mDefaultFormatter = true;
        bool mTracking = true;
        bool mCollecting = false;
        bool mReplaying = false;
        bool mFailReads = false;  // every read answers an error
        int mSourceType = -1;     // a source type to answer instead of the measurement's
        bool mRunTracked = false;
        ZStringValue mPreview;    // the live value, when set
        ZDataToken mPreviewTarget = ZDataToken::EMPTY_TOKEN;
    };

    FakeDataBundlenD() { mHandOver.Open(); }
    // The data sets hold delegates that point at this object, so each slot has to unsubscribe
    // before the object goes away.
    ~FakeDataBundlenD() override {
        for (Input &input : mInputs)
            Watch(input, false);
        // Closed after the unsubscribing, since a watched data set could still bring changes to
        // hand over.
        mHandOver.Close();
    }

    ExperimentUID GetBundleID() const override { return mID; }
    int GetBundleType() const override { return 2; }

    // Shows the measurement's data set in the input, as a connection does.
    void Connect(unsigned index, ZData::IDataMeasurement *measurement, const ExperimentUID &set) {
        // The slot has to exist already: an input that AddDataInput has not made is ignored, and
        // no event is raised.
        if (index >= unsigned(mInputs.size()))
            return;
        Input &input = mInputs[int(index)];
        // Taken before the slot is overwritten, because the event carries the old source beside
        // the new one.
        ZData::IDataSource *old = input.mMeasurement;
        // Has to run while mRead is still the old data set; after the next lines the old set could
        // no longer be unsubscribed and would keep reporting here.
        Watch(input, false);
        input.mMeasurement = measurement;
        // A null measurement disconnects the input. The read access may be null, and the slot then
        // has size 0 and its reads answer NoDataConnection.
        input.mRead = measurement ? measurement->GetData(set) : nullptr;
        input.mToken = measurement ? ZDataToken(measurement->GetDataSourceID(), set, measurement->GetDataSourceType(),
                                                ZData::UnitType::Enum(-1))
                                   : ZDataToken::EMPTY_TOKEN;
        input.mFormatter = measurement ? measurement->GetNumberFormatter() : ZNumberFormatter();
        Watch(input, true);
        ZData::ZInputDataSourceChangedEventArgs args(index, measurement, old);
        // Raised last, so a listener that reads the bundle back during the event already finds the
        // new measurement, token and formatter.
        InputDataSourceChanged.Raise(*this, args);
    }
    // Gives the test the slot itself, without a range check and without an event for what is
    // changed through it. The reference points into mInputs, so it must not be kept across
    // AddDataInput or RemoveDataInput.
    Input &At(unsigned input) { return mInputs[int(input)]; }
    // Raises the data event of rows first..last now, on the calling thread.
    void RaiseDataChanged(quint32 first, quint32 last) {
        // The action is fixed to an appended measurement value, so listeners see the same kind of
        // change for edits and deletions as for new rows.
        ZData::ZBundleDataChangedEventArgs args(first, last, first, 0, ZData::BundleDataChangeAction::MeasurementDataChanged,
                                                ZData::DataValueChangeAction::Appended, false);
        BundleDataChanged.Raise(*this, args);
    }

    // ---- reading ----
    unsigned GetNumberOfInputs() const override { return unsigned(mInputs.size()); }
    ZDataToken GetDataTokenForInput(unsigned input) const override {
        return Find(input) ? Find(input)->mToken : ZDataToken::EMPTY_TOKEN;
    }
    ZData::IDataInfo *GetInputDataInfo(unsigned input) const override {
        const Input *in = Find(input);
        return in && in->mRead ? in->mRead->GetDataInfo() : nullptr;
    }
    ZData::IDataMeasurement *GetDataMeasurementAccess(unsigned input) const override {
        const Input *in = Find(input);
        return in ? in->mMeasurement : nullptr;
    }
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override { return GetDataMeasurementAccess(input); }
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned, QString &unit) const override {
        unit.clear();
        return ZData::UnitType::None;
    }
    // An unknown or unconnected input has size 0 rather than an error, which is what makes
    // IsInputEmpty true for it.
    unsigned GetDataSizeForInput(unsigned input) const override {
        const Input *in = Find(input);
        return in && in->mRead ? in->mRead->GetDataSize() : 0;
    }
    // The longest input decides: sizes 3 and 5 give 5, so rows 3 and 4 are also asked of the
    // shorter input. A non-zero mSizeOverride wins over the data, which lets a test claim a huge
    // table without storing it. The bool makes no difference.
    unsigned GetMaxDataSizeOfAllInputs(bool) const override {
        if (mSizeOverride)
            return mSizeOverride;
        unsigned size = 0;
        for (unsigned i = 0; i < GetNumberOfInputs(); ++i)
            size = std::max(size, GetDataSizeForInput(i));
        return size;
    }
    // Rows line up by index alone, so the aligned size is simply the longest input's size.
    unsigned GetAlignedDataSize() const override { return GetMaxDataSizeOfAllInputs(false); }
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned index, ZStringValue &value) const override {
        // Counted before the input is checked, so reads that fail count too. The ZDataValue
        // overload below leaves the counter alone.
        ++mReads;
        const Input *in = Find(input);
        if (!in)
            return ZData::DataError::InputIndexInvalid;
        // mFailReads affects the reads but not the sizes, so a test can have rows that exist and
        // yet cannot be read.
        if (in->mFailReads || !in->mRead)
            return ZData::DataError::NoDataConnection;
        // Text measurements have no number to format, so their text is passed on as stored.
        if (in->mMeasurement && in->mMeasurement->GetDataType() == ZData::DataType::Text)
            return in->mRead->GetDataAtIndex(index, value);
        // The number is read first so that the text follows the slot's formatter, not the data
        // set's own text; a format set through SetNumberFormatterForInput shows on the next read.
        ZDataValue number;
        ZData::DataError::Enum error = in->mRead->GetDataAtIndex(index, number);
        if (error == ZData::DataError::NoError && number.GetKind() == ZData::DataValueKind::Number) {
            value = in->mFormatter.GetTextualRepresentation(number.GetNumber());
            // Clears the low byte, where the value kind sits, and puts Text there while the higher
            // flag bits stay. Number flags of 0x0302, for instance, become 0x0300 combined with
            // Text.
            value.SetFlags((number.GetFlags() & ~0xFFu) | ZData::DataValueKind::Text);
            return error;
        }
        // An empty cell is a successful read with an empty text. Its flags are taken over whole,
        // including the low byte, unlike those of a formatted number.
        if (error == ZData::DataError::NoError && number.IsEmpty()) {
            value.SetEmpty();
            value.SetFlags(number.GetFlags());
            return error;
        }
        // Reached on a read error, or for a value that is neither a number nor empty. The data set
        // is asked again for its own text, and the error of that second read is the answer.
        return in->mRead->GetDataAtIndex(index, value);
    }
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned row, ZDataValue &value) const override {
        const Input *in = Find(input);
        if (!in)
            return ZData::DataError::InputIndexInvalid;
        if (in->mFailReads || !in->mRead)
            return ZData::DataError::NoDataConnection;
        return in->mRead->GetDataAtIndex(row, value);
    }

    // ---- inputs ----
    unsigned AddDataInput(const ZDataToken &token) override {
        // The new slot has a token but no measurement, so it is empty and refuses edits until
        // Connect is called. The returned position is its input number.
        Input input;
        input.mToken = token;
        mInputs.append(input);
        return unsigned(mInputs.size() - 1);
    }
    void RemoveDataInput(unsigned input) override {
        if (input >= unsigned(mInputs.size()))
            return;
        // Unsubscribes while the slot still knows its data set; once the slot is gone, nothing
        // here could find the delegate's source again.
        Watch(mInputs[int(input)], false);
        // Later inputs move down by one: after removing input 1 of 0, 1 and 2, the former input 2
        // answers as input 1.
        mInputs.remove(int(input));
        // Records the number as it was at the time of the call, so removing input 1 twice gives 1,
        // 1 although two different inputs went.
        mRemoved << input;
    }
    bool IsInputEmpty(unsigned input) const override { return GetDataSizeForInput(input) == 0; }
    ZData::DataSourceType::Enum GetSourceTypeOfInput(unsigned input) const override {
        const Input *in = Find(input);
        // Negative means no override, so that 0 can itself be given as a source type.
        if (in && in->mSourceType >= 0)
            return ZData::DataSourceType::Enum(in->mSourceType);
        return in && in->mMeasurement ? in->mMeasurement->GetDataSourceType() : ZData::DataSourceType::Enum(0);
    }
    bool IsInputDataEditable(unsigned input) const override {
        const Input *in = Find(input);
        // Asks the measurement's own type, not GetSourceTypeOfInput, so an override in mSourceType
        // does not make an input editable or read-only.
        return in && in->mMeasurement && in->mMeasurement->GetDataSourceType() == ZData::DataSourceType::UserEnteredData &&
               Edit(input) != nullptr;
    }

    // ---- previews, tracking ----
    ZData::DataError::Enum GetCurrentPreviewValue(unsigned input, ZStringValue &value) const override {
        const Input *in = Find(input);
        if (!in)
            return ZData::DataError::InputIndexInvalid;
        // Written even when there is no preview, so the caller is not left with an earlier value
        // beside ValueNotFound.
        value = in->mPreview;
        return in->mPreview.IsEmpty() ? ZData::DataError::ValueNotFound : ZData::DataError::NoError;
    }
    bool InputHasPreviewData(unsigned input) const override {
        const Input *in = Find(input);
        return in && !in->mPreview.IsEmpty();
    }
    bool InputHasTargetedPreviewData(unsigned input, const ZDataToken &target) const override {
        const Input *in = Find(input);
        // Only the data source ids are compared; a target that names another data set of the same
        // source still matches.
        return in && !in->mPreview.IsEmpty() && in->mPreviewTarget.GetDataSourceID() == target.GetDataSourceID();
    }
    bool IsInputTrackingDataSets(unsigned input) const override { return Find(input) && Find(input)->mTracking; }
    // Locking means tracking off. Neither this nor the unlocking raises an event; a test sees the
    // effect through IsInputTrackingDataSets.
    void LockInputDataSetTracking(unsigned input) override {
        if (input < unsigned(mInputs.size()))
            mInputs[int(input)].mTracking = false;
    }
    void UnlockInputDataSetTracking(unsigned input) override {
        if (input < unsigned(mInputs.size()))
            mInputs[int(input)].mTracking = true;
    }
    bool IsInputActivelyCollectingData(unsigned input) const override {
        return Find(input) && Find(input)->mCollecting;
    }
    bool IsInputActivelyReplayingData(unsigned input) const override { return Find(input) && Find(input)->mReplaying; }

    // ---- formats ----
    void SetNumberFormatterForInput(unsigned input, const ZNumberFormatter &formatter) override {
        if (input >= unsigned(mInputs.size()))
            return;
        mInputs[int(input)].mFormatter = formatter;
        mInputs[int(input)].mDefaultFormatter = false;
    }
    ZNumberFormatter GetCurrentNumberFormatterForInput(unsigned input) const override {
        return Find(input) ? Find(input)->mFormatter : ZNumberFormatter();
    }
    void SetDefaultNumberFormatterForInput(unsigned input) override {
        if (input >= unsigned(mInputs.size()))
            return;
        Input &in = mInputs[int(input)];
        // Asks the measurement again instead of restoring a remembered copy, so a format changed
        // there since the connection is picked up.
        in.mFormatter = in.mMeasurement ? in.mMeasurement->GetNumberFormatter() : ZNumberFormatter();
        in.mDefaultFormatter = true;
    }
    bool IsInputUsingDefaultFormatter(unsigned input) const override {
        return Find(input) && Find(input)->mDefaultFormatter;
    }
    void SaveInputContext(unsigned input, QDomElement &element) const override {
        // Stores just the input number, which lets a test follow where a saved context ends up. An
        // element saved for input 2 and restored into input 0 adds the pair (0, "2") to mRestored.
        element.setAttribute(QStringLiteral("Input"), input);
    }
    void RestoreInputContext(unsigned input, QDomElement &element) override {
        mRestored << qMakePair(input, element.attribute(QStringLiteral("Input")));
    }

    // ---- edits, through the data set's edit access ----
    ZData::DataError::Enum SetDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &x,
                                                  const ZStringValue &value) override {
        // Edit access alone decides here; IsInputDataEditable is not consulted, so a caller has to
        // ask it first if it matters. The other edits below work the same way.
        ZData::IDataEdit *edit = Edit(input);
        return edit ? edit->SetDataAtIndex(index, x, value) : ZData::DataError::DataIsReadOnly;
    }
    ZData::DataError::Enum ClearDataRangeAtIndexForInput(unsigned input, unsigned first, unsigned last) override {
        ZData::IDataEdit *edit = Edit(input);
        return edit ? edit->ClearDataRangeAtIndex(first, last) : ZData::DataError::DataIsReadOnly;
    }
    ZData::DataError::Enum InsertDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &x,
                                                     const ZStringValue &value) override {
        ZData::IDataEdit *edit = Edit(input);
        return edit ? edit->InsertDataAtIndex(index, x, value) : ZData::DataError::DataIsReadOnly;
    }
    ZData::DataError::Enum DeleteDataRangeAtIndexForInput(unsigned input, unsigned first, unsigned last) override {
        ZData::IDataEdit *edit = Edit(input);
        // The transaction id is dropped on return, so ReverseLastDeleteData cannot bring this
        // deletion back; only those made through DeleteData are kept.
        ExperimentUID transaction;
        return edit ? edit->DeleteDataRange(transaction, first, last, false) : ZData::DataError::DataIsReadOnly;
    }
    ZData::DataError::Enum DeleteData(const QList<ZData::ZInputBatchInfo> &batches) override {
        mLastDeletion.clear();
        // Each batch is its own transaction. One that fails or has no edit access is passed over
        // and the rest still run, and the call answers NoError either way, so a test has to check
        // the data itself.
        for (const ZData::ZInputBatchInfo &batch : batches) {
            ZData::IDataEdit *edit = Edit(batch.mInput);
            ExperimentUID transaction;
            if (edit && edit->DeleteDataRange(transaction, batch.mFirst, batch.mLast, true) == ZData::DataError::NoError)
                mLastDeletion.append(qMakePair(batch.mInput, transaction));
        }
        // Kept as asked for, including batches that failed, and replaced by the next call, unlike
        // the call lists, which grow.
        mDeletedBatches = batches;
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum ReverseLastDeleteData() override {
        // Newest first, so each recovery finds the data as its deletion left it: batches A then B
        // come back as B then A. Inputs are found by number, so they have to keep their numbers
        // and connections until then. The list is cleared afterwards, so a second call does
        // nothing.
        for (int i = mLastDeletion.size() - 1; i >= 0; --i)
            if (ZData::IDataEdit *edit = Edit(mLastDeletion[i].first))
                edit->RecoverDeletedDataBlock(mLastDeletion[i].second);
        mLastDeletion.clear();
        return ZData::DataError::NoError;
    }
    // ---- connections: recorded; run tracking as the test sets it ----
    void ChangeInputDataConnection(unsigned input, const ExperimentUID &set) override {
        // The slot keeps its old data set; a test that wants the new one shown has to call Connect
        // itself.
        mConnections.append(qMakePair(input, set));
    }
    bool IsInputARunTrackedMeasurement(unsigned input) const override {
        return Find(input) && Find(input)->mRunTracked;
    }

    // ---- exclusion: one call, one transaction over the data sets it touches ----
    ZData::DataError::Enum ExcludeDataForInputs(const QList<ZData::ZInputBatchInfo> &batches) override {
        // The batches are recorded as passed in, before any is tried, and the answer is NoError
        // even when a data set refuses its part.
        mExcludeCalls.append(batches);
        ChangeExclusion(batches, true);
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum IncludeDataForInputs(const QList<ZData::ZInputBatchInfo> &batches) override {
        mIncludeCalls.append(batches);
        ChangeExclusion(batches, false);
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum ExcludeSelectedDataForInputs(const QList<unsigned> &inputs) override {
        // Goes straight to ChangeExclusion and leaves mExcludeCalls alone, so a test can tell
        // which of the two operations was used.
        mExcludeSelectedCalls.append(inputs);
        QList<ZData::ZInputBatchInfo> batches;
        for (unsigned input : inputs) {
            for (const ZSelection &selection : GetSelectionList(input)) {
                unsigned first = 0, last = 0;
                selection.GetOrderedIndexRange(first, last);
                // A selection without a full index range adds no batch. Overlapping selections are
                // not merged; each gives its own transaction.
                if (first != ZSelection::NoIndex && last != ZSelection::NoIndex)
                    batches.append(ZData::ZInputBatchInfo(input, first, last, true));
            }
        }
        ChangeExclusion(batches, true);
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum IncludeAllDataForInputs(const QList<unsigned> &inputs) override {
        mIncludeAllCalls.append(inputs);
        // Inputs without data are left out, because the last row is size - 1 and an unsigned 0
        // would wrap to 4294967295. A size of 5 gives the batch 0 to 4.
        QList<ZData::ZInputBatchInfo> batches;
        for (unsigned input : inputs)
            if (GetDataSizeForInput(input) > 0)
                batches.append(ZData::ZInputBatchInfo(input, 0, GetDataSizeForInput(input) - 1, true));
        ChangeExclusion(batches, false);
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum ReverseLastIncludeExcludeTransaction() override {
        // Undoes the latest exclude or include call, whichever came last, as both fill the same
        // list. It goes newest first and can be done once, since the list is then cleared.
        for (int i = mLastExclusion.size() - 1; i >= 0; --i)
            if (ZData::IDataEdit *edit = Edit(mLastExclusion[i].first))
                edit->ReverseIncludeExcludeTransaction(mLastExclusion[i].second);
        mLastExclusion.clear();
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum DeleteSelectedDataForInputs(const QList<unsigned> &inputs) override {
        // Only recorded: no row is deleted, so a test checks the request and not the data. The
        // same holds for the excluded rows below.
        mDeleteSelectedCalls.append(inputs);
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum DeleteExcludedDataForInputs(const QList<unsigned> &inputs) override {
        mDeleteExcludedCalls.append(inputs);
        return ZData::DataError::NoError;
    }
    bool HasExcludedDataInRangeForInput(unsigned input, unsigned first, unsigned last) const override {
        const Input *in = Find(input);
        return in && in->mRead && in->mRead->GetDataInfo() &&
               in->mRead->GetDataInfo()->HasExcludedDataInRange(first, last);
    }
    // Not the opposite of the method above: without read access or data info both answer false.
    bool HasNonExcludedDataInRangeForInput(unsigned input, unsigned first, unsigned last) const override {
        const Input *in = Find(input);
        return in && in->mRead && in->mRead->GetDataInfo() &&
               in->mRead->GetDataInfo()->HasNonExcludedDataInRange(first, last);
    }
    bool InputHasExcludedData(unsigned input) const override {
        const Input *in = Find(input);
        return in && in->mRead && in->mRead->GetDataInfo() && in->mRead->GetDataInfo()->HasExcludedData();
    }

    // ---- selections, kept per input and announced as a bundle does ----
    QVector<ZSelection> GetSelectionList(unsigned input) const override { return mSelections.value(input); }
    ZSelection AddSelection(unsigned input, unsigned first, unsigned last) override {
        // The selection takes the token the input has now; connecting the input to another set
        // later does not change it.
        ZSelection selection(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), GetDataTokenForInput(input));
        selection.SetIndexRange(first, last);
        // Stored before the event, so a listener that asks for the selection list finds the new
        // one in it.
        mSelections[input].append(selection);
        ZData::ZSelectionEventArgs args(selection, ZSelection());
        SelectionAdded.Raise(*this, args);
        return selection;
    }
    void UpdateSelection(unsigned input, ZSelection &selection, bool) override {
        // Matched by selection id; an id this input does not hold changes nothing and raises
        // nothing.
        for (ZSelection &kept : mSelections[input]) {
            if (kept.GetSelectionID() != selection.GetSelectionID())
                continue;
            // Copied before the overwrite, as the event carries both the old and the new state.
            const ZSelection previous = kept;
            kept = selection;
            ZData::ZSelectionUpdatedEventArgs args(selection, previous, ZSelectionResult());
            SelectionUpdated.Raise(*this, args);
            // Leaves at once after the event, because a listener may have changed the list the
            // loop is walking.
            return;
        }
    }
    void DeleteSelection(unsigned input, const ExperimentUID &id) override {
        QVector<ZSelection> &list = mSelections[input];
        for (int i = 0; i < list.size(); ++i) {
            if (list[i].GetSelectionID() != id)
                continue;
            // Taken out of the list before the event, so listeners already see the list without
            // it; the copy keeps the removed selection usable for the event.
            const ZSelection removed = list.takeAt(i);
            ZData::ZSelectionEventArgs args(removed, removed);
            SelectionDeleted.Raise(*this, args);
            return;
        }
    }
    // Tests the list and not the key, as updating or deleting in an input without selections
    // leaves an empty list behind.
    bool IsInputUsingSelections(unsigned input) const override { return !mSelections.value(input).isEmpty(); }

    void PauseAlignment() override { ++mPauses; }
    // Counts only the resumes that ask for a realignment, so mPauses and mResumes can differ even
    // when the calls are paired.
    void ResumeAlignment(bool realign) override { mResumes += realign ? 1 : 0; }

    // The rest of the bundle's set-up calls do nothing here.
    void DisableBundleStatistics() override {}
    void SetAlignmentMode(ZData::ZAlignmentMode::Enum) override {}
    void SetAlignmentOption(int) override {}
    void SetGenericTokenMode(int) override {}
    void SetLockAllInputs(bool) override {}
    void BeginBatchAdd() override {}
    void EndBatchAdd() override {}
    void CompleteAlignment() override {}
    bool ProcessAdapterToken(unsigned, const ZAdapterToken &) override { return false; }

    // Mutable because reading is const, and atomic so that reads from several threads are counted
    // without loss.
    mutable std::atomic<quint64> mReads{0};
    unsigned mSizeOverride = 0;  // a size to answer instead of the data sets' (0: theirs)
    QList<unsigned> mRemoved;
    QList<QPair<unsigned, QString>> mRestored;
    QList<ZData::ZInputBatchInfo> mDeletedBatches;
    // One entry per call, in call order, so the length of the list is the number of calls.
    QList<QList<ZData::ZInputBatchInfo>> mExcludeCalls;
    QList<QList<ZData::ZInputBatchInfo>> mIncludeCalls;
    QList<QList<unsigned>> mExcludeSelectedCalls;
    QList<QList<unsigned>> mIncludeAllCalls;
    QList<QList<unsigned>> mDeleteSelectedCalls;
    QList<QList<unsigned>> mDeleteExcludedCalls;
    QHash<unsigned, QVector<ZSelection>> mSelections;
    QList<QPair<unsigned, ExperimentUID>> mConnections;
    int mPauses = 0;
    int mResumes = 0;

private:
    using ChangedDelegate =
        ZTwoArgDelegate<FakeDataBundlenD, FakeDataBundlenD, ZData::IDataRead &, ZData::ZDataChangedEventArgs &>;

    // The range check of the reads: null for an unknown input, which each caller turns into its
    // own answer. The pointer is good only until mInputs changes.
    const Input *Find(unsigned input) const { return input < unsigned(mInputs.size()) ? &mInputs[int(input)] : nullptr; }
    // Null when the input is unknown, not connected, or its measurement gives no edit access for
    // the token's data set; the edits then answer DataIsReadOnly or pass over the batch.
    ZData::IDataEdit *Edit(unsigned input) const {
        const Input *in = Find(input);
        return in && in->mMeasurement ? in->mMeasurement->GetDataEdit(in->mToken.GetDataSetID()) : nullptr;
    }
    void Watch(Input &input, bool on) {
        // Lets Connect, RemoveDataInput and the destructor call this for slots that were never
        // connected.
        if (!input.mRead)
            return;
        if (on)
            input.mRead->DataChanged.AddDelegate(ChangedDelegate(this, &FakeDataBundlenD::OnDataChanged));
        else
            input.mRead->DataChanged.RemoveDelegate(ChangedDelegate(this, &FakeDataBundlenD::OnDataChanged));
    }
    // May come from the thread that writes the set: the event is raised on the GUI thread.
    void OnDataChanged(ZData::IDataRead &, ZData::ZDataChangedEventArgs &args) {
        // The indexes are copied out because the event arguments are a reference and the
        // handed-over call may run after the event has ended. Which input changed is not passed
        // on.
        const quint32 first = args.GetBeginIndex();
        const quint32 last = args.GetEndIndex();
        mHandOver.Run([this, first, last] { RaiseDataChanged(first, last); });
    }

    void ChangeExclusion(const QList<ZData::ZInputBatchInfo> &batches, bool exclude) {
        // Cleared first, so only the latest call can be reversed; if all its batches fail, there
        // is nothing to reverse, not even the call before it.
        mLastExclusion.clear();
        for (const ZData::ZInputBatchInfo &batch : batches) {
            ZData::IDataEdit *edit = Edit(batch.mInput);
            ExperimentUID transaction;
            // Missing edit access counts as a read-only result, so such a batch leaves no
            // transaction behind and the reversal never meets it.
            const ZData::DataError::Enum result = !edit ? ZData::DataError::DataIsReadOnly
                                                  : exclude ? edit->ExcludeDataRange(transaction, batch.mFirst, batch.mLast)
                                                            : edit->IncludeDataRange(transaction, batch.mFirst, batch.mLast);
            if (result == ZData::DataError::NoError)
                mLastExclusion.append(qMakePair(batch.mInput, transaction));
        }
    }

    ExperimentUID mID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    QVector<Input> mInputs;
    QList<QPair<unsigned, ExperimentUID>> mLastDeletion;
    QList<QPair<unsigned, ExperimentUID>> mLastExclusion;
    // Declared last and so destroyed first, while the members a handed-over call uses still exist.
    ZThreadHandOver mHandOver;  // to the GUI thread; what is queued dies with it
};
