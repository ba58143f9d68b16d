/*
 * Turns a syntax tree back into infix formula text, either plain or as HTML with faulty parts in
 * red. GenerateInfixString starts a recursive walk in which RecGenInfix writes each node,
 * RecGenOperand adds the parentheses that precedence asks for, and RecGenInfixStatements handles
 * bodies of statements. The walk appends to one shared buffer, mOutput, so the order of calls is
 * the order of the text. Gaps come from the spacing counts kept in the nodes, which lets typed
 * blanks return where they stood. Names are built apart from the buffer, as returned strings,
 * because units, run names, quotes and brackets have to be fitted around them first.
 */
#include "calculator/language/ZCalcStringGenerator.h"

#include "calculator/expressions/ICalculationManager.h"
#include "calculator/expressions/ZCalcTransformHelper.h"
#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcFunctionTable.h"
#include "calculator/language/ZCalcSymbol.h"

#include "data/core/IRepository.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/ZUnitManager.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/UnitInfo.h"
#include "data/storage/IDataInfo.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/strings/QStringHelper.h"

#include <QLocale>
#include <QUuid>

#include <cmath>

using namespace ZCalcParserLib;

namespace {

// Spans nest: an error span opened inside the normal one wins until its SpanEnd, after which black
// applies again. Each opening therefore needs exactly one SpanEnd.
const QString NormalSpan = QStringLiteral("<span style=\"color:#000000;\">");
const QString ErrorSpan = QStringLiteral("<span style=\"color:#ff0000;\">");
const QString SpanEnd = QStringLiteral("</span>");

// The first row of the type wins, so where several rows share a type their order in FunctionTokens
// decides the spelling. A type without a row gives an empty string rather than null.
const char *TableName(FuncType::Enum type) {
    for (unsigned int row = 0; row < FunctionTokenCount; ++row) {
        if (FunctionTokens[row].type == type)
            return FunctionTokens[row].name;
    }
    return "";
}

// Accepts null because the name of an unresolved reference is built with no symbol at hand.
bool IsMultiValue(const symbol *s) {
    return s != nullptr && IsMultiValueData(s->stype);
}

} // namespace

// The separator follows the decimal sign: with a decimal comma, f(1,5) could be one argument or
// two, so arguments are parted by a semicolon there. The root is kept as a pointer, so the tree
// must still exist when GenerateInfixString runs.
ZCalcStringGenerator::ZCalcStringGenerator(const ExpressionConfigurationInfo &config, ASTNode *root,
                                           ExpressionResultInfo *result, bool html, bool omitAssignmentTarget,
                                           bool showCurrentRunLabel, bool referByIdentifier, bool omitUnits)
    : mHtml(html)
    , mOmitAssignmentTarget(omitAssignmentTarget)
    , mShowCurrentRunLabel(showCurrentRunLabel)
    , mReferByIdentifier(referByIdentifier)
    , mOmitUnits(omitUnits)
    , mDecimalComma(config.usesDecimalComma)
    , mSeparator(config.usesDecimalComma ? QLatin1Char(';') : QLatin1Char(','))
    , mRightToLeft(ZLocaleSettings::sLocaleSettingsInstance.GetApplicationUsesRightToLeftLayout())
    , mRoot(root)
    , mResult(result) {}

// Clears the buffer first, so it can be called again on the same generator. A null root gives an
// empty text, and the result is 0 on each path.
int ZCalcStringGenerator::GenerateInfixString(QString &out) {
    mOutput.clear();
    if (mRoot == nullptr) {
        out.clear();
        return 0;
    }
    if (mHtml) {
        // A root that is an ExpressionString holds text rather than a tree, so in HTML all of it
        // is marked as an error. It is written directly, without the leading gap that RecGenInfix
        // would restore.
        if (mRoot->type == NodeType::ExpressionString) {
            mOutput += ErrorSpan + Text(QString::fromUtf8(mRoot->left.text)) + SpanEnd;
        } else {
            mOutput += NormalSpan;
            RecGenInfix(mRoot, 0);
            mOutput += SpanEnd;
        }
    } else {
        RecGenInfix(mRoot, 0);
    }
    out = mOutput;
    return 0;
}

