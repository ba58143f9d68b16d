#pragma once

#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/TestPaths.h"

#include <QString>

// The datasheet index and strings the program ships, loaded and summarised as at start-up.
inline bool LoadShippedDatasheets() {
    DatasheetManager::ReleaseInstance();
    if (!DatasheetManager::instance()->LoadIndex(PrismTest::SourcePath(QStringLiteral("/resources/Sensors/"))))
        return false;
    DatasheetManager::instance()->SummarizeSensors();
    ZHWResourceInfo::Instance()->BuildStringMaps(
        PrismTest::SourcePath(QStringLiteral("/resources/Sensors/DatasheetStrings_enu.txt")));
    return true;
}
