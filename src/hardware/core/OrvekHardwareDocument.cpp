// The hardware setup in the experiment document, the reset to an empty setup, and the removal of
// interfaces.
#include "hardware/core/OrvekHardware.h"

#include "hardware/interfaces/OrvekInterface.h"

#include <algorithm>
#include "hardware/interfaces/QuadrelDigitalInterface.h"

#include "base/timers/ZTimer.h"
#include "devicecomm/ble/BLEDScanner.h"
#include "devicecomm/ble/IBLEScanner.h"
#include "devicecomm/serial/ISerialPort.h"
#include "devicecomm/serial/USBToSerialDriver.h"
#include "devicecomm/usb/MacUsbDeviceDetector.h"
#include "devicecomm/usb/UsbDriverMgrList.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

#include <exception>

namespace {

// Open compares this with an element's Type to send it to the shared digital interface instead of
// adding a new one.
constexpr int sDigitalInterfaceElementType = 15;
// The bound is inclusive: ResetQuorv announces and resets an interface of type 1023, while one of
// type 1024 is deleted without either step.
constexpr int sLastWiredType = 1023;

// A child element of the tag that the object fills; null objects are skipped.
template <class Savable> void AppendSaved(QDomElement &parent, const QString &tag, Savable *object) {
    if (!object)
        return;
    QDomElement child = parent.ownerDocument().createElement(tag);
    object->Save(child);
    parent.appendChild(child);
}

// Both Bluetooth LE scanners forget what they found, so discovery reports it afresh.
void ResetBluetoothScanners() {
    if (IBLEScanner *scanner = IBLEScanner::GetInstance())
        scanner->Reset();
    if (BLEDScanner *dongle = BLEDScanner::GetInstance())
        dongle->Reset();
}

} // namespace

// An interface that is not listed is ignored, so a repeated call does nothing. With disconnect and
// keep both set it moves to mRemovedInterfaces; otherwise it is parked in mDroppedInterfaces, and
// ReleaseDetached frees it later. That delay lets callers go on using its channels after this
// returns.
void OrvekHardware::RemoveInterface(Quorv::IInterface *removed, bool disconnect, bool keep) {
    auto *interface = dynamic_cast<OrvekInterface *>(removed);
    if (!interface || !mInterfaces.contains(interface))
        return;
    // While mRemovingAll is set, the caller walks mInterfaces itself and takes the entries out, so
    // the list must not shift here.
    if (!mRemovingAll) {
        mInterfaces.removeOne(interface);
        GenerateUniqueInterfaceIDStrings();
    }
    if (disconnect) {
        interface->ConnectToHardware(QString());
        interface->SetUsbDriver(nullptr);
        if (keep && !mRemovedInterfaces.contains(interface))
            mRemovedInterfaces.append(interface);
    }
    if (InterfaceRemoved.GetDelegateCount() > 0) {
        Quorv::InterfaceRemovedEventArgs args(interface, true);
        InterfaceRemoved.Raise(*this, args);
    }
    // Dropped without keeping: nothing else holds it, so it is freed here (after the notice)
    // rather than left behind. The shared adapter interface stays: the layer owns it apart.
    if (!(disconnect && keep) && interface != mQuadrelDigitalInterface && !mRemovingAll)
        mDroppedInterfaces.emplace_back(interface);
}

// The order matters: interfaces let go of the ports, bridge threads stop, and then the ports are
// deleted. It reaches only interfaces still in mInterfaces, so Open calls it before dropping them.
void OrvekHardware::ResetUsbDrivers() {
    // An interface never keeps a port that is deleted under it.
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        ISerialPort *used = interface->GetSerialDriver();
        // A serial driver that is not in mSerialPorts is not deleted below, so the interface may
        // keep it.
        if (used && std::find(mSerialPorts.begin(), mSerialPorts.end(), used) != mSerialPorts.end())
            interface->SetSerialDriver(nullptr);
    }
    for (ISerialPort *port : mSerialPorts) {
        if (auto *bridge = dynamic_cast<USBToSerialDriver *>(port))
            bridge->KillThread();
        delete port;
    }
    mSerialPorts.clear();
    mBalancePorts.clear();
    UsbDriverMgrList::sInstance.Reset(this, nullptr);
    if (MacUsbDeviceDetector::sInstance)
        MacUsbDeviceDetector::sInstance->SetDeviceChanged();
}

