/*
 * Keeps experiment documents as folders below one base folder and moves them into and out of zip
 * archives. Unstaged, each process has a single working folder that is packed on save and replaced
 * on open; staged, the folders themselves are the saved documents and a timer saves the current
 * one. An archive is unpacked and checked as a copy first, and only then is the application reset
 * and the copy swapped in. Saving, opening and thumbnails work on the model's current document and
 * the global staging path, so both are set beforehand.
 */
#include "documents/ZAppDocumentManager.h"

#include "documents/FileException.h"
#include "documents/ZAppDocument.h"
#include "documents/ZAppDocumentModel.h"

#include "hardware/core/IQuorv.h"

#include "ziparchive/CZipActionCallback.h"
#include "ziparchive/CZipArchive.h"
#include "ziparchive/CZipException.h"
#include "ziparchive/CZipFileHeader.h"

#include "base/core/IWorkspace.h"
#include "base/core/ProgressCancelException.h"
#include "base/core/ZProgressTask.h"
#include "base/module/QDirHelper.h"
#include "base/module/ZModuleInstance.h"
#include "base/module/ZSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimerEvent>
#include <QWidget>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

QString ZAppDocumentManager::sNewDocumentNameFormat = QStringLiteral("%1 %2");
QString ZAppDocumentManager::sCopyDocumentNameFormat = QStringLiteral("%1 - %2");
QString ZAppDocumentManager::sUntitledDocumentText = QStringLiteral("Untitled");
QString ZAppDocumentManager::sThumbnailFileName = QStringLiteral("thumbnail.png");
QString ZAppDocumentManager::sCopyDocumentText = QStringLiteral("Copy");
QString ZAppDocumentManager::sCreateDocumentText;
QString ZAppDocumentManager::sCreateDocumentImageSource;
int ZAppDocumentManager::sThumbNailWidth = 0;
int ZAppDocumentManager::sThumbNailHeight = 0;

namespace {
const QString sMainFileName = QStringLiteral("main.xml");
const QString sOpeningKey = QStringLiteral("isOpeningDocument");
// Milliseconds, so the timer fires every five minutes.
constexpr int sAutoSaveInterval = 300000;
constexpr unsigned long sZipBuffer = 65536;
// Room left on the disk after unpacking, so that an open never fills it.
constexpr qint64 sFreeSpaceMargin = 16 * 1024 * 1024;

// Removes a folder the manager made, on every way out unless released.
class FolderGuard {
public:
    explicit FolderGuard(const QString &path) : mPath(path) {}
    ~FolderGuard() {
        if (!mPath.isEmpty())
            QDir(mPath).removeRecursively();
    }
    // Called once the folder has been renamed away or passed on to a caller; the empty path tells
    // the destructor to do nothing.
    void Release() { mPath.clear(); }

private:
    QString mPath;
};

// A new folder of a unique name below the staging base folder, hidden from the document list.
QString MakeSiblingFolder(const QString &stem) {
    // The stem "open" gives a name such as ".open.a1B2c3": mkdtemp replaces the six X in place, so
    // the pattern must be a writable buffer. Lying beside the staging folders, the new folder can
    // later take the place of one by a plain rename.
    QByteArray pattern =
        QFile::encodeName(ZAppDocumentManager::GetStagingBaseDirectory().absoluteFilePath(QLatin1Char('.') + stem)) +
        ".XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw FileException(errno, 0, QStringLiteral("cannot make a folder beside the staging folder"));
    return QFile::decodeName(pattern);
}

// An entry name that stays inside the folder it is unpacked to, as a plain file or folder.
bool IsSafeEntryName(const QString &name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    // Every part between slashes is looked at. "images/a.png" passes and so does "images/", whose
    // empty last part marks a folder, while "a//b", "./a" and "../a" are refused.
    const QStringList parts = name.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (part == QLatin1String("..") || part == QLatin1String(".") || (part.isEmpty() && i != parts.size() - 1))
            return false;
        for (const QChar c : part) {
            if (c.category() == QChar::Other_Control)
                return false;
        }
    }
    return true;
}

// Stops an extraction that writes more than its entry declares, so a lying size cannot fill the disk.
class DeclaredSizeGuard : public CZipActionCallback {
public:
    // A new total starts a new count. With a total of 100, a callback of 60 passes and a further
    // 50 makes 110, which returns false.
    void SetTotal(ZIP_SIZE_TYPE total) override {
        CZipActionCallback::SetTotal(total);
        mWritten = 0;
    }
    bool Callback(ZIP_SIZE_TYPE progress) override {
        mWritten += progress;
        mExceeded = mWritten > m_uTotalToProcess;
        return !mExceeded;
    }
    // Stays readable after the extraction has thrown, so that UnArchiveDocument can tell this stop
    // from other zip errors.
    bool mExceeded = false;

private:
    ZIP_SIZE_TYPE mWritten = 0;
};

// The system error number becomes the exception's code, while the zip library's own cause and
// message travel beside it for the log.
FileException ZipFailure(const CZipException &e, const QString &what) {
    return FileException(e.m_iSystemError, e.m_iCause,
                         QStringLiteral("%1: %2").arg(what, QString::fromUtf8(e.what())));
}

