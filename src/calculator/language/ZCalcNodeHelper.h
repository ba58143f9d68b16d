#pragma once

#include "calculator/language/ASTNode.h"

#include <QList>

class ZCalcNodeArray;
class ZCalcSymbolArray;
struct symlist;

// Creating, freeing, copying and searching syntax trees, and the dependency lists of symbols.
// Walks that visit whole trees run on explicit stacks; the two that recurse (cloning and the
// recursive free entry point) are bounded by ZCalcParserLib::MaxTreeDepth or use none.
class ZCalcNodeHelper {
public:
    ZCalcNodeHelper() = delete;

    // A zeroed node of the type, listed in nodes when given.
    static ASTNode *NewCalcNode(ZCalcParserLib::NodeType::Enum type, ZCalcNodeArray *nodes = nullptr);
    static void DestroyCalcNode(ASTNode *node, bool recursive);
    // Frees the subtree; the depth argument is kept for callers and changes nothing.
    static void RecFreeCalcNode(ASTNode *node, int depth);
    // Frees what the node itself owns and the node, not its children.
    static void FreeCalcNode(ASTNode *node);

    static void DestroySymbolList(symlist *list);
    static symlist *CloneSymbolList(const symlist *list);

    // A deep copy with zero spacing and state; null for null or a tree deeper than the limit.
    static ASTNode *RecCloneCalcNode(const ASTNode *node);
    // Makes target a deep copy of source, keeping target's spacing. Target's old children are
    // freed after the copy is made, so source may lie inside target.
    static void CopyNode(ASTNode *target, const ASTNode *source);

    static bool ReplaceNegationFunctionNodes(ASTNode *root);
    static bool FindDescendantNodes(ASTNode *root, ZCalcParserLib::NodeType::Enum wanted,
                                    ZCalcParserLib::NodeType::Enum stop, ZCalcNodeArray &found);
    static int FindArgumentNodes(ASTNode *call, ZCalcNodeArray &lists);
    static int DetermineNumArgumentNodes(const ASTNode *call);
    static void UnevaluateNodesForSymbol(ASTNode *root, symbol *s, ZCalcParserLib::EvaluationState::Enum state,
                                         bool detach);
    static void FindMeasurementDependencies(ASTNode *root, ZCalcNodeArray &found);
    static void FindDescendantSymbols(ASTNode *root, QList<symbol *> &found);
    static bool FindSymbolDependencies(symbol *unused, ASTNode *root, ZCalcSymbolArray &found);

    static bool SymbolDependsOnSymbol(const symbol *a, const symbol *b, bool direct);
    static bool SymbolArrayDependsOnSymbol(const ZCalcSymbolArray *array, const symbol *b, bool direct);
    static bool AddSymbolDependency(symbol *a, symbol *b);
    static bool RemoveSymbolDependency(symbol *a, symbol *b);
    static symbol *FindSymbolDependencyByType(const symbol *s, ZCalcParserLib::SymbolType::Enum type);

    // The value known without evaluating: model-range bounds are read this way.
    static double RecEvaluateNode(const ASTNode *node);
    static bool GetModelRangeParameters(const ASTNode *node, double &start, double &end, int &count);
    static bool GetModelRangeParameters(const ASTNode *node, double &start, double &end, double &step);

    // Nodes on the longest path from the root; 0 for null. Walks without recursion.
    static int TreeDepth(const ASTNode *root);

    // A new[] copy of a NUL-terminated text; null for null.
    static char *DuplicateText(const char *text);
};
