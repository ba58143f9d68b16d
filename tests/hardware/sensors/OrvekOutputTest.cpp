/*
 * Drives an output object through its getters, setters and XML form, with a fake hardware layer
 * beneath it. The fixture installs that layer before any output is built and routes its enabled
 * and renamed events to a listener, so a test can compare the output's state with what it
 * announced. Limits and starting values come from the datasheets of the output types. A test that
 * needs something to send to attaches an interface that logs what it gets; without one, setters
 * still store. Python writes and reads the XML as an independent second party.
 */
#include "hardware/sensors/OrvekOutput.h"

#include "hardware/support/HardwareCatalogue.h"
#include "hardware/support/ModelFakes.h"
#include "support/FakeQuorvBase.h"

#include "base/PythonRunner.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QDomDocument>

#include <cmath>
#include <limits>

namespace {

using Quorv::OutputParameter::Enum;
namespace Parameter = Quorv::OutputParameter;
namespace Wave = Quorv::OutputWaveType;

// The tests need both types. Type 3 has a "VoltageLimit" parameter and opens switched off whatever
// was saved, while type 5 has no such parameter and takes its enable state from the document.
constexpr auto sFunctionGenerator = static_cast<Quorv::OutputDeviceType::Enum>(3);
constexpr auto sPowerOutput = static_cast<Quorv::OutputDeviceType::Enum>(5);

// Appends what each event carries, in order, so a test can check how many events came as well as
// their content.
class Listener : public ZEventHandlerHost {
public:
    void OnEnabledChanged(Quorv::IOutput &, Quorv::OutputChangedEventArgs &args) {
        mEnabled << args.GetFlag();
    }
    void OnNameChanged(Quorv::IOutput &, Quorv::OutputNameChangedEventArgs &args) {
        mNames << args.GetPreviousName() + "->" + args.GetName();
    }
    QVector<bool> mEnabled;
    QStringList mNames;
};

// Uses EXPECT because a gtest ASSERT can't stand in a function that returns a value. After a
// failed run the caller goes on with whatever was printed, so callers assert on the result before
// they rely on it.
QString RunScript(const QString &script, const QStringList &arguments = {}) {
    QByteArray out;
    EXPECT_TRUE(RunPython(script, &out, arguments));
    return QString::fromUtf8(out);
}

class OrvekOutputTest : public testing::Test {
protected:
    void SetUp() override {
        mHardware.Install();
        mHardware.OutputEnabledChanged.AddDelegate(
            ZTwoArgDelegate<Listener, Listener, Quorv::IOutput &, Quorv::OutputChangedEventArgs &>(
                &mListener, &Listener::OnEnabledChanged));
        mHardware.OutputNameChanged.AddDelegate(
            ZTwoArgDelegate<Listener, Listener, Quorv::IOutput &, Quorv::OutputNameChangedEventArgs &>(
                &mListener, &Listener::OnNameChanged));
    }

