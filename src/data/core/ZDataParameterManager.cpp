#include "data/core/ZDataParameterManager.h"

#include "data/core/ZDataIdentifiers.h"

std::unique_ptr<ZDataParameterManager> ZDataParameterManager::sInstance;

namespace {
// The table of run parameters reports itself as data group 1, runs.
constexpr int sRunDataGroup = 1;
} // namespace

ZData::IDataParameterControl::~IDataParameterControl() = default;

ZData::IDataParameterControl *ZData::RunParameterControl() {
    return ZDataParameterManager::Instance();
}

ZDataParameterManager::~ZDataParameterManager() = default;

ZDataParameterManager *ZDataParameterManager::Instance() {
    return sInstance.get();
}

void ZDataParameterManager::Start() {
    if (!sInstance)
        sInstance.reset(new ZDataParameterManager());
}

void ZDataParameterManager::Stop() {
    sInstance.reset();
}

bool ZDataParameterManager::IsColumn(const ExperimentUID &parameter) {
    using namespace ZData::DataParameter;
    return parameter == RunNumber || parameter == RunName || IsReadOnly(parameter);
}

bool ZDataParameterManager::IsReadOnly(const ExperimentUID &parameter) {
    using namespace ZData::DataParameter;
    return parameter == RecordingStartTime || parameter == RunStartTime || parameter == RunStopTime ||
           parameter == SampleRates || parameter == RecordingMode;
}

bool ZDataParameterManager::RunParameterSetExists(const ExperimentUID &row) const {
    return mRows.contains(row);
}

bool ZDataParameterManager::RunParameterSetExists(unsigned runNumber) const {
    return RunParameterSetExists(GetUniqueRunGroupID(runNumber));
}

ExperimentUID ZDataParameterManager::GetUniqueRunGroupID(unsigned runNumber) const {
    return mRunNumbers.value(runNumber);
}

void ZDataParameterManager::CreateRunParameterSet(const ExperimentUID &row) {
    if (mRows.contains(row))
        return;
    QMap<ExperimentUID, QVariant> &cells = mRows[row];
    using namespace ZData::DataParameter;
    for (const ExperimentUID &column :
         {RunNumber, RunName, RecordingStartTime, RunStartTime, RunStopTime, SampleRates, RecordingMode})
        cells.insert(column, QVariant());
}

int ZDataParameterManager::SetRunParameterValue(unsigned runNumber, const ExperimentUID &parameter,
                                                QVariant &value) {
    return _SetRunParameterValue(GetUniqueRunGroupID(runNumber), parameter, value, false);
}

int ZDataParameterManager::_SetRunParameterValue(const ExperimentUID &row, const ExperimentUID &parameter,
                                                 QVariant &value, bool force) {
    if (!force && (!IsColumn(parameter) || IsReadOnly(parameter)))
        return ReadOnlyParameter;
    auto found = mRows.find(row);
    if (found == mRows.end())
        return NoSuchRow;
    if (!IsColumn(parameter))
        return NoSuchColumn;
    QVariant &cell = (*found)[parameter];
    const QVariant old = cell;
    if (old == value)
        return 0;
    if (parameter == ZData::DataParameter::RunNumber) {
        if (value.isNull())
            return NullRunNumber;
        for (auto other = mRows.cbegin(); other != mRows.cend(); ++other) {
            const QVariant number = other->value(parameter);
            if (other.key() != row && !number.isNull() && number == value)
                return RunNumberTaken;
        }
    }
    cell = value;
    if (parameter == ZData::DataParameter::RunNumber)
        mRunNumbers.insert(value.toUInt(), row);
    ZData::ZDataParameterValueChangedEventArgs args(sRunDataGroup, parameter, row, 0, old, value);
    RaiseValueChanged(args);
    return 0;
}

int ZDataParameterManager::GetRunParameterValue(QVariant &value, unsigned runNumber,
                                                const ExperimentUID &parameter) const {
    return _GetRunParameterValue(value, GetUniqueRunGroupID(runNumber), parameter);
}

int ZDataParameterManager::_GetRunParameterValue(QVariant &value, const ExperimentUID &row,
                                                 const ExperimentUID &parameter) const {
    auto found = mRows.constFind(row);
    if (found == mRows.constEnd())
        return NoSuchRow;
    if (!IsColumn(parameter))
        return NoSuchColumn;
    value = found->value(parameter);
    return 0;
}

void ZDataParameterManager::RaiseValueChanged(ZData::ZDataParameterValueChangedEventArgs &args) {
    if (DataGroupParameterValueChangedEvent.GetDelegateCount() == 0)
        return;
    // The table knows rows by id; listeners often want the run number as well.
    if (args.GetRunNumber() == 0 && !args.GetRowID().IsNull())
        args.SetRunNumber(mRows.value(args.GetRowID()).value(ZData::DataParameter::RunNumber).toUInt());
    DataGroupParameterValueChangedEvent.Raise(*this, args);
}
