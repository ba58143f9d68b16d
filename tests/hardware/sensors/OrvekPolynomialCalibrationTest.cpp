/*
 * Checks a calibration that subtracts a polynomial of one measurement from another, on a sensor
 * built from a small inline datasheet. The first test follows calibrations through ID assignment,
 * activation and unit conversion, and reads each effect from the computed values. The second saves
 * them to XML, lets Python read the text, then opens it in a fresh sensor. Both create the
 * catalogue before they build a sensor or look up a unit.
 */
#include "hardware/sensors/OrvekPolynomialOffsetCalibrationData.h"

#include "hardware/sensors/OrvekMacros.h"
#include "hardware/support/HardwareCatalogue.h"

#include "base/PythonRunner.h"
#include "hardware/sensors/SensorComputation.h"

#include <gtest/gtest.h>

#include <QDomDocument>

namespace {

using CalData = OrvekPolynomialOffsetCalibrationData::CalData;

// Coefficients run from the constant term upwards: {1, 2} stands for 1 + 2x. The dependent unit is
// that of the polynomial's result, the independent unit that of x.
CalData Polynomial(std::initializer_list<double> coefficients, const char *dependent = "cm",
                   const char *independent = "Seconds") {
    const DatasheetManager *units = DatasheetManager::instance();
    CalData data;
    data.mName = QStringLiteral("Drift");
    // Fixed and in UTC, so the saved text is the same whatever the machine's time zone.
    data.mCreated = QDateTime(QDate(2026, 12, 12), QTime(9, 30, 5), Qt::UTC);
    data.mDependentUnitType = ZData::UnitType::Enum(units->GetUnitTypeFromUnitTag(QString::fromLatin1(dependent)));
    data.mIndependentUnitType = ZData::UnitType::Enum(units->GetUnitTypeFromUnitTag(QString::fromLatin1(independent)));
    data.mCoefficients = coefficients;
    return data;
}

// Measurement 2 (in cm) is corrected by a polynomial of measurement 3 (in s), listed after it.
const char *const sSensor = R"(<Sensor ID="4700" DefaultRate="10Hz">
    <Measurement ID="1" Type="RawDigital" DataSize="8"/>
    <Measurement ID="2" Type="LinearConv" Inputs="1" Params="1,0" UnitType="cm" UserCalType="Polynomial:3"/>
    <Measurement ID="3" Type="RawDigital" DataSize="8" UnitType="Seconds"/></Sensor>)";

} // namespace

TEST(OrvekPolynomialCalibration, IDsActivationAndCorrection) {
    HardwareCatalogue catalogue;
    ComputedSensor sensor(QString::fromUtf8(sSensor));
    EXPECT_EQ(sensor->FindMeasurement(2)->GetSupportedCalibrationFlags(), 48);
    EXPECT_TRUE(sensor->SupportsPolynomialCalibration());
    OrvekPolynomialOffsetCalibrationData *data = sensor.Macro(2)->GetPolynomialCalibration();
    ASSERT_NE(data, nullptr);
    // The "Polynomial:3" of the datasheet makes measurement 3 the input.
    EXPECT_EQ(data->GetInputMacro(), sensor.Macro(3));
    // The corrected measurement comes after its polynomial's input.
    const QVector<OrvekMeasurementMacro *> list = sensor->GetMacroManager().GetMacroList();
    // The datasheet lists measurement 2 first. Computed in that order, its correction would run
    // before the value of x was there.
    EXPECT_GT(list.indexOf(sensor.Macro(2)), list.indexOf(sensor.Macro(3)));

    // An ID of -1 asks for a new one, given out from 10 upwards. A free ID such as 4 is used as it
    // is; once taken, the next request for it gets a new number, here 12.
    EXPECT_EQ(data->AddCalData(Polynomial({1, 2}), -1), 10);
    EXPECT_EQ(data->AddCalData(Polynomial({1}), -1), 11);
    EXPECT_EQ(data->AddCalData(Polynomial({1}), 4), 4);
    EXPECT_EQ(data->AddCalData(Polynomial({1}), 4), 12);
    EXPECT_TRUE(data->RemoveCalData(11));
    EXPECT_FALSE(data->RemoveCalData(11));

    // 10 - (1 + 2 x 3) = 3, in the calibration's own units.
    ASSERT_TRUE(data->SetActiveCal(10));
    // The two numbers are the raw values of measurements 1 and 3. Measurement 2 passes the 10 on
    // unchanged when no correction applies, so any other result comes from the polynomial.
    sensor.Compute({10, 3});
    EXPECT_EQ(sensor.Of(2).Values().back(), 3);
    // A polynomial in metres of milliseconds: 10 cm - 100 x (0.01 + 0.0001 x 3000 ms) = -21 cm.
    data->SetCalData(20, Polynomial({0.01, 0.0001}, "m", "Milliseconds"));
    ASSERT_TRUE(data->SetActiveCal(20));
    sensor.Compute({10, 3});
    // Compared with a tolerance because the unit factors leave rounding errors in the last digits.
    EXPECT_NEAR(sensor.Of(2).Values().back(), -21, 1e-12);
    // Raw values bypass the correction although calibration 20 stays active.
    data->SetUseRawValues(true);
    sensor.Compute({10, 3});
    EXPECT_EQ(sensor.Of(2).Values().back(), 10);
    data->SetUseRawValues(false);

    // Eight terms are kept but not applied; units of another group or a missing ID switch it off.
    data->SetCalData(30, Polynomial({1, 1, 1, 1, 1, 1, 1, 1}));
    data->SetCalData(31, Polynomial({1, 2}, "Seconds", "Seconds"));
    // Activation succeeds even though the terms are not used. Applied, they would sum to 3280 at x
    // = 3 and give -3270 instead of 10.
    EXPECT_TRUE(data->SetActiveCal(30));
    sensor.Compute({10, 3});
    EXPECT_EQ(sensor.Of(2).Values().back(), 10);
    // A calibration whose units don't fit still becomes the active ID, although the call returns
    // false. An ID that doesn't exist leaves the active ID at 31. Either way no coefficients are
    // in force, so measurement 2 is computed uncorrected.
    EXPECT_FALSE(data->SetActiveCal(31));
    EXPECT_EQ(data->GetActiveID(), 31);
    EXPECT_FALSE(data->SetActiveCal(99));
    EXPECT_EQ(data->GetActiveID(), 31);
    EXPECT_EQ(data->GetActiveCoefficientCount(), 0);
    sensor.Compute({10, 3});
    EXPECT_EQ(sensor.Of(2).Values().back(), 10);
}

