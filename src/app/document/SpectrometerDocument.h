#pragma once

#include "documents/ZAppDocument.h"

// The application's experiment document: "SpectrometerExperiment" with its header and the parts
// of every subsystem in a fixed order, and the version check of opened files. One object serves
// every experiment of the run; owned by the document list. GUI thread.
class SpectrometerDocument : public ZAppDocument {
    Q_OBJECT
public:
    explicit SpectrometerDocument(const QString &name);

    bool Save(QDomDocument &document) override;
    bool Open(QDomDocument &document) override;
    void WriteHeader(QDomElement &header) override;
    void ReadHeader(QDomElement &header) override;
    OpenCheck CheckBeforeOpen(const QDomDocument &document, const QString &folder, QString *problem,
                              QString *reason) override;

    // True when the open must stop: the user declined a file of a newer version.
    bool CheckFileVersion(const QDomElement &header);
    // Whether version a is newer than b, comparing dot-separated numbers over the shorter list.
    static bool IsNewerVersion(const QString &a, const QString &b);

    QString GetAppVersion() const { return mAppVersion; }
    bool IsOpeningInOtherLanguage() const { return mOpeningInOtherLanguage; }

private:
    QString mAppVersion;
    bool mOpeningInOtherLanguage = false;
    bool mVersionChecked = false; // CheckBeforeOpen asked the user already
};
