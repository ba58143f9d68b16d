#pragma once

#include <functional>

#include <QtGlobal>

#include <cstring>

// Identifies a handler member function independently of the class that names it, so that a delegate
// or callback can be compared with another one for the same listener.
//
// Under the Itanium C++ ABI (GCC and Clang on Linux) a pointer to member function is two words: the
// code word holds the function's address, or 1 + its offset in the virtual table for a virtual
// function (so every override of one virtual handler has the same code word); the adjustment word is
// the offset of the base whose table is meant. The key is taken after conversion to the listener's
// class, so handlers of two different bases that sit at the same table offset stay apart.
class ZHandlerKey {
public:
    ZHandlerKey() = default;

    template <class Host, class Target, class Result, class... Args>
    static ZHandlerKey From(Result (Target::*handler)(Args...)) {
        Result (Host::*asHost)(Args...) = handler;
        static_assert(sizeof(asHost) == 2 * sizeof(quintptr), "member-function pointers are not two words");
        quintptr words[2];
        std::memcpy(words, &asHost, sizeof(words));
        return ZHandlerKey(words[0], words[1]);
    }

    bool operator==(const ZHandlerKey &other) const {
        return mCode == other.mCode && mAdjustment == other.mAdjustment;
    }
    bool operator!=(const ZHandlerKey &other) const { return !(*this == other); }
    std::size_t Hash() const { return std::hash<quintptr>()(mCode) ^ (std::hash<quintptr>()(mAdjustment) << 1); }

private:
    ZHandlerKey(quintptr code, quintptr adjustment)
        : mCode(code)
        , mAdjustment(adjustment) {}

    quintptr mCode = 0;
    quintptr mAdjustment = 0;
};
