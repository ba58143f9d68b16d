#pragma once

#include "base/module/ZModuleInstance.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

// Points the application's data, settings and temporary folders into a fresh temporary folder for
// the life of a test, so staging folders and settings never touch the user's own, nor those an
// earlier test of the process left.
class StagingEnvironment {
public:
    explicit StagingEnvironment(const QString &moduleName = QStringLiteral("DocTest")) {
        Set("XDG_DATA_HOME", mRoot.filePath(QStringLiteral("data")));
        Set("XDG_CONFIG_HOME", mRoot.filePath(QStringLiteral("config")));
        Set("TMPDIR", mRoot.filePath(QStringLiteral("tmp")));
        QDir(mRoot.path()).mkpath(QStringLiteral("tmp"));
        QDir(mRoot.path()).mkpath(QStringLiteral("files"));
        // QSettings reads XDG_CONFIG_HOME once per process: point it here itself.
        SetSettingsPath(mRoot.filePath(QStringLiteral("config")));
        ZModuleInstance::SetModuleName(moduleName);
    }
    ~StagingEnvironment() {
        for (const auto &saved : mSaved) {
            if (saved.second.isNull())
                qunsetenv(saved.first.constData());
            else
                qputenv(saved.first.constData(), saved.second);
        }
        SetSettingsPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }

    QString Root() const { return mRoot.path(); }
    // A folder for the test's own files (documents to open and save).
    QString File(const QString &name) const { return mRoot.filePath(QStringLiteral("files/") + name); }

    // One hash over every entry below the folder: names, kinds, link targets and contents.
    static QByteArray HashTree(const QString &folder) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QStringList entries;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << it.next();
        entries.sort();
        for (const QString &path : std::as_const(entries)) {
            const QFileInfo info(path);
            hash.addData(path.toUtf8());
            if (info.isSymLink()) {
                hash.addData("link:" + info.symLinkTarget().toUtf8());
            } else if (info.isFile()) {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly))
                    hash.addData(&file);
            } else {
                hash.addData("dir");
            }
        }
        return hash.result().toHex();
    }

private:
    static void SetSettingsPath(const QString &folder) {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    }
    void Set(const char *name, const QString &value) {
        mSaved.push_back({QByteArray(name), qgetenv(name)});
        if (!qEnvironmentVariableIsSet(name))
            mSaved.back().second = QByteArray();
        QDir().mkpath(value);
        qputenv(name, value.toLocal8Bit());
    }

    QTemporaryDir mRoot;
    std::vector<std::pair<QByteArray, QByteArray>> mSaved;
};