// Serves files and, with O_DIRECTORY in the flags, folders. The close comes first in the result so
// that the descriptor is released even when fsync failed; true needs both to succeed.
bool SyncPath(const QByteArray &path, int flags) {
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}
} // namespace

ZAppDocumentManager::ZAppDocumentManager(bool thumbnails, bool staged, QWidget *thumbnailWidget, QObject *parent)
    : QObject(parent), mThumbnailWidget(thumbnailWidget), mThumbnails(thumbnails), mStaged(staged) {
    // The document viewer's QML reads the "model" property: its type must be known by name.
    qRegisterMetaType<ZAppDocumentModel *>("ZAppDocumentModel*");
    mModel = new ZAppDocumentModel(this); // deleted with this
    connect(mModel, &ZAppDocumentModel::DocumentCreated, this, &ZAppDocumentManager::DocumentCreated);
    if (mStaged)
        mAutoSaveTimer = startTimer(sAutoSaveInterval, Qt::CoarseTimer);
}

ZAppDocumentManager::~ZAppDocumentManager() {
    // Staged folders are the user's saved documents and must outlive the manager. The unstaged
    // folder is only a working copy.
    if (mStaged)
        return;
    // Only this process's folder goes; another running copy keeps the base folder.
    const ZAppDocument *document = mModel->GetCurrentDocument();
    if (!document)
        return;
    QDir folder = GetDocumentFolder(document);
    // A symbolic link in the folder's place is left alone, so nothing behind it gets deleted.
    if (folder.exists() && !QFileInfo(folder.absolutePath()).isSymLink()) {
        folder.removeRecursively();
        // rmdir fails on a folder with contents, so the base folder goes only when nothing else is
        // left in it.
        QDir().rmdir(GetStagingBaseDirectory().absolutePath());
    }
}

QDir ZAppDocumentManager::GetStagingBaseDirectory() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                         QLatin1Char('/') + ZModuleInstance::GetModuleName();
    // Made on every call, so callers can create or list folders below it without a check of their
    // own.
    QDir().mkpath(path);
    return QDir(path);
}

QDir ZAppDocumentManager::GetDocumentFolder(const ZAppDocument *document) const {
    return QDir(GetStagingBaseDirectory().absoluteFilePath(document->GetName()));
}

// Fills the model at start. The former folder is moved before anything can create the new base
// folder. mInitialized stays false until the end, which keeps NewDocument and OpenDocument from
// saving or resetting an experiment that has not been loaded yet.
void ZAppDocumentManager::Initialize() {
    ConvertToNewStagingDirectory();
    if (!mStaged) {
        RemoveStagingFoldersOfEndedProcesses();
        NewDocument();
    } else {
        mModel->AddDocument(CreateAppDocument(sCreateDocumentText));
        const QStringList folders =
            GetStagingBaseDirectory().entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
        if (folders.isEmpty()) {
            NewDocument();
        } else {
            for (const QString &folder : folders)
                mModel->AddDocument(CreateAppDocument(folder));
            mModel->sort(0);
            ZSettings settings(QSettings::UserScope);
            // SetOpening stores this mark before an open and clears it afterwards, so finding it
            // set means that the last run ended in the middle of one. A new document is started
            // then, instead of trying the same document again. The mark is cleared at once so that
            // it affects one start only.
            const bool wasOpening = settings.value(sOpeningKey, false).toBool();
            settings.setValue(sOpeningKey, false);
            settings.sync();
            const QString current = mModel->GetCurrentDocumentName();
            if (wasOpening || !ZAppDocumentModel::IsValidDocumentName(current) || !folders.contains(current)) {
                NewDocument();
            } else {
                // A document that cannot be read must not keep the application from starting, so a
                // new one takes its place and the folder stays in the list.
                try {
                    OpenDocument(current);
                } catch (const std::exception &e) {
                    qWarning() << "ZAppDocumentManager::Initialize: cannot open" << current << e.what();
                    NewDocument();
                }
            }
        }
    }
    mInitialized = true;
}

// Moves the documents from the system's temporary folder, their former place, to the application's
// data folder. Nothing happens when the former folder is absent or is a link. If the new base
// folder already has contents, the move fails with a warning and both folders stay as they are.
void ZAppDocumentManager::ConvertToNewStagingDirectory() {
    const QString former = QDir::tempPath() + QLatin1Char('/') + ZModuleInstance::GetModuleName();
    const QFileInfo formerInfo(former);
    if (!formerInfo.isDir() || formerInfo.isSymLink())
        return;
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(appData);
    const QString base = appData + QLatin1Char('/') + ZModuleInstance::GetModuleName();
    QDir().rmdir(base); // an empty base folder made before would block the move
    if (!QDir().rename(former, base))
        qWarning() << "ZAppDocumentManager::ConvertToNewStagingDirectory: cannot move" << former << "to" << base;
}

