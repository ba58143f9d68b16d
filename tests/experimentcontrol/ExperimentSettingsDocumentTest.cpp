// The "ExperimentControl" part of the experiment document: runs and settings sets written as
// Python's xml.etree reads them, reopened as they were left, and damaged documents read safely.
#include "RecordingTestSupport.h"
#include "base/PythonRunner.h"
#include "base/ThreadCpuTime.h"

#include "experimentcontrol/ZSensorSettings.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace ExperimentControls;
using Seam = ZExperimentControlTestSeam;

namespace {

// Adds two sensors with fixed identifiers, a temporary folder and text helpers to the recording
// fixture. SaveText and OpenText pass the controller's XML around as text, and WriteFile and
// ReadFile exchange that text with the Python scripts.
class ExperimentSettingsDocument : public RecordingFixture {
protected:
    // {0000000a-0001-0002-0304-05060708090a} and the same with 0x0b first.
    static inline const ExperimentUID kA{0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The scripts spell these identifiers out on their own, in uid() and in A, so a change to the
    // numbers here has to be made there too.
    static inline const ExperimentUID kB{0x0B, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

    void SetUp() override {
        // The base comes first because the lines below fill in members it provides.
        RecordingFixture::SetUp();
        mA.mEUID = kA;
        mA.mName = "A";
        mB.mEUID = kB;
        mB.mName = "B";
        mHardware.mSensors = {&mA, &mB};
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // folder for its files.
        ASSERT_TRUE(mDir.isValid());
    }
    // Save only fills the element it is given, so the root is made here under the name the
    // document uses. The indentation of toString adds whitespace between elements, which a
    // comparison of two texts has to ignore.
    QString SaveText() {
        QDomDocument document;
        QDomElement root = document.createElement("ExperimentControl");
        document.appendChild(root);
        mControl->Save(root);
        return document.toString(1);
    }
    // Returns nothing because ASSERT_TRUE needs a void function. A text that is not well-formed
    // XML ends this helper alone: the test is marked failed but continues after the call.
    void OpenText(const QString &text) {
        QDomDocument document;
        ASSERT_TRUE(document.setContent(text));
        QDomElement root = document.documentElement();
        mControl->Open(root);
    }
    // Uses EXPECT_TRUE because a function that returns a value cannot use ASSERT_TRUE. The file
    // closes when it goes out of scope, so its content is on disk before a script gets the path.
    QString WriteFile(const QString &name, const QString &text) {
        const QString path = mDir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return path;
    }
    // A file that cannot be opened fails the test and gives an empty string, which OpenText then
    // rejects as well.
    QString ReadFile(const QString &path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }
    // Runs 1-3, current run 2; set 1 as made; set 4 with everything a set writes, active.
    ZExperimentSettings *Fill() {
        // The runs come first, since the current run and the playback runs set below refer to them
        // by number.
        MakeRuns(3);
        mControl->SetCurrentRun(Run(2));
        // Clears the sets that are already there, so the saved document holds exactly sets 1 and
        // 4.
        mControl->DeleteAllSettings(false);
        // A playback run of 0 reopens as the last run: set 1 names one, as after a recording.
        mControl->CreateSettings(1, false)->SetPlaybackRun(Run(1));
        auto *four = static_cast<ZExperimentSettings *>(mControl->CreateSettings(4, false));
        mControl->SetCurrentSettings(4);
        // Both sensors are added before their settings are touched: the lookup of kA below would
        // give null without its entry.
        four->OnSensorAdded(&mA);
        four->OnSensorAdded(&mB);
        SamplingRate quarter(0.25, ZData::UnitType::Seconds);
        four->GetSensorSettings().value(kA)->SetSamplingRate(quarter, false);
        // Active sensor and target sensor are different ones, so a document that swapped the two
        // would not pass.
        four->SetActiveSensor(kB, false);
        four->SetTargetSensor(kA);
        four->SetRecordingMode(ZData::RecordingMode::Manual);
        four->SetPlaybackRun(Run(3));
        four->SetPlaybackPosition(1, 2.5);
        // NaN and infinity stand beside the ordinary 2.5 because a position may be neither finite
        // nor a number, and its text has to survive saving and reopening.
        four->SetPlaybackPosition(2, std::numeric_limits<double>::quiet_NaN());
        four->SetPlaybackPosition(3, std::numeric_limits<double>::infinity());
        four->SetPlaybackSpeed(2);
        four->SetPlaybackRepeat(true);
        four->SetToolMode(ToolMode::Calibrate);
        // Written straight into the controller: the active set is a separate member from the
        // current set chosen above, and it is the one the script looks for in ActiveSettingsId.
        Seam::SetActiveSettingsID(*mControl, 4);
        return four;
    }

    FakeHardwareSensor mA;
    FakeHardwareSensor mB;
    // Each test gets a new fixture and so a new folder, which is removed with it; files of one
    // test are not seen by the next.
    QTemporaryDir mDir;
};

} // namespace

// Python reads the file without any of the program's own code, so an error that saving and opening
// share would still show here. The script collects every mismatch before it prints, and one run
// lists them all.
TEST_F(ExperimentSettingsDocument, SavedAsPythonReadsIt) {
    ZExperimentSettings *four = Fill();
    // Fill does not set the common rate, so its value and units are taken from the set and handed
    // to the script rather than written into it.
    const SamplingRate common = four->GetCommonSamplingRate();
    const QString path = WriteFile("saved.xml", SaveText());
    // The script packs 4, 2, 2 and 8 bytes in big-endian order, the 16 bytes a UUID takes, so
    // uid(0x0A) gives the text noted at kA. Numbers are compared as text with six significant
    // digits: a saved 0.250000 would not match 0.25. The order of the elements inside a set is
    // checked as well as their values.
    const QString script = R"(
import struct, sys, uuid, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
common, units, monitor = float(sys.argv[2]), sys.argv[3], sys.argv[4]
def uid(first):
    return '{' + str(uuid.UUID(bytes=struct.pack('>IHH8B', first, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10))) + '}'
bad = []
def check(what, got, want):
    if got != want:
        bad.append('%s: %r != %r' % (what, got, want))
check('root', [c.tag for c in root], ['Runs', 'ExperimentSettingsCollection'])
runs = root.find('Runs')
check('current', runs.get('CurrentRunId'), '2')
check('monitor', runs.get('MonitorRunName'), monitor)
sets = root.find('ExperimentSettingsCollection')
check('active', sets.get('ActiveSettingsId'), '4')
check('ids', [s.get('SettingsId') for s in sets], ['1', '4'])
four = sets[1]
check('order', [c.tag for c in four],
      ['RecordingMode', 'UseCommonSamplingRate', 'CommonSamplingRate', 'TargetSensor', 'PlaybackRuns',
       'PlaybackSpeed', 'PlaybackRepeat', 'ToolMode', 'ActiveSensorSettings', 'StartStopConditions',
       'SensorSettingsCollection'])
v = lambda tag: four.find(tag).get('Value')
check('mode', v('RecordingMode'), 'Manual')
check('use common', v('UseCommonSamplingRate'), '0')
check('common', v('CommonSamplingRate'), format(common, '.6g'))
check('units', four.find('CommonSamplingRate').get('Units'), units)
check('target', v('TargetSensor'), uid(0x0A))
check('playback run', v('PlaybackRuns'), '3')
check('positions', [(r.get('Id'), r.get('Position')) for r in four.find('PlaybackRuns')],
      [('1', format(2.5, '.6g')), ('2', format(float('nan'), '.6g')), ('3', format(float('inf'), '.6g'))])
check('speed', v('PlaybackSpeed'), '2')
check('repeat', v('PlaybackRepeat'), '1')
check('tool', v('ToolMode'), 'Calibrate')
check('active sensor', four.find('ActiveSensorSettings').get('SensorUid'), uid(0x0B))
check('conditions', [c.tag for c in four.find('StartStopConditions')], ['StartCondition', 'StopCondition'])
entries = four.find('SensorSettingsCollection')
check('entries', [e.get('SensorUid') for e in entries], [uid(0x0A), uid(0x0B)])
check('rate A', (entries[0].get('SamplingRate'), entries[0].get('Units')), (format(0.25, '.6g'), '256'))
one = sets[0]
check('set 1 active sensor', one.find('ActiveSensorSettings').get('SensorUid'), '{' + str(uuid.UUID(int=0)) + '}')
check('set 1 use common', one.find('UseCommonSamplingRate').get('Value'), '1')
print('\n'.join(bad) if bad else 'ok')
)";
    QByteArray out;
    // Seventeen significant digits carry a double through text without loss, so Python rounds the
    // very same number to six digits as the saved file should.
    ASSERT_TRUE(RunPython(script, &out,
                          {path, QString::number(common.GetNumber(), 'g', 17), QString::number(int(common.GetUnits())),
                           mControl->GetMonitorRunName()}))
        << out.constData();
    // The output is either "ok" or the list of mismatches, so a failed comparison prints what
    // differed.
    EXPECT_EQ(out.trimmed().toStdString(), "ok");
}

// Goes once round: save, reset, open, save again. Some values are checked directly, and the
// comparison of the two saved texts covers the rest of what is written.
TEST_F(ExperimentSettingsDocument, ReopensAsItWasLeft) {
    Fill();
    const QString first = SaveText();
    mControl->Reset();
    // The set has to be gone at this point, otherwise the checks below could pass on what Reset
    // left behind.
    EXPECT_EQ(mControl->GetSettings(4), nullptr);
    OpenText(first);
    auto *four = static_cast<ZExperimentSettings *>(mControl->GetSettings(4));
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(mControl->GetCurrentRunID(), Run(2));
    EXPECT_EQ(four->GetActiveSensorID(), kB);
    EXPECT_EQ(four->GetSensorSettings().value(kA)->GetSamplingRate(), SamplingRate(0.25, ZData::UnitType::Seconds));
    // An entry carries the id of the set it belongs to, so it must come back with 4 and not with a
    // default.
    EXPECT_EQ(static_cast<ZSensorSettings *>(four->GetSensorSettings().value(kA))->GetSettingsID(), 4u);
    // NaN is not equal to itself, so an equality check would fail even when the position was
    // restored correctly.
    EXPECT_TRUE(std::isnan(four->GetPlaybackPosition(2)));
    EXPECT_TRUE(four->GetPlaybackRepeat());

    const QString second = SaveText();
    // Canonical form puts attributes in a fixed order and strip_text drops the indentation, so the
    // two texts differ only when their content does. In that case both are printed.
    const QString script = R"(
import sys, xml.etree.ElementTree as ET
a, b = (ET.canonicalize(from_file=p, strip_text=True) for p in sys.argv[1:3])
print('equal' if a == b else a + '\n----\n' + b)
)";
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {WriteFile("first.xml", first), WriteFile("second.xml", second)}))
        << out.constData();
    EXPECT_EQ(out.trimmed().toStdString(), "equal");

    // A document without sets opens with none at all.
    OpenText("<ExperimentControl><Runs CurrentRunId=\"3\"/></ExperimentControl>");
    // Sets 1 and 4 were still loaded when this document was opened, so opening replaces the sets
    // and does not merge into them.
    EXPECT_EQ(mControl->GetSettings(4), nullptr);
    EXPECT_EQ(mControl->GetSettings(1), nullptr);
    EXPECT_EQ(mControl->GetCurrentRunID(), Run(3));
}

