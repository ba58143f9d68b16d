/*
 * Keeps the tree of formula nodes and gives each node its font, colours, position and painting.
 * layout() works from the leaves up: children are measured first, the node places them, and its
 * own rectangle becomes the union of its symbol and the children. paint() then goes from the root
 * down, moving the painter by each node's origin. Each node has its own coordinates; parentRect()
 * and deviceRect() convert them to the parent's and to the device's. Fonts, metrics and colours
 * are computed on first use from the attributes of the node and its ancestors and stay cached
 * until the next layout().
 */
#include "gui/foundation/mathml/MmlNode.h"

#include "gui/foundation/mathml/MmlDocument.h"
#include "gui/foundation/mathml/MmlElementTable.h"
#include "gui/foundation/mathml/MmlLengths.h"
#include "gui/foundation/mathml/MmlTokenNodes.h"

#include <QDebug>
#include <QFontMetrics>
#include <QPainter>
#include <QTransform>

#include <cmath>

namespace {

constexpr double kScriptSizeFactor = 0.7071;
constexpr int kSmallestScriptSize = 4;

// A rectangle with right < left or bottom < top adds nothing to a union.
QRect Unite(const QRect &a, const QRect &b) {
    // QRect::united() ignores a rectangle only when both its width and height are 0. One that is 0
    // wide and 5 high would still widen the union, so flat rectangles are sorted out here.
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a.united(b);
}

// Takes 64 bits so that a step can be added to an inherited level before the limit is applied.
int ClampLevel(qint64 level) {
    return static_cast<int>(qBound<qint64>(-MmlLimits::MaxScriptLevel, level, MmlLimits::MaxScriptLevel));
}

// The pixel size of the normal font at a script level: one factor per level, each step
// truncated, at least the smallest script size.
int ScriptPixelSize(int baseSize, int level) {
    // A base of 20 at level 2 goes 20, 14, 9, and a base of 10 at level -2 goes 10, 14, 19. The
    // size tests end the loops early once a limit is passed, so a huge level costs little.
    double size = baseSize;
    if (level > 0) {
        for (int i = 0; i < level && size >= kSmallestScriptSize; ++i)
            size = std::trunc(size * kScriptSizeFactor);
    } else {
        for (int i = 0; i < -level && size < MmlLimits::MaxFontPixels; ++i)
            size = std::trunc(size / kScriptSizeFactor);
    }
    return mmlClampInt(size, kSmallestScriptSize, MmlLimits::MaxFontPixels);
}

// QFont does not accept sizes of 0 or less, hence the lower bound of 1. Setting a pixel size makes
// pointSize() return -1, and the helpers below test for that.
void SetPixelSize(QFont *font, int pixels) {
    font->setPixelSize(qBound(1, pixels, MmlLimits::MaxFontPixels));
}

void SetPointSize(QFont *font, int points) {
    font->setPointSize(qBound(1, points, MmlLimits::MaxFontPoints));
}

// fontsize: "12pt", a share of the current point size, or a length in pixels.
void InterpretDepreciatedFontSize(const QString &value, int em, int ex, QFont *font) {
    bool ok = false;
    const int points = interpretPointSize(value, &ok);
    if (ok) {
        SetPointSize(font, points);
        return;
    }
    const int percent = interpretPercentSpacing(value, font->pointSize(), &ok);
    if (ok) {
        // The share is zero or negative for "0%" and for a font sized in pixels, whose pointSize()
        // is -1. The font then keeps its size, and the value still counts as understood.
        if (percent > 0)
            SetPointSize(font, percent);
        return;
    }
    const int pixels = interpretSpacing(value, em, ex, &ok);
    if (ok)
        SetPixelSize(font, pixels);
}

// The words scale the point size, so 12 points become 8 for "small" and 18 for "big"; a font sized
// in pixels is left as it is. Other values are tried as points and then as a length, and one that
// fits neither leaves the font unchanged.
void InterpretMathSize(const QString &value, int em, int ex, QFont *font) {
    if (value == QLatin1String("small")) {
        if (font->pointSize() > 0)
            SetPointSize(font, static_cast<int>(font->pointSize() * 0.7));
        return;
    }
    if (value == QLatin1String("normal"))
        return;
    if (value == QLatin1String("big")) {
        if (font->pointSize() > 0)
            SetPointSize(font, static_cast<int>(font->pointSize() * 1.5));
        return;
    }
    bool ok = false;
    const int points = interpretPointSize(value, &ok);
    if (ok) {
        SetPointSize(font, points);
        return;
    }
    const int pixels = interpretSpacing(value, em, ex, &ok);
    if (ok) {
        SetPixelSize(font, pixels);
        return;
    }
    qWarning("interpretMathSize(): could not parse mathsize \"%s\"", qPrintable(value));
}

}  // namespace

