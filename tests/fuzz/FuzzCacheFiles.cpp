// Cache files as a damaged document brings them: any bytes in a file that a numeric or a text
// cache opens, under any saved count; reads stay inside the mapping and saving keeps what was read.

#include "StorageChecks.h"

#include "data/storage/ZDataCache.h"
#include "data/storage/ZStringCache.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const QTemporaryDir &staging = Fuzz::Staging();
    if (size < 5)
        return 0;
    quint32 count = 0;
    std::memcpy(&count, data, sizeof count);
    const bool texts = data[4] & 1;
    const QString name = QStringLiteral("Z_fuzz.tmp");
    if (!Fuzz::WriteFile(staging.path() + QStringLiteral("/data/") + name, Fuzz::Bytes(data + 5, size - 5)))
        return 0;
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DependentStorageElement"));
    element.setAttribute(QStringLiteral("FileName"), QStringLiteral("data/") + name);
    element.setAttribute(QStringLiteral("DataCacheDataSize"), QString::number(count));
    std::unique_ptr<ZStorageCacheBase> cache;
    if (texts)
        cache = std::make_unique<ZStringCache>();
    else
        cache = std::make_unique<ZDataCache>();
    cache->Open(element);
    Fuzz::Exercise(*cache);
    Fuzz::CheckRoundTrip(*cache, [texts]() -> std::unique_ptr<IDataStorage> {
        if (texts)
            return std::make_unique<ZStringCache>();
        return std::make_unique<ZDataCache>();
    });
    // Appending to what was opened grows the file; nothing outside the staging folder is touched.
    if (data[4] & 2) {
        cache->AddData(ZDataValue(1.0));
        cache->DeleteDataAtIndex(0);
        Fuzz::Exercise(*cache);
    }
    return 0;
}
