/*
 * Evaluates a parsed calculation tree for one data row, or for a run of rows, and gives back the
 * value with its flags, a status and the independent value. The Evaluate overloads fill a
 * ZCalcEvaluationData record and pass it to Run, which starts FastEvaluate at the root; that walk
 * does the common nodes itself and hands the others, with everything below them, to RecEvaluate.
 * Both walks share the record's depth, status and independent value, and keep constant results in
 * the nodes for later rows. A non-zero status from a transform stops further work, though cached
 * values are still returned. Unevaluate drops the cached results when they no longer hold.
 */
#include "calculator/language/ZCalcEvaluator.h"

#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcInputBlock.h"
#include "calculator/expressions/ZCalcTransformHelper.h"
#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcFunctionTable.h"
#include "calculator/language/ZCalcSymbol.h"

#include "data/bundles/IDataBundlenD.h"

#include <QDebug>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

using namespace ZCalcParserLib;

namespace {

constexpr double DegreesToRadians = 0.017453292519943295;
constexpr double RadiansToDegrees = 57.29577951308232;
// A calculator result keeps its kind and the preview attribute only.
constexpr unsigned int KeptFlags = 0xFF | ZData::DataValueAttribute::Preview;
static_assert(KeptFlags == ZCalcTransformUtil::ResultFlags, "a series call's rows keep what the walk keeps");

// Argument counts by function type, looked up for every operation of every row: the table's first
// row of a type wins, as a search would find it.
struct ArgCounts {
    // Value-initialised, so a type without a table row has the count 0. The extra element makes
    // None itself a valid index.
    std::array<qint32, FuncType::None + 1> counts{};
    ArgCounts() {
        // Runs from the last row to the first, so the first row of a type is written last and
        // stays. The test comes before the decrement: with 3 rows the body sees 2, 1, 0 and the
        // unsigned counter does not wrap inside it.
        for (unsigned int row = FunctionTokenCount; row-- > 0;) {
            const FuncType::Enum type = FunctionTokens[row].type;
            if (type >= 0 && type <= FuncType::None)
                counts[static_cast<size_t>(type)] = FunctionTokens[row].argCount;
        }
    }
};

// The table is built once, on the first call. A type outside the enum range gives 0, the same as a
// type the table does not list.
int ArgCount(FuncType::Enum type) {
    static const ArgCounts table;
    return type >= 0 && type <= FuncType::None ? table.counts[static_cast<size_t>(type)] : 0;
}

// The four operations; two real numbers, the case of nearly every row, combine here without the
// general operators' kind checks (same flags and the same one rounded operation).
ZDataValue Arithmetic(FuncType::Enum type, const ZDataValue &x, const ZDataValue &y) {
    // The flags are x's kind and attributes joined with y's attributes alone; or-ing in y's kind
    // is not needed, as both are Number. Dividing by zero follows the floating-point rules and
    // gives an infinity or NaN that still has the kind Number.
    if (x.GetKind() == ZData::DataValueKind::Number && y.GetKind() == ZData::DataValueKind::Number) {
        const double a = x.GetNumber();
        const double b = y.GetNumber();
        const double number = type == FuncType::Plus ? a + b : type == FuncType::Minus ? a - b : type == FuncType::Multiply ? a * b : a / b;
        return ZDataValue(x.GetFlags() | y.GetAttributes(), number);
    }
    return type == FuncType::Plus ? x + y : type == FuncType::Minus ? x - y : type == FuncType::Multiply ? x * y : x / y;
}

// The gate for functions that work on a plain double. Empty and imaginary values fail on their
// kind, flags with one of the top four bits set fail on the limit, and NaN fails on its own test;
// an infinity passes.
bool Usable(const ZDataValue &v) {
    return v.GetKind() == ZData::DataValueKind::Number && v.GetFlags() < 0x10000000u && !std::isnan(v.GetNumber());
}

// The number a cache holds: an imaginary value has none.
double CachedNumber(const ZDataValue &v) {
    return ZData::RealNumber(v);
}

// Marks the node constant. Later visits return the stored double as a plain number and do not look
// at the children, so call this only when the result cannot differ on another row. The value's
// attributes are not stored.
void Cache(ASTNode *node, const ZDataValue &v) {
    node->state = EvaluationState::Evaluated;
    node->value = CachedNumber(v);
}

// For results worked out with plain double functions, which would otherwise lose the attributes of
// the argument they came from.
ZDataValue Number(const ZDataValue &from, double x) {
    return ZDataValue(from.GetAttributes(), x);
}

ZDataValue Truth(bool value) {
    return ZDataValue(value ? 1.0 : 0.0);
}

void ReportNull() {
    qDebug("internal error: null RecEvaluate");
}

} // namespace

// Reads an index kept in the bit pattern of a double, not the number converted to an integer. The
// pattern 0x0000000000000003 gives 3, while the number 3.0, whose pattern is 0x4008000000000000,
// gives 0. The copy through memcpy avoids reading a double through an integer pointer, which the
// language does not allow.
quint32 ZCalcParserLib::LowBits(double value) {
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return static_cast<quint32>(bits & 0xFFFFFFFFu);
}

// The counterpart of LowBits; the upper half stays as it was. Setting 5 in 1.0 turns
// 0x3FF0000000000000 into 0x3FF0000000000005, and LowBits then returns 5.
void ZCalcParserLib::SetLowBits(double &value, quint32 low) {
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = (bits & 0xFFFFFFFF00000000ull) | low;
    std::memcpy(&value, &bits, sizeof bits);
}

// ---- evaluation record ----------------------------------------------------------------------------

unsigned int ZCalcEvaluationData::GetDataSize() const {
    return bundle != nullptr ? bundle->GetAlignedDataSize() : 0;
}

// A measurement index is a position in the dependency list; the entry there names the input of the
// bundle that holds the data. With three entries, index 3 gives NoInput, as does a missing list.
unsigned int ZCalcEvaluationData::MapMeasurementIndexToInputIndex(unsigned int i) const {
    if (inputs == nullptr || i >= static_cast<unsigned int>(inputs->size()))
        return ZCalcEvaluator::NoInput;
    return static_cast<unsigned int>(inputs->at(static_cast<int>(i)).inputIndex);
}

