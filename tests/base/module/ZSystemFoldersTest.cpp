/*
 * Checks where ZSystemFolders places the application's folder and that MakePrivatePath creates
 * folders only their owner can enter. ScopedEnv redirects the user's data folder to a temporary
 * one and restores it when the test ends.
 */
#include "base/module/ZSystemFolders.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // The old state is read in the initialisers, before the body overwrites it. mHad is needed
    // because qgetenv returns an empty value both for an empty variable and for an unset one.
    ScopedEnv(const char *name, const QByteArray &value)
        : mName(name)
        , mHad(qEnvironmentVariableIsSet(name))
        , mOld(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (mHad)
            qputenv(mName, mOld);
        else
            qunsetenv(mName);
    }

private:
    // Not copied, so the name must outlive the object; a literal does.
    const char *mName;
    bool mHad;
    QByteArray mOld;
};

// The mask drops the file type bits; a path that cannot be examined gives 0.
mode_t Mode(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

TEST(ZSystemFolders, MakerFolderBelowUserDataFolder) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    ScopedEnv env("XDG_DATA_HOME", QFile::encodeName(temp.path()));
    EXPECT_EQ(ZSystemFolders::GetLocalApplicationSupportPath(), temp.path());
    EXPECT_EQ(ZSystemFolders::GetMakerApplicationPath("Prismalytica"), temp.path() + "/ORVEK scientific/Prismalytica");
}

TEST(ZSystemFolders, MakePrivatePathCreatesMissingLevelsOwnerOnly) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // QTemporaryDir makes its folder 0700, so a different mode is set to show below that
    // MakePrivatePath leaves it alone.
    ASSERT_TRUE(::chmod(QFile::encodeName(temp.path()).constData(), 0755) == 0);
    const QString path = temp.path() + "/a/b/c";
    EXPECT_TRUE(ZSystemFolders::MakePrivatePath(path));
    EXPECT_TRUE(ZSystemFolders::MakePrivatePath(path)); // exists already
    for (const QString &level : {temp.path() + "/a", temp.path() + "/a/b", path})
        EXPECT_EQ(Mode(level), mode_t(0700)) << level.toStdString();
    EXPECT_EQ(Mode(temp.path()), mode_t(0755)); // an existing level keeps its mode

    // A file in the way is a failure, not a folder.
    QFile blocker(temp.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(ZSystemFolders::MakePrivatePath(temp.path() + "/file"));
    EXPECT_FALSE(ZSystemFolders::MakePrivatePath(temp.path() + "/file/sub"));
}
