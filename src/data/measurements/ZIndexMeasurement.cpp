/*
 * Answers row-number queries without storing a row. The sources and constants gathered by
 * AddAssociation feed SizeOf, and the read methods turn an index into index + 1 as far as that
 * size reaches. Lookups by set ID or by group hand back the object itself, because measurement,
 * description and reader are one object. mDataSetID ties these parts together: while it is null,
 * lookups by ID fail and the size is 0. Followed measurements leave through
 * RemoveAssociation(int), whether by token, by position, on a source's deletion or in the
 * destructor.
 */
#include "data/measurements/ZIndexMeasurement.h"

#include "data/bundles/ZIndexDataSetAdapter.h"
#include "data/core/IRepository.h"
#include "data/core/SamplingRate.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/ZIndependentMeasurement.h"
#include "data/storage/ZDataSet.h"

#include <QVariant>

#include <cmath>

namespace {
// Must equal the group returned by GetDataGroup in the header, where the number is written out
// again. If the two differ, a lookup with the measurement's own group returns null.
constexpr auto kIndexGroup = ZData::DataParameter::DataGroup::Enum(7);
// Cannot collide with a real row: a size is at most 0xFFFFFFFF, so the last valid index is at most
// 0xFFFFFFFE.
constexpr unsigned kNoIndex = 0xFFFFFFFFu;
} // namespace

ZIndexMeasurement::ZIndexMeasurement(const ExperimentUID &id)
    : mDataSetID(ZData::IndexSetID)
    , mDataSetSymbol(ZDataSymbol::EmptySymbol) {
    // The id passed in names the data source. The set has its own ID, which starts as IndexSetID
    // and can be replaced through SetDataSetID.
    SetDataSourceID(id);
    SetGenericMeasurementType(ZData::GenericMeasurementType::Index);
    SetBaseUnitDirect(ZData::UnitType::Enum(0));
    const QString name = ZIndependentMeasurement::LocalizedName(QStringLiteral("Index"));
    ZDataSource::SetMeasurementName(name);
    ZDataSource::SetLongName(name);
    ZDataSource::SetShortName(name);
    ZDataSource::SetSymbolName(name);
    // The formatter is changed in a local variable, so it has to be handed back with
    // SetNumberFormatter for the zero decimals to take effect.
    ZNumberFormatter formatter = ZDataSource::GetNumberFormatter();
    formatter.SetFixedPrecision(0);
    ZDataSource::SetNumberFormatter(formatter);
}

ZIndexMeasurement::~ZIndexMeasurement() {
    // Each pass removes the front entry, so the list shrinks until the loop ends. This comes
    // before the deletion event, so its handlers find no measurement still followed.
    while (!mAssociations.empty())
        RemoveAssociation(0);
    if (SourceDeletedEvent.GetDelegateCount() > 0) {
        ZData::ZDataSourceDeletedEventArgs args(this, false);
        RaiseSourceDeletedEvent(args);
    }
}

// ---- associations ----

bool ZIndexMeasurement::HasAssociation(const ZDataToken &token) const {
    // Constants are kept as plain IDs and are checked first. Both checks compare the source ID
    // alone, so a token naming another set of a followed source also gives true.
    if (mAssociatedConstants.contains(token.GetDataSourceID()))
        return true;
    for (const ZDataAssociation *association : mAssociations) {
        // An association can be without a measurement, so the pointer is tested before its ID is
        // read.
        if (association->GetMeasurement() &&
            association->GetMeasurement()->GetDataSourceID() == token.GetDataSourceID())
            return true;
    }
    return false;
}

void ZIndexMeasurement::AddAssociation(const ZDataToken &token) {
    ZData::IRepository *repository = ZData::Repository();
    // The repository is asked first, and a token counts as a constant only when that yields no
    // measurement. A token that is neither is ignored without notice.
    if (ZData::IDataMeasurement *source =
            repository ? repository->GetDataMeasurement(token.GetDataSourceID()) : nullptr) {
        // Measurements are not checked for duplicates: adding the same token twice makes two
        // associations. The size is a maximum, so a repeated source does not change it.
        auto *association = new ZDataAssociation(this);
        association->SetLiveChangeFlag(true);
        association->SetMeasurement(source);
        association->SetSpecificDataSetID(token.GetDataSetID());
        mAssociations.push_back(association);
    } else if (ZData::DataSourceType::IsConstant(token.GetDataSourceType()) &&
               !mAssociatedConstants.contains(token.GetDataSourceID())) {
        // The test above keeps an ID from being listed twice, so the single removeOne in
        // RemoveAssociation is enough to drop it.
        mAssociatedConstants.append(token.GetDataSourceID());
    }
}

