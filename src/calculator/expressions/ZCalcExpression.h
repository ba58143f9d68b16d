#pragma once

#include "calculator/expressions/ExpressionRecords.h"
#include "calculator/language/ZCalcNodeArray.h"

#include <memory>

struct ASTNode;
class ZCalcEvaluator;
class ZCalcSymbolArray;
class ZCalcValidator;

// One calculator expression: its syntax tree (owned), configuration and result records, and the
// repository data source it computes, if any. The parser stages one after each parse; a scope
// container takes it over when the expression is committed. Calculator thread only.
class ZCalcExpression {
public:
    ZCalcExpression(const ExpressionConfigurationInfo &configuration, ASTNode *tree,
                    const ExpressionResultInfo &resultInfo, const ExperimentUID &dataSource = ExperimentUID());
    ~ZCalcExpression();
    ZCalcExpression(const ZCalcExpression &) = delete;
    ZCalcExpression &operator=(const ZCalcExpression &) = delete;

    ASTNode *GetRoot() const { return mRoot; }
    const ExpressionConfigurationInfo &GetConfiguration() const { return mConfiguration; }
    const ExpressionResultInfo &GetResultInfo() const { return mResultInfo; }
    ExpressionResultInfo &GetResultInfo() { return mResultInfo; }
    const ExperimentUID &GetDataSourceID() const { return mDataSource; }

    // Sets the behaviour bits, or with clear set, replaces the behaviour word by them.
    void SetExpressionFlags(quint64 behaviourFlags, bool clear);

    // Runs the validator over the tree into the result info; with prepare, a valid expression is
    // also made ready to evaluate and, when it has no undefined name, evaluated once as a single
    // value. True only when that evaluation succeeded. undefinedSymbols collects undefined names,
    // usedSymbols the symbol of every reference, in order; either may be null.
    bool ValidateExpression(ZCalcValidator &validator, ZCalcSymbolArray *undefinedSymbols, bool prepare);
    bool ValidateExpression(ZCalcValidator &validator, ZCalcSymbolArray *undefinedSymbols,
                            ZCalcSymbolArray *usedSymbols, bool prepare);
    const ZCalcNodeArray &GetReferenceNodes() const { return mReferenceNodes; }
    // Calls of series functions turned into transform nodes by the last preparing validation.
    int GetFunctionTransformCount() const { return mFunctionTransformCount; }
    // The single transform node the expression reads its data through, or null; in the tree.
    ASTNode *GetAlignedTransformNode() const { return mAlignedTransformNode; }
    // Null until a validation prepared the expression.
    ZCalcEvaluator *GetEvaluator() const { return mEvaluator.get(); }

    // Whether the tree refers to any symbol (for an assignment: whether the assigned symbol
    // depends on one).
    bool OwnsDependencies() const;
    // Whether the expression yields data over an independent variable rather than a constant:
    // single values only when they depend on something, an unclassified expression only when it
    // is valid so far and depends on something, every other result type always.
    bool IsClassifiedAsAnEquation() const;

private:
    ExpressionConfigurationInfo mConfiguration;
    ASTNode *mRoot = nullptr; // owned
    ExpressionResultInfo mResultInfo;
    ExperimentUID mDataSource;
    ZCalcNodeArray mReferenceNodes; // the tree's data-series references from the last validation
    std::unique_ptr<ZCalcEvaluator> mEvaluator;
    int mFunctionTransformCount = 0;
    ASTNode *mAlignedTransformNode = nullptr;
};
