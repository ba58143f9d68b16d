#pragma once

#include "devicecomm/usb/UsbDriver.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class CQueue;
class ISerialPort;
class NimbrelUsbDriver;

// Runs the link's receive loop.
class NimbrelRecvThread : public QThread {
public:
    explicit NimbrelRecvThread(NimbrelUsbDriver *driver)
        : mDriver(driver) {}

protected:
    void run() override;

private:
    NimbrelUsbDriver *mDriver;
};

// A USB device reached over a paired Bluetooth serial link: every vendor request travels as an iAP
// data-transfer packet (the computer plays the iPod) and the device answers the same way, so the
// interfaces that speak vendor requests work unchanged over the air. Created, connected and deleted
// by its manager; one request at a time.
class NimbrelUsbDriver : public UsbDriver {
public:
    NimbrelUsbDriver();
    ~NimbrelUsbDriver() override;

    int GetVendorID() override { return 0x0945; }
    int GetProductID() override { return mProductID.load(); }
    bool IsHighSpeed() override { return false; }
    QString GetPortName() override;
    int GetConnectionType() override { return 2; }
    int GetCurrentFrame() override { return 0; }
    bool VendorRequestIn(int request, int value, int index, void *buffer, int length, int *count) override;
    bool VendorRequestOut(int request, int value, int index, const void *data, int length) override;
    bool BulkReadRequest(int endpoint, void *buffer, int size, int *count) override;

    // Opens the link to the device of that Bluetooth name and asks for its product id.
    bool Connect(const QString &name);
    bool IsPortOpen();
    // Builds and writes one request packet; false (nothing sent) for request 0xF0, more than
    // 8,192 data bytes or a closed port.
    bool SendVendorRequest(bool in, int request, int value, int index, const void *data, int length);
    // Body of the receive thread.
    void RecvThread();

    // Starts the process-wide transaction sequence anew: the next packet is transaction 1 with the
    // toggle clear (tests).
    static void ResetSequence();
    // How long a request waits for its answer; tests shorten it.
    static void SetResponseTimeout(int milliseconds);
    static constexpr int DefaultResponseTimeoutMs = 10000;
    static constexpr int MaxDataLength = 8192;
    static constexpr int QueueCapacity = 65536;

    // Trace every request, respectively every packet, with hex dumps. Nothing sets them.
    static std::atomic<bool> logRequests;
    static std::atomic<bool> logIap;

private:
    // Waits for the receive thread to clear the pending request; false on time-out.
    bool WaitForResponse();
    void ClosePortLocked();
    void Assemble(unsigned char byte);
    void Dispatch(const unsigned char *packet, int total);
    void DispatchTunnelled(const unsigned char *message, int size);

    std::atomic<int> mProductID{0};
    ISerialPort *mPort = nullptr; // owned; guarded by mPortLock (and mSendLock while writing)
    // Standard mutexes rather than Qt's: the thread checker sees every hand-over through them.
    std::mutex mRequestLock;
    std::mutex mQueueLock;
    std::mutex mPortLock; // before mSendLock when both are held
    std::mutex mSendLock;
    NimbrelRecvThread *mRecvThread = nullptr; // owned
    std::atomic<bool> mStop{false};
    // Cleared by the receive thread as its last step, so the destructor's join is one the thread
    // checker sees (QThread::wait it does not).
    std::atomic<bool> mReceiving{false};
    std::unique_ptr<CQueue> mRecvQueue;     // guarded by mQueueLock
    std::unique_ptr<unsigned char[]> mSendBuffer; // guarded by mSendLock

    // The response hand-over, all under mResponseMutex.
    std::condition_variable mResponseCondition;
    std::mutex mResponseMutex;
    int mPendingRequest = 0; // the request code awaiting its answer
    bool mAwaiting = false;  // set while it waits: request code 0 is a request too
    unsigned char *mResponseBuffer = nullptr;
    int mResponseLength = 0;
    bool mAcknowledgeOut = true;

    // The receive thread's packet assembler; only that thread touches it.
    std::unique_ptr<unsigned char[]> mPacket;
    int mPosition = 0; // 0: outside a packet
    int mExpected = 0;
    unsigned mSum = 0;
};
