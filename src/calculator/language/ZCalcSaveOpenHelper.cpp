/*
 * Writes syntax trees as nested XML elements and reads them back, resolving the stored names to
 * symbols of the parser it was given. Writing and reading mirror each other by node type, and the
 * reader reshapes nodes with missing children so that saving them again gives the same document.
 * Reading is bounded by tree depth and by a node budget that is renewed for each tree. The decimal
 * conversion and the rules version have to be set before reading, as they change number texts and
 * smoothing spans. A second part supports restoring in dependency order: expressions wait under
 * their index until the symbols they need are reported as defined, and are then handed out one at
 * a time.
 */
#include "calculator/language/ZCalcSaveOpenHelper.h"

#include "calculator/expressions/ICalculationManager.h"
#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcDataSourceManager.h"
#include "calculator/expressions/ZCalcScopeContainer.h"
#include "calculator/expressions/ZCalcTransformHelper.h"
#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcParser.h"
#include "calculator/language/ZCalcSymbol.h"

#include "data/core/IDataParameterControl.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZUnitManager.h"

#include "base/strings/QStringHelper.h"
#include "base/xml/DomUtils.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QVariant>

#include <cmath>
#include <cstring>
#include <string>

namespace NT = ZCalcParserLib::NodeType;

namespace {

// Every node is stored under this tag, and the reader looks for children by it. With another name,
// existing documents would read as having no tree.
const QString kNode = QStringLiteral("ASTNode");

// Only these types use the fourth spacing entry as a count. Argument lists keep their separator
// there and expression strings their error length, and both are written as attributes of their
// own.
bool SpacingHasFour(NT::Enum type) {
    return type == NT::UserFunctionDeclaration || type == NT::IfThenElse;
}

// Types whose two payload words are subtrees, written first then second.
bool IsTwoChildGroup(NT::Enum type) {
    // Relies on the numeric order of the node types: 5 to 9, 13 to 20, 26, and 32 to 35.
    // ArgumentList (25) and ModelRange (31) also have two children but stay outside, because a
    // missing child means something different for them.
    return (type >= NT::Add && type <= NT::ImplicitMultiply) || (type >= NT::Power && type <= NT::LessEqual)
        || type == NT::StatementList || (type >= NT::Range && type <= NT::ThenElse);
}

// The caller owns the copy, which must be released with delete[]. The extra byte copied is the
// terminating zero that QByteArray keeps after its data.
char *CopyUtf8(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    char *copy = new char[bytes.size() + 1];
    std::memcpy(copy, bytes.constData(), bytes.size() + 1);
    return copy;
}

// Clears the caller's pointer as well, so that later tests for null see that the subtree is gone.
void FreeTree(ASTNode *&node) {
    ZCalcNodeHelper::RecFreeCalcNode(node, 0);
    node = nullptr;
}

// An unsigned decimal attribute: the fallback when absent, 0 when no unsigned 32-bit number. Read
// as an int, a number past INT_MAX or a negative one would come back as another number than the
// one written.
quint32 LoadUnsignedAttribute(const QDomElement &element, const QString &name, quint32 fallback) {
    if (!element.hasAttribute(name))
        return fallback;
    bool ok = false;
    const uint value = element.attribute(name).trimmed().toUInt(&ok);
    return ok ? value : 0u;
}

// A text for an integer span, as the number would be typed.
void ReplaceNumberText(ASTNode *number, double value) {
    // A number without text stays without one. The value must be whole and fit a long long, which
    // the caller ensures by its limit of 1e9; 5.0 becomes "5".
    if (number->right.text == nullptr || number->right.text[0] == '\0')
        return;
    const std::string digits = std::to_string(static_cast<long long>(value));
    delete[] number->right.text;
    number->right.text = new char[digits.size() + 1];
    std::memcpy(number->right.text, digits.c_str(), digits.size() + 1);
}

} // namespace

// `rulesVersion` decides whether smoothing spans are adjusted while reading. Outside the Constants
// scope the constants' names are gathered too, so that loading one without a data source id is not
// logged as a failure.
ZCalcSaveOpenHelper::ZCalcSaveOpenHelper(ZCalcParser *parser, ZCalcParserLib::ScopeType::Enum scope,
                                         double rulesVersion)
    : mParser(parser)
    , mScope(scope)
    , mRulesVersion(rulesVersion) {
    if (scope != ZCalcParserLib::ScopeType::Constants)
        AddKnownSymbolsWithoutDataSourceIDs();
}

ZCalcSaveOpenHelper::~ZCalcSaveOpenHelper() { ClearExpressionResources(); }

void ZCalcSaveOpenHelper::AddKnownSymbolsWithoutDataSourceIDs() {
    const ZCalcScopeContainer *constants =
        mParser != nullptr ? mParser->GetCalculationScopeContainer(ZCalcParserLib::ScopeType::Constants) : nullptr;
    if (constants != nullptr)
        constants->EnumerateSymbols(mKnownNames);
}

