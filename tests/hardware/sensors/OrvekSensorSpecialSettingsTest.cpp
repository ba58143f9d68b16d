/*
 * Checks the settings that depend on the sensor model: resolution, rotation distance, linear
 * accessory and gain. A small datasheet gives each sensor the measurements these settings act on,
 * with the model chosen by its ID alone. The tests then apply the model's defaults, change them
 * through setters or an opened document, and read the effect from the constants of the macros.
 * Defaults have to be applied first, because a refused value leaves the current one in place.
 */
#include "hardware/sensors/OrvekSensor.h"

#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/support/HardwareCatalogue.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <memory>

namespace {

// A sensor of the ID with a position macro (measurement 7), an angle macro (11) and a rotation
// distance constant.
std::unique_ptr<OrvekSensor> RotarySensor(int id) {
    QDomDocument document;
    document.setContent(QStringLiteral("<Sensor ID=\"%1\"><Measurement ID=\"7\" Type=\"Direct\"/>"
                                       "<Measurement ID=\"11\" Type=\"Direct\"/>"
                                       "<Measurement ID=\"12\" Type=\"Constant\" ConstType=\"RMSLinear\"/></Sensor>")
                            .arg(id));
    auto sensor = std::make_unique<OrvekSensor>();
    // Builds the measurements but applies no model settings; a test calls the setter it is about.
    sensor->BuildFromDatasheet(document.documentElement());
    return sensor;
}

// The ID must belong to a macro of the sensor, since the result of the search is used unchecked.
double ConstantOf(OrvekSensor &sensor, int measurementID) {
    return sensor.GetMacroManager().FindMacro(measurementID)->GetConstant(0);
}

} // namespace

