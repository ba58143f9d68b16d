/*
 * Builds, copies, frees, rewrites and searches syntax trees, and edits and searches the dependency
 * lists of symbols. What a node's two payload words hold depends on its type, so the type switches
 * that clone a payload and those that release it must agree. Symbols are shared by pointer and not
 * deleted here. Searches that only look at nodes share one pre-order walk, while the rewriting
 * passes keep their own stacks because they need to know the parent.
 */
#include "calculator/language/ZCalcNodeHelper.h"

#include "calculator/expressions/ZCalcTransformHelper.h"
#include "calculator/language/ZCalcNodeArray.h"
#include "calculator/language/ZCalcSymbol.h"
#include "calculator/language/ZCalcSymbolArray.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_set>
#include <vector>

using namespace ZCalcParserLib;

namespace {

// Tells whether right.text is a buffer of this node. A Reference uses its right word in two ways,
// as text while left.sym is null and as a child node otherwise, so both words must change
// together.
bool OwnsText(const ASTNode *node) {
    switch (node->type) {
    case NodeType::Number:
    case NodeType::DegreeNumber:
    case NodeType::Infinity:
        return true;
    case NodeType::Reference:
        return node->left.sym == nullptr;
    default:
        return false;
    }
}

// Pre-order (node, left subtree, right side) on an explicit stack. visit answers whether to go
// below the node.
template <typename Visit>
void WalkPreOrder(ASTNode *root, Visit visit) {
    std::vector<ASTNode *> stack;
    if (root != nullptr)
        stack.push_back(root);
    while (!stack.empty()) {
        ASTNode *node = stack.back();
        stack.pop_back();
        if (!visit(node))
            continue;
        // Children are read after visit returns, so visit may change the node but must not free
        // it. Pushing the right child first brings the left one off the stack first: a+b is
        // visited as Add, a, b.
        if (UsesRightNode(node) && node->right.node != nullptr)
            stack.push_back(node->right.node);
        if (UsesLeftNode(node) && node->left.node != nullptr)
            stack.push_back(node->left.node);
    }
}

ASTNode *CloneBounded(const ASTNode *source, int depth, bool &tooDeep);

// The payload of source, deep-copied into the words of copy (a node of source's type).
void ClonePayload(const ASTNode *source, ASTNode *copy, int depth, bool &tooDeep) {
    auto child = [&](const ASTNode *node) { return CloneBounded(node, depth + 1, tooDeep); };
    switch (source->type) {
    case NodeType::AbsoluteValue:
    case NodeType::UnaryPlus:
    case NodeType::UnaryMinus:
    case NodeType::Quantity:
        copy->left.node = child(source->left.node);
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
    case NodeType::StatementList:
    case NodeType::Range:
    case NodeType::IfThen:
    case NodeType::IfThenElse:
    case NodeType::ThenElse:
    case NodeType::ModelRange:
        copy->left.node = child(source->left.node);
        copy->right.node = child(source->right.node);
        break;
    case NodeType::Number:
    case NodeType::DegreeNumber:
        copy->left.number = source->left.number;
        copy->right.text = ZCalcNodeHelper::DuplicateText(source->right.text);
        break;
    case NodeType::Reference:
        copy->left.sym = source->left.sym;
        if (source->left.sym != nullptr)
            copy->right.node = child(source->right.node);
        else
            copy->right.text = ZCalcNodeHelper::DuplicateText(source->right.text);
        break;
    case NodeType::BuiltInCall:
    case NodeType::UserCall:
    case NodeType::UserFunctionDeclaration:
    case NodeType::Assignment:
    case NodeType::RejectedAssignment:
        copy->left.sym = source->left.sym;
        copy->right.node = child(source->right.node);
        break;
    case NodeType::Unit:
        copy->left.integer = source->left.integer;
        copy->right.node = child(source->right.node);
        break;
    case NodeType::TransformCall:
        // A copy never carries a transform: it is the plain call of the transform's function.
        copy->type = NodeType::BuiltInCall;
        // The helper belongs to the source node, which deletes it; copying its pointer would give
        // it two owners.
        copy->left.sym = source->left.transform != nullptr ? source->left.transform->GetFunctionSymbol() : nullptr;
        copy->right.node = child(source->right.node);
        break;
    case NodeType::ExpressionString:
        copy->left.text = ZCalcNodeHelper::DuplicateText(source->left.text);
        copy->right.integer = source->right.integer;
        break;
    case NodeType::Infinity:
        copy->left.sign = source->left.sign;
        copy->right.text = ZCalcNodeHelper::DuplicateText(source->right.text);
        break;
    case NodeType::DataGroup:
        copy->left.integer = source->left.integer;
        copy->right.unsignedInteger = source->right.unsignedInteger;
        break;
    case NodeType::MissingReference:
    case NodeType::EmptyParameter:
        break;
    }
}

ASTNode *CloneBounded(const ASTNode *source, int depth, bool &tooDeep) {
    // Null means either an absent child or a copy given up, and only tooDeep tells them apart. The
    // root has depth 0, so a tree of MaxTreeDepth + 1 levels still passes.
    if (source == nullptr || tooDeep)
        return nullptr;
    if (depth > MaxTreeDepth) {
        tooDeep = true;
        return nullptr;
    }
    ASTNode *copy = ZCalcNodeHelper::NewCalcNode(source->type);
    ClonePayload(source, copy, depth, tooDeep);
    return copy;
}

// Frees the children that node owns through its payload words, leaving node itself.
void FreeChildren(ASTNode *node) {
    // The child pointers are left dangling, so the caller must overwrite or discard them next.
    if (UsesLeftNode(node))
        ZCalcNodeHelper::DestroyCalcNode(node->left.node, true);
    if (UsesRightNode(node))
        ZCalcNodeHelper::DestroyCalcNode(node->right.node, true);
}

// Releases what the node owns besides child nodes.
void FreeOwnedData(ASTNode *node) {
    // Needs the type and left word still intact, since they decide what is owned.
    if (OwnsText(node)) {
        delete[] node->right.text;
        node->right.text = nullptr;
    }
    switch (node->type) {
    case NodeType::ExpressionString:
        delete[] node->left.text;
        node->left.text = nullptr;
        break;
    case NodeType::UserFunctionDeclaration:
        // The dependency list hangs on the symbol, not on the node, so the symbol must still be
        // alive when its declaration is freed.
        if (node->left.sym != nullptr && node->left.sym->stype != SymbolType::SymBuiltInFunction) {
            ZCalcNodeHelper::DestroySymbolList(node->left.sym->dependencies);
            node->left.sym->dependencies = nullptr;
        }
        break;
    case NodeType::TransformCall:
        delete node->left.transform;
        node->left.transform = nullptr;
        break;
    default:
        break;
    }
}

// Depth-first through dependency lists from list, each symbol searched once; on a heap stack, since
// documents can chain 100,000 definitions.
bool ReachesSymbol(const symlist *list, const symbol *b, std::unordered_set<const symbol *> &visited) {
    // An entry is a position in one dependency list. It moves to the next cell before the search
    // enters the current symbol's own list, so the outer list later resumes where it stopped.
    std::vector<const symlist *> stack{list};
    while (!stack.empty()) {
        const symlist *cell = stack.back();
        if (cell == nullptr) {
            stack.pop_back();
            continue;
        }
        stack.back() = cell->next;
        const symbol *d = cell->sym;
        if (d == b)
            return true;
        // The visited set is also what ends the search when dependencies form a circle.
        if (d != nullptr && visited.insert(d).second)
            stack.push_back(DependencyList(d));
    }
    return false;
}

} // namespace

