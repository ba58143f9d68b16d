/*
 * Builds small folder trees on disk, has QDirHelper::ClearDirectory empty them, and compares what
 * is left with a sorted listing. The fixture puts the tree one level below its temporary folder,
 * so tests can place files beside it and check that clearing stays inside. Hidden files, links and
 * a missing folder are the special cases.
 */
#include "base/module/QDirHelper.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Makes missing parent folders first. A failed ASSERT here returns only from this helper, so the
// calling test runs on with the failure recorded.
void WriteFile(const QString &path, const QByteArray &bytes = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Every entry below root, hidden ones included, relative to root and sorted.
QStringList Listing(const QString &root) {
    QStringList entries;
    // Links are listed but not entered, as FollowSymlinks is not set; System brings in links whose
    // target is gone.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order, so sorting is what makes listings comparable.
    entries.sort();
    return entries;
}

// A staged document: files at the top, nested folders, an empty folder.
class QDirHelperTree : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mTemp.isValid());
        mRoot = mTemp.path() + "/stage";
        WriteFile(mRoot + "/main.xml");
        WriteFile(mRoot + "/data/Z_1.tmp");
        WriteFile(mRoot + "/data/deep/deeper/Z_2.tmp");
        WriteFile(mRoot + "/images/snap.png");
        ASSERT_TRUE(QDir().mkpath(mRoot + "/videos"));
    }

    QTemporaryDir mTemp;
    QString mRoot;
};

} // namespace

TEST_F(QDirHelperTree, EmptiesTreeButKeepsFolder) {
    EXPECT_TRUE(QDirHelper::ClearDirectory(mRoot));
    EXPECT_TRUE(QFileInfo(mRoot).isDir());
    EXPECT_EQ(Listing(mRoot), QStringList());
}

TEST_F(QDirHelperTree, HiddenFileKeepsItsFolder) {
    WriteFile(mRoot + "/images/.hidden");
    EXPECT_FALSE(QDirHelper::ClearDirectory(mRoot));
    // The hidden file does not stop the clearing: main.xml, data and videos are gone, and only the
    // folder that could not be emptied stays.
    EXPECT_EQ(Listing(mRoot), QStringList({"images", "images/.hidden"}));
}

TEST_F(QDirHelperTree, LinksAreRemovedWithoutTouchingTheirTargets) {
    const QString outside = mTemp.path() + "/outside";
    WriteFile(outside + "/keep.txt");
    WriteFile(outside + "/sub/keep2.txt");
    const QStringList outsideBefore = Listing(outside);

    // If this link were followed, the files in the outside folder would be deleted with the tree.
    ASSERT_TRUE(QFile::link(outside, mRoot + "/data/linkToFolder"));
    ASSERT_TRUE(QFile::link(outside + "/keep.txt", mRoot + "/linkToFile"));
    ASSERT_TRUE(QFile::link(mTemp.path() + "/nowhere", mRoot + "/images/brokenLink"));

    EXPECT_TRUE(QDirHelper::ClearDirectory(mRoot));
    EXPECT_EQ(Listing(mRoot), QStringList());
    EXPECT_EQ(Listing(outside), outsideBefore);
    QFile keep(outside + "/keep.txt");
    ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
    EXPECT_EQ(keep.readAll(), QByteArray("x"));
}

// A folder that is not there counts as success and must not be created on the way.
TEST(QDirHelper, MissingFolderIsAlreadyClear) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    EXPECT_TRUE(QDirHelper::ClearDirectory(temp.path() + "/missing"));
    EXPECT_FALSE(QFileInfo::exists(temp.path() + "/missing"));
}
