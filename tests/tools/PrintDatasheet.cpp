// Prints the datasheet element of a binary datasheet file, or the code it fails with; or the sensor
// built from such a file or from a sensor of a datasheet index.
//   PrintDatasheet [--import] file
//   PrintDatasheet --sensor file
//   PrintDatasheet --sensor <index folder>/ <sensor ID>
// With --import the element is the one the raw import makes of the bytes, as sensors are built.
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekSensor.h"

#include "hwresource/DataSheet.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <typeinfo>

namespace {

// A sensor as its datasheet builds it; it never samples here.
class BuiltSensor : public OrvekSensor {
public:
    // Refuses any period, and StartSampling below does nothing. The period that gets printed is
    // therefore the one BuildFromDatasheet leaves in the sensor.
    bool SetSamplePeriod(double seconds) override {
        Q_UNUSED(seconds)
        return false;
    }
    void StartSampling() override {}
};

// Needs an element that is already filled, either by ImportRawDS from a file's bytes or by
// GetDatasheet from an index. It fills a fresh sensor from it and then just reads the result back.
void PrintSensor(const QDomElement &element) {
    BuiltSensor sensor;
    sensor.BuildFromDatasheet(element);
    QTextStream out(stdout);
    out << "sensor " << sensor.GetID() << " \"" << sensor.GetName() << "\" model \"" << sensor.GetModel()
        << "\" default period " << sensor.GetDefaultSamplePeriod() << " s, raw sample "
        << sensor.GetRawSampleSize() << " bytes, inputs " << sensor.GetNumInputs() << '\n';
    // A measurement may have no macro. Its line then reads "macro none raw 0 inputs" with nothing
    // after it.
    for (const OrvekMeasurement *m : sensor.GetAllMeasurements()) {
        const OrvekMeasurementMacro *macro = m->GetMacro();
        out << "  measurement " << m->GetID() << " \"" << m->GetName() << "\" unit " << m->GetUnitType()
            << (m->IsInternal() ? " internal" : "") << (m->IsDefaultMeasurement() ? " default" : "")
            << " macro " << (macro ? typeid(*macro).name() : "none") << " raw "
            << (macro ? macro->GetRawSize() : 0) << " inputs";
        // A null macro is replaced by an empty list, so the loop body is skipped. An input that is
        // null or has no measurement prints as -1, which keeps the other inputs at their
        // positions.
        for (const OrvekMeasurementMacro *input :
             macro ? macro->GetInputMacros() : QList<OrvekMeasurementMacro *>())
            out << ' ' << (input && input->GetMeasurement() ? input->GetMeasurement()->GetID() : -1);
        out << '\n';
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    // removeAll both strips the flag and tells whether it was there, so flags may stand anywhere
    // and what remains is positional.
    const bool import = arguments.removeAll(QStringLiteral("--import")) > 0;
    const bool sensor = arguments.removeAll(QStringLiteral("--sensor")) > 0;
    // With --sensor, two remaining arguments mean folder and ID, while one means a file and falls
    // through to the code below.
    if (sensor && arguments.size() == 2) {
        DatasheetManager *catalogue = DatasheetManager::instance();
        if (!catalogue->LoadIndex(arguments[0])) {
            std::fprintf(stderr, "no index in %s\n", qPrintable(arguments[0]));
            return 2;
        }
        // The file name is appended as is, so the folder needs its trailing slash: "data" would
        // give "dataDatasheetStrings_enu.txt".
        ZHWResourceInfo::Instance()->BuildStringMaps(arguments[0] +
                                                     QStringLiteral("DatasheetStrings_enu.txt"));
        catalogue->SummarizeSensors();
        QDomElement element;
        // Text that is not a number becomes 0 in toInt and is looked up as sensor 0.
        if (!catalogue->GetDatasheet(arguments[1].toInt(), element)) {
            std::fprintf(stderr, "no sensor %s in the index\n", qPrintable(arguments[1]));
            return 1;
        }
        PrintSensor(element);
        return 0;
    }
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: PrintDatasheet [--import | --sensor] file | --sensor folder/ id\n");
        return 2;
    }
    QFile file(arguments.first());
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(file.fileName()));
        return 2;
    }
    const QByteArray bytes = file.readAll();

    // A QDomElement is a shared handle, so whatever fills the element later also shows in the
    // document printed at the end.
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Sensor"));
    document.appendChild(element);
    DataSheet datasheet;
    // Runs in the file modes even when the raw import makes the element, so bytes that fail to
    // load end here with their code.
    if (!datasheet.Load(bytes)) {
        std::printf("error 0x%08x\n", datasheet.GetLastError());
        return 1;
    }
    // --sensor implies the raw import: a sensor is not built from what Save writes.
    if (import || sensor)
        DatasheetManager::instance()->ImportRawDS(file.fileName(), bytes, element);
    else
        datasheet.Save(element);
    if (sensor)
        PrintSensor(element);
    else
        QTextStream(stdout) << document.toString(2);
    return 0;
}
