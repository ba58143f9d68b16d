#pragma once

#include <QString>

// Where the program keeps its machine-wide files on this platform. The log file and the common
// application folder both live in the maker's folder below the application-support folder, the
// same folder Qt's own data locations use for the organisation, so the maker has one folder.
class ZSystemFolders {
public:
    ZSystemFolders() = delete;

    // The application-support folder: the user's own data folder (XDG data home); empty when the
    // platform reports none.
    static QString GetLocalApplicationSupportPath();

    // The application-support folder + "/ORVEK scientific/" + name, or the fixed fallback folder
    // when the lookup fails. No trailing separator.
    static QString GetMakerApplicationPath(const QString &name);

    // Creates every missing level of path with owner-only access (existing levels keep theirs).
    // True when the folder exists afterwards.
    static bool MakePrivatePath(const QString &path);

    static const char *const sFallbackApplicationSupportPath;
    static const char *const sMakerFolderName;
    // The maker's folder of earlier versions, which kept only the log there.
    static const char *const sFormerMakerFolderName;
};