// Writes the setup in the form Open reads back by tag name. Sensors, interfaces and outputs on the
// removed lists are not written, so a removal cannot be undone from a saved document.
void OrvekHardware::Save(QDomElement &element) {
    QDomDocument document = element.ownerDocument();
    element.setAttribute(QStringLiteral("Version"), 1);
    QDomElement settings = document.createElement(QStringLiteral("QuorvSettings"));
    mDerivativeSettings.Save(settings);
    element.appendChild(settings);
    QDomElement unconnected = document.createElement(QStringLiteral("UnconnectedSensor"));
    for (OrvekSensor *sensor : std::as_const(mUnconnectedSensors))
        AppendSaved(unconnected, QStringLiteral("Sensor"), sensor);
    element.appendChild(unconnected);
    for (OrvekInterface *interface : std::as_const(mInterfaces))
        AppendSaved(element, QStringLiteral("Interface"), interface);
    if (mOrvekDigitalInterface) {
        // Saved under the same tag as the ordinary interfaces; Open tells it apart by its Type.
        QDomElement digital = document.createElement(QStringLiteral("Interface"));
        mOrvekDigitalInterface->Save(digital);
        element.appendChild(digital);
    }
}

// Replaces the present interfaces with those of the document. The old sensors and interfaces are
// announced as removed but stay in memory until ReleaseDetached at the end, so pointers to them
// hold during the load. An exception is logged and not passed on, and whatever was loaded by then
// remains.
void OrvekHardware::Open(QDomElement &element) {
    mOpeningDocument = true;
    mOpenedAdapters.clear();
    try {
        // A document without the attribute reads as version 0, whereas Save writes 1.
        mDocumentHardwareVersion = element.attribute(QStringLiteral("Version")).toInt();

        // The sensors leave their channels with notice; the interfaces they were on go below.
        for (OrvekInterface *interface : std::as_const(mInterfaces)) {
            const OrvekInterfaceChannels channels = interface->GetChannelList();
            for (OrvekInterfaceChannel *channel : channels) {
                OrvekSensor *sensor = channel ? channel->GetOrvekSensor() : nullptr;
                if (!sensor)
                    continue;
                sensor->RemoveAllMeasurements(false);
                Quorv::SensorEventArgs args(sensor);
                SensorRemoved.Raise(*this, args);
                // Off every channel it spans before it is deleted once.
                for (OrvekInterfaceChannel *other : channels) {
                    // A sensor spanning channels 1 and 2 is cleared from both at channel 1, so
                    // channel 2 is found empty and skipped. Otherwise mDetachedSensors would own
                    // the sensor twice and free it twice.
                    if (other && other->GetOrvekSensor() == sensor)
                        other->ClearSensor();
                }
                mDetachedSensors.emplace_back(sensor);
            }
        }

        ResetUsbDrivers();
        ResetBluetoothScanners();

        // RemoveInterface takes entries out of mInterfaces, so the interfaces to remove are
        // gathered in a list of their own first.
        QVector<OrvekInterface *> removing;
        for (OrvekInterface *interface : std::as_const(mInterfaces)) {
            if (interface != mQuadrelDigitalInterface)
                removing.append(interface);
        }
        for (OrvekInterface *interface : std::as_const(removing))
            RemoveInterface(interface, true, false);
        if (mQuadrelDigitalInterface)
            mQuadrelDigitalInterface->ClearAllInputs();

        // If the element is missing, firstChildElement gives a null element and the loop does not
        // run.
        const QDomElement unconnected = element.firstChildElement(QStringLiteral("UnconnectedSensor"));
        for (QDomElement child = unconnected.firstChildElement(QStringLiteral("Sensor")); !child.isNull();
             child = child.nextSiblingElement(QStringLiteral("Sensor"))) {
            OrvekSensor *sensor = CreateSensor(child.attribute(QStringLiteral("ID")).toInt());
            if (!sensor)
                continue;
            sensor->SetSpecialSettings();
            if (sensor->IsDigitalAdapter()) {
                if (QuadrelDigitalInterface *adapters = GetQuadrelDigitalInterface(true))
                    adapters->AddAdapter(sensor, 0);
            }
            sensor->Open(child);
            AddUnconnectedSensor(sensor);
            sensor->SendSensorAndMeasurementAddedEvents();
        }

        QDomElement settings = element.firstChildElement(QStringLiteral("QuorvSettings"));
        // Without a settings element the present settings stay as they are.
        if (!settings.isNull())
            mDerivativeSettings.Open(settings);

        for (QDomElement child = element.firstChildElement(QStringLiteral("Interface")); !child.isNull();
             child = child.nextSiblingElement(QStringLiteral("Interface"))) {
            const int type = child.attribute(QStringLiteral("Type")).toInt();
            const int subtype = child.attribute(QStringLiteral("SubType")).toInt();
            if (type == sDigitalInterfaceElementType) {
                // GetOrvekDigitalInterface supplies the one instance to fill, so no interface is
                // added for this element.
                GetOrvekDigitalInterface()->Open(child);
                continue;
            }
            OrvekInterface *interface =
                AddUnconnectedInterface(static_cast<ZData::InterfaceType::Enum>(type),
                                        static_cast<ZData::InterfaceSubType::Enum>(subtype), true);
            if (interface)
                interface->Open(child);
        }

        HardwareOpened.Raise(*this);

        // A copy, because removing a sensor or a listener's answer may change mOpenedAdapters
        // during the loop.
        const OrvekSensorVector opened = mOpenedAdapters;
        for (OrvekSensor *sensor : opened) {
            if (!sensor || !sensor->IsUnconfiguredAdapter())
                continue;
            // In this mode nobody is asked: an adapter still unconfigured is removed without being
            // kept. Otherwise it stays, and listeners, if there are any, are told about it.
            if (mSaveFileConfiguration.load()) {
                RemoveSensor(sensor, false, nullptr);
            } else if (UnconfiguredAdapterAdded.GetDelegateCount() > 0) {
                Quorv::SensorEventArgs args(sensor);
                UnconfiguredAdapterAdded.Raise(*this, args);
            }
        }
    } catch (const std::exception &error) {
        qWarning() << "OrvekHardware::Open:" << error.what();
    }
    // Placed after the try block, so the opening state ends and the parked objects are freed after
    // a caught exception too.
    mOpenedAdapters.clear();
    mOpeningDocument = false;
    ReleaseDetached();
}

