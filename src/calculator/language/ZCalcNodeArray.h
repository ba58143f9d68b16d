#pragma once

#include "calculator/language/ZCalcParserLibDefs.h"

#include <unordered_set>
#include <vector>

struct ASTNode;

// An ordered list of distinct node pointers. Owns no node unless DestroyNodes is called; the
// parser keeps every node it makes in one, so a failed parse frees them all.
class ZCalcNodeArray {
public:
    ZCalcNodeArray() = default;
    ZCalcNodeArray(const ZCalcNodeArray &) = delete;
    ZCalcNodeArray &operator=(const ZCalcNodeArray &) = delete;

    bool AddNode(ASTNode *node); // true, also when the node is listed already
    bool IsEmpty() const { return mNodes.empty(); }
    int GetNodeCount() const { return static_cast<int>(mNodes.size()); }
    ASTNode *operator[](int i) const {
        return i >= 0 && i < GetNodeCount() ? mNodes[static_cast<size_t>(i)] : nullptr;
    }
    int GetNodeTypeCount(ZCalcParserLib::NodeType::Enum type) const;
    bool ContainsNode(const ASTNode *node) const { return mMembers.count(node) != 0; }

    void ClearNodes();
    // Frees each listed node singly (not its subtree), then empties the list.
    void DestroyNodes();

private:
    std::vector<ASTNode *> mNodes;
    std::unordered_set<const ASTNode *> mMembers;
};
