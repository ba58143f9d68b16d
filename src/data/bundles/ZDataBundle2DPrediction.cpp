/*
 * Gives a bundle's x and y inputs their prediction data sets, appends predicted points to them,
 * and takes appends and set deletions back. Sets are created and connected first, because
 * appending is refused until y is connected to a set in the prediction group. When x is an
 * independent variable only y is written to, with x as its reference; otherwise x and y are both
 * written, against a shared row number. Two member stacks carry the undo state, one for appends
 * and one for deleted set IDs, and both are unwound last in, first out.
 */
#include "data/bundles/ZDataBundle2D.h"

#include "data/bundles/ZDataInput.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/ZDataSetDeletedEventArgs.h"

#include "base/core/ZExperimentUIDManager.h"

#include <atomic>

namespace {

constexpr auto PredictionGroup = ZData::DataParameter::DataGroup::Enum(12);

// Prediction runs are numbered once for the application, whichever bundle makes them.
quint32 NextPredictionSetNumber() {
    static std::atomic<quint32> counter{0};
    // Pre-increment makes the first run number 1, and the atomic keeps concurrent callers from
    // drawing the same number.
    return ++counter;
}

// An input without a data source counts as not independent.
bool IsIndependent(const ZDataInput &input) {
    return input.GetDataSource() &&
           ZData::DataSourceType::IsIndependentMeasurementType(input.GetDataSource()->GetDataSourceType());
}

} // namespace

bool ZDataBundle2D::IsPredictionSet(const ZDataInput &input) const {
    return input.GetDataSetInfo() && input.GetDataSetInfo()->GetDataGroup() == PredictionGroup;
}

void ZDataBundle2D::CreateAndConnectToPredictionDataSets() {
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository || !mX || !mY)
        return;
    ZDataMeasurement *yMeasurement = ZDataRepository::GetActualDataMeasurement(mY->GetDataSource());
    if (!yMeasurement)
        return;
    const quint32 number = NextPredictionSetNumber();
    const QString name = repository->GetPredictionSetNameFormat();
    ExperimentUID id = ZData::NullSetID;

    // This default stands when x is a measurement of its own, or when its source does not offer
    // the IDataMeasurement interface.
    auto type = ZData::IndependentVariableType::Enum(2);
    ZDataMeasurement *xMeasurement = nullptr;
    if (IsIndependent(*mX)) {
        if (auto *independent = dynamic_cast<ZData::IDataMeasurement *>(mX->GetDataSource()))
            type = independent->GetIndependentVariableType();
    } else {
        xMeasurement = ZDataRepository::GetActualDataMeasurement(mX->GetDataSource());
        if (!xMeasurement)
            return;
    }
    // Both sets under one ID: the run is one prediction, x and y.
    yMeasurement->SuspendEventFiring();
    yMeasurement->CreatePredictionDataSet(id, name, number, type);
    if (xMeasurement && xMeasurement != yMeasurement) {
        xMeasurement->SuspendEventFiring();
        xMeasurement->CreatePredictionDataSet(id, name, number, type);
    }
    yMeasurement->ResumeEventFiring();
    if (xMeasurement && xMeasurement != yMeasurement)
        xMeasurement->ResumeEventFiring();

    ZDataBundle::ConnectInputToData(*mY, mY->GetDataSource(), id, true, true, false, false);
    if (!mX->GetDataSource())
        ZDataBundle::ConnectInputToData(*mX, nullptr, id, true, true, false, false);
    else if (mX->GetDataSource()->GetDataSourceType() != ZData::DataSourceType::Index)
        ZDataBundle::ConnectInputToData(*mX, mX->GetDataSource(), id, true, true, false, false);
}

