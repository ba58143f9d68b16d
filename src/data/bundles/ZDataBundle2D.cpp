/*
 * Treats two inputs, x at index 0 and y at index 1, as one series of points. The constructor makes
 * both through the core class and keeps them as mX and mY, which the functions below share. Reads
 * by index go through the core input by input, and CombineReads merges the two results. Snapshots
 * copy an input's stored rows into a new set of its measurement, while the offset functions turn a
 * change on a time input into a shift of the other input's run. The nearest-point search is made
 * on demand, and its answer is raised again as this bundle's own event.
 */
#include "data/bundles/ZDataBundle2D.h"

#include "data/analysis/ZNearestDataPoint.h"
#include "data/bundles/ZDataInput.h"
#include "data/bundles/ZFindNearestPointEventArgs.h"
#include "data/bundles/ZInterpolationController.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataStorage.h"
#include "data/storage/ZDataSet.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"

#include <algorithm>
#include <cmath>

namespace {

// x's result when x read, else y's: a point whose y failed is still a point (a gap in the curve).
ZData::DataError::Enum CombineReads(ZData::DataError::Enum x, ZData::DataError::Enum y) {
    // An error comes back only when both reads failed, and it is then y's: x InvalidIndex with y
    // NoError gives NoError. A caller that needs both coordinates has to look at the two values as
    // well.
    return x == ZData::DataError::NoError ? ZData::DataError::NoError : y;
}

// SnapshotData uses this to leave out inputs whose values are a common time, index or frequency
// column rather than a measurement to copy.
bool IsSharedIndependent(ZData::DataSourceType::Enum type) {
    return type == ZData::DataSourceType::Time || type == ZData::DataSourceType::Index ||
           type == ZData::DataSourceType::Frequency;
}

} // namespace

ZDataBundle2D::ZDataBundle2D(ZData::IDataBundleOwner *owner)
    : ZDataBundle(owner) {
    // Virtual calls made during construction resolve to this class, so a class derived from this
    // one cannot change these settings by overriding the setters.
    SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    // The core's: the kind's own AddDataInput refuses inputs from outside.
    ZDataBundle::AddDataInput(ZDataToken());
    ZDataBundle::AddDataInput(ZDataToken());
    // Both pointers are set together or not at all, and much of the code below relies on testing
    // them for null.
    if (ZDataBundle::GetNumberOfInputs() == 2) {
        mX = GetInput(0);
        mY = GetInput(1);
        // Each input's statistics read the other as its partner (the area under y over x).
        if (!AreStatisticsDisabled()) {
            mX->SetInputForStats(mY);
            mX->SetBundleForStats(&GetBundleInterface());
            mX->SetUsePreviewDataForStats(true);
            mY->SetInputForStats(mX);
            mY->SetBundleForStats(&GetBundleInterface());
            mY->SetUsePreviewDataForStats(true);
        }
    } else {
        // With a count other than two, what was added is taken out again from the front, leaving
        // an empty bundle with mX and mY still null.
        while (ZDataBundle::GetNumberOfInputs() > 0)
            ZDataBundle::RemoveDataInput(0);
    }
    SetGenericTokenMode(3);
    SetUsePreviewAdapters(true);
    SetPreviewLength(25);
}

ZDataBundle2D::~ZDataBundle2D() {
    // Members are destroyed only after this body has run, so the search is ended by hand here,
    // before listeners hear of the deletion and while both inputs still exist.
    mNearestPoint.reset();
    RaiseBundleDeletedEvent();
    // The base removes the inputs; nothing may reach them through these any more.
    mX = nullptr;
    mY = nullptr;
}

void ZDataBundle2D::CompleteAlignment() {
    // The longer input decides: streams of 100 and 80 rows queue 100, so the rows beyond the
    // shorter input's end are aligned too.
    unsigned largest = 0;
    for (unsigned input = 0; input < 2; ++input)
        if (const ZDataInput *in = GetInput(input))
            largest = std::max(largest, in->GetDataStreamSize());
    if (largest == 0)
        return;
    QueueAndCompleteAlignment(largest);
}

