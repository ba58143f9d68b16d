/*
 * Builds the transform behind a series function call and runs it for rows of a data set. The
 * constructor flattens the call's arguments, and CreateTransform turns the constant ones into
 * parameters of a prototype and remembers which nodes supply the data. Evaluation goes through
 * GetOrCreateTransform, which hands out the prototype or a clone for the data set. The block
 * methods read plain data references straight from the bundle and decline with false or zero when
 * they can't, so the caller can evaluate node by node. Cached blocks are dropped at row 0, so a
 * pass over changed data has to begin there.
 */
#include "calculator/expressions/ZCalcTransformHelper.h"

#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcHistoryTransforms.h"
#include "calculator/expressions/ZCalcSmoothTransform.h"
#include "calculator/expressions/ZCalcStatisticTransforms.h"
#include "calculator/expressions/ZCalcTransformResults.h"
#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcEvaluator.h"
#include "calculator/language/ZCalcFunctionTable.h"
#include "calculator/language/ZCalcNameDelimiting.h"
#include "calculator/language/ZCalcNodeArray.h"
#include "calculator/language/ZCalcParser.h"
#include "calculator/language/ZCalcSymbol.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <vector>

using namespace ZCalcParserLib;

namespace {

// Answers -1 for a type without a table row; that matches no argument count, so CreateTransform
// makes nothing for it.
int TableArgCount(FuncType::Enum type) {
    for (unsigned int row = 0; row < FunctionTokenCount; ++row) {
        if (FunctionTokens[row].type == type)
            return FunctionTokens[row].argCount;
    }
    return -1;
}

// The bundle input a plain data reference reads; NoInput for any other node, which the
// evaluator's walk reads instead.
unsigned int PlainDataInput(const ASTNode *node, const ZCalcEvaluationData &data) {
    if (node == nullptr || node->type != NodeType::Reference || node->state != EvaluationState::MeasurementData
        || node->left.sym == nullptr || data.inputs == nullptr)
        return ZCalcEvaluator::NoInput;
    // These symbols are turned away even when the node is in the measurement state, so their
    // values are not looked up as bundle inputs.
    const SymbolType::Enum type = ZCalcParserLib::SymbolTypeOf(node->left.sym);
    if (type == SymbolType::SymIndexedParameter || type == SymbolType::SymVariable || type == SymbolType::SymConstant)
        return ZCalcEvaluator::NoInput;
    return data.MapMeasurementIndexToInputIndex(ZCalcParserLib::LowBits(node->value));
}

} // namespace

// Each early return leaves the members at their defaults, so HasTransform is false. The function
// symbol is stored before the transform is tried, so a call with unsuitable arguments can still
// report its function's name, type and language.
ZCalcTransformHelper::ZCalcTransformHelper(ASTNode *callNode) {
    if (callNode == nullptr || callNode->type != NodeType::BuiltInCall)
        return;
    ZCalcNodeArray arguments;
    if (callNode->right.node != nullptr)
        RecCacheArgumentNodes(callNode->right.node, arguments);
    if (arguments.IsEmpty() || callNode->left.sym == nullptr)
        return;
    mFunctionSymbol = callNode->left.sym;
    if (mFunctionSymbol->stype == SymbolType::SymBuiltInFunction)
        CreateTransform(mFunctionSymbol->ftype, arguments);
}

ZCalcTransformHelper::~ZCalcTransformHelper() {
    mPrototype.reset();
    FreeDataSetTransforms();
}

void ZCalcTransformHelper::FreeDataSetTransforms() {
    // This points into mTransforms, so it has to go with the map; otherwise the shortcut in
    // GetOrCreateTransform could return a destroyed instance. mLastDataSet may stay as it is,
    // because a null pointer already disables the shortcut.
    mLastTransform = nullptr;
    mTransforms.clear();
}

void ZCalcTransformHelper::RecCacheArgumentNodes(ASTNode *node, ZCalcNodeArray &arguments) {
    // Argument lists nest to any depth: walk them on a stack, left subtree first.
    std::vector<ASTNode *> stack{node};
    while (!stack.empty()) {
        ASTNode *n = stack.back();
        stack.pop_back();
        // A missing child is skipped and not counted, so the argument count comes out short and
        // CreateTransform compares that shorter count with the table.
        if (n == nullptr)
            continue;
        if (n->type != NodeType::ArgumentList) {
            arguments.AddNode(n);
            continue;
        }
        // The right child is pushed first so that the left one is popped first. For a list ((a,
        // b), c) the stack yields a, then b, then c; the other order would reverse the arguments.
        stack.push_back(n->right.node);
        stack.push_back(n->left.node);
    }
}

