// The controller's "Controller" element: what Save writes as other XML readers see it, Open of
// saved, old and damaged elements, and the element inside a saved ".pr".
#include "app/controller/SpectrometerController.h"
#include "app/shell/SpectrometerApp.h"

#include "base/ThreadCpuTime.h"
#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "base/core/IExperimentControl.h"
#include "base/locale/ZNumberFormatter.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"
#include "data/measurements/ZDataSourceEventArgs.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/ZDataSetDeletedEventArgs.h"
#include "experimentcontrol/ExperimentControlEventArgs.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZNumberedObjectID.h"
#include "data/measurements/IConfigurableMeasurement.h"
#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "support/AppServiceSteps.h"
#include "support/FakeDocumentOwners.h"
#include "support/StagingEnvironment.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using Controller = SpectrometerController;
using SM = SpectrometerController::StandardMeasurement;

// 100,000 solution runs open within 2 s of the thread's processor time; the sanitizers' checks
// make every access several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr qint64 OpenBudgetMs = 8000;
#else
constexpr qint64 OpenBudgetMs = 2000;
#endif

// The workspace of the main window, as far as the controller goes: it writes and reads the
// controller's element inside its own.
class ControllerWorkspace : public FakeWorkspace {
public:
    // Takes the controller as a reference to a pointer, so the argument has to be a named pointer
    // variable such as the fixture's mRaw; the result of get() on a smart pointer would not bind
    // to it.
    ControllerWorkspace(DocumentCallLog &log, Controller *&controller)
        : FakeWorkspace(QStringLiteral("workspace"), log), mController(controller) {}
    // Hands over the workspace's own element, not a child made for the controller: the controller
    // appends "Controller" inside it, which is why the script that reads a saved file looks for
    // "Workspace/Controller".
    void Save(QDomElement &element) override { mController->Save(element); }
    void Open(QDomElement &element) override { mController->Open(element); }

private:
    // Followed anew at each Save and Open, so the pointer variable has to outlive this object and
    // must point at a live controller whenever the document manager calls.
    Controller *&mController;
};

// Runs a controller inside an initialized application and gives the tests their common steps: fill
// an experiment, save it into a DOM document, write that to a file, and open it into a reset
// controller. The application, the repository and the numbered IDs are process-wide, so SetUp and
// TearDown have to mirror each other or one test would see what another left behind.
class ControllerDocumentTest : public testing::Test {
protected:
    void SetUp() override {
        MessageCapture quiet;
        // The ID counter is static. Resetting it both here and in TearDown lets a test start from
        // the same numbering whatever ran before it.
        Namespaces::ZNumberedObjectID::Reset();
        // Remembered because the resource path is static too; TearDown puts it back after the
        // shutdown, when the application no longer runs with the test's path.
        mCommonResources = ZModuleInstance::GetCommonResourcePath();
        ZModuleInstance::SetCommonResourcePath(PrismTest::SourcePath(QStringLiteral("/resources")));
        // The hook is static and set just around Initialize, and again around Shutdown, so that
        // nothing between the two calls runs with it.
        SpectrometerApp::sStepHook = RunServiceStep;
        App()->Initialize();
        SpectrometerApp::sStepHook = nullptr;
        // Made after Initialize, so the controller is constructed with the application's services
        // up, and destroyed before Shutdown for the same reason.
        mController = std::make_unique<Controller>();
        mRaw = mController.get();
        App()->SetController(mRaw);
    }
    void TearDown() override {
        MessageCapture quiet;
        // The tests install a workspace that is a local variable of the test body and is gone by
        // now. The pointer is cleared before the shutdown steps below can reach it.
        IWorkspace::sInstance = nullptr;
        // The application holds a raw pointer, so it has to let go before the next line destroys
        // the controller.
        App()->SetController(nullptr);
        mController.reset();
        SpectrometerApp::sStepHook = RunServiceStep;
        App()->Shutdown();
        SpectrometerApp::sStepHook = nullptr;
        Namespaces::ZNumberedObjectID::Reset();
        ZModuleInstance::SetCommonResourcePath(mCommonResources);
    }
    static SpectrometerApp *App() { return SpectrometerApp::Instance(); }
    static ZDataRepository *Repository() { return ZDataRepository::Instance(); }

