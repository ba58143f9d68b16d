/*
 * Turns MathML text into a tree of layout nodes and writes such a tree back as text. setContent()
 * checks size and nesting on the raw text, lets QDomDocument parse it, and converts the DOM
 * recursively with domToMml(), where createNode() checks attributes and insertChild() checks
 * parentage. Only a complete tree becomes the root and is laid out; after a failure the document
 * is empty. toString() walks the tree the other way and leaves out the rows that reading added by
 * itself.
 */
#include "gui/foundation/mathml/MmlDocument.h"

#include "gui/foundation/mathml/MmlElementTable.h"
#include "gui/foundation/mathml/MmlLayoutNodes.h"
#include "gui/foundation/mathml/MmlNode.h"
#include "gui/foundation/mathml/MmlTableNodes.h"
#include "gui/foundation/mathml/MmlTokenNodes.h"

#include <QDomDocument>
#include <QDomNamedNodeMap>
#include <QXmlStreamWriter>

namespace {

constexpr int kPreludeLines = 15;

const char kMathMLNamespace[] = "http://www.w3.org/1998/Math/MathML";
const char kOfficeMathNamespace[] = "http://schemas.openxmlformats.org/officeDocument/2006/math";

// Declares the named entities the engine knows, so that the parser resolves them.
QString Prelude() {
    QString prelude = QStringLiteral("<?xml version=\"2.0\"?>\n<!DOCTYPE math [\n");
    int count = 0;
    const MmlEntityRow *entities = mmlEntityTable(&count);
    for (int i = 0; i < count; ++i) {
        prelude += QStringLiteral("\t<!ENTITY %1 \"%2\">\n")
                       .arg(QLatin1String(entities[i].name), QLatin1String(entities[i].value));
    }
    prelude += QStringLiteral("]>\n");
    return prelude;
}

// Gives -1 when the text is not found, which the scan takes as markup that runs to the end of the
// text.
int IndexOf(const QString &text, const char *what, int from) {
    return text.indexOf(QLatin1String(what), from);
}

struct MarkupScan {
    int deepest = 0;       // the deepest nesting of elements
    bool content = false;  // an element, or characters other than white space outside markup
};

// Looks at the half-open range from..to, so an empty range has no content.
bool HasContent(const QString &text, int from, int to) {
    for (int i = from; i < to; ++i) {
        if (!text.at(i).isSpace())
            return true;
    }
    return false;
}

// Scans the tags of the text without building anything; stops once the nesting passes limit.
// Text that is not well formed gets some result; the parser reports its real fault afterwards.
MarkupScan ScanMarkup(const QString &text, int limit) {
    // For <a><b/></a>, the first tag raises the depth to 1, the empty one leaves it alone and the
    // closing one returns it to 0, so deepest is 1.
    MarkupScan scan;
    const int n = text.size();
    int depth = 0;
    int i = 0;
    while (i < n) {
        const int lt = text.indexOf(QLatin1Char('<'), i);
        if (HasContent(text, i, lt < 0 ? n : lt))
            scan.content = true;
        if (lt < 0 || lt + 1 >= n)
            break;
        int end = -1;
        // Comments and CDATA sections are recognised before tags, since a "<" or ">" inside them
        // is not markup. The search starts after the opening mark, and an unclosed one ends the
        // scan.
        if (text.midRef(lt, 4) == QLatin1String("<!--")) {
            end = IndexOf(text, "-->", lt + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        if (text.midRef(lt, 9) == QLatin1String("<![CDATA[")) {
            // A CDATA section counts as content even when it is empty or holds white space.
            scan.content = true;
            end = IndexOf(text, "]]>", lt + 9);
            i = end < 0 ? n : end + 3;
            continue;
        }
        const QChar next = text.at(lt + 1);
        if (next == QLatin1Char('?')) {
            end = IndexOf(text, "?>", lt + 2);
            i = end < 0 ? n : end + 2;
            continue;
        }
        if (next == QLatin1Char('!') || next == QLatin1Char('/')) {
            // The guard keeps surplus closing tags from driving the depth below zero, which would
            // hide the same number of levels opened later.
            if (next == QLatin1Char('/') && depth > 0)
                --depth;
            end = text.indexOf(QLatin1Char('>'), lt + 2);
            i = end < 0 ? n : end + 1;
            continue;
        }
        // Looks for the ">" that ends the tag while skipping quoted attribute values: in <mo
        // a=">"> the first ">" is part of a value. A null quote means the position is outside
        // quotes.
        int j = lt + 1;
        QChar quote;
        for (; j < n; ++j) {
            const QChar c = text.at(j);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('>')) {
                break;
            }
        }
        scan.content = true;
        // A tag that never closes is treated as an opening tag.
        const bool empty = j < n && text.at(j - 1) == QLatin1Char('/');
        if (!empty) {
            scan.deepest = qMax(scan.deepest, ++depth);
            // One level past the limit is enough for the caller to refuse, so the rest is not
            // scanned: with a limit of 256 this returns 257.
            if (scan.deepest > limit)
                return scan;
        }
        i = j + 1;
    }
    return scan;
}

// Tells whether a node has no element of its own in the output, so that its children are written
// straight into the parent's element.
bool IsTransparent(const MmlNode *node) {
    switch (node->nodeType()) {
    case Mml::MrowNode:
        // An implicit row was added while reading and will be added again on the next read;
        // writing it would turn it into an explicit mrow.
        return static_cast<const MmlMrowNode *>(node)->isImplicit();
    case Mml::UnknownNode:
        return true;
    case Mml::MfencedNode: {
        // Its fences and arguments go in its place inside a row; elsewhere they would change
        // the parent's number of arguments, so they keep a row of their own.
        const MmlNode *up = node->parent();
        return !up || up->nodeType() == Mml::MrowNode || up->nodeType() == Mml::UnknownNode;
    }
    default:
        return false;
    }
}

// Writes the children of a node in order; texts as characters inside their element.
// lastWasText carries across transparent nodes so that two text nodes in a row stay two.
void WriteChildren(QXmlStreamWriter &writer, const MmlNode *node, bool *lastWasText) {
    for (const MmlNode *child = node->firstChild(); child; child = child->nextSibling()) {
        if (child->nodeType() == Mml::TextNode) {
            // A parser would join two adjacent runs of characters into one text; the empty comment
            // keeps them apart.
            if (*lastWasText)
                writer.writeComment(QString());
            const QString text = static_cast<const MmlTextNode *>(child)->text();
            // An empty text node came from an invisible operator character; writing one keeps
            // the node when the text is read again.
            writer.writeCharacters(text.isEmpty() ? QString(QChar(0x2062)) : text);
            *lastWasText = true;
            continue;
        }
        if (IsTransparent(child)) {
            // The flag is passed on, not restarted, because these children sit directly beside the
            // ones already written.
            WriteChildren(writer, child, lastWasText);
            continue;
        }
        *lastWasText = false;
        // This opens the element and leaves it open for the children; the end tag is written
        // below. The flag is cleared on both sides, as a tag already separates the texts.
        MmlNodeTypeToDom(writer, child);
        WriteChildren(writer, child, lastWasText);
        writer.writeEndElement();
        *lastWasText = false;
    }
}

}  // namespace

void MmlNodeTypeToDom(QXmlStreamWriter &writer, const MmlNode *node) {
    // An mfenced kept whole is written as the row it was expanded to: its open, close and
    // separators are operators in the tree.
    if (node->nodeType() == Mml::MfencedNode) {
        writer.writeStartElement(QStringLiteral("mml:mrow"));
        return;
    }
    // The rule is used without a null check, so the node's type must have a row in the element
    // table. WriteChildren() handles text and unknown nodes before it gets here.
    const MmlElementRule *rule = mmlFindElementRule(node->nodeType());
    writer.writeStartElement(QStringLiteral("mml:") + QLatin1String(rule->tag));
    const MmlAttributeMap &attributes = node->attributes();
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
        writer.writeAttribute(it.key(), it.value());
}

MmlDocument::MmlDocument() {
    mFontNames[QtMmlWidget::NormalFont] = QStringLiteral("Century Schoolbook L");
    mFontNames[QtMmlWidget::FrakturFont] = QStringLiteral("Fraktur");
    mFontNames[QtMmlWidget::SansSerifFont] = QStringLiteral("Luxi Sans");
    mFontNames[QtMmlWidget::ScriptFont] = QStringLiteral("Urw Chancery L");
    mFontNames[QtMmlWidget::MonospaceFont] = QStringLiteral("Luxi Mono");
    mFontNames[QtMmlWidget::DoublestruckFont] = QStringLiteral("Doublestruck");
}

MmlDocument::~MmlDocument() { clear(); }

void MmlDocument::clear() {
    // The pointer is reset at once, because insertChild() takes a non-null root as a tree to
    // append to, and the destructor calls clear() again.
    delete mRootNode;
    mRootNode = nullptr;
}

QString MmlDocument::fontName(QtMmlWidget::MmlFont type) const {
    // The switch admits only the listed values as an index into the array; any other value gives a
    // null string.
    switch (type) {
    case QtMmlWidget::NormalFont:
    case QtMmlWidget::FrakturFont:
    case QtMmlWidget::SansSerifFont:
    case QtMmlWidget::ScriptFont:
    case QtMmlWidget::MonospaceFont:
    case QtMmlWidget::DoublestruckFont:
        return mFontNames[type];
    }
    return QString();
}

bool MmlDocument::setContent(const QString &text, QString *errorMsg, int *errorLine, int *errorColumn) {
    // The old tree goes first, so a refused or faulty text leaves no formula behind, not the
    // previous one.
    clear();
    // Empty text succeeds with no tree and leaves the error outputs untouched. Text made up of
    // white space is different: it is refused below as an empty document.
    if (text.isEmpty())
        return true;

    // Refusals concern the text as a whole, so line and column are set to -1. Each output pointer
    // may be null.
    const auto refuse = [&](const QString &message) {
        if (errorMsg)
            *errorMsg = message;
        if (errorLine)
            *errorLine = -1;
        if (errorColumn)
            *errorColumn = -1;
        return false;
    };
    // The parser, the tree builder, layout and painting all recurse along the tree.
    if (text.size() > MmlLimits::MaxTextLength)
        return refuse(QStringLiteral("document too large: %1 characters, at most %2 are read")
                          .arg(text.size())
                          .arg(MmlLimits::MaxTextLength));
    // This has to run before the parser, which would already recurse through the excessive
    // nesting.
    const MarkupScan scan = ScanMarkup(text, MmlLimits::MaxDepth);
    if (scan.deepest > MmlLimits::MaxDepth)
        return refuse(QStringLiteral("document nested too deeply: more than %1 elements").arg(MmlLimits::MaxDepth));
    // Only comments and processing instructions: the parser would miss a root element; the
    // text simply holds no formula.
    if (!scan.content)
        return refuse(QStringLiteral("empty document"));

    QDomDocument dom;
    QString message;
    int line = 0;
    int column = 0;
    // Namespace processing is off, so node and attribute names keep their prefixes as written.
    if (!dom.setContent(Prelude() + text, false, &message, &line, &column)) {
        if (errorMsg)
            *errorMsg = message;
        if (errorLine)
            *errorLine = line - kPreludeLines;
        if (errorColumn)
            *errorColumn = column;
        return false;
    }
    // From here on the text is well formed, and errors found while building the tree carry a
    // message but no position.
    if (errorLine)
        *errorLine = -1;
    if (errorColumn)
        *errorColumn = -1;

    bool ok = false;
    MmlNode *root = domToMml(dom, &ok, errorMsg);
    if (!ok)
        return false;
    // Success with a null root means that the conversion ignored the document node.
    if (!root) {
        if (errorMsg)
            *errorMsg = QStringLiteral("empty document");
        return false;
    }
    // The root was cleared above, so this makes the new tree the root. Layout comes after the
    // whole tree is in place, and stretching after layout.
    insertChild(nullptr, root, nullptr);
    mRootNode->layout();
    mRootNode->stretch();
    return true;
}

// Converts a DOM node and its descendants. There are three outcomes: a node with ok true, null
// with ok true for a DOM node to be ignored, and null with ok false for an error. Callers must
// therefore test ok, not the pointer. A returned node belongs to the caller until it is inserted.
MmlNode *MmlDocument::domToMml(const QDomNode &domNode, bool *ok, QString *errorMsg) {
    const NodeType type = domToMmlNodeType(domNode);
    if (type == NoNode) {
        *ok = true;
        return nullptr;
    }

    MmlAttributeMap attributes;
    const QDomNamedNodeMap domAttributes = domNode.attributes();
    for (int i = 0; i < domAttributes.count(); ++i) {
        const QDomNode attribute = domAttributes.item(i);
        attributes[attribute.nodeName()] = attribute.nodeValue();
    }
    const QString value = type == TextNode ? domNode.nodeValue() : QString();

    MmlNode *node = createNode(type, attributes, value, errorMsg);
    if (!node) {
        *ok = false;
        return nullptr;
    }

    // An absent attribute means a comma between arguments, while an explicitly empty one means no
    // separators.
    QString separators;
    if (type == MfencedNode)
        separators = node->explicitAttribute(QStringLiteral("separators"), QStringLiteral(","));

    const MmlElementRule *rule = mmlFindElementRule(type);
    const QDomNodeList domChildren = domNode.childNodes();
    const int childCount = domChildren.count();

    switch (rule->childRule) {
    case MmlElementRule::ChildIgnore:
        break;
    case MmlElementRule::ImplicitMrow:
        if (childCount > 0) {
            MmlNode *row = createImplicitMrowNode(domNode, ok, errorMsg);
            if (!*ok) {
                delete node;
                return nullptr;
            }
            // The row may be null here when the only child was ignored; insertChild() accepts
            // that. After a refusal the row is not linked to the node, so both are deleted.
            if (!insertChild(node, row, errorMsg)) {
                delete node;
                delete row;
                *ok = false;
                return nullptr;
            }
        }
        break;
    default:
        // A non-negative rule is an exact number of arguments: with a rule of 2, an element with
        // three DOM children is refused before any of them is converted.
        if (rule->childRule >= 0 && childCount != rule->childRule) {
            if (errorMsg) {
                *errorMsg = QStringLiteral("element %1 requires exactly %2 arguments, got %3")
                                .arg(QLatin1String(rule->tag))
                                .arg(rule->childRule)
                                .arg(childCount);
            }
            delete node;
            *ok = false;
            return nullptr;
        }
        // The fences become ordinary operator children, the opening one before the first argument
        // and the closing one after the last. An empty open or close attribute still inserts an
        // operator, with empty text.
        if (type == MfencedNode)
            insertOperator(node, node->explicitAttribute(QStringLiteral("open"), QStringLiteral("(")));
        for (int i = 0; i < childCount; ++i) {
            MmlNode *child = domToMml(domChildren.item(i), ok, errorMsg);
            if (!*ok) {
                delete node;
                return nullptr;
            }
            // An ignored child adds no node, and inside an mfenced it adds no separator either.
            if (!child)
                continue;
            // Text inserted by this branch is marked, as is the text of insertOperator(); text
            // that goes through an implicit row is not.
            if (child->nodeType() == TextNode)
                static_cast<MmlTextNode *>(child)->setTokenChild(true);

            bool inserted = false;
            if (type == MtableNode && child->nodeType() != MtrNode) {
                // A loose child goes into a new row, and into a new cell there unless it is one,
                // so that a table holds rows and a row cells.
                MmlNode *row = createNode(MtrNode, MmlAttributeMap(), QString(), nullptr);
                insertChild(node, row, nullptr);
                MmlNode *holder = row;
                if (child->nodeType() != MtdNode) {
                    holder = createNode(MtdNode, MmlAttributeMap(), QString(), nullptr);
                    insertChild(row, holder, nullptr);
                }
                inserted = insertChild(holder, child, errorMsg);
            } else if (type == MtrNode && child->nodeType() != MtdNode) {
                MmlNode *cell = createNode(MtdNode, MmlAttributeMap(), QString(), nullptr);
                insertChild(node, cell, nullptr);
                inserted = insertChild(cell, child, errorMsg);
            } else {
                inserted = insertChild(node, child, errorMsg);
            }
            if (!inserted) {
                // A refused child was not linked, so deleting the node does not reach it and it
                // needs its own delete.
                delete node;
                delete child;
                *ok = false;
                return nullptr;
            }
            // Separator i follows argument i, and the last one repeats when they run out. With
            // ";," and four arguments a to d, the indexes 0, 1 and 2 give a ; b , c , d, and
            // nothing follows d.
            if (type == MfencedNode && i + 1 < childCount && !separators.isEmpty()) {
                const QChar separator = i < separators.size() ? separators.at(i) : separators.at(separators.size() - 1);
                insertOperator(node, QString(separator));
            }
        }
        if (type == MfencedNode)
            insertOperator(node, node->explicitAttribute(QStringLiteral("close"), QStringLiteral(")")));
        break;
    }

    *ok = true;
    return node;
}

MmlNode *MmlDocument::createNode(NodeType type, const MmlAttributeMap &attributes, const QString &value,
                                 QString *errorMsg) {
    // Makes a detached node, or returns null for a type without a rule or for an attribute the
    // rule forbids. Only the second case sets a message. The value is used for text nodes alone.
    const MmlElementRule *rule = mmlFindElementRule(type);
    if (!rule)
        return nullptr;
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        const QString &name = it.key();
        // Names with a colon, such as a namespace declaration or a prefixed attribute, pass
        // unchecked but stay in the map.
        if (!name.contains(QLatin1Char(':')) && !mmlRuleAllowsAttribute(*rule, name)) {
            if (errorMsg)
                *errorMsg = QStringLiteral("illegal attribute %1 in %2").arg(name, QLatin1String(rule->typeName));
            return nullptr;
        }
    }

