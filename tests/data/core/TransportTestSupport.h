#pragma once

#include "RepositoryTestSupport.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"
#include "data/storage/ZIntervalCache.h"

// Sensor measurements of a started repository, each holding runs of (time, value) points.
class TransportTest : public StartedRepositoryTest {
protected:
    static constexpr auto kRunGroup = ZData::DataParameter::DataGroup::Enum(1);

    static ExperimentUID Id(uint n) { return ExperimentUID(n, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6); }
    static std::unique_ptr<ZDataCache> Numbers() {
        auto cache = std::make_unique<ZDataCache>(false);
        cache->Initialize(1000);
        cache->SetEpsilon(1e-9);
        return cache;
    }
    // A sensor measurement added to the repository; the repository owns it.
    TestMeasurement *AddMeasurement(uint n) {
        auto *measurement = new TestMeasurement(Id(n), ZData::DataSourceType::SensorMeasurement);
        mRepository->_AddDataSource(measurement);
        return measurement;
    }
    // A run's set of the measurement with count points (i / 10 or, with interval, on its grid; 10 i).
    ZDataSet *AddRun(TestMeasurement *measurement, uint setID, unsigned run, unsigned count, double interval = 0.0) {
        std::unique_ptr<IDataStorage> times;
        if (interval > 0.0)
            times = std::make_unique<ZIntervalCache>(interval);
        else
            times = Numbers();
        auto *set = new ZDataSet(Id(setID), run, kRunGroup, false, ZData::IndependentVariableType::Time,
                                 std::move(times), Numbers(), measurement);
        measurement->AddDataSetToList(set);
        QVector<ZDataValue> xs, ys;
        for (unsigned i = 0; i < count; ++i) {
            xs << ZDataValue(interval > 0.0 ? i * interval : i / 10.0);
            ys << ZDataValue(10.0 * i);
        }
        if (count) {
            EXPECT_EQ(set->AppendDataRange(xs, ys), ZData::DataError::NoError);
        }
        return set;
    }
};
