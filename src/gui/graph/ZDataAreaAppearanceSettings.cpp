/*
 * Gives a data area its starting colours and carries its look to and from XML. Saving gathers the
 * colours and on/off switches as attributes of one child element, and restoring looks that child
 * up by name and takes over what it holds. A colour that cannot be read keeps its current value,
 * while a missing switch falls to off, except the one for the horizontal origin line. Colours are
 * stored with their own alpha; the common opacity is applied only to the copy that OpaqueColor
 * returns.
 */
#include "gui/graph/ZDataAreaAppearanceSettings.h"

#include "gui/graph/DomGuiUtils.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

const QString kElement = QStringLiteral("ZDataAreaAppearanceSettings");
const QString kMajorGridColor = QStringLiteral("ZDAASMajorGridColor");
const QString kMinorGridColor = QStringLiteral("ZDAASMinorGridColor");
const QString kOriginColor = QStringLiteral("ZDAASOriginColor");
const QString kBorderColor = QStringLiteral("ZDAASBorderColor");
const QString kUseOpacity = QStringLiteral("ZDAASUseOpacity");
const QString kShowMajorDivisions = QStringLiteral("ZDAASShowMajorDivisions");
const QString kShowMinorDivisions = QStringLiteral("ZDAASShowMinorDivisions");
const QString kShowBorder = QStringLiteral("ZDAASShowBorder");
const QString kShowHorizontalOriginLine = QStringLiteral("ZDAASShowHorizontalOriginLine");

// A switch is a decimal integer, non-zero meaning on; anything else (missing, "true") is off.
bool ReadSwitch(const QDomElement &element, const QString &name) {
    bool ok = false;
    const qlonglong value = element.attribute(name).toLongLong(&ok, 10);
    return ok && value != 0;
}

} // namespace

ZDataAreaAppearanceSettings::ZDataAreaAppearanceSettings()
    : mMajorGridColor(QColor(Qt::lightGray))
    , mMinorGridColor(240, 240, 240, 166)
    , mOriginColor(QColor(Qt::black))
    , mBorderColor(188, 202, 255, 180) {
    // The named Qt colours start fully opaque, so their alpha is set here; the other two get
    // theirs in the initialiser list.
    mMajorGridColor.setAlpha(166);
    mOriginColor.setAlpha(166);
}

// Replaces the alpha, it does not multiply: with opacity 255 in use, a stored alpha of 166 comes
// out as 255. The stored colour keeps its 166 for when the switch is off.
QColor ZDataAreaAppearanceSettings::OpaqueColor(const QColor &color) const {
    QColor c = color;
    if (mUseOpacity)
        c.setAlpha(mOpacity);
    return c;
}

void ZDataAreaAppearanceSettings::SaveAttributes(QDomElement &parent) {
    QDomElement element = parent.ownerDocument().createElement(kElement);
    if (element.isNull())
        return;
    DomGuiUtils::WriteColor(element, kMajorGridColor, GetMajorGridColor());
    DomGuiUtils::WriteColor(element, kMinorGridColor, GetMinorGridColor());
    DomGuiUtils::WriteColor(element, kOriginColor, GetOriginColor());
    DomGuiUtils::WriteColor(element, kBorderColor, GetBorderColor());
    // Written as 1 or 0 because ReadSwitch parses a decimal integer and would take "true" for off.
    element.setAttribute(kUseOpacity, qlonglong(GetUseOpacity() ? 1 : 0));
    element.setAttribute(kShowMajorDivisions, qlonglong(GetShowMajorDivisions() ? 1 : 0));
    element.setAttribute(kShowMinorDivisions, qlonglong(GetShowMinorDivisions() ? 1 : 0));
    element.setAttribute(kShowBorder, qlonglong(GetShowBorder() ? 1 : 0));
    element.setAttribute(kShowHorizontalOriginLine, qlonglong(mShowHorizontalOriginLine ? 1 : 0));
    parent.appendChild(element);
}

void ZDataAreaAppearanceSettings::RestoreAttributes(QDomElement &parent) {
    const QDomElement element = parent.firstChildElement(kElement);
    if (element.isNull())
        return;
    // Seeded with the current value and set only when the read succeeds, so an absent colour
    // changes nothing.
    QColor color = GetMajorGridColor();
    if (DomGuiUtils::ReadColor(element, kMajorGridColor, color))
        SetMajorGridColor(color);
    color = GetMinorGridColor();
    if (DomGuiUtils::ReadColor(element, kMinorGridColor, color))
        SetMinorGridColor(color);
    color = GetOriginColor();
    if (DomGuiUtils::ReadColor(element, kOriginColor, color))
        SetOriginColor(color);
    color = GetBorderColor();
    if (DomGuiUtils::ReadColor(element, kBorderColor, color))
        SetBorderColor(color);
    // Assigned directly: restoring runs no hook but the last.
    mUseOpacity = ReadSwitch(element, kUseOpacity);
    mShowMajorDivisions = ReadSwitch(element, kShowMajorDivisions);
    mShowMinorDivisions = ReadSwitch(element, kShowMinorDivisions);
    mShowBorder = ReadSwitch(element, kShowBorder);
    // An element without this attribute leaves the line as it is instead of hiding it.
    if (element.hasAttribute(kShowHorizontalOriginLine))
        mShowHorizontalOriginLine = ReadSwitch(element, kShowHorizontalOriginLine);
    // Comes last so that an override sees the complete restored state; it is not reached when the
    // element is missing.
    AppearanceRestored();
}
