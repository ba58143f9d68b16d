/*
 * Converts units for a data input, manages the error attached to its values and runs its
 * statistics. Error settings are copied from the data source and, once subscribed, follow its
 * defaults until an error value or token is set here. Each side, minimum or maximum, can instead
 * read its errors row by row from a second ZDataInput, created on demand and without an owner.
 * Statistics live in a ZDataStats object made on first need, and its completion handler adjusts
 * the report before mOwner sees it. KillStats and DeleteStats must not be called while this thread
 * holds the write lock.
 */
#include "data/bundles/ZDataInput.h"

#include "data/analysis/ZDataStats.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataStatsEventArgs.h"
#include "data/core/ZStatisticsInfo.h"
#include "data/core/ZUnitManager.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/ZDataSourceEventArgs.h"
#include "data/storage/IDataInfo.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"

#include <cmath>

namespace {

using Which = ZData::ErrorUncertaintyValue::Enum;
using ErrorType = ZData::ErrorUncertaintyType::Enum;
using StatsDelegate = ZTwoArgDelegate<ZDataInput, ZDataAdapter, ZData::IDataRead &, ZData::ZDataStatsEventArgs &>;
using ErrorDefaultsDelegate =
    ZTwoArgDelegate<ZDataInput, ZDataInput, ZData::IDataSource &, ZData::ZErrorChangedEventArgs &>;

// Which has values that are neither side. Slot would file those under the minimum, so code that
// takes a side from its caller tests it here first.
bool IsSide(Which which) {
    return which == ZData::ErrorUncertaintyValue::Maximum || which == ZData::ErrorUncertaintyValue::Minimum;
}

// Tells whether a type has its own pair of numbers in mErrorValues. The test is a range, so it
// depends on the order in which the enum declares its values.
bool IsStoredType(ErrorType type) {
    return type >= ZData::ErrorUncertaintyType::DefaultAccuracy && type <= ZData::ErrorUncertaintyType::FixedValue2;
}

// Minimum 0, maximum 0, minimum 1, maximum 1, minimum 2, maximum 2.
int Slot(ErrorType type, Which which) {
    // Type 2 with Maximum gives 2 * 2 + 1 = 5, the last of the six slots; type 1 with Minimum
    // gives 2.
    return int(type) * 2 + (which == ZData::ErrorUncertaintyValue::Maximum ? 1 : 0);
}

// A value counts only if it is present, real and a number, and if no flag bit above the lowest 28
// is set.
bool IsUsable(const ZDataValue &value) {
    return !value.IsEmpty() && !value.IsImaginary() && !std::isnan(value.GetNumber()) &&
           value.GetFlags() <= 0x0FFFFFFFu;
}

// An error is a size, not a position: converted as a difference, so that units with an offset
// (degrees Celsius to Fahrenheit) scale it without shifting it.
double BaseToDefault(const ZData::IDataSource &source, double size) {
    // With equal units there is nothing to convert, and NaN is handed back as it is.
    if (source.GetBaseUnit() == source.GetDefaultUnit() || std::isnan(size))
        return size;
    ZUnitConverter converter;
    converter.SetInUnit(source.GetBaseUnit());
    converter.SetOutUnit(source.GetDefaultUnit());
    // Zero goes through the same conversion to find the offset. A size of 10 from Celsius to
    // Fahrenheit gives 50 for the value and 32 for zero, so the result is 18.
    ZDataValue value(size), zero(0.0);
    converter.ConvertDataValueOut(value);
    converter.ConvertDataValueOut(zero);
    // An empty result on either side means no difference can be formed; NaN tells the caller so,
    // where 0 would read as "no error".
    if (value.IsEmpty() || zero.IsEmpty())
        return ZDoubleHelper::Nan;
    return value.GetNumber() - zero.GetNumber();
}

} // namespace

// ---- units ----

ZDataValue ZDataInput::UnitConvertDataOut(ZDataValue &value) const {
    // The read lock keeps the conversion settings from changing under the call. Callers on several
    // threads may hold it together.
    ZReadLocker lock(mLock);
    ConvertSourceOut(value);
    return value;
}

