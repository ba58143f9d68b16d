/*
 * Joins one data source, either a measurement's data set or a constant, to a chain of adapters and
 * serves its values as numbers or text in the unit shown. Connecting subscribes to the source and
 * puts the set's adapter at the far end of the chain; disconnecting takes the data off first and
 * the source after it. Indexed reads go to an aligned storage of row references when there is one
 * and up the chain otherwise, while the stream calls work on a block of rows read ahead. Edits
 * convert values back before they go up the chain, and source events are handed to the owner. One
 * lock covers chain, converter and storages; methods that hold it call others that take it again,
 * so it has to be re-entrant.
 */
#include "data/bundles/ZDataInput.h"

#include "data/bundles/ZFrameAdapter.h"

#include "data/analysis/ZDataStats.h"

#include "data/bundles/ZConstantDataAdapter.h"
#include "data/bundles/ZDataSetAdapter.h"
#include "data/bundles/ZUnitConverterAdapter.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataSymbol.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IIndependentMeasurement.h"
#include "data/measurements/ISingleValueDataSource.h"
#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "data/measurements/ZSingleValueDataSource.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/ZReferenceCache.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace {

// Stands for "no row": edits refuse it and an empty block has it as its start. It equals 0u - 1,
// so the size - 1 of an empty storage gives the same value.
constexpr unsigned NoIndex = 0xFFFFFFFFu;

// Sender and listener class are both fixed to ZDataInput, so the aliases below differ in the
// event's two arguments alone. These must match the handler's signature and the event they are
// added to.
template <class S, class A>
using InputDelegate = ZTwoArgDelegate<ZDataInput, ZDataInput, S, A>;
using TypeChangingDelegate = InputDelegate<ZData::IDataSource &, ZData::ZDataSourceTypeChangingArgs &>;
using UnitDelegate = InputDelegate<ZData::IDataSource &, ZData::ZUnitChangedEventArgs &>;
using SourceDeletedDelegate = InputDelegate<ZData::IDataSource &, ZData::ZDataSourceDeletedEventArgs &>;
using FormatterDelegate = InputDelegate<ZData::IDataSource &, ZData::ZNumberFormatterChangedEventArgs &>;
using SetAddedDelegate = InputDelegate<ZData::IDataMeasurement &, ZData::ZDataSetAddedEventArgs &>;
using SetDeletedDelegate = InputDelegate<ZData::IDataMeasurement &, ZData::ZDataSetDeletedEventArgs &>;
using IndependentTypeDelegate =
    InputDelegate<ZData::IDataMeasurement &, ZData::ZIndependentVariableTypeChangedEventArgs &>;
using UsageTypeDelegate =
    InputDelegate<ZData::IUserEnteredDataMeasurement &, ZData::ZUserEnteredDataTypeChangedEventArgs &>;

// Sequential reads are served from blocks only over a set whose independent values always grow.
bool UsesBlockCache(ZDataAdapter *end) {
    // An empty chain and a chain that ends in a constant are turned down here, before the set's
    // info is asked for.
    if (!end || end->GetAdapterType() != ZData::DataAdapterType::DataSet)
        return false;
    ZData::IDataInfo *info = end->GetDataInfo();
    // Growing independent values are what the lookups in a block rest on: they compare x with the
    // block's first and last row and then search by halves.
    return info && info->IndependentDataIsEverIncreasing();
}

} // namespace

// What the aligned storages resolve their references against: the upstream neighbour's reads,
// dependent values converted into the unit shown, as every numeric read of the input is. Reads
// come with the input's lock held.
class ZDataInput::ConvertedUpstream : public ZData::IDataRead {
public:
    // A reference is enough: the input owns this reader, so the reader does not outlive it.
    explicit ConvertedUpstream(const ZDataInput &input)
        : mInput(input) {}

    ZData::IDataInfo *GetDataInfo() override { return Up() ? Up()->GetDataInfo() : nullptr; }
    unsigned GetDataSize() const override { return Up() ? Up()->GetDataSize() : 0; }
    unsigned GetNonPreviewDataSize() const override { return Up() ? Up()->GetNonPreviewDataSize() : 0; }
    void GetPreviewDataInfo(unsigned &size, unsigned &nonPreviewSize) const override {
        // Zeroed first, so that an empty chain reports 0 rows and not what the caller had in the
        // variables.
        size = nonPreviewSize = 0;
        if (Up())
            Up()->GetPreviewDataInfo(size, nonPreviewSize);
    }
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override {
        // Calls ReadUpstream and not the input's public read. The public read goes to the aligned
        // storage when there is one, and the storage resolves its references here, so the two
        // would call each other without end.
        return mInput.ReadUpstream(index, value);
    }
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const override {
        // Text passes as the neighbour gives it: a unit conversion applies to numbers.
        return Up() ? Up()->GetDataAtIndex(index, value) : ZData::DataError::NoDataConnection;
    }
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override {
        return mInput.ReadUpstreamRange(first, count, values);
    }
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZStringValue> &values) const override {
        return Up() ? Up()->GetDataRangeAtIndex(first, count, values) : ZData::DataError::NoDataConnection;
    }
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZDataValue &value) const override {
        if (!Up())
            return ZData::DataError::NoDataConnection;
        // x is handed on unconverted, since the converter belongs to the dependent column.
        const ZData::DataError::Enum result = Up()->GetDataByIndependentVar(x, index, value);
        // Converted whatever the result says, so the result has to be tested before the value is
        // used.
        mInput.ConvertOut(value);
        return result;
    }
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZStringValue &value) const override {
        return Up() ? Up()->GetDataByIndependentVar(x, index, value) : ZData::DataError::NoDataConnection;
    }
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const override {
        if (!Up())
            return ZData::DataError::NoDataConnection;
        const ZData::DataError::Enum result = Up()->GetCurrentDataValue(value);
        mInput.ConvertOut(value);
        return result;
    }
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue &value) const override {
        return Up() ? Up()->GetCurrentDataValue(value) : ZData::DataError::NoDataConnection;
    }
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue &value) const override {
        if (!Up())
            return ZData::DataError::NoDataConnection;
        const ZData::DataError::Enum result = Up()->GetCurrentPreviewDataValue(value);
        mInput.ConvertOut(value);
        return result;
    }
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue &value) const override {
        return Up() ? Up()->GetCurrentPreviewDataValue(value) : ZData::DataError::NoDataConnection;
    }
    ZData::DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &y) const override {
        if (!Up())
            return ZData::DataError::NoDataConnection;
        const ZData::DataError::Enum result = Up()->EvaluateAt(x, y);
        mInput.ConvertOut(y);
        return result;
    }
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const override {
        // Independent values get no ConvertOut, in contrast to the dependent reads above.
        return Up() ? Up()->GetIndependentValueAtIndex(index, value) : ZData::DataError::NoDataConnection;
    }
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                          QVector<ZDataValue> &values) const override {
        return Up() ? Up()->GetIndependentDataRangeAtIndex(first, count, values) : ZData::DataError::NoDataConnection;
    }
    unsigned GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const override {
        // An empty chain answers NoIndex, which a caller has to test before using it as a row.
        return Up() ? Up()->GetIndexOfNearestIndependentValue(x, above, inRange) : NoIndex;
    }
    unsigned GetIndexOfIndependentData(const ZDataValue &x) const override {
        return Up() ? Up()->GetIndexOfIndependentData(x) : NoIndex;
    }
    // Applies the transforms of the chain alone; the input's own converter is not added here.
    void TransformAttributeValueOut(ZDataValue &value) const override {
        if (Up())
            Up()->TransformAttributeValueOut(value);
    }
    ZData::DataError::Enum GetAbsoluteDataTime(unsigned index, ZDataValue &value) const override {
        return Up() ? Up()->GetAbsoluteDataTime(index, value) : ZData::DataError::NoDataConnection;
    }

private:
    // Asked anew at each call and not kept, so an adapter put in or taken out later is seen at
    // once and the storages built on this reader need not be rebuilt.
    ZDataAdapter *Up() const { return mInput.GetUpstreamAdapter(); }

    const ZDataInput &mInput;
};

// The reader is given *this while the input is still under construction. That works because its
// constructor stores the reference and reads nothing through it.
ZDataInput::ZDataInput(IInputOwner *owner)
    : ZDataAdapter(sInputRank)
    , mOwner(owner)
    , mConvertedUpstream(std::make_unique<ConvertedUpstream>(*this)) {}

ZDataInput::~ZDataInput() {
    // The statistics worker reads this input: it is joined before anything here goes.
    DeleteStats();
    // The error inputs are inputs with chains of their own, filled with copies of this chain's
    // adapters. They go before this input's chain is taken apart.
    mMaximumErrorInput.reset();
    mMinimumErrorInput.reset();
    // Data before source, as on every disconnect here. The second call also resets the number
    // formatter, which can notify the owner, so the owner must still be alive when its input is
    // destroyed.
    DisconnectFromData();
    DisconnectFromDataSource(false);
}

// ---- connection ----

void ZDataInput::ConnectToData(ZData::IDataSource *source, const ExperimentUID &dataSetID, bool keep) {
    bool sourceChanged = false, setChanged = false;
    ConnectToData(source, dataSetID, keep, sourceChanged, setChanged);
}

// Connects to a source and one of its sets, or disconnects when source is null. The two flags tell
// the caller what really changed; a repeated call with the same source and set leaves both false.
// With keep, the other adapters, the unit converter, the error inputs and the formatter survive a
// change of measurement.
void ZDataInput::ConnectToData(ZData::IDataSource *source, const ExperimentUID &dataSetID, bool keep,
                               bool &sourceChanged, bool &setChanged) {
    sourceChanged = setChanged = false;
    // A media source is turned down before anything is touched: the old connection stays and both
    // flags are false.
    if (source && ZData::DataSourceType::IsMedia(source->GetDataSourceType()))
        return;
    // Taken before the connection changes, because UpdateAssociations needs the old source and set
    // IDs to find what it has to remove.
    const ZDataToken oldToken = GetDataToken();
    // A null source has no kind, so the connected one decides which routine does the
    // disconnecting. With a constant connected and null passed in, ConnectToSingleValueDataSource
    // runs and lets go of it.
    ZData::IDataSource *deciding = source ? source : mSource;
    if (deciding && ZData::DataSourceType::IsConstant(deciding->GetDataSourceType()))
        ConnectToSingleValueDataSource(source, sourceChanged, setChanged);
    else
        ConnectToDataMeasurement(source, dataSetID, sourceChanged, setChanged, keep);

    {
        // A chain made anew gets the converter back at its rank.
        ZWriteLocker lock(mLock);
        // SyncChainConverter may call AddUpstreamAdapter, which takes this same lock for writing
        // once more.
        SyncChainConverter();
    }
    // Decided after the chain has its final end, since the answer depends on the adapter there.
    // The view has to follow, as it shows 0 rows while the cache is off.
    mBlockCacheEnabled = UsesBlockCache(GetDataEndAdapter());
    SyncBlockView();
    // Set even when keep left the old formatter in place: from now on a change of the new source's
    // default formatter replaces it.
    if (sourceChanged)
        mUsesDefaultNumberFormat = true;
    if (sourceChanged || setChanged) {
        ZWriteLocker lock(mLock);
        // Rows of the former set would otherwise be served under the same row numbers of the new
        // one.
        EmptyBlockCache();
    }
    UpdateAssociations(oldToken, sourceChanged, setChanged);
}

