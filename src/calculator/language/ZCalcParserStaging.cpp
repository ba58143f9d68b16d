// The parser's staged expression after a parse: naming, adjusting, splitting and committing it
// into a scope container, and the staged expressions made without parsing.
#include "calculator/language/ZCalcParser.h"

#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcDataSourceManager.h"
#include "calculator/expressions/ZCalcExpression.h"
#include "calculator/expressions/ZCalcScopeContainer.h"
#include "calculator/expressions/ZCalcScopedExpression.h"
#include "calculator/language/ZCalcFunctionInfo.h"
#include "calculator/language/ZCalcNameDelimiting.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcStringGenerator.h"
#include "calculator/language/ZCalcSymbol.h"
#include "calculator/language/ZCalcValidator.h"

#include <cstring>
#include <string>
#include <vector>

using namespace ZCalcParserLib;

namespace {

// Gathers the calls in pre-order, so an outer call comes before the calls in its arguments and the
// left side before the right. The child words hold subtrees for some node types only, which is why
// UsesLeftNode and UsesRightNode are asked before either is followed.
void CollectBuiltInCalls(ASTNode *node, std::vector<ASTNode *> &calls, int depth) {
    if (node == nullptr || depth > MaxTreeDepth)
        return;
    if (node->type == NodeType::BuiltInCall)
        calls.push_back(node);
    if (UsesLeftNode(node))
        CollectBuiltInCalls(node->left.node, calls, depth + 1);
    if (UsesRightNode(node))
        CollectBuiltInCalls(node->right.node, calls, depth + 1);
}

// The node that holds `child` as its left or right child; null for the root or when absent.
ASTNode **ChildSlot(ASTNode *node, const ASTNode *child, int depth) {
    // Compares addresses, not contents, and returns the address of the parent's field, so a caller
    // can put another node there and later put the old one back. The first match in pre-order
    // wins.
    if (node == nullptr || depth > MaxTreeDepth)
        return nullptr;
    if (UsesLeftNode(node)) {
        if (node->left.node == child)
            return &node->left.node;
        if (ASTNode **slot = ChildSlot(node->left.node, child, depth + 1))
            return slot;
    }
    if (UsesRightNode(node)) {
        if (node->right.node == child)
            return &node->right.node;
        if (ASTNode **slot = ChildSlot(node->right.node, child, depth + 1))
            return slot;
    }
    return nullptr;
}

} // namespace

// ---- containers ----

ICalculationScopeContainer *ZCalcParser::GetCalculationContainer(ScopeType::Enum scope) const {
    return GetCalculationScopeContainer(scope);
}

// A null container unassigns the scope and counts as success. Only that path uses `scope`; a real
// container is handed to the manager without it.
bool ZCalcParser::SetCalculationContainer(ScopeType::Enum scope, ICalculationScopeContainer *container) {
    if (!mContainerManager)
        return false;
    if (container == nullptr) {
        mContainerManager->UnassignCalculationContainer(scope);
        return true;
    }
    // The manager takes the concrete class, so another implementation of the interface is refused
    // and nothing is assigned.
    auto *scoped = dynamic_cast<ZCalcScopeContainer *>(container);
    if (scoped == nullptr)
        return false;
    mContainerManager->SetCalculationContainer(scoped);
    return true;
}

bool ZCalcParser::AddDataMeasurement(const QString &name, const ExperimentUID &id) {
    return mContainerManager && mContainerManager->AddDataMeasurement(name, id);
}

// Null stands both for a missing manager and for a name that was not found. The UTF-8 bytes are a
// temporary that lives only until the call returns.
symbol *ZCalcParser::FindDataMeasurement(const QString &name) {
    if (!mContainerManager || mContainerManager->GetDataSourceManager() == nullptr)
        return nullptr;
    return mContainerManager->FindMeasurement(name.toUtf8().constData());
}

void ZCalcParser::ReportDataSourceSymbols(bool all) {
    if (mContainerManager && mContainerManager->GetDataSourceManager() != nullptr)
        mContainerManager->GetDataSourceManager()->ReportSymbols(all);
}

// Lets the diagram methods treat a scope without a container like a line that does not exist. The
// index is passed on as it is.
static ZCalcScopedExpression *LineOf(const ZCalcScopeContainer *container, int index) {
    return container != nullptr ? container->GetScopedExpression(index) : nullptr;
}

