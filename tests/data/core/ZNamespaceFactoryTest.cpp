/*
 * Checks the texts a factory gives for numbered objects, first with the library's own factory and
 * then with one installed through sInstance. Instance() returns the installed factory if there is
 * one and otherwise still gives a usable object, so each test starts from an emptied pointer. The
 * numbers come from process-wide tables in ZNumberedObjectID, which the fixture empties after each
 * test so that numbers drawn here don't leak into the next one.
 */
#include "data/core/ZNamespaceFactory.h"

#include "data/core/ZNumberedObjectID.h"

#include <gtest/gtest.h>

using Namespaces::ZNamespaceFactory;
using Namespaces::ZNumberedObjectID;

namespace {

// A factory with formats of its own, as an application installs one.
class FormattingFactory : public ZNamespaceFactory {
public:
    FormattingFactory() {
        // The key is the namespace and %1 takes the object's number, so number 12 in "Run" becomes
        // "Run #12".
        mDefaultNameFormats.insert(QStringLiteral("Run"), QStringLiteral("Run #%1"));
        mDefaultNameFormats.insert(QStringLiteral("Plain"), QStringLiteral("no marker"));
    }
};

class ZNamespaceFactoryTest : public testing::Test {
protected:
    void SetUp() override { ZNamespaceFactory::sInstance.reset(); }
    void TearDown() override {
        ZNamespaceFactory::sInstance.reset();
        ZNumberedObjectID::Reset();
    }
};

} // namespace

TEST_F(ZNamespaceFactoryTest, LibraryFactoryKnowsNoNamespace) {
    ZNamespaceFactory *factory = ZNamespaceFactory::Instance();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory, ZNamespaceFactory::Instance());
    for (const QString &ns : {QStringLiteral("Run"), QStringLiteral("None"), QString()}) {
        SCOPED_TRACE(ns.toStdString());
        // The two overloads answer differently for an unknown namespace: asking with an ID gives
        // empty text, asking with the namespace alone gives a fixed text.
        EXPECT_TRUE(factory->GetDefaultName(ZNumberedObjectID::FromValue(ns, 3)).isEmpty());
        EXPECT_EQ(factory->GetDefaultName(ns), QStringLiteral("Bad namespace type"));
        EXPECT_EQ(factory->GetNullObjectName(ns), QStringLiteral("*"));
        EXPECT_EQ(factory->GetCommonObjectName(ns), QStringLiteral("*"));
    }
}

TEST_F(ZNamespaceFactoryTest, InstalledFactoryFormatsAndResetsNumbering) {
    ZNamespaceFactory::sInstance = std::make_unique<FormattingFactory>();
    ZNamespaceFactory *factory = ZNamespaceFactory::Instance();
    EXPECT_NE(dynamic_cast<FormattingFactory *>(factory), nullptr);
    EXPECT_EQ(factory->GetDefaultName(ZNumberedObjectID::FromValue(QStringLiteral("Run"), 12)),
              QStringLiteral("Run #12"));
    // Formats are looked up case-sensitively, so "run" doesn't find the "Run" format.
    EXPECT_EQ(factory->GetDefaultName(ZNumberedObjectID::FromValue(QStringLiteral("run"), 12)), QString());
    EXPECT_EQ(factory->GetDefaultName(ZNumberedObjectID::FromValue(QStringLiteral("Plain"), 2)),
              QStringLiteral("no marker"));

    ZNumberedObjectID::Create(QStringLiteral("Run"));
    ZNumberedObjectID::Create(QStringLiteral("Run"));
    factory->Reset();
    // Two numbers were drawn, so the next would be 3; getting 1 shows that the factory's Reset()
    // also clears the ID tables.
    EXPECT_EQ(ZNumberedObjectID::Create(QStringLiteral("Run")).GetValue(), 1u);
}
