// Data tokens as they arrive from outside: dropped from another program (mime data), in their
// 40-byte array form, and read from a document.

#include "FuzzSupport.h"

#include "data/core/ZDataToken.h"

#include <QMimeData>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    Fuzz::Staging();
    const QByteArray bytes = Fuzz::Bytes(data, size);

    // The input may have any length, so the array is not compared with it; the token read first
    // must only come back equal from its own array.
    const ZDataToken fromArray = ZDataToken::FromArray(bytes);
    if (ZDataToken::FromArray(fromArray.ToArray()) != fromArray)
        Fuzz::Fail("a token does not come back from its array");

    QMimeData mime;
    mime.setData(ZDataToken::sMimeTypeName, bytes);
    ZDataToken dropped;
    // Copied before loading, since a refusal must leave the token equal to this. An accepted drop
    // is not compared.
    const ZDataToken before = dropped;
    if (!dropped.LoadFromMimeData(mime) && dropped != before)
        Fuzz::Fail("a refused drop changed the token");
    ZDataToken::IsConstantOrDataMeasurementType(mime);

    QDomDocument document;
    QDomElement element = Fuzz::FirstElement(document, data, size);
    if (!element.isNull()) {
        ZDataToken opened;
        opened.Open(element);
        QDomElement saved = document.createElement(QStringLiteral("Token"));
        opened.Save(saved);
        ZDataToken again;
        // The comparison is between two readings, not with the input, so whatever the first Open
        // ignores in a damaged element does not count as a loss.
        again.Open(saved);
        if (again != opened)
            Fuzz::Fail("an opened token does not survive saving");
    }
    return 0;
}
