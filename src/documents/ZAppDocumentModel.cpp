/*
 * Presents the experiment documents as rows of a Qt list model and keeps each row in step with its
 * folder on disk. The row list, the name lookup and the selection set hold the same pointers, so
 * adding, renaming and removing must update them together. Copying makes a folder, has the manager
 * create the document, appends it and sorts; deleting goes through removeRows, which also removes
 * the folder. Row 0 is the entry for a new document, so it keeps its place when the rest is
 * sorted. The current document is tracked by name, in memory and in the user settings.
 */
#include "documents/ZAppDocumentModel.h"

#include "documents/ZAppDocument.h"
#include "documents/ZAppDocumentManager.h"

#include "hardware/core/IQuorv.h"

#include "calculator/expressions/ICalculationManager.h"

#include "data/core/IRepository.h"
#include "data/core/ZNamespaceFactory.h"

#include "base/core/IExperimentControl.h"
#include "base/core/IWorkspace.h"
#include "base/module/ZModuleInstance.h"
#include "base/module/ZSettings.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

static const QString sCurrentDocumentKey = QStringLiteral("CurrentDocument");

// Removes a direct child of the staging base folder: a link as a link, a folder with its content
// (links inside are removed, not followed).
static void RemoveDocumentFolder(const QString &name) {
    // An empty name would resolve to the base folder itself and ".." to its parent, and the
    // recursive removal below would then take far more than one document.
    if (!ZAppDocumentModel::IsValidDocumentName(name))
        return;
    const QString path = ZAppDocumentManager::GetStagingBaseDirectory().absoluteFilePath(name);
    const QFileInfo info(path);
    // The link test has to come first: isDir() follows links, so a link to a folder would
    // otherwise be treated as that folder.
    if (info.isSymLink())
        QFile::remove(path);
    else if (info.isDir() && !QDir(path).removeRecursively())
        qWarning() << "ZAppDocumentModel: could not remove all of" << path;
}

ZAppDocumentModel::ZAppDocumentModel(ZAppDocumentManager *manager)
    : QAbstractListModel(manager), mManager(manager) {
    if (mManager) {
        connect(this, &ZAppDocumentModel::CurrentDocumentDeleted, mManager,
                &ZAppDocumentManager::CurrentDocumentDeleted);
        connect(this, &ZAppDocumentModel::DocumentSelectionChanged, mManager,
                &ZAppDocumentManager::DocumentSelectionChanged);
    }
    // No document has been added yet, so this is only a name; GetCurrentDocument gives null until
    // a document of that name is in the list.
    mCurrentDocumentName = ZSettings(QSettings::UserScope).value(sCurrentDocumentKey, QString()).toString();
}

ZAppDocumentModel::~ZAppDocumentModel() {
    // The documents have no QObject parent to delete them, because AddDocument clears it.
    qDeleteAll(mDocuments);
}

int ZAppDocumentModel::rowCount(const QModelIndex &parent) const {
    // A list: its rows have no children of their own.
    return parent.isValid() ? 0 : mDocuments.size();
}

// Returns null outside the list. An invalid index has row -1, so data and setData can call this
// before they test the index.
ZAppDocument *ZAppDocumentModel::GetDocument(int row) const {
    return row >= 0 && row < mDocuments.size() ? mDocuments.at(row) : nullptr;
}

QVariant ZAppDocumentModel::data(const QModelIndex &index, int role) const {
    const ZAppDocument *document = GetDocument(index.row());
    if (!index.isValid() || !document)
        return QVariant();
    const bool createItem = index.row() == 0;
    switch (role) {
    case NameRole:
        return createItem ? ZAppDocumentManager::sCreateDocumentText : document->GetName();
    case IsItemSelectableRole:
        return !createItem;
    case IsItemSelectedRole:
        return document->IsSelected();
    case DocumentDateRole:
        return createItem ? QDateTime() : document->GetDate();
    case ImageSourceRole:
        return createItem ? ZAppDocumentManager::sCreateDocumentImageSource : GetImageSource(document);
    // Other rows give an empty QVariant, not false, so a reader must take a missing value as "not
    // current".
    case IsCurrentDocumentRole:
        if (document->GetName() == mCurrentDocumentName)
            return true;
        return QVariant();
    case RowRole:
        return index.row();
    default:
        return QVariant();
    }
}

