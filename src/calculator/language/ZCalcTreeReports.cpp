// Read-only reports over a syntax tree: the number-format hint a value is shown with, the debug
// dump and the diagnostic diagram.

#include "calculator/language/ZCalcNodeHelper.h"

#include "calculator/expressions/ZCalcExpressionHelper.h"
#include "calculator/expressions/ZCalcTransformHelper.h"
#include "calculator/language/CalcScanner.h"
#include "calculator/language/ZCalcSymbol.h"

#include "data/bundles/IDiagramScene.h"

#include "base/locale/ZNumberFormatter.h"
#include "base/numeric/ZDoubleHelper.h"

#include <QDebug>

#include <cstdarg>
#include <cstdio>

using namespace ZCalcParserLib;

namespace {

// The shape of a literal as the calculator's scanner reads it (digits, a point or a comma, an
// exponent after e or E): its decimals, whether it is scientific, and its mantissa's significant
// digits. Read here rather than by the locale's number reader, whose exponent symbols need not be
// the calculator's.
void LiteralShape(const QString &text, int &decimals, bool &scientific, int &digits) {
    decimals = 0;
    digits = 0;
    scientific = false;
    bool afterPoint = false, leading = true;
    for (const QChar c : text) {
        // Stopping at the exponent keeps its digits out of both counts: 1.50e3 gives 2 decimals, 3
        // significant digits and scientific set.
        if (c == QLatin1Char('e') || c == QLatin1Char('E')) {
            scientific = true;
            break;
        }
        if (c == QLatin1Char('.') || c == QLatin1Char(',')) {
            afterPoint = true;
            continue;
        }
        if (!c.isDigit())
            continue;
        if (afterPoint)
            ++decimals;
        // Zeros before the first non-zero digit are not significant, though they do count as
        // decimals: 0.050 has 3 decimals and 2 significant digits.
        if (c != QLatin1Char('0') || !leading) {
            leading = false;
            ++digits;
        } else if (afterPoint && !leading) {
            ++digits;
        }
    }
}

// A literal's text raises the precision the formatter shows.
bool HintFromLiteral(const QString &text, ZNumberFormatter &formatter) {
    bool scientific = false;
    int decimals = 0, digits = 0;
    LiteralShape(text, decimals, scientific, digits);
    // Precision and digit count are only raised here, never lowered. With a formatter in fixed
    // decimals, 0.25 + 1.5e3 first raises the precision to at least 2, then switches to scientific
    // notation with at least 2 digits. Once the mode has left fixed decimals, literals without an
    // exponent change nothing.
    if (scientific) {
        if (formatter.GetNumericOutputFormatMode() == NumericOutputFormatMode::FixedDecimals)
            formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::ScientificNotation);
        if (digits > formatter.GetScientificNotationDigitsCount())
            formatter.SetScientificNotationDigitsCount(digits);
    } else if (formatter.GetNumericOutputFormatMode() == NumericOutputFormatMode::FixedDecimals
               && decimals > formatter.GetFixedPrecision()) {
        formatter.SetFixedPrecision(decimals);
    }
    // True says that a literal was there to judge by, even when the formatter was already precise
    // enough and nothing changed.
    return true;
}

// Both power types share the same sign; the dump prints the type number beside it to tell them
// apart, and the diagram uses labels of its own for ImplicitMultiply and SuperscriptPower.
const char *DumpOperator(NodeType::Enum type) {
    switch (type) {
    case NodeType::Add: return "+";
    case NodeType::Subtract: return "-";
    case NodeType::Multiply: return "*";
    case NodeType::Divide: return "\\";
    case NodeType::ImplicitMultiply: return " ";
    case NodeType::Power:
    case NodeType::SuperscriptPower: return "^";
    case NodeType::Greater: return ">";
    case NodeType::Less: return "<";
    case NodeType::NotEqual: return "<>";
    case NodeType::Equal: return "==";
    case NodeType::GreaterEqual: return ">=";
    case NodeType::LessEqual: return "<=";
    case NodeType::ArgumentList: return ",";
    default: return "";
    }
}

