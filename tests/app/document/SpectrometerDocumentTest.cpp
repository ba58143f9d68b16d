/*
 * Saves and opens experiment files through the document manager and checks the order of the parts,
 * the resets, the refusals and the version prompts. The fixture starts a repository and a manager
 * for each test, while fakes for the other subsystems write their calls into one shared log that
 * the tests compare as a whole. Input files are zip archives built by Python from a given
 * "main.xml", and saved files are read back by Python too. Numbering, the repository, the
 * namespace factory and the prompt hooks are process-wide, so TearDown takes them down again.
 */
#include "app/document/SpectrometerDocument.h"
#include "app/dialogs/SpectrometerWarningBoxDNSA.h"
#include "app/dialogs/SpectrometerYesNoPromptBox.h"
#include "app/document/SpectrometerDocumentManager.h"
#include "app/document/SpectrometerNameSpaceFactory.h"
#include "app/shell/SpectrometerApp.h"

#include "documents/FileException.h"
#include "documents/ZAppDocumentModel.h"

#include "data/core/IRepository.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZNumberedObjectID.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZResourceManager.h"
#include "base/module/ZSettings.h"
#include "devicecomm/usb/UsbDriverEventHandler.h"
#include "devicecomm/usb/UsbDriverMgr.h"
#include "devicecomm/usb/UsbDriverMgrList.h"
#include "support/FakeDocumentOwners.h"
#include "support/StagingEnvironment.h"

#include <gtest/gtest.h>

#include <QDomDocument>

namespace {

// A USB manager that notes in the document log which handler checks its devices.
class CheckLoggingUsbManager : public UsbDriverMgr {
public:
    // The log is held by reference and the handler by bare pointer, so both have to outlive the
    // manager.
    explicit CheckLoggingUsbManager(DocumentCallLog &log, UsbDriverEventHandler *expected)
        : mLog(log), mExpected(expected) {}
    // Another handler gets a text of its own, so a wrong one breaks the comparison of the call
    // list instead of passing unnoticed.
    bool CheckDevices(UsbDriverEventHandler *handler) override {
        mLog.Add(handler == mExpected ? QStringLiteral("usb check") : QStringLiteral("usb check, other handler"));
        return true;
    }
    // The remaining calls are inert: they report success, leave the device list as it was and
    // connect nothing.
    bool Reset(UsbDriverEventHandler *, UsbDriver *) override { return true; }
    bool ResetAndDisconnect(UsbDriverEventHandler *, UsbDriver *) override { return true; }
    bool GetAllDevices(std::vector<UsbDriver *> &, int) override { return true; }
    UsbDriver *ConnectDevice(UsbDriverEventHandler *, const QString &) override { return nullptr; }

private:
    DocumentCallLog &mLog;
    UsbDriverEventHandler *mExpected;
};

// Does nothing with devices; the test needs its address, which the logging manager compares with
// the handler it is given.
class NullUsbHandler : public UsbDriverEventHandler {
public:
    void OnDeviceAdded(UsbDriver *) override {}
    void OnDeviceRemoved(UsbDriver *) override {}
};

// The application's manager over a started repository, with every other owner a logging fake.
class SpectrometerDocumentTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        MessageCapture quiet;
        ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
        ZModuleInstance::SetModuleName(QStringLiteral("Prismalytica"));
        // "enu" becomes the running language here. The tests rely on it: it is the language a
        // saved header carries, and a file marked "deu" counts as foreign because of it.
        ZLocaleSettings::sLocaleSettingsInstance.Initialize(QStringLiteral("enu"), true);
        ASSERT_TRUE(ZResourceManager::sInstance.LoadLanguageResources(QStringLiteral("Prismalytica")));
    }
    void SetUp() override {
        // Run numbers are counted process-wide: each test starts from the first, whatever ran before.
        Namespaces::ZNumberedObjectID::Reset();
        SpectrometerNameSpaceFactory::CreateInstance();
        ZData::StartRepository();
        mManager = std::make_unique<SpectrometerDocumentManager>(false, false, nullptr);
        mManager->Initialize();
        mDocument = mManager->GetCurrentSpectrometerDocument();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may use mDocument
        // without checking it.
        ASSERT_NE(mDocument, nullptr);
        // Drops what the start-up itself may have logged, since the tests compare the complete
        // list of calls.
        mOwners.mLog.mCalls.clear();
    }
    void TearDown() override {
        // The manager goes first, while the repository it was created over is still running; this
        // is the reverse of SetUp.
        mManager.reset();
        ZData::StopRepository();
        SpectrometerYesNoPromptBox::sShow = nullptr;
        SpectrometerWarningBoxDNSA::sShow = nullptr;
        Namespaces::ZNamespaceFactory::sInstance.reset();
        Namespaces::ZNumberedObjectID::Reset();
    }
    QString Staging() const { return ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::Root).absolutePath(); }
    // A ".pr" holding the given main.xml, built by Python.
    QString WriteDocument(const QString &name, const QString &mainXml) {
        const QString path = mEnvironment.File(name);
        QByteArray out;
        // The XML travels as a program argument and not as part of the script, so its quotes need
        // no escaping. The archive holds "main.xml" and nothing else.
        EXPECT_TRUE(RunPython(QStringLiteral("import zipfile, sys\n"
                                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                             "    z.writestr('main.xml', sys.argv[2])\n"),
                              &out, {path, mainXml}))
            << out.constData();
        return path;
    }

    // Destruction runs from the bottom up, so the environment outlives the fakes and the manager.
    // mDocument is borrowed from the manager and must not be used once the manager has been reset.
    StagingEnvironment mEnvironment{QStringLiteral("Prismalytica")};
    FakeDocumentOwners mOwners{false};
    std::unique_ptr<SpectrometerDocumentManager> mManager;
    SpectrometerDocument *mDocument = nullptr;
};

} // namespace

