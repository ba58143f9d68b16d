#include "data/core/ZDataRepository.h"

#include "data/storage/ZDataCache.h"
#include "data/storage/ZIndexCache.h"
#include "data/storage/ZIntervalCache.h"
#include "data/storage/ZModelRangeCache.h"
#include "data/storage/ZStringCache.h"

#include <QDebug>

#include <atomic>

namespace {

// Read by fits and calculations on their worker threads.
std::atomic<ZCalculationSupport::ICalculationServices *> sCalculationServices{nullptr};

template <typename Cache> std::unique_ptr<IDataStorage> CreateLikeCache(const ZStorageCacheBase &from) {
    auto cache = std::make_unique<Cache>(from.GetKeepTrailingEmptyValues());
    cache->SetDeleteFileOnDestroy(from.GetDeleteFileOnDestroy());
    if (!cache->Initialize(from.GetDataSize()))
        qWarning() << "ZDataRepository::CreateDataStorageFromStorage: cannot make room for"
                   << from.GetDataSize() << "values";
    cache->SetEpsilon(from.GetEpsilon());
    return cache;
}

} // namespace

std::unique_ptr<IDataStorage> ZDataRepository::CreateIntervalDataStorage(double interval) {
    return std::make_unique<ZIntervalCache>(interval);
}

std::unique_ptr<IDataStorage> ZDataRepository::CreateDataStorageFromStorage(const IDataStorage *storage) {
    if (!storage)
        return nullptr;
    switch (storage->GetStorageType()) {
    case ZData::StorageType::DataCache:
        if (const auto *cache = dynamic_cast<const ZDataCache *>(storage))
            return CreateLikeCache<ZDataCache>(*cache);
        return nullptr;
    case ZData::StorageType::StringCache:
        if (const auto *cache = dynamic_cast<const ZStringCache *>(storage))
            return CreateLikeCache<ZStringCache>(*cache);
        return nullptr;
    case ZData::StorageType::IntervalCache:
        return CreateIntervalDataStorage(storage->GetInterval());
    case ZData::StorageType::ModelRangeCache:
        if (const auto *range = dynamic_cast<const ZModelRangeCache *>(storage))
            return std::make_unique<ZModelRangeCache>(range->GetBegin(), range->GetEnd(), range->GetSteps());
        return nullptr;
    case ZData::StorageType::IndexCache:
        return std::make_unique<ZIndexCache>();
    default:
        return nullptr;
    }
}

void ZDataRepository::DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceNameChange(ZDataSource *,
                                                                                        const QString &,
                                                                                        const QString &) {
    // Channel qualifiers are decided over the repository's list of sensor measurements, which
    // comes with the source registry; until then no two sources can collide.
}

void ZDataRepository::DetermineWhichMeasurementsNeedToShowSymbolChannelID() {}

QString ZDataRepository::GetCalibrationRunName() {
    return QStringLiteral("!CalibrationRun!");
}

void ZDataRepository::RegisterCalculationServices(ZCalculationSupport::ICalculationServices *services) {
    sCalculationServices.store(services);
}

void ZDataRepository::UnregisterCalculationServices() {
    sCalculationServices.store(nullptr);
}

ZCalculationSupport::ICalculationServices *ZDataRepository::GetCalculationServices() {
    return sCalculationServices.load();
}
