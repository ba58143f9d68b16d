/*
 * Tests the behaviour that the interfaces share, through a test subclass, fake sensors and fake
 * USB drivers in a started OrvekHardware. An interface builds its channels from a datasheet,
 * sensors are placed on those channels, and the tests then follow listing, deletion, presence,
 * sampling, outputs and colours. The last tests go on to the firmware manager's record of a device
 * and to connecting by address, where a call log shows the order of the driver calls. Drivers and
 * some listeners are locals of the tests, so it matters when an interface lets go of them.
 */
#include "hardware/interfaces/OrvekInterface.h"

#include "hardware/core/OrvekHardware.h"
#include "hardware/sensors/OrvekOutput.h"
#include "hardware/support/HardwareCatalogue.h"
#include "hardware/support/HardwareFakes.h"
#include "hardware/support/ModelFakes.h"

#include "base/MessageCapture.h"
#include "base/events/ZTwoArgDelegate.h"
#include "devicecomm/usb/UsbDriverMgrList.h"
#include "firmware/OrvekFirmwareDevice.h"

namespace {

constexpr auto sTrekkon = ZData::InterfaceType::Trekkon; // the fixture's interface with every kind of channel

// Collects the sensors that were announced as removed. They may be deleted by the time a test
// looks, so the pointers are good for counting and not for use.
class SensorListener : public ZEventHandlerHost {
public:
    void OnSensorRemoved(Quorv::IQuorv &, Quorv::SensorEventArgs &args) { mRemoved << args.GetSensor(); }
    QVector<Quorv::ISensor *> mRemoved;
};

class OrvekInterfaceTest : public testing::Test {
protected:
    // The seams and the catalogue are members and so exist before the layer is started here.
    void SetUp() override { OrvekHardware::Start(true); }

