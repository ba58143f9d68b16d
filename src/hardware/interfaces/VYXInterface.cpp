/*
 * Moves experiment files between the computer and a VYX logger through the file calls of
 * QuadrelDriver. No transfer state is kept between calls: every method that talks to the logger
 * fetches the driver afresh, gives up when there is none, and closes any handle it opened before
 * returning. Logger files live in a volume's experiments folder without the ".vyx" suffix that
 * their computer copies carry, so the suffix is added on the way down to a folder and cut off on
 * the way up.
 */
#include "hardware/interfaces/VYXInterface.h"

#include "devicecomm/quadrel/QuadrelDriver.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr int DownloadPiece = 1024;
constexpr int UploadLine = 1023;

QString ToSlashes(QString path) {
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Case is ignored, so "RUN.VYX" passes as well; callers rely on the suffix being four characters
// long when they cut it off.
bool HasLoggerSuffix(const QString &name) {
    return name.endsWith(QLatin1String(".vyx"), Qt::CaseInsensitive);
}

} // namespace

VYXInterface::VYXInterface()
    : QuadrelInterface(ZData::InterfaceType::VYX) {}

VYXInterface::~VYXInterface() = default;

// Volume "__ram" gives \\__ram\experiments, without a closing backslash; callers add one before
// the file name.
QString VYXInterface::ExperimentFolder(const QString &volume) {
    return QStringLiteral("\\\\") + volume + QStringLiteral("\\experiments");
}

// Two dots are refused anywhere, so "run..2" fails too. A null character is refused because it
// could end the path early once it is handled as a C string.
bool VYXInterface::IsSafeLoggerName(const QString &name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QLatin1String("..")) && !name.contains(QLatin1Char(':'))
           && !name.contains(QChar(0));
}

void VYXInterface::LoadVYXFileTree() {
    QList<QString> root, ram, flash;
    QuadrelDriver *driver = GetQuadrelDriver();
    if (!driver)
        return;
    // The root itself is listed like a volume's folder.
    const int handle = driver->FSOpen(QStringLiteral("\\\\"), 0, 0, 0);
    // The handle is part of the loop condition, so a root that cannot be opened yields no entries
    // and the two volume listings below still run.
    for (int i = 0; handle && i < MaxListEntries; ++i) {
        const int entry = driver->FSGetNextFileInDir(handle);
        _FSFileInfo info;
        if (!entry || !driver->FSGetFileInfo(entry, &info))
            break;
        root.append(info.GetName());
    }
    if (handle)
        driver->FSClose(handle);
    GetFileList(QStringLiteral("__ram"), ram);
    GetFileList(QStringLiteral("__flash"), flash);
}

void VYXInterface::GetFileList(QString volume, QList<QString> &names) {
    QuadrelDriver *driver = GetQuadrelDriver();
    if (!driver)
        return;
    const int handle = driver->FSOpen(ExperimentFolder(volume), 0, 0, 0);
    if (!handle)
        return;
    // The cap ends the loop even if the logger keeps handing out entries; both ways out lead to
    // the FSClose below.
    for (int i = 0; i < MaxListEntries; ++i) {
        const int entry = driver->FSGetNextFileInDir(handle);
        _FSFileInfo info;
        if (!entry || !driver->FSGetFileInfo(entry, &info))
            break;
        names.append(info.GetName());
    }
    driver->FSClose(handle);
}

