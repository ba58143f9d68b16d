/*
 * Brings up the datasheet catalogue, the hardware layer and one interface in SetUp and takes them
 * down again in TearDown. The channel count and the peer come from the derived test's constructor,
 * and Put adds sensors once SetUp has run. The fixture owns the port, while the interface is
 * handed a bare pointer to it.
 */
#pragma once

// A legacy serial interface on a fresh hardware layer, its catalogue loaded from the legacy test data
// and its port answered by a peer the test supplies.

#include "hardware/core/OrvekHardware.h"
#include "hardware/sensors/OrvekSensor.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/TestPaths.h"

#include "QuadrelTestEvents.h"

#include "../../devicecomm/legacy/LegacyFakes.h"

#include <gtest/gtest.h>

#include <memory>

template <class Interface>
class LegacyInterfaceFixture : public testing::Test {
protected:
    explicit LegacyInterfaceFixture(int channels, PeerPort::Peer peer = {})
        : mChannels(channels), mPort(std::move(peer)) {}

    void SetUp() override {
        const QString folder = PrismTest::TestDataPath(QStringLiteral("/legacy/"));
        // Drops whatever catalogue an earlier test left, so LoadIndex starts from a new instance.
        DatasheetManager::ReleaseInstance();
        ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(folder));
        DatasheetManager::instance()->SummarizeSensors();
        ZHWResourceInfo::Instance()->BuildStringMaps(folder + QStringLiteral("DatasheetStrings_enu.txt"));
        OrvekHardware::Start(true);
        mHardware = OrvekHardware::Instance();
        mInterface = new Interface();
        ASSERT_TRUE(mHardware->AddInterface(mInterface));
        ASSERT_EQ(mInterface->GetChannelList().size(), mChannels);
        mInterface->SetSerialDriver(&mPort);
        mErrors = std::make_unique<ErrorLog>(*mHardware);
    }
    void TearDown() override {
        mErrors.reset();
        // TearDown also runs after a failed ASSERT in SetUp, so the interface can still be null
        // here.
        if (mInterface)
            mInterface->SetSerialDriver(nullptr);
        OrvekHardware::Stop();
        DatasheetManager::ReleaseInstance();
    }
    // The channel must be below mChannels, as at() takes no index out of range. Returns null, with
    // nothing set, when AddSensor gives no sensor.
    OrvekSensor *Put(int channel, int id, double period, int gain = 0) {
        OrvekSensor *sensor = mInterface->AddSensor(mInterface->GetChannelList().at(channel), id, false);
        if (sensor) {
            sensor->SetSamplePeriod(period);
            sensor->SetGainIndex(gain);
        }
        return sensor;
    }

    const int mChannels;
    PeerPort mPort;
    OrvekHardware *mHardware = nullptr;
    Interface *mInterface = nullptr;
    std::unique_ptr<ErrorLog> mErrors;
};
