/*
 * Holds the rules of the MathML elements as constant tables and answers questions about them by
 * linear scan. A DOM node is first turned into a node type through its tag; the type or the tag
 * then leads to a rule, and that rule is handed to the two tests that decide whether an attribute
 * or a child type is allowed. The returned rules and entities point into static arrays, so callers
 * must not free them. Nothing here changes at run time, so the calls need no set-up and no order.
 */
#include "gui/foundation/mathml/MmlElementTable.h"

#include <QDomNode>

#include <cstring>

namespace {

// The macros expand to bare literals separated by commas, so a list can splice in a whole group.
// They contain no terminator: an array built from them must end with its own nullptr, because that
// is where the scans below stop.
#define MML_COMMON "class", "style", "id", "xref", "actiontype"
#define MML_FONT \
    "fontsize", "fontweight", "fontstyle", "fontfamily", "color", "mathvariant", "mathsize", "mathcolor", \
        "mathbackground"
#define MML_OPERATOR \
    "form", "fence", "separator", "lspace", "rspace", "stretchy", "symmetric", "maxsize", "minsize", "largeop", \
        "movablelimits", "accent"

// Child lists hold type names, not tags: "MtrNode", never "mtr". The spelling must match the
// typeName column of kElementRules, since mmlRuleAllowsChild compares the characters.
const char *const kTokenChildren[] = {"TextNode", "MalignMarkNode", nullptr};
const char *const kTextChild[] = {"TextNode", nullptr};
const char *const kMtrChild[] = {"MtrNode", nullptr};
const char *const kMtdChild[] = {"MtdNode", nullptr};

const char *const kCommon[] = {MML_COMMON, nullptr};
const char *const kToken[] = {MML_COMMON, MML_FONT, nullptr};
const char *const kMfrac[] = {MML_COMMON, "bevelled", "numalign", "denomalign", "linethickness", nullptr};
const char *const kMrow[] = {MML_COMMON, "display", "mode", nullptr};
const char *const kMsup[] = {MML_COMMON, "superscriptshift", nullptr};
const char *const kMsub[] = {MML_COMMON, "subscriptshift", nullptr};
const char *const kMsubsup[] = {MML_COMMON, "subscriptshift", "superscriptshift", nullptr};
const char *const kMo[] = {MML_COMMON, MML_FONT, MML_OPERATOR, nullptr};
// Besides the common, font and operator groups, mstyle accepts attributes that belong to other
// elements, such as linethickness of mfrac and separators of mfenced. An attribute newly added to
// another element's list is not accepted on mstyle until it is added here as well.
const char *const kMstyle[] = {MML_COMMON, MML_FONT, MML_OPERATOR, "scriptlevel", "lquote", "rquote",
                               "linethickness", "displaystyle", "scriptsizemultiplier", "scriptminsize",
                               "background", "veryverythinmathspace", "verythinmathspace", "thinmathspace",
                               "mediummathspace", "thickmathspace", "verythickmathspace",
                               "veryverythickmathspace", "open", "close", "separators", "subscriptshift",
                               "superscriptshift", "accentunder", "tableinfo", "rowspan", "columnspan", "edge",
                               "selection", "bevelled", nullptr};
const char *const kMfenced[] = {MML_COMMON, "open", "close", "separators", nullptr};
const char *const kMtable[] = {MML_COMMON, "align", "rowalign", "columnalign", "groupalign", "alignmentscope",
                               "columnwidth", "width", "rowspacing", "columnspacing", "rowlines", "columnlines",
                               "frame", "framespacing", "equalrows", "equalcolumns", "displaystyle", "side",
                               "minlabelspacing", nullptr};
const char *const kMtr[] = {MML_COMMON, "rowalign", "columnalign", "groupalign", nullptr};
const char *const kMtd[] = {MML_COMMON, "rowspan", "columnspan", "rowalign", "columnalign", "groupalign", nullptr};
const char *const kMover[] = {MML_COMMON, "accent", nullptr};
const char *const kMunder[] = {MML_COMMON, "accentunder", nullptr};
const char *const kMunderover[] = {MML_COMMON, "accentunder", "accent", nullptr};
const char *const kMtext[] = {MML_COMMON, "width", "height", "depth", "linebreak", nullptr};
const char *const kMpadded[] = {MML_COMMON, "width", "height", "depth", "lspace", nullptr};

#undef MML_COMMON
#undef MML_FONT
#undef MML_OPERATOR

using S = MmlElementRule;

// Columns follow the field order of MmlElementRule. The two null pointers at the end of a row mean
// "no restriction", not "nothing allowed": malignmark takes any attribute, and it is its child
// count of 0 that keeps it empty. For mfrac, the 2 asks for exactly numerator and denominator,
// while mtext takes exactly one child, which must be text.
const MmlElementRule kElementRules[] = {
    {Mml::MiNode, "mi", "MiNode", S::ChildAny, kTokenChildren, kToken},
    {Mml::MnNode, "mn", "MnNode", S::ChildAny, kTokenChildren, kToken},
    {Mml::MfracNode, "mfrac", "MfracNode", 2, nullptr, kMfrac},
    {Mml::MrowNode, "mrow", "MrowNode", S::ChildAny, nullptr, kMrow},
    {Mml::MsqrtNode, "msqrt", "MsqrtNode", S::ImplicitMrow, nullptr, kCommon},
    {Mml::MrootNode, "mroot", "MrootNode", 2, nullptr, kCommon},
    {Mml::MsupNode, "msup", "MsupNode", 2, nullptr, kMsup},
    {Mml::MsubNode, "msub", "MsubNode", 2, nullptr, kMsub},
    {Mml::MsubsupNode, "msubsup", "MsubsupNode", 3, nullptr, kMsubsup},
    {Mml::MoNode, "mo", "MoNode", S::ChildAny, kTokenChildren, kMo},
    {Mml::MstyleNode, "mstyle", "MstyleNode", S::ImplicitMrow, nullptr, kMstyle},
    {Mml::TextNode, nullptr, "TextNode", S::ChildIgnore, nullptr, nullptr},
    {Mml::MphantomNode, "mphantom", "MphantomNode", S::ImplicitMrow, nullptr, kCommon},
    {Mml::MfencedNode, "mfenced", "MfencedNode", S::ChildAny, nullptr, kMfenced},
    {Mml::MtableNode, "mtable", "MtableNode", S::ChildAny, kMtrChild, kMtable},
    {Mml::MtrNode, "mtr", "MtrNode", S::ChildAny, kMtdChild, kMtr},
    {Mml::MtdNode, "mtd", "MtdNode", S::ImplicitMrow, nullptr, kMtd},
    {Mml::MoverNode, "mover", "MoverNode", 2, nullptr, kMover},
    {Mml::MunderNode, "munder", "MunderNode", 2, nullptr, kMunder},
    {Mml::MunderoverNode, "munderover", "MunderoverNode", 3, nullptr, kMunderover},
    {Mml::MerrorNode, "merror", "MerrorNode", S::ImplicitMrow, nullptr, kCommon},
    {Mml::MtextNode, "mtext", "MtextNode", 1, kTextChild, kMtext},
    {Mml::MpaddedNode, "mpadded", "MpaddedNode", S::ImplicitMrow, nullptr, kMpadded},
    {Mml::MspaceNode, "mspace", "MspaceNode", S::ImplicitMrow, nullptr, kMtext},
    {Mml::MalignMarkNode, "malignmark", "MalignMarkNode", 0, nullptr, nullptr},
    {Mml::UnknownNode, nullptr, "UnknownNode", S::ChildAny, nullptr, nullptr},
};

// Names are written without the ampersand and semicolon, values as complete character references.
const MmlEntityRow kEntities[] = {
    {"and", "&#x02227;"}, {"equiv", "&#x02261;"}, {"int", "&#x0222B;"},     {"le", "&#x02264;"},
    {"or", "&#x02228;"},  {"gt", "&#x0003E;"},    {"lt", "&#x0003C;"},      {"not", "&#x000AC;"},
    {"dd", "&#x02146;"},  {"GreaterEqual", "&#x02265;"}, {"NotEqual", "&#x02260;"}, {"Sqrt", "&#x0221A;"},
};

// Compares whole names, case included, so "Color" is not found in a list holding "color". The list
// itself must not be null; mmlRuleAllowsAttribute checks that before calling.
bool ListHolds(const char *const *list, const QString &name) {
    for (; *list; ++list) {
        if (name == QLatin1String(*list))
            return true;
    }
    return false;
}

}  // namespace