QStringList ZAppDocumentManager::RemoveStagingFoldersOfEndedProcesses() {
    // A run that was killed or crashed leaves its folder behind; its name carries its process id.
    // A folder of a process that still runs, of another user's process (EPERM), or of an id that
    // is not a plain number stays.
    const QString prefix = ZModuleInstance::GetModuleName() + QLatin1Char('_');
    const QDir base = GetStagingBaseDirectory();
    QStringList removed;
    const QStringList folders = base.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &folder : folders) {
        bool number = false;
        const qint64 pid = folder.mid(prefix.size()).toLongLong(&number, 10);
        // The upper bound keeps the later cast to pid_t from wrapping round to another process.
        // Comparing the number's own text with the name drops forms that GenerateUniqueName does
        // not write: "0123" parses as 123, but "123" differs from "0123", so that folder stays.
        if (!number || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == QCoreApplication::applicationPid() ||
            QString::number(pid) != folder.mid(prefix.size()))
            continue;
        // Signal 0 is not delivered and only tests whether the process exists. ESRCH is the one
        // answer that proves it has ended.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        const QString path = base.absoluteFilePath(folder);
        if (QFileInfo(path).isSymLink())
            continue;
        if (QDir(path).removeRecursively()) {
            removed << folder;
            qInfo() << "ZAppDocumentManager: removed the staging folder of an ended run" << path;
        } else {
            qWarning() << "ZAppDocumentManager: cannot remove the staging folder of an ended run" << path;
        }
    }
    return removed;
}

// Unstaged, the name is fixed for the whole run, and the process id at its end is what
// RemoveStagingFoldersOfEndedProcesses later looks for. Staged, it is the first numbered name
// without a folder, so the number of a deleted document can come back.
QString ZAppDocumentManager::GenerateUniqueName() const {
    if (!mStaged)
        return ZModuleInstance::GetModuleName() + QLatin1Char('_') + QString::number(QCoreApplication::applicationPid());
    // The second argument puts a literal "%1" back for the number: "%1 %2" becomes "Untitled %1"
    // and then "Untitled 1", "Untitled 2" and so on. The two-string arg() replaces both marks in
    // one pass, so the inserted "%1" survives it.
    const QString pattern =
        sNewDocumentNameFormat.arg(QFileInfo(sUntitledDocumentText).completeBaseName(), QStringLiteral("%1"));
    const QDir base = GetStagingBaseDirectory();
    for (int number = 1;; ++number) {
        const QString name = pattern.arg(number);
        if (!QFileInfo::exists(base.absoluteFilePath(name)))
            return name;
    }
}

void ZAppDocumentManager::ResetSubSystems() {
    // Before Initialize has finished there is no loaded experiment, so the first document is
    // created or opened without a reset.
    if (mInitialized && mModel)
        ZAppDocumentModel::ResetSubSystems();
}

void ZAppDocumentManager::SetOpening(bool opening) {
    mOpening = opening;
    ZSettings settings(QSettings::UserScope);
    settings.setValue(sOpeningKey, opening);
    // Written out at once, since the mark has to be on disk if the process dies during the open.
    settings.sync();
}

// The common end of an open, whether it succeeded, was declined or failed: the dialog goes, the
// hardware leaves its open-file configuration and the stored mark is cleared.
void ZAppDocumentManager::EndOpen() {
    if (IWorkspace *workspace = IWorkspace::sInstance)
        workspace->RemoveProgressDialog();
    if (Quorv::IQuorv *hardware = Quorv::Hardware())
        hardware->SetOpenFileConfiguration(false, false);
    SetOpening(false);
}

// Unstaged, the one document and its folder are used again: after the first call, only the
// folder's contents are cleared. Staged, the current document is saved and a new one with its own
// folder is added beside it.
void ZAppDocumentManager::NewDocument() {
    if (!mStaged) {
        ResetSubSystems();
        if (mModel->rowCount() > 0) {
            ClearStagingDirectory(true);
            mOpening = false;
        } else {
            CreateDocument();
        }
    } else {
        if (mInitialized) {
            // The save must come before the reset; the other way round, the emptied state would be
            // written over the user's document.
            SaveDocument();
            ResetSubSystems();
        }
        CreateDocument();
    }
    if (IWorkspace *workspace = IWorkspace::sInstance)
        workspace->ResetForNewDocument();
    // Gives the new folder its "main.xml" straight away, after the workspace has been reset, so
    // that the document can be opened again even if nothing else is ever saved.
    if (mStaged) {
        if (ZAppDocument *document = mModel->GetCurrentDocument()) {
            QDomDocument dom;
            document->Save(dom);
        }
    }
}

void ZAppDocumentManager::CreateDocument() {
    CreateDocument(GenerateUniqueName());
}