// ---- reading points ----

unsigned ZDataBundle2D::GetAlignedNonPreviewDataSize() const {
    if (!mX || !mY)
        return 0;
    // A row counts only when both inputs have it: 100 and 80 rows give 80.
    return std::min(mX->GetNonPreviewDataSize(), mY->GetNonPreviewDataSize());
}

ZData::DataError::Enum ZDataBundle2D::GetDataPoint(unsigned index, ZDataValue &x, ZDataValue &y) const {
    // Both inputs are read even when x fails, because y's result then decides what is returned.
    const ZData::DataError::Enum xRead = GetDataFromInput(0, index, x);
    const ZData::DataError::Enum yRead = GetDataFromInput(1, index, y);
    return CombineReads(xRead, yRead);
}

ZData::DataError::Enum ZDataBundle2D::GetDataPoint(unsigned index, ZStringValue &x, ZStringValue &y) const {
    const ZData::DataError::Enum xRead = GetDataFromInput(0, index, x);
    const ZData::DataError::Enum yRead = GetDataFromInput(1, index, y);
    return CombineReads(xRead, yRead);
}

ZData::DataError::Enum ZDataBundle2D::GetDataPointRangeAtIndex(unsigned start, unsigned &count,
                                                               QVector<ZDataValue> &x, QVector<ZDataValue> &y) const {
    // The outputs are emptied on each early return, so a caller that reuses its vectors does not
    // take old points for new ones.
    if (!mX || !mY) {
        count = 0;
        x.clear();
        y.clear();
        return ZData::DataError::NoDataConnection;
    }
    // The shorter input sets the limit. If either one is empty the limit is 0, and even a start of
    // 0 is answered with InvalidIndex.
    const unsigned limit = std::min(mX->GetDataSize(), mY->GetDataSize());
    if (start >= limit) {
        count = 0;
        x.clear();
        y.clear();
        return ZData::DataError::InvalidIndex;
    }
    // Compared by what is left, so that start + count cannot wrap.
    count = std::min(count, limit - start);
    // Each read gets its own copy of the count because it may change it. With a limit of 10, a
    // start of 7 and 5 rows wanted, both begin at 3.
    unsigned xCount = count, yCount = count;
    const ZData::DataError::Enum xRead = GetDataRangeAtIndexFromInput(0, start, xCount, x);
    const ZData::DataError::Enum yRead = GetDataRangeAtIndexFromInput(1, start, yCount, y);
    // The vectors must stay parallel, so both are cut to the smallest of the reported counts and
    // the real lengths: 3 values of x and 2 of y leave 2 points.
    count = std::min({xCount, yCount, unsigned(x.size()), unsigned(y.size())});
    if (unsigned(x.size()) > count)
        x.resize(int(count));
    if (unsigned(y.size()) > count)
        y.resize(int(count));
    return CombineReads(xRead, yRead);
}