// The second argument is ignored: the row read is the record's own, so row must be set before the
// walk. A failed read is reported by the return value, and the callers here then choose their own
// substitute.
int ZCalcEvaluationData::GetDataAtMeasurementIndex(unsigned int i, unsigned int, ZDataValue &out) const {
    const unsigned int input = MapMeasurementIndexToInputIndex(i);
    if (input == ZCalcEvaluator::NoInput)
        return ZData::DataError::InputIndexInvalid;
    if (bundle == nullptr || inputs == nullptr)
        return ZData::DataError::NoDataConnection;
    return bundle->GetDataFromInput(input, row, out);
}

// ---- evaluator --------------------------------------------------------------------------------------

ZCalcEvaluator::ZCalcEvaluator(bool usesDegrees)
    : mUsesDegrees(usesDegrees) {}

// The walk has to finish before the record is copied, since a transform in the tree can replace
// both status and independent. The result is also left in data for a caller that keeps the record.
ZCalcResultData ZCalcEvaluator::Run(ASTNode *root, ZCalcEvaluationData &data) {
    const Plain value = FastEvaluate(root, data, true);
    // Both records are written from the registers: copying the one just stored would wait on it.
    data.result = ZDataValue(value.number);
    // Building from a double gives a plain number, so the flags are set afterwards to bring back
    // an empty or imaginary kind and the preview attribute.
    data.result.SetFlags(value.flags);
    ZCalcResultData result;
    result.status = data.status;
    result.independent = data.independent;
    result.result = ZDataValue(value.number);
    result.result.SetFlags(value.flags);
    return result;
}

