/*
 * Measures and paints the characters of token elements and gives operators their spacing and
 * stretching. A text node takes its font and colours from its parent, so the same text can measure
 * differently under another parent. An operator places its text in layoutSymbol and then looks up
 * its dictionary entry. symbolRect reads the spaces through that entry, and stretch, which runs
 * after layout, picks its direction from it. Until the entry is found, attributes come from the
 * default entry and stretch does nothing.
 */
#include "gui/foundation/mathml/MmlTokenNodes.h"

#include "gui/foundation/mathml/MmlLengths.h"
#include "gui/foundation/mathml/MmlOperatorDictionary.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

// White space as the regular expression class \s, less the no-break and the thin space.
bool IsTrimmedSpace(QChar c) {
    return c.isSpace() && c.unicode() != 0x00a0 && c.unicode() != 0x2009;
}

}  // namespace

MmlTextNode::MmlTextNode(const QString &text, MmlDocument *document)
    : MmlNode(TextNode, document, MmlAttributeMap()), mText(trimmed(text)) {}

// Two indices close in from both ends and inner spaces stay: " a b " gives begin 1 and end 4,
// hence "a b". In a blank text begin reaches end, which stops both loops before at() could leave
// the string.
QString MmlTextNode::trimmed(const QString &text) {
    int begin = 0;
    int end = text.size();
    while (begin < end && IsTrimmedSpace(text.at(begin)))
        ++begin;
    while (end > begin && IsTrimmedSpace(text.at(end - 1)))
        --end;
    QString result = text.mid(begin, end - begin);
    // Compared after trimming and as a whole, so an invisible operator with blanks around it is
    // cleared too, while one inside a longer text stays.
    if (result == QChar(0x2062) || result == QChar(0x2063) || result == QChar(0x2061))
        result.clear();
    return result;
}

QString MmlTextNode::toStr() const {
    return MmlNode::toStr() + QStringLiteral(", text=\"") + mText + QLatin1Char('"');
}

QFont MmlTextNode::font() const { return parent() ? parent()->font() : MmlNode::font(); }

QColor MmlTextNode::color() const { return parent() ? parent()->color() : QColor(); }

QColor MmlTextNode::background() const { return parent() ? parent()->background() : QColor(); }

int MmlTextNode::scriptlevel(const MmlNode *) const { return parent() ? parent()->scriptlevel(this) : 0; }

QRect MmlTextNode::symbolRect() const {
    const QFontMetrics metrics(font());
    // The rectangle is relative to the baseline, with negative y above it. Adding the strike-out
    // height moves y = 0 up to that line: with a height of 5, a top of -10 becomes -5. paintSymbol
    // draws its baseline at the same offset, so the two must change together.
    QRect rect = metrics.tightBoundingRect(mText);
    rect.translate(0, metrics.strikeOutPos());
    return rect;
}

// Puts back the font and direction itself: a saved and restored painter state, or setting a
// direction the painter already has, costs more than the text.
void MmlTextNode::paintSymbol(QPainter *painter) const {
    const QFont previousFont = painter->font();
    const Qt::LayoutDirection previousDirection = painter->layoutDirection();
    const bool redirect = mTokenChild && previousDirection != Qt::LeftToRight;
    painter->setFont(font());
    if (redirect)
        painter->setLayoutDirection(Qt::LeftToRight);
    painter->drawText(QPoint(0, strikeOutPos()), mText);
    if (redirect)
        painter->setLayoutDirection(previousDirection);
    painter->setFont(previousFont);
}

QString MmlTokenNode::text() const {
    QString result;
    for (const MmlNode *child = firstChild(); child; child = child->nextSibling()) {
        if (child->nodeType() != TextNode)
            continue;
        // The space waits until there is something to separate, so an empty first text leaves no
        // leading space.
        if (!result.isEmpty())
            result += QLatin1Char(' ');
        result += static_cast<const MmlTextNode *>(child)->text();
    }
    return result;
}

QString MmlMoNode::toStr() const { return MmlNode::toStr() + QStringLiteral(" form=%1").arg(int(form())); }