// Each file carries one damage, and each case lists all the expected values, not just the damaged
// one. This shows that an unreadable value does not drag its neighbours along.
TEST_F(ExperimentSettingsDocument, DamagedDocumentsKeepWhatTheyCannotRead) {
    // With runs 1 to 3 present, the 2 in the documents names a real run while the 9 of two damaged
    // ones names none.
    MakeRuns(3);
    // Python writes one good document and one per damage, set 5 holding everything a case touches.
    const QString script = R"(
import os, sys, copy, xml.etree.ElementTree as ET
out = sys.argv[1]
A = '{0000000a-0001-0002-0304-05060708090a}'
def base():
    root = ET.Element('ExperimentControl')
    ET.SubElement(root, 'Runs', CurrentRunId='2', MonitorRunName='Live')
    sets = ET.SubElement(root, 'ExperimentSettingsCollection', ActiveSettingsId='5')
    five = ET.SubElement(sets, 'ExperimentSettings', SettingsId='5')
    ET.SubElement(five, 'RecordingMode', Value='Manual')
    ET.SubElement(five, 'UseCommonSamplingRate', Value='1')
    ET.SubElement(five, 'CommonSamplingRate', Value=format(0.5, '.6g'), Units='256')
    ET.SubElement(five, 'PlaybackRuns', Value='2')
    ET.SubElement(five, 'ToolMode', Value='Playback')
    col = ET.SubElement(five, 'SensorSettingsCollection')
    ET.SubElement(col, 'SensorSettings', SamplingRate=format(0.25, '.6g'), Units='256', TrueSamplingRate='0',
                  TrueUnits='0', SensorUid=A)
    return root
def damaged(name, change):
    root = base()
    change(root)
    ET.ElementTree(root).write(os.path.join(out, name + '.xml'))
five = lambda r: r.find('ExperimentSettingsCollection/ExperimentSettings')
def setv(tag, **kw):
    return lambda r: five(r).find(tag).attrib.update(kw)
damaged('good', lambda r: None)
damaged('mode7', setv('RecordingMode', Value='7'))
damaged('mode3', setv('RecordingMode', Value='3'))
damaged('modecase', setv('RecordingMode', Value='fastmonitor'))
for n, v in [('nan', 'nan'), ('inf', 'inf'), ('zero', '0'), ('negative', '-1'), ('word', 'fast')]:
    damaged('common' + n, setv('CommonSamplingRate', Value=v))
damaged('commonunits', setv('CommonSamplingRate', Units='3'))
damaged('commonnounits', lambda r: five(r).find('CommonSamplingRate').attrib.pop('Units'))
damaged('sensornan', setv('SensorSettingsCollection/SensorSettings', SamplingRate='nan'))
damaged('sensorunits', setv('SensorSettingsCollection/SensorSettings', Units='3'))
damaged('sensortrue', setv('SensorSettingsCollection/SensorSettings', TrueSamplingRate='-5', TrueUnits='256'))
damaged('currentrun', lambda r: r.find('Runs').set('CurrentRunId', '9'))
damaged('playbackrun', setv('PlaybackRuns', Value='9'))
damaged('tool', setv('ToolMode', Value='1'))
def repeat(r):
    second = copy.deepcopy(five(r))
    second.find('RecordingMode').set('Value', 'PreStart')
    r.find('ExperimentSettingsCollection').append(second)
damaged('repeated', repeat)
print('written')
)";
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {mDir.path()})) << out.constData();

    struct Case {
        const char *file;
        // Whether opening wrote any message at all; the wording is not checked.
        bool warned;
        ZData::RecordingMode::Enum mode;
        double common; // seconds; NaN: kept, as the new set had it
        // The documents say 0.25; 0.1 is expected where that rate or its units are refused.
        double sensorRate; // seconds
        unsigned currentRun, playbackRun;
        ToolMode::Enum tool;
    };
    using M = ZData::RecordingMode::Enum;
    // Marks "kept" in the table. No expected rate is NaN, so the marker cannot clash with a real
    // value, but it has to be tested with isnan.
    constexpr double kKept = std::numeric_limits<double>::quiet_NaN();
    // Not every odd value is damage. Recording mode 3 and tool 1 are read as numbers without a
    // message, and a rate without units counts as seconds, so 0.5 stays 0.5. Mode 7 and a name in
    // the wrong case give a message and None. Missing run 9 becomes run 1 as current run but run 3
    // as playback run. Of two sets with id 5 the first wins, so the mode stays Manual and not
    // PreStart.
    const Case cases[] = {
        {"good", false, M::Manual, 0.5, 0.25, 2, 2, ToolMode::Playback},
        {"mode7", true, M::None, 0.5, 0.25, 2, 2, ToolMode::Playback},
        {"mode3", false, M::FastMonitor, 0.5, 0.25, 2, 2, ToolMode::Playback},
        {"modecase", true, M::None, 0.5, 0.25, 2, 2, ToolMode::Playback},
        {"commonnan", true, M::Manual, kKept, 0.25, 2, 2, ToolMode::Playback},
        {"commoninf", true, M::Manual, kKept, 0.25, 2, 2, ToolMode::Playback},
        {"commonzero", true, M::Manual, kKept, 0.25, 2, 2, ToolMode::Playback},
        {"commonnegative", true, M::Manual, kKept, 0.25, 2, 2, ToolMode::Playback},
        {"commonword", true, M::Manual, kKept, 0.25, 2, 2, ToolMode::Playback},
        {"commonunits", true, M::Manual, kKept, 0.25, 2, 2, ToolMode::Playback},
        {"commonnounits", false, M::Manual, 0.5, 0.25, 2, 2, ToolMode::Playback},
        {"sensornan", true, M::Manual, 0.5, 0.1, 2, 2, ToolMode::Playback},
        {"sensorunits", true, M::Manual, 0.5, 0.1, 2, 2, ToolMode::Playback},
        {"sensortrue", true, M::Manual, 0.5, 0.25, 2, 2, ToolMode::Playback},
        {"currentrun", true, M::Manual, 0.5, 0.25, 1, 2, ToolMode::Playback},
        {"playbackrun", true, M::Manual, 0.5, 0.25, 2, 3, ToolMode::Playback},
        {"tool", false, M::Manual, 0.5, 0.25, 2, 2, ToolMode::Record},
        {"repeated", true, M::Manual, 0.5, 0.25, 2, 2, ToolMode::Playback},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Removes set 5 of the case before, so nothing it held can pass for something read from
        // this document.
        mControl->Reset();
        // What a new set starts from: the default set, as no set was ever current.
        const double kept = ZExperimentSettings::GetDefaultSettings()->GetCommonSamplingRate().toSeconds().GetNumber();
        // Starts after Reset and just before opening, so messages from the reset do not count as
        // warnings about the document.
        MessageCapture capture;
        OpenText(ReadFile(mDir.filePath(QString::fromLatin1(c.file) + ".xml")));
        const QStringList texts = capture.Texts();
        // Compared in both directions: a damaged document must give a message and an acceptable
        // one must give none.
        EXPECT_EQ(!texts.isEmpty(), c.warned) << texts.join('\n').toStdString();
        auto *five = static_cast<ZExperimentSettings *>(mControl->GetSettings(5));
        // Fatal, because the checks below use the pointer.
        ASSERT_NE(five, nullptr);
        // The documents name set 5 alone, so no set 0 may appear beside it.
        EXPECT_EQ(mControl->GetSettings(0), nullptr);
        EXPECT_EQ(five->GetRecordingMode(), c.mode);
        EXPECT_DOUBLE_EQ(five->GetCommonSamplingRate().toSeconds().GetNumber(), std::isnan(c.common) ? kept : c.common);
        // Fatal as well: without the entry, the lookup in the next check would give null and be
        // used.
        ASSERT_TRUE(five->GetSensorSettings().contains(kA));
        EXPECT_DOUBLE_EQ(five->GetSensorSettings().value(kA)->GetSamplingRate().toSeconds().GetNumber(),
                         c.sensorRate);
        EXPECT_EQ(mControl->GetCurrentRunID(), Run(c.currentRun));
        EXPECT_EQ(five->GetPlaybackRun(), Run(c.playbackRun));
        EXPECT_EQ(five->GetToolMode(), c.tool);
        // The hardware has sensor B, but the document does not mention it, so opening must not add
        // an entry for it.
        EXPECT_FALSE(five->GetSensorSettings().contains(kB));
    }
}