    CallLog mLog;
    HardwareFixtureSeams mSeams{&mLog};
    HardwareCatalogue mCatalogue;
};

TEST_F(OrvekInterfaceTest, BuildsItsChannelsFromTheDatasheet) {
    TestInterface interface(sTrekkon);
    ASSERT_TRUE(interface.mBuilt);
    EXPECT_EQ(interface.GetNameTag(), "Trekkon");
    EXPECT_TRUE(interface.IsMutuallyExclusive());
    EXPECT_TRUE(interface.HasSensorDisplayOrder());
    EXPECT_FALSE(interface.GetEUID().IsNull());

    // What the datasheet should give for one channel. An outputType of 0 stands for a channel
    // without an output device.
    struct Expected {
        int id;
        Quorv::ChannelType::Enum type;
        bool plugDetect, pluggedIn, hasIDTag, qualifier;
        QString idTag, name;
        int displayOrder;
        int outputType;
    };
    // Ports with plug detection start as unplugged, and those without it count as plugged in from
    // the start. The type text is matched with its case, so a misspelt one leaves the channel with
    // type None but does not refuse the datasheet.
    const Expected expected[] = {
        {0, Quorv::ChannelType::Quadrel, true, false, true, false, "CH1", "Port 1", 3, 0},
        {1, Quorv::ChannelType::KQAnalog, false, true, true, true, "Position", "Port 2", 0, 0},
        {2, Quorv::ChannelType::KQDigital, false, true, true, true, "?NoSuchQualifier?", "Digital", 5, 0},
        {3, Quorv::ChannelType::None, false, true, false, false, "", "Digital", 1, 0}, // "quadrel": wrong case
        {4, Quorv::ChannelType::Output, false, true, true, false, "OUT", "Output", 0, 3},
        {5, Quorv::ChannelType::Output, false, true, true, false, "PWR", "Output", 0, 5},
    };
    const OrvekInterfaceChannels &channels = interface.GetChannelList();
    // Stops the test on a wrong count, because the loop below uses the channel's index to read the
    // expected table.
    ASSERT_EQ(channels.size(), int(std::size(expected)));
    for (int i = 0; i < channels.size(); ++i) {
        SCOPED_TRACE(i);
        const Expected &e = expected[i];
        const OrvekInterfaceChannel *channel = channels.at(i);
        EXPECT_EQ(channel->GetChannelID(), e.id);
        EXPECT_EQ(channel->GetChannelType(), e.type);
        EXPECT_EQ(channel->HasPlugDetect(), e.plugDetect);
        EXPECT_EQ(channel->IsSensorPluggedIn(), e.pluggedIn);
        EXPECT_EQ(channel->HasIDTag(), e.hasIDTag);
        EXPECT_EQ(channel->IsIDTagQualifier(), e.qualifier);
        EXPECT_EQ(channel->GetIDTag(), e.idTag);
        EXPECT_EQ(channel->GetName(), e.name);
        EXPECT_EQ(channel->GetSensorDisplayOrder(), e.displayOrder);
        EXPECT_EQ(channel->GetOrvekInterface(), &interface);
        const OrvekOutput *output = channel->GetOrvekOutput();
        EXPECT_EQ(output ? int(output->GetOutputDeviceType()) : 0, e.outputType);
        if (output) {
            EXPECT_EQ(output->GetOutputName(), e.name);
            EXPECT_EQ(output->GetInterface(), &interface);
        }
    }
    EXPECT_EQ(interface.Channels().size(), 6);
}

TEST_F(OrvekInterfaceTest, RefusesDatasheetsWhoseChannelIDsAreNotPositions) {
    // Has to exist before the interface is constructed, since the message comes out while the
    // channels are being built.
    MessageCapture capture;
    TestInterface outOfOrder(ZData::InterfaceType::KT410);
    EXPECT_FALSE(outOfOrder.mBuilt);
    // A refused datasheet leaves no channels at all, not the ones read before the mismatch was
    // noticed.
    EXPECT_TRUE(outOfOrder.GetChannelList().isEmpty());
    EXPECT_EQ(capture.Texts().filter("are not 0, 1, 2").size(), 1);

    TestInterface unknown(ZData::InterfaceType::ZyronLink);
    EXPECT_FALSE(unknown.mBuilt);
    EXPECT_TRUE(unknown.GetChannelList().isEmpty());
}

// Sensors belong to the interface once they are placed. The counter is raised when a fake sensor
// is destroyed, so a double or a forgotten deletion would show in the totals.
TEST_F(OrvekInterfaceTest, ListsSensorsOnceAndDeletesThemOnce) {
    int deletions = 0;
    SensorListener listener;
    OrvekHardware::Instance()->SensorRemoved.AddDelegate(
        ZTwoArgDelegate<SensorListener, SensorListener, Quorv::IQuorv &, Quorv::SensorEventArgs &>(
            &listener, &SensorListener::OnSensorRemoved));
    {
        // Without a display order a sensor spanning two channels is listed once, at its last one.
        TestInterface plain(ZData::InterfaceType::VYX);
        // The second argument is the number of channels that the sensor spans, and it is placed on
        // as many below.
        auto *wide = new FakeSensor(10, 2, &deletions);
        auto *single = new FakeSensor(11, 1, &deletions);
        wide->mEUID = single->mEUID; // a document may repeat an EUID: sensors are told apart by object
        plain.Place(wide, {0, 1});
        plain.Place(single, {2});
        OrvekSensorVector sensors;
        plain.GetConnectedSensors(sensors);
        EXPECT_EQ(sensors, OrvekSensorVector({wide, single}));
        EXPECT_EQ(wide->GetInterface(), &plain);
        // Three channels hold two sensors, so 2 is the right number for both deletions and removal
        // events. Going by channel would give 3.
        plain.DeleteChannels();
        EXPECT_EQ(deletions, 2);
        EXPECT_EQ(listener.mRemoved.size(), 2);
    }
    {
        // With a display order the result follows the orders, skipping the gaps.
        TestInterface ordered(sTrekkon);
        auto *a = new FakeSensor(1, 1, &deletions);
        auto *b = new FakeSensor(2, 1, &deletions);
        auto *c = new FakeSensor(3, 1, &deletions);
        // The channels are filled in the order a, b, c, but their display orders are 3, 0 and 5,
        // so the list comes out as b, a, c.
        ordered.Place(a, {0}); // order 3
        ordered.Place(b, {1}); // order 0
        ordered.Place(c, {2}); // order 5
        OrvekSensorVector sensors;
        ordered.GetConnectedSensors(sensors);
        EXPECT_EQ(sensors, OrvekSensorVector({b, a, c}));
    }
    // The second interface has been destroyed at the end of its block and took its three sensors
    // along: 2 + 3 = 5.
    EXPECT_EQ(deletions, 5);
}

// A sensor is present when the interface has a device and the ports with plug detection are
// plugged in. Position 0 has detection and position 1 has none.
TEST_F(OrvekInterfaceTest, SensorPresenceFollowsHardwareAndPlugs) {
    TestInterface interface(sTrekkon);
    auto *wide = new FakeSensor(10, 2);
    interface.Place(wide, {0, 1});
    OrvekInterfaceChannel *first = interface.GetChannelList().at(0);
    OrvekInterfaceChannel *second = interface.GetChannelList().at(1);
    // This channel has no plug detection, so the missing driver is the reason for the answer.
    EXPECT_FALSE(interface.IsSensorConnected(second)); // no device
    FakeUsbDriver driver(0x0945, 3, 1);
    interface.SetUsbDriver(&driver);
    EXPECT_FALSE(interface.IsSensorConnected(first)); // plug-detect port not plugged
    first->SetSensorPluggedIn(true);
    EXPECT_TRUE(interface.IsSensorConnected(first));
    EXPECT_TRUE(first->IsSensorOrProbeConnected());
    EXPECT_TRUE(interface.IsSensorConnected(second));
    // Null and a channel of some other interface are both answered with false, so a caller need
    // not check where a channel comes from.
    EXPECT_FALSE(interface.IsSensorConnected(nullptr));
    TestInterface other(ZData::InterfaceType::VYX);
    EXPECT_FALSE(interface.IsSensorConnected(other.GetChannelList().at(0)));
    // The driver was declared after the interface and is destroyed before it, so it is detached
    // here while both still exist.
    interface.SetUsbDriver(nullptr);
}

TEST_F(OrvekInterfaceTest, MutuallyExclusiveInterfaceKeepsOneSensorOn) {
    TestInterface interface(sTrekkon);
    auto *a = new FakeSensor(1, 1);
    auto *b = new FakeSensor(2, 1);
    interface.Place(a, {0});
    interface.Place(b, {1});
    Quorv::SensorEventArgs args(b);
    // Raises the layer's event by hand, as if b had just been switched on. The interface listens
    // to the layer and turns its other sensors off in response.
    OrvekHardware::Instance()->SensorTurnedOn.Raise(*OrvekHardware::Instance(), args);
    EXPECT_FALSE(a->IsSensorTurnedOn());
    EXPECT_TRUE(b->IsSensorTurnedOn());

    // Stopping finalizes only the sensors that are on.
    EXPECT_TRUE(interface.StopSampling());
    // Sensor a was turned off by the event above, so stopping passes it by.
    EXPECT_EQ(a->mFinalized, 0);
    EXPECT_EQ(b->mFinalized, 1);
}

// Product IDs and interface types are separate numberings that overlap. For example, 5 is the
// product of type 4, while type 5 has product 3, so the two must not be mixed up.
TEST_F(OrvekInterfaceTest, ProductIDsMapBothWays) {
    struct Case {
        int productID;
        int type;
    };
    // Each row is checked in both directions, so no product and no type may occur twice in the
    // table.
    const Case cases[] = {{2, 3},   {3, 5},   {5, 4},   {6, 6},   {8, 8},   {9, 7},    {10, 11}, {11, 17}, {12, 13},
                          {13, 16}, {14, 22}, {15, 25}, {16, 26}, {32, 20}, {33, 21}, {128, 19}, {257, 9}};
    for (const Case &c : cases) {
        EXPECT_EQ(OrvekInterface::ProductIDToIfaceID(c.productID), c.type) << c.productID;
        EXPECT_EQ(OrvekInterface::IfaceIDToProductID(static_cast<ZData::InterfaceType::Enum>(c.type)), c.productID)
            << c.type;
    }
    // Numbers without a counterpart give 0 in either direction. 4 is not a product ID here
    // although it is a valid type.
    for (int productID : {0, 1, 4, 7, 256, 1024})
        EXPECT_EQ(OrvekInterface::ProductIDToIfaceID(productID), 0) << productID;
    for (int type : {0, 1, 2, 10, 12, 14, 15, 18, 23, 24, 27, 1024, 1029})
        EXPECT_EQ(OrvekInterface::IfaceIDToProductID(static_cast<ZData::InterfaceType::Enum>(type)), 0) << type;
}

TEST_F(OrvekInterfaceTest, AutoOutputsFollowSamplingUnlessRestarting) {
    TestInterface interface(sTrekkon);
    // Positions 4 and 5 are the two output channels of this interface's datasheet.
    OrvekOutput *generator = interface.GetChannelList().at(4)->GetOrvekOutput();
    OrvekOutput *power = interface.GetChannelList().at(5)->GetOrvekOutput();
    generator->SetOutputEnabledType(Quorv::OutputEnabledType::Automatic);
    power->SetOutputEnabledType(Quorv::OutputEnabledType::On);
    generator->SetResetToZeroForAuto(true);
    // Drops whatever the settings above may have sent, so that the list holds the commands of the
    // next call alone.
    interface.mSent.clear();
    interface.EnableAutoOutputs(0, 100, true); // walks to the end of the channels and stops
    EXPECT_TRUE(generator->IsOutputEnabled());
    EXPECT_EQ(generator->GetOutputVoltage(), 0.0);
    // The automatic output is switched on first and then set to zero. The other output is in the
    // range as well, but it is not automatic and gets no command.
    EXPECT_EQ(interface.mSent, QStringList({"Enabled", "Voltage"}));
    interface.EnableAutoOutputs(5, 4, false);  // last below first: nothing
    interface.EnableAutoOutputs(-1, 10, false); // negative first: nothing
    EXPECT_TRUE(generator->IsOutputEnabled());
    // Both ends of the range are included: the output at position 4 is switched off, and the one
    // at position 5 is reached but left alone.
    interface.EnableAutoOutputs(4, 5, false);
    EXPECT_FALSE(generator->IsOutputEnabled());
    EXPECT_TRUE(power->IsOutputEnabled()); // not automatic

    // An output taken off is kept for a restore or deleted; both answer whether they acted.
    Quorv::IInterfaceChannel *channel = interface.GetChannelList().at(5);
    // With true the output object is kept, so the pointer stays usable for the restore. Removal
    // switches the output off, and a second call finds nothing on the channel and answers false.
    EXPECT_TRUE(interface.RemoveOutput(channel, true));
    EXPECT_EQ(channel->GetOutput(), nullptr);
    EXPECT_FALSE(power->IsOutputEnabled());
    EXPECT_FALSE(interface.RemoveOutput(channel, true));
    EXPECT_TRUE(interface.RestoreOutput(power, channel));
    EXPECT_EQ(channel->GetOutput(), power);
    // The restored output comes back switched on, as its setting of On was kept with it.
    EXPECT_TRUE(power->IsOutputEnabled());
    TestInterface other(ZData::InterfaceType::VYX);
    // An output cannot be restored to a channel that belongs to another interface.
    EXPECT_FALSE(interface.RestoreOutput(power, other.GetChannelList().at(0)));

    EXPECT_TRUE(interface.AppendOutputChannel(static_cast<Quorv::OutputDeviceType::Enum>(5)));
    const OrvekInterfaceChannel *appended = interface.GetChannelList().last();
    // The new channel goes to the end and takes the next position as its ID, 6 after 0 to 5, so
    // IDs and positions still agree.
    EXPECT_EQ(appended->GetChannelID(), 6);
    EXPECT_TRUE(appended->IsSensorPluggedIn());
    EXPECT_EQ(appended->GetOrvekOutput()->GetInterface(), &interface);
}

TEST_F(OrvekInterfaceTest, PreferredColourGoesToVisibleMeasurements) {
    TestInterface interface(ZData::InterfaceType::VYX);
    auto *sensor = new FakeSensor(1, 1);
    // The flag decides whether the measurement gets the colour: the one made with false is
    // coloured, the one made with true is passed over.
    sensor->mMeasurements.push_back(std::make_unique<FakeMeasurement>(false));
    sensor->mMeasurements.push_back(std::make_unique<FakeMeasurement>(true));
    interface.Place(sensor, {0});
    ZColor color;
    // As long as no colour was chosen the call answers false, and the variable reads as ZColor(0).
    EXPECT_FALSE(interface.GetPreferredMeasurementColor(color));
    EXPECT_EQ(color, ZColor(0));
    // Setting the colour also passes it on to measurements of sensors that are already placed.
    interface.SetPreferredMeasurementColor(ZColor(0xffff0000u));
    EXPECT_TRUE(interface.GetPreferredMeasurementColor(color));
    EXPECT_EQ(color, ZColor(0xffff0000u));
    EXPECT_TRUE(sensor->mMeasurements[0]->mHasColor);
    EXPECT_EQ(sensor->mMeasurements[0]->mColor, ZColor(0xffff0000u));
    EXPECT_FALSE(sensor->mMeasurements[1]->mHasColor);
}

// The interface shows and asks through the firmware manager's record of its device.
TEST_F(OrvekInterfaceTest, FirmwareQueriesGoThroughTheDeviceRecord) {
    // Drops a manager left from earlier use, so that the next Instance() call starts without
    // device records. The same is done at the end, before the local driver is destroyed.
    OrvekFirmwareMgr::SetInstance(nullptr);
    FakeUsbDriver driver(0x0945, 12, 1);
    TestInterface interface(ZData::InterfaceType::VYX);
    OrvekFirmwareInfoList list;
    // Without a driver there is no record to look up: the version is empty and the other two calls
    // answer false.
    EXPECT_TRUE(interface.GetFirmwareVersion().isEmpty());
    EXPECT_FALSE(interface.GetFirmwareInfo(list));
    EXPECT_FALSE(interface.StartFirmwareUpgrade());

    // The manager has to know the driver before the interface is asked, because the interface
    // finds its record by that driver.
    ASSERT_TRUE(OrvekFirmwareMgr::Instance()->OnDeviceAdded(&driver, nullptr));
    interface.SetUsbDriver(&driver);
    EXPECT_EQ(interface.GetFirmwareVersion(), OrvekFirmwareMgr::Instance()->FindDevice(&driver)->GetFirmwareVersionString());
    EXPECT_FALSE(interface.GetFirmwareVersion().isEmpty());
    ASSERT_TRUE(interface.GetFirmwareInfo(list));
    ASSERT_EQ(list.mInfos.size(), 1);
    EXPECT_EQ(list.mInfos.first().mFirmwareId, 22);
    EXPECT_EQ(list.mInfos.first().mDeviceVersion, (OrvekFirmwareVersion{1, 2, 0, 0}));
    EXPECT_TRUE(interface.StartFirmwareUpgrade()); // state 0: continues without asking
    EXPECT_EQ(OrvekFirmwareMgr::Instance()->FindDevice(&driver)->GetState(), 3);
    // The first start moved the record from state 0 to state 3, and from there another start is
    // refused.
    EXPECT_FALSE(interface.StartFirmwareUpgrade());
    interface.SetUsbDriver(nullptr);
    OrvekFirmwareMgr::SetInstance(nullptr);
}

} // namespace