TEST(OrvekPolynomialCalibration, ExperimentCalibrationsRoundTrip) {
    HardwareCatalogue catalogue;
    ComputedSensor sensor(QString::fromUtf8(sSensor));
    OrvekPolynomialOffsetCalibrationData *data = sensor.Macro(2)->GetPolynomialCalibration();
    data->SetCalData(2, Polynomial({5}));                             // an instrument slot: not saved
    data->SetCalData(4, Polynomial({4}));                             // not saved either
    data->SetCalData(7, Polynomial({1.0 / 3, 2, 3, 4, 5, 6, 7, 8, 9})); // saved with eight values
    data->SetCalData(10, Polynomial({-2.5e-7, 1}));
    ASSERT_TRUE(data->SetActiveCal(10));
    // The raw-value switch is saved beside the active ID, so it is set here to a value that
    // differs from the default state of a new sensor's test above.
    data->SetUseRawValues(true);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Measurement"));
    document.appendChild(element);
    ASSERT_TRUE(data->SaveCals(element));

    // What another reader makes of the text.
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                         "m = ET.fromstring(sys.argv[1])\n"
                                         "print(m.get('ActivePolynomialCalID'), m.get('UseRawValues'))\n"
                                         "for c in m.findall('PolynomialCal'):\n"
                                         "    print(c.get('ID'), c.get('Name'), c.get('DateTime'), "
                                         "[float(v) for v in c.get('Coefficients').split(',')])\n"),
                          &out, {document.toString()}))
        << out.toStdString();
    // Only IDs 7 and 10 are written. Coefficients have twelve significant digits, so 1/3 comes
    // back as 0.333333333333, and the ninth coefficient of calibration 7 is gone.
    EXPECT_EQ(out.trimmed().split('\n'),
              (QList<QByteArray>{"10 TRUE",
                                 "7 Drift 2026-12-12T09:30:05Z [0.333333333333, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0]",
                                 "10 Drift 2026-12-12T09:30:05Z [-2.5e-07, 1.0]"}));

    // A new sensor from the same datasheet, so whatever it holds afterwards came from the XML.
    ComputedSensor restored(QString::fromUtf8(sSensor));
    OrvekPolynomialOffsetCalibrationData *back = restored.Macro(2)->GetPolynomialCalibration();
    // Changes calibration 7, the first one in the element. The empty entry is skipped and doesn't
    // count as zero: the result is {1.5, 2}, not {1.5, 0, 2}.
    element.firstChildElement(QStringLiteral("PolynomialCal")).setAttribute(QStringLiteral("Coefficients"), QStringLiteral("1.5,,2"));
    ASSERT_TRUE(back->OpenCals(element));
    EXPECT_EQ(back->GetCalibrations().size(), 2u);
    EXPECT_EQ(back->GetCalData(7)->mCoefficients, (QVector<double>{1.5, 2}));
    EXPECT_EQ(back->GetCalData(10)->mCoefficients, (QVector<double>{-2.5e-7, 1}));
    EXPECT_EQ(back->GetCalData(10)->mCreated, data->GetCalData(10)->mCreated);
    EXPECT_EQ(back->GetCalData(10)->mDependentUnitType, data->GetCalData(10)->mDependentUnitType);
    EXPECT_EQ(back->GetActiveID(), 10);
    // Two coefficients in force show that opening activated calibration 10 and did not merely
    // store its ID.
    EXPECT_EQ(back->GetActiveCoefficientCount(), 2);
    EXPECT_TRUE(back->GetUseRawValues());
}