ZData::DataError::Enum ZDataBundle2D::EvaluateAt(const ZDataValue &x, ZDataValue &y) const {
    // Only y's input is asked; x arrives as a value, not as a row, and mX plays no part.
    return mY ? mY->EvaluateAt(x, y) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZDataBundle2D::GetCurrentDataPoint(ZDataValue &x, ZDataValue &y) const {
    // The current point is the last aligned row: with 50 aligned rows, index 49 is read.
    return GetDataPoint(GetAlignedDataSize() - 1, x, y);
}

ZData::DataError::Enum ZDataBundle2D::GetCurrentPreviewPoint(ZDataValue &x, ZDataValue &y) const {
    // Emptied before the checks, so that a refusal does not leave the caller's earlier values in
    // place.
    x.SetEmpty();
    y.SetEmpty();
    const ZData::RecordingMode::Enum mode = GetRecordingMode();
    // Preview points are given only in the Manual and PreStart recording modes; in other modes the
    // answer is ValueNotFound even with both inputs present.
    if ((mode != ZData::RecordingMode::Manual && mode != ZData::RecordingMode::PreStart) || !mX || !mY)
        return ZData::DataError::ValueNotFound;
    const ZData::DataError::Enum xRead = mX->GetCurrentPreviewDataValue(x);
    const ZData::DataError::Enum yRead = mY->GetCurrentPreviewDataValue(y);
    return CombineReads(xRead, yRead);
}

void ZDataBundle2D::RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum method, const ZDataValue &x,
                                                        unsigned input) {
    // The index only has to be in range. For 0 and 1 alike, the request goes out with mY first and
    // mX second.
    if (input >= ZDataBundle::GetNumberOfInputs())
        return;
    ZDataBundle::RequestInterpolatedValuesForInputAt(method, mY, mX, x);
}

bool ZDataBundle2D::BundleHasRegularInterval() const {
    // Spacing is judged by x alone; y has no say in it, and without an x input the answer is
    // false.
    return mX && mX->DependentDataHasRegularInterval();
}

double ZDataBundle2D::GetBundleRegularInterval() const {
    return mX ? mX->GetDependentDataInterval() : 0.0;
}

// ---- the missing input ----

int ZDataBundle2D::ConnectToNaturalIndependent() {
    // The two tests are equal when both inputs have a source or neither has one. Exactly one must
    // be connected, since it decides what the open one gets.
    if (!mX || !mY || (mX->GetDataSource() != nullptr) == (mY->GetDataSource() != nullptr))
        return -1;
    ZDataInput *connected = mX->GetDataSource() ? mX : mY;
    ZDataInput *open = connected == mX ? mY : mX;
    ExperimentUID naturalID;
    // The call also fills naturalID, which cases 4 and 5 use to look up the measurement.
    const int natural = int(connected->GetNaturalIndependentVariableType(naturalID));
    const ExperimentUID run = connected->GetDataSetInfo() ? connected->GetDataSetID() : ZData::NullSetID;
    ZData::IRepository *repository = ZData::Repository();
    if (!repository)
        return -1;
    auto connect = [&](ZData::IDataSource *source, const ExperimentUID &set) {
        // Without a source the open input stays as it is. The index returned at the end therefore
        // names the input chosen and does not prove that a connection was made.
        if (source)
            ZDataBundle::ConnectInputToData(*open, source, set, true, false);
    };
    switch (natural) {
    case 1:
        connect(repository->GetDataSource(repository->GetTimeDataToken().GetDataSourceID()), run);
        break;
    case 2:
        // The index column has a set id of its own, so the connected input's run is not used here.
        connect(repository->GetDataSource(repository->GetIndexDataToken().GetDataSourceID()), ZData::IndexSetID);
        break;
    case 4:
        // This measurement is joined through the first of its own ordinary sets, not through the
        // connected input's run as in case 5. Without such a set nothing is connected.
        if (ZData::IDataMeasurement *measurement = repository->GetDataMeasurement(naturalID)) {
            QList<ExperimentUID> sets;
            measurement->GetDataSetIDList(sets, ZData::DataSetFilter::Ordinary);
            if (!sets.isEmpty())
                connect(measurement, sets.first());
        }
        break;
    case 5:
        connect(repository->GetDataMeasurement(naturalID), run);
        break;
    case 6:
        connect(repository->GetDataSource(repository->GetWavelengthDataToken().GetDataSourceID()), run);
        break;
    default:
        return -1;
    }
    return open->GetInputIndex();
}

// ---- snapshots ----

