// A measurement's "Equation" as any text, as a datasheet from a sensor's memory may carry it: the
// parser builds a tree or refuses the text, and a built equation over the sensor's two raw inputs
// computes a block of samples without reading past them; a refused one yields nothing.

#include "FuzzSupport.h"

#include "hardware/sensors/OrvekMacroCalc.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekSensor.h"

#include "base/events/ZTwoArgDelegate.h"

#include <cmath>

namespace {

class PointCounter : public ZEventHandlerHost {
public:
    void OnNewData(Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &args) { mPoints += args.GetCount(); }
    long mPoints = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    Fuzz::Staging();
    const QString equation = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QDomDocument document;
    QDomElement sensorElement = document.createElement(QStringLiteral("Sensor"));
    sensorElement.setAttribute(QStringLiteral("ID"), 4800);
    sensorElement.setAttribute(QStringLiteral("DefaultRate"), QStringLiteral("100Hz"));
    document.appendChild(sensorElement);
    const auto add = [&](int id, const char *name, const QString &value) {
        QDomElement measurement = document.createElement(QStringLiteral("Measurement"));
        measurement.setAttribute(QStringLiteral("ID"), id);
        measurement.setAttribute(QString::fromLatin1(name), value);
        if (QByteArray(name) == "Type")
            measurement.setAttribute(QStringLiteral("DataSize"), 8);
        sensorElement.appendChild(measurement);
    };
    add(1, "Type", QStringLiteral("RawDigital"));
    add(2, "Type", QStringLiteral("RawDigital"));
    add(3, "Equation", equation);

    OrvekSensor sensor;
    sensor.BuildFromDatasheet(sensorElement);
    OrvekMeasurementMacro *macro = sensor.GetMacroManager().FindMacro(3);
    if (!macro || sensor.GetRawSampleSize() != 16)
        Fuzz::Fail("the sensor lost its raw inputs");
    macro->SetDataQueueSize(64, true);
    PointCounter counter;
    sensor.FindMeasurement(3)->NewData.AddDelegate(
        ZTwoArgDelegate<PointCounter, PointCounter, Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &>(
            &counter, &PointCounter::OnNewData));
    sensor.StartSampling();
    double samples[2 * 50];
    for (int i = 0; i < 50; ++i) {
        samples[2 * i] = std::sin(i * 0.3) * 10;
        samples[2 * i + 1] = i - 25;
    }
    sensor.ProcessData(reinterpret_cast<const unsigned char *>(samples), int(sizeof samples), false);
    sensor.FinalizeMeasurements();
    // A refused equation keeps no evaluator and yields nothing; none yields more than a point a
    // sample.
    const OrvekMacroCalc *calc = macro->GetCalc();
    if ((!calc || !calc->GetRoot()) && counter.mPoints != 0)
        Fuzz::Fail("an equation without a tree yielded values");
    if (counter.mPoints > 50)
        Fuzz::Fail("more values than samples");
    return 0;
}