// Makes the folder, points the staging path at it and adds a document of that name as the current
// one. A refused name only logs and leaves the former document current, so a caller that depends
// on the result has to compare the name afterwards, as OpenDocument does.
void ZAppDocumentManager::CreateDocument(const QString &name) {
    if (!ZAppDocumentModel::IsValidDocumentName(name)) {
        qWarning() << "ZAppDocumentManager::CreateDocument: refused name" << name;
        return;
    }
    QDir base = GetStagingBaseDirectory();
    // The folder and the staging path come first: the thumbnail is written through that path, and
    // the document takes its date from the folder when it is constructed.
    base.mkpath(name);
    ZModuleInstance::SetExperimentStagingPath(QDir(base.absoluteFilePath(name)));
    ZModuleInstance::CreateStagingSubDirectories();
    if (mThumbnails && mThumbnailWidget)
        CreateThumbnail();
    ZAppDocument *document = CreateAppDocument(name);
    mModel->AddDocument(document);
    mModel->SetCurrentDocumentName(name);
    emit DocumentCreated(mModel->GetImageSource(document), document->GetName(), document->GetDate());
    mModel->sort(0);
}

// The save with a progress dialog, which reports failures by exception; false only means that
// there is no current document. Staged, the path is not used, because writing "main.xml" into the
// folder is already the whole save.
bool ZAppDocumentManager::SaveDocument(const QString &fileSavePath) {
    ZAppDocument *document = mModel->GetCurrentDocument();
    if (!document)
        return false;
    IWorkspace *workspace = IWorkspace::sInstance;
    if (workspace) {
        QString label, cancelText;
        workspace->GetProgressDialog(false, label, cancelText);
    }
    try {
        if (mThumbnails && mThumbnailWidget)
            CreateThumbnail();
        QDomDocument dom;
        // Packing an older "main.xml" would save a state the user did not see: fail instead.
        if (!document->Save(dom))
            throw FileException(EIO, 0, QStringLiteral("main.xml could not be written"));
        // Save has to have run by now: the archive takes "main.xml" from the folder, and the DOM
        // only supplies the list of files to go with it.
        if (!mStaged)
            ArchiveDocument(document, dom, fileSavePath);
    } catch (const ProgressCancelException &) {
        if (IWorkspace *current = IWorkspace::sInstance)
            current->RemoveProgressDialog();
        throw;
    } catch (const FileException &) {
        // The dialog is taken down before the exception goes on, so that the caller can report the
        // error without a progress dialog in front.
        if (IWorkspace *current = IWorkspace::sInstance)
            current->RemoveProgressDialog();
        throw;
    }
    if (workspace)
        workspace->RemoveProgressDialog();
    return true;
}

// The quiet save, used by the timer and before switching documents: no dialog, no archive, and a
// failed write comes back as false instead of an exception.
bool ZAppDocumentManager::SaveDocument() {
    ZAppDocument *document = mModel->GetCurrentDocument();
    if (!document)
        return false;
    if (mThumbnails && mThumbnailWidget)
        CreateThumbnail();
    QDomDocument dom;
    return document->Save(dom);
}

// Collects the non-empty FileName attributes of everything below the element, in document order.
// The element's own attribute is not read, and a name used twice is listed twice.
void ZAppDocumentManager::FindAllFileReferences(const QDomElement &element, QStringList &references) {
    // Iterative, so that deep documents cannot exhaust the stack.
    QDomElement child = element.firstChildElement();
    while (!child.isNull()) {
        const QString name = child.attribute(QStringLiteral("FileName"));
        if (!name.isEmpty())
            references.append(name);
        QDomElement next = child.firstChildElement();
        // Goes down first, then to the next sibling, then up until an ancestor has one. In a tree
        // where a holds b and d, and b holds c, the order from a is b, c, d: c has neither child
        // nor sibling, so the climb to b finds d.
        if (next.isNull()) {
            next = child.nextSiblingElement();
            QDomElement up = child;
            while (next.isNull()) {
                up = up.parentNode().toElement();
                // Back at the starting element, the subtree is finished; going on to its siblings
                // would leave it.
                if (up.isNull() || up == element)
                    return;
                next = up.nextSiblingElement();
            }
        }
        child = next;
    }
}