char *ZCalcNodeHelper::DuplicateText(const char *text) {
    if (text == nullptr)
        return nullptr;
    const size_t length = std::strlen(text);
    char *copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

int ZCalcNodeHelper::TreeDepth(const ASTNode *root) {
    int deepest = 0;
    std::vector<std::pair<const ASTNode *, int>> stack;
    if (root != nullptr)
        stack.push_back({root, 1});
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        if (UsesLeftNode(node) && node->left.node != nullptr)
            stack.push_back({node->left.node, depth + 1});
        if (UsesRightNode(node) && node->right.node != nullptr)
            stack.push_back({node->right.node, depth + 1});
    }
    return deepest;
}

ASTNode *ZCalcNodeHelper::NewCalcNode(NodeType::Enum type, ZCalcNodeArray *nodes) {
    ASTNode *node = new ASTNode{};
    node->type = type;
    // A listed node must be freed either through the list or through its tree, not both.
    if (nodes != nullptr)
        nodes->AddNode(node);
    return node;
}

void ZCalcNodeHelper::DestroyCalcNode(ASTNode *node, bool recursive) {
    if (recursive)
        RecFreeCalcNode(node, 0);
    else
        FreeCalcNode(node);
}

void ZCalcNodeHelper::RecFreeCalcNode(ASTNode *node, int) {
    // A heap stack: a million-node chain must not need a million stack frames.
    std::vector<ASTNode *> pending;
    if (node != nullptr)
        pending.push_back(node);
    while (!pending.empty()) {
        ASTNode *current = pending.back();
        pending.pop_back();
        // Children are read before FreeCalcNode deletes the node holding the pointers. A node
        // reachable by two paths would be queued and deleted twice, so each must have one parent.
        if (UsesLeftNode(current) && current->left.node != nullptr)
            pending.push_back(current->left.node);
        if (UsesRightNode(current) && current->right.node != nullptr)
            pending.push_back(current->right.node);
        FreeCalcNode(current);
    }
}