// Must be applied once to each piece of raw text. A second pass would turn the &lt; made from <
// into &amp;lt;, and markup passed through it would show as text.
QString ZCalcStringGenerator::Text(const QString &text) const {
    return mHtml ? text.toHtmlEscaped() : text;
}

QString ZCalcStringGenerator::CurrentRunLabel() const {
    ZCalcParserLib::ICalculationManager *manager = ZCalcParserLib::CalculationManager();
    return manager != nullptr ? manager->GetResourceString(ZCalcParserLib::CalcStringResourceID::CurrentRunLabel)
                              : QString();
}

// A count of zero or less writes nothing.
void ZCalcStringGenerator::RestoreSpacing(int count) {
    for (int i = 0; i < count; ++i)
        Blank();
}

void ZCalcStringGenerator::Blank() {
    // HTML would fold plain blanks into one.
    mOutput += mHtml ? QStringLiteral("&nbsp;") : QStringLiteral(" ");
}

// Writes only in right-to-left layouts, whereas DirectionMark writes a marker for either
// direction.
void ZCalcStringGenerator::Mark() {
    if (mDirectionMarks && mRightToLeft)
        mOutput += QStringHelper::mRightToLeftMarker;
}

void ZCalcStringGenerator::DirectionMark() {
    if (mDirectionMarks)
        mOutput += mRightToLeft ? QStringHelper::mRightToLeftMarker : QStringHelper::mLeftToRightMarker;
}

