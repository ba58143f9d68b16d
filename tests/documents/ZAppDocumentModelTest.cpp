/*
 * Checks the list model behind a manager in staged mode, where documents live on as folders: its
 * roles, selection, renaming, copying, deleting and reopening. Each test acts through the manager
 * or the model, then compares the model's rows with the folders on disk, as the two must stay in
 * step. Selection is kept in the model, and the copy and delete calls of the manager work on it,
 * so tests select first and call afterwards.
 */
#include "documents/FakeAppDocument.h"
#include "documents/ZAppDocumentModel.h"

#include "base/MessageCapture.h"
#include "support/StagingEnvironment.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace {

// A staged-mode manager: row 0 makes a new document, every other row is a folder of the staging
// base folder. A model tester watches every change.
class ZAppDocumentModelTest : public testing::Test {
protected:
    // The tester is attached before Initialize so that it also watches the first rows arrive. In
    // Fatal mode a broken model signal aborts the whole test program.
    void SetUp() override {
        MessageCapture quiet;
        mManager = std::make_unique<FakeDocumentManager>(true);
        mModel = mManager->GetModel();
        mTester = std::make_unique<QAbstractItemModelTester>(mModel, QAbstractItemModelTester::FailureReportingMode::Fatal);
        mManager->Initialize();
    }
    QDir Base() const { return ZAppDocumentManager::GetStagingBaseDirectory(); }
    // Starts at row 1 to leave out the create item, so an empty list means that there are no
    // documents.
    QStringList Names() const {
        QStringList names;
        for (int row = 1; row < mModel->rowCount(); ++row)
            names << mModel->GetDocument(row)->GetName();
        return names;
    }
    // Adds to the present selection and does not clear it. A name that matches no row changes
    // nothing and raises no failure here.
    void Select(const QString &name, bool selected = true) {
        for (int row = 0; row < mModel->rowCount(); ++row) {
            if (mModel->GetDocument(row)->GetName() == name) {
                ASSERT_TRUE(mModel->setData(mModel->index(row), selected, ZAppDocumentModel::IsItemSelectedRole));
            }
        }
    }

    StagingEnvironment mEnvironment;
    std::unique_ptr<FakeDocumentManager> mManager;
    ZAppDocumentModel *mModel = nullptr;
    // Declared after the manager and so destroyed before it, which means the tester never outlives
    // the model it watches.
    std::unique_ptr<QAbstractItemModelTester> mTester;
};

} // namespace

TEST_F(ZAppDocumentModelTest, RolesOfTheCreateItemAndOfDocuments) {
    // The base folder starts empty, so Initialize makes one document, "Untitled 1", below the
    // create item.
    ASSERT_EQ(mModel->rowCount(), 2);
    EXPECT_EQ(Names(), QStringList{QStringLiteral("Untitled 1")});
    const QModelIndex create = mModel->index(0);
    const QModelIndex document = mModel->index(1);
    EXPECT_EQ(mModel->data(create, ZAppDocumentModel::IsItemSelectableRole), QVariant(false));
    EXPECT_EQ(mModel->data(document, ZAppDocumentModel::IsItemSelectableRole), QVariant(true));
    EXPECT_FALSE(mModel->data(create, ZAppDocumentModel::DocumentDateRole).toDateTime().isValid());
    EXPECT_TRUE(mModel->data(document, ZAppDocumentModel::DocumentDateRole).toDateTime().isValid());
    EXPECT_EQ(mModel->data(document, ZAppDocumentModel::IsCurrentDocumentRole), QVariant(true));
    EXPECT_FALSE(mModel->data(create, ZAppDocumentModel::IsCurrentDocumentRole).isValid()); // no value, not false
    EXPECT_EQ(mModel->data(document, ZAppDocumentModel::RowRole), QVariant(1));
    EXPECT_TRUE(mModel->data(document, ZAppDocumentModel::ImageSourceRole).toString().endsWith("/Untitled 1/thumbnail.png"));
    // Row 5 does not exist, so index() returns an invalid index and data() must answer it with an
    // empty value.
    EXPECT_FALSE(mModel->data(mModel->index(5), ZAppDocumentModel::NameRole).isValid());
    EXPECT_EQ(mModel->roleNames().value(ZAppDocumentModel::IsItemSelectedRole), QByteArray("isItemSelected"));
    EXPECT_TRUE(mModel->flags(document) & Qt::ItemNeverHasChildren);

    QSignalSpy selection(mModel, &ZAppDocumentModel::DocumentSelectionChanged);
    // A string list cannot be read as a bool, so the call is refused and the selection stays as it
    // was.
    EXPECT_FALSE(mModel->setData(document, QVariant::fromValue(QStringList()), ZAppDocumentModel::IsItemSelectedRole));
    EXPECT_TRUE(mModel->setData(document, true, ZAppDocumentModel::IsItemSelectedRole));
    // The signal carries the number of selected documents: 1 here, 0 after clearing.
    EXPECT_EQ(selection.takeLast().at(0).toInt(), 1);
    EXPECT_FALSE(mModel->setData(document, true, ZAppDocumentModel::NameRole));
    mModel->ClearSelectedItems();
    EXPECT_EQ(selection.takeLast().at(0).toInt(), 0);

    // Two rows (the create item and one document) never sort.
    int layouts = 0;
    QObject::connect(mModel, &QAbstractItemModel::layoutChanged, mModel, [&layouts] { ++layouts; });
    mModel->sort(0);
    EXPECT_EQ(layouts, 0);
}

