#pragma once

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "data/core/IRepository.h"
#include "support/FakeRepositoryBase.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/FakeReplayControl.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZDataMeasurementInterface.h"
#include "data/measurements/ZDataSource.h"
#include "data/measurements/ZDataSourceInterface.h"

#include <QDomDocument>
#include <QFile>
#include <QMap>
#include <QStringList>

#include <map>
#include <utility>

// A data source of a settable kind, as the concrete classes of the repository are built: the
// The answers of a data source of a settable kind, for the test sources below.
template <class Base> class TestKind : public Base {
public:
    template <class... Args>
    explicit TestKind(ZData::DataSourceType::Enum type, Args &&...args)
        : Base(std::forward<Args>(args)...)
        , mType(type) {}

    ZData::DataSourceType::Enum GetDataSourceType() const override { return mType; }
    int GetDataSourceKind() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Number; }
    bool CanSetCustomUnit() const override { return mCanSetCustomUnit; }
    bool CanSetGenericType() const override { return true; }
    bool CanSetBaseUnit() const override { return true; }
    bool HasDataSets() const override { return true; }
    bool HasStoredData() const override { return true; }
    bool DataSetsTrackRuns() const override { return true; }
    bool IsCalculationDerived() const override { return false; }
    double GetResolution() const override { return 1e-6; }
    bool IsTimerBased(bool &flag) const override {
        flag = mTimerBased;
        return mTimerBased;
    }

    using ZDataSource::SetGenericMeasurementType;

    ZData::DataSourceType::Enum mType;
    bool mCanSetCustomUnit = true;
    bool mTimerBased = false;
};

// A data source of a settable kind, as the concrete classes of the repository are built: the
// implementation class joined with its interface.
class TestSource : public TestKind<ZDataSourceInterface<ZDataSource, ZData::IDataSource>> {
public:
    explicit TestSource(const ExperimentUID &id = ExperimentUID::FromString(
                            QStringLiteral("{5f0c6a52-1d1e-4a55-9b53-0c1bde8d2a11}")),
                        ZData::DataSourceType::Enum type = ZData::DataSourceType::UserEnteredData)
        : TestKind(type) {
        SetDataSourceID(id);
    }
};

// A data measurement of a settable kind with numeric sets; the collection state is open to tests.
class TestMeasurement : public TestKind<ZDataMeasurementInterface<ZDataMeasurement>> {
public:
    explicit TestMeasurement(const ExperimentUID &id = ExperimentUID::FromString(
                                 QStringLiteral("{7d2f3a10-5b7c-4e21-8a0d-3c4e5f607182}")),
                             ZData::DataSourceType::Enum type = ZData::DataSourceType::UserEnteredData)
        : TestKind(type, id) {}
    // As the program's measurements go: the sets with their notices while it still answers as
    // itself (left to the base's destructor, a listening bundle asking its kind would reach a pure
    // virtual), then the notice of its own end, so that no input keeps pointing at it.
    ~TestMeasurement() override {
        ClearDataSetList();
        ZData::ZDataSourceDeletedEventArgs args(this, false);
        RaiseSourceDeletedEvent(args);
    }

    ZData::BufferStorageType::Enum GetBufferStorageType() override { return mStorageType; }

    using ZDataMeasurement::SetCurrentDataSet;
    using ZDataMeasurement::SetRecordingMode;

    ZData::BufferStorageType::Enum mStorageType = ZData::BufferStorageType::Numbers;
};

// Writes the document to a file, for the outside readers.
inline bool WriteXmlFile(const QDomDocument &document, const QString &path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(document.toByteArray()) > 0;
}

// A repository that knows the sources it is given, installed for the life of the object.
class FakeRepository : public FakeRepositoryBase {
public:
    FakeRepository() { ZData::SetRepository(this); }
    ~FakeRepository() override { ZData::SetRepository(nullptr); }

    ZData::IDataSource *GetDataSource(const ExperimentUID &id) override {
        auto found = mSources.find(id);
        return found == mSources.end() ? nullptr : found->second;
    }
    ZData::IDataSource *GetDeletedDataSource(const ExperimentUID &id) override {
        auto found = mDeleted.find(id);
        return found == mDeleted.end() ? nullptr : found->second;
    }

