#pragma once

#include <QString>

#include <memory>

class IDataStorage;
namespace ZCalculationSupport { class ICalculationServices; }
class ZDataSource;

// The data repository. So far it offers what the data sets need of it: the storage factories and
// the name of calibration runs. The factories keep no state, so they need no started repository.
class ZDataRepository {
public:
    ZDataRepository() = delete;

    // A new interval storage with that interval; the caller owns it.
    static std::unique_ptr<IDataStorage> CreateIntervalDataStorage(double interval);
    // A new, empty storage of the same kind and settings as the given one: numeric and string
    // caches with its keep-trailing-empty-values and delete-file flags, room for as many values as
    // it holds and its epsilon; interval storages with its interval; model ranges with its begin,
    // end and steps; index storages. Null for any other kind or a null storage.
    static std::unique_ptr<IDataStorage> CreateDataStorageFromStorage(const IDataStorage *storage);

    // Which sensor measurements must show channel qualifiers because names now collide. Without a
    // running repository there are no other sources to collide with.
    static void DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceNameChange(ZDataSource *source,
                                                                                   const QString &oldName,
                                                                                   const QString &newName);
    static void DetermineWhichMeasurementsNeedToShowSymbolChannelID();

    // The name of a calibration run, with %1 for the run number.
    static QString GetCalibrationRunName();

    // The calculator's services, registered while the calculation manager runs (replacing an
    // earlier registration); null before and after. Safe to read from any thread.
    static void RegisterCalculationServices(ZCalculationSupport::ICalculationServices *services);
    static void UnregisterCalculationServices();
    static ZCalculationSupport::ICalculationServices *GetCalculationServices();
};
