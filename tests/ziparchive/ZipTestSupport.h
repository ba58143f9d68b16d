#pragma once

#include "base/PythonRunner.h"
#include "ziparchive/CZipFile.h"
#include "ziparchive/CZipMemFile.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <string>

// The bytes a memory file holds.
inline QByteArray MemBytes(const CZipMemFile &file) {
    return QByteArray(file.GetData() ? file.GetData() : "", int(file.GetLength()));
}

inline QByteArray ReadWhole(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteWhole(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs a Python script that prints one JSON document; fails the test when Python fails.
inline QJsonDocument PythonJson(const QString &script, const QStringList &arguments = {}) {
    QByteArray out;
    const bool ok = RunPython(script, &out, arguments);
    EXPECT_TRUE(ok) << out.toStdString();
    return ok ? QJsonDocument::fromJson(out) : QJsonDocument();
}

inline std::string Std(const QString &text) {
    return text.toStdString();
}

// A 64-bit JSON number that Python printed as a string (doubles cannot hold every value).
inline unsigned long long U64(const QJsonValue &value) {
    return value.toString().toULongLong();
}
