/*
 * Saves a colour as four attributes of a named child element and reads it back. WriteColor gets
 * its element from WriteSetup, and ReadColor finds it again by the same name. Reading changes the
 * caller's colour one component at a time, so a copy is kept to undo a partial read.
 */
#include "gui/graph/DomGuiUtils.h"

#include <QDomDocument>

const QString DomGuiUtils::RText = QStringLiteral("R");
const QString DomGuiUtils::GText = QStringLiteral("G");
const QString DomGuiUtils::BText = QStringLiteral("B");
const QString DomGuiUtils::AText = QStringLiteral("A");

QDomElement DomGuiUtils::WriteSetup(QDomElement &parent, const QString &name) {
    // Tested before the null check, so an empty name with a null parent returns that null element,
    // which WriteColor then refuses.
    if (name.isEmpty())
        return parent;
    if (parent.isNull())
        return QDomElement();
    QDomElement element = parent.ownerDocument().createElement(name);
    if (element.isNull())
        return element;
    parent.appendChild(element);
    return element;
}

bool DomGuiUtils::WriteColor(QDomElement &parent, const QString &name, const QColor &color) {
    QDomElement element = WriteSetup(parent, name);
    if (element.isNull())
        return false;
    element.setAttribute(RText, color.red());
    element.setAttribute(GText, color.green());
    element.setAttribute(BText, color.blue());
    element.setAttribute(AText, color.alpha());
    return true;
}

bool DomGuiUtils::ReadColor(const QDomElement &parent, const QString &name, QColor &color) {
    // firstChildElement takes an empty name as a match for any element, so it is refused here.
    if (name.isEmpty())
        return false;
    const QDomElement element = parent.firstChildElement(name);
    if (element.isNull())
        return false;
    const QColor original = color;
    const QString *names[] = {&RText, &GText, &BText, &AText};
    for (int i = 0; i < 4; ++i) {
        const QString text = element.attribute(*names[i]);
        bool ok = false;
        int value = text.toInt(&ok, 10);
        if (ok && (value < 0 || value > 255)) {
            // A number no colour has (a hand-edited or foreign file): keep the colour whole.
            color = original;
            return false;
        }
        if (!ok) {
            bool isNumber = false;
            text.toDouble(&isNumber);
            // Text such as "1.5" or an integer too large for int fails toInt but is still a
            // number, so the colour is restored. "abc" or a missing attribute goes on as 0.
            if (isNumber) {
                color = original;
                return false;
            }
            value = 0;
        }
        switch (i) {
        case 0: color.setRed(value); break;
        case 1: color.setGreen(value); break;
        case 2: color.setBlue(value); break;
        default: color.setAlpha(value); break;
        }
        if (!ok)
            return false;
    }
    return true;
}
