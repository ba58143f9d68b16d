/*
 * Judges file names and paths against the staging folder, by spelling or by where they really
 * lead. The spelling check compares text and resolves no links; the two path checks resolve links
 * on both the file and the folder before comparing, and answer false when either side resolves to
 * nothing.
 */
#include "data/storage/ZStagingFiles.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The real path of a file, or of its folder joined with its name when it does not exist yet;
// empty for a dangling link or a missing folder.
QString RealPath(const QString &path) {
    // exists() follows links, so a dangling link is caught by isSymLink() and yields an empty path
    // instead of being judged by its folder.
    const QFileInfo info(path);
    if (info.isSymLink() || info.exists())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + info.fileName();
}

QString RealFolder(ZModuleInstance::StagingDirectory directory) {
    return QFileInfo(ZModuleInstance::GetExperimentStagingPath(directory).absolutePath()).canonicalFilePath();
}

} // namespace

namespace ZStagingFiles {

bool IsPlainRelativePath(ZModuleInstance::StagingDirectory directory, const QString &relativePath) {
    const QString sub = ZModuleInstance::GetStagingSubDirectoryName(directory);
    if (sub.isEmpty())
        return false;
    const QString prefix = sub + QLatin1Char('/');
    if (!relativePath.startsWith(prefix))
        return false;
    const QString name = relativePath.mid(prefix.size());
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

bool IsInsideStagingFolder(const QString &path) {
    const QString root = RealFolder(ZModuleInstance::Root);
    if (root.isEmpty() || path.isEmpty())
        return false;
    const QString real = RealPath(path);
    // The added slash keeps a sibling out: with root "/a/stage", "/a/stage2/x" fails, and so does
    // the root itself.
    return !real.isEmpty() && real.startsWith(root + QLatin1Char('/'));
}

bool IsInStagingSubFolder(ZModuleInstance::StagingDirectory directory, const QString &path) {
    if (path.isEmpty() || !IsInsideStagingFolder(path))
        return false;
    const QString folder = RealFolder(directory);
    const QString real = RealPath(path);
    // Equality, not a prefix: a file in a deeper folder is refused.
    return !folder.isEmpty() && !real.isEmpty() && QFileInfo(real).absolutePath() == folder;
}

QString ToFileNamePart(const QString &text) {
    QString part;
    part.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control ||
            c.isNull())
            continue;
        part.append(c);
    }
    // Runs after the filter, since dropping the slash from "./." creates "..". One pass turns
    // "...." into "..", hence the loop; each pass shortens the text, so it ends.
    while (part.contains(QLatin1String("..")))
        part.replace(QLatin1String(".."), QLatin1String("."));
    return part;
}

} // namespace ZStagingFiles
