// The controller over the services the program starts: run parameters, set-up of a new
// experiment, the run-parameter helper and the controller interface.
#include "app/controller/SpectrometerController.h"
#include "app/shell/SpectrometerApp.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "base/core/IExperimentControl.h"
#include "base/locale/ZNumberFormatter.h"
#include "base/locale/ZNumberSymbols.h"
#include "calculator/expressions/ICalculationExpressionAccess.h"
#include "calculator/expressions/ICalculationManager.h"
#include "calculator/expressions/ICalculationScopeContainer.h"
#include "calculator/language/ICalculationParser.h"
#include "data/core/SamplingRate.h"
#include "data/core/ZDataAddress.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataSymbol.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZNumberedObjectID.h"
#include "data/measurements/ICalculationMeasurement.h"
#include "data/measurements/IConfigurableMeasurement.h"
#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "data/storage/IDataEdit.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataRead.h"
#include "experimentcontrol/IExperimentSettings.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/AppServiceSteps.h"
#include "support/FakeSpectrometerPages.h"
#include "support/StagingEnvironment.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDomDocument>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

using Controller = SpectrometerController;
using SM = SpectrometerController::StandardMeasurement;
// Set look-ups take a kind of data group and a number. This kind covers sets numbered by
// concentration group, so (RunGroup, 10000) finds the first group's set in either concentration
// measurement.
constexpr ZData::DataParameter::DataGroup::Enum RunGroup = ZData::DataParameter::DataGroup::Enum(2);
// A NaN compares unequal even to itself, so tests pass it in as bad input and check the answer or
// the stored state, never the NaN.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Steps of the program's start that are no service of the controller (style, the application's
// QML engine, which other tests of this process keep). The GUI thread's message
// queue lives with the process: it is adopted once.
// The repository, run-parameter manager, hardware layer, experiment control and document manager
// started as the program starts them, in a staging folder of the test's own, with a controller
// registered with the application object.
class SpectrometerControllerTest : public testing::Test {
protected:
    // gtest calls this before each test, after the staging environment member has been built. The
    // order matters: the resource path is in place before the services start, and the controller
    // is created once they run.
    void SetUp() override {
        MessageCapture quiet;
        // The numbering is process-wide. It is reset here and again in TearDown, so a test does
        // not go on from the numbers another test used.
        Namespaces::ZNumberedObjectID::Reset();
        // The datasheets as the program ships them.
        mCommonResources = ZModuleInstance::GetCommonResourcePath();
        // The path is static and shared by the whole process. Its old value was saved just above,
        // because TearDown has to put it back for the tests that follow.
        ZModuleInstance::SetCommonResourcePath(PrismTest::SourcePath(QStringLiteral("/resources")));
        // The hook is set just around Initialize and, in TearDown, around Shutdown. Clearing it
        // straight afterwards keeps it from acting on anything a test does in between.
        SpectrometerApp::sStepHook = RunServiceStep;
        App()->Initialize();
        SpectrometerApp::sStepHook = nullptr;
        // The fixture owns the controller and the application object gets a bare pointer to it.
        // That pointer has to be cleared before the controller is destroyed.
        mController = std::make_unique<Controller>();
        App()->SetController(mController.get());
    }
    // Undoes SetUp in reverse: page owner and controller are unregistered, the controller is
    // destroyed, and only then do the services stop. It also works after a test that has already
    // dropped its controller, since clearing the pointers twice does no harm.
    void TearDown() override {
        MessageCapture quiet;
        // The selection test registers a page owner that lives on its stack. If an assertion ends
        // that test early, this call drops the pointer before the rest of the teardown runs.
        App()->SetPageOwner(nullptr);
        App()->SetController(nullptr);
        // The controller goes while the services still run, so its destructor can still reach
        // them, for instance to take its experiment settings away.
        mController.reset();
        SpectrometerApp::sStepHook = RunServiceStep;
        App()->Shutdown();
        SpectrometerApp::sStepHook = nullptr;
        Namespaces::ZNumberedObjectID::Reset();
        ZModuleInstance::SetCommonResourcePath(mCommonResources);
    }
    // These accessors ask for the instance at each call and keep no pointer, because the services
    // are started and stopped around every test.
    static SpectrometerApp *App() { return SpectrometerApp::Instance(); }
    static ZDataRepository *Repository() { return ZDataRepository::Instance(); }
    static ZDataParameterManager *Parameters() { return ZDataParameterManager::Instance(); }
    static ExperimentControls::IExperimentControl *Control() { return ExperimentControls::ExperimentControl(); }

    // A run as experiment control makes one, with its parameter set and name.
    static unsigned NewRun() { return Control()->CreateEmptyRun(); }
    // Writes straight to the parameter manager under the controller's ID for the parameter, so a
    // test can store values without going through the controller's setters, such as a text in a
    // number's place. The experiment must be initialised first, because a controller without run
    // parameters has null IDs. The manager answers 0 for success. A failed ASSERT here leaves this
    // helper, not the calling test.
    void Write(unsigned run, Controller::RunParameter parameter, QVariant value) {
        ASSERT_EQ(Parameters()->SetRunParameterValue(run, mController->GetRunParameterID(parameter), value), 0);
    }
    // Stand-ins for the spectrometer sensor's measurements: user-entered columns of the repository.
    void AdoptStandardMeasurements() {
        // Covers the whole enum by index, so each standard measurement gets a source of its own
        // and a mix-up between two of them shows as a different ID.
        for (int i = 0; i < Controller::StandardMeasurementCount; ++i) {
            ZData::IUserEnteredDataMeasurement *measurement = Repository()->AddUserEnteredData(
                QStringLiteral("Standard %1").arg(i), ZData::DataType::Number, false);
            ASSERT_NE(measurement, nullptr);
            // The controller is given just the ID. The repository holds the measurement, which is
            // why the tests fetch it again by ID when they need it.
            mController->SetStandardMeasurementID(SM(i), measurement->GetDataSourceID());
        }
    }
    // Answers null both for an ID the repository does not know and for a source that is not
    // user-entered, since dynamic_cast passes a null pointer through.
    ZData::IUserEnteredDataMeasurement *Measurement(const ExperimentUID &id) {
        return dynamic_cast<ZData::IUserEnteredDataMeasurement *>(Repository()->GetDataSource(id));
    }
    // The token of the whole measurement, not of one run's set. It needs AdoptStandardMeasurements
    // first, because the source is used without a null check.
    ZDataToken Token(SM which) {
        return Repository()->GetDataSource(mController->GetStandardMeasurementID(which))->GetDataToken();
    }
    // A data set of a standard measurement numbered by the run (data group 2).
    ZData::IDataInfo *RunSet(SM which, unsigned run) {
        // Needs the standard measurements to be adopted. CreateUEDDataSet hands the new set's ID
        // back through its first argument, and that ID then finds the set's info.
        ZData::IUserEnteredDataMeasurement *measurement = Measurement(mController->GetStandardMeasurementID(which));
        ExperimentUID id;
        measurement->CreateUEDDataSet(id, QStringLiteral("Run %1"), run);
        return measurement->GetDataInfo(id);
    }
    // Reads a set in index order. The x value is turned into a number, while y stays a ZDataValue
    // so that callers can tell an empty cell from a zero. A null measurement or a set without data
    // gives an empty list.
    static QList<QPair<double, ZDataValue>> Rows(ZData::IDataMeasurement *measurement, const ExperimentUID &set) {
        QList<QPair<double, ZDataValue>> rows;
        ZData::IDataRead *data = measurement ? measurement->GetData(set) : nullptr;
        // The data pointer is tested in the loop condition, so a set that cannot be read skips the
        // loop instead of needing a branch of its own.
        for (unsigned i = 0; data && i < data->GetDataSize(); ++i) {
            ZDataValue x, y;
            data->GetIndependentValueAtIndex(i, x);
            data->GetDataAtIndex(i, y);
            rows.append({x.GetNumber(), y});
        }
        return rows;
    }

    // Declared first, so it is built before the other members and destroyed after them. The
    // staging folder therefore outlives the controller.
    StagingEnvironment mEnvironment{QStringLiteral("Prismalytica")};
    // Carries the resource path from SetUp to TearDown, which restores it.
    QString mCommonResources;
    // A unique_ptr, so that a test can destroy the controller in the middle and look at what it
    // leaves behind.
    std::unique_ptr<Controller> mController;
};

// Runs a script and parses what it prints as JSON. A script that fails records a test failure with
// its output and yields a null document, but the calling test goes on. Callers therefore assert
// the number of rows before they index into the result.
QJsonDocument RunPythonJson(const QString &script, const QStringList &arguments = {}) {
    QByteArray out;
    if (!RunPython(script, &out, arguments)) {
        ADD_FAILURE() << out.constData();
        return {};
    }
    return QJsonDocument::fromJson(out);
}

}  // namespace

// A new controller: the record action and the state it starts with, handed out by the
// application object through both interfaces; leaving takes the pages' settings with it.
TEST_F(SpectrometerControllerTest, NewControllerAndItsRegistration) {
    QAction *record = mController->GetRecordAction();
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->isEnabled());
    EXPECT_TRUE(record->isCheckable());
    EXPECT_FALSE(record->isChecked());
    EXPECT_EQ(record->toolTip(), QStringLiteral("Record"));
    // A button with a missing state image would still have a non-null icon, so the check asks for
    // the pixmap of each state and mode.
    for (auto mode : {std::make_pair(QIcon::Normal, QIcon::Off), std::make_pair(QIcon::Normal, QIcon::On),
                      std::make_pair(QIcon::Disabled, QIcon::Off)})
        EXPECT_FALSE(record->icon().pixmap(QSize(32, 32), mode.first, mode.second).isNull());
    // The stop image is a square, the record image a disc: their corners differ.
    const QImage on = record->icon().pixmap(QSize(32, 32), QIcon::Normal, QIcon::On).toImage();
    const QImage off = record->icon().pixmap(QSize(32, 32), QIcon::Normal, QIcon::Off).toImage();
    // Pixel 7 lies 8.5 pixels from the centre of a 32-pixel image on each axis, about 12 along the
    // diagonal. A square reaching that far out covers it and a disc of a smaller radius leaves it
    // transparent, so the alpha values tell the two images apart.
    EXPECT_NE(qAlpha(on.pixel(7, 7)), qAlpha(off.pixel(7, 7)));
    // The action is disabled, but setChecked works on a disabled action too. This gives
    // StopRecording a checked state to undo.
    record->setChecked(true);
    mController->StopRecording();
    EXPECT_FALSE(record->isChecked());
    // State 1 is the one a controller has with no spectrometer connected, as the next line
    // confirms.
    EXPECT_EQ(mController->GetConnectionState(), 1);
    EXPECT_FALSE(mController->IsSpectrometerConnected());
    // Before an experiment is set up there is no page and no tab, which both read as -1.
    EXPECT_EQ(mController->GetCurrentPage(), -1);
    EXPECT_EQ(mController->GetCurrentTab(), -1);

    // The controller implements both interfaces, and its address as one may differ from its
    // address as the other. The casts adjust the pointer, so that like is compared with like.
    EXPECT_EQ(App()->GetDataParameterHelper(), static_cast<IDataParameterHelper *>(mController.get()));
    EXPECT_EQ(App()->GetSpectrometerController(), static_cast<ISpectrometerController *>(mController.get()));
    // The application object passes the mark on to the registered controller. The flag is read
    // from the controller to show that it arrived.
    App()->SetExperimentModified();
    EXPECT_TRUE(mController->IsExperimentChanged());

    mController->InitializeExperiment();
    int page = 0, tab = 0;
    // With true as the last argument the call hands out the page and tab and clears them: 1 and 0
    // come back here, and both read -1 afterwards. Without this call InitializeExperiment leaves 1
    // and 0 in place, as the next test shows.
    EXPECT_TRUE(mController->GetCurrentPageAndTab(page, tab, true));
    EXPECT_EQ(page, 1);
    EXPECT_EQ(tab, 0);
    EXPECT_EQ(mController->GetCurrentPage(), -1);
    EXPECT_EQ(mController->GetCurrentTab(), -1);
    // Resetting the state brings page 1 and tab 0 back after they were taken, and forgets the
    // reference spectra source, so its tokens are empty from here on.
    mController->ResetExperimentState();
    EXPECT_EQ(mController->GetCurrentPage(), 1);
    EXPECT_EQ(mController->GetCurrentTab(), 0);
    EXPECT_TRUE(mController->GetReferenceSpectraSourceID().IsNull());
    EXPECT_TRUE(mController->GetReferenceSpectrumDataToken(1).GetDataSourceID().IsNull());
    EXPECT_FALSE(mController->GetRunParameterID(Controller::Bandwidth).IsNull());  // the document brings them

    // The IDs are copied while the controller exists, since it cannot be asked for them after it
    // is destroyed. Checking first that they exist gives the later null check its meaning.
    const unsigned settings[] = {mController->GetExperimentSettingsID(0), mController->GetExperimentSettingsID(1),
                                 mController->GetExperimentSettingsID(2)};
    for (unsigned id : settings)
        EXPECT_NE(Control()->GetSettings(id), nullptr) << id;
    // Unregistering comes before destruction, so the application object never holds a pointer to a
    // dead controller.
    App()->SetController(nullptr);
    mController.reset();
    // Both interface getters come from the one registration, so a single SetController(nullptr)
    // empties the two together.
    EXPECT_EQ(App()->GetDataParameterHelper(), nullptr);
    EXPECT_EQ(App()->GetSpectrometerController(), nullptr);
    for (unsigned id : settings)
        EXPECT_EQ(Control()->GetSettings(id), nullptr) << id;
    App()->SetExperimentModified();  // no controller: nothing to mark
}