    switch (type) {
    case MiNode: return new MmlMiNode(this, attributes);
    case MnNode: return new MmlMnNode(this, attributes);
    case MfracNode: return new MmlMfracNode(this, attributes);
    case MrowNode: return new MmlMrowNode(this, attributes);
    case MsqrtNode: return new MmlMsqrtNode(this, attributes);
    case MrootNode: return new MmlMrootNode(this, attributes);
    case MsupNode: return new MmlMsupNode(this, attributes);
    case MsubNode: return new MmlMsubNode(this, attributes);
    case MsubsupNode: return new MmlMsubsupNode(this, attributes);
    case MoNode: return new MmlMoNode(this, attributes);
    case MstyleNode: return new MmlMstyleNode(this, attributes);
    case TextNode: return new MmlTextNode(value, this);
    case MphantomNode: return new MmlMphantomNode(this, attributes);
    case MfencedNode: return new MmlMfencedNode(this, attributes);
    case MtableNode: return new MmlMtableNode(this, attributes);
    case MtrNode: return new MmlMtrNode(this, attributes);
    case MtdNode: return new MmlMtdNode(this, attributes);
    case MoverNode: return new MmlMoverNode(this, attributes);
    case MunderNode: return new MmlMunderNode(this, attributes);
    case MunderoverNode: return new MmlMunderoverNode(this, attributes);
    case MerrorNode: return new MmlMerrorNode(this, attributes);
    case MtextNode: return new MmlMtextNode(this, attributes);
    case MpaddedNode: return new MmlMpaddedNode(this, attributes);
    case MspaceNode: return new MmlMspaceNode(this, attributes);
    case MalignMarkNode: return new MmlMalignMarkNode(this);
    case UnknownNode: return new MmlUnknownNode(this, attributes);
    // These two values stand for no element. Listing them in place of a default lets a compiler
    // warn when a new node type has no case.
    case NoNode:
    case NodeTypeCount:
        break;
    }
    return nullptr;
}