bool ZCalcParser::ShowExpressionDiagram(IDiagramScene *scene, ScopeType::Enum scope, int index) {
    if (scene == nullptr)
        return false;
    // A negative index means the staged expression rather than a line of the container, and
    // `scope` is then ignored.
    if (index < 0) {
        if (mStaged == nullptr || mStaged->GetRoot() == nullptr)
            return false;
        ZCalcNodeHelper::DiagramCalcNode(scene, mStaged->GetRoot());
        return true;
    }
    ZCalcScopedExpression *slot = LineOf(GetCalculationScopeContainer(scope), index);
    return slot != nullptr && slot->ShowExpressionDiagram(scene);
}

bool ZCalcParser::ShowExpressionDataDiagram(IDiagramScene *scene, ScopeType::Enum scope, int index) {
    if (scene == nullptr)
        return false;
    if (index < 0)
        return mStaged != nullptr && mStaged->ShowExpressionBundleDiagram(scene);
    ZCalcScopedExpression *slot = LineOf(GetCalculationScopeContainer(scope), index);
    return slot != nullptr && slot->ShowExpressionDataDiagram(scene);
}

bool ZCalcParser::ShowContainerDependenciesDiagram(IDiagramScene *, ScopeType::Enum scope) {
    // A container draws no dependency diagram of its own; the answer says whether it exists.
    return GetCalculationScopeContainer(scope) != nullptr;
}

// ---- inspecting and adjusting the staged expression ----

bool ZCalcParser::GetStagedExpressionReferenceData(ExperimentUID &id, bool &defined) const {
    // The flag comes from the last result info, so this answers only for an expression already
    // found to be a lone reference. `id` and `defined` are written only when the method returns
    // true; on every false return the caller's values stay as they were.
    if ((mResultInfo.behaviourFlags & BehaviourFlag::ReferenceOnly) == 0 || mStaged == nullptr)
        return false;
    // The reference is the root, or the right side of an assignment to it.
    const ASTNode *node = mStaged->GetRoot();
    if (node != nullptr && node->type == NodeType::Assignment)
        node = node->right.node;
    // Quantity nodes keep their content on the left and can be nested, so they are peeled off
    // until something else appears. In "a=(b)" the walk goes from the assignment to its right
    // side, through the Quantity, to the reference b.
    while (node != nullptr && node->type == NodeType::Quantity)
        node = node->left.node;
    // A reference without a symbol could not be resolved and carries no id to report.
    if (node == nullptr || node->type != NodeType::Reference || node->left.sym == nullptr)
        return false;
    id = node->left.sym->dataSourceId;
    // A built-in function's symbol does not count as defined here, even with its definition set.
    defined = node->left.sym->definition != nullptr && node->left.sym->stype != SymbolType::SymBuiltInFunction;
    return true;
}

// Needs a staged expression, as mStaged is used without a test. The result is copied back so that
// mResultInfo and the staged expression tell the same story after the tree has changed.
void ZCalcParser::RevalidateStaged(bool measurementsAllowed) {
    ZCalcValidator validator;
    validator.mMeasurementsAllowed = measurementsAllowed;
    validator.SetContainerManager(GetContainerManager());
    mStaged->ValidateExpression(validator, nullptr, true);
    mResultInfo = mStaged->GetResultInfo();
}

// Gives the staged expression a target in the container of `scope`. An expression that is already
// an assignment only has its target replaced; anything else becomes the right side of a new
// assignment. The tests come before AddNewSymbol, so a call with nothing staged adds no symbol.
bool ZCalcParser::SetStagedExpressionAssignmentSymbolName(const QString &name, ScopeType::Enum scope) {
    ZCalcScopeContainer *container = GetCalculationScopeContainer(scope);
    if (mStaged == nullptr || mStaged->GetRoot() == nullptr || container == nullptr)
        return false;
    symbol *s = container->AddNewSymbol(name.toUtf8().constData());
    if (s == nullptr)
        return false;
    ASTNode *root = mStaged->GetRoot();
    if (root->type == NodeType::Assignment || root->type == NodeType::RejectedAssignment) {
        root->left.sym = s;
        return true;
    }
    ASTNode *assignment = CreateNewAssignment(s, root);
    // The old root is now a child of the assignment, which takes its place in the staged
    // expression. The parser's node list then forgets the new node, because the staged tree holds
    // it; left in the list, it could be destroyed a second time by DestroyNodes.
    mStaged->SetRoot(assignment);
    mNodes.ClearNodes();
    RevalidateStaged(mAllowMeasurements);
    return true;
}

