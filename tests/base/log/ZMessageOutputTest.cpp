#include "base/log/ZMessageOutput.h"

#include "base/log/LogChild.h"

#include <gtest/gtest.h>

#include <QDebug>
#include <QFileInfo>

#include <csignal>
#include <sys/stat.h>

namespace {

const char *const sName = "PrismLogTest";

mode_t Mode(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

TEST(ZMessageOutput, FormatStrings) {
    EXPECT_EQ(ZMessageOutput::sDebugMsg, QString("Debug: %1\n"));
    EXPECT_EQ(ZMessageOutput::sInfoMsg, QString("Info:  %1\n"));
    EXPECT_EQ(ZMessageOutput::sWarningMsg, QString("Warning: %1\n"));
    EXPECT_EQ(ZMessageOutput::sCriticalMsg, QString("Critical: %1\n"));
    EXPECT_EQ(ZMessageOutput::sFatalMsg, QString("Fatal: %1\n"));
}

TEST(ZMessageOutput, LogPathBelowMakerFolder) {
    LogChildFolder folder;
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    folder.EnterChild();
    EXPECT_EQ(ZMessageOutput::BuildLogPathName(sName), folder.LogPath(sName));
    qputenv("XDG_DATA_HOME", old);
}

// Every type's line, exactly, then a fatal message that reaches the file before the abort. The data
// folder does not exist yet, as on a first start.
TEST(ZMessageOutput, WritesOneLinePerMessageAndFatalAborts) {
    LogChildFolder folder;
    const QString longText = QString(20000, QChar('x')) + "end";
    // U+1F600 as a surrogate pair, then a lone high surrogate.
    const QString wide = QString::fromUtf8("\xc3\xa9 \xf0\x9f\x98\x80 ") + QChar(0xD83D) + "!";

    EXPECT_EXIT(
        {
            folder.EnterChild();
            if (!ZMessageOutput::initialize(sName))
                folder.ExitChild(3);
            qDebug("debug text");
            qInfo("info text");
            qWarning("warning text");
            qCritical("critical text");
            qDebug() << "streamed" << 42;
            qWarning("line one\nline two");
            qInfo("%s", "100% %1 kept");
            ZMessageOutput::output(static_cast<QtMsgType>(42), QMessageLogContext(), "unknown type");
            qInfo().noquote() << wide;
            qDebug().noquote() << longText;
            qFatal("fatal text");
        },
        testing::KilledBySignal(SIGABRT), "");

    const QByteArray expected = "Debug: debug text\n"
                                "Info:  info text\n"
                                "Warning: warning text\n"
                                "Critical: critical text\n"
                                "Debug: streamed 42\n"
                                "Warning: line one\nline two\n"
                                "Info:  100% %1 kept\n"
                                "Info:  \xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd!\n"
                                "Debug: " +
                                longText.toUtf8() +
                                "\n"
                                "Fatal: fatal text\n";
    const QByteArray log = folder.ReadLog(sName);
    EXPECT_EQ(log.size(), expected.size());
    EXPECT_TRUE(log == expected) << log.left(400).toStdString();

    // Created for the log, private to the user.
    EXPECT_EQ(Mode(folder.DataHome() + "/ORVEK scientific"), mode_t(0700));
    EXPECT_EQ(Mode(folder.DataHome() + "/ORVEK scientific/" + sName), mode_t(0700));
    EXPECT_EQ(Mode(folder.LogPath(sName)), mode_t(0600));
}

// Each start writes a log of its own lines; the run before stays beside it as ".1", the one before
// that is gone. A log left by an earlier version in a maker's folder of its own goes with its folder.
TEST(ZMessageOutput, SecondStartKeepsOnlyItsOwnLines) {
    LogChildFolder folder;
    const QString former = folder.DataHome() + "/ORVEK/" + sName;
    ASSERT_TRUE(QDir().mkpath(former));
    QFile formerLog(former + "/" + sName + ".log");
    ASSERT_TRUE(formerLog.open(QIODevice::WriteOnly));
    formerLog.close();
    const QString otherOwner = folder.DataHome() + "/ORVEK/Other";  // not the log's: it stays
    ASSERT_TRUE(QDir().mkpath(otherOwner));
    EXPECT_EXIT(
        {
            folder.EnterChild();
            ZMessageOutput::initialize(sName);
            for (int i = 0; i < 100; ++i)
                qWarning("first run, line %d", i);
            folder.ExitChild(0);
        },
        testing::ExitedWithCode(0), "");
    // Not ASSERT: the death tests' children run the body again, past this check, with later logs.
    EXPECT_TRUE(folder.ReadLog(sName).startsWith("Warning: first run, line 0\n"));

    EXPECT_EXIT(
        {
            folder.EnterChild();
            ZMessageOutput::initialize(sName);
            qInfo("second run");
            folder.ExitChild(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(folder.ReadLog(sName), QByteArray("Info:  second run\n"));
    EXPECT_TRUE(folder.ReadLog(sName, ".1").startsWith("Warning: first run, line 0\n"));
    EXPECT_TRUE(folder.ReadLog(sName, ".1").endsWith("Warning: first run, line 99\n"));

    EXPECT_EXIT(
        {
            folder.EnterChild();
            ZMessageOutput::initialize(sName);
            qInfo("third run");
            folder.ExitChild(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(folder.ReadLog(sName), QByteArray("Info:  third run\n"));
    EXPECT_EQ(folder.ReadLog(sName, ".1"), QByteArray("Info:  second run\n"));
    EXPECT_FALSE(QFileInfo::exists(former));
    EXPECT_TRUE(QFileInfo(otherOwner).isDir());
}

// A log file that cannot be made leaves standard error in place; messages keep their format there.
TEST(ZMessageOutput, UnopenableLogKeepsStandardError) {
    LogChildFolder folder;
    QFile blocker(folder.DataHome());
    EXPECT_EXIT(
        {
            QDir().mkpath(QFileInfo(folder.DataHome()).absolutePath());
            if (!blocker.open(QIODevice::WriteOnly)) // a file where the data folder should be
                folder.ExitChild(4);
            blocker.close();
            folder.EnterChild();
            if (ZMessageOutput::initialize(sName))
                folder.ExitChild(3);
            qCritical("still visible");
            folder.ExitChild(0);
        },
        testing::ExitedWithCode(0),
        "Warning: ZMessageOutput::initialize: cannot open the log file .*\nCritical: still visible\n");
}
