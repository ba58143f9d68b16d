/*
 * Checks the paths that ZModuleInstance builds from its static state: sub-folder names, relative
 * and absolute staging paths, and the other settings. That state lasts from one test to the next,
 * so the fixture points the staging folder at a fresh temporary folder before each of its tests.
 * MessageCapture collects the messages that setters and refused paths produce, either to check
 * them or to keep them out of the output.
 */
#include "base/module/ZModuleInstance.h"

#include "base/MessageCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using SD = ZModuleInstance::StagingDirectory;

// Points the staging folder at a fresh temporary folder for one test.
class ZModuleInstanceStaging : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mTemp.isValid());
        // Cleaned here because the tests compare path strings, and an unresolved part would make
        // equal folders look different.
        mRoot = QDir::cleanPath(mTemp.path() + "/stage");
        ASSERT_TRUE(QDir().mkpath(mRoot));
        // The setter logs its path; the capture takes that message and ends with SetUp.
        MessageCapture quiet;
        ZModuleInstance::SetExperimentStagingPath(QDir(mRoot));
    }

    QTemporaryDir mTemp;
    QString mRoot;
};

} // namespace

TEST(ZModuleInstance, SubDirectoryNames) {
    // The numbers pin the values behind the enumerators. Values without a folder of their own,
    // such as 4, 7 and -1, must give an empty name instead of failing.
    const struct {
        int value;
        const char *name;
    } cases[] = {{0, ""}, {1, "images"}, {2, "data"}, {3, "videos"}, {4, ""}, {7, ""}, {-1, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ZModuleInstance::GetStagingSubDirectoryName(static_cast<SD>(c.value)), QString(c.name));
    }
}

TEST_F(ZModuleInstanceStaging, ExperimentStagingPathJoinsSubFolder) {
    // cleanPath drops a trailing separator, so this holds whether or not joining an empty name
    // leaves one.
    EXPECT_EQ(QDir::cleanPath(ZModuleInstance::GetExperimentStagingPath(SD::Root).absolutePath()), mRoot);
    EXPECT_EQ(ZModuleInstance::GetExperimentStagingPath(static_cast<SD>(7)).absolutePath(),
              ZModuleInstance::GetExperimentStagingPath(SD::Root).absolutePath());
    EXPECT_EQ(ZModuleInstance::GetExperimentStagingPath(SD::Data).absolutePath(), mRoot + "/data");
    EXPECT_EQ(ZModuleInstance::GetExperimentStagingPath(SD::Images).absolutePath(), mRoot + "/images");
    EXPECT_EQ(ZModuleInstance::GetExperimentStagingPath(SD::Videos).absolutePath(), mRoot + "/videos");
    // Only a name: nothing is created on disk.
    EXPECT_FALSE(QFileInfo::exists(mRoot + "/data"));
}

// Changing the staging folder between the calls must leave the result as it was, so a stored
// relative path stays usable when the folder moves.
TEST_F(ZModuleInstanceStaging, RelativePathDoesNotDependOnStagingFolder) {
    EXPECT_EQ(ZModuleInstance::GetRelativeStagingFilePath(SD::Data, "Z_1.tmp"), QString("data/Z_1.tmp"));
    {
        MessageCapture quiet;
        ZModuleInstance::SetExperimentStagingPath(QDir(mTemp.path()));
    }
    EXPECT_EQ(ZModuleInstance::GetRelativeStagingFilePath(SD::Data, "Z_1.tmp"), QString("data/Z_1.tmp"));
    EXPECT_EQ(ZModuleInstance::GetRelativeStagingFilePath(SD::Videos, "v"), QString("videos/v"));
    // No sub-folder: the name alone, still relative.
    EXPECT_EQ(ZModuleInstance::GetRelativeStagingFilePath(SD::Root, "main.xml"), QString("main.xml"));
}

// Two ways to the same file must agree: for Data, "data/f.bin" resolved to an absolute path equals
// the data folder's own path joined with "f.bin".
TEST_F(ZModuleInstanceStaging, RelativePathsRoundTripToAbsolute) {
    for (SD d : {SD::Root, SD::Images, SD::Data, SD::Videos}) {
        SCOPED_TRACE(static_cast<int>(d));
        const QString relative = ZModuleInstance::GetRelativeStagingFilePath(d, "f.bin");
        EXPECT_EQ(ZModuleInstance::GetAbsoluteStagingFilePath(relative),
                  ZModuleInstance::GetExperimentStagingPath(d).absoluteFilePath("f.bin"));
    }
}

