#pragma once

#include "support/SpectrometerSimulator.h"

#include "devicecomm/usb/LibUsbDriverMgr.h"
#include "devicecomm/usb/UsbDriverMgrList.h"
#include "hardware/core/IQuorv.h"

#include <memory>
#include <vector>

// Simulated spectrometers as the USB bus (and a Bluetooth link) of the hardware layer started
// while this object lives: it installs the driver managers' factory before the start and takes it
// out at the end. Devices are added before the layer starts; the layer's connection poll finds the
// plugged ones and notices the unplugged.
class SimulatedSpectrometerBus {
public:
    struct Model {
        int product;
        bool highSpeed;
        bool link;
    };

    explicit SimulatedSpectrometerBus(const std::vector<Model> &models) {
        mOwned = std::make_unique<SpectrometerSimulator>();
        mSimulator = mOwned.get();
        for (const Model &model : models) {
            SpectrometerSimulator::Device &device =
                model.link ? mSimulator->AddLinkedModel()
                           : mSimulator->AddModel(model.product, model.highSpeed);
            device.serial = QByteArray("SIM") + QByteArray::number(device.key);
            mKeys.push_back(device.key);
            if (model.link)
                mLinkKeys.push_back(device.key);
        }
        UsbDriverMgrList::SetManagerFactory([this](bool) {
            std::vector<std::unique_ptr<UsbDriverMgr>> managers;
            // The bus manager takes the simulator the first time the list is filled.
            if (mOwned)
                managers.push_back(std::make_unique<LibUsbDriverMgr>(std::move(mOwned)));
            for (quint32 key : mLinkKeys)
                managers.push_back(std::make_unique<SpectrometerSimulator::LinkManager>(mSimulator, key));
            return managers;
        });
    }
    ~SimulatedSpectrometerBus() { UsbDriverMgrList::SetManagerFactory({}); }
    SimulatedSpectrometerBus(const SimulatedSpectrometerBus &) = delete;
    SimulatedSpectrometerBus &operator=(const SimulatedSpectrometerBus &) = delete;

    SpectrometerSimulator &Simulator() { return *mSimulator; }
    quint32 Key(size_t index) const { return mKeys.at(index); }
    void Change(size_t index, const std::function<void(SpectrometerSimulator::Device &)> &change) {
        mSimulator->Change(Key(index), change);
    }
    template <class T>
    T Read(size_t index, const std::function<T(const SpectrometerSimulator::Device &)> &read) {
        return mSimulator->Read<T>(Key(index), read);
    }
    // Plugs or unplugs a device; the next connection poll of the layer sees it.
    void SetPlugged(size_t index, bool plugged) {
        Change(index, [plugged](SpectrometerSimulator::Device &d) { d.plugged = plugged; });
    }
    // One connection poll of the running layer with a fresh look at the bus.
    static void Poll() {
        if (LibUsbDriverMgr::sInstance)
            LibUsbDriverMgr::sInstance->SetRescanCounter(1);
        if (Quorv::IQuorv *hardware = Quorv::Hardware())
            hardware->PollForConnections();
    }

private:
    std::unique_ptr<SpectrometerSimulator> mOwned; // until the bus manager takes it
    SpectrometerSimulator *mSimulator = nullptr;   // owned by the bus manager afterwards
    std::vector<quint32> mKeys;
    std::vector<quint32> mLinkKeys;
};
