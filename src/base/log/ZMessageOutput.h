#pragma once

#include <QString>
#include <QtGlobal>

#include <mutex>

// Sends every Qt message of the program to the log file: standard error is redirected onto the file
// and the handler writes one line per message, prefixed by its type, flushed at once. main() calls
// initialize() first thing; from then on any thread may log.
class ZMessageOutput {
public:
    ZMessageOutput() = delete;

    // Creates the log folder when missing, keeps the previous run's log as BuildPreviousLogPathName,
    // starts an empty log file on standard error and installs output() as the message handler.
    // When the file cannot be opened, standard error stays where it was (the handler is installed
    // all the same) and the result is false.
    static bool initialize(const QString &name);

    // Full path of the log file for the module name, in native separators.
    static QString BuildLogPathName(const QString &name);
    // The previous run's log: the log's path followed by ".1".
    static QString BuildPreviousLogPathName(const QString &name);

    static void output(QtMsgType type, const QMessageLogContext &context, const QString &message);

    static const QString sDebugMsg;
    static const QString sInfoMsg;
    static const QString sWarningMsg;
    static const QString sCriticalMsg;
    static const QString sFatalMsg;

private:
    static void WriteLocked(const QString &text);

    // Conversion buffer shared by all calls; long messages go out in several fills of it.
    static constexpr int sOutputBufferSize = 8192;
    static char sOutputBuffer[sOutputBufferSize];
    // Held around convert, write and flush so that messages of different threads never mix.
    static std::mutex sOutputMutex;
};
