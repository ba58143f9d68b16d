/*
 * Walks a parsed calculation tree and decides whether it may be evaluated, what kind of result it
 * gives and which data it draws on. Validate resets the member state and recurses through
 * RecValidateExpression, which hands calls to RecValidateFunction and their arguments to
 * RecValidateArguments; afterwards the collected references are summarised as flag bits. The
 * recursion reports through three channels: a result code (0 undetermined, 1 single value, 2 data
 * series, 3 range), an evaluation state for each branch, and the shared mValidity. GetResultInfo
 * and ReportErrors read what the last Validate left behind, so they belong after it.
 * ClearTransforms and UnevaluateExpression work on a tree without using that state.
 */
#include "calculator/language/ZCalcValidator.h"

#include "calculator/expressions/ZCalcTransformHelper.h"

#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcExpressionHelper.h"
#include "calculator/expressions/ZCalcTransformHelper.h"
#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcFunctionTable.h"
#include "calculator/language/ZCalcNodeArray.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcSymbol.h"
#include "calculator/language/ZCalcSymbolArray.h"

#include <QDebug>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace ZCalcParserLib;
namespace V = ZCalcParserLib::ExpressionValidityCode;

namespace {

// Linear search of the function table; null means the type has no row, which RecValidateFunction
// accepts without a fault.
const FunctionToken *Row(FuncType::Enum type) {
    for (unsigned int i = 0; i < FunctionTokenCount; ++i) {
        if (FunctionTokens[i].type == type)
            return &FunctionTokens[i];
    }
    return nullptr;
}

// Position is zero-based. Beyond the declared arguments the answer is NoArgument, which no
// argument node can satisfy, and the separate limit of 4 keeps the index inside args even if a row
// declared more.
ArgType::Enum ArgumentType(const FunctionToken &row, int position) {
    return position >= 0 && position < row.argCount && position < 4 ? row.args[position] : ArgType::NoArgument;
}

// Decimal separators of a number's UTF-8 text: '.', ',' and the Arabic decimal separator U+066B,
// which the scanner takes in either setting.
int CountSeparators(const char *from, const char *to) {
    // The Arabic separator takes two bytes but counts once, since its second byte matches nothing
    // when the loop reaches it. "1.2,3" gives 2.
    int k = 0;
    for (const char *c = from; c < to; ++c) {
        if (*c == '.' || *c == ',')
            ++k;
        else if (static_cast<unsigned char>(c[0]) == 0xD9 && c + 1 < to
                 && static_cast<unsigned char>(c[1]) == 0xAB)
            ++k;
    }
    return k;
}

// Any digit: the scanner's ASCII, Arabic-Indic and fullwidth digits, or the native digits a number
// text is rewritten in.
bool HasDigit(const char *from, const char *to) {
    const QString text = QString::fromUtf8(from, static_cast<int>(to - from));
    for (const QChar c : text) {
        if (c.isDigit())
            return true;
    }
    return false;
}

// A literal converted to a count: saturating, so no literal is undefined behaviour.
quint64 ToUnsigned(double value) {
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // up as 0 together with negative values.
    if (!(value > 0.0))
        return 0;
    // As a double this limit rounds to 2^64, so whatever passes below it fits into 64 bits and the
    // cast is defined.
    if (value >= 18446744073709551615.0)
        return std::numeric_limits<quint64>::max();
    return static_cast<quint64>(value);
}

// Merges the result codes of two operands or arguments. A data series dominates: 1 and 2 give 2.
// Two known values without a series give 1, and an undetermined 0 beside a 1 gives 0.
int Combine(int a, int b) {
    if (a == 2 || b == 2)
        return 2;
    return a != 0 && b != 0 ? 1 : 0;
}

// For differing states the loop order is the priority: Error hides MeasurementData, which hides
// UndefinedSymbol. So UndefinedSymbol with NotEvaluated stays UndefinedSymbol, and the gap is
// visible further up the tree.
EvaluationState::Enum CombineStates(EvaluationState::Enum a, EvaluationState::Enum b) {
    if (a == b)
        return a;
    for (EvaluationState::Enum s : {EvaluationState::Error, EvaluationState::MeasurementData, EvaluationState::UndefinedSymbol}) {
        if (a == s || b == s)
            return s;
    }
    return EvaluationState::NotEvaluated;
}

bool IsUndefinedType(const symbol *s) {
    return s->stype == SymbolType::SymUndefined || s->stype == SymbolType::SymDeclared;
}

// Argument lists chain through their right child, and the last argument may hang there without a
// list node of its own. List(a, List(b, c)) counts a, then b, then the trailing c: 3. A list node
// with an empty left side adds nothing, and a null node gives 0.
int CountArguments(const ASTNode *node) {
    int count = 0;
    while (node != nullptr && node->type == NodeType::ArgumentList) {
        if (node->left.node != nullptr)
            ++count;
        node = node->right.node;
    }
    return node != nullptr ? count + 1 : count;
}

int ListLength(const symlist *list) {
    int n = 0;
    for (; list != nullptr; list = list->next)
        ++n;
    return n;
}

} // namespace

// An undefined name does not stop the walk; it only lowers Valid to ValidWithUndefinedSymbol. Code
// that continues or stops on a fault asks here rather than comparing with Valid.
bool ZCalcParserLib::IsValidExpression(qint32 validity) {
    return validity == ExpressionValidity::Valid || validity == ExpressionValidity::ValidWithUndefinedSymbol;
}

// For codes in this closed interval RecValidateExpression still reports result 3, so a faulty
// model range is recognised as a model range.
bool ZCalcParserLib::IsInvalidModelRange(qint32 validity) {
    return validity >= 22 && validity <= 29;
}

// Keeps the first fault: later ones are dropped, while ValidWithUndefinedSymbol may still be
// replaced. Places that assign mValidity directly do so to override an earlier code or to choose a
// more specific one.
void ZCalcValidator::Fault(qint32 code) {
    if (IsValidExpression(mValidity))
        mValidity = code;
}

// Const although it writes, because the change goes to the tree and not to the validator. With
// mAnnotate off the tree's states stay as they were.
void ZCalcValidator::Annotate(ASTNode *node, State state) const {
    if (mAnnotate && node != nullptr)
        node->state = state;
}

// The symbol that the expression must not depend on. Null switches the circularity checks off;
// that happens outside assignments, and also when the counterpart is asked for but the assigned
// symbol has none.
const symbol *ZCalcValidator::CircularityTarget() const {
    if (mAssignedSymbol == nullptr)
        return nullptr;
    return mCheckCounterpart ? mAssignedSymbol->counterpart : mAssignedSymbol;
}