    // A set-up experiment with something in each of the four maps.
    void FillExperiment() {
        // Comes first because the maps filled below store the known and unknown concentration IDs,
        // which are read from the controller after this call.
        mController->InitializeExperiment();
        for (int i = 0; i < Controller::StandardMeasurementCount; ++i) {
            // Gives each standard measurement a real user-entered measurement in the repository.
            // The later tests cast the SpectrumAbsorbance one to that type to put run data sets on
            // it.
            ZData::IUserEnteredDataMeasurement *measurement = Repository()->AddUserEnteredData(
                QStringLiteral("Standard %1").arg(i), ZData::DataType::Number, false);
            mController->SetStandardMeasurementID(SM(i), measurement->GetDataSourceID());
        }
        // The accessor returns the controller's own map; without the reference the runs would go
        // into a copy and the controller would stay empty.
        auto &infos = mController->SolutionRunInfoMap();
        // The numbers are chosen to be hard to write as text: 1/3 and 0.1 + 0.2, which is
        // 0.30000000000000004, need up to 17 digits to read back as the same double. The two
        // entries also let the saved order, 7 before 12, be checked.
        infos[3] = SolutionRunInfo{1.0 / 3.0, 0.1 + 0.2, 0, {{7, mController->GetKnownConcentrationID()},
                                                           {12, mController->GetUnknownConcentrationID()}}};
        // 5e-324 is the smallest positive double and is lost if a writer or reader flushes
        // subnormals to zero. This run has no entries, so its element has to be written without
        // children.
        infos[4] = SolutionRunInfo{-2.5e10, 5e-324, -1, {}};
        // 1e308 lies close to the largest double, where rounding up in too short a text could
        // overflow. With this run the three sources 0, -1 and 1 are each in use.
        infos[9] = SolutionRunInfo{1e308, -M_PI, 1, {}};
        mController->SetLinearFitShown(3, true);
        mController->SetLinearFitShown(4, false);
        GraphAxisScales scales;
        // The order is data source, X minimum, X maximum, Y minimum, Y maximum; the Python check
        // reads the four limits back in the same order.
        scales.mSet1 = {mController->GetKnownConcentrationID(), 0.1, 700.25, -1e-3, 2.0 / 3.0};
        mController->GraphAxisScalesMap()[3] = scales;
        // Default scales with null data sources are still a record: run 8 has to appear in the
        // saved map next to run 3, with its IDs written in the braced form.
        mController->GraphAxisScalesMap()[8] = GraphAxisScales();
    }
    // Saves into a fresh "Workspace" root. QDomElement is a handle to a shared node, so the
    // returned element is the one inside the document, and passing it on by value does not copy
    // the tree.
    QDomElement SaveInto(QDomDocument &document) {
        QDomElement workspace = document.createElement(QStringLiteral("Workspace"));
        document.appendChild(workspace);
        mController->Save(workspace);
        return workspace;
    }
    QString WriteFile(const QDomDocument &document, const QString &name) {
        const QString path = mTemp.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns a path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The file object is closed and flushed by its destructor on return, so the path is ready
        // for Python as soon as the caller has it.
        file.write(document.toByteArray());
        return path;
    }
    // A reset controller opening the element, as the main window opens a document.
    void OpenFresh(QDomElement workspace) {
        // Without the reset a test could pass on state left from before the Open, even if Open
        // read nothing.
        mController->ResetExperimentState();
        mController->Open(workspace);
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it covers both
    // the start and the shutdown of the application.
    StagingEnvironment mEnvironment{QStringLiteral("Prismalytica")};
    QTemporaryDir mTemp;
    QString mCommonResources;
    // Owns the controller; the application and the test workspaces reach it through raw pointers.
    std::unique_ptr<Controller> mController;
    // The same controller as a plain pointer variable, which ControllerWorkspace can bind its
    // reference to. It is null until SetUp has run.
    Controller *mRaw = nullptr;
};

// Runs a script and parses what it prints as one JSON document. If Python fails, the output
// becomes a test failure and a null document is returned; its object() is empty, so callers go on
// without a crash and see no keys.
QJsonDocument RunPythonJson(const QString &script, const QStringList &arguments = {}) {
    QByteArray out;
    if (!RunPython(script, &out, arguments)) {
        ADD_FAILURE() << out.constData();
        return {};
    }
    return QJsonDocument::fromJson(out);
}

// Takes the file's path and "1" or "0" for whether a device was recorded. Most findings go into
// the list "problems", so one run reports several at once. check_id rebuilds the text from the
// parsed UUID, so upper case, absent braces or absent hyphens are reported, while text that is no
// UUID raises and fails the whole script. Device and XCSettings numbers are exempt, as they are no
// UUIDs. Floats are compared exactly. axes[0] is run 3, which relies on the map being written in
// run order.
const char *const CheckElementScript = R"PY(
import sys, json, math, uuid, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
c = root.find('Controller')
order = ["LastCalIntgrnTime", "NextRunColorIndex", "ConcentrationID", "UnknownConcentrationID",
         "IntensityAbsorbanceID", "UnknownAbsorbanceID", "UnknownTransmittanceID", "MeasurementTypeID",
         "RunTypeID", "RunNumberID", "SolnRunNumberID", "ConcRunNumberID", "ConcGroupNumberID", "WavelengthID",
         "WavelengthStrID", "IntegrationTimeID", "NumScansToAvgID", "SmoothAmountID", "SGSmoothingID",
         "SGSmoothLockID", "BandwidthID", "CurrentPage", "CurrentTab", "XCSettings1ID", "XCSettings2ID",
         "XCSettings3ID", "OrigSpecDevID", "RecentSpecDevID", "RecentSpecDevName"]
recorded = sys.argv[2] == '1'
if recorded:
    order += ["RecordedSpecDevID", "RecordedSpecDevName"]
problems = []
# Qt 5's DOM writes an element's attributes in the order of its hash: the set is what is fixed.
if sorted(c.attrib) != sorted(order) or len(c.attrib) != len(order):
    problems.append('attributes %s' % sorted(set(c.attrib) ^ set(order)))
def check_id(text, where):
    if text != '{%s}' % uuid.UUID(text):
        problems.append('id %s %s' % (where, text))
for name in order:
    if name.endswith('ID') and name not in ('OrigSpecDevID', 'RecentSpecDevID', 'RecordedSpecDevID') \
            and not name.startswith('XCSettings'):
        check_id(c.get(name), name)
maps = [m.tag for m in c]
for m in c:
    if len(m) == 0:
        problems.append('empty map ' + m.tag)
expected = {3: (1.0 / 3.0, 0.1 + 0.2, 0), 4: (-2.5e10, 5e-324, -1), 9: (1e308, -math.pi, 1)}
infos = {}
for s in c.find('SolutionRunInfoMap'):
    run = int(s.get('RunNumber'))
    infos[run] = (float(s.get('Slope')), float(s.get('Intercept')), int(s.get('Source')))
    for e in s:
        check_id(e.get('ID'), 'entry')
if infos != expected:
    problems.append('infos %s' % infos)
fits = [(e.get('RunNumber'), e.get('Shown')) for e in c.find('LinearFitShownMap')]
axes = c.find('GraphAxisScalesMap')
a3 = axes[0]
limits = [float(a3.get('GraphAxisScales%s1' % n)) for n in ('XMin', 'XMax', 'YMin', 'YMax')]
if limits != [0.1, 700.25, -1e-3, 2.0 / 3.0]:
    problems.append('limits %s' % limits)
for a in axes:
    check_id(a.get('GraphAxisScalesDataSource1'), 'axis')
    check_id(a.get('GraphAxisScalesDataSource2'), 'axis')
ref = c.find('RefSpectraIDMap')
print(json.dumps({'problems': problems, 'maps': maps, 'fits': fits,
                  'refTypes': [int(e.get('RefSpectraType')) for e in ref],
                  'runs': [a.get('GraphAxisScalesRunNumber') for a in axes],
                  'entries': [[e.get('RunNumber') for e in s] for s in c.find('SolutionRunInfoMap')]}))
)PY";

}  // namespace

// What Save writes, read by Python's XML parser: exactly the attributes, braced IDs, numbers
// that read back as the same doubles, no empty maps, the recorded device only after a recording.
TEST_F(ControllerDocumentTest, SavedElementAsPythonReadsIt) {
    FillExperiment();
    // Sets the flag so that the check after the first save shows Save clearing it; otherwise it
    // might have been clear all along.
    mController->SetExperimentChanged();
    // The round without a device has to come first: once a recorded device is set it stays with
    // the controller, and its two attributes would then appear in the later save as well.
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded);
        // The name holds quotes, an ampersand and angle brackets, so the file parses at all only
        // if the attribute value was escaped.
        if (recorded)
            mController->SetRecordedDevice(QStringLiteral("USB4F0 \"1\" <&>"), 20);
        QDomDocument document;
        SaveInto(document);
        EXPECT_FALSE(mController->IsExperimentChanged());
        const QJsonObject seen =
            RunPythonJson(QString::fromLatin1(CheckElementScript),
                          {WriteFile(document, QStringLiteral("c%1.xml").arg(recorded)), recorded ? "1" : "0"})
                .object();
        // The whole JSON answer is printed on failure, since the problems alone do not show which
        // maps and runs were seen.
        EXPECT_EQ(seen.value("problems").toArray(), QJsonArray()) << QJsonDocument(seen).toJson().constData();
        // Arrays compare in order, so this fixes the sequence of the map elements as well as their
        // names.
        EXPECT_EQ(seen.value("maps").toArray(),
                  QJsonArray({"RefSpectraIDMap", "SolutionRunInfoMap", "LinearFitShownMap", "GraphAxisScalesMap"}));
        EXPECT_EQ(seen.value("fits").toArray(), QJsonArray({QJsonArray{"3", "TRUE"}, QJsonArray{"4", "FALSE"}}));
        // Type 5 is absent from what is written, and it is also one of the types that Open drops
        // when an element contains it.
        EXPECT_EQ(seen.value("refTypes").toArray(), QJsonArray({1, 2, 3, 4, 6, 7, 8, 9}));
        EXPECT_EQ(seen.value("runs").toArray(), QJsonArray({"3", "8"}));
        // Runs 3, 4 and 9 in this order. A solution run without entries is still written, as an
        // element with no children; the rule against empty elements holds for the maps themselves.
        EXPECT_EQ(seen.value("entries").toArray(), QJsonArray({QJsonArray{"7", "12"}, QJsonArray{}, QJsonArray{}}));
    }
    // Nothing in the maps: no map elements at all but the reference spectra's.
    mController->SolutionRunInfoMap().clear();
    mController->LinearFitShownMap().clear();
    mController->GraphAxisScalesMap().clear();
    QDomDocument document;
    const QDomElement element = SaveInto(document).firstChildElement(QStringLiteral("Controller"));
    QStringList children;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        children << child.tagName();
    EXPECT_EQ(children, QStringList{QStringLiteral("RefSpectraIDMap")});
}

