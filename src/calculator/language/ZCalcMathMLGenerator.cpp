// The MathML side of ZCalcStringGenerator: the same tree written as MathML text, built by appending
// tags. Every text that comes from the user or the repository (names, units, runs, typed strings,
// the not-a-number text) is escaped, so a quoted name such as a<b still gives well-formed MathML,
// and a character XML forbids (a control character) stands as the replacement character;
// the function table's own operators stay the named entities the renderer declares.

#include "calculator/language/ZCalcStringGenerator.h"

#include "calculator/expressions/ICalculationManager.h"
#include "calculator/expressions/ZCalcExpressionHelper.h"
#include "calculator/expressions/ZCalcTransformHelper.h"
#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcFunctionInfo.h"
#include "calculator/language/ZCalcSymbol.h"
#include "calculator/language/ZCalcValidator.h"

#include "base/core/ExperimentUID.h"
#include "base/strings/QStringHelper.h"

#include <QDebug>

#include <cmath>
#include <cstring>

using namespace ZCalcParserLib;

// The empty separators attribute matters: without it a MathML renderer puts commas between the
// children of mfenced, while this code writes its separators itself.
const char *const kFencedParensString = "<mfenced open=\"(\" close=\")\" separators=\"\">";
const char *const kFencedSqBrcktString = "<mfenced open=\"[\" close=\"]\" separators=\"\">";
const char *const kFencedCurlyBraceString = "<mfenced open=\"{\" close=\"}\" separators=\"\">";
const char *const kFencedEndingString = "</mfenced>";

namespace {

const QString kWhiteStyle = QStringLiteral("<mstyle color=\"white\">");
const QString kRedStyle = QStringLiteral("<mstyle color=\"red\">");
const QString kStyleEnd = QStringLiteral("</mstyle>");
// Coloured opening tag for a measurement name; it is closed by the ordinary mi end tag.
const QString kMeasColorTag = QStringLiteral("<mi color=\"white\">");
// Opening tag of a full document. It replaces both the plain math tag and the white style around
// the whole expression, so no matching style end is written in that mode.
const QString kFullMathOpening = QStringLiteral(
    "<math xmlns:mml=\"http://www.w3.org/1998/Math/MathML\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">");

// Works on UTF-16 units and must run exactly once per text: a second pass would turn &lt; into
// &amp;lt;. The apostrophe is left alone, so escaped text fits only attributes in double quotes.
QString Escape(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        switch (u) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        default:
            // A valid surrogate pair is copied whole, and ++i steps over its second half. A
            // surrogate that reaches the next branch is therefore unpaired and is replaced.
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                out += c;
                out += text.at(++i);
            } else if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || c.isSurrogate() || u == 0xFFFE
                       || u == 0xFFFF) {
                // No XML reader takes these, not even as character references: the replacement
                // character keeps their place visible.
                out += QChar(QChar::ReplacementCharacter);
            } else {
                out += c;
            }
            break;
        }
    }
    return out;
}

bool IsSubscriptDigit(QChar c) { return c.unicode() >= 0x2080 && c.unicode() <= 0x2089; }

int FirstSubscriptDigit(const QString &text, int from = 0) {
    for (int i = from; i < text.size(); ++i)
        if (IsSubscriptDigit(text.at(i)))
            return i;
    return -1;
}

// Returns the position just past the run of subscript digits, or from itself when no digit stands
// there.
int EndOfDigits(const QString &text, int from) {
    int end = from;
    while (end < text.size() && IsSubscriptDigit(text.at(end)))
        ++end;
    return end;
}

// Expects subscript digits only, since each is mapped by its distance from U+2080: U+2082 gives
// '0' + 2, which is '2'.
QString AsciiDigits(const QString &digits) {
    QString out;
    for (const QChar c : digits)
        out += QChar('0' + (c.unicode() - 0x2080));
    return out;
}

// With no calculation manager, a default table that lives as long as the program is used, so the
// returned reference stays valid.
const ZCalcFunctionInfo &FunctionInfo() {
    static const ZCalcFunctionInfo fallback;
    ICalculationManager *manager = CalculationManager();
    return manager != nullptr ? manager->GetFunctionInfo() : fallback;
}

} // namespace

