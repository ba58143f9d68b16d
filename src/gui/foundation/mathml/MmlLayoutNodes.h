#pragma once
#include "gui/foundation/mathml/MmlNode.h"

// The schemata. Those without rules of their own lay their children out as a row with one pixel
// between neighbours (the base class).

class MmlMrowNode final : public MmlNode {
public:
    MmlMrowNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlNode(MrowNode, document, attributes) {}
    // True for a row the tree builder made to hold several children of an element that takes one.
    bool isImplicit() const { return mImplicit; }
    void setImplicit(bool implicit) { mImplicit = implicit; }

private:
    bool mImplicit = false;
};

class MmlMstyleNode final : public MmlNode {
public:
    MmlMstyleNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlNode(MstyleNode, document, attributes) {}
};

// Holds the fences, separators and arguments it was expanded to.
class MmlMfencedNode final : public MmlNode {
public:
    MmlMfencedNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlNode(MfencedNode, document, attributes) {}
};

class MmlMerrorNode final : public MmlNode {
public:
    MmlMerrorNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlNode(MerrorNode, document, attributes) {}
};

class MmlMspaceNode final : public MmlNode {
public:
    MmlMspaceNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlNode(MspaceNode, document, attributes) {}
};

// An element the table does not know ("math" among them); its children are laid out as a row.
class MmlUnknownNode final : public MmlNode {
public:
    MmlUnknownNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlNode(UnknownNode, document, attributes) {}
};

class MmlMfracNode final : public MmlNode {
public:
    MmlMfracNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlNode(MfracNode, document, attributes) {}
    MmlNode *numerator() const { return firstChild(); }
    MmlNode *denominator() const;

protected:
    void layoutSymbol() override;
    void paintSymbol(QPainter *painter) const override;
    QRect symbolRect() const override;
};

// msqrt and mroot: the radical sign left of the base, the index (mroot) above its tail.
class MmlRootBaseNode : public MmlNode {
public:
    using MmlNode::MmlNode;
    MmlNode *base() const { return firstChild(); }
    MmlNode *index() const;
    int scriptlevel(const MmlNode *child = nullptr) const override;
    int tailWidth() const;

protected:
    void layoutSymbol() override;
    void paintSymbol(QPainter *painter) const override;
    QRect symbolRect() const override;
};

class MmlMsqrtNode final : public MmlRootBaseNode {
public:
    MmlMsqrtNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlRootBaseNode(MsqrtNode, document, attributes) {}
};

class MmlMrootNode final : public MmlRootBaseNode {
public:
    MmlMrootNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlRootBaseNode(MrootNode, document, attributes) {}
};

// msub and msup: the base ends left of x = 0, the script starts there.
class MmlSubsupBaseNode : public MmlNode {
public:
    using MmlNode::MmlNode;
    MmlNode *base() const { return firstChild(); }
    MmlNode *sscript() const;
    int scriptlevel(const MmlNode *child = nullptr) const override;
};

class MmlMsupNode final : public MmlSubsupBaseNode {
public:
    MmlMsupNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlSubsupBaseNode(MsupNode, document, attributes) {}

protected:
    void layoutSymbol() override;
};

class MmlMsubNode final : public MmlSubsupBaseNode {
public:
    MmlMsubNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlSubsupBaseNode(MsubNode, document, attributes) {}

protected:
    void layoutSymbol() override;
};

class MmlMsubsupNode final : public MmlNode {
public:
    MmlMsubsupNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlNode(MsubsupNode, document, attributes) {}
    MmlNode *base() const { return firstChild(); }
    MmlNode *subscript() const;
    MmlNode *superscript() const;
    int scriptlevel(const MmlNode *child = nullptr) const override;

protected:
    void layoutSymbol() override;
};

// munder, mover and munderover: scripts centred under and over the centred base.
class MmlUnderOverBaseNode : public MmlNode {
public:
    using MmlNode::MmlNode;
    MmlNode *base() const { return firstChild(); }
    int scriptlevel(const MmlNode *child = nullptr) const override;

protected:
    // Places the base and the given scripts (either may be null).
    void layoutScripts(MmlNode *under, MmlNode *over);
};

class MmlMoverNode final : public MmlUnderOverBaseNode {
public:
    MmlMoverNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlUnderOverBaseNode(MoverNode, document, attributes) {}

protected:
    void layoutSymbol() override;
};

class MmlMunderNode final : public MmlUnderOverBaseNode {
public:
    MmlMunderNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlUnderOverBaseNode(MunderNode, document, attributes) {}

protected:
    void layoutSymbol() override;
};

class MmlMunderoverNode final : public MmlUnderOverBaseNode {
public:
    MmlMunderoverNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlUnderOverBaseNode(MunderoverNode, document, attributes) {}

protected:
    void layoutSymbol() override;
};

// A box whose width, height, depth and left space may differ from its content's.
class MmlMpaddedNode final : public MmlNode {
public:
    MmlMpaddedNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlNode(MpaddedNode, document, attributes) {}
    // A padding value: [+|-]number[%][pseudo-unit], relative to base.
    int interpretSpacing(QString value, int base, bool *ok) const;
    using MmlNode::interpretSpacing;

protected:
    void layoutSymbol() override;
    QRect symbolRect() const override;

private:
    int paddingValue(const QString &name, int base) const;
};

// Takes its content's space and paints nothing.
class MmlMphantomNode final : public MmlNode {
public:
    MmlMphantomNode(MmlDocument *document, const MmlAttributeMap &attributes)
        : MmlNode(MphantomNode, document, attributes) {}
    void paint(QPainter *painter) override;
};