// Save, open into a reset controller, save again: the same element in canonical form, and the
// same state behind it.
TEST_F(ControllerDocumentTest, SaveOpenSaveKeepsEverything) {
    FillExperiment();
    // Brings the two optional device attributes into the round trip.
    mController->SetRecordedDevice(QStringLiteral("USB4F0 1"), 20);
    // Page 3 with tab 2 differs from page 1 with tab 0, which Open falls back to, so the checks
    // below show that the saved pair was really read.
    mController->SlotPageTabSelected(3, 2);
    // Copied by value on purpose: the accessors give access to the controller's own maps, which
    // the reset in OpenFresh clears, and a reference would then be compared with itself.
    const auto infos = mController->SolutionRunInfoMap();
    const auto axes = mController->GraphAxisScalesMap();
    const auto fits = mController->LinearFitShownMap();
    const auto spectra = mController->GetReferenceSpectra();
    std::array<ExperimentUID, Controller::RunParameterCount> parameters;
    for (int i = 0; i < Controller::RunParameterCount; ++i)
        parameters[size_t(i)] = mController->GetRunParameterID(Controller::RunParameter(i));

    QDomDocument first;
    QDomElement workspace = SaveInto(first);
    // Opens the element straight from the DOM in memory; only the final comparison goes through
    // files.
    OpenFresh(workspace);
    EXPECT_EQ(mController->SolutionRunInfoMap(), infos);
    EXPECT_EQ(mController->GraphAxisScalesMap(), axes);
    EXPECT_EQ(mController->LinearFitShownMap(), fits);
    EXPECT_EQ(mController->GetReferenceSpectra(), spectra);
    for (int i = 0; i < Controller::RunParameterCount; ++i)
        EXPECT_EQ(mController->GetRunParameterID(Controller::RunParameter(i)), parameters[size_t(i)]) << i;
    EXPECT_EQ(mController->GetCurrentPage(), 3);
    EXPECT_EQ(mController->GetCurrentTab(), 2);
    EXPECT_EQ(mController->GetRecordedDeviceName(), QStringLiteral("USB4F0 1"));
    EXPECT_EQ(mController->GetRecordedDeviceID(), 20);
    EXPECT_EQ(mController->GetExperimentSettingsID(2), 3u);
    EXPECT_FALSE(mController->IsExperimentChanged());
    // The start values occur nowhere in run 9, so a getter that returned true without filling its
    // arguments would be noticed. The doubles are compared exactly, as the text form must not lose
    // a bit.
    double slope = 0, intercept = 0;
    int source = 5;
    EXPECT_TRUE(mController->GetSolutionRunSlopeAndIntercept(9, slope, intercept, source));
    EXPECT_EQ(slope, 1e308);
    EXPECT_EQ(intercept, -M_PI);
    EXPECT_EQ(source, 1);

    QDomDocument second;
    SaveInto(second);
    QByteArray out;
    // Canonical XML sorts the attributes, which Qt 5 may write in a different order in each
    // document, and strip_text drops the whitespace around text. A plain comparison of the two
    // files could differ without any difference in content.
    ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import sys, xml.etree.ElementTree as ET
a, b = [ET.canonicalize(from_file=p, strip_text=True) for p in sys.argv[1:3]]
print('same' if a == b else 'differs\n' + a + '\n' + b)
)PY"),
                          &out, {WriteFile(first, "first.xml"), WriteFile(second, "second.xml")}))
        << out.constData();
    EXPECT_EQ(out.trimmed(), QByteArray("same")) << out.constData();
}

