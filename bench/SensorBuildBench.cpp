// Sensors built from a generated index of 1,000 sensors with six measurements each (decoders,
// calibrations, conversions, a constant, units and ranges), against reading the same attributes of
// the same elements with QDomElement::attribute, in the same run.
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"

#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"

#include <benchmark/benchmark.h>

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// Also the number of items per iteration in both benchmarks, so it must match the number of
// elements they walk.
constexpr int kSensors = 1000;

// A sensor that is only built, never run: StartSampling does nothing and SetSamplePeriod refuses
// each period.
class BuiltSensor : public OrvekSensor {
public:
    bool SetSamplePeriod(double seconds) override {
        Q_UNUSED(seconds)
        return false;
    }
    void StartSampling() override {}
};

// The index, written once to a scratch folder and loaded into the catalogue.
struct Index {
    // Generates the XML, writes it, has the catalogue load it and collects the sensor elements.
    // All of it happens on the first call of TheIndex, outside the timed loops.
    Index() {
        QString text = QStringLiteral("<Datasheets><Sensors>");
        for (int i = 0; i < kSensors; ++i) {
            // arg replaces each %1 in the text, so the first sensor gets ID 10000, name "Sensor
            // 10000" and model M10000, and the last gets 10999. Inputs refers to the ID of another
            // measurement of the same sensor: 3 takes 2, which takes 1, and 5 takes 4, while 6 is
            // a constant without input.
            text +=
                QStringLiteral(
                    R"(<Sensor ID="%1" Name="Sensor %1" Model="M%1" DefaultRate="20Hz" MaxRate="1000Hz" MinRate="60s" NumInputs="1">)"
                    R"(<Measurement ID="1" Type="RawDigital" DataSize="2" Internal="1" UnitType="V"/>)"
                    R"(<Measurement ID="2" Type="UserCal" Inputs="1" Params="0,0,65535,10" Name="Voltage" UnitType="V" Visible="1" Minimum="0" Maximum="10" Precision="3"/>)"
                    R"(<Measurement ID="3" Type="LinearConv" Inputs="2" Params="100,0" Name="Percent %1" UnitType="mV" Visible="1" Ordinal="2"/>)"
                    R"(<Measurement ID="4" Type="RawAnalog" DataSize="4" Name="Raw" UnitType="V"/>)"
                    R"(<Measurement ID="5" Type="FactoryCal" Inputs="4" Params="0,0,1,1" Name="Cal" UnitType="mV"/>)"
                    R"(<Measurement ID="6" Type="Constant" Value="343" Name="Speed" Values="Air:343:Water:1482"/>)"
                    R"(<SupportedCmd ID="65" Size="0"/></Sensor>)")
                    .arg(10000 + i);
        }
        // Closes the Sensors element opened at the start and adds the groups and units. The
        // generated IDs, 10000 to 10999, are in none of the listed sensor groups. The unit group
        // relates V and mV by a scale of 1000, and the measurements above use both tags.
        text += QStringLiteral(
            R"(</Sensors><SensorGroups><Group ID="3" SensorIDs="243,235"/><Group ID="6" SensorIDs="221"/>)"
            R"(<Group ID="22" SensorIDs="23000-23099"/><Group ID="25" SensorIDs="1024-1279"/></SensorGroups><Units><UnitGroup ID="3" Default="V"><Unit ID="0" Tag="V" Scale="1" Offset="0"/>)"
            R"(<Unit ID="1" Tag="mV" Scale="1000" Offset="0"/></UnitGroup></Units></Datasheets>)");
        // LoadIndex is given only the folder, so the loader has to find the file under this name.
        QFile file(mFolder.filePath(QStringLiteral("datasheets.xml")));
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
        // Closing flushes the buffered text to disk. Without it the loader could read an
        // incomplete file, since the QFile object lives until the constructor ends.
        file.close();
        DatasheetManager::ReleaseInstance();
        // QTemporaryDir gives its path without a trailing slash, so one is added.
        DatasheetManager::instance()->LoadIndex(mFolder.path() + QLatin1Char('/'));
        const QDomElement sensors =
            DatasheetManager::instance()->GetIndexDocument().documentElement().firstChildElement(
                QStringLiteral("Sensors"));
        // QDomElement is a handle to a node of the document, so the vector holds references into
        // the catalogue's index and not copies of the XML.
        for (QDomElement sensor = sensors.firstChildElement(); !sensor.isNull();
             sensor = sensor.nextSiblingElement())
            mElements.push_back(sensor);
    }
    // Kept as a member because QTemporaryDir deletes its folder when destroyed; the folder thus
    // lasts as long as the index.
    QTemporaryDir mFolder;
    std::vector<QDomElement> mElements;
};

// Built on the first call and shared after that, so either benchmark can run alone or first and
// both walk the same elements.
Index &TheIndex() {
    static Index index;
    return index;
}