// Colours are dropped inside an error style, where a white tag would hide the red, and in a full
// document. Closing tags are the same either way, so an element may be closed without knowing
// which form opened it. A kind not listed gives an empty string.
QString ZCalcStringGenerator::gettag(mmlTagType kind, bool closing) const {
    const bool plain = mInsideStyle || mFullMath;
    const char *name = nullptr;
    switch (kind) {
    case mmlMath: name = "math"; break;
    case mmlRow: name = "mrow"; break;
    case mmlOperator: name = "mo"; break;
    case mmlNumber: name = "mn"; break;
    case mmlIdentifier: name = "mi"; break;
    case mmlMeasurement:
        if (!closing && !plain)
            return kMeasColorTag;
        name = "mi";
        break;
    case mmlStyle:
        if (!closing && !plain)
            return kWhiteStyle;
        name = "mstyle";
        break;
    case mmlFraction: name = "mfrac"; break;
    case mmlSuperscript: name = "msup"; break;
    case mmlSubscript: name = "msub"; break;
    case mmlFenced: name = "mfenced"; break;
    case mmlTableRow:
        // A table row opens two elements, so its closing form ends the cell before the row.
        return closing ? QStringLiteral("</mtd></mtr>") : QStringLiteral("<mtr><mtd columnalign='left'>");
    }
    if (name == nullptr)
        return QString();
    return closing ? QStringLiteral("</%1>").arg(QLatin1String(name)) : QStringLiteral("<%1>").arg(QLatin1String(name));
}

// Takes plain text only. Markup or named entities passed here would be escaped and shown
// literally, so callers that have those put gettag calls around them instead.
QString ZCalcStringGenerator::genmmlelem(mmlTagType kind, const QString &text) const {
    return gettag(kind, false) + Escape(text) + gettag(kind, true);
}

// Bit 0x1000 asks for a table row, 0x2000 appends the value and 0x4000 makes a full document;
// 0x3000, for example, is a table row with its value. The last parameter is ignored, so the
// default width applies.
int ZCalcStringGenerator::GenerateMMLString(QString &out, const ExperimentUID &dataSourceId, unsigned int flags,
                                           const QString *) {
    return GenerateMMLString(out, dataSourceId, (flags & 0x1000) != 0, (flags & 0x2000) != 0, (flags & 0x4000) != 0,
                             nullptr);
}

int ZCalcStringGenerator::GenerateMMLString(QString &out, const ExperimentUID &dataSourceId, bool asTableRow,
                                           bool appendValue, bool fullMath, const QString *width) {
    out.clear();
    // Without a tree the result is 0 with an empty out, the same return code as success.
    if (mRoot == nullptr)
        return 0;
    // The generator keeps its working state in members, so what an earlier run left must be reset
    // before genmml appends anything.
    mOutput.clear();
    mFullMath = fullMath;
    mInsideStyle = false;
    if (mFullMath)
        mOutput += kFullMathOpening;
    else
        mOutput += gettag(asTableRow ? mmlTableRow : mmlMath, false) + kWhiteStyle;
    genmml(mRoot, 0);
    // The value is appended only to an assignment whose right side is more than a plain number:
    // x=2+3 gains its result, while x=5 would merely repeat itself. The result must also be valid
    // and a single value.
    const ASTNode *rhs = mRoot->type == NodeType::Assignment ? mRoot->right.node : nullptr;
    if (appendValue && mResult != nullptr && mResult->validity == 0 && IsSingleValueData(mResult->resultType)
        && rhs != nullptr && rhs->type != NodeType::Number && rhs->type != NodeType::DegreeNumber) {
        // The empty padded element only makes a gap before the second equals sign; its width is
        // "+2em" unless the caller gives one.
        const QString w = width != nullptr && !width->isEmpty() ? *width : QStringLiteral("+2em");
        mOutput += QStringLiteral("<mpadded width=\"") + Escape(w) + QStringLiteral("\"></mpadded>=");
        const double value = mResult->value;
        QString text;
        if (std::isnan(value)) {
            ICalculationManager *manager = CalculationManager();
            text = manager != nullptr ? manager->GetResourceString(CalcStringResourceID::NotANumber) : QString();
        } else if (std::isinf(value)) {
            // The infinity sign is the same for both directions, so negative infinity needs its
            // minus written first.
            text = value < 0 ? QStringLiteral("-") : QString();
            text += QChar(0x221E);
        } else if (!ZCalcExpressionHelper::FormatCalculationValue(dataSourceId, value, text)) {
            // Fallback when the formatter declines: six significant digits, so 1234567 becomes
            // 1.23457e+06.
            text = QString::number(value, 'g', 6);
        }
        // Runs after every branch above, so the fallback's decimal point is changed too: 1.5 reads
        // 1,5.
        if (mDecimalComma)
            text.replace(QLatin1Char('.'), QLatin1Char(','));
        mOutput += Escape(text);
    }
    if (!mFullMath)
        mOutput += kStyleEnd;
    // A full document is one math element, so it closes as one even when asked for a table row.
    mOutput += gettag(asTableRow && !mFullMath ? mmlTableRow : mmlMath, true);
    out = mOutput;
    return 0;
}

