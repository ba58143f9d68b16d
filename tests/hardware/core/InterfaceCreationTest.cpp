/*
 * Checks how the hardware layer creates, names, colours, attaches, reuses and drops interfaces,
 * with fake classes in place of real devices. The fixture starts the layer and then installs
 * FakeInterfaceClasses, whose rows make CreateInterface build TestInterface objects. Tests then
 * act as the user, the USB manager or the Bluetooth scanner, and look at the layer's interface
 * list and at the order of events in EventLog. A test that restarts the layer has to install the
 * classes and fetch the instance again. Scanner factories, interface rows and timeout scales are
 * shared by the process, so tests that change them put them back.
 */
#include "hardware/core/OrvekHardware.h"

#include "hardware/core/InterfaceClassTable.h"
#include "hardware/support/HardwareCatalogue.h"
#include "hardware/support/HardwareFakes.h"
#include "hardware/support/ModelFakes.h"

#include "base/MessageCapture.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/timers/ZTimer.h"
#include "base/timers/ZTimerElapsedEventArgs.h"
#include "devicecomm/ble/BLEDScanner.h"
#include "devicecomm/ble/IBLEScanner.h"
#include "devicecomm/ble/ZBLEScanner.h"
#include "devicecomm/usb/LibUsbDriverMgr.h"
#include "devicecomm/wireless/OrvekBLEDriver.h"
#include "support/OneSensorScanner.h"
#include "support/WirelessSensorUsbBackend.h"