ZData::DataError::Enum ZDataBundle2D::SnapshotData(ExperimentUID &id, unsigned number, const QString &format) {
    id = ZData::NullSetID;
    ZDataMeasurement *measurement = ZDataRepository::GetActualDataMeasurement(GetDataSourceAccess(1));
    // The name is taken from y's run, and from x's only when y has none. The snapshot number is
    // asked of y's measurement in either case.
    const ZData::IDataInfo *info = mY && mY->GetDataSetInfo() ? mY->GetDataSetInfo()
                                                              : (mX ? mX->GetDataSetInfo() : nullptr);
    QString name = format;
    if (info && measurement) {
        // With the format "%1 copy %2", a run named "Run 1" and a next number of 3, the name
        // becomes "Run 1 copy 3". Without a run or a measurement the format itself is used as the
        // name.
        const unsigned snapshot = measurement->GetNextSnapshotNumber(
            info->GetDataGroup(), info->GetDataGroupNumber(), ZData::DataParameter::DataGroup::Enum(9));
        // One substitution: a run named "A%2" keeps its name.
        name = format.arg(info->GetName(), QString::number(snapshot));
    }
    constexpr auto SnapshotGroup = ZData::DataParameter::DataGroup::Enum(9);
    ZData::DataError::Enum result = ZData::DataError::InvalidOperation;
    // Each input is copied on its own, and the result is that of the last one tried. For y against
    // time only y is copied; with two shared columns neither is, and InvalidOperation stands.
    if (!GetDataSourceAccess(0) || !IsSharedIndependent(GetSourceTypeOfInput(0)))
        result = CreateSnapshotDataSet(id, 0, name, SnapshotGroup, number);
    // The id set by x's copy is passed on to y's, so the second set is added with the first one's
    // id.
    if (!GetDataSourceAccess(1) || !IsSharedIndependent(GetSourceTypeOfInput(1)))
        result = CreateSnapshotDataSet(id, 1, name, SnapshotGroup, number);
    return result;
}

ZData::DataError::Enum ZDataBundle2D::CreateSnapshotDataSet(ExperimentUID &id, unsigned input, const QString &name,
                                                            ZData::DataParameter::DataGroup::Enum group,
                                                            unsigned number) {
    unsigned count = GetAlignedDataSize();
    ZDataInput *in = input == 0 ? mX : (input == 1 ? mY : nullptr);
    if (!in)
        return ZData::DataError::NoDataConnection;
    // Time is refused here as well, because this function can be called without going through
    // SnapshotData.
    if (GetSourceTypeOfInput(input) == ZData::DataSourceType::Time)
        return ZData::DataError::InvalidOperation;
    ZDataMeasurement *measurement =
        in->GetDataMeasurement() ? ZDataRepository::GetActualDataMeasurement(in->GetDataSource()) : nullptr;
    if (!measurement || count == 0)
        return ZData::DataError::NoDataConnection;
    ZDataSet *set = measurement->GetDataSet(in->GetDataSetID());
    if (!set)
        return ZData::DataError::NoDataConnection;
    // One flag picks the size, and later the source of the copy, so that the range is checked
    // against the same buffer it is read from.
    const bool completed = GetCurrentDataAccessMode() == ZDataSetAdapterAccessMode::CompletedBuffer;
    const unsigned size = completed ? set->GetDataSizeCompletedBuffer() : set->GetDataSize();
    if (size == 0)
        return ZData::DataError::NoDataConnection;
    // A framed input copies its frame's rows, its times kept from the trigger's value.
    unsigned start = 0;
    // Stays 0.0 for an unframed input; otherwise GetSoftFrameBounds fills it, and it goes to the
    // new set with the rows.
    double offset = 0.0;
    if (in->HasSoftFrameAdapter()) {
        unsigned frameFirst = 0, frameCount = 0;
        in->GetSoftFrameBounds(frameFirst, frameCount, offset);
        if (frameCount == 0)
            return ZData::DataError::NoDataConnection;
        start = frameFirst;
        count = frameCount;
    }
    // Besides refusing a start beyond the data, this keeps size - start from wrapping. With 120
    // aligned rows, 100 stored and a start of 0, 100 are copied.
    if (start >= size)
        return ZData::DataError::NoDataConnection;
    // Aligned rows can outnumber the set's own (interpolated rows): copy what the set holds.
    count = std::min(count, size - start);
    // These own the copies until the new set is added, so an early return frees them.
    std::unique_ptr<IDataStorage> independent, dependent;
    const ZData::DataError::Enum copied =
        set->_CopyDataStorageRangeAtIndex(start, count, independent, dependent, completed);
    if (copied != ZData::DataError::NoError)
        return copied;
    // release() hands both columns over to the measurement. The id goes in as an argument and is
    // replaced by the one returned.
    id = measurement->AddSpecialDataSet(group, number, id, name, ZData::IndependentVariableType::Time, true,
                                        independent.release(), dependent.release(), offset);
    return ZData::DataError::NoError;
}

