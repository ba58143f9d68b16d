/*
 * Eight threads fetch the manager and take 500 identifiers each, to show that they share one
 * instance and that no identifier comes out twice.
 */
#include "base/core/ZExperimentUIDManager.h"

#include <gtest/gtest.h>

#include <QSet>

#include <thread>
#include <vector>

// Identifiers are taken from sensor and storage threads as well as the GUI thread.
TEST(ZExperimentUIDManagerThreads, ConcurrentFirstUseAndNewIdentifiers) {
    constexpr int sThreads = 8;
    constexpr int sPerThread = 500;
    std::vector<ZExperimentUIDManager *> instances(sThreads);
    // Both vectors have their full size before a thread starts, and each thread writes only to its
    // own slot, so no lock is needed.
    std::vector<std::vector<ExperimentUID>> ids(sThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < sThreads; ++t) {
        threads.emplace_back([t, &instances, &ids] {
            instances[t] = ZExperimentUIDManager::Instance();
            for (int i = 0; i < sPerThread; ++i)
                ids[t].push_back(instances[t]->GetNextExperimentUniqueID());
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    QSet<ExperimentUID> seen;
    for (int t = 0; t < sThreads; ++t) {
        EXPECT_EQ(instances[t], instances[0]);
        for (const ExperimentUID &id : ids[t])
            seen.insert(id);
    }
    // The comparisons above would also hold if every thread had got a null pointer.
    EXPECT_NE(instances[0], nullptr);
    EXPECT_EQ(seen.size(), sThreads * sPerThread);
}