// Each output array may be null when the caller does not want it. The array pointers are stored in
// members and used during the walk, so the arrays must outlive this call; nodes put into them
// still belong to the tree.
quint64 ZCalcValidator::Validate(ASTNode *root, ZCalcNodeArray *measurementRefs, ZCalcNodeArray *transformCalls,
                                 ZCalcNodeArray *ownDataTransforms, ZCalcSymbolArray *undefinedSymbols) {
    mResultType = ResultType::None;
    mValidity = ExpressionValidity::Valid;
    mBehaviourFlags = 0;
    mDataFlags = 0;
    mBadArgumentIndex = -1;
    mDataSpan = mPointsBefore = mPointsAfter = 0;
    mOffendingNode = nullptr;
    mAssignedSymbol = nullptr;
    mExpectedType = ArgType::NoArgument;
    mDepth = 0;
    // A missing tree leaves here before the output arrays are touched, so they keep their earlier
    // contents.
    if (root == nullptr) {
        mValidity = ExpressionValidity::NoTree;
        return mDataFlags;
    }
    mMeasurementRefs = measurementRefs;
    mTransformCalls = transformCalls;
    mOwnDataTransforms = ownDataTransforms;
    mUndefinedSymbols = undefinedSymbols;
    // Cleared on each run, since the walk only appends and OwnsMultipleMeasurements would
    // otherwise count references from an earlier expression.
    for (ZCalcNodeArray *array : {measurementRefs, transformCalls, ownDataTransforms}) {
        if (array != nullptr)
            array->ClearNodes();
    }
    if (undefinedSymbols != nullptr)
        undefinedSymbols->ClearSymbols();

    SymbolType::Enum assignedType = SymbolType::SymUndefined;
    if (root->type == NodeType::Assignment) {
        // Set before the right side is walked, because ValidateSymbolNode gets its circularity
        // target from it. For x = x + 1 the reference on the right then equals this symbol and is
        // refused.
        mAssignedSymbol = root->left.sym;
        if (mAssignedSymbol == nullptr) {
            mValidity = ExpressionValidity::UnresolvedReference; // a damaged stored tree
        } else if (mContainers != nullptr && mContainers->GetDataSourceType(mAssignedSymbol) == 100) {
            mValidity = V::AssignsSingleValueSource;
        } else {
            State state = EvaluationState::NotEvaluated;
            const int r = RecValidateExpression(root->right.node, state);
            // Both tables are indexed by the result code, so their order must follow it. For y = 2
            // + 3 the code is 1, giving AssignedSingleValue and SymConstant; code 0 gives None and
            // leaves the symbol merely declared.
            static const ResultType::Enum results[] = {ResultType::None, ResultType::AssignedSingleValue,
                                                       ResultType::AssignedDataSeries, ResultType::AssignedModelRange};
            static const SymbolType::Enum types[] = {SymbolType::SymDeclared, SymbolType::SymConstant,
                                                     SymbolType::SymOtherData, SymbolType::SymModelRangeData};
            mResultType = results[r];
            assignedType = types[r];
            if (mAnnotate)
                ZCalcParserLib::SetSymbolType(mAssignedSymbol, assignedType);
        }
    } else {
        State state = EvaluationState::NotEvaluated;
        // The cast relies on the first ResultType values having the same numbers as the result
        // codes 0 to 3.
        mResultType = static_cast<ResultType::Enum>(RecValidateExpression(root, state));
    }

    // Summarising reads the collected arrays, which are complete only if the walk was not cut
    // short by a fault.
    if (IsValidExpression(mValidity)) {
        if (OwnsMultipleMeasurements())
            mDataFlags |= 0x10;
        if (root->type == NodeType::Reference)
            mBehaviourFlags |= BehaviourFlag::ReferenceOnly;
        // Must precede the type refinement below, which depends on the data flags and
        // AllRunsSpecified set here. It can also turn mValidity into AmbiguousRuns; the rest of
        // this block runs all the same.
        CharacterizeBehaviorFromMeasurements();
        CharacterizeBehaviorFromTransforms();
        if (root->type == NodeType::Assignment && mAssignedSymbol != nullptr) {
            mBehaviourFlags |= 0x1;
            // A series was first typed as SymOtherData; now that its sources are known, a narrower
            // type is chosen. The order of the tests decides mixtures: sensor data (0x3) with time
            // data (0x5) gives 0x7, and since 0x2 is tested before 0x4 the symbol becomes
            // SymSensorData. If all references name their runs it stays SymOtherData.
            if (assignedType == SymbolType::SymOtherData && (mBehaviourFlags & BehaviourFlag::AllRunsSpecified) == 0) {
                if (mDataFlags & 0x20)
                    assignedType = SymbolType::SymCalculationData;
                else if (mDataFlags & 0x2)
                    assignedType = SymbolType::SymSensorData;
                else if (mDataFlags & 0x4)
                    assignedType = SymbolType::SymTimeData;
                else if (mDataFlags & 0x8)
                    assignedType = SymbolType::SymModelRangeData;
                else if (mDataFlags & 0x80)
                    assignedType = SymbolType::SymUserEnteredData;
                if (mAnnotate)
                    ZCalcParserLib::SetSymbolType(mAssignedSymbol, assignedType);
            }
        }
    } else if (mMeasurementRefs != nullptr && !mMeasurementRefs->IsEmpty()) {
        // Even a failed expression reports that it touched measurements, though not of which kind.
        mDataFlags |= 0x1;
    }
    // Repeats the low byte in bits 16 to 23, where CharacterizeBehaviorFromTransforms has already
    // merged the flags of nested expressions. Own flags 0x21 with nested 0x030000 end as 0x230021.
    // It has to come last, after the low byte is final.
    mDataFlags |= (mDataFlags & 0xFF) << 16;
    return mDataFlags;
}