// ---- offsets of time ----

namespace {

// Input i shows time and the other input has a run to move.
struct TimeOffsetPair {
    // Both stay null when the input asked about does not show time, and callers then fall back to
    // the core or refuse.
    ZDataInput *time = nullptr;
    ZDataInput *other = nullptr;
};

} // namespace

static TimeOffsetPair PairFor(const ZDataBundle2D &bundle, unsigned input) {
    TimeOffsetPair pair;
    // The range is tested first, so 1 - input below is either 1 or 0 and cannot wrap.
    if (input > 1 || bundle.GetSourceTypeOfInput(input) != ZData::DataSourceType::Time)
        return pair;
    pair.time = bundle.GetInput(input);
    pair.other = bundle.GetInput(1 - input);
    return pair;
}

bool ZDataBundle2D::CanOffsetInputData(unsigned input) const {
    const TimeOffsetPair pair = PairFor(*this, input);
    if (!pair.time || !pair.other)
        return false;
    // An adapter of one of these kinds on the other input rules out an offset, whatever its run
    // would allow.
    for (const auto type : {ZData::DataAdapterType::QuickCalc, ZData::DataAdapterType::Offset,
                            ZData::DataAdapterType::Smooth})
        if (pair.other->FindDataAdapter(type, true))
            return false;
    return pair.other->GetDataSetInfo() && pair.other->GetDataSetInfo()->CanOffsetIndependentValues();
}

double ZDataBundle2D::GetCurrentOffsetValueForInput(unsigned input) const {
    const TimeOffsetPair pair = PairFor(*this, input);
    if (!pair.time)
        return ZDataBundle::GetCurrentOffsetValueForInput(input);
    // The offset belongs to the other input's run, but it is reported in the unit of the time
    // input.
    ZDataValue offset(pair.other && pair.other->GetDataSetInfo()
                          ? pair.other->GetDataSetInfo()->GetCurrentIndependentValueOffset()
                          : 0.0);
    // Out is the direction from stored to shown values; OffsetInputData uses In for the way back.
    if (pair.time->HasUnitConverter())
        pair.time->GetUnitConverter().ConvertDataValueOut(offset);
    return offset.IsEmpty() ? ZDoubleHelper::Nan : offset.GetNumber();
}

ZData::DataError::Enum ZDataBundle2D::OffsetInputData(unsigned input, double value) {
    const TimeOffsetPair pair = PairFor(*this, input);
    // An input that does not show time is left to the core's own handling.
    if (!pair.time)
        return ZDataBundle::OffsetInputData(input, value);
    if (!pair.other || !pair.other->IsConnectedToData())
        return ZData::DataError::NoDataConnection;
    ZDataValue converted(value);
    if (pair.time->HasUnitConverter())
        pair.time->GetUnitConverter().ConvertDataValueIn(converted);
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository)
        return ZData::DataError::NoDataConnection;
    const ZData::IDataSource *source = pair.other->GetDataSource();
    // The value is the run's whole offset, not a change to it. An empty conversion is passed on as
    // NaN.
    return repository->OffsetIndependentData(source ? source->GetDataSourceID() : ZData::NullDataSourceID,
                                             pair.other->GetDataSetInfo() ? pair.other->GetDataSetID()
                                                                          : ZData::NullSetID,
                                             converted.IsEmpty() ? ZDoubleHelper::Nan : converted.GetNumber());
}

