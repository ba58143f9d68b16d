#include "data/bundles/InputTestSupport.h"

#include "base/support/EventLoopHelpers.h"
#include "data/bundles/ZDataBundle2D.h"

#include "base/events/ZTwoArgDelegate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("threads test"); }
};

// Counts the bundle's data announcements (each one an input's notice to the bundle) and whether
// any came off the GUI thread.
class AnnouncementCounter : public ZEventHandlerHost {
public:
    void Watch(ZData::IDataBundle &bundle) {
        bundle.BundleDataChanged.AddDelegate(
            ZTwoArgDelegate<AnnouncementCounter, AnnouncementCounter, ZData::IDataBundle &,
                            ZData::ZBundleDataChangedEventArgs &>(this, &AnnouncementCounter::OnChanged));
    }
    std::atomic<int> mAppended{0};
    std::atomic<bool> mOffThread{false};

private:
    void OnChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &args) {
        if (args.GetBundleAction() == ZData::BundleDataChangeAction::MeasurementDataChanged)
            ++mAppended;
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            mOffThread = true;
    }
};

class ZDataBundleThreadsTest : public InputTest::RepositoryInputTest {};

} // namespace

// A run filled from another thread while the GUI thread connects, disconnects, adds and removes
// the bundle's inputs and finally gives the bundle back with the run still growing: the inputs'
// notices reach the bundle on the GUI thread only, and nothing reaches it once it is gone.
TEST_F(ZDataBundleThreadsTest, InputsChangeWhileARunGrows) {
    Owner owner;
    ZData::IDataBundle *bundle = mRepository->CreateDataBundle2D(&owner);
    auto *core = static_cast<ZDataBundle2D *>(mRepository->GetIBundleDetailInterface(bundle));
    AnnouncementCounter counter;
    counter.Watch(*bundle);
    const ZDataToken run(mColumn->GetDataSourceID(), mRun, ZData::DataSourceType::SensorMeasurement,
                         ZData::UnitType::None);
    core->ConnectInputToData(1, run);

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        unsigned row = 0;
        while (!stop.load()) {
            QVector<ZDataValue> xs, ys;
            for (int i = 0; i < 10; ++i, ++row) {
                xs.append(ZDataValue(row / 1000.0));
                ys.append(ZDataValue(20.0 + row % 7));
            }
            EXPECT_EQ(mSet->AppendDataRange(xs, ys), ZData::DataError::NoError);
            // Paces the run at 2 kHz: the load, not a wait for a result.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    QElapsedTimer clock;
    clock.start();
    int step = 0;
    // Ends with a whole round of changes, both inputs on the run: stopped anywhere, a starved
    // machine could leave an input disconnected, and a bundle with an empty input grows no rows.
    while (clock.elapsed() < 1500 || step % 6 != 0) {
        QCoreApplication::processEvents();
        switch (step++ % 6) {
        case 0:
            core->ConnectInputToData(0, run);
            break;
        case 1:
            core->AddDataInput(run);
            break;
        case 2:
            core->DisconnectInputFromData(1);
            break;
        case 3:
            core->RemoveDataInput(core->GetNumberOfInputs() - 1);
            break;
        case 4:
            core->ConnectInputToData(1, mRepository->GetTimeDataToken());
            break;
        default:
            core->ConnectInputToData(1, run);
            break;
        }
        // Paces the churn so appends fall between the changes: not a wait for a result.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Under load the churn above may reset every pass before it reports; once the inputs stay
    // put, the growing run must reach the bundle.
    EXPECT_TRUE(ProcessEventsUntil([&] { return counter.mAppended.load() > 0; }));
    ProcessPostedEvents();
    const int beforeRelease = counter.mAppended.load();
    // Given back while the run still grows: hand-overs already posted must find nothing.
    mRepository->ReleaseBundleInterface(bundle);
    mRepository->DoGarbageCollection();
    // The run grows on after the release, its hand-overs posted here as it does.
    const unsigned sizeAtRelease = mSet->GetDataSize();
    EXPECT_TRUE(ProcessEventsUntil([&] { return mSet->GetDataSize() >= sizeAtRelease + 100; }));
    stop.store(true);
    writer.join();
    // Whatever the writer posted is queued here by now: one pass delivers it.
    ProcessPostedEvents();
    EXPECT_GT(beforeRelease, 0);
    EXPECT_EQ(counter.mAppended.load(), beforeRelease);
    EXPECT_FALSE(counter.mOffThread.load());
    EXPECT_EQ(mColumn->GetMeasurementReferenceCount(), 0);
}