void ZCalcParser::RecommendStagedExpressionIsMeasurement() {
    if (mStaged != nullptr)
        mStaged->SetExpressionFlags(BehaviourFlag::ForceMeasurement, 0);
}

// Returns -1 and leaves `text` alone when nothing is staged, otherwise whatever the generator
// answers.
int ZCalcParser::GenerateStagedExpressionInfixString(QString &text) {
    if (mStaged == nullptr)
        return -1;
    ZCalcStringGenerator generator(mConfiguration, mStaged->GetRoot(), &mResultInfo, false, false, false, false, false);
    return generator.GenerateInfixString(text);
}

// While staging, a copy can stand in for the real assignment target, linked to it through
// `counterpart`. With `copyBack` the original takes over the copy's type, value and delimiter use;
// without it the original keeps its own. In both cases the assignment ends up pointing at the
// original, so the tree no longer depends on the copy.
void ZCalcParser::ReconcileAssignmentSymbol(bool copyBack) {
    if (mStagingCopySymbol == nullptr || mStagingCopySymbol->counterpart == nullptr)
        return;
    symbol *original = mStagingCopySymbol->counterpart;
    if (copyBack) {
        SetSymbolType(original, SymbolTypeOf(mStagingCopySymbol));
        SetSymbolValue(original, SymbolValue(mStagingCopySymbol));
        original->delimiterUse = mStagingCopySymbol->delimiterUse;
    }
    ASTNode *root = mStaged != nullptr ? mStaged->GetRoot() : nullptr;
    if (root != nullptr && (root->type == NodeType::Assignment || root->type == NodeType::RejectedAssignment))
        root->left.sym = original;
}

// False means that nothing was staged or nothing was replaced. After a replacement the tree is no
// longer the one that was validated, so it is validated again and mResultInfo renewed.
bool ZCalcParser::ReplaceNegationFunction() {
    if (mStaged == nullptr || !ZCalcNodeHelper::ReplaceNegationFunctionNodes(mStaged->GetRoot()))
        return false;
    ZCalcValidator validator;
    mStaged->ValidateExpression(validator, nullptr, true);
    mResultInfo = mStaged->GetResultInfo();
    return true;
}

// Takes the argument of the only call of `type` out into an expression of its own. The result
// tells the case: 0 the function does not take exactly one argument, 1 nothing staged, 2 no call
// found, 3 several calls, 4 to 6 a split. With f as the function and n as `name`, and spacing
// aside: "f(a+b)" gives 5 and "n=a+b"; "y=f(a+b)" gives 4 and "y=a+b"; "y=2*f(a+b)" gives 6 with
// "y=2*n" and "n=a+b". `second` is written only for 6.
int ZCalcParser::SplitCurrentExpressionByFunction(FuncType::Enum type, const QString &name, QString &first,
                                                  QString &second) {
    if (mFunctionInfo.GetFunctionArgCount(type) != 1)
        return 0;
    if (mStaged == nullptr || mStaged->GetRoot() == nullptr)
        return 1;
    ASTNode *root = mStaged->GetRoot();
    std::vector<ASTNode *> calls;
    CollectBuiltInCalls(root, calls, 0);
    ASTNode *call = nullptr;
    int count = 0;
    // The function type is compared only for symbols of built-in functions. `call` ends as the
    // last match, which is harmless because it is used only when the count is exactly one.
    for (ASTNode *node : calls) {
        if (node->left.sym != nullptr && node->left.sym->stype == SymbolType::SymBuiltInFunction
            && node->left.sym->ftype == type) {
            call = node;
            ++count;
        }
    }
    if (count == 0)
        return 2;
    if (count > 1)
        return 3;

    // The argument may hang directly on the call or sit as the first entry of an argument list;
    // both forms are reduced to the bare argument.
    ASTNode *argument = call->right.node;
    if (argument != nullptr && argument->type == NodeType::ArgumentList)
        argument = argument->left.node;
    QString argumentText;
    ZCalcStringGenerator(mConfiguration, argument, &mResultInfo, false, false, false, false, false)
        .GenerateInfixString(argumentText);
    // The root has no parent and therefore no slot, so this case must be settled before ChildSlot
    // is asked.
    if (call == root) {
        first = name + QLatin1Char('=') + argumentText;
        return 5;
    }
    // Here the call is the whole right side, so no new name is needed: the existing target simply
    // receives the argument.
    if (root->type == NodeType::Assignment && root->right.node == call && root->left.sym != nullptr) {
        first = QString::fromUtf8(root->left.sym->name) + QLatin1Char('=') + argumentText;
        return 4;
    }
    // The call gives way for a moment to a reference to the new name.
    ASTNode **slot = ChildSlot(root, call, 0);
    if (slot == nullptr)
        return 2;
    // Kept in a local variable because the lookup gets a pointer into these bytes.
    const QByteArray utf8 = name.toUtf8();
    symbol *named = LookupSymbol(utf8.constData(), mCurrentScope, true);
    ASTNode *reference = ZCalcNodeHelper::NewCalcNode(NodeType::Reference);
    reference->left.sym = named;
    *slot = reference;
    // The text must be generated while the reference is in place. The call goes back into its slot
    // before the reference is destroyed, so the staged tree never points at a freed node and is
    // unchanged when the method returns.
    ZCalcStringGenerator(mConfiguration, root, &mResultInfo, false, false, false, false, false).GenerateInfixString(first);
    *slot = call;
    ZCalcNodeHelper::DestroyCalcNode(reference, false);
    second = name + QLatin1Char('=') + argumentText;
    return 6;
}

