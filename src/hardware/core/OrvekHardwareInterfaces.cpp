// The hardware layer's interface creation, registration and naming, device discovery, and the
// queries over its interfaces and sensors.
#include "hardware/core/OrvekHardware.h"

#include "hardware/core/InterfaceClassTable.h"
#include "hardware/interfaces/BLEInterface.h"
#include "hardware/interfaces/OnBoardSensorInterface.h"
#include "hardware/interfaces/OrvekInterface.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/sensors/OrvekMeasurement.h"

#include "data/core/ZDataDefs.h"
#include "devicecomm/ble/BLEDScanner.h"
#include "devicecomm/ble/IBLEScanner.h"
#include "devicecomm/bluetooth/IBTScanner.h"
#include "devicecomm/bluetooth/NimbrelUsbDriverMgr.h"
#include "devicecomm/serial/ISerialPort.h"
#include "devicecomm/legacy/KT220Driver.h"
#include "devicecomm/legacy/KT410Driver.h"
#include "devicecomm/serial/SerialPort.h"
#include "devicecomm/serial/USBToSerialDriver.h"
#include "devicecomm/usb/UsbDriver.h"
#include "devicecomm/usb/UsbDriverMgrList.h"
#include "devicecomm/wireless/OrvekBLEDriver.h"
#include "firmware/OrvekFirmwareMgr.h"
#include "hwresource/ZHWResourceInfo.h"

#include <QDebug>

#include <algorithm>
#include <mutex>

namespace {

// Keeps one list, mInterfaces, in step with the hardware present and answers queries by walking
// it. USB arrivals come in through OnDeviceReady, serial ones through CheckForSerialDevices and
// CheckBalancePorts, wireless ones through CheckBLEDevices. In all of these paths a waiting
// interface of the right type is preferred to a new one. New interfaces come from CreateInterface,
// which weighs the wanted type against mLastInterfaceType. After a change to the list the unique
// ID strings are worked out again, because they depend on position, and listeners then hear of it
// through events. The sensor and measurement queries build on GetAllSensors and
// GetConnectedSensors, which take the main mutex.
constexpr int sMakerVendor = 0x0945;
constexpr int sOceanOpticsVendor = 0x2457;
constexpr int sUVVisVendor = 0x8866;
// Together with sMakerVendor this marks a device that OnDeviceReady wraps as a serial port before
// any type lookup. On removal the product alone is tested, because the bridge is then found by
// comparing driver pointers.
constexpr int sUsbToSerialProduct = 256;

// Both ends of the range count as wireless. InterfaceTypeOfDevice passes product IDs through this
// test too, so a wireless product's ID has to equal its interface type.
bool IsWirelessType(int type) {
    return type >= ZData::InterfaceType::Nimbrel3 && type <= ZData::InterfaceType::LastWireless;
}

// Types that become the last interface type: every type but the adapters, the function
// generator and the computer.
bool CountsAsLastType(int type) {
    return type != ZData::InterfaceType::DigitalAdapter && type != ZData::InterfaceType::AnalogAdapter
           && type != ZData::InterfaceType::DigitalFunctionGenerator && type != ZData::InterfaceType::Computer;
}

// The interface type of a USB device by vendor and product ID; 0 for none.
int InterfaceTypeOfDevice(int vendor, int product) {
    switch (vendor) {
    case sMakerVendor:
        // The special cases come before the general table: 257 is KT410, a product in the wireless
        // range is its own type, and ProductIDToIfaceID decides the rest. For the other two
        // vendors the product does not matter.
        if (product == 257)
            return ZData::InterfaceType::KT410;
        if (IsWirelessType(product))
            return product;
        return OrvekInterface::ProductIDToIfaceID(product);
    case sOceanOpticsVendor: return ZData::InterfaceType::OceanOptics;
    case sUVVisVendor: return ZData::InterfaceType::KelvoSpectrometer;
    default: return 0;
    }
}

bool IsCart(const OrvekInterface *interface) {
    return interface->GetInterfaceType() == ZData::InterfaceType::Trackster;
}

// The subtype is looked at for carts only; a cart of any other subtype is treated as blue by the
// naming and colour code.
bool IsRedCart(const OrvekInterface *interface) {
    return IsCart(interface) && interface->GetInterfaceSubType() == ZData::InterfaceSubType::RedTrackster;
}

} // namespace

// The match ignores case and accepts the word anywhere in the name. For example "nimbrel
// spectrometer 4" gives 17 and not 20, because Nimbrel stands first in the table, while
// "Thermox-12" gives 1025. A name with none of the words gives 0, which GetSerialPortStrings takes
// as a device to leave out.
ZData::InterfaceType::Enum IfaceTypeFromBluetoothName(const QString &name) {
    struct Word {
        const char *mText;
        int mType;
    };
    static const Word words[] = {{"Nimbrel", 17},    {"ZyronLink", 16}, {"Spectrometer", 20},
                                 {"Polarimeter", 21}, {"UX640", 22},     {"Thermox", 1025}};
    // The words are tried in this order; the first one the name contains decides.
    int type = 0;
    for (const Word &word : words) {
        if (name.contains(QLatin1String(word.mText), Qt::CaseInsensitive)) {
            type = word.mType;
            break;
        }
    }
    return static_cast<ZData::InterfaceType::Enum>(type);
}

// The event is passed as a pointer to a member, so one helper serves the added, connected and
// disconnected events alike. With no delegates registered it returns before it builds the
// arguments.
void OrvekHardware::RaiseInterfaceEvent(ZEvent<Quorv::IQuorv &, Quorv::InterfaceEventArgs &> Quorv::IQuorv::*event,
                                        OrvekInterface *interface) {
    if ((this->*event).GetDelegateCount() == 0)
        return;
    Quorv::InterfaceEventArgs args(interface);
    (this->*event).Raise(*this, args);
}

