#include "hardware/sensors/OrvekSensor.h"

#include "hardware/core/InterfaceClassTable.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/support/HardwareFakes.h"

#include "base/events/ZTwoArgDelegate.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <array>
#include <memory>

namespace {

// The digital-adapter interface with four input channels for whichever adapter asks, and a
// removal answer a test sets.
class FakeDigitalInterface : public QuadrelDigitalInterface {
public:
    FakeDigitalInterface() {
        for (auto &input : mInputs)
            input = std::make_unique<OrvekInterfaceChannel>(this);
    }
    OrvekSensor *GetDigitalAdapterForSensor(Quorv::IInterfaceChannel *, int &) override { return nullptr; }
    OrvekSensor *GetAdapterAtChannel(int, int &) override { return nullptr; }
    OrvekInterfaceChannel *GetInputChannel(OrvekSensor *, int input) override {
        return input >= 0 && input < 4 ? mInputs[size_t(input)].get() : nullptr;
    }
    bool CanRemoveAdapter(OrvekSensor *) override { return mRemovable; }
    OrvekSensor *AddSensor(Quorv::IInterfaceChannel *, int, bool) override { return nullptr; }
    bool RemoveSensor(Quorv::IInterfaceChannel *, bool, bool, Quorv::IInterfaceChannel *) override { return false; }
    bool RemoveSensor(Quorv::IInterfaceChannel *, Quorv::ISensor *, bool) override { return false; }
    bool RestoreSensor(OrvekSensor *, const Quorv::InterfaceChannelCollection &) override { return false; }
    bool Open(QDomElement &) override { return false; }
    bool Save(QDomElement &) override { return false; }
    bool RemoveSensorAndClearAllChannels(Quorv::IInterfaceChannel *, bool) override { return false; }

    std::array<std::unique_ptr<OrvekInterfaceChannel>, 4> mInputs;
    bool mRemovable = true;
};

class AdapterEvents : public ZEventHandlerHost {
public:
    void OnUnconfigured(Quorv::IQuorv &, Quorv::SensorEventArgs &) { ++mUnconfigured; }
    void OnCanRemove(Quorv::IQuorv &, Quorv::SensorQueryEventArgs &args) { args.SetAnswer(true); }
    int mUnconfigured = 0;
};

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
    FakeDigitalInterface *digital = nullptr;
    InterfaceClassRow row;
    row.mFirstType = row.mLastType = 1;
    row.mCreate = [&digital](ZData::InterfaceType::Enum, ZData::InterfaceSubType::Enum) {
        return digital = new FakeDigitalInterface;
    };
    InterfaceClassTable::Instance().AddRow(row);
    OrvekHardware::Start(true);
    OrvekHardware *hardware = OrvekHardware::Instance();
    AdapterEvents events;
    hardware->UnconfiguredAdapterAdded.AddDelegate(
        ZTwoArgDelegate<AdapterEvents, AdapterEvents, Quorv::IQuorv &, Quorv::SensorEventArgs &>(&events, &AdapterEvents::OnUnconfigured));

    auto adapter = Adapter(266);
    auto timer = Adapter(21130);
    EXPECT_TRUE(adapter->IsUnconfiguredAdapter());
    ASSERT_NE(digital, nullptr);
    adapter->SendSensorAndMeasurementAddedEvents();
    EXPECT_EQ(events.mUnconfigured, 1);

    // A sensor on one of its inputs configures it.
    digital->mInputs[2]->SetSensor(timer.get());
    EXPECT_FALSE(adapter->IsUnconfiguredAdapter());
    adapter->SendSensorAndMeasurementAddedEvents();
    EXPECT_EQ(events.mUnconfigured, 1);
    EXPECT_FALSE(timer->IsUnconfiguredAdapter()); // not an adapter at all

    // The interface decides whether an adapter may go.
    hardware->CanRemoveSensor.AddDelegate(ZTwoArgDelegate<AdapterEvents, AdapterEvents, Quorv::IQuorv &, Quorv::SensorQueryEventArgs &>(
        &events, &AdapterEvents::OnCanRemove));
    digital->mRemovable = false;
    EXPECT_FALSE(adapter->CanRemoveSensor());
    digital->mRemovable = true;
    EXPECT_TRUE(adapter->CanRemoveSensor());

    // While a document opens, adapters wait in the layer's list.
    digital->mInputs[2]->SetSensor(nullptr);
    OrvekHardwareTestAccess::SetOpeningDocument(*hardware, true);
    adapter->SendSensorAndMeasurementAddedEvents();
    OrvekHardwareTestAccess::SetOpeningDocument(*hardware, false);
    EXPECT_EQ(events.mUnconfigured, 1);
    EXPECT_EQ(hardware->GetOpenedAdapters(), OrvekSensorVector{adapter.get()});

    OrvekHardware::Stop();
    InterfaceClassTable::Instance().RemoveRow(1);
}
