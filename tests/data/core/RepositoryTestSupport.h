#pragma once

#include "base/module/ZModuleInstance.h"
#include "data/core/ZDataRepository.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

// A started repository over a fresh staging folder for every test; stopped again afterwards.
class StartedRepositoryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mStaging.isValid());
        ZModuleInstance::SetExperimentStagingPath(QDir(mStaging.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        ZData::StartRepository();
        mRepository = ZDataRepository::Instance();
        ASSERT_NE(mRepository, nullptr);
    }
    void TearDown() override {
        ZData::StopRepository();
        EXPECT_EQ(ZData::Repository(), nullptr);
    }

    QTemporaryDir mStaging;
    ZDataRepository *mRepository = nullptr;
};
