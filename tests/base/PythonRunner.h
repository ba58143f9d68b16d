#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs the system Python (numpy, scipy) with these arguments, for reference values that the tests
// compare against. Returns the standard output in *out; on failure (no interpreter, a non-zero
// exit, a time-out) returns false and puts the reason in *out. Header-only, so that the tests of
// every layer can use it.
inline bool RunPythonWith(const QStringList &arguments, QByteArray *out) {
    QProcess process;
    process.start(QStringLiteral(PRISM_PYTHON), arguments);
    if (!process.waitForStarted(10000)) {
        *out = "cannot start " PRISM_PYTHON ": " + process.errorString().toUtf8();
        return false;
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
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

// Runs a short script given as text; arguments follow it in sys.argv.
inline bool RunPython(const QString &script, QByteArray *out, const QStringList &arguments = {}) {
    return RunPythonWith(QStringList{QStringLiteral("-c"), script} + arguments, out);
}