// Builds the object from its class table row and copies the row's family flags onto it. Except for
// the digital adapter, the result is not yet in mInterfaces, so the caller has to list it or
// delete it. Null means that the type has no row, that the row's creator gave nothing, or that the
// type was refused beside the last one; callers have to check for it.
OrvekInterface *OrvekHardware::CreateInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype,
                                               bool unconditional) {
    // The digital adapter is a single shared object, so it is fetched, and listed by that call,
    // instead of being created anew. It also bypasses the compatibility test below.
    if (type == ZData::InterfaceType::DigitalAdapter)
        return GetQuadrelDigitalInterface(true);
    const InterfaceClassRow *row = InterfaceClassTable::Instance().Find(type);
    OrvekInterface *interface = row ? row->mCreate(type, subtype) : nullptr;
    if (!interface)
        return nullptr;
    interface->SetLinkInterface(row->mLinkInterface);
    interface->SetHandheldLogger(row->mHandheldLogger);
    interface->SetKT410OrUX930Family(row->mKT410OrUX930Family);
    // Interfaces asked for through AddInterface by type pass true and skip the test; those found
    // by discovery pass false.
    if (unconditional)
        return interface;

    // The legacy KT410 and KT220 models work neither beside each other nor beside the Quadrel
    // family.
    const int last = mLastInterfaceType;
    // Only the last type recorded is compared, not the whole list. With KT410 as the last type, a
    // new row marked KT220, UX930 or Other is refused, while another KT410 passes.
    const bool lastIsLegacy = last == ZData::InterfaceType::KT410 || last == ZData::InterfaceType::KT220;
    bool refused = false;
    switch (row->mCompatibility) {
    case InterfaceCompatibility::KT410:
        refused = last == ZData::InterfaceType::KT220 || IsQuadrelType(mLastInterfaceType);
        break;
    case InterfaceCompatibility::KT220:
        refused = last == ZData::InterfaceType::KT410 || IsQuadrelType(mLastInterfaceType);
        break;
    case InterfaceCompatibility::UX930:
    case InterfaceCompatibility::Other:
        refused = lastIsLegacy;
        break;
    }
    if (refused) {
        qDebug().noquote() << QStringLiteral("Reject interface - current hardware type: ") + QString::number(last)
                                  + QStringLiteral(" interface being deleted: ") + QString::number(row->mCompatibility);
        // The object was built before the test and nobody else holds it yet, so it has to be
        // deleted here.
        delete interface;
        return nullptr;
    }
    return interface;
}

// Creates and lists an interface with no device behind it. AddInterface raises InterfaceAdded
// before mLastInterfaceType is updated, so a listener that reads the last type during that event
// still sees the previous one.
OrvekInterface *OrvekHardware::AddUnconnectedInterface(ZData::InterfaceType::Enum type,
                                                       ZData::InterfaceSubType::Enum subtype, bool unconditional) {
    OrvekInterface *interface = CreateInterface(type, subtype, unconditional);
    if (interface) {
        AddInterface(interface);
        if (CountsAsLastType(interface->GetInterfaceType()))
            mLastInterfaceType = interface->GetInterfaceType();
    }
    return interface;
}

// Returns false without any change for null, for the digital adapter, which
// GetQuadrelDigitalInterface lists itself, and for an interface already listed. The mutex stays
// held while the event is raised; it is recursive, so a listener on this thread can call
// GetAllSensors without blocking itself.
bool OrvekHardware::AddInterface(OrvekInterface *interface) {
    // Listed twice, an interface would be deleted twice at shutdown.
    // The idle thread's polls read and change the list under the main mutex.
    std::scoped_lock locker(mMainMutex);
    if (!interface || interface->GetInterfaceType() == ZData::InterfaceType::DigitalAdapter
        || mInterfaces.contains(interface))
        return false;
    mInterfaces.append(interface);
    RemoveInterfaceFromRemovedInterfaceList(interface);
    // The interface has to be in the list before this call and the next, since both work by
    // walking mInterfaces.
    GenerateUniqueInterfaceIDStrings();
    HandleAddedTracksterPreferredColor(interface);
    RaiseInterfaceEvent(&Quorv::IQuorv::InterfaceAdded, interface);
    return true;
}

// The compatibility test is skipped here. Once the interface is listed, a matching USB device that
// no interface holds is reset; if it is then reported again, OnDeviceReady finds this interface
// waiting without a driver and hands the device to it.
Quorv::IInterface *OrvekHardware::AddInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype) {
    OrvekInterface *interface = AddUnconnectedInterface(type, subtype, true);
    if (interface)
        RedetectUnusedOrvekUsbDevice(interface);
    return interface;
}

// Puts back an interface that was taken out earlier, together with its sensors. The cast also
// turns a null argument into the early null return, and an interface that is still listed is
// refused in the same way.
Quorv::IInterface *OrvekHardware::AddInterface(Quorv::IInterface *restored, Quorv::SensorChannelMap sensors) {
    auto *interface = dynamic_cast<OrvekInterface *>(restored);
    if (!interface || mInterfaces.contains(interface))
        return nullptr;
    mInterfaces.append(interface);
    RemoveInterfaceFromRemovedInterfaceList(interface);
    interface->OnInterfaceRestored();
    GenerateUniqueInterfaceIDStrings();
    RaiseInterfaceEvent(&Quorv::IQuorv::InterfaceAdded, interface);
    // The sensors follow after InterfaceAdded, so listeners know the interface before they hear of
    // its sensors. Each one leaves the unconnected list first; otherwise GetAllSensors would
    // return it twice, once from that list and once through its channel.
    for (auto entry = sensors.cbegin(); entry != sensors.cend(); ++entry) {
        auto *sensor = dynamic_cast<OrvekSensor *>(entry.key());
        if (!sensor)
            continue;
        mUnconnectedSensors.removeOne(sensor);
        if (interface->RestoreSensor(sensor, entry.value()) && SensorRestored.GetDelegateCount() > 0) {
            Quorv::SensorEventArgs args(sensor);
            SensorRestored.Raise(*this, args);
        }
    }
    RedetectUnusedOrvekUsbDevice(interface);
    return interface;
}

// Looks for an interface to reuse by type, then by port, then by subtype. An exact subtype match
// is returned at once; failing that, the last fitting interface of another subtype is taken, so
// the caller can get a subtype other than the one it asked for.
Quorv::IInterface *OrvekHardware::AddInterfaceIfNotExists(ZData::InterfaceType::Enum type,
                                                          ZData::InterfaceSubType::Enum subtype,
                                                          const QString &portName) {
    OrvekInterface *candidate = nullptr;
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        if (interface->GetInterfaceType() != type)
            continue;
        // An interface fits if it already uses this port or is not connected to anything. With an
        // empty port name nothing fits, so a new interface is always added.
        const bool fits = !portName.isEmpty()
                          && (portName == interface->GetSerialPortName() || !interface->IsConnectedToHardware());
        if (!fits)
            continue;
        if (interface->GetInterfaceSubType() == subtype)
            return interface;
        candidate = interface;
    }
    if (candidate)
        return candidate;
    return AddInterface(type, subtype);
}

bool OrvekHardware::RemoveInterfaceFromRemovedInterfaceList(OrvekInterface *interface) {
    return mRemovedInterfaces.removeOne(interface);
}

OrvekInterface *OrvekHardware::GetInterfaceOfType(ZData::InterfaceType::Enum type) const {
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        if (interface->GetInterfaceType() == type)
            return interface;
    }
    return nullptr;
}