const char *mmlNodeTypeName(Mml::NodeType type) {
    const MmlElementRule *rule = mmlFindElementRule(type);
    return rule ? rule->typeName : "NoNode";
}

QString mmlRectToStr(const QRect &rect) {
    return QStringLiteral("[(%1, %2), %3x%4]").arg(rect.left()).arg(rect.top()).arg(rect.width()).arg(rect.height());
}

MmlNode::MmlNode(NodeType type, MmlDocument *document, const MmlAttributeMap &attributes)
    : mAttributeMap(attributes), mNodeType(type), mDocument(document) {}

// A node owns its children. The next pointer is read before the delete because it lives in the
// child. The node does not unlink itself from its parent, so deleting one that is still in a tree
// would leave the parent a dangling pointer.
MmlNode::~MmlNode() {
    MmlNode *child = mFirstChild;
    while (child) {
        MmlNode *next = child->mNextSibling;
        delete child;
        child = next;
    }
}

MmlNode *MmlNode::lastSibling() const {
    const MmlNode *node = this;
    while (node->mNextSibling)
        node = node->mNextSibling;
    return const_cast<MmlNode *>(node);
}

MmlNode *MmlNode::firstSibling() const {
    const MmlNode *node = this;
    while (node->mPreviousSibling)
        node = node->mPreviousSibling;
    return const_cast<MmlNode *>(node);
}

// The child must be detached, which is asserted in debug builds only, and from here on this node
// deletes it. Finding the end walks the whole sibling list, so appending gets slower as the list
// grows.
void MmlNode::appendChild(MmlNode *child) {
    Q_ASSERT(child && !child->mParent && !child->mNextSibling && !child->mPreviousSibling);
    child->mParent = this;
    if (!mFirstChild) {
        mFirstChild = child;
        return;
    }
    MmlNode *last = mFirstChild->lastSibling();
    last->mNextSibling = child;
    child->mPreviousSibling = last;
}

// Adds at the end of the list, not right after this node. The parent's first-child pointer needs
// no change because the list already has a head.
void MmlNode::appendSibling(MmlNode *sibling) {
    Q_ASSERT(sibling && !sibling->mParent && !sibling->mNextSibling && !sibling->mPreviousSibling);
    MmlNode *last = lastSibling();
    last->mNextSibling = sibling;
    sibling->mPreviousSibling = last;
    sibling->mParent = mParent;
}

QString MmlNode::toStr() const {
    const QRect dr = deviceRect();
    // The gap at %6 has no effect: arg() fills the lowest marker still present, so the x origin
    // goes to %7.
    return QStringLiteral("%1 %2 mr=%3 pr=%4 dr=%5 ro=(%7, %8) str=%9")
        .arg(QLatin1String(mmlNodeTypeName(mNodeType)))
        .arg(QString::number(reinterpret_cast<quintptr>(this), 16))
        .arg(mmlRectToStr(mMyRect))
        .arg(mmlRectToStr(parentRect()))
        .arg(mmlRectToStr(dr))
        .arg(mRelOrigin.x())
        .arg(mRelOrigin.y())
        .arg(mStretched ? 1 : 0);
}

// The node's rectangle in its parent's coordinates. A stretched node reports the rectangle given
// to stretchTo() in place of its measured size.
QRect MmlNode::parentRect() const {
    if (mStretched)
        return mParentRect;
    return mMyRect.translated(mRelOrigin);
}

