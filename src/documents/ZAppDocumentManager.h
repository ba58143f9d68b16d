#pragma once

#include <QDateTime>
#include <QDir>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QUrl>

class QDomDocument;
class QDomElement;
class QWidget;
class ZAppDocument;
class ZAppDocumentModel;

// Owns the current experiment document and its staging folder: new, save into an experiment file,
// open one. In archive mode (the application's) one document serves every experiment and its
// staging folder is private to the process; in staged mode every document is a folder of the
// staging base folder, listed for the document viewer. Open checks a file whole, unpacked beside
// the staging folder, before it resets anything; save writes a temporary file beside the target
// and renames it over the target only when complete. GUI thread.
class ZAppDocumentManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(ZAppDocumentModel *model READ GetModel CONSTANT)
public:
    ZAppDocumentManager(bool thumbnails, bool staged, QWidget *thumbnailWidget, QObject *parent = nullptr);
    ~ZAppDocumentManager() override;

    void Initialize();

    Q_INVOKABLE virtual void NewDocument();
    // Throw FileException and ProgressCancelException after their clean-up.
    Q_INVOKABLE virtual bool SaveDocument(const QString &fileSavePath);
    Q_INVOKABLE virtual bool SaveDocument();
    Q_INVOKABLE virtual bool OpenDocument(const QString &documentToOpen);
    Q_INVOKABLE virtual bool OpenDocument(const QUrl &documentToOpen);
    Q_INVOKABLE virtual void CopySelectedDocumentToMyDocuments() {}
    Q_INVOKABLE virtual void OpenSelectedDocumentIn(QRectF pointOfInterest) { Q_UNUSED(pointOfInterest) }
    Q_INVOKABLE virtual void OpenSelectedDocumentInZyron(QRectF pointOfInterest) { Q_UNUSED(pointOfInterest) }
    Q_INVOKABLE virtual void OpenSelectedDocumentInCSV(QRectF pointOfInterest) { Q_UNUSED(pointOfInterest) }
    Q_INVOKABLE virtual void OpenSelectedDocumentInSummitry() {}
    virtual void CreateDocument(const QString &name);
    virtual void CreateDocument();
    // The document factory.
    virtual ZAppDocument *CreateAppDocument(const QString &name) = 0;

    Q_INVOKABLE void DeleteSelectedDocuments();
    Q_INVOKABLE void CopySelectedDocuments();
    Q_INVOKABLE void ClearSelectedDocuments();
    Q_INVOKABLE bool RenameDocument(int index, const QString &oldName, const QString &newName);
    Q_INVOKABLE QStringList GetImportDocumentNames() const;
    Q_INVOKABLE void ImportDomument(const QString &fileName);

    ZAppDocumentModel *GetModel() const { return mModel; }
    bool IsOpening() const { return mOpening; }
    // Whether the last open reset the subsystems: after a failed open, false means the experiment
    // on screen is still the one from before.
    bool IsResetByLastOpen() const { return mResetByLastOpen; }
    bool IsInitialized() const { return mInitialized; }
    bool IsStaged() const { return mStaged; }
    QString GetSuffix() const { return mSuffix; }

    // The folder below the application's local data folder holding every document folder; made
    // when missing.
    static QDir GetStagingBaseDirectory();
    void ClearStagingDirectory(bool recreateSubDirectories);
    // Archive mode: removes the staging folders ("<module>_<pid>") of processes that no longer run;
    // Initialize calls it before the first document. Returns the names it removed.
    static QStringList RemoveStagingFoldersOfEndedProcesses();
    void ConvertToNewStagingDirectory();
    QString GenerateUniqueName() const;
    // Packs "main.xml" and the files it names into the target: the old target stays byte for byte
    // unless the new archive is complete and on disk.
    void ArchiveDocument(ZAppDocument *document, QDomDocument &dom, const QString &path);
    // Unpacks the archive into a new folder beside the staging folder and checks it whole; the
    // caller swaps it in. Returns that folder's path; throws FileException.
    QString UnArchiveDocument(const QString &path, const QString &suffix);
    static void FindAllFileReferences(const QDomElement &element, QStringList &references);
    QPixmap CreateThumbnail();
    ZAppDocument *PrepareDocumentForStaging(QDomDocument &dom);

    static QString sNewDocumentNameFormat;
    static QString sCopyDocumentNameFormat;
    static QString sUntitledDocumentText;
    static QString sThumbnailFileName;
    static QString sCopyDocumentText;
    static QString sCreateDocumentText;
    static QString sCreateDocumentImageSource;
    static int sThumbNailWidth;
    static int sThumbNailHeight;

signals:
    void CurrentDocumentDeleted();
    void DocumentSelectionChanged(int count);
    void DocumentCreated(QString imageSource, QString name, QDateTime creationDate);

protected:
    void timerEvent(QTimerEvent *event) override;
    void SetSuffix(const QString &suffix) { mSuffix = suffix; }

private:
    // Open through the checked copy: unpack, check, reset, swap in, hand over. False when the
    // user declined; throws on a bad file. Nothing changes unless it returns true.
    bool OpenArchive(const QString &path);
    void ResetSubSystems();
    void SetOpening(bool opening);
    void EndOpen();
    QDir GetDocumentFolder(const ZAppDocument *document) const;

    QPointer<QWidget> mThumbnailWidget;
    ZAppDocumentModel *mModel; // child
    bool mOpening = false;
    bool mResetByLastOpen = false;
    bool mThumbnails;
    bool mStaged;
    bool mInitialized = false;
    QString mSuffix;
    int mAutoSaveTimer = 0;
};