namespace {

// Records the layer's interface and sensor events as text.
class EventLog : public ZEventHandlerHost {
public:
    // InterfaceConnected is left out on purpose: the discovery test first needs a layer to whose
    // InterfaceConnected nobody listens, and calls ListenToConnections() later.
    explicit EventLog(OrvekHardware *hardware) {
        using InterfaceDelegate = ZTwoArgDelegate<EventLog, EventLog, Quorv::IQuorv &, Quorv::InterfaceEventArgs &>;
        using SensorDelegate = ZTwoArgDelegate<EventLog, EventLog, Quorv::IQuorv &, Quorv::SensorEventArgs &>;
        using ChannelDelegate = ZTwoArgDelegate<EventLog, EventLog, Quorv::IQuorv &, Quorv::ChannelEventArgs &>;
        hardware->InterfaceAdded.AddDelegate(InterfaceDelegate(this, &EventLog::OnAdded));
        hardware->SensorConnected.AddDelegate(SensorDelegate(this, &EventLog::OnSensorConnected));
        hardware->SensorDisconnected.AddDelegate(SensorDelegate(this, &EventLog::OnSensorDisconnected));
        hardware->SensorChannelIDNameChanged.AddDelegate(SensorDelegate(this, &EventLog::OnNameChanged));
        hardware->ChannelPlugged.AddDelegate(ChannelDelegate(this, &EventLog::OnPlugged));
    }
    void ListenToConnections(OrvekHardware *hardware) {
        hardware->InterfaceConnected.AddDelegate(
            ZTwoArgDelegate<EventLog, EventLog, Quorv::IQuorv &, Quorv::InterfaceEventArgs &>(this, &EventLog::OnConnected));
    }
    void OnAdded(Quorv::IQuorv &, Quorv::InterfaceEventArgs &args) { Add("added", args.GetInterface()); }
    void OnConnected(Quorv::IQuorv &, Quorv::InterfaceEventArgs &args) { Add("connected", args.GetInterface()); }
    void OnSensorConnected(Quorv::IQuorv &, Quorv::SensorEventArgs &) { mEntries << "sensor connected"; }
    void OnSensorDisconnected(Quorv::IQuorv &, Quorv::SensorEventArgs &) { mEntries << "sensor disconnected"; }
    void OnNameChanged(Quorv::IQuorv &, Quorv::SensorEventArgs &) { mEntries << "sensor renamed"; }
    void OnPlugged(Quorv::IQuorv &, Quorv::ChannelEventArgs &) { mEntries << "plugged"; }
    // Writes the event and the type number as one entry, so type 5 being added reads "added 5" and
    // whole sequences can be compared as string lists.
    void Add(const char *what, Quorv::IInterface *interface) {
        mEntries << QString("%1 %2").arg(what).arg(interface->GetInterfaceType());
    }
    QStringList mEntries;
};

// Registers fake interface classes for the test's lifetime: every type listed here builds a
// TestInterface with the row's compatibility class. The layer's start adds its own rows over
// some of these types, so each start is followed by Install().
class FakeInterfaceClasses {
public:
    // May be called again after each start. Clearing mFirsts keeps the destructor's list down to
    // the rows of the latest call. Type 14 is left without a row, which the creation test relies
    // on.
    void Install() {
        mFirsts.clear();
        Add(3, 8, InterfaceCompatibility::Other, true);
        Add(9, 9, InterfaceCompatibility::KT410);
        Add(10, 10, InterfaceCompatibility::KT220);
        Add(13, 13, InterfaceCompatibility::UX930);
        Add(23, 23, InterfaceCompatibility::Other);
        Add(1024, 1279, InterfaceCompatibility::Other);
    }
    // Rows are taken out by their first type, since the table outlives the test.
    ~FakeInterfaceClasses() {
        for (int first : mFirsts)
            InterfaceClassTable::Instance().RemoveRow(first);
    }
    void Add(int first, int last, InterfaceCompatibility::Enum compatibility, bool link = false) {
        InterfaceClassRow row;
        row.mFirstType = first;
        row.mLastType = last;
        row.mCompatibility = compatibility;
        row.mLinkInterface = link;
        // The subtype has to be copied to the interface by hand, because the cart test depends on
        // it for the colour.
        row.mCreate = [](ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype) {
            auto *interface = new TestInterface(type, false);
            interface->SetInterfaceSubType(subtype);
            return interface;
        };
        // Rows already covering part of the range, from the layer's start or from an earlier
        // Install(), have to go before the new one is added.
        for (int type = first; type <= last; ++type) // one row serves the whole range
            InterfaceClassTable::Instance().RemoveRow(type);
        InterfaceClassTable::Instance().AddRow(row);
        mFirsts << first;
    }
    QVector<int> mFirsts;
};

class InterfaceCreationTest : public testing::Test {
protected:
    void SetUp() override {
        OrvekHardware::Start(true);
        mClasses.Install();
        mHardware = OrvekHardware::Instance();
    }
    ZData::InterfaceType::Enum Type(int type) { return static_cast<ZData::InterfaceType::Enum>(type); }

    // Declared before mSeams, which is given its address. Members are destroyed in reverse, so the
    // class rows go first and the log last.
    CallLog mLog;
    HardwareFixtureSeams mSeams{&mLog};
    HardwareCatalogue mCatalogue;
    FakeInterfaceClasses mClasses;
    OrvekHardware *mHardware = nullptr;
};

// The last argument of CreateInterface marks a choice made by the user. With false, the new type
// is weighed against the hardware already in the layer and may be refused with a message; with
// true, that check is passed over, though a type without a row still gives null.
TEST_F(InterfaceCreationTest, CreatesByTypeAndRefusesLegacyMixes) {
    EXPECT_EQ(mHardware->CreateInterface(Type(14), ZData::InterfaceSubType::None, true), nullptr); // no row
    // CreateInterface does not put the result in the layer, so the caller owns it.
    // AddUnconnectedInterface, used below, leaves it with the layer instead.
    std::unique_ptr<OrvekInterface> link(mHardware->CreateInterface(Type(3), ZData::InterfaceSubType::None, false));
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->IsLinkInterface());