// Recurses to the root and maps the parent's own rectangle onto its device rectangle. If the
// parent is 10 wide from 0 and appears 20 wide from 100, a child at 3 with width 4 lands at 106
// with width 8.
QRect MmlNode::deviceRect() const {
    if (!mParent)
        return mMyRect.translated(mRelOrigin);
    const QRect d = mParent->deviceRect();
    const QRect m = mParent->myRect();
    const QRect p = parentRect();
    // A flat parent has no scale to derive. Using 0 avoids the division and gives the child no
    // extent in that direction.
    const float scaleX = m.width() == 0 ? 0.0f : static_cast<float>(d.width()) / m.width();
    const float scaleY = m.height() == 0 ? 0.0f : static_cast<float>(d.height()) / m.height();
    const auto nearest = [](float v) { return mmlClampPixels(static_cast<double>(v) + 0.5); };
    return QRect(d.left() + nearest((p.left() - m.left()) * scaleX), d.top() + nearest((p.top() - m.top()) * scaleY),
                 nearest(p.width() * scaleX), nearest(p.height() * scaleY));
}

QPoint MmlNode::devicePoint(const QPoint &p) const {
    const QRect m = mMyRect;
    const QRect d = deviceRect();
    if (mStretched && m.width() != 0 && m.height() != 0) {
        // Multiplies before dividing to keep precision in integers: an offset of 3 in a width of
        // 10, shown 25 wide, gives 75 / 10 = 7.
        return QPoint(d.left() + (p.x() - m.left()) * d.width() / m.width(),
                      d.top() + (p.y() - m.top()) * d.height() / m.height());
    }
    return d.topLeft() + p - m.topLeft();
}

void MmlNode::setMyRect(const QRect &rect) { mMyRect = rect; }

// Also ends any stretching, so a node has to be placed first and stretched afterwards.
void MmlNode::setRelOrigin(const QPoint &origin) {
    mRelOrigin = QPoint(mmlClampPixels(origin.x()), mmlClampPixels(origin.y()));
    mStretched = false;
}

// Puts the left edge of the child's rectangle, not its x = 0, at p.x. With a left edge of -2 and
// p.x = 10 the origin becomes 12. The child's y = 0 goes to p.y, which lines up the baselines of a
// row.
void MmlNode::placeChild(MmlNode *child, const QPoint &p) {
    child->setRelOrigin(QPoint(p.x() - child->myRect().left(), p.y()));
}

// rect is in the parent's coordinates. The node's own rectangle stays as measured, and the ratio
// of the two later gives the scale.
void MmlNode::stretchTo(const QRect &rect) {
    mParentRect = rect;
    mStretched = true;
}

// The children must already be placed, since their origins and stretched rectangles decide the
// union.
void MmlNode::updateMyRect() {
    QRect rect = symbolRect();
    for (const MmlNode *child = mFirstChild; child; child = child->mNextSibling)
        rect = Unite(rect, child->parentRect());
    mMyRect = rect;
}

void MmlNode::stretch() {
    for (MmlNode *child = mFirstChild; child; child = child->mNextSibling)
        child->stretch();
}

void MmlNode::layout() {
    // The caches are dropped before anything is measured, because layoutSymbol() may ask for the
    // font or em and must not get values from an earlier layout.
    mHasFont = false;
    mHasStrikeOutPos = false;
    mHasEmEx = false;
    mHasColors = false;
    mParentRect = QRect();
    mStretched = false;
    mRelOrigin = QPoint();
    for (MmlNode *child = mFirstChild; child; child = child->mNextSibling)
        child->layout();
    // Runs after the children's layout because it needs their sizes, and before updateMyRect(),
    // which needs the origins set here.
    layoutSymbol();
    updateMyRect();
    if (!mParent)
        mRelOrigin = QPoint();
}

// Children of widths 10 and 5 start at 0 and 11, and a third would start at 17. The sum is kept in
// 64 bits and limited when a child is placed, so a very long row cannot overflow it.
void MmlNode::layoutSymbol() {
    qint64 x = 0;
    for (MmlNode *child = mFirstChild; child; child = child->mNextSibling) {
        placeChild(child, QPoint(mmlClampPixels(static_cast<double>(x)), 0));
        x += child->parentRect().width() + 1;
    }
}

QRect MmlNode::symbolRect() const { return QRect(); }

void MmlNode::paintSymbol(QPainter *) const {}

