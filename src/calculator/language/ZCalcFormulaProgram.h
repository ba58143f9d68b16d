#pragma once

#include "data/analysis/CurveFitParams.h"

#include <vector>

struct ASTNode;
struct symbol;

// A fitted formula's tree flattened into a postfix program, for the minimiser's thousands of
// points per iteration: numbers, the fit's parameters and variable, the four operations, negation,
// parentheses and exp, each computed as the evaluator's row walk does. Anything else leaves the
// program empty, and Run refuses whatever the tree walk would answer otherwise (a name of another
// kind, a cached name, a result that is no number): the caller then walks the tree, so every
// answer is the walk's, bit for bit.
//
// The program points into the tree: it is made again whenever the tree changes, under the same
// guard as Run.
class ZCalcFormulaProgram {
public:
    // False, and an empty program, for a root that is no assignment of such a tree.
    bool Compile(ASTNode *root);
    void Clear();
    bool IsEmpty() const { return mOps.empty(); }
    // The formula's value with the parameters' values, stored into the assigned name as the walk
    // stores it; false when the tree walk must answer instead (nothing changed then).
    bool Run(const ZData::CurveFit::ParamList &parameters, double &y) const;

private:
    enum class Code : unsigned char { Number, Name, Add, Subtract, Multiply, Divide, Negate, Exp };
    struct Op {
        Code code;
        double number = 0.0;          // Number
        const ASTNode *node = nullptr; // Name: the reference node
    };
    bool Append(const ASTNode *node, int depth);

    std::vector<Op> mOps;
    const ASTNode *mRoot = nullptr;
    symbol *mTarget = nullptr;
    int mStackSize = 0;
};