// Backslashes count as separators and ".." is resolved before the path is judged, so
// "images/../main.xml" is accepted while "data/../../outside.txt" ends one level above the staging
// folder and is refused. The stage2 case fails a plain prefix comparison: ".../stage2/x" begins
// with the text ".../stage" but lies outside it. An empty path stands for the staging folder
// itself.
TEST_F(ZModuleInstanceStaging, AbsolutePathStaysInsideStagingFolder) {
    const struct {
        const char *relative;
        const char *expected; // below the staging folder; null when refused
    } cases[] = {
        {"data/Z_1.tmp", "/data/Z_1.tmp"},
        {"main.xml", "/main.xml"},
        {"", ""},
        {"data\\Z_2.tmp", "/data/Z_2.tmp"},
        {"images/../main.xml", "/main.xml"},
        {"../outside.txt", nullptr},
        {"data/../../outside.txt", nullptr},
        {"..\\..\\outside.txt", nullptr},
        {"/etc/passwd", nullptr},
        {"../stage2/x", nullptr}, // a sibling whose name starts like the staging folder's
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.relative);
        // A new capture for each case keeps the count below at exactly one warning for a refused
        // path and none for an accepted one.
        MessageCapture capture;
        const QString path = ZModuleInstance::GetAbsoluteStagingFilePath(c.relative);
        if (c.expected) {
            EXPECT_EQ(path, mRoot + c.expected);
            EXPECT_TRUE(capture.Messages().isEmpty());
        } else {
            EXPECT_TRUE(path.isEmpty()) << path.toStdString();
            ASSERT_EQ(capture.Messages().size(), 1);
            EXPECT_EQ(capture.Messages().first().type, QtWarningMsg);
        }
    }
}

// SetUp makes only the staging folder, so the three sub-folders found here come from these calls.
TEST_F(ZModuleInstanceStaging, CreateSubDirectories) {
    ZModuleInstance::CreateStagingSubDirectories();
    ZModuleInstance::CreateStagingSubDirectories(); // existing folders are fine
    for (const char *name : {"data", "images", "videos"})
        EXPECT_TRUE(QFileInfo(mRoot + "/" + name).isDir()) << name;

    // A staging folder that does not exist is not created along with its sub-folders.
    const QString missing = mTemp.path() + "/missing";
    {
        MessageCapture quiet;
        ZModuleInstance::SetExperimentStagingPath(QDir(missing));
    }
    ZModuleInstance::CreateStagingSubDirectories();
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// The paths stay set after this test although its temporary folder is then removed, so a test that
// needs a staging folder has to set its own.
TEST(ZModuleInstance, SettersLogTheirPaths) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString dir = QDir::cleanPath(temp.path());
    MessageCapture capture;
    // Logs nothing: five setters are called, but only four messages are expected.
    ZModuleInstance::SetModuleName("Prismalytica");
    ZModuleInstance::SetCommonAppPath(QDir(dir + "/ORVEK/Prismalytica"));
    ZModuleInstance::SetResourcePath(QDir(":/Resources"));
    ZModuleInstance::SetCommonResourcePath(dir + "/bin/../Resources");
    ZModuleInstance::SetExperimentStagingPath(QDir(dir));

    // In call order and to the letter, including the two blanks after "Common App Path". The
    // common resource path keeps its ".." as given.
    const QStringList expected = {
        "Common App Path  \"" + dir + "/ORVEK/Prismalytica\"",
        "Resource Path \":/Resources\"",
        "Common Resource Path \"" + dir + "/bin/../Resources\"",
        "Experiment Staging Path \"" + dir + "\"",
    };
    EXPECT_EQ(capture.Texts(), expected);
    for (const MessageCapture::Message &m : capture.Messages())
        EXPECT_EQ(m.type, QtDebugMsg);

    EXPECT_EQ(ZModuleInstance::GetModuleName(), QString("Prismalytica"));
    EXPECT_EQ(ZModuleInstance::GetResourcePath().path(), QString(":/Resources"));
    EXPECT_EQ(ZModuleInstance::GetCommonResourcePath(), dir + "/bin/../Resources");
    // Nothing in this test sets this value; it is expected to read true regardless.
    EXPECT_TRUE(ZModuleInstance::GetModuleRequiresHardReset());
}