// The walk of a row for the nodes nearly every calculation is made of: the assignment, cached
// values, data references, fitted parameters and variables, the four operations, negation, the
// trigonometric calls and exp. It answers what RecEvaluate does (values, flags, caching, depth)
// and hands every other node, and every unusual case, to it.
ZCalcEvaluator::Plain ZCalcEvaluator::FastEvaluate(ASTNode *node, ZCalcEvaluationData &data, bool topLevel) {
    // Hands over the whole node. RecEvaluate counts the depth and visits the children itself, so
    // the cases below call this before they raise the depth or walk a child; doing it later would
    // evaluate children twice and count the level twice.
    const auto general = [&]() {
        const ZDataValue value = RecEvaluate(node, data, topLevel);
        return Plain{value.GetNumber(), value.GetFlags()};
    };
    if (node == nullptr)
        return general();
    // Comes before the status test, as in RecEvaluate, so a constant is still returned after a
    // transform has stopped the row.
    if (node->state == EvaluationState::Evaluated)
        return Plain{node->value, ZData::DataValueKind::Number};
    // RecEvaluate answers 0 in both cases, and reports a tree that is too deep.
    if (data.status != 0 || data.depth >= MaxTreeDepth)
        return general();

    switch (node->type) {
    case NodeType::Reference: {
        const symbol *s = node->left.sym;
        // A fitted formula's parameters and variable, read on every point of every iteration.
        const SymbolType::Enum type = s != nullptr ? ZCalcParserLib::SymbolTypeOf(s) : SymbolType::Enum(0);
        if (s != nullptr && type == SymbolType::SymIndexedParameter) {
            // The symbol's value carries the index in its low bits. With three parameters, indexes
            // 0 to 2 read the vector and index 3 gives 0, as does a record without a vector.
            const quint32 index = LowBits(ZCalcParserLib::SymbolValue(s));
            const bool held = data.parameters != nullptr && index < static_cast<quint32>(data.parameters->size());
            return Plain{held ? data.parameters->at(static_cast<int>(index)).value : 0.0, ZData::DataValueKind::Number};
        }
        // A user function's formal parameters come through here as well, because
        // RecEvaluateFunction turns them into variables while the body runs. The node is not
        // marked Evaluated, so the next visit reads the symbol again.
        if (s != nullptr && type == SymbolType::SymVariable)
            return Plain{ZCalcParserLib::SymbolValue(s), ZData::DataValueKind::Number};
        // A constant takes the general walk for its unit conversion and its caching; a reference
        // not bound to data ends there as 0.
        if (node->state != EvaluationState::MeasurementData || s == nullptr || type == SymbolType::SymConstant)
            return general();
        ZDataValue value;
        // In the MeasurementData state node->value is no number: its low bits hold the measurement
        // index. Writing a result into it would lose the link to the data.
        if (data.GetDataAtMeasurementIndex(LowBits(node->value), 0, value) != ZData::DataError::NoError)
            return general(); // the fallback values
        return Plain{value.GetNumber(), value.GetFlags() & KeptFlags};
    }
    case NodeType::Add:
    case NodeType::Subtract:
    case NodeType::Multiply:
    case NodeType::ImplicitMultiply:
    case NodeType::Divide: {
        ASTNode *a = node->left.node;
        ASTNode *b = node->right.node;
        ++data.depth;
        // Both sides are walked even if the left one sets a status; the right side then gives its
        // cached value or 0.
        const Plain x = FastEvaluate(a, data, false);
        const Plain y = FastEvaluate(b, data, false);
        --data.depth;
        const FuncType::Enum type = node->type == NodeType::Add ? FuncType::Plus
            : node->type == NodeType::Subtract                  ? FuncType::Minus
            : node->type == NodeType::Divide                    ? FuncType::Divide
                                                                : FuncType::Multiply;
        Plain result;
        if ((x.flags & 0xFF) == ZData::DataValueKind::Number && (y.flags & 0xFF) == ZData::DataValueKind::Number) {
            result.number = type == FuncType::Plus ? x.number + y.number
                : type == FuncType::Minus          ? x.number - y.number
                : type == FuncType::Multiply       ? x.number * y.number
                                                   : x.number / y.number;
            // The low byte is the kind and the rest are attributes. A preview number plus an
            // ordinary number is therefore a preview number, whichever side the mark was on.
            result.flags = x.flags | (y.flags & ~0xFFu);
        } else {
            // An empty or imaginary operand needs the kind rules of the general operators, so the
            // full values are rebuilt here.
            ZDataValue vx(x.number), vy(y.number);
            vx.SetFlags(x.flags);
            vy.SetFlags(y.flags);
            const ZDataValue v = Arithmetic(type, vx, vy);
            result = Plain{v.GetNumber(), v.GetFlags()};
        }
        // The operation is constant when both operands are. In 2 * 3 + x the product is stored as
        // 6 on the first row and its numbers are not visited again, while the sum is worked out
        // anew for every row. An empty result is left out because a cached node reads back as a
        // number.
        if ((result.flags & 0xFF) != ZData::DataValueKind::Empty && a != nullptr && b != nullptr
            && a->state == EvaluationState::Evaluated && b->state == EvaluationState::Evaluated) {
            node->state = EvaluationState::Evaluated;
            node->value = (result.flags & 0xFF) == ZData::DataValueKind::Imaginary ? std::numeric_limits<double>::quiet_NaN()
                                                                                  : result.number;
        }
        result.flags &= KeptFlags;
        return result;
    }
    case NodeType::Assignment: {
        // The root of every named calculation and every fitted formula.
        symbol *target = node->left.sym;
        ASTNode *rhs = node->right.node;
        if (target == nullptr || rhs == nullptr)
            return general();
        ++data.depth;
        // The right side goes first because it may read the same symbol that is about to be
        // assigned; it then sees the old value.
        Plain x = FastEvaluate(rhs, data, false);
        --data.depth;
        ZDataValue value(x.number);
        value.SetFlags(x.flags);
        ZCalcParserLib::SetSymbolValue(target, ZData::RealNumber(value));
        // The assignment is as constant as its right side. If that is a data reference, the
        // MeasurementData state and its index are copied, not a number; as the state is not
        // Evaluated, the next row walks and assigns again.
        node->state = rhs->state;
        node->value = rhs->value;
        x.flags &= KeptFlags;
        return x;
    }
    case NodeType::UnaryMinus: {
        ASTNode *operand = node->left.node;
        if (operand == nullptr)
            return general();
        ++data.depth;
        const Plain x = FastEvaluate(operand, data, false);
        --data.depth;
        ZDataValue inner(x.number);
        inner.SetFlags(x.flags);
        // Goes through the operator and not through a plain minus, so that an empty or imaginary
        // operand follows the kind rules.
        const ZDataValue value = inner * -1.0;
        // Negating a constant gives a constant: with the operand cached as 5, this node keeps -5
        // and returns it from then on.
        node->state = operand->state;
        node->value = CachedNumber(value);
        if (node->state == EvaluationState::Evaluated && value.IsEmpty())
            node->state = EvaluationState::NotEvaluated; // an empty value is no number to reuse
        return Plain{value.GetNumber(), value.GetFlags() & KeptFlags};
    }
    case NodeType::BuiltInCall: {
        const symbol *s = node->left.sym;
        ASTNode *argument = node->right.node;
        // These four functions need one plain argument. Other functions, and symbols that are not
        // built-in functions, go to the general walk.
        if (s == nullptr || s->stype != SymbolType::SymBuiltInFunction || argument == nullptr
            || (s->ftype != FuncType::Sin && s->ftype != FuncType::Cos && s->ftype != FuncType::Tan
                && s->ftype != FuncType::Exp))
            return general();
        ++data.depth;
        const Plain x = FastEvaluate(argument, data, false);
        --data.depth;
        // What RecEvaluateNode accepts; anything else leaves the call empty.
        if ((x.flags & 0xFF) != ZData::DataValueKind::Number || x.flags >= 0x10000000u || std::isnan(x.number))
            return Plain{0.0, ZData::DataValueKind::Empty};
        // In degree mode 90 becomes about 1.5708 before the sine is taken. The exponential below
        // uses the unconverted number, so the angle setting does not touch it.
        const double angle = mUsesDegrees ? x.number * DegreesToRadians : x.number;
        const double number = s->ftype == FuncType::Exp ? std::exp(x.number)
            : s->ftype == FuncType::Sin                ? std::sin(angle)
            : s->ftype == FuncType::Cos                ? std::cos(angle)
                                                       : std::tan(angle);
        // For a trigonometric call the stored number depends on the angle setting in force now. A
        // changed setting shows in this node only after Unevaluate has cleared it.
        if (argument->state == EvaluationState::Evaluated) {
            node->state = EvaluationState::Evaluated;
            node->value = number;
        }
        return Plain{number, ((x.flags & ~0xFFu) | ZData::DataValueKind::Number) & KeptFlags};
    }
    case NodeType::TransformCall: {
        // A series call over data columns reads them in blocks; a transform whose output is an
        // input of this expression already, or any other argument, takes the general walk.
        ZCalcTransformHelper *helper = node->left.transform;
        ZDataPoint2D out;
        int code = 0;
        // The order matters: the helper must exist before it is asked, and an aligned transform
        // below the top has to be turned away before EvaluateFromBlocks runs, because its value
        // comes from an input column instead.
        if (helper == nullptr || (!topLevel && !helper->GetAlignedDataSetID().IsNull())
            || !helper->EvaluateFromBlocks(data, out, code))
            return general();
        data.status = code;
        // Without an output point the value is a placeholder 0; the caller has to go by the
        // status.
        if (code != ZCalcTransformResult::Output)
            return Plain{0.0, ZData::DataValueKind::Number};
        // The point's own x replaces the row's independent value, so the result pairs y with the x
        // the transform gave for it.
        data.independent = out.x;
        data.independent.SetFlags(out.x.GetFlags() & KeptFlags);
        return Plain{out.y.GetNumber(), out.y.GetFlags() & KeptFlags};
    }
    default:
        return general();
    }
}

// Evaluation without a row of data. A reference to measurement data finds no input and no fallback
// and so reads its symbol's own value. An empty result that raised no status is turned into status
// 1, so the caller can tell it from a number.
ZCalcResultData ZCalcEvaluator::Evaluate(ASTNode *root, bool) {
    ZCalcEvaluationData data;
    ZCalcResultData result = Run(root, data);
    if (result.status == 0 && result.result.IsEmpty())
        result.status = 1;
    return result;
}

