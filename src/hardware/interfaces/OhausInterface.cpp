/*
 * Drives a laboratory balance through a driver that is replaced on each new connection, and passes
 * its weights to the sensor on the first channel. The driver arrives either with a serial port
 * handed over or by connecting to a device name, and most operations do nothing or report failure
 * until both it and the sensor exist. While sampling, the driver collects readings and each poll
 * moves them to the sensor as raw doubles; a single reading takes the same way into the sensor and
 * is then read back from the measurement. Driver errors come back through the event handler and
 * are raised as hardware events.
 */
#include "hardware/interfaces/OhausInterface.h"

#include "devicecomm/balance/OhausBalanceDriver.h"
#include "hardware/core/HardwareEvents.h"
#include "hardware/core/InterfaceClassTable.h"
#include "hardware/core/QuorvEventArgs.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekSensor.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/DatasheetSummaryItem.h"
#include "hwresource/NameValuePairVector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

OhausInterface::OhausInterface() {
    SetInterfaceType(ZData::InterfaceType::OhausBalance);
    SetNameTag(QStringLiteral("OHaus Balance"));
    BuildFromDatasheet(ZData::InterfaceType::OhausBalance);
}

OhausInterface::~OhausInterface() {
    DeleteDriver();
}

void OhausInterface::RegisterInterfaceClasses() {
    InterfaceClassRow row;
    row.mFirstType = row.mLastType = ZData::InterfaceType::OhausBalance;
    row.mCreate = [](ZData::InterfaceType::Enum, ZData::InterfaceSubType::Enum) -> OrvekInterface * {
        return new OhausInterface();
    };
    InterfaceClassTable::Instance().AddRow(row);
}

// The event handler is cleared before disconnecting, so that nothing the driver reports while
// closing reaches this object, which may already be in its destructor. Calling it without a driver
// does nothing.
void OhausInterface::DeleteDriver() {
    if (mDriver) {
        mDriver->SetEventHandler(nullptr);
        mDriver->Disconnect();
        mDriver.reset();
    }
}

// Null while the channel list is empty or its first channel has no sensor; callers have to test
// for it.
OrvekSensor *OhausInterface::BalanceSensor() const {
    const OrvekInterfaceChannels &channels = GetChannelList();
    return channels.isEmpty() || !channels.first() ? nullptr : channels.first()->GetOrvekSensor();
}

// A null port only drops the present driver and counts as success. Otherwise the handler is set
// before Connect, so events raised while connecting already arrive here, and the result of Connect
// does not change the return value.
bool OhausInterface::SetSerialDriver(ISerialPort *port) {
    DeleteDriver();
    if (port == nullptr)
        return true;
    mDriver = std::make_unique<OhausBalanceDriver>();
    mDriver->SetEventHandler(this);
    mDriver->SetSerialPort(port);
    mDriver->Connect(port->GetPortName());
    return true;
}

ISerialPort *OhausInterface::GetSerialDriver() const {
    return mDriver ? mDriver->GetSerialPort() : nullptr;
}

// A name connects, an empty name disconnects. The old driver goes first in both cases, so a failed
// attempt leaves no driver at all. Only a successful connection returns true; disconnecting
// returns false.
bool OhausInterface::ConnectToHardware(const QString &name) {
    DeleteDriver();
    if (!name.isEmpty()) {
        auto driver = std::make_unique<OhausBalanceDriver>();
        if (!driver->Connect(name))
            return false;
        // The driver becomes the member before the event is raised, so listeners that query this
        // interface find it connected.
        driver->SetEventHandler(this);
        mDriver = std::move(driver);
        Quorv::InterfaceEventArgs args(this);
        RaiseHardwareEvent(&Quorv::IQuorv::InterfaceConnected, args);
        bool queried = false;
        OnAutoDetectSensorAdded(0, BalanceSensorID, queried, false);
        return true;
    }
    OnAutoDetectSensorRemoved(0);
    Quorv::InterfaceEventArgs args(this);
    RaiseHardwareEvent(&Quorv::IQuorv::InterfaceDisconnected, args);
    if (!KeepDisconnectedInterface()) {
        // Comes last because the hardware layer may let go of this object here; no member may be
        // used after this call.
        if (Quorv::IQuorv *hardware = Quorv::Hardware())
            hardware->RemoveInterface(this, false, false);
    }
    return false;
}

bool OhausInterface::IsConnectedToHardware() const {
    return mDriver && (mDriver->GetSerialPort() != nullptr || mDriver->HasDevice());
}

QString OhausInterface::GetSerialPortName() const {
    return mDriver ? mDriver->GetPortName() : QString();
}