// Opens documents with ten times the children and compares the times: work for each child grows
// about tenfold, work for each pair of children about a hundredfold, and the bound lies between
// the two.
TEST_F(ExperimentSettingsDocument, ManyChildrenOpenInLinearTime) {
    MakeRuns(1);
    // Positions are i / 8 written with six digits, so one like 12499.875 loses its last digits.
    // The one checked is the last in each file, 1250 or 12500, which the text holds exactly.
    const QString script = R"(
import os, sys, xml.etree.ElementTree as ET
out = sys.argv[1]
for n in (1000, 10000):
    root = ET.Element('ExperimentControl')
    sets = ET.SubElement(root, 'ExperimentSettingsCollection')
    for i in range(1, n + 1):
        ET.SubElement(sets, 'ExperimentSettings', SettingsId=str(i))
    ET.ElementTree(root).write(os.path.join(out, 'sets%d.xml' % n))
for n in (10000, 100000):
    root = ET.Element('ExperimentControl')
    one = ET.SubElement(ET.SubElement(root, 'ExperimentSettingsCollection'), 'ExperimentSettings', SettingsId='1')
    runs = ET.SubElement(one, 'PlaybackRuns', Value='1')
    for i in range(1, n + 1):
        ET.SubElement(runs, 'PlaybackRun', Id=str(i), Position=format(i / 8, '.6g'))
    ET.ElementTree(root).write(os.path.join(out, 'runs%d.xml' % n))
)";
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {mDir.path()})) << out.constData();
    // A settings set costs some forty times what a playback position does to open: the sets come
    // ten times fewer, in the same ratio. Work of a microsecond for every pair of sets still fails
    // the bound below, of a few nanoseconds for every pair of playback positions.
    const struct {
        // Also the first part of the file name, so it must match the names the script writes:
        // "sets" with 1000 gives sets1000.xml.
        const char *kind;
        int sizes[2];
    } kinds[] = {{"sets", {1000, 10000}}, {"runs", {10000, 100000}}};
    for (const auto &[kind, sizes] : kinds) {
        SCOPED_TRACE(kind);
        // The smaller size comes first, as the bound is built from it: 20 ms for the small file
        // allows just under 40 * 20 + 200 = 1000 ms for the large one.
        double elapsed[2] = {};
        int index = 0;
        for (int n : sizes) {
            // Reading the file and the reset happen before the clock starts; parsing the XML is
            // part of OpenText and is measured.
            const QString text = ReadFile(mDir.filePath(QStringLiteral("%1%2.xml").arg(kind).arg(n)));
            mControl->Reset();
            // The thread's processor time: a busy machine stretches the wall clock, not this.
            const double start = ThreadCpuMilliseconds();
            OpenText(text);
            // Counts at least 1 ms, so a clock that shows no progress for the small file still
            // gives a bound of 240 ms.
            elapsed[index++] = std::max(ThreadCpuMilliseconds() - start, 1.0);
            // Wrapped for comparison by content, since comparing two char pointers would compare
            // addresses.
            if (QLatin1String(kind) == QLatin1String("sets")) {
                // The last set in the file is there, so the time measured covers the whole
                // document and not an early stop.
                EXPECT_NE(mControl->GetSettings(unsigned(n)), nullptr);
            } else {
                ASSERT_NE(mControl->GetSettings(1), nullptr);
                // Exact equality is right here: eighths of these sizes have an exact binary value,
                // and the six digits in the file hold them in full.
                EXPECT_EQ(mControl->GetSettings(1)->GetPlaybackPosition(unsigned(n)), n / 8.0);
            }
        }
        // Ten times the children: far less than a hundred times the time.
        EXPECT_LT(elapsed[1], 40 * elapsed[0] + 200) << elapsed[0] << " ms, then " << elapsed[1] << " ms";
    }
}
