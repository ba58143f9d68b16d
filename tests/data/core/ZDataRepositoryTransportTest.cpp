/*
 * Follows measurement data out of the repository and back in. Runs made with AddRun are read into
 * transports, whose encoded text is compared with the data set's own encoding, decoded by Python,
 * or written into the sets of another measurement. The write path needs a fixed order: construct a
 * transport, add blocks to it, then synchronize, after which the sets are inspected. The last test
 * covers how tokens, run numbers and run names lead to a data set.
 */
#include "data/core/ZDataRepository.h"

#include "TransportTestSupport.h"
#include "base/PythonRunner.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZMultiMeasurementDataTransport.h"

#include <cmath>

namespace {

using Transport = std::unique_ptr<ZData::IMultiMeasurementDataTransport>;
using ZDataRepositoryTransportTest = TransportTest;

// Collects a set's y values in index order. An empty value becomes -1.0, which no expected list
// here contains, so a gap cannot pass for a real 0.
std::vector<double> Ys(const ZDataSet &set) {
    std::vector<double> ys;
    for (unsigned i = 0; i < set.GetDataSize(); ++i) {
        ZDataValue y;
        set.GetDataAtIndex(i, y);
        ys.push_back(y.IsEmpty() ? -1.0 : y.GetNumber());
    }
    return ys;
}

} // namespace

// The run has 2000 points, more than one limited read carries: without noLimit the transport stops
// at 512, with it all 2000 travel.
TEST_F(ZDataRepositoryTransportTest, ReadTransportsTakeTheRightRange) {
    TestMeasurement *measurement = AddMeasurement(1);
    ZDataSet *set = AddRun(measurement, 10, 3, 2000);
    for (bool noLimit : {false, true}) {
        SCOPED_TRACE(noLimit);
        const Transport transport(mRepository->GetDataTransportForSensorMeasurements(3, noLimit, 0));
        ASSERT_EQ(transport->NumContainedMeasurements(), 1);
        EXPECT_TRUE(transport->NewDataFound());
        const ZData::IMeasurementDataTransport *one = transport->GetMeasurementDataTransport(0);
        EXPECT_EQ(one->GetDataCount(), noLimit ? 2000u : 512u);
        EXPECT_EQ(one->GetDataTransportType(), ZData::DataTransportType::WithIndependentValues);
        EXPECT_EQ(one->GetDataMeasurement(), measurement->GetDataSourceInterface());
        // The set allocates this text with new[] and the caller must free it. The comparison uses
        // EXPECT, not ASSERT, so a mismatch still reaches the delete[].
        char *text = nullptr;
        ASSERT_EQ(set->GetBase64EncodedDataRange(0, one->GetDataCount(), 0, true, &text), 0);
        EXPECT_STREQ(one->GetEncodedDataForTransport(), text);
        delete[] text;
        EXPECT_EQ(transport->GetMeasurementDataTransport(-1), nullptr);
        EXPECT_EQ(transport->GetMeasurementDataTransport(1), nullptr);
    }
    // From the run's end nothing is new.
    const Transport atEnd(mRepository->GetDataTransportForSensorMeasurementsAtIndex(3, false, {{Id(1), 2000u}}));
    // A measurement with nothing new is still contained, with count 0 and an empty text; callers
    // must ask NewDataFound rather than count measurements. A run number that no set has, 9 below,
    // contains no measurement at all.
    ASSERT_EQ(atEnd->NumContainedMeasurements(), 1);
    EXPECT_EQ(atEnd->GetMeasurementDataTransport(0)->GetDataCount(), 0u);
    EXPECT_STREQ(atEnd->GetMeasurementDataTransport(0)->GetEncodedDataForTransport(), "");
    EXPECT_FALSE(atEnd->NewDataFound());
    const Transport noRun(mRepository->GetDataTransportForSensorMeasurements(9, false, 0));
    EXPECT_EQ(noRun->NumContainedMeasurements(), 0);
}

TEST_F(ZDataRepositoryTransportTest, PreviewPointsTravelFromTheEnd) {
    TestMeasurement *measurement = AddMeasurement(1);
    ZDataSet *set = AddRun(measurement, 10, 1, 10);
    // Continues the run's own pattern, x = i / 10 and y = 10 * i, for indexes 10 to 12. The set
    // then holds 13 points, of which the last three are previews.
    for (unsigned i = 10; i < 13; ++i)
        ASSERT_EQ(set->AppendDataValue(ZDataValue(ZData::DataValueAttribute::Preview, i / 10.0),
                                       ZDataValue(ZData::DataValueAttribute::Preview, 10.0 * i)),
                  0);
    struct Case {
        unsigned start, previews, count;
    };
    // From index 4, 13 - 4 = 9 points travel, and asking for 5 previews when 3 exist adds no more.
    // From index 10 three points are left, but only the 2 requested previews go. Zero previews
    // from index 0 does not drop them: all 13 are counted.
    for (const Case &c : {Case{4, 5, 9}, Case{10, 2, 2}, Case{0, 0, 13}}) {
        SCOPED_TRACE(c.start);
        ZMultiMeasurementDataTransport transport(true);
        EXPECT_EQ(transport.AddMeasurementDataTransportForRead(measurement->GetDataMeasurementInterface(), set,
                                                                int(c.start), int(c.previews)),
                  int(c.count));
    }
}

