/*
 * Checks that ZSettings stores its values in an INI file named after the module, inside a folder
 * named after the organisation. The base path, organisation name and module name are process-wide,
 * so they are set before the first ZSettings is made.
 */
#include "base/module/ZSettings.h"

#include "base/module/ZModuleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

TEST(ZSettings, UserScopeIniUnderOrganisationAndModuleName) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, temp.path());
    QCoreApplication::setOrganizationName("ORVEK scientific");
    ZModuleInstance::SetModuleName("Prismalytica");

    const QString file = temp.path() + "/ORVEK scientific/Prismalytica.ini";
    {
        // The scope ends the object before the file is read, since QSettings may hold back writes
        // until its destructor.
        ZSettings settings(QSettings::UserScope);
        EXPECT_EQ(settings.format(), QSettings::IniFormat);
        EXPECT_EQ(settings.fileName(), file);
        EXPECT_EQ(settings.value("Language", "none").toString(), QString("none"));
        settings.setValue("Language", "dex");
    } // written at the latest here

    QFile ini(file);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("Language=dex"));
    EXPECT_EQ(ZSettings(QSettings::UserScope).value("Language").toString(), QString("dex"));

    // Another module keeps its own store.
    ZModuleInstance::SetModuleName("Other");
    EXPECT_FALSE(ZSettings(QSettings::UserScope).contains("Language"));
    // Put back because the name is static and would otherwise carry over into later tests.
    ZModuleInstance::SetModuleName("Prismalytica");
}