QString Printf(const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);
QString Printf(const char *format, ...) {
    // Longer results are cut to 511 bytes. The dump therefore sends only numbers and operator
    // signs through here and appends names and typed texts as QString.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return QString::fromUtf8(buffer);
}

// Lets the reports print nodes whose symbol or name is missing; they show an empty name.
const char *Name(const symbol *s) { return s != nullptr && s->name != nullptr ? s->name : ""; }

} // namespace

bool ZCalcNodeHelper::GetNumberFormatterHint(ASTNode *root, ZNumberFormatter &formatter) {
    bool needsDecimals = false;
    if (root == nullptr || !RecGetNumberFormatterHint(root, formatter, needsDecimals))
        return false;
    // Applied once the whole tree has been walked. The literals of 1/4 have no decimals, so a
    // fixed precision of 2 becomes 3, while an evaluated 6/3 is the integer 2 and leaves it alone.
    // A root not yet evaluated is treated as fractional. If nothing in the tree gave a hint, the
    // method has already returned and needsDecimals has no effect.
    if (needsDecimals
        && (root->state != EvaluationState::Evaluated || !ZDoubleHelper::IsInteger(root->value, 2.220446049250313e-16))
        && formatter.GetFixedPrecision() <= 2)
        formatter.SetFixedPrecision(3);
    return true;
}

// The result tells whether the subtree gave a hint. The formatter and needsDecimals gather
// findings across the whole walk: the flag is set on the way but never cleared, so one division
// anywhere below the root is enough.
bool ZCalcNodeHelper::RecGetNumberFormatterHint(ASTNode *node, ZNumberFormatter &formatter, bool &needsDecimals) {
    // The walk follows the tree's own depth, which the parser and the reader bound.
    if (node == nullptr)
        return false;
    switch (node->type) {
    case NodeType::Number:
    case NodeType::DegreeNumber:
    case NodeType::Infinity:
        // Only the typed text can tell 2.50 from 2.5, so a number without it gives no hint.
        if (node->right.text == nullptr || node->right.text[0] == '\0')
            return false;
        return HintFromLiteral(QString::fromUtf8(node->right.text), formatter);
    case NodeType::Reference: {
        const symbol *s = node->left.sym;
        if (s == nullptr || !IsSingleValueData(SymbolTypeOf(s)))
            return false;
        // Only the fixed precision is taken over from the data source's formatter, and only when
        // it is higher; its output mode is ignored.
        ZNumberFormatter source;
        if (!ZCalcExpressionHelper::GetSourceNumberFormatter(s->dataSourceId, source))
            return false;
        if (source.GetFixedPrecision() > formatter.GetFixedPrecision())
            formatter.SetFixedPrecision(source.GetFixedPrecision());
        return true;
    }
    // The left child holds the two ends of the range. A second part with a leading sign
    // contributes its own literals; an unsigned one is used as a count that divides the interval.
    // From 0 to 1 with count 8 the step is 0.125, which raises a lower fixed precision to 3 as if
    // the step had been typed.
    case NodeType::ModelRange: {
        bool hint = RecGetNumberFormatterHint(node->left.node, formatter, needsDecimals);
        const ASTNode *second = node->right.node;
        if (second != nullptr && (second->type == NodeType::UnaryPlus || second->type == NodeType::UnaryMinus)) {
            hint = RecGetNumberFormatterHint(node->right.node, formatter, needsDecimals) || hint;
        } else if (second != nullptr && node->left.node != nullptr) {
            const double start = RecEvaluateNode(node->left.node->left.node);
            const double end = RecEvaluateNode(node->left.node->right.node);
            const int count = static_cast<int>(RecEvaluateNode(second));
            // A count that truncates to 0 would divide by zero. Six significant digits limit a
            // step of 1/3 to 0.333333, and a tiny step such as 0.00001 is written as 1e-05, so it
            // acts as a scientific literal.
            if (count != 0)
                hint = HintFromLiteral(QString::number((end - start) / count, 'g', 6), formatter) || hint;
        }
        return hint;
    }
    case NodeType::Divide:
    case NodeType::BuiltInCall:
        needsDecimals = true;
        break;
    case NodeType::Power:
    case NodeType::SuperscriptPower: {
        const ASTNode *exponent = node->right.node;
        // 2^3 stays whole but 2^-1 is 0.5, so an exponent below 1 asks for decimals. One that is
        // not evaluated yet is treated the same way.
        if (exponent == nullptr || exponent->state != EvaluationState::Evaluated || exponent->value < 1.0)
            needsDecimals = true;
        break;
    }
    default:
        break;
    }
    bool hint = false;
    // For some types left holds a symbol or a number instead of a node, so the type must be tested
    // before the pointer is followed.
    if (UsesLeftNode(node) && node->left.node != nullptr)
        hint = RecGetNumberFormatterHint(node->left.node, formatter, needsDecimals);
    // The call has to stand before the || here: written the other way round, a hint from the left
    // side would skip the right subtree and lose its literals and its needsDecimals.
    if (UsesRightNode(node) && node->right.node != nullptr)
        hint = RecGetNumberFormatterHint(node->right.node, formatter, needsDecimals) || hint;
    return hint;
}