// The table's text is returned unescaped because it may hold entities; it must not go through
// genmmlelem. An operator without an entry gives an empty string.
QString ZCalcStringGenerator::MMLOperator(int funcType) const {
    const char *op = FunctionInfo().GetFunctionMML(FuncType::Enum(funcType));
    return op != nullptr ? QString::fromUtf8(op) : QString();
}

// The caller picks the bracket kind through the opening tag; one closing tag fits all three. The
// content counts as one level deeper.
void ZCalcStringGenerator::AppendFenced(const char *opening, const ASTNode *inside, int depth) {
    mOutput += QLatin1String(opening);
    genmml(inside, depth + 1);
    mOutput += QLatin1String(kFencedEndingString);
}

// Appends the node's markup to mOutput, recursing through its operands. Past the depth limit a
// subtree is left out without any message, which bounds the stack on very deep trees.
void ZCalcStringGenerator::genmml(const ASTNode *node, int depth) {
    if (node == nullptr || depth > 2 * MaxTreeDepth)
        return;
    const bool savedInsideStyle = mInsideStyle;
    bool styleOpened = false;
    // An error node turns red even inside another style, and mInsideStyle then keeps white tags
    // out of everything below it. An undefined symbol gets white only where no error style is
    // active, and it leaves mInsideStyle unchanged.
    if (node->state == EvaluationState::Error) {
        mOutput += kRedStyle;
        mInsideStyle = true;
        styleOpened = true;
    } else if (node->state == EvaluationState::UndefinedSymbol && !mInsideStyle && !mFullMath) {
        mOutput += kWhiteStyle;
        styleOpened = true;
    }
    // The left and right fields hold a node, a symbol, a text, a transform or a number depending
    // on the node type. They are read as nodes here only when the type says so; the cases below
    // that need another member read it directly.
    const ASTNode *L = UsesLeftNode(node) ? node->left.node : nullptr;
    const ASTNode *R = UsesRightNode(node) ? node->right.node : nullptr;
    bool callClosesStyle = false;
    switch (node->type) {
    case NodeType::Number:
    case NodeType::DegreeNumber:
    case NodeType::Infinity: {
        // AppendNumStr writes to mOutput, so the text so far is set aside, the number is caught
        // alone, and only that is escaped and wrapped in its element.
        const QString saved = mOutput;
        mOutput.clear();
        AppendNumStr(node);
        const QString number = mOutput;
        mOutput = saved + genmmlelem(mmlNumber, number);
        break;
    }
    case NodeType::Reference: {
        const symbol *s = node->left.sym;
        if (s != nullptr) {
            const QString name = QString::fromUtf8(s->name != nullptr ? s->name : "");
            // When this node opened its own style, the name is written as a plain identifier,
            // because a measurement tag could bring its own colour. It then also loses the square
            // brackets and the unit and run suffix.
            if (!styleOpened)
                genmmlname(mmlMeasurement, name, s->delimiterUse != DelimiterUse::Bare, s, node->right.node);
            else
                genmmlname(mmlIdentifier, name, s->delimiterUse != DelimiterUse::Bare, nullptr, nullptr);
        } else {
            // Without a symbol, the right field holds the reference's text instead of a qualifier
            // node. Text that already begins with a bracket or a quote is not quoted again.
            const QString kept = QString::fromUtf8(node->right.text != nullptr ? node->right.text : "");
            const bool quoted = !(kept.startsWith(QLatin1Char('[')) || kept.startsWith(QLatin1Char('"')));
            genmmlname(mmlIdentifier, kept, quoted, nullptr, nullptr);
        }
        break;
    }
    case NodeType::Add:
    case NodeType::Subtract:
    case NodeType::Greater:
    case NodeType::Less:
    case NodeType::NotEqual:
    case NodeType::Equal:
    case NodeType::GreaterEqual:
    case NodeType::LessEqual: {
        // Maps node types to operator numbers of the function table. Slots 0 and 1 are Add and
        // Subtract, slots 2 to 7 the comparisons counted from Greater, so the node type enum must
        // keep both groups consecutive and in this order; reordering it would silently show the
        // wrong sign.
        static const int operators[] = {0, 1, 5, 4, 9, 8, 7, 6};
        const int at = node->type <= NodeType::Subtract ? node->type - NodeType::Add
                                                        : 2 + (node->type - NodeType::Greater);
        genmml(L, depth + 1);
        mOutput += gettag(mmlOperator, false) + MMLOperator(operators[at]) + gettag(mmlOperator, true);
        genmml(R, depth + 1);
        break;
    }
    case NodeType::Multiply:
    case NodeType::ImplicitMultiply:
        genmml(L, depth + 1);
        // Both kinds of product share this test: the multiplication sign appears only when the
        // helper asks for it, otherwise the factors simply stand side by side.
        if (ImplicitMultiplicationRequiresSpace(node))
            mOutput += gettag(mmlOperator, false) + MMLOperator(2) + gettag(mmlOperator, true);
        genmml(R, depth + 1);
        break;
    case NodeType::Divide:
        // A fraction takes exactly two children, so each operand is wrapped in a row; without the
        // rows, an operand of several elements would break the fraction.
        mOutput += gettag(mmlFraction, false) + gettag(mmlRow, false);
        genmml(L, depth + 1);
        mOutput += gettag(mmlRow, true) + gettag(mmlRow, false);
        genmml(R, depth + 1);
        mOutput += gettag(mmlRow, true) + gettag(mmlFraction, true);
        break;
    case NodeType::AbsoluteValue:
        mOutput += genmmlelem(mmlOperator, QStringLiteral("|"));
        genmml(L, depth + 1);
        mOutput += genmmlelem(mmlOperator, QStringLiteral("|"));
        break;
    case NodeType::UnaryPlus:
    case NodeType::UnaryMinus:
        mOutput += genmmlelem(mmlOperator, node->type == NodeType::UnaryPlus ? QStringLiteral("+") : QStringLiteral("-"));
        // A sum after a sign needs parentheses, so that -(a+b) does not read as -a+b. Constants,
        // references and factor operations do not, and a Quantity writes its own, which would be
        // doubled here.
        if (L != nullptr && !IsConstantOrRef(L->type) && !IsFactorOperation(L->type) && L->type != NodeType::Quantity)
            AppendFenced(kFencedParensString, L, depth);
        else
            genmml(L, depth + 1);
        break;
    case NodeType::Power:
    case NodeType::SuperscriptPower:
        mOutput += gettag(mmlSuperscript, false) + gettag(mmlRow, false);
        // Unlike after a sign, a factor operation is fenced here: in (a*b) to the power 2 the
        // exponent must cover the whole product, not just b.
        if (L != nullptr && !IsConstantOrRef(L->type) && L->type != NodeType::Quantity)
            AppendFenced(kFencedParensString, L, depth);
        else
            genmml(L, depth + 1);
        mOutput += gettag(mmlRow, true) + gettag(mmlRow, false);
        genmml(R, depth + 1);
        mOutput += gettag(mmlRow, true) + gettag(mmlSuperscript, true);
        break;
    case NodeType::BuiltInCall:
    case NodeType::UserCall: {
        const symbol *s = node->left.sym;
        // A damaged stored tree may hold a call without its function.
        const QString name = s != nullptr && s->name != nullptr ? QString::fromUtf8(s->name) : QString();
        // A user function, or a call without its symbol, passes -1 for no table type, so it takes
        // the ordinary name(arguments) form.
        const int type = node->type == NodeType::BuiltInCall && s != nullptr ? int(s->ftype) : -1;
        genmmlfunc(node, type, name, depth, styleOpened, savedInsideStyle);
        // genmmlfunc closes the style itself, at a point that depends on the function, so the
        // common ending below must not close it a second time.
        callClosesStyle = true;
        break;
    }
    case NodeType::TransformCall: {
        const ZCalcTransformHelper *helper = node->left.transform;
        const int type = helper != nullptr ? int(helper->GetFunctionType()) : -1;
        const QString name = helper != nullptr && helper->GetFunctionName() != nullptr
            ? QString::fromUtf8(helper->GetFunctionName())
            : QString();
        genmmlfunc(node, type, name, depth, styleOpened, savedInsideStyle);
        callClosesStyle = true;
        break;
    }
    case NodeType::UserFunctionDeclaration: {
        const symbol *s = node->left.sym;
        mOutput += QLatin1Char('{');
        mOutput += genmmlelem(mmlOperator, s != nullptr && s->name != nullptr ? QString::fromUtf8(s->name) : QString());
        mOutput += QLatin1String(kFencedParensString);
        // The symbol's dependencies are taken as parameters only when it is a user function; for
        // any other symbol the parentheses stay empty.
        if (s != nullptr && s->stype == SymbolType::SymUserFunction)
            RecGenMMLArguments(s->dependencies);
        mOutput += QLatin1String(kFencedEndingString);
        mOutput += QLatin1Char('}');
        mOutput += genmmlelem(mmlOperator, QStringLiteral("="));
        RecGenMMLStatements(R, depth + 1, true);
        break;
    }
    case NodeType::ArgumentList: {
        if (L != nullptr)
            genmml(L, depth + 1);
        // An empty parameter draws no text of its own, so the separator beside it turns red to
        // show where an argument is missing. Inside an error style it already is red.
        const bool empty = !mInsideStyle
            && ((L != nullptr && L->type == NodeType::EmptyParameter) || (R != nullptr && R->type == NodeType::EmptyParameter));
        if (empty)
            mOutput += kRedStyle;
        mOutput += genmmlelem(mmlOperator, QString(mSeparator));
        if (empty)
            mOutput += kStyleEnd;
        if (R != nullptr)
            genmml(R, depth + 1);
        break;
    }
    case NodeType::Assignment:
    case NodeType::RejectedAssignment: {
        const symbol *s = node->left.sym;
        // Only a name holding an operator is quoted on the left of the equals sign, whereas a
        // reference is quoted for any delimiter use other than Bare. A target named a b thus shows
        // without quotes here and with them in a formula.
        genmmlname(mmlIdentifier, s != nullptr && s->name != nullptr ? QString::fromUtf8(s->name) : QString(),
                   s != nullptr && s->delimiterUse == DelimiterUse::HasOperator, nullptr, nullptr);
        mOutput += genmmlelem(mmlOperator, QStringLiteral("="));
        genmml(R, depth + 1);
        break;
    }
    case NodeType::Quantity:
        AppendFenced(kFencedParensString, L, depth);
        break;
    case NodeType::ExpressionString: {
        const char *text = node->left.text;
        if (text != nullptr && text[0] != '\0') {
            QString before, error, after;
            // For unparsed text the right field is the byte column of the error and spacing[3] its
            // length. SplitString returns the parts already escaped, so they are appended as they
            // are.
            SplitString(text, int(std::strlen(text)), node->right.integer, node->spacing[3], before, error, after);
            const auto part = [&](const QString &escaped) {
                if (escaped.isEmpty())
                    return;
                mOutput += mFullMath ? escaped : kWhiteStyle + escaped + kStyleEnd;
            };
            part(before);
            // The marked part gets no style of its own and takes that of its surroundings, red
            // when this node is in the error state. The parts around it are set back to white,
            // except in a full document.
            mOutput += error;
            part(after);
        }
        break;
    }
    case NodeType::ModelRange:
        mOutput += QLatin1String(kFencedCurlyBraceString);
        genmml(L, depth + 1);
        mOutput += QLatin1Char(';');
        // A model range without a right side stands for all real numbers, shown as the
        // double-struck R.
        if (R != nullptr)
            genmml(R, depth + 1);
        else
            mOutput += QChar(0x211D);
        mOutput += QLatin1String(kFencedEndingString);
        break;
    case NodeType::Range:
        genmml(L, depth + 1);
        mOutput += QStringLiteral(" .. ");
        genmml(R, depth + 1);
        break;
    case NodeType::MissingReference:
    case NodeType::Unit:
    case NodeType::StatementList:
    case NodeType::IfThen:
    case NodeType::IfThenElse:
    case NodeType::ThenElse:
    case NodeType::DataGroup:
    case NodeType::EmptyParameter:
        // These types have no notation of their own at this level; reaching one leaves a debug
        // line and adds no text.
        qDebug("bad %d", int(node->type));
        break;
    }
    if (styleOpened && !callClosesStyle)
        mOutput += kStyleEnd;
    // Restored on every path through the switch, so a sibling drawn next does not inherit this
    // node's error style.
    mInsideStyle = savedInsideStyle;
}

