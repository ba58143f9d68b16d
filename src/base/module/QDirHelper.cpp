#include "base/module/QDirHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

bool QDirHelper::ClearDirectory(const QString &path) {
    QDir dir(path);
    if (!dir.exists())
        return true;

    bool result = true;
    // System lists broken links (and sockets, fifos) too, which would otherwise keep a folder alive.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);

    // Files and links first, then folders.
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            continue;
        // QFile::remove unlinks a link itself, never its target.
        if (!QFile::remove(entry.absoluteFilePath()))
            result = false;
    }
    for (const QFileInfo &entry : entries) {
        if (!entry.isDir() || entry.isSymLink())
            continue;
        if (ClearDirectory(entry.absoluteFilePath())) {
            if (!dir.rmdir(entry.fileName()))
                result = false;
        } else {
            result = false;
        }
    }
    return result;
}