// The detached sensors go first, while the interfaces they were on still exist. Then references to
// the dropped interfaces are cut, and only after that are the interfaces freed.
void OrvekHardware::ReleaseDetached() {
    // Announced as removed already. Sensors kept elsewhere (unconnected, removed) forget a dropped
    // interface and its ports before it goes, so none of them points into freed memory.
    mDetachedSensors.clear();
    for (const std::unique_ptr<OrvekInterface> &dropped : mDroppedInterfaces) {
        OrvekInterface *interface = dropped.get();
        const Quorv::InterfaceChannelCollection channels = interface->Channels();
        const auto forget = [&](OrvekSensor *sensor) {
            if (!sensor)
                return;
            // A copy, as RemoveInputChannel changes the sensor's own list. With inputs A, A, B and
            // A on the dropped interface, the loop makes two calls for A and leaves B.
            const Quorv::InterfaceChannelCollection inputs = sensor->GetInputChannels();
            for (Quorv::IInterfaceChannel *input : inputs) {
                if (channels.contains(input))
                    sensor->RemoveInputChannel(input); // one occurrence per call
            }
            if (sensor->GetInterface() == interface)
                sensor->SetInterface(nullptr);
        };
        for (OrvekSensor *sensor : std::as_const(mUnconnectedSensors))
            forget(sensor);
        for (auto entry = mRemovedSensors.begin(); entry != mRemovedSensors.end(); ++entry) {
            forget(entry.key());
            // The sensor keeps its entry on the removed list. If no channels are left in it,
            // RestoreSensor makes it an unconnected sensor.
            for (Quorv::IInterfaceChannel *channel : channels)
                entry.value().removeAll(channel);
        }
        // A removed output whose channel goes with the interface can no longer be restored there.
        for (auto entry = mRemovedOutputs.begin(); entry != mRemovedOutputs.end(); ++entry) {
            // The entry stays with a null channel: RestoreOutput then refuses it, yet
            // DeleteRemovedOutput can still find the output and free it.
            if (channels.contains(entry.value()))
                entry.value() = nullptr;
        }
    }
    mDroppedInterfaces.clear();
}

