#pragma once

#include <QtGlobal>

// A colour as one 32-bit value in the form QColor::rgba() gives: alpha, red, green, blue from the
// highest byte down. Kept apart from QColor so that the data layer needs no GUI module.
class ZColor {
public:
    ZColor() = default; // opaque white
    explicit ZColor(quint32 rgba)
        : mValue(rgba) {}
    ~ZColor() = default;

    quint32 GetValue() const { return mValue; }

    friend bool operator==(const ZColor &a, const ZColor &b) { return a.mValue == b.mValue; }
    friend bool operator!=(const ZColor &a, const ZColor &b) { return a.mValue != b.mValue; }

private:
    quint32 mValue = 0xFFFFFFFFu;
};
