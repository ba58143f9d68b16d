#pragma once

// Logs a byte buffer as debug messages, 16 bytes a line: "0010: 41 42 ...  AB..". Drivers use it
// to trace transfers. Nothing is logged for a null pointer or a size below 1.
void qHexDump(const void *data, int size);
