#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class QDomDocument;
class QDomElement;

// An experiment document: writes and reads "main.xml" in the staging folder of the open document
// and hands its parts to their owners (the application's subclass knows which). Owned by the
// document list model; GUI thread.
class ZAppDocument : public QObject {
    Q_OBJECT
public:
    // What the checks before an open decided.
    enum class OpenCheck { Accept, Decline, Refuse };

    ZAppDocument(const QString &name, QObject *parent = nullptr);
    ~ZAppDocument() override;

    // Fills the empty DOM and writes it as "main.xml"; false when the file could not be written.
    virtual bool Save(QDomDocument &document) = 0;
    // Restores the state from a DOM the manager has parsed and checked, or from "main.xml" of the
    // staging folder when the DOM is empty. False when nothing was read.
    virtual bool Open(QDomDocument &document) = 0;
    virtual void WriteHeader(QDomElement &header) = 0;
    virtual void ReadHeader(QDomElement &header) = 0;
    // Asked before anything of the open experiment is reset, with the folder holding the
    // document's entries: whether the parsed document can be opened whole (Refuse, with the
    // reason for the log in problem and, when there is more to say than that the file is damaged,
    // the user's in reason), or the user declined it.
    virtual OpenCheck CheckBeforeOpen(const QDomDocument &document, const QString &folder, QString *problem,
                                      QString *reason) = 0;

    // "main.xml" in the staging folder, all or nothing: the old file stays when writing fails.
    bool WriteDocumentToMainFile(const QDomDocument &document);

    // Parses "main.xml" text within bounds: no document type declaration (so no entities), a
    // limited size, depth and attribute length. False with the reason otherwise.
    static bool ParseMainText(const QByteArray &text, QDomDocument &document, QString *problem);
    static bool ParseMainFile(const QString &path, QDomDocument &document, QString *problem);

    static constexpr qint64 sMaxMainFileSize = 32 * 1024 * 1024;
    static constexpr int sMaxElementDepth = 256;
    static constexpr int sMaxAttributeLength = 4 * 1024 * 1024;

    QString GetName() const { return mName; }
    void SetName(const QString &name) { mName = name; }
    QDateTime GetDate() const { return mDate; }
    bool IsSelected() const { return mSelected; }
    void SetSelected(bool selected) { mSelected = selected; }
    bool GetHeaderLanguageDiffers() const { return mHeaderLanguageDiffers; }
    void SetHeaderLanguageDiffers(bool differs) { mHeaderLanguageDiffers = differs; }

private:
    QString mName;
    QDateTime mDate;
    bool mSelected = false;
    bool mHeaderLanguageDiffers = false;
};
