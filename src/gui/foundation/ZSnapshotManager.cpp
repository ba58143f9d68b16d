/*
 * Keeps the journal's snapshots in order and sees that each picture gets a PNG file of its own in
 * the staging folder. Adding a snapshot writes its file at once; if that fails, the snapshot stays
 * in the list marked as pending and StagePendingImages tries again. Save records names and the
 * next index but no pixels, so pending pictures have to be staged before it. Removing snapshots
 * drops them from memory and leaves their files on disk.
 */
#include "gui/foundation/ZSnapshotManager.h"

#include "gui/foundation/ZSnapshot.h"

#include "base/module/ZModuleInstance.h"

#include <QDebug>
#include <QDir>
#include <QDomElement>
#include <QFileInfo>
#include <QSaveFile>

#include <climits>

std::unique_ptr<ZSnapshotManager> ZSnapshotManager::sInstance;

ZSnapshotManager::ZSnapshotManager() {
    sSnapshotManager = this;
}

ZSnapshotManager::~ZSnapshotManager() {
    // Cleared only if it still points here, so that another manager registered since then stays
    // registered.
    if (sSnapshotManager == this)
        sSnapshotManager = nullptr;
}

ZSnapshotManager *ZSnapshotManager::Instance() {
    if (!sInstance)
        sInstance.reset(new ZSnapshotManager);
    return sInstance.get();
}

void ZSnapshotManager::AddSnapshot(const QPixmap &picture, const QString &title, const QDateTime &dateTime,
                                   const QString &annotation) {
    auto snapshot = std::make_unique<ZSnapshot>(picture, title, dateTime);
    snapshot->mAnnotation = annotation;
    // The result is not needed here: on failure the snapshot is marked pending and is added all
    // the same.
    StageImageFile(snapshot.get());
    mSnapshots.push_back(std::move(snapshot));
}

int ZSnapshotManager::TakeNextIndex() {
    // A document may carry any number: names stay non-negative and the counter wraps before it
    // would overflow (existing files are skipped, so nothing is overwritten).
    if (mNextSnapshotIndex < 0 || mNextSnapshotIndex > INT_MAX - 1)
        mNextSnapshotIndex = 0;
    const int index = mNextSnapshotIndex;
    // The highest index given out is INT_MAX - 1, and 0 follows it.
    mNextSnapshotIndex = index == INT_MAX - 1 ? 0 : index + 1;
    return index;
}

bool ZSnapshotManager::StageImageFile(ZSnapshot *snapshot) {
    const QDir folder = ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::Images);
    QString name;
    // Each attempt uses up an index: with the counter at 7 and files 7 and 8 present, the name
    // gets 9 and the counter ends at 10. The link test is separate because exists() follows links
    // and reports false for one whose target is gone.
    for (int attempt = 0; attempt < MaximumNameAttempts; ++attempt) {
        const QString candidate = QStringLiteral("JournalSnapshot%1.png").arg(TakeNextIndex());
        // Never overwrite: a removed snapshot's file may still belong to the saved document.
        if (!QFileInfo::exists(folder.absoluteFilePath(candidate)) && !QFileInfo(folder.absoluteFilePath(candidate)).isSymLink()) {
            name = candidate;
            break;
        }
    }
    if (name.isEmpty()) {
        qWarning() << "ZSnapshotManager::StageImageFile: no free file name in" << folder.absolutePath();
        // An empty path together with the pending mark makes StagePendingImages look for a new
        // name, not write to an old one.
        snapshot->mImageFilePath.clear();
        snapshot->mPendingWrite = true;
        return false;
    }
    snapshot->mImageFilePath = folder.absoluteFilePath(name);
    return WritePicture(snapshot);
}

bool ZSnapshotManager::WritePicture(ZSnapshot *snapshot) {
    QSaveFile file(snapshot->mImageFilePath);
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failure at
    // any of the three stages leaves no half-written PNG under the final name.
    const bool written = file.open(QIODevice::WriteOnly) && snapshot->mPicture.save(&file, "PNG") && file.commit();
    snapshot->mPendingWrite = !written;
    if (!written)
        qWarning() << "ZSnapshotManager::StageImageFile: cannot write" << snapshot->mImageFilePath << file.errorString();
    return written;
}

