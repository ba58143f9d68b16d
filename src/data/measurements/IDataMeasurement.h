/*
 * Declares the abstract surface through which callers reach a measurement's data sets. A set is
 * picked by ID, by group and number or as the latest one, and is handed out as a read, edit or
 * info view. Changes to the collection or to its independent variable are announced through events
 * that subscribers attach to. Apart from the destructor the functions are pure virtual, so an
 * implementation supplies the look-ups and raises the events itself.
 */
#pragma once

#include "data/measurements/IDataSource.h"
#include "data/measurements/ZDataMeasurementEventArgs.h"

#include <QList>
#include <QMap>

// Forward declarations are enough: these types appear below only behind pointers and references or
// as the value type of a map passed by reference. Code that uses the objects needs their full
// definitions.
class ZDataAdapter;
class ZDataSymbol;
class ZDataValue;

namespace ZData {

class IDataEdit;
class IDataInfo;
class IDataRead;

// A data source that keeps its values in data sets, one per run or other group (a calibration run,
// a snapshot, a prediction). Sets are listed by data group, then run number, both ascending.
class IDataMeasurement : public IDataSource {
public:
    ~IDataMeasurement() override = default;

    virtual IDataRead *GetData(const ExperimentUID &id) const = 0;
    virtual IDataRead *GetLatestData(DataParameter::DataGroup::Enum group) const = 0;
    virtual ExperimentUID GetLatestDataSetID() const = 0;
    virtual ExperimentUID GetLatestDataSetID(DataParameter::DataGroup::Enum group) const = 0;
    // Const covers the measurement object only: the pointer is to a non-const editor, so a set can
    // be changed through a const measurement.
    virtual IDataEdit *GetDataEdit(const ExperimentUID &id) const = 0;
    virtual IDataInfo *GetDataInfo(DataParameter::DataGroup::Enum group, unsigned number) const = 0;
    virtual IDataInfo *GetDataInfo(const ExperimentUID &id) const = 0;
    virtual void GetDataSetList(QList<IDataInfo *> &list, DataSetFilter::Enum filter) const = 0;
    virtual void GetDataSetIDList(QList<ExperimentUID> &list, DataSetFilter::Enum filter) const = 0;
    virtual unsigned GetNumberOfDataSets(DataSetFilter::Enum filter) const = 0;
    // A new adapter over the set, owned by the caller; null without such a set.
    virtual ZDataAdapter *GetDataSetAdapter(const ExperimentUID &id) const = 0;
    // Not const, unlike most queries around it, so it cannot be called through a const reference
    // to the measurement.
    virtual BufferStorageType::Enum GetBufferStorageType() = 0;
    virtual IndependentVariableType::Enum GetIndependentVariableType() const = 0;
    virtual bool HasRegularInterval() const = 0;
    virtual double GetRegularInterval() const = 0;
    virtual bool IsStartValueOnInterval(const ExperimentUID &id) const = 0;
    // The answer has two parts, the returned type and sourceId, which is a non-const reference and
    // so needs a variable of the caller's.
    virtual IndependentVariableType::Enum GetNaturalIndependentVariableType(ExperimentUID &sourceId) const = 0;
    virtual IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID &setId,
                                                                            ExperimentUID &sourceId) const = 0;
    virtual double GetIndependentVariableDefaultAccuracy() = 0;
    virtual bool CanUseIntervalStorage() = 0;
    virtual double GetSampleRate(const ExperimentUID &id) const = 0;
    // Both bounds come back through the references; with no return value, a caller gets no
    // separate sign of failure.
    virtual void GetDefaultDataRange(ZDataValue &low, ZDataValue &high) const = 0;
    virtual void SetNeverPreviews(bool never) = 0;
    virtual void SetExpectsFramedData(bool framed) = 0;
    virtual void CreatePredictionDataSet(ExperimentUID &id, const QString &name, unsigned number,
                                         IndependentVariableType::Enum type) = 0;
    virtual bool GetMeasurementOption() = 0;
    virtual void RestorePreferredColorUse(ZColor color) = 0;
    virtual void RestorePreferredColorUse(const QMap<ExperimentUID, ZDataSymbol> &symbols) = 0;

    // The events are data members, so each measurement has its own subscribers. Handlers get the
    // sender as IDataMeasurement and must cast to reach a derived interface.
    ZEvent<IDataMeasurement &, ZDataSetAddedEventArgs &> DataSetAddedEvent;
    ZEvent<IDataMeasurement &, ZDataSetDeletedEventArgs &> DataSetRemovedEvent;
    ZEvent<IDataMeasurement &, ZDataSetUndeletedEventArgs &> DataSetRecoveredEvent;
    ZEvent<IDataMeasurement &, ZDataSetsTrackRunsChangedEventArgs &> DataSetsTrackRunsChangedEvent;
    ZEvent<IDataMeasurement &, ZIndependentVariableTypeChangedEventArgs &> IndependentVariableTypeChangedEvent;
};

} // namespace ZData