// Evaluates at a given x, which also stands in for a data reference that cannot be read. The
// record points at the by-value argument, which lives until Run has returned; the record must not
// be kept beyond that.
ZCalcResultData ZCalcEvaluator::Evaluate(ASTNode *root, ZDataValue x) {
    ZCalcEvaluationData data;
    data.independent = x;
    data.fallback = &x;
    return Run(root, data);
}

// As above, with the vector from which indexed parameters are read. It is borrowed for the call,
// not copied.
ZCalcResultData ZCalcEvaluator::Evaluate(ASTNode *root, ZDataValue x, const QVector<ZData::CurveFit::Params> &parameters) {
    ZCalcEvaluationData data;
    data.independent = x;
    data.fallback = &x;
    data.parameters = &parameters;
    return Run(root, data);
}

ZCalcResultData ZCalcEvaluator::Evaluate(ASTNode *root, const ExperimentUID &set, unsigned int row, unsigned int input,
                                         const QList<ZExpressionDataDependencyInfo> *inputs,
                                         const ZData::IDataBundlenD *bundle) {
    ZCalcEvaluationData data;
    data.dataSet = set;
    data.row = row;
    data.bundle = bundle;
    data.inputs = inputs;
    // Without an input for x the row number counted from one is used, so row 0 has the x 1.
    if (input == NoInput) {
        data.independent = ZDataValue(static_cast<double>(row) + 1.0);
    } else {
        ZDataValue x;
        if (inputs != nullptr && bundle != nullptr && bundle->GetDataFromInput(input, row, x) == ZData::DataError::NoError) {
            data.independent = x;
        } else {
            // A row whose x cannot be read ends here with status 5, and the tree is not walked: no
            // symbol is assigned and no node is cached.
            data.status = 5;
            return ZCalcResultData(data);
        }
    }
    return Run(root, data);
}

// Returns how many entries of results were written; the array needs room for count of them. A
// status other than 0 or 1 ends the run, and that row is included: if the third row has status 5,
// the return value is 3.
unsigned int ZCalcEvaluator::Evaluate(ASTNode *root, const ExperimentUID &set, unsigned int first, unsigned int count,
                                      unsigned int input, const QList<ZExpressionDataDependencyInfo> *inputs,
                                      const ZData::IDataBundlenD *bundle, ZCalcResultData *results) {
    const auto ends = [](qint32 status) { return status != 0 && status != 1; };
    unsigned int done = 0;
    // A named calculation's assignment over a series call, or the call alone: what FastEvaluate
    // does for such a row, a block of rows at a time.
    ASTNode *call = root;
    symbol *target = nullptr;
    // An assignment that is already constant has nothing to compute in blocks and goes to the row
    // loop at the end.
    if (root != nullptr && root->type == NodeType::Assignment && root->state != EvaluationState::Evaluated) {
        target = root->left.sym;
        call = target != nullptr ? root->right.node : nullptr;
    }
    ZCalcTransformHelper *helper = call != nullptr && call->type == NodeType::TransformCall
            && call->state != EvaluationState::Evaluated ? call->left.transform : nullptr;
    // Under an assignment the call is no longer at the top: an aligned one reads its input instead.
    if (helper != nullptr && (target == nullptr || helper->GetAlignedDataSetID().IsNull()) && inputs != nullptr
        && bundle != nullptr) {
        ZCalcEvaluationData data;
        data.dataSet = set;
        data.bundle = bundle;
        data.inputs = inputs;
        constexpr unsigned int Chunk = ZCalcInputBlock::BlockRows;
        while (done < count) {
            data.row = first + done;
            // The last request is cut to the rows still wanted, so the helper does not write past
            // the end of results.
            const unsigned int asked = std::min(count - done, Chunk);
            const unsigned int served = helper->EvaluateRowsFromBlocks(data, asked, input, results + done);
            if (served > 0 && target != nullptr) {
                // Each row assigns its value: the last one stays.
                ZCalcParserLib::SetSymbolValue(target, ZData::RealNumber(results[done + served - 1].result));
                // Keeps the assignment's state in step with the call, just as FastEvaluate does
                // for one row.
                root->state = call->state;
                root->value = call->value;
            }
            done += served;
            // Looks at the last served row alone, so this relies on EvaluateRowsFromBlocks to end
            // a run at a row with such a status.
            if (served > 0 && ends(results[done - 1].status))
                return done;
            if (served < asked)
                break; // the rest row by row
        }
    }
    // Starts where the blocks stopped, or at the first row if they did not apply. The increment
    // sits in the test so that the row that ends the run is counted too.
    for (; done < count;) {
        results[done] = Evaluate(root, set, first + done, input, inputs, bundle);
        if (ends(results[done++].status))
            break;
    }
    return done;
}

// Continues with the record of a walk already under way, so its depth and status still count. The
// node is treated as lying below the top, which makes an aligned transform read its input column.
ZDataValue ZCalcEvaluator::ResumeEvaluation(ASTNode *node, ZCalcEvaluationData &data) {
    return RecEvaluate(node, data, false);
}

// The return value tells whether the number can be computed with. When it is false, out still
// holds what the node gave, for instance an imaginary value; for a null node it is empty.
bool ZCalcEvaluator::RecEvaluateNode(ASTNode *node, ZCalcEvaluationData &data, ZDataValue &out) {
    if (node == nullptr) {
        ReportNull();
        out.SetEmpty();
        return false;
    }
    out = RecEvaluate(node, data, false);
    return Usable(out);
}

// If the first value is not usable the second node is not evaluated and outB keeps what the caller
// had in it, so read the outputs only after a true return.
bool ZCalcEvaluator::RecEvaluateNodes(ASTNode *a, ASTNode *b, ZCalcEvaluationData &data, ZDataValue &outA,
                                      ZDataValue &outB) {
    if (a == nullptr || b == nullptr) {
        ReportNull();
        outA.SetEmpty();
        outB.SetEmpty();
        return false;
    }
    if (!RecEvaluateNode(a, data, outA))
        return false;
    return RecEvaluateNode(b, data, outB);
}

