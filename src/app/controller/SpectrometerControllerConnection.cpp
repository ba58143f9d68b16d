/*
 * Follows spectrometers as they appear, connect, drop out and vanish, and keeps the controller's
 * interface, settings, calibration flags and measurement IDs in step with them. Hardware events
 * may come on other threads, so the handlers reduce them to pointers, IDs and numbers, and the
 * relay passes a call to whichever controller is attached. There the objects are looked up again
 * before use. One interface holds the place of the current device; another waits as pending until
 * its measurements have been added, and only then can the controller switch over. Calibration
 * survives a reconnection only when the device name matches.
 */
#include "app/controller/SpectrometerController.h"
#include "app/controller/SpectrometerHardwareRelay.h"

#include "app/shell/SpectrometerApp.h"

#include "base/core/IExperimentControl.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/ZNumberFormatter.h"
#include "base/locale/ZResourceManager.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/ISensorMeasurement.h"
#include "experimentcontrol/ExperimentControlEventArgs.h"
#include "hardware/core/IQuorv.h"
#include "hardware/core/QuorvEventArgs.h"
#include "hardware/interfaces/IInterface.h"
#include "hardware/interfaces/ISpectrometerSettings.h"
#include "hardware/sensors/IMeasurement.h"
#include "hardware/sensors/ISensor.h"

#include <QAction>
#include <QThread>

namespace {

constexpr unsigned STR_UNKNOWN = 11006;
constexpr unsigned STR_INTENSITY = 11010;
constexpr unsigned STR_ABSORBANCE = 11011;
constexpr unsigned STR_TRANSMITTANCE = 11012;
constexpr unsigned STR_FLUORESCENCE = 11013;
constexpr int SpectrometerSensorID = 3001;
constexpr int OceanOpticsInterface = 12;
constexpr int OrvekSpectrometerInterface = 20;
constexpr int KelvoSpectrometerInterface = 27;
// The run-parameter manager lists this run alone before anything was recorded.
constexpr unsigned NoRunYet = 4294967294u;

QString LoadString(unsigned id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

// False when no application object exists, so events are then treated as ordinary plugging in.
bool IsOpeningDocument() {
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app && app->IsOpeningDocument();
}

// Compares addresses and never reads through the key, so it can be asked about an interface that
// has been deleted since the key was taken.
Quorv::IInterface *FindInterface(const Quorv::IInterface *key) {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    if (!hardware || !key)
        return nullptr;
    for (Quorv::IInterface *interface : hardware->GetInterfaces())
        if (interface == key)
            return interface;
    return nullptr;
}

// Goes by ID rather than by pointer, so a sensor removed in the meantime gives null instead of a
// stale object.
Quorv::ISensor *FindSensor(const ExperimentUID &id) {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    return hardware && !id.IsNull() ? hardware->GetSensor(id) : nullptr;
}

} // namespace

// The relay's handlers, one per hardware event. Each takes keys on the raising thread and hands a
// look-up and a call over to the controller's thread.
class SpectrometerHardwareRelayHandlers : public ZEventHandlerHost {
    using Self = SpectrometerHardwareRelayHandlers;

public:
    explicit SpectrometerHardwareRelayHandlers(SpectrometerHardwareRelay &relay)
        : mRelay(relay) {}

    // Adds all seven handlers together. The relay tests only one of these events to learn whether
    // a layer is already subscribed, so a new handler belongs in this list and not elsewhere.
    void Subscribe(Quorv::IQuorv &hardware) {
        hardware.InterfaceAdded.AddDelegate(Delegate<Quorv::InterfaceEventArgs &>(this, &Self::Added));
        hardware.InterfaceRemoved.AddDelegate(
            Delegate<Quorv::InterfaceRemovedEventArgs &>(this, &Self::Removed));
        hardware.InterfaceConnected.AddDelegate(
            Delegate<Quorv::InterfaceEventArgs &>(this, &Self::Connected));
        hardware.InterfaceDisconnected.AddDelegate(
            Delegate<Quorv::InterfaceEventArgs &>(this, &Self::Disconnected));
        hardware.SensorAdded.AddDelegate(Delegate<Quorv::SensorEventArgs &>(this, &Self::SensorAdded));
        hardware.MeasurementAdded.AddDelegate(
            Delegate<Quorv::MeasurementAddedEventArgs &>(this, &Self::MeasurementAdded));
        hardware.EndAddingMeasurements.AddDelegate(
            Delegate<Quorv::SensorEventArgs &>(this, &Self::EndAdding));
    }

private:
    template <class Args> using Delegate = ZTwoArgDelegate<Self, Self, Quorv::IQuorv &, Args>;