void ZCalcNodeHelper::FreeCalcNode(ASTNode *node) {
    if (node == nullptr)
        return;
    FreeOwnedData(node);
    delete node;
}

void ZCalcNodeHelper::DestroySymbolList(symlist *list) {
    while (list != nullptr) {
        symlist *next = list->next;
        delete list;
        list = next;
    }
}

symlist *ZCalcNodeHelper::CloneSymbolList(const symlist *list) {
    symlist *head = nullptr;
    // tail is the address of the link to fill next, first head and then the last cell's next,
    // which keeps the order of the list and needs no special first cell.
    symlist **tail = &head;
    for (; list != nullptr; list = list->next) {
        *tail = new symlist{list->sym, nullptr};
        tail = &(*tail)->next;
    }
    return head;
}

ASTNode *ZCalcNodeHelper::RecCloneCalcNode(const ASTNode *node) {
    bool tooDeep = false;
    ASTNode *copy = CloneBounded(node, 0, tooDeep);
    // A cut-off copy could pass for a smaller valid expression, so it is discarded whole.
    if (tooDeep) {
        qWarning() << "ZCalcNodeHelper::RecCloneCalcNode: tree deeper than" << MaxTreeDepth;
        RecFreeCalcNode(copy, 0);
        return nullptr;
    }
    return copy;
}

void ZCalcNodeHelper::CopyNode(ASTNode *target, const ASTNode *source) {
    if (target == nullptr || source == nullptr || target == source)
        return;
    // The new top node is built in a local and its words are then moved into target, so pointers
    // held to target stay valid. Unlike RecCloneCalcNode, the top node takes over state and value;
    // the nodes below it start at zero.
    ASTNode copy{};
    copy.type = source->type;
    copy.state = source->state;
    copy.value = source->value;
    bool tooDeep = false;
    ClonePayload(source, &copy, 0, tooDeep);
    if (tooDeep) {
        qWarning() << "ZCalcNodeHelper::CopyNode: tree deeper than" << MaxTreeDepth;
        FreeChildren(&copy);
        FreeOwnedData(&copy);
        return;
    }
    // Source may be a descendant of target: it is copied before target's old payload goes.
    FreeChildren(target);
    // Comes before the new type is written, because the old type says what target owns.
    FreeOwnedData(target);
    target->type = copy.type;
    target->state = copy.state;
    target->value = copy.value;
    target->left = copy.left;
    target->right = copy.right;
}

// Turns calls of the built-in Neg function into UnaryMinus nodes in place. A call at the root has
// no parent and stays a call. True means at least one was rewritten.
bool ZCalcNodeHelper::ReplaceNegationFunctionNodes(ASTNode *root) {
    struct Visit {
        ASTNode *node;
        ASTNode *parent;
        bool fromLeft;
    };
    bool rewritten = false;
    std::vector<Visit> stack;
    if (root != nullptr)
        stack.push_back({root, nullptr, true});
    while (!stack.empty()) {
        const Visit visit = stack.back();
        stack.pop_back();
        ASTNode *node = visit.node;
        if (node->type == NodeType::Reference)
            continue;
        if (node->type == NodeType::BuiltInCall && visit.parent != nullptr && node->left.sym != nullptr
            && node->left.sym->stype == SymbolType::SymBuiltInFunction && node->left.sym->ftype == FuncType::Neg) {
            if (visit.parent->type == NodeType::ImplicitMultiply) {
                // 2neg(x) must stay a product of 2 and (-x), not become 2-x.
                ASTNode *quantity = NewCalcNode(NodeType::Quantity);
                // In 2neg(3) the product's right child becomes a Quantity holding UnaryMinus,
                // which holds 3. The new node is entered in no ZCalcNodeArray, so it has to be
                // freed through the tree.
                quantity->left.node = node;
                quantity->right.integer = 0;
                (visit.fromLeft ? visit.parent->left : visit.parent->right).node = quantity;
            }
            node->type = NodeType::UnaryMinus;
            // The argument moves to the left word, where UnaryMinus keeps its operand, and
            // replaces the function symbol. Clearing the right word leaves the argument with one
            // owner.
            node->left.node = node->right.node;
            node->right.node = nullptr;
            rewritten = true;
            // The argument is not searched in this pass: below a parent, neg(neg(x)) becomes
            // -neg(x), and a further call turns the inner one.
            continue;
        }
        if (UsesRightNode(node) && node->right.node != nullptr)
            stack.push_back({node->right.node, node, false});
        if (UsesLeftNode(node) && node->left.node != nullptr)
            stack.push_back({node->left.node, node, true});
    }
    return rewritten;
}

