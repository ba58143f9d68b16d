#pragma once

#include "hardware/core/IQuorv.h"
#include "hardware/core/OrvekTriggerState.h"
#include "hardware/interfaces/OrvekDigitalInterface.h"
#include "hardware/sensors/OrvekSensor.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/numeric/ZDerivativeSettings.h"
#include "devicecomm/serial/ISerialPortEventHandler.h"
#include "devicecomm/usb/UsbDriverEventHandler.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class HardwareIdleThread;
class ISerialPort;
class OrvekInterface;
class OrvekOutput;
class QuadrelDigitalInterface;
class ZTimer;
class ZTimerElapsedEventArgs;

// The hardware layer: owns every interface, channel, sensor, measurement and output of the
// hardware model, finds devices, polls them and raises the hardware events. One process-wide
// object between Start and Stop, reached through Quorv::Hardware().
//
// Threads: in timer mode (Start(true), the application's) every poll runs on the thread that
// started the layer. In idle-thread mode the polls run on HardwareIdleThread while that thread
// calls the rest; the main mutex serialises the polls and the shutdown, the background mutex
// guards the background state. Neither is held while the other is taken. Both are std locks so
// that ThreadSanitizer sees them.
class OrvekHardware : public Quorv::IQuorv,
                      public UsbDriverEventHandler,
                      public ISerialPortEventHandler,
                      public ZEventHandlerHost {
public:
    ~OrvekHardware() override;

    static OrvekHardware *Instance() { return sInstance; }
    static void Start(bool useTimers);
    static void Initialize(bool useTimers);
    static void Stop();

    // Quorv::IQuorv
    bool StopSampling(bool notify, bool restart) override;
    bool IsSampling() const override { return mSampling.load(); }
    QDateTime GetSamplingStartTime() const override { return mSamplingStartTime; }
    bool QueryInterfaceSupported(ZData::InterfaceType::Enum type) override;
    ExperimentUID GetTempAVDeviceID() override { return sTempAVDeviceID; }
    void SetTempAVDeviceID(ExperimentUID &id) override;
    Quorv::InterfaceCollection GetInterfaces() const override;
    Quorv::SensorCollection GetUnconnectedSensors() override;
    void SetExperimentIdle(bool idle) override { mExperimentIdle = idle; }
    void SetOpenFileConfiguration(bool opening, bool save) override;
    void SetSaveFileConfiguration(bool save) override;
    void ClearOpenSaveFileConfiguration() override;
    bool CheckDuplicateSensorName(const QString &name) override;
    void SetConnectedViaUSBString(const QString &text) override;
    void SetDisconnectedString(const QString &text) override;
    void SetLumenstopFormatString(const QString &text) override;
    QString GetConnectedViaUSBString() override;
    QString GetDisconnectedString() override;
    QString GetLumenstopFormatString() override;
    bool RegisterCalibratableDevice(const QString &name) override;
    bool UnregisterCalibratableDevice(const QString &name) override;
    bool IsCalibratableDeviceRegistered(const QString &name) const override;
    void PollForConnections() override;
    void Sleep() override;
    void Resume() override;
    IDerivativeSettings &GetDerivativeSettings() override { return mDerivativeSettings; }
    void SetDerivativeSettings(const IDerivativeSettings &settings) override;

    // Moves the interfaces' queued samples into their sensors, while sampling.
    void PollForData();

    // A copy of the interface list.
    bool GetAllInterfaces(QVector<OrvekInterface *> &interfaces) const;
    // Appends every device of the USB managers that no listed interface holds, in manager order.
    void GetUnassignedUsbDrivers(QVector<UsbDriver *> &drivers) const;
    // The interface connecting to its device at the moment; discovery gives it the device.
    OrvekInterface *GetConnectingInterface() const { return mConnectingInterface; }
    void SetConnectingInterface(OrvekInterface *interface) { mConnectingInterface = interface; }
    // True while sampling is stopped and restarted as one logical run.
    bool IsSamplingRestarting() const { return mTriggerState.IsRestarting(); }

    bool IsInBackground() const;
    // In the background with the allowed background activity still running.
    bool IsActiveInBackground() const;
    bool IsExperimentIdle() const { return mExperimentIdle; }
    bool IsUsingTimers() const { return mUseTimers; }

    // UsbDriverEventHandler and ISerialPortEventHandler: the reports of the device managers and
    // serial-port watchers, answered by discovery.
    void OnDeviceAdded(UsbDriver *driver) override;
    void OnDeviceRemoved(UsbDriver *driver) override;
    void OnDeviceAdded(ISerialPort *port) override;
    void OnDeviceRemoved(ISerialPort *port) override;

    // Foreground keep-alive interval in milliseconds, read by the Bluetooth interfaces.
    static qint32 sForegroundInterval;

private:
    friend class HardwareIdleThread;
    friend class OrvekHardwareTestAccess;

    explicit OrvekHardware(bool useTimers);

    void InitializeInstance();
    void ExitInstance();
    void SetRunning(bool running);

    void OnConnectionTimerElapsed(ZTimer &timer, ZTimerElapsedEventArgs &args);
    void OnDataTimerElapsed(ZTimer &timer, ZTimerElapsedEventArgs &args);

    // Called with the background mutex held: ends the background activity; true when it was on.
    // The caller raises BackgroundActivityFinished once the mutex is released.
    bool DoBackgroundActivityFinish();
    void OnBackgroundActivityFinished();
    // Called with the background mutex held: keeps the interfaces' connections alive when due.
    void KeepAlive();

    void ResetUnconnectedSensorList();
    void ResetRemovedInterfaceList();
    void ResetRemovedSensorList();
    void ResetRemovedOutputList();
    void ResetUnconnectedDigitalTimerChannels();
    void DeleteQuadrelDigitalInterface();
    bool RemoveSensorFromRemovedList(OrvekSensor *sensor);

    static OrvekHardware *sInstance;
    static QString mConnectedViaUSBString;
    static QString mDisonnectedString;
    static QString mLumenstopFormatString;
    static ExperimentUID sTempAVDeviceID;

    std::atomic<bool> mRunning{false};
    bool mRemovingAll = false;
    QVector<OrvekInterface *> mInterfaces;          // owned
    QVector<OrvekInterface *> mRemovedInterfaces;   // owned
    OrvekSensorVector mUnconnectedSensors;          // owned
    QMap<OrvekSensor *, Quorv::InterfaceChannelCollection> mRemovedSensors; // owns the sensors
    QMap<OrvekOutput *, OrvekInterface *> mRemovedOutputs;                  // owns the outputs
    QMap<OrvekSensor *, int> mRemovedAdapters;
    std::vector<std::unique_ptr<UnconnectedDigitalTimerChannels>> mUnconnectedDigitalTimerChannels;
    OrvekSensorVector mOpenedAdapters;
    OrvekSensor *mSensor33002 = nullptr;                            // owned
    QuadrelDigitalInterface *mQuadrelDigitalInterface = nullptr;    // owned, also listed while in use
    std::unique_ptr<OrvekDigitalInterface> mOrvekDigitalInterface;
    std::vector<ISerialPort *> mSerialPorts;                        // owned
    QList<QString> mCalibratableDevices;
    ZDerivativeSettings mDerivativeSettings;
    std::atomic<bool> mSampling{false};
    bool mExperimentIdle = false;
    bool mTimerGuard = false;
    OrvekTriggerState mTriggerState;
    OrvekInterface *mConnectingInterface = nullptr;
    const bool mUseTimers;
    std::unique_ptr<ZTimer> mConnectionTimer;
    std::unique_ptr<ZTimer> mDataTimer;
    std::unique_ptr<HardwareIdleThread> mIdleThread;
    std::mutex mMainMutex;
    QDateTime mSamplingStartTime;
    ZData::InterfaceType::Enum mLastInterfaceType = ZData::InterfaceType::None;
    bool mOpeningDocument = false;
    std::atomic<bool> mOpenFileConfiguration{false};
    std::atomic<bool> mSaveFileConfiguration{false};
    qint32 mDocumentHardwareVersion = 0;
    bool mPostOpen = false;
    // Guarded by mBackgroundMutex.
    bool mInBackground = false;
    bool mBackgroundActivity = false;
    quint64 mBackgroundDeadline = 0;
    quint64 mKeepAliveDue = 0;
    bool mTimeSyncPending = false;
    mutable std::mutex mBackgroundMutex;
    std::condition_variable mBackgroundCondition;
};