// Damaged and old elements, each opened into a reset controller: every row a defined result.
TEST_F(ControllerDocumentTest, HostileElementsOpenToDefinedResults) {
    // Gives the controller real state to lose, so that a leftover surviving the reset would show
    // in the first row, "empty".
    mController->InitializeExperiment();
    // Python builds each damaged element as text and returns the documents keyed by row name. The
    // table below looks them up by the same names, spaces included: the empty color is "color "
    // with a trailing space and the empty page row has two spaces.
    const QJsonObject rows = RunPythonJson(QStringLiteral(R"PY(
import json, uuid, xml.etree.ElementTree as ET
def doc(attrs=None, children=()):
    w = ET.Element('Workspace')
    c = ET.SubElement(w, 'Controller', attrs or {})
    for tag, attributes, grand in children:
        m = ET.SubElement(c, tag, attributes)
        for g in grand:
            ET.SubElement(m, g[0], g[1])
    return ET.tostring(w, encoding='unicode')
known = '{%s}' % uuid.UUID(int=7)
rows = {'empty': doc()}
for text in ['24', '1000000000', '1e9', '-3', 'x', '23', '']:
    rows['color ' + text] = doc({'NextRunColorIndex': text})
for page, tab in [('0', '3'), ('0', '0'), ('4', '0'), ('2', '2'), ('3', '3'), ('-1', '0'), ('', ''), ('a', 'b')]:
    rows['page %s %s' % (page, tab)] = doc({'CurrentPage': page, 'CurrentTab': tab})
rows['ids'] = doc({'ConcentrationID': 'not an id', 'RunTypeID': known, 'WavelengthStrID': '',
                   'SGSmoothingID': known, 'SGSmoothLockID': '{123}'})
info = lambda **a: ('SolutionRunInfo', a)
rows['infos'] = doc(children=[('SolutionRunInfoMap', {}, [
    info(RunNumber='0', Slope='2'), info(RunNumber='abc', Slope='2'), info(RunNumber='5', Slope='nan', Intercept='inf'),
    info(RunNumber='6', Slope='-inf', Intercept='nan', Source='7'), info(RunNumber='7', Source='-2'),
    info(RunNumber='8', Slope='2', Source='1'), info(RunNumber='8', Slope='4', Source='0'), info(),
    info(RunNumber='9', Slope='0', Intercept='0.5', Source='1')])])
rows['fits'] = doc(children=[('LinearFitShownMap', {}, [
    ('Entry', {'RunNumber': '1', 'Shown': '1'}), ('Entry', {'RunNumber': '2', 'Shown': 'yes'}),
    ('Entry', {'RunNumber': '3'}), ('Entry', {'RunNumber': '0', 'Shown': 'TRUE'}),
    ('Entry', {'RunNumber': '4', 'Shown': 'TRUE'}), ('Entry', {'RunNumber': '4', 'Shown': 'FALSE'})])])
limits = lambda run, x: ('GraphAxisScalesMapElement', {'GraphAxisScalesRunNumber': run, 'GraphAxisScalesXMin1': x,
                                                       'GraphAxisScalesXMax1': '10', 'GraphAxisScalesYMax2': '3'})
rows['axes'] = doc(children=[('GraphAxisScalesMap', {}, [limits('1', 'nan'), limits('2', '-inf'), limits('3', '1.5'),
                                                          limits('4', ''), limits('3', '2.5')])])
rows['spectra'] = doc(children=[('RefSpectraIDMap', {'RefSpectraSrcID': known}, [
    ('RefSpectraMapElement', {'RefSpectraType': '5', 'RefSpectraSetID': known}),
    ('RefSpectraMapElement', {'RefSpectraSetID': known}),
    ('RefSpectraMapElement', {'RefSpectraType': '2', 'RefSpectraSetID': known}),
    ('RefSpectraMapElement', {'RefSpectraType': '12', 'RefSpectraSetID': known}),
    ('RefSpectraMapElement', {'RefSpectraType': '9', 'RefSpectraSetID': 'bad'})])])
w = ET.Element('Workspace')
c = ET.SubElement(w, 'Controller')
m = ET.SubElement(c, 'SolutionRunInfoMap')
for i in range(1, 100001):
    s = ET.SubElement(m, 'SolutionRunInfo', {'RunNumber': str(i), 'Slope': repr(i / 7.0), 'Intercept': '0.5'})
    ET.SubElement(s, 'Entry', {'RunNumber': str(i + 1), 'ID': known})
rows['many'] = ET.tostring(w, encoding='unicode')
print(json.dumps(rows))
)PY")).object();
    // Ends the test here when the script failed; otherwise the failure would be repeated by the
    // table below in a less clear form.
    ASSERT_FALSE(rows.isEmpty());
    // The same ID that the script builds as uuid.UUID(int=7).
    const ExperimentUID known = ExperimentUID::FromString(QStringLiteral("{00000000-0000-0000-0000-000000000007}"));

    using Check = std::function<void(Controller &)>;
    // The index is captured by value because the returned check runs later, in the loop. An index
    // within range is kept, 24 wraps to 0 and 1000000000 wraps to 16; negative numbers and text
    // that is no plain integer, such as "1e9", give 0.
    const auto color = [](int index) { return Check([index](Controller &c) { EXPECT_EQ(c.GetNextRunColorIndex(), index); }); };
    // Page and tab are judged as a pair: 0 with 3 and 2 with 2 are kept, while 0 with 0, 3 with 3
    // and the other rejected rows fall back together to page 1 and tab 0.
    const auto page = [](int p, int t) {
        return Check([p, t](Controller &c) {
            EXPECT_EQ(c.GetCurrentPage(), p);
            EXPECT_EQ(c.GetCurrentTab(), t);
        });
    };
    const auto info = [](Controller &c, unsigned run, double slope, double intercept, int source) {
        SCOPED_TRACE(run);
        // Asked before the lookup below, since operator[] on a QMap inserts a default record for
        // an absent run and would hide that it was dropped. The fatal assertion leaves just this
        // lambda, and the row's remaining runs are still checked.
        ASSERT_TRUE(c.SolutionRunInfoMap().contains(run));
        const SolutionRunInfo &i = c.SolutionRunInfoMap()[run];
        EXPECT_EQ(i.mSlope, slope);
        EXPECT_EQ(i.mIntercept, intercept);
        EXPECT_EQ(i.mSource, source);
    };
    // Each row pairs a document name with its check. The rows run on the same controller one after
    // the other, separated by the reset in OpenFresh.
    const std::vector<std::pair<QString, Check>> table = {
        {"empty",
         [&](Controller &c) {
             EXPECT_EQ(c.GetCurrentPage(), 1);
             EXPECT_EQ(c.GetCurrentTab(), 0);
             EXPECT_EQ(c.GetNextRunColorIndex(), 0);
             for (int i = 0; i < Controller::RunParameterCount; ++i) {
                 // These three parameters are created by Open when their attributes are absent;
                 // the other run parameters stay null.
                 const bool added = i == Controller::WavelengthStr || i == Controller::SGSmoothing ||
                                    i == Controller::SGSmoothLock;
                 EXPECT_EQ(c.GetRunParameterID(Controller::RunParameter(i)).IsNull(), !added) << i;
             }
             // Each added parameter needs an ID of its own, or the two smoothing values would
             // share one column.
             EXPECT_NE(c.GetRunParameterID(Controller::SGSmoothing), c.GetRunParameterID(Controller::SGSmoothLock));
             // Adding the parameter a second time has to answer ColumnExists, which proves that
             // Open registered the column and did not merely invent an ID.
             EXPECT_EQ(ZDataParameterManager::Instance()->AddRunParameter(
                           c.GetRunParameterID(Controller::SGSmoothLock), QStringLiteral("again"),
                           ZData::DataParameter::Attribute::SavedAsValue),
                       ZDataParameterManager::ColumnExists);
             // A new "RefSpectra" measurement holding only nitrogen.
             EXPECT_EQ(c.GetReferenceSpectra().keys(), QList<int>{9});
             // The cast gives null both for an ID that is not in the repository and for a source
             // of another kind, so the assertion below covers the two cases.
             auto *spectra = dynamic_cast<ZData::IConfigurableMeasurement *>(
                 Repository()->GetDataSource(c.GetReferenceSpectraSourceID()));
             ASSERT_NE(spectra, nullptr);
             EXPECT_EQ(spectra->GetLongName(), QStringLiteral("RefSpectra"));
             EXPECT_NE(spectra->GetDataInfo(c.GetReferenceSpectra().value(9)), nullptr);
             EXPECT_FALSE(c.GetReferenceSpectrumDataToken(9).GetDataSourceID().IsNull());
             EXPECT_TRUE(c.SolutionRunInfoMap().isEmpty());
             EXPECT_EQ(c.GetRecordedDeviceID(), 0);
         }},
        {"color 24", color(0)}, {"color 1000000000", color(1000000000 % 24)}, {"color 1e9", color(0)},
        {"color -3", color(0)}, {"color x", color(0)}, {"color 23", color(23)}, {"color ", color(0)},
        {"page 0 3", page(0, 3)}, {"page 0 0", page(1, 0)}, {"page 4 0", page(1, 0)}, {"page 2 2", page(2, 2)},
        {"page 3 3", page(1, 0)}, {"page -1 0", page(1, 0)}, {"page  ", page(1, 0)}, {"page a b", page(1, 0)},
        {"ids",
         [&](Controller &c) {
             EXPECT_TRUE(c.GetKnownConcentrationID().IsNull());
             EXPECT_EQ(c.GetRunParameterID(Controller::SpecRunType), known);
             // An attribute that is there but unreadable gives a null ID. Only an absent one makes
             // Open create the parameter, as the "empty" row shows.
             EXPECT_TRUE(c.GetRunParameterID(Controller::WavelengthStr).IsNull());  // present, unreadable
             EXPECT_EQ(c.GetRunParameterID(Controller::SGSmoothing), known);
             EXPECT_TRUE(c.GetRunParameterID(Controller::SGSmoothLock).IsNull());
         }},
        {"infos",
         [&](Controller &c) {
             // Run number 0, the text "abc" and the record without a run number are dropped; no
             // record is made for them under some default number.
             EXPECT_EQ(c.SolutionRunInfoMap().keys(), (QList<unsigned>{5, 6, 7, 8, 9}));
             // A slope that is not finite becomes 1 and such an intercept becomes 0, so the record
             // stays usable as an identity line. The absent source reads as 0.
             info(c, 5, 1.0, 0.0, 0);
             // Source 7 is outside the range -1 to 1 and becomes -1, as does -2 in the next
             // record, whose absent slope also reads as 1.
             info(c, 6, 1.0, 0.0, -1);
             info(c, 7, 1.0, 0.0, -1);
             info(c, 8, 4.0, 0.0, 0);  // the last of two wins
             // A flat line's concentrations were computed with the slope 0.0001: it is shown so.
             info(c, 9, Controller::ZeroSlopeDivisor, 0.5, 1);
         }},
        {"fits",
         [&](Controller &c) {
             // "1" counts as shown and "yes" as not shown, while run 3, which has no "Shown" at
             // all, gets no entry. Run 0 is dropped, and of the two entries for run 4 the last one
             // wins.
             EXPECT_EQ(c.LinearFitShownMap(), (QMap<unsigned, bool>{{1, true}, {2, false}, {4, false}}));
         }},
        {"axes",
         [&](Controller &c) {
             // A limit that is nan or infinite discards the run's whole element, so runs 1 and 2
             // are gone. An empty text reads as 0 and keeps run 4.
             EXPECT_EQ(c.GraphAxisScalesMap().keys(), (QList<unsigned>{3, 4}));
             const GraphAxisScales &three = c.GraphAxisScalesMap()[3];
             // The second element for run 3 replaced the first, whose minimum was 1.5.
             EXPECT_EQ(three.mSet1.mXMin, 2.5);
             EXPECT_EQ(three.mSet1.mXMax, 10.0);
             EXPECT_EQ(three.mSet1.mYMin, 0.0);  // missing reads as 0
             EXPECT_EQ(three.mSet2.mYMax, 3.0);
             EXPECT_TRUE(three.mSet1.mDataSource.IsNull());
             EXPECT_EQ(c.GraphAxisScalesMap()[4].mSet1.mXMin, 0.0);
         }},
        {"spectra",
         [&](Controller &c) {
             // Radon and types naming no element are dropped; an unreadable set ID of nitrogen is
             // still nitrogen's entry, so none is added.
             EXPECT_EQ(c.GetReferenceSpectra().keys(), (QList<int>{2, 9}));
             EXPECT_EQ(c.GetReferenceSpectra().value(2), known);
             EXPECT_TRUE(c.GetReferenceSpectra().value(9).IsNull());
             // The source ID comes from the attribute of the map element itself and not from its
             // entries.
             EXPECT_EQ(c.GetReferenceSpectraSourceID(), known);
         }},
    };
    for (const auto &[name, check] : table) {
        SCOPED_TRACE(name.toStdString());
        // Stops on a name the script did not produce, so a misspelled row is reported as such and
        // not as unreadable XML.
        ASSERT_TRUE(rows.contains(name));
        QDomDocument document;
        ASSERT_TRUE(document.setContent(rows.value(name).toString()));
        QDomElement workspace = document.documentElement();
        MessageCapture quiet;
        OpenFresh(workspace);
        // The checks get the one shared controller, so what a check changes is gone only after the
        // next row's reset.
        check(*mController);
    }

    // Handled outside the table because the parsing and the reset must stay out of the measured
    // time; only Open lies between the two clock readings.
    QDomDocument many;
    ASSERT_TRUE(many.setContent(rows.value("many").toString()));
    QDomElement workspace = many.documentElement();
    mController->ResetExperimentState();
    // The GUI thread's processor time: a loaded machine stretches the wall clock, not this.
    const double begin = ThreadCpuMilliseconds();
    mController->Open(workspace);
    EXPECT_LT(ThreadCpuMilliseconds() - begin, OpenBudgetMs);
    // Fatal, because lastKey() below may not be called on an empty map.
    ASSERT_EQ(mController->SolutionRunInfoMap().size(), 100000);
    EXPECT_EQ(mController->SolutionRunInfoMap().lastKey(), 100000u);
    // Python's repr writes the shortest text that reads back as the same double, so the exact
    // comparison with 99999 / 7.0 holds.
    EXPECT_EQ(mController->SolutionRunInfoMap()[99999].mSlope, 99999 / 7.0);
    // The script gives run i one entry numbered i + 1, so run 99999 holds the entry 100000.
    EXPECT_EQ(mController->SolutionRunInfoMap()[99999].mEntries.value(100000), known);

    // A document of another program part: no "Controller", nothing changes.
    mController->ResetExperimentState();
    QDomDocument other;
    // The element has no "Controller" child. That differs from the "empty" row, where the child
    // exists without attributes and Open creates a reference spectra measurement; here nothing may
    // be created.
    QDomElement empty = other.createElement(QStringLiteral("Workspace"));
    mController->Open(empty);
    EXPECT_TRUE(mController->GetReferenceSpectraSourceID().IsNull());
    EXPECT_TRUE(mController->GetReferenceSpectra().isEmpty());
}

// A ".pr" saved through the document manager with the workspace writing the controller: Python's
// zipfile finds the element in main.xml, and opening the file brings the controller's state back.
TEST_F(ControllerDocumentTest, ExperimentFileCarriesTheController) {
    FillExperiment();
    DocumentCallLog log;
    ControllerWorkspace workspace(log, mRaw);
    // The document manager finds the workspace through this static pointer, so it has to be set
    // before the save. TearDown clears it again.
    IWorkspace::sInstance = &workspace;
    // A copy, since the reset before the opening empties the controller's own map.
    const auto infos = mController->SolutionRunInfoMap();
    const QString path = mTemp.filePath(QStringLiteral("experiment.pr"));
    {
        // The inner block ends the capture right after the save, so messages from the checks that
        // follow are not caught by it.
        MessageCapture quiet;
        ASSERT_TRUE(App()->SaveDocument(path));
    }
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import sys, zipfile, xml.etree.ElementTree as ET
with zipfile.ZipFile(sys.argv[1]) as z:
    root = ET.fromstring(z.read('main.xml'))
c = root.find('Workspace/Controller')
print(c.get('NextRunColorIndex'), len(c.find('SolutionRunInfoMap')),
      float(c.find('SolutionRunInfoMap')[0].get('Slope')) == 1.0 / 3.0)
)PY"),
                          &out, {path}))
        << out.constData();
    // Color index 0, three solution runs, and the first one's slope read back as exactly 1/3.
    EXPECT_EQ(out.trimmed(), QByteArray("0 3 True"));

    // Clears the state that was just saved, so the comparisons below can succeed only with what
    // the file brings back.
    mController->ResetExperimentState();
    {
        MessageCapture quiet;
        ASSERT_TRUE(App()->OpenDocument(path));
    }
    EXPECT_EQ(mController->SolutionRunInfoMap(), infos);
    EXPECT_EQ(mController->LinearFitShownMap().value(3), true);
}