// Argument lists nest to the right: three arguments a, b, c are stored as (a, (b, c)). Index 1
// steps right once to (b, c) and takes its left, b; index 2 steps twice and lands on c, which is
// no list and is returned itself. A single argument is stored without a list, so only index 0
// finds it. User calls give null.
const ASTNode *ZCalcStringGenerator::getfuncarg(const ASTNode *call, int index) {
    if (call == nullptr || (call->type != NodeType::BuiltInCall && call->type != NodeType::TransformCall))
        return nullptr;
    const ASTNode *list = call->right.node;
    if (index == 0)
        return list != nullptr && list->type == NodeType::ArgumentList ? list->left.node : list;
    if (list == nullptr || list->type != NodeType::ArgumentList)
        return nullptr;
    for (int i = 0; i < index && list != nullptr; ++i)
        list = list->right.node;
    if (list == nullptr)
        return nullptr;
    return list->type == NodeType::ArgumentList ? list->left.node : list;
}

// A transform holds its arguments in its helper, so first and second count only for other calls.
// Succeeds only when both arguments exist.
bool ZCalcStringGenerator::GetFunctionArguments(const ASTNode *call, int first, int second, const ASTNode *&a,
                                                const ASTNode *&b) {
    if (call != nullptr && call->type == NodeType::TransformCall && call->left.transform != nullptr) {
        a = call->left.transform->GetIndependentArgumentNode();
        b = call->left.transform->GetDataArgumentNode();
    } else {
        a = getfuncarg(call, first);
        b = getfuncarg(call, second);
    }
    return a != nullptr && b != nullptr;
}

