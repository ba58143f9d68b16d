#pragma once

#include "devicecomm/ble/IBLEDevice.h"

#include <QVector>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

// A Bluetooth LE peripheral reached through the BLED112 dongle: a GATT client over the commands
// the dongle scanner sends. Created and destroyed by the scanner; its users call it from their own
// threads, the scanner's receive thread hands it responses and its event thread events (both while
// the scanner holds its list lock).
class BLEDDevice : public IBLEDevice {
public:
    using Address = std::array<quint8, 6>;
    struct ServiceRecord {
        int id, start, end;
    };
    struct CharacteristicRecord {
        int id, handle;
    };

    BLEDDevice(const Address &address, bool publicAddress);
    ~BLEDDevice() override;

    // Links and, once per device, discovers the services and characteristics of interest. Each step
    // waits at most the procedure time-out; the time-out argument is not used.
    bool Connect(int timeoutMs) override;
    bool Disconnect() override;
    bool IsConnected() override;
    // Always switches notifications on (every caller asks for that).
    bool EnableNotifications(int characteristicId, bool enable) override;
    bool SendData(int characteristicId, const void *data, int length, bool withResponse) override;
    bool RecvData(int characteristicId, void *buffer, int size, int &received) override;
    bool RecvData(int characteristicId, int length) override;
    void OnError(int error) override;

    int FindCharID(int handle) const;
    int FindAttrHandle(int id) const;
    const Address &GetAddress() const { return mAddress; }
    int GetConnection() const { return mConnection; }
    QVector<int> GetServiceIds() const;
    QVector<int> GetCharacteristicIds() const;

    // The dongle's port failed: the link is gone without a word to the dongle.
    void OnSerialPortError(int error);
    // Messages the scanner routes here; payloads are checked against their layout already.
    void OnConnectionStatus(int connection, int flags);
    void OnConnectionDisconnected(int reason);
    void OnProcedureCompleted();
    void OnGroupFound(int start, int end, const quint8 *uuid, int length);
    void OnFindInformationFound(int handle, const quint8 *uuid, int length);
    void OnAttributeValue(int handle, const quint8 *value, int length);

    static bool IsServiceOfInterest(int id);
    // Milliseconds each GATT step may take; tests shorten it.
    static void SetProcedureTimeout(int ms);

private:
    bool WaitForProcedureCompleted();
    void ClearProcedureFlag();
    void EndProcedureWait();
    void ClearTables();

    const Address mAddress;
    const bool mPublicAddress;
    std::atomic<int> mConnection{-1};
    mutable std::mutex mTableMutex; // the tables: written on the event thread, read by users
    QVector<ServiceRecord> mServices;
    QVector<CharacteristicRecord> mCharacteristics;
    std::mutex mProcedureMutex;
    std::condition_variable mProcedureCondition;
    bool mProcedureCompleted = false;
    bool mLinkEnded = false; // the link went while a step waited: the step fails at once
};
