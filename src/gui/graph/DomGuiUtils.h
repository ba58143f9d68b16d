#pragma once

#include <QColor>
#include <QDomElement>
#include <QString>

// Colours in the graph's saved XML: an element with the attributes "R", "G", "B" and "A", each a
// decimal integer 0 to 255, written in that order. The only writer and reader of graph colours.
class DomGuiUtils {
public:
    static const QString RText;
    static const QString GText;
    static const QString BText;
    static const QString AText;

    // A new child element "name" of parent, appended last; the parent itself for an empty name.
    static QDomElement WriteSetup(QDomElement &parent, const QString &name);
    // False, writing nothing, when there is no element to write to.
    static bool WriteColor(QDomElement &parent, const QString &name, const QColor &color);
    // Reads the first child element "name". False, leaving the colour, without one or when a
    // component is a number outside 0..255; a component that is no number becomes 0 and ends the
    // read with false, the later components keeping their values.
    static bool ReadColor(const QDomElement &parent, const QString &name, QColor &color);
};
