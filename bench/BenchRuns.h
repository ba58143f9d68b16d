#pragma once

#include "data/bundles/ZDataBundle2D.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataToken.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"

#include "base/core/ZExperimentUIDManager.h"

#include <QVariant>

#include <memory>

// The tests' measurement as a benchmark's column. Its sets go with their notices while it still
// answers what the listeners ask, as the program's measurements do: the repository stops at the
// end of the run under bundles still connected, and the tests' double leaves its sets to the
// base's destructor, where a listening bundle would reach a pure virtual.
class BenchMeasurement final : public TestMeasurement {
public:
    using TestMeasurement::TestMeasurement;
    ~BenchMeasurement() override { ClearDataSetList(); }
};

// A cache sized for `rows` values, with the tolerance the bundle benchmarks compare with.
inline std::unique_ptr<ZDataCache> BenchCache(unsigned rows) {
    auto cache = std::make_unique<ZDataCache>(false);
    cache->Initialize(rows);
    cache->SetEpsilon(1e-9);
    return cache;
}

// A sensor-like measurement in the running repository with one continuously recorded run of the
// given independent kind, its caches sized for `rows`; answers the run's token, its set in `set`.
inline ZDataToken AddBenchRun(ZData::IndependentVariableType::Enum independent, unsigned rows, ZDataSet *&set) {
    const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    auto *column = new BenchMeasurement(id, ZData::DataSourceType::SensorMeasurement);
    ZDataRepository::Instance()->_AddDataSource(column);
    const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    manager->CreateRunParameterSet(run);
    QVariant recording = QVariant::fromValue(int(ZData::RecordingMode::Continuous));
    manager->_SetRunParameterValue(run, ZData::DataParameter::RecordingMode, recording, true);
    set = new ZDataSet(run, 1u, ZData::DataParameter::DataGroup::Enum(1), false, independent, BenchCache(rows),
                       BenchCache(rows), column);
    column->AddDataSetToList(set);
    return ZDataToken(id, run, ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None);
}

// A two-input bundle made by the running repository, as the program's curves get theirs: a curve
// hands its bundle back to the repository when it goes, and the repository deletes only the
// bundles it made; one made apart would be left with its statistics threads running.
inline ZDataBundle2D *NewBenchPair(ZData::IDataBundleOwner *owner) {
    ZDataRepository *repository = ZDataRepository::Instance();
    ZData::IDataBundle *made = repository->CreateDataBundle2D(owner);
    return dynamic_cast<ZDataBundle2D *>(static_cast<ZDataBundle *>(repository->GetIBundleDetailInterface(made)));
}
