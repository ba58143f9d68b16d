#pragma once

#include <QDir>
#include <QString>

// Process-wide folders and the module name. The application sets them on the GUI thread at start-up
// and the document manager sets the staging folder for each new or opened document; every other part
// only reads them, worker threads included, while no setter runs.
class ZModuleInstance {
public:
    ZModuleInstance() = delete;

    // Places inside the staging folder of the open document. Any other value names the staging
    // folder itself, like Root.
    enum StagingDirectory : int { Root = 0, Images = 1, Data = 2, Videos = 3 };

    static void SetCommonAppPath(const QDir &path);

    static void SetResourcePath(const QDir &path);
    static QDir GetResourcePath();

    static void SetCommonResourcePath(const QString &path);
    static QString GetCommonResourcePath();

    static void SetModuleName(const QString &name);
    static QString GetModuleName();

    static void SetExperimentStagingPath(const QDir &path);
    static QDir GetExperimentStagingPath(StagingDirectory directory);
    static QString GetStagingSubDirectoryName(StagingDirectory directory);
    static void CreateStagingSubDirectories();

    // "data/name" and the like, as documents store them. Root gives the bare file name.
    static QString GetRelativeStagingFilePath(StagingDirectory directory, const QString &fileName);
    // The absolute path of a path relative to the staging folder; empty (with a warning) when the
    // path would lead outside the staging folder, since relative paths come from documents.
    static QString GetAbsoluteStagingFilePath(const QString &relativePath);

    static bool GetModuleRequiresHardReset();

private:
    static QDir sCommonAppPath;
    static QDir sResourcePath;
    static QString sCommonResourcePath;
    static QDir sExperimentStagingPath;
    static QString sModuleName;
    static bool sRequiresHardReset;
};