    struct Case {
        // The type already present in the layer, where 0 stands for an empty layer, followed by
        // the type being asked for.
        int last, type;
        bool created;
        QString message;
    };
    // The message gives the present interface by type but the refused one by compatibility class:
    // type 10 shows as 1, 9 as 2, 13 as 3 and 5 as 0. The rule differs between classes: next to
    // type 5, type 13 is accepted while 9 is refused, and next to type 9, type 13 is refused too.
    const Case cases[] = {
        {9, 10, false, "Reject interface - current hardware type: 9 interface being deleted: 1"},
        {10, 9, false, "Reject interface - current hardware type: 10 interface being deleted: 2"},
        {5, 9, false, "Reject interface - current hardware type: 5 interface being deleted: 2"},
        {1024, 10, false, "Reject interface - current hardware type: 1024 interface being deleted: 1"},
        {9, 13, false, "Reject interface - current hardware type: 9 interface being deleted: 3"},
        {10, 5, false, "Reject interface - current hardware type: 10 interface being deleted: 0"},
        {9, 9, true, ""},
        {5, 13, true, ""},
        {0, 10, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.last << " then " << c.type);
        // Each case needs a layer without the interfaces of the case before, so it is restarted,
        // the fake rows are laid over its own again and the instance is fetched anew.
        OrvekHardware::Stop();
        OrvekHardware::Start(true);
        mClasses.Install();
        mHardware = OrvekHardware::Instance();
        if (c.last)
            mHardware->AddUnconnectedInterface(Type(c.last), ZData::InterfaceSubType::None, true);
        // Created after the present interface was added, so it sees just the messages of the
        // creation being tested.
        MessageCapture capture;
        std::unique_ptr<OrvekInterface> created(mHardware->CreateInterface(Type(c.type), ZData::InterfaceSubType::None, false));
        EXPECT_EQ(created != nullptr, c.created);
        if (!c.message.isEmpty()) {
            // Exactly one message may match, so a refusal reported twice fails as well.
            EXPECT_EQ(capture.Texts().filter(c.message).size(), 1) << capture.Texts().join('\n').toStdString();
        }
        // The user's own choice is unconditional.
        std::unique_ptr<OrvekInterface> chosen(mHardware->CreateInterface(Type(c.type), ZData::InterfaceSubType::None, true));
        EXPECT_TRUE(chosen);
    }
}

// A single interface has no name to show. The second one gives letters to both, in the order they
// were added, and the first is renamed after the fact.
TEST_F(InterfaceCreationTest, AddsOnceAndNamesInterfacesApart) {
    EventLog events(mHardware);
    // Once added, the interface belongs to the layer, so nothing here deletes it.
    auto *first = new TestInterface(Type(5), false);
    EXPECT_TRUE(mHardware->AddInterface(first));
    EXPECT_FALSE(mHardware->AddInterface(first)); // listed twice it would be deleted twice
    EXPECT_FALSE(mHardware->AddInterface(static_cast<OrvekInterface *>(nullptr)));
    EXPECT_EQ(first->GetUniqueIDString(), "");
    auto *sensor = new FakeSensor(7, 1);
    auto *second = new TestInterface(Type(6));
    // The sensor is in place before the interface is added, so that naming the interface has a
    // sensor to rename. The rename is expected ahead of the "added" event.
    second->Place(sensor, {0});
    events.mEntries.clear();
    EXPECT_TRUE(mHardware->AddInterface(second));
    EXPECT_EQ(first->GetUniqueIDString(), "A");
    EXPECT_EQ(second->GetUniqueIDString(), "B");
    EXPECT_EQ(events.mEntries, QStringList({"sensor renamed", "added 6"}));

    // Letters run on after Z: AA to AZ, then BA.
    for (int i = 2; i < 53; ++i)
        mHardware->AddInterface(new TestInterface(Type(7), false));
    // There are 53 interfaces now, at positions 0 to 52. Position 25 is the last single letter, 26
    // to 51 make up the 26 names starting with A, and 52 starts the names with B.
    const Quorv::InterfaceCollection interfaces = mHardware->GetInterfaces();
    EXPECT_EQ(static_cast<OrvekInterface *>(interfaces.at(25))->GetUniqueIDString(), "Z");
    EXPECT_EQ(static_cast<OrvekInterface *>(interfaces.at(26))->GetUniqueIDString(), "AA");
    EXPECT_EQ(static_cast<OrvekInterface *>(interfaces.at(51))->GetUniqueIDString(), "AZ");
    EXPECT_EQ(static_cast<OrvekInterface *>(interfaces.at(52))->GetUniqueIDString(), "BA");
}