// Converts the caller's value in place and also returns it. Without a unit converter the value
// comes back unchanged.
ZDataValue ZDataInput::UnitConvertDataIn(ZDataValue &value) const {
    ZReadLocker lock(mLock);
    if (mUnitConverter)
        mUnitConverter->ConvertDataValueIn(value);
    return value;
}

// ---- error uncertainty ----

void ZDataInput::NotifyErrorOptions(bool valuesChanged, Which which, double value) {
    // Error inputs are created without an owner, so changes to their own settings are announced to
    // nobody.
    if (!mOwner)
        return;
    // The event carries the current visibility and type from the members, so callers must update
    // those before they call this.
    ZData::ZErrorOptionsChangedEventArgs args(static_cast<unsigned>(mIndex), mErrorVisible, valuesChanged, which,
                                              value, mErrorType);
    mOwner->NotifyErrorOptionsChanged(*this, args);
}

void ZDataInput::SubscribeToErrorDefaults(bool subscribe) {
    if (!mSource)
        return;
    // Adding and removing use the same pair of object and method, so the removal names exactly the
    // handler that was added.
    const ErrorDefaultsDelegate delegate(this, &ZDataInput::OnDefaultErrorChanged);
    if (subscribe)
        mSource->DefaultErrorChangedEvent.AddDelegate(delegate);
    else
        mSource->DefaultErrorChangedEvent.RemoveDelegate(delegate);
}

// Copies type, numbers and tokens from the source and makes sure both error inputs exist. Unlike
// UpdateUncertaintyFromDataSource, it neither connects those inputs to data, nor touches
// mUsesDefaultErrorSettings, nor notifies the owner.
void ZDataInput::InitializeUncertainty() {
    if (!mSource)
        return;
    mErrorType = mSource->GetErrorUncertaintyType();
    for (int type = 0; type < 3; ++type)
        mErrorValues[Slot(ErrorType(type), ZData::ErrorUncertaintyValue::Minimum)] =
            mSource->GetMinimumErrorUncertainty(ErrorType(type));
    mMinimumErrorToken = mSource->GetMinimumErrorUncertaintyDataToken();
    InitializeUncertaintyInput(ZData::ErrorUncertaintyValue::Minimum);
    for (int type = 0; type < 3; ++type)
        mErrorValues[Slot(ErrorType(type), ZData::ErrorUncertaintyValue::Maximum)] =
            mSource->GetMaximumErrorUncertainty(ErrorType(type));
    mMaximumErrorToken = mSource->GetMaximumErrorUncertaintyDataToken();
    InitializeUncertaintyInput(ZData::ErrorUncertaintyValue::Maximum);
}

void ZDataInput::UpdateUncertaintyFromDataSource() {
    if (mSource) {
        mErrorType = mSource->GetErrorUncertaintyType();
        for (int type = 0; type < 3; ++type) {
            mErrorValues[Slot(ErrorType(type), ZData::ErrorUncertaintyValue::Minimum)] =
                mSource->GetMinimumErrorUncertainty(ErrorType(type));
            mErrorValues[Slot(ErrorType(type), ZData::ErrorUncertaintyValue::Maximum)] =
                mSource->GetMaximumErrorUncertainty(ErrorType(type));
        }
        mMinimumErrorToken = mSource->GetMinimumErrorUncertaintyDataToken();
        mMaximumErrorToken = mSource->GetMaximumErrorUncertaintyDataToken();
        // Only this type reads errors from other data, so only here do the error inputs have to be
        // connected to the tokens just copied.
        if (mErrorType == ZData::ErrorUncertaintyType::DataSourceValues)
            ReconnectToErrorInputs();
    }
    // Must come after the reconnect: SetErrorUncertaintyDataToken clears this flag, and with it
    // cleared OnDefaultErrorChanged would ignore the next change of the source's defaults.
    mUsesDefaultErrorSettings = true;
    NotifyErrorOptions(false, ZData::ErrorUncertaintyValue::Maximum, 0.0);
}

