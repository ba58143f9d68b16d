#pragma once

#include "calculator/expressions/ExpressionRecords.h"

struct ASTNode;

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

private:
    ExpressionConfigurationInfo mConfiguration;
    ASTNode *mRoot = nullptr; // owned
    ExpressionResultInfo mResultInfo;
    ExperimentUID mDataSource;
};