// Creates the shared adapter interface on first use and keeps it in mQuadrelDigitalInterface.
// Passing true for add also lists it, at most once. It is appended directly, without an
// InterfaceAdded event or new ID strings.
QuadrelDigitalInterface *OrvekHardware::GetQuadrelDigitalInterface(bool add) {
    if (!mQuadrelDigitalInterface) {
        const InterfaceClassRow *row = InterfaceClassTable::Instance().Find(ZData::InterfaceType::DigitalAdapter);
        OrvekInterface *created =
            row ? row->mCreate(ZData::InterfaceType::DigitalAdapter, ZData::InterfaceSubType::None) : nullptr;
        // If the table's creator returns another class, the cast gives null and the object is
        // deleted. The member then stays null, so the next call tries again.
        mQuadrelDigitalInterface = dynamic_cast<QuadrelDigitalInterface *>(created);
        if (!mQuadrelDigitalInterface) {
            delete created;
            return nullptr;
        }
    }
    if (add && !mInterfaces.contains(mQuadrelDigitalInterface))
        mInterfaces.append(mQuadrelDigitalInterface);
    return mQuadrelDigitalInterface;
}

// Created at the first request and owned by the unique_ptr; it is not put into mInterfaces.
// GetAllSensors therefore adds its custom timer sensor separately.
OrvekDigitalInterface *OrvekHardware::GetOrvekDigitalInterface() {
    if (!mOrvekDigitalInterface)
        mOrvekDigitalInterface = std::make_unique<OrvekDigitalInterface>();
    return mOrvekDigitalInterface.get();
}

Quorv::IDigitalInterface *OrvekHardware::GetDigitalInterface() {
    return GetOrvekDigitalInterface();
}

// CreateInterface uses this to keep KT410 and KT220 from joining this family. Wireless types are
// covered by their range in the default branch and need no case of their own.
bool OrvekHardware::IsQuadrelType(ZData::InterfaceType::Enum type) const {
    switch (type) {
    case ZData::InterfaceType::Tethrix:
    case ZData::InterfaceType::Surgetrak:
    case ZData::InterfaceType::Trekkon:
    case ZData::InterfaceType::VYX:
    case ZData::InterfaceType::ZyronLink:
    case ZData::InterfaceType::ZyronTBS:
    case ZData::InterfaceType::UX930:
    case ZData::InterfaceType::ZyronLinkAir:
    case ZData::InterfaceType::Nimbrel2:
    case ZData::InterfaceType::OhausBalance:
    case ZData::InterfaceType::Polarimeter:
    case ZData::InterfaceType::UX640:
    case ZData::InterfaceType::ZyronQMi:
    case ZData::InterfaceType::ZyronQMi2:
        return true;
    default:
        return IsWirelessType(type);
    }
}

// Gives each interface a qualifier from its position in the list, so removing one can rename those
// after it. This has to run after each change to mInterfaces and before listeners are told, or
// they would read old names.
void OrvekHardware::GenerateUniqueInterfaceIDStrings() {
    // Interfaces of these type numbers keep the string they have and do not count towards the
    // candidates.
    static const int excluded[] = {0, 1, 2, 11, 12, 14, 15, 23};
    QVector<OrvekInterface *> red, blue, rest;
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        const int type = interface->GetInterfaceType();
        if (std::find(std::begin(excluded), std::end(excluded), type) != std::end(excluded))
            continue;
        if (IsCart(interface))
            (IsRedCart(interface) ? red : blue).append(interface);
        else
            rest.append(interface);
    }
    const int candidates = red.size() + blue.size() + rest.size();
    for (int i = 0; i < rest.size(); ++i) {
        // A, B, ... Z, then AA to AZ, BA to BZ and on, so no two interfaces share a qualifier.
        QString qualifier;
        // A lone interface gets an empty qualifier. Carts count here too: one cart and one other
        // interface make two candidates, so the other one becomes A.
        if (candidates >= 2) {
            qualifier = QChar('A' + i % 26);
            // The prefix is reduced by one before each division because the letters have no zero
            // digit. For i = 26 the last letter is A and prefix 1 puts another A before it, giving
            // AA. For i = 702 the last letter is A, prefix 27 adds an A and leaves 1, which adds
            // one more, giving AAA.
            for (int prefix = i / 26; prefix > 0; prefix = (prefix - 1) / 26)
                qualifier.prepend(QChar('A' + (prefix - 1) % 26));
        }
        OrvekInterface *interface = rest.at(i);
        // An unchanged name is skipped, so sensors raise the name event only when their
        // interface's qualifier really changes.
        if (interface->GetUniqueIDString() == qualifier)
            continue;
        interface->SetUniqueIDString(qualifier);
        for (Quorv::ISensor *sensor : interface->GetSensors()) {
            Quorv::SensorEventArgs args(sensor);
            SensorChannelIDNameChanged.Raise(*this, args);
        }
    }
    if (!red.isEmpty() || !blue.isEmpty()) {
        GenerateUniqueInterfaceIDStringsForTracksters(red);
        GenerateUniqueInterfaceIDStringsForTracksters(blue);
    }
}

// Numbers the carts of one colour from 1. All carts passed in must share a colour, because the
// first one alone selects the text.
void OrvekHardware::GenerateUniqueInterfaceIDStringsForTracksters(const QVector<OrvekInterface *> &carts) {
    if (carts.isEmpty())
        return;
    const bool red = IsRedCart(carts.first());
    // One red cart uses the key TracksterRedQualifier, two or more use TracksterRedQualifierOrd;
    // blue works alike. The cart's number then replaces the placeholder in the localised text.
    const QString key = QStringLiteral("Trackster") + (red ? "Red" : "Blue") + QStringLiteral("Qualifier")
                        + (carts.size() > 1 ? QStringLiteral("Ord") : QString());
    const QString format = ZHWResourceInfo::Instance()->GetLocalizedInterfaceName(key);
    for (int k = 0; k < carts.size(); ++k) {
        OrvekInterface *cart = carts.at(k);
        cart->SetUniqueIDString(format.arg(k + 1));
        for (Quorv::ISensor *sensor : cart->GetSensors()) {
            Quorv::SensorEventArgs args(sensor);
            SensorChannelIDNameChanged.Raise(*this, args);
        }
    }
}