// Forgets all the restoring state at once, waiting and ready expressions alike. The known names go
// too, and only the constructor gathers them.
void ZCalcSaveOpenHelper::ClearExpressionResources() {
    mPending.clear();
    mReady.clear();
    mDefined.ClearSymbols();
    mValidities.clear();
    mCharacters.clear();
    mKnownNames.clear();
}

// Concerns the typed text of numbers only. A file written with decimal commas and read where
// points are used gives CommaToPoint, so "1,5" is shown as "1.5"; equal settings need no
// conversion.
void ZCalcSaveOpenHelper::SetConversionState(bool fileUsesDecimalComma, bool usesDecimalComma) {
    if (fileUsesDecimalComma == usesDecimalComma)
        mConversionState = NoConversion;
    else
        mConversionState = usesDecimalComma ? PointToComma : CommaToPoint;
}

// ---- writing ----

void ZCalcSaveOpenHelper::SaveAbstractSyntaxTree(QDomElement &parent, ASTNode *root) {
    if (root != nullptr)
        RecSaveAST(parent, root, 0);
}

void ZCalcSaveOpenHelper::RecSaveAST(QDomElement &parent, ASTNode *node, int depth) {
    // Trees are never deeper than the reader accepts; a deeper one is cut where reading would cut it.
    if (node == nullptr || depth >= ZCalcParserLib::MaxTreeDepth)
        return;
    QDomElement element = parent.ownerDocument().createElement(kNode);
    const NT::Enum type = node->type;
    element.setAttribute(QStringLiteral("Type"), int(type));
    if (type == NT::ArgumentList && node->spacing[3] != 0)
        element.setAttribute(QStringLiteral("ArgSep"), QString(QChar(node->spacing[3])));
    // The first three entries are counts for every type, so they are always written; the fourth
    // follows only where it is a count as well.
    QString spacing = QStringLiteral("%1,%2,%3").arg(node->spacing[0]).arg(node->spacing[1]).arg(node->spacing[2]);
    if (SpacingHasFour(type))
        spacing += QStringLiteral(",%1").arg(node->spacing[3]);
    element.setAttribute(QStringLiteral("WSCount"), spacing);

    // A null child writes no element, so the document does not tell which of two children was
    // missing. The repairs in LoadPayload follow from this.
    const auto child = [&](ASTNode *sub) { RecSaveAST(element, sub, depth + 1); };
    // A null text is written like an empty one.
    const auto text = [&](const QString &name, const char *value) {
        DomUtils::WriteText(element, name, QString::fromUtf8(value != nullptr ? value : ""));
    };
    switch (type) {
    case NT::Number:
    case NT::DegreeNumber:
        // As many digits as bring the same double back: the evaluator uses this value, not the text.
        DomUtils::WriteDouble(element, QStringLiteral("Value"), node->left.number);
        text(QStringLiteral("String"), node->right.text);
        break;
    case NT::Reference:
        // A resolved reference is stored with its name, its data source id and its unit. One that
        // could not be resolved has only the text made up for it, and that text is kept as its
        // name.
        if (symbol *s = node->left.sym) {
            text(QStringLiteral("Name"), s->name);
            element.setAttribute(QStringLiteral("EUID"), s->dataSourceId.ToString());
            child(node->right.node);
        } else if (node->right.text != nullptr) {
            text(QStringLiteral("Name"), node->right.text);
        }
        break;
    case NT::Unit:
        element.setAttribute(QStringLiteral("BaseUnit"), node->left.integer);
        child(node->right.node);
        break;
    case NT::AbsoluteValue:
    case NT::UnaryPlus:
    case NT::UnaryMinus:
    case NT::Quantity:
        child(node->left.node);
        break;
    case NT::BuiltInCall:
        if (symbol *s = node->left.sym) {
            element.setAttribute(QStringLiteral("SymLangID"), QString::number(s->languageId, 16));
            // The number, unlike the name, does not depend on a language; the reader uses it to
            // choose the function's symbol.
            element.setAttribute(QStringLiteral("FuncType"), int(s->ftype));
            text(QStringLiteral("Name"), s->name);
        }
        child(node->right.node);
        break;
    case NT::UserCall:
    case NT::UserFunctionDeclaration:
        if (node->left.sym != nullptr)
            text(QStringLiteral("Name"), node->left.sym->name);
        child(node->right.node);
        break;
    case NT::TransformCall:
        // The left word holds the transform helper, not a subtree, so only the function's identity
        // is written from it. Reading turns the node back into an ordinary built-in call.
        if (const ZCalcTransformHelper *helper = node->left.transform) {
            element.setAttribute(QStringLiteral("FuncType"), int(helper->GetFunctionType()));
            text(QStringLiteral("Name"), helper->GetFunctionName());
            element.setAttribute(QStringLiteral("SymLangID"), QString::number(helper->GetFunctionLanguageID()));
        }
        child(node->right.node);
        break;
    case NT::Assignment:
        if (symbol *s = node->left.sym) {
            text(QStringLiteral("Name"), s->name);
            element.setAttribute(QStringLiteral("EUID"), s->dataSourceId.ToString());
        }
        child(node->right.node);
        break;
    case NT::ExpressionString:
        text(QStringLiteral("String"), node->left.text);
        element.setAttribute(QStringLiteral("ErrCol"), node->right.integer);
        // For this type the fourth spacing entry is the length of the error, which belongs with
        // the column in `right`.
        element.setAttribute(QStringLiteral("ErrLen"), int(node->spacing[3]));
        break;
    case NT::RejectedAssignment:
        if (symbol *s = node->left.sym) {
            text(QStringLiteral("Name"), s->name);
            element.setAttribute(QStringLiteral("EUID"), s->dataSourceId.ToString());
        }
        child(node->right.node);
        break;
    case NT::Infinity:
        element.setAttribute(QStringLiteral("Value"), int(node->left.sign));
        text(QStringLiteral("String"), node->right.text);
        break;
    case NT::DataGroup:
        element.setAttribute(QStringLiteral("DataGroup"), node->left.integer);
        element.setAttribute(QStringLiteral("DataGroupNumber"), node->right.unsignedInteger);
        break;
    // The order matters: the first element is read back as the left child and the next one as the
    // right.
    case NT::ArgumentList:
    case NT::ModelRange:
        child(node->left.node);
        child(node->right.node);
        break;
    // Nothing but type and spacing is stored. A MissingReference has type 0, which the reader
    // refuses, so it comes back as no node at all.
    case NT::MissingReference:
    case NT::EmptyParameter:
        break;
    default:
        if (IsTwoChildGroup(type)) {
            child(node->left.node);
            child(node->right.node);
        }
        break;
    }
    parent.appendChild(element);
}