    // Runs the call while the layer that raised the event is still the one in use.
    template <class Call> void Deliver(Quorv::IQuorv &hardware, Call call) {
        Quorv::IQuorv *source = &hardware;
        // The comparison runs at delivery, not when the event is raised. The source is only
        // compared as an address, because the layer it points to may have been replaced by then.
        mRelay.Deliver([source, call](SpectrometerController &controller) {
            if (source == Quorv::Hardware())
                call(controller);
        });
    }
    // A missing sensor becomes a null ID, for which FindSensor later answers null, so handlers
    // need no check of their own.
    static ExperimentUID IdOf(const Quorv::ISensor *sensor) {
        return sensor ? sensor->GetEUID() : ExperimentUID();
    }

    void Added(Quorv::IQuorv &hardware, Quorv::InterfaceEventArgs &args) {
        const Quorv::IInterface *key = args.GetInterface();
        // The interface may disappear between the event and this call, so the key is turned back
        // into an object here and the call is dropped when that fails.
        Deliver(hardware, [key](SpectrometerController &c) {
            if (Quorv::IInterface *interface = FindInterface(key))
                c.OnInterfaceAdded(interface);
        });
    }
    void Removed(Quorv::IQuorv &hardware, Quorv::InterfaceRemovedEventArgs &args) {
        const Quorv::IInterface *key = args.GetInterface();
        // The type is read now, while the interface still exists for the event. At delivery it may
        // be gone, and the controller then has only the number to judge it by.
        const int type = key ? int(key->GetInterfaceType()) : 0;
        Deliver(hardware, [key, type](SpectrometerController &c) { c.OnInterfaceRemoved(key, type); });
    }
    void Connected(Quorv::IQuorv &hardware, Quorv::InterfaceEventArgs &args) {
        const Quorv::IInterface *key = args.GetInterface();
        Deliver(hardware, [key](SpectrometerController &c) {
            if (Quorv::IInterface *interface = FindInterface(key))
                c.OnInterfaceConnected(interface);
        });
    }
    void Disconnected(Quorv::IQuorv &hardware, Quorv::InterfaceEventArgs &args) {
        const Quorv::IInterface *key = args.GetInterface();
        // Passed on without a look-up, because the controller must hear of the disconnection even
        // if the interface has already left the list. It only compares the pointer.
        Deliver(hardware, [key](SpectrometerController &c) { c.OnInterfaceDisconnected(key); });
    }
    void SensorAdded(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args) {
        const ExperimentUID id = IdOf(args.GetSensor());
        Deliver(hardware, [id](SpectrometerController &c) {
            if (Quorv::ISensor *sensor = FindSensor(id))
                c.OnSensorAdded(sensor);
        });
    }
    void MeasurementAdded(Quorv::IQuorv &hardware, Quorv::MeasurementAddedEventArgs &args) {
        const Quorv::IMeasurement *measurement = args.GetMeasurement();
        if (!measurement)
            return;
        // Two IDs are taken, since measurements are found through their sensor: the sensor is
        // looked up first, and its list is then searched for the measurement.
        const ExperimentUID id = measurement->GetEUID();
        const ExperimentUID sensorId = IdOf(measurement->GetSensor());
        Deliver(hardware, [id, sensorId](SpectrometerController &c) {
            Quorv::ISensor *sensor = FindSensor(sensorId);
            if (!sensor)
                return;
            for (Quorv::IMeasurement *found : sensor->Measurements())
                if (found && found->GetEUID() == id) {
                    c.OnMeasurementAdded(found);
                    return;
                }
        });
    }
    void EndAdding(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args) {
        const ExperimentUID id = IdOf(args.GetSensor());
        Deliver(hardware, [id](SpectrometerController &c) {
            if (Quorv::ISensor *sensor = FindSensor(id))
                c.OnEndAddingMeasurements(sensor);
        });
    }

