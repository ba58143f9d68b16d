#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs a short script with the system Python (numpy, scipy), for reference values that the tests
// compare against. Returns the script's standard output; on failure (no interpreter, a non-zero
// exit, a time-out) returns false and puts the reason in *out.
bool RunPython(const QString &script, QByteArray *out, const QStringList &arguments = {});