// A new experiment: fourteen run parameters saved as values, the pages' three settings with the
// first current, both concentration measurements with their first group, page 1 and tab 0.
TEST_F(SpectrometerControllerTest, InitializeExperimentSetsUpTheExperiment) {
    mController->InitializeExperiment();
    // Setting up writes parameters, settings and concentrations, yet the experiment must count as
    // unchanged at the end. Otherwise a fresh document would look edited.
    EXPECT_FALSE(mController->IsExperimentChanged());
    EXPECT_EQ(mController->GetCurrentPage(), 1);
    EXPECT_EQ(mController->GetCurrentTab(), 0);

    // The parameter definitions are read by way of the XML that the manager saves, so the test
    // sees what a document would store.
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("DataRepository"));
    Parameters()->Save(root);
    QStringList names;
    for (QDomElement d = root.firstChildElement("RunParameterGroup").firstChildElement("RunParameterDefinition");
         !d.isNull(); d = d.nextSiblingElement("RunParameterDefinition")) {
        // Counts just the definitions whose attribute value is 1. The name falls back on the Name
        // attribute and serves the failure message alone, as the check compares the number of
        // names.
        if (d.attribute("RunParameterAttributes") == "1")
            names << d.attribute("RunParameterName", d.attribute("Name"));
    }
    EXPECT_EQ(names.size(), 14) << names.join(',').toStdString();
    // Adding a parameter under an ID the manager already has answers ColumnExists. That makes the
    // call a probe: it proves that the ID of each enum value is registered, and the name "again"
    // is never taken up.
    for (int i = 0; i < Controller::RunParameterCount; ++i)
        EXPECT_EQ(Parameters()->AddRunParameter(mController->GetRunParameterID(Controller::RunParameter(i)),
                                                QStringLiteral("again"), ZData::DataParameter::Attribute::SavedAsValue),
                  ZDataParameterManager::ColumnExists)
            << i;

    // Settings 1, 2, 3: continuous, manual, continuous at 5 Hz; the first is current.
    const ZData::RecordingMode::Enum modes[] = {ZData::RecordingMode::Continuous, ZData::RecordingMode::Manual,
                                                ZData::RecordingMode::Continuous};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The settings are numbered from 1 while the controller's index starts at 0, so index 0
        // answers ID 1 and index 2 answers ID 3.
        EXPECT_EQ(mController->GetExperimentSettingsID(i), unsigned(i + 1));
        ExperimentControls::IExperimentSettings *settings = Control()->GetSettings(i + 1);
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->GetRecordingMode(), modes[i]);
        EXPECT_TRUE(settings->GetCommonSamplingRate() == SamplingRate(5.0, ZData::UnitType::Hertz));
    }
    // Asserted before the ID is read, because having no current settings would otherwise crash the
    // test instead of failing it.
    ASSERT_NE(Control()->GetCurrentSettings(), nullptr);
    EXPECT_EQ(Control()->GetCurrentSettings()->GetID(), 1u);

    // Known concentrations 0.2 ... 0.8 in rows 1 to 4 of set 10000; one empty unknown. A
    // user-entered column's independent value is its row index.
    ZData::IDataSource *known = Repository()->GetDataSource(mController->GetKnownConcentrationID());
    ZData::IDataSource *unknown = Repository()->GetDataSource(mController->GetUnknownConcentrationID());
    ASSERT_NE(known, nullptr);
    ASSERT_NE(unknown, nullptr);
    // Both concentration measurements must be set up alike, since the tables show them side by
    // side under one name and one unit.
    for (ZData::IDataSource *source : {known, unknown}) {
        EXPECT_EQ(source->GetLongName(), QStringLiteral("Concentration"));
        EXPECT_EQ(source->GetShortName(), QStringLiteral("Concentration"));
        EXPECT_EQ(source->GetSymbolName(), QStringLiteral("C"));
        EXPECT_EQ(source->GetDefaultUnitString(), QStringLiteral("mol/L"));
        EXPECT_EQ(int(source->GetGenericMeasurementType()), 86);
        // Three decimals are expected, so 0.5 is shown as 0.500. The trailing zeros matter: a
        // formatter that drops them would give 0.5.
        ZNumberFormatter formatter = source->GetNumberFormatter();
        EXPECT_EQ(formatter.FormatString(0.5), QStringLiteral("0.500"));
    }
    auto *knownMeasurement = dynamic_cast<ZData::IDataMeasurement *>(known);
    // The set is looked up by its group number and not by an ID the controller holds, which proves
    // that the number 10000 was really given to it.
    ZData::IDataInfo *knownSet = knownMeasurement->GetDataInfo(RunGroup, 10000);
    ASSERT_NE(knownSet, nullptr);
    const auto knownRows = Rows(knownMeasurement, knownSet->GetDataSetID());
    // Asserted before the loop, which indexes four rows without checking.
    ASSERT_EQ(knownRows.size(), 4);
    const double concentrations[] = {0.2, 0.4, 0.6, 0.8};
    for (int i = 0; i < 4; ++i) {
        // The independent value counts rows from 0, so the four standards read 0, 1, 2 and 3.
        EXPECT_EQ(knownRows[i].first, double(i));
        // Exact comparison is right here: the values should be stored as the same doubles, with no
        // arithmetic that could round them.
        EXPECT_EQ(knownRows[i].second.GetNumber(), concentrations[i]);
    }
    // For the known concentrations index 0 stands for the first group, so token 0 names set 10000.
    // The unknowns treat 0 differently, as shown below.
    EXPECT_EQ(mController->GetKnownConcentrationDataToken(0).GetDataSetID(), knownSet->GetDataSetID());
    auto *unknownMeasurement = dynamic_cast<ZData::IDataMeasurement *>(unknown);
    ZData::IDataInfo *unknownSet = unknownMeasurement->GetDataInfo(RunGroup, 10000);
    ASSERT_NE(unknownSet, nullptr);
    const auto unknownRows = Rows(unknownMeasurement, unknownSet->GetDataSetID());
    // A new group holds one row without a value. The row exists, so it counts as one unknown
    // although nothing has been typed into it.
    ASSERT_EQ(unknownRows.size(), 1);
    EXPECT_TRUE(unknownRows[0].second.IsEmpty());
    EXPECT_EQ(mController->GetUnknownConcentrationCount(10000), 1u);
    // Group 0 of the unknowns is looked up as set 0, which set-up never makes.
    EXPECT_TRUE(mController->GetUnknownConcentrationDataToken(0).GetDataSetID().IsNull());
    // Asked by its real number, the unknowns' set is found. Callers have to pass 10000 here and
    // not 0.
    EXPECT_EQ(mController->GetUnknownConcentrationDataToken(10000).GetDataSetID(), unknownSet->GetDataSetID());
}

// "RefSpectra" holds each element's lines in table order, each divided by its table's maximum,
// as numpy divides the raw tables; no radon.
TEST_F(SpectrometerControllerTest, ReferenceSpectraEqualTheRawTablesNormalised) {
    mController->InitializeExperiment();
    // The script divides each intensity by its table's largest. It prints every number as the text
    // of repr, which reads back as the identical double, so the comparisons below can be exact.
    const QJsonDocument expected = RunPythonJson(QStringLiteral(R"PY(
import json, numpy as np
raw = {
 1: ("H", "656.279 500000, 486.135 180000, 434.0472 90000, 388.9064 70000, 410.1734 70000, 383.5397 30000, 397.0075 30000, 379.7909 17000"),
 2: ("He", "388.8648 500, 587.5621 500, 447.14802 200, 706.519 200, 501.56783 100, 667.8151 100, 257.76 50, 402.61914 50, 728.1349 50, 301.37 40, 471.31457 30, 706.571 30"),
 3: ("Ar", "912.2967 35000, 811.5311 35000, 965.7786 25000, 801.4786 25000, 763.5106 25000, 842.4648 20000, 810.3693 20000, 800.6157 20000, 794.8176 20000, 750.3869 20000, 922.4499 15000, 852.1442 15000, 840.821 15000, 772.3761 15000, 751.4652 15000, 826.4522 10000, 772.4207 10000, 738.398 10000, 706.7218 10000, 696.5431 10000, 978.4503 4500, 866.7944 4500, 727.2936 2000"),
 4: ("Xe", "823.16336 10000, 828.01162 7000, 881.94106 5000, 992.3198 3000, 834.68217 2000, 840.91894 2000, 979.9697 2000, 895.22509 1000, 820.6336 700, 473.41518 600, 480.7019 500, 491.6507 500, 492.3152 500, 631.8062 500, 711.9598 500, 764.2024 500, 796.7342 500, 826.652 500, 916.2652 500"),
 6: ("Hg", "435.8335 12000, 404.6565 12000, 365.0158 9000, 546.075 6000, 265.369 6000, 313.1844 4000, 312.5674 4000, 237.8324 4000, 365.4842 3000, 313.1555 3000, 296.7283 3000, 366.3284 2000, 253.4772 2000, 265.2039 1600, 302.1504 1200, 708.1901 1000, 690.746 1000, 576.961 1000, 407.7837 1000, 579.067 900, 709.186 800, 289.3601 800, 334.1484 700, 671.634 600, 567.581 600, 366.2887 500"),
 7: ("Na", "588.9950954 80000, 589.5924237 40000, 313.5483 2500, 314.9283 2000, 316.3736 2000, 312.4415 1700, 313.7861 1700, 318.979 1700, 328.5602 1700, 330.1349 1700, 321.219 1600, 325.7964 1500, 330.4957 1500, 353.3052 1500, 292.0945 1300, 298.4186 1300, 298.4186 1300, 291.985 1200, 295.1235 1200, 363.1272 1200"),
 8: ("Ne", "478.89258 10000, 482.7338 10000, 488.4917 10000, 495.70335 10000, 534.10938 10000, 540.05616 20000, 585.24878 20000, 588.1895 10000, 602.99968 10000, 607.43376 10000, 614.30627 10000, 616.35937 10000, 621.72812 10000, 626.64952 10000, 633.44276 10000, 638.29914 10000, 640.2248 20000, 650.65277 15000, 659.89528 10000, 692.94672 100000, 702.405 34000, 703.24128 85000, 705.91079 10000, 717.3938 77000, 724.51665 77000, 743.88981 60000, 748.88712 32000, 753.57739 28000, 754.40439 13000, 813.64061 17000, 830.03248 29000, 837.7607 76000, 841.84265 26000, 849.53591 69000, 859.12583 41000, 863.46472 35000, 865.43828 64000, 867.94936 13000, 868.19216 15000, 877.16575 10000, 878.06223 57000, 878.37539 43000, 885.38669 27000, 886.57562 15000, 914.8672 12000"),
 9: ("N", "64.4635 200, 64.4837 600, 64.5179 1000, 69.27 80, 77.5967 200, 91.5613 50, 91.5963 50, 91.6019 60, 91.6708 200, 108.3994 25, 108.458 60, 108.555 15, 108.571 100, 113.4165 90, 113.4415 90, 119.955 1000, 120.0223 700, 120.071 300, 124.3179 250, 141.194 90, 149.2625 250, 149.282 120, 149.4675 150, 174.2729 200, 174.5252 150, 395.585 20, 399.5 50, 404.131 30, 424.178 20, 444.703 30, 460.148 30, 460.716 20, 462.139 20, 463.054 40, 464.308 30, 480.329 20, 496.398 80, 499.436 20, 500.148 30, 500.515 40, 500.732 30, 501.062 20, 504.51 30, 566.663 30, 567.602 30, 567.956 40, 568.621 20, 571.077 20, 575.25 150, 593.178 30, 594.165 30, 648.205 40, 648.27 90, 661.056 40, 742.364 150, 744.229 200, 746.831 200, 818.487 90, 818.802 90, 821.634 140, 822.314 90, 824.239 90, 843.874 30, 856.774 120, 859.4 140, 862.924 150, 865.589 120, 868.028 150, 868.34 150, 868.615 120, 870.325 120, 871.17 140, 871.883 120, 938.68 120, 939.279 140, 1011.248 80, 1011.464 90, 1218.682 90, 1246.962 200, 1342.961 120, 1358.133 200"),
}
out = {}
for t, (name, text) in raw.items():
    pairs = np.array([[float(v) for v in p.split()] for p in text.split(", ")])
    rel = pairs[:, 1] / pairs[:, 1].max()
    out[str(t)] = {"name": name, "x": [repr(float(v)) for v in pairs[:, 0]], "y": [repr(float(v)) for v in rel]}
print(json.dumps(out))
)PY"));
    const QJsonObject tables = expected.object();
    // Also stops the test when the script failed, since an empty document has no tables.
    ASSERT_EQ(tables.size(), 8);
    const QMap<int, ExperimentUID> spectra = mController->GetReferenceSpectra();
    // QMap keeps its keys sorted, so the list can be compared directly. Type 5 has no spectrum,
    // and its gap must not shift the numbers after it.
    EXPECT_EQ(spectra.keys(), (QList<int>{1, 2, 3, 4, 6, 7, 8, 9}));
    // Type 5 lies inside the range and 0 lies below it. Both must answer an empty token instead of
    // a neighbour's spectrum.
    EXPECT_TRUE(mController->GetReferenceSpectrumDataToken(5).GetDataSourceID().IsNull());
    EXPECT_TRUE(mController->GetReferenceSpectrumDataToken(0).GetDataSourceID().IsNull());
    // The cast checks the kind of the source as well as its presence, because the sets are read
    // through the measurement's interface.
    auto *source = dynamic_cast<ZData::IConfigurableMeasurement *>(
        Repository()->GetDataSource(mController->GetReferenceSpectraSourceID()));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetLongName(), QStringLiteral("RefSpectra"));
    QMap<int, int> counts;
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        // JSON object keys are texts, so the element number has to be converted before it can be
        // looked up in the spectra map.
        const int type = it.key().toInt();
        SCOPED_TRACE(type);
        const QJsonObject table = it.value().toObject();
        ASSERT_TRUE(spectra.contains(type));
        ZData::IDataInfo *info = source->GetDataInfo(spectra[type]);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->GetName(), table["name"].toString());
        // The set's data group number is the element's number in the table, which ties a set to
        // its element without relying on the name.
        EXPECT_EQ(info->GetDataGroupNumber(), unsigned(type));
        EXPECT_EQ(mController->GetReferenceSpectrumDataToken(type).GetDataSetID(), spectra[type]);
        const auto rows = Rows(source, spectra[type]);
        const QJsonArray xs = table["x"].toArray(), ys = table["y"].toArray();
        // Both arrays are indexed with the same i below, so their sizes must agree first.
        ASSERT_EQ(rows.size(), xs.size());
        counts[type] = rows.size();
        for (int i = 0; i < rows.size(); ++i) {
            // Rows are compared by position. A set sorted by wavelength or by intensity would fail
            // here even if it held the same lines.
            EXPECT_EQ(rows[i].first, xs[i].toString().toDouble()) << i;
            EXPECT_EQ(rows[i].second.GetNumber(), ys[i].toString().toDouble()) << i;
        }
    }
    // The counts are written out, so the test would also notice a line lost from the script's own
    // tables.
    EXPECT_EQ(counts, (QMap<int, int>{{1, 8}, {2, 12}, {3, 23}, {4, 19}, {6, 26}, {7, 20}, {8, 45}, {9, 81}}));
    const auto sodium = Rows(source, spectra[7]);
    // The sodium table lists this wavelength twice in a row. Both lines must be kept, at positions
    // 15 and 16, which fails if equal x values are merged into one row.
    EXPECT_EQ(sodium[15].first, 298.4186);
    EXPECT_EQ(sodium[16].first, 298.4186);
    const auto hydrogen = Rows(source, spectra[1]);
    // The strongest hydrogen line divides to 500000 / 500000 = 1.0 and the weakest to 17000 /
    // 500000 = 0.034.
    EXPECT_EQ(hydrogen.first().second.GetNumber(), 1.0);
    EXPECT_EQ(hydrogen.last().second.GetNumber(), 0.034);
}

