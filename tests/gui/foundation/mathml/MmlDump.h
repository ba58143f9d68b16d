#pragma once

#include "gui/foundation/mathml/MmlNode.h"
#include "gui/foundation/mathml/MmlTokenNodes.h"

#include <QStringList>

// Text forms of a formula's tree for tests and the mmlview tool.
namespace MmlTest {

// The structure of a subtree: type names with their children in brackets, texts quoted.
// "MrowNode[MiNode[\"x\"]]"
inline QString Structure(const MmlNode *node) {
    if (node->nodeType() == Mml::TextNode)
        return QLatin1Char('"') + static_cast<const MmlTextNode *>(node)->text() + QLatin1Char('"');
    QString result = QLatin1String(mmlNodeTypeName(node->nodeType()));
    if (!node->firstChild())
        return result;
    QStringList children;
    for (const MmlNode *child = node->firstChild(); child; child = child->nextSibling())
        children << Structure(child);
    return result + QLatin1Char('[') + children.join(QLatin1Char(',')) + QLatin1Char(']');
}

// One line per node, indented two spaces per level: the node's own debug line.
inline QString Dump(const MmlNode *node, int level = 0) {
    QString result = QString(level * 2, QLatin1Char(' ')) + node->toStr() + QLatin1Char('\n');
    for (const MmlNode *child = node->firstChild(); child; child = child->nextSibling())
        result += Dump(child, level + 1);
    return result;
}

}  // namespace MmlTest
