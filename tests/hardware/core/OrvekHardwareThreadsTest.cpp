#include "hardware/core/OrvekHardware.h"

#include "base/support/EventLoopHelpers.h"
#include "hardware/support/HardwareFakes.h"
#include "support/PollUntil.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

// The idle thread polls fake managers and interfaces while the main thread sends the layer to the
// background and back and stops it: every Stop returns promptly and nothing races.
TEST(OrvekHardwareThreads, IdleThreadSurvivesSleepResumeAndStopCycles) {
    CallLog log;
    HardwareFixtureSeams seams(&log);
    for (int cycle = 0; cycle < 6; ++cycle) {
        SCOPED_TRACE(cycle);
        OrvekHardware::Start(false);
        OrvekHardware *hardware = OrvekHardware::Instance();
        OrvekHardwareTestAccess::AddInterface(*hardware,
                                              new FakeInterface("a", ZData::InterfaceType::Trekkon, &log));
        OrvekHardwareTestAccess::AddInterface(*hardware, new FakeInterface("b", 1030, &log));
        // Stop at varying moments: before the first poll, while polling, in the background.
        for (int i = 0; i < cycle; ++i) {
            hardware->Sleep();
            QThread::msleep(5 * i); // varies the moment of the resume; nothing is checked on it
            hardware->Resume();
        }
        if (cycle % 2 == 1)
            hardware->Sleep();
        if (cycle >= 4) {
            // Stop after a poll: the first comes a second after the start, later on a loaded machine.
            const int polls = log.Count(QStringLiteral("PollForUpgrade"));
            ASSERT_TRUE(ProcessEventsUntil([&] { return log.Count(QStringLiteral("PollForUpgrade")) > polls; }, GenerousWaitMs));
        }
        QElapsedTimer timer;
        timer.start();
        OrvekHardware::Stop();
        // Woken, not left to its wait: in the background that is four minutes long.
        EXPECT_LT(timer.elapsed(), GenerousWaitMs);
        EXPECT_EQ(Quorv::Hardware(), nullptr);
    }
}

} // namespace