    SpectrometerHardwareRelay &mRelay;
};

// ---- the relay ----

SpectrometerHardwareRelay &SpectrometerHardwareRelay::Instance() {
    // Created on first use and never deleted, so hardware events raised while the program shuts
    // down still find a relay.
    static SpectrometerHardwareRelay *relay = new SpectrometerHardwareRelay();
    return *relay;
}

// The controller is stored before the hand-over opens, so the first call let through already has a
// receiver. Subscribing comes last, because events can arrive from that moment on.
void SpectrometerHardwareRelay::Attach(SpectrometerController *controller) {
    mController = controller;
    mHandOver.Open();
    Subscribe();
}

// Ignores a controller that is no longer the attached one, so an old controller destroyed late
// can't cut off its successor.
void SpectrometerHardwareRelay::Detach(SpectrometerController *controller) {
    if (mController != controller)
        return;
    mHandOver.Close();
    mController = nullptr;
}

// The controller is looked up when the call runs, not when it is handed over, so a call that
// outlives its controller ends here without effect.
void SpectrometerHardwareRelay::Deliver(std::function<void(SpectrometerController &)> call) {
    mHandOver.Run([this, call] {
        if (mController)
            call(*mController);
    });
}

void SpectrometerHardwareRelay::Subscribe() {
    // One set of handlers, subscribed once to each layer that runs when a controller attaches.
    static SpectrometerHardwareRelayHandlers *handlers = new SpectrometerHardwareRelayHandlers(*this);
    Quorv::IQuorv *hardware = Quorv::Hardware();
    // Attaching repeatedly to the same layer must not add the handlers twice, or each event would
    // be delivered twice. A layer created later has no subscription yet and gets its own.
    if (!hardware || handlers->IsSubscribedTo(hardware->InterfaceAdded))
        return;
    handlers->Subscribe(*hardware);
}

// ---- the controller's side ----

bool SpectrometerController::IsSpectrometerType(int interfaceType) {
    return interfaceType == OceanOpticsInterface || interfaceType == OrvekSpectrometerInterface ||
           interfaceType == KelvoSpectrometerInterface;
}

// Calibration and recorded devices are matched by this name. A device without a serial number goes
// by its port, so on another port it counts as a different device.
QString SpectrometerController::GetDeviceName(Quorv::IInterface *interface) {
    if (!interface)
        return QString();
    const QString serial = interface->GetSerialNumber();
    return serial.isEmpty() ? interface->GetSerialPortName() : serial;
}

// The way to reach the settings before using them: they belong to the interface, so its presence
// in the hardware list is checked on each call. The result is null when there is no device or it
// has just gone.
Quorv::ISpectrometerSettings *SpectrometerController::LiveSettings() {
    if (!mConnectedInterface)
        return nullptr;
    // mConnected is left as it is, which lets OnInterfaceRemoved see later that a disconnection
    // still has to be announced.
    if (!FindInterface(mConnectedInterface)) {
        // Its removal is still on the way: nothing may reach through it any more.
        mConnectedInterface = nullptr;
        mSpectrometerSettings = nullptr;
        mSpectrometerSensorID = ExperimentUID();
        return nullptr;
    }
    return mSpectrometerSettings;
}

void SpectrometerController::SubscribeStateHandler() {
    ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
    if (!control)
        return;
    control->StateChangedEvent.AddDelegate(
        ZTwoArgDelegate<SpectrometerController, SpectrometerController,
                        ExperimentControls::IExperimentControl &,
                        const ExperimentControls::ZExperimentControlEventArgs &>(
            this, &SpectrometerController::OnExperimentStateChanged));
    control->RunDeletedEvent.AddDelegate(
        ZTwoArgDelegate<SpectrometerController, SpectrometerController, ExperimentControls::IExperimentControl &,
                        const ExperimentControls::ZRunEventArgs &>(this, &SpectrometerController::OnRunDeleted));
}

void SpectrometerController::OnRunDeleted(ExperimentControls::IExperimentControl &,
                                          const ExperimentControls::ZRunEventArgs &args) {
    // A run deleted for good takes what was kept per run with it (a recycled one keeps it for its
    // return): a saved experiment holds nothing of a deleted run.
    const unsigned run = args.GetRun();
    // Captures the run number alone and takes the controller as an argument, because the call may
    // be delivered later, to the controller attached at that time.
    const auto forget = [run](SpectrometerController &c) {
        c.mLinearFitShown.remove(run);
        c.mGraphAxisScales.remove(run);
    };
    // On the controller's own thread the records go at once, so a save that follows directly no
    // longer contains them.
    if (QThread::currentThread() == thread())
        forget(*this);
    else
        SpectrometerHardwareRelay::Instance().Deliver(forget);
}

void SpectrometerController::OnExperimentStateChanged(
    ExperimentControls::IExperimentControl &control,
    const ExperimentControls::ZExperimentControlEventArgs &args) {
    // Copied out because the event arguments are gone by the time the call is delivered. The new
    // state, in contrast, is read from the control at delivery.
    const int oldState = int(args.GetOldState());
    ExperimentControls::IExperimentControl *source = &control;
    SpectrometerHardwareRelay::Instance().Deliver([source, oldState](SpectrometerController &c) {
        if (source != ExperimentControls::ExperimentControl())
            return;
        const int state = int(source->GetState());
        // Going from state 2 to 0 releases the record button, whoever ended the run. Entering
        // state 2 marks the experiment as changed.
        if (state == 0 && oldState == 2) {
            if (c.mRecordAction) {
                c.mRecordAction->setChecked(false);
                c.mRecordAction->setEnabled(true);
            }
        } else if (state == 2) {
            c.mExperimentChanged = true;
        }
    });
}

// Acts only while a document is opening, when interfaces can be added without being connected. At
// other times a device is taken up by OnInterfaceConnected.
void SpectrometerController::OnInterfaceAdded(Quorv::IInterface *interface) {
    if (!interface || !IsSpectrometerType(int(interface->GetInterfaceType())) || !IsOpeningDocument())
        return;
    // State 3 marks a device that was disconnected during the opening. Its place is freed here so
    // that the added interface becomes the current one.
    if (mConnectedInterface && mConnectionState == 3) {
        mConnectedInterface = nullptr;
        mSpectrometerSettings = nullptr;
    }
    OnSpectrometerInterface(interface, false);
}

void SpectrometerController::OnInterfaceConnected(Quorv::IInterface *interface) {
    if (interface && IsSpectrometerType(int(interface->GetInterfaceType())))
        OnSpectrometerInterface(interface, true);
}

// Call this before setting the new connection state, since it saves the old one.
// OnSpectrometerInterface later reads the saved value to see whether state 5 held before the
// device dropped out.
void SpectrometerController::MarkDisconnected() {
    if (mRecordAction)
        mRecordAction->setEnabled(false);
    mConnected = false;
    mPreviousConnectionState = mConnectionState;
}

// mConnectedInterface is kept, so the same device is recognised when it connects again; only a
// removal clears it. The pointer is compared and not read, as the interface may already be gone.
void SpectrometerController::OnInterfaceDisconnected(const Quorv::IInterface *interface) {
    if (interface && interface == mConnectedInterface) {
        if (ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl())
            control->StopActivity();
        MarkDisconnected();
        // 3 during the opening of a document, which allows OnInterfaceAdded to replace the device;
        // otherwise 2.
        mConnectionState = IsOpeningDocument() ? 3 : 2;
        emit SignalSpectrometerDisconnected(mHadConnection);
    }
    if (interface && interface == mOtherTypeInterface)
        mOtherTypeInterface = nullptr;
}

void SpectrometerController::OnInterfaceRemoved(const Quorv::IInterface *interface, int interfaceType) {
    if (!interface || !IsSpectrometerType(interfaceType))
        return;
    if (interface == mConnectedInterface) {
        // A removal that comes without a disconnection is first handled as one, while the pointer
        // still matches, so that activity stops and the signal is sent.
        if (mConnected)
            OnInterfaceDisconnected(interface);
        mConnectedInterface = nullptr;
        mSpectrometerSensorID = ExperimentUID();
        mSpectrometerSettings = nullptr;
    } else if (!mConnectedInterface && mConnected) {
        // LiveSettings has already dropped the pointer in this case, so the removed interface
        // can't be matched, yet the listeners still believe in a connection and have to be told.
        MarkDisconnected();
        mConnectionState = 2;
        emit SignalSpectrometerDisconnected(mHadConnection);
    }
    if (interface == mOtherTypeInterface)
        mOtherTypeInterface = nullptr;
    if (interface == mPendingInterface)
        mPendingInterface = nullptr;
}

// Decides what an added or connected spectrometer becomes: the current device if the place is
// free, a replacement or a pending candidate if another holds it. Only a current device that is
// really connected gets as far as the state and calibration part.
void SpectrometerController::OnSpectrometerInterface(Quorv::IInterface *interface, bool connected) {
    if (!interface)
        return;
    const int type = int(interface->GetInterfaceType());
    if (!mConnectedInterface) {
        mConnectedInterface = interface;
        mSpectrometerSettings = interface->GetSpectrometerSettings();
        // Must follow the two assignments above, because it reaches the lamps through
        // LiveSettings, which needs both of them.
        UpdateLampStatesForTab();
        if (mStartingDeviceID == 0)
            mStartingDeviceID = type;
    }
    if (interface != mConnectedInterface) {
        if (!connected)
            return;
        if (IsOpeningDocument()) {
            // During an opening the current device stays. One of another type is only remembered,
            // and state 4 records the mismatch.
            if (type != int(mConnectedInterface->GetInterfaceType())) {
                mOtherTypeInterface = interface;
                mConnectionState = 4;
            }
            return;
        }
        // A device that is still connected keeps its place, and a second one plugged in beside it
        // is ignored.
        if (mConnectedInterface->IsConnectedToHardware())
            return;
        // The device the experiment was recorded with has come back, matched by name and type. It
        // is switched in at once, and the flag tells the switch to leave the measurements alone.
        if ((mConnectionState == 5 || mPreviousConnectionState == 5) &&
            GetDeviceName(interface) == mRecordedDeviceName && type == mRecordedDeviceID) {
            SwitchSpectrometerInterface(mConnectedInterface, interface, true);
            return;
        }
        // State 5 marks a device that can't take over the recorded data. State 4, set while
        // opening, is not overwritten by it.
        if (!CanAdoptDevice(mConnectedInterface, interface) && mConnectionState != 4)
            mConnectionState = 5;
        // The switch has to wait until the new sensor has its measurements;
        // OnEndAddingMeasurements picks the device up from here.
        mPendingInterface = interface;
        return;
    }
    if (!connected)
        return;
    mConnected = true;
    mHadConnection = true;
    // mRecordedDeviceID holds an interface type, with 0 for none. Recorded with 12 and now
    // connected to 27 gives state 5, while 0 or 27 gives state 0.
    mConnectionState = (mRecordedDeviceID != 0 && mRecordedDeviceID != type) ? 5 : 0;
    mCalibratingFromController = false;
    emit SignalSpectrometerConnected();
    if (mRecordAction)
        mRecordAction->setEnabled(true);
    const QString name = GetDeviceName(mConnectedInterface);
    // The device is the recent one, so a reference and a dark it still holds can be taken over
    // instead of being measured again. Each is announced by its own signal, as after a real
    // calibration.
    if (!mRecentDeviceName.isEmpty() && mRecentDeviceName == name && mSpectrometerSettings) {
        // The calibration flags belong to a device other than this one, so they are dropped even
        // though this is the recent device.
        if (!mCalibratedDeviceName.isEmpty() && mCalibratedDeviceName != name) {
            ClearCalibration();
            return;
        }
        if (mSpectrometerSettings->HasReference()) {
            mReferenceCalibrated = true;
            // The time the reference was taken at: the experiment's own when it knows one (an
            // opened document's); the device's time now is only the start's or the user's.
            if (mLastCalibrationIntegrationTime <= 0)
                mLastCalibrationIntegrationTime = mSpectrometerSettings->GetIntegrationTime();
            emit SignalSpectrometerCalibrated(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, true,
                                              true);
        }
        if (mSpectrometerSettings->HasDark()) {
            mDarkCalibrated = true;
            emit SignalSpectrometerCalibrated(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, false,
                                              true);
        }
        mCalibrated = mReferenceCalibrated && mDarkCalibrated;
        mCalibratedDeviceName = mRecentDeviceName;
    } else if (!mRecentDeviceName.isEmpty() || !mSpectrometerSettings) {
        // Either the recent device was a different one, or there are no settings to ask for a
        // stored reference and dark.
        ClearCalibration();
    } else if (name != mCalibratedDeviceName) {
        // No recent device is known here. The calibration stays only when it was made with a
        // device of this name.
        ClearCalibration();
    }
}

// The flags are cleared before the signals go out, so a receiver that asks the controller already
// sees the new state. The calibrated device's name and the last integration time are kept.
void SpectrometerController::ClearCalibration() {
    mCalibratingFromController = false;
    mDarkCalibrated = false;
    mReferenceCalibrated = false;
    mCalibrated = false;
    emit SignalSpectrometerCalibrated(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, false, false);
    emit SignalSpectrometerCalibrated(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, true, false);
}

// Tells whether the new device may take over the measurements of the old one. Two devices of type
// 20 may do so even with recorded runs; other pairs only while nothing is recorded.
bool SpectrometerController::CanAdoptDevice(Quorv::IInterface *oldInterface,
                                            Quorv::IInterface *newInterface) const {
    if (oldInterface && newInterface && int(oldInterface->GetInterfaceType()) == OrvekSpectrometerInterface &&
        int(newInterface->GetInterfaceType()) == OrvekSpectrometerInterface)
        return true;
    // The manager lists run numbers: none, or only its placeholder, means nothing was recorded.
    ZDataParameterManager *parameters = ZDataParameterManager::Instance();
    if (!parameters)
        return true;
    const auto runs = parameters->GetListOfRunParameterIDs();
    // The cast makes the placeholder match when the list holds signed numbers too: 4294967294 is
    // -2 as a signed 32-bit value.
    return runs.isEmpty() || (runs.size() == 1 && unsigned(runs.first()) == NoRunYet);
}

// Makes newInterface the current device. It expects exactly one sensor and otherwise changes
// nothing, leaving a pending device pending.
void SpectrometerController::SwitchSpectrometerInterface(Quorv::IInterface *oldInterface,
                                                         Quorv::IInterface *newInterface,
                                                         bool fromConnection) {
    if (!oldInterface || !newInterface || oldInterface == newInterface)
        return;
    const Quorv::SensorCollection sensors = newInterface->GetSensors();
    if (sensors.size() != 1 || !sensors.first())
        return;
    const Quorv::MeasurementCollection measurements = sensors.first()->Measurements();
    if (mPendingInterface == newInterface)
        mPendingInterface = nullptr;
    // With the place emptied, OnSpectrometerInterface takes the new device as if it were the
    // first. Without this it would treat it as a second device and make it pending again.
    mConnectedInterface = nullptr;
    mSpectrometerSettings = nullptr;
    OnSpectrometerInterface(newInterface, newInterface->IsConnectedToHardware());
    // Set here because OnSpectrometerInterface fills the starting device only while it is still 0.
    mStartingDeviceID = int(newInterface->GetInterfaceType());
    if (fromConnection)
        return;
    if (CanAdoptDevice(oldInterface, newInterface)) {
        // Has to come after the interface was replaced, since ClassifyMeasurement accepts only
        // measurements of the current one.
        for (Quorv::IMeasurement *measurement : measurements)
            ClassifyMeasurement(measurement);
        if (ZData::IRepository *repository = ZData::Repository()) {
            // These virtual measurements were built on the old device's sensor measurements. When
            // the switch comes from OnEndAddingMeasurements outside a document opening, that
            // method creates new ones next.
            for (StandardMeasurement which : {UnknownIntensity, UnknownAbsorbance, UnknownTransmittance})
                if (!mMeasurementIDs[which].IsNull())
                    repository->RemoveDataSource(mMeasurementIDs[which], false);
        }
    } else if (mRecordAction) {
        mRecordAction->setEnabled(false);
    }
}

// Looks at no property of the sensor: any sensor added sets the rate of each page's settings to 5.
void SpectrometerController::OnSensorAdded(Quorv::ISensor *) {
    for (unsigned settings : mSettingsIDs)
        SetSamplingRate(settings, 5.0);
}

// A null or foreign measurement is turned away by ClassifyMeasurement, so the pointer can be used
// below. The standard ones then show three decimals.
void SpectrometerController::OnMeasurementAdded(Quorv::IMeasurement *measurement) {
    if (!ClassifyMeasurement(measurement))
        return;
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source = repository ? repository->GetDataSource(measurement->GetEUID()) : nullptr;
    if (!dynamic_cast<ZData::IDataMeasurement *>(source))
        return;
    ZNumberFormatter formatter;
    formatter.SetFixedPrecision(3);
    source->SetNumberFormatter(formatter);
}

// Recognises a standard measurement by its number, stores its ID under the matching role and names
// its data source. False means it is not from the current spectrometer's sensor or has no role
// here.
bool SpectrometerController::ClassifyMeasurement(Quorv::IMeasurement *measurement) {
    Quorv::ISensor *sensor = measurement ? measurement->GetSensor() : nullptr;
    if (!sensor || sensor->GetID() != SpectrometerSensorID || !mConnectedInterface ||
        sensor->GetInterface() != mConnectedInterface)
        return false;
    // Stored before the number is examined, so the first measurement of the sensor sets it,
    // whatever its kind. ApplyPage and OnEndAddingMeasurements depend on this ID.
    mSpectrometerSensorID = sensor->GetEUID();
    StandardMeasurement which;
    unsigned shortName;
    bool spectrum = false;
    // Numbers 0, 2 and 3 are the readings at a wavelength, and 5, 7 and 8 the whole spectra, each
    // in the order intensity, absorbance, transmittance.
    switch (measurement->GetID()) {
    case 0:
        which = WavelengthIntensity;
        shortName = STR_INTENSITY;
        break;
    case 2:
        which = WavelengthAbsorbance;
        shortName = STR_ABSORBANCE;
        break;
    case 3:
        which = WavelengthTransmittance;
        shortName = STR_TRANSMITTANCE;
        break;
    case 5:
        which = SpectrumIntensity;
        shortName = STR_INTENSITY;
        spectrum = true;
        break;
    case 7:
        which = SpectrumAbsorbance;
        shortName = STR_ABSORBANCE;
        spectrum = true;
        break;
    case 8:
        which = SpectrumTransmittance;
        shortName = STR_TRANSMITTANCE;
        spectrum = true;
        break;
    default:
        return false;
    }
    const ExperimentUID id = measurement->GetEUID();
    mMeasurementIDs[which] = id;
    ZData::IRepository *repository = ZData::Repository();
    if (ZData::IDataSource *source = repository ? repository->GetDataSource(id) : nullptr) {
        source->SetShortName(LoadString(shortName));
        if (spectrum) {
            if (auto *data = dynamic_cast<ZData::IDataMeasurement *>(source)) {
                // A spectrum arrives as a whole frame of values and not as single readings, so its
                // data source is told to expect frames and to show no preview.
                data->SetExpectsFramedData(true);
                data->SetNeverPreviews(true);
            }
        }
    }
    // The intensity spectrum is announced at once. The other standard measurements wait for
    // OnEndAddingMeasurements, when both members of a pair can be known.
    if (which == SpectrumIntensity)
        emit SignalMeasurementTypeFound(SpectrometerTypes::MeasurementType(0), id);
    if (mConnected && mRecordAction)
        mRecordAction->setEnabled(true);
    return true;
}

// Adds a virtual measurement on top of a real one, to hold readings of unknown samples. Answers a
// null ID when the real one is missing or the repository adds nothing.
ExperimentUID SpectrometerController::CreateUnknownMeasurement(const ExperimentUID &source,
                                                               const QString &longName,
                                                               const QString &shortName) {
    ZDataRepository *repository = ZDataRepository::Instance();
    ZData::ISensorMeasurement *real =
        repository && !source.IsNull() ? repository->GetSensorMeasurement(source) : nullptr;
    if (!real)
        return ExperimentUID();
    ZData::ISensorMeasurement *unknown = repository->AddVirtualSensorMeasurement(real, longName);
    ZData::IDataSource *added = unknown ? repository->GetDataSource(unknown->GetDataSourceID()) : nullptr;
    if (!added)
        return ExperimentUID();
    ZNumberFormatter formatter;
    formatter.SetFixedPrecision(3);
    added->SetNumberFormatter(formatter);
    added->SetShortName(shortName);
    return added->GetDataSourceID();
}

// Sends one signal for the pair when both IDs are known, so that receivers can treat them
// together. With one ID missing the other is announced alone, and with none nothing is sent.
bool SpectrometerController::AnnounceMeasurements(MeasurementType type1, const ExperimentUID &id1,
                                                  MeasurementType type2, const ExperimentUID &id2) {
    if (!id1.IsNull() && !id2.IsNull()) {
        emit SignalMeasurementPairFound(type1, id1, type2, id2);
        return true;
    }
    if (!id1.IsNull()) {
        emit SignalMeasurementTypeFound(type1, id1);
        return true;
    }
    if (!id2.IsNull()) {
        emit SignalMeasurementTypeFound(type2, id2);
        return true;
    }
    return false;
}

void SpectrometerController::OnEndAddingMeasurements(Quorv::ISensor *sensor) {
    // A pending device is looked up first, as it may have been unplugged while waiting. The switch
    // also renews mSpectrometerSensorID, which is why the test for the current sensor comes after
    // it.
    if (mPendingInterface && FindInterface(mPendingInterface)) {
        const Quorv::SensorCollection sensors = mPendingInterface->GetSensors();
        if (sensors.size() == 1 && sensors.first() == sensor)
            SwitchSpectrometerInterface(mConnectedInterface, mPendingInterface, false);
    }
    if (mSpectrometerSensorID.IsNull() || !sensor || sensor->GetEUID() != mSpectrometerSensorID)
        return;
    const bool opening = IsOpeningDocument();
    // While a document is opening no virtual measurements are created here, and the IDs already
    // held for them stay as they are.
    if (!opening) {
        const QString unknown = LoadString(STR_UNKNOWN);
        // Its long name says fluorescence while its short name says intensity, because the values
        // themselves are intensities.
        mMeasurementIDs[UnknownIntensity] =
            CreateUnknownMeasurement(mMeasurementIDs[WavelengthIntensity],
                                     unknown.arg(LoadString(STR_FLUORESCENCE)), LoadString(STR_INTENSITY));
        mMeasurementIDs[UnknownAbsorbance] =
            CreateUnknownMeasurement(mMeasurementIDs[WavelengthAbsorbance],
                                     unknown.arg(LoadString(STR_ABSORBANCE)), LoadString(STR_ABSORBANCE));
        mMeasurementIDs[UnknownTransmittance] = CreateUnknownMeasurement(
            mMeasurementIDs[WavelengthTransmittance], unknown.arg(LoadString(STR_TRANSMITTANCE)),
            LoadString(STR_TRANSMITTANCE));
    }
    using MT = SpectrometerTypes::MeasurementType;
    AnnounceMeasurements(MT(1), mMeasurementIDs[SpectrumAbsorbance], MT(2),
                         mMeasurementIDs[SpectrumTransmittance]);
    AnnounceMeasurements(MT(6), mMeasurementIDs[WavelengthAbsorbance], MT(7),
                         mMeasurementIDs[WavelengthTransmittance]);
    // The two intensity measurements are announced twice, as types 8 and 3 and again as 9 and 4,
    // so receivers of either pair of types get them.
    AnnounceMeasurements(MT(8), mMeasurementIDs[WavelengthIntensity], MT(3),
                         mMeasurementIDs[SpectrumIntensity]);
    AnnounceMeasurements(MT(9), mMeasurementIDs[WavelengthIntensity], MT(4),
                         mMeasurementIDs[SpectrumIntensity]);
    // Comes last because it compares the sensor's measurements with the IDs filled in above.
    // During an opening it leaves all of them recording.
    ApplyPage(mCurrentPage, opening);
}