ZData::DataError::Enum ZDataBundle2D::OffsetInputDataByDelta(unsigned input, double delta) {
    const TimeOffsetPair pair = PairFor(*this, input);
    if (!pair.time)
        return ZDataBundle::OffsetInputDataByDelta(input, delta);
    if (!pair.other || !pair.other->IsConnectedToData())
        return ZData::DataError::NoDataConnection;
    // A delta converts by the scale alone: the difference of two converted values.
    double converted = delta;
    // For a converter that multiplies by 60 and adds 5, zero becomes 5 and a delta of 2 becomes
    // 125. The difference, 120, is free of the added 5.
    if (pair.time->HasUnitConverter()) {
        ZDataValue zero(0.0), moved(delta);
        const ZUnitConverter converter = pair.time->GetUnitConverter();
        converter.ConvertDataValueIn(zero);
        converter.ConvertDataValueIn(moved);
        converted = moved.IsEmpty() || zero.IsEmpty() ? ZDoubleHelper::Nan : moved.GetNumber() - zero.GetNumber();
    }
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository)
        return ZData::DataError::NoDataConnection;
    const ZData::IDataSource *source = pair.other->GetDataSource();
    // Taken from the run as stored, so it is added to the converted delta without a conversion of
    // its own.
    const double current =
        pair.other->GetDataSetInfo() ? pair.other->GetDataSetInfo()->GetCurrentIndependentValueOffset() : 0.0;
    // The repository takes a total, so a current offset of 30 and a converted delta of 120 are
    // sent as 150.
    return repository->OffsetIndependentData(source ? source->GetDataSourceID() : ZData::NullDataSourceID,
                                             pair.other->GetDataSetInfo() ? pair.other->GetDataSetID()
                                                                          : ZData::NullSetID,
                                             converted + current);
}

// ---- errors ----

ZNearestDataPoint *ZDataBundle2D::GetNearestDataPointObject() {
    // The delegate is added only when the object is made, so each answer is passed on once however
    // often this is called.
    if (!mNearestPoint) {
        mNearestPoint = std::make_unique<ZNearestDataPoint>();
        mNearestPoint->NearestPointFound.AddDelegate(
            ZTwoArgDelegate<ZDataBundle2D, ZDataBundle2D, ZData::IDataBundle &, ZData::ZFindNearestPointEventArgs &>(
                this, &ZDataBundle2D::OnFindNearestPointComplete));
    }
    // The bundle keeps ownership; the pointer is good until DeleteNearestDataPointObject or the
    // destructor runs.
    return mNearestPoint.get();
}

void ZDataBundle2D::StartFindNearestDataPoint(double x, double y, double xScale, double yScale, bool skip) {
    ZNearestDataPoint *search = GetNearestDataPointObject();
    // The search has to know its bundle before it starts.
    search->SetSearchBundle(this);
    search->StartFindNearestDataPoint(x, y, xScale, yScale, skip);
}

void ZDataBundle2D::DeleteNearestDataPointObject() {
    // A later search request simply makes a new object.
    mNearestPoint.reset();
}

void ZDataBundle2D::StopFindNearestDataPoint() {
    // Stopping does not create a search merely to stop it.
    if (mNearestPoint)
        mNearestPoint->StopFindNearestDatapoint();
}

void ZDataBundle2D::OnFindNearestPointComplete(ZData::IDataBundle &, ZData::ZFindNearestPointEventArgs &args) {
    // The sender given to listeners is this bundle, not the bundle the search passed in.
    if (FindNearestPointComplete.GetDelegateCount() > 0)
        FindNearestPointComplete.Raise(*this, args);
}