TEST_F(InterfaceCreationTest, CartsGetColourQualifiersAndColours) {
    // Type 1029 falls in the 1024 to 1279 row, which builds a TestInterface, so the cast is valid.
    // The subtype carries the cart's colour.
    const auto cart = [this](ZData::InterfaceSubType::Enum colour) {
        return static_cast<TestInterface *>(mHardware->AddUnconnectedInterface(Type(1029), colour, true));
    };
    TestInterface *red1 = cart(ZData::InterfaceSubType::RedTrackster);
    ZColor colour;
    EXPECT_FALSE(red1->GetPreferredMeasurementColor(colour)); // carts of one colour only: none set
    TestInterface *red2 = cart(ZData::InterfaceSubType::RedTrackster);
    EXPECT_FALSE(red2->GetPreferredMeasurementColor(colour));
    TestInterface *blue = cart(ZData::InterfaceSubType::BlueTrackster);
    // The blue cart's arrival also changes the red one added earlier: a colour is set once the
    // carts differ, and for all of them, not just the newcomer.
    EXPECT_TRUE(red1->GetPreferredMeasurementColor(colour));
    // The value has alpha first, so this is opaque red and the one below opaque blue.
    EXPECT_EQ(colour, ZColor(0xffff0000u));
    EXPECT_TRUE(blue->GetPreferredMeasurementColor(colour));
    EXPECT_EQ(colour, ZColor(0xff0000ffu));
    // There are two red carts, so red uses the key ending in Ord, while the single blue cart gets
    // the plain one.
    EXPECT_EQ(red1->GetUniqueIDString(), "TracksterRedQualifierOrd"); // no text for the key: the key
    EXPECT_EQ(blue->GetUniqueIDString(), "TracksterBlueQualifier");
}

