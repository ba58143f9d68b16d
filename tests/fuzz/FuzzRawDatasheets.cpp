// A binary datasheet read from a sensor's memory as any bytes: the raw import loads it or refuses
// it with one of the format's codes, and an imported element builds a sensor whose raw sample size
// stays within what its measurements can state.

#include "FuzzSupport.h"

#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekSensor.h"

#include "hwresource/DataSheet.h"
#include "hwresource/DatasheetManager.h"

#include <cstring>
#include <memory>

namespace {

// A sensor as its datasheet builds it; sampling is not exercised here.
class BuiltSensor : public OrvekSensor {
public:
    bool SetSamplePeriod(double seconds) override {
        Q_UNUSED(seconds)
        return false;
    }
    void StartSampling() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    Fuzz::Staging();
    // Exactly the input's bytes, without a terminator to hide an over-read.
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    std::memcpy(copy.get(), data, size);
    const QByteArray bytes = QByteArray::fromRawData(copy.get(), int(size));

    DataSheet datasheet;
    const bool loaded = datasheet.Load(bytes);
    if (!loaded && (datasheet.GetLastError() < DataSheet::TooManyMeasurements ||
                    datasheet.GetLastError() > DataSheet::SizeTooLarge))
        Fuzz::Fail("a refused datasheet without a format code");

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Sensor"));
    document.appendChild(element);
    if (DatasheetManager::instance()->ImportRawDS(QString(), bytes, element) != loaded)
        Fuzz::Fail("the import and the reader disagree");
    if (!loaded)
        return 0;

    BuiltSensor sensor;
    sensor.BuildFromDatasheet(element);
    const OrvekMeasurementVector measurements = sensor.GetAllMeasurements();
    if (measurements.size() > DataSheet::sMaxMeasurements)
        Fuzz::Fail("more measurements than a datasheet holds");
    for (const OrvekMeasurement *measurement : measurements) {
        if (!measurement->GetMacro())
            Fuzz::Fail("a measurement without a macro");
    }
    if (sensor.GetRawSampleSize() < 0 || sensor.GetRawSampleSize() > DataSheet::sMaxMeasurements * 127)
        Fuzz::Fail("a raw sample size out of range");
    return 0;
}
