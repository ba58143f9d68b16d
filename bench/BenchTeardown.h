#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// What a benchmark keeps for the whole run (bundles, graphs, pages, the services a road started)
// ends before the GUI thread's message queue and the application go: a worker still running then
// would post its result to a queue that is gone, or read a device that is. The ends run on the
// GUI thread, the last added first: the repository's stop, added as it starts, comes after
// everything kept since, and the queue and the application, added as they are made, come last.
//
// They run when main has run the benchmarks (BenchMain.cpp), while every static of the process
// stands: a graphics widget deleted among the statics would reach Qt's own, made on first use and
// so gone before it. In an executable with a main of its own they run as the teardown static goes.
class BenchTeardown {
public:
    BenchTeardown() = default;
    BenchTeardown(const BenchTeardown &) = delete;
    BenchTeardown &operator=(const BenchTeardown &) = delete;
    ~BenchTeardown() {
        End();
        if (sArmed == this)
            sArmed = nullptr;
    }

    // `end` runs before those added earlier; only once the application and the queue exist.
    static void AtExit(std::function<void()> end) {
        if (!sArmed)
            qFatal("BenchTeardown::AtExit: nothing can be kept before the application and its queue exist");
        sArmed->mEnds.push_back(std::move(end));
    }
    // Kept to the end of the run and deleted then; answers it.
    template <class T> static T *Keep(std::unique_ptr<T> kept) {
        T *raw = kept.release();
        AtExit([raw] { delete raw; });
        return raw;
    }
    // Runs every end now; main's, once the benchmarks have run.
    static void EndAll() {
        if (sArmed)
            sArmed->End();
    }
    // StartBenchGuiThread's, as it makes the application and the queue.
    static void Arm(BenchTeardown &teardown) { sArmed = &teardown; }

private:
    void End() {
        while (!mEnds.empty()) {
            std::function<void()> end = std::move(mEnds.back());
            mEnds.pop_back();
            end();
        }
    }

    static inline BenchTeardown *sArmed = nullptr;
    std::vector<std::function<void()>> mEnds;
};