void ZIndexMeasurement::RemoveAssociation(const ZDataToken &token) {
    if (ZData::DataSourceType::IsConstant(token.GetDataSourceType())) {
        mAssociatedConstants.removeOne(token.GetDataSourceID());
        return;
    }
    for (std::size_t i = 0; i < mAssociations.size(); ++i) {
        const ZDataAssociation *association = mAssociations[i];
        if (association->GetMeasurement() &&
            association->GetMeasurement()->GetDataSourceID() == token.GetDataSourceID()) {
            // Removes the first association with this source and stops. The token's set ID is not
            // compared, and the return matters because the erase has shifted the later positions.
            RemoveAssociation(static_cast<int>(i));
            return;
        }
    }
}

void ZIndexMeasurement::RemoveAssociation(int index) {
    if (index < 0 || index >= GetNumberOfAssociations())
        return;
    ZDataAssociation *association = mAssociations[std::size_t(index)];
    // The entry leaves the list before the association is cleared and deleted, so a pass over
    // mAssociations does not meet a pointer to a deleted object.
    mAssociations.erase(mAssociations.begin() + index);
    association->ClearMeasurement();
    delete association;
}

void ZIndexMeasurement::UpdateAssociationDataSet(const ZDataToken &token, const ExperimentUID &newID) {
    for (ZDataAssociation *association : mAssociations) {
        // Both the source and the old set ID must match, so associations to other sets of the same
        // source keep their set. Only the first match is moved to newID.
        if (association->GetMeasurement() &&
            association->GetMeasurement()->GetDataSourceID() == token.GetDataSourceID() &&
            association->GetSpecificDataSetID() == token.GetDataSetID()) {
            association->SetSpecificDataSetID(newID);
            return;
        }
    }
}

void ZIndexMeasurement::NotifyDataSourceDeleted(ZDataAssociation &association, ZData::ZDataSourceDeletedEventArgs &) {
    for (std::size_t i = 0; i < mAssociations.size(); ++i) {
        // The association is found by address, since several may follow the same source. It is
        // deleted here, so the caller's reference is invalid once this returns.
        if (mAssociations[i] == &association) {
            RemoveAssociation(static_cast<int>(i));
            return;
        }
    }
}

// ---- the measurement's sets ----

ZData::IDataRead *ZIndexMeasurement::GetData(const ExperimentUID &id) const {
    // The null test matters when the set ID has been cleared: without it, a null id would equal
    // the null mDataSetID and find a set that is not there.
    return id == mDataSetID && !mDataSetID.IsNull() ? const_cast<ZIndexMeasurement *>(this) : nullptr;
}

ZData::IDataRead *ZIndexMeasurement::GetLatestData(ZData::DataParameter::DataGroup::Enum group) const {
    // The group alone decides. With a null set ID the reader is still returned, but it reports
    // size 0.
    return group == kIndexGroup ? const_cast<ZIndexMeasurement *>(this) : nullptr;
}

ExperimentUID ZIndexMeasurement::GetLatestDataSetID(ZData::DataParameter::DataGroup::Enum group) const {
    return group == kIndexGroup ? mDataSetID : ZData::NullSetID;
}

ZData::IDataInfo *ZIndexMeasurement::GetDataInfo(ZData::DataParameter::DataGroup::Enum group, unsigned number) const {
    // Sets are numbered from 1 and there is one set, so 0 and 2 both give null.
    return group == kIndexGroup && number == 1 ? const_cast<ZIndexMeasurement *>(this) : nullptr;
}

ZData::IDataInfo *ZIndexMeasurement::GetDataInfo(const ExperimentUID &id) const {
    return id == mDataSetID && !mDataSetID.IsNull() ? const_cast<ZIndexMeasurement *>(this) : nullptr;
}

