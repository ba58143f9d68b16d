#pragma once

#include "base/module/ZModuleInstance.h"
#include "data/core/ZDataValue.h"

#include <QDir>
#include <QTemporaryDir>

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