TEST_F(ZAppDocumentModelTest, RenamesOnlyToSafeFreeNames) {
    // A second document is needed so that there is a name already in use to collide with.
    mManager->NewDocument();
    ASSERT_EQ(Names().size(), 2);
    const QString current = mModel->GetCurrentDocumentName();
    // Picks whichever name is not the current one, so the test does not depend on the row order.
    const QString other = Names().at(0) == current ? Names().at(1) : Names().at(0);
    const QByteArray before = StagingEnvironment::HashTree(Base().absolutePath());
    // Empty and dot names, both kinds of separator, a control character, a climb to the parent,
    // and characters that some file systems forbid.
    const char *refused[] = {"", ".", "..", "a/b", "a\\b", "x\ty", "../escape", "q?", "quo\"te"};
    for (const char *name : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(mModel->RenameDocument(1, current, QString::fromUtf8(name)));
    }
    EXPECT_FALSE(mModel->RenameDocument(1, current, other));
    EXPECT_FALSE(mModel->RenameDocument(1, QStringLiteral("missing"), QStringLiteral("fine")));
    // The hash covers the whole base folder, so a refused rename that had moved or created
    // anything would show.
    EXPECT_EQ(StagingEnvironment::HashTree(Base().absolutePath()), before);

    // Renaming the current document has to change the model's name, the folder and the global
    // staging path together; otherwise later file access would go to a folder that is gone.
    ASSERT_TRUE(mManager->RenameDocument(1, current, QStringLiteral("Report")));
    EXPECT_EQ(mModel->GetCurrentDocumentName(), QStringLiteral("Report"));
    EXPECT_EQ(ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::Root).absolutePath(),
              Base().absoluteFilePath(QStringLiteral("Report")));
    EXPECT_TRUE(Base().exists(QStringLiteral("Report")));
    EXPECT_FALSE(Base().exists(current));
}

TEST_F(ZAppDocumentModelTest, CopiesAndDeletesWithTheirFolders) {
    const QString name = mModel->GetCurrentDocumentName();
    QFile data(Base().absoluteFilePath(name + QStringLiteral("/data/run.bin")));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.write("run");
    data.close();
    // A link inside a document is neither copied nor followed when the copy is deleted.
    QFile outside(mEnvironment.File(QStringLiteral("outside.bin")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("outside");
    outside.close();
    ASSERT_TRUE(QFile::link(outside.fileName(), Base().absoluteFilePath(name + QStringLiteral("/data/link"))));

    QSignalSpy created(mManager.get(), &ZAppDocumentManager::DocumentCreated);
    Select(name);
    mManager->CopySelectedDocuments();
    // The second call cannot reuse the name that the first one took, so its document carries the
    // ending twice: "Untitled 1 - Copy - Copy".
    Select(name);
    mManager->CopySelectedDocuments();
    const QString copy = name + QStringLiteral(" - Copy");
    const QString copyOfCopy = copy + QStringLiteral(" - Copy");
    EXPECT_EQ(created.count(), 2);
    EXPECT_TRUE(Names().contains(copy) && Names().contains(copyOfCopy)) << Names().join(", ").toStdString();
    EXPECT_TRUE(QFileInfo(Base().absoluteFilePath(copy + QStringLiteral("/main.xml"))).isFile());
    EXPECT_TRUE(QFileInfo(Base().absoluteFilePath(copy + QStringLiteral("/data/run.bin"))).isFile());
    EXPECT_FALSE(QFileInfo(Base().absoluteFilePath(copy + QStringLiteral("/data/link"))).exists());

    // Deleting removes the folders; the current one's deletion is announced.
    QSignalSpy deleted(mManager.get(), &ZAppDocumentManager::CurrentDocumentDeleted);
    // Clears whatever the copying left selected, so that exactly the two documents chosen next are
    // deleted.
    mModel->ClearSelectedItems();
    Select(copy);
    Select(name);
    mManager->DeleteSelectedDocuments();
    // Two documents go but one signal comes, for the current one. No other document takes its
    // place, so the current pointer is null afterwards.
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_EQ(mModel->GetCurrentDocument(), nullptr);
    EXPECT_EQ(Names(), QStringList{copyOfCopy});
    EXPECT_FALSE(Base().exists(name));
    EXPECT_FALSE(Base().exists(copy));
    EXPECT_TRUE(outside.exists());
    // Two rows are left, so five rows from row 1 reach past the end; a negative start is refused
    // as well.
    EXPECT_FALSE(mModel->removeRows(1, 5));
    EXPECT_FALSE(mModel->removeRows(-1, 1));
}

TEST_F(ZAppDocumentModelTest, ReopensTheCurrentDocumentAtStart) {
    const QString first = mModel->GetCurrentDocumentName();
    mManager->NewDocument();
    const QString second = mModel->GetCurrentDocumentName();
    EXPECT_NE(first, second);
    EXPECT_TRUE(mManager->OpenDocument(second)); // already open: nothing to do
    // In staged mode the argument is a document name, not a path.
    ASSERT_TRUE(mManager->OpenDocument(first));
    // The pointer is fetched anew after the switch. The state "one" is the fake's default, read
    // back from the document's stored "main.xml".
    EXPECT_EQ(static_cast<FakeAppDocument *>(mModel->GetCurrentDocument())->mOpenedState, QStringLiteral("one"));

    // The tester has to go before the manager whose model it watches.
    mTester.reset();
    mManager.reset();
    EXPECT_TRUE(Base().exists(first)); // staged documents stay
    FakeDocumentManager again(true);
    again.Initialize();
    // The first document was made earlier but opened last, so this shows that the last current one
    // is remembered, not the newest.
    EXPECT_EQ(again.GetModel()->GetCurrentDocumentName(), first);
    // The create item and the two documents; reopening must not add a new one.
    EXPECT_EQ(again.GetModel()->rowCount(), 3);
}
