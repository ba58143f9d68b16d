#pragma once

#include "base/module/ZModuleInstance.h"

#include <QString>

// The rules by which files named in documents are found in the staging folder. Names read from a
// document are outside input: a file counts only as "<sub-folder>/<plain name>" whose real path,
// links resolved, lies in that sub-folder, so nothing outside the staging folder is ever opened or
// deleted. Stateless; any thread.
namespace ZStagingFiles {

// True for "<sub-folder>/<name>" where name holds no separator and is not "." or "..".
bool IsPlainRelativePath(ZModuleInstance::StagingDirectory directory, const QString &relativePath);
// True when the file's real path lies inside the staging folder. A file that does not exist yet is
// judged by the real path of its folder.
bool IsInsideStagingFolder(const QString &path);
// True when the file's real path lies directly in the staging sub-folder.
bool IsInStagingSubFolder(ZModuleInstance::StagingDirectory directory, const QString &path);
// A name part built from device texts: separators, control characters and ".." removed.
QString ToFileNamePart(const QString &text);

} // namespace ZStagingFiles