// ---- reading ----

void ZCalcSaveOpenHelper::OpenAbstractSyntaxTree(QDomElement &parent, ASTNode **root) {
    *root = nullptr;
    // Renewed for each tree, so a large tree does not use up the budget of the next one.
    mNodesLeft = MaxTreeNodes;
    // Only the first node element under `parent` is read. Without one, the root stays null.
    QDomElement element = parent.firstChildElement(kNode);
    RecLoadAST(element, root, 0);
}

// With a single child element, first and last are the same one, so asking for both reads it twice.
// The two-child groups count on that, while argument lists and model ranges have to avoid it.
void ZCalcSaveOpenHelper::RecLoadAST(QDomElement &parent, bool first, ASTNode **node, int depth) {
    QDomElement element = first ? parent.firstChildElement(kNode) : parent.lastChildElement(kNode);
    RecLoadAST(element, node, depth);
}

// Counts node elements only and is also true for more than two.
bool ZCalcSaveOpenHelper::HasTwoChildren(QDomElement &element) {
    const QDomElement first = element.firstChildElement(kNode);
    return !first.isNull() && !first.nextSiblingElement(kNode).isNull();
}

void ZCalcSaveOpenHelper::RecLoadExpListAST(QDomElement &element, bool first, ASTNode **node, int depth) {
    *node = nullptr;
    // A list differs from the two-child groups: a lone child is the first argument and the second
    // becomes an empty parameter, not a copy. With no child at all both stay null.
    QDomElement head = element.firstChildElement(kNode);
    if (first) {
        RecLoadAST(head, node, depth);
        return;
    }
    if (head.isNull())
        return;
    QDomElement second = head.nextSiblingElement(kNode);
    if (second.isNull()) {
        *node = NewBudgetedNode(NT::EmptyParameter);
        return;
    }
    RecLoadAST(second, node, depth);
}