// Sets measurement colours once red and blue carts are both present; with one colour only, nothing
// is changed. The new cart has to be in mInterfaces already, since the counts below include it.
void OrvekHardware::HandleAddedTracksterPreferredColor(OrvekInterface *interface) {
    if (!interface || !IsCart(interface))
        return;
    QVector<OrvekInterface *> red, blue;
    for (OrvekInterface *cart : std::as_const(mInterfaces)) {
        if (IsCart(cart))
            (IsRedCart(cart) ? red : blue).append(cart);
    }
    if (red.isEmpty() || blue.isEmpty())
        return;
    const ZColor redColor(ZData::TracksterColorRed);
    const ZColor blueColor(ZData::TracksterColorBlue);
    if (IsRedCart(interface)) {
        // A count of 1 means that the cart just added is the first of its colour, so this is when
        // the two colours come to stand side by side. The carts of the other colour are then given
        // theirs as well; for later carts only the new one is set.
        if (red.size() == 1) {
            for (OrvekInterface *cart : std::as_const(blue))
                cart->SetPreferredMeasurementColor(blueColor);
        }
        interface->SetPreferredMeasurementColor(redColor);
    } else {
        if (blue.size() == 1) {
            for (OrvekInterface *cart : std::as_const(red))
                cart->SetPreferredMeasurementColor(redColor);
        }
        interface->SetPreferredMeasurementColor(blueColor);
    }
}

// Finds a plugged-in device that suits the interface but is held by none, and has it reset. At
// most one device is reset per call; true means that one was.
bool OrvekHardware::RedetectUnusedOrvekUsbDevice(OrvekInterface *interface) {
    if (!interface)
        return false;
    // Maps interface types to USB product IDs, the reverse of InterfaceTypeOfDevice: type 9 looks
    // for product 257, type 4 for product 5. A type without an entry has nothing to look for, and
    // the method returns false.
    static const QMap<int, int> productOfType = {{3, 2},   {4, 5},   {5, 3},   {6, 6},   {7, 9},
                                                 {8, 8},   {9, 257}, {11, 10}, {13, 12}, {16, 13},
                                                 {17, 11}, {25, 15}, {26, 16}, {1024, 1024}};
    const auto found = productOfType.constFind(interface->GetInterfaceType());
    if (found == productOfType.constEnd())
        return false;
    std::vector<UsbDriver *> devices;
    UsbDriverMgrList::sInstance.GetAllDevices(devices, *found);
    for (UsbDriver *device : devices) {
        if (device->GetProductID() != *found)
            continue;
        const bool used = std::any_of(mInterfaces.cbegin(), mInterfaces.cend(),
                                      [device](OrvekInterface *other) { return other->GetUsbDriver() == device; });
        if (!used) {
            UsbDriverMgrList::sInstance.Reset(this, device);
            return true;
        }
    }
    return false;
}

// The classic scan is started whenever there is a scanner, and its outcome does not affect the
// result. For Bluetooth LE the dongle comes first; the platform's scanner is started only if there
// is no dongle or its scan fails to start.
bool OrvekHardware::StartBluetoothDiscovery() {
    if (IBTScanner *classic = IBTScanner::GetInstance())
        classic->StartScan();
    BLEDScanner *dongle = BLEDScanner::GetInstance();
    if (dongle && dongle->StartScan())
        return true;
    IBLEScanner *platform = IBLEScanner::GetInstance();
    return platform && platform->StartScan();
}

// Which of the LE scanners was started is not recorded, so all the scanners are told to stop.
void OrvekHardware::StopBluetoothDiscovery() {
    if (IBTScanner *classic = IBTScanner::GetInstance())
        classic->StopScan();
    if (IBLEScanner *platform = IBLEScanner::GetInstance())
        platform->StopScan();
    if (BLEDScanner *dongle = BLEDScanner::GetInstance())
        dongle->StopScan();
}

bool OrvekHardware::AttachToConnectedBluetoothDevices() {
    IBTScanner *classic = IBTScanner::GetInstance();
    if (!classic)
        return false;
    QVector<BTDeviceInfo> devices;
    classic->GetAvailableDevices(devices);
    bool connected = false;
    // ConnectDevice stands on the left of the || so that it is called for each device. The other
    // way round, the first success would keep the remaining devices from being tried.
    for (const BTDeviceInfo &device : std::as_const(devices))
        connected = UsbDriverMgrList::sInstance.ConnectDevice(this, device.mName) || connected;
    return connected;
}

void OrvekHardware::DetachFromConnectedBluetoothDevices() {
    UsbDriverMgrList::sInstance.ResetAndDisconnect(this, nullptr);
}

bool OrvekHardware::RequiresBluetoothDiscoveryWhenNotSampling() {
    return GetInterfaceOfType(ZData::InterfaceType::AerixHeartRate) != nullptr;
}

// The list is cleared first, so without an on-board sensor interface the caller gets it back
// empty.
void OrvekHardware::GetSoundSupportedSampleRates(QVector<int> &rates) {
    rates.clear();
    if (auto *onBoard = dynamic_cast<OnBoardSensorInterface *>(GetInterfaceOfType(ZData::InterfaceType::OnBoardSensors)))
        onBoard->GetSupportedSoundSampleRates(rates);
}

// Appends to the list without clearing it. A null interface is allowed and merely leaves out the
// USB entry; for a balance nothing is offered at all.
void OrvekHardware::GetSerialPortStrings(Quorv::IInterface *interface, QVector<Quorv::NamedConnection> &connections) {
    if (interface && interface->GetInterfaceType() == ZData::InterfaceType::OhausBalance)
        return;
    if (interface) {
        QVector<UsbDriver *> free;
        GetUnassignedUsbDrivers(free);
        // One entry stands for USB however many matching devices are free, because its name is the
        // same for all of them; hence the break.
        for (UsbDriver *driver : std::as_const(free)) {
            if (OrvekInterface::ProductIDToIfaceID(driver->GetProductID()) == interface->GetInterfaceType()) {
                Quorv::NamedConnection connection;
                connection.mName = GetConnectedViaUSBString();
                connection.mInterfaceType = interface->GetInterfaceType();
                connections.append(connection);
                break;
            }
        }
    }
    if (IBTScanner *classic = IBTScanner::GetInstance()) {
        QVector<BTDeviceInfo> devices;
        classic->GetAvailableDevices(devices);
        for (const BTDeviceInfo &device : std::as_const(devices)) {
            const int type = IfaceTypeFromBluetoothName(device.mName);
            if (type == 0)
                continue;
            Quorv::NamedConnection connection;
            connection.mName = device.mName;
            connection.mInterfaceType = type;
            connection.mWireless = device.mFlag;
            // Without a driver manager instance the device is reported as not connected.
            connection.mConnected =
                NimbrelUsbDriverMgr::sInstance && NimbrelUsbDriverMgr::sInstance->IsPortAssigned(device.mName);
            connections.append(connection);
        }
    }
    QVector<BLEDeviceInfo> devices;
    if (IBLEScanner *platform = IBLEScanner::GetInstance())
        platform->GetAvailableDevices(devices);
    if (BLEDScanner *dongle = BLEDScanner::GetInstance())
        dongle->GetAvailableDevices(devices);
    for (const BLEDeviceInfo &device : std::as_const(devices)) {
        Quorv::NamedConnection connection;
        connection.mName = device.mName;
        connection.mInterfaceType = device.mInterfaceType;
        connection.mInterfaceSubType = device.mInterfaceSubType;
        connection.mSignalStrength = device.mRSSI;
        connection.mDistance = device.mDistance;
        connection.mWireless = true;
        connection.mConnected = device.mIsConnected;
        connection.mHasLoggedData = device.mHasLoggedData;
        connections.append(connection);
    }
}

