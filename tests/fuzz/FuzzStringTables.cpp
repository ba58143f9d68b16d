// String tables, calculator token files and datasheet string files as any bytes: loading keeps to
// bounded lines and lookups answer afterwards.

#include "FuzzSupport.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZResourceManager.h"
#include "hwresource/ZHWResourceInfo.h"

// One input is written as three different files, so every loader reads the same bytes, each in its
// own format.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const QTemporaryDir &staging = Fuzz::Staging();
    // The static's initialiser runs on the first call only, so the folder and the resource path
    // are set up once per process. QFile creates no missing folders, hence the mkpath before a
    // table can be written there.
    static const bool ready = [&staging] {
        QDir(staging.path()).mkpath(QStringLiteral("Resources/Strings"));
        ZModuleInstance::SetResourcePath(QDir(staging.path() + QStringLiteral("/Resources")));
        return true;
    }();
    (void)ready;
    const QByteArray bytes = Fuzz::Bytes(data, size);
    const QString suffix = ZLocaleSettings::sLocaleSettingsInstance.GetCompleteFilenameSuffix();
    const QString table = ZResourceManager::BuildResourceFileName(QStringLiteral("Strings/Fuzz"),
                                                                  QStringLiteral("txt"), suffix, true);
    const QString tokens = ZResourceManager::BuildResourceFileName(QStringLiteral("Strings/Fuzz_calc_tokens"),
                                                                   QStringLiteral("txt"), QString(), false);
    const QString unitStrings = staging.path() + QStringLiteral("/DatasheetStrings.txt");
    // WriteFile truncates, so nothing of a longer earlier input stays behind. A failed write ends
    // the run without a report, as it says nothing about the loaders.
    if (!Fuzz::WriteFile(table, bytes) || !Fuzz::WriteFile(tokens, bytes) || !Fuzz::WriteFile(unitStrings, bytes))
        return 0;

    ZResourceManager manager;
    manager.LoadLanguageResources(QStringLiteral("Fuzz"));
    for (unsigned id : {0u, 1u, 100u, 1000u, 0xFFFFFFFFu})
        manager.LoadStringResource(id);
    manager.LoadCalculatorTokenResources(QStringLiteral("Fuzz"));
    const int count = manager.GetNumCalculatorTokenIDs();
    // The cap of 64 bounds the time a long table can take. The ID starts at 0 for each index, and
    // whatever the first call leaves in it is looked up next.
    for (int i = 0; i < count && i < 64; ++i) {
        unsigned id = 0;
        manager.GetCalculatorTokenListByIndex(i, id);
        manager.GetCalculatorTokenListByID(id);
    }
    unsigned id = 0;
    // Both ends just outside 0 to count - 1 are asked; with no tokens these are 0 and -1.
    manager.GetCalculatorTokenListByIndex(count, id);
    manager.GetCalculatorTokenListByIndex(-1, id);
    manager.GetLanguageIDList();
    const int legacy = manager.GetNumCalculatorLegacyTokens();
    // Starts before the first index and includes the count itself: 2 legacy tokens are asked for
    // at -1, 0, 1 and 2. From a count of 64 on, the cap stops the loop before the upper end.
    for (int i = -1; i <= legacy && i < 64; ++i) {
        QString current;
        unsigned short language = 0;
        QString name;
        manager.GetCalculatorLegacyTokenByIndex(i, current, language, name);
    }

    ZHWResourceInfo::Instance()->BuildStringMaps(unitStrings);
    ZHWResourceInfo::Instance()->GetLocalizedUnitName(QStringLiteral("Seconds"));
    ZHWResourceInfo::Instance()->GetLocalizedUnitName(ZData::UnitType::Enum(256));
    return 0;
}