void BM_BuildSensors(benchmark::State &state) {
    // Drops Qt's messages, so printing them is not timed as part of the build. The handler is
    // installed before the index is loaded and is not put back, so it stays in force for whatever
    // runs later in the process.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    Index &index = TheIndex();
    for (auto _ : state) {
        for (const QDomElement &element : index.mElements) {
            // A new sensor for each element: its construction and destruction are timed together
            // with the build.
            BuiltSensor sensor;
            sensor.BuildFromDatasheet(element);
            // Uses a value of the finished sensor, so the compiler cannot treat the build as
            // unused.
            benchmark::DoNotOptimize(sensor.GetRawSampleSize());
        }
    }
    // One item is one sensor: an iteration of 1 ms means 1 microsecond per sensor.
    state.SetItemsProcessed(state.iterations() * kSensors);
}
BENCHMARK(BM_BuildSensors)->Unit(benchmark::kMillisecond);

// The reference reads every attribute the build reads, as texts, and nothing else.
void BM_ReadSameAttributes(benchmark::State &state) {
    Index &index = TheIndex();
    // The generated sensors carry only 7 of these 21 names. For the others attribute returns an
    // empty string, which adds nothing to the length but still costs the lookup. If
    // BuildFromDatasheet begins or ceases to read an attribute, this list and the next must
    // follow, or the two timings no longer cover the same reads.
    static const char *const sSensorAttributes[] = {"ID",
                                                    "Name",
                                                    "Class",
                                                    "NumInputs",
                                                    "IsDigitalCounter",
                                                    "SupportsTareCmd",
                                                    "IsPhotogateTimer",
                                                    "SupportsZeroOnStart",
                                                    "FirstSampleAtT1",
                                                    "SupportsRange",
                                                    "DefaultRate",
                                                    "MaxRate",
                                                    "MinRate",
                                                    "MaxBurstRate",
                                                    "Model",
                                                    "Gain",
                                                    "SendResetCmd",
                                                    "ZeroOnRead",
                                                    "ZeroOnStart",
                                                    "SupportsTrigger",
                                                    "NoDefaultMeas"};
    // With 51 names and six measurements this makes 306 lookups per sensor. The 21 sensor names
    // and the two attributes of its one command bring it to 329, or 329,000 per iteration. Most of
    // them miss: measurement 1 has just five attributes.
    static const char *const sMeasurementAttributes[] = {"SymbolTag",
                                                         "ShortNameTag",
                                                         "NameTag",
                                                         "ID",
                                                         "Name",
                                                         "ShortName",
                                                         "Description",
                                                         "MeasType",
                                                         "IndMeasType",
                                                         "IndUnitType",
                                                         "UnitType",
                                                         "IsISE",
                                                         "IsDefaultMeas",
                                                         "IsPreferredMeas",
                                                         "Internal",
                                                         "InternalUnit",
                                                         "Visible",
                                                         "Hidden",
                                                         "IsPhotogateSpacing",
                                                         "StoreValueOnSensor",
                                                         "OffsetZero",
                                                         "Ordinal",
                                                         "Type",
                                                         "Equation",
                                                         "TimerTest",
                                                         "DataSize",
                                                         "TwosComp",
                                                         "CalFlags",
                                                         "Inputs",
                                                         "Params",
                                                         "Limits",
                                                         "CanChangeSign",
                                                         "UserCalType",
                                                         "UnitGroup",
                                                         "DefaultUnit",
                                                         "Minimum",
                                                         "Maximum",
                                                         "TypicalMin",
                                                         "TypicalMax",
                                                         "Values",
                                                         "RangeSettingsDigitsCounts",
                                                         "HasCustom",
                                                         "CustomNameTag",
                                                         "IsRange",
                                                         "ConstType",
                                                         "CalibrationID",
                                                         "OutputFormatMode",
                                                         "Precision",
                                                         "Accuracy",
                                                         "PreferredColor",
                                                         "Value"};
    // attribute takes a QString, so the names are converted once here; converting them in the loop
    // would add allocations to the time.
    std::vector<QString> sensorNames, measurementNames;
    for (const char *name : sSensorAttributes)
        sensorNames.push_back(QString::fromLatin1(name));
    for (const char *name : sMeasurementAttributes)
        measurementNames.push_back(QString::fromLatin1(name));
    for (auto _ : state) {
        // The sum has no meaning of its own. It makes each lookup contribute to a result that is
        // used after the loop, so none can be dropped.
        qint64 length = 0;
        for (const QDomElement &element : index.mElements) {
            for (const QString &name : sensorNames)
                length += element.attribute(name).size();
            // Asking for siblings by tag name passes over the SupportedCmd element, which is a
            // child of the same sensor and is read in its own loop below.
            for (QDomElement m = element.firstChildElement(QStringLiteral("Measurement")); !m.isNull();
                 m = m.nextSiblingElement(QStringLiteral("Measurement"))) {
                for (const QString &name : measurementNames)
                    length += m.attribute(name).size();
            }
            // The one command of each sensor, ID "65" and Size "0", adds 2 + 1 = 3 characters.
            for (QDomElement c = element.firstChildElement(QStringLiteral("SupportedCmd")); !c.isNull();
                 c = c.nextSiblingElement(QStringLiteral("SupportedCmd")))
                length +=
                    c.attribute(QStringLiteral("ID")).size() + c.attribute(QStringLiteral("Size")).size();
        }
        benchmark::DoNotOptimize(length);
    }
    // Counts sensors as BM_BuildSensors does, so the items per second of the two can be compared
    // directly.
    state.SetItemsProcessed(state.iterations() * kSensors);
}
BENCHMARK(BM_ReadSameAttributes)->Unit(benchmark::kMillisecond);

} // namespace
