#pragma once

#include <QColor>
#include <QDomElement>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// Readers for the values of the graph tools' saved elements. A ".pr" may come from anywhere, so a
// number that is not finite counts as unreadable, colour components and opacities are clamped to
// 0..255, and negative sizes are ignored. Within a point, size, rectangle or colour element,
// reading stops after the first unreadable component, which becomes 0. GUI thread.
namespace ZToolDom {

// Finite double of an attribute; false (value 0) when absent, unparsable or not finite.
bool ReadFiniteDouble(const QDomElement &element, const QString &name, double &value);
// Integer of an attribute; 0 when absent or unreadable.
int ReadInt(const QDomElement &element, const QString &name);
// ReadInt clamped to 0..255.
int ReadByte(const QDomElement &element, const QString &name);

// From the first child element "name"; a missing element leaves the value and returns false.
bool ReadPoint(const QDomElement &parent, const QString &name, QPointF &point);
// As ReadPoint; a negative width or height leaves the whole size unchanged.
bool ReadSize(const QDomElement &parent, const QString &name, QSizeF &size);
// As ReadPoint; a negative width or height leaves the whole rectangle unchanged.
bool ReadRect(const QDomElement &parent, const QString &name, QRectF &rect);
// Components "R", "G", "B", "A" in that order, each clamped to 0..255.
bool ReadColor(const QDomElement &parent, const QString &name, QColor &color);

} // namespace ZToolDom