// A document of an older program (no "AppVersion" in its header, or an empty one) gets the number
// formats of today's documents once it is open; a current document keeps its own. Python's zipfile
// writes the older documents from a saved one.
TEST_F(ControllerDocumentTest, OlderDocumentsGetTodaysNumberFormats) {
    FillExperiment();
    DocumentCallLog log;
    ControllerWorkspace workspace(log, mRaw);
    IWorkspace::sInstance = &workspace;
    const ExperimentUID known = mController->GetKnownConcentrationID();
    // Five decimals differ from the three that older documents get, so the precision after opening
    // tells whether the document's own format was kept or replaced.
    ZNumberFormatter five;
    five.SetFixedPrecision(5);
    Repository()->GetDataSource(known)->SetNumberFormatter(five);
    const QString current = mTemp.filePath(QStringLiteral("current.pr"));
    {
        MessageCapture quiet;
        ASSERT_TRUE(App()->SaveDocument(current));
    }
    QByteArray out;
    // Copies each archive member unchanged except main.xml, where the attribute is removed for
    // none.pr and emptied for empty.pr. The assertion on the count makes the script fail if the
    // attribute was not found exactly once; otherwise the "older" files could silently be current
    // ones.
    ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import re, sys, zipfile
source, folder = sys.argv[1], sys.argv[2]
for name, header in (('none.pr', b''), ('empty.pr', b' AppVersion=""')):
    with zipfile.ZipFile(source) as z, zipfile.ZipFile(folder + '/' + name, 'w', zipfile.ZIP_DEFLATED) as out:
        for item in z.infolist():
            data = z.read(item.filename)
            if item.filename == 'main.xml':
                data, count = re.subn(rb' AppVersion="[^"]*"', header, data)
                assert count == 1
            out.writestr(item, data)
)PY"),
                          &out, {current, mTemp.path()}))
        << out.constData();
    // Each file with the precision expected after opening: 5 is the document's own format, 3 the
    // one applied to older documents.
    const struct {
        const char *file;
        int precision;
    } rows[] = {{"current.pr", 5}, {"none.pr", 3}, {"empty.pr", 3}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        mController->ResetExperimentState();
        {
            MessageCapture quiet;
            ASSERT_TRUE(App()->OpenDocument(mTemp.filePath(QString::fromLatin1(row.file))));
        }
        // Looked up again after each opening, by the ID the opened document gave the controller,
        // because a source pointer from before the opening may no longer be valid.
        ZData::IDataSource *source = Repository()->GetDataSource(mController->GetKnownConcentrationID());
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->GetNumberFormatter().GetFixedPrecision(), row.precision);
    }
    // The workspace is a local variable, so the static pointer is cleared before it goes out of
    // scope. If an assertion leaves the test early, TearDown does this.
    IWorkspace::sInstance = nullptr;
}