// Creates the error input for one side if it is not there yet, as a copy of this input's adapter
// chain and unit converter, so that error rows pass through the same steps as the data rows.
void ZDataInput::InitializeUncertaintyInput(const Which &which) {
    if (!IsSide(which))
        return;
    std::unique_ptr<ZDataInput> &slot =
        which == ZData::ErrorUncertaintyValue::Maximum ? mMaximumErrorInput : mMinimumErrorInput;
    if (slot)
        return; // its chain was copied when it was made, and AddUpstreamAdapter keeps it current
    // No owner: an error input's data events are not the bundle's input 0's.
    slot = std::make_unique<ZDataInput>(nullptr);
    slot->SetInputIndex(0);
    slot->SetDataSetTrackingMode(TrackingLocked);
    // Held for both the walk along the chain and the read of mUnitConverter, so the copy reflects
    // a single state of this input.
    ZReadLocker lock(mLock);
    for (ZDataAdapter *adapter = GetUpstreamAdapter(); adapter; adapter = adapter->GetUpstreamAdapter()) {
        // The unit shown travels as the converter below, which the error input keeps in its chain.
        if (adapter->GetAdapterType() != ZData::DataAdapterType::UnitConverter)
            slot->AddUpstreamAdapter(adapter->CopyAdapter());
    }
    if (mUnitConverter)
        slot->SetUnitConverter(*mUnitConverter);
}

// Creates the input on first use, so for a real side the result is not null; any other value gives
// null. This object keeps ownership of what it returns.
ZDataInput *ZDataInput::GetErrorInput(Which which) {
    if (!IsSide(which))
        return nullptr;
    InitializeUncertaintyInput(which);
    return which == ZData::ErrorUncertaintyValue::Maximum ? mMaximumErrorInput.get() : mMinimumErrorInput.get();
}

// Sends the stored tokens through the setter again, which connects each error input and asks the
// owner for a data set where a token has none. Both calls clear mUsesDefaultErrorSettings, so a
// caller that follows the defaults must set it again.
void ZDataInput::ReconnectToErrorInputs() {
    const ZDataToken maximum = mMaximumErrorToken;
    SetErrorUncertaintyDataToken(maximum, ZData::ErrorUncertaintyValue::Maximum);
    const ZDataToken minimum = mMinimumErrorToken;
    SetErrorUncertaintyDataToken(minimum, ZData::ErrorUncertaintyValue::Minimum);
}

void ZDataInput::SetErrorUncertaintyDataToken(ZDataToken token, Which which) {
    if (!IsSide(which))
        return;
    ZData::IRepository *repository = ZData::Repository();
    // Without a repository the source is null and is passed on to ConnectToData as such.
    ZData::IDataSource *source = repository ? repository->GetDataSource(token.GetDataSourceID()) : nullptr;
    ZDataToken &stored = which == ZData::ErrorUncertaintyValue::Maximum ? mMaximumErrorToken : mMinimumErrorToken;
    const ZDataToken old = stored;
    stored = token;
    if (ZDataInput *errorInput = GetErrorInput(which)) {
        // A token may name a source but no data set. The owner then chooses the set, and the
        // completed token replaces the one stored just above.
        if (token.GetDataSetID() == ZData::NullSetID && mOwner) {
            token.SetDataSetID(mOwner->GetDataSetForErrorInput(static_cast<unsigned>(mIndex), which, token));
            stored = token;
        }
        errorInput->ConnectToData(source, token.GetDataSetID(), false);
        mUsesDefaultErrorSettings = false;
    }
    // The comparison uses the completed token. Setting an unchanged token therefore sends no
    // event, but a stored token without a set that the owner has now completed differs from the
    // old one and does.
    if (token == old)
        return;
    NotifyErrorOptions(true, which, 0.0);
}

ZDataToken ZDataInput::GetErrorUncertaintyDataToken(Which which) const {
    if (which == ZData::ErrorUncertaintyValue::Minimum)
        return mMinimumErrorToken;
    if (which == ZData::ErrorUncertaintyValue::Maximum)
        return mMaximumErrorToken;
    return ZDataToken();
}