// The full form of what FastEvaluate does for a reference; the parameter, variable and data cases
// have to give the same answers in both.
ZDataValue ZCalcEvaluator::Reference(ASTNode *node, ZCalcEvaluationData &data) {
    symbol *s = node->left.sym;
    if (s == nullptr)
        return ZDataValue(0.0);
    switch (ZCalcParserLib::SymbolTypeOf(s)) {
    case SymbolType::SymIndexedParameter: {
        // A parameter without its vector, or past its end, reads nothing.
        const quint32 index = LowBits(ZCalcParserLib::SymbolValue(s));
        if (data.parameters == nullptr || index >= static_cast<quint32>(data.parameters->size()))
            return ZDataValue(0.0);
        return ZDataValue(data.parameters->at(static_cast<int>(index)).value);
    }
    case SymbolType::SymVariable:
        return ZDataValue(ZCalcParserLib::SymbolValue(s));
    case SymbolType::SymConstant: {
        ZDataValue value(ZCalcParserLib::SymbolValue(s));
        // The right child, if there is one, carries the unit type as an integer. The value is
        // cached after the conversion, so it is converted once and not for every row.
        const ASTNode *unit = node->right.node;
        if (unit != nullptr && mContainers != nullptr)
            value = mContainers->UnitConvertDataSourceValue(s->dataSourceId, static_cast<ZData::UnitType::Enum>(unit->left.integer), value);
        Cache(node, value);
        return value;
    }
    default:
        break;
    }
    if (node->state != EvaluationState::MeasurementData)
        return ZDataValue(0.0);
    // The sources are tried in order: the data itself, then the record's fallback, then the
    // symbol's own value. None of them is cached, since the next row may differ.
    ZDataValue value;
    if (data.GetDataAtMeasurementIndex(LowBits(node->value), 0, value) == ZData::DataError::NoError)
        return value;
    if (data.fallback != nullptr)
        return *data.fallback;
    return ZDataValue(ZCalcParserLib::SymbolValue(s));
}

ZDataValue ZCalcEvaluator::EvaluateTransformNode(ASTNode *node, ZCalcEvaluationData &data, bool topLevel) {
    ZCalcTransformHelper *helper = node->left.transform;
    ZDataValue value(0.0);
    if (helper == nullptr)
        return value;
    // The low bits of node->value name the input column. If it cannot be read the value stays 0
    // and no status is set.
    if (!topLevel && !helper->GetAlignedDataSetID().IsNull()) {
        // The transform's output is an input of this expression already.
        ZDataValue input;
        if (data.GetDataAtMeasurementIndex(LowBits(node->value), 0, input) == ZData::DataError::NoError)
            value = input;
        return value;
    }
    ZDataPoint2D in;
    ASTNode *independent = helper->GetIndependentArgumentNode();
    // An explicit independent argument is evaluated, otherwise the record's current x is used. It
    // comes before the data argument, where an inner transform may replace data.independent.
    in.x = independent != nullptr ? RecEvaluate(independent, data, false) : data.independent;
    in.y = RecEvaluate(helper->GetDataArgumentNode(), data, false);
    if (data.status != 0)
        return value; // an inner transform had nothing for this row
    ZDataPoint2D out;
    int code;
    // The data span form is tested first and receives this evaluator and the record; the other two
    // pass the record's row. One of the three branches runs in each case, so code is set before it
    // is read.
    if (helper->TransformRequiresDataSpan())
        code = helper->EvaluateTransform(data.dataSet, this, &data, in, out);
    else if (helper->TransformAlsoRequiresIndependentData())
        code = helper->EvaluateTransform(data.dataSet, data.row, data.independent, in, out);
    else
        code = helper->EvaluateTransform(data.dataSet, data.row, in, out);
    // A non-zero code stays in the record: nodes visited afterwards give their cached value or 0.
    data.status = code;
    if (code == ZCalcTransformResult::Output) {
        data.independent = out.x;
        data.independent.SetFlags(out.x.GetFlags() & KeptFlags);
        value = out.y;
    }
    return value;
}