void ZCalcSaveOpenHelper::RecLoadAST(QDomElement &element, ASTNode **node, int depth) {
    *node = nullptr;
    if (element.isNull())
        return;
    // Below the deepest tree the parser builds nothing is read: the expression validates as
    // incomplete instead of the reader running out of stack.
    if (depth >= ZCalcParserLib::MaxTreeDepth || mNodesLeft <= 0)
        return;
    // An absent type gives -1 and an unreadable one 0; both fall below Number and are refused, as
    // are numbers past the last known type.
    const int type = LoadAttributeValue(element, QStringLiteral("Type"), -1);
    if (type < NT::Number || type > NT::EmptyParameter)
        return;
    // Charged before the children are read, so that the whole subtree counts against the same
    // budget.
    --mNodesLeft;
    ASTNode *made = ZCalcNodeHelper::NewCalcNode(NT::Enum(type));
    QString spacing;
    // More than three commas would mean more than the four entries of `spacing`, so such a text is
    // ignored as a whole. With fewer parts, the remaining entries keep what NewCalcNode gave them.
    if (LoadAttributeValue(element, QStringLiteral("WSCount"), spacing) && spacing.count(QLatin1Char(',')) <= 3) {
        const QStringList parts = spacing.split(QLatin1Char(','));
        for (int k = 0; k < parts.size(); ++k) {
            bool ok = false;
            // Only the low byte is kept: 300 becomes 44. A negative number or one above 65535 does
            // not convert and counts as 0.
            const ushort value = parts[k].toUShort(&ok);
            made->spacing[k] = ok ? static_cast<unsigned char>(value & 0xFF) : 0;
        }
    }
    *node = LoadPayload(element, made, depth);
}

// For nodes the document does not contain but the repairs add. Callers must be ready for null once
// the budget is spent.
ASTNode *ZCalcSaveOpenHelper::NewBudgetedNode(NT::Enum type) {
    if (mNodesLeft <= 0)
        return nullptr;
    --mNodesLeft;
    return ZCalcNodeHelper::NewCalcNode(type);
}

// Stands a node's one child in for the node, which goes.
static ASTNode *StandIn(ASTNode *node, ASTNode *child) {
    // The child is unhooked first; otherwise freeing the node would free it too.
    if (node->left.node == child)
        node->left.node = nullptr;
    else
        node->right.node = nullptr;
    FreeTree(node);
    return child;
}

