#pragma once

#include "data/core/ZDataSymbol.h"
#include "data/measurements/ZIndependentMeasurement.h"
#include "data/measurements/ZIndependentMeasurementInterface.h"

#include <QMap>
#include <QPair>

#include <atomic>

// The independent variable "time": elapsed seconds, or calendar date and time. The repository
// owns one master of each kind; bundles get proxies of them, which mirror their master's names,
// units and format and, while they follow nothing else, follow their master. Every time
// measurement owns an automatic set that gives the axis when no run supplies one: 0, 1, 2, … on a
// master, 0, 0.1, 0.2, … on a proxy. Changed on the GUI thread; see ZIndependentMeasurement.
class ZTimeMeasurement : public ZIndependentMeasurementInterface<ZIndependentMeasurement> {
public:
    // The run number of the automatic set: all bits but the lowest set.
    static constexpr unsigned sAutoSetRunNumber = 0xFFFFFFFEu;

    // A master.
    ZTimeMeasurement(const ExperimentUID &id, bool dateTime);
    // A proxy of master for bundle; a master when master is null.
    ZTimeMeasurement(const ExperimentUID &id, bool dateTime, ZTimeMeasurement *master, ZDataBundle *bundle);
    ~ZTimeMeasurement() override;

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::Time; }
    bool IsDateTime() const { return mDateTime; }
    ZTimeMeasurement *GetMaster() const { return mMaster; }

    // Nothing to prepare: times need no process-wide set-up.
    static void InitializeTimeEnvironment();

    // Class-wide default names, set by the application through the repository.
    static void SetAutoTimeName(const QString &name);
    static void SetDefaultLongName(const QString &name);
    static void SetDefaultShortName(const QString &name);
    static void SetDefaultMeasurementName(const QString &name);
    static void SetDefaultGenericName(const QString &name);
    static void SetDefaultSymbolName(const QString &name);
    // The run name of the automatic data set.
    static QString GetAutoTimeName();
    static QString GetDefaultLongName();
    static QString GetDefaultShortName();
    static QString GetDefaultMeasurementName();
    static QString GetDefaultGenericName();
    static QString GetDefaultSymbolName();

    // ---- master and proxy ----

    // A proxy that follows nothing follows its master.
    void CheckAddMasterTimeAssociation();
    void DisconnectFromMasterTime();
    void OnDataSourceNameChanged(ZData::IDataSource &source, ZData::ZNameChangedEventArgs &args);
    void OnDataSourceDeleted(ZData::IDataSource &source, ZData::ZDataSourceDeletedEventArgs &args);
    void OnDefaultUnitChanged(ZData::IDataSource &source, ZData::ZUnitChangedEventArgs &args);
    void OnDefaultNumberFormatterChanged(ZData::IDataSource &source, ZData::ZNumberFormatterChangedEventArgs &args);
    void OnNamingConventionChanged(ZData::IDataSource &source, ZData::ZNamingConventionEventArgs &args);
    void OnMeasurementShowUnitsChanged(ZData::IDataSource &source, ZData::ZMeasurementShowUnitsArgs &args);

    void AboutToAddAssociation(ZDataAssociation &association) override;
    void AssociationRemoved(ZDataAssociation &removed, bool teardown) override;
    void CreatedNewDataSet(ZDataSet &set, unsigned runNumber) override;

    // ---- what a time measurement answers ----

    void GetDefaultDataRange(ZDataValue &low, ZDataValue &high) const override;
    void ResetDefaults() override;
    void SetNumberFormatter(ZNumberFormatter &formatter) override;
    void ResumeCollectingData(const ExperimentUID &id, ZData::RecordingMode::Enum mode) override;
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;
    // Time has fixed units and kind.
    void SetCustomUnit(const QString &, bool) override {}
    void SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum, ZData::UnitType::Enum, bool,
                                   bool) override {}
    void SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum, const QString &, bool) override {}
    double GetIndependentVariableDefaultAccuracy() override { return GetDefaultAccuracy(); }
    // The automatic set is never announced.
    void RaiseDataSetAddedEvent(ZData::ZDataSetAddedEventArgs &args) override;

    int GetNumberOfSavedSymbols() const { return mSavedSymbols.size(); }

protected:
    void OnLockReleased() override;

private:
    void CommonConstruction();
    // The names a master of this kind starts with.
    void SetMasterNames();
    void Subscribe(bool subscribe);

    bool mDateTime;
    ZTimeMeasurement *mMaster; // the master of a proxy; not owned
    // The symbols an opened document gave its runs' sets, by data group and run number (runs of
    // different groups share numbers), until each rebuilt set takes its own.
    using SymbolKey = QPair<int, unsigned>;
    static constexpr int sAnyGroup = -1;  // a document that names no group
    QMap<SymbolKey, ZDataSymbol> mSavedSymbols;
    // Set when the last association went: the master association comes back once the lock is free.
    std::atomic<bool> mReAddMaster{false};
};
