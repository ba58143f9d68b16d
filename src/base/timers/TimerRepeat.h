#pragma once

// The mode of a ZTimer. Every value other than Once behaves as Repeat.
namespace TimerRepeat {
enum Enum {
    Repeat = 0, // expire every interval until stopped
    Once = 1    // expire once after each start
};
} // namespace TimerRepeat
