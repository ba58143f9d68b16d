#pragma once
#include "gui/foundation/mathml/Mml.h"

class QDomNode;

// One row of the element table: what an element's node type is called, how many children it
// takes and which children and attributes it allows.
struct MmlElementRule {
    enum ChildRule { ChildAny = -1, ChildIgnore = -2, ImplicitMrow = -3 };

    Mml::NodeType type;
    const char *tag;        // null for text and unknown nodes
    const char *typeName;   // "MiNode", ...
    int childRule;          // a ChildRule, or the exact number of children
    const char *const *childTypes;  // type names, null-terminated; null: any child
    const char *const *attributes;  // names, null-terminated; null: any attribute
};

// One named entity the parser is told about besides the five of XML.
struct MmlEntityRow {
    const char *name;
    const char *value;  // numeric character references
};

const MmlElementRule *mmlFindElementRule(Mml::NodeType type);
const MmlElementRule *mmlFindElementRuleByTag(const QString &tag);
bool mmlRuleAllowsAttribute(const MmlElementRule &rule, const QString &name);
bool mmlRuleAllowsChild(const MmlElementRule &rule, const char *childTypeName);

// The entity table, in order; count entries.
const MmlEntityRow *mmlEntityTable(int *count);

// Document gives MrowNode, text TextNode, an element its tag's type (UnknownNode when none);
// comments, processing instructions and the rest NoNode.
Mml::NodeType domToMmlNodeType(const QDomNode &node);