// The complete walk, covering every node type the fast one hands over. The tests run in a fixed
// order: a cached value is returned whatever the status, and the status is looked at before the
// depth.
ZDataValue ZCalcEvaluator::RecEvaluate(ASTNode *node, ZCalcEvaluationData &data, bool topLevel) {
    if (node == nullptr) {
        ReportNull();
        return ZDataValue(0.0);
    }
    if (node->state == EvaluationState::Evaluated)
        return ZDataValue(node->value);
    if (data.status != 0)
        return ZDataValue(0.0);
    if (data.depth >= MaxTreeDepth) {
        // Only a damaged stored tree or a self-calling function nests this deep.
        qDebug("internal error: tree deeper than %d", MaxTreeDepth);
        return ZDataValue(0.0);
    }
    // Matched by the decrement after the switch. A case must therefore leave with break and not
    // return, or the record would count one level too many for the rest of the row.
    ++data.depth;

    // The value of the cases that set nothing, such as a range, an infinity or a call without its
    // symbol.
    ZDataValue value(0.0);
    switch (node->type) {
    case NodeType::Number:
        value = ZDataValue(node->left.number);
        Cache(node, value);
        break;
    case NodeType::DegreeNumber:
        // Not cached: the value follows the angle setting, which may change under the tree.
        value = ZDataValue(mUsesDegrees ? node->left.number : node->left.number * DegreesToRadians);
        break;
    case NodeType::Reference:
        value = Reference(node, data);
        break;
    case NodeType::Add:
        value = RecEvaluateFunction(FuncType::Plus, node, data);
        break;
    case NodeType::Subtract:
        value = RecEvaluateFunction(FuncType::Minus, node, data);
        break;
    case NodeType::Multiply:
    case NodeType::ImplicitMultiply:
        value = RecEvaluateFunction(FuncType::Multiply, node, data);
        break;
    case NodeType::Divide:
        value = RecEvaluateFunction(FuncType::Divide, node, data);
        break;
    case NodeType::Power:
    case NodeType::SuperscriptPower:
        value = RecEvaluateFunction(FuncType::Power, node, data);
        break;
    case NodeType::Greater:
        value = RecEvaluateFunction(FuncType::Greater, node, data);
        break;
    case NodeType::Less:
        value = RecEvaluateFunction(FuncType::Less, node, data);
        break;
    case NodeType::NotEqual:
        value = RecEvaluateFunction(FuncType::NotEqual, node, data);
        break;
    case NodeType::Equal:
        value = RecEvaluateFunction(FuncType::Equal, node, data);
        break;
    case NodeType::GreaterEqual:
        value = RecEvaluateFunction(FuncType::GreaterEqual, node, data);
        break;
    case NodeType::LessEqual:
        value = RecEvaluateFunction(FuncType::LessEqual, node, data);
        break;
    case NodeType::AbsoluteValue:
    case NodeType::UnaryPlus:
    case NodeType::UnaryMinus:
    case NodeType::Quantity: {
        ASTNode *operand = node->left.node;
        const ZDataValue inner = RecEvaluate(operand, data, false);
        // The absolute value works on the real number and keeps the attributes; unary plus and a
        // quantity pass their operand through unchanged.
        if (node->type == NodeType::AbsoluteValue)
            value = Number(inner, std::fabs(ZData::RealNumber(inner)));
        else if (node->type == NodeType::UnaryMinus)
            value = inner * -1.0;
        else
            value = inner;
        if (operand != nullptr) {
            // These nodes are as constant as their operand, but store their own result: for the
            // absolute value of a cached -4 the node keeps 4.
            node->state = operand->state;
            node->value = CachedNumber(value);
            if (node->state == EvaluationState::Evaluated && value.IsEmpty())
                node->state = EvaluationState::NotEvaluated; // an empty value is no number to reuse
        }
        break;
    }
    case NodeType::BuiltInCall:
        if (node->left.sym != nullptr && node->left.sym->stype == SymbolType::SymBuiltInFunction)
            value = RecEvaluateFunction(node->left.sym->ftype, node, data);
        break;
    case NodeType::UserCall:
        if (node->left.sym != nullptr) {
            value = RecEvaluateFunction(node->left.sym, node->right.node, data);
            // The call is as constant as its arguments: the body reads them only.
            bool constant = !value.IsEmpty();
            // Follows the list along its right children. For f(2, x) the first argument is cached,
            // the variable x is not, and the call is computed again next time. An empty slot
            // counts as constant.
            for (const ASTNode *a = node->right.node; a != nullptr && constant;) {
                if (a->type == NodeType::ArgumentList) {
                    constant = a->left.node == nullptr || a->left.node->state == EvaluationState::Evaluated;
                    a = a->right.node;
                } else {
                    constant = a->state == EvaluationState::Evaluated;
                    a = nullptr;
                }
            }
            if (constant)
                Cache(node, value);
        }
        break;
    case NodeType::UserFunctionDeclaration:
    case NodeType::Infinity:
    case NodeType::EmptyParameter:
        break;
    case NodeType::ArgumentList:
        // The first part is evaluated for its effects, such as assignments and caching; the list's
        // value is that of its last part.
        RecEvaluate(node->left.node, data, false);
        value = RecEvaluate(node->right.node, data, false);
        break;
    case NodeType::StatementList:
        // Statements run from left to right because a later one may read a symbol assigned by an
        // earlier one. The last statement gives the value.
        value = RecEvaluate(node->left.node, data, false);
        if (node->right.node != nullptr)
            value = RecEvaluate(node->right.node, data, false);
        break;
    case NodeType::Assignment:
        if (node->left.sym != nullptr) {
            ASTNode *rhs = node->right.node;
            value = RecEvaluate(rhs, data, false);
            ZCalcParserLib::SetSymbolValue(node->left.sym, ZData::RealNumber(value));
            if (rhs != nullptr) {
                node->state = rhs->state;
                node->value = rhs->value;
            }
        }
        break;
    case NodeType::ModelRange:
        // The bounds are evaluated for their effects alone; the range itself has the value 0.
        RecEvaluate(node->left.node, data, false);
        if (node->right.node != nullptr)
            RecEvaluate(node->right.node, data, false);
        break;
    case NodeType::Range:
        RecEvaluate(node->left.node, data, false);
        RecEvaluate(node->right.node, data, false);
        break;
    case NodeType::IfThen: {
        const ZDataValue condition = RecEvaluate(node->left.node, data, false);
        // A false condition is itself the result, and the statement is not evaluated. NaN compares
        // unequal to zero and so counts as true.
        value = ZData::RealNumber(condition) != 0.0 ? RecEvaluate(node->right.node, data, false) : condition;
        break;
    }
    case NodeType::IfThenElse: {
        ASTNode *branches = node->right.node;
        if (branches != nullptr && branches->type == NodeType::ThenElse) {
            const ZDataValue condition = RecEvaluate(node->left.node, data, false);
            // Just the chosen branch is walked: assignments in the other do not happen and its
            // nodes are not cached.
            value = RecEvaluate(ZData::RealNumber(condition) != 0.0 ? branches->left.node : branches->right.node, data, false);
        }
        break;
    }
    case NodeType::TransformCall:
        value = EvaluateTransformNode(node, data, topLevel);
        break;
    default:
        qDebug("internal error: bad node %d", static_cast<int>(node->type));
        break;
    }
    --data.depth;
    // Internal flags are cut off on the way out of each node that was evaluated here, so a parent
    // sees the kind and the preview attribute.
    value.SetFlags(value.GetFlags() & KeptFlags);
    return value;
}