// Fills in the new node by type and returns the node the caller must store. That is usually `node`
// itself, but it can be a child standing in for it, in which case `node` has already been freed.
ASTNode *ZCalcSaveOpenHelper::LoadPayload(QDomElement &element, ASTNode *node, int depth) {
    const int next = depth + 1;
    const auto last = [&](ASTNode **into) { RecLoadAST(element, false, into, next); };
    bool unresolved = false;
    switch (node->type) {
    case NT::Number:
    case NT::DegreeNumber: {
        QString value = QStringLiteral("0.0");
        LoadAttributeValue(element, QStringLiteral("Value"), value);
        node->left.number = value.toDouble();
        LoadAttributeString(element, QStringLiteral("String"), &node->right.text);
        ConvertConstant(node->right.text, mConversionState);
        break;
    }
    case NT::Reference:
        LoadAttributeSymbol(element, QStringLiteral("Name"), false, true, false, unresolved, &node->left.sym);
        if (node->left.sym != nullptr) {
            ASTNode *unit = nullptr;
            last(&unit);
            // Whatever reads a reference takes this child for its unit.
            if (unit != nullptr && unit->type != NT::Unit)
                FreeTree(unit);
            // May be null, which means that the reference has no unit.
            node->right.node = unit;
        } else if (unresolved) {
            // Keeps a readable name for a data source that is not there. Other failures, such as a
            // plain name that was not found, leave both the symbol and the text empty.
            node->right.text = ConstructUnknownSymbolString(element);
        }
        break;
    case NT::Unit: {
        node->left.integer = LoadAttributeValue(element, QStringLiteral("BaseUnit"), 0);
        ASTNode *group = nullptr;
        last(&group);
        if (group != nullptr && group->type != NT::DataGroup)
            FreeTree(group);
        if (group == nullptr) {
            // Older files kept the run number on the unit.
            const int run = LoadAttributeValue(element, QStringLiteral("DataSetID"), 0);
            // The old attribute is turned into a data group of kind 1, the kind
            // ConstructUnknownSymbolString looks up as a run. Saving then writes the newer form. A
            // run of 0 is treated like an absent one.
            if (run != 0) {
                group = ZCalcNodeHelper::NewCalcNode(NT::DataGroup);
                group->left.integer = 1;
                group->right.unsignedInteger = static_cast<quint32>(run);
            }
        }
        node->right.node = group;
        break;
    }
    case NT::AbsoluteValue:
    case NT::UnaryPlus:
    case NT::UnaryMinus:
    case NT::Quantity:
        RecLoadAST(element, true, &node->left.node, next);
        break;
    case NT::TransformCall:
        // The transform is rebuilt from the call when the expression is validated.
        node->type = NT::BuiltInCall;
        Q_FALLTHROUGH();
    case NT::BuiltInCall: {
        const int funcType = LoadAttributeValue(element, QStringLiteral("FuncType"), -1);
        LoadAttributeSymbol(element, QStringLiteral("Name"), true, false, false, unresolved, &node->left.sym);
        // The name is looked up first, and a valid function type (0 to 64) then lets the manager
        // choose the symbol, with the one found by name as its hint. Without a type or a manager,
        // the name alone decides.
        ZCalcParserLib::ICalculationManager *manager = ZCalcParserLib::CalculationManager();
        if (manager != nullptr && funcType >= 0 && funcType < ZCalcParserLib::FuncType::None)
            node->left.sym = manager->GetPreferredFunctionSymbol(ZCalcParserLib::FuncType::Enum(funcType),
                                                                 node->left.sym);
        last(&node->right.node);
        // Has to follow the reading of the arguments, since it changes one of them.
        if (funcType == ZCalcParserLib::FuncType::Smooth && mRulesVersion == 1.0)
            AdjustSmoothValueForVersion1File(node);
        break;
    }
    case NT::UserCall: {
        QString name;
        if (mParser != nullptr && LoadAttributeValue(element, QStringLiteral("Name"), name) && !name.isEmpty()) {
            // Only a user function is accepted; when the name now belongs to some other kind of
            // function, the call is left without a symbol.
            symbol *s = mParser->LookupFunction(name.toUtf8().constData());
            node->left.sym = s != nullptr && s->stype == ZCalcParserLib::SymbolType::SymUserFunction ? s : nullptr;
        }
        last(&node->right.node);
        break;
    }
    case NT::UserFunctionDeclaration:
        LoadAttributeSymbol(element, QStringLiteral("Name"), false, false, false, unresolved, &node->left.sym);
        last(&node->right.node);
        break;
    case NT::Assignment:
    case NT::RejectedAssignment:
        // The last `true` asks for a target in the helper's own scope, as an assignment must not
        // take over another scope's symbol.
        LoadAttributeSymbol(element, QStringLiteral("Name"), false, true, true, unresolved, &node->left.sym);
        last(&node->right.node);
        break;
    case NT::ArgumentList: {
        // The separator is "ArgSep"'s alone: a fourth "WSCount" number is no separator, and
        // would be written back as one, a control character the next reading drops.
        node->spacing[3] = 0;
        QString separator;
        // The separator is kept in one byte, so only characters below 256 fit; anything else
        // counts as no separator.
        if (LoadAttributeValue(element, QStringLiteral("ArgSep"), separator))
            node->spacing[3] = !separator.isEmpty() && separator.at(0).unicode() < 256
                                   ? static_cast<unsigned char>(separator.at(0).unicode())
                                   : 0;
        RecLoadExpListAST(element, true, &node->left.node, next);
        RecLoadExpListAST(element, false, &node->right.node, next);
        // A child that read as nothing (unknown type, too deep) is not written, so the list is
        // kept as its saved form reads back: what is left first, an empty parameter after it.
        if (node->left.node == nullptr && node->right.node != nullptr) {
            node->left.node = node->right.node;
            node->right.node = nullptr;
        }
        if (node->left.node != nullptr && node->right.node == nullptr) {
            // The empty parameter costs budget as well. When none is left, the single argument
            // takes the place of the list, and the list node is freed.
            node->right.node = NewBudgetedNode(NT::EmptyParameter);
            if (node->right.node == nullptr)
                return StandIn(node, node->left.node);
        }
        break;
    }
    case NT::ExpressionString:
        LoadAttributeString(element, QStringLiteral("String"), &node->left.text);
        node->right.integer = LoadAttributeValue(element, QStringLiteral("ErrCol"), 0);
        node->spacing[3] = static_cast<unsigned char>(LoadAttributeValue(element, QStringLiteral("ErrLen"), 0));
        break;
    case NT::ModelRange:
        RecLoadAST(element, true, &node->left.node, next);
        // Without this test a lone child would be read a second time as the right side, since the
        // last child is then also the first.
        if (HasTwoChildren(element))
            last(&node->right.node);
        // As its saved form reads back: a lone step or count stands first.
        if (node->left.node == nullptr && node->right.node != nullptr) {
            node->left.node = node->right.node;
            node->right.node = nullptr;
        }
        break;
    case NT::Infinity: {
        // Reduced to -1, 0 or 1, so that no stored number can overflow the small sign field.
        const int sign = LoadAttributeValue(element, QStringLiteral("Value"), 0);
        node->left.sign = static_cast<qint8>(sign < 0 ? -1 : (sign > 0 ? 1 : 0));
        LoadAttributeString(element, QStringLiteral("String"), &node->right.text);
        break;
    }
    case NT::DataGroup:
        node->left.integer = LoadAttributeValue(element, QStringLiteral("DataGroup"), 0);
        node->right.unsignedInteger = LoadUnsignedAttribute(element, QStringLiteral("DataGroupNumber"), 4095);
        break;
    case NT::MissingReference:
    case NT::EmptyParameter:
        break;
    default:
        // Without the budget, twenty nested groups with one child each would grow to more than a
        // million nodes, as each level doubles the one below (2^20 = 1,048,576).
        if (IsTwoChildGroup(node->type)) {
            // A single child element is read twice: two separate subtrees, never one shared, so
            // freeing the tree frees each node once. The node budget bounds the doubling.
            RecLoadAST(element, true, &node->left.node, next);
            last(&node->right.node);
            // A child that read as nothing is not written, and one child written reads into both
            // words; so the other child is read into both here, as the saved form reads back.
            // Without the budget for that copy the child stands in for the node.
            if ((node->left.node == nullptr) != (node->right.node == nullptr)) {
                // The copy is read from the element on the opposite side, the one that did give a
                // node. That second reading can fail as well when it runs out of budget, hence the
                // two tests after it.
                if (node->left.node == nullptr)
                    RecLoadAST(element, false, &node->left.node, next);
                else
                    RecLoadAST(element, true, &node->right.node, next);
                if (node->left.node == nullptr)
                    return StandIn(node, node->right.node);
                if (node->right.node == nullptr)
                    return StandIn(node, node->left.node);
            }
        }
        break;
    }
    return node;
}

