#include "hardware/interfaces/StandardBLEInterface.h"

#include "StrapFakes.h"
#include "base/PythonRunner.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekSensor.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "hardware/support/ShippedDatasheets.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QThread>

#include <thread>

namespace {

// Notifications at 4 Hz from the transport's thread while the sample thread resamples at 1 Hz and
// the layer's poll drains; then the link drops and comes back.
TEST(StandardBLEInterfaceThreads, ResamplesTheLatestRateAndSurvivesALostLink) {
    ASSERT_TRUE(LoadShippedDatasheets());
    StrapScanner::Install();
    OrvekHardware::Start(true);
    OrvekHardware *hardware = OrvekHardware::Instance();
    auto *strapInterface = new StandardBLEInterface();
    ASSERT_TRUE(hardware->AddInterface(strapInterface));
    StrapEvents events(*hardware);
    strapInterface->PollForConnections();
    OrvekSensor *sensor = strapInterface->GetChannelList().first()->GetOrvekSensor();
    ASSERT_NE(sensor, nullptr);
    ASSERT_DOUBLE_EQ(sensor->GetSamplePeriod(true), 1.0);
    OrvekMeasurement *measurement = sensor->GetAllMeasurements().value(0);
    FakeStrap *strap = StrapScanner::Instance()->Advertise(QStringLiteral("Polar H7 77"));
    ASSERT_TRUE(strapInterface->ConnectToHardware(QStringLiteral("Polar H7 77")));

    // Heart rates 60, 61, ... every 250 ms; samples fall 125 ms between two of them.
    std::vector<double> times, values;
    std::mutex notes;
    std::atomic<bool> notifying{true};
    const double begin = StandardBLEInterface::SampleClockMs();
    std::thread transport([&] {
        for (int j = 0; notifying.load(); ++j) {
            const double due = begin + 250.0 * j;
            const double now = StandardBLEInterface::SampleClockMs();
            if (due > now)
                QThread::usleep(static_cast<unsigned long>((due - now) * 1000.0));
            const int rate = 60 + j;
            {
                std::scoped_lock lock(notes);
                times.push_back(StandardBLEInterface::SampleClockMs());
                values.push_back(rate);
            }
            strap->Notify(QByteArray(1, '\0') + char(rate));
        }
        strap->DropLink(8);
    });
    while (StandardBLEInterface::SampleClockMs() < begin + 125.0)
        QThread::msleep(1);
    ASSERT_TRUE(strapInterface->PreStartSampling());
    const double start = StandardBLEInterface::SampleClockMs();
    ASSERT_TRUE(strapInterface->StartSampling(0));
    std::vector<double> seen;
    double last = measurement->GetMacro()->GetPoint().y;
    while (seen.size() < 4 && StandardBLEInterface::SampleClockMs() < start + 15000.0) {
        QThread::msleep(20);
        strapInterface->PollForData();
        const double y = measurement->GetMacro()->GetPoint().y;
        if (y != last)
            seen.push_back(y);
        last = y;
    }
    notifying = false;
    transport.join();
    ASSERT_EQ(seen.size(), 4u);

    // The value at start + k s is the last notification at or before it.
    QString times_, values_;
    for (size_t i = 0; i < times.size(); ++i) {
        times_ += QString::number(times[i] - start, 'g', 17) + QLatin1Char(' ');
        values_ += QString::number(values[i]) + QLatin1Char(' ');
    }
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, numpy as np\n"
                                         "t = np.array([float(x) for x in sys.argv[1].split()])\n"
                                         "v = np.array([float(x) for x in sys.argv[2].split()])\n"
                                         "k = np.arange(4) * 1000.0\n"
                                         "print(' '.join(str(int(v[i])) for i in np.searchsorted(t, k, 'right') - 1))\n"),
                          &out, {times_, values_}))
        << out.constData();
    QString seenText;
    for (double v : seen)
        seenText += QString::number(v) + QLatin1Char(' ');
    EXPECT_EQ(seenText.trimmed(), QString::fromUtf8(out.trimmed()));

    // The link dropped on the transport's thread, which forgets the lost device: told at the polls,
    // and back once listed again.
    StrapScanner::Instance()->ClearDeviceList(strap);
    strapInterface->PollForData();
    strapInterface->PollForConnections();
    QStringList told = events.Take();
    EXPECT_TRUE(told.contains(QStringLiteral("error 2"))) << told.join(", ").toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("disconnected"))) << told.join(", ").toStdString();
    EXPECT_FALSE(strapInterface->IsConnectedToHardware());
    FakeStrap *again = StrapScanner::Instance()->Advertise(QStringLiteral("Polar H7 77"));
    QThread::msleep(StandardBLEInterface::ReconnectIntervalMs + 50);
    strapInterface->PollForConnections();
    ASSERT_TRUE(strapInterface->IsConnectedToHardware());
    std::thread resumed([&] { again->Notify(QByteArray::fromHex("01a000")); });
    resumed.join();
    EXPECT_EQ(strapInterface->GetLatestValue(), 160.0);
    EXPECT_TRUE(strapInterface->StopSampling());

    OrvekHardware::Stop();
    StrapScanner::Uninstall();
    DatasheetManager::ReleaseInstance();
}

} // namespace