// Whether the node's device rectangle has the size of its own: nothing on its way to the root is
// stretched and no ancestor is flat, so every scale deviceRect() computes is exactly 1. Painting
// then skips deviceRect(), which recomputes every ancestor's rectangle for each text.
static bool HasUnitScale(const MmlNode *node) {
    if (node->isStretched())
        return false;
    // Flat ancestors count as scaled because deviceRect() uses a scale of 0 below them.
    for (const MmlNode *up = node->parent(); up; up = up->parent()) {
        if (up->isStretched() || up->myRect().width() == 0 || up->myRect().height() == 0)
            return false;
    }
    return true;
}

void MmlNode::paint(QPainter *painter) {
    // Leaves out the children as well, and keeps the divisions by width and height below from
    // dividing by zero.
    if (mMyRect.isEmpty())
        return;
    const QColor bg = background();
    const QColor fg = color();
    // Nodes without a colour of their own put the transform back themselves (their symbols put
    // back what they change): saving the whole painter state at every node cost more than
    // painting the text.
    const bool keepsState = !fg.isValid();
    QTransform transform;
    if (keepsState)
        transform = painter->worldTransform();
    else
        painter->save();
    // Translations add up on the way down, so children and symbol draw in this node's coordinates.
    painter->translate(mRelOrigin);
    // Scaling is applied at text nodes alone and covers the stretching of all ancestors at once.
    // Text measured 10 by 12 that has to fill 10 by 36 is drawn with a vertical scale of 3.
    if (mNodeType == TextNode && !HasUnitScale(this)) {
        const QRect d = deviceRect();
        painter->scale(static_cast<double>(d.width()) / mMyRect.width(),
                       static_cast<double>(d.height()) / mMyRect.height());
    }
    if (bg.isValid())
        painter->fillRect(mMyRect, bg);
    if (fg.isValid())
        painter->setPen(fg);
    // The background is filled before the children and the node's own symbol is drawn after them,
    // so neither hides the content behind a fill.
    for (MmlNode *child = mFirstChild; child; child = child->mNextSibling)
        child->paint(painter);
    paintSymbol(painter);
    if (keepsState)
        painter->setWorldTransform(transform);
    else
        painter->restore();
}

// The default stands in for a missing attribute only; one that is present but empty is returned as
// it is.
QString MmlNode::explicitAttribute(const QString &name, const QString &defaultValue) const {
    const auto it = mAttributeMap.constFind(name);
    return it == mAttributeMap.constEnd() ? defaultValue : it.value();
}

// Looks at this node and then at its mstyle ancestors, nearest first. Attributes on other
// ancestors, such as an mrow in between, are passed over. An empty value that is not null ends the
// search.
QString MmlNode::inheritAttributeFromMrow(const QString &name, const QString &defaultValue) const {
    for (const MmlNode *node = this; node; node = node->mParent) {
        if (node != this && node->mNodeType != MstyleNode)
            continue;
        const QString value = node->explicitAttribute(name);
        if (!value.isNull())
            return value;
    }
    return defaultValue;
}

// A value with a sign is relative and one without is absolute: under an inherited level of 2, "+1"
// gives 3 and "1" gives 1. The parent is told which child asks, so it can answer differently for a
// base and its scripts. A value that does not parse leaves the inherited level.
int MmlNode::scriptlevel(const MmlNode *) const {
    const int inherited = mParent ? mParent->scriptlevel(this) : 0;
    const QString value = explicitAttribute(QStringLiteral("scriptlevel"));
    if (value.isNull())
        return inherited;
    bool ok = false;
    if (value.startsWith(QLatin1Char('+')) || value.startsWith(QLatin1Char('-'))) {
        const qint64 step = value.toLongLong(&ok);
        if (!ok) {
            qWarning("MmlNode::scriptlevel(): bad value %s", qPrintable(value));
            return inherited;
        }
        // The step is limited before the addition, so even the largest 64-bit number cannot
        // overflow the sum.
        return ClampLevel(qBound<qint64>(-(1LL << 40), step, 1LL << 40) + inherited);
    }
    const qint64 level = value.toLongLong(&ok);
    if (!ok) {
        qWarning("MmlNode::scriptlevel(): could not parse value: \"%s\"", qPrintable(value));
        return inherited;
    }
    return ClampLevel(level);
}