// Computes an operator or a built-in call. An operator has its operands as left and right child; a
// call has its symbol on the left and its arguments on the right, where two of them are joined by
// an argument list.
ZDataValue ZCalcEvaluator::RecEvaluateFunction(FuncType::Enum type, ASTNode *node, ZCalcEvaluationData &data) {
    const int argCount = ArgCount(type);
    const bool call = node->type == NodeType::BuiltInCall || node->type == NodeType::UserCall;
    ASTNode *a = nullptr;
    ASTNode *b = nullptr;
    if (call) {
        ASTNode *arguments = node->right.node;
        // If a function of two arguments is given just one, b stays null; RecEvaluateNodes then
        // reports it and the result stays empty.
        if (argCount >= 2 && arguments != nullptr && arguments->type == NodeType::ArgumentList) {
            a = arguments->left.node;
            b = arguments->right.node;
        } else {
            a = arguments;
        }
    } else {
        a = node->left.node;
        b = node->right.node;
    }

    ZDataValue result;
    ZDataValue x, y;
    switch (type) {
    case FuncType::Plus:
    case FuncType::Minus:
    case FuncType::Multiply:
    case FuncType::Divide:
        // Arithmetic takes operands of every kind, so the values are not checked for being usable
        // as they are for the functions below.
        x = RecEvaluate(a, data, false);
        y = RecEvaluate(b, data, false);
        result = Arithmetic(type, x, y);
        break;
    case FuncType::Less:
    case FuncType::Greater:
    case FuncType::LessEqual:
    case FuncType::GreaterEqual:
    case FuncType::Equal:
    case FuncType::NotEqual:
        // Both sides must be usable numbers; otherwise the comparison stays empty, which is not
        // the same as false.
        if (RecEvaluateNodes(a, b, data, x, y)) {
            switch (type) {
            case FuncType::Less: result = ZDataValue::LT(x, y); break;
            case FuncType::Greater: result = ZDataValue::GT(x, y); break;
            case FuncType::LessEqual: result = ZDataValue::LTE(x, y); break;
            case FuncType::GreaterEqual: result = ZDataValue::GTE(x, y); break;
            case FuncType::Equal: result = ZDataValue::EQ(x, y); break;
            default: result = ZDataValue::NEQ(x, y); break;
            }
        }
        break;
    case FuncType::Power:
    case FuncType::Pow:
        if (RecEvaluateNodes(a, b, data, x, y))
            result = ZDataValue::Pow(x, y);
        break;
    case FuncType::Sin:
    case FuncType::Cos:
    case FuncType::Tan:
        if (RecEvaluateNode(a, data, x)) {
            const double angle = mUsesDegrees ? x.GetNumber() * DegreesToRadians : x.GetNumber();
            result = Number(x, type == FuncType::Sin ? std::sin(angle) : type == FuncType::Cos ? std::cos(angle) : std::tan(angle));
        }
        break;
    case FuncType::ArcSin:
    case FuncType::ArcCos:
    case FuncType::ArcTan:
        if (RecEvaluateNode(a, data, x)) {
            const double angle = type == FuncType::ArcSin ? std::asin(x.GetNumber())
                : type == FuncType::ArcCos ? std::acos(x.GetNumber())
                                           : std::atan(x.GetNumber());
            // In degree mode the arc sine of 1, about 1.5708, becomes 90. An argument outside -1
            // to 1 makes the arc sine or arc cosine NaN, still of the kind Number.
            result = Number(x, mUsesDegrees ? angle * RadiansToDegrees : angle);
        }
        break;
    case FuncType::Exp:
        if (RecEvaluateNode(a, data, x))
            result = ZDataValue::Exp(x);
        break;
    case FuncType::TenPower:
        if (RecEvaluateNode(a, data, x))
            result = ZDataValue::Pow(ZDataValue(10.0), x);
        break;
    case FuncType::Inverse:
        if (RecEvaluateNode(a, data, x))
            result = 1.0 / x;
        break;
    case FuncType::Abs:
        if (RecEvaluateNode(a, data, x))
            result = Number(x, std::fabs(x.GetNumber()));
        break;
    case FuncType::Square:
        if (RecEvaluateNode(a, data, x))
            result = x * x;
        break;
    case FuncType::Ln:
        if (RecEvaluateNode(a, data, x))
            result = ZDataValue::Log(x);
        break;
    case FuncType::Log:
        if (RecEvaluateNode(a, data, x))
            result = Number(x, std::log10(x.GetNumber()));
        break;
    case FuncType::Sqrt:
        if (RecEvaluateNode(a, data, x))
            result = ZDataValue::Sqrt(x);
        break;
    case FuncType::Factorial:
        if (a == nullptr)
            ReportNull();
        else
            result = CalculateFactorial(RecEvaluate(a, data, false));
        break;
    case FuncType::Not:
        if (RecEvaluateNode(a, data, x))
            result = ZDataValue::NOT(x);
        break;
    case FuncType::And:
    case FuncType::Or:
    case FuncType::Xor:
    case FuncType::Nand:
    case FuncType::Nor:
        if (RecEvaluateNodes(a, b, data, x, y)) {
            switch (type) {
            case FuncType::And: result = ZDataValue::AND(x, y); break;
            case FuncType::Or: result = ZDataValue::OR(x, y); break;
            case FuncType::Xor: result = ZDataValue::XOR(x, y); break;
            case FuncType::Nand: result = ZDataValue::NOT(ZDataValue::AND(x, y)); break;
            default: result = ZDataValue::NOT(ZDataValue::OR(x, y)); break;
            }
            ASTNode *list = node->right.node;
            // The caching at the end looks at the call's right child, which for two arguments is
            // the list. Marking the list as Evaluated here is what lets a call with two constant
            // arguments be cached. Both nodes are non-null, since RecEvaluateNodes succeeded.
            if (call && list != nullptr && list->type == NodeType::ArgumentList && a->state == EvaluationState::Evaluated
                && b->state == EvaluationState::Evaluated)
                Cache(list, result);
        }
        break;
    case FuncType::Random:
        result = Random(data);
        break;
    case FuncType::Mod:
        if (RecEvaluateNodes(a, b, data, x, y))
            result = ZDataValue::FMod(x, y);
        break;
    case FuncType::OutputSwitch:
        if (RecEvaluateNode(a, data, x))
            result = Truth(x.GetNumber() != 0.0);
        break;
    case FuncType::OutputVoltage:
        if (a == nullptr)
            ReportNull();
        else
            result = RecEvaluate(a, data, false);
        break;
    case FuncType::OutputState: {
        ASTNode *list = node->right.node;
        // Both parts must be present. Evaluating the list as a node visits them in turn and gives
        // the last one's value, which decides between 1 and 0.
        if (list != nullptr && list->type == NodeType::ArgumentList && list->right.node != nullptr
            && RecEvaluateNode(list, data, x))
            result = Truth(x.GetNumber() != 0.0);
        break;
    }
    default:
        // Series functions are transforms; reached as a plain call they have no value.
        break;
    }

    // Constant calls and operations keep their value; an empty value is no number to keep.
    if (!result.IsEmpty()) {
        // For a call or a one-argument function the right child decides. A call without arguments,
        // such as a random number, has none and so is drawn anew at each visit.
        if (call || argCount == 1) {
            if (node->right.node != nullptr && node->right.node->state == EvaluationState::Evaluated)
                Cache(node, result);
        } else if (argCount == 2 && a != nullptr && b != nullptr && a->state == EvaluationState::Evaluated
                   && b->state == EvaluationState::Evaluated) {
            Cache(node, result);
        }
    }
    return result;
}