// Fills the entry only when the append succeeds, so callers must not use it after an error. The
// entry keeps the address of the input, which therefore has to outlive the undo record.
ZData::DataError::Enum ZDataBundle2D::AppendPredictionTo(ZDataInput &input, QVector<ZDataValue> &xs,
                                                         QVector<ZDataValue> &ys, PredictionEntry &entry) {
    const unsigned before = input.GetDataSize();
    const ZData::DataError::Enum result =
        xs.size() == 1 ? input.AppendDataValue(xs[0], ys[0]) : input.AppendDataRange(xs, ys);
    if (result != ZData::DataError::NoError)
        return result;
    const unsigned after = input.GetDataSize();
    entry = {&input, before, after > 0 ? input.GetReferenceIndex(after - 1, false) : 0u};
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZDataBundle2D::AppendPredictionData(const ZDataValue &x, const ZDataValue &y) {
    QVector<ZDataValue> xs{x}, ys{y};
    return AppendPredictionData(xs, ys);
}

ZData::DataError::Enum ZDataBundle2D::AppendPredictionData(QVector<ZDataValue> &xs, QVector<ZDataValue> &ys) {
    if (xs.size() != ys.size())
        return ZData::DataError::InvalidValue;
    // An empty append succeeds but leaves no undo record, so a reversal after it takes back the
    // append before it.
    if (xs.isEmpty())
        return ZData::DataError::NoError;
    if (!mX || !mY || !mX->IsConnectedToData() || !mY->IsConnectedToData())
        return ZData::DataError::NoDataConnection;
    // Only y is tested here, since an independent x needs no prediction set; a measured x is
    // tested in its own branch, before anything is written.
    if (!IsPredictionSet(*mY))
        return ZData::DataError::InvalidOperation;

    PredictionAppend record;
    record.mID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    if (IsIndependent(*mX)) {
        PredictionEntry entry{};
        const ZData::DataError::Enum result = AppendPredictionTo(*mY, xs, ys, entry);
        if (result != ZData::DataError::NoError)
            return result;
        record.mEntries.push_back(entry);
    } else {
        if (!IsPredictionSet(*mX))
            return ZData::DataError::InvalidOperation;
        // x is a measurement of its own: both inputs are recorded against the row number.
        QVector<ZDataValue> rows;
        // Row numbers continue from the current size of x: with 5 values present and 3 new points,
        // the rows are 5, 6 and 7.
        const unsigned first = mX->GetDataSize();
        for (int i = 0; i < xs.size(); ++i)
            rows << ZDataValue(double(first + unsigned(i)));
        // AppendPredictionTo takes its vectors by non-const reference, so y gets its own copy of
        // the row numbers, whatever the x append does to the first.
        QVector<ZDataValue> yRows = rows;
        PredictionEntry xEntry{}, yEntry{};
        ZData::DataError::Enum result = AppendPredictionTo(*mX, rows, xs, xEntry);
        if (result != ZData::DataError::NoError)
            return result;
        result = AppendPredictionTo(*mY, yRows, ys, yEntry);
        if (result != ZData::DataError::NoError) {
            // Taken back, so that x and y keep to one row each and no half append is left behind.
            ExperimentUID transaction;
            mX->DeleteDataRange(transaction, xEntry.mFirst, xEntry.mLast, false);
            return result;
        }
        record.mEntries.push_back(xEntry);
        record.mEntries.push_back(yEntry);
    }
    // Reached only when every append succeeded, so a failed call adds nothing to undo.
    mPredictionAppends.push_back(std::move(record));
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZDataBundle2D::ReverseLastPredictionDataAppend() {
    // Tested before the connection, so having nothing to undo is a success even for a disconnected
    // bundle.
    if (mPredictionAppends.empty())
        return ZData::DataError::NoError;
    // Checked before the record is popped, so a disconnected bundle keeps it for a later attempt.
    if (!mX || !mY || !mX->IsConnectedToData() || !mY->IsConnectedToData())
        return ZData::DataError::NoDataConnection;
    const PredictionAppend record = std::move(mPredictionAppends.back());
    mPredictionAppends.pop_back();
    ZData::DataError::Enum result = ZData::DataError::NoError;
    for (const PredictionEntry &entry : record.mEntries) {
        ExperimentUID transaction;
        result = entry.mInput->DeleteDataRange(transaction, entry.mFirst, entry.mLast, false);
        if (result != ZData::DataError::NoError)
            break;
    }
    return result;
}

ZData::DataError::Enum ZDataBundle2D::DeleteCurrentPredictionDataSets() {
    if (!mX || !mY || !mX->IsConnectedToData() || !mY->IsConnectedToData())
        return ZData::DataError::NoDataConnection;
    if (!IsPredictionSet(*mY))
        return ZData::DataError::InvalidOperation;
    if (!mY->GetDataSource() || mY->GetDataSource()->GetDataSourceType() != ZData::DataSourceType::SensorMeasurement)
        return ZData::DataError::UnitializedStorage;
    // The ID of y is enough, because CreateAndConnectToPredictionDataSets puts the x and y sets of
    // a run under one ID and the repository deletes by group and ID.
    const ExperimentUID id = mY->GetDataSetID();
    mDeletedPredictionSets.push_back(id);
    if (ZDataRepository *repository = ZDataRepository::Instance())
        repository->DeleteDataSets(PredictionGroup, id, true);
    return ZData::DataError::NoError;
}

// Recovers the most recently deleted run and forgets its ID; repeated calls work back through
// earlier deletions until the stack is empty.
void ZDataBundle2D::ReverseLastPredictionDataSetsDelete() {
    if (mDeletedPredictionSets.empty())
        return;
    const ExperimentUID id = mDeletedPredictionSets.back();
    mDeletedPredictionSets.pop_back();
    if (ZDataRepository *repository = ZDataRepository::Instance())
        repository->RecoverDataSets(PredictionGroup, id);
}

// Drops every stacked entry for a set that is gone for good; otherwise a later
// ReverseLastPredictionDataSetsDelete would spend its turn on an ID that can no longer be
// recovered.
void ZDataBundle2D::NotifyRecoverableDataSetPermanentlyDeleted(ZRecoverableDataListener &listener,
                                                               ZData::ZDataSetDeletedEventArgs &args) {
    ZDataBundle::NotifyRecoverableDataSetPermanentlyDeleted(listener, args);
    const ExperimentUID id = args.GetDataSetID();
    for (auto it = mDeletedPredictionSets.rbegin(); it != mDeletedPredictionSets.rend();) {
        if (*it == id)
            it = std::reverse_iterator(mDeletedPredictionSets.erase(std::next(it).base()));
        else
            ++it;
    }
}
