#pragma once
#include "gui/foundation/mathml/MmlNode.h"

struct MmlOperatorEntry;

// Character data of a token element or of an operator the tree builder added. Its origin, y = 0,
// lies on the strike-out line of its font, so text of any size sits centred on the axis.
class MmlTextNode final : public MmlNode {
public:
    MmlTextNode(const QString &text, MmlDocument *document);

    QString toStr() const override;
    QString text() const { return mText; }
    bool isTokenChild() const { return mTokenChild; }
    void setTokenChild(bool tokenChild) { mTokenChild = tokenChild; }

    // Font, colours and script level are the parent's.
    QFont font() const override;
    QColor color() const override;
    QColor background() const override;
    int scriptlevel(const MmlNode *child = nullptr) const override;

    // Leading and trailing white space removed (no-break and thin spaces kept); invisible
    // times, separator and function application alone become empty.
    static QString trimmed(const QString &text);

protected:
    void paintSymbol(QPainter *painter) const override;
    QRect symbolRect() const override;

private:
    QString mText;
    bool mTokenChild = false;
};

// mi, mn and mo: elements whose children are text (and alignment marks).
class MmlTokenNode : public MmlNode {
public:
    using MmlNode::MmlNode;
    // The texts of the text children, joined by single spaces.
    QString text() const;
};

class MmlMiNode final : public MmlTokenNode {
public:
    MmlMiNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlTokenNode(MiNode, document, attributes) {}
};

class MmlMnNode final : public MmlTokenNode {
public:
    MmlMnNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlTokenNode(MnNode, document, attributes) {}
};

// An operator: finds its entry in the operator dictionary at its first layout, takes the spaces
// around it from there and stretches to its parent after the tree is laid out.
class MmlMoNode final : public MmlTokenNode {
public:
    MmlMoNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlTokenNode(MoNode, document, attributes) {}

    QString toStr() const override;
    void stretch() override;
    virtual int lspace() const;
    virtual int rspace() const;
    virtual FormType form() const;
    QString dictionaryAttribute(const QString &name) const;
    const MmlOperatorEntry *operatorEntry() const { return mOperatorEntry; }

protected:
    void layoutSymbol() override;
    QRect symbolRect() const override;

private:
    int space(const QString &name) const;

    const MmlOperatorEntry *mOperatorEntry = nullptr;  // the dictionary's; null until laid out
};

class MmlMtextNode final : public MmlNode {
public:
    MmlMtextNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlNode(MtextNode, document, attributes) {}
};

class MmlMalignMarkNode final : public MmlNode {
public:
    explicit MmlMalignMarkNode(MmlDocument *document) : MmlNode(MalignMarkNode, document, MmlAttributeMap()) {}
};