// ---- staged expressions made without parsing ----

bool ZCalcParser::StageUndefinedVariableExpression(const QString &name, bool measurement) {
    // Stages "name=" with nothing after it: a rejected assignment whose right side is an empty
    // expression string with its error column at 0. If no symbol can be had, the parse state is
    // still cleared and the parser's nodes are destroyed, and the method returns false.
    const QByteArray utf8 = name.toUtf8();
    symbol *s = LookupSymbol(utf8.constData(), mCurrentScope, true);
    ClearParseState();
    if (s == nullptr) {
        mNodes.DestroyNodes();
        return false;
    }
    SetSymbolType(s, SymbolType::SymUndefined);
    ASTNode *text = CreateNewExpStringNode("");
    text->right.integer = 0;
    ASTNode *root = CreateNewNode(NodeType::RejectedAssignment, nullptr, nullptr);
    root->left.sym = s;
    root->right.node = text;
    mResultInfo.validity = ExpressionValidity::UndefinedTarget;
    // Has to be set before StageExpression, which receives the result info.
    if (measurement)
        mResultInfo.behaviourFlags |= BehaviourFlag::ForceMeasurement;
    StageExpression(root, mResultInfo, EvaluationState::UndefinedSymbol);
    // The staged expression holds these nodes now, so the list lets go of them without destroying
    // them.
    mNodes.ClearNodes();
    return true;
}

// Maps a data source's bracketed name to the plain name in the scope's container. "[Speed]" has
// length 7, so the 5 characters from position 1 are taken and "Speed" is looked up. Names without
// both brackets have no counterpart and give null.
symbol *ZCalcParser::FindCorrespondingScopedSymbol(symbol *dataSourceSymbol, ScopeType::Enum scope, bool create) {
    ZCalcScopeContainer *container = GetCalculationScopeContainer(scope);
    if (container == nullptr || dataSourceSymbol == nullptr || dataSourceSymbol->name == nullptr)
        return nullptr;
    const size_t length = std::strlen(dataSourceSymbol->name);
    // The length is tested first: for an empty name, length - 1 and length - 2 would wrap round to
    // huge unsigned numbers.
    if (length < 2 || dataSourceSymbol->name[0] != '[' || dataSourceSymbol->name[length - 1] != ']')
        return nullptr;
    const std::string inner(dataSourceSymbol->name + 1, length - 2);
    symbol *s = container->LookupSymbol(inner.c_str());
    if (s == nullptr && create) {
        s = container->AddNewSymbol(inner.c_str());
        // Only a symbol made here gets its delimiter use worked out from the name; one that
        // already existed keeps its own.
        if (s != nullptr)
            s->delimiterUse = NameRequiresDelimiter(inner.c_str());
    }
    return s;
}

