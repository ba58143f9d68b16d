#include "base/xml/DomUtils.h"

#include "base/xml/ZCheckListWithStateType.h"

#include <QDomDocument>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

const QString DomUtils::TrueText = QStringLiteral("TRUE");
const QString DomUtils::FalseText = QStringLiteral("FALSE");
const QString DomUtils::NameText = QStringLiteral("Name");
const QString DomUtils::IndexText = QStringLiteral("Index");
const QString DomUtils::EnabledText = QStringLiteral("Enabled");
const QString DomUtils::LeftText = QStringLiteral("Left");
const QString DomUtils::TopText = QStringLiteral("Top");
const QString DomUtils::WidthText = QStringLiteral("Width");
const QString DomUtils::HeightText = QStringLiteral("Height");
const QString DomUtils::XText = QStringLiteral("X");
const QString DomUtils::YText = QStringLiteral("Y");

namespace {

// Reads one double attribute; the converted value (0 when it fails) reaches the setter either way.
template <typename Setter> bool ReadDouble(const QDomElement &element, const QString &attribute, Setter set) {
    bool ok = false;
    const double value = element.attribute(attribute, QString()).toDouble(&ok);
    set(value);
    return ok;
}

QDomElement FirstChild(const QDomElement &parent, const QString &name) {
    if (name.isEmpty() || parent.isNull())
        return QDomElement();
    return parent.firstChildElement(name);
}

} // namespace

QDomElement DomUtils::WriteSetup(QDomElement &parent, const QString &name) {
    if (name.isEmpty())
        return parent;
    if (parent.isNull())
        return QDomElement();
    QDomElement child = parent.ownerDocument().createElement(name);
    parent.appendChild(child);
    return child;
}

bool DomUtils::WriteRect(QDomElement &parent, const QString &name, const QRectF &rect) {
    QDomElement element = WriteSetup(parent, name);
    if (element.isNull())
        return false;
    element.setAttribute(LeftText, rect.left());
    element.setAttribute(TopText, rect.top());
    element.setAttribute(WidthText, rect.width());
    element.setAttribute(HeightText, rect.height());
    return true;
}

bool DomUtils::ReadRect(const QDomElement &parent, const QString &name, QRectF &rect) {
    const QDomElement element = FirstChild(parent, name);
    if (element.isNull())
        return false;
    // Edges move with the opposite edge kept, so a partial read leaves what older documents
    // expect; a complete read then sets the stored values exactly, which moving edges in
    // floating point would not.
    double left = 0, top = 0, width = 0, height = 0;
    const bool complete = ReadDouble(element, LeftText, [&](double v) { rect.setLeft(left = v); }) &&
                          ReadDouble(element, TopText, [&](double v) { rect.setTop(top = v); }) &&
                          ReadDouble(element, WidthText, [&](double v) { rect.setWidth(width = v); }) &&
                          ReadDouble(element, HeightText, [&](double v) { rect.setHeight(height = v); });
    if (complete)
        rect = QRectF(left, top, width, height);
    return complete;
}

bool DomUtils::WriteSize(QDomElement &parent, const QString &name, const QSizeF &size) {
    QDomElement element = WriteSetup(parent, name);
    if (element.isNull())
        return false;
    element.setAttribute(WidthText, size.width());
    element.setAttribute(HeightText, size.height());
    return true;
}

bool DomUtils::ReadSize(const QDomElement &parent, const QString &name, QSizeF &size) {
    const QDomElement element = FirstChild(parent, name);
    if (element.isNull())
        return false;
    return ReadDouble(element, WidthText, [&size](double v) { size.setWidth(v); }) &&
           ReadDouble(element, HeightText, [&size](double v) { size.setHeight(v); });
}

bool DomUtils::WritePoint(QDomElement &parent, const QString &name, const QPointF &point) {
    QDomElement element = WriteSetup(parent, name);
    if (element.isNull())
        return false;
    element.setAttribute(XText, point.x());
    element.setAttribute(YText, point.y());
    return true;
}

bool DomUtils::ReadPoint(const QDomElement &parent, const QString &name, QPointF &point) {
    const QDomElement element = FirstChild(parent, name);
    if (element.isNull())
        return false;
    return ReadDouble(element, XText, [&point](double v) { point.setX(v); }) &&
           ReadDouble(element, YText, [&point](double v) { point.setY(v); });
}

bool DomUtils::ReadCheckListWithStateType(const QDomElement &parent, const QString &name,
                                          ZCheckListWithStateType &list) {
    const QDomElement element = FirstChild(parent, name);
    if (element.isNull())
        return false;
    // "NumberOfNames" is not needed: the items are counted as they are read.
    list.mEnabled = element.attribute(EnabledText).toInt(nullptr, 10) != 0;
    const QString itemTag = QStringLiteral("CheckedItem");
    for (QDomElement item = element.firstChildElement(itemTag); !item.isNull();
         item = item.nextSiblingElement(itemTag)) {
        const int index = item.attribute(IndexText).toInt(nullptr, 10);
        list.mStates.insert(index, item.attribute(QStringLiteral("IsChecked")).toInt(nullptr, 10) != 0);
        list.mNames.append(item.attribute(NameText));
    }
    return true;
}

bool DomUtils::WriteBool(QDomElement &element, const QString &name, bool value) {
    if (element.isNull() || name.isEmpty())
        return false;
    element.setAttribute(name, value ? TrueText : FalseText);
    return true;
}

bool DomUtils::ReadBool(const QDomElement &element, const QString &name, bool &value) {
    if (element.isNull() || name.isEmpty())
        return false;
    const QString text = element.attribute(name, QString());
    if (text.isEmpty())
        return false;
    value = text == TrueText || text == QLatin1String("1");
    return true;
}
