/*
 * Writes an axis usage as one child element with an index and a role attribute, and reads it back,
 * touching the fields only after both values have passed the range check.
 */
#include "gui/graph/ZAxisUsage.h"

#include <QDomDocument>

namespace {
const QString UsageText = QStringLiteral("ZAxisUsage");
const QString IndexText = QStringLiteral("ZAUIndex");
const QString RoleText = QStringLiteral("ZAUAxisRole");
} // namespace

void ZAxisUsage::SaveAttributes(QDomElement &parent) const {
    QDomElement element = parent.ownerDocument().createElement(UsageText);
    if (element.isNull())
        return;
    // An index of -1, the default, is written like any other and accepted on reading, so an unset
    // usage survives the round trip.
    element.setAttribute(IndexText, mIndex);
    element.setAttribute(RoleText, static_cast<int>(mRole));
    parent.appendChild(element);
}

void ZAxisUsage::RestoreAttributes(const QDomElement &parent) {
    const QDomElement element = parent.firstChildElement(UsageText);
    if (element.isNull())
        return;
    // A missing attribute reads as 0; a value no axis has leaves the usage alone.
    const int index = element.attribute(IndexText).toInt();
    const int role = element.attribute(RoleText).toInt();
    if (role < NoAxis || role > Independent || index < -1)
        return;
    mIndex = index;
    mRole = static_cast<AxisRole>(role);
}
