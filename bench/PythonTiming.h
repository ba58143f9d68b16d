#pragma once

#include "BenchCheck.h"

#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>

// Seconds per call of a statement that Python's timeit runs repeatedly after setup (the best of
// three rounds); process start and imports are not counted. -1 when Python or a module is missing.
// The check times a single call, once per setup and statement: Google Benchmark calls a benchmark
// several times while it settles its iteration count, and each call would start Python again.
inline double PythonSeconds(const QString &setup, const QString &statement) {
    static QHash<QString, double> checked;
    const QString key = setup + QLatin1Char('\n') + statement;
    if (BenchCheck() && checked.contains(key))
        return checked.value(key);
    const QString script = BenchCheck() ? QStringLiteral("import timeit, sys\n"
                                                         "t = timeit.Timer(sys.argv[2], setup=sys.argv[1])\n"
                                                         "print(t.timeit(1))\n")
                                        : QStringLiteral("import timeit, sys\n"
                                                         "t = timeit.Timer(sys.argv[2], setup=sys.argv[1])\n"
                                                         "n, total = t.autorange()\n"
                                                         "print(min(t.repeat(3, n)) / n)\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, setup, statement});
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return -1.0;
    bool ok = false;
    const double seconds = python.readAllStandardOutput().trimmed().toDouble(&ok);
    if (!ok)
        return -1.0;
    if (BenchCheck())
        checked.insert(key, seconds);
    return seconds;
}
