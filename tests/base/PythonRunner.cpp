/*
 * Runs a short Python script in a child process and hands back its standard output, or the reason
 * for a failure.
 */
#include "base/PythonRunner.h"

#include <QProcess>

bool RunPython(const QString &script, QByteArray *out, const QStringList &arguments) {
    QProcess process;
    process.start(QStringLiteral(PRISM_PYTHON), QStringList{"-c", script} + arguments);
    if (!process.waitForStarted(10000)) {
        *out = "cannot start " PRISM_PYTHON;
        return false;
    }
    // The script sees end of input at once, so one that reads stdin does not wait for the
    // time-out.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while it
        // runs.
        process.waitForFinished();
        *out = "python timed out";
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *out = "python failed: " + process.readAllStandardError();
        return false;
    }
    *out = process.readAllStandardOutput();
    return true;
}
