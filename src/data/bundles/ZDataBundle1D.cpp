/*
 * Gives a one-column bundle its behaviour on top of the shared core. The constructor adds the
 * single input and caches it in mInput, which the size and current-value reads use directly, while
 * range reads go through the core by input number. The nearest-value finder is made on demand, and
 * its result travels by delegate to this bundle, which raises it again as its own event.
 * Connecting goes through the core first, then refreshes mInput and releases a time measurement
 * the input has left.
 */
#include "data/bundles/ZDataBundle1D.h"

#include "data/analysis/ZNearestDataPoint.h"
#include "data/bundles/ZAdapterOffset.h"
#include "data/bundles/ZDataInput.h"
#include "data/bundles/ZFindNearestPointEventArgs.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/ZTimeMeasurement.h"

#include "base/events/ZTwoArgDelegate.h"

namespace {

using FoundDelegate =
    ZTwoArgDelegate<ZDataBundle1D, ZDataBundle1D, ZData::IDataBundle &, ZData::ZFindNearestPointEventArgs &>;

} // namespace

ZDataBundle1D::ZDataBundle1D(ZData::IDataBundleOwner *owner)
    : ZDataBundle(owner) {
    // The core's version is named outright because this class's own AddDataInput adds nothing and
    // returns 0xFFFFFFFF.
    ZDataBundle::AddDataInput(ZDataToken::EMPTY_TOKEN);
    // The input's statistics are this bundle's, as every input's.
    mInput = GetNumberOfInputs() == 1 ? GetInput(0) : nullptr;
}

ZDataBundle1D::~ZDataBundle1D() {
    // Listeners are told first, while the input and the finder still exist.
    RaiseBundleDeletedEvent();
    // The finder's thread reads the input: it ends first.
    if (mNearestPoint) {
        // An equal delegate, built from the same object and method, identifies the one added in
        // GetNearestDataPointObject.
        mNearestPoint->NearestPointFound.RemoveDelegate(FoundDelegate(this, &ZDataBundle1D::OnFindNearestPointComplete));
        mNearestPoint.reset();
    }
    mInput = nullptr;
}

unsigned ZDataBundle1D::GetDataSize() const {
    return mInput ? mInput->GetDataSize() : 0;
}

ZData::DataError::Enum ZDataBundle1D::GetDataPointRangeAtIndex(unsigned start, unsigned &count,
                                                               QVector<ZDataValue> &values) const {
    const unsigned size = GetDataSize();
    // Also refuses start 0 on an empty bundle, and keeps size - start at 1 or more below. With
    // size 10, start 8 and count 0xFFFFFFFF, count becomes 2.
    if (start >= size)
        return ZData::DataError::InvalidIndex;
    // Compared as what is left, so that a count near 2^32 does not wrap past the end.
    if (count > size - start)
        count = size - start;
    return GetDataRangeAtIndexFromInput(0, start, count, values);
}

ZData::DataError::Enum ZDataBundle1D::GetCurrentDataValue(ZDataValue &value) const {
    return mInput ? mInput->GetCurrentDataValue(value) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZDataBundle1D::GetCurrentDataValue(ZStringValue &value) const {
    return mInput ? mInput->GetCurrentDataValue(value) : ZData::DataError::NoDataConnection;
}

void ZDataBundle1D::ConfigureAdapterOffset(unsigned input, double offset) {
    ZDataInput *in = GetInput(input);
    if (!in || !in->GetDataSource())
        return;
    auto *adapter = dynamic_cast<ZAdapterOffset *>(in->FindDataAdapter(ZData::DataAdapterType::Offset, true));
    // Null when no adapter is found or when the one found is of another class.
    if (!adapter) {
        adapter = new ZAdapterOffset(ZData::DataAdapterType::Offset, offset);
        in->AddUpstreamAdapter(adapter); // the chain owns it
    }
    // Offsets of 2.0 and then 5.0 hand the found adapter 5.0, not the sum.
    adapter->SetAdapterParameter1(offset);
}

ZNearestDataPoint *ZDataBundle1D::GetNearestDataPointObject() {
    if (!mNearestPoint) {
        mNearestPoint = std::make_unique<ZNearestDataPoint>();
        mNearestPoint->NearestPointFound.AddDelegate(FoundDelegate(this, &ZDataBundle1D::OnFindNearestPointComplete));
    }
    return mNearestPoint.get();
}

void ZDataBundle1D::StopFindNearestDataPoint() {
    GetNearestDataPointObject()->StopFindNearestDatapoint();
}

void ZDataBundle1D::OnFindNearestPointComplete(ZData::IDataBundle &, ZData::ZFindNearestPointEventArgs &args) {
    // The event carries this bundle as sender; the sender passed in is ignored.
    if (NearestValueFound.GetDelegateCount() > 0)
        NearestValueFound.Raise(*this, args);
}

ZData::IIndependentMeasurement *ZDataBundle1D::CreateIndependentMeasurement(
    ZData::IndependentMeasurementType::Enum type) {
    ZData::IIndependentMeasurement *made = ZDataBundle::CreateIndependentMeasurement(type);
    const auto *source = dynamic_cast<const ZData::IDataSource *>(made);
    // A null or non-time result skips this and is returned as the core gave it.
    if (source && ZData::DataSourceType::IsTimeBasedMeasurement(source->GetDataSourceType()))
        if (auto *time = dynamic_cast<ZTimeMeasurement *>(made))
            time->CheckAddMasterTimeAssociation();
    return made;
}

void ZDataBundle1D::ConnectInputToData(ZDataInput &input, ZData::IDataSource *source, const ExperimentUID &dataSetID,
                                       bool useGivenSet, bool raiseEvents, bool keepState, bool fromRecovery) {
    if (&input != mInput)
        return;
    // Read before the core connects, since afterwards the input holds the new source.
    ZData::IDataSource *previous = input.GetDataSource();
    auto *time = previous && previous->GetDataSourceType() == ZData::DataSourceType::Time
                     ? dynamic_cast<ZData::IIndependentMeasurement *>(previous)
                     : nullptr;
    // Releasing waits until this is done, so the input no longer uses the measurement.
    // Reconnecting to the same one keeps it.
    ZDataBundle::ConnectInputToData(input, source, dataSetID, useGivenSet, raiseEvents, keepState, fromRecovery);
    mInput = GetNumberOfInputs() == 1 ? GetInput(0) : nullptr;
    // The time measurement was made for this input alone.
    if (time && (!mInput || mInput->GetDataSource() != dynamic_cast<ZData::IDataSource *>(time)))
        ReleaseIndependentMeasurement(time);
}
