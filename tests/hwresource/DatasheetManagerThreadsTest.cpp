/*
 * Starts four threads at once against one shared catalogue and checks that imports and look-ups
 * give the same answers as they would on a single thread. The main thread loads the index and the
 * fixture bytes first, then opens a gate made of the mutex, the condition variable and the started
 * flag. Each worker runs 40 rounds with a document of its own and adds to one atomic counter when
 * an answer is wrong. The counter is judged after the threads have joined.
 */
#include "hwresource/DatasheetManager.h"

#include "hwresource/ZHWResourceInfo.h"

#include "base/MessageCapture.h"
#include "hwresource/DatasheetFixtures.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Hardware is built on the threads that read sensors: raw imports and group and unit look-ups of a
// fresh catalogue run together, the first query of each group or units filling its cache.
TEST(DatasheetManagerThreads, ImportsAndLookupsFromFourThreads) {
    DatasheetManager::ReleaseInstance();
    DatasheetManager *manager = DatasheetManager::instance();
    ASSERT_TRUE(manager->LoadIndex(PrismTest::TestDataPath(QStringLiteral("/datasheets/"))));
    manager->SummarizeSensors();
    const QByteArray fixed = DatasheetFixtures::Read(QStringLiteral("fixed.bin"));
    const QByteArray damaged = fixed.left(fixed.size() / 2);

    MessageCapture quiet; // damaged imports and empty groups log lines
    std::mutex mutex;
    std::condition_variable go;
    bool started = false;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            {
                // The predicate covers a thread that gets here after the gate has opened: it finds
                // started already true and does not sleep.
                std::unique_lock lock(mutex);
                go.wait(lock, [&] { return started; });
            }
            for (int round = 0; round < 40; ++round) {
                QDomDocument document;
                QDomElement element = document.createElement(QStringLiteral("Sensor"));
                // Rounds where round + t is a multiple of 5 take the truncated bytes, so thread 0
                // does in round 0 and thread 1 in round 4. The import must fail there and succeed
                // in the other rounds.
                const bool imported =
                    manager->ImportRawDS(QString(), (round + t) % 5 ? fixed : damaged, element);
                if (imported != bool((round + t) % 5) ||
                    (imported && element.attribute(QStringLiteral("Tag")) != QStringLiteral("TestProbe")))
                    ++wrong;
                if (!manager->IsSensorInGroup(150, 1) || manager->IsSensorInGroup(200, 1) ||
                    !manager->IsSensorInGroup(3005, 16) || manager->IsSensorInGroup(3005, 5))
                    ++wrong;
                if (!manager->IsInterfaceInGroup(9, 1) || manager->IsInterfaceInGroup(6, 1))
                    ++wrong;
                double scale = 0, offset = 0;
                if (!manager->GetUnitScaleAndOffset(ZData::UnitType::Enum(512), ZData::UnitType::Enum(513),
                                                    scale, offset) ||
                    scale != 1.8 || offset != 32)
                    ++wrong;
                // A unit type is family * 256 + index: 10243 is family 40, index 3, and 1283 is
                // family 5, index 3.
                if (manager->GetUnitTypeFromUnitTag(QStringLiteral("e3")) != 40 * 256 + 3 ||
                    manager->GetUnitTagFromUnitType(1283) != QStringLiteral("in"))
                    ++wrong;
                // The selectable units, read and kept by whichever thread asks first.
                QVector<ZData::UnitType::Enum> types;
                ZData::UnitType::Enum defaultType = ZData::UnitType::None;
                const QString subset = round % 2 ? QStringLiteral("Sub1") : QString();
                // Even rounds ask for the whole family and expect five types with default 10241;
                // odd rounds ask for Sub1 and expect two with default 10243.
                if (!manager->GetSelectableUnitTypesFromUnitTag(QStringLiteral("e0"), subset, types, defaultType) ||
                    types.size() != (round % 2 ? 2 : 5) || defaultType != 40 * 256 + (round % 2 ? 3 : 1))
                    ++wrong;
            }
        });
    }
    {
        std::scoped_lock lock(mutex);
        started = true;
    }
    go.notify_all();
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    DatasheetManager::ReleaseInstance();
}
