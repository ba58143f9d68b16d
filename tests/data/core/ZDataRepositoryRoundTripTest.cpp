#include "data/core/ZDataRepository.h"

#include "RepositoryTestSupport.h"
#include "SensorHardwareSupport.h"
#include "base/PythonRunner.h"
#include "data/analysis/ZCalculationMeasurement.h"
#include "data/analysis/ZImmediateCalculation.h"
#include "base/core/ZExperimentUIDManager.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/ZClockTimerMeasurement.h"
#include "data/measurements/IModelRangeMeasurement.h"
#include "data/measurements/ZExperimentalConstant.h"
#include "data/measurements/ZSensorMeasurement.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "data/storage/VideoTestSupport.h"
#include "data/storage/ZDataSet.h"
#include "data/storage/ZFileSet.h"
#include "data/storage/ZVideoDataSource.h"

#include <QDataStream>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

using Mode = ZData::RecordingMode::Enum;
constexpr auto kRunGroup = ZData::DataParameter::DataGroup::Enum(1);
constexpr auto kIndex = ZData::IndependentVariableType::Enum(2);
const ExperimentUID kVirtualID(0x77, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
const ExperimentUID kNotesParameter(0x9a, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2);

QString Hex(const ZDataValue &value) {
    unsigned char record[12] = {};
    const unsigned size = value.StoreValueInBuffer(record);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(record), int(size)).toHex());
}

// One data set as text: its identity and plot symbol (chosen now, as a graph drawing it would),
// then every value's stored bytes and text, independent first.
QString DescribeSet(ZDataSet &set, bool withValues) {
    const ZDataSymbol *symbol = set.GetDataSetSymbol();
    QString text = QStringLiteral("  set %1 '%2' %3/%4 symbol %5/%6 n=%7:")
                       .arg(set.GetDataSetID().ToString(), set.GetName())
                       .arg(int(set.GetDataGroup()))
                       .arg(set.GetDataGroupNumber())
                       .arg(int(symbol->GetShape()))
                       .arg(symbol->GetColor().GetValue())
                       .arg(withValues ? set.GetDataSizeFullAccess() : 0);
    for (unsigned i = 0; withValues && i < set.GetDataSizeFullAccess(); ++i) {
        ZDataValue x, y;
        ZStringValue words;
        set.GetIndependentValueAtIndexFullAccess(i, x);
        set.GetDataAtIndexFullAccess(i, y);
        set.GetDataAtIndex(i, words);
        text += QStringLiteral(" %1>%2'%3'").arg(Hex(x), Hex(y), words.GetString());
    }
    return text;
}

