#include "calculator/expressions/ZCalcExpression.h"

#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcParserLibDefs.h"
#include "calculator/language/ZCalcSymbolArray.h"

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

bool ZCalcExpression::OwnsDependencies() const {
    if (mRoot == nullptr)
        return false;
    ZCalcSymbolArray found;
    ZCalcNodeHelper::FindSymbolDependencies(nullptr, mRoot, found);
    return !found.IsEmpty();
}

bool ZCalcExpression::IsClassifiedAsAnEquation() const {
    switch (mResultInfo.resultType) {
    case ZCalcParserLib::ResultType::None:
        return mResultInfo.validity == ZCalcParserLib::ExpressionValidity::ValidWithUndefinedSymbol && OwnsDependencies();
    case ZCalcParserLib::ResultType::SingleValue:
    case ZCalcParserLib::ResultType::AssignedSingleValue:
        return OwnsDependencies();
    case ZCalcParserLib::ResultType::DataSeries:
    case ZCalcParserLib::ResultType::ModelRange:
    case ZCalcParserLib::ResultType::AssignedDataSeries:
    case ZCalcParserLib::ResultType::AssignedModelRange:
        return true;
    }
    return true;
}
