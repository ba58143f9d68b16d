#pragma once

#include "base/PythonRunner.h"
#include "ziparchive/CZipException.h"
#include "ziparchive/CZipFile.h"
#include "ziparchive/CZipMemFile.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <string>

// The cause of the CZipException an action throws, or 0 when it throws none.
inline int CauseOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const CZipException &e) {
        return e.m_iCause;
    }
    return 0;
}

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

// Runs an outside tool (unzip, zip, 7z); its exit code, with standard output and error in *out.
inline int RunTool(const QString &program, const QStringList &arguments, QByteArray *out = nullptr,
                   const QByteArray &input = QByteArray(), const QString &folder = QString()) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return -1;
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (out)
        *out = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

inline QByteArray Sha256(const QByteArray &bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Every regular file below a folder with its SHA-256, by relative path.
inline std::map<QString, QByteArray> TreeHashes(const QString &folder) {
    std::map<QString, QByteArray> hashes;
    const std::function<void(const QString &, const QString &)> walk = [&](const QString &path, const QString &prefix) {
        const QFileInfoList entries =
            QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo &info : entries) {
            if (info.isDir() && !info.isSymLink())
                walk(info.filePath(), prefix + info.fileName() + '/');
            else
                hashes[prefix + info.fileName()] = Sha256(ReadWhole(info.filePath()));
        }
    };
    walk(folder, QString());
    return hashes;
}

// Deterministic bytes that compress like a spectrum: a smooth curve with some noise.
inline QByteArray SpectrumLike(int size, unsigned seed) {
    QByteArray bytes(size, '\0');
    unsigned state = seed;
    for (int i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        const int smooth = int(128 + 100 * ((i / 12) % 400) / 400);
        bytes[i] = char(smooth + int((state >> 16) % 5));
    }
    return bytes;
}