// Adds a placeholder line for the data source `id`: a rejected assignment in the error state,
// without any expression text. The target is the data source's own symbol or, with `scopedSymbol`,
// its plain-named partner in the scope, which is created if need be. Returns the new line's index,
// or -1.
int ZCalcParser::SaveAssignmentExpression(const ExperimentUID &id, ScopeType::Enum scope, bool scopedSymbol) {
    symbol *source = mContainerManager ? mContainerManager->FindDataSource(id) : nullptr;
    if (source == nullptr)
        return -1;
    symbol *target = source;
    if (scopedSymbol) {
        target = FindCorrespondingScopedSymbol(source, scope, true);
        if (target == nullptr)
            return -1;
        // The link is set in both directions, so either symbol leads to the other.
        source->counterpart = target;
        target->counterpart = source;
    }
    ZCalcScopeContainer *container = GetCalculationScopeContainer(scope);
    if (container == nullptr)
        return -1; // nothing made: a placeholder without a container would only leak
    ASTNode *text = CreateNewExpStringNode(nullptr);
    ASTNode *root = CreateNewNode(NodeType::RejectedAssignment, nullptr, nullptr);
    root->left.sym = target;
    root->right.node = text;
    mNodes.ClearNodes();
    ExpressionResultInfo info;
    InitializeExpressionResultInfo(info);
    info.behaviourFlags = BehaviourFlag::ForceMeasurement | 0x1;
    info.validity = ExpressionValidity::RejectedAssignment;
    // The error column lies just past the name and its "=": a target named "Speed" gives 5 + 1 =
    // 6.
    text->right.integer = static_cast<qint32>(std::strlen(target->name) + 1);
    root->state = EvaluationState::Error;
    auto *expression = new ZCalcExpression(mConfiguration, root, info, id);
    int newIndex = -1;
    // Anything but 0 means the container did not take the expression, so it is still ours to
    // delete.
    if (container->AddAssignmentExpression(expression, target, id, newIndex) != 0) {
        delete expression;
        return -1;
    }
    return newIndex;
}

// ---- committing ----

int ZCalcParser::CommitStaged(ScopeType::Enum scope, int index, bool move, const ExperimentUID &id,
                              ICalculationTransactionInfo *transaction, int how) {
    // The common end of the save, insert and move methods. `how` selects the operation: 0 assigns
    // to the line at `index`, 1 inserts there, and any other value adds a new expression, using
    // neither index, symbol, id nor transaction. An expression can be committed only while the
    // parser owns it, so a second commit of the same one returns -1.
    ZCalcScopeContainer *container = GetCalculationScopeContainer(scope);
    if (container == nullptr || mStaged == nullptr || !mOwnsStaged)
        return -1;
    int newIndex = -1;
    int code = 1;
    switch (how) {
    case 0:
        code = container->AssignExpression(index, mStaged, GetStagedExpressionAssignmentSymbol(false), move, id,
                                           transaction, newIndex);
        break;
    case 1:
        code = container->InsertExpression(index, mStaged, GetStagedExpressionAssignmentSymbol(false), move, id,
                                           transaction, newIndex);
        break;
    default:
        code = container->SetNewExpression(mStaged, newIndex);
        break;
    }
    // After a failure the parser still owns the staged expression, so the caller may try another
    // commit.
    if (code != 0)
        return -1;
    mOwnsStaged = false; // the container's now
    return newIndex;
}

int ZCalcParser::SaveExpressionToContainer(ScopeType::Enum scope, int index, bool move, const ExperimentUID &id,
                                           ICalculationTransactionInfo *transaction) {
    return CommitStaged(scope, index, move, id, transaction, 0);
}

int ZCalcParser::SaveExpressionToContainer(int index, bool move, const ExperimentUID &id,
                                           ICalculationTransactionInfo *transaction) {
    return CommitStaged(mCurrentScope, index, move, id, transaction, 0);
}

int ZCalcParser::InsertExpressionInContainer(ScopeType::Enum scope, int index, bool move, const ExperimentUID &id,
                                             ICalculationTransactionInfo *transaction) {
    return CommitStaged(scope, index, move, id, transaction, 1);
}

// The index, id and transaction are mere fillers, as this mode does not read them.
int ZCalcParser::MoveExpressionIntoContainer(ScopeType::Enum scope) {
    return CommitStaged(scope, -1, false, ExperimentUID(), nullptr, 2);
}

// The old parse state must go before the new text is read. The parse result is not tested here; if
// nothing was staged, the commit answers with -1.
int ZCalcParser::SaveParsedExpressionString(const QString &text, ScopeType::Enum scope, int index, bool move,
                                            const ExperimentUID &id, ICalculationTransactionInfo *transaction) {
    ClearParseState();
    ParseFromString(text, false);
    return SaveExpressionToContainer(scope, index, move, id, transaction);
}