    // Members are constructed in this order and destroyed in reverse, so the catalogue is there
    // before the fake layer and outlives it. Outputs are locals of the test bodies and are gone
    // before any of the three.
    HardwareCatalogue mCatalogue;
    FakeQuorvBase mHardware;
    Listener mListener;
};

TEST_F(OrvekOutputTest, BuildsFromItsDatasheet) {
    OrvekOutput output(sFunctionGenerator);
    EXPECT_EQ(output.GetOutputName(), "Generator 2");
    EXPECT_TRUE(output.IsStandardOutputType());
    EXPECT_FALSE(output.GetEUID().IsNull());
    QVector<Quorv::OutputWaveType::Enum> waveforms;
    // A marker value: the call must fill the list and leave its second argument as it was.
    int unused = 7;
    EXPECT_TRUE(output.GetOutputWaveformsSupported(waveforms, unused));
    EXPECT_EQ(waveforms, (QVector<Quorv::OutputWaveType::Enum>{Wave::Sine, Wave::Square}));
    EXPECT_EQ(unused, 7);
    // Parameters 0 to 13, fourteen in all, are supported by this type; the streamed number names
    // the one that fails.
    for (int p = 0; p <= 13; ++p)
        EXPECT_TRUE(output.GetOutputParameterSupported(static_cast<Enum>(p))) << p;
    double min = 0, max = 0;
    int a = 0, b = 0;
    ASSERT_TRUE(output.GetOutputParameterInfo(Parameter::Frequency, min, max, a, b));
    EXPECT_EQ(min, 0.01); // a later element replaces an earlier one
    EXPECT_EQ(max, 50000.0);
    EXPECT_EQ(a, -3);
    EXPECT_EQ(b, 5);
    // Built values: sine, limit at the "VoltageLimit" maximum, 1 V amplitude, current limit type 2.
    EXPECT_EQ(output.GetOutputWaveform(), Wave::Sine);
    EXPECT_EQ(output.GetOutputVoltageLimit(), 10.0);
    EXPECT_EQ(output.GetOutputVoltage(), 1.0);
    EXPECT_EQ(int(output.GetOutputCurrentLimitType()), 2);
    EXPECT_EQ(output.GetOutputFrequency(), 1000.0);
    // Amplitude and DCVoltage must read the same number, here the built 1 V. The return values are
    // checked too, since two untouched zeros would also be equal.
    double amplitude = 0, dc = 0;
    EXPECT_TRUE(output.GetOutputParameterValue(Parameter::Amplitude, amplitude));
    EXPECT_TRUE(output.GetOutputParameterValue(Parameter::DCVoltage, dc));
    EXPECT_EQ(amplitude, dc);

    // Type 42 has no datasheet entry. The output can still be built and queried, with an empty
    // name and no parameters.
    OrvekOutput unknown(static_cast<Quorv::OutputDeviceType::Enum>(42));
    double value = 0;
    EXPECT_TRUE(unknown.GetOutputName().isEmpty());
    EXPECT_FALSE(unknown.GetOutputParameterValue(Parameter::Frequency, value));
    // The refused query still writes: value was 0 before the call and is 1.0 after it. A caller
    // must go by the returned bool, not by an unchanged argument.
    EXPECT_EQ(value, 1.0);
    EXPECT_FALSE(unknown.GetOutputParameterInfo(Parameter::Frequency, min, max, a, b));
}

TEST_F(OrvekOutputTest, LimitVoltagesKeepsVoltageAndOffsetWithinTheLimit) {
    struct Case {
        Quorv::OutputWaveType::Enum wave;
        double limit, voltage, offset;
        double voltageAfter, offsetAfter;
    };
    // With DC the voltage is cut to plus or minus the limit and the offset is left alone, so
    // offset 9 passes a limit of 5. With the other waves voltage and offset share the limit: sine
    // with limit 10 and voltage 6 leaves 4, so offset 5 becomes 4 and -5 becomes -4. Voltage 12 is
    // cut to 10, which leaves nothing, and offset 3 becomes 0.
    const Case cases[] = {
        {Wave::DC, 5, -7, 3, -5, 3},    {Wave::DC, 5, 7, 0, 5, 0},        {Wave::DC, 5, 4, 9, 4, 9},
        {Wave::Sine, 10, 6, 5, 6, 4},   {Wave::Sine, 10, 12, 3, 10, 0},   {Wave::Sine, 10, 6, -5, 6, -4},
        {Wave::Sine, 10, 2, -3, 2, -3}, {Wave::Square, 10, 10, 1, 10, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.wave << " L" << c.limit << " v" << c.voltage << " o" << c.offset);
        OrvekOutput output(sFunctionGenerator);
        QDomDocument document;
        // Wave, limit and a zero voltage come in together through Open, so both setters below
        // start from the same state with the limit already in force.
        QDomElement element = document.createElement("Output");
        element.setAttribute("WaveType", int(c.wave));
        element.setAttribute("DCLimit", c.limit);
        element.setAttribute("DCVoltage", 0);
        output.Open(element);
        // The voltage goes first because the room for the offset is what the voltage leaves of the
        // limit.
        output.SetOutputVoltage(c.voltage);
        output.SetOutputVoltageOffset(c.offset);
        EXPECT_EQ(output.GetOutputVoltage(), c.voltageAfter);
        EXPECT_EQ(output.GetOutputVoltageOffset(), c.offsetAfter);
    }
    // Without a "VoltageLimit" parameter nothing is limited (the limit 0 would zero every voltage).
    OrvekOutput power(sPowerOutput);
    EXPECT_TRUE(power.SetOutputVoltage(4.5) == false); // no interface
    EXPECT_EQ(power.GetOutputVoltage(), 4.5);
}

TEST_F(OrvekOutputTest, SettersStoreThenForwardOnlyWhileEnabled) {
    OrvekOutput output(sFunctionGenerator);
    EXPECT_FALSE(output.SetOutputFrequency(50)); // no interface: stored, false
    EXPECT_EQ(output.GetOutputFrequency(), 50.0);

    // Logs the name of each thing sent to it in mSent; with mAccept false it refuses.
    TestInterface interface(ZData::InterfaceType::None, false);
    output.SetInterface(&interface);
    EXPECT_TRUE(output.SetOutputFrequency(60)); // disabled: stored, nothing sent
    EXPECT_TRUE(interface.mSent.isEmpty());
    // Enabling logs just "Enabled". The 60 stored while the output was off is not logged as a
    // "Frequency" of its own; the one in the list is the 70 set afterwards.
    EXPECT_TRUE(output.SetOutputEnabled(true));
    EXPECT_TRUE(output.SetOutputFrequency(70));
    EXPECT_EQ(interface.mSent, QStringList({"Enabled", "Frequency"}));

    // Values that are not finite are refused and change nothing.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(output.SetOutputFrequency(bad));
        // The sign is turned so that negative infinity is tried as well; a NaN stays a NaN.
        EXPECT_FALSE(output.SetOutputVoltage(-bad));
        EXPECT_FALSE(output.SetOutputVoltageLimit(bad));
    }
    EXPECT_EQ(output.GetOutputFrequency(), 70.0);
    EXPECT_EQ(output.GetOutputVoltageLimit(), 10.0);

