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
#include "support/PollUntil.h"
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
    std::vector<double> times, delivered, values;
    std::mutex notes;
    std::atomic<bool> notifying{true};
    const double begin = StandardBLEInterface::SampleClockMs();
    std::thread transport([&] {
        for (int j = 0; notifying.load(); ++j) {
            const double due = begin + 250.0 * j;
            const double now = StandardBLEInterface::SampleClockMs();
            if (due > now) // the strap's schedule of notifications; their times are recorded and checked
                QThread::usleep(static_cast<unsigned long>((due - now) * 1000.0));
            const int rate = 60 + j;
            {
                std::scoped_lock lock(notes);
                times.push_back(StandardBLEInterface::SampleClockMs());
                values.push_back(rate);
            }
            strap->Notify(QByteArray(1, '\0') + char(rate));
            std::scoped_lock lock(notes);
            delivered.push_back(StandardBLEInterface::SampleClockMs());
        }
        strap->DropLink(8);
    });
    EXPECT_TRUE(PollUntil([&] { return StandardBLEInterface::SampleClockMs() >= begin + 125.0; }));
    ASSERT_TRUE(strapInterface->PreStartSampling());
    const double start = StandardBLEInterface::SampleClockMs();
    ASSERT_TRUE(strapInterface->StartSampling(0));
    std::vector<double> seen, seenAt;
    double last = measurement->GetMacro()->GetPoint().y;
    EXPECT_TRUE(StepUntil(
        [&] {
            strapInterface->PollForData();
            const double y = measurement->GetMacro()->GetPoint().y;
            if (y != last) {
                seen.push_back(y);
                seenAt.push_back(StandardBLEInterface::SampleClockMs());
            }
            last = y;
        },
        [&] { return seen.size() >= 4; }));
    notifying = false;
    transport.join();
    ASSERT_EQ(seen.size(), 4u);

    // The value at start + k s is the last notification delivered by then. Each notification is
    // known only to have arrived between its two stamps, and the sample itself only to have been
    // taken between its due time and the poll that first showed it (a loaded machine wakes the
    // sample thread late): Python lists every value those bounds allow, a single one on a quiet
    // machine.
    QString times_, delivered_, values_, seen_, seenAt_;
    for (size_t i = 0; i < times.size(); ++i) {
        times_ += QString::number(times[i] - start, 'g', 17) + QLatin1Char(' ');
        delivered_ += QString::number(delivered.at(i) - start, 'g', 17) + QLatin1Char(' ');
        values_ += QString::number(values[i]) + QLatin1Char(' ');
    }
    for (size_t k = 0; k < seen.size(); ++k) {
        seen_ += QString::number(seen[k]) + QLatin1Char(' ');
        seenAt_ += QString::number(seenAt[k] - start, 'g', 17) + QLatin1Char(' ');
    }
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, numpy as np\n"
                                         "t0, t1, v, seen, shown = (np.array([float(x) for x in a.split()]) for a in sys.argv[1:6])\n"
                                         "for k, s in enumerate(seen):\n"
                                         "    T = k * 1000.0\n"
                                         "    ok = [int(v[j]) for j in range(len(v))\n"
                                         "          if t0[j] <= shown[k] and (j + 1 == len(v) or t1[j + 1] > T)]\n"
                                         "    if int(s) not in ok:\n"
                                         "        print(k, int(s), ok, shown[k])\n"),
                          &out, {times_, delivered_, values_, seen_, seenAt_}))
        << out.constData();
    EXPECT_TRUE(out.trimmed().isEmpty()) << "sample, seen, allowed: " << out.constData();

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
    ASSERT_TRUE(StepUntil([&] { strapInterface->PollForConnections(); },
                          [&] { return strapInterface->IsConnectedToHardware(); }));
    std::thread resumed([&] { again->Notify(QByteArray::fromHex("01a000")); });
    resumed.join();
    EXPECT_EQ(strapInterface->GetLatestValue(), 160.0);
    EXPECT_TRUE(strapInterface->StopSampling());

    OrvekHardware::Stop();
    StrapScanner::Uninstall();
    DatasheetManager::ReleaseInstance();
}

} // namespace
