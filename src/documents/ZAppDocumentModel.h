#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <QList>

class QDir;
class ZAppDocument;
class ZAppDocumentManager;

// The experiment documents the manager holds, as a list model for the document viewer. Owns the
// documents; copies, renames and deletes them together with their folders in the staging base
// folder, touching only that folder's direct children and never through a link. GUI thread.
class ZAppDocumentModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        NameRole = Qt::UserRole + 1, // 257
        IsItemSelectableRole,
        IsItemSelectedRole,
        DocumentDateRole,
        ImageSourceRole,
        IsCurrentDocumentRole,
        RowRole // 263
    };

    explicit ZAppDocumentModel(ZAppDocumentManager *manager);
    ~ZAppDocumentModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    void AddDocument(ZAppDocument *document); // takes ownership
    void SetCurrentDocumentName(const QString &name);
    QString GetCurrentDocumentName() const { return mCurrentDocumentName; }
    ZAppDocument *GetCurrentDocument() const;
    ZAppDocument *GetDocument(int row) const;
    QList<ZAppDocument *> GetSelectedDocuments() const;
    QString GetImageSource(const ZAppDocument *document) const;

    void ClearSelectedItems();
    void DeleteSelectedItems();
    void CopySelectedItems();
    bool RenameDocument(int row, const QString &oldName, const QString &newName);
    // Copies files and folders below from into to, skipping links and existing files.
    static bool RecursiveDirectoryCopy(const QDir &from, const QDir &to);

    // Whether a name may be a folder of the staging base folder: not empty, no separator, "."
    // or "..", no control or reserved characters.
    static bool IsValidDocumentName(const QString &name);

    // Resets the other subsystems around a new or opened document, in their fixed order.
    static void ResetSubSystems();

    static bool SortByDateLessThan(const ZAppDocument *first, const ZAppDocument *second);

signals:
    void CurrentDocumentDeleted();
    void DocumentSelectionChanged(int count);
    void DocumentCreated(QString imageSource, QString name, QDateTime creationDate);

private:
    ZAppDocumentManager *mManager; // parent
    QList<ZAppDocument *> mDocuments; // owned
    QHash<QString, ZAppDocument *> mByName;
    QSet<ZAppDocument *> mSelected;
    QString mCurrentDocumentName;
};
