/*
 * Stands in for a data source with state that is set by hand. The type and the user-defined flag
 * are fixed at construction, the qualifier and show flags are simply stored and returned, and the
 * remaining queries answer constants. Generic type and stop-time state are passed on to the base
 * class, which keeps them.
 */
#pragma once

#include "data/measurements/IDataSource.h"
#include "data/measurements/ZDataSource.h"
#include "data/measurements/ZDataSourceInterface.h"

// A data source of any type for the repository's tests: it answers its type and keeps a channel
// qualifier and the two show flags as sensor measurements do. Counts its destructions. Interface
// is the one it shows; kinds with more to answer derive from it.
template <class Interface = ZData::IDataSource>
class FakeDataSourceOf : public ZDataSourceInterface<ZDataSource, Interface> {
public:
    FakeDataSourceOf(const ExperimentUID &id, ZData::DataSourceType::Enum type, bool userDefined = false,
                     int *destroyed = nullptr)
        : mType(type)
        , mUserDefined(userDefined)
        , mDestroyed(destroyed) {
        // The base class depends on the template parameter, so its members are found only through
        // this->.
        this->SetDataSourceID(id);
    }
    ~FakeDataSourceOf() override {
        // The counter is optional and belongs to the caller; when given, it must outlive the
        // source.
        if (mDestroyed)
            ++*mDestroyed;
    }

    ZData::DataSourceType::Enum GetDataSourceType() const override { return mType; }
    // From here to GetResolution the answers ignore the object's state: HasDataSets stays false
    // even if sets are added. A derived kind that needs another answer has to override it.
    int GetDataSourceKind() const override { return 0; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Number; }
    bool IsUserDefined() const override { return mUserDefined; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool DataSetsTrackRuns() const override { return false; }
    bool IsCalculationDerived() const override { return false; }
    bool HasDataSets() const override { return false; }
    bool HasStoredData() const override { return false; }
    double GetResolution() const override { return 0.0; }

    void SetDataSourceNameQualifier(const QString &qualifier) override { mQualifier = qualifier; }
    QString GetDataSourceNameQualifier() const override { return mQualifier; }
    void SetShowDataSourceNameQualifier(bool show) override { mShowQualifier = show; }
    bool GetShowDataSourceNameQualifier() const override { return mShowQualifier; }
    void SetShowSymbolQualifierName(bool show) override { mShowSymbolQualifier = show; }
    bool GetShowSymbolQualifierName() const override { return mShowSymbolQualifier; }

    void SetGenericType(ZData::GenericMeasurementType::Enum type) { this->SetGenericMeasurementType(type); }
    // Sets both flags in one call, independently of each other, so a test can also build
    // combinations such as received without expecting.
    void SetStopTimeState(bool expecting, bool received) {
        this->SetExpectingStopTime(expecting);
        this->SetReceivedStopTime(received);
    }

private:
    ZData::DataSourceType::Enum mType;
    bool mUserDefined;
    // Not owned; null means that destructions are not counted.
    int *mDestroyed;
    QString mQualifier;
    bool mShowQualifier = false;
    bool mShowSymbolQualifier = false;
};

using FakeDataSource = FakeDataSourceOf<>;
