#pragma once

#include "calculator/expressions/ZCalcFunctionTransform.h"
#include "calculator/expressions/ZCalcInputBlock.h"
#include "calculator/language/ZCalcParserLibDefs.h"

#include "base/core/ExperimentUID.h"

#include <map>
#include <memory>

struct ASTNode;
struct symbol;
class ZCalcEvaluationData;
class ZCalcNodeArray;
class ZCalcResultData;

// Stands in a syntax tree for a call of a series function: makes the transform from the call's
// arguments, keeps one instance per data set for transforms with state, and forwards the
// evaluator's requests. Owned by its transform node (node type 24); the call's argument nodes stay
// the tree's. Per-data-set instances are made during evaluation and released with the helper, so
// a node is evaluated by one thread at a time.
class ZCalcTransformHelper {
public:
    explicit ZCalcTransformHelper(ASTNode *callNode);
    ~ZCalcTransformHelper();
    ZCalcTransformHelper(const ZCalcTransformHelper &) = delete;
    ZCalcTransformHelper &operator=(const ZCalcTransformHelper &) = delete;

    void FreeDataSetTransforms();
    // The arguments of a call in the order written.
    static void RecCacheArgumentNodes(ASTNode *node, ZCalcNodeArray &arguments);
    void CreateTransform(ZCalcParserLib::FuncType::Enum type, ZCalcNodeArray &arguments);
    // The value of a constant argument: a number, a symbol's value, or either under a sign or
    // parentheses. False for anything that needs arithmetic.
    static bool QuickEvaluateNumberArgument(const ASTNode *node, double &value);

    // -2 without a function symbol.
    ZCalcParserLib::FuncType::Enum GetFunctionType() const;
    const char *GetFunctionName() const;
    quint16 GetFunctionLanguageID() const;
    symbol *GetFunctionSymbol() const { return mFunctionSymbol; }
    // The data source the aligned data set stands for; null without one. The data-source manager
    // that finds it is not part of the calculator yet, so this is null in every case for now.
    symbol *GetDataSourceSymbol() const;

    ASTNode *GetDataArgumentNode() const { return mDataArgument; }
    ASTNode *GetIndependentArgumentNode() const { return mIndependentArgument; }
    const ZCalcFunctionBaseTransform *GetPrototype() const { return mPrototype.get(); }
    bool HasTransform() const { return mPrototype != nullptr && mDataArgument != nullptr; }

    const ExperimentUID &GetAlignedDataSetID() const { return mAlignedDataSet; }
    void SetAlignedDataSetID(const ExperimentUID &id) { mAlignedDataSet = id; }
    quint64 GetAlignedDataFlags() const { return mAlignedDataFlags; }
    void SetAlignedDataFlags(quint64 flags) { mAlignedDataFlags = flags; }

    bool TransformIsImmediate() const;
    bool TransformRequiresDataSpan() const;
    bool TransformAlsoRequiresIndependentData() const;
    bool TransformRequiresRecalculationFromIndex(const ExperimentUID &dataSet, unsigned int index,
                                                 unsigned int &fromIndex);
    ZCalcFunctionBaseTransform *GetOrCreateTransform(const ExperimentUID &dataSet);
    int GetNumDataSetTransforms() const { return static_cast<int>(mTransforms.size()); }

    int EvaluateTransform(const ExperimentUID &dataSet, unsigned int index, const ZDataPoint2D &in, ZDataPoint2D &out);
    int EvaluateTransform(const ExperimentUID &dataSet, unsigned int index, const ZDataValue &independent,
                          const ZDataPoint2D &in, ZDataPoint2D &out);
    int EvaluateTransform(const ExperimentUID &dataSet, ZCalcEvaluator *evaluator, const ZCalcEvaluationData *data,
                          const ZDataPoint2D &in, ZDataPoint2D &out);

    // This row's transform fed from its data arguments read in blocks, when every data argument is
    // a plain data reference and the bundle reads ranges: true with out and the transform's code.
    // False, having changed nothing that evaluating the node again would not, when the row must
    // be evaluated node by node.
    bool EvaluateFromBlocks(const ZCalcEvaluationData &data, ZDataPoint2D &out, int &code);
    // The same for up to count rows from data.row on (at most a block's), with input the bundle input
    // of the rows' own independent values (NoInput: row + 1): into results, as the evaluator answers
    // each row. Answers how many rows it served; the rest must go row by row.
    unsigned int EvaluateRowsFromBlocks(const ZCalcEvaluationData &data, unsigned int count, unsigned int input,
                                        ZCalcResultData *results);

    // A constant argument as a count or span: truncated toward zero, saturating at the int range.
    static int ToInteger(double value);

private:
    void ClearBlocks();

    symbol *mFunctionSymbol = nullptr;
    ASTNode *mDataArgument = nullptr;
    ASTNode *mIndependentArgument = nullptr;
    std::unique_ptr<ZCalcFunctionBaseTransform> mPrototype;
    std::map<ExperimentUID, std::unique_ptr<ZCalcFunctionBaseTransform>> mTransforms;
    // The data set of the rows asked last and its instance: rows come set by set.
    ExperimentUID mLastDataSet;
    ZCalcFunctionBaseTransform *mLastTransform = nullptr; // in mTransforms
    // The prototype's fixed answers, asked on every row.
    bool mPerDataSet = false;
    bool mRequiresDataSpan = false;
    bool mAlsoRequiresIndependent = false;
    ZCalcInputBlock mDataBlock;
    ZCalcInputBlock mIndependentBlock;
    ZCalcInputBlock mSpanBlock; // the windows of a transform that reads other rows
    ZCalcInputBlock mRowBlock{0xFFFFFFFFu}; // the rows' own independent values, as read
    ExperimentUID mAlignedDataSet;
    quint64 mAlignedDataFlags = 0;
};
