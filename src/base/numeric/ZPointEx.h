#pragma once

// A point of two values, x (the independent value: a time or a wavelength) and y (the value).
// A plain value, copied by value; device samples and derivative streams pass arrays of them.
template <typename T> class ZPointEx {
public:
    ZPointEx() = default;
    ZPointEx(T xValue, T yValue)
        : x(xValue)
        , y(yValue) {}

    bool operator==(const ZPointEx &other) const { return x == other.x && y == other.y; }
    bool operator!=(const ZPointEx &other) const { return !(*this == other); }

    T x{};
    T y{};
};