// Links a detached child under the parent, or at the top level when the parent is null. A null
// child counts as success, so ignored DOM nodes need no special case. When this returns false
// nothing has been linked, and the child is still the caller's to delete.
bool MmlDocument::insertChild(MmlNode *parent, MmlNode *child, QString *errorMsg) {
    if (!child)
        return true;
    Q_ASSERT(!child->parent() && !child->nextSibling() && !child->previousSibling());
    if (parent) {
        // The child rules apply only between known types; an unknown node may hold anything and
        // stand anywhere.
        if (parent->nodeType() != UnknownNode && child->nodeType() != UnknownNode) {
            const MmlElementRule *parentRule = mmlFindElementRule(parent->nodeType());
            const char *childName = mmlNodeTypeName(child->nodeType());
            if (!mmlRuleAllowsChild(*parentRule, childName)) {
                if (errorMsg) {
                    *errorMsg = QStringLiteral("illegal child %1 for parent %2")
                                    .arg(QLatin1String(childName), QLatin1String(parentRule->typeName));
                }
                return false;
            }
        }
        parent->appendChild(child);
        return true;
    }
    // A further node at the top level becomes a sibling of the root; setContent() inserts just
    // one.
    if (mRootNode)
        mRootNode->appendSibling(child);
    else
        mRootNode = child;
    return true;
}

