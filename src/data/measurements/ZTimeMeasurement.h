#pragma once

#include "data/measurements/ZIndependentMeasurement.h"

// The independent variable "time": elapsed seconds, or calendar date and time. The repository
// owns one master of each kind; bundles get proxies of them. GUI thread.
class ZTimeMeasurement : public ZIndependentMeasurement {
public:
    // A master when master is null, else a proxy of it for bundle.
    ZTimeMeasurement(const ExperimentUID &id, bool dateTime, ZTimeMeasurement *master = nullptr,
                     ZDataBundle *bundle = nullptr);

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::Time; }
    bool IsDateTime() const { return mDateTime; }
    ZData::IndependentMeasurementType::Enum GetIndependentMeasurementType() const override {
        return mDateTime ? ZData::IndependentMeasurementType::DateTime : ZData::IndependentMeasurementType::Time;
    }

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

private:
    bool mDateTime;
};
