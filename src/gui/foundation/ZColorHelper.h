#pragma once

#include "base/numeric/ZColor.h"

#include <QColor>

// A data set's colour as drawn. The standard run colours leave the alpha byte 0, so the colour is
// read as plain RGB and drawn opaque: taken with its alpha, such a run would be drawn invisible.
inline QColor OpaqueColor(const ZColor &colour) { return QColor(QRgb(colour.GetValue())); }
