#pragma once

#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZResourceManager.h"
#include "base/module/ZModuleInstance.h"

#include <QDir>

// The English string table from the program's resources, as the application loads it.
inline bool LoadProgramStrings() {
    ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
    ZModuleInstance::SetModuleName(QStringLiteral("Prismalytica"));
    ZLocaleSettings::sLocaleSettingsInstance.Initialize(QStringLiteral("enu"), true);
    return ZResourceManager::sInstance.LoadLanguageResources(QStringLiteral("Prismalytica"));
}
