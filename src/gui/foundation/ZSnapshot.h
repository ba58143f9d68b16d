#pragma once

#include "base/core/ISavable.h"

#include <QDateTime>
#include <QPixmap>
#include <QString>

// One picture of the journal with its time stamp and annotation. Its PNG file lives in the
// staging folder's "images"; the journal (ZSnapshotManager) owns the snapshot. GUI thread.
class ZSnapshot : public ISavable {
    friend class ZSnapshotManager;

public:
    ZSnapshot() = default;
    ZSnapshot(const QPixmap &picture, const QString &title, const QDateTime &dateTime);

    QPixmap GetScaledPixmap(int width, int height, Qt::AspectRatioMode aspect, Qt::TransformationMode mode) const;
    QString GetImageFilePath() const { return mImageFilePath; }
    QPixmap GetPicture() const { return mPicture; }
    QString GetTitle() const { return mTitle; }
    QDateTime GetDateTime() const { return mDateTime; }
    QString GetAnnotation() const { return mAnnotation; }

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    // The largest picture a document may make us decode: a header can claim any size.
    static constexpr qint64 MaximumPixels = qint64(1) << 28;

private:
    // The image file named by a document, when it is a PNG directly inside the staging "images"
    // folder (links resolved); empty, with a warning, otherwise.
    static QString CheckedImagePath(const QString &fileName);

    QPixmap mPicture;
    QString mTitle;
    QDateTime mDateTime;
    QString mAnnotation;
    QString mImageFilePath;
    // The picture is not on disk yet: writing it failed and is tried again before a save.
    bool mPendingWrite = false;
};