// Everything a document brings back of the repository's sources, one block per live source in id
// order (sources the hardware announces come back before the document opens). The data timer's
// own set is not part of a document; a model range gets its values from the calculator.
QStringList DescribeSources(ZDataRepository &repository) {
    QMap<ExperimentUID, QString> blocks;
    for (ZDataSource *source : repository.GetDataSources()) {
        if (source->IsDeleted())
            continue;
        const ZData::DataSourceType::Enum type = source->GetDataSourceType();
        QStringList lines{QStringLiteral("%1 %2 '%3' '%4' '%5' real=%6 decimals=%7")
                              .arg(int(type))
                              .arg(source->GetDataSourceID().ToString(), source->GetLongName(),
                                   source->GetShortName(), source->GetSymbolName(),
                                   source->GetRealSensorMeasurementID().ToString())
                              .arg(source->GetNumberFormatter().GetFixedPrecision())};
        auto *measurement = dynamic_cast<ZDataMeasurement *>(source);
        if (measurement && type != ZData::DataSourceType::DataTimer) {
            QList<ExperimentUID> ids;
            measurement->GetDataSetIDList(ids, ZData::DataSetFilter::All);
            ids.removeAll(ZData::AutoSetID); // made again at every reset, never saved
            for (const ExperimentUID &id : std::as_const(ids))
                if (ZDataSet *set = measurement->GetDataSet(id))
                    lines << DescribeSet(*set, type != ZData::DataSourceType::ModelRange);
        }
        if (auto *single = dynamic_cast<ZSingleValueDataSource *>(source)) {
            ZDataValue value;
            single->GetDataValue(value);
            lines << QStringLiteral("  value %1 unit '%2'").arg(Hex(value), single->GetDefaultUnitString());
        }
        if (auto *constant = dynamic_cast<ZExperimentalConstant *>(source))
            lines << QStringLiteral("  constant type %1 user %2")
                         .arg(constant->GetConstantType())
                         .arg(constant->IsUserDefined());
        if (auto *calculation = dynamic_cast<ZCalculationMeasurement *>(source)) {
            QList<ExperimentUID> ids;
            calculation->GetDataSetIDList(ids, ZData::DataSetFilter::All);
            for (const ExperimentUID &id : std::as_const(ids))
                lines << QStringLiteral("  kind %1").arg(int(calculation->GetCalcDataType(id)));
        }
        if (auto *video = dynamic_cast<ZVideoDataSource *>(source)) {
            QList<ExperimentUID> ids;
            video->GetFileSetIDList(ids, 1);
            for (const ExperimentUID &id : std::as_const(ids)) {
                const ZFileSet *set = video->GetFileSet(id);
                lines << QStringLiteral("  file set %1 %2 '%3' %4")
                             .arg(id.ToString())
                             .arg(set->GetDataGroupNumber())
                             .arg(set->GetRelativeFileName())
                             .arg(set->GetSyncOffset());
            }
        }
        blocks.insert(source->GetDataSourceID(), lines.join('\n'));
    }
    return blocks.values();
}

// Every run's row of the run parameter table as its readers take it; documents keep run times to
// the second, and the application's own parameters as streamed values, compared byte for byte.
QStringList DescribeRuns() {
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    QStringList lines;
    for (unsigned run : manager->GetListOfRunParameterIDs()) {
        QVariant number, name, start, rates, notes;
        manager->GetRunParameterValue(number, run, ZData::DataParameter::RunNumber);
        manager->GetRunParameterValue(name, run, ZData::DataParameter::RunName);
        manager->GetRunParameterValue(start, run, ZData::DataParameter::RunStartTime);
        manager->GetRunParameterValue(rates, run, ZData::DataParameter::SampleRates);
        manager->GetRunParameterValue(notes, run, kNotesParameter);
        QStringList rateTexts;
        const QVariantMap map = rates.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            rateTexts << it.key() + "=" + QString::number(it.value().toDouble(), 'g', 17);
        QByteArray streamed;
        QDataStream stream(&streamed, QIODevice::WriteOnly);
        stream << notes;
        lines << QStringLiteral("run %1 %2 %3 '%4' start %5 rates %6 notes %7")
                     .arg(run)
                     .arg(manager->GetUniqueRunGroupID(run).ToString())
                     .arg(number.toUInt())
                     .arg(name.toString())
                     .arg(start.toDateTime().isValid() ? start.toDateTime().toSecsSinceEpoch() : -1)
                     .arg(rateTexts.join(','), QString::fromLatin1(streamed.toHex()));
    }
    return lines;
}

class ZDataRepositoryRoundTripTest : public StartedRepositoryTest {
protected:
    void SetUp() override {
        mHardware.Install();
        StartedRepositoryTest::SetUp();
        mVideoMeasurement.mSensor = &mCamera;
    }
    // The sensor measurement the hardware layer's announcement makes.
    ZSensorMeasurement *Bind(FakeHardwareMeasurement &hardware) {
        return BindSensorMeasurement(*mRepository, hardware);
    }
    // A run of the repository in which the sensor delivers count points (t, 10 t + run).
    void Record(FakeHardwareMeasurement &hardware, unsigned run, int count) {
        mRepository->StartCollectingRunData(kRunGroup, run, QStringLiteral("Run %1").arg(run), Mode::Continuous, 0.0,
                                            false, ZData::MaxTimeValue);
        std::vector<ZPointEx<double>> points;
        for (int i = 0; i < count; ++i)
            points.emplace_back(0.1 * i, 10.0 * (0.1 * i) + run);
        Quorv::ZNewDataEventArgs args(points.data(), count);
        hardware.RaiseNewData(args);
        mRepository->StopCollectingRunData();
    }