namespace {

// What the deletion of a solution run sets off, in order: the controller's signal, data sets and
// data sources leaving the repository, runs leaving experiment control.
class DeletionLog : public ZEventHandlerHost {
public:
    // Records removals from one measurement under a readable name. The name is entered before the
    // delegate is added, so the first event already finds it.
    void Watch(ZData::IDataMeasurement *measurement, const QString &name) {
        mSetNames.insert(measurement, name);
        measurement->DataSetRemovedEvent.AddDelegate(
            ZTwoArgDelegate<DeletionLog, DeletionLog, ZData::IDataMeasurement &, ZData::ZDataSetDeletedEventArgs &>(
                this, &DeletionLog::OnSetRemoved));
    }
    // Watches the whole repository and replaces the names given by an earlier call, so one call
    // has to bring the names for all the sources of interest.
    void WatchSources(ZData::IRepository *repository, const QMap<ExperimentUID, QString> &names) {
        mSourceNames = names;
        repository->DataSourceDeletedEvent.AddDelegate(
            ZTwoArgDelegate<DeletionLog, DeletionLog, ZData::IRepository &, ZData::ZDataSourceDeletedEventArgs &>(
                this, &DeletionLog::OnSourceRemoved));
    }
    void WatchRuns(ExperimentControls::IExperimentControl *control) {
        control->RunDeletedEvent.AddDelegate(
            ZTwoArgDelegate<DeletionLog, DeletionLog, ExperimentControls::IExperimentControl &,
                            const ExperimentControls::ZRunEventArgs &>(this, &DeletionLog::OnRunDeleted));
    }
    // One list for the different kinds of event, because the tests compare the order across them.
    // The texts read like "set known", "source calc A" and "run 4"; a test may add lines of its
    // own, as the deletion test does for the controller's signal.
    QStringList mCalls;

private:
    void OnSetRemoved(ZData::IDataMeasurement &measurement, ZData::ZDataSetDeletedEventArgs &) {
        mCalls << QStringLiteral("set ") + mSetNames.value(&measurement);
    }
    void OnSourceRemoved(ZData::IRepository &, ZData::ZDataSourceDeletedEventArgs &args) {
        // A source without a name is logged as "?", so an unexpected deletion also breaks the
        // comparison and does not pass unnoticed.
        mCalls << QStringLiteral("source ") + mSourceNames.value(args.GetDataSource()->GetDataSourceID(), "?");
    }
    void OnRunDeleted(ExperimentControls::IExperimentControl &, const ExperimentControls::ZRunEventArgs &args) {
        mCalls << QStringLiteral("run %1").arg(args.GetRun());
    }
    // Keyed by address: the event passes the measurement by reference, and its address is the
    // pointer given to Watch.
    QMap<ZData::IDataMeasurement *, QString> mSetNames;
    QMap<ExperimentUID, QString> mSourceNames;
};

// Adds helpers for run parameters and run data sets to the document fixture and starts from a
// filled experiment whose solution run records are cleared.
class SolutionRunBookkeepingTest : public ControllerDocumentTest {
protected:
    void SetUp() override {
        ControllerDocumentTest::SetUp();
        FillExperiment();
        // The tests below choose their own run numbers, among them 3, which FillExperiment uses
        // too. The axis scales and linear fits of FillExperiment stay, so a test that counts those
        // has to clear them itself.
        mController->SolutionRunInfoMap().clear();
    }
    void Write(unsigned run, Controller::RunParameter parameter, QVariant value) {
        // The call answers 0 on success. A fatal assertion here leaves just this helper; the
        // calling test is marked failed but goes on.
        ASSERT_EQ(ZDataParameterManager::Instance()->SetRunParameterValue(
                      run, mController->GetRunParameterID(parameter), value),
                  0);
    }
    ZData::IUserEnteredDataMeasurement *Measurement(const ExperimentUID &id) {
        // Gives null for an unknown ID as well as for a source that is not user-entered, so
        // callers should pass IDs of measurements made by the fixture or the test.
        return dynamic_cast<ZData::IUserEnteredDataMeasurement *>(Repository()->GetDataSource(id));
    }
    // The run's data set on the measurement the run legend shows for tab 0.
    ExperimentUID RunDataSet(unsigned run) {
        ExperimentUID id;
        // Fills the ID through its first argument. The run number is merely attached to the set
        // and need not belong to an existing run: the tests pass 40 and 77 without creating such
        // runs.
        Measurement(mController->GetStandardMeasurementID(SM::SpectrumAbsorbance))
            ->CreateUEDDataSet(id, QStringLiteral("Run %1"), run);
        return id;
    }
    static ExperimentControls::IExperimentControl *Control() { return ExperimentControls::ExperimentControl(); }
};

}  // namespace

// The calibration line of a solution run: stored once per change of line or source, announced,
// never a line that is no number.
TEST_F(SolutionRunBookkeepingTest, SlopeAndInterceptChangesAreAnnounced) {
    QSignalSpy changed(mRaw, &Controller::SignalSolutionRunSlopeAndInterceptChanged);
    const double nan = std::nan(""), inf = HUGE_VAL;
    // The rows depend on one another: each is applied to the record the previous ones left on run
    // 5. The stored columns state what the getter returns afterwards, so a refused row repeats the
    // values of the row before it.
    const struct {
        double slope, intercept;
        int source;
        bool announced;
        double storedSlope, storedIntercept;
        int storedSource;
    } rows[] = {
        {2.0, 0.5, 1, true, 2.0, 0.5, 1},     // a new record, typed
        {2.0, 0.5, 1, false, 2.0, 0.5, 1},    // typed again: nothing
        {2.0, 0.5, 0, true, 2.0, 0.5, 0},     // the fit finds the typed line: now the fit's
        {2.0, -0.5, 1, true, 2.0, -0.5, 1},   // another intercept
        {nan, 0.5, 0, false, 2.0, -0.5, 1},   // refused
        {3.0, inf, 0, false, 2.0, -0.5, 1},   // refused
        {-inf, 1.0, 0, false, 2.0, -0.5, 1},  // refused
        // A flat line is kept as the slope its concentrations are computed with.
        {0.0, -0.0, -1, true, Controller::ZeroSlopeDivisor, 0.0, -1},
    };
    int expectedSignals = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.slope << " " << row.intercept << " " << row.source);
        // Cleared for each row so that the last check of the row shows that setting a line does
        // not itself mark the experiment as changed, even when it is announced.
        mController->ClearExperimentChanged();
        mController->SetSolutionRunSlopeAndIntercept(5, row.slope, row.intercept,
                                                     SpectrometerTypes::SlopeInterceptSource(row.source));
        // The bool adds 1 for an announced row and 0 for a silent one, so the total also catches a
        // signal sent twice.
        expectedSignals += row.announced;
        // Fatal, because last() below needs at least one recorded signal.
        ASSERT_EQ(changed.count(), expectedSignals);
        if (row.announced) {
            const QList<QVariant> args = changed.last();
            EXPECT_EQ(args.at(0).value<SpectrometerTypes::SolutionRunNumber>(), 5u);
            // The signal carries the slope as stored: for the flat line it announces
            // ZeroSlopeDivisor and not the 0 that was passed in.
            EXPECT_EQ(args.at(1).toDouble(), row.storedSlope);
            EXPECT_EQ(args.at(2).toDouble(), row.intercept);
            EXPECT_EQ(args.at(3).toInt(), row.source);
        }
        double slope = 0, intercept = 0;
        int source = 9;
        ASSERT_TRUE(mController->GetSolutionRunSlopeAndIntercept(5, slope, intercept, source));
        EXPECT_EQ(slope, row.storedSlope);
        // In the flat line's row -0.0 was passed and 0.0 is expected; the two compare equal, so
        // the sign of a zero is not tested.
        EXPECT_EQ(intercept, row.storedIntercept);
        EXPECT_EQ(source, row.storedSource);
        EXPECT_FALSE(mController->IsExperimentChanged());
    }
    // A record made by setting a line starts without time runs.
    EXPECT_TRUE(mController->SolutionRunInfoMap()[5].mEntries.isEmpty());
    double slope = 7;
    int source = 0;
    // One variable serves for both slope and intercept. It still holds 7 afterwards, so a failed
    // lookup writes to neither argument.
    EXPECT_FALSE(mController->GetSolutionRunSlopeAndIntercept(6, slope, slope, source));
    EXPECT_EQ(slope, 7.0);

    // A record without time runs answers true and leaves the caller's lists alone.
    QVector<unsigned> runs{42};
    QList<ExperimentUID> groups{mController->GetKnownConcentrationID()};
    EXPECT_TRUE(mController->GetSolutionRunTimeRuns(5, runs, groups));
    EXPECT_EQ(runs, QVector<unsigned>{42});
    // False means that there is no record for the run, as opposed to a record with an empty list
    // of time runs.
    EXPECT_FALSE(mController->GetSolutionRunTimeRuns(6, runs, groups));
}