// The known concentrations' unit is followed by the unknowns and every concentration
// calculation; a later group's data marks the experiment changed.
TEST_F(SpectrometerControllerTest, ConcentrationUnitsAndGroups) {
    mController->InitializeExperiment();
    // A plain column is enough to play the calculation: the controller finds calculations by the
    // IDs in its solution run records, so the column only has to be entered there.
    ZData::IUserEnteredDataMeasurement *calculation =
        Repository()->AddUserEnteredData(QStringLiteral("Calc"), ZData::DataType::Number, false);
    ASSERT_NE(calculation, nullptr);
    // Starts from the old unit, so that the change to mg/L below can be seen.
    calculation->SetCustomUnit(QStringLiteral("mol/L"), false);
    // Indexing the map creates the record of solution run 3. Its entries map a time run's number,
    // here 9, to the measurement of its calculation. Neither run has to exist for the unit to be
    // passed on.
    mController->SolutionRunInfoMap()[3].mEntries.insert(9, calculation->GetDataSourceID());
    ZData::IDataSource *known = Repository()->GetDataSource(mController->GetKnownConcentrationID());
    // The unit is set on the measurement and not through the controller, so the controller has to
    // notice the change by itself and pass it on to the other columns.
    known->SetCustomUnit(QStringLiteral("mg/L"), false);
    EXPECT_EQ(Repository()->GetDataSource(mController->GetUnknownConcentrationID())->GetDefaultUnitString(),
              QStringLiteral("mg/L"));
    EXPECT_EQ(calculation->GetDefaultUnitString(), QStringLiteral("mg/L"));
    EXPECT_TRUE(mController->IsExperimentChanged());
    EXPECT_EQ(mController->GetConcentrationUnitText(false), QStringLiteral("mg/L"));

    // A solution run's own group: known and unknown sets numbered run + 10000, written to the run.
    mController->ClearExperimentChanged();
    // The group's number comes from the run's: run 1 would get group 10001. The first group has
    // 10000, so a run's own group never takes its number.
    const unsigned run = NewRun();
    ASSERT_TRUE(mController->CreateConcentrationSets(run));
    int group = 0;
    // The number is read back from the run's parameters, which is how later code finds the group
    // that belongs to a solution run.
    ASSERT_TRUE(mController->GetRunConcentrationGroup(run, group));
    EXPECT_EQ(group, int(run + 10000));
    const ZDataToken knownToken = mController->GetKnownConcentrationDataToken(unsigned(group));
    ASSERT_FALSE(knownToken.GetDataSetID().IsNull());
    // A run's group starts as the first group did, with one empty unknown.
    EXPECT_EQ(mController->GetUnknownConcentrationCount(unsigned(group)), 1u);
    // Cleared once more, so that the flag checked below can come from the edit alone and not from
    // making the sets.
    mController->ClearExperimentChanged();
    ZData::IDataEdit *edit = Measurement(mController->GetKnownConcentrationID())->GetDataEdit(knownToken.GetDataSetID());
    ASSERT_NE(edit, nullptr);
    // The value goes in through the set's own edit interface, bypassing the controller. The flag
    // then shows that the controller also watches sets made after the experiment was set up.
    edit->SetDataAtIndex(0, ZDataValue(1.0), ZDataValue(0.25));
    EXPECT_TRUE(mController->IsExperimentChanged());

    // Unknown rows grow to the count asked for; a smaller count changes nothing.
    const ExperimentUID unknownSet = mController->GetUnknownConcentrationDataToken(unsigned(group)).GetDataSetID();
    // The return value is the number of rows after the call: one row grows to 4, and asking for 2
    // still answers 4, so values already typed are not cut off.
    EXPECT_EQ(mController->EnsureUnknownConcentrationRows(unknownSet, 4), 4u);
    EXPECT_EQ(mController->EnsureUnknownConcentrationRows(unknownSet, 2), 4u);
    const auto rows = Rows(Measurement(mController->GetUnknownConcentrationID()), unknownSet);
    ASSERT_EQ(rows.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(rows[i].second.IsEmpty()) << i;
    // No such set exists. The answer 0 tells the caller that nothing could be added.
    EXPECT_EQ(mController->EnsureUnknownConcentrationRows(ExperimentUID(0x7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 4), 0u);
}

// Each helper operation on a run that has its values, on run 0, on a run that does not exist
// and with the parameter IDs an older document lacks: failures answer false and write nothing.
TEST_F(SpectrometerControllerTest, ParameterHelperRefusesBadRuns) {
    mController->InitializeExperiment();
    const unsigned run = NewRun();
    // Every parameter that the operations below read gets a value, so a false answer on this run
    // cannot come from a value that was never written.
    Write(run, Controller::SpecMeasType, 6);
    // Run type 2 marks a solution run. SetGraphAxisScales stores ranges for such runs alone, so
    // without it the good run would be refused as well.
    Write(run, Controller::SpecRunType, 2);
    Write(run, Controller::Wavelength, 540.5);
    // The wavelength is kept both as a number and as the text the user sees, in two parameters,
    // and separate operations read them.
    Write(run, Controller::WavelengthStr, QStringLiteral("540.5"));
    Write(run, Controller::IntegrationTime, 5000);
    Write(run, Controller::NumScansAvg, 3);
    Write(run, Controller::SmoothAmt, 2);
    Write(run, Controller::SGSmoothing, 7);
    Write(run, Controller::SGSmoothLock, 1);
    Write(run, Controller::Bandwidth, 4.5);
    Write(run, Controller::ConcRunNum, 12);
    Write(run, Controller::ConcGroupNum, 10012);
    Controller older;  // no run parameters: every ID null
    // Far above the number of runs made here, so the manager has no parameter set under it.
    const unsigned missing = 9999;

    using Op = std::function<bool(Controller &, unsigned)>;
    const auto type6 = SpectrometerTypes::TimeAbsorbanceMeasurement;
    // Pairs an operation with its name. Passing the controller and the run as arguments lets the
    // same operation run against both controllers and all the runs.
    struct Case {
        const char *name;
        Op op;
    };
    // Type 6 and run type 2 match what was written to the run above. The outputs are locals of
    // each lambda, as this table is interested in the returned answer alone.
    const Case cases[] = {
        {"GetRunGroupID", [&](Controller &c, unsigned r) { ExperimentUID g; return c.GetRunGroupID(r, type6, 2, g); }},
        {"GetRunName", [&](Controller &c, unsigned r) { QString n; return c.GetRunName(r, type6, 2, n); }},
        {"GetRunTypes", [](Controller &c, unsigned r) { SpectrometerTypes::MeasurementType t; int k; return c.GetRunTypes(r, t, k); }},
        {"GetRunWavelengthText", [](Controller &c, unsigned r) { QString t; return c.GetRunWavelengthText(r, t); }},
        {"GetRunWavelength", [](Controller &c, unsigned r) { double w; return c.GetRunWavelength(r, w); }},
        {"GetRunSGSmoothing", [](Controller &c, unsigned r) { int v; return c.GetRunSGSmoothing(r, v); }},
        {"GetRunBandwidth", [](Controller &c, unsigned r) { double b; return c.GetRunBandwidth(r, b); }},
        {"GetRunSpectrumSettings", [](Controller &c, unsigned r) { double w; int a, b, d, e; return c.GetRunSpectrumSettings(r, w, a, b, d, e); }},
        {"HasRunWavelength", [](Controller &c, unsigned r) { return c.HasRunWavelength(r); }},
        {"IsRunOnTab", [](Controller &c, unsigned r) { return c.IsRunOnTab(r, 0); }},
        {"GetRunConcentrationRun", [](Controller &c, unsigned r) { int a, b; return c.GetRunConcentrationRun(r, a, b); }},
        {"GetRunConcentrationGroup", [](Controller &c, unsigned r) { int g; return c.GetRunConcentrationGroup(r, g); }},
        {"SetRunWavelengthText", [](Controller &c, unsigned r) { return c.SetRunWavelengthText(r, QStringLiteral("541")); }},
        {"SetRunWavelength", [](Controller &c, unsigned r) { return c.SetRunWavelength(r, 541.0); }},
        {"SetRunBandwidth", [](Controller &c, unsigned r) { return c.SetRunBandwidth(r, 5.0); }},
        {"SetGraphAxisScales", [](Controller &c, unsigned r) { return c.SetGraphAxisScales(r, ExperimentUID(0x9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 0, 1, 0, 1); }},
    };
    // Taken before the refused writes, to be compared after them: a setter that made a parameter
    // set for an unknown run would raise this count.
    const int parameterCount = Parameters()->GetNumberOfParameterSets();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Run 0 means no run at all, which is a different case from a run number that was never
        // handed out.
        EXPECT_FALSE(c.op(*mController, 0));
        EXPECT_FALSE(c.op(*mController, missing));
        // The run is good here, but the second controller has no parameter IDs, so the operation
        // has to fail on the ID and not on the run.
        EXPECT_FALSE(c.op(older, run));
        // The good call comes last. It proves that the three refusals were caused by the run or
        // the IDs and not by an operation that fails whatever it is given.
        EXPECT_TRUE(c.op(*mController, run));
    }
    EXPECT_EQ(Parameters()->GetNumberOfParameterSets(), parameterCount);  // no run was made by a write

    // The outputs of failed reads.
    int value = 0, type = 5;
    // The lock is an exception to the table above: the call answers true even for a run that does
    // not exist and reports -1. Callers have to look at the value, not at the answer.
    EXPECT_TRUE(mController->GetRunSGSmoothLock(missing, value));
    EXPECT_EQ(value, -1);
    EXPECT_TRUE(older.GetRunSGSmoothLock(run, value));
    EXPECT_EQ(value, -1);
    // The second output had been set to 5, so the 0 shows that a failed call overwrites it.
    EXPECT_FALSE(mController->GetRunConcentrationRun(missing, value, type));
    EXPECT_EQ(type, 0);
    double wavelength = 0.0, rate = 2.0, bandwidth = 0.0;
    EXPECT_FALSE(older.GetRunWavelength(run, wavelength));
    // A failed read leaves -1 and not the caller's old value, so code that ignores the answer
    // still gets no usable wavelength.
    EXPECT_EQ(wavelength, -1.0);
    // This call also answers true for a run that does not exist. The sample rate keeps the 2.0 the
    // caller put in, while the bandwidth is set to -1.
    EXPECT_TRUE(mController->GetRunSampleRateAndBandwidth(missing, rate, bandwidth));
    EXPECT_EQ(rate, 2.0);
    EXPECT_EQ(bandwidth, -1.0);
    int integration = 0, scans = 0, smoothing = 0, sg = 0;
    EXPECT_FALSE(older.GetRunSpectrumSettings(run, wavelength, integration, scans, smoothing, sg));
    EXPECT_EQ(integration, -1);
    EXPECT_EQ(scans, -1);
    // A foreign text where a number belongs reads as no number.
    Write(run, Controller::SGSmoothing, QStringLiteral("seven"));
    // The text "seven" was stored where a number belongs. The read must fail and give -1, instead
    // of the 0 that a plain text conversion would yield.
    EXPECT_FALSE(mController->GetRunSGSmoothing(run, value));
    EXPECT_EQ(value, -1);
    // No spectrometer adopted: nothing to apply the integration time to.
    EXPECT_FALSE(mController->ApplyRunIntegrationTime(run));
    EXPECT_FALSE(mController->AutoSetIntegrationTime(nullptr, false));
}

// Wavelengths announce whether they are new or changed; what is no number is refused; the
// spectrum settings come back in milliseconds; the smoothing locks take two indexes only.
TEST_F(SpectrometerControllerTest, ParameterHelperValues) {
    mController->InitializeExperiment();
    const unsigned run = NewRun();
    // The spies are attached before the first write, as they record just the signals sent after
    // they were made.
    QSignalSpy defined(mController.get(), &Controller::SignalSolutionRunWavelengthDefined);
    QSignalSpy modified(mController.get(), &Controller::SignalSolutionRunWavelengthModified);
    for (double bad : {NaN, Inf, -Inf}) {
        // These values would pass a plain sign or range test: NaN makes every ordering comparison
        // false and infinity is larger than any lower limit. They have to be refused explicitly.
        EXPECT_FALSE(mController->SetRunWavelength(run, bad));
        EXPECT_FALSE(mController->SetRunBandwidth(run, bad));
    }
    // The refusals must also leave nothing behind, or the first good write below would be
    // announced as a change instead of as a new wavelength.
    EXPECT_FALSE(mController->HasRunWavelength(run));
    EXPECT_FALSE(mController->SetRunWavelength(run + 1, 500.0));  // a failed write tells no one
    // The sum covers both signals for all the refused writes above.
    EXPECT_EQ(defined.count() + modified.count(), 0);
    EXPECT_FALSE(mController->IsExperimentChanged());
    // The first value given to a run is announced as defined and the next one as modified, so
    // listeners can tell a new wavelength from a changed one. Two writes therefore give one signal
    // of each kind.
    EXPECT_TRUE(mController->SetRunWavelength(run, 500.0));
    EXPECT_TRUE(mController->SetRunWavelength(run, 510.0));
    ASSERT_EQ(defined.count(), 1);
    ASSERT_EQ(modified.count(), 1);
    EXPECT_EQ(defined[0][0].toUInt(), run);
    EXPECT_EQ(modified[0][0].toUInt(), run);
    EXPECT_TRUE(mController->IsExperimentChanged());
    // Cleared so that the bandwidth write can be judged alone: unlike a wavelength, it leaves the
    // experiment unmarked.
    mController->ClearExperimentChanged();
    EXPECT_TRUE(mController->SetRunBandwidth(run, 3.5));
    EXPECT_FALSE(mController->IsExperimentChanged());
    QString text;
    // Writing an empty text succeeds and marks the experiment, but reading it back fails. A caller
    // therefore uses the answer of the read to tell whether the run has a wavelength text.
    EXPECT_TRUE(mController->SetRunWavelengthText(run, QString()));
    EXPECT_FALSE(mController->GetRunWavelengthText(run, text));  // an empty text is no wavelength text
    EXPECT_TRUE(mController->IsExperimentChanged());

    struct Integration {
        int stored, milliseconds;
    };
    // The stored microseconds are divided by 1000 as whole numbers, which cuts towards zero: 999
    // gives 0, -1500 gives -1 and 125000 gives 125.
    for (const Integration &c : {Integration{999, 0}, Integration{-1500, -1}, Integration{125000, 125}}) {
        Write(run, Controller::IntegrationTime, c.stored);
        double wavelength = 0;
        int ms = 0, scans = 0, smoothing = 0, sg = 0;
        EXPECT_TRUE(mController->GetRunSpectrumSettings(run, wavelength, ms, scans, smoothing, sg));
        EXPECT_EQ(ms, c.milliseconds) << c.stored;
        EXPECT_EQ(wavelength, 510.0);
        // No number of scans was written for this run. The call still succeeds and reports the
        // value it lacks as -1.
        EXPECT_EQ(scans, -1);
    }

    int lock = 0;
    EXPECT_TRUE(mController->GetRunSGSmoothLock(run, lock));
    // A lock never written reads as -1, which differs from both locked and unlocked.
    EXPECT_EQ(lock, -1);
    // Indexes 0 and 1 exist. Others are refused when setting and read as unlocked, so a bad index
    // cannot touch a lock that exists.
    EXPECT_TRUE(mController->SetSmoothingLock(1, true));
    EXPECT_FALSE(mController->SetSmoothingLock(2, true));
    EXPECT_FALSE(mController->SetSmoothingLock(-1, true));
    // Locking index 1 must leave index 0 alone, since the two locks are separate.
    EXPECT_FALSE(mController->IsSmoothingLocked(0));
    EXPECT_TRUE(mController->IsSmoothingLocked(1));
    EXPECT_FALSE(mController->IsSmoothingLocked(2));

    // Spectrum settings by kind: 2 to 6 write their parameter, other kinds nothing.
    for (int kind = 1; kind <= 7; ++kind)
        mController->SetRunSpectrumSetting(kind, 40 + kind, run);
    int value = 0;
    EXPECT_TRUE(mController->GetRunSGSmoothLock(run, value));
    // The value written was 40 plus the kind, so each number read back tells which kind wrote it:
    // 46 in the lock is kind 6 and 45 in the SG smoothing is kind 5. A write by kind 1 or 7 would
    // show as 41 or 47.
    EXPECT_EQ(value, 46);
    EXPECT_TRUE(mController->GetRunSGSmoothing(run, value));
    EXPECT_EQ(value, 45);
    double wavelength = 0;
    int ms = 0, scans = 0, smoothing = 0, sg = 0;
    mController->GetRunSpectrumSettings(run, wavelength, ms, scans, smoothing, sg);
    // Kind 2 stored 42 in the integration time, and 42 / 1000 is cut to 0 when it is returned in
    // milliseconds.
    EXPECT_EQ(ms, 0);  // 42 us
    EXPECT_EQ(scans, 43);
    EXPECT_EQ(smoothing, 44);
    // The bandwidth is written for kind 8 and an existing run. Here the kind is wrong, and on the
    // next line the run is 0, so the 3.5 from above has to survive both calls.
    mController->SetRunBandwidthSetting(7, run, 9.0);
    mController->SetRunBandwidthSetting(8, 0, 9.0);
    double bandwidth = 0;
    mController->GetRunBandwidth(run, bandwidth);
    EXPECT_EQ(bandwidth, 3.5);
    mController->SetRunBandwidthSetting(8, run, 9.0);
    mController->GetRunBandwidth(run, bandwidth);
    EXPECT_EQ(bandwidth, 9.0);
    // Not recording: a tool's change during a recording has no run to go to.
    mController->UpdateRecordingRunSetting(3, 99);
    // The scans still read 43, so the tool's value of 99 was not written to the run used last.
    mController->GetRunSpectrumSettings(run, wavelength, ms, scans, smoothing, sg);
    EXPECT_EQ(scans, 43);
    // The 77 shows that the output is left alone when nothing is being recorded, unlike the reads
    // above that set -1.
    unsigned recording = 77;
    EXPECT_FALSE(mController->GetRecordingRun(recording));
    EXPECT_EQ(recording, 77u);
}

// The sample period shown as a whole count per unit, against Python's model of the table over
// random periods from 1e-300 to 1e12 and the values that are no period at all.
TEST_F(SpectrometerControllerTest, SamplePeriodDisplayMatchesTheTable) {
    // The model gives a frequency below one second and otherwise whole seconds, minutes or hours,
    // cutting fractions off: 59.9 is 59 s, 60 is 1 min and 3600 is 1 h. What is not a positive
    // finite number gives 0 Hz. The count stops at the largest int: 5e-10 s gives 2000000000,
    // while 4e-10 s would give 2500000000 and is held at 2147483647. The fixed seed keeps the
    // random periods the same in each run.
    const QJsonDocument expected = RunPythonJson(QStringLiteral(R"PY(
import json, math, random
random.seed(61)
def model(x):
    if not (math.isfinite(x) and x > 0):
        return 0, 0x1F00
    if x < 1: c, u = 1 / x, 0x1F00
    elif x < 60: c, u = x, 0x100
    elif x < 3600: c, u = x / 60, 0x103
    else: c, u = x / 3600, 0x104
    return min(math.trunc(c), 2**31 - 1), u
xs = [0.25, 59.9, 60.0, 7200.0, 1.0, 3600.0, 0.0, -1.0, -0.0, 5e-10, 4e-10, 1e-300, 1e12,
      float('nan'), float('inf'), float('-inf')]
xs += [10 ** random.uniform(-300, 12) for _ in range(10000)]
print(json.dumps([[repr(x), *model(x)] for x in xs]))
)PY"));
    const QJsonArray rows = expected.array();
    // The 16 chosen values and the 10000 random ones. An empty result of a failed script stops the
    // test here.
    ASSERT_EQ(rows.size(), 10016);
    ZHWResourceInfo *units = ZHWResourceInfo::Instance();
    // The loop below takes its expected unit from this same look-up, so an empty or wrong name
    // would match itself there. These checks pin the names down first.
    EXPECT_EQ(units->GetLocalizedUnitName(ZData::UnitType::Enum(0x100)), QStringLiteral("s"));
    EXPECT_EQ(units->GetLocalizedUnitName(ZData::UnitType::Enum(0x1F00)), QStringLiteral("Hz"));
    EXPECT_EQ(units->GetLocalizedUnitName(ZData::UnitType::Enum(0x508)), QStringLiteral("nm"));
    int mismatches = 0;
    for (const QJsonValue &row : rows) {
        const QJsonArray r = row.toArray();
        const QString text = r[0].toString();
        // The periods arrive as text, because JSON has no numbers for NaN and infinity. Those
        // three are matched by hand and the others read back as the exact double that Python
        // printed.
        const double period = text == "nan" ? NaN : text == "inf" ? Inf : text == "-inf" ? -Inf : text.toDouble();
        // No expected count is negative, so -7 would reveal a call that never writes its output.
        int count = -7;
        QString unit;
        mController->GetSamplePeriodDisplay(count, unit, period);
        const QString expectedUnit = units->GetLocalizedUnitName(ZData::UnitType::Enum(r[2].toInt()));
        if (count != r[1].toInt() || unit != expectedUnit) {
            // Every mismatch is counted, but just the first nine are printed, so a broken table
            // does not flood the log with thousands of lines.
            if (++mismatches < 10)
                ADD_FAILURE() << text.toStdString() << ": " << count << " " << unit.toStdString() << ", expected "
                              << r[1].toInt() << " " << expectedUnit.toStdString();
        }
    }
    EXPECT_EQ(mismatches, 0);
    int count = 0;
    QString unit;
    // Worked by hand: a quarter of a second is 1 / 0.25 = 4 per second, and 7200 s is 7200 / 3600
    // = 2 hours.
    mController->GetSamplePeriodDisplay(count, unit, 0.25);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(unit, QStringLiteral("Hz"));
    mController->GetSamplePeriodDisplay(count, unit, 7200);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(unit, QStringLiteral("h"));
}

// Run queries over 1,000 runs that Python draws: lists with and without the wavelength filter,
// first solution runs, the use of each solution run and the tab of each run equal Python's own
// filters of the same table.
TEST_F(SpectrometerControllerTest, RunQueriesEqualPythonsFilters) {
    mController->InitializeExperiment();
    // Python draws the runs and filters them itself, so the queries are checked against
    // independent code. About half the runs get a wavelength and some lack their measurement type
    // or solution run, which tests how the queries treat absent values. The seed is fixed, so the
    // table is always the same.
    const QJsonDocument expected = RunPythonJson(QStringLiteral(R"PY(
import json, random
random.seed(1061)
runs = []
for n in range(1, 1001):
    r = {"run": n, "runType": random.randrange(4), "measType": random.randrange(10)}
    if random.random() < 0.5: r["wavelength"] = round(random.uniform(350, 1000), 3)
    if random.random() < 0.6: r["soln"] = random.randrange(1, 41)
    if random.random() < 0.05: del r["measType"]
    runs.append(r)
lists = {}
for t in range(10):
    for k in range(4):
        hits = [r["run"] for r in runs if r.get("measType") == t and r["runType"] == k]
        lists["%d,%d" % (t, k)] = [hits, [n for n in hits if any(r["run"] == n and "wavelength" in r for r in runs)]]
first = {}
for t in range(10):
    sol = [r for r in runs if r.get("measType") == t and r["runType"] == 2]
    first[str(t)] = [sol[0]["run"] if sol else None, next((r["run"] for r in sol if "wavelength" in r), None)]
usage = {}
for s in range(1, 42):
    linked = [r["runType"] for r in runs if r.get("soln") == s]
    usage[str(s)] = [3 in linked, 0 in linked]
tab_of = {1: 0, 2: 0, 6: 0, 7: 0, 3: 1, 8: 1, 4: 2, 9: 2}
tabs = [[r["run"] for r in runs if tab_of.get(r.get("measType")) == t] for t in range(4)]
print(json.dumps({"runs": runs, "lists": lists, "first": first, "usage": usage, "tabs": tabs}))
)PY"));
    const QJsonObject all = expected.object();
    const QJsonArray runs = all["runs"].toArray();
    ASSERT_EQ(runs.size(), 1000);
    for (const QJsonValue &value : runs) {
        const QJsonObject r = value.toObject();
        const unsigned run = NewRun();
        // The expected lists hold run numbers from 1 to 1000. They apply only if the program
        // numbers its runs the same way, so this is asserted before anything is written.
        ASSERT_EQ(run, unsigned(r["run"].toInt()));
        Write(run, Controller::SpecRunType, r["runType"].toInt());
        // A key that Python left out stays unwritten and is not stored as 0, since 0 is a valid
        // measurement type and would put the run into other lists.
        if (r.contains("measType"))
            Write(run, Controller::SpecMeasType, r["measType"].toInt());
        if (r.contains("wavelength"))
            Write(run, Controller::Wavelength, r["wavelength"].toDouble());
        if (r.contains("soln"))
            Write(run, Controller::SolnRunNum, unsigned(r["soln"].toInt()));
    }
    // Turns a JSON array into run numbers. An absent array becomes an empty list.
    const auto toList = [](const QJsonArray &a) {
        QList<unsigned> list;
        for (const QJsonValue &v : a)
            list << unsigned(v.toInt());
        return list;
    };
    const QJsonObject lists = all["lists"].toObject();
    for (auto it = lists.begin(); it != lists.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        // The keys have the form "type,run type", for example "6,2".
        const QStringList key = it.key().split(',');
        const auto type = SpectrometerTypes::MeasurementType(key[0].toInt());
        const int runType = key[1].toInt();
        for (bool filter : {false, true}) {
            // Element 0 of each entry holds all matching runs, element 1 those among them that
            // have a wavelength.
            const QList<unsigned> want = toList(it.value().toArray()[filter ? 1 : 0].toArray());
            QList<unsigned> got{4242};  // the wavelength filter appends, the plain list replaces
            QStringList names{QStringLiteral("kept")};
            // The answer tells whether the query itself found a run. With the filter on, the list
            // still contains the earlier 4242 when nothing was found, so its size cannot be used
            // for that.
            EXPECT_EQ(mController->GetRunList(type, runType, filter, got, names), !want.isEmpty());
            EXPECT_EQ(got, filter ? QList<unsigned>{4242} + want : want);
            // Unlike the run numbers, the names are appended in both modes. The entry that was
            // there stays in front and each name sits one place after the index of its run.
            ASSERT_EQ(names.size(), want.size() + 1);
            EXPECT_EQ(names[0], QStringLiteral("kept"));
            // Checks that the names stand in the same order as the run numbers, because callers
            // pair the two lists by position.
            for (int i = 0; i < want.size(); ++i)
                EXPECT_EQ(names[i + 1], ZDataParameterManager::GetRunName(want[i], QString()));
        }
    }
    const QJsonObject first = all["first"].toObject();
    for (auto it = first.begin(); it != first.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const auto type = SpectrometerTypes::MeasurementType(it.key().toInt());
        const QJsonArray want = it.value().toArray();
        // When no run matches, the output keeps the caller's value. The -5 makes that visible,
        // since no run has a negative number.
        int run = -5;
        EXPECT_EQ(mController->GetFirstSolutionRun(type, run), !want[0].isNull());
        EXPECT_EQ(run, want[0].isNull() ? -5 : want[0].toInt());
        // Set back to -5, so that a run found by the first query cannot pass for an answer of the
        // second.
        run = -5;
        EXPECT_EQ(mController->GetFirstSolutionRunWithWavelength(type, run), !want[1].isNull());
        EXPECT_EQ(run, want[1].isNull() ? -5 : want[1].toInt());
    }
    const QJsonObject usage = all["usage"].toObject();
    // The table asks about solution runs 1 to 41, while links are drawn from 1 to 40, so 41 is a
    // run that nothing uses and must answer false throughout.
    for (auto it = usage.begin(); it != usage.end(); ++it) {
        // Both start as true, so the call has to write false itself for a solution run without
        // such a link. Run type 3 counts as concentration use and run type 0 as time use.
        bool concentration = true, time = true;
        const bool any = mController->GetSolutionRunUsage(unsigned(it.key().toInt()), concentration, time);
        EXPECT_EQ(concentration, it.value().toArray()[0].toBool()) << it.key().toStdString();
        EXPECT_EQ(time, it.value().toArray()[1].toBool()) << it.key().toStdString();
        EXPECT_EQ(any, concentration || time);
    }
    const QJsonArray tabs = all["tabs"].toArray();
    // Tab 3 belongs to no measurement type, so its list must be empty. Runs of type 0 or 5, and
    // runs without a type, appear on none of the tabs.
    for (int tab = 0; tab < 4; ++tab) {
        QList<unsigned> on;
        for (unsigned run = 1; run <= 1000; ++run) {
            if (mController->IsRunOnTab(run, tab))
                on << run;
        }
        EXPECT_EQ(on, toList(tabs[tab].toArray())) << tab;
    }
}

// The token tables: measurement type to token, counterparts both ways, page and tab, token to
// type, run tokens and their fall-backs.
TEST_F(SpectrometerControllerTest, TokenTables) {
    mController->InitializeExperiment();
    // Before the spectrometer's measurements are adopted every table answers the empty token.
    EXPECT_TRUE(mController->GetMeasurementDataToken(SpectrometerTypes::AbsorbanceMeasurement, false).GetDataSourceID().IsNull());
    EXPECT_TRUE(mController->GetPageDataToken(1, 0, false).GetDataSourceID().IsNull());
    // From here on each table has real measurements to name, so an empty token below means that
    // the table has no entry.
    AdoptStandardMeasurements();
    const auto id = [&](SM which) { return mController->GetStandardMeasurementID(which); };
    // Compares tokens by their source alone, as these tables choose a measurement and not a run's
    // set.
    const auto idOf = [](const ZDataToken &token) { return token.GetDataSourceID(); };
    const ExperimentUID none;

    // The independent column depends on the type: this one is plotted over wavelength, and the
    // time absorbance type below over time.
    EXPECT_EQ(idOf(mController->GetIndependentDataToken(SpectrometerTypes::TimeIntensityMeasurement)),
              idOf(Repository()->GetWavelengthDataToken()));
    EXPECT_EQ(idOf(mController->GetIndependentDataToken(SpectrometerTypes::TimeAbsorbanceMeasurement)),
              idOf(Repository()->GetTimeDataToken()));

    // One measurement type with the source expected for the standards, for the unknowns and for a
    // run's token.
    struct TypeRow {
        int type;
        ExperimentUID known, unknown, run;
    };
    // The spectrum types 0 to 4 have no separate column for unknowns, so both answers agree. Types
    // 5 to 9 read wavelength columns that have one. Types 0, 3, 4 and 5 have no run token. The
    // rows 10 and -1 lie just outside the range and must answer empty tokens.
    const TypeRow types[] = {
        {0, id(SM::SpectrumIntensity), id(SM::SpectrumIntensity), none},
        {1, id(SM::SpectrumAbsorbance), id(SM::SpectrumAbsorbance), id(SM::SpectrumAbsorbance)},
        {2, id(SM::SpectrumTransmittance), id(SM::SpectrumTransmittance), id(SM::SpectrumTransmittance)},
        {3, id(SM::SpectrumIntensity), id(SM::SpectrumIntensity), none},
        {4, id(SM::SpectrumIntensity), id(SM::SpectrumIntensity), none},
        {5, id(SM::WavelengthIntensity), id(SM::UnknownIntensity), none},
        {6, id(SM::WavelengthAbsorbance), id(SM::UnknownAbsorbance), id(SM::WavelengthAbsorbance)},
        {7, id(SM::WavelengthTransmittance), id(SM::UnknownTransmittance), id(SM::WavelengthTransmittance)},
        {8, id(SM::WavelengthIntensity), id(SM::UnknownIntensity), id(SM::WavelengthIntensity)},
        {9, id(SM::WavelengthIntensity), id(SM::UnknownIntensity), id(SM::WavelengthIntensity)},
        {10, none, none, none},
        {-1, none, none, none}};
    for (const TypeRow &row : types) {
        SCOPED_TRACE(row.type);
        const auto type = SpectrometerTypes::MeasurementType(row.type);
        EXPECT_EQ(idOf(mController->GetMeasurementDataToken(type, false)), row.known);
        EXPECT_EQ(idOf(mController->GetMeasurementDataToken(type, true)), row.unknown);
        // Run 0 asks for no particular run, so the token names the measurement itself and a source
        // is expected where the type has one.
        EXPECT_EQ(idOf(mController->GetMeasurementRunDataToken(type, 0)), row.run);
    }

    // The relation selects the kind of partner: 0 pairs standards with unknowns, 1 pairs a
    // wavelength column with its spectrum, and 2 pairs absorbance with transmittance.
    struct Pair {
        int relation;
        SM a, b;
    };
    const Pair pairs[] = {{0, SM::WavelengthAbsorbance, SM::UnknownAbsorbance},
                          {0, SM::WavelengthTransmittance, SM::UnknownTransmittance},
                          {0, SM::WavelengthIntensity, SM::UnknownIntensity},
                          {1, SM::WavelengthAbsorbance, SM::SpectrumAbsorbance},
                          {1, SM::WavelengthTransmittance, SM::SpectrumTransmittance},
                          {1, SM::WavelengthIntensity, SM::SpectrumIntensity},
                          {2, SM::WavelengthAbsorbance, SM::WavelengthTransmittance},
                          {2, SM::UnknownAbsorbance, SM::UnknownTransmittance},
                          {2, SM::SpectrumAbsorbance, SM::SpectrumTransmittance}};
    for (const Pair &p : pairs) {
        SCOPED_TRACE(testing::Message() << p.relation << ": " << p.a << "-" << p.b);
        // Each pair is asked in both directions, because the look-up has to work from either
        // partner.
        EXPECT_EQ(idOf(mController->GetCounterpartDataToken(id(p.a), p.relation)), id(p.b));
        EXPECT_EQ(idOf(mController->GetCounterpartDataToken(id(p.b), p.relation)), id(p.a));
    }
    // Cases without a partner: the unknowns have no spectrum, a spectrum has no unknowns, relation
    // 3 does not exist, and neither a concentration nor a null ID is in the table. They must
    // answer an empty token and not the source they were given.
    EXPECT_TRUE(idOf(mController->GetCounterpartDataToken(id(SM::UnknownAbsorbance), 1)).IsNull());
    EXPECT_TRUE(idOf(mController->GetCounterpartDataToken(id(SM::SpectrumIntensity), 0)).IsNull());
    EXPECT_TRUE(idOf(mController->GetCounterpartDataToken(id(SM::WavelengthAbsorbance), 3)).IsNull());
    EXPECT_TRUE(idOf(mController->GetCounterpartDataToken(mController->GetKnownConcentrationID(), 0)).IsNull());
    EXPECT_TRUE(idOf(mController->GetCounterpartDataToken(none, 0)).IsNull());

    struct PageRow {
        int page, tab;
        ExperimentUID known, unknown;
    };
    // Page 0 ignores its tab, so even tab 7 answers the intensity. Page 1 takes spectra, and pages
    // 2 and 3 take wavelength columns. On those three pages tab 0 means absorbance, tabs 1 and 2
    // mean intensity and tab 3 means nothing.
    const PageRow pages[] = {
        {0, 0, id(SM::SpectrumIntensity), id(SM::SpectrumIntensity)},
        {0, 3, id(SM::SpectrumIntensity), id(SM::SpectrumIntensity)},
        {0, 7, id(SM::SpectrumIntensity), id(SM::SpectrumIntensity)},
        {1, 0, id(SM::SpectrumAbsorbance), id(SM::SpectrumAbsorbance)},
        {1, 1, id(SM::SpectrumIntensity), id(SM::SpectrumIntensity)},
        {1, 2, id(SM::SpectrumIntensity), id(SM::SpectrumIntensity)},
        {1, 3, none, none},
        {2, 0, id(SM::WavelengthAbsorbance), id(SM::UnknownAbsorbance)},
        {3, 1, id(SM::WavelengthIntensity), id(SM::UnknownIntensity)},
        {3, 2, id(SM::WavelengthIntensity), id(SM::UnknownIntensity)},
        {2, 3, none, none},
        {4, 0, none, none},
        {-1, 0, none, none}};
    for (const PageRow &row : pages) {
        SCOPED_TRACE(testing::Message() << row.page << "/" << row.tab);
        EXPECT_EQ(idOf(mController->GetPageDataToken(row.page, row.tab, false)), row.known);
        EXPECT_EQ(idOf(mController->GetPageDataToken(row.page, row.tab, true)), row.unknown);
    }

    // The source, the type its token gives alone, and the types it gives when tab 0, 1 or 2 is
    // selected.
    struct TokenRow {
        ExperimentUID source;
        int type, tab0, tab1, tab2;
    };
    // Intensity is recorded for several types, so its token alone cannot decide. The tab settles
    // it: a spectrum is 0, 3 or 4 and a wavelength column is 5, 8 or 9. Absorbance and
    // transmittance answer the same on each tab. A source outside the table falls back to type 1.
    const TokenRow tokens[] = {{id(SM::SpectrumIntensity), 0, 0, 3, 4},
                               {id(SM::SpectrumAbsorbance), 1, 1, 1, 1},
                               {id(SM::SpectrumTransmittance), 2, 2, 2, 2},
                               {id(SM::WavelengthIntensity), 5, 5, 8, 9},
                               {id(SM::UnknownIntensity), 5, 5, 8, 9},
                               {id(SM::WavelengthAbsorbance), 6, 6, 6, 6},
                               {id(SM::UnknownAbsorbance), 6, 6, 6, 6},
                               {id(SM::WavelengthTransmittance), 7, 7, 7, 7},
                               {id(SM::UnknownTransmittance), 7, 7, 7, 7},
                               {mController->GetKnownConcentrationID(), 1, 1, 1, 1},
                               {none, 1, 1, 1, 1}};
    for (const TokenRow &row : tokens) {
        SCOPED_TRACE(row.source.ToString().toStdString());
        // A null ID has no source to take a token from, so this row passes the empty token
        // directly.
        const ZDataToken token = row.source.IsNull() ? ZDataToken::EMPTY_TOKEN
                                                     : Repository()->GetDataSource(row.source)->GetDataToken();
        EXPECT_EQ(int(mController->GetMeasurementTypeOfToken(token)), row.type);
        const int byTab[] = {row.tab0, row.tab1, row.tab2};
        for (int tab = 0; tab < 3; ++tab) {
            // The page stays at 2, so what differs between the three answers is due to the tab
            // alone.
            mController->SlotPageTabSelected(2, tab);
            EXPECT_EQ(int(mController->GetTabMeasurementTypeOfToken(token)), byTab[tab]) << tab;
        }
    }

    // No concentration group has the number 77, so there is neither a token nor a count.
    EXPECT_TRUE(idOf(mController->GetKnownConcentrationDataToken(77)).IsNull());
    EXPECT_EQ(mController->GetUnknownConcentrationCount(77), 0u);
}

// A run's token names that run's own data set, where recorded runs keep theirs (data group 1, by
// run number): two runs of one measurement, each token reads its own value, and a concentration
// set numbered like a run (data group 2) is never taken for the run's. A run that has recorded
// nothing yet names the set its first value will make (the run's group id); run 0 names the
// measurement; a run that does not exist and a source the repository does not know name nothing.
TEST_F(SpectrometerControllerTest, RunDataTokenNamesEachRunsOwnSet) {
    mController->InitializeExperiment();
    AdoptStandardMeasurements();
    const ExperimentUID source = mController->GetStandardMeasurementID(SM::WavelengthAbsorbance);
    ZData::IUserEnteredDataMeasurement *absorbance = Measurement(source);
    ASSERT_NE(absorbance, nullptr);
    // Set before the sets are made, so that they are filed by run number as recorded runs are, and
    // not with the concentration groups.
    absorbance->SetDataSetsTrackRuns(true);
    // Three runs, of which the last gets no data set. It tests the token of a run that is still
    // waiting for its first value.
    const unsigned first = NewRun(), second = NewRun(), unrecorded = NewRun();
    ASSERT_NE(first, second);
    // Two different values, so a token that names the other run's set is noticed by what it reads.
    const double values[2] = {0.25, 1.5};
    const unsigned runs[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        ExperimentUID set;
        // The run number as the last argument is what files the set under its run. The name does
        // not take part in the look-up.
        absorbance->CreateUEDDataSet(set, QStringLiteral("Run %1").arg(runs[i]), runs[i]);
        ASSERT_FALSE(set.IsNull()) << runs[i];
        ZData::IDataEdit *edit = absorbance->GetDataEdit(set);
        ASSERT_NE(edit, nullptr);
        edit->SetDataAtIndex(0, ZDataValue(0.0), ZDataValue(values[i]));
    }
    // A concentration set numbered like the first run, in the concentration sets' group.
    ZData::IUserEnteredDataMeasurement *known = Measurement(mController->GetKnownConcentrationID());
    ASSERT_NE(known, nullptr);
    // This set carries the first run's number in the other kind of data group. A look-up by number
    // alone, without the kind of group, would find it.
    ExperimentUID decoy;
    known->CreateUEDDataSet(decoy, QStringLiteral("Group %1").arg(first), first);

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(runs[i]);
        // The token is asked for in two ways, by the source's ID and by the measurement type. Both
        // have to lead to the same set.
        for (const ZDataToken &token : {mController->GetRunDataToken(source, runs[i]),
                                        mController->GetMeasurementRunDataToken(
                                            SpectrometerTypes::TimeAbsorbanceMeasurement, runs[i])}) {
            EXPECT_EQ(token.GetDataSourceID(), source);
            // Looked up in the measurement itself, which shows that the token names an existing
            // set and not just a well-formed ID.
            ZData::IDataInfo *info = absorbance->GetDataInfo(token.GetDataSetID());
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->GetDataGroupNumber(), runs[i]);
            const QList<QPair<double, ZDataValue>> rows = Rows(absorbance, token.GetDataSetID());
            ASSERT_EQ(rows.size(), 1);
            EXPECT_EQ(rows.first().second.GetNumber(), values[i]);
        }
    }
    // The first run has no recorded set in the concentration measurement, which makes this the
    // case where a search might settle for the set with the equal number.
    EXPECT_TRUE(mController->GetRunDataToken(mController->GetKnownConcentrationID(), first).GetDataSetID() != decoy);

    // The set does not exist yet, but its ID is already fixed as the run's group ID. A graph or
    // table given this token therefore shows the values as soon as recording makes the set.
    const ZDataToken pending = mController->GetRunDataToken(source, unrecorded);
    EXPECT_EQ(pending.GetDataSourceID(), source);
    EXPECT_EQ(pending.GetDataSetID(), Parameters()->GetUniqueRunGroupID(unrecorded));
    EXPECT_FALSE(pending.GetDataSetID().IsNull());
    // Whole tokens are compared here, so the answer for run 0 must not name any set beyond what
    // the measurement's own token does.
    EXPECT_EQ(mController->GetRunDataToken(source, 0), Token(SM::WavelengthAbsorbance));
    // Run 999 was never made. Even the source stays empty, so a caller cannot mistake the token
    // for that of the whole measurement.
    EXPECT_TRUE(mController->GetRunDataToken(source, 999).GetDataSourceID().IsNull());
    EXPECT_TRUE(mController->GetRunDataToken(ExperimentUID(0x3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), first)
                    .GetDataSourceID()
                    .IsNull());
    // A null source is refused even though the run itself exists.
    EXPECT_TRUE(mController->GetRunDataToken(ExperimentUID(), first).GetDataSourceID().IsNull());
}

// Palette colours are handed out in order and wrap after 24; only the measurement that the
// current page and tab colour takes one, and nothing while a document is opened.
TEST_F(SpectrometerControllerTest, RunColours) {
    mController->InitializeExperiment();
    AdoptStandardMeasurements();
    // The colours are written as red, green and blue. The checks add the top byte 0xFF, which
    // makes them fully opaque.
    const quint32 palette[24] = {0x5F3F80, 0x508080, 0x805F3F, 0xB00000, 0x60B000, 0xB04000, 0x0055FF, 0xB08000,
                                 0x800050, 0x00B07B, 0xD07300, 0x7457B1, 0x00AAFF, 0x700000, 0x82B58F, 0x240080,
                                 0xB0B000, 0x009CB0, 0x800080, 0x607000, 0x004080, 0x704000, 0xAAAAFF, 0xD5A6A2};
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(Controller::RunColor(i).GetValue(), 0xFF000000u | palette[i]) << i;

    // Page 1, tab 0 colours spectrum absorbance: 25 runs, the 25th takes the first colour again.
    mController->SlotPageTabSelected(1, 0);
    // Kept as a reference because AssignNextRunColor takes the source by reference. It is used
    // again for the last call of the test.
    ZData::IDataSource &absorbance = *Repository()->GetDataSource(mController->GetStandardMeasurementID(SM::SpectrumAbsorbance));
    for (unsigned run = 1; run <= 25; ++run) {
        ZData::IDataInfo *set = RunSet(SM::SpectrumAbsorbance, run);
        mController->AssignNextRunColor(absorbance, set, SpectrometerTypes::AbsorbanceMeasurement, 2);
        // The index is (run - 1) % 24: run 1 takes colour 0, run 24 takes colour 23 and run 25
        // takes colour 0 again.
        EXPECT_EQ(set->GetDataSetSymbol()->GetColor().GetValue(), 0xFF000000u | palette[(run - 1) % 24]) << run;
    }
    // After 25 colours the counter stands at 1, which shows that it wraps itself and does not run
    // on to 25.
    EXPECT_EQ(mController->GetNextRunColorIndex(), 1);

    // page, tab, measurement of the new run, its type and run type -> coloured or not.
    struct Row {
        int page, tab;
        SM measurement;
        int type, runType;
        bool coloured;
    };
    // A run is coloured when its measurement is the one the selected page and tab show and its
    // type belongs to that tab. Type 3 belongs to tab 1 and type 4 to tab 2, so on page 1, tab 1
    // the first is coloured and the second is not, although both record the same intensity
    // spectrum.
    const Row rows[] = {
        {1, 0, SM::SpectrumTransmittance, 2, 2, false},
        {2, 0, SM::WavelengthAbsorbance, 6, 3, true},
        {2, 0, SM::SpectrumAbsorbance, 1, 3, false},
        {3, 0, SM::WavelengthAbsorbance, 6, 0, true},
        {0, 3, SM::SpectrumIntensity, 0, 1, true},    // a source run on page 0
        {0, 3, SM::SpectrumIntensity, 0, 2, false},   // type 0 has no tab
        {1, 1, SM::SpectrumIntensity, 3, 2, true},
        {1, 1, SM::SpectrumIntensity, 4, 2, false},   // the other fluorescence tab's run
        {1, 2, SM::WavelengthIntensity, 4, 2, false},
        {2, 1, SM::WavelengthIntensity, 8, 3, true},
        {3, 2, SM::WavelengthIntensity, 9, 0, true},
        {3, 2, SM::SpectrumIntensity, 9, 0, false}};
    // Starts above the 25 runs coloured earlier, so each row gets a data set that has not been
    // coloured yet.
    unsigned run = 100;
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.page << "/" << row.tab << " measurement " << row.measurement << " type "
                                        << row.type);
        mController->SlotPageTabSelected(row.page, row.tab);
        ZData::IDataSource &source = *Repository()->GetDataSource(mController->GetStandardMeasurementID(row.measurement));
        ZData::IDataInfo *set = RunSet(row.measurement, ++run);
        // A new set already has some colour. It is remembered, so that a set passed over can be
        // shown to keep it.
        const ZColor before = set->GetDataSetSymbol()->GetColor();
        const int index = mController->GetNextRunColorIndex();
        mController->AssignNextRunColor(source, set, SpectrometerTypes::MeasurementType(row.type), row.runType);
        EXPECT_EQ(set->GetDataSetSymbol()->GetColor().GetValue(),
                  row.coloured ? (0xFF000000u | palette[index]) : before.GetValue());
        // A set that is passed over must not use up a colour either, or the palette would skip
        // entries for runs that nobody sees.
        EXPECT_EQ(mController->GetNextRunColorIndex(), row.coloured ? (index + 1) % 24 : index);
    }
    // A set may be null when there is nothing to colour. The call has to return without touching
    // it.
    mController->AssignNextRunColor(absorbance, nullptr, SpectrometerTypes::AbsorbanceMeasurement, 2);
}