// Keeps the owner's independent measurements in step with this input. After a change of source the
// old association is removed and a new one added; after a change of set alone, the existing
// association gets the new set ID. The measurement that is itself connected here is not associated
// with itself.
void ZDataInput::UpdateAssociations(const ZDataToken &oldToken, bool sourceChanged, bool setChanged) {
    if (!mOwner || (!sourceChanged && !setChanged))
        return;
    QList<ZData::IIndependentMeasurement *> measurements;
    mOwner->GetListOfIndependentTypeMeasurements(measurements);
    for (ZData::IIndependentMeasurement *independent : std::as_const(measurements)) {
        // Both pointers are brought to IDataSource first: two interface pointers to one object can
        // differ in address, while the common base compares reliably.
        const bool isOwn = mMeasurement && static_cast<ZData::IDataSource *>(independent) ==
                                               static_cast<ZData::IDataSource *>(mMeasurement);
        if (sourceChanged) {
            // A null source ID means the input had no source before, so there is no association to
            // remove.
            if (!oldToken.GetDataSourceID().IsNull())
                independent->RemoveAssociation(oldToken);
            // Without a set the measurement's own token is used, so the association exists already
            // while the set is still awaited.
            if (!isOwn && mMeasurement)
                independent->AddAssociation(mDataSetInfo ? mDataSetInfo->GetDataToken() : mMeasurement->GetDataToken());
        } else if (!isOwn) {
            // NullSetID tells the independent measurement that the input has let go of its set but
            // keeps its source.
            independent->UpdateAssociationDataSet(oldToken, mDataSetInfo ? mDataSetInfo->GetDataSetID()
                                                                          : ZData::NullSetID);
        }
    }
}

// Works in two stages: first the measurement is exchanged if it differs, then the set. A set that
// does not exist yet is remembered in mPendingDataSet, and the input stays connected to the
// measurement without data.
void ZDataInput::ConnectToDataMeasurement(ZData::IDataSource *source, const ExperimentUID &dataSetID,
                                          bool &sourceChanged, bool &setChanged, bool keep) {
    if (source && !ZData::DataSourceType::IsDataMeasurement(source->GetDataSourceType()))
        return;
    auto *measurement = dynamic_cast<ZData::IDataMeasurement *>(source);
    if (!mMeasurement || mMeasurement != measurement) {
        // mSource is tested too, because a constant may be connected: then mMeasurement is null
        // and there is still something to disconnect.
        if (mSource || mMeasurement) {
            sourceChanged = true;
            // Asked before DisconnectFromData, which takes the set's adapter off the chain;
            // afterwards the answer would be false.
            setChanged = setChanged || DataEndIs(ZData::DataAdapterType::DataSet);
            DisconnectFromData();
            DisconnectFromDataSource(keep);
        }
        mSource = source;
        mMeasurement = measurement;
        // Reached with a null source, or with one that does not implement IDataMeasurement. The
        // input ends up without a source, and sourceChanged is true if it had one before.
        if (!mMeasurement) {
            mSource = nullptr;
            return;
        }
        sourceChanged = true;
        // Has to be set before SubscribeToSource, which adds the usage type handler only when this
        // pointer is there.
        mUserEntered = dynamic_cast<ZData::IUserEnteredDataMeasurement *>(source);
        SubscribeToSource(true);
        if (!keep)
            SetDefaultNumberFormatter();
        // Balanced by RemoveMeasurementReference in DisconnectFromDataSource; a path that sets
        // mSource without it would upset the count.
        mSource->AddMeasurementReference();
    }
    // Same source and same set: nothing is done, and block cache and aligned storage keep their
    // contents.
    if (!sourceChanged && mDataSetInfo && mDataSetInfo->GetDataSetID() == dataSetID)
        return;
    // Asked again for the set it waits for: nothing to do while that set has not appeared.
    if (!sourceChanged && !mDataSetInfo && mPendingDataSet == dataSetID && !dataSetID.IsNull() &&
        !mMeasurement->GetDataInfo(dataSetID))
        return;
    // Still true here only when the source stayed the same, since a change of source has cleared
    // the info already.
    if (mDataSetInfo) {
        setChanged = true;
        DisconnectFromData();
    }
    // From here on the input waits for nothing; the last line sets the ID again if the set asked
    // for is not there.
    mPendingDataSet = ZData::NullSetID;
    if (dataSetID.IsNull())
        return;
    // Statistics workers read the set's info under the lock: it changes only under it.
    if (mInfoOnly) {
        // An info-only input gets the set's description but no adapter. Its value reads therefore
        // find no data, and setChanged stays as it was.
        SetDataSetInfo(mMeasurement->GetDataInfo(dataSetID));
        if (mDataSetInfo)
            return;
    } else if (ZDataAdapter *adapter = mMeasurement->GetDataSetAdapter(dataSetID)) {
        // Goes through this class's own method, so the error inputs receive copies of the adapter
        // as well.
        AddUpstreamAdapter(adapter);
        setChanged = true;
        SetDataSetInfo(mMeasurement->GetDataInfo(dataSetID));
        return;
    }
    // Reached when the measurement has no such set yet. The remembered ID lets the next request
    // for it return early for as long as that is so.
    mPendingDataSet = dataSetID;
}

// The counterpart for constants: no set ID, no waiting. Whatever was connected is let go first, a
// measurement included, and always without keep.
void ZDataInput::ConnectToSingleValueDataSource(ZData::IDataSource *source, bool &sourceChanged, bool &setChanged) {
    if (source && !ZData::DataSourceType::IsConstant(source->GetDataSourceType()))
        return;
    // Covers null on an unconnected input too, so what follows has a real change to make.
    if (source == mSource)
        return;
    if (mSource) {
        sourceChanged = true;
        setChanged = setChanged || DataEndIs(ZData::DataAdapterType::DataSet);
        DisconnectFromData();
        DisconnectFromDataSource(false);
    }
    if (!source)
        return;
    // The source passed in may stand for another one; value and adapter are taken from the one
    // resolved here. If there is none the input stays disconnected, with the flags telling what
    // was let go.
    ZSingleValueDataSource *actual = ZDataRepository::GetActualSingleValueSource(source);
    if (!actual)
        return;
    sourceChanged = true;
    mSource = source;
    mSingleValue = actual->GetSingleValueInterface();
    SubscribeToSource(true);
    // A source without an adapter is still connected: its events arrive, but the chain has no data
    // end.
    if (ZConstantDataAdapter *adapter = actual->GetDataConstantAdapter())
        AddUpstreamAdapter(adapter);
    SetDefaultNumberFormatter();
    mSource->AddMeasurementReference();
}

// Adds or removes the handlers in one place, so the two lists cannot drift apart. On removal
// mSource, mMeasurement and mUserEntered must still hold what they held on subscribing, which is
// why DisconnectFromDataSource clears them afterwards.
void ZDataInput::SubscribeToSource(bool subscribe) {
    if (!mSource)
        return;
    // Built from the same object and method in both directions, so removal names the very pairs
    // that were added.
    const TypeChangingDelegate typeChanging(this, &ZDataInput::OnDataSourceChangingType);
    const UnitDelegate unit(this, &ZDataInput::OnBaseUnitChanged);
    const SourceDeletedDelegate deleted(this, &ZDataInput::OnDataSourceDeleted);
    const FormatterDelegate formatter(this, &ZDataInput::OnDefaultNumberFormatterChanged);
    if (subscribe) {
        mSource->DataSourceTypeChangingEvent.AddDelegate(typeChanging);
        mSource->BaseUnitChangedEvent.AddDelegate(unit);
        mSource->SourceDeletedEvent.AddDelegate(deleted);
        mSource->DefaultNumberFormatterChangedEvent.AddDelegate(formatter);
        SubscribeToErrorDefaults(true);
    } else {
        SubscribeToErrorDefaults(false);
        mSource->DataSourceTypeChangingEvent.RemoveDelegate(typeChanging);
        mSource->BaseUnitChangedEvent.RemoveDelegate(unit);
        mSource->SourceDeletedEvent.RemoveDelegate(deleted);
        mSource->DefaultNumberFormatterChangedEvent.RemoveDelegate(formatter);
    }
    // A constant has no sets and no independent variable, so it stops after the events common to
    // all sources.
    if (!mMeasurement)
        return;
    const SetAddedDelegate added(this, &ZDataInput::OnDataSetAdded);
    const SetDeletedDelegate setDeleted(this, &ZDataInput::OnDataSetDeleted);
    const IndependentTypeDelegate independent(this, &ZDataInput::OnMeasurementIndependentVariableTypeChanged);
    const UsageTypeDelegate usage(this, &ZDataInput::OnUsageDataTypeChanged);
    if (subscribe) {
        mMeasurement->DataSetAddedEvent.AddDelegate(added);
        mMeasurement->DataSetRemovedEvent.AddDelegate(setDeleted);
        mMeasurement->IndependentVariableTypeChangedEvent.AddDelegate(independent);
        if (mUserEntered)
            mUserEntered->UserEnteredDataTypeChangedEvent.AddDelegate(usage);
    } else {
        mMeasurement->DataSetAddedEvent.RemoveDelegate(added);
        mMeasurement->DataSetRemovedEvent.RemoveDelegate(setDeleted);
        mMeasurement->IndependentVariableTypeChangedEvent.RemoveDelegate(independent);
        if (mUserEntered)
            mUserEntered->UserEnteredDataTypeChangedEvent.RemoveDelegate(usage);
    }
}

// Runs the callback with the read lock held throughout, so several chain reads made in it see one
// unchanged chain. The callback must not change the chain or the converter itself.
void ZDataInput::ReadChainLocked(const std::function<void()> &read) const {
    ZReadLocker lock(mLock);
    read();
}

// Takes off the data and leaves the source connected. Adapters in between, such as a frame or a
// converter, stay in the chain and serve the next set.
void ZDataInput::DisconnectFromData() {
    {
        ZWriteLocker lock(mLock);
        ZDataAdapter *end = GetDataEndAdapter();
        // The end need not hold data: once the set's adapter is gone, a converter or frame may be
        // last, and it must not be removed here.
        if (end && (end->GetAdapterType() == ZData::DataAdapterType::DataSet ||
                    end->GetAdapterType() == ZData::DataAdapterType::Constant)) {
            end->RemoveAdapter();
            // Deleted only with its own consent; otherwise it is unlinked and left alive.
            if (end->CanBeRemoved())
                delete end;
        }
        // Cleared under the same lock as the chain, so a worker asking GetDataInfo does not find a
        // description whose adapter has just gone.
        mDataSetInfo = nullptr;
        mPendingDataSet = ZData::NullSetID;
    }
    // The stored references name rows of the set just let go. The block and the queued rows are
    // dropped with them.
    DeleteBufferedStorage();
}