// Adds an mo element holding the text, as if the source had contained it. The inner calls get no
// message pointer and their results are not checked, so the element table must allow text in an mo
// and an mo in the parent.
void MmlDocument::insertOperator(MmlNode *parent, const QString &text) {
    auto *textNode = new MmlTextNode(text, this);
    textNode->setTokenChild(true);
    MmlNode *mo = createNode(MoNode, MmlAttributeMap(), QString(), nullptr);
    insertChild(mo, textNode, nullptr);
    insertChild(parent, mo, nullptr);
}

MmlNode *MmlDocument::createImplicitMrowNode(const QDomNode &domNode, bool *ok, QString *errorMsg) {
    const QDomNodeList domChildren = domNode.childNodes();
    const int childCount = domChildren.count();
    if (childCount == 0) {
        *ok = true;
        return nullptr;
    }
    // A single child stands for itself without a row: x alone comes back as x, while x and y come
    // back together in a row.
    if (childCount == 1)
        return domToMml(domChildren.item(0), ok, errorMsg);

    auto *row = static_cast<MmlMrowNode *>(createNode(MrowNode, MmlAttributeMap(), QString(), nullptr));
    // The mark is what lets IsTransparent() leave this row out when the tree is written.
    row->setImplicit(true);
    for (int i = 0; i < childCount; ++i) {
        MmlNode *child = domToMml(domChildren.item(i), ok, errorMsg);
        if (!*ok) {
            delete row;
            return nullptr;
        }
        // As in domToMml(), a refused child is not yet part of the row, so it is deleted
        // separately.
        if (!insertChild(row, child, errorMsg)) {
            delete row;
            delete child;
            *ok = false;
            return nullptr;
        }
    }
    *ok = true;
    return row;
}

QString MmlDocument::toString() const {
    if (!mRootNode)
        return QString();
    QString result;
    QXmlStreamWriter writer(&result);
    // Indentation would add white space between elements that the tree does not contain.
    writer.setAutoFormatting(false);
    writer.writeStartElement(QStringLiteral("mml:math"));
    writer.writeAttribute(QStringLiteral("xmlns:mml"), QLatin1String(kMathMLNamespace));
    writer.writeAttribute(QStringLiteral("xmlns:m"), QLatin1String(kOfficeMathNamespace));
    // The root node itself is not written; the mml:math element takes its place, and the root's
    // children go directly inside it.
    _toString(writer, mRootNode);
    writer.writeEndElement();
    return result;
}

void MmlDocument::_toString(QXmlStreamWriter &writer, const MmlNode *node) const {
    if (!node || node->nodeType() == TextNode)
        return;
    // The flag starts out false, because nothing but the opening tag precedes the first child.
    bool lastWasText = false;
    WriteChildren(writer, node, &lastWasText);
}