// The per-run stores: axis ranges of solution runs for up to two sources, linear fits.
TEST_F(SpectrometerControllerTest, PerRunStores) {
    mController->InitializeExperiment();
    // The last of these runs never gets a run type, to show that a run without one is not taken
    // for a solution run.
    const unsigned solution = NewRun(), time = NewRun(), light = NewRun(), untyped = NewRun();
    Write(solution, Controller::SpecRunType, 2);
    Write(time, Controller::SpecRunType, 0);
    Write(light, Controller::SpecRunType, 1);
    // The store keeps ranges under the ID alone, so these sources do not have to exist in the
    // repository.
    const ExperimentUID a(0xA, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), b(0xB, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10),
        c(0xC, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);

    struct Row {
        const char *what;
        unsigned run;
        ExperimentUID source;
        double xMin, xMax, yMin, yMax;
        bool stored;
    };
    // The order of the rows matters. The refused ones come first, so they cannot use up a place.
    // Then a and b fill the two places, a is stored again and overwrites its own, and c finds none
    // left. The refusals with NaN and infinity use the good run and source, so the values are
    // their sole reason.
    const Row rows[] = {{"time run", time, a, 1, 2, 3, 4, false},
                        {"light run", light, a, 1, 2, 3, 4, false},
                        {"run without type", untyped, a, 1, 2, 3, 4, false},
                        {"run 0", 0, a, 1, 2, 3, 4, false},
                        {"null source", solution, ExperimentUID(), 1, 2, 3, 4, false},
                        {"NaN", solution, a, NaN, 2, 3, 4, false},
                        {"infinite", solution, a, 1, 2, 3, Inf, false},
                        {"first source", solution, a, 1, 2, 3, 4, true},
                        {"second source", solution, b, 5, 6, 7, 8, true},
                        {"first again", solution, a, 10, 20, 30, 40, true},
                        {"third source", solution, c, 9, 9, 9, 9, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(mController->SetGraphAxisScales(row.run, row.source, row.xMin, row.xMax, row.yMin, row.yMax),
                  row.stored);
    }
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    EXPECT_TRUE(mController->GetGraphAxisScales(solution, a, x0, x1, y0, y1));
    // The second range stored for a replaced its first one of 1 to 4. The two sources keep their
    // ranges apart.
    EXPECT_EQ(QVector<double>({x0, x1, y0, y1}), QVector<double>({10, 20, 30, 40}));
    EXPECT_TRUE(mController->GetGraphAxisScales(solution, b, x0, x1, y0, y1));
    EXPECT_EQ(QVector<double>({x0, x1, y0, y1}), QVector<double>({5, 6, 7, 8}));
    // What was refused cannot be read back: the third source, the null source and the time run all
    // answer false.
    EXPECT_FALSE(mController->GetGraphAxisScales(solution, c, x0, x1, y0, y1));
    EXPECT_FALSE(mController->GetGraphAxisScales(solution, ExperimentUID(), x0, x1, y0, y1));
    EXPECT_FALSE(mController->GetGraphAxisScales(time, a, x0, x1, y0, y1));
    // Axis ranges and the linear fit are matters of display, so neither marks the experiment as
    // changed.
    EXPECT_FALSE(mController->IsExperimentChanged());

    EXPECT_FALSE(mController->IsLinearFitShown(solution));
    mController->SetLinearFitShown(solution, true);
    EXPECT_TRUE(mController->IsLinearFitShown(solution));
    // Switching off is tested as well as on, since a store that just collects run numbers would
    // keep showing the fit.
    mController->SetLinearFitShown(solution, false);
    EXPECT_FALSE(mController->IsLinearFitShown(solution));
    EXPECT_FALSE(mController->IsExperimentChanged());

    // State questions without a spectrometer.
    for (int index : {-1, 0, 1, 2, 3, 4})
        EXPECT_FALSE(mController->GetCalibrationFlag(index)) << index;
    // Both start as true, so the checks show that the call writes false and does not merely leave
    // its outputs alone.
    bool ready = true, same = true;
    EXPECT_FALSE(mController->CheckConnectedSpectrometer(ready, same));
    EXPECT_FALSE(ready);
    EXPECT_FALSE(same);
    EXPECT_FALSE(mController->IsOrvekSpectrometerConnected());
    EXPECT_EQ(mController->GetConnectedInterface(), nullptr);
    EXPECT_EQ(mController->GetConnectedInterfaceType(), 0);
    EXPECT_TRUE(mController->GetSpectrometerName().isEmpty());
    EXPECT_FALSE(mController->IsConcentrationPage());
    // Page 2 is the concentration page. Set-up starts on page 1, which is why the check above
    // answers false.
    mController->SlotPageTabSelected(2, 0);
    EXPECT_TRUE(mController->IsConcentrationPage());
    // Nothing selected without a page manager: no concentration set and no sampling targets.
    EXPECT_TRUE(mController->GetCurrentKnownConcentrationDataToken().GetDataSetID().IsNull());
    mController->UpdateManualSamplingTargets();
    EXPECT_TRUE(Control()->GetManualSamplingTargets().isEmpty());
}

// The page manager's selection: the next kept sample goes to the selected table row of the
// current page's measurements, transmittance first when the first column shows it; the selected
// solution run's concentration group gives the current known concentrations.
TEST_F(SpectrometerControllerTest, SelectionOfTheCurrentPage) {
    mController->InitializeExperiment();
    AdoptStandardMeasurements();
    // The table, the pages and the owner live on this test's stack and are registered by pointer.
    // The owner must be unregistered before they go out of scope, which the last line of the test
    // does.
    FakeSpectrometerTable table;
    FakeSpectrometerPage concentration, time;
    concentration.mTable = &table;
    FakeSpectrometerPageOwner owner;
    // Both tabs of page 2 share one page and one table, so the two tabs can be compared with the
    // same selection.
    owner.mTabPages[qMakePair(2, 0)] = &concentration;
    owner.mTabPages[qMakePair(2, 1)] = &concentration;
    owner.mPages[3] = &time;  // a page found by number when the owner has no tab page
    App()->SetPageOwner(&owner);
    const auto id = [&](SM which) { return mController->GetStandardMeasurementID(which); };

    struct Row {
        const char *what;
        int tab;
        bool selected, standards;
        int row;
        ExperimentUID firstColumn;
        QList<QPair<ExperimentUID, int>> targets;  // empty: the earlier targets stay
    };
    const ExperimentUID none;
    // Standards and unknowns select different columns. On tab 0 a sample goes to both absorbance
    // and transmittance, in the order the first column sets, and absorbance comes first when there
    // is no column. On tab 1 there is just the intensity, whatever the first column says. Row 0 is
    // a valid row, while -1 means no row.
    const Row rows[] = {
        {"standards, absorbance first", 0, true, true, 2, id(SM::WavelengthAbsorbance),
         {{id(SM::WavelengthAbsorbance), 2}, {id(SM::WavelengthTransmittance), 2}}},
        {"standards, transmittance column", 0, true, true, 4, id(SM::WavelengthTransmittance),
         {{id(SM::WavelengthTransmittance), 4}, {id(SM::WavelengthAbsorbance), 4}}},
        {"unknowns, no column", 0, true, false, 0, none,
         {{id(SM::UnknownAbsorbance), 0}, {id(SM::UnknownTransmittance), 0}}},
        {"unknowns, transmittance column", 0, true, false, 1, id(SM::UnknownTransmittance),
         {{id(SM::UnknownTransmittance), 1}, {id(SM::UnknownAbsorbance), 1}}},
        {"fluorescence standards", 1, true, true, 5, none, {{id(SM::WavelengthIntensity), 5}}},
        {"fluorescence unknowns", 1, true, false, 6, id(SM::UnknownTransmittance), {{id(SM::UnknownIntensity), 6}}},
        {"no selection", 0, false, true, 3, none, {}},
        {"negative row", 0, true, true, -1, none, {}}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        mController->SlotPageTabSelected(2, row.tab);
        // An earlier target at index 99 is set before each row. It distinguishes a call that
        // leaves the targets alone from one that clears them.
        Control()->SetManualSamplingTargets({ZDataAddress(Token(SM::SpectrumIntensity), 99)});
        table.mSelected = row.selected;
        table.mStandards = row.standards;
        table.mRow = row.row;
        (row.standards ? table.mStandardsColumn : table.mUnknownsColumn) = row.firstColumn;
        mController->UpdateManualSamplingTargets();
        QList<QPair<ExperimentUID, int>> got;
        for (const ZDataAddress &address : Control()->GetManualSamplingTargets())
            got.append({address.GetDataToken().GetDataSourceID(), address.GetIndex()});
        // An empty list in the table means that the earlier target must still be there, not that
        // the targets must be empty.
        const QList<QPair<ExperimentUID, int>> kept = {{id(SM::SpectrumIntensity), 99}};
        EXPECT_EQ(got, row.targets.isEmpty() ? kept : row.targets);
    }
    // A page without a table sets nothing.
    mController->SlotPageTabSelected(3, 0);
    // The page found for number 3 has no table. Starting from an empty list shows that the call
    // adds nothing of its own.
    Control()->SetManualSamplingTargets({});
    mController->UpdateManualSamplingTargets();
    EXPECT_TRUE(Control()->GetManualSamplingTargets().isEmpty());

    // The selected solution run's group, on the tab page and on a page found by number.
    const unsigned solution = NewRun();
    ASSERT_TRUE(mController->CreateConcentrationSets(solution));
    mController->SlotPageTabSelected(2, 0);
    // The page reports no solution run yet, so there is no group to look up and the token names no
    // set.
    EXPECT_TRUE(mController->GetCurrentKnownConcentrationDataToken().GetDataSetID().IsNull());
    concentration.mSolutionRun = solution;
    // The group's number is the solution run's plus 10000, the same rule by which
    // CreateConcentrationSets made it.
    EXPECT_EQ(mController->GetCurrentKnownConcentrationDataToken().GetDataSetID(),
              mController->GetKnownConcentrationDataToken(solution + 10000).GetDataSetID());
    time.mSolutionRun = NewRun();  // a run without a concentration group
    // The owner has no page for tab 1 of page 3, so the controller has to fall back on the page
    // registered under number 3.
    mController->SlotPageTabSelected(3, 1);
    EXPECT_TRUE(mController->GetCurrentKnownConcentrationDataToken().GetDataSetID().IsNull());
    time.mSolutionRun = solution;
    EXPECT_FALSE(mController->GetCurrentKnownConcentrationDataToken().GetDataSetID().IsNull());
    // Unregistered by hand, as the owner and its pages are destroyed on leaving this function,
    // before TearDown runs.
    App()->SetPageOwner(nullptr);
}

// The texts of a concentration calculation against Python's: numbers as format(v, '.12f') with the
// trailing zeros and point trimmed, the reading's measurement and run group in braces between
// U+001A and U+001D, 0.0001 for a zero slope, no parentheses for a zero intercept; the same under a
// "," decimal point. Names by the runs' numbers; names that are no plain symbol are quoted.
TEST_F(SpectrometerControllerTest, ConcentrationFormulaTexts) {
    mController->InitializeExperiment();
    AdoptStandardMeasurements();
    const unsigned absorbanceSolution = NewRun(), fluorescenceSolution = NewRun(), timeRun = NewRun();
    // Type 1 is an absorbance spectrum and type 3 an intensity one. The solution run's type
    // decides which column the calculation reads for the time run.
    Write(absorbanceSolution, Controller::SpecMeasType, 1);
    Write(fluorescenceSolution, Controller::SpecMeasType, 3);
    // The fluorescence solution run is left without a number on purpose. Its name below then has
    // to fall back on the negated run number.
    Write(absorbanceSolution, Controller::SpecRunNum, 4);
    Write(timeRun, Controller::SpecRunNum, 12);
    EXPECT_TRUE(mController->UsesAbsorbanceReading(absorbanceSolution));
    EXPECT_FALSE(mController->UsesAbsorbanceReading(fluorescenceSolution));
    EXPECT_FALSE(mController->UsesAbsorbanceReading(timeRun)); // no type: the intensity

    // The formula refers to one run's values by this group ID, so an empty one would make all the
    // expected texts useless.
    const ExperimentUID group = Parameters()->GetUniqueRunGroupID(timeRun);
    ASSERT_FALSE(group.IsNull());
    // ToString puts the ID in braces. The 36 characters between them are passed to the script,
    // which adds its own braces.
    const auto bare = [](const ExperimentUID &id) { return id.ToString().mid(1, 36); };
    // Each text is a slope and an intercept. The small values show the order of test and rounding:
    // an intercept of 1e-13 is not zero, so the parentheses stay, yet it prints as 0, and -1e-13
    // prints as -0. The last line rounds to 1 and 1 at twelve decimals.
    const QStringList lines = {
        QStringLiteral("1 0"), QStringLiteral("2.5 0.125"), QStringLiteral("0 0"), QStringLiteral("0 -0.3"),
        QStringLiteral("-1.75 3"), QStringLiteral("0.333333333333333 0.1"), QStringLiteral("123456.789 -98765.4321"),
        QStringLiteral("1e-05 2e-07"), QStringLiteral("0.5 1e-13"), QStringLiteral("7 -1e-13"),
        QStringLiteral("1.0000000000004 0.9999999999996")};
    // Returns four texts per line: absorbance then intensity with a point, and the same two with a
    // comma. For "2.5 0.125" the form is (reading - 0.125) / 2.5, and for "1 0" it is the reading
    // / 1 without parentheses.
    const QJsonDocument expected = RunPythonJson(QStringLiteral(R"PY(
import json, sys, uuid
absorbance, intensity, group = (uuid.UUID(x) for x in sys.argv[1:4])
def number(v, point):
    s = format(v, '.12f')
    if '.' in s:
        s = s.rstrip('0').rstrip('.')
    return s.replace('.', point)
def formula(measurement, slope, intercept, point):
    ref = '[\x1a' + '{%s}' % measurement + '\x1d' + '{%s}' % group + '\x1a]'
    if intercept != 0:
        ref = '(' + ref + ' - ' + number(intercept, point) + ')'
    return ref + ' / ' + number(0.0001 if slope == 0 else slope, point)
rows = []
for line in sys.argv[4:]:
    slope, intercept = (float(x) for x in line.split())
    rows.append([formula(m, slope, intercept, p) for p in ('.', ',') for m in (absorbance, intensity)])
print(json.dumps(rows))
)PY"),
                                                 QStringList{bare(mController->GetStandardMeasurementID(SM::WavelengthAbsorbance)),
                                                             bare(mController->GetStandardMeasurementID(SM::WavelengthIntensity)),
                                                             bare(group)} +
                                                     lines);
    ASSERT_EQ(expected.array().size(), lines.size());
    // The number symbols are shared by the whole program, so the real decimal point is kept to be
    // put back after each switch to a comma.
    const QString point = ZNumberSymbols::Current()->decimalPoint;
    for (int i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        const QStringList parts = lines[i].split(' ');
        const double slope = parts[0].toDouble(), intercept = parts[1].toDouble();
        const QJsonArray texts = expected.array()[i].toArray();
        // Asks for the text at the time of the call, so the same lambda gives the comma form after
        // the symbols have been switched.
        const auto text = [&](bool absorbance) {
            return mController->BuildConcentrationFormula(timeRun, absorbance, slope, intercept).toStdString();
        };
        EXPECT_EQ(text(true), texts[0].toString().toStdString());
        EXPECT_EQ(text(false), texts[1].toString().toStdString());
        ZNumberSymbols::Update([](ZNumberSymbols &symbols) { symbols.decimalPoint = QStringLiteral(","); });
        EXPECT_EQ(text(true), texts[2].toString().toStdString());
        EXPECT_EQ(text(false), texts[3].toString().toStdString());
        // Put back before the parser part, which chooses its decimal sign by a setting of its own.
        ZNumberSymbols::Update([point](ZNumberSymbols &symbols) { symbols.decimalPoint = point; });
        // Python's texts parse back with the calculator, its decimal point as the text's, into a
        // valid calculated measurement of the user scope reading that measurement.
        using namespace ZCalcParserLib;
        ICalculationManager *manager = CalculationManager();
        ICalculationScopeContainer *container = manager->GetCalcContainer(ScopeType::User);
        // The four texts are in the order of the script: from index 2 on they use a comma, and the
        // odd ones read the intensity.
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const bool comma = k >= 2;
            // The parser has its own switch for the decimal comma. It must match the text, or 2,5
            // would not be read as one number. It is switched off again once the expression is
            // saved.
            manager->GetCalcParserConfiguration()->SetUsesDecimalComma(comma);
            ICalculationParser *parser = manager->GetCalcParser();
            // The parser is shared, so its state is cleared before and after use. Otherwise the
            // rest of one expression could reach the next.
            parser->ClearParseState();
            // The name contains both counters, such as ConcParse3x2, so that no two expressions in
            // the user scope share a name.
            parser->ParseFromString(QStringLiteral("ConcParse%1x%2=").arg(i).arg(k) + texts[k].toString(), false);
            const int index = parser->SaveExpressionToContainer(ScopeType::User, -1, true, ZData::NullDataSourceID,
                                                                nullptr);
            parser->ClearParseState();
            manager->GetCalcParserConfiguration()->SetUsesDecimalComma(false);
            // A negative index means that the expression was not saved. The access is then null
            // and the assertion below stops the test before it is used.
            ICalculationExpressionAccess *access = index >= 0 ? container->GetExpressionAccess(index) : nullptr;
            ASSERT_NE(access, nullptr);
            EXPECT_EQ(access->GetExpressionValidity(), ExpressionValidity::Valid);
            const ExperimentUID id = access->GetExpressionDataSourceID();
            EXPECT_NE(dynamic_cast<ZData::ICalculationMeasurement *>(Repository()->GetDataSource(id)), nullptr);
            const SM reading = k % 2 ? SM::WavelengthIntensity : SM::WavelengthAbsorbance;
            // The saved expression is read back to see that the reference between the control
            // characters was resolved to the right measurement.
            EXPECT_TRUE(access->GetExpressionString(0x10u).contains(
                mController->GetStandardMeasurementID(reading).ToString()));
        }
    }
    // A line that is no number, or a reading without measurement or run, gives no text.
    for (double bad : {NaN, Inf, -Inf}) {
        // The slope and the intercept are each tried as the bad value, while the other one is
        // good.
        EXPECT_TRUE(mController->BuildConcentrationFormula(timeRun, true, bad, 0.0).isEmpty());
        EXPECT_TRUE(mController->BuildConcentrationFormula(timeRun, true, 1.0, bad).isEmpty());
    }
    EXPECT_TRUE(mController->BuildConcentrationFormula(999999, true, 1.0, 0.0).isEmpty());
    // A controller without adopted measurements has nothing to refer to, so even a good run and a
    // good line give no text.
    Controller bare2;
    EXPECT_TRUE(bare2.BuildConcentrationFormula(timeRun, true, 1.0, 0.0).isEmpty());

    // Names: the runs' numbers, the negated run number without one.
    EXPECT_EQ(mController->GetConcentrationCalculationName(absorbanceSolution, timeRun),
              QStringLiteral("ConcCalcForSoln4Run12"));
    EXPECT_EQ(mController->GetConcentrationCalculationName(fluorescenceSolution, timeRun),
              QStringLiteral("ConcCalcForSoln-%1Run12").arg(fluorescenceSolution));
    // A letter followed by letters and digits needs no quotes. A minus sign, a space, an equals
    // sign or a leading digit would be read as part of the formula, so those names are quoted. A
    // name that contains a quote, or an empty one, yields no expression at all.
    const struct {
        const char *name;
        const char *expression;
    } names[] = {{"ConcCalcForSoln4Run12", "ConcCalcForSoln4Run12=x"},
                 {"ConcCalcForSoln-7Run12", "\"ConcCalcForSoln-7Run12\"=x"},
                 {"my calc", "\"my calc\"=x"},
                 {"a=b", "\"a=b\"=x"},
                 {"2nd", "\"2nd\"=x"},
                 {"bad\"name", ""},
                 {"", ""}};
    for (const auto &row : names)
        EXPECT_EQ(Controller::BuildConcentrationExpression(QString::fromUtf8(row.name), QStringLiteral("x")),
                  QString::fromUtf8(row.expression))
            << row.name;
    // A name alone is not enough: without a formula the result is empty, not an assignment with
    // nothing on its right side.
    EXPECT_TRUE(Controller::BuildConcentrationExpression(QStringLiteral("n"), QString()).isEmpty());

    // Records: a default line inserted on first request; a data set only for a known calculation.
    EXPECT_FALSE(mController->SolutionRunInfoMap().contains(absorbanceSolution));
    // This first request puts the record into the map, as the checks before and after it show.
    // Code that must not add a record should test with contains instead.
    const SolutionRunInfo &info = mController->GetSolutionRunInfo(absorbanceSolution);
    EXPECT_EQ(info, SolutionRunInfo());
    EXPECT_TRUE(mController->SolutionRunInfoMap().contains(absorbanceSolution));
    // Neither pair of runs has a calculation, and the null answer has to be tested by callers
    // before use.
    EXPECT_EQ(mController->GetConcentrationCalculationInfo(absorbanceSolution, timeRun), nullptr);
    EXPECT_EQ(mController->GetConcentrationCalculationInfo(fluorescenceSolution, timeRun), nullptr);
    int number = 0;
    double value = 0;
    // A null parameter ID is refused and leaves -1 in the output.
    EXPECT_FALSE(mController->GetRunParameterInt(timeRun, ExperimentUID(), number));
    EXPECT_EQ(number, -1);
    // The parameter was written as the whole number 12 and reads as 12.0 through the double form.
    EXPECT_TRUE(mController->GetRunParameterDouble(timeRun, mController->GetRunParameterID(Controller::SpecRunNum),
                                                   value));
    EXPECT_EQ(value, 12.0);
}