// Lets go of the source; DisconnectFromData is expected to have run before. Without keep, the
// whole chain, the error inputs, the converter and the formatter go as well.
void ZDataInput::DisconnectFromDataSource(bool keep) {
    if (!keep)
        DeleteAllAdapters();
    mPendingDataSet = ZData::NullSetID;
    if (mSource) {
        // Needs the pointers that are cleared just below, so it comes before them.
        SubscribeToSource(false);
        mSource->RemoveMeasurementReference();
    }
    mSource = nullptr;
    mMeasurement = nullptr;
    mSingleValue = nullptr;
    mUserEntered = nullptr;
    if (!keep) {
        DisconnectErrorInputs();
        {
            ZWriteLocker lock(mLock);
            // No SyncChainConverter is needed: DeleteAllAdapters has emptied the chain, the
            // converter's adapter included.
            mUnitConverter.reset();
        }
        // mSource is null by now, so this gives the plain formatter with default precision.
        SetDefaultNumberFormatter();
    }
}

void ZDataInput::DeleteAllAdapters() {
    ZWriteLocker lock(mLock);
    // From the data end towards the input; every kind leaves the chain unlinked by RemoveAdapter.
    while (ZDataAdapter *upstream = GetUpstreamAdapter()) {
        // Looked up anew in each round, since the removal just made has given the chain another
        // end.
        ZDataAdapter *end = upstream->GetLastAdapter(true);
        end->RemoveAdapter();
        if (end->CanBeRemoved())
            delete end;
    }
}

// The adapter farthest from the input, or null for an empty chain. It may be of another kind than
// data set or constant, so callers test its type.
ZDataAdapter *ZDataInput::GetDataEndAdapter() const {
    ZDataAdapter *upstream = GetUpstreamAdapter();
    return upstream ? upstream->GetLastAdapter(true) : nullptr;
}

bool ZDataInput::DataEndIs(ZData::DataAdapterType::Enum type) const {
    const ZDataAdapter *end = GetDataEndAdapter();
    return end && end->GetAdapterType() == type;
}

// Asks for a set's adapter, not for its description: an info-only input knows a set and still
// answers false.
bool ZDataInput::IsConnectedToData() const {
    return DataEndIs(ZData::DataAdapterType::DataSet);
}

bool ZDataInput::IsConnectedToConstant() const {
    return DataEndIs(ZData::DataAdapterType::Constant);
}

// Switches between holding a set with its data and holding its description alone. The source stays
// connected in both directions.
void ZDataInput::SetInfoOnly(bool infoOnly) {
    if (infoOnly == mInfoOnly)
        return;
    if (infoOnly) {
        // Kept aside because the ConnectToData call below clears mDataSetInfo along with the
        // adapter.
        ZData::IDataInfo *info = mDataSetInfo;
        // The same source with a null set ID takes the set off and goes no further.
        ConnectToData(mSource, ZData::NullSetID, false);
        SetDataSetInfo(info);
        mInfoOnly = true;
        DeleteStats();
        return;
    }
    const ExperimentUID kept = mDataSetInfo ? mDataSetInfo->GetDataSetID() : ZData::NullSetID;
    // Cleared before reconnecting: with the info still in place ConnectToDataMeasurement would
    // take the set for connected already and return without adding its adapter.
    SetDataSetInfo(nullptr);
    // Has to be off before ConnectToData, which chooses by it between description and adapter.
    mInfoOnly = false;
    ConnectToData(mSource, kept, false);
}

void ZDataInput::SetDataAccessMode(ZDataSetAdapterAccessMode::Enum mode) {
    auto *adapter = dynamic_cast<ZDataSetAdapter *>(GetDataEndAdapter());
    if (!adapter || adapter->GetDataAccessMode() == mode)
        return;
    ZWriteLocker lock(mLock);
    // The block is dropped only if the adapter took the new mode, since the mode can change which
    // values the rows give.
    if (adapter->SetDataAccessMode(mode))
        EmptyBlockCache();
}

// Compares the source ID alone; set and unit of the token play no part. The null ID matches an
// input without a source, and the wildcard matches one with whatever source it has.
bool ZDataInput::MatchesToken(const ZDataToken &token) const {
    const ExperimentUID id = token.GetDataSourceID();
    if (id == ZData::NullDataSourceID)
        return !mSource;
    if (id == ZDataToken::WildCardDataSourceID)
        return mSource != nullptr;
    return mSource && mSource->GetDataSourceID() == id;
}

ExperimentUID ZDataInput::GetIDOfLatestRunSet() const {
    return mMeasurement ? mMeasurement->GetLatestDataSetID() : ZData::NullSetID;
}

bool ZDataInput::HasSoftFrameAdapter() const {
    ZDataAdapter *upstream = GetUpstreamAdapter();
    return upstream && upstream->FindDataAdapter(ZData::DataAdapterType::Frame, true);
}

// Reports the rows of the active frame. Without one, first is the no-row index, count is 0 and the
// trigger value is 0.0, so callers test count before using the others.
void ZDataInput::GetSoftFrameBounds(unsigned &first, unsigned &count, double &triggerValue) const {
    first = 0xFFFFFFFFu;
    count = 0;
    triggerValue = 0.0;
    ZDataAdapter *upstream = GetUpstreamAdapter();
    const auto *frame =
        upstream ? dynamic_cast<const ZFrameAdapter *>(upstream->FindDataAdapter(ZData::DataAdapterType::Frame, true))
                 : nullptr;
    unsigned frameFirst = 0, frameLast = 0;
    if (!frame || !frame->IsActivated())
        return;
    frame->GetFrameIndexes(frameFirst, frameLast);
    // A frame whose first row has not arrived, or whose rows were removed, reports nothing.
    if (frameFirst == 0xFFFFFFFFu || frameLast == 0xFFFFFFFFu || frameLast < frameFirst)
        return;
    first = frameFirst;
    // Both ends belong to the frame: rows 100 to 299 give 299 - 100 + 1 = 200. The tests above
    // rule out an end before the start, so the subtraction cannot wrap.
    count = frameLast - frameFirst + 1;
    triggerValue = frame->GetTriggerValue();
}

ExperimentUID ZDataInput::GetDataSetID() const {
    return mDataSetInfo ? mDataSetInfo->GetDataSetID() : ZData::NullSetID;
}

ZDataToken ZDataInput::GetDataToken() const {
    if (!mSource)
        return ZDataToken(ZData::NullDataSourceID, ZData::NullSetID, ZData::DataSourceType::Enum(0),
                          ZData::UnitType::None);
    // Carries the unit shown, not the source's default one, so the token changes when a converter
    // is set.
    return ZDataToken(mSource->GetDataSourceID(), GetDataSetID(), mSource->GetDataSourceType(), GetCurrentUnit());
}

bool ZDataInput::PrefersToBeAlignedByTime() const {
    if (!mMeasurement)
        return false;
    // The set's own variable type wins over that of its measurement, which stands in while no set
    // is connected.
    const ZData::IndependentVariableType::Enum type =
        mDataSetInfo ? mDataSetInfo->GetIndependentVariableType() : mMeasurement->GetIndependentVariableType();
    return type == ZData::IndependentVariableType::Time;
}

// 0.0 means "no regular interval". An info-only input gives it as well, even if the set it
// describes has one.
double ZDataInput::GetIndependentDataInterval() const {
    if (mInfoOnly || !mDataSetInfo || !mDataSetInfo->IndependentDataHasRegularInterval())
        return 0.0;
    return mDataSetInfo->GetIndependentDataInterval();
}

ZData::DataError::Enum ZDataInput::GetTypicalDataRange(ZDataValue &minimum, ZDataValue &maximum) const {
    if (!mSource)
        return ZData::DataError::NoDataConnection;
    ZReadLocker lock(mLock);
    minimum = ZDataValue(mSource->GetMinimumTypicalValue());
    maximum = ZDataValue(mSource->GetMaximumTypicalValue());
    // Stored in the source's base unit: through the chain's adapters and into the unit shown.
    ZDataAdapter::TransformAttributeValueOut(minimum);
    ZDataAdapter::TransformAttributeValueOut(maximum);
    // Does nothing when the chain holds a converter, as the transform above has then passed
    // through it. Either way the limits are converted once.
    ConvertOut(minimum);
    ConvertOut(maximum);
    return ZData::DataError::NoError;
}

// A measurement gives its own default range. A constant gives a range of no width, its current
// value at both ends.
ZData::DataError::Enum ZDataInput::GetDefaultDataRange(ZDataValue &minimum, ZDataValue &maximum) const {
    if (mMeasurement) {
        mMeasurement->GetDefaultDataRange(minimum, maximum);
        ZReadLocker lock(mLock);
        // ConvertSourceOut and not ConvertOut: these limits come straight from the measurement and
        // have not been through the chain, so they need converting even when the chain holds a
        // converter.
        ConvertSourceOut(minimum);
        ConvertSourceOut(maximum);
        return ZData::DataError::NoError;
    }
    if (mSource && ZData::DataSourceType::IsConstant(mSource->GetDataSourceType())) {
        const ZData::DataError::Enum result = GetCurrentDataValue(minimum);
        maximum = minimum;
        return result;
    }
    return ZData::DataError::NoDataConnection;
}

// A constant can be edited if the user defined it. A set must pass CheckEditable and must not be
// read-only, and an info-only input fails for want of an adapter.
bool ZDataInput::IsDataEditable() const {
    if (!mSource)
        return false;
    if (IsConnectedToConstant())
        return ZData::DataSourceType::IsConstant(mSource->GetDataSourceType()) && mSource->IsUserDefined();
    return CheckEditable() == ZData::DataError::NoError && mDataSetInfo && !mDataSetInfo->IsReadOnly();
}

bool ZDataInput::GetDataSymbol(ZDataSymbol &symbol) const {
    // With a set connected its symbol decides alone; if it has none the answer is false and symbol
    // is left as it was.
    if (mDataSetInfo) {
        if (ZDataSymbol *own = mDataSetInfo->GetDataSetSymbol()) {
            symbol = *own;
            return true;
        }
        return false;
    }
    if (mSingleValue && mSource && ZData::DataSourceType::IsConstant(mSource->GetDataSourceType())) {
        symbol = mSingleValue->GetDataSymbol();
        return true;
    }
    return false;
}

// ---- unit and formatter ----

ZUnitConverter ZDataInput::GetUnitConverter() const {
    ZReadLocker lock(mLock);
    // Without a converter this is a default-constructed one; HasUnitConverter tells the two cases
    // apart.
    return mUnitConverter.value_or(ZUnitConverter());
}

// Converter, chain and cached rows change under one lock. A locked read thus cannot meet the new
// unit together with a chain still set to the old one.
void ZDataInput::SetUnitConverter(const ZUnitConverter &converter) {
    ZWriteLocker lock(mLock);
    mUnitConverter = converter;
    SyncChainConverter();
    EmptyBlockCache();
}

void ZDataInput::ClearUnitConverter() {
    ZWriteLocker lock(mLock);
    mUnitConverter.reset();
    SyncChainConverter();
    EmptyBlockCache();
}

