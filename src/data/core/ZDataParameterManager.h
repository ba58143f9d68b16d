#pragma once

#include "base/core/ISavable.h"
#include "data/core/IDataParameterControl.h"
#include "data/core/IGroupParameterOwner.h"

#include <QMap>

#include <memory>

class ZParameterGroup;

// The process-wide keeper of the run parameters: it owns the one run parameter table (a parameter
// set, or row, per run, keyed by the run's unique group id, with the run number as a second key),
// defines the seven system parameters every run has, lets the application add its own, and
// publishes changes as events. Only the number, the name and the application's parameters may be
// set by ordinary callers; the repository fills the others with force. Started, reset and stopped
// by the repository; GUI thread only.
class ZDataParameterManager : public ZData::IDataParameterControl, public IGroupParameterOwner, public ISavable {
public:
    // Result codes beyond 0; 3 and 5 to 8 come from the table.
    enum Result : int {
        NoTable = 1,
        ColumnExists = 3,
        ReadOnlyParameter = 4,
        NoSuchRow = 5,
        NoSuchColumn = 6,
        NullRunNumber = 7,
        RunNumberTaken = 8,
    };

    ~ZDataParameterManager() override;

    static ZDataParameterManager *Instance();
    // A run's name is its run parameter. Without a running manager the name is fallback; setting it
    // does nothing for a run without a parameter set (its name event comes back through the set).
    static QString GetRunName(unsigned runNumber, const QString &fallback);
    static void SetRunName(unsigned runNumber, const QString &name);
    static void Start();
    static void Initialize();
    static void Stop();

    // An empty table with the system columns, named by the current system names.
    void Reset();
    void DeleteAllGroups();
    void CreateRunParameterGroup();

    void SetSystemParameterName(const ExperimentUID &id, const QString &name) override;
    QString GetSystemParameterName(const ExperimentUID &id) const override;
    int AddRunParameter(const ExperimentUID &id, const QString &name,
                        ZData::DataParameter::Attribute::Enum attribute) override;
    int SetRunParameterValue(unsigned runNumber, const ExperimentUID &parameter, QVariant &value) override;
    int GetRunParameterValue(QVariant &value, unsigned runNumber,
                             const ExperimentUID &parameter) const override;
    ExperimentUID GetUniqueRunGroupID(unsigned runNumber) const override;
    unsigned GetCorrespondingRunNumber(const ExperimentUID &row) const override;
    int GetNumberOfParameterSets() const override;
    bool RunParameterSetExists(unsigned runNumber) const override;
    QVector<unsigned> GetListOfRunParameterIDs() const override;
    QList<unsigned> SimpleANDQuery(const QList<ZData::QueryParameter> &parameters) const override;

    bool RunParameterSetExists(const ExperimentUID &row) const;
    // Adds an empty parameter set; an existing one is left as it is.
    void CreateRunParameterSet(const ExperimentUID &row);
    void DeleteRunParameterSet(const ExperimentUID &row, bool keepForRecovery);
    void RecoverRunParameterSet(const ExperimentUID &row);
    // By parameter-set id; with force, read-only parameters may be set too.
    int _SetRunParameterValue(const ExperimentUID &row, const ExperimentUID &parameter, QVariant &value,
                              bool force);
    int _GetRunParameterValue(QVariant &value, const ExperimentUID &row,
                              const ExperimentUID &parameter) const;

    // The table in a "RunParameterGroup" child of the repository's element.
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    void RaiseDataGroupParameterValueChangedEvent(ZData::ZDataParameterValueChangedEventArgs args) override;
    void RaiseDataGroupParameterAddedEvent(ZData::ZDataGroupParameterEventArgs args) override;

private:
    ZDataParameterManager();

    std::unique_ptr<ZParameterGroup> mTable;
    QMap<ExperimentUID, QString> mSystemNames;

    static std::unique_ptr<ZDataParameterManager> sInstance;
};