// A time run's concentration as a calculated measurement of the real calculator: created in the
// user scope from the solution run's line, configured as a concentration and recorded in the
// solution run's entries; a changed line rewrites every calculation of the run in place (same
// index, same measurement, same name); a line that is no number changes nothing; without the
// calculator nothing is made.
TEST_F(SpectrometerControllerTest, ConcentrationCalculationsAreCreatedAndRewritten) {
    using namespace ZCalcParserLib;
    mController->InitializeExperiment();
    AdoptStandardMeasurements();
    const unsigned solution = NewRun(), fluorescence = NewRun(), first = NewRun(), second = NewRun(),
                   unnumbered = NewRun();
    Write(solution, Controller::SpecMeasType, 1);
    Write(solution, Controller::SpecRunNum, 4);
    Write(fluorescence, Controller::SpecMeasType, 3);
    Write(fluorescence, Controller::SpecRunNum, 5);
    Write(first, Controller::SpecRunNum, 1);
    Write(second, Controller::SpecRunNum, 2);
    ICalculationScopeContainer *container = CalculationManager()->GetCalcContainer(ScopeType::User);
    ASSERT_NE(container, nullptr);
    // Goes from the measurement to its expression: the scope finds the index by data source ID,
    // and a negative index gives an empty text. An empty text therefore means that the expression
    // is gone.
    const auto text = [&](const ExperimentUID &id) {
        const int index = container->GetDataSourceExpressionIndex(id);
        ICalculationExpressionAccess *access = index >= 0 ? container->GetExpressionAccess(index) : nullptr;
        return access ? access->GetExpressionString(0x10u) : QString();
    };
    // Null when the measurement has been removed or is not a calculated one.
    const auto calculation = [&](const ExperimentUID &id) {
        return dynamic_cast<ZData::ICalculationMeasurement *>(Repository()->GetDataSource(id));
    };
    const QString absorbance = mController->GetStandardMeasurementID(SM::WavelengthAbsorbance).ToString();
    const QString intensity = mController->GetStandardMeasurementID(SM::WavelengthIntensity).ToString();

    // The line is stored before any calculation exists, so the first ones are made from it and not
    // from the default line.
    mController->SetSolutionRunSlopeAndIntercept(solution, 2.5, 0.125, -1);
    const ExperimentUID a = mController->CreateConcentrationCalculation(solution, first);
    const ExperimentUID b = mController->CreateConcentrationCalculation(solution, second);
    ASSERT_FALSE(a.IsNull());
    ASSERT_FALSE(b.IsNull());
    ASSERT_NE(a, b);
    ASSERT_NE(calculation(a), nullptr);
    EXPECT_EQ(calculation(a)->GetLongName(), QStringLiteral("ConcCalcForSoln4Run1"));
    EXPECT_EQ(calculation(b)->GetLongName(), QStringLiteral("ConcCalcForSoln4Run2"));
    EXPECT_EQ(calculation(a)->GetShortName(), QStringLiteral("Concentration"));
    EXPECT_EQ(calculation(a)->GetSymbolName(), QStringLiteral("C"));
    // The entries are keyed by the time run's number. This map is how a later change of the line
    // finds the calculations it has to rewrite.
    const QMap<unsigned, ExperimentUID> entries = {{first, a}, {second, b}};
    EXPECT_EQ(mController->GetSolutionRunInfo(solution).mEntries, entries);
    // The positions are remembered, because rewriting in place means that they stay the same, as
    // the data source IDs do.
    const int indexA = container->GetDataSourceExpressionIndex(a), indexB = container->GetDataSourceExpressionIndex(b);
    ASSERT_GE(indexA, 0);
    ASSERT_GE(indexB, 0);
    const QString before = text(a);
    EXPECT_TRUE(before.contains(absorbance)) << before.toStdString();
    EXPECT_TRUE(before.contains(QStringLiteral("2.5"))) << before.toStdString();

    // A new line: both rewritten in place.
    mController->SetSolutionRunSlopeAndIntercept(solution, 0.0, 0.75, 0);
    EXPECT_EQ(container->GetDataSourceExpressionIndex(a), indexA);
    EXPECT_EQ(container->GetDataSourceExpressionIndex(b), indexB);
    EXPECT_EQ(calculation(a)->GetLongName(), QStringLiteral("ConcCalcForSoln4Run1"));
    // The time runs still lead to the same measurements, so graphs and tables that refer to them
    // keep working after the line has changed.
    EXPECT_EQ(mController->GetSolutionRunInfo(solution).mEntries, entries);
    for (const ExperimentUID &id : {a, b}) {
        const QString after = text(id);
        EXPECT_NE(after, before);
        // The new slope is 0, by which nothing can be divided, so the text has 0.0001 in its
        // place. The intercept of 0.75 is written as it is.
        EXPECT_TRUE(after.contains(QStringLiteral("0.0001"))) << after.toStdString();
        EXPECT_TRUE(after.contains(QStringLiteral("0.75"))) << after.toStdString();
    }
    // A line that is no number stores nothing and rewrites nothing.
    const QString kept = text(a);
    // One call has a bad slope and the next a bad intercept, so each value is checked alone.
    // Neither may replace the stored line of 0 and 0.75.
    mController->SetSolutionRunSlopeAndIntercept(solution, NaN, 1.0, 0);
    mController->SetSolutionRunSlopeAndIntercept(solution, 1.0, Inf, 0);
    EXPECT_EQ(text(a), kept);

    // A fluorescence solution run reads the intensity; a run without its number is named by the
    // negated run number.
    const ExperimentUID c = mController->CreateConcentrationCalculation(fluorescence, unnumbered);
    // Asserted before use, since a failed creation gives a null ID and the look-up would then find
    // nothing.
    ASSERT_NE(calculation(c), nullptr);
    EXPECT_EQ(calculation(c)->GetLongName(), QStringLiteral("ConcCalcForSoln5Run-%1").arg(unnumbered));
    EXPECT_TRUE(text(c).contains(intensity)) << text(c).toStdString();

    // A calculation removed for good takes its expression out of the user scope, which would save
    // it and make the measurement again at the next open; the others stay where they were.
    const auto expressions = [&] {
        int count = 0;
        // Empty places are skipped, so the count drops by one on a removal even if the list keeps
        // its length and the others keep their index.
        for (int i = 0; i < container->NumExpressions(); ++i)
            count += container->IsExpressionEmpty(i) ? 0 : 1;
        return count;
    };
    // Both the count and the text of b are taken before the removal, to show afterwards that just
    // the one expression went.
    const int count = expressions();
    const QString keptB = text(b);
    EXPECT_TRUE(mController->RemoveConcentrationCalculation(a));
    EXPECT_EQ(container->GetDataSourceExpressionIndex(a), -1);
    EXPECT_EQ(expressions(), count - 1);
    EXPECT_EQ(Repository()->GetDataSource(a), nullptr);
    // Removing it from the repository again must fail, because the calculation was taken out
    // completely and not set aside.
    EXPECT_FALSE(Repository()->RemoveDataSource(a, false)) << "not kept for an undo either";
    EXPECT_EQ(text(b), keptB);
    // A second removal and a null ID answer false. The caller learns that nothing was there to
    // remove.
    EXPECT_FALSE(mController->RemoveConcentrationCalculation(a));
    EXPECT_FALSE(mController->RemoveConcentrationCalculation(ExperimentUID()));

    // Without the calculator: no calculation, no entry.
    ICalculationManager *manager = sCalculationManager;
    // The global pointer is set to null to act out a program without its calculator. It is
    // restored three lines below, and just one EXPECT lies between, which does not leave the test,
    // so the pointer cannot stay null for the teardown.
    sCalculationManager = nullptr;
    EXPECT_TRUE(mController->CreateConcentrationCalculation(fluorescence, first).IsNull());
    // The fluorescence run already has a calculation, so this call meets an entry it would
    // normally rewrite and has to get by without the calculator.
    mController->SetSolutionRunSlopeAndIntercept(fluorescence, 3.0, 0.0, 0);
    sCalculationManager = manager;
    // A failed creation must not leave an entry with a null ID in the record, or later changes of
    // the line would trip over it.
    EXPECT_FALSE(mController->GetSolutionRunInfo(fluorescence).mEntries.contains(first));
    // The calculation made before keeps its old line: the change came while the calculator was away.
    EXPECT_TRUE(text(c).contains(QStringLiteral("1"))) << text(c).toStdString();
}

