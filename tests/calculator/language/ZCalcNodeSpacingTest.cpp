#include "ParserFixture.h"

#include "calculator/language/ZCalcNodeHelper.h"

#include <gtest/gtest.h>

#include <string>

using namespace ZCalcParserLib;

namespace {

class ZCalcNodeSpacingTest : public ::testing::Test, protected ParserSetup {
protected:
    const ASTNode *Root(const std::string &text, bool comma = false) {
        Parse(text.c_str(), comma);
        return parser.GetStagedExpression()->GetRoot();
    }
    static std::string Bytes(const ASTNode *node) {
        return std::to_string(node->spacing[0]) + "," + std::to_string(node->spacing[1]) + ","
            + std::to_string(node->spacing[2]) + "," + std::to_string(node->spacing[3]);
    }
};

// The spacing bytes the walk stores after a parse, node by node.
TEST_F(ZCalcNodeSpacingTest, GapsBeforeEachToken) {
    const ASTNode *r = Root("a  + b");
    EXPECT_EQ(Bytes(r), "2,0,0,0");
    EXPECT_EQ(Bytes(r->right.node), "1,0,0,0");
    EXPECT_EQ(Bytes(Root("a+b")), "0,0,0,0");

    r = Root(" \"my temp\" + 1");
    EXPECT_EQ(r->left.node->spacing[0], 1); // up to the opening quote
    EXPECT_EQ(r->spacing[0], 1);           // the cursor ended after the closing quote

    r = Root("a \u2264 b"); // the search for "<=" failed, the sign was found
    EXPECT_EQ(r->type, NodeType::LessEqual);
    EXPECT_EQ(Bytes(r), "1,0,0,0");

    r = Root("max (1;  2 )", true);
    EXPECT_EQ(Bytes(r), "0,1,1,0");
    EXPECT_EQ(Bytes(r->right.node), std::string("0,0,0,") + std::to_string(';'));
    EXPECT_EQ(r->right.node->right.node->spacing[0], 2);

    r = Root("y  = ( 2 )");
    EXPECT_EQ(Bytes(r), "0,2,0,0");
    EXPECT_EQ(Bytes(r->right.node), "1,1,0,0");
    EXPECT_EQ(r->right.node->left.node->spacing[0], 1);

    r = Root("{ 0 .. 10 ;  5 }");
    EXPECT_EQ(Bytes(r), "0,1,1,0");
    EXPECT_EQ(r->right.node->spacing[0], 2);

    r = Root("x \u00b2");
    EXPECT_EQ(r->right.node->spacing[0], 1); // before the superscript digits

    r = Root("alpha +1"); // a Greek letter found as typed
    EXPECT_EQ(Bytes(r), "1,0,0,0");
}

TEST_F(ZCalcNodeSpacingTest, WideGapsWrapAndTheCursorMovesOn) {
    const ASTNode *r = Root(std::string(300, ' ') + "a +" + std::string(3, ' ') + "b");
    EXPECT_EQ(r->left.node->spacing[0], 44); // 300 modulo 256
    EXPECT_EQ(r->spacing[0], 1);
    EXPECT_EQ(r->right.node->spacing[0], 3);
}

TEST_F(ZCalcNodeSpacingTest, AMissEndsTheWalk) {
    // An operator is found only where it stands, after the blanks: a sign that is not there ends
    // the walk, and one further on is not taken for it.
    ASTNode *r = const_cast<ASTNode *>(Root("2 * 3 - 1"));
    EXPECT_TRUE(ZCalcNodeHelper::DetermineNodeSpacing(r, "2 * 3 - 1", {}));
    EXPECT_FALSE(ZCalcNodeHelper::DetermineNodeSpacing(r, "2 / 3 - 1", {}));
    EXPECT_FALSE(ZCalcNodeHelper::DetermineNodeSpacing(nullptr, "x", {}));

    // Typed in another form, the operator is found where it stands.
    r = const_cast<ASTNode *>(Root("2 \u00d7 3 - 1"));
    EXPECT_EQ(Bytes(r), "1,0,0,0");
    EXPECT_EQ(Bytes(r->left.node), "1,0,0,0");
    EXPECT_EQ(r->left.node->right.node->spacing[0], 1);
    r = const_cast<ASTNode *>(Root("\u2212(1-2)"));
    EXPECT_EQ(r->type, NodeType::UnaryMinus);
    EXPECT_EQ(Bytes(r), "0,0,0,0");
}

TEST_F(ZCalcNodeSpacingTest, DeepestTreeWalksWithoutStackTrouble) {
    const std::string text = std::string(MaxTreeDepth - 1, '(') + " 2" + std::string(MaxTreeDepth - 1, ')');
    const ASTNode *r = Root(text);
    EXPECT_TRUE(ZCalcNodeHelper::DetermineNodeSpacing(const_cast<ASTNode *>(r), text.c_str(), {}));
    while (r->type == NodeType::Quantity)
        r = r->left.node;
    EXPECT_EQ(r->spacing[0], 1);
}

} // namespace