TEST_F(ZDataRepositoryTransportTest, RegularRunsCarryTheirFirstTime) {
    TestMeasurement *measurement = AddMeasurement(1);
    ZDataSet *set = AddRun(measurement, 10, 1, 20, 0.5);
    ZMultiMeasurementDataTransport transport(false);
    transport.AddMeasurementDataTransportForRead(measurement->GetDataMeasurementInterface(), set, 0, 0);
    // This block starts at index 5, which is time 5 * 0.5 = 2.5, yet its offset is expected to
    // stay 0.0: the offset is the first time of the run, not of the block. The count does follow
    // the start, 20 - 5 = 15.
    transport.AddMeasurementDataTransportForRead(measurement->GetDataMeasurementInterface(), set, 5, 0);
    EXPECT_EQ(transport.GetMeasurementDataTransport(0)->GetDataTransportType(), ZData::DataTransportType::RegularInterval);
    EXPECT_EQ(transport.GetMeasurementDataTransport(0)->GetTimeOffset(), 0.0); // the grid starts at 0
    EXPECT_EQ(transport.GetMeasurementDataTransport(1)->GetTimeOffset(), 0.0);
    EXPECT_EQ(transport.GetMeasurementDataTransport(1)->GetDataCount(), 15u);
}

// Received texts are written into the matching sets; only a block from the run's start with a
// finite time offset moves its first time, and a refused text changes nothing at all.
TEST_F(ZDataRepositoryTransportTest, WriteTransportsFillTheirSets) {
    TestMeasurement *source = AddMeasurement(1);
    ZDataSet *sent = AddRun(source, 10, 1, 6, 0.5);
    const Transport read(mRepository->GetDataTransportForSensorMeasurements(1, true, 0));
    // Copied into a string that outlives the loop, because the cases below hold only its c_str()
    // pointer.
    const std::string text = read->GetMeasurementDataTransport(0)->GetEncodedDataForTransport();

    TestMeasurement *target = AddMeasurement(2);
    struct Case {
        const char *name;
        unsigned start;
        double offset;
        const char *text;
        std::vector<double> ys;
        double firstTime;
    };
    // Each receiving set begins with two points, y 0 and 10. A block at 0 overwrites them and
    // extends the set to six values; a block at 2 keeps them and adds six, which makes eight. The
    // refused text leaves the two points and the first time 0.0, although its offset of 7.5 is
    // finite and its start is 0.
    const Case cases[] = {
        {"from the start", 0, 7.5, text.c_str(), {0, 10, 20, 30, 40, 50}, 7.5},
        {"a NaN offset", 0, std::nan(""), text.c_str(), {0, 10, 20, 30, 40, 50}, 0.0},
        {"a later block", 2, 7.5, text.c_str(), {0, 10, 0, 10, 20, 30, 40, 50}, 0.0},
        {"a refused text", 0, 7.5, "AAA", {0, 10}, 0.0},
    };
    // Serves as both data set ID and run number, and grows with each case, so that a case never
    // sees what an earlier one wrote.
    uint setID = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZDataSet *received = AddRun(target, setID, setID, 2, 0.5);
        const Transport write(mRepository->ConstructDataTransportObject());
        write->AddMeasurementDataTransportForWrite(Id(2), Id(setID), c.start, 6, ZData::DataTransportType::RegularInterval,
                                                   c.text, c.offset);
        write->AddMeasurementDataTransportForWrite(Id(99), Id(setID), 0, 6, ZData::DataTransportType::RegularInterval,
                                                   c.text, 0.0); // no such measurement: not added
        ASSERT_EQ(write->NumContainedMeasurements(), 1);
        // The result is 0 for the refused text too, so a caller cannot detect the refusal from it;
        // only the set's contents show the outcome.
        EXPECT_EQ(mRepository->SynchronizeSensorMeasurementsViaDataTransport(1, write.get()), 0);
        EXPECT_EQ(Ys(*received), c.ys);
        ZDataValue first;
        ASSERT_EQ(received->GetIndependentValueAtIndex(0, first), 0);
        EXPECT_EQ(first.GetNumber(), c.firstTime);
        ++setID;
    }
    // The set that was read from must come through all the writes unchanged.
    EXPECT_EQ(Ys(*sent), (std::vector<double>{0, 10, 20, 30, 40, 50}));
}

