/*
 * Runs whole sensors, built from short datasheet texts, through the macro manager and checks the
 * points their measurements queue. Raw bytes are cut into samples, and each sample passes through
 * decoders, calibrations and equations in the order of their inputs. Separate tests cover zeroing,
 * a derivative that holds points back until the end, period detection and digital events. The last
 * test feeds the same random bytes as one long block and sample by sample, and demands points that
 * are equal bit for bit.
 */
#include "hardware/sensors/OrvekMacroManager.h"

#include "hardware/interfaces/DigitalEventRecord.h"
#include "hardware/sensors/OrvekCalibrationData.h"
#include "hardware/sensors/OrvekMacroCalc.h"
#include "hardware/sensors/OrvekMacroOperation.h"
#include "hardware/sensors/OrvekMacros.h"

#include "base/MessageCapture.h"
#include "hardware/sensors/SensorComputation.h"
#include "support/FakeQuorvBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

namespace {

QString SensorText(const char *measurements, const char *attributes = "") {
    return QStringLiteral("<Sensor ID=\"4100\" DefaultRate=\"10Hz\" %1>%2</Sensor>")
        .arg(QString::fromUtf8(attributes), QString::fromUtf8(measurements));
}

} // namespace

TEST(OrvekMacroComputation, EachPassDecodesOneSampleAtItsTime) {
    // A field without decoder (3 bytes) sits between two decoded ones; the calibration and the
    // equation come after their inputs whatever the datasheet order.
    ComputedSensor sensor(SensorText(R"m(
        <Measurement ID="5" Equation="[4]*2+[3]"/>
        <Measurement ID="1" Type="RawDigital" DataSize="2"/>
        <Measurement ID="2" Type="RawAnalog" DataSize="3"/>
        <Measurement ID="3" Type="RawDigital" DataSize="1"/>
        <Measurement ID="4" Type="UserCal" Inputs="1" Params="0,10,1,30"/>)m"));
    // 2 + 3 + 1 bytes: the field without decoder keeps its place in the sample, so measurement 3
    // is read at offset 5.
    ASSERT_EQ(sensor->GetRawSampleSize(), 6);
    // Three whole samples of six bytes and two bytes left over, which must not give a fourth
    // point.
    const unsigned char bytes[] = {1, 0, 9, 9, 9, 7, 2, 1, 9, 9, 9, 8, 0xff, 0xff, 9, 9, 9, 255, 4, 4};
    sensor->GetMacroManager().ComputeMacros(bytes, sizeof bytes, 0.1, 5.0, false);
    EXPECT_EQ(sensor.Of(1).Values(), (std::vector<double>{1, 258, 65535}));
    EXPECT_EQ(sensor.Of(3).Values(), (std::vector<double>{7, 8, 255}));
    // The calibration runs through (0, 10) and (1, 30), that is 20x + 10. The bytes 2, 1 decode
    // low byte first to 258, which gives 5170.
    EXPECT_EQ(sensor.Of(4).Values(), (std::vector<double>{30, 5170, 1310710}));
    // 2 * 5170 + 8 = 10348: although listed first in the datasheet, the equation uses values of
    // the same sample.
    EXPECT_EQ(sensor.Of(5).Values(), (std::vector<double>{67, 10348, 2621675}));
    // Each time is the start plus index times period. The comparison is exact, and adding 0.1 step
    // by step could differ in the last bit.
    EXPECT_EQ(sensor.Of(5).Times(), (std::vector<double>{5.0, 5.0 + 0.1, 5.0 + 2 * 0.1}));
    EXPECT_TRUE(sensor.Of(2).mPoints.empty());
    for (int id : {1, 3, 4, 5})
        EXPECT_EQ(sensor.Of(id).mBlocks, 1) << id; // the queues are flushed once per block

    // One shot: computed, queued nowhere, and the one-shot flags are down again.
    sensor->GetMacroManager().ComputeMacros(bytes, 6, 0.1, 9.0, true);
    // The macro itself holds the result, 2 * 30 + 7 at the new time, while its recorder stays at
    // three points.
    EXPECT_EQ(sensor.Macro(5)->GetPoint(), (ZPointEx<double>(9.0, 67)));
    EXPECT_EQ(sensor.Of(5).mPoints.size(), 3u);
    EXPECT_FALSE(sensor.Macro(1)->IsOneShot());

    // Raw bytes are read only inside a raw computation's samples.
    sensor->GetMacroManager().ComputeMacros(bytes, 5, 0.1, 9.0, false);
    EXPECT_EQ(sensor.Of(1).mPoints.size(), 3u);
}

TEST(OrvekMacroComputation, WithoutDecodersOnePassPerCall) {
    ComputedSensor sensor(SensorText(R"m(
        <Measurement ID="1" Type="Constant" Value="2"/>
        <Measurement ID="2" Equation="sum([1])"/>)m"));
    // With no decoder in the sensor the sixteen bytes do not set the number of passes: sum adds 2
    // once per call, giving 2 and then 4.
    const unsigned char bytes[16] = {};
    sensor->GetMacroManager().ComputeMacros(bytes, 16, 0.5, 3.0, false);
    sensor->GetMacroManager().ComputeMacros(bytes, 16, 0.5, 4.0, false);
    // An equation over constants alone keeps the time its macro was given.
    EXPECT_EQ(sensor.Of(2).mPoints, (std::vector<ZPointEx<double>>{{3.0, 2}, {4.0, 4}}));
}

TEST(OrvekMacroComputation, ResetZeroAndUnzero) {
    ComputedSensor sensor(SensorText(R"m(
        <Measurement ID="7" Type="RawDigital" DataSize="8"/>
        <Measurement ID="1" Type="USoundPos" Inputs="7" Params="300"/>
        <Measurement ID="100" Type="Constant" Value="343"/>
        <Measurement ID="2" Type="LinearConv" Inputs="7" Params="2,1" OffsetZero="1"/>)m"));
    sensor->GetMacroManager().Reset();
    // After Reset the value of measurement 100 stands in place of the parameter 300.
    EXPECT_EQ(sensor.Macro(1)->GetConstant(0), 343);

    sensor.Compute({5.0});
    EXPECT_EQ(sensor.Of(2).Values().back(), 11);
    ASSERT_TRUE(sensor->GetMacroManager().ZeroMacros());
    sensor.Compute({5.0, 6.0});
    // The recorder keeps earlier points, so the 11 from before zeroing comes first. Zeroing then
    // takes 11 off: 5 gives 0, and 6 gives 13 - 11 = 2.
    EXPECT_EQ(sensor.Of(2).Values(), (std::vector<double>{11, 0, 2}));
    ASSERT_TRUE(sensor->GetMacroManager().UnzeroMacros());
    sensor.Compute({6.0});
    EXPECT_EQ(sensor.Of(2).Values().back(), 13);
    // This scale is not the factor 2 of Params: it reads 1 although 6 has just given 2 * 6 + 1 =
    // 13.
    EXPECT_EQ(sensor.Macro(2)->GetCalibration()->GetScale(), 1.0);
}

TEST(OrvekMacroComputation, DerivativeDrainsAtTheEnd) {
    FakeQuorvBase hardware;
    // The settings must be in place before StartSampling, whose message already reports the span
    // of 5.
    hardware.Install();
    hardware.GetDerivativeSettings().SetAlgorithm(3); // two-point differences
    hardware.GetDerivativeSettings().SetSpan(5);
    hardware.GetDerivativeSettings().SetIsAdaptive(false);
    ComputedSensor sensor(SensorText(R"m(
        <Measurement ID="1" Type="RawDigital" DataSize="8"/>
        <Measurement ID="2" Type="Derivative" Inputs="1"/>)m"));
    {
        MessageCapture capture;
        sensor->StartSampling();
        EXPECT_TRUE(capture.Texts().join(QLatin1Char('\n')).contains(QLatin1String("span=5, sampleRate= 10.0")));
    }
    // y = 3t^2: the slope at each time is 6t.
    std::vector<double> values;
    for (int i = 0; i < 12; ++i)
        values.push_back(3.0 * (i * 0.1) * (i * 0.1));
    sensor.Compute(values);
    // Some points come only with FinalizeMeasurements: a centred window of five needs two later
    // samples, which the last times do not have.
    const size_t before = sensor.Of(2).mPoints.size();
    sensor->FinalizeMeasurements();
    const std::vector<ZPointEx<double>> &points = sensor.Of(2).mPoints;
    EXPECT_LE(points.size(), values.size());
    EXPECT_LT(before, points.size());
    for (const ZPointEx<double> &point : points) {
        // Centred windows are exact on a parabola; the drained end ones are one-sided.
        const bool centred = point.x > 0.15 && point.x < 0.95;
        EXPECT_NEAR(point.y, 6.0 * point.x, centred ? 1e-9 : 0.61) << point.x;
    }

    OrvekMacroDerivative *derivative = static_cast<OrvekMacroDerivative *>(sensor.Macro(2));
    struct Span {
        double rate;
        bool wide;
        int span;
    };
    // The rates pair up around the limits and show that a limit belongs to the faster band: 99.9
    // gives 3 and 100 gives 5, and the wide span grows from 11 to 13 at 500. At 500 the flag alone
    // makes it 13 rather than 9.
    for (const Span &s : {Span{500, true, 13}, Span{500, false, 9}, Span{499.9, true, 11}, Span{250, false, 9},
                          Span{249.9, true, 9}, Span{99.9, false, 3}, Span{100, false, 5}, Span{1, true, 5}})
        EXPECT_EQ(derivative->GetDynamicSpan(s.rate, s.wide), s.span) << s.rate << " " << s.wide;
}

TEST(OrvekMacroComputation, PeriodOfAPeriodicSignal) {
    // A 2.5 Hz sine at 100 samples a second; a window of 1 s.
    ComputedSensor sensor(SensorText(R"m(
        <Measurement ID="1" Type="RawDigital" DataSize="8"/>
        <Measurement ID="2" Type="Period" Inputs="1" Params="20,20,1,1"/>)m"));
    sensor->GetMacroManager().Reset();
    std::vector<double> values;
    for (int i = 0; i < 500; ++i)
        values.push_back(std::sin(2 * M_PI * 2.5 * i * 0.01));
    sensor.Compute(values, 0.01);
    const std::vector<double> found = sensor.Of(2).Values();
    // The sine peaks at 0.1 s and then every 0.4 s, which puts ten peaks between 1 s and the end
    // at 5 s. Asking for eight leaves room for some without a result.
    ASSERT_GE(found.size(), 8u);
    // The results are frequencies, although the Type is Period. A period wrong by one whole sample
    // gives 1 / 0.39 = 2.564, still within the tolerance.
    for (double frequency : found)
        EXPECT_NEAR(frequency, 2.5, 0.07);
    // Results come from peaks after the window's time, one per peak.
    for (double time : sensor.Of(2).Times())
        EXPECT_GT(time, 1.0);

    // A window longer than the largest ring, or of an undefined period, yields nothing.
    for (double period : {0.0001, 0.0, std::nan("")}) {
        ComputedSensor other(SensorText(R"m(
            <Measurement ID="1" Type="RawDigital" DataSize="8"/>
            <Measurement ID="2" Type="Period" Inputs="1" Params="20,20,1,1"/>)m"));
        other->GetMacroManager().Reset();
        other.Compute(values, period);
        EXPECT_TRUE(other.Of(2).mPoints.empty()) << period;
    }
}

TEST(OrvekMacroComputation, DigitalEventsRunEveryMacroWithoutRawBytes) {
    ComputedSensor sensor(SensorText(R"m(
        <Measurement ID="1" Type="RawDigital" DataSize="8"/>
        <Measurement ID="2" Type="Constant" Value="4"/>
        <Measurement ID="3" Equation="sum([2])"/>)m"));
    sensor.Compute({7.0}, 0.1, 2.0);
    DigitalEventRecord record;
    record.mTime = 2.05;
    record.mState = 1;
    EXPECT_TRUE(sensor->ProcessDigitalEvent(record));
    // The decoder reads nothing outside a raw sample; the equation computes with the time it holds.
    EXPECT_EQ(sensor.Of(1).mPoints.size(), 1u);
    // The event at 2.05 makes sum add 4 once more, but the time stays that of the last raw sample.
    EXPECT_EQ(sensor.Of(3).mPoints, (std::vector<ZPointEx<double>>{{2.0, 4}, {2.0, 8}}));
    EXPECT_EQ(sensor.Of(3).mBlocks, 2);
    // The computation state is static, so it outlives this call and must not go on pointing at
    // record, a local variable.
    EXPECT_EQ(OrvekMeasurementMacro::sComputation.mDigitalEvent, nullptr);
}

namespace {

// The bits of each point, so that NaN compares equal to itself and -0 unequal to 0.
std::vector<std::pair<quint64, quint64>> Bits(const std::vector<ZPointEx<double>> &points) {
    std::vector<std::pair<quint64, quint64>> bits;
    for (const ZPointEx<double> &point : points) {
        quint64 x, y;
        std::memcpy(&x, &point.x, sizeof x);
        std::memcpy(&y, &point.y, sizeof y);
        bits.emplace_back(x, y);
    }
    return bits;
}

} // namespace

TEST(OrvekMacroComputation, LongBlocksGiveWhatSingleSamplesGive) {
    // Long blocks go macro by macro where the macros allow it; each case computes 2,500 random
    // samples as one block in one sensor and one sample a call in another, and both must queue the
    // same points and end in the same state. `blocks` says whether the long block took that road.
    struct Case {
        const char *name;
        const char *sensorAttributes;
        const char *measurements;
        std::function<void(ComputedSensor &)> setUp;
        bool blocks;
    };
    // Cases without preparation still need a callable, since calling an empty std::function
    // throws.
    const auto none = [](ComputedSensor &) {};
    const Case cases[] = {
        {"decoder, calibration, equation", "", R"m(
            <Measurement ID="1" Type="RawDigital" DataSize="2" Internal="1"/>
            <Measurement ID="2" Type="UserCal" Inputs="1" Params="0,-5,65535,5" Internal="1"/>
            <Measurement ID="3" Equation="[2]*2+1"/>)m", none, true},
        {"every decoder and formula", "", R"m(
            <Measurement ID="1" Type="RawDigital" DataSize="1"/>
            <Measurement ID="2" Type="RawDigital" DataSize="2" TwosComp="1"/>
            <Measurement ID="3" Type="RawDigital" DataSize="4"/>
            <Measurement ID="4" Type="RawDigital" DataSize="5"/>
            <Measurement ID="5" Type="RawDigital" DataSize="8"/>
            <Measurement ID="6" Type="RawAnalog" DataSize="1"/>
            <Measurement ID="7" Type="RawAnalog" DataSize="2"/>
            <Measurement ID="8" Type="RawAnalog" DataSize="4"/>
            <Measurement ID="9" Type="Direct"/>
            <Measurement ID="10" Type="RawDigital" DataSize="0"/>
            <Measurement ID="11" Equation="sqrt([1])+[2]^2-[3]/[6]%7"/>
            <Measurement ID="12" Equation="limit([7],0.1,0.2)*dewpoint([8],[1])-[9]"/>
            <Measurement ID="13" Equation="windchill([6],[1])+heatindex([7],[2])+[4]*[5]"/>
            <Measurement ID="14" Equation="3"/>
            <Measurement ID="15" Type="LinearConv" Inputs="11" Params="-2,0.5" Limits="-50,1e6" OffsetZero="1"/>)m",
         none, true},
        {"changed sign and limits, without and with a result", "", R"m(
            <Measurement ID="1" Type="RawDigital" DataSize="2" CanChangeSign="1" Limits="100,60000"/>
            <Measurement ID="2" Type="RawAnalog" DataSize="3"/>
            <Measurement ID="3" Type="UserCal" Inputs="2" Params="0,1,1,3" CanChangeSign="1" Limits="-1,1"/>
            <Measurement ID="4" Equation="[3]+[1]" CanChangeSign="1"/>
            <Measurement ID="5" Type="LinearConv" Inputs="1" Params="0.5,1" CanChangeSign="1" OffsetZero="1"/>)m",
         [](ComputedSensor &sensor) {
             // Measurement 3 depends on a three-byte field that has no decoder, so its starting
             // point of 0.75 is set by hand. Both sensors get the same preparation, or their
             // points could not agree.
             sensor->SetChangeSign(true);
             sensor.Macro(3)->SetPoint(ZPointEx<double>(0.0, 0.75));
             sensor.Macro(5)->GetCalibration()->SetCal(2.0, -3.0);
         },
         true},
        // A sensor of one field decodes its fields back to back.
        {"1-byte digital alone", "", R"m(<Measurement ID="1" Type="RawDigital" DataSize="1"/>)m", none, true},
        {"2-byte digital alone", "", R"m(<Measurement ID="1" Type="RawDigital" DataSize="2"/>)m", none, true},
        {"2's complement alone", "", R"m(<Measurement ID="1" Type="RawDigital" DataSize="2" TwosComp="1"/>)m", none, true},
        {"4-byte digital alone", "", R"m(<Measurement ID="1" Type="RawDigital" DataSize="4"/>)m", none, true},
        {"float alone", "", R"m(<Measurement ID="1" Type="RawDigital" DataSize="5"/>)m", none, true},
        {"double alone", "", R"m(<Measurement ID="1" Type="RawDigital" DataSize="8"/>)m", none, true},
        {"1-byte analog alone", "", R"m(<Measurement ID="1" Type="RawAnalog" DataSize="1"/>)m", none, true},
        {"2-byte analog alone", "", R"m(<Measurement ID="1" Type="RawAnalog" DataSize="2"/>)m", none, true},
        {"4-byte analog alone", "", R"m(<Measurement ID="1" Type="RawAnalog" DataSize="4"/>)m", none, true},
        {"direct alone", "", R"m(<Measurement ID="1" Type="Direct"/>)m", none, true},
        {"a queue too short for a long block", "", R"m(
            <Measurement ID="1" Type="RawDigital" DataSize="2"/>
            <Measurement ID="2" Equation="[1]/3"/>)m",
         [](ComputedSensor &sensor) { sensor.Macro(2)->SetDataQueueSize(700, true); }, false},
        {"a queue without fast mode", "", R"m(
            <Measurement ID="1" Type="RawDigital" DataSize="2"/>
            <Measurement ID="2" Equation="[1]/3"/>)m",
         [](ComputedSensor &sensor) {
             // 3000 leaves room for all 2,500 points, unlike the 700 of the earlier case, so the
             // long block is still expected to go macro by macro.
             for (int id : {1, 2})
                 sensor.Macro(id)->SetDataQueueSize(3000, false);
         },
         true},
        {"smoothing", "", R"m(
            <Measurement ID="1" Type="RawDigital" DataSize="2"/>
            <Measurement ID="2" Type="LinearConv" Inputs="1" Params="2,1"/>)m",
         [](ComputedSensor &sensor) { sensor.Macro(2)->SetSmoothing(5); }, false},
        {"a delayed calibration", "ID=\"207\"", R"m(
            <Measurement ID="1" Type="RawDigital" DataSize="2"/>
            <Measurement ID="2" Type="UserCal" Inputs="1" Params="0,1,1,3"/>)m", none, false},
        {"an equation with state", "", R"m(
            <Measurement ID="1" Type="RawDigital" DataSize="2"/>
            <Measurement ID="2" Equation="sum([1])"/>)m", none, false},
    };
    constexpr int kSamples = 2500; // two whole runs of the manager's and a part
    constexpr double kPeriod = 0.001, kStart = 0.25;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SensorText will not do here: it already writes an ID and a rate of 10 Hz, and XML
        // forbids giving an attribute twice. One case brings its own ID, and 1000 Hz agrees with
        // kPeriod.
        const QString text = QStringLiteral("<Sensor %1 DefaultRate=\"1000Hz\">%2</Sensor>")
                                 .arg(QString::fromUtf8(c.sensorAttributes), QString::fromUtf8(c.measurements));
        ComputedSensor block(text), single(text);
        c.setUp(block);
        c.setUp(single);
        const int size = block->GetRawSampleSize();
        // A size of 0 would leave no bytes, and the comparison below would have nothing to
        // compare.
        ASSERT_GT(size, 0);
        std::mt19937 random(7);
        // Random bits read as a float or double can be NaN or infinite, which is why points are
        // compared through Bits. A two-byte sensor gets 5,000 bytes.
        std::vector<unsigned char> bytes(size_t(size) * kSamples);
        for (unsigned char &byte : bytes)
            byte = (unsigned char)(random() & 0xff);
        block->GetMacroManager().ComputeMacros(bytes.data(), int(bytes.size()), kPeriod, kStart, false);
        // Each call starts k samples in, and its time is computed from k directly. A running sum
        // of periods could differ from the block's times in the last bit and fail the comparison.
        for (int k = 0; k < kSamples; ++k)
            single->GetMacroManager().ComputeMacros(bytes.data() + size_t(k) * size, size, kPeriod, kStart + k * kPeriod,
                                                    false);
        for (const auto &[id, recorder] : block.mRecorders) {
            SCOPED_TRACE(id);
            EXPECT_EQ(Bits(recorder->mPoints), Bits(single.Of(id).mPoints));
            OrvekMeasurementMacro *a = block.Macro(id), *b = single.Macro(id);
            // Equal queues could still hide a difference in what a macro carries into the next
            // call, so its held point, its validity and the root of its tree are compared too.
            EXPECT_EQ(Bits({a->GetPoint()}), Bits({b->GetPoint()}));
            EXPECT_EQ(a->IsValid(), b->IsValid());
            // A macro without an equation need not have a calculator. Testing a alone relies on b
            // being built from the same text.
            if (a->GetCalc() && a->GetCalc()->GetRoot())
                EXPECT_EQ(Bits({a->GetCalc()->GetRoot()->GetPoint()}), Bits({b->GetCalc()->GetRoot()->GetPoint()}));
        }
        bool blocked = false;
        // Filled columns in at least one macro show that the long block went macro by macro. The
        // points cannot tell, as both ways must give the same.
        for (OrvekMeasurementMacro *macro : block->GetMacroManager().GetMacroList())
            blocked = blocked || !macro->GetBlockColumns().mValid.empty();
        EXPECT_EQ(blocked, c.blocks);
        // The measurement with the highest ID must have queued something, or two empty lists would
        // pass as equal.
        EXPECT_FALSE(block.Of(block.mRecorders.rbegin()->first).mPoints.empty());
    }
}