bool ZSnapshotManager::StagePendingImages(QString *problem) {
    for (const auto &snapshot : mSnapshots) {
        if (!snapshot->mPendingWrite)
            continue;
        // A snapshot with a path already has its name and only needs writing again; one without a
        // path needs a name first.
        const bool written = snapshot->mImageFilePath.isEmpty() ? StageImageFile(snapshot.get()) : WritePicture(snapshot.get());
        if (!written) {
            if (problem)
                *problem = QStringLiteral("the journal picture %1 could not be written").arg(snapshot->mImageFilePath);
            // Stops at the first failure. Pictures written before it have lost their pending mark,
            // so a repeated call resumes with the rest.
            return false;
        }
    }
    return true;
}

int ZSnapshotManager::GetSnapshotCount() const {
    return int(mSnapshots.size());
}

ZSnapshot *ZSnapshotManager::GetSnapShot(int index) const {
    if (index < 0 || index >= GetSnapshotCount())
        return nullptr;
    // The manager keeps ownership: the pointer is valid until the snapshot is removed or the list
    // cleared.
    return mSnapshots[size_t(index)].get();
}

bool ZSnapshotManager::GetSnapshotAnnotation(int index, QString &annotation) const {
    const ZSnapshot *snapshot = GetSnapShot(index);
    if (!snapshot)
        return false;
    annotation = snapshot->mAnnotation;
    return true;
}

bool ZSnapshotManager::GetSnapshotPixmap(int index, const QSize &size, QPixmap &picture) const {
    const ZSnapshot *snapshot = GetSnapShot(index);
    if (!snapshot)
        return false;
    // The size is a box to fit into with proportions kept: 800 by 600 into 100 by 100 gives 100 by
    // 75. A width or height of zero or less asks for the full picture.
    if (size.width() > 0 && size.height() > 0)
        picture = snapshot->GetScaledPixmap(size.width(), size.height(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else
        picture = snapshot->mPicture;
    return true;
}

bool ZSnapshotManager::RemoveSnapshot(int index) {
    if (index < 0 || index >= GetSnapshotCount())
        return false;
    mSnapshots.erase(mSnapshots.begin() + index);
    return true;
}

void ZSnapshotManager::ClearSnapshots() {
    mSnapshots.clear();
    // Counting restarts at 0 although old files may remain; StageImageFile passes over names in
    // use.
    mNextSnapshotIndex = 0;
}

void ZSnapshotManager::Save(QDomElement &element) {
    element.setAttribute(QStringLiteral("NextSnapshotIndex"), QString::number(mNextSnapshotIndex));
    for (const auto &snapshot : mSnapshots) {
        QDomElement child = element.ownerDocument().createElement(QStringLiteral("Snapshot"));
        snapshot->Save(child);
        element.appendChild(child);
    }
}

void ZSnapshotManager::Open(QDomElement &element) {
    bool ok = false;
    // Parsed as 64 bits so that a number too large for int is still read and can be reported.
    // Negative or non-numeric text fails to parse and gives 0, without the warning.
    const qulonglong next = element.attribute(QStringLiteral("NextSnapshotIndex"), QStringLiteral("0")).toULongLong(&ok);
    if (ok && next > qulonglong(INT_MAX - 1))
        qWarning() << "ZSnapshotManager::Open: snapshot index out of range" << next;
    mNextSnapshotIndex = ok && next <= qulonglong(INT_MAX - 1) ? int(next) : 0;
    for (QDomElement child = element.firstChildElement(QStringLiteral("Snapshot")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("Snapshot"))) {
        auto snapshot = std::make_unique<ZSnapshot>();
        snapshot->Open(child);
        // Appends in document order to whatever the list holds; call ClearSnapshots first to
        // replace the journal.
        mSnapshots.push_back(std::move(snapshot));
    }
}
