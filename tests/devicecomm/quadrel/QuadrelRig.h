#pragma once

#include "devicecomm/quadrel/QuadrelDriver.h"

#include "support/QuadrelSimulator.h"

#include <QElapsedTimer>

#include <chrono>
#include <string>
#include <thread>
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

// Waits until the stream thread has taken every scripted read and sampling has stopped or the
// reads are gone.
inline bool WaitForStream(QuadrelRig &rig, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (rig.device.simulator.StreamLeft(rig.device.key) == 0 || !rig.driver.IsSamplingActive()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the last read's parse
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

inline QByteArray Drain(QuadrelDriver &driver, long channel) {
    QByteArray all;
    QByteArray buffer(4096, '\0');
    long taken = 0;
    while (driver.GetSampleData(channel, buffer.data(), buffer.size(), 1, &taken) && taken > 0)
        all.append(buffer.constData(), int(taken));
    return all;
}

