#pragma once

#include <QtGlobal>

// The enumerations that every part of the calculator language shares. Their numbers are stored in
// documents ("ASTNode" trees), so they never change.
namespace ZCalcParserLib {

// Rows of the function table by their function type. 27 belongs to no function.
namespace FuncType {
enum Enum : qint32 {
    Plus = 0,
    Minus = 1,
    Multiply = 2,
    Divide = 3,
    Less = 4,
    Greater = 5,
    LessEqual = 6,
    GreaterEqual = 7,
    Equal = 8,
    NotEqual = 9,
    Power = 10,
    Sin = 11,
    Cos = 12,
    Tan = 13,
    ArcSin = 14,
    ArcCos = 15,
    ArcTan = 16,
    Exp = 17,
    TenPower = 18,
    Pow = 19,
    Inverse = 20,
    Abs = 21,
    Square = 22,
    Ln = 23,
    Log = 24,
    Sqrt = 25,
    Factorial = 26,
    Not = 28,
    And = 29,
    Or = 30,
    Xor = 31,
    Nand = 32,
    Nor = 33,
    Min = 34,
    Max = 35,
    Avg = 36,
    StdDev = 37,
    Count = 38,
    Sum = 39,
    Integral = 40,
    Derivative = 41,
    First = 42,
    Previous = 43,
    Period = 44,
    Amplitude = 45,
    PeakAmp = 46,
    Limit = 47,
    Filter = 48,
    Smooth = 49,
    AvgFilter = 50,
    ChgFilter = 51,
    TimeFilter = 52,
    Random = 53,
    Mod = 54,
    InRange = 55,
    TimeOf = 56,
    ValueAt = 57,
    TimeAt = 58,
    TimeAtValue = 59,
    OutputSwitch = 60,
    OutputVoltage = 61,
    OutputState = 62,
    Neg = 63,
    Diff = 64,
    None = 65, // no function
};
} // namespace FuncType

// What an argument must be, and (codes 1-3) what a function returns.
namespace ArgType {
enum Enum : qint32 {
    NoArgument = 0,
    Number = 1,
    Measurement = 2,
    NumberOrMeasurement = 3,
    NumberLiteral = 4,
    PositiveInteger = 5, // integer literal >= 1
    IntegerAtLeastTwo = 6,
    OddInteger = 7,
    MeasurementReference = 8,
};
} // namespace ArgType

// How a function is computed: 1 value by value, 2-8 through a transform over a whole series.
namespace ProcessingKind {
enum Enum : qint32 {
    Output = 0, // the output functions and "neg"
    Value = 1,
    Range = 2,
    Statistics = 3,
    Integration = 4,
    Filter = 5,
    Change = 6,
    Periodic = 7,
    Smoothing = 8,
};
} // namespace ProcessingKind

// Node types of syntax trees; which payload each carries is in ASTNode.h.
namespace NodeType {
enum Enum : qint32 {
    MissingReference = 0, // only for a measurement reference that could not be read
    Number = 1,
    DegreeNumber = 2,
    Reference = 3,
    Unit = 4,
    Add = 5,
    Subtract = 6,
    Multiply = 7,
    Divide = 8,
    ImplicitMultiply = 9,
    AbsoluteValue = 10,
    UnaryPlus = 11,
    UnaryMinus = 12,
    Power = 13,
    SuperscriptPower = 14,
    Greater = 15,
    Less = 16,
    NotEqual = 17,
    Equal = 18,
    GreaterEqual = 19,
    LessEqual = 20,
    BuiltInCall = 21,
    UserCall = 22,
    UserFunctionDeclaration = 23,
    TransformCall = 24,
    ArgumentList = 25,
    StatementList = 26,
    Assignment = 27,
    Quantity = 28,
    ExpressionString = 29,
    RejectedAssignment = 30,
    ModelRange = 31,
    Range = 32,
    IfThen = 33,
    IfThenElse = 34,
    ThenElse = 35,
    Infinity = 36,
    DataGroup = 37,
    EmptyParameter = 38,
};
} // namespace NodeType

namespace EvaluationState {
enum Enum : qint32 {
    NotEvaluated = 0,
    Evaluated = 1,       // the cached value is valid and the subtree constant
    UndefinedSymbol = 2, // depends on a symbol not yet defined
    MeasurementData = 3, // the cached value's low 32 bits hold the node's data-input index
    Error = 4,
};
} // namespace EvaluationState

namespace SymbolType {
enum Enum : qint32 {
    SymUndefined = 0,
    SymDeclared = 1,
    SymConstant = 2,
    SymVariable = 3,
    SymIndexedParameter = 4,
    SymInputValue = 5, // look-ups by type read it as any multi-value type
    SymModelRangeData = 6,
    SymSensorData = 7,
    SymTimeData = 8,
    SymCalculationData = 9,
    SymUserEnteredData = 10,
    SymOtherData = 11,
    SymBuiltInFunction = 12,
    SymUserFunction = 13,
    SymInvalidatedData = 14,
};
} // namespace SymbolType

// Types 2-4.
inline bool IsSingleValueData(SymbolType::Enum type) {
    return type >= SymbolType::SymConstant && type <= SymbolType::SymIndexedParameter;
}
// Types 5-11.
inline bool IsMultiValueData(SymbolType::Enum type) {
    return type >= SymbolType::SymInputValue && type <= SymbolType::SymOtherData;
}

// How a name is written in expression text.
namespace DelimiterUse {
enum Enum : qint32 {
    Bare = 0,
    Quoted = 1,
    HasOperator = 2, // contains an operator character; quoted as well
};
} // namespace DelimiterUse

// What a parse and validation found; stored in documents. The codes the parser sets itself.
namespace ExpressionValidity {
enum Enum : qint32 {
    Valid = 0,
    ValidWithUndefinedSymbol = 1,
    UndefinedTarget = 2, // an assignment with nothing after "="
    SyntaxError = 3,
    NoTree = 4,
    FunctionWithoutParenthesis = 5,
    UndefinedFunction = 6,
    AssignmentInside = 18,
    RejectedAssignment = 21,
    ModelRangeNotAlone = 29, // a model range with more text after "=" than the range
    OpenQuote = 30,
    OpenMeasurementBracket = 31,
    UnrecognisedCharacter = 32,
    UnresolvedReference = 33,
    UnclosedParenthesis = 34,
    UnmatchedCloseParenthesis = 35,
    UnclosedBracket = 36,
    UnmatchedCloseBracket = 37,
    UnclosedBrace = 38,
    UnmatchedCloseBrace = 39,
    OperatorWithoutLeftOperand = 40,
    OperatorWithoutRightOperand = 41,
};
} // namespace ExpressionValidity

// The scopes that hold calculations; 4 marks the data-source manager's symbols.
namespace ScopeType {
enum Enum : qint32 {
    SmoothedMeasurements = 0,
    User = 1,
    Constants = 2,
    UserCurveFit = 3,
    DataSources = 4,
    Sandbox = 5,
};
} // namespace ScopeType

// Deepest tree the parser builds or the document reader accepts. Recursive walks of trees stop
// here, so a tree from elsewhere cannot exhaust the stack.
constexpr int MaxTreeDepth = 1000;

} // namespace ZCalcParserLib