// The cached font holds until layout() clears the flag; a change to the document's fonts shows up
// after that.
QFont MmlNode::font() const {
    if (!mHasFont) {
        mFont = computeFont();
        mHasFont = true;
    }
    return mFont;
}

int MmlNode::strikeOutPos() const {
    if (!mHasStrikeOutPos) {
        mStrikeOutPos = QFontMetrics(font()).strikeOutPos();
        mHasStrikeOutPos = true;
    }
    return mStrikeOutPos;
}

// Builds the font in layers, later ones overriding earlier ones: the normal font at the script
// level's size, then mathvariant and mathsize, then the older font attributes, and last the rules
// for identifiers and operators.
QFont MmlNode::computeFont() const {
    QFont fn(mDocument->fontName(QtMmlWidget::NormalFont));
    fn.setPixelSize(ScriptPixelSize(mDocument->baseFontPixelSize(), scriptlevel()));

    // Measured on the font before any attribute is applied, so em and ex in a size attribute refer
    // to the script level's size. Calling em() here would lead back through font() into this
    // method without end.
    const QFontMetrics metrics(fn);
    const int emSize = metrics.boundingRect(QLatin1Char('m')).width();
    const int exSize = metrics.boundingRect(QLatin1Char('x')).height();

    // The nearest value of each attribute wins; a nearer mathvariant (or mathsize) hides the
    // older font attributes further out.
    MmlAttributeMap font_attr;
    const QString mathvariant = QStringLiteral("mathvariant");
    const QString mathsize = QStringLiteral("mathsize");
    const QString fontsize = QStringLiteral("fontsize");
    const QString fontstyle = QStringLiteral("fontstyle");
    const QString fontAttributes[] = {QStringLiteral("fontweight"), fontstyle, QStringLiteral("fontfamily")};
    for (const MmlNode *node = this; node; node = node->mParent) {
        if (node != this && node->mNodeType != MstyleNode)
            continue;
        const MmlAttributeMap &attributes = node->mAttributeMap;
        if (attributes.isEmpty())
            continue;
        // The newer attribute is looked up first on each node, so it hides an older one on the
        // same node. If the node has fontsize and an mstyle around it has mathsize, both are
        // collected.
        if (!font_attr.contains(mathvariant) && attributes.contains(mathvariant))
            font_attr[mathvariant] = attributes[mathvariant];
        if (!font_attr.contains(mathsize) && attributes.contains(mathsize))
            font_attr[mathsize] = attributes[mathsize];
        if (!font_attr.contains(mathsize) && !font_attr.contains(fontsize) && attributes.contains(fontsize))
            font_attr[fontsize] = attributes[fontsize];
        for (const QString &name : fontAttributes) {
            if (!font_attr.contains(mathvariant) && !font_attr.contains(name) && attributes.contains(name))
                font_attr[name] = attributes[name];
        }
    }

    if (font_attr.contains(mathvariant)) {
        bool ok = false;
        const int mv = interpretMathVariant(font_attr[mathvariant], &ok);
        if (ok) {
            if (mv & ScriptMV)
                fn.setFamily(mDocument->fontName(QtMmlWidget::ScriptFont));
            if (mv & FrakturMV)
                fn.setFamily(mDocument->fontName(QtMmlWidget::FrakturFont));
            if (mv & SansSerifMV)
                fn.setFamily(mDocument->fontName(QtMmlWidget::SansSerifFont));
            if (mv & MonospaceMV)
                fn.setFamily(mDocument->fontName(QtMmlWidget::MonospaceFont));
            if (mv & DoubleStruckMV)
                fn.setFamily(mDocument->fontName(QtMmlWidget::DoublestruckFont));
            if (mv & BoldMV)
                fn.setBold(true);
            if (mv & ItalicMV)
                fn.setItalic(true);
        }
    }
    if (font_attr.contains(mathsize))
        InterpretMathSize(font_attr[mathsize], emSize, exSize, &fn);
    // Applied after mathsize because, when both were collected, fontsize came from the nearer node
    // and has to win. The same holds for the weight, style and family below against mathvariant.
    if (font_attr.contains(fontsize))
        InterpretDepreciatedFontSize(font_attr[fontsize], emSize, exSize, &fn);
    const auto weight = font_attr.constFind(QStringLiteral("fontweight"));
    if (weight != font_attr.constEnd()) {
        if (*weight == QLatin1String("normal"))
            fn.setBold(false);
        else if (*weight == QLatin1String("bold"))
            fn.setBold(true);
        else
            qWarning("interpretDepreciatedFontAttr(): could not parse fontweight \"%s\"", qPrintable(*weight));
    }
    const auto style = font_attr.constFind(fontstyle);
    if (style != font_attr.constEnd()) {
        if (*style == QLatin1String("normal"))
            fn.setItalic(false);
        else if (*style == QLatin1String("italic"))
            fn.setItalic(true);
        else
            qWarning("interpretDepreciatedFontAttr(): could not parse fontstyle \"%s\"", qPrintable(*style));
    }
    const auto family = font_attr.constFind(QStringLiteral("fontfamily"));
    if (family != font_attr.constEnd())
        fn.setFamily(*family);

    if (mNodeType == MiNode && !font_attr.contains(mathvariant) && !font_attr.contains(fontstyle)) {
        // One-letter identifiers are italic and longer names such as "sin" stay upright, unless
        // mathvariant or fontstyle was given. The size counts UTF-16 units, so a character made of
        // a surrogate pair counts as two. The cast requires that each node of type MiNode is an
        // MmlTokenNode.
        if (static_cast<const MmlTokenNode *>(this)->text().size() == 1)
            fn.setItalic(true);
    }
    // Comes last so that operators stay upright and of normal weight whatever the attributes say.
    if (mNodeType == MoNode) {
        fn.setItalic(false);
        fn.setBold(false);
    }
    return fn;
}

