#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class UsbDriver;
class UsbDriverEventHandler;
class UsbDriverMgr;

// The process-wide, ordered list of USB driver managers; each operation goes to every manager in
// turn. No locks: used from the hardware layer's polling, or from the GUI thread while none runs.
class UsbDriverMgrList {
public:
    // Builds the managers for Init; the flag asks to leave out the libusb manager.
    using ManagerFactory = std::function<std::vector<std::unique_ptr<UsbDriverMgr>>(bool withoutLibUsb)>;

    UsbDriverMgrList();
    UsbDriverMgrList(const UsbDriverMgrList &) = delete;
    UsbDriverMgrList &operator=(const UsbDriverMgrList &) = delete;
    ~UsbDriverMgrList();

    // Deletes the managers already listed, then lists new ones (the libusb manager unless
    // withoutLibUsb, then the Bluetooth-serial manager). The first flag is not used.
    bool Init(bool unused, bool withoutLibUsb);
    // Deletes every manager.
    void Clear();

    bool CheckDevices(UsbDriverEventHandler *handler);
    bool Reset(UsbDriverEventHandler *handler, UsbDriver *driver);
    bool ResetAndDisconnect(UsbDriverEventHandler *handler, UsbDriver *driver);
    // Empties devices, then lets each manager append its own.
    bool GetAllDevices(std::vector<UsbDriver *> &devices, int filter);
    // The first manager that connects the named device answers; null when none does.
    UsbDriver *ConnectDevice(UsbDriverEventHandler *handler, const QString &name);

    int GetManagerCount() const { return static_cast<int>(mManagers.size()); }

    // Seam for tests: the managers that Init creates. An empty function restores the real ones.
    static void SetManagerFactory(ManagerFactory factory);

    static UsbDriverMgrList sInstance;

private:
    std::vector<std::unique_ptr<UsbDriverMgr>> mManagers;
};