// Collects the unconnected sensors first, then those on the interfaces, then the custom timer
// sensor. The mutex is held across both lists, so a sensor moving between them is not missed or
// counted twice by this call, provided the mover holds the mutex too. GetConnectedSensors locks it
// again on the same thread, which works because it is recursive.
void OrvekHardware::GetAllSensors(OrvekSensorVector &sensors) const {
    sensors.clear();
    std::scoped_lock locker(const_cast<std::recursive_mutex &>(mMainMutex));
    for (OrvekSensor *sensor : std::as_const(mUnconnectedSensors)) {
        if (sensor)
            sensors.append(sensor);
    }
    OrvekSensorVector connected;
    GetConnectedSensors(connected);
    sensors += connected;
    // The member is read directly, not through GetOrvekDigitalInterface, so that a query does not
    // create the digital interface as a side effect.
    if (OrvekSensor *timers = mOrvekDigitalInterface ? mOrvekDigitalInterface->GetCustomTimerSensor() : nullptr)
        sensors.append(timers);
}

void OrvekHardware::GetConnectedSensors(OrvekSensorVector &sensors) const {
    sensors.clear();
    // The polling thread adds and removes interfaces under the main mutex; the GUI thread asks
    // for sensors while it does.
    std::scoped_lock locker(const_cast<std::recursive_mutex &>(mMainMutex));
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        OrvekSensorVector own;
        interface->GetConnectedSensors(own);
        // Null entries are dropped here, so callers such as GetSensorsEnabledAndOn can use each
        // pointer without testing it.
        for (OrvekSensor *sensor : std::as_const(own)) {
            if (sensor)
                sensors.append(sensor);
        }
    }
}

Quorv::SensorCollection OrvekHardware::GetConnectedSensors() const {
    OrvekSensorVector sensors;
    GetConnectedSensors(sensors);
    return Quorv::SensorCollection(sensors.cbegin(), sensors.cend());
}

Quorv::SensorCollection OrvekHardware::GetConnectedSensorsNoDigitalAdapters() const {
    OrvekSensorVector sensors;
    GetConnectedSensors(sensors);
    Quorv::SensorCollection found;
    for (OrvekSensor *sensor : std::as_const(sensors)) {
        if (!sensor->IsDigitalAdapter())
            found.append(sensor);
    }
    return found;
}

Quorv::SensorCollection OrvekHardware::GetSensorsEnabledAndOn() const {
    OrvekSensorVector sensors;
    GetConnectedSensors(sensors);
    Quorv::SensorCollection active;
    for (OrvekSensor *sensor : std::as_const(sensors)) {
        if (sensor->IsSensorActive())
            active.append(sensor);
    }
    return active;
}

Quorv::ISensor *OrvekHardware::GetSensor(const ExperimentUID &id) const {
    OrvekSensorVector sensors;
    GetAllSensors(sensors);
    for (OrvekSensor *sensor : std::as_const(sensors)) {
        if (sensor->GetEUID() == id)
            return sensor;
    }
    return nullptr;
}

Quorv::SensorCollection OrvekHardware::GetSensors() const {
    OrvekSensorVector sensors;
    GetAllSensors(sensors);
    return Quorv::SensorCollection(sensors.cbegin(), sensors.cend());
}

Quorv::ISensor *OrvekHardware::GetSensor(int sensorID) const {
    // This ID is answered from its own member without a search, so the result can be null if that
    // member is.
    if (sensorID == 33002)
        return mSensor33002;
    OrvekSensorVector sensors;
    GetAllSensors(sensors);
    for (OrvekSensor *sensor : std::as_const(sensors)) {
        if (sensor->GetID() == sensorID)
            return sensor;
    }
    return nullptr;
}

void OrvekHardware::GetAllMeasurements(OrvekMeasurementVector &measurements) const {
    measurements.clear();
    OrvekSensorVector sensors;
    GetAllSensors(sensors);
    // Null when there is no custom timer sensor. GetAllSensors hands out no null pointers, so the
    // comparison below then matches nothing and no sensor is skipped.
    const OrvekSensor *timers = mOrvekDigitalInterface ? mOrvekDigitalInterface->GetCustomTimerSensor() : nullptr;
    for (OrvekSensor *sensor : std::as_const(sensors)) {
        if (sensor == timers)
            continue;
        OrvekMeasurementVector own;
        sensor->GetMeasurements(own);
        measurements += own;
    }
}

Quorv::MeasurementCollection OrvekHardware::GetMeasurements() const {
    OrvekMeasurementVector measurements;
    GetAllMeasurements(measurements);
    return Quorv::MeasurementCollection(measurements.cbegin(), measurements.cend());
}

// Drops the listed interfaces that have lost their hardware. Those marked to be kept and the
// shared digital adapter stay; the adapter is still held by mQuadrelDigitalInterface, which would
// be left dangling if it were deleted here.
void OrvekHardware::FindAndRemoveDisconnectedInterfaces() {
    // The index moves on only when an entry is kept. After a removal the next entry slides into
    // position i and has to be looked at there.
    for (int i = 0; i < mInterfaces.size();) {
        OrvekInterface *interface = mInterfaces.at(i);
        if (!interface || interface->IsConnectedToHardware() || interface->KeepDisconnectedInterface()
            || interface == mQuadrelDigitalInterface) {
            ++i;
            continue;
        }
        mInterfaces.removeAt(i);
        GenerateUniqueInterfaceIDStrings();
        Quorv::InterfaceRemovedEventArgs args(interface, true);
        InterfaceRemoved.Raise(*this, args);
        // Deleted last, because the event arguments refer to the interface and listeners may still
        // read it.
        delete interface;
    }
}

// Discovery ------------------------------------------------------------------------------------

namespace {

// Whether a wireless sensor on its USB cable says it is linked over Bluetooth LE as well.
bool IsConnectedOverBluetooth(UsbDriver *driver) {
    OrvekBLEDriver probe;
    probe.SetUsbDriver(driver);
    BleConnectionInfo info;
    // A query that fails counts as not linked, so the device is then accepted over USB.
    const bool connected = probe.GetBleConnectionInfo(info) && info.mFirstFlag;
    // The probe only borrows the driver, and lets go of it before it is destroyed at the end of
    // this function.
    probe.SetUsbDriver(nullptr);
    return connected;
}

} // namespace