void ZDataInput::RemoveAdapterForErrorInputs(ZData::DataAdapterType::Enum type) {
    for (ZDataInput *errorInput : {mMaximumErrorInput.get(), mMinimumErrorInput.get()}) {
        if (!errorInput)
            continue;
        ZDataAdapter *found = nullptr;
        // The search stops at the first match, so a call removes at most one adapter per error
        // input, and the deletion happens only after the walk along the chain has ended.
        for (ZDataAdapter *a = errorInput->GetUpstreamAdapter(); a && !found; a = a->GetUpstreamAdapter())
            if (a->GetAdapterType() == type)
                found = a;
        if (found && found->CanBeRemoved())
            errorInput->DeleteUpstreamAdapter(found);
    }
}

// Only the connections are dropped. The error inputs and their tokens stay, so
// ReconnectToErrorInputs can restore the link later.
void ZDataInput::DisconnectErrorInputs() {
    for (ZDataInput *errorInput : {mMaximumErrorInput.get(), mMinimumErrorInput.get()}) {
        if (!errorInput)
            continue;
        errorInput->DisconnectFromData();
        errorInput->DisconnectFromDataSource(false);
    }
}

void ZDataInput::SetErrorInputUnit(ZData::UnitType::Enum unit) {
    for (ZDataInput *errorInput : {mMinimumErrorInput.get(), mMaximumErrorInput.get()}) {
        if (!errorInput || !errorInput->HasUnitConverter())
            continue;
        // An error input may measure something else than the new unit does; a length, for example,
        // is not switched to degrees and keeps its present unit.
        if (!ZUnitManager::UnitsAreConvertable(unit, errorInput->GetCurrentUnit()))
            continue;
        // The change is made on a copy and handed back through SetUnitConverter, so the input
        // learns of the new converter as a whole.
        ZUnitConverter converter = errorInput->GetUnitConverter();
        if (converter.GetOutUnit() == unit)
            continue;
        converter.SetOutUnit(unit);
        errorInput->SetUnitConverter(converter);
    }
}

double ZDataInput::GetErrorUncertainty(Which which) const {
    // The default accuracy is read from the source at each call, not from mErrorValues, and holds
    // for whatever side is asked. Without a source the stored number is used instead.
    if (mSource && mErrorType == ZData::ErrorUncertaintyType::DefaultAccuracy)
        return BaseToDefault(*mSource, mSource->GetDefaultAccuracy());
    // Types without a stored number give 0 here; errors that come from other data are read row by
    // row in GetErrorValueAtIndex.
    if (!IsSide(which) || !IsStoredType(mErrorType))
        return 0.0;
    return mErrorValues[Slot(mErrorType, which)];
}

// Writes to the slot of the current type only, so the type has to be chosen before the value.
// Numbers of the other types are left alone.
void ZDataInput::SetErrorUncertainty(Which which, double value) {
    double old = 0.0;
    if (IsSide(which) && IsStoredType(mErrorType)) {
        double &stored = mErrorValues[Slot(mErrorType, which)];
        old = stored;
        stored = value;
    }
    // From here on a change of the source's defaults no longer overwrites the settings of this
    // input.
    mUsesDefaultErrorSettings = false;
    // NaN on either side counts as a change, even when NaN replaces NaN.
    if (value != old || std::isnan(value) || std::isnan(old))
        NotifyErrorOptions(true, which, value);
}

// Returns the size of the error for one row, never negative. NaN means that a row the result
// depends on could not be read or is not usable.
double ZDataInput::GetErrorValueAtIndex(unsigned index, Which which) {
    if (mErrorType == ZData::ErrorUncertaintyType::DataSourceValues) {
        // Takes the members directly instead of GetErrorInput, so reading a row creates no input
        // as a side effect; a missing one gives NaN.
        ZDataInput *errorInput = which == ZData::ErrorUncertaintyValue::Maximum   ? mMaximumErrorInput.get()
                                 : which == ZData::ErrorUncertaintyValue::Minimum ? mMinimumErrorInput.get()
                                                                                  : nullptr;
        ZDataValue value;
        if (!errorInput || errorInput->GetDataAtIndex(index, value) != ZData::DataError::NoError || !IsUsable(value))
            return ZDoubleHelper::Nan;
        return std::fabs(value.GetNumber());
    }
    double error = IsSide(which) ? GetErrorUncertainty(which) : 0.0;
    // For this type the stored number is a percentage of the row's value: 5 with a value of -200
    // gives 5 * 200 * 0.01 = 10.
    if (mErrorType == ZData::ErrorUncertaintyType::FixedValue1) {
        ZDataValue value;
        if (GetDataAtIndex(index, value) != ZData::DataError::NoError || !IsUsable(value))
            return ZDoubleHelper::Nan;
        error *= std::fabs(value.GetNumber()) * 0.01;
    }
    return std::fabs(error);
}

