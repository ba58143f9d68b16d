/*
 * Runs ZDataRepository::CreateDataStorageFromStorage on five kinds of cache and on null, and
 * checks that the result has the class of the given storage, keeps its settings and holds none of
 * its values.
 */
#include "data/core/ZDataRepository.h"

#include "base/module/ZModuleInstance.h"
#include "data/core/ZDataValue.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZIndexCache.h"
#include "data/storage/ZIntervalCache.h"
#include "data/storage/ZModelRangeCache.h"
#include "data/storage/ZStringCache.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

TEST(ZDataRepository, StoragesLikeAGivenOneAreEmptyAndOfItsKind) {
    // Declared before the caches, so it is destroyed after them and the directory outlives them.
    QTemporaryDir staging;
    ASSERT_TRUE(staging.isValid());
    ZModuleInstance::SetExperimentStagingPath(QDir(staging.path()));
    ZModuleInstance::CreateStagingSubDirectories();
    ZDataValue::InitializeEnvironment();

    ZDataCache numbers(true);
    numbers.Initialize(2000);
    numbers.SetEpsilon(1e-6);
    numbers.SetDeleteFileOnDestroy(true);
    // Without a stored value the size check below would prove nothing: a copy that took data along
    // would report 1, not 0.
    numbers.AddData(ZDataValue(1.0));
    std::unique_ptr<IDataStorage> like = ZDataRepository::CreateDataStorageFromStorage(&numbers);
    auto *cache = dynamic_cast<ZDataCache *>(like.get());
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->GetDataSize(), 0u);
    EXPECT_EQ(cache->GetEpsilon(), 1e-6);
    EXPECT_TRUE(cache->GetKeepTrailingEmptyValues());
    EXPECT_TRUE(cache->GetDeleteFileOnDestroy());

    ZStringCache texts(false);
    // The unique_ptr is a temporary that lives to the end of this statement, so the cast pointer
    // may be compared here but not kept.
    EXPECT_NE(dynamic_cast<ZStringCache *>(ZDataRepository::CreateDataStorageFromStorage(&texts).get()),
              nullptr);

    ZIntervalCache interval(0.25);
    interval.AddData(ZDataValue(0.0));
    std::unique_ptr<IDataStorage> grid = ZDataRepository::CreateDataStorageFromStorage(&interval);
    ASSERT_NE(dynamic_cast<ZIntervalCache *>(grid.get()), nullptr);
    EXPECT_EQ(grid->GetInterval(), 0.25);
    EXPECT_EQ(grid->GetDataSize(), 0u);

    ZModelRangeCache range(0.0, 10.0, 5u);
    std::unique_ptr<IDataStorage> rangeCopy = ZDataRepository::CreateDataStorageFromStorage(&range);
    auto *copy = dynamic_cast<ZModelRangeCache *>(rangeCopy.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetBegin(), 0.0);
    EXPECT_EQ(copy->GetEnd(), 10.0);
    EXPECT_EQ(copy->GetSteps(), 5u);

    ZIndexCache indexes;
    EXPECT_NE(dynamic_cast<ZIndexCache *>(ZDataRepository::CreateDataStorageFromStorage(&indexes).get()),
              nullptr);
    // Null is accepted as input and gives null back.
    EXPECT_EQ(ZDataRepository::CreateDataStorageFromStorage(nullptr), nullptr);
}
