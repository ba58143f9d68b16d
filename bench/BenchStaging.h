#pragma once

#include "base/module/ZModuleInstance.h"
#include "data/core/ZDataValue.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"

#include <QDir>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <memory>

// One staging folder for the whole benchmark run, made on first use; the caches make their files
// in its "data" folder, and it goes with the process.
inline void PrepareStaging() {
    static QTemporaryDir staging;
    static const bool ready = [] {
        ZModuleInstance::SetExperimentStagingPath(QDir(staging.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        ZDataValue::InitializeEnvironment();
        return true;
    }();
    (void)ready;
}

// A time-based run of `rows` rows, row i at i ms with the value y(i), appended in blocks as a
// recording would; `tag` keeps the runs of one benchmark apart.
template <typename Y> std::unique_ptr<ZDataSet> MakeMillisecondRun(unsigned char tag, unsigned rows, Y y) {
    PrepareStaging();
    auto cache = [rows] {
        auto made = std::make_unique<ZDataCache>(false);
        made->Initialize(rows);
        return made;
    };
    auto run = std::make_unique<ZDataSet>(ExperimentUID(tag, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u,
                                          ZData::DataParameter::DataGroup::Enum(1), false,
                                          ZData::IndependentVariableType::Time, cache(), cache(), nullptr);
    constexpr unsigned kBlock = 10000;
    QVector<ZDataValue> xs, ys;
    for (unsigned first = 0; first < rows; first += kBlock) {
        const unsigned count = std::min(kBlock, rows - first);
        xs.resize(int(count));
        ys.resize(int(count));
        for (unsigned i = 0; i < count; ++i) {
            xs[int(i)] = ZDataValue((first + i) * 0.001);
            ys[int(i)] = ZDataValue(y(first + i));
        }
        run->AppendDataRange(xs, ys);
    }
    return run;
}
