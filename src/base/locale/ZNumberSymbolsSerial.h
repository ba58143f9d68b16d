#pragma once

#include <cstdint>

// The serial of the snapshot ZNumberSymbols::Current() would give now, without taking it: a reader
// that keeps what it derived from a snapshot under the snapshot's serial can tell it still holds.
std::uint64_t ZNumberSymbolsPublishedSerial();