void OrvekHardware::SetSensorQuery(bool query) {
    mPostOpen = query;
}

// The handler is the layer itself, so the pointer is good for as long as the layer lives and is
// not the caller's to delete.
UsbDriverEventHandler *OrvekHardware::GetUsbDriverEventHandler() {
    return this;
}

// Sampling stops before anything is torn down. Current interfaces go first, then the removed
// lists, then the ports, and HardwareReset is raised once the new setup stands.
void OrvekHardware::ResetQuorv() {
    if (mSampling.load())
        StopSampling(false, false);
    mTriggerState.HardReset();
    DeleteQuadrelDigitalInterface();
    ResetUnconnectedSensorList();
    // Put back at the very end, so changes to the list during the teardown do not last.
    const QList<QString> calibratable = mCalibratableDevices;

    mRemovingAll = true;
    // Backwards, because removing entry i shifts the later ones down and a forward loop would skip
    // some.
    for (int i = mInterfaces.size() - 1; i >= 0; --i) {
        OrvekInterface *interface = mInterfaces.at(i);
        if (interface && interface->GetInterfaceType() <= sLastWiredType) {
            if (InterfaceRemoved.GetDelegateCount() > 0) {
                Quorv::InterfaceRemovedEventArgs args(interface, false);
                InterfaceRemoved.Raise(*this, args);
            }
            interface->ResetInterface();
            interface->SetUsbDriver(nullptr);
            interface->SetSerialDriver(nullptr);
        }
        mInterfaces.remove(i);
        delete interface;
    }
    mRemovingAll = false;

    ResetRemovedInterfaceList();
    mOrvekDigitalInterface.reset();
    ResetRemovedSensorList();
    ResetRemovedOutputList();
    ResetUsbDrivers();
    ResetBluetoothScanners();
    mInterfaces.clear();
    ResetUnconnectedDigitalTimerChannels();
    delete mSensor33002;
    mSensor33002 = nullptr;
    // Frees what earlier removals or this teardown left parked, before a new interface is added.
    ReleaseDetached();

    // Of the last interface types, these two are added again at once; after others the setup stays
    // empty. This precedes HardwareReset, so listeners already find the new interface.
    if (mLastInterfaceType == ZData::InterfaceType::KT220)
        AddInterface(ZData::InterfaceType::KT220, ZData::InterfaceSubType::None);
    else if (mLastInterfaceType == ZData::InterfaceType::KT410)
        AddInterface(ZData::InterfaceType::KT410, ZData::InterfaceSubType::None);
    HardwareReset.Raise(*this);
    if (mOnBoardSensorInterfaceTimer)
        mOnBoardSensorInterfaceTimer->Start();
    mCalibratableDevices = calibratable;
}