// The default is only for an absent attribute; one that is present but not an integer gives 0.
// Callers that pass -1 can tell the two apart.
int ZCalcSaveOpenHelper::LoadAttributeValue(QDomElement &element, const QString &name, int defaultValue) {
    if (!element.hasAttribute(name))
        return defaultValue;
    bool ok = false;
    const int value = element.attribute(name).trimmed().toInt(&ok);
    return ok ? value : 0;
}

// An attribute's text as a document can carry it: cut at a NUL (the calculator's texts end there)
// and without the characters XML cannot hold, which a save would drop. So a name or text reads as
// it will be written, and a second save equals the first.
static QString DocumentText(const QString &raw) {
    QString text;
    text.reserve(raw.size());
    for (int i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        const ushort u = c.unicode();
        if (u == 0)
            break;
        // Tab, line feed and carriage return are the only control characters below 0x20 that XML
        // allows.
        if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF)
            continue;
        // A surrogate pair is one character and is copied whole, with the index moved past its
        // second half. A half on its own is dropped just below.
        if (c.isHighSurrogate() && i + 1 < raw.size() && raw.at(i + 1).isLowSurrogate()) {
            text += c;
            text += raw.at(++i);
            continue;
        }
        if (c.isSurrogate())
            continue;
        text += c;
    }
    return text;
}

// `value` is left untouched when the attribute is absent, so a default set by the caller survives.
bool ZCalcSaveOpenHelper::LoadAttributeValue(QDomElement &element, const QString &name, QString &value) {
    if (!element.hasAttribute(name))
        return false;
    value = DocumentText(element.attribute(name));
    return true;
}

// The caller owns the new text. An absent attribute gives null, an empty one an empty string.
bool ZCalcSaveOpenHelper::LoadAttributeString(QDomElement &element, const QString &name, char **text) {
    *text = nullptr;
    if (!element.hasAttribute(name))
        return false;
    *text = CopyUtf8(DocumentText(element.attribute(name)));
    return true;
}

// Finds the symbol a stored name stands for, by one of three ways: functions by name, bracketed
// data sources by their id, and anything else first among the measurements and then in the
// helper's scope. `unresolved` is set only when a bracketed data source is not found. Returns true
// only with a symbol in `found`.
bool ZCalcSaveOpenHelper::LoadAttributeSymbol(QDomElement &element, const QString &name, bool isFunction,
                                              bool hasDataSourceId, bool ownScope, bool &unresolved, symbol **found) {
    unresolved = false;
    *found = nullptr;
    QString text;
    // An empty name names nothing: no symbol is made for it.
    if (!LoadAttributeValue(element, name, text) || text.isEmpty())
        return false;
    const QByteArray utf8 = text.toUtf8();
    const char *n = utf8.constData();
    ExperimentUID id;
    if (hasDataSourceId) {
        QString idText;
        if (LoadAttributeValue(element, QStringLiteral("EUID"), idText))
            id = ExperimentUID::FromString(idText);
        // Only a message: the search goes on and may still find the symbol by name.
        if (id.IsNull() && !mKnownNames.contains(text))
            qDebug() << "Attempt to load an expression symbol named " << text
                     << " fails because it has a NullDataSourceID";
    }
    if (mParser == nullptr)
        return false;
    ZCalcContainerManager *containers = mParser->GetContainerManager();
    ZCalcDataSourceManager *sources = containers != nullptr ? containers->GetDataSourceManager() : nullptr;
    symbol *s = nullptr;
    if (isFunction) {
        s = mParser->LookupFunction(n);
    } else if (hasDataSourceId && n[0] == '[') {
        // The id alone decides here and the name is not tried, so another data source with the
        // same name is not taken by mistake.
        s = sources != nullptr && !id.IsNull() ? sources->FindDataSource(id) : nullptr;
        if (s == nullptr) {
            unresolved = true;
            qDebug() << "Unable to find the expression's Data Source dependency symbol named " << text;
            return false;
        }
    } else {
        // Measurements come first, so a measurement wins over a scope symbol of the same name. A
        // bracketed name is not looked for in the scope.
        s = sources != nullptr ? sources->FindMeasurement(n) : nullptr;
        if (s == nullptr && n[0] != '[')
            s = mParser->LookupSymbol(n, mScope, false);
        // An assignment never redefines a symbol of another scope.
        if (s != nullptr && ownScope && s->scope != mScope) {
            // The symbol that was found stays as it is, and the assignment gets one of its own in
            // this scope.
            ZCalcScopeContainer *own = mParser->GetCalculationScopeContainer(mScope);
            s = own != nullptr ? own->AddNewSymbol(n) : nullptr;
        }
    }
    if (hasDataSourceId && s != nullptr)
        s->dataSourceId = id;
    *found = s;
    return s != nullptr;
}

