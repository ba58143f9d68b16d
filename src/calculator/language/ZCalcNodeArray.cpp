/*
 * Keeps a vector for order and a hash set for membership in step, so listing, lookup and emptying
 * agree.
 */
#include "calculator/language/ZCalcNodeArray.h"

#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcNodeHelper.h"

bool ZCalcNodeArray::AddNode(ASTNode *node) {
    if (mMembers.insert(node).second)
        mNodes.push_back(node);
    return true;
}

int ZCalcNodeArray::GetNodeTypeCount(ZCalcParserLib::NodeType::Enum type) const {
    int count = 0;
    for (const ASTNode *node : mNodes) {
        if (node != nullptr && node->type == type)
            ++count;
    }
    return count;
}

void ZCalcNodeArray::ClearNodes() {
    mNodes.clear();
    mMembers.clear();
}

void ZCalcNodeArray::DestroyNodes() {
    // Nodes are freed singly because their children may be listed too; freeing whole subtrees
    // would delete those twice.
    for (ASTNode *node : mNodes)
        ZCalcNodeHelper::DestroyCalcNode(node, false);
    ClearNodes();
}