TEST_F(InterfaceCreationTest, BluetoothNamesGiveInterfaceTypes) {
    struct Case {
        QString name;
        int type;
    };
    // The names show that the model word is found in upper or lower case and with other text
    // around it, as in "my nimbrel link 2". A name that matches nothing gives 0.
    const Case cases[] = {{"my nimbrel link 2", 17}, {"ZYRONLINK-7", 16}, {"UX640 Spectrometer", 20},
                          {"Thermox 12", 1025},       {"Polarimeter", 21}, {"headset", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(IfaceTypeFromBluetoothName(c.name), c.type) << c.name.toStdString();
}

TEST_F(InterfaceCreationTest, OnBoardSensorInterfaceIsAddedOnceWhenSupported) {
    ZTimerElapsedEventArgs args(0);
    // The test raises the timer's event by hand, so no real time has to pass.
    ZTimer *timer = OrvekHardwareTestAccess::OnBoardTimer(*mHardware);
    ASSERT_NE(timer, nullptr);
    timer->Elapsed.Raise(*timer, args); // not supported unless a subscriber says so
    EXPECT_EQ(mHardware->GetInterfaceOfType(ZData::InterfaceType::OnBoardSensors), nullptr);

    class Supporter : public ZEventHandlerHost {
    public:
        // The layer asks through this event, and the answer stays "not supported" unless a handler
        // sets it.
        void OnQuery(Quorv::IQuorv &, Quorv::InterfaceSupportQueryEventArgs &args) { args.SetSupported(true); }
    } supporter;
    mHardware->InterfaceSupportQuery.AddDelegate(
        ZTwoArgDelegate<Supporter, Supporter, Quorv::IQuorv &, Quorv::InterfaceSupportQueryEventArgs &>(
            &supporter, &Supporter::OnQuery));
    // The first tick with a supporter adds the interface, and the second has to find it there and
    // add nothing.
    timer->Elapsed.Raise(*timer, args);
    timer->Elapsed.Raise(*timer, args);
    EXPECT_EQ(mHardware->GetInterfaces().size(), 1);
    EXPECT_NE(mHardware->GetInterfaceOfType(ZData::InterfaceType::OnBoardSensors), nullptr);
}

// Follows a USB device through arrival, departure and return. An unknown device creates nothing, a
// known one creates an interface or goes to one that is waiting for it, and the recorded events
// tell the two apart.
TEST_F(InterfaceCreationTest, DiscoveryCreatesAnnouncesAndReattaches) {
    EventLog events(mHardware);
    // The two unwanted drivers differ from the good one in one number each, the product or the
    // vendor, so both have to match. Vendor 0x0945 with product 3 stands for interface type 5.
    FakeUsbDriver trekkon(0x0945, 3, 1), unknownProduct(0x0945, 4, 1), foreign(0x1234, 3, 1);
    mHardware->OnDeviceAdded(&unknownProduct);
    mHardware->OnDeviceAdded(&foreign);
    EXPECT_TRUE(mHardware->GetInterfaces().isEmpty());

    mHardware->OnDeviceAdded(&trekkon);
    ASSERT_EQ(mHardware->GetInterfaces().size(), 1);
    auto *interface = static_cast<TestInterface *>(mHardware->GetInterfaces().first());
    EXPECT_EQ(interface->GetInterfaceType(), 5);
    EXPECT_EQ(interface->GetUsbDriver(), &trekkon);
    EXPECT_EQ(events.mEntries, QStringList({"added 5"}));
    EXPECT_TRUE(OrvekFirmwareMgr::Instance()->IsDeviceRegistered(&trekkon));

    // The device leaves: the interface keeps neither its device nor itself (it does not keep
    // itself while disconnected), and the firmware manager forgets it.
    mHardware->OnDeviceRemoved(&trekkon);
    EXPECT_TRUE(mHardware->GetInterfaces().isEmpty());
    EXPECT_FALSE(OrvekFirmwareMgr::Instance()->IsDeviceRegistered(&trekkon));

    // An interface waiting for its device (opened from a document) gets it back, and its sensors
    // are connected again even when nobody listens to InterfaceConnected.
    auto *waiting = new TestInterface(Type(6));
    auto *sensor = new FakeSensor(7, 1);
    waiting->Place(sensor, {1});
    mHardware->AddInterface(waiting);
    // Drops the "added 6" entry, so that what follows comes from the device alone.
    events.mEntries.clear();
    FakeUsbDriver vyx(0x0945, 6, 1);
    mHardware->OnDeviceAdded(&vyx);
    EXPECT_EQ(mHardware->GetInterfaces().size(), 1);
    EXPECT_EQ(waiting->GetUsbDriver(), &vyx);
    // There is no "added" entry, because the waiting interface was used again and no second one
    // was made.
    EXPECT_EQ(events.mEntries, QStringList({"sensor connected", "plugged"}));

    events.ListenToConnections(mHardware);
    events.mEntries.clear();
    // Puts the interface back to waiting without going through OnDeviceRemoved, which would take
    // it out of the layer.
    waiting->SetUsbDriver(nullptr);
    mHardware->OnDeviceAdded(&vyx);
    // With a listener present, the interface is reported before its sensors.
    EXPECT_EQ(events.mEntries, QStringList({"connected 6", "sensor connected", "plugged"}));
    // The driver is local to this test while the interface stays in the layer, so the pointer is
    // cleared before the driver goes.
    waiting->SetUsbDriver(nullptr);
}

TEST_F(InterfaceCreationTest, ReusesFittingInterfacesAndDropsDeviceLessOnes) {
    auto *plugged = static_cast<TestInterface *>(mHardware->AddUnconnectedInterface(Type(1030), ZData::InterfaceSubType::None, true));
    FakeUsbDriver driver(0x0945, 1030, 1);
    // An interface that has its device is taken and does not fit a request for the same type.
    plugged->SetUsbDriver(&driver);
    // An empty port name never fits: a new interface is added.
    Quorv::IInterface *fresh = mHardware->AddInterfaceIfNotExists(Type(1030), ZData::InterfaceSubType::None, QString());
    EXPECT_NE(fresh, plugged);
    // A named port fits an interface without a device.
    EXPECT_EQ(mHardware->AddInterfaceIfNotExists(Type(1030), ZData::InterfaceSubType::None, "rfcomm0"), fresh);
    EXPECT_EQ(mHardware->GetInterfaces().size(), 2);

    // Two adjacent interfaces without device both go; the one with its device stays.
    mHardware->AddUnconnectedInterface(Type(1031), ZData::InterfaceSubType::None, true);
    mHardware->FindAndRemoveDisconnectedInterfaces();
    EXPECT_EQ(mHardware->GetInterfaces(), Quorv::InterfaceCollection({plugged}));
    // The fake driver ends with this test, before the interface that points to it.
    plugged->SetUsbDriver(nullptr);
}

// A Bluetooth LE scanner that lists what the test gives it.
class ListScanner : public BLEDScanner {
public:
    bool StartScan() override { return true; }
    bool StopScan() override { return true; }
    void Sleep() override {}
    void Resume() override {}
    void Reset() override {}
    // Appends to the caller's list and leaves what is already there.
    void GetAvailableDevices(QVector<BLEDeviceInfo> &devices) override { devices += sDevices; }
    // Static because the factory creates the scanner and the test never holds the object itself.
    static inline QVector<BLEDeviceInfo> sDevices;
};

TEST_F(InterfaceCreationTest, ConnectsAtMostTwoBluetoothDevicesPerPoll) {
    // The present scanner is freed first, so that the next use goes through the new factory.
    BLEDScanner::FreeInstance();
    BLEDScanner::SetFactory([]() -> BLEDScanner * { return new ListScanner; });
    for (int i = 0; i < 5; ++i) {
        BLEDeviceInfo device;
        device.mName = QString("sensor %1").arg(i);
        device.mInterfaceType = 1030 + i;
        device.mIsConnected = true;
        ListScanner::sDevices << device;
    }
    // Type 1031 has to be passed over, which also shows that a skipped device does not use up one
    // of the two places.
    ListScanner::sDevices[1].mIsAttached = true; // owned by a driver already
    // Of the types 1030 to 1034, the poll takes 1030, skips the attached 1031, takes 1032 and then
    // stops, leaving 1033 and 1034 for later.
    mHardware->CheckBLEDevices();
    EXPECT_EQ(mHardware->GetInterfaces().size(), 2);
    EXPECT_NE(mHardware->GetInterfaceOfType(Type(1030)), nullptr);
    EXPECT_NE(mHardware->GetInterfaceOfType(Type(1032)), nullptr);
    // The static list and the factory would carry over to other tests, so both are reset.
    ListScanner::sDevices.clear();
    BLEDScanner::FreeInstance();
    BLEDScanner::SetFactory(nullptr);
}

} // namespace

namespace {

// A wireless sensor on its USB cable, as the USB manager hands it to discovery.
class WirelessOnUsb {
public:
    // Members are built in the order declared, so the backend gets a finished simulator and mUsb
    // gets the addresses of the record and the backend. The record is filled in afterwards, in the
    // body, and the key passed to Open is the one stored in it.
    explicit WirelessOnUsb(int product)
        : mBackend(&mSensor, product) {
        mRecord.key = 7;
        mRecord.handle = mBackend.Open(7);
        mRecord.vendorId = 0x0945;
        mRecord.productId = product;
    }
    // Closes the handle while the backend still exists. The exchange leaves the record's handle
    // null by the time mUsb is destroyed.
    ~WirelessOnUsb() { mBackend.Close(std::exchange(mRecord.handle, nullptr)); }
    WirelessSensorSimulator mSensor;
    WirelessSensorUsbBackend mBackend;
    UsbDeviceRecord mRecord;
    LibUsbDriver mUsb{&mRecord, &mBackend};
    UsbDriver *mDriver = &mUsb;
};

// A wireless interface with its Bluetooth LE driver.
class WirelessTestInterface : public TestInterface {
public:
    explicit WirelessTestInterface(ZData::InterfaceType::Enum type) : TestInterface(type, false) {}
    // The driver is shared through a static pointer because the layer creates these objects
    // through the row's function, out of the test's hands.
    OrvekBLEDriver *GetBLEDriver() const override { return sDriver; }
    // Polling is just counted, so a test can tell whether the layer polled the interface while
    // connecting it.
    void PollForConnections() override { ++mPolls; }
    static inline OrvekBLEDriver *sDriver = nullptr;
    int mPolls = 0;
};

class HarvestAnswer : public ZEventHandlerHost {
public:
    explicit HarvestAnswer(OrvekHardware *hardware) {
        hardware->ConnectAndHarvestDataQuery.AddDelegate(
            ZTwoArgDelegate<HarvestAnswer, HarvestAnswer, Quorv::IQuorv &, Quorv::ConnectAndHarvestDataQueryEventArgs &>(
                this, &HarvestAnswer::OnQuery));
    }
    // Stands in for the user: notes that the question was asked, checks the values it arrives with
    // and replies with mAnswer.
    void OnQuery(Quorv::IQuorv &, Quorv::ConnectAndHarvestDataQueryEventArgs &args) {
        ++mAsked;
        EXPECT_TRUE(args.GetConnectAndHarvest()); // preset
        EXPECT_FALSE(args.GetSecondFlag());
        args.SetConnectAndHarvest(mAnswer);
    }
    bool mAnswer = true;
    int mAsked = 0;
};

TEST_F(InterfaceCreationTest, WirelessSensorOnUsbLinkedOverBluetoothIsRejected) {
    // The scale applies to all drivers of this class, so it is set back to 1.0 at the end.
    OrvekBLEDriver::SetTimeoutScale(0.2);
    {
        // The block ends the linked device and its message capture before the plain one is built,
        // so the second half cannot pick up the first rejection message.
        WirelessOnUsb linked(1030);
        linked.mSensor.mLinkInfo = QByteArray::fromHex("0100000014143000ff01"); // linked over the air too
        ASSERT_NE(linked.mDriver, nullptr);
        MessageCapture capture;
        mHardware->OnDeviceAdded(linked.mDriver);
        EXPECT_EQ(capture.Texts().filter("USB connection rejected due to possibly already being connected via BLE").size(), 1);
        EXPECT_TRUE(mHardware->GetInterfaces().isEmpty());
    }
    WirelessOnUsb plain(1030);
    // This reply differs from the linked one in its first byte alone, 00 in place of 01, so that
    // byte decides between the two outcomes.
    plain.mSensor.mLinkInfo = QByteArray::fromHex("0000000014143000ff01");
    MessageCapture capture;
    mHardware->OnDeviceAdded(plain.mDriver);
    EXPECT_TRUE(capture.Texts().filter("USB connection rejected").isEmpty());
    ASSERT_EQ(mHardware->GetInterfaces().size(), 1);
    EXPECT_EQ(mHardware->GetInterfaces().first()->GetInterfaceType(), 1030);
    // The interface holds this driver, which is about to be destroyed, so the layer has to let it
    // go first.
    mHardware->OnDeviceRemoved(plain.mDriver);
    OrvekBLEDriver::SetTimeoutScale(1.0);
}

// A device holding logged data: the user is asked before it connects, and it is not offered for a
// firmware upgrade; one with nothing logged connects without a question and registers.
TEST_F(InterfaceCreationTest, LoggedDataIsAskedAboutAndKeepsTheDeviceFromUpgrades) {
    OrvekBLEDriver::SetTimeoutScale(0.2);
    WirelessOnUsb device(1040);
    device.mSensor.mLinkInfo = QByteArray::fromHex("0000000014143000ff01"); // not linked over the air
    // A second simulator plays the Bluetooth side. The log status and the stored record are set on
    // this one, while the USB side supplies the device being added.
    WirelessSensorSimulator air;
    PrismTest::InstallOneSensorScanner(&air);
    OrvekBLEDriver ble;
    ASSERT_TRUE(ble.Connect(air.mName));
    // Set before any device is added, because interfaces of type 1040 hand this driver to the
    // layer when asked for it.
    WirelessTestInterface::sDriver = &ble;
    // Type 1040 builds a wireless interface (the wireless range's row goes meanwhile).
    InterfaceClassTable::Instance().RemoveRow(1024);
    InterfaceClassRow row;
    row.mFirstType = row.mLastType = 1040;
    row.mCreate = [](ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum) -> OrvekInterface * {
        return new WirelessTestInterface(type);
    };
    InterfaceClassTable::Instance().AddRow(row);
    HarvestAnswer answer(mHardware);
    const quint8 flagged = 1;

    struct Case {
        const char *status; // the log-status reply
        bool flagged;       // NVR record 31
        bool asked, answer, registered;
    };
    // Runs and the flag count together: the flag without runs, or runs without the flag, raise no
    // question. Logging in progress is enough alone, as the last case is asked without the flag.
    // Accepting keeps the interface but leaves the device unregistered, and declining keeps
    // neither.
    const Case cases[] = {
        {"00000000", true, false, true, true},  // nothing logged
        {"00100000", false, false, true, true}, // runs, but none flagged as data
        {"00100000", true, true, true, false},  // logged data: asked, accepted
        {"01000000", false, true, false, false}, // logging now: asked, declined
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        air.mLogStatus = QByteArray::fromHex(c.status);
        // The simulator lives through all the cases, so the record written for one has to be
        // deleted for the next that expects none.
        if (c.flagged)
            ASSERT_TRUE(ble.WriteNVR(31, &flagged, 1));
        else
            ASSERT_TRUE(ble.DeleteNVR(31));
        answer.mAnswer = c.answer;
        answer.mAsked = 0;
        mHardware->OnDeviceAdded(device.mDriver);
        EXPECT_EQ(answer.mAsked, c.asked ? 1 : 0);
        EXPECT_EQ(OrvekFirmwareMgr::Instance()->IsDeviceRegistered(device.mDriver), c.registered);
        // The interface stays if there was nothing to ask or if the user agreed, so the last case
        // alone ends with an empty layer.
        const bool kept = !c.asked || c.answer;
        ASSERT_EQ(mHardware->GetInterfaces().size(), kept ? 1 : 0);
        if (kept) {
            auto *interface = static_cast<WirelessTestInterface *>(mHardware->GetInterfaces().first());
            // One poll is expected in the accepted case and none where no question was asked.
            EXPECT_EQ(interface->mPolls, c.asked ? 1 : 0);
            // Starts as true so that the call has to write false itself when there is nothing to
            // ask about.
            bool asked = true;
            EXPECT_EQ(mHardware->OnTestConnectForLoggedData(interface, false, asked), c.answer);
            EXPECT_EQ(asked, c.asked);
            // Empties the layer, so that the next case adds an interface and does not find this
            // one waiting.
            mHardware->RemoveInterface(interface, true, false);
        }
        // The same driver is used in all four cases. Without this, the registration from the
        // second case would still stand in the third, which expects none.
        OrvekFirmwareMgr::Instance()->OnDeviceRemoved(device.mDriver, nullptr);
    }
    InterfaceClassTable::Instance().RemoveRow(1040);
    // Brings back the 1024 to 1279 row that was removed above to make room for type 1040.
    mClasses.Install();
    // The driver is local to this test, so the static pointer must not outlive it.
    WirelessTestInterface::sDriver = nullptr;
    ble.SetEventHandler(nullptr);
    // The scanner was set up on the local simulator, so it is freed before that goes, and the
    // factory is then cleared for later tests.
    IBLEScanner::FreeInstance();
    IBLEScanner::SetFactory(nullptr);
    OrvekBLEDriver::SetTimeoutScale(1.0);
}

} // namespace