// Python's base64 and struct read a transport's text as the data set's values.
TEST_F(ZDataRepositoryTransportTest, PythonDecodesATransport) {
    // The text is two base64 blocks of equal length, x values and then y values, which is why the
    // script cuts it in half. Each record is a 4-byte unsigned integer and an 8-byte double,
    // little-endian and unpadded, 12 bytes together. Five points give 60 bytes, or 80 characters,
    // per half. The script drops the integer and prints only the doubles.
    TestMeasurement *measurement = AddMeasurement(1);
    AddRun(measurement, 10, 1, 5);
    const Transport read(mRepository->GetDataTransportForSensorMeasurements(1, false, 0));
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import base64, struct, sys
text = sys.argv[1]
half = len(text) // 2
xs = [v for f, v in struct.iter_unpack('<Id', base64.b64decode(text[:half]))]
ys = [v for f, v in struct.iter_unpack('<Id', base64.b64decode(text[half:]))]
print(' '.join('%g:%g' % p for p in zip(xs, ys)))
)PY"),
                          &out, {QString::fromLatin1(read->GetMeasurementDataTransport(0)->GetEncodedDataForTransport())}))
        << out.constData();
    EXPECT_EQ(out.trimmed(), "0:0 0.1:10 0.2:20 0.3:30 0.4:40");
}

TEST_F(ZDataRepositoryTransportTest, DataOfTokensAndRunNames) {
    TestMeasurement *measurement = AddMeasurement(1);
    ZDataSet *set = AddRun(measurement, 10, 3, 4);
    const ZDataToken token = mRepository->GetDataToken(Id(1), Id(10));
    EXPECT_EQ(token.GetDataSetID(), Id(10));
    EXPECT_EQ(mRepository->GetDataFromToken(token), static_cast<ZData::IDataRead *>(set));
    // A token can be made for a set that does not exist; the failure appears only when the token
    // is resolved, as null.
    EXPECT_EQ(mRepository->GetDataFromToken(mRepository->GetDataToken(Id(1), Id(77))), nullptr);
    // A run's data set is named by its run, and follows its run's new name.
    ZDataParameterManager *parameters = ZDataParameterManager::Instance();
    // These parameters are stored under the data set's ID, while the later rename addresses the
    // run by its number, 3. The run number therefore has to be set before that rename.
    parameters->CreateRunParameterSet(Id(10));
    QVariant runNumber(3u), runName(QStringLiteral("Sample"));
    ASSERT_EQ(parameters->_SetRunParameterValue(Id(10), ZData::DataParameter::RunNumber, runNumber, true), 0);
    ASSERT_EQ(parameters->_SetRunParameterValue(Id(10), ZData::DataParameter::RunName, runName, true), 0);
    QString name;
    EXPECT_TRUE(mRepository->GetDataSetName(name, token));
    EXPECT_EQ(name, "Sample");
    QVariant renamed(QStringLiteral("Blank"));
    ASSERT_EQ(parameters->SetRunParameterValue(3, ZData::DataParameter::RunName, renamed), 0);
    EXPECT_TRUE(mRepository->GetDataSetName(name, token));
    EXPECT_EQ(name, "Blank");
    // The name still holds "Blank" from the call above, so the empty string checked next shows
    // that a failed lookup clears the output.
    EXPECT_FALSE(mRepository->GetDataSetName(name, mRepository->GetDataToken(Id(1), Id(77))));
    EXPECT_TRUE(name.isEmpty());
    EXPECT_TRUE(mRepository->DoesAnySensorMeasurementHaveRun(Id(10)));
    EXPECT_FALSE(mRepository->DoesAnySensorMeasurementHaveRun(Id(11)));
    EXPECT_EQ(mRepository->GetDataSetIDFromDataGroupID(Id(1), kRunGroup, 3), Id(10));
    ZData::DataParameter::DataGroup::Enum group{};
    unsigned number = 0;
    mRepository->GetDataGroupAndNumber(token, group, number);
    EXPECT_EQ(int(group), 1);
    EXPECT_EQ(number, 3u);
    // No measurement has ID 5. Both outputs are overwritten with the values 4095 and 0xFFFFFFFF
    // instead of keeping the 1 and 3 from the previous call.
    mRepository->GetDataGroupAndNumber(Id(5), Id(10), group, number);
    EXPECT_EQ(int(group), 4095);
    EXPECT_EQ(number, 0xFFFFFFFFu);
}