// Messages are cut to 1023 bytes. A level above 0 marks an error and adds the scanner's current
// line number; other levels print the bare text.
bool ZCalcNodeHelper::LogString(int level, const char *format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (level > 0)
        qDebug("%d: error: %s", yylineno, buffer);
    else
        qDebug("%s", buffer);
    return true;
}

QString ZCalcNodeHelper::DumpText(const ASTNode *root) {
    QString out;
    RecDumpCalcNode(root, 0, 0, out);
    return out;
}

bool ZCalcNodeHelper::DumpCalcNode(ASTNode *root) {
    const QString text = DumpText(root);
    // Logging line by line keeps a large tree clear of LogString's length limit. Each line is
    // passed as an argument to %s, so a percent sign in a name is not read as a format.
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        LogString(-1, "%s", line.toUtf8().constData());
    return true;
}

// The side gives the prefix: -1 for L, 1 for R, 0 for none. For x = 2 + 3 the dump has "==> x",
// below it an indented binop line, and one level deeper the two numbers marked L and R. The single
// operand of a call is marked L although it hangs in right.
bool ZCalcNodeHelper::RecDumpCalcNode(const ASTNode *node, int depth, int side, QString &out) {
    // The callers ignore this false, so a tree that is too deep loses its lowest branches but the
    // rest is still dumped.
    if (depth > MaxTreeDepth)
        return false;
    out += QString(depth * 2, QLatin1Char(' '));
    if (side < 0)
        out += QStringLiteral("L ");
    else if (side > 0)
        out += QStringLiteral("R ");
    if (node == nullptr) {
        out += QStringLiteral("NULL\n");
        return true;
    }
    // Read before the type is known, so these are operands only in the cases that recurse into
    // them; in others the same fields hold a number, a symbol or text.
    const ASTNode *L = node->left.node, *R = node->right.node;
    switch (node->type) {
    case NodeType::Number:
        out += Printf("number %12.8g\n", node->left.number);
        break;
    case NodeType::DegreeNumber:
        out += Printf("number %4.4g degrees\n", node->left.number);
        break;
    case NodeType::Reference:
        // An unresolved reference has no symbol to name, so the text kept in the node is shown.
        if (node->left.sym == nullptr)
            out += QStringLiteral("bad meas. ref ") + QString::fromUtf8(node->right.text != nullptr ? node->right.text : "")
                + QLatin1Char('\n');
        else
            out += (IsMultiValueData(SymbolTypeOf(node->left.sym)) ? QStringLiteral("meas. ref ") : QStringLiteral("ref "))
                + QString::fromUtf8(Name(node->left.sym)) + QLatin1Char('\n');
        break;
    case NodeType::AbsoluteValue:
    case NodeType::UnaryPlus:
    case NodeType::UnaryMinus:
    case NodeType::Quantity:
        out += Printf("unop %d\n", int(node->type));
        RecDumpCalcNode(L, depth + 1, -1, out);
        break;
    case NodeType::BuiltInCall:
    case NodeType::UserCall:
        // A damaged stored tree may hold a call without its function.
        out += Printf("function %d\n", node->left.sym != nullptr && node->type == NodeType::BuiltInCall
                                           ? int(node->left.sym->ftype)
                                           : -1);
        RecDumpCalcNode(R, depth + 1, -1, out);
        break;
    case NodeType::Assignment:
        out += QStringLiteral("==> ") + QString::fromUtf8(Name(node->left.sym)) + QLatin1Char('\n');
        RecDumpCalcNode(R, depth + 1, 0, out);
        break;
    case NodeType::ExpressionString:
        out += QStringLiteral("Expression String: ") + QString::fromUtf8(node->left.text != nullptr ? node->left.text : "")
            + QLatin1Char('\n');
        break;
    case NodeType::RejectedAssignment:
        out += QStringLiteral("Bad Assignment ") + QString::fromUtf8(Name(node->left.sym)) + QStringLiteral(" = \n");
        RecDumpCalcNode(R, depth + 1, -1, out);
        break;
    case NodeType::Infinity:
        out += QStringLiteral("infinity: ")
            + (node->right.text != nullptr ? QString::fromUtf8(node->right.text) : QStringLiteral("inf")) + QLatin1Char('\n');
        break;
    case NodeType::EmptyParameter:
        out += QStringLiteral("<emptyParam>");
        break;
    case NodeType::Add:
    case NodeType::Subtract:
    case NodeType::Multiply:
    case NodeType::Divide:
    case NodeType::ImplicitMultiply:
    case NodeType::Power:
    case NodeType::SuperscriptPower:
    case NodeType::Greater:
    case NodeType::Less:
    case NodeType::NotEqual:
    case NodeType::Equal:
    case NodeType::GreaterEqual:
    case NodeType::LessEqual:
    case NodeType::ArgumentList:
        out += Printf("binop %d (%s)\n", int(node->type), DumpOperator(node->type));
        RecDumpCalcNode(L, depth + 1, -1, out);
        RecDumpCalcNode(R, depth + 1, 1, out);
        break;
    // Types that the diagram does draw, such as Range, IfThen and TransformCall, also end up here.
    // The line alone is therefore no proof of a damaged tree, and the subtrees below such a node
    // are not dumped.
    default:
        out += Printf("bad nodeType %d\n", int(node->type));
        break;
    }
    return true;
}

