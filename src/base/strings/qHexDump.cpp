/*
 * Formats a buffer row by row into a fixed local line, hexadecimal first and characters after, and
 * logs each row with its offset.
 */
#include "base/strings/qHexDump.h"

#include <QDebug>

#include <cstdio>

void qHexDump(const void *data, int size) {
    if (!data || size <= 0)
        return;
    const auto *bytes = static_cast<const unsigned char *>(data);
    constexpr int sRowLength = 16;
    for (int row = 0; row < size; row += sRowLength) {
        // 16 columns of "xx " and 16 characters.
        char line[sRowLength * 3 + sRowLength + 1];
        char *cursor = line;
        for (int i = 0; i < sRowLength; ++i) {
            // The size 4 covers three characters and a zero, which the next write overwrites.
            // Blanks past the end keep a short last row aligned.
            if (row + i < size)
                std::snprintf(cursor, 4, "%02x ", bytes[row + i]);
            else
                std::snprintf(cursor, 4, "   ");
            cursor += 3;
        }
        for (int i = 0; i < sRowLength; ++i) {
            const bool inside = row + i < size;
            const unsigned char b = inside ? bytes[row + i] : ' ';
            *cursor++ = (b >= ' ' && b <= '~') ? char(b) : '.';
        }
        *cursor = '\0';
        qDebug("%04x: %s", row, line);
    }
}