bool VYXInterface::DownloadVYXFile(const QString &volume, const QString &name, const QString &destination,
                                   bool destinationIsFolder) {
    QuadrelDriver *driver = GetQuadrelDriver();
    // The logger's name becomes part of a local path: it must not climb out of the folder.
    if (!driver || !IsSafeLoggerName(name) || destination.isEmpty())
        return false;
    const int handle = driver->FSOpen(ExperimentFolder(volume) + QLatin1Char('\\') + name, 0, 0, 0);
    if (!handle)
        return false;
    bool ok = false;
    _FSFileInfo info;
    // An empty file or one above 64 MiB (0x4000000 bytes) is refused before anything local is
    // opened, and the call returns false.
    if (driver->FSGetFileInfo(handle, &info) && info.mSize > 0 && info.mSize <= MaxDownloadSize) {
        const QString local = ToSlashes(destinationIsFolder ? destination + QLatin1Char('\\') + name + QStringLiteral(".vyx")
                                                            : destination);
        // Written whole or not at all: a failed transfer leaves an older file as it was.
        QSaveFile file(local);
        if (file.open(QIODevice::WriteOnly)) {
            QByteArray piece(DownloadPiece, '\0');
            ok = true;
            for (quint32 done = 0; ok && done < info.mSize;) {
                // The last piece is cut to what remains: 2500 bytes are read as 1024, 1024 and
                // 452.
                const int want = int(std::min<quint32>(DownloadPiece, info.mSize - done));
                int actual = 0;
                // A short read counts as a failure, since the size reported at the start is what
                // the local file must reach.
                ok = driver->FSRead(handle, piece.data(), want, &actual) && actual == want
                     && file.write(piece.constData(), want) == want;
                done += quint32(want);
            }
            // The commit can itself fail, so its result decides the return value and the warning
            // as well.
            ok = ok && file.commit();
            if (!ok) {
                qWarning() << "VYXInterface::DownloadVYXFile: cannot copy" << name << "to" << local;
                file.cancelWriting();
            }
        }
    }
    driver->FSClose(handle);
    return ok;
}

bool VYXInterface::UploadVYXFile(const QString &volume, const QString &name, const QString &folder) {
    QuadrelDriver *driver = GetQuadrelDriver();
    if (!driver || !HasLoggerSuffix(name) || !IsSafeLoggerName(name))
        return false;
    const QString local = ToSlashes(folder + QLatin1Char('\\') + name);
    // The suffix check above guarantees that the four characters cut here are ".vyx": "run1.vyx"
    // is stored as "run1".
    const QString path = ExperimentFolder(volume) + QLatin1Char('\\') + name.left(name.size() - 4);
    // Read only: a missing local file fails the upload and nothing is created on the computer.
    QFile file(local);
    // This test comes before any call that changes the logger, so a missing or empty local file
    // leaves the logger's copy alone.
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return false;
    // The open only probes for an older file; its handle is closed again before the delete.
    if (const int existing = driver->FSOpen(path, 0, 0, 0)) {
        driver->FSClose(existing);
        driver->FSDelete(path);
    }
    const int handle = driver->FSOpen(path, 0, 0, 1);
    if (!handle)
        return false;
    bool ok = true;
    while (ok && !file.atEnd()) {
        // Line ends stay in the data, and a line too long for one piece goes on in the next, so
        // the bytes arrive unchanged and in order.
        const QByteArray line = file.readLine(UploadLine + 1);
        ok = !line.isEmpty() && driver->FSWrite(handle, line.constData(), line.size());
    }
    driver->FSClose(handle);
    return ok;
}

// Takes the name as the logger stores it, without ".vyx", unlike UploadVYXFile.
bool VYXInterface::DeleteVYXFile(const QString &volume, const QString &name) {
    QuadrelDriver *driver = GetQuadrelDriver();
    return driver && driver->FSDelete(ExperimentFolder(volume) + QLatin1Char('\\') + name);
}

QString VYXInterface::GetFullFilePathForComputer(const QString &folder, const QString &name) {
    return ToSlashes(folder + QLatin1Char('\\') + name + QStringLiteral(".vyx"));
}

// Builds the same path that UploadVYXFile writes to. The empty result for other names can go
// straight to CheckFileExistsOnVYX, which answers false for it.
QString VYXInterface::GetFullFilePathForVYX(const QString &volume, const QString &fileName) {
    if (!HasLoggerSuffix(fileName))
        return QString();
    return ExperimentFolder(volume) + QLatin1Char('\\') + fileName.left(fileName.size() - 4);
}

// Existence is tested by opening the path, so a file that cannot be opened counts as absent.
bool VYXInterface::CheckFileExistsOnVYX(const QString &path) {
    QuadrelDriver *driver = GetQuadrelDriver();
    if (path.isEmpty() || !driver)
        return false;
    const int handle = driver->FSOpen(path, 0, 0, 0);
    if (!handle)
        return false;
    driver->FSClose(handle);
    return true;
}
