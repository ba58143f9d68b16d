#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Seconds per call of a statement that Python's timeit runs repeatedly after setup (the best of
// three rounds); process start and imports are not counted. -1 when Python or a module is missing.
inline double PythonSeconds(const QString &setup, const QString &statement) {
    const QString script = QStringLiteral("import timeit, sys\n"
                                          "t = timeit.Timer(sys.argv[2], setup=sys.argv[1])\n"
                                          "n, total = t.autorange()\n"
                                          "print(min(t.repeat(3, n)) / n)\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, setup, statement});
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return -1.0;
    bool ok = false;
    const double seconds = python.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? seconds : -1.0;
}