int ZCalcTransformHelper::ToInteger(double value) {
    // Casting NaN or an out-of-range double to int is undefined in C++, so these cases are settled
    // before the cast. For example, 2.9 gives 2, -2.9 gives -2 and 1e12 gives INT_MAX.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

bool ZCalcTransformHelper::QuickEvaluateNumberArgument(const ASTNode *node, double &value) {
    // Collects the signs on the way down. For -(-(5)) it goes 1, -1, then 1 again, with the
    // parentheses changing nothing, and the value is 5.
    int sign = 1;
    // Signs and parentheses nest; each is one step down.
    for (int depth = 0; node != nullptr && depth <= MaxTreeDepth; ++depth) {
        switch (node->type) {
        case NodeType::Number:
        case NodeType::DegreeNumber:
            value = sign * node->left.number;
            return true;
        case NodeType::Reference:
            if (node->left.sym == nullptr)
                return false;
            // The symbol's value is read at the time of the call; CreateTransform passes the
            // number on, not the symbol.
            value = sign * node->left.sym->value;
            return true;
        case NodeType::UnaryPlus:
        case NodeType::Quantity:
            node = node->left.node;
            break;
        case NodeType::UnaryMinus:
            sign = -sign;
            node = node->left.node;
            break;
        default:
            return false;
        }
    }
    // Reached on a null operand or when the nesting exceeds MaxTreeDepth; value is left untouched,
    // as on the other failures.
    return false;
}

void ZCalcTransformHelper::CreateTransform(FuncType::Enum type, ZCalcNodeArray &arguments) {
    const int count = arguments.GetNodeCount();
    // Checked before arguments are picked by fixed position below. A mismatch leaves the helper
    // without a prototype.
    if (TableArgCount(type) != count)
        return;
    double a[4] = {};
    bool constant[4] = {};
    // Every argument among the first four is tried, the data arguments included. A failure there
    // does no harm, because need() asks only about the positions that must be constant.
    for (int i = 0; i < count && i < 4; ++i)
        constant[i] = QuickEvaluateNumberArgument(arguments[i], a[i]);
    // Positions count from 1, as written in the call: need({1, 2}) looks at constant[0] and
    // constant[1].
    auto need = [&](std::initializer_list<int> which) {
        for (int i : which) {
            if (!constant[i - 1])
                return false;
        }
        return true;
    };

    // Both are positions counted from 1, and 0 for independent means there is none. Derivative
    // sets data to 2 and independent to 3, so its constant is a[0], its data node arguments[1] and
    // its independent node arguments[2].
    int data = 1;
    int independent = 0;
    std::unique_ptr<ZCalcFunctionBaseTransform> t;
    switch (type) {
    case FuncType::Min:
        t = std::make_unique<ZCalcMinimumTransform>();
        break;
    case FuncType::Max:
        t = std::make_unique<ZCalcMaximumTransform>();
        break;
    case FuncType::Avg:
        t = std::make_unique<ZCalcAverageTransform>();
        break;
    case FuncType::StdDev:
        t = std::make_unique<ZCalcStandardDeviationTransform>();
        break;
    case FuncType::Count:
        t = std::make_unique<ZCalcCountTransform>();
        break;
    case FuncType::Sum:
        t = std::make_unique<ZCalcSumTransform>();
        break;
    case FuncType::Integral:
        t = std::make_unique<ZCalcIntegralTransform>();
        independent = 2;
        break;
    case FuncType::Derivative:
        // When a required constant is missing, t stays null, here and in the cases below, and no
        // transform is made.
        if (need({1}))
            t = std::make_unique<ZCalcDerivativeTransform>(ToInteger(a[0]));
        data = 2;
        independent = 3;
        break;
    case FuncType::First:
        t = std::make_unique<ZCalcFirstTransform>();
        break;
    // Both functions use one class, told apart by the flag; the count comes first and the data
    // second.
    case FuncType::Previous:
    case FuncType::Diff:
        if (need({1}))
            t = std::make_unique<ZCalcPreviousTransform>(ToInteger(a[0]), type == FuncType::Diff);
        data = 2;
        break;
    case FuncType::Period:
    case FuncType::Amplitude:
        if (need({1, 2, 3}))
            t = std::make_unique<ZCalcWaveTransform>(type, a[0], a[1], a[2]);
        data = 4;
        break;
    case FuncType::PeakAmp:
        if (need({1}))
            t = std::make_unique<ZCalcPeakAmpTransform>(a[0]);
        data = 2;
        break;
    // Two constants come before the data, so the data is the third argument; the last flag is true
    // for Filter only.
    case FuncType::Limit:
    case FuncType::Filter:
        if (need({1, 2}))
            t = std::make_unique<ZCalcFilterTransform>(type, a[0], a[1], type == FuncType::Filter);
        data = 3;
        break;
    case FuncType::Smooth:
        if (need({1}))
            t = std::make_unique<ZCalcSmoothTransform>(ToInteger(a[0]));
        data = 2;
        break;
    case FuncType::AvgFilter:
        if (need({1}))
            t = std::make_unique<ZCalcAverageFilterTransform>(ToInteger(a[0]));
        data = 2;
        break;
    case FuncType::ChgFilter:
        if (need({1}))
            t = std::make_unique<ZCalcChangeFilterTransform>(a[0]);
        data = 2;
        break;
    case FuncType::TimeFilter:
        if (need({1}))
            t = std::make_unique<ZCalcTimeFilterTransform>(a[0]);
        data = 2;
        break;
    case FuncType::InRange:
        if (need({1, 2}))
            t = std::make_unique<ZCalcInRangeTransform>(a[0], a[1]);
        data = 3;
        break;
    case FuncType::TimeOf:
        t = std::make_unique<ZCalcTimeofTransform>();
        break;
    case FuncType::ValueAt:
    case FuncType::TimeAt:
        if (need({1}))
            t = std::make_unique<ZCalcIndexedTransform>(type == FuncType::ValueAt, a[0]);
        data = 2;
        break;
    // Here the order is turned round: the data is the first argument and the constant the second,
    // so data keeps its starting value of 1.
    case FuncType::TimeAtValue:
        if (need({2}))
            t = std::make_unique<ZCalcTimeAtValueTransform>(a[1]);
        break;
    default:
        break;
    }
    // No member has been changed up to this point, so a failed call leaves the helper as it was.
    // The prototype, its flags and the argument nodes are then set together.
    if (!t)
        return;
    mPrototype = std::move(t);
    mPerDataSet = mPrototype->TransformRequiresDataSetInstance();
    mRequiresDataSpan = mPrototype->TransformRequiresDataSpan();
    mAlsoRequiresIndependent = mPrototype->TransformAlsoRequiresIndependentData();
    // The nodes are borrowed from the syntax tree, so the tree has to outlive their use here.
    mDataArgument = arguments[data - 1];
    mIndependentArgument = independent > 0 ? arguments[independent - 1] : nullptr;
}

FuncType::Enum ZCalcTransformHelper::GetFunctionType() const {
    return mFunctionSymbol != nullptr ? mFunctionSymbol->ftype : static_cast<FuncType::Enum>(-2);
}

const char *ZCalcTransformHelper::GetFunctionName() const {
    // An empty string stands in for a missing symbol or name, so the result is never null.
    return mFunctionSymbol != nullptr && mFunctionSymbol->name != nullptr ? mFunctionSymbol->name : "";
}

quint16 ZCalcTransformHelper::GetFunctionLanguageID() const {
    return mFunctionSymbol != nullptr ? mFunctionSymbol->languageId : 0;
}

symbol *ZCalcTransformHelper::GetDataSourceSymbol() const {
    // The calculation manager's data-source manager mirrors the aligned (internal) source.
    ZCalcParser *parser = ZCalcParserLib::ManagerParser();
    ZCalcContainerManager *containers = parser != nullptr ? parser->GetContainerManager() : nullptr;
    // Needs a parser with a container manager and an aligned id set beforehand through
    // SetAlignedDataSetID; otherwise the answer is null.
    return containers != nullptr && !mAlignedDataSet.IsNull() ? containers->FindDataSource(mAlignedDataSet) : nullptr;
}

bool ZCalcTransformHelper::TransformIsImmediate() const {
    // Without a prototype the answer is true.
    return mPrototype ? mPrototype->TransformIsImmediate() : true;
}

bool ZCalcTransformHelper::TransformRequiresDataSpan() const {
    return mRequiresDataSpan;
}

bool ZCalcTransformHelper::TransformAlsoRequiresIndependentData() const {
    return mAlsoRequiresIndependent;
}

bool ZCalcTransformHelper::TransformRequiresRecalculationFromIndex(const ExperimentUID &dataSet, unsigned int index,
                                                                   unsigned int &fromIndex) {
    // Asking can itself create the instance for the data set. Without a transform the answer is
    // false and fromIndex is not written.
    ZCalcFunctionBaseTransform *t = GetOrCreateTransform(dataSet);
    return t != nullptr && t->TransformRequiresRecalculationFromIndex(index, fromIndex);
}

ZCalcFunctionBaseTransform *ZCalcTransformHelper::GetOrCreateTransform(const ExperimentUID &dataSet) {
    if (!mPrototype)
        return nullptr;
    // A transform that needs no instance per data set is shared as the prototype. A null id also
    // gets the prototype, so state kept there is common to all such calls.
    if (!mPerDataSet || dataSet.IsNull())
        return mPrototype.get();
    if (mLastTransform != nullptr && dataSet == mLastDataSet)
        return mLastTransform;
    auto it = mTransforms.find(dataSet);
    if (it == mTransforms.end()) {
        // A failed clone is not remembered: the map and the last-used pair stay as they were, and
        // the next call tries again.
        std::unique_ptr<ZCalcFunctionBaseTransform> clone = mPrototype->Clone();
        if (!clone)
            return nullptr;
        it = mTransforms.emplace(dataSet, std::move(clone)).first;
    }
    // The id and the pointer must change together, since the shortcut above trusts the pair. The
    // pointer stays valid while other data sets are added, because the map owns each instance
    // through a unique_ptr.
    mLastDataSet = dataSet;
    mLastTransform = it->second.get();
    return mLastTransform;
}

int ZCalcTransformHelper::EvaluateTransform(const ExperimentUID &dataSet, unsigned int index, const ZDataPoint2D &in,
                                            ZDataPoint2D &out) {
    ZCalcFunctionBaseTransform *t = GetOrCreateTransform(dataSet);
    return t != nullptr ? t->EvaluateTransform(index, in, out) : ZCalcTransformResult::NoTransform;
}

int ZCalcTransformHelper::EvaluateTransform(const ExperimentUID &dataSet, unsigned int index,
                                            const ZDataValue &independent, const ZDataPoint2D &in, ZDataPoint2D &out) {
    ZCalcFunctionBaseTransform *t = GetOrCreateTransform(dataSet);
    return t != nullptr ? t->EvaluateTransform(index, independent, in, out) : ZCalcTransformResult::NoTransform;
}

// This form hands over the evaluator and the data argument's node in place of a row index, so the
// transform can have the argument evaluated itself.
int ZCalcTransformHelper::EvaluateTransform(const ExperimentUID &dataSet, ZCalcEvaluator *evaluator,
                                            const ZCalcEvaluationData *data, const ZDataPoint2D &in,
                                            ZDataPoint2D &out) {
    ZCalcFunctionBaseTransform *t = GetOrCreateTransform(dataSet);
    return t != nullptr ? t->EvaluateTransform(evaluator, mDataArgument, data, in, out)
                        : ZCalcTransformResult::NoTransform;
}

bool ZCalcTransformHelper::EvaluateFromBlocks(const ZCalcEvaluationData &data, ZDataPoint2D &out, int &code) {
    if (!mPrototype || data.bundle == nullptr)
        return false;
    // The inputs are resolved before an instance is made or a block is cleared, so a call whose
    // arguments are not plain references is declined without side effects.
    const unsigned int dataInput = PlainDataInput(mDataArgument, data);
    if (dataInput == ZCalcEvaluator::NoInput)
        return false;
    unsigned int independentInput = ZCalcEvaluator::NoInput;
    if (mIndependentArgument != nullptr) {
        independentInput = PlainDataInput(mIndependentArgument, data);
        // One unsuitable argument declines the whole row, even if the data argument could be read
        // from the bundle.
        if (independentInput == ZCalcEvaluator::NoInput)
            return false;
    }
    ZCalcFunctionBaseTransform *t = GetOrCreateTransform(data.dataSet);
    if (t == nullptr)
        return false;
    if (data.row == 0)
        ClearBlocks();
    const unsigned int size = data.GetDataSize();
    ZDataPoint2D in;
    const ZDataValue *y = mDataBlock.Rows(data.bundle, data.dataSet, dataInput, data.row, 1, size);
    if (y == nullptr)
        return false;
    in.y = *y;
    if (mIndependentArgument != nullptr) {
        const ZDataValue *x = mIndependentBlock.Rows(data.bundle, data.dataSet, independentInput, data.row, 1, size);
        if (x == nullptr)
            return false;
        in.x = *x;
    } else {
        // Without an independent argument, the row's own independent value serves as x.
        in.x = data.independent;
    }
    if (mRequiresDataSpan) {
        code = t->EvaluateTransform(mSpanBlock, data, dataInput, size, in, out);
        // The transform itself may decline with NotFromBlock; the row then goes back to the caller
        // as unserved, and the value left in code should not be used.
        return code != ZCalcTransformResult::NotFromBlock;
    }
    // in.x may come from the call's second data argument, so a transform that also needs the row's
    // own independent value gets it separately.
    if (mAlsoRequiresIndependent)
        code = t->EvaluateTransform(data.row, data.independent, in, out);
    else
        code = t->EvaluateTransform(data.row, in, out);
    // True means only that the transform was run; whether it produced a value is told by code.
    return true;
}

// Serves a run of rows in two attempts: first the direct form, which writes results itself, then
// the form that fills points and codes for conversion here. Zero means that no rows were served.
unsigned int ZCalcTransformHelper::EvaluateRowsFromBlocks(const ZCalcEvaluationData &data, unsigned int count,
                                                          unsigned int input, ZCalcResultData *results) {
    if (!mPrototype || data.bundle == nullptr || count == 0)
        return 0;
    const unsigned int dataInput = PlainDataInput(mDataArgument, data);
    if (dataInput == ZCalcEvaluator::NoInput)
        return 0;
    unsigned int independentInput = ZCalcEvaluator::NoInput;
    if (mIndependentArgument != nullptr) {
        independentInput = PlainDataInput(mIndependentArgument, data);
        if (independentInput == ZCalcEvaluator::NoInput)
            return 0;
    }
    ZCalcFunctionBaseTransform *t = GetOrCreateTransform(data.dataSet);
    if (t == nullptr)
        return 0;
    if (data.row == 0)
        ClearBlocks();
    const unsigned int size = data.GetDataSize();
    // Rows past the aligned size are the row form's to answer.
    if (data.row >= size)
        return 0;
    // The subtraction cannot wrap, since the row was just found to be below size. With size 1000,
    // row 990 and count 64, at most 10 rows remain.
    count = std::min({count, size - data.row, ZCalcInputBlock::BlockRows});
    ZCalcTransformRows rows;
    rows.first = data.row;
    rows.count = count;
    // The direct form keeps only the flags it needs of the arguments' values, so they are read
    // as the bundle gives them; a transform reading a data span reads its data there.
    if (!mRequiresDataSpan) {
        rows.y = mDataBlock.RawRows(data.bundle, data.dataSet, dataInput, data.row, count, size);
        if (rows.y == nullptr)
            return 0;
    }
    if (mIndependentArgument != nullptr) {
        rows.x = mIndependentBlock.RawRows(data.bundle, data.dataSet, independentInput, data.row, count, size);
        if (rows.x == nullptr)
            return 0;
    }
    if (input != ZCalcEvaluator::NoInput) {
        rows.independent = mRowBlock.Rows(data.bundle, data.dataSet, input, data.row, count, size);
        if (rows.independent == nullptr)
            return 0;
    }
    // rows only borrows: it points at this helper's blocks and the caller's data, so it should not
    // be kept beyond the call.
    rows.span = &mSpanBlock;
    rows.data = &data;
    rows.input = dataInput;
    rows.size = size;
    // Any count above zero is final, even if it is less than asked for; the per-row form below
    // does not fill up the remainder. Zero moves on to that form.
    if (const unsigned int served = t->EvaluateTransformsInto(rows, results))
        return served;
    // The per-row forms take the values as an evaluated reference holds them.
    rows.y = mDataBlock.Rows(data.bundle, data.dataSet, dataInput, data.row, count, size);
    // The data is read here for transforms with a data span too, although the direct form above
    // left rows.y unset for them.
    if (rows.y == nullptr)
        return 0;
    if (mIndependentArgument != nullptr) {
        rows.x = mIndependentBlock.Rows(data.bundle, data.dataSet, independentInput, data.row, count, size);
        if (rows.x == nullptr)
            return 0;
    }
    // The arrays hold one block, which is enough because count was limited to BlockRows above.
    // They start uninitialised, so only the first served entries may be read.
    std::array<ZDataPoint2D, ZCalcInputBlock::BlockRows> out;
    std::array<int, ZCalcInputBlock::BlockRows> codes;
    const unsigned int served = t->EvaluateTransforms(rows, out.data(), codes.data());
    // Each point and code becomes a result at the same offset, so results[0] belongs to data.row
    // and entries from served onward are not written here.
    for (unsigned int i = 0; i < served; ++i)
        ZCalcTransformUtil::SetResult(results[i], codes[i], out[i], rows, i);
    return served;
}

// Both block methods call this at row 0, after their arguments have been accepted. The four blocks
// are cleared together so that one row is not put together from old and new reads.
void ZCalcTransformHelper::ClearBlocks() {
    // A series starts (or starts again after a change): nothing read before may stand.
    mDataBlock.Clear();
    mIndependentBlock.Clear();
    mSpanBlock.Clear();
    mRowBlock.Clear();
}
