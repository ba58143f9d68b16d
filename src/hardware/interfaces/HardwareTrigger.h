#pragma once

#include "hardware/core/OrvekHardware.h"

#include <QByteArray>
#include <QtEndian>

// What the interfaces that set up a hardware trigger share: the hardware layer's trigger state,
// and the 10-byte block a wired sensor takes to arm its trigger.
namespace HardwareTrigger {

inline OrvekTriggerState *State() {
    OrvekHardware *hardware = OrvekHardware::Instance();
    return hardware ? static_cast<OrvekTriggerState *>(hardware->GetTriggerState()) : nullptr;
}

// Level, samples before and after, 0xFFFF, mode word: little-endian 16-bit words.
inline QByteArray Block(int level, int pre, int post, int mode) {
    QByteArray block(10, '\0');
    qToLittleEndian<quint16>(quint16(level), block.data());
    qToLittleEndian<quint16>(quint16(pre), block.data() + 2);
    qToLittleEndian<quint16>(quint16(post), block.data() + 4);
    qToLittleEndian<quint16>(0xFFFF, block.data() + 6);
    qToLittleEndian<quint16>(quint16(mode), block.data() + 8);
    return block;
}

} // namespace HardwareTrigger