namespace {

TEST_F(OrvekInterfaceTest, ConnectingReleasesLinksAndOffersFreeDevicesByToken) {
    OrvekHardware *hardware = OrvekHardware::Instance();
    hardware->SetConnectedViaUSBString("USB");
    // Two interfaces on real USB devices and one on a Bluetooth link at port "rfcomm0".
    FakeUsbDriver usbA(0x0945, 6, 1), usbB(0x0945, 3, 1), link(0x0945, 11, 2, "rfcomm0");
    auto *first = new TestInterface(ZData::InterfaceType::VYX);
    auto *second = new TestInterface(ZData::InterfaceType::Trekkon);
    auto *linked = new TestInterface(ZData::InterfaceType::Nimbrel2, false);
    first->SetUsbDriver(&usbA);
    second->SetUsbDriver(&usbB);
    linked->SetUsbDriver(&link);
    for (OrvekInterface *interface : {static_cast<OrvekInterface *>(first), static_cast<OrvekInterface *>(second),
                                      static_cast<OrvekInterface *>(linked)})
        OrvekHardwareTestAccess::AddInterface(*hardware, interface);

    // An empty address releases this interface's own driver only, never the other USB devices
    // (whose port names are empty too).
    mLog.Clear();
    EXPECT_TRUE(first->ConnectToBluetoothHardware(QString()));
    EXPECT_EQ(first->GetUsbDriver(), nullptr);
    EXPECT_EQ(second->GetUsbDriver(), &usbB);
    EXPECT_TRUE(mLog.Entries().filter("ResetAndDisconnect").isEmpty());

    // A Bluetooth address first takes the link of another interface on that port off it.
    mLog.Clear();
    // The device held by the linked interface is reset and disconnected before the same port is
    // tried for this one. The connection itself does not succeed here, so the answer is false, and
    // each of the calls stands in the log twice.
    EXPECT_FALSE(first->ConnectToBluetoothHardware("rfcomm0"));
    EXPECT_EQ(mLog.Entries(), QStringList({"ResetAndDisconnect " + link.GetConnectionName(),
                                           "ResetAndDisconnect " + link.GetConnectionName(),
                                           "ConnectDevice rfcomm0", "ConnectDevice rfcomm0"}));
    // A failed attempt must not leave the interface marked as the one that is connecting.
    EXPECT_EQ(hardware->GetConnectingInterface(), nullptr);

    // The connected-via-USB text offers every free device of the interface's product, in order,
    // each under its opaque token.
    FakeUsbDriver freeA(0x0945, 6, 1), freeB(0x0945, 3, 1), freeC(0x0945, 6, 1);
    // Of the four devices, usbB is in use by the second interface and freeB has another product.
    // That leaves freeA and freeC, offered in the order of this list.
    FakeLibUsbDriverMgr::sDevices = {&usbB, &freeA, &freeB, &freeC};
    mLog.Clear();
    EXPECT_FALSE(first->ConnectToBluetoothHardware("USB"));
    const QStringList connects = mLog.Entries().filter("ConnectDevice");
    EXPECT_EQ(connects, QStringList({"ConnectDevice " + freeA.GetConnectionName(),
                                     "ConnectDevice " + freeA.GetConnectionName(),
                                     "ConnectDevice " + freeC.GetConnectionName(),
                                     "ConnectDevice " + freeC.GetConnectionName()}));
    // Both devices have the same vendor and product numbers, so the token is all that tells them
    // apart.
    EXPECT_NE(freeA.GetConnectionName(), freeC.GetConnectionName());
    EXPECT_TRUE(freeA.GetConnectionName().startsWith("USB:"));
    // The drivers are locals of this test while the layer still knows the interfaces, so they are
    // detached before they go out of scope.
    second->SetUsbDriver(nullptr);
    linked->SetUsbDriver(nullptr);
}

} // namespace