void ZIndexMeasurement::GetDataSetList(QList<ZData::IDataInfo *> &list, ZData::DataSetFilter::Enum) const {
    // Entries the caller left in the list are dropped. The filter is ignored, so the one set is
    // listed under each filter value.
    list.clear();
    if (!mDataSetID.IsNull())
        list.append(const_cast<ZIndexMeasurement *>(this));
}

void ZIndexMeasurement::GetDataSetIDList(QList<ExperimentUID> &list, ZData::DataSetFilter::Enum) const {
    list.clear();
    if (!mDataSetID.IsNull())
        list.append(mDataSetID);
}

ZDataAdapter *ZIndexMeasurement::GetDataSetAdapter(const ExperimentUID &id) const {
    // Unlike the other lookups, a match allocates a new object on each call, and this class keeps
    // no pointer to it.
    return id == mDataSetID && !mDataSetID.IsNull() ? new ZIndexDataSetAdapter(const_cast<ZIndexMeasurement *>(this))
                                                     : nullptr;
}

void ZIndexMeasurement::GetDefaultDataRange(ZDataValue &low, ZDataValue &high) const {
    low = 0.0;
    high = 10.0;
}

// ---- the index set's description ----

ZDateTime ZIndexMeasurement::RunTime(const ExperimentUID &parameter) const {
    const ZDataParameterManager *parameters = ZDataParameterManager::Instance();
    if (!parameters)
        return ZDateTime();
    QVariant value;
    // A nonzero result means the value was not obtained, and the caller gets a default ZDateTime,
    // the same as without a parameter manager.
    if (parameters->GetRunParameterValue(value, 0, parameter) != 0)
        return ZDateTime();
    return ZDateTime(value.toDateTime());
}

ZDateTime ZIndexMeasurement::GetStartTime() const {
    return RunTime(ZData::DataParameter::RunStartTime);
}

ZDateTime ZIndexMeasurement::GetStopTime() const {
    return RunTime(ZData::DataParameter::RunStopTime);
}

ZData::IDataMeasurement *ZIndexMeasurement::GetDataSource() const {
    return const_cast<ZIndexMeasurement *>(this);
}

bool ZIndexMeasurement::IsSameSet(const ZDataToken &token) const {
    return token.GetDataSourceID() == GetDataSourceID() && token.GetDataSetID() == mDataSetID;
}

SamplingRate ZIndexMeasurement::GetSampleRate() const {
    return SamplingRate();
}

bool ZIndexMeasurement::IsPreviewCollecting() const {
    const ZData::IRepository *repository = ZData::Repository();
    // Without a repository the mode counts as None, so the answer is false.
    const ZData::RecordingMode::Enum mode = repository ? repository->GetRecordingMode() : ZData::RecordingMode::None;
    return mode == ZData::RecordingMode::Manual || mode == ZData::RecordingMode::PreStart;
}

// ---- reading the index set ----

unsigned ZIndexMeasurement::SizeOf(unsigned (ZDataSet::*size)() const) const {
    // size picks which count is read from each set, so the full and the non-preview size share
    // these rules. Sets of 3, 8 and 5 rows give 8.
    if (mDataSetID.IsNull())
        return 0;
    unsigned largest = 0;
    for (const ZDataAssociation *association : mAssociations) {
        // An association whose specific set cannot be found adds nothing to the maximum.
        if (const ZDataSet *set = association->GetSpecificDataSet())
            largest = std::max(largest, (set->*size)());
    }
    // Also applies when sets are followed but they are missing or empty: one constant is enough to
    // give one row.
    if (largest == 0 && !mAssociatedConstants.isEmpty())
        return 1;
    return largest;
}

unsigned ZIndexMeasurement::GetDataSize() const {
    return SizeOf(&ZDataSet::GetDataSize);
}

unsigned ZIndexMeasurement::GetNonPreviewDataSize() const {
    return SizeOf(&ZDataSet::GetNonPreviewDataSize);
}

void ZIndexMeasurement::GetPreviewDataInfo(unsigned &size, unsigned &nonPreviewSize) const {
    size = nonPreviewSize = GetDataSize();
}