void OrvekHardware::OnDeviceAdded(UsbDriver *driver) {
    OnDeviceReady(driver);
}

// Called once the interface has its USB driver. An interface without a Bluetooth LE driver skips
// the log test and is registered with a null one.
void OrvekHardware::RegisterWithFirmwareManager(OrvekInterface *interface, UsbDriver *driver) {
    OrvekBLEDriver *bleDriver = interface->GetBLEDriver();
    if (bleDriver) {
        // A device holding a log nobody has taken yet is not offered for an upgrade this time.
        bool logging = false, hasData = false;
        int runCount = 0, size = 0;
        bleDriver->GetLogStatus(logging, hasData, runCount, size);
        // Held back while logging, or when finished runs still have data: 3 runs with data are
        // skipped, 3 runs without data are registered. OnTestConnectForLoggedData uses the same
        // condition.
        if (logging || (runCount != 0 && hasData))
            return;
    }
    OrvekFirmwareMgr::Instance()->OnDeviceAdded(driver, bleDriver);
}



// Records the type for the next compatibility test and does nothing else; the callers append the
// interface to mInterfaces themselves.
void OrvekHardware::AddDiscoveredInterface(OrvekInterface *interface) {
    if (CountsAsLastType(interface->GetInterfaceType()))
        mLastInterfaceType = interface->GetInterfaceType();
}

// Decides what becomes of a USB device. Bridges turn into serial ports, unknown devices are
// ignored, and the rest go to a waiting interface of their type or, failing that, to a new one.
// The order matters: the waiting interfaces are tried before a new one is created, or a replugged
// device would get a second interface beside its old one.
void OrvekHardware::OnDeviceReady(UsbDriver *driver) {
    if (!driver)
        return;
    if (driver->GetVendorID() == sMakerVendor && driver->GetProductID() == sUsbToSerialProduct) {
        // A serial line inside the device: it joins the serial ports and is probed like them.
        auto *bridge = new USBToSerialDriver(true);
        bridge->SetUsbDriver(driver);
        mSerialPorts.push_back(bridge);
        CheckForSerialDevices();
        return;
    }
    const int type = InterfaceTypeOfDevice(driver->GetVendorID(), driver->GetProductID());
    if (type == 0)
        return;
    // This range of types can be reached by cable and by Bluetooth LE. A device being upgraded is
    // let through without the probe; the upgrade test comes first, so no query is sent to such a
    // device.
    if (type >= 1024 && type <= 1279 && !OrvekFirmwareMgr::Instance()->IsDeviceUpgrading(driver)
        && IsConnectedOverBluetooth(driver)) {
        qDebug() << "USB connection rejected due to possibly already being connected via BLE";
        return;
    }

    OrvekInterface *waiting = nullptr;
    // The interface that is being connected right now takes the device ahead of those in the list.
    // If its type differs, the list is searched.
    if (mConnectingInterface && mConnectingInterface->GetInterfaceType() == type)
        waiting = mConnectingInterface;
    for (int i = 0; !waiting && i < mInterfaces.size(); ++i) {
        OrvekInterface *interface = mInterfaces.at(i);
        // An interface waits if it has no USB driver. For types above 1023 it must have no
        // Bluetooth LE driver either, since it could be in use over that link without a USB
        // driver.
        if (interface->GetInterfaceType() == type && !interface->GetUsbDriver()
            && (type <= 1023 || !interface->GetBLEDriver()))
            waiting = interface;
    }
    if (!waiting) {
        // A device already reached over the Bluetooth link is not taken again over plain USB.
        for (OrvekInterface *interface : std::as_const(mInterfaces)) {
            UsbDriver *held = interface->GetInterfaceType() == type ? interface->GetUsbDriver() : nullptr;
            if (held && held->GetConnectionType() == 2 && driver->GetConnectionType() == 1)
                return;
        }
    }

    if (waiting) {
        waiting->SetUsbDriver(driver);
        RegisterWithFirmwareManager(waiting, driver);
        waiting->StopSampling();
        GetOrvekDigitalInterface()->UpdateCustomTimerMeasurementValidity();
        // The question and the sensors' reconnection do not depend on anybody listening: else a
        // reattached device's sensors would stay disconnected.
        bool asked = false;
        if (OnTestConnectForLoggedData(waiting, true, asked)) {
            RaiseInterfaceEvent(&Quorv::IQuorv::InterfaceConnected, waiting);
            // A wireless interface announces its sensors itself once its link answers.
            if (!dynamic_cast<BLEInterface *>(waiting))
                SetSensorConnected(waiting, true);
        }
        return;
    }

    // Reached only when no interface is waiting for the device. An unsupported type, or one
    // CreateInterface refuses, is left without an interface.
    if (!QueryInterfaceSupported(static_cast<ZData::InterfaceType::Enum>(type)))
        return;
    OrvekInterface *interface =
        CreateInterface(static_cast<ZData::InterfaceType::Enum>(type), ZData::InterfaceSubType::None, false);
    if (!interface)
        return;
    AddDiscoveredInterface(interface);
    // The driver is set before the interface is listed and announced, so listeners to
    // InterfaceAdded can already use the device.
    interface->SetUsbDriver(driver);
    RegisterWithFirmwareManager(interface, driver);
    interface->StopSampling();
    mInterfaces.append(interface);
    GenerateUniqueInterfaceIDStrings();
    HandleAddedTracksterPreferredColor(interface);
    RaiseInterfaceEvent(&Quorv::IQuorv::InterfaceAdded, interface);
    // asked tells a real refusal apart from a device with no log to ask about. Only a refusal
    // takes the new interface out again, after InterfaceAdded has already been raised for it.
    bool asked = false;
    const bool accepted = OnTestConnectForLoggedData(interface, true, asked);
    if (asked && !accepted) {
        RemoveInterface(interface, true, false); // the user declined to connect to a logging device
        return;
    }
    RaiseInterfaceEvent(&Quorv::IQuorv::InterfaceConnected, interface);
    if (asked)
        SetSensorConnected(interface, true);
}

// Asks listeners whether to connect to a device that is logging or holds data, and returns their
// answer. With no such log, asked is false and the result is true. A null interface has no driver
// to query and leaves by that same early return, so it is not used below.
bool OrvekHardware::OnTestConnectForLoggedData(OrvekInterface *interface, bool poll, bool &asked) {
    // Only a device with a Bluetooth LE driver can hold logged data.
    OrvekBLEDriver *bleDriver = interface ? interface->GetBLEDriver() : nullptr;
    bool logging = false, hasData = false;
    int runCount = 0, size = 0;
    if (bleDriver)
        bleDriver->GetLogStatus(logging, hasData, runCount, size);
    if (!logging && !(runCount != 0 && hasData)) {
        asked = false;
        return true;
    }
    if (poll)
        interface->PollForConnections();
    Quorv::ConnectAndHarvestDataQueryEventArgs args(interface);
    // The answer is preset to connect, so with no listener, or one that leaves the arguments
    // alone, the connection goes ahead.
    args.SetConnectAndHarvest(true);
    args.SetSecondFlag(false);
    ConnectAndHarvestDataQuery.Raise(*this, args);
    asked = true;
    return args.GetConnectAndHarvest();
}