// Resolution, rotation distance and linear accessories of the rotary models, through the
// sensor's public interface.
TEST(OrvekSensorSpecialSettings, RotaryModels) {
    HardwareCatalogue catalogue;
    struct Case {
        int id;
        bool resolution, linearScale;
        double positionConstant; // after the default distance of 0.15 m
        int scaleType;
    };
    // With a resolution, the position constant is the distance per degree, 0.15 / 360. The 1131
    // has none and takes the whole 0.15 per rotation. The last two models leave the position macro
    // at 0.0.
    const Case cases[] = {
        {21131, true, true, 0.15 / 360, 3},
        {23013, true, true, 0.15 / 360, 3},
        {1131, false, true, 0.15, 3},
        {2047, false, false, 0.0, 5},
        {2001, false, false, 0.0, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        std::unique_ptr<OrvekSensor> own = RotarySensor(c.id);
        // The same object through its public interface, as callers outside the hardware code see
        // it.
        Quorv::ISensor *sensor = own.get();
        own->SetSpecialSettings();
        EXPECT_EQ(sensor->SupportsResolution(), c.resolution);
        EXPECT_EQ(sensor->GetResolution(), c.resolution ? 360 : 0);
        EXPECT_EQ(sensor->SupportsLinearScale(), c.linearScale);
        EXPECT_DOUBLE_EQ(ConstantOf(*own, 7), c.positionConstant);
        EXPECT_EQ(sensor->GetCurrentLinearScaleType(), c.scaleType);

        // 1440 counts per rotation: a quarter degree per count, on the models with a resolution.
        sensor->SetResolution(1440);
        sensor->SetResolution(0); // refused: no infinite angle
        EXPECT_EQ(sensor->GetResolution(), c.resolution ? 1440 : 0);
        // 360 / 1440 = 0.25 degrees per count; the refused 0 has not touched it.
        EXPECT_DOUBLE_EQ(ConstantOf(*own, 11), c.resolution ? 0.25 : 0.0);

        sensor->SetRotationDistance(0.09);
        // 0.09 m belongs to an accessory in the list, type 2, on models that have such a list.
        EXPECT_EQ(sensor->GetCurrentLinearScaleType(), c.linearScale ? 2 : 5);
        sensor->SetRotationDistance(0.1);
        // 0.1 m matches no accessory, so the type falls to 5 on every model here.
        EXPECT_EQ(sensor->GetCurrentLinearScaleType(), 5);
        own->SetLinearScaleSettings(); // again: the list is not repeated, the default comes back
        EXPECT_EQ(sensor->GetCurrentLinearScaleType(), c.scaleType);
    }

    // The 2047 keeps its distance in a constant measurement.
    std::unique_ptr<OrvekSensor> wheel = RotarySensor(2047);
    wheel->SetRotationDistance(0.2);
    EXPECT_DOUBLE_EQ(wheel->GetRotationDistance(), 0.2);
    // Type 3 finds measurement 12, the constant declared as RMSLinear.
    EXPECT_DOUBLE_EQ(wheel->FindMeasurementByConstType(3)->GetConstantValue(), 0.2);
    // The position macro must stay as it was, because this model's distance goes to the constant
    // instead.
    EXPECT_DOUBLE_EQ(ConstantOf(*wheel, 7), 0.0);
}

// A document's resolution and distance reach the macros; damaged ones keep the current values.
TEST(OrvekSensorSpecialSettings, OpenedSettingsReachTheMacros) {
    HardwareCatalogue catalogue;
    struct Case {
        const char *resolution, *distance;
        int expectedResolution;
        double angleConstant, positionConstant;
    };
    // The first case shows that the two constants are independent: 1440 counts give 360 / 1440 =
    // 0.25 degrees per count, while the position stays distance per degree, 0.09 / 360. The other
    // two fall back to 360 counts and 0.15 m.
    const Case cases[] = {
        {"1440", "0.09", 1440, 0.25, 0.09 / 360},
        {"0", "nan", 360, 1.0, 0.15 / 360},
        {"-4", "inf", 360, 1.0, 0.15 / 360},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.resolution);
        std::unique_ptr<OrvekSensor> sensor = RotarySensor(21131);
        // Sets the 360 counts and 0.15 m that damaged values must leave in place.
        sensor->SetSpecialSettings();
        QDomDocument document;
        ASSERT_TRUE(document.setContent(
            QStringLiteral("<Sensor ID='21131' SensorResolution='%1' DistanceForFullRotation='%2'/>")
                .arg(QLatin1String(c.resolution), QLatin1String(c.distance))));
        QDomElement element = document.documentElement();
        sensor->Open(element);
        EXPECT_EQ(sensor->GetResolution(), c.expectedResolution);
        EXPECT_DOUBLE_EQ(ConstantOf(*sensor, 11), c.angleConstant);
        EXPECT_DOUBLE_EQ(ConstantOf(*sensor, 7), c.positionConstant);
    }
    // The 2047's distance goes to its constant measurement.
    std::unique_ptr<OrvekSensor> wheel = RotarySensor(2047);
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral("<Sensor ID='2047' DistanceForFullRotation='0.2'/>")));
    QDomElement element = document.documentElement();
    // Works without SetSpecialSettings, as the constant comes from the datasheet.
    wheel->Open(element);
    EXPECT_DOUBLE_EQ(wheel->FindMeasurementByConstType(3)->GetConstantValue(), 0.2);
}

// A model without gain answers with an empty list and a maximum of 0, so callers should ask
// SupportsGain before they use either.
TEST(OrvekSensorSpecialSettings, GainsByModel) {
    HardwareCatalogue catalogue;
    const struct {
        int id;
        bool supports;
        QList<int> gains;
        int maxGain;
    } cases[] = {{3002, true, {1, 10, 100}, 100}, {2001, false, {}, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        std::unique_ptr<OrvekSensor> sensor = RotarySensor(c.id);
        sensor->SetGainSettingsForSensor();
        EXPECT_EQ(sensor->SupportsGain(), c.supports);
        EXPECT_EQ(sensor->GetGainList(), c.gains);
        EXPECT_EQ(sensor->GetMaxGain(), c.maxGain);
    }
}