bool ZCalcNodeHelper::FindDescendantNodes(ASTNode *root, NodeType::Enum wanted, NodeType::Enum stop,
                                          ZCalcNodeArray &found) {
    if (root == nullptr)
        return false;
    WalkPreOrder(root, [&](ASTNode *node) {
        // Tested before the stop rule, so a node of the stop type can itself be collected while
        // its subtree is skipped.
        if (node->type == wanted)
            found.AddNode(node);
        return node->type != stop;
    });
    // Also true when found held nodes before the call, so pass an empty array to learn about this
    // tree alone.
    return !found.IsEmpty();
}

int ZCalcNodeHelper::CreateFunctionTransforms(ZCalcNodeArray *calls) {
    if (calls == nullptr)
        return 0;
    int converted = 0;
    for (int i = 0; i < calls->GetNodeCount(); ++i) {
        ASTNode *node = (*calls)[i];
        if (node == nullptr || node->type != NodeType::BuiltInCall)
            continue;
        // The helper is built while the node still is a call with the function symbol in its left
        // word. Only if it has a transform do type and left word change, together; the node then
        // owns the helper and the arguments stay on the right.
        auto helper = std::make_unique<ZCalcTransformHelper>(node);
        if (!helper->HasTransform())
            continue; // the call stays a call
        node->type = NodeType::TransformCall;
        node->left.transform = helper.release();
        ++converted;
    }
    return converted;
}

int ZCalcNodeHelper::FindArgumentNodes(ASTNode *call, ZCalcNodeArray &lists) {
    if (call == nullptr || call->type != NodeType::BuiltInCall)
        return 0;
    int count = 0;
    ASTNode *argument = call->right.node;
    // Arguments are chained to the right: f(a, b, c) is list(a, list(b, c)). The loop collects two
    // lists, and the c left over makes the result 3, so the result counts arguments, not lists.
    // For f() the right word is null and the result is 0.
    while (argument != nullptr && argument->type == NodeType::ArgumentList) {
        lists.AddNode(argument);
        ++count;
        argument = argument->right.node;
    }
    return argument != nullptr ? count + 1 : count;
}

int ZCalcNodeHelper::DetermineNumArgumentNodes(const ASTNode *call) {
    // Counts like FindArgumentNodes but also accepts a TransformCall, which keeps the arguments of
    // the call it was made from.
    if (call == nullptr || (call->type != NodeType::BuiltInCall && call->type != NodeType::TransformCall))
        return 0;
    int count = 0;
    const ASTNode *argument = call->right.node;
    while (argument != nullptr && argument->type == NodeType::ArgumentList) {
        ++count;
        argument = argument->right.node;
    }
    return argument != nullptr ? count + 1 : count;
}

