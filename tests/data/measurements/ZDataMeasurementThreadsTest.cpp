/*
 * Drives one measurement and its data set from several threads at once and checks that the final
 * counts come out exact. A writer thread raises 60 blocks of ten points on the provider and
 * reports one overflow per block, two readers poll until told to stop, and the main thread
 * resumes, stops and reformats 300 times. The writer is joined before the stop flag is set, so
 * every block is delivered whatever the timing.
 */
#include "data/measurements/ZDataMeasurement.h"

#include "data/core/IRepositoryNotices.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/DataSetTestSupport.h"

#include <atomic>
#include <thread>

namespace {

// Registers itself on construction and clears the registration on destruction, so it is declared
// before the measurement in order to outlive it. The counters are atomic because notices arrive on
// the writer thread.
struct CountingNotices : ZData::IRepositoryNotices {
    CountingNotices() { ZData::SetRepositoryNotices(this); }
    ~CountingNotices() override { ZData::SetRepositoryNotices(nullptr); }
    void NotifyDataStorageOverflow() override { ++mOverflows; }
    void NotifyReceivedStopTime(ZDataSource *) override { ++mStops; }
    std::atomic<int> mOverflows{0};
    std::atomic<int> mStops{0};
};

class ZDataMeasurementThreadsTest : public StagingFolderTest {};

} // namespace

// Device data and text readers ask the measurement about previewing, its interval and its number
// formatter from their threads while the GUI thread starts and stops collection and changes the
// formatter.
TEST_F(ZDataMeasurementThreadsTest, ContainerQueriesWhileCollectionChanges) {
    CountingNotices notices;
    TestMeasurement measurement;
    const ExperimentUID id(0x7a7a7a7a, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    auto *set = new ZDataSet(id, 1u, ZData::DataParameter::DataGroup::Enum(12), false,
                             ZData::IndependentVariableType::Time, NumberCache(), NumberCache(), &measurement);
    measurement.AddDataSetToList(set);
    set->SetFirstCollectionFlag(true);
    set->SetStopTime(40.0); // the stream reaches it: the stop notice comes from its thread
    Quorv::IDataStreamProvider provider;
    set->ConnectToProvider(&provider);

    std::atomic<bool> stop{false};
    std::atomic<int> previewSeen{0};
    std::thread polling([&] {
        std::vector<ZPointEx<double>> block(10);
        // Point n has time n * 0.1, so the blocks run from 0.0 to 59.9 and reach the stop time of
        // 40.0 at n = 400, the first point of block 40.
        for (int b = 0; b < 60 && !stop; ++b) {
            for (int i = 0; i < 10; ++i)
                block[i] = ZPointEx<double>((b * 10 + i) * 0.1, double(b));
            Quorv::ZNewDataEventArgs args(block.data(), 10);
            provider.NewData.Raise(provider, args);
            measurement._NotifyStorageOverflow();
        }
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                const unsigned size = set->GetDataSize();
                ZStringValue text;
                // The size is unsigned, so for an empty set size - 1 would wrap to a huge index.
                if (size > 0)
                    set->GetDataAtIndex(size - 1, text);
                previewSeen += set->IsPreviewCollecting() ? 1 : 0;
                (void)measurement._GetRegularInterval();
                (void)measurement._GetNumberFormatter();
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        measurement.ResumeCollectingData(id, i % 2 ? ZData::RecordingMode::Manual : ZData::RecordingMode::Continuous);
        ZNumberFormatter formatter;
        formatter.SetFixedPrecision(i % 6);
        measurement.SetNumberFormatter(formatter);
        measurement.StopCollectingData(ZData::MaxTimeValue);
    }
    polling.join();
    stop = true;
    for (std::thread &reader : readers)
        reader.join();
    set->DisconnectFromProvider();
    EXPECT_EQ(set->GetDataSizeFullAccess(), 401u); // up to the stop time, which is kept
    EXPECT_EQ(notices.mStops, 1);
    EXPECT_EQ(notices.mOverflows, 60);
    // The last pass has i = 299, which leaves a precision of 5.
    EXPECT_EQ(measurement.GetNumberFormatter().GetFixedPrecision(), 299 % 6);
}
