/*
 * Positions the children of fractions, roots, scripts, under and over marks and padded boxes, and
 * draws the fraction bar and the radical. The layoutSymbol methods read the children's rectangles
 * and set their relative origins, so the children must have been measured before. The symbolRect
 * methods report the space a node claims for its own symbol or padding, and the paintSymbol
 * methods draw in the same coordinates, where y grows downwards. The scriptlevel overrides raise
 * the level of scripts and indices by one. Sums are formed as double before mmlClampPixels, so
 * extreme sizes do not overflow int on the way.
 */
#include "gui/foundation/mathml/MmlLayoutNodes.h"

#include "gui/foundation/mathml/MmlLengths.h"

#include <QDebug>
#include <QFontMetrics>
#include <QPainter>

namespace {

// Height of a rectangle as the layout counts it.
qint64 Height(const MmlNode *node) { return node ? node->myRect().height() : 0; }

// Counts from 0 and gives null when the node has too few children, which is why callers test the
// result before using it.
MmlNode *NthChild(const MmlNode *node, int n) {
    MmlNode *child = node->firstChild();
    for (int i = 0; child && i < n; ++i)
        child = child->nextSibling();
    return child;
}

// Relative origin that puts a child's horizontal centre at x = 0.
int CentredX(const MmlNode *child) {
    const QRect r = child->myRect();
    // The halving is an integer division: a child with left 0 and width 11 gets origin -5 and then
    // covers -5 to 5.
    return mmlClampPixels(-(double(r.left()) + r.width() / 2));
}

// Shared by measuring and painting, so the width reserved by tailWidth belongs to the sign that is
// drawn.
const QChar kRadicalSign(0x221a);

}  // namespace

MmlNode *MmlMfracNode::denominator() const { return NthChild(this, 1); }

void MmlMfracNode::layoutSymbol() {
    MmlNode *num = numerator();
    MmlNode *den = denominator();
    if (!num || !den)
        return;
    // The gap on either side of the bar is a tenth of both heights together, rounded down: heights
    // 20 and 15 give 3. A numerator whose bottom is 4 then gets origin -7 and ends at -3; a
    // denominator whose top is -12 gets origin 15 and starts at 3.
    const int s = static_cast<int>(0.1 * double(Height(num) + Height(den)));
    const QRect n = num->myRect();
    const QRect d = den->myRect();
    num->setRelOrigin(QPoint(CentredX(num), mmlClampPixels(-(double(n.bottom()) + s))));
    den->setRelOrigin(QPoint(CentredX(den), mmlClampPixels(double(s) - d.top())));
}

QRect MmlMfracNode::symbolRect() const {
    const MmlNode *num = numerator();
    const MmlNode *den = denominator();
    if (!num || !den)
        return QRect();
    // The bar is 4 pixels wider than the wider part: widths 20 and 31 give 35, running from -17 to
    // 17. The rectangle is one pixel high whatever the line thickness is.
    const int width = qMax(num->myRect().width(), den->myRect().width()) + 4;
    return QRect(-(width / 2), 0, width, 1);
}

void MmlMfracNode::paintSymbol(QPainter *painter) const {
    const QString thickness = inheritAttributeFromMrow(QStringLiteral("linethickness"), QStringLiteral("1"));
    // A number of zeros ("0", "0px", "00.0") draws no bar.
    if (!thickness.isEmpty() && thickness.at(0).isDigit()) {
        // Zero needs its own test because a QPen of width 0 still draws a one-pixel line. "0.5"
        // contains a non-zero digit and goes on to be interpreted.
        bool nonZeroDigit = false;
        for (const QChar c : thickness) {
            if (c.isDigit() && c != QLatin1Char('0'))
                nonZeroDigit = true;
        }
        if (!nonZeroDigit)
            return;
    }
    bool ok = false;
    int width = interpretSpacing(thickness, &ok);
    // A thickness that cannot be read still gives a visible bar, one pixel wide.
    if (!ok)
        width = 1;
    // Only the pen changes: it is put back, cheaper than saving the whole painter state.
    const QPen pen = painter->pen();
    QPen bar = pen;
    bar.setWidth(width);
    painter->setPen(bar);
    const int half = myRect().width() / 2;
    painter->drawLine(QPoint(-half, 0), QPoint(half, 0));
    painter->setPen(pen);
}

// Null for a root with only a base, so the users of this method have to allow for a missing index.
MmlNode *MmlRootBaseNode::index() const { return NthChild(this, 1); }

int MmlRootBaseNode::scriptlevel(const MmlNode *child) const {
    const int level = MmlNode::scriptlevel(child);
    const MmlNode *idx = index();
    // Without the test for a null child, a null argument would equal a missing index and be
    // raised.
    return child && child == idx ? level + 1 : level;
}

int MmlRootBaseNode::tailWidth() const { return QFontMetrics(font()).boundingRect(kRadicalSign).width(); }

