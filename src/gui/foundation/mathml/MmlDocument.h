#pragma once
#include "gui/foundation/mathml/Mml.h"
#include "gui/foundation/mathml/QtMmlWidget.h"

#include <QString>

class MmlNode;
class QDomNode;
class QXmlStreamWriter;

// A MathML formula: parses MathML text into a tree of typed nodes checked against the element
// table, lays the tree out with Qt fonts and writes it back as MathML. Structural errors come
// back as a message with a false result; unreadable attribute values are logged and ignored.
// Owns the tree. GUI thread only: layout measures fonts and reads the screen's geometry.
class MmlDocument : public Mml {
public:
    MmlDocument();
    ~MmlDocument();
    MmlDocument(const MmlDocument &) = delete;
    MmlDocument &operator=(const MmlDocument &) = delete;

    void clear();
    // Replaces the content and lays it out. On failure the document is empty and the message,
    // line and column (those given) tell why; text over MmlLimits::MaxTextLength characters or
    // nested deeper than MmlLimits::MaxDepth elements is refused before it is parsed.
    bool setContent(const QString &text, QString *errorMsg = nullptr, int *errorLine = nullptr,
                    int *errorColumn = nullptr);
    // The tree as MathML: one "mml:math" element; empty for an empty document.
    QString toString() const;

    MmlNode *rootNode() const { return mRootNode; }
    QString fontName(QtMmlWidget::MmlFont type) const;
    int baseFontPixelSize() const { return mBaseFontPixelSize; }

    // Tree building, also used by the tests.
    MmlNode *domToMml(const QDomNode &domNode, bool *ok, QString *errorMsg);
    MmlNode *createNode(NodeType type, const MmlAttributeMap &attributes, const QString &value, QString *errorMsg);
    bool insertChild(MmlNode *parent, MmlNode *child, QString *errorMsg);
    void insertOperator(MmlNode *parent, const QString &text);
    MmlNode *createImplicitMrowNode(const QDomNode &domNode, bool *ok, QString *errorMsg);

private:
    void _toString(QXmlStreamWriter &writer, const MmlNode *node) const;

    MmlNode *mRootNode = nullptr;  // owned
    QString mFontNames[6];
    int mBaseFontPixelSize = 22;
};

// Opens the element of a node and writes its attributes in name order.
void MmlNodeTypeToDom(QXmlStreamWriter &writer, const MmlNode *node);