// Either colour getter fills both caches, as they share one flag; setting it after computing one
// colour would leave the other stale.
QColor MmlNode::color() const {
    if (!mHasColors) {
        mColor = computeColor();
        mBackground = computeBackground();
        mHasColors = true;
    }
    return mColor;
}

QColor MmlNode::background() const {
    if (!mHasColors) {
        mColor = computeColor();
        mBackground = computeBackground();
        mHasColors = true;
    }
    return mBackground;
}

// An merror at or above the node wins over any colour attribute. Otherwise a mathcolor anywhere on
// the search path beats a nearer color: with color="blue" here and mathcolor="green" on an mstyle,
// the result is green. An invalid QColor means no colour, and paint() then keeps the current pen.
QColor MmlNode::computeColor() const {
    for (const MmlNode *node = this; node; node = node->mParent) {
        if (node->mNodeType == MerrorNode)
            return QColor(QStringLiteral("red"));
    }
    QString value = inheritAttributeFromMrow(QStringLiteral("mathcolor"));
    if (value.isNull())
        value = inheritAttributeFromMrow(QStringLiteral("color"));
    if (value.isNull())
        return QColor();
    return QColor(value);
}

// Uses the same search order as the text colour, but merror has no influence. The value is
// inherited, so nodes inside a coloured mstyle fill their own rectangles too.
QColor MmlNode::computeBackground() const {
    QString value = inheritAttributeFromMrow(QStringLiteral("mathbackground"));
    if (value.isNull())
        value = inheritAttributeFromMrow(QStringLiteral("background"));
    if (value.isNull())
        return QColor();
    return QColor(value);
}

// Both sizes come from the drawn extent of a letter, the width of "m" and the height of "x", and
// are stored together under one flag.
int MmlNode::em() const {
    if (!mHasEmEx) {
        const QFontMetrics metrics(font());
        mEm = metrics.boundingRect(QLatin1Char('m')).width();
        mEx = metrics.boundingRect(QLatin1Char('x')).height();
        mHasEmEx = true;
    }
    return mEm;
}

int MmlNode::ex() const {
    // Called for its side effect of filling mEx.
    em();
    return mEx;
}

int MmlNode::interpretSpacing(const QString &value, bool *ok) const {
    // The leading :: selects the free function; without it the name would resolve to this member,
    // which takes other arguments.
    return ::interpretSpacing(value, em(), ex(), ok);
}