// Changes no state and only announces it, going through the channels one by one: first the
// sensor's event, then the channel's. A channel with custom timers but no sensor gets only the
// channel event, and a sensor spanning two channels is announced twice.
void OrvekHardware::SetSensorConnected(OrvekInterface *interface, bool connected) {
    if (!interface)
        return;
    for (Quorv::IInterfaceChannel *channel : interface->Channels()) {
        if (!channel->GetSensor() && !channel->HasCustomTimers())
            continue;
        if (auto *sensor = dynamic_cast<OrvekSensor *>(channel->GetSensor())) {
            Quorv::SensorEventArgs args(sensor);
            (connected ? SensorConnected : SensorDisconnected).Raise(*this, args);
        }
        Quorv::ChannelEventArgs args(channel);
        (connected ? ChannelPlugged : ChannelUnplugged).Raise(*this, args);
    }
}

// Takes the driver away from its interface and, unless that interface is to be kept, deletes its
// sensors and then the interface. A driver that no interface holds is only reported to the
// firmware manager and, if it belongs to a bridge, taken out of the port list.
void OrvekHardware::OnDeviceRemoved(UsbDriver *driver) {
    if (!driver)
        return;
    OrvekFirmwareMgr::Instance()->OnDeviceRemoved(driver, nullptr);
    // A bridge leaves the port list now and goes, its thread ended, once nobody holds it: its
    // thread reads through the USB driver that is about to go.
    std::unique_ptr<USBToSerialDriver> bridge;
    if (driver->GetProductID() == sUsbToSerialProduct) {
        for (auto it = mSerialPorts.begin(); it != mSerialPorts.end(); ++it) {
            auto *candidate = dynamic_cast<USBToSerialDriver *>(*it);
            if (candidate && candidate->GetUsbDriver() == driver) {
                bridge.reset(candidate);
                mSerialPorts.erase(it);
                break;
            }
        }
    }
    // Declared after bridge and therefore destroyed before it, on every return path: first the
    // thread is ended, then the unique_ptr deletes the bridge. By then the interface found below
    // has been cleared of its serial driver.
    struct BridgeEnd {
        std::unique_ptr<USBToSerialDriver> &mBridge;
        ~BridgeEnd() {
            if (mBridge)
                mBridge->KillThread();
        }
    } bridgeEnd{bridge};
    OrvekInterface *interface = nullptr;
    for (OrvekInterface *candidate : std::as_const(mInterfaces)) {
        // An interface behind a bridge holds the bridge as its serial driver and not the USB
        // driver itself, so both ways of holding the device are tested.
        if ((bridge && candidate->GetSerialDriver() == bridge.get()) || candidate->GetUsbDriver() == driver) {
            interface = candidate;
            break;
        }
    }
    if (!interface)
        return;
    const bool bluetooth = interface->GetBLEDriver() != nullptr;
    interface->SetSerialDriver(nullptr);
    interface->SetUsbDriver(nullptr);
    if (!bluetooth)
        RaiseInterfaceEvent(&Quorv::IQuorv::InterfaceDisconnected, interface);
    GetOrvekDigitalInterface()->UpdateCustomTimerMeasurementValidity();
    SetSensorConnected(interface, false);
    // A kept interface stays listed with its sensors but without a driver, which is the state in
    // which OnDeviceReady picks it as waiting when the device comes back.
    if (interface->KeepDisconnectedInterface())
        return;
    for (Quorv::IInterfaceChannel *channel : interface->Channels()) {
        auto *sensor = dynamic_cast<OrvekSensor *>(channel->GetSensor());
        if (!sensor)
            continue;
        // A sensor spanning several channels goes once.
        for (Quorv::IInterfaceChannel *other : interface->Channels()) {
            // The other channels are cleared before the sensor is deleted. With one sensor on
            // channels 1 and 2, channel 2 is emptied while channel 1 is handled, so the outer loop
            // finds nothing there and does not delete the sensor a second time.
            if (other != channel && other->GetSensor() == sensor)
                static_cast<OrvekInterfaceChannel *>(other)->SetSensor(nullptr);
        }
        Quorv::SensorEventArgs args(sensor);
        // Raised while the sensor still exists and is still on this channel, so listeners can look
        // at both.
        SensorRemoved.Raise(*this, args);
        static_cast<OrvekInterfaceChannel *>(channel)->SetSensor(nullptr);
        delete sensor;
    }
    mInterfaces.removeOne(interface);
    GenerateUniqueInterfaceIDStrings();
    if (!bluetooth) {
        Quorv::InterfaceRemovedEventArgs args(interface, true);
        InterfaceRemoved.Raise(*this, args);
    }
    delete interface;
}

// First checks that the interfaces on serial ports still answer, then probes the free ports for
// new devices. An interface that fails to answer loses its port but stays listed, and the port
// counts as free in the second pass of the same call.
void OrvekHardware::CheckForSerialDevices() {
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        if (!interface->GetSerialDriver() || interface->ConnectToHardware(QString()))
            continue;
        interface->SetSerialDriver(nullptr);
        RaiseInterfaceEvent(&Quorv::IQuorv::InterfaceDisconnected, interface);
        SetSensorConnected(interface, false);
        qDebug() << "Interface not responding to connection request";
    }
    for (ISerialPort *port : mSerialPorts) {
        // A port that an interface holds must not be probed, since the probe would talk over the
        // running connection.
        const bool used = std::any_of(mInterfaces.begin(), mInterfaces.end(),
                                      [port](OrvekInterface *interface) { return interface->GetSerialDriver() == port; });
        if (used)
            continue;
        const ZData::InterfaceType::Enum type = DetectOrvekSerialDevice(port);
        if (type == 0)
            continue;
        // An interface of the detected type without a port is reused before a new one is created,
        // so a device that stopped answering can get its old interface back.
        for (OrvekInterface *interface : std::as_const(mInterfaces)) {
            if (interface->GetInterfaceType() != type || interface->GetSerialDriver())
                continue;
            interface->SetSerialDriver(port);
            if (InterfaceConnected.GetDelegateCount() > 0)
                RaiseInterfaceEvent(&Quorv::IQuorv::InterfaceConnected, interface);
            SetSensorConnected(interface, true);
            qDebug() << "Attached serial device to interface";
            return; // one device per call
        }
        OrvekInterface *interface = CreateInterface(type, ZData::InterfaceSubType::None, false);
        if (!interface)
            continue;
        AddDiscoveredInterface(interface);
        interface->SetSerialDriver(port);
        mInterfaces.append(interface);
        GenerateUniqueInterfaceIDStrings();
        if (InterfaceAdded.GetDelegateCount() > 0)
            RaiseInterfaceEvent(&Quorv::IQuorv::InterfaceAdded, interface);
        if (InterfaceConnected.GetDelegateCount() > 0)
            RaiseInterfaceEvent(&Quorv::IQuorv::InterfaceConnected, interface);
        qDebug() << "Created new interface for serial device";
        return;
    }
}

