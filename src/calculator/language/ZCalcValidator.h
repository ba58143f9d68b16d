#pragma once

#include "calculator/expressions/ExpressionRecords.h"
#include "calculator/language/ZCalcParserLibDefs.h"

struct ASTNode;
struct symbol;
struct FunctionToken;
class ZCalcContainerManager;
class ZCalcNodeArray;
class ZCalcSymbolArray;

namespace ZCalcParserLib {

namespace ExpressionValidityCode {
// The codes the validator sets beyond the parser's own (ExpressionValidity).
enum Enum : qint32 {
    WrongArgumentCount = 7,
    BadArgument = 8,
    NotSingleValue = 9,
    NotDataSeries = 10,
    NotNumberLiteral = 11,
    NotPositiveInteger = 12,
    NotIntegerAtLeastTwo = 13,
    NotOddInteger = 14,
    NotMeasurementReference = 15,
    ExponentWithoutDigits = 16,
    TooManySeparators = 17,
    AssignmentInside = 18,
    AssignsSingleValueSource = 19,
    CircularReference = 20,
    RejectedAssignment = 21,
    BadModelRangeCount = 22,
    NegativeStepUpward = 23,
    PositiveStepDownward = 24,
    BadModelRange = 25,
    BadRangeBound = 26,
    BadStepUnit = 27,
    MixedBoundUnits = 28,
    AmbiguousRuns = 42,
    MeasurementsNotAllowed = 43,
    OutputSwitchUsed = 44,
    OutputVoltageUsed = 45,
    OutputStateUsed = 46,
};
} // namespace ExpressionValidityCode

// Codes 0 and 1.
bool IsValidExpression(qint32 validity);
// Codes 22 to 29.
bool IsInvalidModelRange(qint32 validity);

} // namespace ZCalcParserLib

// Walks a syntax tree once before anything evaluates it: decides its validity code, classifies its
// result, types the assigned symbol, collects the nodes later work needs, checks every built-in
// call against the function table and sums up the expression's behaviour in the two flag words.
// Short-lived: made, configured through its public options, run once and read.
class ZCalcValidator {
public:
    ZCalcValidator() = default;
    ~ZCalcValidator() = default;

    // Any collection may be null. Returns the data flags.
    quint64 Validate(ASTNode *root, ZCalcNodeArray *measurementRefs, ZCalcNodeArray *transformCalls,
                     ZCalcNodeArray *ownDataTransforms, ZCalcSymbolArray *undefinedSymbols);
    void GetResultInfo(ExpressionResultInfo &info) const;
    // The validity's one-line description on standard output, for the codes that have one.
    void ReportErrors() const;

    // Every node back to state 0 but constants, and references that keep what they had.
    static void UnevaluateExpression(ASTNode *root, bool keepData);
    // Turns every transform node back into the call of its function, freeing its transforms.
    static void ClearTransforms(ASTNode *root);
    // What is wrong with a number's text (UTF-8): 0 nothing, 16 no digit before its exponent mark
    // (or none at all), 17 too many decimal separators. An empty text is no fault.
    static qint32 NumberTextFault(const char *text);
    // Whether it holds a digit of any script (the scanner's, or the native digits it is rewritten in).
    static bool NumberTextHasDigit(const char *text);

    // Where data-source types are looked up; without one no symbol stands for a data source.
    void SetContainerManager(const ZCalcContainerManager *manager) { mContainers = manager; }

    qint32 GetValidity() const { return mValidity; }
    ZCalcParserLib::ResultType::Enum GetResultType() const { return mResultType; }
    quint64 GetBehaviourFlags() const { return mBehaviourFlags; }
    quint64 GetDataFlags() const { return mDataFlags; }
    qint32 GetBadArgumentIndex() const { return mBadArgumentIndex; }
    ZCalcParserLib::ArgType::Enum GetExpectedArgumentType() const { return mExpectedType; }
    const ASTNode *GetOffendingNode() const { return mOffendingNode; }
    symbol *GetAssignedSymbol() const { return mAssignedSymbol; }
    quint64 GetDataSpan() const { return mDataSpan; }
    quint64 GetPointsBefore() const { return mPointsBefore; }
    quint64 GetPointsAfter() const { return mPointsAfter; }

    // Set by the expression objects after construction.
    bool mAnnotate = true;
    bool mPrecomputedTransforms = false;
    bool mMeasurementsAllowed = true;
    bool mCheckCounterpart = false;

private:
    using State = ZCalcParserLib::EvaluationState::Enum;

    int RecValidateExpression(ASTNode *node, State &state);
    void ValidateNumberNode(ASTNode *node, State &state);
    int ValidateSymbolNode(ASTNode *node, State &state);
    int RecValidateFunction(ASTNode *node, ZCalcParserLib::FuncType::Enum type, ZCalcParserLib::ArgType::Enum &returnType,
                            bool &pending);
    int RecValidateArguments(const FunctionToken &row, int &position, ASTNode *node, double &lastValue, bool &pending);
    bool RecValidateNumberArgument(ASTNode *node, double &value, State &state, ASTNode *&found);
    bool RecValidateIntegerArgument(ASTNode *node, ZCalcParserLib::ArgType::Enum type, double &value, State &state);
    void ValidateIntegerNode(ASTNode *node, ZCalcParserLib::ArgType::Enum type, State &state);
    bool RecValidateIsMeasRefNode(ASTNode *node, symbol *&undefined);
    bool ValidateValueRange(ASTNode *range, State &state, double &start, double &end, int &kind);
    bool ValidateModelRange(ASTNode *node);
    bool RecValidateModelRangeArgument(ASTNode *node, bool isBound, double &value, bool &isDegree, bool &isReference,
                                       State &state, int depth = 0);
    bool OwnsMultipleMeasurements() const;
    void CharacterizeBehaviorFromMeasurements();
    void CharacterizeBehaviorFromTransforms();
    bool CharacterizeSpecificFunction(ZCalcParserLib::FuncType::Enum type, quint64 n);

    // The first fault's code stands; an undefined name does not hide a later fault.
    void Fault(qint32 code);
    void Annotate(ASTNode *node, State state) const;
    const symbol *CircularityTarget() const;

    ZCalcParserLib::ResultType::Enum mResultType = ZCalcParserLib::ResultType::None;
    qint32 mValidity = 0;
    quint64 mBehaviourFlags = 0;
    quint64 mDataFlags = 0;
    qint32 mBadArgumentIndex = -1;
    quint64 mDataSpan = 0;
    quint64 mPointsBefore = 0;
    quint64 mPointsAfter = 0;
    ASTNode *mOffendingNode = nullptr;
    symbol *mAssignedSymbol = nullptr;
    ZCalcParserLib::ArgType::Enum mExpectedType = ZCalcParserLib::ArgType::NoArgument;
    ZCalcNodeArray *mMeasurementRefs = nullptr;
    ZCalcNodeArray *mTransformCalls = nullptr;
    ZCalcNodeArray *mOwnDataTransforms = nullptr;
    ZCalcSymbolArray *mUndefinedSymbols = nullptr;
    const ZCalcContainerManager *mContainers = nullptr;
    int mDepth = 0; // nesting of RecValidateExpression, bounded by ZCalcParserLib::MaxTreeDepth
};
