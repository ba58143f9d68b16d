/*
 * Holds a picture with its title, time and annotation and converts it to and from a document
 * element. Save writes the text fields and the image file's name, not the pixels, so the file
 * itself has to be staged separately. Open reads the fields back, has CheckedImagePath resolve the
 * file name and decodes the picture only after its size has been checked. A picture that cannot be
 * loaded leaves the snapshot usable with an empty pixmap.
 */
#include "gui/foundation/ZSnapshot.h"

#include "base/module/ZModuleInstance.h"

#include <QDebug>
#include <QDir>
#include <QDomElement>
#include <QFileInfo>
#include <QImageReader>

ZSnapshot::ZSnapshot(const QPixmap &picture, const QString &title, const QDateTime &dateTime)
    : mPicture(picture), mTitle(title), mDateTime(dateTime) {}

QPixmap ZSnapshot::GetScaledPixmap(int width, int height, Qt::AspectRatioMode aspect, Qt::TransformationMode mode) const {
    return mPicture.scaled(width, height, aspect, mode);
}

void ZSnapshot::Save(QDomElement &element) {
    element.setAttribute(QStringLiteral("SnapshotTitle"), mTitle);
    // Seconds since 1970 UTC as an unsigned 32-bit count; an invalid time gives the count's maximum.
    const qint64 seconds = mDateTime.isValid() ? mDateTime.toSecsSinceEpoch() : -1;
    // Times before 1970 or too late for 32 bits get the maximum as well.
    const quint32 stored = seconds >= 0 && seconds < 0xFFFFFFFFLL ? quint32(seconds) : 0xFFFFFFFFu;
    element.setAttribute(QStringLiteral("SnapshotDateTime"), QString::number(stored));
    element.setAttribute(QStringLiteral("SnapshotAnnotation"), mAnnotation);
    QDomElement image = element.ownerDocument().createElement(QStringLiteral("SnapshotImage"));
    // Only the file's own name is kept and made relative, so the staging folder may lie elsewhere
    // when the document is opened.
    image.setAttribute(QStringLiteral("FileName"), ZModuleInstance::GetRelativeStagingFilePath(
                                                       ZModuleInstance::Images, QFileInfo(mImageFilePath).fileName()));
    element.appendChild(image);
}

void ZSnapshot::Open(QDomElement &element) {
    mTitle = element.attribute(QStringLiteral("SnapshotTitle"));
    mAnnotation = element.attribute(QStringLiteral("SnapshotAnnotation"));
    bool ok = false;
    const qint64 seconds = element.attribute(QStringLiteral("SnapshotDateTime")).toUInt(&ok);
    // A missing or unreadable number gives the start of 1970.
    mDateTime = QDateTime::fromSecsSinceEpoch(ok ? seconds : 0, Qt::UTC);
    mPicture = QPixmap();
    mImageFilePath.clear();
    const QDomElement image = element.firstChildElement(QStringLiteral("SnapshotImage"));
    if (image.isNull())
        return;
    const QString path = CheckedImagePath(image.attribute(QStringLiteral("FileName")));
    if (path.isEmpty())
        return;
    // Set before the picture is read, so that a later Save still names the file even if it is
    // missing or refused below.
    mImageFilePath = path;
    if (!QFileInfo::exists(path))
        return;
    QImageReader reader(path);
    // Asks for the dimensions before any pixels are decoded. The product is computed in 64 bits,
    // as two int factors could overflow; 16384 by 16384 is exactly 2 to the 28th and still passes.
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > MaximumPixels) {
        qWarning() << "ZSnapshot::Open: picture refused, size" << size << "of" << path;
        return;
    }
    const QImage picture = reader.read();
    if (picture.isNull()) {
        qWarning() << "ZSnapshot::Open: cannot read" << path << reader.errorString();
        return;
    }
    mPicture = QPixmap::fromImage(picture);
}

QString ZSnapshot::CheckedImagePath(const QString &fileName) {
    // Documents written elsewhere may separate with backslashes.
    QString relative = fileName;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString images = ZModuleInstance::GetStagingSubDirectoryName(ZModuleInstance::Images);
    const QStringList parts = relative.split(QLatin1Char('/'));
    // Exactly one folder and one name are accepted: with a folder called images, images/a.png
    // passes, while a.png has one part, images/../a.png three, and /a.png an empty first part.
    if (parts.size() != 2 || parts[0] != images || parts[1].isEmpty() || parts[1] == QLatin1String("..") ||
        !parts[1].endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
        qWarning() << "ZSnapshot::Open: image file name refused" << fileName;
        return QString();
    }
    const QString absolute = ZModuleInstance::GetAbsoluteStagingFilePath(relative);
    if (absolute.isEmpty())
        return QString();
    const QFileInfo info(absolute);
    if (!info.exists()) {
        // A missing picture is no attack: the snapshot keeps its path and an empty picture.
        qWarning() << "ZSnapshot::Open: image file missing" << absolute;
        return absolute;
    }
    // Both sides are compared with links resolved, so a staging folder reached through a link
    // still matches, while a link in it that leads to another folder does not.
    const QString folder = QFileInfo(ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::Images).absolutePath()).canonicalFilePath();
    const QFileInfo canonical(info.canonicalFilePath());
    // canonicalFilePath is empty for a folder that does not exist; isFile rules out a directory
    // whose name ends in .png.
    if (folder.isEmpty() || !canonical.isFile() || canonical.absolutePath() != folder) {
        qWarning() << "ZSnapshot::Open: image file leads outside the images folder" << fileName;
        return QString();
    }
    return canonical.absoluteFilePath();
}
