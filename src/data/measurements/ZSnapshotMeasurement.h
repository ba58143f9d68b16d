/*
 * Declares a measurement whose unit and generic type cannot be changed through its setters, while
 * its data sets can be created, deleted and recovered. Much of the interface is answered inline
 * with constants or left as empty bodies, because a snapshot is neither replayed nor calculated.
 * The remaining state falls into three groups: what new data sets are made from, what the values
 * are naturally plotted against, and the copies of the base source's qualifier with the flag that
 * tells whether its events are followed. Open replaces the saved part of that state and subscribes
 * again.
 */
#pragma once

#include "data/measurements/ISnapshotMeasurement.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZDataMeasurementInterface.h"

// The values of a data bundle copied at one moment, in data sets its creator fills and the user
// may edit. It follows the source it was taken from (its base source) to show that source's name
// qualifier beside its own names.
//
// Owned by the repository; used on the GUI thread.
class ZSnapshotMeasurement : public ZDataMeasurementInterface<ZDataMeasurement, ZData::ISnapshotMeasurement> {
public:
    ZSnapshotMeasurement(const ExperimentUID &id, ZData::GenericMeasurementType::Enum type, ExperimentUID base,
                         ZData::MeasurementSnapshotType::Enum snapshotType);
    // For opening.
    ZSnapshotMeasurement();
    ~ZSnapshotMeasurement() override;

    void CreateDataSet(const QString &name, ExperimentUID &id, unsigned runNumber) override;
    void DeleteDataSet(const ExperimentUID &id, bool recoverable) override { DeleteDataSetFromList(id, recoverable); }
    // The reason is not used, so both overloads delete in the same way; recoverable is passed on,
    // and RecoverDataSet is the way back.
    void DeleteDataSet(const ExperimentUID &id, bool recoverable, ZData::DeleteRunReason::Enum) override {
        DeleteDataSetFromList(id, recoverable);
    }
    void RecoverDataSet(const ExperimentUID &id) override { RecoverDeletedDataSet(id); }
    ZData::MeasurementSnapshotType::Enum GetMeasurementSnapshotType() override { return mSnapshotType; }

    // Calling it again while subscribed does nothing. It is public so that the subscription can be
    // made once the base source is in the repository.
    void AddBaseSourceEventHandlers();
    void RemoveBaseSourceEventHandlers();
    void SetNaturalIndependentDataType(ZData::IndependentVariableType::Enum type) override;
    void SetNaturalIndependentDataSourceID(const ExperimentUID &id) override;
    void SetShowDataSourceNameQualifier(bool show) override;
    // Handlers for the base source's events, subscribed by AddBaseSourceEventHandlers. They raise
    // this snapshot's own events, so its listeners need not know the base source.
    void OnDataSourceNameChanged(ZData::IDataSource &source, ZData::ZNameChangedEventArgs &args);
    void OnDataSourceQualifierNameChanged(ZData::IDataSource &source);
    ExperimentUID GetBaseSourceID() const { return mBaseSourceID; }

    // ---- answers ----
    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::Snapshot; }
    int GetDataSourceKind() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Number; }
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override { return mSnapshotGroup; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override { return mDataSetIndependentType; }
    bool IsUserDefined() const override { return true; }
    bool IsDiscreteData() const override { return true; }
    ZData::IDataEdit *GetDataEdit(const ExperimentUID &id) const override;
    QString GetQualifiedName(ZData::NamingConventionID::Enum convention,
                             ZData::NamingQualifierMask::Enum mask) const override;
    QString GetQualifiedLongName() const override;
    QString GetQualifiedShortName() const override;
    QString GetQualifiedSymbolName() const override;
    QString GetDataSourceNameQualifier() const override { return mNameQualifier; }
    bool GetShowDataSourceNameQualifier() const override { return mShowNameQualifier; }
    bool GetShowSymbolQualifierName() const override { return mShowSymbolQualifier; }
    // Two results: the type is returned and the source ID is written to id. The caller's id is
    // overwritten even when the type names no source, in which case the setters have left it null.
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(ExperimentUID &id) const override {
        id = mNaturalSourceID;
        return mNaturalType;
    }
    // The data set ID is ignored, since one natural variable holds for the whole snapshot.
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID &,
                                                                           ExperimentUID &id) const override {
        id = mNaturalSourceID;
        return mNaturalType;
    }
    QString GetMeasurementName() const override { return GetLongName(); }
    ZData::BufferStorageType::Enum GetBufferStorageType() override { return mBufferStorageType; }
    // A constant, whatever the base source's resolution was. CreateDataSet hands a tenth of the
    // same constant to the value storage.
    double GetResolution() const override { return ZData::MaxMeasurementResolution; }
    void ResetDefaults() override {}
    // The unit and type setters do nothing, in step with the CanSet answers below, which are
    // false. A change to one side needs the same change to the other.
    void SetCustomUnit(const QString &, bool) override {}
    void SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum, ZData::UnitType::Enum, bool, bool) override {}
    void SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum, const QString &, bool) override {}
    void StartDataReplay(const ExperimentUID &, ZData::IDataReplayControl *) override {}
    void StopDataReplay() override {}
    void CreatePredictionDataSet(ExperimentUID &, const QString &, unsigned,
                                 ZData::IndependentVariableType::Enum) override {}
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool HasDataSets() const override { return true; }
    bool HasStoredData() const override { return true; }
    bool DataSetsTrackRuns() const override { return false; }
    bool IsCalculationDerived() const override { return false; }

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

private:
    // May return null, which callers have to check.
    ZData::IDataSource *BaseSource() const;
    static ZData::DataParameter::DataGroup::Enum GroupOf(ZData::MeasurementSnapshotType::Enum type);

    // The type given to each new data set. It is 0 until the full constructor or Open sets it.
    ZData::IndependentVariableType::Enum mDataSetIndependentType = ZData::IndependentVariableType::Enum(0);
    // What the values are plotted against until the creator says: the row index.
    ZData::IndependentVariableType::Enum mNaturalType = ZData::IndependentVariableType::Enum(0);
    // CreateDataSet compares it with Texts alone; other values, this initial one included, make
    // number storage.
    ZData::BufferStorageType::Enum mBufferStorageType = ZData::BufferStorageType::Enum(0);
    ExperimentUID mNaturalSourceID;
    ExperimentUID mBaseSourceID;
    ZData::MeasurementSnapshotType::Enum mSnapshotType = ZData::MeasurementSnapshotType::Enum(0);
    // Derived from mSnapshotType by GroupOf, never saved; 4095 is what GroupOf gives for the
    // initial type 0.
    ZData::DataParameter::DataGroup::Enum mSnapshotGroup = ZData::DataParameter::DataGroup::Enum(4095);
    // A copy of the base source's qualifier, so qualified names can still be built when that
    // source is gone.
    QString mNameQualifier;
    // Changed by the base source's event as well as by SetShowDataSourceNameQualifier, whichever
    // comes last.
    bool mShowNameQualifier = false;
    bool mShowSymbolQualifier = false;
    // True while the two delegates are on the base source; guards against adding them twice or
    // removing them when they were not added.
    bool mFollowsBase = false;
};