bool ZAppDocumentModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    ZAppDocument *document = GetDocument(index.row());
    if (!index.isValid() || !document)
        return false;
    switch (role) {
    case IsItemSelectedRole: {
        if (!value.canConvert<bool>())
            return false;
        const bool selected = value.toBool();
        // The set and the document's own flag describe the same selection and change together,
        // before the signals, so that listeners see the new state and count.
        if (selected)
            mSelected.insert(document);
        else
            mSelected.remove(document);
        document->SetSelected(selected);
        emit dataChanged(index, index, {role});
        emit DocumentSelectionChanged(mSelected.size());
        return true;
    }
    case ImageSourceRole:
    case RowRole:
        // Nothing is stored: views fetch the value again, a rewritten thumbnail for one.
        emit dataChanged(index, index, {role});
        return true;
    default:
        return false;
    }
}

Qt::ItemFlags ZAppDocumentModel::flags(const QModelIndex &index) const {
    Qt::ItemFlags result = QAbstractListModel::flags(index);
    if (index.isValid())
        result |= Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
    return result;
}

QHash<int, QByteArray> ZAppDocumentModel::roleNames() const {
    // The base class's default roles are not merged in, so a view finds only these roles by name.
    return {{NameRole, "name"},
            {IsItemSelectableRole, "isItemSelectable"},
            {IsItemSelectedRole, "isItemSelected"},
            {DocumentDateRole, "documentDate"},
            {ImageSourceRole, "imageSource"},
            {IsCurrentDocumentRole, "isCurrentDocument"},
            {RowRole, QByteArray()}};
}

bool ZAppDocumentModel::removeRows(int row, int count, const QModelIndex &parent) {
    const int rows = mDocuments.size();
    if (parent.isValid() || row < 0 || row >= rows || row + count <= 0 || row + count > rows || count <= 0)
        return false;
    // Qt expects the last row inclusively: row 2 with count 3 announces rows 2 to 4, which the
    // loop then removes as 4, 3, 2 so that the remaining numbers stay right.
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    for (int r = row + count - 1; r >= row; --r) {
        ZAppDocument *document = mDocuments.at(r);
        // Emitted while the document is still in the list and its folder is not yet removed.
        if (document->GetName() == mCurrentDocumentName)
            emit CurrentDocumentDeleted();
        mDocuments.removeAt(r);
        mSelected.remove(document);
        // If two documents share a name, the lookup holds the one added last; removing the other
        // must not drop that entry.
        if (mByName.value(document->GetName()) == document)
            mByName.remove(document->GetName());
        // The folder's name comes from the document, so the object is deleted last.
        RemoveDocumentFolder(document->GetName());
        delete document;
    }
    endRemoveRows();
    return true;
}

