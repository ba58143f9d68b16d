#pragma once

class QString;

// Folder-tree utilities; the document manager empties the staging folder with ClearDirectory.
class QDirHelper {
public:
    QDirHelper() = delete;

    // Removes everything below path but keeps path itself. Hidden entries are not listed, so they
    // stay, and so does any folder that still holds one. A link is removed as a link: nothing outside
    // the tree is touched through it. True when every removal succeeded (and for a missing folder).
    static bool ClearDirectory(const QString &path);
};