void MmlRootBaseNode::layoutSymbol() {
    MmlNode *b = base();
    if (b)
        placeChild(b, QPoint(0, 0));
    MmlNode *idx = index();
    if (idx) {
        const QRect r = idx->myRect();
        const int t = tailWidth();
        // The index ends just left of the middle of the sign, with its bottom 4 pixels above y =
        // 0. With right 7, bottom 2 and a sign 12 wide, the origin is (-14, -6), so its right edge
        // lands at -7 and its bottom at -4.
        idx->setRelOrigin(QPoint(mmlClampPixels(-(double(r.right()) + 1) - t / 2),
                                 mmlClampPixels(-(double(r.bottom()) + 4))));
    }
}

QRect MmlRootBaseNode::symbolRect() const {
    const MmlNode *b = base();
    const QRect br = b ? b->myRect() : QRect(0, 0, 1, 1);
    const int margin = static_cast<int>(0.1 * br.height());
    const int t = tailWidth();
    // The sign lies directly left of the base and exceeds it by the margin above and below. A base
    // with top -18 and height 25 has margin 2, giving top -20 and height 29.
    return QRect(-t, br.top() - margin, t, mmlClampPixels(double(br.height()) + 2 * margin));
}

void MmlRootBaseNode::paintSymbol(QPainter *painter) const {
    const QRect sr = symbolRect();
    painter->save();
    const QFont fn = font();
    painter->setFont(fn);
    const QRect sign = QFontMetrics(fn).boundingRect(kRadicalSign);
    painter->drawText(QRect(myRect().topLeft(), sign.size()), 0, QString(kRadicalSign));
    painter->restore();
    // The overline starts at x = -1, the last column of the sign's rectangle, and runs to the
    // node's right edge. It is drawn after the restore, which matters only for the font.
    painter->drawLine(QPoint(sr.right(), sr.top()), QPoint(myRect().right(), sr.top()));
}

MmlNode *MmlSubsupBaseNode::sscript() const { return NthChild(this, 1); }

int MmlSubsupBaseNode::scriptlevel(const MmlNode *child) const {
    const int level = MmlNode::scriptlevel(child);
    return child && child == sscript() ? level + 1 : level;
}

// The base ends one pixel left of x = 0.
static void PlaceScriptBase(MmlNode *base) {
    // A base whose right edge is 9 gets origin -10 and ends at -1, leaving x = 0 free for the
    // scripts. The caller must have checked that the base exists.
    base->setRelOrigin(QPoint(mmlClampPixels(-(double(base->myRect().right()) + 1)), 0));
}

void MmlMsupNode::layoutSymbol() {
    MmlNode *b = base();
    MmlNode *sup = sscript();
    if (!b || !sup)
        return;
    PlaceScriptBase(b);
    // The base keeps y = 0, so its own top already is a position in this node's coordinates. Msub
    // and msubsup use the base's bottom and top in the same way.
    placeChild(sup, QPoint(0, b->myRect().top()));
}

void MmlMsubNode::layoutSymbol() {
    MmlNode *b = base();
    MmlNode *sub = sscript();
    if (!b || !sub)
        return;
    PlaceScriptBase(b);
    placeChild(sub, QPoint(0, b->myRect().bottom()));
}

MmlNode *MmlMsubsupNode::subscript() const { return NthChild(this, 1); }

MmlNode *MmlMsubsupNode::superscript() const { return NthChild(this, 2); }

// Both scripts are raised here. The level comes straight from MmlNode, so neither script is raised
// twice.
int MmlMsubsupNode::scriptlevel(const MmlNode *child) const {
    const int level = MmlNode::scriptlevel(child);
    return child && (child == subscript() || child == superscript()) ? level + 1 : level;
}

void MmlMsubsupNode::layoutSymbol() {
    MmlNode *b = base();
    MmlNode *sub = subscript();
    MmlNode *sup = superscript();
    if (!b || !sub || !sup)
        return;
    PlaceScriptBase(b);
    placeChild(sub, QPoint(0, b->myRect().bottom()));
    placeChild(sup, QPoint(0, b->myRect().top()));
}

int MmlUnderOverBaseNode::scriptlevel(const MmlNode *child) const {
    const int level = MmlNode::scriptlevel(child);
    // Whatever is not the base counts as a script, so one test serves mover, munder and
    // munderover.
    return child && child != base() ? level + 1 : level;
}

void MmlUnderOverBaseNode::layoutScripts(MmlNode *under, MmlNode *over) {
    MmlNode *b = base();
    if (!b)
        return;
    // Missing parts count as height 0. Heights 20, 10 and 8 give a gap of 3: with a base bottom of
    // 4, an under part whose top is -7 gets origin 14 and starts at 7.
    const int s = static_cast<int>(0.1 * double(Height(b) + Height(under) + Height(over)));
    const QRect br = b->myRect();
    b->setRelOrigin(QPoint(CentredX(b), 0));
    if (under)
        under->setRelOrigin(QPoint(CentredX(under), mmlClampPixels(double(br.bottom()) - under->myRect().top() + s)));
    if (over)
        over->setRelOrigin(QPoint(CentredX(over), mmlClampPixels(double(br.top()) - over->myRect().bottom() - s)));
}