    SensorHardware mHardware;
    FakeVideoSensor mCamera;
    FakeVideoMeasurement mVideoMeasurement;
};

} // namespace

// An experiment with a source of every kind the repository opens is saved, reset and opened again
// from a copy of the staging folder: sources, runs, data sets, stored values, parameters and names
// come back as they were, tokens taken before saving lead to the same data, and nothing deleted
// comes back. Python's xml.etree finds the two saved documents the same.
TEST_F(ZDataRepositoryRoundTripTest, EveryKindOfSourceComesBack) {
    mRepository->RegisterSystemConstant(ZData::ConfiguredSystemConstantType::Enum(3), "Gravity", "g",
                                        ZDataValue(9.80665), ZData::GenericMeasurementType::Enum(7),
                                        ZData::UnitType::Enum(0x10101));
    mRepository->Reset();
    FakeHardwareMeasurement &force = mHardware.AddMeasurement(mHardware.AddSensor(1000), "Force");
    ZSensorMeasurement *real = Bind(force);
    auto *virtualOne = new ZSensorMeasurement(kVirtualID, real->GetDataSourceID());
    ASSERT_TRUE(virtualOne->ConnectToMeasurement(&force));
    virtualOne->SetLongName(QStringLiteral("Force again"));
    // A format of its own, not the hardware's two decimals: the document keeps it.
    ZNumberFormatter threeDecimals = virtualOne->GetNumberFormatter();
    threeDecimals.SetFixedPrecision(3);
    virtualOne->SetNumberFormatter(threeDecimals);
    mRepository->_AddDataSource(virtualOne);

    ZData::IUserEnteredDataMeasurement *notes =
        mRepository->AddUserEnteredData(QStringLiteral("Notes"), ZData::DataType::Automatic, false);
    ZData::IUserEnteredDataMeasurement *dropped =
        mRepository->AddUserEnteredData(QStringLiteral("Dropped"), ZData::DataType::Automatic, false);
    auto *clock = new ZClockTimerMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), false,
                                             true);
    ASSERT_TRUE(clock->SetSamplePeriod(0.25));
    clock->SetLongName(QStringLiteral("Stopwatch"));
    mRepository->_AddDataSource(clock);
    ZData::IModelRangeMeasurement *range = mRepository->CreateModelRange(QStringLiteral("Range"), 0.0, 2.0, 9);
    mRepository->AddDataSource(range); // created, not added
    const ZDataToken cup =
        mRepository->AddExperimentalConstant(QStringLiteral("Cup mass"), ZDataValue(0.125), true, QStringLiteral("g"));
    ZData::ICalculationMeasurement *created = mRepository->CreateCalculationMeasurement(QStringLiteral("Conc"));
    auto *calculation = dynamic_cast<ZCalculationMeasurement *>(created);
    ASSERT_NE(calculation, nullptr);
    mRepository->AddDataSource(created);
    // No value until the calculator binds its expression: it must not come back as a 0.
    ZData::IImmediateCalculation *slope = mRepository->CreateImmediateCalculation(QStringLiteral("Slope"));
    mRepository->AddDataSource(slope);
    auto *video = new ZVideoDataSource(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID());
    ASSERT_TRUE(video->ConnectToMeasurement(&mVideoMeasurement));
    mRepository->AddDataSource(video);
    ASSERT_TRUE(notes && dropped && range && !cup.GetDataSourceID().IsNull());
    for (ZDataSource *source : mRepository->GetDataSources())
        if (auto *gravity = dynamic_cast<ZExperimentalConstant *>(source))
            if (!gravity->IsUserDefined())
                gravity->SetDataValue(ZDataValue(9.81));

    // Runs 1 and 2, then run 2 deleted with its data kept for an undo; an application parameter of run 1.
    Record(force, 1, 6);
    Record(force, 2, 4);
    ZDataParameterManager *parameters = ZDataParameterManager::Instance();
    ASSERT_EQ(parameters->AddRunParameter(kNotesParameter, QStringLiteral("Notes"),
                                          ZData::DataParameter::Attribute::SavedAsValue),
              0);
    QVariant remark = QVariantMap{{QStringLiteral("pH"), 7.25}, {QStringLiteral("who"), QStringLiteral("ab")}};
    ASSERT_EQ(parameters->SetRunParameterValue(1, kNotesParameter, remark), 0);
    const ExperimentUID run1 = parameters->GetUniqueRunGroupID(1);
    const ExperimentUID run2 = parameters->GetUniqueRunGroupID(2);
    mRepository->DeleteDataRun(kRunGroup, 2, true, ZData::DeleteRunReason::Enum(0));
    ASSERT_TRUE(mRepository->RemoveDataSource(dropped->GetDataSourceID(), true));
    ASSERT_EQ(video->GetNumberOfFileSets(), 1);

    ExperimentUID typed, timed;
    auto *notesMeasurement = dynamic_cast<ZUserEnteredDataMeasurement *>(
        mRepository->FindDataSource(notes->GetDataSourceID()));
    notesMeasurement->CreateUEDDataSet(typed, QStringLiteral("Readings"));
    ZDataSet *readings = notesMeasurement->GetDataSet(typed);
    for (const char *text : {"1.5", "2.25", "-7e-3"})
        readings->AppendDataValue(ZDataValue(double(readings->GetDataSize())), ZStringValue(QString::fromLatin1(text)));
    clock->CreateDataSet(timed, QStringLiteral("Lap %1"), 3.0);
    // A calculation keeps a stored set whole and a computed one by its attributes: computed values
    // are the calculator's, so this one has none yet.
    const ExperimentUID kept = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    const ExperimentUID computed = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    for (const ExperimentUID &id : {kept, computed}) {
        calculation->AddSpecialDataSet(
            ZData::DataParameter::DataGroup::Enum(10), id == kept ? 1 : 2, id, id == kept ? "Fit" : "Model",
            ZData::IndependentVariableType::Index, false,
            ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, 1e-9, true, false).release(),
            ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, 1e-9, true, false).release(),
            0.0);
    }
    for (int i = 0; i < 4; ++i)
        calculation->GetDataSet(kept)->AppendDataValue(ZDataValue(double(i)), ZDataValue(0.5 * i * i));
    calculation->SetCalcDataType(kept, ZCalculationMeasurement::Stored);

    // Tokens of data sets of every kind that has them, with what they lead to.
    const ExperimentUID realID = real->GetDataSourceID(), notesID = notes->GetDataSourceID(),
                        droppedID = dropped->GetDataSourceID();
    QList<ExperimentUID> rangeSets;
    dynamic_cast<ZDataMeasurement *>(range)->GetDataSetIDList(rangeSets, ZData::DataSetFilter::All);
    ASSERT_EQ(rangeSets.size(), 1);
    const std::vector<ZDataToken> tokens = {
        mRepository->GetDataToken(realID, run1),
        mRepository->GetDataToken(kVirtualID, run1),
        mRepository->GetDataToken(notesID, typed),
        mRepository->GetDataToken(clock->GetDataSourceID(), timed),
        mRepository->GetDataToken(calculation->GetDataSourceID(), kept),
        mRepository->GetDataToken(range->GetDataSourceID(), rangeSets.first()),
    };
    // The range's values come from the calculator: its token leads to the set of the same name.
    auto resolve = [this, &tokens](const ZDataToken &token) {
        const bool withValues = !(token == tokens.back());
        QString name;
        EXPECT_TRUE(mRepository->GetDataSetName(name, token));
        ZData::IDataRead *data = mRepository->GetDataFromToken(token);
        if (!data)
            return QStringLiteral("none");
        QString text = name + QStringLiteral(":");
        for (unsigned i = 0; withValues && i < data->GetDataSize(); ++i) {
            ZDataValue value;
            data->GetDataAtIndex(i, value);
            text += QLatin1Char(' ') + Hex(value);
        }
        return text;
    };
    QStringList resolved;
    for (const ZDataToken &token : tokens)
        resolved << resolve(token);
    EXPECT_FALSE(resolved.contains(QStringLiteral("none")));
    EXPECT_TRUE(resolved[0].startsWith(QStringLiteral("Run 1: "))) << resolved[0].toStdString();

    const QStringList sources = DescribeSources(*mRepository);
    const QStringList runs = DescribeRuns();
    const QString saved = SaveDocument().toString();
    QTemporaryDir copy;
    const QDir data(mStaging.path() + QStringLiteral("/data")), videos(mStaging.path() + QStringLiteral("/videos"));
    ASSERT_TRUE(QDir(copy.path()).mkpath(QStringLiteral("data")) && QDir(copy.path()).mkpath(QStringLiteral("videos")));
    for (const QDir &folder : {data, videos})
        for (const QString &name : folder.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(folder.filePath(name), copy.filePath(QDir(folder).dirName() + "/" + name)));

    mRepository->Reset();
    ASSERT_EQ(mRepository->FindDataSource(notesID), nullptr);
    for (const QDir &folder : {data, videos}) {
        ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral(".")));
        const QDir from(copy.filePath(folder.dirName()));
        for (const QString &name : from.entryList(QDir::Files)) {
            QFile::remove(folder.filePath(name));
            ASSERT_TRUE(QFile::copy(from.filePath(name), folder.filePath(name)));
        }
    }
    Bind(force); // as the hardware's announcement makes it again
    QDomDocument document;
    ASSERT_TRUE(document.setContent(saved));
    QDomElement root = document.documentElement();
    QString problem;
    ASSERT_TRUE(mRepository->CheckDocument(root, &problem)) << problem.toStdString();
    mRepository->Open(root);

    EXPECT_EQ(DescribeSources(*mRepository).join('\n').toStdString(), sources.join('\n').toStdString());
    EXPECT_EQ(DescribeRuns().join('\n').toStdString(), runs.join('\n').toStdString());
    for (std::size_t i = 0; i < tokens.size(); ++i)
        EXPECT_EQ(resolve(tokens[i]).toStdString(), resolved[int(i)].toStdString()) << i;
    EXPECT_EQ(mRepository->FindDeletedDataSource(droppedID), nullptr);
    EXPECT_EQ(mRepository->FindDataSource(droppedID), nullptr);
    EXPECT_FALSE(parameters->RunParameterSetExists(run2));
    EXPECT_EQ(mRepository->GetDataFromToken(mRepository->GetDataToken(realID, run2)), nullptr);

    // Saved again, the document is the same to an outside reader: the same children with the same
    // elements, attributes and text, attribute order and the order of the sources aside.
    const QString again = SaveDocument().toString();
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import sys, xml.etree.ElementTree as ET
def parts(text):
    root = ET.fromstring(text)
    return {c.tag + (c.get('EUID') or ''): ET.canonicalize(ET.tostring(c, encoding='unicode'), strip_text=True)
            for c in root}
a, b = parts(sys.argv[1]), parts(sys.argv[2])
print(len(a), sorted(k for k in a.keys() | b.keys() if a.get(k) != b.get(k)))
)PY"),
                          &out, {saved, again}))
        << out.constData();
    // The two masters without data of their own, ten sources and the four children around them.
    EXPECT_EQ(out.trimmed().toStdString(), "16 []");
}