// "main.xml" holds the parts in their order, the header's attributes, and a "Workspace" only when
// a workspace exists; every owner fills its own element.
TEST_F(SpectrometerDocumentTest, SavesThePartsInOrder) {
    const QString path = mEnvironment.File(QStringLiteral("order.pr"));
    ASSERT_TRUE(mManager->SaveDocument(path));
    // Four entries, though the file holds more parts: the name factory and the repository write
    // their elements without an entry in this log.
    EXPECT_EQ(mOwners.mLog.mCalls,
              QStringList({"save hardware", "save calculations", "save control", "save snapshots"}));
    // Points into this fixture, so it has to be null again before the fixture is destroyed.
    IWorkspace::sInstance = &mOwners.mWorkspace;
    const QString withWorkspace = mEnvironment.File(QStringLiteral("workspace.pr"));
    ASSERT_TRUE(mManager->SaveDocument(withWorkspace));
    IWorkspace::sInstance = nullptr;

    QByteArray out;
    // Prints two lines per file: the root with its child tags in file order, then five header
    // attributes. The two files together give the four lines compared below.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import zipfile, sys, xml.etree.ElementTree as ET
for path in sys.argv[1:]:
    root = ET.fromstring(zipfile.ZipFile(path).read('main.xml'))
    print(root.tag, ' '.join(c.tag for c in root))
    h = root.find('Header').attrib
    print(h['Version'], h['Language'], h['LanguageID'], h['DecimalSeparator'], h['AppVersion'])
)"),
                          &out, {path, withWorkspace}))
        << out.constData();
    const QString version = SpectrometerApp::GetVersionString();
    const QString header = QStringLiteral("1.0 enu 409 . ") + version;
    // The two files differ in one place: "Workspace" appears between "ExperimentControl" and
    // "SnapshotManager" when an instance is set.
    EXPECT_EQ(QString::fromUtf8(out).trimmed().split('\n'),
              QStringList({"SpectrometerExperiment Header NameFactory Hardware DataRepository CalculationManager "
                           "ExperimentControl SnapshotManager",
                           header,
                           "SpectrometerExperiment Header NameFactory Hardware DataRepository CalculationManager "
                           "ExperimentControl Workspace SnapshotManager",
                           header}));
}

