/*
 * Collects a reply that may arrive in pieces by reading again until it is complete or the time is
 * up. A time-out still returns true, so callers must check the count.
 */
#include "devicecomm/legacy/SerialReads.h"

#include "devicecomm/serial/ISerialPort.h"

#include <QElapsedTimer>
#include <QThread>

bool ReadWithin(ISerialPort *port, void *buffer, int size, int *count, int timeoutMs) {
    int got = 0;
    if (count)
        *count = 0;
    if (!port || size < 0 || (size > 0 && !buffer))
        return false;
    auto *bytes = static_cast<char *>(buffer);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Even with no time left one read is made, so a timeoutMs of 0 still asks the port once.
        const int left = qMax(0, timeoutMs - static_cast<int>(clock.elapsed()));
        int n = 0;
        if (!port->ReadData(bytes + got, size - got, &n, left)) {
            if (count)
                *count = got;
            return false;
        }
        got += qMax(0, n);
        if (got >= size || left == 0)
            break;
        if (n == 0)
            QThread::msleep(1);
    }
    if (count)
        *count = got;
    return true;
}