// A solution run with a concentration run, a concentration group and two time runs: phase 1 only
// notes them; phase 2 announces the deletion, then removes the group's known and unknown sets,
// the concentration run, both calculations and both time runs, in this order.
TEST_F(SolutionRunBookkeepingTest, DeletingASolutionRunTakesItsDependents) {
    const unsigned solution = Control()->CreateEmptyRun();
    const unsigned concentration = Control()->CreateEmptyRun();
    const unsigned time1 = Control()->CreateEmptyRun();
    const unsigned time2 = Control()->CreateEmptyRun();
    Write(solution, Controller::SpecMeasType, 1);
    Write(solution, Controller::ConcRunNum, concentration);
    ASSERT_TRUE(mController->CreateConcentrationSets(solution));
    // The group number is derived from the solution run's number by a fixed offset; it is used
    // below to find the data set that CreateConcentrationSets made.
    const unsigned group = solution + Controller::FirstConcentrationSetNumber;
    auto *calcA = Repository()->AddUserEnteredData(QStringLiteral("calc A"), ZData::DataType::Number, false);
    auto *calcB = Repository()->AddUserEnteredData(QStringLiteral("calc B"), ZData::DataType::Number, false);
    // Creates the run's record, to which the next statement adds the time runs.
    mController->SetSolutionRunSlopeAndIntercept(solution, 2.0, 0.1, SpectrometerTypes::SlopeInterceptSource(0));
    // Entered with the later run first. The map sorts by run number, so the queries and the
    // deletions below are expected to give time1 with calc A before time2 with calc B.
    mController->SolutionRunInfoMap()[solution].mEntries = {{time2, calcB->GetDataSourceID()},
                                                            {time1, calcA->GetDataSourceID()}};
    const auto info = mController->SolutionRunInfoMap()[solution];

    QVector<unsigned> runs;
    QList<ExperimentUID> groups;
    ASSERT_TRUE(mController->GetSolutionRunTimeRuns(solution, runs, groups));
    EXPECT_EQ(runs, (QVector<unsigned>{time1, time2}));
    // The two lists run in parallel: groups.at(i) belongs to runs.at(i), which the reverse lookup
    // below relies on when it compares with groups.at(1).
    EXPECT_EQ(groups, (QList<ExperimentUID>{ZDataParameterManager::Instance()->GetUniqueRunGroupID(time1),
                                            ZDataParameterManager::Instance()->GetUniqueRunGroupID(time2)}));
    unsigned found = 0;
    ExperimentUID foundGroup;
    // The search in the other direction, from the ID of a calculation to the time run that lists
    // it.
    EXPECT_TRUE(mController->FindRunOfConcentrationCalculation(calcB->GetDataSourceID(), found, foundGroup));
    EXPECT_EQ(found, time2);
    EXPECT_EQ(foundGroup, groups.at(1));
    // The known concentration is a real data source, yet no record lists it as a calculation, so
    // the search fails.
    EXPECT_FALSE(mController->FindRunOfConcentrationCalculation(mController->GetKnownConcentrationID(), found,
                                                                foundGroup));
    // The stand-ins have no calculated data set: no tokens, but a record.
    QVector<ZDataToken> tokens;
    // The list still holds the two runs from the query above, so finding it empty shows that this
    // method clears its output first, unlike GetSolutionRunTimeRuns.
    EXPECT_TRUE(mController->GetSolutionRunCalculationTokens(solution, runs, tokens));
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_TRUE(tokens.isEmpty());

    const ExperimentUID dataSet = RunDataSet(solution);
    // Selects tab 0, the tab whose measurement RunDataSet puts its sets on, so that the controller
    // can get from the data set to the run.
    mController->SlotPageTabSelected(1, 0);
    mController->PrepareSolutionRunDeletion(dataSet);
    // Phase 1 alone loses nothing: a deletion that never completes keeps line and links.
    EXPECT_TRUE(mController->HasSolutionRunDeletionRecord(solution));
    // Read with value(), which does not insert a record the way operator[] would.
    EXPECT_EQ(mController->SolutionRunInfoMap().value(solution), info);

    DeletionLog log;
    auto *known = Measurement(mController->GetKnownConcentrationID());
    auto *unknown = Measurement(mController->GetUnknownConcentrationID());
    // Makes sure the group's set exists beforehand; without it the "set known" line below could be
    // absent for a reason unrelated to the deletion.
    ASSERT_NE(known->GetDataInfo(ZData::DataParameter::DataGroup::Enum(2), group), nullptr);
    log.Watch(known, QStringLiteral("known"));
    log.Watch(unknown, QStringLiteral("unknown"));
    log.WatchSources(Repository(), {{calcA->GetDataSourceID(), QStringLiteral("calc A")},
                                    {calcB->GetDataSourceID(), QStringLiteral("calc B")}});
    log.WatchRuns(Control());
    // Sender and receiver live in the same thread, so the lambda runs inside the emit and its line
    // lands in the log at the very moment of the signal, ahead of whatever is removed after it.
    QObject::connect(mRaw, &Controller::SignalSolutionRunDeleted, mRaw,
            [&](const ExperimentUID &id, ZData::ZRunNumber run) {
                EXPECT_EQ(id, dataSet);
                log.mCalls << QStringLiteral("signal %1").arg(run);
            });
    QSignalSpy sourceDeleted(mRaw, &Controller::SignalSourceRunDeleted);
    mController->ClearExperimentChanged();
    auto *legend = Measurement(mController->GetStandardMeasurementID(SM::SpectrumAbsorbance));
    // Phase 2. The last argument is the kind of run: 2 is a solution run, 1 a source run, and 3
    // stands below for a kind that is ignored.
    mController->OnRunDataSetDeleted(*legend, legend->GetDataInfo(dataSet), 2);
    // Compares the complete list, so an additional removal fails the test just as a wrong order
    // does.
    EXPECT_EQ(log.mCalls, (QStringList{QStringLiteral("signal %1").arg(solution), "set known", "set unknown",
                                       QStringLiteral("run %1").arg(concentration), "source calc A",
                                       "source calc B", QStringLiteral("run %1").arg(time1),
                                       QStringLiteral("run %1").arg(time2)}));
    EXPECT_TRUE(mController->IsExperimentChanged());
    EXPECT_FALSE(mController->SolutionRunInfoMap().contains(solution));
    EXPECT_FALSE(mController->HasSolutionRunDeletionRecord(solution));
    EXPECT_EQ(sourceDeleted.count(), 0);

    // A source run only announces itself; another kind does nothing at all.
    log.mCalls.clear();
    // Run 77 has no record and no dependents, so the signal and the change flag are the whole
    // effect to expect.
    const ExperimentUID sourceSet = RunDataSet(77);
    mController->ClearExperimentChanged();
    mController->OnRunDataSetDeleted(*legend, legend->GetDataInfo(sourceSet), 1);
    EXPECT_EQ(sourceDeleted.count(), 1);
    EXPECT_EQ(sourceDeleted.last().at(1).value<ZData::ZRunNumber>(), 77u);
    EXPECT_TRUE(log.mCalls.isEmpty());
    EXPECT_TRUE(mController->IsExperimentChanged());
    mController->ClearExperimentChanged();
    mController->OnRunDataSetDeleted(*legend, legend->GetDataInfo(sourceSet), 3);
    // A null data info is ignored even for a solution run, and the change flag stays clear.
    mController->OnRunDataSetDeleted(*legend, nullptr, 2);
    EXPECT_FALSE(mController->IsExperimentChanged());
    EXPECT_EQ(sourceDeleted.count(), 1);
}