    // A failed enable leaves the output off; the event tells either way.
    interface.mAccept = false;
    // Drops the event of the earlier, successful enable, so that the list holds just what the
    // refused one raises.
    mListener.mEnabled.clear();
    // The output was on before this call, so the refusal switches it off. The event carries the
    // resulting state, false, and not the requested one.
    EXPECT_FALSE(output.SetOutputEnabled(true));
    EXPECT_FALSE(output.IsOutputEnabled());
    EXPECT_EQ(mListener.mEnabled, QVector<bool>({false}));

    output.SetOutputName("Renamed");
    // Setting the same name again raises the event again; equal names are not filtered out.
    output.SetOutputName("Renamed");
    EXPECT_EQ(mListener.mNames, QStringList({"Generator 2->Renamed", "Renamed->Renamed"}));
}

TEST_F(OrvekOutputTest, EnabledTypeTransitions) {
    struct Case {
        int oldType, newType;
        bool sampling;
        bool result;
        QStringList sent;
        bool enabledAfter;
    };
    // Type 1 is the one that reads as enabled. Going to type 2 while not sampling sends "Enabled"
    // and the output then reads as off. The same step while sampling is refused and leaves it on.
    // Setting 2 over 2, or the unknown type 7, returns false and sends nothing.
    const Case cases[] = {
        {0, 1, false, true, {"Enabled"}, true},  {1, 0, false, true, {"Enabled"}, false},
        {0, 2, false, true, {"Enabled"}, false}, {1, 2, true, false, {}, true},
        {1, 2, false, true, {"Enabled"}, false}, {2, 2, false, false, {}, false},
        {0, 7, false, false, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.oldType << "->" << c.newType << " sampling " << c.sampling);
        TestInterface interface(ZData::InterfaceType::None, false);
        OrvekOutput output(sFunctionGenerator);
        output.SetInterface(&interface);
        // Sampling is off while the old type is set, so that the starting state can be reached
        // even for the row that then tests a change during sampling.
        mHardware.mSampling = false;
        output.SetOutputEnabledType(static_cast<Quorv::OutputEnabledType::Enum>(c.oldType));
        mHardware.mSampling = c.sampling;
        // Forgets what setting the old type sent.
        interface.mSent.clear();
        EXPECT_EQ(output.SetOutputEnabledType(static_cast<Quorv::OutputEnabledType::Enum>(c.newType)),
                  c.result);
        EXPECT_EQ(interface.mSent, c.sent);
        EXPECT_EQ(output.IsOutputEnabled(), c.enabledAfter);
        // The new type is stored even when the call returns false. After the refused change from 1
        // to 2 the type reads 2 while the output is still on.
        EXPECT_EQ(int(output.GetOutputEnabledType()), c.newType);
    }
}