// Returns the result code and fills state for the caller. The node itself is annotated at the end,
// unless a specialised method has already done it, in which case annotate is false.
int ZCalcValidator::RecValidateExpression(ASTNode *node, State &state) {
    if (node == nullptr) {
        Fault(ExpressionValidity::SyntaxError);
        state = EvaluationState::Error;
        return 0;
    }
    state = EvaluationState::NotEvaluated;
    // Checked before the guard raises the counter, so this early return leaves mDepth balanced.
    if (mDepth >= MaxTreeDepth) {
        // Only a damaged stored tree nests this deep; the parser refuses such texts.
        Fault(ExpressionValidity::SyntaxError);
        state = EvaluationState::Error;
        return 0;
    }
    // The destructor lowers the depth on each way out of the switch, including the direct return
    // for numbers. A missed decrement would make later siblings look more deeply nested than they
    // are.
    struct DepthGuard {
        int &depth;
        explicit DepthGuard(int &d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } guard(mDepth);
    int result = 0;
    bool annotate = true;
    switch (node->type) {
    case NodeType::Number:
    case NodeType::DegreeNumber:
        // Returns at once because ValidateNumberNode annotates failures itself and leaves a good
        // literal's state untouched. A malformed number also gives 1; the fault is carried by
        // mValidity.
        ValidateNumberNode(node, state);
        return 1;
    case NodeType::Reference:
        result = ValidateSymbolNode(node, state);
        break;
    case NodeType::Add:
    case NodeType::Subtract:
    case NodeType::Multiply:
    case NodeType::Divide:
    case NodeType::ImplicitMultiply:
    case NodeType::Power:
    case NodeType::SuperscriptPower:
    case NodeType::Greater:
    case NodeType::Less:
    case NodeType::NotEqual:
    case NodeType::Equal:
    case NodeType::GreaterEqual:
    case NodeType::LessEqual: {
        // Each side needs its own state, as the callee overwrites the one it is given. In speed +
        // 2 with speed undefined, the codes 0 and 1 combine to 0 and the states to
        // UndefinedSymbol.
        State left = EvaluationState::NotEvaluated;
        State right = EvaluationState::NotEvaluated;
        const int a = RecValidateExpression(node->left.node, left);
        int b = 0;
        // After a fault on the left the right side is not visited, so its references are not
        // collected either.
        if (IsValidExpression(mValidity))
            b = RecValidateExpression(node->right.node, right);
        result = IsValidExpression(mValidity) ? Combine(a, b) : 0;
        state = CombineStates(left, right);
        break;
    }
    case NodeType::AbsoluteValue:
    case NodeType::UnaryPlus:
    case NodeType::UnaryMinus:
    case NodeType::Quantity:
        if (node->left.node != nullptr)
            result = RecValidateExpression(node->left.node, state);
        break;
    case NodeType::BuiltInCall: {
        const symbol *function = node->left.sym;
        if (function == nullptr || function->stype != SymbolType::SymBuiltInFunction) {
            // Only a damaged stored tree holds a call without its function.
            Fault(ExpressionValidity::UnresolvedReference);
            state = EvaluationState::Error;
            break;
        }
        ArgType::Enum returnType = ArgType::NoArgument;
        bool pending = false;
        // An undefined name inside the arguments comes back through pending. It becomes the state
        // of the whole call, so that an enclosing function accepts this call provisionally instead
        // of reporting a wrong type.
        result = RecValidateFunction(node, function->ftype, returnType, pending);
        if (pending)
            state = EvaluationState::UndefinedSymbol;
        // RecValidateFunction has annotated the node; annotating again here would replace an Error
        // mark with this local state.
        annotate = false;
        break;
    }
    case NodeType::UserCall: {
        const symbol *function = node->left.sym;
        // The function's dependencies list supplies the parameter count. A null symbol or one that
        // is not a user function counts as having no parameters.
        const int parameters = function != nullptr && function->stype == SymbolType::SymUserFunction
            ? ListLength(function->dependencies)
            : 0;
        if (CountArguments(node->right.node) != parameters) {
            Fault(V::WrongArgumentCount);
            state = EvaluationState::Error;
        }
        result = 1;
        break;
    }
    case NodeType::UserFunctionDeclaration:
        result = RecValidateExpression(node->right.node, state);
        break;
    case NodeType::TransformCall: {
        const ZCalcTransformHelper *helper = node->left.transform;
        // Without a helper or a usable function type there is no table row to validate against, so
        // the node is treated like a broken reference.
        if (helper == nullptr || helper->GetFunctionType() < 0) {
            Fault(ExpressionValidity::UnresolvedReference);
            state = EvaluationState::Error;
            break;
        }
        // With precomputed output the arguments are not walked again. The collected node is
        // evaluated later by CharacterizeBehaviorFromTransforms, which takes over the flags its
        // helper holds.
        if (mPrecomputedTransforms && !helper->GetAlignedDataSetID().IsNull()) {
            // Its output is the data source of its own expression: one more data input here.
            if (mOwnDataTransforms != nullptr)
                mOwnDataTransforms->AddNode(node);
            result = 2;
            break;
        }
        ArgType::Enum returnType = ArgType::NoArgument;
        bool pending = false;
        // Otherwise it is checked as an ordinary call, with the function type taken from the
        // helper instead of a symbol.
        result = RecValidateFunction(node, helper->GetFunctionType(), returnType, pending);
        if (pending)
            state = EvaluationState::UndefinedSymbol;
        annotate = false;
        break;
    }
    case NodeType::Assignment:
        // An assignment at the root is unpacked by Validate and never arrives here, so this one is
        // nested within another expression.
        Fault(V::AssignmentInside);
        state = EvaluationState::Error;
        break;
    case NodeType::ExpressionString:
        Fault(ExpressionValidity::SyntaxError);
        state = EvaluationState::Error;
        break;
    case NodeType::RejectedAssignment:
        Fault(V::RejectedAssignment);
        state = EvaluationState::Error;
        break;
    case NodeType::ModelRange:
        // The code stays 3 for faults from 22 to 29 and drops to 0 for others. ValidateModelRange
        // annotates the node itself.
        result = ValidateModelRange(node) || IsInvalidModelRange(mValidity) ? 3 : 0;
        annotate = false;
        break;
    case NodeType::Range: {
        double start = 0.0, end = 0.0;
        int kind = 0;
        result = ValidateValueRange(node, state, start, end, kind) ? 3 : 0;
        annotate = false;
        break;
    }
    default:
        break;
    }
    if (annotate)
        Annotate(node, state);
    return result;
}

// Judges the written text, not the parsed value, and returns 0 if it is acceptable or absent.
// "1.5e3" passes, "1.2.3" and "1e2.5" have too many separators, and ".e5" lacks a digit before the
// exponent mark.
qint32 ZCalcValidator::NumberTextFault(const char *text) {
    if (text == nullptr || text[0] == '\0')
        return 0;
    const char *mark = std::strpbrk(text, "eE");
    const char *end = text + std::strlen(text);
    // Only the part before the exponent mark is counted; the exponent gets its own check, where
    // even a single separator is too many.
    const int k = CountSeparators(text, mark != nullptr ? mark : end);
    if (mark == nullptr) {
        if (k >= 2)
            return V::TooManySeparators;
        // A separator alone ("." or "2 . 5") is no number, and no value of 0.
        return HasDigit(text, end) ? 0 : V::ExponentWithoutDigits;
    }
    if (k > 1)
        return V::TooManySeparators;
    if (!HasDigit(text, mark))
        return V::ExponentWithoutDigits;
    return CountSeparators(mark, end) > 0 ? V::TooManySeparators : 0;
}

bool ZCalcValidator::NumberTextHasDigit(const char *text) {
    return text != nullptr && HasDigit(text, text + std::strlen(text));
}

// State is written only on failure, so callers have to initialise it themselves.
void ZCalcValidator::ValidateNumberNode(ASTNode *node, State &state) {
    const qint32 code = NumberTextFault(node->right.text);
    if (code != 0) {
        Fault(code);
        state = EvaluationState::Error;
        Annotate(node, state);
    }
}

// The order of the checks matters: broken reference, direct self-reference, data source with an
// undefined counterpart, defined symbol, undefined symbol. Circularity found in any of them ends
// in result 0 and an Error state.
int ZCalcValidator::ValidateSymbolNode(ASTNode *node, State &state) {
    symbol *s = node->left.sym;
    const symbol *t = CircularityTarget();
    if (s == nullptr || s->stype == SymbolType::SymInvalidatedData) {
        Fault(ExpressionValidity::UnresolvedReference);
        state = EvaluationState::Error;
        return 0;
    }
    // Matching the counterpart as well catches an expression that reaches its target through the
    // paired symbol.
    if (t != nullptr && (s == t || s->counterpart == t)) {
        // Assigned directly, so that a circular reference replaces a milder code recorded earlier,
        // for example by a previous argument of the same call.
        mValidity = V::CircularReference;
        state = EvaluationState::Error;
        return 0;
    }
    // Follows indirect dependencies: with a = b + 1 already defined, assigning b = a must be
    // refused. Without a target it answers false and nothing is searched.
    auto depends = [t](const symbol *x) { return t != nullptr && ZCalcNodeHelper::SymbolDependsOnSymbol(x, t, false); };
    if (s->isDataSource && s->counterpart != nullptr && IsUndefinedType(s->counterpart)) {
        // Only a clean Valid is lowered. Doing it unconditionally would wipe out a fault that was
        // already recorded.
        if (mValidity == ExpressionValidity::Valid)
            mValidity = ExpressionValidity::ValidWithUndefinedSymbol;
        if (depends(s->counterpart)) {
            mValidity = V::CircularReference;
            state = EvaluationState::Error;
        } else {
            state = EvaluationState::UndefinedSymbol;
        }
        return 0;
    }
    if (!IsUndefinedType(s)) {
        const ASTNode *unit = node->right.node;
        // A unit node hangs to the right of the reference, and its own right child marks a named
        // run. One such reference is enough for SomeRunsSpecified; whether all of them name runs
        // is settled later in CharacterizeBehaviorFromMeasurements.
        if (unit != nullptr && unit->type == NodeType::Unit) {
            if (unit->left.integer != -1)
                mBehaviourFlags |= 0x100000;
            if (unit->right.node != nullptr)
                mBehaviourFlags |= BehaviourFlag::SomeRunsSpecified;
        }
        // For a data source the counterpart is examined first and then the symbol itself, since
        // the dependency may be recorded on either.
        const symbol *checked = s->isDataSource && s->counterpart != nullptr ? s->counterpart : s;
        if (depends(checked) || (checked != s && depends(s))) {
            mValidity = V::CircularReference;
            state = EvaluationState::Error;
            return 0;
        }
        // Single values leave before the collection step, so mMeasurementRefs receives only
        // references that yield a series.
        if (IsSingleValueData(s->stype))
            return 1;
        if (mMeasurementsAllowed) {
            if (mMeasurementRefs != nullptr)
                mMeasurementRefs->AddNode(node);
            return 2;
        }
        Fault(V::MeasurementsNotAllowed);
        return 0;
    }
    if (mValidity == ExpressionValidity::Valid)
        mValidity = ExpressionValidity::ValidWithUndefinedSymbol;
    if (mUndefinedSymbols != nullptr)
        mUndefinedSymbols->AddSymbol(s);
    // Also tested for undefined names, because a symbol that is only declared can already have
    // dependencies leading back to the target.
    if (depends(s)) {
        mValidity = V::CircularReference;
        state = EvaluationState::Error;
    } else {
        state = EvaluationState::UndefinedSymbol;
    }
    return 0;
}

// Checks a call against its row in the function table and annotates the node on each path. The
// same code serves built-in calls and transform nodes, which differ only in where the caller found
// the type. Pending is only ever raised here, so the caller has to start it at false.
int ZCalcValidator::RecValidateFunction(ASTNode *node, FuncType::Enum type, ArgType::Enum &returnType, bool &pending) {
    State state = EvaluationState::NotEvaluated;
    int result = 0;
    // The validity code is computed as the function type less 16, so the numbering of these three
    // types and of their codes must stay aligned. The direct assignment lets this refusal override
    // any earlier fault.
    if (type == FuncType::OutputSwitch || type == FuncType::OutputVoltage || type == FuncType::OutputState) {
        // Output functions drive hardware; a calculation never may.
        mValidity = type - 16;
        mOffendingNode = node;
        Annotate(node, EvaluationState::Error);
        return 0;
    }
    const FunctionToken *row = Row(type);
    if (row == nullptr) {
        Annotate(node, state);
        return 0;
    }
    // These flags are set before the arguments are checked, so they are present even when the call
    // then fails.
    switch (row->processing) {
    case ProcessingKind::Statistics: mBehaviourFlags |= 0x2000200; break;
    case ProcessingKind::Integration:
        mBehaviourFlags |= 0x1400;
        if (type == FuncType::Integral)
            mBehaviourFlags |= 0x2000;
        if (type == FuncType::Previous || type == FuncType::Diff)
            mBehaviourFlags |= 0x18000;
        break;
    case ProcessingKind::Filter: mBehaviourFlags |= 0x40000; break;
    case ProcessingKind::Change: mBehaviourFlags |= 0x40200; break;
    case ProcessingKind::Periodic: mBehaviourFlags |= 0x41400; break;
    case ProcessingKind::Smoothing: mBehaviourFlags |= 0x800; break;
    default: break;
    }
    returnType = row->returns;
    ASTNode *arguments = node->right.node;
    if (arguments != nullptr) {
        double lastValue = 0.0;
        int checked = 0;
        // The argument count is compared first, which lets RecValidateArguments assume that each
        // argument has a table position.
        if (ZCalcNodeHelper::DetermineNumArgumentNodes(node) != row->argCount)
            Fault(V::WrongArgumentCount);
        else
            result = RecValidateArguments(*row, checked, arguments, lastValue, pending);
        if (!IsValidExpression(mValidity)) {
            // Enclosing calls run through here too once the fault is set, each overwriting the
            // node. For a fault in an inner call GetResultInfo therefore names the outermost
            // function of the nest.
            mOffendingNode = node;
            state = EvaluationState::Error;
            result = 0;
        } else if (checked < row->argCount) {
            Fault(V::WrongArgumentCount);
            mOffendingNode = node;
            state = EvaluationState::Error;
            result = 0;
        } else {
            // A comparison by enum order: the kinds from Range to Smoothing must stay contiguous
            // in ProcessingKind, and a kind added between them becomes a transform.
            const bool transform = row->processing >= ProcessingKind::Range && row->processing <= ProcessingKind::Smoothing;
            if (transform) {
                // lastValue holds the last literal argument and stays 0 if there was none. For a
                // derivative over 5 points n is 5.
                const quint64 n = ToUnsigned(lastValue);
                CharacterizeSpecificFunction(type, n);
                // A transform node already has its helper, so only plain calls are collected as
                // still needing one.
                if (node->type != NodeType::TransformCall && mTransformCalls != nullptr)
                    mTransformCalls->AddNode(node);
                mBehaviourFlags |= BehaviourFlag::NeedsTransform;
                if (row->processing == ProcessingKind::Smoothing)
                    mDataSpan = std::max(mDataSpan, n);
            } else if (type == FuncType::ArcSin || type == FuncType::ArcCos || type == FuncType::ArcTan) {
                // Inverse functions return an angle, so their result depends on the angle setting.
                // For sine, cosine and tangent a literal in degrees fixes the unit, but only as
                // the direct argument: in parentheses it is a Quantity node and the flag is set.
                mBehaviourFlags |= BehaviourFlag::AngleDependent;
            } else if ((type == FuncType::Sin || type == FuncType::Cos || type == FuncType::Tan)
                       && arguments->type != NodeType::DegreeNumber) {
                mBehaviourFlags |= BehaviourFlag::AngleDependent;
            }
        }
    } else if (row->argCount > 0) {
        Fault(V::WrongArgumentCount);
        mOffendingNode = node;
        state = EvaluationState::Error;
    } else {
        // A function without arguments has nothing to derive its result from, so the declared
        // return type supplies the code.
        result = row->returns == ArgType::Number ? 1
            : row->returns == ArgType::Measurement || row->returns == ArgType::NumberOrMeasurement ? 2
                                                                                                    : 0;
    }
    Annotate(node, state);
    return result;
}

// Visits the list from left to right with one shared position, so List(a, List(b, c)) is checked
// against the table entries 0, 1 and 2. Node must not be null; the caller and the list branch test
// for that first.
int ZCalcValidator::RecValidateArguments(const FunctionToken &row, int &position, ASTNode *node, double &lastValue,
                                         bool &pending) {
    if (node->type == NodeType::ArgumentList) {
        if (node->left.node == nullptr)
            return 0;
        const int a = RecValidateArguments(row, position, node->left.node, lastValue, pending);
        int b = 0;
        // When undefined names are being collected the walk goes on after a fault, so that names
        // in later arguments are still gathered.
        if (IsValidExpression(mValidity) || mUndefinedSymbols != nullptr) {
            if (node->right.node == nullptr) {
                Fault(ExpressionValidity::SyntaxError);
                Annotate(node, EvaluationState::Error);
            } else {
                b = RecValidateArguments(row, position, node->right.node, lastValue, pending);
            }
        }
        return IsValidExpression(mValidity) ? Combine(a, b) : 0;
    }

    const ArgType::Enum type = ArgumentType(row, position);
    State state = EvaluationState::NotEvaluated;
    bool accepted = false;
    int result = 0;
    qint32 code = V::BadArgument;
    switch (type) {
    case ArgType::Number:
    case ArgType::Measurement:
    case ArgType::NumberOrMeasurement:
        result = RecValidateExpression(node, state);
        // An undefined name has result 0 and would fit no type. It is accepted for now, because
        // its real type is known only once it is defined.
        accepted = state == EvaluationState::UndefinedSymbol
            || (type == ArgType::Number ? result == 1 : type == ArgType::Measurement ? result == 2 : result != 0);
        code = type == ArgType::Number ? V::NotSingleValue : type == ArgType::Measurement ? V::NotDataSeries : V::BadArgument;
        break;
    case ArgType::NumberLiteral: {
        ASTNode *found = nullptr;
        double value = 0.0;
        accepted = RecValidateNumberArgument(node, value, state, found);
        if (accepted)
            lastValue = value;
        result = 1;
        code = V::NotNumberLiteral;
        break;
    }
    case ArgType::PositiveInteger:
    case ArgType::IntegerAtLeastTwo:
    case ArgType::OddInteger: {
        code = type == ArgType::PositiveInteger ? V::NotPositiveInteger
            : type == ArgType::IntegerAtLeastTwo ? V::NotIntegerAtLeastTwo
                                                 : V::NotOddInteger;
        double value = 0.0;
        if (RecValidateIntegerArgument(node, type, value, state)) {
            // The lower limits are 1, 2 and 5. For OddInteger 5 and 7 pass, 3 is too small, and 6
            // fails because its remainder by 2 is 0. The sign is already applied, so negative
            // literals fail the limit.
            const double least = type == ArgType::PositiveInteger ? 1.0 : type == ArgType::IntegerAtLeastTwo ? 2.0 : 5.0;
            if (state != EvaluationState::Error
                && (value < least || (type == ArgType::OddInteger && std::fmod(value, 2.0) != 1.0))) {
                mValidity = code;
                state = EvaluationState::Error;
            }
            accepted = state != EvaluationState::Error;
            lastValue = value;
        }
        result = 1;
        break;
    }
    case ArgType::MeasurementReference: {
        // RecValidateIsMeasRefNode refuses an undefined name but hands it back here, where it is
        // recorded and accepted provisionally like an undefined name in other arguments.
        symbol *undefined = nullptr;
        accepted = RecValidateIsMeasRefNode(node, undefined);
        if (!accepted && undefined != nullptr) {
            if (mValidity == ExpressionValidity::Valid)
                mValidity = ExpressionValidity::ValidWithUndefinedSymbol;
            state = EvaluationState::UndefinedSymbol;
            if (mUndefinedSymbols != nullptr)
                mUndefinedSymbols->AddSymbol(undefined);
            accepted = true;
        }
        result = 2;
        code = V::NotMeasurementReference;
        break;
    }
    default:
        break;
    }
    if (accepted) {
        // Advances only on acceptance, which is how the caller can compare the final position with
        // the argument count.
        ++position;
    } else {
        result = 0;
        // Index and expected type are stored only if no code is set yet, so they describe the
        // first rejected argument and not a consequence of it. The index is zero-based.
        if (IsValidExpression(mValidity)) {
            mValidity = position < row.argCount ? code : V::WrongArgumentCount;
            mBadArgumentIndex = position;
            mExpectedType = type;
        }
        state = EvaluationState::Error;
    }
    // Written after the nested walk has annotated the node, so an argument that is well formed but
    // of the wrong kind still ends up as Error.
    if (!IsRealConstant(node->type))
        Annotate(node, state);
    if (state == EvaluationState::UndefinedSymbol)
        pending = true;
    return result;
}

// Peels signs and parentheses off until a literal remains; each minus flips the sign, so -(-3)
// gives 3. True means only that a literal was found: a malformed one also returns true, with state
// set to Error. On false, value is untouched.
bool ZCalcValidator::RecValidateNumberArgument(ASTNode *node, double &value, State &state, ASTNode *&found) {
    double sign = 1.0;
    while (node != nullptr) {
        switch (node->type) {
        case NodeType::UnaryPlus:
        case NodeType::Quantity:
            node = node->left.node;
            break;
        case NodeType::UnaryMinus:
            sign = -sign;
            node = node->left.node;
            break;
        case NodeType::Number:
        case NodeType::DegreeNumber:
            ValidateNumberNode(node, state);
            value = sign * node->left.number;
            found = node;
            return true;
        case NodeType::Infinity:
            // The infinity node has a sign of its own, which is multiplied by the signs collected
            // on the way: a minus before negative infinity gives positive infinity.
            value = (sign * (node->left.sign < 0 ? -1.0 : 1.0)) * std::numeric_limits<double>::infinity();
            found = node;
            return true;
        default:
            return false;
        }
    }
    return false;
}

// Like RecValidateNumberArgument but without degree literals. Limits and oddness are left to
// RecValidateArguments; this method only reads the value and checks the spelling.
bool ZCalcValidator::RecValidateIntegerArgument(ASTNode *node, ArgType::Enum type, double &value, State &state) {
    double sign = 1.0;
    while (node != nullptr) {
        switch (node->type) {
        case NodeType::UnaryPlus:
        case NodeType::Quantity:
            node = node->left.node;
            break;
        case NodeType::UnaryMinus:
            sign = -sign;
            node = node->left.node;
            break;
        case NodeType::Number:
            ValidateIntegerNode(node, type, state);
            value = sign * node->left.number;
            return true;
        case NodeType::Infinity:
            // Infinity is recognised only to be refused with the code of the expected type.
            // Returning true with an Error state keeps the caller from treating it as something
            // other than a literal.
            mValidity = type == ArgType::OddInteger ? V::NotOddInteger
                : type == ArgType::IntegerAtLeastTwo ? V::NotIntegerAtLeastTwo
                                                     : V::NotPositiveInteger;
            state = EvaluationState::Error;
            value = std::numeric_limits<double>::infinity();
            return true;
        default:
            return false;
        }
    }
    return false;
}

// Works on the spelling, so "3.0" is refused although its value is whole, while "1e3" passes and
// counts as 1000. Without a text there is nothing to check and the value alone decides.
void ZCalcValidator::ValidateIntegerNode(ASTNode *node, ArgType::Enum type, State &state) {
    const char *text = node->right.text;
    if (text == nullptr)
        return;
    const qint32 own = type == ArgType::OddInteger ? V::NotOddInteger
        : type == ArgType::IntegerAtLeastTwo ? V::NotIntegerAtLeastTwo
                                             : V::NotPositiveInteger;
    const char *mark = std::strpbrk(text, "eE");
    const char *end = text + std::strlen(text);
    qint32 code = 0;
    if (CountSeparators(text, mark != nullptr ? mark : end) > 0)
        code = own;
    else if (mark != nullptr && !HasDigit(text, mark))
        code = V::ExponentWithoutDigits;
    else if (mark != nullptr && CountSeparators(mark, end) > 0)
        code = V::TooManySeparators;
    if (code != 0) {
        mValidity = code;
        state = EvaluationState::Error;
        Annotate(node, state);
    }
}

// Accepts a bare series reference, with or without parentheses, and collects it. Undefined is set
// only for a name that has no type yet; for a single value or a compound expression it stays as
// passed, which the caller reads as a real mismatch.
bool ZCalcValidator::RecValidateIsMeasRefNode(ASTNode *node, symbol *&undefined) {
    while (node != nullptr && node->type == NodeType::Quantity)
        node = node->left.node;
    if (node == nullptr || node->type != NodeType::Reference || node->left.sym == nullptr)
        return false;
    symbol *s = node->left.sym;
    if (IsMultiValueData(s->stype)) {
        if (mMeasurementRefs != nullptr)
            mMeasurementRefs->AddNode(node);
        return true;
    }
    if (IsUndefinedType(s))
        undefined = s;
    return false;
}

// Computes a bound, step or count while validating, because the direction and size checks need
// actual numbers. Allowed are literals, single-value symbols, signs, quotients and products: 3/2
// gives 1.5. It recurses outside RecValidateExpression and so counts its depth separately.
bool ZCalcValidator::RecValidateModelRangeArgument(ASTNode *node, bool isBound, double &value, bool &isDegree,
                                                   bool &isReference, State &state, int depth) {
    if (node == nullptr || depth > MaxTreeDepth)
        return false;
    if (node->type == NodeType::UnaryPlus) {
        // In a bound a leading plus is refused; in a step it is meaningful, since
        // ValidateModelRange uses it to tell a step from a count.
        if (isBound)
            return false;
        return RecValidateModelRangeArgument(node->left.node, isBound, value, isDegree, isReference, state, depth + 1);
    }
    if (node->type == NodeType::UnaryMinus) {
        if (!RecValidateModelRangeArgument(node->left.node, isBound, value, isDegree, isReference, state, depth + 1))
            return false;
        value = -value;
        return true;
    }
    ASTNode *found = nullptr;
    if (RecValidateNumberArgument(node, value, state, found)) {
        isDegree = found->type == NodeType::DegreeNumber;
        return state != EvaluationState::Error;
    }
    if (node->type == NodeType::Reference) {
        // Stays set once any part is a symbol, so a product such as 2n also counts as a reference
        // when the count is checked.
        isReference = true;
        const symbol *s = node->left.sym;
        if (s != nullptr && IsSingleValueData(s->stype)) {
            // Takes the symbol's value as it is now; if it changes later, the range has to be
            // validated again.
            value = s->value;
            return true;
        }
        Fault(isBound ? V::BadRangeBound : V::BadStepUnit);
        return false;
    }
    if (node->type == NodeType::Divide || node->type == NodeType::ImplicitMultiply) {
        double a = 0.0, b = 0.0;
        bool degreeA = false, degreeB = false;
        if (!RecValidateModelRangeArgument(node->left.node, isBound, a, degreeA, isReference, state, depth + 1)
            || !RecValidateModelRangeArgument(node->right.node, isBound, b, degreeB, isReference, state, depth + 1))
            return false;
        value = node->type == NodeType::Divide ? a / b : a * b;
        // One factor in degrees makes the whole value degrees, as in 90°/2.
        isDegree = degreeA || degreeB;
        return true;
    }
    return false;
}

// Delivers both bounds and kind, which is 1 for plain numbers and 2 for degrees. A range from 0 to
// 90° mixes the two and gets MixedBoundUnits. Kind is written only on success.
bool ZCalcValidator::ValidateValueRange(ASTNode *range, State &state, double &start, double &end, int &kind) {
    bool ok = false;
    if (range != nullptr && range->left.node != nullptr && range->right.node != nullptr) {
        bool degreeStart = false, degreeEnd = false, reference = false;
        State inner = EvaluationState::NotEvaluated;
        ok = RecValidateModelRangeArgument(range->left.node, true, start, degreeStart, reference, inner)
            && RecValidateModelRangeArgument(range->right.node, true, end, degreeEnd, reference, inner);
        if (ok && degreeStart != degreeEnd) {
            mValidity = V::MixedBoundUnits;
            ok = false;
        } else if (ok) {
            kind = degreeStart ? 2 : 1;
        } else {
            // Replaces the more detailed code set while reading the bound, so callers see one code
            // for unreadable bounds.
            mValidity = V::BadRangeBound; // whatever went wrong inside a bound
        }
    } else {
        mValidity = V::BadRangeBound;
    }
    state = ok ? EvaluationState::NotEvaluated : EvaluationState::Error;
    Annotate(range, state);
    return ok;
}

// The left child is the range, the right child an optional step or count. A sign decides which: +2
// is a step of 2, a plain 2 asks for a count of 2. Errors go through Fault, so an earlier fault is
// kept and also makes this return false.
bool ZCalcValidator::ValidateModelRange(ASTNode *node) {
    mBehaviourFlags |= BehaviourFlag::ModelRange;
    ASTNode *range = node->left.node;
    double start = 0.0, end = 0.0;
    int kind = 0;
    State state = EvaluationState::NotEvaluated;
    if (range == nullptr || range->type != NodeType::Range) {
        Fault(V::BadModelRange);
    } else if (ValidateValueRange(range, state, start, end, kind)) {
        ASTNode *step = node->right.node;
        if (step == nullptr) {
            // Without a step the range is continuous as far as this check goes, and infinite ends
            // are allowed on either side.
            mBehaviourFlags |= BehaviourFlag::ModelQualifier1;
            if (std::isinf(start) || std::isinf(end))
                mBehaviourFlags |= BehaviourFlag::ModelQualifier2;
        } else if (std::isinf(start)) {
            // With a step or count the points need a finite place to begin.
            Fault(V::BadModelRange);
        } else {
            double v = 0.0;
            bool degree = false, reference = false;
            State inner = EvaluationState::NotEvaluated;
            const bool read = RecValidateModelRangeArgument(step, false, v, degree, reference, inner);
            // A sign makes a step; the scanner folds a minus into the number it precedes.
            const bool isStep = step->type == NodeType::UnaryPlus || step->type == NodeType::UnaryMinus
                || (step->type == NodeType::Number && step->left.number < 0.0);
            if (!read) {
                Fault(V::BadStepUnit);
            } else if (isStep) {
                // The step must point from start to end: from 0 to 10 a step of -2 is refused,
                // from 10 to 0 a step of +2. For an infinite end the chain stops at the qualifier,
                // so the unit comparison applies only to finite ranges.
                if (start == end)
                    Fault(V::BadModelRange);
                else if (start > end && v > 0.0)
                    Fault(V::PositiveStepDownward);
                else if (end > start && v < 0.0)
                    Fault(V::NegativeStepUpward);
                else if (std::isinf(end))
                    mBehaviourFlags |= BehaviourFlag::ModelQualifier2;
                else if (degree != (kind == 2))
                    Fault(V::BadStepUnit);
            } else if (degree) {
                Fault(V::BadStepUnit);
            } else if (std::isinf(end)) {
                Fault(end > start ? V::NegativeStepUpward : V::PositiveStepDownward);
            } else if (v < 1.0) {
                Fault(V::BadModelRangeCount);
            } else if (reference) {
                // A symbol has no literal text to inspect, so its value is tested instead: 5.0
                // passes, 2.5 does not.
                if (v != std::floor(v))
                    Fault(V::BadModelRangeCount);
            } else {
                double n = 0.0;
                State literal = EvaluationState::NotEvaluated;
                // RecValidateIntegerArgument may write its own code into mValidity directly.
                // Restoring the old value lets Fault record the count error instead. A count
                // written as 5.0 or 10/2 ends here.
                const qint32 before = mValidity;
                if (!RecValidateIntegerArgument(step, ArgType::PositiveInteger, n, literal) || literal == EvaluationState::Error) {
                    mValidity = before;
                    Fault(V::BadModelRangeCount);
                }
            }
        }
    }
    const bool ok = IsValidExpression(mValidity);
    Annotate(node, ok ? EvaluationState::NotEvaluated : EvaluationState::Error);
    return ok;
}

// Records how many neighbouring points a function needs around each point. Using the maximum lets
// the widest call in the expression decide. The return value tells whether the type was one of
// those handled.
bool ZCalcValidator::CharacterizeSpecificFunction(FuncType::Enum type, quint64 n) {
    if (type == FuncType::Previous) {
        mPointsBefore = std::max(mPointsBefore, n);
        return true;
    }
    if (type != FuncType::Derivative)
        return false;
    // A derivative reaches equally far to both sides. n = 5 uses 4 and gives 2 points before and 2
    // after; n = 6 also uses 4 and gives 2 and 2; n = 2 gives 1 and 1.
    quint64 used = n;
    if (n == 2) {
        mBehaviourFlags |= 0x2000;
    } else if (n % 2 == 1) {
        mBehaviourFlags |= 0x30000;
        used = n - 1;
    } else if (n > 2) {
        mBehaviourFlags |= 0x32000;
        used = n - 2;
    }
    const quint64 half = used / 2;
    mPointsBefore = std::max(mPointsBefore, half);
    mPointsAfter = std::max(mPointsAfter, half);
    return true;
}

// Counts distinct sources, not mentions: two references to the same symbol are one measurement. A
// precomputed transform counts as a source of its own, so one together with any reference is
// already enough.
bool ZCalcValidator::OwnsMultipleMeasurements() const {
    const int own = mOwnDataTransforms != nullptr ? mOwnDataTransforms->GetNodeCount() : 0;
    const int refs = mMeasurementRefs != nullptr ? mMeasurementRefs->GetNodeCount() : 0;
    if (own >= 2 || (own == 1 && refs >= 1))
        return true;
    if (refs < 2)
        return false;
    const symbol *first = (*mMeasurementRefs)[0]->left.sym;
    for (int i = 1; i < refs; ++i) {
        if ((*mMeasurementRefs)[i]->left.sym != first)
            return true;
    }
    return false;
}

void ZCalcValidator::CharacterizeBehaviorFromTransforms() {
    if (mOwnDataTransforms == nullptr)
        return;
    for (int i = 0; i < mOwnDataTransforms->GetNodeCount(); ++i) {
        const ASTNode *node = (*mOwnDataTransforms)[i];
        const ZCalcTransformHelper *helper = node->type == NodeType::TransformCall ? node->left.transform : nullptr;
        const symbol *source = helper != nullptr ? helper->GetDataSourceSymbol() : nullptr;
        if (source == nullptr)
            continue;
        // Takes over from the helper only bits 16 to 23, the accumulated sources of its
        // expression, while 0x21 marks this input itself.
        mDataFlags |= 0x21 | (helper->GetAlignedDataFlags() & 0x00FF0000ull);
        bool severalRuns = false;
        ZCalcExpressionHelper::GetNumDataSourceSets(source->dataSourceId, severalRuns);
        if (severalRuns)
            mBehaviourFlags |= 0x40;
    }
}

void ZCalcValidator::ClearTransforms(ASTNode *root) {
    // Left children by recursion on a stack, right children in turn: every transform node goes
    // back to the call of its function.
    std::vector<ASTNode *> stack;
    if (root != nullptr)
        stack.push_back(root);
    while (!stack.empty()) {
        ASTNode *node = stack.back();
        stack.pop_back();
        if (node->type == NodeType::TransformCall) {
            ZCalcTransformHelper *helper = node->left.transform;
            // The type is changed before the child tests below, so they treat the node as a call.
            // The function symbol has to be fetched before the helper is deleted; without a helper
            // it becomes null, which a later validation reports as an unresolved reference.
            node->type = NodeType::BuiltInCall;
            node->left.sym = helper != nullptr ? helper->GetFunctionSymbol() : nullptr;
            delete helper;
        }
        if (UsesRightNode(node) && node->right.node != nullptr)
            stack.push_back(node->right.node);
        if (UsesLeftNode(node) && node->left.node != nullptr)
            stack.push_back(node->left.node);
    }
}

// Turns the collected references into data flags and decides whether the runs are clear enough.
// Runs are counted per reference, so the same symbol used twice counts twice.
void ZCalcValidator::CharacterizeBehaviorFromMeasurements() {
    if (mMeasurementRefs == nullptr)
        return;
    bool runMissing = false;
    int ambiguous = 0;
    int userEntered = 0;
    bool allNameRuns = true;
    for (int i = 0; i < mMeasurementRefs->GetNodeCount(); ++i) {
        const ASTNode *ref = (*mMeasurementRefs)[i];
        const symbol *s = ref->left.sym;
        if (s == nullptr)
            continue;
        // Type and data source id are read from the counterpart, as a data source symbol stands in
        // for it.
        if (s->isDataSource && s->counterpart != nullptr)
            s = s->counterpart;
        const ASTNode *unit = ref->right.node;
        const bool namesRun = unit != nullptr && unit->type == NodeType::Unit && unit->right.node != nullptr;
        allNameRuns = allNameRuns && namesRun;
        bool severalRuns = false;
        const unsigned int runs = ZCalcExpressionHelper::GetNumDataSourceSets(s->dataSourceId, severalRuns);
        switch (s->stype) {
        case SymbolType::SymModelRangeData:
            mDataFlags |= 0x9;
            // TODO: the referenced model's qualifiers come from its expression once the calculation
            // manager hands expressions out.
            break;
        case SymbolType::SymSensorData:
            mDataFlags |= 0x3;
            runMissing = runMissing || !namesRun;
            break;
        case SymbolType::SymTimeData:
            mDataFlags |= 0x5;
            break;
        case SymbolType::SymCalculationData:
            mDataFlags |= 0x21;
            runMissing = runMissing || (!namesRun && severalRuns);
            break;
        case SymbolType::SymUserEnteredData:
        case SymbolType::SymOtherData:
            mDataFlags |= s->stype == SymbolType::SymUserEnteredData ? 0x81 : 0x1;
            // Several runs count as missing here even if the reference names one. Otherwise an
            // unnamed reference to a source with more than one set is only ambiguous, and the
            // total decides below.
            if (severalRuns) {
                runMissing = true;
            } else if (!namesRun && runs > 1) {
                ++ambiguous;
                if (s->stype == SymbolType::SymUserEnteredData)
                    ++userEntered;
            }
            break;
        default:
            break;
        }
    }
    if (runMissing)
        mBehaviourFlags |= BehaviourFlag::MissingRun;
    // One ambiguous reference alone is tolerated; two are not, nor is one next to a reference
    // whose run is missing. If all ambiguous ones are user-entered data there is no fault: with
    // two of them 2 equals 2, while one user-entered and one other gives 2 against 1 and fails.
    const int threshold = runMissing ? 1 : 2;
    if (ambiguous >= threshold && ambiguous != userEntered)
        mValidity = V::AmbiguousRuns;
    // AllRunsSpecified also keeps Validate from narrowing the type of the assigned symbol.
    if ((mBehaviourFlags & BehaviourFlag::SomeRunsSpecified) && allNameRuns)
        mBehaviourFlags |= BehaviourFlag::AllRunsSpecified;
}

// Copies the outcome of the last validation; value is 0 because nothing has been evaluated. The
// offending node is a pointer into the tree, so the tree must still exist.
void ZCalcValidator::GetResultInfo(ExpressionResultInfo &info) const {
    info.behaviourFlags = mBehaviourFlags;
    info.dataFlags = mDataFlags;
    info.dataSpan = mDataSpan;
    info.pointsBefore = mPointsBefore;
    info.pointsAfter = mPointsAfter;
    info.validity = mValidity;
    info.resultType = mResultType;
    info.value = 0.0;
    // The node type is tested first because a transform node keeps a helper where a call keeps its
    // symbol. Either way the text is a single character whose code is the function type.
    if (mOffendingNode != nullptr && mOffendingNode->type == NodeType::TransformCall) {
        if (mOffendingNode->left.transform != nullptr)
            info.text = QString(QChar(static_cast<ushort>(mOffendingNode->left.transform->GetFunctionType())));
    } else if (mOffendingNode != nullptr && mOffendingNode->left.sym != nullptr
               && mOffendingNode->left.sym->stype == SymbolType::SymBuiltInFunction) {
        info.text = QString(QChar(static_cast<ushort>(mOffendingNode->left.sym->ftype)));
    }
}

// Logs only the codes listed in the switch; all others, including the valid ones, pass silently.
void ZCalcValidator::ReportErrors() const {
    // The debug log, not standard output: a worker's report must not interleave with a tool's.
    static const char *const expected[] = {"no parameter",          "number",
                                           "measurement",           " both allowed",
                                           "number literal",        "integer literal >= 1",
                                           "integer literal >= 2",  "odd integer literal >= 3",
                                           " measurement ref only"};
    switch (mValidity) {
    case V::WrongArgumentCount:
        qDebug("Wrong number of parameters");
        break;
    case V::BadArgument: {
        // The nine texts are indexed by ArgType, so their order must follow that enum; a type
        // outside 0 to 8 falls back to the first text. The logged argument number counts from 0.
        const int type = mExpectedType >= 0 && mExpectedType <= 8 ? mExpectedType : 0;
        qDebug("Bad function call for argument %d: expected %s", mBadArgumentIndex, expected[type]);
        break;
    }
    case V::AssignmentInside:
        qDebug("Illegal assignment");
        break;
    case V::CircularReference:
        qDebug("Symbol has a circular reference!");
        break;
    default:
        break;
    }
}

// Resets the states so that the tree can be evaluated again. With keepData, references that
// already hold measurement data keep that state, while the operators above them are reset
// regardless. The explicit stack makes the depth of the tree irrelevant for the call stack.
void ZCalcValidator::UnevaluateExpression(ASTNode *root, bool keepData) {
    std::vector<ASTNode *> stack;
    if (root != nullptr)
        stack.push_back(root);
    while (!stack.empty()) {
        ASTNode *node = stack.back();
        stack.pop_back();
        if (IsConstant(node->type))
            continue;
        if (node->type == NodeType::Reference) {
            const symbol *s = node->left.sym;
            // Unresolved, the target itself or an undefined name: the state says why it has no value.
            if (s == nullptr || IsUndefinedType(s) || (root->type == NodeType::Assignment && s == root->left.sym))
                continue;
            if (!(keepData && node->state == EvaluationState::MeasurementData))
                node->state = EvaluationState::NotEvaluated;
            continue;
        }
        node->state = EvaluationState::NotEvaluated;
        // The Uses tests come before the child pointers are read, because some node types keep a
        // symbol or a value there instead of a child.
        if (UsesLeftNode(node) && node->left.node != nullptr)
            stack.push_back(node->left.node);
        if (UsesRightNode(node) && node->right.node != nullptr)
            stack.push_back(node->right.node);
    }
}