// Finds the converter adapter in the chain, or null. When there is one, values leave the chain
// converted already, and the conversion steps of the input itself must stand back.
const ZUnitConverterAdapter *ZDataInput::ChainConverter() const {
    for (const ZDataAdapter *a = GetUpstreamAdapter(); a; a = a->GetUpstreamAdapter())
        if (a->GetAdapterType() == ZData::DataAdapterType::UnitConverter)
            return static_cast<const ZUnitConverterAdapter *>(a);
    return nullptr;
}

// Makes the chain agree with mUnitConverter: the adapter is removed and deleted when there is no
// converter, created when it is lacking, and otherwise given the new settings. The caller holds
// the write lock.
void ZDataInput::SyncChainConverter() {
    auto *adapter = const_cast<ZUnitConverterAdapter *>(ChainConverter());
    if (!mUnitConverter) {
        if (adapter) {
            adapter->RemoveAdapter();
            delete adapter;
        }
        return;
    }
    if (!adapter) {
        adapter = new ZUnitConverterAdapter;
        // Adds to this chain alone: AddUpstreamAdapter does not copy converter adapters to the
        // error inputs.
        AddUpstreamAdapter(adapter);
    }
    adapter->SetUnitConverter(*mUnitConverter);
    adapter->SetSourceDataType(mSource ? int(mSource->GetDataType()) : 0);
}

// The converter's output unit if there is one, else the source's default unit, else none.
ZData::UnitType::Enum ZDataInput::GetCurrentUnit() const {
    ZReadLocker lock(mLock);
    if (mUnitConverter)
        return mUnitConverter->GetOutUnit();
    return mSource ? mSource->GetDefaultUnit() : ZData::UnitType::None;
}

ZNumberFormatter ZDataInput::GetNumberFormatter() const {
    ZReadLocker lock(mLock);
    return mNumberFormatter;
}

void ZDataInput::SetDefaultNumberFormatter() {
    ZNumberFormatter formatter;
    // Matters only without a source; with one, the next step replaces the whole formatter.
    formatter.SetDefaultPrecision();
    if (mSource)
        formatter = mSource->GetNumberFormatter();
    SetNumberFormatter(formatter, true);
}

void ZDataInput::SetNumberFormatter(const ZNumberFormatter &formatter, bool usesDefault) {
    ZNumberFormatter old;
    bool changed = false;
    {
        ZWriteLocker lock(mLock);
        // Recorded even if the formatter is equal to the old one, since the flag decides whether
        // later changes of the source's default are followed.
        mUsesDefaultNumberFormat = usesDefault;
        if (!(formatter == mNumberFormatter)) {
            old = mNumberFormatter;
            mNumberFormatter = formatter;
            changed = true;
        }
    }
    // Told outside the lock: the owner reads the input back.
    if (changed && mOwner) {
        ZData::ZInputNumberFormatterChangedEventArgs args(static_cast<unsigned>(mIndex), old, formatter, usesDefault);
        mOwner->NotifyNumberFormatterChanged(*this, args);
    }
}

// Brings a value from the chain into the unit shown, unless the chain's own converter has done so.
// Converting twice would spoil it: from Celsius to Fahrenheit, 100 becomes 212, and a second pass
// would make 413.6 of it. The caller holds the lock.
void ZDataInput::ConvertOut(ZDataValue &value) const {
    if (mUnitConverter && !ChainConverter())
        mUnitConverter->ConvertDataValueOut(value);
}

void ZDataInput::ConvertOut(QVector<ZDataValue> &values) const {
    if (mUnitConverter && !ChainConverter())
        mUnitConverter->ConvertDataValuesOut(values.data(), values.size());
}

// For values that have not passed through the chain, so the chain's converter is not asked about.
void ZDataInput::ConvertSourceOut(ZDataValue &value) const {
    if (mUnitConverter)
        mUnitConverter->ConvertDataValueOut(value);
}

// The way back, for values about to be written: from the unit shown to the source's. With a
// converter in the chain the value goes on unchanged, by the same test as in ConvertOut.
ZDataValue ZDataInput::ConvertedIn(const ZDataValue &value) const {
    ZReadLocker lock(mLock);
    ZDataValue converted = value;
    if (mUnitConverter && !ChainConverter())
        mUnitConverter->ConvertDataValueIn(converted);
    return converted;
}

void ZDataInput::Format(const ZDataValue &number, ZStringValue &text) const {
    // Emptied first, so an empty number gives an empty text and not what the variable held before.
    text.SetEmpty();
    if (!number.IsEmpty())
        text.FormatDataValue(number, mNumberFormatter);
}

// ---- reads ----

ZData::DataError::Enum ZDataInput::ReadUpstream(unsigned index, ZDataValue &value) const {
    // Reads past the aligned storage, so index is a source row. No lock is taken here; the callers
    // hold it or, as the block cache does, leave it to theirs.
    ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream) {
        value.SetEmpty();
        return ZData::DataError::NoDataConnection;
    }
    const ZData::DataError::Enum result = upstream->GetDataAtIndex(index, value);
    ConvertOut(value);
    return result;
}

ZData::DataError::Enum ZDataInput::ReadUpstreamRange(unsigned first, unsigned &count,
                                                     QVector<ZDataValue> &values) const {
    ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream) {
        values.clear();
        count = 0;
        return ZData::DataError::NoDataConnection;
    }
    // count goes in as the number of rows wanted and may come back changed, so callers go by what
    // returns.
    const ZData::DataError::Enum result = upstream->GetDataRangeAtIndex(first, count, values);
    ConvertOut(values);
    return result;
}

void ZDataInput::SetDataSetInfo(ZData::IDataInfo *info) {
    ZWriteLocker lock(mLock);
    mDataSetInfo = info;
}

ZData::IDataInfo *ZDataInput::GetDataInfo() {
    // Statistics workers ask while the GUI thread may be disconnecting the data.
    ZReadLocker lock(mLock);
    return mDataSetInfo;
}

unsigned ZDataInput::GetDataSize() const {
    ZReadLocker lock(mLock);
    // With a storage the size counts aligned rows, which can differ from the rows of the source;
    // GetDataStreamSize gives the latter.
    if (mReadStorage)
        return mReadStorage->GetDataSize();
    return ZDataAdapter::GetDataSize();
}

unsigned ZDataInput::GetNonPreviewDataSize() const {
    ZReadLocker lock(mLock);
    if (mReadStorage)
        return mReadStorage->GetNonPreviewDataSize();
    return ZDataAdapter::GetNonPreviewDataSize();
}

void ZDataInput::GetPreviewDataInfo(unsigned &size, unsigned &nonPreviewSize) const {
    ZReadLocker lock(mLock);
    // Taken from the chain even when an aligned storage exists, unlike the two sizes above.
    ZDataAdapter::GetPreviewDataInfo(size, nonPreviewSize);
}

ZData::DataError::Enum ZDataInput::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    ZReadLocker lock(mLock);
    // The same index means an aligned row here and a source row below, depending on whether a
    // storage exists.
    if (mReadStorage)
        return mReadStorage->GetDataAtIndex(index, value);
    return ReadUpstream(index, value);
}

ZData::DataError::Enum ZDataInput::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                       QVector<ZDataValue> &values) const {
    ZReadLocker lock(mLock);
    if (mReadStorage) {
        // Clipped here: first + count may pass 2^32.
        const unsigned size = mReadStorage->GetDataSize();
        if (first >= size) {
            values.clear();
            count = 0;
            return ZData::DataError::InvalidIndex;
        }
        // For 1000 rows, first 990 and count 100 this gives min(100, 10) = 10. The test above
        // makes sure that size - first does not wrap.
        count = std::min(count, size - first);
        return mReadStorage->GetDataRangeAtIndex(first, count, values);
    }
    return ReadUpstreamRange(first, count, values);
}

// Lets the adapters run the scan over their own values where these are the values shown; otherwise
// the rows are read into a vector and scanned there.
ZData::DataError::Enum ZDataInput::ScanDataRangeAtIndex(unsigned first, unsigned &count,
                                                        ZData::IRangeScan &scan) const {
    ZReadLocker lock(mLock);
    ZDataAdapter *upstream = GetUpstreamAdapter();
    // The aligned storage, or a converter of the input's own, gives other values than the chain's.
    if (mReadStorage || (upstream && mUnitConverter && !ChainConverter())) {
        // The public range read is used, which takes the lock a second time and picks storage or
        // chain by itself.
        QVector<ZDataValue> values;
        return ZData::ScanAfterRead(GetDataRangeAtIndex(first, count, values), count, values, scan);
    }
    if (!upstream) {
        count = 0;
        return ZData::DataError::NoDataConnection;
    }
    return upstream->ScanDataRangeAtIndex(first, count, scan);
}

// Shared by the text reads of the chain. Text and automatic columns give their own text; numeric
// ones are read as numbers and formatted, so that unit and number format show. The chain is
// checked before a callback runs, so readText may use the upstream adapter without a test of its
// own.
template <class Number, class Text>
ZData::DataError::Enum ZDataInput::ReadText(ZStringValue &value, Number readNumber, Text readText) const {
    value.SetEmpty();
    if (!GetUpstreamAdapter())
        return ZData::DataError::NoDataConnection;
    if (!mSource)
        return ZData::DataError::InvalidIndex;
    switch (mSource->GetDataType()) {
    case ZData::DataType::Text:
    case ZData::DataType::Automatic:
        return readText();
    case ZData::DataType::Number: {
        ZDataValue number;
        const ZData::DataError::Enum result = readNumber(number);
        Format(number, value);
        return result;
    }
    }
    return ZData::DataError::InvalidIndex;
}

ZData::DataError::Enum ZDataInput::GetDataAtIndex(unsigned index, ZStringValue &value) const {
    ZReadLocker lock(mLock);
    if (mReadStorage) {
        // The storage is read as numbers, so the text is formatted from one whatever the source's
        // data type.
        ZDataValue number;
        const ZData::DataError::Enum result = mReadStorage->GetDataAtIndex(index, number);
        Format(number, value);
        return result;
    }
    return ReadText(
        value, [&](ZDataValue &number) { return ReadUpstream(index, number); },
        [&] { return GetUpstreamAdapter()->GetDataAtIndex(index, value); });
}

// Appends to values and does not clear it, unlike the numeric read. A caller who wants these rows
// alone has to pass an empty vector.
ZData::DataError::Enum ZDataInput::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                       QVector<ZStringValue> &values) const {
    ZReadLocker lock(mLock);
    // Each text is formatted in its place: no copy of it on the way.
    const auto appendFormatted = [&](const QVector<ZDataValue> &numbers) {
        // The texts already there stay in front; the new ones are written from this position on.
        const int at = values.size();
        values.resize(at + numbers.size());
        ZStringValue *text = values.data() + at;
        for (const ZDataValue &number : numbers)
            Format(number, *text++);
    };
    QVector<ZDataValue> numbers;
    if (mReadStorage) {
        // A second read lock on top of the one held, taken for the sake of the clipping in the
        // numeric version.
        const ZData::DataError::Enum result = GetDataRangeAtIndex(first, count, numbers);
        appendFormatted(numbers);
        return result;
    }
    if (!GetUpstreamAdapter())
        return ZData::DataError::NoDataConnection;
    if (!mSource)
        return ZData::DataError::InvalidIndex;
    switch (mSource->GetDataType()) {
    case ZData::DataType::Text:
    case ZData::DataType::Automatic: {
        QVector<ZStringValue> texts;
        const ZData::DataError::Enum result = GetUpstreamAdapter()->GetDataRangeAtIndex(first, count, texts);
        values += texts;
        return result;
    }
    case ZData::DataType::Number: {
        const ZData::DataError::Enum result = ReadUpstreamRange(first, count, numbers);
        appendFormatted(numbers);
        return result;
    }
    }
    return ZData::DataError::InvalidIndex;
}