void ZAppDocumentModel::sort(int column, Qt::SortOrder order) {
    // Both arguments are ignored; the order is fixed by SortByDateLessThan. As row 0 stays, fewer
    // than three documents leave at most one to move.
    Q_UNUSED(column)
    Q_UNUSED(order)
    if (mDocuments.size() < 3)
        return;
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QList<ZAppDocument *> oldOrder = mDocuments;
    // The first row stays first: in the viewer it makes a new document.
    std::stable_sort(mDocuments.begin() + 1, mDocuments.end(), SortByDateLessThan);
    QModelIndexList after;
    // Each persistent index follows its document, not its row: if the documents in rows 1 and 2
    // swap, an index on row 1 now points to row 2.
    for (const QModelIndex &index : before)
        after.append(this->index(mDocuments.indexOf(oldOrder.value(index.row()))));
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// Appends at the end without sorting, so a caller that wants date order calls sort afterwards.
// Null is ignored.
void ZAppDocumentModel::AddDocument(ZAppDocument *document) {
    if (!document)
        return;
    beginInsertRows(QModelIndex(), mDocuments.size(), mDocuments.size());
    // A QObject parent would delete the document as well, and the model's own delete would then be
    // the second.
    document->setParent(nullptr);
    mDocuments.append(document);
    mByName.insert(document->GetName(), document);
    endInsertRows();
}

void ZAppDocumentModel::SetCurrentDocumentName(const QString &name) {
    mCurrentDocumentName = name;
    // Stored at once, as the constructor reads the name back from this key.
    ZSettings(QSettings::UserScope).setValue(sCurrentDocumentKey, name);
}

ZAppDocument *ZAppDocumentModel::GetCurrentDocument() const {
    return mByName.value(mCurrentDocumentName, nullptr);
}

// Walks the rows instead of returning the set, because a QSet has no defined order; the result is
// in row order.
QList<ZAppDocument *> ZAppDocumentModel::GetSelectedDocuments() const {
    QList<ZAppDocument *> selected;
    for (ZAppDocument *document : std::as_const(mDocuments)) {
        if (mSelected.contains(document))
            selected.append(document);
    }
    return selected;
}

// Builds the URL from the document's present name without looking whether the thumbnail exists.
QString ZAppDocumentModel::GetImageSource(const ZAppDocument *document) const {
    if (!document)
        return QString();
    const QString path = ZAppDocumentManager::GetStagingBaseDirectory().absolutePath() + QLatin1Char('/') +
                         document->GetName() + QLatin1Char('/') + ZAppDocumentManager::sThumbnailFileName;
    return QUrl::fromLocalFile(path).toString();
}

// Each row emits its own signals, even if it was not selected: with rows 1 and 2 of three
// selected, the reported counts are 2, 1, 0.
void ZAppDocumentModel::ClearSelectedItems() {
    for (int row = 0; row < mDocuments.size(); ++row)
        setData(index(row), false, IsItemSelectedRole);
}

void ZAppDocumentModel::DeleteSelectedItems() {
    // Runs from the bottom because a removal shifts the rows after it; going up, the row following
    // a deleted one would be skipped.
    for (int row = mDocuments.size() - 1; row >= 0; --row) {
        if (mSelected.contains(mDocuments.at(row)))
            removeRows(row, 1);
    }
}

void ZAppDocumentModel::CopySelectedItems() {
    if (!mManager)
        return;
    const QDir base = ZAppDocumentManager::GetStagingBaseDirectory();
    for (ZAppDocument *document : GetSelectedDocuments()) {
        QDomDocument dom;
        document->Save(dom);
        QString name = document->GetName();
        // Each pass formats the previous result again, so the name keeps changing until neither a
        // folder nor a listed document has it. The first pass always runs, as the original name is
        // taken.
        do
            name = ZAppDocumentManager::sCopyDocumentNameFormat.arg(name, ZAppDocumentManager::sCopyDocumentText);
        while (QFileInfo::exists(base.absoluteFilePath(name)) || mByName.contains(name));
        if (!IsValidDocumentName(name) || !base.mkpath(name)) {
            qWarning() << "ZAppDocumentModel::CopySelectedItems: cannot make" << name;
            continue;
        }
        // The files are copied first, so they are in place when the manager creates the document.
        RecursiveDirectoryCopy(QDir(base.absoluteFilePath(document->GetName())), QDir(base.absoluteFilePath(name)));
        ZAppDocument *copy = mManager->CreateAppDocument(name);
        AddDocument(copy);
        emit DocumentCreated(GetImageSource(copy), copy->GetName(), copy->GetDate());
    }
    sort(0);
}

// The target folder must exist already; both callers make it with mkpath. A file that is skipped
// because it exists does not count as a failure.
bool ZAppDocumentModel::RecursiveDirectoryCopy(const QDir &from, const QDir &to) {
    bool complete = true;
    const QFileInfoList entries =
        from.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue; // a link could lead anywhere; copies hold only the document's own files
        const QString target = to.absoluteFilePath(entry.fileName());
        if (entry.isDir()) {
            // The earlier result stands last in the condition, so one failure does not stop the
            // rest: if the first of two files fails, the second is still copied and the result is
            // false.
            complete = to.mkpath(entry.fileName()) &&
                       RecursiveDirectoryCopy(QDir(entry.absoluteFilePath()), QDir(target)) && complete;
        } else if (!QFileInfo::exists(target)) {
            complete = QFile::copy(entry.absoluteFilePath(), target) && complete;
        }
    }
    return complete;
}

