#pragma once

#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/TestPaths.h"

#include <QString>

// Loads the test index and its English strings for the lifetime of a test.
class HardwareCatalogue {
public:
    HardwareCatalogue() {
        DatasheetManager::ReleaseInstance();
        DatasheetManager::instance()->LoadIndex(Folder());
        ZHWResourceInfo::Instance()->BuildStringMaps(Folder() + QStringLiteral("DatasheetStrings_enu.txt"));
    }
    ~HardwareCatalogue() { DatasheetManager::ReleaseInstance(); }
    HardwareCatalogue(const HardwareCatalogue &) = delete;
    HardwareCatalogue &operator=(const HardwareCatalogue &) = delete;

    static QString Folder() { return PrismTest::TestDataPath(QStringLiteral("/datasheets/")); }
};