ZData::DataError::Enum ZDataInput::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                           ZDataValue &value) const {
    ZReadLocker lock(mLock);
    // Refused while a storage exists: the chain would answer with a source row, whereas the other
    // reads then count aligned rows.
    if (mReadStorage)
        return ZData::DataError::InvalidOperation;
    return mConvertedUpstream->GetDataByIndependentVar(x, index, value);
}

ZData::DataError::Enum ZDataInput::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                           ZStringValue &value) const {
    ZReadLocker lock(mLock);
    if (mReadStorage)
        return ZData::DataError::InvalidOperation;
    return ReadText(
        value, [&](ZDataValue &number) { return mConvertedUpstream->GetDataByIndependentVar(x, index, number); },
        [&] { return GetUpstreamAdapter()->GetDataByIndependentVar(x, index, value); });
}

ZData::DataError::Enum ZDataInput::GetCurrentDataValue(ZDataValue &value) const {
    ZReadLocker lock(mLock);
    if (mReadStorage) {
        // The current value is the last aligned row, not the last row of the source. The test for
        // 0 keeps size - 1 from wrapping to NoIndex.
        const unsigned size = mReadStorage->GetDataSize();
        if (size == 0) {
            value.SetEmpty();
            return ZData::DataError::InvalidIndex;
        }
        return mReadStorage->GetDataAtIndex(size - 1, value);
    }
    return mConvertedUpstream->GetCurrentDataValue(value);
}

ZData::DataError::Enum ZDataInput::GetCurrentDataValue(ZStringValue &value) const {
    ZReadLocker lock(mLock);
    if (mReadStorage) {
        ZDataValue number;
        const ZData::DataError::Enum result = GetCurrentDataValue(number);
        Format(number, value);
        return result;
    }
    return ReadText(
        value, [&](ZDataValue &number) { return mConvertedUpstream->GetCurrentDataValue(number); },
        [&] { return GetUpstreamAdapter()->GetCurrentDataValue(value); });
}

ZData::DataError::Enum ZDataInput::GetCurrentPreviewDataValue(ZDataValue &value) const {
    ZReadLocker lock(mLock);
    // Preview values are read from the chain even if there is a storage.
    return mConvertedUpstream->GetCurrentPreviewDataValue(value);
}

ZData::DataError::Enum ZDataInput::GetCurrentPreviewDataValue(ZStringValue &value) const {
    ZReadLocker lock(mLock);
    ZDataValue number;
    // Goes by the number in all cases and does not ask for the source's data type, as ReadText
    // would.
    const ZData::DataError::Enum result = mConvertedUpstream->GetCurrentPreviewDataValue(number);
    Format(number, value);
    return result;
}

ZData::DataError::Enum ZDataInput::EvaluateAt(const ZDataValue &x, ZDataValue &y) const {
    ZReadLocker lock(mLock);
    // Refused for aligned data, as the lookups by independent value are.
    if (mReadStorage)
        return ZData::DataError::InvalidOperation;
    return mConvertedUpstream->EvaluateAt(x, y);
}

ZData::DataError::Enum ZDataInput::GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const {
    ZReadLocker lock(mLock);
    // The aligned storage is not consulted for independent values, here and in the four methods
    // that follow, so row numbers are those of the source.
    return ZDataAdapter::GetIndependentValueAtIndex(index, value);
}

ZData::DataError::Enum ZDataInput::GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                                  QVector<ZDataValue> &values) const {
    ZReadLocker lock(mLock);
    return ZDataAdapter::GetIndependentDataRangeAtIndex(first, count, values);
}

unsigned ZDataInput::GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const {
    ZReadLocker lock(mLock);
    return ZDataAdapter::GetIndexOfNearestIndependentValue(x, above, inRange);
}

unsigned ZDataInput::GetIndexOfIndependentData(const ZDataValue &x) const {
    ZReadLocker lock(mLock);
    return ZDataAdapter::GetIndexOfIndependentData(x);
}

ZData::DataError::Enum ZDataInput::GetAbsoluteDataTime(unsigned index, ZDataValue &value) const {
    ZReadLocker lock(mLock);
    return ZDataAdapter::GetAbsoluteDataTime(index, value);
}

// ---- block cache ----

void ZDataInput::EmptyBlock() const {
    mBlockValues.clear();
    mBlockIndependentValues.clear();
    mBlockHasIndependentValues = false;
    mBlockStart = NoIndex;
    mBlockSearchHint = 0;
    mFirstIndependentValue.SetEmpty();
    mLastIndependentValue.SetEmpty();
    SyncBlockView();
}

// Keeps a bare pointer and a row count for quick access to the block. It has to run after each
// change to mBlockValues, mBlockStart or mBlockCacheEnabled: a resized vector may move its storage
// and leave the pointer behind. 0 rows makes every row count as missed.
void ZDataInput::SyncBlockView() const {
    mBlockRowData = mBlockValues.constData();
    mBlockRows = mBlockCacheEnabled && mBlockStart != NoIndex ? static_cast<unsigned>(mBlockValues.size()) : 0u;
}

// Drops the rows queued for the aligned storage as well. Whoever still needs them has to flush
// first, as SwapDataBuffers does.
void ZDataInput::EmptyBlockCache() {
    EmptyBlock();
    mWriteCache.clear();
}

ZData::DataError::Enum ZDataInput::FetchDataBlock(unsigned index) const {
    return FetchBlock(index, true);
}

ZData::DataError::Enum ZDataInput::FetchBlock(unsigned index, bool withIndependentValues) const {
    // Starts a little ahead of the row asked for, so that small steps back still hit the block.
    // Were sPreDataFetchSize 10, row 25 would start the block at 15, while row 4 would start it at
    // 4 itself.
    const unsigned start = index >= sPreDataFetchSize ? index - sPreDataFetchSize : index;
    unsigned count = sBlockReadSize;
    // Read straight into the block: its vector keeps its storage from block to block.
    const ZData::DataError::Enum result = ReadUpstreamRange(start, count, mBlockValues);
    // The vector may have been changed by the failed read, so the old block cannot be kept either.
    if (result != ZData::DataError::NoError) {
        EmptyBlock();
        return result;
    }
    mBlockStart = start;
    mBlockSearchHint = 0;
    // The independent values still in their vector belong to the previous block. They are read
    // anew when somebody asks for them, which spares that read to callers who want dependent
    // values alone.
    mBlockHasIndependentValues = false;
    SyncBlockView();
    return withIndependentValues ? FetchBlockIndependentValues() : ZData::DataError::NoError;
}

ZData::DataError::Enum ZDataInput::FetchBlockIndependentValues() const {
    // Asks for as many rows as the block holds, starting at the same row, so position i means the
    // same row in both columns.
    unsigned count = static_cast<unsigned>(mBlockValues.size());
    ZDataAdapter *upstream = GetUpstreamAdapter();
    const ZData::DataError::Enum result =
        upstream ? upstream->GetIndependentDataRangeAtIndex(mBlockStart, count, mBlockIndependentValues)
                 : ZData::DataError::NoDataConnection;
    // Takes the dependent values down too: a block is either whole or empty after this.
    if (result != ZData::DataError::NoError) {
        EmptyBlock();
        return result;
    }
    if (count != static_cast<unsigned>(mBlockValues.size())) {
        // Both columns must cover the same rows.
        const int rows = static_cast<int>(std::min<unsigned>(count, static_cast<unsigned>(mBlockValues.size())));
        mBlockValues.resize(rows);
        mBlockIndependentValues.resize(rows);
        // Resizing may have moved the dependent rows and has lowered their number.
        SyncBlockView();
    }
    mBlockHasIndependentValues = true;
    return ZData::DataError::NoError;
}

