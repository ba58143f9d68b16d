#pragma once
#include "gui/foundation/mathml/Mml.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>

class MmlDocument;
class QPainter;

// A node of a MathML tree: its attributes, its place among its parent's children and its
// geometry. Coordinates are integer pixels, x right, y down, y = 0 on the formula's axis. A node
// owns its children; the document owns the root. GUI thread only.
class MmlNode : public Mml {
public:
    MmlNode(NodeType type, MmlDocument *document, const MmlAttributeMap &attributes);
    virtual ~MmlNode();
    MmlNode(const MmlNode &) = delete;
    MmlNode &operator=(const MmlNode &) = delete;

    // A debug line: type name, address, own, parent and device rectangle, relative origin and
    // stretched flag.
    virtual QString toStr() const;
    virtual QRect deviceRect() const;
    virtual void setMyRect(const QRect &rect);
    // After the whole tree is laid out: stretchy operators take the size of their parent.
    virtual void stretch();
    virtual void layout();
    virtual void paint(QPainter *painter);

    // Style, from the node's own attributes, its mstyle ancestors and the document's base size.
    virtual QFont font() const;
    virtual QColor color() const;        // invalid: leave the pen alone
    virtual QColor background() const;   // invalid: fill nothing
    virtual int scriptlevel(const MmlNode *child = nullptr) const;

    NodeType nodeType() const { return mNodeType; }
    MmlDocument *document() const { return mDocument; }
    MmlNode *parent() const { return mParent; }
    MmlNode *firstChild() const { return mFirstChild; }
    MmlNode *nextSibling() const { return mNextSibling; }
    MmlNode *previousSibling() const { return mPreviousSibling; }
    MmlNode *lastSibling() const;
    MmlNode *firstSibling() const;
    bool isLastSibling() const { return mNextSibling == nullptr; }
    bool isFirstSibling() const { return mPreviousSibling == nullptr; }
    bool hasChildNodes() const { return mFirstChild != nullptr; }
    const MmlAttributeMap &attributes() const { return mAttributeMap; }

    QRect myRect() const { return mMyRect; }
    QRect parentRect() const;
    QPoint relOrigin() const { return mRelOrigin; }
    bool isStretched() const { return mStretched; }
    QPoint devicePoint(const QPoint &p) const;

    QString explicitAttribute(const QString &name, const QString &defaultValue = QString()) const;
    QString inheritAttributeFromMrow(const QString &name, const QString &defaultValue = QString()) const;

    int em() const;
    int ex() const;
    int interpretSpacing(const QString &value, bool *ok) const;

    // Puts the child's left edge at p.x and its origin at p.y; clears its stretched flag.
    void placeChild(MmlNode *child, const QPoint &p);
    void setRelOrigin(const QPoint &origin);
    void stretchTo(const QRect &rect);
    void updateMyRect();

    // The document links nodes while it builds the tree.
    void appendChild(MmlNode *child);
    void appendSibling(MmlNode *sibling);

protected:
    virtual void layoutSymbol();
    // Must leave the painter's state as it found it: paint() saves the whole state around
    // coloured nodes only.
    virtual void paintSymbol(QPainter *painter) const;
    virtual QRect symbolRect() const;
    // Where text of font() sits below the origin; kept with the font.
    int strikeOutPos() const;

private:
    QFont computeFont() const;
    QColor computeColor() const;
    QColor computeBackground() const;

    MmlAttributeMap mAttributeMap;
    bool mStretched = false;
    QRect mMyRect;
    QRect mParentRect;
    QPoint mRelOrigin;
    NodeType mNodeType;
    MmlDocument *mDocument;  // not owned
    MmlNode *mParent = nullptr;
    MmlNode *mFirstChild = nullptr;  // owned, with its following siblings
    MmlNode *mNextSibling = nullptr;
    MmlNode *mPreviousSibling = nullptr;
    // Style as painting asks for it at every node: font() walks every ancestor and measures the
    // font, the colours walk the ancestors again. They follow only from the tree, which layout()
    // always follows, so layout() clears them.
    mutable QFont mFont;
    mutable QColor mColor;
    mutable QColor mBackground;
    mutable int mStrikeOutPos = 0;
    mutable int mEm = 0;
    mutable int mEx = 0;
    mutable bool mHasFont = false;
    mutable bool mHasStrikeOutPos = false;
    mutable bool mHasEmEx = false; // lengths in em and ex are measured at every paint of a fraction
    mutable bool mHasColors = false;
};

// "[(left, top), widthxheight]"
QString mmlRectToStr(const QRect &rect);
// The type name of the element table ("MiNode"); "NoNode" for none.
const char *mmlNodeTypeName(Mml::NodeType type);