void ZCalcNodeHelper::UnevaluateNodesForSymbol(ASTNode *root, symbol *s, EvaluationState::Enum state, bool detach) {
    // Pre-order with parent links, then settled from the leaves up: a node whose subtree held a
    // match returns to state 0.
    struct Entry {
        ASTNode *node;
        int parent;
        bool matched;
    };
    std::vector<Entry> order;
    if (root == nullptr)
        return;
    std::vector<std::pair<ASTNode *, int>> stack{{root, -1}};
    while (!stack.empty()) {
        const auto [node, parent] = stack.back();
        stack.pop_back();
        // Children refer to their parent by index, which stays valid while the vector grows; a
        // pointer to an entry would not.
        const int index = static_cast<int>(order.size());
        order.push_back({node, parent, false});
        // Nothing below a matching reference enters order. Detaching relies on this, since it
        // frees that subtree while order is still being read.
        if (node->type == NodeType::Reference && node->left.sym == s)
            continue;
        if (UsesRightNode(node) && node->right.node != nullptr)
            stack.push_back({node->right.node, index});
        if (UsesLeftNode(node) && node->left.node != nullptr)
            stack.push_back({node->left.node, index});
    }
    // Parents were recorded before their children, so going backward settles a node after its
    // subtree. For a+2 and the symbol a, the Reference gets state, Add becomes NotEvaluated and
    // the Number 2 is untouched.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        ASTNode *node = it->node;
        bool matched = it->matched;
        if (node->type == NodeType::Reference && node->left.sym == s) {
            node->state = state;
            if (s != nullptr && detach) {
                // Turns the reference into an unresolved one. Child and text share the right word,
                // so the child is freed before the name goes in, and clearing left.sym makes
                // OwnsText report the new buffer.
                DestroyCalcNode(node->right.node, true);
                node->right.text = DuplicateText(s->name);
                node->left.sym = nullptr;
            }
            matched = true;
        } else if (matched) {
            node->state = EvaluationState::NotEvaluated;
        }
        if (matched && it->parent >= 0)
            order[static_cast<size_t>(it->parent)].matched = true;
    }
}

void ZCalcNodeHelper::FindMeasurementDependencies(ASTNode *root, ZCalcNodeArray &found) {
    WalkPreOrder(root, [&](ASTNode *node) {
        if (node->type == NodeType::TransformCall && node->left.transform != nullptr
            && !node->left.transform->TransformIsImmediate()) {
            // Its output is a series of its own: the references inside feed it, not the tree.
            found.AddNode(node);
            return false;
        }
        if (node->type == NodeType::Reference && node->left.sym != nullptr && IsMultiValueData(node->left.sym->stype))
            found.AddNode(node);
        return true;
    });
}

void ZCalcNodeHelper::FindDescendantSymbols(ASTNode *root, QList<symbol *> &found) {
    // Seeded with the caller's entries, so a symbol already listed is not appended again. New ones
    // follow in order of first appearance, left to right.
    QSet<symbol *> seen(found.cbegin(), found.cend());
    WalkPreOrder(root, [&](ASTNode *node) {
        if (node->type == NodeType::Reference && node->left.sym != nullptr && !seen.contains(node->left.sym)) {
            seen.insert(node->left.sym);
            found.append(node->left.sym);
        }
        return true;
    });
}

bool ZCalcNodeHelper::FindSymbolDependencies(symbol *, ASTNode *root, ZCalcSymbolArray &found) {
    WalkPreOrder(root, [&](ASTNode *node) {
        if (node->type == NodeType::Reference && node->left.sym != nullptr)
            found.AddSymbol(node->left.sym);
        return true;
    });
    return true;
}

bool ZCalcNodeHelper::SymbolDependsOnSymbol(const symbol *a, const symbol *b, bool direct) {
    // A symbol does not count as depending on itself, even when its dependencies lead back to it.
    if (a == b || DependencyList(a) == nullptr)
        return false;
    if (direct) {
        for (const symlist *cell = DependencyList(a); cell != nullptr; cell = cell->next) {
            if (cell->sym == b)
                return true;
        }
        return false;
    }
    std::unordered_set<const symbol *> visited;
    return ReachesSymbol(DependencyList(a), b, visited);
}

bool ZCalcNodeHelper::SymbolArrayDependsOnSymbol(const ZCalcSymbolArray *array, const symbol *b, bool direct) {
    if (array == nullptr)
        return false;
    // Membership already counts as dependence, and with direct nothing else is tested. For an
    // array holding only a, where a depends on b, the answer is false with direct and true
    // without.
    if (array->ContainsSymbol(b))
        return true;
    if (direct)
        return false;
    // One set serves all the starts: whatever an earlier start reached was searched without
    // finding b, so it needs no second search.
    std::unordered_set<const symbol *> visited;
    for (int i = 0; i < array->GetSymbolCount(); ++i) {
        const symbol *start = (*array)[i];
        if (start != nullptr && visited.insert(start).second && ReachesSymbol(DependencyList(start), b, visited))
            return true;
    }
    return false;
}

