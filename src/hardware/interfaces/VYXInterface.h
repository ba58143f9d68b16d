#pragma once

#include "hardware/interfaces/QuadrelInterface.h"

#include <QList>
#include <QString>

// The handheld VYX logger (type 6): a Quadrel interface for its sensors, plus file transfer
// between the computer and the logger's file system: listing a volume's experiment files,
// downloading, uploading and deleting them. Owned by the hardware layer; used on the GUI or
// polling thread while the logger is not sampling.
class VYXInterface : public QuadrelInterface {
public:
    VYXInterface();
    ~VYXInterface() override;

    // Lists the root and the RAM and flash volumes' experiment folders.
    virtual void LoadVYXFileTree();
    // Appends the names in the volume's experiment folder, at most 200.
    virtual void GetFileList(QString volume, QList<QString> &names);
    // Copies a logger file to the destination (a file, or a folder that gets name + ".vyx"). A name
    // that could leave the folder is refused; the local file is replaced only when the whole file
    // arrived.
    virtual bool DownloadVYXFile(const QString &volume, const QString &name, const QString &destination,
                                 bool destinationIsFolder);
    // Sends folder/name (ending ".vyx") to the volume's experiment folder, replacing a file there.
    virtual bool UploadVYXFile(const QString &volume, const QString &name, const QString &folder);
    virtual bool DeleteVYXFile(const QString &volume, const QString &name);
    virtual QString GetFullFilePathForComputer(const QString &folder, const QString &name);
    // The logger path of a computer file name ending ".vyx"; empty for any other.
    virtual QString GetFullFilePathForVYX(const QString &volume, const QString &fileName);
    virtual bool CheckFileExistsOnVYX(const QString &path);

    static QString ExperimentFolder(const QString &volume);
    // A logger file name that names one file in one folder: no separators, no "..", no drive.
    static bool IsSafeLoggerName(const QString &name);

    static constexpr int MaxListEntries = 200;
    static constexpr quint32 MaxDownloadSize = 0x4000000;

private:
    QList<QString> mFileNames; // kept for the tree; nothing fills it yet
};