// A valid "form" attribute wins; one that cannot be converted is logged and the position decides.
// The first of several siblings is prefix, the last postfix, and one in the middle or alone is
// infix.
Mml::FormType MmlMoNode::form() const {
    const QString value = inheritAttributeFromMrow(QStringLiteral("form"));
    if (!value.isNull()) {
        bool ok = false;
        const FormType f = interpretForm(value, &ok);
        if (ok)
            return f;
        qWarning("Could not convert %s to form", qPrintable(value));
    }
    const bool hasPrevious = previousSibling() != nullptr;
    const bool hasNext = nextSibling() != nullptr;
    if (!hasPrevious && hasNext)
        return PrefixForm;
    if (hasPrevious && !hasNext)
        return PostfixForm;
    return InfixForm;
}

void MmlMoNode::layoutSymbol() {
    MmlNode *child = firstChild();
    if (!child)
        return;
    placeChild(child, QPoint(0, 0));
    // Looked up once and kept, so later layouts use the entry for the text and form of the first
    // one, even if siblings have changed since.
    if (!mOperatorEntry)
        mOperatorEntry = mmlOperatorEntryForText(text(), form());
}

QString MmlMoNode::dictionaryAttribute(const QString &name) const {
    const QString value = inheritAttributeFromMrow(name);
    // Tests for null rather than empty, so a value that is present but empty still overrides the
    // dictionary.
    if (!value.isNull())
        return value;
    const MmlOperatorEntry &entry = mOperatorEntry ? *mOperatorEntry : mmlDefaultOperatorEntry();
    return entry.attribute(name);
}

// Spacing counts only beside a sibling in a row, a fenced group or an unknown element; elsewhere,
// and for a value that cannot be converted, it is 0.
int MmlMoNode::space(const QString &name) const {
    const MmlNode *up = parent();
    if (!up)
        return 0;
    const NodeType parentType = up->nodeType();
    if (parentType != MrowNode && parentType != MfencedNode && parentType != UnknownNode)
        return 0;
    if (!previousSibling() && !nextSibling())
        return 0;
    bool ok = false;
    const int pixels = interpretSpacing(dictionaryAttribute(name), &ok);
    return ok ? pixels : 0;
}

int MmlMoNode::lspace() const { return space(QStringLiteral("lspace")); }

int MmlMoNode::rspace() const { return space(QStringLiteral("rspace")); }

QRect MmlMoNode::symbolRect() const {
    const MmlNode *child = firstChild();
    if (!child)
        return QRect();
    const QRect c = child->myRect();
    const int left = lspace();
    // The box grows to the left of the origin while the text stays in place: width 10 with spaces
    // 4 and 3 gives left -4 and width 17. The sum is made in double so that it cannot overflow an
    // int before it is clamped.
    return QRect(-left, c.top(), mmlClampPixels(double(c.width()) + left + rspace()), c.height());
}

void MmlMoNode::stretch() {
    const MmlNode *up = parent();
    if (!up || !mOperatorEntry)
        return;
    const bool hasSibling = previousSibling() || nextSibling();
    // A horizontally stretching operator with siblings in a row keeps its own width; otherwise it
    // would be stretched to the width of the whole row, siblings included.
    if (mOperatorEntry->stretchDirection == StretchHorizontal && up->nodeType() == MrowNode && hasSibling)
        return;
    const QRect p = parentRect();
    const QRect q = up->myRect();
    // Only the stretched direction is taken from the parent. With p at (5, -3) sized 10 by 6 and q
    // at (0, -20) sized 80 by 40, a vertical stretch asks for (5, -20) sized 10 by 40.
    switch (mOperatorEntry->stretchDirection) {
    case StretchVertical:
        stretchTo(QRect(p.left(), q.top(), p.width(), q.height()));
        break;
    case StretchHorizontal:
        stretchTo(QRect(q.left(), p.top(), q.width(), p.height()));
        break;
    case StretchBoth:
        stretchTo(q);
        break;
    case StretchNone:
        break;
    }
}