void ZCalcStringGenerator::genmmlfunc(const ASTNode *call, int funcType, const QString &name, int depth,
                                      bool styleOpened, bool savedInsideStyle) {
    // Every return path must run this once, since genmml leaves the style open for calls. Where it
    // runs decides how much of the call is coloured.
    const auto closeStyle = [&] {
        if (styleOpened) {
            mOutput += kStyleEnd;
            mInsideStyle = savedInsideStyle;
        }
    };
    // The root, integral and derivative layouts are used only without a result or with a valid
    // one; otherwise the call appears as name(arguments).
    const bool special = mResult == nullptr || IsValidExpression(mResult->validity);
    const ASTNode *argument = call->right.node;
    if (special && funcType == FuncType::Sqrt) {
        mOutput += QStringLiteral("<msqrt>");
        genmml(argument, depth + 1);
        mOutput += QStringLiteral("</msqrt>");
        closeStyle();
        return;
    }
    if (special && (funcType == FuncType::Integral || funcType == FuncType::Derivative)) {
        const ASTNode *a = nullptr, *b = nullptr;
        const bool integral = funcType == FuncType::Integral;
        if (!GetFunctionArguments(call, integral ? 0 : 1, integral ? 1 : 2, a, b)) {
            closeStyle();
            return;
        }
        if (integral) {
            // The entity is written between bare tags because genmmlelem would escape its
            // ampersand and show the letters instead of the sign.
            mOutput += gettag(mmlOperator, false) + QStringLiteral("&int;") + gettag(mmlOperator, true);
            // Closed right after the sign, so only the sign carries the call's colour and the
            // arguments show their own state. In the derivative below the whole fraction stays
            // inside the style.
            closeStyle();
            genmml(a, depth + 1);
            mOutput += genmmlelem(mmlIdentifier, QStringLiteral("d"));
            genmml(b, depth + 1);
        } else {
            mOutput += gettag(mmlFraction, false) + gettag(mmlRow, false) + genmmlelem(mmlIdentifier, QStringLiteral("d"));
            genmml(a, depth + 1);
            mOutput += gettag(mmlRow, true) + gettag(mmlRow, false) + genmmlelem(mmlIdentifier, QStringLiteral("d"));
            genmml(b, depth + 1);
            mOutput += gettag(mmlRow, true) + gettag(mmlFraction, true);
            closeStyle();
        }
        return;
    }
    mOutput += genmmlelem(mmlOperator, name);
    // Only the function's name carries the call's colour; the parentheses and arguments come after
    // the style ends.
    closeStyle();
    AppendFenced(kFencedParensString, argument, depth);
}

