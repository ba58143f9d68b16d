#pragma once

// The attribute bits of a run parameter (a column of the run parameter table). Documents store the
// whole bit set, so the type holds any value; these are the bits the table acts on.
namespace ZData::DataParameter::Attribute {
enum Enum : unsigned {
    None = 0,
    // The column's cells are saved as a streamed QVariant (the application's own parameters).
    SavedAsValue = 0x1,
    // Ordinary callers may not set the column's cells.
    ReadOnly = 0x100,
};
} // namespace ZData::DataParameter::Attribute
