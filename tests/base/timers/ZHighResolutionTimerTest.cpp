#include "base/timers/ZHighResolutionTimer.h"

#include "base/MessageCapture.h"
#include "base/timers/ZSystemUtility.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <memory>

namespace {

// A timer named Render with threshold 5 that measured about 15 ms, then stopped.
std::unique_ptr<ZHighResolutionTimer> StoppedRenderTimer(double threshold, bool logOnDestruction = false) {
    auto timer = std::make_unique<ZHighResolutionTimer>(true, "Render", threshold, logOnDestruction);
    ZSystemUtility::SleepMilliseconds(15);
    timer->StopTimer();
    return timer;
}

TEST(ZHighResolutionTimer, ElapsedTimeRunsUntilStopped) {
    ZHighResolutionTimer idle;
    EXPECT_FALSE(idle.IsRunning());
    EXPECT_EQ(idle.GetElapsedTimeInMs(), 0.0);

    ZHighResolutionTimer timer;
    timer.StartTimer();
    EXPECT_TRUE(timer.IsRunning());
    ZSystemUtility::SleepMilliseconds(10);
    const double running = timer.GetElapsedTimeInMs();
    EXPECT_GE(running, 10.0);
    timer.StopTimer();
    const double stopped = timer.GetElapsedTimeInMs();
    EXPECT_GE(stopped, running);
    ZSystemUtility::SleepMilliseconds(5);
    EXPECT_EQ(timer.GetElapsedTimeInMs(), stopped);
}

TEST(ZHighResolutionTimer, ElapsedTimeTexts) {
    auto render = StoppedRenderTimer(5);
    const QString ms = QString::number(render->GetElapsedTimeInMs(), 'f', 0);
    auto slowRender = StoppedRenderTimer(1e6);
    auto unnamed =
        std::make_unique<ZHighResolutionTimer>(false, QString(), 0, false); // 0 ms, at its threshold

    struct Case {
        const char *name;
        const ZHighResolutionTimer *timer;
        bool withTimeStamp;
        bool unitsInParentheses;
        QString expected;
    };
    const Case cases[] = {
        {"above threshold", render.get(), false, true, "Render " + ms + "(MS)"},
        {"above threshold, plain units", render.get(), false, false, "Render " + ms + "MS"},
        {"below threshold", slowRender.get(), false, true, "Render LESS THAN TOI: 1000000(MS)"},
        {"below threshold, plain units", slowRender.get(), false, false, "Render LESS THAN TOI: 1000000MS"},
        {"equal to threshold, no name, stamp requested", unnamed.get(), true, true, "LESS THAN TOI: 0(MS)"},
        {"equal to threshold, no name", unnamed.get(), false, false, "LESS THAN TOI: 0MS"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.timer->GetElapsedTimeInMsText(c.withTimeStamp, c.unitsInParentheses), c.expected);
    }

    // The stamp is the current time in milliseconds with one decimal, directly before the name.
    // Bracketed by two readings of the clock, so a busy machine pausing us in between cannot fail it.
    const double before = ZHighResolutionTimer::GetCurrentTimeInMs();
    const QString stamped = render->GetElapsedTimeInMsText(true, true);
    const double after = ZHighResolutionTimer::GetCurrentTimeInMs();
    const QRegularExpressionMatch match =
        QRegularExpression("^(\\d+\\.\\d)Render " + ms + "\\(MS\\)$").match(stamped);
    ASSERT_TRUE(match.hasMatch()) << stamped.toStdString();
    EXPECT_GE(match.captured(1).toDouble(), before - 0.1);
    EXPECT_LE(match.captured(1).toDouble(), after + 0.1);
}

TEST(ZHighResolutionTimer, LogsItsTextOnDestructionWhenAsked) {
    MessageCapture capture;
    QString expected;
    {
        auto logged = StoppedRenderTimer(5, true);
        expected = "\"" + logged->GetElapsedTimeInMsText(false, true) + "\\n\"";
        auto silent = StoppedRenderTimer(5, false);
    }
    EXPECT_EQ(capture.Texts(), QStringList({expected}));
}

TEST(ZSystemUtility, WallClockAndSleep) {
    // Bracketed by two readings of Qt's clock, so a busy machine pausing us between reads cannot fail it.
    const double before = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    const double ticks = static_cast<double>(ZSystemUtility::GetTickCountMilliseconds());
    const double precise = ZHighResolutionTimer::GetCurrentTimeInMs();
    const double after = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    for (const double ours : {ticks, precise}) {
        EXPECT_GE(ours, before - 1.0);
        EXPECT_LE(ours, after + 1.0);
    }

    QElapsedTimer clock;
    clock.start();
    ZSystemUtility::SleepMilliseconds(0);
    // No sleep at all. Only a sleep that wrapped around or counted seconds could take this long:
    // a loaded machine pauses a thread for far less.
    EXPECT_LT(clock.elapsed(), 5000);
    clock.restart();
    ZSystemUtility::SleepMilliseconds(20);
    EXPECT_GE(clock.elapsed(), 20);
}

} // namespace
