/*
 * Checks that SpectrometerNameSpaceFactory goes into the ZNamespaceFactory singleton only while
 * that is empty, and that the installed factory builds the expected English names. The string
 * table is loaded once for the suite, while sInstance is reset before and after each test, so a
 * factory installed by one test can't reach the next. A test for names has to call
 * CreateInstance() before Instance(), because Instance() on an empty singleton makes the library's
 * own factory, which then stays.
 */
#include "app/document/SpectrometerNameSpaceFactory.h"

#include "data/core/ZNumberedObjectID.h"

#include "base/MessageCapture.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZResourceManager.h"
#include "base/module/ZModuleInstance.h"

#include <gtest/gtest.h>

using Namespaces::ZNamespaceFactory;
using Namespaces::ZNumberedObjectID;

namespace {

// The program's English string table, loaded as the application does before it installs the
// factory.
class SpectrometerNameSpaceFactoryTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        MessageCapture quiet;
        ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
        ZModuleInstance::SetModuleName(QStringLiteral("Prismalytica"));
        ZLocaleSettings::sLocaleSettingsInstance.Initialize(QStringLiteral("enu"), true);
        ASSERT_TRUE(ZResourceManager::sInstance.LoadLanguageResources(QStringLiteral("Prismalytica")));
    }
    void SetUp() override { ZNamespaceFactory::sInstance.reset(); }
    void TearDown() override { ZNamespaceFactory::sInstance.reset(); }
};

} // namespace

TEST_F(SpectrometerNameSpaceFactoryTest, InstallsOnlyWhenNoFactoryIsInstalled) {
    ASSERT_TRUE(SpectrometerNameSpaceFactory::CreateInstance());
    ZNamespaceFactory *installed = ZNamespaceFactory::Instance();
    EXPECT_NE(dynamic_cast<SpectrometerNameSpaceFactory *>(installed), nullptr);
    EXPECT_FALSE(SpectrometerNameSpaceFactory::CreateInstance());
    EXPECT_EQ(ZNamespaceFactory::Instance(), installed);

    // The library's factory, once made, is not replaced.
    ZNamespaceFactory::sInstance.reset();
    ZNamespaceFactory *library = ZNamespaceFactory::Instance();
    EXPECT_FALSE(SpectrometerNameSpaceFactory::CreateInstance());
    EXPECT_EQ(dynamic_cast<SpectrometerNameSpaceFactory *>(library), nullptr);
}

TEST_F(SpectrometerNameSpaceFactoryTest, DefaultNames) {
    SpectrometerNameSpaceFactory::CreateInstance();
    const ZNamespaceFactory *factory = ZNamespaceFactory::Instance();
    // 4294967292 is 2^32 - 4 and would print as -4 if the number passed through a signed 32-bit
    // int on its way into the text. The last two rows are unknown namespaces: matching respects
    // case, so "run" gets an empty name just as "Trial" does.
    const struct {
        const char *ns;
        unsigned int number;
        const char *name;
    } ids[] = {
        {"Run", 3, "Run #3"},
        {"StandardRun", 12, "Run #12"},
        {"SourceRun", 1, "Source #1"},
        {"SolutionRun", 2, "Solution #2"},
        {"ExperimentControlSettings", 7, "!XCSettings 7!"},
        {"Run", 4294967292u, "Run #4294967292"},
        {"Trial", 5, ""},
        {"run", 5, ""},
    };
    for (const auto &c : ids) {
        SCOPED_TRACE(c.ns);
        EXPECT_EQ(factory->GetDefaultName(ZNumberedObjectID::FromValue(QString::fromUtf8(c.ns), c.number)),
                  QString::fromUtf8(c.name));
    }
    // With a namespace alone there is no number to print: Run gives its null-object name, and an
    // unknown namespace gives an error text, where the overload taking an id gives an empty
    // string.
    EXPECT_EQ(factory->GetDefaultName(QStringLiteral("Run")), QStringLiteral("No Run"));
    EXPECT_EQ(factory->GetDefaultName(QStringLiteral("Trial")), QStringLiteral("Bad namespace type"));
    EXPECT_EQ(factory->GetNullObjectName(QStringLiteral("Run")), QStringLiteral("No Run"));
    EXPECT_EQ(factory->GetNullObjectName(QStringLiteral("SourceRun")), QStringLiteral("*"));
    EXPECT_EQ(factory->GetCommonObjectName(QStringLiteral("Run")), QStringLiteral("*"));
}
