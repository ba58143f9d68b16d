// Every storage's XML as a damaged document holds it: a segment opens its two storages by their
// saved type, they answer reads within bounds, and saving and opening gives what was read.

#include "StorageChecks.h"

#include "data/storage/ZDataSegment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    Fuzz::Staging();
    QDomDocument document;
    QDomElement element = Fuzz::FirstElement(document, data, size);
    if (element.isNull())
        return 0;
    ZDataSegment segment(nullptr, nullptr, nullptr);
    segment.Open(element);
    segment.SetStartIndex(0);
    for (IDataStorage *storage : {segment.GetDependentStorage(), segment.GetIndependentStorage()}) {
        if (!storage)
            continue;
        Fuzz::Exercise(*storage);
        Fuzz::CheckRoundTrip(*storage, [storage] { return ZDataSegment::CreateStorage(storage->GetStorageType()); });
    }
    segment.GetEndIndex();
    ZDataValue value;
    segment.GetDataAtIndex(0, value);
    segment.GetIndependentVarAtIndex(0, value);
    QDomElement saved = document.createElement(QStringLiteral("DataSegmentElement"));
    segment.Save(saved);
    return 0;
}