// Builds the text shown for a data source that was not found, from the stored name, unit and run.
// The result is "[", the name with its unit, then ", " and the run if there is one, and "]". With
// neither unit nor run the stored name is used unchanged. The caller owns the text.
char *ZCalcSaveOpenHelper::ConstructUnknownSymbolString(QDomElement &element) {
    QString name;
    if (!LoadAttributeValue(element, QStringLiteral("Name"), name))
        return CopyUtf8(QStringLiteral("Unknown"));
    QString unit, run;
    // Follows the layout the writer uses for references: the unit is the first child, and the data
    // group is the first child of the unit.
    QDomElement unitElement = element.firstChildElement();
    if (!unitElement.isNull()) {
        QString base;
        if (LoadAttributeValue(unitElement, QStringLiteral("BaseUnit"), base) && !base.isEmpty()) {
            const ZData::IUnitCatalogue *catalogue = ZUnitManager::GetUnitCatalogue();
            if (catalogue != nullptr)
                unit = catalogue->GetLocalizedUnitName(ZData::UnitType::Enum(base.toInt()));
        }
        QDomElement groupElement = unitElement.firstChildElement();
        if (!groupElement.isNull()) {
            const int group = LoadAttributeValue(groupElement, QStringLiteral("DataGroup"), 0);
            const quint32 number = LoadUnsignedAttribute(groupElement, QStringLiteral("DataGroupNumber"), 4095);
            // Only groups of kind 1 have a run name to ask for, and 0 means the query succeeded.
            // If no name comes back, the numbers are shown instead: group 2 with number 7 gives
            // "2:7".
            if (group == 1) {
                QVariant value;
                ZData::IDataParameterControl *runs = ZData::RunParameterControl();
                if (runs != nullptr
                    && runs->GetRunParameterValue(value, number, ZData::DataParameter::RunName) == 0)
                    run = value.toString();
            }
            if (run.isEmpty())
                run = QStringLiteral("%1:%2").arg(group).arg(number);
        }
    }
    if (unit.isEmpty() && run.isEmpty())
        return CopyUtf8(name);
    // Takes off the brackets, which are put back around the finished text: "[Speed]" has 7
    // characters, and the 5 from position 1 remain.
    const QString inner = name.size() >= 2 ? name.mid(1, name.size() - 2) : QString();
    QString result = QStringLiteral("[") + QStringHelper::BuildMeasurementUnitName(inner, unit, false, false);
    if (!run.isEmpty())
        result += QStringLiteral(", ") + run;
    return CopyUtf8(result + QLatin1Char(']'));
}

// Changes the text in place, which works because both marks are one byte long. Only the first mark
// is replaced, so "1.5" becomes "1,5". Returns whether anything changed.
bool ZCalcSaveOpenHelper::ConvertConstant(char *text, CalcConversionState state) {
    if (text == nullptr || state == NoConversion)
        return false;
    const char from = state == PointToComma ? '.' : ',';
    char *at = std::strchr(text, from);
    if (at == nullptr)
        return false;
    *at = state == PointToComma ? ',' : '.';
    return true;
}

// Changes the span only where it is a plain number in the list's left place; a call of any other
// shape is left alone.
void ZCalcSaveOpenHelper::AdjustSmoothValueForVersion1File(ASTNode *node) {
    ASTNode *arguments = node != nullptr ? node->right.node : nullptr;
    if (arguments == nullptr || arguments->type != NT::ArgumentList)
        return;
    ASTNode *span = arguments->left.node;
    if (span == nullptr || span->type != NT::Number)
        return;
    // Spans 2, 3 and 4 become 5, 6 becomes 7 and 10 becomes 11, while 7 stays as it is. Fractions,
    // infinities and sizes above 1e9 are left alone, which also keeps the conversion to an integer
    // text within range.
    const double v = span->left.number;
    if (!std::isfinite(v) || std::floor(v) != v || std::fabs(v) > 1e9)
        return;
    // Spans of these files became odd and at least 5. The text is written anew from the value, so
    // a typed "04" or "10.0" cannot come out as a different number than the value.
    if (v >= 2 && v <= 4)
        span->left.number = 5;
    else if (std::fmod(v, 2.0) == 0)
        span->left.number = v + 1;
    else
        return;
    ReplaceNumberText(span, span->left.number);
}