// What is kept per run, its axis ranges and its linear fit's visibility, goes with a run deleted
// for good; a recycled run keeps it for its return, and other runs keep theirs.
TEST_F(SolutionRunBookkeepingTest, RunsDeletedForGoodTakeTheirRecords) {
    const ExperimentUID source = mController->GetKnownConcentrationID();
    // FillExperiment left records for runs 3, 4 and 8; they would otherwise appear in the key
    // lists checked at the end.
    mController->GraphAxisScalesMap().clear();
    mController->LinearFitShownMap().clear();
    QList<unsigned> runs;
    for (int i = 0; i < 3; ++i) {
        runs << Control()->CreateEmptyRun();
        Write(runs.last(), Controller::SpecRunType, 2);
        ASSERT_TRUE(mController->SetGraphAxisScales(runs.last(), source, 350, 900, -0.1, 2));
        mController->SetLinearFitShown(runs.last(), true);
    }
    // Lists the runs that still have both records. A run that lost just one of them drops out, so
    // for the deleted runs the two maps are also checked separately at the end.
    const auto kept = [&] {
        QList<unsigned> both;
        for (unsigned run : std::as_const(runs))
            if (mController->GraphAxisScalesMap().contains(run) && mController->IsLinearFitShown(run))
                both << run;
        return both;
    };
    // DeleteRun takes the run's group ID and not its number.
    const auto uid = [](unsigned run) { return ZDataParameterManager::Instance()->GetUniqueRunGroupID(run); };
    // The second argument chooses between recycling (true) and deleting for good (false). Run 0
    // takes both steps: recycled here with its records kept, then deleted for good below, where
    // they go.
    Control()->DeleteRun(uid(runs[0]), true, ZData::DeleteRunReason::None);
    EXPECT_EQ(kept(), runs) << "a recycled run keeps its records";
    Control()->DeleteRun(uid(runs[1]), false, ZData::DeleteRunReason::Enum(1));
    Control()->DeleteRun(uid(runs[0]), false, ZData::DeleteRunReason::Enum(1));
    EXPECT_EQ(kept(), QList<unsigned>{runs[2]});
    EXPECT_EQ(mController->GraphAxisScalesMap().keys(), QList<unsigned>{runs[2]});
    EXPECT_EQ(mController->LinearFitShownMap().keys(), QList<unsigned>{runs[2]});
}

// The calculation of a deleted time run goes from the solution run that lists it; a run no
// solution run lists gives false and removes nothing.
TEST_F(SolutionRunBookkeepingTest, RemovingATimeRunTakesItsCalculation) {
    auto *calcA = Repository()->AddUserEnteredData(QStringLiteral("calc A"), ZData::DataType::Number, false);
    auto *calcB = Repository()->AddUserEnteredData(QStringLiteral("calc B"), ZData::DataType::Number, false);
    // operator[] creates the record for the solution run; the keys 20 and 30 are the time runs
    // whose calculations it lists.
    mController->SolutionRunInfoMap()[2].mEntries = {{20, calcA->GetDataSourceID()}};
    mController->SolutionRunInfoMap()[3].mEntries = {{30, calcB->GetDataSourceID()}};
    mController->SlotPageTabSelected(3, 0);
    DeletionLog log;
    log.WatchSources(Repository(), {{calcA->GetDataSourceID(), QStringLiteral("calc A")},
                                    {calcB->GetDataSourceID(), QStringLiteral("calc B")}});
    // Run 40 is in no record, and the null ID on the next line leads to no run; both give false
    // and leave the repository alone.
    EXPECT_FALSE(mController->RemoveTimeRunCalculation(RunDataSet(40)));
    EXPECT_FALSE(mController->RemoveTimeRunCalculation(ExperimentUID()));
    EXPECT_TRUE(log.mCalls.isEmpty());
    // The path goes from the data set to run 30, from there to the record of solution run 3 that
    // lists it, and so to calc B, which leaves the repository together with its entry.
    EXPECT_TRUE(mController->RemoveTimeRunCalculation(RunDataSet(30)));
    EXPECT_EQ(log.mCalls, QStringList{"source calc B"});
    EXPECT_TRUE(mController->SolutionRunInfoMap()[3].mEntries.isEmpty());
    EXPECT_EQ(mController->SolutionRunInfoMap()[2].mEntries.size(), 1);
    // The data set is made again, but the entry for run 30 went with the first call, so a repeated
    // removal finds nothing.
    EXPECT_FALSE(mController->RemoveTimeRunCalculation(RunDataSet(30) ));
}

// After an old document: calculation data sets take their time run's name, and three fixed
// decimals go to the concentration and spectrometer measurements, to calculations only when asked.
TEST_F(SolutionRunBookkeepingTest, OldDocumentsGetRunNamesAndNumberFormats) {
    auto *calc = Repository()->AddUserEnteredData(QStringLiteral("calc"), ZData::DataType::Number, false);
    ExperimentUID set;
    calc->CreateUEDDataSet(set, QStringLiteral("Old name"), 1);
    const unsigned time = Control()->CreateEmptyRun();
    QVariant name = QStringLiteral("Run #4");
    ASSERT_EQ(ZDataParameterManager::Instance()->SetRunParameterValue(time, ZData::DataParameter::RunName, name), 0);
    // The second entry names a run that was not created here and a null calculation ID; the
    // renaming has to pass over it and still treat the first entry.
    mController->SolutionRunInfoMap()[2].mEntries = {{time, calc->GetDataSourceID()}, {time + 50, ExperimentUID()}};
    mController->UpdateLegacyRunNames();
    EXPECT_EQ(calc->GetDataInfo(set)->GetName(), QStringLiteral("Run #4"));

    ZNumberFormatter plain;
    // Seven decimals differ from the three that are applied, so an untouched measurement can be
    // told from a changed one.
    plain.SetFixedPrecision(7);
    std::vector<ZData::IDataSource *> standards;
    for (int i = 0; i < Controller::StandardMeasurementCount; ++i)
        standards.push_back(Repository()->GetDataSource(mController->GetStandardMeasurementID(SM(i))));
    standards.push_back(Repository()->GetDataSource(mController->GetKnownConcentrationID()));
    standards.push_back(Repository()->GetDataSource(mController->GetUnknownConcentrationID()));
    for (ZData::IDataSource *source : standards)
        source->SetNumberFormatter(plain);
    calc->SetNumberFormatter(plain);
    // The false round has to come first: after the true round calc has three decimals, and the
    // check that it keeps its seven could no longer succeed.
    for (const bool calculations : {false, true}) {
        SCOPED_TRACE(calculations);
        mController->ApplyDefaultNumberFormats(calculations);
        for (ZData::IDataSource *source : standards)
            EXPECT_EQ(source->GetNumberFormatter().GetFixedPrecision(), 3) << qPrintable(source->GetLongName());
        EXPECT_EQ(calc->GetNumberFormatter().GetFixedPrecision(), calculations ? 3 : 7);
    }
}
