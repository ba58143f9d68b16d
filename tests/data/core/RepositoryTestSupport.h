#pragma once

#include "base/module/ZModuleInstance.h"
#include "data/core/ZDataRepository.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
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
    // The repository saved as a document's "DataRepository" element.
    QDomDocument SaveDocument() {
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("DataRepository"));
        document.appendChild(root);
        mRepository->Save(root);
        return document;
    }

    QTemporaryDir mStaging;
    ZDataRepository *mRepository = nullptr;
};
