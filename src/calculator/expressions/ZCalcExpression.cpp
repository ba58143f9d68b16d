#include "calculator/expressions/ZCalcExpression.h"

#include "calculator/language/ZCalcNodeHelper.h"

ZCalcExpression::ZCalcExpression(const ExpressionConfigurationInfo &configuration, ASTNode *tree,
                                 const ExpressionResultInfo &resultInfo, const ExperimentUID &dataSource)
    : mConfiguration(configuration)
    , mRoot(tree)
    , mResultInfo(resultInfo)
    , mDataSource(dataSource) {}

ZCalcExpression::~ZCalcExpression() {
    ZCalcNodeHelper::DestroyCalcNode(mRoot, true);
}

void ZCalcExpression::SetExpressionFlags(quint64 behaviourFlags, bool clear) {
    mResultInfo.behaviourFlags = clear ? behaviourFlags : (mResultInfo.behaviourFlags | behaviourFlags);
}