// Gives the source's own default in its default unit, whatever has been set on this input. No
// source gives 0, and a value that is neither side gives NaN.
double ZDataInput::GetDefaultErrorUncertainty(ErrorType type, Which which) const {
    if (!mSource)
        return 0.0;
    if (which == ZData::ErrorUncertaintyValue::Maximum)
        return BaseToDefault(*mSource, mSource->GetMaximumErrorUncertainty(type));
    if (which == ZData::ErrorUncertaintyValue::Minimum)
        return BaseToDefault(*mSource, mSource->GetMinimumErrorUncertainty(type));
    return ZDoubleHelper::Nan;
}

ZDataToken ZDataInput::GetDefaultErrorUncertaintyDataToken(Which which) const {
    if (!mSource)
        return ZDataToken();
    // Every value other than Maximum gets the minimum's token, whereas
    // GetErrorUncertaintyDataToken answers such a value with a default-constructed one.
    return which == ZData::ErrorUncertaintyValue::Maximum ? mSource->GetMaximumErrorUncertaintyDataToken()
                                                          : mSource->GetMinimumErrorUncertaintyDataToken();
}

ErrorType ZDataInput::GetDefaultErrorUncertaintyType() const {
    return mSource ? mSource->GetErrorUncertaintyType() : mErrorType;
}

// Returns false only for a type out of range; choosing the current type again succeeds without an
// event. The numbers stored for each type are kept, so switching back finds them again.
bool ZDataInput::SetErrorUncertaintyType(ErrorType type) {
    if (type < ZData::ErrorUncertaintyType::DefaultAccuracy || type > ZData::ErrorUncertaintyType::DataSourceValues)
        return false;
    if (type == mErrorType)
        return true;
    mErrorType = type;
    NotifyErrorOptions(true, ZData::ErrorUncertaintyValue::Maximum, 0.0);
    return true;
}

void ZDataInput::SetErrorVisibility(bool visible) {
    if (visible == mErrorVisible)
        return;
    mErrorVisible = visible;
    NotifyErrorOptions(false, ZData::ErrorUncertaintyValue::Maximum, 0.0);
}

// Not const, because asking for a side may create its error input. This input's own formatter is
// used only when the argument is neither side.
ZNumberFormatter ZDataInput::GetNumberFormatterForError(Which which) {
    if (ZDataInput *errorInput = GetErrorInput(which))
        return errorInput->GetNumberFormatter();
    return GetNumberFormatter();
}

void ZDataInput::SetNumberFormatterForError(const ZNumberFormatter &formatter) {
    // Both or none: the formatter is set only once both error inputs exist, and this call does not
    // create them.
    if (!mMinimumErrorInput || !mMaximumErrorInput)
        return;
    mMinimumErrorInput->SetNumberFormatter(formatter, false);
    mMaximumErrorInput->SetNumberFormatter(formatter, false);
}

void ZDataInput::OnDefaultErrorChanged(ZData::IDataSource &, ZData::ZErrorChangedEventArgs &) {
    // Values or tokens set on this input clear the flag and so survive a change of the source's
    // defaults.
    if (mUsesDefaultErrorSettings)
        UpdateUncertaintyFromDataSource();
}

// ---- statistics ----

void ZDataInput::SetInputForStats(ZDataInput *partner) {
    // An info-only input gets no statistics object from this or the next two methods. Most calls
    // below then do nothing, as they test mStatistics first.
    if (mInfoOnly)
        return;
    if (!mStatistics)
        mStatistics = std::make_unique<ZDataStats>();
    // SetBundleForStats and DoNotCalculateStats may also create the object but do not subscribe,
    // so this call is what ties a finished calculation to the handler below.
    StatsCalculationComplete.AddDelegate(StatsDelegate(this, &ZDataAdapter::OnStatsCalculationComplete));
    mStatistics->SetInputs(this, static_cast<unsigned>(mIndex), partner);
}