// Packs "main.xml" and the files the DOM refers to into one zip archive that takes the place of
// the target in a single rename. Failures up to that rename are thrown, and the guard then removes
// the half-made archive.
void ZAppDocumentManager::ArchiveDocument(ZAppDocument *document, QDomDocument &dom, const QString &path) {
    if (!document)
        return;
    const QString folder = GetDocumentFolder(document).absolutePath() + QLatin1Char('/');
    // The slash at the end matters for the prefix test below: without it, a file in "App_123"
    // would count as lying in "App_12".
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    const QFileInfo target(path);
    if (target.isDir())
        throw FileException(EISDIR, 0, QStringLiteral("the target is a folder"));
    // The archive replaces the file by a rename, which only the folder's permission governs: a
    // file the user may not write would be replaced all the same. Asked of the file itself, with
    // the user's own rights, without changing it.
    if (target.exists()) {
        // Without O_TRUNC the contents stay as they are, and O_NONBLOCK keeps a named pipe without
        // a reader from holding the save up. Errors other than EACCES and EPERM do not stop it
        // here.
        const int probe = ::open(QFile::encodeName(target.absoluteFilePath()).constData(),
                                 O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe >= 0)
            ::close(probe);
        else if (errno == EACCES || errno == EPERM)
            throw FileException(FileException::NotWritable, 0, QStringLiteral("%1 may not be written").arg(path));
    }

    // The new archive is written beside the target and renamed over it only when it is complete
    // and on disk, so a failure or a crash leaves the old file as it was.
    QByteArray temporary = QFile::encodeName(target.absolutePath() + QLatin1String("/.") + target.fileName()) + ".XXXXXX";
    // mkostemp fills in the X in place and makes the file readable by its owner alone, so the mode
    // has to be set explicitly below.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        throw FileException(errno, 0, QStringLiteral("cannot create a file beside %1").arg(path));
    struct stat existing;
    // The mask can only be read by setting it, hence the call that puts it straight back. An
    // existing target passes its mode on, say 0640; a new file under a mask of 022 gets 0644.
    const mode_t umaskValue = ::umask(0);
    ::umask(umaskValue);
    const mode_t mode = ::stat(QFile::encodeName(path).constData(), &existing) == 0 ? (existing.st_mode & 07777)
                                                                                      : (0666 & ~umaskValue);
    ::fchmod(fd, mode);
    ::close(fd);
    struct TemporaryGuard {
        QByteArray path;
        ~TemporaryGuard() {
            if (!path.isEmpty())
                ::unlink(path.constData());
        }
    } guard{temporary};

    QStringList references;
    FindAllFileReferences(dom.firstChildElement(), references);
    // One step for each reference, skipped and repeated ones included, and one for syncing and
    // renaming: three references make four steps.
    ZProgressTask task(references.size() + 1);
    task.StartTask();
    CZipArchive zip;
    zip.SetCompressionMethod(8);
    try {
        zip.Open(temporary.constData(), ZipOpenMode::zipCreate, 0);
        const int smartness = CZipArchive::zipsmSafeSmart;
        if (!zip.AddNewFile(QFile::encodeName(folder + sMainFileName).constData(), "main.xml", -1, smartness,
                            sZipBuffer))
            throw FileException(0, 0, QStringLiteral("main.xml could not be packed"));
        QSet<QString> packed;
        for (const QString &reference : std::as_const(references)) {
            // Each file once, and only plain files of the staging folder under their own clean name.
            const QString absolute = QDir::cleanPath(folder + reference);
            // The name must already be in its shortest form, so "a/../b.png" is skipped. The
            // canonical path also catches a linked folder in the middle of the path, which
            // isSymLink, looking at the last part only, does not. "main.xml" is in the archive
            // already. A skipped file costs a warning, not the save.
            const QFileInfo file(absolute);
            // Several elements may share one file. A repeat is passed over without a warning but
            // still counts as a step.
            if (packed.contains(reference)) {
            } else if (!IsSafeEntryName(reference) || QDir::cleanPath(reference) != reference ||
                       reference == sMainFileName || file.isSymLink() || !file.isFile() ||
                       !file.canonicalFilePath().startsWith(canonicalFolder)) {
                qWarning() << "ZAppDocumentManager::ArchiveDocument: skipped file reference" << reference;
            } else {
                packed.insert(reference);
                if (!zip.AddNewFile(QFile::encodeName(absolute).constData(), reference.toUtf8().constData(), -1,
                                    smartness, sZipBuffer))
                    throw FileException(0, 0, QStringLiteral("%1 could not be packed").arg(reference));
            }
            task.UpdateTask();
        }
        // Closed inside the try, because finishing the archive still writes to the file and can
        // fail like the packing before it.
        zip.Close();
    } catch (const CZipException &e) {
        zip.Close(CZipArchive::afAfterException);
        throw ZipFailure(e, QStringLiteral("the archive could not be written"));
    } catch (...) {
        zip.Close(CZipArchive::afAfterException);
        throw;
    }
    if (!SyncPath(temporary, O_RDONLY))
        throw FileException(errno, 0, QStringLiteral("the archive could not be written to disk"));
    if (::rename(temporary.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        throw FileException(errno, 0, QStringLiteral("the archive could not replace %1").arg(path));
    // The temporary name no longer exists after the rename, so the guard has nothing left to
    // remove.
    guard.path.clear();
    // Syncing the folder makes the rename itself last through a crash. The new archive is already
    // in place, so a failure here is only logged.
    if (!SyncPath(QFile::encodeName(target.absolutePath()), O_RDONLY | O_DIRECTORY))
        qWarning() << "ZAppDocumentManager::ArchiveDocument: cannot sync the folder of" << path;
    task.UpdateTask();
    task.CompleteTask();
}

// Unpacks an archive into a new folder beside the staging folders and returns its path. The folder
// then belongs to the caller, who has to move or remove it; on an exception it has already been
// removed. Nothing of the open document is touched.
QString ZAppDocumentManager::UnArchiveDocument(const QString &path, const QString &suffix) {
    ZProgressTask task(3);
    task.StartTask();
    // The suffix may be in either case, but a path that consists of nothing else is refused too.
    if (!path.endsWith(suffix, Qt::CaseInsensitive) || path.size() <= suffix.size())
        throw FileException(FileException::WrongSuffix);
    task.UpdateTask();
    const QFileInfo file(path);
    if (!file.isFile())
        throw FileException(file.exists() ? EISDIR : ENOENT, 0, QStringLiteral("%1 is not a file").arg(path));

    CZipArchive zip;
    DeclaredSizeGuard sizeGuard;
    zip.SetCallback(&sizeGuard, CZipActionCallback::cbExtract);
    QString folder;
    std::unique_ptr<FolderGuard> folderGuard;
    try {
        zip.Open(QFile::encodeName(file.absoluteFilePath()).constData(), ZipOpenMode::zipOpenReadOnly, 0);
        task.UpdateTask();
        // Everything is looked at before a byte is written: names, kinds and sizes.
        const ZIP_INDEX_TYPE count = zip.GetCount();
        quint64 total = 0;
        bool hasMain = false;
        for (ZIP_INDEX_TYPE i = 0; i < count; ++i) {
            const CZipFileHeader *header = zip.GetFileInfo(i);
            const QByteArray raw(header->GetFileName().c_str());
            const QString name = QString::fromUtf8(raw);
            // A name that is not UTF-8 could not be named again to remove it.
            if (name.toUtf8() != raw || !IsSafeEntryName(name))
                throw FileException(0, 0, QStringLiteral("the document holds an unsafe name: %1").arg(name));
            // The type bits are 0 when the archive records no Unix mode, and such an entry is
            // taken as it is. Otherwise only plain files and folders pass.
            const std::uint32_t type = header->GetSystemAttr() & S_IFMT;
            if (type == S_IFLNK || (type != 0 && type != S_IFREG && type != S_IFDIR))
                throw FileException(0, 0, QStringLiteral("the document holds a link or device: %1").arg(name));
            total += header->m_uUncomprSize;
            if (name == sMainFileName) {
                hasMain = true;
                if (header->m_uUncomprSize > quint64(ZAppDocument::sMaxMainFileSize))
                    throw FileException(0, 0, QStringLiteral("main.xml is too large"));
            }
        }
        if (!hasMain)
            throw FileException(0, 0, QStringLiteral("the document holds no main.xml"));
        const qint64 available = QStorageInfo(GetStagingBaseDirectory().absolutePath()).bytesAvailable();
        // A negative figure means that the free space is unknown, and the check is left out. With
        // 10 MiB free, a document of 1 MiB is refused, because 1 + 16 is more than 10.
        if (available >= 0 && total + quint64(sFreeSpaceMargin) > quint64(available))
            throw FileException(ENOSPC, 0, QStringLiteral("the document needs %1 bytes, more than the disk has free")
                                               .arg(total));

        folder = MakeSiblingFolder(QStringLiteral("open"));
        // Made only now, so a document refused by the checks above leaves no folder behind. The
        // guard is held by a pointer declared outside the try, since it is released after it.
        folderGuard = std::make_unique<FolderGuard>(folder);
        ZProgressTask entries{int(count)};
        entries.StartTask();
        const QByteArray target = QFile::encodeName(folder);
        for (ZIP_INDEX_TYPE i = 0; i < count; ++i) {
            zip.ExtractFile(i, target.constData(), true, nullptr, 0, sZipBuffer);
            entries.UpdateTask();
        }
        entries.CompleteTask();
        task.UpdateTask();
        task.CompleteTask();
        zip.Close();
    } catch (const CZipException &e) {
        zip.Close(CZipArchive::afAfterException);
        // A stop by the size guard arrives as an ordinary zip exception. The flag picks the
        // message that names the real cause, with code 0 because the file itself is at fault.
        if (sizeGuard.mExceeded)
            throw FileException(0, e.m_iCause, QStringLiteral("an entry of the document is larger than it declares"));
        throw ZipFailure(e, QStringLiteral("the document could not be read"));
    } catch (...) {
        zip.Close(CZipArchive::afAfterException);
        throw;
    }
    folderGuard->Release();
    return folder;
}

// Everything that can refuse or decline the document happens on the unpacked copy, before the
// reset, so the open experiment survives a bad file or a change of mind. The caller makes sure
// that there is a current document.
bool ZAppDocumentManager::OpenArchive(const QString &path) {
    ZAppDocument *document = mModel->GetCurrentDocument();
    const QString copy = UnArchiveDocument(path, mSuffix);
    FolderGuard copyGuard(copy);

    QDomDocument dom;
    QString problem, reason;
    if (!ZAppDocument::ParseMainFile(copy + QLatin1Char('/') + sMainFileName, dom, &problem))
        throw FileException(0, 0, problem);
    switch (document->CheckBeforeOpen(dom, copy, &problem, &reason)) {
    case ZAppDocument::OpenCheck::Accept:
        break;
    case ZAppDocument::OpenCheck::Decline:
        return false;
    case ZAppDocument::OpenCheck::Refuse:
        throw FileException(0, 0, problem, reason);
    }

    ResetSubSystems();
    // Set as soon as the former experiment is gone, so it also holds when a later step throws.
    mResetByLastOpen = true;
    if (Quorv::IQuorv *hardware = Quorv::Hardware())
        hardware->SetOpenFileConfiguration(true, false);
    // Swap the checked copy in for the staging folder.
    const QDir staging = GetDocumentFolder(document);
    // Only the unique name is wanted: the empty folder is removed again so that the staging folder
    // can be renamed to it.
    const QString old = MakeSiblingFolder(QStringLiteral("old"));
    QDir().rmdir(old);
    const bool hadStaging = QFileInfo(staging.absolutePath()).isDir();
    if (hadStaging && !QDir().rename(staging.absolutePath(), old))
        throw FileException(errno, 0, QStringLiteral("the staging folder could not be replaced"));
    if (!QDir().rename(copy, staging.absolutePath())) {
        // Kept before the former folder is moved back, because that second rename may change
        // errno.
        const int error = errno;
        if (hadStaging)
            QDir().rename(old, staging.absolutePath());
        throw FileException(error, 0, QStringLiteral("the staging folder could not be replaced"));
    }
    // The copy is the staging folder now, so its guard lets go. The former folder is deleted only
    // at this point, when it is no longer needed as the way back.
    copyGuard.Release();
    QDir(old).removeRecursively();
    // The path is set and the subfolders exist before the document reads its state, since it may
    // load files from there.
    ZModuleInstance::SetExperimentStagingPath(staging);
    ZModuleInstance::CreateStagingSubDirectories();
    document->Open(dom);
    return true;
}

// Takes a document's name when staged and the path of an archive otherwise. False means that there
// was no current document, or that the archive was declined; a file error or a cancelled progress
// is thrown on after EndOpen.
bool ZAppDocumentManager::OpenDocument(const QString &documentToOpen) {
    mResetByLastOpen = false;
    SetOpening(true);
    if (mStaged) {
        // Reopening the current document is a no-op, except during Initialize, where the model
        // already names a document that has not been loaded.
        if (documentToOpen == mModel->GetCurrentDocumentName() && mInitialized) {
            SetOpening(false);
            return true;
        }
        // The save works on the model's current document and the staging path, so it has to come
        // before both are switched.
        if (mInitialized)
            SaveDocument();
        if (ZAppDocumentModel::IsValidDocumentName(documentToOpen)) {
            mModel->SetCurrentDocumentName(documentToOpen);
            ZModuleInstance::SetExperimentStagingPath(QDir(GetStagingBaseDirectory().absoluteFilePath(documentToOpen)));
        }
    }
    ZAppDocument *document = mModel->GetCurrentDocument();
    if (!document) {
        SetOpening(false);
        return false;
    }
    if (IWorkspace *workspace = IWorkspace::sInstance) {
        QString label, cancelText;
        workspace->GetProgressDialog(true, label, cancelText);
    }
    bool opened = false;
    try {
        if (mStaged) {
            ResetSubSystems();
            mResetByLastOpen = true;
            if (Quorv::IQuorv *hardware = Quorv::Hardware())
                hardware->SetOpenFileConfiguration(true, false);
            // The empty DOM makes the document read "main.xml" from the staging folder that was
            // set above.
            QDomDocument dom;
            document->Open(dom);
            opened = true;
        } else {
            opened = OpenArchive(documentToOpen);
        }
    } catch (const ProgressCancelException &) {
        qDebug() << "Open experiment cancelled!";
        EndOpen();
        throw;
    } catch (const FileException &e) {
        qDebug().noquote() << "Open experiment file exception! System Error code = " + QString::number(e.GetCode());
        qWarning().noquote() << "ZAppDocumentManager::OpenDocument:" << documentToOpen << e.what();
        EndOpen();
        throw;
    }
    EndOpen();
    return opened;
}

// Unstaged, the local path goes to the other overload. Staged, the archive becomes a new document
// of its own, named after the file, and existing documents stay as they are.
bool ZAppDocumentManager::OpenDocument(const QUrl &documentToOpen) {
    mResetByLastOpen = false;
    if (!documentToOpen.isLocalFile())
        return false;
    const QString path = documentToOpen.toLocalFile();
    if (!mStaged)
        return OpenDocument(path);
    if (mInitialized)
        SaveDocument();
    QString name = QFileInfo(path).completeBaseName();
    const QDir base = GetStagingBaseDirectory();
    // Adds the suffix until no folder has the name: "Run" becomes "Run - Copy", then "Run - Copy -
    // Copy".
    while (QFileInfo::exists(base.absoluteFilePath(name)))
        name = sCopyDocumentNameFormat.arg(name, sCopyDocumentText);
    CreateDocument(name);
    ZAppDocument *document = mModel->GetCurrentDocument();
    // CreateDocument does not report a refused name. Without this comparison the archive would be
    // unpacked over the document that was current before.
    if (!document || document->GetName() != name)
        return false;
    SetOpening(true);
    if (IWorkspace *workspace = IWorkspace::sInstance) {
        QString label, cancelText;
        workspace->GetProgressDialog(true, label, cancelText);
    }
    bool opened = false;
    try {
        opened = OpenArchive(path);
    } catch (...) {
        EndOpen();
        throw;
    }
    EndOpen();
    return opened;
}

void ZAppDocumentManager::ClearStagingDirectory(bool recreateSubDirectories) {
    const QDir staging = ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::Root);
    if (staging.exists())
        QDirHelper::ClearDirectory(staging.absolutePath());
    if (recreateSubDirectories)
        ZModuleInstance::CreateStagingSubDirectories();
}

// Draws the widget, stretches the picture to exactly the thumbnail size without keeping its
// proportions, and stores it in the current staging folder. Width and height start at 0 and have
// to be set before the first call.
QPixmap ZAppDocumentManager::CreateThumbnail() {
    if (!mThumbnails || !mThumbnailWidget)
        return QPixmap();
    const QPixmap picture = mThumbnailWidget->grab();
    const QPixmap scaled =
        picture.scaled(sThumbNailWidth, sThumbNailHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QString path = ZModuleInstance::GetAbsoluteStagingFilePath(sThumbnailFileName);
    // Removed first, so that a failed write leaves no picture of an earlier state.
    QFile::remove(path);
    if (!scaled.save(path))
        qWarning() << "ZAppDocumentManager::CreateThumbnail: cannot write" << path;
    return scaled;
}

// Picks the document to stage and fills the DOM for it. With nothing selected, or the current
// document, its live state is saved and used; one other document is read from its file. Several
// selected documents, or a file that cannot be parsed, give null.
ZAppDocument *ZAppDocumentManager::PrepareDocumentForStaging(QDomDocument &dom) {
    const QList<ZAppDocument *> selected = mModel->GetSelectedDocuments();
    ZAppDocument *current = mModel->GetCurrentDocument();
    if (selected.size() > 1)
        return nullptr;
    if (selected.isEmpty() || selected.first() == current) {
        if (current)
            current->Save(dom);
        return current;
    }
    QString problem;
    const QString path = GetDocumentFolder(selected.first()).absoluteFilePath(sMainFileName);
    if (!ZAppDocument::ParseMainFile(path, dom, &problem)) {
        qDebug() << "Error opening main.xml";
        qWarning() << "ZAppDocumentManager::PrepareDocumentForStaging:" << problem;
        return nullptr;
    }
    return selected.first();
}

void ZAppDocumentManager::DeleteSelectedDocuments() {
    mModel->DeleteSelectedItems();
}

void ZAppDocumentManager::CopySelectedDocuments() {
    mModel->CopySelectedItems();
}

void ZAppDocumentManager::ClearSelectedDocuments() {
    mModel->ClearSelectedItems();
}

bool ZAppDocumentManager::RenameDocument(int index, const QString &oldName, const QString &newName) {
    return mModel && mModel->RenameDocument(index, oldName, newName);
}

QStringList ZAppDocumentManager::GetImportDocumentNames() const {
    const QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    return documents.entryList({QStringLiteral("*") + mSuffix}, QDir::Files, QDir::Unsorted);
}

// Adds an archive from the user's documents folder to the list without opening it, so the current
// experiment goes on. Failures are logged and leave the list unchanged. Only a name that the
// folder listing holds is accepted, which rules out one with a path in it.
void ZAppDocumentManager::ImportDomument(const QString &fileName) {
    if (!mModel || !GetImportDocumentNames().contains(fileName))
        return;
    const QString path =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).absoluteFilePath(fileName);
    QString name = QFileInfo(fileName).completeBaseName();
    QDir base = GetStagingBaseDirectory();
    while (QFileInfo::exists(base.absoluteFilePath(name)))
        name += QStringLiteral(" - ") + sCopyDocumentText;
    if (!ZAppDocumentModel::IsValidDocumentName(name))
        return;
    // The staging path is lent to the imported document while its subfolders and thumbnail are
    // made, and is put back at the end. Otherwise the open document would go on saving into the
    // wrong folder.
    const QDir remembered = ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::Root);
    try {
        const QString copy = UnArchiveDocument(path, mSuffix);
        FolderGuard copyGuard(copy);
        // The document is unpacked elsewhere and renamed into place, so its folder appears either
        // whole or not at all.
        if (!QDir().rename(copy, base.absoluteFilePath(name)))
            throw FileException(errno, 0, QStringLiteral("the imported document could not be placed"));
        copyGuard.Release();
    } catch (const FileException &e) {
        qWarning() << "ZAppDocumentManager::ImportDomument:" << fileName << e.what();
        return;
    }
    ZModuleInstance::SetExperimentStagingPath(QDir(base.absoluteFilePath(name)));
    ZModuleInstance::CreateStagingSubDirectories();
    ZAppDocument *document = CreateAppDocument(name);
    if (mThumbnails && mThumbnailWidget)
        CreateThumbnail();
    mModel->AddDocument(document);
    mModel->sort(0);
    ZModuleInstance::SetExperimentStagingPath(remembered);
}

void ZAppDocumentManager::timerEvent(QTimerEvent *event) {
    // Timers of others, and ticks before the start is complete, go to the base class.
    if (event->timerId() != mAutoSaveTimer || !mInitialized)
        return QObject::timerEvent(event);
    // A failure is only logged; the timer keeps running and tries again at its next tick.
    if (!SaveDocument())
        qWarning() << "ZAppDocumentManager: the automatic save failed";
}
