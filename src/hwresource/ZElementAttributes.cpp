#include "hwresource/ZElementAttributes.h"

#include <QDomElement>
#include <QDomNamedNodeMap>

ZElementAttributes::ZElementAttributes(const QDomElement &element) {
    const QDomNamedNodeMap attributes = element.attributes();
    const int count = attributes.count();
    mNames.reserve(count);
    mValues.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        mNames.append(attribute.name());
        mValues.append(attribute.value());
    }
}