TEST_F(OrvekOutputTest, SavedOutputsReadBackInPython) {
    OrvekOutput output(sFunctionGenerator);
    // Numbers with no short decimal form, so that digits lost in the saved text would show up in
    // the exact comparisons below.
    output.SetOutputFrequency(1234.5678901234567);
    output.SetOutputPhase(-0.1);
    output.SetOutputSweepDuration(1.0 / 3.0);
    QDomDocument document;
    QDomElement element = document.createElement("Output");
    document.appendChild(element);
    output.Save(element);

    // Prints twelve lines: whether the EUID is in braces and in Python's own lower-case form, then
    // ten numbers, then the integers. Python's repr gives a decimal that reads back as the same
    // double, so the printing itself loses nothing.
    const QString script = QStringLiteral(R"(
import sys, uuid, xml.etree.ElementTree as ET
e = ET.fromstring(sys.argv[1])
assert e.tag == 'Output'
print(e.get('EUID') == '{' + str(uuid.UUID(e.get('EUID'))) + '}')
for name in ['Frequency', 'Phase', 'Scale', 'DCVoltage', 'DCOffset', 'DCLimit', 'SweepInitFrequency',
             'SweepFinalFrequency', 'SweepStepFrequency', 'SweepDuration']:
    print(name, repr(float(e.get(name))))
print('ints', e.get('ID'), e.get('Enabled'), e.get('WaveType'), e.get('CurrentLimitType'), e.get('SweepType'))
)");
    const QStringList lines = RunScript(script, {document.toString()}).split('\n', Qt::SkipEmptyParts);
    // The lines are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(lines.size(), 12) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "True");
    // In the order of the script's name list. The first, second and last were set above; the
    // others are built values, such as 1 V, a limit of 10 and a sweep from 10 to 100.
    const double expected[] = {1234.5678901234567, -0.1, 0, 1, 0, 10, 10, 100, 0, 1.0 / 3.0};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(lines[1 + i].section(' ', 1).toDouble(), expected[i]) << lines[1 + i].toStdString();
    EXPECT_EQ(lines[11], "ints 3 0 1 2 0");

    // A second output of the same type starts with an EUID of its own, and opening replaces it
    // with the saved one.
    OrvekOutput reopened(sFunctionGenerator);
    reopened.Open(element);
    EXPECT_EQ(reopened.GetEUID(), output.GetEUID());
    EXPECT_EQ(reopened.GetOutputFrequency(), output.GetOutputFrequency());
    EXPECT_EQ(reopened.GetOutputSweepDuration(), output.GetOutputSweepDuration());
}

TEST_F(OrvekOutputTest, HostileDocumentsOpenClamped) {
    // Python writes outputs with numbers that are not finite, out of range or missing.
    const QString script = QStringLiteral(R"(
import xml.etree.ElementTree as ET
root = ET.Element('Outputs')
ET.SubElement(root, 'Output', ID='3', EUID='not a uuid', Frequency='nan', Phase='1e308', DCVoltage='-1e308',
              DCLimit='inf', Scale='-inf', SweepDuration='1e-320', Enabled='1', WaveType='99')
ET.SubElement(root, 'Output', ID='5', Enabled='1')
print(ET.tostring(root).decode())
)");
    QDomDocument document;
    ASSERT_TRUE(document.setContent(RunScript(script)));
    QDomElement hostile = document.documentElement().firstChildElement("Output");
    OrvekOutput output(sFunctionGenerator);
    // Leaves only the events that Open raises.
    mListener.mEnabled.clear();
    EXPECT_TRUE(output.Open(hostile));
    // An unreadable EUID gives a null one; the EUID the output was built with is not kept, and
    // Open still succeeds.
    EXPECT_TRUE(output.GetEUID().IsNull());
    EXPECT_EQ(output.GetOutputFrequency(), 1000.0);  // nan keeps the built value
    EXPECT_EQ(output.GetOutputPhase(), 180.0);       // clamped to the "Phase" maximum
    EXPECT_EQ(output.GetOutputVoltage(), 0.0);       // clamped to the "Amplitude" minimum
    EXPECT_EQ(output.GetOutputVoltageLimit(), 10.0); // inf keeps the built limit
    // Zero is also the scale an output is built with, as the saved document in the test above
    // shows.
    EXPECT_EQ(output.GetOutputScale(), 0.0);
    EXPECT_EQ(output.GetOutputSweepDuration(), 0.1); // clamped up to its minimum
    EXPECT_EQ(output.GetOutputWaveform(), 14);       // clamped to the "Waveform" maximum
    EXPECT_FALSE(output.IsOutputEnabled());          // only type 5 restores its enable state
    // Open raises one event, carrying the state the output ended in, although the document asked
    // for enabled.
    EXPECT_EQ(mListener.mEnabled, QVector<bool>({false}));

    // The second output has nothing but its ID and its enable state, so everything else shows what
    // a missing attribute opens as.
    QDomElement sparse = hostile.nextSiblingElement("Output");
    OrvekOutput power(sPowerOutput);
    power.Open(sparse);
    EXPECT_TRUE(power.IsOutputEnabled());
    EXPECT_EQ(power.GetOutputFrequency(), 1.0); // a missing frequency opens as 1 Hz
    // No minimum is applied here: type 3 raised its tiny duration to 0.1, while type 5 keeps 0.
    EXPECT_EQ(power.GetOutputSweepDuration(), 0.0);
}

} // namespace