QString ZCalcStringGenerator::NumberText(double value) {
    // -0.0 == 0.0 holds, so the sign bit has to be asked for separately.
    if (value == 0.0 && std::signbit(value))
        return QStringLiteral("-0"); // Qt drops the sign of zero
    // The shortest form that converts back to the same double: 0.1 is written as 0.1, not as a
    // long run of digits.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

void ZCalcStringGenerator::AppendNumStr(const ASTNode *node) {
    if (!IsConstant(node->type))
        return;
    // The typed text goes first, so 1.50 stays 1.50 instead of becoming 1.5. Nothing is added to
    // it, not even the degree sign, which is appended below only to a number written from its
    // value.
    if (node->right.text != nullptr && node->right.text[0] != '\0') {
        mOutput += QString::fromUtf8(node->right.text);
        return;
    }
    // A sign of 0 means that none is written, so a plain infinity and one with an explicit plus
    // stay distinct.
    if (node->type == NodeType::Infinity) {
        if (node->left.sign < 0)
            mOutput += QLatin1Char('-');
        else if (node->left.sign > 0)
            mOutput += QLatin1Char('+');
        mOutput += QChar(0x221E);
        return;
    }
    // Written so that it reads back as the same number.
    mOutput += NumberText(node->left.number);
    if (node->type == NodeType::DegreeNumber)
        mOutput += QChar(0x00B0);
}

// In HTML the comparison signs come back already escaped, so the result must go into the output as
// it is and not through Text.
QString ZCalcStringGenerator::GetOpStr(NodeType::Enum type) const {
    switch (type) {
    case NodeType::Add: return QString::fromUtf8(TableName(FuncType::Plus));
    case NodeType::Subtract: return QString::fromUtf8(TableName(FuncType::Minus));
    case NodeType::Multiply: return QString::fromUtf8(TableName(FuncType::Multiply));
    case NodeType::Divide: return QString::fromUtf8(TableName(FuncType::Divide));
    case NodeType::Power:
    case NodeType::SuperscriptPower: return QString::fromUtf8(TableName(FuncType::Power));
    case NodeType::Greater: return mHtml ? QStringLiteral("&gt;") : QString::fromUtf8(TableName(FuncType::Greater));
    case NodeType::Less: return mHtml ? QStringLiteral("&lt;") : QString::fromUtf8(TableName(FuncType::Less));
    case NodeType::NotEqual: return mHtml ? QStringLiteral("&lt;&gt;") : QString::fromUtf8(TableName(FuncType::NotEqual));
    case NodeType::Equal: return QString::fromUtf8(TableName(FuncType::Equal));
    case NodeType::GreaterEqual: return mHtml ? QStringLiteral("&gt;=") : QString::fromUtf8(TableName(FuncType::GreaterEqual));
    case NodeType::LessEqual: return mHtml ? QStringLiteral("&lt;=") : QString::fromUtf8(TableName(FuncType::LessEqual));
    case NodeType::ImplicitMultiply: return QStringLiteral(" ");
    case NodeType::AbsoluteValue: return QStringLiteral("|");
    case NodeType::UnaryPlus: return QStringLiteral("+");
    case NodeType::UnaryMinus: return QStringLiteral("-");
    case NodeType::ArgumentList: return QString(mSeparator);
    default: return QString();
    }
}

// Tells whether a product without an operator needs a blank between its factors. Two names such as
// a and b would run together as ab, while a constant before a reference, as in 2x, can be read
// without one. A missing factor counts as needing the blank.
bool ZCalcStringGenerator::ImplicitMultiplicationRequiresSpace(const ASTNode *node) {
    const ASTNode *left = node->left.node;
    const ASTNode *right = node->right.node;
    if (left == nullptr || right == nullptr)
        return true;
    if (left->type == NodeType::Divide && ComparePrecedence(NodeType::Multiply, right->type) < 0)
        return false;
    if (IsConstant(left->type) && right->type == NodeType::Reference)
        return false;
    // The type tests have to come first: left holds a number, a text, a symbol or a child
    // depending on the node's type, so left.node may be followed only once the type is known to
    // have a child there.
    if (IsConstant(left->type) && IsFactorOperation(right->type) && right->left.node != nullptr
        && right->left.node->type == NodeType::Reference)
        return false;
    return true;
}

// Adds parentheses only when the operand ranks strictly below its parent. Equal rank adds none, so
// a chain of additions prints plainly. Parentheses that the tree itself records are Quantity
// nodes, which write their own pair. A null operand writes nothing.
void ZCalcStringGenerator::RecGenOperand(const ASTNode *operand, int precedence, int depth) {
    const bool parenthesize = operand != nullptr && GetNodePrecedence(operand->type) < precedence;
    if (parenthesize)
        mOutput += QLatin1Char('(');
    RecGenInfix(operand, depth + 1);
    if (parenthesize)
        mOutput += QLatin1Char(')');
}

// Writes one node and, through itself, all below it. Each level raises depth by one, and whatever
// lies beyond the limit is left out, which bounds the recursion on very deep trees.
void ZCalcStringGenerator::RecGenInfix(const ASTNode *node, int depth) {
    if (node == nullptr || depth > 2 * MaxTreeDepth)
        return;
    const bool error = mHtml && node->state == EvaluationState::Error;
    // Decides who closes the error span: calls close it right after the name, other nodes at the
    // end of this method. A new call type must be added here and close its span itself, or the
    // markup will not balance.
    const bool call = node->type == NodeType::BuiltInCall || node->type == NodeType::UserCall
        || node->type == NodeType::TransformCall;
    if (error)
        mOutput += ErrorSpan;
    // The two sides hold children only for some node types. L and R stay null for the others, so
    // the cases below can pass them on without asking again.
    const ASTNode *L = UsesLeftNode(node) ? node->left.node : nullptr;
    const ASTNode *R = UsesRightNode(node) ? node->right.node : nullptr;
    const int precedence = GetNodePrecedence(node->type);
    switch (node->type) {
    case NodeType::Number:
    case NodeType::DegreeNumber:
    case NodeType::Infinity:
        RestoreSpacing(node->spacing[0]);
        AppendNumStr(node);
        break;
    case NodeType::Reference:
        RestoreSpacing(node->spacing[0]);
        // The right side is a qualifier only when the symbol was resolved. Without a symbol it
        // holds the typed text instead, so it must not be passed on as a node.
        mOutput += GenerateSymbolName(node, node->left.sym != nullptr ? node->right.node : nullptr, false, false);
        break;
    case NodeType::Add:
    case NodeType::Subtract:
    case NodeType::Multiply:
    case NodeType::Divide:
    case NodeType::ImplicitMultiply:
    case NodeType::Power:
    case NodeType::Greater:
    case NodeType::Less:
    case NodeType::NotEqual:
    case NodeType::Equal:
    case NodeType::GreaterEqual:
    case NodeType::LessEqual:
        RecGenOperand(L, precedence, depth);
        if (node->type == NodeType::ImplicitMultiply) {
            if (ImplicitMultiplicationRequiresSpace(node)) {
                Mark();
                RestoreSpacing(node->spacing[0]);
                // The typed blank is the right operand's own leading gap; one is added only when
                // neither holds any, so a b does not come back as a  b.
                const int at = mOutput.size();
                // Whether the right factor begins with a blank is known only after it is written,
                // hence the remembered position. If b brings its own gap, the text there is " b"
                // and stays. If it brings none and the product holds none either, a blank is
                // inserted at that position, turning ab into a b.
                RecGenOperand(R, precedence, depth);
                if (node->spacing[0] == 0 && !mOutput.midRef(at).startsWith(QLatin1Char(' '))
                    && !mOutput.midRef(at).startsWith(QLatin1String("&nbsp;")))
                    mOutput.insert(at, mHtml ? QStringLiteral("&nbsp;") : QStringLiteral(" "));
                break;
            }
            RestoreSpacing(node->spacing[0]);
        } else {
            // This is the gap before the operator; the one after it belongs to the right operand.
            // In a + b the Add node holds one blank and b holds the other.
            RestoreSpacing(node->spacing[0]);
            Mark();
            mOutput += GetOpStr(node->type);
        }
        RecGenOperand(R, precedence, depth);
        break;
    case NodeType::AbsoluteValue:
        // Written as the call of abs: the language has no bars to read back.
        RestoreSpacing(node->spacing[0]);
        mOutput += QString::fromUtf8(TableName(FuncType::Abs));
        mOutput += QLatin1Char('(');
        RecGenInfix(L, depth + 1);
        mOutput += QLatin1Char(')');
        break;
    case NodeType::UnaryPlus:
    case NodeType::UnaryMinus: {
        // The sign does not use RecGenOperand because several operands go without parentheses
        // whatever their rank: constants, references, factor operations, calls, and quantities,
        // which bring their own.
        RestoreSpacing(node->spacing[0]);
        mOutput += GetOpStr(node->type);
        // A call binds as an operand does: parentheses around it would read back as a quantity.
        const bool parenthesize = L != nullptr && !IsConstantOrRef(L->type) && !IsFactorOperation(L->type)
            && L->type != NodeType::Quantity && L->type != NodeType::BuiltInCall && L->type != NodeType::UserCall
            && L->type != NodeType::TransformCall && GetNodePrecedence(L->type) < 4;
        if (parenthesize)
            mOutput += QLatin1Char('(');
        RecGenInfix(L, depth + 1);
        if (parenthesize)
            mOutput += QLatin1Char(')');
        break;
    }
    case NodeType::SuperscriptPower:
        // ToSuperscript returns digits only, so the exponent's leading gap has to be written here,
        // between base and exponent.
        RecGenOperand(L, 3, depth);
        if (R != nullptr)
            RestoreSpacing(R->spacing[0]);
        mOutput += ToSuperscript(R);
        break;
    case NodeType::BuiltInCall:
    case NodeType::UserCall:
    case NodeType::TransformCall: {
        // A transform node is written as the call of its function.
        const symbol *function = node->type != NodeType::TransformCall ? node->left.sym
            : node->left.transform != nullptr                          ? node->left.transform->GetFunctionSymbol()
                                                                       : nullptr;
        // The three gaps of a call stand before the name, between name and opening parenthesis,
        // and before the closing one. Gaps around the arguments belong to the argument nodes.
        RestoreSpacing(node->spacing[0]);
        mOutput += function != nullptr ? Text(GenerateSymbolName(function)) : QString();
        RestoreSpacing(node->spacing[1]);
        if (error)
            mOutput += SpanEnd; // a faulty call is marked over its name
        Mark();
        mOutput += QLatin1Char('(');
        RecGenInfix(R, depth + 1);
        RestoreSpacing(node->spacing[2]);
        Mark();
        mOutput += QLatin1Char(')');
        break;
    }
    // With all gaps zero, a function f of x with body x+1 gives {f(x)}=x+1; where the final
    // semicolon comes from RecGenInfixStatements. The fourth gap stands before that semicolon and
    // is used only when the body is a single statement.
    case NodeType::UserFunctionDeclaration:
        mOutput += QLatin1Char('{');
        RestoreSpacing(node->spacing[0]);
        mOutput += node->left.sym != nullptr ? Text(GenerateSymbolName(node->left.sym)) : QString();
        Mark();
        mOutput += QLatin1Char('(');
        // The dependencies are taken as the parameter list only for a symbol of the user function
        // kind.
        if (node->left.sym != nullptr && node->left.sym->stype == SymbolType::SymUserFunction)
            RecGenInfixArguments(node->left.sym->dependencies);
        Mark();
        mOutput += QLatin1Char(')');
        RestoreSpacing(node->spacing[1]);
        mOutput += QLatin1Char('}');
        RestoreSpacing(node->spacing[2]);
        mOutput += QLatin1Char('=');
        RecGenInfixStatements(R, depth + 1, true, node->spacing[3]);
        break;
    case NodeType::ArgumentList: {
        RecGenInfix(L, depth + 1);
        RestoreSpacing(node->spacing[0]);
        // An EmptyParameter node writes no text, so there is nothing of its own to colour. The
        // separator beside it is marked instead, as in f(a,,b).
        const bool empty = mHtml
            && ((L != nullptr && L->type == NodeType::EmptyParameter) || (R != nullptr && R->type == NodeType::EmptyParameter));
        if (empty)
            mOutput += ErrorSpan;
        Mark();
        mOutput += GetOpStr(NodeType::ArgumentList);
        if (empty)
            mOutput += SpanEnd;
        RecGenInfix(R, depth + 1);
        break;
    }
    case NodeType::Assignment:
    case NodeType::RejectedAssignment:
        // Leaving out the target keeps the equals sign: x=2 becomes =2.
        if (!mOmitAssignmentTarget) {
            RestoreSpacing(node->spacing[0]);
            DirectionMark();
            // As a target a name keeps its quotes only when marked HasOperator; elsewhere any use
            // other than Bare is quoted. The null qualifier passed below keeps units and runs out
            // of the target.
            const bool noQuotes = node->left.sym == nullptr || node->left.sym->delimiterUse != DelimiterUse::HasOperator;
            mOutput += GenerateSymbolName(node, nullptr, noQuotes, true);
        }
        RestoreSpacing(node->spacing[1]);
        DirectionMark();
        mOutput += QLatin1Char('=');
        RecGenInfix(R, depth + 1);
        break;
    case NodeType::Quantity:
        RestoreSpacing(node->spacing[0]);
        mOutput += QLatin1Char('(');
        RecGenInfix(L, depth + 1);
        RestoreSpacing(node->spacing[1]);
        mOutput += QLatin1Char(')');
        break;
    case NodeType::ExpressionString:
        RestoreSpacing(node->spacing[0]);
        mOutput += Text(QString::fromUtf8(node->left.text != nullptr ? node->left.text : ""));
        break;
    // A missing right side stands for no restriction and is written as the sign for the real
    // numbers, {x;ℝ}. With a Range there the text is {x;1 .. 2}. The semicolon is fixed here and
    // does not follow mSeparator.
    case NodeType::ModelRange:
        RestoreSpacing(node->spacing[0]);
        mOutput += QLatin1Char('{');
        RecGenInfix(L, depth + 1);
        RestoreSpacing(node->spacing[1]);
        mOutput += QLatin1Char(';');
        if (R != nullptr)
            RecGenInfix(R, depth + 1);
        else
            mOutput += QChar(0x211D);
        RestoreSpacing(node->spacing[2]);
        mOutput += QLatin1Char('}');
        break;
    case NodeType::Range:
        RecGenInfix(L, depth + 1);
        Blank();
        mOutput += QStringLiteral("..");
        Blank();
        RecGenInfix(R, depth + 1);
        break;
    case NodeType::IfThen:
        RestoreSpacing(node->spacing[0]);
        mOutput += QStringLiteral("if");
        Blank();
        RecGenInfix(L, depth + 1);
        RestoreSpacing(node->spacing[1]);
        mOutput += QStringLiteral("then");
        Blank();
        RecGenInfixStatements(R, depth + 1, true, node->spacing[2]);
        break;
    // The right child is a ThenElse node that writes both keywords and both branches. With zero
    // gaps the whole reads: if c then a; else b;
    case NodeType::IfThenElse:
        RestoreSpacing(node->spacing[0]);
        mOutput += QStringLiteral("if");
        Blank();
        RecGenInfix(L, depth + 1);
        Blank();
        RecGenInfix(R, depth + 1);
        break;
    case NodeType::ThenElse:
        RestoreSpacing(node->spacing[0]);
        mOutput += QStringLiteral("then");
        Blank();
        RecGenInfixStatements(L, depth + 1, true, node->spacing[1]);
        Blank();
        RestoreSpacing(node->spacing[2]);
        mOutput += QStringLiteral("else");
        Blank();
        RecGenInfixStatements(R, depth + 1, true, node->spacing[3]);
        break;
    // Types without a case write nothing. A Unit is read through the reference it qualifies, and a
    // StatementList has to go through RecGenInfixStatements, so passing either one here loses its
    // text.
    default:
        break;
    }
    if (error && !call)
        mOutput += SpanEnd;
}

// Writes the names in list order without gaps, since the list cells give no spacing.
void ZCalcStringGenerator::RecGenInfixArguments(const symlist *parameters) {
    for (const symlist *cell = parameters; cell != nullptr; cell = cell->next) {
        if (cell != parameters)
            mOutput += mSeparator;
        if (cell->sym != nullptr)
            mOutput += Text(QString::fromUtf8(cell->sym->name));
    }
}

// Lists chain through their right child, and only the outermost one writes braces, so a list of a
// and a list of b and c gives {a;b;c;}. A single statement gets no braces, just its semicolon: a;
void ZCalcStringGenerator::RecGenInfixStatements(const ASTNode *node, int depth, bool braces, int trailing) {
    if (node == nullptr || depth > 2 * MaxTreeDepth)
        return;
    if (node->type == NodeType::StatementList) {
        if (braces) {
            RestoreSpacing(node->spacing[0]);
            mOutput += QLatin1Char('{');
        }
        RecGenInfix(node->left.node, depth + 1);
        RestoreSpacing(node->spacing[1]);
        mOutput += QLatin1Char(';');
        RecGenInfixStatements(node->right.node, depth + 1, false, 0);
        if (braces) {
            RestoreSpacing(node->spacing[2]);
            mOutput += QLatin1Char('}');
        }
        return;
    }
    RecGenInfix(node, depth);
    // The body of a conditional has already ended with its own semicolon, so a second one is not
    // added here, and the trailing gap is dropped with it.
    if (node->type != NodeType::IfThen && node->type != NodeType::IfThenElse) {
        RestoreSpacing(trailing);
        mOutput += QLatin1Char(';');
    }
}

// Only a Number can be raised this way; any other exponent gives an empty string. The typed digits
// are preferred, and the value is used when there are none.
QString ZCalcStringGenerator::ToSuperscript(const ASTNode *exponent) const {
    if (exponent == nullptr || exponent->type != NodeType::Number)
        return QString();
    bool allDigits = true;
    const char *text = exponent->right.text;
    if (text == nullptr || text[0] == '\0')
        return ConvertNumberStringToSuperscript(NumberText(exponent->left.number).toLatin1().constData(), allDigits);
    return ConvertNumberStringToSuperscript(text, allDigits);
}

// Converts digits and a leading minus, so -12 becomes ⁻¹². Any other character is left out and
// turns allDigits false, which is the sole sign to the caller that something was dropped.
QString ZCalcStringGenerator::ConvertNumberStringToSuperscript(const char *text, bool &allDigits) {
    // A table is needed because Unicode keeps superscript 1, 2 and 3 apart from the other digits,
    // so no fixed offset would do.
    static const ushort digits[] = {0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074, 0x2075, 0x2076, 0x2077, 0x2078, 0x2079};
    allDigits = true;
    QString out;
    if (text == nullptr)
        return out;
    for (const char *c = text; *c != '\0'; ++c) {
        if (c == text && *c == '-')
            out += QChar(0x207B);
        else if (*c >= '0' && *c <= '9')
            out += QChar(digits[*c - '0']);
        else
            allDigits = false;
    }
    return out;
}

// The symbol must not be null. The identifier form keeps the square brackets, so the other
// overload still recognises it as a bracketed name. The result is not escaped; callers pass it
// through Text.
QString ZCalcStringGenerator::GenerateSymbolName(const symbol *s) const {
    if (mReferByIdentifier && s->isDataSource)
        return QStringLiteral("[\x1a") + s->dataSourceId.ToString() + QStringLiteral("\x1a]");
    return QString::fromUtf8(s->name);
}

bool ZCalcStringGenerator::OwnsValidUnitName(const symbol *s, const ASTNode *qualifier, QString &unit) {
    unit.clear();
    // A unit of -1 stands for none chosen.
    if (s == nullptr || qualifier == nullptr || qualifier->type != NodeType::Unit || qualifier->left.integer == -1)
        return false;
    const auto type = static_cast<ZData::UnitType::Enum>(qualifier->left.integer);
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source = repository != nullptr ? repository->GetDataSource(s->dataSourceId) : nullptr;
    // Without the source its list of units cannot be consulted, so the unit is accepted and named
    // from the catalogue. The name may be empty while the result is true, which is why the caller
    // tests both.
    if (source == nullptr) {
        const ZData::IUnitCatalogue *catalogue = ZUnitManager::GetUnitCatalogue();
        unit = catalogue != nullptr ? catalogue->GetLocalizedUnitName(type) : QString();
        return true;
    }
    QList<ZData::UnitInfo> units;
    source->GetListOfValidUnits(units);
    for (const ZData::UnitInfo &info : units) {
        if (info.mUnitType == type) {
            unit = info.mName;
            return true;
        }
    }
    return false;
}

// The qualifier's right child picks the run: its left side gives the data group and its right side
// the number within it. False covers both a qualifier without a run and a run or measurement that
// can no longer be found.
bool ZCalcStringGenerator::OwnsValidRunName(const symbol *s, const ASTNode *qualifier, QString &run) {
    run.clear();
    if (s == nullptr || qualifier == nullptr || qualifier->type != NodeType::Unit || qualifier->right.node == nullptr)
        return false;
    const ASTNode *group = qualifier->right.node;
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataMeasurement *measurement = repository != nullptr ? repository->GetDataMeasurement(s->dataSourceId) : nullptr;
    if (measurement == nullptr)
        return false;
    ZData::IDataInfo *set = measurement->GetDataInfo(static_cast<ZData::DataParameter::DataGroup::Enum>(group->left.integer),
                                                     group->right.unsignedInteger);
    if (set == nullptr)
        return false;
    run = set->GetName();
    return true;
}

// Builds the name of a reference or of an assignment's target, escaped and ready for output. The
// typed text of an unresolved name is read only from a Reference, because an assignment's right
// side is its expression, not a text.
QString ZCalcStringGenerator::GenerateSymbolName(const ASTNode *reference, const ASTNode *qualifier, bool noQuotes,
                                                 bool isAssignmentTarget) const {
    const symbol *s = reference->left.sym;
    QString name;
    bool error = false;
    if (s != nullptr && qualifier != nullptr) {
        QString unit, run;
        const bool unitCounts = OwnsValidUnitName(s, qualifier, unit) && !unit.isEmpty();
        bool runValid = OwnsValidRunName(s, qualifier, run);
        // A symbol with many values and no run of its own is labelled with the current run, but
        // not as an assignment target.
        if (!runValid && IsMultiValue(s) && !isAssignmentTarget && (mHtml || mShowCurrentRunLabel)) {
            run = CurrentRunLabel();
            runValid = true;
        }
        if (runValid || (unitCounts && !mOmitUnits)) {
            const QString stored = QString::fromUtf8(s->name);
            // Unit and run go inside the brackets, so a name without brackets is returned
            // unqualified. From [Time] the inner Time is taken, the unit is joined to it, a run is
            // added after a comma, and the brackets are put back.
            if (!(stored.startsWith(QLatin1Char('[')) && stored.endsWith(QLatin1Char(']')) && stored.size() >= 2))
                return Text(stored);
            QString inside = QStringHelper::BuildMeasurementUnitName(stored.mid(1, stored.size() - 2),
                                                                     unitCounts ? unit : QString(), false, false);
            if (runValid)
                inside += QStringLiteral(", ") + run;
            QString out = QStringLiteral("[");
            out += mHtml ? NormalSpan + Text(inside) + SpanEnd : inside;
            if (mDirectionMarks)
                out += mRightToLeft ? QStringHelper::mRightToLeftMarker : QStringHelper::mLeftToRightMarker;
            return out + QLatin1Char(']');
        }
        name = GenerateSymbolName(s);
    } else if (s != nullptr) {
        // The direction markers go inside the quotes, next to the name.
        if (s->delimiterUse != DelimiterUse::Bare && !noQuotes) {
            QString out;
            const QChar mark = mRightToLeft ? QStringHelper::mRightToLeftMarker : QStringHelper::mLeftToRightMarker;
            if (mDirectionMarks)
                out += mark;
            out += QLatin1Char('"') + Text(GenerateSymbolName(s));
            if (mDirectionMarks)
                out += mark;
            return out + QLatin1Char('"');
        }
        name = GenerateSymbolName(s);
    } else {
        // An unresolved reference keeps the text it was typed with.
        name = reference->type == NodeType::Reference && reference->right.text != nullptr
            ? QString::fromUtf8(reference->right.text)
            : QString();
        // Only the bracketed HTML form below uses this flag; other unresolved names get their
        // colour from the error state of the node.
        error = true;
    }
    if (mHtml && name.size() >= 2 && name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']'))) {
        QString inside = Text(name.mid(1, name.size() - 2));
        // The label is added even though no run was chosen, so HTML shows which run the name
        // refers to. In plain text the name goes out without it.
        if (IsMultiValue(s) && !isAssignmentTarget) {
            inside += QStringLiteral(", ") + Text(CurrentRunLabel());
        }
        return QStringLiteral("[") + (error ? ErrorSpan : NormalSpan) + inside + SpanEnd + QStringLiteral("]");
    }
    return Text(name);
}