// Reads a row the block view does not hold and moves the block to it. No lock is taken here. Being
// noexcept, it ends the program if something below it throws.
ZData::DataError::Enum ZDataInput::ReadMissedRow(unsigned index, ZDataValue &value) const noexcept {
    if (!mBlockCacheEnabled)
        return ReadUpstream(index, value);
    value.SetEmpty();
    const ZData::DataError::Enum result = FetchBlock(index, false);
    if (result != ZData::DataError::NoError)
        return result;
    // Near the end of the data a block can come back short or empty without an error, so the row
    // is checked again before it is used.
    if (index < mBlockStart || index - mBlockStart >= static_cast<unsigned>(mBlockValues.size()))
        return ZData::DataError::InvalidIndex;
    value = mBlockValues.constData()[index - mBlockStart];
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZDataInput::ReadMissedIndependentValue(unsigned index, ZDataValue &value) const noexcept {
    // Without the cache it is one plain read through the chain, and the block members are left
    // alone.
    if (!mBlockCacheEnabled)
        return ZDataAdapter::GetIndependentValueAtIndex(index, value);
    value.SetEmpty();
    const bool inBlock = mBlockStart != NoIndex && index >= mBlockStart &&
                         index - mBlockStart < static_cast<unsigned>(mBlockValues.size());
    // Three cases: a row outside the block moves the block and reads both columns; a row inside a
    // block that has dependent values alone adds the other column; otherwise the value is there
    // already.
    const ZData::DataError::Enum result = !inBlock                     ? FetchBlock(index, true)
                                          : !mBlockHasIndependentValues ? FetchBlockIndependentValues()
                                                                        : ZData::DataError::NoError;
    if (result != ZData::DataError::NoError)
        return result;
    // Tested against the independent column, which may have been shortened by the fetch just made.
    if (index < mBlockStart || index - mBlockStart >= static_cast<unsigned>(mBlockIndependentValues.size()))
        return ZData::DataError::InvalidIndex;
    value = mBlockIndependentValues.constData()[index - mBlockStart];
    return ZData::DataError::NoError;
}

namespace {

// ZDataValue's ordering against a plain number, inline: a value that is no comparable number is
// below nothing, and values within the measurement epsilon are equal.
inline bool IsComparableValue(const ZDataValue &v) {
    // NaN has to be kept out: every comparison with it is false, which would make it look equal to
    // whatever number it meets.
    return !v.IsEmpty() && !v.IsImaginary() && v.GetFlags() <= 0x0FFFFFFFu && !std::isnan(v.GetNumber());
}

// Two numbers closer than the epsilon are neither below nor above each other, here and in
// NumberBelow, which is how the lookups recognise equality. A row that is no comparable number
// gives false both ways.
inline bool BelowNumber(const ZDataValue &v, double x) {
    return IsComparableValue(v) && !(std::fabs(x - v.GetNumber()) < ZData::MaxMeasurementEpsilon) && v.GetNumber() < x;
}

inline bool NumberBelow(double x, const ZDataValue &v) {
    return IsComparableValue(v) && !(std::fabs(v.GetNumber() - x) < ZData::MaxMeasurementEpsilon) && x < v.GetNumber();
}

} // namespace

// Gives the position of the first row that is not below x, or the row count if all are. It tries a
// short walk from the last answer and falls back to a search by halves.
int ZDataInput::LowerBoundInBlock(double x) const {
    const ZDataValue *values = mBlockIndependentValues.constData();
    const int size = mBlockIndependentValues.size();
    // Rows are asked for in time order: the answer is mostly at or a few rows after the last one.
    // A position counts only when the row before it is below x and it is not, which on ordered
    // times is the lower bound itself.
    int at = std::clamp(mBlockSearchHint, 0, size);
    // The walk may start only if the row before the hint is below x; otherwise the answer lies
    // further back. With hint 40 and x between rows 41 and 42, row 39 is below, 40 and 41 are
    // passed, and 42 is returned after three steps.
    if (at == 0 || BelowNumber(values[at - 1], x)) {
        // 16 steps at most: beyond that, halving the block is cheaper than going on row by row.
        for (int steps = 0; steps < 16 && at < size; ++steps, ++at)
            if (!BelowNumber(values[at], x))
                return at;
        // The walk ran off the end, so every row is below x.
        if (at == size)
            return at;
    }
    return int(std::lower_bound(values, values + size, x,
                                [](const ZDataValue &v, double number) { return BelowNumber(v, number); }) -
               values);
}

// Looks up a row by its independent value, from the block if x lies within it and through the
// chain if not. On ValueNotFound the cached path leaves value empty and index as it was. No lock
// is taken here.
ZData::DataError::Enum ZDataInput::GetDataByIndependentVarFromDataStream(const ZDataValue &x, unsigned &index,
                                                                         ZDataValue &value) const {
    if (!mBlockCacheEnabled)
        return mConvertedUpstream->GetDataByIndependentVar(x, index, value);
    value.SetEmpty();
    // A block brought in by ReadMissedRow has dependent values alone, and the independent vector
    // may still hold those of an earlier block. They have to be read before x is compared with
    // them.
    if (mBlockStart != NoIndex && !mBlockHasIndependentValues) {
        const ZData::DataError::Enum result = FetchBlockIndependentValues();
        if (result != ZData::DataError::NoError)
            return result;
    }
    const bool comparable = IsComparableValue(x);
    // True if x lies between the first and last row, give or take the epsilon. It does not say
    // that a row with that value exists; the search below finds that out.
    const bool inBlock =
        !mBlockIndependentValues.isEmpty() &&
        (comparable ? !NumberBelow(x.GetNumber(), mBlockIndependentValues.first()) &&
                          !BelowNumber(mBlockIndependentValues.last(), x.GetNumber())
                    : !(x < mBlockIndependentValues.first()) && !(x > mBlockIndependentValues.last()));
    if (!inBlock) {
        ZDataAdapter *upstream = GetUpstreamAdapter();
        if (!upstream)
            return ZData::DataError::NoDataConnection;
        unsigned row = NoIndex;
        ZDataValue found;
        // The chain finds the row, or reports that there is none, and this result is returned as
        // it is. The value found is not used: the block loaded around the row supplies it.
        ZData::DataError::Enum result = upstream->GetDataByIndependentVar(x, row, found);
        if (result != ZData::DataError::NoError)
            return result;
        // Loads both columns, since the search that follows runs over the independent one. It also
        // sets the search hint back to 0.
        result = FetchDataBlock(row);
        if (result != ZData::DataError::NoError)
            return result;
    }
    if (!comparable) {
        // Not a number the inline ordering knows: ZDataValue's own comparison decides.
        const auto it = std::lower_bound(mBlockIndependentValues.cbegin(), mBlockIndependentValues.cend(), x,
                                         [](const ZDataValue &a, const ZDataValue &b) { return a < b; });
        // The first row not below x is no match if x is in turn below it.
        if (it == mBlockIndependentValues.cend() || x < *it)
            return ZData::DataError::ValueNotFound;
        const int position = static_cast<int>(it - mBlockIndependentValues.cbegin());
        value = mBlockValues.value(position);
        index = mBlockStart + static_cast<unsigned>(position);
        return ZData::DataError::NoError;
    }
    const int position = LowerBoundInBlock(x.GetNumber());
    // Kept even if x turns out to be missing: the next x is likely to lie close by all the same.
    mBlockSearchHint = position;
    // For rows 1.0, 2.0, 3.0 and x = 2.5 the position is 2, and 2.5 is below 3.0: not found. For x
    // = 2.0 the position is 1 and neither is below the other: a match.
    if (position == mBlockIndependentValues.size() ||
        NumberBelow(x.GetNumber(), mBlockIndependentValues.constData()[position]))
        return ZData::DataError::ValueNotFound;
    value = mBlockValues.value(position);
    // Turned back into a row of the source: position 1 in a block that starts at 500 is row 501.
    index = mBlockStart + static_cast<unsigned>(position);
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZDataInput::GetFirstIndependentValueFromDataStream(ZDataValue &value) {
    // An empty member means "not known yet". The value is kept only while the cache is on, because
    // changes of the data empty it only then.
    if (!mBlockCacheEnabled || mFirstIndependentValue.IsEmpty()) {
        const ZData::DataError::Enum result = ZDataAdapter::GetIndependentValueAtIndex(0, value);
        // A failed read is not remembered, so the next call tries again.
        if (mBlockCacheEnabled && result == ZData::DataError::NoError)
            mFirstIndependentValue = value;
        return result;
    }
    value = mFirstIndependentValue;
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZDataInput::GetLastIndependentValueFromDataStream(ZDataValue &value) {
    if (!mBlockCacheEnabled || mLastIndependentValue.IsEmpty()) {
        // The size comes from the chain, not from the aligned storage, as the last source row is
        // wanted. For an empty set size - 1 would wrap to NoIndex.
        const unsigned size = ZDataAdapter::GetDataSize();
        if (size == 0) {
            value.SetEmpty();
            return ZData::DataError::InvalidIndex;
        }
        const ZData::DataError::Enum result = ZDataAdapter::GetIndependentValueAtIndex(size - 1, value);
        if (mBlockCacheEnabled && result == ZData::DataError::NoError)
            mLastIndependentValue = value;
        return result;
    }
    value = mLastIndependentValue;
    return ZData::DataError::NoError;
}

// ---- aligned storage ----

ZReferenceCache *ZDataInput::WriteStorage() const {
    // The storage that new rows go to: the separate one while double buffering is on, otherwise
    // the one that is read as well. Null if there is none.
    return mSeparateWriteStorage ? mSeparateWriteStorage.get() : mReadStorage.get();
}

bool ZDataInput::HasBufferedStorage() const {
    ZReadLocker lock(mLock);
    return mReadStorage != nullptr;
}

// Clears the writing side alone, so with double buffering readers keep the old rows. The queued
// rows are dropped too, and the next flush error is logged again. The caller holds the write lock.
void ZDataInput::ClearWriteStorage() {
    if (ZReferenceCache *storage = WriteStorage())
        storage->ClearCache();
    mFlushErrorLogged = false;
    mLastAlignedIndex = NoIndex;
    EmptyBlockCache();
}

// Prepares for a new alignment. The first call makes the reading storage, later ones reuse it;
// doubleBuffer adds or removes the separate one. With it, readers go on seeing the previous result
// until SwapDataBuffers.
void ZDataInput::CreateOrClearBufferedStorage(bool doubleBuffer) {
    ZWriteLocker lock(mLock);
    const unsigned upstreamSize = ZDataAdapter::GetDataSize();
    if (!mReadStorage) {
        mReadStorage = std::make_unique<ZReferenceCache>(mConvertedUpstream.get());
        // Sized for the samples expected or those already there, whichever is more. Without a
        // regular interval the estimate is made from 0.0.
        const unsigned estimate = ZDataRepository::EstimateCountOfSamples(GetIndependentDataInterval(), false);
        mReadStorage->Initialize(std::max(upstreamSize, estimate));
    }
    if (doubleBuffer != mDoubleBuffering) {
        if (!doubleBuffer) {
            mSeparateWriteStorage.reset();
        } else {
            mSeparateWriteStorage = std::make_unique<ZReferenceCache>(mConvertedUpstream.get());
            mSeparateWriteStorage->Initialize(upstreamSize);
        }
        mDoubleBuffering = doubleBuffer;
    }
    ClearWriteStorage();
}

void ZDataInput::SwapDataBuffers() {
    ZWriteLocker lock(mLock);
    if (!mSeparateWriteStorage)
        return;
    // First the queue, then the swap, then the clearing. Clearing drops queued rows, and after the
    // swap they would land in the wrong storage.
    _FlushWriteCache();
    // The freshly filled storage is now read, and the one read until now is cleared for the next
    // round.
    std::swap(mReadStorage, mSeparateWriteStorage);
    ClearWriteStorage();
}

// What was written since the last swap goes with the separate storage. The reading storage stays
// and takes the writes from now on.
void ZDataInput::EndDoubleBuffering() {
    ZWriteLocker lock(mLock);
    mSeparateWriteStorage.reset();
    mDoubleBuffering = false;
}

void ZDataInput::DeleteBufferedStorage() {
    ZWriteLocker lock(mLock);
    // Done while the storages still exist, and needed beyond them: it also resets the last aligned
    // index and empties the block and the queue.
    ClearWriteStorage();
    mSeparateWriteStorage.reset();
    mReadStorage.reset();
    mDoubleBuffering = false;
}

void ZDataInput::ClearBufferedData() {
    ZWriteLocker lock(mLock);
    ClearWriteStorage();
}

// Keeps the aligned rows up to and including index and deletes those after it; NoIndex deletes
// them all. Without a storage there is nothing to do, which counts as success.
ZData::DataError::Enum ZDataInput::ResetBufferedDataTo(unsigned index) {
    ZWriteLocker lock(mLock);
    ZReferenceCache *storage = WriteStorage();
    if (!storage)
        return ZData::DataError::NoError;
    mNextReferenceIndex = -1;
    // The queued values are rows too: flushed first, so that they are cut with the rest.
    _FlushWriteCache();
    const unsigned size = storage->GetDataSize();
    if (size == 0)
        return ZData::DataError::NoError;
    // Of 10 rows, index 6 drops 7 to 9 and NoIndex drops 0 to 9. Index 9 or more drops none, and
    // the method returns before touching the storage.
    unsigned firstDropped = NoIndex;
    if (index == NoIndex)
        firstDropped = 0;
    else if (index < size - 1)
        firstDropped = index + 1;
    if (firstDropped == NoIndex)
        return ZData::DataError::NoError;
    const ZData::DataError::Enum result = storage->DeleteDataRange(firstDropped, size - 1);
    mLastAlignedIndex = storage->GetDataSize() - 1; // all bits set once empty
    return result;
}

// Moves the queued rows into the writing storage in one go. The caller holds the write lock;
// FlushCache is the version that takes it. Without a storage the queue is left as it is.
void ZDataInput::_FlushWriteCache() {
    ZReferenceCache *storage = WriteStorage();
    if (!storage || mWriteCache.isEmpty())
        return;
    const ZData::DataError::Enum result = storage->AddDataRange(mWriteCache);
    // Logged once until ClearWriteStorage resets the flag, so that a lasting error does not fill
    // the log with each flush.
    if (result != ZData::DataError::NoError && !mFlushErrorLogged) {
        qDebug().noquote() << QStringLiteral("ZDataInput::_FlushWriteCache failed to write to storage buffer: error = %1(%2)")
                                  .arg(ZData::DataError::ToString(result))
                                  .arg(int(result));
        mFlushErrorLogged = true;
    }
    // Emptied whatever the result was, so rows the storage refused are not offered again.
    mWriteCache.clear();
}

void ZDataInput::FlushCache() {
    ZWriteLocker lock(mLock);
    _FlushWriteCache();
}

// From an aligned row to the source row it refers to. Without a storage the two are the same, so
// index comes back unchanged.
unsigned ZDataInput::GetReferenceIndex(unsigned index, bool forward) const {
    ZReadLocker lock(mLock);
    ZReferenceCache *storage = WriteStorage();
    if (!storage)
        return index;
    return static_cast<unsigned>(storage->GetReferenceIndexAtIndex(index, forward));
}

// The opposite direction: from a source row to the aligned row that refers to it.
unsigned ZDataInput::GetAlignedIndex(unsigned sourceRow) const {
    ZReadLocker lock(mLock);
    ZReferenceCache *storage = WriteStorage();
    if (!storage)
        return sourceRow;
    // An empty storage has no reference to find, so the search is left out.
    if (storage->GetDataSize() == 0)
        return NoIndex;
    return static_cast<unsigned>(
        storage->GetIndexOfValidReference(ZDataValue(ZData::DataValueAttribute::Reference, sourceRow)));
}

// Looks at the writing side, where GetDataSize looks at the reading side. With double buffering
// the two differ until the swap.
unsigned ZDataInput::GetAlignedDataSize() const {
    ZReadLocker lock(mLock);
    if (ZReferenceCache *storage = WriteStorage())
        return storage->GetDataSize();
    return GetDataSize();
}

void ZDataInput::ClearReadCacheBuffers() {
    ZWriteLocker lock(mLock);
    _ClearReadCachBuffers();
}

void ZDataInput::_ClearReadCachBuffers() {
    // Takes no lock, for callers that hold it. It empties the queue of aligned rows as well as the
    // block.
    EmptyBlockCache();
}

// ---- edits ----

ZData::DataError::Enum ZDataInput::CheckEditable() const {
    if (!DataEndIs(ZData::DataAdapterType::DataSet))
        return ZData::DataError::NoDataConnection;
    const ZData::DataSourceType::Enum type = mSource ? mSource->GetDataSourceType() : ZData::DataSourceType::Enum(0);
    if (type == ZData::DataSourceType::Time || type == ZData::DataSourceType::Index)
        return ZData::DataError::InvalidOperation;
    return ZData::DataError::NoError;
}

void ZDataInput::LogEditError(const QString &format, ZData::DataError::Enum error, const QString &third,
                              const QString &fourth) const {
    // arg fills the lowest free place each time: %1 the code, %2 its name, %3 the third text. A
    // format with %4 needs the fourth argument, and one without it must leave that null.
    QString text = format.arg(int(error)).arg(ZData::DataError::ToString(error)).arg(third);
    if (!fourth.isNull())
        text = text.arg(fourth);
    qDebug().noquote() << text;
}

// Common frame of the edits: index test, editability, then the edit itself. The callback does not
// run if a test fails. Refusals are returned silently; an error from the edit is logged too.
template <class Edit>
ZData::DataError::Enum ZDataInput::CheckedEdit(bool badIndex, Edit edit, const QString &format, const QString &third,
                                               const QString &fourth) {
    if (badIndex)
        return ZData::DataError::InvalidIndex;
    // Relies on NoError being 0, so that another code counts as true and is returned.
    if (const ZData::DataError::Enum refused = CheckEditable())
        return refused;
    const ZData::DataError::Enum result = edit();
    if (result != ZData::DataError::NoError)
        LogEditError(format, result, third, fourth);
    return result;
}

// The range includes both ends: 5 to 5 is one row and good, 5 to 4 is refused.
static bool IsBadRange(unsigned first, unsigned last) {
    return first == NoIndex || last == NoIndex || last < first;
}

ZData::DataError::Enum ZDataInput::SetDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) {
    return CheckedEdit(
        index == NoIndex, [&] { return ZDataAdapter::SetDataAtIndex(index, x, ConvertedIn(y)); },
        QStringLiteral("ZDataInput::SetDataAtIndex: Error adding/modifying data, error(%1) = %2, index = %3"),
        QString::number(index));
}

// Text is written as given, without the conversion that numbers get.
ZData::DataError::Enum ZDataInput::SetDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) {
    return CheckedEdit(
        index == NoIndex, [&] { return ZDataAdapter::SetDataAtIndex(index, x, y); },
        QStringLiteral("ZDataInput::SetDataAtIndex: Error adding/modifying string data, error(%1) = %2, index = %3"),
        QString::number(index));
}

// The new row goes in front of row index, and y is converted back as in SetDataAtIndex.
ZData::DataError::Enum ZDataInput::InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) {
    return CheckedEdit(
        index == NoIndex, [&] { return ZDataAdapter::InsertDataAtIndex(index, x, ConvertedIn(y)); },
        QStringLiteral("ZDataInput::InsertDataAtIndex: Error inserting data, error(%1) = %2, beforeIndex = %3"),
        QString::number(index));
}