void ZDataInput::SetBundleForStats(ZData::IDataBundle *bundle) {
    if (mInfoOnly)
        return;
    if (!mStatistics)
        mStatistics = std::make_unique<ZDataStats>();
    mStatistics->SetBundle(bundle);
}

void ZDataInput::DoNotCalculateStats(bool suppress) {
    if (mInfoOnly)
        return;
    // The object is created even when there is nothing to suppress yet, so that the setting is in
    // place before the first calculation.
    if (!mStatistics)
        mStatistics = std::make_unique<ZDataStats>();
    mStatistics->DoNotCalculateStats(suppress);
}

void ZDataInput::SetUsePreviewDataForStats(bool use) {
    if (mStatistics)
        mStatistics->SetUsePreviewDataForStats(use);
}

void ZDataInput::StopCalculatingStats() {
    if (mStatistics)
        mStatistics->StopCalculatingStatistics();
}

void ZDataInput::KillStats() {
    // Stopping the thread waits for the worker. If this thread held the write lock the worker
    // wants, neither could go on. Q_ASSERT checks this in debug builds only.
    Q_ASSERT(!mLock.IsWriteLockedByThisThread()); // the worker may be waiting for this lock
    if (mStatistics)
        mStatistics->StopStatisticsThread();
}

void ZDataInput::RestartStats() {
    // Does nothing until a statistics object exists, which is why RequestStatisticsEvent calls
    // SetInputForStats first.
    if (mStatistics)
        mStatistics->CalculateStatistics(1, mSource ? mSource->GetLongName() : QString());
}

void ZDataInput::RecalculateStats() {
    if (mStatistics)
        mStatistics->CalculateStatistics(1, QString());
}

void ZDataInput::DeleteStats() {
    Q_ASSERT(!mLock.IsWriteLockedByThisThread()); // the worker may be waiting for this lock
    if (!mStatistics)
        return;
    // Unsubscribed before the worker is stopped, so a calculation that finishes meanwhile no
    // longer calls into this input.
    StatsCalculationComplete.RemoveDelegate(StatsDelegate(this, &ZDataAdapter::OnStatsCalculationComplete));
    // The worker is joined here, before its reader (this input) changes any further.
    mStatistics.reset();
}

void ZDataInput::FillStatisticsReport(ZStatisticsInfo &info, bool replayOnly) const {
    // Both flags are cleared first, so without data set information the report counts as settled,
    // and its data set ID stays as the caller left it.
    info.mTransient = info.mBusy = false;
    if (mDataSetInfo) {
        const bool replaying = mDataSetInfo->IsReplayActive();
        // With replayOnly, unfinished alignment does not make the report transient; only a replay
        // does. RequestStatisticsEvent asks for this, the other callers do not.
        info.mTransient = replaying || (!replayOnly && mOwner && !mOwner->IsAlignmentComplete());
        // The filling flag stands while a set is replayed or computed: outside a replay the set is
        // being computed, and its statistics will change with the rows still to come.
        info.mBusy = !replaying && mDataSetInfo->GetSecondCollectionFlag();
        info.mDataSetID = mDataSetInfo->GetDataSetID();
    }
    info.mInputIndex = mIndex;
}

void ZDataInput::OnStatsCalculationComplete(ZData::IDataRead &, ZData::ZDataStatsEventArgs &args) {
    if (!mStatistics)
        return;
    // A reference into the event arguments: whatever is changed here is what the owner receives at
    // the end.
    ZStatisticsInfo &info = args.GetStatisticsInfo();
    FillStatisticsReport(info, false);
    mStatistics->ReportStatistics(info);
    // Data that will still change (a replay, rows not yet aligned) leave the report open. A run
    // still being recorded keeps its worker: it counts the rows that come next.
    const bool recording =
        mDataSetInfo && (mDataSetInfo->GetFirstCollectionFlag() || mDataSetInfo->GetSecondCollectionFlag());
    // The worker is stopped only when the report is settled and complete, has no selections and no
    // recording is under way. Clearing mComplete tells the owner that a later report will follow.
    if (info.mTransient || info.mBusy)
        info.mComplete = false;
    else if (info.mComplete && !info.mHasSelections && !recording)
        mStatistics->StopCalculatingStatistics();
    if (mOwner)
        mOwner->NotifyStatisticsChanged(*this, args);
}