// Tries the KT410 protocol first and the KT220 protocol only if that gets no connection. The
// drivers used are local and end with the call; the caller hands the port itself to the interface.
// A null port or an unknown device gives 0.
ZData::InterfaceType::Enum OrvekHardware::DetectOrvekSerialDevice(ISerialPort *port) {
    if (!port)
        return ZData::InterfaceType::Enum(0);
    KT410SerialDriver kt410(port);
    if (kt410.Connect()) {
        qDebug() << "Detected KT410 on serial port";
        return ZData::InterfaceType::KT410;
    }
    KT220Driver kt220;
    kt220.SetSerialPort(port);
    if (kt220.Connect()) {
        qDebug() << "Detected KT220 on serial port";
        return ZData::InterfaceType::KT220;
    }
    return ZData::InterfaceType::Enum(0);
}

namespace {
// The whole ID has to match, including case: vendor 0403 with product 6001 or 6015. The doubled
// backslash in the source is a single one in the string.
bool IsBalancePortID(const QString &id) {
    return id == QLatin1String("FTDIBUS\\COMPORT&VID_0403&PID_6001")
        || id == QLatin1String("FTDIBUS\\COMPORT&VID_0403&PID_6015");
}
} // namespace

// Gives a balance's port to the first unconnected balance interface, or to a new one if
// CreateInterface allows it. InterfaceAdded is raised before the port is set and
// InterfaceConnected after it, so listeners hear the two in that order.
void OrvekHardware::OnDeviceAdded(ISerialPort *port) {
    if (!port || !IsBalancePortID(port->GetHardwareID()))
        return; // other terminals wait for the next serial probe
    OrvekInterface *balance = nullptr;
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        if (interface->GetInterfaceType() == ZData::InterfaceType::OhausBalance && !interface->IsConnectedToHardware()) {
            balance = interface;
            break;
        }
    }
    if (!balance) {
        balance = CreateInterface(ZData::InterfaceType::OhausBalance, ZData::InterfaceSubType::Enum(0), false);
        if (!balance)
            return;
        mInterfaces.append(balance);
        GenerateUniqueInterfaceIDStrings();
        if (InterfaceAdded.GetDelegateCount() > 0)
            RaiseInterfaceEvent(&Quorv::IQuorv::InterfaceAdded, balance);
    }
    balance->SetSerialDriver(port);
    if (InterfaceConnected.GetDelegateCount() > 0) {
        RaiseInterfaceEvent(&Quorv::IQuorv::InterfaceConnected, balance);
        SetSensorConnected(balance, true);
    }
}

// Compares the terminals present now with the ports known from earlier calls. If COM3 and COM4 are
// known and COM4 and COM5 are present, COM3 is released and deleted, COM4 is left alone and COM5
// is created. The objects made here are deleted here once their terminal has gone.
void OrvekHardware::CheckBalancePorts() {
    const QMap<QString, QString> terminals = SerialPort::GetFtdiTerminals();
    // Gone: the interface lets go of the port before the port goes.
    for (auto it = mBalancePorts.begin(); it != mBalancePorts.end();) {
        ISerialPort *port = *it;
        if (terminals.contains(port->GetPortName())) {
            ++it;
            continue;
        }
        OnDeviceRemoved(port);
        // The port is in two lists, and both have to drop it before it is deleted;
        // CheckForSerialDevices would otherwise probe a deleted port.
        mSerialPorts.erase(std::remove(mSerialPorts.begin(), mSerialPorts.end(), port), mSerialPorts.end());
        it = mBalancePorts.erase(it);
        delete port;
    }
    for (auto it = terminals.constBegin(); it != terminals.constEnd(); ++it) {
        const bool known = std::any_of(mBalancePorts.begin(), mBalancePorts.end(),
                                       [&](ISerialPort *port) { return port->GetPortName() == it.key(); });
        if (known)
            continue;
        auto *port = new SerialPort();
        port->Identify(it.key());
        // Also listed as an ordinary serial port, so a terminal that OnDeviceAdded does not take
        // for a balance is still probed by CheckForSerialDevices.
        mSerialPorts.push_back(port);
        mBalancePorts.push_back(port);
        OnDeviceAdded(port);
    }
}

// Only detaches the port: the interface stays in the list and can be given another one, and the
// port remains for the caller to delete. The search ends at the first interface that holds it.
void OrvekHardware::OnDeviceRemoved(ISerialPort *port) {
    if (!port)
        return;
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        if (interface->GetSerialDriver() != port)
            continue;
        interface->SetSerialDriver(nullptr);
        if (InterfaceDisconnected.GetDelegateCount() > 0) {
            RaiseInterfaceEvent(&Quorv::IQuorv::InterfaceDisconnected, interface);
            SetSensorConnected(interface, false);
        }
        return;
    }
}

// Gives interfaces to the Bluetooth LE devices that are connected but not yet attached. It handles
// at most two per call: with five such devices the first two are taken and the other three are
// left for a later call.
void OrvekHardware::CheckBLEDevices() {
    QVector<BLEDeviceInfo> devices;
    if (IBLEScanner *platform = IBLEScanner::GetInstance())
        platform->GetAvailableDevices(devices);
    if (BLEDScanner *dongle = BLEDScanner::GetInstance())
        dongle->GetAvailableDevices(devices);
    int connections = 0;
    for (const BLEDeviceInfo &device : std::as_const(devices)) {
        if (connections >= 2)
            break;
        if (!device.mIsConnected || device.mIsAttached)
            continue;
        // The device name serves as the port name, so an interface already on this device or one
        // that is unconnected is reused before a new one is added.
        Quorv::IInterface *interface =
            AddInterfaceIfNotExists(static_cast<ZData::InterfaceType::Enum>(device.mInterfaceType),
                                    static_cast<ZData::InterfaceSubType::Enum>(device.mInterfaceSubType), device.mName);
        if (interface) {
            // The count goes up whatever ConnectToHardware returns, so the limit is on attempts
            // and not on successes.
            interface->ConnectToHardware(device.mName);
            ++connections;
        }
    }
}