// An unknown removed from the table goes from every set it was kept in: its concentration, and
// its absorbance and transmittance (or its intensity), found by the time of the shown set's row,
// whichever of them the table shows, for the first, a middle and the last row. The rows after it
// move up together (T = 10^-A x 100 row by row); another run's values at the same times stay; a
// row past the values removes nothing.
TEST_F(SpectrometerControllerTest, RemovingAnUnknownTakesItsWholeRow) {
    mController->InitializeExperiment();
    AdoptStandardMeasurements();
    const unsigned solution = NewRun();
    ASSERT_TRUE(mController->CreateConcentrationSets(solution));
    int group = 0;
    ASSERT_TRUE(mController->GetRunConcentrationGroup(solution, group));
    const ZDataToken concentration = mController->GetUnknownConcentrationDataToken(unsigned(group));
    ZData::IUserEnteredDataMeasurement *concentrations = Measurement(mController->GetUnknownConcentrationID());
    // Set for all three columns before their sets are made, so that the run tokens used below find
    // each run's own set.
    for (SM which : {SM::UnknownIntensity, SM::UnknownAbsorbance, SM::UnknownTransmittance})
        Measurement(mController->GetStandardMeasurementID(which))->SetDataSetsTrackRuns(true);
    // The same position in the three lists is one unknown: its time, its absorbance and the
    // concentration typed for it. All values differ, so a wrong row is noticed.
    const QVector<double> times = {17.7, 19.3, 20.6, 21.0};
    const QVector<double> absorbances = {0.475, 0.633, 0.9841, 1.169};
    const QVector<double> typed = {0.41, 0.55, 0.83, 1.2};
    // The unknowns of one run kept at `times`: the absorbance and its transmittance.
    const auto keep = [&](unsigned run) {
        // Both sets of a run get the same times, because the time is what links an absorbance to
        // its transmittance.
        for (SM which : {SM::UnknownAbsorbance, SM::UnknownTransmittance}) {
            ZData::IUserEnteredDataMeasurement *measurement = Measurement(mController->GetStandardMeasurementID(which));
            ExperimentUID set;
            measurement->CreateUEDDataSet(set, QStringLiteral("Run %1").arg(run), run);
            ZData::IDataEdit *edit = measurement->GetDataEdit(set);
            ASSERT_NE(edit, nullptr);
            for (int i = 0; i < times.size(); ++i) {
                // The transmittance follows from the absorbance: 0.475 gives 10^-0.475 x 100,
                // about 33.5 percent.
                const double a = absorbances[i];
                edit->AppendDataValue(ZDataValue(times[i]),
                                      ZDataValue(which == SM::UnknownAbsorbance ? a : std::pow(10.0, -a) * 100));
            }
        }
    };
    const auto values = [&](SM which, unsigned run) {
        QVector<double> read;
        // Reads through the run's token, as the tables do. A run without a set in this measurement
        // gives an empty list.
        const ZDataToken token = mController->GetRunDataToken(mController->GetStandardMeasurementID(which), run);
        for (const auto &row : Rows(Measurement(token.GetDataSourceID()), token.GetDataSetID()))
            read << row.second.GetNumber();
        return read;
    };
    struct Case {
        SM shown;
        unsigned row;
    };
    // Rows 0, 1 and 3 of four are the first, a middle and the last one. Each is tried with either
    // column shown, since the other has to be found from it.
    const Case cases[] = {{SM::UnknownAbsorbance, 0},    {SM::UnknownAbsorbance, 1},    {SM::UnknownAbsorbance, 3},
                          {SM::UnknownTransmittance, 0}, {SM::UnknownTransmittance, 1}, {SM::UnknownTransmittance, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.shown == SM::UnknownAbsorbance ? "absorbance" : "transmittance")
                                        << " shown, row " << c.row);
        // Each case gets two new runs, so their sets are full again. The second run has the same
        // times as the first and must lose nothing.
        const unsigned run = NewRun(), other = NewRun();
        keep(run);
        keep(other);
        ZData::IDataEdit *edit = concentrations->GetDataEdit(concentration.GetDataSetID());
        ASSERT_NE(edit, nullptr);
        // The concentration set is shared by all the cases and the previous one took a row out of
        // it, so it is emptied and filled again.
        ASSERT_EQ(edit->ClearAllData(), ZData::DataError::NoError);
        // The concentrations are filed under row numbers from 1 to 4, not under times. A sample's
        // time cannot find its concentration, so that one has to go by its row.
        for (int i = 0; i < typed.size(); ++i)
            edit->SetDataAtIndex(unsigned(i), ZDataValue(double(i + 1)), ZDataValue(typed[i]));
        const ZDataToken shown = mController->GetRunDataToken(mController->GetStandardMeasurementID(c.shown), run);
        ASSERT_FALSE(shown.GetDataSetID().IsNull());

        EXPECT_TRUE(mController->RemoveUnknown(concentration, shown, c.row));
        // The expected result is made on copies: for row 1 the absorbances left are 0.475, 0.9841
        // and 1.169, and the concentrations 0.41, 0.83 and 1.2.
        QVector<double> a = absorbances, x = typed;
        a.removeAt(int(c.row));
        x.removeAt(int(c.row));
        EXPECT_EQ(values(SM::UnknownAbsorbance, run), a);
        const QVector<double> t = values(SM::UnknownTransmittance, run);
        ASSERT_EQ(t.size(), a.size());
        // Recomputing the transmittance from the absorbance in the same row shows that both sets
        // moved up together. The tolerance is relative to the value because the two calculations
        // may differ in the last digits.
        for (int i = 0; i < t.size(); ++i)
            EXPECT_NEAR(t[i], std::pow(10.0, -a[i]) * 100, 1e-9 * t[i]) << i;  // as the set stores it
        QVector<double> left;
        for (const auto &row : Rows(concentrations, concentration.GetDataSetID()))
            left << row.second.GetNumber();
        EXPECT_EQ(left, x);
        // The other run's samples were taken at the same times, so a removal that went by time
        // through all the sets would have hit them too.
        EXPECT_EQ(values(SM::UnknownAbsorbance, other), absorbances);
        EXPECT_EQ(values(SM::UnknownTransmittance, other).size(), times.size());
        // This run has no intensity set, and removing an unknown must not make one.
        EXPECT_TRUE(values(SM::UnknownIntensity, run).isEmpty());

        // Three rows are left, so row 7 does not exist. The call answers false and the count below
        // confirms that nothing else was removed.
        EXPECT_FALSE(mController->RemoveUnknown(concentration, shown, 7));
        EXPECT_EQ(values(SM::UnknownAbsorbance, run).size(), 3);
    }

    // A fluorescence run keeps its unknowns' intensities alone: the removed row's goes with its
    // concentration.
    const unsigned fluorescence = NewRun();
    // This run gets an intensity set and nothing else, so the removal has to work without an
    // absorbance or a transmittance.
    ZData::IUserEnteredDataMeasurement *intensity = Measurement(mController->GetStandardMeasurementID(SM::UnknownIntensity));
    ExperimentUID set;
    intensity->CreateUEDDataSet(set, QStringLiteral("Run %1").arg(fluorescence), fluorescence);
    for (int i = 0; i < times.size(); ++i)
        intensity->GetDataEdit(set)->AppendDataValue(ZDataValue(times[i]), ZDataValue(100.0 * (i + 1)));
    ZData::IDataEdit *edit = concentrations->GetDataEdit(concentration.GetDataSetID());
    // The last case above left three concentrations, so the set is filled with four again to match
    // the four intensities.
    ASSERT_EQ(edit->ClearAllData(), ZData::DataError::NoError);
    for (int i = 0; i < typed.size(); ++i)
        edit->SetDataAtIndex(unsigned(i), ZDataValue(double(i + 1)), ZDataValue(typed[i]));
    EXPECT_TRUE(mController->RemoveUnknown(
        concentration, mController->GetRunDataToken(mController->GetStandardMeasurementID(SM::UnknownIntensity), fluorescence),
        2));
    // The intensities were 100, 200, 300 and 400. Row 2 is the third, so 300 is the one that goes.
    EXPECT_EQ(values(SM::UnknownIntensity, fluorescence), (QVector<double>{100, 200, 400}));
    // The four typed concentrations are down to three, in step with the intensities.
    EXPECT_EQ(Rows(concentrations, concentration.GetDataSetID()).size(), 3);
}