// An open resets the subsystems in their order, then hands every part over in its own order; a
// missing part comes as a null element, calculations kept inside the repository's element are found.
TEST_F(SpectrometerDocumentTest, OpenResetsThenHandsOverInOrder) {
    IWorkspace::sInstance = &mOwners.mWorkspace;
    // The hardware layer's handler part lets the USB managers check their devices before the poll.
    NullUsbHandler handler;
    mOwners.mHardware.mUsbHandler = &handler;
    // The factory goes in before Init, so that the list can be built from the logging manager. The
    // lambda refers to the local handler, so the list is cleared and the factory replaced by an
    // empty one further down, before the handler goes out of scope.
    UsbDriverMgrList::SetManagerFactory([this, &handler](bool) {
        std::vector<std::unique_ptr<UsbDriverMgr>> managers;
        managers.push_back(std::make_unique<CheckLoggingUsbManager>(mOwners.mLog, &handler));
        return managers;
    });
    UsbDriverMgrList::sInstance.Init(true, false);
    // The file leaves out "ExperimentControl" and "Workspace", which gives the two "null" entries
    // in the log. Its "CalculationManager" sits inside "DataRepository", yet calculations must
    // arrive without "null".
    const QString path = WriteDocument(
        QStringLiteral("old.pr"),
        QStringLiteral("<SpectrometerExperiment><Header Language=\"enu\" AppVersion=\"2.5.0\"/>"
                       "<Hardware/><DataRepository><CalculationManager/></DataRepository>"
                       "</SpectrometerExperiment>"));
    ASSERT_TRUE(mManager->OpenDocument(path));
    // The resets lie between "prepare reset" and "finish reset", and no part is opened before the
    // latter. The device checks come ahead of the poll, which in turn is enclosed by "sensor query
    // 1" and "sensor query 0".
    EXPECT_EQ(mOwners.mLog.mCalls,
              QStringList({"dialog open", "prepare reset", "reset control", "reset calculations", "reset hardware",
                           "finish reset", "open hardware", "open control null", "open calculations",
                           "open workspace null", "usb check", "usb check", "usb check", "usb check",
                           "usb check", "sensor query 1", "poll", "sensor query 0", "dialog removed"}));
    UsbDriverMgrList::sInstance.Clear();
    UsbDriverMgrList::SetManagerFactory({});
    mOwners.mHardware.mUsbHandler = nullptr;
    EXPECT_EQ(mDocument->GetAppVersion(), QStringLiteral("2.5.0"));
    EXPECT_FALSE(mDocument->GetHeaderLanguageDiffers());
    EXPECT_FALSE(mOwners.mHardware.mOpenFileConfiguration);

    // Another language: both flags, and saved names are not taken meanwhile.
    const QString german = WriteDocument(
        QStringLiteral("deu.pr"),
        QStringLiteral("<SpectrometerExperiment><Header Language=\"deu\"/></SpectrometerExperiment>"));
    // Switched on before the open so that the check after it means something: the user's choice
    // must still read true once the file in another language is loaded.
    ZLocaleSettings::sLocaleSettingsInstance.SetReadSavedSensorMeasurementNamesFromFile(true);
    ASSERT_TRUE(mManager->OpenDocument(german));
    EXPECT_TRUE(mDocument->GetHeaderLanguageDiffers());
    EXPECT_TRUE(mDocument->IsOpeningInOtherLanguage());
    // This header names no version, so the "2.5.0" of the file opened before must not linger.
    EXPECT_TRUE(mDocument->GetAppVersion().isEmpty());
    EXPECT_TRUE(ZLocaleSettings::sLocaleSettingsInstance.ReadSavedSensorMeasurementNamesFromFile());
    IWorkspace::sInstance = nullptr;
}

