#pragma once

#include "base/core/ISnapshotManager.h"

#include <QDateTime>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

class ZSnapshot;

// The journal: snapshots in the order taken, each picture staged as "images/JournalSnapshotN.png"
// when added, saved and opened as the document's "SnapshotManager" element. One instance for the
// process, created on first use and registered as the document's ISnapshotManager. GUI thread.
class ZSnapshotManager : public ISnapshotManager {
public:
    ~ZSnapshotManager() override;

    static ZSnapshotManager *Instance();

    void AddSnapshot(const QPixmap &picture, const QString &title, const QDateTime &dateTime, const QString &annotation);
    // Writes the picture next to the others and sets the snapshot's path. False when the file could
    // not be written; the snapshot then stays pending and is written again before a save.
    bool StageImageFile(ZSnapshot *snapshot);
    int GetSnapshotCount() const;
    ZSnapshot *GetSnapShot(int index) const;  // still ours
    bool GetSnapshotAnnotation(int index, QString &annotation) const;
    bool GetSnapshotPixmap(int index, const QSize &size, QPixmap &picture) const;
    bool RemoveSnapshot(int index);
    void ClearSnapshots();
    int GetNextSnapshotIndex() const { return mNextSnapshotIndex; }

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;
    bool StagePendingImages(QString *problem) override;

    // How many names StageImageFile tries before it gives up on a crowded folder.
    static constexpr int MaximumNameAttempts = 100000;

private:
    ZSnapshotManager();
    bool WritePicture(ZSnapshot *snapshot);
    int TakeNextIndex();

    static std::unique_ptr<ZSnapshotManager> sInstance;

    int mNextSnapshotIndex = 0;
    std::vector<std::unique_ptr<ZSnapshot>> mSnapshots;
};