ZData::DataError::Enum ZDataInput::InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) {
    return CheckedEdit(
        index == NoIndex, [&] { return ZDataAdapter::InsertDataAtIndex(index, x, y); },
        QStringLiteral(
            "ZDataInput::InsertDataAtIndex: Error adding/modifying string data, error(%1) = %2, beforeIndex = %3"),
        QString::number(index));
}

ZData::DataError::Enum ZDataInput::ClearDataRangeAtIndex(unsigned first, unsigned last) {
    return CheckedEdit(
        IsBadRange(first, last), [&] { return ZDataAdapter::ClearDataRangeAtIndex(first, last); },
        QStringLiteral("ZDataInput::ClearDataRangeAtIndex: Error clearing data range, error(%1) = %2, "
                       "begin index = %3, end index = %4"),
        QString::number(first), QString::number(last));
}

// Rows first to last, both included. transaction is passed by reference for the chain to fill or
// use, and RecoverDeletedDataBlock takes such an ID to bring rows back.
ZData::DataError::Enum ZDataInput::DeleteDataRange(ExperimentUID &transaction, unsigned first, unsigned last,
                                                   bool saveForUndo) {
    return CheckedEdit(
        IsBadRange(first, last), [&] { return ZDataAdapter::DeleteDataRange(transaction, first, last, saveForUndo); },
        QStringLiteral("ZDataInput::DeleteDataRangeAtIndex: Error deleting data range, error(%1) = %2, "
                       "begin index = %3, end index = %4"),
        QString::number(first), QString::number(last));
}

ZData::DataError::Enum ZDataInput::DeleteDataRanges(ExperimentUID &transaction, const ZData::IndexRangeList &ranges) {
    // One bad range refuses the whole list before anything is deleted.
    const bool bad = std::any_of(ranges.begin(), ranges.end(), [](const QPair<unsigned, unsigned> &range) {
        return IsBadRange(range.first, range.second);
    });
    return CheckedEdit(
        bad || ranges.isEmpty(), [&] { return ZDataAdapter::DeleteDataRanges(transaction, ranges); },
        QStringLiteral("ZDataInput::DeleteDataRanges: Error deleting data ranges, error(%1) = %2, "
                       "first index = %3, range count = %4"),
        ranges.isEmpty() ? QString() : QString::number(ranges.front().first), QString::number(ranges.size()));
}

ZData::DataError::Enum ZDataInput::RecoverDeletedDataBlock(const ExperimentUID &transaction) {
    return CheckedEdit(
        false, [&] { return ZDataAdapter::RecoverDeletedDataBlock(transaction); },
        QStringLiteral("ZDataInput::RecoverDeletedDataBlock: Error deleting data range, error(%1) = %2, "
                       "transaction ID = %3"),
        transaction.ToString());
}

ZData::DataError::Enum ZDataInput::ReverseIncludeExcludeTransaction(const ExperimentUID &transaction) {
    // Asks only for a connected set; the source's type is not looked at and an error is not
    // logged.
    if (!DataEndIs(ZData::DataAdapterType::DataSet))
        return ZData::DataError::NoDataConnection;
    return ZDataAdapter::ReverseIncludeExcludeTransaction(transaction);
}

ZData::DataError::Enum ZDataInput::ExcludeData(ExperimentUID &transaction, unsigned first, unsigned last) {
    return CheckedEdit(
        IsBadRange(first, last), [&] { return ZDataAdapter::ExcludeDataRange(transaction, first, last); },
        QStringLiteral("ZDataInput::ExludeData: Error excluding data range, error(%1) = %2, "
                       "begin index = %3, end index = %4"),
        QString::number(first), QString::number(last));
}

ZData::DataError::Enum ZDataInput::IncludeData(ExperimentUID &transaction, unsigned first, unsigned last) {
    return CheckedEdit(
        IsBadRange(first, last), [&] { return ZDataAdapter::IncludeDataRange(transaction, first, last); },
        QStringLiteral("ZDataInput::ExludeData: Error including data range, error(%1) = %2, "
                       "begin index = %3, end index = %4"),
        QString::number(first), QString::number(last));
}

// Unlike the edits above, this one and those down to ModifyDependentDataRangeAtIndex do not go
// through CheckedEdit. The chain's answer is returned as it is and nothing is logged.
ZData::DataError::Enum ZDataInput::SetDataByOrderedIndependentValue(const ZDataValue &x, const ZDataValue &y) {
    return ZDataAdapter::SetDataByOrderedIndependentValue(x, ConvertedIn(y));
}

ZData::DataError::Enum ZDataInput::AppendDataValue(const ZDataValue &x, const ZDataValue &y) {
    return ZDataAdapter::AppendDataValue(x, ConvertedIn(y));
}

ZData::DataError::Enum ZDataInput::AppendDataRange(QVector<ZDataValue> &xs, QVector<ZDataValue> &ys) {
    // Converted into a copy, so the caller's ys stay in the unit shown. xs is passed on by
    // reference as it came.
    QVector<ZDataValue> converted(ys.size());
    for (int i = 0; i < ys.size(); ++i)
        converted[i] = ConvertedIn(ys[i]);
    return ZDataAdapter::AppendDataRange(xs, converted);
}

