#pragma once

#include "data/core/ZNamespaceFactory.h"

// The application's default names of numbered objects: "Run #3", "Source #1", "Solution #2", in the
// current language. Installed at start-up before the hardware layer and the repository start.
class SpectrometerNameSpaceFactory : public Namespaces::ZNamespaceFactory {
public:
    SpectrometerNameSpaceFactory(); // reads its formats from the loaded string table

    // Installs a new factory as the process-wide one unless one is already installed; true when it
    // did. Must run before anything asks Namespaces::ZNamespaceFactory::Instance().
    static bool CreateInstance();
    // The installed factory when it is this application's, else null.
    static SpectrometerNameSpaceFactory *Instance();
    // Fills the format table again from the current string table, after a language is loaded.
    void InitializeNamespaceNames();

    // The number in the current language's digits, put into the namespace's format.
    QString GetDefaultName(Namespaces::ZNumberedObjectID id) const override;
    QString GetDefaultName(QString nameSpace) const override;    // "No Run" for "Run"
    QString GetNullObjectName(QString nameSpace) const override; // "No Run" for "Run", else "*"
};
