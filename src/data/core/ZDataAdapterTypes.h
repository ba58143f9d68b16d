#pragma once

// Kinds of the adapters that bundle inputs chain onto their data, and the quick calculations. The
// values are stored in experiment documents and adapter tokens, so they never change.
namespace ZData {

namespace DataAdapterType {
enum Enum : int {
    None = 0,
    DataSet = 1000, // data-set or index adapter at the data end
    Constant = 1001,
    Selection = 1002,
    UnitConverter = 1003,
    Input = 1004,
    QuickCalc = 1006,
    Offset = 1007,
    ConditionTester = 1008,
    SoftTrigger = 1009,
    Smooth = 1010,
    Frame = 1011,
    Offset2D = 1012, // the offset a two-dimensional bundle adds
    PreviewFixedValue = 1013,
    PreviewFixedLength = 1014,
    PreviewSlidingWindow = 1015,
    PreviewFixedStringValue = 1016,
    DateTimeOffset = 1017,
};
} // namespace DataAdapterType

namespace QuickCalcType {
enum Enum : int {
    Squared = 1,
    Cubed = 2,
    SquareRoot = 3,
    Inverse = 4,
    InverseSquared = 5,
    Negate = 6,
    NaturalLog = 7,
};
} // namespace QuickCalcType

// What a bundle does with an adapter token.
namespace AdapterTokenAction {
enum Enum : int {
    None = 0, // a description, as an adapter reports its state
    Add = 1,  // only if the input has no adapter of the type
    Remove = 2,
    Change = 3,      // the parameters of the existing adapter, if any
    AddOrChange = 4, // change the existing adapter, else create and add one
};
} // namespace AdapterTokenAction

} // namespace ZData