// The second child is the over part here but the under part in munder; munderover takes under
// first, then over. A missing one arrives as null and is skipped.
void MmlMoverNode::layoutSymbol() { layoutScripts(nullptr, NthChild(this, 1)); }

void MmlMunderNode::layoutSymbol() { layoutScripts(NthChild(this, 1), nullptr); }

void MmlMunderoverNode::layoutSymbol() { layoutScripts(NthChild(this, 1), NthChild(this, 2)); }

void MmlMpaddedNode::layoutSymbol() {
    if (MmlNode *content = firstChild())
        placeChild(content, QPoint(0, 0));
}

// Reads an optional sign, a number, an optional percent sign and an optional unit. Without a unit
// the number multiplies base, and a sign makes the result a change to base: for base 30, "50%"
// gives 15 and "+10%" gives 33. Failure returns 0 with ok false, so callers need ok to tell it
// from a real zero.
int MmlMpaddedNode::interpretSpacing(QString value, int base, bool *ok) const {
    bool dummy = true;
    if (!ok)
        ok = &dummy;
    *ok = false;
    const QString original = value;
    value.remove(QLatin1Char(' '));

    int sign = 0;
    if (value.startsWith(QLatin1Char('+')) || value.startsWith(QLatin1Char('-'))) {
        sign = value.startsWith(QLatin1Char('+')) ? 1 : -1;
        value.remove(0, 1);
    }
    int i = 0;
    while (i < value.size() && (value.at(i).isDigit() || value.at(i) == QLatin1Char('.')))
        ++i;
    bool parsed = false;
    float number = value.left(i).toFloat(&parsed);
    // Rejects a missing number and one such as "1.2.3"; written as a negated comparison, the test
    // also rejects NaN.
    if (!parsed || !(number >= 0.0f)) {
        qWarning("MmlMpaddedNode::interpretSpacing(): could not parse \"%s\"", qPrintable(original));
        return 0;
    }
    value.remove(0, i);
    if (value.startsWith(QLatin1Char('%'))) {
        number /= 100.0f;
        value.remove(0, 1);
    }

    const MmlNode *content = firstChild();
    const QRect k = content ? content->myRect() : QRect();
    const int w = content ? k.width() : 0;
    // The top is negative above y = 0, so height is its negation, while depth is the bottom as it
    // stands.
    const int h = content ? -k.top() : 0;
    const int d = content ? k.bottom() : 0;
    int unit = base;
    if (value.isEmpty()) {
        unit = base;
    } else if (value == QLatin1String("width")) {
        unit = w;
    } else if (value == QLatin1String("height")) {
        unit = h;
    } else if (value == QLatin1String("depth")) {
        unit = d;
    } else {
        bool unitOk = false;
        // Asking for "1em" gives the whole pixels of one unit, which the number then multiplies.
        // The base class must be named, because this class's own interpretSpacing hides that
        // overload.
        unit = MmlNode::interpretSpacing(QLatin1Char('1') + value, &unitOk);
        if (!unitOk) {
            qWarning("MmlMpaddedNode::interpretSpacing(): could not parse \"%s\"", qPrintable(original));
            return 0;
        }
    }
    const double amount = static_cast<double>(number) * unit;
    *ok = true;
    if (sign == 0)
        return mmlClampPixels(amount);
    return mmlClampPixels(double(base) + sign * double(mmlClampPixels(amount)));
}

// An absent attribute and an unreadable one both leave the content's own measure, so a mistyped
// width does not shrink the box to 0.
int MmlMpaddedNode::paddingValue(const QString &name, int base) const {
    const QString value = explicitAttribute(name);
    if (value.isNull())
        return base;
    bool ok = false;
    const int pixels = interpretSpacing(value, base, &ok);
    return ok ? pixels : base;
}

QRect MmlMpaddedNode::symbolRect() const {
    const MmlNode *content = firstChild();
    const QRect k = content ? content->myRect() : QRect();
    const int lspace = paddingValue(QStringLiteral("lspace"), 0);
    const int width = paddingValue(QStringLiteral("width"), content ? k.width() : 0);
    const int height = paddingValue(QStringLiteral("height"), content ? -k.top() : 0);
    const int depth = paddingValue(QStringLiteral("depth"), content ? k.bottom() : 0);
    // Left space widens the box to the left of the content, which stays at x = 0. With lspace 5,
    // width 30, height 12 and depth 4 the rectangle starts at (-5, -12) and measures 35 by 16.
    return QRect(-lspace, -height, mmlClampPixels(double(lspace) + width), mmlClampPixels(double(height) + depth));
}

// Draws nothing and does not pass the call on to the children, so the content stays invisible
// while its layout is unaffected by this method.
void MmlMphantomNode::paint(QPainter *) {}
