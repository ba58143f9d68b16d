/*
 * Stores a rich-text box's content as one HTML attribute of a child element and reads it back from
 * there.
 */
#include "app/pages/SpectrometerTextEdit.h"

#include "gui/foundation/ZTextItemWidget.h"

#include <QDomDocument>
#include <QDomElement>
#include <QGraphicsWidget>

namespace {

const QString kElement = QStringLiteral("SpectrometerTextEdit");
const QString kHtml = QStringLiteral("HTML");

}  // namespace

SpectrometerTextEdit::SpectrometerTextEdit(QGraphicsWidget *parent)
    : ZTextEditGraphicsItem(parent, false) {}

void SpectrometerTextEdit::Save(QDomNode &node) {
    // A document node may have no owner document; it then creates the element itself, so Save
    // works on the document as well as on nodes inside it.
    QDomDocument document = node.ownerDocument();
    if (document.isNull() && node.isDocument())
        document = node.toDocument();
    QDomElement element = document.createElement(kElement);
    element.setAttribute(kHtml, GetTextItem() ? GetTextItem()->toHtml() : QString());
    node.appendChild(element);
}

void SpectrometerTextEdit::Open(QDomNode &node) {
    const QDomElement element = node.firstChildElement(kElement);
    SetHtml(element.isNull() ? QString() : element.attribute(kHtml));
}