ZData::DataError::Enum ZIndexMeasurement::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    // The size is computed afresh here, so an index that was valid earlier can fail after a source
    // shrinks. The value is emptied so that no old content is mistaken for a result.
    if (index >= GetDataSize()) {
        value.SetEmpty();
        return ZData::DataError::InvalidIndex;
    }
    value = double(index) + 1.0;
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZIndexMeasurement::GetDataAtIndex(unsigned index, ZStringValue &value) const {
    if (index >= GetDataSize()) {
        value.SetEmpty();
        return ZData::DataError::InvalidIndex;
    }
    value = ZStringValue(mIndexFormatter.GetTextualRepresentation(double(index) + 1.0));
    return ZData::DataError::NoError;
}

// Defined in this source file because its two uses, the GetDataRangeAtIndex overloads below, are
// here too.
template <class Value, class Make>
ZData::DataError::Enum ZIndexMeasurement::FillRange(unsigned first, unsigned &count, QVector<Value> &values,
                                                    Make make) const {
    const unsigned size = GetDataSize();
    // On this failure count and values keep what the caller passed in.
    if (first >= size)
        return ZData::DataError::InvalidIndex;
    // The sum is formed in 64 bits so that a huge count cannot wrap past zero. With 5 rows, first
    // 3 and count 10, min(13, 5) - 3 gives 2, and the values are 4 and 5.
    count = static_cast<unsigned>(std::min<quint64>(quint64(first) + count, size) - first);
    values.resize(static_cast<int>(count));
    for (unsigned i = 0; i < count; ++i)
        values[static_cast<int>(i)] = make(first + i + 1);
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZIndexMeasurement::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                              QVector<ZDataValue> &values) const {
    return FillRange(first, count, values, [](unsigned n) { return ZDataValue(double(n)); });
}

ZData::DataError::Enum ZIndexMeasurement::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                              QVector<ZStringValue> &values) const {
    return FillRange(first, count, values, [](unsigned n) {
        return ZStringValue(ZNumberFormatter::IntegerToString(static_cast<int>(n), false, false));
    });
}

ZData::DataError::Enum ZIndexMeasurement::GetCurrentDataValue(ZDataValue &value) const {
    // The subtraction is unsigned, so 5 rows give 4 and no rows wrap around. The result is NoError
    // in both cases, so the code does not tell an empty set apart.
    value = double(static_cast<quint32>(GetDataSize() - 1u));
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZIndexMeasurement::GetCurrentDataValue(ZStringValue &value) const {
    ZDataValue number;
    const ZData::DataError::Enum result = GetCurrentDataValue(number);
    if (result == ZData::DataError::NoError)
        value = ZStringValue(number);
    return result;
}

unsigned ZIndexMeasurement::GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const {
    const double number = x.IsImaginary() ? 0.0 : x.GetNumber();
    // 2.7 gives 2, or 3 with above. The step is added after truncating, so a whole 2.0 also moves
    // on to 3. An imaginary x counts as 0.
    const double truncated = std::trunc(number) + (above ? 1.0 : 0.0);
    // Only an index that exists as a 32-bit number is converted; any other x has none.
    const bool convertible = std::isfinite(truncated) && truncated >= 0.0 && truncated <= double(kNoIndex);
    const unsigned index = convertible ? static_cast<unsigned>(truncated) : (inRange ? kNoIndex : 0u);
    if (!convertible)
        return index;
    // With 3 rows, a result of 3 is rejected here, while without inRange it is returned as it is.
    if (inRange && index >= GetDataSize())
        return kNoIndex;
    return index;
}

unsigned ZIndexMeasurement::GetIndexOfIndependentData(const ZDataValue &x) const {
    if (x.IsEmpty() || x.IsImaginary())
        return kNoIndex;
    const double number = x.GetNumber();
    // Requires a whole number from 1 to the size. With 5 rows, 3 gives index 2, while 0, 2.5 and 6
    // give none. An empty set rejects every x, and NaN and infinity fail before the conversion to
    // unsigned.
    if (!std::isfinite(number) || number < 1.0 || number != std::trunc(number) || number > double(GetDataSize()))
        return kNoIndex;
    return static_cast<unsigned>(number) - 1u;
}