bool ZCalcNodeHelper::AddSymbolDependency(symbol *a, symbol *b) {
    if (a == nullptr || a == b || a->stype == SymbolType::SymBuiltInFunction)
        return false;
    // True means the dependency is present, not that it was added now. No test for circles is made
    // here; SymbolDependsOnSymbol can answer that beforehand.
    for (const symlist *cell = a->dependencies; cell != nullptr; cell = cell->next) {
        if (cell->sym == b)
            return true;
    }
    a->dependencies = new symlist{b, a->dependencies};
    return true;
}

bool ZCalcNodeHelper::RemoveSymbolDependency(symbol *a, symbol *b) {
    if (a == nullptr || a == b || a->stype == SymbolType::SymBuiltInFunction)
        return false;
    // An empty list answers true, whereas a list with cells but without b answers false.
    if (a->dependencies == nullptr)
        return true;
    // link is the address of the pointer leading to the cell, so the first cell, held by
    // a->dependencies, is unlinked like any later one.
    for (symlist **link = &a->dependencies; *link != nullptr; link = &(*link)->next) {
        if ((*link)->sym == b) {
            symlist *cell = *link;
            *link = cell->next;
            delete cell;
            return true;
        }
    }
    return false;
}

symbol *ZCalcNodeHelper::FindSymbolDependencyByType(const symbol *s, SymbolType::Enum type) {
    for (const symlist *cell = DependencyList(s); cell != nullptr; cell = cell->next) {
        const symbol *d = cell->sym;
        if (d == nullptr)
            continue;
        // SymInputValue stands for the whole group of types IsMultiValueData accepts; another type
        // must match exactly. The first match wins, and AddSymbolDependency puts the newest cell
        // in front.
        if (type == SymbolType::SymInputValue ? IsMultiValueData(d->stype) : d->stype == type)
            return cell->sym;
    }
    return nullptr;
}

double ZCalcNodeHelper::RecEvaluateNode(const ASTNode *node) {
    // Only unary nodes lead further down, so a loop replaces the recursion.
    double sign = 1.0;
    while (node != nullptr) {
        // The stored value already covers what lies below the node, so only signs collected above
        // it still apply.
        if (node->state == EvaluationState::Evaluated)
            return sign * node->value;
        switch (node->type) {
        case NodeType::Number:
        case NodeType::DegreeNumber: // in degrees, as typed: {0° .. 90°; 10} runs to 90
            return sign * node->left.number;
        case NodeType::Reference:
            return node->left.sym != nullptr ? sign * node->left.sym->value : 0.0;
        case NodeType::UnaryPlus:
        case NodeType::Quantity:
            node = node->left.node;
            break;
        case NodeType::UnaryMinus:
            // For -(3) the sign becomes -1, Quantity passes through, and the Number gives -3.
            sign = -sign;
            node = node->left.node;
            break;
        case NodeType::Infinity:
            return sign * (node->left.sign < 0 ? -std::numeric_limits<double>::infinity()
                                               : std::numeric_limits<double>::infinity());
        default:
            // An operator or call without a stored value reads as 0, so a bound such as 1+2 must
            // be evaluated beforehand.
            return 0.0;
        }
    }
    return 0.0;
}

bool ZCalcNodeHelper::GetModelRangeParameters(const ASTNode *node, double &start, double &end, double &step) {
    if (node == nullptr || node->type != NodeType::ModelRange)
        return false;
    // The left child holds both bounds, the right child the step: {1 .. 10; 3} gives 1, 10 and 3.
    // A missing part reads as 0. On false the outputs keep their old values.
    const ASTNode *range = node->left.node;
    start = range != nullptr ? RecEvaluateNode(range->left.node) : 0.0;
    end = range != nullptr ? RecEvaluateNode(range->right.node) : 0.0;
    step = node->right.node != nullptr ? RecEvaluateNode(node->right.node) : 0.0;
    return true;
}

bool ZCalcNodeHelper::GetModelRangeParameters(const ASTNode *node, double &start, double &end, int &count) {
    double value = 0.0;
    // value is a double, which selects the other overload and not this one again. A value of 10.7
    // then becomes the count 10, an infinite one 0.
    if (!GetModelRangeParameters(node, start, end, value))
        return false;
    // Truncation toward zero; a value outside int (or NaN) has no count.
    count = std::isfinite(value) && std::fabs(value) < 2147483648.0 ? static_cast<int>(value) : 0;
    return true;
}