// Save, open, save: the same "main.xml" under canonical XML, the same data files, the same
// numbering and run parameters.
TEST_F(SpectrometerDocumentTest, SaveOpenSaveIsStable) {
    // Two runs take the numbers 1 and 2, so the next free number after reopening has to be 3.
    Namespaces::ZNumberedObjectID::Create(QStringLiteral("Run"));
    Namespaces::ZNumberedObjectID::Create(QStringLiteral("Run"));
    const ExperimentUID run(0x5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    // Gives the repository a run parameter set to write, so the comparison of the two files covers
    // more than empty elements.
    ZDataParameterManager::Instance()->CreateRunParameterSet(run);
    QFile data(Staging() + QStringLiteral("/data/snapshot.bin"));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.write(QByteArray(5000, 's'));
    // Closing flushes the buffered bytes to disk before the save reads the file. The snapshot fake
    // is then given the name, which brings the file into the archive.
    data.close();
    mOwners.mSnapshots.mFileName = QStringLiteral("data/snapshot.bin");

    const QString first = mEnvironment.File(QStringLiteral("first.pr"));
    const QString second = mEnvironment.File(QStringLiteral("second.pr"));
    ASSERT_TRUE(mManager->SaveDocument(first));
    // Wipes the state in memory before the open. Otherwise the numbers and parameters could
    // survive by themselves and the second file would match even if the first one had lost them.
    ZData::Repository()->Reset();
    Namespaces::ZNumberedObjectID::Reset();
    ASSERT_TRUE(mManager->OpenDocument(first));
    EXPECT_EQ(Namespaces::ZNumberedObjectID::GetNextObjectNumber(QStringLiteral("Run")), 3u);
    ASSERT_TRUE(mManager->SaveDocument(second));

    QByteArray out;
    // The canonical form ignores differences without meaning, such as the order of attributes.
    // Other entries are compared by hash, byte for byte.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import zipfile, sys, hashlib, xml.etree.ElementTree as ET
a, b = (zipfile.ZipFile(p) for p in sys.argv[1:3])
print(ET.canonicalize(a.read('main.xml').decode()) == ET.canonicalize(b.read('main.xml').decode()))
print(sorted(a.namelist()) == sorted(b.namelist()), sorted(a.namelist()))
print(all(hashlib.sha256(a.read(n)).digest() == hashlib.sha256(b.read(n)).digest() for n in a.namelist() if n != 'main.xml'))
)"),
                          &out, {first, second}))
        << out.constData();
    EXPECT_EQ(QString::fromUtf8(out).trimmed().split('\n'),
              QStringList({"True", "True ['data/snapshot.bin', 'main.xml']", "True"}));
}