// Puts the balance sensor on the empty first channel, whether or not a driver exists. A channel
// that already has a sensor is left alone, so repeated polls add nothing.
void OhausInterface::PollForConnections() {
    const OrvekInterfaceChannels &channels = GetChannelList();
    if (channels.isEmpty() || !channels.first() || channels.first()->GetOrvekSensor())
        return;
    AddSensor(channels.first(), BalanceSensorID, false);
}

bool OhausInterface::PreStartSampling() {
    OrvekSensor *sensor = BalanceSensor();
    if (!mDriver || !sensor)
        return false;
    sensor->StartSampling();
    return true;
}

bool OhausInterface::StartSampling(int) {
    OrvekSensor *sensor = BalanceSensor();
    if (!mDriver || !sensor)
        return false;
    // The driver takes whole seconds: 2.7 becomes 2, and 0.5 becomes 0, as does a period that is
    // negative or not finite. The cap at 86400 comes before the cast, because converting a double
    // too large for int is undefined.
    const double period = sensor->GetSamplePeriod(true);
    const int seconds = std::isfinite(period) && period > 0.0 ? static_cast<int>(std::min(period, 86400.0)) : 0;
    return mDriver->StartSampling(seconds);
}

bool OhausInterface::StopSampling() {
    if (!mDriver)
        return false;
    // The driver stops before the base class does its part, and the driver's answer is the one
    // returned.
    const bool stopped = mDriver->StopSampling();
    OrvekInterface::StopSampling();
    return stopped;
}

void OhausInterface::PollForData() {
    OrvekSensor *sensor = BalanceSensor();
    if (!mDriver || !mDriver->IsSampling() || !sensor)
        return;
    QVector<double> readings;
    mDriver->GetSampleData(readings);
    if (readings.isEmpty())
        return;
    // The size is in bytes, not readings: three weights are passed as 24 bytes.
    sensor->ProcessData(reinterpret_cast<const unsigned char *>(readings.constData()),
                        static_cast<int>(readings.size() * sizeof(double)), false);
}

// Returns 0 for a measurement that is not on this balance's sensor or when there is no driver, and
// NaN when the driver gives no sample. A good sample goes through the sensor first, so the value
// returned is the one its measurement worked out.
double OhausInterface::ReadOneValue(OrvekMeasurement *measurement) {
    OrvekSensor *sensor = measurement ? dynamic_cast<OrvekSensor *>(measurement->GetSensor()) : nullptr;
    if (!measurement || !mDriver || !sensor || sensor != BalanceSensor())
        return 0.0;
    // The clamp keeps the sensor's sample size within the 64-byte buffer, so ProcessData cannot be
    // told to read past its end.
    const int size = std::clamp(sensor->GetRawSampleSize(), 0, 64);
    unsigned char buffer[64] = {};
    if (!mDriver->ReadOneSample(buffer, sizeof buffer))
        return std::numeric_limits<double>::quiet_NaN();
    sensor->ProcessData(buffer, size, false);
    return measurement->GetMacro() ? measurement->GetMacro()->GetPoint().y : 0.0;
}

double OhausInterface::ValidateSamplePeriod(OrvekSensor *, double period, bool) {
    // The added 0.001 keeps a period just below a whole second from losing one: 1.9995 gives 2,
    // while 2.7 also gives 2. Anything below 1, infinite or NaN ends as 1.
    const double seconds = std::trunc(period + 0.001);
    return std::isfinite(seconds) && seconds >= 1.0 ? seconds : 1.0;
}

bool OhausInterface::GetPossibleSensors(int, NameValuePairVector &sensors) {
    if (const DatasheetSummaryItem *item = DatasheetManager::instance()->FindSummaryItem(BalanceSensorID))
        sensors.push_back({item->mName, item->mSensorID});
    return true;
}

// Reason 0 raises no error; any other reason is reported as a general error.
void OhausInterface::OnInterfaceDisconnected(int reason) {
    if (reason == 0)
        return;
    Quorv::ErrorEventArgs args(Quorv::ErrorCode::GeneralError);
    RaiseHardwareEvent(&Quorv::IQuorv::HardwareError, args);
}

void OhausInterface::OnError(int, int) {
    Quorv::ErrorEventArgs args(Quorv::ErrorCode::DataReadError);
    RaiseHardwareEvent(&Quorv::IQuorv::HardwareError, args);
}

void OhausInterface::OnError(int) {
    Quorv::ErrorEventArgs args(Quorv::ErrorCode::DataReadError);
    RaiseHardwareEvent(&Quorv::IQuorv::HardwareError, args);
}