// ---- restoring in dependency order ----

void ZCalcSaveOpenHelper::AddPendingExpression(int index, const ZCalcSymbolArray &waitingFor) {
    // Keeps its own copy of the list, which shrinks as symbols are defined. A second call for the
    // same index replaces the first list.
    mPending[index] = std::make_unique<ZCalcSymbolArray>(waitingFor);
}

// Strikes `s` from every waiting list and moves the expressions whose list is now empty to the
// ready ones. The result says whether anything is ready at all, including what earlier calls left
// there.
bool ZCalcSaveOpenHelper::NotifyOnSymbolDefined(symbol *s, bool associate) {
    if (associate && mParser != nullptr && mParser->GetContainerManager() != nullptr)
        if (ZCalcDataSourceManager *sources = mParser->GetContainerManager()->GetDataSourceManager())
            sources->AssociateScopedSymbolWithDataSymbol(s);
    for (auto entry = mPending.begin(); entry != mPending.end();) {
        entry->second->RemoveSymbol(s);
        if (entry->second->IsEmpty()) {
            mReady.push_back(entry->first);
            // Erasing makes the current iterator invalid, so the loop goes on from the one erase
            // returns.
            entry = mPending.erase(entry);
        } else {
            ++entry;
        }
    }
    return !mReady.empty();
}

// An expression may wait for a symbol or for its counterpart, so both are reported. Only the first
// call asks for the association with a data symbol. Null defines nothing and merely tells whether
// something is ready.
bool ZCalcSaveOpenHelper::NotifyOnSymbolsDefined(symbol *s) {
    if (s == nullptr)
        return !mReady.empty();
    NotifyOnSymbolDefined(s, true);
    if (s->counterpart != nullptr)
        NotifyOnSymbolDefined(s->counterpart, false);
    mDefined.AddSymbol(s);
    return !mReady.empty();
}

// Meant for a list about to be handed to AddPendingExpression: symbols reported earlier are not
// reported again for its sake, so an expression still waiting for one could stay pending.
void ZCalcSaveOpenHelper::RemoveDefinedSymbols(ZCalcSymbolArray &list) const {
    if (list.IsEmpty() || mDefined.IsEmpty())
        return;
    // Runs backwards because a removal shifts the entries behind it; going forwards, the entry
    // after a removed one would be skipped.
    for (int k = list.GetSymbolCount() - 1; k >= 0; --k)
        if (mDefined.ContainsSymbol(list[k]))
            list.RemoveSymbol(list[k]);
}

// Takes from the end, so the latest to become ready comes first: if 3 and then 5 became ready, 5
// is returned before 3. Each entry is handed out once, and -1 means that none is left.
int ZCalcSaveOpenHelper::PopReadyExpressionIndex() {
    if (mReady.empty())
        return -1;
    const int index = mReady.back();
    mReady.pop_back();
    return index;
}

// The key is the expression's address, so an entry is meaningful only while that expression
// exists. A second call for the same expression replaces the first value.
void ZCalcSaveOpenHelper::CacheExpressionValidity(ZCalcScopedExpression *expression,
                                                  ZCalcParserLib::ExpressionValidity::Enum validity) {
    mValidities.insert(expression, validity);
}

// `validity` is left untouched when nothing was cached, so the return value must be checked before
// it is used.
bool ZCalcSaveOpenHelper::RetrieveExpressionValidity(ZCalcScopedExpression *expression,
                                                     ZCalcParserLib::ExpressionValidity::Enum &validity) const {
    const auto found = mValidities.constFind(expression);
    if (found == mValidities.constEnd())
        return false;
    validity = found.value();
    return true;
}

// Stored by address like the validities, but in a table of its own, so an expression can have
// either entry without the other.
void ZCalcSaveOpenHelper::CacheExpressionUnrecognizedCharacter(ZCalcScopedExpression *expression, QChar character) {
    mCharacters.insert(expression, character);
}

// As with the validity, `character` is written only on success.
bool ZCalcSaveOpenHelper::RetrieveExpressionUnrecognizedCharacter(ZCalcScopedExpression *expression,
                                                                  QChar &character) const {
    const auto found = mCharacters.constFind(expression);
    if (found == mCharacters.constEnd())
        return false;
    character = found.value();
    return true;
}