ZData::DataError::Enum ZDataInput::InsertDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                          QVector<ZDataValue> &ys) {
    // The same copy as in AppendDataRange, for the same reason.
    QVector<ZDataValue> converted(ys.size());
    for (int i = 0; i < ys.size(); ++i)
        converted[i] = ConvertedIn(ys[i]);
    return ZDataAdapter::InsertDataRangeAtIndex(index, xs, converted);
}

ZData::DataError::Enum ZDataInput::ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) {
    return ZDataAdapter::ModifyDataAtIndex(index, x, ConvertedIn(y));
}

ZData::DataError::Enum ZDataInput::ModifyDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                          QVector<ZDataValue> &ys) {
    QVector<ZDataValue> converted(ys.size());
    for (int i = 0; i < ys.size(); ++i)
        converted[i] = ConvertedIn(ys[i]);
    return ZDataAdapter::ModifyDataRangeAtIndex(index, xs, converted);
}

// Changes dependent values alone, so there are no xs to pass on.
ZData::DataError::Enum ZDataInput::ModifyDependentDataRangeAtIndex(unsigned index, QVector<ZDataValue> &ys) {
    QVector<ZDataValue> converted(ys.size());
    for (int i = 0; i < ys.size(); ++i)
        converted[i] = ConvertedIn(ys[i]);
    return ZDataAdapter::ModifyDependentDataRangeAtIndex(index, converted);
}

// Needs the adapter as well as the description: an info-only input has the second without the
// first and answers false.
bool ZDataInput::HasExcludedData() const {
    return IsConnectedToData() && mDataSetInfo && mDataSetInfo->HasExcludedData();
}

bool ZDataInput::HasExcludedDataInRange(unsigned first, unsigned last) const {
    return IsConnectedToData() && mDataSetInfo && mDataSetInfo->HasExcludedDataInRange(first, last);
}

bool ZDataInput::HasNonExcludedDataInRange(unsigned first, unsigned last) const {
    return IsConnectedToData() && mDataSetInfo && mDataSetInfo->HasNonExcludedDataInRange(first, last);
}

// ---- the chain ----

ZAdapterToken ZDataInput::GetAdapterToken() const {
    return ZAdapterToken(ZData::AdapterTokenAction::None, GetAdapterType(), static_cast<int>(GetRank()));
}

void ZDataInput::AddUpstreamAdapter(ZDataAdapter *adapter) {
    {
        ZWriteLocker lock(mLock);
        ZDataAdapter::AddUpstreamAdapter(adapter);
        // The new adapter may be the chain's new end, and whether blocks can be used depends on
        // that end.
        mBlockCacheEnabled = UsesBlockCache(GetDataEndAdapter());
        SyncBlockView();
    }
    // The error inputs read their data through the same kinds of adapter; the unit shown reaches
    // them through their converter.
    if (!adapter || adapter->GetAdapterType() == ZData::DataAdapterType::UnitConverter)
        return;
    for (ZDataInput *errorInput : {mMaximumErrorInput.get(), mMinimumErrorInput.get()})
        if (errorInput)
            errorInput->AddUpstreamAdapter(adapter->CopyAdapter());
}

// Unlinks an adapter and deletes it, so the caller must not use the pointer afterwards. Null and
// the input itself are ignored.
void ZDataInput::DeleteUpstreamAdapter(ZDataAdapter *adapter) {
    if (!adapter || adapter == this)
        return;
    {
        ZWriteLocker lock(mLock);
        adapter->RemoveAdapter();
        mBlockCacheEnabled = UsesBlockCache(GetDataEndAdapter());
        SyncBlockView();
    }
    // Outside the lock: once unlinked, no new read through the chain can reach it.
    delete adapter;
}

void ZDataInput::InsertAdapter(ZDataAdapter *adapter) {
    // The aligned storages resolve through the converting reader, which always reads the current
    // upstream neighbour.
    ZWriteLocker lock(mLock);
    ZDataAdapter::InsertAdapter(adapter);
}

// ---- notifications ----

void ZDataInput::OnDataValuesChanged(ZData::IDataRead &sender, ZData::ZDataChangedEventArgs &args) {
    if (mBlockCacheEnabled) {
        // Appending leaves the existing rows as they were, so the block and the first value stay
        // good and only the last value is forgotten. A new row past the block's end counts as
        // missed and is fetched then. Other changes may touch rows in the block.
        if (args.GetAction() == ZData::DataValueChangeAction::Appended)
            mLastIndependentValue.SetEmpty();
        else
            EmptyBlockCache();
    }
    // After the caches, because the owner may read the input back from here; the listeners come
    // last.
    if (mOwner)
        mOwner->NotifyDataValuesChanged(*this, args);
    RaiseDataValuesChanged(sender, args);
}

void ZDataInput::OnFrameBegin(ZData::IDataRead &) {
    // Set before the owner and the listeners are told, so that they find the new state.
    mFrameComplete = false;
    if (mOwner)
        mOwner->NotifyFrameStarted(*this);
    RaiseFrameBegin();
}

void ZDataInput::OnFrameEnd(ZData::IDataRead &) {
    mFrameComplete = true;
    if (mOwner)
        mOwner->NotifyFrameDone(*this);
    RaiseFrameEnd();
}

void ZDataInput::OnDataSourceChangingType(ZData::IDataSource &, ZData::ZDataSourceTypeChangingArgs &args) {
    if (mOwner)
        mOwner->NotifyDataSourceTypeChanging(*this, args);
}

void ZDataInput::OnBaseUnitChanged(ZData::IDataSource &, ZData::ZUnitChangedEventArgs &args) {
    if (mOwner)
        mOwner->NotifyBaseUnitChanged(*this, args);
}

void ZDataInput::OnDataSourceDeleted(ZData::IDataSource &, ZData::ZDataSourceDeletedEventArgs &args) {
    // With an owner the decision is the owner's and nothing is disconnected here. Without one the
    // input lets go by itself, since the source is going away.
    if (mOwner) {
        mOwner->NotifyDataSourceDeleted(*this, args);
        return;
    }
    DisconnectFromData();
    DisconnectFromDataSource(false);
}

void ZDataInput::OnDefaultNumberFormatterChanged(ZData::IDataSource &, ZData::ZNumberFormatterChangedEventArgs &) {
    // A formatter that was set by hand is left alone.
    if (mUsesDefaultNumberFormat)
        SetDefaultNumberFormatter();
}

// Only passes the news on: the input does not connect itself, even if this is the set it waits
// for.
void ZDataInput::OnDataSetAdded(ZData::IDataMeasurement &, ZData::ZDataSetAddedEventArgs &args) {
    if (mOwner)
        mOwner->NotifyDataSetAdded(*this, args);
}

void ZDataInput::OnDataSetDeleted(ZData::IDataMeasurement &, ZData::ZDataSetDeletedEventArgs &args) {
    // The measurement reports the deletion of any of its sets; those not connected here are of no
    // concern.
    if (!mDataSetInfo || args.GetDataSetID() != mDataSetInfo->GetDataSetID())
        return;
    if (mOwner)
        mOwner->NotifyDataSetDeleted(*this, args);
    // The set object goes with its deletion: an owner that kept the connection would leave the
    // input describing a deleted set.
    if (mDataSetInfo && mDataSetInfo->GetDataSetID() == args.GetDataSetID())
        DisconnectFromData();
}

void ZDataInput::OnMeasurementIndependentVariableTypeChanged(ZData::IDataMeasurement &,
                                                             ZData::ZIndependentVariableTypeChangedEventArgs &args) {
    if (mOwner)
        mOwner->NotifyMeasurementIndependentVariableTypeChanged(*this, args);
}

void ZDataInput::OnUsageDataTypeChanged(ZData::IUserEnteredDataMeasurement &,
                                        ZData::ZUserEnteredDataTypeChangedEventArgs &args) {
    if (mOwner)
        mOwner->NotifyUsageDataTypeChanged(*this, args);
}

// ---- what the bundle's alignment asks ----

unsigned ZDataInput::GetDataStreamSize() const {
    ZReadLocker lock(mLock);
    return ZDataAdapter::GetDataSize();
}

unsigned ZDataInput::GetNonPreviewDataStreamSize() const {
    ZReadLocker lock(mLock);
    return ZDataAdapter::GetNonPreviewDataSize();
}

bool ZDataInput::PrefersTimeIndependentVariable() const {
    if (!mMeasurement)
        return false;
    ExperimentUID source;
    // The source ID it fills in is not needed here.
    const ZData::IndependentVariableType::Enum natural = mMeasurement->GetNaturalIndependentVariableType(GetDataSetID(), source);
    // Measurements that name no natural variable go by their data's own.
    if (natural == ZData::IndependentVariableType::Enum(0))
        return PrefersToBeAlignedByTime();
    return natural == ZData::IndependentVariableType::Time;
}

// Three sources of an answer: a constant counts as Index, a measurement is asked, and anything
// else gives the zero value. sourceID is written only if a measurement is asked.
ZData::IndependentVariableType::Enum ZDataInput::GetNaturalIndependentVariableType(ExperimentUID &sourceID) const {
    if (IsConnectedToConstant())
        return ZData::IndependentVariableType::Index;
    const ZData::IDataMeasurement *measurement = mMeasurement;
    if (!measurement && mSource && ZData::DataSourceType::IsDataMeasurement(mSource->GetDataSourceType()))
        measurement = dynamic_cast<const ZData::IDataMeasurement *>(mSource);
    if (!measurement)
        return ZData::IndependentVariableType::Enum(0);
    // With a set the question is put for that set, otherwise for the measurement as a whole.
    return mDataSetInfo ? measurement->GetNaturalIndependentVariableType(GetDataSetID(), sourceID)
                        : measurement->GetNaturalIndependentVariableType(sourceID);
}

// Regular spacing has to hold in the set and survive each adapter on the way; a single one that
// does not preserve it makes the answer false.
bool ZDataInput::DependentDataHasRegularInterval() const {
    if (mInfoOnly || !mDataSetInfo || !mDataSetInfo->DependentDataHasRegularInterval())
        return false;
    ZReadLocker lock(mLock);
    for (const ZDataAdapter *adapter = GetUpstreamAdapter(); adapter; adapter = adapter->GetUpstreamAdapter())
        if (!adapter->PreservesRegularInterval())
            return false;
    return true;
}

double ZDataInput::GetDependentDataInterval() const {
    // Also makes sure that mDataSetInfo is there for the line below.
    if (!DependentDataHasRegularInterval())
        return 0.0;
    ZDataValue step(mDataSetInfo->GetDependentDataInterval());
    if (HasUnitConverter()) {
        // An interval converts by the scale alone: the difference of two converted values.
        ZDataValue zero(0.0);
        const ZUnitConverter converter = GetUnitConverter();
        // With Celsius to Fahrenheit and a step of 5, zero becomes 32 and the step 41; the
        // interval is 41 - 32 = 9, not 41.
        converter.ConvertDataValueOut(zero);
        converter.ConvertDataValueOut(step);
        // A conversion that gives no value yields NaN, which tells it apart from the 0.0 for data
        // without a regular interval.
        if (step.IsEmpty() || zero.IsEmpty())
            return ZDoubleHelper::Nan;
        return step.GetNumber() - zero.GetNumber();
    }
    return step.GetNumber();
}