    void Add(ZData::IDataSource &source) { mSources[source.GetDataSourceID()] = &source; }
    // Deletes as the repository does: flag, then the source's deleted event.
    void Delete(TestSource &source, bool recoverable) {
        mSources.erase(source.GetDataSourceID());
        if (recoverable)
            mDeleted[source.GetDataSourceID()] = &source;
        source.SetDeleted(true);
        ZData::ZDataSourceDeletedEventArgs args(&source, recoverable);
        source.RaiseSourceDeletedEvent(args);
    }
    void Recover(TestSource &source) {
        mDeleted.erase(source.GetDataSourceID());
        mSources[source.GetDataSourceID()] = &source;
        source.SetDeleted(false);
        ZData::ZDataSourceUndeletedEventArgs args(&source);
        source.RaiseSourceUndeletedEvent(args);
    }

private:
    std::map<ExperimentUID, ZData::IDataSource *> mSources;
    std::map<ExperimentUID, ZData::IDataSource *> mDeleted;
};

// Logs the events of a source by name, in the order they came, with the unit events' arguments.
class SourceEventLog : public ZEventHandlerHost {
public:
    explicit SourceEventLog(ZData::IDataSource &source) {
        Listen(source.NameChangedEvent, &SourceEventLog::OnName);
        Listen(source.VisibilityChangedEvent, &SourceEventLog::OnVisibility);
        Listen(source.BaseUnitChangedEvent, &SourceEventLog::OnBaseUnit);
        Listen(source.DefaultUnitChangedEvent, &SourceEventLog::OnDefaultUnit);
        Listen(source.DefaultNumberFormatterChangedEvent, &SourceEventLog::OnFormatter);
        Listen(source.NamingConventionChangedEvent, &SourceEventLog::OnConvention);
        Listen(source.ShowUnitsChangedEvent, &SourceEventLog::OnShowUnits);
        Listen(source.ShowMeasurementSymbolChangedEvent, &SourceEventLog::OnShowSymbol);
        Listen(source.DefaultErrorChangedEvent, &SourceEventLog::OnError);
        Listen(source.SourceDeletedEvent, &SourceEventLog::OnDeleted);
        Listen(source.SourceUndeletedEvent, &SourceEventLog::OnUndeleted);
    }

    int Count(const QString &name) const { return mLog.count(name); }

    QStringList mLog;
    QList<ZData::ZUnitChangedEventArgs> mUnitArgs;
    QList<ZData::ZNameChangedEventArgs> mNameArgs;

private:
    template <class Args>
    void Listen(ZEvent<ZData::IDataSource &, Args &> &event, void (SourceEventLog::*handler)(ZData::IDataSource &, Args &)) {
        event.AddDelegate(
            ZTwoArgDelegate<SourceEventLog, SourceEventLog, ZData::IDataSource &, Args &>(this, handler));
    }
    void OnName(ZData::IDataSource &, ZData::ZNameChangedEventArgs &args) {
        mLog << QStringLiteral("Name");
        mNameArgs << args;
    }
    void OnVisibility(ZData::IDataSource &, ZData::ZVisibilityChangedEventArgs &) { mLog << QStringLiteral("Visibility"); }
    void OnBaseUnit(ZData::IDataSource &, ZData::ZUnitChangedEventArgs &args) {
        mLog << QStringLiteral("BaseUnit");
        mUnitArgs << args;
    }
    void OnDefaultUnit(ZData::IDataSource &, ZData::ZUnitChangedEventArgs &args) {
        mLog << QStringLiteral("DefaultUnit");
        mUnitArgs << args;
    }
    void OnFormatter(ZData::IDataSource &, ZData::ZNumberFormatterChangedEventArgs &) { mLog << QStringLiteral("Formatter"); }
    void OnConvention(ZData::IDataSource &, ZData::ZNamingConventionEventArgs &) { mLog << QStringLiteral("Convention"); }
    void OnShowUnits(ZData::IDataSource &, ZData::ZMeasurementShowUnitsArgs &) { mLog << QStringLiteral("ShowUnits"); }
    void OnShowSymbol(ZData::IDataSource &, ZData::ZShowMeasurementSymbolArgs &) { mLog << QStringLiteral("ShowSymbol"); }
    void OnError(ZData::IDataSource &, ZData::ZErrorChangedEventArgs &) { mLog << QStringLiteral("Error"); }
    void OnDeleted(ZData::IDataSource &, ZData::ZDataSourceDeletedEventArgs &) { mLog << QStringLiteral("Deleted"); }
    void OnUndeleted(ZData::IDataSource &, ZData::ZDataSourceUndeletedEventArgs &) { mLog << QStringLiteral("Undeleted"); }
};

