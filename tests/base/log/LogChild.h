#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

// ZMessageOutput takes over standard error for the rest of the process, so tests run it in a death-test
// child. The "threadsafe" style re-executes the test binary, which runs the test body again up to the
// death statement; the data folder is therefore handed down in an environment variable made by the
// parent, so both see the same folder.
class LogChildFolder {
public:
    LogChildFolder() {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (qEnvironmentVariableIsSet(sVariable)) {
            mPath = qEnvironmentVariable(sVariable); // the child
            return;
        }
        mOwned = std::make_unique<QTemporaryDir>();
        mPath = mOwned->path();
        qputenv(sVariable, QFile::encodeName(mPath));
    }
    ~LogChildFolder() {
        if (mOwned)
            qunsetenv(sVariable);
    }

    // The folder that stands in for the user's data folder.
    QString DataHome() const { return mPath + "/home/.local/share"; }
    QString LogPath(const QString &name) const {
        return DataHome() + "/ORVEK scientific/" + name + "/" + name + ".log";
    }
    // Called first in the child's statement.
    void EnterChild() const { qputenv("XDG_DATA_HOME", QFile::encodeName(DataHome())); }

    QByteArray ReadLog(const QString &name, const QString &suffix = QString()) const {
        QFile file(LogPath(name) + suffix);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no log file>");
    }

    // Leaves the child at once: no exit handlers, no leak check of the test process' state.
    [[noreturn]] static void ExitChild(int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    }

private:
    static constexpr const char *sVariable = "PRISM_LOG_CHILD_DIR";
    std::unique_ptr<QTemporaryDir> mOwned;
    QString mPath;
};