// Shrinks each run of underscores to one, and drops it before a subscript digit: x__a becomes x_a
// and x_₁ becomes x₁. Between two digits one is kept, as in x₁_₂, or the two would merge into a
// single subscript 12.
QString ZCalcStringGenerator::RemoveExtraneousUnderscores(const QString &name) {
    QString out;
    for (int i = 0; i < name.size();) {
        if (name.at(i) != QLatin1Char('_')) {
            out += name.at(i++);
            continue;
        }
        const int start = i;
        while (i < name.size() && name.at(i) == QLatin1Char('_'))
            ++i;
        const bool beforeDigit = i < name.size() && IsSubscriptDigit(name.at(i));
        const bool afterDigit = start > 0 && IsSubscriptDigit(name.at(start - 1));
        if (beforeDigit && !afterDigit)
            continue; // the subscript digits say it already
        out += QLatin1Char('_');
    }
    return out;
}

// Turns underscores and subscript digits into nested subscripts. Each recursive call gets a
// shorter name, so it ends; an empty rest still yields an empty element, which keeps the two
// children that msub needs.
QString ZCalcStringGenerator::genmmlstructured(const QString &name) const {
    const int underscore = name.indexOf(QLatin1Char('_'));
    const int digit = FirstSubscriptDigit(name);
    const auto mi = [&](const QString &text) { return genmmlelem(mmlIdentifier, text); };
    const auto sub = [&](const QString &base, const QString &script) {
        return gettag(mmlSubscript, false) + base + script + gettag(mmlSubscript, true);
    };
    if (underscore < 0 && digit < 0)
        return mi(name);
    // The rest is structured in turn, so a_b_c becomes a with the subscript b, which itself has
    // the subscript c. A leading underscore has no base and is dropped.
    if (digit < 0 || (underscore >= 0 && underscore < digit)) {
        // An underscore first: what follows it is the subscript.
        const QString rest = name.mid(underscore + 1);
        if (underscore == 0)
            return genmmlstructured(rest);
        return sub(mi(name.left(underscore)), genmmlstructured(rest));
    }
    const int end = EndOfDigits(name, digit);
    const QString digits = genmmlelem(mmlNumber, AsciiDigits(name.mid(digit, end - digit)));
    // With digits alone, x₁₂ is x with the single number 12 below it, while x₁y puts x₁ and then y
    // side by side in a row.
    if (underscore < 0) {
        const QString head = sub(mi(name.left(digit)), digits);
        if (end == name.size())
            return head;
        return gettag(mmlRow, false) + head + genmmlstructured(name.mid(end)) + gettag(mmlRow, true);
    }
    // Digits first, then an underscore.
    const QString after = genmmlstructured(name.mid(underscore + 1));
    // An underscore right after the digits hangs on them: in x₁_a the a is a subscript of the 1.
    // With letters between, as in x₁y_a, the row holds x₁ followed by y with the subscript a.
    if (end == underscore)
        return sub(mi(name.left(digit)), sub(digits, after));
    return gettag(mmlRow, false) + sub(mi(name.left(digit)), digits)
        + sub(mi(name.mid(end, underscore - end)), after) + gettag(mmlRow, true);
}