void ZDataInput::RequestStatisticsEvent() {
    // Nothing has been calculated yet, so a calculation is started and the owner hears of it later
    // through OnStatsCalculationComplete. For an info-only input both calls do nothing.
    if (!mStatistics) {
        SetInputForStats(nullptr);
        RestartStats();
        return;
    }
    // While a calculation is unfinished no event is sent from here; the completion handler reports
    // it.
    if (!mStatistics->IsComplete())
        return;
    ZStatisticsInfo info;
    FillStatisticsReport(info, true);
    mStatistics->ReportStatistics(info);
    if (info.mTransient || info.mBusy)
        info.mComplete = false;
    ZData::ZDataStatsEventArgs args(info);
    if (mOwner)
        mOwner->NotifyStatisticsChanged(*this, args);
}

ZStatisticsInfo ZDataInput::GetStatistics() const {
    ZStatisticsInfo info;
    // The index's rows are counted, not read: its set adapter is no data set of values.
    const bool index = mSource && mSource->GetDataSourceType() == ZData::DataSourceType::Index;
    if (index && !mInfoOnly && mMeasurement) {
        ZData::IDataRead *reader = mMeasurement->GetData(ZData::IndexSetID);
        // A missing reader counts as zero rows.
        const double n = reader ? double(reader->GetDataSize()) : 0.0;
        info.mComplete = true;
        info.mProgress = 100;
        info.mDataSetID = ZData::IndexSetID;
        if (info.mStatistics.size() > 8) {
            // The entries follow from the row count alone, as the index runs from 0 to n - 1. Five
            // rows give 0, 4, 2, 0, 5, 0, 0; the first two are the minimum and maximum that
            // GetDataRange reads.
            const double entries[7] = {0.0, n - 1.0, (n - 1.0) / 2.0, 0.0, n, 0.0, 0.0};
            for (int i = 0; i < 7; ++i) {
                info.mStatistics[i] = ZPhysicalQuantity(entries[i], ZData::UnitType::Unitless);
                info.mStatistics[i].SetValid(true);
            }
        }
    } else if (IsConnectedToData()) {
        if (mStatistics)
            mStatistics->ReportStatistics(info);
        FillStatisticsReport(info, false);
    } else if (mSource && ZData::DataSourceType::IsConstant(mSource->GetDataSourceType())) {
        // A constant has no connected data set, so its numbers are reported under the null set ID.
        if (mStatistics)
            mStatistics->ReportStatistics(info);
        info.mDataSetID = ZData::NullSetID;
    }
    // Set here for all branches, since only the connected one goes through FillStatisticsReport.
    info.mInputIndex = mIndex;
    return info;
}

// Reads the range from the statistics already at hand and starts no calculation. The invalid flag
// and the return value always agree.
ZData::DataError::Enum ZDataInput::GetDataRange(ZDataValue &minimum, ZDataValue &maximum, bool &invalid) const {
    if (mStatistics) {
        ZStatisticsInfo info;
        mStatistics->ReportStatistics(info);
        // Both ends must be valid. With only one, both outputs are emptied, so the caller never
        // gets half a range.
        if (info.mStatistics.size() > 1 && info.mStatistics[0].IsValid() && info.mStatistics[1].IsValid()) {
            minimum = ZDataValue(info.mStatistics[0].GetNumber());
            maximum = ZDataValue(info.mStatistics[1].GetNumber());
            invalid = false;
            return ZData::DataError::NoError;
        }
    }
    minimum.SetEmpty();
    maximum.SetEmpty();
    invalid = true;
    return ZData::DataError::ValueNotFound;
}
