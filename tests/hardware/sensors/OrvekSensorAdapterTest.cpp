/*
 * Tests how sensors behave on and as digital adapters, with the hardware layer running between
 * Start and Stop. An adapter is added to the digital interface, a second sensor is placed on one
 * of its input channels, and the tests read what changes: whether the adapter counts as
 * configured, whether it may be removed, and whether a photogate's spacing can be edited. The
 * sensors leave the layer before it stops.
 */
#include "hardware/sensors/OrvekSensor.h"

#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/support/HardwareFakes.h"

#include "base/events/ZTwoArgDelegate.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <memory>

namespace {

class AdapterEvents : public ZEventHandlerHost {
public:
    void OnUnconfigured(Quorv::IQuorv &, Quorv::SensorEventArgs &) { ++mUnconfigured; }
    // Answers yes, so that a refusal to be removed must come from the adapter's own state.
    void OnCanRemove(Quorv::IQuorv &, Quorv::SensorQueryEventArgs &args) { args.SetAnswer(true); }
    int mUnconfigured = 0;
};

// The datasheet is the same for every ID, so differences in behaviour come from the ID alone. The
// caller owns the sensor.
std::unique_ptr<OrvekSensor> Adapter(int id) {
    QDomDocument document;
    document.setContent(QStringLiteral("<Sensor ID=\"%1\"><Measurement ID=\"0\" Type=\"RawDigital\" DataSize=\"1\"/></Sensor>").arg(id));
    auto sensor = std::make_unique<OrvekSensor>();
    sensor->BuildFromDatasheet(document.documentElement());
    return sensor;
}

} // namespace

TEST(OrvekSensorAdapters, DigitalAdaptersAskTheirInterface) {
    CallLog log;
    HardwareFixtureSeams seams(&log);
    OrvekHardware::Start(true);
    OrvekHardware *hardware = OrvekHardware::Instance();
    AdapterEvents events;
    hardware->UnconfiguredAdapterAdded.AddDelegate(
        ZTwoArgDelegate<AdapterEvents, AdapterEvents, Quorv::IQuorv &, Quorv::SensorEventArgs &>(&events, &AdapterEvents::OnUnconfigured));

    auto adapter = Adapter(266);
    auto timer = Adapter(21130);
    EXPECT_TRUE(adapter->IsUnconfiguredAdapter());
    QuadrelDigitalInterface *digital = hardware->GetQuadrelDigitalInterface(false);
    ASSERT_NE(digital, nullptr);
    // The adapter has to be on the interface before its input channels can be asked for.
    ASSERT_TRUE(digital->AddAdapter(adapter.get(), 0));
    adapter->SendSensorAndMeasurementAddedEvents();
    EXPECT_EQ(events.mUnconfigured, 1);

    // A sensor on one of its inputs configures it, and keeps it from going.
    OrvekInterfaceChannel *input = digital->GetInputChannel(adapter.get(), 2);
    ASSERT_NE(input, nullptr);
    input->PlaceSensor(timer.get());
    EXPECT_FALSE(adapter->IsUnconfiguredAdapter());
    // The adapter is configured now, so sending the events again must not raise the unconfigured
    // one; the count stays at 1.
    adapter->SendSensorAndMeasurementAddedEvents();
    EXPECT_EQ(events.mUnconfigured, 1);
    EXPECT_FALSE(timer->IsUnconfiguredAdapter()); // not an adapter at all
    hardware->CanRemoveSensor.AddDelegate(ZTwoArgDelegate<AdapterEvents, AdapterEvents, Quorv::IQuorv &, Quorv::SensorQueryEventArgs &>(
        &events, &AdapterEvents::OnCanRemove));
    // The listener agrees to the removal, yet the occupied input refuses it. Once the input is
    // cleared the same question gets a yes.
    EXPECT_FALSE(adapter->CanRemoveSensor());
    input->ClearSensor();
    EXPECT_TRUE(adapter->CanRemoveSensor());

    // While a document opens, adapters wait in the layer's list.
    OrvekHardwareTestAccess::SetOpeningDocument(*hardware, true);
    // With its input cleared the adapter is unconfigured again and would raise the event. During
    // opening it goes into the list of opened adapters instead, and the count stays at 1.
    adapter->SendSensorAndMeasurementAddedEvents();
    OrvekHardwareTestAccess::SetOpeningDocument(*hardware, false);
    EXPECT_EQ(events.mUnconfigured, 1);
    EXPECT_EQ(hardware->GetOpenedAdapters(), OrvekSensorVector{adapter.get()});

    // Left to the end of the scope, both sensors would be destroyed after the layer had stopped.
    timer.reset();
    adapter.reset();
    OrvekHardware::Stop();
}

// A photogate's spacing is fixed when the adapters 266 and 2055 time the gates themselves.
TEST(OrvekSensorAdapters, PhotogateSpacingBehindATimingAdapterIsFixed) {
    CallLog log;
    HardwareFixtureSeams seams(&log);
    OrvekHardware::Start(true);
    QuadrelDigitalInterface *digital = OrvekHardware::Instance()->GetQuadrelDigitalInterface(false);
    ASSERT_NE(digital, nullptr);
    // Adapter 1128 is the counterexample: behind it the spacing stays editable.
    const struct {
        int adapterID;
        bool spacingEditable;
    } cases[] = {{266, false}, {2055, false}, {1128, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.adapterID);
        auto adapter = Adapter(c.adapterID);
        QDomDocument document;
        document.setContent(QStringLiteral(R"(<Sensor ID="21130">
            <Measurement ID="1" Type="Constant" Value="0.05" IsPhotogateSpacing="1"/>
            <Measurement ID="2" Type="Constant" Value="3"/></Sensor>)"));
        auto gate = std::make_unique<OrvekSensor>();
        gate->BuildFromDatasheet(document.documentElement());
        EXPECT_TRUE(gate->FindMeasurement(1)->IsConstantEditable()); // on no adapter
        ASSERT_TRUE(digital->AddAdapter(adapter.get(), 0));
        OrvekInterfaceChannel *input = digital->GetInputChannel(adapter.get(), 1);
        ASSERT_NE(input, nullptr);
        input->PlaceSensor(gate.get());
        // The link has two ends: PlaceSensor tells the channel about the gate, and this tells the
        // gate about its channel. The gate needs it to find out which adapter it is on.
        gate->AddInputChannel(input);
        EXPECT_EQ(gate->FindMeasurement(1)->IsConstantEditable(), c.spacingEditable);
        // Measurement 2 has no IsPhotogateSpacing mark, so the adapter makes no difference to it.
        EXPECT_TRUE(gate->FindMeasurement(2)->IsConstantEditable()); // not a spacing
        // Undoes both ends of the link and takes the adapter off. Gate and adapter are destroyed
        // at the end of each pass while the interface lives on, and the next adapter goes to the
        // same position 0.
        input->ClearSensor();
        gate->RemoveInputChannel(input);
        digital->RemoveAdapter(adapter.get());
    }
    OrvekHardware::Stop();
}