// Adds the unit in parentheses, then the run after a comma, as plain escaped text. It must be
// called while the name's element is still open, so that the suffix stays inside the brackets.
void ZCalcStringGenerator::genmmlnamesuffix(const symbol *s, const ASTNode *qualifier) {
    if (s == nullptr || qualifier == nullptr)
        return;
    QString unit, run;
    if (OwnsValidUnitName(s, qualifier, unit) && !unit.isEmpty())
        mOutput += QLatin1Char('(') + Escape(unit) + QLatin1Char(')');
    if (OwnsValidRunName(s, qualifier, run))
        mOutput += QStringLiteral(", ") + Escape(run);
}

void ZCalcStringGenerator::genmmlname(mmlTagType kind, QString name, bool quoted, const symbol *s,
                                      const ASTNode *qualifier) {
    // A quoted name is shown literally inside its quotes, with no subscripts, no brackets and no
    // suffix.
    if (quoted) {
        mOutput += gettag(kind, false) + QLatin1Char('"') + Escape(name) + QLatin1Char('"') + gettag(kind, true);
        return;
    }
    bool structured = false;
    // A name carrying its own quotes loses its first and last character and is never split, so
    // "x_1" keeps its visible underscore.
    if (name.startsWith(QLatin1Char('"'))) {
        name = name.mid(1, name.size() - 2);
    } else {
        name = RemoveExtraneousUnderscores(name);
        structured = name.contains(QLatin1Char('_')) || FirstSubscriptDigit(name) >= 0;
    }
    // The square fence supplies the brackets for a measurement, so brackets within the name would
    // appear twice.
    if (kind == mmlMeasurement && name.size() >= 2 && name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (!structured) {
        if (kind == mmlMeasurement) {
            mOutput += QLatin1String(kFencedSqBrcktString) + gettag(kind, false) + Escape(name);
            genmmlnamesuffix(s, qualifier);
            // The identifier end tag fits here because a measurement opens as an mi element,
            // coloured or not.
            mOutput += gettag(mmlIdentifier, true) + QLatin1String(kFencedEndingString);
        } else {
            mOutput += gettag(kind, false) + Escape(name) + gettag(kind, true);
        }
        return;
    }
    // Subscript elements cannot go inside an mi, so a style element carries the colour instead.
    // The style end closes it whether it was opened white or plain.
    if (kind == mmlMeasurement) {
        mOutput += QLatin1String(kFencedSqBrcktString) + gettag(mmlStyle, false) + genmmlstructured(name);
        genmmlnamesuffix(s, qualifier);
        mOutput += kStyleEnd + QLatin1String(kFencedEndingString);
        return;
    }
    mOutput += genmmlstructured(name);
}

// Parameters look like measurements, but the null qualifier keeps units and runs away. An entry
// without a symbol writes no name, yet its separator remains.
void ZCalcStringGenerator::RecGenMMLArguments(const symlist *parameters) {
    bool first = true;
    for (const symlist *p = parameters; p != nullptr; p = p->next) {
        if (!first)
            mOutput += mSeparator;
        first = false;
        const symbol *s = p->sym;
        if (s != nullptr)
            genmmlname(mmlMeasurement, QString::fromUtf8(s->name != nullptr ? s->name : ""),
                       s->delimiterUse != DelimiterUse::Bare, s, nullptr);
    }
}

// Each statement ends in a semicolon. With braces, the list (s1, (s2, s3)) gives {s1;s2;s3;}: the
// first is written here and the rest by one call without braces, so a single pair surrounds them
// all. A lone statement gets no braces. The level limit cuts off overlong lists.
void ZCalcStringGenerator::RecGenMMLStatements(const ASTNode *node, int depth, bool braces) {
    for (int level = 0; node != nullptr && level <= 2 * MaxTreeDepth; ++level) {
        if (node->type != NodeType::StatementList) {
            genmml(node, depth + 1);
            mOutput += QLatin1Char(';');
            break;
        }
        if (braces)
            mOutput += QLatin1Char('{');
        genmml(node->left.node, depth + 1);
        mOutput += QLatin1Char(';');
        // The rest without braces, as a loop: long statement lists do not deepen the stack.
        const ASTNode *rest = node->right.node;
        if (braces) {
            RecGenMMLStatements(rest, depth + 1, false);
            mOutput += QLatin1Char('}');
            break;
        }
        node = rest;
    }
}

// Columns and lengths count UTF-8 bytes, not characters. The text is cut first and escaped
// afterwards, so no cut can fall inside an entity.
void ZCalcStringGenerator::SplitString(const char *text, int length, int errorColumn, int errorLength,
                                       QString &before, QString &error, QString &after) {
    before.clear();
    error.clear();
    after.clear();
    if (text == nullptr || length <= 0)
        return;
    // A column outside the text marks the last byte, and a zero length marks one byte. For a+*b,
    // column 2 and length 1 give a+, * and b; column -1 gives a+* and b with nothing after.
    const bool inside = errorColumn >= 0 && errorColumn < length;
    const int start = inside ? errorColumn : length - 1;
    const int span = inside && errorLength != 0 ? errorLength : 1;
    const QByteArray bytes(text, length);
    if (start + span < length) {
        before = Escape(QString::fromUtf8(bytes.left(start)));
        error = Escape(QString::fromUtf8(bytes.mid(start, span)));
        after = Escape(QString::fromUtf8(bytes.mid(start + span)));
    } else {
        // The marked span reaches the end of the text, so after stays empty and a length that runs
        // past the end is cut there.
        before = Escape(QString::fromUtf8(bytes.left(start)));
        error = Escape(QString::fromUtf8(bytes.mid(start)));
    }
}