void ZCalcNodeHelper::DiagramCalcNode(IDiagramScene *scene, ASTNode *root) {
    RecDiagramCalcNode(root, 0, scene, nullptr);
}

// Adds one item for the node under parent, colours it by evaluation state, then descends with that
// item as the new parent. Some types also hang explanatory items below their own, which correspond
// to no node of the tree. A null scene or too great a depth ends the branch quietly.
void ZCalcNodeHelper::RecDiagramCalcNode(const ASTNode *node, int depth, IDiagramScene *scene, IDiagramItem *parent) {
    if (node == nullptr || scene == nullptr || depth > MaxTreeDepth)
        return;
    const auto add = [&](int level, int kind, const QString &label, IDiagramItem *under) {
        return scene->AddItem(level, static_cast<IDiagramScene::ItemKind>(kind), label, under);
    };
    const ASTNode *L = node->left.node, *R = node->right.node;
    const symbol *s = node->left.sym;
    IDiagramItem *item = nullptr;
    bool left = false, right = false;
    switch (node->type) {
    case NodeType::Number:
    case NodeType::DegreeNumber:
        // The typed text is preferred, so 2.50 keeps its zero; without it the value is shown with
        // up to 6 significant digits.
        item = add(depth, node->type == NodeType::Number ? 0 : 6,
                   node->right.text != nullptr && node->right.text[0] != '\0' ? QString::fromUtf8(node->right.text)
                                                                              : QString::number(node->left.number, 'g', 6),
                   parent);
        break;
    case NodeType::Reference:
        if (s == nullptr) {
            item = add(depth, 2, QString::fromUtf8(node->right.text != nullptr ? node->right.text : ""), parent);
            break;
        }
        // A bare name is followed by a semicolon and the first ten characters of its data source
        // ID; any other name is shown in quotes without the ID.
        item = add(depth, 2,
                   s->delimiterUse == DelimiterUse::Bare
                       ? QString::fromUtf8(Name(s)) + QLatin1Char(';') + s->dataSourceId.ToString().left(10)
                       : QLatin1Char('"') + QString::fromUtf8(Name(s)) + QLatin1Char('"'),
                   parent);
        // The Unit node and the group below it are drawn here as part of the reference, because
        // the walk does not descend from a Reference. A unit value of -1 is not shown.
        if (R != nullptr && R->type == NodeType::Unit) {
            if (R->left.integer != -1)
                add(depth + 1, 2, QString::number(R->left.integer), item);
            if (const ASTNode *group = R->right.node) {
                IDiagramItem *set = add(depth + 1, 2, QStringLiteral("DataSet"), item);
                add(depth + 2, 2, QStringLiteral("Type %1").arg(group->left.integer), set);
                add(depth + 2, 2, QStringLiteral("Number %1").arg(group->right.unsignedInteger), set);
            }
        }
        break;
    case NodeType::Add:
    case NodeType::Subtract:
    case NodeType::Multiply:
    case NodeType::Divide:
    case NodeType::Power:
    case NodeType::Greater:
    case NodeType::Less:
    case NodeType::NotEqual:
    case NodeType::Equal:
    case NodeType::GreaterEqual:
    case NodeType::LessEqual:
        item = add(depth, 4, QString::fromUtf8(DumpOperator(node->type)), parent);
        left = right = true;
        break;
    case NodeType::ImplicitMultiply:
        item = add(depth, 4, QStringLiteral("(*)"), parent);
        left = right = true;
        break;
    case NodeType::SuperscriptPower:
        item = add(depth, 4, QStringLiteral("(^)"), parent);
        left = right = true;
        break;
    case NodeType::AbsoluteValue:
    case NodeType::UnaryPlus:
    case NodeType::UnaryMinus:
    case NodeType::Quantity: {
        // Indexed by the distance from AbsoluteValue, so AbsoluteValue, UnaryPlus and UnaryMinus
        // must stay consecutive and in this order in the enum. Quantity is handled before the
        // look-up and never indexes the table.
        static const char *const labels[] = {"| |", "+", "-"};
        item = add(depth, 1,
                   node->type == NodeType::Quantity ? QStringLiteral("()")
                                                    : QString::fromUtf8(labels[node->type - NodeType::AbsoluteValue]),
                   parent);
        left = true;
        break;
    }
    case NodeType::BuiltInCall:
    case NodeType::UserCall:
        item = add(depth, 3, QString::fromUtf8(Name(s)), parent);
        right = true;
        break;
    case NodeType::UserFunctionDeclaration: {
        item = add(depth, 3, QString::fromUtf8(Name(s)), parent);
        QStringList names;
        // The dependencies list is read only for a real user-function symbol; its names become one
        // item such as "x,y". For anything else that item is still added, with an empty label.
        if (s != nullptr && s->stype == SymbolType::SymUserFunction)
            for (const symlist *p = s->dependencies; p != nullptr; p = p->next)
                names << QString::fromUtf8(Name(p->sym));
        add(depth + 1, 2, names.join(QLatin1Char(',')), item);
        right = true;
        break;
    }
    case NodeType::TransformCall: {
        const ZCalcTransformHelper *helper = node->left.transform;
        // Its own data source: the aligned data set it computes into.
        const ExperimentUID own = helper != nullptr ? helper->GetAlignedDataSetID() : ExperimentUID();
        const QString name = helper != nullptr && helper->GetFunctionName() != nullptr
            ? QString::fromUtf8(helper->GetFunctionName())
            : QString();
        // The star marks a transform that has an aligned data set of its own; the item below then
        // gives the full ID. A missing helper counts as having none and leaves the name empty.
        item = add(depth, 5, own.IsNull() ? name : name + QLatin1Char('*'), parent);
        add(depth + 1, 5, own.IsNull() ? QStringLiteral("Xform") : QStringLiteral("Xform, DSID=") + own.ToString(), item);
        right = true;
        break;
    }
    case NodeType::ArgumentList:
        item = add(depth, 4, QStringLiteral(","), parent);
        left = right = true;
        break;
    case NodeType::Assignment:
        item = add(depth, 7, QString::fromUtf8(Name(s)) + QStringLiteral(" = ")
                                 + (s != nullptr ? s->dataSourceId.ToString().left(10) : QString()),
                   parent);
        right = true;
        break;
    case NodeType::ExpressionString:
        item = add(depth, 7, QString::fromUtf8(node->left.text != nullptr ? node->left.text : ""), parent);
        break;
    case NodeType::RejectedAssignment:
        // Without a symbol the label is an empty pair of quotes.
        item = add(depth, 2,
                   s != nullptr && s->delimiterUse == DelimiterUse::Bare
                       ? QString::fromUtf8(Name(s))
                       : QLatin1Char('"') + QString::fromUtf8(Name(s)) + QLatin1Char('"'),
                   parent);
        scene->MarkItem(item, 13);
        right = true;
        break;
    case NodeType::ModelRange:
    case NodeType::Range:
        item = add(depth, 5, node->type == NodeType::ModelRange ? QStringLiteral("ModelRange") : QStringLiteral("ValueRange"),
                   parent);
        left = right = true;
        break;
    case NodeType::IfThen:
    case NodeType::IfThenElse:
    case NodeType::ThenElse: {
        // Relies on IfThen, IfThenElse and ThenElse being consecutive in the enum, in this order.
        static const char *const labels[] = {"BranchIfThen", "BranchIfThEl", "BranchThenElse"};
        item = add(depth, 5, QString::fromUtf8(labels[node->type - NodeType::IfThen]), parent);
        left = right = true;
        break;
    }
    case NodeType::Infinity:
        // The sign in left decides the label only when there is no typed text.
        item = add(depth, 0,
                   node->right.text != nullptr ? QString::fromUtf8(node->right.text)
                   : node->left.sign < 0       ? QStringLiteral("-inf")
                   : node->left.sign > 0       ? QStringLiteral("+inf")
                                               : QStringLiteral("inf"),
                   parent);
        break;
    case NodeType::EmptyParameter:
        item = add(depth, 0, QStringLiteral("empty"), parent);
        scene->MarkItem(item, 13);
        break;
    // These types get no item, and with item still null the method returns below without visiting
    // their children.
    case NodeType::MissingReference:
    case NodeType::Unit:
    case NodeType::StatementList:
    case NodeType::DataGroup:
        break;
    }
    if (item == nullptr)
        return;
    // A node that is not evaluated keeps the colour the scene gave it, which sets it apart from
    // the evaluated and failed ones.
    switch (node->state) {
    case EvaluationState::UndefinedSymbol:
    case EvaluationState::MeasurementData: scene->SetItemColour(item, 9); break;
    case EvaluationState::Error: scene->SetItemColour(item, 7); break;
    case EvaluationState::Evaluated: scene->SetItemColour(item, 8); break;
    case EvaluationState::NotEvaluated: break;
    }
    // The flags record which sides are real nodes for this type. The descent comes last because
    // the children need the finished item as their parent.
    if (left)
        RecDiagramCalcNode(L, depth + 1, scene, item);
    if (right)
        RecDiagramCalcNode(R, depth + 1, scene, item);
}
