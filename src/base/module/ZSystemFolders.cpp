#include "base/module/ZSystemFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

const char *const ZSystemFolders::sFallbackApplicationSupportPath = "/Library/Application Support";
// The organisation's name, as Qt names its data, settings and staging folders.
const char *const ZSystemFolders::sMakerFolderName = "ORVEK scientific";
const char *const ZSystemFolders::sFormerMakerFolderName = "ORVEK";

QString ZSystemFolders::GetLocalApplicationSupportPath() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (path.isEmpty())
        return QString();
    // Paths from the environment may be decomposed; compare and store them composed.
    return QDir::cleanPath(path.normalized(QString::NormalizationForm_C));
}

QString ZSystemFolders::GetMakerApplicationPath(const QString &name) {
    QString base = GetLocalApplicationSupportPath();
    if (base.isEmpty())
        base = QString::fromLatin1(sFallbackApplicationSupportPath);
    return base + QLatin1Char('/') + QLatin1String(sMakerFolderName) + QLatin1Char('/') + name;
}

bool ZSystemFolders::MakePrivatePath(const QString &path) {
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    // Walk down from the root so each missing level is made with mode 0700 (mkpath would use 0777
    // less the umask).
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(clean).isDir();
}
