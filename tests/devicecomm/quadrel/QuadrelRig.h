#pragma once

#include "devicecomm/quadrel/QuadrelDriver.h"

#include "support/QuadrelSimulator.h"

#include <string>
#include <vector>

// A driver on a simulated device, its stream thread running, on the bulk framing unless asked not to.
struct QuadrelRig {
    explicit QuadrelRig(int product = 4, bool framing = true) : device(product), driver(true) {
        if (!framing)
            device.With([](QuadrelSimulator::Device &d) { d.endpoints = QByteArray("\x02\x03", 2); });
        driver.SetUsbDriver(device.usb.get());
        framed = driver.GetCmdEndpoints();
        device.simulator.ClearLog(device.key);
    }
    std::vector<std::string> Log() { return device.simulator.Log(device.key); }
    void ClearLog() { device.simulator.ClearLog(device.key); }

    QuadrelUsbDevice device;
    QuadrelDriver driver;
    bool framed = false;
};

// Waits until sampling has stopped or the stream thread has parsed every scripted read.
inline bool WaitForStream(QuadrelRig &rig) {
    return rig.device.simulator.WaitUntilStreamTaken(rig.device.key, [&] { return !rig.driver.IsSamplingActive(); });
}

inline QByteArray Drain(QuadrelDriver &driver, long channel) {
    QByteArray all;
    QByteArray buffer(4096, '\0');
    long taken = 0;
    while (driver.GetSampleData(channel, buffer.data(), buffer.size(), 1, &taken) && taken > 0)
        all.append(buffer.constData(), int(taken));
    return all;
}

