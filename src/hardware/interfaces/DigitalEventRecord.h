#pragma once

#include <QtGlobal>

class OrvekInterfaceChannel;

// One digital event an interface saw on a digital channel while polling: handed by reference to
// the sensors whose macros test it; nobody keeps it past the call.
struct DigitalEventRecord {
    double mTime = 0.0;                        // seconds on the interface's sampling clock
    qint32 mValue = 0;                         // the device's datum; for state 3 the value to output
    OrvekInterfaceChannel *mChannel = nullptr; // may be null
    qint8 mState = 0;                          // 1 and 2 the two edges, 3 a value event
};
