#pragma once

#include "calculator/language/ASTNode.h"

#include <QList>
#include <QMap>
#include <QString>

class IDiagramItem;
class IDiagramScene;
class ZCalcNodeArray;
class ZNumberFormatter;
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
    // Turns the listed calls of series functions with usable arguments into transform nodes
    // (type 24) owning their transform helper; answers how many were turned.
    static int CreateFunctionTransforms(ZCalcNodeArray *calls);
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

    // The blanks typed before each token of each node, found in the typed text from the start in
    // the order of the tokens; typedNames gives the text a symbol was typed as (a Greek letter's
    // Latin name). True when every token was found; the bytes found before a miss stay set.
    static bool DetermineNodeSpacing(ASTNode *root, const char *text, const QMap<symbol *, char *> &typedNames);
    static bool DetermineNodeSpacingOfTarget(unsigned char &gap, const char *token, bool bracketed, const char *text,
                                             int &cursor);
    static bool DetermineNodeSpacingOfTarget(unsigned char &gap, const QString &token, bool bracketed, const char *text,
                                             int &cursor);
    static bool DetermineNodeSpacingOfTarget(unsigned char &gap, const symbol *s, const char *text, int &cursor,
                                             const QMap<symbol *, char *> &typedNames);

    // A new[] copy of a NUL-terminated text; null for null.
    static char *DuplicateText(const char *text);

    // ---- reports over a tree ----
    // Raises the formatter's precision to what the tree's literals and sources show; false for no
    // tree or when nothing gave a hint.
    static bool GetNumberFormatterHint(ASTNode *root, ZNumberFormatter &formatter);
    static bool RecGetNumberFormatterHint(ASTNode *node, ZNumberFormatter &formatter, bool &needsDecimals);
    // The tree, one node a line, to the debug log; DumpText gives the same lines.
    static bool DumpCalcNode(ASTNode *root);
    static QString DumpText(const ASTNode *root);
    static bool RecDumpCalcNode(const ASTNode *node, int depth, int side, QString &out);
    // Writes a formatted line to the debug log; above level 0 with the scanner's line first. The
    // format is always ours: user texts come in as arguments.
    static bool LogString(int level, const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(2, 3);
    // The tree as items of a diagnostic diagram, styled by each node's evaluation state.
    static void DiagramCalcNode(IDiagramScene *scene, ASTNode *root);
    static void RecDiagramCalcNode(const ASTNode *node, int depth, IDiagramScene *scene, IDiagramItem *parent);

private:
    static bool RecDetermineNodeSpacing(ASTNode *node, const char *text, int &cursor,
                                        const QMap<symbol *, char *> &typedNames, int depth);
    static bool RecDetermineNodeSpacingOfStatementList(ASTNode *list, bool braced, const char *text, int &cursor,
                                                       const QMap<symbol *, char *> &typedNames, int depth);
};