// Empty slots are not counted. The arguments 1, 2, 3 are stored as a list of 1 and a list of 2 and
// 3, which counts one for each list's left child and one for the final node: 3. No arguments at
// all give 0.
int ZCalcEvaluator::RecNumArguments(const ASTNode *node) {
    int count = 0;
    // Lists nest to the right; a left child that is itself a list only comes from a damaged tree.
    while (node != nullptr && node->type == NodeType::ArgumentList) {
        if (node->left.node != nullptr)
            count += node->left.node->type == NodeType::ArgumentList ? RecNumArguments(node->left.node) : 1;
        node = node->right.node;
    }
    return node != nullptr ? count + 1 : count;
}

// Calls a user function by lending its parameter symbols the argument values while the body is
// evaluated, then putting the old contents back.
ZDataValue ZCalcEvaluator::RecEvaluateFunction(symbol *function, ASTNode *arguments, ZCalcEvaluationData &data) {
    const int count = RecNumArguments(arguments);
    // The arguments are evaluated before a single parameter is bound, since they may read the same
    // symbols, as in f(f(2)) or a call made from within the body. Slots that are not filled stay
    // 0.
    QVarLengthArray<double, 8> values(count);
    std::fill(values.begin(), values.end(), 0.0);
    int k = 0;
    ASTNode *walk = arguments;
    while (walk != nullptr && walk->type == NodeType::ArgumentList) {
        if (walk->left.node != nullptr && k < count)
            values[k++] = ZData::RealNumber(RecEvaluate(walk->left.node, data, false));
        walk = walk->right.node;
    }
    if (walk != nullptr && k < count)
        values[k++] = ZData::RealNumber(RecEvaluate(walk, data, false));
    if (function == nullptr || function->stype != SymbolType::SymUserFunction)
        return ZDataValue(0.0);

    // What a parameter symbol held before the call. Nested calls of the same function each have
    // their own list, so every level gets its values back.
    struct Saved {
        symbol *sym;
        double value;
        SymbolType::Enum type;
    };
    QVarLengthArray<Saved, 8> saved;
    int i = 0;
    // Parameters and values are paired by position; a cell without a symbol still uses up its
    // value, because continue runs the loop's increment. Parameters beyond the given arguments
    // keep what they held.
    for (symlist *cell = function->dependencies; cell != nullptr && i < count; cell = cell->next, ++i) {
        if (cell->sym == nullptr)
            continue;
        saved.append({cell->sym, cell->sym->value, cell->sym->stype});
        cell->sym->value = values[i];
        // As a variable the symbol is read afresh by each reference in the body and is not cached
        // there.
        cell->sym->stype = SymbolType::SymVariable;
    }
    const ZDataValue result = RecEvaluate(function->definition, data, false);
    // Restores in reverse order. If one symbol was bound twice, first to 1 and then to 2, its
    // second entry holds 1 and its first the original value, which therefore has to be written
    // last.
    for (int j = saved.size() - 1; j >= 0; --j) {
        saved[j].sym->value = saved[j].value;
        saved[j].sym->stype = saved[j].type;
    }
    return result;
}

// Row 0 seeds the generator and later rows go on with its sequence. With a fixed seed the numbers
// repeat as long as the rows are evaluated from row 0 in the same order. The division maps a draw
// of 4294967295 to exactly 1 and a draw of 0 to 0.
ZDataValue ZCalcEvaluator::Random(const ZCalcEvaluationData &data) {
    if (data.row == 0)
        mRandom.seed(mFixedSeed ? *mFixedSeed : static_cast<quint32>(std::time(nullptr)));
    return ZDataValue(static_cast<double>(mRandom()) / 4294967295.0);
}

ZDataValue ZCalcEvaluator::CalculateFactorial(const ZDataValue &argument) {
    if (!Usable(argument))
        return argument;
    // n = argument + 0.5 truncated; compared as a double first, so arguments far outside the
    // integers give 1 or +infinity without an out-of-range conversion.
    const double n = argument.GetNumber() + 0.5;
    // An argument of 4.6 gives n = 5.1, then 5, and so 120. For n below 2, negative numbers
    // included, the product stays 1.
    double product = 1.0;
    // 170! is about 7.26e306 and still fits a double, 171! does not. An argument of 170 gives n =
    // 170.5 and a finite result; from 170.5 on the answer is infinity.
    if (n >= 171.0) {
        product = std::numeric_limits<double>::infinity();
    } else if (n >= 2.0) {
        const int last = static_cast<int>(n);
        for (int i = 2; i <= last; ++i)
            product *= i;
    }
    return ZDataValue(argument.GetAttributes(), product);
}

// Clears cached results so the next walk computes them again. It keeps its own stack instead of
// recursing, so a very deep tree does not use up the call stack.
void ZCalcEvaluator::Unevaluate(ASTNode *root) {
    std::vector<ASTNode *> stack;
    if (root != nullptr)
        stack.push_back(root);
    while (!stack.empty()) {
        ASTNode *node = stack.back();
        stack.pop_back();
        // Leaves keep their state. A reference to data needs its MeasurementData state and the
        // index in its value, and a plain number would only be cached again.
        if (node->type == NodeType::Number || node->type == NodeType::DegreeNumber || node->type == NodeType::Reference
            || node->type == NodeType::Infinity)
            continue;
        // States other than Evaluated are left as they are.
        if (node->state == EvaluationState::Evaluated)
            node->state = EvaluationState::NotEvaluated;
        // The left member may hold a symbol, a number or a transform instead of a node, so the
        // node type has to be asked before the pointer is followed.
        if (UsesLeftNode(node) && node->left.node != nullptr)
            stack.push_back(node->left.node);
        if (UsesRightNode(node) && node->right.node != nullptr)
            stack.push_back(node->right.node);
    }
}
