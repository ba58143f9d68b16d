#pragma once

#include "devicecomm/ble/IBLEScanner.h"

#include <QVector>

#include <atomic>
#include <mutex>

// What both Bluetooth LE scanners share: the list of devices seen advertising, their ageing, the
// lookup by name and the scanning and sleeping flags. The list is guarded by mListMutex; the
// scanner's own thread appends to it, the hardware layer's polling thread lists and expires it.
class ZBLEScanner : public IBLEScanner {
public:
    ~ZBLEScanner() override;

    // Refreshes the listed devices so that they do not age out at once, and sets the scanning flag.
    bool StartScan() override;
    bool StopScan() override;
    bool IsScanning() const override { return mScanning; }
    IBLEDevice *GetBLEDevice(const QString &name) override;
    void Reset() override;
    void Sleep() override;
    void Resume() override;
    void ClearDeviceList(IBLEDevice *device) override;

    static constexpr quint64 DeviceExpiryMs = 5000;

protected:
    // Removes, under the list lock, the devices that expired and are not in use; brings connected
    // ones up to date.
    void RemoveExpiredDevices();
    // Fills a record of a device; the scanner supplies its connection state and tables.
    static BLEDeviceInfo DescribeDevice(IBLEDevice *device, bool connected, const QVector<int> &services,
                                        const QVector<int> &characteristics);
    static void SortByName(QVector<BLEDeviceInfo> &devices);
    void DestroyAllDevices();
    // Deletes a device taken off the list, under the list lock. One whose call still runs on a
    // user's thread is kept until that call has returned, then deleted with the next one dropped
    // or with the scanner.
    void DisposeDevice(IBLEDevice *device);
    // Told, under the list lock, of every device the base takes off the list, before it is deleted:
    // a scanner that indexes the list drops it there.
    virtual void OnDeviceUnlisted(IBLEDevice *) {}

    std::mutex mListMutex;
    QVector<IBLEDevice *> mDeviceList; // owned
    QVector<IBLEDevice *> mRetiredDevices; // owned, off the list, a call still running
    std::atomic<bool> mScanning{false};
    std::atomic<bool> mSleeping{false};
};