// The folder is renamed as the last part of the checks, so a refusal or a failure on disk leaves
// the lookup, the settings and the document unchanged.
bool ZAppDocumentModel::RenameDocument(int row, const QString &oldName, const QString &newName) {
    Q_UNUSED(row)
    if (mDocuments.isEmpty() || !mByName.contains(oldName) || !IsValidDocumentName(oldName) ||
        !IsValidDocumentName(newName) || mByName.contains(newName))
        return false;
    QDir base = ZAppDocumentManager::GetStagingBaseDirectory();
    const QFileInfo folder(base.absoluteFilePath(oldName));
    // exists() follows links and reports a dangling one as absent, so the new name is tested for a
    // link separately.
    if (folder.isSymLink() || !folder.isDir() || QFileInfo::exists(base.absoluteFilePath(newName)) ||
        QFileInfo(base.absoluteFilePath(newName)).isSymLink() || !base.rename(oldName, newName))
        return false;
    ZAppDocument *document = mByName.take(oldName);
    mByName.insert(newName, document);
    // The current document is known by name and staging path, and both have to follow the rename.
    if (oldName == mCurrentDocumentName) {
        SetCurrentDocumentName(newName);
        ZModuleInstance::SetExperimentStagingPath(QDir(base.absoluteFilePath(newName)));
    }
    document->SetName(newName);
    const QModelIndex changed = index(mDocuments.indexOf(document));
    emit dataChanged(changed, changed, {NameRole});
    return true;
}

// Folder operations rely on this to stay among the direct children of the base folder: "Run 1"
// passes, "Run/1" and ".." do not.
bool ZAppDocumentModel::IsValidDocumentName(const QString &name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || QStringLiteral("/\\?*:<>|\"").contains(c))
            return false;
    }
    return true;
}

// The workspace is told before the first reset and after the last. Its pointer is read once, so
// both calls reach the same object; the guarded subsystems are skipped when absent.
void ZAppDocumentModel::ResetSubSystems() {
    IWorkspace *workspace = IWorkspace::sInstance;
    if (workspace)
        workspace->BeforeResetSubSystems();
    Namespaces::ZNamespaceFactory::Instance()->Reset();
    if (ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl())
        control->Reset();
    if (ZData::IRepository *repository = ZData::Repository())
        repository->Reset();
    if (ZCalcParserLib::ICalculationManager *calculations = ZCalcParserLib::CalculationManager())
        calculations->Reset();
    if (Quorv::IQuorv *hardware = Quorv::Hardware())
        hardware->ResetQuorv();
    if (workspace)
        workspace->AfterResetSubSystems();
}

bool ZAppDocumentModel::SortByDateLessThan(const ZAppDocument *first, const ZAppDocument *second) {
    // Greater-than puts the newest first. It is strict, as std::stable_sort requires, so documents
    // with equal dates keep their order.
    return first->GetDate() > second->GetDate();
}
