/*
 * Starts a death-test child in which several threads log through ZMessageOutput at once, then
 * reads the log back in the parent and checks that lines are neither torn nor lost, nor out of
 * order within a thread. The child joins its threads before leaving, because ExitChild ends the
 * process at once and would cut off whatever they had still to write.
 */
#include "base/log/ZMessageOutput.h"

#include "base/log/LogChild.h"

#include <gtest/gtest.h>

#include <QDebug>
#include <QList>
#include <QRegularExpression>

#include <thread>
#include <vector>

namespace {

constexpr int sThreads = 8;
constexpr int sMessages = 150;

// Lengths from a few characters to more than two conversion buffers' worth.
int Length(int thread, int message) {
    // The result lies in 1 .. 20000: thread 0, message 0 gives 1, and thread 1, message 0 gives
    // 104729 % 20000 + 1 = 4730.
    return (message * 7919 + thread * 104729) % 20000 + 1;
}

} // namespace

TEST(ZMessageOutputThreads, ConcurrentMessagesStayWhole) {
    LogChildFolder folder;
    EXPECT_EXIT(
        {
            folder.EnterChild();
            if (!ZMessageOutput::initialize("PrismLogThreads"))
                folder.ExitChild(3);
            std::vector<std::thread> threads;
            for (int t = 0; t < sThreads; ++t) {
                threads.emplace_back([t] {
                    for (int m = 0; m < sMessages; ++m) {
                        const QString body(Length(t, m), QChar('a' + t));
                        qWarning().noquote() << QString("T%1 M%2 %3").arg(t).arg(m).arg(body);
                    }
                });
            }
            for (std::thread &thread : threads)
                thread.join();
            folder.ExitChild(0);
        },
        testing::ExitedWithCode(0), "");

    const QList<QByteArray> lines = folder.ReadLog("PrismLogThreads").split('\n');
    // The newline after the last message makes split() add one empty entry: 8 * 150 + 1 = 1201.
    ASSERT_EQ(lines.size(), sThreads * sMessages + 1);
    EXPECT_TRUE(lines.last().isEmpty());

    // One digit and the letters a to h cover eight threads; raising sThreads beyond that needs a
    // wider pattern.
    const QRegularExpression pattern("^Warning: T(\\d) M(\\d+) ([a-h]+)$");
    int next[sThreads] = {};
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(lines[i]));
        ASSERT_TRUE(match.hasMatch()) << "line " << i << ": " << lines[i].left(80).toStdString();
        const int t = match.captured(1).toInt();
        const int m = match.captured(2).toInt();
        ASSERT_LT(t, sThreads);
        // Threads may interleave freely, but each one's messages must count up from 0 without a
        // gap.
        EXPECT_EQ(m, next[t]) << "thread " << t << " out of order";
        next[t] = m + 1;
        EXPECT_EQ(match.captured(3), QString(Length(t, m), QChar('a' + t))) << "line " << i;
    }
}
