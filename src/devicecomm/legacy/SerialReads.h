#pragma once

class ISerialPort;

// Reads until size bytes came or timeoutMs passed, whatever the port does with a time-out of its
// own (a terminal answers at once with what it has). *count: the bytes read. False on a read error.
bool ReadWithin(ISerialPort *port, void *buffer, int size, int *count, int timeoutMs);
