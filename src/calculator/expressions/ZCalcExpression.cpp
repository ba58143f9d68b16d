#include "calculator/expressions/ZCalcExpression.h"

#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcEvaluator.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcSymbol.h"
#include "calculator/language/ZCalcValidator.h"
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

bool ZCalcExpression::ValidateExpression(ZCalcValidator &validator, ZCalcSymbolArray *undefinedSymbols, bool prepare) {
    return ValidateExpression(validator, undefinedSymbols, nullptr, prepare);
}

bool ZCalcExpression::ValidateExpression(ZCalcValidator &validator, ZCalcSymbolArray *undefinedSymbols,
                                         ZCalcSymbolArray *usedSymbols, bool prepare) {
    mReferenceNodes.ClearNodes();
    mAlignedTransformNode = nullptr;
    if (mRoot != nullptr)
        mRoot->state = ZCalcParserLib::EvaluationState::NotEvaluated;
    ZCalcNodeArray transformCalls;
    validator.Validate(mRoot, &mReferenceNodes, &transformCalls, nullptr, undefinedSymbols);
    validator.GetResultInfo(mResultInfo);
    if (usedSymbols != nullptr) {
        for (int i = 0; i < mReferenceNodes.GetNodeCount(); ++i)
            usedSymbols->AddSymbol(mReferenceNodes[i]->left.sym);
    }
    if (!prepare || !ZCalcParserLib::IsValidExpression(mResultInfo.validity))
        return false;
    if (!mEvaluator)
        mEvaluator = std::make_unique<ZCalcEvaluator>(mConfiguration.usesDegrees);
    // A tree validated again keeps the transforms it has; the validator lists only plain calls.
    mFunctionTransformCount = ZCalcNodeHelper::CreateFunctionTransforms(&transformCalls);
    for (int i = 0; mFunctionTransformCount == 1 && i < transformCalls.GetNodeCount(); ++i) {
        if (transformCalls[i]->type == ZCalcParserLib::NodeType::TransformCall)
            mAlignedTransformNode = transformCalls[i];
    }
    if (mResultInfo.validity != ZCalcParserLib::ExpressionValidity::Valid)
        return false;
    const ZCalcResultData result = mEvaluator->Evaluate(mRoot, ZCalcParserLib::IsMultiValueData(mResultInfo.resultType));
    mResultInfo.value = ZData::RealNumber(result.result);
    return result.status == 0;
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