// Gives null for a type without a row, such as NoNode, so a caller that may hold one must test the
// result.
const MmlElementRule *mmlFindElementRule(Mml::NodeType type) {
    for (const MmlElementRule &rule : kElementRules) {
        if (rule.type == type)
            return &rule;
    }
    return nullptr;
}

// Rows without a tag are skipped, so text and unknown nodes cannot be reached by name. An unlisted
// tag gives null here, which domToMmlNodeType turns into UnknownNode.
const MmlElementRule *mmlFindElementRuleByTag(const QString &tag) {
    for (const MmlElementRule &rule : kElementRules) {
        if (rule.tag && tag == QLatin1String(rule.tag))
            return &rule;
    }
    return nullptr;
}

// A null list lets every name through. It has to be tested first, as ListHolds would dereference
// it.
bool mmlRuleAllowsAttribute(const MmlElementRule &rule, const QString &name) {
    return !rule.attributes || ListHolds(rule.attributes, name);
}

// Takes the child's type name, which must not be null once the rule has a list. With the mtable
// rule, "MtrNode" passes and "TextNode" fails.
bool mmlRuleAllowsChild(const MmlElementRule &rule, const char *childTypeName) {
    if (!rule.childTypes)
        return true;
    for (const char *const *type = rule.childTypes; *type; ++type) {
        // The characters are compared because equal literals from different places need not share
        // an address.
        if (std::strcmp(*type, childTypeName) == 0)
            return true;
    }
    return false;
}

// Writes the count, taken from the array's size, so adding a row needs no other change; count must
// not be null.
const MmlEntityRow *mmlEntityTable(int *count) {
    *count = static_cast<int>(sizeof(kEntities) / sizeof(kEntities[0]));
    return kEntities;
}

Mml::NodeType domToMmlNodeType(const QDomNode &node) {
    if (node.isDocument())
        return Mml::MrowNode;
    if (node.isText())  // CDATA sections too
        return Mml::TextNode;
    if (node.isElement()) {
        // The full node name is looked up, prefix included: "mi" gives MiNode, while "mml:mi" and
        // "math" match no row and become UnknownNode, whose rule accepts any children and
        // attributes.
        const MmlElementRule *rule = mmlFindElementRuleByTag(node.nodeName());
        return rule ? rule->type : Mml::UnknownNode;
    }
    return Mml::NoNode;
}