// Files that are not experiments, or whose repository part could not be taken whole, are
// refused before anything is reset.
TEST_F(SpectrometerDocumentTest, RefusesForeignDocumentsBeforeAnyReset) {
    // Three different reasons to refuse: a wrong root element, a missing header, and a repository
    // holding a data source of type "x".
    const struct {
        const char *name;
        const char *xml;
    } cases[] = {
        {"foreign.pr", "<Other><Header/></Other>"},
        {"noheader.pr", "<SpectrometerExperiment/>"},
        {"repository.pr", "<SpectrometerExperiment><Header/><DataRepository><DataSource Type=\"x\"/>"
                          "</DataRepository></SpectrometerExperiment>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = WriteDocument(QString::fromUtf8(c.name), QString::fromUtf8(c.xml));
        MessageCapture quiet;
        EXPECT_THROW(mManager->OpenDocument(path), FileException);
        // The log was emptied in SetUp and is not cleared between cases, so a call made in one
        // case would fail the later ones as well.
        EXPECT_TRUE(mOwners.mLog.mCalls.isEmpty()) << mOwners.mLog.mCalls.join(", ").toStdString();
    }
}

TEST(SpectrometerDocumentVersionTest, IsNewerVersion) {
    const struct {
        const char *a, *b;
        bool newer;
    } cases[] = {{"2.6.0", "2.5.3", true},   {"2.5.3", "2.5.3", false}, {"2.5", "2.5.1", false},
                 {"2.4.0.0", "", true},      {"2.4.0.0", "2.3.9", true}, {"2.4.0.0", "2.4.0", false},
                 {"10.0", "9.9", true},      {"x.1", "0.0", true},       {"", "", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(SpectrometerDocument::IsNewerVersion(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.newer);
    }
}

// A newer file asks first and, declined, changes nothing; older files bring the smoothing notice
// until the user ticks it away.
TEST_F(SpectrometerDocumentTest, VersionPromptsAndSmoothingNotice) {
    QStringList prompts, notices;
    // The hooks read both variables through references, so the test changes the user's answer
    // between calls without installing new hooks. Here -1 declines and 1 agrees.
    int answer = -1;
    bool tick = false;
    SpectrometerYesNoPromptBox::sShow = [&](const QString &title, const QString &message) {
        prompts << title + QStringLiteral(": ") + message;
        return answer;
    };
    SpectrometerWarningBoxDNSA::sShow = [&](const QString &message, bool *doNotShowAgain) {
        notices << message;
        *doNotShowAgain = tick;
        return 1;
    };
    // A null version leaves the attribute out altogether, which stands for a file that does not
    // say what wrote it.
    auto header = [](const char *version) {
        QDomDocument dom;
        QDomElement element = dom.createElement(QStringLiteral("Header"));
        if (version)
            element.setAttribute(QStringLiteral("AppVersion"), QString::fromUtf8(version));
        return element;
    };

    const QString newer = WriteDocument(
        QStringLiteral("newer.pr"),
        QStringLiteral("<SpectrometerExperiment><Header AppVersion=\"999.0.0\"/></SpectrometerExperiment>"));
    // The hash of the staging folder is taken before the open, so the same value afterwards shows
    // that the declined file left nothing behind.
    const QByteArray before = StagingEnvironment::HashTree(Staging());
    // Declining makes the open return false; it does not throw as it does for a foreign file.
    EXPECT_FALSE(mManager->OpenDocument(newer));
    EXPECT_EQ(prompts, QStringList{QStringLiteral("Experiment Warning: The version of the file is newer than your "
                                                  "current version.  Continue opening the file?")});
    EXPECT_TRUE(mOwners.mLog.mCalls.isEmpty());
    EXPECT_EQ(StagingEnvironment::HashTree(Staging()), before);

    // The running version itself asks nothing.
    prompts.clear();
    // The answer is still -1 here, so a prompt shown by mistake would be declined as well as
    // recorded.
    EXPECT_FALSE(mDocument->CheckFileVersion(header(SpectrometerApp::GetVersionString().toUtf8().constData())));
    EXPECT_TRUE(prompts.isEmpty());

    answer = 1;
    notices.clear();
    // The boundary of the notice: "2.4.0" brings none, while "2.3.9" and a header without a
    // version bring one each, hence the two notices expected. The result is false with or without
    // a notice.
    EXPECT_FALSE(mDocument->CheckFileVersion(header("2.4.0")));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(mDocument->CheckFileVersion(header("2.3.9")));
    EXPECT_FALSE(mDocument->CheckFileVersion(header(nullptr)));
    // Fatal on purpose, because the next line indexes the list.
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0], QStringLiteral("This file contains data recorded from an older version of Prismalytica. "
                                         "The improved smoothing method will automatically be applied to your data "
                                         "and the smoothing slider will be reset."));
    // From here the notice comes back ticked. The next call has to store the choice as false in
    // the user's settings, and the same old version must then stay silent on the call after it.
    tick = true;
    EXPECT_FALSE(mDocument->CheckFileVersion(header("0.0.1")));
    EXPECT_EQ(ZSettings(QSettings::UserScope).value(QStringLiteral("ShowSmoothingWarning")), QVariant(false));
    notices.clear();
    EXPECT_FALSE(mDocument->CheckFileVersion(header("0.0.1")));
    EXPECT_TRUE(notices.isEmpty());
}
