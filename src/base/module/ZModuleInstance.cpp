/*
 * Keeps the process-wide folders and module name in static members that setters fill and getters
 * hand back as copies. The staging functions build on the staging folder: one name lookup serves
 * the folder getter, the creation of subfolders and the relative paths, while the absolute form
 * checks a stored path before joining it to that folder. No lock guards the members, so a setter
 * must not overlap a reader.
 */
#include "base/module/ZModuleInstance.h"

#include <QDebug>

// A default QDir means the current directory, so until its setter runs a folder here resolves to
// the working directory.
QDir ZModuleInstance::sCommonAppPath;
QDir ZModuleInstance::sResourcePath;
QString ZModuleInstance::sCommonResourcePath;
QDir ZModuleInstance::sExperimentStagingPath;
QString ZModuleInstance::sModuleName;
bool ZModuleInstance::sRequiresHardReset = true;

void ZModuleInstance::SetCommonAppPath(const QDir &path) {
    sCommonAppPath = path;
    qDebug() << "Common App Path " << sCommonAppPath.absolutePath();
}

void ZModuleInstance::SetResourcePath(const QDir &path) {
    sResourcePath = path;
    qDebug() << "Resource Path" << sResourcePath.absolutePath();
}

QDir ZModuleInstance::GetResourcePath() {
    return sResourcePath;
}

void ZModuleInstance::SetCommonResourcePath(const QString &path) {
    sCommonResourcePath = path;
    qDebug() << "Common Resource Path" << sCommonResourcePath;
}

QString ZModuleInstance::GetCommonResourcePath() {
    return sCommonResourcePath;
}

void ZModuleInstance::SetModuleName(const QString &name) {
    sModuleName = name;
}

QString ZModuleInstance::GetModuleName() {
    return sModuleName;
}

void ZModuleInstance::SetExperimentStagingPath(const QDir &path) {
    sExperimentStagingPath = path;
    qDebug() << "Experiment Staging Path" << sExperimentStagingPath.absolutePath();
}

QDir ZModuleInstance::GetExperimentStagingPath(StagingDirectory directory) {
    // For Root the name is empty and the path merely ends in a separator, which still names the
    // staging folder.
    return QDir(sExperimentStagingPath.absolutePath() + QDir::separator() +
                GetStagingSubDirectoryName(directory));
}

QString ZModuleInstance::GetStagingSubDirectoryName(StagingDirectory directory) {
    switch (static_cast<int>(directory)) {
    case Images:
        return QStringLiteral("images");
    case Data:
        return QStringLiteral("data");
    case Videos:
        return QStringLiteral("videos");
    default:
        return QString();
    }
}

void ZModuleInstance::CreateStagingSubDirectories() {
    // One level each: a missing staging folder is not created here.
    const QDir staging(sExperimentStagingPath.absolutePath());
    // For a folder that already exists mkdir just returns false, so calling this again does no
    // harm.
    for (StagingDirectory sub : {Data, Images, Videos})
        staging.mkdir(GetStagingSubDirectoryName(sub));
}

QString ZModuleInstance::GetRelativeStagingFilePath(StagingDirectory directory, const QString &fileName) {
    const QString sub = GetStagingSubDirectoryName(directory);
    // A leading separator would make the path absolute, pointing outside the staging folder.
    if (sub.isEmpty())
        return fileName;
    return sub + QDir::separator() + fileName;
}

QString ZModuleInstance::GetAbsoluteStagingFilePath(const QString &relativePath) {
    const QString root = QDir::cleanPath(sExperimentStagingPath.absolutePath());
    // Documents written elsewhere may use backslashes; read them as separators before checking.
    QString relative = relativePath;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QDir::isAbsolutePath(relative)) {
        qWarning() << "ZModuleInstance::GetAbsoluteStagingFilePath: absolute path refused" << relativePath;
        return QString();
    }
    // Cleaning resolves ".." before the check: with root "/tmp/stage", "data/../../x" becomes
    // "/tmp/x" and is refused, while "data/../x" becomes "/tmp/stage/x" and passes.
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + relative);
    // The closing slash keeps a sibling such as "/tmp/stage2" from matching "/tmp/stage"; a root
    // of "/" already ends in one.
    const QString rootPrefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (path != root && !path.startsWith(rootPrefix)) {
        qWarning() << "ZModuleInstance::GetAbsoluteStagingFilePath: path leads outside the staging folder"
                   << relativePath;
        return QString();
    }
    return path;
}

bool ZModuleInstance::GetModuleRequiresHardReset() {
    return sRequiresHardReset;
}
